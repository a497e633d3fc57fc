// The wizard frame on plain pages, and the connection wizard's pages
// driven through the real phone proxy, offscreen. Modal warnings are
// answered by a BoxAnswerer that records their texts.
#include <tavi/core/appinfo.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/wizarddlg.h>
#include <tavi/phone/wizardlink.h>
#include <tavi/phone/wizardpages.h>
#include <tavi/ui/tavimsgbox.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "desktopui.h"
#include "phonetest.h"
#include "qt_contrast.h"
#include "qt_typing.h"
#include "raw_peer.h"
#include "sim_phone.h"

using namespace phonetest;

namespace {

// A page with a fixed next id and completeness.
class StubPage : public WizardPage {
public:
    // Both members are public so that a test can change them after the page is in a frame. The
    // frame does not notice such a change until the page emits CompleteChanged.
    explicit StubPage(int next, bool complete = true) : m_Next(next), m_Complete(complete) {}
    int NextId() override { return m_Next; }
    bool IsComplete() override { return m_Complete; }
    int m_Next;
    bool m_Complete;
};

// A bare frame with pages 0 .. count-1, each leading to the next; the last
// one ends.
std::unique_ptr<Wizard> MakeFrame(int count) {
    auto w = std::make_unique<Wizard>();
    // With a count of 4, pages 0, 1 and 2 name 1, 2 and 3 as their next page, and page 3 gets -1,
    // the id that means there is none.
    for (int i = 0; i < count; ++i) w->SetPage(i, new StubPage(i + 1 < count ? i + 1 : -1));
    return w;
}

// The defaulted comparison covers the three flags at once, so each check also proves which buttons
// are hidden. Initializers follow the order back, next, finish.
struct Buttons {
    bool back, next, finish;
    bool operator==(const Buttons&) const = default;
};
Buttons Visible(const Wizard& w) {
    // In Qt isVisible is true only while the window itself is shown, so the frame must be shown
    // before its buttons are compared.
    return {w.BackButton()->isVisible(), w.NextButton()->isVisible(), w.FinishButton()->isVisible()};
}

}  // namespace

TEST(WizardFrame, ButtonsFollowPageAndHistory) {
    // Four pages are the fewest that cover the three cases: page 0 as the first, pages 1 and 2
    // with hidden buttons, and page 3 as the last.
    auto w = MakeFrame(4);
    w->show();
    // The first page: no Back.
    EXPECT_EQ(0, w->CurrentId());
    EXPECT_EQ((Buttons{false, true, false}), Visible(*w));
    // Pages 1 and 2 move on by their own links: nothing shows.
    w->OnNext();
    EXPECT_EQ((Buttons{false, false, false}), Visible(*w));
    w->OnNext();
    EXPECT_EQ((Buttons{false, false, false}), Visible(*w));
    // The last page: Finish only, enabled.
    w->OnNext();
    EXPECT_EQ(3, w->CurrentId());
    EXPECT_EQ((Buttons{false, false, true}), Visible(*w));
    EXPECT_TRUE(w->FinishButton()->isEnabled());
    EXPECT_EQ((QList<int>{0, 1, 2, 3}), w->History());
    // Back from the fourth page of four.
    w->OnBack();
    // Back also takes the page it leaves out of the history, so page 3 can be entered again
    // without being refused as already visited.
    EXPECT_EQ(2, w->CurrentId());
    EXPECT_EQ((QList<int>{0, 1, 2}), w->History());
}

TEST(WizardFrame, NextFollowsCompleteness) {
    Wizard w;
    // The raw pointer is kept because completeness is changed later, while the page is already in
    // the frame.
    auto* first = new StubPage(5, false);
    w.SetPage(0, first);
    // Page ids need not be consecutive: page 0 leads to 5, and no page lies between them.
    w.SetPage(5, new StubPage(6));
    w.SetPage(6, new StubPage(-1));
    w.show();
    EXPECT_FALSE(w.NextButton()->isEnabled());
    first->m_Complete = true;
    // Setting the member does nothing by itself; the signal makes the frame ask IsComplete again
    // and enable Next.
    emit first->CompleteChanged();
    EXPECT_TRUE(w.NextButton()->isEnabled());
    w.OnNext();
    EXPECT_EQ(5, w.CurrentId());
    // Page 5 is the second page visited, as page 1 is in the four-page frame, yet Back shows here.
    // The hidden buttons go with the ids 1 and 2, not with the position in the history.
    EXPECT_TRUE(w.BackButton()->isVisible());
}

TEST(WizardFrame, RestartAtPageFillsHistory) {
    auto w = MakeFrame(9);
    w->SetField("Name", "x");
    w->RestartAtPage(7);
    // The history is filled with the ids before page 7 as if they had been visited, which is what
    // lets Back reach page 6 below. The restart also empties the fields, so values that are still
    // needed must be set after it.
    EXPECT_EQ((QList<int>{0, 1, 2, 3, 4, 5, 6, 7}), w->History());
    EXPECT_EQ(7, w->CurrentId());
    EXPECT_TRUE(w->Field("Name").isEmpty());
    w->show();
    EXPECT_EQ(7, w->CurrentId()) << "a restart before showing keeps its page";
    w->OnBack();
    EXPECT_EQ(6, w->CurrentId());
}

TEST(WizardFrame, RefusalsAreLogged) {
    qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);
    Wizard w;
    // Page 1 names page 0 as its next, which is already in the history. Following it would let the
    // user go round in a circle, so Next stays on page 1 and logs the refusal.
    auto* loop = new StubPage(0);
    w.SetPage(0, new StubPage(1));
    w.SetPage(1, loop);
    w.show();
    w.OnNext();
    ASSERT_EQ(1, w.CurrentId());
    // Next towards a page already visited.
    w.OnNext();
    EXPECT_EQ(1, w.CurrentId());
    EXPECT_TRUE(log.Holds("ERROR! Next page already met"));
    // Insertions.
    w.SetPage(3, nullptr);
    EXPECT_TRUE(log.Holds("Cannot insert null page"));
    // This page lives on the stack and is offered twice, once with a negative id and once with an
    // id in use. After both refusals it must have no wizard, since a frame may not hold on to a
    // page it did not take.
    StubPage spare(1);
    w.SetPage(-1, &spare);
    EXPECT_TRUE(log.Holds("Cannot insert page with ID -1"));
    w.SetPage(1, &spare);
    EXPECT_TRUE(log.Holds("Page with duplicate ID"));
    EXPECT_EQ(nullptr, spare.GetWizard());
    // Back to a page never visited.
    w.SwitchToPage(4, 1);
    // Page 4 is not in the history, so the backward move is dropped and the current page stays.
    EXPECT_EQ(1, w.CurrentId());
    EXPECT_TRUE(log.Holds("can't find index id :"));
    // Player index: negatives are ignored.
    w.SetPlayerIndex(1);
    w.SetPlayerIndex(-1);
    EXPECT_EQ(1, w.PlayerIndex());
}

TEST(WizardFrame, DeviceKindCarriesForwardAndShowingAgainContinues) {
    auto w = MakeFrame(5);
    w->show();
    // The kind is set on page 0 alone. Each forward step hands it to the page entered, so after
    // three steps page 3 has it too.
    w->Page(0)->m_iDeviceType = 2;
    w->OnNext();
    w->OnNext();
    w->OnNext();
    EXPECT_EQ(2, w->Page(3)->m_iDeviceType);
    QSignalSpy finished(w.get(), &Wizard::WizardFinished);
    w->OnNext();
    w->OnFinish();
    EXPECT_EQ(1, finished.count());
    EXPECT_FALSE(w->isVisible());
    // Showing the frame after Finish does not start it over: it is still on page 4. A fresh run
    // needs RestartAtPage.
    w->show();
    EXPECT_EQ(4, w->CurrentId());
}

