// The login dialogs' shared part: the panel, the login request and its
// reply, the partner and registration pages, dragging and the request log.
#include <tavi/account/logindialog.h>

#include <tavi/account/tavipurchasedlg.h>
#include <tavi/account/webaddress.h>
#include <tavi/account/webresults.h>
#include <tavi/account/windowaccount.h>
#include <tavi/core/accountframe.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/downloadgame.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/scrambler.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/browsernotice.h>
#include <tavi/ui/servicepage.h>
#include <tavi/ui/taviwebview.h>

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QtDebug>

#include <utility>

namespace {

using tavi::net::AccountReply;
using tavi::net::RequestText;

// Ends the log's lines and the extra lines given to the store window, and marks where On_TolmUser
// cuts the adapter list.
const QString kCrLf = QStringLiteral("\r\n");
// The downloader's own limit, apart from m_Timings.loginTimeoutMs: shortening the login wait
// leaves it unchanged.
constexpr int kDataTimeoutMs = 60000;

}  // namespace

namespace tavi::account {

// The order counts. The background comes first because its size becomes the dialog's, the close
// button is placed from that width, and ShowLoginPanel runs last because it touches the panel's
// widgets and the close button.
LoginDialogBase::LoginDialogBase(AppInfo& info, ShellOpen& shell, const LoginDialogLook& look,
                                 QWidget* parent, LoginTimings timings)
    : QDialog(parent), m_Info(info), m_Shell(shell), m_Look(look), m_Timings(timings) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("TAVI"));

    m_pBackground = new QLabel(this);
    SetLabelPixmap(m_pBackground, 0, 0, GetGameImagePath(m_Look.background));
    m_pBackground->setStyleSheet(QStringLiteral("background: transparent"));
    // The filter notes presses on the background only, so a press on another widget never starts a
    // drag.
    m_pBackground->installEventFilter(this);
    resize(m_pBackground->size());

    m_Panel = BuildLoginPanel(m_Info, this, m_Look.panel);

    if (m_Look.animation) {
        m_pAnimation = new QLabel(this);
        m_pAnimation->setGeometry(28, 108, 320, 200);
        m_pMovie = new QMovie(GetGameImagePath(QStringLiteral("tavi_step.gif")), QByteArray(), this);
        m_pAnimation->setMovie(m_pMovie);
        ShowWaiting(false);
    }

    m_pClose = new QPushButton(this);
    SetButtonStyle(m_pClose, 0, 7, QStringLiteral("btn_close.png"), QStringLiteral("btn_close_over.png"),
                   QStringLiteral("btn_close_over.png"), QString(), QString());
    // Five pixels from the right edge: in a dialog 863 wide, a button 20 wide sits at x = 838.
    // resizeEvent repeats this sum for every later size.
    m_pClose->move(width() - m_pClose->width() - 5, 7);

    m_pClose->setFocusPolicy(Qt::NoFocus);

    m_pDownloader = new DownloadGame(m_Info, kDataTimeoutMs);
    m_pDownloader->setParent(this);
    m_TimeoutTimer.setSingleShot(true);

    // Direct: the reply is handled while the downloader is still emitting, and that includes the
    // store window's modal loop when one opens.
    connect(m_pDownloader, &DownloadGame::PostResponse, this, &LoginDialogBase::On_RegisterResponse,
            Qt::DirectConnection);
    // The clicks are queued, so a slot that closes or resizes the dialog runs only after the
    // button has finished handling its own click.
    connect(m_pClose, &QPushButton::clicked, this, &LoginDialogBase::On_Exit, Qt::QueuedConnection);
    connect(m_Panel.login, &QPushButton::clicked, this, &LoginDialogBase::On_Login, Qt::QueuedConnection);
    connect(m_Panel.password, &QLineEdit::returnPressed, this, &LoginDialogBase::On_Login,
            Qt::QueuedConnection);
    connect(m_Panel.newUser, &QPushButton::clicked, this, &LoginDialogBase::On_NewUser, Qt::QueuedConnection);
    connect(m_Panel.lumo, &QPushButton::clicked, this, &LoginDialogBase::On_LumoUser, Qt::QueuedConnection);
    connect(m_Panel.tolm, &QPushButton::clicked, this, &LoginDialogBase::On_TolmUser, Qt::QueuedConnection);
    connect(m_Panel.forgot, &QPushButton::clicked, this, &LoginDialogBase::On_PasswordForgot,
            Qt::QueuedConnection);
    connect(&m_TimeoutTimer, &QTimer::timeout, this, &LoginDialogBase::On_Timeout, Qt::QueuedConnection);

    // The web view is made for the first page shown.
    PrepareForWebViews(this);
    ShowLoginPanel(true);
}

