/*
 * Builds the frameless main window, wires its buttons, tray menu and home page, and carries out
 * what they and the single-instance frames ask for. The constructor sets up the message box and
 * the status timer; Init creates and places the widgets, ShowMe connects them and picks the first
 * page, and StartServices sets the flag that lets outside commands in. Tab buttons and home-page
 * codes share the same slots, with SelectTab changing pictures and page. Closing hides the window,
 * while On_MenuExit ends the event loop; the destructor takes the parts down in a fixed order.
 */
#include <tavi/shell/ulexgame.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/core/widgethelper.h>
#include <tavi/phone/desktopphoneui.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/pairbooksetting.h>
#include <tavi/shell/about.h>
#include <tavi/shell/eventobj.h>
#include <tavi/shell/startupshortcut.h>
#include <tavi/shell/tabhome.h>
#include <tavi/ui/appmask.h>
#include <tavi/ui/boxline.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/tavimsgbox02.h>
#include <tavi/ui/taviwebview.h>
#include <tavi/ui/welcomemsgbox.h>
#include <tavi/ui/windowcodes.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QtDebug>

namespace {

// One row for each button of the left column: the part of its picture names, its top edge and the
// page it opens.
struct TabSpec {
    const char* name;  // in the picture names
    int y;
    HomePageNumber page;
};
// The row number is the tab number. It must agree with m_pTabs, with the slot table in ShowMe and
// with the numbers the click slots pass to SelectTab.
constexpr TabSpec kTabs[6] = {
    {"home", 113, HP_HOME},       {"myGames", 159, HP_MY_GAMES},   {"setting", 205, HP_PHONE},
    {"account", 251, HP_ACCOUNT}, {"download", 297, HP_DOWNLOADS}, {"help", 343, HP_HELP},
};
// Must stay the row of "download" in kTabs: BuildUiLayout styles that button differently from the
// others.
constexpr int kDownloadTab = 4;

QString Pic(const QString& name) { return GetGameImagePath(name); }

// A border-image is stretched to the button and does not size it, so the caller has to set the
// geometry itself.
QString TabStyle(const QString& picture) {
    return QStringLiteral("QPushButton{border: 0px; border-image: url(") + Pic(picture) +
           QStringLiteral("); text-align: mid left; font: bold 14pt; color: white}");
}

}  // namespace

ulexGame::ulexGame(const ProgramServices& services, QWidget* parent, tavi::shell::MainWindowTimings timings)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_Info(services.info),
      m_Shell(services.shell),
      m_AccountStatus(services.status),
      m_Timings(timings) {
    // Lets the desktop show through where the background picture is transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    // The pages' web views are made when first shown.
    PrepareForWebViews(this);
    m_pBoxes = new tavi::ui::BoxLine(this);
    m_pMsgBox = TAVIMsgBox::GetInstance(true);
    m_pMsgBox->SetBoxLine(m_pBoxes);
    connect(m_pMsgBox, &TAVIMsgBox::LinkToOpen, this,
            [this](const QString& link) { m_Shell.OpenLink(link); });
    m_pStatusTimer = new QTimer(this);
    connect(m_pStatusTimer, &QTimer::timeout, this, &ulexGame::On_CheckUserStatusTimer);
    // Runs from construction on, so its slot can be called before Init has built the pages.
    m_pStatusTimer->start(m_Timings.statusMs);
}

ulexGame::~ulexGame() {
    // Frames that arrive while the window is taken down are not obeyed.
    m_bStartupFinished = false;
    // The connection and advertisement timers are made in ShowMe, so they are still null when the
    // window goes before that.
    for (QTimer* timer : {m_pConnectTimer, m_pStatusTimer, m_pNewsTimer})
        if (timer) timer->stop();
    const QString temp =
        JoinPath(JoinPath(GetAppDataPath(), QStringLiteral("TAVI")), QStringLiteral("tempHTML.html"));
    if (QFileInfo::exists(temp)) QFile::remove(temp);
    // The rotator's signals point at the event button: it goes first.
    delete m_pEvents;
    m_pEvents = nullptr;
    delete m_pAbout;
    m_pAbout = nullptr;

    // Everything here but the message box and the phone proxy belongs to
    // this window. Its pages follow the proxy's signals, so they end now,
    // before the proxy goes, rather than after this body.
    if (m_pTrayIcon) m_pTrayIcon->hide();
    // Direct children are enough: each one deletes the widgets inside it, and a recursive list
    // would delete those twice. The tray icon is no widget, so it is not in the list and goes
    // later with the base class.
    const QList<QWidget*> children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Cleared before the deletion, so that code which runs meanwhile and checks these pointers
    // finds null and not a half-destroyed page.
    m_pTabHome = nullptr;
    m_pJoyNotice = nullptr;
    m_pTrayMenu = nullptr;
    m_pOverlay = nullptr;
    qDeleteAll(children);
    TAVIMsgBox::ReleaseInstance();
    m_pMsgBox = nullptr;
    qDebug().noquote() << "ulexGame::~ulexGame"
                       << " , start iPhoneProxy::ReleaseInstance()";
    iPhoneProxy::ReleaseInstance();
    qDebug().noquote() << "ulexGame::~ulexGame"
                       << " , end iPhoneProxy::ReleaseInstance()";
}

