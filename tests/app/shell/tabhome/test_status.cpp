// The home page's connection status: the status line per player-1 status,
// the phone app version check and the connection-success notice against
// simulated phones through the real proxy, the requests of the phone and
// help pages, and the status log with its viewer page opened through the
// recording shell layer.
#include "phone_record.h"
#include "sim_phone.h"
#include "tabhometest.h"

#include <tavi/core/appoptions.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/iphonesetting.h>
#include <tavi/phone/pairbooksetting.h>
#include <tavi/phone/pincodedlg.h>
#include <tavi/ui/taviwebview.h>
#include <tavi/ui/tavimsgbox03.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using tabhometest::HomePage;
using tabhometest::S;
using tabhometest::WaitUntil;

namespace {

// Looks the shared box up anew on every call. BoxShows() allows for a null result, while the tests
// that write Box()-> directly need the box to exist.
TAVIMsgBox* Box() { return TAVIMsgBox::GetInstance(false); }

bool BoxShows() { return Box() && Box()->isVisible(); }

// What a modal box showed before the test answered it.
struct Shown {
    QString text;
    int style = 0;
    // Number of boxes answered so far. Tests wait for it to reach 1, or check that it stays 0 when
    // no box may come.
    int count = 0;
};

// Answers every box that shows with its Exit (or OK) button, after an
// optional tick of its check box; records what it saw.
class Answerer : public QObject {
public:
    // Polls every 10 ms from the event loop. A modal box blocks its caller but runs an event loop
    // of its own, so the timer still fires and can answer it. Nothing is answered while no event
    // loop runs.
    explicit Answerer(bool tick = false) : m_bTick(tick) {
        m_Timer.setInterval(10);
        connect(&m_Timer, &QTimer::timeout, this, [this] {
            if (!BoxShows()) return;
            TAVIMsgBox* box = Box();
            // Text and style are copied before a button is pressed, so they belong to the box
            // being answered.
            shown.text = box->TextLabel()->text();
            shown.style = box->CurrentStyle();
            ++shown.count;
            // The tick has to come before the button, because the press ends the box and its asker
            // then reads the result.
            if (m_bTick) box->CheckBox()->setChecked(true);
            // isVisibleTo(box) tells whether this box offers an Exit button at all. Exit wins when
            // it does, and OK is the fallback for boxes without one.
            if (box->m_pExit->isVisibleTo(box))
                box->On_ExitClicked();
            else
                box->On_OKClicked();
        });
        m_Timer.start();
    }
    Shown shown;

private:
    // Set once for the object's life, so either every box it answers gets the tick or none does.
    bool m_bTick;
    QTimer m_Timer;
};

// A phone through the real proxy, connected as player 1.
struct Phone {
    // The simulated phone is built in the initializer list, so its port is known when the device
    // record is made. The constructor does not wait for the connection; each test waits for the
    // status it needs.
    explicit Phone(uint16_t version, const QString& name = QStringLiteral("Phone A")) : sim(Options(version)) {
        DeviceRecord dev = PhoneRecord(sim.Port(), name);
        iPhoneProxy::GetInstance()->ConnectDevice(&dev, 1234);
    }
    // Static because it runs while sim is still being constructed and must not touch the object.
    static sim::SimPhone::Options Options(uint16_t version) {
        sim::SimPhone::Options o;
        o.appVersion = version;
        return o;
    }
    sim::SimPhone sim;
};

// Gives each test a fresh home page and a shell layer that records what would be opened. AppInfo
// is shared by all tests in the process, so the two flags changed here are saved and put back.
class StatusFixture : public ::testing::Test {
protected:
    void SetUp() override {
        AppInfo* info = AppInfo::GetInstance();
        // Read before the page is built, so TearDown restores the values from before the test.
        m_bShowConnected = info->m_ShowiPhoneConnected;
        m_bDeviceConnected = info->m_DeviceConnected;
        page = std::make_unique<HomePage>();
        h = page->home.get();
        auto backend = std::make_unique<RecordingShellBackend>();
        // The raw pointer is taken before ownership moves to ShellOpen. It may be used only while
        // that backend is installed, which ends at the start of TearDown.
        shell = backend.get();
        ShellOpen::GetInstance()->SetBackend(std::move(backend));
    }
    void TearDown() override {
        ShellOpen::GetInstance()->SetBackend(nullptr);
        // The page goes before the flags are restored, so nothing it does while being destroyed
        // can overwrite them.
        page.reset();
        AppInfo* info = AppInfo::GetInstance();
        info->m_ShowiPhoneConnected = m_bShowConnected;
        info->m_DeviceConnected = m_bDeviceConnected;
    }
    iPhoneProxy* Proxy() const { return iPhoneProxy::GetInstance(); }
    QString Line() const { return h->StatusLine()->text(); }
    // isHidden() reads the label's own hide state, so the answer does not depend on the page being
    // on screen, as isVisible() would. The label is found by its object name and must exist.
    bool SpinnerOn() const { return !h->findChild<QLabel*>(QStringLiteral("StatusSpinner"))->isHidden(); }

