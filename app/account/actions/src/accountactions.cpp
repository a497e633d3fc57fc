/*
 * Turns login results, button presses and store window events into changes of AppInfo's user, the
 * account page and the two buttons, and passes the rest to the home page by signal. A login leaves
 * through the catalogue and comes back as LoginResponse, which drops it after a log-out or carries
 * it through to the page's callback. AppInfo's user ID decides whether somebody is logged in; the
 * code here clears it but does not fill it, so it must be set before a success arrives.
 */
#include <tavi/account/accountactions.h>

#include <tavi/account/accountsetting.h>
#include <tavi/account/tavipurchasedlg.h>
#include <tavi/catalogue/gameitemset.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>
#include <tavi/core/shellopen.h>
#include <tavi/ui/tavimsgbox.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QtDebug>

namespace tavi::account {

namespace {

// The status texts are the home page's: they keep its translations (the
// texts are marked with that context where they are written).
QString HomeText(const char* text) { return QCoreApplication::translate("TabHome", text); }

}  // namespace

AccountActions::AccountActions(const Context& context, QObject* parent)
    : QObject(parent),
      m_ItemSet(context.catalogue),
      m_Info(context.info),
      m_Shell(context.shell),
      m_Page(context.page),
      m_Login(context.login),
      m_Logout(context.logout),
      m_Window(context.window),
      m_ShowBox(context.showBox),
      m_pDownloader(context.downloader) {}

AccountActions::~AccountActions() {
    // The store window is a child of m_Window and may outlive this object. QObject's own
    // disconnect would come only after the members used by the slot are destroyed.
    if (m_pPurchaseDlg) disconnect(m_pPurchaseDlg, nullptr, this, nullptr);
}

bool AccountActions::IsLoggedIn() const { return !m_Info.m_CurUserID.isEmpty(); }

void AccountActions::ShowLoginButton(bool bLogin) {
    // Both buttons sit at one place; the one on top is the visible one.
    if (bLogin) {
        // The button named as the argument ends up on top; this works only while both buttons have
        // the same parent.
        m_Logout.stackUnder(&m_Login);
        m_Login.setEnabled(true);
    } else {
        m_Login.stackUnder(&m_Logout);
        m_Logout.setEnabled(true);
    }
}

void AccountActions::ShowLoggedIn() {
    ShowLoginButton(false);
    m_Page.SetLoginInfo(m_Info.m_CurUserID, m_Info.m_CurUserPassword);
    // Overwrites the remembered user, so a caller that needs the old value must read it first, as
    // LoginResponse does.
    m_sLoginUser = m_Info.m_CurUserID;
}

void AccountActions::TakeStartupLogin() {
    if (m_Info.m_CurUserID.isEmpty()) return;
    // The login dialog reads no first name; the catalogue has one only when
    // it stored this user's login before.
    const QString firstName =
        m_ItemSet.GetLoginUserID() == m_Info.m_CurUserID ? m_ItemSet.GetLoginFirstName() : QString();
    // The ID stands in for a missing first name: with "ann" in AppInfo and "bob" stored in the
    // catalogue, the label shows "ann".
    emit ShowUserName(firstName.isEmpty() ? m_Info.m_CurUserID : firstName);
    ShowLoggedIn();
    // What the account page's own login result shows, without that result.
    m_Page.ShowAccountSite();
}

void AccountActions::SendLogin(const QString& sUser, const QString& sPassword) {
    m_ItemSet.SendLoginRequest(sUser, sPassword);
}

void AccountActions::AccountLogin(const QString& sUser, const QString& sPassword) {
    // Cleared before the request leaves, because LoginResponse drops results while the flag is
    // set.
    m_bOnLogout = false;
    ShowLoginButton(true);
    // Logging in again as the remembered user counts as a first login: with "ann" remembered, a
    // new login of "ann" empties the name, and its success asks for the home tab.
    if (m_sLoginUser == sUser) m_sLoginUser.clear();
    SendLogin(sUser, sPassword);
    emit ShowStatus(HomeText(QT_TRANSLATE_NOOP("TabHome", "Logging...")));
}

void AccountActions::LoginResponse(int nStatus) {
    qDebug().noquote() << QStringLiteral("TabHome::On_LoginResponse") + QStringLiteral(" , nStatus = ") +
                              QString::number(nStatus) + QStringLiteral(" , m_bOnLogout = ") +
                              (m_bOnLogout ? QStringLiteral("true") : QStringLiteral("false"));
    emit ShowUserName(m_ItemSet.GetLoginFirstName());
    emit LoginAnswered();
    // A result still on its way at the log-out ends here: the page gets no callback and LoginTaken
    // is not sent, although LoginAnswered was.
    if (m_bOnLogout) {
        qDebug() << " , m_bOnLogout = true --> return";
        m_Info.m_LoginFlag = 0;
        return;
    }
    // Runs before the cases, so a lost connection (2) or a timeout (7) also leaves AppInfo without
    // a user.
    if (nStatus != 0 && nStatus != 1) {
        m_Info.m_CurUserID.clear();
        m_Info.m_CurUserPassword.clear();
        m_Info.m_AutoLogin = false;
    }
    bool wasLoggedIn = false;
    switch (nStatus) {
    case 0:
    case 1: {
        qDebug() << ": Login Success";
        m_Info.m_LoginFlag = 1;
        // Settings are written only by a success that finds the flag unset; it is set first so
        // that SaveAppSettings receives it set.
        if (!m_Info.m_WasRun) {
            m_Info.m_WasRun = true;
            SaveAppSettings(m_Info);
        }
        // Read before ShowLoggedIn fills m_sLoginUser; read afterwards, it would be false and the
        // home tab would not be asked for.
        const bool first = m_sLoginUser.isEmpty();
        ShowLoggedIn();
        emit ShowStatus(HomeText(QT_TRANSLATE_NOOP("TabHome", "Login Succeed.")));
        if (first) emit HomeTabAsked();
        break;
    }
    case 2:
        m_Info.m_LoginFlag = 0;
        emit ShowStatus(HomeText(QT_TRANSLATE_NOOP("TabHome", "Can not connect to server.")));
        // Here and at the timeout m_sLoginUser is kept, unlike in the other failures, so a
        // following success does not switch tabs unless the name is cleared in between.
        wasLoggedIn = !m_ItemSet.GetLoginFirstName().isEmpty();
        break;
    case 3:
    case 4:
        m_Info.m_LoginFlag = 0;
        emit ShowStatus(nStatus == 3 ? HomeText(QT_TRANSLATE_NOOP("TabHome", "Not registered."))
                                     : HomeText(QT_TRANSLATE_NOOP("TabHome", "Password error.")));
        ShowLoginButton(true);
        emit ShowUserName(QString());
        m_sLoginUser.clear();
        break;
    case 7:
        m_Info.m_LoginFlag = 0;
        emit ShowStatus(HomeText(QT_TRANSLATE_NOOP("TabHome", "Timeout.")));
        wasLoggedIn = !m_ItemSet.GetLoginFirstName().isEmpty();
        break;
    case 8:
        m_Info.m_LoginFlag = 0;
        emit ShowStatus(HomeText(QT_TRANSLATE_NOOP("TabHome", "Server error.")));
        ShowLoginButton(true);
        m_sLoginUser.clear();
        break;
    default:
        m_Info.m_LoginFlag = 0;
        m_sLoginUser.clear();
        // A code without a case, such as 5, has no text of its own, so the home page repeats its
        // current one.
        emit RepeatStatus();
        break;
    }
    m_Page.OnCallback(nStatus, wasLoggedIn);
    emit LoginTaken();
}

void AccountActions::LogOut() {
    emit LoggingOut();
    // Lets pending events run before the state is torn down. m_bOnLogout is not set by then, so a
    // login result delivered here is still handled; the lines below take back its label, buttons
    // and user.
    QCoreApplication::processEvents();
    if (m_pDownloader) m_pDownloader->AbortDownload(true);
    emit ShowUserName(QString());
    m_sLoginUser.clear();
    m_bOnLogout = true;
    ShowLoginButton(true);
    m_Page.SetLoginInfo(QString(), QString());
    m_Page.SetLoginState(AccountSetting::State_LoggedOut);
    emit ShowStatus(HomeText(QT_TRANSLATE_NOOP("TabHome", "Logout.")));
    m_ItemSet.SetDownloadEnabled(false);
    // LogIn tests this flag; clearing it keeps the next press of the button from logging out a
    // second time.
    m_Info.m_PromptShown = false;
    // Nobody is logged in from now on: no status or play-time report, store
    // or account page goes out for that user any more. The stored automatic
    // login (the catalogue's) stays as it is.
    m_Info.m_CurUserID.clear();
    m_Info.m_CurUserPassword.clear();
}

void AccountActions::AccountEvent(int iAction) {
    switch (iAction) {
    case 2:
    case 3: {
        const QString crlf = QStringLiteral("\r\n");
        // For user "ann" and language "en" the lines are "UID=ann", "PWD=" with the password, an
        // empty "UDID=", "OEMCODE=" with its code and "LANG=en", with no line break after the
        // last.
        const QString text = QStringLiteral("UID=") + m_Info.m_CurUserID + crlf + QStringLiteral("PWD=") +
                             m_Info.m_CurUserPassword + crlf + QStringLiteral("UDID=") + crlf +
                             QStringLiteral("OEMCODE=") + m_Info.m_OEMCode + crlf + QStringLiteral("LANG=") +
                             m_Info.m_Language;
        const QString page = iAction == 2 ? m_Info.m_RegisterPage : m_Info.m_ForgotPwdPage;
        // The site needs the scrambled password in the link: it goes to the
        // browser only, never to a log.
        const QString url = QStringLiteral("http://") + m_Info.m_ServerHost + page +
                            QStringLiteral("?data=") + ScrambleText(tavi::kScrambleKey, text) +
                            QStringLiteral("&lang=") + m_Info.m_Language;
        m_Shell.OpenLink(url);
        break;
    }
    case 6: m_ItemSet.SetDownloadEnabled(true); break;
    case 7:
        // The emptied name makes the next success a first one. m_bOnLogout is left alone, so after
        // a log-out the answer to this request is dropped.
        m_sLoginUser.clear();
        SendLogin(m_Info.m_CurUserID, m_Info.m_CurUserPassword);
        break;
    case 8: m_ItemSet.SetDownloadEnabled(false); break;
    default: break;
    }
}

void AccountActions::PurchaseDlgEvent(int iType, const QString& sUID, const QString& sPWD) {
    const QString tag = QStringLiteral("TabHome::OnPurchaseDlgEvent");
    switch (iType) {
    case 1:
        qDebug().noquote() << tag + QStringLiteral(" , Call ReLogIn Function.");
        qDebug().noquote() << tag + QStringLiteral(" And Force Relogin");
        m_sLoginUser.clear();
        // An empty sUID means the current user again, with AppInfo's password; sPWD is then not
        // used.
        if (sUID.isEmpty())
            SendLogin(m_Info.m_CurUserID, m_Info.m_CurUserPassword);
        else
            SendLogin(sUID, sPWD);
        break;
    case 2:
        qDebug().noquote() << tag + QStringLiteral(" , Call Force LogIn Function.");
        m_sLoginUser.clear();
        m_Page.SetLoginInfo(sUID, sPWD);
        m_Page.On_Login();
        break;
    case 3:
        if (m_pPurchaseDlg) {
            disconnect(m_pPurchaseDlg, nullptr, this, nullptr);
            qDebug() << "Call Close Purchase Dialog Function";
            // Forgetting the window lets OpenDialog and OpenStoreWindow open another; it is not
            // deleted here.
            m_pPurchaseDlg = nullptr;
        }
        break;
    default: break;
    }
}

void AccountActions::OpenDialog(const QString& sUrl, const QString& sParam, const QString& sType) {
    if (m_pPurchaseDlg) return;
    auto* dlg = new TAVIPurchaseDlg(m_Info, m_Shell, &m_Window);
    if (!dlg->loadURL(sUrl, QString(), QString(), sParam)) {
        // Nothing to show.
        delete dlg;
        return;
    }
    m_pPurchaseDlg = dlg;
    connect(dlg, &TAVIPurchaseDlg::PurchaseDlgEvent, this, &AccountActions::PurchaseDlgEvent);
    dlg->MoveToCenter();
    if (sType == QLatin1String("Dialog")) {
        // The call stays here until the window closes. The guard is set meanwhile, so a request
        // arriving in the dialog's event loop opens no second window; it is emptied afterwards to
        // let the next one open.
        dlg->exec();
        m_pPurchaseDlg = nullptr;
    } else {
        dlg->show();
    }
}

void AccountActions::OpenStoreWindow(const QString& sUrl) {
    if (m_pPurchaseDlg) return;
    auto* dlg = new TAVIPurchaseDlg(m_Info, m_Shell, &m_Window);
    dlg->MoveToCenter();
    if (!dlg->LoadPage(sUrl)) {
        // Nothing to show: an empty window remembered here would also keep
        // every later one from opening.
        delete dlg;
        return;
    }
    m_pPurchaseDlg = dlg;
    connect(dlg, &TAVIPurchaseDlg::PurchaseDlgEvent, this, &AccountActions::PurchaseDlgEvent);
    dlg->MoveToCenter();
    dlg->show();
}

void AccountActions::LogIn() {
    if (m_Info.m_PromptShown) LogOut();
    // Must follow LogOut, which sets the flag again.
    m_bOnLogout = false;
    emit LoginPageAsked();
}

void AccountActions::RefreshAccount() {
    if (m_Info.m_CurUserID.isEmpty()) return;
    m_Page.OnPurchaseDlgEvent(5, QString(), QString());
}

void AccountActions::BuyGame(const QString& sGameID) {
    if (m_Info.m_CurUserID.isEmpty()) {
        // Calling an empty std::function throws, hence the test; the login page is asked for
        // either way.
        if (m_ShowBox)
            m_ShowBox(HomeText(QT_TRANSLATE_NOOP("TabHome", "Please login first!")), MBS_WARNING | MBS_OK);
        emit LoginPageAsked();
        return;
    }
    qDebug() << "Entry Purchase Event.\r\n";
    // Game "12" for user "ann" gives "GameID=12&UserID=ann&ChinaBank=true" before scrambling; the
    // language follows outside data, unscrambled.
    const QString data =
        ScrambleText(tavi::kScrambleKey, QStringLiteral("GameID=") + sGameID + QStringLiteral("&UserID=") +
                                             m_Info.m_CurUserID + QStringLiteral("&ChinaBank=true"));
    const QString url = QStringLiteral("http://") + m_Info.m_ServerHost + m_Info.m_PurchaseURL +
                        QStringLiteral("?data=") + data + QStringLiteral("&lang=") + m_Info.m_Language;
    if (m_Info.m_Language == QLatin1String("mgb"))
        m_Shell.OpenLink(url);
    else
        OpenStoreWindow(url);
}

}  // namespace tavi::account
