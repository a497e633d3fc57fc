// The home page's package downloads against the download server stand-in on
// loopback: queueing at a catalogue load, the free-space rule, the status
// steps, -20 and the resume timer, unpacking into the game's folder, cancel,
// pause, and the games-folder move on its worker thread.
#include "actionboxes.h"
#include "downloadtest.h"
#include "tabhometest.h"

#include "fakeweb/download_server.h"
#include "httpserver.h"

#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gamesfoldermove.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/catalogue/downloadlistitem.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/catalogue/itemwidget.h>
#include <tavi/catalogue/serverlist.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/shell/taviintro.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

namespace {

using tabhometest::BoxTexts;
using tabhometest::HomePage;
using tabhometest::S;
using tabhometest::WriteFile;

using downloadtest::Downloads;
using downloadtest::ReadFile;

// Follows one package from the catalogue load through transfer and unpacking to a saved, startable
// entry. The spies must exist before On_ItemsLoaded, or early reports would be missed.
TEST_F(Downloads, CatalogueLoadInstallsAPackageEndToEnd) {
    GivePackage(1, {{"game.exe", "MZ-program"}, {"data/level.txt", "one"}});
    // The downloader's reports reach the installer: its steps follow.
    using tavi::catalogue::PackageInstaller;
    ASSERT_NE(Installer(), nullptr);
    QSignalSpy started(Installer(), &PackageInstaller::TransferStarted);
    QSignalSpy progress(Installer(), &PackageInstaller::TransferProgress);
    QSignalSpy unpacking(Installer(), &PackageInstaller::InstallStarted);
    QSignalSpy installed(Installer(), &PackageInstaller::Installed);
    QSignalSpy tabs(home(), &TabHome::TabEvent);
    home()->On_ItemsLoaded();
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return Game(1)->DownloadStatus == Code(PackageState::Installed); }, 20000));
    const QString folder = JoinPath(Games(), "G0001/bin_S/");
    GameItem* g = Game(1);
    // After installing, ExeName holds the full path of the program and ExePath its folder with the
    // closing separator, the same two forms the later tests write by hand.
    EXPECT_EQ(S(g->ExeName), S(JoinPath(folder, "game.exe")));
    EXPECT_EQ(S(g->ExePath), S(folder));
    EXPECT_EQ(g->CurrentTotalSize, 0);
    EXPECT_EQ(ReadFile(JoinPath(folder, "data/level.txt")), "one");
    EXPECT_FALSE(QFileInfo::exists(JoinPath(Games(), "G0001_s.zip"))) << "the package is deleted once installed";
    EXPECT_TRUE(home()->InstallingGameID().isEmpty());
    EXPECT_TRUE(
        g->IsAppInstalled(AppInfo::GetInstance()->m_GamesFolder, AppInfo::GetInstance()->m_AppDataPath));
    // Checks that every step was reported and that its first report names this game; the order
    // between the steps is not compared.
    for (const QSignalSpy* step : {&started, &progress, &unpacking, &installed}) {
        ASSERT_FALSE(step->isEmpty());
        EXPECT_EQ(S(step->first().at(0).toString()), "G0001");
    }
    EXPECT_TRUE(tabs.contains(QVariantList{int(EEUI_DOWNLOADS)})) << "the download tab shows";
    EXPECT_NE(home()->DownloadPage()->GetItem(Game(1)), nullptr) << "its row";
    // Saved: a reload keeps the installed program.
    home()->ItemSet().Open();
    EXPECT_EQ(Game(1)->DownloadStatus, Code(PackageState::Installed));
    // A second load queues nothing for an installed game.
    server.ClearRequests();
    home()->On_ItemsLoaded();
    // Gives a wrongly queued transfer time to reach the server. The request list was cleared just
    // before, so the first download does not count.
    tabhometest::Spin(50);
    EXPECT_TRUE(downloads.Requests("/pkg/G0001_s.zip").empty());
}

// For a package of 1000 bytes the limit is 3 x 1000 = 3000. With 2999 free the start is refused
// and the status stays None; exactly 3000 is enough and the status becomes Started.
TEST_F(Downloads, FreeSpaceMustHoldThreeTimesThePackage) {
    struct Case {
        qint64 free;
        bool refused;
    };
    for (const Case c : {Case{2999, true}, Case{3000, false}}) {
        SCOPED_TRACE(c.free);
        boxes.texts.clear();
        // Both cases share the entry and the box list, so each one starts from a clean state.
        Game(1)->DownloadStatus = Code(PackageState::None);
        freeBytes = c.free;
        home()->On_HTTPDNStart("G0001", 1000, 2);
        EXPECT_EQ(Game(1)->DownloadStatus, c.refused ? Code(PackageState::None) : Code(PackageState::Started));
        if (c.refused) {
            ASSERT_TRUE(tabhometest::WaitUntil([&] { return boxes.texts.size() == 1; }, 20000));
            EXPECT_EQ(S(boxes.texts.first()), "Not Enough Free Disk Space for Downloading [Game 0001].");
        } else {
            // A box that came late would be missed by an immediate check, so the event loop runs
            // for a moment first.
            tabhometest::Spin(50);
            EXPECT_TRUE(boxes.texts.isEmpty());
        }
    }
}

