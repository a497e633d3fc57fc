/*
 * Produces the files a download site offers and puts them on an HttpServer. Most methods work the
 * same way: derive the request path, write a local file in the work folder, then hand both to
 * Serve; if the writing fails they return an empty string and serve nothing. Files and faults are
 * kept in one shared State, looked up by request path, so a fault set for a path bends the answers
 * for that path only.
 */
#include "fakeweb/download_server.h"

#include "fakeweb/served_files.h"
#include "zip_writer.h"

#include <QBuffer>
#include <QImage>

#include <filesystem>

namespace fakeweb {

namespace {

// The order matters: a redirect or a status replaces the whole response, so the delay and the
// limits must be set afterwards or they would be lost. When both are given, the status wins over
// the redirect.
void BendAnswer(httpfixture::Response& r, const RouteFault& rf) {
    if (!rf.redirectTo.empty()) r = httpfixture::Response::Redirect(rf.redirectTo);
    if (rf.status != 0) r = httpfixture::Response::Text(rf.status, "fault " + std::to_string(rf.status));
    r.delay = rf.delay;
    r.bytesPerSecond = rf.bytesPerSecond;
    r.cutAfter = rf.cutAfter;
    r.stallAfter = rf.stallAfter;
    if (rf.noRanges) r.ranges = false;
    if (rf.noContentLength) r.contentLength = false;
}

}  // namespace

// Adds nothing to ServedFiles; serving, faults and LocalFile all work on this one object.
struct DownloadServer::State : ServedFiles {};

// The mixed upper and lower case belongs to the names. Any number outside 1 to 5 gives an empty
// name, which AddPicturePackage skips.
std::string PictureFileName(int n) {
    switch (n) {
    case 1: return "PicMainSmall.png";
    case 2: return "PicMainbig.PNG";
    case 3: return "PicScreen1.PNG";
    case 4: return "PicScreen2.PNG";
    case 5: return "PicScreen3.PNG";
    default: return std::string();
    }
}

std::string MakePng(int width, int height, unsigned seed) {
    QImage image(width, height, QImage::Format_RGB32);
    // The pattern depends only on position and seed, so equal arguments give equal pixels. The
    // masks wrap each channel into 0 to 255: with seed 1 the first pixel is (1, 7, 13), and red
    // repeats every 64 pixels.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(
                x, y, qRgb((x * 4 + seed) & 0xFF, (y * 4 + seed * 7) & 0xFF, ((x ^ y) + seed * 13) & 0xFF));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

DownloadServer::DownloadServer(httpfixture::HttpServer& server, const std::string& workFolder,
                               const std::string& serverFolder)
    : server_(server),
      workFolder_(workFolder),
      serverFolder_(serverFolder),
      state_(std::make_shared<State>()) {
    std::error_code ec;
    std::filesystem::create_directories(workFolder_, ec);
}

DownloadServer::~DownloadServer() = default;

// The folder part comes from the server, the name from FileNameOf, so request paths that yield the
// same name share one local file.
std::string DownloadServer::WorkFile(const std::string& path) const {
    return workFolder_ + "/" + FileNameOf(path);
}

std::string DownloadServer::Serve(const std::string& path, const std::string& localFile) {
    return ServeFile(server_, state_, path, localFile);
}

std::string DownloadServer::HomeListPath(const std::string& language) const {
    return serverFolder_ + "/Home_" + language + ".txt";
}

std::string DownloadServer::PicturePackagePath(const std::string& gameId) const {
    return serverFolder_ + "/" + gameId + ".zip";
}

// Game "G1" at version "2" gives "/update/TAVI_G1_2_su.zip".
std::string DownloadServer::UpdatePackagePath(const std::string& gameId, const std::string& version) {
    return "/update/TAVI_" + gameId + "_" + version + "_su.zip";
}

std::string DownloadServer::SetHomeList(const std::string& language, const CatalogueText& list) {
    const std::string path = HomeListPath(language);
    const std::string file = WorkFile(path);
    if (!WriteScrambled(file, list.Text())) return std::string();
    return Serve(path, file);
}

// Writes the bytes as given, without Text() or the scrambler, so a test can serve a damaged list
// at the path of a proper one.
std::string DownloadServer::SetHomeListBytes(const std::string& language, const std::string& bytes) {
    const std::string path = HomeListPath(language);
    const std::string file = WorkFile(path);
    if (!WriteFile(file, bytes)) return std::string();
    return Serve(path, file);
}

std::string DownloadServer::AddPicturePackage(const std::string& gameId, const PicturePackage& package) {
    unsigned seed = 0;
    for (char c : gameId) seed = seed * 31 + static_cast<unsigned char>(c);
    std::vector<zipfixture::Entry> entries;
    for (int n : package.pictures) {
        const std::string name = PictureFileName(n);
        if (name.empty()) continue;
        // Adding the picture number to the game's seed gives each picture of a package different
        // colours, the same in every run.
        entries.push_back(zipfixture::File(name, MakePng(package.width, package.height, seed + n)));
    }
    for (const auto& [name, content] : package.extraFiles) entries.push_back(zipfixture::File(name, content));
    const std::string path = PicturePackagePath(gameId);
    const std::string file = WorkFile(path);
    if (!zipfixture::WriteZip(file, entries)) return std::string();
    return Serve(path, file);
}

std::string DownloadServer::AddPackage(const std::string& path, const std::vector<PackageFile>& files) {
    const std::string file = WorkFile(path);
    if (!zipfixture::WriteZip(file, PackageEntries(files))) return std::string();
    return Serve(path, file);
}

std::string DownloadServer::AddUpdatePackage(const std::string& gameId, const std::string& version,
                                             const std::vector<PackageFile>& files) {
    return AddPackage(UpdatePackagePath(gameId, version), files);
}

// Serves the caller's file where it lies, without a copy in the work folder, so it has to stay
// there while it is served.
std::string DownloadServer::AddFile(const std::string& path, const std::string& localFile) {
    return Serve(path, localFile);
}

void DownloadServer::SetFault(const std::string& path, const RouteFault& fault, int times) {
    // The fault is captured by value because the function is kept and run on later answers, when
    // the caller's object may be gone.
    state_->SetFault(
        path, [fault](httpfixture::Response& r) { BendAnswer(r, fault); }, times);
}

void DownloadServer::ClearFault(const std::string& path) { state_->ClearFault(path); }

std::string DownloadServer::LocalFile(const std::string& path) const { return state_->LocalFile(path); }

std::vector<httpfixture::Request> DownloadServer::Requests(const std::string& path) const {
    return server_.RequestsFor(path);
}

}  // namespace fakeweb
