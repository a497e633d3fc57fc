// Writes zip archives for tests and benchmarks with minizip's writer,
// including items no honest archiver makes: any stored name, Unix link
// attributes, an encryption flag without encryption, or raw data whose
// declared size and CRC are chosen by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zipfixture {

constexpr unsigned long kMadeByUnix = (3u << 8) | 30u;  // host 3 (Unix), zip 3.0

struct Entry {
    std::string name;
    std::string data;
    int method = 8;  // 8 deflate, 0 stored
    int level = 6;
    unsigned long versionMadeBy = 0;  // 0: minizip's default (MS-DOS host)
    unsigned long externalAttr = 0;   // Unix mode in the high 16 bits with kMadeByUnix
    unsigned long flagBase = 0;       // extra general-purpose flag bits
    // Raw: data is already in the item's method (see Deflate) and the
    // declared size and CRC below are written as they are.
    bool raw = false;
    std::uint64_t declaredSize = 0;
    unsigned long crc = 0;
    // The central directory gives both sizes as 0xFFFFFFFF and the true ones
    // in a zip64 extra field, as Python's zipfile writes items over 2 GiB
    // (minizip only does so from 4 GiB on). Raw entries only.
    bool zip64Marked = false;
};

// A file item with contents.
Entry File(std::string name, std::string data, int method = 8);
// A folder item (name should end in "/").
Entry Folder(std::string name);
// A Unix symbolic link item pointing at target.
Entry Symlink(std::string name, std::string target);
// A Unix file item with the given permission bits (e.g. 0755).
Entry UnixFile(std::string name, std::string data, unsigned mode);

// Raw deflate of data (no zlib header), as zip items carry it.
std::string Deflate(std::string_view data, int level = 6);
unsigned long Crc32(std::string_view data);
// The same for bytes zero bytes, made in slices (a zip bomb's item: gigabytes
// that deflate to a few megabytes).
std::string DeflateZeros(std::uint64_t bytes);
unsigned long Crc32Zeros(std::uint64_t bytes);
// A deflated item of bytes zero bytes with its true size and CRC, its sizes
// marked for zip64 in the central directory.
Entry Zeros(std::string name, std::uint64_t bytes);

// Writes the archive; false when minizip refuses any step.
bool WriteZip(const std::string& path, const std::vector<Entry>& entries, bool zip64 = false);

// Streams many items into one archive without holding them all in memory:
// Add() one at a time, then Close().
class Writer {
public:
    explicit Writer(const std::string& path, bool zip64 = false);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool ok() const { return ok_; }
    bool Add(const Entry& entry);
    bool Close();

private:
    bool MarkSizes(const std::string& name);

    std::string path_;
    void* zf_ = nullptr;
    bool zip64_ = false;
    bool ok_ = false;
    std::vector<std::string> marked_;
};

}  // namespace zipfixture
