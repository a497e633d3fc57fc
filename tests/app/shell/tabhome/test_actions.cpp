// The home page's detail-panel and tile actions: add, the play steps up to
// the launch (device checks, the program path rules, the per-user game path
// value, a new download), buying, downloading, the tile codes, log-in.
#include "actionboxes.h"
#include "tabhometest.h"

#include <tavi/account/tavipurchasedlg.h>
#include <tavi/catalogue/downloadlistitem.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gamelistitem.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/registry.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/shell/gamelauncher.h>
#include <tavi/shell/tabhomemenu.h>
#include <tavi/shell/taviintro.h>
#include <tavi/ui/tavimsgbox.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

namespace {

using tabhometest::HomePage;
using tabhometest::S;
using tabhometest::WriteFile;

using tabhometest::BoxTexts;

// Drives the home page's action handlers directly and reads the results from the catalogue
// entries, the events, the message boxes and the launch state. AppInfo, ShellOpen, iPhoneProxy and
// HttpObj are process-wide singletons, so SetUp saves or replaces what the tests touch and
// TearDown puts it back; without that a user, language or connected device would leak into the
// next test.
class Actions : public ::testing::Test {
protected:
    void SetUp() override {
        m_SavedUser = AppInfo::GetInstance()->m_CurUserID;
        m_SavedLanguage = AppInfo::GetInstance()->m_Language;
        m_SavedPurchase = AppInfo::GetInstance()->m_PurchaseURL;
        auto backend = std::make_unique<RecordingShellBackend>();
        // The raw pointer is taken before the move, which leaves backend empty. ShellOpen owns the
        // recorder from the next line on, so shell may be used only until TearDown installs
        // another backend.
        shell = backend.get();
        ShellOpen::GetInstance()->SetBackend(std::move(backend));
        CancelIntros();
        // The play action reads the status; the status page's own reactions
        // (notices, checks of the phone) are not part of these tests.
        QObject::disconnect(iPhoneProxy::GetInstance(), &iPhoneProxy::StatusChangedEvent, home(), nullptr);
    }
    // The device is reset while the page still exists, and the page goes before the backend and
    // the AppInfo values are put back, so its destruction still sees the test's environment.
    // m_PromptShown is not saved in SetUp; it is simply cleared.
    void TearDown() override {
        Connect(0, DEV_TYPE_NONE);
        page.home.reset();
        ShellOpen::GetInstance()->SetBackend(nullptr);
        AppInfo::GetInstance()->m_CurUserID = m_SavedUser;
        AppInfo::GetInstance()->m_Language = m_SavedLanguage;
        AppInfo::GetInstance()->m_PurchaseURL = m_SavedPurchase;
        AppInfo::GetInstance()->m_PromptShown = false;
    }
    TabHome* home() const { return page.home.get(); }
    // Looks the game up anew on each call. A test that has reloaded the set with Open() therefore
    // reads the current entry and not a pointer taken before the reload.
    GameItem* Game(int i) { return home()->ItemSet().GetGameItem(tabhometest::Id(i)); }