// The one place that makes the view; later calls return the same one. The guards must exist before
// the page and the page before its settings, and the signals are connected once the view is
// complete.
TaviWebView* LoginDialogBase::EnsureWebView() {
    if (m_pWebView) return m_pWebView;
    // Made for the first page shown: the web engine takes its time to
    // start, and a login with the panel alone never needs it.
    // Private browsing: a profile of the dialog's own, kept in memory only.
    m_pProfile = new QWebEngineProfile(this);
    // A profile built without a storage name is off the record; cache and cookies are set to
    // match, so neither is written to disk.
    m_pProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_pProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_pWebView = new TaviWebView(this);
    m_pWebView->setObjectName(QStringLiteral("LoginWebView"));
    const auto isService = [this](const QUrl& url) { return tavi::net::IsServicePage(url, m_Info); };
    // A registration result counts only when the service's own pages led
    // there, and is refused otherwise. The Lumo return comes from the
    // partner's portal: from its login page's host, the return page's own
    // or the service's; from anywhere else it shows and nothing is read.
    ServicePage::Guard registration;
    // Lumo return addresses are left out here: one that also carried "reg=" would otherwise be
    // refused by this guard instead of being judged by the next.
    registration.isGuarded = [this, isService](const QUrl& url) {
        const QString address = url.toString();
        return isService(url) && address.contains(QLatin1String("reg="), Qt::CaseInsensitive) &&
               !IsLumoReturnAddress(address);
    };
    registration.isTrusted = isService;
    ServicePage::Guard lumo;
    lumo.isGuarded = [this](const QUrl& url) { return IsLumoReturnAddress(url.toString()); };
    // The hosts are worked out at each call and not stored, so a changed setting counts from the
    // next move on.
    lumo.isTrusted = [this, isService](const QUrl& url) {
        return isService(url) ||
               tavi::net::IsOnHosts(url, {SettingHost(m_Info.m_LumoLoginUrl), SettingHost(LumoReturnBase())});
    };
    // Unlike a registration result, the move itself goes ahead; On_UrlChanged then asks Vouches
    // before it reads anything from the address.
    lumo.refuse = false;
    m_pPage = new ServicePage(isService, {registration, lumo}, m_pProfile, m_pWebView);
    m_pWebView->SetPage(m_pPage);
    m_pWebView->ApplySettings(true, false);
    QWebEngineSettings* settings = m_pWebView->page()->settings();
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    m_pWebView->setGeometry(0, 0, m_pBackground->width(), m_pBackground->height());
    m_pWebView->setStyleSheet(LoginWebViewStyle());
    m_pWebView->hide();
    // Under the close button, as every other part of the dialog.
    m_pClose->raise();
    // Queued, so On_UrlChanged may load another page or close the dialog without doing so inside
    // the view's own signal. The view may have moved on by then, which is why the address travels
    // with the signal and Vouches is asked again.
    connect(m_pWebView, &QWebEngineView::urlChanged, this, &LoginDialogBase::On_UrlChanged,
            Qt::QueuedConnection);
    // Direct, because the slot asks the view for its address and the page for its last refusal,
    // and both must still belong to the load that just ended.
    connect(m_pWebView, &QWebEngineView::loadFinished, this, &LoginDialogBase::On_PageLoadFinished,
            Qt::DirectConnection);
    return m_pWebView;
}

