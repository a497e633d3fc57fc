// Runs every catalogue test with HOME and the XDG folders in a temp folder,
// so nothing touches the real user's files, with the configuration object
// built first and no proxy taken from the environment.
#include "catenv.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
QMutex g_logLock;
QStringList g_log;
int g_captures = 0;

// Installed for the whole run: lines are kept while a LogCapture lives and
// printed only with TAVI_TEST_VERBOSE (the catalogue logs a line per
// checksum cell).
void Handler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    {
        QMutexLocker lock(&g_logLock);
        if (g_captures > 0) g_log.append(msg);
    }
    qttest::EchoWhenVerbose(type, context, msg);
}
}  // namespace

namespace cattest {

LogCapture::LogCapture() {
    QMutexLocker lock(&g_logLock);
    g_log.clear();
    ++g_captures;
}

LogCapture::~LogCapture() {
    QMutexLocker lock(&g_logLock);
    --g_captures;
}

QStringList LogCapture::Lines() const {
    QMutexLocker lock(&g_logLock);
    return g_log;
}

QStringList LogCapture::Matching(const QString& text) const { return Lines().filter(text); }

QString HelperPath() {
    return QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/catalogue_helper"))
        .absoluteFilePath();
}

}  // namespace cattest

int main(int argc, char** argv) {
    if (!qttest::PrepareRun()) return 2;
    qInstallMessageHandler(&Handler);

    QCoreApplication app(argc, argv);
    AppInfo::GetInstance();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    AppInfo::ReleaseInstance();
    return rc;
}
