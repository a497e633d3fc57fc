// The catalogue's queries: lookups and changes by GameID (with what they
// save), every game list's selection, key, order, limit and availability,
// the genre list, and the list sort checked against a literal exchange sort.
#include "catenv.h"

#include <tavi/catalogue/gameitemset.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

using namespace cattest;

namespace {

using Ids = std::vector<std::string>;
using Query = std::function<void(GameItemSet&, QList<GameItem>&)>;

Ids IdsOf(const QList<GameItem>& items) {
    Ids ids;
    for (const GameItem& g : items) ids.push_back(S(g.GameID));
    return ids;
}

GameItem Game(const char* id, const char* name) {
    GameItem g;
    g.GameID = QString::fromUtf8(id);
    g.GameName = QString::fromUtf8(name);
    return g;
}

QString Link(const GameItem& g) {
    return QStringLiteral("http://download.example/games/TAVI_") + g.GameID + QStringLiteral("_s.zip");
}

// The picture that makes HasPictures true.
void PutPictures(const QString& gameId) {
    const QString folder = AppInfo::GetInstance()->m_GamesPath + gameId;
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile f(folder + QStringLiteral("/PicMainSmall.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("png");
}

// Every list query by name, as the tables below call them.
const std::vector<std::pair<const char*, Query>>& AllQueries() {
    static const std::vector<std::pair<const char*, Query>> queries = {
        {"GetAllGames", [](GameItemSet& s, QList<GameItem>& l) { s.GetAllGames(l); }},
        {"GetGamesByType()", [](GameItemSet& s, QList<GameItem>& l) { s.GetGamesByType(l, QString()); }},
        {"GetGamesByType(Sports)",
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
        {"GetMyGamesByType()", [](GameItemSet& s, QList<GameItem>& l) { s.GetMyGamesByType(l, QString()); }},
        {"GetMyGamesByType(Action)",
         [](GameItemSet& s, QList<GameItem>& l) { s.GetMyGamesByType(l, QStringLiteral("Action")); }},
        {"GetMyGamesByStar", [](GameItemSet& s, QList<GameItem>& l) { s.GetMyGamesByStar(l); }},
        {"GetRecentlyUpdatedMyGames",
         [](GameItemSet& s, QList<GameItem>& l) { s.GetRecentlyUpdatedMyGames(l); }},
        {"GetRecentlyAddedMyGames", [](GameItemSet& s, QList<GameItem>& l) { s.GetRecentlyAddedMyGames(l); }},
        {"GetMostPlayedMyGames", [](GameItemSet& s, QList<GameItem>& l) { s.GetMostPlayedMyGames(l); }},
    };
    return queries;
}

const Query& QueryNamed(const std::string& name) {
    for (const auto& [n, q] : AllQueries())
        if (name == n) return q;
    ADD_FAILURE() << "no query " << name;
    static const Query none = [](GameItemSet&, QList<GameItem>&) {};
    return none;
}

// A catalogue that tells every query apart. None has pictures, so an entry
// is available exactly when it has a package link.
//   id  name     type    star play test mine GameDate    UpdateTime  MyUpdateTime  played link
//   A1  Delta    Sports  5    1    -    yes  2011/01/05  2011/06/01  2011/07/01    30     yes
//   A2  Alpha    Action  4    2    -    yes  2011/03/01  2011/06/03  2011/07/03    9      -
//   A3  Charlie  Sports  10   1    -    -    2011/02/01  -           -             0      yes
//   A4  Bravo    tools   9    3    -    yes  2010/12/31  2011/06/02  2011/07/02    5      -
//   A5  Echo     Action  7    1    yes  -    2011/04/01  -           -             0      yes
//   A6  Foxtrot  Tools   6    2    yes  yes  2011/01/01  2011/05/01  2011/07/04    1      yes
//   A7  Golf     (none)  0    -    -    -    -           -           -             0      -
void FillTable(GameItemSet& set) {
    struct Row {
        const char *id, *name, *type;
        int star;
        const char* play;
        bool test, mine;
        const char *date, *update, *added;
        int played;
        bool link;
    };
    const Row rows[] = {
        {"A1", "Delta", "Sports", 5, "1", false, true, "2011/01/05", "2011/06/01 08:00:00",
         "2011/07/01 10:00:00", 30, true},
        {"A2", "Alpha", "Action", 4, "2", false, true, "2011/03/01", "2011/06/03 08:00:00",
         "2011/07/03 10:00:00", 9, false},
        {"A3", "Charlie", "Sports", 10, "1", false, false, "2011/02/01", "", "", 0, true},
        {"A4", "Bravo", "tools", 9, "3", false, true, "2010/12/31", "2011/06/02 08:00:00",
         "2011/07/02 10:00:00", 5, false},
        {"A5", "Echo", "Action", 7, "1", true, false, "2011/04/01", "", "", 0, true},
        {"A6", "Foxtrot", "Tools", 6, "2", true, true, "2011/01/01", "2011/05/01 08:00:00",
         "2011/07/04 10:00:00", 1, true},
        {"A7", "Golf", "", 0, "", false, false, "", "", "", 0, false},
    };
    for (const Row& r : rows) {
        GameItem g = Game(r.id, r.name);
        g.GameType = QString::fromUtf8(r.type);
        g.Star = r.star;
        g.PlayGameType = QString::fromUtf8(r.play);
        g.IsTestGame = r.test;
        g.IsMyGame = r.mine;
        g.GameDate = QString::fromUtf8(r.date);
        g.UpdateTime = QString::fromUtf8(r.update);
        g.MyUpdateTime = QString::fromUtf8(r.added);
        g.PlayCount = r.played;
        if (r.link) g.DownloadStdLink = Link(g);
        set.GameItems.push_back(g);
    }
}

class CatalogueQueries : public ::testing::Test {
protected:
    CatalogueQueries() { set.m_sLanguage = QStringLiteral("enu"); }

    bool Saved() const { return QFileInfo(set.GetCatalogueFilePath()).isFile(); }
    // The catalogue as saved, read by a second object.
    std::deque<GameItem> Reread() const {
        GameItemSet other{*AppInfo::GetInstance()};
        other.m_sLanguage = set.m_sLanguage;
        other.Open();
        return other.GameItems;
    }

    CatalogueFolder folder;
    GameItemSet set{*AppInfo::GetInstance()};
};

}  // namespace

// Every list of the query table: selection, key, order and availability.
TEST_F(CatalogueQueries, QueryTable) {
    FillTable(set);
    const struct {
        const char* query;
        Ids expected;
    } cases[] = {
        // Test games left out; by name.
        {"GetAllGames", {"A2", "A4", "A3", "A1", "A7"}},
        // Linked games ("0" keys) first by genre and name, then the others.
        {"GetGamesByType()", {"A3", "A1", "A7", "A2", "A4"}},
        {"GetGamesByType(Sports)", {"A3", "A1"}},
        // Star 5 kept, 4 dropped, 10 before 9; the test game with 7 left out.
        {"GetTopRatedGames", {"A3", "A4", "A1"}},
        // Newest first, test games included.
        {"GetPlayType1Games", {"A5", "A3", "A1"}},
        {"GetMyPlayType1Games", {"A1"}},
        {"GetPlayType2Games", {"A2", "A6"}},
        // My Games of a play type: oldest first.
        {"GetMyPlayType2Games", {"A6", "A2"}},
        {"GetPlayType3Games", {"A4"}},
        {"GetMyPlayType3Games", {"A4"}},
        {"GetTestGames", {"A5", "A6"}},
        // "tools" and "Tools" both; "T" sorts before "t".
        {"GetToolGames", {"A6", "A4"}},
        {"GetMyGames", {"A2", "A4", "A1", "A6"}},
        // Available (linked) first, each group by genre key.
        {"GetMyGamesByType()", {"A1", "A6", "A2", "A4"}},
        {"GetMyGamesByType(Action)", {"A2"}},
        {"GetMyGamesByStar", {"A4", "A6", "A1", "A2"}},
        {"GetRecentlyUpdatedMyGames", {"A2", "A4", "A1", "A6"}},
        {"GetRecentlyAddedMyGames", {"A6", "A2", "A4", "A1"}},
        {"GetMostPlayedMyGames", {"A1", "A2", "A4", "A6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        QList<GameItem> items{Game("OLD", "left from before")};
        QueryNamed(c.query)(set, items);
        EXPECT_EQ(IdsOf(items), c.expected);
    }
    ASSERT_EQ(set.GameItems.size(), 7u) << "a query changed the catalogue's entries";
}

// The keys the queries write into the catalogue's own entries (and so into
// the copies they return).
TEST_F(CatalogueQueries, SortKeys) {
    FillTable(set);
    GameItem big = Game("B1", "Big");
    big.Star = 123456789;
    big.IsMyGame = true;
    GameItem negative = Game("N1", "Neg");
    negative.Star = -3;
    negative.IsMyGame = true;
    set.GameItems.push_back(big);
    set.GameItems.push_back(negative);

    const struct {
        const char* query;
        const char* id;
        QString key;
    } cases[] = {
        {"GetAllGames", "A2", QStringLiteral("Alpha")},
        {"GetGamesByType()", "A1", QStringLiteral("0Sports,Delta")},
        {"GetGamesByType()", "A7", QStringLiteral("1,Golf")},
        {"GetGamesByType(Sports)", "A3", QStringLiteral("Sports,Charlie")},
        {"GetTopRatedGames", "A3", QStringLiteral("00000010\tCharlie")},
        {"GetPlayType1Games", "A5", QStringLiteral("2011/04/01,Echo")},
        {"GetToolGames", "A4", QStringLiteral("tools,Bravo")},
        {"GetMyGamesByType()", "A6", QStringLiteral("Tools,Foxtrot")},
        // A longer number is not cut; the padding goes before the sign.
        {"GetMyGamesByStar", "B1", QStringLiteral("123456789\tBig")},
        {"GetMyGamesByStar", "N1", QStringLiteral("000000-3\tNeg")},
        {"GetRecentlyUpdatedMyGames", "A2", QStringLiteral("2011/06/03 08:00:00,Alpha")},
        {"GetRecentlyAddedMyGames", "A6", QStringLiteral("2011/07/04 10:00:00,Foxtrot")},
        {"GetMostPlayedMyGames", "A1", QStringLiteral("00000030\tDelta")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " " + c.id);
        QList<GameItem> items;
        QueryNamed(c.query)(set, items);
        const GameItem* entry = set.GetGameItem(QString::fromUtf8(c.id));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(S(entry->m_SortKey), S(c.key));
        const auto copy = std::find_if(items.cbegin(), items.cend(),
                                       [&](const GameItem& g) { return g.GameID == entry->GameID; });
        ASSERT_NE(copy, items.cend());
        EXPECT_EQ(S(copy->m_SortKey), S(c.key));
    }
}

// Availability: a package link, or pictures present and the program
// installed (a web game counts as installed).
TEST_F(CatalogueQueries, Availability) {
    const struct {
        bool link, pictures, installed, available;
    } cases[] = {
        {false, false, false, false}, {false, true, false, false}, {false, false, true, false},
        {false, true, true, true},    {true, false, false, true},  {true, true, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "link " << c.link << " pictures " << c.pictures << " installed " << c.installed);
        GameItem g = Game(QStringLiteral("V%1").arg(++n).toUtf8().constData(), "Game");
        if (c.link) g.DownloadStdLink = Link(g);
        if (c.installed) g.ExeURL = QStringLiteral("http://web.example/play");
        if (c.pictures) PutPictures(g.GameID);
        EXPECT_EQ(GameItemSet::IsAvailable(g, *AppInfo::GetInstance()), c.available);
    }

    // In the lists that count it: C1 ("Zulu", no link, pictures, installed)
    // comes after the linked games but before the two unavailable ones,
    // although its key sorts last.
    const struct {
        const char *id, *name;
        bool link, pictures, installed;
    } games[] = {
        {"C1", "Zulu", false, true, true},     {"C2", "Bravo", true, false, false},
        {"C3", "Charlie", false, true, false}, {"C4", "Delta", false, false, true},
        {"C5", "Echo", true, false, false},
    };
    for (const auto& r : games) {
        GameItem g = Game(r.id, r.name);
        g.GameType = QStringLiteral("Arcade");
        g.IsMyGame = true;
        if (r.link) g.DownloadStdLink = Link(g);
        if (r.installed) g.ExeURL = QStringLiteral("http://web.example/play");
        if (r.pictures) PutPictures(g.GameID);
        set.GameItems.push_back(g);
    }
    const Ids expected{"C2", "C5", "C1", "C3", "C4"};
    const std::vector<std::pair<const char*, Query>> lists = {
        {"GetGamesByType()", QueryNamed("GetGamesByType()")},
        {"GetGamesByType(Arcade)",
         [](GameItemSet& s, QList<GameItem>& l) { s.GetGamesByType(l, QStringLiteral("Arcade")); }},
        {"GetMyGamesByType()", QueryNamed("GetMyGamesByType()")},
        {"GetMyGamesByType(Arcade)",
         [](GameItemSet& s, QList<GameItem>& l) { s.GetMyGamesByType(l, QStringLiteral("Arcade")); }},
    };
    for (const auto& [name, query] : lists) {
        SCOPED_TRACE(name);
        QList<GameItem> items;
        query(set, items);
        EXPECT_EQ(IdsOf(items), expected);
    }
    // A list that does not count availability keeps the key order.
    QList<GameItem> all;
    set.GetMyGames(all);
    EXPECT_EQ(IdsOf(all), (Ids{"C2", "C3", "C4", "C5", "C1"}));
}

// The limits: ten for three My Games lists (the first ten of the order),
// 999 for the others.
TEST_F(CatalogueQueries, Limits) {
    // Twelve My Games, played 1 to 12 times, added and updated in that
    // order, in a catalogue order that is none of these; and one game not in
    // My Games that beats them all.
    const int order[] = {7, 2, 11, 5, 12, 1, 9, 4, 10, 3, 8, 6};
    for (const int i : order) {
        GameItem g = Game(QStringLiteral("M%1").arg(i, 2, 10, QLatin1Char('0')).toUtf8().constData(),
                          QStringLiteral("Mine %1").arg(i).toUtf8().constData());
        g.IsMyGame = true;
        g.PlayCount = i;
        g.MyUpdateTime = QStringLiteral("2011/07/%1 10:00:00").arg(i, 2, 10, QLatin1Char('0'));
        g.UpdateTime = QStringLiteral("2011/06/%1 10:00:00").arg(i, 2, 10, QLatin1Char('0'));
        set.GameItems.push_back(g);
    }
    GameItem other = Game("X1", "Not mine");
    other.PlayCount = 100;
    other.MyUpdateTime = QStringLiteral("2012/01/01 00:00:00");
    other.UpdateTime = QStringLiteral("2012/01/01 00:00:00");
    set.GameItems.push_back(other);

    const Ids topTen{"M12", "M11", "M10", "M09", "M08", "M07", "M06", "M05", "M04", "M03"};
    for (const char* name :
         {"GetMostPlayedMyGames", "GetRecentlyAddedMyGames", "GetRecentlyUpdatedMyGames"}) {
        SCOPED_TRACE(name);
        QList<GameItem> items;
        QueryNamed(name)(set, items);
        EXPECT_EQ(IdsOf(items), topTen);
    }
    QList<GameItem> mine;
    set.GetMyGames(mine);
    EXPECT_EQ(mine.size(), 12);

    // 1,000 games: the ordinary lists stop at 999, the first of their order.
    set.GameItems.clear();
    for (int i = 0; i < 1000; ++i) {
        GameItem g = Game(QStringLiteral("L%1").arg(i, 4, 10, QLatin1Char('0')).toUtf8().constData(),
                          QStringLiteral("Game %1").arg(i, 4, 10, QLatin1Char('0')).toUtf8().constData());
        g.PlayGameType = QStringLiteral("1");
        g.GameDate = QStringLiteral("2011/01/01");
        set.GameItems.push_back(g);
    }
    QList<GameItem> all;
    set.GetAllGames(all);
    ASSERT_EQ(all.size(), GameItemSet::kListLimit);
    EXPECT_EQ(S(all.front().GameID), "L0000");
    EXPECT_EQ(S(all.back().GameID), "L0998");
    QList<GameItem> newest;
    set.GetPlayType1Games(newest);
    ASSERT_EQ(newest.size(), GameItemSet::kListLimit);
    EXPECT_EQ(S(newest.front().GameID), "L0999");
    EXPECT_EQ(S(newest.back().GameID), "L0001");
}

// Equal keys: the reverse of catalogue order in an ascending list, catalogue
// order in a descending one.
TEST_F(CatalogueQueries, EqualKeys) {
    for (const char* id : {"E1", "E2", "E3"}) {
        GameItem g = Game(id, "Same");
        g.Star = 7;
        g.IsMyGame = true;
        g.GameType = QStringLiteral("Sports");
        g.PlayGameType = QStringLiteral("1");
        g.GameDate = QStringLiteral("2011/01/01");
        g.DownloadStdLink = Link(g);
        set.GameItems.push_back(g);
    }
    const Ids reversed{"E3", "E2", "E1"};
    const Ids kept{"E1", "E2", "E3"};
    const struct {
        const char* query;
        const Ids& expected;
    } cases[] = {
        {"GetAllGames", reversed},         {"GetGamesByType(Sports)", reversed}, {"GetMyGames", reversed},
        {"GetMyPlayType1Games", reversed}, {"GetTopRatedGames", kept},           {"GetMyGamesByStar", kept},
        {"GetPlayType1Games", kept},       {"GetMostPlayedMyGames", kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        QList<GameItem> items;
        QueryNamed(c.query)(set, items);
        EXPECT_EQ(IdsOf(items), c.expected);
    }
}

TEST_F(CatalogueQueries, EmptyCatalogue) {
    for (const auto& [name, query] : AllQueries()) {
        SCOPED_TRACE(name);
        QList<GameItem> items{Game("OLD", "left from before")};
        query(set, items);
        EXPECT_TRUE(items.isEmpty());
    }
    QStringList types{QStringLiteral("left from before")};
    set.GetGameTypes(types);
    EXPECT_TRUE(types.isEmpty());

    QList<GameItem> result{Game("OLD", "left from before")};
    GameItemSet::SortItems({}, result, true, GameItemSet::kListLimit, true, *AppInfo::GetInstance());
    EXPECT_TRUE(result.isEmpty());
    EXPECT_FALSE(Saved()) << "a query saved the catalogue";
}

// Each genre once, ascending by code units: empty first, capitals before
// small letters, letters beyond ASCII last.
TEST_F(CatalogueQueries, GameTypes) {
    const char* types[] = {"Sports", "",      "Action",       "Sports", "action",
                           "Tools",  "tools", "\xc3\x84pfel", "",       "Action"};
    int n = 0;
    for (const char* type : types) {
        GameItem g = Game(QStringLiteral("T%1").arg(++n).toUtf8().constData(), "Game");
        g.GameType = QString::fromUtf8(type);
        set.GameItems.push_back(g);
    }
    QStringList out{QStringLiteral("left from before")};
    set.GetGameTypes(out);
    EXPECT_EQ(out, (QStringList{QString(), QStringLiteral("Action"), QStringLiteral("Sports"),
                                QStringLiteral("Tools"), QStringLiteral("action"), QStringLiteral("tools"),
                                QStringLiteral("\u00c4pfel")}));
}

// Lookups by GameID: exact, case included, the first match in catalogue
// order.
TEST_F(CatalogueQueries, Lookup) {
    set.GameItems.push_back(Game("AB123456", "First"));
    set.GameItems.push_back(Game("ab123456", "Lower"));
    set.GameItems.push_back(Game("AB123456", "Second"));
    const struct {
        QString id;
        const char* name;  // null: not found
    } cases[] = {
        {QStringLiteral("AB123456"), "First"}, {QStringLiteral("ab123456"), "Lower"},
        {QStringLiteral("Ab123456"), nullptr}, {QStringLiteral("AB123456 "), nullptr},
        {QStringLiteral("XX000000"), nullptr}, {QString(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.id));
        GameItem* found = set.GetGameItem(c.id);
        if (!c.name) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(S(found->GameName), c.name);
        EXPECT_EQ(found, &set.GameItems[c.name == std::string("First") ? 0 : 1]) << "not the entry itself";
    }
}

// SetDownloadStatus writes the catalogue only when it found the game.
TEST(CatalogueChanges, SetDownloadStatus) {
    const struct {
        QString id;
        bool found;
    } cases[] = {
        {QStringLiteral("AB123456"), true},
        {QStringLiteral("ab123456"), false},
        {QStringLiteral("XX000000"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.id));
        CatalogueFolder folder;
        GameItemSet set{*AppInfo::GetInstance()};
        set.m_sLanguage = QStringLiteral("enu");
        set.GameItems.push_back(Game("AB123456", "First"));
        set.GameItems.push_back(Game("AB123456", "Second"));

        EXPECT_EQ(set.SetDownloadStatus(c.id, Code(PackageState::Installed)), c.found);
        EXPECT_EQ(QFileInfo(set.GetCatalogueFilePath()).isFile(), c.found);
        EXPECT_EQ(set.GameItems[0].DownloadStatus, c.found ? Code(PackageState::Installed) : Code(PackageState::None));
        EXPECT_EQ(set.GameItems[1].DownloadStatus, Code(PackageState::None)) << "only the first match changes";
        if (!c.found) continue;
        GameItemSet reread{*AppInfo::GetInstance()};
        reread.m_sLanguage = set.m_sLanguage;
        reread.Open();
        ASSERT_EQ(reread.GameItems.size(), 2u);
        EXPECT_EQ(reread.GameItems[0].DownloadStatus, Code(PackageState::Installed));
    }
}

// AddMyGame and RemoveMyGame save in every case; adding stamps the local
// time now, also for a game already in My Games.
TEST(CatalogueChanges, MyGames) {
    const QString oldStamp = QStringLiteral("2000/01/01 00:00:00");
    const QString format = QStringLiteral("yyyy/MM/dd hh:mm:ss");
    const struct {
        const char* what;
        bool add;
        QString id;
        bool startsMine, endsMine, stamped;
    } cases[] = {
        {"add", true, QStringLiteral("AB123456"), false, true, true},
        {"add again", true, QStringLiteral("AB123456"), true, true, true},
        {"add unknown", true, QStringLiteral("XX000000"), false, false, false},
        {"add other case", true, QStringLiteral("ab123456"), false, false, false},
        {"remove", false, QStringLiteral("AB123456"), true, false, false},
        {"remove unknown", false, QStringLiteral("XX000000"), true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CatalogueFolder folder;
        GameItemSet set{*AppInfo::GetInstance()};
        set.m_sLanguage = QStringLiteral("enu");
        GameItem g = Game("AB123456", "Game");
        g.IsMyGame = c.startsMine;
        g.MyUpdateTime = oldStamp;
        set.GameItems.push_back(g);

        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
        if (c.add)
            set.AddMyGame(c.id);
        else
            set.RemoveMyGame(c.id);
        const QDateTime after = QDateTime::currentDateTime();

        EXPECT_TRUE(QFileInfo(set.GetCatalogueFilePath()).isFile()) << "not saved";
        EXPECT_EQ(set.GameItems[0].IsMyGame, c.endsMine);
        if (c.stamped) {
            const QDateTime stamp = QDateTime::fromString(set.GameItems[0].MyUpdateTime, format);
            ASSERT_TRUE(stamp.isValid()) << S(set.GameItems[0].MyUpdateTime);
            EXPECT_GE(stamp, before);
            EXPECT_LE(stamp, after);
        } else {
            EXPECT_EQ(set.GameItems[0].MyUpdateTime, oldStamp);
        }
        GameItemSet reread{*AppInfo::GetInstance()};
        reread.m_sLanguage = set.m_sLanguage;
        reread.Open();
        ASSERT_EQ(reread.GameItems.size(), 1u);
        EXPECT_EQ(reread.GameItems[0].IsMyGame, c.endsMine);
        EXPECT_EQ(reread.GameItems[0].MyUpdateTime, set.GameItems[0].MyUpdateTime);
    }
}

// GetGamesByType without a genre logs each selected entry's key (a line
// feed in a name shown as "?"); with a genre it logs none.
TEST_F(CatalogueQueries, GamesByTypeLogsKeys) {
    if (!QLoggingCategory::defaultCategory()->isDebugEnabled()) GTEST_SKIP() << "debug lines are off";
    GameItem two = Game("K1", "Two\nLines");
    two.GameType = QStringLiteral("Sports");
    two.DownloadStdLink = Link(two);
    GameItem test = Game("K2", "Hidden");
    test.IsTestGame = true;
    set.GameItems.push_back(two);
    set.GameItems.push_back(test);

    LogCapture log;
    QList<GameItem> items;
    set.GetGamesByType(items, QStringLiteral("Sports"));
    EXPECT_FALSE(log.Holds(QStringLiteral("SortKey = ")));
    set.GetGamesByType(items, QString());
    const QStringList lines = log.Matching(QStringLiteral("SortKey = "));
    ASSERT_EQ(lines.size(), 1) << S(lines.join(QLatin1Char('|')));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("SortKey = 0Sports,Two?Lines"))) << S(lines[0]);
}

namespace {

// The order the lists are defined by, computed literally: an exchange sort
// of an index list that swaps on greater or equal, then two passes
// (available entries, then the others), read backwards for a descending
// list, each stopping at limit entries.
Ids ExchangeSort(const QList<GameItem>& items, bool ascending, int limit, bool useAvailability) {
    const int n = static_cast<int>(items.size());
    std::vector<std::u16string> keys;
    std::vector<bool> available;
    for (const GameItem& g : items) {
        keys.push_back(g.m_SortKey.toStdU16String());
        available.push_back(!useAvailability || !g.DownloadStdLink.isEmpty());
    }
    std::vector<int> index(n);
    std::iota(index.begin(), index.end(), 0);
    for (int i = 0; i + 1 < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (keys[index[i]] >= keys[index[j]]) std::swap(index[i], index[j]);
    Ids out;
    for (const bool pass : {true, false}) {
        for (int p = 0; p < n && static_cast<int>(out.size()) < limit; ++p) {
            const int k = index[ascending ? p : n - 1 - p];
            if (available[k] == pass) out.push_back(S(items[k].GameID));
        }
    }
    return out;
}

}  // namespace

// SortItems against the exchange sort on random lists with many equal
// keys, both orders, with and without availability, at several limits.
// The keys hold capitals, letters beyond ASCII and a surrogate pair
// (U+1F600 sorts before U+FFFD by code units, after it by code points).
TEST(CatalogueSort, SameOrderAsExchangeSort) {
    CatalogueFolder folder;  // no pictures anywhere: availability is the link
    const QStringList alphabet{QString(),
                               QStringLiteral("a"),
                               QStringLiteral("A"),
                               QStringLiteral("ab"),
                               QStringLiteral("b"),
                               QStringLiteral("a\tb"),
                               QStringLiteral("\u00e9"),
                               QString::fromUtf8("\xf0\x9f\x98\x80"),
                               QStringLiteral("\ufffd")};
    std::mt19937 random(20110501);
    int compared = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const int n = static_cast<int>(random() % 41);
        const int distinct = 1 + static_cast<int>(random() % alphabet.size());
        QList<GameItem> items;
        for (int i = 0; i < n; ++i) {
            GameItem g;
            g.GameID = QStringLiteral("R%1").arg(i);
            g.m_SortKey = alphabet.at(static_cast<qsizetype>(random() % distinct));
            if (random() % 3 != 0) g.DownloadStdLink = QStringLiteral("http://download.example/x.zip");
            items.append(g);
        }
        const bool ascending = random() % 2 == 0;
        const bool useAvailability = random() % 2 == 0;
        const int limits[] = {1, 2, n / 2 + 1, n, GameItemSet::kMyListLimit, GameItemSet::kListLimit};
        const int limit = limits[random() % 6];
        SCOPED_TRACE(::testing::Message() << "trial " << trial << " n " << n << " ascending " << ascending
                                          << " availability " << useAvailability << " limit " << limit);
        QList<GameItem> result{Game("OLD", "left from before")};
        GameItemSet::SortItems(items, result, ascending, limit, useAvailability, *AppInfo::GetInstance());
        ASSERT_EQ(IdsOf(result), ExchangeSort(items, ascending, limit, useAvailability));
        ++compared;
    }
    EXPECT_EQ(compared, 3000);

    // A limit below one gives nothing.
    QList<GameItem> items{Game("Z1", "z")};
    QList<GameItem> result;
    GameItemSet::SortItems(items, result, true, 0, false, *AppInfo::GetInstance());
    EXPECT_TRUE(result.isEmpty());

    // The list sorted into itself.
    QList<GameItem> same;
    for (const char* id : {"S1", "S2", "S3"}) {
        GameItem g = Game(id, "same");
        g.m_SortKey =
            QString::fromLatin1(id) == QLatin1String("S2") ? QStringLiteral("a") : QStringLiteral("b");
        same.append(g);
    }
    GameItemSet::SortItems(same, same, true, GameItemSet::kListLimit, false, *AppInfo::GetInstance());
    EXPECT_EQ(IdsOf(same), (Ids{"S2", "S3", "S1"}));
}
