/*
 * Passes the caller's one configuration object to HttpObj, then to DownloadManager, and keeps
 * nothing itself.
 */
#include <tavi/catalogue/catalogueservices.h>

#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/httpobj.h>

namespace tavi::catalogue {

void ProvideAppInfo(const AppInfo& info) {
    HttpObj::ProvideAppInfo(info);
    DownloadManager::ProvideAppInfo(info);
}

}  // namespace tavi::catalogue
