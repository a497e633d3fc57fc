// Keys as a person types them: through the window system to the window
// that has the focus, which hands them to its focus widget. The test names
// no widget to type into: the keys land where the program put the focus.
// Clicks likewise go through the window system, so modality, focus and
// selection follow them as they follow a person's.
#pragma once

#include <QGuiApplication>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace qttest {

// False when no window has the focus: nothing is typed.
inline bool PressOnFocus(Qt::Key key) {
    QWindow* focused = QGuiApplication::focusWindow();
    if (!focused) return false;
    QTest::keyClick(focused, key);
    return true;
}

// Each character of the Latin-1 text keys; false as PressOnFocus.
inline bool TypeOnFocus(const QString& keys) {
    for (const QChar c : keys) {
        QWindow* focused = QGuiApplication::focusWindow();
        if (!focused) return false;
        QTest::keyClick(focused, c.toLatin1());
    }
    return true;
}

// A left click on the middle of w, delivered to its window.
inline void ClickOn(QWidget* w) {
    QWidget* top = w->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
}

}  // namespace qttest
