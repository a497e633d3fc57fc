// The home page's account and store actions: logging in from the account
// page and showing the result, logging out, the account page's action
// codes and the web-store window's events.
#include <tavi/shell/tabhome.h>

#include <tavi/account/accountsetting.h>
#include <tavi/account/tavipurchasedlg.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>
#include <tavi/core/shellopen.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <QtDebug>

QDialog* TabHome::PurchaseDialog() const { return m_pPurchaseDlg.data(); }

void TabHome::ShowLoginButton(bool bLogin) {
    // Both buttons sit at one place; the one on top is the visible one.
    if (bLogin) {
        m_pLogout->stackUnder(m_pLogin);
        m_pLogin->setEnabled(true);
    } else {
        m_pLogin->stackUnder(m_pLogout);
        m_pLogout->setEnabled(true);
    }
}

void TabHome::ShowLoggedIn() {
    const AppInfo* info = AppInfo::GetInstance();
    ShowLoginButton(false);
    m_pAccount->SetLoginInfo(info->m_CurUserID, info->m_CurUserPassword);
    m_sLoginUser = info->m_CurUserID;
}

void TabHome::TakeStartupLogin() {
    const AppInfo* info = AppInfo::GetInstance();
    if (info->m_CurUserID.isEmpty()) return;
    // The login dialog reads no first name; the catalogue has one only when
    // it stored this user's login before.
    const QString firstName =
        m_ItemSet.GetLoginUserID() == info->m_CurUserID ? m_ItemSet.GetLoginFirstName() : QString();
    SetUserNameLabel(firstName.isEmpty() ? info->m_CurUserID : firstName);
    ShowLoggedIn();
    // What the account page's own login result shows, without that result.
    m_pAccount->ShowAccountSite();
}

void TabHome::SendLogin(const QString& sUser, const QString& sPassword) {
    m_ItemSet.SendLoginRequest(sUser, sPassword);
}

void TabHome::On_AccountLogin(QString sUser, QString sPassword) {
    Trace("On_AccountLogin");
    m_bOnLogout = false;
    ShowLoginButton(true);
    if (m_sLoginUser == sUser) m_sLoginUser.clear();
    SendLogin(sUser, sPassword);
    SetStatusText(tr("Logging..."));
}

void TabHome::On_LoginResponse(int nStatus) {
    Trace("On_LoginResponse");
    AppInfo* info = AppInfo::GetInstance();
    qDebug().noquote() << QStringLiteral("TabHome::On_LoginResponse") + QStringLiteral(" , nStatus = ") +
                              QString::number(nStatus) + QStringLiteral(" , m_bOnLogout = ") +
                              (m_bOnLogout ? QStringLiteral("true") : QStringLiteral("false"));
    SetUserNameLabel(m_ItemSet.GetLoginFirstName());
    if (m_pResumeTimer->isActive()) m_pResumeTimer->stop();
    if (m_bOnLogout) {
        qDebug() << " , m_bOnLogout = true --> return";
        info->m_LoginFlag = 0;
        return;
    }
    if (nStatus != 0 && nStatus != 1) {
        info->m_CurUserID.clear();
        info->m_CurUserPassword.clear();
        info->m_AutoLogin = false;
    }
    bool wasLoggedIn = false;
    switch (nStatus) {
    case 0:
    case 1: {
        qDebug() << ": Login Success";
        info->m_LoginFlag = 1;
        if (!info->m_WasRun) {
            info->m_WasRun = true;
            SaveAppSettings(*info);
        }
        const bool first = m_sLoginUser.isEmpty();
        ShowLoggedIn();
        SetStatusText(tr("Login Succeed."));
        if (first) emit TabEvent(EEUI_HOME);
        break;
    }
    case 2:
        info->m_LoginFlag = 0;
        SetStatusText(tr("Can not connect to server."));
        wasLoggedIn = !m_ItemSet.GetLoginFirstName().isEmpty();
        break;
    case 3:
    case 4:
        info->m_LoginFlag = 0;
        SetStatusText(nStatus == 3 ? tr("Not registered.") : tr("Password error."));
        ShowLoginButton(true);
        SetUserNameLabel(QString());
        m_sLoginUser.clear();
        break;
    case 7:
        info->m_LoginFlag = 0;
        SetStatusText(tr("Timeout."));
        wasLoggedIn = !m_ItemSet.GetLoginFirstName().isEmpty();
        break;
    case 8:
        info->m_LoginFlag = 0;
        SetStatusText(tr("Server error."));
        ShowLoginButton(true);
        m_sLoginUser.clear();
        break;
    default:
        info->m_LoginFlag = 0;
        m_sLoginUser.clear();
        SetStatusText(m_sStatusText);
        break;
    }
    m_pAccount->OnCallback(nStatus, wasLoggedIn);
    m_pResumeTimer->start(m_Timings.resumeMs);
    m_pGameUpdateTimer->start(m_Timings.gameUpdateDelayMs);
}

