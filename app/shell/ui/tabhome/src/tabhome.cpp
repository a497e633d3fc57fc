// The home page's frame: what it builds, where it sits, what is connected
// to what, its timers, the main window's small operations and shutdown.
#include <tavi/shell/tabhome.h>
#include <tavi/shell/taviintro.h>

#include <tavi/account/accountactions.h>
#include <tavi/account/accountsetting.h>
#include <tavi/catalogue/checkiftavigameupdate.h>
#include <tavi/catalogue/checkiftaviupdate.h>
#include <tavi/catalogue/downloadcoordinator.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/catalogue/gamesfoldermove.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/catalogue/packageinstaller.h>
#include <tavi/catalogue/playerdevice.h>
#include <tavi/catalogue/updateoffers.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/core/widgethelper.h>
#include <tavi/phone/iphonehelp.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/iphonesetting.h>
#include <tavi/phone/phonestatusnotices.h>
#include <tavi/phone/statuslog.h>
#include <tavi/shell/gamelauncher.h>
#include <tavi/shell/homenavigator.h>
#include <tavi/shell/tabhomemenu.h>
#include <tavi/ui/boxline.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/windowcodes.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtDebug>

namespace {

QString Pic(const char* name) { return GetGameImagePath(QLatin1String(name)); }

// A null disabled picture is passed on as an empty name. The buttons refuse focus, so clicking one
// does not take the keyboard away from the widget that has it.
void PictureButton(QPushButton* button, int x, int y, const char* normal, const char* hover,
                   const char* pressed, const char* disabled) {
    SetButtonStyle(button, x, y, QLatin1String(normal), QLatin1String(hover), QLatin1String(pressed),
                   disabled ? QLatin1String(disabled) : QString(), QString());
    button->setFocusPolicy(Qt::NoFocus);
}

// Player 1's device kind for the detail panel's pages.
int CurrentDeviceKind() {
    // No proxy, no current device and a null record all give the same answer, so the detail panel
    // gets a valid kind before a phone has ever connected.
    if (!iPhoneProxy::Exists()) return tavi::catalogue::Player_NoDevice;
    const DeviceRecord* device = iPhoneProxy::GetInstance()->GetCurrentDevice();
    if (!device || device->IsNull()) return tavi::catalogue::Player_NoDevice;
    return device->dev_type;
}

}  // namespace

// The order matters: BuildUi makes the objects, BuildUiLayout places them, and MakeConnections
// dereferences nearly all of them. The member list hands m_Info to the catalogue, which works
// because m_Info is declared before m_ItemSet.
TabHome::TabHome(AppInfo& info, ShellOpen& shell, QWidget* parent, tavi::shell::TabHomeTimings timings,
                 tavi::ui::BoxLine* boxes)
    : QWidget(parent), m_Info(info), m_Shell(shell), m_Timings(timings), m_ItemSet(m_Info), m_pBoxes(boxes) {
    BuildUi();
    BuildUiLayout();
    if (m_pDownloader) m_pDownloader->SetDownloadPath(m_Info.m_DownloadPath);
    MakeConnections();
    MakeFolderMove();
    MakeLauncher();
    GameItem empty;
    // The language is still empty here, as setLanguage runs after construction. OpenDetail later
    // hands the panel a real game together with the current language.
    m_pDetail->SetGameItem(empty, m_sLanguage);
    m_pDetail->move(0, 45);
    m_pSetting->hide();
    m_pHelp->hide();
    m_pReload->hide();
}

