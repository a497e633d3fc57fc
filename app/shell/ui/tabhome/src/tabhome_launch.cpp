// The home page's side of a game's road: it makes the launcher, shows in
// its views what the launcher asks for, wires the pre-game dialog to its
// own slots, and those slots hand the work to the launcher. GUI thread only.
#include <tavi/shell/tabhome.h>

#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/catalogue/packageinstaller.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/shell/gamelauncher.h>
#include <tavi/shell/homenavigator.h>
#include <tavi/shell/taviintro.h>
#include <tavi/ui/windowcodes.h>

// The receivers connected below (m_pDetail, m_pListView, m_pInstaller) and the proxy must exist
// before this runs. The forwarding methods further down use m_pLauncher without a check, so they
// may be called only after it.
void TabHome::MakeLauncher() {
    using tavi::shell::GameLauncher;
    tavi::shell::LaunchTimings timings;
    timings.openWaitMs = m_Timings.openWaitMs;
    timings.quitGameDelayMs = m_Timings.quitGameDelayMs;
    m_pLauncher = std::make_unique<GameLauncher>(*this, m_ItemSet, *m_pProxy, m_Info, m_Shell, m_pMsgBox,
                                                 m_bBusy, timings);
    GameLauncher* launcher = m_pLauncher.get();
    connect(launcher, &GameLauncher::IntroCreated, this, &TabHome::WireIntro);
    connect(launcher, &GameLauncher::TabEvent, this, &TabHome::TabEvent);
    // The list page shown comes again.
    connect(launcher, &GameLauncher::RefreshTab, this, [this] {
        // Both sides are translated text, so the navigator's title must be in the language tr
        // gives now. With another title on show nothing is emitted and the page stays as it is.
        const QString title = m_pNavigator->TabTitle();
        if (title == tr("Home"))
            emit TabEvent(EEUI_NORMAL);
        else if (title == tr("My Game"))
            emit TabEvent(EEUI_MY_GAMES);
    });
    connect(launcher, &GameLauncher::DetailTab, m_pDetail, &GameDetail::ShowDetailTab);
    // 6: the catalogue was changed here; nothing to tell the user.
    connect(launcher, &GameLauncher::CatalogueChanged, this, [this] { On_DataChanged(6, QString()); });
    // The detail panel is given a local copy, not the item in the set. An ID the set does not know
    // leaves the panel as it was.
    connect(launcher, &GameLauncher::ExePathChanged, this, [this](const QString& sGameID) {
        if (GameItem* item = m_ItemSet.GetGameItem(sGameID)) {
            GameItem shown = *item;
            m_pDetail->SetGameItem(shown, m_sLanguage);
        }
    });
    connect(launcher, &GameLauncher::ListChanged, m_pListView, &GameListView::RefreshPage);
    connect(launcher, &GameLauncher::ProgramMissing, m_pInstaller,
            &tavi::catalogue::PackageInstaller::ProgramMissing);
    // Opens the panel through the same slot as a list event of this kind. The item is looked up
    // first, so an unknown ID returns before the download page is hidden.
    connect(launcher, &GameLauncher::DetailWanted, this, [this](const QString& sGameID) {
        GameItem* item = m_ItemSet.GetGameItem(sGameID);
        if (!item) return;
        if (m_pDownloadPage) m_pDownloadPage->hide();
        GameItem copy = *item;
        On_ListViewEvent(GameListItem::Event_OpenDetail, copy);
    });
}

// Runs for each dialog the launcher announces, and m_pIntro then points to the latest one, which
// CancelIntro and the game dialog check use. The connections are not unique ones: wiring the same
// dialog twice would run each slot twice.
void TabHome::WireIntro(TAVIIntro* intro) {
    m_pIntro = intro;
    // Not queued, unlike the others: on the GUI thread the new path reaches the launcher before
    // the emit returns, so a start asked for right after it already finds that path.
    connect(intro, &TAVIIntro::UpdateExePath, this, &TabHome::On_CmdListUpdatePath);
    // Queued, so the start runs from the event loop, after the dialog's own handler that emitted
    // the signal has returned.
    connect(intro, &TAVIIntro::CallStartGame, this, &TabHome::On_StartOpenPath, Qt::QueuedConnection);
    connect(intro, &TAVIIntro::QuitGameExcute, this, &TabHome::On_IntroQuitGame, Qt::QueuedConnection);
    connect(m_pProxy, &iPhoneProxy::PlayerStatusChanged, intro, &TAVIIntro::On_PlayerStatusChanged,
            Qt::QueuedConnection);
}

const tavi::shell::LaunchState& TabHome::PlayState() const { return m_pLauncher->State(); }

void TabHome::On_CmdListEvent(int iAction, int iMode) { m_pLauncher->Command(iAction, iMode); }

void TabHome::On_StartOpenPath() { m_pLauncher->StartOpenPath(); }

int TabHome::OpenExePath(QString path) { return m_pLauncher->OpenExePath(path); }

void TabHome::On_CmdListUpdatePath(int iIndex, QString sFolder, QString sFile) {
    m_pLauncher->UpdateExePath(iIndex, sFolder, sFile);
}

void TabHome::On_IntroQuitGame() {}

bool TabHome::ShowCannotPlayPage() { return m_pLauncher->ShowCannotPlayPage(); }

void TabHome::DeleteFolderContents(const QString& folder) {
    tavi::shell::GameLauncher::DeleteFolderContents(folder);
}
