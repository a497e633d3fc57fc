// Catalogue queries: lookups and changes by GameID, the genre list, and
// the game lists the pages show, all built on one select-key-sort pattern.
#include <tavi/catalogue/gameitemset.h>
#include <tavi/core/appinfo.h>
#include "logtext.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QtDebug>

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

const QString kMyGameTimeFormat = QStringLiteral("yyyy/MM/dd hh:mm:ss");
// Longest sort key a log line shows: names come from the server.
constexpr qsizetype kMaxLoggedKey = 200;

std::u16string_view Units(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.constData()), static_cast<size_t>(text.size())};
}

// Keys order by UTF-16 code units, case included (so a character beyond
// U+FFFF sorts before U+FFFD); stated here, not left to QString's operator.
bool KeyLess(const QString& a, const QString& b) { return Units(a) < Units(b); }

QString NumberKey(int value, const QString& name) {
    return QString::number(value).rightJustified(8, QLatin1Char('0')) + QLatin1Char('\t') + name;
}

QString DateKey(const QString& date, const QString& name) { return date + QLatin1Char(',') + name; }

QString GenreKey(const GameItem& item) { return item.GameType + QLatin1Char(',') + item.GameName; }

// SortItems over the entries themselves: the queries sort the catalogue's
// own entries and copy only what the list keeps.
void SortEntries(const std::vector<const GameItem*>& entries, QList<GameItem>& result, bool ascending,
                 int limit, bool useAvailability, const AppInfo& info) {
    result.clear();
    const size_t n = entries.size();
    if (n == 0 || limit < 1) return;

    // The lists' order is that of an exchange sort that swaps equal keys
    // too, which leaves equal keys in the reverse of their order in the
    // working list: a stable sort of the positions taken backwards gives
    // exactly that order in O(n log n).
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = n - 1 - i;
    std::stable_sort(order.begin(), order.end(), [&entries](size_t a, size_t b) {
        return KeyLess(entries[a]->m_SortKey, entries[b]->m_SortKey);
    });
    if (!ascending) std::reverse(order.begin(), order.end());

    std::vector<bool> available(n, true);
    if (useAvailability)
        for (size_t i = 0; i < n; ++i) available[i] = GameItemSet::IsAvailable(*entries[i], info);

    const qsizetype cap = std::min<qsizetype>(limit, static_cast<qsizetype>(n));
    result.reserve(cap);
    for (const bool pass : {true, false}) {
        for (const size_t index : order) {
            if (result.size() >= cap) return;
            if (available[index] == pass) result.append(*entries[index]);
        }
    }
}

struct ListOrder {
    bool ascending;
    int limit;
    bool availability;
};

// One list query: writes the key of every selected entry into the
// catalogue's own entry, then sorts copies of them into items. The working
// list points at the entries instead of copying them (nothing runs between
// the two steps that could change one): copying every selected entry cost
// more than the whole sort.
template <class Select, class Key>
void RunQuery(std::deque<GameItem>& games, QList<GameItem>& items, Select select, Key key, ListOrder order,
              const AppInfo& info) {
    std::vector<const GameItem*> working;
    working.reserve(games.size());
    for (GameItem& game : games) {
        if (!select(game)) continue;
        game.m_SortKey = key(game);
        working.push_back(&game);
    }
    SortEntries(working, items, order.ascending, order.limit, order.availability, info);
}

constexpr ListOrder kAscending{true, GameItemSet::kListLimit, false};
constexpr ListOrder kDescending{false, GameItemSet::kListLimit, false};
constexpr ListOrder kAscendingByAvailability{true, GameItemSet::kListLimit, true};
constexpr ListOrder kTopTenDescending{false, GameItemSet::kMyListLimit, false};

}  // namespace

GameItem* GameItemSet::GetGameItem(const QString& sGameID) {
    for (GameItem& item : GameItems)
        if (item.GameID == sGameID) return &item;
    return nullptr;
}

