// The Qt-free unzip core on real archives in temp folders: the item-name
// filter, a fixture archive holding every kind of hostile item, links already
// in the destination, replacement of existing files, archives that cannot be
// opened, and the two failure policies.
#include <tavi/core/unzip.h>

#include "zip_writer.h"
#include "zipenv.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace {

using tavi::zip::FailurePolicy;
using tavi::zip::ItemStatus;
using tavi::zip::UnzipArchive;
using tavi::zip::UnzipOptions;
using tavi::zip::UnzipResult;
using zipfixture::Entry;
using ziptest::ReadFile;
using ziptest::TempDir;
using ziptest::Tree;
using ziptest::WriteFile;

using Names = std::set<std::string>;

// Runs the core and keeps what it said about every item, by stored name.
struct Outcome {
    // Assigned when UnzipArchive returns, so status and opened fill up first, from the callbacks
    // during the run.
    UnzipResult result;
    // The key is the name as stored in the archive, backslashes and NUL bytes included. Two items
    // with one name share a slot, and the later report overwrites the earlier one.
    std::map<std::string, ItemStatus> status;
    // A list rather than a single number, so a comparison with a one-element vector checks two
    // things: that onOpened was called exactly once, and with which count.
    std::vector<std::uint64_t> opened;
};

// Both callbacks write into the local run by reference, which works because it outlives the
// UnzipArchive call. The default policy is SkipItem, so tests that want the run to end at the
// first failure must pass StopArchive.
Outcome Unzip(const std::string& zip, const std::string& dest,
              FailurePolicy policy = FailurePolicy::SkipItem) {
    Outcome run;
    UnzipOptions options;
    options.onFailure = policy;
    options.onOpened = [&](std::uint64_t n) { run.opened.push_back(n); };
    // Copying item.name into a std::string gives the map a key of its own with its full length. A
    // name such as "nul\0name.txt" keeps its 12 bytes instead of ending at the NUL.
    options.onItem = [&](const tavi::zip::ItemReport& item) {
        run.status[std::string(item.name)] = item.status;
    };
    run.result = UnzipArchive(zip, dest, options);
    return run;
}

// Makes repeatable test data with a linear congruential generator: the same size and seed give the
// same letters in each run. The unsigned arithmetic wraps by definition, so overflow is harmless
// here. Letters come from bit 16 upwards because the low bits of such a generator repeat with
// short periods.
std::string Pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>('a' + (x >> 16) % 26);
    }
    return s;
}

// A raw item whose data, declared size and CRC are given as they are.
Entry Raw(std::string name, std::string bytes, int method, std::uint64_t declared, unsigned long crc) {
    Entry e;
    e.name = std::move(name);
    e.data = std::move(bytes);
    e.method = method;
    // Marks the bytes as ready to store, so a test can pair data with a size or CRC that does not
    // match it.
    e.raw = true;
    e.declaredSize = declared;
    e.crc = crc;
    return e;
}

// Replaces every occurrence of from with to in the file's bytes.
bool PatchBytes(const std::string& path, const std::string& from, const std::string& to) {
    // The file is handled as raw bytes, with no knowledge of the zip layout. Lengths and offsets
    // recorded in an archive therefore stay right only when from and to have the same length.
    std::string bytes = ReadFile(path);
    size_t at = 0;
    int hits = 0;
    while ((at = bytes.find(from, at)) != std::string::npos) {
        bytes.replace(at, from.size(), to);
        // Goes on behind the inserted text, so a replacement that itself contains from is not
        // replaced again.
        at += to.size();
        ++hits;
    }
    // No hit counts as failure. A caller that asserts the result then cannot go on with an archive
    // that was left unpatched.
    return hits > 0 && WriteFile(path, bytes);
}

