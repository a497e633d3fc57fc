#include <tavi/core/unzip.h>

#include <platform/fdio.h>

#include <unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

namespace tavi::zip {

namespace {

constexpr size_t kReadChunk = 256 * 1024;
constexpr size_t kNameBuffer = 65536;  // stored names are at most 65535 bytes
constexpr int kTempNameTries = 100;

// Zip "version made by" hosts whose external attributes carry a Unix mode.
constexpr unsigned kHostUnix = 3;
constexpr unsigned kHostDarwin = 19;
constexpr unsigned long kDosDirectory = 0x10;

struct Failure {
    ItemStatus status = ItemStatus::Extracted;
    const char* reason = "";
    bool failed() const { return status != ItemStatus::Extracted; }
};

Failure Fail(ItemStatus status, const char* reason) { return Failure{status, reason}; }

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.Release();
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct UnzCloser {
    void operator()(void* uf) const { unzClose(uf); }
};
using Archive = std::unique_ptr<void, UnzCloser>;

bool IsDriveName(const std::string& part) {
    if (part.size() < 2 || part[1] != ':') return false;
    const char c = part[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool HasUnixMode(const unz_file_info64& info) {
    const unsigned host = (info.version >> 8) & 0xff;
    return host == kHostUnix || host == kHostDarwin;
}

mode_t UnixMode(const unz_file_info64& info) {
    return static_cast<mode_t>((info.external_fa >> 16) & 0xffff);
}

// Permission bits for a new file: the archive's Unix bits (so programs stay
// executable) with owner read and write always kept, never set-id or sticky;
// the process umask applies on top.
mode_t FileMode(const unz_file_info64& info) {
    if (HasUnixMode(info) && (UnixMode(info) & 0777) != 0) return (UnixMode(info) & 0777) | S_IRUSR | S_IWUSR;
    return 0666;
}

// Says why an entry on the way cannot be used as a folder: a link there is
// never followed (refused), anything else is a write failure.
Failure NotAFolder(int parentFd, const std::string& name) {
    struct stat st {};
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return Fail(ItemStatus::Refused, "a symbolic link is in the way");
    return Fail(ItemStatus::WriteFailed, "a folder on the way cannot be made or opened");
}

// The folders below the destination, opened one below the other without
// following links; the last parent is kept open for the next item, since
// archives list the files of a folder together. At most two descriptors are
// open at once, however deep a name goes.
class Folders {
public:
    explicit Folders(int rootFd) : root_(rootFd) {}

    // The descriptor of parts[0..count) (the root for count 0), creating
    // missing folders; -1 with *failure set when it cannot be had.
    int Enter(const std::vector<std::string>& parts, size_t count, Failure* failure) {
        if (count == 0) return root_;
        if (cached_.valid() && cachedParts_.size() == count &&
            std::equal(cachedParts_.begin(), cachedParts_.end(), parts.begin()))
            return cached_.get();
        cached_.Reset();
        cachedParts_.clear();
        Fd current;
        int at = root_;
        for (size_t i = 0; i < count; ++i) {
            Fd next = OpenFolder(at, parts[i], failure);
            if (!next.valid()) return -1;
            current = std::move(next);
            at = current.get();
        }
        cachedParts_.assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(count));
        cached_ = std::move(current);
        return cached_.get();
    }

private:
    static Fd OpenFolder(int at, const std::string& name, Failure* failure) {
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        Fd fd(::openat(at, name.c_str(), kFlags));
        if (!fd.valid() && errno == ENOENT) {
            if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) {
                *failure = Fail(ItemStatus::WriteFailed, "a folder cannot be created");
                return Fd();
            }
            fd = Fd(::openat(at, name.c_str(), kFlags));
        }
        if (!fd.valid()) *failure = NotAFolder(at, name);
        return fd;
    }

    int root_;
    Fd cached_;
    std::vector<std::string> cachedParts_;
};

// Creates a new temporary file in the folder; its name in *name.
Fd CreateTemp(int folderFd, mode_t mode, unsigned& counter, std::string* name) {
    for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
        *name = TempFileName(::getpid(), counter++);
        Fd fd(::openat(folderFd, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.valid() || errno != EEXIST) return fd;
    }
    return Fd();
}

// Inflates the current item into fd: exactly its declared size, then its
// CRC checked by the reader.
Failure CopyItemData(unzFile uf, const unz_file_info64& info, int fd, std::vector<char>& buffer) {
    if (unzOpenCurrentFile(uf) != UNZ_OK) return Fail(ItemStatus::Damaged, "item data cannot be read");
    Failure failure;
    std::uint64_t written = 0;
    for (;;) {
        const int n = unzReadCurrentFile(uf, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            failure = Fail(ItemStatus::Damaged, "item data is damaged");
            break;
        }
        if (n == 0) break;
        // The reader already stops at the declared size; never trust that alone.
        if (static_cast<std::uint64_t>(n) > info.uncompressed_size - written) {
            failure = Fail(ItemStatus::Damaged, "item is longer than declared");
            break;
        }
        if (!platform::io::WriteFull(fd, buffer.data(), static_cast<size_t>(n))) {
            failure = Fail(ItemStatus::WriteFailed, "file cannot be written");
            break;
        }
        written += static_cast<std::uint64_t>(n);
    }
    // The reader checks the CRC only once the declared size was read.
    if (!failure.failed() && written != info.uncompressed_size)
        failure = Fail(ItemStatus::Damaged, "item is shorter than declared");
    const int closed = unzCloseCurrentFile(uf);
    if (!failure.failed() && closed == UNZ_CRCERROR)
        failure = Fail(ItemStatus::Damaged, "item fails its CRC");
    if (!failure.failed() && closed != UNZ_OK) failure = Fail(ItemStatus::Damaged, "item data is damaged");
    return failure;
}

class Extractor {
public:
    Extractor(unzFile uf, int rootFd) : uf_(uf), folders_(rootFd), name_(kNameBuffer), buffer_(kReadChunk) {}

