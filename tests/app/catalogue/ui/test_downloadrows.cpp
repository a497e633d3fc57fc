// Download rows on real widgets, offscreen, with the real package
// downloader against the fake download server on loopback: the row states,
// what the downloader reports, and Pause, Continue, Remove and Cancel
// clicked as a user clicks them, questions answered in the message box.
#include "downloadtest.h"
#include "shown_text.h"

#include <tavi/catalogue/downloadlistitem.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/catalogue/itemwidget.h>

#include <QListWidget>
#include <QSignalSpy>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

using namespace downloadtest;

namespace {

// A shown list holding one row of the game.
struct Host {
    QListWidget list;
    DownloadListItem* row = nullptr;
    explicit Host(GameItem* game) {
        list.resize(900, 300);
        // Host never deletes the row itself; the list is handed over as its parent. The game must
        // outlive only this call as far as Host goes, since the tests read the row's state from
        // the row's own copy.
        row = new DownloadListItem(&list, game, *AppInfo::GetInstance());
        list.show();
    }
    ItemWidget& W() const { return *row->Widget(); }
    // The row's copy of the game, not the item given to the constructor. Status changes land here
    // while the caller's item stays as it was, so state has to be checked through this.
    GameItem& Shown() const { return *row->ShownGameItem(); }
};

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class RowTest : public DownloadFixture {};

}  // namespace

