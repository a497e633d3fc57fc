// The home page's navigation over a fixture catalogue: the pages, the menu
// codes with their selections and titles, the back button, the genre
// choice and the catalogue's change notices.
#include "tabhometest.h"

#include <tavi/account/accountsetting.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gamelistitem.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/phone/iphonehelp.h>
#include <tavi/phone/iphonesetting.h>
#include <tavi/shell/tabhomemenu.h>
#include <tavi/ui/aititlefunction.h>
#include <tavi/ui/cmbobj.h>

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

using tabhometest::HomePage;
using tabhometest::S;

// Keeps order and duplicates, so comparing two results also checks the sorting of the list and not
// only which games are in it.
std::vector<std::string> Ids(const QList<GameItem>& items) {
    std::vector<std::string> ids;
    for (const GameItem& g : items) ids.push_back(S(g.GameID));
    return ids;
}
std::vector<std::string> ShownIds(TabHome* h) {
    std::vector<std::string> ids;
    for (const GameItem& g : h->ListView()->GameItems()) ids.push_back(S(g.GameID));
    return ids;
}

struct Visible {
    bool menu, list, detail, phone, help, account, download, back, reload;
};
// isVisibleTo(h) asks whether a widget would show if the page did, so the answer does not depend
// on the page being on screen.
Visible VisibleOf(TabHome* h) {
    auto v = [h](QWidget* w) { return w->isVisibleTo(h); };
    // Filled by position. All fields are bool, so an entry out of order would compile and compare
    // the wrong widgets; keep it in step with Visible and the table below.
    return {v(h->Menu()),        v(h->ListView()),     v(h->DetailPanel()),
            v(h->SettingPage()), v(h->HelpPage()),     v(h->AccountPage()),
            v(h->DownloadPage()), v(h->BackButton()), v(h->ReloadButton())};
}

// The rows run in order on one page and build on each other. The phone row expects list page 2
// only because My Games came just before, and the help row expects status "5" because the
// downloads row had set it.
TEST(TabHomeNavigation, ShowPageTable) {
    struct Case {
        int page;
        Visible visible;
        const char* status;  // user status after the call
        int listPage;
        // Only whether this is above zero is checked, through the searching timer.
        int refreshes;  // phone page refreshes
    };
    // menu list detail phone help account download back reload
    const Case cases[] = {
        {HP_HOME, {true, true, false, false, false, false, false, true, false}, "1", 1, 0},
        {HP_MY_GAMES, {true, true, false, false, false, false, false, true, false}, "2", 2, 0},
        {HP_PHONE, {false, false, false, true, false, false, false, false, false}, "3", 2, 1},
        {HP_ACCOUNT, {false, false, false, false, false, true, false, false, true}, "4", 2, 0},
        {HP_DOWNLOADS, {false, false, false, false, false, false, true, false, false}, "5", 2, 0},
        {HP_HELP, {false, false, false, false, true, false, false, false, false}, "5", 2, 0},
    };
    HomePage page;
    TabHome* h = page.home.get();
    AppInfo* info = AppInfo::GetInstance();
    for (const Case& c : cases) {
        // A refresh of the phone page, with no phone found, starts its
        // searching dots.
        h->SettingPage()->SearchingTimer()->stop();
        h->ShowPage(c.page);
        const Visible v = VisibleOf(h);
        const Visible& e = c.visible;
        EXPECT_EQ(v.menu, e.menu) << c.page;
        EXPECT_EQ(v.list, e.list) << c.page;
        EXPECT_EQ(v.detail, e.detail) << c.page;
        EXPECT_EQ(v.phone, e.phone) << c.page;
        EXPECT_EQ(v.help, e.help) << c.page;
        EXPECT_EQ(v.account, e.account) << c.page;
        EXPECT_EQ(v.download, e.download) << c.page;
        EXPECT_EQ(v.back, e.back) << c.page;
        EXPECT_EQ(v.reload, e.reload) << c.page;
        EXPECT_EQ(S(info->m_CurUserStatus), c.status) << c.page << " (help leaves it unchanged)";
        EXPECT_EQ(h->CurrentPage(), c.page);
        EXPECT_EQ(h->ListPage(), c.listPage) << c.page;
        // ShowPage alone never changes the remembered selection; both stay at 8 through the whole
        // table.
        EXPECT_EQ(h->LastMenu(1), 8) << c.page;
        EXPECT_EQ(h->LastMenu(2), 8) << c.page;
        // The timer was stopped before the call, so it can only be running if this ShowPage
        // refreshed the phone page.
        EXPECT_EQ(h->SettingPage()->SearchingTimer()->isActive(), c.refreshes > 0) << c.page;
        EXPECT_TRUE(h->isVisible());
        if (c.page == HP_HOME || c.page == HP_MY_GAMES) {
            // On the list pages the back button is visible but disabled.
            EXPECT_FALSE(h->BackButton()->isEnabled());
        }
    }
    // The list pages show the remembered selection (8: Tavi games).
    h->ShowPage(HP_HOME);
    QList<GameItem> expected;
    h->ItemSet().GetPlayType1Games(expected);
    EXPECT_EQ(ShownIds(h), Ids(expected));
    EXPECT_EQ(S(h->TabTitle()), "Home");
    EXPECT_EQ(h->ListView()->GetShowStyle(), GameListView::Style_Home);
    EXPECT_FALSE(h->Menu()->Button(6)->isVisibleTo(h->Menu())) << "menu mode 1";
    EXPECT_TRUE(h->Menu()->RightArrow()->isVisibleTo(h->Menu()));
    h->ShowPage(HP_MY_GAMES);
    // The list is used again without being cleared, so this relies on the query replacing its
    // contents.
    h->ItemSet().GetMyPlayType1Games(expected);
    EXPECT_EQ(ShownIds(h), Ids(expected));
    EXPECT_EQ(S(h->TabTitle()), "My Game");
    EXPECT_EQ(S(h->BarPicture()), "mygame_m_bar.png");
    EXPECT_EQ(h->ListView()->GetShowStyle(), GameListView::Style_MyGames);
    EXPECT_TRUE(h->Menu()->Button(6)->isVisibleTo(h->Menu())) << "menu mode 2";
    EXPECT_FALSE(h->Menu()->RightArrow()->isVisibleTo(h->Menu()));
    // An unknown page only shows the home page.
    h->ShowPage(4);
    // The 2 is left from My Games: an unknown page number does not change which list page is
    // remembered.
    EXPECT_EQ(h->ListPage(), 2);
}

