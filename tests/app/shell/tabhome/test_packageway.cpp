// A game package's way as a person and the network take it, told by what
// the catalogue stores, what the download row and the tile show and what the
// boxes say: the detail panel's Download, transfers that end or are cut,
// packages without their program, packages that do not fit, a removal while
// a package unpacks or waits for its turn; a catalogue reload and the
// program's end while one unpacks; a start after an interrupted run; an
// update that does not fit; a games folder that takes no file.
#include "downloadtest.h"
#include "zip_writer.h"

#include <tavi/catalogue/downloadlistitem.h>
#include <tavi/catalogue/downloadmanager.h>
#include <tavi/catalogue/gamedetail.h>
#include <tavi/catalogue/gamelistitem.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/catalogue/itemwidget.h>
#include <tavi/catalogue/packagefile.h>
#include <tavi/catalogue/packageinstaller.h>
#include <tavi/core/pathutil.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

using tavi::catalogue::Code;
using tavi::catalogue::PackageInstaller;
using tavi::catalogue::PackageState;

namespace {

using downloadtest::ReadFile;
using tabhometest::Id;
using tabhometest::S;
using tabhometest::WaitUntil;
using tabhometest::WriteFile;

constexpr int kWaitMs = 30000;

class PackageWay : public downloadtest::Downloads {
protected:
    void SetUp() override {
        Downloads::SetUp();
        // Games with their pictures (their tiles open them), on the home
        // list with every game, so that the tiles can be read.
        for (int i = 1; i <= 4; ++i)
            ASSERT_TRUE(WriteFile(
                Game(i)->GetPicturePath(AppInfo::GetInstance()->m_GamesPath, GameItem::PicMainSmall),
                QByteArray::fromStdString(fakeweb::MakePng(64, 48, i))));
        ShowHomeList();
    }

    void ShowHomeList() {
        home()->ShowPage(1);
        home()->On_MenuEvent(5);
    }

    PackageInstaller* Installer() const { return home()->findChild<PackageInstaller*>("PackageInstaller"); }
    QString Package(int i) const { return JoinPath(Games(), Id(i) + "_s.zip"); }
    QString Bin(int i) const { return JoinPath(Games(), Id(i) + "/bin_S"); }

    // Serves a package made by the zip fixture at game i's link.
    void GiveZip(int i, const std::vector<zipfixture::Entry>& entries) {
        const QString file = page.folders.Path() + "/made/" + Id(i) + "_s.zip";
        QDir().mkpath(QFileInfo(file).path());
        ASSERT_TRUE(zipfixture::WriteZip(S(file), entries, /*zip64=*/true));
        const std::string path = "/pkg/" + S(Id(i)) + "_s.zip";
        ASSERT_FALSE(downloads.AddFile(path, S(file)).empty());
        GameItem* g = Game(i);
        g->DownloadStdLink = QStringLiteral("http://packages.invalid") + QString::fromStdString(path);
        g->ExeName = "game.exe";
        g->ExePath.clear();
    }

    // As a person does: the game's tile opens its detail panel, whose
    // action button is pressed until the panel asks for the download (a
    // game not on its way takes two presses).
    void PressDownload(int i) {
        if (!home()->DetailPanel()->isHidden()) {
            QTest::mouseClick(home()->BackButton(), Qt::LeftButton);
            ASSERT_TRUE(WaitUntil([&] { return !home()->ListView()->isHidden(); }));
        }
        GameListItem* tile = home()->ListView()->FindListItem(Id(i));
        ASSERT_NE(tile, nullptr);
        QTest::mouseClick(tile->PictureButton(), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return !home()->DetailPanel()->isHidden(); }));
        QSignalSpy asked(home()->DetailPanel(), &GameDetail::DetailAction);
        for (int press = 0; press < 2 && asked.isEmpty(); ++press) {
            QTest::mouseClick(home()->DetailPanel()->ActionButton(), Qt::LeftButton);
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(asked.count(), 1);
    }

    // The buttons a person sees on the game's download row: the top one of
    // each shared place, then Update.
    QString RowLook(int i) {
        DownloadListItem* row = home()->DownloadPage()->GetItem(Game(i));
        if (!row) return "no row";
        const ItemWidget* w = row->Widget();
        auto top = [&](std::initializer_list<std::pair<const char*, QPushButton*>> place) {
            const char* shown = nullptr;
            QPushButton* best = nullptr;
            for (const auto& [name, button] : place) {
                if (button->isHidden()) continue;
                if (!best || w->IsAbove(button, best)) {
                    best = button;
                    shown = name;
                }
            }
            return shown ? QString::fromLatin1(shown) : QString();
        };
        QStringList look;
        for (const QString& name : {top({{"Play", w->PlayButton()},
                                         {"Pause", w->PauseButton()},
                                         {"Continue", w->ContinueButton()}}),
                                    top({{"Remove", w->RemoveButton()}, {"Cancel", w->CancelButton()}}),
                                    top({{"Update", w->UpdateButton()}})})
            if (!name.isEmpty()) look << name;
        return look.join(", ");
    }

    // What the game's tile shows of its package.
    QString TileLook(int i) {
        const GameListItem* t = home()->ListView()->FindListItem(Id(i));
        if (!t) return "no tile";
        QStringList look;
        if (!t->MessageLabel()->isHidden()) look << "says " + t->MessageLabel()->text();
        if (!t->ProgressBar()->isHidden())
            look << (t->ProgressBar()->styleSheet().contains("solid red") ? "failed bar" : "bar");
        if (!t->UninstalledBadge()->isHidden()) look << "not installed";
        return look.join(", ");
    }

