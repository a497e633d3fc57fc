// The download page with 1,000 rows, offscreen, in milliseconds: Add of
// every row (each Add also refreshes the page) into an empty page, one
// RefreshItems over the full page, and the information line of every row
// (RefreshInfo, the most a refresh can ask of a row). Half of the games
// are installed in the games folder (a program file in "bin_S"), half are
// downloading; a quarter have their own picture. Targets: under 1 s for the
// rows, under 100 ms for one refresh.
#include "widgetbench.h"
#include "catalogue_bench.h"
#include "qt_testkit.h"

#include <tavi/catalogue/catalogueservices.h>
#include <tavi/catalogue/downloadlistitem.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/core/appinfo.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

namespace {

constexpr int kRows = 1000;

struct Games {
    QTemporaryDir dir;
    QList<GameItem> games;
    Games() {
        AppInfo* info = AppInfo::GetInstance();
        info->m_GamesPath = dir.path() + QStringLiteral("/pictures/");
        info->m_GamesFolder = dir.path() + QStringLiteral("/games");
        info->m_UpdateServer = QStringLiteral("127.0.0.1:9");
        QImage picture(77, 77, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const char* types[] = {"Ball", "Racing", "Sports", "Flight", "Action", "Shooting", "RPG", "Puzzle"};
        for (int i = 0; i < kRows; ++i) {
            GameItem g = cataloguebench::MakeGame(i, QStringLiteral("2011/05/01 10:00:00"));
            g.GameType = QString::fromLatin1(types[i % 8]);
            if (i % 2 == 0) {
                g.ExePath = info->m_GamesFolder + QLatin1Char('/') + g.GameID + QStringLiteral("/bin_S");
                g.ExeName = g.ExePath + QStringLiteral("/game.exe");
                QDir().mkpath(g.ExePath);
                QFile exe(g.ExeName);
                if (exe.open(QIODevice::WriteOnly)) exe.write(QByteArray(64 * 1024, 'x'));
                g.DownloadStatus = Code(PackageState::Installed);
            } else {
                g.DownloadStatus = Code(PackageState::Transferring);
            }
            if (i % 4 == 0) {
                QDir().mkpath(info->m_GamesPath + g.GameID);
                picture.save(g.GetPicturePath(AppInfo::GetInstance()->m_GamesPath, GameItem::PicMainSmall),
                             "PNG");
            }
            games.append(g);
        }
    }
};

Games& TheGames() {
    static Games games;
    return games;
}

DownloadManager* Page() {
    TheGames();
    tavi::catalogue::ProvideAppInfo(*AppInfo::GetInstance());
    DownloadManager* page = DownloadManager::GetInstance(nullptr, AppInfo::GetInstance()->m_GamesFolder);
    page->show();
    return page;
}

void FillPage(DownloadManager* page, int rows = kRows) {
    QList<GameItem>& games = TheGames().games;
    for (int i = 0; i < rows && i < games.size(); ++i) page->Add(&games[i]);
}

void BM_AddRows(benchmark::State& state) {
    DownloadManager* page = Page();
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        FillPage(page, rows);
        if (page->RowCount() != rows) state.SkipWithError("rows missing");
        state.PauseTiming();
        page->Clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
// 250 beside 1,000 shows how the cost grows with the rows already there.
BENCHMARK(BM_AddRows)->Arg(250)->Arg(kRows)->Unit(benchmark::kMillisecond);

void BM_RefreshItems(benchmark::State& state) {
    DownloadManager* page = Page();
    page->Clear();
    FillPage(page);
    for (auto _ : state) page->RefreshItems();
    state.counters["rows"] = page->RowCount();
}
BENCHMARK(BM_RefreshItems)->Unit(benchmark::kMillisecond);

void BM_RefreshInfoOfEveryRow(benchmark::State& state) {
    DownloadManager* page = Page();
    page->Clear();
    FillPage(page);
    for (auto _ : state)
        for (int i = 0; i < page->RowCount(); ++i) page->Row(i)->RefreshInfo();
    state.counters["rows"] = page->RowCount();
}
BENCHMARK(BM_RefreshInfoOfEveryRow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return benchsupport::RunWidgetBenchmarks(argc, argv, [] {
        DownloadManager::ReleaseInstance();
        HttpObj::ReleaseInstance();
    });
}