    // The current item. *stored receives its name as stored.
    Failure Current(std::string_view* stored) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(uf_, &info, name_.data(), name_.size(), nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            *stored = {};
            return Fail(ItemStatus::Damaged, "item header cannot be read");
        }
        *stored = std::string_view(name_.data(), std::min<size_t>(info.size_filename, name_.size() - 1));

        ItemPath path;
        const char* reason = "";
        if (!FilterItemName(*stored, path, &reason)) return Fail(ItemStatus::Refused, reason);
        if (HasUnixMode(info)) {
            const mode_t type = UnixMode(info) & S_IFMT;
            if (type == S_IFLNK) return Fail(ItemStatus::Refused, "symbolic link");
            if (type != 0 && type != S_IFREG && type != S_IFDIR)
                return Fail(ItemStatus::Refused, "special file");
            if (type == S_IFDIR && info.uncompressed_size == 0) path.folder = true;
        }
        if ((info.external_fa & kDosDirectory) != 0 && info.uncompressed_size == 0) path.folder = true;
        if ((info.flag & 1) != 0) return Fail(ItemStatus::Refused, "encrypted item");

        Failure failure;
        if (path.folder) {
            folders_.Enter(path.parts, path.parts.size(), &failure);
            return failure;
        }
        const int parent = folders_.Enter(path.parts, path.parts.size() - 1, &failure);
        if (parent < 0) return failure;
        return WriteFile(info, parent, path.parts.back());
    }

private:
    Failure WriteFile(const unz_file_info64& info, int parent, const std::string& leaf) {
        std::string temp;
        Fd fd = CreateTemp(parent, FileMode(info), tempCounter_, &temp);
        if (!fd.valid()) return Fail(ItemStatus::WriteFailed, "file cannot be created");
        Failure failure = CopyItemData(uf_, info, fd.get(), buffer_);
        if (::close(fd.Release()) != 0 && !failure.failed())
            failure = Fail(ItemStatus::WriteFailed, "file cannot be written");
        // rename replaces an old file, or a link, never writes through one.
        if (!failure.failed() && ::renameat(parent, temp.c_str(), parent, leaf.c_str()) != 0)
            failure = Fail(ItemStatus::WriteFailed, "file cannot be put in place");
        if (failure.failed()) ::unlinkat(parent, temp.c_str(), 0);
        return failure;
    }

