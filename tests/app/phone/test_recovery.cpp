// Recovery of a lost phone with shortened ticks, the recovering box (the
// desktop's message box), and the move of player 2 to player 1, against
// simulated phones.
#include <tavi/phone/pairbooksetting.h>
#include <tavi/ui/boxline.h>
#include <tavi/ui/tavimsgbox.h>

#include <QDialog>
#include <QEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "desktopui.h"
#include "phonetest.h"
#include "shown_text.h"
#include "sim_phone.h"

using phonetest::Spin;
using phonetest::SpinUntil;

namespace {

class RecoveryTest : public phonetest::ProxyFixture {
protected:
    void SetUp() override {
        ProxyFixture::SetUp();
        iPhoneProxy::Timings t;
        t.recoverIntervalMs = 50;
        t.msgBoxCloseMs = 60000;  // the box stays unless a test closes it
        t.changeDelayMs = 200;
        proxy->SetTimings(t);
        box = phonetest::UseDesktopUi(proxy);
    }
    // Player 1 (or 2) connected to a phone of its own.
    void Connect(int player, int pin = 1234, const QString& name = QString()) {
        sim::SimPhone::Options o;
        o.expectedPin = pin;
        phone[player] = std::make_unique<sim::SimPhone>(o);
        dev[player] = phonetest::PhoneRecord(phone[player]->Port(), !name.isEmpty()          ? name
                                                                    : player == PLAYER_1P ? "Phone A"
                                                                                          : "Phone B");
        if (player == PLAYER_1P)
            proxy->ConnectDevice(&dev[player], pin);
        else
            proxy->ConnectDevice_2P(&dev[player], pin);
        ASSERT_TRUE(WaitStatus(ICS_CONNECTED, player));
    }
    // The phone goes away for good: the link drops, nothing answers.
    void Lose(int player) {
        phone[player].reset();
        ASSERT_TRUE(WaitStatus(ICS_RECOVERING, player));
    }
    // Player 1 connected with these intervals, the recorder cleared.
    void ConnectWithTicks(int recoverIntervalMs, int msgBoxCloseMs) {
        iPhoneProxy::Timings t = proxy->GetTimings();
        t.recoverIntervalMs = recoverIntervalMs;
        t.msgBoxCloseMs = msgBoxCloseMs;
        proxy->SetTimings(t);
        Connect(PLAYER_1P);
        rec->lines.clear();
    }
    // Player 1's phone drops the link and listens again.
    void Drop() {
        phone[PLAYER_1P]->CloseConnection();
        ASSERT_TRUE(WaitStatus(ICS_RECOVERING));
    }
    // Player 1's phone answers again where it was.
    void Return(uint16_t port) {
        sim::SimPhone::Options o;
        o.listenPort = port;
        phone[PLAYER_1P] = std::make_unique<sim::SimPhone>(o);
        ASSERT_TRUE(WaitStatus(ICS_CONNECTED));
    }
    bool Listed(int player) const {
        for (const DeviceRecord* r : proxy->GetDeviceList())
            if (r->IsSameEndpoint(dev[player])) return true;
        return false;
    }

    TAVIMsgBox* box = nullptr;
    std::unique_ptr<sim::SimPhone> phone[2];
    DeviceRecord dev[2];
};

// How often a window showed.
class ShowCount : public QObject {
public:
    explicit ShowCount(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++count;
        return false;
    }
};

}  // namespace

