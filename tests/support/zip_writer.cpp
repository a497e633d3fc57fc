/*
 * Builds zip entries in memory and streams them through minizip into an archive, then patches size
 * fields that minizip would not write that way itself. An entry is either compressed by minizip
 * or, when raw, copied as it is with the size and CRC it states. Long runs of zeros are made by
 * repeating one compressed slice, so their cost does not grow with the full unpacked data. The
 * patching works on the finished file, so it runs only after minizip has closed it, and names to
 * patch are collected until then.
 */
#include "zip_writer.h"

#include <zip.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zipfixture {

Entry File(std::string name, std::string data, int method) {
    Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.method = method;
    return e;
}

Entry Folder(std::string name) {
    Entry e;
    e.name = std::move(name);
    e.method = 0;
    e.externalAttr = 0x10;  // MS-DOS folder attribute
    return e;
}

Entry Symlink(std::string name, std::string target) {
    Entry e;
    e.name = std::move(name);
    e.data = std::move(target);
    e.method = 0;
    e.versionMadeBy = kMadeByUnix;
    // The Unix mode takes the high half of the attributes: S_IFLNK | 0777 is 0xA1FF, stored as
    // 0xA1FF0000. The link's target is the item's data.
    e.externalAttr = static_cast<unsigned long>(S_IFLNK | 0777) << 16;
    return e;
}

Entry UnixFile(std::string name, std::string data, unsigned mode) {
    Entry e = File(std::move(name), std::move(data));
    e.versionMadeBy = kMadeByUnix;
    e.externalAttr = static_cast<unsigned long>(S_IFREG | mode) << 16;
    return e;
}

// The output buffer is sized from deflateBound, so one deflate call can finish the stream. An
// empty result means failure, since even empty input deflates to two bytes.
std::string Deflate(std::string_view data, int level) {
    z_stream zs{};
    // Negative window bits make zlib leave out its header and checksum, which a zip item must not
    // contain.
    if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int r = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return r == Z_STREAM_END ? out : std::string();
}

namespace {

// Crc32Zeros also takes its remainder from a buffer of this size, which works because a remainder
// is always shorter than a slice.
constexpr std::uint64_t kZeroSlice = std::uint64_t{1} << 20;

// A slice of zeros deflated on its own and fully flushed: it ends on a byte
// boundary with a reset dictionary, so copies of it follow each other.
std::string FlushedZeros(std::uint64_t bytes) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    const std::string zeros(static_cast<size_t>(bytes), '\0');
    std::string out(deflateBound(&zs, static_cast<uLong>(bytes)) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    zs.avail_in = static_cast<uInt>(zeros.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    // A full flush leaves the stream open, so success is Z_OK here and not Z_STREAM_END. No final
    // block is written, otherwise a reader would stop after the first slice.
    const int r = deflate(&zs, Z_FULL_FLUSH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return r == Z_OK ? out : std::string();
}

}  // namespace

// For 2.5 MiB this appends the 1 MiB slice twice, then a slice of 524288 zeros, then the final
// block. Zero bytes give the final block alone.
std::string DeflateZeros(std::uint64_t bytes) {
    const std::string slice = FlushedZeros(kZeroSlice);
    std::string out;
    for (std::uint64_t i = 0; i < bytes / kZeroSlice; ++i) out += slice;
    if (bytes % kZeroSlice != 0) out += FlushedZeros(bytes % kZeroSlice);
    // The last block: empty, fixed codes, marked final.
    out += std::string("\x03\x00", 2);
    return out;
}

unsigned long Crc32Zeros(std::uint64_t bytes) {
    const std::string slice(static_cast<size_t>(kZeroSlice), '\0');
    const uLong sliceCrc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(slice.data()),
                                 static_cast<uInt>(slice.size()));
    // Starts from the CRC of no data and joins the slice's CRC once per whole slice, without
    // reading the zeros again. For 2.5 MiB that is two joins, and the last 524288 zeros are then
    // run through crc32 directly.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::uint64_t i = 0; i < bytes / kZeroSlice; ++i)
        crc = crc32_combine(crc, sliceCrc, static_cast<z_off_t>(kZeroSlice));
    const uInt rest = static_cast<uInt>(bytes % kZeroSlice);
    return crc32(crc, reinterpret_cast<const Bytef*>(slice.data()), rest);
}

Entry Zeros(std::string name, std::uint64_t bytes) {
    Entry e;
    e.name = std::move(name);
    e.data = DeflateZeros(bytes);
    e.method = 8;
    // The data is already deflated, so minizip must not compress it again. It cannot know the
    // unpacked size and CRC of raw data, which is why both are given here.
    e.raw = true;
    e.declaredSize = bytes;
    e.crc = Crc32Zeros(bytes);
    e.zip64Marked = true;
    return e;
}

unsigned long Crc32(std::string_view data) {
    return crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
                 static_cast<uInt>(data.size()));
}

