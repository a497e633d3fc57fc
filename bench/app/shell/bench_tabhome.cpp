// One click of the home page's menu over a catalogue of 2,000 games,
// offscreen, in milliseconds per click: the catalogue's selection, the game
// list's SetGameItems and the picture request (idle before a Home list is
// merged). A to Z selects every non-test game; Tavi games a third of them.
#include "qt_testkit.h"
#include "widgetbench.h"

#include <tavi/catalogue/catalogueservices.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/shellopen.h>
#include <tavi/phone/iphoneproxy.h>
#include <tavi/shell/tabhome.h>
#include <tavi/ui/tavimsgbox.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Times page changes on a fully built home page whose catalogue is filled in memory, so no list
// has to be loaded first. A fixture sets the shared AppInfo, builds the page and adds the games;
// the timed loop then sends one menu code repeatedly. Building and teardown stay outside the
// timing.
constexpr int kGames = 2000;

struct Home {
    QTemporaryDir dir;
    std::unique_ptr<TabHome> home;
    // The paths and settings go into AppInfo before TabHome is built on it.
    Home() {
        AppInfo* info = AppInfo::GetInstance();
        iPhoneProxy::ProvideSettings(*info);
        info->m_GamesPath = dir.path() + QStringLiteral("/games/");
        info->m_GamesFolder = dir.path() + QStringLiteral("/games");
        info->m_DownloadPath = dir.path() + QStringLiteral("/download/");
        info->m_UpdateServer = QStringLiteral("127.0.0.1:9");
        QDir().mkpath(info->m_GamesPath);
        TAVIMsgBox::GetInstance(true);
        tavi::catalogue::ProvideAppInfo(*info);
        home = std::make_unique<TabHome>(*AppInfo::GetInstance(), *ShellOpen::GetInstance());
        GameItemSet& set = home->ItemSet();
        const char* types[] = {"Ball", "Racing", "Sports", "Flight", "Action", "Shooting", "RPG", "Tools"};
        for (int i = 0; i < kGames; ++i) {
            GameItem g;
            g.GameID = QStringLiteral("G%1").arg(i, 7, 10, QLatin1Char('0'));
            // 7919 shares no factor with 2000, so every name is distinct but out of order: i = 1
            // gives Game 1919, i = 2 gives Game 1838.
            g.GameName = QStringLiteral("Game %1").arg((i * 7919) % kGames);
            g.GameType = QString::fromLatin1(types[i % 8]);
            g.PlayGameType = QString::number(1 + i % 3);
            g.GameDate = QStringLiteral("2011/%1/01").arg(1 + i % 12, 2, 10, QLatin1Char('0'));
            g.Star = i % 7;
            // Marks 40 of the 2,000 as test games, leaving 1,960.
            g.IsTestGame = i % 50 == 0;
            g.IsSupportIPhone = true;
            set.GameItems.push_back(g);
        }
        home->ShowPage(1);
    }
    ~Home() {
        // Members are destroyed only after this body, so without the explicit reset the page would
        // outlive the singletons released below.
        home.reset();
        TAVIMsgBox::ReleaseInstance();
        iPhoneProxy::ReleaseInstance();
    }
};

void MenuClick(benchmark::State& state, int code) {
    Home h;
    for (auto _ : state) {
        h.home->On_MenuEvent(code);
        // An empty selection would time no list work, so it is reported as an error instead of a
        // fast result.
        if (h.home->ListView()->GameItems().empty()) state.SkipWithError("empty list");
    }
    // Records the list's size after the last click, to show how many games the time covers.
    state.counters["games"] = static_cast<double>(h.home->ListView()->GameItems().size());
}

void BM_MenuEvent_AtoZ_2000(benchmark::State& state) { MenuClick(state, 5); }
BENCHMARK(BM_MenuEvent_AtoZ_2000)->Unit(benchmark::kMillisecond);

void BM_MenuEvent_TaviGames_2000(benchmark::State& state) { MenuClick(state, 8); }
BENCHMARK(BM_MenuEvent_TaviGames_2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunWidgetBenchmarks(argc, argv); }
