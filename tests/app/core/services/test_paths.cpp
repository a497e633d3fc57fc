// Path, registry and system helpers, on real files in temp folders; the XDG
// folders point into the test's private home (test main).
#include <tavi/core/pathutil.h>
#include <tavi/core/registry.h>
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using coretest::DataHome;
using coretest::WriteBytes;

namespace {

// Backslashes become "/", then one separator is dropped from the end of the first part and one
// from the start of the second, and a single "/" is put between them. An empty part does not
// suppress that "/": "" and "x" give "/x", "a" and "" give "a/".
TEST(JoinPath, Cases) {
    struct Case {
        const char* a;
        const char* b;
        const char* joined;
    };
    const Case cases[] = {
        {"C:\\a\\", "\\b", "C:/a/b"},
        {"a//", "b", "a//b"},  // only one "/" is dropped
        {"", "x", "/x"},
        {"/home/u", "TAVI/game/games/", "/home/u/TAVI/game/games/"},
        {"/home/u/", "/TAVI", "/home/u/TAVI"},
        {"a", "", "a/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinPath(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), QLatin1String(c.joined))
            << c.a << " + " << c.b;
}

TEST(AppDataPath, FromXdgAndCached) {
    const QString first = GetAppDataPath();
    EXPECT_EQ(first, DataHome());
    EXPECT_FALSE(first.endsWith(QLatin1Char('/')));
    // Saved so that the variable can be put back below; the change is visible to the whole
    // process, not just to this test.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(coretest::Home() + QStringLiteral("/elsewhere")));
    EXPECT_EQ(GetAppDataPath(), first);  // computed once
    qputenv("XDG_DATA_HOME", saved);
}

// These expectations fix the folder layout under the data home and the program folder, so changing
// a path here means that files already stored there are no longer found.
TEST(BuiltPaths, Cases) {
    EXPECT_EQ(GetVideoFilePath(QStringLiteral("intro")),
              DataHome() + QStringLiteral("/TAVI/download/Video/intro.wmv"));
    EXPECT_EQ(GetGameCommandXmlPath(QStringLiteral("AB123456"), QStringLiteral("enu")),
              DataHome() + QStringLiteral("/TAVI/game/games/AB123456/GameCommand_enu.xml"));
    // An id that is empty, blank, "..", or holds either kind of separator gives an empty path, so
    // a game id cannot lead out of the games folder. The language part is checked in the same way
    // below.
    for (const char* id : {"", "   ", "..", "../x", "a/b", "a\\b"})
        EXPECT_TRUE(GetGameCommandXmlPath(QString::fromLatin1(id), QStringLiteral("enu")).isEmpty()) << id;
    EXPECT_TRUE(GetGameCommandXmlPath(QStringLiteral("AB123456"), QStringLiteral("../x")).isEmpty());
    EXPECT_EQ(GetGameImagePath(QStringLiteral("b.png")),
              GetProgramFolder() + QStringLiteral("/images/game/b.png"));
    EXPECT_EQ(GetProgramFolder(), QCoreApplication::applicationDirPath());
    // Only tested for not being empty, because the folder depends on the machine.
    EXPECT_FALSE(GetProgramsMenuFolder().isEmpty());
    EXPECT_EQ(GetProgramFilesFolder(), QStringLiteral("/opt"));
    EXPECT_EQ(GetOsVersionCode(), 20);
    // The expected value follows the processor name Qt reports, such as "x86_64" or "arm64", so
    // the test holds on 32-bit and 64-bit machines.
    EXPECT_EQ(IsWow64(), QSysInfo::currentCpuArchitecture().endsWith(QLatin1String("64")));
}

// The rows follow repeated division by 26 in which remainder 0 is written as Z and nothing is
// borrowed from the next digit. 26 leaves 0 (Z) and quotient 1 (A), giving "AZ"; 27 leaves 1 and
// quotient 1, giving "AA"; 676 leaves 0, then 26 leaves 0, then 1, giving "AZZ". Zero, negative
// numbers, text that is no number and numbers too large to hold give an empty text.
TEST(NumberToLetters, Cases) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"1", "A"},   {"25", "Y"},    {"26", "AZ"},   {"27", "AA"},
        {"52", "BZ"}, {"676", "AZZ"}, {"703", "AAA"}, {"0", ""},
        {"-5", ""},   {"abc", ""},    {"", ""},       {"99999999999999999999999", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberToLetters(QString::fromLatin1(c.in)), QLatin1String(c.out)) << c.in;
}

// CR LF pairs come back as a single LF and the bytes are decoded as UTF-8, whatever the locale. A
// missing file gives an empty text, so the result alone does not tell it from an empty file.
TEST(Files, ReadUtf8TextFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("help.txt"));
    ASSERT_TRUE(WriteBytes(path, QByteArray("line one\r\nzwei \xc3\xbc\r\n\xe4\xb8\x96\n")));
    EXPECT_EQ(ReadUtf8TextFile(path), QString::fromUtf16(u"line one\nzwei ü\n世\n"));
    EXPECT_TRUE(ReadUtf8TextFile(dir.filePath(QStringLiteral("missing.txt"))).isEmpty());
}

