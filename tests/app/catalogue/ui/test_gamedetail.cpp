// The game detail panel on real widgets, offscreen: its places, the action
// button through the package states as a user presses it, the stars, the
// not-installed notice, the big picture, Add, Upload and Editor, and the
// panel's own copy of its game.
#include "detailtest.h"

#include <tavi/catalogue/detailtab.h>
#include <tavi/catalogue/gamedetail.h>
#include <tavi/core/widgethelper.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

using detailtest::MakeGameFolder;
using detailtest::ProgramSettings;
using detailtest::RecordedCalls;
using detailtest::WaitForShownPage;
using detailtest::WriteFile;
using widgettest::EventRecorder;
using widgettest::GamesFolder;
using widgettest::Id;
using widgettest::MakeGame;
using widgettest::PictureSize;
using widgettest::S;
using widgettest::WaitUntil;
namespace cat = tavi::catalogue;

namespace {

// Puts a GameDetail into a window of 900 by 440 for the given device kind. The base class is built
// first, so its widget exists by the time the member below copies the pointer; panel is a second
// name for it, not a second owner.
struct ShownPanel : detailtest::DeviceHost<GameDetail> {
    GameDetail* panel = widget;
    explicit ShownPanel(int deviceKind = cat::Player_NoDevice) : DeviceHost(deviceKind, QSize(900, 440)) {}
};

// A press as the user makes it: the click, then the panel's queued
// handling of it.
void Press(GameDetail& panel, QPushButton* button) {
    // The click only queues the panel's handling. Sending the posted MetaCall events for this one
    // object runs that handling now, so callers can check the result straight after Press without
    // waiting.
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(&panel, QEvent::MetaCall);
}

bool ShowsPicture(const QLabel* label, const QString& name) {
    const QPixmap shown = label->pixmap();
    // Copies of a pixmap share its cache key, so equal keys mean that the label holds the very
    // picture from the cache and not one that looks alike. The null check comes first because
    // every null pixmap has key 0, and a picture missing on both sides would otherwise match.
    return !shown.isNull() && shown.cacheKey() == LoadCachedPixmap(GetGameImagePath(name)).cacheKey();
}

// The action button shows base + ".png" (and its hover and pressed
// pictures), or base + "_grey.png" in every state.
bool Shows(const QPushButton* button, const char* picture) {
    // The name has to be given with its ending: "btn_big_download.png" is not found in a style
    // sheet that names only "btn_big_download_grey.png", so the two states stay distinct.
    return button->styleSheet().contains(QString::fromLatin1(picture));
}

// A game of the panel: with a package link on the download server, with its
// program installed in the games folder.
GameItem PanelGame(int i, bool link, bool installed) {
    GameItem g = MakeGame(i);
    if (link)
        g.DownloadStdLink = QStringLiteral("http://127.0.0.1/packages/") + g.GameID + QStringLiteral(".zip");
    // Being installed is expressed by ExeName and a file at that path. DownloadStatus is left
    // alone, so the panel has to work out the installed state for itself.
    if (installed) {
        g.ExeName = AppInfo::GetInstance()->m_GamesPath + g.GameID + QStringLiteral("/bin_S/game.bin");
        WriteFile(g.ExeName, "program");
    }
    return g;
}

// What one press must lead to. Presses of a case follow each other on the same panel, so each
// result starts from the one before it.
struct PressResult {
    int emitted;  // the action sent, -1 for none
    int status;   // the panel's copy afterwards
    const char* picture;
    bool enabled;
};

// One game shown to a fresh panel. The two status columns differ because showing a game can change
// the panel's copy alone or the caller's item as well: an installed game without update goes from
// None to Installed in the copy only, while one with a waiting update goes from Installed to None
// in both.
struct ActionCase {
    const char* name;
    bool link;
    bool installed;
    bool updateFlag;
    int status;
    int shownStatus;   // the panel's copy once shown
    int callerStatus;  // the caller's item once shown
    const char* picture;
    bool enabled;
    std::vector<PressResult> presses;
};

}  // namespace

