// The phone page on the real proxy: rows and paging from the proxy's
// device list, the searching dots, connect, disconnect and cancel on rows
// with simulated phones, the PIN prompts of both players, the exit rule,
// the help buttons, the automatic-connection switch and the manual
// connection.
#include "phoneuitest.h"
#include "phone_record.h"
#include "raw_peer.h"

#include <tavi/core/appoptions.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/iphoneitem.h>
#include <tavi/phone/iphonesetting.h>
#include <tavi/phone/pincodedlg.h>

#include <QLineEdit>
#include <QSignalSpy>

using phoneuitest::Box;
using phoneuitest::BoxShows;
using phoneuitest::LoopPhone;
using phoneuitest::S;
using phoneuitest::Spin;
using phoneuitest::WaitUntil;

namespace {

// Runs the phone page on the real proxy with simulated phones as peers. A test hands the proxy a
// device list, has the page refresh its rows from it and clicks a row's button; the page turns the
// click into a connect, cancel or disconnect for player 1 or 2, and the proxy's status comes back
// to the row. Network steps and page updates finish in the event loop, so the tests wait for them.
// A PIN prompt holds up its caller until it is answered, so whatever answers it must be set up
// before the step that opens it.
class PhonePage : public phoneuitest::PhoneUiFixture {
protected:
    void SetUp() override {
        // Must come first: the base class switches automatic connection on, which would undo the
        // switch-off below.
        PhoneUiFixture::SetUp();
        // Only the rows connect: a listed paired phone would otherwise
        // connect by itself at the same time.
        AppInfo::GetInstance()->m_AutoConnectDevice = false;
        tavi::phone::PhonePageTimings t;
        // Short steps, so that a full round of the searching dots takes milliseconds.
        t.searchingMs = 5;
        page =
            std::make_unique<iPhoneSetting>(*AppInfo::GetInstance(), *ShellOpen::GetInstance(), nullptr, t);
    }
    void TearDown() override {
        // The page works on the proxy, so it goes before the base class releases it.
        page.reset();
        PhoneUiFixture::TearDown();
    }
    // n listed phones that are not there (nothing answers on them).
    void List(int n) {
        // Starts empty and replaces what was listed before: List(3) after List(9) leaves three
        // devices, and List(0) none. The 127.0.1 addresses keep clear of the simulated phones on
        // 127.0.0.
        QList<BonjourRecord> list;
        for (int i = 1; i <= n; ++i)
            list << BonjourRecord(QStringLiteral("Phone %1").arg(i), QStringLiteral("_tavi._tcp"),
                                  QStringLiteral("local."), QStringLiteral("127.0.1.%1").arg(i),
                                  QStringLiteral("9"));
        proxy->UpdateiPhoneService(list, false);
        page->refreshItems(1);
    }
    int ShownRows() const {
        int n = 0;
        for (int i = 0; i < iPhoneSetting::kRowsPerPage; ++i) n += !page->Row(i)->isHidden();
        return n;
    }
    // Returns the row's place on the page in view, or -1. The tests pass the result straight to
    // Row, so the phone has to be listed and shown before they ask.
    int RowOf(const QString& name) const {
        for (int i = 0; i < iPhoneSetting::kRowsPerPage; ++i)
            if (!page->Row(i)->isHidden() && page->Row(i)->GetData().name == name) return i;
        return -1;
    }
    // Waits up to the default ten seconds and returns false if the status never came. Every player
    // value other than PLAYER_2P reads player 1.
    bool WaitStatus(int status, int player = PLAYER_1P) {
        return WaitUntil([&] { return (player == PLAYER_2P ? proxy->GetStatus_2P() : proxy->GetStatus()) == status; });
    }
    std::unique_ptr<iPhoneSetting> page;
};

}  // namespace

