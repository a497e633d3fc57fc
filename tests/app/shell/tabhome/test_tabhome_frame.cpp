// The home page frame: its layout, Ctrl+Q, the user name, the account
// refresh timer, PrepareExit against a stalled request, ClosePopups, and
// the signals of the catalogue, the downloader and the account page
// reaching their slots with their connection types.
#include "qt_recordshell.h"
#include "tabhometest.h"

#include <tavi/account/accountsetting.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gamelistitem.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/catalogue/packageinstaller.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/iphonehelp.h>
#include <tavi/phone/iphonesetting.h>
#include <tavi/shell/tabhomemenu.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <vector>

namespace {

using tabhometest::HomePage;
using tabhometest::S;

// Nothing is called on the page between its construction and these checks, so every value is a
// start value. Whoever moves a widget or changes a timer must change the numbers here too.
TEST(TabHomeFrame, LayoutAndStartState) {
    HomePage page;
    TabHome* h = page.home.get();
    EXPECT_EQ(h->objectName(), QStringLiteral("TabHome"));
    EXPECT_EQ(h->size(), QSize(883, 590)) << "the background picture's size";
    EXPECT_EQ(h->Menu()->pos(), QPoint(0, 42));
    EXPECT_EQ(h->ListView()->geometry(), QRect(0, 203, 880, 400));
    EXPECT_EQ(h->DetailPanel()->pos(), QPoint(0, 45));
    EXPECT_EQ(h->SettingPage()->geometry(), QRect(5, 54, 870, 416));
    EXPECT_EQ(h->HelpPage()->geometry(), QRect(5, 54, 870, 416));
    EXPECT_EQ(h->AccountPage()->pos(), QPoint(5, 5));
    EXPECT_EQ(h->DownloadPage()->pos(), QPoint(0, 0));
    EXPECT_EQ(h->UserNameLabel()->geometry(), QRect(682, 12, 120, 22));
    EXPECT_EQ(h->TitleLabel()->geometry().topLeft(), QPoint(89, 10));
    EXPECT_EQ(h->LoginButton()->pos(), QPoint(812, 12));
    // Logout sits exactly where Login does, so the two buttons take each other's place and cannot
    // usefully show together.
    EXPECT_EQ(h->LogoutButton()->pos(), QPoint(812, 12));
    EXPECT_EQ(h->BackButton()->pos(), QPoint(25, 9));
    EXPECT_FALSE(h->BackButton()->isEnabled());
    // isHidden() reads the widget's own hidden flag. Testing !isVisible() would prove nothing for
    // a child whose window is not on screen.
    EXPECT_TRUE(h->ReloadButton()->isHidden());
    EXPECT_TRUE(h->SettingPage()->isHidden());
    EXPECT_TRUE(h->HelpPage()->isHidden());
    EXPECT_EQ(h->StatusLine()->geometry().topLeft(), QPoint(198, 10));
    EXPECT_EQ(h->ListPage(), 1);
    // Both list pages start with menu code 8 remembered, so the first ShowPage of either one has a
    // selection to fill its list from.
    EXPECT_EQ(h->LastMenu(1), 8);
    EXPECT_EQ(h->LastMenu(2), 8);
    EXPECT_EQ(S(h->BarPicture()), "home_m_bar.png");
    EXPECT_EQ(h->DownloadPage(), DownloadManager::PeekInstance()) << "the download page singleton";
    // As a Qt child the download page is deleted along with the home page, although it is also
    // reached through a singleton. Only one home page can sensibly exist at a time for this
    // reason.
    EXPECT_EQ(h->DownloadPage()->parentWidget(), h);
    EXPECT_TRUE(h->UserNameLabel()->text().isEmpty());
    // A QLabel left on its automatic format would render a name such as "<b>x</b>" as bold text.
    EXPECT_EQ(h->UserNameLabel()->textFormat(), Qt::PlainText) << "outside text is shown as plain text";
    EXPECT_FALSE(h->ResumeTimer()->isActive());
    EXPECT_EQ(h->ResumeTimer()->interval(), 50);
    EXPECT_TRUE(h->GameUpdateTimer()->isSingleShot());
    EXPECT_EQ(h->GameUpdateTimer()->interval(), 50);
}

// One key event to the page (its own event filter sees it first).
void Key(TabHome* h, QEvent::Type type, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent event(type, key, mods);
    // sendEvent delivers synchronously, so the event can live on the stack and its effects are
    // complete when Key returns.
    QCoreApplication::sendEvent(h, &event);
}

// The page has to remember which of the two keys is down. In "Q then Ctrl" both events carry no
// modifier and the page must still open, so reading the modifiers of the Q press alone would not
// pass. A release has to clear its key, as "released before the other" shows.
TEST(TabHomeFrame, CtrlQOpensThePhonePage) {
    struct Step {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers mods;
    };
    const auto P = QEvent::KeyPress;
    const auto R = QEvent::KeyRelease;
    const Qt::KeyboardModifiers C = Qt::ControlModifier;
    const Qt::KeyboardModifiers N = Qt::NoModifier;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Number of TabEvent signals the whole sequence may emit. "Q again with Ctrl held" gives
        // 2: the first opening must not forget that Ctrl is still down.
        int opens;
    };
    const std::vector<Case> cases = {
        {"Ctrl then Q", {{P, Qt::Key_Control, N}, {P, Qt::Key_Q, C}}, 1},
        {"Q then Ctrl", {{P, Qt::Key_Q, N}, {P, Qt::Key_Control, N}}, 1},
        {"Q alone", {{P, Qt::Key_Q, N}, {R, Qt::Key_Q, N}, {P, Qt::Key_Q, N}}, 0},
        {"Ctrl alone", {{P, Qt::Key_Control, N}, {R, Qt::Key_Control, C}}, 0},
        {"released before the other",
         {{P, Qt::Key_Control, N}, {R, Qt::Key_Control, C}, {P, Qt::Key_Q, N}},
         0},
        {"Q again with Ctrl held",
         {{P, Qt::Key_Control, N}, {P, Qt::Key_Q, C}, {R, Qt::Key_Q, C}, {P, Qt::Key_Q, C}},
         2},
        {"another key", {{P, Qt::Key_Control, N}, {P, Qt::Key_W, C}}, 0},
    };
    HomePage page;
    for (const Case& c : cases) {
        // The old page has to go first. Assigning straight away would build the new page while the
        // old one still lives, and both would share the download page singleton. A new page for
        // each case also means that no key stays held from the case before.
        page.home.reset();
        page.home = std::make_unique<TabHome>(*AppInfo::GetInstance(), *ShellOpen::GetInstance(), nullptr,
                                              tabhometest::ShortTimings());
        // The spy is made anew for each page and ends with the loop body, before the next pass
        // deletes the page it listens to.
        QSignalSpy spy(page.home.get(), &TabHome::TabEvent);
        for (const Step& s : c.steps) Key(page.home.get(), s.type, s.key, s.mods);
        // No event loop runs between the keys and this check, so the signal must be emitted while
        // the key event is being handled. Tab events of every code are counted here; the next
        // statement checks which code they carried.
        EXPECT_EQ(spy.size(), c.opens) << c.name;
        for (const auto& args : spy) EXPECT_EQ(args.at(0).toInt(), EEUI_PHONE_PAGE) << c.name;
    }
}

