// The race of a page of another site against the history (the rows of
// tests/app/account/historyrace.h) through the real program, run by hand:
//   Races.LoginDialog  the start-up login dialog on the registration page,
//                      which leads the view to the other site's page
//   Races.AccountPage  the account page, logged in, whose home page leads
//                      the view there (by a form, as the page's links go to
//                      the browser)
// The other site is a server of this run on 127.0.0.2. Its page makes the
// history move (history.back() or history.go(-1)) and, d ms later, the
// forged move (location.replace or location.href) to a result or command
// address on the stand-in service's host (another account's registration
// result; for the account page also a store command, "relogin=true" and
// "returnlogin=true" in turn), while it still loads or once loaded. When the
// race is lost the service's page shows again and leads the view back, so
// the program runs tries by itself; a page still shown a while after its
// forged move loads itself again. Each surface runs until E2E_TRIES forged
// moves (300 by default) were made; its program start watches that nobody
// logs in, no store window opens and the login panel stays away, and the
// outer run reads the refusals in the start's log. A table at the end.
//
// Run through the road's wrapper (private network namespace, X server):
//   tests/e2e/e2e_netns.sh build/bin/e2e_races [--gtest_filter=Races.LoginDialog]
// (E2E_LOGS=folder keeps the starts' logs there.)
#include "fakeweb/account_pages.h"
#include "historyrace.h"
#include "httpserver.h"
#include "road_stage.h"

#include <tavi/account/accountsetting.h>
#include <tavi/account/tavipurchasedlg.h>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace {

using namespace e2e;

constexpr char kEnvStop[] = "E2E_STOP";  // the start ends once this file exists
constexpr int kDefaultTries = 300;
// How soon the service's page leads on, and how long the other site's page
// waits after its forged move before it loads itself again.
constexpr int kLeadMs = 300;
constexpr int kAgainMs = 700;

bool Stopped() { return QFileInfo::exists(Env(kEnvStop)); }

// Looks on the GUI thread (look: what is wrong, or nothing) every 200 ms
// until the outer run says stop; what was seen wrong, once each, each a
// failure, and the line that tells it.
void WatchUntilStopped(const char* surface, const std::function<QString()>& look) {
    QStringList seen;
    while (!Stopped()) {
        const QString state = OnGui(look, 30000).value_or(QStringLiteral("the program does not answer"));
        if (!state.isEmpty() && !seen.contains(state)) seen << state;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (const QString& s : seen) ADD_FAILURE() << S(s);
    std::printf("[ races ] %s: %s\n", surface,
                seen.isEmpty() ? "nobody logged in" : qPrintable(seen.join("; ")));
    std::fflush(stdout);
}

}  // namespace

// ---- The program starts ------------------------------------------------------------------

// The login dialog: New user, then the pages race by themselves until the
// outer run has its tries; the dialog's close button ends the program.
TEST(Phase, r_dialog) {
    ASSERT_TRUE(Until([] { return FindVisible<TAVILogin>() != nullptr; }, 60000))
        << "the login dialog never showed";
    QPointer<TAVILogin> login = Look([] { return FindVisible<TAVILogin>(); });
    ASSERT_TRUE(login);
    Click(Look([&] { return login->NewUserButton(); }));
    ASSERT_TRUE(Until([&] { return login && login->WebView() && login->WebView()->isVisible(); }, 30000))
        << "the registration page never showed";
    WatchUntilStopped("the login dialog", [&] {
        if (!login) return QStringLiteral("the login dialog is gone");
        if (login->GetResult() != 2)
            return QStringLiteral("the dialog's result is %1").arg(login->GetResult());
        if (!login->isVisible()) return QStringLiteral("the login dialog closed");
        if (!login->LoginPanel()->isHidden()) return QStringLiteral("the login panel came back");
        if (FindVisible<TAVIPurchaseDlg>()) return QStringLiteral("a store window opened");
        if (!AppInfo::GetInstance()->m_CurUserID.isEmpty())
            return QStringLiteral("logged in as ") + AppInfo::GetInstance()->m_CurUserID;
        return QString();
    });
    // The close button ends the program from the login panel; from a page
    // that failed to load (a racing page's load cut short shows "Cannot
    // Load Page....." until the next page is in) it first goes back to the
    // panel.
    for (int press = 0; press < 3 && !g_programEnded.load(); ++press) {
        if (login) Click(Look([&] { return login->CloseButton(); }));
        PollUntil([] { return g_programEnded.load(); }, 3000);
    }
    ASSERT_TRUE(PollUntil([] { return g_programEnded.load(); }, 30000)) << "the program did not end";
}

