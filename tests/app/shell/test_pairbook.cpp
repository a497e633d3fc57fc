// The paired-device store on real files: round trips, the file's bytes,
// sealed and clear PINs, any well-formed XML, a write that is stopped
// before the rename, names kept as written, stores too large to read, and
// a large store read in one pass.
#include "shelltest.h"

#include <tavi/core/dataprotect.h>
#include <tavi/phone/pairbooksetting.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

using shelltest::S;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a test that must
// know whether the file is gone asks QFileInfo::exists instead.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly cuts an existing file to nothing first. The QFile destructor flushes and closes on
// return, so the store sees the whole content afterwards. The parent folder must already exist.
bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The files a refused store was moved to, oldest name first.
QStringList AsideFiles(const QString& folder) {
    // The pattern leaves the end of the name open because each refused file gets its own suffix.
    // The result holds bare names, which callers join to the folder with filePath.
    return QDir(folder).entryList({QStringLiteral("pairbook.config.too-large*")}, QDir::Files | QDir::Hidden,
                                  QDir::Name);
}

// A well-formed store of exactly size bytes holding one entry "a" (PIN 1):
// blanks pad it before the end tag.
QByteArray StoreOfSize(qint64 size) {
    const QByteArray head =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Pairbook><iPhone name=\"a\" pin=\"1\" />";
    const QByteArray tail = "</Pairbook>\r\n";
    // Head and tail take 77 and 13 bytes, so 90 is the smallest size that can be met. A size of
    // 200 gets 110 blanks between them.
    return head + QByteArray(size - head.size() - tail.size(), ' ') + tail;
}

// A fresh store on a file in a temp folder.
struct Book {
    // Declared before path, whose initializer asks it for the folder. Members are destroyed after
    // the destructor body, so the store is released before the folder is deleted.
    QTemporaryDir dir;
    QString path = dir.path() + QStringLiteral("/pairbook.config");
    PairbookSetting* store = nullptr;
    // The store is one shared instance for the whole process. Releasing it first drops the entries
    // and file name an earlier test left; path is only a name at this point, with no file behind
    // it.
    Book() {
        PairbookSetting::ReleaseInstance();
        store = PairbookSetting::GetInstance();
    }
    ~Book() { PairbookSetting::ReleaseInstance(); }
};

}  // namespace

TEST(Pairbook, SaveWritesTheFileLayoutAndLoadsItBack) {
    Book b;
    EXPECT_EQ(b.store->SaveSetting(), -1) << "no file name before a load";
    // The load fails but still records the path. The saving SetPin below depends on that, since a
    // save without a file name returns -1.
    EXPECT_EQ(b.store->LoadSetting(b.path), -1) << "missing file";
    EXPECT_EQ(b.store->SetPin(QStringLiteral("Ann's \"phone\" & <co>"), 1234, false), 0);
    EXPECT_EQ(b.store->SetPin(QStringLiteral("tab\there\r\nline"), 42, false), 0);
    // Only this call passes true. The two before it change memory alone, and this one save writes
    // all three entries.
    EXPECT_EQ(b.store->SetPin(QStringLiteral("B\u00e9a \U0001F600"), 9999, true), 0);

    const QByteArray bytes = ReadAll(b.path);
    // Tab, CR and LF in a name must be written as character references, because an XML reader
    // turns the raw characters in an attribute into blanks and the name would come back changed.
    // The apostrophe can stay as it is inside double quotes. The declaration ends in CR CR LF and
    // each entry in a lone CR.
    const QRegularExpression layout(QStringLiteral(
        "^<\\?xml version=\"1\\.0\" encoding=\"utf-8\"\\?>\r\r\n<Pairbook>\r\n"
        "<iPhone name=\"Ann's &quot;phone&quot; &amp; &lt;co&gt;\" pin=\"(v1:[A-Za-z0-9+/=]+)\" />\r"
        "<iPhone name=\"tab&#9;here&#13;&#10;line\" pin=\"v1:[A-Za-z0-9+/=]+\" />\r"
        "<iPhone name=\"B\u00e9a \U0001F600\" pin=\"v1:[A-Za-z0-9+/=]+\" />\r"
        "</Pairbook>\r\n$"));
    EXPECT_TRUE(layout.match(QString::fromUtf8(bytes)).hasMatch()) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains("1234")) << "no PIN in readable form";
    // The UTF-8 byte order mark is looked for in the raw bytes, because QString::fromUtf8 drops a
    // leading one and the layout match would not notice it.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));

    // A new instance proves that the values below come from the file and not from memory. From
    // here on b.store points to a released object, so the rest of the test uses again.
    PairbookSetting::ReleaseInstance();
    PairbookSetting* again = PairbookSetting::GetInstance();
    EXPECT_EQ(again->Count(), 0);
    ASSERT_EQ(again->LoadSetting(b.path), 0);
    ASSERT_EQ(again->Count(), 3);
    ASSERT_NE(again->FindPin(QStringLiteral("Ann's \"phone\" & <co>")), nullptr);
    EXPECT_EQ(again->FindPin(QStringLiteral("Ann's \"phone\" & <co>"))->pin, 1234);
    ASSERT_NE(again->FindPin(QStringLiteral("tab\there\r\nline")), nullptr);
    EXPECT_EQ(again->FindPin(QStringLiteral("tab\there\r\nline"))->pin, 42);
    EXPECT_EQ(again->FindPin(QStringLiteral("B\u00e9a \U0001F600"))->pin, 9999);
    EXPECT_EQ(again->FindPin(QStringLiteral("ann's \"phone\" & <co>")), nullptr) << "names match exactly";
}

