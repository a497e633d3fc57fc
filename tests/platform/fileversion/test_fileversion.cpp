// The file-version reader on generated program files in a temp folder:
// 32- and 64-bit images, the three steps (size, resource, root value), and
// every kind of file that has no version to give.
#include "pe_image.h"

#include <platform/fileversion.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace platform::fileversion;

namespace {

// Owns a fresh folder under /tmp for one test and removes it with everything in it at the end. If
// the folder can't be made, path_ stays empty, so a test checks ok() before it builds paths with
// File().
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char templ[] = "/tmp/fileversion.XXXXXX";
        if (::mkdtemp(templ)) path_ = templ;
    }
    ~TempDir() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
};

// Overwrites four bytes in little-endian order, as PE fields are stored. There is no bounds check:
// at + 3 must lie inside the vector.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

}  // namespace

// Nearly all fields get values of their own, so that two swapped fields would show up in the bytes
// or in the decoded record.
TEST(FileVersion, FixedRecordEncodesAndDecodesFieldByField) {
    FixedFileInfo in;
    in.signature = kFixedFileInfoSignature;
    in.strucVersion = 0x00010000;
    in.fileVersionMS = 0x00010002;
    in.fileVersionLS = 0x00030004;
    in.productVersionMS = 5;
    in.productVersionLS = 6;
    in.fileFlagsMask = 7;
    in.fileFlags = 8;
    in.fileOS = 9;
    in.fileType = 10;
    in.fileSubtype = 11;
    in.fileDateMS = 12;
    in.fileDateLS = 0xA1B2C3D4;
    uint8_t bytes[kFixedFileInfoSize];
    EncodeFixedFileInfo(in, bytes);
    EXPECT_EQ(bytes[0], 0xBD);  // little-endian signature FEEF04BD
    EXPECT_EQ(bytes[3], 0xFE);
    // The record is 13 fields of 4 bytes. The last one, fileDateLS, fills bytes 48 to 51, and
    // little-endian order puts its top byte, A1, at the end.
    EXPECT_EQ(bytes[51], 0xA1);
    FixedFileInfo out;
    ASSERT_TRUE(DecodeFixedFileInfo(bytes, sizeof bytes, out));
    EXPECT_EQ(out.fileVersionLS, in.fileVersionLS);
    EXPECT_EQ(out.fileDateLS, in.fileDateLS);
    // Each 32-bit half holds two parts, the high word first: 0x00010002 gives 1.2 and 0x00030004
    // gives 3.4.
    EXPECT_EQ(FileVersionText(out), "1.2.3.4");

    // One byte short, 51 instead of 52, is already refused, and so is a null pointer with a full
    // length.
    EXPECT_FALSE(DecodeFixedFileInfo(bytes, sizeof bytes - 1, out));
    EXPECT_FALSE(DecodeFixedFileInfo(nullptr, sizeof bytes, out));
    bytes[0] ^= 1;
    EXPECT_FALSE(DecodeFixedFileInfo(bytes, sizeof bytes, out)) << "a wrong signature is no fixed record";
}