// The timer and the downloader stop first, so that neither calls back into a dialog that is being
// taken apart.
LoginDialogBase::~LoginDialogBase() {
    m_TimeoutTimer.stop();
    if (m_pDownloader) m_pDownloader->StopAll();
    // The page must go before the profile it runs on.
    if (m_pWebView) {
        m_pWebView->stop();
        // Left to QObject, the children would go in the order they were made, the profile before
        // the view and its page. Deleting the view here reverses that.
        delete m_pWebView;
        m_pWebView = nullptr;
    }
}

QString LoginDialogBase::TestLogPath() {
    return JoinPath(JoinPath(GetAppDataPath(), QStringLiteral("TAVI")), QStringLiteral("TestLog.txt"));
}

QString LoginDialogBase::ReturnPageHost() const {
    // A setting of blanks only counts as not set.
    const QString host = m_Info.GetConfigValue(QStringLiteral("StoreReturnHost")).trimmed();
    return host.isEmpty() ? tavi::kMakerWebHost : host;
}

QString LoginDialogBase::ReturnPageUrl() const {
    return QStringLiteral("http://") + ReturnPageHost() + QStringLiteral("/onlinestore/return.aspx");
}

// Both the test for a return address and the list of trusted hosts in EnsureWebView use this
// value, so the two cannot disagree about the host.
QString LoginDialogBase::LumoReturnBase() const {
    return m_Look.builtInLumoReturn ? ReturnPageHost() + QLatin1String(kLumoReturnPath)
                                    : m_Info.m_LumoReturnUrl;
}

bool LoginDialogBase::IsLumoReturnAddress(const QString& address) const {
    // The built-in address needs the configured one set all the same.
    return !m_Info.m_LumoReturnUrl.trimmed().isEmpty() &&
           IsLumoReturn(address, LumoReturnBase(), m_Info.m_OEMCode);
}

// Uses the dialog's present size, so call it after any resize. With a parent at x = 100 and 1000
// wide, a dialog 850 wide goes to 100 + 150 / 2 = 175. Without a parent or a screen the dialog
// stays where it is.
void LoginDialogBase::MoveToCenter() {
    QRect area;
    if (QWidget* p = parentWidget()) {
        area = p->frameGeometry();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    if (area.isEmpty()) return;
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

// Switches between the two states of the dialog and forgets an earlier page failure. The panel's
// visibility is itself the state: On_PageLoadFinished reads it to decide whether the view may
// show.
void LoginDialogBase::ShowLoginPanel(bool bShow) {
    m_bPageFailed = false;
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_pBackground, m_Panel.panel, m_Panel.message, m_Panel.login,
                                         m_Panel.newUser, m_Panel.tolm, m_Panel.lumo, m_Panel.autoLogin})
        w->setVisible(bShow);
    if (!bShow) EnsureWebView();
    if (m_pWebView) m_pWebView->setVisible(!bShow);
    if (bShow) {
        // Set again from AppInfo each time: the partner pages turn m_AutoLogin off, so after a
        // return from one the box is unticked.
        m_Panel.autoLogin->setChecked(m_Info.m_AutoLogin);
        m_Panel.message->clear();
        EnableButtons();
    }
    // The close button shares its corner with the background and the view, and must stay on top of
    // whichever shows.
    m_pClose->raise();
}

void LoginDialogBase::ShowWaiting(bool bWaiting) {
    // A look without animation has neither label nor movie.
    if (!m_pAnimation) return;
    m_pAnimation->setVisible(bWaiting);
    if (bWaiting)
        m_pMovie->start();
    else
        m_pMovie->stop();
}

void LoginDialogBase::On_Login() {
    // Blanks around the user name are dropped, while the password goes out exactly as typed.
    const QString user = m_Panel.user->text().trimmed();
    const QString password = m_Panel.password->text();
    m_TimeoutTimer.stop();
    if (user.isEmpty()) {
        ShowWaiting(false);
        m_Panel.message->setText(tr("User Name Cannot be empty."));
        return;
    }
    m_Panel.message->setText(tr("Logging...."));
    // The wait starts before the request goes out, so a reply finds the timer and the animation
    // running and can stop them; started afterwards, they could outlast a quick answer.
    m_TimeoutTimer.start(m_Timings.loginTimeoutMs);
    ShowWaiting(true);
    // The empty user name was caught above, so a refusal here means a line break.
    if (!Authorized(user, password)) {
        m_TimeoutTimer.stop();
        ShowWaiting(false);
        m_Panel.message->setText(tr("User name and password cannot contain a line break."));
    }
}

