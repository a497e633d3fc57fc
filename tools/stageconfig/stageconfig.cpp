// tavi_stageconfig: writes a program folder's configuration file
// "Setting.cfg" (scrambled key/value lines) from KEY=VALUE arguments, so
// that a staged program talks to the services given there. --file names
// another of the folder's configuration files ("OEM.cfg", "Lang.cfg",
// "Module.cfg"): the updater reads each key from its own file only.
// --keep KEY keeps the value the folder's file already holds for KEY (the
// run command keeps the version an installed update wrote); without one
// the given value, if any, is written.
//
//   tavi_stageconfig FOLDER [--file NAME] [--keep KEY]... KEY=VALUE...
//
// Lines end with CR LF: the updater Freshet cuts its configuration at CR LF
// only, and Tavi cuts at LF and trims the CR. Keys and values may not hold
// tabs or line breaks. Exit status 0 written, 1 not, 2 bad arguments.
#include <tavi/core/coreconstants.h>
#include <tavi/core/scrambler.h>

#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QPair>
#include <QStringList>

#include <cstdio>

namespace {

bool Plain(const QString& text) {
    return !text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) &&
           !text.contains(QLatin1Char('\r'));
}

// The value file's text holds for key (keys compare without case, as the
// program reads them); null when it holds none.
QString ValueIn(const QString& text, const QString& key) {
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab > 0 && line.left(tab).compare(key, Qt::CaseInsensitive) == 0) {
            const QString value = line.mid(tab + 1);
            return value.isNull() ? QStringLiteral("") : value;
        }
    }
    return QString();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    auto usage = [] {
        std::fprintf(stderr, "usage: tavi_stageconfig FOLDER [--file NAME] [--keep KEY]... KEY=VALUE...\n");
        return 2;
    };
    if (args.size() < 2) return usage();
    QString name = QStringLiteral("Setting.cfg");
    QStringList keep;
    qsizetype at = 2;
    for (; at + 1 < args.size() && args[at].startsWith(QLatin1String("--")); at += 2) {
        if (args[at] == QLatin1String("--file")) {
            name = args[at + 1];
        } else if (args[at] == QLatin1String("--keep") && !args[at + 1].isEmpty() && Plain(args[at + 1]) &&
                   !args[at + 1].contains(QLatin1Char('='))) {
            keep << args[at + 1];
        } else {
            return usage();
        }
    }
    // A plain file name: the configuration files lie in the folder itself.
    const bool badName = name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
                         name == QLatin1String("..");
    if (args.size() <= at || badName) return usage();
    QList<QPair<QString, QString>> settings;
    for (qsizetype i = at; i < args.size(); ++i) {
        const qsizetype eq = args[i].indexOf(QLatin1Char('='));
        if (eq <= 0 || !Plain(args[i])) {
            std::fprintf(stderr, "tavi_stageconfig: bad setting %s\n", qPrintable(args[i]));
            return 2;
        }
        settings.append({args[i].left(eq), args[i].mid(eq + 1)});
    }
    const QString file = QDir(args[1]).filePath(name);
    if (!keep.isEmpty()) {
        const QString old = ReadScrambledFile(tavi::kScrambleKey, file);
        for (const QString& key : keep) {
            const QString value = ValueIn(old, key);
            if (value.isNull()) continue;
            bool given = false;
            for (auto& [k, v] : settings) {
                if (k.compare(key, Qt::CaseInsensitive) != 0) continue;
                v = value;
                given = true;
            }
            if (!given) settings.append({key, value});
        }
    }
    QString text;
    for (const auto& [key, value] : settings) text += key + QLatin1Char('\t') + value + QStringLiteral("\r\n");
    if (!WriteScrambledFile(tavi::kScrambleKey, file, text)) {
        std::fprintf(stderr, "tavi_stageconfig: cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
