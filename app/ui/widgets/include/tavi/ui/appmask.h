// AppMask: the main window's blocking overlay ("Moving Files..." with an
// animation) shown while installed games are moved. One instance, a child
// of the window that first asks for it; it takes the mouse input over its
// area while shown.
#pragma once

#include <tavi/core/instance.h>

#include <QWidget>

class QLabel;
class QMovie;

class AppMask : public QWidget {
    Q_OBJECT

public:
    // Makes the overlay with parent on the first call (it then lives as
    // long as parent); later calls return it and ignore parent.
    static AppMask* GetInstance(QWidget* parent);
    ~AppMask() override;

    void StartMovie();
    void StopMovie();

    QLabel* TextLabel() const { return m_pText; }
    QMovie* Movie() const { return m_pMovie; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    explicit AppMask(QWidget* parent);

    QLabel* m_pBackground = nullptr;
    QLabel* m_pAnimation = nullptr;
    QLabel* m_pText = nullptr;
    QMovie* m_pMovie = nullptr;

    // Not released by the slot: the parent owns the overlay.
    static inline tavi::core::InstanceSlot<AppMask> s_Instance;
};
