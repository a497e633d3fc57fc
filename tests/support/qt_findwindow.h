// A window as a person's screen holds it: the top-level widget of a type
// with an object name, or null when there is none.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>

namespace qttest {

template <class Window>
Window* FindWindow(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == name)
            if (auto* window = qobject_cast<Window*>(top)) return window;
    return nullptr;
}

}  // namespace qttest
