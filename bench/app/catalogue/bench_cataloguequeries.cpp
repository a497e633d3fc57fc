// The catalogue's game lists on 1,000 games, in milliseconds per call: every
// list query, the genre list, and the list sort beside the quadratic
// exchange sort whose order it keeps. Target: under 10 ms a query.
#include "catalogue_bench.h"

#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/appinfo.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace {

// Given out by i % 7: of 1,000 games the first six genres get 143 each and the last one 142.
const char* const kGenres[] = {"Sports", "Action", "Puzzle", "Racing", "Tools", "Arcade", "Family"};

// Turns a day and a second count into a stamp: day 100, second 7919 gives "2011/04/17 02:11:59".
// Months have 28 days here, so each date exists, and the days repeat after 336. The fields have
// fixed widths, so text order is also time order.
QString Stamp(int day, int second) {
    return QStringLiteral("2011/%1/%2 %3:%4:%5")
        .arg(1 + day / 28 % 12, 2, 10, QLatin1Char('0'))
        .arg(1 + day % 28, 2, 10, QLatin1Char('0'))
        .arg(second / 3600 % 24, 2, 10, QLatin1Char('0'))
        .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(second % 60, 2, 10, QLatin1Char('0'));
}

// A catalogue of 1,000 games in a temp games folder: seven genres, three
// play types, one in fifty a test game, half in My Games, a quarter
// without a package link (their availability is looked up on disk), and
// half of those with pictures, so their install check runs too.
struct Catalogue {
    // Declared before the set, so it is destroyed after it and the folder lasts as long as the
    // catalogue.
    QTemporaryDir dir;
    GameItemSet set{*AppInfo::GetInstance()};

    Catalogue() {
        AppInfo* info = AppInfo::GetInstance();
        info->m_GamesPath = dir.path() + QStringLiteral("/games/");
        QDir().mkpath(info->m_GamesPath);
        set.m_sLanguage = QStringLiteral("enu");
        for (int i = 0; i < cataloguebench::kGames; ++i) {
            // The factors scatter the stamps so that the games do not arrive already sorted: game
            // 1 gets 2011/02/10 02:11:59, and game 10 falls back to day 34 after game 9 had day
            // 333.
            GameItem g = cataloguebench::MakeGame(i, Stamp(i * 37 % 336, i * 7919 % 86400));
            g.GameType = QString::fromLatin1(kGenres[i % 7]);
            // 389 shares no factor with 1,000, so each number from 0 to 999 is used once and no
            // two names are equal: game 3 becomes "Game 167".
            g.GameName = QStringLiteral("Game %1").arg(i * 389 % cataloguebench::kGames);
            g.PlayGameType = QString::number(1 + i % 3);
            // Multiples of 50 are even, so each test game is in My Games as well.
            g.IsTestGame = i % 50 == 0;
            g.IsMyGame = i % 2 == 0;
            // Keeps the date without the time, the first ten characters: game 1 gets "2011/02/26".
            g.GameDate = Stamp(i * 53 % 336, 0).left(10);
            g.MyUpdateTime = Stamp(i * 71 % 336, i * 104729 % 86400);
            // 97 different play counts and 11 star values over 1,000 games, so sorts by either
            // meet many equal keys.
            g.PlayCount = i * 13 % 97;
            g.Star = i % 11;
            if (i % 4 == 0) g.DownloadStdLink.clear();
            if (i % 8 == 0) {
                // Opening a file for writing does not create its folder, so this must come first.
                QDir().mkpath(info->m_GamesPath + g.GameID);
                QFile picture(g.GetPicturePath(AppInfo::GetInstance()->m_GamesPath, GameItem::PicMainSmall));
                // Three bytes of text, not an image that can be decoded; a query that loads
                // pictures would need a real one.
                if (picture.open(QIODevice::WriteOnly)) picture.write("png");
            }
            set.GameItems.push_back(g);
        }
    }
};

using Query = std::function<void(GameItemSet&, QList<GameItem>&)>;

// A fresh list each call, as a page asks for one: its allocation and the
// release of the copies count.
void RunQuery(benchmark::State& state, const Query& query) {
    // Built once per run, outside the timed loop, so the files and games made here do not count.
    Catalogue catalogue;
    qsizetype games = 0;
    for (auto _ : state) {
        QList<GameItem> items;
        query(catalogue.set, items);
        games = items.size();
        benchmark::DoNotOptimize(items.data());
    }
    // The length of the last list, printed beside the time so that a fast query can be told from
    // one that found few games.
    state.counters["games"] = static_cast<double>(games);
}

