// The catalogue file on real files in a temp folder: what Save writes (read
// back by the fake's independent reader and by the program's other reader,
// LoadMyGame), what Open makes of lists written by the fake's independent
// writer, and what a failed or nested save leaves behind.
#include "catenv.h"
#include "fakeweb/catalogue_writer.h"
#include "fullfs.h"

#include <tavi/catalogue/cataloguefile.h>
#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/scrambler.h>

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

using namespace cattest;

namespace {

// The equals sign, the space and the letter outside ASCII are there because the first part of the
// file is made of name=value lines. A reader that cut at the wrong sign, trimmed too much or lost
// the encoding would not give this text back.
const QString kPassword = QStringLiteral("pa=ss w\u00f6rd!");

// The first of two games: every stored column away from its default, line
// feeds and tabs in the escaped texts, backslashes before "n" and "t" in
// columns that are not escaped.
GameItem FirstGame() {
    GameItem g;
    g.GameID = QStringLiteral("AB123456");
    g.GameType = QStringLiteral("Sports");
    // The line feed and the tab are real characters here, the same ones that end a row and part
    // two cells in the file. Save has to write them as backslash n and backslash t, or this one
    // name would break its row apart.
    g.GameName = QStringLiteral("Tennis\nCup\tPro");
    g.GameTitle = QStringLiteral("Title\twith tab");
    g.GameDescription = QStringLiteral("Line one\nLine two\n\tindented");
    g.GameDate = QStringLiteral("2011/03/04");
    g.UpdateTime = QStringLiteral("2011/05/01 10:00:00");
    g.MyUpdateTime = QStringLiteral("2011/06/02 11:12:13");
    g.Star = -3;
    // The largest value of a signed 32-bit integer, so it must come back unchanged. One more,
    // 2147483648, is read as 0, as the table of numbers in ReaderTable shows.
    g.HotCount = 2147483647;
    // Holds a backslash followed by n and one followed by t. If the reader turned escapes back in
    // this column, the path would come out with a line feed in place of "\n" and a tab in place of
    // "\t".
    g.ExeName = QStringLiteral("C:\\new\\tennis.exe");
    g.ExePath = QStringLiteral("D:\\tools\\next");
    g.ExeURL = QStringLiteral("http://web.example/play?a=1&b=2");
    g.IsSupportASR = true;
    g.IsSupportIPhone = true;
    g.IsSupportAndroid = false;
    g.IsSupportKeybord = true;
    g.IsSupportMouse = false;
    g.IsSupportJoystick = true;
    g.IsSupport2P = true;
    g.PlayGameType = QStringLiteral("2");
    g.IsTestGame = true;
    g.OP_CODE = QStringLiteral("OP\\t7");
    g.GameTitle0 = QStringLiteral("Second\ntitle");
    g.GameDescription0 = QStringLiteral("Second\tdescription");
    g.CheckSumOfGameModule = QStringLiteral("AAAA,BBBB");
    g.PreviousCheckSum = QStringLiteral("CCCC");
    g.IsMyGame = true;
    g.IsUpdated = true;
    g.PlayCount = 42;
    g.URLOFVIDEO01 = QStringLiteral("http://video.example/a.wmv");
    g.DownloadStdLink = QStringLiteral("http://download.example/games/TAVI_AB123456_s.zip");
    g.DownloadStatus = Code(PackageState::Deleted);
    g.PurchaseGameID = QStringLiteral("STORE-1");
    g.UserPauseTAVIGameUpdate = true;
    g.CurrentTotalSize = 123456789;
    g.CurrentDownloadSize = -5;
    return g;
}

// Complements FirstGame: the Android and mouse flags, false there, are true here, and many columns
// are left unset to show that defaults survive a save as well. The ID starts with zeros, which
// would be lost if it were ever handled as a number, and the name has characters outside ASCII.
GameItem SecondGame() {
    GameItem g;
    g.GameID = QStringLiteral("00000120");
    g.GameType = QStringLiteral("Racing");
    g.GameName = QString::fromUtf8("Kart \xE2\x80\x94 \xE7\x8E\xA9");
    g.Star = 5;
    g.DownloadStatus = Code(PackageState::Installed);
    g.IsSupportAndroid = true;
    g.IsSupportMouse = true;
    g.PlayGameType = QStringLiteral("1");
    return g;
}

// Every stored column of two entries, compared one by one.
void ExpectSameStoredFields(const GameItem& a, const GameItem& b) {
    // Each column name is paired with a getter that gives the value as text, so that one
    // comparison serves strings, numbers and flags alike, and the name can be printed with a
    // mismatch.
    const std::pair<const char*, std::function<QString(const GameItem&)>> fields[] = {
        {"GameID", [](const GameItem& g) { return g.GameID; }},
        {"GameType", [](const GameItem& g) { return g.GameType; }},
        {"GameName", [](const GameItem& g) { return g.GameName; }},
        {"GameTitle", [](const GameItem& g) { return g.GameTitle; }},
        {"GameDescription", [](const GameItem& g) { return g.GameDescription; }},
        {"GameDate", [](const GameItem& g) { return g.GameDate; }},
        {"UpdateTime", [](const GameItem& g) { return g.UpdateTime; }},
        {"MyUpdateTime", [](const GameItem& g) { return g.MyUpdateTime; }},
        {"Star", [](const GameItem& g) { return QString::number(g.Star); }},
        {"HotCount", [](const GameItem& g) { return QString::number(g.HotCount); }},
        {"ExeName", [](const GameItem& g) { return g.ExeName; }},
        {"ExePath", [](const GameItem& g) { return g.ExePath; }},
        {"ExeURL", [](const GameItem& g) { return g.ExeURL; }},
        {"IsSupportASR", [](const GameItem& g) { return QString::number(g.IsSupportASR); }},
        {"IsSupportIPhone", [](const GameItem& g) { return QString::number(g.IsSupportIPhone); }},
        {"IsSupportAndroid", [](const GameItem& g) { return QString::number(g.IsSupportAndroid); }},
        {"IsSupportKeybord", [](const GameItem& g) { return QString::number(g.IsSupportKeybord); }},
        {"IsSupportMouse", [](const GameItem& g) { return QString::number(g.IsSupportMouse); }},
        {"IsSupportJoystick", [](const GameItem& g) { return QString::number(g.IsSupportJoystick); }},
        {"IsSupport2P", [](const GameItem& g) { return QString::number(g.IsSupport2P); }},
        {"PlayGameType", [](const GameItem& g) { return g.PlayGameType; }},
        {"IsTestGame", [](const GameItem& g) { return QString::number(g.IsTestGame); }},
        {"OP_CODE", [](const GameItem& g) { return g.OP_CODE; }},
        {"GameTitle0", [](const GameItem& g) { return g.GameTitle0; }},
        {"GameDescription0", [](const GameItem& g) { return g.GameDescription0; }},
        {"CheckSumOfGameModule", [](const GameItem& g) { return g.CheckSumOfGameModule; }},
        {"PreviousCheckSum", [](const GameItem& g) { return g.PreviousCheckSum; }},
        {"IsMyGame", [](const GameItem& g) { return QString::number(g.IsMyGame); }},
        {"IsUpdated", [](const GameItem& g) { return QString::number(g.IsUpdated); }},
        {"PlayCount", [](const GameItem& g) { return QString::number(g.PlayCount); }},
        {"URLOFVIDEO01", [](const GameItem& g) { return g.URLOFVIDEO01; }},
        {"DownloadStdLink", [](const GameItem& g) { return g.DownloadStdLink; }},
        {"DownloadStatus", [](const GameItem& g) { return QString::number(g.DownloadStatus); }},
        {"PurchaseGameID", [](const GameItem& g) { return g.PurchaseGameID; }},
        {"UserPauseTAVIGameUpdate",
         [](const GameItem& g) { return QString::number(g.UserPauseTAVIGameUpdate); }},
        {"CurrentTotalSize", [](const GameItem& g) { return QString::number(g.CurrentTotalSize); }},
        {"CurrentDownloadSize", [](const GameItem& g) { return QString::number(g.CurrentDownloadSize); }},
    };
    // Ties this table to the fake's column list: a column added there without a getter here fails
    // at once instead of going unchecked. The assertion leaves just this helper, so the calling
    // test carries on after it.
    ASSERT_EQ(std::size(fields), fakeweb::GameColumns().size());
    for (const auto& [name, get] : fields) EXPECT_EQ(S(get(a)), S(get(b))) << name;
}

// Goes through the fake's reader and not through GameItemSet, so a mistake that Save and Open had
// in common could not cancel itself out.
fakeweb::ParsedCatalogue ReadBack(const QString& path) {
    return fakeweb::ParseCatalogue(fakeweb::ReadScrambled(S(path)));
}

// Writes a list with the fake's writer at the catalogue path of set and
// opens it as the catalogue.
void OpenText(GameItemSet& set, const std::string& text) {
    // The set needs its language before this call, because the catalogue path is empty without
    // one. A failed write leaves the helper but not the test that called it.
    ASSERT_TRUE(fakeweb::WriteScrambled(S(set.GetCatalogueFilePath()), text));
    EXPECT_TRUE(set.Open());
}

}  // namespace