    // The catalogue file as the next start reads it.
    int StoredState(int i) {
        GameItemSet stored{*AppInfo::GetInstance()};
        stored.m_sLanguage = QStringLiteral("enu");
        stored.Open();
        const GameItem* g = stored.GetGameItem(Id(i));
        return g ? g->DownloadStatus : -1;
    }

    // The program ends and starts again with the stored login (no catalogue
    // login reply): what an earlier run left on its way is resumed.
    void Restart() {
        page.home.reset();
        page.home = std::make_unique<TabHome>(*AppInfo::GetInstance(), *ShellOpen::GetInstance(), nullptr,
                                              tabhometest::ShortTimings());
        home()->SetFreeSpaceReader([this](const QString&, qint64& bytes) {
            bytes = freeBytes;
            return true;
        });
        home()->SetConnectivityCheck([this] { return online; });
        home()->setLanguage(QStringLiteral("enu"));
    }

    QPushButton* RowButton(int i, QPushButton* (ItemWidget::*button)() const) {
        DownloadListItem* row = home()->DownloadPage()->GetItem(Game(i));
        return row ? (row->Widget()->*button)() : nullptr;
    }

    bool Staged(int i) const {
        return !QDir(JoinPath(Games(), Id(i)))
                    .entryList({".tavi-unpack-*", ".tavi-unzip-*"}, QDir::AllEntries | QDir::Hidden)
                    .isEmpty();
    }
};

std::string Noise(size_t size) {
    std::string data(size, '\0');
    unsigned x = 11;
    for (char& c : data) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    return data;
}

// Each way, start to end: what is stored (and read back as the next start
// would), what the row and the tile show, what the boxes said.
TEST_F(PackageWay, WaysOfAPackage) {
    struct Way {
        const char* what;
        std::function<void()> go;
        std::function<bool()> ended;
        int stored;
        QString row;
        QString tile;
        QStringList said;
        bool packageKept;
        bool programThere;
    };
    const std::vector<Way> ways = {
        {"a transfer cut once and resumed",
         [this] {
             GiveZip(3, {zipfixture::File("game.exe", Noise(300000))});
             downloads.SetFault("/pkg/G0003_s.zip", fakeweb::RouteFault{.cutAfter = 100000}, 1);
             PressDownload(3);
         },
         [this] { return Game(3)->DownloadStatus == Code(PackageState::Installed); },
         Code(PackageState::Installed),
         "Play, Remove",
         "",
         {},
         false,
         true},
        {"the panel's Download of a whole package",
         [this] {
             GiveZip(1, {zipfixture::File("game.exe", "program"), zipfixture::File("data/level.dat", "L")});
             PressDownload(1);
         },
         [this] { return Game(1)->DownloadStatus == Code(PackageState::Installed); },
         Code(PackageState::Installed),
         "Play, Remove",
         "",
         {},
         false,
         true},
        {"a package without its program",
         [this] {
             GiveZip(2, {zipfixture::File("readme.txt", "no program")});
             PressDownload(2);
         },
         [this] { return !boxes.texts.isEmpty(); },
         Code(PackageState::Transferring),
         "Continue, Cancel",
         "failed bar, not installed",
         {"The package of [Game 0002] does not hold its program.<br>no game.exe in the package"},
         true,
         false},
        {"a package of 2 MB that unpacks to 2.2 GB, with 1 GiB free",
         [this] {
             freeBytes = qint64(1) << 30;
             GiveZip(4,
                     {zipfixture::File("game.exe", "program"),
                      zipfixture::Zeros("data.bin", (std::uint64_t{1} << 31) + (std::uint64_t{100} << 20))});
             PressDownload(4);
         },
         [this] { return !boxes.texts.isEmpty(); },
         Code(PackageState::Transferring),
         "Continue, Cancel",
         "failed bar, not installed",
         {"Not Enough Free Disk Space for Installing [Game 0004]."},
         true,
         false},
    };
    // The cut transfer first: its retry loads the catalogue again, which
    // queues every game not installed.
    const int games[] = {3, 1, 2, 4};
    for (size_t k = 0; k < ways.size(); ++k) {
        const Way& way = ways[k];
        SCOPED_TRACE(way.what);
        const int i = games[k];
        boxes.texts.clear();
        freeBytes = qint64(1) << 40;
        way.go();
        ASSERT_TRUE(WaitUntil([&] { return way.ended(); }, kWaitMs));
        ASSERT_TRUE(WaitUntil([&] { return !Installer()->IsBusy(); }, kWaitMs));
        tabhometest::Spin(20);
        EXPECT_EQ(Game(i)->DownloadStatus, way.stored);
        EXPECT_EQ(StoredState(i), way.stored) << "as the next start reads it";
        EXPECT_EQ(S(RowLook(i)), S(way.row));
        EXPECT_EQ(S(TileLook(i)), S(way.tile));
        EXPECT_EQ(boxes.texts, way.said);
        EXPECT_EQ(QFileInfo::exists(Package(i)), way.packageKept);
        EXPECT_EQ(QFileInfo::exists(Bin(i) + "/game.exe"), way.programThere);
        EXPECT_FALSE(Staged(i)) << "nothing half-unpacked is left";
    }
}

