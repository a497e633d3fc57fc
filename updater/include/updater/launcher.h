// How the updater starts programs and opens files: the one place that does,
// so tests can put a recorder in its place.
//
// The normal launcher starts a program from its absolute path with an
// argument vector through QProcess (no shell) and opens a document with the
// desktop's handler (QDesktopServices). Callers pass only paths they built
// themselves from the program folder, or the "-RUNBAT" file of the command
// line.
//
// Test seam: when the environment variable FRESHET_LAUNCH_RECORD names a
// file, MakeLauncher() returns a recorder instead, which starts and opens
// nothing and appends one line per request to that file:
//   "start<TAB>" + program + ("<TAB>" + argument)...
//   "open<TAB>" + absolute path
// The variable never chooses what is started; with it set, nothing is.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // Starts program (an absolute path) detached, in workingFolder, with
    // arguments as they stand. False when it could not be started.
    virtual bool StartProgram(const QString& program, const QStringList& arguments,
                              const QString& workingFolder) = 0;
    // Opens a file with the desktop's handler (a relative path from the
    // current folder). False when there is no handler or no file name.
    virtual bool OpenDocument(const QString& path) = 0;
};

class SystemLauncher : public ProgramLauncher {
public:
    bool StartProgram(const QString& program, const QStringList& arguments,
                      const QString& workingFolder) override;
    bool OpenDocument(const QString& path) override;
};

class RecordingLauncher : public ProgramLauncher {
public:
    explicit RecordingLauncher(QString recordFile);
    bool StartProgram(const QString& program, const QStringList& arguments,
                      const QString& workingFolder) override;
    bool OpenDocument(const QString& path) override;

private:
    bool Append(const QString& line);
    QString m_RecordFile;
};

inline constexpr char kLaunchRecordVariable[] = "FRESHET_LAUNCH_RECORD";

// The recorder when FRESHET_LAUNCH_RECORD is set and not empty, else the
// system launcher.
std::unique_ptr<ProgramLauncher> MakeLauncher();