    std::unique_ptr<HomePage> page;
    TabHome* h = nullptr;
    RecordingShellBackend* shell = nullptr;
    bool m_bShowConnected = true;
    bool m_bDeviceConnected = false;
};

}  // namespace

TEST_F(StatusFixture, StatusLineTable) {
    // Status 0 names the current phone, falls back to the previous one when the current name is
    // blank (two spaces give "Phone B"), and names none when both are empty. Codes 9 and 42 share
    // the plain "Disconnected" text but keep the spinner on, unlike 0.
    struct Case {
        int status;
        const char* current;
        const char* previous;
        const char* line;
        bool spinner;
    } cases[] = {
        {0, "Phone A", "Phone B", "Disconnect with [Phone A]....", false},
        {0, "  ", "Phone B", "Disconnect with [Phone B]....", false},
        {0, "", "", "Disconnected", false},
        {1, "Phone A", "", "Disconnecting....", true},
        {2, "Phone A", "", "Connecting to [Phone A]....", true},
        {5, "Phone A", "", "Recovering....", true},
        {9, "Phone A", "", "Disconnected", true},
        {42, "Phone A", "", "Disconnected", true},
    };
    for (const Case& c : cases) {
        // On_StatusChanged receives only the code and takes the names from the proxy's records, so
        // both are set before the call.
        Proxy()->GetCurrentDevice()->name = QString::fromUtf8(c.current);
        Proxy()->GetPrevDevice()->name = QString::fromUtf8(c.previous);
        h->On_StatusChanged(c.status);
        EXPECT_EQ(S(Line()), c.line) << c.status << " " << c.current;
        EXPECT_EQ(S(h->StatusText()), c.line) << c.status;
        EXPECT_EQ(SpinnerOn(), c.spinner) << c.status;
        // The log row wraps the text in table markup, hence a search within the last row instead
        // of a comparison.
        EXPECT_TRUE(h->StatusLog().last().contains(QString::fromUtf8(c.line))) << c.status;
    }
}

TEST_F(StatusFixture, ManualConnectKeepsStatusTextAndPinErrorChangesNothing) {
    // A marker text: if it is still there later, the status change did not touch the status text.
    h->SetStatusText(QStringLiteral("before"));
    // This exact name is a special case. The line shows it bare, where another name would read
    // "Connecting to [name]....".
    Proxy()->GetCurrentDevice()->name = QStringLiteral("Manual connect device");
    h->On_StatusChanged(ICS_CONNECTING);
    EXPECT_EQ(S(Line()), "Manual connect device");
    EXPECT_EQ(S(h->StatusText()), "before");
    EXPECT_TRUE(SpinnerOn());
    // Counted after the first status, so the comparison below measures the PIN error alone.
    const int rows = static_cast<int>(h->StatusLog().size());
    h->On_StatusChanged(ICS_PINCODE_ERROR);
    EXPECT_EQ(S(Line()), "Manual connect device");
    EXPECT_EQ(rows, h->StatusLog().size());
    EXPECT_TRUE(SpinnerOn());
}

