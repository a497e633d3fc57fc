// The download server's choice and the Home list merge: the speed test over
// two loopback servers answering in time, too slowly or not at all, results
// fed straight into the catalogue at the edge of the time limit, the server
// list file's lines, the fetch without a server list, and the merge rule on
// a Home list in the download folder.
#include "syncenv.h"

#include <tavi/catalogue/serverlist.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

using namespace synctest;

namespace {

// The order matters below: SpeedTestTable takes the picture of the last game, GAME0003, as the
// sign that the walk over the whole list has come to its end.
const std::vector<std::string> kServedGames = {"GAME0001", "GAME0002", "GAME0003"};

}  // namespace

// Each row runs a whole start against the two loopback servers: server list, speed test of each
// server in turn until one is in time, merge of the list, pictures. A new language per row gives
// the Home list its own path, so the request counts for that path start at zero, while the picture
// paths are shared by all rows and are compared as differences.
TEST_F(SyncTest, SpeedTestTable) {
    struct Row {
        const char* name;
        int secondsA, secondsB;
        int64_t paceA, paceB;  // bytes per second; 0: full speed
        int statusA, statusB;  // an error status instead of the list; 0: none
        bool chooseB;
        // One check when the first server is in time, because the second is then never tested; two
        // when the first fails or is too slow.
        int checks;  // ServerSpeedCheckDone
        bool merged;
    };
    // The list is about 3 x 120 = 360 KB. At 50 KB/s it needs some 7 seconds and at 80 KB/s about
    // 4.5, so a limit of 1 second is missed either way and the faster server, B, is chosen. In the
    // last row both answer 503 and neither speed beats the other, so the choice falls back to the
    // first.
    const Row rows[] = {
        {"the first in time", 30, 30, 0, 0, 0, 0, false, 1, true},
        {"the first too slow, the second in time", 1, 30, 50 * 1024, 0, 0, 0, true, 2, true},
        {"both too slow, at 50 and 80 KB/s", 1, 1, 50 * 1024, 80 * 1024, 0, 0, true, 2, false},
        {"equal speeds (both fail): the first", 30, 30, 0, 0, 503, 503, false, 2, false},
    };
    AppInfo* info = AppInfo::GetInstance();
    // Three games of about 120 KB each: at 80 KB/s far from done in a second.
    const fakeweb::CatalogueText home = HomeList(kServedGames, 120 * 1024);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The configuration object outlives the rows, so both hosts go back to one that is neither
        // A nor B. Otherwise a choice equal to the last row's would send no change signal, and the
        // count of 1 below would fail.
        info->m_UpdateServer = kNowhere;
        info->m_UpdateCheckServer = kNowhere;
        const QString lang = NewLanguage();
        const std::string path = HomePath(lang);
        ServeHomeList(lang, home);
        if (row.paceA) Pace(serverA, downloadsA, path, row.paceA);
        if (row.paceB) Pace(serverB, downloadsB, path, row.paceB);
        fakeweb::RouteFault fault;
        fault.status = row.statusA;
        if (row.statusA) downloadsA.SetFault(path, fault);
        fault.status = row.statusB;
        if (row.statusB) downloadsB.SetFault(path, fault);
        // One line per server, host and limit in seconds, in the order in which the servers are
        // tested.
        WriteServerList(lang, QStringLiteral("%1 %2\n%3 %4\n")
                                  .arg(HostA())
                                  .arg(row.secondsA)
                                  .arg(HostB())
                                  .arg(row.secondsB)
                                  .toUtf8());

        // Picture requests of earlier rows (the same games).
        auto pictureRequests = [&](const fakeweb::DownloadServer& d) {
            size_t n = 0;
            for (const std::string& id : kServedGames) n += d.Requests("/TAVI/" + id + ".zip").size();
            return n;
        };
        const size_t picturesBeforeA = pictureRequests(downloadsA);
        const size_t picturesBeforeB = pictureRequests(downloadsB);

        GameItemSet set{*AppInfo::GetInstance()};
        // The recorder is attached before setLanguage so that it also sees what is announced at
        // the very start.
        Recorder rec(&set);
        set.setLanguage(lang);
        EXPECT_TRUE(QFileInfo::exists(set.GetCatalogueFilePath())) << "no catalogue file made";
        ASSERT_TRUE(WaitUntil([&] { return rec.Count(QStringLiteral("speed")) == row.checks; }, 30000));
        if (row.merged) {
            // The pictures are fetched after the merge. Without this wait the package counts below
            // could be taken while the walk is still under way.
            ASSERT_TRUE(WaitUntil([&] { return rec.Count(QStringLiteral("data 2 GAME0003")) == 1; }, 30000));
        }
        ASSERT_TRUE(WaitUntil([&] { return set.m_pDownload->IsAllDone(); }));
        // The counts below are exact, so a surplus signal or request gets a little time to show up
        // before they are read.
        Settle(100);

        const QString chosen = row.chooseB ? HostB() : HostA();
        EXPECT_EQ(info->m_UpdateServer, chosen);
        EXPECT_EQ(info->m_UpdateCheckServer, chosen);
        EXPECT_EQ(rec.Count(QStringLiteral("change")), 1);
        EXPECT_EQ(rec.Count(QStringLiteral("speed")), row.checks);
        // The index ends on the chosen server, not on the last one tested: when both fail with
        // equal speeds, B was tested last and the index still goes back to 0.
        EXPECT_EQ(set.m_iServerIndex, row.chooseB ? 1 : 0);
        // Choosing a server and merging a list are separate results. With both servers failing,
        // one is still chosen, while m_bHomeListLoaded stays false and the catalogue stays empty.
        EXPECT_TRUE(set.m_bServerChosen);
        EXPECT_EQ(set.m_bHomeListLoaded, row.merged);
        EXPECT_EQ(rec.Count(QStringLiteral("data 1")), row.merged ? 1 : 0);
        EXPECT_EQ(set.GameItems.size(), row.merged ? kServedGames.size() : 0u);
        EXPECT_EQ(rec.Jobs(GameItemSet::Kind_SpeedTest), row.checks);
        // The speed test downloads the Home list itself, and the file it brings is the one merged.
        // A merged row therefore shows a single request to the winner and no second fetch.
        EXPECT_EQ(downloadsA.Requests(path).size(), 1u);
        EXPECT_EQ(downloadsB.Requests(path).size(), row.checks == 2 ? 1u : 0u);
        // The chosen server serves the pictures too, one package per game.
        const size_t pictures = row.merged ? kServedGames.size() : 0u;
        EXPECT_EQ(pictureRequests(downloadsA) - picturesBeforeA, row.chooseB ? 0u : pictures);
        EXPECT_EQ(pictureRequests(downloadsB) - picturesBeforeB, row.chooseB ? pictures : 0u);

        // Only the row with both servers too slow sets both paces. It goes on to check the
        // measured speeds and the later retry.
        if (row.paceA && row.paceB) {
            ASSERT_EQ(rec.jobs.size(), 2);
            const double a = rec.jobs[0].speed;
            const double b = rec.jobs[1].speed;
            EXPECT_FALSE(rec.jobs[0].ok);
            EXPECT_FALSE(rec.jobs[1].ok);
            // The pace caps what a second can bring (plus the first step).
            EXPECT_GT(a, 0.0);
            // Job speeds are in KB per second while the paces are in bytes, hence 50 and not 50 *
            // 1024. The factor 1.2 leaves room for the first step: at most 60 for A and 96 for B,
            // with the order of the two checked separately.
            EXPECT_LE(a, 50 * 1.2);
            EXPECT_LE(b, 80 * 1.2);
            EXPECT_LT(a, b);
            // Exact equality of doubles is right here, because the catalogue stores the job's own
            // value and computes nothing anew.
            EXPECT_EQ(set.m_ServerList[0].speed, a);
            EXPECT_EQ(set.m_ServerList[1].speed, b);

            // Nothing merged: the idle ticks fetch the list again from the
            // chosen server, on the 11th, not the 10th.
            Pace(serverB, downloadsB, path, 0);
            // The ticks are given by hand instead of waiting for them. These calls only raise
            // m_iIdleTicks up to the limit; the next call finds the limit reached, queues the
            // fetch and sets the count back to 0.
            for (int tick = 1; tick <= GameItemSet::kIdleTicksBeforeRetry; ++tick) set.OnTimer();
            EXPECT_EQ(set.m_iIdleTicks, GameItemSet::kIdleTicksBeforeRetry);
            EXPECT_TRUE(set.m_pDownload->IsAllDone()) << "fetched before the 11th tick";
            set.OnTimer();
            EXPECT_FALSE(set.m_pDownload->IsAllDone());
            EXPECT_EQ(set.m_iIdleTicks, 0);
            ASSERT_TRUE(WaitUntil([&] { return rec.Count(QStringLiteral("data 1")) == 1; }, 30000));
            // The first two jobs were the speed tests, so the retry is the third. It is a plain
            // Home list fetch from the server already chosen, and A is not asked again. The
            // reference holds only while no further wait runs, since a newly recorded job could
            // move the list's storage.
            const Job& fetch = rec.jobs[2];
            EXPECT_EQ(fetch.kind, GameItemSet::Kind_HomeList);
            EXPECT_EQ(fetch.host, HostB());
            EXPECT_TRUE(fetch.ok);
            EXPECT_TRUE(set.m_bHomeListLoaded);
            EXPECT_EQ(set.GameItems.size(), kServedGames.size());
            EXPECT_EQ(downloadsB.Requests(path).size(), 2u);
            EXPECT_EQ(downloadsA.Requests(path).size(), 1u);
        }
    }
}

