// Runs every core test with HOME and the XDG folders in a temp folder, so
// nothing touches the real user's files.
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
// Empty until main fills it in. The coretest accessors build their paths from it on each call, so
// a call from a static initialiser, before main runs, would get just "/data" or "/config".
QString g_home;

void SetEnv(const char *name, const QString &value)
{
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}
}  // namespace

namespace coretest {
QString Home() { return g_home; }
QString DataHome() { return g_home + QStringLiteral("/data"); }
QString ConfigHome() { return g_home + QStringLiteral("/config"); }
}  // namespace coretest

int main(int argc, char **argv)
{
    // Declared before app and so destroyed after it: the folder is still there while the
    // application object shuts down.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    g_home = QDir(home.path()).canonicalPath();
    for (const char *sub : {"data", "config", "cache", "state", "run"})
        QDir().mkpath(g_home + QLatin1Char('/') + QLatin1String(sub));
    // Owner-only access, mode 0700, is what the XDG rules require of a runtime folder.
    QFile::setPermissions(g_home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SetEnv("HOME", g_home);
    SetEnv("XDG_DATA_HOME", coretest::DataHome());
    SetEnv("XDG_CONFIG_HOME", coretest::ConfigHome());
    SetEnv("XDG_CACHE_HOME", g_home + QStringLiteral("/cache"));
    SetEnv("XDG_STATE_HOME", g_home + QStringLiteral("/state"));
    SetEnv("XDG_RUNTIME_DIR", g_home + QStringLiteral("/run"));

    // Created after the variables are set, so that nothing Qt looks up at start-up can see the
    // real home.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
