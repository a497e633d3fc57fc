// The catalogue's refresh, in milliseconds:
//  - merging a Home list of 1,000 games into a catalogue of the same 1,000
//    games, each with a new update time (MergeHomeList: read, merge, save),
//    and the merge alone without the save;
//  - the time from setLanguage to DataChanged (1) with two download servers
//    on loopback (127.0.0.2, 127.0.0.3) and a Home list of 1,000 games:
//    the first server in time, and the first failing (503) so that the
//    second one serves.
#include "catalogue_bench.h"
#include "fakeweb/catalogue_writer.h"
#include "fakeweb/download_server.h"
#include "httpserver.h"
#include "qt_testkit.h"

#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <deque>
#include <functional>
#include <string>

namespace {

constexpr int kGames = 1000;

using cataloguebench::Id;

GameItem MakeItem(int i, const QString& updateTime) {
    GameItem g = cataloguebench::MakeGame(i, updateTime);
    g.IsMyGame = i % 3 == 0;
    g.PlayCount = i % 17;
    return g;
}

struct Folder {
    QTemporaryDir dir;
    Folder() {
        AppInfo* info = AppInfo::GetInstance();
        info->m_GamesPath = dir.path() + QStringLiteral("/games/");
        info->m_DownloadPath = dir.path() + QStringLiteral("/download/");
        QDir().mkpath(info->m_GamesPath);
        QDir().mkpath(info->m_DownloadPath);
    }
};

// A catalogue of kGames games and, in the download folder, a Home list of
// the same games with a new update time each.
void Prepare(GameItemSet& set, std::deque<GameItem>& base) {
    set.m_sLanguage = QStringLiteral("enu");
    GameItemSet home{*AppInfo::GetInstance()};
    home.m_sLanguage = set.m_sLanguage;
    for (int i = 0; i < kGames; ++i) {
        base.push_back(MakeItem(i, QStringLiteral("2011/05/01 10:00:00")));
        home.GameItems.push_back(MakeItem(i, QStringLiteral("2012/06/01 10:00:00")));
    }
    home.Save(set.GetHomeListLocalPath());
}

void BM_MergeHomeList1000Into1000(benchmark::State& state) {
    Folder folder;
    GameItemSet set{*AppInfo::GetInstance()};
    std::deque<GameItem> base;
    Prepare(set, base);
    for (auto _ : state) {
        state.PauseTiming();
        set.GameItems = base;
        state.ResumeTiming();
        if (!set.MergeHomeList() || set.GameItems.size() != kGames) state.SkipWithError("merge failed");
    }
}
BENCHMARK(BM_MergeHomeList1000Into1000)->Unit(benchmark::kMillisecond);

void BM_MergeWithoutSave1000Into1000(benchmark::State& state) {
    Folder folder;
    GameItemSet set{*AppInfo::GetInstance()};
    std::deque<GameItem> base;
    Prepare(set, base);
    const QString path = set.GetHomeListLocalPath();
    for (auto _ : state) {
        state.PauseTiming();
        set.GameItems = base;
        state.ResumeTiming();
        set.Open(path);
        if (set.GameItems.size() != kGames) state.SkipWithError("merge failed");
    }
}
BENCHMARK(BM_MergeWithoutSave1000Into1000)->Unit(benchmark::kMillisecond);

// Short event rounds and no nap: a nap would add to the figures.
bool WaitUntil(const std::function<bool()>& pred, int ms) {
    return qttest::WaitUntil(pred, ms, {.eventMs = 5, .napMs = 0});
}

// setLanguage to the merged Home list, over two servers on loopback.
void LanguageToMerged(benchmark::State& state, bool firstFails) {
    Folder folder;
    httpfixture::HttpServer a("127.0.0.2");
    httpfixture::HttpServer b("127.0.0.3");
    fakeweb::DownloadServer downloadsA(a, folder.dir.path().toStdString() + "/servedA");
    fakeweb::DownloadServer downloadsB(b, folder.dir.path().toStdString() + "/servedB");
    const QString lang = QStringLiteral("bench%1").arg(::getpid());
    fakeweb::CatalogueText home;
    home.config = {{"UpdateTime", "2012/06/01"}};
    for (int i = 0; i < kGames; ++i)
        home.games.push_back(fakeweb::MakeGame(Id(i).toStdString(), "Game " + std::to_string(i))
                                 .Set("GameDescription", std::string(300, 'x')));
    const std::string path = downloadsA.SetHomeList(lang.toStdString(), home);
    downloadsB.SetHomeList(lang.toStdString(), home);
    if (firstFails) {
        fakeweb::RouteFault fault;
        fault.status = 503;
        downloadsA.SetFault(path, fault);
    }
    if (path.empty() || !a.Start() || !b.Start()) {
        state.SkipWithError("no servers");
        return;
    }
    const QString list =
        JoinPath(GetProgramFolder(), QStringLiteral("Serverlist_") + lang + QStringLiteral(".txt"));
    {
        QFile f(list);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no server list");
            return;
        }
        f.write((QString::fromStdString(a.HostPort()) + QStringLiteral(" 30\n") +
                 QString::fromStdString(b.HostPort()) + QStringLiteral(" 30\n"))
                    .toUtf8());
    }
    AppInfo* info = AppInfo::GetInstance();
    const QString catalogue = info->m_GamesPath + QStringLiteral("MyGame_") + lang + QStringLiteral(".txt");
    for (auto _ : state) {
        QFile::remove(catalogue);
        QFile::remove(info->m_DownloadPath + QStringLiteral("Home_") + lang + QStringLiteral(".txt"));
        GameItemSet set{*AppInfo::GetInstance()};
        bool merged = false;
        QObject::connect(&set, &GameItemSet::DataChanged, [&](int type, const QString&) {
            if (type == 1) merged = true;
        });
        QElapsedTimer clock;
        clock.start();
        set.setLanguage(lang);
        if (!WaitUntil([&] { return merged; }, 60000)) {
            state.SkipWithError("no merge");
            break;
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        if (set.GameItems.size() != kGames) state.SkipWithError("wrong count");
    }
    QFile::remove(list);
}

void BM_LanguageToMergedFirstServer(benchmark::State& state) { LanguageToMerged(state, false); }
void BM_LanguageToMergedSecondServer(benchmark::State& state) { LanguageToMerged(state, true); }
BENCHMARK(BM_LanguageToMergedFirstServer)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanguageToMergedSecondServer)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qttest::PrepareRun()) return 2;
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
    return cataloguebench::RunBenchmarks(argc, argv);
}