TEST_F(Downloads, TooLittleSpaceDropsEveryQueuedDownload) {
    // The size asked for is 4 << 20 = 4194304 bytes; at the 200000 bytes a second set below, that
    // many bytes take about 21 seconds, far longer than a refusal needs.
    GivePackage(1, {{"game.exe", "", 4 << 20}});
    // Slow enough that the refusal comes while it runs.
    downloads.SetFault("/pkg/G0001_s.zip", fakeweb::RouteFault{.bytesPerSecond = 200000});
    GivePackage(2, {{"game.exe", "two"}});
    GivePackage(3, {{"game.exe", "three"}});
    BoxTexts& answerer = boxes;
    // Far below three times the package, so the running transfer is refused. The queue behind it
    // has to go as well, though G0002 is small.
    freeBytes = 100;
    HttpObj* http = HttpObj::GetInstance();
    http->AddDownload("G0001", {Game(1)->GetDownloadURL(AppInfo::GetInstance()->m_UpdateServer), 0, 2});
    http->AddDownload("G0002", {Game(2)->GetDownloadURL(AppInfo::GetInstance()->m_UpdateServer), 0, 2});
    http->StartDownload();
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return answerer.texts.size() == 1; }, 20000));
    EXPECT_NE(Game(1)->DownloadStatus, Code(PackageState::Installed)) << "dropped";
    EXPECT_FALSE(QFileInfo::exists(JoinPath(Games(), "G0001/bin_S/game.exe")));
    // A later game queued now runs at once: G0002 left the queue.
    freeBytes = qint64(1) << 40;
    http->AddDownload("G0003", {Game(3)->GetDownloadURL(AppInfo::GetInstance()->m_UpdateServer), 0, 2});
    http->StartDownload();
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return Game(3)->DownloadStatus == Code(PackageState::Installed); }, 20000));
    // G0002 was queued ahead of G0003. Had it stayed in the queue it would have been fetched too,
    // so no request for it proves that it was dropped.
    EXPECT_TRUE(downloads.Requests("/pkg/G0002_s.zip").empty());
    EXPECT_EQ(answerer.texts.size(), 1) << "one box";
}

// Calls the handlers directly, without a transfer, to pin the status changes: Started goes to
// Transferring, and an installed game goes over UpdateStarted to UpdateTransferring.
TEST_F(Downloads, StatusSteps) {
    qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);
    GameItem* g = Game(1);
    g->DownloadStatus = Code(PackageState::Started);
    home()->On_HTTPDNStart("G0001", 500, 1);
    EXPECT_EQ(g->DownloadStatus, Code(PackageState::Started)) << "a resumed download keeps 1";
    home()->On_HTTPDNProcessing("G0001", 100);
    EXPECT_EQ(g->DownloadStatus, Code(PackageState::Transferring));
    EXPECT_EQ(g->CurrentDownloadSize, 100);

    g->DownloadStatus = Code(PackageState::Installed);
    home()->On_HTTPDNStart("G0001", 700, 3);
    EXPECT_EQ(g->DownloadStatus, Code(PackageState::UpdateStarted));
    // The start report's size, 700, is kept as the total, as the progress report's value is kept
    // as the current size above.
    EXPECT_EQ(g->CurrentTotalSize, 700);
    home()->On_HTTPDNProcessing("G0001", 10);
    EXPECT_EQ(g->DownloadStatus, Code(PackageState::UpdateTransferring));
    // The first report only moves UpdateStarted on to UpdateTransferring. The log line belongs to
    // a report that finds the game already in that state, so it appears after the second one.
    EXPECT_FALSE(log.Holds("TabHome::On_HTTPDNProcessingDNStatus == DOWNLOAD_GAME_PROCESSING_UPG"));
    home()->On_HTTPDNProcessing("G0001", 20);
    EXPECT_EQ(g->DownloadStatus, Code(PackageState::UpdateTransferring));
    EXPECT_TRUE(log.Holds("TabHome::On_HTTPDNProcessingDNStatus == DOWNLOAD_GAME_PROCESSING_UPG"));

    // Unknown and empty IDs are logged and change nothing.
    home()->On_HTTPDNStart("", 1, 2);
    home()->On_HTTPDNProcessing("NOPE0000", 5);
    EXPECT_TRUE(log.Holds("TabHome::On_HTTPDNStart , Error : sGameID == ''"));
    EXPECT_TRUE(log.Holds("TabHome::On_HTTPDNProcessing , Error : pItem == NULL"));
}

// The resume timer may start only for code -20, on a plain download, with a row that is not
// paused. Each row after the first breaks one of these conditions.
TEST_F(Downloads, TransferErrorStartsTheResumeTimerOnlyForPlainDownloads) {
    struct Case {
        const char* what;
        int status;
        int code;
        bool paused;
        bool resumes;
    };
    const Case cases[] = {
        {"plain download, -20", Code(PackageState::Transferring), -20, false, true},
        {"update start, -20", Code(PackageState::UpdateStarted), -20, false, false},
        {"update running, -20", Code(PackageState::UpdateTransferring), -20, false, false},
        {"other code", Code(PackageState::Transferring), -2, false, false},
        {"paused row, -20", Code(PackageState::Transferring), -20, true, false},
    };
    GameItem* g = Game(1);
    g->DownloadStdLink = "http://packages.invalid/pkg/G0001_s.zip";
    DownloadManager* dm = home()->DownloadPage();
    // The row is needed because the pause state is kept by the download page, and the last case
    // pauses it through its widget.
    dm->Add(g);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stopped before each case, otherwise the first one would leave the timer active and the
        // later cases would read its state.
        home()->ResumeTimer()->stop();
        g->DownloadStatus = c.status;
        if (c.paused) {
            // The slot is called by name, and directly, so the row is paused before the next line
            // asks. Nothing in the loop undoes the pause, so the paused case has to stay last.
            ASSERT_TRUE(QMetaObject::invokeMethod(dm->GetItem(g)->Widget(), "On_Pause", Qt::DirectConnection));
            ASSERT_TRUE(dm->IsItemPaused(g));
        }
        home()->On_HTTPDNError("G0001", c.code);
        // Read without running the event loop in between, so the timer cannot have fired and
        // changed its state already.
        EXPECT_EQ(home()->ResumeTimer()->isActive(), c.resumes);
    }
}

