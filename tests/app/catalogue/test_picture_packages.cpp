// Picture packages through the catalogue object on loopback: the walk after
// a merge, a package that never brings its first picture, and the home
// page's request for the games it shows, with the packages unpacked into
// the games folder of a temp data folder.
#include "syncenv.h"

#include <QDir>
#include <QFileInfo>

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

    GameItemSet set;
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

    GameItemSet saved;
    saved.m_sLanguage = lang;
    saved.Open();
    ASSERT_EQ(saved.GameItems.size(), 3u);
    for (const GameItemSet* s : {&set, &saved}) {
        for (const GameItem& g : s->GameItems) {
            EXPECT_TRUE(g.IsUpdated) << S(g.GameID);
            EXPECT_TRUE(g.HasPictures()) << S(g.GameID);
        }
    }
    EXPECT_EQ(set.GameItems[0].m_PicRetryCount, 0);
    EXPECT_EQ(set.GameItems[1].m_PicRetryCount, 1);
    EXPECT_TRUE(QFileInfo::exists(set.GameItems[1].GetGameFolder() + QStringLiteral("/Game.htm")));
    EXPECT_EQ(cattest::ReadBytes(set.GameItems[1].GetPicturePath(2)).left(4), QByteArray("\x89PNG"));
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

    auto set = std::make_unique<GameItemSet>();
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
    EXPECT_FALSE(set->GameItems[0].HasPictures());
    // The other pictures are there; nothing is announced without the first.
    EXPECT_TRUE(QFileInfo::exists(set->GameItems[0].GetPicturePath(2)));
    for (const QString& e : rec.events) EXPECT_FALSE(e.startsWith(QStringLiteral("data 2"))) << S(e);

    // The count lives as long as the program: the next run tries again.
    set = std::make_unique<GameItemSet>();
    set->setLanguage(lang);
    ASSERT_TRUE(WaitUntil([&] { return downloadsA.Requests(zip).size() >= 11; }, 30000));
}

TEST_F(SyncTest, PicturesOfTheGamesShown) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_UpdateServer = HostA();
    GameItemSet set;
    set.m_sLanguage = NewLanguage();
    Recorder rec(&set);
    auto game = [&](const char* id) {
        GameItem g;
        g.GameID = QString::fromLatin1(id);
        // Left alone by the catalogue's own walk.
        g.m_PicRetryCount = GameItemSet::kMaxPictureTries;
        return g;
    };
    GameItem complete = game("HASPIC01");
    complete.IsUpdated = true;
    ASSERT_TRUE(Touch(PictureOne(complete.GameID)));
    const GameItem needs = game("NEEDS001");
    const GameItem missing = game("MISSING1");  // no package on the server
    const GameItem gone = game("GONE0001");     // not in the catalogue
    for (const GameItem& g : {complete, needs, missing}) set.GameItems.push_back(g);
    for (const char* id : {"HASPIC01", "NEEDS001", "GONE0001"})
        ASSERT_FALSE(downloadsA.AddPicturePackage(id).empty());
    const QList<GameItem> shown = {complete, needs, missing, gone};

    // Before any Home list was merged: nothing.
    set.DownloadPictures(shown);
    EXPECT_TRUE(set.m_pDownload->IsAllDone());
    Settle(200);
    EXPECT_EQ(serverA.RequestCount(), 0u);

    // Games that need nothing: nothing queued and the queue left running.
    set.m_bHomeListLoaded = true;
    serverA.Route("/hold", [](const httpfixture::Request&) {
        httpfixture::Response r = httpfixture::Response::Text(200, "held");
        r.delay = std::chrono::milliseconds(300);
        return r;
    });
    set.m_pDownload->AddFile(HostA(), QStringLiteral("/hold"), folder.Root() + QStringLiteral("/hold.txt"),
                             QStringLiteral("hold"), GameItemSet::Kind_PicturePackage, -1);
    set.m_pDownload->Start();
    set.DownloadPictures({complete});
    ASSERT_TRUE(WaitUntil([&] { return rec.jobs.size() == 1; }, 10000));
    EXPECT_EQ(rec.jobs[0].text, QStringLiteral("hold"));
    EXPECT_TRUE(rec.jobs[0].ok);

    // The shown games that need a package, in their order, from the
    // download server in use; the walk's count is neither checked nor moved.
    cattest::LogCapture log;
    set.DownloadPictures(shown);
    ASSERT_TRUE(WaitUntil([&] { return rec.jobs.size() == 4; }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return set.m_pDownload->IsAllDone(); }));
    Settle(200);
    EXPECT_EQ(log.Matching(QStringLiteral("Download Server Host = ") + HostA()).size(), 3);
    EXPECT_EQ(rec.jobs.size(), 4);
    const QStringList texts = {rec.jobs[1].text, rec.jobs[2].text, rec.jobs[3].text};
    EXPECT_EQ(texts, (QStringList{QStringLiteral("NEEDS001"), QStringLiteral("MISSING1"),
                                  QStringLiteral("GONE0001")}));
    EXPECT_TRUE(rec.jobs[1].ok);
    EXPECT_FALSE(rec.jobs[2].ok);
    EXPECT_TRUE(rec.jobs[3].ok);
    EXPECT_EQ(rec.events, (QStringList{QStringLiteral("data 2 NEEDS001"), QStringLiteral("data 4")}));
    EXPECT_TRUE(set.GameItems[1].IsUpdated);
    EXPECT_TRUE(set.GameItems[1].HasPictures());
    EXPECT_FALSE(set.GameItems[2].IsUpdated);
    for (const GameItem& g : set.GameItems) EXPECT_EQ(g.m_PicRetryCount, GameItemSet::kMaxPictureTries);
    // The package of a game that left the catalogue is dropped.
    EXPECT_FALSE(QFileInfo::exists(gone.GetGameFolder()));
    EXPECT_TRUE(log.Holds(QStringLiteral("left the catalogue")));
    EXPECT_EQ(downloadsA.Requests("/TAVI/HASPIC01.zip").size(), 0u);
}
