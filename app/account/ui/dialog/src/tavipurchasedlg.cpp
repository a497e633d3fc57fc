/*
 * Runs the store window: it lays out the background, store view and loading cover, loads
 * addresses, and acts on what the pages' addresses ask for. loadURL or LoadPage checks the address
 * and records its host before loading. Each address change then arrives in On_UrlChanged, which
 * shows the cover and picks one action; command and login payloads are read only after ReadsFrom
 * agrees. Closing requests from the button, Escape and the pages meet in CloseWindow, where
 * m_bClosing lets only the first through.
 */
#include <tavi/account/tavipurchasedlg.h>

#include <tavi/account/webaddress.h>
#include <tavi/account/webresults.h>
#include <tavi/account/windowaccount.h>
#include <tavi/core/accountframe.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/registry.h>
#include <tavi/core/scrambler.h>
#include <tavi/core/shellopen.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/servicepage.h>
#include <tavi/ui/taviwebview.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QWebEngineCertificateError>
#include <QWebEngineSettings>
#include <QtDebug>

#include <algorithm>
#include <cstdio>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The store and loading views' settings: JavaScript, plug-ins and pictures
// on; the encoding of the "mgb" region's pages.
void ApplyStoreSettings(TaviWebView* view, const QString& language) {
    view->ApplySettings(true, true);
    QWebEngineSettings* s = view->page()->settings();
    s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    s->setAttribute(QWebEngineSettings::XSSAuditingEnabled, true);
    // A default encoding applies only to pages that do not declare their own.
    if (language == QLatin1String("mgb")) s->setDefaultTextEncoding(QStringLiteral("gb2312"));
}

// Without a screen the rectangle is empty, so its width and height are 0; callers must cope with
// that.
QRect ScreenRect() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

void Console(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Whether url may be loaded: an http or https address; else logged.
bool IsStoreAddress(const QString& url, const char* who) {
    if (tavi::account::IsWebAddress(url)) return true;
    // A file or script page would run in the store window with its bridge.
    qWarning().noquote() << QStringLiteral("TAVIPurchaseDlg::") + QLatin1String(who) +
                                QStringLiteral(" , not an http or https address, nothing loaded:")
                         << LoggableLink(url);
    return false;
}

// A store command: "OpenPage" and its kin.
bool IsCommandAddress(const QString& T) {
    // The page names and "data=" are matched in exact case, unlike "param=" in HandsOver.
    return (T.contains(QLatin1String("TAVIMGBForm.aspx")) ||
            T.contains(QLatin1String("TAVIPurchase.aspx"))) &&
           T.contains(QLatin1String("data="));
}

// An address that hands the program something: a command or a login.
bool HandsOver(const QUrl& url) {
    const QString T = url.toString();
    return IsCommandAddress(T) || T.toLower().contains(QLatin1String("param="));
}

}  // namespace