Writer::Writer(const std::string& path, bool zip64) : path_(path), zip64_(zip64) {
    zf_ = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ok_ = zf_ != nullptr;
}

// The result of this Close is lost, so a caller that needs to know whether the archive is complete
// calls Close itself first.
Writer::~Writer() { Close(); }

// Returns the outcome of this entry alone, while ok_ stays false after any failure, even if later
// entries succeed.
bool Writer::Add(const Entry& e) {
    if (!zf_) return false;
    zip_fileinfo info{};
    // A fixed date, 1 January 2024 (months count from 0), keeps the archive's bytes independent of
    // the clock.
    info.tmz_date.tm_year = 2024;
    info.tmz_date.tm_mon = 0;
    info.tmz_date.tm_mday = 1;
    info.external_fa = e.externalAttr;
    const int method = e.method == 0 ? 0 : Z_DEFLATED;
    // The zip64 field of a marked entry: id 1, 16 bytes, both sizes.
    std::string zip64Field;
    if (e.zip64Marked && e.raw) {
        auto put = [&](std::uint64_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) zip64Field += static_cast<char>((v >> (8 * i)) & 0xff);
        };
        // Little-endian, so the field begins 01 00 10 00, followed by the unpacked size and then
        // the packed size, 20 bytes in all. It is passed as the central directory's extra field
        // only; the local header is handled in MarkSizes.
        put(1, 2);
        put(16, 2);
        put(e.declaredSize, 8);
        put(e.data.size(), 8);
        marked_.push_back(e.name);
    }
    int r =
        zipOpenNewFileInZip4_64(zf_, e.name.c_str(), &info, nullptr, 0,
                                zip64Field.empty() ? nullptr : zip64Field.data(),
                                static_cast<uInt>(zip64Field.size()), nullptr, method,
                                method == 0 ? 0 : e.level, e.raw ? 1 : 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                nullptr, 0, e.versionMadeBy, e.flagBase, zip64_ ? 1 : 0);
    // Names may hold bytes a C string cannot (a NUL): minizip takes the
    // name as a C string, so such names are patched in by the caller.
    size_t done = 0;
    // minizip takes the length as an unsigned int, so data goes in pieces of at most 1 MiB. An
    // empty entry skips the loop but is still opened and closed.
    while (r == ZIP_OK && done < e.data.size()) {
        const unsigned chunk = static_cast<unsigned>(std::min<size_t>(e.data.size() - done, 1u << 20));
        r = zipWriteInFileInZip(zf_, e.data.data() + done, chunk);
        done += chunk;
    }
    if (r == ZIP_OK) r = e.raw ? zipCloseFileInZipRaw64(zf_, e.declaredSize, e.crc) : zipCloseFileInZip(zf_);
    ok_ = ok_ && r == ZIP_OK;
    return r == ZIP_OK;
}

