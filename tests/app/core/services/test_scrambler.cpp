// Text scrambler and scrambled files: published vectors, round trips,
// the shapes of both forms, relations that hold whatever the constants,
// and reading damaged files.
#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>
#include "fullfs.h"
#include "testenv.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using coretest::ReadBytes;
using coretest::WriteBytes;

namespace {

// The pattern also matches an empty text, so the tests check the length separately.
const QRegularExpression kUpperHex(QStringLiteral("^[0-9A-F]*$"));

// Reads up to the first U+0000, so it cannot build a text that contains one; Units is for that.
QString U(const char16_t* s) { return QString::fromUtf16(s); }

// Takes the i-th group of four hexadecimal digits as one 16-bit word: in "8AEB7A51" group 0 is
// 0x8AEB and group 1 is 0x7A51.
std::uint16_t Group(const QString& text, qsizetype i) {
    return static_cast<std::uint16_t>(text.mid(4 * i, 4).toUInt(nullptr, 16));
}

// The salt is the last group and stands there as it is, not mixed with the key. The text must hold
// at least one group, or the index would be negative.
std::uint16_t Salt(const QString& text) { return Group(text, text.size() / 4 - 1); }

// The part of the mask that comes from the key alone: its hash reduced by the modulus of the
// running value. The hash is an int, and the cast to unsigned keeps the remainder from being
// negative.
std::uint16_t KeyValue(const QString& key) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(HashKeyString(key)) %
                                      tavi::kScrambleRunModulus);
}

// A text of exactly the units written, U+0000 included.
template <qsizetype N>
QString Units(const char16_t (&s)[N]) {
    // N counts the zero that ends the literal, hence N - 1: Units(u"\0") is a text of one unit,
    // U+0000.
    return QString::fromUtf16(s, N - 1);
}

// The file form built by hand, every unit of text included.
QByteArray FileForm(const QString& key, const QString& text, std::uint16_t salt) {
    // Each unit is XORed with a running value, the salt and the key's value. XOR undoes itself, so
    // a reader gets the unit back by applying the same three again.
    QByteArray out;
    // Words are stored high byte first, so 0x1234 becomes the bytes 12 34 on every machine.
    auto put = [&out](std::uint16_t w) {
        out.append(static_cast<char>(w >> 8));
        out.append(static_cast<char>(w & 0xFF));
    };
    std::uint32_t r = tavi::kScrambleRunStart;
    for (const QChar c : text) {
        // The running value is advanced before it is used, so the first unit is already masked
        // with start plus step, not with the start itself.
        r = (r + tavi::kScrambleRunStep) % tavi::kScrambleRunModulus;
        put(static_cast<std::uint16_t>(c.unicode() ^ r ^ salt ^ KeyValue(key)));
    }
    // The salt goes last and unmasked, because a reader needs it before it can decode any unit. A
    // text of n units therefore takes 2 * (n + 1) bytes.
    put(salt);
    return out;
}

// ---- Published vectors: they pin the constants of coreconstants.h. ----

TEST(ScramblerVectors, KeyHash) {
    // The last key has nine units, four before the zero and four after it, and hashes like "QERN"
    // alone, so keys that differ only after a U+0000 are the same key.
    struct Case {
        QString key;
        int hash;
    };
    const Case cases[] = {
        {QString(), 12139},  // the hash start itself
        {QStringLiteral("QERN"), 42163},
        {QStringLiteral("Z"), 7962},
        {QStringLiteral("abc"), 55667},
        {QString::fromUtf16(u"QERN\0tail", 9), 42163},  // ends at U+0000
    };
    for (const Case& c : cases) EXPECT_EQ(HashKeyString(c.key), c.hash) << c.key.toStdString();
    EXPECT_EQ(static_cast<std::uint32_t>(HashKeyString(QString())), tavi::kScrambleHashStart);
}

// Only decoding is compared with fixed strings, because ScrambleText picks a new salt on each
// call. "Hello, TAVI" has 11 units and so 4 * (11 + 1) = 48 digits, the last four being the salt
// 1234.
TEST(ScramblerVectors, TextForm) {
    struct Case {
        QString key;
        QString plain;
        QString scrambled;
    };
    const Case cases[] = {
        {QStringLiteral("QERN"), QStringLiteral("Hello, TAVI"),
         QStringLiteral("593538D39A837C74DE3EB1A613E3F5A85774C938A8EE1234")},
        {QStringLiteral("QERN"), U(u"Grüße 世界 😀"),
         QStringLiteral("F5E1941F36C8D01C72EF1D71F10E2C6BFBCEBD88DA7CBEEF")},
        {QStringLiteral("QERN"), QString(), QStringLiteral("0F0F")},
        {QStringLiteral("Z"), QStringLiteral("Z"), QStringLiteral("8AEB7A51")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnscrambleText(c.key, c.scrambled), c.plain);
        EXPECT_EQ(UnscrambleText(c.key, c.scrambled.toLower()), c.plain);
    }
}

