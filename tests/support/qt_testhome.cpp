/*
 * Builds a temporary folder tree and points HOME and the XDG variables of this process into it.
 * Setup fills g_home, from which the other functions derive their paths, so it must succeed before
 * they are used and before other code reads those variables.
 */
#include "qt_testhome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace testhome {

namespace {
// Empty until Setup succeeds; DataHome would then give "/data".
QString g_home;

void SetEnv(const char* name, const QString& value) {
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}
}  // namespace

bool Setup() {
    static QTemporaryDir home;  // removed at exit
    if (!home.isValid()) return false;
    // Symbolic links are resolved, so these paths compare equal to ones that other code has made
    // canonical.
    g_home = QDir(home.path()).canonicalPath();
    for (const char* sub : {"data", "config", "cache", "state", "run"})
        QDir().mkpath(g_home + QLatin1Char('/') + QLatin1String(sub));
    // The runtime folder must be accessible to its owner alone, as the XDG rules require.
    QFile::setPermissions(g_home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SetEnv("HOME", g_home);
    SetEnv("XDG_DATA_HOME", DataHome());
    SetEnv("XDG_CONFIG_HOME", ConfigHome());
    SetEnv("XDG_CACHE_HOME", g_home + QStringLiteral("/cache"));
    SetEnv("XDG_STATE_HOME", g_home + QStringLiteral("/state"));
    SetEnv("XDG_RUNTIME_DIR", g_home + QStringLiteral("/run"));
    return true;
}

QString Home() { return g_home; }
QString DataHome() { return g_home + QStringLiteral("/data"); }
QString ConfigHome() { return g_home + QStringLiteral("/config"); }

}  // namespace testhome
