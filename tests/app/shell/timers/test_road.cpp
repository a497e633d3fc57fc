// The run command's update road, as scripts/run.sh lays it: the fakeweb
// program serves a version list and a signed patch and prints the settings
// and the patch key, tavi_stageconfig writes them into a program folder,
// and the program read from that folder offers the update and starts
// Freshet with the server.
#include "timerstest.h"

#include <tavi/shell/tabhome.h>
#include <tavi/ui/tavimsgbox.h>

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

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
    ~FakewebProgram() {
        process.terminate();
        process.waitForFinished(5000);
    }
};

}  // namespace

TEST(RunRoad, StagedConfigurationOffersThePatch) {
    timerstest::FreshStart();
    FakewebProgram fakeweb;
    ASSERT_TRUE(fakeweb.Start()) << S(fakeweb.lines.join(QLatin1Char('\n')));
    QStringList settings = fakeweb.After(QStringLiteral("  setting "));
    const QStringList key = fakeweb.After(QStringLiteral("  update key "));
    ASSERT_EQ(key.size(), 1);
    ASSERT_FALSE(key[0].isEmpty());
    settings << QStringLiteral("UPDATEPUBLICKEY=") + key[0];

    QTemporaryDir stage;
    ASSERT_TRUE(stage.isValid());
    QProcess stager;
    stager.start(QStringLiteral(TAVI_STAGECONFIG_BIN), QStringList{stage.path()} + settings);
    ASSERT_TRUE(stager.waitForFinished(10000));
    ASSERT_EQ(stager.exitCode(), 0);

    AppInfo staged(stage.path());
    EXPECT_EQ(staged.GetConfigValue(QStringLiteral("UPDATEPUBLICKEY")), key[0]);
    EXPECT_EQ(staged.m_UpdateRootPath, QStringLiteral("/patch/"));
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
    auto home = std::make_unique<TabHome>(nullptr, timings);
    QString shown;
    qttest::WhenVisible(TAVIMsgBox::GetInstance(false), [&] {
        shown = TAVIMsgBox::GetInstance(false)->TextLabel()->text();
        TAVIMsgBox::GetInstance(false)->m_pOK->click();
    });
    home->StartUpdateCheck(true);
    ASSERT_TRUE(WaitUntil([&] { return !shown.isEmpty() && !home->UpdateOfferTimer()->isActive(); }, 15000));
    EXPECT_TRUE(shown.contains(QStringLiteral("New Version:1.0.0.6092"))) << S(shown);
    const auto entries = timerstest::Recorder().m_Entries;
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].program, GetProgramFolder() + QStringLiteral("/Freshet"));
    EXPECT_EQ(entries[0].arguments,
              (QStringList{QStringLiteral("NoShow"), QStringLiteral("host"), staged.m_UpdateServer}));
    home.reset();
    TAVIMsgBox::ReleaseInstance();
}
