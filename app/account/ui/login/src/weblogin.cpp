/*
 * Sets up the shared login dialog in the account page's layout and starts the login of partner
 * "026" or "025" in the constructor, so the code in info has to be set before the dialog is built.
 */
#include <tavi/account/weblogin.h>

#include <tavi/core/appinfo.h>

#include <QtDebug>

namespace {

// The account page's dialog: its background, the panel and a row of
// buttons lower and more to the left, the message in 11 points.
tavi::account::LoginDialogLook AccountLook() {
    tavi::account::LoginDialogLook look;
    look.background = QStringLiteral("Account_BK.png");
    look.panel.panel = QPoint(245, 200);
    look.panel.message = QPoint(265, 330);
    look.panel.messagePoints = 11;
    look.panel.autoLogin = QRect(265, 360, 400, 40);
    look.panel.login = QPoint(449, 390);
    look.panel.newUser = QPoint(317, 390);
    look.panel.partner = QPoint(514, 390);
    look.panel.loginWithPartner = QPoint(382, 390);
    look.panel.newUserWithPartner = QPoint(250, 390);
    look.panel.tolmButton = false;
    look.animation = false;
    look.refusalClearsUser = true;
    look.builtInLumoReturn = true;
    look.logServerHost = true;
    return look;
}

}  // namespace

WEBLogin::WEBLogin(AppInfo& info, ShellOpen& shell, QWidget* parent, tavi::account::LoginTimings timings)
    : LoginDialogBase(info, shell, AccountLook(), parent, timings) {
    const QString& oem = m_Info.m_OEMCode;
    if (oem == QLatin1String("026"))
        On_TolmUser();
    else if (oem == QLatin1String("025"))
        On_LumoUser();
}

WEBLogin::~WEBLogin() = default;

int WEBLogin::Exec() {
    if (!m_Info.m_CurUserID.isEmpty() && m_Info.m_AutoLogin) {
        qDebug("WEBLogin::Exec , logged in with auto-login: accepted at once");
        // AccountSetting's partner handlers test the dialog's result for 1 and ignore what Exec
        // returns, so the result is set before this early return, which shows no dialog.
        m_iResult = 1;
        accept();
        return QDialog::Accepted;
    }
    MoveToCenter();
    return exec();
}

void WEBLogin::CloseButtonPressed() {
    m_iResult = 3;
    // Stopped before the dialog closes, so the timer does not go off for a dialog already
    // dismissed. The 3 above keeps the partner handlers from logging in.
    m_TimeoutTimer.stop();
    reject();
}
