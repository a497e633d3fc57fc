// A process killed while it saves the catalogue over and over never leaves
// the file missing or half-written: after every kill the file opens whole,
// as one of the versions the process wrote, never older than the last one
// it reported saved.
#include "catenv.h"

#include <tavi/catalogue/gameitemset.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace cattest;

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
