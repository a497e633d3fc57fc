// The text reader: encodings by byte-order mark, line ends, the UTF-8 rules,
// long lines across the 1024-byte buffer, the whole-file UTF-16 reader and
// the splitter.
#include <updater/textfile.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "updaterenv.h"

using namespace updatertest;

namespace {

// Checks the text reader, the whole-file UTF-16 reader and the splitter on small inputs with exact
// expected results. The reader tests write bytes to a temporary file, open it and compare either
// the lines or the joined text. Encoded inputs are built from the same QString where possible, so
// a difference points to the decoding and not to the sample. The splitter needs no file and is
// tested without the fixture.
class TextFileTest : public ::testing::Test {
protected:
    // Uses one default name, so each call overwrites the file of the call before. A failed write
    // is reported with EXPECT because ASSERT can't be used in a function that returns a value.
    QString File(const QByteArray& bytes, const QString& name = QStringLiteral("t.txt")) {
        const QString path = m_Dir.filePath(name);
        EXPECT_TRUE(WriteBytes(path, bytes));
        return path;
    }
    // An empty code page leaves the reader's own default in place. The loop stops at the first
    // false from ReadLine, so an empty line inside the file or at its end is kept in the list.
    QStringList Lines(const QString& path, const QByteArray& codePage = QByteArray()) {
        CTextFileRead reader(path);
        if (!codePage.isEmpty()) reader.SetCodePage(codePage);
        QStringList lines;
        QString line;
        while (reader.ReadLine(line)) lines.append(line);
        return lines;
    }
    QTemporaryDir m_Dir;
};

// Puts the three-byte mark in front; without it the reader would take the same bytes as ANSI.
QByteArray Utf8Bom(const QString& text) { return QByteArray("\xEF\xBB\xBF") + text.toUtf8(); }

}  // namespace