TEST_F(RowTest, StatesAtConstruction) {
    struct Case {
        const char* name;
        GameItem game;
        QStringList shown;
        bool barShown;
        bool infoFilled;
        bool cancelOnTop;
    };
    // The flag is set on a named item first, because the table takes a copy of the game and each
    // row in turn copies what it is given.
    GameItem paused = Installed(3);
    paused.UserPauseTAVIGameUpdate = true;
    const QList<Case> cases = {
        {"installed: 5", Installed(1), {"Play", "Remove"}, false, true, false},
        {"neither installed nor paused: 1", Game(2), {"Pause", "Cancel"}, true, false, true},
        {"update paused by the user: 3", paused, {"Continue", "Remove", "Cancel"}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const and the row takes a non-const pointer, so each case works on a fresh
        // copy and cannot alter the entry it is compared with.
        GameItem game = c.game;
        Host host(&game);
        const ItemWidget& w = host.W();
        // State 2 first made Remove shown; the later state keeps it.
        QStringList expected = c.shown;
        // The second case lists only Pause and Cancel, so it becomes Pause, Cancel, Remove; the
        // other two name Remove already and stay as written. Sorting both lists below makes the
        // comparison one of contents, not of order.
        if (!expected.contains("Remove")) expected << "Remove";
        QStringList shown = ShownButtons(w);
        shown.sort();
        expected.sort();
        EXPECT_EQ(shown, expected);
        // isHidden() is true only for a widget hidden explicitly, so this asks what the row
        // decided and not whether the window happens to be on screen.
        EXPECT_EQ(!w.ProgressBar()->isHidden(), c.barShown);
        EXPECT_EQ(!w.InfoLabel()->text().isEmpty(), c.infoFilled);
        // Remove and Cancel can both count as shown, as in the second and third cases, so the
        // button list cannot say which of them has precedence. Their order is checked separately.
        EXPECT_EQ(w.IsAbove(w.CancelButton(), w.RemoveButton()), c.cancelOnTop);
        EXPECT_EQ(w.NameLabel()->text(), game.GameName);
        EXPECT_EQ(w.size(), QSize(859, 109));
        EXPECT_EQ(host.row->sizeHint(), QSize(859, 109));
    }
    // The information line of an installed game: its date and size.
    GameItem installed = Installed(4);
    // The line begins with the date and ends, after a tab, with the size to two decimals. The two
    // ends are checked apart, so anything between them is left open.
    Host host(&installed);
    EXPECT_TRUE(host.W().InfoLabel()->text().endsWith(QStringLiteral("\t0.00 MB")))
        << S(host.W().InfoLabel()->text());
    EXPECT_TRUE(host.W().InfoLabel()->text().startsWith(QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"))));
}

TEST_F(RowTest, IconsAndPlay) {
    struct Case {
        const char* type;
        bool picture;
        const char* icon;
        bool play;
    };
    // The type is matched without regard to case (FLIGHT and flight give one icon), and a type
    // such as Puzzle falls back to icon_others.png. In the last case the game's own picture wins
    // over the flight icon, and only there is Play enabled.
    const Case cases[] = {
        {"FLIGHT", false, "icon_flight.png", false},  {"flight", false, "icon_flight.png", false},
        {"Sports", false, "icon_competition.png", false}, {"Puzzle", false, "icon_others.png", false},
        {"flight", true, "PicMainSmall.png", true},
    };
    int i = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        GameItem game = Installed(++i, QString::fromLatin1(c.type), c.picture);
        // The counter is raised before use, so the cases run as games 11 to 15 and no case can
        // pick up a picture belonging to another.
        Host host(&game);
        // The slash in front makes the whole file name count: a path ending in
        // "my_icon_flight.png" would not pass. The pixmap check that follows is needed too, as a
        // right path alone does not prove that the picture loaded.
        EXPECT_TRUE(host.W().IconPath().endsWith(QLatin1Char('/') + QLatin1String(c.icon))) << S(host.W().IconPath());
        EXPECT_FALSE(host.W().IconLabel()->pixmap().isNull());
        EXPECT_EQ(host.W().PlayButton()->isEnabled(), c.play);
        EXPECT_EQ(host.W().IconLabel()->geometry(), QRect(30, 5, 77, 77));
    }
}

TEST_F(RowTest, PausedUpdateLaterShowsItsSavedSizes) {
    GameItem game = Installed(1);
    game.UserPauseTAVIGameUpdate = true;
    Host host(&game);
    EXPECT_TRUE(ShownButtons(host.W()).contains("Continue"));

    // The catalogue's entry, with its pending update and saved sizes.
    GameItem entry = game;
    // Versions and sizes are set on the entry only, after the row was built. The bar can therefore
    // show 1200 of 5000 only if SetGameItem carried them into the row's copy.
    entry.m_UpdateVersions = {QStringLiteral("1.0.0.2")};
    entry.CurrentTotalSize = 5000;
    entry.CurrentDownloadSize = 1200;
    host.row->SetGameItem(&entry);
    const ItemWidget& w = host.W();
    // A copy of it: the row never points into the catalogue.
    EXPECT_NE(&host.Shown(), &entry);
    EXPECT_EQ(host.Shown().m_UpdateVersions, entry.m_UpdateVersions);
    EXPECT_EQ(ShownButtons(w), (QStringList{"Continue", "Remove", "Cancel"}));
    EXPECT_TRUE(w.IsAbove(w.CancelButton(), w.RemoveButton()));
    EXPECT_FALSE(w.ProgressBar()->isHidden());
    EXPECT_EQ(w.ProgressBar()->maximum(), 5000);
    EXPECT_EQ(w.ProgressBar()->value(), 1200);
}

TEST_F(RowTest, AnotherGamesStartIsIgnored) {
    GameItem game = Game(1);
    Host host(&game);
    HttpObj* http = HttpObj::GetInstance();
    // A Qt signal is a public function, so the test can speak for the downloader without a
    // transfer. Rows share this one object and must pick out their own game by its id; the blank
    // id in the next signal belongs to no row either.
    emit http->DownloadStart(Id(2), 500, 2);
    emit http->DownloadStart(QStringLiteral("  "), 700, 2);
    // The start is delivered queued, so the event loop has to run before "nothing changed" means
    // anything. Checked at once, the lines below would pass even for a row that accepts every id.
    Spin(50);
    EXPECT_EQ(host.W().ProgressBar()->maximum(), ItemWidget::kInitialProgressMax);
    EXPECT_FALSE(host.W().IsTransferring());

    // Now the id matches, so the maximum becomes 800. Sent with 3 as its last argument, this start
    // puts the row's copy into UpdateStarted.
    emit http->DownloadStart(Id(1), 800, 3);
    ASSERT_TRUE(WaitUntil([&] { return host.W().IsTransferring(); }));
    EXPECT_EQ(host.W().ProgressBar()->maximum(), 800);
    EXPECT_EQ(game.DownloadStatus, 0);  // the row's own copy is shown
    EXPECT_EQ(host.Shown().DownloadStatus, Code(PackageState::UpdateStarted));
    EXPECT_EQ(ShownButtons(host.W()), (QStringList{"Pause", "Remove", "Cancel"}));
}

TEST_F(RowTest, AStartAfterTheFirstBytesKeepsThem) {
    // The start comes queued, progress directly: bytes may be shown first.
    GameItem game = Game(1);
    Host host(&game);
    HttpObj* http = HttpObj::GetInstance();
    // Progress arrives by a direct call, so the value can be checked in the next line without
    // waiting. The bar still has its initial maximum here, and that must leave room for 400.
    emit http->BytesRead(Id(1), 400);
    EXPECT_EQ(host.W().ProgressBar()->value(), 400);
    emit http->DownloadStart(Id(1), 800, 2);
    // The wait is for the new maximum because that is what the queued start changes. Once it is
    // 800, a value still at 400 shows that the start did not reset the bar.
    ASSERT_TRUE(WaitUntil([&] { return host.W().ProgressBar()->maximum() == 800; }));
    EXPECT_EQ(host.W().ProgressBar()->value(), 400);
    EXPECT_EQ(ShownButtons(host.W()), (QStringList{"Pause", "Remove", "Cancel"}));
}

TEST_F(RowTest, PauseAndContinueOfAnUpdate) {
    GameItem game = Installed(1);
    // Set before the row is built, since the row works from a copy taken then. This status makes
    // Pause and Continue go out as update signals instead of acting on a package download.
    game.DownloadStatus = Code(PackageState::UpdateTransferring);
    Host host(&game);
    QSignalSpy paused(host.row, &DownloadListItem::PauseUpdateGame);
    QSignalSpy update(host.row, &DownloadListItem::UpdateGame);
    QSignalSpy queued(HttpObj::GetInstance(), &HttpObj::ItemAdd);

    QTest::mouseClick(host.W().PauseButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return paused.count() == 1; }));
    EXPECT_EQ(paused.at(0).at(0).toString(), Id(1));
    EXPECT_TRUE(paused.at(0).at(1).toBool());
    EXPECT_TRUE(host.Shown().UserPauseTAVIGameUpdate);
    EXPECT_TRUE(host.row->IsPaused());
    EXPECT_TRUE(ShownButtons(host.W()).contains("Continue"));

    QTest::mouseClick(host.W().ContinueButton(), Qt::LeftButton);
    // Continue sends two signals: PauseUpdateGame with false, lifting the pause, and UpdateGame
    // with the id. Waiting for the second and then finding two pause signals shows that the first
    // was not sent later than it.
    ASSERT_TRUE(WaitUntil([&] { return update.count() == 1; }));
    ASSERT_EQ(paused.count(), 2);
    EXPECT_FALSE(paused.at(1).at(1).toBool());
    EXPECT_EQ(update.at(0).at(0).toString(), Id(1));
    EXPECT_FALSE(host.row->IsPaused());
    // Asked again as an update, not queued again as a package.
    EXPECT_EQ(queued.count(), 0);
}

