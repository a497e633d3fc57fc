// Tavi: the main program. This first form builds the application object,
// the configuration and options, the message box and, when the option
// ShowWelcome is on, the welcome page; then it waits in the event loop
// until SIGTERM or SIGINT, and saves and releases everything in order.
#include "signalquit.h"

#include <tavi/core/appinfo.h>
#include <tavi/core/appoptions.h>
#include <tavi/core/shellopen.h>
#include <tavi/shell/tavimsgbox.h>
#include <tavi/shell/welcomemsgbox.h>

#include <QApplication>
#include <QDir>
#include <QTranslator>
#include <QtDebug>

namespace {

// KEY=value arguments, keys in any case; AUTOMODE is "true" exactly.
bool AutoModeFromArguments(const QStringList& args) {
    bool automode = false;
    for (int i = 1; i < args.size(); ++i) {
        const int eq = args[i].indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        if (args[i].left(eq).trimmed().compare(QLatin1String("AUTOMODE"), Qt::CaseInsensitive) == 0)
            automode = args[i].mid(eq + 1).trimmed() == QLatin1String("true");
    }
    return automode;
}

}  // namespace

int main(int argc, char** argv) {
    // The web engine shares its GL contexts; this must precede the app.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SignalQuit quitter;
    qDebug() << "main , Init";

    const bool automode = AutoModeFromArguments(QApplication::arguments());
    QTranslator translator;
    if (translator.load(QDir::current().filePath(QStringLiteral("TAVI.qm"))))
        QApplication::installTranslator(&translator);

    AppInfo* info = AppInfo::GetInstance();
    info->m_AutoMode = automode;
    LoadAppSettings(*info);
    LoadMyGame(*info, QString());
    TAVIMsgBox::GetInstance(true);

    if (info->m_ShowWelcome && !quitter.Requested()) {
        qDebug() << "main , Welcome";
        WelcomeMsgBox welcome;
        welcome.ShowPage(true);
    }

    int rc = 0;
    if (!quitter.Requested()) {
        qDebug() << "main , ShowMe";
        rc = QApplication::exec();
    }

    // In order, as on Exit: boxes, options, services, configuration.
    TAVIMsgBox::ReleaseInstance();
    SaveAppSettings(*info);
    ShellOpen::ReleaseInstance();
    QApplication::removeTranslator(&translator);
    AppInfo::ReleaseInstance();
    qDebug() << "main , Exit";
    return rc;
}
