// Writes small Windows program files (PE images) byte by byte for the
// file-version tests: a DOS header, the NT headers (32- or 64-bit), a code
// section and a resource section whose tree holds an icon entry and,
// optionally, a version resource (VS_VERSIONINFO with its fixed record and a
// VarFileInfo child). Nothing here comes from a real program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace petest {

struct PeOptions {
    bool pe32Plus = false;
    // false: the resource tree holds only the icon entry.
    bool versionResource = true;
    // false: no resource directory at all (data directory 2 empty).
    bool resourceSection = true;
    uint16_t fileVersion[4] = {1, 0, 0, 9};
    uint16_t productVersion[4] = {1, 0, 0, 0};
    uint32_t signature = 0xFEEF04BDu;
    uint16_t fixedValueLength = 52;  // wValueLength of the root block
    uint16_t nameId = 1;             // the version resource's name
    uint16_t language = 0x0409;
};

// Where the parts of a generated image lie (file offsets), for tests that
// damage one field.
struct PeLayout {
    size_t ntHeaders = 0;
    size_t optionalHeader = 0;
    size_t resourceDataDir = 0;  // RVA and size of the resource directory
    size_t sectionTable = 0;
    size_t resourceSection = 0;
    size_t versionDataEntry = 0;  // RVA, size, code page, reserved
    size_t versionBlock = 0;
    size_t versionBlockSize = 0;
};

namespace detail {

class Bytes {
public:
    std::vector<uint8_t> v;
    void U8(uint8_t x) { v.push_back(x); }
    void U16(uint16_t x) {
        U8(static_cast<uint8_t>(x));
        U8(static_cast<uint8_t>(x >> 8));
    }
    void U32(uint32_t x) {
        U16(static_cast<uint16_t>(x));
        U16(static_cast<uint16_t>(x >> 16));
    }
    void U64(uint64_t x) {
        U32(static_cast<uint32_t>(x));
        U32(static_cast<uint32_t>(x >> 32));
    }
    void Text(const char* s, size_t n) {
        for (size_t i = 0; i < n; ++i) U8(static_cast<uint8_t>(s[i]));
    }
    // A NUL-terminated UTF-16 key (ASCII only).
    void Key(const char* s) {
        for (; *s; ++s) U16(static_cast<uint16_t>(*s));
        U16(0);
    }
    void PadTo(size_t size) {
        while (v.size() < size) U8(0);
    }
    void Align(size_t a) { PadTo((v.size() + a - 1) / a * a); }
    void Put16(size_t at, uint16_t x) {
        v[at] = static_cast<uint8_t>(x);
        v[at + 1] = static_cast<uint8_t>(x >> 8);
    }
    void Put32(size_t at, uint32_t x) {
        Put16(at, static_cast<uint16_t>(x));
        Put16(at + 2, static_cast<uint16_t>(x >> 16));
    }
};

// IMAGE_RESOURCE_DIRECTORY with one entry: id -> target.
inline void ResDir(Bytes& b, uint32_t id, uint32_t target) {
    b.U32(0);  // characteristics
    b.U32(0);  // time stamp
    b.U16(0);  // major version
    b.U16(0);  // minor version
    b.U16(0);  // named entries
    b.U16(1);  // id entries
    b.U32(id);
    b.U32(target);
}

// The version resource: the root block with its fixed record, then a
// VarFileInfo block with one Translation value.
inline std::vector<uint8_t> VersionBlock(const PeOptions& o) {
    Bytes b;
    b.U16(0);  // wLength, set below
    b.U16(o.fixedValueLength);
    b.U16(0);  // binary
    b.Key("VS_VERSION_INFO");
    b.Align(4);
    b.U32(o.signature);
    b.U32(0x00010000);  // structure version 1.0
    b.U32(static_cast<uint32_t>(o.fileVersion[0]) << 16 | o.fileVersion[1]);
    b.U32(static_cast<uint32_t>(o.fileVersion[2]) << 16 | o.fileVersion[3]);
    b.U32(static_cast<uint32_t>(o.productVersion[0]) << 16 | o.productVersion[1]);
    b.U32(static_cast<uint32_t>(o.productVersion[2]) << 16 | o.productVersion[3]);
    b.U32(0x3F);        // flags mask
    b.U32(0);           // flags
    b.U32(0x00040004);  // NT, 32-bit Windows
    b.U32(1);           // application
    b.U32(0);           // subtype
    b.U32(0);           // date
    b.U32(0);
    b.Align(4);
    const size_t var = b.v.size();
    b.U16(0);
    b.U16(0);
    b.U16(1);  // text
    b.Key("VarFileInfo");
    b.Align(4);
    const size_t translation = b.v.size();
    b.U16(0);
    b.U16(4);
    b.U16(0);
    b.Key("Translation");
    b.Align(4);
    b.U16(0x0409);
    b.U16(0x04B0);
    b.Put16(translation, static_cast<uint16_t>(b.v.size() - translation));
    b.Put16(var, static_cast<uint16_t>(b.v.size() - var));
    b.Put16(0, static_cast<uint16_t>(b.v.size()));
    return b.v;
}

}  // namespace detail

