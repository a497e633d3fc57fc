// The game list view on real widgets, offscreen: looks, paging, the genre
// drop-down driven by clicks, the per-game tile updates of a download, and
// tiles that must never point at an entry that is gone (the event-loop pass
// of SetLIPBounds, the catalogue's reload).
#include "widgettest.h"

#include <tavi/catalogue/gameitemset.h>
#include <tavi/catalogue/gamelistitem.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/ui/cmbobj.h>

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

using widgettest::GamesFolder;
using widgettest::Id;
using widgettest::MakeGame;
using widgettest::MakeGames;
using widgettest::S;

namespace {

// The size of GameListBackGround.png, 883 x 290. The tile margins in TilePlaces are worked out
// from this width.
constexpr int kViewWidth = 883;
constexpr int kViewHeight = 290;

// A view on show in one look, ready for SetGameItems. Tests of tile visibility need it shown,
// since the tiles of a hidden view never count as visible.
struct Shown {
    GameListView view{*AppInfo::GetInstance()};
    explicit Shown(int style = GameListView::Style_Home) {
        view.resize(kViewWidth, kViewHeight);
        // Choosing a look is what creates the tiles. Before it the view has none and does not keep
        // a list given to it, as NoTilesBeforeALook checks.
        view.SetShowStyle(style);
        view.show();
    }
};

int VisibleTiles(const GameListView& view) {
    int n = 0;
    // Adds a bool for each tile, so the sum is the number of tiles on show. Unbound tiles are
    // hidden and add nothing.
    for (const GameListItem* tile : view.ListItems()) n += tile->isVisible();
    return n;
}

// An empty string stands for an unbound tile, so a bound and an unbound one can be compared in the
// same way.
QString BoundId(const GameListItem* tile) {
    return tile->GetGameItem() ? tile->GetGameItem()->GameID : QString();
}

// Whether item points at one of the view's own copies.
bool IsOwnCopy(const GameListView& view, const GameItem* item) {
    // Compares addresses and not contents. A tile that points at the catalogue's entry could show
    // the same data, and this is what tells the two apart.
    for (const GameItem& own : view.GameItems())
        if (&own == item) return true;
    return false;
}

}  // namespace

TEST(GameListViewTest, NoTilesBeforeALook) {
    GameListView view{*AppInfo::GetInstance()};
    // -1 means that there is no page at all. An empty list in a chosen look has page 0 instead, as
    // the first paging case shows.
    EXPECT_EQ(view.GetCurrentPage(), -1);
    EXPECT_EQ(view.GetLastPage(), -1);
    EXPECT_EQ(view.GetItemsPerPage(), 0);
    EXPECT_EQ(view.GetColumns(), 2);
    EXPECT_TRUE(view.ListItems().isEmpty());
    // With no look there are 0 tiles to a page, and the list is dropped. A caller must choose the
    // look first and then set the games.
    view.SetGameItems(MakeGames(3));
    EXPECT_TRUE(view.GameItems().empty());
    // The view itself was never shown, so isVisible would be false whatever the box is set to.
    // isVisibleTo asks about the box's own setting.
    EXPECT_FALSE(view.CategoryBox()->isVisibleTo(&view));
    EXPECT_EQ(view.CategoryBox()->height(), CMBObj::kClosedHeight);
    EXPECT_EQ(view.CategoryBox()->pos(), QPoint(150, 8));
    EXPECT_EQ(view.ScrollBar()->geometry(), QRect(855, 40, 14, 235));
}

// Pages of a list by its length (home look, 8 a page).
struct PagingCase {
    // The length of the list. The last page is (games - 1) / 8, so 16 games end on page 1 and 17
    // on page 2; an empty list has page 0.
    int games;
    int lastPage;
    bool scrollBar;
    // The rest on the last page: 17 games leave 17 - 16 = 1, while 16 games fill it with 8.
    int shownOnLastPage;
};

class GameListViewPaging : public ::testing::TestWithParam<PagingCase> {};