TAVIPurchaseDlg::TAVIPurchaseDlg(const AppInfo& info, ShellOpen& shell, QWidget* parent,
                                 tavi::account::PurchaseDlgTimings timings)
    : QDialog(parent), m_Info(info), m_Shell(shell), m_Timings(timings) {
    // The window must be created with new, and pointers to it are invalid once it has closed and
    // the event loop has run.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("TAVI"));

    // The picture fits the screen: by its height when it is relatively
    // taller, else by its width.
    QPixmap picture = LoadCachedPixmap(GetGameImagePath(QStringLiteral("WebBackGround2.png")));
    const QRect screen = ScreenRect();
    const int W = screen.width();
    const int H = screen.height();
    // Keeps the divisions below from a zero screen size and the scaling from a picture that failed
    // to load.
    if (W > 0 && H > 0 && !picture.isNull()) {
        const int qw = picture.width() / W;
        const int qh = picture.height() / H;
        if (qh > 0 && qh < qw) {
            if (H > 60) picture = picture.scaledToHeight(H - 60, Qt::FastTransformation);
        } else if (W > 40) {
            picture = picture.scaledToWidth(W - 40, Qt::FastTransformation);
        }
        qDebug().noquote() << "TAVIPurchaseDlg::TAVIPurchaseDlg"
                           << QStringLiteral("w = %1, h = %2").arg(picture.width()).arg(picture.height());
    }
    m_pBackground = new QLabel(this);
    m_pBackground->setScaledContents(true);
    m_pBackground->setPixmap(picture);
    m_pBackground->setGeometry(0, 0, picture.width(), picture.height());
    // The button and the views do not exist yet. Qt holds back the resize event of a hidden widget
    // until it is shown, so resizeEvent finds them set.
    resize(std::max(W, 1), std::max(H, 1));
    move(0, 0);

    // Leaves a border of 30 pixels left and right and 40 above and below: a picture of 1880 x 1000
    // gives a view of 1820 x 920 at (30, 40). MoveToCenter uses the same 30 and 40, so change them
    // together.
    const QSize viewSize(std::max(0, picture.width() - 60), std::max(0, picture.height() - 80));
    m_wvWeb = new TaviWebView(this);
    // Commands and logins count only where the window's own pages led: the
    // store view goes on to other sites' pages (payment, partners).
    const auto isOwn = [this](const QUrl& url) { return IsOwnPage(url); };
    ServicePage::Guard handOvers;
    // Both guard functions go through IsOwnPage, which looks at the hosts afresh on each call and
    // so follows later calls of loadURL and LoadPage.
    handOvers.isGuarded = [isOwn](const QUrl& url) { return isOwn(url) && HandsOver(url); };
    handOvers.isTrusted = isOwn;
    // Shown all the same; nothing is read from it.
    handOvers.refuse = false;
    m_pPage = new ServicePage([this](const QUrl& url) { return tavi::net::IsServicePage(url, m_Info); },
                              {handOvers}, nullptr, m_wvWeb);
    // Store pages show payment frames of other hosts.
    m_pPage->SetKeepForeignFrames(true);
    // Must come before ApplyStoreSettings and the connections to page() below: settings and
    // signals belong to the page object, and those made on an earlier page would not carry over.
    m_wvWeb->SetPage(m_pPage);
    m_wvWeb->setGeometry(QRect(QPoint(30, 40), viewSize));
    m_wvWeb->setStyleSheet(QStringLiteral(
        "QWebEngineView{ font-family: Arial; font-size: 15pt; color: white;background: white}"));
    ApplyStoreSettings(m_wvWeb, m_Info.m_Language);
    // As a child of the store view, the cover lies at (0, 0) in it and moves along when
    // MoveToCenter moves the view.
    m_wvLoading = new TaviWebView(m_wvWeb);
    m_wvLoading->setGeometry(QRect(QPoint(0, 0), viewSize));
    m_wvLoading->setStyleSheet(QStringLiteral(
        "QWebEngineView{ font-family: Arial; font-size: 15pt; color: white;background: black}"));
    ApplyStoreSettings(m_wvLoading, m_Info.m_Language);
    m_wvLoading->hide();

    m_pBtnExit = new QPushButton(this);
    SetButtonStyle(m_pBtnExit, 15, 12, QStringLiteral("btn_close.png"), QStringLiteral("btn_close_over.png"),
                   QStringLiteral("btn_close_over.png"), QString(), QString());
    m_pBtnExit->setFocusPolicy(Qt::NoFocus);

    m_LoadingTimer.setSingleShot(true);

    m_pBridge = new WindowAccountBridge(m_wvWeb, this, this);
    m_pBridge->SetLoadingPage(getHTML(false));
    // Only a starting list: SetOpenedHost sets the hosts again, with the opened host added, before
    // each load.
    m_pBridge->SetHosts({m_Info.m_ServerHost, m_Info.m_InterfaceHost});

    connect(m_pBtnExit, &QPushButton::clicked, this, &TAVIPurchaseDlg::On_BTN_EXIT, Qt::QueuedConnection);
    connect(m_wvWeb, &QWebEngineView::loadFinished, this, &TAVIPurchaseDlg::On_LoadFinished,
            Qt::DirectConnection);
    // Queued, because the slot may stop the view and close the window, which should wait until the
    // engine has finished delivering its signal.
    connect(m_wvWeb, &QWebEngineView::urlChanged, this, &TAVIPurchaseDlg::On_UrlChanged,
            Qt::QueuedConnection);
    connect(m_wvWeb->Page(), &TaviWebPage::LinkClicked, this, &TAVIPurchaseDlg::On_linkClicked,
            Qt::QueuedConnection);
    // The engine has no "window object cleared": a new document starts with
    // the page's load, and the bridge's script is added to each document.
    connect(m_wvWeb->page(), &QWebEnginePage::loadStarted, this, &TAVIPurchaseDlg::On_JavaScriptCleared,
            Qt::QueuedConnection);
    // Direct, because the engine expects the decision on a certificate while the signal is being
    // delivered.
    connect(m_wvWeb->page(), &QWebEnginePage::certificateError, this, &TAVIPurchaseDlg::On_SSL_Error,
            Qt::DirectConnection);
    connect(&m_LoadingTimer, &QTimer::timeout, this, &TAVIPurchaseDlg::On_Timeout, Qt::QueuedConnection);

    // The window filters its own events too: left to QDialog, Escape would reject the dialog and
    // bypass CloseWindow with its event 3.
    installEventFilter(this);
    m_wvWeb->InstallInputFilter(this);
    m_wvWeb->show();
}