TEST_F(PhonePage, NineDevicesMakeTwoPagesAndShrinkingReturnsToPageOne) {
    List(9);
    // Eight rows to a page: nine devices fill the first and leave one for the second.
    EXPECT_EQ(2, page->PageCount());
    EXPECT_EQ(1, page->Page());
    EXPECT_EQ(8, ShownRows());
    EXPECT_EQ(S(page->PageIndicator()->text()), "1 / 2");
    EXPECT_FALSE(page->PageIndicator()->isHidden());
    EXPECT_FALSE(page->NextPageButton()->isHidden());
    EXPECT_TRUE(page->PrevPageButton()->isHidden());
    EXPECT_FALSE(page->SearchingTimer()->isActive());

    page->NextPageButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return page->Page() == 2; }));
    EXPECT_EQ(1, ShownRows());
    // Rows are numbered within the page, so the ninth device sits in row 0 of page 2.
    EXPECT_EQ(S(page->Row(0)->GetData().name), "Phone 9");
    EXPECT_EQ(S(page->PageIndicator()->text()), "2 / 2");
    EXPECT_TRUE(page->NextPageButton()->isHidden());
    EXPECT_FALSE(page->PrevPageButton()->isHidden());

    // Three devices no longer fill a second page, so the page in view must not stay at 2.
    List(3);
    EXPECT_EQ(1, page->Page());
    EXPECT_EQ(1, page->PageCount());
    EXPECT_EQ(3, ShownRows());
    EXPECT_TRUE(page->PageIndicator()->isHidden());
    // One page: the arrows do nothing.
    page->On_NextConnectPage();
    EXPECT_EQ(1, page->Page());
}

TEST_F(PhonePage, EmptyListCyclesTheSearchingDots) {
    List(0);
    // With no devices there is no page 1 either: the page number is 0.
    EXPECT_EQ(0, page->Page());
    EXPECT_EQ(0, ShownRows());
    EXPECT_TRUE(page->PageIndicator()->isHidden());
    ASSERT_TRUE(page->SearchingTimer()->isActive());
    // Collects the dots after each tick. The queued connection reads the label only once the
    // page's own handler for that tick has run, whichever of the two was connected first.
    QStringList seen;
    QObject::connect(page->SearchingTimer(), &QTimer::timeout, page.get(),
                     [&] { seen << page->SearchingDots()->text(); }, Qt::QueuedConnection);
    // Eight samples reach past a full run: starting from one dot, six dots come at index 5, and
    // index 6 still exists to show the restart.
    ASSERT_TRUE(WaitUntil([&] { return seen.size() >= 8; }));
    const qsizetype six = seen.indexOf(QStringLiteral("......"));
    // Rejects both -1, when six dots never came, and 0, which would leave no earlier sample to
    // compare.
    ASSERT_GE(six, 1);
    EXPECT_EQ(S(seen[six + 1]), ".");
    // Walks back from the six dots: one step before there are five, two steps before four, down to
    // one dot or the first sample.
    for (int i = 1; i < 6 && six - i >= 0; ++i) EXPECT_EQ(seen[six - i].size(), 6 - i);
    List(1);
    EXPECT_FALSE(page->SearchingTimer()->isActive());
    EXPECT_TRUE(page->SearchingDots()->text().isEmpty());
}

TEST_F(PhonePage, ConnectTakesAFreePlayer) {
    // An unexpected prompt fails the test instead of waiting for ever.
    phoneuitest::EveryShowing refuse(page->PinDialog(PLAYER_1P), [&] { page->PinDialog(PLAYER_1P)->CancelPrompt(); });
    // Phone A expects PIN 0 and Phone B 4321, so each connects only if the page sends the right
    // one.
    LoopPhone a(2, QStringLiteral("Phone A"), 0);
    LoopPhone b(3, QStringLiteral("Phone B"), 4321);
    LoopPhone c(4, QStringLiteral("Phone C"));
    PairbookSetting::GetInstance()->SetPin(QStringLiteral("Phone B"), 4321, false);
    proxy->UpdateiPhoneService({a.Record(), b.Record(), c.Record()}, false);
    page->refreshItems(1);
    ASSERT_EQ(3, ShownRows());

    // No pairing entry: PIN 0, which this phone expects.
    page->Row(RowOf(a.name))->ConnectButton()->click();
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED));
    // The proxy's status can change before the page has taken over the player's address, so the
    // page is awaited separately.
    ASSERT_TRUE(WaitUntil([&] { return page->PlayerAddress(QStringLiteral("1P")) == a.Address(); }));
    EXPECT_EQ(ICS_CONNECTED, page->Row(RowOf(a.name))->GetData().status);
    EXPECT_EQ(S(page->Row(RowOf(a.name))->IconPicture()), "GAME_BTN_1P.png");

    // Player 1 busy: the next one is player 2, with its stored PIN.
    page->Row(RowOf(b.name))->ConnectButton()->click();
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED, PLAYER_2P));
    ASSERT_TRUE(WaitUntil([&] { return page->PlayerAddress(QStringLiteral("2P")) == b.Address(); }));
    EXPECT_EQ(S(proxy->GetCurrentDevice_2P()->name), "Phone B");

    // Both busy: nothing happens.
    page->On_iPhoneItem_Clicked(iPhoneItem::Item_Connect, RowOf(c.name));
    // A connection that must not happen gives nothing to wait for, so the event loop runs long
    // enough for a wrong one to show.
    Spin(100);
    EXPECT_EQ(S(proxy->GetCurrentDevice()->name), "Phone A");
    EXPECT_EQ(S(proxy->GetCurrentDevice_2P()->name), "Phone B");
    EXPECT_FALSE(c.sim.WaitConnected(50));

    // Disconnect on player 2's row: its pairing goes, player 1 stays.
    page->Row(RowOf(b.name))->DisconnectButton()->click();
    ASSERT_TRUE(WaitStatus(ICS_DISCONNECTED, PLAYER_2P));
    EXPECT_EQ(nullptr, PairbookSetting::GetInstance()->FindPin(QStringLiteral("Phone B")));
    // Ending player 2 must not touch player 1, which still holds Phone A.
    EXPECT_EQ(ICS_CONNECTED, proxy->GetStatus());
    ASSERT_TRUE(WaitUntil([&] { return page->PlayerAddress(QStringLiteral("2P")).isEmpty(); }));

    // Disconnect on a row no player uses only removes its pairing.
    PairbookSetting::GetInstance()->SetPin(QStringLiteral("Phone C"), 1, false);
    // Called directly, since the row of an unconnected phone offers Connect and has no Disconnect
    // button to click.
    page->On_iPhoneItem_Clicked(iPhoneItem::Item_Disconnect, RowOf(c.name));
    EXPECT_EQ(nullptr, PairbookSetting::GetInstance()->FindPin(QStringLiteral("Phone C")));
    EXPECT_EQ(ICS_CONNECTED, proxy->GetStatus());
    // No prompt came up, so PIN 0 and the stored 4321 were both accepted at the first try.
    EXPECT_EQ(0, refuse.count);
}