TEST(FileVersion, GeneratedProgramsGiveTheirFileVersion) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // An empty version stands for a file that must give none, whichever step finds that out.
    struct Case {
        const char* name;
        petest::PeOptions options;
        const char* version;
    };
    std::vector<Case> cases;
    cases.push_back({"32-bit 1.0.0.9", {}, "1.0.0.9"});
    {
        petest::PeOptions o;
        o.pe32Plus = true;
        o.fileVersion[0] = 2;
        o.fileVersion[1] = 3;
        o.fileVersion[2] = 4;
        o.fileVersion[3] = 5;
        cases.push_back({"64-bit 2.3.4.5", o, "2.3.4.5"});
    }
    {
        petest::PeOptions o;
        // Four parts of five digits and three dots make 23 characters, the longest text a version
        // can have.
        for (uint16_t& p : o.fileVersion) p = 65535;
        cases.push_back({"every part at its largest", o, "65535.65535.65535.65535"});
    }
    {
        petest::PeOptions o;
        // The defaults are name 1 and language 0x0409, so a reader that looked for those would
        // find nothing here.
        o.nameId = 7;
        o.language = 0x0407;
        cases.push_back({"another name and language: the first entry is taken", o, "1.0.0.9"});
    }
    {
        petest::PeOptions o;
        o.versionResource = false;
        cases.push_back({"no version resource", o, ""});
    }
    {
        petest::PeOptions o;
        // MakePe still writes the .rsrc section; what goes is the data directory entry that leads
        // to it.
        o.resourceSection = false;
        cases.push_back({"no resource directory", o, ""});
    }
    {
        petest::PeOptions o;
        // Changes the length field alone: the 52 bytes of the record are still written behind it.
        o.fixedValueLength = 50;
        cases.push_back({"a root value that is not 52 bytes", o, ""});
    }
    {
        petest::PeOptions o;
        o.signature = 0x12345678;
        cases.push_back({"a root value without the signature", o, ""});
    }
    {
        petest::PeOptions o;
        o.fixedValueLength = 0;
        cases.push_back({"a root block without a value", o, ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("game.exe");
        ASSERT_TRUE(petest::WritePe(path, c.options));
        EXPECT_EQ(FileVersionOf(path), c.version);
        // The cases with a bad length, a bad signature or no value still carry a version resource.
        // Their size is therefore not zero although their version text is empty.
        const bool hasResource = c.options.versionResource && c.options.resourceSection;
        EXPECT_EQ(VersionInfoSize(path) != 0, hasResource);
    }
}

TEST(FileVersion, TheThreeStepsOnOneFile) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    petest::PeLayout layout;
    const std::vector<uint8_t> image = petest::MakePe({}, &layout);
    const std::string path = dir.File("game.exe");
    ASSERT_TRUE(petest::WriteFile(path, image));

    const uint32_t size = VersionInfoSize(path);
    // The size is that of the resource itself, 160 bytes here, not of the section, which is padded
    // to 0x200 in the file.
    EXPECT_EQ(size, layout.versionBlockSize);
    std::vector<uint8_t> block;
    ASSERT_TRUE(ReadVersionInfo(path, block));
    ASSERT_EQ(block.size(), size);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), image.begin() + layout.versionBlock));
    const uint8_t* value = nullptr;
    size_t length = 0;
    ASSERT_TRUE(QueryRootValue(block.data(), block.size(), value, length));
    EXPECT_EQ(length, kFixedFileInfoSize);
    // The header takes 6 bytes and the key 32, that is 15 characters and a NUL in UTF-16. The sum
    // of 38 is padded to the next multiple of 4.
    EXPECT_EQ(value - block.data(), 40) << "after the header, the key and the padding";
    FixedFileInfo info;
    ASSERT_TRUE(DecodeFixedFileInfo(value, length, info));
    EXPECT_EQ(info.fileVersionMS, 0x00010000u);
    EXPECT_EQ(info.fileVersionLS, 0x00000009u);
    EXPECT_EQ(info.productVersionLS, 0u);

    // The same from memory.
    EXPECT_EQ(VersionInfoSizeOfImage(image.data(), image.size()), size);
    std::vector<uint8_t> fromMemory;
    ASSERT_TRUE(VersionInfoOfImage(image.data(), image.size(), fromMemory));
    EXPECT_EQ(fromMemory, block);
}

TEST(FileVersion, FilesThatAreNoProgramGiveNothing) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string text = dir.File("readme.txt");
    ASSERT_TRUE(petest::WriteFile(text, std::vector<uint8_t>(300, 'x')));
    const std::string empty = dir.File("empty.exe");
    ASSERT_TRUE(petest::WriteFile(empty, {}));
    const std::string mzOnly = dir.File("mz.exe");
    ASSERT_TRUE(petest::WriteFile(mzOnly, {'M', 'Z'}));
    const std::string fifo = dir.File("pipe.exe");
    // Nobody opens the other end of this pipe, so a reader that did a plain blocking open on it
    // would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.File("folder.exe");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);

    for (const std::string& path : {text, empty, mzOnly, fifo, folder, dir.File("missing.exe"), std::string(),
                                    std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(VersionInfoSize(path), 0u);
        // Filled beforehand, so that the check for an empty block shows that a failed read clears
        // old content.
        std::vector<uint8_t> block{1, 2, 3};
        EXPECT_FALSE(ReadVersionInfo(path, block));
        EXPECT_TRUE(block.empty());
        EXPECT_EQ(FileVersionOf(path), "");
    }
}

