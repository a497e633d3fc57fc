// The game tile on real widgets, offscreen: both looks with the pictures of
// the test's picture folder, the clicks through the real buttons, the
// progress bar, the message line and what a bad catalogue row can do.
#include "widgettest.h"

#include <tavi/catalogue/gamelistitem.h>
#include <tavi/core/widgethelper.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

using widgettest::GamesFolder;
using widgettest::MakeGame;
using widgettest::PictureSize;
using widgettest::S;

namespace {

// A shown host, so that the tile's own visibility is what is tested.
struct Host {
    // The window owns the tile through Qt's parent link, so the tile is deleted together with the
    // Host.
    QWidget window;
    GameListItem* tile = nullptr;
    explicit Host(int style = GameListItem::Style_Home) {
        window.resize(500, 200);
        tile = new GameListItem(*AppInfo::GetInstance(), &window);
        // The look is set before the window is shown, so a test meets the tile in its final layout
        // from the start.
        tile->SetShowStyle(style);
        // A widget counts as visible just when its parents are on show too. Without this call the
        // isVisible checks would fail for a bound tile as well.
        window.show();
    }
};

// This is a substring match on the style sheet, so a bare file name is found at the end of a full
// path. "btn_home_play.png" does not match inside "btn_home_play_grey.png", which keeps the normal
// and the greyed picture apart.
bool StyleNames(const QWidget* w, const QString& picture) { return w->styleSheet().contains(picture); }

// Compares cache keys instead of pixels. Copies of one QPixmap share their key, so this holds when
// the label shows the very pixmap that LoadCachedPixmap hands out for that name. A scaled or
// separately loaded copy would not match, and an empty label gives false.
bool ShowsPicture(const QLabel* label, const QString& name) {
    const QPixmap shown = label->pixmap();
    return !shown.isNull() && shown.cacheKey() == LoadCachedPixmap(GetGameImagePath(name)).cacheKey();
}

// Counts full stars wherever they stand in the row. That the labels after them show the empty star
// is checked in StarRows.
int FullStars(const GameListItem& tile) {
    int full = 0;
    for (int i = 0; i < GameListItem::kStarCount; ++i)
        full += ShowsPicture(tile.StarLabel(i), QStringLiteral("star_full.png"));
    return full;
}

}  // namespace

TEST(GameListItemTest, PicturesOfTheFixtureFolder) {
    // The layouts are designed around these sizes (cataloguewidgets.pictures).
    EXPECT_EQ(PictureSize(QStringLiteral("btn_home_add.png")), QSize(110, 20));
    // Add and Play differ in width (110 and 36) but share their corner in the home look, so the
    // click tests depend on these sizes when they aim to the right of Play.
    EXPECT_EQ(PictureSize(QStringLiteral("btn_home_play.png")), QSize(36, 20));
    EXPECT_EQ(PictureSize(QStringLiteral("btn_myGame_play.png")), QSize(60, 20));
    EXPECT_EQ(PictureSize(QStringLiteral("btn_myGame_remove.png")), QSize(60, 20));
    EXPECT_EQ(PictureSize(QStringLiteral("star_full.png")), QSize(14, 14));
    EXPECT_EQ(PictureSize(QStringLiteral("icon_racing.png")), QSize(75, 75));
    EXPECT_EQ(PictureSize(QStringLiteral("AppUninstalled.png")), QSize(20, 20));
    EXPECT_EQ(PictureSize(QStringLiteral("GameListBackGround.png")), QSize(883, 290));
    EXPECT_EQ(PictureSize(QStringLiteral("scrollBar_bg.png")).width(), 15);
}

// The folder is declared before the host here and in the tests below, so it is destroyed after the
// tile that shows its pictures.
TEST(GameListItemTest, UnboundTileIsHidden) {
    GamesFolder folder;
    Host host;
    EXPECT_FALSE(host.tile->isVisible());  // hidden after construction
    GameItem game = MakeGame(1);
    host.tile->SetGameItem(&game);
    EXPECT_TRUE(host.tile->isVisible());
    // The same address comes back: the tile keeps the caller's pointer and makes no copy. A game
    // must therefore stay alive while a tile is bound to it.
    EXPECT_EQ(host.tile->GetGameItem(), &game);
    host.tile->SetGameItem(nullptr);
    EXPECT_FALSE(host.tile->isVisible());
    EXPECT_EQ(host.tile->GetGameItem(), nullptr);
}

