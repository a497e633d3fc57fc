// The game detail pages on a real web view, offscreen: the pages of a game
// folder driven through the tab buttons, the placeholder, the page
// functions each page load calls for player 1's device, hiding and showing,
// the Introduction's limits (what it may reach, against loopback servers),
// pages too large to hand over whole, and what bad folders, files and game
// IDs give.
#include "detailtest.h"
#include "httpserver.h"
#include "qt_desktoprecorder.h"

#include <tavi/catalogue/detailtab.h>
#include <tavi/catalogue/playerdevice.h>
#include <tavi/core/shellopen.h>

#include <QBuffer>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QWebEngineScript>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using detailtest::FixturePage;
using detailtest::MakeGameFolder;
using detailtest::ProgramSettings;
using detailtest::RecordedCalls;
using detailtest::RunScript;
using detailtest::ShownPage;
using detailtest::WaitForLoads;
using detailtest::WaitForOwnPicture;
using detailtest::WaitForShownPage;
using detailtest::WriteFile;
using widgettest::GamesFolder;
using widgettest::Id;
using widgettest::MakeGame;
using widgettest::S;
using widgettest::WaitUntil;
namespace cat = tavi::catalogue;

namespace {

// A shown tab (its first, empty page loaded).
struct ShownTab : detailtest::DeviceHost<DetailTab> {
    // The host's widget under a shorter name. Base classes are constructed before members, so the
    // host's constructor has finished when this pointer is copied.
    DetailTab* tab = widget;
    std::unique_ptr<QSignalSpy> loads;
    // Waits for one finished load, so that a test's own ShowTab does not race the empty first
    // page. The check is an EXPECT because gtest's ASSERT macros return from the function, which
    // does not compile in a constructor.
    explicit ShownTab(int deviceKind = cat::Player_NoDevice) : DeviceHost(deviceKind, QSize(600, 400)) {
        loads = std::make_unique<QSignalSpy>(tab->WebView(), &QWebEngineView::loadFinished);
        EXPECT_TRUE(WaitForLoads(*loads, 1, tab->WebView()));
    }
    TaviWebView* View() const { return tab->WebView(); }
    // A button's state is read from the picture named in its style sheet: green for the current
    // tab, over for another that can be chosen, grey for Commands without a page.
    QString Style(int t) const { return tab->TabButton(t)->styleSheet(); }
};

// Gives an empty string when the script's result has no text form, so a failed script shows up as
// a mismatch with the expected text.
QString PageScript(ShownTab& s, const QString& script) {
    return RunScript(s.View()->page(), script).toString();
}

}  // namespace