// Finished speed tests are handed to On_FileDownload as if the queue had reported them. This
// allows times of exactly 30000 and 30001 ms, which no real download could hit reliably.
TEST_F(SyncTest, ResultsFedStraight) {
    // Hosts on loopback with nothing listening; a test that moves on to the
    // next server is stopped before it starts.
    const QString first = QStringLiteral("127.0.0.2:9");
    const QString second = QStringLiteral("127.0.0.3:9");
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("Serverlist.txt"));
    {
        // The inner block closes the file, and so writes out its buffer, before ReadServerList
        // opens it by path.
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((first + QStringLiteral(" 30\n") + second + QStringLiteral(" 30\n")).toUtf8());
    }
    // Only the difference of the two times counts, so the start of 5000 is arbitrary. With 30
    // seconds in the server list, ms = 30000 lies on the limit and 30001 just past it.
    auto result = [](bool ok, qint64 ms, double speed) {
        DownloadFormat job;
        job.m_Kind = GameItemSet::Kind_SpeedTest;
        job.IsOK = ok;
        job.m_StartTime = 5000;
        job.m_EndTime = 5000 + ms;
        job.m_Speed = speed;
        return job;
    };
    AppInfo* info = AppInfo::GetInstance();

    struct Row {
        const char* name;
        int index;           // server under test
        double otherSpeed;   // speed measured earlier at the other entry
        DownloadFormat job;  // the result
        int chosen;          // -1: none yet, the next server's test queued
        // Differs from the tested index in two ways: it moves on to 1 when the next server has to
        // be tested, or back to 0 when the last test fails and the first server wins the
        // comparison.
        int afterIndex;
    };
    // The first three rows test server 0 and show that a result must be both successful and in
    // time; otherwise server 1 is next. The others test the last server, where a failure ends in a
    // comparison of speeds: 50 against 80 picks the first, 80 against 50 the last, and a tie at 20
    // or at 0 the first.
    const Row rows[] = {
        {"ms equal to the limit is in time", 0, 0.0, result(true, 30000, 12.5), 0, 0},
        {"one ms over the limit is too slow", 0, 0.0, result(true, 30001, 12.5), -1, 1},
        {"a failed test in time", 0, 0.0, result(false, 10, 12.5), -1, 1},
        {"the last one too slow: the faster first", 1, 80.0, result(true, 30001, 50.0), 0, 0},
        {"the last one too slow: the faster last", 1, 50.0, result(false, 30001, 80.0), 1, 1},
        {"equal speeds: the first", 1, 20.0, result(false, 100, 20.0), 0, 0},
        {"no speed anywhere: the first", 1, 0.0, result(false, 100, 0.0), 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        info->m_UpdateServer = kNowhere;
        info->m_UpdateCheckServer = kNowhere;
        GameItemSet set{*AppInfo::GetInstance()};
        // With no Home list to merge, a chosen server still leaves m_bHomeListLoaded false, so the
        // rows look at the choice alone.
        set.m_sLanguage = NewLanguage();  // no Home list in the download folder
        Recorder rec(&set);
        set.ReadServerList(list);
        ASSERT_EQ(set.m_ServerList.size(), 2);
        set.m_iServerIndex = row.index;
        // 1 - index names the other of exactly two entries, which is why the size is asserted
        // first. It stands for a speed measured by an earlier test.
        set.m_ServerList[1 - row.index].speed = row.otherSpeed;
        set.On_FileDownload(row.job);
        // This must be read before StopAll, which empties the queue and would hide whether the
        // next test had been queued.
        const bool queued = !set.m_pDownload->IsAllDone();
        set.m_pDownload->StopAll();
        EXPECT_EQ(rec.Count(QStringLiteral("speed")), 1);
        EXPECT_EQ(set.m_iServerIndex, row.afterIndex);
        // The measured speed is stored for failed and late tests too. The final comparison depends
        // on it when no server is in time.
        EXPECT_EQ(set.m_ServerList[row.index].speed, row.job.m_Speed);
        EXPECT_EQ(rec.Count(QStringLiteral("data 1")), 0);
        EXPECT_FALSE(set.m_bHomeListLoaded);
        if (row.chosen < 0) {
            EXPECT_TRUE(queued) << "the next server's test was not queued";
            EXPECT_FALSE(set.m_bServerChosen);
            // The update server stays untouched until a choice is made, even though the first
            // server has already been tried.
            EXPECT_EQ(info->m_UpdateServer, kNowhere);
        } else {
            EXPECT_FALSE(queued);
            EXPECT_TRUE(set.m_bServerChosen);
            EXPECT_EQ(info->m_UpdateServer, row.chosen == 0 ? first : second);
        }
    }

    // ChangeUpdateServer only when the update checks' host differs; a
    // missing "UpdateServer" key (an empty check host) counts as the
    // update server it started equal to.
    struct Change {
        const char* name;
        QString updateServer, checkServer;
        bool changed;
        QString checkAfter;
    };
    // An empty check host is compared as if it were the update server. In the third row that is
    // already the chosen host, so there is no signal and the key stays empty. In the fourth it is
    // another host, so the signal comes and the check host is filled in.
    const Change changes[] = {
        {"same host", kNowhere, first, false, first},
        {"another host", kNowhere, kNowhere, true, first},
        {"no key, update server the chosen one", first, QString(), false, QString()},
        {"no key, update server another", kNowhere, QString(), true, first},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        info->m_UpdateServer = c.updateServer;
        info->m_UpdateCheckServer = c.checkServer;
        GameItemSet set{*AppInfo::GetInstance()};
        set.m_sLanguage = NewLanguage();
        Recorder rec(&set);
        set.ReadServerList(list);
        // The result carries no server of its own here; On_FileDownload takes the one under test
        // from this index.
        set.m_iServerIndex = 0;
        set.On_FileDownload(result(true, 100, 30.0));
        EXPECT_EQ(rec.Count(QStringLiteral("change")), c.changed ? 1 : 0);
        // The update server is set whether or not the signal is sent. In the first row it moves
        // from kNowhere to the chosen host without a change event, because the check host already
        // matches.
        EXPECT_EQ(info->m_UpdateServer, first);
        EXPECT_EQ(info->m_UpdateCheckServer, c.checkAfter);
        // The signal comes before the test's end is announced.
        if (c.changed) {
            EXPECT_EQ(rec.events, (QStringList{QStringLiteral("change"), QStringLiteral("speed")}));
        }
    }

    // A result with no server under test (a test of an earlier run, after a
    // switch that found no list) is logged and dropped.
    info->m_UpdateServer = kNowhere;
    GameItemSet set{*AppInfo::GetInstance()};
    Recorder rec(&set);
    // The job fed in is a success, so it is the index of -1 alone that keeps it from choosing a
    // server. There is no entry in the list that its speed could be stored in.
    set.m_iServerIndex = -1;
    set.On_FileDownload(result(true, 100, 30.0));
    EXPECT_TRUE(rec.events.isEmpty());
    EXPECT_EQ(info->m_UpdateServer, kNowhere);
    EXPECT_FALSE(set.m_bServerChosen);
}

