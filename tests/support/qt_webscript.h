// Script results of web pages for the tests that link the web engine.
#pragma once

#include "qt_testkit.h"

#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <memory>

namespace qttest {

// The result of a script in page (in the script world worldId), running the
// event loop until it comes; invalid on time-out.
inline QVariant RunScript(QWebEnginePage* page, const QString& script, int timeoutMs, LoopPace pace,
                          quint32 worldId = QWebEngineScript::MainWorld) {
    // Shared with the callback, which may still come after a time-out.
    auto done = std::make_shared<bool>(false);
    auto value = std::make_shared<QVariant>();
    page->runJavaScript(script, worldId, [done, value](const QVariant& v) {
        *value = v;
        *done = true;
    });
    WaitUntil([&] { return *done; }, timeoutMs, pace);
    return *value;
}

}  // namespace qttest
