// The download coordinator without a home page: the real catalogue,
// downloader, installer, download page and game list, the fake download
// server on loopback. A package asked for reaches the download row and the
// downloads tab; the catalogue's load waits for the server test and the
// network; only a cut transfer of a game (not an update) retries; a paused
// update stops the following of the downloader.
#include "downloadtest.h"
#include "zip_writer.h"

#include <tavi/catalogue/checkiftavigameupdate.h>
#include <tavi/catalogue/downloadcoordinator.h>
#include <tavi/catalogue/downloadlistitem.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gameitemset.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/catalogue/httpobj.h>
#include <tavi/catalogue/packageinstaller.h>
#include <tavi/catalogue/serverlist.h>
#include <tavi/ui/windowcodes.h>

#include <QSignalSpy>
#include <QTimer>

#include <memory>

using tavi::catalogue::Code;
using tavi::catalogue::DownloadCoordinator;
using tavi::catalogue::PackageInstaller;
using tavi::catalogue::PackageState;

using namespace downloadtest;

namespace {

// Limit in milliseconds for the two waits of the install test, which have to cover a transfer, an
// unpacking and the queued signals between them.
constexpr int kWaitMs = 30000;

// Builds the parts the coordinator needs and keeps them as members, so a test can act on one part
// and read the effect on another. downloader and page are plain pointers got from GetInstance(),
// which is why TearDown does not reset them.
class Coordinator : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        AppInfo& info = *AppInfo::GetInstance();
        catalogue = std::make_unique<GameItemSet>(info);
        downloader = HttpObj::GetInstance();
        installer = std::make_unique<PackageInstaller>(*catalogue, *downloader, info);
        gameCheck = std::make_unique<CheckIfTAVIGameUpdate>(info);
        list = std::make_unique<GameListView>(info);
        page = DownloadManager::GetInstance(nullptr, Games());
        // With an interval of a minute the timer does not tick during a short test. The tests read
        // isActive() to see whether a retry is armed, and call ResumeTick() themselves.
        resumeTimer.setInterval(60000);
        // The parts are dereferenced here, so each of them must exist before this line. The
        // callback only records its argument in follows, which shows when the coordinator wants
        // the downloader followed or left alone.
        coordinator = std::make_unique<DownloadCoordinator>(
            tavi::catalogue::DownloadParts{*catalogue, info, *installer, *gameCheck, *list, resumeTimer,
                                           gameUpdateTimer, page},
            tavi::catalogue::DownloadTimings{60000, 60000}, [this](bool on) { follows << on; });
        // The downloader's reports, handed on as the home page does.
        PackageInstaller* in = installer.get();
        QObject::connect(downloader, &HttpObj::ItemAdd, coordinator.get(), &DownloadCoordinator::ItemAdded);
        // Queued: the installer's slot runs from the event loop after the downloader's emit has
        // returned, so a test has to keep the event loop running. Start, progress, writing and
        // finish are all queued to the same receiver and so arrive in the order they were emitted.
        QObject::connect(downloader, &HttpObj::DownloadStart, in, &PackageInstaller::OnDownloadStart,
                         Qt::QueuedConnection);
        QObject::connect(downloader, &HttpObj::BytesRead, in, &PackageInstaller::OnBytesRead,
                         Qt::QueuedConnection);
        QObject::connect(downloader, &HttpObj::WritingFile, in, &PackageInstaller::OnWritingFile,
                         Qt::QueuedConnection);
        QObject::connect(downloader, &HttpObj::FileDownloadFinished, in,
                         &PackageInstaller::OnPackageDownloaded, Qt::QueuedConnection);
        QObject::connect(downloader, &HttpObj::HttpExceptionEvent, coordinator.get(),
                         &DownloadCoordinator::TransferError, Qt::QueuedConnection);
    }
    void TearDown() override {
        // The coordinator goes first because it was built from the other parts, and the catalogue
        // goes after the installer that was built on it. Destroying a receiver also drops its
        // queued calls that have not run yet.
        coordinator.reset();
        installer.reset();
        list.reset();
        gameCheck.reset();
        catalogue.reset();
        DownloadFixture::TearDown();
    }

    // The pointer leads into the catalogue's own container, so a test sees the state changes made
    // there. Each test adds a single game; another push_back could move the elements and leave an
    // earlier pointer stale.
    GameItem* Add(const GameItem& g) {
        catalogue->GameItems.push_back(g);
        return &catalogue->GameItems.back();
    }

    std::unique_ptr<GameItemSet> catalogue;
    HttpObj* downloader = nullptr;
    std::unique_ptr<PackageInstaller> installer;
    std::unique_ptr<CheckIfTAVIGameUpdate> gameCheck;
    std::unique_ptr<GameListView> list;
    DownloadManager* page = nullptr;
    QTimer resumeTimer;
    QTimer gameUpdateTimer;
    std::unique_ptr<DownloadCoordinator> coordinator;
    // The callback's values in order of arrival.
    QList<bool> follows;
};

}  // namespace