TEST_F(RecoveryTest, GivenUpAfterTheLimit) {
    proxy->SetRetryLimit(3);
    proxy->SetRetryLimit(0);   // ignored
    proxy->SetRetryLimit(-5);  // ignored
    EXPECT_EQ(3, proxy->GetRetryLimit(PLAYER_1P));
    Connect(PLAYER_1P);
    ASSERT_TRUE(Listed(PLAYER_1P));
    rec->lines.clear();
    Lose(PLAYER_1P);
    ASSERT_TRUE(SpinUntil([&] { return box->isVisible(); }));
    EXPECT_EQ(0x10001, box->CurrentStyle());  // automatic connection on: OK, closed by its timer
    EXPECT_EQ(0, proxy->GetMsgBoxPlayer());
    ASSERT_TRUE(WaitStatus(ICS_DISCONNECTED));
    EXPECT_EQ(4, proxy->GetRetryCount(PLAYER_1P));  // given up at the 4th tick
    EXPECT_EQ((QStringList{"S1:5", "S1:0"}), rec->Only("S1"));
    EXPECT_FALSE(Listed(PLAYER_1P));
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(proxy->IsRecoverTimerActive(PLAYER_1P));
}

TEST_F(RecoveryTest, ReturningPhoneOnlyHidesTheBox) {
    // The real tick: a tick that comes before the returned link's event 1
    // starts a new attempt, which ends that link (and the recovery goes on).
    // A loaded machine's handshake outlasts a 50 ms tick.
    iPhoneProxy::Timings t = proxy->GetTimings();
    t.recoverIntervalMs = 1000;
    proxy->SetTimings(t);
    Connect(PLAYER_1P);
    rec->lines.clear();
    phone[PLAYER_1P]->CloseConnection();  // it listens again
    ASSERT_TRUE(WaitStatus(ICS_RECOVERING));
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED));
    ASSERT_TRUE(SpinUntil([&] { return !box->isVisible() && !proxy->IsRecoverTimerActive(PLAYER_1P); }));
    EXPECT_EQ((QStringList{"S1:5", "S1:3"}), rec->Only("S1"));
    EXPECT_EQ("Phone A", proxy->GetCurrentDevice()->name);
}

// The phone names itself: its name shows in the recovering box as the
// text it is, with no link to follow.
TEST_F(RecoveryTest, RecoveringBoxShowsThePhoneNameAsText) {
    const QString name = qttest::HostileName();
    Connect(PLAYER_1P, 1234, name);
    Lose(PLAYER_1P);
    ASSERT_TRUE(SpinUntil([&] { return box->isVisible(); }));
    const qttest::ShownText shown = qttest::AsShown(box->TextLabel());
    EXPECT_EQ(shown.plain.toStdString(), ("It is recovering connection with " + name).toStdString());
    EXPECT_TRUE(shown.links.isEmpty()) << box->TextLabel()->text().toStdString();
}

// A game runs: no box, and neither CancelRecovery nor the box's buttons
// end the recovery.
TEST_F(RecoveryTest, ModuleLoadedCannotBeCancelled) {
    proxy->SetRetryLimit(6);
    Connect(PLAYER_1P);
    proxy->m_bHaveLoadModule = true;
    proxy->SetShowRecoveryMsg(false);
    Lose(PLAYER_1P);
    bool shown = false;
    ASSERT_TRUE(SpinUntil([&] {
        shown = shown || box->isVisible();
        return proxy->GetRetryCount(PLAYER_1P) >= 2;
    }));
    proxy->CancelRecovery();
    box->On_OKClicked();
    proxy->On_MsgBoxClicked();
    EXPECT_FALSE(proxy->IsRecoveryCancelled(PLAYER_1P));
    ASSERT_TRUE(SpinUntil([&] {
        shown = shown || box->isVisible();
        return proxy->GetStatus() == ICS_DISCONNECTED;
    }));
    EXPECT_FALSE(shown);
    EXPECT_EQ(7, proxy->GetRetryCount(PLAYER_1P));  // ran to its limit
    proxy->m_bHaveLoadModule = false;
}

