// The catalogue object itself: a new object, its signals and their short
// forms, the language switch (an empty language, a second language), the
// idle timer that fetches a missing Home list again, and the hold on its
// queue at exit, against the fake's download servers on loopback.
#include "syncenv.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaMethod>
#include <QTimer>

#include <tuple>

using namespace synctest;

namespace {

const std::vector<std::string> kGames = {"GAME0001", "GAME0002"};

// A receiver of the short forms, connected by signature.
class ShortForms : public QObject {
    Q_OBJECT
public:
    QStringList got;
public slots:
    void OnData(int type) { got << QStringLiteral("data %1").arg(type); }
    void OnDialog3(QString url, QString user, QString pwd) { got << url + "|" + user + "|" + pwd; }
    void OnDialog4(QString url, QString user, QString pwd, QString param) {
        got << url + "|" + user + "|" + pwd + "|" + param;
    }
};

}  // namespace

TEST(CatalogueObject, NewObjectSignalsAndTimer) {
    GameItemSet set{*AppInfo::GetInstance()};
    EXPECT_TRUE(set.GameItems.empty());
    EXPECT_TRUE(set.m_ServerList.isEmpty());
    ASSERT_NE(set.m_pTimer, nullptr);
    EXPECT_FALSE(set.m_pTimer->isActive());
    EXPECT_EQ(set.m_pTimer->parent(), &set);
    EXPECT_EQ(set.parent(), nullptr);
    EXPECT_FALSE(set.m_bHomeListLoaded);
    EXPECT_FALSE(set.m_bServerChosen);
    EXPECT_EQ(set.m_iIdleTicks, 0);
    // Not held: not busy, even with nothing queued.
    EXPECT_FALSE(set.IsDownloadBusy());

    // The signals in their order, then the slots in theirs.
    const QMetaObject* mo = set.metaObject();
    const char* const signalOrder[] = {
        "DataChanged(int,QString)", "LoginResponse(int)",
        "CheckDownloadBuyGame()",   "PostError(int)",
        "ItemLoadFinished()",       "ChangeUpdateServer()",
        "ServerSpeedCheckDone()",   "OpenDialog(QString,QString,QString,QString,QString)",
    };
    const char* const slotOrder[] = {"On_ReadResponseHeaderError(int)", "On_FileDownload(DownloadFormat)",
                                     "On_DownloadFinish()", "On_RegisterResponse(QString)", "OnTimer()"};
    int last = -1;
    for (const char* s : signalOrder) {
        const int i = mo->indexOfSignal(s);
        EXPECT_GT(i, last) << s;
        last = i;
    }
    last = -1;
    for (const char* s : slotOrder) {
        const int i = mo->indexOfSlot(s);
        EXPECT_GT(i, last) << s;
        last = i;
    }

    // A connection to a short form receives the full form.
    ShortForms r;
    ASSERT_TRUE(QObject::connect(&set, SIGNAL(DataChanged(int)), &r, SLOT(OnData(int))));
    ASSERT_TRUE(QObject::connect(&set, SIGNAL(OpenDialog(QString, QString, QString)), &r,
                                 SLOT(OnDialog3(QString, QString, QString))));
    ASSERT_TRUE(QObject::connect(&set, SIGNAL(OpenDialog(QString, QString, QString, QString)), &r,
                                 SLOT(OnDialog4(QString, QString, QString, QString))));
    emit set.DataChanged(2, QStringLiteral("GAME0001"));
    emit set.DataChanged(1);
    emit set.OpenDialog(QStringLiteral("u"), QString(), QString(), QStringLiteral("p"),
                        QStringLiteral("Dialog"));
    EXPECT_EQ(r.got, (QStringList{QStringLiteral("data 2"), QStringLiteral("data 1"), QStringLiteral("u||"),
                                  QStringLiteral("u|||p")}));

    // The queue's reports: a request error passes through unchanged, a
    // header error is logged.
    QList<int> errors;
    QObject::connect(&set, &GameItemSet::PostError, [&](int e) { errors << e; });
    {
        cattest::LogCapture log;
        emit set.m_pDownload->PostError(-1);
        emit set.m_pDownload->ReadResponseHeaderError(503);
        EXPECT_TRUE(log.Holds(QStringLiteral("GameItemSet::On_ReadResponseHeaderError ErrorCode 503")));
    }
    EXPECT_EQ(errors, QList<int>{-1});

    // The idle timer: 1000 ms unless a test asks for less; a running timer
    // starts over.
    set.StartTimer();
    EXPECT_TRUE(set.m_pTimer->isActive());
    EXPECT_EQ(set.m_pTimer->interval(), GameItemSet::kDefaultIdlePeriodMs);
    EXPECT_EQ(GameItemSet::kDefaultIdlePeriodMs, 1000);
    set.SetIdleTimerPeriod(25);
    set.StartTimer();
    EXPECT_EQ(set.m_pTimer->interval(), 25);
    set.SetIdleTimerPeriod(0);
    set.StartTimer();
    EXPECT_EQ(set.m_pTimer->interval(), 1000);
}