// The game folder starts without Setting_enu.html, so Commands is grey at first. The test then
// adds that file, changes it and ends on the Introduction, all with one tab, so each step builds
// on the state left by the one before.
TEST(DetailTabTest, EnuPagesWithoutACommandsPage) {
    GamesFolder games;
    ProgramSettings settings(QStringLiteral("enu"));
    MakeGameFolder(Id(1));
    GameItem game = MakeGame(1);
    ShownTab s;
    DetailTab& tab = *s.tab;
    EXPECT_EQ(tab.CurrentTab(), DetailTab::Tab_None);
    // Before a page is chosen the view is 260 high. The first ShowTab makes it 285, checked below,
    // with the same corner and width.
    EXPECT_EQ(s.View()->geometry(), QRect(7, 50, 540, 260));
    // The steps between the buttons are 139, 138 and 138 pixels, not one fixed width, so each
    // position is checked by itself.
    EXPECT_EQ(tab.TabButton(DetailTab::Tab_Introduction)->pos(), QPoint(0, 0));
    EXPECT_EQ(tab.TabButton(DetailTab::Tab_Operation)->pos(), QPoint(139, 0));
    EXPECT_EQ(tab.TabButton(DetailTab::Tab_GameScreen)->pos(), QPoint(277, 0));
    EXPECT_EQ(tab.TabButton(DetailTab::Tab_Commands)->pos(), QPoint(415, 0));
    EXPECT_FALSE(tab.TabButton(DetailTab::Tab_Commands)->isEnabled());

    // The tab reads this same object again for later pages: the description set near the end of
    // the test shows without another SetGameItem. The item must therefore stay alive as long as
    // pages are chosen.
    tab.SetGameItem(&game);
    tab.ShowTab(DetailTab::Tab_Operation, QStringLiteral("enu"));
    EXPECT_EQ(tab.CurrentTab(), DetailTab::Tab_Operation);
    ASSERT_TRUE(WaitForShownPage(s.View(), QStringLiteral("operation")));
    EXPECT_EQ(s.View()->geometry(), QRect(7, 50, 540, 285));
    // The pictures are numbered from 1 in tab order: 2 is Operation, 3 GameScreen and 4 Commands.
    EXPECT_TRUE(s.Style(DetailTab::Tab_Operation).contains(QStringLiteral("detail_tab_2_green.png")));
    EXPECT_FALSE(s.Style(DetailTab::Tab_Operation).contains(QStringLiteral("detail_tab_2_over.png")));
    EXPECT_TRUE(s.Style(DetailTab::Tab_Commands).contains(QStringLiteral("detail_tab_4_grey.png")));
    EXPECT_FALSE(tab.TabButton(DetailTab::Tab_Commands)->isEnabled());
    // The horizontal scroll bar is off from the first game page on.
    EXPECT_EQ(PageScript(s, QStringLiteral("getComputedStyle(document.documentElement).overflowX")),
              QStringLiteral("hidden"));

    // The click is delivered before mouseClick returns, but the page loads later, so the shown
    // text has to be waited for.
    QTest::mouseClick(tab.TabButton(DetailTab::Tab_GameScreen), Qt::LeftButton);
    ASSERT_TRUE(WaitForShownPage(s.View(), QStringLiteral("gamescreen")));
    EXPECT_EQ(tab.CurrentTab(), DetailTab::Tab_GameScreen);
    EXPECT_TRUE(s.Style(DetailTab::Tab_Operation).contains(QStringLiteral("detail_tab_2_over.png")));
    EXPECT_TRUE(s.Style(DetailTab::Tab_GameScreen).contains(QStringLiteral("detail_tab_3_green.png")));
    EXPECT_FALSE(tab.TabButton(DetailTab::Tab_Commands)->isEnabled());

    // The grey Commands tab takes no click.
    QSignalSpy commandClicks(tab.TabButton(DetailTab::Tab_Commands), &QPushButton::clicked);
    QTest::mouseClick(tab.TabButton(DetailTab::Tab_Commands), Qt::LeftButton);
    // No wait is needed: mouseClick has already delivered the press and release, so a clicked
    // signal would have been counted by now.
    EXPECT_EQ(commandClicks.count(), 0);

    // The Commands page appears: the next page shown enables its tab.
    WriteFile(tab.GameFolder() + QStringLiteral("/Setting_enu.html"),
              FixturePage(QStringLiteral("commands")));
    QTest::mouseClick(tab.TabButton(DetailTab::Tab_Operation), Qt::LeftButton);
    ASSERT_TRUE(WaitForShownPage(s.View(), QStringLiteral("operation")));
    // Fatal, because a disabled button would swallow the click below and the test would only fail
    // later, waiting for a page that cannot come.
    ASSERT_TRUE(tab.TabButton(DetailTab::Tab_Commands)->isEnabled());
    EXPECT_TRUE(s.Style(DetailTab::Tab_Commands).contains(QStringLiteral("detail_tab_4_over.png")));
    QTest::mouseClick(tab.TabButton(DetailTab::Tab_Commands), Qt::LeftButton);
    ASSERT_TRUE(WaitForShownPage(s.View(), QStringLiteral("commands")));
    EXPECT_EQ(tab.CurrentTab(), DetailTab::Tab_Commands);

    // The page changes on disk: RefreshTab reads it again.
    WriteFile(tab.PageFile(DetailTab::Tab_Commands), FixturePage(QStringLiteral("commands 2")));
    // The new text is what tells the reloaded page from the old one. With the same text the wait
    // would pass at once, even if nothing had been read again.
    tab.RefreshTab();
    EXPECT_TRUE(WaitForShownPage(s.View(), QStringLiteral("commands 2")));

    // The horizontal scroll bar stays off on the Introduction too.
    game.GameDescription = QStringLiteral("<p id='page'>intro</p>");
    QTest::mouseClick(tab.TabButton(DetailTab::Tab_Introduction), Qt::LeftButton);
    // Readiness, text and overflow are read by one script, so the answer cannot mix two pages.
    // Until the Introduction has loaded, the script gives an empty string and the wait goes on.
    EXPECT_TRUE(WaitUntil([&] {
        return detailtest::RunIsolated(
                   s.View()->page(),
                   QStringLiteral("var p = document.getElementById('page');"
                                  "document.readyState == 'complete' && p && "
                                  "p.textContent == 'intro' ? "
                                  "getComputedStyle(document.documentElement).overflowX : ''"))
                   .toString() == QStringLiteral("hidden");
    }));
}

