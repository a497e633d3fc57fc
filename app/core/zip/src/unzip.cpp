#include <tavi/core/unzip.h>

#include <platform/fdio.h>

#include <unzip.h>
#include <zlib.h>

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

constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr int kMethodStored = 0;
constexpr int kMethodDeflate = 8;

struct Failure {
    ItemStatus status = ItemStatus::Extracted;
    const char* reason = "";
    int sysError = 0;
    bool cancelled = false;
    bool failed() const { return status != ItemStatus::Extracted || cancelled; }
};

Failure Fail(ItemStatus status, const char* reason, int sysError = 0) {
    return Failure{status, reason, sysError, false};
}

Failure Cancelled() { return Failure{ItemStatus::Extracted, "cancelled", 0, true}; }

bool IsCancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

std::uint64_t ReadLittle(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The zip64 extra field of a central directory entry replaces each 32-bit
// size that holds 0xFFFFFFFF, in this order: uncompressed, compressed.
// minizip 1.1 compares with (unsigned long)-1, which never matches on a
// 64-bit system, so the entry's sizes are read here. False when the extra
// field is malformed or lacks a size the entry asks for.
bool ApplyZip64Sizes(unz_file_info64& info, const unsigned char* extra, size_t length) {
    const bool wantUnpacked = info.uncompressed_size == kMax32;
    const bool wantPacked = info.compressed_size == kMax32;
    if (!wantUnpacked && !wantPacked) return true;
    size_t at = 0;
    while (at + 4 <= length) {
        const auto id = static_cast<std::uint16_t>(ReadLittle(extra + at, 2));
        const size_t size = static_cast<size_t>(ReadLittle(extra + at + 2, 2));
        at += 4;
        if (size > length - at) return false;
        if (id == kZip64ExtraId) {
            size_t field = at;
            const size_t end = at + size;
            if (wantUnpacked) {
                if (field + 8 > end) return false;
                info.uncompressed_size = ReadLittle(extra + field, 8);
                field += 8;
            }
            if (wantPacked) {
                if (field + 8 > end) return false;
                info.compressed_size = ReadLittle(extra + field, 8);
            }
            return true;
        }
        at += size;
    }
    return false;
}

// The current entry's header with zip64 sizes applied; its stored name in
// name (NUL-terminated, cut to the buffer).
int ReadEntry(unzFile uf, unz_file_info64& info, std::vector<char>& name, std::vector<unsigned char>& extra) {
    const int r = unzGetCurrentFileInfo64(uf, &info, name.data(), name.size(), extra.data(), extra.size(), nullptr, 0);
    if (r != UNZ_OK) return r;
    if (!ApplyZip64Sizes(info, extra.data(), std::min<size_t>(info.size_file_extra, extra.size())))
        return UNZ_BADZIPFILE;
    return UNZ_OK;
}

using Fd = platform::io::UniqueFd;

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

// Unpacks the current item into fd. minizip only finds where the item's
// data starts; the data is read here from the archive's own descriptor, at
// most the declared compressed size, inflated here (or copied when stored),
// and must come to exactly the declared size and CRC. (minizip's own reader
// would take the misread zip64 sizes and read past the archive's end.)
class ItemReader {
public:
    ItemReader(int archiveFd, std::vector<char>& in, std::vector<char>& out)
        : archiveFd_(archiveFd), in_(in), out_(out) {}

    Failure Copy(unzFile uf, const unz_file_info64& info, int fd, const std::atomic<bool>* cancel) {
        if (info.compression_method != kMethodStored && info.compression_method != kMethodDeflate)
            return Fail(ItemStatus::Refused, "compression method not supported");
        int method = 0;
        int level = 0;
        if (unzOpenCurrentFile2(uf, &method, &level, 1) != UNZ_OK)
            return Fail(ItemStatus::Damaged, "item data cannot be read");
        const ZPOS64_T start = unzGetCurrentFileZStreamPos64(uf);
        unzCloseCurrentFile(uf);
        return Pump(static_cast<std::uint64_t>(start), info, fd, cancel);
    }

private:
    struct Inflater {
        z_stream zs{};
        bool live = false;
        ~Inflater() {
            if (live) inflateEnd(&zs);
        }
    };

    Failure Pump(std::uint64_t at, const unz_file_info64& info, int fd, const std::atomic<bool>* cancel) {
        const bool deflated = info.compression_method == kMethodDeflate;
        Inflater inflater;
        if (deflated) {
            if (inflateInit2(&inflater.zs, -MAX_WBITS) != Z_OK)
                return Fail(ItemStatus::Damaged, "item data cannot be read");
            inflater.live = true;
        }
        std::uint64_t packedLeft = info.compressed_size;
        std::uint64_t written = 0;
        uLong crc = crc32(0L, Z_NULL, 0);
        bool ended = !deflated && packedLeft == 0;
        // Output past the declared size is never written: the item ends there
        // and the CRC decides.
        auto emit = [&](const char* data, size_t n) -> Failure {
            if (n >= info.uncompressed_size - written) {
                n = static_cast<size_t>(info.uncompressed_size - written);
                ended = true;
            }
            if (!platform::io::WriteFull(fd, data, n))
                return Fail(ItemStatus::WriteFailed, "file cannot be written", errno);
            crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n));
            written += n;
            return Failure();
        };
        while (packedLeft > 0 && !ended) {
            if (IsCancelled(cancel)) return Cancelled();
            const size_t ask = static_cast<size_t>(std::min<std::uint64_t>(packedLeft, in_.size()));
            const ssize_t n = ::pread(archiveFd_, in_.data(), ask, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Fail(ItemStatus::Damaged, n == 0 ? "item is shorter than declared" : "item data is damaged");
            at += static_cast<std::uint64_t>(n);
            packedLeft -= static_cast<std::uint64_t>(n);
            if (!deflated) {
                if (Failure f = emit(in_.data(), static_cast<size_t>(n)); f.failed()) return f;
                ended = ended || packedLeft == 0;
                continue;
            }
            z_stream& zs = inflater.zs;
            zs.next_in = reinterpret_cast<Bytef*>(in_.data());
            zs.avail_in = static_cast<uInt>(n);
            // inflate stops when the input is used up or the output is full;
            // a full output may hold more, so it goes round until it is not.
            do {
                if (IsCancelled(cancel)) return Cancelled();
                zs.next_out = reinterpret_cast<Bytef*>(out_.data());
                zs.avail_out = static_cast<uInt>(out_.size());
                const int r = inflate(&zs, Z_NO_FLUSH);
                if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
                    return Fail(ItemStatus::Damaged, "item data is damaged");
                const size_t produced = out_.size() - zs.avail_out;
                if (produced > 0) {
                    if (Failure f = emit(out_.data(), produced); f.failed()) return f;
                }
                if (r == Z_STREAM_END) ended = true;
                if (r != Z_OK || ended) break;
            } while (zs.avail_out == 0);
        }
        if (!ended || written != info.uncompressed_size)
            return Fail(ItemStatus::Damaged, "item is shorter than declared");
        if (crc != info.crc) return Fail(ItemStatus::Damaged, "item fails its CRC");
        return Failure();
    }

    int archiveFd_;
    std::vector<char>& in_;
    std::vector<char>& out_;
};

