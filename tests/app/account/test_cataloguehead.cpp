// The catalogue file's first part as each of its readers sees it, one file
// content at a time, on a real file in the test's data folder: the
// catalogue opening its file (GameItemSet::Open), AppInfo's start-up read
// of the automatic-login choice (LoadMyGame) and the start-up login dialog
// (TAVILogin::LoadLoginInfo). A value a file does not give keeps what the
// reader had before.
#include "accounttest.h"

#include <tavi/account/tavilogin.h>
#include <tavi/catalogue/cataloguefile.h>
#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/dataprotect.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/scrambler.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace accounttest;

namespace {

// Drives the three readers over a table of file contents. Each Case row writes one file and states
// what each reader should take from it; Check replays the row against a fresh catalogue, the
// shared AppInfo and one login dialog, presetting values so that untouched ones can be told from
// read ones. The fixture points the shared AppInfo at one catalogue path and puts its settings
// back afterwards, so a test may change them freely. A second test covers how file names are built
// and recognised.
const QString kKept = QStringLiteral("kept");

// What the three readers make of one file. Unset: the reader keeps its own.
struct Seen {
    // Unset and empty differ: an unset userId expects the preset text back, while a set but empty
    // QString expects the reader to have cleared it.
    std::optional<bool> autoLogin;
    std::optional<QString> userId;
    std::optional<QString> password;
};

struct Case {
    const char* name;
    // Writes the file at path; does nothing for a missing file.
    std::function<void(const QString& path)> write;
    // An empty Seen, written {}, means that nothing at all may be taken from the file.
    Seen catalogue;
    std::optional<QString> updateTime;  // the catalogue's
    size_t games = 0;                   // the catalogue's
    // Kept apart from the dialog's choice because the two can differ for one file: with
    // AutoLogin=1 and later autologin=0, LoadMyGame ends with true and the dialog with false.
    std::optional<bool> start;          // LoadMyGame
    Seen dialog;
};

// A failed assertion leaves only this helper. The test is marked as failed, but the caller runs
// on.
void Scrambled(const QString& path, const QString& text) {
    ASSERT_TRUE(WriteScrambledFile(tavi::kScrambleKey, path, text));
}

// Puts the bytes down exactly as given, for contents that WriteScrambledFile would not produce,
// such as an empty file. Comparing the count also catches a short write and the -1 of a failed
// one.
void Raw(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A game table the catalogue takes one game from.
const QString kTable = QStringLiteral(
    "GameID\tGameType\tGameName\tGameTitle\tGameDescription\tGameDate\tUpdateTime\tMyUpdateTime\tStar\tHotCou"
    "nt\n"
    "GAME0001\tRacing\tOne\tT\tD\t2011\tU\tM\t3\t4\n");

class CatalogueHeadTest : public ::testing::Test {
protected:
    // AppInfo is one instance shared by the tests of the process, so the old values are saved
    // before anything is changed. The update address is saved too, since the first row's file
    // carries an UpdateURL.
    void SetUp() override {
        AppInfo* info = AppInfo::GetInstance();
        m_Language = info->m_Language;
        m_AutoLogin = info->m_AutoLogin;
        m_UpdateUrl = info->m_UpdateURL;
        info->m_Language = QStringLiteral("enu");
        ASSERT_TRUE(QDir().mkpath(info->m_GamesPath));
        // The name must match the language set above, as the readers build the path from the
        // language and are never handed m_Path.
        m_Path = JoinPath(info->m_GamesPath, QStringLiteral("MyGame_enu.txt"));
        QFile::remove(m_Path);
    }
    // Runs after a failed assertion as well, so the next test finds no file and the old settings.
    // The user and password are cleared, not restored.
    void TearDown() override {
        QFile::remove(m_Path);
        AppInfo* info = AppInfo::GetInstance();
        info->m_Language = m_Language;
        info->m_AutoLogin = m_AutoLogin;
        info->m_UpdateURL = m_UpdateUrl;
        info->m_CurUserID.clear();
        info->m_CurUserPassword.clear();
    }

    // Each reader in turn, once with the automatic-login choice it held
    // before set and once cleared, so that a kept value shows as kept.
    void Check(const Case& c, TAVILogin& dialog) {
        SCOPED_TRACE(c.name);
        // The row for a missing file writes nothing, so without this the file of the row before
        // would be read in its place.
        QFile::remove(m_Path);
        c.write(m_Path);
        AppInfo* info = AppInfo::GetInstance();
        // A row that gives no choice expects false in the first pass and true in the second; a row
        // that gives 1 expects true in both. One pass alone could not tell a kept true from a read
        // one.
        for (const bool before : {false, true}) {
            SCOPED_TRACE(before ? "held on" : "held off");
            auto expected = [&](const std::optional<bool>& v) { return v.value_or(before); };
            auto text = [&](const std::optional<QString>& v) { return v.value_or(kKept); };

            // Built anew in each pass, so the games counted below come from this one Open.
            GameItemSet catalogue{*AppInfo::GetInstance()};
            catalogue.m_sLanguage = QStringLiteral("enu");
            catalogue.m_bAutoLogin = before;
            catalogue.m_LoginUserID = catalogue.m_LoginPassword = catalogue.m_UpdateTime = kKept;
            // Open has to succeed for every row, even with the file missing or unreadable; such a
            // file shows only in the values that stay as they were.
            ASSERT_TRUE(catalogue.Open());
            EXPECT_EQ(catalogue.m_bAutoLogin, expected(c.catalogue.autoLogin));
            EXPECT_EQ(catalogue.m_LoginUserID, text(c.catalogue.userId));
            EXPECT_EQ(catalogue.m_LoginPassword, text(c.catalogue.password));
            EXPECT_EQ(catalogue.m_UpdateTime, text(c.updateTime));
            EXPECT_EQ(catalogue.GameItems.size(), c.games);

            info->m_AutoLogin = before;
            // The empty second argument selects the file of the current language.
            LoadMyGame(*info, QString());
            EXPECT_EQ(info->m_AutoLogin, expected(c.start));

            // Set again because LoadMyGame may just have changed it; otherwise the dialog would
            // start from the other reader's result.
            info->m_AutoLogin = before;
            info->m_CurUserID = info->m_CurUserPassword = kKept;
            dialog.LoadLoginInfo();
            EXPECT_EQ(info->m_AutoLogin, expected(c.dialog.autoLogin));
            // Compared with the AppInfo, not with the row: the box has to follow a kept choice
            // too, so a missing file with the choice held on must leave it checked.
            EXPECT_EQ(dialog.AutoLoginBox()->isChecked(), info->m_AutoLogin);
            EXPECT_EQ(info->m_CurUserID, text(c.dialog.userId));
            EXPECT_EQ(info->m_CurUserPassword, text(c.dialog.password));
        }
    }

    QString m_Path;
    QString m_Language;
    QString m_UpdateUrl;
    bool m_AutoLogin = false;
};

}  // namespace

TEST_F(CatalogueHeadTest, EachReaderSeesTheFileByOneRule) {
    // The file carries the sealed form while the first row expects the clear pw-1, so the readers
    // have to unseal it.
    const QString sealed = tavi::ProtectText(QStringLiteral("pw-1"));
    ASSERT_FALSE(sealed.isEmpty());
    // The arg call binds to the literal alone, before the table is appended, so the table's text
    // is never searched for place markers.
    const QString good =
        QStringLiteral(
            "[CONFIG]\nUpdateTime=2011/01/01\nUpdateURL=http://update.example/\nAutoLogin=1\n"
            "LoginUserID=alice\nLoginPassword=%1\nLoginFirstName=Al\nLoginLastName=Ice\n[DATA]\n")
            .arg(sealed) +
        kTable;
    const QString alice = QStringLiteral("alice");
    const QString pw = QStringLiteral("pw-1");
    const Case cases[] = {
        {"good, as a save writes it",
         [&](const QString& p) { Scrambled(p, good); },
         {true, alice, pw},
         QStringLiteral("2011/01/01"),
         1,
         true,
         {true, alice, pw}},
        {"missing", [](const QString&) {}, {}, std::nullopt, 0, std::nullopt, {}},
        {"empty", [](const QString& p) { Raw(p, QByteArray()); }, {}, std::nullopt, 0, std::nullopt, {}},
        {"text cut inside the first part",
         [](const QString& p) { Scrambled(p, QStringLiteral("[CONFIG]\nAutoLogin=1\nLoginUserID=ali")); },
         {true, QStringLiteral("ali"), std::nullopt},
         std::nullopt,
         0,
         true,
         {true, QStringLiteral("ali"), std::nullopt}},
        {"file cut by three bytes: its salt is gone",
         [&](const QString& p) {
             // Here the file is cut after scrambling, and nothing may be read from it. In the row
             // before, the file is whole and only its text is short, so AutoLogin and the partial
             // name "ali" still count.
             Scrambled(p, good);
             QFile file(p);
             ASSERT_TRUE(file.resize(file.size() - 3));
         },
         {},
         std::nullopt,
         0,
         std::nullopt,
         {}},
        {"plain text, not scrambled",
         [](const QString& p) {
             // The keys are legible as they stand, yet the row expects every reader to keep its
             // own values.
             Raw(p, QByteArrayLiteral("[CONFIG]\nAutoLogin=1\nLoginUserID=mallory\n[DATA]\n"));
         },
         {},
         std::nullopt,
         0,
         std::nullopt,
         {}},
        {"scrambled with another key",
         [](const QString& p) {
             ASSERT_TRUE(
                 WriteScrambledFile(QStringLiteral("ZZZZ"), p,
                                    QStringLiteral("[CONFIG]\nAutoLogin=1\nLoginUserID=mallory\n[DATA]\n")));
         },
         {},
         std::nullopt,
         0,
         std::nullopt,
         {}},
        {"line ends CR LF, keys in lower case, lines padded, [Data]",
         [](const QString& p) {
             // Blanks around the line are dropped, so "  autologin=1 " still gives true. No
             // password line is present, so the password stays as it was.
             Scrambled(p, QStringLiteral("[CONFIG]\r\n  autologin=1 \r\nloginuserid=bob\r\n[Data]\r\n"));
         },
         {true, QStringLiteral("bob"), std::nullopt},
         std::nullopt,
         0,
         true,
         {true, QStringLiteral("bob"), std::nullopt}},
        {"a key twice: the last counts, but the start-up stops at the first AutoLogin",
         [](const QString& p) {
             // There is no [CONFIG] line either: the keys count without it.
             Scrambled(p, QStringLiteral("AutoLogin=1\nLoginUserID=one\nautologin=0\nLoginUserID=two\n"));
         },
         {false, QStringLiteral("two"), std::nullopt},
         std::nullopt,
         0,
         true,
         {false, QStringLiteral("two"), std::nullopt}},
        {"hostile: markup, \"=\" first, a value with \"=\", a password in clear, keys after [DATA]",
         [](const QString& p) {
             // The first line has an empty key and names no user. A value runs from the first "="
             // to the line's end, so the markup arrives whole. "AutoLogin= 1" gives false, as the
             // blank is part of the value, and the lines after [data] change nothing.
             Scrambled(p, QStringLiteral("=LoginUserID=x\nLoginUserID=<a href=\"x\">eve</a>\n"
                                         "LoginPassword=not sealed\nAutoLogin= 1\nNoEquals\n"
                                         "  [data]  \nAutoLogin=1\nLoginUserID=after\n"));
         },
         {false, QStringLiteral("<a href=\"x\">eve</a>"), QStringLiteral("not sealed")},
         std::nullopt,
         0,
         false,
         {false, QStringLiteral("<a href=\"x\">eve</a>"), QStringLiteral("not sealed")}},
        {"an empty value clears",
         [](const QString& p) {
             Scrambled(p, QStringLiteral("LoginUserID=\nLoginPassword=\nAutoLogin=\n[DATA]\n"));
         },
         {false, QString(), QString()},
         std::nullopt,
         0,
         false,
         {false, QString(), QString()}},
    };
    TAVILogin dialog(Info(), Shell());
    // A fatal failure inside Check ends that row only; the rows after it still run.
    for (const Case& c : cases) Check(c, dialog);
}

// The file's name: a blank language names no file, so none of the readers
// reads one (not even "MyGame_ .txt"); LoadMyGame reads a named file in
// place of the language's own.
TEST_F(CatalogueHeadTest, FileNames) {
    using tavi::catalogue::CatalogueFilePath;
    AppInfo* info = AppInfo::GetInstance();
    EXPECT_EQ(CatalogueFilePath(QStringLiteral("/g"), QStringLiteral("enu")),
              QStringLiteral("/g/MyGame_enu.txt"));
    // A single blank counts as no language, just like a null string.
    EXPECT_TRUE(CatalogueFilePath(QStringLiteral("/g"), QStringLiteral(" ")).isEmpty());
    EXPECT_TRUE(CatalogueFilePath(QStringLiteral("/g"), QString()).isEmpty());

    // This is the name that plain joining would give for the blank language. The file really
    // exists, so a reader that built the name that way would pick up its values and fail below.
    const QString blank = JoinPath(info->m_GamesPath, QStringLiteral("MyGame_ .txt"));
    Scrambled(blank, QStringLiteral("AutoLogin=1\nLoginUserID=blank\n"));
    info->m_Language = QStringLiteral(" ");
    info->m_AutoLogin = false;
    info->m_CurUserID.clear();
    LoadMyGame(*info, QString());
    EXPECT_FALSE(info->m_AutoLogin);
    TAVILogin dialog(Info(), Shell());
    dialog.LoadLoginInfo();
    EXPECT_FALSE(info->m_AutoLogin);
    EXPECT_TRUE(info->m_CurUserID.isEmpty());
    GameItemSet catalogue{*AppInfo::GetInstance()};
    catalogue.m_sLanguage = QStringLiteral(" ");
    // Opening without a file name still succeeds and leaves the user empty.
    ASSERT_TRUE(catalogue.Open());
    EXPECT_TRUE(catalogue.m_LoginUserID.isEmpty());
    // TearDown removes only m_Path, so files with other names are removed here.
    QFile::remove(blank);

    const QString other = JoinPath(info->m_GamesPath, QStringLiteral("other.txt"));
    Scrambled(other, QStringLiteral("AutoLogin=1"));
    // The language is still blank and the choice still false, so a true afterwards can only come
    // from the named file.
    LoadMyGame(*info, other);
    EXPECT_TRUE(info->m_AutoLogin);
    QFile::remove(other);

    // A save's temporary names, as the start-up sweep finds them.
    using tavi::catalogue::IsCatalogueTempName;
    EXPECT_EQ(tavi::catalogue::CatalogueTempPath(QStringLiteral("/g/MyGame_enu.txt")),
              QStringLiteral("/g/MyGame_enu.txt___.bak"));
    EXPECT_TRUE(IsCatalogueTempName(QStringLiteral("MyGame_enu.txt___.bak")));
    // After the .bak there may be a dot and six more characters, as in a1B2c3; the eight of
    // toolong7 below are refused. The catalogue's own name must not match either.
    EXPECT_TRUE(IsCatalogueTempName(QStringLiteral("MyGame_enu.txt___.bak.a1B2c3")));
    EXPECT_FALSE(IsCatalogueTempName(QStringLiteral("MyGame_enu.txt")));
    EXPECT_FALSE(IsCatalogueTempName(QStringLiteral("MyGame_enu.txt___.bak.toolong7")));
    EXPECT_FALSE(IsCatalogueTempName(QStringLiteral("Home_enu.txt___.bak")));
}