// Table test of the name filter alone, without an archive or a disk. A refused name must come with
// a reason; for an accepted one the split parts and the folder flag are compared.
TEST(FilterItemName, Cases) {
    struct Case {
        std::string stored;
        bool accepted;
        std::vector<std::string> parts;
        bool folder;
    };
    // Both slashes separate parts, and empty and "." parts drop out: "./a//b/./c" becomes a, b, c.
    // "./" is accepted as a folder with no parts, while "." has no trailing slash and is refused.
    // A ".." part is refused even where the path would stay inside, as in "a/../b", but "..." and
    // "..a" are ordinary names. A drive prefix counts at the start only, so "x/C:/y" passes. The
    // NUL case passes its length 3, since the bare literal would end after "a".
    const Case cases[] = {
        {"a.txt", true, {"a.txt"}, false},
        {"dir/", true, {"dir"}, true},
        {"a\\b\\c.txt", true, {"a", "b", "c.txt"}, false},
        {"dir\\", true, {"dir"}, true},
        {"./a//b/./c", true, {"a", "b", "c"}, false},
        {"./", true, {}, true},
        {"...", true, {"..."}, false},
        {"..a/b..", true, {"..a", "b.."}, false},
        {"ab:/x", true, {"ab:", "x"}, false},
        {"x/C:/y", true, {"x", "C:", "y"}, false},
        {"", false, {}, false},
        {".", false, {}, false},
        {"/etc/passwd", false, {}, false},
        {"\\abs.txt", false, {}, false},
        {"//server/share/x", false, {}, false},
        {"C:/x", false, {}, false},
        {"c:x", false, {}, false},
        {"D:\\x", false, {}, false},
        {"Z:", false, {}, false},
        {"..", false, {}, false},
        {"../x", false, {}, false},
        {"a/../b", false, {}, false},
        {"a\\..\\..\\b", false, {}, false},
        {"a/..", false, {}, false},
        {std::string("a\0b", 3), false, {}, false},
    };
    for (const Case& c : cases) {
        tavi::zip::ItemPath path;
        // Starts as null so that a refusal which sets no reason is caught by the check in the else
        // branch.
        const char* reason = nullptr;
        const bool accepted = tavi::zip::FilterItemName(c.stored, path, &reason);
        EXPECT_EQ(accepted, c.accepted) << c.stored;
        if (accepted) {
            EXPECT_EQ(path.parts, c.parts) << c.stored;
            EXPECT_EQ(path.folder, c.folder) << c.stored;
        } else {
            EXPECT_TRUE(reason && *reason) << c.stored;
        }
    }
}

