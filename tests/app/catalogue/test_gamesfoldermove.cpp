// The games-folder move on real folders: copies on a worker with the event
// loop free, the new paths saved before any old folder goes, a reload during
// the copy, the start gate, a stop that undoes the copy; processes killed
// while deleting and while copying, a full target disk (a small tmpfs in a
// mount namespace of the helper); and the start-up sweep of what killed runs
// left behind (an unpacking killed mid-write among them).
#include "catenv.h"
#include "zip_writer.h"

#include <tavi/catalogue/gamefolders.h>
#include <tavi/catalogue/gameitemset.h>
#include <tavi/catalogue/gamesfoldermove.h>
#include <tavi/catalogue/startupsweep.h>
#include <tavi/catalogue/unpackworker.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

#include <unistd.h>

using namespace cattest;
using tavi::catalogue::GamesFolderMove;
using tavi::catalogue::StartupSweep;
using Outcome = GamesFolderMove::Outcome;

namespace {

QString GameId(int i) { return QStringLiteral("G%1").arg(i, 4, 10, QLatin1Char('0')); }

bool WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QString MoveHelperPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/gamesmove_helper"); }

// Every entry below folder, relative, sorted.
QStringList Tree(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out.append(QDir(folder).relativeFilePath(it.next()));
    out.sort();
    return out;
}

// A process of the helper whose lines are read as they come.
class Helper {
public:
    explicit Helper(const QStringList& args, const QString& program = MoveHelperPath()) {
        m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_Process.start(program, args);
    }
    ~Helper() {
        if (m_Process.state() != QProcess::NotRunning) {
            m_Process.kill();
            m_Process.waitForFinished(10000);
        }
    }
    bool Started() { return m_Process.waitForStarted(10000); }
    // Waits for a line holding text; false when the process ended first.
    bool WaitFor(const QString& text, int timeoutMs = 60000) {
        WaitUntil([&] { return Output().contains(text) || m_Process.state() == QProcess::NotRunning; }, timeoutMs);
        return Output().contains(text);
    }
    void Kill() {
        ::kill(static_cast<pid_t>(m_Process.processId()), SIGKILL);
        m_Process.waitForFinished(10000);
    }
    bool Finish() { return m_Process.waitForFinished(60000) && m_Process.exitStatus() == QProcess::NormalExit; }
    qint64 Pid() const { return m_Process.processId(); }
    QString Output() {
        m_Output += QString::fromLocal8Bit(m_Process.readAllStandardOutput());
        return m_Output;
    }

private:
    QProcess m_Process;
    QString m_Output;
};

class GamesMove : public ::testing::Test {
protected:
    void SetUp() override {
        m_SavedFolder = info->m_GamesFolder;
        info->m_GamesFolder = OldGames();
        set.m_sLanguage = QStringLiteral("enu");
    }
    void TearDown() override { info->m_GamesFolder = m_SavedFolder; }

    QString OldGames() const { return folder.Root() + QStringLiteral("/games"); }
    QString Target() const { return folder.Root() + QStringLiteral("/newgames"); }
    QString Record() const { return folder.Root() + QStringLiteral("/data/TAVI/GamesFolderMove.txt"); }
    QString OldBin(int i) const { return OldGames() + QLatin1Char('/') + GameId(i) + QStringLiteral("/bin_S"); }
    QString NewBin(int i) const { return Target() + QLatin1Char('/') + GameId(i) + QStringLiteral("/bin_S"); }