TEST_F(Coordinator, PackageAskedForEndsInstalledInItsRowAndShowsTheDownloadsTab) {
    const QString made = m_Work.path() + QStringLiteral("/made.zip");
    ASSERT_TRUE(zipfixture::WriteZip(S(made), {zipfixture::File("game.exe", "program")}, true));
    const std::string path = "/pkg/" + S(Id(1)) + "_s.zip";
    ASSERT_FALSE(downloads.AddFile(path, S(made)).empty());
    GameItem* game = Add(Game(1));
    // Link and program name are set on the catalogue's entry, because the request below passes
    // only a game ID.
    game->DownloadStdLink = Q(server.Url(path));
    game->ExeName = QStringLiteral("game.exe");
    // The list gets a copy of the game, so this comes after the fields above are filled in.
    list->SetGameItems({*game});
    QSignalSpy tabs(coordinator.get(), &DownloadCoordinator::TabEvent);

    installer->RequestDownload(Id(1), Code(PackageState::Transferring), true);
    ASSERT_TRUE(WaitUntil([&] { return game->DownloadStatus == Code(PackageState::Installed); }, kWaitMs));
    // A second wait, because the row may follow the catalogue's state later. RowCount() is tested
    // first so that Row(0) is not touched while the page is still empty.
    ASSERT_TRUE(WaitUntil(
        [&] { return page->RowCount() == 1 && ShownButtons(*page->Row(0)->Widget()).contains("Play"); },
        kWaitMs));
    EXPECT_EQ(page->GameIDs(), QStringList{Id(1)});
    EXPECT_TRUE(page->TotalsLabel()->text().startsWith(QStringLiteral("There are 1 Games")));
    ASSERT_EQ(tabs.size(), 1);
    EXPECT_EQ(tabs.at(0).at(0).toInt(), int(EEUI_DOWNLOADS));
    EXPECT_FALSE(resumeTimer.isActive());
}

TEST_F(Coordinator, LoadWaitsForTheServerTestAndTheNetwork) {
    GameItem* game = Add(Installed(1));
    catalogue->m_ServerList.append(ServerEntry{QStringLiteral("127.0.0.1"), 60, 0.0});
    bool online = false;
    // The check captures online by reference, so changing the variable below is enough to go
    // online.
    coordinator->SetConnectivityCheck([&] { return online; });

    coordinator->ItemsLoaded();
    EXPECT_TRUE(resumeTimer.isActive()) << "the server test is not done";
    EXPECT_EQ(page->RowCount(), 0);

    coordinator->SetSpeedCheckDone();
    // The tick is called by hand instead of waiting for the timer. The server test is now done but
    // the network is not there, so the load is put off again.
    coordinator->ResumeTick();
    EXPECT_TRUE(resumeTimer.isActive()) << "offline";
    EXPECT_EQ(page->RowCount(), 0);

    online = true;
    // With both conditions met, the same tick stops the timer, fills the page and starts the
    // update check's timer.
    coordinator->ResumeTick();
    EXPECT_FALSE(resumeTimer.isActive());
    EXPECT_EQ(page->GameIDs(), QStringList{game->GameID});
    EXPECT_TRUE(gameUpdateTimer.isActive()) << "an installed game with a package asks for its update check";
}

TEST_F(Coordinator, OnlyACutTransferOfAGameRetries) {
    struct Case {
        const char* name;
        int code;
        PackageState state;
        bool resumes;
    };
    // The first two rows share the error code and differ only in state, the first and third share
    // the state and differ only in code. So the retry is shown to depend on both together.
    const Case cases[] = {
        {"cut transfer", HttpObj::Error_Transfer, PackageState::Transferring, true},
        {"cut update", HttpObj::Error_Transfer, PackageState::UpdateTransferring, false},
        {"disk full", HttpObj::Error_DiskFull, PackageState::Transferring, false},
        {"no request", HttpObj::Error_NoRequest, PackageState::Transferring, false},
        {"other code", -5, PackageState::Transferring, false},
    };
    GameItem* game = Add(Game(1));
    page->Add(game);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Timer, row and status are set afresh, since the case before may have armed the timer or
        // changed the row.
        resumeTimer.stop();
        page->SetItemRowState(game, ItemWidget::State_Downloading);
        game->DownloadStatus = Code(c.state);
        coordinator->TransferError(Id(1), c.code);
        EXPECT_EQ(resumeTimer.isActive(), c.resumes);
    }
    resumeTimer.stop();
    coordinator->TransferError(QStringLiteral("G9999"), HttpObj::Error_Transfer);
    EXPECT_FALSE(resumeTimer.isActive()) << "a game not in the catalogue";
}

TEST_F(Coordinator, PausedUpdateStopsFollowingTheDownloader) {
    GameItem* game = Add(Installed(1));
    coordinator->PauseUpdate(QStringLiteral("G9999"), true);
    EXPECT_TRUE(follows.isEmpty()) << "a game not in the catalogue changes nothing";
    coordinator->PauseUpdate(Id(1), true);
    EXPECT_TRUE(game->UserPauseTAVIGameUpdate);
    coordinator->PauseUpdate(Id(1), false);
    EXPECT_FALSE(game->UserPauseTAVIGameUpdate);
    // The callback gets the opposite of the pause flag: pausing (true) gives false, resuming
    // (false) gives true. The unknown game added no entry. The extra parentheses keep the macro
    // from splitting the list at its comma.
    EXPECT_EQ(follows, (QList<bool>{false, true}));
}