QString ulexGame::PairbookPath() { return PairbookSetting::DefaultFilePath(); }

// Loads the pairing file again on each call, so a pairing stored since the last call counts. With
// no stored pairing the answer rests on m_DeviceConnected.
bool ulexGame::HasPairedDevice() {
    PairbookSetting* book = PairbookSetting::GetInstance();
    bool paired = false;
    if (book) {
        book->LoadSetting(PairbookPath());
        paired = book->Count() > 0;
    }
    return paired || m_Info.m_DeviceConnected;
}

QPushButton* ulexGame::TabButton(int index) const {
    return index >= 0 && index < 6 ? m_pTabs[index] : nullptr;
}

// ---- Start-up ---------------------------------------------------------------

void ulexGame::Init() {
    qDebug().noquote() << "ulexGame::Init , Load file : " << Pic(QStringLiteral("appIcon.ico"));
    iPhoneProxy* proxy = iPhoneProxy::GetInstance();
    // Before the home page is built: it hands the proxy its boxes' parent.
    proxy->SetUi(std::make_unique<tavi::phone::DesktopPhoneUi>(m_Info, m_Shell, *proxy, m_pMsgBox));
    // BuildUi must come first, because BuildUiLayout measures, stacks and connects the widgets it
    // makes.
    BuildUi();
    BuildUiLayout();
    hide();
    // Possible only now that BuildUi has made the home page.
    proxy->SetMainWindow(m_pTabHome);
}

void ulexGame::BuildUi() {
    // Made without a parent, so the destructor deletes it by hand. The child widgets below are
    // stacked in the order they are made: the background lies at the bottom, and later ones cover
    // earlier ones until BuildUiLayout rearranges them.
    if (!m_pEvents) m_pEvents = new EventObj(m_Info, m_Shell);
    m_pBackground = new QLabel(this);
    SetLabelPixmap(m_pBackground, 0, 0, Pic(QStringLiteral("ulexMain.png")));
    // The picture sets the window's size. BuildUiLayout reads width() and height() to place the
    // frame buttons and the controller picture, so this has to be done before it.
    resize(m_pBackground->size());
    m_pDragBar = new QLabel(this);
    m_pBtnEvent = new QPushButton(this);
    for (QPushButton*& tab : m_pTabs) tab = new QPushButton(this);
    m_pTabHome = new TabHome(m_Info, m_Shell, this, {}, m_pBoxes);
    m_pJoyNotice = new TAVIMsgBox02(m_Info, this);
    m_pBtnUpdate = new QPushButton(this);
    m_pBtnClose = new QPushButton(this);
    m_pBtnMin = new QPushButton(this);
    m_pTrayIcon = new QSystemTrayIcon(this);
    m_pTrayMenu = new QMenu(this);
    m_pControllers = new QLabel(this);
    m_pOverlay = AppMask::GetInstance(this);
}