// Save takes the update address and the automatic login from the shared AppInfo, while the login
// values come from the set. The test therefore changes AppInfo between steps to tell which side a
// value came from, and the order of the steps matters.
TEST(CatalogueFile, RoundTripOfTwoGames) {
    CatalogueFolder folder;
    AppInfo* info = AppInfo::GetInstance();
    info->m_AutoLogin = true;
    info->m_UpdateURL = QStringLiteral("http://update.example/TAVI/");
    info->m_Language = QStringLiteral("enu");

    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = QStringLiteral("enu");
    set.m_UpdateTime = QStringLiteral("2011/05/01 10:00:00");
    set.m_LoginUserID = QStringLiteral("alice");
    set.m_LoginPassword = kPassword;
    set.m_LoginFirstName = QStringLiteral("Alice");
    set.m_LoginLastName = QStringLiteral("Smith");
    set.GameItems.push_back(FirstGame());
    set.GameItems.push_back(SecondGame());

    // Captures from before the first save, so the search for the password at the end covers every
    // save and read of this test.
    LogCapture log;
    ASSERT_TRUE(set.Save());
    const QString path = set.GetCatalogueFilePath();
    EXPECT_EQ(path, folder.Games() + QStringLiteral("MyGame_enu.txt"));
    EXPECT_TRUE(QFileInfo(path).isFile());
    // Save writes to this temporary name first. After a good save it must be gone.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("___.bak")));
    // The entries in memory keep their own texts.
    EXPECT_EQ(set.GameItems[0].GameName, QStringLiteral("Tennis\nCup\tPro"));

    // As the independent reader sees it: LF-only lines, the first part in
    // order, the header, 37 cells a row, escapes only where they belong.
    const std::string text = fakeweb::ReadScrambled(S(path));
    // Must stop the test when nothing was read, because back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const fakeweb::ParsedCatalogue raw = fakeweb::ParseCatalogue(text);
    EXPECT_TRUE(raw.lfOnly);
    // With 0 as the start position rfind can match at the very beginning alone, so the result 0
    // means that the text starts with this line. The login password below is tested in the same
    // way.
    EXPECT_EQ(text.rfind("[CONFIG]\n", 0), 0u);
    ASSERT_EQ(raw.configLines.size(), 7u);
    EXPECT_EQ(raw.configLines[0], "UpdateTime=2011/05/01 10:00:00");
    EXPECT_EQ(raw.configLines[1], "UpdateURL=http://update.example/TAVI/");
    EXPECT_EQ(raw.configLines[2], "AutoLogin=1");
    EXPECT_EQ(raw.configLines[3], "LoginUserID=alice");
    // Just the prefix is compared, since what follows it is not the readable password. That the
    // value can be turned back is shown further down, when the second set opens the file.
    EXPECT_EQ(raw.configLines[4].rfind("LoginPassword=v1:", 0), 0u);
    EXPECT_EQ(raw.configLines[5], "LoginFirstName=Alice");
    EXPECT_EQ(raw.configLines[6], "LoginLastName=Smith");
    EXPECT_EQ(text.find(S(kPassword)), std::string::npos) << "the password is stored in clear";
    EXPECT_EQ(raw.header, fakeweb::GameColumns());
    ASSERT_EQ(raw.rows.size(), 2u);
    // 37 is the number of stored columns, the same as the number of getters in
    // ExpectSameStoredFields.
    EXPECT_EQ(raw.rows[0].size(), 37u);
    // In the file the name holds a backslash and a letter where memory holds one control
    // character; the doubled backslashes are C++ spelling.
    EXPECT_EQ(raw.rows[0].at("GameName"), "Tennis\\nCup\\tPro");
    EXPECT_EQ(raw.rows[0].at("GameDescription"), "Line one\\nLine two\\n\\tindented");
    // The package state is stored as its decimal code, and this is the number behind
    // PackageState::Deleted, which FirstGame sets.
    EXPECT_EQ(raw.rows[0].at("DownloadStatus"), "268435456");
    EXPECT_EQ(raw.rows[0].at("Star"), "-3");
    EXPECT_EQ(raw.rows[0].at("IsTestGame"), "1");
    EXPECT_EQ(raw.rows[1].at("GameID"), "00000120");

    // Read back by the program's reader: every column of both games.
    GameItemSet again{*AppInfo::GetInstance()};
    again.m_sLanguage = QStringLiteral("enu");
    // Emptied so that the address found after Open can have come from nowhere but the file.
    info->m_UpdateURL.clear();
    ASSERT_TRUE(again.Open());
    ASSERT_EQ(again.GameItems.size(), 2u);
    // Compared with freshly built games and not with those in the first set, so a change that Save
    // made to its own entries would show up too.
    ExpectSameStoredFields(again.GameItems[0], FirstGame());
    ExpectSameStoredFields(again.GameItems[1], SecondGame());
    EXPECT_EQ(again.m_UpdateTime, set.m_UpdateTime);
    EXPECT_EQ(info->m_UpdateURL, QStringLiteral("http://update.example/TAVI/"));
    EXPECT_TRUE(again.m_bAutoLogin);
    EXPECT_EQ(again.m_LoginUserID, QStringLiteral("alice"));
    EXPECT_EQ(again.m_LoginPassword, kPassword);
    EXPECT_EQ(again.m_LoginFirstName, QStringLiteral("Alice"));
    EXPECT_EQ(again.m_LoginLastName, QStringLiteral("Smith"));

    // The start-up reader of the first part takes the automatic login.
    info->m_AutoLogin = false;
    // The flag was cleared on the line before, so true has to come from the stored "AutoLogin=1".
    // The same call is made below with the opposite start value.
    LoadMyGame(*info, QString());
    EXPECT_TRUE(info->m_AutoLogin);

    // Automatic login off: "AutoLogin=0" and the four login values empty.
    info->m_AutoLogin = false;
    // This set still holds the user name, password and names it has just read. That they are
    // stored empty shows that the flag in AppInfo decides, not the members of the set.
    ASSERT_TRUE(again.Save());
    const fakeweb::ParsedCatalogue off = ReadBack(path);
    ASSERT_EQ(off.configLines.size(), 7u);
    EXPECT_EQ(off.configLines[2], "AutoLogin=0");
    EXPECT_EQ(off.configLines[3], "LoginUserID=");
    EXPECT_EQ(off.configLines[4], "LoginPassword=");
    EXPECT_EQ(off.configLines[5], "LoginFirstName=");
    EXPECT_EQ(off.configLines[6], "LoginLastName=");
    // Set to the wrong value on purpose, so that the false checked below must be the result of
    // reading "AutoLogin=0".
    info->m_AutoLogin = true;
    LoadMyGame(*info, QString());
    EXPECT_FALSE(info->m_AutoLogin);

    for (const QString& line : log.Lines()) EXPECT_FALSE(line.contains(kPassword)) << S(line);
}