// A player given its phone by another form of the address ("127.0.0.02")
// has that phone's listed row: the row shows the player, and its
// Disconnect ends the player.
TEST_F(PhonePage, RowOfAPhoneGivenByAnotherFormOfItsAddress) {
    LoopPhone a(2, QStringLiteral("Phone A"));
    DeviceRecord typed = PhoneRecord(a.sim.Port(), a.name, QStringLiteral("127.0.0.02"));
    // Connects through the proxy before the phone is listed, so the row has to find its player
    // when the list arrives.
    proxy->ConnectDevice(&typed, 1234);
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED));
    proxy->UpdateiPhoneService({a.Record()}, false);
    page->refreshItems(1);
    ASSERT_EQ(1, ShownRows());
    iPhoneItem* row = page->Row(RowOf(a.name));
    EXPECT_EQ(ICS_CONNECTED, row->GetData().status);
    EXPECT_EQ(S(row->IconPicture()), "GAME_BTN_1P.png");
    ASSERT_FALSE(row->DisconnectButton()->isHidden());
    row->DisconnectButton()->click();
    ASSERT_TRUE(WaitStatus(ICS_DISCONNECTED));
}

TEST_F(PhonePage, CancelEndsTheConnectingPlayer) {
    // A phone that never answers keeps player 1 connecting.
    LoopPhone a(2, QStringLiteral("Phone A"));
    sim::SimPhone::Options quiet = LoopPhone::Options(5, 1234);
    // Keeps the phone from answering the handshake, so the connection stays pending until it is
    // cancelled.
    quiet.autoHandshake = false;
    sim::SimPhone silent(quiet);
    const BonjourRecord silentRecord(QStringLiteral("Silent"), QStringLiteral("_tavi._tcp"), QStringLiteral("local."),
                                     QStringLiteral("127.0.0.5"), QString::number(silent.Port()));
    proxy->UpdateiPhoneService({silentRecord, a.Record()}, false);
    page->refreshItems(1);
    page->Row(RowOf(QStringLiteral("Silent")))->ConnectButton()->click();
    ASSERT_TRUE(WaitStatus(ICS_CONNECTING));
    // The row follows the proxy's status with a delay, so its Cancel button is awaited before it
    // is clicked below.
    ASSERT_TRUE(WaitUntil([&] { return !page->Row(RowOf(QStringLiteral("Silent")))->CancelButton()->isHidden(); }));
    // A cancel on a row that is no player's device only logs.
    page->On_iPhoneItem_Clicked(iPhoneItem::Item_Cancel, RowOf(a.name));
    Spin(50);
    // Player 1 is still trying Silent: a cancel on Phone A's row must not end another device's
    // attempt.
    EXPECT_EQ(ICS_CONNECTING, proxy->GetStatus());
    page->Row(RowOf(QStringLiteral("Silent")))->CancelButton()->click();
    ASSERT_TRUE(WaitStatus(ICS_DISCONNECTED));
}