TEST_F(Downloads, FailedTransferIsQueuedAgainByTheResumeTimer) {
    GivePackage(1, {{"game.exe", "", 20000}});
    // The answer breaks off after 5000 bytes while the program alone is given as 20000, so the
    // first transfer cannot be complete.
    downloads.SetFault("/pkg/G0001_s.zip", fakeweb::RouteFault{.cutAfter = 5000}, 1);
    QSignalSpy resumes(home()->ResumeTimer(), &QTimer::timeout);
    home()->On_ItemsLoaded();
    // The cut answer fails with -20; 50 ms later the timer resumes it.
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return Game(1)->DownloadStatus == Code(PackageState::Installed); }, 20000));
    // One request for the cut answer and at least one for the resumed download. The count is a
    // lower limit, as further retries are allowed.
    EXPECT_GE(downloads.Requests("/pkg/G0001_s.zip").size(), 2u);
    EXPECT_GE(resumes.size(), 1) << "queued again by the resume timer";
}

// Two gates hold the downloads back: being online and having finished the server speed test. The
// test opens them one after the other and expects the timer to keep trying until both are open.
TEST_F(Downloads, ResumeWaitsForTheNetworkAndTheServerTest) {
    GivePackage(1, {{"game.exe", "x"}});
    // A server list brings a speed test that has not ended yet.
    home()->ItemSet().m_ServerList.append(ServerEntry{QStringLiteral("127.0.0.1:9"), 60, 0.0});
    online = false;
    QSignalSpy resumes(home()->ResumeTimer(), &QTimer::timeout);
    home()->On_ItemsLoaded();
    EXPECT_TRUE(home()->ResumeTimer()->isActive());
    // Two timeouts with the timer still active show that it goes on after a vain attempt and does
    // not give up after one.
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return resumes.size() >= 2; }, 20000));
    EXPECT_TRUE(home()->ResumeTimer()->isActive()) << "offline and no server test";
    EXPECT_TRUE(downloads.Requests("/pkg/G0001_s.zip").empty());
    home()->On_ServerSpeedCheckDone();
    // Two more timeouts after the speed test has ended. Being offline alone is still enough to
    // hold the download.
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return resumes.size() >= 4; }, 20000));
    EXPECT_TRUE(home()->ResumeTimer()->isActive()) << "still offline";
    online = true;
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return Game(1)->DownloadStatus == Code(PackageState::Installed); }, 20000));
    EXPECT_FALSE(home()->ResumeTimer()->isActive());
}

// Three games meet one load: a new one is fetched, a deleted one is left alone, and one marked as
// transferring but without a link is only warned about. The installation of the first serves as
// the sign that the load has done its work.
TEST_F(Downloads, SecondPassResumesAndSkipsDeletedOrEmptyLinks) {
    qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);
    GivePackage(1, {{"game.exe", "one"}});
    GivePackage(2, {{"game.exe", "two"}});
    Game(2)->DownloadStatus = Code(PackageState::Deleted);  // deleted by the user
    Game(3)->DownloadStatus = Code(PackageState::Transferring);  // downloading without a link
    home()->On_ItemsLoaded();
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return Game(1)->DownloadStatus == Code(PackageState::Installed); }, 20000));
    EXPECT_TRUE(downloads.Requests("/pkg/G0002_s.zip").empty());
    EXPECT_TRUE(log.Holds("TabHome::ResumDownload , warning : GameID : G0003 Download URL is empty."));
}

TEST_F(Downloads, UpdatePackageLandsInBinSAndDropsItsVersion) {
    qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);
    GivePackage(1, {{"game.exe", "v1"}});
    home()->On_ItemsLoaded();
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return Game(1)->DownloadStatus == Code(PackageState::Installed); }, 20000));
    // The update comes as a package of its own, for one version. It replaces game.exe and adds
    // patch.txt, so both overwriting and adding are covered.
    ASSERT_FALSE(downloads.AddUpdatePackage("G0001", "1.0.1", {{"game.exe", "v2"}, {"patch.txt", "p"}}).empty());
    Game(1)->m_UpdateVersions = QStringList{"1.0.1"};
    home()->On_UpdateGame("G0001");
    // Waits for the version to leave the list, because the status is Installed both before and
    // after the update and could not tell the end.
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return Game(1)->m_UpdateVersions.isEmpty(); }, 20000));
    const QString folder = JoinPath(Games(), "G0001/bin_S/");
    EXPECT_EQ(ReadFile(JoinPath(folder, "game.exe")), "v2");
    EXPECT_EQ(ReadFile(JoinPath(folder, "patch.txt")), "p");
    EXPECT_EQ(Game(1)->DownloadStatus, Code(PackageState::Installed));
    EXPECT_TRUE(log.Holds("TabHome::On_UpdateGame : update game(G0001)"));
    // The file name is put together from the game ID and the version. Exactly one request shows
    // that the update was not fetched twice.
    EXPECT_EQ(downloads.Requests("/update/TAVI_G0001_1.0.1_su.zip").size(), 1u);
}

// The package arrives whole but lacks game.exe. It must be refused before anything is unpacked,
// and the file is kept.
TEST_F(Downloads, PackageWithoutTheProgramKeepsItsFile) {
    qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);
    GivePackage(2, {{"readme.txt", "no program"}});
    home()->On_ItemsLoaded();
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return boxes.texts.size() == 1; }, 20000));
    EXPECT_EQ(S(boxes.texts.first()), "The package of [Game 0002] does not hold its program.<br>no game.exe in the package");
    EXPECT_NE(Game(2)->DownloadStatus, Code(PackageState::Installed));
    EXPECT_TRUE(QFileInfo::exists(JoinPath(Games(), "G0002_s.zip"))) << "the package stays";
    EXPECT_FALSE(QFileInfo::exists(JoinPath(Games(), "G0002/bin_S/readme.txt"))) << "nothing of it is unpacked";
    EXPECT_TRUE(log.Holds("File(game.exe) doesn't exists"));
    // The log line must come once: a failed package that stays on disk must not be unpacked again
    // and again.
    EXPECT_EQ(log.Matching("TabHome::On_HTTPDNFinish:G0002 has detected not installed.").size(), 1) << "unpacked once";
}