    // Player 1 with status and a device of that kind.
    void Connect(int status, int kind) {
        // The device record is filled before the status changes, so whatever reacts to the change
        // already finds the new kind and address. With an unchanged status only the record is
        // edited: Connect(0, DEV_TYPE_ZEB) at status 0 sends no status update.
        iPhoneProxy* proxy = iPhoneProxy::GetInstance();
        DeviceRecord* d = proxy->GetCurrentDevice();
        d->dev_type = kind;
        d->name = kind == DEV_TYPE_NONE ? QString() : QStringLiteral("TAVI");
        d->address = kind == DEV_TYPE_ZEB ? QStringLiteral("Joystick1")
                     : kind == DEV_TYPE_NONE ? QString()
                                             : QStringLiteral("127.0.0.1");
        if (proxy->GetStatus() != status) {
            proxy->UpdateStatusByPlayer(status, PLAYER_1P);
            // The status change's own notices come and go first.
            BoxTexts drain;
            // Runs the event loop while drain is alive, so notices of the status change are
            // answered here. Otherwise they could turn up in the BoxTexts of the test itself and
            // spoil its counts.
            tabhometest::Spin(50);
        }
    }
    // Cancels the pre-game dialog the launch opens (it waits modally) and
    // counts it: one click a showing once the button takes clicks, as a
    // person gives (the dialog's cancel runs queued, and a second click
    // would cancel the next showing).
    void CancelIntros() {
        // A timer has to do this because the launch does not return while the dialog is up; the
        // timer still fires in the dialog's own event loop. The connection ends with
        // m_IntroCloser, a member, so the captured this stays valid, and page.home is tested
        // because TearDown empties it.
        QObject::connect(&m_IntroCloser, &QTimer::timeout, [this] {
            TAVIIntro* intro = page.home ? page.home->findChild<TAVIIntro*>() : nullptr;
            if (!intro || !intro->isVisible()) return;
            // The filter is installed once for each dialog object. As a QPointer, m_pWatchedIntro
            // becomes null when its dialog is deleted, so a later dialog is recognised as new even
            // at the same address.
            if (m_pWatchedIntro != intro) {
                m_pWatchedIntro = intro;
                intro->installEventFilter(&m_ShowWatch);
            }
            // The flag is set before the click so that the next timer tick, 10 ms later, does not
            // click the same showing again. The button may be disabled at first; such ticks do
            // nothing and the next one tries again.
            if (!m_bIntroClicked && intro->CancelButton() && intro->CancelButton()->isEnabled()) {
                m_bIntroClicked = true;
                ++m_Intros;
                intro->CancelButton()->click();
            }
        });
        m_IntroCloser.start(10);
    }
    // Hands over a copy, so a change seen later through Game(i) shows that the handler found and
    // altered the list entry itself.
    void Play(int i) {
        GameItem copy = *Game(i);
        home()->On_DetailAction(DT_Play, copy);
    }
    // The launch showed its pre-game dialog since the last ForgetLaunches.
    bool Launched() const { return m_Intros > 0; }
    // Needed between the cases of a loop, since m_Intros runs on for the whole test and Launched()
    // only asks whether it is above zero.
    void ForgetLaunches() { m_Intros = 0; }
    // The games handed to the downloader so far.
    QStringList Queued() const {
        // The first argument of the ItemAdd signal is the game ID. The spy is a member and listens
        // before SetUp runs, and ForgetLaunches does not clear it, so the list covers the whole
        // test.
        QStringList ids;
        for (const auto& args : m_Queued) ids.append(args.at(0).toString());
        return ids;
    }

    HomePage page;
    RecordingShellBackend* shell = nullptr;

private:
    // A new showing of the dialog takes a click again.
    class ShowWatch : public QObject {
    public:
        explicit ShowWatch(bool& clicked) : m_Clicked(clicked) {}
        bool eventFilter(QObject*, QEvent* event) override {
            // Clears the shared flag when the watched dialog is shown again, which lets the timer
            // click once more. Returning false passes every event on to the dialog.
            if (event->type() == QEvent::Show) m_Clicked = false;
            return false;
        }

    private:
        bool& m_Clicked;
    };
    QTimer m_IntroCloser;
    int m_Intros = 0;
    bool m_bIntroClicked = false;
    ShowWatch m_ShowWatch{m_bIntroClicked};
    QPointer<TAVIIntro> m_pWatchedIntro;
    QSignalSpy m_Queued{HttpObj::GetInstance(), &HttpObj::ItemAdd};
    QString m_SavedUser, m_SavedLanguage, m_SavedPurchase;
};

// The copy has IsMyGame false and is not looked at again; the checks read the stored entry. One
// single event must come, asking for the My Games tab.
TEST_F(Actions, AddGoesToMyGames) {
    QSignalSpy events(home(), &TabHome::TabEvent);
    GameItem copy = *Game(2);
    ASSERT_FALSE(copy.IsMyGame);
    home()->On_DetailAction(DT_Add, copy);
    EXPECT_TRUE(Game(2)->IsMyGame);
    EXPECT_EQ(home()->ListPage(), 2);
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).toInt(), EEUI_MY_GAMES);
}

