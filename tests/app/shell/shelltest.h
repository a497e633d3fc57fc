// Shared by the shell tests: event-loop waits, the recording shell backend
// the test main installs, modal runs driven from a timer, and a frame wait
// for web views.
#pragma once

#include "qt_testhome.h"
#include "qt_testkit.h"

#include <tavi/core/shellopen.h>
#include <tavi/shell/ulexgame.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QWebEnginePage;

namespace shelltest {

inline std::string S(const QString& s) { return s.toStdString(); }

// How the shell tests' waits run the event loop.
inline constexpr qttest::LoopPace kPace{.eventMs = 20, .napMs = 2};

// Runs the event loop until pred holds or timeoutMs passed; pred's result.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    return qttest::WaitUntil(pred, timeoutMs, kPace);
}

inline void Spin(int ms) { qttest::Spin(ms, kPace); }

// Main window periods of an hour: no timer fires by itself during a test
// (the advertisement and the connect request are modal and would wait for
// a click). Tests of the timers call their slots.
inline tavi::shell::MainWindowTimings QuietTimings() { return {3600000, 3600000, 3600000}; }

// The recording backend the test main put behind ShellOpen::GetInstance().
RecordingShellBackend& Recorder();

using qttest::WhenVisible;

// The result of a script in page, waiting for it; invalid on time-out.
QVariant RunScript(QWebEnginePage* page, const QString& script, int timeoutMs = 10000);

// Waits until the page's document (the one at url, when given) has loaded
// and been painted once.
bool WaitForPage(QWebEnginePage* page, const QUrl& url = QUrl(), int timeoutMs = 20000);

}  // namespace shelltest