TEST_F(Downloads, DamagedPackageKeepsTheInstalledFiles) {
    GivePackage(1, {{"game.exe", "v1"}});
    home()->On_ItemsLoaded();
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return Game(1)->DownloadStatus == Code(PackageState::Installed); }, 20000));
    const QString bad = JoinPath(Games(), "TAVI_G0001_1.0.2_su.zip");
    // The first four bytes are the signature of a zip entry header, so the file looks like a
    // package at its start and fails only when it is read further.
    ASSERT_TRUE(WriteFile(bad, "PK\x03\x04 not really a zip"));
    // Reports the file as a finished transfer, without the downloader. The installed v1 files and
    // the Installed status must survive the failure.
    home()->On_HTTPDNFinish("G0001", bad);
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return boxes.texts.size() == 1; }, 20000));
    EXPECT_TRUE(boxes.texts.first().contains("is damaged")) << S(boxes.texts.first());
    EXPECT_EQ(ReadFile(JoinPath(Games(), "G0001/bin_S/game.exe")), "v1");
    EXPECT_EQ(Game(1)->DownloadStatus, Code(PackageState::Installed));
    EXPECT_TRUE(QFileInfo::exists(bad)) << "the package stays";
}

// The second argument of On_CancelDownload asks for deletion. Without it an installed game is
// untouched and an unfinished one loses its partial package and its byte count, but keeps its
// status.
TEST_F(Downloads, CancelWithAndWithoutDeletion) {
    GivePackage(1, {{"game.exe", "one"}});
    home()->On_ItemsLoaded();
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return Game(1)->DownloadStatus == Code(PackageState::Installed); }, 20000));
    const QString bin = JoinPath(Games(), "G0001/bin_S");

    home()->On_CancelDownload("G0001", false);
    EXPECT_EQ(Game(1)->DownloadStatus, Code(PackageState::Installed));
    EXPECT_TRUE(QFileInfo::exists(bin));

    // Without deletion a game that is not installed keeps its status.
    GivePackage(2, {{"game.exe", "two"}});
    Game(2)->DownloadStatus = Code(PackageState::Transferring);
    Game(2)->CurrentDownloadSize = 77;
    ASSERT_TRUE(WriteFile(JoinPath(Games(), "G0002_s.zip"), "partial"));
    home()->On_CancelDownload("G0002", false);
    EXPECT_EQ(Game(2)->DownloadStatus, Code(PackageState::Transferring));
    EXPECT_EQ(Game(2)->CurrentDownloadSize, 0);
    EXPECT_FALSE(QFileInfo::exists(JoinPath(Games(), "G0002_s.zip"))) << "the partial package goes";

    home()->On_CancelDownload("G0001", true);
    // Deleted is kept apart from None so that the next catalogue load does not fetch the game
    // again. A game without a package link, as Game(4) below, simply returns to None.
    EXPECT_EQ(Game(1)->DownloadStatus, Code(PackageState::Deleted));
    EXPECT_FALSE(QFileInfo::exists(bin));
    EXPECT_FALSE(QFileInfo::exists(JoinPath(Games(), "G0001"))) << "the empty parent goes too";
    EXPECT_EQ(home()->DownloadPage()->GetItem(Game(1)), nullptr) << "its row goes";
    // Deleted by the user: the next catalogue load does not fetch it.
    server.ClearRequests();
    home()->On_ItemsLoaded();
    tabhometest::Spin(50);
    EXPECT_TRUE(downloads.Requests("/pkg/G0001_s.zip").empty());
    // Without a package link a deleted game goes back to 0.
    Game(4)->DownloadStatus = Code(PackageState::Transferring);
    home()->On_CancelDownload("G0004", true);
    EXPECT_EQ(Game(4)->DownloadStatus, Code(PackageState::None));
}