TEST(TabHomeNavigation, MenuCodesOnBothPages) {
    using Query = void (GameItemSet::*)(QList<GameItem>&);
    struct Row {
        int code;
        // The list kind does not follow from the code by any formula: code 3 gives kind 2, while
        // code 7 gives kind 6.
        int kind;
        Query home;
        Query my;
        const char* title;  // null: unchanged
    };
    // The two query columns name what each list page must show for the code. Codes 2, 6 and 7 use
    // the same query on both pages, so codes 2 and 6 list the user's own games even on Home.
    const Row rows[] = {
        {2, 5, &GameItemSet::GetMostPlayedMyGames, &GameItemSet::GetMostPlayedMyGames, nullptr},
        {3, 2, &GameItemSet::GetTestGames, &GameItemSet::GetRecentlyUpdatedMyGames, "NewGames Title Bar"},
        {4, 4, &GameItemSet::GetTopRatedGames, &GameItemSet::GetMyGamesByStar, "TopGames Title Bar"},
        {5, 1, &GameItemSet::GetAllGames, &GameItemSet::GetMyGames, "A2Z Title Bar"},
        {6, 3, &GameItemSet::GetRecentlyAddedMyGames, &GameItemSet::GetRecentlyAddedMyGames, "NewAdd Title Bar"},
        {7, 6, &GameItemSet::GetToolGames, &GameItemSet::GetToolGames, "Tool Title Bar"},
        {8, 7, &GameItemSet::GetPlayType1Games, &GameItemSet::GetMyPlayType1Games, "TaviGames Title Bar"},
        {9, 8, &GameItemSet::GetPlayType2Games, &GameItemSet::GetMyPlayType2Games, "WebGames Title Bar"},
        {10, 9, &GameItemSet::GetPlayType3Games, &GameItemSet::GetMyPlayType3Games, "SupportGames Title Bar"},
    };
    HomePage page;
    TabHome* h = page.home.get();
    for (int listPage : {1, 2}) {
        h->ShowPage(listPage);
        for (const Row& r : rows) {
            // A planted title makes "unchanged" visible: after code 2 it must still read "before".
            h->ListView()->SetTitle(QStringLiteral("before"));
            // Read before the call, for code 6 on Home. The row before it left 5 there, so
            // LastMenu(1) must still be 5 afterwards, while on My Games it becomes 6.
            const int remembered = h->LastMenu(listPage);
            h->On_MenuEvent(r.code);
            QList<GameItem> expected;
            (h->ItemSet().*(listPage == 2 ? r.my : r.home))(expected);
            EXPECT_EQ(ShownIds(h), Ids(expected)) << listPage << "/" << r.code;
            EXPECT_EQ(h->ListKind(), r.kind) << r.code;
            EXPECT_EQ(S(h->ListView()->TitleLabel()->text()), r.title ? r.title : "before") << r.code;
            // The genre box belongs to code 1 alone, so each of these codes has to leave it
            // hidden.
            EXPECT_FALSE(h->ListView()->CategoryBox()->isVisibleTo(h->ListView())) << r.code;
            if (r.code == 6 && listPage == 1)
                EXPECT_EQ(h->LastMenu(1), remembered) << "New add is not remembered on Home";
            else
                EXPECT_EQ(h->LastMenu(listPage), r.code);
        }
        // Genre choice: "All" gives every non-test game of every genre.
        h->ListView()->SetCategories(h->ItemSet());
        // Needs the categories set just before, since code 1 lists by the genre chosen in that
        // box.
        h->On_MenuEvent(1);
        QList<GameItem> expected;
        if (listPage == 2)
            h->ItemSet().GetMyGamesByType(expected, QString());
        else
            h->ItemSet().GetGamesByType(expected, QString());
        EXPECT_EQ(ShownIds(h), Ids(expected));
        // Two empty lists would compare equal as well, so the comparison above only counts with
        // games in it.
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(h->ListKind(), 0);
        EXPECT_EQ(S(h->ListView()->TitleLabel()->text()), "Category Title Bar");
        EXPECT_TRUE(h->ListView()->CategoryBox()->isVisibleTo(h->ListView()));
        EXPECT_EQ(h->LastMenu(listPage), 1);
        if (listPage == 1) {
            // A set, so repeated genres count once. The fixture's non-test games are expected to
            // cover four.
            std::set<std::string> genres;
            for (const GameItem& g : h->ListView()->GameItems()) {
                EXPECT_FALSE(g.IsTestGame) << S(g.GameID);
                genres.insert(S(g.GameType));
            }
            EXPECT_EQ(genres.size(), 4u) << "every genre";
        }
    }
    // One genre through the view's own choice.
    h->ShowPage(HP_HOME);
    // The box is cut down to the single genre, so its choice and the name passed to
    // On_CategoryChanged agree.
    h->ListView()->CategoryBox()->SetItems({QStringLiteral("Racing")});
    h->On_CategoryChanged(QStringLiteral("Racing"));
    QList<GameItem> racing;
    h->ItemSet().GetGamesByType(racing, QStringLiteral("Racing"));
    EXPECT_EQ(ShownIds(h), Ids(racing));
    // An unknown code leaves an empty list.
    h->On_MenuEvent(11);
    // Code 11 lies just past the last known one. The list is emptied instead of keeping the racing
    // games.
    EXPECT_TRUE(h->ListView()->GameItems().empty());
}