TEST(GameDetailTest, PartsInTheirPlaces) {
    GamesFolder games;
    ProgramSettings settings;
    MakeGameFolder(Id(1));
    GameItem game = PanelGame(1, true, false);
    // The game icons checked further down do not follow this device: the joystick icon is grey
    // although the panel is built for a controller. The device shows only in what the web page is
    // told at the end.
    ShownPanel s(cat::Player_Controller);
    GameDetail& p = *s.panel;
    EXPECT_EQ(p.size(), PictureSize(QStringLiteral("GameDetailBackGround.png")));
    EXPECT_EQ(p.Tab()->pos(), QPoint(300, 65));
    EXPECT_EQ(p.AddButton()->geometry(),
              QRect(QPoint(36, 320), PictureSize(QStringLiteral("btn_big_add.png"))));
    EXPECT_EQ(p.ActionButton()->pos(), QPoint(159, 320));
    // No game has been set yet, so this is the picture the button is built with.
    EXPECT_TRUE(Shows(p.ActionButton(), "btn_big_start.png"));
    EXPECT_EQ(p.UploadButton()->pos(), QPoint(36, 366));
    EXPECT_EQ(p.EditorButton()->pos(), QPoint(159, 366));

    p.SetGameItem(game, QStringLiteral("enu"));
    EXPECT_EQ(p.TitleLabel()->geometry(), QRect(30, 5, 500, 25));
    EXPECT_EQ(p.TitleLabel()->styleSheet(), QStringLiteral("QLabel{font: 14pt; color: white}"));
    EXPECT_EQ(p.PictureLabel()->geometry(), QRect(33, 62, 237, 143));
    EXPECT_EQ(p.NoticeLabel()->pos(), QPoint(33, 62));
    EXPECT_EQ(p.DeviceIcon(GameListItem::Device_Android)->pos(), QPoint(118, 265));
    EXPECT_EQ(p.DeviceIcon(GameListItem::Device_Phone)->pos(), QPoint(148, 265));
    EXPECT_EQ(p.DeviceIcon(GameListItem::Device_Joystick)->pos(), QPoint(178, 265));
    EXPECT_TRUE(
        ShowsPicture(p.DeviceIcon(GameListItem::Device_Phone), QStringLiteral("icon_glow_iphone.png")));
    EXPECT_TRUE(
        ShowsPicture(p.DeviceIcon(GameListItem::Device_Joystick), QStringLiteral("icon_grey_joystick.png")));
    // isVisibleTo(&p) asks whether the icon would show if the panel did, which keeps the answer
    // independent of the window's state.
    for (int d : {GameListItem::Device_Speech, GameListItem::Device_Mouse, GameListItem::Device_Keyboard})
        EXPECT_FALSE(p.DeviceIcon(d)->isVisibleTo(&p)) << d;
    EXPECT_EQ(p.DeviceIcon(GameListItem::Device_Mouse)->pos(), QPoint(160, 265));

    // The Operation page, told the panel's device.
    EXPECT_EQ(p.Tab()->CurrentTab(), DetailTab::Tab_Operation);
    ASSERT_TRUE(WaitForShownPage(p.Tab()->WebView(), QStringLiteral("operation")));
    // The calls reach the page some time after its text is there, so they are waited for
    // separately. Their order counts, and Player_Controller arrives as "joystick".
    EXPECT_TRUE(
        WaitUntil([&] { return RecordedCalls(p.Tab()->WebView()) == QStringLiteral("hideVideo,joystick"); }));
}

