/*
 * Shows a web page in a frameless, stay-on-top box that asks to be maximized when shown. The
 * resize handler then does the layout: it caps the background's size, centres the box on the
 * primary screen and fits the page and close button to the background. Moving the box, also by
 * dragging it with the left button, repositions the page. Closing it by button or Escape deletes
 * it too, so it must be created with new and not used afterwards.
 */
#include <tavi/ui/tavimsgbox03.h>

#include <tavi/ui/mywebview.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>
#include <tavi/ui/taviwebview.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QtDebug>

#include <algorithm>

namespace {

// Takes the whole screen, taskbar area included, and assumes 1280 x 800 when there is no primary
// screen.
QRect DesktopRect() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1280, 800);
}

}  // namespace

TAVIMsgBox03::TAVIMsgBox03(QWidget* parent, const QString& url) : QDialog(parent), m_Url(url) {
    m_pBackground = new QLabel(this);
    m_pWebView = new myWebView(this);
    m_pClose = new QPushButton(this);
    connect(m_pClose, &QPushButton::clicked, this, &TAVIMsgBox03::On_BTN_EXIT, Qt::QueuedConnection);

    SetLabelPixmap(m_pBackground, 0, 0, GetGameImagePath(QStringLiteral("WebBackGround2.png")));
    // resizeEvent gives the label sizes other than the image's, so the picture has to stretch with
    // it.
    m_pBackground->setScaledContents(true);
    SetButtonStyle(m_pClose, 18, 18, QStringLiteral("btn_close.png"), QStringLiteral("btn_close_over.png"),
                   QStringLiteral("btn_close_over.png"), QString(), QString());

    m_pWebView->LoadUrl(m_Url);
    m_pWebView->show();
    m_pWebView->move(40, 40);
    m_pWebView->resize(m_pBackground->width() - 80, m_pBackground->height() - 80);
    CenterBackground();

    const QString scrollBar = GetGameImagePath(QStringLiteral("scrollBar_bg.png"));
    m_pWebView->setStyleSheet(
        QStringLiteral("QWebEngineView{ font-family: Arial; font-size: 15pt; color: white;background: gray}"
                       "QScrollBar:vertical{border: 0px solid grey; border-image: url(") +
        scrollBar +
        QStringLiteral("); width: 15px; margin: 22px 0 22px 0;}"
                       "QScrollBar::handle:vertical{background: cornsilk; height: 9px; width: 39px}"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                       "{border: 0px; background: none; width: 0px; height: 0px;}"));

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("TAVI"));
    // Escape pressed in the page (or its window) closes the box.
    m_pWebView->installEventFilter(this);
    m_pWebView->WebView()->InstallInputFilter(this);
}

TAVIMsgBox03::~TAVIMsgBox03() {
    // Qt drops a destroyed filter by itself, but only in QObject's destructor; removing it here
    // keeps the view's events away while the base classes are torn down.
    if (m_pWebView) m_pWebView->removeEventFilter(this);
}

void TAVIMsgBox03::CenterBackground() {
    const QRect desk = DesktopRect();
    move(desk.left() + (desk.width() - m_pBackground->width()) / 2,
         desk.top() + (desk.height() - m_pBackground->height()) / 2);
}

void TAVIMsgBox03::On_BTN_EXIT() { close(); }

bool TAVIMsgBox03::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        // Returning true ends the key press here, so the page does not get the Escape as well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAVIMsgBox03::setVisible(bool visible) {
    // The state is set before the base class shows the window, so it comes up maximized even if it
    // was minimized before.
    if (visible) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    QDialog::setVisible(visible);
    if (visible && m_pWebView) m_pWebView->show();
}

void TAVIMsgBox03::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int w = std::min(width(), kMaxWidth);
    const int h = std::min(height(), kMaxHeight);
    m_pBackground->resize(w, h);
    // This centres with the full h; the 30 pixels come off afterwards. With w = 1000 and h = 600
    // on a 1280 x 800 screen, the dialog moves to (140, 100), the background ends at 1000 x 570
    // and the view at 920 x 490.
    CenterBackground();
    m_pBackground->resize(w, h - 30);
    if (m_pWebView) m_pWebView->resize(m_pBackground->width() - 80, m_pBackground->height() - 80);
    qDebug() << "TAVIMsgBox03::resizeEvent" << w;
    m_pClose->move(m_pBackground->width() - m_pBackground->x() - m_pClose->width() - 18, 18);
}

void TAVIMsgBox03::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (m_pWebView) m_pWebView->move(pos() + QPoint(40, 40));
}

void TAVIMsgBox03::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_bPressed = true;
        m_DragOffset = event->position().toPoint();
    }
    QDialog::mousePressEvent(event);
}

void TAVIMsgBox03::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_bPressed = false;
    QDialog::mouseReleaseEvent(event);
}

void TAVIMsgBox03::mouseMoveEvent(QMouseEvent* event) {
    if (m_bPressed && (event->buttons() & Qt::LeftButton)) {
        // Keeps the grabbed point under the cursor: pressed at (50, 20) and now at (500, 300) on
        // the screen, the box moves to (450, 280).
        move(event->globalPosition().toPoint() - m_DragOffset);
        return;
    }
    QDialog::mouseMoveEvent(event);
}