namespace {

// Answers every modal message box as it appears (Yes where it asks, else
// OK) and keeps its texts.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer() {
        // The box has to exist by now for its pause between messages to be shortened, so the
        // fixture sets up the desktop parts before it creates this object.
        if (TAVIMsgBox* box = TAVIMsgBox::GetInstance(false)) box->SetTimings({.nextMsgIntervalMs = 10});
        m_Timer.setInterval(5);
        // A timer does the answering because timer events still run while a modal box waits, when
        // the test's own code may be held up inside the call that opened it.
        connect(&m_Timer, &QTimer::timeout, this, [this] {
            // Looked up again at each tick, with null allowed for, so the answerer keeps no
            // pointer to a box that may be gone.
            TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
            if (!box || !box->isVisible()) return;
            // Text and style are noted before the click, since the click closes the box and
            // another message may take its place.
            texts << box->TextLabel()->text();
            styles << box->CurrentStyle();
            // The style is a set of flags, so the Yes/No bit is tested by itself; a warning that
            // asks carries MBS_WARNING as well.
            if (box->CurrentStyle() & MBS_YESNO)
                box->On_YesClicked();
            else
                box->On_OKClicked();
        });
        m_Timer.start();
    }
    // Searches all texts recorded since the last clear, by part of the text. A check that
    // something was not shown therefore needs texts without an earlier match.
    bool Saw(const QString& text) const {
        for (const QString& t : texts)
            if (t.contains(text)) return true;
        return false;
    }
    QStringList texts;
    QList<int> styles;

private:
    QTimer m_Timer;
};

class WizardTest : public ProxyFixture {
protected:
    void SetUp() override {
        ProxyFixture::SetUp();
        // The desktop parts come before the answerer, which sets the message box's timing in its
        // constructor. Automatic connection is switched off before a test opens the wizard.
        UseDesktopUi(proxy);
        AppInfo::GetInstance()->m_AutoConnectDevice = false;
        log = std::make_unique<qttest::LogCapture>(qttest::LogCapture::Echo::WhenVerbose);
        answerer = std::make_unique<BoxAnswerer>();
    }
    void TearDown() override {
        // Taken down in the reverse order: the answerer's timer stops first, so no tick looks for
        // a box while the fixture is ending.
        answerer.reset();
        log.reset();
        ProxyFixture::TearDown();
    }
    WizardDlg* Open(int page, int mode) {
        // Goes through the proxy, which may decline to open a wizard, as it does when both players
        // are busy. The mode decides where the phone link on page 1 leads.
        proxy->ShowWizardPage(true, page, mode);
        WizardDlg* w = FindWizard();
        EXPECT_NE(nullptr, w);
        return w;
    }
    template <class Page>
    Page* PageOf(WizardDlg* w, int id) {
        // The cast gives null when the id holds a page of another class, so a wrong pairing of id
        // and class does not pass unnoticed.
        return dynamic_cast<Page*>(w->Page(id));
    }
    // Types an address on page 7 and moves to the PIN page with adapters
    // in the typed subnet.
    void TypeAddress(WizardDlg* w, const QStringList& parts) {
        auto* page = PageOf<IPAddressPage>(w, WizardDlg::kIPAddress);
        ASSERT_NE(nullptr, page);
        PageOf<PinCodePage>(w, WizardDlg::kPinCode)->SetAdapterSource([](QList<WizardAdapter>& a) {
            a = {{"127.0.0.9", "255.0.0.0"}};
            return true;
        });
        for (int i = 0; i < 4; ++i) page->AddressField(i)->setText(parts.at(i));
        w->OnNext();
        ASSERT_EQ(WizardDlg::kPinCode, w->CurrentId());
    }

    // Whether a log line holds pin as a word of its own.
    bool log_has_pin(const QString& pin) const {
        // The word bounds keep a longer number such as 12345 from counting as the PIN 1234.
        return !log->Lines().filter(QRegularExpression("\\b" + pin + "\\b")).isEmpty();
    }

    std::unique_ptr<qttest::LogCapture> log;
    std::unique_ptr<BoxAnswerer> answerer;
};

}  // namespace

TEST_F(WizardTest, PathsByMode) {
    // The three modes part on page 1: mode 0 goes on to the guidance on page 2, mode 1 straight to
    // the address on page 7, and mode 2 to the tips on page 4.
    struct Case {
        int mode;
        QList<int> history;  // after the phone link on page 1
    } cases[] = {{0, {0, 1, 2}}, {1, {0, 1, 7}}, {2, {0, 1, 4}}};
    for (const Case& c : cases) {
        WizardDlg* w = Open(0, c.mode);
        ASSERT_EQ(0, w->CurrentId());
        EXPECT_EQ("wiz_bg.png", w->BackgroundPicture());
        EXPECT_FALSE(w->BackButton()->isVisible());
        PageOf<Info_1Page>(w, 0)->OnLinkActivated("\\http://SelectHandheldDevice");
        ASSERT_EQ(1, w->CurrentId());
        EXPECT_EQ((Buttons{false, false, false}), Visible(*w));
        // Entering the choice page picks the free player. The field then holds "0" and the
        // background shows player 1; once the page is left, the general picture is back.
        EXPECT_EQ("0", w->Field("PlayerIndex"));
        EXPECT_EQ("wiz_bg_1P.png", w->BackgroundPicture());
        PageOf<SelectDevicePage>(w, 1)->OnLinkActivated("[%URLOFIPHONE%]");
        EXPECT_EQ(c.history, w->History()) << c.mode;
        EXPECT_EQ("wiz_bg.png", w->BackgroundPicture());
    }
}

