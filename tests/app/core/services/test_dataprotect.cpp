// Protection of stored secrets: round trips, the per-user key file, and
// rejection of altered, malformed or foreign values.
#include <tavi/core/dataprotect.h>
#include "testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using coretest::ReadBytes;
using coretest::WriteBytes;
using tavi::ProtectText;
using tavi::UnprotectText;

namespace {

// Keeps the permission bits with the set-id and sticky bits and drops the file type. A failed stat
// gives 0, so a missing file cannot pass a comparison with 0600.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// GoogleTest makes a new fixture object for each test, so each starts with its own empty folder
// and no keys from another test.
class DataProtect : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The keys subfolder is not created here. The first ProtectText with such a path has to make
    // it along with the key file.
    QString Key(const char* name = "protect.key") const {
        return dir.filePath(QStringLiteral("keys/") + QString::fromLatin1(name));
    }
};

TEST_F(DataProtect, RoundTrips) {
    const QString texts[] = {
        QString(),
        QStringLiteral("1234"),
        QStringLiteral("correct horse battery staple"),
        QString::fromUtf16(u"pässwörd 世界 😀"),
        QString(2000, QLatin1Char('p')),
    };
    const QRegularExpression form(QStringLiteral("^v1:[A-Za-z0-9+/=]+$"));
    for (const QString& t : texts) {
        const QString sealed = ProtectText(t, Key());
        ASSERT_FALSE(sealed.isEmpty());
        EXPECT_TRUE(form.match(sealed).hasMatch()) << sealed.toStdString();
        // Each string contains the empty string, so for empty text a character is searched for
        // that the form above already rules out.
        EXPECT_FALSE(sealed.contains(t.isEmpty() ? QStringLiteral("\x01") : t));
        // Filled beforehand, so that the empty text too must be written by UnprotectText and not
        // merely left alone.
        QString plain = QStringLiteral("junk");
        EXPECT_TRUE(UnprotectText(sealed, plain, Key()));
        EXPECT_EQ(plain, t);
    }
    // A fresh nonce every time.
    EXPECT_NE(ProtectText(QStringLiteral("same"), Key()), ProtectText(QStringLiteral("same"), Key()));
}

TEST_F(DataProtect, KeyFileIsPrivateAndKept) {
    EXPECT_FALSE(QFileInfo::exists(Key()));
    const QString sealed = ProtectText(QStringLiteral("pin 0000"), Key());
    ASSERT_FALSE(sealed.isEmpty());
    EXPECT_EQ(QFileInfo(Key()).size(), 32);
    EXPECT_EQ(ModeOf(Key()), mode_t(0600));
    // The raw key is compared around a second ProtectText. A replaced key would make every value
    // sealed earlier unreadable.
    const QByteArray key = ReadBytes(Key());
    ProtectText(QStringLiteral("again"), Key());
    EXPECT_EQ(ReadBytes(Key()), key);  // never replaced
    // Only the key file is left in its folder: no temporaries.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("keys"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("protect.key")});

    // Wider permissions are narrowed on the next use.
    ASSERT_EQ(::chmod(QFile::encodeName(Key()).constData(), 0644), 0);
    QString plain;
    // The narrowing happens while opening a value, not only while sealing one, and the wider mode
    // does not make the key unusable.
    EXPECT_TRUE(UnprotectText(sealed, plain, Key()));
    EXPECT_EQ(ModeOf(Key()), mode_t(0600));
}

TEST_F(DataProtect, DefaultKeyInDataFolder) {
    EXPECT_EQ(tavi::DefaultProtectKeyPath(), coretest::DataHome() + QStringLiteral("/TAVI/protect.key"));
    // Without a path both calls use the default key, which lies in the data folder and not in this
    // fixture's own folder.
    const QString sealed = ProtectText(QStringLiteral("secret"));
    ASSERT_FALSE(sealed.isEmpty());
    EXPECT_EQ(ModeOf(tavi::DefaultProtectKeyPath()), mode_t(0600));
    QString plain;
    EXPECT_TRUE(UnprotectText(sealed, plain));
    EXPECT_EQ(plain, QStringLiteral("secret"));
}

