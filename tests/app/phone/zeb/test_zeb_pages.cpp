// The wizard's Zeb controller pages in a bare frame over a WizardLink
// whose records and status signals the test drives, offscreen.
#include <tavi/core/appinfo.h>
#include <tavi/phone/wizard.h>
#include <tavi/phone/wizardlink.h>
#include <tavi/phone/wizardpages.h>

#include <QLabel>
#include <QMovie>
#include <QPushButton>

#include <gtest/gtest.h>

#include "qt_appsuite.h"
#include "qt_testkit.h"

namespace {

// Runs during static initialisation, before main, which is how the suite gets the widgets
// application these pages need. Nothing reads the value, hence maybe_unused.
[[maybe_unused]] const bool kSuite = testmain::Register(qttest::WithAppInfo({.app = testmain::App::Widgets}));

// Stands in for the pages around the two under test; its next page is whatever id it was built
// with.
class StubPage : public WizardPage {
public:
    explicit StubPage(int next) : m_Next(next) {}
    int NextId() override { return m_Next; }
    int m_Next;
};

// Two players' records; the statuses are set by the test, which also
// emits the status signals as the proxy would.
class ScriptedLink : public WizardLink {
public:
    // The records are members of the link, so the pointers handed out stay valid as long as it
    // lives. Connecting does nothing here: a status changes just when a test writes it.
    DeviceRecord* GetCurrentDevice() override { return &first; }
    DeviceRecord* GetCurrentDevice_2P() override { return &second; }
    DeviceRecord* FindDevice(const QString&) const override { return nullptr; }
    QList<DeviceRecord*> GetDeviceList() const override { return {}; }
    int ConnectDevice(const DeviceRecord*, int) override { return 0; }
    int ConnectDevice_2P(const DeviceRecord*, int) override { return 0; }
    int GetStatus() const override { return first.status; }
    int GetStatus_2P() const override { return second.status; }
    void Set(int player, int status) {
        (player == 0 ? first : second).status = status;
        // The record is written before the signal goes out, so a slot that asks the link for the
        // status already sees the new one. Writing to the record directly changes the status
        // without a signal.
        if (player == 0)
            emit StatusChangedEvent(status);
        else
            emit StatusChangedEvent_2P(status);
    }
    DeviceRecord first;
    DeviceRecord second;
};

class ZebPages : public ::testing::Test {
protected:
    // The path is 0, 9, 10, 12: the stub on page 0 leads to the first Zeb page, and the second one
    // ends at the stub on page 12.
    void SetUp() override {
        link.first.name = "Joystick0";
        link.first.status = ICS_JOYSTICK_DISCONNECTED;
        link.second.status = ICS_DISCONNECTED;
        w.SetPage(0, new StubPage(9));
        intro1 = new Zeb_Intro01_Page;
        intro2 = new Zeb_Intro02_Page(&link);
        w.SetPage(9, intro1);
        w.SetPage(10, intro2);
        w.SetPage(12, new StubPage(-1));
    }
    // To page 10 with the field PlayerIndex.
    void ShowWaitingPage(const QString& playerIndex) {
        w.show();
        // Set before page 10 is entered, as is any status the page should find there. A failing
        // ASSERT in this helper leaves the helper but not the calling test.
        w.SetField("PlayerIndex", playerIndex);
        w.OnNext();
        ASSERT_EQ(9, w.CurrentId());
        EXPECT_TRUE(w.NextButton()->isEnabled());
        w.OnNext();
        ASSERT_EQ(10, w.CurrentId());
    }
    QString Text() const { return intro2->TextLabel()->text(); }

    // Declared before the wizard and so destroyed after it, since a page in the wizard was built
    // with this link's address.
    ScriptedLink link;
    Wizard w;
    Zeb_Intro01_Page* intro1 = nullptr;
    Zeb_Intro02_Page* intro2 = nullptr;
};

}  // namespace