TEST_F(WizardTest, GuidedPathThroughTheGuidance) {
    WizardDlg* w = Open(0, 0);
    PageOf<Info_1Page>(w, 0)->OnLinkActivated("\\http://SelectHandheldDevice");
    PageOf<SelectDevicePage>(w, 1)->OnLinkActivated("[%URLOFANDROID%]");
    ASSERT_EQ(2, w->CurrentId());
    EXPECT_EQ((Buttons{false, false, false}), Visible(*w));
    // A link that names nothing the shell would open is refused.
    PageOf<Info_2Page>(w, 2)->OnLinkActivated("javascript:alert(1)");
    EXPECT_EQ(2, w->CurrentId());
    PageOf<Info_2Page>(w, 2)->OnLinkActivated("xhttp://SelectHandheldDevice");
    ASSERT_EQ(3, w->CurrentId());
    // Any link on the reminder page goes back.
    PageOf<InfoPage>(w, 3)->OnLinkActivated("anything");
    EXPECT_EQ(2, w->CurrentId());
    // Going back took page 3 out of the history, so the same link can lead there a second time
    // instead of being refused as a page already met.
    PageOf<Info_2Page>(w, 2)->OnLinkActivated("xhttp://SelectHandheldDevice");
    w->OnNext();
    ASSERT_EQ(4, w->CurrentId());
    // The Android link chosen three pages earlier still decides the picture and the title here,
    // and the picture on page 5.
    EXPECT_EQ("img_and_setting.png", PageOf<Tip2Page>(w, 4)->PictureName());
    EXPECT_EQ("Step 1.Android", PageOf<Tip2Page>(w, 4)->TitleLabel()->text());
    w->OnNext();
    EXPECT_EQ("img_and_waitting.png", PageOf<Tip2_2Page>(w, 5)->PictureName());
    w->OnNext();
    EXPECT_EQ((QList<int>{0, 1, 2, 3, 4, 5, 6}), w->History());
    // No phone listed: only the manual button leads on.
    EXPECT_FALSE(w->NextButton()->isEnabled());
    emit PageOf<DevicesPage>(w, 6)->ManualButton()->clicked();
    ASSERT_TRUE(SpinUntil([&] { return w->CurrentId() == 7; }));
    EXPECT_EQ("Y", w->Field("ManualDevice"));
    // Four empty parts joined by dots leave nothing but the three dots.
    EXPECT_EQ("...", w->Field("ManualIP"));
    // Opening on page 7 directly gives empty fields for a typed address.
    w = Open(7, 1);
    auto* ip = PageOf<IPAddressPage>(w, 7);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(ip->AddressField(i)->text().isEmpty());
        EXPECT_TRUE(ip->AddressField(i)->isEnabled());
    }
    EXPECT_EQ("Y", w->Field("ManualDevice"));
    EXPECT_FALSE(w->NextButton()->isEnabled());
    EXPECT_EQ((QList<int>{0, 1, 2, 3, 4, 5, 6, 7}), w->History());
}

TEST_F(WizardTest, TipsLinksGoThroughTheShellLayer) {
    // ShellOpen takes ownership through the unique_ptr while the test keeps the raw pointer for
    // reading. That pointer is good only until the backend is replaced at the end, so the checks
    // must come before.
    auto* recorder = new RecordingShellBackend;
    ShellOpen::GetInstance()->SetBackend(std::unique_ptr<ShellOpenBackend>(recorder));
    WizardDlg* w = Open(0, 2);
    // Links on the first page carry one leading character that is dropped before the address is
    // opened, as the recorded result shows. Those on the tip page are passed on as they are.
    PageOf<Info_1Page>(w, 0)->OnLinkActivated("\\https://example.com/help");
    PageOf<Info_1Page>(w, 0)->OnLinkActivated("\\file:///etc/passwd");
    PageOf<Tip2Page>(w, 4)->OnLinkActivated("https://example.com/tip");
    PageOf<Tip2Page>(w, 4)->OnLinkActivated("javascript:alert(1)");
    // Four links were activated and two arrived: the file link and the script link were refused
    // before they reached the backend.
    ASSERT_EQ(2, recorder->Urls().size());
    EXPECT_EQ(QUrl("https://example.com/help"), recorder->Urls().at(0));
    EXPECT_EQ(QUrl("https://example.com/tip"), recorder->Urls().at(1));
    ShellOpen::GetInstance()->SetBackend(nullptr);
}

namespace {

// Port 0 lets the system choose a free port, which the test reads back with Port(). Phones that
// are to be found by a typed address use 54321, because the wizard asks for no port and connects
// there.
sim::SimPhone::Options PhoneAt(const std::string& address, uint16_t port, int pin = 1234) {
    sim::SimPhone::Options o;
    o.listenAddress = address;
    o.listenPort = port;
    o.expectedPin = pin;
    return o;
}

}  // namespace

// A phone that never answers (silent, or dripping bytes that never make a
// message) fails as one that cannot be reached, once the attempt's time is
// up.
TEST_F(WizardTest, TypedAddressOutcomes) {
    enum class Peer { None, Phone, Silent, Dripping };
    // A row without a message is the one that must succeed. The others name the warning expected
    // and return to the address page.
    struct Case {
        const char* name;
        Peer peer;
        const char* pin;
        int endPage;
        const char* message;
    } cases[] = {
        {"right PIN", Peer::Phone, "1234", WizardDlg::kFinish, nullptr},
        {"wrong PIN", Peer::Phone, "9999", WizardDlg::kIPAddress, "PIN is wrong, pleash check again!"},
        {"nothing listening", Peer::None, "1234", WizardDlg::kIPAddress, "Maybe there is something wrong with your network"},
        {"silent peer", Peer::Silent, "1234", WizardDlg::kIPAddress, "Maybe there is something wrong with your network"},
        {"dripping peer", Peer::Dripping, "1234", WizardDlg::kIPAddress, "Maybe there is something wrong with your network"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iPhoneProxy::Timings t;
        // Shortened so that the silent and the dripping peer are given up after 800 ms, well
        // inside the 10 seconds the test waits for the end page.
        t.attemptTimeoutMs = 800;
        proxy->SetTimings(t);
        std::unique_ptr<sim::SimPhone> phone;
        std::unique_ptr<testpeer::RawPeer> peer;
        if (c.peer == Peer::Phone) phone = std::make_unique<sim::SimPhone>(PhoneAt("127.0.0.1", 54321));
        // The silent peer accepts the link and sends nothing. The dripping one has a message to
        // send, yet never completes it, so bytes arriving must not count as an answer.
        if (c.peer == Peer::Silent || c.peer == Peer::Dripping) {
            testpeer::RawPeer::Options o;
            o.port = 54321;
            if (c.peer == Peer::Dripping)
                o.drip = sim::MakeMessage(palmhub::wire::MESSAGE_TYPE_UDID, sim::MakeUdidPayload("DRIP", 0x1004, 7));
            peer = std::make_unique<testpeer::RawPeer>(o);
            // The typed address leads to this port only, so a peer that got another one would make
            // the row test a closed port instead.
            ASSERT_EQ(54321, peer->Port());
        }
        WizardDlg* w = Open(7, 1);
        TypeAddress(w, {"127", "0", "0", "1"});
        EXPECT_EQ("127.0.0.1", w->Field("ManualIP"));
        EXPECT_FALSE(answerer->Saw("The net id")) << "same subnet: no warning";
        PageOf<PinCodePage>(w, 8)->PinField()->setText(c.pin);
        w->OnNext();
        ASSERT_TRUE(SpinUntil([&] { return w->CurrentId() == c.endPage; }, 10000)) << w->CurrentId();
        if (c.message) {
            ASSERT_TRUE(SpinUntil([&] { return answerer->Saw(c.message); }));
            // The failure restarts the wizard at page 7: the PIN page and the connection page are
            // gone from the history, so Next can lead to them again.
            EXPECT_EQ((QList<int>{0, 1, 2, 3, 4, 5, 6, 7}), w->History());
        } else {
            EXPECT_EQ(ICS_CONNECTED, proxy->GetStatus());
            EXPECT_EQ(PLAYER_1P, w->PlayerIndex());
            const QString text = PageOf<FinishPage>(w, 12)->TextLabel()->text();
            EXPECT_TRUE(text.startsWith("[" + proxy->GetCurrentDevice()->name + "] connect with TAVI successfully!"))
                << text.toStdString();
            EXPECT_EQ("Manual connect device", proxy->GetCurrentDevice()->name);
            EXPECT_EQ((Buttons{false, false, true}), Visible(*w));
            // The page stopped listening once connected: a later drop
            // leaves the finish page alone.
            proxy->Disconnect();
            ASSERT_TRUE(WaitStatus(ICS_DISCONNECTED));
            // Events get time to run, so a finish page that still reacted to the drop would have
            // moved by now.
            Spin(50);
            EXPECT_EQ(WizardDlg::kFinish, w->CurrentId());
            // This check relies on the order of the rows: the loop does not clear the recorded
            // texts, so the succeeding row has to come before those that bring this warning.
            EXPECT_FALSE(answerer->Saw("Maybe there is something wrong"));
        }
        if (peer) {
            // The link was ended, and the player let go.
            EXPECT_EQ(1, peer->Accepted());
            EXPECT_TRUE(peer->WaitEndedByOther(1, 5000));
            EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus());
        }
        // Checked after the attempt has ended, for accepted and refused PINs alike: the PIN must
        // not appear in the log as a word of its own.
        EXPECT_FALSE(log_has_pin(c.pin));
        proxy->Disconnect();
        WaitStatus(ICS_DISCONNECTED);
        Restart();
    }
}