// A plain TEST, since only the parser runs and no server is needed.
TEST(ServerList, FileTable) {
    QTemporaryDir dir;
    using Entries = std::vector<std::pair<std::string, int>>;
    struct Row {
        const char* name;
        // The raw bytes of the file, with line ends as given. The UTF-8 host is written as two
        // literals because a hex escape takes in all hex digits that follow and would swallow the
        // c after it.
        QByteArray text;
        Entries entries;
    };
    // Fields are split at each single space, and 60 seconds stand in for a missing or unreadable
    // number. "h.example  30" gives the host, an empty field and 30, so the seconds are the empty
    // field and become 60. "3s" is not read as 3 but also becomes 60. " 7" has an empty first
    // field, so it has no host and the line is skipped.
    const Row rows[] = {
        {"CR LF line ends", "127.0.0.2 30\r\n127.0.0.3\r\n", {{"127.0.0.2", 30}, {"127.0.0.3", 60}}},
        {"two spaces leave the seconds empty", "h.example  30\n", {{"h.example", 60}}},
        {"a final line feed adds no server",
         "a.example 5\nb.example 7\n",
         {{"a.example", 5}, {"b.example", 7}}},
        {"no final line feed", "a.example 5", {{"a.example", 5}}},
        {"seconds that are no number", "a.example x\nb.example 3s\n", {{"a.example", 60}, {"b.example", 60}}},
        {"blank lines and a line without host skipped",
         "\na.example 5\n\n\r\n 7\nb.example 9\n",
         {{"a.example", 5}, {"b.example", 9}}},
        {"further fields ignored", "a.example 5 6 seven", {{"a.example", 5}}},
        {"a port stays with the host", "127.0.0.2:8080 12", {{"127.0.0.2:8080", 12}}},
        {"UTF-8 host",
         "b\xC3\xBC"
         "cher.example 4",
         {{"b\xC3\xBC"
           "cher.example",
           4}}},
        {"an empty file", "", {}},
    };
    GameItemSet set{*AppInfo::GetInstance()};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QStringLiteral("list.txt"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(row.text);
        // Closed before the read, or the text could still sit in the buffer and the parser would
        // see an empty file.
        f.close();
        // A leftover entry shows that reading replaces the list instead of adding to it. In the
        // row with the empty file it is the only thing that could tell the difference.
        set.m_ServerList = {ServerEntry{QStringLiteral("old"), 1, 9.0}};
        set.ReadServerList(path);
        ASSERT_EQ(static_cast<size_t>(set.m_ServerList.size()), row.entries.size());
        for (size_t i = 0; i < row.entries.size(); ++i) {
            const ServerEntry& e = set.m_ServerList[static_cast<qsizetype>(i)];
            EXPECT_EQ(S(e.host), row.entries[i].first) << i;
            EXPECT_EQ(e.seconds, row.entries[i].second) << i;
            EXPECT_EQ(e.speed, 0.0) << i;
        }
    }
    // No file, no path: an empty list.
    set.m_ServerList = {ServerEntry{QStringLiteral("old"), 1, 9.0}};
    set.ReadServerList(dir.filePath(QStringLiteral("missing.txt")));
    EXPECT_TRUE(set.m_ServerList.isEmpty());
    // Put back because the read before has just emptied the list.
    set.m_ServerList = {ServerEntry{QStringLiteral("old"), 1, 9.0}};
    set.ReadServerList(QString());
    EXPECT_TRUE(set.m_ServerList.isEmpty());
}