// Twelve characters pass whole. With thirteen, the first twelve are kept and "..." is added, so
// the shown text is longer than the name it shortens. Markup passes through as typed, and an empty
// name gives an empty label rather than dots.
TEST(TabHomeFrame, UserNameIsCutAfterTwelve) {
    HomePage page;
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {QStringLiteral("abcdefghijkl"), QStringLiteral("abcdefghijkl")},
        {QStringLiteral("abcdefghijklm"), QStringLiteral("abcdefghijkl...")},
        {QStringLiteral("<b>x</b>"), QStringLiteral("<b>x</b>")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        page->SetUserNameLabel(c.name);
        EXPECT_EQ(S(page->UserNameLabel()->text()), S(c.shown));
    }
}

// Zero and negative settings fall back to 60000 ms, while a positive one is taken as it stands, so
// 2500 stays 2500. Without the fallback, a zero interval would make the timer fire on every turn
// of the event loop.
TEST(TabHomeFrame, AccountRefreshInterval) {
    const struct {
        int configured;
        int interval;
    } cases[] = {{0, 60000}, {-5, 60000}, {2500, 2500}};
    for (const auto& c : cases) {
        tabhometest::Folders folders;
        // Set before the page is built, because the timer is already expected to be running with
        // this interval straight after construction.
        AppInfo::GetInstance()->m_AccountRefreshTime = c.configured;
        HomePage page;
        auto* timer = page->findChild<QTimer*>(QStringLiteral("AccountRefreshTimer"));
        // The timer is found by its object name, so renaming it gives null here. ASSERT ends the
        // test before the pointer is used.
        ASSERT_NE(timer, nullptr);
        EXPECT_TRUE(timer->isActive()) << c.configured;
        EXPECT_EQ(timer->interval(), c.interval) << c.configured;
    }
}

