#include <tavi/account/tavilogin.h>

#include <tavi/account/tavipurchasedlg.h>
#include <tavi/account/webresults.h>
#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/accountframe.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/downloadgame.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/scrambler.h>
#include <tavi/core/shellopen.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/browsernotice.h>
#include <tavi/ui/dpirule.h>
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

namespace {

using tavi::net::AccountReply;
using tavi::net::RequestText;

const QString kCrLf = QStringLiteral("\r\n");
constexpr int kDataTimeoutMs = 60000;

QString Points(int points) { return QString::number(DpiRulePoints(points)); }

}  // namespace

TAVILogin::TAVILogin(QWidget* parent) : QDialog(parent) {
    AppInfo* info = AppInfo::GetInstance();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("TAVI"));

    m_pBackground = new QLabel(this);
    SetLabelPixmap(m_pBackground, 0, 0, GetGameImagePath(QStringLiteral("tavilogin_BK.png")));
    m_pBackground->setStyleSheet(QStringLiteral("background: transparent"));
    m_pBackground->installEventFilter(this);
    resize(m_pBackground->size());

    m_pLoginPanel = new QLabel(this);
    SetLabelPixmap(m_pLoginPanel, 410, 180, GetGameImagePath(QStringLiteral("Login.png")));

    const QString editStyle = QStringLiteral("QLineEdit {font-family: Arial; font-size: ") + Points(12) +
                              QStringLiteral("pt; border: 2px solid gray}");
    m_pUserName = new QLineEdit(m_pLoginPanel);
    m_pUserName->setGeometry(145, 28, 175, 24);
    m_pUserName->setStyleSheet(editStyle);
    m_pPassword = new QLineEdit(m_pLoginPanel);
    m_pPassword->setGeometry(145, 66, 175, 24);
    m_pPassword->setStyleSheet(editStyle);
    m_pPassword->setEchoMode(QLineEdit::Password);

    m_pForgot = new QPushButton(tr("Forgot Password?"), m_pLoginPanel);
    m_pForgot->setGeometry(140, 93, 180, 30);
    m_pForgot->setFlat(true);
    m_pForgot->setStyleSheet(
        QStringLiteral("QPushButton {background: transparent; border: 0px; font-family: Arial; "
                       "font-size: ") +
        Points(10) + QStringLiteral("pt; color: grey;}"));
    m_pForgot->setCursor(Qt::PointingHandCursor);

    m_pMessage = new QLabel(this);
    m_pMessage->setGeometry(m_pLoginPanel->x() + 20, m_pLoginPanel->y() + m_pLoginPanel->height() - 10,
                            m_pLoginPanel->width() - 30, 45);
    m_pMessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pMessage->setWordWrap(true);
    m_pMessage->setStyleSheet(QStringLiteral("QLabel {font-family: Arial; font-size: ") + Points(12) +
                              QStringLiteral("pt; color: red}"));

    m_pAutoLogin = new QCheckBox(tr("Auto Login."), this);
    m_pAutoLogin->move(430, 345);
    m_pAutoLogin->setFixedSize(565, 40);
    m_pAutoLogin->setStyleSheet(QStringLiteral("QCheckBox {color: grey; font-family: Arial; font-size: ") +
                                Points(12) + QStringLiteral("pt}"));
    m_pAutoLogin->setChecked(info->m_AutoLogin);

    m_pLogin = new QPushButton(this);
    SetButtonStyle(m_pLogin, 619, 375, QStringLiteral("Login-normal.png"), QStringLiteral("Login-over.png"),
                   QStringLiteral("Login-click.png"), QString(), QString());
    m_pNewUser = new QPushButton(this);
    SetButtonStyle(m_pNewUser, 486, 375, QStringLiteral("Newuser-normal.png"),
                   QStringLiteral("Newuser-over.png"), QStringLiteral("Newuser-click.png"), QString(),
                   QString());
    m_pTolm = new QPushButton(this);
    m_pLumo = new QPushButton(this);
    const bool tolm = info->m_OEMCode == QLatin1String("026") && !info->m_TolmSendPage.isEmpty() &&
                      !info->m_TolmReceivePage.isEmpty();
    const bool lumo = info->m_OEMCode == QLatin1String("025") && !info->m_LumoLoginUrl.isEmpty() &&
                      !info->m_LumoReturnUrl.isEmpty();
    if (tolm) {
        SetButtonStyle(m_pTolm, 684, 375, QStringLiteral("btnTolmuser-normal.png"),
                       QStringLiteral("btnTolmuser-over.png"), QStringLiteral("btnTolmuser-click.png"),
                       QString(), QString());
    } else {
        m_pTolm->resize(0, 0);
    }
    if (lumo) {
        SetButtonStyle(m_pLumo, 684, 375, QStringLiteral("Lumouser-normal.png"),
                       QStringLiteral("Lumouser-over.png"), QStringLiteral("Lumouser-click.png"), QString(),
                       QString());
    } else {
        m_pLumo->resize(0, 0);
    }
    if (tolm || lumo) {
        m_pNewUser->move(421, 375);
        m_pLogin->move(553, 375);
    }

    m_pAnimation = new QLabel(this);
    m_pAnimation->setGeometry(28, 108, 320, 200);
    m_pMovie = new QMovie(GetGameImagePath(QStringLiteral("tavi_step.gif")), QByteArray(), this);
    m_pAnimation->setMovie(m_pMovie);
    m_pMovie->start();

    // Private browsing: a profile of the dialog's own, kept in memory only.
    m_pProfile = new QWebEngineProfile(this);
    m_pProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_pProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_pWebView = new TaviWebView(this);
    m_pWebView->SetPage(new TaviWebPage(m_pProfile, m_pWebView));
    m_pWebView->ApplySettings(true, false);
    QWebEngineSettings* settings = m_pWebView->page()->settings();
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    m_pWebView->setGeometry(0, 0, m_pBackground->width(), m_pBackground->height());
    m_pWebView->setStyleSheet(
        QStringLiteral("QWebEngineView{ font-family: Arial; font-size: ") + Points(15) +
        QStringLiteral("pt; background: white}"
                       "QScrollBar:vertical{border: 0px solid grey; background: cornsilk; width: 15px;}"
                       "QScrollBar::handle:vertical{background: cornsilk; min-height: 9px}"));
    m_pWebView->hide();

    m_pClose = new QPushButton(this);
    SetButtonStyle(m_pClose, 0, 7, QStringLiteral("btn_close.png"), QStringLiteral("btn_close_over.png"),
                   QStringLiteral("btn_close_over.png"), QString(), QString());
    m_pClose->move(width() - m_pClose->width() - 5, 7);

    for (QPushButton* b : {m_pForgot, m_pLogin, m_pNewUser, m_pTolm, m_pLumo, m_pClose})
        b->setFocusPolicy(Qt::NoFocus);

    m_pDownloader = new DownloadGame(kDataTimeoutMs);
    m_pDownloader->setParent(this);
    m_TimeoutTimer.setSingleShot(true);

    connect(m_pDownloader, &DownloadGame::PostResponse, this, &TAVILogin::On_RegisterResponse,
            Qt::DirectConnection);
    connect(m_pClose, &QPushButton::clicked, this, &TAVILogin::On_Exit, Qt::QueuedConnection);
    connect(m_pLogin, &QPushButton::clicked, this, &TAVILogin::On_Login, Qt::QueuedConnection);
    connect(m_pPassword, &QLineEdit::returnPressed, this, &TAVILogin::On_Login, Qt::QueuedConnection);
    connect(m_pNewUser, &QPushButton::clicked, this, &TAVILogin::On_NewUser, Qt::QueuedConnection);
    connect(m_pLumo, &QPushButton::clicked, this, &TAVILogin::On_LumoUser, Qt::QueuedConnection);
    connect(m_pTolm, &QPushButton::clicked, this, &TAVILogin::On_TolmUser, Qt::QueuedConnection);
    connect(m_pForgot, &QPushButton::clicked, this, &TAVILogin::On_PasswordForgot, Qt::QueuedConnection);
    connect(&m_TimeoutTimer, &QTimer::timeout, this, &TAVILogin::On_Timeout, Qt::QueuedConnection);
    connect(m_pWebView, &QWebEngineView::urlChanged, this, &TAVILogin::On_UrlChanged, Qt::QueuedConnection);
    connect(m_pWebView, &QWebEngineView::loadFinished, this, &TAVILogin::On_PageLoadFinished,
            Qt::DirectConnection);

    ShowLoginPanel(true);
}

