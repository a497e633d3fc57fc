// Where the package downloader writes game and update packages, under which
// names, and the room left there. The download folder
// (AppInfo::m_DownloadPath) holds the Home lists and picture packages;
// packages go to the games folder, which the user may put on another file
// system, and which by default also holds the catalogue files with the
// stored login ("MyGame_<language>.txt").
#pragma once

#include <QString>
#include <QtGlobal>

class AppInfo;

namespace tavi::catalogue {

// The folder package files are written to: info's games folder (option
// "DefaultDownloadPath"); empty when none is set.
QString PackageFolder(const AppInfo& info);

// Bytes an unprivileged writer may still put on the file system that holds
// folder, or its nearest existing parent when the folder is not made yet;
// -1 when folder is blank or the file system cannot be asked.
qint64 FolderFreeBytes(const QString& folder);

// FolderFreeBytes of PackageFolder(info): what the check at the start of a
// transfer compares with the package's size.
qint64 PackageFolderFreeBytes(const AppInfo& info);

// The local file name of the package at url: the last "/"-part of its path
// (the address up to any "?" or "#"). It is used only when it is a plain
// file name (not blank, no blank at either end, no leading ".", no "\", no
// control or format character, at most 255 bytes) of a kind the install
// tells apart: ending in "s.zip" (a game package) or "su.zip" (an update
// package), in any letter case. That keeps out every file the program keeps
// in its folders: catalogues, Home and server lists, version lists, the
// options, settings, pairing and key files, logs and pages all end
// otherwise. Empty when refused.
QString PackageFileName(const QString& url);

// PackageFolder(info) joined with PackageFileName(url): the package file the
// downloader writes and a cancel deletes. Empty when the name is refused,
// when there is no package folder, and for a name of a picture package's
// form ("<eight-character game ID>.zip") when the package folder is info's
// download folder, where picture packages lie.
QString PackageFilePath(const AppInfo& info, const QString& url);

}  // namespace tavi::catalogue
