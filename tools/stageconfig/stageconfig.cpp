// tavi_stageconfig: writes a program folder's configuration file
// "Setting.cfg" (scrambled key/value lines) from KEY=VALUE arguments, so
// that a staged program talks to the services given there. --file names
// another of the folder's configuration files ("OEM.cfg", "Lang.cfg",
// "Module.cfg"): the updater reads each key from its own file only.
//
//   tavi_stageconfig FOLDER [--file NAME] KEY=VALUE...
//
// Lines end with CR LF: the updater Freshet cuts its configuration at CR LF
// only, and Tavi cuts at LF and trims the CR. Keys and values may not hold
// tabs or line breaks. Exit status 0 written, 1 not, 2 bad arguments.
#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QString name = QStringLiteral("Setting.cfg");
    qsizetype first = 2;
    if (args.size() > 3 && args[2] == QLatin1String("--file")) {
        name = args[3];
        first = 4;
    }
    // A plain file name: the configuration files lie in the folder itself.
    const bool badName = name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
                         name == QLatin1String("..");
    if (args.size() <= first || badName) {
        std::fprintf(stderr, "usage: tavi_stageconfig FOLDER [--file NAME] KEY=VALUE...\n");
        return 2;
    }
    QString text;
    for (qsizetype i = first; i < args.size(); ++i) {
        const qsizetype eq = args[i].indexOf(QLatin1Char('='));
        const bool bad = eq <= 0 || args[i].contains(QLatin1Char('\t')) ||
                         args[i].contains(QLatin1Char('\n')) || args[i].contains(QLatin1Char('\r'));
        if (bad) {
            std::fprintf(stderr, "tavi_stageconfig: bad setting %s\n", qPrintable(args[i]));
            return 2;
        }
        text += args[i].left(eq) + QLatin1Char('\t') + args[i].mid(eq + 1) + QStringLiteral("\r\n");
    }
    const QString file = QDir(args[1]).filePath(name);
    if (!WriteScrambledFile(tavi::kScrambleKey, file, text)) {
        std::fprintf(stderr, "tavi_stageconfig: cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
