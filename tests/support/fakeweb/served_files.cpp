/*
 * Answers requests from a table of local files, altering the response while a fault is set for the
 * path. ServeFile fills the table and then installs a route that calls Answer, so later table
 * changes take effect without touching the route. One mutex guards both maps.
 */
#include "fakeweb/served_files.h"

#include <fstream>
#include <utility>

namespace fakeweb {

void ServedFiles::SetFile(const std::string& path, const std::string& localFile) {
    std::lock_guard<std::mutex> g(lock_);
    files_[path] = localFile;
}

void ServedFiles::RemoveFile(const std::string& path) {
    std::lock_guard<std::mutex> g(lock_);
    files_.erase(path);
}

std::string ServedFiles::LocalFile(const std::string& path) const {
    std::lock_guard<std::mutex> g(lock_);
    const auto it = files_.find(path);
    return it == files_.end() ? std::string() : it->second;
}

void ServedFiles::SetFault(const std::string& path, Bend bend, int times) {
    std::lock_guard<std::mutex> g(lock_);
    if (times == 0) {
        faults_.erase(path);
        return;
    }
    faults_[path] = ActiveFault{std::move(bend), times};
}

void ServedFiles::ClearFault(const std::string& path) {
    std::lock_guard<std::mutex> g(lock_);
    faults_.erase(path);
}

httpfixture::Response ServedFiles::Answer(const httpfixture::Request& req) {
    std::string file;
    Bend bend;
    {
        // File name and fault are copied out under the lock, so the bend runs after it is
        // released.
        std::lock_guard<std::mutex> g(lock_);
        const auto it = files_.find(req.path);
        if (it == files_.end()) return httpfixture::Response::Text(404, "not found");
        file = it->second;
        if (auto fit = faults_.find(req.path); fit != faults_.end()) {
            bend = fit->second.bend;
            // With a count of 2 the first answer leaves 1 and the second reaches 0 and erases the
            // entry; a negative count stays as it is.
            if (fit->second.left > 0 && --fit->second.left == 0) faults_.erase(fit);
        }
    }
    httpfixture::Response r = httpfixture::Response::File(file);
    if (bend) bend(r);
    return r;
}

std::string ServeFile(httpfixture::HttpServer& server, const std::shared_ptr<ServedFiles>& files,
                      const std::string& path, const std::string& localFile) {
    files->SetFile(path, localFile);
    server.Route(path, [files](const httpfixture::Request& req) { return files->Answer(req); });
    return path;
}

std::string FileNameOf(const std::string& path) {
    std::string name;
    // "/patch/a.zip" becomes "_patch_a.zip", which needs no subfolder.
    for (char c : path) name += (c == '/' || c == '\\') ? '_' : c;
    return name;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush brings out write errors still hidden by buffering; a failed open gives false too.
    return static_cast<bool>(out.flush());
}

std::vector<zipfixture::Entry> PackageEntries(const std::vector<PackageFile>& files) {
    std::vector<zipfixture::Entry> entries;
    for (const PackageFile& f : files) {
        // A patternSize of 0 still means a generated file, an empty one.
        if (f.patternSize >= 0)
            entries.push_back(zipfixture::File(f.name, httpfixture::PatternBytes(0, f.patternSize), 0));
        else
            entries.push_back(zipfixture::File(f.name, f.data));
    }
    return entries;
}

}  // namespace fakeweb