    // Installs game i in the old games folder: a program, a file in a
    // sub-folder (plus files more), a link.
    void Install(int i, const QByteArray& data, int moreFiles = 0) {
        const QString bin = OldBin(i) + QLatin1Char('/');
        ASSERT_TRUE(WriteFile(bin + QStringLiteral("game.exe"), data));
        ASSERT_TRUE(WriteFile(bin + QStringLiteral("sub/level.dat"), data + data));
        for (int n = 0; n < moreFiles; ++n)
            ASSERT_TRUE(WriteFile(bin + QStringLiteral("more/f%1.dat").arg(n), QByteArray(1000, 'm')));
        ASSERT_TRUE(QFile::link(QStringLiteral("game.exe"), bin + QStringLiteral("link.exe")));
        GameItem g;
        g.GameID = GameId(i);
        g.GameName = QStringLiteral("Game %1").arg(i);
        g.DownloadStdLink = QStringLiteral("http://h/pkg/") + g.GameID + QStringLiteral("_s.zip");
        g.ExeName = bin + QStringLiteral("game.exe");
        g.ExePath = bin;
        g.DownloadStatus = 8;
        set.GameItems.push_back(g);
    }
    // Files that were in the new folder before: one kept, one the copy replaces.
    void FillTarget() {
        ASSERT_TRUE(WriteFile(NewBin(1) + QStringLiteral("/keep.txt"), "was here"));
        ASSERT_TRUE(WriteFile(NewBin(1) + QStringLiteral("/game.exe"), "older"));
    }
    // Game i as the catalogue file holds it.
    GameItem Stored(int i) {
        GameItemSet stored{*AppInfo::GetInstance()};
        stored.m_sLanguage = QStringLiteral("enu");
        stored.Open();
        const GameItem* g = stored.GetGameItem(GameId(i));
        return g ? *g : GameItem();
    }
    QString StoredGamesFolder() {
        QSettings s(info->m_SettingsFile, QSettings::IniFormat);
        return s.value(QStringLiteral("DefaultDownloadPath")).toString();
    }
    std::unique_ptr<GamesFolderMove> MakeMove() {
        return std::make_unique<GamesFolderMove>(
            set, *info,
            [this](const QString&, qint64& bytes) {
                bytes = freeBytes;
                return true;
            },
            Record());
    }
    // Runs a move to its end; its outcome.
    std::optional<Outcome> Run(GamesFolderMove& move) {
        std::optional<Outcome> outcome;
        QObject::connect(&move, &GamesFolderMove::Finished, [&](Outcome o, const QString&) { outcome = o; });
        move.Request(Target());
        WaitUntil([&] { return outcome.has_value(); }, 60000);
        return outcome;
    }
    // The places a start of the program sweeps.
    StartupSweep::Places Places() const {
        return StartupSweep::Places{QDir::cleanPath(info->m_GamesPath), QDir::cleanPath(info->m_GamesFolder),
                                    Record()};
    }
    // The old folders and paths are all as they were; the new folder holds
    // only what was there before.
    void ExpectNothingMoved() {
        EXPECT_EQ(S(Stored(1).ExePath), S(OldBin(1) + QLatin1Char('/')));
        EXPECT_EQ(ReadBytes(OldBin(1) + QStringLiteral("/sub/level.dat")), "oneone");
        EXPECT_EQ(ReadBytes(OldBin(2) + QStringLiteral("/game.exe")), "two");
        EXPECT_EQ(Tree(Target()), QStringList({"G0001", "G0001/bin_S", "G0001/bin_S/game.exe",
                                               "G0001/bin_S/keep.txt"}));
        EXPECT_EQ(ReadBytes(NewBin(1) + QStringLiteral("/game.exe")), "older") << "the replaced file is back";
        EXPECT_FALSE(QFileInfo::exists(Record()));
    }