// Each look gets its own host, so no geometry is left over from the other one. The game stands
// outside both blocks and outlives both tiles.
TEST(GameListItemTest, LooksPlaceTheirParts) {
    GamesFolder folder;
    GameItem game = MakeGame(2);
    {
        Host host(GameListItem::Style_Home);
        GameListItem& t = *host.tile;
        t.SetGameItem(&game);
        EXPECT_EQ(t.size(), QSize(210, 100));
        EXPECT_EQ(t.PictureButton()->geometry(), QRect(5, 5, 75, 75));
        EXPECT_EQ(t.AddButton()->geometry(),
                  QRect(QPoint(92, 78), PictureSize(QStringLiteral("btn_home_add.png"))));
        // Same corner as Add: Play overlaps the left 36 of Add's 110 pixels in this look.
        EXPECT_EQ(t.PlayButton()->geometry(),
                  QRect(QPoint(92, 78), PictureSize(QStringLiteral("btn_home_play.png"))));
        EXPECT_TRUE(t.AddButton()->isVisible());
        EXPECT_FALSE(t.RemoveButton()->isVisible());
        // The label ends at 92 + 108 = 200, ten pixels before the tile's right edge. In My Games
        // the sum is 95 + 295 = 390 of 400, so a wider name label has to keep that margin.
        EXPECT_EQ(t.NameLabel()->geometry(), QRect(92, 5, 108, 30));
        EXPECT_EQ(t.NameLabel()->text(), QStringLiteral("Game 2"));
        // Starts where the name label ends, at 5 + 30 = 35.
        EXPECT_EQ(t.TypeLabel()->geometry(), QRect(92, 35, 108, 15));
        EXPECT_FALSE(t.TitleLabel()->isVisible());
        EXPECT_FALSE(t.DateLabel()->isVisible());
        EXPECT_EQ(t.DeviceIcon(GameListItem::Device_Joystick)->pos(), QPoint(112, 50));
        EXPECT_FALSE(t.DeviceIcon(GameListItem::Device_Speech)->isVisible());
        EXPECT_FALSE(t.DeviceIcon(GameListItem::Device_Mouse)->isVisible());
        EXPECT_FALSE(t.DeviceIcon(GameListItem::Device_Keyboard)->isVisible());
        EXPECT_TRUE(t.DeviceIcon(GameListItem::Device_Phone)->isVisible());
        for (int i = 0; i < GameListItem::kStarCount; ++i) {
            // Stars are 14 pixels wide and stand 15 apart, at 10, 25, 40 and so on, which leaves
            // one pixel between neighbours.
            EXPECT_EQ(t.StarLabel(i)->pos(), QPoint(10 + 15 * i, 85));
            EXPECT_TRUE(t.StarLabel(i)->isVisible());
        }
        EXPECT_FALSE(t.ProgressBar()->isVisible());
        // The geometry is set although the bar is hidden. It lies in the row of the stars (y 85),
        // which is why the tile shows either the stars or the bar.
        EXPECT_EQ(t.ProgressBar()->geometry(), QRect(5, 85, 75, 14));
    }
    {
        Host host(GameListItem::Style_MyGames);
        GameListItem& t = *host.tile;
        t.SetGameItem(&game);
        EXPECT_EQ(t.size(), QSize(400, 100));
        EXPECT_EQ(t.PictureButton()->geometry(), QRect(10, 5, 75, 75));
        // Play is 60 pixels wide here and ends at 280, five pixels before Remove at 285. The two
        // do not overlap as Play and Add do in the home look.
        EXPECT_EQ(t.PlayButton()->pos(), QPoint(220, 78));
        EXPECT_EQ(t.RemoveButton()->geometry(),
                  QRect(QPoint(285, 78), PictureSize(QStringLiteral("btn_myGame_remove.png"))));
        EXPECT_TRUE(t.RemoveButton()->isVisible());
        EXPECT_FALSE(t.AddButton()->isVisible());
        EXPECT_EQ(t.NameLabel()->geometry(), QRect(95, 5, 295, 15));
        EXPECT_EQ(t.TypeLabel()->pos(), QPoint(95, 20));
        EXPECT_EQ(t.DateLabel()->pos(), QPoint(95, 50));
        EXPECT_EQ(t.DateLabel()->text(), game.GameDate);
        EXPECT_TRUE(t.DateLabel()->isVisible());
        EXPECT_FALSE(t.TitleLabel()->isVisible());
        EXPECT_EQ(t.DeviceIcon(GameListItem::Device_Android)->pos(), QPoint(135, 75));
        EXPECT_TRUE(t.UninstalledBadge()->isVisible());  // no program
        // The badge sits on the picture's top left corner, so a press there has to be handled by
        // the badge itself.
        EXPECT_EQ(t.UninstalledBadge()->pos(), QPoint(10, 5));
        // Not installed: the picture opens nothing, the badge and Play do.
        EXPECT_FALSE(t.PictureButton()->isEnabled());
        EXPECT_TRUE(t.UninstalledBadge()->isEnabled());
        EXPECT_TRUE(t.PlayButton()->isEnabled());
    }
}