// A peer that takes the connection and never answers shows on its row as
// an unreachable phone does once the attempt's time is up: Connect again.
TEST_F(PhonePage, UnansweredRowReturnsToConnect) {
    iPhoneProxy::Timings t;
    // Set before the click, so that the attempt gives up after 300 ms and the test need not sit
    // through a long wait.
    t.attemptTimeoutMs = 300;
    proxy->SetTimings(t);
    testpeer::RawPeer::Options o;
    o.address = "127.0.0.6";
    testpeer::RawPeer silent(o);
    proxy->UpdateiPhoneService({BonjourRecord(QStringLiteral("Silent"), QStringLiteral("_tavi._tcp"),
                                              QStringLiteral("local."), QStringLiteral("127.0.0.6"),
                                              QString::number(silent.Port()))},
                               false);
    page->refreshItems(1);
    page->Row(RowOf(QStringLiteral("Silent")))->ConnectButton()->click();
    ASSERT_TRUE(WaitStatus(ICS_CONNECTING));
    // Shows that the peer took the connection, so the return to Connect below comes from the
    // missing answer and not from a refused connection.
    ASSERT_TRUE(silent.WaitAccepted(1, 5000));
    ASSERT_TRUE(WaitStatus(ICS_DISCONNECTED));
    iPhoneItem* row = page->Row(RowOf(QStringLiteral("Silent")));
    ASSERT_TRUE(WaitUntil([&] { return !row->ConnectButton()->isHidden(); }));
    EXPECT_TRUE(row->CancelButton()->isHidden());
    EXPECT_EQ(ICS_DISCONNECTED, row->GetData().status);
    EXPECT_TRUE(page->PlayerAddress(QStringLiteral("1P")).isEmpty());
    // The proxy has to close its side as well; a connection left open would keep the peer busy
    // after the row already offers Connect.
    EXPECT_TRUE(silent.WaitEndedByOther(1, 5000));
}

TEST_F(PhonePage, PinPromptOkConnectsWithTheTypedPin) {
    LoopPhone a(2, QStringLiteral("Phone A"), 4321);
    // A wrong stored PIN on purpose: the phone expects 4321, refuses 1111, and that refusal brings
    // up the prompt.
    PairbookSetting::GetInstance()->SetPin(a.name, 1111, false);
    proxy->UpdateiPhoneService({a.Record()}, false);
    page->refreshItems(1);
    bool activeDuring = false;
    bool promptVisible = false;
    // Answers on each showing, because the proxy may ask again. The two flags are read in here
    // since they hold only while the prompt is up.
    phoneuitest::EveryShowing answer(page->PinDialog(PLAYER_1P), [&] {
        activeDuring = page->IsPinPromptActive();
        promptVisible = page->IsPromptVisible();
        page->PinDialog(PLAYER_1P)->PinField()->setText(QStringLiteral("4321"));
        page->PinDialog(PLAYER_1P)->OKButton()->click();
    });
    page->Row(0)->ConnectButton()->click();
    ASSERT_TRUE(WaitStatus(ICS_CONNECTED));
    EXPECT_TRUE(activeDuring);
    EXPECT_TRUE(promptVisible);
    EXPECT_FALSE(page->IsPinPromptActive());
    // The typed PIN has replaced the 1111 stored at the start.
    EXPECT_EQ(4321, PairbookSetting::GetInstance()->FindPin(a.name)->pin);
}