// Ordinary, nested, traversal, absolute, drive-letter, link and damaged
// items in one archive: only the safe items land, whole, and nothing at all
// appears outside the destination.
TEST(UnzipArchive, OnlySafeItemsLandWhole) {
    TempDir tmp;
    // A sibling of dest, so "../outside/t1.txt" taken literally from dest would land exactly here.
    // That is what gives the later check for an empty folder its meaning.
    const std::string outside = tmp / "outside";
    const std::string dest = tmp / "dest";
    ziptest::fs::create_directories(outside);
    ziptest::fs::create_directories(dest);
    // Put there before the run so the damaged item of the same name has something it could
    // destroy.
    ASSERT_TRUE(WriteFile(dest + "/damaged-keep.txt", "old contents"));

    const std::string one = Pattern(100000, 1);
    const std::string two = "second\r\nfile";
    const std::string stored = Pattern(5000, 2);
    const std::string big = Pattern(200000, 3);
    // Inverts 32 bytes in the middle of a valid deflate stream. The start still decodes, so the
    // damage shows up after some output has already been produced. The declared size and CRC
    // passed later belong to the intact data.
    std::string broken = zipfixture::Deflate(big);
    for (size_t i = broken.size() / 2; i < broken.size() / 2 + 32; ++i)
        broken[i] = static_cast<char>(~broken[i]);
    // 1 MiB of zeros deflates to a small fraction of that size. The item made from it declares 16
    // bytes and carries the CRC of 16 zeros, so it counts as extracted with just those 16 bytes.
    const std::string zeros(1 << 20, '\0');

    // 25 items, of which 8 are expected to land: the first six, "link-out/escape.txt" and
    // "bomb.bin". Order matters for the links: "link-out" comes before the file below it, so a
    // link made from the first item would carry the second one out of dest.
    const std::vector<Entry> entries = {
        zipfixture::File("readme.txt", "hello"),
        zipfixture::Folder("data/"),
        zipfixture::File("data/levels/one.bin", one),
        zipfixture::File("data\\win\\two.txt", two),
        zipfixture::File("stored.bin", stored, 0),
        zipfixture::File("empty.txt", ""),
        // Traversal.
        zipfixture::File("../outside/t1.txt", "x"),
        zipfixture::File("data/../../outside/t2.txt", "x"),
        zipfixture::File("..\\outside\\t3.txt", "x"),
        zipfixture::File("a/b/../c.txt", "x"),
        // Absolute.
        zipfixture::File(outside + "/abs1.txt", "x"),
        zipfixture::File("\\abs2.txt", "x"),
        // Drive letters.
        zipfixture::File("C:/outside/d1.txt", "x"),
        zipfixture::File("c:d2.txt", "x"),
        zipfixture::File("D:\\d3.txt", "x"),
        // Links: never made, so a later item of the same name is a folder here.
        zipfixture::Symlink("link-out", outside),
        zipfixture::Symlink("link-file", outside + "/passwd"),
        zipfixture::File("link-out/escape.txt", "inside"),
        // Damaged: a broken deflate stream, a wrong CRC, data shorter than
        // declared, and a broken item over an existing file.
        Raw("damaged-deflate.bin", broken, 8, big.size(), zipfixture::Crc32(big)),
        Raw("damaged-crc.txt", "abcdef", 0, 6, zipfixture::Crc32("abcdeX")),
        Raw("damaged-short.bin", zipfixture::Deflate(Pattern(1000, 4)), 8, 5000,
            zipfixture::Crc32(Pattern(1000, 4))),
        Raw("damaged-keep.txt", "new contents", 0, 12, zipfixture::Crc32("other bytes!")),
        // 1 MiB of data that declares 16 bytes: only 16 are ever written.
        Raw("bomb.bin", zipfixture::Deflate(zeros), 8, 16, zipfixture::Crc32(std::string(16, '\0'))),
        [] {
            // Bit 0 of a zip item's general purpose flags means encrypted. The data stays plain
            // text, so it is the flag alone that leads to the refusal.
            Entry e = zipfixture::File("secret.txt", "plain");
            e.flagBase = 1;  // says encrypted
            return e;
        }(),
        zipfixture::File("nul#name.txt", "x"),
    };
    const std::string zip = tmp / "fixture.zip";
    ASSERT_TRUE(zipfixture::WriteZip(zip, entries));
    // The placeholder and its replacement are both 8 bytes, so name lengths and offsets in the
    // archive stay valid. Replacing each hit matters because a zip stores an item's name twice, in
    // the local header and in the central directory, and the two have to agree.
    ASSERT_TRUE(PatchBytes(zip, "nul#name", std::string("nul\0name", 8)));

    const Outcome run = Unzip(zip, dest);
    ASSERT_TRUE(run.result.opened);
    // The count of 25 covers refused and damaged items too, as it is reported before their fate is
    // known.
    EXPECT_EQ(run.opened, std::vector<std::uint64_t>{entries.size()});
    EXPECT_EQ(run.result.items, entries.size());
    EXPECT_FALSE(run.result.ok());
    // Under SkipItem the 17 failures make ok() false but do not set stopped; the two flags are
    // independent.
    EXPECT_FALSE(run.result.stopped);

    // Tree would list a link as "link-out@", so "link-out/" proves a real folder. The exact set
    // also shows that damaged items left no temp files, and that refusing "a/b/../c.txt" created
    // neither "a/" nor "a/b/".
    EXPECT_EQ(Tree(dest), (Names{"readme.txt", "data/", "data/levels/", "data/levels/one.bin", "data/win/",
                                 "data/win/two.txt", "stored.bin", "empty.txt", "link-out/",
                                 "link-out/escape.txt", "damaged-keep.txt", "bomb.bin"}));
    EXPECT_EQ(Tree(outside), Names{});
    EXPECT_EQ(ReadFile(dest + "/readme.txt"), "hello");
    EXPECT_EQ(ReadFile(dest + "/data/levels/one.bin"), one);
    EXPECT_EQ(ReadFile(dest + "/data/win/two.txt"), two);
    EXPECT_EQ(ReadFile(dest + "/stored.bin"), stored);
    EXPECT_EQ(ReadFile(dest + "/empty.txt"), "");
    EXPECT_EQ(ReadFile(dest + "/link-out/escape.txt"), "inside");
    // The CRC is known to be wrong only after the data has been read, so the old file must stay in
    // place until the new one has been checked.
    EXPECT_EQ(ReadFile(dest + "/damaged-keep.txt"), "old contents");
    EXPECT_EQ(ReadFile(dest + "/bomb.bin"), std::string(16, '\0'));

    // Keys are the stored names, not the cleaned paths, hence "data\\win\\two.txt" here against
    // "data/win/two.txt" in the tree. The NUL name needs its explicit length of 12: 3 + 1 + 8
    // bytes.
    const std::map<std::string, ItemStatus> expected = {
        {"readme.txt", ItemStatus::Extracted},
        {"data/", ItemStatus::Extracted},
        {"data/levels/one.bin", ItemStatus::Extracted},
        {"data\\win\\two.txt", ItemStatus::Extracted},
        {"stored.bin", ItemStatus::Extracted},
        {"empty.txt", ItemStatus::Extracted},
        {"../outside/t1.txt", ItemStatus::Refused},
        {"data/../../outside/t2.txt", ItemStatus::Refused},
        {"..\\outside\\t3.txt", ItemStatus::Refused},
        {"a/b/../c.txt", ItemStatus::Refused},
        {outside + "/abs1.txt", ItemStatus::Refused},
        {"\\abs2.txt", ItemStatus::Refused},
        {"C:/outside/d1.txt", ItemStatus::Refused},
        {"c:d2.txt", ItemStatus::Refused},
        {"D:\\d3.txt", ItemStatus::Refused},
        {"link-out", ItemStatus::Refused},
        {"link-file", ItemStatus::Refused},
        {"link-out/escape.txt", ItemStatus::Extracted},
        {"damaged-deflate.bin", ItemStatus::Damaged},
        {"damaged-crc.txt", ItemStatus::Damaged},
        {"damaged-short.bin", ItemStatus::Damaged},
        {"damaged-keep.txt", ItemStatus::Damaged},
        {"bomb.bin", ItemStatus::Extracted},
        {"secret.txt", ItemStatus::Refused},
        {std::string("nul\0name.txt", 12), ItemStatus::Refused},
    };
    EXPECT_EQ(run.status, expected);
    EXPECT_EQ(run.result.extracted, 8u);
    // Refused and Damaged both count as failed: 25 - 8 = 17.
    EXPECT_EQ(run.result.failed, entries.size() - 8u);
    EXPECT_FALSE(run.result.error.empty());
}