TAVIPurchaseDlg::~TAVIPurchaseDlg() { m_LoadingTimer.stop(); }

// Joins the parts that are present with "&", so no separator leads or trails. User "ann", a blank
// password and the extra "item=5\r\n" give "UserID=ann&item=5". Trimming serves only the blank
// test; the values themselves go in with their spaces.
QString TAVIPurchaseDlg::BuildDataText(const QString& userID, const QString& password, const QString& extra) {
    QString text;
    const auto append = [&text](const QString& part) {
        if (!text.isEmpty()) text += QLatin1Char('&');
        text += part;
    };
    if (!userID.trimmed().isEmpty()) append(QStringLiteral("UserID=") + userID);
    if (!password.trimmed().isEmpty()) append(QStringLiteral("UserPWD=") + password);
    if (!extra.isEmpty()) append(extra);
    if (text.endsWith(kCrLf)) text.chop(2);
    return text;
}

bool TAVIPurchaseDlg::loadURL(QString url, QString userID, QString password, QString extra) {
    if (!IsStoreAddress(url, "loadURL")) return false;
    const QString data = ScrambleText(tavi::kScrambleKey, BuildDataText(userID, password, extra));
    const QString address =
        url + (url.contains(QLatin1Char('?')) ? QStringLiteral("&data=") : QStringLiteral("?data=")) + data;
    // Before the load starts, so that the bridge and IsOwnPage already know the host when the
    // first page arrives. It takes the bare url, as the data parameter has no bearing on the host.
    SetOpenedHost(url);
    m_wvWeb->stop();
    m_wvWeb->LoadUrl(address);
    m_wvWeb->show();
    return true;
}

bool TAVIPurchaseDlg::LoadPage(QString url) {
    if (!IsStoreAddress(url, "LoadPage")) return false;
    SetOpenedHost(url);
    m_wvWeb->stop();
    m_wvWeb->LoadUrl(url);
    m_wvWeb->show();
    return true;
}

void TAVIPurchaseDlg::SetOpenedHost(const QString& url) {
    m_OpenedHost = WindowAccountBridge::HostOf(QUrl(url));
    m_pBridge->SetHosts(tavi::net::ServiceHosts(m_Info) << m_OpenedHost);
}

// Collects the hosts at each call, since the opened host changes with each load and the landing
// host is known only once a load has ended somewhere. An empty landing adds nothing.
bool TAVIPurchaseDlg::IsOwnPage(const QUrl& url) const {
    QStringList hosts = tavi::net::ServiceHosts(m_Info) << m_OpenedHost;
    const QString landing = WindowAccountBridge::HostOf(m_pPage->ProgramLanding());
    if (!landing.isEmpty()) hosts << landing;
    return tavi::net::IsOnHosts(url, hosts);
}

// Leaves the decision to m_pPage, which holds the guard rules set in the constructor. Call it
// before reading a command or login from an address; a refusal logs the host alone.
bool TAVIPurchaseDlg::ReadsFrom(const QUrl& url) const {
    if (m_pPage->Vouches(url)) return true;
    qDebug().noquote()
        << "TAVIPurchaseDlg::On_UrlChanged , not reached from the window's own pages: nothing read "
           "from its address on host"
        << WindowAccountBridge::HostOf(url);
    return false;
}

// Centres by halving the spare room. A 1920 x 1080 screen and a 1840 x 1020 background give dx 40
// and dy 30, so the view goes to (70, 70). A background larger than the screen stays at 0 on that
// axis instead of getting a negative offset.
void TAVIPurchaseDlg::MoveToCenter() {
    const QRect screen = ScreenRect();
    const int bw = m_pBackground->width();
    const int bh = m_pBackground->height();
    const int dx = screen.width() > bw ? (screen.width() - bw) / 2 : 0;
    const int dy = screen.height() > bh ? (screen.height() - bh) / 2 : 0;
    move(0, 0);
    m_pBackground->move(dx, dy);
    m_wvWeb->move(dx + 30, dy + 40);
    // The close button stays on the background's corner however it moved.
    m_pBtnExit->move(dx + bw - m_pBtnExit->width() - 15, dy + 12);
}

// Gives the path of the loading page, not its text; the argument makes no difference.
QString TAVIPurchaseDlg::getHTML(bool) { return GetProgramFolder() + QStringLiteral("/ADS/loading.html"); }