void ulexGame::BuildUiLayout() {
    m_pDragBar->setGeometry(5, 5, 1009, 106);
    // The filter sees a press on the bar before the window does and arms the drag there; presses
    // elsewhere do not move the window.
    m_pDragBar->installEventFilter(this);
    m_pTabHome->move(134, 111);
    for (int i = 0; i < 6; ++i) {
        QPushButton* tab = m_pTabs[i];
        tab->setFocusPolicy(Qt::NoFocus);
        const QString name = QLatin1String(kTabs[i].name);
        if (i == kDownloadTab) {
            SetButtonStyle(tab, -5, kTabs[i].y, QStringLiteral("btn_bk_download.png"),
                           QStringLiteral("btn_bk_download_over.png"),
                           QStringLiteral("btn_bk_download_over.png"), QString(), QString());
        } else {
            tab->setGeometry(-5, kTabs[i].y, 170, 43);
            tab->setStyleSheet(TabStyle(QStringLiteral("btn_bk_") + name + QStringLiteral(".png")));
        }
    }
    m_pBtnUpdate->setFocusPolicy(Qt::NoFocus);
    SetButtonStyle(m_pBtnUpdate, -5, 440, QStringLiteral("check_for_updates.png"),
                   QStringLiteral("check_for_updates_click.png"),
                   QStringLiteral("check_for_updates_click.png"), QString(), QString());
    m_pBtnClose->setFocusPolicy(Qt::NoFocus);
    SetButtonStyle(m_pBtnClose, 0, 5, QStringLiteral("btn_close.png"), QStringLiteral("btn_close_over.png"),
                   QStringLiteral("btn_close_over.png"), QString(), QString());
    // Placed after styling, since the position depends on the button's width. In a window 1000
    // wide, a button 30 wide goes to x = 965, and a minimise button of the same width then goes to
    // 965 - 5 - 30 = 930.
    m_pBtnClose->move(width() - m_pBtnClose->width() - 5, 5);
    m_pBtnMin->setFocusPolicy(Qt::NoFocus);
    SetButtonStyle(m_pBtnMin, 0, 5, QStringLiteral("btn_min.png"), QStringLiteral("btn_min_over.png"),
                   QStringLiteral("btn_min_over.png"), QString(), QString());
    m_pBtnMin->move(m_pBtnClose->x() - 5 - m_pBtnMin->width(), 5);
    SetLabelPixmap(m_pControllers, 0, 0, Pic(QStringLiteral("TAVI_BOTTOMLEFT_CONTROLLERS.png")));
    m_pControllers->move(0, height() - m_pControllers->height());
    m_pOverlay->move(0, 0);
    m_pOverlay->hide();
    // The home page goes under the controller notice first, then the left column under the home
    // page. The Update button was made after the page and would otherwise lie over its edge.
    m_pTabHome->stackUnder(m_pJoyNotice);
    KeepLeftColumnUnderHome();
    // Connected before Start, because Start emits the first change_event inside the call and an
    // unconnected button would miss it. With no event for today nothing is connected and the
    // button is hidden.
    if (m_pEvents->ImportData(GetProgramFolder() + QStringLiteral("/ADS/event/TaviEvent.dat"))) {
        connect(m_pEvents, &EventObj::change_event, this, &ulexGame::On_EventChange, Qt::DirectConnection);
        connect(m_pBtnEvent, &QPushButton::clicked, m_pEvents, &EventObj::On_btnClicked,
                Qt::DirectConnection);
        m_pEvents->Start();
    } else {
        m_pBtnEvent->hide();
    }
}

void ulexGame::ShowWelcome() {
    // Made only to be shown: its web views start the web engine.
    if (!m_Info.m_ShowWelcome) return;
    WelcomeMsgBox welcome(m_Info, m_Shell);
    // Has to be watched before ShowPage, which returns only when the page is closed.
    m_pBoxes->Watch(&welcome);
    welcome.ShowPage(true);
}

void ulexGame::setLanguage(const QString& sLanguage) {
    const QString code = sLanguage.trimmed();
    // A blank code, or a call before Init, leaves the language as it is.
    if (!code.isEmpty() && m_pTabHome) m_pTabHome->setLanguage(code);
}

void ulexGame::TakeStartupLogin() {
    if (m_pTabHome) m_pTabHome->TakeStartupLogin();
}