// Links already in the destination are never followed: an item through a
// link to a folder is refused, an item named like a link replaces the link.
TEST(UnzipArchive, LinksInTheDestinationAreNotFollowed) {
    TempDir tmp;
    const std::string outside = tmp / "outside";
    const std::string dest = tmp / "dest";
    ziptest::fs::create_directories(outside);
    ziptest::fs::create_directories(dest + "/sub");
    ASSERT_TRUE(WriteFile(outside + "/target.txt", "keep"));
    // One link sits directly in dest and one a level deeper, so checking the first part of a name
    // is not enough: "sub/deep-link/z.txt" passes through a real folder before it meets the link.
    ziptest::fs::create_directory_symlink(outside, dest + "/out-link");
    ziptest::fs::create_directory_symlink(outside, dest + "/sub/deep-link");
    ziptest::fs::create_symlink(outside + "/target.txt", dest + "/file-link");

    const std::string zip = tmp / "links.zip";
    ASSERT_TRUE(zipfixture::WriteZip(zip, {
                                              zipfixture::File("out-link/x.txt", "x"),
                                              zipfixture::File("out-link/deep/y.txt", "y"),
                                              zipfixture::Folder("out-link/"),
                                              zipfixture::File("sub/deep-link/z.txt", "z"),
                                              zipfixture::File("file-link", "replaced"),
                                              zipfixture::File("sub/ok.txt", "ok"),
                                          }));
    const Outcome run = Unzip(zip, dest);
    EXPECT_EQ(run.status.at("out-link/x.txt"), ItemStatus::Refused);
    EXPECT_EQ(run.status.at("out-link/deep/y.txt"), ItemStatus::Refused);
    // Even a bare folder item is refused here. The link leads to an existing folder, but that does
    // not make it a folder of the destination.
    EXPECT_EQ(run.status.at("out-link/"), ItemStatus::Refused);
    EXPECT_EQ(run.status.at("sub/deep-link/z.txt"), ItemStatus::Refused);
    EXPECT_EQ(run.status.at("file-link"), ItemStatus::Extracted);
    EXPECT_EQ(run.status.at("sub/ok.txt"), ItemStatus::Extracted);

    // Had a link been followed, x.txt, deep/ or z.txt would appear here, because both folder links
    // point at this folder.
    EXPECT_EQ(Tree(outside), Names{"target.txt"});
    EXPECT_EQ(ReadFile(outside + "/target.txt"), "keep");
    // IsSymlink uses lstat and so looks at the entry itself. The check is needed next to the
    // content check, since ReadFile follows links and would also find "replaced" if the item had
    // been written through to the target.
    EXPECT_FALSE(ziptest::IsSymlink(dest + "/file-link"));
    EXPECT_EQ(ReadFile(dest + "/file-link"), "replaced");
    EXPECT_EQ(ReadFile(dest + "/sub/ok.txt"), "ok");
}