// A refused request returns before m_CheckID and m_SentLogin change, so no new check id ever
// stands for something that was not sent. The result is 2 from here on until a reply logs the user
// in.
bool LoginDialogBase::Authorized(const QString& sUserName, const QString& sPassword) {
    m_iResult = 2;
    // The "#" is part of the id that is sent, stored and compared; ids made for the Tolm page have
    // none.
    const QString checkId = tavi::net::NewCheckId(m_CheckID) + QLatin1Char('#');
    const tavi::net::BuiltRequest request = tavi::net::BuildLoginRequest(sUserName, sPassword, checkId);
    if (request.refusal == tavi::net::RequestRefusal::EmptyUser) return false;
    if (!request.IsBuilt()) {
        Log("Authorized , a line break in the user name or password: nothing sent");
        return false;
    }
    Log("Authorized");
    m_CheckID = checkId;
    // Kept apart from the fields and from m_CheckID: the user may type on, and On_TolmUser may
    // replace m_CheckID, without changing what the reply is matched with.
    m_SentLogin = {checkId, sUserName.trimmed(), sPassword};
    const QString host = tavi::net::AccountRequestHost(m_Info);
    // Written before the send, so in the log a request stands ahead of its reply.
    WriteRequestLog(request.text, m_Look.logServerHost ? m_Info.m_ServerHost : host, m_Info.m_AccountPage);
    m_pDownloader->PostData(host, tavi::net::RequestPath(m_Info.m_AccountPage, request.text.Text()), true);
    return true;
}

// Ends the wait on screen only. m_SentLogin stays, so the reply to this request still counts if it
// comes after the message.
void LoginDialogBase::On_Timeout() {
    m_TimeoutTimer.stop();
    ShowWaiting(false);
    EnableButtons();
    m_Panel.message->setText(tr("Timeout"));
}

void LoginDialogBase::EnableButtons() {
    for (QPushButton* b : {m_Panel.login, m_Panel.newUser, m_Panel.tolm, m_Panel.lumo}) b->setEnabled(true);
}

// metaObject() is virtual, so lines logged by this shared code name the derived dialog that runs,
// provided that class has Q_OBJECT.
QString LoginDialogBase::Where(const char* what) const {
    return QString::fromLatin1(metaObject()->className()) + QStringLiteral("::") + QString::fromLatin1(what);
}

void LoginDialogBase::Log(const char* what) const { qDebug().noquote() << Where(what); }

// For a sent id "12#" the replies "12#" and "12" match and "123" does not. The test for an empty
// sent id keeps a reply without an id from matching when no request waits.
bool LoginDialogBase::AnswersSentLogin(const AccountReply& reply) const {
    const QString id = reply.Value(QStringLiteral("CHECKID")).trimmed();
    const QString& sent = m_SentLogin.checkId;
    // The service repeats the id as sent; without its "#" it names the same.
    return !sent.isEmpty() && (id == sent || id + QLatin1Char('#') == sent);
}