TEST(GameDetailTest, ActionButtonFollowsThePackageState) {
    // For a game not installed, the first press only moves the copy from None to Started and sends
    // nothing; the second moves it to Transferring, sends DT_Save_DN_Status and greys the button.
    // A cancelled download (Deleted) gets there in one press. The status 77 matches no step: it is
    // kept as it is and the button is disabled.
    const ActionCase cases[] = {
        {"no package link",
         false,
         false,
         false,
         Code(PackageState::None),
         Code(PackageState::None),
         Code(PackageState::None),
         "btn_big_start.png",
         true,
         {{DT_Play, Code(PackageState::None), "btn_big_start.png", true},
          {DT_Play, Code(PackageState::None), "btn_big_start.png", true}}},
        {"installed without update",
         true,
         true,
         false,
         Code(PackageState::None),
         Code(PackageState::Installed),
         Code(PackageState::None),
         "btn_big_start.png",
         true,
         {{DT_Play, Code(PackageState::Installed), "btn_big_start.png", true}}},
        {"update waiting on an installed game",
         true,
         true,
         true,
         Code(PackageState::Installed),
         Code(PackageState::None),
         Code(PackageState::None),
         "btn_big_update.png",
         true,
         {{-1, Code(PackageState::Started), "btn_big_download.png", true},
          {DT_Save_DN_Status, Code(PackageState::Transferring), "btn_big_download_grey.png", false}}},
        {"not installed",
         true,
         false,
         false,
         Code(PackageState::None),
         Code(PackageState::None),
         Code(PackageState::None),
         "btn_big_download.png",
         true,
         {{-1, Code(PackageState::Started), "btn_big_download.png", true},
          {DT_Save_DN_Status, Code(PackageState::Transferring), "btn_big_download_grey.png", false}}},
        {"cancelled download",
         true,
         false,
         false,
         Code(PackageState::Deleted),
         Code(PackageState::Deleted),
         Code(PackageState::Deleted),
         "btn_big_download.png",
         true,
         {{DT_Save_DN_Status, Code(PackageState::Transferring), "btn_big_download_grey.png", false}}},
        {"downloading",
         true,
         false,
         false,
         Code(PackageState::Transferring),
         Code(PackageState::Transferring),
         Code(PackageState::Transferring),
         "btn_big_download_grey.png",
         false,
         {}},
        {"a status no step knows", true, true, true, 77, 77, 77, "btn_big_start.png", false, {}},
    };
    GamesFolder games;
    ProgramSettings settings;
    int i = 0;
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a game number of its own, so a program file written for an installed case
        // cannot make a later game look installed.
        GameItem game = PanelGame(++i, c.link, c.installed);
        game.IsNeedUpdateFlag = c.updateFlag;
        game.DownloadStatus = c.status;
        // A new panel for each case, so neither the status nor the button picture can carry over.
        ShownPanel s;
        GameDetail& p = *s.panel;
        // Attached before the game is shown: an action sent merely by showing it would upset the
        // count at the first press.
        EventRecorder actions(&p, &GameDetail::DetailAction);
        p.SetGameItem(game, QStringLiteral("enu"));
        EXPECT_EQ(p.GetGameItem().DownloadStatus, c.shownStatus);
        // Checked beside the panel's copy because showing a game may write to the caller's item,
        // as it does for the waiting update.
        EXPECT_EQ(game.DownloadStatus, c.callerStatus);
        EXPECT_TRUE(Shows(p.ActionButton(), c.picture)) << S(p.ActionButton()->styleSheet());
        EXPECT_EQ(p.ActionButton()->pos(), QPoint(159, 320));
        EXPECT_EQ(p.ActionButton()->isEnabled(), c.enabled);

        // How many actions should have been sent so far. For the game not installed it is 0 after
        // the first press and 1 after the second, so an unexpected action fails the count even
        // where the press expects none.
        qsizetype sent = 0;
        for (size_t n = 0; n < c.presses.size(); ++n) {
            SCOPED_TRACE(n);
            const PressResult& r = c.presses[n];
            Press(p, p.ActionButton());
            if (r.emitted >= 0) {
                // This is an assertion because the lines below index the recorded action; with
                // none recorded, sent - 1 would point past the end.
                ASSERT_EQ(actions.Count(), ++sent);
                EXPECT_EQ(actions.Code(sent - 1), r.emitted);
                EXPECT_EQ(actions.Item(sent - 1).GameID, game.GameID);
                // The action carries the status from after the press, so a receiver that stores it
                // stores the new state.
                EXPECT_EQ(actions.Item(sent - 1).DownloadStatus, p.GetGameItem().DownloadStatus);
            }
            EXPECT_EQ(actions.Count(), sent);
            EXPECT_EQ(p.GetGameItem().DownloadStatus, r.status);
            EXPECT_TRUE(Shows(p.ActionButton(), r.picture)) << S(p.ActionButton()->styleSheet());
            EXPECT_EQ(p.ActionButton()->isEnabled(), r.enabled);
        }
        // The presses changed the panel's copy only.
        EXPECT_EQ(game.DownloadStatus, c.callerStatus);
    }
}