void ulexGame::ShowMe() {
    AppInfo* info = &m_Info;
    MakeDirIfMissing(info->m_GamesPath);
    MakeDirIfMissing(info->m_DownloadPath);

    // Queued, so the slot runs from the event loop once the button has finished with its click.
    // Hiding the window, or running a page change that processes events, then does not happen
    // inside the button's own handler.
    connect(m_pBtnUpdate, &QPushButton::clicked, this, &ulexGame::On_UpdateClicked, Qt::QueuedConnection);
    connect(m_pBtnClose, &QPushButton::clicked, this, &ulexGame::On_ExitClicked, Qt::QueuedConnection);
    connect(m_pBtnMin, &QPushButton::clicked, this, &ulexGame::On_MinClicked, Qt::QueuedConnection);
    // In the order of kTabs: entry i must select tab i, or a button would open another button's
    // page.
    void (ulexGame::*tabSlots[6])() = {&ulexGame::On_Home_Clicked,    &ulexGame::On_MyHome_Clicked,
                                       &ulexGame::On_Setting_Clicked, &ulexGame::On_Account_Clicked,
                                       &ulexGame::On_DM_Clicked,      &ulexGame::On_HELP_Clicked};
    for (int i = 0; i < 6; ++i)
        connect(m_pTabs[i], &QPushButton::clicked, this, tabSlots[i], Qt::QueuedConnection);
    connect(m_pTabHome, &TabHome::TabEvent, this, &ulexGame::On_TabEvents, Qt::QueuedConnection);
    connect(m_pTabHome, &TabHome::TAVIExit, this, &ulexGame::On_MenuExit, Qt::QueuedConnection);
    connect(m_pTrayIcon, &QSystemTrayIcon::activated, this, &ulexGame::iconActivated, Qt::DirectConnection);

    // The menu is filled once; a further call keeps the entries and does not add them again.
    if (!m_pActAutoStart) {
        m_pActAutoStart = m_pTrayMenu->addAction(tr("AutoStart"));
        m_pActAutoStart->setCheckable(true);
        m_pActOpen = m_pTrayMenu->addAction(tr("Open"));
        m_pActUpdate = m_pTrayMenu->addAction(tr("Update"));
        m_pActGuide = m_pTrayMenu->addAction(tr("Connection Guide"));
        m_pActWizard = m_pTrayMenu->addAction(tr("Wizard"));
        m_pActAbout = m_pTrayMenu->addAction(tr("About"));
        m_pActExit = m_pTrayMenu->addAction(tr("Exit"));
        connect(m_pActAutoStart, &QAction::triggered, this, &ulexGame::On_MenuStart);
        connect(m_pActOpen, &QAction::triggered, this, &ulexGame::On_MenuOpen);
        connect(m_pActUpdate, &QAction::triggered, this, &ulexGame::On_MenuUpdate);
        connect(m_pActGuide, &QAction::triggered, this, &ulexGame::On_MenuGuide);
        // The entry is not checkable, so triggered passes false and On_MenuWizard opens the wizard
        // at 1, 2. The guide entry goes through On_MenuGuide, which passes true and opens it at 0,
        // 0.
        connect(m_pActWizard, &QAction::triggered, this, &ulexGame::On_MenuWizard);
        connect(m_pActAbout, &QAction::triggered, this, &ulexGame::On_MenuAbout);
        connect(m_pActExit, &QAction::triggered, this, &ulexGame::On_MenuExit);
    }
    m_pTrayIcon->setIcon(QIcon(Pic(QStringLiteral("appIcon.ico"))));
    m_pTrayIcon->setContextMenu(m_pTrayMenu);
    setWindowTitle(QStringLiteral("TAVI"));
    SetLabelPixmap(m_pBackground, 0, 0, Pic(QStringLiteral("ulexMain.png")));

    // Made but not started here: the connection timer starts at the end of ShowMe, the
    // advertisement timer is left to StartAdvertisementTimer.
    if (!m_pConnectTimer) {
        m_pConnectTimer = new QTimer(this);
        connect(m_pConnectTimer, &QTimer::timeout, this, &ulexGame::On_CheckConnectTimer);
        m_pConnectTimer->setInterval(m_Timings.connectMs);
        m_pNewsTimer = new QTimer(this);
        connect(m_pNewsTimer, &QTimer::timeout, this, &ulexGame::On_m_ShowNewsTimer);
        m_pNewsTimer->setInterval(m_Timings.newsMs);
    }

    // Decides the first page: the home tab when a device is known, otherwise the phone tab, where
    // one can be connected.
    const bool paired = HasPairedDevice();
    if (paired) {
        On_Home_Clicked();
        if (info->m_MenuPage == 2) {
            m_pTabHome->ShowToolsList();
        }
    } else {
        On_Setting_Clicked();
    }

    iPhoneProxy* proxy = iPhoneProxy::GetInstance();
    if (proxy->IsWizardVisible()) {
        proxy->SetWizardParent(this);
        QCoreApplication::processEvents();
        proxy->SetWizardParent(nullptr);
    }
    QCoreApplication::processEvents();

    if (!paired) SyncStartupShortcut();
    {
        // The tick shows the stored option. The blocker keeps the action from announcing this as a
        // change, and lasts to the end of the braces.
        const QSignalBlocker block(m_pActAutoStart);
        m_pActAutoStart->setChecked(info->m_AutoRun);
    }

    m_pConnectTimer->start();
    // Shown even in auto mode, because showEvent is what puts up the tray icon and schedules the
    // web engine. Without it the hidden program would have no icon to be opened from. The
    // advertisement then waits for On_MenuOpen.
    show();
    if (info->m_AutoMode) {
        hide();
        qDebug("ulexGame::ShowMe , hidden in the notification area");
    } else {
        StartAdvertisementTimer();
        qDebug("ulexGame::ShowMe , shown");
    }
}

