// A loopback stand-in for the download servers.
//
// On a httpfixture::HttpServer it serves what the program fetches from a
// download server:
//   - "/TAVI/Home_<language>.txt": a Home list written by the independent
//     catalogue writer (catalogue_writer.h) in the scrambled file form;
//   - "/TAVI/<GameID>.zip": a game's picture package, a zip (minizip) of
//     generated PNG pictures under the names the program looks for;
//   - game packages at any path, and update packages at
//     "/update/TAVI_<GameID>_<version>_su.zip";
//   - any other file.
// Every route can carry the fixture's faults (status, delay, pacing, cut,
// stall, no ranges, no length, redirect), for a number of answers or until
// cleared. Files are generated into a work folder of the caller's; the
// request log is the server's (HttpServer::RequestsFor).
//
// Thread-safe; the routes hold the state by shared ownership, so the object
// may go before its server.
#pragma once

#include "fakeweb/catalogue_writer.h"
#include "httpserver.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fakeweb {

struct RouteFault {
    int status = 0;  // answer this status with a short text instead (0: no)
    std::chrono::milliseconds delay{0};
    int64_t bytesPerSecond = 0;
    int64_t cutAfter = -1;
    int64_t stallAfter = -1;
    bool noRanges = false;
    bool noContentLength = false;
    std::string redirectTo;  // answer 302 with this Location
};

// The picture files of a game, numbered as the program numbers them:
// 1 "PicMainSmall.png", 2 "PicMainbig.PNG", 3 to 5 "PicScreen1.PNG" to
// "PicScreen3.PNG".
std::string PictureFileName(int n);

struct PicturePackage {
    std::vector<int> pictures = {1, 2, 3, 4, 5};
    int width = 64;
    int height = 48;
    // Further items, name and content.
    std::vector<std::pair<std::string, std::string>> extraFiles;
};

struct PackageFile {
    std::string name;  // item name in the archive, e.g. "bin_S/game.exe"
    std::string data;
    // When >= 0: the item holds this many bytes of the fixture's pattern
    // instead of data, stored uncompressed.
    int64_t patternSize = -1;
};

class DownloadServer {
public:
    // Generated files go to workFolder (created when missing).
    DownloadServer(httpfixture::HttpServer& server, const std::string& workFolder,
                   const std::string& serverFolder = "/TAVI");
    ~DownloadServer();

    DownloadServer(const DownloadServer&) = delete;
    DownloadServer& operator=(const DownloadServer&) = delete;

    // Each returns the request path it serves (empty when the file could not
    // be made).
    std::string SetHomeList(const std::string& language, const CatalogueText& list);
    // The Home list's body as given (e.g. not scrambled at all).
    std::string SetHomeListBytes(const std::string& language, const std::string& bytes);
    std::string AddPicturePackage(const std::string& gameId, const PicturePackage& package = {});
    std::string AddPackage(const std::string& path, const std::vector<PackageFile>& files);
    std::string AddUpdatePackage(const std::string& gameId, const std::string& version,
                                 const std::vector<PackageFile>& files);
    std::string AddFile(const std::string& path, const std::string& localFile);

    // Applies to the next `times` answers of path (-1: until cleared).
    void SetFault(const std::string& path, const RouteFault& fault, int times = -1);
    void ClearFault(const std::string& path);

    // The local file served at path; empty when none.
    std::string LocalFile(const std::string& path) const;
    std::vector<httpfixture::Request> Requests(const std::string& path) const;

    std::string HomeListPath(const std::string& language) const;
    std::string PicturePackagePath(const std::string& gameId) const;
    static std::string UpdatePackagePath(const std::string& gameId, const std::string& version);

private:
    struct State;
    std::string Serve(const std::string& path, const std::string& localFile);
    std::string WorkFile(const std::string& path) const;

    httpfixture::HttpServer& server_;
    std::string workFolder_;
    std::string serverFolder_;
    std::shared_ptr<State> state_;
};

// PNG bytes of a generated picture (a colour pattern drawn from seed).
std::string MakePng(int width, int height, unsigned seed);

}  // namespace fakeweb