    CatalogueFolder folder;
    AppInfo* info = AppInfo::GetInstance();
    GameItemSet set{*AppInfo::GetInstance()};
    qint64 freeBytes = qint64(1) << 40;

private:
    QString m_SavedFolder;
};

TEST_F(GamesMove, CopiesSavesTheNewPathsAndOnlyThenDeletes) {
    Install(1, "one");
    Install(2, "two");
    FillTarget();
    ASSERT_TRUE(set.Save());
    auto move = MakeMove();
    QList<bool> copying;
    QObject::connect(move.get(), &GamesFolderMove::CopyingChanged, [&](bool on) { copying.append(on); });
    LogCapture log;
    EXPECT_EQ(Run(*move), Outcome::Moved);

    EXPECT_EQ(copying, QList<bool>({true, true, false}));
    const QStringList lines = log.Lines();
    const qsizetype saved = lines.indexOf(QStringLiteral("Default Path changed to ") + Target());
    const auto firstDelete = std::find_if(lines.begin(), lines.end(),
                                          [](const QString& l) { return l.startsWith("Delete folder: "); });
    ASSERT_GE(saved, 0);
    ASSERT_NE(firstDelete, lines.end());
    EXPECT_LT(saved, firstDelete - lines.begin()) << "saved before the first old folder goes";
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(S(Stored(i).ExePath), S(NewBin(i)));
        EXPECT_EQ(S(Stored(i).ExeName), S(NewBin(i) + QStringLiteral("/game.exe")));
        EXPECT_EQ(S(set.GetGameItem(GameId(i))->ExePath), S(NewBin(i)));
        EXPECT_TRUE(QFileInfo(NewBin(i) + QStringLiteral("/link.exe")).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(OldGames() + QLatin1Char('/') + GameId(i)));
    }
    EXPECT_EQ(ReadBytes(NewBin(2) + QStringLiteral("/sub/level.dat")), "twotwo");
    EXPECT_EQ(ReadBytes(NewBin(1) + QStringLiteral("/game.exe")), "one");
    EXPECT_EQ(ReadBytes(NewBin(1) + QStringLiteral("/keep.txt")), "was here");
    EXPECT_FALSE(QFileInfo::exists(NewBin(1) + QStringLiteral("/game.exe.tavi-replaced")));
    EXPECT_EQ(S(info->m_GamesFolder), S(Target()));
    EXPECT_EQ(S(StoredGamesFolder()), S(Target()));
    EXPECT_FALSE(QFileInfo::exists(Record()));
}

TEST_F(GamesMove, CatalogueReloadDuringTheCopyKeepsTheNewPaths) {
    Install(1, "one");
    Install(2, "two");
    ASSERT_TRUE(set.Save());
    auto move = MakeMove();
    int reloads = 0;
    QObject::connect(move.get(), &GamesFolderMove::GameCopied, [&](const QString&, int copied, int) {
        if (copied == 1 && set.Open()) ++reloads;
    });
    EXPECT_EQ(Run(*move), Outcome::Moved);
    ASSERT_EQ(reloads, 1);
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(S(set.GetGameItem(GameId(i))->ExePath), S(NewBin(i)));
        EXPECT_EQ(S(Stored(i).ExePath), S(NewBin(i)));
        EXPECT_TRUE(QFileInfo(NewBin(i) + QStringLiteral("/game.exe")).isFile());
    }
}

TEST_F(GamesMove, WaitsForItsGate) {
    Install(1, "one");
    ASSERT_TRUE(set.Save());
    auto move = MakeMove();
    bool open = false;
    move->SetStartGate([&] { return open; });
    QSignalSpy copying(move.get(), &GamesFolderMove::CopyingChanged);
    move->Request(Target());
    EXPECT_TRUE(move->IsBusy());
    EXPECT_TRUE(copying.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Record()));
    move->Resume();
    EXPECT_TRUE(copying.isEmpty()) << "still closed";
    std::optional<Outcome> outcome;
    QObject::connect(move.get(), &GamesFolderMove::Finished, [&](Outcome o, const QString&) { outcome = o; });
    open = true;
    move->Resume();
    ASSERT_TRUE(WaitUntil([&] { return outcome.has_value(); }, 60000));
    EXPECT_EQ(outcome, Outcome::Moved);
    EXPECT_EQ(S(Stored(1).ExePath), S(NewBin(1)));
}

// Exit or a signal during a move: the owner goes, and with it the copy.
TEST_F(GamesMove, DestroyedWhileCopyingUndoesTheCopy) {
    Install(1, "one", 50);
    Install(2, "two");
    FillTarget();
    ASSERT_TRUE(set.Save());
    auto move = MakeMove();
    move->Request(Target());
    ASSERT_TRUE(move->IsBusy());
    ASSERT_TRUE(QFileInfo::exists(Record()));
    move.reset();
    ExpectNothingMoved();
    EXPECT_EQ(S(info->m_GamesFolder), S(OldGames()));
}