bool GameItemSet::SetDownloadStatus(const QString& sGameID, int status) {
    GameItem* item = GetGameItem(sGameID);
    if (!item) return false;
    item->DownloadStatus = status;
    // Save lets events through, which may empty the list: item is not used
    // after it.
    Save();
    return true;
}

void GameItemSet::AddMyGame(const QString& sGameID) {
    if (GameItem* item = GetGameItem(sGameID)) {
        item->MyUpdateTime = QDateTime::currentDateTime().toString(kMyGameTimeFormat);
        item->IsMyGame = true;
    }
    Save();
}

void GameItemSet::RemoveMyGame(const QString& sGameID) {
    if (GameItem* item = GetGameItem(sGameID)) item->IsMyGame = false;
    Save();
}

void GameItemSet::GetGameTypes(QStringList& types) const {
    types.clear();
    // Kept sorted and distinct, so a binary search finds both whether a
    // genre is there and where it goes: the list's order is that of
    // inserting each new genre before the first greater one.
    for (const GameItem& item : GameItems) {
        const auto at = std::lower_bound(types.begin(), types.end(), item.GameType, KeyLess);
        if (at != types.end() && *at == item.GameType) continue;
        types.insert(at, item.GameType);
    }
}

bool GameItemSet::IsAvailable(const GameItem& item, const AppInfo& info) {
    return !item.DownloadStdLink.isEmpty() || (item.HasPictures(info.m_GamesPath) &&
                                               item.IsAppInstalled(info.m_GamesFolder, info.m_AppDataPath));
}

void GameItemSet::SortItems(const QList<GameItem>& items, QList<GameItem>& result, bool ascending, int limit,
                            bool useAvailability, const AppInfo& info) {
    if (&items == &result) {
        const QList<GameItem> copy = items;
        SortItems(copy, result, ascending, limit, useAvailability, info);
        return;
    }
    std::vector<const GameItem*> entries;
    entries.reserve(static_cast<size_t>(items.size()));
    for (const GameItem& item : items) entries.push_back(&item);
    SortEntries(entries, result, ascending, limit, useAvailability, info);
}

void GameItemSet::GetAllGames(QList<GameItem>& items) {
    RunQuery(
        GameItems, items, [](const GameItem& g) { return !g.IsTestGame; },
        [](const GameItem& g) { return g.GameName; }, kAscending, m_Info);
}

void GameItemSet::GetGamesByType(QList<GameItem>& items, const QString& sType) {
    if (sType.isEmpty()) {
        const bool logKeys = QLoggingCategory::defaultCategory()->isDebugEnabled();
        RunQuery(
            GameItems, items, [](const GameItem& g) { return !g.IsTestGame; },
            [logKeys](const GameItem& g) {
                QString key =
                    (g.DownloadStdLink.isEmpty() ? QStringLiteral("1") : QStringLiteral("0")) + GenreKey(g);
                if (logKeys)
                    qDebug().noquote() << QStringLiteral("SortKey = ") +
                                              tavi::catalogue::Printable(key, kMaxLoggedKey) +
                                              QLatin1Char('\n');
                return key;
            },
            kAscendingByAvailability, m_Info);
        return;
    }
    RunQuery(
        GameItems, items, [&sType](const GameItem& g) { return !g.IsTestGame && g.GameType == sType; },
        GenreKey, kAscendingByAvailability, m_Info);
}

void GameItemSet::GetTopRatedGames(QList<GameItem>& items) {
    RunQuery(
        GameItems, items, [](const GameItem& g) { return g.Star >= 5 && !g.IsTestGame; },
        [](const GameItem& g) { return NumberKey(g.Star, g.GameName); }, kDescending, m_Info);
}

