// Picture packages through the catalogue object on loopback: the walk after
// a merge, a package that never brings its first picture, and the home
// page's request for the games it shows, with the packages unpacked into
// the games folder of a temp data folder.
#include "syncenv.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

using namespace synctest;

namespace {

QString PictureOne(const QString& gameId) {
    return AppInfo::GetInstance()->m_GamesPath + gameId + QStringLiteral("/PicMainSmall.png");
}

bool Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("png") == 3;
}

}  // namespace

TEST_F(SyncTest, WalkAfterMergeFetchesWhatIsMissing) {
    const QString lang = NewLanguage();
    // The catalogue: three games, the first with its pictures, up to date.
    fakeweb::CatalogueText catalogue;
    for (const char* id : {"GAME0001", "GAME0002", "GAME0003"})
        catalogue.games.push_back(fakeweb::MakeGame(id, std::string("Game ") + id));
    catalogue.games[0].Set("IsUpdated", "1");
    ASSERT_TRUE(fakeweb::WriteScrambled(
        S(folder.Games() + QStringLiteral("MyGame_") + lang + QStringLiteral(".txt")), catalogue.Text()));
    ASSERT_TRUE(Touch(PictureOne(QStringLiteral("GAME0001"))));
    // The same games on the server, same times; the packages carry an item
    // that would land outside the game's folder.
    ASSERT_FALSE(downloadsA.SetHomeList(S(lang), catalogue).empty());
    fakeweb::PicturePackage package;
    package.extraFiles = {{"Game.htm", "<html></html>"}, {"../outside.txt", "out"}};
    for (const char* id : {"GAME0001", "GAME0002", "GAME0003"})
        ASSERT_FALSE(downloadsA.AddPicturePackage(id, package).empty());
    WriteServerList(lang, (HostA() + QStringLiteral(" 30\n")).toUtf8());

    GameItemSet set{*AppInfo::GetInstance()};
    Recorder rec(&set);
    set.setLanguage(lang);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return rec.Count(QStringLiteral("data 2 GAME0002")) +
                       rec.Count(QStringLiteral("data 2 GAME0003")) ==
                   2;
        },
        30000));
    ASSERT_TRUE(WaitUntil([&] { return set.m_pDownload->IsAllDone(); }));
    Settle(300);

    // Exactly two package jobs, each named by its game.
    ASSERT_EQ(rec.Jobs(GameItemSet::Kind_PicturePackage), 2);
    ASSERT_EQ(rec.jobs.size(), 3);
    EXPECT_EQ(rec.jobs[0].kind, GameItemSet::Kind_SpeedTest);
    EXPECT_EQ(rec.jobs[1].text, QStringLiteral("GAME0002"));
    EXPECT_EQ(rec.jobs[2].text, QStringLiteral("GAME0003"));
    EXPECT_EQ(rec.jobs[1].path, QStringLiteral("/TAVI/GAME0002.zip"));
    EXPECT_EQ(rec.jobs[1].host, HostA());
    EXPECT_EQ(downloadsA.Requests("/TAVI/GAME0001.zip").size(), 0u);
    // Once per game, after the merge was announced.
    EXPECT_EQ(rec.events,
              (QStringList{QStringLiteral("reloaded"), QStringLiteral("change"), QStringLiteral("data 1"),
                           QStringLiteral("speed"), QStringLiteral("data 2 GAME0002"),
                           QStringLiteral("data 2 GAME0003")}));

    GameItemSet saved{*AppInfo::GetInstance()};
    saved.m_sLanguage = lang;
    saved.Open();
    ASSERT_EQ(saved.GameItems.size(), 3u);
    for (const GameItemSet* s : {&set, &saved}) {
        for (const GameItem& g : s->GameItems) {
            EXPECT_TRUE(g.IsUpdated) << S(g.GameID);
            EXPECT_TRUE(g.HasPictures(AppInfo::GetInstance()->m_GamesPath)) << S(g.GameID);
        }
    }
    EXPECT_EQ(set.GameItems[0].m_PicRetryCount, 0);
    EXPECT_EQ(set.GameItems[1].m_PicRetryCount, 1);
    EXPECT_TRUE(QFileInfo::exists(set.GameItems[1].GetGameFolder(AppInfo::GetInstance()->m_GamesPath) +
                                  QStringLiteral("/Game.htm")));
    EXPECT_EQ(
        cattest::ReadBytes(set.GameItems[1].GetPicturePath(AppInfo::GetInstance()->m_GamesPath, 2)).left(4),
        QByteArray("\x89PNG"));
    // The zip helper refuses the item that climbs out.
    EXPECT_FALSE(QFileInfo::exists(folder.Games() + QStringLiteral("outside.txt")));
    EXPECT_FALSE(QFileInfo::exists(folder.Root() + QStringLiteral("/outside.txt")));
}