// The catalogue file cannot be saved (a folder stands where a save writes):
// the person is told once, with the reason, and the game installs and shows
// installed all the same. Its package stays until the installed state is
// saved, which the next change does once the way is clear; a failure after
// that is told again.
TEST_F(PackageWay, UnsavedInstallIsToldOnceAndKeepsItsPackageUntilSaved) {
    GiveZip(1, {zipfixture::File("game.exe", "program")});
    const QString catalogue = home()->ItemSet().GetCatalogueFilePath();
    const QString blocker = catalogue + "___.bak";
    ASSERT_TRUE(QDir().mkpath(blocker));
    PressDownload(1);
    ASSERT_TRUE(WaitUntil([&] { return Game(1)->DownloadStatus == Code(PackageState::Installed); }, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return !Installer()->IsBusy() && !boxes.texts.isEmpty(); }, kWaitMs));
    GameItem copy = *Game(2);
    home()->On_ListViewEvent(GameListItem::Event_AddMyGame, copy);
    tabhometest::Spin(50);
    // The reason is the file system's (here Qt's words for a folder in the way).
    const QString told = "The list of your games could not be saved to [" + catalogue +
                         "]. It is saved again with the next change.<br>";
    ASSERT_EQ(boxes.texts.size(), 1) << S(boxes.texts.join(" | "));
    EXPECT_TRUE(boxes.texts[0].startsWith(told)) << S(boxes.texts[0]);
    EXPECT_GT(boxes.texts[0].size(), told.size()) << "with the reason";
    EXPECT_EQ(S(RowLook(1)), "Play, Remove");
    EXPECT_EQ(StoredState(1), Code(PackageState::None)) << "the file stays as it was";
    EXPECT_TRUE(QFileInfo::exists(Package(1))) << "kept until the install is saved";

    ASSERT_TRUE(QDir().rmdir(blocker));
    home()->On_ListViewEvent(GameListItem::Event_AddMyGame, copy);
    EXPECT_EQ(StoredState(1), Code(PackageState::Installed));
    EXPECT_FALSE(QFileInfo::exists(Package(1))) << "deleted once the install is saved";

    ASSERT_TRUE(QDir().mkpath(blocker));
    home()->On_ListViewEvent(GameListItem::Event_RemoveMyGame, copy);
    ASSERT_TRUE(WaitUntil([&] { return boxes.texts.size() == 2; }, kWaitMs)) << "told again";
    ASSERT_TRUE(QDir().rmdir(blocker));
}

// A package that did not fit is kept, still on its way; once there is
// room, the row's Continue unpacks the kept package again: the downloader
// finds it whole (the server answers its range with 416) and fetches
// nothing anew.
TEST_F(PackageWay, KeptPackageInstallsOnceThereIsRoom) {
    const std::string data = Noise(2 << 20);
    GiveZip(1, {zipfixture::File("game.exe", "program"), zipfixture::File("data/level.dat", data)});
    // Room for the download (three times the package) but not for what it
    // unpacks to with its margin.
    freeBytes = qint64(10) << 20;
    PressDownload(1);
    ASSERT_TRUE(WaitUntil([&] { return !boxes.texts.isEmpty(); }, kWaitMs));
    EXPECT_EQ(S(boxes.texts.first()), "Not Enough Free Disk Space for Installing [Game 0001].");
    ASSERT_TRUE(QFileInfo::exists(Package(1)));
    const qint64 size = QFileInfo(Package(1)).size();
    EXPECT_NE(Game(1)->DownloadStatus, Code(PackageState::Installed));

    EXPECT_EQ(Game(1)->DownloadStatus, Code(PackageState::Transferring));

    freeBytes = qint64(1) << 40;
    server.ClearRequests();
    ASSERT_EQ(S(RowLook(1)), "Continue, Cancel");
    QTest::mouseClick(RowButton(1, &ItemWidget::ContinueButton), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Game(1)->DownloadStatus == Code(PackageState::Installed); }, kWaitMs));
    EXPECT_EQ(ReadFile(Bin(1) + "/data/level.dat").toStdString(), data);
    const auto requests = downloads.Requests("/pkg/G0001_s.zip");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].HeaderValue("Range"), "bytes=" + std::to_string(size) + "-");
    EXPECT_FALSE(QFileInfo::exists(Package(1))) << "deleted once installed";
}

// While a large package unpacks, the event loop goes on (the unpack runs
// on a worker thread); a removal of that game stops it and takes the game
// away, with nothing of it left.
TEST_F(PackageWay, RemovalStopsTheUnpackAndTheEventLoopRunsMeanwhile) {
    GiveZip(1,
            {zipfixture::File("game.exe", "program"), zipfixture::Zeros("data.bin", std::uint64_t{1} << 30)});
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    PressDownload(1);
    ASSERT_TRUE(WaitUntil([&] { return home()->InstallingGameID() == Id(1); }, kWaitMs));
    const int before = ticks;
    ASSERT_TRUE(WaitUntil([&] { return ticks > before + 2; }, kWaitMs))
        << "the event loop runs while it unpacks";
    EXPECT_EQ(home()->InstallingGameID(), Id(1));

    // The row's Cancel (on top while it downloads), answered Yes.
    QTest::mouseClick(home()->DownloadPage()->GetItem(Game(1))->Widget()->CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Game(1)->DownloadStatus == Code(PackageState::Deleted); }, kWaitMs));
    EXPECT_TRUE(home()->InstallingGameID().isEmpty());
    EXPECT_FALSE(Installer()->IsBusy());
    EXPECT_FALSE(QFileInfo::exists(Package(1)));
    EXPECT_FALSE(QFileInfo::exists(Bin(1))) << "nothing of the game is left";
    EXPECT_FALSE(Staged(1));
    EXPECT_EQ(S(RowLook(1)), "no row");
    EXPECT_EQ(S(TileLook(1)), "not installed");
    EXPECT_EQ(StoredState(1), Code(PackageState::Deleted));
}