// Handles a reply in a fixed order: usable, answering the waiting request, store window, then
// success or refusal. Only a reply that passes the first two uses up m_SentLogin.
void LoginDialogBase::On_RegisterResponse(QString sData) {
    const AccountReply reply = tavi::net::DecodeAccountReply(sData, m_Info.m_Language);
    // An unusable reply gives no id to match, so it ends the wait whichever request it belongs to.
    if (!reply.usable) {
        m_TimeoutTimer.stop();
        ShowWaiting(false);
        Log("On_RegisterResponse , no usable reply");
        m_Panel.message->setText(tr("Unable to load page in server..."));
        return;
    }
    if (!AnswersSentLogin(reply)) {
        // A late answer to an earlier request, or to none: the request that
        // waits keeps its time-out.
        Log("On_RegisterResponse , a reply to no waiting login request: ignored");
        return;
    }
    m_TimeoutTimer.stop();
    ShowWaiting(false);
    // Each request is answered once.
    const SentLogin sent = std::exchange(m_SentLogin, SentLogin{});

    const QString url = reply.Value(QStringLiteral("URL"));
    if (reply.Value(QStringLiteral("CMD")) == QLatin1String("OpenDialog") && !url.isEmpty() &&
        m_Info.m_OEMCode == QLatin1String("026")) {
        // store->exec() below runs its own event loop, so another reply can arrive here while the
        // window is open; a second window is never stacked on the first.
        if (m_pPurchaseDlg) {
            Log("On_RegisterResponse , the store window runs: reply ignored");
            return;
        }
        QString extra;
        // Each value is a line of its own: partner code "026" gives "OemCode=026" and a line end,
        // and the Tolm user follows only when the reply names one.
        if (!m_Info.m_OEMCode.isEmpty()) extra += QStringLiteral("OemCode=") + m_Info.m_OEMCode + kCrLf;
        const QString tolmUser = reply.Value(QStringLiteral("TOLMUSERID"));
        if (!tolmUser.isEmpty()) extra += QStringLiteral("TolmUserID=") + tolmUser + kCrLf;
        // The dialog may be destroyed while the store window's loop runs. After exec() no member
        // may be touched until this pointer has been checked.
        QPointer<LoginDialogBase> self(this);
        auto* store = new TAVIPurchaseDlg(m_Info, m_Shell, this);
        if (store->loadURL(url, QString(), QString(), extra)) {
            // Set only once the address has loaded, and before exec(), so that the test above sees
            // the window for as long as it runs.
            m_pPurchaseDlg = store;
            store->MoveToCenter();
            store->exec();
            if (!self) return;
            m_pPurchaseDlg = nullptr;
        } else {
            // Nothing to show: the login goes on without the window.
            delete store;
        }
    }

    // How the store window was closed is not asked: the same reply that opened it decides the
    // login.
    if (reply.Value(QStringLiteral("SUCCESS")) == QLatin1String("Y")) {
        m_iResult = 1;
        // AppInfo and the result are filled before accept(), since the caller reads them once the
        // dialog has closed.
        m_Info.m_CurUserID = sent.user;
        m_Info.m_CurUserPassword = sent.password;
        m_Info.m_AutoLogin = m_Panel.autoLogin->isChecked();
        m_Panel.user->clear();
        m_Panel.password->clear();
        Log("On_RegisterResponse , logged in");
        WriteReplyLog(reply, QString());
        hide();
        accept();
        return;
    }

    // The result is still 2 from Authorized. The code chooses what must be typed again: "251" with
    // refusalClearsUser off keeps the user name, while "250" and any other code clear both fields.
    const QString code = reply.Value(QStringLiteral("ERRORCODE"));
    QString message;
    if (code == QLatin1String("250")) {
        message = tr("Username is invalid.");
        m_Panel.user->clear();
        m_Panel.password->clear();
    } else if (code == QLatin1String("251")) {
        message = tr("Password is invalid.");
        if (m_Look.refusalClearsUser) m_Panel.user->clear();
        m_Panel.password->clear();
    } else {
        message = tr("Unknown Error.");
        m_Panel.user->clear();
        m_Panel.password->clear();
    }
    // At most eight characters of the code reach the debug log, however long the server's value
    // is.
    qDebug().noquote() << Where("On_RegisterResponse , not logged in, code") << code.left(8);
    m_Panel.message->setText(message);
    WriteReplyLog(reply, message);
}

// No layout ties the view to the dialog, so both are resized. The loading comes last, when the
// panel is already hidden, because On_PageLoadFinished shows the view only in that state.
void LoginDialogBase::ShowWebPage(const QString& url, int width, int height) {
    resize(width, height);
    EnsureWebView()->resize(width, height);
    ShowLoginPanel(false);
    m_pWebView->LoadUrl(url);
}

