// What the Qt test programs share: event-loop waits, the set-up before the
// application object, and a capture of the diagnostic output.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <utility>

namespace qttest {

// How a wait drives the event loop: each round handles events for at most
// eventMs, then sleeps napMs (none at 0), so that polling state another
// thread changes does not keep a core busy.
struct LoopPace {
    int eventMs;
    int napMs;
};

// Runs the event loop until pred holds or timeoutMs passed; pred's result.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs, LoopPace pace) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, pace.eventMs);
        if (pace.napMs > 0) QThread::msleep(pace.napMs);
    }
    return true;
}

// Runs the event loop for ms milliseconds.
inline void Spin(int ms, LoopPace pace) {
    WaitUntil([] { return false; }, ms, pace);
}

// Runs act once from the event loop when pred holds (for example while a
// modal run waits): start it before the call that blocks. The poll belongs
// to owner, so it ends with owner and never runs on a finished test's
// locals; it also gives up after timeoutMs.
inline void When(QObject* owner, std::function<bool()> pred, std::function<void()> act,
                 int timeoutMs = 20000) {
    auto* poll = new QTimer(owner);
    auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    QObject::connect(poll, &QTimer::timeout, poll,
                     [poll, pred = std::move(pred), act = std::move(act), deadline] {
                         const bool ready = pred();
                         if (!ready && !deadline->hasExpired()) return;
                         poll->stop();
                         poll->deleteLater();
                         if (ready) act();
                     });
    poll->start(10);
}

// Runs act once target (a widget) is visible.
template <class Widget>
void WhenVisible(Widget* target, std::function<void()> act, int timeoutMs = 20000) {
    QPointer<Widget> guard(target);
    When(target, [guard] { return guard && guard->isVisible(); }, std::move(act), timeoutMs);
}

template <class Widget>
void WhenVisible(const QPointer<Widget>& target, std::function<void()> act, int timeoutMs = 20000) {
    WhenVisible(target.data(), std::move(act), timeoutMs);
}

// Runs act once, from the event loop, after the next hide of target (a
// widget): as a timer's tick that falls due just as the widget goes.
class AtNextHide : public QObject {
public:
    AtNextHide(QObject* target, std::function<void()> act) : m_Act(std::move(act)) {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && m_Act) {
            QMetaObject::invokeMethod(this, std::exchange(m_Act, {}), Qt::QueuedConnection);
            watched->removeEventFilter(this);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_Act;
};

// First thing in main: HOME and the XDG folders in a private temp folder,
// and no proxy from the environment (test traffic stays on loopback, for
// Qt and for curl alike). False when no temp folder could be made.
bool PrepareRun();

// Before the QApplication of a widget or web-engine test: offscreen unless
// the run names a platform, and the GL contexts the web engine shares.
void PrepareWidgetApp();

// The program's services that the test main has made (the configuration
// object, the recording shell layer) stay for the whole run: call once its
// set-up is done.
void KeepProgramBase();
// Between cases: every service made since KeepProgramBase is released,
// newest first, and deferred deletes run, so each case starts as the
// program does.
void ResetProgramState();

// A message handler that prints only when TAVI_TEST_VERBOSE is set.
void EchoWhenVerbose(QtMsgType type, const QMessageLogContext& context, const QString& msg);

// Every diagnostic line written, from any thread, from its start until
// Stop() or its end. It goes over the handler before it and puts that back
// when it stops, so captures must stop in the reverse order of their start.
class LogCapture {
public:
    // What else happens to a line: handed on to the handler before, or
    // printed only with TAVI_TEST_VERBOSE.
    enum class Echo { Previous, WhenVerbose };

    explicit LogCapture(Echo echo);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Puts the handler before back; the lines stay readable.
    void Stop();

    QStringList Lines() const;
    // Lines that contain text.
    QStringList Matching(const QString& text) const { return Lines().filter(text); }
    // Whether any line holds text.
    bool Holds(const QString& text) const { return !Matching(text).isEmpty(); }
    void Clear();

private:
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& msg);

    const Echo m_Echo;
    QtMessageHandler m_Previous = nullptr;
    LogCapture* m_Outer = nullptr;
    bool m_Running = false;
    QStringList m_Lines;
};

}  // namespace qttest