// ExePath and the package link come from catalogue data, while cancelling with deletion removes
// files. Each case points one of them at something that is not the game's own, and all the files
// there must still exist afterwards.
TEST_F(Downloads, CatalogueDataNeverDeletesOutsideTheGameFolder) {
    const QString outside = page.folders.Path() + "/outside";
    ASSERT_TRUE(WriteFile(outside + "/keep.txt", "keep"));
    ASSERT_TRUE(WriteFile(JoinPath(Games(), "victim.zip"), "victim"));
    struct Case {
        const char* what;
        QString exePath;
        QString link;
    };
    const Case cases[] = {
        {"climbing path", Games() + "/G0005/bin_S/../../../outside", "http://h/pkg/G0005_s.zip"},
        {"absolute path", outside, "http://h/pkg/G0005_s.zip"},
        {"another game's folder", Games() + "/G0006/bin_S", "http://h/pkg/G0005_s.zip"},
        {"link naming a parent", Games() + "/G0005/bin_S", "http://h/pkg/.."},
        {"link naming a file that is no package", Games() + "/G0005/bin_S", "http://h/pkg/victim.zip"},
        {"link naming another language's catalogue", Games() + "/G0005/bin_S", "http://h/pkg/MyGame_chs.txt"},
    };
    // Real files stand at the places the cases point to, since a deletion that finds nothing would
    // pass unnoticed.
    ASSERT_TRUE(WriteFile(JoinPath(Games(), "G0006/bin_S/game.exe"), "six"));
    ASSERT_TRUE(WriteFile(JoinPath(Games(), "MyGame_chs.txt"), "the other catalogue"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Game(5)->ExePath = c.exePath;
        Game(5)->ExeName = "game.exe";
        Game(5)->DownloadStdLink = c.link;
        home()->On_CancelDownload("G0005", true);
        // Checked after every case and not once at the end, so the trace names the case that did
        // the damage.
        EXPECT_EQ(ReadFile(outside + "/keep.txt"), "keep");
        EXPECT_EQ(ReadFile(JoinPath(Games(), "G0006/bin_S/game.exe")), "six");
        EXPECT_TRUE(QFileInfo::exists(Games()));
        EXPECT_TRUE(QFileInfo::exists(JoinPath(Games(), "victim.zip")));
        EXPECT_EQ(ReadFile(JoinPath(Games(), "MyGame_chs.txt")), "the other catalogue");
    }
}

// A write of the package that fails for lack of space ends as the refusal
// at its start does: every queued download goes, the partial package stays,
// the disk-space box says why, and no retry comes every few seconds.
TEST_F(Downloads, DiskFullWhileDownloadingDropsTheQueueAndTells) {
    GivePackage(1, {{"game.exe", "", 1 << 20}});
    GivePackage(2, {{"game.exe", "two"}});
    // Slow, so that the report comes while it runs (the downloader's own
    // report of a full disk is tested with a real small file system).
    downloads.SetFault("/pkg/G0001_s.zip", fakeweb::RouteFault{.bytesPerSecond = 100000});
    HttpObj* http = HttpObj::GetInstance();
    http->AddDownload("G0001", {Game(1)->GetDownloadURL(AppInfo::GetInstance()->m_UpdateServer), 0, 2});
    http->AddDownload("G0002", {Game(2)->GetDownloadURL(AppInfo::GetInstance()->m_UpdateServer), 0, 2});
    http->StartDownload();
    // The transfer must be running when the report arrives, since the case is a disk that fills up
    // midway and not a refusal at the start.
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return Game(1)->DownloadStatus == Code(PackageState::Transferring); },
                                       20000));
    // The timer and the request list are cleared just before the report, so what the later checks
    // find can only be its result.
    home()->ResumeTimer()->stop();
    server.ClearRequests();
    // Sends the downloader's own signal in its place, which takes the same path through the page
    // without filling a real disk.
    emit http->HttpExceptionEvent("G0001", HttpObj::Error_DiskFull);
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return boxes.texts.size() == 1; }, 20000));
    EXPECT_EQ(S(boxes.texts.first()), "Not Enough Free Disk Space for Downloading [Game 0001].");
    EXPECT_FALSE(home()->ResumeTimer()->isActive()) << "no retry while the disk is full";
    // Its row offers Continue for when there is room again.
    ItemWidget* row = home()->DownloadPage()->GetItem(Game(1))->Widget();
    // isHidden() tells whether the button itself was hidden, whatever its parents do; isVisible()
    // would also depend on the download page being shown.
    EXPECT_FALSE(row->ContinueButton()->isHidden());
    EXPECT_TRUE(row->PauseButton()->isHidden());
    // The queue was dropped: a start now runs nothing.
    http->StartDownload();
    tabhometest::Spin(50);
    EXPECT_TRUE(downloads.Requests("/pkg/G0001_s.zip").empty());
    EXPECT_TRUE(downloads.Requests("/pkg/G0002_s.zip").empty());
}

// Pausing cuts the downloader's reports off from the installer, and continuing connects them
// again. The reports are emitted by hand, so no transfer runs.
TEST_F(Downloads, PauseStopsAndContinueRestoresTheReports) {
    GameItem* g = Game(1);
    g->DownloadStatus = Code(PackageState::Started);
    HttpObj* http = HttpObj::GetInstance();
    ASSERT_NE(Installer(), nullptr);
    QSignalSpy progress(Installer(), &tavi::catalogue::PackageInstaller::TransferProgress);
    home()->On_DMPauseDownload("G0001", true);
    EXPECT_TRUE(g->UserPauseTAVIGameUpdate);
    emit http->BytesRead("G0001", 5);
    tabhometest::Spin(30);
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_EQ(g->CurrentDownloadSize, 0);
    home()->On_DMPauseDownload("G0001", false);
    // Continuing twice is deliberate: a second connection would deliver the next report twice,
    // which the count of one below would show.
    home()->On_DMPauseDownload("G0001", false);
    EXPECT_FALSE(g->UserPauseTAVIGameUpdate);
    emit http->BytesRead("G0001", 6);
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return !progress.isEmpty(); }, 20000));
    // The wait above ends with the first report; this gives a duplicate time to arrive before the
    // count is taken.
    tabhometest::Spin(30);
    EXPECT_EQ(progress.size(), 1) << "connected once";
    EXPECT_EQ(g->CurrentDownloadSize, 6);
}

// Play on the download page only leads to the detail panel: the list and the page itself are
// hidden, the back button works, and no launch dialog is created.
TEST_F(Downloads, PlayFromTheDownloadPageOpensTheDetailPanel) {
    home()->DownloadPage()->show();
    home()->On_PlayGame("G0003");
    EXPECT_TRUE(home()->DownloadPage()->isHidden());
    EXPECT_FALSE(home()->DetailPanel()->isHidden());
    EXPECT_TRUE(home()->ListView()->isHidden());
    EXPECT_TRUE(home()->BackButton()->isEnabled());
    EXPECT_EQ(AppInfo::GetInstance()->m_CurUserStatus.toStdString(), "G0003a") << "the game's detail panel";
    EXPECT_EQ(home()->findChild<TAVIIntro*>(), nullptr) << "it does not start the game";
    // A game not in the catalogue opens nothing.
    home()->DownloadPage()->show();
    home()->On_PlayGame("NOTHERE1");
    EXPECT_FALSE(home()->DownloadPage()->isHidden());
}

TEST_F(Downloads, DownloadedSizeSumsThePackageGames) {
    ASSERT_TRUE(WriteFile(JoinPath(Games(), "G0001/bin_S/a.bin"), QByteArray(1048576, 'a')));
    ASSERT_TRUE(WriteFile(JoinPath(Games(), "G0002/bin_S/b.bin"), QByteArray(524288, 'b')));
    Game(1)->ExePath = JoinPath(Games(), "G0001/bin_S/");
    Game(1)->DownloadStdLink = "http://h/pkg/G0001_s.zip";
    Game(2)->ExePath = JoinPath(Games(), "G0002/bin_S/");
    Game(2)->DownloadStdLink = "http://h/pkg/G0002_s.zip";
    Game(3)->ExePath = JoinPath(Games(), "G0002/bin_S/");  // no package: not counted
    // The sizes are 1048576 and 524288 bytes, that is 1 and 0.5 units of 1048576. Game 3 shares
    // the folder of game 2 but has no link; counting it would give 2.0.
    EXPECT_FLOAT_EQ(home()->GetDownloadedSize(), 1.5f);
}