TEST_F(TextFileTest, EncodingByByteOrderMark) {
    struct Case {
        const char* name;
        QByteArray bytes;
        CTextFileBase::TextEncoding encoding;
        QString text;  // ReadAll with CR LF, ANSI read as ISO-8859-1
    };
    // Holds characters of one, two and three UTF-8 bytes and a CR LF, so one text covers the
    // widths the decoder knows.
    const QString sample = QStringLiteral("a\u00e9\u4e2d\r\nb");
    // A mark counts only when complete: EF BB without BF stays in the text as two ANSI characters,
    // and a single FF is too short to be one. In UTF-16 an unpaired last byte is dropped.
    const Case cases[] = {
        {"utf16le", Utf16Le(sample), CTextFileBase::UNI16_LE, sample},
        {"utf16be", Utf16Be(sample), CTextFileBase::UNI16_BE, sample},
        {"utf8", Utf8Bom(sample), CTextFileBase::UTF_8, sample},
        {"EF BB and another byte",
         QByteArray("\xEF\xBB"
                    "A\r\nb"),
         CTextFileBase::ANSI,
         QStringLiteral("\u00ef\u00bb"
                        "A\r\nb")},
        {"EF BB alone", QByteArray("\xEF\xBB"), CTextFileBase::ANSI, QStringLiteral("\u00ef\u00bb")},
        {"plain", QByteArray("x=1\r\ny"), CTextFileBase::ANSI, QStringLiteral("x=1\r\ny")},
        {"one byte", QByteArray("\xFF"), CTextFileBase::ANSI, QStringLiteral("\u00ff")},
        {"mark only", QByteArray("\xFF\xFE"), CTextFileBase::UNI16_LE, QString()},
        {"odd last byte", Utf16Le(QStringLiteral("ab")) + "c", CTextFileBase::UNI16_LE, QStringLiteral("ab")},
        {"empty", QByteArray(), CTextFileBase::ANSI, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTextFileRead reader(File(c.bytes));
        // Makes the ANSI rows independent of the machine's locale, since ISO-8859-1 turns each
        // byte into the character of the same number.
        reader.SetCodePage("ISO-8859-1");
        EXPECT_TRUE(reader.IsOpen());
        EXPECT_EQ(reader.GetEncoding(), c.encoding);
        QString text;
        // True even for the empty file, where ReadLine gives no line at all.
        EXPECT_TRUE(reader.ReadAll(text));
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(TextFileTest, LineEndsInEveryEncoding) {
    struct Case {
        QString text;
        QStringList lines;
    };
    // CR LF is one line end, and a CR or LF by itself is one too. So "a\r\r\nb" ends "a" at the
    // first CR and an empty line at the CR LF, while "a\n\rb" holds two ends in the wrong order
    // for a pair. An end at the very end of the text opens one more, empty line.
    const Case cases[] = {
        {QStringLiteral("a\r\nb\r\n"), {"a", "b", ""}},
        {QStringLiteral("a\rb\nc"), {"a", "b", "c"}},
        {QStringLiteral("a\r\r\nb"), {"a", "", "b"}},
        {QStringLiteral("a\n\rb"), {"a", "", "b"}},
        {QStringLiteral("\n"), {"", ""}},
        {QStringLiteral("a\r"), {"a", ""}},
        {QStringLiteral("a"), {"a"}},
    };
    using Encode = QByteArray (*)(const QString&);
    // The lambdas capture nothing, so they convert to plain function pointers. Latin-1 loses
    // nothing here because the texts are plain ASCII.
    const std::pair<const char*, Encode> encodings[] = {
        {"ansi", [](const QString& t) { return t.toLatin1(); }},
        {"utf8", [](const QString& t) { return Utf8Bom(t); }},
        {"utf16le", [](const QString& t) { return Utf16Le(t); }},
        {"utf16be", [](const QString& t) { return Utf16Be(t); }},
    };
    for (const auto& [name, encode] : encodings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.text.toStdString());
            const QString path = File(encode(c.text));
            EXPECT_EQ(Lines(path), c.lines);
        }
    }
    // Nothing after a byte-order mark is one empty line; an empty file has
    // no line at all.
    EXPECT_EQ(Lines(File(Utf16Le(QString()))), QStringList{QString()});
    EXPECT_EQ(Lines(File(QByteArray())), QStringList());

    // ReadAll with CR LF gives a CR LF file back as it was.
    CTextFileRead reader(File(QByteArray("a\r\nb\r\n")));
    QString all;
    // The lines are "a", "b" and an empty one. Joining them with CR LF gives the closing line end
    // back without adding another.
    EXPECT_TRUE(reader.ReadAll(all, QStringLiteral("\r\n")));
    EXPECT_EQ(all, QStringLiteral("a\r\nb\r\n"));
}

TEST_F(TextFileTest, Utf8DecodedAsSpecified) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    // For C3 41 the lead gives 3 and the follower 41 gives 1 in its low six bits, so 3 * 64 + 1 =
    // C1. A sequence cut off by the end gives one replacement character for its two bytes, whereas
    // the four-byte lead and its three followers give one each.
    const Case cases[] = {
        {"two bytes", QByteArray("\xC3\xA9"), QStringLiteral("\u00e9")},
        {"three bytes", QByteArray("\xE4\xB8\xAD"), QStringLiteral("\u4e2d")},
        {"lone continuation byte",
         QByteArray("\x80"
                    "a"),
         QStringLiteral("\ufffd"
                        "a")},
        // A four-byte lead is no character; the bytes after it stand alone.
        {"four-byte lead", QByteArray("\xF0\x9F\x98\x80"), QStringLiteral("\ufffd\ufffd\ufffd\ufffd")},
        // Following bytes are taken unchecked: six bits of "A".
        {"unchecked follower",
         QByteArray("\xC3"
                    "A"),
         QStringLiteral("\u00c1")},
        {"cut off by the end", QByteArray("x\xE4\xB8"), QStringLiteral("x\ufffd")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Lines(File(QByteArray("\xEF\xBB\xBF") + c.bytes)), QStringList{c.text});
    }
}

TEST_F(TextFileTest, LongLineAcrossTheBuffer) {
    QString longLine;
    // 3000 characters need more than two buffers even at one byte each. The repeating alphabet
    // makes the text easy to tell apart when looking at a failure.
    for (int i = 0; i < 3000; ++i) longLine.append(QChar(u'a' + i % 26));
    const QString withWide = longLine.left(1500) + QStringLiteral("\u00e9\u4e2d") + longLine.mid(1500);
    for (const QByteArray& bytes :
         {(longLine + QStringLiteral("\r\nend")).toLatin1(), Utf8Bom(withWide + QStringLiteral("\r\nend")),
          Utf16Le(withWide + QStringLiteral("\r\nend"))}) {
        const QStringList lines = Lines(File(bytes));
        ASSERT_EQ(lines.size(), 2);
        // The two inputs with a mark carry the two extra wide characters, hence 3002; the Latin-1
        // input is made from the plain line and stays at 3000.
        EXPECT_EQ(lines[0].size(), bytes.startsWith("\xEF") || bytes.startsWith("\xFF") ? 3002 : 3000);
        EXPECT_EQ(lines[1], QStringLiteral("end"));
    }
}

