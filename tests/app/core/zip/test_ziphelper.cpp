// ZipHelper::UnzipAll, the main program's face of the unzip core: its line on
// the standard output, UTF-8 names, skipped items and a missing archive.
#include <tavi/core/ziphelper.h>

#include "zip_writer.h"
#include "zipenv.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace {

using ziptest::ReadFile;
using ziptest::TempDir;
using ziptest::Tree;

// fromStdString decodes UTF-8, so the byte escapes in these tests become the intended characters.
QString Q(const std::string& s) { return QString::fromStdString(s); }

TEST(ZipHelper, UnpacksAndCountsItems) {
    TempDir tmp;
    const std::string zip = tmp / "Spiele.zip";
    // The literal is split after \x9C because a hex escape takes in all hex digits that follow,
    // and the "be" of "bersicht" would be read as part of it. The bytes C3 9C are U+00DC in UTF-8.
    ASSERT_TRUE(zipfixture::WriteZip(zip, {
                                              zipfixture::Folder("Bilder/"),
                                              zipfixture::File("Bilder/\xC3\x9C"
                                                               "bersicht.png",
                                                               "png"),
                                              zipfixture::File("PicMainSmall.png", "small"),
                                          }));
    // A destination with a non-ASCII name, given as Qt text.
    const QString dest = Q(tmp / "Zielordner \xC3\xA4");
    // Capturing starts right before the call and ends right after it, so the text holds nothing
    // but what UnzipAll printed.
    testing::internal::CaptureStdout();
    const bool ok = ZipHelper::UnzipAll(Q(zip), dest);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    // The folder item counts too, hence 3. The comparison is exact: no line break follows the
    // path.
    EXPECT_EQ(out, "There are 3 Items in " + zip);
    // encodeName turns the Qt path into the bytes the file system uses, which ReadFile needs. A
    // missing file would read as "" and fail.
    EXPECT_EQ(ReadFile(QFile::encodeName(dest + QStringLiteral("/Bilder/\u00DCbersicht.png")).toStdString()),
              "png");
    EXPECT_EQ(ReadFile(QFile::encodeName(dest + QStringLiteral("/PicMainSmall.png")).toStdString()), "small");
}

// Unsafe and damaged items are skipped, the rest lands; the result says so.
TEST(ZipHelper, SkipsUnsafeItemsAndGoesOn) {
    TempDir tmp;
    const std::string zip = tmp / "pkg.zip";
    zipfixture::Entry broken = zipfixture::File("broken.bin", "data", 0);
    // Keeps the size and CRC set below. The size of 4 is right, so the CRC of "DATA" is the one
    // mismatch.
    broken.raw = true;
    broken.declaredSize = 4;
    broken.crc = zipfixture::Crc32("DATA");
    ASSERT_TRUE(zipfixture::WriteZip(zip, {
                                              zipfixture::File("bin_S/../../escape.txt", "x"),
                                              broken,
                                              zipfixture::Symlink("bin_S/link", "/"),
                                              zipfixture::File("bin_S/game.exe", "game"),
                                          }));
    const std::string dest = tmp / "game";
    testing::internal::CaptureStdout();
    // False although game.exe lands: one skipped item is enough.
    EXPECT_FALSE(ZipHelper::UnzipAll(Q(zip), Q(dest)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "There are 4 Items in " + zip);
    // Lists the whole temp folder, not just dest, because "bin_S/../../escape.txt" would end up
    // beside pkg.zip. A created link would show as "game/bin_S/link@".
    EXPECT_EQ(Tree(tmp.Path()),
              (std::set<std::string>{"pkg.zip", "game/", "game/bin_S/", "game/bin_S/game.exe"}));
    EXPECT_EQ(ReadFile(dest + "/bin_S/game.exe"), "game");
}

TEST(ZipHelper, MissingArchiveWritesNothing) {
    TempDir tmp;
    const std::string zip = tmp / "missing.zip";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ZipHelper::UnzipAll(Q(zip), Q(tmp / "dest")));
    // The line is printed even when nothing could be opened, with a count of 0.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "There are 0 Items in " + zip);
    EXPECT_EQ(Tree(tmp.Path()), std::set<std::string>{});
}

}  // namespace