// A kill while the old folders are deleted leaves every game whole where the
// saved catalogue says; the next start finishes the deletion.
TEST_F(GamesMove, KilledWhileDeletingKeepsTheSavedNewPaths) {
    Install(1, "one", 200);
    Install(2, "two", 200);
    ASSERT_TRUE(set.Save());
    QDir().mkpath(Target());
    Helper helper({QStringLiteral("move"), OldGames(), OldGames(), Target(), Record()});
    ASSERT_TRUE(helper.Started());
    ASSERT_TRUE(helper.WaitFor(QStringLiteral("Delete folder: "))) << S(helper.Output());
    helper.Kill();

    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(S(Stored(i).ExePath), S(NewBin(i)));
        EXPECT_EQ(Tree(NewBin(i)).size(), 205);
    }
    EXPECT_EQ(ReadBytes(NewBin(1) + QStringLiteral("/sub/level.dat")), "oneone");
    EXPECT_EQ(S(StoredGamesFolder()), S(Target()));

    info->m_GamesFolder = Target();
    StartupSweep(Places()).Run();
    EXPECT_FALSE(QFileInfo::exists(OldBin(1)));
    EXPECT_FALSE(QFileInfo::exists(OldBin(2)));
    EXPECT_FALSE(QFileInfo::exists(Record()));
    EXPECT_EQ(Tree(NewBin(2)).size(), 205) << "the new copies stay";
}

// A kill while the games are copied: the next start undoes the copy.
TEST_F(GamesMove, KilledWhileCopyingIsUndoneAtTheNextStart) {
    Install(1, "one");
    Install(2, "two", 200);
    FillTarget();
    ASSERT_TRUE(set.Save());
    Helper helper({QStringLiteral("move"), OldGames(), OldGames(), Target(), Record(), QStringLiteral("hold")});
    ASSERT_TRUE(helper.Started());
    ASSERT_TRUE(helper.WaitFor(QStringLiteral("holding"))) << S(helper.Output());
    helper.Kill();
    ASSERT_TRUE(QFileInfo::exists(Record()));
    ASSERT_TRUE(QFileInfo::exists(NewBin(1) + QStringLiteral("/game.exe.tavi-replaced")));
    ASSERT_TRUE(QFileInfo::exists(NewBin(2)));

    EXPECT_GT(StartupSweep(Places()).Run(), 0);
    ExpectNothingMoved();
}

// A target disk that fills up during the copy: a 256 KiB tmpfs, which the
// free-space check passes (100 files of 1000 bytes), but each file takes a
// page of 4 KiB.
TEST_F(GamesMove, FullTargetDiskFailsWithTheReasonAndUndoes) {
    if (QProcess::execute(QStringLiteral("unshare"), {"--user", "--map-root-user", "--mount", "true"}) != 0)
        GTEST_SKIP() << "no user and mount namespaces here";
    Install(1, "one", 100);
    ASSERT_TRUE(set.Save());
    QDir().mkpath(Target());
    Helper helper({"--user", "--map-root-user", "--mount", "sh", "-c",
                   "mount -t tmpfs -o size=256k tavi-test \"$1\" && shift && exec \"$@\"", "sh", Target(),
                   MoveHelperPath(), QStringLiteral("move"), OldGames(), OldGames(), Target(), Record()},
                  QStringLiteral("unshare"));
    ASSERT_TRUE(helper.Started());
    ASSERT_TRUE(helper.Finish()) << S(helper.Output());
    const QString out = helper.Output();
    EXPECT_TRUE(out.contains(QStringLiteral("finished %1 ").arg(static_cast<int>(Outcome::Failed)))) << S(out);
    EXPECT_TRUE(out.contains(QStringLiteral("No space left on device"))) << S(out);
    EXPECT_TRUE(out.contains(QStringLiteral("Move Game to New Path failed.")));
    EXPECT_FALSE(out.contains(QStringLiteral("\nleft "))) << "the partial copy goes: " << S(out);
    EXPECT_EQ(S(Stored(1).ExePath), S(OldBin(1) + QLatin1Char('/')));
    EXPECT_EQ(Tree(OldBin(1)).size(), 105);
    EXPECT_FALSE(QFileInfo::exists(Record()));
    EXPECT_NE(S(StoredGamesFolder()), S(Target()));
}