// Each case breaks exactly one condition and keeps the others good, so the expected box can only
// come from the check it names. A refusal must also leave no launch dialog and no busy state
// behind.
TEST_F(Actions, PlayRefusals) {
    struct Case {
        const char* what;
        int status;
        int kind;
        bool joystick;
        bool phone;
        const char* box;
        int tabEvent;
    };
    const Case cases[] = {
        {"not connected", 0, DEV_TYPE_IOS, true, true, "iPhone is not connected, please check connection.",
         EEUI_PHONE_PAGE},
        {"controller, no joystick support", 8, DEV_TYPE_ZEB, false, true, "This game doesn't support Joystick.",
         -1},
        {"phone, no phone support", 3, DEV_TYPE_IOS, true, false, "This game doesn't support iPhone/iPhone Touch.",
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connect(c.status, c.kind);
        GameItem* g = Game(1);
        g->IsSupportJoystick = c.joystick;
        g->IsSupportIPhone = c.phone;
        // Fixed to false so that the phone column alone decides whether the iOS device is
        // accepted.
        g->IsSupportAndroid = false;
        // The program really exists for each case; otherwise a missing file could stop the play
        // step before or instead of the device check.
        ASSERT_TRUE(WriteFile(page.folders.Path() + "/prog/game.exe", "x"));
        g->ExePath = page.folders.Path() + "/prog/";
        g->ExeName = "game.exe";
        ForgetLaunches();
        BoxTexts boxes;
        QSignalSpy events(home(), &TabHome::TabEvent);
        Play(1);
        EXPECT_TRUE(boxes.texts.contains(c.box)) << S(boxes.texts.join('|'));
        QList<int> codes;
        for (const auto& e : events) codes.append(e.at(0).toInt());
        // Compares only the presence of the phone page event. The value -1 stands for none
        // expected; other event codes are not judged here.
        EXPECT_EQ(codes.contains(EEUI_PHONE_PAGE), c.tabEvent == EEUI_PHONE_PAGE);
        EXPECT_FALSE(Launched());
        EXPECT_FALSE(home()->IsBusy()) << "busy only while the box is up";
    }
}

// The results are 0 for playable, 3 for a controller with a game lacking joystick support, and 2
// for a phone whose kind the game does not support. With no device the answer is 0 even if the
// game supports nothing, so the missing connection has to be caught elsewhere.
TEST_F(Actions, CheckCanPlayTable) {
    struct Case {
        int kind;
        bool joystick, iphone, android;
        int result;
    };
    const Case cases[] = {
        {DEV_TYPE_ZEB, true, false, false, 0},  {DEV_TYPE_ZEB, false, true, true, 3},
        {DEV_TYPE_IOS, false, true, false, 0},  {DEV_TYPE_ANDROID, false, false, true, 0},
        {DEV_TYPE_IOS, true, false, false, 2},  {DEV_TYPE_ANDROID, true, false, false, 2},
        {DEV_TYPE_NONE, false, false, false, 0},
    };
    for (const Case& c : cases) {
        // Status 0 throughout shows that the answer depends on the device kind and the game's
        // flags, not on being connected.
        Connect(0, c.kind);
        GameItem g;
        g.IsSupportJoystick = c.joystick;
        g.IsSupportIPhone = c.iphone;
        g.IsSupportAndroid = c.android;
        EXPECT_EQ(home()->CheckCanPlay(g), c.result) << c.kind << c.joystick << c.iphone << c.android;
    }
}

// Three spellings of the same program must give one launch path. ExePath with or without its last
// separator joins to prog/game.exe, and a full path in ExeName is taken as it is.
TEST_F(Actions, PlayFindsTheProgramAndReachesTheLaunch) {
    Connect(3, DEV_TYPE_IOS);
    const QString folder = page.folders.Path() + "/prog";
    ASSERT_TRUE(WriteFile(folder + "/game.exe", "x"));
    struct Case {
        const char* what;
        QString exePath, exeName;
    };
    const Case cases[] = {
        {"folder and name", folder, "game.exe"},
        {"folder with separator", folder + "/", "game.exe"},
        {"full name", folder + "/", folder + "/game.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Game(2)->ExePath = c.exePath;
        Game(2)->ExeName = c.exeName;
        Game(2)->CheckSumOfGameModule = "abc";
        ForgetLaunches();
        Play(2);
        EXPECT_TRUE(Launched());
        const tavi::shell::LaunchState& state = home()->PlayState();
        // The launch path carries its own quotation marks, while the folder below keeps exactly
        // the spelling of ExePath, with or without the separator.
        EXPECT_EQ(S(state.m_sExePath), S("\"" + folder + "/game.exe\""));
        EXPECT_EQ(S(state.m_sExeFolder), S(c.exePath));
        // The index counts from zero, so Game(2) is entry 1 and Game(3) further down is entry 2.
        EXPECT_EQ(state.m_iCurGameIndex, 1);
        EXPECT_EQ(S(state.m_sCheckSums), "abc");
        EXPECT_TRUE(state.m_sGameURL.isEmpty());
    }
    // A web game goes to the launch with its URL.
    Game(3)->ExeURL = "  http://games.invalid/web  ";
    ForgetLaunches();
    Play(3);
    EXPECT_TRUE(Launched());
    // The blanks around the catalogue's URL are trimmed. The program path checked below was filled
    // by the launches of Game(2), so its being empty shows that old launch data is cleared.
    EXPECT_EQ(S(home()->PlayState().m_sGameURL), "http://games.invalid/web");
    EXPECT_EQ(home()->PlayState().m_iCurGameIndex, 2);
    EXPECT_TRUE(home()->PlayState().m_sExePath.isEmpty());
}

TEST_F(Actions, ProgramFoundOnlyThroughThePerUserValue) {
    Connect(3, DEV_TYPE_IOS);
    // The value exists for game IDs of eight characters.
    GameItemSet& set = home()->ItemSet();
    // Renames the first entry, so Game(1) would no longer find it by its usual ID. That is why the
    // copy below is taken from GameItems[0] and Play() is not used.
    set.GameItems[0].GameID = "ABCD0001";
    set.GameItems[0].ExePath = "/nowhere/";
    set.GameItems[0].ExeName = "gone.exe";
    set.Save();
    const QString program = page.folders.Path() + "/installed/real.exe";
    ASSERT_TRUE(WriteFile(program, "x"));
    ASSERT_TRUE(WriteRegistryText(RegistryRoot::CurrentUser, kGamePathKey, "ABCD0001", program));
    GameItem copy = set.GameItems[0];
    home()->On_DetailAction(DT_Play, copy);
    // Blanked right after the action and before the checks, so a failed assertion cannot leave the
    // value for other tests.
    WriteRegistryText(RegistryRoot::CurrentUser, kGamePathKey, "ABCD0001", QString());
    EXPECT_TRUE(Launched());
    // A path found this way comes without the quotation marks seen in the ordinary case. Its
    // folder is the path less the file name: installed/real.exe gives installed.
    EXPECT_EQ(S(home()->PlayState().m_sExePath), S(program));
    EXPECT_EQ(S(home()->PlayState().m_sExeFolder), S(page.folders.Path() + "/installed"));
    // Reading the file again drops what is only in memory, so the next checks prove that the
    // corrected paths were saved.
    set.Open();
    GameItem* saved = set.GetGameItem("ABCD0001");
    ASSERT_TRUE(saved);
    EXPECT_EQ(S(saved->ExeName), S(program)) << "rewritten and saved";
    EXPECT_EQ(S(saved->ExePath), S(page.folders.Path() + "/installed"));
}

// The entry claims to be installed but its program is gone. Because it has a package link, play
// resets the status to None and queues the download without asking; the launch is not reached.
TEST_F(Actions, MissingProgramWithAPackageIsDownloadedAgain) {
    Connect(3, DEV_TYPE_IOS);
    GameItem* g = Game(4);
    g->ExePath = "/nowhere/";
    g->ExeName = "gone.exe";
    g->DownloadStdLink = "http://packages.invalid/pkg/G0004_s.zip";
    g->DownloadStatus = Code(PackageState::Installed);
    BoxTexts boxes;
    Play(4);
    EXPECT_FALSE(Launched());
    EXPECT_TRUE(boxes.texts.isEmpty()) << "no question";
    EXPECT_EQ(Game(4)->DownloadStatus, Code(PackageState::None));
    EXPECT_TRUE(Queued().contains("G0004")) << "queued with the downloader";
    EXPECT_NE(home()->DownloadPage()->GetItem(Game(4)), nullptr);
}

TEST_F(Actions, TileCodes) {
    home()->ShowPage(1);
    GameItem copy = *Game(5);
    home()->On_ListViewEvent(GameListItem::Event_AddMyGame, copy);
    EXPECT_TRUE(Game(5)->IsMyGame);
    // The same copy still says IsMyGame is false, yet the removal works, so the stored entry
    // decides.
    home()->On_ListViewEvent(GameListItem::Event_RemoveMyGame, copy);
    EXPECT_FALSE(Game(5)->IsMyGame);
    EXPECT_TRUE(home()->DetailPanel()->isHidden());
    Connect(3, DEV_TYPE_IOS);
    ForgetLaunches();
    home()->On_ListViewEvent(GameListItem::Event_Detail, copy);
    EXPECT_FALSE(home()->DetailPanel()->isHidden()) << "the tile's play opens the detail panel";
    EXPECT_TRUE(home()->ListView()->isHidden());
    EXPECT_TRUE(home()->Menu()->isHidden());
    EXPECT_TRUE(home()->BackButton()->isEnabled());
    // Opening the panel records the game ID followed by the letter a as the user's status.
    EXPECT_EQ(S(AppInfo::GetInstance()->m_CurUserStatus), "G0005a");
    EXPECT_FALSE(Launched()) << "it does not start the game";
    // A game not in the list opens nothing.
    home()->ShowPage(1);
    // An entry with an ID the catalogue lacks; the lookup must fail quietly and leave the panel
    // hidden.
    GameItem stranger;
    stranger.GameID = "NOTHERE1";
    home()->On_ListViewEvent(GameListItem::Event_OpenDetail, stranger);
    EXPECT_TRUE(home()->DetailPanel()->isHidden());
}

TEST_F(Actions, BuyNeedsALoginAndOpensOneStoreWindow) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_CurUserID.clear();
    {
        BoxTexts boxes;
        QSignalSpy events(home(), &TabHome::TabEvent);
        GameItem copy = *Game(1);
        home()->On_DetailAction(DT_Buy, copy);
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(S(boxes.texts.first()), "Please login first!");
        ASSERT_EQ(events.count(), 1);
        EXPECT_EQ(events.at(0).at(0).toInt(), EEUI_ACCOUNT);
        // Without a user the action ends at the box and the account tab, and no store window may
        // be created.
        EXPECT_TRUE(home()->findChildren<TAVIPurchaseDlg*>().isEmpty());
    }
    info->m_CurUserID = "alice";
    info->m_Language = "enu";
    info->m_PurchaseURL = "/Store/Buy.aspx";
    GameItem copy = *Game(1);
    home()->On_DetailAction(DT_Buy, copy);
    ASSERT_EQ(home()->findChildren<TAVIPurchaseDlg*>().size(), 1);
    TAVIPurchaseDlg* store = home()->findChildren<TAVIPurchaseDlg*>().first();
    EXPECT_EQ(store->parentWidget(), home());
    home()->On_DetailAction(DT_Buy, copy);
    EXPECT_EQ(home()->findChildren<TAVIPurchaseDlg*>(), QList<TAVIPurchaseDlg*>{store}) << "no second window";
    EXPECT_TRUE(shell->Urls().isEmpty());
    store->close();
    // The "mgb" language opens the store in the browser.
    emit store->PurchaseDlgEvent(3);
    info->m_Language = "mgb";
    home()->On_DetailAction(DT_Buy, copy);
    ASSERT_EQ(shell->Urls().size(), 1);
    // The store address is kept as a bare path in m_PurchaseURL; what reaches the browser must be
    // a full URL with that path and a scheme.
    EXPECT_EQ(S(shell->Urls().first().path()), "/Store/Buy.aspx");
    EXPECT_EQ(S(shell->Urls().first().scheme()), "http");
}

TEST_F(Actions, DownloadQueuesTheGame) {
    GameItem copy = *Game(6);
    copy.DownloadStdLink = "http://packages.invalid/pkg/G0006_s.zip";
    // The link goes to both the entry and the copy, but the status below only to the copy. The
    // stored entry showing Started therefore proves that the action carried the status over.
    Game(6)->DownloadStdLink = copy.DownloadStdLink;
    copy.DownloadStatus = Code(PackageState::Started);
    home()->On_DetailAction(DT_Save_DN_Status, copy);
    EXPECT_EQ(Game(6)->DownloadStatus, Code(PackageState::Started));
    EXPECT_TRUE(Queued().contains("G0006")) << "queued with the downloader";
    EXPECT_NE(home()->DownloadPage()->GetItem(Game(6)), nullptr);
    home()->ItemSet().Open();
    EXPECT_EQ(Game(6)->DownloadStatus, Code(PackageState::Started)) << "saved";
}

// On_LogIn logs out only when m_PromptShown is set, and uses the flag up. Both calls ask for the
// account tab, which makes the two events counted below.
TEST_F(Actions, LogInButtonLogsOutAfterThePrompt) {
    QSignalSpy events(home(), &TabHome::TabEvent);
    home()->SetStatusText(QStringLiteral("before"));
    home()->On_LogIn();
    EXPECT_EQ(S(home()->StatusText()), "before") << "no log-out";
    AppInfo::GetInstance()->m_PromptShown = true;
    home()->On_LogIn();
    EXPECT_EQ(S(home()->StatusText()), "Logout.");
    EXPECT_FALSE(AppInfo::GetInstance()->m_PromptShown);
    ASSERT_EQ(events.count(), 2);
    EXPECT_EQ(events.at(1).at(0).toInt(), EEUI_ACCOUNT);
    // The log-out's flag is cleared: a login result is taken again.
    home()->On_LoginResponse(2);
    EXPECT_EQ(S(home()->StatusText()), "Can not connect to server.");
}

}  // namespace
