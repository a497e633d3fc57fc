/*
 * Builds the widgets of a login panel and hands them back as plain pointers; signals and behaviour
 * are left to the caller. The look gives the places outside the panel picture, AppInfo the
 * auto-login choice and the partner, and both are read once, while building. At most one partner
 * button gets a picture, and the Login and New user buttons then move to their second set of
 * places. The check box is styled last, because its padding depends on where the buttons ended up.
 */
#include <tavi/account/loginpanel.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/dpirule.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace tavi::account {

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("LoginPanel", text); }

void PictureButton(QPushButton* button, QPoint at, const QString& name) {
    SetButtonStyle(button, at.x(), at.y(), name + QStringLiteral("-normal.png"), name + QStringLiteral("-over.png"),
                   name + QStringLiteral("-click.png"), QString(), QString());
}

}  // namespace

QString StylePoints(int points) { return QString::number(DpiRulePoints(points)); }

QString LoginWebViewStyle() {
    return QStringLiteral("QWebEngineView{ font-family: Arial; font-size: ") + StylePoints(15) +
           QStringLiteral("pt; background: white}"
                          "QScrollBar:vertical{border: 0px solid grey; background: cornsilk; width: 15px;}"
                          "QScrollBar::handle:vertical{background: cornsilk; min-height: 9px}");
}

// The fields and the "Forgot Password?" button are children of the panel picture and move and hide
// with it. The message, the check box and the row of buttons are children of parent, so a caller
// has to show and hide them one by one.
LoginPanel BuildLoginPanel(const AppInfo& info, QWidget* parent, const LoginPanelLook& look) {
    LoginPanel w;
    w.panel = new QLabel(parent);
    SetLabelPixmap(w.panel, look.panel.x(), look.panel.y(), GetGameImagePath(QStringLiteral("Login.png")));

    const QString editStyle = QStringLiteral("QLineEdit {font-family: Arial; font-size: ") + StylePoints(12) +
                              QStringLiteral("pt; border: 2px solid gray}");
    w.user = new QLineEdit(w.panel);
    w.user->setGeometry(145, 28, 175, 24);
    w.user->setStyleSheet(editStyle);
    w.password = new QLineEdit(w.panel);
    w.password->setGeometry(145, 66, 175, 24);
    w.password->setStyleSheet(editStyle);
    w.password->setEchoMode(QLineEdit::Password);

    w.forgot = new QPushButton(Tr(QT_TRANSLATE_NOOP("LoginPanel", "Forgot Password?")), w.panel);
    w.forgot->setGeometry(140, 93, 180, 30);
    w.forgot->setFlat(true);
    w.forgot->setStyleSheet(
        QStringLiteral("QPushButton {background: transparent; border: 0px; font-family: Arial; "
                       "font-size: ") +
        StylePoints(10) + QStringLiteral("pt; color: grey;}"));
    w.forgot->setCursor(Qt::PointingHandCursor);

    w.message = new QLabel(parent);
    // A negative x in the look asks for a place derived from the panel: 20 right of its left edge
    // and 10 above its bottom. The panel needs its picture and size by now.
    const QPoint at = look.message.x() < 0 ? QPoint(w.panel->x() + 20, w.panel->y() + w.panel->height() - 10)
                                           : look.message;
    w.message->setGeometry(at.x(), at.y(), w.panel->width() - 30, 45);
    w.message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    w.message->setWordWrap(true);
    w.message->setStyleSheet(QStringLiteral("QLabel {font-family: Arial; font-size: ") +
                             StylePoints(look.messagePoints) + QStringLiteral("pt; color: red}"));

    w.autoLogin = new QCheckBox(Tr(QT_TRANSLATE_NOOP("LoginPanel", "Auto Login.")), parent);
    w.autoLogin->move(look.autoLogin.topLeft());
    w.autoLogin->setFixedSize(look.autoLogin.size());
    w.autoLogin->setChecked(info.m_AutoLogin);

    w.login = new QPushButton(parent);
    PictureButton(w.login, look.login, QStringLiteral("Login"));
    w.newUser = new QPushButton(parent);
    PictureButton(w.newUser, look.newUser, QStringLiteral("Newuser"));
    // Both partner buttons exist in any case, so callers can use them without a null test. The
    // unused one gets size 0 x 0: show() then brings nothing into sight, and the search for the
    // row's top skips it.
    w.tolm = new QPushButton(parent);
    w.lumo = new QPushButton(parent);
    const bool tolm = look.tolmButton && info.m_OEMCode == QLatin1String("026") &&
                      !info.m_TolmSendPage.isEmpty() && !info.m_TolmReceivePage.isEmpty();
    // A partner code with one of its two addresses missing counts as no partner, and the row keeps
    // its normal places. look.tolmButton has no say over "025".
    const bool lumo = !tolm && info.m_OEMCode == QLatin1String("025") && !info.m_LumoLoginUrl.isEmpty() &&
                      !info.m_LumoReturnUrl.isEmpty();
    if (tolm)
        PictureButton(w.tolm, look.partner, QStringLiteral("btnTolmuser"));
    else
        w.tolm->resize(0, 0);
    if (lumo)
        PictureButton(w.lumo, look.partner, QStringLiteral("Lumouser"));
    else
        w.lumo->resize(0, 0);
    if (tolm || lumo) {
        w.newUser->move(look.newUserWithPartner);
        w.login->move(look.loginWithPartner);
    }
    for (QPushButton* b : {w.forgot, w.login, w.newUser, w.tolm, w.lumo}) b->setFocusPolicy(Qt::NoFocus);

    // A look may let the check box reach down into the row of buttons (the
    // buttons lie over it there): its text is centred in the part above the
    // row, else it would touch the buttons' top edge.
    int rowTop = w.autoLogin->y() + w.autoLogin->height();
    for (const QPushButton* b : {w.login, w.newUser, w.tolm, w.lumo})
        if (!b->size().isEmpty() && b->y() > w.autoLogin->y()) rowTop = std::min(rowTop, b->y());
    QString boxStyle = QStringLiteral("QCheckBox {color: grey; font-family: Arial; font-size: ") + StylePoints(12) +
                       QStringLiteral("pt}");
    // With a box at y 360, 40 high, and buttons at 390, rowTop is 390 and underRow is 400 - 390 =
    // 10, so ten pixels of padding lift the text. A box that ends at the row gives 0 and gets no
    // padding.
    const int underRow = w.autoLogin->y() + w.autoLogin->height() - rowTop;
    if (underRow > 0) boxStyle += QStringLiteral("QCheckBox {padding-bottom: %1px}").arg(underRow);
    w.autoLogin->setStyleSheet(boxStyle);
    return w;
}

}  // namespace tavi::account
