#include "qt_testkit.h"

#include "qt_testhome.h"

#include <tavi/core/instance.h>

#include <QEvent>

#include <QMutex>

#include <cstdio>
#include <cstdlib>

namespace qttest {

namespace {
// The handler is a plain function: it finds the capture that started last
// here, under a lock, since any thread may log.
QMutex g_lock;
LogCapture* g_active = nullptr;
int g_programBase = 0;
}  // namespace

void KeepProgramBase() { g_programBase = tavi::core::LiveInstanceCount(); }

void ResetProgramState() {
    tavi::core::ReleaseInstancesAbove(g_programBase);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool PrepareRun() {
    if (!testhome::Setup()) return false;
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    return true;
}

void PrepareWidgetApp() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void EchoWhenVerbose(QtMsgType, const QMessageLogContext&, const QString& msg) {
    if (std::getenv("TAVI_TEST_VERBOSE")) std::fprintf(stderr, "%s\n", qPrintable(msg));
}

LogCapture::LogCapture(Echo echo) : m_Echo(echo) {
    QMutexLocker lock(&g_lock);
    m_Outer = g_active;
    g_active = this;
    m_Running = true;
    m_Previous = qInstallMessageHandler(&LogCapture::Handler);
}

LogCapture::~LogCapture() { Stop(); }

void LogCapture::Stop() {
    QMutexLocker lock(&g_lock);
    if (!m_Running) return;
    m_Running = false;
    qInstallMessageHandler(m_Previous);
    g_active = m_Outer;
}

QStringList LogCapture::Lines() const {
    QMutexLocker lock(&g_lock);
    return m_Lines;
}

void LogCapture::Clear() {
    QMutexLocker lock(&g_lock);
    m_Lines.clear();
}

void LogCapture::Handler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    QtMessageHandler next = &EchoWhenVerbose;
    {
        QMutexLocker lock(&g_lock);
        // A capture started over another one hands the line on to it here,
        // not through the handler, which would find itself again.
        for (LogCapture* c = g_active; c; c = c->m_Outer) {
            c->m_Lines.append(msg);
            next = c->m_Echo == Echo::WhenVerbose ? &EchoWhenVerbose : c->m_Previous;
            if (next != &LogCapture::Handler) break;
        }
    }
    // Outside the lock: the handler before may log or block.
    if (next && next != &LogCapture::Handler) next(type, context, msg);
}

}  // namespace qttest