// m_bWebPage stays false, unlike on the partner pages, so the close button treats the registration
// page as it does the login panel.
void LoginDialogBase::On_NewUser() { ShowWebPage(RegistrationAddress(m_Info), 863, 480); }

// The new check id must be set before the address is built: the page gets it as "checkid", and
// On_PageLoadFinished accepts the receive page only with the same id.
void LoginDialogBase::On_TolmUser() {
    m_CheckID = tavi::net::NewCheckId(m_CheckID);
    QString mac = GetMacAddressList();
    // Only the first entry is sent: "A", line end, "B" becomes "A", and a list without a line end
    // stays whole.
    const qsizetype end = mac.indexOf(kCrLf);
    if (end >= 0) mac.truncate(end);
    m_bWebPage = true;
    m_Info.m_AutoLogin = false;
    ShowWebPage(QStringLiteral("http://") + m_Info.m_InterfaceHost + m_Info.m_TolmSendPage +
                    QStringLiteral("?checkid=") + m_CheckID + QStringLiteral("&mac=") + mac,
                850, 480);
    MoveToCenter();
}

// No check id is sent here. The result is recognised by its return address in On_UrlChanged, not
// by a page text as with Tolm.
void LoginDialogBase::On_LumoUser() {
    m_bWebPage = true;
    m_Info.m_AutoLogin = false;
    ShowWebPage(QStringLiteral("http://") + m_Info.m_LumoLoginUrl, 950, 600);
    MoveToCenter();
}

void LoginDialogBase::On_PasswordForgot() { On_Clicked(3); }

void LoginDialogBase::On_Clicked(int iType) {
    if (iType != 3) return;
    // The page needs no password, and an address given to the browser ends
    // up in its history: the line goes out empty.
    RequestText text;
    text.Add(QStringLiteral("UID"), m_Panel.user->text())
        .Add(QStringLiteral("PWD"), QString())
        .Add(QStringLiteral("UDID"), QString())
        .Add(QStringLiteral("OEMCODE"), m_Info.m_OEMCode)
        .AddBare(m_Info.m_Language);
    const QString address = tavi::net::RequestUrl(
        m_Info.m_ServerHost,
        tavi::net::RequestPath(m_Info.m_ForgotPasswordPage, text.Text(), m_Info.m_Language));
    if (!OpenInBrowser(address)) tavi::ui::TellNoBrowser(address);
}

bool LoginDialogBase::OpenInBrowser(const QString& address) {
    return OpenWebAddress(m_Shell, address, QString::fromLatin1(metaObject()->className()));
}

void LoginDialogBase::LoadReturnPage() { EnsureWebView()->LoadUrl(ReturnPageUrl()); }

void LoginDialogBase::BackToLoginPanel() {
    m_bWebPage = false;
    resize(m_pBackground->size());
    ShowLoginPanel(true);
}

// The panel must show before the return page loads: On_PageLoadFinished then finds it visible and
// leaves the view hidden.
void LoginDialogBase::LeaveWebPage() {
    BackToLoginPanel();
    LoadReturnPage();
}

// The panel stays hidden, which marks the dialog as still on a page. The view keeps its own size,
// from which a later successful load restores the dialog.
void LoginDialogBase::ShowPageFailure() {
    m_bPageFailed = true;
    resize(m_pBackground->size());
    m_pBackground->show();
    m_Panel.message->show();
    m_pClose->raise();
}

void LoginDialogBase::On_Exit() { CloseButtonPressed(); }