// A game whose package waits for its turn to unpack (another game's
// unpacks) is removed with its row's Cancel, answered Yes. The removal
// reaches the installer in two queued steps (the download page, then the
// home page), and the other unpack may end before either: then the waiting
// package's turn comes, and its own unpack may end before the removal
// arrives. Whatever comes first, the removed game is gone, with nothing of
// it left, no box about its package and no failure on its tile. Each order
// is made by the test at the moment the Yes has its way in the row.
struct RemovalOrder {
    const char* name;
    bool pageFirst;      // the download page hands the removal on before the other unpack's end is taken
    bool tooLarge;       // the waiting package does not fit
    bool waitedUnpacks;  // the waiting package's unpack puts its game in place before the removal arrives
};

void PrintTo(const RemovalOrder& order, std::ostream* out) { *out << order.name; }

class WaitingRemoval : public PackageWay, public ::testing::WithParamInterface<RemovalOrder> {};

TEST_P(WaitingRemoval, LeavesNothingAndTellsNoFailure) {
    const RemovalOrder& o = GetParam();
    GiveZip(1, {zipfixture::File("game.exe", "program"), zipfixture::Zeros("data.bin", std::uint64_t{1} << 30)});
    if (o.tooLarge) {
        GiveZip(2, {zipfixture::File("game.exe", "program"),
                    zipfixture::Zeros("data.bin", std::uint64_t{2} << 30)});
        freeBytes = qint64(3) << 29;  // room for the first only
    } else {
        GiveZip(2, {zipfixture::File("game.exe", "program")});
    }
    PressDownload(1);
    ASSERT_TRUE(WaitUntil([&] { return home()->InstallingGameID() == Id(1); }, kWaitMs));
    QSignalSpy delivered(HttpObj::GetInstance(), &HttpObj::FileDownloadFinished);
    PressDownload(2);
    ASSERT_TRUE(WaitUntil([&] { return !delivered.isEmpty(); }, kWaitMs));
    QCoreApplication::sendPostedEvents();  // the installer takes the package
    ASSERT_EQ(home()->InstallingGameID(), Id(1)) << "the other unpack still runs";
    ASSERT_TRUE(QFileInfo::exists(Package(2)));
    ASSERT_EQ(S(RowLook(2)), "Pause, Cancel");

    // Where the Yes has its way in the row (a direct connection: the page's
    // and the home page's steps are still queued), the other unpack's end
    // is taken, as a catalogue reload takes it.
    ItemWidget* row = home()->DownloadPage()->GetItem(Game(2))->Widget();
    bool placed = false;
    QObject::connect(
        row, &ItemWidget::HasRemoveGameItem, row,
        [&] {
            if (o.pageFirst) QCoreApplication::sendPostedEvents(home()->DownloadPage(), QEvent::MetaCall);
            Installer()->FinishPending();
            // The event loop waits too: the unpack's report comes after the removal.
            QElapsedTimer waited;
            waited.start();
            while (o.waitedUnpacks && !(placed = QFileInfo::exists(Bin(2) + "/game.exe")) &&
                   waited.elapsed() < kWaitMs)
                QThread::msleep(1);
        },
        Qt::DirectConnection);
    QTest::mouseClick(row->CancelButton(), Qt::LeftButton);
    auto removed = [&] {
        return Game(2)->DownloadStatus == Code(PackageState::Deleted) && !Installer()->IsBusy();
    };
    ASSERT_TRUE(WaitUntil(removed, kWaitMs));
    tabhometest::Spin(20);
    EXPECT_EQ(placed, o.waitedUnpacks);
    EXPECT_EQ(Game(1)->DownloadStatus, Code(PackageState::Installed));
    EXPECT_EQ(S(TileLook(2)), "not installed");
    EXPECT_EQ(S(RowLook(2)), "no row");
    EXPECT_EQ(boxes.texts.size(), 1) << "only the question: " << S(boxes.texts.join(" | "));
    EXPECT_EQ(StoredState(2), Code(PackageState::Deleted));
    EXPECT_FALSE(QFileInfo::exists(Package(2)));
    EXPECT_FALSE(QFileInfo::exists(Bin(2))) << "nothing of the game is left";
    EXPECT_FALSE(Staged(2));
}

INSTANTIATE_TEST_SUITE_P(
    PackageWay, WaitingRemoval,
    ::testing::Values(RemovalOrder{"OtherUnpackEndsFirst", false, false, false},
                      RemovalOrder{"PageFirstAndItDoesNotFit", true, true, false},
                      RemovalOrder{"PageFirstAndItUnpacksFirst", true, false, true}),
    [](const ::testing::TestParamInfo<RemovalOrder>& info) { return std::string(info.param.name); });