// The refresh reloads the account page's view (its log line says so).
TEST(TabHomeFrame, AccountRefreshOnlyWhileLoggedIn) {
    // Matched word for word against the log, so a change of this message in the account page has
    // to be made here as well. Otherwise the first half of the test would keep passing without
    // checking anything.
    const QString reload =
        QStringLiteral("AccountSetting::OnPurchaseDlgEvent , Call Force Reflash Function.");
    // Declared before the page, so it records from the page's construction on and outlives it.
    qttest::LogCapture log{qttest::LogCapture::Echo::WhenVerbose};
    tabhometest::Folders folders;
    AppInfo::GetInstance()->m_AccountRefreshTime = 20;
    HomePage page;
    auto* timer = page->findChild<QTimer*>(QStringLiteral("AccountRefreshTimer"));
    ASSERT_NE(timer, nullptr);
    QSignalSpy ticks(timer, &QTimer::timeout);
    // Waiting for three ticks proves that the timer really fired. The missing reload is then due
    // to the missing user and not to a timer that had no chance to run.
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return ticks.size() >= 3; }));
    EXPECT_FALSE(log.Holds(reload)) << "nobody logged in: no reload";
    // Only the user ID is filled in, with no login sent: a non-empty ID is enough for the refresh
    // to treat the user as logged in.
    AppInfo::GetInstance()->m_CurUserID = QStringLiteral("user1");
    // Counting starts over here, so the ticks that passed without a user do not satisfy the wait
    // below.
    const auto before = ticks.size();
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return ticks.size() >= before + 2; }));
    EXPECT_TRUE(log.Holds(reload));
}

TEST(TabHomeFrame, PrepareExitAnswersAtOnceWhenIdle) {
    HomePage page;
    EXPECT_TRUE(page->PrepareExit());
}

TEST(TabHomeFrame, PrepareExitGivesUpOnAStalledRequest) {
    // A loopback server that takes the connection and never answers.
    QTcpServer stall;
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The page gets the
    // chosen number through serverPort().
    ASSERT_TRUE(stall.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket*> held;
    // One newConnection may stand for several waiting sockets, so the loop takes them until null
    // comes back. The sockets stay children of the server, which deletes them; the vector only
    // shows that a request arrived.
    QObject::connect(&stall, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = stall.nextPendingConnection()) held.push_back(s);
    });
    HomePage page;
    // The update server has to point at the stalled port before DownloadHomeList starts its
    // request.
    AppInfo::GetInstance()->m_UpdateServer = QStringLiteral("127.0.0.1:%1").arg(stall.serverPort());
    page->ItemSet().DownloadHomeList();
    // The wait also runs the event loop, which both sends the request and accepts the connection.
    // Calling PrepareExit without it could meet a request that never got as far as the server.
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return !held.empty(); })) << "the request reached the server";
    EXPECT_FALSE(page->PrepareExit()) << "the request never ends: the polls give up";
    // Giving up must also end the catalogue's busy state, although no answer ever came.
    EXPECT_FALSE(page->ItemSet().IsDownloadBusy());
}