TEST_F(StatusFixture, ControllerConnectedRaisesTheControllerNotice) {
    // Cleared first, so the true expected below can only come from this status.
    AppInfo::GetInstance()->m_DeviceConnected = false;
    QSignalSpy events(h, &TabHome::TabEvent);
    Proxy()->GetCurrentDevice()->name = QStringLiteral("Joystick1");
    h->On_StatusChanged(ICS_JOYSTICK_CONNECTED);
    EXPECT_EQ(S(Line()), "Joystick1 - Connected");
    EXPECT_FALSE(SpinnerOn());
    ASSERT_EQ(1, events.size());
    EXPECT_EQ(14, events[0][0].toInt());
    EXPECT_TRUE(AppInfo::GetInstance()->m_DeviceConnected);
    // The flag must reach the stored settings too, not just memory.
    EXPECT_EQ(S(GetSettingValue(*AppInfo::GetInstance(), QStringLiteral("DeviceConnected"))), "true");
}

TEST_F(StatusFixture, CloseGameOnlyEndsThePreGameDialog) {
    h->SetStatusText(QStringLiteral("before"));
    // Closing a game may neither change the line nor add a log row, so both are noted beforehand.
    const int rows = static_cast<int>(h->StatusLog().size());
    h->On_StatusChanged(ICS_CLOSEGAME);
    EXPECT_EQ(S(Line()), "before");
    EXPECT_EQ(rows, h->StatusLog().size());
}

TEST_F(StatusFixture, FirewallBoxOnceNoSensorData) {
    Answerer answerer;
    h->SetStatusText(QStringLiteral("before"));
    h->On_StatusChanged(ICS_UDPACKFAILED);
    ASSERT_TRUE(WaitUntil([&] { return answerer.shown.count == 1; }));
    EXPECT_EQ(S(answerer.shown.text), "Please check firewall setting.");
    // Masking checks that all three bits of 0x820004 are set and ignores the others: 0x820104
    // would pass, 0x820000 would fail for lack of 0x4.
    EXPECT_EQ(0x820004, answerer.shown.style & 0x820004);
    EXPECT_TRUE(h->IsFirewallWarned());
    EXPECT_EQ(S(Line()), "before");
    EXPECT_FALSE(SpinnerOn());
    // With the disk-space box up only the flag is set.
    h->SetDiskBoxOpen(true);
    h->On_StatusChanged(ICS_UDPACKFAILED);
    // A box that must not come gives no signal to wait for. 100 ms allows about ten polls of the
    // answerer, enough for a second box to raise the count.
    tabhometest::Spin(100);
    EXPECT_EQ(1, answerer.shown.count);
}

TEST_F(StatusFixture, PhoneAppVersions) {
    // With the success notice off, any box the answerer counts must come from the version check.
    AppInfo::GetInstance()->m_ShowiPhoneConnected = false;
    struct Case {
        uint16_t version;
        const char* box;  // null: accepted
    } cases[] = {
        {0x1001, nullptr},
        {0x1003, nullptr},
        {0x1002, nullptr},
        {0x1000, "Your have to upgrade [&lt;b&gt;x&lt;/b&gt;]'s TAVI."},
        {0x1100, "Your have to upgrade this Application to work with this iPhone."},
    };
    for (const Case& c : cases) {
        // A new answerer for each case starts its count at 0 again.
        Answerer answerer;
        // The log grows across the cases, so a refused phone is judged by the "- Connected" rows
        // it adds, which must be none.
        const auto connectedRows = h->StatusLog().filter(QStringLiteral("- Connected")).size();
        Phone phone(c.version, QStringLiteral("<b>x</b>"));
        if (!c.box) {
            // The status text carries the name as it is, whereas the box texts in the table expect
            // it escaped, so that its tags are not read as markup.
            ASSERT_TRUE(WaitUntil([&] { return h->StatusText() == QStringLiteral("<b>x</b> - Connected"); }))
                << std::hex << c.version << " " << S(h->StatusText());
            EXPECT_EQ(ICS_CONNECTED, Proxy()->GetStatus());
            EXPECT_EQ(0, answerer.shown.count);
        } else {
            ASSERT_TRUE(WaitUntil([&] { return answerer.shown.count == 1; })) << std::hex << c.version;
            EXPECT_EQ(S(answerer.shown.text), c.box) << std::hex << c.version;
            EXPECT_EQ(0x20005, answerer.shown.style & 0x20005);
            // A refused phone must be dropped without the test asking; the Disconnect() below
            // comes only after this check.
            EXPECT_TRUE(WaitUntil([&] { return Proxy()->GetStatus() == ICS_DISCONNECTED; }));
            EXPECT_EQ(connectedRows, h->StatusLog().filter(QStringLiteral("- Connected")).size());
        }
        Proxy()->Disconnect();
        // The proxy has to be done with this phone before the simulated one is destroyed at the
        // end of the loop body and the next case connects.
        ASSERT_TRUE(WaitUntil([&] { return Proxy()->GetStatus() == ICS_DISCONNECTED; }));
        tabhometest::Spin(50);
    }
}