// Checks the first page and then the last one, and that the scroll bar follows. The bar counts
// pages and not pixels: its maximum is the last page and its step is 1.
TEST_P(GameListViewPaging, PagesAndScrollBar) {
    const PagingCase& c = GetParam();
    GamesFolder folder;
    Shown s;
    s.view.SetGameItems(MakeGames(c.games));
    EXPECT_EQ(s.view.GetLastPage(), c.lastPage);
    EXPECT_EQ(s.view.GetCurrentPage(), 0);
    EXPECT_EQ(s.view.ScrollBar()->isVisible(), c.scrollBar);
    EXPECT_EQ(s.view.ScrollBar()->minimum(), 0);
    EXPECT_EQ(s.view.ScrollBar()->maximum(), c.lastPage);
    EXPECT_EQ(s.view.ScrollBar()->pageStep(), 1);
    EXPECT_EQ(VisibleTiles(s.view), std::min(c.games, 8));
    s.view.ShowPage(c.lastPage);
    EXPECT_EQ(VisibleTiles(s.view), c.shownOnLastPage);
    // ShowPage moves the scroll bar as well, so the handle and the page agree whichever of them
    // was changed.
    EXPECT_EQ(s.view.ScrollBar()->value(), c.lastPage);
    // Eight tiles exist even for an empty list. The surplus ones are unbound and not deleted.
    ASSERT_EQ(s.view.ListItems().size(), 8);
    for (int i = 0; i < 8; ++i) {
        // For 17 games on page 2, tile 0 has index 16 and shows the last game. Tiles 1 to 7 get
        // indexes from 17 on and must be unbound.
        const int index = c.lastPage * 8 + i;
        EXPECT_EQ(S(BoundId(s.view.ListItems()[i])), S(index < c.games ? Id(index) : QString())) << i;
    }
}

// The lengths sit on both sides of a full page, 8 and 9 or 16 and 17, where a page count is easily
// off by one.
INSTANTIATE_TEST_SUITE_P(Cases, GameListViewPaging,
                         ::testing::Values(PagingCase{0, 0, false, 0}, PagingCase{1, 0, false, 1},
                                           PagingCase{8, 0, false, 8}, PagingCase{9, 1, true, 1},
                                           PagingCase{16, 1, true, 8}, PagingCase{17, 2, true, 1}),
                         [](const ::testing::TestParamInfo<PagingCase>& info) {
                             return "Games" + std::to_string(info.param.games);
                         });

TEST(GameListViewTest, TilePlaces) {
    GamesFolder folder;
    Shown s;
    // The margins below round down: 43 / 4 gives 10 and 83 / 2 gives 41. Rows are 110 apart, which
    // leaves 10 pixels between tiles 100 high, and the first row at y 50 clears the header of 42.
    ASSERT_EQ(s.view.ListItems().size(), 8);
    // Home: 210 x 100 tiles, 4 columns, margin (883 - 840) / 4.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(s.view.ListItems()[i]->pos(), QPoint((i % 4) * 210 + 10, (i / 4) * 110 + 50)) << i;
    s.view.SetShowStyle(GameListView::Style_MyGames);
    // My Games: 400 x 100 tiles, 2 columns, margin (883 - 800) / 2.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.view.ListItems()[i]->geometry(), QRect((i % 2) * 400 + 41, (i / 2) * 110 + 50, 400, 100))
            << i;
    EXPECT_EQ(s.view.BackgroundLabel()->size(),
              widgettest::PictureSize(QStringLiteral("GameListBackGround.png")));
    EXPECT_EQ(s.view.HeaderBar()->geometry(), QRect(0, 0, 883, 42));
}