TEST_F(SyncTest, NoServerListFetchesFromTheUpdateServer) {
    const QString general = JoinPath(GetProgramFolder(), QStringLiteral("Serverlist.txt"));
    // A list in the program folder would be used in place of a missing one for the language, and
    // the fallback tested here would never be reached.
    if (QFileInfo::exists(general)) GTEST_SKIP() << "a general server list lies in the program folder";
    AppInfo* info = AppInfo::GetInstance();
    info->m_UpdateServer = HostA();
    const QString lang = NewLanguage();
    ServeHomeList(lang, HomeList(kServedGames));

    GameItemSet set{*AppInfo::GetInstance()};
    Recorder rec(&set);
    cattest::LogCapture log;
    set.setLanguage(lang);
    EXPECT_TRUE(log.Holds(QStringLiteral("Get ServerList Fail , Download Home.txt from update Server!")));
    // Index -1 means that no server is under test. With no test there is no choice either:
    // m_bServerChosen stays false and the check host is left alone, although the list is fetched
    // and merged.
    EXPECT_EQ(set.m_iServerIndex, -1);
    EXPECT_TRUE(set.m_ServerList.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(set.GetCatalogueFilePath()));
    ASSERT_TRUE(WaitUntil([&] { return rec.Count(QStringLiteral("data 1")) == 1; }, 30000));
    ASSERT_FALSE(rec.jobs.isEmpty());
    EXPECT_EQ(rec.jobs[0].kind, GameItemSet::Kind_HomeList);
    EXPECT_EQ(rec.jobs[0].host, HostA());
    EXPECT_EQ(rec.jobs[0].path, Q(HomePath(lang)));
    EXPECT_EQ(rec.Count(QStringLiteral("speed")), 0);
    EXPECT_FALSE(set.m_bServerChosen);
    EXPECT_TRUE(set.m_bHomeListLoaded);
    EXPECT_EQ(set.GameItems.size(), kServedGames.size());
    EXPECT_EQ(info->m_UpdateServer, HostA());
    EXPECT_EQ(info->m_UpdateCheckServer, kNowhere);
    EXPECT_EQ(downloadsB.Requests(HomePath(lang)).size(), 0u);

    // A failed fetch is reported.
    fakeweb::RouteFault gone;
    gone.status = 404;
    downloadsA.SetFault(HomePath(lang), gone);
    // The merge above has started the picture walk. Its jobs must be over, so that the queue holds
    // only the new fetch and the failure counted below belongs to it.
    ASSERT_TRUE(WaitUntil([&] { return set.m_pDownload->IsAllDone(); }, 30000));
    set.DownloadHomeList();
    // DownloadHomeList clears the flag at once, before any answer. After a failed fetch it stays
    // false, and DownloadPictures queues nothing in that state.
    EXPECT_FALSE(set.m_bHomeListLoaded);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count(QStringLiteral("data 4")) == 1; }, 30000));
    EXPECT_EQ(rec.Count(QStringLiteral("data 1")), 1);
}