// The PIN page reached on the README's road: the tray's wizard, iPhone,
// Next twice, "Manual connection", the address typed, Next. The PIN is
// typed through the window system to whatever holds the focus, as a
// newcomer types it: the digits replace the "0000" shown, also after a
// click into the field and after the subnet warning is answered Yes; Next
// without typing still sends "0000". The phone takes only the row's PIN.
TEST_F(WizardTest, PinPageTakesThePinTyped) {
    // The field typed is what reaches the keyboard, pin is what the wizard must store, and
    // phonePin is what the phone accepts. In the last row nothing is typed, "0000" is stored, and
    // the phone compares it as the number 0.
    struct Case {
        const char* what;
        bool outsideSubnet;
        bool click;
        const char* typed;
        const char* pin;
        int phonePin;
    } cases[] = {
        {"typed", false, false, "1234", "1234", 1234},
        {"typed after a click into the field", false, true, "5678", "5678", 5678},
        {"typed once the subnet warning is answered", true, false, "1234", "1234", 1234},
        {"nothing typed", false, false, "", "0000", 0},
    };
    // One row, up to the wizard's end page; a failed step ends the row.
    const auto walk = [&](const Case& c) {
        WizardDlg* w = Open(WizardDlg::kSelectDevice, 2);  // as the tray menu opens it
        // Typed keys go to whatever holds the focus, so the wizard must be the active window
        // first.
        ASSERT_TRUE(SpinUntil([&] { return w->isActiveWindow(); }));
        PageOf<SelectDevicePage>(w, WizardDlg::kSelectDevice)->OnLinkActivated("[%URLOFIPHONE%]");
        ASSERT_EQ(WizardDlg::kTip2, w->CurrentId());
        // The cast gives both ids the same type, which a braced list in a for loop needs.
        for (int page : {WizardDlg::kTip2 + 1, int(WizardDlg::kDevices)}) {
            qttest::ClickOn(w->NextButton());
            ASSERT_TRUE(SpinUntil([&] { return w->CurrentId() == page; }));
        }
        qttest::ClickOn(PageOf<DevicesPage>(w, WizardDlg::kDevices)->ManualButton());
        ASSERT_TRUE(SpinUntil([&] { return w->CurrentId() == WizardDlg::kIPAddress; }));
        auto* page = PageOf<PinCodePage>(w, WizardDlg::kPinCode);
        page->SetAdapterSource([&c](QList<WizardAdapter>& a) {
            a = {c.outsideSubnet ? WizardAdapter{"192.168.1.5", "255.255.255.0"}
                                 : WizardAdapter{"127.0.0.9", "255.0.0.0"}};
            return true;
        });
        qttest::ClickOn(PageOf<IPAddressPage>(w, WizardDlg::kIPAddress)->AddressField(0));
        // Only the first box is clicked. The whole address is typed in one go and finds the other
        // boxes through the fields' own focus moves.
        ASSERT_TRUE(qttest::TypeOnFocus("127.0.0.1"));
        qttest::ClickOn(w->NextButton());
        ASSERT_EQ(WizardDlg::kPinCode, w->CurrentId());
        EXPECT_EQ("127.0.0.1", w->Field("ManualIP"));
        EXPECT_EQ(c.outsideSubnet, answerer->Saw("The net id of TAVI IP"));
        // The answered warning took the focus away; without waiting for its return, the PIN's
        // digits would miss the field.
        EXPECT_TRUE(SpinUntil([&] { return w->isActiveWindow(); })) << "the wizard never had the focus back";
        if (c.click) qttest::ClickOn(page->PinField());
        ASSERT_TRUE(qttest::TypeOnFocus(c.typed)) << "no window has the focus";
        qttest::ClickOn(w->NextButton());
        EXPECT_EQ(c.pin, w->Field("PinCode").toStdString());
        // The connection page is left in either case, for the finish page or back to the address,
        // so waiting for any other page ends quickly on a refusal and the next check tells which
        // it was.
        ASSERT_TRUE(SpinUntil([&] { return w->CurrentId() != WizardDlg::kConn; }, 10000));
        EXPECT_EQ(WizardDlg::kFinish, w->CurrentId()) << "the phone refused the PIN";
        EXPECT_EQ(ICS_CONNECTED, proxy->GetStatus());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimPhone phone(PhoneAt("127.0.0.1", 54321, c.phonePin));
        // A failed ASSERT returns from walk alone, so the disconnect and the restart below still
        // run and the next row begins from a clean state.
        walk(c);
        proxy->Disconnect();
        WaitStatus(ICS_DISCONNECTED);
        Restart();
    }
}

TEST_F(WizardTest, SecondPlayerWhenFirstIsConnected) {
    sim::SimPhone first(PhoneAt("127.0.0.2", 0));
    DeviceRecord dev = PhoneRecord(first.Port(), "Phone One", "127.0.0.2");
    proxy->ConnectDevice(&dev, 1234);
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED));
    sim::SimPhone typed(PhoneAt("127.0.0.1", 54321));
    WizardDlg* w = Open(0, 1);
    PageOf<Info_1Page>(w, 0)->OnLinkActivated("\\http://SelectHandheldDevice");
    // Player 1 is connected, so the choice page offers player 2: the field holds "1" and the
    // background follows it.
    EXPECT_EQ("1", w->Field("PlayerIndex"));
    EXPECT_EQ("wiz_bg_2P.png", w->BackgroundPicture());
    PageOf<SelectDevicePage>(w, 1)->OnLinkActivated("[%URLOFIPHONE%]");
    ASSERT_EQ(WizardDlg::kIPAddress, w->CurrentId());
    TypeAddress(w, {"127", "0", "0", "1"});
    PageOf<PinCodePage>(w, 8)->PinField()->setText("1234");
    w->OnNext();
    ASSERT_TRUE(SpinUntil([&] { return w->CurrentId() == WizardDlg::kFinish; }, 10000));
    EXPECT_EQ(ICS_CONNECTED, proxy->GetStatus_2P());
    EXPECT_EQ(1, PageOf<ConnPage>(w, 11)->PlayerIndex());
    EXPECT_EQ(PLAYER_2P, w->PlayerIndex());
    // The second connection must leave player 1's device as it was.
    EXPECT_EQ("Phone One", proxy->GetCurrentDevice()->name);
    EXPECT_TRUE(PageOf<FinishPage>(w, 12)->TextLabel()->text().startsWith("[Manual connect device]"));
    proxy->Disconnect_2P();
    proxy->Disconnect();
}