TEST(Pairbook, SetAddRemove) {
    Book b;
    // The temp folder is empty, so -1 is expected; the call is needed to give the store the path
    // that the saves below write to.
    ASSERT_EQ(b.store->LoadSetting(b.path), -1);
    EXPECT_EQ(b.store->SetPin(QStringLiteral("one"), 1111, true), 0);
    EXPECT_EQ(b.store->SetPin(QStringLiteral("two"), 2222, true), 0);
    EXPECT_EQ(b.store->SetPin(QStringLiteral("one"), 1212, true), 0);
    EXPECT_EQ(b.store->Count(), 2);
    EXPECT_EQ(b.store->FindPin(QStringLiteral("one"))->pin, 1212);
    EXPECT_EQ(ReadAll(b.path).count("<iPhone "), 2);

    // For a name already present AddPin returns 0, as it does after a real addition, so the result
    // does not tell a caller whether the PIN was taken. SetPin is the call that replaces one.
    EXPECT_EQ(b.store->AddPin(QStringLiteral("one"), 9999, true), 0);
    EXPECT_EQ(b.store->FindPin(QStringLiteral("one"))->pin, 1212) << "AddPin keeps the old PIN";

    const QByteArray before = ReadAll(b.path);
    EXPECT_EQ(b.store->RemoveiPhonePair(QStringLiteral("none"), true), 1);
    EXPECT_EQ(ReadAll(b.path), before) << "nothing written for an unknown name";
    EXPECT_EQ(b.store->RemoveiPhonePair(QStringLiteral("one"), true), 0);
    EXPECT_FALSE(ReadAll(b.path).contains("name=\"one\""));
    // With false only memory changes. The second removal returns 1 because the entry is already
    // gone there, while the file still holds its element for "two".
    EXPECT_EQ(b.store->RemoveiPhonePair(QStringLiteral("two"), false), 0);
    EXPECT_EQ(b.store->RemoveiPhonePair(QStringLiteral("two"), false), 1);
    EXPECT_EQ(ReadAll(b.path).count("<iPhone "), 1) << "without save the file stays";
}

