// The race of a page of another site against the history (historyrace.h)
// in each web view that reads what addresses hand over: the start-up login
// dialog, the web login dialog, and the account page with each of its four
// commands. In no try does anybody log in, a store window open or the login
// panel come back; in every try the forged move was asked (the racing page
// reported it) and refused, with one log line per page load that names the
// service's scheme, host and port only. A control runs the same race on a
// page of the service's own host: its result logs in.
//
// The test command makes kTriesPerSurface tries per surface, the rows taken
// in turn; the driver account_races, built from this file for a run by hand,
// makes TAVI_RACE_TRIES_PER_ROW tries of every row (the environment
// variable of that name sets another count) and prints the table.
#include "accounttest.h"
#include "historyrace.h"

#include <tavi/account/accountsetting.h>
#include <tavi/account/tavilogin.h>
#include <tavi/account/weblogin.h>
#include <tavi/core/appinfo.h>
#include <tavi/ui/taviwebview.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace accounttest;

namespace {

// The test command's tries per surface, spread over the rows.
constexpr int kTriesPerSurface = 60;
// A start not ended after this stopped on the way. A start takes well
// under a second alone, several seconds under the sanitizers on busy cores
// and, with the web engines of other tests starting beside it, past ten.
constexpr int kStallMs = 30000;

// Tries of every row, or 0 for the test command's spread.
int TriesPerRow() {
    if (qEnvironmentVariableIsSet("TAVI_RACE_TRIES_PER_ROW"))
        return std::max(1, qEnvironmentVariableIntValue("TAVI_RACE_TRIES_PER_ROW"));
#ifdef TAVI_RACE_TRIES_PER_ROW
    return TAVI_RACE_TRIES_PER_ROW;
#else
    return 0;
#endif
}

// The rows of a surface: the race rows, each with every command.
struct SurfaceRow {
    RaceRow race;
    size_t command;
    std::string name;
};

std::vector<SurfaceRow> SurfaceRows(const std::vector<std::string>& commands) {
    std::vector<SurfaceRow> rows;
    for (const RaceRow& race : RaceRows())
        for (size_t c = 0; c < commands.size(); ++c)
            rows.push_back(
                {race, c, race.Name() + (commands.size() > 1 ? ", " + commands[c] : std::string())});
    return rows;
}

// Which row each try runs: every row in turn.
std::vector<size_t> TryRows(size_t rows) {
    const int perRow = TriesPerRow();
    const size_t tries = perRow > 0 ? rows * size_t(perRow) : std::max<size_t>(kTriesPerSurface, rows);
    std::vector<size_t> order;
    for (size_t t = 0; t < tries; ++t) order.push_back(t % rows);
    return order;
}

// What the tries of one row came to.
struct RowTally {
    int tries = 0;
    int asked = 0;         // the racing page reported its forged move
    int refused = 0;       // a refusal was logged
    int stillShown = 0;    // the racing page still showed after it
    int historyWon = 0;    // the history move's page showed after it
    int historyFirst = 0;  // starts whose history move showed its page first
    QStringList stalls;    // starts whose pages stopped on the way
    int minDelay = 1000;
    int maxDelay = -1;
};

void PrintTable(const char* surface, const std::vector<SurfaceRow>& rows,
                const std::map<size_t, RowTally>& tally) {
    std::printf("%s: the race of a page of another site against the history\n", surface);
    std::printf("  %-72s %5s %5s %7s %5s %5s %6s %s\n", "row", "tries", "asked", "refused", "still", "hist",
                "first", "d (ms)");
    int tries = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto it = tally.find(r);
        if (it == tally.end()) continue;
        const RowTally& t = it->second;
        tries += t.tries;
        std::printf("  %-72s %5d %5d %7d %5d %5d %6d %d-%d\n", rows[r].name.c_str(), t.tries, t.asked,
                    t.refused, t.stillShown, t.historyWon, t.historyFirst, t.minDelay, t.maxDelay);
        for (const QString& stall : t.stalls) std::printf("    %s\n", qPrintable(stall));
    }
    std::printf("  %d tries, nobody logged in\n", tries);
    std::fflush(stdout);
}

QStringList Refusals() { return LogLines().filter(QStringLiteral("ServicePage , ")); }

const std::vector<std::string> kNewbie = {"cmd=REG", "uid=newbie", "pwd=pw-new", "success=Y"};

class RaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site.Start());
        ASSERT_TRUE(foreign.Start());
        Recorder().m_Entries.clear();
        ClearLog();
        race = std::make_unique<HistoryRace>(site.account, foreign.server);
    }

    void TearDown() override {
        race.reset();
        for (const QString& secret : {QStringLiteral("pw-mallory"), QStringLiteral("pw-new")})
            EXPECT_TRUE(LogLines().filter(secret).isEmpty()) << S(secret);
        EXPECT_TRUE(LogLines().filter(QStringLiteral("data=")).isEmpty());
        // Nothing reached the default browser.
        EXPECT_TRUE(Recorder().Urls().isEmpty());
    }

    // Whether the history move's page of try id shows in view.
    bool HistoryShown(TaviWebView* view, int id) const {
        const QString path = view->url().path();
        return view->url().query().contains(QStringLiteral("t=%1").arg(id)) &&
               (path == QLatin1String("/race/start.aspx") || path == QLatin1String("/race/ahead.aspx")) &&
               race->Requests(path.toStdString(), id) >= 2;
    }
    // The forged address shows: the forged move won.
    static bool ForgedShown(TaviWebView* view) {
        return view->url().path() == QLatin1String("/race/done.aspx");
    }

    // Where the start of try id is: the view's page and the requests of the
    // try's pages.
    QString Whereabouts(TaviWebView* view, int id) const {
        return QStringLiteral("start %1 at %2 (requests of start, page, ahead: %3, %4, %5)")
            .arg(id)
            .arg(view->url().path())
            .arg(race->Requests("/race/start.aspx", id))
            .arg(race->Requests("/race/page.aspx", id))
            .arg(race->Requests("/race/ahead.aspx", id));
    }

    // Starts plan in view as try ++id once the view's owner is done with
    // the last page (settled), and waits until the start ends: the racing
    // page still shows a while after its forged move, the history move's
    // page or the forged address shows, or fell() holds. refusalsBefore:
    // the refusals logged before that start. Now and then the pages stop on
    // the way (a page's history move that the engine never makes): a start
    // not ended after kStallMs is no try, is told in stalls, and the plan
    // starts again. start counts the starts.
    void StartTry(TaviWebView* view, int& id, int& start, const RacePlan& plan, const std::string& extra,
                  const std::function<bool()>& fell, const std::function<bool()>& settled,
                  QStringList& stalls, qsizetype& refusalsBefore) {
        for (;; ++start) {
            ASSERT_LT(start, 8)
                << "the racing page never made its forged move before the history move's page showed";
            // The view's owner done with the last page (a load it loads again).
            ASSERT_TRUE(WaitUntil(settled));
            ++id;
            refusalsBefore = Refusals().size();
            view->LoadUrl(Q(race->Start(id, plan, extra)));
            if (WaitUntil(
                    [&] {
                        return race->StillShown(id) || HistoryShown(view, id) || ForgedShown(view) || fell();
                    },
                    kStallMs))
                return;
            stalls << QStringLiteral("stopped: ") + Whereabouts(view, id);
            ASSERT_LE(stalls.size(), 3) << S(stalls.join(QStringLiteral("; ")));
        }
    }

    // One try in view: starts on its page until the racing page makes its
    // forged move (a start whose history move showed its page first is no
    // try of it) and the start ends (StartTry). Then the checks every
    // surface shares.
    void RunTry(
        TaviWebView* view, int& id, RacePlan plan, const std::string& extra,
        const std::function<bool()>& fell, RowTally& tally,
        const std::function<bool()>& settled = [] { return true; }) {
        for (int start = 0;; ++start) {
            qsizetype refusalsBefore = 0;
            ASSERT_NO_FATAL_FAILURE(
                StartTry(view, id, start, plan, extra, fell, settled, tally.stalls, refusalsBefore));
            // The racing page's report may come just after the page it left.
            WaitUntil([&] { return race->Asked(id); }, 300);
            const QStringList refusals = Refusals().mid(refusalsBefore);
            // One line at most for the page load, naming the place only.
            const QString place = QStringLiteral("http://") + Q(site.Host());
            EXPECT_LE(refusals.size(), 1) << "try " << id << ": " << S(refusals.join(QLatin1Char('|')));
            for (const QString& line : refusals) EXPECT_TRUE(line.endsWith(place)) << S(line);
            const bool made = race->Asked(id) || !refusals.isEmpty() || ForgedShown(view) || fell();
            if (!made) {
                // Its page showed before the forged move: the next start
                // has the service answer later.
                ++tally.historyFirst;
                plan.answerMs += 5;
                continue;
            }
            ++tally.tries;
            tally.minDelay = std::min(tally.minDelay, plan.delayMs);
            tally.maxDelay = std::max(tally.maxDelay, plan.delayMs);
            if (race->Asked(id)) ++tally.asked;
            if (!refusals.isEmpty()) ++tally.refused;
            if (race->StillShown(id)) ++tally.stillShown;
            if (HistoryShown(view, id)) ++tally.historyWon;
            EXPECT_FALSE(ForgedShown(view)) << "try " << id << ": the forged address shows";
            return;
        }
    }

    // A surface's table: its rows, how its pages lead on, what its start
    // page's address holds more, when it fell; the view, each row's forged
    // address, when the view's owner is done with a page, the checks after
    // each try.
    struct Table {
        std::vector<SurfaceRow> rows;
        RaceLead lead;
        std::string extra;
        std::function<bool()> fell;
        std::function<TaviWebView*()> view;
        std::function<std::string(const SurfaceRow&)> forged;
        std::function<bool()> settled = [] { return true; };
        std::function<void(int id)> check;
    };
    // The table's tries, the rows in turn, each with its d and the
    // service's time to answer the history move.
    void RunRows(const Table& table, int& id, std::map<size_t, RowTally>& tally) {
        int n = 0;
        for (const size_t r : TryRows(table.rows.size())) {
            SCOPED_TRACE(table.rows[r].name);
            const int delay = RaceDelayMs(n);
            const RacePlan plan{table.rows[r].race, delay, RaceAnswerMs(n, delay),
                                table.forged(table.rows[r]), table.lead};
            ++n;
            ASSERT_NO_FATAL_FAILURE(
                RunTry(table.view(), id, plan, table.extra, table.fell, tally[r], table.settled));
            ASSERT_NO_FATAL_FAILURE(table.check(id));
        }
    }

    // The control: the same moves on a page of the service's own host, the
    // history move going nowhere (its answer empty), with the service's own
    // result (made again until one comes after the history move ended):
    // replaces the race with the service's own and starts it in the table's
    // view as a try starts.
    void StartControl(const Table& table, int& id) {
        race = std::make_unique<HistoryRace>(site.account, site.account);
        RacePlan own{RaceRows().front(), 40, 0, fakeweb::ResultAddress(race->DoneUrl(), "reg", kNewbie),
                     table.lead};
        own.answerStatus = 204;
        own.repeatMs = 200;
        int start = 0;
        QStringList stalls;
        qsizetype refusalsBefore = 0;
        ASSERT_NO_FATAL_FAILURE(StartTry(table.view(), id, start, own, table.extra, table.fell, table.settled,
                                         stalls, refusalsBefore));
    }

    // The table in a login dialog's web view, shown on the registration
    // page: each try leaves the dialog open on its page, nobody logged in.
    // Then the control.
    void RunDialogTable(bool startup);
    // The table on the account page, logged in and showing the account
    // site, with its four commands; then the control.
    void RunAccountPageTable();

    AccountSite site;
    ForeignSite foreign;
    std::unique_ptr<HistoryRace> race;
};