TEST_F(RowTest, PauseThenContinueResumesTheFile) {
    constexpr int64_t kSize = 300000;
    constexpr int64_t kFirst = 100000;
    ServePackage(1, kSize);
    // Only the first request is held, after 100000 of 300000 bytes; the second one has to run to
    // the end for the test to finish.
    downloads.SetFault(S(PackagePath(1)), {.stallAfter = kFirst}, 1);
    GameItem game = Game(1);
    Host host(&game);
    QSignalSpy done(host.row, &DownloadListItem::ItemDownloaded);
    HttpObj* http = HttpObj::GetInstance();
    http->AddDownload(Id(1), {game.GetDownloadURL(AppInfo::GetInstance()->m_UpdateServer), 0, 2});
    http->StartDownload();
    // Waiting for exactly kFirst makes the pause fall at a known byte. Otherwise the size of the
    // part and the Range header of the second request could not be predicted.
    ASSERT_TRUE(WaitUntil([&] { return host.W().ProgressBar()->value() == kFirst; }));
    EXPECT_EQ(host.W().ProgressBar()->maximum(), kSize);

    QTest::mouseClick(host.W().PauseButton(), Qt::LeftButton);
    // The file is measured only once the downloader is idle, so nothing is still being written to
    // it.
    ASSERT_TRUE(WaitUntil([&] { return !http->IsBusy(); }));
    EXPECT_EQ(QFileInfo(PackageFile(1)).size(), kFirst);
    EXPECT_TRUE(ShownButtons(host.W()).contains("Continue"));

    QTest::mouseClick(host.W().ContinueButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return done.count() == 1; }));
    const auto requests = downloads.Requests(S(PackagePath(1)));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].HeaderValue("Range"), "bytes=0-");
    // The first request asks for everything from byte 0, the second for "bytes=100000-". The
    // remaining 200000 bytes join the 100000 kept on disk to make 300000; starting over and
    // appending would give a larger file.
    EXPECT_EQ(requests[1].HeaderValue("Range"), "bytes=" + std::to_string(kFirst) + "-");
    EXPECT_EQ(QFileInfo(PackageFile(1)).size(), kSize);
    // Downloaded is not installed: the row waits for the page's word.
    EXPECT_NE(host.Shown().DownloadStatus, Code(PackageState::Installed));
    EXPECT_EQ(done.at(0).at(0).toString(), Id(1));
}