// Each case bends a good list with build, has the fake write it, opens it as the catalogue and
// hands the set and the log to check. List, set and log are new for each case, but AppInfo is
// shared, so a case that changes it leaves the change to the cases after it.
TEST(CatalogueFile, ReaderTable) {
    CatalogueFolder folder;
    AppInfo* info = AppInfo::GetInstance();
    auto game = [](const std::string& id) { return fakeweb::MakeGame(id, "Game " + id); };
    // Two good games surround or precede whatever a case adds, so a case also shows that a bad row
    // does not take its neighbours with it.
    auto base = [&] {
        fakeweb::CatalogueText t;
        t.config = {{"UpdateTime", "2011/01/01"}};
        t.games = {game("GAME0001"), game("GAME0002")};
        return t;
    };
    // The IDs in list order, so one comparison catches a row that was lost, doubled or moved.
    auto ids = [](const GameItemSet& s) {
        std::vector<std::string> out;
        for (const GameItem& g : s.GameItems) out.push_back(S(g.GameID));
        return out;
    };
    using Ids = std::vector<std::string>;
    // Eight tabs make nine cells, which is one too few for a row to be kept. The next text has
    // nine tabs and so ten cells, ending with 3 for Star and 4 for HotCount, and is the shortest
    // row that is accepted here.
    const std::string cells9 = "GAME0009\tA\tB\tC\tD\tE\tF\tG\t1";
    const std::string cells10 = "GAME0010\tRacing\tTen\tT\tD\t2011\tU\tM\t3\t4";

    // build runs before the list is written and check after it was opened. Both return nothing,
    // which the fatal assertions inside them need: such an assertion leaves the lambda, and the
    // loop goes on with the next case.
    struct Case {
        const char* name;
        std::function<void(fakeweb::CatalogueText&)> build;
        std::function<void(GameItemSet&, const LogCapture&)> check;
    };
    const Case cases[] = {
        {"columns reordered, lower case, extra columns",
         [](fakeweb::CatalogueText& t) {
             // Reversing the columns and then putting an unknown one fourth and another last
             // leaves no cell where a reader going by position would look for it. Cells have to be
             // found by the header name, whatever its case.
             std::reverse(t.columns.begin(), t.columns.end());
             t.columns.insert(t.columns.begin() + 3, "ExtraColumn");
             t.columns.push_back("AnotherOne");
             t.lowerCaseHeader = true;
             t.games[0].Set("ExtraColumn", "ignored").Set("Star", "5").Set("GameName", "Multi\nLine");
         },
         [&](GameItemSet& s, const LogCapture&) {
             // The size is settled here before the entries are indexed below; an index past the
             // end would be undefined.
             ASSERT_EQ(ids(s), (Ids{"GAME0001", "GAME0002"}));
             EXPECT_EQ(s.GameItems[0].Star, 5);
             EXPECT_EQ(s.GameItems[0].GameName, QStringLiteral("Multi\nLine"));
             // The case sets neither the link nor the iPhone flag: both come from the fake's
             // MakeGame, and finding them intact shows that columns the case did not touch were
             // matched too.
             EXPECT_EQ(s.GameItems[0].DownloadStdLink,
                       QStringLiteral("http://download.example/games/TAVI_GAME0001_s.zip"));
             EXPECT_TRUE(s.GameItems[0].IsSupportIPhone);
         }},
        {"9 cells skipped, 10 cells kept with the rest at defaults, longer rows cut",
         [&](fakeweb::CatalogueText& t) {
             // The third row has 52 cells: ten values, 40 empty ones, then x and y. That is far
             // past the 37 columns, and the surplus must be dropped without harm to the game
             // itself.
             t.extraLines = {
                 cells9, cells10,
                 "GAME0011\tRacing\tEleven\tT\tD\t2011\tU\tM\t3\t4\t" + std::string(40, '\t') + "x\ty"};
         },
         [&](GameItemSet& s, const LogCapture&) {
             // GAME0009 with its nine cells is gone, while the games after it are kept and move
             // up, so GAME0010 is found at index 2.
             ASSERT_EQ(ids(s), (Ids{"GAME0001", "GAME0002", "GAME0010", "GAME0011"}));
             const GameItem& ten = s.GameItems[2];
             EXPECT_EQ(ten.GameName, QStringLiteral("Ten"));
             EXPECT_EQ(ten.HotCount, 4);
             EXPECT_TRUE(ten.ExeName.isEmpty());
             EXPECT_FALSE(ten.IsSupportIPhone);
             EXPECT_EQ(ten.CurrentDownloadSize, 0);
             EXPECT_EQ(s.GameItems[3].GameName, QStringLiteral("Eleven"));
         }},
        {"[data] in lower case", [](fakeweb::CatalogueText& t) { t.dataMarker = "[data]"; },
         [&](GameItemSet& s, const LogCapture&) {
             EXPECT_EQ(ids(s), (Ids{"GAME0001", "GAME0002"}));
         }},
        {"first part: a line starting with \"=\", an empty lower-case updatetime",
         [](fakeweb::CatalogueText& t) {
             // The value is all that follows the first equals sign, so "bob=b" stays whole. The
             // line with no name before the sign is passed over.
             t.config = {{"", "ignored"}, {"updatetime", ""}, {"NoEquals", "x"}, {"loginuserid", "bob=b"}};
         },
         [&](GameItemSet& s, const LogCapture&) {
             // The loop below starts each set with "before", so an empty text here means that a
             // name with an empty value overwrites the member and does not leave it alone.
             EXPECT_TRUE(s.m_UpdateTime.isEmpty());
             EXPECT_EQ(s.m_LoginUserID, QStringLiteral("bob=b"));
             EXPECT_EQ(s.GameItems.size(), 2u);
         }},
        {"placeholders of ExeName and ExePath",
         [](fakeweb::CatalogueText& t) {
             // The two columns follow different rules. In ExeName %PROGRAMFILES% and %AppData% are
             // replaced but %appdata% stays as written, while ExePath accepts %appdata%,
             // %ProgramFiles% and %APPDATA%. What follows the placeholder, with its slashes, is
             // kept as it stands.
             t.games[0].Set("ExeName", "%PROGRAMFILES%\\Games\\a.exe").Set("ExePath", "%appdata%\\TAVI\\x");
             t.games[1].Set("ExeName", "%appdata%\\b.exe").Set("ExePath", "%ProgramFiles%");
             t.games.push_back(fakeweb::MakeGame("GAME0003", "Three")
                                   .Set("ExeName", "%AppData%/c.exe")
                                   .Set("ExePath", "%APPDATA%/d"));
         },
         [&](GameItemSet& s, const LogCapture&) {
             ASSERT_EQ(s.GameItems.size(), 3u);
             const QString pf = GetProgramFilesFolder();
             const QString ad = GetAppDataPath();
             EXPECT_EQ(s.GameItems[0].ExeName, pf + QStringLiteral("\\Games\\a.exe"));
             EXPECT_EQ(s.GameItems[0].ExePath, ad + QStringLiteral("\\TAVI\\x"));
             EXPECT_EQ(s.GameItems[1].ExeName, QStringLiteral("%appdata%\\b.exe"));  // exact case only
             EXPECT_EQ(s.GameItems[1].ExePath, pf);
             EXPECT_EQ(s.GameItems[2].ExeName, ad + QStringLiteral("/c.exe"));
             EXPECT_EQ(s.GameItems[2].ExePath, ad + QStringLiteral("/d"));
         }},
        {"unusable game IDs skipped and logged",
         [](fakeweb::CatalogueText& t) {
             // Game IDs turn up as folder names in paths such as /games/AB123456/bin_S, so
             // separators, dots that mean a folder and an empty ID cannot be used. Eight IDs here
             // and the one with a control character below make the nine log lines expected.
             for (const char* id : {"", "/", "\\", "..", ".", "../GAME0001", "a/b", "x\\y"})
                 t.games.push_back(fakeweb::MakeGame(id, "bad"));
             // The hex escape ends at M because M is no hex digit. With a letter from A to F next,
             // the compiler would read it as part of the escape and the ID would be a different
             // one.
             t.games.push_back(fakeweb::MakeGame(std::string("GA\x01ME"), "bad"));
             t.games.push_back(fakeweb::MakeGame("GAME0003", "good"));
         },
         [&](GameItemSet& s, const LogCapture& log) {
             EXPECT_EQ(ids(s), (Ids{"GAME0001", "GAME0002", "GAME0003"}));
             EXPECT_EQ(log.Matching(QStringLiteral("skipped: unusable GameID")).size(), 9);
         }},
        {"numbers: out of 32 bits, not a number, negative",
         [](fakeweb::CatalogueText& t) {
             // A value that does not fit gives 0 and is not wrapped round: 99999999999 cut to 32
             // bits would be 1215752191, and 2147483648 would turn into -2147483648. "12abc" gives
             // 0 too, not the 12 it starts with, while a plain negative such as -7 is a valid
             // number.
             t.games[0]
                 .Set("Star", "4294967296")
                 .Set("HotCount", "99999999999")
                 .Set("PlayCount", "-7")
                 .Set("DownloadStatus", "268435456")
                 .Set("CurrentTotalSize", "2147483648")
                 .Set("CurrentDownloadSize", "12abc");
             // A flag needs a number here: "yes" is read as false and "1" as true.
             t.games[1].Set("DownloadStatus", "-2").Set("IsMyGame", "yes").Set("IsUpdated", "1");
         },
         [&](GameItemSet& s, const LogCapture& log) {
             const GameItem& g = s.GameItems[0];
             EXPECT_EQ(g.Star, 0);
             EXPECT_EQ(g.HotCount, 0);
             EXPECT_EQ(g.PlayCount, -7);
             EXPECT_EQ(g.DownloadStatus, 268435456);
             EXPECT_EQ(g.CurrentTotalSize, 0);
             EXPECT_EQ(g.CurrentDownloadSize, 0);
             // Kept because this is the catalogue file. The same -2 in a Home list is refused, as
             // HomeListStatusCodesThatNameNoState shows.
             EXPECT_EQ(s.GameItems[1].DownloadStatus, -2);  // kept, logged
             EXPECT_TRUE(log.Holds(QStringLiteral("negative DownloadStatus -2")));
             EXPECT_FALSE(s.GameItems[1].IsMyGame);
             EXPECT_TRUE(s.GameItems[1].IsUpdated);
         }},
        {"backslash n and t turned back only in the escaped columns",
         [](fakeweb::CatalogueText& t) {
             // Each doubled backslash is one character in the file, so all five texts carry a
             // backslash before n or t. Name and title get a line feed and a tab back, while type,
             // program name and path must keep both characters.
             t.extraLines = {
                 "GAME0003\tType\\nX\tName\\nX\tTitle\\tX\tD\t2011\tU\tM\t1\t2\tC:\\new\\a.exe\tC:\\"
                 "tmp\\next"};
         },
         [&](GameItemSet& s, const LogCapture&) {
             ASSERT_EQ(s.GameItems.size(), 3u);
             const GameItem& g = s.GameItems[2];
             EXPECT_EQ(g.GameType, QStringLiteral("Type\\nX"));
             EXPECT_EQ(g.GameName, QStringLiteral("Name\nX"));
             EXPECT_EQ(g.GameTitle, QStringLiteral("Title\tX"));
             EXPECT_EQ(g.ExeName, QStringLiteral("C:\\new\\a.exe"));
             EXPECT_EQ(g.ExePath, QStringLiteral("C:\\tmp\\next"));
         }},
        {"CR LF lines, blank lines, an empty first cell keeps its place",
         [](fakeweb::CatalogueText& t) {
             // The carriage returns must not end up in the values: the UpdateTime checked below
             // would otherwise be longer by one character.
             t.lineEnd = "\r\n";
             // With GameType first and empty, the row of GAME0001 begins with a tab. A reader that
             // trimmed the whole line would lose that cell and shift the others one to the left,
             // so the ID would be taken for the type.
             std::swap(t.columns[0], t.columns[1]);  // GameType first
             t.games[0].Set("GameType", "");
             t.extraLines = {"", "   "};
         },
         [&](GameItemSet& s, const LogCapture&) {
             ASSERT_EQ(ids(s), (Ids{"GAME0001", "GAME0002"}));
             EXPECT_TRUE(s.GameItems[0].GameType.isEmpty());
             EXPECT_EQ(s.GameItems[0].GameName, QStringLiteral("Game GAME0001"));
             EXPECT_EQ(s.m_UpdateTime, QStringLiteral("2011/01/01"));
         }},
        {"a password stored in clear by an earlier version",
         [](fakeweb::CatalogueText& t) {
             // Without the "v1:" prefix the value is taken as it stands. The next save writes it
             // with the prefix, and the second set then has to get the same password from the new
             // form.
             t.config = {{"AutoLogin", "1"}, {"LoginUserID", "old"}, {"LoginPassword", "plain secret"}};
         },
         [&](GameItemSet& s, const LogCapture& log) {
             EXPECT_TRUE(s.m_bAutoLogin);
             EXPECT_EQ(s.m_LoginPassword, QStringLiteral("plain secret"));
             // Without this the save would write the four login values empty, and there would be
             // no password line to look at.
             info->m_AutoLogin = true;
             ASSERT_TRUE(s.Save());
             const fakeweb::ParsedCatalogue saved = ReadBack(s.GetCatalogueFilePath());
             ASSERT_EQ(saved.configLines.size(), 7u);
             EXPECT_EQ(saved.configLines[4].rfind("LoginPassword=v1:", 0), 0u);
             GameItemSet again{*AppInfo::GetInstance()};
             // The language is part of the file name, so the second set needs the same one to
             // reach the file just saved.
             again.m_sLanguage = s.m_sLanguage;
             again.Open();
             EXPECT_EQ(again.m_LoginPassword, QStringLiteral("plain secret"));
             EXPECT_EQ(again.m_LoginUserID, QStringLiteral("old"));
             for (const QString& line : log.Lines())
                 EXPECT_FALSE(line.contains(QStringLiteral("plain secret")));
         }},
        {"no file: nothing read, first-part members kept", [](fakeweb::CatalogueText&) {},
         [&](GameItemSet& s, const LogCapture&) {
             // By now OpenText has written and opened the list, so the set holds two games.
             // Opening again without the file counts as success and empties the games, but leaves
             // the members of the first part alone.
             QFile::remove(s.GetCatalogueFilePath());
             s.m_UpdateTime = QStringLiteral("kept");
             EXPECT_TRUE(s.Open());
             EXPECT_TRUE(s.GameItems.empty());
             EXPECT_EQ(s.m_UpdateTime, QStringLiteral("kept"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeweb::CatalogueText t = base();
        c.build(t);
        GameItemSet set{*AppInfo::GetInstance()};
        set.m_sLanguage = QStringLiteral("enu");
        // A start value that no list contains, so a check can tell a member that was overwritten
        // from one that was never touched.
        set.m_UpdateTime = QStringLiteral("before");
        // Made anew for each case, so that counts such as the nine skipped IDs are not mixed with
        // messages of other cases.
        LogCapture log;
        OpenText(set, t.Text());
        c.check(set, log);
    }
}

TEST(CatalogueFile, SuspendedSavesAndNoLanguage) {
    CatalogueFolder folder;
    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = QStringLiteral("enu");
    set.GameItems.push_back(FirstGame());
    ASSERT_TRUE(set.Save());
    const QString path = set.GetCatalogueFilePath();
    // The raw bytes are kept, not the parsed games, so any rewriting of the file would be noticed
    // even if it meant the same.
    const QByteArray before = ReadBytes(path);

    // While an automatic login went unanswered, a save adds no game, and
    // with no change of a game's own to write it leaves the file alone.
    set.m_bAutoLoginButInternetError = true;
    set.GameItems.push_back(SecondGame());
    {
        LogCapture log;
        EXPECT_FALSE(set.Save());
        // Naming the catalogue's own path makes no difference: the save is held back in the same
        // way as the one without a path.
        EXPECT_FALSE(set.Save(path));
        EXPECT_TRUE(log.Holds(QStringLiteral("m_bAutoLoginButInternetError == true , so ignore Save!")));
    }
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("___.bak")));
    set.m_bAutoLoginButInternetError = false;
    EXPECT_TRUE(set.Save());
    // With the flag down the second game is written at last, so the bytes have to differ now.
    EXPECT_NE(ReadBytes(path), before);

    // No language: nothing is written anywhere.
    GameItemSet none{*AppInfo::GetInstance()};
    none.GameItems.push_back(FirstGame());
    LogCapture log;
    EXPECT_TRUE(none.GetCatalogueFilePath().isEmpty());
    EXPECT_FALSE(none.Save());
    EXPECT_TRUE(log.Holds(QStringLiteral("no language: nothing saved")));
    // With an empty catalogue path the temporary name would be nothing but this ending, which
    // would land in the working folder. The next line looks for the same stray file in the games
    // folder.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("___.bak")));
    EXPECT_FALSE(QFileInfo::exists(folder.Games() + QStringLiteral("___.bak")));
}

// After an account reply that did not come (offline), the catalogue in
// memory may hold server data that was not brought up to date: a save then
// writes only what the user and the installs changed into the stored file,
// and keeps everything else as stored.
TEST(CatalogueFile, SuspendedSavesKeepTheUsersOwnChanges) {
    CatalogueFolder folder;
    AppInfo* info = AppInfo::GetInstance();
    // Login values are stored only while this is on. Without it the file would have an empty user
    // ID, and the later check for "alice" could not tell a kept value from a lost one.
    info->m_AutoLogin = true;
    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = QStringLiteral("enu");
    set.m_UpdateTime = QStringLiteral("2011/05/01 10:00:00");
    set.m_LoginUserID = QStringLiteral("alice");
    set.GameItems.push_back(FirstGame());
    set.GameItems.push_back(SecondGame());
    ASSERT_TRUE(set.Save());
    const QString path = set.GetCatalogueFilePath();

    // No usable reply: the flag is set as the account requests set it.
    set.On_RegisterResponse(QString());
    // The empty reply alone has raised the flag. Everything below depends on it, so the test stops
    // here if it is down.
    ASSERT_TRUE(set.m_bAutoLoginButInternetError);

    // What the catalogue would have taken from the server meanwhile.
    set.m_UpdateTime = QStringLiteral("2099/01/01 00:00:00");
    set.m_LoginUserID = QStringLiteral("bob");
    GameItem newer = SecondGame();
    newer.GameID = QStringLiteral("NEWGAME1");
    set.GameItems.push_back(newer);
    // Both references are taken after the last game was added, and they serve down to the expected
    // values, where the paths are copied from them.
    GameItem& first = set.GameItems[0];
    GameItem& second = set.GameItems[1];
    // This change and the ones to UpdateTime, Star, IsUpdated and the link stay in memory during
    // the suspended saves. The stored file must keep "Tennis", -3, true and so on until the flag
    // is down.
    first.GameName = QStringLiteral("Renamed by the server");
    first.UpdateTime = QStringLiteral("2099/01/01 00:00:00");
    first.Star = 1;
    first.IsUpdated = false;
    second.DownloadStdLink = QStringLiteral("http://download.example/other.zip");
    // What the user and an install did meanwhile.
    first.DownloadStatus = Code(PackageState::Installed);
    first.ExeName = QStringLiteral("/games/AB123456/bin_S/tennis");
    first.ExePath = QStringLiteral("/games/AB123456/bin_S/");
    // Zero is a value like any other here: it has to replace the stored 123456789, and the 0 below
    // the stored -5.
    first.CurrentTotalSize = 0;
    first.CurrentDownloadSize = 0;
    second.DownloadStatus = Code(PackageState::Transferring);
    second.CurrentTotalSize = 7000;
    second.CurrentDownloadSize = 3000;
    {
        // My Games changes save at once.
        LogCapture log;
        // Each of the two calls saves by itself, hence the two log lines expected. No Save is
        // called in between, so the changes made above to states, paths and sizes reach the file
        // through these calls.
        set.RemoveMyGame(first.GameID);
        set.AddMyGame(second.GameID);
        EXPECT_EQ(log.Matching(QStringLiteral("so only the games' own changes are saved")).size(), 2);
        EXPECT_FALSE(log.Holds(QStringLiteral("so ignore Save!")));
    }
    // SecondGame leaves this time empty, so AddMyGame must have filled it in. The test takes the
    // value from memory because it cannot know it beforehand.
    const QString added = set.GameItems[1].MyUpdateTime;
    ASSERT_FALSE(added.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("___.bak")));
    {
        // Nothing of the games' own is left to write: the file stays.
        const QByteArray before = ReadBytes(path);
        LogCapture log;
        // The games' own columns now equal the stored ones, so there is nothing to write and the
        // result is false. The renamed game and the added one still differ from the file, but do
        // not count while saves are suspended.
        EXPECT_FALSE(set.Save());
        EXPECT_TRUE(log.Holds(QStringLiteral("so ignore Save!")));
        EXPECT_EQ(ReadBytes(path), before);
    }

    GameItemSet stored{*AppInfo::GetInstance()};
    stored.m_sLanguage = QStringLiteral("enu");
    stored.Open();
    EXPECT_EQ(S(stored.m_UpdateTime), "2011/05/01 10:00:00");
    EXPECT_EQ(S(stored.m_LoginUserID), "alice");
    ASSERT_EQ(stored.GameItems.size(), 2u) << "a game the stored file lacks is not added";
    // The user's own fields come from memory, the rest as it was stored.
    GameItem expectFirst = FirstGame();
    // The expected game starts as it was first stored and takes over just the games' own columns:
    // state, program name and path, the two sizes, and IsMyGame, which RemoveMyGame cleared. A
    // server value that had slipped into the file would show as a mismatch.
    expectFirst.DownloadStatus = Code(PackageState::Installed);
    expectFirst.ExeName = first.ExeName;
    expectFirst.ExePath = first.ExePath;
    expectFirst.CurrentTotalSize = 0;
    expectFirst.CurrentDownloadSize = 0;
    expectFirst.IsMyGame = false;
    ExpectSameStoredFields(stored.GameItems[0], expectFirst);
    GameItem expectSecond = SecondGame();
    expectSecond.DownloadStatus = Code(PackageState::Transferring);
    expectSecond.CurrentTotalSize = 7000;
    expectSecond.CurrentDownloadSize = 3000;
    expectSecond.IsMyGame = true;
    expectSecond.MyUpdateTime = added;
    ExpectSameStoredFields(stored.GameItems[1], expectSecond);

    // A usable reply later: saves write the whole catalogue again.
    set.m_bAutoLoginButInternetError = false;
    // With the flag down the server's changes and the third game are written as well.
    EXPECT_TRUE(set.Save());
    stored.Open();
    // The same set is opened a second time and holds three games, not five: opening the catalogue
    // replaces the list and does not add to it.
    ASSERT_EQ(stored.GameItems.size(), 3u);
    EXPECT_EQ(S(stored.GameItems[0].GameName), "Renamed by the server");
    EXPECT_EQ(S(stored.m_UpdateTime), "2099/01/01 00:00:00");
}

// The same on a stored file of another shape: its first part and every
// cell but the games' own stay as written, columns it lacks are added, and
// without a stored file nothing is written.
TEST(CatalogueFile, SuspendedSavesOnAnOlderFile) {
    CatalogueFolder folder;
    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = QStringLiteral("enu");
    const QString path = set.GetCatalogueFilePath();
    set.m_bAutoLoginButInternetError = true;
    // The game in memory has Star 5 and no play count, against 3 and 7 in the stored row below.
    // The two sides differ on purpose, so that each check tells which of them was written.
    GameItem mine = SecondGame();
    mine.GameID = QStringLiteral("OLDGAME1");
    mine.DownloadStatus = Code(PackageState::Installed);
    mine.ExeName = QStringLiteral("/games/OLDGAME1/bin_S/kart");
    mine.IsMyGame = true;
    mine.MyUpdateTime = QStringLiteral("2012/02/03 04:05:06");
    mine.CurrentDownloadSize = 99;
    set.GameItems.push_back(mine);

    // No stored file: nothing to keep, nothing written.
    EXPECT_FALSE(set.Save());
    // The game in memory does have changes of its own, but with no stored row to put them in, the
    // save must not create a catalogue from data that may be out of date.
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("___.bak")));

    // An older file: lower-case header in another order, without three of
    // the games' own columns, with a column the program does not know; a
    // row of another game with a cell past the header.
    fakeweb::CatalogueText t;
    // The last name is not one the program writes. It has to come through the save, and the user
    // ID stays although the set in memory has none.
    t.config = {{"UpdateTime", "2010/01/01"}, {"LoginUserID", "carol"}, {"SomethingElse", "kept"}};
    // CurrentDownloadSize, IsMyGame and MyUpdateTime are the three columns left out; "Extra" is
    // the unknown one.
    t.columns = {"GameName", "GameID", "Extra",     "GameType",   "DownloadStatus",  "ExeName",
                 "ExePath",  "Star",   "PlayCount", "UpdateTime", "CurrentTotalSize"};
    t.lowerCaseHeader = true;
    t.games.push_back(fakeweb::Game{}
                          .Set("GameName", "Old name")
                          .Set("GameID", "OLDGAME1")
                          .Set("Extra", "x")
                          .Set("GameType", "Racing")
                          .Set("DownloadStatus", "0")
                          .Set("Star", "3")
                          .Set("PlayCount", "7")
                          .Set("UpdateTime", "2010/01/01")
                          .Set("CurrentTotalSize", "0"));
    // Twelve cells under eleven columns. If the save simply added its new columns at the end, the
    // last cell, a 1, would slip under CurrentDownloadSize, the first of them.
    t.extraLines = {"Other\tOLDGAME2\ty\tSports\t4\t\t\t2\t1\t2010/01/01\t0\t1"};
    ASSERT_TRUE(fakeweb::WriteScrambled(S(path), t.Text()));

    ASSERT_TRUE(set.Save());
    const fakeweb::ParsedCatalogue back = ReadBack(path);
    EXPECT_EQ(back.configLines,
              (std::vector<std::string>{"UpdateTime=2010/01/01", "LoginUserID=carol", "SomethingElse=kept"}));
    // Names that were there keep their place and their lower case. The three added ones follow at
    // the end in the spelling the program uses.
    EXPECT_EQ(back.header, (std::vector<std::string>{"gamename", "gameid", "extra", "gametype",
                                                     "downloadstatus", "exename", "exepath", "star",
                                                     "playcount", "updatetime", "currenttotalsize",
                                                     "CurrentDownloadSize", "IsMyGame", "MyUpdateTime"}));
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_EQ(back.rows[0].at("extra"), "x");

    GameItemSet stored{*AppInfo::GetInstance()};
    stored.m_sLanguage = QStringLiteral("enu");
    stored.Open();
    ASSERT_EQ(stored.GameItems.size(), 2u);
    const GameItem& one = stored.GameItems[0];
    EXPECT_EQ(S(one.GameName), "Old name");
    // 3 is the stored value; the game in memory has 5. Star is not one of the games' own columns,
    // so memory does not win here.
    EXPECT_EQ(one.Star, 3);
    EXPECT_EQ(one.PlayCount, 7);
    EXPECT_EQ(one.DownloadStatus, Code(PackageState::Installed));
    EXPECT_EQ(S(one.ExeName), S(mine.ExeName));
    EXPECT_TRUE(one.IsMyGame);
    EXPECT_EQ(S(one.MyUpdateTime), "2012/02/03 04:05:06");
    // Its column was not in the file before, so this shows that an added column gets the value
    // from memory and not just a header.
    EXPECT_EQ(one.CurrentDownloadSize, 99);
    // The other game as stored; its cell past the header does not become
    // one of the added columns.
    const GameItem& two = stored.GameItems[1];
    EXPECT_EQ(S(two.GameID), "OLDGAME2");
    EXPECT_EQ(two.DownloadStatus, 4);
    // Would be 1 if the surplus cell had moved into the added column.
    EXPECT_EQ(two.CurrentDownloadSize, 0);
    EXPECT_FALSE(two.IsMyGame);
    EXPECT_EQ(stored.m_LoginUserID, QStringLiteral("carol"));
}

