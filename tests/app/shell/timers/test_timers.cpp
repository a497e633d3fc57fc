// The main window's periodic checks, their slots called directly: the play
// time warnings of the account tick, the status report to the loopback
// account service and its answers, the connect request and the
// advertisement.
#include "qt_programservices.h"
#include "timerstest.h"

#include "fakeweb/account_service.h"
#include "httpserver.h"
#include "qt_findwindow.h"

#include <tavi/core/accountstatus.h>
#include <tavi/core/appoptions.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/wizarddlg.h>
#include <tavi/shell/tabhome.h>
#include <tavi/ui/appmask.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/welcomemsgbox.h>
#include <tavi/ui/windowcodes.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using timerstest::Box;
using timerstest::S;
using timerstest::Spin;
using timerstest::WaitUntil;

namespace {

constexpr qint64 kNow = 1700000000;
const QString kGameStatus = QStringLiteral("G0001234");  // a running game: 8 characters

// A logged-in user whose reports are made at a fixed time, so that no
// pause is taken off the play time.
void LogIn(AccountStatus& status, const QString& user = QStringLiteral("player7")) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_CurUserID = user;
    info->m_CurUserPassword = QStringLiteral("pw-7");
    info->m_CurUserStatus = QStringLiteral("Idle");
    status.SetTimeSource([] { return kNow; });
    SetSettingValue(*info, QStringLiteral("PlayRecordTime"), QString::number(kNow));
}

// The text of the box when it shows, else empty; the box is hidden after.
QString TakeBoxText() {
    TAVIMsgBox* box = Box();
    if (!box || !box->isVisible()) return QString();
    const QString text = box->TextLabel()->text();
    box->hide();
    return text;
}

}  // namespace

TEST(MainWindowTimers, Periods) {
    timerstest::FreshStart();
    AccountStatus status(*AppInfo::GetInstance());
    ulexGame w{qttest::ServicesWith(status)};
    EXPECT_EQ(w.StatusTimer()->interval(), 60000);
    EXPECT_TRUE(w.StatusTimer()->isActive());
    w.Init();
    w.ShowMe();
    EXPECT_EQ(w.ConnectTimer()->interval(), 12000);
    EXPECT_TRUE(w.ConnectTimer()->isActive());
    EXPECT_EQ(w.NewsTimer()->interval(), 2000);
    EXPECT_TRUE(w.NewsTimer()->isActive());
    w.NewsTimer()->stop();
}

