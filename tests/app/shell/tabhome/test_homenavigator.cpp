// The home page's navigator without a home page: a fixture catalogue, the
// real menu bar, game list, detail panel and back button on a plain widget,
// and a page over the list; what a person sees comes as the widgets' state,
// what the rest of the page is asked for as the navigator's signals.
#include "tabhometest.h"

#include <tavi/catalogue/gamedetail.h>
#include <tavi/catalogue/gamelistitem.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/shell/homenavigator.h>
#include <tavi/shell/tabhomemenu.h>
#include <tavi/ui/windowcodes.h>

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tabhometest::Id;
using tabhometest::S;
using tavi::shell::HomeNavigator;

// Runs HomeNavigator against a real catalogue and real widgets that are never put on screen. The
// tests feed it menu codes, tile events, panel actions and catalogue notices, then compare the
// list's games with the same query run on the catalogue. Signals the navigator emits are written
// as short strings into one shared list, which the table-driven tests empty before each row.
// Widgets and catalogue keep their state through a test, so the rows of a table depend on their
// order.
class Navigator : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs; it
        // copes because resetting an empty navigator does nothing.
        ASSERT_TRUE(tabhometest::WriteCatalogue(24));
        catalogue.m_sLanguage = QStringLiteral("enu");
        ASSERT_TRUE(catalogue.Open());
        menu = new TabHomeMenu(&home);
        list = new GameListView(info, &home);
        detail = new GameDetail(info, *ShellOpen::GetInstance(), &home);
        // A child of a parent not yet shown counts as visible to that parent until it is hidden
        // explicitly, so the panel and the cover must be hidden here to start closed.
        detail->hide();
        back = new QPushButton(&home);
        back->setEnabled(false);
        cover = new QWidget(&home);
        cover->hide();
        // The navigator works on these very objects, so a test can change the catalogue or the
        // cover behind its back. The language callback returns the value given to the catalogue
        // above, and the closing list names the widgets that block the back button while they
        // show.
        navigator =
            std::make_unique<HomeNavigator>(HomeNavigator::Context{catalogue,
                                                                   info,
                                                                   *iPhoneProxy::GetInstance(),
                                                                   *menu,
                                                                   *list,
                                                                   *detail,
                                                                   *back,
                                                                   home,
                                                                   busy,
                                                                   [] { return QStringLiteral("enu"); },
                                                                   {cover}});
        // The navigator is also the context object of the connections, so they end with it.
        // Everything runs on one thread, so a signal is in the list before the call that caused it
        // returns.
        HomeNavigator* n = navigator.get();
        QObject::connect(n, &HomeNavigator::ShowStatus, n,
                         [this](const QString& t) { asked << "status " + t; });
        QObject::connect(n, &HomeNavigator::RepeatStatus, n, [this] { asked << "status again"; });
        QObject::connect(n, &HomeNavigator::TabEvent, n,
                         [this](int c) { asked << QStringLiteral("tab %1").arg(c); });
        QObject::connect(n, &HomeNavigator::PlayAsked, n,
                         [this](GameItem& g) { asked << "play " + g.GameID; });
        QObject::connect(n, &HomeNavigator::BuyAsked, n, [this](GameItem& g) { asked << "buy " + g.GameID; });
        QObject::connect(n, &HomeNavigator::DownloadAsked, n,
                         [this](GameItem& g) { asked << "download " + g.GameID; });
    }
    void TearDown() override {
        // The navigator goes first, while the proxy, the catalogue and the widgets it was given
        // still exist.
        navigator.reset();
        iPhoneProxy::ReleaseInstance();
        qttest::ResetProgramState();
    }

    std::vector<std::string> Shown() const {
        std::vector<std::string> ids;
        for (const GameItem& g : list->GameItems()) ids.push_back(S(g.GameID));
        return ids;
    }
    // Takes the catalogue query as a member pointer, so the expected IDs come from the catalogue
    // itself and not from a fixed list. Comparing with Shown() checks the order as well as the
    // content.
    std::vector<std::string> Selection(void (GameItemSet::*select)(QList<GameItem>&)) {
        QList<GameItem> items;
        (catalogue.*select)(items);
        std::vector<std::string> ids;
        for (const GameItem& g : items) ids.push_back(S(g.GameID));
        return ids;
    }
    // A list page comes up as the home page shows it.
    void Open(int page) {
        // ShowList returns true when the page's remembered selection still has to be put back by
        // RestoreList, and false when it has already filled the list itself.
        if (navigator->ShowList(page)) navigator->RestoreList(page);
    }
    // The home widget is never shown, so isVisible() would be false for every child; this asks
    // whether the child would show together with its parent.
    bool Visible(QWidget* w) const { return w->isVisibleTo(&home); }
    // Returns a copy of the catalogue's current entry, so a change is seen only by calling it
    // again. The ID must exist, as the result of the lookup is dereferenced directly.
    GameItem Game(int i) { return *catalogue.GetGameItem(Id(i)); }

    tabhometest::Folders folders;
    AppInfo& info = *AppInfo::GetInstance();
    GameItemSet catalogue{*AppInfo::GetInstance()};
    // Parent and owner of the widgets below, which are therefore plain pointers and never deleted
    // here. Declared after the catalogue, it is destroyed before it.
    QWidget home;
    TabHomeMenu* menu = nullptr;
    GameListView* list = nullptr;
    GameDetail* detail = nullptr;
    QPushButton* back = nullptr;
    QWidget* cover = nullptr;
    tavi::ui::BusyState busy;
    std::unique_ptr<HomeNavigator> navigator;
    // Signals in the order they came, each a word for the signal and then its value, such as "play
    // G0002" or "tab" and a number.
    QStringList asked;
};

