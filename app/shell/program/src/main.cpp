// Tavi: the main program. The application object comes first; the start-up
// order and the exit statuses are RunProgram's.
#include <tavi/core/appinfo.h>
#include <tavi/core/shellopen.h>
#include <tavi/shell/taviprogram.h>

#include <QApplication>
#include <QLoggingCategory>

int main(int argc, char** argv) {
    // The web engine shares its GL contexts; this must precede the app.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The web engine's settings dump is debugging matter: shown only when
    // TAVI_LOG asks for debug lines (QT_LOGGING_RULES still wins).
    if (!qEnvironmentVariable("TAVI_LOG").contains(QLatin1String("debug")))
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    int rc = 0;
    {
        QApplication app(argc, argv);
        rc = tavi::shell::RunProgram(app);
        ShellOpen::ReleaseInstance();
        AppInfo::ReleaseInstance();
    }
    return rc;
}