TEST(CatalogueFile, FailedWriteKeepsTheOldFile) {
    CatalogueFolder folder;
    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = QStringLiteral("enu");
    set.GameItems.push_back(FirstGame());
    ASSERT_TRUE(set.Save());
    const QString path = set.GetCatalogueFilePath();
    const QByteArray before = ReadBytes(path);
    set.GameItems.push_back(SecondGame());

    // The temporary file cannot be written (a folder stands in its way).
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("___.bak")));
    {
        LogCapture log;
        EXPECT_FALSE(set.Save());
        EXPECT_TRUE(log.Holds(QStringLiteral("the catalogue file stays as it was")));
    }
    // The old file must be whole after the failure, which is why Save writes elsewhere first and
    // touches the catalogue last.
    EXPECT_EQ(ReadBytes(path), before);
    // The way has to be free again, or the next part would fail for this reason and prove nothing
    // about the folder's permissions.
    ASSERT_TRUE(QDir().rmdir(path + QStringLiteral("___.bak")));

    // A read-only folder. Root writes anyway, so as root the save runs in
    // the helper program under an unprivileged user.
    const QString games = folder.Games();
    // Creating, renaming or removing a file needs write permission on its folder, so taking that
    // away stops both the temporary file and the replacement. Reading stays allowed for others
    // because the helper may run as another user.
    ASSERT_TRUE(QFile::setPermissions(games, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                 QFileDevice::ReadOther | QFileDevice::ExeOther |
                                                 QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    if (::geteuid() != 0) {
        EXPECT_FALSE(set.Save());
    } else {
        // The helper needs to reach the folder and the program.
        QFile::setPermissions(folder.Root(), QFile::permissions(folder.Root()) | QFileDevice::ExeOther |
                                                 QFileDevice::ReadOther);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The group has to go first: once the user ID is given up, the process may no longer
            // change its group. The child leaves with _exit so that it does not run the parent's
            // exit handlers or flush its copied output buffers; 77 tells the parent that the
            // change of user was refused.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(77);
            const QByteArray helper = QFile::encodeName(HelperPath());
            // Held in a named array so that the pointer passed to execl stays valid. On success
            // execl does not return, so reaching the line after it means that the helper could not
            // be started, which is reported as 78.
            const QByteArray gamesArg = QFile::encodeName(games);
            ::execl(helper.constData(), helper.constData(), "save", gamesArg.constData(), "enu", "3",
                    static_cast<char*>(nullptr));
            ::_exit(78);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78) {
            // The folder gets its write permission back before the skip, because GTEST_SKIP leaves
            // the test at once and the line further down that restores it would not run.
            QFile::setPermissions(games,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            GTEST_SKIP() << "cannot run the helper as an unprivileged user here";
        }
        // 1 is what the helper returns when its save fails. Demanding exactly this value keeps
        // some other trouble in the helper from passing for the expected failure.
        EXPECT_EQ(WEXITSTATUS(status), 1) << "the helper's save should have failed";
    }
    EXPECT_EQ(ReadBytes(path), before);
    // Needed for the save that follows. The set still holds the second game from the failed
    // attempts, so this save brings the file to two games.
    QFile::setPermissions(games, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(set.Save());
    GameItemSet again{*AppInfo::GetInstance()};
    again.m_sLanguage = QStringLiteral("enu");
    again.Open();
    EXPECT_EQ(again.GameItems.size(), 2u);
}

// A catalogue folder that is full (a real small file system, in a child
// process): every save fails and the file stays as it was. The first failure
// is told, with the file system's reason, the next ones are not; once there
// is room the next save replaces the file, and a failure after it is told
// again.
TEST(CatalogueFile, FullFolderIsToldOnceAndTheNextChangeSavesAgain) {
    // The counters below are filled by the set's signals. The steps run in a child process, where
    // a failed gtest check would not reach this test, so each step reports by returning a text
    // instead.
    CatalogueFolder folder;
    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = QStringLiteral("enu");
    set.GameItems.push_back(FirstGame());
    QStringList told;
    int saved = 0;
    // Connected without a receiver object, so the lambda runs directly when the signal is sent.
    // The list is therefore up to date as soon as Save returns.
    QObject::connect(&set, &GameItemSet::SaveFailed, [&](const QString& path, const QString& reason) {
        told << path + QStringLiteral(": ") + reason;
    });
    QObject::connect(&set, &GameItemSet::Saved, [&] { ++saved; });
    // The lambda gives back an empty text when all went well and otherwise says what went wrong;
    // this comes out as the outcome's message.
    const fullfs::Outcome outcome = fullfs::Run(
        fullfs::Mode::Tmpfs, folder.Games(),
        [&](const QString& games, const std::function<bool()>& makeFull) -> std::string {
            const QString path = set.GetCatalogueFilePath();
            // The first save is made while there is room, so that there is an old file which the
            // failing saves could damage.
            if (!set.Save() || saved != 1) return "the first save failed";
            const QByteArray before = ReadBytes(path);
            if (!makeFull()) return "cannot fill the folder";
            set.GameItems.push_back(SecondGame());
            // Three failures in a row, of which the list of messages may contain just one.
            for (int i = 0; i < 3; ++i)
                if (set.Save()) return "saved into a full folder";
            if (ReadBytes(path) != before) return "the file changed";
            // Compares the whole list, so it checks the path, the system's reason and that there
            // is exactly one entry.
            if (told != QStringList{path + QStringLiteral(": No space left on device")})
                return "told: " + S(told.join(QStringLiteral(" | ")));
            // The filler is the file that takes up the space, so removing it is enough to let the
            // next save through.
            if (!QFile::remove(games + QStringLiteral("/filler"))) return "cannot make room";
            if (!set.Save() || saved != 2) return "not saved once there was room";
            GameItemSet again{*AppInfo::GetInstance()};
            again.m_sLanguage = QStringLiteral("enu");
            again.Open();
            if (again.GameItems.size() != 2) return "the saved file lacks the change";
            // The folder is filled again after a good save. That save ended the silence, so this
            // failure has to be told and brings the list to two.
            if (!makeFull() || set.Save()) return "saved into a full folder again";
            if (told.size() != 2) return "a failure after a save was not told";
            return std::string();
        });
    // A machine that cannot provide the small file system skips the test. It is not counted as a
    // failure of the save.
    if (!outcome.setUp) GTEST_SKIP() << "no small file system here: " << outcome.message;
    EXPECT_TRUE(outcome.passed) << outcome.message;
}

// A save runs no events of its own: what waits runs after it, and a save it
// asks for writes what it changed.
TEST(CatalogueFile, ASaveRunsNoEvents) {
    CatalogueFolder folder;
    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = QStringLiteral("enu");
    set.GameItems.push_back(FirstGame());
    int ran = 0;
    bool laterResult = false;
    // A timer of 0 ms fires as soon as events are next handled. If Save ran an event loop inside,
    // the lambda would run in the middle of it and the count would already be 1 when Save returns.
    QTimer::singleShot(0, &set, [&] {
        ++ran;
        set.GameItems[0].GameName = QStringLiteral("changed meanwhile");
        laterResult = set.Save();
    });
    LogCapture log;
    EXPECT_TRUE(set.Save());
    EXPECT_EQ(ran, 0) << "nothing ran inside the save";
    // The first chance for the timer to fire. Its lambda renames the game and saves again, this
    // time from within event handling.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(laterResult);
    // One start for the save called directly and one for the save from the timer, so the second
    // was neither swallowed nor run twice.
    EXPECT_EQ(log.Matching(QStringLiteral("GameItemSet::Save, Start.")).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(set.GetCatalogueFilePath() + QStringLiteral("___.bak")));
    GameItemSet again{*AppInfo::GetInstance()};
    again.m_sLanguage = QStringLiteral("enu");
    again.Open();
    ASSERT_EQ(again.GameItems.size(), 1u);
    EXPECT_EQ(again.GameItems[0].GameName, QStringLiteral("changed meanwhile"));
}

// Opening a list by its own path merges it into the games at hand, unlike opening the catalogue,
// which replaces them. Here two known games and 1000 new ones arrive: what the server may
// overwrite depends on whether UpdateTime changed.
TEST(CatalogueFile, HomeListMergeKeepsEntriesInPlace) {
    CatalogueFolder folder;
    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = QStringLiteral("enu");
    GameItem mine = FirstGame();
    mine.IsUpdated = true;
    GameItem other = SecondGame();
    other.IsUpdated = true;
    other.PlayCount = 3;
    other.IsMyGame = true;
    set.GameItems.push_back(mine);
    set.GameItems.push_back(other);
    // The address is remembered because other code may hold pointers to entries, such as those
    // GetGameItem returns. It is compared after the list has grown.
    const GameItem* first = &set.GameItems[0];

    fakeweb::CatalogueText home;
    home.config = {{"UpdateTime", "2012/01/01"}};
    // Same UpdateTime: the server's name and link, but Star, status and
    // IsUpdated stay.
    home.games.push_back(fakeweb::MakeGame("AB123456", "Server name")
                             .Set("UpdateTime", S(mine.UpdateTime))
                             .Set("Star", "1")
                             .Set("DownloadStatus", "0")
                             .Set("DownloadStdLink", "http://download.example/new.zip"));
    // A new UpdateTime: the server's status, IsUpdated cleared, the user's
    // data kept.
    home.games.push_back(fakeweb::MakeGame("00000120", "Kart 2")
                             .Set("UpdateTime", "2012/02/02")
                             .Set("DownloadStatus", "268435456")
                             .Set("PlayCount", "0")
                             .Set("IsMyGame", "0"));
    // Enough new games to force the list to grow many times, so a container that moves its
    // elements when growing would be caught. The IDs run from N0000000 to N0000999, eight
    // characters that fit the buffer with room to spare.
    for (int i = 0; i < 1000; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "N%07d", i);
        home.games.push_back(fakeweb::MakeGame(id, "New"));
    }
    const QString homeFile = folder.Downloads() + QStringLiteral("Home_enu.txt");
    ASSERT_TRUE(fakeweb::WriteScrambled(S(homeFile), home.Text()));
    ASSERT_TRUE(set.Open(homeFile));

    // The two games from before plus the 1000 new ones: the known IDs were matched with their
    // entries and not added a second time.
    ASSERT_EQ(set.GameItems.size(), 1002u);
    EXPECT_EQ(&set.GameItems[0], first) << "an entry moved while the list grew";
    EXPECT_EQ(set.m_UpdateTime, QStringLiteral("2012/01/01"));
    const GameItem& a = set.GameItems[0];
    EXPECT_EQ(a.GameName, QStringLiteral("Server name"));
    EXPECT_EQ(a.DownloadStdLink, QStringLiteral("http://download.example/new.zip"));
    // The server sent 1, but with an unchanged UpdateTime the entry keeps its own Star, just as it
    // keeps its state although the server sent 0.
    EXPECT_EQ(a.Star, -3);
    EXPECT_EQ(a.DownloadStatus, Code(PackageState::Deleted));
    EXPECT_TRUE(a.IsUpdated);
    const GameItem& b = set.GameItems[1];
    EXPECT_EQ(b.GameName, QStringLiteral("Kart 2"));
    // With a new UpdateTime the server's 268435456 replaces the Installed state that SecondGame
    // set.
    EXPECT_EQ(b.DownloadStatus, Code(PackageState::Deleted));
    EXPECT_FALSE(b.IsUpdated);
    EXPECT_TRUE(b.IsMyGame);
    // The server sent 0 for both the play count and IsMyGame. These belong to the user, so 3 and
    // true stay even when the entry is brought up to date.
    EXPECT_EQ(b.PlayCount, 3);
    EXPECT_EQ(set.GameItems.back().GameID, QStringLiteral("N0000999"));
}

// A Home list's status code that names no state is not taken: an entry
// keeps its own, a new one starts at 0. The catalogue file keeps what it
// holds.
TEST(CatalogueFile, HomeListStatusCodesThatNameNoState) {
    // UpdateTime differs from that of both games, as otherwise the server's status would not be
    // considered at all and the test would show nothing.
    CatalogueFolder folder;
    LogCapture log;
    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = QStringLiteral("enu");
    GameItem installed = FirstGame();
    installed.DownloadStatus = Code(PackageState::Installed);
    GameItem cancelled = SecondGame();
    cancelled.DownloadStatus = Code(PackageState::Deleted);
    set.GameItems.push_back(installed);
    set.GameItems.push_back(cancelled);

    fakeweb::CatalogueText home;
    home.config = {{"UpdateTime", "2012/01/01"}};
    const auto row = [&](const char* id, const char* status) {
        home.games.push_back(fakeweb::MakeGame(id, "Server name")
                                 .Set("UpdateTime", "2012/02/02 10:00:00")
                                 .Set("DownloadStatus", status));
    };
    // Of the five codes, 4 and 268435456 name states and are taken. 2147483647 comes twice, for a
    // known game and a new one, and -2 once, which makes the three refusals expected in the log.
    row("AB123456", "2147483647");
    row("00000120", "4");
    row("NEW00001", "2147483647");
    row("NEW00002", "-2");
    row("NEW00003", "268435456");
    const QString homeFile = folder.Downloads() + QStringLiteral("Home_enu.txt");
    ASSERT_TRUE(fakeweb::WriteScrambled(S(homeFile), home.Text()));
    ASSERT_TRUE(set.Open(homeFile));

    const struct {
        const char* id;
        int status;
    } expected[] = {
        {"AB123456", Code(PackageState::Installed)},
        {"00000120", Code(PackageState::Transferring)},
        {"NEW00001", Code(PackageState::None)},
        {"NEW00002", Code(PackageState::None)},
        {"NEW00003", Code(PackageState::Deleted)},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        const GameItem* g = set.GetGameItem(QString::fromLatin1(e.id));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->DownloadStatus, e.status);
        // Refusing the status does not refuse the row: the rest of it is still taken.
        EXPECT_EQ(g->UpdateTime, QStringLiteral("2012/02/02 10:00:00"));
    }
    EXPECT_EQ(log.Matching(QStringLiteral("names no state: not taken")).size(), 3);

    // The catalogue file's own value stays as read.
    fakeweb::CatalogueText mine;
    mine.games.push_back(fakeweb::MakeGame("AB123456", "Mine").Set("DownloadStatus", "2147483647"));
    ASSERT_TRUE(fakeweb::WriteScrambled(S(set.GetCatalogueFilePath()), mine.Text()));
    GameItemSet reread{*AppInfo::GetInstance()};
    reread.m_sLanguage = QStringLiteral("enu");
    ASSERT_TRUE(reread.Open());
    ASSERT_EQ(reread.GameItems.size(), 1u);
    // The very number refused from the Home list is kept here, since opening the catalogue does
    // not check it against the known states.
    EXPECT_EQ(reread.GameItems[0].DownloadStatus, 2147483647);
}