// The account page, logged in by the stored login: the Account tab, then
// the pages race by themselves; Exit from the tray menu.
TEST(Phase, r_account) {
    ASSERT_TRUE(Until(
        [] {
            ulexGame* w = MainWindow();
            return w && w->isVisible() && w->IsStartupFinished() && Home() && !FindVisible<TAVILogin>();
        },
        60000, 100))
        << "the start did not log in by itself";
    const QString user = Env(kEnvUser);
    Click(Look([] { return MainWindow()->TabButton(3); }));
    ASSERT_TRUE(Until(
        [] { return FindVisible<AccountSetting>() && FindVisible<AccountSetting>()->WebView(); }, 30000))
        << "the account page never showed";
    int backToTheTab = 0;
    WatchUntilStopped("the account page", [&] {
        // A notice that comes by itself (the games the login brought are
        // installed, ...) is closed, and the page another step showed left
        // for the Account tab, as a person does.
        CloseNotice();
        AccountSetting* page = FindAny<AccountSetting>();
        if (!page) return QStringLiteral("the account page is gone");
        if (!page->isVisible() && !BoxText()) {
            ++backToTheTab;
            MainWindow()->TabButton(3)->click();
        }
        if (!page->LoginPanel()->isHidden()) return QStringLiteral("the login panel came back");
        if (page->PurchaseDlg() || FindVisible<TAVIPurchaseDlg>())
            return QStringLiteral("a store window opened");
        if (AppInfo::GetInstance()->m_CurUserID != user)
            return QStringLiteral("the user is now ") + AppInfo::GetInstance()->m_CurUserID;
        return QString();
    });
    std::printf("[ races ] back to the Account tab %d times\n", backToTheTab);
    ExitFromTray();
}

// ---- The outer runs -----------------------------------------------------------------------

namespace {

using accounttest::HistoryMove;
using accounttest::RaceRow;

// The other site: its racing page, numbered by its loads, and what each did.
class OtherSite {
public:
    OtherSite() : m_Server("127.0.0.2") {}
    ~OtherSite() { m_Server.Stop(); }

    bool Start() {
        // The rows a page can run by itself: the history moves back.
        for (const RaceRow& row : accounttest::RaceRows())
            if (row.move != HistoryMove::Forward) m_Rows.push_back(row);
        m_Server.Route("/race/page.aspx", [this](const httpfixture::Request&) { return RacingPage(); });
        m_Server.Route("/race/asked", [this](const httpfixture::Request& req) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Asked.insert(std::atoi(req.QueryValue("v").c_str()));
            return httpfixture::Response::Text(204, std::string());
        });
        m_Server.Route("/race/slow",
                       [](const httpfixture::Request&) { return accounttest::NeverEndingImage(); });
        return m_Server.Start();
    }
    std::string PageUrl() const { return "http://" + m_Server.HostPort() + "/race/page.aspx"; }

    // The forged addresses, taken in turn.
    void SetForged(std::vector<std::string> forged) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Forged = std::move(forged);
        m_Loads = 0;
        m_Asked.clear();
    }
    int Loads() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Loads;
    }
    int Asked() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return int(m_Asked.size());
    }
    // Forged moves made per row.
    std::map<std::string, int> AskedPerRow() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::map<std::string, int> out;
        for (int v : m_Asked) ++out[m_Rows[size_t(v) % m_Rows.size()].Name()];
        return out;
    }