// A catalogue reload (a language switch) while a package unpacks waits for
// it: the install is in the file it reads.
TEST_F(PackageWay, CatalogueReloadWaitsForTheUnpack) {
    GiveZip(1, {zipfixture::File("game.exe", "program"),
                zipfixture::Zeros("data.bin", std::uint64_t{256} << 20)});
    PressDownload(1);
    ASSERT_TRUE(WaitUntil([&] { return home()->InstallingGameID() == Id(1); }, kWaitMs));
    home()->ItemSet().Open();
    EXPECT_EQ(Game(1)->DownloadStatus, Code(PackageState::Installed));
    EXPECT_TRUE(QFileInfo::exists(Bin(1) + "/data.bin"));
    EXPECT_FALSE(Staged(1));
}

// A move of the games folder asked for while a package unpacks waits for
// it: the game is installed whole, then moved with the others.
TEST_F(PackageWay, FolderMoveWaitsForTheUnpack) {
    GiveZip(1, {zipfixture::File("game.exe", "program"),
                zipfixture::Zeros("data.bin", std::uint64_t{256} << 20)});
    PressDownload(1);
    ASSERT_TRUE(WaitUntil([&] { return home()->InstallingGameID() == Id(1); }, kWaitMs));
    const QString oldGames = Games();
    const QString target = page.folders.Path() + "/newgames";
    ASSERT_TRUE(QDir().mkpath(target));
    home()->On_DownloadPathChanged(target);
    EXPECT_EQ(S(Games()), S(oldGames)) << "nothing moves while it unpacks";
    ASSERT_TRUE(WaitUntil([&] { return Games() == target; }, kWaitMs));
    EXPECT_EQ(Game(1)->DownloadStatus, Code(PackageState::Installed));
    EXPECT_EQ(S(Game(1)->ExePath), S(target + "/G0001/bin_S"));
    EXPECT_EQ(QFileInfo(target + "/G0001/bin_S/data.bin").size(), qint64(256) << 20);
    // The old folders go last, on their worker.
    EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(oldGames + "/G0001/bin_S"); }, kWaitMs));
}

// The program ends while a package unpacks: the unpack stops at once, the
// package stays and the game is stored as still on its way; the next start
// unpacks the kept package without fetching it again.
TEST_F(PackageWay, EndWhileUnpackingKeepsThePackageForTheNextStart) {
    GiveZip(1,
            {zipfixture::File("game.exe", "program"), zipfixture::Zeros("data.bin", std::uint64_t{64} << 20)});
    PressDownload(1);
    // The end comes while the unpack is under way: its staging folder is
    // there and the program not yet in place.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return home()->InstallingGameID() == Id(1) && Staged(1) && !QFileInfo::exists(Bin(1) + "/game.exe");
        },
        kWaitMs));
    const qint64 size = QFileInfo(Package(1)).size();
    page.home.reset();
    EXPECT_TRUE(QFileInfo::exists(Package(1)));
    EXPECT_FALSE(QFileInfo::exists(Bin(1) + "/game.exe"));
    EXPECT_FALSE(Staged(1));
    EXPECT_EQ(StoredState(1), Code(PackageState::Transferring));

    server.ClearRequests();
    page.home = std::make_unique<TabHome>(*AppInfo::GetInstance(), *ShellOpen::GetInstance(), nullptr,
                                          tabhometest::ShortTimings());
    home()->SetFreeSpaceReader([this](const QString&, qint64& bytes) {
        bytes = freeBytes;
        return true;
    });
    home()->setLanguage(QStringLiteral("enu"));
    ASSERT_TRUE(WaitUntil([&] { return Game(1) && Game(1)->DownloadStatus == Code(PackageState::Installed); },
                          kWaitMs));
    const auto requests = downloads.Requests("/pkg/G0001_s.zip");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].HeaderValue("Range"), "bytes=" + std::to_string(size) + "-");
}

// A start with the stored login (no catalogue login reply) resumes what an
// earlier run left on its way, from the bytes on disk, and only that: a
// game that is merely not installed is not fetched, nor one the user
// removed.
TEST_F(PackageWay, StartResumesOnlyWhatWasUnderWay) {
    const std::string program = Noise(400000);
    GiveZip(1, {zipfixture::File("game.exe", program)});
    GiveZip(2, {zipfixture::File("game.exe", "two")});
    GiveZip(3, {zipfixture::File("game.exe", "three")});
    GiveZip(4, {zipfixture::File("game.exe", "four")});
    // Game 1 was cut mid-download, game 2 mid-unpack (its package whole).
    const QByteArray served1 = ReadFile(QString::fromStdString(downloads.LocalFile("/pkg/G0001_s.zip")));
    const int part = served1.size() / 3;
    ASSERT_TRUE(WriteFile(Package(1), served1.left(part)));
    ASSERT_TRUE(
        WriteFile(Package(2), ReadFile(QString::fromStdString(downloads.LocalFile("/pkg/G0002_s.zip")))));
    Game(1)->DownloadStatus = Code(PackageState::Transferring);
    Game(2)->DownloadStatus = Code(PackageState::Started);
    Game(3)->DownloadStatus = Code(PackageState::None);
    Game(4)->DownloadStatus = Code(PackageState::Deleted);
    ASSERT_TRUE(home()->ItemSet().Save());
    page.home.reset();

    page.home = std::make_unique<TabHome>(*AppInfo::GetInstance(), *ShellOpen::GetInstance(), nullptr,
                                          tabhometest::ShortTimings());
    home()->setLanguage(QStringLiteral("enu"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Game(1)->DownloadStatus == Code(PackageState::Installed) &&
                   Game(2)->DownloadStatus == Code(PackageState::Installed);
        },
        kWaitMs));
    EXPECT_EQ(ReadFile(Bin(1) + "/game.exe").toStdString(), program);
    const auto first = downloads.Requests("/pkg/G0001_s.zip");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].HeaderValue("Range"), "bytes=" + std::to_string(part) + "-");
    EXPECT_EQ(downloads.Requests("/pkg/G0002_s.zip").size(), 1u);
    tabhometest::Spin(50);
    EXPECT_TRUE(downloads.Requests("/pkg/G0003_s.zip").empty());
    EXPECT_TRUE(downloads.Requests("/pkg/G0004_s.zip").empty());
}

