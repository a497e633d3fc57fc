// The tile and the view in a program folder without pictures: every widget
// that would show a missing file is left without a picture, and the rest
// works as before.
#include "widgettest.h"

#include <tavi/catalogue/gamelistitem.h>
#include <tavi/catalogue/gamelistview.h>

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using widgettest::GamesFolder;
using widgettest::MakeGame;
using widgettest::MakeGames;
using widgettest::S;

TEST(BareFolderTest, NoPictureFolder) {
    ASSERT_FALSE(QFileInfo::exists(GetGameImagePath(QStringLiteral("icon_others.png"))))
        << "this test wants a program folder without pictures";
}

TEST(BareFolderTest, TileWithoutPictures) {
    GamesFolder folder;
    QWidget window;
    window.resize(500, 200);
    auto* tile = new GameListItem(*AppInfo::GetInstance(), &window);
    window.show();
    for (const int style : {GameListItem::Style_Home, GameListItem::Style_MyGames}) {
        tile->SetShowStyle(style);
        GameItem game = MakeGame(1, QStringLiteral("Racing"), false);
        tile->SetGameItem(&game);
        EXPECT_TRUE(tile->isVisible());
        // No genre icon and no default icon: the picture button draws none.
        EXPECT_FALSE(tile->PictureButton()->styleSheet().contains(QStringLiteral("url(")))
            << S(tile->PictureButton()->styleSheet());
        EXPECT_EQ(tile->PictureButton()->size(), QSize(75, 75));
        EXPECT_TRUE(tile->LoadingIcon()->pixmap().isNull());
        for (int i = 0; i < GameListItem::kStarCount; ++i) EXPECT_TRUE(tile->StarLabel(i)->pixmap().isNull());
        for (int d = 0; d < GameListItem::kDeviceCount; ++d)
            EXPECT_TRUE(tile->DeviceIcon(d)->pixmap().isNull());
        // Picture buttons without their picture have no size.
        EXPECT_EQ(tile->PlayButton()->size(), QSize(0, 0));
        EXPECT_EQ(tile->UninstalledBadge()->size(), QSize(0, 0));
        EXPECT_EQ(tile->NameLabel()->text(), game.GameName);
        tile->SetBounds(0, 100);
        tile->ShowProgress(true);
        tile->SetProgress(40);
        EXPECT_EQ(tile->ProgressBar()->value(), 40);
        tile->SetGameItem(nullptr);
    }
}

TEST(BareFolderTest, ViewWithoutPictures) {
    GamesFolder folder;
    GameListView view{*AppInfo::GetInstance()};
    view.resize(883, 290);
    view.SetShowStyle(GameListView::Style_Home);
    view.show();
    EXPECT_TRUE(view.BackgroundLabel()->pixmap().isNull());
    EXPECT_FALSE(view.HeaderBar()->styleSheet().contains(QStringLiteral("url(")));
    view.SetGameItems(MakeGames(9));
    EXPECT_EQ(view.GetLastPage(), 1);
    widgettest::EventRecorder events(&view, &GameListView::onItemEvent);
    // A game with its own picture still opens from its tile.
    GamesFolder::AddPicture(widgettest::Id(0));
    view.RefreshPage();
    GameListItem* tile = view.ListItems()[0];
    ASSERT_TRUE(tile->PictureButton()->isEnabled());
    QTest::mouseClick(tile->PictureButton(), Qt::LeftButton);
    ASSERT_TRUE(events.WaitFor(1));
    EXPECT_EQ(events.Code(0), GameListItem::Event_Detail);
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(883, 290));
}