// Creation order is also stacking order, since Qt puts a later child above its earlier siblings;
// BuildUiLayout corrects the cases where that does not fit. Objects handed to a Make function or a
// constructor have to exist by then, so moving a line can pass on a null pointer.
void TabHome::BuildUi() {
    AppInfo* info = &m_Info;
    m_pBackground = new QLabel(this);
    SetLabelPixmap(m_pBackground, 0, 0, Pic("TabHome_BackGround.png"));
    // Without the picture the label would keep a default size, and the page takes its own size
    // from this label at the end of BuildUi.
    if (m_pBackground->pixmap().isNull()) m_pBackground->resize(0, 0);
    // The first home page makes the download singletons and releases them.
    m_bOwnsDownloads = !DownloadManager::PeekInstance();
    m_pDownloader = HttpObj::GetInstance();
    m_pSetting = new iPhoneSetting(*info, m_Shell, this);
    m_pHelp = new iPhoneHelp(*info, m_Shell, this, m_pBoxes);
    m_pTitleBar = new QLabel(this);
    m_pTitle = new QLabel(this);
    m_pTitle->setFont(GetDefaultFont());
    m_pUserName = new QLabel(this);
    m_pStatusBar = new QLabel(this);
    m_pMenu = new TabHomeMenu(this);
    m_pListView = new GameListView(*info, this);
    m_pDetail = new GameDetail(*info, m_Shell, this, &CurrentDeviceKind);
    m_pSpinner = new QLabel(this);
    m_pSpinner->setObjectName(QStringLiteral("StatusSpinner"));
    m_pSpinnerMovie = new QMovie(Pic("loading.gif"), QByteArray(), this);
    m_pSpinner->setMovie(m_pSpinnerMovie);
    // May be null, which is why the later uses of m_pMsgBox test it first.
    m_pMsgBox = TAVIMsgBox::GetInstance(false);
    m_pProxy = iPhoneProxy::GetInstance();
    m_pProxy->SetMsgBoxParent(this);
    MakePhoneStatus();
    m_pAccount = new AccountSetting(*info, m_Shell, this);
    m_pLogin = new QPushButton(this);
    m_pLogout = new QPushButton(this);
    m_pBack = new QPushButton(this);
    m_pReload = new QPushButton(this);
    m_pStatusLine = new QPushButton(this);
    // Takes references to the account page and both login buttons, so it is made after them. The
    // destructor deletes it before them for the same reason.
    m_pAccountActions = new tavi::account::AccountActions(
        {m_ItemSet, *info, m_Shell, *m_pAccount, *m_pLogin, *m_pLogout, *this, m_pDownloader,
         [this](const QString& text, int style) { return ShowActionBox(text, style); }},
        this);

    m_pAccountRefreshTimer = new QTimer(this);
    m_pAccountRefreshTimer->setObjectName(QStringLiteral("AccountRefreshTimer"));
    // A configured time of 0 or less falls back to the timings' value, by default 60000 ms, one
    // refresh a minute. An interval of 0 would make the timer fire on every turn of the event
    // loop.
    const int refreshMs =
        info->m_AccountRefreshTime > 0 ? info->m_AccountRefreshTime : m_Timings.accountRefreshFallbackMs;
    m_pAccountRefreshTimer->start(refreshMs);
    m_pResumeTimer = new QTimer(this);
    // Gets its interval but is not started here; a login that was taken starts it.
    m_pResumeTimer->setInterval(m_Timings.resumeMs);
    // Neither check object is given a parent, so Qt does not delete them with the page and the
    // destructor has to.
    m_pUpdateCheck = new CheckIfTAVIUpdate(*info);
    m_pGameUpdateCheck = new CheckIfTAVIGameUpdate(m_Info);
    MakeUpdateOffers();
    m_pGameUpdateTimer = new QTimer(this);
    // One check per start. Starting it again while it runs begins the delay anew, so a login
    // within the 30 seconds pushes the check back.
    m_pGameUpdateTimer->setSingleShot(true);
    m_pGameUpdateTimer->setInterval(m_Timings.gameUpdateDelayMs);
    // The ownership question near the top has to be asked before this call: once the instance
    // exists, PeekInstance finds it, and no home page would count itself as the one to release it.
    m_pDownloadPage = DownloadManager::GetInstance(this, info->m_GamesFolder);
    // Works on the catalogue and the downloader, and must therefore exist before MakeConnections
    // wires its failure signals to the boxes.
    m_pInstaller = new tavi::catalogue::PackageInstaller(m_ItemSet, *m_pDownloader, *info, this);
    m_pInstaller->setObjectName(QStringLiteral("PackageInstaller"));
    MakeDownloads();
    // Comes last among the parts, because the navigator holds on to the menu, the list, the detail
    // panel, the Back button and the download page.
    MakeNavigator();

    // The timer belongs to the update offers, so MakeUpdateOffers has to run before this line.
    connect(m_pOffers->OfferTimer(), &QTimer::timeout, this, &TabHome::On_m_CheckUpdateTimer);
    connect(m_pAccountRefreshTimer, &QTimer::timeout, this, &TabHome::On_RefrashAccountTimer);
    connect(m_pResumeTimer, &QTimer::timeout, this, &TabHome::On_Resum);
    connect(m_pGameUpdateTimer, &QTimer::timeout, this, &TabHome::On_CheckGameUpdateTimeup);

    resize(m_pBackground->size());
    setObjectName(QStringLiteral("TabHome"));
    // The page filters its own events, which is how its key presses reach eventFilter below.
    installEventFilter(this);
}