// Existing files are replaced (read-only ones too); folder items make their
// folders; an item whose way is blocked by a file, or that would replace a
// folder, fails alone and leaves the entry in its way as it was.
TEST(UnzipArchive, ReplacesFilesAndKeepsLayout) {
    TempDir tmp;
    const std::string dest = tmp / "dest";
    ziptest::fs::create_directories(dest + "/keep-dir");
    ASSERT_TRUE(WriteFile(dest + "/keep-dir/inside.txt", "inside"));
    ASSERT_TRUE(WriteFile(dest + "/old.txt", "old"));
    ASSERT_TRUE(WriteFile(dest + "/ro.txt", "read-only"));
    // For an ordinary user, opening a 0444 file for writing fails. Replacing the directory entry
    // works, as that needs write permission on the folder, not on the file.
    ASSERT_EQ(::chmod((dest + "/ro.txt").c_str(), 0444), 0);
    ASSERT_TRUE(WriteFile(dest + "/blocker", "file"));

    const std::string zip = tmp / "layout.zip";
    // Twelve items. The parent folder changes from a to b and back to a, so an item must not land
    // in the folder of the one before it. "a/b/c/3.txt" has no folder items ahead of it, and
    // "a/2.txt" comes twice.
    ASSERT_TRUE(zipfixture::WriteZip(zip, {
                                              zipfixture::Folder("game/"),
                                              zipfixture::Folder("game/bin_S/"),
                                              zipfixture::File("game/bin_S/game.cfg", "cfg"),
                                              zipfixture::File("old.txt", "new"),
                                              zipfixture::File("ro.txt", "rewritten"),
                                              zipfixture::File("blocker/x.txt", "x"),
                                              zipfixture::File("keep-dir", "not a folder"),
                                              zipfixture::File("a/1.txt", "a1"),
                                              zipfixture::File("b/1.txt", "b1"),
                                              zipfixture::File("a/2.txt", "a2"),
                                              zipfixture::File("a/b/c/3.txt", "abc3"),
                                              zipfixture::File("a/2.txt", "a2 again"),
                                          }));
    const Outcome run = Unzip(zip, dest);
    // WriteFailed, not Refused: the name itself is acceptable, but a regular file stands where a
    // folder is needed.
    EXPECT_EQ(run.status.at("blocker/x.txt"), ItemStatus::WriteFailed);
    EXPECT_EQ(run.status.at("keep-dir"), ItemStatus::WriteFailed);
    EXPECT_EQ(run.result.failed, 2u);
    EXPECT_EQ(Tree(dest), (Names{"game/", "game/bin_S/", "game/bin_S/game.cfg", "old.txt", "ro.txt",
                                 "blocker", "keep-dir/", "keep-dir/inside.txt", "a/", "a/1.txt", "a/2.txt",
                                 "a/b/", "a/b/c/", "a/b/c/3.txt", "b/", "b/1.txt"}));
    EXPECT_EQ(ReadFile(dest + "/game/bin_S/game.cfg"), "cfg");
    EXPECT_EQ(ReadFile(dest + "/old.txt"), "new");
    EXPECT_EQ(ReadFile(dest + "/ro.txt"), "rewritten");
    EXPECT_EQ(ReadFile(dest + "/blocker"), "file");
    EXPECT_EQ(ReadFile(dest + "/keep-dir/inside.txt"), "inside");
    EXPECT_EQ(ReadFile(dest + "/a/1.txt"), "a1");
    EXPECT_EQ(ReadFile(dest + "/b/1.txt"), "b1");
    // The last of two items with the same name wins, as the second replaces the first like any
    // existing file.
    EXPECT_EQ(ReadFile(dest + "/a/2.txt"), "a2 again");
    EXPECT_EQ(ReadFile(dest + "/a/b/c/3.txt"), "abc3");
}