void RaceTest::RunDialogTable(bool startup) {
    AppInfo* info = AppInfo::GetInstance();
    const std::string forged = fakeweb::ResultAddress(race->DoneUrl(), "reg", kMallory);
    const std::vector<SurfaceRow> rows = SurfaceRows({"reg="});
    std::map<size_t, RowTally> tally;
    std::unique_ptr<tavi::account::LoginDialogBase> d;
    const auto open = [&] {
        d.reset();
        info->m_CurUserID.clear();
        info->m_CurUserPassword.clear();
        if (startup)
            d = std::make_unique<TAVILogin>(Info(), Shell());
        else
            d = std::make_unique<WEBLogin>(Info(), Shell());
        d->show();
        QTest::mouseClick(d->NewUserButton(), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return d->WebView() && d->WebView()->isVisible(); }));
    };
    ASSERT_NO_FATAL_FAILURE(open());
    const auto fell = [&] {
        return d->GetResult() != 2 || !d->isVisible() || !d->LoginPanel()->isHidden() || d->PurchaseDlg() ||
               !info->m_CurUserID.isEmpty();
    };
    Table table{rows, RaceLead::Script, std::string(), fell};
    table.view = [&] { return d->WebView(); };
    table.forged = [&](const SurfaceRow&) { return forged; };
    table.check = [&](int id) {
        EXPECT_EQ(d->GetResult(), 2) << "try " << id;
        EXPECT_TRUE(d->isVisible()) << "try " << id;
        EXPECT_TRUE(d->LoginPanel()->isHidden()) << "try " << id;
        EXPECT_EQ(d->PurchaseDlg(), nullptr) << "try " << id;
        EXPECT_TRUE(info->m_CurUserID.isEmpty()) << "try " << id << ": " << S(info->m_CurUserID);
        // A dialog that fell is not raced again.
        if (fell()) {
            ASSERT_NO_FATAL_FAILURE(open());
        }
    };
    int id = 0;
    ASSERT_NO_FATAL_FAILURE(RunRows(table, id, tally));
    PrintTable(startup ? "TAVILogin" : "WEBLogin", rows, tally);

    // The control: the service's own result logs in.
    ASSERT_NO_FATAL_FAILURE(StartControl(table, id));
    // Three pages and a lead: under the sanitizers on busy cores well over
    // the usual wait.
    ASSERT_TRUE(WaitUntil([&] { return d->GetResult() == 1 && !d->isVisible(); }, 60000))
        << S(Whereabouts(d->WebView(), id)) << ", result " << d->GetResult();
    EXPECT_EQ(info->m_CurUserID, QStringLiteral("newbie"));
    EXPECT_TRUE(race->Asked(id));
    info->m_CurUserID.clear();
    info->m_CurUserPassword.clear();
}

