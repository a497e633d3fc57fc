// Tavi: the main program. The application object comes first; the start-up
// order and the exit statuses are RunProgram's.
#include <tavi/core/appinfo.h>
#include <tavi/core/shellopen.h>
#include <tavi/shell/taviprogram.h>

#include <QApplication>

int main(int argc, char** argv) {
    // The web engine shares its GL contexts; this must precede the app.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int rc = 0;
    {
        QApplication app(argc, argv);
        rc = tavi::shell::RunProgram(app);
        ShellOpen::ReleaseInstance();
        AppInfo::ReleaseInstance();
    }
    return rc;
}