// An old folder that cannot be deleted (a read-only mount over one game's
// folder, in a mount namespace of the helper): the games are moved, the
// folder left is named with the reason, and the record stays so that the
// next start tries once more.
TEST_F(GamesMove, OldFolderThatCannotBeDeletedIsReportedAndKeptForTheNextStart) {
    if (QProcess::execute(QStringLiteral("unshare"), {"--user", "--map-root-user", "--mount", "true"}) != 0)
        GTEST_SKIP() << "no user and mount namespaces here";
    Install(1, "one", 3);
    Install(2, "two");
    ASSERT_TRUE(set.Save());
    QDir().mkpath(Target());
    const QString kept = OldGames() + QStringLiteral("/G0001");
    Helper helper({"--user", "--map-root-user", "--mount", "sh", "-c",
                   "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"", "sh",
                   kept, MoveHelperPath(), QStringLiteral("move"), OldGames(), OldGames(), Target(), Record()},
                  QStringLiteral("unshare"));
    ASSERT_TRUE(helper.Started());
    ASSERT_TRUE(helper.Finish()) << S(helper.Output());
    const QString out = helper.Output();
    EXPECT_TRUE(out.contains(QStringLiteral("finished %1 %2: Read-only file system")
                                 .arg(static_cast<int>(Outcome::OldFolderLeft))
                                 .arg(OldBin(1))))
        << S(out);
    for (int i : {1, 2}) EXPECT_EQ(S(Stored(i).ExePath), S(NewBin(i))) << i;
    EXPECT_EQ(Tree(NewBin(1)), Tree(OldBin(1)));
    EXPECT_EQ(Tree(OldBin(1)).size(), 8) << "left whole";
    EXPECT_FALSE(QFileInfo::exists(OldBin(2)));
    EXPECT_EQ(S(StoredGamesFolder()), S(Target()));
    ASSERT_TRUE(QFileInfo::exists(Record()));

    // The next start, where the folder can go.
    info->m_GamesFolder = Target();
    EXPECT_EQ(StartupSweep(Places()).Run(), 1);
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_FALSE(QFileInfo::exists(Record()));
    EXPECT_EQ(Tree(NewBin(1)).size(), 8) << "the new copy stays";
}

// --- The start-up sweep ---