TEST(DetailTabTest, PlaceholderReplacedEverywhereAndTheFolderIsTheAddress) {
    GamesFolder games;
    ProgramSettings settings;
    const QString folder = MakeGameFolder(Id(2));
    GameItem game = MakeGame(2);
    ShownTab s;
    s.tab->SetGameItem(&game);
    s.tab->ShowTab(DetailTab::Tab_Operation, QStringLiteral("enu"));
    EXPECT_EQ(s.tab->GameFolder(), folder);
    // The page file names the folder placeholder twice and both must be filled in. The similar
    // token checked below is not the placeholder and must come through untouched.
    EXPECT_EQ(s.tab->LastHtml().count(folder), 2);
    EXPECT_FALSE(s.tab->LastHtml().contains(QLatin1String(DetailTab::kFolderPlaceholder)));
    EXPECT_TRUE(s.tab->LastHtml().contains(QStringLiteral("[%vemberly_intro_path%]")));
    ASSERT_TRUE(WaitForShownPage(s.View(), QStringLiteral("operation")));
    EXPECT_EQ(PageScript(s, QStringLiteral("document.getElementById('paths').textContent")),
              folder + QLatin1Char('|') + folder + QStringLiteral("|[%vemberly_intro_path%]"));
    // The slash at the end matters: relative links are resolved against this address, and without
    // it the game's own folder name would be dropped and its picture looked for one level too
    // high.
    EXPECT_EQ(QUrl(PageScript(s, QStringLiteral("document.URL"))),
              QUrl::fromLocalFile(folder + QLatin1Char('/')));
    // The page's own picture, by a relative link, loads.
    EXPECT_TRUE(WaitForOwnPicture(s.View()));
    // No script object reaches the page.
    EXPECT_EQ(PageScript(s, QStringLiteral("typeof qt")), QStringLiteral("undefined"));
}

// The page functions each page load calls, as the page records them after
// its load event.
struct DeviceCase {
    // Names the failing case in the test output through SCOPED_TRACE.
    const char* name;
    int kind;
    // The page functions expected, in call order and joined by commas. An extra, missing or
    // swapped call changes the string.
    const char* calls;
};

// hideVideo comes first for every device, then at most one call for the device: joystick for a
// controller, iphone for either kind of phone, nothing without a device.
TEST(DetailTabTest, PageLoadsTellThePageThePlayersDevice) {
    const DeviceCase cases[] = {
        {"USB controller", cat::Player_Controller, "hideVideo,joystick"},
        {"phone", cat::Player_Phone, "hideVideo,iphone"},
        {"Android phone", cat::Player_Android, "hideVideo,iphone"},
        {"no device", cat::Player_NoDevice, "hideVideo"},
    };
    GamesFolder games;
    ProgramSettings settings;
    MakeGameFolder(Id(3));
    GameItem game = MakeGame(3);
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The device kind is fixed when the tab is built, so each case needs a tab of its own.
        ShownTab s(c.kind);
        s.tab->SetGameItem(&game);
        s.tab->ShowTab(DetailTab::Tab_Operation, QStringLiteral("enu"));
        ASSERT_TRUE(WaitForShownPage(s.View(), QStringLiteral("operation")));
        const QString expected = QString::fromLatin1(c.calls);
        // The page can be showing before its functions have been called, so the record is waited
        // for and then read once more.
        EXPECT_TRUE(WaitUntil([&] { return RecordedCalls(s.View()) == expected; }));
        EXPECT_EQ(S(RecordedCalls(s.View())), c.calls);  // nothing more came

        QTest::mouseClick(s.tab->TabButton(DetailTab::Tab_GameScreen), Qt::LeftButton);
        // This wait must come before the next one: the Operation page's record already equals the
        // expected text and would satisfy it too early.
        ASSERT_TRUE(WaitForShownPage(s.View(), QStringLiteral("gamescreen")));
        // The record belongs to the loaded page and starts again with each one. For a controller
        // the second page gives "hideVideo,joystick" once more, not the pair twice over.
        EXPECT_TRUE(WaitUntil([&] { return RecordedCalls(s.View()) == expected; }));
        EXPECT_EQ(S(RecordedCalls(s.View())), c.calls);
    }
}

TEST(DetailTabTest, CommandsWithAnEmptyTextShowsNothingNew) {
    GamesFolder games;
    ProgramSettings settings;
    MakeGameFolder(Id(4));
    GameItem game = MakeGame(4);
    ShownTab s;
    s.tab->SetGameItem(&game);
    s.tab->ShowTab(DetailTab::Tab_Operation, QStringLiteral("enu"));
    ASSERT_TRUE(WaitForShownPage(s.View(), QStringLiteral("operation")));
    const QString operation = s.tab->LastHtml();

    // For Commands an empty text makes ShowTab change nothing: the current tab, the kept HTML and
    // the page in the view all stay those of Operation.
    s.tab->ShowTab(DetailTab::Tab_Commands, QString());
    EXPECT_EQ(s.tab->CurrentTab(), DetailTab::Tab_Operation);
    EXPECT_EQ(s.tab->LastHtml(), operation);
    EXPECT_EQ(ShownPage(s.View()), QStringLiteral("operation"));

    // With a text the tab does change, although the folder has no Commands page. The result is an
    // empty page and a button that is green as the current tab yet still disabled.
    s.tab->ShowTab(DetailTab::Tab_Commands, QStringLiteral("show"));
    EXPECT_EQ(s.tab->CurrentTab(), DetailTab::Tab_Commands);
    EXPECT_TRUE(s.tab->LastHtml().isEmpty());
    EXPECT_TRUE(WaitForShownPage(s.View(), QString()));
    EXPECT_TRUE(s.Style(DetailTab::Tab_Commands).contains(QStringLiteral("detail_tab_4_green.png")));
    EXPECT_FALSE(s.tab->TabButton(DetailTab::Tab_Commands)->isEnabled());
}