void TabHome::BuildUiLayout() {
    m_pTitleBar->setGeometry(0, 0, 883, 42);
    m_pTitleBar->setStyleSheet(QStringLiteral("QLabel{border-image: url(") + Pic("titleBar_bg.png") +
                               QStringLiteral(")}"));
    m_pTitle->setStyleSheet(QStringLiteral("QLabel{font: bold 14pt; color: white}"));
    m_pTitle->setFont(GetDefaultFont());
    m_pTitle->setGeometry(89, 10, 140, 19);
    m_pUserName->setStyleSheet(
        QStringLiteral("QLabel{font-family: Arial; font-size: 11pt; color: lightblue;}"));
    m_pUserName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pUserName->setTextFormat(Qt::PlainText);
    m_pUserName->setGeometry(682, 12, 120, 22);
    PictureButton(m_pLogin, 812, 12, "SLogin.png", "SLogin_over.png", "SLogin_click.png", nullptr);
    PictureButton(m_pLogout, 812, 12, "SLogout.png", "SLogout_over.png", "SLogout_click.png", nullptr);
    // Both buttons share one place; Login lies on top, so Logout can be seen and clicked just
    // while Login is hidden.
    m_pLogout->stackUnder(m_pLogin);
    PictureButton(m_pBack, 25, 9, "btn_pre.png", "btn_pre_over.png", "btn_pre_click.png", "btn_pre_grey.png");
    // There is nothing to go back to until OpenDetail opens a game and enables the button.
    m_pBack->setEnabled(false);
    // Sits exactly where Back sits and is created later, so it covers Back whenever it is shown.
    PictureButton(m_pReload, 25, 9, "bt_big_reload.png", "bt_big_reload_over.png", "bt_big_reload_click.png",
                  "bt_big_reload_gray.png");
    m_pReload->hide();
    SetLabelPixmap(m_pStatusBar, 198, 10, Pic("loadingBar.png"));
    m_pStatusBar->setAlignment(Qt::AlignCenter);
    // The spinner is 16 px wide and ends 35 px before the bar's right edge. For a bar 400 px wide
    // at x 198 that gives 198 + 400 - 16 - 35 = 547, up to 563.
    m_pSpinner->setGeometry(m_pStatusBar->x() + m_pStatusBar->width() - 16 - 35, m_pStatusBar->y() + 5, 16,
                            16);
    m_pSpinner->hide();
    m_pStatusLine->setFocusPolicy(Qt::NoFocus);
    m_pStatusLine->setStyleSheet(
        QStringLiteral("QPushButton{ font-family: Arial; border: 0px; font-size: 12pt; background: "
                       "transparent; color: grey}"));
    // The transparent button lies over the status bar's picture and makes the whole bar clickable
    // for the log viewer. It covers the spinner too, hence the raise that follows.
    m_pStatusLine->setGeometry(m_pStatusBar->geometry());
    m_pSpinner->raise();
    m_pMenu->move(0, 42);
    m_pListView->setGeometry(0, 203, 880, 400);
    m_pListView->show();
    m_pDetail->move(0, 45);
    m_pSetting->setGeometry(5, 54, iPhoneSetting::kWidth, iPhoneSetting::kHeight);
    m_pSetting->hide();
    m_pHelp->setGeometry(5, 54, iPhoneHelp::kWidth, iPhoneHelp::kHeight);
    m_pHelp->hide();
    m_pAccount->move(5, 5);
    m_pAccount->stackUnder(m_pStatusLine);
    // This second call decides the final place: directly beneath the title bar, so the bar and the
    // title, name and buttons made after it stay visible over the account page.
    m_pAccount->stackUnder(m_pTitleBar);
    m_pDownloadPage->move(0, 0);
    m_pDownloadPage->stackUnder(m_pTitleBar);
    SetUserNameLabel(QString());
    UpdateStatusLine(m_pProxy->GetStatus());
    if (m_pMsgBox) m_pMsgBox->hide();
}