void ulexGame::StartServices() {
    // False here, true from the Update button and the tray menu, where the user asked for the
    // check.
    m_pTabHome->StartUpdateCheck(false);
    iPhoneProxy::GetInstance()->StartSearch();
    // Set last, so a frame handled during the two calls above is still ignored.
    m_bStartupFinished = true;
}

void ulexGame::CheckNewGames() {
    m_pTabHome->SetStatusText(tr("Checking for new games."));
    m_pTabHome->ItemSet().DownloadHomeList();
}

void ulexGame::ShowWizardIfNeeded() {
    // Needs both: no known device and m_WasRun set.
    if (HasPairedDevice() || !m_Info.m_WasRun) return;
    On_Setting_Clicked();
    QCoreApplication::processEvents();
    // Asked after the events have run, since they may have hidden the window. In auto mode it is
    // hidden from the start, and no wizard comes up over the desktop.
    if (isVisible()) iPhoneProxy::GetInstance()->ShowWizardPage(true, 0, 0);
}

void ulexGame::SyncStartupShortcut() {
    StartupShortcut shortcut;
    QString folder;
    // Anything but 0 means there is no startup folder to work with, and the entry is left alone.
    if (shortcut.GetStartupPath(folder) != 0) return;
    const QString link = folder + StartupShortcut::LinkFileName();
    if (m_Info.m_AutoRun) {
        // Called whether or not the entry exists, while the removal below is tried only when there
        // is one.
        if (shortcut.CreateShortcut(QCoreApplication::applicationFilePath(), QStringLiteral("automode=true"),
                                    GetProgramFolder(), link, QStringLiteral("TAVI")) != 0)
            qDebug("ulexGame::ShowMe , the autostart entry cannot be written");
    } else if (QFileInfo::exists(link)) {
        shortcut.DeleteShortcut(link);
    }
}

// ---- Native messages ----------------------------------------------------------

bool ulexGame::winEvent(const tavi::portal::PortalFrame& message) {
    using namespace tavi::portal;
    if (message.message == kWmCopyData) {
        // Copied data of another kind counts as handled and is dropped, so the caller does not
        // pass it on.
        if (message.lParam != kPortalCommandData) return true;
        // Before StartServices the tray icon and the pages may not exist
        // yet (the login dialog runs before Init): the command would act on
        // a window that is not built.
        if (!m_bStartupFinished) {
            qDebug("ulexGame::winEvent , portal command before the start-up finished: ignored");
            return true;
        }
        ParsePortalCommand(CommandTextOf(message.data));
        return true;
    }
    // Both parameters must carry the wake-up value; one alone falls through to the activation
    // test.
    if (message.wParam == kWakeUpParam && message.lParam == kWakeUpParam) {
        if (!m_bStartupFinished) {
            qDebug("ulexGame::winEvent , wake-up before the start-up finished: ignored");
            return true;
        }
        qDebug("ulexGame::winEvent , wake-up");
        if (isMinimized())
            showNormal();
        else
            show();
        raise();
        activateWindow();
        return true;
    }
    // An activation is reported as handled without further action; other messages are left to the
    // caller.
    return message.message == kWmActivate;
}

// Takes one command per line, with the parts split by semicolons. "set;minimized\r\nset;close"
// gives two lines: the first minimises the window, the second hides it. value() returns an empty
// string for a missing part, so a bare "set" matches neither argument and does nothing.
void ulexGame::ParsePortalCommand(const QString& sCommand) {
    for (const QString& line : sCommand.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        const QString verb = fields.value(0).simplified();
        const QString arg = fields.value(1).simplified();
        if (verb != QLatin1String("set")) continue;
        if (arg == QLatin1String("minimized")) {
            qDebug("ulexGame::ParsePortalCommand , set minimized");
            showMinimized();
        } else if (arg == QLatin1String("close")) {
            qDebug("ulexGame::ParsePortalCommand , set close");
            // Takes the same way as the Close button: the window goes to the tray and the program
            // keeps running.
            On_ExitClicked();
        }
    }
}