TAVILogin::~TAVILogin() {
    m_TimeoutTimer.stop();
    if (m_pDownloader) m_pDownloader->StopAll();
    // The page must go before the profile it runs on.
    if (m_pWebView) {
        m_pWebView->stop();
        delete m_pWebView;
        m_pWebView = nullptr;
    }
}

QString TAVILogin::TestLogPath() {
    return JoinPath(JoinPath(GetAppDataPath(), QStringLiteral("TAVI")), QStringLiteral("TestLog.txt"));
}

QString TAVILogin::ReturnPageUrl() {
    QString host = AppInfo::GetInstance()->GetConfigValue(QStringLiteral("StoreReturnHost")).trimmed();
    if (host.isEmpty()) host = tavi::kMakerWebHost;
    return QStringLiteral("http://") + host + QStringLiteral("/onlinestore/return.aspx");
}

void TAVILogin::LoadLoginInfo() {
    AppInfo* info = AppInfo::GetInstance();
    const QString path =
        JoinPath(info->m_GamesPath, QStringLiteral("MyGame_") + info->m_Language + QStringLiteral(".txt"));
    const QString text = ReadScrambledFile(tavi::kScrambleKey, path);
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.compare(QLatin1String("[DATA]"), Qt::CaseInsensitive) == 0) break;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = line.left(eq).toUpper();
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("LOGINUSERID"))
            info->m_CurUserID = value;
        else if (key == QLatin1String("LOGINPASSWORD"))
            info->m_CurUserPassword = GameItemSet::UnprotectStoredPassword(value);
        else if (key == QLatin1String("AUTOLOGIN"))
            info->m_AutoLogin = value == QLatin1String("1");
    }
    m_pAutoLogin->setChecked(info->m_AutoLogin);
}