TEST(DetailTabTest, HidingAndShowingRestoresThePage) {
    GamesFolder games;
    ProgramSettings settings;
    MakeGameFolder(Id(5));
    GameItem game = MakeGame(5);
    ShownTab s;
    s.tab->SetGameItem(&game);
    s.tab->ShowTab(DetailTab::Tab_GameScreen, QStringLiteral("enu"));
    ASSERT_TRUE(WaitForShownPage(s.View(), QStringLiteral("gamescreen")));
    const QString shown = s.tab->LastHtml();

    // Hiding puts an empty page in the view, while LastHtml keeps the text that the next showing
    // needs.
    s.window.hide();
    EXPECT_TRUE(WaitForShownPage(s.View(), QString()));
    EXPECT_EQ(s.tab->LastHtml(), shown);
    // Shown again from what was kept, not from the file.
    ASSERT_TRUE(QFile::remove(s.tab->PageFile(DetailTab::Tab_GameScreen)));
    s.window.show();
    EXPECT_TRUE(WaitForShownPage(s.View(), QStringLiteral("gamescreen")));
    EXPECT_EQ(s.tab->CurrentTab(), DetailTab::Tab_GameScreen);
}

// The home page builds the panel hidden: a page chosen then goes to the web
// view only when the tab is first shown.
TEST(DetailTabTest, APageChosenWhileHiddenLoadsWhenTheTabIsFirstShown) {
    // Built by hand rather than as a ShownTab, whose constructor waits for the first page load.
    // Here the window stays hidden until the choice has been made.
    QWidget window;
    window.resize(600, 400);
    // The window owns the tab as its parent and deletes it. The last argument is a function that
    // gives the player's device kind, here none.
    auto* tab = new DetailTab(*AppInfo::GetInstance(), *ShellOpen::GetInstance(), &window,
                              [] { return cat::Player_NoDevice; });
    GamesFolder games;
    ProgramSettings settings;
    MakeGameFolder(Id(10));
    GameItem game = MakeGame(10);
    tab->SetGameItem(&game);
    tab->ShowTab(DetailTab::Tab_Operation, QStringLiteral("enu"));
    // The choice is recorded at once, although nothing can load yet.
    EXPECT_EQ(tab->CurrentTab(), DetailTab::Tab_Operation);
    // Nothing of the web engine for the hidden tab: the view and its pages
    // come with the first showing.
    EXPECT_EQ(tab->findChild<QWebEngineView*>(), nullptr);
    EXPECT_EQ(tab->findChild<QWebEnginePage*>(), nullptr);

    window.show();
    EXPECT_EQ(tab->findChild<QWebEngineView*>(QStringLiteral("DetailWebView")), tab->WebView());
    // ShowTab is not called again: the page comes from the choice made before the window was
    // shown.
    EXPECT_TRUE(WaitForShownPage(tab->WebView(), QStringLiteral("operation")));
}

TEST(DetailTabTest, IntroductionKeepsItsMarkupButRunsNothingAndReachesNoFile) {
    GamesFolder games;
    ProgramSettings settings;
    const QString folder = MakeGameFolder(Id(6));
    GameItem game = MakeGame(6);
    // The description carries two probes: a picture from the game folder by its file address,
    // which the page must not load, and a script that would change the title if it ran.
    game.GameDescription = QStringLiteral(
                               "<b id='page'>Fast</b><img id='pic' src='%1'>"
                               "<script>document.title = 'ran';</script>")
                               .arg(QUrl::fromLocalFile(folder + QStringLiteral("/pic.png")).toString());
    ShownTab s;
    s.tab->SetGameItem(&game);
    QTest::mouseClick(s.tab->TabButton(DetailTab::Tab_Introduction), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return s.tab->CurrentTab() == DetailTab::Tab_Introduction; }));
    // The markup is only wrapped in a white font element, with the script still in it. The script
    // does not run because of how the page is set up, not because the text is filtered.
    EXPECT_EQ(s.tab->LastHtml(),
              QStringLiteral("<font color=white>") + game.GameDescription + QStringLiteral("</font>"));
    // Read in the program's own script world: the page's own scripts are off.
    auto read = [&](const char* script) {
        return detailtest::RunIsolated(s.View()->page(), QString::fromLatin1(script)).toString();
    };
    // The checks below are for things that must not happen, so they mean something only once the
    // document has finished loading.
    ASSERT_TRUE(WaitUntil([&] {
        return read(
                   "var b = document.getElementById('page');"
                   "document.readyState == 'complete' && b ? b.textContent : ''") == QStringLiteral("Fast");
    }));
    // An image also counts as complete when its load has failed. Waiting for that first makes the
    // width of 0 below mean "not loaded" rather than "not loaded yet".
    EXPECT_TRUE(WaitUntil([&] { return read("String(document.getElementById('pic').complete)") == "true"; }));
    EXPECT_EQ(read("String(document.getElementById('pic').naturalWidth)"), QStringLiteral("0"));
    EXPECT_NE(read("document.title"), QStringLiteral("ran"));
    // A game page has its folder as its address, the Introduction must not: from a file address
    // its relative links would lead to local files.
    EXPECT_FALSE(QUrl(read("document.URL")).isLocalFile());

    // Back on a game page, its scripts run again.
    s.tab->ShowTab(DetailTab::Tab_Operation, QStringLiteral("enu"));
    ASSERT_TRUE(WaitForShownPage(s.View(), QStringLiteral("operation")));
    EXPECT_TRUE(WaitUntil([&] { return RecordedCalls(s.View()) == QStringLiteral("hideVideo"); }));
}