// Leaving the tools list is a special way into My Games. Normally ShowPage uses the remembered
// selection, 8 at the start; from here it shows the most played games and remembers code 2
// instead.
TEST(TabHomeNavigation, MyGamesWhileToolsShown) {
    HomePage page;
    TabHome* h = page.home.get();
    h->ShowPage(HP_HOME);
    h->ShowToolsList();
    EXPECT_TRUE(h->Menu()->IsSecondPage());
    EXPECT_EQ(h->ListKind(), 6);
    EXPECT_TRUE(h->TitleLabel()->styleSheet().contains("titleBarTxt_upper_home.png"));
    h->ShowPage(HP_MY_GAMES);
    QList<GameItem> expected;
    h->ItemSet().GetMostPlayedMyGames(expected);
    EXPECT_EQ(ShownIds(h), Ids(expected));
    EXPECT_EQ(h->ListPage(), 2);
    EXPECT_EQ(h->LastMenu(2), 2);
    // The title text and the title picture part ways here: the text still says "Home", while the
    // picture in the style sheet already belongs to My Games.
    EXPECT_EQ(S(h->TabTitle()), "Home") << "the previous page's title text stays";
    EXPECT_TRUE(h->TitleLabel()->styleSheet().contains("titleBarTxt_upper_myGames.png"))
        << "the title bar names the page shown";
    // The tools list had turned the menu to its second page, so the switch has to turn it back.
    EXPECT_FALSE(h->Menu()->IsSecondPage());
    EXPECT_FALSE(h->Menu()->LeftArrow()->isVisibleTo(h->Menu()));
    EXPECT_FALSE(h->Menu()->RightArrow()->isVisibleTo(h->Menu()));
    EXPECT_TRUE(h->ListView()->isVisibleTo(h));
}

