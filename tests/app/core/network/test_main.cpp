// Runs every network test with HOME and the XDG folders in a temp folder,
// so nothing touches the real user's files, and with the configuration
// object built before the first request reads its User-Agent fields.
#include "netenv.h"

#include <tavi/core/appinfo.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
QMutex g_logLock;
QStringList g_log;
nettest::LogCapture* g_capture = nullptr;

}  // namespace

namespace nettest {

LogCapture::LogCapture() {
    QMutexLocker lock(&g_logLock);
    g_log.clear();
    g_capture = this;
    m_Previous = qInstallMessageHandler(&LogCapture::Handler);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(m_Previous);
    QMutexLocker lock(&g_logLock);
    g_capture = nullptr;
}

void LogCapture::Handler(QtMsgType, const QMessageLogContext&, const QString& msg) {
    QMutexLocker lock(&g_logLock);
    g_log.append(msg);
    if (std::getenv("TAVI_TEST_VERBOSE")) fprintf(stderr, "%s\n", qPrintable(msg));
}

QStringList LogCapture::Lines() const {
    QMutexLocker lock(&g_logLock);
    return g_log;
}

QStringList LogCapture::Matching(const QString& text) const { return Lines().filter(text); }

QList<int> LogCapture::AbortModes() const {
    static const QRegularExpression re(QStringLiteral("HttpIOThread::Abort , AbortMode = (\\d+)"));
    QList<int> modes;
    for (const QString& line : Lines()) {
        const auto m = re.match(line);
        if (m.hasMatch()) modes.append(m.captured(1).toInt());
    }
    return modes;
}

void LogCapture::Clear() {
    QMutexLocker lock(&g_logLock);
    g_log.clear();
}
}  // namespace nettest

int main(int argc, char** argv) {
    if (!testhome::Setup()) return 2;
    // Loopback only: no proxy from the environment either.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);

    QCoreApplication app(argc, argv);
    AppInfo::GetInstance();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    AppInfo::ReleaseInstance();
    return rc;
}