TEST_F(PhonePage, PinPromptCancelDisconnectsAndForgetsAPhoneOnly) {
    struct Case {
        const char* what;
        int kind;
        bool forgotten;
    } cases[] = {{"phone", DEV_TYPE_IOS, true}, {"controller", DEV_TYPE_ZEB, false}};
    for (const Case& c : cases) {
        // Player 1's record is filled in by hand, so the refusal can be played without a phone;
        // only the device type differs between the two cases.
        DeviceRecord* current = proxy->GetCurrentDevice();
        current->name = QStringLiteral("Device");
        current->address = QStringLiteral("127.0.0.9");
        current->port = 9;
        current->dev_type = c.kind;
        PairbookSetting::GetInstance()->SetPin(QStringLiteral("Device"), 77, false);
        // Armed first, because On_PinErrorEvent returns only when the prompt has been closed.
        qttest::WhenVisible(page->PinDialog(PLAYER_1P), [&] { page->PinDialog(PLAYER_1P)->CancelButton()->click(); });
        page->On_PinErrorEvent();
        EXPECT_FALSE(page->IsPinPromptActive()) << c.what;
        // Cancelling forgets a phone's PIN, while a controller keeps its entry.
        EXPECT_EQ(PairbookSetting::GetInstance()->FindPin(QStringLiteral("Device")) == nullptr, c.forgotten)
            << c.what;
        // A phone's player 1 was disconnected: its record is gone.
        EXPECT_EQ(proxy->GetCurrentDevice()->IsNull(), c.forgotten) << c.what;
        // The controller's case leaves its record in place, so it is cleared by hand.
        proxy->GetCurrentDevice()->Reset();
    }
}

TEST_F(PhonePage, PinPromptAfterTheDeviceConnectedMeanwhile) {
    DeviceRecord* current = proxy->GetCurrentDevice();
    // Markup in the name, to see that the message box gets it escaped and shows it as text.
    current->name = QStringLiteral("<b>A</b>");
    current->address = QStringLiteral("127.0.0.9");
    current->port = 9;
    current->dev_type = DEV_TYPE_IOS;
    // Stands for a connection that came about while the prompt was waiting; OK must then report it
    // and not connect again.
    current->status = ICS_CONNECTED;
    qttest::WhenVisible(page->PinDialog(PLAYER_1P), [&] {
        page->PinDialog(PLAYER_1P)->PinField()->setText(QStringLiteral("12"));
        page->PinDialog(PLAYER_1P)->OKButton()->click();
    });
    page->On_PinErrorEvent();
    ASSERT_TRUE(BoxShows());
    EXPECT_EQ(S(Box()->TextLabel()->text()), "1P device is connected by &lt;b&gt;A&lt;/b&gt;.");
    // Both bits have to be set, and other style bits are ignored: a style with only the low bit
    // gives 1 and fails.
    EXPECT_EQ(0x10001, Box()->CurrentStyle() & 0x10001);
    EXPECT_EQ(ICS_CONNECTED, proxy->GetCurrentDevice()->status) << "no new connection";
    Box()->hide();
}

TEST_F(PhonePage, SecondPlayerPromptLeavesTheActiveFlag) {
    DeviceRecord* current = proxy->GetCurrentDevice_2P();
    current->name = QStringLiteral("Phone B");
    current->address = QStringLiteral("127.0.0.9");
    current->port = 9;
    current->dev_type = DEV_TYPE_IOS;
    current->status = ICS_CONNECTED;
    // Starts as true, so that false afterwards proves the answerer ran and found the flag off
    // during player 2's prompt.
    bool activeDuring = true;
    QString shown;
    qttest::WhenVisible(page->PinDialog(PLAYER_2P), [&] {
        activeDuring = page->IsPinPromptActive();
        page->PinDialog(PLAYER_2P)->PinField()->setText(QStringLiteral("12"));
        page->PinDialog(PLAYER_2P)->OKButton()->click();
    });
    page->On_PinErrorEvent_2P();
    // The active flag belongs to player 1's prompt alone, though player 2's prompt was showing.
    EXPECT_FALSE(activeDuring);
    ASSERT_TRUE(BoxShows());
    EXPECT_EQ(S(Box()->TextLabel()->text()), "2P device is connected by Phone B.");
}

TEST_F(PhonePage, ClosingThePromptAtExitCancelsIt) {
    LoopPhone a(2, QStringLiteral("Phone A"), 4321);
    PairbookSetting::GetInstance()->SetPin(a.name, 1111, false);
    proxy->UpdateiPhoneService({a.Record()}, false);
    page->refreshItems(1);
    bool closed = false;
    bool visible = false;
    phoneuitest::EveryShowing answer(page->PinDialog(PLAYER_1P), [&] {
        // As the program's Exit does while the prompt is up.
        visible = page->IsPromptVisible();
        // The count is raised before this runs, so 1 means the first showing. The entry is written
        // again so that its absence at the end is the work of closing the prompt.
        if (answer.count == 1) PairbookSetting::GetInstance()->SetPin(a.name, 1111, false);
        page->ClosePinPrompt();
        closed = true;
    });
    page->Row(0)->ConnectButton()->click();
    // closed is set while the prompt is still unwinding, so the active flag has to drop as well
    // before the outcome is read.
    ASSERT_TRUE(WaitUntil([&] { return closed && !page->IsPinPromptActive(); }));
    EXPECT_TRUE(visible);
    ASSERT_TRUE(WaitStatus(ICS_DISCONNECTED));
    EXPECT_EQ(nullptr, PairbookSetting::GetInstance()->FindPin(a.name));
    EXPECT_FALSE(page->IsPromptVisible());
}

