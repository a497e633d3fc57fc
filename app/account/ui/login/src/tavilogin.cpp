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

TAVILogin::TAVILogin(AppInfo& info, ShellOpen& shell, QWidget* parent, tavi::account::LoginTimings timings)
    : LoginDialogBase(info, shell, StartupLook(), parent, timings) {}

TAVILogin::~TAVILogin() = default;

void TAVILogin::LoadLoginInfo() {
    const tavi::catalogue::CatalogueHead head = tavi::catalogue::ReadCatalogueHeadFile(
        tavi::catalogue::CatalogueFilePath(m_Info.m_GamesPath, m_Info.m_Language));
    if (head.userId) m_Info.m_CurUserID = *head.userId;
    if (head.password) m_Info.m_CurUserPassword = *head.password;
    if (head.autoLogin) m_Info.m_AutoLogin = *head.autoLogin;
    AutoLoginBox()->setChecked(m_Info.m_AutoLogin);
}

int TAVILogin::Exec() {
    // After the close button asked to end the program, further tries of
    // the start-up end at once, unseen.
    if (m_bQuit) return QDialog::Rejected;
    if (!m_Info.m_CurUserID.isEmpty() && m_Info.m_AutoLogin) {
        UserNameEdit()->setText(m_Info.m_CurUserID);
        PasswordEdit()->setText(m_Info.m_CurUserPassword);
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