private:
    httpfixture::Response RacingPage() {
        int v = 0;
        std::string forged;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            v = ++m_Loads;
            if (!m_Forged.empty()) forged = m_Forged[size_t(v) % m_Forged.size()];
        }
        const RaceRow& row = m_Rows[size_t(v) % m_Rows.size()];
        const std::string race =
            "function race() { " + accounttest::HistoryMoveScript(row.move) + " setTimeout(function () { " +
            accounttest::ForgedMoveScript(row.forged, forged) + " fetch('/race/asked?v=" + std::to_string(v) +
            "', {keepalive: true}).catch(function () {}); setTimeout(function () { location.reload(); }, " +
            std::to_string(kAgainMs) + "); }, " + std::to_string(accounttest::RaceDelayMs(v)) + "); }";
        return accounttest::RacingPage(row.phase, race);
    }

    httpfixture::HttpServer m_Server;
    std::vector<RaceRow> m_Rows;
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Forged;
    int m_Loads = 0;
    std::set<int> m_Asked;
};

// What a surface's run came to.
struct Outcome {
    QString surface;
    int loads = 0;
    int asked = 0;
    int refusals = 0;
    int refusalsWithMore = 0;  // lines naming more than scheme, host and port
    int readLines = 0;         // lines that read a forged address
    int logins = 0;            // logins the account page asked for
    std::map<std::string, int> perRow;
    double minutes = 0;
};

class RaceStage {
public:
    // E2E_LOGS names a folder that keeps the starts' logs.
    ~RaceStage() { m_Stage.KeepLogs(); }

    void Prepare() {
        ASSERT_TRUE(m_Other.Start()) << "the other site's server on 127.0.0.2";
        ASSERT_NO_FATAL_FAILURE(m_Stage.Prepare());
        ASSERT_NO_FATAL_FAILURE(m_Stage.StartTray());
        const QString page = QString::fromStdString(m_Other.PageUrl());
        const QString lead = QString::number(kLeadMs);
        m_Stage.AddServiceArgs({QStringLiteral("--lead"), QStringLiteral("/member/Register.aspx"), page, lead,
                                QStringLiteral("--lead"), QStringLiteral("/member/Home.aspx"), page, lead});
        ASSERT_NO_FATAL_FAILURE(m_Stage.StartService());
        const QString log = QString::fromUtf8(ReadAll(m_Stage.Log("fakeweb")));
        const QRegularExpressionMatch host =
            QRegularExpression(QStringLiteral("fakeweb on (\\S+)")).match(log);
        ASSERT_TRUE(host.hasMatch()) << S(log);
        m_ServiceHost = host.captured(1).toStdString();
        m_Stop = m_Stage.Root() + QStringLiteral("/stop");
        m_Stage.SetEnv(QLatin1String(kEnvStop), m_Stop);
    }