TEST_F(PhonePage, HelpButtonsAskTheHomePage) {
    QSignalSpy requests(page.get(), &iPhoneSetting::iSettingStatus);
    struct Case {
        int id;
        int code;
    } cases[] = {{6, 5}, {7, 6}, {1, 3}, {4, 4}};
    for (const Case& c : cases) {
        // Set back for each button, so that the "6" expected below comes from this click and not
        // from the one before.
        AppInfo::GetInstance()->m_CurUserStatus = QStringLiteral("1");
        page->HelpButton(c.id)->click();
        ASSERT_EQ(1, requests.size()) << c.id;
        // Taking the request out keeps the next button's count at one.
        EXPECT_EQ(c.code, requests.takeFirst()[0].toInt()) << c.id;
        EXPECT_EQ(S(AppInfo::GetInstance()->m_CurUserStatus), "6");
        // No translations here: no tooltip.
        EXPECT_TRUE(page->HelpButton(c.id)->toolTip().isEmpty()) << c.id;
    }
}

TEST_F(PhonePage, AutomaticConnectionSwitchIsStored) {
    AppInfo* info = AppInfo::GetInstance();
    // SetUp switched it off; starting from on makes the first click the one that turns it off.
    info->m_AutoConnectDevice = true;
    page->AutoConnectButton()->click();
    EXPECT_FALSE(info->m_AutoConnectDevice);
    // The choice is in the stored settings right after the click, written as the word false.
    EXPECT_EQ(S(GetSettingValue(*info, QStringLiteral("AutoConnectDevice"))), "false");
    EXPECT_TRUE(page->AutoConnectButton()->styleSheet().contains(QStringLiteral("auto_connection_off.png")));
    page->AutoConnectButton()->click();
    EXPECT_TRUE(info->m_AutoConnectDevice);
    EXPECT_TRUE(page->AutoConnectButton()->styleSheet().contains(QStringLiteral("auto_connection_on.png")));
}

TEST_F(PhonePage, ManualConnectionOpensTheWizardAtTheDeviceChoice) {
    page->ManualButton()->click();
    // There may be no wizard yet, so the pointer is tested before its visibility.
    ASSERT_TRUE(WaitUntil([] { return phonetest::FindWizard() && phonetest::FindWizard()->isVisible(); }));
    WizardDlg* wizard = phonetest::FindWizard();
    EXPECT_EQ(WizardDlg::kSelectDevice, wizard->CurrentId());
    EXPECT_EQ("1", wizard->Field("ConnectManaul")) << "the manual mode";
    // While the wizard shows, nothing more: it is not started again.
    wizard->SwitchToPage(WizardDlg::kInfo2, 0);
    // Page and mode are moved away from what a start sets: a restart by On_Manually would bring
    // back the device choice and mode 1.
    wizard->SetField(QStringLiteral("ConnectManaul"), QStringLiteral("2"));
    page->On_Manually();
    EXPECT_EQ(WizardDlg::kInfo2, wizard->CurrentId());
    EXPECT_EQ("2", wizard->Field("ConnectManaul"));
    // The proxy shows the wizard, so it is closed through the proxy before the fixture releases
    // it.
    proxy->CloseWizard();
}

TEST_F(PhonePage, HiddenQRCodeButtonShowsNothing) {
    page->On_QRCodeClick();
    EXPECT_FALSE(BoxShows());
}

TEST_F(PhonePage, LateRefusalWithoutADeviceAsksNothing) {
    // With an empty record the refusal belongs to no device, as when the player has ended before
    // it arrives.
    proxy->GetCurrentDevice()->Reset();
    phoneuitest::EveryShowing refuse(page->PinDialog(PLAYER_1P), [&] { page->PinDialog(PLAYER_1P)->CancelPrompt(); });
    // If a prompt did open, refuse would cancel it, so the call would come back with a count above
    // 0 and not hang.
    page->On_PinErrorEvent();
    Spin(50);
    EXPECT_EQ(0, refuse.count);
    EXPECT_FALSE(page->IsPinPromptActive());
}
