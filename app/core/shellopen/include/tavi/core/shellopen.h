// The shell-open layer: every "open this link", "open this file" and "start
// that program" of the main program goes through here.
//
// Links and local files open in the desktop's default program
// (QDesktopServices); programs start detached with an argument vector and a
// working folder (QProcess::startDetached), never through a shell.
//
// Links come from message texts, local and downloaded pages and
// configuration files, so OpenLink only opens http and https URLs, and
// local files that resolve inside a given folder (the program folder by
// default) once symbolic links and ".." are resolved; everything else
// ("file:///etc/...", "javascript:...", a path that climbs out of the
// folder) is logged and refused. Logged links never carry their query.
//
// Tests swap the desktop backend for a RecordingShellBackend. GUI thread
// only.
#pragma once

#include <tavi/core/instance.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

// Where the layer sends what it lets through.
class ShellOpenBackend {
public:
    virtual ~ShellOpenBackend() = default;
    virtual bool OpenUrl(const QUrl& url) = 0;
    virtual bool StartProgram(const QString& program, const QStringList& arguments,
                              const QString& workingFolder, qint64* pid) = 0;
};

// The desktop: QDesktopServices::openUrl and QProcess::startDetached.
class DesktopShellBackend final : public ShellOpenBackend {
public:
    bool OpenUrl(const QUrl& url) override;
    bool StartProgram(const QString& program, const QStringList& arguments, const QString& workingFolder,
                      qint64* pid) override;
};

// Records every call instead of acting on it; each call reports m_Result.
class RecordingShellBackend final : public ShellOpenBackend {
public:
    struct Entry {
        bool isProgram = false;
        QUrl url;  // an opened URL or local file
        QString program;
        QStringList arguments;
        QString workingFolder;
    };

    bool OpenUrl(const QUrl& url) override;
    bool StartProgram(const QString& program, const QStringList& arguments, const QString& workingFolder,
                      qint64* pid) override;

    QList<Entry> m_Entries;
    bool m_Result = true;

    // The opened URLs, in order.
    QList<QUrl> Urls() const;
};

// What a link resolves to: the URL to open, or why it is refused.
struct ShellTarget {
    QUrl url;
    QString refusal;  // empty when allowed
    bool IsAllowed() const { return refusal.isEmpty() && url.isValid(); }
};

// The program's link placeholders: one leading "\" is dropped and
// "[%AppPath%]" becomes programFolder + "/" (the folder has no trailing
// separator, the links none after the placeholder).
QString ExpandAppPathLink(const QString& link, const QString& programFolder);

// The safe form of a link. http and https URLs with a host pass as they are.
// A file URL, an absolute path or a path relative to folder ("\" read as
// "/") passes when, after ".." and symbolic links are resolved, it names
// something strictly inside folder (it need not exist yet); the URL then
// names the resolved path. Anything else is refused.
ShellTarget CheckShellLink(const QString& link, const QString& folder);

// A link as it may appear in a log: no query, fragment or user info.
QString LoggableLink(const QString& link);

class ShellOpen {
public:
    // The process's layer, on the desktop backend until SetBackend.
    static ShellOpen* GetInstance();
    static void ReleaseInstance();

    ShellOpen();
    ~ShellOpen();
    ShellOpen(const ShellOpen&) = delete;
    ShellOpen& operator=(const ShellOpen&) = delete;

    // Replaces the backend; null restores the desktop.
    void SetBackend(std::unique_ptr<ShellOpenBackend> backend);
    ShellOpenBackend* Backend() const { return m_Backend.get(); }

    // Opens link when CheckShellLink allows it against folder (the program
    // folder when empty). False when refused or when the backend fails.
    bool OpenLink(const QString& link, const QString& folder = QString());
    bool OpenUrl(const QUrl& url, const QString& folder = QString());

    // Starts program detached with exactly these arguments in
    // workingFolder (the current folder when empty). False for an empty
    // program or when it cannot be started.
    bool StartProgram(const QString& program, const QStringList& arguments,
                      const QString& workingFolder = QString(), qint64* pid = nullptr);

private:
    std::unique_ptr<ShellOpenBackend> m_Backend;

    static inline tavi::core::InstanceSlot<ShellOpen> s_Instance;
};