TEST_F(Navigator, MenuCodesShowTheirSelectionPerListPage) {
    struct Case {
        int page;
        int code;
        void (GameItemSet::*select)(QList<GameItem>&);
        int kind;
        const char* title;
        int remembered;  // the page's last menu afterwards
    };
    // Run in order: New Add on Home is not remembered.
    const Case cases[] = {
        {HP_HOME, TabHomeMenu::Menu_A2Z, &GameItemSet::GetAllGames, 1, "A2Z Title Bar",
         TabHomeMenu::Menu_A2Z},
        {HP_MY_GAMES, TabHomeMenu::Menu_A2Z, &GameItemSet::GetMyGames, 1, "A2Z Title Bar",
         TabHomeMenu::Menu_A2Z},
        {HP_HOME, TabHomeMenu::Menu_TopGames, &GameItemSet::GetTopRatedGames, 4, "TopGames Title Bar",
         TabHomeMenu::Menu_TopGames},
        {HP_MY_GAMES, TabHomeMenu::Menu_NewGames, &GameItemSet::GetRecentlyUpdatedMyGames, 2,
         "NewGames Title Bar", TabHomeMenu::Menu_NewGames},
        {HP_HOME, TabHomeMenu::Menu_NewAdd, &GameItemSet::GetRecentlyAddedMyGames, 3, "NewAdd Title Bar",
         TabHomeMenu::Menu_TopGames},
        {HP_MY_GAMES, TabHomeMenu::Menu_NewAdd, &GameItemSet::GetRecentlyAddedMyGames, 3, "NewAdd Title Bar",
         TabHomeMenu::Menu_NewAdd},
    };
    // The same code gives another selection on another page: A2Z lists all games on Home but only
    // the user's own on My Games. The fifth row shows New Add on Home while the remembered menu
    // stays Top Games from the third.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.code));
        Open(c.page);
        navigator->MenuEvent(c.code);
        EXPECT_EQ(navigator->Page(), c.page);
        EXPECT_EQ(Shown(), Selection(c.select));
        // Two empty lists would compare equal, so the match above counts only with games in it.
        EXPECT_FALSE(Shown().empty());
        EXPECT_EQ(navigator->ListKind(), c.kind);
        EXPECT_EQ(S(list->TitleLabel()->text()), c.title);
        EXPECT_EQ(navigator->LastMenu(c.page), c.remembered);
    }
    // Coming back to a list page shows its remembered selection again.
    Open(HP_HOME);
    // Home last displayed New Add, yet Top Games returns, because that is the menu it remembered.
    EXPECT_EQ(Shown(), Selection(&GameItemSet::GetTopRatedGames));
    EXPECT_EQ(S(navigator->TabTitle()), "Home");
    EXPECT_EQ(S(navigator->BarPicture()), "home_m_bar.png");
    // From the Tools list, My Games opens on the most played games and
    // keeps the title.
    navigator->MenuEvent(TabHomeMenu::Menu_Tools);
    // Called directly, not through Open, to check the false result: the list is filled without
    // RestoreList.
    EXPECT_FALSE(navigator->ShowList(HP_MY_GAMES));
    EXPECT_EQ(navigator->Page(), HP_MY_GAMES);
    EXPECT_EQ(Shown(), Selection(&GameItemSet::GetMostPlayedMyGames));
    EXPECT_EQ(S(navigator->TabTitle()), "Home");
    EXPECT_TRUE(Visible(list));
}

TEST_F(Navigator, DetailPanelAndBackToTheListPageLeft) {
    Open(HP_HOME);
    navigator->MenuEvent(TabHomeMenu::Menu_A2Z);
    list->ShowPage(1);
    // Makes sure the list took the page, since the return from the panel is checked against it
    // below.
    ASSERT_EQ(list->GetCurrentPage(), 1);

    // A game the catalogue does not have opens nothing.
    GameItem ghost;
    ghost.GameID = QStringLiteral("G9999");
    navigator->ListViewEvent(GameListItem::Event_Detail, ghost);
    EXPECT_FALSE(Visible(detail));
    EXPECT_FALSE(back->isEnabled());

    GameItem game = Game(3);
    navigator->ListViewEvent(GameListItem::Event_OpenDetail, game);
    EXPECT_TRUE(Visible(detail));
    EXPECT_FALSE(Visible(menu));
    EXPECT_FALSE(Visible(list));
    EXPECT_TRUE(back->isEnabled());
    // Opening the panel also leaves the game's ID, followed by an "a", in the shared AppInfo.
    EXPECT_EQ(S(info.m_CurUserStatus), "G0003a");

    // While a page lies over the list, the back button does nothing.
    cover->show();
    navigator->LastPage();
    EXPECT_TRUE(Visible(detail));
    cover->hide();
    navigator->LastPage();
    EXPECT_FALSE(Visible(detail));
    EXPECT_TRUE(Visible(menu));
    EXPECT_TRUE(Visible(list));
    EXPECT_FALSE(back->isEnabled());
    // Going back restores the list's page as well as its selection.
    EXPECT_EQ(list->GetCurrentPage(), 1);
    EXPECT_EQ(Shown(), Selection(&GameItemSet::GetAllGames));
}