TEST(TabHomeFrame, ClosePopupsKeepsTheDiskSpaceBox) {
    HomePage page;
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    ASSERT_NE(box, nullptr);
    MsgBoxInfo info;
    info.sText = QStringLiteral("Not Enough Free Disk Space");
    // Modeless, so ShowMsg returns while the box is still up and the test can go on. A modal box
    // would wait here for a click.
    info.iMode = MBM_MODELESS;
    box->ShowMsg(info);
    ASSERT_TRUE(box->isVisible());
    // The flag decides, not the text: the same box with the same message stays while the flag is
    // set and closes once it is cleared. The result tells whether the way is free, so false means
    // a box was left standing.
    page->SetDiskBoxOpen(true);
    EXPECT_FALSE(page->ClosePopups());
    EXPECT_TRUE(box->isVisible()) << "the disk-space box stays";
    page->SetDiskBoxOpen(false);
    EXPECT_TRUE(page->ClosePopups());
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(page->ClosePopups()) << "nothing up";
}

TEST(TabHomeFrame, PhonePromptFollowsTheMessageBox) {
    HomePage page;
    EXPECT_FALSE(page->IsPhonePromptVisible());
    // Unlike ClosePopups, which returns true when nothing is up, this returns true only if there
    // was a prompt to close.
    EXPECT_FALSE(page->ClosePhonePrompt());
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    MsgBoxInfo info;
    info.sText = QStringLiteral("PIN");
    info.iMode = MBM_MODELESS;
    // The phone prompt has no window of its own here: showing the shared message box directly is
    // enough for the page to report a prompt.
    box->ShowMsg(info);
    EXPECT_TRUE(page->IsPhonePromptVisible());
    EXPECT_TRUE(page->ClosePhonePrompt());
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(page->IsBusy());
}

