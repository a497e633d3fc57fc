// Whole-file writes on real and full file systems, and the size check that
// sets an oversized store aside.
#include <tavi/core/storefile.h>

#include "fullfs.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

using coretest::ReadBytes;
using coretest::WriteBytes;
using tavi::core::CheckStoreFile;
using tavi::core::StoreFileCheck;
using tavi::core::StoreFileState;
using tavi::core::WriteFileWhole;

namespace {

QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

TEST(WriteFileWhole, ReplacesTheFileAndLeavesNothingElse) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store"));
    ASSERT_TRUE(WriteFileWhole(path, QByteArray("first, longer content")));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(WriteFileWhole(path, QByteArray("second")));
    EXPECT_EQ(ReadBytes(path), QByteArray("second"));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0)
        << "the file's permissions stay";
    ASSERT_TRUE(WriteFileWhole(path, QByteArray()));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    const QByteArray big(3 * 1024 * 1024 + 7, 'z');
    ASSERT_TRUE(WriteFileWhole(path, big));
    EXPECT_EQ(ReadBytes(path), big);
    EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("store")});

    EXPECT_FALSE(WriteFileWhole(QString(), "x"));
    EXPECT_FALSE(WriteFileWhole(dir.filePath(QStringLiteral("no/such/file")), "x"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    EXPECT_FALSE(WriteFileWhole(dir.filePath(QStringLiteral("sub")), "x"));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("sub"))).isDir());
}

// The write fails on a full file system and the old file stays as it was,
// whatever the size of the new content.
TEST(WriteFileWhole, FullFileSystemKeepsTheOldFile) {
    const QByteArray old = QByteArray("the stored login and the game list\n").repeated(200);
    // An empty content needs no space, so it is not among them.
    const std::vector<qsizetype> sizes = {1, 100, 16383, 16384, 16385, 40000};
    int ran = 0;
    std::string skipped;
    for (const fullfs::Mode mode : {fullfs::Mode::Tmpfs, fullfs::Mode::FileSizeLimit}) {
        SCOPED_TRACE(fullfs::ModeName(mode));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const fullfs::Outcome outcome =
            fullfs::Run(mode, dir.path(),
                        [&](const QString& folder, const std::function<bool()>& makeFull) -> std::string {
                            const QString path = folder + QStringLiteral("/store");
                            if (!WriteFileWhole(path, old)) return "the first write failed";
                            if (!makeFull()) return "cannot fill the file system";
                            for (const qsizetype size : sizes) {
                                if (WriteFileWhole(path, QByteArray(size, 'n')))
                                    return "a write of " + std::to_string(size) + " bytes said true";
                                if (ReadBytes(path) != old)
                                    return "after " + std::to_string(size) + " bytes the old file holds " +
                                           std::to_string(ReadBytes(path).size()) + " bytes";
                                for (const QString& name : FilesIn(folder))
                                    if (name != QLatin1String("store") && name != QLatin1String("filler"))
                                        return "a temp file is left: " + name.toStdString();
                            }
                            return {};
                        });
        if (!outcome.setUp) {
            skipped += std::string(fullfs::ModeName(mode)) + ": " + outcome.message + "; ";
            continue;
        }
        ++ran;
        EXPECT_TRUE(outcome.passed) << outcome.message;
    }
    if (ran == 0) GTEST_SKIP() << "no full file system can be made here: " << skipped;
    if (!skipped.empty()) std::printf("[ note     ] %s\n", skipped.c_str());
}