// A typed address that is player 1's device (here still waiting for a peer
// that never answers) is not connected again as player 2, also when typed
// with leading zeros: the wizard shows the failure of a phone that cannot
// be reached, and player 1 keeps it.
TEST_F(WizardTest, TypedAddressOfPlayerOnesDeviceFails) {
    testpeer::RawPeer::Options o;
    o.port = 54321;
    // Without a drip this peer accepts the link and stays silent, which keeps player 1 at
    // ICS_CONNECTING while the wizard tries the same address.
    testpeer::RawPeer peer(o);
    ASSERT_EQ(54321, peer.Port());
    DeviceRecord dev = PhoneRecord(54321, "Phone One");
    proxy->ConnectDevice(&dev, 1234);
    ASSERT_TRUE(peer.WaitAccepted(1, 5000));
    ASSERT_EQ(ICS_CONNECTING, proxy->GetStatus());
    for (const char* last : {"1", "01", "001"}) {
        SCOPED_TRACE(last);
        answerer->texts.clear();
        WizardDlg* w = Open(7, 1);
        TypeAddress(w, {"127", "0", "00", last});
        EXPECT_EQ("127.0.0.1", w->Field("ManualIP"));
        PageOf<PinCodePage>(w, 8)->PinField()->setText("1234");
        w->OnNext();
        ASSERT_TRUE(
            SpinUntil([&] { return answerer->Saw("Maybe there is something wrong with your network"); }, 10000));
        ASSERT_TRUE(SpinUntil([&] { return w->CurrentId() == WizardDlg::kIPAddress; }));
        EXPECT_EQ(1, PageOf<ConnPage>(w, 11)->PlayerIndex());
        Spin(100);
        // The peer still counts only player 1's link, so the wizard refused before it opened one
        // of its own. The wait above gives a late connection time to show up.
        EXPECT_EQ(1, peer.Accepted());
        EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus_2P());
        EXPECT_TRUE(proxy->GetCurrentDevice_2P()->IsNull());
        EXPECT_EQ(ICS_CONNECTING, proxy->GetStatus());
    }
    proxy->Disconnect();
}