// Runs MergeHomeList alone on a file put where the download would leave it. The catalogue holds
// three games: one with the same time as its row, one older than its row, and one without a row.
// The list also brings a fourth that is new.
TEST_F(SyncTest, MergeTable) {
    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = NewLanguage();
    set.m_LoginUserID = QStringLiteral("alice");
    set.m_LoginPassword = QStringLiteral("secret");
    EXPECT_FALSE(set.MergeHomeList()) << "merged without a Home list file";

    // The values are chosen to differ from those of the list's rows and from plain defaults where
    // it matters, so that a kept field can be told from one that was overwritten or reset.
    auto game = [](const char* id, const char* time) {
        GameItem g;
        g.GameID = QString::fromLatin1(id);
        g.GameName = QStringLiteral("Old name");
        g.UpdateTime = QString::fromLatin1(time);
        g.DownloadStdLink = QStringLiteral("http://download.example/old.zip");
        g.Star = 4;
        g.HotCount = 7;
        g.DownloadStatus = Code(PackageState::Installed);
        g.IsUpdated = true;
        g.IsMyGame = true;
        g.MyUpdateTime = QStringLiteral("2011/01/01 00:00:00");
        g.PlayCount = 9;
        g.CurrentTotalSize = 1234;
        g.UserPauseTAVIGameUpdate = true;
        return g;
    };
    set.GameItems.push_back(game("SAME0001", "2011/05/01 10:00:00"));
    set.GameItems.push_back(game("NEWT0001", "2011/05/01 10:00:00"));
    set.GameItems.push_back(game("KEPT0001", "2011/05/01 10:00:00"));
    // These pointers are compared after the merge. It has to change entries in place and append
    // without moving them, or a pointer got from GetGameItem before a merge would dangle
    // afterwards.
    const GameItem* same = set.GetGameItem(QStringLiteral("SAME0001"));
    const GameItem* newer = set.GetGameItem(QStringLiteral("NEWT0001"));

    fakeweb::CatalogueText home;
    // The header tries to replace the login with empty values and to add a first name. Of all this
    // only UpdateTime may reach the catalogue.
    home.config = {{"UpdateTime", "2012/03/04"},
                   {"AutoLogin", "0"},
                   {"LoginUserID", ""},
                   {"LoginPassword", ""},
                   {"LoginFirstName", "Mallory"}};
    home.games.push_back(fakeweb::MakeGame("SAME0001", "Server name")
                             .Set("UpdateTime", "2011/05/01 10:00:00")
                             .Set("Star", "1")
                             .Set("DownloadStatus", "0")
                             .Set("IsUpdated", "0")
                             .Set("DownloadStdLink", "http://download.example/new.zip"));
    // Besides the newer time, this row sends zeros and an empty string for fields that belong to
    // the user, to show that even a row that counts as new does not reset them.
    home.games.push_back(fakeweb::MakeGame("NEWT0001", "Renamed")
                             .Set("UpdateTime", "2012/02/02 10:00:00")
                             .Set("Star", "2")
                             .Set("DownloadStatus", "268435456")
                             .Set("IsMyGame", "0")
                             .Set("PlayCount", "0")
                             .Set("MyUpdateTime", "")
                             .Set("CurrentTotalSize", "0")
                             .Set("UserPauseTAVIGameUpdate", "0"));
    home.games.push_back(fakeweb::MakeGame("ADDED001", "Brand new"));
    ASSERT_TRUE(fakeweb::WriteScrambled(S(set.GetHomeListLocalPath()), home.Text()));

    // The queue running empty inside the merge's save is left to the walk
    // that follows the merge: no package is counted or queued twice.
    QTimer::singleShot(0, set.m_pDownload, [&] { emit set.m_pDownload->DownloadFinish(); });
    ASSERT_TRUE(set.MergeHomeList());
    // A walk takes a try from each game it queues a package for, so a count of 0 everywhere means
    // that none has started.
    for (const GameItem& g : set.GameItems) EXPECT_EQ(g.m_PicRetryCount, 0) << S(g.GameID);
    EXPECT_TRUE(set.m_pDownload->IsAllDone());

    ASSERT_EQ(set.GameItems.size(), 4u);
    EXPECT_EQ(set.GetGameItem(QStringLiteral("SAME0001")), same) << "an entry moved";
    EXPECT_EQ(set.GetGameItem(QStringLiteral("NEWT0001")), newer) << "an entry moved";
    EXPECT_EQ(set.m_UpdateTime, QStringLiteral("2012/03/04"));
    // The stored login is the user's, never a Home list's.
    EXPECT_EQ(set.m_LoginUserID, QStringLiteral("alice"));
    EXPECT_EQ(set.m_LoginPassword, QStringLiteral("secret"));
    EXPECT_TRUE(set.m_LoginFirstName.isEmpty());

    struct Row {
        const char* name;
        std::function<void(const GameItem&)> check;
    };
    // Row i is checked against entry i, so this order must follow the catalogue's: the three
    // entries in the order they were added, then the new one.
    const Row rows[] = {
        {"same UpdateTime: Star, DownloadStatus and IsUpdated kept, name and links taken",
         [](const GameItem& g) {
             EXPECT_EQ(g.GameID, QStringLiteral("SAME0001"));
             EXPECT_EQ(g.Star, 4);
             EXPECT_EQ(g.HotCount, 7);
             EXPECT_EQ(g.DownloadStatus, Code(PackageState::Installed));
             EXPECT_TRUE(g.IsUpdated);
             EXPECT_EQ(g.GameName, QStringLiteral("Server name"));
             EXPECT_EQ(g.DownloadStdLink, QStringLiteral("http://download.example/new.zip"));
             EXPECT_EQ(g.URLOFVIDEO01, QStringLiteral("http://video.example/SAME0001.wmv"));
             EXPECT_TRUE(g.IsMyGame);
             EXPECT_EQ(g.PlayCount, 9);
         }},
        {"new UpdateTime: IsMyGame and PlayCount kept, DownloadStatus taken, IsUpdated cleared",
         [](const GameItem& g) {
             EXPECT_EQ(g.GameID, QStringLiteral("NEWT0001"));
             EXPECT_TRUE(g.IsMyGame);
             EXPECT_EQ(g.PlayCount, 9);
             EXPECT_EQ(g.MyUpdateTime, QStringLiteral("2011/01/01 00:00:00"));
             EXPECT_EQ(g.CurrentTotalSize, 1234);
             EXPECT_TRUE(g.UserPauseTAVIGameUpdate);
             EXPECT_EQ(g.DownloadStatus, Code(PackageState::Deleted));
             EXPECT_EQ(g.Star, 2);
             EXPECT_EQ(g.UpdateTime, QStringLiteral("2012/02/02 10:00:00"));
             EXPECT_FALSE(g.IsUpdated);
             EXPECT_EQ(g.GameName, QStringLiteral("Renamed"));
         }},
        {"not in the Home list: unchanged",
         [](const GameItem& g) {
             EXPECT_EQ(g.GameID, QStringLiteral("KEPT0001"));
             EXPECT_EQ(g.GameName, QStringLiteral("Old name"));
             EXPECT_TRUE(g.IsUpdated);
             EXPECT_EQ(g.DownloadStatus, Code(PackageState::Installed));
         }},
        {"a new GameID is appended at the end",
         [](const GameItem& g) {
             EXPECT_EQ(g.GameID, QStringLiteral("ADDED001"));
             EXPECT_EQ(g.GameName, QStringLiteral("Brand new"));
             EXPECT_FALSE(g.IsMyGame);
         }},
    };
    // In memory, and as saved by the merge.
    GameItemSet saved{*AppInfo::GetInstance()};
    // The language decides which catalogue file is opened. The second object reads what the merge
    // itself has written, as the test never saves.
    saved.m_sLanguage = set.m_sLanguage;
    saved.Open();
    ASSERT_EQ(saved.GameItems.size(), 4u);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        rows[i].check(set.GameItems[i]);
        // Sizes and the pause flag are stored; runtime fields are not.
        rows[i].check(saved.GameItems[i]);
    }
}