// Queued slots run from the event loop after the sender has returned, so they may open boxes or
// change the sender's widgets. The direct connections are those whose slot has to finish before
// the sender goes on.
void TabHome::MakeConnections() {
    constexpr auto Q = Qt::QueuedConnection;
    // Direct by need: this signal and the list's onItemEvent carry a GameItem by reference, which
    // a queued call could not hold on to.
    connect(m_pDetail, &GameDetail::DetailAction, this, &TabHome::On_DetailAction);
    connect(m_pListView, &GameListView::onItemEvent, this, &TabHome::On_ListViewEvent);
    connect(m_pListView, &GameListView::CategoryChanged, this, &TabHome::On_CategoryChanged);
    connect(m_pMenu, &TabHomeMenu::ClickEvent, this, &TabHome::On_MenuEvent);
    connect(m_pBack, &QPushButton::clicked, this, &TabHome::On_LastPage, Q);
    connect(m_pReload, &QPushButton::clicked, this, &TabHome::On_Reload, Q);
    connect(&m_ItemSet, &GameItemSet::OpenDialog, this, &TabHome::On_OpenDialog);
    // Direct as long as the catalogue emits from the GUI thread, so the list is refreshed before
    // the catalogue continues. A slow slot here holds the catalogue up.
    connect(&m_ItemSet, &GameItemSet::DataChanged, this, &TabHome::On_DataChanged);
    connect(&m_ItemSet, &GameItemSet::LoginResponse, this, &TabHome::On_LoginResponse);
    connect(&m_ItemSet, &GameItemSet::ItemLoadFinished, this, &TabHome::On_ItemsLoaded);
    connect(&m_ItemSet, &GameItemSet::ChangeUpdateServer, this, &TabHome::On_ChangeUpdateServer);
    connect(&m_ItemSet, &GameItemSet::ServerSpeedCheckDone, this, &TabHome::On_ServerSpeedCheckDone);
    connect(m_pProxy, &iPhoneProxy::StatusChangedEvent, this, &TabHome::On_StatusChanged, Q);
    connect(m_pProxy, &iPhoneProxy::DeviceChangedEvent, this, &TabHome::On_DeviceChangedEvent, Q);
    connect(m_pProxy, &iPhoneProxy::WizardFinished, this, &TabHome::On_WizardFinished, Q);
    connect(m_pSetting, &iPhoneSetting::iSettingStatus, this, &TabHome::On_SettingStatus, Q);
    connect(m_pHelp, &iPhoneHelp::iSettingStatus, this, &TabHome::On_SettingStatus, Q);
    if (m_pMsgBox) connect(m_pMsgBox, &TAVIMsgBox::OnClicked, this, &TabHome::On_MsgBoxEvent, Q);
    connect(m_pStatusLine, &QPushButton::clicked, this, &TabHome::ShowiPhoneLog, Q);
    connect(m_pLogin, &QPushButton::clicked, this, &TabHome::On_LogIn, Q);
    connect(m_pLogout, &QPushButton::clicked, this, &TabHome::On_LogOut, Q);
    connect(m_pAccount, &AccountSetting::AccountLogin, this, &TabHome::On_AccountLogin, Q);
    connect(m_pAccount, &AccountSetting::AccountEvent, this, &TabHome::On_AccountEvent, Q);
    connect(m_pAccount, &AccountSetting::AccountLoading, this, &TabHome::On_AccountLoading, Q);
    if (m_pMsgBox) connect(m_pMsgBox, &QDialog::accepted, this, &TabHome::On_MsgAccepted, Q);
    connect(m_pUpdateCheck, &CheckIfTAVIUpdate::CallUpdateProgram, this, &TabHome::On_CallUpdateProgram, Q);
    connect(m_pGameUpdateCheck, &CheckIfTAVIGameUpdate::CheckGameUpdateInfo, this,
            &TabHome::On_CheckGameUpdateInfo, Q);
    connect(m_pDownloader, &HttpObj::DownloadStart, this, &TabHome::On_HTTPDNStart, Q);
    connect(m_pDownloader, &HttpObj::BytesRead, this, &TabHome::On_HTTPDNProcessing, Q);
    // Exceptions and plain download errors share one slot with DownloadError below; the slot sees
    // just the game and the code.
    connect(m_pDownloader, &HttpObj::HttpExceptionEvent, this, &TabHome::On_HTTPDNError, Q);
    connect(m_pDownloader, &HttpObj::WritingFile, this, &TabHome::On_HTTPDNWritingFile, Q);
    connect(m_pDownloader, &HttpObj::FileDownloadFinished, this, &TabHome::On_HTTPDNFinish, Q);
    connect(m_pDownloader, &HttpObj::DownloadError, this, &TabHome::On_HTTPDNError, Q);
    connect(m_pDownloader, &HttpObj::ItemAdd, this, &TabHome::On_DownloadItemAdd);
    using tavi::catalogue::PackageInstaller;
    // Boxes run a modal loop: not inside the installer's own step.
    connect(m_pInstaller, &PackageInstaller::InstallFailed, this, &TabHome::ShowInstallFailed, Q);
    connect(m_pInstaller, &PackageInstaller::RemoveFailed, this, &TabHome::ShowRemoveFailed, Q);
    connect(m_pInstaller, &PackageInstaller::DiskSpaceShort, this, &TabHome::ShowDiskSpaceShort, Q);
    connect(&m_ItemSet, &GameItemSet::SaveFailed, this, &TabHome::ShowSaveFailed, Q);
    connect(m_pDownloadPage, &DownloadManager::DownloadPathChanged, this, &TabHome::On_DownloadPathChanged,
            Q);
    connect(m_pDownloadPage, &DownloadManager::CancelDownload, this, &TabHome::On_CancelDownload, Q);
    connect(m_pDownloadPage, &DownloadManager::PlayGame, this, &TabHome::On_PlayGame, Q);
    connect(m_pDownloadPage, &DownloadManager::UpdateGame, this, &TabHome::On_UpdateGame, Q);
    connect(m_pDownloadPage, &DownloadManager::PauseUpdateGame, this, &TabHome::On_DMPauseDownload);
    // Goes from the catalogue to the account page without passing through this page, so the
    // destructor has to cut it separately.
    connect(&m_ItemSet, &GameItemSet::PostError, m_pAccount, &AccountSetting::On_PostError, Q);
    using tavi::account::AccountActions;
    connect(m_pAccountActions, &AccountActions::ShowStatus, this, &TabHome::SetStatusText);
    // Hands the kept text in once more, which brings it back to the status line and sends it
    // through the log again.
    connect(m_pAccountActions, &AccountActions::RepeatStatus, this, [this] { SetStatusText(m_sStatusText); });
    connect(m_pAccountActions, &AccountActions::ShowUserName, this, &TabHome::SetUserNameLabel);
    connect(m_pAccountActions, &AccountActions::HomeTabAsked, this, [this] { emit TabEvent(EEUI_HOME); });
    connect(m_pAccountActions, &AccountActions::LoginPageAsked, this,
            [this] { emit TabEvent(EEUI_ACCOUNT); });
    // An answer of any kind stops the resume retries; LoginTaken starts them afresh together with
    // the delayed game update check.
    connect(m_pAccountActions, &AccountActions::LoginAnswered, this, [this] {
        if (m_pResumeTimer->isActive()) m_pResumeTimer->stop();
    });
    connect(m_pAccountActions, &AccountActions::LoginTaken, this, [this] {
        m_pResumeTimer->start(m_Timings.resumeMs);
        m_pGameUpdateTimer->start(m_Timings.gameUpdateDelayMs);
    });
    connect(m_pAccountActions, &AccountActions::LoggingOut, m_pListView, &GameListView::ResetCategory);
}