TEST(FileVersion, DamagedHeadersAndTreesGiveNothing) {
    petest::PeLayout l;
    // The layout gives the file offsets that the damages below write to. It fits the default
    // 32-bit image, so the fixed offsets into the headers hold for that form only.
    const std::vector<uint8_t> good = petest::MakePe({}, &l);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Each entry damages one field and leaves the rest intact. In the resource tree the top bit of
    // an entry's target marks a subdirectory; the case that stores a plain 0x50 clears it, so the
    // directory there is announced as a data entry.
    const Case cases[] = {
        {"new header offset past the end", [](auto& v) { Put32(v, 0x3C, 0xFFFFFFF0u); }},
        {"no PE signature", [&](auto& v) { v[l.ntHeaders + 1] = 'X'; }},
        {"unknown optional header magic", [&](auto& v) { v[l.optionalHeader] = 0x07; }},
        {"two data directories only", [&](auto& v) { Put32(v, l.optionalHeader + 92, 2); }},
        {"optional header size past the end",
         [&](auto& v) {
             // The size of the optional header lies 20 bytes into the NT headers, after the 4-byte
             // signature and 16 bytes of the file header. Both bytes at FF make it 65535, far more
             // than the 1536-byte image.
             v[l.ntHeaders + 20] = 0xFF;
             v[l.ntHeaders + 21] = 0xFF;
         }},
        {"section count past the end",
         [&](auto& v) {
             // The section count follows the signature and the 2-byte machine field, hence offset
             // 6.
             v[l.ntHeaders + 6] = 0xFF;
             v[l.ntHeaders + 7] = 0xFF;
         }},
        {"no sections",
         [&](auto& v) {
             v[l.ntHeaders + 6] = 0;
             v[l.ntHeaders + 7] = 0;
         }},
        {"resource directory outside every section", [&](auto& v) { Put32(v, l.resourceDataDir, 0x9000); }},
        {"resource directory size too small for the tree",
         [&](auto& v) { Put32(v, l.resourceDataDir + 4, 24); }},
        {"resource section's file part past the end",
         [&](auto& v) { Put32(v, l.sectionTable + 40 + 20, 0x7FFFFF00u); }},
        {"version data outside the image", [&](auto& v) { Put32(v, l.versionDataEntry, 0xFFFFFF00u); }},
        {"version data size past its section", [&](auto& v) { Put32(v, l.versionDataEntry + 4, 0x10000); }},
        {"version data size over the limit", [&](auto& v) { Put32(v, l.versionDataEntry + 4, 0x7FFFFFFFu); }},
        {"root block longer than the resource",
         [&](auto& v) {
             // The block's first field is its own length, now 65535 for a resource of 160 bytes.
             v[l.versionBlock] = 0xFF;
             v[l.versionBlock + 1] = 0xFF;
         }},
        {"root block key without its end",
         [&](auto& v) {
             // A length of 20 leaves 14 bytes after the 6-byte header, which is room for seven
             // characters of the key but not for its NUL.
             v[l.versionBlock] = 20;
             v[l.versionBlock + 1] = 0;
         }},
        {"root value longer than the block",
         [&](auto& v) {
             // The value starts at 40, so a length of 255 would end at 295, past the block's 160
             // bytes.
             v[l.versionBlock + 2] = 0xFF;
             v[l.versionBlock + 3] = 0x00;
         }},
        {"version subdirectory points at a data entry",
         [&](auto& v) { Put32(v, l.resourceSection + 0x10 + 8 + 4, 0x50); }},
        {"directory entry count past the resource",
         [&](auto& v) {
             // The count of id entries is the last field of the 16-byte directory header. At 8
             // bytes an entry, 65535 of them run far beyond the section.
             v[l.resourceSection + 14] = 0xFF;
             v[l.resourceSection + 15] = 0xFF;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy keeps the damages from adding up across the cases.
        std::vector<uint8_t> image = good;
        c.damage(image);
        FixedFileInfo info;
        std::vector<uint8_t> block;
        const bool got = VersionInfoOfImage(image.data(), image.size(), block);
        const uint8_t* value = nullptr;
        size_t length = 0;
        // A damage may be caught at any of the three steps. The && chain stops at the first
        // refusal, so value and length are used only after the step that sets them has succeeded.
        EXPECT_FALSE(got && QueryRootValue(block.data(), block.size(), value, length) &&
                     DecodeFixedFileInfo(value, length, info));
    }
}

TEST(FileVersion, EveryShorterImageGivesNothingAndReadsNoFurther) {
    petest::PeLayout l;
    const std::vector<uint8_t> image = petest::MakePe({}, &l);
    for (size_t n = 0; n < image.size(); ++n) {
        // An exact-size copy, so that a read past its end is seen by the
        // address sanitizer.
        std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<long>(n));
        std::vector<uint8_t> block;
        const bool got = VersionInfoOfImage(cut.data(), cut.size(), block);
        // The version block ends at 1200 + 160 = 1360, and what follows up to 1536 is padding. A
        // cut inside that padding loses nothing the reader needs, so from 1360 bytes on the block
        // must be found, even though the section's raw size then reaches past the end.
        EXPECT_EQ(got, n >= l.versionBlock + l.versionBlockSize) << n;
    }
}