// The order of the tests matters. The Lumo return comes first because its host need not be one of
// the service's; everything after the host test below may rely on a service address.
void LoginDialogBase::On_UrlChanged(QUrl url) {
    const QString address = url.toString();

    if (IsLumoReturnAddress(address)) {
        if (!m_pPage->Vouches(url)) {
            LogNothingRead(url);
            return;
        }
        const WebResult result = ReadLumoReturn(address);
        if (result.Success()) {
            m_Info.m_CurUserID = result.Value(QStringLiteral("userid"));
            m_Info.m_CurUserPassword = result.Value(QStringLiteral("pwd"));
            m_Info.m_VelkUserID = result.Value(QStringLiteral("velkuserid"));
            m_iResult = 1;
            Log("On_UrlChanged , Lumo login succeeded");
            // accept() hides the dialog but leaves the view in place, so the return page can still
            // replace the partner's page in it.
            accept();
            LoadReturnPage();
        } else {
            // The dialog stays open on the partner's page, so the user can try again there or use
            // the close button.
            m_iResult = 2;
            Log("On_UrlChanged , Lumo login failed");
        }
        return;
    }
    // A page of any other site could hand over a login it never made.
    if (!tavi::net::IsServicePage(url, m_Info)) {
        // Ordinary pages of other sites pass without a line; only an address that looks like a
        // result is logged.
        if (AsksReturnToLogin(address) || address.contains(QLatin1String("reg="), Qt::CaseInsensitive))
            LogNothingRead(url);
        return;
    }
    // Tested before the registration result, so an address that carries both only leads back to
    // the panel.
    if (AsksReturnToLogin(address)) {
        LeaveWebPage();
        return;
    }
    bool registration = false;
    // The flag tells an address without any registration result, which is ignored, from one whose
    // result is a failure.
    const WebResult result = ReadRegistrationResult(address, &registration);
    if (!registration) return;
    // Only the very address the service's pages led to, while it shows.
    if (!m_pPage->Vouches(url)) {
        LogNothingRead(url);
        return;
    }
    if (result.Success()) {
        m_Info.m_CurUserID = result.Value(QStringLiteral("uid")).trimmed();
        m_Info.m_CurUserPassword = result.Value(QStringLiteral("pwd"));
        m_iResult = 1;
        Log("On_UrlChanged , registered and logged in");
        accept();
    } else {
        m_iResult = 2;
        Log("On_UrlChanged , no registration yet");
    }
}

void LoginDialogBase::LogNothingRead(const QUrl& url) const {
    // Only the host is logged, because a result address can carry a password in "pwd".
    qDebug().noquote() << Where("On_UrlChanged , a page of another host: nothing read from its address")
                       << url.host();
}

QString LoginDialogBase::SettingHost(const QString& hostAndPath) {
    // The settings hold no scheme, and without one QUrl would take the host for part of the path.
    return WindowAccountBridge::HostOf(QUrl(QStringLiteral("http://") + hostAndPath.trimmed()));
}

void LoginDialogBase::On_PageLoadFinished(bool ok) {
    // A move the page refused leaves the page shown as it was.
    if (!ok && m_pWebView->Page() && m_pWebView->Page()->RefusedLastMove()) return;
    const QString address = m_pWebView->url().toString();
    // The Tolm receive page is handled before anything else and returns early: its text is the
    // result, and the panel, the view and the time-out stay as they are.
    if (IsTolmReceive(address, m_Info.m_InterfaceHost, m_Info.m_TolmReceivePage, m_Info.m_OEMCode,
                      m_CheckID)) {
        // toPlainText answers later, perhaps after the dialog is gone; the pointer is then null
        // and the text is dropped.
        QPointer<LoginDialogBase> self(this);
        m_pWebView->page()->toPlainText([self](const QString& text) {
            if (self) self->OnTolmPageText(text);
        });
        return;
    }
    EnableButtons();
    m_Panel.message->clear();
    m_TimeoutTimer.stop();
    if (ok) {
        // With the panel showing, as after LeaveWebPage, the page loads unseen and the view must
        // not cover the panel.
        if (m_Panel.panel->isHidden()) {
            // Undoes ShowPageFailure: after a failed Lumo page the dialog has the background's
            // size while the view is still 950 by 600, and the dialog takes that size again.
            if (m_bPageFailed) {
                m_bPageFailed = false;
                m_pBackground->hide();
                m_Panel.message->hide();
                resize(m_pWebView->size());
            }
            m_pWebView->show();
        }
    } else {
        m_pWebView->hide();
        m_Panel.message->setText(tr("Cannot Load Page....."));
        // In place of the panel nothing would show but the close button.
        if (m_Panel.panel->isHidden()) ShowPageFailure();
    }
}