// One row per timed query; the name becomes part of the benchmark's name, and a row added here is
// registered without further code. As a static inside the function, the table is built on first
// use, which happens while kRegistered is initialised, before main.
const std::vector<std::pair<std::string, Query>>& Queries() {
    static const std::vector<std::pair<std::string, Query>> queries = {
        {"GetAllGames", [](GameItemSet& s, QList<GameItem>& l) { s.GetAllGames(l); }},
        {"GetGamesByType/all", [](GameItemSet& s, QList<GameItem>& l) { s.GetGamesByType(l, QString()); }},
        {"GetGamesByType/Sports",
         [](GameItemSet& s, QList<GameItem>& l) { s.GetGamesByType(l, QStringLiteral("Sports")); }},
        {"GetTopRatedGames", [](GameItemSet& s, QList<GameItem>& l) { s.GetTopRatedGames(l); }},
        {"GetPlayType1Games", [](GameItemSet& s, QList<GameItem>& l) { s.GetPlayType1Games(l); }},
        {"GetMyPlayType1Games", [](GameItemSet& s, QList<GameItem>& l) { s.GetMyPlayType1Games(l); }},
        {"GetPlayType2Games", [](GameItemSet& s, QList<GameItem>& l) { s.GetPlayType2Games(l); }},
        {"GetMyPlayType2Games", [](GameItemSet& s, QList<GameItem>& l) { s.GetMyPlayType2Games(l); }},
        {"GetPlayType3Games", [](GameItemSet& s, QList<GameItem>& l) { s.GetPlayType3Games(l); }},
        {"GetMyPlayType3Games", [](GameItemSet& s, QList<GameItem>& l) { s.GetMyPlayType3Games(l); }},
        {"GetTestGames", [](GameItemSet& s, QList<GameItem>& l) { s.GetTestGames(l); }},
        {"GetToolGames", [](GameItemSet& s, QList<GameItem>& l) { s.GetToolGames(l); }},
        {"GetMyGames", [](GameItemSet& s, QList<GameItem>& l) { s.GetMyGames(l); }},
        {"GetMyGamesByType/all",
         [](GameItemSet& s, QList<GameItem>& l) { s.GetMyGamesByType(l, QString()); }},
        {"GetMyGamesByType/Sports",
         [](GameItemSet& s, QList<GameItem>& l) { s.GetMyGamesByType(l, QStringLiteral("Sports")); }},
        {"GetMyGamesByStar", [](GameItemSet& s, QList<GameItem>& l) { s.GetMyGamesByStar(l); }},
        {"GetRecentlyUpdatedMyGames",
         [](GameItemSet& s, QList<GameItem>& l) { s.GetRecentlyUpdatedMyGames(l); }},
        {"GetRecentlyAddedMyGames", [](GameItemSet& s, QList<GameItem>& l) { s.GetRecentlyAddedMyGames(l); }},
        {"GetMostPlayedMyGames", [](GameItemSet& s, QList<GameItem>& l) { s.GetMostPlayedMyGames(l); }},
    };
    return queries;
}

void BM_GetGameTypes(benchmark::State& state) {
    Catalogue catalogue;
    // Declared outside the loop, so one list is reused by all calls, unlike the fresh list in
    // RunQuery.
    QStringList types;
    for (auto _ : state) {
        catalogue.set.GetGameTypes(types);
        benchmark::DoNotOptimize(types.data());
    }
    state.counters["types"] = static_cast<double>(types.size());
}

// 1,000 entries over 20 distinct keys: many equal keys, as in a list by
// star or by genre.
QList<GameItem> SortInput() {
    QList<GameItem> items;
    for (int i = 0; i < cataloguebench::kGames; ++i) {
        GameItem g = cataloguebench::MakeGame(i, QString());
        // 7 and 20 share no factor, so all 20 keys occur, 50 times each in 1,000 entries: entry 3
        // gets "key 1". Keys compare as text, so "key 10" comes before "key 2".
        g.m_SortKey = QStringLiteral("key %1").arg(i * 7 % 20);
        items.append(g);
    }
    return items;
}

void BM_SortItems(benchmark::State& state) {
    // Built once and const, so each call sorts the same unsorted input.
    const QList<GameItem> items = SortInput();
    QList<GameItem> result;
    for (auto _ : state) {
        GameItemSet::SortItems(items, result, false, GameItemSet::kListLimit, false, *AppInfo::GetInstance());
        benchmark::DoNotOptimize(result.data());
    }
}

// The exchange sort of the index list alone (no copies), for comparison.
void BM_ExchangeSortIndexOnly(benchmark::State& state) {
    const QList<GameItem> items = SortInput();
    std::vector<qsizetype> index(static_cast<size_t>(items.size()));
    for (auto _ : state) {
        // Puts the indexes back in input order; without this, later rounds would start from the
        // result of the round before.
        std::iota(index.begin(), index.end(), 0);
        // Because of >=, equal keys are swapped too: three equal entries 0, 1, 2 end as 2, 1, 0,
        // an order a stable sort would not give. For 1,000 entries this makes 499,500 comparisons.
        // Writing i + 1 < size() instead of i < size() - 1 avoids unsigned wrap-around on an empty
        // list.
        for (size_t i = 0; i + 1 < index.size(); ++i)
            for (size_t j = i + 1; j < index.size(); ++j)
                if (items[index[i]].m_SortKey >= items[index[j]].m_SortKey) std::swap(index[i], index[j]);
        benchmark::DoNotOptimize(index.data());
    }
}

// The initialiser is run for its side effect: it registers the benchmarks before main starts.
// Nothing reads the value, hence maybe_unused.
[[maybe_unused]] const bool kRegistered = [] {
    for (const auto& [name, query] : Queries())
        benchmark::RegisterBenchmark(("BM_Query/" + name).c_str(), [q = query](benchmark::State& state) {
            // q is the lambda's own copy of the query, so the benchmark does not depend on the
            // loop variable after registration.
            RunQuery(state, q);
        })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_GetGameTypes", BM_GetGameTypes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SortItems", BM_SortItems)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ExchangeSortIndexOnly", BM_ExchangeSortIndexOnly)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