// An unpacking killed mid-write leaves its temporary file; the sweep takes
// it and every other one of the program's own temporary files of a process
// that is gone, and nothing else.
TEST_F(GamesMove, SweepRemovesOnlyTheProgramsOwnLeftovers) {
    const QString zip = folder.Root() + QStringLiteral("/package_s.zip");
    ASSERT_TRUE(zipfixture::WriteZip(S(zip), {zipfixture::File("sub/big.dat", std::string(4 << 20, 'b'))}));
    const QString own = QDir::cleanPath(info->m_GamesPath);
    const QString bin = own + QStringLiteral("/G0001/bin_S");
    Helper helper({QStringLiteral("unzip"), zip, bin, QString::number(1 << 20)});
    ASSERT_TRUE(helper.Started());
    ASSERT_TRUE(helper.WaitFor(QStringLiteral("limit reached"))) << S(helper.Output());
    const qint64 pid = helper.Pid();
    helper.Kill();
    const QString killed = bin + QStringLiteral("/sub/.tavi-unzip-%1-0").arg(pid);
    ASSERT_TRUE(QFileInfo(killed).isFile()) << S(Tree(bin).join(' '));

    // In the user's games folder only the games' bin_S folders are looked at.
    info->m_GamesFolder = Target();
    const QString gone = QStringLiteral(".tavi-unzip-%1-7").arg(pid);
    struct Case {
        QString path;
        bool removed;
    };
    const QList<Case> cases = {
        {killed, true},
        {Target() + QStringLiteral("/G0002/bin_S/a/") + gone, true},
        {own + QStringLiteral("/MyGame_enu.txt___.bak"), true},
        {own + QStringLiteral("/MyGame_enu.txt"), false},
        {own + QStringLiteral("/notes___.bak"), false},
        {bin + QStringLiteral("/.tavi-unzip-notes"), false},
        {bin + QStringLiteral("/.tavi-unzip-%1-0").arg(::getpid()), false},  // a running process's
        {Target() + QStringLiteral("/G0002/other/") + gone, false},
        {Target() + QLatin1Char('/') + gone, false},
    };
    for (const Case& c : cases) {
        if (c.path == killed) continue;
        ASSERT_TRUE(WriteFile(c.path, "x"));
    }
    // A package's staging folder beside a game's bin_S, in either games folder.
    const QString staging = QString::fromStdString(tavi::catalogue::StagingFolderName(pid));
    const QList<Case> stagings = {
        {own + QStringLiteral("/G0001/") + staging, true},
        {Target() + QStringLiteral("/G0002/") + staging, true},
        {own + QStringLiteral("/G0003/") + QString::fromStdString(tavi::catalogue::StagingFolderName(::getpid())),
         false},
        {own + QStringLiteral("/G0003/.tavi-unpack-notes"), false},
        // A game's folder a removal moved aside, and whose files it deleted.
        {Target() + QStringLiteral("/G0004/") + tavi::catalogue::RemovalFolderName(pid), true},
        {own + QStringLiteral("/G0003/") + tavi::catalogue::RemovalFolderName(::getpid()), false},
        {own + QStringLiteral("/G0003/.tavi-remove-notes"), false},
    };
    for (const Case& c : stagings) ASSERT_TRUE(WriteFile(c.path + QStringLiteral("/data/level.dat"), "x"));
    EXPECT_EQ(StartupSweep(Places()).Run(), 6);
    for (const Case& c : cases) EXPECT_EQ(QFileInfo::exists(c.path), !c.removed) << S(c.path);
    for (const Case& c : stagings) EXPECT_EQ(QFileInfo::exists(c.path), !c.removed) << S(c.path);
    EXPECT_FALSE(QFileInfo::exists(Target() + QStringLiteral("/G0004"))) << "a removed game's empty folder goes";
}

// A record that names things outside its move touches none of them.
TEST_F(GamesMove, SweepKeepsToTheMovesOwnFolder) {
    const QString outside = folder.Root() + QStringLiteral("/outside");
    ASSERT_TRUE(WriteFile(outside + QStringLiteral("/file"), "x"));
    ASSERT_TRUE(WriteFile(outside + QStringLiteral("/notagame/file"), "x"));
    ASSERT_TRUE(WriteFile(Target() + QStringLiteral("/G0001/bin_S/file"), "x"));
    // Temp paths hold nothing the record escapes.
    const QString& enc = outside;
    const QString head = QStringLiteral("TAVI games folder move 1\nfolder ") + Target() + QStringLiteral("\n");
    const QStringList records = {
        head + QStringLiteral("phase copy\n+") + enc + QStringLiteral("/file\n+") + Target() +
            QStringLiteral("/../outside/file\n"),
        head + QStringLiteral("phase delete\n-") + enc + QStringLiteral("/notagame\n-") + Target() +
            QStringLiteral("/G0001/bin_S\nx") + enc + QStringLiteral("/file\n"),
        QStringLiteral("TAVI games folder move 1\nfolder /\nphase copy\n+") + enc + QStringLiteral("/file\n"),
        QStringLiteral("something else\n+") + enc + QStringLiteral("/file\n"),
    };
    for (const QString& text : records) {
        SCOPED_TRACE(S(text));
        ASSERT_TRUE(WriteFile(Record(), text.toUtf8()));
        StartupSweep(Places()).Run();
        EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/file")));
        EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/notagame/file")));
        EXPECT_TRUE(QFileInfo::exists(Target() + QStringLiteral("/G0001/bin_S/file")));
        EXPECT_FALSE(QFileInfo::exists(Record())) << "an unusable record is dropped";
    }
}

}  // namespace