// The 13 units of the text and the salt make 14 words, the 28 bytes written here.
TEST(ScramblerVectors, FileForm) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vector.cfg"));
    ASSERT_TRUE(
        WriteBytes(path, QByteArray::fromHex("eec68f202d76cb8869d3061ca453426ee0cb7efc1f3ebd525bf4a5c3")));
    EXPECT_EQ(ReadScrambledFile(QStringLiteral("QERN"), path), QStringLiteral("Language\tenu\n"));
}

// ---- Round trips and shapes. ----

TEST(Scrambler, RoundTrips) {
    QString everyUnit;
    // The loop ends when the 16-bit counter wraps from 0xFFFF to 0, which gives 65535 units.
    // U+0000 is left out because the writing side ends a text there.
    for (char16_t u = 1; u != 0; ++u) everyUnit.append(QChar(u));  // lone surrogates included
    const QString texts[] = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("Cmd=UserStatus\r\nUserid=someone\r\nStatus=12345678"),
        U(u"Привет, 世界! ÿĀ 😀"),
        everyUnit,
    };
    const QString keys[] = {QStringLiteral("QERN"), QStringLiteral("Z"), QString(), U(u"ключ")};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("round.dat"));
    for (const QString& key : keys) {
        for (const QString& t : texts) {
            const QString s = ScrambleText(key, t);
            // Four digits for each unit plus four for the salt; the file form below needs two
            // bytes for each instead.
            EXPECT_EQ(s.size(), 4 * (t.size() + 1));
            EXPECT_TRUE(kUpperHex.match(s).hasMatch());
            EXPECT_EQ(UnscrambleText(key, s), t);
            EXPECT_EQ(UnscrambleText(key, s.toLower()), t);

            ASSERT_TRUE(WriteScrambledFile(key, path, t));
            EXPECT_EQ(QFileInfo(path).size(), 2 * (t.size() + 1));
            EXPECT_EQ(ReadScrambledFile(key, path), t);
        }
    }
}