TEST(DetailTabTest, PagesTooLargeToHandOverGoThroughAHiddenFile) {
    GamesFolder games;
    ProgramSettings settings;
    const QString folder = MakeGameFolder(Id(7));
    // Spaces take three characters each in the engine's address.
    const QByteArray bulk =
        QByteArray("<div>") + QByteArray(800 * 1024, ' ') + QByteArray("</div><p id='end'>end</p>");
    // The file itself is small enough, about 819,200 bytes, but each space is handed over as
    // "%20". That makes 2,457,600 characters against a limit of 2,097,088, so the page has to take
    // the other way.
    ASSERT_TRUE(
        WriteFile(folder + QStringLiteral("/motion_enu.html"), FixturePage(QStringLiteral("large"), bulk)));
    GameItem game = MakeGame(7);
    // Declared outside the block, so that the path can still be checked after the tab has been
    // destroyed.
    QString written;
    {
        ShownTab s(cat::Player_Controller);
        s.tab->SetGameItem(&game);
        s.tab->ShowTab(DetailTab::Tab_Operation, QStringLiteral("enu"));
        // The file has been written by the time ShowTab returns. Only its loading has to be waited
        // for.
        written = s.tab->LargePageFile();
        ASSERT_FALSE(written.isEmpty());
        const QFileInfo file(written);
        // The file lies in the game folder itself, so the page's relative links still lead to the
        // game's own files.
        EXPECT_EQ(file.absolutePath(), folder);
        EXPECT_TRUE(file.fileName().startsWith(QLatin1Char('.')));
        EXPECT_TRUE(file.isFile());
        ASSERT_TRUE(WaitForShownPage(s.View(), QStringLiteral("large")));
        // The placeholders are filled in on this way too, as for a page handed over directly.
        EXPECT_EQ(PageScript(s, QStringLiteral("document.getElementById('paths').textContent")).count(folder),
                  2);
        // This element stands after the bulk of spaces, so finding it shows that the page arrived
        // whole.
        EXPECT_EQ(PageScript(s, QStringLiteral("document.getElementById('end').textContent")),
                  QStringLiteral("end"));
        EXPECT_TRUE(WaitForOwnPicture(s.View()));
        EXPECT_TRUE(
            WaitUntil([&] { return RecordedCalls(s.View()) == QStringLiteral("hideVideo,joystick"); }));

        // Hidden and shown again: the same file.
        s.window.hide();
        EXPECT_TRUE(WaitForShownPage(s.View(), QString()));
        s.window.show();
        EXPECT_TRUE(WaitForShownPage(s.View(), QStringLiteral("large")));
        // The file must outlast the hiding, since the same path is loaded again when the tab
        // shows.
        EXPECT_EQ(s.tab->LargePageFile(), written);

        // Another page: the file goes, and a page that fits is handed over.
        QTest::mouseClick(s.tab->TabButton(DetailTab::Tab_GameScreen), Qt::LeftButton);
        ASSERT_TRUE(WaitForShownPage(s.View(), QStringLiteral("gamescreen")));
        EXPECT_TRUE(s.tab->LargePageFile().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(written));

        // Leaving the page removed its file, so coming back writes one anew and its path is read
        // again for the check after the block.
        s.tab->ShowTab(DetailTab::Tab_Operation, QStringLiteral("enu"));
        written = s.tab->LargePageFile();
        EXPECT_TRUE(QFileInfo::exists(written));
    }
    // The tab's end takes its file along.
    EXPECT_FALSE(QFileInfo::exists(written));
}

TEST(DetailTabTest, WhatFitsTheEnginesAddressLimit) {
    // The boundary counts encoded characters, not letters: 2 MiB less 64, which is 2,097,088.
    const qsizetype limit = 2 * 1024 * 1024 - 64;
    struct Case {
        const char* name;
        QString html;
        // What FitsInline must answer. 699,029 spaces take 2,097,087 characters and fit, one more
        // takes 2,097,090 and does not. The accented letter is two bytes in UTF-8, each written as
        // three characters, so 349,515 of them also come to 2,097,090.
        bool fits;
    } cases[] = {
        {"empty", QString(), true},
        {"plain letters at the limit", QString(limit, QLatin1Char('a')), true},
        {"one letter over", QString(limit + 1, QLatin1Char('a')), false},
        {"spaces, three characters each", QString(limit / 3, QLatin1Char(' ')), true},
        {"one space over", QString(limit / 3 + 1, QLatin1Char(' ')), false},
        {"two-byte letters, six each", QString(limit / 6 + 1, QChar(0xe9)), false},
    };
    for (const Case& c : cases) EXPECT_EQ(DetailTab::FitsInline(c.html), c.fits) << c.name;
}