// A missing file, a folder, a file that is no zip, an empty file and a
// truncated archive: 0 items, nothing written, not even the destination.
TEST(UnzipArchive, UnreadableArchivesWriteNothing) {
    TempDir tmp;
    const std::string good = tmp / "good.zip";
    ASSERT_TRUE(zipfixture::WriteZip(good, {zipfixture::File("a.txt", Pattern(10000, 5))}));
    const std::string bytes = ReadFile(good);
    // A zip's central directory stands at its end, so the first half has item data but no
    // directory to find it by.
    ASSERT_TRUE(WriteFile(tmp / "truncated.zip", bytes.substr(0, bytes.size() / 2)));
    ASSERT_TRUE(WriteFile(tmp / "text.zip", "this is no archive"));
    ASSERT_TRUE(WriteFile(tmp / "empty.zip", ""));
    ziptest::fs::create_directories(tmp / "folder.zip");

    for (const char* name : {"missing.zip", "truncated.zip", "text.zip", "empty.zip", "folder.zip"}) {
        // A destination of its own per archive, not created beforehand, so the check that it does
        // not exist speaks for this archive alone.
        const std::string dest = tmp / (std::string("dest-") + name);
        const Outcome run = Unzip(tmp / name, dest);
        EXPECT_FALSE(run.result.opened) << name;
        EXPECT_FALSE(run.result.ok()) << name;
        // onOpened is still called once, with 0. A caller can count on it whether or not the
        // archive opens.
        EXPECT_EQ(run.opened, std::vector<std::uint64_t>{0}) << name;
        EXPECT_TRUE(run.status.empty()) << name;
        EXPECT_FALSE(ziptest::fs::exists(dest)) << name;
    }
}