TEST(MainWindowTimers, PlayTimeWarnings) {
    timerstest::FreshStart();
    AccountStatus status(*AppInfo::GetInstance());
    ulexGame w{qttest::ServicesWith(status), nullptr, timerstest::QuietTimings()};
    LogIn(status);
    AppInfo* info = AppInfo::GetInstance();
    // Each row: the stored minutes before the tick (the tick adds one while
    // a game runs and takes one away otherwise), what the tick shows and
    // the warning level after it.
    struct Row {
        int age;
        const char* language;
        int levelBefore;
        const char* playTime;
        bool inGame;
        const char* shown;  // a key of the text, "" for nothing
        int levelAfter;
    };
    const Row rows[] = {
        {18, "mgb", 0, "181", false, "", 0},              // adults get nothing
        {10, "enu", 0, "181", false, "", 0},              // other regions get nothing
        {10, "mgb", 0, "181", false, "over_3_hours", 1},  // 180 at level 0
        {10, "mgb", 1, "201", false, "", 1},              // 200: nothing more
        {10, "mgb", 1, "239", true, "over_4_hours", 1},   // 240 with a game running
        {10, "mgb", 1, "301", false, "over_5_hours", 2},  // 300 at level 1
        {10, "mgb", 2, "301", false, "", 2},              // ... once
        {10, "mgb", 2, "320", true, "", 2},               // over 300 in a game: nothing
        {10, "mgb", 2, "299", true, "over_5_hours", 2},   // exactly 300 in a game
        {10, "mgb", 2, "1", false, "", 0},                // back to 0: reset
        {10, "mgb", 0, "181", false, "over_3_hours", 1},  // ... the warnings come again
        {10, "mgb", 1, "59", true, "over_1_hours", 1},    // the hourly notices keep the level
        {10, "mgb", 1, "119", true, "over_2_hours", 1},
        {10, "mgb", 1, "61", false, "", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.language) + " " + r.playTime);
        info->m_Age = r.age;
        info->m_Language = QLatin1String(r.language);
        info->m_PlayTimeWarnLevel = r.levelBefore;
        info->m_CurUserStatus = r.inGame ? kGameStatus : QStringLiteral("Idle");
        SetSettingValue(*info, QStringLiteral("PlayTime"), QLatin1String(r.playTime));
        w.On_CheckUserStatusTimer();
        const QString shown = TakeBoxText();
        if (*r.shown)
            EXPECT_TRUE(shown.contains(QLatin1String(r.shown))) << S(shown);
        else
            EXPECT_TRUE(shown.isEmpty()) << S(shown);
        EXPECT_EQ(info->m_PlayTimeWarnLevel, r.levelAfter);
    }

    // A stored value that is not a number counts as 0.
    info->m_PlayTimeWarnLevel = 2;
    SetSettingValue(*info, QStringLiteral("PlayTime"), QStringLiteral("lots"));
    w.CheckPlayTime();
    EXPECT_EQ(info->m_PlayTimeWarnLevel, 0);
    EXPECT_TRUE(TakeBoxText().isEmpty());
}

TEST(MainWindowTimers, NotLoggedInDoesNothing) {
    timerstest::FreshStart();
    AccountStatus status(*AppInfo::GetInstance());
    ulexGame w{qttest::ServicesWith(status), nullptr, timerstest::QuietTimings()};
    AppInfo* info = AppInfo::GetInstance();
    info->m_Language = QStringLiteral("mgb");
    info->m_CurUserStatus = kGameStatus;
    SetSettingValue(*info, QStringLiteral("PlayTime"), QStringLiteral("179"));
    w.On_CheckUserStatusTimer();
    EXPECT_EQ(GetSettingValue(*info, QStringLiteral("PlayTime")), QStringLiteral("179"));
    EXPECT_TRUE(TakeBoxText().isEmpty());
}

class AccountTick : public ::testing::Test {
protected:
    void SetUp() override {
        timerstest::FreshStart();
        ASSERT_TRUE(server.Start());
        service = std::make_unique<fakeweb::AccountService>(server, "/member/Verify.aspx");
        fakeweb::AccountUser user;
        user.userId = "player7";
        user.password = "pw-7";
        service->AddUser(user);
        fakeweb::AccountUser away = user;
        away.userId = "elsewhere";
        away.logoff = true;
        service->AddUser(away);
        AppInfo* info = AppInfo::GetInstance();
        info->m_ServerHost = QString::fromStdString(server.HostPort());
        info->m_RequestPage = QStringLiteral("/member/Verify.aspx");
        info->m_Age = 30;
        window = std::make_unique<timerstest::Window>();
    }
    void TearDown() override {
        window.reset();
        service.reset();
    }

    int StatusRequests() const {
        int n = 0;
        for (const auto& r : service->Requests()) n += r.command == "UserStatus";
        return n;
    }

    // The home page shows the log-out: the login button on top, nobody in
    // AppInfo.
    bool LoggedOut() const {
        TabHome* home = window->w.Home();
        const QObjectList& kids = home->children();
        return AppInfo::GetInstance()->m_CurUserID.isEmpty() &&
               kids.indexOf(home->LoginButton()) > kids.indexOf(home->LogoutButton());
    }