// The parts are deleted by hand, users before what they use. Left to Qt, the child widgets would
// go in the base class destructor, after the members, and the pages would outlive the catalogue
// whose games they point into.
TabHome::~TabHome() {
    // Gives the waiting offer's place in the boxes' line up.
    delete m_pOffers;
    m_pOffers = nullptr;
    // From here on signals sent during the teardown no longer reach slots that work with deleted
    // parts.
    disconnect(m_pDetail, nullptr, this, nullptr);
    disconnect(m_pListView, nullptr, this, nullptr);
    disconnect(m_pMenu, nullptr, this, nullptr);
    disconnect(&m_ItemSet, nullptr, this, nullptr);
    disconnect(m_pSetting, nullptr, this, nullptr);
    disconnect(m_pAccount, nullptr, this, nullptr);
    // The proxy is a singleton that may have been released before this page; m_pProxy would then
    // point to a deleted object.
    if (m_pProxy && iPhoneProxy::Exists()) disconnect(m_pProxy, nullptr, this, nullptr);

    // Saved while the catalogue is still complete. SaveFailed was disconnected above, so a failure
    // here opens no box.
    m_ItemSet.Save(QString());
    // An unpack under way stops; its package stays for the next start.
    delete m_pDownloads;
    m_pDownloads = nullptr;
    delete m_pInstaller;
    m_pInstaller = nullptr;

    delete m_pUpdateCheck;
    m_pUpdateCheck = nullptr;
    delete m_pGameUpdateCheck;
    m_pGameUpdateCheck = nullptr;
    // The earlier disconnect covered connections to this page; this one cuts PostError, which
    // leads straight to the account page.
    disconnect(&m_ItemSet, nullptr, m_pAccount, nullptr);
    // The actions work on the account page: they go first.
    delete m_pAccountActions;
    m_pAccountActions = nullptr;
    delete m_pAccount;
    m_pAccount = nullptr;

    for (QTimer* timer : {m_pAccountRefreshTimer, m_pGameUpdateTimer}) {
        timer->stop();
        timer->disconnect();
        delete timer;
    }
    m_pAccountRefreshTimer = m_pGameUpdateTimer = nullptr;
    // A second home page just borrows the download singletons. Releasing them there would take
    // them away from the page that made them.
    if (m_bOwnsDownloads) {
        DownloadManager::ReleaseInstance();
        HttpObj::ReleaseInstance();
    }
    m_pDownloadPage = nullptr;
    m_pDownloader = nullptr;
    // The pointer is reset after the delete, and setLanguage tests it before making a new timer.
    m_pResumeTimer->stop();
    m_pResumeTimer->disconnect();
    delete m_pResumeTimer;
    m_pResumeTimer = nullptr;

    // The movie feeds the spinner label, so it stops first, then the label goes, and the movie is
    // deleted after it.
    m_pSpinnerMovie->stop();
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_pLogin, m_pLogout, m_pBack, m_pReload, m_pStatusLine, m_pSpinner,
                                         m_pStatusBar, m_pUserName, m_pTitle, m_pTitleBar, m_pBackground})
        delete w;
    delete m_pSpinnerMovie;
    // These pages go while m_ItemSet, a member, is still alive.
    delete m_pMenu;
    delete m_pListView;
    delete m_pDetail;
    delete m_pHelp;
    delete m_pSetting;
    m_pMenu = nullptr;
    m_pListView = nullptr;
    m_pDetail = nullptr;
    m_pHelp = nullptr;
    m_pSetting = nullptr;

    // The box belongs to the main window, which releases it after its pages.
    if (TAVIMsgBox* box = TAVIMsgBox::GetInstance(false)) {
        if (box->isVisible()) box->hide();
    }
    // The pre-game dialog (made by the first launch) goes with it.
    if (m_pIntro) {
        // The dialog is made late, by the first launch, so a run without a game started has none
        // to delete.
        if (m_pIntro->isVisible()) m_pIntro->hide();
        delete m_pIntro;
        m_pIntro = nullptr;
    }
}