int TAVILogin::Exec() {
    // After the close button asked to end the program, further tries of
    // the start-up end at once, unseen.
    if (m_bQuit) return QDialog::Rejected;
    AppInfo* info = AppInfo::GetInstance();
    if (!info->m_CurUserID.isEmpty() && info->m_AutoLogin) {
        m_pUserName->setText(info->m_CurUserID);
        m_pPassword->setText(info->m_CurUserPassword);
        On_Login();
    } else {
        m_pUserName->clear();
        m_pPassword->clear();
    }
    MoveToCenter();
    return exec();
}

void TAVILogin::MoveToCenter() {
    QRect area;
    if (QWidget* p = parentWidget()) {
        area = p->frameGeometry();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    if (area.isEmpty()) return;
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

void TAVILogin::ShowLoginPanel(bool bShow) {
    m_bPageFailed = false;
    for (QWidget* w : std::initializer_list<QWidget*>{m_pBackground, m_pLoginPanel, m_pMessage, m_pLogin,
                                                      m_pNewUser, m_pTolm, m_pLumo, m_pAutoLogin})
        w->setVisible(bShow);
    m_pWebView->setVisible(!bShow);
    if (bShow) {
        m_pAutoLogin->setChecked(AppInfo::GetInstance()->m_AutoLogin);
        m_pMessage->clear();
        for (QPushButton* b : {m_pLogin, m_pNewUser, m_pTolm, m_pLumo}) b->setEnabled(true);
    }
    m_pClose->raise();
}

void TAVILogin::On_Login() {
    const QString user = m_pUserName->text().trimmed();
    const QString password = m_pPassword->text();
    m_TimeoutTimer.stop();
    if (user.isEmpty()) {
        m_pMessage->setText(tr("User Name Cannot be empty."));
        return;
    }
    m_pMessage->setText(tr("Logging...."));
    m_TimeoutTimer.start(m_iLoginTimeoutMs);
    Authorized(user, password);
}

void TAVILogin::Authorized(const QString& sUserName, const QString& sPassword) {
    m_iResult = 2;
    const QString user = sUserName.trimmed();
    if (user.isEmpty()) return;
    AppInfo* info = AppInfo::GetInstance();
    qDebug("TAVILogin::Authorized");
    m_CheckID = tavi::net::NewCheckId(m_CheckID) + QLatin1Char('#');
    RequestText text = RequestText::Command(QStringLiteral("VUSR"));
    text.Add(QStringLiteral("Userid"), user)
        .Add(QStringLiteral("PWD"), sPassword)
        .Add(QStringLiteral("CheckID"), m_CheckID);
    const QString host = tavi::net::AccountRequestHost(*info);
    WriteRequestLog(text, host, info->m_AccountPage);
    m_pDownloader->PostData(host, tavi::net::RequestPath(info->m_AccountPage, text.Text()), true);
}

void TAVILogin::On_Timeout() {
    m_TimeoutTimer.stop();
    m_pMessage->setText(tr("Timeout"));
}

void TAVILogin::On_RegisterResponse(QString sData) {
    AppInfo* info = AppInfo::GetInstance();
    m_TimeoutTimer.stop();
    const AccountReply reply = tavi::net::DecodeAccountReply(sData, info->m_Language);
    if (!reply.usable) {
        qDebug("TAVILogin::On_RegisterResponse , no usable reply");
        m_pMessage->setText(tr("Unable to load page in server..."));
        return;
    }

    const QString url = reply.Value(QStringLiteral("URL"));
    if (reply.Value(QStringLiteral("CMD")) == QLatin1String("OpenDialog") && !url.isEmpty() &&
        info->m_OEMCode == QLatin1String("026")) {
        if (m_pPurchaseDlg) {
            qDebug("TAVILogin::On_RegisterResponse , the store window runs: reply ignored");
            return;
        }
        QString extra;
        if (!info->m_OEMCode.isEmpty()) extra += QStringLiteral("OemCode=") + info->m_OEMCode + kCrLf;
        const QString tolmUser = reply.Value(QStringLiteral("TOLMUSERID"));
        if (!tolmUser.isEmpty()) extra += QStringLiteral("TolmUserID=") + tolmUser + kCrLf;
        QPointer<TAVILogin> self(this);
        auto* store = new TAVIPurchaseDlg(this);
        m_pPurchaseDlg = store;
        store->loadURL(url, QString(), QString(), extra);
        store->MoveToCenter();
        store->exec();
        if (!self) return;
        m_pPurchaseDlg = nullptr;
    }

    if (reply.Value(QStringLiteral("SUCCESS")) == QLatin1String("Y")) {
        m_iResult = 1;
        info->m_CurUserID = m_pUserName->text();
        info->m_CurUserPassword = m_pPassword->text();
        info->m_AutoLogin = m_pAutoLogin->isChecked();
        m_pUserName->clear();
        m_pPassword->clear();
        qDebug("TAVILogin::On_RegisterResponse , logged in");
        WriteReplyLog(reply, QString());
        hide();
        accept();
        return;
    }

    const QString code = reply.Value(QStringLiteral("ERRORCODE"));
    QString message;
    if (code == QLatin1String("250")) {
        message = tr("Username is invalid.");
        m_pUserName->clear();
        m_pPassword->clear();
    } else if (code == QLatin1String("251")) {
        message = tr("Password is invalid.");
        m_pPassword->clear();
    } else {
        message = tr("Unknown Error.");
        m_pUserName->clear();
        m_pPassword->clear();
    }
    qDebug().noquote() << "TAVILogin::On_RegisterResponse , not logged in, code" << code.left(8);
    m_pMessage->setText(message);
    WriteReplyLog(reply, message);
}

void TAVILogin::ShowWebPage(const QString& url, int width, int height) {
    resize(width, height);
    m_pWebView->resize(width, height);
    ShowLoginPanel(false);
    m_pWebView->LoadUrl(url);
}

void TAVILogin::On_NewUser() {
    AppInfo* info = AppInfo::GetInstance();
    RequestText text = RequestText::Command(QStringLiteral("REG"));
    text.Add(QStringLiteral("UID"), QString())
        .Add(QStringLiteral("PWD"), QString())
        .Add(QStringLiteral("LANG"), info->m_Language)
        .Add(QStringLiteral("OEMCODE"), info->m_OEMCode);
    ShowWebPage(
        tavi::net::RequestUrl(info->m_ServerHost,
                              tavi::net::RequestPath(info->m_RegisterPage, text.Text(), info->m_Language)),
        863, 480);
}

void TAVILogin::On_TolmUser() {
    AppInfo* info = AppInfo::GetInstance();
    m_CheckID = tavi::net::NewCheckId(m_CheckID);
    QString mac = GetMacAddressList();
    const qsizetype end = mac.indexOf(kCrLf);
    if (end >= 0) mac.truncate(end);
    m_bWebPage = true;
    info->m_AutoLogin = false;
    ShowWebPage(QStringLiteral("http://") + info->m_InterfaceHost + info->m_TolmSendPage +
                    QStringLiteral("?checkid=") + m_CheckID + QStringLiteral("&mac=") + mac,
                850, 480);
    MoveToCenter();
}

void TAVILogin::On_LumoUser() {
    AppInfo* info = AppInfo::GetInstance();
    m_bWebPage = true;
    info->m_AutoLogin = false;
    ShowWebPage(QStringLiteral("http://") + info->m_LumoLoginUrl, 950, 600);
    MoveToCenter();
}

void TAVILogin::On_PasswordForgot() { On_Clicked(3); }

void TAVILogin::On_Clicked(int iType) {
    if (iType != 3) return;
    AppInfo* info = AppInfo::GetInstance();
    // The page needs no password, and an address given to the browser ends
    // up in its history: the line goes out empty.
    RequestText text;
    text.Add(QStringLiteral("UID"), m_pUserName->text())
        .Add(QStringLiteral("PWD"), QString())
        .Add(QStringLiteral("UDID"), QString())
        .Add(QStringLiteral("OEMCODE"), info->m_OEMCode)
        .AddBare(info->m_Language);
    const QString address = tavi::net::RequestUrl(
        info->m_ServerHost,
        tavi::net::RequestPath(info->m_ForgotPasswordPage, text.Text(), info->m_Language));
    if (!OpenInBrowser(address)) tavi::ui::TellNoBrowser(address);
}

bool TAVILogin::OpenInBrowser(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning().noquote() << "TAVILogin , not an http or https address, not opened:"
                             << LoggableLink(address);
        return false;
    }
    return ShellOpen::GetInstance()->OpenUrl(url);
}

void TAVILogin::LoadReturnPage() { m_pWebView->LoadUrl(ReturnPageUrl()); }

void TAVILogin::BackToLoginPanel() {
    m_bWebPage = false;
    resize(m_pBackground->size());
    ShowLoginPanel(true);
}

void TAVILogin::LeaveWebPage() {
    BackToLoginPanel();
    LoadReturnPage();
}

void TAVILogin::ShowPageFailure() {
    m_bPageFailed = true;
    resize(m_pBackground->size());
    m_pBackground->show();
    m_pMessage->show();
    m_pClose->raise();
}

void TAVILogin::On_Exit() {
    if (m_bPageFailed && !m_bWebPage) {
        // Only a message showed: back to the panel, no partner session to end.
        qDebug("TAVILogin::On_Exit , back from a page that failed to load");
        BackToLoginPanel();
        return;
    }
    if (!m_bWebPage) {
        // The program ends: no further try.
        qDebug("TAVILogin::On_Exit , the program is to end");
        m_bQuit = true;
        m_TimeoutTimer.stop();
        reject();
        return;
    }
    LeaveWebPage();
}

void TAVILogin::On_UrlChanged(QUrl url) {
    using namespace tavi::account;
    AppInfo* info = AppInfo::GetInstance();
    const QString address = url.toString();

    if (IsLumoReturn(address, info->m_LumoReturnUrl, info->m_OEMCode)) {
        const WebResult result = ReadLumoReturn(address);
        if (result.Success()) {
            info->m_CurUserID = result.Value(QStringLiteral("userid"));
            info->m_CurUserPassword = result.Value(QStringLiteral("pwd"));
            info->m_VelkUserID = result.Value(QStringLiteral("velkuserid"));
            m_iResult = 1;
            qDebug("TAVILogin::On_UrlChanged , Lumo login succeeded");
            accept();
            LoadReturnPage();
        } else {
            m_iResult = 2;
            qDebug("TAVILogin::On_UrlChanged , Lumo login failed");
        }
        return;
    }
    if (AsksReturnToLogin(address)) {
        LeaveWebPage();
        return;
    }
    bool registration = false;
    const WebResult result = ReadRegistrationResult(address, &registration);
    if (!registration) return;
    if (result.Success()) {
        info->m_CurUserID = result.Value(QStringLiteral("uid")).trimmed();
        info->m_CurUserPassword = result.Value(QStringLiteral("pwd"));
        m_iResult = 1;
        qDebug("TAVILogin::On_UrlChanged , registered and logged in");
        accept();
    } else {
        m_iResult = 2;
        qDebug("TAVILogin::On_UrlChanged , no registration yet");
    }
}

void TAVILogin::On_PageLoadFinished(bool ok) {
    AppInfo* info = AppInfo::GetInstance();
    const QString address = m_pWebView->url().toString();
    if (tavi::account::IsTolmReceive(address, info->m_InterfaceHost, info->m_TolmReceivePage, info->m_OEMCode,
                                     m_CheckID)) {
        QPointer<TAVILogin> self(this);
        m_pWebView->page()->toPlainText([self](const QString& text) {
            if (self) self->OnTolmPageText(text);
        });
        return;
    }
    m_pMessage->clear();
    m_TimeoutTimer.stop();
    if (ok) {
        if (m_pLoginPanel->isHidden()) {
            if (m_bPageFailed) {
                m_bPageFailed = false;
                m_pBackground->hide();
                m_pMessage->hide();
                resize(m_pWebView->size());
            }
            m_pWebView->show();
        }
    } else {
        m_pWebView->hide();
        m_pMessage->setText(tr("Cannot Load Page....."));
        // In place of the panel nothing would show but the close button.
        if (m_pLoginPanel->isHidden()) ShowPageFailure();
    }
}

void TAVILogin::OnTolmPageText(const QString& text) {
    AppInfo* info = AppInfo::GetInstance();
    const tavi::account::WebResult result = tavi::account::ReadTolmReceive(text, info->m_Language);
    if (!result.Success()) {
        m_iResult = 2;
        qDebug("TAVILogin::On_PageLoadFinished , Tolm login failed");
        return;
    }
    info->m_CurUserID = result.Value(QStringLiteral("userid"));
    info->m_TolmUserID = info->m_CurUserID;
    info->m_CurUserPassword = result.Value(QStringLiteral("pwd"));
    info->m_TolmReply = text;
    info->m_TolmCheckID = m_CheckID;
    m_iResult = 1;
    qDebug("TAVILogin::On_PageLoadFinished , Tolm login succeeded");
    accept();
    LoadReturnPage();
}

void TAVILogin::WriteRequestLog(const RequestText& text, const QString& host, const QString& page) {
    QString entry = QDateTime::currentDateTime().toString() + QStringLiteral(" : ") + kCrLf;
    for (const QString& line : text.LoggableLines()) entry += line + kCrLf;
    entry += QStringLiteral("\t\tHost = ") + host + kCrLf;
    entry += QStringLiteral("\t\tUrl = ") + page.section(QLatin1Char('?'), 0, 0) + kCrLf;
    entry += QString(100, QLatin1Char('=')) + kCrLf;
    const QString path = TestLogPath();
    MakeDirIfMissing(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.write(entry.toUtf8());
}

void TAVILogin::WriteReplyLog(const AccountReply& reply, const QString& message) {
    QString entry = reply.LoggableText() + kCrLf + QString(67, QLatin1Char('=')) + kCrLf;
    if (!message.isEmpty()) entry += message + kCrLf;
    if (entry.trimmed().isEmpty()) return;
    const QString path = TestLogPath();
    MakeDirIfMissing(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.write(entry.toUtf8());
}

bool TAVILogin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pBackground) {
        if (event->type() == QEvent::MouseButtonPress)
            m_bDragging = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            m_bDragging = false;
    }
    return QDialog::eventFilter(watched, event);
}

void TAVILogin::mousePressEvent(QMouseEvent* event) {
    if (m_bDragging && event->button() == Qt::LeftButton) m_DragOffset = event->position().toPoint();
    QDialog::mousePressEvent(event);
}

void TAVILogin::mouseReleaseEvent(QMouseEvent* event) {
    m_bDragging = false;
    QDialog::mouseReleaseEvent(event);
}

void TAVILogin::mouseMoveEvent(QMouseEvent* event) {
    if (m_bDragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_DragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void TAVILogin::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (m_pClose) m_pClose->move(width() - m_pClose->width() - 5, 7);
}