// ---- Tabs ---------------------------------------------------------------------

void ulexGame::KeepLeftColumnUnderHome() {
    // The tab buttons and the Update button reach 31 and 11 pixels into the
    // home page: under it, they never cover the edge of its page (the back
    // button, the menu bar's arrow, the game list). A selected tab shows
    // its own picture.
    for (QPushButton* tab : m_pTabs) tab->stackUnder(m_pTabHome);
    m_pBtnUpdate->stackUnder(m_pTabHome);
}

// index must be 0 to 5; it is not checked. For 2, the third button gets btn_setting.png, the other
// five get their btn_bk_ pictures, and the home page turns to HP_PHONE.
void ulexGame::SelectTab(int index) {
    for (int i = 0; i < 6; ++i) {
        const QString name = QLatin1String(kTabs[i].name);
        const QString prefix = i == index ? QStringLiteral("btn_") : QStringLiteral("btn_bk_");
        // The present position is handed back in, so a change of picture leaves the button where
        // it is.
        SetButtonStyle(m_pTabs[i], m_pTabs[i]->x(), m_pTabs[i]->y(), prefix + name + QStringLiteral(".png"),
                       prefix + name + QStringLiteral("_over.png"),
                       prefix + name + QStringLiteral("_over.png"), QString(), QString());
    }
    KeepLeftColumnUnderHome();
    m_pTabHome->ShowPage(kTabs[index].page);
    // Lets the new page paint before the caller goes on. Queued clicks and timers can run in here
    // too, so a caller must not rely on window state it read before the call.
    QCoreApplication::processEvents();
}

void ulexGame::On_Home_Clicked() { SelectTab(0); }
void ulexGame::On_MyHome_Clicked() { SelectTab(1); }
void ulexGame::On_Setting_Clicked() { SelectTab(2); }
void ulexGame::On_Account_Clicked() { SelectTab(3); }
void ulexGame::On_DM_Clicked() { SelectTab(4); }
void ulexGame::On_HELP_Clicked() { SelectTab(5); }

// Codes come from the home page through a queued connection, so the page has finished its own work
// when they arrive. Most are passed to the slot a button or menu entry uses; unknown codes are
// ignored.
void ulexGame::On_TabEvents(int iCode) {
    switch (iCode) {
    case EEUI_NORMAL:
        qDebug("ulexGame::On_TabEvents , EEUI_NORMAL");
        On_Home_Clicked();
        break;
    case EEUI_DETAIL: qDebug("ulexGame::On_TabEvents , EEUI_DETAIL"); break;
    case EEUI_BLOCK_APP: On_DoBlockingApp(true); break;
    case EEUI_UNBLOCK_APP: On_DoBlockingApp(false); break;
    case EEUI_HOME: On_Home_Clicked(); break;
    case EEUI_MY_GAMES: On_MyHome_Clicked(); break;
    case EEUI_PHONE_PAGE: On_Setting_Clicked(); break;
    case EEUI_ACCOUNT: On_Account_Clicked(); break;
    case EEUI_DOWNLOADS: On_DM_Clicked(); break;
    case EEUI_PROGRAM_UPDATE: On_MenuUpdate(false); break;
    case EEUI_HELP_PAGES:
        m_Shell.OpenLink(
            JoinPath(JoinPath(GetProgramFolder(), QStringLiteral("Q&A")), QStringLiteral("index.htm")));
        break;
    case EEUI_WIZARD_START: On_MenuWizard(true); break;
    case EEUI_WIZARD_DEVICE: On_MenuWizard(false); break;
    case EEUI_CONTROLLER_NOTICE:
        if (m_Info.m_ShowJoysticMsg && m_pJoyNotice) {
            const iPhoneProxy* proxy = iPhoneProxy::GetInstance();
            // The notice stays on top unless one of the wizards is open, which it would otherwise
            // cover.
            const bool onTop = !proxy->IsWizardVisible() && !proxy->IsWizardVisible_2P();
            // Changing a window flag hides the widget in Qt, so show() has to follow.
            m_pJoyNotice->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
            m_pJoyNotice->show();
        }
        break;
    default: break;
    }
}