// The writing side stops at the first U+0000: of the five units only "ab" is kept, giving 4 * (2 +
// 1) = 12 digits as text and 2 * (2 + 1) = 6 bytes as a file. Reading has no such stop, as
// ZeroUnitsDoNotEndTheText shows.
TEST(Scrambler, TextEndsAtNul) {
    const QString t = QString::fromUtf16(u"ab\0cd", 5);
    const QString s = ScrambleText(QStringLiteral("QERN"), t);
    EXPECT_EQ(s.size(), 12);
    EXPECT_EQ(UnscrambleText(QStringLiteral("QERN"), s), QStringLiteral("ab"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nul.dat"));
    ASSERT_TRUE(WriteScrambledFile(QStringLiteral("QERN"), path, t));
    EXPECT_EQ(QFileInfo(path).size(), 6);
    EXPECT_EQ(ReadScrambledFile(QStringLiteral("QERN"), path), QStringLiteral("ab"));
}

TEST(Scrambler, EmptyTextIsSaltAlone) {
    const QString s = ScrambleText(QStringLiteral("QERN"), QString());
    EXPECT_EQ(s.size(), 4);
    EXPECT_TRUE(kUpperHex.match(s).hasMatch());
}

// None of the short inputs holds two whole groups, the least needed for one unit and its salt, so
// each gives an empty text. In the second list " 1A2" matters most: QString::toUInt skips leading
// blanks and would read it as 0x1A2, so the decoder has to insist on four real digits.
TEST(Scrambler, ShortOrMalformedTextForm) {
    for (const char* in : {"", "0", "ABCDEFG"})
        EXPECT_TRUE(UnscrambleText(QStringLiteral("QERN"), QString::fromLatin1(in)).isEmpty()) << in;
    // A group that is not a hexadecimal number decodes as 0.
    for (const char* bad : {"ZZZZ", "12G4", " 1A2", "-001"})
        EXPECT_EQ(UnscrambleText(QStringLiteral("QERN"), QString::fromLatin1(bad) + QStringLiteral("BEEF")),
                  UnscrambleText(QStringLiteral("QERN"), QStringLiteral("0000BEEF")))
            << bad;
}

// ---- Relations that hold whatever the constants are. ----

TEST(Scrambler, SaltsDifferBetweenCalls) {
    const QString t = QStringLiteral("same text");
    QSet<QString> outputs;
    for (int i = 0; i < 16; ++i) {
        const QString s = ScrambleText(QStringLiteral("QERN"), t);
        EXPECT_EQ(UnscrambleText(QStringLiteral("QERN"), s), t);
        outputs.insert(s);
    }
    // The salts may repeat by chance, so the test asks for more than one distinct output and not
    // for 16.
    EXPECT_GT(outputs.size(), 1);
}

TEST(Scrambler, KeystreamRelations) {
    const QString key1 = QStringLiteral("QERN");
    const QString key2 = QStringLiteral("Other");
    const QString t1 = U(u"first text ü世");
    const QString t2 = QStringLiteral("another one!!");
    // One loop indexes both texts, so they must be equally long; each has 13 units.
    ASSERT_EQ(t1.size(), t2.size());
    const QString a = ScrambleText(key1, t1);
    const QString b = ScrambleText(key1, t2);
    const QString c = ScrambleText(key2, t1);
    for (qsizetype i = 0; i < t1.size(); ++i) {
        // Without the unit and the salt, what is left depends only on the
        // key and the position, never on the text.
        const std::uint16_t ka = Group(a, i) ^ Salt(a) ^ t1.at(i).unicode();
        // The second text under the same key must leave the same remainder as the first.
        const std::uint16_t kb = Group(b, i) ^ Salt(b) ^ t2.at(i).unicode();
        const std::uint16_t kc = Group(c, i) ^ Salt(c) ^ t1.at(i).unicode();
        EXPECT_EQ(ka, kb) << i;
        // The running value depends on the position alone and is the same under both keys, so it
        // cancels out and only the two key values remain.
        EXPECT_EQ(ka ^ kc, KeyValue(key1) ^ KeyValue(key2)) << i;
    }
    // A wrong key garbles the text instead of failing.
    EXPECT_NE(UnscrambleText(key2, a), t1);
    // The number of groups sets the length, not the key, so a wrong key cannot be recognised by
    // the size of the result.
    EXPECT_EQ(UnscrambleText(key2, a).size(), t1.size());
}

TEST(Scrambler, FileFormMatchesTextForm) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.dat"));
    const QString t = U(u"Key\tValue ü 世");
    ASSERT_TRUE(WriteScrambledFile(QStringLiteral("QERN"), path, t));
    const QByteArray bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 2 * (t.size() + 1));
    const QString text = ScrambleText(QStringLiteral("QERN"), t);
    // The casts to unsigned char matter: where char is signed, a byte such as 0xC3 would widen to
    // a negative number and set the upper bits of the word.
    auto word = [&](qsizetype i) {
        return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[2 * i]) << 8) |
                                          static_cast<unsigned char>(bytes[2 * i + 1]));
    };
    // The two forms are made by separate calls with their own salts, so each salt is removed
    // before the words are compared.
    const std::uint16_t fileSalt = word(t.size());
    for (qsizetype i = 0; i < t.size(); ++i) EXPECT_EQ(word(i) ^ fileSalt, Group(text, i) ^ Salt(text)) << i;
}

// A check id is the first character of the token key scrambled with that same key: one unit and a
// salt, 4 * (1 + 1) = 8 digits. The ids differ only through the salt.
TEST(Scrambler, CheckIds) {
    QSet<QString> ids;
    for (int i = 0; i < 16; ++i) {
        const QString id = MakeCheckId();
        EXPECT_EQ(id.size(), 8);
        EXPECT_TRUE(kUpperHex.match(id).hasMatch());
        EXPECT_EQ(UnscrambleText(tavi::kTokenKey, id), tavi::kTokenKey.left(1));
        ids.insert(id);
    }
    EXPECT_GT(ids.size(), 1);
}

// ---- Files: writing whole, reading damaged input. ----

