// The run command's update road, as scripts/run.sh lays it: the fakeweb
// program serves a version list and a signed patch and prints the settings
// and the patch key, tavi_stageconfig writes them into a program folder,
// and the program read from that folder offers the update and starts
// Freshet with the server; staged again for the next start, a folder where
// the update was installed keeps its version and offers nothing.
#include "timerstest.h"

#include <tavi/shell/tabhome.h>
#include <tavi/ui/tavimsgbox.h>

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using timerstest::S;
using timerstest::WaitUntil;

namespace {

// fakeweb, ended by SIGTERM when the test ends.
struct FakewebProgram {
    QProcess process;
    QStringList lines;
    bool Start() {
        process.setProgram(QStringLiteral(TAVI_FAKEWEB_BIN));
        process.setArguments({QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                              QStringLiteral("0"), QStringLiteral("--games"), QStringLiteral("2")});
        process.start();
        if (!process.waitForStarted(10000)) return false;
        QByteArray out;
        return WaitUntil(
                   [&] {
                       out += process.readAllStandardOutput();
                       lines = QString::fromUtf8(out).split(QLatin1Char('\n'));
                       return lines.contains(QStringLiteral("fakeweb: ready")) ||
                              process.state() == QProcess::NotRunning;
                   },
                   15000) &&
               lines.contains(QStringLiteral("fakeweb: ready"));
    }
    QStringList After(const QString& prefix) const {
        QStringList values;
        for (const QString& l : lines)
            if (l.startsWith(prefix)) values << l.mid(prefix.size());
        return values;
    }
    // The settings the run command stages: those printed and the patch key.
    QStringList StagedSettings() const {
        const QStringList key = After(QStringLiteral("  update key "));
        if (key.size() != 1 || key[0].isEmpty()) return {};
        return After(QStringLiteral("  setting ")) << QStringLiteral("UPDATEPUBLICKEY=") + key[0];
    }
    ~FakewebProgram() {
        process.terminate();
        process.waitForFinished(5000);
    }
};

// tavi_stageconfig's exit status for these arguments.
int Stage(const QStringList& args) {
    QProcess stager;
    stager.start(QStringLiteral(TAVI_STAGECONFIG_BIN), args);
    if (!stager.waitForFinished(10000)) return -1;
    return stager.exitStatus() == QProcess::NormalExit ? stager.exitCode() : -1;
}

// The update check the tray menu starts, answered by the first box: its
// text.
QString CheckForUpdates(const AppInfo& staged) {
    AppInfo* info = AppInfo::GetInstance();
    info->m_UpdateServer = staged.m_UpdateServer;
    info->m_UpdateRootPath = staged.m_UpdateRootPath;
    info->m_AppVersion = staged.m_AppVersion;
    info->m_LangVersion = info->m_OEMVersion = info->m_ModVersion = QStringLiteral("0");
    QTemporaryDir games;
    info->m_GamesFolder = games.path();

    TAVIMsgBox::GetInstance(true);
    tavi::shell::TabHomeTimings timings;
    timings.offerFirstMs = 20;
    auto home =
        std::make_unique<TabHome>(*AppInfo::GetInstance(), *ShellOpen::GetInstance(), nullptr, timings);
    QString shown;
    qttest::WhenVisible(TAVIMsgBox::GetInstance(false), [&] {
        shown = TAVIMsgBox::GetInstance(false)->TextLabel()->text();
        TAVIMsgBox::GetInstance(false)->m_pOK->click();
    });
    const QTimer* offerTimer = home->findChild<QTimer*>(QStringLiteral("UpdateOfferTimer"));
    home->StartUpdateCheck(true);
    EXPECT_TRUE(WaitUntil([&] { return !shown.isEmpty() && !offerTimer->isActive(); }, 15000));
    home.reset();
    TAVIMsgBox::ReleaseInstance();
    return shown;
}

}  // namespace