TEST_F(StatusFixture, SuccessNoticeOffShowsNothing) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_ShowiPhoneConnected = false;
    info->m_DeviceConnected = false;
    Answerer answerer;
    Phone phone(0x1002);
    ASSERT_TRUE(WaitUntil([&] { return h->StatusText() == QStringLiteral("Phone A - Connected"); }));
    tabhometest::Spin(100);
    EXPECT_EQ(0, answerer.shown.count);
    // The phone is connected, yet the flag stays false: it follows the success notice, which is
    // switched off here, and not the connection itself.
    EXPECT_FALSE(info->m_DeviceConnected);
}

TEST_F(StatusFixture, SuccessNoticeTickedIsStoredOff) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_ShowiPhoneConnected = true;
    info->m_DeviceConnected = false;
    Answerer answerer(true);
    Phone phone(0x1002, QStringLiteral("<i>A</i>"));
    // The box is counted before its button is pressed and the option is stored after that, so the
    // count alone would be too early to go on.
    ASSERT_TRUE(WaitUntil([&] { return answerer.shown.count == 1 && !info->m_ShowiPhoneConnected; }));
    EXPECT_EQ(S(answerer.shown.text), "iPhone &lt;i&gt;A&lt;/i&gt; Connecting Success!");
    EXPECT_EQ(0x20104, answerer.shown.style & 0x20104);
    ASSERT_TRUE(WaitUntil([&] { return info->m_DeviceConnected; }));
    // The option is the reverse of the tick: a ticked box stores "false", and the notice no longer
    // shows.
    EXPECT_EQ(S(GetSettingValue(*info, QStringLiteral("ShowiPhoneConnected"))), "false");
    // The notice replaces the status text but not the line, so the two differ from here on.
    EXPECT_EQ(S(h->StatusText()), "iPhone <i>A</i> Connecting Success!");
    EXPECT_EQ(S(Line()), "<i>A</i> - Connected");
}

TEST_F(StatusFixture, SuccessNoticeHidesItselfAfterItsTime) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_ShowiPhoneConnected = true;
    info->m_DeviceConnected = false;
    bool seen = false;
    QTimer watch;
    // No answerer runs in this test, so only the notice's own timer can end it. The 1 ms watch
    // remembers a sighting, since the box is gone again by the time of the checks.
    QObject::connect(&watch, &QTimer::timeout, [&] { seen = seen || BoxShows(); });
    watch.start(1);
    Phone phone(0x1002);
    // Nobody answers: after its (shortened) time the notice takes itself down.
    ASSERT_TRUE(WaitUntil([&] { return info->m_DeviceConnected; }));
    EXPECT_TRUE(seen);
    EXPECT_FALSE(BoxShows());
    // Running out of time is not a tick, so the notice stays enabled for the next connection.
    EXPECT_TRUE(info->m_ShowiPhoneConnected);
    EXPECT_EQ(S(GetSettingValue(*info, QStringLiteral("DeviceConnected"))), "true");
}

