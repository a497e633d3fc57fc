/*
 * Finds the version resource inside a Windows PE image, copies it out and decodes the fixed record
 * in its root block. A Source, either a memory range or an open regular file, supplies
 * bounds-checked reads. PeReader goes through it from the headers to the section table and down
 * the resource tree, ending with a file offset and size. The block's bytes are then copied into a
 * vector, and QueryRootValue and DecodeFixedFileInfo work on that copy alone. Each path-based step
 * opens the file anew, so the steps share nothing but what the caller passes along.
 */
#include <platform/fileversion.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform::fileversion {

namespace {

// PE layout: the offsets and sizes the reader relies on.
constexpr size_t kDosHeaderSize = 64;
constexpr size_t kDosNewHeaderField = 0x3C;  // e_lfanew
constexpr size_t kNtPrefixSize = 24;         // "PE\0\0" + the 20-byte file header
// Both NT prefix offsets count the 4 signature bytes: the section count is at 2 in the file
// header, so 4 + 2 = 6, and the optional header's size is at 16, so 4 + 16 = 20.
constexpr size_t kSectionCountField = 6;     // in the NT prefix
constexpr size_t kOptionalSizeField = 20;    // in the NT prefix
constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr size_t kPe32DirCountField = 92;
// 16 more than in PE32, because the four stack and heap sizes before the count are 64-bit here. In
// both layouts the directories start right after the 4-byte count.
constexpr size_t kPe32PlusDirCountField = 108;
constexpr size_t kDataDirSize = 8;
constexpr uint32_t kResourceDirIndex = 2;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kResDirHeaderSize = 16;
constexpr size_t kResDirEntrySize = 8;
constexpr size_t kResDataEntrySize = 16;
// In a directory entry's first field this bit marks a name given as a string, in its second field
// a subdirectory.
constexpr uint32_t kHighBit = 0x80000000u;
// The version block whose fixed record the root query gives.
constexpr uint32_t kVersionInfoName = 1;
// wLength, wValueLength, wType of a version block.
constexpr size_t kBlockHeaderSize = 6;

static_assert(sizeof(FixedFileInfo) == kFixedFileInfoSize, "the record is thirteen 32-bit fields");

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
    // Each byte is widened before its shift; a plain p[3] << 24 would be done in signed int and
    // reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Bytes of an image that the parser reads through: Read fails, and reads
// nothing, unless the whole range lies inside.
class Source {
public:
    virtual ~Source() = default;
    virtual uint64_t Size() const = 0;
    // Written as a subtraction because offset + n could wrap. With Size() 100, offset 90 admits n
    // up to 10; an offset above 100 fails the first test, so the subtraction never goes below
    // zero.
    bool Fits(uint64_t offset, uint64_t n) const { return offset <= Size() && n <= Size() - offset; }
    bool Read(uint64_t offset, void* dst, size_t n) const {
        return Fits(offset, n) && ReadIn(offset, dst, n);
    }
    // Checked against the size before anything is allocated.
    bool ReadVec(uint64_t offset, size_t n, std::vector<uint8_t>& out) const {
        // A range that does not fit leaves out as it was. A read that fails later leaves it
        // resized with incomplete contents, so the caller has to discard it.
        if (!Fits(offset, n)) return false;
        out.resize(n);
        return n == 0 || ReadIn(offset, out.data(), n);
    }

protected:
    // Called only with a range that Fits has accepted; implementations do no bounds check of their
    // own.
    virtual bool ReadIn(uint64_t offset, void* dst, size_t n) const = 0;
};

class MemorySource : public Source {
public:
    // A null pointer counts as an empty image whatever size says, so no read with n above 0 gets
    // as far as data_.
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
    uint64_t Size() const override { return size_; }

protected:
    bool ReadIn(uint64_t offset, void* dst, size_t n) const override {
        if (n) std::memcpy(dst, data_ + offset, n);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

class FileSource : public Source {
public:
    explicit FileSource(const std::string& path) {
        // Non-blocking open: a FIFO or a device under that name must not
        // hold the caller; only a regular file is read.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd_ < 0) return;
        struct stat st {};
        // Checked on the open descriptor, not on the path, so the file examined is the very one
        // that is read.
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
            ::close(fd_);
            // Makes ok() false and keeps the destructor from closing the descriptor a second time.
            fd_ = -1;
            return;
        }
        // Taken once: bytes appended later stay out of reach, and a later truncation shows up as a
        // short read in ReadIn.
        size_ = static_cast<uint64_t>(st.st_size);
    }
    ~FileSource() override {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool ok() const { return fd_ >= 0; }
    uint64_t Size() const override { return size_; }

protected:
    bool ReadIn(uint64_t offset, void* dst, size_t n) const override {
        auto* out = static_cast<uint8_t*>(dst);
        while (n > 0) {
            // pread may return fewer bytes than asked, so the loop goes on from where it stopped
            // until n is used up.
            const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;  // an error, or the file shrank meanwhile
            out += got;
            offset += static_cast<uint64_t>(got);
            n -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

struct Section {
    uint32_t va = 0;
    uint64_t extent = 0;  // bytes of the section that the file backs
    uint32_t rawPointer = 0;
};

// Keeps only a reference to the source, which must outlive it. ReadHeaders has to succeed before
// Map, ReadResource or FindEntry can find anything, since it fills the resource range and the
// section list they use.
class PeReader {
public:
    explicit PeReader(const Source& src) : src_(src) {}

    // File offset and size of the version resource's data.
    bool LocateVersionResource(uint64_t& offset, uint32_t& size) {
        if (!ReadHeaders()) return false;
        uint32_t typeDir = 0;
        // The tree has three levels: type, name, language. The type must match exactly, while name
        // and language fall back to the first entry. With a single language entry 1033, the search
        // for 0 finds none and takes 1033.
        if (!FindEntry(0, kVersionResourceType, false, true, typeDir)) return false;
        uint32_t nameDir = 0;
        if (!FindEntry(typeDir, kVersionInfoName, true, true, nameDir)) return false;
        uint32_t dataEntry = 0;
        if (!FindEntry(nameDir, 0, true, false, dataEntry)) return false;
        uint8_t entry[kResDataEntrySize];
        if (!ReadResource(dataEntry, entry, sizeof entry)) return false;
        // The data entry holds an image address, not an offset in the resource directory, so it
        // goes straight to Map and the data may lie outside the directory's declared size.
        const uint32_t rva = Le32(entry);
        size = Le32(entry + 4);
        if (size == 0 || size > kMaxVersionInfoSize) return false;
        return Map(rva, size, offset);
    }

private:
    bool ReadHeaders() {
        uint8_t dos[kDosHeaderSize];
        if (!src_.Read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
        // Kept in 64 bits so that adding header sizes to a large 32-bit value cannot wrap.
        const uint64_t ntOffset = Le32(dos + kDosNewHeaderField);
        uint8_t nt[kNtPrefixSize];
        if (!src_.Read(ntOffset, nt, sizeof nt) || std::memcmp(nt, "PE\0\0", 4) != 0) return false;
        const uint16_t sectionCount = Le16(nt + kSectionCountField);
        const uint16_t optionalSize = Le16(nt + kOptionalSizeField);
        const uint64_t optionalOffset = ntOffset + kNtPrefixSize;

        std::vector<uint8_t> optional;
        // At least 2 bytes are needed for the magic number that selects the layout.
        if (optionalSize < 2 || !src_.ReadVec(optionalOffset, optionalSize, optional)) return false;
        size_t countField = 0;
        switch (Le16(optional.data())) {
        case kPe32Magic: countField = kPe32DirCountField; break;
        case kPe32PlusMagic: countField = kPe32PlusDirCountField; break;
        default: return false;
        }
        const size_t dirsAt = countField + 4;
        const size_t resourceAt = dirsAt + kResourceDirIndex * kDataDirSize;
        // For PE32 the directories start at 96 and the resource entry at 96 + 2 * 8 = 112, so 120
        // bytes are needed; for PE32+ it is 112, 128 and 136.
        if (optional.size() < resourceAt + kDataDirSize) return false;
        if (Le32(optional.data() + countField) <= kResourceDirIndex) return false;
        resourceRva_ = Le32(optional.data() + resourceAt);
        resourceSize_ = Le32(optional.data() + resourceAt + 4);
        if (resourceRva_ == 0 || resourceSize_ == 0) return false;

        std::vector<uint8_t> table;
        // The section table follows the optional header at its declared size, not at the size its
        // layout would suggest.
        if (!src_.ReadVec(optionalOffset + optionalSize, size_t{sectionCount} * kSectionHeaderSize, table))
            return false;
        sections_.clear();
        for (size_t i = 0; i < sectionCount; ++i) {
            const uint8_t* h = table.data() + i * kSectionHeaderSize;
            Section s;
            const uint32_t virtualSize = Le32(h + 8);
            s.va = Le32(h + 12);
            const uint32_t rawSize = Le32(h + 16);
            s.rawPointer = Le32(h + 20);
            // In memory the section spans its virtual size; only the part
            // that the file holds can be read.
            s.extent = virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
            sections_.push_back(s);
        }
        return true;
    }

    // File offset of the n bytes at rva; false unless one section's file
    // part holds all of them.
    bool Map(uint64_t rva, uint64_t n, uint64_t& offset) const {
        // With va 0x4000, extent 0x600 and rawPointer 0x2000, rva 0x4100 lies 0x100 into the
        // section and gives offset 0x2100. A section too short for all n bytes is passed over; the
        // first one that holds them decides, and the file's size is still checked.
        for (const Section& s : sections_) {
            if (rva < s.va) continue;
            const uint64_t into = rva - s.va;
            if (into > s.extent || n > s.extent - into) continue;
            offset = uint64_t{s.rawPointer} + into;
            return src_.Fits(offset, n);
        }
        return false;
    }

    // n bytes at an offset inside the resource directory.
    bool ReadResource(uint32_t at, void* dst, size_t n) const {
        // Summed in 64 bits so that a large offset cannot wrap past the check.
        if (uint64_t{at} + n > resourceSize_) return false;
        uint64_t offset = 0;
        return Map(uint64_t{resourceRva_} + at, n, offset) && src_.Read(offset, dst, n);
    }
    bool ReadResourceVec(uint32_t at, size_t n, std::vector<uint8_t>& out) const {
        if (uint64_t{at} + n > resourceSize_) return false;
        uint64_t offset = 0;
        return Map(uint64_t{resourceRva_} + at, n, offset) && src_.ReadVec(offset, n, out);
    }

    // In the directory at dir: the entry with the numeric id (or, with
    // orFirst, the first entry when none has it) whose target is a
    // subdirectory (wantDir) or a data entry; its offset in the resource
    // directory.
    bool FindEntry(uint32_t dir, uint32_t id, bool orFirst, bool wantDir, uint32_t& target) const {
        uint8_t header[kResDirHeaderSize];
        if (!ReadResource(dir, header, sizeof header)) return false;
        // Entries named by string and entries with a numeric id are counted separately but stored
        // in one array, so the sum covers both.
        const size_t count = size_t{Le16(header + 12)} + Le16(header + 14);
        if (count == 0) return false;
        std::vector<uint8_t> entries;
        // The sum is passed on as 32 bits; without this test a dir near the top of the range would
        // wrap to a low offset.
        if (uint64_t{dir} + kResDirHeaderSize > UINT32_MAX ||
            !ReadResourceVec(dir + static_cast<uint32_t>(kResDirHeaderSize), count * kResDirEntrySize,
                             entries))
            return false;
        const uint8_t* chosen = nullptr;
        for (size_t i = 0; i < count && !chosen; ++i) {
            const uint8_t* e = entries.data() + i * kResDirEntrySize;
            if ((Le32(e) & kHighBit) == 0 && Le32(e) == id) chosen = e;
        }
        if (!chosen && orFirst) chosen = entries.data();
        if (!chosen) return false;
        const uint32_t to = Le32(chosen + 4);
        // A chosen entry of the wrong kind fails the search; no other entry is tried. As the
        // caller descends exactly three levels, a directory that points back to itself cannot
        // cause endless looping.
        if (((to & kHighBit) != 0) != wantDir) return false;
        // 0x80000018 means the subdirectory at offset 0x18, counted from the start of the resource
        // directory, not from dir.
        target = to & ~kHighBit;
        return true;
    }

    const Source& src_;
    uint32_t resourceRva_ = 0;
    uint32_t resourceSize_ = 0;
    std::vector<Section> sections_;
};

bool ReadVersionBlock(const Source& src, std::vector<uint8_t>& block) {
    block.clear();
    uint64_t offset = 0;
    uint32_t size = 0;
    if (!PeReader(src).LocateVersionResource(offset, size)) return false;
    if (!src.ReadVec(offset, size, block)) {
        // ReadVec may have resized the block before its read failed; callers are to see it empty.
        block.clear();
        return false;
    }
    return true;
}

uint32_t VersionBlockSize(const Source& src) {
    uint64_t offset = 0;
    uint32_t size = 0;
    return PeReader(src).LocateVersionResource(offset, size) ? size : 0;
}

}  // namespace

void EncodeFixedFileInfo(const FixedFileInfo& info, uint8_t (&out)[kFixedFileInfoSize]) {
    // The order is the on-disk order and must stay the same as in DecodeFixedFileInfo, or records
    // would not survive a round trip.
    const uint32_t fields[] = {info.signature,     info.strucVersion,     info.fileVersionMS,
                               info.fileVersionLS, info.productVersionMS, info.productVersionLS,
                               info.fileFlagsMask, info.fileFlags,        info.fileOS,
                               info.fileType,      info.fileSubtype,      info.fileDateMS,
                               info.fileDateLS};
    static_assert(sizeof fields == kFixedFileInfoSize);
    for (size_t i = 0; i < 13; ++i) PutLe32(out + i * 4, fields[i]);
}

bool DecodeFixedFileInfo(const uint8_t* data, size_t size, FixedFileInfo& out) {
    // All checks come before the first store, so out keeps its old contents on failure. The size
    // is tested before the signature is read.
    if (!data || size != kFixedFileInfoSize || Le32(data) != kFixedFileInfoSignature) return false;
    uint32_t* fields[] = {&out.signature,     &out.strucVersion,     &out.fileVersionMS,
                          &out.fileVersionLS, &out.productVersionMS, &out.productVersionLS,
                          &out.fileFlagsMask, &out.fileFlags,        &out.fileOS,
                          &out.fileType,      &out.fileSubtype,      &out.fileDateMS,
                          &out.fileDateLS};
    for (size_t i = 0; i < 13; ++i) *fields[i] = Le32(data + i * 4);
    return true;
}

uint32_t VersionInfoSize(const std::string& path) {
    const FileSource src(path);
    return src.ok() ? VersionBlockSize(src) : 0;
}

bool ReadVersionInfo(const std::string& path, std::vector<uint8_t>& block) {
    // Needed here as well, because a file that cannot be opened never reaches ReadVersionBlock.
    block.clear();
    const FileSource src(path);
    return src.ok() && ReadVersionBlock(src, block);
}

uint32_t VersionInfoSizeOfImage(const uint8_t* image, size_t size) {
    return VersionBlockSize(MemorySource(image, size));
}

bool VersionInfoOfImage(const uint8_t* image, size_t size, std::vector<uint8_t>& block) {
    return ReadVersionBlock(MemorySource(image, size), block);
}

bool QueryRootValue(const uint8_t* block, size_t size, const uint8_t*& value, size_t& length) {
    value = nullptr;
    length = 0;
    if (!block || size < kBlockHeaderSize) return false;
    // The block's own length, not size, bounds everything below; bytes after it are ignored.
    const size_t blockLength = Le16(block);
    const size_t valueLength = Le16(block + 2);
    if (blockLength < kBlockHeaderSize || blockLength > size || valueLength == 0) return false;
    // The key is a NUL-terminated UTF-16 text after the header; the value
    // follows it on the next 32-bit boundary of the block.
    size_t at = kBlockHeaderSize;
    for (;; at += 2) {
        // Tested before each read, so a key without a terminator ends in failure at the block's
        // end.
        if (at + 2 > blockLength) return false;
        if (Le16(block + at) == 0) break;
    }
    // For the 15-character key "VS_VERSION_INFO" the terminator is at 6 + 30 = 36, and (36 + 2 +
    // 3) rounded down to a multiple of 4 puts the value at 40.
    const size_t valueAt = (at + 2 + 3) & ~size_t{3};
    if (valueAt > blockLength || valueLength > blockLength - valueAt) return false;
    value = block + valueAt;
    length = valueLength;
    return true;
}

bool ReadFixedFileInfo(const std::string& path, FixedFileInfo& out) {
    if (VersionInfoSize(path) == 0) return false;
    std::vector<uint8_t> block;
    if (!ReadVersionInfo(path, block)) return false;
    const uint8_t* value = nullptr;
    size_t length = 0;
    // value points into the local block, so it is decoded into out before the block goes away.
    return QueryRootValue(block.data(), block.size(), value, length) &&
           DecodeFixedFileInfo(value, length, out);
}

std::string FileVersionText(const FixedFileInfo& info) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", info.fileVersionMS >> 16, info.fileVersionMS & 0xFFFFu,
                  info.fileVersionLS >> 16, info.fileVersionLS & 0xFFFFu);
    return text;
}

std::string FileVersionOf(const std::string& path) {
    FixedFileInfo info;
    return ReadFixedFileInfo(path, info) ? FileVersionText(info) : std::string();
}

}  // namespace platform::fileversion