TEST_F(RecoveryTest, CancelBoxStaysWithoutAutomaticConnection) {
    AppInfo::GetInstance()->m_AutoConnectDevice = false;
    Connect(PLAYER_1P);
    Lose(PLAYER_1P);
    ASSERT_TRUE(SpinUntil([&] { return box->isVisible(); }));
    EXPECT_EQ(0x10002, box->CurrentStyle());
    ASSERT_TRUE(SpinUntil([&] { return proxy->GetRetryCount(PLAYER_1P) >= 4; }));
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(ICS_RECOVERING, proxy->GetStatus());
    box->On_CancelClicked();
    EXPECT_TRUE(proxy->IsRecoveryCancelled(PLAYER_1P));
    ASSERT_TRUE(WaitStatus(ICS_DISCONNECTED));
    EXPECT_FALSE(Listed(PLAYER_1P));
    EXPECT_EQ("Phone A", proxy->GetPrevDevice()->name);
}

// Player 1's box with automatic connection closes itself and so ends the
// timed recovery.
TEST_F(RecoveryTest, BoxClosesItselfWithAutomaticConnection) {
    iPhoneProxy::Timings t = proxy->GetTimings();
    // Long enough that a loaded machine still sees the recovering state
    // before the box closes itself.
    t.msgBoxCloseMs = 500;
    proxy->SetTimings(t);
    Connect(PLAYER_1P);
    Lose(PLAYER_1P);
    ASSERT_TRUE(WaitStatus(ICS_DISCONNECTED));
    EXPECT_LT(proxy->GetRetryCount(PLAYER_1P), 600);
    // The box hides as its close is handled, which may come just after the
    // status under load.
    EXPECT_TRUE(SpinUntil([&] { return !box->isVisible(); }));
}

// The box's own close lets events run between its hide and its answer; a
// recovery tick due then must not open the box again, or it would stay on
// screen after the recovery its answer ends.
TEST_F(RecoveryTest, TickDuringTheBoxsCloseDoesNotReopenIt) {
    Connect(PLAYER_1P);
    Lose(PLAYER_1P);
    ASSERT_TRUE(SpinUntil([&] { return box->isVisible(); }));
    // The next tick falls due while nothing runs events, as when the close
    // timer and the tick come together.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    box->On_OKClicked();
    ASSERT_TRUE(WaitStatus(ICS_DISCONNECTED));
    Spin(200);
    EXPECT_FALSE(box->isVisible());
}