TEST_F(SyncTest, PackageWithoutThePictureIsTriedTenTimesPerRun) {
    const QString lang = NewLanguage();
    ServeHomeList(lang, HomeList({"NOPIC001"}));
    fakeweb::PicturePackage noFirst;
    noFirst.pictures = {2, 3};
    ASSERT_FALSE(downloadsA.AddPicturePackage("NOPIC001", noFirst).empty());
    const std::string zip = "/TAVI/NOPIC001.zip";
    WriteServerList(lang, (HostA() + QStringLiteral(" 30\n")).toUtf8());

    auto set = std::make_unique<GameItemSet>(*AppInfo::GetInstance());
    Recorder rec(set.get());
    set->setLanguage(lang);
    ASSERT_TRUE(WaitUntil([&] { return downloadsA.Requests(zip).size() >= 10; }, 60000));
    ASSERT_TRUE(WaitUntil([&] { return set->m_pDownload->IsAllDone(); }));
    Settle(500);
    EXPECT_EQ(downloadsA.Requests(zip).size(), 10u);
    EXPECT_EQ(rec.Jobs(GameItemSet::Kind_PicturePackage), 10);
    ASSERT_EQ(set->GameItems.size(), 1u);
    EXPECT_EQ(set->GameItems[0].m_PicRetryCount, GameItemSet::kMaxPictureTries);
    EXPECT_FALSE(set->GameItems[0].IsUpdated);
    EXPECT_FALSE(set->GameItems[0].HasPictures(AppInfo::GetInstance()->m_GamesPath));
    // The other pictures are there; nothing is announced without the first.
    EXPECT_TRUE(QFileInfo::exists(set->GameItems[0].GetPicturePath(AppInfo::GetInstance()->m_GamesPath, 2)));
    for (const QString& e : rec.events) EXPECT_FALSE(e.startsWith(QStringLiteral("data 2"))) << S(e);
    // The first package without it already ends the wait for the picture.
    EXPECT_EQ(rec.Count(QStringLiteral("data 3 NOPIC001")), 1);
    EXPECT_TRUE(set->GameItems[0].m_PicPackageFailed);

    // The count lives as long as the program: the next run tries again.
    set = std::make_unique<GameItemSet>(*AppInfo::GetInstance());
    set->setLanguage(lang);
    ASSERT_TRUE(WaitUntil([&] { return downloadsA.Requests(zip).size() >= 11; }, 30000));
}