// Two halves: On_LastPage must do nothing on the pages without a list, and from the detail panel
// it must restore the list the user came from.
TEST(TabHomeNavigation, BackButton) {
    HomePage page;
    TabHome* h = page.home.get();
    for (int other : {3, 5, 6, 7}) {
        h->ShowPage(HP_HOME);
        // A selection other than the starting 8, so a list rebuilt from the default would show up
        // as a difference.
        h->On_MenuEvent(5);
        h->ShowPage(other);
        const std::vector<std::string> before = ShownIds(h);
        const Visible v = VisibleOf(h);
        h->On_LastPage();
        EXPECT_EQ(ShownIds(h), before) << other;
        EXPECT_EQ(VisibleOf(h).list, v.list) << other << ": the back button is inert";
        EXPECT_EQ(VisibleOf(h).menu, v.menu) << other;
    }
    // From a game's detail panel back to the remembered list.
    h->ShowPage(HP_HOME);
    h->On_MenuEvent(4);
    h->ListView()->hide();
    h->DetailPanel()->show();
    // The detail state is put together by hand. The button has to be enabled first, because
    // click() does nothing on a disabled one.
    h->BackButton()->setEnabled(true);
    h->BackButton()->click();
    // The slot runs queued and disables the button again, so this also shows that it has run.
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return !h->BackButton()->isEnabled(); })) << "queued";
    EXPECT_TRUE(h->ListView()->isVisibleTo(h));
    EXPECT_TRUE(h->Menu()->isVisibleTo(h));
    EXPECT_FALSE(h->DetailPanel()->isVisibleTo(h));
    QList<GameItem> expected;
    // Code 4 on Home stands for the top rated games, so the list comes from the remembered code.
    h->ItemSet().GetTopRatedGames(expected);
    EXPECT_EQ(ShownIds(h), Ids(expected));
}

TEST(TabHomeNavigation, ServerFailuresAreSilentFiveTimes) {
    tabhometest::BoxAnswerer answerer;
    HomePage page;
    TabHome* h = page.home.get();
    h->SetStatusText(QStringLiteral("Connected."));
    // Failures one to five leave the status text alone and the sixth replaces it. A merged list
    // sets the count back to zero, so the failure after it is the first again and stays silent.
    for (int i = 1; i <= 5; ++i) {
        h->On_DataChanged(GameItemSet::Data_DownloadFailed, QString());
        EXPECT_EQ(S(h->StatusText()), "Connected.") << i;
    }
    h->On_DataChanged(GameItemSet::Data_DownloadFailed, QString());
    EXPECT_EQ(S(h->StatusText()), "Can not connect to server.");
    EXPECT_EQ(h->ServerFailures(), 6);
    EXPECT_EQ(answerer.Answered(), 0) << "the catalogue has games: no box";
    h->On_DataChanged(GameItemSet::Data_HomeListMerged, QString());
    EXPECT_EQ(h->ServerFailures(), 0);
    EXPECT_EQ(S(h->StatusText()), "Game List has updated from server.");
    h->On_DataChanged(GameItemSet::Data_DownloadFailed, QString());
    EXPECT_EQ(S(h->StatusText()), "Game List has updated from server.") << "the count started over";
}

