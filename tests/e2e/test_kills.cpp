// The road of a large game through the real program, cut short where it
// hurts: killed (SIGKILL) mid-download, mid-unpack, mid-copy and mid-delete
// of a move of the games folder, and ended (SIGTERM) while its update offer
// shows. Each kill comes only once the program said it reached that point.
// Every start after a kill finds the game installed and whole (each file as
// the package holds it) or not installed with its package or its partial
// package kept, and nothing the killed run left behind; no update is
// installed unasked.
//
// As the whole-road test: the outer run (Kills.*) starts the stand-in
// service and the program again and again with the same folders; a start
// is this binary with E2E_PHASE set, whose phase (Phase.*) drives the
// program over the GUI bridge.
#include "road_checks.h"
#include "road_stage.h"

#include <gtest/gtest.h>

namespace {

using namespace e2e;
using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

constexpr char kEnvBigGame[] = "E2E_BIG_GAME";
constexpr char kEnvNewGames[] = "E2E_NEW_GAMES";
// The big game: 384 MiB over 48 files (room for a kill in its unpack, its
// copy and its deletion); its first answer paced, for a kill mid-download.
constexpr std::uint64_t kBigBytes = std::uint64_t{384} << 20;
constexpr int kBigFiles = 48;
constexpr int kFirstAnswerRate = 80000;
constexpr int kPhaseMs = 120000;

// ---- What a start after a kill finds ---------------------------------------------------

// The big game as a start after a kill must find it: installed and whole
// at the stored place, or not installed with the package (or a start of
// it) kept.
void ExpectWholeOrKept(const QString& data, const QString& gameId, const QString& served, const char* when) {
    SCOPED_TRACE(when);
    const GameItem stored = Stored(data, gameId);
    ASSERT_EQ(stored.GameID, gameId) << "the game is not in the stored catalogue";
    if (stored.DownloadStatus == Code(PackageState::Installed)) {
        EXPECT_EQ(S(Whole(stored.ExePath, served)), "") << "installed, but not whole";
        return;
    }
    EXPECT_TRUE(stored.IsDownloading()) << "neither installed nor on its way: " << stored.DownloadStatus;
    const QString package = data + QStringLiteral("/TAVI/game/games/TAVI_") + gameId + QStringLiteral("_s.zip");
    const QByteArray kept = ReadAll(package);
    const QByteArray whole = ReadAll(served);
    EXPECT_TRUE(QFileInfo::exists(package)) << "its package is gone";
    EXPECT_TRUE(whole.startsWith(kept)) << "the kept package is not a start of the served one";
}

// ---- The phases: each a start of the program -------------------------------------------

// Waits, answering what comes, until the outer run ends this start. Once
// the program has ended its GUI thread takes no more looks: none is waited
// for longer than a moment.
void WaitForTheEnd() {
    const auto deadline = Clock::now() + Limit(kPhaseMs);
    while (!g_programEnded.load() && Clock::now() < deadline) {
        OnGuiWithin(
            [] {
                PutAsideWhatComes();
                return true;
            },
            std::chrono::milliseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A start after a kill: logged in by the stored login, nothing of the
// killed run is left.
void RestartAndLook(const char* step) {
    Say(step);
    LogIn(false);
    if (::testing::Test::HasFatalFailure()) return;
    QStringList left = Leftovers(GamesFolder());
    if (!Env(kEnvNewGames).isEmpty()) left << Leftovers(Env(kEnvNewGames));
    EXPECT_TRUE(left.isEmpty()) << "left by the killed run: " << S(left.join(QLatin1Char(' ')));
}

}  // namespace

TEST(Phase, k_download) {
    Say("kills 1: log in and start the big game's download");
    LogIn(true);
    if (HasFatalFailure()) return;
    Until(
        [] {
            PutAsideWhatComes();
            return true;
        },
        1000);
    StartDownloadOf(Env(kEnvBigGame));
    if (HasFatalFailure()) return;
    WaitForTheEnd();
}

TEST(Phase, k_unpack) {
    RestartAndLook("kills 2: a start resumes the download; killed while it unpacks");
    WaitForTheEnd();
}

TEST(Phase, k_copy) {
    RestartAndLook("kills 3: a start unpacks the kept package; a move killed while it copies");
    if (HasFatalFailure()) return;
    const QString big = Env(kEnvBigGame);
    ASSERT_TRUE(Until(
        [&] {
            PutAsideWhatComes();
            return Installed(big);
        },
        kPhaseMs, 100))
        << "the kept package was not installed";
    AskForAMove(QFileInfo(Env(kEnvNewGames)).path());
    WaitForTheEnd();
}

TEST(Phase, k_delete) {
    RestartAndLook("kills 4: a start undoes the copy; a move killed while it deletes the old folders");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Look([] { return Installed(Env(kEnvBigGame)); }));
    AskForAMove(QFileInfo(Env(kEnvNewGames)).path());
    WaitForTheEnd();
}

TEST(Phase, k_offer) {
    RestartAndLook("kills 5: a start ends the deletion; the program ends while its update offer shows");
    WaitForTheEnd();
}

TEST(Phase, k_final) {
    RestartAndLook("kills 6: the last start finds the game installed at its new place");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Look([] { return Installed(Env(kEnvBigGame)); }));
    EXPECT_TRUE(Look([] { return GameEntry(Env(kEnvBigGame)).ExePath; }).startsWith(Env(kEnvNewGames)));
    Until(
        [] {
            PutAsideWhatComes();
            return true;
        },
        1000);
    ExitFromTray();
}

// ---- The outer run ------------------------------------------------------------------------

TEST(Kills, EveryStartFindsTheGameWholeOrItsPackageKept) {
    RoadStage stage;
    ASSERT_NO_FATAL_FAILURE(stage.Prepare());
    ASSERT_NO_FATAL_FAILURE(stage.StartTray());
    stage.AddServiceArgs({QStringLiteral("--big-game"), QString::number(kBigBytes), QStringLiteral("--big-game-files"),
                          QString::number(kBigFiles), QStringLiteral("--big-game-rate"),
                          QString::number(kFirstAnswerRate)});
    ASSERT_NO_FATAL_FAILURE(stage.StartService());
    const QString big = stage.BigGameId();
    const QString served = stage.BigPackage();
    ASSERT_FALSE(big.isEmpty()) << "the service offers no big game";
    const QString data = stage.Data();
    const QString games = data + QStringLiteral("/TAVI/game/games");
    const QString package = games + QStringLiteral("/TAVI_") + big + QStringLiteral("_s.zip");
    // The folder the download page's dialog answers; the games go to its
    // "TAVIGame".
    const QString newGames = stage.Root() + QStringLiteral("/disk2/TAVIGame");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(newGames).path()));
    const QString moveRecord = data + QStringLiteral("/TAVI/GamesFolderMove.txt");
    QStringList unpackLeft;
    stage.SetEnv(QLatin1String(kEnvBigGame), big);
    stage.SetEnv(QLatin1String(kEnvNewGames), newGames);

    {
        SCOPED_TRACE("killed mid-download");
        auto run = stage.StartPhase("k_download");
        ASSERT_TRUE(run);
        ASSERT_TRUE(run->WaitFor("path = /games/TAVI_TVBIGONE_s.zip", kPhaseMs)) << S(run->Report());
        ASSERT_TRUE(PollUntil([&] { return QFileInfo(package).size() > 0 || !run->Running(); }, kPhaseMs));
        run->Signal(SIGKILL);
        run->Finish(10000);
        const GameItem stored = Stored(data, big);
        EXPECT_TRUE(stored.IsDownloading()) << "stored as " << stored.DownloadStatus;
        EXPECT_LT(QFileInfo(package).size(), QFileInfo(served).size()) << "the download was not cut";
        std::printf("[ kills ] killed mid-download: %lld of %lld bytes on disk\n",
                    static_cast<long long>(QFileInfo(package).size()), static_cast<long long>(QFileInfo(served).size()));
        ExpectWholeOrKept(data, big, served, "after the kill mid-download");
    }
    {
        SCOPED_TRACE("killed mid-unpack");
        auto run = stage.StartPhase("k_unpack");
        ASSERT_TRUE(run);
        ASSERT_TRUE(run->WaitFor("UnCompress ", kPhaseMs)) << S(run->Report());
        run->Signal(SIGKILL);
        run->Finish(10000);
        EXPECT_FALSE(run->Text().contains("[  FAILED  ]")) << S(run->Report());
        EXPECT_EQ(ReadAll(package), ReadAll(served)) << "the package is kept whole";
        EXPECT_NE(Stored(data, big).DownloadStatus, Code(PackageState::Installed));
        unpackLeft = Leftovers(games);
        std::printf("[ kills ] killed mid-unpack: left behind %s\n", qPrintable(unpackLeft.join(QLatin1Char(' '))));
        ExpectWholeOrKept(data, big, served, "after the kill mid-unpack");
    }
    {
        SCOPED_TRACE("killed mid-copy of a move");
        auto run = stage.StartPhase("k_copy");
        ASSERT_TRUE(run);
        ASSERT_TRUE(run->WaitFor("GamesFolderMove: copying", kPhaseMs)) << S(run->Report());
        run->Signal(SIGKILL);
        run->Finish(10000);
        EXPECT_FALSE(run->Text().contains("[  FAILED  ]")) << S(run->Report());
        // (The start's own look found nothing left: the phase's checks.)
        if (!unpackLeft.isEmpty()) {
            EXPECT_TRUE(run->Text().contains("StartupSweep: removed")) << "the unpack's staging was not swept";
        }
        const GameItem stored = Stored(data, big);
        EXPECT_EQ(stored.DownloadStatus, Code(PackageState::Installed));
        EXPECT_TRUE(stored.ExePath.startsWith(games)) << "the old place stays stored: " << S(stored.ExePath);
        const QByteArray record = ReadAll(moveRecord);
        EXPECT_TRUE(record.contains("phase copy")) << "no move under way was recorded: " << record.toStdString();
        std::printf("[ kills ] killed mid-copy: %lld lines in the move's record\n",
                    static_cast<long long>(record.count('\n')));
        ExpectWholeOrKept(data, big, served, "after the kill mid-copy");
    }
    {
        SCOPED_TRACE("killed mid-delete of a move");
        auto run = stage.StartPhase("k_delete");
        ASSERT_TRUE(run);
        ASSERT_TRUE(run->WaitFor("Delete folder: ", kPhaseMs)) << S(run->Report());
        run->Signal(SIGKILL);
        run->Finish(10000);
        EXPECT_FALSE(run->Text().contains("[  FAILED  ]")) << S(run->Report());
        const GameItem stored = Stored(data, big);
        EXPECT_EQ(stored.DownloadStatus, Code(PackageState::Installed));
        EXPECT_TRUE(stored.ExePath.startsWith(newGames)) << "the new place is stored first: " << S(stored.ExePath);
        EXPECT_TRUE(ReadAll(moveRecord).contains("phase delete")) << "no deletion under way was recorded";
        std::printf("[ kills ] killed mid-delete: the old folder %s\n",
                    QFileInfo::exists(games + QLatin1Char('/') + big + QStringLiteral("/bin_S")) ? "partly there"
                                                                                               : "already gone");
        ExpectWholeOrKept(data, big, served, "after the kill mid-delete");
    }
    {
        SCOPED_TRACE("ended while the update offer shows");
        ASSERT_TRUE(stage.StageOlderVersion());
        // The updater beside the program: a stub that records its start.
        const QString marker = stage.Root() + QStringLiteral("/updater-started");
        {
            QFile updater(stage.Root() + QStringLiteral("/stage/Freshet"));
            ASSERT_TRUE(updater.open(QIODevice::WriteOnly));
            updater.write(("#!/bin/sh\ntouch '" + marker + "'\n").toUtf8());
        }
        QFile::setPermissions(stage.Root() + QStringLiteral("/stage/Freshet"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto run = stage.StartPhase("k_offer");
        ASSERT_TRUE(run);
        ASSERT_TRUE(run->WaitFor("the update offer shows", kPhaseMs)) << S(run->Report());
        run->Signal(SIGTERM);
        EXPECT_EQ(run->Finish(60000), 0) << S(run->Report());
        EXPECT_TRUE(run->Text().contains("the offer was closed unanswered")) << S(run->Report());
        EXPECT_FALSE(QFileInfo::exists(marker)) << "an update was started";
        EXPECT_FALSE(QFileInfo::exists(moveRecord)) << "the move's record outlived its deletion";
        EXPECT_FALSE(QFileInfo::exists(games + QStringLiteral("/") + big + QStringLiteral("/bin_S")))
            << "the old folder was left";
        ExpectWholeOrKept(data, big, served, "after the end during the offer");
        QFile::remove(stage.Root() + QStringLiteral("/stage/Freshet"));
        // The last start is not offered the update: under load its offer
        // could show before that start's exit and stay up.
        ASSERT_TRUE(stage.StageNewestVersion());
    }
    {
        SCOPED_TRACE("the last start");
        auto run = stage.StartPhase("k_final");
        ASSERT_TRUE(run);
        EXPECT_EQ(run->Finish(kPhaseMs * 2), 0) << S(run->Report());
        ExpectWholeOrKept(data, big, served, "at the end");
        EXPECT_EQ(Stored(data, big).DownloadStatus, Code(PackageState::Installed));
        EXPECT_TRUE(Leftovers(data).isEmpty()) << S(Leftovers(data).join(QLatin1Char(' ')));
        EXPECT_TRUE(Leftovers(newGames).isEmpty()) << S(Leftovers(newGames).join(QLatin1Char(' ')));
    }
}

int main(int argc, char** argv) { return RoadMain(argc, argv); }
