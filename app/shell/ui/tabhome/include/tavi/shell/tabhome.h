// TabHome: the home page, the one widget on the right of the main window
// that holds every other page. It owns the catalogue (GameItemSet) by
// value, creates the menu bar, the game list, the detail panel, the phone,
// help, account and download pages, keeps the title bar with the user's
// name and the status line, runs the home page's timers and receives
// nearly every signal those pages and the background services send.
//
// The implementation is split by concern: tabhome.cpp (frame: building,
// connections, timers, the main window's operations, shutdown),
// tabhome_navigation.cpp (pages, menu codes, catalogue notices) and
// tabhome_slots.cpp (the slots whose work comes with the game launch,
// connection status, downloads, update offers and account actions).
//
// Aliases of the catalogue's names for two operations: SetPageLanguage is
// setLanguage, StartGameUpdateCheck is On_CheckGameUpdateTimeup. GUI thread
// only.
#pragma once

#include <tavi/catalogue/gamedetail.h>
#include <tavi/catalogue/gameitemset.h>
#include <tavi/ui/busystate.h>
#include <tavi/ui/windowcodes.h>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class AccountSetting;
class AppInfo;
class CheckIfTAVIGameUpdate;
class CheckIfTAVIUpdate;
class DownloadManager;
class GameListView;
class HttpObj;
class QLabel;
class QMovie;
class QPushButton;
class QTimer;
class ShellOpen;
class TAVIIntro;
class TAVIMsgBox;
class TabHomeMenu;
class iPhoneHelp;
class iPhoneProxy;
class iPhoneSetting;

namespace tavi::account {
class AccountActions;
}

namespace tavi::catalogue {
class DownloadCoordinator;
class GamesFolderMove;
class PackageInstaller;
class UpdateOffers;
}  // namespace tavi::catalogue

namespace tavi::phone {
class PhoneStatusNotices;
class StatusLog;
}  // namespace tavi::phone

namespace tavi::shell {
class GameLauncher;
class HomeNavigator;
struct LaunchState;
}  // namespace tavi::shell

namespace tavi::ui {
class BoxLine;
}

namespace tavi::shell {

// The home page's waits and repeats; tests shorten them.
struct TabHomeTimings {
    int exitPollMs = 100;                  // PrepareExit's wait between two asks
    int exitPolls = 100;                   // ... and how many waits at most
    int accountRefreshFallbackMs = 60000;  // "AccountRefrashTime" 0 or missing
    int resumeMs = 5000;                   // download resumption retry
    int gameUpdateDelayMs = 30000;         // delay of the game update check
    int noticeMs = 5000;                   // the connection-success notice shows at most
    int offerFirstMs = 1000;               // a program update offer is shown after ...
    int offerAgainMs = 5000;               // ... or, when one was already waiting, after
    int openWaitMs = 2000;                 // after a game's program was opened
    int quitGameDelayMs = 10000;           // the pre-game dialog's "Quit Game" delay
};

}  // namespace tavi::shell

class TabHome : public QWidget {
    Q_OBJECT

public:
    // info, shell: the program's configuration object and shell-open layer,
    // handed to the objects the page owns; boxes: the main window's line in
    // which the update offer waits its turn and the help page's welcome box
    // takes its.
    TabHome(AppInfo& info, ShellOpen& shell, QWidget* parent = nullptr,
            tavi::shell::TabHomeTimings timings = {}, tavi::ui::BoxLine* boxes = nullptr);
    ~TabHome() override;

    // Shows the page with that number (a HomePageNumber).
    void ShowPage(int iPage);
    // The second menu page with the Tools list.
    void ShowToolsList();
    // Keeps the language code and opens that language's catalogue.
    void setLanguage(const QString& sLanguage);
    void SetPageLanguage(const QString& sLanguage) { setLanguage(sLanguage); }
    // The program update check; bAsked: the user asked for it.
    void StartUpdateCheck(bool bAsked);
    void SetStatusText(const QString& sText);
    // Holds the catalogue's queue and waits until it is idle (the event
    // loop runs between the asks); the last answer.
    bool PrepareExit();
    // Closes the pre-game dialog and the message box; false when the
    // not-enough-disk-space box is up.
    bool ClosePopups();
    // The phone page's PIN prompt or message is open.
    bool IsPhonePromptVisible() const;
    bool ClosePhonePrompt();
    // A box or dialog of the home page is up, or the phone page's PIN
    // prompt runs.
    bool IsBusy() const;
    bool IsLoggedIn() const;
    // The user the start-up's login dialog left in AppInfo gets the
    // logged-in look (its name, the log-out button, the account page with
    // the account site) without a login request of its own, a tab switch or
    // a download; nothing when no user is there.
    void TakeStartupLogin();
    void SetUserNameLabel(const QString& sName);
    void StartGameUpdateCheck() { On_CheckGameUpdateTimeup(); }