    unzFile uf_;
    Folders folders_;
    std::vector<char> name_;
    std::vector<char> buffer_;
    unsigned tempCounter_ = 0;
};

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

namespace {
constexpr std::string_view kTempPrefix = ".tavi-unzip-";

// A run of 1 to 10 decimal digits at the start of text; its length, 0 when none.
size_t DigitRun(std::string_view text) {
    size_t n = 0;
    while (n < text.size() && n < 11 && text[n] >= '0' && text[n] <= '9') ++n;
    return n <= 10 ? n : 0;
}
}  // namespace

std::string TempFileName(long pid, unsigned n) {
    return std::string(kTempPrefix) + std::to_string(pid) + "-" + std::to_string(n);
}

bool IsTempFileName(std::string_view name, long* pid) {
    if (name.substr(0, kTempPrefix.size()) != kTempPrefix) return false;
    std::string_view rest = name.substr(kTempPrefix.size());
    const size_t pidDigits = DigitRun(rest);
    if (pidDigits == 0 || pidDigits >= rest.size() || rest[pidDigits] != '-') return false;
    const std::string_view counter = rest.substr(pidDigits + 1);
    if (DigitRun(counter) != counter.size() || counter.empty()) return false;
    if (pid) *pid = std::stol(std::string(rest.substr(0, pidDigits)));
    return true;
}

bool FilterItemName(std::string_view stored, ItemPath& out, const char** reason) {
    const char* dummy = nullptr;
    const char*& why = reason ? *reason : dummy;
    out = ItemPath();
    if (stored.find('\0') != std::string_view::npos) {
        why = "name holds a NUL byte";
        return false;
    }
    std::string name(stored);
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.empty()) {
        why = "empty name";
        return false;
    }
    if (name.front() == '/') {
        why = "absolute name";
        return false;
    }
    out.folder = name.back() == '/';
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            why = "name climbs with \"..\"";
            return false;
        }
        if (out.parts.empty() && IsDriveName(part)) {
            why = "name starts with a drive";
            return false;
        }
        out.parts.push_back(std::move(part));
    }
    if (out.parts.empty() && !out.folder) {
        why = "empty name";
        return false;
    }
    return true;
}

UnzipResult UnzipArchive(const std::string& zipPath, const std::string& destFolder,
                         const UnzipOptions& options) {
    UnzipResult result;
    auto opened = [&](std::uint64_t n) {
        if (options.onOpened) options.onOpened(n);
    };
    // Only a regular file: a pipe or device could block or feed us forever.
    Archive archive(IsRegularFile(zipPath) ? unzOpen64(zipPath.c_str()) : nullptr);
    unz_global_info64 global{};
    if (!archive || unzGetGlobalInfo64(archive.get(), &global) != UNZ_OK) {
        opened(0);
        result.error = "not a readable zip archive";
        return result;
    }
    result.opened = true;
    result.items = global.number_entry;
    opened(result.items);
    if (result.items == 0) return result;

    std::error_code ec;
    if (!destFolder.empty()) std::filesystem::create_directories(destFolder, ec);
    Fd root(destFolder.empty() ? -1 : ::open(destFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) {
        result.stopped = true;
        result.error = "destination folder cannot be made or opened";
        return result;
    }

    Extractor extractor(archive.get(), root.get());
    int step = unzGoToFirstFile(archive.get());
    for (std::uint64_t i = 0; i < result.items; ++i) {
        if (i > 0) step = unzGoToNextFile(archive.get());
        if (step == UNZ_END_OF_LIST_OF_FILE) break;
        if (step != UNZ_OK) {
            result.stopped = true;
            if (result.error.empty()) result.error = "archive directory is damaged";
            break;
        }
        std::string_view name;
        const Failure failure = extractor.Current(&name);
        if (options.onItem) options.onItem(ItemReport{i, name, failure.status, failure.reason});
        if (!failure.failed()) {
            ++result.extracted;
            continue;
        }
        ++result.failed;
        if (result.error.empty()) result.error = std::string(failure.reason) + ": " + std::string(name);
        if (options.onFailure == FailurePolicy::StopArchive) {
            result.stopped = i + 1 < result.items;
            break;
        }
    }
    return result;
}

}  // namespace tavi::zip