TEST(ScrambledFile, ReadDamagedOrMissing) {
    QTemporaryDir dir;
    const QString text = QStringLiteral("Language\tenu\nOEMCode\t025");
    const QString good = dir.filePath(QStringLiteral("good.cfg"));
    ASSERT_TRUE(WriteScrambledFile(QStringLiteral("QERN"), good, text));
    const QByteArray bytes = ReadBytes(good);

    QByteArray midDamage = bytes;
    // Bytes 4 and 5 hold unit 2, high byte first, so flipping bits of byte 4 by 0x5A changes that
    // unit by 0x5A00. Every other unit still decodes, because none depends on its neighbours.
    midDamage[4] = static_cast<char>(midDamage[4] ^ 0x5A);  // unit 2 only

    struct Case {
        const char* name;
        QByteArray content;
        QString expected;
    };
    // Fewer than two bytes hold no salt, and exactly two hold nothing else, so both read as empty.
    // With an odd length the last byte has to be dropped before the salt is taken, or the salt
    // would come from the wrong place and garble the whole text.
    const Case cases[] = {
        {"empty.cfg", QByteArray(), QString()},
        {"one.cfg", QByteArray(1, '\x12'), QString()},
        {"salt-only.cfg", QByteArray("\x12\x34", 2), QString()},
        {"odd.cfg", bytes + '\x7F', text},  // a stray byte is not a word
        {"mid.cfg", midDamage, text.left(2) + QChar(text.at(2).unicode() ^ 0x5A00) + text.mid(3)},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteBytes(path, c.content));
        EXPECT_EQ(ReadScrambledFile(QStringLiteral("QERN"), path), c.expected) << c.name;
    }
    EXPECT_TRUE(ReadScrambledFile(QStringLiteral("QERN"), QString()).isEmpty());
    EXPECT_TRUE(ReadScrambledFile(QStringLiteral("QERN"), dir.filePath(QStringLiteral("none"))).isEmpty());
    EXPECT_TRUE(ReadScrambledFile(QStringLiteral("QERN"), dir.path()).isEmpty());  // a folder
    // Backslashes separate folders too.
    QString windowsStyle = good;
    windowsStyle.replace(QLatin1Char('/'), QLatin1Char('\\'));
    EXPECT_EQ(ReadScrambledFile(QStringLiteral("QERN"), windowsStyle), text);
}

// Reading decodes every word before the salt; a unit that decodes to U+0000
// is part of the text, not its end.
TEST(ScrambledFile, ZeroUnitsDoNotEndTheText) {
    const QString key = QStringLiteral("QERN");
    // The hand-built form is the published one.
    ASSERT_EQ(FileForm(key, QStringLiteral("Language\tenu\n"), 0xA5C3),
              QByteArray::fromHex("eec68f202d76cb8869d3061ca453426ee0cb7efc1f3ebd525bf4a5c3"));

    // Zeros at the start, in the middle and at the end, so a reader that cuts or trims at any of
    // these places fails.
    const QString texts[] = {
        Units(u"\0"),
        Units(u"ab\0cd"),
        Units(u"\0\0x"),
        Units(u"Language\tenu\0\nOEMCode\t025\0"),
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zero.cfg"));
    for (const QString& t : texts) {
        // The salts 0x0000 and 0xFFFF are the extremes: the first leaves the mask unchanged, the
        // second flips every bit of it.
        for (const std::uint16_t salt : {0x0000, 0x1234, 0xFFFF}) {
            // The text is shown in hexadecimal because its zero units would not be visible in a
            // message.
            SCOPED_TRACE(t.toUtf8().toHex().toStdString() + " salt " + std::to_string(salt));
            const QByteArray bytes = FileForm(key, t, salt);
            ASSERT_TRUE(WriteBytes(path, bytes));
            const QString read = ReadScrambledFile(key, path);
            EXPECT_EQ(read.size(), t.size());
            EXPECT_EQ(read, t);
            // The text form of the same words reads the same.
            EXPECT_EQ(UnscrambleText(key, QString::fromLatin1(bytes.toHex().toUpper())), t);
        }
    }
}

TEST(ScrambledFile, WriteIsWholeAndAtomic) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cat.txt"));
    // The first content is longer than the second, so bytes left over from it would show up in the
    // text and in the size: "second" has 6 units and takes 2 * (6 + 1) = 14 bytes.
    ASSERT_TRUE(WriteScrambledFile(QStringLiteral("QERN"), path, QStringLiteral("first, longer content")));
    ASSERT_TRUE(WriteScrambledFile(QStringLiteral("QERN"), path, QStringLiteral("second")));
    EXPECT_EQ(ReadScrambledFile(QStringLiteral("QERN"), path), QStringLiteral("second"));
    EXPECT_EQ(QFileInfo(path).size(), 14);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("cat.txt")});

    // A target that cannot be written leaves nothing behind and says so.
    EXPECT_FALSE(WriteScrambledFile(QStringLiteral("QERN"), dir.filePath(QStringLiteral("no/such/x.dat")),
                                    QStringLiteral("x")));
    EXPECT_FALSE(WriteScrambledFile(QStringLiteral("QERN"), QString(), QStringLiteral("x")));
    // A folder in the way is not replaced.
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    // The rename onto the target must not remove a folder of that name; the call says false and
    // the folder is still there.
    EXPECT_FALSE(
        WriteScrambledFile(QStringLiteral("QERN"), dir.filePath(QStringLiteral("sub")), QStringLiteral("x")));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("sub"))).isDir());
}