TEST_F(Navigator, MyGamesFromTilesAndPanel) {
    // The starting flags matter: adding a game already owned, or removing one that is not, would
    // prove nothing.
    ASSERT_FALSE(Game(1).IsMyGame);
    ASSERT_TRUE(Game(3).IsMyGame);
    Open(HP_MY_GAMES);
    navigator->MenuEvent(TabHomeMenu::Menu_A2Z);
    GameItem one = Game(1);
    navigator->ListViewEvent(GameListItem::Event_AddMyGame, one);
    EXPECT_TRUE(Game(1).IsMyGame);
    GameItem three = Game(3);
    navigator->ListViewEvent(GameListItem::Event_RemoveMyGame, three);
    EXPECT_FALSE(Game(3).IsMyGame);
    // The list shown is refilled without the removed game.
    EXPECT_EQ(Shown(), Selection(&GameItemSet::GetMyGames));
    // Adding from a tile asks for no tab, unlike adding from the panel below.
    EXPECT_TRUE(asked.isEmpty());

    // The panel's actions: adding here (the My Games tab asked for, its New
    // Add list to come), the others handed on.
    struct Case {
        Detail action;
        int game;
        QStringList asked;
    };
    const Case cases[] = {
        {DT_Play, 2, {"play G0002"}},
        {DT_Buy, 2, {"buy G0002"}},
        {DT_Save_DN_Status, 4, {"download G0004"}},
        {DT_Upload, 2, {}},
        {DT_Editor, 2, {}},
        {DT_Add, 5, {QStringLiteral("tab %1").arg(EEUI_MY_GAMES)}},
    };
    // Starting on Home makes the final page check meaningful. The add row comes last because it
    // moves the navigator to My Games by itself; the tab signal is only recorded here.
    Open(HP_HOME);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        asked.clear();
        GameItem game = Game(c.game);
        navigator->DetailAction(c.action, game);
        EXPECT_EQ(asked, c.asked);
    }
    EXPECT_TRUE(Game(5).IsMyGame);
    EXPECT_EQ(navigator->Page(), HP_MY_GAMES);
}

TEST_F(Navigator, CatalogueNoticesShowStatusAndRefill) {
    Open(HP_MY_GAMES);
    navigator->MenuEvent(TabHomeMenu::Menu_A2Z);
    struct Case {
        int type;
        const char* game;
        QStringList asked;
        int failures;
    };
    const QString failed = QStringLiteral("status Can not connect to server.");
    const Case cases[] = {
        {GameItemSet::Data_Updating, "", {"status Updating Game List...."}, 0},
        {GameItemSet::Data_DownloadFailed, "", {}, 1},
        {GameItemSet::Data_PicturesUnpacked, "G0002", {"status \"Game 0002\" updated."}, 0},
        // Only the sixth failure in a row shows.
        {GameItemSet::Data_DownloadFailed, "", {}, 1},
        {GameItemSet::Data_DownloadFailed, "", {}, 2},
        {GameItemSet::Data_DownloadFailed, "", {}, 3},
        {GameItemSet::Data_DownloadFailed, "", {}, 4},
        {GameItemSet::Data_DownloadFailed, "", {}, 5},
        {GameItemSet::Data_DownloadFailed, "", {failed}, 6},
        {GameItemSet::Data_HomeListMerged, "", {"status Game List has updated from server."}, 0},
        {GameItemSet::Data_PicturesFailed, "G0002", {}, 0},
        {6, "", {"status again"}, 0},
    };
    // The failure count runs through the rows: one failure gives 1, unpacked pictures set it back
    // to 0, then six in a row reach 6 and only the last shows the message. The merged list clears
    // it again, and failed pictures neither count nor show anything.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + c.game);
        asked.clear();
        navigator->DataChanged(c.type, QLatin1String(c.game));
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(navigator->ServerFailures(), c.failures);
    }
    // A change of the whole catalogue refills the list shown.
    catalogue.AddMyGame(Id(1));
    // Adding straight to the catalogue leaves the list stale, which proves that the refill comes
    // from the notice that follows.
    ASSERT_NE(Shown(), Selection(&GameItemSet::GetMyGames));
    navigator->DataChanged(6, QString());
    EXPECT_EQ(Shown(), Selection(&GameItemSet::GetMyGames));
    // The busy state handed to the navigator must be released once the refill is done.
    EXPECT_FALSE(busy.IsBusy());
}

}  // namespace