// The notice needs two things at once: the game is not installed and its play type is "3". The
// second and third cases each lack one of them. The title depends on installation alone.
TEST(GameDetailTest, StarsNoticeAndTitle) {
    struct Case {
        const char* name;
        bool installed;
        const char* playType;
        int stars;
        bool notice;
        const char* title;
    } cases[] = {
        {"not installed, played from its own program", false, "3", 4, true, "Game 1 (Not Installed)"},
        {"not installed", false, "1", 0, false, "Game 2 (Not Installed)"},
        {"installed", true, "3", 5, false, "Game 3"},
        {"stars beyond the row", true, "1", 9, false, "Game 4"},
    };
    GamesFolder games;
    ProgramSettings settings;
    // One panel serves all cases, so each game must undo what the last one left: the second, with
    // no stars, has to empty the four that the first filled.
    ShownPanel s;
    GameDetail& p = *s.panel;
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameItem game = PanelGame(++i, true, c.installed);
        game.PlayGameType = QString::fromLatin1(c.playType);
        game.Star = c.stars;
        p.SetGameItem(game, QStringLiteral("enu"));
        EXPECT_EQ(S(p.TitleLabel()->text()), c.title);
        EXPECT_EQ(p.NoticeLabel()->isVisibleTo(&p), c.notice);
        int full = 0;
        for (int star = 0; star < GameDetail::kStarCount; ++star) {
            EXPECT_EQ(p.StarLabel(star)->pos(), QPoint(700 + 20 * star, 10));
            // ShowsPicture gives a bool, which adds 1 for each full star. With Star at 9 the sum
            // stops at kStarCount, as there are no further labels to fill.
            full += ShowsPicture(p.StarLabel(star), QStringLiteral("star_full.png"));
        }
        EXPECT_EQ(full, std::min(c.stars, GameDetail::kStarCount));
    }
}

TEST(GameDetailTest, BigPictureIsTheGamesOwnOrNone) {
    GamesFolder games;
    ProgramSettings settings;
    ShownPanel s;
    GameDetail& p = *s.panel;
    GameItem withPicture = PanelGame(1, true, false);
    // At 400 by 100 the picture has a different shape from its 237 by 143 place, so the size check
    // below proves that it is stretched to fill it. One flat colour lets a single pixel stand for
    // the scaled result.
    QImage big(400, 100, QImage::Format_RGB32);
    big.fill(QColor(200, 30, 30));
    // Saved before SetGameItem, which is when the panel looks for the file.
    ASSERT_TRUE(big.save(
        withPicture.GetPicturePath(AppInfo::GetInstance()->m_GamesPath, GameItem::PicMainBig), "PNG"));
    p.SetGameItem(withPicture, QStringLiteral("enu"));
    ASSERT_FALSE(p.PictureLabel()->pixmap().isNull());
    EXPECT_EQ(p.PictureLabel()->pixmap().size(), QSize(237, 143));
    EXPECT_EQ(p.PictureLabel()->pixmap().toImage().pixelColor(100, 70), QColor(200, 30, 30));

    // The next game has no picture of its own: it shows none, never the
    // last game's.
    GameItem without = PanelGame(2, true, false);
    p.SetGameItem(without, QStringLiteral("enu"));
    EXPECT_TRUE(p.PictureLabel()->pixmap().isNull());

    // A picture file that is no picture shows none either.
    ASSERT_TRUE(WriteFile(without.GetPicturePath(AppInfo::GetInstance()->m_GamesPath, GameItem::PicMainBig),
                          "not a picture"));
    // The good picture is shown again first. Without that the label would still be empty from the
    // earlier check, and the test would pass even if the unreadable file left the old picture
    // standing.
    p.SetGameItem(withPicture, QStringLiteral("enu"));
    p.SetGameItem(without, QStringLiteral("enu"));
    EXPECT_TRUE(p.PictureLabel()->pixmap().isNull());
}