    // One surface: the forged addresses, the start's phase; runs until the
    // tries are in, then reads the start's log.
    Outcome Run(const char* surface, const char* phase, std::vector<std::string> forged, const char* readMark,
                bool endsWithoutLogin) {
        Outcome out;
        out.surface = QLatin1String(surface);
        QFile::remove(m_Stop);
        m_Other.SetForged(std::move(forged));
        const int tries = qEnvironmentVariableIsSet("E2E_TRIES") ? qEnvironmentVariableIntValue("E2E_TRIES")
                                                                 : kDefaultTries;
        const auto started = Clock::now();
        std::unique_ptr<Helper> run = m_Stage.StartPhase(phase);
        EXPECT_TRUE(run) << "the program did not start";
        if (!run) return out;
        const bool done = PollUntil([&] { return m_Other.Asked() >= tries || !run->Running(); }, 40 * 60000);
        out.minutes = std::chrono::duration<double>(Clock::now() - started).count() / 60;
        QFile stop(m_Stop);
        EXPECT_TRUE(stop.open(QIODevice::WriteOnly));
        stop.close();
        // The start's checks passed; closing the login dialog ends the
        // program without a login (its status then says so).
        const int status = run->Finish(120000);
        EXPECT_TRUE(status == 0 || (status == 2 && endsWithoutLogin))
            << status << "\n"
            << run->Report().right(6000).toStdString();
        EXPECT_TRUE(done && m_Other.Asked() >= tries)
            << "only " << m_Other.Asked() << " forged moves were made";
        out.loads = m_Other.Loads();
        out.asked = m_Other.Asked();
        out.perRow = m_Other.AskedPerRow();
        static const QRegularExpression kPlaceOnly(QStringLiteral(": https?://[^/?#\\s]+:\\d+$"));
        for (const QString& line : run->Text().split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("ServicePage , "))) {
                ++out.refusals;
                if (!kPlaceOnly.match(line.trimmed()).hasMatch()) ++out.refusalsWithMore;
            }
            if (line.contains(QLatin1String(readMark))) ++out.readLines;
            // A login the account page asks for: a registration result
            // read, or a request to log in again.
            if (line.contains(QLatin1String("TabHome::On_LoginResponse")) ||
                line.contains(QLatin1String("Call ReLogIn Function")))
                ++out.logins;
        }
        EXPECT_LE(out.refusals, out.loads) << "more refusals than page loads";
        EXPECT_EQ(out.refusalsWithMore, 0) << "a refusal names more than the place";
        EXPECT_EQ(out.readLines, 0) << "a forged address was read (" << readMark << ")";
        return out;
    }

    // A result or command address on the service's host.
    std::string ServiceUrl(const std::string& pathAndQuery) const {
        return "http://" + m_ServiceHost + pathAndQuery;
    }

    RoadStage& Stage() { return m_Stage; }

private:
    OtherSite m_Other;
    RoadStage m_Stage;
    std::string m_ServiceHost;
    QString m_Stop;
};

void PrintOutcome(const Outcome& o) {
    std::printf(
        "\n%s: %.1f min, %d loads of the other site's page, %d forged moves made, %d refusals logged "
        "(%d naming more than scheme, host and port), %d forged addresses read, %d logins asked for\n",
        qPrintable(o.surface), o.minutes, o.loads, o.asked, o.refusals, o.refusalsWithMore, o.readLines,
        o.logins);
    for (const auto& [row, n] : o.perRow) std::printf("  %-52s %4d\n", row.c_str(), n);
    std::fflush(stdout);
}

using accounttest::kMallory;

}  // namespace

TEST(Races, LoginDialog) {
    RaceStage stage;
    ASSERT_NO_FATAL_FAILURE(stage.Prepare());
    const Outcome o =
        stage.Run("the start-up login dialog", "r_dialog",
                  {fakeweb::ResultAddress(stage.ServiceUrl("/member/Done.aspx"), "reg", kMallory)},
                  "registered and logged in", true);
    PrintOutcome(o);
    EXPECT_EQ(o.logins, 0);
}

TEST(Races, AccountPage) {
    RaceStage stage;
    ASSERT_NO_FATAL_FAILURE(stage.Prepare());
    ASSERT_TRUE(stage.Stage().StoreLogin());
    const std::string done = stage.ServiceUrl("/member/Done.aspx");
    const Outcome o =
        stage.Run("the account page", "r_account",
                  {fakeweb::ResultAddress(done, "reg", kMallory),
                   fakeweb::ResultAddress(
                       done, "data", {"cmd=OpenDialog", "url=" + stage.ServiceUrl("/onlinestore/Buy.aspx")}),
                   done + "?relogin=true", done + "?returnlogin=true"},
                  "registered: logging in", false);
    PrintOutcome(o);
    EXPECT_EQ(o.logins, 0);
}

int main(int argc, char** argv) { return RoadMain(argc, argv); }