QString TAVIPurchaseDlg::getWebUrl() {
    // The caller gets the address whole, query included; only the log line is shortened.
    const QString url = m_wvWeb->url().toString();
    qDebug().noquote() << "TAVIPurchaseDlg::getWebUrl" << QStringLiteral("m_wvWeb URL:") + LoggableLink(url);
    return url;
}

void TAVIPurchaseDlg::UpdateAuthorize() { ReLogIn(); }

// Raises 1 before CloseWindow raises 3, so the opener knows the reason before it hears of the
// closing. Once closing has begun, neither is raised again.
void TAVIPurchaseDlg::ReLogIn() {
    if (m_bClosing) return;
    emit PurchaseDlgEvent(1);
    CloseWindow();
}

void TAVIPurchaseDlg::ReFlash() {
    if (m_bClosing) return;
    emit PurchaseDlgEvent(5);
    CloseWindow();
}

void TAVIPurchaseDlg::CloseWindow() {
    // One closing, one code 3, however many ways the pages ask for it.
    if (m_bClosing) return;
    // Set before the signal: an opener's handler may call back into this window, and would
    // otherwise start a second closing. It is never reset, so a window closes this way once.
    m_bClosing = true;
    emit PurchaseDlgEvent(3);
    close();
}

void TAVIPurchaseDlg::login(QString sUID, QString) {
    qDebug().noquote() << "TAVIPurchaseDlg::login" << QStringLiteral("UserName = ") + sUID;
}

void TAVIPurchaseDlg::On_BTN_EXIT() { CloseWindow(); }

void TAVIPurchaseDlg::ShowLoadingPage() {
    const QString page = getHTML(false);
    // Without the local file the cover still appears, as a blank page.
    m_wvLoading->LoadUrl(QFileInfo::exists(page) ? page : QStringLiteral("about:blank"));
    // Starting a running timer restarts it, so each address change gets the full wait.
    m_LoadingTimer.start(m_Timings.loadingTimeoutMs);
    // The cover is in no layout, so it takes the store view's present size here.
    m_wvLoading->setGeometry(QRect(QPoint(0, 0), m_wvWeb->size()));
    m_wvLoading->show();
    m_wvLoading->raise();
}

// A failed load lifts the cover as well, so that the engine's error page can be seen.
void TAVIPurchaseDlg::On_LoadFinished(bool ok) {
    m_wvLoading->hide();
    m_LoadingTimer.stop();
    Console(ok ? "Loading WWW OK.\r\n" : "Loading WWW page Failed.\r\n");
}

// Lifts the cover only; the store page goes on loading underneath.
void TAVIPurchaseDlg::On_Timeout() {
    m_LoadingTimer.stop();
    m_wvLoading->hide();
}

bool TAVIPurchaseDlg::OpenInBrowser(const QString& address) {
    return tavi::account::OpenWebAddress(m_Shell, address, QStringLiteral("TAVIPurchaseDlg"));
}

