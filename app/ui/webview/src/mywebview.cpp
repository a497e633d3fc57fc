/*
 * Builds a dialog around one web view and keeps the two in step. The constructor sets up the view
 * and gives both their first sizes; after that resizeEvent pins the view to the top-left corner
 * and caps it, leaving the rest as bare dialog surface. The mouse handlers share m_bDragging and
 * m_DragOffset to move the window, which has no title bar to drag.
 */
#include <tavi/ui/mywebview.h>

#include <tavi/core/pathutil.h>
#include <tavi/ui/taviwebview.h>

#include <QMouseEvent>
#include <QResizeEvent>
#include <QtDebug>

#include <algorithm>

myWebView::myWebView(QWidget* parent) : QDialog(parent) {
    if (!parent) qWarning("myWebView::myWebView , no parent");
    m_pWebView = new TaviWebView(this);
    m_pWebView->ApplySettings(true, true);
    m_pWebView->LoadUrl(QString());
    m_pWebView->show();
    m_pWebView->move(0, 0);
    const QString scrollBar = GetGameImagePath(QStringLiteral("scrollBar_bg.png"));
    m_pWebView->setStyleSheet(
        QStringLiteral("QWebEngineView{ font-family: Arial; font-size: 15pt; color: white;background: gray}"
                       "QScrollBar:vertical{border: 0px solid grey; border-image: url(") +
        scrollBar +
        QStringLiteral(
            "); width: 15px; margin: 22px 0 22px 0;}"
            "QScrollBar::handle:vertical{background: cornsilk; height: 9px; width: 39px}"
            "QScrollBar::add-line:vertical{border: 0px; background: none; width: 0px; height: 0px;}"
            "QScrollBar::sub-line:vertical{border: 0px; background: none; width: 0px; height: 0px;}"
            "QScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical"
            "{border:0px; width: 0px; height: 0px;}"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical{ background:none}"));
    if (parent) resize(parent->size());
    // A hidden widget gets its resize event only once it is shown, so the view is sized here as
    // well: a 1600 x 700 parent gives a 1280 x 700 view.
    m_pWebView->resize(std::min(width(), kMaxPageWidth), std::min(height(), kMaxPageHeight));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("TAVI"));
}

myWebView::~myWebView() {
    delete m_pWebView;
    m_pWebView = nullptr;
}

void myWebView::LoadUrl(QString url) { m_pWebView->LoadUrl(url); }

void myWebView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_bDragging = true;
        m_DragOffset = event->position().toPoint();
    }
    QDialog::mousePressEvent(event);
}

void myWebView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_bDragging = false;
    QDialog::mouseReleaseEvent(event);
}

void myWebView::mouseMoveEvent(QMouseEvent* event) {
    if (m_bDragging && (event->buttons() & Qt::LeftButton)) {
        // The offset was taken inside the window, so the grabbed point stays under the cursor:
        // pressed at (30, 20), with the cursor now at screen (530, 420), the window goes to (500,
        // 400).
        move(event->globalPosition().toPoint() - m_DragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void myWebView::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    m_pWebView->move(0, 0);
    m_pWebView->resize(std::min(width(), kMaxPageWidth), std::min(height(), kMaxPageHeight));
}

void myWebView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_pWebView->show();
}
