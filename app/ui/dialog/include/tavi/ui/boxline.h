// BoxLine: the program's boxes take turns, one at a time, each above the
// main window.
//
// A box the line follows (Watch) holds the turn while it is visible, and
// while it holds on to it though down (Hold, until LetGo: its answer is
// still on the way to whoever asked): the message box refuses or queues a
// request meanwhile, and a box that comes by itself (the advertisement,
// the update offer) waits. Such a box takes a place in line when it
// becomes due (Join) and shows only when its place is first and no box
// holds the turn (IsTurn), so boxes due together come in the order they
// joined, each after the one before was answered.
//
// Each time a followed box shows, it is made a dialog of the main window
// (its transient parent, so that the window manager keeps it above the
// window) while the window is on screen, and is raised and activated.
//
// The main window owns the line and hands it to those who show boxes.
// GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <deque>

namespace tavi::ui {

class BoxLine : public QObject {
    Q_OBJECT

public:
    // owner: the window the boxes show above.
    explicit BoxLine(QWidget* owner);

    // Follows box until it is destroyed.
    void Watch(QWidget* box);
    // A followed box other than self is visible or holds the turn.
    bool IsTaken(const QWidget* self = nullptr) const;
    // box keeps the turn, visible or not, until it lets go.
    void Hold(QWidget* box);
    void LetGo(QWidget* box);

    // A place at the end of the line (never 0).
    int Join();
    // No box holds the turn, and place is first in line or holds no place in it.
    bool IsTurn(int place) const;
    // Gives a place up, once its box has been answered or is not shown at
    // all; a place not in line is ignored.
    void Leave(int place);

signals:
    // The last box that held the turn went: a waiting box may show now.
    void Freed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PutAbove(QWidget* box);
    void Forget(QObject* box);

    QPointer<QWidget> m_Owner;
    QList<QPointer<QWidget>> m_Boxes;
    QList<QPointer<QWidget>> m_Held;
    std::deque<int> m_Line;
    int m_iLastPlace = 0;
};

}  // namespace tavi::ui