// A change of look keeps the tile widgets but drops their games, so the list must be set again
// after each SetShowStyle.
TEST(GameListViewTest, HomeLookToMyGames) {
    GamesFolder folder;
    Shown s;
    const QList<GameItem> games = MakeGames(9);
    s.view.SetGameItems(games);
    EXPECT_EQ(VisibleTiles(s.view), 8);
    s.view.SetShowStyle(GameListView::Style_MyGames);
    EXPECT_EQ(s.view.ListItems().size(), 8);  // kept for the next home look
    EXPECT_EQ(VisibleTiles(s.view), 0);       // a new look starts unbound
    s.view.SetGameItems(games);
    EXPECT_EQ(s.view.GetItemsPerPage(), 4);
    // Nine games at four to a page fill pages 0, 1 and 2.
    EXPECT_EQ(s.view.GetLastPage(), 2);
    // My Games uses the first four tiles. The other four stay in the list but hidden, so the
    // length of ListItems is no measure of what is on show.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.view.ListItems()[i]->isVisible(), i < 4) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.view.ListItems()[i]->width(), GameListItem::kMyGamesWidth);
    // And back: the same eight tiles.
    const QList<GameListItem*> tiles = s.view.ListItems();
    s.view.SetShowStyle(GameListView::Style_Home);
    s.view.SetGameItems(games);
    // Compares the pointers: the widgets are reused and not built anew, so a tile pointer held
    // across a change of look stays valid.
    EXPECT_EQ(s.view.ListItems(), tiles);
    EXPECT_EQ(VisibleTiles(s.view), 8);
}

TEST(GameListViewTest, PagesOutsideTheList) {
    GamesFolder folder;
    Shown s;
    // Twelve games make two pages, 8 on page 0 and 4 on page 1. So -1, 2 and 1000 are all outside.
    s.view.SetGameItems(MakeGames(12));
    s.view.ShowPage(1);
    EXPECT_EQ(s.view.GetCurrentPage(), 1);
    for (const int page : {-1, 2, 1000}) {
        // Back to page 1 first, since the round before has ended on page 0.
        s.view.ShowPage(1);
        s.view.ShowPage(page);
        EXPECT_EQ(s.view.GetCurrentPage(), 0) << page;
        // The tiles still show page 1.
        EXPECT_EQ(S(BoundId(s.view.ListItems()[0])), S(Id(8))) << page;
        EXPECT_EQ(VisibleTiles(s.view), 4) << page;
        // A page outside the list sets the page number to 0 but leaves the tiles alone.
        // RefreshPage draws from that number, so tile 0 goes from game 8 to game 0 and the visible
        // tiles from 4 to 8.
        s.view.RefreshPage();
        EXPECT_EQ(S(BoundId(s.view.ListItems()[0])), S(Id(0))) << page;
        EXPECT_EQ(VisibleTiles(s.view), 8) << page;
    }
}

TEST(GameListViewTest, ScrollBarPages) {
    GamesFolder folder;
    Shown s;
    s.view.SetGameItems(MakeGames(20));
    // Moving the bar is enough to turn the page. Page 2 starts at game 2 * 8 = 16 and shows the
    // last 4 of 20.
    s.view.ScrollBar()->setValue(2);
    EXPECT_EQ(s.view.GetCurrentPage(), 2);
    EXPECT_EQ(S(BoundId(s.view.ListItems()[0])), S(Id(16)));
    EXPECT_EQ(VisibleTiles(s.view), 4);
    // A click on the groove below the handle pages down... to the end.
    s.view.ScrollBar()->setValue(0);
    // In the bar's own coordinates: the middle of its 14 pixel width, and low in its height of
    // 235, while the handle is at the top.
    QTest::mouseClick(s.view.ScrollBar(), Qt::LeftButton, {}, QPoint(7, 200));
    // Asks just for a page after the first, so the test does not fix how far one click goes.
    EXPECT_GT(s.view.GetCurrentPage(), 0);
}