void ulexGame::On_DoBlockingApp(bool bShow) {
    if (bShow) {
        // Raised each time, because widgets stacked since the last use could lie above it and
        // still take clicks.
        m_pOverlay->show();
        m_pOverlay->raise();
        m_pOverlay->StartMovie();
    } else {
        m_pOverlay->hide();
        m_pOverlay->StopMovie();
    }
    // Paints at once and does not wait for the event loop, so the change is visible even if the
    // caller starts long work next.
    repaint();
}

// ---- Frame buttons and tray -----------------------------------------------------

void ulexGame::On_UpdateClicked() { m_pTabHome->StartUpdateCheck(true); }

void ulexGame::On_MinClicked() { showMinimized(); }

// Hides the window and does not end the program. The balloon comes with the first call that finds
// a tray icon; until then the notice stays pending.
void ulexGame::On_ExitClicked() {
    hide();
    if (!m_bTrayNoticePending || !m_pTrayIcon) return;
    m_bTrayNoticePending = false;
    ++m_iTrayNoticeCount;
    m_pTrayIcon->showMessage(tr("TrayIcon Title"), tr("TAVI down to tray."), QSystemTrayIcon::Information,
                             5000);
}

void ulexGame::iconActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger: On_MenuOpen(false); break;
    // The menu itself needs no code here: Qt opens the one given to setContextMenu.
    case QSystemTrayIcon::Context:
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::MiddleClick: qDebug("ulexGame::iconActivated , MiddleClicke"); break;
    default: qDebug("ulexGame::iconActivated , Unknown or defaul clicked"); break;
    }
}

void ulexGame::RaiseToTop() {
    raise();
    activateWindow();
}

void ulexGame::On_MenuOpen(bool) {
    if (isVisible()) return;
    // In auto mode ShowMe did not start the advertisement, so the first opening does. The flag
    // keeps later openings from starting it again.
    if (m_Info.m_AutoMode && !m_bAdArmedInAutoMode) {
        m_bAdArmedInAutoMode = true;
        StartAdvertisementTimer();
    }
    // The layout's own size (the background picture's): a smaller size
    // would cut off the bottom of the page.
    if (m_pBackground) resize(m_pBackground->size());
    if (isMinimized()) {
        showNormal();
        repaint(rect());
    } else {
        RaiseToTop();
        showNormal();
    }
    update();
}

void ulexGame::On_MenuUpdate(bool) {
    m_pTabHome->SetStatusText(tr("Checking Update...."));
    if (m_pAbout && m_pAbout->isVisible()) m_pAbout->hide();
    // No check is started while the wizard is open.
    if (iPhoneProxy::GetInstance()->IsWizardVisible()) return;
    m_pTabHome->StartUpdateCheck(true);
}

void ulexGame::On_MenuGuide(bool) { On_MenuWizard(true); }

void ulexGame::On_MenuWizard(bool bFromStart) {
    if (!iPhoneProxy::Exists()) return;
    iPhoneProxy* proxy = iPhoneProxy::GetInstance();
    // An open wizard or phone prompt keeps its place, and the request is dropped. Otherwise the
    // popups and the About box are closed first, so they do not stand in the wizard's way.
    if (proxy->IsWizardVisible() || m_pTabHome->IsPhonePromptVisible()) return;
    m_pTabHome->ClosePopups();
    if (m_pAbout) m_pAbout->hide();
    if (bFromStart)
        proxy->ShowWizardPage(true, 0, 0);
    else
        proxy->ShowWizardPage(true, 1, 2);
}

void ulexGame::On_MenuAbout(bool) {
    if (!iPhoneProxy::Exists() || m_pTabHome->IsBusy()) return;
    // Made on first use and kept for the next one. It gets no parent, so the destructor deletes
    // it.
    if (!m_pAbout) m_pAbout = new About(m_Info);
    if (iPhoneProxy::GetInstance()->IsWizardVisible() || m_pTabHome->IsPhonePromptVisible()) return;
    if (m_pMsgBox && m_pMsgBox->isVisible()) return;
    // Already running modal: a second run would nest in it.
    if (m_pAbout->isVisible()) {
        m_pAbout->raise();
        return;
    }
    m_pAbout->ShowDialog();
}