// A question that shows when the phone connects stays its user's: the
// notice neither hides it at once nor after the notice's time, and its
// asker reads the button the user pressed. The notice, out of date by then,
// does not follow.
TEST_F(StatusFixture, SuccessNoticeLeavesAnotherBoxToItsUser) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_ShowiPhoneConnected = true;
    info->m_DeviceConnected = false;
    Box()->SetTimings({.nextMsgIntervalMs = 20});
    // The asker of a modeless question reads the answer when it comes.
    QObject asker;
    // MBR_NONE stands for "not answered yet", which the checks below rely on.
    int answer = MBR_NONE;
    // The asker is the connection's context object, so the connection ends with it. The box
    // outlives this test, and the lambda refers to a local variable.
    QObject::connect(Box(), &TAVIMsgBox::OnClicked, &asker, [&] { answer = Box()->GetResult(); });
    MsgBoxInfo question;
    question.sText = QStringLiteral("Keep the game?");
    question.iStyle = MBS_CAUTION | MBS_YESNO;
    question.iMode = MBM_MODELESS;
    // A modeless box returns at once, so this MBR_EXIT is not the user's answer. That one is read
    // later through GetResult().
    ASSERT_EQ(Box()->ShowMsg(question), MBR_EXIT);
    QStringList shown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Adds a text only when it differs from the last one seen, so the list holds the sequence
        // of boxes and not one entry per poll.
        if (BoxShows() && (shown.isEmpty() || shown.last() != Box()->TextLabel()->text()))
            shown << Box()->TextLabel()->text();
    });
    watch.start(1);

    Phone phone(0x1002);
    // The notice has been asked for (and had to wait).
    ASSERT_TRUE(WaitUntil([&] { return info->m_DeviceConnected; }));
    // Ten times the notice's showing time: had its timer been able to hide the question, it would
    // have done so by now.
    tabhometest::Spin(10 * h->Timings().noticeMs);
    EXPECT_EQ(answer, MBR_NONE);
    ASSERT_TRUE(BoxShows());
    EXPECT_EQ(S(Box()->TextLabel()->text()), "Keep the game?");

    Box()->m_pYes->click();
    ASSERT_TRUE(WaitUntil([&] { return answer != MBR_NONE; }));
    EXPECT_EQ(answer, MBR_YES);
    ASSERT_TRUE(WaitUntil([&] { return Box()->QueuedCount() == 0; }));
    // The queue is empty and still only the question was ever seen, so the waiting notice was
    // dropped without being shown.
    EXPECT_EQ(shown, QStringList{QStringLiteral("Keep the game?")});
    EXPECT_TRUE(info->m_ShowiPhoneConnected);
}

TEST_F(StatusFixture, MessageBoxCheckBoxResults) {
    AppInfo* info = AppInfo::GetInstance();
    struct Case {
        int result;
        // Pointer to the AppInfo member this result controls, which lets one loop check all three
        // options.
        bool AppInfo::*option;
        bool value;
    } cases[] = {
        {MBR_CHECK1_ON, &AppInfo::m_ShowiPhoneConnected, false},
        {MBR_CHECK1_OFF, &AppInfo::m_ShowiPhoneConnected, true},
        {MBR_CHECK2_ON, &AppInfo::m_ShowImproveFlashPlugin, false},
        {MBR_CHECK2_OFF, &AppInfo::m_ShowImproveFlashPlugin, true},
        {MBR_CHECK3_ON, &AppInfo::m_ShowSwitchGameModule, false},
        {MBR_CHECK3_OFF, &AppInfo::m_ShowSwitchGameModule, true},
    };
    const int styles[] = {MBS_CHECK1, MBS_CHECK2, MBS_CHECK3};
    for (const Case& c : cases) {
        // Starts from the opposite value, so the expected one proves that the result was handled.
        info->*c.option = !c.value;
        MsgBoxInfo req;
        req.sText = QStringLiteral("x");
        // Relies on the six results being consecutive ON and OFF pairs. MBR_CHECK2_OFF is 3 past
        // MBR_CHECK1_ON: 3 / 2 = 1 picks MBS_CHECK2, and 3 % 2 = 1 below leaves the box unticked.
        req.iStyle = MBS_CAUTION | MBS_EXIT | styles[(c.result - MBR_CHECK1_ON) / 2];
        req.iMode = MBM_MODELESS;
        Box()->ShowMsg(req);
        Box()->CheckBox()->setChecked((c.result - MBR_CHECK1_ON) % 2 == 0);
        // Called directly because setChecked() emits nothing when the state does not change, as
        // when an unticked box is set to unticked.
        Box()->On_CBChanged(Box()->CheckBox()->isChecked() ? Qt::Checked : Qt::Unchecked);
        ASSERT_EQ(c.result, Box()->GetResult());
        EXPECT_TRUE(WaitUntil([&] { return info->*c.option == c.value; })) << c.result;
        Box()->hide();
    }
}