TEST(CheckStoreFile, SizesAroundTheLimit) {
    constexpr qint64 kLimit = 1000;
    struct Case {
        const char* name;
        qint64 size;
        StoreFileState state;
    };
    const Case cases[] = {
        {"empty", 0, StoreFileState::Usable},
        {"one byte under", kLimit - 1, StoreFileState::Usable},
        {"at the limit", kLimit, StoreFileState::Usable},
        {"one byte over", kLimit + 1, StoreFileState::SetAside},
        {"far over", 100 * kLimit, StoreFileState::SetAside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pairbook.config"));
        const QByteArray bytes(c.size, 'b');
        ASSERT_TRUE(WriteBytes(path, bytes));
        const StoreFileCheck check = CheckStoreFile(path, kLimit);
        EXPECT_EQ(check.state, c.state);
        EXPECT_EQ(check.size, c.size);
        if (c.state == StoreFileState::Usable) {
            EXPECT_TRUE(check.asidePath.isEmpty());
            EXPECT_EQ(ReadBytes(path), bytes);
            continue;
        }
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_TRUE(check.asidePath.startsWith(path + QStringLiteral(".too-large-")))
            << check.asidePath.toStdString();
        EXPECT_EQ(ReadBytes(check.asidePath), bytes);
    }
    EXPECT_EQ(CheckStoreFile(QString()).state, StoreFileState::Missing);
    EXPECT_EQ(CheckStoreFile(QStringLiteral("/no/such/store")).state, StoreFileState::Missing);
    EXPECT_EQ(tavi::core::kMaxStoreFileBytes, 1024 * 1024);
}

// Refusals never replace a file set aside before, however many come in one
// second; a link is moved, its target left alone; a folder or a pipe is
// neither read nor moved.
TEST(CheckStoreFile, NeverReplacesAndOnlyMovesRegularFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TAVI.dat"));
    QStringList aside;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(WriteBytes(path, QByteArray(20 + i, 'a' + i)));
        const StoreFileCheck check = CheckStoreFile(path, 10);
        ASSERT_EQ(check.state, StoreFileState::SetAside);
        EXPECT_FALSE(aside.contains(check.asidePath));
        aside << check.asidePath;
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadBytes(aside[i]), QByteArray(20 + i, 'a' + i));
    EXPECT_EQ(FilesIn(dir.path()).size(), 5);

    const QString target = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(WriteBytes(target, QByteArray(50, 't')));
    const QString link = dir.filePath(QStringLiteral("linked.config"));
    ASSERT_TRUE(QFile::link(target, link));
    const StoreFileCheck linked = CheckStoreFile(link, 10);
    ASSERT_EQ(linked.state, StoreFileState::SetAside);
    EXPECT_TRUE(QFileInfo(linked.asidePath).isSymLink());
    EXPECT_EQ(ReadBytes(target), QByteArray(50, 't'));

    const QString folder = dir.filePath(QStringLiteral("folder.config"));
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_EQ(CheckStoreFile(folder, 10).state, StoreFileState::NotRegular);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    const QString pipe = dir.filePath(QStringLiteral("pipe.config"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_EQ(CheckStoreFile(pipe, 10).state, StoreFileState::NotRegular);
    EXPECT_TRUE(QFileInfo(pipe).exists());
}

// A file over the limit that cannot be moved (a read-only file system) is
// reported and left exactly where it is.
TEST(CheckStoreFile, OversizedFileThatCannotBeMovedIsKept) {
    QTemporaryDir dir;
    const fullfs::Outcome outcome = fullfs::Run(
        fullfs::Mode::Tmpfs, dir.path(),
        [](const QString& folder, const std::function<bool()>&) -> std::string {
            const QString path = folder + QStringLiteral("/pairbook.config");
            const QByteArray bytes(100, 'k');
            if (!WriteBytes(path, bytes)) return "cannot write the store";
            if (::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                        nullptr) != 0)
                return "cannot make the file system read-only";
            const StoreFileCheck check = CheckStoreFile(path, 10);
            if (check.state != StoreFileState::TooLargeKept) return "not reported as kept";
            if (check.size != 100 || !check.asidePath.isEmpty()) return "wrong size or aside path";
            if (ReadBytes(path) != bytes || FilesIn(folder) != QStringList{QStringLiteral("pairbook.config")})
                return "the file moved or changed";
            return {};
        });
    if (!outcome.setUp) GTEST_SKIP() << "no private tmpfs here: " << outcome.message;
    EXPECT_TRUE(outcome.passed) << outcome.message;
}