// What a bound game shows, by its picture, place in My Games, genre and
// stars.
struct BindCase {
    // Becomes the end of the test's name, so it must be unique among the rows and made of letters,
    // digits or underscores.
    const char* name;
    bool picture;
    bool myGame;
    const char* type;
    // The value as a catalogue row may hold it, including negative and far too large numbers.
    int star;
    const char* icon;  // the genre icon shown when the picture is missing
    // The star value held to the range 0 to 5: 7 gives 5 and -3 gives 0.
    int fullStars;
};

class GameListItemBind : public ::testing::TestWithParam<BindCase> {};

// One bind in the home look decides three things apart from each other: the picture (own or genre
// icon), which buttons work, and the stars. A missing picture greys Play and Add, whatever the
// genre or the rating.
TEST_P(GameListItemBind, HomeLook) {
    const BindCase& c = GetParam();
    GamesFolder folder;
    Host host;
    GameItem game = MakeGame(7, QString::fromLatin1(c.type), c.picture);
    // The fields are filled in before the binding, because SetGameItem draws the tile from them
    // and no Refresh follows.
    game.IsMyGame = c.myGame;
    game.Star = c.star;
    host.tile->SetGameItem(&game);
    GameListItem& t = *host.tile;

    EXPECT_EQ(t.LoadingIcon()->isVisible(), !c.picture);
    EXPECT_EQ(t.PictureButton()->isEnabled(), c.picture);
    EXPECT_EQ(t.PlayButton()->isEnabled(), c.picture);
    EXPECT_EQ(StyleNames(t.PlayButton(), QStringLiteral("btn_home_play_grey.png")), !c.picture);
    // Add needs both: a picture and a game that is not in My Games yet. The InMyGames row has its
    // picture, so Play works there while Add is greyed.
    const bool canAdd = c.picture && !c.myGame;
    EXPECT_EQ(t.AddButton()->isEnabled(), canAdd);
    EXPECT_EQ(StyleNames(t.AddButton(), QStringLiteral("btn_home_add_grey.png")), !canAdd);
    if (c.picture) {
        // The full path of the game's own picture is expected, so a picture of another game in the
        // same folder would not pass.
        EXPECT_TRUE(StyleNames(t.PictureButton(), game.GetPicturePath(AppInfo::GetInstance()->m_GamesPath,
                                                                      GameItem::PicMainSmall)));
    } else {
        EXPECT_TRUE(StyleNames(t.PictureButton(), GetGameImagePath(QString::fromLatin1(c.icon))))
            << S(t.PictureButton()->styleSheet());
    }
    EXPECT_EQ(FullStars(t), c.fullStars);
    // Checked for rows with a picture too, where the icon is not on the tile, so the lookup by
    // genre is covered in each row.
    EXPECT_EQ(GameListItem::GenreIconName(QString::fromLatin1(c.type)), QString::fromLatin1(c.icon));
}

// The genre is matched without regard to case ("racing", "RaCiNg"), "sports" leads to the
// competition icon, and an empty or unknown genre falls back to icon_others.png. The OtherGenre
// row also carries 7 stars to cover the upper limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameListItemBind,
    ::testing::Values(BindCase{"Picture", true, false, "Ball", 3, "icon_ball.png", 3},
                      BindCase{"NoPicture", false, false, "Ball", 3, "icon_ball.png", 3},
                      BindCase{"InMyGames", true, true, "Action", 5, "icon_action.png", 5},
                      BindCase{"RacingLower", false, false, "racing", 0, "icon_racing.png", 0},
                      BindCase{"RacingMixed", false, false, "RaCiNg", 1, "icon_racing.png", 1},
                      BindCase{"Sports", false, false, "sports", 2, "icon_competition.png", 2},
                      BindCase{"Rpg", false, false, "rpg", 4, "icon_RPG.png", 4},
                      BindCase{"EmptyGenre", false, false, "", 0, "icon_others.png", 0},
                      BindCase{"OtherGenre", false, false, "Puzzle", 7, "icon_others.png", 5},
                      BindCase{"NegativeStars", true, false, "Flight", -3, "icon_flight.png", 0},
                      BindCase{"ManyStars", true, false, "Shooting", 1000000, "icon_shooting.png", 5}),
    [](const ::testing::TestParamInfo<BindCase>& info) { return std::string(info.param.name); });