TEST_F(StatusFixture, SettingStatusRequests) {
    QSignalSpy events(h, &TabHome::TabEvent);
    h->On_SettingStatus(2);
    h->On_SettingStatus(3);
    h->On_SettingStatus(4);
    h->On_SettingStatus(0);
    h->On_SettingStatus(7);
    h->On_WizardFinished();
    // Six calls must leave exactly four events, so not every status raises one. The order is
    // checked through the first argument of each.
    ASSERT_EQ(4, events.size());
    EXPECT_EQ(11, events[0][0].toInt());
    EXPECT_EQ(12, events[1][0].toInt());
    EXPECT_EQ(13, events[2][0].toInt());
    EXPECT_EQ(5, events[3][0].toInt());

    // Created only now, as status 1 is the one here that is answered with a box.
    Answerer answerer;
    h->On_SettingStatus(1);
    ASSERT_TRUE(WaitUntil([&] { return answerer.shown.count == 1; }));
    EXPECT_EQ(S(answerer.shown.text), "Unable to Connect with iPhone.");
    EXPECT_EQ(0x820004, answerer.shown.style & 0x820004);
}

TEST_F(StatusFixture, HotSpotPagesOpenInTheWebPageBox) {
    struct Case {
        int code;
        const char* page;
    } cases[] = {{5, "/connection_wizard/hotspot_os.htm"}, {6, "/connection_wizard/hotspot_os_android.htm"}};
    for (const Case& c : cases) {
        QString url;
        // Gives an empty string until the active modal window is the web page box with its web
        // window in place, so it serves both as the condition and as the value.
        auto shownUrl = [] {
            auto* dlg = qobject_cast<TAVIMsgBox03*>(QApplication::activeModalWidget());
            return dlg && dlg->WebWindow() ? dlg->WebWindow()->WebView()->url().toString() : QString();
        };
        // Must be set up before On_SettingStatus(), which returns only after the modal box has
        // ended.
        qttest::When(
            h, [&] { return !shownUrl().isEmpty(); },
            [&] {
                // The address is read before the exit, while the box is still the active modal
                // window.
                url = shownUrl();
                qobject_cast<TAVIMsgBox03*>(QApplication::activeModalWidget())->On_BTN_EXIT();
            },
            15000);
        // Whatever happens, the box ends.
        qttest::When(
            h, [] { return qobject_cast<TAVIMsgBox03*>(QApplication::activeModalWidget()) != nullptr; },
            [] {
                // Fires after the 15 s limit of the handler above has passed. The box is looked up
                // again at that moment, because it has normally been closed long before.
                QTimer::singleShot(16000, [] {
                    if (auto* dlg = qobject_cast<TAVIMsgBox03*>(QApplication::activeModalWidget())) dlg->On_BTN_EXIT();
                });
            });
        h->On_SettingStatus(c.code);
        EXPECT_TRUE(url.endsWith(QLatin1String(c.page))) << S(url);
    }
}