TEST(CatalogueFile, ListFilePaths) {
    CatalogueFolder folder;
    AppInfo* info = AppInfo::GetInstance();
    GameItemSet set{*AppInfo::GetInstance()};
    // With no language in the set or in AppInfo, these two paths are empty. The server path asked
    // for below is what fills in the language, so the checks depend on their order.
    EXPECT_TRUE(set.GetCatalogueFilePath().isEmpty());
    EXPECT_TRUE(set.GetHomeListLocalPath().isEmpty());
    info->m_Language = QStringLiteral("deu");
    EXPECT_EQ(set.GetHomeListServerPath(), QStringLiteral("/TAVI/Home_deu.txt"));
    EXPECT_EQ(set.m_sLanguage, QStringLiteral("deu"));  // filled and kept
    info->m_Language.clear();
    // A language of nothing but spaces counts as none. With AppInfo empty as well, "enu" is used
    // and stored in the set, so the two local paths below are no longer empty.
    set.m_sLanguage = QStringLiteral("  ");
    EXPECT_EQ(set.GetHomeListServerPath(), QStringLiteral("/TAVI/Home_enu.txt"));
    EXPECT_EQ(set.GetCatalogueFilePath(), folder.Games() + QStringLiteral("MyGame_enu.txt"));
    EXPECT_EQ(set.GetHomeListLocalPath(), folder.Downloads() + QStringLiteral("Home_enu.txt"));

    // The server list of the language, else the general one, else none.
    const QString program = GetProgramFolder();
    // The process ID makes the name unlike any real language and keeps test runs side by side from
    // using the same file.
    const QString lang = QStringLiteral("t%1").arg(::getpid());
    set.m_sLanguage = lang;
    const QString own = program + QStringLiteral("/Serverlist_") + lang + QStringLiteral(".txt");
    const QString general = program + QStringLiteral("/Serverlist.txt");
    // The program folder is not a temporary one and may already have a general list. The case
    // without any list can be checked only if it does not.
    const bool generalExists = QFileInfo::exists(general);
    if (!generalExists) {
        EXPECT_TRUE(set.GetServerListPath().isEmpty());
    }
    // An empty file will do, as the path is chosen by the file's presence and not by what it
    // holds.
    QFile f(own);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    LogCapture log;
    EXPECT_EQ(set.GetServerListPath(), own);
    EXPECT_TRUE(log.Holds(QStringLiteral("Get ServerList = ") + own));
    // The file lies in the program folder, outside the temporary folders of the test, so it has to
    // be removed here.
    QFile::remove(own);
}