TEST(GameDetailTest, EditorOnlyWithTheGamesCommandFile) {
    struct Case {
        const char* name;
        const char* gameId;
        const char* language;
        bool file;
        bool enabled;
    } cases[] = {
        {"command file for the language", "G0001", "enu", true, true},
        {"no command file", "G0002", "enu", false, false},
        {"command file of another language", "G0003", "chs", true, false},
        {"blank GameID", "  ", "enu", false, false},
        {"language leading elsewhere", "G0004", "../enu", false, false},
    };
    GamesFolder games;
    ProgramSettings settings;
    // The panel is kept through the loop, so the button enabled by the first case must be disabled
    // again by the second.
    ShownPanel s;
    GameDetail& p = *s.panel;
    EventRecorder actions(&p, &GameDetail::DetailAction);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameItem game = MakeGame(1);
        game.GameID = QString::fromLatin1(c.gameId);
        if (c.file) {
            // The file is written for "enu" whatever language the case asks for. That is how
            // G0003, asked for in "chs", has a command file and still gets no editor.
            ASSERT_TRUE(WriteFile(GetGameCommandXmlPath(game.GameID, QStringLiteral("enu")), "<x/>"));
        }
        p.SetGameItem(game, QString::fromLatin1(c.language));
        // A blank GameID and a language with a path in it must both leave the button off.
        EXPECT_EQ(p.EditorButton()->isEnabled(), c.enabled);
        EXPECT_EQ(p.EditorButton()->pos(), QPoint(159, 366));
        EXPECT_TRUE(Shows(p.EditorButton(), c.enabled ? "btn_big_pro_over.png" : "btn_big_pro_grey.png"));
    }
    // The last enabled one sends its action.
    GameItem game = MakeGame(1);
    // Relies on the file the first case wrote for G0001: the button has to be enabled here, or the
    // press would send nothing. The count of 1 also shows that none of the games shown in the loop
    // sent an action.
    p.SetGameItem(game, QStringLiteral("enu"));
    Press(p, p.EditorButton());
    ASSERT_EQ(actions.Count(), 1);
    EXPECT_EQ(actions.Code(0), DT_Editor);
}