TEST_F(StatusFixture, LogKeepsHundredRowsEscaped) {
    // One text more than the log holds, so "text 1" must fall out and "text 2" become the oldest
    // row.
    for (int i = 1; i <= 101; ++i) h->SetStatusText(QStringLiteral("text %1").arg(i));
    ASSERT_EQ(TabHome::kStatusLogRows, h->StatusLog().size());
    EXPECT_TRUE(h->StatusLog().first().contains(QStringLiteral(">text 2</td>")));
    EXPECT_TRUE(h->StatusLog().last().contains(QStringLiteral(">text 101</td>")));
    EXPECT_TRUE(h->StatusLog().first().startsWith(
        QStringLiteral("<td widht=\"185\" align=\"left\" valign=\"top\" class=\"style6\">")));
    QString pageText;
    // Returns the number of rows written and fills pageText with the whole page.
    EXPECT_EQ(100, h->BuildLogPage(pageText));
    // The enclosing ">" and "</td>" matter: a bare "text 1" would also match "text 10" and "text
    // 101".
    EXPECT_FALSE(pageText.contains(QStringLiteral(">text 1</td>")));
    EXPECT_LT(pageText.indexOf(QStringLiteral(">text 2</td>")), pageText.indexOf(QStringLiteral(">text 101</td>")));
    EXPECT_TRUE(pageText.endsWith(QStringLiteral("</TABLE></TABLE></BODY></HTML>")));

    // A name with tags must enter the log escaped, or it would act as markup in the page built
    // from these rows.
    Proxy()->GetCurrentDevice()->name = QStringLiteral("<b>x</b>");
    h->On_StatusChanged(ICS_CONNECTING);
    EXPECT_TRUE(h->StatusLog().last().contains(QStringLiteral("Connecting to [&lt;b&gt;x&lt;/b&gt;]....")));
    EXPECT_FALSE(h->StatusLog().last().contains(QStringLiteral("<b>")));

    // A click writes the page whole and opens it from its own folder.
    h->StatusLine()->click();
    ASSERT_TRUE(WaitUntil([&] { return shell->m_Entries.size() == 1; }));
    const QString path = JoinPath(JoinPath(GetAppDataPath(), QStringLiteral("TAVI")), QStringLiteral("iPhoneStatus.html"));
    // canonicalFilePath() resolves links and is empty for a file that does not exist, so this also
    // checks that the page was written before it was opened.
    EXPECT_EQ(S(shell->Urls()[0].toLocalFile()), S(QFileInfo(path).canonicalFilePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(written.startsWith(QStringLiteral("<!DOCTYPE html PUBLIC")));
    EXPECT_TRUE(written.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
    EXPECT_TRUE(written.endsWith(QStringLiteral("</HTML>\n")));
}

TEST_F(StatusFixture, UnwritableLogPageOpensNothing) {
    h->SetStatusText(QStringLiteral("one"));
    const QString path = JoinPath(JoinPath(GetAppDataPath(), QStringLiteral("TAVI")), QStringLiteral("iPhoneStatus.html"));
    // An earlier page has to go first, since mkpath() cannot make a folder where a file stands.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));  // a folder where the page would go
    EXPECT_TRUE(h->WriteStatusPage().isNull());
    h->ShowiPhoneLog();
    tabhometest::Spin(50);
    EXPECT_TRUE(shell->m_Entries.isEmpty());
    // Clears the path again so that later tests can write their page there.
    QDir(path).removeRecursively();
}

TEST_F(StatusFixture, DeviceListChangeWithoutDeviceShowsDisconnected) {
    h->SetStatusText(QStringLiteral("before"));
    // Both records are emptied, because a name left in either would appear in the line as
    // "Disconnect with [name]....".
    Proxy()->GetCurrentDevice()->Reset();
    Proxy()->GetPrevDevice()->Reset();
    h->On_DeviceChangedEvent(QStringLiteral("x"), 0);
    EXPECT_EQ(S(Line()), "Disconnected");
}

// The main window's Exit asks the home page first: with the player-1 PIN
// prompt open, the prompt ends as cancelled and the program goes on.
TEST_F(StatusFixture, ExitWithThePinPromptOpenCancelsIt) {
    DeviceRecord* current = Proxy()->GetCurrentDevice();
    current->name = QStringLiteral("Phone A");
    current->address = QStringLiteral("127.0.0.9");
    current->port = 9;
    current->dev_type = DEV_TYPE_IOS;
    // Stores a PIN for the current phone so that its removal can be seen after the cancel.
    PairbookSetting::GetInstance()->SetPin(QStringLiteral("Phone A"), 5, false);
    bool visible = false;
    bool busy = false;
    bool closed = false;
    // Set up before the PIN error is raised, because On_PinErrorEvent() returns only once the
    // prompt has ended. The three values are then read straight after it.
    qttest::WhenVisible(h->SettingPage()->PinDialog(PLAYER_1P), [&] {
        visible = h->IsPhonePromptVisible();
        busy = h->IsBusy();
        // Comes last: it ends the prompt, after which the two states read above would be false.
        closed = h->ClosePhonePrompt();
    });
    h->SettingPage()->On_PinErrorEvent();
    EXPECT_TRUE(visible);
    EXPECT_TRUE(busy);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(h->IsBusy());
    EXPECT_FALSE(h->IsPhonePromptVisible());
    // Cancelling also forgets the phone's stored PIN and empties the current device record.
    EXPECT_EQ(nullptr, PairbookSetting::GetInstance()->FindPin(QStringLiteral("Phone A")));
    EXPECT_TRUE(Proxy()->GetCurrentDevice()->IsNull());
}