// GetShortPath gives an existing path back unchanged except that backslashes turn into "/", and
// gives an empty text for a path that does not exist or is far too long.
TEST(Files, ShortPathAndMakeDir) {
    QTemporaryDir dir;
    const QString deep = dir.filePath(QStringLiteral("a/b/c"));
    MakeDirIfMissing(deep);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    // The call reports nothing, so the repeat can only show that an existing folder is left
    // usable: the next line still finds it.
    MakeDirIfMissing(deep);  // already there
    EXPECT_EQ(GetShortPath(deep), deep);
    QString backslashed = deep;
    backslashed.replace(QLatin1Char('/'), QLatin1Char('\\'));
    EXPECT_EQ(GetShortPath(backslashed), deep);
    EXPECT_TRUE(GetShortPath(dir.filePath(QStringLiteral("none"))).isEmpty());
    EXPECT_TRUE(GetShortPath(QString(600, QLatin1Char('x'))).isEmpty());
}

// a.bin (10), .hidden (5), sub/b.bin (100), sub/deeper/c.bin (1000),
// empty/, and a link to a folder outside that must be neither followed
// nor removed through.
void MakeTree(const QString& root, const QString& outside) {
    // mkpath creates missing parents too, so this call also makes the root and "sub".
    QDir().mkpath(root + QStringLiteral("/sub/deeper"));
    QDir().mkpath(root + QStringLiteral("/empty"));
    QDir().mkpath(outside);
    // Each file has a size of its own so that a wrong total shows which one was missed: 10 + 5 +
    // 100 + 1000 = 1115.
    WriteBytes(root + QStringLiteral("/a.bin"), QByteArray(10, 'a'));
    WriteBytes(root + QStringLiteral("/.hidden"), QByteArray(5, 'h'));
    WriteBytes(root + QStringLiteral("/sub/b.bin"), QByteArray(100, 'b'));
    WriteBytes(root + QStringLiteral("/sub/deeper/c.bin"), QByteArray(1000, 'c'));
    WriteBytes(outside + QStringLiteral("/keep.bin"), QByteArray(7, 'k'));
    // A walk that followed this link would add the 7 bytes of keep.bin, for a total of 1122.
    QFile::link(outside, root + QStringLiteral("/sub/link"));
}

// Without recursion only a.bin and .hidden count (10 + 5 = 15, hidden files included) and the
// folder count stays 0, although "sub" and "empty" are there. With recursion the three folders are
// sub, deeper and empty; the link counts neither as a folder nor as a file.
TEST(Files, FolderSize) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("tree"));
    MakeTree(root, dir.filePath(QStringLiteral("outside")));
    struct Case {
        bool recursive;
        qint64 size;
        int folders;
        int files;
    };
    for (const Case& c : {Case{false, 15, 0, 2}, Case{true, 1115, 3, 4}}) {
        // Starting at -1 shows that the call really writes its results, since 0 is a valid answer
        // for the folder count.
        qint64 size = -1;
        int folders = -1;
        int files = -1;
        EXPECT_TRUE(GetFolderSize(root, c.recursive, false, &size, &folders, &files));
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(folders, c.folders);
        EXPECT_EQ(files, c.files);
    }
    // The two count pointers may be left out; the size pointer may not, as the null case below
    // returns false.
    qint64 size = -1;
    EXPECT_TRUE(GetFolderSize(root + QStringLiteral("/empty"), true, false, &size));
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(GetFolderSize(dir.filePath(QStringLiteral("none")), true, false, &size));
    EXPECT_FALSE(GetFolderSize(root, true, false, nullptr));
    EXPECT_FALSE(GetFolderSize(QString(), true, false, &size));
    // The contents of "/" differ between machines, so the test can only ask for success and a size
    // above zero.
    EXPECT_TRUE(GetFolderSize(QStringLiteral("/"), false, true, &size));
    EXPECT_GT(size, 0);

    qint64 fileSize = -1;
    EXPECT_TRUE(GetFileSize64(root + QStringLiteral("/sub/b.bin"), fileSize));
    EXPECT_EQ(fileSize, 100);
    // A failed call also resets the size: it held 100 from the call before and must now be 0.
    EXPECT_FALSE(GetFileSize64(root + QStringLiteral("/none"), fileSize));
    EXPECT_EQ(fileSize, 0);
}