TEST(GameListViewTest, HeaderAndTitle) {
    GamesFolder folder;
    Shown s;
    s.view.SetTitle(QStringLiteral("Racing games"));
    EXPECT_EQ(s.view.TitleLabel()->text(), QStringLiteral("Racing games"));
    EXPECT_EQ(s.view.TitleLabel()->geometry(), QRect(30, 0, 883, 42));
    EXPECT_EQ(s.view.TitleLabel()->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_TRUE(
        s.view.HeaderBar()->styleSheet().contains(GetGameImagePath(QStringLiteral("home_m_bar.png"))));
    const QString other = GetGameImagePath(QStringLiteral("btn_home_add.png"));
    s.view.SetBackground(other);
    EXPECT_TRUE(s.view.HeaderBar()->styleSheet().contains(other));
    // When the picture does not exist the sheet must hold no url at all, neither the missing one
    // nor the one set before.
    s.view.SetBackground(GetGameImagePath(QStringLiteral("no_such_bar.png")));
    EXPECT_FALSE(s.view.HeaderBar()->styleSheet().contains(QStringLiteral("url(")));
}

TEST(GameListViewTest, GenresWithAll) {
    GamesFolder folder;
    GameItemSet set{*AppInfo::GetInstance()};
    for (const char* type : {"Racing", "Ball", "Racing", "", "Action"}) {
        // The number comes from the size of the set so far, which gives each game its own ID.
        GameItem g = MakeGame(static_cast<int>(set.GameItems.size()), QString::fromLatin1(type), false);
        set.GameItems.push_back(g);
    }
    Shown s;
    // The capture has to exist before SetCategories runs, since the message is logged inside that
    // call.
    qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);
    s.view.SetCategories(set);
    // Five games, but that is not where the number comes from: the second Racing is merged, which
    // leaves four genres with the empty one, and All makes five.
    EXPECT_TRUE(log.Holds(QStringLiteral("There are 5 categories(CMBObj).")));
    QListWidget* list = s.view.CategoryBox()->List();
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) entries << list->item(i)->text();
    // All stands first and the genres follow in sorted order, so the empty genre comes directly
    // after it.
    EXPECT_EQ(entries, (QStringList{QStringLiteral("All"), QString(), QStringLiteral("Action"),
                                    QStringLiteral("Ball"), QStringLiteral("Racing")}));
    EXPECT_EQ(s.view.GetCategory(), QStringLiteral("All"));
    s.view.ResetCategory();
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("All"));
}