// One tile is bound to three games in turn, so the labels must be repainted at each binding and
// not just filled once.
TEST(GameListItemTest, StarRows) {
    GamesFolder folder;
    Host host;
    for (const auto& [star, full] : std::initializer_list<std::pair<int, int>>{{0, 0}, {3, 3}, {7, 5}}) {
        GameItem game = MakeGame(3);
        game.Star = star;
        host.tile->SetGameItem(&game);
        EXPECT_EQ(FullStars(*host.tile), full) << star;
        // With 3 stars the labels from index 3 on must show the empty star, not stay blank. With 7
        // stars the row is full and nothing is left to check.
        for (int i = full; i < GameListItem::kStarCount; ++i)
            EXPECT_TRUE(ShowsPicture(host.tile->StarLabel(i), QStringLiteral("star_empty.png")));
    }
    // The last game ended with its round of the loop, so the tile must let go of its address.
    host.tile->SetGameItem(nullptr);
}

TEST(GameListItemTest, DeviceIconsGlowForSupportedDevices) {
    GamesFolder folder;
    Host host(GameListItem::Style_MyGames);
    GameItem game = MakeGame(4);
    // The joystick is off while the other two are on, so a mixed-up flag or icon shows as a wrong
    // picture.
    game.IsSupportIPhone = true;
    game.IsSupportJoystick = false;
    game.IsSupportAndroid = true;
    host.tile->SetGameItem(&game);
    EXPECT_TRUE(ShowsPicture(host.tile->DeviceIcon(GameListItem::Device_Phone),
                             QStringLiteral("icon_glow_iphone.png")));
    EXPECT_TRUE(ShowsPicture(host.tile->DeviceIcon(GameListItem::Device_Joystick),
                             QStringLiteral("icon_grey_joystick.png")));
    EXPECT_TRUE(ShowsPicture(host.tile->DeviceIcon(GameListItem::Device_Android),
                             QStringLiteral("icon_glow_Android.png")));
    // The game is declared after the host and is destroyed first. Unbinding leaves the tile
    // without a pointer to it.
    host.tile->SetGameItem(nullptr);
}

// A click on a real button: Add reports at once (direct), the others from
// the event loop (queued), each with the bound game.
struct ClickCase {
    const char* name;
    int style;
    // A pointer to the getter, because the table is built before there is a tile whose button
    // could be named.
    QPushButton* (GameListItem::*button)() const;
    // Written as plain numbers, so a change to the values of the event enum makes the rows fail.
    int code;
    // True when the signal must come inside the click itself, false when it must wait for the
    // event loop.
    bool direct;
};

class GameListItemClick : public ::testing::TestWithParam<ClickCase> {};

// Sends a real mouse click to one button and checks when the event comes, how often, with which
// code and for which game. The recorder is connected after the binding, so it holds just what the
// click causes.
TEST_P(GameListItemClick, EmitsItsCode) {
    const ClickCase& c = GetParam();
    GamesFolder folder;
    Host host(c.style);
    GameItem game = MakeGame(5);
    host.tile->SetGameItem(&game);
    QPushButton* button = (host.tile->*c.button)();
    // A disabled button ignores clicks. Stopping here tells a wrong button state from a lost
    // event.
    ASSERT_TRUE(button->isEnabled());
    widgettest::EventRecorder events(host.tile, &GameListItem::onItemEvent);
    // Three pixels from the right edge. For the 110 wide Add button that is x = 107, clear of the
    // 36 pixels that Play shares with it in the home look.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() - 3, button->height() / 2));
    if (c.direct) {
        ASSERT_EQ(events.Count(), 1);
    } else {
        EXPECT_EQ(events.Count(), 0);  // not inside the button's own handling
        ASSERT_TRUE(events.WaitFor(1));
    }
    // Counted again after the wait, so a second event from the same click is noticed.
    ASSERT_EQ(events.Count(), 1);
    EXPECT_EQ(events.Code(0), c.code);
    const GameItem& reported = events.Item(0);
    EXPECT_EQ(S(reported.GameID), S(game.GameID));
    // Add has effects of its own: the tile marks the game it is bound to and greys the button,
    // which keeps the same game from being added twice.
    if (c.code == GameListItem::Event_AddMyGame) {
        EXPECT_TRUE(reported.IsMyGame);
        EXPECT_TRUE(game.IsMyGame);  // the bound copy itself
        EXPECT_FALSE(button->isEnabled());
        EXPECT_TRUE(StyleNames(button, QStringLiteral("btn_home_add_grey.png")));
    }
}