TEST_F(ZebPages, LookOfBothPages) {
    EXPECT_EQ(10, intro1->NextId());
    EXPECT_EQ(12, intro2->NextId());
    EXPECT_EQ("Please follow the steps to connect TAVI Joystick", intro1->TextLabel()->text());
    EXPECT_EQ("Joystic 01 Title", intro1->TitleLabel()->text());
    EXPECT_EQ("Joystic 02 Title", intro2->TitleLabel()->text());
    EXPECT_EQ(QRect(10, 30, 200, 260), intro1->TextLabel()->geometry());
    EXPECT_EQ(QRect(10, 5, 200, 60), intro2->TitleLabel()->geometry());
    EXPECT_TRUE(intro1->Movie()->fileName().endsWith("/img_TAVI_JOY01.gif"));
    EXPECT_TRUE(intro2->Movie()->fileName().endsWith("/img_TAVI_JOY02.gif"));
    // The animations run from construction on, hidden or not.
    EXPECT_EQ(QMovie::Running, intro1->Movie()->state());
    EXPECT_EQ(QMovie::Running, intro2->Movie()->state());
}

// Of the statuses tried, ICS_JOYSTICK_CONNECTED alone enables Next and changes the text, and it
// has to come from the player the field names.
TEST_F(ZebPages, NextWaitsForTheControllerOfPlayerOne) {
    ShowWaitingPage("0");
    EXPECT_FALSE(w.NextButton()->isEnabled());
    EXPECT_EQ("Press to turn on TAVI Joystick!", Text());
    // Other statuses change nothing.
    for (int status : {ICS_DISCONNECTED, ICS_CONNECTING, ICS_JOYSTICK_DISCONNECTED}) {
        link.Set(0, status);
        EXPECT_FALSE(w.NextButton()->isEnabled()) << status;
        EXPECT_EQ("Press to turn on TAVI Joystick!", Text());
    }
    // Player 2's controller is not the wizard's.
    link.Set(1, ICS_JOYSTICK_CONNECTED);
    EXPECT_FALSE(w.NextButton()->isEnabled());
    link.Set(0, ICS_JOYSTICK_CONNECTED);
    EXPECT_TRUE(w.NextButton()->isEnabled());
    EXPECT_EQ("Joystick is opened.", Text());
    w.OnNext();
    EXPECT_EQ(12, w.CurrentId());
}

// Player 1 is connected before the page opens and reports it once more afterwards, so both the
// check on entry and the signal must look at player 2.
TEST_F(ZebPages, PlayerIndexOneFollowsPlayerTwo) {
    link.first.status = ICS_JOYSTICK_CONNECTED;
    link.second.status = ICS_JOYSTICK_DISCONNECTED;
    ShowWaitingPage("1");
    EXPECT_FALSE(w.NextButton()->isEnabled()) << "player 1's controller does not count";
    link.Set(0, ICS_JOYSTICK_CONNECTED);
    EXPECT_FALSE(w.NextButton()->isEnabled());
    link.Set(1, ICS_JOYSTICK_CONNECTED);
    EXPECT_TRUE(w.NextButton()->isEnabled());
    EXPECT_EQ("Joystick is opened.", Text());
}

// No signal is sent, so the page must read the status when it is entered. A field that is no
// number counts as player 1, the same as "0".
TEST_F(ZebPages, AControllerAlreadyConnectedCompletesAtOnce) {
    link.first.status = ICS_JOYSTICK_CONNECTED;
    ShowWaitingPage("not a number");
    EXPECT_TRUE(w.NextButton()->isEnabled());
    EXPECT_EQ("Joystick is opened.", Text());
}

// The link's text plays no part: a fragment and a full address both lead one page back, from 10 to
// 9 and from 9 to 0. Pages left this way also drop out of the history, which ends with page 0
// alone.
TEST_F(ZebPages, AnyLinkGoesBackOnePage) {
    ShowWaitingPage("0");
    intro2->OnLinkActivated("#anything");
    EXPECT_EQ(9, w.CurrentId());
    intro1->OnLinkActivated("http://example.invalid/");
    EXPECT_EQ(0, w.CurrentId());
    EXPECT_EQ(QList<int>{0}, w.History());
}