// The user opens the drop-down and presses an entry.
TEST(GameListViewTest, ChoosingAGenre) {
    GamesFolder folder;
    GameItemSet set{*AppInfo::GetInstance()};
    for (const char* type : {"Racing", "Ball"})
        set.GameItems.push_back(
            MakeGame(static_cast<int>(set.GameItems.size()), QString::fromLatin1(type), false));
    Shown s;
    s.view.SetCategories(set);
    s.view.ShowCategory(true);
    CMBObj* box = s.view.CategoryBox();
    ASSERT_TRUE(box->isVisible());
    QSignalSpy changed(&s.view, &GameListView::CategoryChanged);

    // The text of the entry, and what the signal must carry for it. All is sent as an empty
    // string, while GetCategory still returns "All".
    struct Choice {
        const char* entry;
        const char* emitted;
    };
    // The box starts on All, so Racing comes first. Each choice then differs from the one before
    // it.
    for (const Choice c : {Choice{"Racing", "Racing"}, Choice{"All", ""}, Choice{"Ball", "Ball"}}) {
        QTest::mouseClick(box->MaskButton(), Qt::LeftButton);
        ASSERT_TRUE(widgettest::WaitUntil([&] { return box->IsOpen(); }));
        const QList<QListWidgetItem*> found =
            box->List()->findItems(QString::fromLatin1(c.entry), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        const QRect rect = box->List()->visualItemRect(found[0]);
        // Clears the signal of the round before, so the count below belongs to this press.
        changed.clear();
        // visualItemRect gives viewport coordinates, so the press goes to the viewport and not to
        // the list. The press alone makes the choice; the release comes afterwards.
        QTest::mousePress(box->List()->viewport(), Qt::LeftButton, {}, rect.center());
        // wait() counts a signal that arrives after it has started. The choice must therefore be
        // reported from the event loop and not from inside the press.
        ASSERT_TRUE(changed.wait(10000)) << c.entry;
        QTest::mouseRelease(box->List()->viewport(), Qt::LeftButton, {}, rect.center());
        // The press and the release together may report the choice just once.
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(S(changed.at(0).at(0).toString()), c.emitted);
        EXPECT_EQ(S(s.view.GetCategory()), c.entry);
        EXPECT_FALSE(box->IsOpen());
    }
}

TEST(GameListViewTest, TileEventsPassUnchanged) {
    GamesFolder folder;
    Shown s;
    s.view.SetGameItems(MakeGames(3));
    widgettest::EventRecorder events(&s.view, &GameListView::onItemEvent);
    GameListItem* tile = s.view.ListItems()[1];
    QTest::mouseClick(tile->PictureButton(), Qt::LeftButton);
    ASSERT_TRUE(events.WaitFor(1));
    EXPECT_EQ(events.Code(0), GameListItem::Event_Detail);
    EXPECT_EQ(S(events.Item(0).GameID), S(Id(1)));
    // Aims at the right end of Add, clear of Play, which shares its left corner. Add reports
    // inside the click, so there is no wait before the count.
    QTest::mouseClick(tile->AddButton(), Qt::LeftButton, {}, QPoint(tile->AddButton()->width() - 3, 5));
    ASSERT_EQ(events.Count(), 2);
    EXPECT_EQ(events.Code(1), GameListItem::Event_AddMyGame);
    EXPECT_TRUE(events.Item(1).IsMyGame);
    EXPECT_TRUE(s.view.GameItems()[1].IsMyGame);  // the view's copy
}

TEST(GameListViewTest, OneGamesTileDuringADownload) {
    GamesFolder folder;
    Shown s;
    s.view.SetGameItems(MakeGames(9));
    const QString id = Id(3);
    GameListItem* tile = s.view.FindListItem(id);
    ASSERT_EQ(tile, s.view.ListItems()[3]);

    // The maximum comes right after the ID here, while the tile's own SetBounds takes the minimum
    // first.
    s.view.SetLIPBounds(id, 2000, 0);
    EXPECT_EQ(tile->ProgressBar()->maximum(), 2000);
    EXPECT_EQ(s.view.GameItems()[3].DownloadStatus, Code(PackageState::Started));
    // A tile was found and has the range, so there is nothing to keep for later.
    EXPECT_TRUE(s.view.SavedMax().isEmpty());
    s.view.SetItemProgress(id, 500);
    // SetItemProgress brings up the bar by itself, with no call to show it before.
    EXPECT_TRUE(tile->ProgressBar()->isVisible());
    EXPECT_EQ(tile->ProgressBar()->value(), 500);
    EXPECT_EQ(s.view.GameItems()[3].DownloadStatus, Code(PackageState::Transferring));
    s.view.SetItemMessage(id, QStringLiteral("Paused"));
    EXPECT_TRUE(tile->MessageLabel()->isVisible());
    s.view.SetItemMessage(id, QString());
    s.view.ResetItem(id);
    // A reset shows the failed look, half of the maximum: 2000 / 2 = 1000.
    EXPECT_EQ(tile->ProgressBar()->value(), 1000);

    // The tile's copy takes the catalogue entry's data; the entry itself is
    // never written by the view.
    GameItem catalogueEntry = s.view.GameItems()[3];
    catalogueEntry.ExePath = QStringLiteral("/games/G3/bin_S/");
    // True tells the caller that a tile shows this game and has taken the data. The checks below
    // make sure that it took the data and not the pointer.
    EXPECT_TRUE(s.view.SetItemGameItem(&catalogueEntry));
    EXPECT_NE(tile->GetGameItem(), &catalogueEntry);
    EXPECT_TRUE(IsOwnCopy(s.view, tile->GetGameItem()));
    EXPECT_EQ(S(tile->GetGameItem()->ExePath), "/games/G3/bin_S/");
    s.view.SetItemDownloadStatus(id, Code(PackageState::Installed));
    EXPECT_EQ(tile->GetGameItem()->DownloadStatus, Code(PackageState::Installed));
    // The entry was copied while the status was Transferring. It keeps that value, which shows
    // that the new status went into the view's copy alone.
    EXPECT_EQ(catalogueEntry.DownloadStatus, Code(PackageState::Transferring));
    EXPECT_FALSE(tile->IsProgressShown());
    s.view.RefreshPage();
    EXPECT_TRUE(IsOwnCopy(s.view, tile->GetGameItem()));

    // A game no tile shows.
    const QString away = Id(8);
    GameItem awayEntry = MakeGame(8);
    // Game 8 is on page 1 while page 0 shows. The calls find no tile, do nothing, and leave the
    // game's status at 0.
    s.view.SetItemProgress(away, 10);
    s.view.SetItemMessage(away, QStringLiteral("x"));
    s.view.ResetItem(away);
    s.view.SetItemDownloadStatus(away, 8);
    EXPECT_FALSE(s.view.SetItemGameItem(&awayEntry));
    EXPECT_FALSE(s.view.SetItemGameItem(nullptr));
    EXPECT_EQ(s.view.GameItems()[8].DownloadStatus, 0);
}

TEST(GameListViewTest, GameWhosePicturePackageFailed) {
    GamesFolder folder;
    Shown s;
    // Games 3 and 8 (on page 1) without their pictures.
    QList<GameItem> games;
    // Game 3 is on the first page and game 8 on the second, so the failure can be tried with and
    // without a tile.
    for (int i = 0; i < 9; ++i) games.append(MakeGame(i, QStringLiteral("Racing"), i != 3 && i != 8));
    s.view.SetGameItems(games);
    GameListItem* tile = s.view.FindListItem(Id(3));
    ASSERT_TRUE(tile);
    EXPECT_TRUE(tile->LoadingIcon()->isVisible());
    EXPECT_FALSE(tile->PlayButton()->isEnabled());

    // The tile showing the game stops waiting and opens it, on its own copy.
    s.view.SetItemPicturesFailed(Id(3));
    EXPECT_FALSE(tile->LoadingIcon()->isVisible());
    EXPECT_TRUE(tile->PlayButton()->isEnabled());
    EXPECT_TRUE(IsOwnCopy(s.view, tile->GetGameItem()));
    EXPECT_TRUE(s.view.GameItems()[3].m_PicPackageFailed);
    EXPECT_FALSE(s.view.GameItems()[2].m_PicPackageFailed);

    // A game on another page: its copy shows it when its page comes.
    s.view.SetItemPicturesFailed(Id(8));
    // The flag is stored although no tile shows the game. SetItemDownloadStatus behaves
    // differently and changes nothing for such a game.
    EXPECT_TRUE(s.view.GameItems()[8].m_PicPackageFailed);
    s.view.ShowPage(1);
    GameListItem* away = s.view.FindListItem(Id(8));
    ASSERT_TRUE(away);
    EXPECT_FALSE(away->LoadingIcon()->isVisible());
    EXPECT_TRUE(away->PlayButton()->isEnabled());

    // A tile whose copy took the catalogue's entry keeps its own copy.
    s.view.ShowPage(0);
    GameItem catalogueEntry = MakeGame(3, QStringLiteral("Racing"), false);
    // The entry brings the flag along, so the copy keeps its failed state when it takes over the
    // entry's data.
    catalogueEntry.m_PicPackageFailed = true;
    ASSERT_TRUE(s.view.SetItemGameItem(&catalogueEntry));
    s.view.SetItemPicturesFailed(Id(3));
    EXPECT_TRUE(IsOwnCopy(s.view, tile->GetGameItem()));
    EXPECT_TRUE(tile->PlayButton()->isEnabled());

    // A game the view does not hold changes nothing.
    s.view.SetItemPicturesFailed(QStringLiteral("NOSUCH01"));
    // Leaves out 3 and 8, which were marked above. The other games must be untouched by those
    // calls and by the unknown ID.
    for (size_t i : {0u, 1u, 2u, 4u, 5u, 6u, 7u}) EXPECT_FALSE(s.view.GameItems()[i].m_PicPackageFailed) << i;
}

TEST(GameListViewTest, SavedMaximumWhenItsPageShows) {
    GamesFolder folder;
    Shown s;
    s.view.SetGameItems(MakeGames(9));
    const QString id = Id(8);  // on page 1
    qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);
    // Game 8 is on page 1, so there is no tile for the range. The maximum goes into SavedMax under
    // the game's ID until the page shows.
    s.view.SetLIPBounds(id, 5000, 0);
    EXPECT_TRUE(log.Holds(
        QStringLiteral("GameListView::SetLIPBounds , can't find GameListItem, save iMax to GameItem.")));
    EXPECT_EQ(s.view.SavedMax().value(id), 5000);

    s.view.ShowPage(1);
    // Turning the page hands the saved maximum to the game's copy. The tile reads it there when
    // progress comes and raises its bar to 5000, which gives 4500 room in the range.
    EXPECT_EQ(s.view.GameItems()[8].ProgressMax, 5000);
    GameListItem* tile = s.view.FindListItem(id);
    ASSERT_NE(tile, nullptr);
    s.view.SetItemProgress(id, 4500);
    EXPECT_EQ(tile->ProgressBar()->maximum(), 5000);
    EXPECT_EQ(tile->ProgressBar()->value(), 4500);

    // Shown now: the range is set directly and the kept value stays.
    s.view.SetLIPBounds(id, 3000, 0);
    // A range set directly may lower the maximum, unlike the kept one, which only raises it.
    EXPECT_EQ(tile->ProgressBar()->maximum(), 3000);
    EXPECT_EQ(s.view.SavedMax().value(id), 5000);
}