TEST_F(TextFileTest, AnsiThroughTheCodePage) {
    const QString path = File(QByteArray("caf\xE9 \x80"));
    // The file is the same in both calls, so only the code page can make the difference: E9 is the
    // same letter in both, but 80 is a control character here and the euro sign below.
    EXPECT_EQ(Lines(path, "ISO-8859-1"), QStringList{QStringLiteral("caf\u00e9 \u0080")});
    EXPECT_EQ(Lines(path, "windows-1252"), QStringList{QStringLiteral("caf\u00e9 \u20ac")});
    // The default is the locale's character set; plain ASCII reads the same
    // under any of them.
    CTextFileRead reader(File(QByteArray("APP=1.0,1.1")));
    EXPECT_FALSE(reader.GetCodePage().isEmpty());
    QString text;
    EXPECT_TRUE(reader.ReadAll(text));
    EXPECT_EQ(text, QStringLiteral("APP=1.0,1.1"));
}

TEST_F(TextFileTest, UnreadableFilesAreAtTheirEnd) {
    // A missing file, a folder and an empty path must behave alike.
    for (const QString& path : {m_Dir.filePath(QStringLiteral("missing.txt")), m_Dir.path(), QString()}) {
        CTextFileRead reader(path);
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_TRUE(reader.IsEndOfFile());
        // Starts with old text to show that a failed read empties the caller's string instead of
        // leaving it.
        QString text = QStringLiteral("old");
        EXPECT_FALSE(reader.ReadLine(text));
        EXPECT_FALSE(reader.ReadAll(text));
        EXPECT_TRUE(text.isEmpty());
    }
}

TEST_F(TextFileTest, ReadUnicodeFile) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    // Unlike CTextFileRead, this reader takes a file without a mark as UTF-16LE. It removes the
    // line ends at the close of the text, in whatever mix, and keeps those between lines.
    const Case cases[] = {
        {"with mark", Utf16Le(QStringLiteral("KEY\tText\r\nB\tb")), QStringLiteral("KEY\tText\r\nB\tb")},
        {"without mark", Utf16Le(QStringLiteral("KEY\tText"), false), QStringLiteral("KEY\tText")},
        {"trailing blank lines", Utf16Le(QStringLiteral("a\r\n\r\n\n\r")), QStringLiteral("a")},
        {"ends at NUL", Utf16Le(QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd")),
         QStringLiteral("ab")},
        {"odd last byte", Utf16Le(QStringLiteral("ab")) + "x", QStringLiteral("ab")},
        {"mark only", QByteArray("\xFF\xFE"), QString()},
        {"empty", QByteArray(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadUnicodeFile(File(c.bytes)), c.text);
    }
    // A missing file gives the same result as an empty one, so a caller can't tell them apart by
    // the text.
    EXPECT_EQ(ReadUnicodeFile(m_Dir.filePath(QStringLiteral("missing.txt"))), QString());
}

TEST(SplitTextTest, Pieces) {
    struct Case {
        QString text;
        QString separator;
        QStringList pieces;
    };
    // A separator ends a piece, so one at the end adds nothing: "a,b," gives two pieces and "," a
    // single empty one. Leading and doubled separators do give empty pieces. An empty separator
    // leaves the text whole.
    const Case cases[] = {
        {QStringLiteral("a,b,"), QStringLiteral(","), {"a", "b"}},
        {QStringLiteral(",a"), QStringLiteral(","), {"", "a"}},
        {QString(), QStringLiteral(","), {}},
        {QStringLiteral("a,,b"), QStringLiteral(","), {"a", "", "b"}},
        {QStringLiteral(","), QStringLiteral(","), {""}},
        {QStringLiteral("abc"), QStringLiteral(","), {"abc"}},
        {QStringLiteral("k\tv\r\n\r\nx"), QStringLiteral("\r\n"), {"k\tv", "", "x"}},
        {QStringLiteral("a\r\nb\r\n"), QStringLiteral("\r\n"), {"a", "b"}},
        {QStringLiteral("abc"), QString(), {"abc"}},
    };
    for (const Case& c : cases) {
        QStringList pieces;
        SplitText(c.text, c.separator, pieces);
        EXPECT_EQ(pieces, c.pieces) << c.text.toStdString();
    }
    QStringList kept{QStringLiteral("first")};
    // Pieces are appended to the list, so a caller that reuses one has to clear it first.
    SplitText(QStringLiteral("a,b"), QStringLiteral(","), kept);
    EXPECT_EQ(kept, (QStringList{"first", "a", "b"}));
}