// A package that did not fit while it unpacked keeps its state: the next
// start unpacks the kept package once there is room, without fetching it
// again.
TEST_F(PackageWay, FailedUnpackIsUnpackedAtTheNextStart) {
    GiveZip(1, {zipfixture::File("game.exe", "program"), zipfixture::File("data/level.dat", Noise(2 << 20))});
    freeBytes = qint64(10) << 20;
    PressDownload(1);
    ASSERT_TRUE(WaitUntil([&] { return !boxes.texts.isEmpty(); }, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return !Installer()->IsBusy(); }, kWaitMs));
    EXPECT_EQ(StoredState(1), Code(PackageState::Transferring));
    const qint64 size = QFileInfo(Package(1)).size();

    freeBytes = qint64(1) << 40;
    server.ClearRequests();
    boxes.texts.clear();
    Restart();
    ASSERT_TRUE(WaitUntil([&] { return Game(1) && Game(1)->DownloadStatus == Code(PackageState::Installed); },
                          kWaitMs));
    EXPECT_TRUE(QFileInfo::exists(Bin(1) + "/data/level.dat"));
    const auto requests = downloads.Requests("/pkg/G0001_s.zip");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].HeaderValue("Range"), "bytes=" + std::to_string(size) + "-") << "nothing fetched";
    EXPECT_TRUE(boxes.texts.isEmpty());
}

// A download refused at its start for want of room keeps its state and
// waits on its row's Continue. The next start tries it again without a box;
// Continue asks again and is told; with room, Continue installs it.
TEST_F(PackageWay, RefusedDownloadWaitsForContinueWithoutABoxAtTheNextStart) {
    GiveZip(1, {zipfixture::File("game.exe", Noise(300000))});
    // Slow enough that each refusal comes while the transfer runs.
    downloads.SetFault("/pkg/G0001_s.zip", fakeweb::RouteFault{.bytesPerSecond = 100000});
    freeBytes = 100;
    PressDownload(1);
    ASSERT_TRUE(WaitUntil([&] { return !boxes.texts.isEmpty(); }, kWaitMs));
    EXPECT_EQ(boxes.texts, QStringList{"Not Enough Free Disk Space for Downloading [Game 0001]."});
    ASSERT_TRUE(WaitUntil([&] { return RowLook(1) == "Continue, Cancel"; }, kWaitMs)) << S(RowLook(1));
    const int asked = Game(1)->DownloadStatus;
    EXPECT_TRUE(Game(1)->IsDownloading());
    EXPECT_EQ(StoredState(1), asked);

    boxes.texts.clear();
    server.ClearRequests();
    Restart();
    ASSERT_TRUE(WaitUntil([&] { return !downloads.Requests("/pkg/G0001_s.zip").empty(); }, kWaitMs))
        << "the next start tries again";
    ASSERT_TRUE(WaitUntil([&] { return RowLook(1) == "Continue, Cancel"; }, kWaitMs)) << S(RowLook(1));
    tabhometest::Spin(50);
    EXPECT_TRUE(boxes.texts.isEmpty()) << S(boxes.texts.join(" | "));
    EXPECT_EQ(StoredState(1), asked);

    QTest::mouseClick(RowButton(1, &ItemWidget::ContinueButton), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !boxes.texts.isEmpty(); }, kWaitMs));
    EXPECT_EQ(boxes.texts, QStringList{"Not Enough Free Disk Space for Downloading [Game 0001]."});
    ASSERT_TRUE(WaitUntil([&] { return RowLook(1) == "Continue, Cancel"; }, kWaitMs)) << S(RowLook(1));

    freeBytes = qint64(1) << 40;
    downloads.ClearFault("/pkg/G0001_s.zip");
    QTest::mouseClick(RowButton(1, &ItemWidget::ContinueButton), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Game(1)->DownloadStatus == Code(PackageState::Installed); }, kWaitMs));
    EXPECT_EQ(S(RowLook(1)), "Play, Remove");
    EXPECT_EQ(boxes.texts.size(), 1);
}