TEST_F(DataProtect, AlteredValuesRejected) {
    const QString sealed = ProtectText(QStringLiteral("my password"), Key());
    ASSERT_FALSE(sealed.isEmpty());
    const QByteArray blob = QByteArray::fromBase64(sealed.mid(3).toLatin1());
    // A 12-byte nonce, then 11 bytes of cipher text, as many as "my password" has, then a 16-byte
    // tag: 39 in all. The positions below depend on this layout.
    ASSERT_EQ(blob.size(), 12 + 11 + 16);

    QStringList bad;
    // The first and last byte of each part are covered: 0 and 11, 12 and 22, 23 and 38. One
    // flipped bit in any of them must be enough for rejection.
    for (int pos : {0, 11, 12, 20, 22, 23, 30, 38}) {  // nonce, cipher text, tag
        QByteArray b = blob;
        b[pos] = static_cast<char>(b[pos] ^ 0x01);
        bad << QStringLiteral("v1:") + QString::fromLatin1(b.toBase64());
    }
    // Besides the altered bytes, the form itself is tested. 27 bytes is one less than nonce and
    // tag need together, so it cannot hold even an empty text.
    bad << QStringLiteral("v1:") + QString::fromLatin1(blob.left(blob.size() - 1).toBase64())  // truncated
        << QStringLiteral("v1:") + QString::fromLatin1(blob.left(27).toBase64())               // too short
        << QStringLiteral("v2:") + sealed.mid(3)                                               // other format
        << sealed.mid(3)                                                                       // no prefix
        << QStringLiteral("v1:***") << QStringLiteral("v1:") << QString()
        << QStringLiteral("v1:") + QString(100000, QLatin1Char('A'));  // oversized
    for (const QString& s : bad) {
        QString plain = QStringLiteral("junk");
        EXPECT_FALSE(UnprotectText(s, plain, Key())) << s.left(80).toStdString();
        // A failed call must clear the output, so a caller that ignores the result does not go on
        // with old text.
        EXPECT_TRUE(plain.isEmpty());
    }
}

TEST_F(DataProtect, WrongOrMissingKeyRejected) {
    const QString sealed = ProtectText(QStringLiteral("1234"), Key("a.key"));
    // Makes b.key exist, so the next failure comes from a wrong key and not from a missing one.
    ASSERT_FALSE(ProtectText(QStringLiteral("x"), Key("b.key")).isEmpty());  // another key
    QString plain;
    EXPECT_FALSE(UnprotectText(sealed, plain, Key("b.key")));
    // Opening never creates a key.
    EXPECT_FALSE(UnprotectText(sealed, plain, Key("c.key")));
    EXPECT_FALSE(QFileInfo::exists(Key("c.key")));

    // A damaged key file is neither used nor replaced.
    ASSERT_TRUE(WriteBytes(Key("short.key"), QByteArray(31, 'k')));
    // 31 bytes is one short of a key. Sealing reports failure with an empty string, which cannot
    // be mistaken for a sealed value, since even empty text seals to something.
    EXPECT_TRUE(ProtectText(QStringLiteral("x"), Key("short.key")).isEmpty());
    EXPECT_EQ(ReadBytes(Key("short.key")), QByteArray(31, 'k'));
    // Nor is a link posing as the key file.
    ASSERT_TRUE(QFile::link(Key("a.key"), Key("link.key")));
    // The link points to the good a.key, so the refusal is due to the link and not to what it
    // leads to.
    EXPECT_TRUE(ProtectText(QStringLiteral("x"), Key("link.key")).isEmpty());
    // The value still opens with its own key, so the failures above were not caused by a bad
    // value, and a.key came through the link attempt unchanged.
    EXPECT_TRUE(UnprotectText(sealed, plain, Key("a.key")));
    EXPECT_EQ(plain, QStringLiteral("1234"));
}

}  // namespace