TEST(TabHomeNavigation, InternetBoxOnceWithAnEmptyCatalogue) {
    tabhometest::BoxAnswerer answerer;
    HomePage page(tabhometest::ShortTimings(), /*withCatalogue=*/false);
    TabHome* h = page.home.get();
    h->On_DataChanged(GameItemSet::Data_DownloadFailed, QString());
    // The very first failure brings up the box: the five silent ones hold back only the status
    // text. The count is already 1 when the call returns, so the box was shown and answered within
    // it.
    EXPECT_EQ(answerer.Answered(), 1);
    EXPECT_EQ(TAVIMsgBox::GetInstance(false)->CurrentStyle(), MBS_WARNING | MBS_OK);
    EXPECT_FALSE(h->IsBusy()) << "busy only while the box shows";
    h->On_DataChanged(GameItemSet::Data_DownloadFailed, QString());
    // Gives a box that comes late the time to appear and be counted.
    tabhometest::Spin(50);
    EXPECT_EQ(answerer.Answered(), 1) << "at most once per run";
}

TEST(TabHomeNavigation, ChangeNotices) {
    HomePage page;
    TabHome* h = page.home.get();
    h->ShowPage(HP_HOME);
    h->On_DataChanged(GameItemSet::Data_PicturesUnpacked, tabhometest::Id(3));
    EXPECT_EQ(S(h->StatusText()), "\"Game 0003\" updated.");
    h->On_DataChanged(GameItemSet::Data_PicturesUnpacked, QStringLiteral("NOPE"));
    // The name is filled in only when the game is found, so the raw placeholder reaches the status
    // line.
    EXPECT_EQ(S(h->StatusText()), "\"[%GameName%]\" updated.") << "an unknown game keeps the placeholder";
    h->On_DataChanged(GameItemSet::Data_Updating, QString());
    EXPECT_EQ(S(h->StatusText()), "Updating Game List....");
    h->SetStatusText(QStringLiteral("Now"));
    h->On_DataChanged(6, QString());
    // Notice 6 is not one the page handles, so the text set just before stays.
    EXPECT_EQ(S(h->StatusText()), "Now");
    // A merged list refreshes the genres and the remembered selection.
    h->ItemSet().GameItems.push_back(tabhometest::MakeGame(99));
    h->On_DataChanged(GameItemSet::Data_HomeListMerged, QString());
    QList<GameItem> expected;
    h->ItemSet().GetPlayType1Games(expected);
    EXPECT_EQ(ShownIds(h), Ids(expected));
    const std::vector<std::string> shown = ShownIds(h);
    // Equal lists alone would also pass if the query left the new game out, so it is looked for by
    // its ID.
    EXPECT_NE(std::find(shown.begin(), shown.end(), S(tabhometest::Id(99))), shown.end());
}

// A catalogue reload (a language switch) frees the entries: the tiles only
// ever hold the list's own copies, so they stay with their games.
TEST(TabHomeNavigation, CatalogueReloadKeepsTheTiles) {
    HomePage page;
    TabHome* h = page.home.get();
    h->ShowPage(HP_HOME);
    h->On_MenuEvent(5);
    ASSERT_FALSE(h->ListView()->GameItems().empty());
    // A copy of the ID, because it has to outlast the reload that frees the entries.
    const QString id = h->ListView()->GameItems().front().GameID;
    GameItem* entry = h->ItemSet().GetGameItem(id);
    ASSERT_NE(entry, nullptr);
    // Hands the view a pointer into the catalogue on purpose. The next check shows that the tile
    // did not keep it.
    ASSERT_TRUE(h->ListView()->SetItemGameItem(entry));
    EXPECT_NE(h->ListView()->FindListItem(id)->GetGameItem(), entry);
    // The entry pointer dangles from here on and must not be used again.
    h->ItemSet().Open();  // empties and reads the catalogue again
    GameListItem* tile = h->ListView()->FindListItem(id);
    ASSERT_NE(tile, nullptr);
    // Compared by address: the tile has to point at the element inside the view's list, as an
    // equal copy elsewhere could be freed under it.
    EXPECT_EQ(tile->GetGameItem(), &h->ListView()->GameItems().front()) << "the list's own copy";
}

}  // namespace