// --- The games-folder move ---

class FolderMove : public Downloads {
protected:
    // Installs game i by hand: its folder with files, the entry's paths.
    void Install(int i, const QByteArray& data) {
        // Creates the same layout an installed package has, with a subfolder and a link, so the
        // move has more than plain files to carry. ExeName is the full path and ExePath ends with
        // a separator.
        const QString id = tabhometest::Id(i);
        const QString bin = JoinPath(Games(), id + "/bin_S/");
        ASSERT_TRUE(WriteFile(bin + "game.exe", data));
        // Holds the data twice, so "one" becomes "oneone" here and a mix-up with game.exe would be
        // noticed.
        ASSERT_TRUE(WriteFile(bin + "sub/level.dat", data + data));
        // The link names its target without a folder, so it points to the game.exe beside it
        // wherever the folder is moved.
        ASSERT_TRUE(QFile::link("game.exe", bin + "link.exe"));
        GameItem* g = Game(i);
        g->DownloadStdLink = "http://h/pkg/" + id + "_s.zip";
        g->ExeName = bin + "game.exe";
        g->ExePath = bin;
        g->DownloadStatus = Code(PackageState::Installed);
    }
    QString NewFolder(const QString& name = "newgames") {
        const QString path = page.folders.Path() + "/" + name;
        QDir().mkpath(path);
        return path;
    }
    QList<int> Events(const QSignalSpy& spy) {
        QList<int> out;
        for (const auto& args : spy) out.append(args.at(0).toInt());
        return out;
    }
    // Starts a move as the download page does; it runs on after this.
    void Move(const QString& target) {
        // Counted before the move starts, as a reload might already be logged before the call
        // returns.
        m_LoadsBefore = Loads();
        home()->On_DownloadPathChanged(target);
    }
    // The move ended with the catalogue taken up again (as after a load).
    bool WaitReloaded() {
        return tabhometest::WaitUntil([&] { return Loads() > m_LoadsBefore; }, 20000);
    }
    // Counts reloads by their log line, so it depends on the log member below capturing from the
    // start of the test.
    qsizetype Loads() const { return log.Matching("TabHome::On_ItemsLoaded").size(); }
    // The text of the next message box, as the fixture's answerer read it
    // (it closes the box within a few milliseconds of its showing).
    QString BoxText() {
        if (!tabhometest::WaitUntil([&] { return !boxes.texts.isEmpty(); }, 20000)) return QString();
        // Takes the text out of the list, so a later look at boxes.texts sees only boxes that came
        // after it. A timeout yields an empty string.
        return boxes.texts.takeFirst();
    }

    qttest::LogCapture log{qttest::LogCapture::Echo::WhenVerbose};
    qsizetype m_LoadsBefore = 0;
};

// Checks the whole move: files, links, entry paths, saved catalogue and events. The order matters
// most: were an old folder deleted before the new paths are saved, a stop in between would leave
// entries pointing to nothing.
TEST_F(FolderMove, GamesAndPathsMove) {
    Install(1, "one");
    Install(2, "two");
    const QString oldGames = Games();
    const QString target = NewFolder();
    QSignalSpy events(home(), &TabHome::TabEvent);
    Move(target);
    ASSERT_TRUE(WaitReloaded());
    // The new paths are saved before the first old folder goes.
    const QStringList lines = log.Lines();
    const qsizetype saved = lines.indexOf("Default Path changed to " + target);
    const qsizetype deleted = lines.indexOf(QRegularExpression("Delete folder: .*"));
    ASSERT_GE(saved, 0);
    // Also fails if no folder deletion was logged, because the index is then -1 and saved is at
    // least 0.
    EXPECT_LT(saved, deleted);
    EXPECT_EQ(S(Games()), S(target));
    for (int i : {1, 2}) {
        const QString id = tabhometest::Id(i);
        SCOPED_TRACE(S(id));
        const QString bin = target + "/" + id + "/bin_S";
        // The moved paths have no closing separator, unlike the ones Install() wrote.
        EXPECT_EQ(S(Game(i)->ExePath), S(bin));
        EXPECT_EQ(S(Game(i)->ExeName), S(bin + "/game.exe"));
        EXPECT_EQ(ReadFile(bin + "/sub/level.dat"), i == 1 ? "oneone" : "twotwo");
        // The link must lead to the copy in the new folder, not back to the old one, which is gone
        // by now.
        EXPECT_EQ(S(QFileInfo(bin + "/link.exe").symLinkTarget()), S(bin + "/game.exe")) << "links stay links";
        EXPECT_TRUE(QFileInfo(bin + "/link.exe").isSymLink());
        EXPECT_FALSE(QFileInfo::exists(oldGames + "/" + id)) << "the old folder goes";
        EXPECT_TRUE(Game(i)->IsAppInstalled(AppInfo::GetInstance()->m_GamesFolder,
                                            AppInfo::GetInstance()->m_AppDataPath));
    }
    // One block event for each of the two games, and a single closing unblock.
    EXPECT_EQ(Events(events).count(EEUI_BLOCK_APP), 2);
    EXPECT_EQ(Events(events).last(), EEUI_UNBLOCK_APP);
    // Saved: the catalogue file holds the new paths.
    home()->ItemSet().Open();
    EXPECT_EQ(S(Game(1)->ExePath), S(target + "/G0001/bin_S"));
}