TEST(Pairbook, ReadsAnyWellFormedXml) {
    // names and pins run in parallel and in file order; result is the expected return value of
    // LoadSetting.
    struct Case {
        const char* name;
        QByteArray text;
        int result;
        QStringList names;
        QList<int> pins;
    };
    // Sealed with its leading zeros and expected back as 42: the digits are read as a decimal
    // number. The clear "0123" below likewise gives 123, not the octal 83.
    const QString sealed = tavi::ProtectText(QStringLiteral("0042"));
    ASSERT_FALSE(sealed.isEmpty());
    // An unusable entry is skipped without failing the load: the third case still returns 0 and
    // keeps "ok". Broken XML is different. In the "not XML" case the start tag of "a" is complete,
    // yet the load returns -2 and keeps no entry at all. An empty file also gives -2, unlike a
    // missing one, which gives -1.
    const Case cases[] = {
        {"clear PINs, leading zero, nested elements, other root",
         "<?xml version=\"1.0\"?><Other><iPhone name=\"a\" pin=\"0123\"/><group><deeper>"
         "<iPhone name=\"b\" pin=\"7\"/></deeper></group></Other>",
         0,
         {"a", "b"},
         {123, 7}},
        {"sealed PIN",
         "<Pairbook><iPhone name=\"c\" pin=\"" + sealed.toUtf8() + "\"/></Pairbook>",
         0,
         {"c"},
         {42}},
        {"skipped: empty name, missing PIN, bad PIN, altered seal, signed number",
         "<Pairbook><iPhone pin=\"1\"/><iPhone name=\"\" pin=\"1\"/><iPhone name=\"n\"/>"
         "<iPhone name=\"x\" pin=\"12a\"/><iPhone name=\"y\" pin=\"v1:AAAA\"/><iPhone name=\"z\" pin=\"-5\"/>"
         "<iPhone name=\"ok\" pin=\"5\"/></Pairbook>",
         0,
         {"ok"},
         {5}},
        {"the root itself is no entry", "<iPhone name=\"root\" pin=\"1\"/>", 0, {}, {}},
        {"one entry per name",
         "<P><iPhone name=\"d\" pin=\"1\"/><iPhone name=\"d\" pin=\"2\"/></P>",
         0,
         {"d"},
         {1}},
        {"not XML", "<Pairbook><iPhone name=\"a\" pin=\"1\">", -2, {}, {}},
        {"empty file", "", -2, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book b;
        ASSERT_TRUE(WriteAll(b.path, c.text));
        EXPECT_EQ(b.store->LoadSetting(b.path), c.result);
        // This must stop the test on a mismatch, because the loop below indexes Entries() by the
        // expected number of names.
        ASSERT_EQ(b.store->Count(), c.names.size());
        for (int i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(b.store->Entries()[i]->name, c.names[i]);
            EXPECT_EQ(b.store->Entries()[i]->pin, c.pins[i]);
        }
        EXPECT_EQ(b.store->FileName(), b.path) << "kept for the next save";
    }
}

TEST(Pairbook, ClearPinsAreSealedOnTheNextSaveAndNeverLogged) {
    Book b;
    ASSERT_TRUE(WriteAll(b.path, "<Pairbook><iPhone name=\"old\" pin=\"0481\"/></Pairbook>"));
    // Started before the load and stopped after the save, so the log checks at the end cover both
    // the reading of the clear PIN and the writing of the sealed one.
    qttest::LogCapture capture(qttest::LogCapture::Echo::Previous);
    ASSERT_EQ(b.store->LoadSetting(b.path), 0);
    EXPECT_EQ(b.store->FindPin(QStringLiteral("old"))->pin, 481);
    // Memory accepts the name and the save still returns 0. The dropped entry shows only in the
    // log, so a caller cannot learn of it from the return value.
    EXPECT_EQ(b.store->SetPin(QStringLiteral("new\x01"), 7777, false), 0);  // XML cannot carry U+0001
    EXPECT_EQ(b.store->SaveSetting(), 0);
    capture.Stop();

    const QByteArray bytes = ReadAll(b.path);
    // Searching for "481" also catches the original spelling "0481", in the file and in the log.
    EXPECT_FALSE(bytes.contains("481"));
    EXPECT_FALSE(bytes.contains("new")) << "the name XML cannot carry is left out";
    EXPECT_EQ(bytes.count("<iPhone "), 1);
    const QString log = capture.Lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("[PairbookSetting::LoadSetting] Node Name: old"))) << S(log);
    EXPECT_TRUE(log.contains(QStringLiteral("left out"))) << S(log);
    EXPECT_FALSE(log.contains(QStringLiteral("481")));
    EXPECT_FALSE(log.contains(QStringLiteral("7777")));
}

