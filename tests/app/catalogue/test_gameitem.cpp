// The catalogue entry: defaults, package states, the partial copies and
// the paths it derives, and the game ID check every such path relies on.
#include "catenv.h"

#include <tavi/catalogue/gameitem.h>
#include <tavi/core/pathutil.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

using namespace cattest;

namespace {

// An entry with every field away from its default.
GameItem FullItem(const QString& id) {
    // The texts that end in the ID (name, URLs, links, PreviousCheckSum, PurchaseGameID) differ
    // between two entries built with different IDs; the other fields come out the same in each. A
    // test that must see one of those change has to set it on one side first, as the UpdateFrom
    // cases do with Star and UpdateTime.
    GameItem g;
    g.Star = 4;
    g.HotCount = 77;
    // This is code 8. The status test further down counts on it: a refused server code must leave
    // exactly this 8 behind.
    g.DownloadStatus = Code(PackageState::Installed);
    g.m_PicRetryCount = 3;
    g.PlayCount = 12;
    g.ProgressMax = 900;
    g.CurrentTotalSize = 1000;
    g.CurrentDownloadSize = 500;
    g.IsNeedUpdateFlag = true;
    g.IsSupportAndroid = g.IsSupportASR = g.IsSupportIPhone = g.IsSupportKeybord = true;
    g.IsSupportMouse = g.IsSupportJoystick = g.IsSupport2P = true;
    g.IsTestGame = g.IsMyGame = g.IsUpdated = g.UserPauseTAVIGameUpdate = true;
    g.PlayGameType = QStringLiteral("2");
    g.m_SortKey = QStringLiteral("sort");
    g.GameID = id;
    g.GameType = QStringLiteral("Sports");
    g.GameName = QStringLiteral("Name ") + id;
    g.GameTitle0 = QStringLiteral("T0");
    g.GameTitle = QStringLiteral("T");
    g.GameDescription0 = QStringLiteral("D0");
    g.GameDescription = QStringLiteral("D");
    g.GameDate = QStringLiteral("2011/01/01");
    g.ExeName = QStringLiteral("game.exe");
    g.ExePath = QStringLiteral("/opt/game");
    g.ExeURL = QStringLiteral("http://web.example/") + id;
    g.URLOFVIDEO01 = QStringLiteral("http://video.example/") + id;
    g.UpdateTime = QStringLiteral("2011/05/01 10:00:00");
    g.MyUpdateTime = QStringLiteral("2011/06/01 10:00:00");
    g.CheckSumOfGameModule = QStringLiteral("CS");
    // Carries the ID so that a test can tell whose value survived: after a partial copy into
    // TARGET02 it must still read "PCS TARGET02", not the source's "PCS AB123456".
    g.PreviousCheckSum = QStringLiteral("PCS ") + id;
    g.OP_CODE = QStringLiteral("OP");
    g.DownloadStdLink = QStringLiteral("http://download.example/TAVI_") + id + QStringLiteral("_s.zip");
    g.PurchaseGameID = QStringLiteral("P") + id;
    g.m_UpdateVersions = QStringList{QStringLiteral("1.0.0.2"), QStringLiteral("1.0.0.3")};
    return g;
}

}  // namespace