namespace {

// The play-type lists: all games of the type newest first, My Games of the
// type oldest first.
void PlayTypeQuery(std::deque<GameItem>& games, QList<GameItem>& items, QLatin1StringView type, bool myGames,
                   const AppInfo& info) {
    RunQuery(
        games, items,
        [type, myGames](const GameItem& g) { return (!myGames || g.IsMyGame) && g.PlayGameType == type; },
        [](const GameItem& g) { return DateKey(g.GameDate, g.GameName); }, myGames ? kAscending : kDescending,
        info);
}

}  // namespace

void GameItemSet::GetPlayType1Games(QList<GameItem>& items) {
    PlayTypeQuery(GameItems, items, QLatin1StringView("1"), false, m_Info);
}

void GameItemSet::GetMyPlayType1Games(QList<GameItem>& items) {
    PlayTypeQuery(GameItems, items, QLatin1StringView("1"), true, m_Info);
}

void GameItemSet::GetPlayType2Games(QList<GameItem>& items) {
    PlayTypeQuery(GameItems, items, QLatin1StringView("2"), false, m_Info);
}

void GameItemSet::GetMyPlayType2Games(QList<GameItem>& items) {
    PlayTypeQuery(GameItems, items, QLatin1StringView("2"), true, m_Info);
}

void GameItemSet::GetPlayType3Games(QList<GameItem>& items) {
    PlayTypeQuery(GameItems, items, QLatin1StringView("3"), false, m_Info);
}

void GameItemSet::GetMyPlayType3Games(QList<GameItem>& items) {
    PlayTypeQuery(GameItems, items, QLatin1StringView("3"), true, m_Info);
}

void GameItemSet::GetTestGames(QList<GameItem>& items) {
    RunQuery(
        GameItems, items, [](const GameItem& g) { return g.IsTestGame; },
        [](const GameItem& g) { return DateKey(g.GameDate, g.GameName); }, kDescending, m_Info);
}

void GameItemSet::GetToolGames(QList<GameItem>& items) {
    const QString tools = tr("Tools").toUpper();
    RunQuery(
        GameItems, items, [&tools](const GameItem& g) { return g.GameType.toUpper() == tools; }, GenreKey,
        kAscending, m_Info);
}

void GameItemSet::GetMyGames(QList<GameItem>& items) {
    RunQuery(
        GameItems, items, [](const GameItem& g) { return g.IsMyGame; },
        [](const GameItem& g) { return g.GameName; }, kAscending, m_Info);
}

void GameItemSet::GetMyGamesByType(QList<GameItem>& items, const QString& sType) {
    RunQuery(
        GameItems, items,
        [&sType](const GameItem& g) { return g.IsMyGame && (sType.isEmpty() || g.GameType == sType); },
        GenreKey, kAscendingByAvailability, m_Info);
}

void GameItemSet::GetMyGamesByStar(QList<GameItem>& items) {
    RunQuery(
        GameItems, items, [](const GameItem& g) { return g.IsMyGame; },
        [](const GameItem& g) { return NumberKey(g.Star, g.GameName); }, kDescending, m_Info);
}

void GameItemSet::GetRecentlyUpdatedMyGames(QList<GameItem>& items) {
    RunQuery(
        GameItems, items, [](const GameItem& g) { return g.IsMyGame; },
        [](const GameItem& g) { return DateKey(g.UpdateTime, g.GameName); }, kTopTenDescending, m_Info);
}

void GameItemSet::GetRecentlyAddedMyGames(QList<GameItem>& items) {
    RunQuery(
        GameItems, items, [](const GameItem& g) { return g.IsMyGame; },
        [](const GameItem& g) { return DateKey(g.MyUpdateTime, g.GameName); }, kTopTenDescending, m_Info);
}

void GameItemSet::GetMostPlayedMyGames(QList<GameItem>& items) {
    RunQuery(
        GameItems, items, [](const GameItem& g) { return g.IsMyGame; },
        [](const GameItem& g) { return NumberKey(g.PlayCount, g.GameName); }, kTopTenDescending, m_Info);
}