// SetLIPBounds runs no event loop of its own: what is waiting (a new list,
// the view's end) runs after it, never inside it.
TEST(GameListViewTest, SetLIPBoundsRunsNoEvents) {
    GamesFolder folder;
    // On the heap, because the test itself ends the view's life further down.
    auto* view = new GameListView(*AppInfo::GetInstance());
    QPointer<GameListView> guard(view);
    view->resize(kViewWidth, kViewHeight);
    view->SetShowStyle(GameListView::Style_Home);
    view->show();
    view->SetGameItems(MakeGames(16));
    const QString id = Id(2);
    bool ran = false;
    // An object of its own receives the queued call, so the call does not depend on the view or
    // its tiles.
    QObject driver;
    QMetaObject::invokeMethod(
        &driver,
        [&] {
            ran = true;
            // This list replaces the copies, among them the one whose ID text is passed to
            // SetLIPBounds. Run in the middle of that call, it would take the text away from under
            // it.
            view->SetGameItems(MakeGames(40, 1));
        },
        Qt::QueuedConnection);
    // The ID as a caller may pass it: the text inside the tile's copy.
    view->SetLIPBounds(view->FindListItem(id)->GetGameItem()->GameID, 1234, 0);
    // The queued call is still waiting, so SetLIPBounds handled no events while it worked.
    EXPECT_FALSE(ran);
    GameListItem* tile = view->FindListItem(id);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->ProgressBar()->maximum(), 1234);
    EXPECT_EQ(tile->GetGameItem()->DownloadStatus, Code(PackageState::Started));
    // The waiting call runs here, after the checks that need the old list and its tile.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
    delete view;
}