// Each signal once, seen by what its slot does: auto connections act inside
// the emit, queued ones only from the event loop.
TEST(TabHomeFrame, SignalsReachTheirSlots) {
    HomePage page;
    TabHome* h = page.home.get();
    RecordingShellBackend* shell = qttest::RecordShellOpen();
    GameItemSet& set = h->ItemSet();
    HttpObj* http = HttpObj::GetInstance();
    DownloadManager* dm = h->DownloadPage();
    AccountSetting* account = h->AccountPage();
    AppInfo* info = AppInfo::GetInstance();
    // The cases below change these three settings on the shared AppInfo, which outlives the page,
    // so the values are kept to be put back after the loop.
    const bool showConnected = info->m_ShowiPhoneConnected;
    const QString serverHost = info->m_ServerHost;
    const QString registerPage = info->m_RegisterPage;
    auto* installer = h->findChild<tavi::catalogue::PackageInstaller*>(QStringLiteral("PackageInstaller"));
    ASSERT_NE(installer, nullptr);
    QSignalSpy installing(installer, &tavi::catalogue::PackageInstaller::InstallStarted);
    QSignalSpy events(h, &TabHome::TabEvent);
    qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);
    // Looks the entry up on each call, so no pointer into the catalogue is kept from one case to
    // the next.
    auto game = [&](int i) { return set.GetGameItem(tabhometest::Id(i)); };
    ASSERT_TRUE(game(1) && game(2) && game(4));
    // Copies, sent as signal arguments in place of the catalogue's entries. The On_ListViewEvent
    // case then checks game(4) itself, so its slot has to change the catalogue entry and not just
    // the copy it was handed.
    GameItem second = *game(2);
    GameItem fourth = *game(4);

    // What came since the case began: log lines, tab events, opened links,
    // installs started.
    qsizetype logMark = 0, eventMark = 0, linkMark = 0, installMark = 0;
    // Makes a check that is run later. The text is captured by value because the parameter is gone
    // by then, the mark by reference so that the value set just before the case counts. Without
    // the mark, "Code= -2" would also match the earlier "Code= -20" message.
    auto logged = [&](const char* text) {
        return [&, text] { return !log.Lines().mid(logMark).filter(QLatin1String(text)).isEmpty(); };
    };
    auto asked = [&](int code) {
        return [&, code] {
            // Looks through all events since the mark and not only the last, so a further tab
            // event behind the expected one does no harm.
            for (qsizetype i = eventMark; i < events.size(); ++i)
                if (events.at(i).at(0).toInt() == code) return true;
            return false;
        };
    };
    auto statusLine = [&](const char* text) {
        return [&, text] { return h->StatusLine()->text() == QLatin1String(text); };
    };
    // True when the stored option agrees with the one in memory. The case first saves, say, true
    // and then flips memory to false: "true" against "false" is not done. Once the slot has saved,
    // both are false and the check holds.
    auto storedConnectedNotice = [&] {
        return GetSettingValue(*info, QStringLiteral("ShowiPhoneConnected")) ==
               (info->m_ShowiPhoneConnected ? QLatin1String("true") : QLatin1String("false"));
    };

    struct Case {
        const char* slot;
        // Tells which connection type is expected. For a direct connection the effect must be
        // there when the emit returns; for a queued one it must still be missing then and come
        // with the event loop.
        bool queued;
        std::function<void()> fire;
        std::function<bool()> done;
        // Optional setup. An empty function tests as false, so the loop skips it.
        std::function<void()> prepare = {};
    };
    // All cases share one page, so earlier ones leave state behind. BytesRead sets the size of
    // G0001 to 5, for instance, and the cancel case first sets 77, so that its 0 is a real change.
    // On_HTTPDNError and On_SettingStatus appear twice because two signals lead to each of them.
    const std::vector<Case> cases = {
        {"On_ServerSpeedCheckDone", false, [&] { emit set.ServerSpeedCheckDone(); },
         [&] { return h->IsSpeedCheckDone(); }},
        {"On_OpenDialog", false, [&] { emit set.OpenDialog("u", "i", "p"); },
         logged("TAVIPurchaseDlg::loadURL , not an http or https address")},
        {"On_LoginResponse", false, [&] { emit set.LoginResponse(2); },
         logged("TabHome::On_LoginResponse , nStatus = 2")},
        {"On_ItemsLoaded", false, [&] { emit set.ItemLoadFinished(); }, logged("TabHome::On_ItemsLoaded")},
        {"On_HTTPDNStart", true, [&] { emit http->DownloadStart("G0001", 10, 2); }, asked(EEUI_DOWNLOADS)},
        {"On_HTTPDNProcessing", true, [&] { emit http->BytesRead("G0001", 5); },
         [&] { return game(1)->CurrentDownloadSize == 5; }},
        {"On_HTTPDNError", true, [&] { emit http->HttpExceptionEvent("G0001", -20); },
         logged("GameID=G0001, Code= -20")},
        {"On_HTTPDNWritingFile", true, [&] { emit http->WritingFile("G0001"); },
         [&] { return installing.size() > installMark; }},
        {"On_HTTPDNFinish", true, [&] { emit http->FileDownloadFinished("G0001", "f.zip"); },
         logged("TabHome::On_HTTPDNFinish : no package to install for G0001")},
        {"On_HTTPDNError", true, [&] { emit http->DownloadError("G0001", -2); },
         logged("GameID=G0001, Code= -2")},
        {"On_DownloadItemAdd", false, [&] { emit http->ItemAdd("G0001"); },
         [&] { return dm->GetItem(game(1)) != nullptr; }},
        {"On_DownloadPathChanged", true, [&] { emit dm->DownloadPathChanged("/x"); },
         logged("TabHome::On_DownloadPathChanged")},
        {"On_CancelDownload", true, [&] { emit dm->CancelDownload("G0001", false); },
         [&] { return game(1)->CurrentDownloadSize == 0; }, [&] { game(1)->CurrentDownloadSize = 77; }},
        {"On_PlayGame", true, [&] { emit dm->PlayGame("G0001"); },
         [&] { return h->DetailPanel()->GetGameItem().GameID == "G0001" && !h->DetailPanel()->isHidden(); }},
        {"On_UpdateGame", true, [&] { emit dm->UpdateGame("G0001"); },
         logged("TabHome::On_UpdateGame : update game(G0001)")},
        {"On_DMPauseDownload", false, [&] { emit dm->PauseUpdateGame("G0001", true); },
         [&] { return game(1)->UserPauseTAVIGameUpdate; }},
        // The login is sent; its answer comes back before the next case.
        {"On_AccountLogin", true, [&] { emit account->AccountLogin("u", "p"); },
         logged("TabHome::On_LoginResponse")},
        // 2: the register page opens in the browser.
        {"On_AccountEvent", true, [&] { emit account->AccountEvent(2); },
         [&] { return shell->Urls().size() > linkMark && shell->Urls().last().path() == "/Register.aspx"; },
         [&] {
             // A known host and page path let the case recognise the opened link by its path.
             info->m_ServerHost = QStringLiteral("127.0.0.1:9");
             info->m_RegisterPage = QStringLiteral("/Register.aspx");
         }},
        {"On_DetailAction", false, [&] { emit h->DetailPanel()->DetailAction(DT_Add, second); },
         asked(EEUI_MY_GAMES)},
        {"On_ListViewEvent", false,
         [&] { emit h->ListView()->onItemEvent(GameListItem::Event_AddMyGame, fourth); },
         [&] { return game(4)->IsMyGame; }},
        {"On_SettingStatus", true, [&] { emit h->SettingPage()->iSettingStatus(3); },
         asked(EEUI_WIZARD_START)},
        {"On_SettingStatus", true, [&] { emit h->HelpPage()->iSettingStatus(4); }, asked(EEUI_WIZARD_DEVICE)},
        {"ShowiPhoneLog", true, [&] { h->StatusLine()->click(); },
         [&] {
             // The size is compared first: being above the mark means the list is not empty, so
             // last() has an element to return.
             return shell->Urls().size() > linkMark &&
                    shell->Urls().last().toLocalFile().endsWith(QLatin1String("/iPhoneStatus.html"));
         }},
        {"On_LogIn", true, [&] { h->LoginButton()->click(); }, asked(EEUI_ACCOUNT)},
        {"On_LogOut", true, [&] { h->LogoutButton()->click(); }, statusLine("Logout.")},
        {"On_MsgBoxEvent", true, [&] { emit TAVIMsgBox::GetInstance(false)->OnClicked(); },
         storedConnectedNotice,
         [&] {
             // Changed in memory only: the slot saves the options.
             SaveAppSettings(*info);
             info->m_ShowiPhoneConnected = !info->m_ShowiPhoneConnected;
         }},
        {"On_MsgAccepted", true, [&] { emit TAVIMsgBox::GetInstance(false)->accepted(); },
         [&] { return !h->IsFirewallWarned(); },
         [&] {
             // With the disk-space box up the firewall warning only sets its
             // flag, without a box of its own.
             h->SetDiskBoxOpen(true);
             // Raises the warning flag that On_MsgAccepted is to clear. If it were not raised, the
             // case would count as done before its signal.
             h->On_StatusChanged(ICS_UDPACKFAILED);
             h->SetDiskBoxOpen(false);
         }},
        {"On_WizardFinished", true, [&] { emit iPhoneProxy::GetInstance()->WizardFinished(); },
         asked(EEUI_HOME)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        // Runs before the marks are taken, so the log lines and events of the setup are not
        // mistaken for the slot's work.
        if (c.prepare) c.prepare();
        logMark = log.Lines().size();
        eventMark = events.size();
        linkMark = shell->Urls().size();
        installMark = installing.size();
        // A check that already holds could not show that the slot ran, so the test stops here
        // rather than pass for nothing.
        ASSERT_FALSE(c.done()) << "done before the signal";
        c.fire();
        if (c.queued) {
            // Catches a queued connection that has become a direct one; the wait that follows
            // would pass either way.
            EXPECT_FALSE(c.done()) << "not before the event loop";
            ASSERT_TRUE(tabhometest::WaitUntil(c.done));
        } else {
            ASSERT_TRUE(c.done());
        }
    }
    info->m_ShowiPhoneConnected = showConnected;
    info->m_ServerHost = serverHost;
    info->m_RegisterPage = registerPage;
    // The download page's Play opens the game's detail panel (queued).
    h->DetailPanel()->hide();
    emit dm->PlayGame("G0001");
    EXPECT_TRUE(h->DetailPanel()->isHidden()) << "not before the event loop";
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return !h->DetailPanel()->isHidden(); }));
    // The account page's loading state disables the reload button (queued).
    emit account->AccountLoading(true);
    // Still enabled straight after the emit, which shows that the slot has not run yet.
    EXPECT_TRUE(h->ReloadButton()->isEnabled());
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return !h->ReloadButton()->isEnabled(); }));
    emit account->AccountLoading(false);
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return h->ReloadButton()->isEnabled(); }));
    // The catalogue's data notice runs at once.
    emit set.DataChanged(GameItemSet::Data_HomeListMerged, QString());
    // Checked with no wait in between, so this connection has to be direct.
    EXPECT_EQ(S(h->StatusLine()->text()), "Game List has updated from server.");
}