TEST_F(RowTest, CancelOfAPackageDeletesItsPart) {
    ServePackage(1, 200000);
    // The stall keeps the job running with 50000 bytes on disk, so Cancel meets both a live
    // transfer and a part file to delete.
    downloads.SetFault(S(PackagePath(1)), {.stallAfter = 50000}, 1);
    GameItem game = Game(1);
    Host host(&game);
    QSignalSpy removed(host.row, &DownloadListItem::HasRemoveGameItem);
    HttpObj* http = HttpObj::GetInstance();
    http->AddDownload(Id(1), {game.GetDownloadURL(AppInfo::GetInstance()->m_UpdateServer), 0, 2});
    http->StartDownload();
    ASSERT_TRUE(WaitUntil([&] { return host.W().ProgressBar()->value() == 50000; }));

    // The watcher has to exist before the click, so that an answer is ready when the question
    // opens.
    BoxWatch yes(Answer(true));
    QTest::mouseClick(host.W().CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return removed.count() == 1; }));
    // The arguments are the id and two flags. The last is true for this package that was never
    // installed, and false in CancelOfAnUpdateKeepsTheRow, where the installed game stays.
    EXPECT_EQ(removed.at(0), (QList<QVariant>{Id(1), false, true}));
    EXPECT_FALSE(QFileInfo::exists(PackageFile(1)));
    EXPECT_FALSE(http->IsBusy());
    const ItemWidget& w = host.W();
    EXPECT_TRUE(ShownButtons(w).contains("Play"));
    EXPECT_TRUE(w.IsAbove(w.RemoveButton(), w.CancelButton()));  // state 5
}

TEST_F(RowTest, CancelOfAnUpdateKeepsTheRow) {
    GameItem game = Installed(1);
    // No transfer runs in this test; the status alone makes Cancel treat the row as an update.
    game.DownloadStatus = Code(PackageState::UpdateStarted);
    Host host(&game);
    QSignalSpy removed(host.row, &DownloadListItem::HasRemoveGameItem);
    BoxWatch yes(Answer(true));
    QTest::mouseClick(host.W().CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return removed.count() == 1; }));
    EXPECT_EQ(removed.at(0), (QList<QVariant>{Id(1), false, false}));
    EXPECT_EQ(host.Shown().DownloadStatus, Code(PackageState::None));
    const ItemWidget& w = host.W();
    EXPECT_TRUE(ShownButtons(w).contains("Play"));
    EXPECT_TRUE(ShownButtons(w).contains("Update"));  // state 7
    EXPECT_TRUE(w.IsAbove(w.RemoveButton(), w.CancelButton()));
    // HasRemoveGameItem is only an announcement: the row does not take itself out of the list when
    // it sends it.
    EXPECT_EQ(host.list.count(), 1);
}