// The views keep copies: a tile given the catalogue's entry takes its data
// and never points at it, so a reload of the catalogue (a language switch)
// or its end leaves every tile working.
TEST(GameListViewTest, CatalogueReloadWhileAPageShows) {
    GamesFolder folder;
    // Held by a pointer so that the test can destroy the catalogue while the view is still showing
    // its games.
    auto set = std::make_unique<GameItemSet>(*AppInfo::GetInstance());
    set->m_sLanguage = QStringLiteral("enu");
    for (const GameItem& g : MakeGames(10)) set->GameItems.push_back(g);
    // Saved so that Open below has a catalogue to load.
    ASSERT_TRUE(set->Save());

    Shown s;
    QList<GameItem> copies(set->GameItems.begin(), set->GameItems.end());
    s.view.SetGameItems(copies);
    for (const int i : {1, 5}) {
        GameItem* entry = set->GetGameItem(Id(i));
        ASSERT_NE(entry, nullptr);
        // The new name is on the entry alone, so finding it on the tile proves that the data was
        // copied over.
        entry->GameName = QStringLiteral("Renamed %1").arg(i);
        ASSERT_TRUE(s.view.SetItemGameItem(entry));
        const GameItem* shown = s.view.ListItems()[i]->GetGameItem();
        EXPECT_NE(shown, entry);
        EXPECT_TRUE(IsOwnCopy(s.view, shown)) << i;
        EXPECT_EQ(S(shown->GameName), S(entry->GameName));
    }
    // First the catalogue is loaded again, then it is destroyed. A tile that had kept the pointer
    // of an entry would hold a dead address from here on.
    set->Open();
    set.reset();
    // The download goes on through the tiles (the address sanitizer build
    // catches any read of the old entries).
    s.view.SetLIPBounds(Id(1), 100, 0);
    s.view.SetItemProgress(Id(1), 50);
    s.view.SetItemDownloadStatus(Id(5), Code(PackageState::Installed));
    EXPECT_EQ(s.view.GameItems()[5].DownloadStatus, Code(PackageState::Installed));
    EXPECT_EQ(s.view.ListItems()[1]->ProgressBar()->value(), 50);
    EXPECT_EQ(S(BoundId(s.view.ListItems()[5])), S(Id(5)));
}