// Switches by what is on disk, not by the tick: an existing entry is removed, a missing one is
// written.
void ulexGame::On_MenuStart(bool) {
    StartupShortcut shortcut;
    QString folder;
    if (shortcut.GetStartupPath(folder) != 0) {
        qDebug().noquote() << "ulexGame::On_MenuStart"
                           << " , clsShortcut.GetStartupPath != 0";
        return;
    }
    const QString link = folder + StartupShortcut::LinkFileName();
    if (QFileInfo::exists(link)) {
        if (shortcut.DeleteShortcut(link) != 0)
            qDebug().noquote() << "ulexGame::On_MenuStart"
                               << " , clsShortcut.DeleteShortcut != 0";
    } else if (shortcut.CreateShortcut(QCoreApplication::applicationFilePath(),
                                       QStringLiteral("automode=true"), GetProgramFolder(), link,
                                       QStringLiteral("TAVI")) != 0) {
        qDebug().noquote() << "ulexGame::On_MenuStart"
                           << " , clsShortcut.CreateShortcut != 0";
    }
    AppInfo* info = &m_Info;
    // Read back from the disk, so option and tick show the result and not the wish. If the entry
    // could not be written, exists() gives false, AutoRun is stored as off and the tick is
    // cleared.
    info->m_AutoRun = QFileInfo::exists(link);
    SaveAppSettings(*info);
    const QSignalBlocker block(m_pActAutoStart);
    m_pActAutoStart->setChecked(info->m_AutoRun);
}

void ulexGame::On_MenuExit(bool) {
    // The phone page's open PIN prompt or message is closed (the prompt as
    // by its Cancel), and the program stays: a second Exit ends it.
    if (m_pTabHome->ClosePhonePrompt()) return;
    // Called before the loop ends, so the downloads get their chance to stop. A false result is
    // logged and does not hold up the exit.
    if (!m_pTabHome->PrepareExit()) qDebug("ulexGame::On_MenuExit , downloads still busy: ending anyway");
    PairbookSetting::ReleaseInstance();
    // Only tells the event loop to return; the window is destroyed later, outside this slot.
    QCoreApplication::exit(0);
}

// The periodic checks and the event button are in ulexgame_timers.cpp.

// ---- Window -------------------------------------------------------------------

bool ulexGame::eventFilter(QObject* watched, QEvent* event) {
    // Notes the press and lets it pass. The label does not take it, so it goes on to the window,
    // where mousePressEvent finds the drag armed.
    if (watched == m_pDragBar) {
        if (event->type() == QEvent::MouseButtonPress)
            m_bDragArmed = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            m_bDragArmed = false;
    }
    return QWidget::eventFilter(watched, event);
}

void ulexGame::mousePressEvent(QMouseEvent* event) {
    if (!m_bDragArmed) return QWidget::mousePressEvent(event);
    m_bDragging = false;
    if (event->button() == Qt::LeftButton) {
        // Where the window was gripped, measured from its top left corner.
        m_DragOffset = event->position().toPoint();
        event->accept();
    }
}

void ulexGame::mouseMoveEvent(QMouseEvent* event) {
    if (!m_bDragArmed) return QWidget::mouseMoveEvent(event);
    m_bDragging = true;
    if (event->buttons() & Qt::LeftButton) {
        // Keeps the grip under the pointer: pressed at (300, 40) in the window and moved to (820,
        // 260) on the screen, the window goes to (520, 220).
        move(event->globalPosition().toPoint() - m_DragOffset);
        event->accept();
    }
}

void ulexGame::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared here as well as in the filter, so a release that reaches the window by another way
    // also ends the drag.
    m_bDragArmed = false;
    m_bDragging = false;
    QWidget::mouseReleaseEvent(event);
}

void ulexGame::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The web engine starts once the window is up, off the person's way:
    // not in the start-up, nor in the first click on a page with a web view.
    if (!m_bWebEngineStarted) {
        m_bWebEngineStarted = true;
        // The zero delay puts the start behind the events already waiting, the first painting
        // among them. With this as context, the call is dropped if the window is gone by then.
        QTimer::singleShot(0, this, [this] { StartWebEngine(this); });
    }
    // The tray icon appears with the first showing and stays when the window is hidden, so later
    // calls find it visible.
    if (m_pTrayIcon && !m_pTrayIcon->isVisible()) m_pTrayIcon->show();
    activateWindow();
    setWindowState(windowState() | Qt::WindowActive);
    raise();
}