TEST_F(RowTest, NoOrClosingChangesNothing) {
    ServePackage(1, 200000);
    downloads.SetFault(S(PackagePath(1)), {.stallAfter = 50000}, 1);
    GameItem game = Game(1);
    Host host(&game);
    QSignalSpy removed(host.row, &DownloadListItem::HasRemoveGameItem);
    HttpObj* http = HttpObj::GetInstance();
    http->AddDownload(Id(1), {game.GetDownloadURL(AppInfo::GetInstance()->m_UpdateServer), 0, 2});
    http->StartDownload();
    ASSERT_TRUE(WaitUntil([&] { return host.W().ProgressBar()->value() == 50000; }));
    const QStringList before = ShownButtons(host.W());

    // Two buttons with two ways of declining make four rounds, all on the same stalled download,
    // so damage done by one round would show in a later one.
    for (QPushButton* button : {host.W().RemoveButton(), host.W().CancelButton()}) {
        for (const bool escape : {false, true}) {
            BoxWatch answer([escape](TAVIMsgBox* box) {
                if (escape)
                    QTest::keyClick(box, Qt::Key_Escape);
                else
                    QTest::mouseClick(box->m_pNo, Qt::LeftButton);
            });
            QTest::mouseClick(button, Qt::LeftButton);
            // The box is shared, so it must be gone again before the next round clicks. One answer
            // alone does not prove that it has closed.
            ASSERT_TRUE(
                WaitUntil([&] { return answer.Count() == 1 && !TAVIMsgBox::GetInstance(false)->isVisible(); }));
            // Gives a removal that was wrongly queued the time to happen before the checks that
            // nothing did.
            Spin(50);
            EXPECT_EQ(removed.count(), 0);
            EXPECT_TRUE(http->IsBusy());
            EXPECT_TRUE(QFileInfo::exists(PackageFile(1)));
        }
    }
    EXPECT_EQ(host.W().ProgressBar()->value(), 50000);
    EXPECT_EQ(ShownButtons(host.W()), before);
}

// The question before a removal names the game as the catalogue spells it.
TEST_F(RowTest, RemoveQuestionShowsTheGameNameAsText) {
    GameItem game = Installed(1);
    game.GameName = qttest::HostileName();
    Host host(&game);
    QString asked;
    BoxWatch no([&](TAVIMsgBox* box) {
        // The text is read inside the watcher, while the question is still open and before the
        // click on No closes it.
        asked = box->TextLabel()->text();
        QTest::mouseClick(box->m_pNo, Qt::LeftButton);
    });
    QTest::mouseClick(host.W().RemoveButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return no.Count() == 1; }));
    // The label's text is turned into what a reader would see. The name must come out character
    // for character, with nothing swallowed as markup, and must not produce a link.
    const qttest::ShownText shown = qttest::AsShown(asked);
    EXPECT_EQ(S(shown.plain), S("Are you sure you want to delete \"" + game.GameName + "\"."));
    EXPECT_TRUE(shown.links.isEmpty()) << S(asked);
}

TEST_F(RowTest, QueuedGameStopsOnlyItsOwnJob) {
    // Game 1 transfers; game 2 waits behind it.
    ServePackage(1, 200000);
    ServePackage(2, 1000);
    downloads.SetFault(S(PackagePath(1)), {.stallAfter = 50000}, 1);
    GameItem one = Game(1), two = Game(2);
    Host host(&two);
    HttpObj* http = HttpObj::GetInstance();
    QSignalSpy errors(http, &HttpObj::HttpExceptionEvent);
    // Both jobs are queued before the start, game 1 first. As game 1 stalls at 50000 bytes, game 2
    // stays waiting for the whole test.
    http->AddDownload(Id(1), {one.GetDownloadURL(AppInfo::GetInstance()->m_UpdateServer), 0, 2});
    http->AddDownload(Id(2), {two.GetDownloadURL(AppInfo::GetInstance()->m_UpdateServer), 0, 2});
    http->StartDownload();
    ASSERT_TRUE(WaitUntil([&] { return downloads.Requests(S(PackagePath(1))).size() == 1; }));
    // The only row belongs to game 2, so game 1's progress is read from its file.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(PackageFile(1)).size() == 50000; }));

    QTest::mouseClick(host.W().PauseButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return host.row->IsPaused(); }));
    BoxWatch yes(Answer(true));
    QTest::mouseClick(host.W().CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !ShownButtons(host.W()).contains("Pause"); }));
    // Leaves time for either wrong outcome to show: game 1 being stopped, or game 2 being started,
    // by clicks that concern game 2's queued job alone.
    Spin(100);
    // Game 1's transfer runs on; game 2 was never asked for.
    EXPECT_TRUE(http->IsBusy());
    EXPECT_EQ(QFileInfo(PackageFile(1)).size(), 50000);
    EXPECT_EQ(downloads.Requests(S(PackagePath(1))).size(), 1u);
    EXPECT_TRUE(downloads.Requests(S(PackagePath(2))).empty());
    EXPECT_EQ(errors.count(), 0);
}
