/*
 * Installs a game's package on a thread of its own. The constructor starts the thread, Run does
 * the work there, and the result goes to the done callback on that same thread. Run unpacks into a
 * staging folder first and touches the target only when the package is complete and the program is
 * present, then MergeInto moves the files over by renaming. That needs staging and target on the
 * same file system. The cancel flag is shared between the owner and the thread, and Run removes
 * the staging folder however it ends.
 */
#include <tavi/catalogue/unpackworker.h>

#include <tavi/core/unzip.h>

#include <platform/fdio.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace tavi::catalogue {

namespace {

// O_NOFOLLOW and O_DIRECTORY make the open fail when the last part of the path is a link or no
// folder.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

using Fd = platform::io::UniqueFd;

// stat follows links, so a link to a regular file counts as well.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder name inside dst, opened without following a link; made when
// missing.
int OpenOrMakeFolder(int dst, const char* name, std::string& error) {
    // Opening is tried first, and a folder that someone else makes in between (EEXIST) is
    // accepted. The second open then decides whether the name really is a folder; a file or a link
    // there ends in an error.
    int fd = ::openat(dst, name, kFolderFlags);
    if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(dst, name, 0777) != 0 && errno != EEXIST) {
            error = std::string("cannot create folder ") + name + ": " + std::strerror(errno);
            return -1;
        }
        fd = ::openat(dst, name, kFolderFlags);
    }
    if (fd < 0) error = std::string("cannot enter folder ") + name + ": " + std::strerror(errno);
    return fd;
}

