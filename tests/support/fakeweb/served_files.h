// The table behind the fake servers that answer with generated files: request
// paths mapped to local files, each path with an optional fault for a number
// of answers or until cleared, and the small file helpers they share.
//
// Thread-safe; routes made with ServeFile hold the table by shared ownership,
// so its owner may go before the server.
#pragma once

#include "fakeweb/download_server.h"
#include "httpserver.h"
#include "zip_writer.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fakeweb {

class ServedFiles {
public:
    // Bends the file's answer while a fault is due.
    using Bend = std::function<void(httpfixture::Response&)>;

    void SetFile(const std::string& path, const std::string& localFile);
    void RemoveFile(const std::string& path);
    // The local file served at path; empty when none.
    std::string LocalFile(const std::string& path) const;

    // Applies to the next `times` answers of path (-1: until cleared; 0
    // clears).
    void SetFault(const std::string& path, Bend bend, int times);
    void ClearFault(const std::string& path);

    // The file at the request's path (404 when none), bent when a fault is due.
    httpfixture::Response Answer(const httpfixture::Request& req);

private:
    struct ActiveFault {
        Bend bend;
        int left = -1;
    };

    mutable std::mutex lock_;
    std::map<std::string, std::string> files_;  // request path -> local file
    std::map<std::string, ActiveFault> faults_;
};

// Serves localFile at path on server from files; returns path.
std::string ServeFile(httpfixture::HttpServer& server, const std::shared_ptr<ServedFiles>& files,
                      const std::string& path, const std::string& localFile);

// A request path as one file name of a work folder.
std::string FileNameOf(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);
// The archive items of package files.
std::vector<zipfixture::Entry> PackageEntries(const std::vector<PackageFile>& files);

}  // namespace fakeweb