bool Writer::Close() {
    // A second call, such as the destructor's after an explicit Close, changes nothing and repeats
    // the earlier result.
    if (!zf_) return ok_;
    const int r = zipClose(zf_, nullptr);
    zf_ = nullptr;
    ok_ = ok_ && r == ZIP_OK;
    // zipClose writes the central directory, so the entries to patch can be found only now. Once
    // ok_ is false the remaining names are skipped.
    for (const std::string& name : marked_) ok_ = ok_ && MarkSizes(name);
    marked_.clear();
    return ok_;
}

namespace {

// Reads n bytes from the highest down, so 34 12 gives 0x1234. Neither this nor PutLittle checks
// bounds: the caller keeps at + n within bytes.
std::uint64_t Little(const std::string& bytes, size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

void PutLittle(std::string& bytes, size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

// Gives the named entry the zip64 layout of Python's zipfile: both 32-bit
// sizes 0xFFFFFFFF in its central directory entry and its local header, the
// true ones in the zip64 extra fields of both.
bool Writer::MarkSizes(const std::string& name) {
    std::string bytes;
    {
        std::FILE* f = std::fopen(path_.c_str(), "rb");
        if (!f) return false;
        char chunk[1 << 16];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
        std::fclose(f);
    }
    const std::string central("PK\x01\x02", 4);
    // The signature can also turn up by chance inside item data, so a hit counts only when the
    // name length and the name after the 46-byte fixed part match too. Otherwise the search goes
    // on one byte further.
    for (size_t at = bytes.find(central); at != std::string::npos; at = bytes.find(central, at + 1)) {
        if (at + 46 > bytes.size()) break;
        const size_t nameLength = static_cast<size_t>(Little(bytes, at + 28, 2));
        if (nameLength != name.size() || bytes.compare(at + 46, nameLength, name) != 0) continue;
        // The central extra already holds the true sizes (given at open).
        const size_t local = static_cast<size_t>(Little(bytes, at + 42, 4));
        if (local + 30 > bytes.size()) return false;
        // Both sizes are read before the markers below overwrite them, because the local zip64
        // field is filled from them.
        const std::uint64_t packed = Little(bytes, local + 18, 4);
        const std::uint64_t unpacked = Little(bytes, local + 22, 4);
        PutLittle(bytes, at + 20, 0xFFFFFFFFu, 4);
        PutLittle(bytes, at + 24, 0xFFFFFFFFu, 4);
        PutLittle(bytes, local + 18, 0xFFFFFFFFu, 4);
        PutLittle(bytes, local + 22, 0xFFFFFFFFu, 4);
        const size_t localName = static_cast<size_t>(Little(bytes, local + 26, 2));
        const size_t extra = local + 30 + localName;
        const size_t extraEnd = extra + static_cast<size_t>(Little(bytes, local + 28, 2));
        // Walks the local extra fields, each an id and a length of two bytes followed by its data.
        // A 16-byte field takes 20 bytes, so the next starts at e + 20. If the header has no zip64
        // field, none is added.
        for (size_t e = extra; e + 4 <= extraEnd && extraEnd <= bytes.size();) {
            const size_t size = static_cast<size_t>(Little(bytes, e + 2, 2));
            if (Little(bytes, e, 2) == 1 && size >= 16) {
                PutLittle(bytes, e + 4, unpacked, 8);
                PutLittle(bytes, e + 12, packed, 8);
            }
            e += 4 + size;
        }
        // Every patch replaces bytes in place, so the file keeps its length and the offsets stored
        // in it still hold.
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) return false;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // fclose comes first in the test so that the file is closed even after a short write, and
        // so that an error while flushing counts as failure.
        return std::fclose(f) == 0 && written;
    }
    return false;
}

// Stops at the first entry that fails. The Writer's destructor then closes the archive, so a
// partial file can remain at path.
bool WriteZip(const std::string& path, const std::vector<Entry>& entries, bool zip64) {
    Writer w(path, zip64);
    for (const Entry& e : entries)
        if (!w.Add(e)) return false;
    return w.Close();
}

}  // namespace zipfixture
