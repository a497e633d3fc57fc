// Open and Save of a catalogue of 1,000 games in a temp folder, in
// milliseconds per call.
#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/appinfo.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int kGames = 1000;

void Fill(GameItemSet& set) {
    set.GameItems.clear();
    for (int i = 0; i < kGames; ++i) {
        GameItem g;
        g.GameID = QStringLiteral("G%1").arg(i, 7, 10, QLatin1Char('0'));
        g.GameType = QStringLiteral("Sports");
        g.GameName = QStringLiteral("Game %1").arg(i);
        g.GameTitle = QStringLiteral("Title of game %1").arg(i);
        g.GameDescription = QStringLiteral("A description of a few lines.\nSecond line\twith a tab.\n") +
                            QString(300, QLatin1Char('x'));
        g.GameDate = QStringLiteral("2011/05/01");
        g.UpdateTime = QStringLiteral("2011/05/01 10:00:00");
        g.ExeName = QStringLiteral("game.exe");
        g.ExePath = QStringLiteral("/opt/games/") + g.GameID;
        g.CheckSumOfGameModule = QString(62, QLatin1Char('A'));
        g.URLOFVIDEO01 = QStringLiteral("http://video.example/") + g.GameID + QStringLiteral(".wmv");
        g.DownloadStdLink =
            QStringLiteral("http://download.example/games/TAVI_") + g.GameID + QStringLiteral("_s.zip");
        g.Star = i % 6;
        g.HotCount = i * 7;
        g.IsSupportIPhone = true;
        set.GameItems.push_back(g);
    }
}

struct Folder {
    QTemporaryDir dir;
    Folder() {
        AppInfo* info = AppInfo::GetInstance();
        info->m_GamesPath = dir.path() + QStringLiteral("/games/");
        QDir().mkpath(info->m_GamesPath);
    }
};

void BM_Save1000Games(benchmark::State& state) {
    Folder folder;
    GameItemSet set;
    set.m_sLanguage = QStringLiteral("enu");
    Fill(set);
    for (auto _ : state)
        if (!set.Save()) state.SkipWithError("save failed");
}
BENCHMARK(BM_Save1000Games)->Unit(benchmark::kMillisecond);

void BM_Open1000Games(benchmark::State& state) {
    Folder folder;
    GameItemSet set;
    set.m_sLanguage = QStringLiteral("enu");
    Fill(set);
    set.Save();
    for (auto _ : state) {
        set.Open();
        if (set.GameItems.size() != kGames) state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_Open1000Games)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    // Nothing of the real user's: data and settings in a temp folder.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        ::setenv(name, QFile::encodeName(home.path()).constData(), 1);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    AppInfo::GetInstance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    AppInfo::ReleaseInstance();
    return 0;
}
