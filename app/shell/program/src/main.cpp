// Tavi: the main program. The application object comes first; the start-up
// order and the exit statuses are RunProgram's.
#include <tavi/core/appinfo.h>
#include <tavi/core/loglevels.h>
#include <tavi/core/shellopen.h>
#include <tavi/shell/taviprogram.h>

#include <QApplication>
#include <QLoggingCategory>

#include <array>
#include <cstdlib>
#include <string_view>

namespace {

// The lines a person follows at the default level: start and exit, login,
// phone connections, game downloads and installs, updates and the programs
// started (updater, games). Lines that tell of a problem show as well; the
// rest is for TAVI_LOG=debug.
constexpr std::array<std::string_view, 16> kInfoLines = {
    "main ",
    "TAVILogin::On_RegisterResponse",
    "TabHome::On_LoginResponse",
    "iPhoneProxy::Connect",
    "iPhoneProxy::CbConnectionEvent",
    "Retry too many times",
    "TabHome::On_DetailAction , Now Download",
    "TabHome::ResumDownload",
    "TabHome::On_HTTPDNFinish",
    "TabHome::On_UpdateGame",
    "UnCompress ",
    "TabHome::On_m_CheckUpdateTimer",
    "ShellOpen::StartProgram",
    "TabHome::OpenExePath",
    "Move Game to New Path",
    "ulexGame::winEvent , wake-up",
};

}  // namespace

int main(int argc, char** argv) {
    // The DNS-SD compatibility library warns on stderr at every start that
    // it is one; the program knows. Set before any thread runs.
    setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    const platform::log::Level level = tavi::ProgramLogLevel();
    tavi::InstallLogLevels(level, kInfoLines);
    // The web engine shares its GL contexts; this must precede the app.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The web engine's settings dump is debugging matter: shown only when
    // TAVI_LOG asks for debug lines (QT_LOGGING_RULES still wins).
    if (level < platform::log::Level::Debug)
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    int rc = 0;
    {
        QApplication app(argc, argv);
        rc = tavi::shell::RunProgram(app);
        // The services RunProgram made; the configuration object last.
        ShellOpen::ReleaseInstance();
        AppInfo::ReleaseInstance();
    }
    return rc;
}