// A fresh program state and fakeweb started, with the settings the run
// command stages from it.
class RunRoad : public ::testing::Test {
protected:
    void SetUp() override {
        timerstest::FreshStart();
        ASSERT_TRUE(fakeweb.Start()) << S(fakeweb.lines.join(QLatin1Char('\n')));
        settings = fakeweb.StagedSettings();
        ASSERT_FALSE(settings.isEmpty());
        key = settings.last().mid(settings.last().indexOf(QLatin1Char('=')) + 1);
    }
    FakewebProgram fakeweb;
    QStringList settings;
    QString key;  // the patch key
};

TEST_F(RunRoad, StagedConfigurationOffersThePatch) {
    QTemporaryDir stage;
    ASSERT_TRUE(stage.isValid());
    // The run command keeps an installed version; a fresh folder has none.
    ASSERT_EQ(
        Stage(QStringList{stage.path(), QStringLiteral("--keep"), QStringLiteral("AppVersion")} + settings),
        0);

    AppInfo staged(stage.path());
    EXPECT_EQ(staged.GetConfigValue(QStringLiteral("UPDATEPUBLICKEY")), key);
    EXPECT_EQ(staged.m_UpdateRootPath, QStringLiteral("/patch/"));
    EXPECT_EQ(staged.m_AppVersion, QStringLiteral("1.0.0.6091"));
    const QString shown = CheckForUpdates(staged);
    EXPECT_TRUE(shown.contains(QStringLiteral("New Version:1.0.0.6092"))) << S(shown);
    const auto entries = timerstest::Recorder().m_Entries;
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].program, GetProgramFolder() + QStringLiteral("/Freshet"));
    EXPECT_EQ(entries[0].arguments,
              (QStringList{QStringLiteral("NoShow"), QStringLiteral("host"), staged.m_UpdateServer}));
}

TEST_F(RunRoad, AnInstalledUpdateStaysInstalledWhenStagedAgain) {
    // The folder as an update installed in an earlier run left it: the new
    // version, that run's service on a port now gone, its key.
    const QStringList host = fakeweb.After(QStringLiteral("fakeweb on "));
    ASSERT_EQ(host.size(), 1);
    QTemporaryDir stage;
    ASSERT_TRUE(stage.isValid());
    QStringList earlier;
    for (QString setting : settings) {
        if (setting.startsWith(QLatin1String("AppVersion=")))
            setting = QStringLiteral("AppVersion=1.0.0.6092");
        else if (setting.startsWith(QLatin1String("UPDATEPUBLICKEY=")))
            setting = QStringLiteral("UpdatePublicKey=earlier");
        earlier << setting.replace(host[0], QStringLiteral("127.0.0.1:9"));
    }
    ASSERT_EQ(Stage(QStringList{stage.path()} + earlier), 0);
    ASSERT_EQ(AppInfo(stage.path()).m_AppVersion, QStringLiteral("1.0.0.6092"));

    // Staged again for this run: this run's service and key, the installed
    // version kept; the check finds the program up to date.
    ASSERT_EQ(
        Stage(QStringList{stage.path(), QStringLiteral("--keep"), QStringLiteral("AppVersion")} + settings),
        0);
    AppInfo staged(stage.path());
    EXPECT_EQ(staged.m_AppVersion, QStringLiteral("1.0.0.6092"));
    EXPECT_EQ(staged.GetConfigValue(QStringLiteral("UPDATEPUBLICKEY")), key);
    EXPECT_EQ(staged.m_UpdateServer, host[0]);
    // The box that comes is the up-to-date notice, not the offer.
    const QString shown = CheckForUpdates(staged);
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_FALSE(shown.contains(QStringLiteral("New Version"))) << S(shown);
    EXPECT_TRUE(timerstest::Recorder().m_Entries.empty());

    // Bad uses of --keep are refused.
    EXPECT_EQ(Stage({stage.path(), QStringLiteral("--keep"), QStringLiteral("A=B"), QStringLiteral("X=1")}),
              2);
    EXPECT_EQ(Stage({stage.path(), QStringLiteral("--keep"), QStringLiteral("AppVersion")}), 2);
}
