// The configuration handed to the catalogue's objects that are made by
// their own GetInstance (the package downloader and the download page):
// whoever makes the program's services calls this once, before either is
// made.
#pragma once

class AppInfo;

namespace tavi::catalogue {

// HttpObj::ProvideAppInfo and DownloadManager::ProvideAppInfo with info.
void ProvideAppInfo(const AppInfo& info);

}  // namespace tavi::catalogue