// The phone and help pages' requests, the status line, the message box's
// clicks and the wizard's end reach the page queued: what they do shows
// only once the event loop ran.
TEST(TabHomeFrame, StatusSignalsReachThePageQueued) {
    HomePage page;
    TabHome* h = page.home.get();
    auto backend = std::make_unique<RecordingShellBackend>();
    // Taken before the move, because the unique_ptr is empty afterwards. The recorder belongs to
    // ShellOpen from then on.
    RecordingShellBackend* shell = backend.get();
    ShellOpen::GetInstance()->SetBackend(std::move(backend));
    AppInfo* info = AppInfo::GetInstance();
    const bool showConnected = info->m_ShowiPhoneConnected;
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    QSignalSpy events(h, &TabHome::TabEvent);
    // Looks only at the last event, which is enough because the loop clears the spy before each
    // case. The cases give the codes as plain numbers, 12, 13 and 5, where SignalsReachTheirSlots
    // uses the names, so renumbering the enum fails here.
    auto asked = [&](int code) {
        return [&events, code] { return !events.isEmpty() && events.last()[0].toInt() == code; };
    };
    h->SetStatusText(QStringLiteral("a row"));
    struct Case {
        const char* slot;
        std::function<void()> fire;
        std::function<bool()> done;
    };
    const std::vector<Case> cases = {
        {"On_SettingStatus", [&] { emit h->SettingPage()->iSettingStatus(3); }, asked(12)},
        {"On_SettingStatus", [&] { emit h->HelpPage()->iSettingStatus(4); }, asked(13)},
        {"ShowiPhoneLog", [&] { h->StatusLine()->click(); }, [&] { return !shell->m_Entries.isEmpty(); }},
        {"On_MsgBoxEvent",
         [&] {
             // Has to start as true, since the case is done when it turns false: ticking the check
             // box switches the notice off, but only once the event loop has run.
             info->m_ShowiPhoneConnected = true;
             MsgBoxInfo req;
             req.sText = QStringLiteral("x");
             req.iStyle = MBS_CAUTION | MBS_EXIT | MBS_CHECK1;
             req.iMode = 2;
             box->ShowMsg(req);
             box->CheckBox()->setChecked(true);
             box->On_CBChanged(Qt::Checked);
         },
         [&] { return !info->m_ShowiPhoneConnected; }},
        {"On_WizardFinished", [&] { emit iPhoneProxy::GetInstance()->WizardFinished(); }, asked(5)},
    };
    for (const Case& c : cases) {
        events.clear();
        c.fire();
        EXPECT_FALSE(c.done()) << c.slot << ": not before the event loop";
        EXPECT_TRUE(tabhometest::WaitUntil(c.done)) << c.slot;
    }
    // The box, the option and the shell backend are all shared beyond this page, so each is put
    // back for the tests that follow. The shell pointer must not be used once the backend is
    // replaced.
    box->hide();
    info->m_ShowiPhoneConnected = showConnected;
    ShellOpen::GetInstance()->SetBackend(nullptr);
}

}  // namespace