    // After a log-out nobody is logged in: later ticks report nothing for
    // that user and log out no more (the notice does not come back, the
    // status line keeps its text).
    void ExpectNothingMoreForTheUser(int statusRequests) {
        AppInfo* info = AppInfo::GetInstance();
        EXPECT_TRUE(info->m_CurUserID.isEmpty());
        EXPECT_TRUE(info->m_CurUserPassword.isEmpty());
        const QString shown = QStringLiteral("after the log-out");
        window->w.Home()->SetStatusText(shown);
        for (int tick = 0; tick < 3; ++tick) {
            window->w.On_CheckUserStatusTimer();
            Spin(300);
        }
        EXPECT_EQ(StatusRequests(), statusRequests);
        EXPECT_FALSE(info->m_LogoffFlag);
        EXPECT_EQ(window->w.Home()->StatusText(), shown) << "no second log-out";
    }

    httpfixture::HttpServer server;
    std::unique_ptr<fakeweb::AccountService> service;
    std::unique_ptr<timerstest::Window> window;
};

TEST_F(AccountTick, OnlyMonthlyMembersReport) {
    LogIn(window->status);
    AppInfo* info = AppInfo::GetInstance();
    info->m_MonthMember = false;
    info->m_Age = 10;  // young players keep their play time without a report
    window->w.On_CheckUserStatusTimer();
    Spin(200);
    EXPECT_EQ(StatusRequests(), 0);

    info->m_MonthMember = true;
    window->w.On_CheckUserStatusTimer();
    ASSERT_TRUE(WaitUntil([&] { return StatusRequests() == 1; }));
    const auto requests = service->Requests();
    EXPECT_EQ(requests.back().Value("Cmd"), "UserStatus");
    EXPECT_EQ(requests.back().Value("Userid"), "player7");
    EXPECT_TRUE(requests.back().frameErrors.empty());
    Spin(100);  // the reply is handled before the service goes
}

TEST_F(AccountTick, LogoffReplyLogsOutAtTheNextTick) {
    LogIn(window->status, QStringLiteral("elsewhere"));
    AppInfo* info = AppInfo::GetInstance();
    info->m_MonthMember = true;
    window->w.On_CheckUserStatusTimer();
    ASSERT_TRUE(WaitUntil([&] { return info->m_LogoffFlag; }));
    EXPECT_FALSE(LoggedOut());

    window->w.On_CheckUserStatusTimer();
    EXPECT_FALSE(info->m_LogoffFlag);
    EXPECT_EQ(info->m_StatusFailCount, 0);
    EXPECT_TRUE(LoggedOut());
    TAVIMsgBox* box = Box();
    ASSERT_TRUE(box);
    // Shown now, or waiting behind a box the log-out put up.
    EXPECT_TRUE((box->isVisible() &&
                 box->TextLabel()->text().contains(QStringLiteral("already login in other pc"))) ||
                box->QueuedCount() > 0);
    EXPECT_EQ(StatusRequests(), 1) << "the log-off tick sends nothing";
    ExpectNothingMoreForTheUser(1);
}

TEST_F(AccountTick, ThirtyFailuresLogOut) {
    LogIn(window->status);
    AppInfo* info = AppInfo::GetInstance();
    info->m_MonthMember = true;
    info->m_StatusFailCount = 29;
    service->SetFault({fakeweb::AccountFault::EmptyBody, "", std::chrono::milliseconds(0)}, 1);
    window->w.On_CheckUserStatusTimer();
    ASSERT_TRUE(WaitUntil([&] { return info->m_StatusFailCount == 30; }));
    EXPECT_FALSE(LoggedOut());

    window->w.On_CheckUserStatusTimer();
    EXPECT_TRUE(LoggedOut());
    TAVIMsgBox* box = Box();
    ASSERT_TRUE(box);
    EXPECT_TRUE((box->isVisible() && box->TextLabel()->text().contains(
                                         QStringLiteral("TAVI Server connect fail,Please wait."))) ||
                box->QueuedCount() > 0);
    // Let the report of that tick come back before the service goes.
    WaitUntil([&] { return StatusRequests() == 2; });
    Spin(100);
    ExpectNothingMoreForTheUser(2);
}

