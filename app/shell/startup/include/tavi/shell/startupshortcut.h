// StartupShortcut: the program's entry in the user's autostart folder, so
// that it starts (hidden, "automode=true") when the user logs in: an XDG
// autostart file "$XDG_CONFIG_HOME/autostart/TAVI.desktop". No state; the
// main window makes one for each use. GUI thread only.
#pragma once

#include <QString>

class StartupShortcut {
public:
    // The one special folder this layer knows: the autostart folder.
    static constexpr int kStartupFolder = 7;

    // 0 and the autostart folder (ending in "/"), or -1 and an empty text
    // when there is no configuration folder.
    int GetStartupPath(QString& folder) const;
    // The special folder's path followed by "/"; empty for another id or
    // when the folder cannot be had.
    QString SpecialFolderPath(int id) const;
    // Writes the autostart file linkFile (replacing one that is there):
    // Exec is the quoted target followed by arguments, Path the working
    // folder, Name "TAVI" and Comment the description. Written whole, then
    // renamed into place; the folder is made when missing. 0 written, -1
    // not.
    int CreateShortcut(const QString& target, const QString& arguments, const QString& workingDir,
                       const QString& linkFile, const QString& description) const;
    // -1 when the file exists and cannot be removed, otherwise 0.
    int DeleteShortcut(const QString& linkFile) const;

    // "TAVI.desktop".
    static QString LinkFileName();
    // The text of the autostart file.
    static QString DesktopEntryText(const QString& target, const QString& arguments,
                                    const QString& workingDir, const QString& description);
};