// The caller has already matched the page's address with m_CheckID, so only the text decides here.
// A failure leaves the dialog open with the result 2.
void LoginDialogBase::OnTolmPageText(const QString& text) {
    const WebResult result = ReadTolmReceive(text, m_Info.m_Language);
    if (!result.Success()) {
        m_iResult = 2;
        Log("On_PageLoadFinished , Tolm login failed");
        return;
    }
    m_Info.m_CurUserID = result.Value(QStringLiteral("userid"));
    m_Info.m_TolmUserID = m_Info.m_CurUserID;
    m_Info.m_CurUserPassword = result.Value(QStringLiteral("pwd"));
    // The whole reply and its check id are kept in AppInfo beside the login taken from them.
    m_Info.m_TolmReply = text;
    m_Info.m_TolmCheckID = m_CheckID;
    m_iResult = 1;
    Log("On_PageLoadFinished , Tolm login succeeded");
    accept();
    LoadReturnPage();
}

void LoginDialogBase::WriteRequestLog(const RequestText& text, const QString& host, const QString& page) {
    QString entry = QDateTime::currentDateTime().toString() + QStringLiteral(" : ") + kCrLf;
    for (const QString& line : text.LoggableLines()) entry += line + kCrLf;
    entry += QStringLiteral("\t\tHost = ") + host + kCrLf;
    // Cut at the first "?", so "page?x=1" is logged as "page" and no parameters get into the file.
    entry += QStringLiteral("\t\tUrl = ") + page.section(QLatin1Char('?'), 0, 0) + kCrLf;
    entry += QString(100, QLatin1Char('=')) + kCrLf;
    AppendToLog(entry);
}

void LoginDialogBase::WriteReplyLog(const AccountReply& reply, const QString& message) {
    QString entry = reply.LoggableText() + kCrLf + QString(67, QLatin1Char('=')) + kCrLf;
    if (!message.isEmpty()) entry += message + kCrLf;
    if (entry.trimmed().isEmpty()) return;
    AppendToLog(entry);
}

void LoginDialogBase::AppendToLog(const QString& entry) {
    const QString path = TestLogPath();
    // Everything before the last "/" is the folder: "data/TAVI/TestLog.txt" gives "data/TAVI".
    MakeDirIfMissing(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    // A log that cannot be opened is skipped without a word, so it never holds up a login.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.write(entry.toUtf8());
}

// Only notes the press and passes the event on. The label ignores it, so it then reaches
// mousePressEvent, which needs the flag already set.
bool LoginDialogBase::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pBackground) {
        if (event->type() == QEvent::MouseButtonPress)
            m_bDragging = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            m_bDragging = false;
    }
    return QDialog::eventFilter(watched, event);
}

void LoginDialogBase::mousePressEvent(QMouseEvent* event) {
    // The grip point, measured from the dialog's top left corner; mouseMoveEvent keeps it under
    // the cursor.
    if (m_bDragging && event->button() == Qt::LeftButton) m_DragOffset = event->position().toPoint();
    QDialog::mousePressEvent(event);
}

void LoginDialogBase::mouseReleaseEvent(QMouseEvent* event) {
    m_bDragging = false;
    QDialog::mouseReleaseEvent(event);
}

void LoginDialogBase::mouseMoveEvent(QMouseEvent* event) {
    if (m_bDragging && (event->buttons() & Qt::LeftButton)) {
        // Gripped at (30, 40) with the cursor now at (530, 340) on the screen, the dialog moves to
        // (500, 300). The window has no frame, so no border has to be added.
        move(event->globalPosition().toPoint() - m_DragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void LoginDialogBase::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The constructor sizes the dialog before it makes the button, hence the null test.
    if (m_pClose) m_pClose->move(width() - m_pClose->width() - 5, 7);
}

}  // namespace tavi::account