// Defined here because turning the guarded pointer into a plain one needs the full class, which
// the header just declares. Null once the singleton is gone.
DownloadManager* TabHome::DownloadPage() const { return m_pDownloadPage; }

void TabHome::setLanguage(const QString& sLanguage) {
    m_sLanguage = sLanguage;
    m_ItemSet.setLanguage(sLanguage);
    // Set before the call below, which looks at it. When the server test is not done yet, the flag
    // stays for On_ServerSpeedCheckDone to pick up.
    m_bResumePending = true;
    ResumeInterruptedOnce();
    if (!m_pResumeTimer) {
        m_pResumeTimer = new QTimer(this);
        m_pResumeTimer->setInterval(m_Timings.resumeMs);
        connect(m_pResumeTimer, &QTimer::timeout, this, &TabHome::On_Resum);
    }
}

void TabHome::StartUpdateCheck(bool bAsked) { m_pOffers->StartCheck(bAsked, m_sLanguage); }

void TabHome::On_ChangeUpdateServer() {
    // A new update server leads to an unasked check, but not once an offer has been counted.
    if (m_pOffers->OfferCount() <= 0) StartUpdateCheck(false);
}

// The text is kept for StatusText and for the RepeatStatus signal, which sends it through here
// again.
void TabHome::SetStatusText(const QString& sText) {
    m_sStatusText = sText;
    AddStatusLog(sText);
}