// The recovering box closes (which cancels the recovery) while the attempt
// that reached the phone still waits for the phone's verdict, and the
// verdict comes after the cancel. A phone that accepted stays connected. A
// phone that refused (its app started again with another PIN) finds no
// device to ask a PIN for, the cancel having let go of it: the next tick
// lets the player go, the link closed, instead of leaving it refused.
TEST_F(RecoveryTest, VerdictAfterTheCancel) {
    namespace wire = palmhub::wire;
    struct Case {
        const char* what;
        uint8_t verdict;
        QStringList statuses;
    } cases[] = {
        {"accepted", 1, {"S1:5", "S1:3"}},
        {"refused", 0, {"S1:5", "S1:15", "S1:1", "S1:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        ConnectWithTicks(60000, 60000);  // the test makes the ticks
        const uint16_t port = phone[PLAYER_1P]->Port();
        ASSERT_NO_FATAL_FAILURE(Lose(PLAYER_1P));
        sim::SimPhone::Options o;
        o.listenPort = port;
        o.autoHandshake = false;
        phone[PLAYER_1P] = std::make_unique<sim::SimPhone>(o);
        sim::SimPhone& back = *phone[PLAYER_1P];
        proxy->On_Timer();
        ASSERT_TRUE(back.WaitConnected());
        ASSERT_TRUE(SpinUntil([&] { return box->isVisible(); }));
        box->On_OKClicked();  // as its close timer does
        ASSERT_TRUE(proxy->IsRecoveryCancelled(PLAYER_1P));
        // Only now the phone tells who it is and answers the PIN.
        back.SendMessage(wire::MESSAGE_TYPE_UDID, sim::MakeUdidPayload("SIMPHONE-0001", 0x1004, 7));
        ASSERT_TRUE(back.WaitForMessages(wire::MESSAGE_TYPE_PIN, 1, 5000));
        back.SendMessage(wire::MESSAGE_TYPE_CONNECT, {c.verdict});
        ASSERT_TRUE(WaitStatus(c.verdict ? ICS_CONNECTED : ICS_PINCODE_ERROR));
        proxy->On_Timer();
        EXPECT_TRUE(WaitStatus(c.verdict ? ICS_CONNECTED : ICS_DISCONNECTED)) << proxy->GetStatus();
        EXPECT_EQ(c.statuses, rec->Only("S1"));
        EXPECT_FALSE(proxy->IsRecoverTimerActive(PLAYER_1P));
        EXPECT_EQ("Phone A", (c.verdict ? proxy->GetCurrentDevice() : proxy->GetPrevDevice())->name.toStdString());
        // A refused phone's link is closed; an accepted one's kept.
        EXPECT_TRUE(SpinUntil([&] { return back.WaitConnected(0) == (c.verdict == 1); }));
    }
}

TEST_F(RecoveryTest, StartChange2PTo1PAnswers) {
    struct Case {
        int status1;
        int status2;
        bool keep;
        int answer;
    } cases[] = {
        {ICS_DISCONNECTED, ICS_DISCONNECTED, false, 1},
        {ICS_CONNECTED, ICS_RECOVERING, false, 1},
        {ICS_CONNECTED, ICS_CONNECTED, false, 2},
        {ICS_JOYSTICK_CONNECTED, ICS_JOYSTICK_CONNECTED, false, 2},
        {ICS_RECOVERING, ICS_CONNECTED, true, 3},
    };
    for (const Case& c : cases) {
        Restart();
        proxy->UpdateStatusByPlayer(c.status1, PLAYER_1P);
        proxy->UpdateStatusByPlayer(c.status2, PLAYER_2P);
        rec->lines.clear();
        EXPECT_EQ(c.answer, proxy->StartChange2PTo1P(c.keep)) << c.status1 << " " << c.status2;
        EXPECT_TRUE(rec->lines.isEmpty());  // nothing changed
        EXPECT_FALSE(proxy->IsChangePending());
    }
}

// After a move player 1 has player 2's former device, connected with its
// stored PIN, and player 2 is at 0; also when player 1 was recovering
// (its ending tick must not drop the device being moved).
TEST_F(RecoveryTest, Player2MovesToPlayer1) {
    for (bool firstRecovering : {false, true}) {
        Restart();
        if (firstRecovering) {
            Connect(PLAYER_1P, 1111);
            Lose(PLAYER_1P);
        }
        Connect(PLAYER_2P, 5678);
        const int port = phone[PLAYER_2P]->Port();
        ASSERT_EQ(0, proxy->StartChange2PTo1P(false)) << firstRecovering;
        EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus_2P());
        EXPECT_TRUE(proxy->IsChangePending());
        ASSERT_TRUE(WaitStatus(ICS_CONNECTED, PLAYER_1P)) << firstRecovering;
        EXPECT_EQ("Phone B", proxy->GetCurrentDevice()->name);
        EXPECT_EQ(port, proxy->GetCurrentDevice()->port);
        EXPECT_EQ(PLAYER_1P, proxy->GetCurrentDevice()->player);
        EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus_2P());
        EXPECT_TRUE(proxy->GetCurrentDevice_2P()->IsNull());
        EXPECT_FALSE(Listed(PLAYER_1P));  // player 1's lost phone left the list
    }
}