// Bad folders, files, game IDs and languages: an empty or greyed tab.
struct BadCase {
    const char* name;
    // Spoils the folder, the game or the program's language before the tab is built. It gets the
    // path of the game folder already filled with pages.
    std::function<void(GameItem&, const QString& folder)> prepare;
    // False leaves SetGameItem out, so that ShowTab runs with no game at all.
    bool bound;
};

TEST(DetailTabTest, BadInputGivesEmptyPages) {
    const BadCase cases[] = {
        {"missing page file",
         [](GameItem&, const QString& folder) { QFile::remove(folder + QStringLiteral("/motion_enu.html")); },
         true},
        {"a folder named as the page",
         [](GameItem&, const QString& folder) {
             // The file has to go first, because mkpath cannot make a folder where a file of that
             // name exists.
             QFile::remove(folder + QStringLiteral("/motion_enu.html"));
             QDir().mkpath(folder + QStringLiteral("/motion_enu.html"));
         },
         true},
        {"GameID leading out of the games folder",
         [](GameItem& game, const QString& folder) {
             // A page is put outside the games folder, where the ID would lead, so an empty tab
             // means that the ID was turned down and not merely that no file was found.
             WriteFile(folder + QStringLiteral("/../../outside/motion_enu.html"),
                       FixturePage(QStringLiteral("out")));
             game.GameID = QStringLiteral("../outside");
         },
         true},
        {"GameID ..", [](GameItem& game, const QString&) { game.GameID = QStringLiteral(".."); }, true},
        {"GameID with a backslash",
         [](GameItem& game, const QString&) { game.GameID = QStringLiteral("a\\b"); }, true},
        {"blank GameID", [](GameItem& game, const QString&) { game.GameID = QStringLiteral("  "); }, true},
        {"language leading elsewhere",
         [](GameItem&, const QString&) { AppInfo::GetInstance()->m_Language = QStringLiteral("../enu"); },
         true},
        {"no game bound", [](GameItem&, const QString&) {}, false},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up anew for each case, because prepare may delete pages or change the language in
        // AppInfo.
        GamesFolder games;
        ProgramSettings settings;
        const QString folder = MakeGameFolder(Id(8));
        // With a Commands page in place, a grey Commands tab below comes from the bad ID, the
        // language or the unbound game, not from a missing file.
        WriteFile(folder + QStringLiteral("/Setting_enu.html"), FixturePage(QStringLiteral("commands")));
        GameItem game = MakeGame(8);
        c.prepare(game, folder);
        ShownTab s;
        if (c.bound) s.tab->SetGameItem(&game);
        s.tab->ShowTab(DetailTab::Tab_Operation, QStringLiteral("show"));
        // The tab still changes to Operation, only its page is empty.
        EXPECT_EQ(s.tab->CurrentTab(), DetailTab::Tab_Operation);
        EXPECT_TRUE(s.tab->LastHtml().isEmpty());
        EXPECT_TRUE(WaitForShownPage(s.View(), QString()));
        // Reading again must not bring up anything that the first try turned down.
        s.tab->RefreshTab();
        EXPECT_TRUE(s.tab->LastHtml().isEmpty());
        // The first two cases spoil only the Operation page and leave Commands usable, so they are
        // left out here. In the others no page path is formed at all. The names are compared as
        // std::string, since == on two char pointers would compare addresses.
        if (c.name != std::string("missing page file") &&
            c.name != std::string("a folder named as the page")) {
            EXPECT_FALSE(s.tab->TabButton(DetailTab::Tab_Commands)->isEnabled());
            EXPECT_TRUE(s.tab->PageFile(DetailTab::Tab_Commands).isEmpty());
        }
    }
}

TEST(DetailTabTest, BytesThatAreNotUtf8ShowAsReplacementCharacters) {
    GamesFolder games;
    ProgramSettings settings;
    const QString folder = MakeGameFolder(Id(9));
    // Neither byte is valid here: 0xe9 opens a three-byte sequence that 0xff cannot continue. A
    // hex escape takes in every hex digit after it, so a letter such as "a" in place of the "!"
    // would become part of the last byte.
    ASSERT_TRUE(WriteFile(folder + QStringLiteral("/motion_enu.html"),
                          QByteArray("<html><body><p id='page'>caf\xe9\xff!</p></body></html>")));
    GameItem game = MakeGame(9);
    ShownTab s;
    s.tab->SetGameItem(&game);
    s.tab->ShowTab(DetailTab::Tab_Operation, QStringLiteral("enu"));
    EXPECT_TRUE(s.tab->LastHtml().contains(QChar::ReplacementCharacter));
    // How many replacement characters appear is left open. What counts is that the text before and
    // after the bad bytes survives.
    EXPECT_TRUE(WaitUntil([&] {
        const QString shown = ShownPage(s.View());
        return shown.startsWith(QStringLiteral("caf")) && shown.contains(QChar::ReplacementCharacter) &&
               shown.endsWith(QLatin1Char('!'));
    }));
}

