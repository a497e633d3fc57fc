// A process killed while it saves the catalogue over and over never leaves
// the file missing or half-written: after every kill the file opens whole,
// as one of the versions the process wrote, never older than the last one
// it reported saved. One killed while it removes a game never leaves the
// game stored as installed with its files half gone.
#include "catenv.h"

#include <tavi/catalogue/gameitemset.h>
#include <tavi/catalogue/startupsweep.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

using namespace cattest;
using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

TEST(CatalogueFile, KilledInASaveLoopNeverLeavesItMissingOrHalfWritten) {
    CatalogueFolder folder;
    constexpr int kGames = 600;
    constexpr int kKills = 12;
    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = QStringLiteral("enu");
    const QString path = set.GetCatalogueFilePath();
    int leftTemporary = 0;  // kills between writing the temporary file and its rename
    for (int i = 0; i < kKills; ++i) {
        SCOPED_TRACE(i);
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(HelperPath(), {QStringLiteral("loop"), folder.Games(), QStringLiteral("enu"),
                                    QString::number(kGames)});
        ASSERT_TRUE(helper.waitForStarted(10000));

        // Wait for the first, second or third save, timing the last one, then
        // kill at a point spread over the next save.
        const int target = 1 + i % 3;
        int saved = 0;
        qint64 saveMs = 0;
        QElapsedTimer sinceLast;
        sinceLast.start();
        while (saved < target) {
            ASSERT_TRUE(WaitUntil([&] { return helper.canReadLine() || helper.state() != QProcess::Running; },
                                  60000));
            const QByteArray line = helper.readLine().trimmed();
            ASSERT_TRUE(line.startsWith("saved ")) << line.constData();
            saved = line.mid(6).toInt();
            saveMs = sinceLast.restart();
        }
        const qint64 delay = saved > 1 ? saveMs * (i % 6) / 5 : (i % 6) * 4;
        QThread::msleep(static_cast<unsigned long>(delay));
        ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
        ASSERT_TRUE(helper.waitForFinished(10000));
        EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);

        ASSERT_TRUE(QFileInfo(path).isFile()) << "the catalogue file is missing";
        const QStringList temps =
            QDir(folder.Games()).entryList({QStringLiteral("MyGame_enu.txt___.bak*")}, QDir::Files);
        if (!temps.isEmpty()) ++leftTemporary;
        for (const QString& t : temps) QFile::remove(folder.Games() + t);

        ASSERT_TRUE(set.Open());
        ASSERT_EQ(set.GameItems.size(), static_cast<size_t>(kGames)) << "half-written";
        const int round = set.m_UpdateTime.toInt();
        EXPECT_GE(round, saved) << "an older version than the one reported saved";
        for (const GameItem& g : set.GameItems) ASSERT_EQ(g.PlayCount, round) << "a mix of two versions";
        EXPECT_EQ(set.GameItems.back().GameID,
                  QStringLiteral("G%1").arg(kGames - 1, 7, 10, QLatin1Char('0')));
    }
    std::printf("kills that left the temporary file: %d of %d\n", leftTemporary, kKills);
}

// The helper removes an installed game of many files, as the download
// page's remove does, and is killed at the first file that goes: the game is
// stored as removed already, and the start-up sweep finishes the removal, so
// nothing of it is left and it is not installed.
TEST(CatalogueFile, KilledWhileRemovingAGameLeavesItRemoved) {
    CatalogueFolder folder;
    AppInfo* info = AppInfo::GetInstance();
    const QString games = folder.Root() + QStringLiteral("/library");
    GamesFolderScope scope(games, info->m_UpdateServer);
    const QString id = QStringLiteral("G0000001");
    const QString bin = games + QStringLiteral("/G0000001/bin_S");
    const QString data = bin + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(data));
    constexpr int kFiles = 4000;
    for (int i = 0; i < kFiles; ++i) {
        QFile f(data + QStringLiteral("/level%1.dat").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("level");
    }
    QFile program(bin + QStringLiteral("/game.exe"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("program");
    program.close();
    GameItem game;
    game.GameID = id;
    game.GameName = QStringLiteral("Game 1");
    game.DownloadStdLink = QStringLiteral("http://download.example/games/TAVI_G0000001_s.zip");
    game.ExePath = bin;
    game.ExeName = bin + QStringLiteral("/game.exe");
    game.DownloadStatus = Code(PackageState::Installed);
    {
        GameItemSet set{*info};
        set.m_sLanguage = QStringLiteral("enu");
        set.GameItems.push_back(game);
        ASSERT_TRUE(set.Save());
    }

    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(data).constData(), IN_DELETE), 0);
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(HelperPath(), {QStringLiteral("remove"), folder.Games(), games});
    ASSERT_TRUE(helper.waitForStarted(10000));
    pollfd ready{watch, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 60000), 1) << "no file of the game was deleted";
    ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
    ASSERT_TRUE(helper.waitForFinished(10000));
    ::close(watch);

    GameItemSet stored{*info};
    stored.m_sLanguage = QStringLiteral("enu");
    stored.Open();
    ASSERT_NE(stored.GetGameItem(id), nullptr);
    EXPECT_EQ(stored.GetGameItem(id)->DownloadStatus, Code(PackageState::Deleted))
        << "stored as removed before anything went";
    EXPECT_FALSE(stored.GetGameItem(id)->IsAppInstalled(info->m_GamesFolder, info->m_AppDataPath));

    tavi::catalogue::StartupSweep(
        tavi::catalogue::StartupSweep::Places{QDir::cleanPath(folder.Games()), games, QString()})
        .Run();
    EXPECT_FALSE(QFileInfo::exists(games + QStringLiteral("/G0000001"))) << "nothing of the game is left";
}