TEST_F(SyncTest, PicturesOfTheGamesShown) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_UpdateServer = HostA();
    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = NewLanguage();
    Recorder rec(&set);
    auto game = [&](const char* id, int tries) {
        GameItem g;
        g.GameID = QString::fromLatin1(id);
        g.m_PicRetryCount = tries;
        return g;
    };
    // One try left: the list's request takes it, and the catalogue's own
    // walk leaves the game alone afterwards.
    const int lastTry = GameItemSet::kMaxPictureTries - 1;
    GameItem complete = game("HASPIC01", lastTry);
    complete.IsUpdated = true;
    ASSERT_TRUE(Touch(PictureOne(complete.GameID)));
    const GameItem needs = game("NEEDS001", lastTry);
    const GameItem missing = game("MISSING1", lastTry);  // no package on the server
    const GameItem spent = game("SPENT001", GameItemSet::kMaxPictureTries);
    const GameItem gone = game("GONE0001", 0);  // not in the catalogue
    set.GameItems.push_back(complete);
    for (const char* id : {"HASPIC01", "NEEDS001", "SPENT001", "GONE0001"})
        ASSERT_FALSE(downloadsA.AddPicturePackage(id).empty());
    const QList<GameItem> shown = {complete, needs, missing, spent, gone};

    // Before any Home list was merged: nothing.
    set.DownloadPictures(shown);
    EXPECT_TRUE(set.m_pDownload->IsAllDone());
    Settle(200);
    EXPECT_EQ(serverA.RequestCount(), 0u);
    EXPECT_TRUE(rec.events.isEmpty());

    // Games that need nothing: nothing queued and the queue left running.
    set.m_bHomeListLoaded = true;
    serverA.Route("/hold", [](const httpfixture::Request&) {
        httpfixture::Response r = httpfixture::Response::Text(200, "held");
        r.delay = std::chrono::milliseconds(300);
        return r;
    });
    auto hold = [&] {
        set.m_pDownload->AddFile(HostA(), QStringLiteral("/hold"),
                                 folder.Root() + QStringLiteral("/hold.txt"), QStringLiteral("hold"),
                                 GameItemSet::Kind_PicturePackage, -1);
        set.m_pDownload->Start();
    };
    QSignalSpy drained(set.m_pDownload, &DownloadGame::DownloadFinish);
    hold();
    set.DownloadPictures({complete});
    ASSERT_TRUE(WaitUntil([&] { return rec.jobs.size() == 1; }, 10000));
    EXPECT_EQ(rec.jobs[0].text, QStringLiteral("hold"));
    EXPECT_TRUE(rec.jobs[0].ok);
    // The catalogue's own walk has run on the empty queue before the games
    // that need their packages join it.
    ASSERT_TRUE(WaitUntil([&] { return drained.count() >= 1; }, 10000));
    for (const GameItem& g : {needs, missing, spent}) set.GameItems.push_back(g);

    // The shown games that need a package, in their order, from the
    // download server in use, each taking one of its game's tries. A game
    // without tries left is given up (announced once) and one that left the
    // catalogue gets nothing.
    cattest::LogCapture log;
    set.DownloadPictures(shown);
    ASSERT_TRUE(WaitUntil([&] { return rec.jobs.size() == 3; }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return set.m_pDownload->IsAllDone(); }));
    Settle(200);
    EXPECT_EQ(log.Matching(QStringLiteral("Download Server Host = ") + HostA()).size(), 2);
    ASSERT_EQ(rec.jobs.size(), 3);
    EXPECT_EQ(rec.jobs[1].text, QStringLiteral("NEEDS001"));
    EXPECT_EQ(rec.jobs[2].text, QStringLiteral("MISSING1"));
    EXPECT_TRUE(rec.jobs[1].ok);
    EXPECT_FALSE(rec.jobs[2].ok);
    EXPECT_EQ(rec.events, (QStringList{QStringLiteral("data 3 SPENT001"), QStringLiteral("data 2 NEEDS001"),
                                       QStringLiteral("data 4"), QStringLiteral("data 3 MISSING1")}));
    EXPECT_TRUE(set.GameItems[1].IsUpdated);
    EXPECT_TRUE(set.GameItems[1].HasPictures(AppInfo::GetInstance()->m_GamesPath));
    EXPECT_FALSE(set.GameItems[2].IsUpdated);
    const bool failed[] = {false, false, true, true};
    const int tries[] = {lastTry, GameItemSet::kMaxPictureTries, GameItemSet::kMaxPictureTries,
                         GameItemSet::kMaxPictureTries};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(set.GameItems[i].m_PicPackageFailed, failed[i]) << i;
        EXPECT_EQ(set.GameItems[i].m_PicRetryCount, tries[i]) << i;
    }

    // No tries left: the same request queues nothing and drops nothing (the
    // job queued after it is the next one to run), and announces nothing
    // again.
    set.DownloadPictures(shown);
    hold();
    ASSERT_TRUE(WaitUntil([&] { return rec.jobs.size() == 4; }, 10000));
    EXPECT_EQ(rec.jobs[3].text, QStringLiteral("hold"));
    EXPECT_EQ(rec.events.size(), 4);
    EXPECT_EQ(downloadsA.Requests("/TAVI/MISSING1.zip").size(), 1u);
    for (const char* path : {"/TAVI/HASPIC01.zip", "/TAVI/SPENT001.zip", "/TAVI/GONE0001.zip"})
        EXPECT_EQ(downloadsA.Requests(path).size(), 0u) << path;

    // A package whose game left the catalogue is dropped after the download.
    set.m_pDownload->AddFile(HostA(),
                             gone.GetPicturePackageServerPath(AppInfo::GetInstance()->m_ServerFolder),
                             gone.GetPicturePackagePath(AppInfo::GetInstance()->m_DownloadPath), gone.GameID,
                             GameItemSet::Kind_PicturePackage, -1);
    set.m_pDownload->Start();
    ASSERT_TRUE(WaitUntil([&] { return rec.jobs.size() == 5; }, 10000));
    EXPECT_TRUE(rec.jobs[4].ok);
    EXPECT_FALSE(QFileInfo::exists(gone.GetGameFolder(AppInfo::GetInstance()->m_GamesPath)));
    EXPECT_TRUE(log.Holds(QStringLiteral("left the catalogue")));
    EXPECT_EQ(rec.events.size(), 4);
}