// The catalogue reloaded from its file while the games are copied (a
// language switch, a reload) does not bring the old paths back.
TEST_F(FolderMove, CatalogueReloadDuringTheMoveKeepsTheNewPaths) {
    Install(1, "one");
    Install(2, "two");
    // Writes the old paths to the file, so that the Open() during the move really has something
    // wrong to bring back.
    home()->ItemSet().Save();
    const QString target = NewFolder();
    QObject::connect(home(), &TabHome::TabEvent, home(), [this](int code) {
        // The block event comes when a game's copy starts, so the catalogue is replaced in the
        // middle of the move, once for each game.
        if (code == EEUI_BLOCK_APP) home()->ItemSet().Open();
    });
    Move(target);
    ASSERT_TRUE(WaitReloaded());
    for (int i : {1, 2}) {
        const QString bin = target + "/" + tabhometest::Id(i) + "/bin_S";
        EXPECT_EQ(S(Game(i)->ExePath), S(bin));
        EXPECT_TRUE(Game(i)->IsAppInstalled(AppInfo::GetInstance()->m_GamesFolder,
                                            AppInfo::GetInstance()->m_AppDataPath));
    }
    home()->ItemSet().Open();
    EXPECT_EQ(S(Game(1)->ExePath), S(target + "/G0001/bin_S")) << "saved so";
}

TEST_F(FolderMove, WithoutSpaceNothingMovesButTheOptionChangesAndTheUserIsTold) {
    // From the default games folder, whose games stay removable.
    AppInfo::GetInstance()->m_GamesFolder = JoinPath(GetAppDataPath(), "TAVI/game/games");
    Install(1, "one");
    const QString oldGames = Games();
    const QString target = NewFolder();
    // Game 1 needs more than that: game.exe has 3 bytes and level.dat 6. The shortage must not
    // stop the change of the option, only the copying.
    freeBytes = 3;
    Move(target);
    ASSERT_TRUE(WaitReloaded());
    const QString box = BoxText();
    EXPECT_TRUE(box.contains("Not enough free disk space to move the games")) << S(box);
    EXPECT_EQ(S(Games()), S(target));
    // The entry keeps its old folder although the games folder has changed, so the game still
    // starts and can still be removed.
    EXPECT_EQ(S(Game(1)->ExePath), S(JoinPath(oldGames, "G0001/bin_S/")));
    EXPECT_TRUE(QFileInfo::exists(oldGames + "/G0001/bin_S/game.exe"));
    EXPECT_FALSE(QFileInfo::exists(target + "/G0001"));
    // The game left behind can still be removed.
    home()->On_CancelDownload("G0001", true);
    EXPECT_FALSE(QFileInfo::exists(oldGames + "/G0001"));
}

TEST_F(FolderMove, UnreadableSpaceChangesNothing) {
    Install(1, "one");
    const QString oldGames = Games();
    // The reader reports failure, which is different from reporting little space: here even the
    // option must stay as it was. The check follows without running the event loop.
    home()->SetFreeSpaceReader([](const QString&, qint64&) { return false; });
    Move(NewFolder());
    EXPECT_EQ(S(Games()), S(oldGames));
}

// Game 1 copies well and game 2 fails, so both the finished and the partial copy have to be
// undone. Files already in the target must come through unchanged.
TEST_F(FolderMove, CopyFailureReloadsRemovesPartialCopiesAndGivesTheReason) {
    Install(1, "one");
    Install(2, QByteArray(256 * 1024, 'z'));  // larger than the file-size limit below
    const QString oldGames = Games();
    const QString target = NewFolder();
    // Two kinds of earlier files: keep.txt, which no copy touches, and an older game.exe, which
    // the copy of game 1 replaces and the undo must bring back.
    ASSERT_TRUE(WriteFile(target + "/G0001/bin_S/keep.txt", "was here"));
    ASSERT_TRUE(WriteFile(target + "/G0001/bin_S/game.exe", "older"));
    home()->ItemSet().Save();
    // The write of the large file fails with EFBIG instead of a signal.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write return an error that the
    // move can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    // Only the soft limit is lowered, so the old value can be set again without special rights.
    // Game 1's few bytes pass; the 256 KiB program of game 2 does not.
    lim.rlim_cur = 128 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    Move(target);
    const QString box = BoxText();
    // The limit holds for the whole process, so it is lifted as soon as the box has told of the
    // failure and before any check can end the test.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(box.contains("Move Game to New Path failed.")) << S(box);
    EXPECT_TRUE(box.contains("File too large")) << "the reason: " << S(box);
    EXPECT_TRUE(log.Holds("Move Game to New Path failed."));
    EXPECT_EQ(S(Games()), S(oldGames)) << "the option stays";
    EXPECT_EQ(S(Game(1)->ExePath), S(JoinPath(oldGames, "G0001/bin_S/"))) << "reloaded with the old paths";
    EXPECT_EQ(ReadFile(oldGames + "/G0001/bin_S/game.exe"), "one");
    EXPECT_EQ(ReadFile(oldGames + "/G0002/bin_S/sub/level.dat").size(), 512 * 1024);
    EXPECT_EQ(ReadFile(target + "/G0001/bin_S/keep.txt"), "was here") << "files there before stay";
    EXPECT_EQ(ReadFile(target + "/G0001/bin_S/game.exe"), "older") << "a replaced file comes back";
    // The target's bin_S existed before and stays, but what the copy added to it, the subfolder
    // and the link, must go again.
    EXPECT_FALSE(QFileInfo::exists(target + "/G0001/bin_S/sub"));
    EXPECT_FALSE(QFileInfo::exists(target + "/G0001/bin_S/link.exe"));
    EXPECT_FALSE(QFileInfo::exists(target + "/G0002")) << "the partial copy goes";
    EXPECT_FALSE(QFileInfo::exists(target + "/G0001/bin_S/game.exe.tavi-replaced"));
}

