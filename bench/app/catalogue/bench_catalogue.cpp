// Open and Save of a catalogue of 1,000 games in a temp folder, in
// milliseconds per call.
#include "catalogue_bench.h"
#include "qt_testkit.h"

#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/appinfo.h>

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Starts from an empty set and gives each game the same update time.
void Fill(GameItemSet& set) {
    set.GameItems.clear();
    for (int i = 0; i < cataloguebench::kGames; ++i) {
        GameItem g = cataloguebench::MakeGame(i, QStringLiteral("2011/05/01 10:00:00"));
        g.URLOFVIDEO01 = QStringLiteral("http://video.example/") + g.GameID + QStringLiteral(".wmv");
        g.HotCount = i * 7;
        g.IsSupportIPhone = true;
        set.GameItems.push_back(g);
    }
}

// Points the shared AppInfo at a temp folder that is deleted with this object. Declare it before
// the GameItemSet, so that the path is set before the set is used and the folder outlives it.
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
    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = QStringLiteral("enu");
    Fill(set);
    for (auto _ : state)
        if (!set.Save()) state.SkipWithError("save failed");
}
BENCHMARK(BM_Save1000Games)->Unit(benchmark::kMillisecond);

void BM_Open1000Games(benchmark::State& state) {
    Folder folder;
    GameItemSet set{*AppInfo::GetInstance()};
    set.m_sLanguage = QStringLiteral("enu");
    Fill(set);
    // Writes the catalogue that the timed loop reads back.
    set.Save();
    for (auto _ : state) {
        set.Open();
        // The set is not emptied between calls, so an Open that doubled the entries would fail
        // here too.
        if (set.GameItems.size() != cataloguebench::kGames) state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_Open1000Games)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qttest::PrepareRun()) return 2;
    // Set before the benchmarks run, so that debug lines do not add to the figures.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    return cataloguebench::RunBenchmarks(argc, argv);
}