void TabHome::On_LogOut() {
    Trace("On_LogOut");
    m_pListView->ResetCategory();
    QCoreApplication::processEvents();
    if (m_pDownloader) m_pDownloader->AbortDownload(true);
    SetUserNameLabel(QString());
    m_sLoginUser.clear();
    m_bOnLogout = true;
    ShowLoginButton(true);
    m_pAccount->SetLoginInfo(QString(), QString());
    m_pAccount->SetLoginState(AccountSetting::State_LoggedOut);
    SetStatusText(tr("Logout."));
    m_ItemSet.SetDownloadEnabled(false);
    AppInfo* info = AppInfo::GetInstance();
    info->m_PromptShown = false;
    // Nobody is logged in from now on: no status or play-time report, store
    // or account page goes out for that user any more. The stored automatic
    // login (the catalogue's) stays as it is.
    info->m_CurUserID.clear();
    info->m_CurUserPassword.clear();
}

void TabHome::On_AccountEvent(int iAction) {
    Trace("On_AccountEvent");
    AppInfo* info = AppInfo::GetInstance();
    switch (iAction) {
    case 2:
    case 3: {
        const QString crlf = QStringLiteral("\r\n");
        const QString text = QStringLiteral("UID=") + info->m_CurUserID + crlf + QStringLiteral("PWD=") +
                             info->m_CurUserPassword + crlf + QStringLiteral("UDID=") + crlf +
                             QStringLiteral("OEMCODE=") + info->m_OEMCode + crlf + QStringLiteral("LANG=") +
                             info->m_Language;
        const QString page = iAction == 2 ? info->m_RegisterPage : info->m_ForgotPwdPage;
        // The site needs the scrambled password in the link: it goes to the
        // browser only, never to a log.
        const QString url = QStringLiteral("http://") + info->m_ServerHost + page + QStringLiteral("?data=") +
                            ScrambleText(tavi::kScrambleKey, text) + QStringLiteral("&lang=") + info->m_Language;
        ShellOpen::GetInstance()->OpenLink(url);
        break;
    }
    case 6:
        m_ItemSet.SetDownloadEnabled(true);
        break;
    case 7:
        m_sLoginUser.clear();
        SendLogin(info->m_CurUserID, info->m_CurUserPassword);
        break;
    case 8:
        m_ItemSet.SetDownloadEnabled(false);
        break;
    default:
        break;
    }
}

void TabHome::OnPurchaseDlgEvent(int iType, QString sUID, QString sPWD) {
    Trace("OnPurchaseDlgEvent");
    const QString tag = QStringLiteral("TabHome::OnPurchaseDlgEvent");
    switch (iType) {
    case 1: {
        qDebug().noquote() << tag + QStringLiteral(" , Call ReLogIn Function.");
        qDebug().noquote() << tag + QStringLiteral(" And Force Relogin");
        m_sLoginUser.clear();
        AppInfo* info = AppInfo::GetInstance();
        if (sUID.isEmpty())
            SendLogin(info->m_CurUserID, info->m_CurUserPassword);
        else
            SendLogin(sUID, sPWD);
        break;
    }
    case 2:
        qDebug().noquote() << tag + QStringLiteral(" , Call Force LogIn Function.");
        m_sLoginUser.clear();
        m_pAccount->SetLoginInfo(sUID, sPWD);
        m_pAccount->On_Login();
        break;
    case 3:
        if (m_pPurchaseDlg) {
            disconnect(m_pPurchaseDlg, nullptr, this, nullptr);
            qDebug() << "Call Close Purchase Dialog Function";
            m_pPurchaseDlg = nullptr;
        }
        break;
    default:
        break;
    }
}

void TabHome::On_OpenDialog(QString sUrl, QString /*sUserID*/, QString /*sPwd*/, QString sParam, QString sType) {
    Trace("On_OpenDialog");
    if (m_pPurchaseDlg) return;
    auto* dlg = new TAVIPurchaseDlg(this);
    if (!dlg->loadURL(sUrl, QString(), QString(), sParam)) {
        // Nothing to show.
        delete dlg;
        return;
    }
    m_pPurchaseDlg = dlg;
    connect(dlg, &TAVIPurchaseDlg::PurchaseDlgEvent, this,
            qOverload<int, QString, QString>(&TabHome::OnPurchaseDlgEvent));
    dlg->MoveToCenter();
    if (sType == QLatin1String("Dialog")) {
        dlg->exec();
        m_pPurchaseDlg = nullptr;
    } else {
        dlg->show();
    }
}