TEST_F(FolderMove, OverLongDestinationStopsAtThatGame) {
    Install(1, "one");
    const QString oldGames = Games();
    // The new path of G0002 gets 261 characters.
    QString target = page.folders.Path() + "/";
    // "/G0002/bin_S" has 12 characters, so the target is filled up with the letter d to 261 - 12 =
    // 249.
    const int rest = 261 - static_cast<int>(QString("/G0002/bin_S").size());
    target += QString(rest - target.size(), 'd');
    ASSERT_EQ((target + "/G0002/bin_S").size(), 261);
    // G0001's new folder exists already: only a missing one is checked.
    // The copy replaces a file there.
    ASSERT_TRUE(WriteFile(target + "/G0001/bin_S/game.exe", "older"));
    Install(2, "two");
    QSignalSpy events(home(), &TabHome::TabEvent);
    Move(target);
    // Waits for the unblock event and not for a reload, because game 1's new path is expected in
    // memory only and reading the file again would lose it.
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return Events(events).contains(EEUI_UNBLOCK_APP); }));
    EXPECT_EQ(S(Games()), S(oldGames)) << "the settings stay unchanged";
    EXPECT_EQ(S(Game(1)->ExePath), S(target + "/G0001/bin_S")) << "the game before moved (in memory)";
    EXPECT_EQ(S(Game(2)->ExePath), S(JoinPath(oldGames, "G0002/bin_S/")));
    EXPECT_FALSE(QFileInfo::exists(target + "/G0002"));
    EXPECT_TRUE(QFileInfo::exists(oldGames + "/G0002/bin_S/game.exe"));
    ASSERT_FALSE(Events(events).isEmpty());
    EXPECT_EQ(Events(events).last(), EEUI_UNBLOCK_APP) << "the overlay comes down";
    EXPECT_EQ(ReadFile(target + "/G0001/bin_S/game.exe"), "one");
    EXPECT_FALSE(QFileInfo::exists(target + "/G0001/bin_S/game.exe.tavi-replaced")) << "no backup left";
}

// A file that not even root can delete while this lives (the immutable
// flag: root, on a file system that has it).
class Undeletable {
public:
    // The flag may be refused, for want of rights or by the file system. The test asks IsSet() and
    // skips itself, instead of failing for a reason outside the move.
    explicit Undeletable(const QString& path) : m_Path(QFile::encodeName(path)) { m_bSet = Flag(true); }
    ~Undeletable() {
        // Cleared only if it was set here. Left on, it would also keep the test's own folders from
        // being removed.
        if (m_bSet) Flag(false);
    }
    // A copy would clear the flag when it dies, while the original still counts on it.
    Undeletable(const Undeletable&) = delete;
    Undeletable& operator=(const Undeletable&) = delete;
    bool IsSet() const { return m_bSet; }

private:
    bool Flag(bool on) {
        // With O_NOFOLLOW a link at the end of the path makes the open fail, so the flag cannot
        // land on some other file.
        const int fd = ::open(m_Path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        // The flags are read first and only this one bit is changed, so other attributes of the
        // file are kept. If the reading failed, the && below prevents writing a made-up value.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }

    QByteArray m_Path;
    bool m_bSet = false;
};

// The games move, but an old folder cannot be deleted: the box names it and
// says why; the record stays for the next start.
TEST_F(FolderMove, AnOldFolderLeftIsNamedWithTheReason) {
    Install(1, "one");
    Install(2, "two");
    const QString oldGames = Games();
    const QString target = NewFolder();
    // Pins a file deep inside the old folder of game 1, after which that folder can be copied but
    // not removed. As a local, it is released before the fixture is torn down.
    Undeletable pinned(oldGames + "/G0001/bin_S/sub/level.dat");
    if (!pinned.IsSet()) GTEST_SKIP() << "no immutable files here (needs root and a file system with the flag)";
    Move(target);
    ASSERT_TRUE(WaitReloaded());
    ASSERT_TRUE(tabhometest::WaitUntil([&] { return !boxes.texts.isEmpty(); }));
    EXPECT_EQ(boxes.texts.size(), 1);
    const QString box = boxes.texts.first();
    EXPECT_TRUE(box.contains("The games were moved to [" + target + "], but these old folders could not be deleted"))
        << S(box);
    EXPECT_TRUE(box.contains(oldGames + "/G0001/bin_S: Operation not permitted")) << S(box);
    // Only the folder that failed may be named; the one of game 2 was deleted as usual.
    EXPECT_FALSE(box.contains("G0002")) << S(box);
    EXPECT_EQ(S(Games()), S(target));
    EXPECT_EQ(S(Game(1)->ExePath), S(target + "/G0001/bin_S"));
    EXPECT_EQ(ReadFile(oldGames + "/G0001/bin_S/sub/level.dat"), "oneone");
    EXPECT_FALSE(QFileInfo::exists(oldGames + "/G0002"));
    const QString record = tavi::catalogue::GamesFolderMove::RecordPath(*AppInfo::GetInstance());
    EXPECT_TRUE(QFileInfo::exists(record)) << "kept for the next start";
    // Removed by hand, since the record would otherwise wait for the next start and could be found
    // by a later test.
    QFile::remove(record);
}

// Exit (or a signal) takes the main window and its home page down: a move
// under way stops and its copy is undone.
TEST_F(FolderMove, ClosingTheHomePageDuringAMoveUndoesIt) {
    Install(1, "one");
    Install(2, "two");
    const QString oldGames = Games();
    const QString target = NewFolder();
    QSignalSpy events(home(), &TabHome::TabEvent);
    Move(target);
    // Nothing runs the event loop between Move() and this line. One block event and no unblock
    // means that the page is destroyed while the move is still under way.
    ASSERT_EQ(Events(events), QList<int>({EEUI_BLOCK_APP})) << "the first copy runs";
    page.home.reset();
    // Checked right after the page is gone, so its destruction must wait until the copying has
    // stopped and been undone.
    EXPECT_TRUE(QDir(target).isEmpty());
    EXPECT_EQ(S(Games()), S(oldGames));
    EXPECT_EQ(ReadFile(oldGames + "/G0002/bin_S/game.exe"), "two");
    // The page's own set went with it, so a separate one reads the file. The language is set
    // before Open() to have it read the catalogue the page used.
    GameItemSet stored{*AppInfo::GetInstance()};
    stored.m_sLanguage = "enu";
    stored.Open();
    ASSERT_TRUE(stored.GetGameItem("G0001"));
    EXPECT_EQ(S(stored.GetGameItem("G0001")->ExePath), S(JoinPath(oldGames, "G0001/bin_S/")));
}

}  // namespace
