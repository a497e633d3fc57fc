// How the update worker reaches the user-interface thread without touching a
// widget: it posts work to an object that lives there. The owner detaches
// the object before it goes, so a worker that outlives a window only finds
// the link empty.
#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class QObject;
class CProgressDlg;

class GuiLink {
public:
    // target lives on the user-interface thread; Detach before it is deleted.
    void Attach(QObject* target);
    void Detach();

    // Runs fn(target) on target's thread, queued; false (fn dropped) when
    // detached. A queued call still waiting when the target goes is dropped.
    bool Post(std::function<void(QObject*)> fn) const;

private:
    mutable std::mutex m_Lock;
    QObject* m_Target = nullptr;
};

// The worker's side of the progress window. Every call may come from any
// thread: the cancel flag is answered at once, the window work is queued to
// the window. Each of the three steps returns the cancel flag as it was and
// clears it.
class ProgressLink {
public:
    void Attach(CProgressDlg* window);
    void Detach();

    int BeginProgress(const QString& title, bool show, int steps);
    int NextStep(const QString& text, int units);
    int StepText(const QString& text);
    // Stops the creep and hides the window (the end of a run).
    void Hide();

    // Set by the window's Cancel button.
    std::atomic<int> m_CancelFlag{0};

private:
    GuiLink m_Window;
};
