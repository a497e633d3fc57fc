// The levels of the programs' diagnostic lines: which debug-stream lines a
// person sees at each TAVI_LOG level, through the handler the programs
// install, and where those lines go.
#include <tavi/core/loglevels.h>

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string_view>

namespace {

using platform::log::Level;

// The trailing space in "main " is part of the prefix: "main , Init" ranks as Info, while "mainly
// , nothing" stays at Debug.
constexpr std::array<std::string_view, 2> kLogLevelsInfo = {"main ", "TAVILogin::On_RegisterResponse"};

// A prefix counts only at the start of the line or right after a leading time stamp, so " main ,
// Init" is Debug and "[12:01:02:345]main , Exit" is Info, with or without a space after the
// bracket. The Warn rows carry failure words such as "error", "Failed", "refused" and "cannot", in
// differing case. The rows "" and "[" check that a line too short to hold a stamp is still ranked.
TEST(LogLevels, DebugLinesCountAsInfoWarnOrDebug) {
    const struct {
        const char* line;
        Level level;
    } cases[] = {
        {"main , Init", Level::Info},
        {"main Working Dir : /opt/tavi", Level::Info},
        {"TAVILogin::On_RegisterResponse , logged in", Level::Info},
        {"[12:01:02:345] main , Exit", Level::Info},
        {"[12:01:02:345]main , Exit", Level::Info},
        {"mainly , nothing", Level::Debug},
        {" main , Init", Level::Debug},
        {"GameItemSet::Open , CheckSum is CS1Index = 0", Level::Debug},
        {"HttpIOThread::Abort , AbortMode = 5", Level::Debug},
        {"BonjourServiceBrowser::browseForServiceType , error -65537", Level::Warn},
        {"Unload Failed.", Level::Warn},
        {"TabHome::OpenExePath , refused: no such program /x", Level::Warn},
        {"ulexGame::ShowMe , the autostart entry cannot be written", Level::Warn},
        {"PairbookSetting::LoadSetting [x] ERROR! Invlid xml file", Level::Warn},
        // Not a time stamp: the bracket is part of the text.
        {"[iPhoneProxy::Change2PTo1P] , Try Connect to 1P : main ", Level::Debug},
        {"", Level::Debug},
        {"[", Level::Debug},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tavi::DebugLineLevel(QString::fromUtf8(c.line), kLogLevelsInfo), c.level) << c.line;
}

// A bare level or one given for "tavi" sets the result, and the named one wins: "tavi=debug,warn"
// is Debug. Entries for another name are passed over, so "palmlink=debug,error" is Error and
// "palmlink=debug" alone leaves the default, Info. An unknown word such as "loud" also gives Info.
TEST(LogLevels, TheProgramsLevelComesFromTaviLog) {
    const char* kept = std::getenv("TAVI_LOG");
    // The value is copied because the setenv calls below may overwrite or free what getenv
    // returned; afterwards the pointer only tells set from unset.
    const std::string keptValue = kept ? kept : "";
    const struct {
        const char* value;  // null: unset
        Level level;
    } cases[] = {
        {nullptr, Level::Info},     {"debug", Level::Debug},          {"warn", Level::Warn},
        {"off", Level::Off},        {"palmlink=debug", Level::Info},  {"tavi=debug,warn", Level::Debug},
        {"palmlink=debug,error", Level::Error}, {"loud", Level::Info},
    };
    for (const auto& c : cases) {
        if (c.value)
            setenv("TAVI_LOG", c.value, 1);
        else
            unsetenv("TAVI_LOG");
        EXPECT_EQ(tavi::ProgramLogLevel(), c.level) << (c.value ? c.value : "(unset)");
    }
    // An unset variable is unset again, not set to an empty text, so later tests see the
    // environment as it was.
    if (kept)
        setenv("TAVI_LOG", keptValue.c_str(), 1);
    else
        unsetenv("TAVI_LOG");
}

// What reaches the handler installed before the levels'.
QStringList g_logLevelsSeen;
void CaptureLogLine(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // Indexed by the numeric value of QtMsgType, in which QtInfoMsg comes last (4), after
    // QtFatalMsg (3). Sorting these names by severity would mislabel the lines.
    static const char* const kTypes[] = {"debug", "warning", "critical", "fatal", "info"};
    g_logLevelsSeen << QString::fromLatin1(kTypes[type]) + QLatin1Char(' ') + text;
}

// The category is enabled from debug upwards, so its debug line does reach the handler and only
// the level can hold it back.
Q_LOGGING_CATEGORY(lcLogLevelsLoud, "tavi.test.loud", QtDebugMsg)

// One line of each kind, as the program writes them.
void WriteLogLevelsSession() {
    qDebug("main , Init");
    qDebug("GameItemSet::Open , Production set");
    qDebug("BonjourServiceBrowser::browseForServiceType , error -65537");
    qInfo("SystemLauncher::StartProgram , /opt/Tavi started");
    qWarning("a warning");
    qCritical("a critical line");
    qCDebug(lcLogLevelsLoud) << "a category's own debug line";
}

// The text of a qDebug line decides its level, not its Qt type alone: the Bonjour line is still
// seen at Warn because it reports an error, though the qInfo line is gone by then. At Error only
// the critical line is left.
TEST(LogLevels, TheHandlerLetsThroughWhatTheLevelShows) {
    const struct {
        Level level;
        QStringList seen;
    } cases[] = {
        {Level::Debug,
         {"debug main , Init", "debug GameItemSet::Open , Production set",
          "debug BonjourServiceBrowser::browseForServiceType , error -65537",
          "info SystemLauncher::StartProgram , /opt/Tavi started", "warning a warning", "critical a critical line",
          "debug a category's own debug line"}},
        {Level::Info,
         {"debug main , Init", "debug BonjourServiceBrowser::browseForServiceType , error -65537",
          "info SystemLauncher::StartProgram , /opt/Tavi started", "warning a warning", "critical a critical line"}},
        {Level::Warn,
         {"debug BonjourServiceBrowser::browseForServiceType , error -65537", "warning a warning",
          "critical a critical line"}},
        {Level::Error, {"critical a critical line"}},
        {Level::Off, {}},
    };
    // This has to come before InstallLogLevels, which passes the lines it lets through to the
    // handler that was in place earlier.
    qInstallMessageHandler(&CaptureLogLine);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        // Installed again for each level: lines still go to CaptureLogLine.
        tavi::InstallLogLevels(c.level, kLogLevelsInfo);
        // The list is shared by all rounds, so it is emptied to compare each level's lines alone.
        g_logLevelsSeen.clear();
        WriteLogLevelsSession();
        EXPECT_EQ(g_logLevelsSeen, c.seen);
    }
    // A null handler brings back Qt's default one, so later tests neither filter their lines nor
    // add to the list.
    qInstallMessageHandler(nullptr);
}

}  // namespace