// An update that does not fit leaves the installed game as it was, to be
// played, and its update on offer. Update unpacks the kept update package
// once there is room, without fetching it again; Cancel instead drops only
// the update's files; the next start fetches nothing in its place.
TEST_F(PackageWay, FailedUpdateKeepsTheGameAndItsUpdate) {
    enum class Then { Update, Cancel, Restart };
    struct Way {
        const char* what;
        Then then;
        QString program;  // after the way
        QString row;
    };
    const Way ways[] = {
        {"Update once there is room", Then::Update, "v2", "Play, Remove"},
        {"Cancel", Then::Cancel, "v1", "Play, Remove, Update"},
        {"the next start", Then::Restart, "v1", "no row"},
    };
    for (int k = 0; k < 3; ++k) {
        const Way& way = ways[k];
        SCOPED_TRACE(way.what);
        const int i = k + 1;
        freeBytes = qint64(1) << 40;
        GiveZip(i, {zipfixture::File("game.exe", "v1")});
        PressDownload(i);
        ASSERT_TRUE(WaitUntil([&] { return Game(i)->DownloadStatus == Code(PackageState::Installed); }, kWaitMs));
        ASSERT_FALSE(downloads.AddUpdatePackage(S(Id(i)), "1.0.1", {{"game.exe", "v2"}, {"patch.txt", "p"}}).empty());
        const QString update = JoinPath(Games(), "TAVI_" + Id(i) + "_1.0.1_su.zip");
        const std::string updatePath = "/update/TAVI_" + S(Id(i)) + "_1.0.1_su.zip";
        Game(i)->m_UpdateVersions = QStringList{"1.0.1"};
        home()->DownloadPage()->UpdateItem(Game(i));
        ASSERT_EQ(S(RowLook(i)), "Play, Remove, Update");

        // Room for the download, not for what it unpacks to with its margin.
        freeBytes = qint64(10) << 20;
        boxes.texts.clear();
        QTest::mouseClick(RowButton(i, &ItemWidget::UpdateButton), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return !boxes.texts.isEmpty(); }, kWaitMs));
        ASSERT_TRUE(WaitUntil([&] { return !Installer()->IsBusy(); }, kWaitMs));
        tabhometest::Spin(20);
        EXPECT_EQ(boxes.texts, QStringList{"Not Enough Free Disk Space for Installing [Game 000" +
                                           QString::number(i) + "]."});
        EXPECT_EQ(Game(i)->DownloadStatus, Code(PackageState::UpdateTransferring)) << "the update is on its way";
        EXPECT_EQ(StoredState(i), Code(PackageState::UpdateTransferring));
        EXPECT_EQ(ReadFile(Bin(i) + "/game.exe"), "v1");
        EXPECT_TRUE(Game(i)->IsAppInstalled(Games(), AppInfo::GetInstance()->m_AppDataPath));
        EXPECT_EQ(S(RowLook(i)), "Play, Remove, Update");
        ASSERT_TRUE(QFileInfo::exists(update)) << "the update package is kept";
        const qint64 size = QFileInfo(update).size();

        freeBytes = qint64(1) << 40;
        server.ClearRequests();
        boxes.texts.clear();
        if (way.then == Then::Restart) {
            Restart();
            ASSERT_TRUE(WaitUntil([&] { return Game(i) != nullptr; }, kWaitMs));
            tabhometest::Spin(100);
            EXPECT_EQ(Game(i)->DownloadStatus, Code(PackageState::UpdateTransferring));
            EXPECT_TRUE(QFileInfo::exists(update)) << "kept for the update check's offer";
            EXPECT_TRUE(downloads.Requests(updatePath).empty());
        } else if (way.then == Then::Cancel) {
            QTest::mouseClick(RowButton(i, &ItemWidget::CancelButton), Qt::LeftButton);
            ASSERT_TRUE(WaitUntil([&] { return !QFileInfo::exists(update); }, kWaitMs));
            tabhometest::Spin(20);
            EXPECT_EQ(boxes.texts.size(), 1) << "only the question";
            EXPECT_EQ(Game(i)->DownloadStatus, Code(PackageState::Installed));
            EXPECT_EQ(StoredState(i), Code(PackageState::Installed));
        } else {
            QTest::mouseClick(RowButton(i, &ItemWidget::UpdateButton), Qt::LeftButton);
            ASSERT_TRUE(WaitUntil([&] { return Game(i)->DownloadStatus == Code(PackageState::Installed); },
                                  kWaitMs));
            ASSERT_TRUE(WaitUntil([&] { return S(RowLook(i)) == S(way.row); }, kWaitMs)) << S(RowLook(i));
            EXPECT_TRUE(boxes.texts.isEmpty());
            const auto requests = downloads.Requests(updatePath);
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].HeaderValue("Range"), "bytes=" + std::to_string(size) + "-") << "nothing fetched";
            EXPECT_FALSE(QFileInfo::exists(update)) << "deleted once installed";
            EXPECT_EQ(ReadFile(Bin(i) + "/patch.txt"), "p");
        }
        EXPECT_EQ(ReadFile(Bin(i) + "/game.exe").toStdString(), S(way.program));
        EXPECT_EQ(S(RowLook(i)), S(way.row));
        EXPECT_TRUE(downloads.Requests("/pkg/" + S(Id(i)) + "_s.zip").empty()) << "the whole package is not fetched";
        EXPECT_FALSE(Staged(i));
    }
}

