/*
 * Keeps a web view lined up with this widget. Setters and event handlers change the stored owner
 * point, offset and size, and PlaceHost turns these into the host's geometry. The host is not a
 * child of this widget, so Qt does not carry it along, and moves, resizes, shows and hides are
 * passed on by hand.
 */
#include <tavi/ui/qaxwgt.h>

#include <tavi/ui/taviwebview.h>

#include <QMoveEvent>
#include <QResizeEvent>
#include <QUrl>

QAXWgt::QAXWgt(QWidget* parent) : QWidget(parent) {
    CreateControl();
    PlaceHost();
}

// If the owner destroyed the host first, the QPointer reads null and the delete does nothing.
QAXWgt::~QAXWgt() {
    // The host may belong to the owner: it goes with this widget.
    delete m_pHost.data();
}

void QAXWgt::CreateControl() {
    delete m_pHost.data();
    QWidget* owner = parentWidget();
    if (owner != nullptr) {
        m_pHost = new TaviWebView(owner);
        m_OwnerPoint = owner->mapToGlobal(QPoint(0, 0));
    } else {
        m_pHost = new TaviWebView(nullptr);
        m_pHost->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        m_OwnerPoint = pos();
    }
    m_pHost->setVisible(false);
}

void QAXWgt::PlaceHost() {
    if (!m_pHost) return;
    const QRect screen = HostRect();
    QWidget* hostParent = m_pHost->parentWidget();
    // A child's geometry is relative to its parent: with the owner at screen (100, 100) and offset
    // (20, 30), screen point (120, 130) maps back to (20, 30).
    const QPoint at = hostParent != nullptr ? hostParent->mapFromGlobal(screen.topLeft()) : screen.topLeft();
    m_pHost->setGeometry(QRect(at, screen.size()));
}

void QAXWgt::SetOffset(int dx, int dy) {
    m_iOffsetX = dx;
    m_iOffsetY = dy;
    QWidget* owner = parentWidget();
    m_OwnerPoint = owner != nullptr ? owner->mapToGlobal(QPoint(0, 0)) : pos();
    PlaceHost();
}

void QAXWgt::MoveWithOwner(int x, int y) {
    m_OwnerPoint = QPoint(x, y);
    PlaceHost();
}

void QAXWgt::SetSize(int w, int h) {
    if (w < 0 || h < 0) return;
    m_iWidth = w;
    m_iHeight = h;
    if (m_pHost) m_pHost->resize(w, h);
}

void QAXWgt::Navigate(const QString& url) {
    if (!m_pHost) return;
    // Loading replaces the page without a back entry of ours.
    m_pHost->LoadUrl(url);
}

void QAXWgt::Refresh() {
    if (m_pHost) m_pHost->reload();
}

void QAXWgt::CallPageFunction(const QString& name) {
    if (!m_pHost || m_pHost->Page() == nullptr) return;
    m_pHost->Page()->CallPageFunction(name);
}

void QAXWgt::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_iWidth = event->size().width();
    m_iHeight = event->size().height();
    PlaceHost();
}

void QAXWgt::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Adds only the step moved, which keeps an offset set by SetOffset: 40 becomes 55 when x goes
    // from 10 to 25.
    m_iOffsetX += event->pos().x() - event->oldPos().x();
    m_iOffsetY += event->pos().y() - event->oldPos().y();
    PlaceHost();
}

void QAXWgt::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_pHost) {
        m_pHost->show();
        m_pHost->raise();
    }
}

void QAXWgt::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_pHost) m_pHost->hide();
}