TEST_F(WizardTest, AddressFocusMoves) {
    WizardDlg* w = Open(7, 1);
    w->activateWindow();
    auto* page = PageOf<IPAddressPage>(w, 7);
    auto field = [&](int i) { return page->AddressField(i); };
    // A key release by itself types nothing, so a step changes text only through setText or clear,
    // and the focus move is seen apart from any typing.
    auto release = [&](int i, int key) {
        QKeyEvent e(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(field(i), &e);
    };
    // The steps build on one another and must keep their order, since each starts from the texts
    // and the focus the last one left. The names count the fields from 1, while the focus column
    // holds the index from 0.
    struct Step {
        const char* what;
        std::function<void()> act;
        int focus;
    } steps[] = {
        {"field 1 set to 192", [&] { field(0)->setFocus(); field(0)->setText("192"); }, 1},
        {"field 2 set to 0", [&] { field(1)->setText("0"); }, 2},
        {"field 3 set to 10", [&] { field(2)->setText("10"); }, 2},
        {"Right in empty field 1", [&] { field(0)->clear(); field(0)->setFocus(); release(0, Qt::Key_Right); }, 0},
        {"period in filled field 1", [&] { field(0)->setText("10"); release(0, Qt::Key_Period); }, 1},
        {"Backspace in empty field 3", [&] { field(2)->clear(); release(2, Qt::Key_Backspace); }, 1},
        {"Backspace in filled field 4", [&] { field(3)->setText("5"); field(3)->setFocus(); release(3, Qt::Key_Backspace); }, 3},
    };
    for (const Step& s : steps) {
        s.act();
        // Asks the window for its focus widget rather than the application, so the answer does not
        // depend on the window being active.
        EXPECT_EQ(field(s.focus), w->focusWidget()) << s.what;
    }
    // An empty field keeps Next disabled.
    field(0)->setText("10");
    field(1)->setText("1");
    field(2)->clear();
    field(3)->setText("5");
    EXPECT_FALSE(w->NextButton()->isEnabled());
    // The page refuses the empty part also when it is asked directly and not through the disabled
    // button.
    EXPECT_FALSE(page->ValidatePage());
    field(2)->setText("2");
    EXPECT_TRUE(w->NextButton()->isEnabled());
    // Out of range or a leading zero is refused by the fields.
    for (const char* bad : {"0", "256", "01"}) {
        int pos = 0;
        QString text = bad;
        // The check asks only that the text is not Acceptable, so a validator may also call it
        // Intermediate, as it may for text that can still be completed. This is the first box,
        // which is stricter than the others: those take "0" and leading zeros.
        EXPECT_NE(QValidator::Acceptable, field(0)->validator()->validate(text, pos)) << bad;
    }
    QString over = "300";
    int pos = 0;
    EXPECT_NE(QValidator::Acceptable, field(1)->validator()->validate(over, pos));
}

// Boxes 2 to 4 take decimal digits only, and the typed address is stored
// as four decimal numbers without leading zeros: the library's resolver
// would read "010" as octal 8, and "02" after "127.0.0." as a second
// name of 127.0.0.2.
TEST_F(WizardTest, TypedFormsOfAnAddressPart) {
    // Characters that are no digits are dropped while typing, so "+2" shows "2" and "0x1" shows
    // "01". The stored part is read as decimal: "010" becomes 10, not 8, and "000" becomes 0.
    struct Case {
        const char* typed;  // into one of boxes 2 to 4
        const char* shown;  // what the box then holds
        const char* part;   // that part of "ManualIP"
    } cases[] = {
        {"2", "2", "2"},       {"02", "02", "2"},     {"002", "002", "2"}, {"010", "010", "10"},
        {"000", "000", "0"},   {"0", "0", "0"},       {"255", "255", "255"}, {"+2", "2", "2"},
        {"-2", "2", "2"},      {"2+", "2", "2"},      {" 2", "2", "2"},     {"0x1", "01", "1"},
    };
    WizardDlg* w = Open(7, 1);
    auto* page = PageOf<IPAddressPage>(w, WizardDlg::kIPAddress);
    for (const Case& c : cases) {
        for (int box = 1; box < 4; ++box) {
            SCOPED_TRACE(std::string("\"") + c.typed + "\" in box " + std::to_string(box + 1));
            QStringList parts = {"127", "1", "1", "1"};
            // All four boxes are filled anew, so the only odd part in the result comes from the
            // box under test.
            for (int i = 0; i < 4; ++i) page->AddressField(i)->setText(parts.at(i));
            page->AddressField(box)->clear();
            // The keys go to this box itself, wherever the focus moves meanwhile. They have to be
            // typed, because QLineEdit's setText does not pass through the validator.
            QTest::keyClicks(page->AddressField(box), c.typed);
            EXPECT_EQ(c.shown, page->AddressField(box)->text());
            // Called for its side effect: it writes "ManualIP" from the boxes. The returned id is
            // not needed here.
            page->NextId();
            parts[box] = c.part;
            EXPECT_EQ(parts.join('.'), w->Field("ManualIP"));
        }
    }
    // A page as built holds "000" in boxes 2 to 4: zero.
    Wizard frame;
    auto* fresh = new IPAddressPage(nullptr);
    frame.SetPage(WizardDlg::kIPAddress, fresh);
    // This plain frame has no device page to set the field, so the test says itself that the
    // address is a typed one.
    frame.SetField("ManualDevice", "Y");
    EXPECT_EQ("000", fresh->AddressField(3)->text());
    QTest::keyClicks(fresh->AddressField(0), "10");
    fresh->NextId();
    EXPECT_EQ("10.0.0.0", frame.Field("ManualIP"));
}

TEST_F(WizardTest, PinRules) {
    WizardDlg* w = Open(7, 1);
    TypeAddress(w, {"127", "0", "0", "1"});
    auto* page = PageOf<PinCodePage>(w, 8);
    // Blanks around the PIN are cut off and the rest is filled with zeros from the left to four
    // digits: " 12 " becomes "0012", and an empty field "0000". A blank between digits is refused
    // like a letter, and a sign has a message of its own.
    struct Case {
        const char* typed;
        bool ok;
        const char* stored;
        const char* message;
    } cases[] = {
        {" 12 ", true, "0012", nullptr},
        {"", true, "0000", nullptr},
        {"7", true, "0007", nullptr},
        {"123", true, "0123", nullptr},
        {"4321", true, "4321", nullptr},
        {"-123", false, nullptr, "Pin code cannot contain \"+\" or \"-\""},
        {"+12", false, nullptr, "Pin code cannot contain \"+\" or \"-\""},
        {"12a4", false, nullptr, "PIN code only accept numeric"},
        {"1 2", false, nullptr, "PIN code only accept numeric"},
    };
    for (const Case& c : cases) {
        // The marker shows whether ValidatePage wrote the field: a refused PIN must leave "unset"
        // in place.
        w->SetField("PinCode", "unset");
        answerer->texts.clear();
        page->PinField()->setText(c.typed);
        EXPECT_EQ(c.ok, page->ValidatePage()) << c.typed;
        if (c.ok) {
            EXPECT_EQ(c.stored, w->Field("PinCode")) << c.typed;
        } else {
            EXPECT_EQ("unset", w->Field("PinCode")) << c.typed;
            // The box may open a little after ValidatePage has returned, so the text is waited
            // for.
            EXPECT_TRUE(SpinUntil([&] { return answerer->Saw(c.message); })) << c.typed;
        }
    }
    // A refused PIN keeps the page.
    page->PinField()->setText("-1");
    w->OnNext();
    EXPECT_EQ(WizardDlg::kPinCode, w->CurrentId());
}

TEST_F(WizardTest, SubnetTest) {
    WizardDlg* w = Open(7, 1);
    auto* page = PageOf<PinCodePage>(w, 8);
    struct Case {
        const char* typed;
        QList<WizardAdapter> adapters;
        bool listed;
        bool same;
    } cases[] = {
        {"192.168.1.20", {{"192.168.1.5", "255.255.255.0"}}, true, true},
        {"192.168.2.20", {{"192.168.1.5", "255.255.255.0"}}, true, false},
        {"192.168.1.20", {{"0.0.0.0", "0.0.0.0"}}, true, false},
        {"192.168.1.20", {{"10.0.0.2", "255.0.0.0"}, {"192.168.1.5", "255.255.255.0"}}, true, true},
        {"192.168.1.20", {}, false, false},
        {"192.168", {{"192.168.1.5", "255.255.255.0"}}, true, false},
    };
    for (const Case& c : cases) {
        page->SetAdapterSource([&c](QList<WizardAdapter>& a) {
            a = c.adapters;
            return c.listed;
        });
        // IsSameSubnet works on this field, so the rows need neither the address boxes nor a page
        // change.
        w->SetField("ManualIP", c.typed);
        EXPECT_EQ(c.same, page->IsSameSubnet()) << c.typed;
    }
    // Outside every subnet: the Yes/No warning, then the page goes on.
    page->SetAdapterSource([](QList<WizardAdapter>& a) {
        a = {{"192.168.1.5", "255.255.255.0"}};
        return true;
    });
    auto* ip = PageOf<IPAddressPage>(w, 7);
    for (int i = 0; i < 4; ++i) ip->AddressField(i)->setText(QString::number(10 + i));
    w->OnNext();
    ASSERT_EQ(WizardDlg::kPinCode, w->CurrentId());
    ASSERT_TRUE(SpinUntil([&] { return answerer->Saw("The net id of TAVI IP"); }));
    EXPECT_TRUE(answerer->Saw("Local host ip:192.168.1.5 manual setup ip:10.11.12.13"));
    EXPECT_TRUE(answerer->styles.contains(MBS_WARNING | MBS_YESNO));
}

// The loopback adapter is one of this machine's: the address of a phone
// app on this PC (127.0.0.1) passes the same-subnet test on the system's own
// adapter list, and the warning for another address names a local address.
// The test runs in a network namespace with loopback only.
TEST_F(WizardTest, LoopbackIsAnAdapterOfThisMachine) {
    QList<WizardAdapter> adapters;
    ASSERT_TRUE(ReadSystemAdapters(adapters));
    ASSERT_FALSE(adapters.isEmpty());
    // Read from the end of the list, so the check also holds where other adapters come before
    // loopback.
    EXPECT_EQ("127.0.0.1", adapters.last().address);
    EXPECT_EQ("255.0.0.0", adapters.last().mask);

    struct Case {
        QStringList typed;
        bool warned;
    } cases[] = {{{"127", "0", "0", "1"}, false}, {{"10", "11", "12", "13"}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.join('.').toStdString());
        // The texts are cleared for each row because the first one checks that no warning appears.
        answerer->texts.clear();
        WizardDlg* w = Open(7, 1);
        auto* ip = PageOf<IPAddressPage>(w, WizardDlg::kIPAddress);
        for (int i = 0; i < 4; ++i) ip->AddressField(i)->setText(c.typed.at(i));
        w->OnNext();
        ASSERT_EQ(WizardDlg::kPinCode, w->CurrentId());
        auto* pin = PageOf<PinCodePage>(w, WizardDlg::kPinCode);
        EXPECT_EQ(!c.warned, pin->IsSameSubnet());
        if (c.warned) {
            ASSERT_TRUE(SpinUntil([&] { return answerer->Saw("The net id of TAVI IP"); }));
            EXPECT_TRUE(answerer->Saw("Local host ip:127.0.0.1 manual setup ip:10.11.12.13"));
        } else {
            // A warning would need some time to show, so events run before its absence is checked.
            Spin(50);
            EXPECT_FALSE(answerer->Saw("The net id")) << answerer->texts.join('|').toStdString();
            EXPECT_EQ("127.0.0.1", pin->LocalAddress().toStdString());
        }
        Restart();
    }
}

TEST_F(WizardTest, DeviceListHeightAndRows) {
    // Opened first: with both players busy the wizard does not open.
    proxy->ShowWizardPage(true, 6, 0);
    WizardDlg* w = FindWizard();
    ASSERT_NE(nullptr, w);
    auto* page = PageOf<DevicesPage>(w, 6);
    sim::SimPhone a(PhoneAt("127.0.0.1", 0));
    sim::SimPhone b(PhoneAt("127.0.0.1", 0));
    DeviceRecord ra = PhoneRecord(a.Port(), "A", "127.0.0.1");
    DeviceRecord rb = PhoneRecord(b.Port(), "B", "127.0.0.1");
    proxy->ConnectDevice(&ra, 1234);
    proxy->ConnectDevice_2P(&rb, 1234);
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED, PLAYER_1P));
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED, PLAYER_2P));
    auto bonjour = [](const QString& name, const QString& port) {
        return BonjourRecord(name, "_tavi._tcp.", "local.", "127.0.0.1", port);
    };
    // Five records, two of them the connected phones.
    proxy->On_UpdateiPhoneService({bonjour("A", QString::number(a.Port())), bonjour("C", "40001"),
                                   bonjour("B", QString::number(b.Port())), bonjour("D", "40002"),
                                   bonjour("E", "40003")});
    EXPECT_EQ(170, page->List()->height());
    // A and B are left out because their address and port belong to connected devices, which
    // leaves C, D and E in the order they were reported.
    ASSERT_EQ(3, page->List()->count());
    EXPECT_EQ("C", page->List()->item(0)->text());
    EXPECT_EQ("E", page->List()->item(2)->text());
    QList<BonjourRecord> eight;
    for (int i = 0; i < 8; ++i) eight << bonjour(QString("P%1").arg(i), QString::number(40010 + i));
    proxy->On_UpdateiPhoneService(eight);
    // Eight rows get just 10 more than the three before, so the height does not grow with each
    // row; an empty list, as another test checks, gets 0.
    EXPECT_EQ(180, page->List()->height());
    proxy->Disconnect_2P();
    proxy->Disconnect();
}