TEST(ConnectRequest, StopsOrAsks) {
    timerstest::FreshStart();
    timerstest::Window win;
    ulexGame& w = win.w;
    AppInfo* info = AppInfo::GetInstance();
    ASSERT_TRUE(w.ConnectTimer()->isActive());

    // Nobody logged in: nothing, the timer keeps running.
    w.On_CheckConnectTimer();
    EXPECT_TRUE(w.ConnectTimer()->isActive());
    EXPECT_FALSE(Box()->isVisible());

    // A paired (or once connected) device: the proxy reconnects it.
    LogIn(win.status);
    info->m_DeviceConnected = true;
    w.On_CheckConnectTimer();
    EXPECT_FALSE(w.ConnectTimer()->isActive());
    EXPECT_FALSE(Box()->isVisible());
    info->m_DeviceConnected = false;

    // Auto mode while hidden.
    w.ConnectTimer()->start();
    info->m_AutoMode = true;
    w.hide();
    w.On_CheckConnectTimer();
    EXPECT_FALSE(w.ConnectTimer()->isActive());
    info->m_AutoMode = false;
    w.show();

    // A busy box: asked again at the next tick.
    w.ConnectTimer()->start();
    MsgBoxInfo busy;
    busy.sText = QStringLiteral("busy");
    busy.iStyle = MBS_OK;
    busy.iMode = MBM_MODELESS;
    busy.bQueue = false;
    Box()->ShowMsg(busy);
    w.On_CheckConnectTimer();
    EXPECT_TRUE(w.ConnectTimer()->isActive());
    EXPECT_EQ(Box()->TextLabel()->text(), QStringLiteral("busy"));
    Box()->hide();

    // The request: the connection button asks the wizard for the device choice.
    QString asked;
    int style = 0;
    qttest::WhenVisible(Box(), [&] {
        asked = Box()->TextLabel()->text();
        style = Box()->CurrentStyle();
        Box()->m_pConnect->click();
    });
    w.On_CheckConnectTimer();
    EXPECT_TRUE(asked.contains(QStringLiteral("You did not connect to any device"))) << S(asked);
    EXPECT_EQ(style, MBS_CONNECTING | MBS_CONNECTREMOTE);
    EXPECT_FALSE(w.ConnectTimer()->isActive());
    EXPECT_EQ(w.Home()->CurrentPage(), 3) << "the Setting tab";
    // Restarted at the device choice, in the remote mode.
    WizardDlg* wizard = qttest::FindWindow<WizardDlg>(QStringLiteral("WizardDlg"));
    ASSERT_NE(wizard, nullptr);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->History(), (QList<int>{WizardDlg::kInfo1, WizardDlg::kSelectDevice}));
    EXPECT_EQ(wizard->Field(QStringLiteral("ConnectManaul")), QStringLiteral("2"));
    iPhoneProxy::GetInstance()->CloseWizard();
}