bool TabHome::PrepareExit() {
    m_ItemSet.SetDownloadEnabled(true);
    bool idle = m_ItemSet.IsDownloadBusy();
    // At most exitPolls rounds of exitPollMs: with the defaults 100 times 100 ms, about ten
    // seconds, plus whatever the processed events take. Slots can run inside the wait, so the
    // caller must be ready for re-entry.
    for (int i = 0; !idle && i < m_Timings.exitPolls; ++i) {
        // A transfer can only end through the event loop, so the wait runs it.
        QDeadlineTimer deadline(m_Timings.exitPollMs);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Sleeps at most 5 ms, and less when the round is nearly over, so the wait neither
            // spins nor overshoots by much.
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(5, deadline.remainingTime())));
        }
        idle = m_ItemSet.IsDownloadBusy();
    }
    return idle;
}

bool TabHome::ClosePopups() {
    // Hidden in any case, even when the disk space box then makes the answer false.
    if (m_pIntro && m_pIntro->isVisible()) m_pIntro->hide();
    TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
    if (box && box->isVisible()) {
        // The flag counts only while the box is visible, so a message box that is already hidden
        // never holds the caller up.
        if (m_bDiskBoxOpen) return false;
        box->hide();
    }
    return true;
}

bool TabHome::IsPhonePromptVisible() const { return m_pSetting && m_pSetting->IsPromptVisible(); }

bool TabHome::ClosePhonePrompt() {
    // False tells the caller that there was nothing to close.
    if (!IsPhonePromptVisible()) return false;
    m_pSetting->ClosePinPrompt();
    return true;
}

// The phone page's PIN prompt is asked separately, since m_bBusy does not cover it.
bool TabHome::IsBusy() const { return m_bBusy.IsBusy() || (m_pSetting && m_pSetting->IsPinPromptActive()); }

bool TabHome::IsLoggedIn() const { return m_pAccountActions->IsLoggedIn(); }

void TabHome::SetUserNameLabel(const QString& sName) {
    // Names up to 12 characters stay whole; one of 13 becomes its first 12 and three dots, so that
    // it fits the 120 px label.
    m_pUserName->setText(sName.size() > 12 ? sName.left(12) + QStringLiteral("...") : sName);
}

void TabHome::On_RefrashAccountTimer() { m_pAccountActions->RefreshAccount(); }

void TabHome::On_Reload() {
    // Locks the button before the reload starts, so a second click cannot begin another. The
    // account page's AccountLoading signal with false unlocks it.
    On_AccountLoading(true);
    m_pAccount->Reload();
}

void TabHome::On_AccountLoading(bool isLoading) { m_pReload->setEnabled(!isLoading); }

// Watches for Ctrl and Q held together, in either order, and opens the phone page's QR code.
// Presses and releases of these two keys are consumed; other keys return false, go on to the
// widget and leave both flags alone.
bool TabHome::eventFilter(QObject* watched, QEvent* event) {
    // Besides the page itself, an object is accepted when it bears the page's name.
    if (watched != this && watched->objectName() != QLatin1String("TabHome")) return false;
    if (event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        if (key == Qt::Key_Q)
            m_bQDown = true;
        else if (key == Qt::Key_Control)
            m_bCtrlDown = true;
        else
            return false;
        // A held Ctrl sends no second press: Q pressed again while it is
        // held (the flags were cleared by the first opening) opens again.
        if (keyEvent->modifiers() & Qt::ControlModifier) m_bCtrlDown = true;
        if (m_bQDown && m_bCtrlDown) {
            // Both are cleared at once, because the releases may go to another widget when the
            // page changes and would then leave the flags set.
            m_bQDown = false;
            m_bCtrlDown = false;
            // The tab is asked for first, so the phone page can come up before its QR code is
            // opened.
            emit TabEvent(EEUI_PHONE_PAGE);
            m_pSetting->On_QRCodeClick();
            // Keeps later key events coming to the page, whose filter watches them.
            setFocus();
        }
        return true;
    }
    if (event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Q)
            m_bQDown = false;
        else if (key == Qt::Key_Control)
            m_bCtrlDown = false;
        else
            return false;
        return true;
    }
    return false;
}