class Extractor {
public:
    Extractor(unzFile uf, int archiveFd, int rootFd, const std::atomic<bool>* cancel)
        : uf_(uf),
          archiveFd_(archiveFd),
          folders_(rootFd),
          name_(kNameBuffer),
          extra_(kNameBuffer),
          in_(kReadChunk),
          out_(kReadChunk),
          cancel_(cancel) {}

    // The current item. *stored receives its name as stored.
    Failure Current(std::string_view* stored) {
        unz_file_info64 info{};
        if (ReadEntry(uf_, info, name_, extra_) != UNZ_OK) {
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
        if (!fd.valid()) return Fail(ItemStatus::WriteFailed, "file cannot be created", errno);
        ItemReader reader(archiveFd_, in_, out_);
        Failure failure = reader.Copy(uf_, info, fd.get(), cancel_);
        if (::close(fd.Release()) != 0 && !failure.failed())
            failure = Fail(ItemStatus::WriteFailed, "file cannot be written", errno);
        // rename replaces an old file, or a link, never writes through one.
        if (!failure.failed() && ::renameat(parent, temp.c_str(), parent, leaf.c_str()) != 0)
            failure = Fail(ItemStatus::WriteFailed, "file cannot be put in place", errno);
        if (failure.failed()) ::unlinkat(parent, temp.c_str(), 0);
        return failure;
    }

    unzFile uf_;
    int archiveFd_;
    Folders folders_;
    std::vector<char> name_;
    std::vector<unsigned char> extra_;
    std::vector<char> in_;
    std::vector<char> out_;
    const std::atomic<bool>* cancel_;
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

    Fd archiveFd(::open(zipPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!archiveFd.valid()) {
        result.stopped = true;
        result.error = "archive cannot be read";
        return result;
    }
    Extractor extractor(archive.get(), archiveFd.get(), root.get(), options.cancel);
    int step = unzGoToFirstFile(archive.get());
    for (std::uint64_t i = 0; i < result.items; ++i) {
        if (IsCancelled(options.cancel)) {
            result.cancelled = result.stopped = true;
            break;
        }
        if (i > 0) step = unzGoToNextFile(archive.get());
        if (step == UNZ_END_OF_LIST_OF_FILE) break;
        if (step != UNZ_OK) {
            result.stopped = true;
            if (result.error.empty()) result.error = "archive directory is damaged";
            break;
        }
        std::string_view name;
        const Failure failure = extractor.Current(&name);
        if (failure.cancelled) {
            result.cancelled = result.stopped = true;
            break;
        }
        if (options.onItem) options.onItem(ItemReport{i, name, failure.status, failure.reason, failure.sysError});
        if (!failure.failed()) {
            ++result.extracted;
            continue;
        }
        ++result.failed;
        if (result.sysError == 0) result.sysError = failure.sysError;
        if (result.error.empty()) result.error = std::string(failure.reason) + ": " + std::string(name);
        if (options.onFailure == FailurePolicy::StopArchive) {
            result.stopped = i + 1 < result.items;
            break;
        }
    }
    return result;
}

ArchiveSummary SummarizeArchive(const std::string& zipPath) {
    ArchiveSummary summary;
    Archive archive(IsRegularFile(zipPath) ? unzOpen64(zipPath.c_str()) : nullptr);
    unz_global_info64 global{};
    if (!archive || unzGetGlobalInfo64(archive.get(), &global) != UNZ_OK) return summary;
    summary.opened = true;
    summary.items = global.number_entry;
    std::vector<char> name(kNameBuffer);
    std::vector<unsigned char> extra(kNameBuffer);
    int step = unzGoToFirstFile(archive.get());
    for (std::uint64_t i = 0; i < summary.items && step == UNZ_OK; ++i) {
        if (i > 0) step = unzGoToNextFile(archive.get());
        if (step != UNZ_OK) break;
        unz_file_info64 info{};
        if (ReadEntry(archive.get(), info, name, extra) != UNZ_OK) {
            // A size that cannot be read is taken as unbounded.
            summary.unpackedBytes = UINT64_MAX;
            break;
        }
        summary.unpackedBytes = info.uncompressed_size > UINT64_MAX - summary.unpackedBytes
                                    ? UINT64_MAX
                                    : summary.unpackedBytes + info.uncompressed_size;
    }
    return summary;
}

}  // namespace tavi::zip