// The updater's policy stops at the first failed item; the main program's
// goes on. Both report failure.
TEST(UnzipArchive, FailurePolicies) {
    TempDir tmp;
    const std::string zip = tmp / "policy.zip";
    // The failing item stands in the middle, so the policies differ in one visible result: whether
    // last.txt lands.
    ASSERT_TRUE(zipfixture::WriteZip(zip, {
                                              zipfixture::File("first.txt", "1"),
                                              zipfixture::File("../escape.txt", "x"),
                                              zipfixture::File("last.txt", "3"),
                                          }));
    const Outcome stop = Unzip(zip, tmp / "stop", FailurePolicy::StopArchive);
    EXPECT_FALSE(stop.result.ok());
    EXPECT_TRUE(stop.result.stopped);
    EXPECT_EQ(stop.result.extracted, 1u);
    // last.txt was not tried, so it is in neither count: 1 extracted and 1 failed out of 3 items.
    EXPECT_EQ(stop.result.failed, 1u);
    EXPECT_EQ(Tree(tmp / "stop"), Names{"first.txt"});

    const Outcome skip = Unzip(zip, tmp / "skip", FailurePolicy::SkipItem);
    EXPECT_FALSE(skip.result.ok());
    EXPECT_FALSE(skip.result.stopped);
    EXPECT_EQ(skip.result.extracted, 2u);
    EXPECT_EQ(Tree(tmp / "skip"), (Names{"first.txt", "last.txt"}));
    // From the destination "skip", the name "../escape.txt" would resolve to this path.
    EXPECT_FALSE(ziptest::fs::exists(tmp / "escape.txt"));

    const std::string clean = tmp / "clean.zip";
    ASSERT_TRUE(zipfixture::WriteZip(clean, {zipfixture::File("x/y.txt", "y")}, /*zip64=*/true));
    // StopArchive makes no difference when nothing fails. This archive is also written in zip64
    // form, so a small one of that kind is covered too.
    const Outcome ok = Unzip(clean, tmp / "clean", FailurePolicy::StopArchive);
    EXPECT_TRUE(ok.result.ok()) << ok.result.error;
    EXPECT_EQ(ReadFile(tmp / "clean/x/y.txt"), "y");
}

// Unix permission bits survive (programs stay executable) without set-id
// bits; the owner can always read and write what was unpacked.
TEST(UnzipArchive, UnixPermissions) {
    TempDir tmp;
    // The umask belongs to the whole process and shapes the modes of new files. It is fixed at 022
    // so the expected values do not depend on the caller's setting, and put back right after the
    // run.
    const mode_t saved = ::umask(022);
    const std::string zip = tmp / "modes.zip";
    ASSERT_TRUE(zipfixture::WriteZip(zip, {
                                              zipfixture::UnixFile("run.sh", "#!/bin/sh\n", 0755),
                                              zipfixture::UnixFile("suid", "x", 04755),
                                              zipfixture::UnixFile("locked", "x", 0),
                                              zipfixture::UnixFile("none", "x", 0400),
                                              zipfixture::File("dos.txt", "x"),
                                          }));
    const Outcome run = Unzip(zip, tmp / "dest");
    ::umask(saved);
    EXPECT_TRUE(run.result.ok()) << run.result.error;
    // st starts zeroed, so a missing file reads as mode 0 and fails its comparison. The mask 07777
    // keeps the set-id bits; with 0777 a surviving 04755 would look like the expected 0755.
    auto mode = [&](const char* name) {
        struct stat st {};
        ::stat((tmp / ("dest/" + std::string(name))).c_str(), &st);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode("run.sh"), 0755u);
    EXPECT_EQ(mode("suid"), 0755u);
    // A stored mode of 0 is treated like no mode at all and gives the same 0644 as dos.txt, which
    // is 0666 without the umask bits 022.
    EXPECT_EQ(mode("locked"), 0644u);
    // 0400 gains owner write and becomes 0600; group and others still get nothing.
    EXPECT_EQ(mode("none"), 0600u);
    EXPECT_EQ(mode("dos.txt"), 0644u);
}

