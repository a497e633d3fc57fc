// Where the package downloader writes game and update packages, and the
// room left there. The download folder (AppInfo::m_DownloadPath) holds the
// Home lists and picture packages; packages go to the games folder, which
// the user may put on another file system.
#pragma once

#include <QString>
#include <QtGlobal>

namespace tavi::catalogue {

// The folder package files are written to: AppInfo's games folder (option
// "DefaultDownloadPath"); empty when none is set.
QString PackageFolder();

// Bytes an unprivileged writer may still put on the file system that holds
// folder, or its nearest existing parent when the folder is not made yet;
// -1 when folder is blank or the file system cannot be asked.
qint64 FolderFreeBytes(const QString& folder);

// FolderFreeBytes of PackageFolder(): what the check at the start of a
// transfer compares with the package's size.
qint64 PackageFolderFreeBytes();

}  // namespace tavi::catalogue