// Runs a table of small independent checks. Each row builds its own entries, so rows can be added
// or reordered freely, and the EXPECT macros let the later rows run after one has failed.
TEST(GameItem, EdgeCases) {
    CatalogueFolder folder;
    // Shared by reference with the rows that capture it. It is const, so a row that needs to
    // change an entry must copy it first, and no row can disturb the next.
    const GameItem full = FullItem(QStringLiteral("AB123456"));
    // Each lambda has a type of its own, and some capture while others don't; std::function gives
    // them one type so that they fit in a single array.
    struct Case {
        const char* name;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a new entry: not downloading, no update, texts empty, numbers 0, flags false",
         [] {
             const GameItem g;
             EXPECT_FALSE(g.IsDownloading());
             EXPECT_FALSE(g.hasUpdate());
             // Pointers keep the loop from copying the strings. The list is kept by hand: a text
             // field added to the entry is checked here only once it is added to the list too.
             for (const QString* t : {&g.PlayGameType,
                                      &g.m_SortKey,
                                      &g.GameID,
                                      &g.GameType,
                                      &g.GameName,
                                      &g.GameTitle0,
                                      &g.GameTitle,
                                      &g.GameDescription0,
                                      &g.GameDescription,
                                      &g.GameDate,
                                      &g.ExeName,
                                      &g.ExePath,
                                      &g.ExeURL,
                                      &g.URLOFVIDEO01,
                                      &g.UpdateTime,
                                      &g.MyUpdateTime,
                                      &g.CheckSumOfGameModule,
                                      &g.PreviousCheckSum,
                                      &g.OP_CODE,
                                      &g.DownloadStdLink,
                                      &g.PurchaseGameID})
                 EXPECT_TRUE(t->isEmpty());
             for (int v : {g.Star, g.HotCount, g.DownloadStatus, g.m_PicRetryCount, g.PlayCount,
                           g.ProgressMax, g.CurrentTotalSize, g.CurrentDownloadSize})
                 EXPECT_EQ(v, 0);
             for (bool b : {g.IsNeedUpdateFlag, g.IsSupportAndroid, g.IsSupportASR, g.IsSupportIPhone,
                            g.IsSupportKeybord, g.IsSupportMouse, g.IsSupportJoystick, g.IsSupport2P,
                            g.IsTestGame, g.IsMyGame, g.IsUpdated, g.UserPauseTAVIGameUpdate})
                 EXPECT_FALSE(b);
             EXPECT_TRUE(g.m_UpdateVersions.isEmpty());
         }},
        {"268435456, 8 and 0 are not downloading; 1, 4, 17 and 20 are",
         [] {
             // Pins the number behind the name, since the table below goes through Code() and
             // would not notice if the value changed. 268435456 is 2 to the power of 28, so it
             // fits a 32-bit int.
             EXPECT_EQ(Code(PackageState::Deleted), 268435456);
             // The last two rows name no state. -1 has every bit set, so a check that merely
             // masked the bits of 1 or 4 would call it downloading; the expected false rules that
             // out. 17 and 20 are 16 + 1 and 16 + 4, the update counterparts of 1 and 4.
             const std::pair<int, bool> states[] = {{Code(PackageState::None), false},
                                                    {Code(PackageState::Started), true},
                                                    {Code(PackageState::Transferring), true},
                                                    {Code(PackageState::Installed), false},
                                                    {Code(PackageState::UpdateStarted), true},
                                                    {Code(PackageState::UpdateTransferring), true},
                                                    {Code(PackageState::Deleted), false},
                                                    {2, false},
                                                    {-1, false}};
             for (const auto& [status, downloading] : states) {
                 GameItem item;
                 item.DownloadStatus = status;
                 EXPECT_EQ(item.IsDownloading(), downloading) << status;
             }
         }},
        {"hasUpdate with pending versions, logged with the count",
         [] {
             GameItem g;
             // Only the list is filled; IsNeedUpdateFlag stays false. One pending version is thus
             // enough for hasUpdate to say true, without the flag.
             g.m_UpdateVersions << QStringLiteral("1.2");
             // Has to exist before hasUpdate is called, because the line it looks for is written
             // during that call.
             LogCapture log;
             EXPECT_TRUE(g.hasUpdate());
             EXPECT_TRUE(log.Holds(QStringLiteral("GameItem::hasUpdate , m_UpdateVersions.size() = 1")));
         }},
        {"picture 0 or 6 gives the game folder followed by \"/\"",
         [] {
             GameItem g;
             g.GameID = QStringLiteral("AB123456");
             // Numbers outside 1 to 5 have no file name, but the folder and the slash still come
             // back. A result that isn't empty therefore doesn't prove that the number stands for
             // a picture.
             EXPECT_EQ(g.GetPicturePath(AppInfo::GetInstance()->m_GamesPath, 0),
                       g.GetGameFolder(AppInfo::GetInstance()->m_GamesPath) + QLatin1Char('/'));
             EXPECT_EQ(g.GetPicturePath(AppInfo::GetInstance()->m_GamesPath, 6),
                       g.GetGameFolder(AppInfo::GetInstance()->m_GamesPath) + QLatin1Char('/'));
         }},
        {"AssignFrom a null pointer: defaults, PreviousCheckSum and m_UpdateVersions kept",
         [] {
             // Starts from a full entry so that a reset shows: the status must drop from 8 to 0
             // and the ID from "TARGET01" to empty, while the previous checksum and both pending
             // versions stay.
             GameItem target = FullItem(QStringLiteral("TARGET01"));
             target.AssignFrom(nullptr);
             EXPECT_TRUE(target.GameID.isEmpty());
             EXPECT_EQ(target.DownloadStatus, 0);
             EXPECT_FALSE(target.IsMyGame);
             EXPECT_EQ(target.PreviousCheckSum, QStringLiteral("PCS TARGET01"));
             EXPECT_EQ(target.m_UpdateVersions.size(), 2);
         }},
        {"AssignFrom the entry itself changes nothing",
         [&] {
             // A copy from another entry resets PlayGameType, IsTestGame and the sizes. Handed
             // itself, the entry must keep them, here "2", true and 1000; resetting before
             // noticing that source and target are the same would lose them.
             GameItem self = full;
             self.AssignFrom(&self);
             EXPECT_EQ(self.GameID, full.GameID);
             EXPECT_EQ(self.PlayGameType, full.PlayGameType);
             EXPECT_TRUE(self.IsTestGame);
             EXPECT_EQ(self.CurrentTotalSize, full.CurrentTotalSize);
         }},
        {"after AssignFrom: PlayGameType empty, IsTestGame false, sizes 0, the target's own two kept",
         [&] {
             GameItem row = FullItem(QStringLiteral("TARGET02"));
             // The source has two pending versions. With the target's own list emptied first, a
             // list that is still empty afterwards shows that the source's was not copied.
             row.m_UpdateVersions.clear();
             row.AssignFrom(&full);
             EXPECT_EQ(row.GameID, full.GameID);
             EXPECT_EQ(row.Star, full.Star);
             EXPECT_EQ(row.m_PicRetryCount, full.m_PicRetryCount);
             EXPECT_EQ(row.ProgressMax, full.ProgressMax);
             EXPECT_TRUE(row.IsNeedUpdateFlag);
             EXPECT_TRUE(row.IsSupport2P);
             EXPECT_EQ(row.m_SortKey, full.m_SortKey);
             EXPECT_EQ(row.MyUpdateTime, full.MyUpdateTime);
             EXPECT_EQ(row.DownloadStdLink, full.DownloadStdLink);
             EXPECT_EQ(row.PurchaseGameID, full.PurchaseGameID);
             // Source and target both held "2", true, 1000 and 500 here, so the defaults can come
             // from neither: AssignFrom resets these four fields instead of copying or keeping
             // them.
             EXPECT_TRUE(row.PlayGameType.isEmpty());
             EXPECT_FALSE(row.IsTestGame);
             EXPECT_EQ(row.CurrentTotalSize, 0);
             EXPECT_EQ(row.CurrentDownloadSize, 0);
             EXPECT_EQ(row.PreviousCheckSum, QStringLiteral("PCS TARGET02"));
             EXPECT_TRUE(row.m_UpdateVersions.isEmpty());
         }},
        {"UpdateFrom takes the server's data, never IsMyGame, PlayCount or MyUpdateTime; IsUpdated false",
         [] {
             GameItem mine = FullItem(QStringLiteral("AB123456"));
             mine.MyUpdateTime = QStringLiteral("mine");
             // A default entry with a few fields set, so whatever isn't set below reaches
             // UpdateFrom as empty, 0 or false.
             GameItem server;
             server.GameID = QStringLiteral("AB123456");
             server.GameName = QStringLiteral("New name");
             server.UpdateTime = QStringLiteral("2012/01/01 00:00:00");
             server.Star = 5;
             server.DownloadStatus = Code(PackageState::Deleted);
             server.PurchaseGameID = QStringLiteral("S1");
             // True on both sides before the call, so the false expected at the end is set by
             // UpdateFrom itself and not taken from the server.
             server.IsUpdated = true;
             server.PlayCount = 1;
             server.PlayGameType = QStringLiteral("3");
             mine.UpdateFrom(server);
             EXPECT_EQ(mine.GameName, QStringLiteral("New name"));
             EXPECT_EQ(mine.UpdateTime, server.UpdateTime);
             EXPECT_EQ(mine.Star, 5);
             EXPECT_EQ(mine.DownloadStatus, Code(PackageState::Deleted));
             EXPECT_EQ(mine.PurchaseGameID, QStringLiteral("S1"));
             // The server's default false replaces the entry's true: values are taken even when
             // they are at their default, not only when the server has filled them in.
             EXPECT_FALSE(mine.IsSupport2P);
             EXPECT_TRUE(mine.IsMyGame);
             EXPECT_EQ(mine.PlayCount, 12);
             EXPECT_EQ(mine.MyUpdateTime, QStringLiteral("mine"));
             EXPECT_FALSE(mine.IsUpdated);
             EXPECT_EQ(mine.PlayGameType, QStringLiteral("2"));  // the merge copies it, not UpdateFrom
             // The server's list is empty, yet the entry's two pending versions stay, so
             // UpdateFrom leaves the list alone.
             EXPECT_EQ(mine.m_UpdateVersions.size(), 2);
         }},
        {"SetDefaults keeps only PreviousCheckSum and m_UpdateVersions",
         [&] {
             GameItem reset = full;
             reset.SetDefaults();
             EXPECT_TRUE(reset.GameID.isEmpty());
             EXPECT_EQ(reset.Star, 0);
             EXPECT_FALSE(reset.IsMyGame);
             EXPECT_EQ(reset.PreviousCheckSum, full.PreviousCheckSum);
             EXPECT_EQ(reset.m_UpdateVersions, full.m_UpdateVersions);
         }},
        {"a copy takes every field, m_UpdateVersions included",
         [&] {
             // An ordinary copy, in contrast to AssignFrom, which leaves the target's
             // m_UpdateVersions as they were.
             const GameItem copy = full;
             EXPECT_EQ(copy.m_UpdateVersions, full.m_UpdateVersions);
             EXPECT_EQ(copy.m_SortKey, full.m_SortKey);
             EXPECT_EQ(copy.ProgressMax, full.ProgressMax);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// The server's status reaches an entry only as a code that names a state;
// any other leaves the entry's own.
TEST(GameItem, UpdateFromTakesOnlyStatusCodesThatNameAState) {
    // The entry starts at 8, so a row with another server code and 8 kept is a refusal. Being
    // built from the bits of real codes isn't enough: 17 (16 + 1) is taken, but 16 alone, 24 (16 +
    // 8) and 268435457 (268435456 + 1) are not.
    const struct {
        int server;
        int kept;
    } cases[] = {
        {0, 0},          {1, 1}, {4, 4},  {8, 8},  {17, 17}, {20, 20},       {268435456, 268435456},
        {2147483647, 8}, {2, 8}, {16, 8}, {24, 8}, {-1, 8},  {268435457, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        // Both entries start out equal, so the later checks can only pass through the values set
        // on the server below: Star goes from 4 to 1, and the update time moves to 2012.
        GameItem mine = FullItem(QStringLiteral("AB123456"));
        GameItem server = FullItem(QStringLiteral("AB123456"));
        server.UpdateTime = QStringLiteral("2012/01/01 00:00:00");
        server.Star = 1;
        server.DownloadStatus = c.server;
        mine.UpdateFrom(server);
        EXPECT_EQ(mine.DownloadStatus, c.kept);
        // The rest of the server's data is taken all the same.
        EXPECT_EQ(mine.UpdateTime, server.UpdateTime);
        EXPECT_EQ(mine.Star, 1);
        EXPECT_FALSE(mine.IsUpdated);
    }
}

TEST(GameItem, PathsAndPictures) {
    CatalogueFolder folder;
    const AppInfo* info = AppInfo::GetInstance();
    GameItem g;
    g.GameID = QStringLiteral("AB123456");
    // The ID is joined on without a separator, so the games folder handed in must end in a slash;
    // the download folder follows the same rule. The server folder is the other way round:
    // "/Other" gives "/Other/AB123456.zip", the slash being added.
    const QString base = info->m_GamesPath + QStringLiteral("AB123456");
    EXPECT_EQ(g.GetGameFolder(info->m_GamesPath), base);
    // The spelling of the names counts, mixed as it is (.png for picture 1, .PNG for the others),
    // because on a case-sensitive file system another case is another file.
    const struct {
        int n;
        const char* name;
    } pictures[] = {{1, "PicMainSmall.png"},
                    {2, "PicMainbig.PNG"},
                    {3, "PicScreen1.PNG"},
                    {4, "PicScreen2.PNG"},
                    {5, "PicScreen3.PNG"},
                    {0, ""},
                    {6, ""},
                    {-1, ""}};
    for (const auto& p : pictures)
        EXPECT_EQ(g.GetPicturePath(info->m_GamesPath, p.n), base + QLatin1Char('/') + QLatin1String(p.name))
            << p.n;
    EXPECT_EQ(g.GetPicturePackagePath(info->m_DownloadPath),
              info->m_DownloadPath + QStringLiteral("AB123456.zip"));
    EXPECT_EQ(g.GetPicturePackageServerPath(info->m_ServerFolder), QStringLiteral("/TAVI/AB123456.zip"));
    // Only the folders handed in count, not the configuration's.
    EXPECT_EQ(g.GetGameFolder(QStringLiteral("/elsewhere/")), QStringLiteral("/elsewhere/AB123456"));
    EXPECT_EQ(g.GetPicturePath(QStringLiteral("/elsewhere/"), 1),
              QStringLiteral("/elsewhere/AB123456/PicMainSmall.png"));
    EXPECT_EQ(g.GetPicturePackagePath(QStringLiteral("/dl/")), QStringLiteral("/dl/AB123456.zip"));
    EXPECT_EQ(g.GetPicturePackageServerPath(QStringLiteral("/Other")), QStringLiteral("/Other/AB123456.zip"));

    EXPECT_FALSE(g.HasPictures(info->m_GamesPath));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/PicMainSmall.png")));  // a folder is no picture
    EXPECT_FALSE(g.HasPictures(info->m_GamesPath));
    // The folder has to go before a file can be opened under the same name. rmdir takes only the
    // last level, so the game folder made by mkpath stays, and the file needs it: QFile creates no
    // folders.
    ASSERT_TRUE(QDir().rmdir(base + QStringLiteral("/PicMainSmall.png")));
    QFile pic(g.GetPicturePath(info->m_GamesPath, 1));
    ASSERT_TRUE(pic.open(QIODevice::WriteOnly));
    pic.close();
    // An empty file under the name of picture 1 is enough; neither its content nor the other four
    // pictures are needed.
    EXPECT_TRUE(g.HasPictures(info->m_GamesPath));

    // A game ID that could leave the games folder gives no path at all.
    for (const char* id : {"", "..", "../AB123456", "a/b", "a\\b", "AB\n1"}) {
        GameItem bad;
        bad.GameID = QString::fromLatin1(id);
        EXPECT_TRUE(bad.GetGameFolder(info->m_GamesPath).isEmpty()) << id;
        // Unlike a picture number out of range, which still gives the folder and a slash, a
        // refused ID gives an empty string, so nothing is left that a caller could take for a
        // path.
        EXPECT_TRUE(bad.GetPicturePath(info->m_GamesPath, 1).isEmpty()) << id;
        EXPECT_TRUE(bad.GetPicturePackagePath(info->m_DownloadPath).isEmpty()) << id;
        EXPECT_TRUE(bad.GetPicturePackageServerPath(info->m_ServerFolder).isEmpty()) << id;
        EXPECT_FALSE(bad.HasPictures(info->m_GamesPath)) << id;
    }
}

// Dots are refused only where the name means a folder: "." and ".." are, also with blanks around
// them, while "..." and "a.b" are ordinary names. Letters beyond ASCII pass, but control
// characters don't, including 0x7F and 0x85 above the usual range.
TEST(GameIdCheck, Cases) {
    const struct {
        // A QString and not a char pointer, because one row holds a NUL in the middle; a C string
        // would end there and the check would see only "ab".
        QString id;
        bool safe;
    } cases[] = {
        {QStringLiteral("AB123456"), true},
        {QStringLiteral("00000005"), true},
        {QStringLiteral("game one"), true},
        {QStringLiteral("..."), true},
        {QStringLiteral("a.b"), true},
        {QString::fromUtf8("spiel\xC3\xBC"), true},
        {QString(), false},
        {QStringLiteral("   "), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral(" .. "), false},
        {QStringLiteral("/"), false},
        {QStringLiteral("\\"), false},
        {QStringLiteral("../x"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("ab\tcd"), false},
        {QStringLiteral("ab\ncd"), false},
        {QStringLiteral("ab") + QChar(0x7F), false},
        {QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd"), false},
        {QStringLiteral("ab") + QChar(0x85), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSafeGameId(c.id), c.safe) << c.id.toStdString();
        // The game command file follows the same rule.
        EXPECT_EQ(GetGameCommandXmlPath(c.id, QStringLiteral("enu")).isEmpty(), !c.safe)
            << c.id.toStdString();
    }
}