// A folder made read-only by a read-only bind over itself, seen only in the
// test's own mount namespace: the shell tests' wrapper gives root a private
// one, which the process that started the tests does not share (without it
// the test is skipped). Undone by Release or at the end.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : m_Path(QFile::encodeName(path)) {
        QDir().mkpath(path);
        char own[128] = {};
        char starter[128] = {};
        const std::string parent = "/proc/" + std::to_string(::getppid()) + "/ns/mnt";
        if (::readlink("/proc/self/ns/mnt", own, sizeof own - 1) <= 0 ||
            ::readlink(parent.c_str(), starter, sizeof starter - 1) <= 0 || std::strcmp(own, starter) == 0) {
            why = "not in a mount namespace of its own";
            return;
        }
        if (::mount(m_Path.constData(), m_Path.constData(), nullptr, MS_BIND, nullptr) != 0) {
            why = std::string("no bind mount: ") + std::strerror(errno);
            return;
        }
        m_bMounted = true;
        if (::mount(nullptr, m_Path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            why = std::string("no read-only remount: ") + std::strerror(errno);
    }
    ~ReadOnlyFolder() { Release(); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool Made() const { return why.empty(); }
    void Release() {
        if (m_bMounted) ::umount2(m_Path.constData(), MNT_DETACH);
        m_bMounted = false;
    }
    std::string why;

private:
    QByteArray m_Path;
    bool m_bMounted = false;
};

// A games folder that takes no file: the box gives the reason, the row
// offers Continue and the game is no longer on its way, so no start tries
// it again unasked; once the folder can be written, Continue installs it.
TEST_F(PackageWay, ReadOnlyGamesFolderIsToldAndNotOnItsWay) {
    const QString folder = page.folders.Path() + "/readonly-games";
    ReadOnlyFolder readOnly(folder);
    if (!readOnly.Made()) GTEST_SKIP() << readOnly.why;
    AppInfo::GetInstance()->m_GamesFolder = folder;
    GiveZip(1, {zipfixture::File("game.exe", "program")});
    PressDownload(1);
    ASSERT_TRUE(WaitUntil([&] { return !boxes.texts.isEmpty(); }, kWaitMs));
    const QString games = tavi::catalogue::PackageFolder(*AppInfo::GetInstance());
    EXPECT_EQ(boxes.texts, QStringList{"The games folder cannot be written for downloading [Game 0001].<br>" + games +
                                       ": Read-only file system"});
    ASSERT_TRUE(WaitUntil([&] { return RowLook(1) == "Continue, Cancel"; }, kWaitMs)) << S(RowLook(1));
    EXPECT_FALSE(Game(1)->IsDownloading());
    EXPECT_EQ(StoredState(1), Code(PackageState::None));
    EXPECT_TRUE(downloads.Requests("/pkg/G0001_s.zip").empty());
    EXPECT_EQ(S(TileLook(1)), "failed bar, not installed");

    readOnly.Release();
    boxes.texts.clear();
    QTest::mouseClick(RowButton(1, &ItemWidget::ContinueButton), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Game(1)->DownloadStatus == Code(PackageState::Installed); }, kWaitMs));
    EXPECT_TRUE(QFileInfo::exists(folder + "/G0001/bin_S/game.exe"));
    EXPECT_TRUE(boxes.texts.isEmpty());
}

// A delete that cannot happen leaves the game installed and says why: when
// the catalogue file cannot take the removal nothing is deleted (a start
// would otherwise find the game stored as installed with its files gone);
// when the game's folder cannot be removed (a read-only games folder) the
// game stays installed. Either way the row comes back with Play.
TEST_F(PackageWay, ADeleteThatCannotHappenLeavesTheGameInstalledAndSaysWhy) {
    const QString folder = page.folders.Path() + "/games-for-delete";
    AppInfo::GetInstance()->m_GamesFolder = folder;
    QDir().mkpath(folder);
    GiveZip(1, {zipfixture::File("game.exe", "program")});
    PressDownload(1);
    ASSERT_TRUE(WaitUntil([&] { return StoredState(1) == Code(PackageState::Installed); }, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return RowLook(1) == "Play, Remove"; }, kWaitMs)) << S(RowLook(1));
    const auto removeAnsweredYes = [&] {
        boxes.texts.clear();
        QTest::mouseClick(RowButton(1, &ItemWidget::RemoveButton), Qt::LeftButton);
        // The question, then what came of it (after the box of a failed
        // save, the first time one fails).
        return WaitUntil([&] { return !boxes.texts.isEmpty() && boxes.texts.last().contains("was not deleted"); }, kWaitMs);
    };

    // The catalogue file cannot be written.
    const QString blocker = home()->ItemSet().GetCatalogueFilePath() + "___.bak";
    ASSERT_TRUE(QDir().mkpath(blocker));
    ASSERT_TRUE(removeAnsweredYes()) << S(boxes.texts.join(" | "));
    EXPECT_TRUE(boxes.texts.last().startsWith(
        "[Game 0001] was not deleted: the list of your games cannot be saved.<br>"))
        << S(boxes.texts.join(" | "));
    EXPECT_TRUE(QFileInfo::exists(Bin(1) + "/game.exe")) << "nothing deleted";
    EXPECT_EQ(Game(1)->DownloadStatus, Code(PackageState::Installed));
    EXPECT_EQ(StoredState(1), Code(PackageState::Installed));
    ASSERT_TRUE(WaitUntil([&] { return RowLook(1) == "Play, Remove"; }, kWaitMs)) << S(RowLook(1));
    ASSERT_TRUE(QDir().rmdir(blocker));

    // The games folder is read-only.
    ReadOnlyFolder readOnly(folder);
    if (!readOnly.Made()) GTEST_SKIP() << readOnly.why;
    ASSERT_TRUE(removeAnsweredYes()) << S(boxes.texts.join(" | "));
    EXPECT_EQ(S(boxes.texts.last()),
              S("[Game 0001] was not deleted: its folder cannot be removed.<br>Read-only file system"));
    EXPECT_TRUE(QFileInfo::exists(Bin(1) + "/game.exe"));
    EXPECT_EQ(StoredState(1), Code(PackageState::Installed));
    EXPECT_EQ(Game(1)->DownloadStatus, Code(PackageState::Installed));
    ASSERT_TRUE(WaitUntil([&] { return RowLook(1) == "Play, Remove"; }, kWaitMs)) << S(RowLook(1));
}

}  // namespace