TEST_F(WizardTest, ListedDeviceAndItsDisappearance) {
    proxy->On_UpdateiPhoneService({BonjourRecord("Kitchen", "_tavi._tcp.", "local.", "192.168.1.20", "40001")});
    WizardDlg* w = Open(6, 0);
    auto* page = PageOf<DevicesPage>(w, 6);
    ASSERT_EQ(1, page->List()->count());
    // A listed phone is not yet a chosen one: Next waits for the click.
    EXPECT_FALSE(w->NextButton()->isEnabled());
    page->List()->setCurrentRow(0);
    // Selecting a row from code makes no click, so the page's handler is called for it; this is
    // what fills the fields and enables Next.
    page->OnItemClicked(page->List()->item(0));
    EXPECT_EQ("Kitchen", w->Field("DeviceName"));
    EXPECT_EQ("N", w->Field("ManualDevice"));
    EXPECT_TRUE(w->NextButton()->isEnabled());
    w->OnNext();
    ASSERT_EQ(WizardDlg::kIPAddress, w->CurrentId());
    auto* ip = PageOf<IPAddressPage>(w, 7);
    const char* parts[] = {"192", "168", "1", "20"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(parts[i], ip->AddressField(i)->text());
        // A listed phone's address is shown for information only and cannot be changed.
        EXPECT_FALSE(ip->AddressField(i)->isEnabled());
    }
    w->OnNext();
    ASSERT_EQ(WizardDlg::kPinCode, w->CurrentId());
    // Stays empty for a listed phone: "ManualIP" carries typed addresses only.
    EXPECT_TRUE(w->Field("ManualIP").isEmpty());
    // The phone vanishes: back to the list from page 8, then from page 7.
    proxy->On_UpdateiPhoneService({});
    EXPECT_EQ(0, page->List()->count());
    EXPECT_EQ(0, page->List()->height());
    w->OnBack();
    ASSERT_TRUE(SpinUntil([&] { return w->CurrentId() == WizardDlg::kDevices; }));
    EXPECT_TRUE(answerer->Saw("iPhone device is be removed"));
    // The history ends at the device list, so page 7 is entered anew when the phone is chosen
    // again.
    EXPECT_EQ((QList<int>{0, 1, 2, 3, 4, 5, 6}), w->History());
    proxy->On_UpdateiPhoneService({BonjourRecord("Kitchen", "_tavi._tcp.", "local.", "192.168.1.20", "40001")});
    page->List()->setCurrentRow(0);
    page->OnItemClicked(page->List()->item(0));
    w->OnNext();
    ASSERT_EQ(WizardDlg::kIPAddress, w->CurrentId());
    w->OnNext();
    proxy->On_UpdateiPhoneService({});
    // The same message was recorded before, so it is cleared to make sure the next check sees a
    // new one.
    answerer->texts.clear();
    w->OnBack();
    ASSERT_TRUE(SpinUntil([&] { return w->CurrentId() == WizardDlg::kDevices; }));
    EXPECT_TRUE(answerer->Saw("iPhone device is be removed"));
    // Gone between the PIN page and the connection: the connection page
    // stays on "connecting..." and connects nothing.
    proxy->On_UpdateiPhoneService({BonjourRecord("Kitchen", "_tavi._tcp.", "local.", "192.168.1.20", "40001")});
    page->List()->setCurrentRow(0);
    page->OnItemClicked(page->List()->item(0));
    w->OnNext();
    w->OnNext();
    ASSERT_EQ(WizardDlg::kPinCode, w->CurrentId());
    proxy->On_UpdateiPhoneService({});
    answerer->texts.clear();
    w->OnNext();
    EXPECT_EQ(WizardDlg::kConn, w->CurrentId());
    // Leaves time for a move or a warning that must not come.
    Spin(50);
    EXPECT_EQ(WizardDlg::kConn, w->CurrentId());
    EXPECT_EQ(ICS_DISCONNECTED, proxy->GetStatus());
    EXPECT_TRUE(answerer->texts.isEmpty());
}

TEST_F(WizardTest, RefusedPinThenRightPinStaysPlayerOne) {
    sim::SimPhone phone(PhoneAt("127.0.0.1", 54321));
    WizardDlg* w = Open(7, 1);
    TypeAddress(w, {"127", "0", "0", "1"});
    PageOf<PinCodePage>(w, 8)->PinField()->setText("9999");
    w->OnNext();
    ASSERT_TRUE(SpinUntil([&] { return answerer->Saw("PIN is wrong, pleash check again!"); }, 10000));
    ASSERT_TRUE(SpinUntil([&] { return w->CurrentId() == WizardDlg::kIPAddress; }));
    // The refused attempt leaves player 1 at ICS_PINCODE_ERROR, not at ICS_DISCONNECTED. If that
    // state counted as busy, the second try would go to player 2, which the checks at the end rule
    // out.
    ASSERT_TRUE(WaitStatus(ICS_PINCODE_ERROR));
    w->OnNext();
    ASSERT_EQ(WizardDlg::kPinCode, w->CurrentId());
    PageOf<PinCodePage>(w, 8)->PinField()->setText("1234");
    w->OnNext();
    ASSERT_TRUE(SpinUntil([&] { return w->CurrentId() == WizardDlg::kFinish; }, 10000));
    EXPECT_EQ(0, PageOf<ConnPage>(w, 11)->PlayerIndex());
    EXPECT_EQ(ICS_CONNECTED, proxy->GetStatus());
    EXPECT_NE(ICS_CONNECTED, proxy->GetStatus_2P());
    proxy->Disconnect();
}

TEST_F(WizardTest, NoFreePlayerOnTheChoicePage) {
    WizardDlg* w = Open(0, 0);
    w->hide();
    // The wizard does not open while both players are busy, so it is opened first and the statuses
    // are then written straight into the device records.
    proxy->GetCurrentDevice()->status = ICS_CONNECTED;
    proxy->GetCurrentDevice_2P()->status = ICS_JOYSTICK_CONNECTED;
    w->RestartAtPage(1);
    // The restart has emptied the fields, so this one is set after it; with "0" the phone link
    // leads to page 2.
    w->SetField("ConnectManaul", "0");
    w->SetPlayerIndex(0);
    w->show();
    EXPECT_EQ("-1", w->Field("PlayerIndex"));
    EXPECT_EQ("wiz_bg.png", w->BackgroundPicture());
    w->SetPlayerIndex(1);
    PageOf<SelectDevicePage>(w, 1)->OnLinkActivated("[%URLOFIPHONE%]");
    EXPECT_EQ(2, w->CurrentId());
    // The page's "-1" must not reach the wizard's player index, which keeps the 1 set just before.
    EXPECT_EQ(1, w->PlayerIndex()) << "no player chosen";
    // No link stands behind these statuses, so they are set back before the fixture ends.
    proxy->GetCurrentDevice()->status = ICS_DISCONNECTED;
    proxy->GetCurrentDevice_2P()->status = ICS_DISCONNECTED;
}