// Very deep names work without running out of descriptors or path length.
TEST(UnzipArchive, DeepNames) {
    TempDir tmp;
    std::string deep;
    // 1500 levels are more than the 1024 open files a process is commonly allowed, so holding one
    // descriptor per level would fail there. The name takes 1500 * 2 + 8 = 3008 bytes, which
    // leaves room under Linux's 4096-byte path limit for the temp folder, so ReadFile can still
    // open it by its full path.
    for (int i = 0; i < 1500; ++i) deep += "d/";
    const std::string zip = tmp / "deep.zip";
    ASSERT_TRUE(zipfixture::WriteZip(zip, {zipfixture::File(deep + "leaf.txt", "leaf")}));
    const Outcome run = Unzip(zip, tmp / "dest");
    EXPECT_TRUE(run.result.ok()) << run.result.error;
    EXPECT_EQ(ReadFile(tmp / ("dest/" + deep + "leaf.txt")), "leaf");
}

// An item of 2 GiB and more (zip64 sizes in the central directory) unpacks
// whole; the archive's summary declares its true size before anything is
// written.
TEST(UnzipArchive, ItemsOfTwoGibibytesAndMore) {
    TempDir tmp;
    // 2147483648 + 50331648 = 2197815296 bytes, above the largest signed 32-bit value, so a size
    // or offset kept in an int would turn negative.
    const std::uint64_t big = (std::uint64_t{1} << 31) + (std::uint64_t{48} << 20);
    const std::string zip = tmp / "big.zip";
    ASSERT_TRUE(zipfixture::WriteZip(zip, {zipfixture::File("small.txt", "small"), zipfixture::Zeros("big.bin", big)},
                                     /*zip64=*/true));
    const tavi::zip::ArchiveSummary summary = tavi::zip::SummarizeArchive(zip);
    EXPECT_TRUE(summary.opened);
    EXPECT_EQ(summary.items, 2u);
    // The 5 bytes are the contents of small.txt.
    EXPECT_EQ(summary.unpackedBytes, big + 5);

    const Outcome run = Unzip(zip, tmp / "dest");
    EXPECT_TRUE(run.result.ok()) << run.result.error;
    struct stat st {};
    // The size comes from stat, as ReadFile would load more than 2 GiB into memory. ASSERT ends
    // the test on failure, because st holds nothing useful then.
    ASSERT_EQ(::stat((tmp / "dest/big.bin").c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), big);
    EXPECT_EQ(Tree(tmp / "dest"), (Names{"small.txt", "big.bin"}));
}

// A cancel from another thread ends the run between two slices of an item:
// the item's temp file goes, no later item is read, what landed stays.
TEST(UnzipArchive, CancelLeavesNoPartialFile) {
    TempDir tmp;
    const std::string zip = tmp / "cancel.zip";
    ASSERT_TRUE(zipfixture::WriteZip(zip, {zipfixture::File("first.txt", "1"),
                                           zipfixture::Zeros("large.bin", std::uint64_t{64} << 20),
                                           zipfixture::File("last.txt", "3")}));
    // The run gets a pointer to this flag, so it has to outlive the UnzipArchive call. It is
    // atomic because it may be set from another thread, though here the item callback sets it.
    std::atomic<bool> cancel{false};
    UnzipOptions options;
    // Set once the first item landed: the large one starts and meets it.
    options.onItem = [&](const tavi::zip::ItemReport&) { cancel = true; };
    options.cancel = &cancel;
    // Called directly because the Unzip helper builds its own options and has no way to pass a
    // cancel flag.
    const UnzipResult result = UnzipArchive(zip, tmp / "dest", options);
    EXPECT_TRUE(result.cancelled);
    // A cancel sets stopped as well, even under the default policy; cancelled tells it apart from
    // a stop caused by a failed item.
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.extracted, 1u);
    // Neither large.bin nor a temp file for its 64 MiB is left, and the file that landed before
    // the cancel is not rolled back.
    EXPECT_EQ(Tree(tmp / "dest"), Names{"first.txt"});

    EXPECT_FALSE(tavi::zip::SummarizeArchive(tmp / "missing.zip").opened);
}

}  // namespace