// One page as the user sees it, drawn offscreen; with TAVI_TEST_GRAB_DIR set
// it is also saved there as "gamelistview_home.png".
TEST(GameListViewTest, PagePicture) {
    GamesFolder folder;
    Shown s;
    // Nine games, one more than a page, so the scroll bar is in the picture too.
    QList<GameItem> games;
    const char* types[] = {"Ball",     "Racing", "Sports", "Flight", "Action",
                           "Shooting", "RPG",    "Puzzle", "Ball"};
    for (int i = 0; i < 9; ++i) {
        // Games 2, 5 and 8 have no picture, which puts both kinds of tile on the first page.
        GameItem g = MakeGame(i, QString::fromLatin1(types[i]), i % 3 != 2);
        g.GameName = QStringLiteral("%1 Game Number %2").arg(QString::fromLatin1(types[i])).arg(i);
        g.IsMyGame = i == 1;
        g.IsSupportJoystick = i % 4 == 0;
        if (i == 4) g.ExeURL = QStringLiteral("http://games.example/play");
        games.append(g);
    }
    s.view.SetGameItems(games);
    s.view.SetTitle(QStringLiteral("Tavi games"));
    GameItemSet set{*AppInfo::GetInstance()};
    for (const GameItem& g : games) set.GameItems.push_back(g);
    s.view.SetCategories(set);
    s.view.ShowCategory(true);
    // Three download states on one page: game 3 with a bar at 400 of 1000, game 5 at its full 1000
    // with the installing text, and game 6 reset to the failed look.
    s.view.SetLIPBounds(Id(3), 1000, 0);
    s.view.SetItemProgress(Id(3), 400);
    s.view.SetLIPBounds(Id(5), 1000, 0);
    s.view.SetItemProgress(Id(5), 1000);
    s.view.ResetItem(Id(6));

    const QImage shot = s.view.grab().toImage();
    // The image is counted in device pixels, so this needs a pixel ratio of 1. The fixed points
    // checked next depend on it as well.
    ASSERT_EQ(shot.size(), QSize(kViewWidth, kViewHeight));
    // Tile 0's own picture (drawn green by the fixture) fills its button at
    // (10 + 5, 50 + 5).
    EXPECT_EQ(shot.pixelColor(50, 90), QColor(30, 140, 60));
    // Tile 2 has no picture: its genre icon is drawn instead.
    EXPECT_NE(shot.pixelColor(2 * 210 + 10 + 40, 50 + 60), QColor(30, 140, 60));
    const QByteArray dir = qgetenv("TAVI_TEST_GRAB_DIR");
    // With the variable unset or empty nothing is written, and the test checks pixels and
    // visibility alone.
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/gamelistview_home.png")));
    }
    s.view.SetShowStyle(GameListView::Style_MyGames);
    // The change of look has unbound the tiles, so the games are set again. The list still holds
    // the statuses from before the downloads, because the view changed just its own copies.
    s.view.SetGameItems(games);
    // Tile 3 showed a download in the home look: its star row is back.
    EXPECT_TRUE(s.view.ListItems()[3]->StarLabel(0)->isVisible());
    EXPECT_FALSE(s.view.ListItems()[3]->ProgressBar()->isVisible());
    if (!dir.isEmpty()) {
        EXPECT_TRUE(
            s.view.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/gamelistview_mygames.png")));
    }
}