TEST_F(SyncTest, LanguageSwitch) {
    // An empty language is refused: nothing opened, saved or fetched.
    GameItemSet set{*AppInfo::GetInstance()};
    Recorder rec(&set);
    set.m_sLanguage = QStringLiteral("keep");
    {
        cattest::LogCapture log;
        set.setLanguage(QString());
        set.setLanguage(QStringLiteral("  "));
        EXPECT_EQ(log.Matching(QStringLiteral("empty language refused")).size(), 2);
    }
    EXPECT_EQ(set.m_sLanguage, QStringLiteral("keep"));
    EXPECT_TRUE(set.m_pDownload->IsAllDone());
    EXPECT_TRUE(rec.events.isEmpty());
    Settle(100);
    EXPECT_EQ(serverA.RequestCount() + serverB.RequestCount(), 0u);

    // A language opens its own catalogue: the list is read again, which
    // voids every pointer into it (ItemsReloaded), and its Home list merged.
    const QString first = NewLanguage();
    const QString second = NewLanguage();
    ServeHomeList(first, HomeList(kGames));
    ServeHomeList(second, HomeList({"OTHER001"}));
    WriteServerList(first, (HostA() + QStringLiteral(" 30")).toUtf8());
    WriteServerList(second, (HostB() + QStringLiteral(" 30")).toUtf8());
    set.setLanguage(first);
    EXPECT_EQ(rec.Count(QStringLiteral("reloaded")), 1);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count(QStringLiteral("data 2 GAME0002")) == 1; }, 30000));
    ASSERT_EQ(set.GameItems.size(), kGames.size());
    EXPECT_TRUE(set.m_bHomeListLoaded);

    set.setLanguage(second);
    EXPECT_EQ(rec.Count(QStringLiteral("reloaded")), 2);
    EXPECT_EQ(set.GetGameItem(QStringLiteral("GAME0001")), nullptr);
    // No Home list has been merged into this catalogue yet: a page's
    // request for pictures must not drop its speed test.
    EXPECT_FALSE(set.m_bHomeListLoaded);
    GameItem wanted;
    wanted.GameID = QStringLiteral("OTHER001");
    set.DownloadPictures({wanted});
    ASSERT_TRUE(WaitUntil([&] { return rec.Count(QStringLiteral("data 2 OTHER001")) == 1; }, 30000));
    EXPECT_EQ(AppInfo::GetInstance()->m_UpdateServer, HostB());
    ASSERT_EQ(set.GameItems.size(), 1u);
    EXPECT_EQ(set.GameItems[0].GameID, QStringLiteral("OTHER001"));
    EXPECT_EQ(rec.Count(QStringLiteral("data 1")), 2);
    EXPECT_TRUE(QFileInfo::exists(set.GetCatalogueFilePath()));
}

// The user the start-up's login dialog logged in becomes the stored login
// when the catalogue opens: no catalogue reply follows that login, and the
// file kept automatic login on with no user (the next start asked again).
TEST_F(SyncTest, OpeningTakesTheLoggedInUserAsTheStoredLogin) {
    AppInfo* info = AppInfo::GetInstance();
    struct PutBack {
        AppInfo* info;
        QString user = info->m_CurUserID, password = info->m_CurUserPassword;
        bool autoLogin = info->m_AutoLogin;
        ~PutBack() {
            info->m_CurUserID = user;
            info->m_CurUserPassword = password;
            info->m_AutoLogin = autoLogin;
        }
    } putBack{info};
    info->m_AutoLogin = true;
    const QString lang = NewLanguage();
    ServeHomeList(lang, HomeList(kGames));
    WriteServerList(lang, (HostA() + QStringLiteral(" 30")).toUtf8());
    {
        GameItemSet before{*AppInfo::GetInstance()};
        before.m_sLanguage = lang;
        before.m_LoginUserID = QStringLiteral("alice");
        before.m_LoginPassword = QStringLiteral("pw-alice");
        before.m_LoginFirstName = QStringLiteral("Alice");
        ASSERT_TRUE(before.Save());
    }
    const auto stored = [&] {
        GameItemSet read{*AppInfo::GetInstance()};
        read.m_sLanguage = lang;
        read.Open();
        return std::make_tuple(read.m_LoginUserID, read.m_LoginPassword, read.m_LoginFirstName);
    };

    // Nobody logged in: the stored login stays.
    info->m_CurUserID.clear();
    info->m_CurUserPassword.clear();
    {
        GameItemSet set{*AppInfo::GetInstance()};
        set.setLanguage(lang);
    }
    EXPECT_EQ(stored(), std::make_tuple(QStringLiteral("alice"), QStringLiteral("pw-alice"), QStringLiteral("Alice")));

    // Another user logged in: stored, without the names of the one before.
    info->m_CurUserID = QStringLiteral("bob");
    info->m_CurUserPassword = QStringLiteral("pw-bob");
    {
        GameItemSet set{*AppInfo::GetInstance()};
        set.setLanguage(lang);
    }
    EXPECT_EQ(stored(), std::make_tuple(QStringLiteral("bob"), QStringLiteral("pw-bob"), QString()));
}

