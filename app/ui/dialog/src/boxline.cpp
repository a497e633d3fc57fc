#include <tavi/ui/boxline.h>

#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace tavi::ui {

BoxLine::BoxLine(QWidget* owner) : QObject(owner), m_Owner(owner) {}

void BoxLine::Watch(QWidget* box) {
    if (!box || m_Boxes.contains(box)) return;
    m_Boxes.append(box);
    box->installEventFilter(this);
    connect(box, &QObject::destroyed, this, &BoxLine::Forget);
}

void BoxLine::Forget(QObject* box) {
    const auto gone = [box](const QPointer<QWidget>& b) { return b.isNull() || b == box; };
    m_Boxes.removeIf(gone);
    m_Held.removeIf(gone);
}

bool BoxLine::IsTaken(const QWidget* self) const {
    return std::any_of(m_Boxes.cbegin(), m_Boxes.cend(), [this, self](const QPointer<QWidget>& b) {
        return b && b != self && (b->isVisible() || m_Held.contains(b));
    });
}

void BoxLine::Hold(QWidget* box) {
    if (box && !m_Held.contains(box)) m_Held.append(box);
}

void BoxLine::LetGo(QWidget* box) {
    if (m_Held.removeAll(box) > 0 && !IsTaken()) emit Freed();
}

int BoxLine::Join() {
    m_Line.push_back(++m_iLastPlace);
    return m_iLastPlace;
}

bool BoxLine::IsTurn(int place) const {
    if (IsTaken()) return false;
    const auto it = std::find(m_Line.cbegin(), m_Line.cend(), place);
    return it == m_Line.cend() || it == m_Line.cbegin();
}

void BoxLine::Leave(int place) {
    const auto it = std::find(m_Line.begin(), m_Line.end(), place);
    if (it != m_Line.end()) m_Line.erase(it);
}

bool BoxLine::eventFilter(QObject* watched, QEvent* event) {
    // Spontaneous events are the window system's (a window restored or
    // minimised): the box keeps its turn, and the user's stacking stays.
    if (event->type() == QEvent::Show && !event->spontaneous()) {
        if (auto* box = qobject_cast<QWidget*>(watched); box && box->isWindow()) PutAbove(box);
    } else if (event->type() == QEvent::Hide && !event->spontaneous()) {
        if (!IsTaken()) emit Freed();
    }
    return QObject::eventFilter(watched, event);
}

void BoxLine::PutAbove(QWidget* box) {
    // The show event comes before the window is mapped: the window manager
    // reads the transient parent when it maps it. A window off the screen
    // or minimised is no parent: its dialogs would go (or stay) with it.
    if (QWindow* window = box->windowHandle()) {
        QWindow* owner = m_Owner && m_Owner != box ? m_Owner->windowHandle() : nullptr;
        if (owner && m_Owner->isVisible() && !m_Owner->isMinimized())
            window->setTransientParent(owner);
        else if (owner && window->transientParent() == owner)
            window->setTransientParent(nullptr);
    }
    // Raised and activated once mapped, from the event loop (a modal box
    // shows from inside its own loop).
    QTimer::singleShot(0, box, [box] {
        if (!box->isVisible()) return;
        box->raise();
        box->activateWindow();
    });
}

}  // namespace tavi::ui
