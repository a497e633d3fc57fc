#include <tavi/account/tavilogin.h>

#include <tavi/catalogue/cataloguefile.h>
#include <tavi/core/appinfo.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QtDebug>

namespace {

// The start-up dialog: its own background and animation, the partner
// buttons at the right of the row.
tavi::account::LoginDialogLook StartupLook() {
    tavi::account::LoginDialogLook look;
    look.background = QStringLiteral("tavilogin_BK.png");
    look.panel.panel = QPoint(410, 180);
    look.panel.autoLogin = QRect(430, 345, 565, 40);
    look.panel.login = QPoint(619, 375);
    look.panel.newUser = QPoint(486, 375);
    look.panel.partner = QPoint(684, 375);
    look.panel.loginWithPartner = QPoint(553, 375);
    look.panel.newUserWithPartner = QPoint(421, 375);
    return look;
}

}  // namespace

TAVILogin::TAVILogin(QWidget* parent) : LoginDialogBase(StartupLook(), parent) {}

TAVILogin::~TAVILogin() = default;

void TAVILogin::LoadLoginInfo() {
    AppInfo* info = AppInfo::GetInstance();
    const tavi::catalogue::CatalogueHead head = tavi::catalogue::ReadCatalogueHeadFile(
        tavi::catalogue::CatalogueFilePath(info->m_GamesPath, info->m_Language));
    if (head.userId) info->m_CurUserID = *head.userId;
    if (head.password) info->m_CurUserPassword = *head.password;
    if (head.autoLogin) info->m_AutoLogin = *head.autoLogin;
    AutoLoginBox()->setChecked(info->m_AutoLogin);
}

int TAVILogin::Exec() {
    // After the close button asked to end the program, further tries of
    // the start-up end at once, unseen.
    if (m_bQuit) return QDialog::Rejected;
    AppInfo* info = AppInfo::GetInstance();
    if (!info->m_CurUserID.isEmpty() && info->m_AutoLogin) {
        UserNameEdit()->setText(info->m_CurUserID);
        PasswordEdit()->setText(info->m_CurUserPassword);
        On_Login();
    } else {
        UserNameEdit()->clear();
        PasswordEdit()->clear();
    }
    MoveToCenter();
    return exec();
}

void TAVILogin::CloseButtonPressed() {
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