inline std::vector<uint8_t> MakePe(const PeOptions& o, PeLayout* layout = nullptr) {
    using detail::Bytes;
    constexpr uint32_t kFileAlign = 0x200;
    constexpr uint32_t kSectionAlign = 0x1000;
    constexpr uint32_t kTextRva = 0x1000;
    constexpr uint32_t kRsrcRva = 0x2000;
    constexpr uint32_t kHighBit = 0x80000000u;
    PeLayout l;

    // The resource section: a fixed plan of directories, entries and data.
    Bytes r;
    constexpr uint32_t kIconTypeDir = 0x20, kIconNameDir = 0x38, kVerTypeDir = 0x50, kVerNameDir = 0x68;
    constexpr uint32_t kIconEntry = 0x80, kVerEntry = 0x90, kIconData = 0xA0, kVerData = 0xB0;
    // Root: icon (3) and, when asked, version (16), in ascending id order.
    r.U32(0);
    r.U32(0);
    r.U16(0);
    r.U16(0);
    r.U16(0);
    r.U16(o.versionResource ? 2 : 1);
    r.U32(3);
    r.U32(kHighBit | kIconTypeDir);
    if (o.versionResource) {
        r.U32(16);
        r.U32(kHighBit | kVerTypeDir);
    }
    r.PadTo(kIconTypeDir);
    detail::ResDir(r, 1, kHighBit | kIconNameDir);
    detail::ResDir(r, o.language, kIconEntry);
    detail::ResDir(r, o.nameId, kHighBit | kVerNameDir);
    detail::ResDir(r, o.language, kVerEntry);
    const std::vector<uint8_t> version = detail::VersionBlock(o);
    r.U32(kRsrcRva + kIconData);  // icon data entry
    r.U32(16);
    r.U32(0);
    r.U32(0);
    r.U32(kRsrcRva + kVerData);  // version data entry
    r.U32(static_cast<uint32_t>(version.size()));
    r.U32(0);
    r.U32(0);
    for (int i = 0; i < 16; ++i) r.U8(static_cast<uint8_t>(0xA0 + i));  // icon bytes
    r.v.insert(r.v.end(), version.begin(), version.end());
    const uint32_t rsrcSize = static_cast<uint32_t>(r.v.size());
    const uint32_t rsrcRaw = (rsrcSize + kFileAlign - 1) / kFileAlign * kFileAlign;

    Bytes b;
    // DOS header: "MZ", the rest zero, e_lfanew at 0x3C.
    b.Text("MZ", 2);
    b.PadTo(0x3C);
    b.U32(0x40);
    l.ntHeaders = b.v.size();
    b.Text("PE\0\0", 4);
    b.U16(o.pe32Plus ? 0x8664 : 0x014C);  // machine
    b.U16(2);                             // sections
    b.U32(0x4D2D0000);                    // time stamp
    b.U32(0);
    b.U32(0);
    b.U16(o.pe32Plus ? 240 : 224);        // optional header size
    b.U16(o.pe32Plus ? 0x0022 : 0x0102);  // executable image
    l.optionalHeader = b.v.size();
    b.U16(o.pe32Plus ? 0x20B : 0x10B);
    b.U8(9);  // linker version
    b.U8(0);
    b.U32(kFileAlign);  // size of code
    b.U32(rsrcRaw);     // size of initialised data
    b.U32(0);
    b.U32(kTextRva);  // entry point
    b.U32(kTextRva);  // base of code
    if (o.pe32Plus) {
        b.U64(0x140000000ull);
    } else {
        b.U32(kRsrcRva);  // base of data
        b.U32(0x400000);
    }
    b.U32(kSectionAlign);
    b.U32(kFileAlign);
    b.U16(5);  // OS version
    b.U16(1);
    b.U16(0);  // image version
    b.U16(0);
    b.U16(5);  // subsystem version
    b.U16(1);
    b.U32(0);
    b.U32(kRsrcRva + (rsrcSize + kSectionAlign - 1) / kSectionAlign * kSectionAlign);  // image size
    b.U32(kFileAlign);                                                                 // headers size
    b.U32(0);                                                                          // checksum
    b.U16(2);                                                                          // GUI
    b.U16(0);
    if (o.pe32Plus) {
        b.U64(0x100000);
        b.U64(0x1000);
        b.U64(0x100000);
        b.U64(0x1000);
    } else {
        b.U32(0x100000);
        b.U32(0x1000);
        b.U32(0x100000);
        b.U32(0x1000);
    }
    b.U32(0);   // loader flags
    b.U32(16);  // data directories
    for (uint32_t i = 0; i < 16; ++i) {
        if (i == 2) l.resourceDataDir = b.v.size();
        if (i == 2 && o.resourceSection) {
            b.U32(kRsrcRva);
            b.U32(rsrcSize);
        } else {
            b.U32(0);
            b.U32(0);
        }
    }
    l.sectionTable = b.v.size();
    b.Text(".text\0\0\0", 8);
    b.U32(16);  // virtual size
    b.U32(kTextRva);
    b.U32(kFileAlign);  // raw size
    b.U32(kFileAlign);  // raw pointer
    b.U32(0);
    b.U32(0);
    b.U16(0);
    b.U16(0);
    b.U32(0x60000020);  // code, execute, read
    b.Text(".rsrc\0\0\0", 8);
    b.U32(rsrcSize);
    b.U32(kRsrcRva);
    b.U32(rsrcRaw);
    b.U32(2 * kFileAlign);
    b.U32(0);
    b.U32(0);
    b.U16(0);
    b.U16(0);
    b.U32(0x40000040);  // initialised data, read
    b.PadTo(kFileAlign);
    b.U8(0xC3);  // ret
    b.PadTo(2 * kFileAlign);
    l.resourceSection = b.v.size();
    l.versionDataEntry = l.resourceSection + kVerEntry;
    l.versionBlock = l.resourceSection + kVerData;
    l.versionBlockSize = version.size();
    b.v.insert(b.v.end(), r.v.begin(), r.v.end());
    b.PadTo(2 * kFileAlign + rsrcRaw);
    if (layout) *layout = l;
    return b.v;
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // An empty vector's data() may be null, which fwrite must not see.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline bool WritePe(const std::string& path, const PeOptions& o = {}) { return WriteFile(path, MakePe(o)); }

}  // namespace petest
