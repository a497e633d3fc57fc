// The game list view over a catalogue of 1,000 games, offscreen, in
// milliseconds per call: SetGameItems (copies the list, shows page 0) with a
// ShowPage of a later page, in both looks, and ShowPage alone. Half of the
// games have their own picture; the program's picture folder is the one the
// build drew.
#include "widgetbench.h"
#include "catalogue_bench.h"
#include "qt_testkit.h"

#include <tavi/catalogue/gamelistitem.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/core/appinfo.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times a game list view filled with 1,000 generated games. Two benchmarks hand over the whole
// list and then show a page, and a third changes pages only. They share one catalogue, built on
// first use, which points the AppInfo folders at a temp folder and writes the pictures there, so
// it has to exist before a view is given the games. Making, sizing and showing the view stays
// outside the timed loops.
constexpr int kGames = 1000;

struct Catalogue {
    QTemporaryDir dir;
    QList<GameItem> games;
    Catalogue() {
        AppInfo* info = AppInfo::GetInstance();
        // This path ends in a slash because the game ids are appended to it directly;
        // m_GamesFolder is the same folder without the slash.
        info->m_GamesPath = dir.path() + QStringLiteral("/games/");
        info->m_GamesFolder = dir.path() + QStringLiteral("/games");
        QImage picture(100, 100, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const char* types[] = {"Ball", "Racing", "Sports", "Flight", "Action", "Shooting", "RPG", "Puzzle"};
        for (int i = 0; i < kGames; ++i) {
            GameItem g = cataloguebench::MakeGame(i, QStringLiteral("2011/05/01 10:00:00"));
            g.GameType = QString::fromLatin1(types[i % 8]);
            g.IsSupportIPhone = true;
            g.IsSupportAndroid = i % 3 == 0;
            // Even numbers get a picture: G0000000 has one, G0000001 has none.
            if (i % 2 == 0) {
                QDir().mkpath(info->m_GamesPath + g.GameID);
                picture.save(info->m_GamesPath + g.GameID + QStringLiteral("/PicMainSmall.png"), "PNG");
            }
            games.append(g);
        }
    }
};

// The static is built on the first call, inside a benchmark, and its temp folder lasts until the
// program exits.
Catalogue& Games() {
    static Catalogue catalogue;
    return catalogue;
}

void SetItemsAndShowPage(benchmark::State& state, int style) {
    const QList<GameItem>& games = Games().games;
    GameListView view{*AppInfo::GetInstance()};
    view.resize(883, 290);
    view.SetShowStyle(style);
    view.show();
    int page = 0;
    for (auto _ : state) {
        view.SetGameItems(games);
        // The page carries over between iterations although SetGameItems goes back to page 0. With
        // 10 pages the sequence is 7, 4, 1, 8.
        page = (page + 7) % (view.GetLastPage() + 1);
        view.ShowPage(page);
        if (view.GetCurrentPage() != page) state.SkipWithError("page not shown");
    }
}

void BM_SetGameItemsShowPage_Home(benchmark::State& state) {
    SetItemsAndShowPage(state, GameListView::Style_Home);
}
BENCHMARK(BM_SetGameItemsShowPage_Home)->Unit(benchmark::kMillisecond);

void BM_SetGameItemsShowPage_MyGames(benchmark::State& state) {
    SetItemsAndShowPage(state, GameListView::Style_MyGames);
}
BENCHMARK(BM_SetGameItemsShowPage_MyGames)->Unit(benchmark::kMillisecond);

void BM_ShowPage_Home(benchmark::State& state) {
    GameListView view{*AppInfo::GetInstance()};
    view.resize(883, 290);
    view.SetShowStyle(GameListView::Style_Home);
    view.show();
    view.SetGameItems(Games().games);
    int page = 0;
    for (auto _ : state) {
        page = (page + 7) % (view.GetLastPage() + 1);
        view.ShowPage(page);
    }
}
BENCHMARK(BM_ShowPage_Home)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunWidgetBenchmarks(argc, argv); }