TEST(GameDetailTest, AddAndUpload) {
    GamesFolder games;
    ProgramSettings settings;
    ShownPanel s;
    GameDetail& p = *s.panel;
    EventRecorder actions(&p, &GameDetail::DetailAction);
    GameItem mine = MakeGame(1);
    // Set before the panel takes its copy; a later change to this item would not reach the Add
    // button.
    mine.IsMyGame = true;
    p.SetGameItem(mine, QStringLiteral("enu"));
    EXPECT_FALSE(p.AddButton()->isEnabled());
    EXPECT_TRUE(Shows(p.AddButton(), "btn_big_add_grey.png"));
    EXPECT_FALSE(p.UploadButton()->isEnabled());
    EXPECT_TRUE(Shows(p.UploadButton(), "btn_big_upload_grey.png"));

    GameItem other = MakeGame(2);
    p.SetGameItem(other, QStringLiteral("enu"));
    // Showing a game that is not the user's own turns the button on again. It is an assertion
    // because a disabled button ignores the click, and the press below would then fail for the
    // wrong reason.
    ASSERT_TRUE(p.AddButton()->isEnabled());
    EXPECT_TRUE(Shows(p.AddButton(), "btn_big_add_over.png"));
    Press(p, p.AddButton());
    ASSERT_EQ(actions.Count(), 1);
    EXPECT_EQ(actions.Code(0), DT_Add);
    EXPECT_EQ(actions.Item(0).GameID, Id(2));
    // The press itself switches the button off, without waiting for the receiver, so the same game
    // cannot be added by a second press.
    EXPECT_FALSE(p.AddButton()->isEnabled());
    EXPECT_TRUE(Shows(p.AddButton(), "btn_big_add_grey.png"));
    EXPECT_EQ(p.AddButton()->pos(), QPoint(36, 320));
    // Upload is off whatever the game.
    Press(p, p.UploadButton());
    // The count is still the one from Add: a disabled Upload button swallows the click.
    EXPECT_EQ(actions.Count(), 1);
}

TEST(GameDetailTest, ThePanelKeepsItsOwnCopy) {
    GamesFolder games;
    ProgramSettings settings;
    MakeGameFolder(Id(1));
    ShownPanel s;
    GameDetail& p = *s.panel;
    EventRecorder actions(&p, &GameDetail::DetailAction);
    {
        // The catalogue's list, gone after the panel was shown (a
        // language switch reloads it).
        auto list = std::make_unique<std::vector<GameItem>>(1, PanelGame(1, false, false));
        // The list is destroyed at the end of this block. Everything after it works only if the
        // panel copied the item and kept no pointer into the list.
        p.SetGameItem(list->front(), QStringLiteral("enu"));
        EXPECT_NE(&p.GetGameItem(), &list->front());
    }
    // The tab points at the panel's copy instead of holding another one, so both always see the
    // same game and the copy must live as long as the tab uses it.
    EXPECT_EQ(p.Tab()->GetGameItem(), &p.GetGameItem());
    EXPECT_EQ(p.GetGameItem().GameID, Id(1));
    ASSERT_TRUE(WaitForShownPage(p.Tab()->WebView(), QStringLiteral("operation")));
    p.ShowDetailTab(DetailTab::Tab_GameScreen);
    ASSERT_TRUE(WaitForShownPage(p.Tab()->WebView(), QStringLiteral("gamescreen")));
    // A refresh keeps the page the user chose and does not fall back to Operation.
    p.RefreshDetailTab();
    EXPECT_EQ(p.Tab()->CurrentTab(), DetailTab::Tab_GameScreen);
    // Shown whether or not the game has one.
    p.ShowDetailTab(DetailTab::Tab_Commands);
    EXPECT_EQ(p.Tab()->CurrentTab(), DetailTab::Tab_Commands);
    EXPECT_TRUE(WaitForShownPage(p.Tab()->WebView(), QString()));

    // A receiver that changes the item it is handed changes nothing here.
    QObject::connect(&p, &GameDetail::DetailAction, &p,
                     [](Detail, GameItem& item) { item.GameID = QStringLiteral("changed"); });
    // Slots run in the order they were connected, so the recorder notes the action before the
    // lambda overwrites the GameID. The lambda takes the item by reference, so the panel's own id
    // survives only if the panel hands out something other than its copy.
    Press(p, p.ActionButton());
    ASSERT_EQ(actions.Count(), 1);
    EXPECT_EQ(p.GetGameItem().GameID, Id(1));
}