TEST(Pairbook, WriteStoppedBeforeTheRenameKeepsTheOldFile) {
    Book b;
    ASSERT_EQ(b.store->LoadSetting(b.path), -1);
    ASSERT_EQ(b.store->SetPin(QStringLiteral("kept"), 1, true), 0);
    const QByteArray before = ReadAll(b.path);
    // These stay in memory, so the file still holds one entry while the store holds 51. Each needs
    // more than 28 bytes in the file, over 1,400 together, which is far beyond the 100 spare bytes
    // allowed below.
    for (int i = 0; i < 50; ++i) b.store->SetPin(QStringLiteral("phone %1").arg(i), 1000 + i, false);

    // The file-size limit stops the write of the new file part way, as a
    // full disk would; the rename never happens.
    struct rlimit old = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write call fails with an error instead, and the store can report it.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    tight.rlim_cur = static_cast<rlim_t>(before.size() + 100);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    // The limit applies to every file the process writes, so the result is only stored here and
    // checked after the limit and the signal handler are back in place.
    const int rc = b.store->SaveSetting();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(rc, -2);
    EXPECT_EQ(ReadAll(b.path), before);
    EXPECT_EQ(QDir(b.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temp file left";
    EXPECT_EQ(b.store->Count(), 51) << "the entries in memory stay";
    // The same instance saves all 51 entries once the limit is lifted, so a failed save leaves it
    // usable and can simply be repeated.
    EXPECT_EQ(b.store->SaveSetting(), 0);
    EXPECT_EQ(ReadAll(b.path).count("<iPhone "), 51);
}

TEST(Pairbook, EmptyFileCreatedOnlyWhenMissing) {
    QTemporaryDir dir;
    // The TAVI folder does not exist yet, so CreateEmptyFile has to make it as well as the file.
    const QString path = dir.path() + QStringLiteral("/TAVI/pairbook.config");
    EXPECT_EQ(PairbookSetting::CreateEmptyFile(path), 0);
    EXPECT_EQ(ReadAll(path),
              QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Pairbook></Pairbook>"));
    // Any existing file counts, even one that is not XML: the result is 1 and the content stays.
    ASSERT_TRUE(WriteAll(path, "mine"));
    EXPECT_EQ(PairbookSetting::CreateEmptyFile(path), 1);
    EXPECT_EQ(ReadAll(path), QByteArray("mine"));
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/TAVI")).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // A dangling link is not followed.
    const QString link = dir.path() + QStringLiteral("/TAVI/link.config");
    // An existence test that follows links would call this path free, since the target is missing,
    // and creating the file could then make "elsewhere". The link itself must count as taken.
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/elsewhere"), link));
    EXPECT_EQ(PairbookSetting::CreateEmptyFile(link), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/elsewhere")));

    // The store reads the created file as empty.
    PairbookSetting::ReleaseInstance();
    const QString fresh = dir.path() + QStringLiteral("/fresh.config");
    ASSERT_EQ(PairbookSetting::CreateEmptyFile(fresh), 0);
    EXPECT_EQ(PairbookSetting::GetInstance()->LoadSetting(fresh), 0);
    EXPECT_EQ(PairbookSetting::GetInstance()->Count(), 0);
    // Released before dir goes out of scope, so no later test inherits a store that names a
    // deleted file.
    PairbookSetting::ReleaseInstance();
}

// Names keep their leading and trailing blanks through a save and a load, so
// the PIN stored for such a phone is found again.
TEST(Pairbook, NamesKeepTheirBlanks) {
    struct Case {
        QString name;
        int pin;
    };
    // "plain" and "plain " differ only in the last blank and must stay two entries with PINs 1005
    // and 1006. A name of a single blank is valid, while an empty one is skipped on load.
    const QList<Case> cases = {
        {QStringLiteral(" lead"), 1001},
        {QStringLiteral("trail "), 1002},
        {QStringLiteral("  both  "), 1003},
        {QStringLiteral("\tTab\t"), 1004},
        {QStringLiteral("plain"), 1005},
        {QStringLiteral("plain "), 1006},
        {QStringLiteral(" "), 1007},
        {QStringLiteral("\r\nline breaks\r\n"), 1008},
        {QStringLiteral(" \u00e9 \U0001F600 "), 1009},
    };
    Book b;
    ASSERT_EQ(b.store->LoadSetting(b.path), -1);
    for (const Case& c : cases) ASSERT_EQ(b.store->SetPin(c.name, c.pin, false), 0);
    ASSERT_EQ(b.store->SaveSetting(), 0);

    PairbookSetting::ReleaseInstance();
    PairbookSetting* again = PairbookSetting::GetInstance();
    ASSERT_EQ(again->LoadSetting(b.path), 0);
    ASSERT_EQ(again->Count(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name.toStdString());
        EXPECT_EQ(again->Entries()[i]->name, cases[i].name) << "file order, name as written";
        const PairEntry* e = again->FindPin(cases[i].name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->pin, cases[i].pin);
    }
    EXPECT_EQ(again->FindPin(QStringLiteral("lead")), nullptr) << "no trimmed twin";
    EXPECT_EQ(again->FindPin(QStringLiteral("both")), nullptr);

    // A hand-written file: blanks inside the quotes are part of the name.
    ASSERT_TRUE(WriteAll(b.path, "<Pairbook><iPhone name=\"  spaced  \" pin=\"77\"/></Pairbook>"));
    ASSERT_EQ(again->LoadSetting(b.path), 0);
    ASSERT_NE(again->FindPin(QStringLiteral("  spaced  ")), nullptr);
    EXPECT_EQ(again->FindPin(QStringLiteral("  spaced  "))->pin, 77);
}

// Over 1 MiB the store is not read: the file is moved aside under a name of
// its own (an earlier one is never replaced), the store starts empty and
// the next save writes a fresh file.
TEST(Pairbook, StoreOverOneMebibyteIsSetAside) {
    // The limit is inclusive: 1,048,576 bytes are read and 1,048,577 are refused.
    constexpr qint64 kLimit = 1024 * 1024;
    struct Case {
        const char* name;
        qint64 size;
        bool accepted;
    };
    const Case cases[] = {
        {"small", 200, true},
        {"one byte under the limit", kLimit - 1, true},
        {"at the limit", kLimit, true},
        {"one byte over the limit", kLimit + 1, false},
        {"far over the limit", 8 * kLimit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book b;
        const QByteArray bytes = StoreOfSize(c.size);
        ASSERT_EQ(bytes.size(), c.size);
        ASSERT_TRUE(WriteAll(b.path, bytes));
        qttest::LogCapture capture(qttest::LogCapture::Echo::WhenVerbose);
        const int rc = b.store->LoadSetting(b.path);
        capture.Stop();
        // The path is kept after a refusal too, which is why the save further down can write a new
        // file in the old place.
        EXPECT_EQ(b.store->FileName(), b.path);
        if (c.accepted) {
            EXPECT_EQ(rc, 0);
            ASSERT_EQ(b.store->Count(), 1);
            EXPECT_EQ(b.store->FindPin(QStringLiteral("a"))->pin, 1);
            EXPECT_EQ(ReadAll(b.path), bytes);
            EXPECT_TRUE(AsideFiles(b.dir.path()).isEmpty());
            continue;
        }
        // The same result as for a missing file, which the path now is, since the store was moved
        // and not copied.
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(b.store->Count(), 0);
        EXPECT_FALSE(QFileInfo::exists(b.path));
        const QStringList aside = AsideFiles(b.dir.path());
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(ReadAll(b.dir.filePath(aside[0])), bytes) << "kept for the user as it was";
        EXPECT_TRUE(capture.Holds(QStringLiteral("[PairbookSetting::LoadSetting] ERROR! File too large")))
            << S(capture.Lines().join(QLatin1Char('\n')));
        // The log must give the new name, or the user could not tell where the old store went.
        EXPECT_TRUE(capture.Holds(aside[0]));

        // The program goes on with an empty store; a save writes a new file.
        EXPECT_EQ(b.store->SetPin(QStringLiteral("new"), 4321, true), 0);
        EXPECT_EQ(ReadAll(b.path).count("<iPhone "), 1);

        // A second refusal, in the same second or not, keeps the first one.
        ASSERT_TRUE(WriteAll(b.path, bytes + "<!---->"));
        EXPECT_EQ(b.store->LoadSetting(b.path), -1);
        const QStringList both = AsideFiles(b.dir.path());
        ASSERT_EQ(both.size(), 2);
        EXPECT_TRUE(both.contains(aside[0]));
        EXPECT_EQ(ReadAll(b.dir.filePath(aside[0])), bytes);
        // Picks whichever name is not the first refusal's, so the check does not depend on how the
        // two names sort.
        EXPECT_EQ(ReadAll(b.dir.filePath(both[both[0] == aside[0] ? 1 : 0])), bytes + "<!---->");
    }
}

// A store near the limit with 20,000 entries reads whole, in file order, one
// entry per name (the first one counts), and every PIN is found. How long
// it takes is measured by the start-up benchmark, not here.
TEST(Pairbook, LargeStoreReadsEveryEntry) {
    constexpr int kEntries = 20000;
    Book b;
    QByteArray bytes = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\r\n<Pairbook>\r\n";
    for (int i = 0; i < kEntries; ++i) {
        // The PIN is the index plus one, so "phone 0" has 1 and "phone 7" has 8. The repeats carry
        // 9, which is the right PIN only for "phone 8", a name that is not repeated, so a repeat
        // that won would show.
        bytes += "<iPhone name=\"phone " + QByteArray::number(i) + "\" pin=\"" + QByteArray::number(i + 1) +
                 "\" />\r";
        // Every hundredth name again, with another PIN: ignored.
        if (i % 100 == 0) bytes += "<iPhone name=\"phone " + QByteArray::number(i) + "\" pin=\"9\" />\r";
    }
    bytes += "</Pairbook>\r\n";
    // The text comes to about 825,000 bytes. More entries or longer names could pass the limit,
    // and the store would then be set aside instead of read.
    ASSERT_LT(bytes.size(), 1024 * 1024);
    ASSERT_TRUE(WriteAll(b.path, bytes));
    qttest::LogCapture capture(qttest::LogCapture::Echo::WhenVerbose);
    ASSERT_EQ(b.store->LoadSetting(b.path), 0);
    capture.Stop();
    ASSERT_EQ(b.store->Count(), kEntries);
    for (int i = 0; i < kEntries; ++i) {
        const QString name = QStringLiteral("phone %1").arg(i);
        // Position i must hold "phone i", which also shows that the 200 repeated names take up no
        // place in the list.
        ASSERT_EQ(b.store->Entries()[i]->name, name);
        const PairEntry* e = b.store->FindPin(name);
        ASSERT_NE(e, nullptr) << name.toStdString();
        ASSERT_EQ(e->pin, i + 1) << name.toStdString();
    }
    // The index follows every change.
    EXPECT_EQ(b.store->RemoveiPhonePair(QStringLiteral("phone 7"), false), 0);
    EXPECT_EQ(b.store->FindPin(QStringLiteral("phone 7")), nullptr);
    EXPECT_EQ(b.store->AddPin(QStringLiteral("phone 7"), 70, false), 0);
    EXPECT_EQ(b.store->FindPin(QStringLiteral("phone 7"))->pin, 70);
    EXPECT_EQ(b.store->Entries().last()->name, QStringLiteral("phone 7"));
    EXPECT_EQ(b.store->SetPin(QStringLiteral("phone 8"), 80, false), 0);
    EXPECT_EQ(b.store->FindPin(QStringLiteral("phone 8"))->pin, 80);
    EXPECT_EQ(b.store->Count(), kEntries);
    ASSERT_EQ(b.store->LoadSetting(b.path), 0) << "a reload starts afresh";
    // The changes above were made without saving, so the file still gives 8 for this name, not 70.
    EXPECT_EQ(b.store->FindPin(QStringLiteral("phone 7"))->pin, 8);
    // Releasing must empty the name lookup along with the entries. The pointer is fetched again
    // because the old one is no longer valid.
    PairbookSetting::ReleaseInstance();
    b.store = PairbookSetting::GetInstance();
    EXPECT_EQ(b.store->FindPin(QStringLiteral("phone 7")), nullptr);
}
