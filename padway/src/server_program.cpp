/*
 * Builds the list of folders to search for a program and picks the first match from it.
 * ServerSearchFolders derives the list from the running executable and from the library that holds
 * a given address; ResolveServerProgram takes such a list and tests each folder in order, so
 * earlier folders win.
 */
#include "server_program.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace padway {

namespace {

// "/usr/bin/x" gives "/usr/bin", "/x" gives "/", and a path without a slash gives an empty text.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The regular-file test matters because folders usually carry the execute bit as well.
bool IsRunnable(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::string> ServerSearchFolders(const void* anchor) {
    std::vector<std::string> folders;
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the text is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) folders.push_back(FolderOf(std::string(buf, static_cast<size_t>(n))));
    Dl_info info{};
    if (anchor != nullptr && ::dladdr(anchor, &info) != 0 && info.dli_fname != nullptr) {
        char real[PATH_MAX];
        if (::realpath(info.dli_fname, real) != nullptr) {
            const std::string lib = FolderOf(real);
            folders.push_back(lib);
            folders.push_back(lib + "/../bin");
        }
    }
    // An empty folder would turn into "/" + name below and search the root folder, so it is
    // dropped here.
    std::vector<std::string> kept;
    for (std::string& f : folders)
        if (!f.empty()) kept.push_back(std::move(f));
    return kept;
}

bool ResolveServerProgram(const std::string& name, const std::vector<std::string>& folders,
                          std::string* path) {
    if (name.empty()) return false;
    if (name.find('/') != std::string::npos) {
        if (!IsRunnable(name)) return false;
        *path = name;
        return true;
    }
    for (const std::string& folder : folders) {
        const std::string candidate = folder + "/" + name;
        if (IsRunnable(candidate)) {
            *path = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace padway