TEST_F(WizardTest, Dragging) {
    WizardDlg* w = Open(0, 0);
    w->move(100, 100);
    const QPoint start = w->pos();
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        // The global position is worked out from where the window is at the moment of the event. A
        // move carries no button of its own, only the set of buttons held, and that is what tells
        // a drag from a plain move.
        QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    send(QEvent::MouseMove, {40, 30}, Qt::LeftButton);
    // The pointer went from (10, 10) to (40, 30) inside the window, so the window must follow by
    // (30, 20).
    EXPECT_EQ(start + QPoint(30, 20), w->pos());
    send(QEvent::MouseButtonRelease, {40, 30}, Qt::LeftButton);
    const QPoint after = w->pos();
    send(QEvent::MouseMove, {80, 80}, Qt::NoButton);
    // With the button released the window stays, however far the pointer goes.
    EXPECT_EQ(after, w->pos());
}

// The wizard's pages as a person sees them: every text stands out from
// what lies behind it by at least
// 3:1, the web's accessibility rules' floor for bold text (all the wizard's
// texts are bold), the device choice's links and note included. The PIN,
// connection and finish pages connect or warn when shown; their labels
// share these colours.
TEST_F(WizardTest, PageTextsCanBeRead) {
    struct Case {
        int page;
        int mode;
        int texts;  // at least
    } cases[] = {
        {WizardDlg::kInfo1, 0, 1},     {WizardDlg::kSelectDevice, 0, 5}, {WizardDlg::kInfo2, 0, 1},
        {WizardDlg::kInfo, 0, 2},      {WizardDlg::kTip2, 2, 1},         {WizardDlg::kDevices, 0, 3},
        {WizardDlg::kIPAddress, 1, 2}, {WizardDlg::kZebIntro1, 0, 2},    {WizardDlg::kZebIntro2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        WizardDlg* w = Open(c.page, c.mode);
        ASSERT_EQ(c.page, w->CurrentId());
        Spin(50);
        int texts = 0, links = 0;
        for (QLabel* label : w->Page(c.page)->findChildren<QLabel*>()) {
            // Hidden labels, blank ones and those that show a picture have no text to measure.
            if (!label->isVisible() || label->text().trimmed().isEmpty() || !label->pixmap().isNull())
                continue;
            SCOPED_TRACE(label->text().toStdString());
            ++texts;
            if (label->text().contains("href")) ++links;
            QColor ground;
            const double contrast = qttest::LabelTextContrast(w, label, &ground);
            EXPECT_GE(contrast, 3.0) << "text against " << ground.name().toStdString();
        }
        // Without this lower bound, a page whose labels were all skipped would pass with nothing
        // measured.
        EXPECT_GE(texts, c.texts);
        if (c.page == WizardDlg::kSelectDevice) {
            EXPECT_EQ(3, links);
        }
        Restart();
    }
}

TEST_F(WizardTest, ZebLinkConnectsAListedController) {
    // No controller listed: the controller pages follow.
    WizardDlg* w = Open(1, 0);
    PageOf<SelectDevicePage>(w, 1)->OnLinkActivated("[%URLOFTAVIJOYSTIC%]");
    EXPECT_EQ(WizardDlg::kZebIntro1, w->CurrentId());
    // The controller choice marks the page it enters with kind 3, as the phone links carry a kind
    // of their own forward.
    EXPECT_EQ(3, w->Page(WizardDlg::kZebIntro1)->m_iDeviceType);
    w->OnNext();
    w->OnNext();
    // The controller's road leaves out the address, PIN and connection pages and ends on page 12.
    EXPECT_EQ((QList<int>{0, 1, 9, 10, 12}), w->History());
    // A controller the host lists: connected at once, straight to the end.
    proxy->On_ZebDeviceChanged({"Joystick1"});
    w = Open(1, 0);
    PageOf<SelectDevicePage>(w, 1)->OnLinkActivated("[%URLOFTAVIJOYSTIC%]");
    EXPECT_EQ((QList<int>{0, 1, 12}), w->History());
    // The host's name for the controller serves as the device's address, and its "Joystick" prefix
    // is what marks the record as a controller.
    EXPECT_EQ("Joystick1", proxy->GetCurrentDevice()->address);
}

TEST_F(WizardTest, BothPlayersBusy) {
    proxy->UpdateStatusByPlayer(ICS_CONNECTED, PLAYER_1P);
    proxy->UpdateStatusByPlayer(ICS_JOYSTICK_CONNECTED, PLAYER_2P);
    // Called on the proxy directly, because Open expects a wizard to appear and here none may.
    proxy->ShowWizardPage(true, 0, 0);
    EXPECT_EQ(nullptr, FindWizard());
    EXPECT_TRUE(SpinUntil([&] { return answerer->Saw("Two Player are connected."); }));
}

TEST_F(WizardTest, DialogLookAndClose) {
    AppInfo* app = AppInfo::GetInstance();
    app->SetCurUserStatus("Before");
    WizardDlg* w = Open(0, 0);
    // The text is changed while the dialog is open, so the check at the end can tell a restored
    // "Before" from one that was left alone.
    app->SetCurUserStatus("During");
    EXPECT_GE(w->BackgroundLabel()->width(), WizardDlg::kMinWidth);
    EXPECT_GE(w->BackgroundLabel()->height(), WizardDlg::kMinHeight);
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(Qt::ApplicationModal, w->windowModality());
    // 0 and 1 pick the players' pictures; 10 and -1 stand for the other values, which fall back to
    // the general one.
    for (int player : {0, 1, 10, -1}) {
        w->On_ChangeBgPicture(player);
        EXPECT_EQ(player == 0 ? "wiz_bg_1P.png" : player == 1 ? "wiz_bg_2P.png" : "wiz_bg.png",
                  w->BackgroundPicture());
    }
    EXPECT_EQ(370, w->BackButton()->y());
    w->CloseButton()->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ("Before", app->m_CurUserStatus);
}

TEST_F(WizardTest, FinishTextEscapesTheName) {
    sim::SimPhone phone;
    DeviceRecord dev = PhoneRecord(phone.Port(), "<b>Kitchen</b>");
    proxy->ConnectDevice(&dev, 1234);
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED));
    WizardDlg* w = Open(0, 0);
    // The finish page takes the device name from this player, so the index is set before the page
    // is entered.
    w->SetPlayerIndex(0);
    w->SwitchToPage(WizardDlg::kFinish, 0);
    // The phone supplies the name and the label can read markup, so the brackets must arrive
    // escaped; otherwise the name would turn bold instead of showing its tags.
    EXPECT_TRUE(PageOf<FinishPage>(w, 12)->TextLabel()->text().startsWith("[&lt;b&gt;Kitchen&lt;/b&gt;] connect"));
    proxy->Disconnect();
}
