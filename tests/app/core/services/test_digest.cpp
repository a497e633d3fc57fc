// Reply digest check and file fingerprint, on fixture files with published
// fingerprints.
#include <tavi/core/coreconstants.h>
#include <tavi/core/digest.h>
#include "testenv.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using coretest::Fixture;
using coretest::ReadBytes;
using coretest::WriteBytes;

namespace {

// The fingerprint of path as a string; "" when out stayed all zeros.
std::string Fingerprint(const QString& path) {
    // The buffer is filled with x first, so zeros found later must have been written by
    // GetFileHashCode. When the first byte is zero the whole buffer has to be, not just the start.
    char out[tavi::kFileHashCodeSize];
    std::memset(out, 'x', sizeof out);
    // The pointer belongs to path and ends in a zero, so it is good for the length of this call.
    GetFileHashCode(reinterpret_cast<const char16_t*>(path.utf16()), out);
    if (out[0] == '\0') {
        for (char c : out) EXPECT_EQ(c, '\0');
        return std::string();
    }
    // 62 characters and then the terminator, which the std::string built below relies on to find
    // its end.
    EXPECT_EQ(out[62], '\0');
    return std::string(out);
}

TEST(Md5Hex, Digests) {
    struct Case {
        QString text;
        const char* hex;
    };
    // The text is hashed as Latin-1 bytes. A character outside that set turns into a question mark
    // first.
    const Case cases[] = {
        {QString(), "d41d8cd98f00b204e9800998ecf8427e"},
        {QStringLiteral("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {QString::fromUtf16(u"\u00e9"), "3406877694691ddd1dfb0aca54681407"},   // one Latin-1 byte
        {QString::fromUtf16(u"a\u4e16"), "771d1f0f5e79495265522d3392ffbadb"},  // = "a?"
    };
    for (const Case& c : cases) EXPECT_EQ(GetMd5Hex(c.text), QLatin1String(c.hex));
    // It follows that different texts can share a digest, so equal digests do not prove equal text
    // once such characters occur.
    EXPECT_EQ(GetMd5Hex(QString::fromUtf16(u"a\u4e16")), GetMd5Hex(QStringLiteral("a?")));
}

TEST(VerifiedValue, Cases) {
    const QString check = tavi::kCheckText;
    ASSERT_EQ(check.size(), 13);
    const QString a = QStringLiteral("1");
    const QString b = QStringLiteral("3A9F0C11BEEF");
    // The digest covers both parts and the check text joined directly, without the "&" that
    // separates them in the reply.
    const QString d = GetMd5Hex(a + b + check);
    struct Case {
        QString reply;
        QString expected;
    };
    // A good reply is three parts, and the middle one is returned. Hex case does not matter and
    // the first part may be empty, but it is still covered: changing 1 to 2 with the old digest
    // fails. Each failure gives an empty string.
    const Case cases[] = {
        {a + '&' + b + '&' + d, b},
        {a + '&' + b + '&' + d.toUpper(), b},
        {'&' + b + '&' + GetMd5Hex(b + check), b},  // empty first part
        {a + '&' + b, QString()},                   // two parts
        {a + '&' + b + '&' + d + '&', QString()},   // four parts
        {a + b + d, QString()},                     // no "&"
        {a + '&' + b + '&' + GetMd5Hex(a + b), QString()},
        {QStringLiteral("2&") + b + '&' + d, QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetVerifiedValue(check, c.reply), c.expected) << c.reply.toStdString();
}

TEST(FileHashCode, PublishedFingerprints) {
    // Fixed values catch a change in the calculation itself, which the comparisons in Relations
    // would let through.
    EXPECT_EQ(Fingerprint(Fixture("one_byte.bin")),
              "415D835074B5970D3906B7C3646D960045DD6254B1B2F70C1768D455D2F637");
    EXPECT_EQ(Fingerprint(Fixture("module.bin")),
              "7281B8E40950120B866901ADDD9F7E5DB05F786188DF0AC22A2C4FA7426E61");
}

TEST(FileHashCode, Relations) {
    QTemporaryDir dir;
    const QByteArray module = ReadBytes(Fixture("module.bin"));
    // The offsets below need this size: 999 is the last byte.
    ASSERT_EQ(module.size(), 1000);
    const QString copy = dir.filePath(QStringLiteral("copy.so"));
    ASSERT_TRUE(WriteBytes(copy, module));
    const std::string original = Fingerprint(copy);
    EXPECT_EQ(original.size(), 62u);
    EXPECT_EQ(Fingerprint(copy), original);
    for (int offset : {0, 1, 499, 999}) {
        // Starts from the unchanged bytes each time, so exactly one bit differs from the original,
        // at the start, in the middle or at the very end.
        QByteArray changed = module;
        changed[offset] = static_cast<char>(changed[offset] ^ 1);
        const QString path = dir.filePath(QStringLiteral("changed.so"));
        ASSERT_TRUE(WriteBytes(path, changed));
        EXPECT_NE(Fingerprint(path), original) << offset;
    }
}

TEST(FileHashCode, NothingToFingerprint) {
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.so"));
    ASSERT_TRUE(WriteBytes(empty, QByteArray()));
    // An empty file is treated like a missing one: zeros, not the fingerprint of no data.
    EXPECT_EQ(Fingerprint(empty), "");
    EXPECT_EQ(Fingerprint(dir.filePath(QStringLiteral("missing.so"))), "");
    EXPECT_EQ(Fingerprint(dir.path()), "");  // a folder
    // A null QString still gives utf16() a valid pointer to an empty string, so the null pointer
    // needs its own call below.
    EXPECT_EQ(Fingerprint(QString()), "");

    char out[tavi::kFileHashCodeSize];
    std::memset(out, 'x', sizeof out);
    GetFileHashCode(nullptr, out);
    EXPECT_EQ(out[0], '\0');
    // Passes if the call returns at all, as there is no buffer to look at.
    GetFileHashCode(u"/nonexistent", nullptr);  // ignored
}

}  // namespace
