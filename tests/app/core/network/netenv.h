// Shared by the network tests: the private home folder set up by the test
// main, a capture of the diagnostic output, and event-loop waits.
#pragma once

#include "qt_testhome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <string>

namespace nettest {

// $HOME of the test run; XDG_DATA_HOME and XDG_CONFIG_HOME lie inside it.
using testhome::ConfigHome;
using testhome::DataHome;
using testhome::Home;

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

// Runs the event loop until pred holds or timeoutMs passed; pred's result.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for ms milliseconds.
inline void Spin(int ms) {
    WaitUntil([] { return false; }, ms);
}

// Every diagnostic line written while it lives (and still printed).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList Lines() const;
    // Lines that contain text.
    QStringList Matching(const QString& text) const;
    // Modes of the "HttpIOThread::Abort , AbortMode = N" lines, in order.
    QList<int> AbortModes() const;
    void Clear();

private:
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& msg);
    QtMessageHandler m_Previous = nullptr;
};

}  // namespace nettest