TEST(GameDetailTest, HidingAndShowingThePanelRestoresItsPage) {
    GamesFolder games;
    ProgramSettings settings;
    MakeGameFolder(Id(1));
    MakeGameFolder(Id(2));
    ShownPanel s(cat::Player_Phone);
    GameDetail& p = *s.panel;
    GameItem first = PanelGame(1, false, false);
    p.SetGameItem(first, QStringLiteral("enu"));
    TaviWebView* view = p.Tab()->WebView();
    ASSERT_TRUE(WaitForShownPage(view, QStringLiteral("operation")));
    // A page other than the default is chosen, so that coming back to it after hiding can be told
    // from simply starting over at Operation.
    p.ShowDetailTab(DetailTab::Tab_GameScreen);
    ASSERT_TRUE(WaitForShownPage(view, QStringLiteral("gamescreen")));

    p.hide();
    // Hiding empties the view instead of leaving the page running out of sight. This is waited for
    // before show(), or the next check could be met by the old page.
    EXPECT_TRUE(WaitForShownPage(view, QString()));
    p.show();
    EXPECT_TRUE(WaitForShownPage(view, QStringLiteral("gamescreen")));
    // The page that comes back has to be told the device again; Player_Phone arrives as "iphone".
    EXPECT_TRUE(WaitUntil([&] { return RecordedCalls(view) == QStringLiteral("hideVideo,iphone"); }));

    // The next game, shown without a language code and without a Commands
    // page, still gets its own Operation page, never the last game's.
    GameItem second = PanelGame(2, false, false);
    // This page carries its own text, "operation 2", so it cannot be mistaken for the first game's
    // "operation".
    WriteFile(JoinPath(AppInfo::GetInstance()->m_GamesPath, Id(2)) + QStringLiteral("/motion_enu.html"),
              detailtest::FixturePage(QStringLiteral("operation 2")));
    // With an empty language code the panel still finds motion_enu.html. The tab also returns to
    // Operation, although GameScreen was the current one for the first game.
    p.SetGameItem(second, QString());
    EXPECT_EQ(p.Tab()->CurrentTab(), DetailTab::Tab_Operation);
    EXPECT_TRUE(WaitForShownPage(view, QStringLiteral("operation 2")));
}

TEST(GameDetailTest, Picture) {
    // Optional: with this variable set, the picture is also saved to that directory for viewing.
    // The checks run either way.
    const QByteArray dir = qgetenv("TAVI_TEST_GRAB_DIR");
    GamesFolder games;
    ProgramSettings settings;
    MakeGameFolder(Id(1));
    GameItem game = PanelGame(1, true, false);
    game.GameName = QStringLiteral("Tennis Court");
    game.GameDescription = QStringLiteral("A game of tennis played with the phone as the racket.");
    game.Star = 3;
    game.PlayGameType = QStringLiteral("3");
    game.IsSupportJoystick = true;
    // Exactly twice the 237 by 143 place in both directions, so it is scaled without distortion.
    QImage big(474, 286, QImage::Format_RGB32);
    big.fill(QColor(40, 120, 200));
    ASSERT_TRUE(
        big.save(game.GetPicturePath(AppInfo::GetInstance()->m_GamesPath, GameItem::PicMainBig), "PNG"));
    ShownPanel s(cat::Player_Phone);
    s.window.resize(s.panel->size());
    s.panel->SetGameItem(game, QStringLiteral("enu"));
    ASSERT_TRUE(WaitForShownPage(s.panel->Tab()->WebView(), QStringLiteral("operation")));
    // The page's text can be there before it is painted. The promise resolves in an animation
    // frame, which gives the page the chance to draw before the panel is grabbed.
    detailtest::RunScript(
        s.panel->Tab()->WebView()->page(),
        QStringLiteral("new Promise(function(r){requestAnimationFrame(function(){r(1)})})"));
    const QImage shot = s.panel->grab().toImage();
    // Equal sizes mean that one image pixel is one widget pixel, so widget coordinates can be used
    // on the image. The pixel read next is (133, 162): 100 in and 100 down from the picture's
    // corner at (33, 62), well inside its place.
    ASSERT_EQ(shot.size(), s.panel->size());
    // The big picture fills its place.
    EXPECT_EQ(shot.pixelColor(33 + 100, 62 + 100), QColor(40, 120, 200));
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/gamedetail.png")));
    }
}