TEST_F(SyncTest, IdleTimerFetchesTheMissingHomeList) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_UpdateServer = HostA();
    const QString lang = NewLanguage();
    ServeHomeList(lang, HomeList(kGames));
    const std::string path = HomePath(lang);
    serverA.Route("/hold", [](const httpfixture::Request&) {
        httpfixture::Response r = httpfixture::Response::Text(200, "held");
        r.delay = std::chrono::milliseconds(400);
        return r;
    });

    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = lang;
    Recorder rec(&set);

    // No server chosen yet (no test ever ran): no tick counts.
    for (int i = 0; i < 20; ++i) set.OnTimer();
    EXPECT_EQ(set.m_iIdleTicks, 0);

    // While a job runs or waits the count does not grow.
    set.m_bServerChosen = true;
    set.m_pDownload->AddFile(HostA(), QStringLiteral("/hold"), folder.Root() + QStringLiteral("/hold.txt"),
                             QStringLiteral("hold"), GameItemSet::Kind_PicturePackage, -1);
    set.m_pDownload->Start();
    for (int i = 0; i < 20; ++i) set.OnTimer();
    EXPECT_EQ(set.m_iIdleTicks, 0);
    ASSERT_TRUE(WaitUntil([&] { return serverA.RequestCount() >= 1; }));
    for (int i = 0; i < 20; ++i) set.OnTimer();
    EXPECT_EQ(set.m_iIdleTicks, 0);
    ASSERT_TRUE(WaitUntil([&] { return rec.jobs.size() == 1; }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return set.m_pDownload->IsAllDone(); }));
    EXPECT_EQ(downloadsA.Requests(path).size(), 0u);

    // The timer itself, at a short period: the Home list comes on the 11th
    // idle tick, then no more once merged.
    set.SetIdleTimerPeriod(20);
    QElapsedTimer clock;
    clock.start();
    set.StartTimer();
    ASSERT_TRUE(WaitUntil([&] { return rec.Count(QStringLiteral("data 1")) == 1; }, 30000));
    EXPECT_GE(clock.elapsed(), 10 * 20);
    EXPECT_EQ(rec.jobs[1].kind, GameItemSet::Kind_HomeList);
    EXPECT_EQ(rec.jobs[1].host, HostA());
    EXPECT_TRUE(set.m_bHomeListLoaded);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count(QStringLiteral("data 2 GAME0002")) == 1; }, 30000));
    Settle(400);
    EXPECT_EQ(downloadsA.Requests(path).size(), 1u);
    EXPECT_EQ(set.m_iIdleTicks, 0);
}

TEST_F(SyncTest, QueueHeldAtExit) {
    serverA.Route("/slow", [](const httpfixture::Request&) {
        httpfixture::Response r = httpfixture::Response::Text(200, "slow");
        r.delay = std::chrono::milliseconds(600);
        return r;
    });
    serverA.ServeText("/next", "next");
    auto set = std::make_unique<GameItemSet>(*AppInfo::GetInstance());
    Recorder rec(set.get());
    const QString local = folder.Root() + QStringLiteral("/");
    set->m_pDownload->AddFile(HostA(), QStringLiteral("/slow"), local + QStringLiteral("slow.txt"),
                              QStringLiteral("a"), GameItemSet::Kind_PicturePackage, -1);
    set->m_pDownload->AddFile(HostA(), QStringLiteral("/next"), local + QStringLiteral("next.txt"),
                              QStringLiteral("b"), GameItemSet::Kind_PicturePackage, -1);
    set->m_pDownload->Start();
    ASSERT_TRUE(WaitUntil([&] { return serverA.RequestCount() >= 1; }));

    // Held while a transfer is under way: not busy until it ends; the next
    // job does not start.
    set->SetDownloadEnabled(true);
    EXPECT_FALSE(set->IsDownloadBusy());
    ASSERT_TRUE(WaitUntil([&] { return set->IsDownloadBusy(); }, 10000));
    ASSERT_EQ(rec.jobs.size(), 1);
    EXPECT_TRUE(rec.jobs[0].ok);
    Settle(300);
    EXPECT_TRUE(set->IsDownloadBusy());
    EXPECT_EQ(serverA.RequestsFor("/next").size(), 0u);

    // Released, the queue goes on.
    set->SetDownloadEnabled(false);
    EXPECT_FALSE(set->IsDownloadBusy());
    ASSERT_TRUE(WaitUntil([&] { return rec.jobs.size() == 2; }, 10000));
    EXPECT_EQ(rec.jobs[1].text, QStringLiteral("b"));

    // Ended with a transfer under way: the queue goes with it, unreported.
    set->m_pDownload->AddFile(HostA(), QStringLiteral("/slow"), local + QStringLiteral("slow2.txt"),
                              QStringLiteral("c"), GameItemSet::Kind_PicturePackage, -1);
    set->m_pDownload->Start();
    ASSERT_TRUE(WaitUntil([&] { return serverA.RequestsFor("/slow").size() == 2; }, 10000));
    set.reset();
    Settle(800);
    EXPECT_EQ(rec.jobs.size(), 2);
}

#include "test_catalogue_object.moc"
