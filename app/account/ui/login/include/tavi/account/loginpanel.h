// The login panel that both login dialogs and the account page show: the
// panel picture with the user-name and password fields and "Forgot
// Password?", the red message line, the "Auto Login." check box, and the
// Login, New-user, Tolm and Lumo buttons (a partner button only for its
// partner code with both its addresses set; otherwise of zero size). Font
// sizes follow the screen's DPI rule. GUI thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

class AppInfo;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tavi::account {

// Where the panel's widgets sit on their parent.
struct LoginPanelLook {
    QPoint panel;
    // The message line (panel width - 30 by 45); a negative x puts it under
    // the panel.
    QPoint message{-1, -1};
    int messagePoints = 12;
    QRect autoLogin;
    QPoint login;
    QPoint newUser;
    // The partner button, and Login and New user beside it.
    QPoint partner;
    QPoint loginWithPartner;
    QPoint newUserWithPartner;
    // Whether a Tolm button may show at all.
    bool tolmButton = true;
};

struct LoginPanel {
    QLabel* panel = nullptr;
    QLineEdit* user = nullptr;
    QLineEdit* password = nullptr;
    QPushButton* forgot = nullptr;
    QLabel* message = nullptr;
    QCheckBox* autoLogin = nullptr;
    QPushButton* login = nullptr;
    QPushButton* newUser = nullptr;
    QPushButton* tolm = nullptr;
    QPushButton* lumo = nullptr;
};

// Builds the panel on parent, the check box set from info's m_AutoLogin and
// the partner buttons from its partner settings. Push buttons take no
// keyboard focus.
LoginPanel BuildLoginPanel(const AppInfo& info, QWidget* parent, const LoginPanelLook& look);

// A font size of the style texts after the DPI rule, as text.
QString StylePoints(int points);

// The style of the web views on the login panel's pages.
QString LoginWebViewStyle();

}  // namespace tavi::account
