/*
 * Builds a frameless notice window that takes its size from its background image and lays a
 * picture, a text, an OK button and a check box over it. The check box holds the inverse of
 * m_ShowJoysticMsg, and a change to it is saved to the settings at once, so OK has nothing to
 * store and just hides the window.
 */
#include <tavi/ui/tavimsgbox02.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/dpirule.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

TAVIMsgBox02::TAVIMsgBox02(AppInfo& info, QWidget* parent) : QDialog(parent), m_Info(info) {
    const int textPt = DpiRulePoints(14);
    const int checkPt = DpiRulePoints(12);

    m_pBackground = new QLabel(this);
    SetLabelPixmap(m_pBackground, 0, 0, GetGameImagePath(QStringLiteral("tavi_caution_2.png")));
    m_pPicture = new QLabel(this);
    SetLabelPixmap(m_pPicture, 30, 100, GetGameImagePath(QStringLiteral("img_TAVI_JOY_CONNECT.png")));

    m_pText = new QLabel(this);
    m_pText->setGeometry(m_pPicture->x(), 20, m_pPicture->width(), 70);
    m_pText->setWordWrap(true);
    m_pText->setText(tr("TAVI Joystick has connectd, Please following the steps to do!"));
    m_pText->setStyleSheet(
        QStringLiteral("QLabel{ font-family:Arial; font-size: %1pt; color:white; border: 2px}").arg(textPt));

    // The button and check box are placed from the background's size, so its pixmap has to be set
    // before this. With a background 400 wide and a button 100 wide, the button's x is (400 - 100)
    // / 2 = 150.
    const int bw = m_pBackground->width();
    const int bh = m_pBackground->height();
    m_pOK = new QPushButton(this);
    SetButtonStyle(m_pOK, 0, 0, QStringLiteral("btn_Browse.png"), QStringLiteral("btn_Browse_over.png"),
                   QStringLiteral("btn_Browse_click.png"), QString(), QString());
    m_pOK->move((bw - m_pOK->width()) / 2, bh - m_pOK->height() - 25);

    m_pCheck = new QCheckBox(tr("Don't show next time!"), this);
    m_pCheck->move(30, bh - 50);
    m_pCheck->setStyleSheet(
        QStringLiteral("QCheckBox {color: lightblue; font-family: Arial; font-size: %1pt}").arg(checkPt));
    m_pCheck->adjustSize();
    // A ticked box means the message is off. This starting tick must not count as a user's change,
    // or opening the box would save the settings.
    if (!m_Info.m_ShowJoysticMsg) {
        const QSignalBlocker block(m_pCheck);
        m_pCheck->setChecked(true);
    }

    connect(&m_Timer, &QTimer::timeout, this, &TAVIMsgBox02::On_EnabledTimer, Qt::QueuedConnection);
    connect(m_pOK, &QPushButton::clicked, this, &TAVIMsgBox02::On_OKClicked, Qt::QueuedConnection);
    connect(m_pCheck, &QCheckBox::stateChanged, this, &TAVIMsgBox02::On_CBChanged, Qt::QueuedConnection);

    resize(m_pBackground->size());
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("TAVI"));
}

void TAVIMsgBox02::On_OKClicked() { hide(); }

void TAVIMsgBox02::On_CBChanged(int state) {
    // Checked stores false, unchecked stores true.
    m_Info.m_ShowJoysticMsg = state != Qt::Checked;
    SaveAppSettings(m_Info);
}

void TAVIMsgBox02::On_EnabledTimer() { m_Timer.stop(); }