    // Read-outs of the real state, for the main window's and the page's
    // tests.
    int CurrentPage() const { return m_iShownPage; }
    int ListPage() const;
    int LastMenu(int listPage) const;
    int ListKind() const;
    QString Language() const { return m_sLanguage; }
    QString StatusText() const { return m_sStatusText; }
    QString TabTitle() const;
    QString BarPicture() const;
    int ServerFailures() const;
    const tavi::shell::TabHomeTimings& Timings() const { return m_Timings; }
    GameItemSet& ItemSet() { return m_ItemSet; }
    TabHomeMenu* Menu() const { return m_pMenu; }
    GameListView* ListView() const { return m_pListView; }
    GameDetail* DetailPanel() const { return m_pDetail; }
    iPhoneSetting* SettingPage() const { return m_pSetting; }
    iPhoneHelp* HelpPage() const { return m_pHelp; }
    AccountSetting* AccountPage() const { return m_pAccount; }
    DownloadManager* DownloadPage() const;
    QLabel* UserNameLabel() const { return m_pUserName; }
    QLabel* TitleLabel() const { return m_pTitle; }
    QPushButton* BackButton() const { return m_pBack; }
    QPushButton* ReloadButton() const { return m_pReload; }
    QPushButton* LoginButton() const { return m_pLogin; }
    QPushButton* LogoutButton() const { return m_pLogout; }
    QPushButton* StatusLine() const { return m_pStatusLine; }
    QTimer* ResumeTimer() const { return m_pResumeTimer; }
    QTimer* GameUpdateTimer() const { return m_pGameUpdateTimer; }
    // The not-enough-disk-space box is up (set by the download handling).
    void SetDiskBoxOpen(bool open) { m_bDiskBoxOpen = open; }

signals:
    // Asks the main window for a tab change or its overlay (a TabEventCode).
    void TabEvent(int iCode);
    // Asks the main window to end the program.
    void TAVIExit(bool bFlag);

public slots:
    // Frame.
    void On_ChangeUpdateServer();
    void On_RefrashAccountTimer();
    void On_Reload();
    void On_AccountLoading(bool isLoading);
    // Navigation and game lists.
    void On_MenuEvent(int iCode);
    void On_LastPage();
    void On_CategoryChanged(QString sText);
    void On_DataChanged(int nType, QString sGameID);
    // Connection status and the log viewer.
    void On_StatusChanged(int iStatus);
    void On_DeviceChangedEvent(QString sName, int iStatus);
    void On_WizardFinished();
    void On_SettingStatus(int iStatus);
    void On_MsgBoxEvent();
    void ShowiPhoneLog();
    // Package downloads.
    void On_ItemsLoaded();
    void On_ServerSpeedCheckDone();
    void On_Resum();
    void On_CheckGameUpdateTimeup();
    void On_UpdateGame(QString sGameID);
    void On_DownloadItemAdd(QString sGameID);
    void On_HTTPDNStart(QString sGameID, int iTotalBytes, int iDnType);
    void On_HTTPDNProcessing(QString sGameID, int iBytes);
    void On_HTTPDNError(QString sGameID, int iCode);
    void On_HTTPDNWritingFile(QString sGameID);
    void On_HTTPDNFinish(QString sGameID, QString sFile);
    void On_PlayGame(QString sGameID);
    void On_CancelDownload(QString sGameID, bool bDeleteGame);
    void On_DMPauseDownload(QString sGameID, bool bPaused);
    void On_DownloadPathChanged(QString sNewPath);
    // The installer's boxes (the views follow it through the download
    // coordinator).
    void ShowDiskSpaceShort(QString sGameID);
    void ShowInstallFailed(QString sGameID, int iReason, QString sDetail);
    void ShowRemoveFailed(QString sGameID, int iReason, QString sDetail);
    // The catalogue's box: its file could not be saved.
    void ShowSaveFailed(QString sPath, QString sReason);
    // Game launch.
    void On_CmdListEvent(int iAction, int iMode);
    void On_StartOpenPath();
    void On_CmdListUpdatePath(int iIndex, QString sFolder, QString sFile);
    void On_IntroQuitGame();
    // Detail panel and list actions.
    void On_DetailAction(Detail action, GameItem& item);
    void On_ListViewEvent(int eType, GameItem& item);
    void On_MsgAccepted();
    void On_LogIn();
    // Update offers.
    void On_CallUpdateProgram(QString sCurVersion, QString sNewVersion);
    void On_CheckGameUpdateInfo();
    void On_m_CheckUpdateTimer();
    // Account and store.
    void On_AccountLogin(QString sUser, QString sPassword);
    void On_AccountEvent(int iAction);
    void On_LoginResponse(int nStatus);
    void On_LogOut();
    void On_OpenDialog(QString sUrl, QString sUserID, QString sPwd, QString sParam, QString sType);
    void OnPurchaseDlgEvent(int iType, QString sUID, QString sPWD);
    void OnPurchaseDlgEvent(int iType, QString sUID) { OnPurchaseDlgEvent(iType, sUID, QString()); }
    void OnPurchaseDlgEvent(int iType) { OnPurchaseDlgEvent(iType, QString(), QString()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildUi();
    void BuildUiLayout();
    void MakeConnections();
    // Shows player 1's status in the status line.
    void UpdateStatusLine(int iStatus);

    AppInfo& m_Info;
    ShellOpen& m_Shell;
    const tavi::shell::TabHomeTimings m_Timings;
    // Declared first, destroyed last: the pages point into its games.
    GameItemSet m_ItemSet;
    // The games-folder move works on the catalogue: it goes first.
    std::unique_ptr<tavi::catalogue::GamesFolderMove> m_pFolderMove;

    TabHomeMenu* m_pMenu = nullptr;
    GameListView* m_pListView = nullptr;
    GameDetail* m_pDetail = nullptr;
    iPhoneSetting* m_pSetting = nullptr;
    iPhoneHelp* m_pHelp = nullptr;
    AccountSetting* m_pAccount = nullptr;
    // Singletons: guarded, since a second home page (tests) shares them
    // and only the page that made them releases them.
    QPointer<DownloadManager> m_pDownloadPage;
    QPointer<HttpObj> m_pDownloader;
    bool m_bOwnsDownloads = false;
    iPhoneProxy* m_pProxy = nullptr;
    TAVIMsgBox* m_pMsgBox = nullptr;
    QPointer<tavi::ui::BoxLine> m_pBoxes;
    CheckIfTAVIUpdate* m_pUpdateCheck = nullptr;
    CheckIfTAVIGameUpdate* m_pGameUpdateCheck = nullptr;
    // The pre-game dialog; made by the launcher's first launch.
    TAVIIntro* m_pIntro = nullptr;

    QLabel* m_pBackground = nullptr;
    QLabel* m_pTitleBar = nullptr;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pUserName = nullptr;
    QPushButton* m_pLogin = nullptr;
    QPushButton* m_pLogout = nullptr;
    QPushButton* m_pBack = nullptr;
    QPushButton* m_pReload = nullptr;
    QLabel* m_pStatusBar = nullptr;
    QLabel* m_pSpinner = nullptr;
    QMovie* m_pSpinnerMovie = nullptr;
    QPushButton* m_pStatusLine = nullptr;

    QTimer* m_pResumeTimer = nullptr;
    QTimer* m_pGameUpdateTimer = nullptr;
    QTimer* m_pAccountRefreshTimer = nullptr;

    QString m_sLanguage;
    QString m_sStatusText;
    std::unique_ptr<tavi::phone::StatusLog> m_StatusLog;
    bool m_bDiskBoxOpen = false;
    // Held while a modal box or dialog of the page (or of an object it
    // owns) is up.
    tavi::ui::BusyState m_bBusy;
    bool m_bCtrlDown = false;
    bool m_bQDown = false;
    // The catalogue just opened: what an earlier run left under way is
    // resumed once its server test is done.
    bool m_bResumePending = false;

    int m_iShownPage = 0;
    // Where the user is on the game lists, and the list and detail panel's
    // actions (tabhome_navigation.cpp).
    std::unique_ptr<tavi::shell::HomeNavigator> m_pNavigator;
    void MakeNavigator();
    // -- members: game launch --
public:
    // The launch state the play action filled (m_iCurGameIndex, m_sGameURL,
    // m_sExeFolder, m_sExePath, m_sCheckSums, m_sPrevCheckSums,
    // m_bHasPackage), held by the launcher.
    const tavi::shell::LaunchState& PlayState() const;
    // Brings up a running window of the program at path or starts it: 32
    // when a running window was brought up, -1 otherwise.
    int OpenExePath(QString path);
    // Shows the web-game hint page; false when its file is missing.
    bool ShowCannotPlayPage();
    // Deletes everything below folder (links themselves, never their
    // targets); the folder stays.
    static void DeleteFolderContents(const QString& folder);

private:
    // The road of a game from Play to the game and back; it asks the views
    // by signal (tabhome_launch.cpp).
    std::unique_ptr<tavi::shell::GameLauncher> m_pLauncher;
    void MakeLauncher();
    // Wires the pre-game dialog the launcher made to the page's slots.
    void WireIntro(TAVIIntro* intro);
    // -- members: connection status --
public:
    // The status log's rows (at most kStatusLogRows), oldest first, and the
    // log viewer page they make; read by the main window's and the page's
    // tests.
    static constexpr int kStatusLogRows = 100;
    const QStringList& StatusLog() const;
    int BuildLogPage(QString& sPage) const;
    // Writes the log viewer page whole; its path, or a null text when the
    // log is empty or the file cannot be written.
    QString WriteStatusPage();
    bool IsFirewallWarned() const;

private:
    void AddStatusLog(const QString& sText);
    void SetBusy(bool bBusy);
    void RefreshStatusIfNoDevice();
    void ShowHotSpotDlg(int iKind);
    // Ends the pre-game dialog as its Cancel button does.
    void CancelIntro();
    // Makes the status log and the status reactions, wired to this page.
    void MakePhoneStatus();
    // Player 1's status, the phone and help pages' requests (a child).
    tavi::phone::PhoneStatusNotices* m_pPhoneStatus = nullptr;
    // -- members: detail and list actions, downloads, account and store --
public:
    // (folder, bytes free to the user) -> whether it could be read.
    using FreeSpaceReader = std::function<bool(const QString&, qint64&)>;
    // Replace the disk and network readings (tests); null restores them.
    void SetFreeSpaceReader(FreeSpaceReader reader);
    void SetConnectivityCheck(std::function<bool()> check);
    // Queues the packages of these games and starts the downloader.
    void ResumDownload(QList<GameItem> items);
    // MB in the folders of the games that have a package.
    float GetDownloadedSize();
    // 0 playable with player 1's device, 2 phone not supported, 3 joystick
    // not supported.
    int CheckCanPlay(GameItem& item);
    bool IsSpeedCheckDone() const;
    QString InstallingGameID() const;

private:
    bool ReadFreeSpace(const QString& path, qint64& bytes) const;
    // A modal box of the actions; m_bBusy while it is up.
    int ShowActionBox(const QString& sText, int iStyle, bool bCentered = true);
    void PlayEntry(GameItem& item);
    // The second pass of the resumption once per opened catalogue, when its
    // server test is done.
    void ResumeInterruptedOnce();
    // A package's way from download to installed game; the only writer of
    // the games' download state (a child).
    tavi::catalogue::PackageInstaller* m_pInstaller = nullptr;
    // Makes the games-folder move: the overlay while it copies, a box when
    // it did not move the games (tabhome_foldermove.cpp).
    void MakeFolderMove();
    // The downloads between the downloader, the installer and the pages;
    // the page's download slots forward to it (a child).
    tavi::catalogue::DownloadCoordinator* m_pDownloads = nullptr;
    void MakeDownloads();
    FreeSpaceReader m_FreeSpace;
    // The account and store actions (a child).
    tavi::account::AccountActions* m_pAccountActions = nullptr;
    // -- members: update offers --
public:
    CheckIfTAVIGameUpdate* GameUpdateCheck() const { return m_pGameUpdateCheck; }

private:
    // The program update offers and the games' update marks (a child).
    tavi::catalogue::UpdateOffers* m_pOffers = nullptr;
    void MakeUpdateOffers();
};