// Play, the picture and the badge share code 4. My Games has no row for the picture, since its
// button is disabled for a game that is not installed, as LooksPlaceTheirParts shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameListItemClick,
    ::testing::Values(
        ClickCase{"Add", GameListItem::Style_Home, &GameListItem::AddButton, 1, true},
        ClickCase{"PlayHome", GameListItem::Style_Home, &GameListItem::PlayButton, 4, false},
        ClickCase{"PictureHome", GameListItem::Style_Home, &GameListItem::PictureButton, 4, false},
        ClickCase{"BadgeHome", GameListItem::Style_Home, &GameListItem::UninstalledBadge, 4, false},
        ClickCase{"PlayMyGames", GameListItem::Style_MyGames, &GameListItem::PlayButton, 4, false},
        ClickCase{"BadgeMyGames", GameListItem::Style_MyGames, &GameListItem::UninstalledBadge, 4, false},
        ClickCase{"Remove", GameListItem::Style_MyGames, &GameListItem::RemoveButton, 3, false}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

TEST(GameListItemTest, QueuedClickAfterUnbindingReportsNothing) {
    GamesFolder folder;
    Host host;
    GameItem game = MakeGame(6);
    host.tile->SetGameItem(&game);
    widgettest::EventRecorder events(host.tile, &GameListItem::onItemEvent);
    QTest::mouseClick(host.tile->PlayButton(), Qt::LeftButton);
    // The click's report is still waiting in the event queue at this point. When it runs it finds
    // no bound game and must stay silent instead of using the old pointer.
    host.tile->SetGameItem(nullptr);
    // A later queued call runs after the click's: once it ran, so did the click.
    bool flushed = false;
    QMetaObject::invokeMethod(
        host.tile, [&] { flushed = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(widgettest::WaitUntil([&] { return flushed; }));
    EXPECT_EQ(events.Count(), 0);
}

// The tile has one strip for three things: stars, bar and message line. This walks through them in
// turn on the same tile, so each step starts from the state the step before has left.
TEST(GameListItemTest, InstallingOrBar) {
    GamesFolder folder;
    Host host;
    GameItem game = MakeGame(8);
    host.tile->SetGameItem(&game);
    GameListItem& t = *host.tile;

    t.SetBounds(0, 1000);
    // A value equal to the maximum means the transfer is complete, so the text takes the place of
    // the bar.
    t.SetProgress(1000);
    EXPECT_TRUE(t.MessageLabel()->isVisible());
    EXPECT_EQ(t.MessageLabel()->text(), QStringLiteral("Installing..."));
    EXPECT_FALSE(t.ProgressBar()->isVisible());
    EXPECT_EQ(t.MessageLabel()->geometry(), t.ProgressBar()->geometry());

    t.SetBounds(0, 1000);
    t.ShowProgress(true);
    // One short of the maximum: 999 of 1000 still counts as downloading and the bar stays.
    t.SetProgress(999);
    EXPECT_TRUE(t.ProgressBar()->isVisible());
    EXPECT_FALSE(t.MessageLabel()->isVisible());
    EXPECT_EQ(t.ProgressBar()->value(), 999);
    EXPECT_EQ(t.ProgressBar()->maximum(), 1000);
    for (int i = 0; i < GameListItem::kStarCount; ++i) EXPECT_FALSE(t.StarLabel(i)->isVisible());

    // The kept maximum of the bound game only raises the bar's.
    game.ProgressMax = 5000;
    // 4000 lies above the bar's own maximum of 1000. QProgressBar ignores a value outside its
    // range, so the tile must raise the maximum to 5000 before it sets the value.
    t.SetProgress(4000);
    EXPECT_EQ(t.ProgressBar()->maximum(), 5000);
    EXPECT_EQ(t.ProgressBar()->value(), 4000);
    // A smaller kept maximum must not shrink the range. The progress of 10 also equals it, so a
    // lowered range would make the download look complete.
    game.ProgressMax = 10;
    t.SetProgress(10);
    EXPECT_EQ(t.ProgressBar()->maximum(), 5000);

    t.ShowProgress(false);
    EXPECT_FALSE(t.ProgressBar()->isVisible());
    // Hiding the bar frees the strip, and the stars return without a new binding.
    for (int i = 0; i < GameListItem::kStarCount; ++i) EXPECT_TRUE(t.StarLabel(i)->isVisible());
}

TEST(GameListItemTest, EmptyRangeSaysNothingForTheNextGame) {
    GamesFolder folder;
    Host host;
    GameItem first = MakeGame(9);
    host.tile->SetGameItem(&first);
    // In a range of 0 to 0 the value 0 is already at the maximum, as 1000 is in a range up to
    // 1000. The next game must still start without the installing text.
    host.tile->SetBounds(0, 0);
    GameItem next = MakeGame(10);
    host.tile->SetGameItem(&next);
    EXPECT_FALSE(host.tile->MessageLabel()->isVisible());
}

// A download status, the progress then reported, and the status expected after it.
struct StatusCase {
    int before;
    int value;
    int after;
};

class GameListItemStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(GameListItemStatus, ProgressMovesStartToProcessing) {
    const StatusCase& c = GetParam();
    GamesFolder folder;
    Host host;
    GameItem game = MakeGame(11);
    host.tile->SetGameItem(&game);
    // Written into the bound game after the binding, so SetProgress alone decides what becomes of
    // it.
    game.DownloadStatus = c.before;
    host.tile->SetProgress(c.value);
    EXPECT_EQ(game.DownloadStatus, c.after);
}

// A progress above 0 moves 0 and 1 to 4. The states 17, 20 and 8 stay as they are, and a progress
// of 0 moves nothing.
INSTANTIATE_TEST_SUITE_P(Cases, GameListItemStatus,
                         ::testing::Values(StatusCase{0, 5, 4}, StatusCase{1, 5, 4}, StatusCase{17, 5, 17},
                                           StatusCase{20, 5, 20}, StatusCase{8, 5, 8}, StatusCase{0, 0, 0},
                                           StatusCase{1, 0, 1}),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                             // The name is built from both inputs, such as Status0Value5, so no
                             // two rows may repeat the same pair.
                             return "Status" + std::to_string(info.param.before) + "Value" +
                                    std::to_string(info.param.value);
                         });

TEST(GameListItemTest, SetBoundsStartsADownload) {
    GamesFolder folder;
    Host host;
    GameItem game = MakeGame(12);
    host.tile->SetGameItem(&game);
    // The failed look is put on first, so the checks below prove that a new range takes it off
    // again: the text is back and the red is gone.
    host.tile->ShowFailure();
    host.tile->SetBounds(10, 300);
    EXPECT_EQ(game.DownloadStatus, Code(PackageState::Started));
    EXPECT_EQ(host.tile->ProgressBar()->minimum(), 10);
    EXPECT_EQ(host.tile->ProgressBar()->maximum(), 300);
    EXPECT_TRUE(host.tile->ProgressBar()->isTextVisible());
    EXPECT_FALSE(host.tile->ProgressBar()->styleSheet().contains(QStringLiteral("#ff0000")));
    // An update that has begun keeps its own status. SetBounds must not turn it into a plain
    // start.
    game.DownloadStatus = Code(PackageState::UpdateStarted);
    host.tile->SetBounds(0, 300);
    EXPECT_EQ(game.DownloadStatus, Code(PackageState::UpdateStarted));
}

TEST(GameListItemTest, FailureShowsHalfTheMaximum) {
    GamesFolder folder;
    Host host;
    GameItem game = MakeGame(13);
    host.tile->SetGameItem(&game);
    host.tile->SetBounds(0, 7);
    host.tile->ShowProgress(true);
    host.tile->ShowFailure();
    // Integer division: 7 / 2 is 3. The bar stands half full for a failure, without its text and
    // in red.
    EXPECT_EQ(host.tile->ProgressBar()->value(), 3);
    EXPECT_FALSE(host.tile->ProgressBar()->isTextVisible());
    EXPECT_TRUE(host.tile->ProgressBar()->styleSheet().contains(QStringLiteral("#ff0000")));
}

TEST(GameListItemTest, MessageTakesTheBarsPlace) {
    GamesFolder folder;
    Host host;
    GameItem game = MakeGame(14);
    host.tile->SetGameItem(&game);
    host.tile->ShowProgress(true);
    host.tile->SetMessage(QStringLiteral("Waiting"));
    EXPECT_TRUE(host.tile->MessageLabel()->isVisible());
    EXPECT_FALSE(host.tile->ProgressBar()->isVisible());
    EXPECT_EQ(host.tile->MessageLabel()->text(), QStringLiteral("Waiting"));
    // An empty message hides the label and gives the strip back to the bar, which was switched on
    // before the message came.
    host.tile->SetMessage(QString());
    EXPECT_FALSE(host.tile->MessageLabel()->isVisible());
    EXPECT_TRUE(host.tile->ProgressBar()->isVisible());
}

TEST(GameListItemTest, DownloadingGameShowsItsBar) {
    GamesFolder folder;
    Host host;
    // With these statuses the binding alone brings up the bar. Neither ShowProgress nor
    // SetProgress is called.
    for (const int status : {1, 4, 17, 20}) {
        GameItem game = MakeGame(15);
        game.DownloadStatus = status;
        host.tile->SetGameItem(&game);
        EXPECT_TRUE(host.tile->IsProgressShown()) << status;
        EXPECT_TRUE(host.tile->ProgressBar()->isVisible()) << status;
        EXPECT_FALSE(host.tile->StarLabel(0)->isVisible()) << status;
    }
    host.tile->SetGameItem(nullptr);
}

TEST(GameListItemTest, RefreshFindsAPictureThatArrived) {
    GamesFolder folder;
    Host host;
    GameItem game = MakeGame(16, QStringLiteral("Ball"), false);
    host.tile->SetGameItem(&game);
    EXPECT_TRUE(host.tile->LoadingIcon()->isVisible());
    // The picture is put in place after the binding. The tile shows it once Refresh looks again,
    // so whoever stores a picture has to call Refresh.
    ASSERT_TRUE(GamesFolder::AddPicture(game.GameID));
    game.GameName = QStringLiteral("Renamed");
    game.ExeURL = QStringLiteral("http://games.example/play");  // a web game: installed
    host.tile->Refresh();
    EXPECT_FALSE(host.tile->LoadingIcon()->isVisible());
    EXPECT_TRUE(StyleNames(host.tile->PictureButton(),
                           game.GetPicturePath(AppInfo::GetInstance()->m_GamesPath, GameItem::PicMainSmall)));
    EXPECT_EQ(host.tile->NameLabel()->text(), QStringLiteral("Renamed"));
    EXPECT_FALSE(host.tile->UninstalledBadge()->isVisible());
}

// A game without its picture, by its package's state: while the package
// may still come the tile waits (loading icon, greyed buttons); once the
// package failed it shows the genre icon alone and opens the game.
struct PackageStateCase {
    const char* name;
    int style;
    // Goes into m_PicPackageFailed, which tells a package that failed from one that may still
    // come.
    bool failed;
    // Equal to failed in all four rows: without a picture the game can be opened just when there
    // is nothing left to wait for.
    bool opens;  // Play and the badge (and, in the home look, the picture and Add)
};

class GameListItemPackageState : public ::testing::TestWithParam<PackageStateCase> {};

TEST_P(GameListItemPackageState, WaitsOnlyForAPackageThatMayCome) {
    const PackageStateCase& c = GetParam();
    GamesFolder folder;
    Host host(c.style);
    GameItem game = MakeGame(21, QStringLiteral("Ball"), false);
    // Set before the binding, so the first drawing of the tile already follows the flag.
    game.m_PicPackageFailed = c.failed;
    host.tile->SetGameItem(&game);
    GameListItem& t = *host.tile;
    const bool home = c.style == GameListItem::Style_Home;

    EXPECT_EQ(t.LoadingIcon()->isVisible(), !c.failed);
    EXPECT_TRUE(StyleNames(t.PictureButton(), GetGameImagePath(QStringLiteral("icon_ball.png"))))
        << S(t.PictureButton()->styleSheet());
    EXPECT_EQ(t.PlayButton()->isEnabled(), c.opens);
    EXPECT_EQ(t.UninstalledBadge()->isEnabled(), c.opens);
    // Each look has its own greyed Play picture, so the name must fit the look under test.
    const QString greyPlay =
        home ? QStringLiteral("btn_home_play_grey.png") : QStringLiteral("btn_myGame_play_grey.png");
    EXPECT_EQ(StyleNames(t.PlayButton(), greyPlay), !c.opens);
    if (home) {
        EXPECT_EQ(t.PictureButton()->isEnabled(), c.opens);
        EXPECT_EQ(t.AddButton()->isEnabled(), c.opens);
        EXPECT_EQ(StyleNames(t.AddButton(), QStringLiteral("btn_home_add_grey.png")), !c.opens);
    } else {
        EXPECT_FALSE(t.PictureButton()->isEnabled());  // not installed
    }

    // Refresh keeps to the same rule, and a picture that arrives wins.
    t.Refresh();
    EXPECT_EQ(t.LoadingIcon()->isVisible(), !c.failed);
    // The failed flag stays set while the picture is added. The tile must go by the picture it
    // finds and not by the flag.
    ASSERT_TRUE(GamesFolder::AddPicture(game.GameID));
    t.Refresh();
    EXPECT_FALSE(t.LoadingIcon()->isVisible());
    EXPECT_TRUE(StyleNames(t.PictureButton(),
                           game.GetPicturePath(AppInfo::GetInstance()->m_GamesPath, GameItem::PicMainSmall)));

    // The click of a game whose package failed opens it.
    if (c.failed) {
        // The recorder is connected late, so it hears this click alone. Play reports through the
        // event loop, hence the wait.
        widgettest::EventRecorder events(host.tile, &GameListItem::onItemEvent);
        QTest::mouseClick(t.PlayButton(), Qt::LeftButton);
        ASSERT_TRUE(events.WaitFor(1));
        EXPECT_EQ(events.Code(0), GameListItem::Event_Detail);
        EXPECT_EQ(S(events.Item(0).GameID), S(game.GameID));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameListItemPackageState,
    ::testing::Values(PackageStateCase{"HomeWaiting", GameListItem::Style_Home, false, false},
                      PackageStateCase{"HomeFailed", GameListItem::Style_Home, true, true},
                      PackageStateCase{"MyGamesWaiting", GameListItem::Style_MyGames, false, false},
                      PackageStateCase{"MyGamesFailed", GameListItem::Style_MyGames, true, true}),
    [](const ::testing::TestParamInfo<PackageStateCase>& info) { return std::string(info.param.name); });

struct ExePathCase {
    const char* name;
    const char* before;
    // Whether the binding writes the expanded path back into the game.
    bool replaced;
};

class GameListItemExePath : public ::testing::TestWithParam<ExePathCase> {};

// SetGameItem changes the caller's game here: ExePath is expanded in place, and later users of the
// same game see the new path.
TEST_P(GameListItemExePath, ProgramFilesAtTheStart) {
    const ExePathCase& c = GetParam();
    GamesFolder folder;
    Host host;
    GameItem game = MakeGame(17);
    game.ExePath = QString::fromLatin1(c.before);
    host.tile->SetGameItem(&game);
    QString expected = QString::fromLatin1(c.before);
    // The folder is asked for at run time, so the expected path does not depend on the machine
    // that runs the test.
    if (c.replaced) expected.replace(QStringLiteral("%ProgramFiles%"), GetProgramFilesFolder());
    EXPECT_EQ(S(game.ExePath), S(expected));
}

// The placeholder is expanded when it stands at the start, in this exact spelling and just once.
// With a second one, as in Twice, the path stays wholly unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, GameListItemExePath,
                         ::testing::Values(ExePathCase{"AtStart", "%ProgramFiles%/Tavi/Game", true},
                                           ExePathCase{"Inside", "/games/%ProgramFiles%/Game", false},
                                           ExePathCase{"Twice", "%ProgramFiles%/a/%ProgramFiles%", false},
                                           ExePathCase{"OtherCase", "%programfiles%/Game", false},
                                           ExePathCase{"Empty", "", false}),
                         [](const ::testing::TestParamInfo<ExePathCase>& info) {
                             return std::string(info.param.name);
                         });

// Rows the catalogue may hold that must not reach a path or the markup.
TEST(GameListItemTest, BadRowsStayTexts) {
    GamesFolder folder;
    Host host;
    GameItem game = MakeGame(18);
    game.GameName = QStringLiteral("<img src=\"/etc/hostname\">Game");
    host.tile->SetGameItem(&game);
    // A QLabel guesses its format by default and would render this name as rich text with an
    // image. Plain text shows the tags as letters.
    EXPECT_EQ(host.tile->NameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(host.tile->NameLabel()->text(), game.GameName);

    // A GameID that ends the style sheet's url: the picture exists, yet
    // only the "no picture" rule is used.
    GameItem sly = MakeGame(19, QStringLiteral("Ball"), false);
    sly.GameID = QStringLiteral("x\")}QPushButton{background: red");
    // The ID passes the check for path names and its picture exists, so neither of these is what
    // brings up the fallback. The cause is the characters that would end the url in the style
    // sheet.
    ASSERT_TRUE(IsSafeGameId(sly.GameID));
    ASSERT_TRUE(GamesFolder::AddPicture(sly.GameID));
    ASSERT_TRUE(sly.HasPictures(AppInfo::GetInstance()->m_GamesPath));
    host.tile->SetGameItem(&sly);
    // The word comes from the ID, so its absence shows that the ID did not get into the sheet.
    EXPECT_FALSE(host.tile->PictureButton()->styleSheet().contains(QStringLiteral("red")))
        << S(host.tile->PictureButton()->styleSheet());

    // A GameID that would lead out of the games folder has no picture.
    for (const char* id : {"..", "a/b", "a\\b", " "}) {
        GameItem bad = MakeGame(20, QStringLiteral("Racing"), false);
        bad.GameID = QString::fromLatin1(id);
        host.tile->SetGameItem(&bad);
        EXPECT_TRUE(host.tile->LoadingIcon()->isVisible()) << id;
        EXPECT_TRUE(
            StyleNames(host.tile->PictureButton(), GetGameImagePath(QStringLiteral("icon_racing.png"))))
            << id;
    }
    // The games of this test are destroyed before the host, so the tile is unbound first.
    host.tile->SetGameItem(nullptr);
}
