#include "fakeweb/download_server.h"

#include "zip_writer.h"

#include <QBuffer>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace fakeweb {

namespace {

struct ActiveFault {
    RouteFault fault;
    int left = -1;
};

std::string FileNameOf(const std::string& path) {
    std::string name;
    for (char c : path) name += (c == '/' || c == '\\') ? '_' : c;
    return name;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

bool WritePackage(const std::string& path, const std::vector<PackageFile>& files) {
    std::vector<zipfixture::Entry> entries;
    for (const PackageFile& f : files) {
        if (f.patternSize >= 0)
            entries.push_back(zipfixture::File(f.name, httpfixture::PatternBytes(0, f.patternSize), 0));
        else
            entries.push_back(zipfixture::File(f.name, f.data));
    }
    return zipfixture::WriteZip(path, entries);
}

}  // namespace

struct DownloadServer::State {
    std::mutex lock;
    std::map<std::string, std::string> files;  // request path -> local file
    std::map<std::string, ActiveFault> faults;

    httpfixture::Response Answer(const httpfixture::Request& req) {
        std::string file;
        ActiveFault f;
        bool faulty = false;
        {
            std::lock_guard<std::mutex> g(lock);
            const auto it = files.find(req.path);
            if (it == files.end()) return httpfixture::Response::Text(404, "not found");
            file = it->second;
            if (auto fit = faults.find(req.path); fit != faults.end()) {
                f = fit->second;
                faulty = true;
                if (fit->second.left > 0 && --fit->second.left == 0) faults.erase(fit);
            }
        }
        httpfixture::Response r = httpfixture::Response::File(file);
        if (!faulty) return r;
        const RouteFault& rf = f.fault;
        if (!rf.redirectTo.empty()) r = httpfixture::Response::Redirect(rf.redirectTo);
        if (rf.status != 0) r = httpfixture::Response::Text(rf.status, "fault " + std::to_string(rf.status));
        r.delay = rf.delay;
        r.bytesPerSecond = rf.bytesPerSecond;
        r.cutAfter = rf.cutAfter;
        r.stallAfter = rf.stallAfter;
        if (rf.noRanges) r.ranges = false;
        if (rf.noContentLength) r.contentLength = false;
        return r;
    }
};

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

std::string DownloadServer::WorkFile(const std::string& path) const {
    return workFolder_ + "/" + FileNameOf(path);
}

std::string DownloadServer::Serve(const std::string& path, const std::string& localFile) {
    {
        std::lock_guard<std::mutex> g(state_->lock);
        state_->files[path] = localFile;
    }
    std::shared_ptr<State> state = state_;
    server_.Route(path, [state](const httpfixture::Request& req) { return state->Answer(req); });
    return path;
}

std::string DownloadServer::HomeListPath(const std::string& language) const {
    return serverFolder_ + "/Home_" + language + ".txt";
}

std::string DownloadServer::PicturePackagePath(const std::string& gameId) const {
    return serverFolder_ + "/" + gameId + ".zip";
}

std::string DownloadServer::UpdatePackagePath(const std::string& gameId, const std::string& version) {
    return "/update/TAVI_" + gameId + "_" + version + "_su.zip";
}

std::string DownloadServer::SetHomeList(const std::string& language, const CatalogueText& list) {
    const std::string path = HomeListPath(language);
    const std::string file = WorkFile(path);
    if (!WriteScrambled(file, list.Text())) return std::string();
    return Serve(path, file);
}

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
    if (!WritePackage(file, files)) return std::string();
    return Serve(path, file);
}

std::string DownloadServer::AddUpdatePackage(const std::string& gameId, const std::string& version,
                                             const std::vector<PackageFile>& files) {
    return AddPackage(UpdatePackagePath(gameId, version), files);
}

std::string DownloadServer::AddFile(const std::string& path, const std::string& localFile) {
    return Serve(path, localFile);
}

void DownloadServer::SetFault(const std::string& path, const RouteFault& fault, int times) {
    std::lock_guard<std::mutex> g(state_->lock);
    if (times == 0) {
        state_->faults.erase(path);
        return;
    }
    state_->faults[path] = ActiveFault{fault, times};
}

void DownloadServer::ClearFault(const std::string& path) {
    std::lock_guard<std::mutex> g(state_->lock);
    state_->faults.erase(path);
}

std::string DownloadServer::LocalFile(const std::string& path) const {
    std::lock_guard<std::mutex> g(state_->lock);
    const auto it = state_->files.find(path);
    return it == state_->files.end() ? std::string() : it->second;
}

std::vector<httpfixture::Request> DownloadServer::Requests(const std::string& path) const {
    return server_.RequestsFor(path);
}

}  // namespace fakeweb
