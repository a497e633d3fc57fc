// What the catalogue benchmarks share: the games they fill a catalogue with
// and a Google Benchmark main inside a Qt application.
#pragma once

#include <tavi/catalogue/gameitem.h>
#include <tavi/core/appinfo.h>

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>

namespace cataloguebench {

// A catalogue of the size the site lists, with room to spare.
inline constexpr int kGames = 1000;

inline QString Id(int i) { return QStringLiteral("G%1").arg(i, 7, 10, QLatin1Char('0')); }

// Game i with a description of some length; each benchmark adds the
// fields its own catalogue needs.
inline GameItem MakeGame(int i, const QString& updateTime) {
    GameItem g;
    g.GameID = Id(i);
    g.GameType = QStringLiteral("Sports");
    g.GameName = QStringLiteral("Game %1").arg(i);
    g.GameTitle = QStringLiteral("Title of game %1").arg(i);
    g.GameDescription = QStringLiteral("A description of a few lines.\nSecond line\twith a tab.\n") +
                        QString(300, QLatin1Char('x'));
    g.GameDate = QStringLiteral("2011/05/01");
    g.UpdateTime = updateTime;
    g.ExeName = QStringLiteral("game.exe");
    g.ExePath = QStringLiteral("/opt/games/") + g.GameID;
    g.CheckSumOfGameModule = QString(62, QLatin1Char('A'));
    g.DownloadStdLink =
        QStringLiteral("http://download.example/games/TAVI_") + g.GameID + QStringLiteral("_s.zip");
    g.Star = i % 6;
    return g;
}

// The catalogue reads its folders from AppInfo, which wants the application
// object; the benchmarks run between the two.
inline int RunBenchmarks(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    AppInfo::GetInstance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    AppInfo::ReleaseInstance();
    return 0;
}

}  // namespace cataloguebench