TEST(Files, RemoveDirectoryTree) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("tree"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    MakeTree(root, outside);
    const QString readOnly = root + QStringLiteral("/sub/b.bin");
    // A file without write permission must not stop the removal.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
    // Without the write bit on the folder, an ordinary user cannot delete c.bin inside it, so the
    // removal has to restore that permission before it empties the folder.
    QFile::setPermissions(root + QStringLiteral("/sub/deeper"),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    EXPECT_TRUE(RemoveDirectoryTree(root));
    EXPECT_FALSE(QFileInfo::exists(root));
    // The tree held a link to this folder, so the file survives only if the link itself was
    // deleted and not followed.
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.bin")));
    EXPECT_FALSE(RemoveDirectoryTree(root));  // nothing left to remove

    // A link to a folder goes; the folder it names stays.
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(outside, link));
    EXPECT_TRUE(RemoveDirectoryTree(link));
    // isSymLink looks at the link itself. QFileInfo::exists would follow it and also say false for
    // a link left behind after its target was deleted.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.bin")));
}

// Splitting text that ends in CR LF leaves one empty last piece, so two addresses give three
// pieces. A machine with no address gives a single empty piece and passes too, with a count of 0.
TEST(System, MacAddressList) {
    const QString list = GetMacAddressList();
    const QRegularExpression line(QStringLiteral("^([0-9a-f]{2}-){5}[0-9a-f]{2}$"));
    const QStringList lines = list.split(QStringLiteral("\r\n"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().isEmpty());  // every address ends with CR LF
    EXPECT_LE(lines.size() - 1, 16);
    // The condition i + 1 < size leaves out that empty last piece, which would not match the
    // pattern.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(line.match(lines[i]).hasMatch()) << lines[i].toStdString();
}

// ---- Registry layer ----

class Registry : public ::testing::Test {
protected:
    // The registry is one file shared by the whole process, so it is removed on both sides of each
    // test; otherwise "Missing" and "no value" cases would depend on what ran before.
    void SetUp() override { QFile::remove(GetRegistryFilePath()); }
    void TearDown() override { QFile::remove(GetRegistryFilePath()); }
};

TEST_F(Registry, FileLivesInConfigFolder) {
    EXPECT_EQ(GetRegistryFilePath(), coretest::ConfigHome() + QStringLiteral("/TAVI/registry.ini"));
}

// The three stored values cover the outcomes for a well-formed id: a file that exists, a file that
// is gone, and a path of 130 characters, which is over the accepted length.
TEST_F(Registry, GamePath) {
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("game.bin"));
    ASSERT_TRUE(WriteBytes(exe, "x"));
    ASSERT_TRUE(WriteRegistryText(RegistryRoot::CurrentUser, kGamePathKey, QStringLiteral("GAME0001"), exe));
    ASSERT_TRUE(WriteRegistryText(RegistryRoot::CurrentUser, kGamePathKey, QStringLiteral("GAME0002"),
                                  dir.filePath(QStringLiteral("gone.bin"))));
    ASSERT_TRUE(WriteRegistryText(RegistryRoot::CurrentUser, kGamePathKey, QStringLiteral("GAME0003"),
                                  QString(130, QLatin1Char('p'))));

    // The marker shows that an id of the wrong length is refused before the output is touched,
    // whereas the failures further down do overwrite it.
    QString path = QStringLiteral("untouched");
    EXPECT_FALSE(GetGamePathFromRegistry(QStringLiteral("GAME001"), path));  // 7 characters
    EXPECT_EQ(path, QStringLiteral("untouched"));
    // Blanks around the id are trimmed before its length is checked, so this finds GAME0001.
    EXPECT_TRUE(GetGamePathFromRegistry(QStringLiteral(" GAME0001 "), path));
    EXPECT_EQ(path, exe);
    // The result is false, yet the stored path is still handed back, so a caller must go by the
    // return value and not by whether the path is empty.
    EXPECT_FALSE(GetGamePathFromRegistry(QStringLiteral("GAME0002"), path));  // file missing
    EXPECT_EQ(path, dir.filePath(QStringLiteral("gone.bin")));
    EXPECT_FALSE(GetGamePathFromRegistry(QStringLiteral("GAME0003"), path));  // too long
    EXPECT_TRUE(path.isEmpty());
    // The path was already empty, so it is filled again to prove that a missing value clears it.
    path = QStringLiteral("x");
    EXPECT_FALSE(GetGamePathFromRegistry(QStringLiteral("GAME0009"), path));  // no value
    EXPECT_TRUE(path.isEmpty());
}