// Takes one action per address, in a fixed order: command, relogin, refresh, payment page, close,
// login. An address with both "refresh=true" and "close=true" therefore raises 5 and then 3,
// because ReFlash closes the window itself. The cover and the close button are updated first,
// whatever the address asks for.
void TAVIPurchaseDlg::On_UrlChanged(QUrl url) {
    using namespace tavi::account;
    const QString T = url.toString();
    const QString L = T.toLower();

    if (m_bShowLoading) ShowLoadingPage();
    qDebug().noquote() << "TAVIPurchaseDlg::On_UrlChanged"
                       << QStringLiteral("New URL =\"") + LoggableLink(T) + QLatin1Char('"');
    // Cleared after the cover was shown, so the points page itself is still covered and only later
    // addresses go without.
    if (T.contains(QLatin1String("TAVItaviMoney.aspx"))) m_bShowLoading = false;
    // Decided anew for each address, so the button returns on the next one without the mark.
    m_pBtnExit->setVisible(!ContainsAfterFirst(T, QStringLiteral("hidebtExit=true"), Qt::CaseInsensitive));

    if (IsCommandAddress(T)) {
        // A command address only, read or not.
        if (!ReadsFrom(url)) return;
        const StoreCommand command = ReadStoreCommand(T);
        if (command.command == QLatin1String("OpenPage") && !command.target.isEmpty()) {
            // Only the user id goes to the outside browser, never the password.
            const QString d =
                ScrambleText(tavi::kScrambleKey, QStringLiteral("UserID=") + m_Info.m_CurUserID);
            m_wvWeb->stop();
            const QString target = command.target.contains(QLatin1Char('?'))
                                       ? command.target + QStringLiteral("&data=") + d
                                       : command.target + QStringLiteral("?data=") + d +
                                             QStringLiteral("&lang=") + m_Info.m_Language;
            OpenInBrowser(target);
            m_wvLoading->stop();
            m_wvWeb->stop();
            // The window closes even when OpenInBrowser refused the target.
            CloseWindow();
        }
        // Any other command, or an empty target, leaves the window open and does nothing.
        return;
    }

    // Compared below with T, so the setting must match the address in case, while the fixed words
    // are looked for in the lower-case L.
    const QString paymentPage = m_Info.GetConfigValue(QStringLiteral("Payment_HandOffPage")).trimmed();
    if (ContainsAfterFirst(L, QStringLiteral("relogin=true"))) {
        ReLogIn();
    } else if (ContainsAfterFirst(L, QStringLiteral("refresh=true"))) {
        ReFlash();
    } else if (ContainsAfterFirst(T, paymentPage)) {
        const QString pluginKey = m_Info.GetConfigValue(QStringLiteral("Payment_PluginKey")).trimmed();
        // With the plug-in's key in the registry the payment page simply goes on loading here. An
        // unset or absent key stops it, opens the local page in the browser and closes the window.
        if (!pluginKey.isEmpty() &&
            RegistryKeyExists(RegistryRoot::LocalMachine,
                              QStringLiteral("SOFTWARE\\MozillaPlugins\\") + pluginKey)) {
            qDebug("TAVIPurchaseDlg::On_UrlChanged Path found.");
        } else {
            m_wvWeb->stop();
            OpenInBrowser(m_Info.GetConfigValue(QStringLiteral("Payment_LocalPage")).trimmed());
            CloseWindow();
        }
    } else if (ContainsAfterFirst(L, QStringLiteral("close=true"))) {
        m_wvLoading->stop();
        m_wvWeb->stop();
        CloseWindow();
    } else if (L.contains(QLatin1String("param=")) && ReadsFrom(url)) {
        const LoginHandOver handOver = ReadLoginHandOver(T);
        // A hand-over without a user id raises nothing. With one, the window stays open and leaves
        // the next step to the opener.
        if (!handOver.userId.isEmpty()) emit PurchaseDlgEvent(2, handOver.userId, handOver.password);
    }
}

void TAVIPurchaseDlg::On_linkClicked(QUrl url) {
    qDebug().noquote() << "TAVIPurchaseDlg::On_linkClicked"
                       << QStringLiteral(" : Linked Url = ") + LoggableLink(url.toString());
}

// Applies the settings again at each start of a load; the bridge's script is not touched here.
void TAVIPurchaseDlg::On_JavaScriptCleared() {
    qDebug("Reload WindowAccount Object to WebView");
    ApplyStoreSettings(m_wvWeb, m_Info.m_Language);
}

void TAVIPurchaseDlg::On_SSL_Error(const QWebEngineCertificateError& error) {
    ++m_iCertificateErrors;
    qWarning().noquote() << "TAVIPurchaseDlg::On_SSL_Error" << error.description() << "host"
                         << WindowAccountBridge::HostOf(error.url());
    // Rejecting needs a non-const object. The copy stands for the same error, so the refusal
    // reaches the engine.
    QWebEngineCertificateError refused = error;
    refused.rejectCertificate();
}

bool TAVIPurchaseDlg::eventFilter(QObject* watched, QEvent* event) {
    // Escape takes the close button's path. Returning true consumes the key, so neither the page
    // nor QDialog acts on it.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        On_BTN_EXIT();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAVIPurchaseDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_bDragging = true;
        m_DragOffset = event->position().toPoint();
    }
    QDialog::mousePressEvent(event);
}

void TAVIPurchaseDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_bDragging = false;
    QDialog::mouseReleaseEvent(event);
}

void TAVIPurchaseDlg::mouseMoveEvent(QMouseEvent* event) { QDialog::mouseMoveEvent(event); }

void TAVIPurchaseDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    m_pBtnExit->move(m_pBackground->x() + m_pBackground->width() - m_pBtnExit->width() - 15,
                     m_pBackground->y() + 12);
    // Safe from recursion: MoveToCenter only moves widgets and never resizes the window, so it
    // causes no further resize event.
    MoveToCenter();
}

void TAVIPurchaseDlg::showEvent(QShowEvent* event) { QDialog::showEvent(event); }

void TAVIPurchaseDlg::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Hiding also happens on closing; a wait still running would otherwise fire for a view that is
    // no longer shown.
    m_LoadingTimer.stop();
    // An empty page on the account host, so nothing of the store stays.
    m_wvWeb->setHtml(QString(), QUrl(QStringLiteral("http://") + m_Info.m_ServerHost + QLatin1Char('/')));
}
