// The status log and the reactions to player 1's status without a home
// page: the log's rows and viewer page written into a temp folder and
// opened through the recording shell layer; the status texts, spinner and
// requests as signals on the real proxy; the boxes answered through the
// program's message box.
#include "phoneuitest.h"

#include <tavi/core/appinfo.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/phonestatusnotices.h>
#include <tavi/phone/statuslog.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>

using phoneuitest::Box;
using phoneuitest::S;
using phoneuitest::WaitUntil;
using tavi::phone::PhoneStatusNotices;
using tavi::phone::StatusLog;

// Rows enter the log through Add, are read back through Rows and BuildPage, and reach the disk
// only through WritePage or Open. The checks go in that order because the later ones compare the
// file with the rows added at the start.
TEST(StatusLog, KeepsTheLastRowsEscapedAndWritesThePage) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    StatusLog log(folder.path());
    EXPECT_TRUE(log.WritePage().isNull()) << "an empty log writes nothing";
    // With the marked-up row below, kRows + 2 rows go in, so the two oldest drop out: text 1 and
    // text 2 are gone and text 3 comes first.
    for (int i = 1; i <= StatusLog::kRows + 1; ++i) log.Add(QStringLiteral("text %1").arg(i));
    log.Add(QStringLiteral("<b>x</b> & y"));
    ASSERT_EQ(log.Rows().size(), StatusLog::kRows);
    EXPECT_TRUE(log.Rows().first().contains(QStringLiteral(">text 3</td>")));
    EXPECT_TRUE(log.Rows().last().contains(QStringLiteral(">&lt;b&gt;x&lt;/b&gt; &amp; y</td>")));

    auto backend = std::make_unique<RecordingShellBackend>();
    // The unique_ptr is moved into ShellOpen on the next line, so this plain pointer is the test's
    // way to read what was recorded. It is not used once the backend is replaced at the end.
    RecordingShellBackend* shell = backend.get();
    ShellOpen::GetInstance()->SetBackend(std::move(backend));
    EXPECT_TRUE(log.Open(*ShellOpen::GetInstance()));
    const QString path = folder.path() + QStringLiteral("/iPhoneStatus.html");
    ASSERT_EQ(shell->m_Entries.size(), 1);
    // Compared in canonical form, since a temp folder may be reached through a symbolic link.
    // canonicalFilePath gives an empty string for a missing file, so the page must exist by now.
    EXPECT_EQ(S(shell->Urls()[0].toLocalFile()), S(QFileInfo(path).canonicalFilePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    QString page;
    EXPECT_EQ(log.BuildPage(page), StatusLog::kRows);
    EXPECT_EQ(written, page + QLatin1Char('\n'));
    EXPECT_FALSE(written.contains(QStringLiteral(">text 2</td>")));
    // Rows run from oldest to newest down the page. Text 101 is in it only while kRows is at least
    // 100, as the loop stops at text kRows + 1; with a smaller kRows indexOf gives -1 and this
    // fails.
    EXPECT_LT(written.indexOf(QStringLiteral(">text 3</td>")),
              written.indexOf(QStringLiteral(">text 101</td>")));

    // A page that cannot be written opens nothing.
    file.close();
    // The file has to go first: mkpath cannot make a folder where a file stands. The folder then
    // blocks the page's path, so writing fails.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_FALSE(log.Open(*ShellOpen::GetInstance()));
    EXPECT_EQ(shell->m_Entries.size(), 1);
    ShellOpen::GetInstance()->SetBackend(nullptr);
}

namespace {

class Notices : public phoneuitest::PhoneUiFixture {
protected:
    void SetUp() override {
        PhoneUiFixture::SetUp();
        // The base SetUp has to run first, as the notices are built on its proxy.
        notices = new PhoneStatusNotices(*proxy, *AppInfo::GetInstance(), &page, busy, 5000);
        // The check reads diskBox each time it is called, so a test can flip the member between
        // two requests.
        notices->SetDiskBoxCheck([this] { return diskBox; });
    }
    void TearDown() override {
        // Deleted before the base TearDown, so the notices are gone before the fixture they were
        // built on is taken down.
        delete notices;
        PhoneUiFixture::TearDown();
    }
    QWidget page;
    PhoneStatusNotices* notices = nullptr;
    tavi::ui::BusyState busy;
    bool diskBox = false;
};

}  // namespace

TEST_F(Notices, StatusTexts) {
    struct Case {
        int status;
        const char* current;
        const char* previous;
        const char* statusText;  // null: none
        const char* lineOnly;    // null: none
        int spinner;             // -1: unchanged
    } cases[] = {
        {ICS_DISCONNECTED, "Phone A", "Phone B", "Disconnect with [Phone A]....", nullptr, 0},
        {ICS_DISCONNECTED, " ", "Phone B", "Disconnect with [Phone B]....", nullptr, 0},
        {ICS_DISCONNECTED, "", "", "Disconnected", nullptr, 0},
        {ICS_DISCONNECTING, "Phone A", "", "Disconnecting....", nullptr, 1},
        {ICS_CONNECTING, "Phone A", "", "Connecting to [Phone A]....", nullptr, 1},
        {ICS_CONNECTING, "Manual connect device", "", nullptr, "Manual connect device", 1},
        {ICS_RECOVERING, "Phone A", "", "Recovering....", nullptr, 1},
        {ICS_PINCODE_ERROR, "Phone A", "", nullptr, nullptr, -1},
        {9, "Phone A", "", "Disconnected", nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Both names are set before the call because the text depends on them: on a disconnect a
        // blank current name gives way to the previous one (" " and "Phone B" give [Phone B]), and
        // with both empty the text is plain "Disconnected".
        proxy->GetCurrentDevice()->name = QString::fromUtf8(c.current);
        proxy->GetPrevDevice()->name = QString::fromUtf8(c.previous);
        // New spies for each case, so the counts below cover a single call.
        QSignalSpy status(notices, &PhoneStatusNotices::StatusText);
        QSignalSpy line(notices, &PhoneStatusNotices::LineText);
        QSignalSpy spinner(notices, &PhoneStatusNotices::SpinnerChanged);
        notices->OnStatusChanged(c.status);
        ASSERT_EQ(status.size(), c.statusText ? 1 : 0);
        if (c.statusText) {
            EXPECT_EQ(S(status[0][0].toString()), c.statusText);
        }
        ASSERT_EQ(line.size(), c.lineOnly ? 1 : 0);
        if (c.lineOnly) {
            EXPECT_EQ(S(line[0][0].toString()), c.lineOnly);
        }
        // -1 wants no signal at all, while 0 wants one signal that carries false.
        ASSERT_EQ(spinner.size(), c.spinner < 0 ? 0 : 1);
        if (c.spinner >= 0) {
            EXPECT_EQ(spinner[0][0].toBool(), c.spinner == 1);
        }
    }
}

TEST_F(Notices, CloseGameAndControllerConnected) {
    AppInfo* info = AppInfo::GetInstance();
    // Cleared first, so that true at the end can only come from the controller's status.
    info->m_DeviceConnected = false;
    QSignalSpy close(notices, &PhoneStatusNotices::CloseGameAsked);
    QSignalSpy status(notices, &PhoneStatusNotices::StatusText);
    QSignalSpy events(notices, &PhoneStatusNotices::TabEvent);
    notices->OnStatusChanged(ICS_CLOSEGAME);
    EXPECT_EQ(close.size(), 1);
    // Checked before the second status is sent, because the spy keeps counting and must then hold
    // exactly one text.
    EXPECT_TRUE(status.isEmpty());
    proxy->GetCurrentDevice()->name = QStringLiteral("Joystick1");
    notices->OnStatusChanged(ICS_JOYSTICK_CONNECTED);
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(S(status[0][0].toString()), "Joystick1 - Connected");
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0][0].toInt(), 14);
    EXPECT_TRUE(info->m_DeviceConnected);
}