// Long work behind the overlay (the games-folder move): no box of the
// timers opens over it; each comes at a tick after the overlay is down.
TEST(ConnectRequest, NoTimerBoxWhileTheOverlayIsUp) {
    timerstest::FreshStart();
    timerstest::Window win;
    ulexGame& w = win.w;
    AppInfo* info = AppInfo::GetInstance();
    LogIn(win.status);
    // Answers every connect request and closes every advertisement.
    int asks = 0;
    int ads = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (Box()->isVisible() && Box()->m_pConnect->isVisible()) {
            ++asks;
            Box()->m_pConnect->click();
        }
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<WelcomeMsgBox*>(top); box && box->isVisible()) {
                ++ads;
                box->On_Close();
            }
    });
    answer.start(10);
    emit w.Home()->TabEvent(EEUI_BLOCK_APP);
    ASSERT_TRUE(WaitUntil([&] { return !w.Overlay()->isHidden(); }));
    w.On_CheckConnectTimer();
    w.On_m_ShowNewsTimer();
    info->m_Age = 10;
    info->m_Language = QStringLiteral("mgb");
    SetSettingValue(*info, QStringLiteral("PlayTime"), QStringLiteral("201"));
    w.On_CheckUserStatusTimer();
    Spin(50);
    EXPECT_EQ(asks, 0) << "the connect request waits";
    EXPECT_FALSE(Box()->isVisible()) << "the play-time warning waits";
    EXPECT_EQ(info->m_PlayTimeWarnLevel, 0);
    EXPECT_EQ(ads, 0);
    EXPECT_TRUE(w.ConnectTimer()->isActive());
    EXPECT_TRUE(w.NewsTimer()->isActive());

    emit w.Home()->TabEvent(EEUI_UNBLOCK_APP);
    ASSERT_TRUE(WaitUntil([&] { return w.Overlay()->isHidden(); }));
    w.On_CheckConnectTimer();
    EXPECT_EQ(asks, 1);
    iPhoneProxy::GetInstance()->CloseWizard();
    w.On_CheckUserStatusTimer();
    EXPECT_EQ(info->m_PlayTimeWarnLevel, 1);
    EXPECT_TRUE(TakeBoxText().contains(QStringLiteral("over_3_hours")));
    w.On_m_ShowNewsTimer();
    EXPECT_EQ(ads, 1);
}

TEST(Advertisement, OnceFromTheTimer) {
    timerstest::FreshStart();
    timerstest::Window win;
    ulexGame& w = win.w;
    ASSERT_TRUE(w.NewsTimer()->isActive());
    int seen = 0;
    // The advertisement box is modal: close it each time it shows.
    auto* poll = new QTimer(&w);
    QObject::connect(poll, &QTimer::timeout, poll, [&seen] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<WelcomeMsgBox*>(top);
            if (box && box->isVisible()) {
                ++seen;
                box->On_Close();
                return;
            }
        }
    });
    poll->start(20);
    w.On_m_ShowNewsTimer();
    Spin(100);
    poll->stop();
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(w.NewsTimer()->isActive());
}

// The advertisement shows in the middle of the screen wherever the main
// window is, the screen's top left corner among the places.
TEST(Advertisement, CentredOnTheScreen) {
    timerstest::FreshStart();
    timerstest::Window win;
    ulexGame& w = win.w;
    w.NewsTimer()->stop();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const auto text = [](QPoint p) { return S(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())); };
    QRect shown;
    auto* poll = new QTimer(&w);
    QObject::connect(poll, &QTimer::timeout, poll, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<WelcomeMsgBox*>(top); box && box->isVisible()) {
                shown = box->geometry();
                box->On_Close();
                return;
            }
    });
    poll->start(10);
    for (const QPoint windowAt : {QPoint(0, 0), QPoint(40, 300), screen.center() - w.rect().center()}) {
        SCOPED_TRACE("window at " + text(windowAt));
        w.move(windowAt);
        shown = QRect();
        w.ShowAdvertisement();
        ASSERT_FALSE(shown.isEmpty());
        // A box larger than the screen keeps its top left corner on it.
        const QPoint centred(std::max(screen.left(), screen.left() + (screen.width() - shown.width()) / 2),
                             std::max(screen.top(), screen.top() + (screen.height() - shown.height()) / 2));
        EXPECT_EQ(text(shown.topLeft()), text(centred));
    }
    poll->stop();
}

TEST(Advertisement, AutoModeWaitsForTheFirstOpening) {
    timerstest::FreshStart();
    AppInfo::GetInstance()->m_AutoMode = true;
    timerstest::Window win;
    ulexGame& w = win.w;
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.NewsTimer()->isActive());
    w.On_MenuOpen(false);
    EXPECT_TRUE(w.NewsTimer()->isActive());
    w.NewsTimer()->stop();
    w.hide();
    w.On_MenuOpen(false);
    EXPECT_FALSE(w.NewsTimer()->isActive()) << "the first opening only";
    AppInfo::GetInstance()->m_AutoMode = false;
}
