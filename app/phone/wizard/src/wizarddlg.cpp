/*
 * Assembles the actual wizard window: frameless, sized by its background picture, with its own
 * close button and dragging by mouse. The constructor registers the pages and gives them the shell
 * layer or the device link they need. The order of the SetPage calls does not set the route; the
 * page numbers give the start and each page's NextId the way on. Two pages send ChangeBgPicture
 * back to the dialog, which changes the picture and its own size.
 */
#include <tavi/phone/wizarddlg.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>
#include <tavi/phone/wizardlink.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QtDebug>

WizardDlg::WizardDlg(AppInfo& info, ShellOpen& shell, QWidget* parent, WizardLink* pLink)
    : Wizard(parent), m_Info(info), m_pLink(pLink) {
    qDebug().noquote() << "WizardDlg::WizardDlg" << " Constructor";
    // The dialog takes over the link, which may be null. The base destructor deletes the pages
    // before Qt deletes the remaining children, so the link outlives the pages that use it.
    if (pLink) pLink->setParent(this);
    setWindowTitle(tr("Pairbook Wizard"));
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    // Without a frame there is no system title bar, hence the close button made below and the
    // mouse handlers. On Windows the translucent background needs the frameless flag too.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

    // Made before the close button, whose position is worked out from the picture's width. It is
    // lowered because a new child is stacked above the widgets the base constructor has already
    // made.
    m_pBackground = new QLabel(this);
    ShowBackground(QStringLiteral("wiz_bg.png"));
    m_pBackground->lower();

    m_pClose = new QPushButton(this);
    m_pClose->setFocusPolicy(Qt::NoFocus);
    SetButtonStyle(m_pClose, 0, 0, QStringLiteral("btn_close.png"), QStringLiteral("btn_close_over.png"),
                   QString(), QString(), QString());
    connect(m_pClose, &QPushButton::clicked, this, &WizardDlg::OnClose);
    // Keeps 24 pixels to the right edge: a 640 wide picture and a 20 wide button give x = 596.
    m_pClose->move(m_pBackground->width() - m_pClose->width() - 24, 29);

    // These two are kept in variables only so that their signals can be connected below; SetPage
    // gives each page its parent.
    auto* info1 = new Info_1Page(shell);
    auto* select = new SelectDevicePage(pLink);
    SetPage(kInfo1, info1);
    SetPage(kSelectDevice, select);
    SetPage(kInfo2, new Info_2Page);
    SetPage(kInfo, new InfoPage);
    SetPage(kTip2, new Tip2Page(shell));
    SetPage(kTip2_2, new Tip2_2Page);
    SetPage(kDevices, new DevicesPage(pLink));
    SetPage(kIPAddress, new IPAddressPage(pLink));
    SetPage(kPinCode, new PinCodePage(pLink));
    SetPage(kZebIntro1, new Zeb_Intro01_Page);
    SetPage(kZebIntro2, new Zeb_Intro02_Page(pLink));
    SetPage(kConn, new ConnPage(pLink));
    SetPage(kFinish, new FinishPage(pLink));
    connect(info1, &Info_1Page::ChangeBgPicture, this, &WizardDlg::On_ChangeBgPicture);
    connect(select, &SelectDevicePage::ChangeBgPicture, this, &WizardDlg::On_ChangeBgPicture);

    SetTitle(tr("Connection Wizzard"));
    // Blocks the application's other windows even when the wizard is opened with show() rather
    // than exec().
    setWindowModality(Qt::ApplicationModal);
}

WizardDlg::~WizardDlg() {
    qDebug().noquote() << "WizardDlg::~WizardDlg" << " Destructor";
    delete m_pClose;
    m_pClose = nullptr;
}

void WizardDlg::ShowBackground(const QString& strName) {
    m_strBackground = strName;
    SetLabelPixmap(m_pBackground, 0, 0, GetGameImagePath(strName));
    // A missing or small picture still leaves room for the pages.
    if (m_pBackground->width() < kMinWidth || m_pBackground->height() < kMinHeight)
        m_pBackground->resize(kMinWidth, kMinHeight);
    // The window follows the picture, so a background of another size resizes the wizard.
    resize(m_pBackground->size());
}

// 0 and 1 stand for players 1 and 2; any other number, such as the 10 sent by Info_1Page, gives
// the neutral picture.
void WizardDlg::On_ChangeBgPicture(int iPlayerIndex) {
    ShowBackground(iPlayerIndex == 0   ? QStringLiteral("wiz_bg_1P.png")
                   : iPlayerIndex == 1 ? QStringLiteral("wiz_bg_2P.png")
                                       : QStringLiteral("wiz_bg.png"));
}

void WizardDlg::OnClose() {
    qDebug("WizardDlg::OnClose");
    // A copy: the call overwrites the previous status it is given.
    const QString previous = m_Info.m_PrevUserStatus;
    // Only this close path restores the status; OnFinish closes the window without doing so.
    m_Info.SetCurUserStatus(previous);
    close();
}

void WizardDlg::mousePressEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        m_bDragging = true;
        // Where inside the window it was grabbed; mouseMoveEvent keeps this point under the
        // cursor.
        m_DragOffset = event->position().toPoint();
    }
    Wizard::mousePressEvent(event);
}

void WizardDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) m_bDragging = false;
    Wizard::mouseReleaseEvent(event);
}

void WizardDlg::mouseMoveEvent(QMouseEvent* event) {
    if (m_bDragging && (event->buttons() & Qt::LeftButton)) {
        // With the cursor at 500, 400 and a grab point of 30, 20 the window goes to 470, 380. This
        // fits because a frameless window has the same origin as its content.
        move(event->globalPosition().toPoint() - m_DragOffset);
        event->accept();
        return;
    }
    Wizard::mouseMoveEvent(event);
}