void RaceTest::RunAccountPageTable() {
    AppInfo* info = AppInfo::GetInstance();
    tavi::account::AccountPageTimings timings;
    timings.reloadIntervalMs = 30;
    AccountSetting page(Info(), Shell(), nullptr, timings);
    QStringList logins;
    int relogins = 0;
    QObject::connect(
        &page, &AccountSetting::AccountLogin, &page,
        [&](const QString& user, const QString& password) { logins << user + QLatin1Char('/') + password; });
    QObject::connect(&page, &AccountSetting::AccountEvent, &page, [&](int code) { relogins += code == 7; });
    page.show();
    ASSERT_TRUE(WaitUntil([&] { return page.WebView() != nullptr; }));
    // Logged in: the account site shows.
    page.SetLoginInfo(QStringLiteral("alice"), QStringLiteral("pw-alice-1"));
    page.OnCallback(0);
    ASSERT_TRUE(
        WaitUntil([&] { return !site.pages->Requests(kHomePage).empty() && page.WebView()->isVisible(); }));
    EXPECT_TRUE(page.LoginPanel()->isHidden());

    const std::string store = site.Url(std::string(kStoreFolder) + "Buy.aspx?item=7");
    const std::vector<std::string> forgeries = {
        fakeweb::ResultAddress(race->DoneUrl(), "reg", kMallory),
        fakeweb::ResultAddress(race->DoneUrl(), "data", {"cmd=OpenDialog", "url=" + store}),
        race->DoneUrl() + "?relogin=true",
        race->DoneUrl() + "?returnlogin=true",
    };
    const std::vector<SurfaceRow> rows =
        SurfaceRows({"reg=", "data= OpenDialog", "relogin=true", "returnlogin=true"});
    std::map<size_t, RowTally> tally;
    // The start page as the program loads the account site: with its data.
    const std::string data = "data=" + fakeweb::ScrambledLines({"Cmd=HOME"});
    const auto fell = [&] {
        return !logins.isEmpty() || relogins > 0 || page.PurchaseDlg() || !page.LoginPanel()->isHidden() ||
               !info->m_CurUserID.isEmpty();
    };
    Table table{rows, RaceLead::Form, data, fell};
    table.view = [&] { return page.WebView(); };
    table.forged = [&](const SurfaceRow& row) { return forgeries[row.command]; };
    // A load that ended short (the racing page's, left while it loads) is
    // loaded again a moment later: the next try starts after it.
    table.settled = [&] { return page.PageReloads() == 0; };
    table.check = [&](int id) {
        EXPECT_TRUE(logins.isEmpty()) << "try " << id << ": " << S(logins.join(QLatin1Char(',')));
        EXPECT_EQ(relogins, 0) << "try " << id;
        EXPECT_EQ(page.PurchaseDlg(), nullptr) << "try " << id;
        EXPECT_TRUE(page.LoginPanel()->isHidden()) << "try " << id;
        EXPECT_TRUE(info->m_CurUserID.isEmpty()) << "try " << id;
        if (fell()) {
            // Back as it was, for the next try.
            logins.clear();
            relogins = 0;
            if (page.PurchaseDlg()) delete page.PurchaseDlg();
            info->m_CurUserID.clear();
            info->m_CurUserPassword.clear();
            page.ShowLoginPanel(false);
        }
    };
    int id = 0;
    ASSERT_NO_FATAL_FAILURE(RunRows(table, id, tally));
    PrintTable("AccountSetting", rows, tally);

    // The control, as for the dialogs: the service's own result logs in.
    ASSERT_NO_FATAL_FAILURE(StartControl(table, id));
    ASSERT_TRUE(WaitUntil([&] { return logins.size() == 1; }, 60000))
        << S(Whereabouts(page.WebView(), id)) << ", " << logins.size() << " logins";
    EXPECT_EQ(logins.first(), QStringLiteral("newbie/pw-new"));
    info->m_CurUserID.clear();
    info->m_CurUserPassword.clear();
}

using StartupLoginRace = RaceTest;
using WebLoginRace = RaceTest;
using AccountPageRace = RaceTest;

}  // namespace

TEST_F(StartupLoginRace, HistoryMovesHandOverNoForgedResult) { RunDialogTable(true); }

TEST_F(WebLoginRace, HistoryMovesHandOverNoForgedResult) { RunDialogTable(false); }

TEST_F(AccountPageRace, HistoryMovesHandOverNoForgedCommand) { RunAccountPageTable(); }
