#include <tavi/core/loglevels.h>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <unistd.h>

namespace tavi {

namespace {

using platform::log::Level;

// Set once by InstallLogLevels before the first thread, read-only after.
struct Filter {
    Level level = Level::Info;
    std::span<const std::string_view> infoBeginnings;
    QtMessageHandler previous = nullptr;
};

Filter& TheFilter() {
    static Filter filter;
    return filter;
}

Level LevelOf(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    switch (type) {
    case QtDebugMsg: {
        // Only the program's own lines are sorted; another category's debug
        // line was asked for by its own rule.
        const bool own = context.category == nullptr || qstrcmp(context.category, "default") == 0;
        return own ? DebugLineLevel(text, TheFilter().infoBeginnings) : Level::Debug;
    }
    case QtInfoMsg: return Level::Info;
    case QtWarningMsg: return Level::Warn;
    case QtCriticalMsg:
    case QtFatalMsg: return Level::Error;
    }
    return Level::Debug;
}

void Handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const Filter& f = TheFilter();
    if (type != QtFatalMsg) {
        const Level level = LevelOf(type, context, text);
        if (f.level == Level::Off || level > f.level) return;
    }
    if (f.previous != nullptr) {
        f.previous(type, context, text);
        return;
    }
    // As Qt writes a line, in one write so that threads never interleave.
    const QByteArray line = (qFormatLogMessage(type, context, text) + QLatin1Char('\n')).toLocal8Bit();
    const ssize_t written = ::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
    (void)written;
    if (type == QtFatalMsg) std::abort();
}

}  // namespace

Level DebugLineLevel(QStringView line, std::span<const std::string_view> infoBeginnings) {
    // A time stamp "[hh:mm:ss:zzz] " goes before the class and method.
    if (line.startsWith(u'[')) {
        const qsizetype close = line.indexOf(u']');
        bool stamp = close > 1;
        for (qsizetype i = 1; i < close && stamp; ++i) stamp = line[i].isDigit() || line[i] == u':' || line[i] == u'.';
        if (stamp) line = line.mid(close + 1).trimmed();
    }
    for (std::string_view begin : infoBeginnings)
        if (line.startsWith(QLatin1StringView(begin.data(), static_cast<qsizetype>(begin.size())))) return Level::Info;
    // A line that tells of a problem is a warning, whoever writes it.
    static constexpr QLatin1StringView kProblems[] = {QLatin1StringView("error"), QLatin1StringView("fail"),
                                                      QLatin1StringView("cannot"), QLatin1StringView("can't"),
                                                      QLatin1StringView("refused"), QLatin1StringView("warning"),
                                                      QLatin1StringView("critical")};
    for (QLatin1StringView word : kProblems)
        if (line.contains(word, Qt::CaseInsensitive)) return Level::Warn;
    return Level::Debug;
}

Level ProgramLogLevel() { return platform::log::LevelFor(std::getenv("TAVI_LOG"), "tavi"); }

void InstallLogLevels(Level level, std::span<const std::string_view> infoBeginnings) {
    Filter& f = TheFilter();
    f.level = level;
    f.infoBeginnings = infoBeginnings;
    // Installed again: the handler before stays the one lines go to.
    const QtMessageHandler before = qInstallMessageHandler(&Handler);
    if (before != &Handler) f.previous = before;
}

}  // namespace tavi