// Moves everything below the folder src into the folder dst: files replace
// files of the same name, folders merge. Nothing on the way in dst is
// followed if it is a link.
bool MergeInto(int src, int dst, std::string& error) {
    // A descriptor of its own, because fdopendir takes it over and closedir closes it, while src
    // stays with the caller.
    const int listFd = ::openat(src, ".", kFolderFlags);
    if (listFd < 0) {
        error = std::string("cannot read the unpacked files: ") + std::strerror(errno);
        return false;
    }
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        error = std::string("cannot read the unpacked files: ") + std::strerror(errno);
        return false;
    }
    bool ok = true;
    while (ok) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        // Without following, a link in the package is seen as a link and moved as one, not walked
        // like a folder.
        if (::fstatat(src, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            error = std::string("cannot read ") + name + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            Fd from(::openat(src, name, kFolderFlags));
            Fd to(OpenOrMakeFolder(dst, name, error));
            ok = from.valid() && to.valid() && MergeInto(from.get(), to.get(), error);
            // A message from OpenOrMakeFolder is kept; this one fills in only when there is none
            // yet.
            if (!from.valid() && error.empty()) error = std::string("cannot read ") + name;
            continue;
        }
        // Replaces a file of the same name in one step, but fails if dst has a folder of that
        // name. Files moved before a failure stay in dst.
        if (::renameat(src, name, dst, name) != 0) {
            error = std::string("cannot put ") + name + " in place: " + std::strerror(errno);
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

// Removes the staging folder, and the game's folder above it when that is
// left empty (a first install that did not happen).
void RemoveStaging(const std::string& path) {
    // With an error code remove_all does not throw. The rmdir after it fails harmlessly while the
    // game's folder still holds anything.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    ::rmdir(std::filesystem::path(path).parent_path().c_str());
}

constexpr std::string_view kStagingPrefix = ".tavi-unpack-";

}  // namespace

std::string StagingFolderName(long pid) { return std::string(kStagingPrefix) + std::to_string(pid); }

// Reverse of StagingFolderName: ".tavi-unpack-123" gives 123, while ".tavi-unpack-" and
// ".tavi-unpack-12a" are refused. pid may be null and is written only on success.
bool IsStagingFolderName(std::string_view name, long* pid) {
    if (name.substr(0, kStagingPrefix.size()) != kStagingPrefix) return false;
    const std::string_view digits = name.substr(kStagingPrefix.size());
    // Eighteen digits fit a 64-bit long, so std::stol below cannot go out of range.
    if (digits.empty() || digits.size() > 18) return false;
    for (const char c : digits)
        if (c < '0' || c > '9') return false;
    if (pid) *pid = std::stol(std::string(digits));
    return true;
}

// done is called on the worker's thread, so it must not destroy the worker or call Join, which
// would wait for itself.
UnpackWorker::UnpackWorker(UnpackRequest request, std::function<void(const UnpackResult&)> done)
    : m_Shared(std::make_shared<Shared>()) {
    m_Thread = std::thread([shared = m_Shared, request = std::move(request), done = std::move(done)] {
        shared->result = Run(request, &shared->cancel);
        // A cancel that comes after Run's last look still silences done, even though the files are
        // then in place.
        if (!shared->cancel.load() && shared->result.kind != UnpackResult::Cancelled) done(shared->result);
    });
}

// Blocks until Run returns, which can take as long as the step it is in.
UnpackWorker::~UnpackWorker() {
    Cancel();
    Join();
}

void UnpackWorker::Cancel() { m_Shared->cancel = true; }

void UnpackWorker::Join() {
    if (m_Thread.joinable()) m_Thread.join();
}

UnpackResult UnpackWorker::Run(const UnpackRequest& request, const std::atomic<bool>* cancel) {
    UnpackResult result;
    std::error_code ec;
    // Files left in staging by an earlier try would otherwise be merged into the game.
    std::filesystem::remove_all(request.staging, ec);
    tavi::zip::UnzipOptions options;
    options.onFailure = tavi::zip::FailurePolicy::StopArchive;
    options.cancel = cancel;
    const tavi::zip::UnzipResult unzipped = tavi::zip::UnzipArchive(request.package, request.staging, options);
    auto fail = [&](UnpackResult::Kind kind, std::string detail) {
        RemoveStaging(request.staging);
        result.kind = kind;
        result.detail = std::move(detail);
        return result;
    };
    // Asked first, because an unpacking that was cancelled could otherwise be reported as a
    // damaged package.
    if (unzipped.cancelled || (cancel && cancel->load())) return fail(UnpackResult::Cancelled, "cancelled");
    if (!unzipped.opened) return fail(UnpackResult::Damaged, unzipped.error);
    if (!unzipped.ok()) {
        if (unzipped.sysError == ENOSPC || unzipped.sysError == EDQUOT)
            return fail(UnpackResult::NoSpace, unzipped.error + ": " + std::strerror(unzipped.sysError));
        return fail(UnpackResult::Damaged, unzipped.error);
    }
    // The program may also be in the target already, so a package that brings only other files can
    // still be installed.
    if (!IsRegularFile(request.staging + "/" + request.programName) &&
        !IsRegularFile(request.target + "/" + request.programName))
        return fail(UnpackResult::ProgramMissing, "no " + request.programName + " in the package");

    // The last look at the cancel comes before the game's folder is made: a
    // cancelled first install would leave it behind, empty, with nobody
    // knowing it is there. From here on no cancel stops the unpack.
    if (cancel && cancel->load()) return fail(UnpackResult::Cancelled, "cancelled");
    // An error here is not looked at; opening the target just below fails then and reports it.
    std::filesystem::create_directories(request.target, ec);
    Fd from(::open(request.staging.c_str(), kFolderFlags));
    Fd to(::open(request.target.c_str(), kFolderFlags));
    std::string error;
    if (!from.valid() || !to.valid())
        error = std::string("cannot open the game folder: ") + std::strerror(errno);
    else
        MergeInto(from.get(), to.get(), error);
    RemoveStaging(request.staging);
    if (!error.empty()) {
        result.kind = UnpackResult::Damaged;
        result.detail = error;
        return result;
    }
    result.kind = UnpackResult::Installed;
    return result;
}

}  // namespace tavi::catalogue