// A box holds the page busy while it shows; none shows while the page's
// disk-space box is up.
TEST_F(Notices, BoxesHoldThePageBusy) {
    struct Case {
        const char* name;
        std::function<void()> ask;
        const char* text;
        bool warns;
    } cases[] = {
        {"firewall", [this] { notices->OnStatusChanged(ICS_UDPACKFAILED); }, "Please check firewall setting.",
         true},
        {"connect failure", [this] { notices->OnSettingStatus(1); }, "Unable to Connect with iPhone.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy warned(notices, &PhoneStatusNotices::FirewallWarned);
        QString shown;
        bool busyWhileShown = false;
        // Set up before the request, because the box is shown and answered while c.ask() is still
        // running. The text and the busy state are taken here, since the page is no longer busy
        // once the request returns.
        qttest::WhenVisible(Box(), [&] {
            shown = Box()->TextLabel()->text();
            busyWhileShown = busy.IsBusy();
            Box()->On_ExitClicked();
        });
        c.ask();
        EXPECT_EQ(S(shown), c.text);
        EXPECT_TRUE(busyWhileShown);
        EXPECT_FALSE(busy.IsBusy());
        EXPECT_EQ(warned.size(), c.warns ? 1 : 0);

        diskBox = true;
        shown.clear();
        c.ask();
        // Runs the event loop for a moment, so a box that opened late would be noticed too.
        phoneuitest::Spin(50);
        EXPECT_FALSE(Box()->isVisible());
        EXPECT_TRUE(shown.isEmpty());
        diskBox = false;
    }
}

TEST_F(Notices, PageRequests) {
    QSignalSpy events(notices, &PhoneStatusNotices::TabEvent);
    // Codes 2, 3 and 4 give events 11, 12 and 13 in that order, and 0 and 7 give none. Code 1 is
    // left out because it opens the connect failure box.
    for (int code : {2, 3, 4, 0, 7}) notices->OnSettingStatus(code);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0][0].toInt(), 11);
    EXPECT_EQ(events[1][0].toInt(), 12);
    EXPECT_EQ(events[2][0].toInt(), 13);
}

TEST_F(Notices, CheckBoxChoicesAreStored) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_ShowSwitchGameModule = true;
    MsgBoxInfo req;
    req.sText = QStringLiteral("x");
    req.iStyle = MBS_CAUTION | MBS_EXIT | MBS_CHECK3;
    req.iMode = 2;
    Box()->ShowMsg(req);
    Box()->CheckBox()->setChecked(true);
    // The handler is called directly, and the box must hold the choice as its result before
    // OnMsgBoxEvent, which is given no arguments. A ticked box turns the setting off, hence the
    // true set at the start.
    Box()->On_CBChanged(Qt::Checked);
    ASSERT_EQ(Box()->GetResult(), MBR_CHECK3_ON);
    notices->OnMsgBoxEvent();
    EXPECT_FALSE(info->m_ShowSwitchGameModule);
    Box()->hide();
    // AppInfo is one shared instance, so the setting is put back for whatever runs next.
    info->m_ShowSwitchGameModule = true;
}