TEST(DetailTabTest, AnIntroductionTooLargeToHandOverShowsEmpty) {
    GamesFolder games;
    ProgramSettings settings;
    GameItem game = MakeGame(10);
    // 819,200 spaces take 2,457,600 characters when encoded, over the limit of 2,097,088.
    game.GameDescription = QStringLiteral("<p id='page'>big</p>") + QString(800 * 1024, QLatin1Char(' '));
    ShownTab s;
    s.tab->SetGameItem(&game);
    s.tab->ShowTab(DetailTab::Tab_Introduction, QStringLiteral("enu"));
    // Unlike a game page, an Introduction over the limit is not written to a file. It shows as an
    // empty page, so the text "big" must not appear.
    EXPECT_TRUE(s.tab->LargePageFile().isEmpty());
    EXPECT_TRUE(WaitForShownPage(s.View(), QString()));
}

// The Introduction comes from the catalogue: a second loopback server plays
// a foreign host. The page loads the service's own picture and nothing of the
// foreign host (pictures, style sheets, frames, media, hints to connect or
// fetch early), neither a refresh nor a form moves it, and a clicked link
// opens in the browser through the shell layer instead of in the view.
TEST(DetailTabTest, IntroductionReachesOnlyTheServicesOwnHostsAndGoesNowhere) {
    GamesFolder games;
    ProgramSettings settings;
    httpfixture::HttpServer own("127.0.0.1"), foreign("127.0.0.2");
    // The width of 16 is what the page reports below once this picture has loaded.
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    for (httpfixture::HttpServer* server : {&own, &foreign}) {
        // Both servers answer every path with success, so a request that got through to the
        // foreign one would work and be counted instead of failing unnoticed.
        server->SetFallback([png = png.toStdString()](const httpfixture::Request& r) {
            // The length check comes first because size() - 4 would wrap around for a shorter path
            // and make substr throw.
            if (r.path.size() > 4 && r.path.substr(r.path.size() - 4) == ".png")
                return httpfixture::Response::Text(200, png, "image/png");
            // A page that did move would show "moved" in the element that holds "Fast", which the
            // later checks read.
            return httpfixture::Response::Text(200, "<html><body><p id='page'>moved</p></body></html>",
                                               "text/html");
        });
        ASSERT_TRUE(server->Start());
    }
    AppInfo* info = AppInfo::GetInstance();
    const QString savedHost = info->m_ServerHost;
    // Makes the first server the service's own host. This has to be set before the Introduction is
    // shown, so that its picture is let through.
    info->m_ServerHost = QString::fromStdString(own.HostPort());
    const QString there = QStringLiteral("http://") + QString::fromStdString(foreign.HostPort());
    auto backend = std::make_unique<RecordingShellBackend>();
    // Ownership goes to ShellOpen below, so this plain pointer is valid only while that backend
    // stays set.
    RecordingShellBackend* shell = backend.get();
    ShellOpen::GetInstance()->SetBackend(std::move(backend));
    // Capturing starts before the page is shown, because the refusals are recognised by their log
    // lines.
    qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);

    GameItem game = MakeGame(11);
    // Each element is one way to reach out of the page. %1 is the service's host and port, %2 the
    // foreign address with its scheme. The links are blocks of a fixed size, so that each has a
    // definite area to click.
    game.GameDescription =
        QStringLiteral(
            "<p id='page' style='margin:0'>Fast</p>"
            "<a id='link' href='%2/more.html' style='display:block;width:200px;height:20px'>more</a>"
            "<a id='file' href='file:///etc/passwd' style='display:block;width:200px;height:20px'>file</a>"
            "<a id='mail' href='mailto:a@b.c' style='display:block;width:200px;height:20px'>mail</a>"
            "<a id='window' target='_blank' href='file:///etc/passwd' "
            "style='display:block;width:200px;height:20px'>window</a>"
            "<a id='scheme' href='tavi-x://foo/bar' style='display:block;width:200px;height:20px'>scheme</a>"
            "<form action='%2/form' style='margin:0'><input id='send' type='submit' value='send'></form>"
            "<img id='own' src='http://%1/own.png'>"
            "<img id='foreign' src='%2/foreign.png'>"
            "<link rel='stylesheet' href='%2/style.css'>"
            "<div style=\"background: url('%2/background.png')\">x</div>"
            "<iframe src='%2/frame.html'></iframe>"
            "<meta http-equiv='refresh' content='0; url=%2/moved.html'>"
            "<link rel='preconnect' href='%2'><link rel='prefetch' href='%2/next.html'>"
            "<link rel='preload' as='image' href='%2/early.png'><svg><image href='%2/drawing.png'/></svg>"
            "<video src='%2/clip.mp4'></video><object data='%2/thing.swf'></object>")
            .arg(QString::fromStdString(own.HostPort()), there);
    ShownTab s;
    s.tab->SetGameItem(&game);
    s.tab->ShowTab(DetailTab::Tab_Introduction, QStringLiteral("enu"));
    auto read = [&](const QString& script) {
        return detailtest::RunIsolated(s.View()->page(), script).toString();
    };
    // A width of 16 shows that the service's picture was fetched and decoded. It also means the
    // document is complete, so the foreign picture's width below is final.
    ASSERT_TRUE(WaitUntil([&] {
        return read(QStringLiteral("var i = document.getElementById('own');"
                                   "document.readyState == 'complete' && i ? String(i.naturalWidth) : ''")) ==
               QStringLiteral("16");
    }));
    EXPECT_EQ(read(QStringLiteral("String(document.getElementById('foreign').naturalWidth)")),
              QStringLiteral("0"));
    // The refresh comes after the load and is refused.
    ASSERT_TRUE(
        WaitUntil([&] { return log.Holds(QStringLiteral("navigation refused (a redirect or refresh)")); }));
    EXPECT_EQ(read(QStringLiteral("document.getElementById('page').textContent")), QStringLiteral("Fast"));

    // A user's click on a link.
    auto click = [&](const char* id) {
        // Asks the page for the middle of the element: a 200 by 20 link at x 8, y 30 gives 108,
        // 40.
        const QVariantList xy =
            detailtest::RunIsolated(
                s.View()->page(),
                QStringLiteral("(function(){var r=document.getElementById('%1')"
                               ".getBoundingClientRect();return [r.x+r.width/2,r.y+r.height/2];})()")
                    .arg(QLatin1String(id)))
                .toList();
        // Stops before xy is indexed if the element was not found. In a lambda, ASSERT leaves only
        // the lambda, and the test goes on.
        ASSERT_EQ(xy.size(), 2);
        // The web view passes its input to an inner widget, its focus proxy. A click sent to the
        // view itself would not reach the page.
        ASSERT_NE(s.View()->focusProxy(), nullptr);
        QTest::mouseClick(s.View()->focusProxy(), Qt::LeftButton, {}, QPoint(xy[0].toInt(), xy[1].toInt()));
    };
    // A form sends nothing; links to anything but a web address open nothing
    // (neither through the shell layer nor through the engine's own handling
    // of other schemes). Clicked first, they are handled before the web
    // link's report.
    auto desktop = std::make_unique<qttest::DesktopRecorder>(QStringList{"file", "mailto", "tavi-x"});
    // A form's sending is scheduled: a click after it would cancel it.
    click("send");
    ASSERT_TRUE(WaitUntil([&] { return log.Holds(QStringLiteral("navigation refused (a form)")); }));
    for (const char* id : {"file", "mail", "window", "scheme", "link"}) click(id);
    // The web link is clicked last, so its arrival at the shell layer marks the point where the
    // other clicks can be judged.
    ASSERT_TRUE(WaitUntil([&] { return !shell->Urls().isEmpty(); }));
    // Copied out because the recorder is destroyed on the next line, before the checks.
    const QList<QUrl> handed = desktop->urls;
    desktop.reset();
    // Comparing the whole list also shows that none of the other links was opened this way.
    EXPECT_EQ(shell->Urls(), QList<QUrl>{QUrl(there + QStringLiteral("/more.html"))});
    // The text after << is evaluated only when the check fails, so first() is not called on an
    // empty list.
    EXPECT_TRUE(handed.isEmpty()) << S(handed.first().toString());
    // The file links' clicks reach the tab, which refuses them; the page
    // refuses the other schemes itself, one line each.
    EXPECT_EQ(log.Matching(QStringLiteral("not a web address, not opened")).size(), 2);
    // These two are the mail and scheme links, the two lines above are file and window.
    EXPECT_EQ(log.Matching(QStringLiteral("a move to an address of another scheme refused")).size(), 2);

    EXPECT_EQ(read(QStringLiteral("document.getElementById('page').textContent")), QStringLiteral("Fast"));
    // The Introduction is handed over as a data address, so another scheme would mean the view had
    // moved. The message is cut to 80 characters because that address holds the whole page.
    EXPECT_EQ(s.View()->url().scheme(), QStringLiteral("data")) << S(s.View()->url().toString().left(80));
    EXPECT_EQ(foreign.RequestCount(), 0u);
    // Connections are counted apart from requests because a preconnect hint opens a connection
    // without sending anything over it.
    EXPECT_EQ(foreign.ConnectionCount(), 0);
    EXPECT_EQ(own.RequestsFor("/own.png").size(), 1u);

    // ShellOpen and AppInfo are single objects shared by the whole program, so the backend and the
    // host are put back for the tests that follow.
    ShellOpen::GetInstance()->SetBackend(nullptr);
    info->m_ServerHost = savedHost;
}