TEST_F(Registry, ReadValuesAndKeys) {
    const QString proxyKey =
        QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    // Before the first write the key itself is missing, and then even a number reads as an empty
    // text. Once the key exists, a missing number reads as "0", as the cases below show.
    EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, proxyKey));
    EXPECT_TRUE(
        ReadRegistryText(RegistryRoot::CurrentUser, proxyKey, QStringLiteral("ProxyEnable"), kRegistryNumber)
            .isEmpty());

    ASSERT_TRUE(WriteRegistryText(RegistryRoot::CurrentUser, proxyKey, QStringLiteral("ProxyEnable"),
                                  QStringLiteral("1")));
    ASSERT_TRUE(WriteRegistryText(RegistryRoot::CurrentUser, proxyKey, QStringLiteral("ProxyServer"),
                                  QStringLiteral("proxy.example:8080")));
    ASSERT_TRUE(
        WriteRegistryText(RegistryRoot::CurrentUser, proxyKey, QStringLiteral("Odd"), QStringLiteral("x1")));
    // A value name with "/" in it is refused; in a key that character separates subkeys, as the
    // last check shows.
    EXPECT_FALSE(
        WriteRegistryText(RegistryRoot::CurrentUser, proxyKey, QStringLiteral("a/b"), QStringLiteral("1")));

    EXPECT_TRUE(RegistryKeyExists(RegistryRoot::CurrentUser, proxyKey));
    // A parent key counts as existing when only a key below it holds values.
    EXPECT_TRUE(RegistryKeyExists(RegistryRoot::CurrentUser, QStringLiteral("Software\\Microsoft")));
    EXPECT_FALSE(RegistryKeyExists(RegistryRoot::LocalMachine, proxyKey));  // roots are separate

    struct Case {
        const char* name;
        int type;
        const char* expected;
    };
    // Values are written as text and the type applies on reading: "x1" read as a number gives "0",
    // as does a missing value, while a missing text gives an empty one.
    const Case cases[] = {
        {"ProxyEnable", kRegistryNumber, "1"}, {"Missing", kRegistryNumber, "0"},
        {"Odd", kRegistryNumber, "0"},         {"ProxyServer", kRegistryText, "proxy.example:8080"},
        {"Missing", kRegistryText, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadRegistryText(RegistryRoot::CurrentUser, proxyKey, QString::fromLatin1(c.name), c.type),
                  QLatin1String(c.expected))
            << c.name;
    // "/" and "\" both separate subkeys.
    QString slashed = proxyKey;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    EXPECT_EQ(
        ReadRegistryText(RegistryRoot::CurrentUser, slashed, QStringLiteral("ProxyEnable"), kRegistryNumber),
        QStringLiteral("1"));
}

// An empty value name stands for the key's default value, which is where the command is kept. It
// comes back as stored, quotes and "%1" included.
TEST_F(Registry, DefaultBrowserCommand) {
    const QString key = QStringLiteral("HTTP\\shell\\open\\command");
    const QString fromRegistry = QStringLiteral("\"/usr/bin/browser\" \"%1\"");
    ASSERT_TRUE(WriteRegistryText(RegistryRoot::ClassesRoot, key, QString(), fromRegistry));
    EXPECT_EQ(GetDefaultBrowserCommand(), fromRegistry);
    // 511 characters are kept, 512 are not a command of ours.
    ASSERT_TRUE(WriteRegistryText(RegistryRoot::ClassesRoot, key, QString(), QString(511, QLatin1Char('b'))));
    EXPECT_EQ(GetDefaultBrowserCommand().size(), 511);
    ASSERT_TRUE(WriteRegistryText(RegistryRoot::ClassesRoot, key, QString(), QString(512, QLatin1Char('b'))));
    // What is returned in place of the overlong value depends on the machine, so the test only
    // rules out that the 512 characters came through.
    EXPECT_NE(GetDefaultBrowserCommand().size(), 512);
}

}  // namespace
