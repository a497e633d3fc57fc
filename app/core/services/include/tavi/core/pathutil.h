// Path and system helpers of the main program. Paths use "/" between
// folders. Folders follow the XDG base directories: the per-user data folder
// is $XDG_DATA_HOME (~/.local/share), the start-menu folder the user's
// applications folder, the program folder the folder of the running program.
#pragma once

#include <QString>
#include <QtGlobal>

// The user's data folder, "/" separators, no trailing "/". Computed on the
// first call that finds one and cached for the rest of the process; empty
// (and not cached) when there is none.
QString GetAppDataPath();

// a + "/" + b after turning "\" into "/" in both and dropping one "/" at the
// end of a and one at the start of b. An empty a gives "/" + b.
QString JoinPath(const QString& a, const QString& b);

// Creates the folder and its missing parents when path does not exist.
void MakeDirIfMissing(const QString& path);

// Deletes a folder with everything in it; read-only entries are made
// writable first. Symbolic links are removed, never followed. True when the
// folder itself was removed.
bool RemoveDirectoryTree(const QString& path);

// The whole file decoded as UTF-8, CR LF read as LF; empty when the file is
// missing, unreadable or too large to be a text file of ours.
QString ReadUtf8TextFile(const QString& path);

// Folder of the running program.
QString GetProgramFolder();

// Program folder + "/images/game/" + name (no existence check).
QString GetGameImagePath(const QString& name);

// Data folder + "/TAVI/download/Video/" + name + ".wmv".
QString GetVideoFilePath(const QString& name);

// Whether a game ID may name a folder or file under the games folder: not
// blank, no "/" or "\", no control character, and not "." or ".." (after
// trimming). Game IDs come from the catalogue, the Home lists and the web
// service; every path built from one checks it with this first.
bool IsSafeGameId(const QString& gameId);

// Data folder + "/TAVI/game/games/" + gameId + "/GameCommand_" + suffix +
// ".xml"; empty when gameId fails IsSafeGameId or suffix holds a separator.
QString GetGameCommandXmlPath(const QString& gameId, const QString& suffix);

// The user's start-menu folder (XDG applications folder).
QString GetProgramsMenuFolder();

// Folder where add-on programs are installed ("/opt"); writes the
// diagnostic line "path = " + result.
QString GetProgramFilesFolder();

// 20 on every system this builds for (the modern-system code).
int GetOsVersionCode();

// True when the operating system is 64-bit: callers use it to pick the
// "x64" builds of modules and packages.
bool IsWow64();

// Every network adapter except loopback, in the system's order (at most 16):
// six address bytes "%02x-%02x-%02x-%02x-%02x-%02x" followed by "\r\n".
// Empty when no adapter can be listed.
QString GetMacAddressList();

// Linux has no short (8.3) names: the path itself, "\" turned into "/",
// when it exists; empty when it does not or is over 511 characters.
QString GetShortPath(const QString& path);

// Size of the contents of a folder. With driveMode and a path of fewer than
// 4 characters (a file-system root such as "/"): the used space of that file
// system. Otherwise the sizes of the files in path (and, when recursive, of
// every subfolder; symbolic links are not followed). folders and files may be
// null. False when path or size is missing or the folder cannot be listed.
bool GetFolderSize(const QString& path, bool recursive, bool driveMode, qint64* size, int* folders = nullptr,
                   int* files = nullptr);

// Size of a file; false (size 0) when it is missing or not a file.
bool GetFileSize64(const QString& path, qint64& size);

// The decimal number in text written in base 26 with the digit letters
// "ZABCDEFGHIJKLMNOPQRSTUVWXY"; empty for 0, negatives and non-numbers.
QString NumberToLetters(const QString& number);