// A merge leaves an installed program where it is: the package's folder
// under the games folder, or a path of the user's. Taking the row's paths
// made an installed package read as missing after the next start. An entry
// whose program is not there takes the row's paths, as any other field.
TEST_F(SyncTest, MergeKeepsTheInstalledProgramsPlace) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AppInfo* info = AppInfo::GetInstance();
    // The configuration object is shared by the whole run. A destructor puts the games folder back
    // even when a failed ASSERT leaves the test early, and the old value is taken here, before the
    // next line changes it.
    struct PutBack {
        QString games = AppInfo::GetInstance()->m_GamesFolder;
        ~PutBack() { AppInfo::GetInstance()->m_GamesFolder = games; }
    } putBack;
    info->m_GamesFolder = dir.filePath(QStringLiteral("games"));
    const QString folder = info->m_GamesFolder + QStringLiteral("/PKGD0001/bin_S");
    const QString program = folder + QStringLiteral("/game");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = NewLanguage();
    // The time is older than the one in the list below, so both entries are treated as updated,
    // the case in which a row's fields are otherwise taken over.
    auto entry = [](const char* id, const QString& name, const QString& path) {
        GameItem g;
        g.GameID = QString::fromLatin1(id);
        g.UpdateTime = QStringLiteral("2011/05/01 10:00:00");
        g.DownloadStdLink = QStringLiteral("http://download.example/") + g.GameID + QStringLiteral(".zip");
        g.DownloadStatus = Code(PackageState::Installed);
        g.ExeName = name;
        g.ExePath = path;
        return g;
    };
    set.GameItems.push_back(entry("PKGD0001", program, folder));
    set.GameItems.push_back(entry("GONE0001", dir.filePath(QStringLiteral("gone/game")), dir.filePath(QStringLiteral("gone"))));
    // Without this the check after the merge would prove little: the entry has to read as
    // installed beforehand. The empty file made above is enough for that.
    ASSERT_TRUE(set.GameItems[0].IsAppInstalled(AppInfo::GetInstance()->m_GamesFolder,
                                                AppInfo::GetInstance()->m_AppDataPath));

    fakeweb::CatalogueText home;
    // Both games get the same kind of row, so the one difference that counts is whether the
    // program exists on disk.
    for (const char* id : {"PKGD0001", "GONE0001"})
        home.games.push_back(fakeweb::MakeGame(id, "Server name")
                                 .Set("UpdateTime", "2012/02/02 10:00:00")
                                 .Set("DownloadStdLink", std::string("http://download.example/") + id + ".zip")
                                 .Set("ExeName", "game.exe")
                                 .Set("ExePath", "C:\\Games\\Server"));
    ASSERT_TRUE(fakeweb::WriteScrambled(S(set.GetHomeListLocalPath()), home.Text()));
    ASSERT_TRUE(set.MergeHomeList());

    const GameItem* kept = set.GetGameItem(QStringLiteral("PKGD0001"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->ExeName, program);
    EXPECT_EQ(kept->ExePath, folder);
    EXPECT_TRUE(
        kept->IsAppInstalled(AppInfo::GetInstance()->m_GamesFolder, AppInfo::GetInstance()->m_AppDataPath));
    // The new name shows that the row really was merged and that only the program's place was held
    // back.
    EXPECT_EQ(kept->GameName, QStringLiteral("Server name"));
    const GameItem* taken = set.GetGameItem(QStringLiteral("GONE0001"));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->ExeName, QStringLiteral("game.exe"));
    EXPECT_EQ(taken->ExePath, QStringLiteral("C:\\Games\\Server"));
}