// On a full file system a rewrite fails and the old file stays whole: the
// catalogue save renames what this writes over the catalogue. Texts below
// and above the 16 KiB a buffered writer would hold back.
TEST(ScrambledFile, FullFileSystemKeepsTheOldFile) {
    const QString key = QStringLiteral("QERN");
    // 28 units repeated 100 times make 2800 units, a file of 5602 bytes, so a truncated old file
    // is easy to tell from the whole one.
    const QString oldText = QStringLiteral("[CONFIG]\nLOGINUSERID=player\n").repeated(100);
    struct Case {
        const char* name;
        QString text;
    };
    // The sizes lie around 16384 bytes: 8191 units and the salt take 2 * 8192 = 16384 exactly,
    // 1000 units take 2002 and 20000 take 40002. A small text may fail only when its buffer is
    // flushed, a large one already during the writes, and both must be reported.
    const std::vector<Case> cases = {
        {"empty text (salt only)", QString()},
        {"one unit", QStringLiteral("x")},
        {"1000 units, under 16 KiB", QStringLiteral("0123456789").repeated(100)},
        {"8191 units, a 16 KiB file", QStringLiteral("a").repeated(8191)},
        {"20000 units, over 16 KiB", QStringLiteral("0123456789").repeated(2000)},
    };
    int ran = 0;
    std::string skipped;
    for (const fullfs::Mode mode : {fullfs::Mode::Tmpfs, fullfs::Mode::FileSizeLimit}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(fullfs::ModeName(mode)) + ": " + c.name);
            // Each case gets a folder of its own, so nothing left by one case can affect the file
            // comparison of the next.
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const fullfs::Outcome outcome = fullfs::Run(
                mode, dir.path(),
                [&](const QString& folder, const std::function<bool()>& makeFull) -> std::string {
                    const QString path = folder + QStringLiteral("/MyGame_enu.txt");
                    // The old file has to be complete before makeFull is called, since there is no
                    // room for it afterwards.
                    if (!WriteScrambledFile(key, path, oldText)) return "the first write failed";
                    const QByteArray before = ReadBytes(path);
                    if (!makeFull()) return "cannot fill the file system";
                    if (WriteScrambledFile(key, path, c.text)) return "the write on a full disk said true";
                    // The raw bytes are compared, not just the decoded text, so a rewrite of the
                    // same text with a new salt would be noticed too.
                    if (ReadBytes(path) != before)
                        return "the old file changed (" + std::to_string(ReadBytes(path).size()) + " bytes)";
                    if (ReadScrambledFile(key, path) != oldText) return "the old text is gone";
                    // Hidden files are listed as well, so a temporary file with a leading dot is
                    // found. Besides the catalogue only "filler" may be present.
                    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
                    for (const QString& name : left)
                        if (name != QLatin1String("MyGame_enu.txt") && name != QLatin1String("filler"))
                            return "a temp file is left: " + name.toStdString();
                    return {};
                });
            // A mode that cannot be set up is noted once and its remaining cases are passed over;
            // the other mode still gets its turn.
            if (!outcome.setUp) {
                skipped += std::string(fullfs::ModeName(mode)) + ": " + outcome.message + "; ";
                break;
            }
            ++ran;
            EXPECT_TRUE(outcome.passed) << outcome.message;
        }
    }
    // If neither mode could run, nothing was checked, and the test is reported as skipped instead
    // of passed. If one ran, the other's reason is only printed as a note.
    if (ran == 0) GTEST_SKIP() << "no full file system can be made here: " << skipped;
    if (!skipped.empty()) std::printf("[ note     ] %s\n", skipped.c_str());
}

}  // namespace
