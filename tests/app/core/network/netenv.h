// Shared by the network tests: the private home folder set up by the test
// main, a capture of the diagnostic output, and event-loop waits.
#pragma once

#include "qt_testhome.h"
#include "qt_testkit.h"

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

// How the network tests' waits run the event loop.
inline constexpr qttest::LoopPace kPace{.eventMs = 20, .napMs = 1};

// Runs the event loop until pred holds or timeoutMs passed; pred's result.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    return qttest::WaitUntil(pred, timeoutMs, kPace);
}

// Runs the event loop for ms milliseconds.
inline void Spin(int ms) { qttest::Spin(ms, kPace); }

// Every diagnostic line written while it lives (printed only with
// TAVI_TEST_VERBOSE).
class LogCapture : public qttest::LogCapture {
public:
    LogCapture() : qttest::LogCapture(Echo::WhenVerbose) {}
    // Modes of the "HttpIOThread::Abort , AbortMode = N" lines, in order.
    QList<int> AbortModes() const;
};

}  // namespace nettest