// The phone came back before the tick that hides its recovering box (the
// Cancel box: the one that closes itself goes down with the return): a
// click on the box then ends no recovery, and the connected player keeps
// its device, named in every return after drops.
TEST_F(RecoveryTest, BoxClosedAfterThePhoneReturnedKeepsTheDevice) {
    AppInfo::GetInstance()->m_AutoConnectDevice = false;
    // The box stays up for a tick's time after the return.
    ConnectWithTicks(2000, proxy->GetTimings().msgBoxCloseMs);
    for (int drop = 0; drop < 2; ++drop) {
        SCOPED_TRACE(drop);
        ASSERT_NO_FATAL_FAILURE(Drop());
        ASSERT_TRUE(SpinUntil([&] { return box->isVisible(); }));
        ASSERT_TRUE(WaitStatus(ICS_CONNECTED));
        ASSERT_TRUE(box->isVisible());
        box->On_CancelClicked();
        Spin(50);
        EXPECT_EQ(ICS_CONNECTED, proxy->GetStatus());
        EXPECT_EQ("Phone A", proxy->GetCurrentDevice()->name.toStdString());
        EXPECT_FALSE(proxy->IsRecoveryCancelled(PLAYER_1P));
    }
    EXPECT_EQ("P0:Phone A:5 P0:Phone A:3 P0:Phone A:5 P0:Phone A:3", rec->Only("P0").join(' ').toStdString());
}

// The box that closes itself belongs to its recovery: it goes down when the
// phone returns, and its close timer, due before the next loss's first
// tick, must not cancel that recovery before it has tried once.
TEST_F(RecoveryTest, ReturnEndsTheSelfClosingBoxWithItsRecovery) {
    // The real tick, so an attempt has time; the close is due before the
    // second loss's first tick.
    ConnectWithTicks(1000, 900);
    for (int drop = 0; drop < 2; ++drop) {
        SCOPED_TRACE(drop);
        ASSERT_NO_FATAL_FAILURE(Drop());
        ASSERT_TRUE(WaitStatus(ICS_CONNECTED)) << proxy->GetStatus();
        EXPECT_FALSE(box->isVisible());
    }
    EXPECT_EQ((QStringList{"S1:5", "S1:3", "S1:5", "S1:3"}), rec->Only("S1"));
    EXPECT_EQ("Phone A", proxy->GetCurrentDevice()->name.toStdString());
}

// Another box of the line shows (the advertisement) while the phone is
// lost: the ticks ask for no recovering box meanwhile. A phone back before
// that box goes gets none afterwards; a phone still away gets one, which
// goes with the return.
TEST_F(RecoveryTest, AnotherBoxShowingLeavesOneRecoveringBoxAtMost) {
    QWidget window;
    tavi::ui::BoxLine line(&window);
    box->SetBoxLine(&line);
    box->SetTimings({.nextMsgIntervalMs = 20});
    QDialog ad;
    line.Watch(&ad);
    ShowCount shown(box);
    Connect(PLAYER_1P);
    const uint16_t port = phone[PLAYER_1P]->Port();

    // Back while the advertisement shows.
    ad.show();
    Lose(PLAYER_1P);
    ASSERT_TRUE(SpinUntil([&] { return proxy->GetRetryCount(PLAYER_1P) >= 4; }));
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(0, box->QueuedCount()) << "a recovering box waits for every tick";
    ASSERT_NO_FATAL_FAILURE(Return(port));
    ASSERT_TRUE(SpinUntil([&] { return !proxy->IsRecoverTimerActive(PLAYER_1P); }));
    ad.hide();
    Spin(200);
    EXPECT_EQ(0, shown.count);

    // Still away when it goes.
    ad.show();
    Lose(PLAYER_1P);
    ASSERT_TRUE(SpinUntil([&] { return proxy->GetRetryCount(PLAYER_1P) >= 4; }));
    EXPECT_EQ(0, box->QueuedCount());
    ad.hide();
    ASSERT_TRUE(SpinUntil([&] { return box->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(Return(port));
    ASSERT_TRUE(SpinUntil([&] { return !box->isVisible() && !proxy->IsRecoverTimerActive(PLAYER_1P); }));
    Spin(200);
    EXPECT_EQ(1, shown.count);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(0, box->QueuedCount());
    box->SetBoxLine(nullptr);
}
