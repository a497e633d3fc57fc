// The faults of a large game's road through the real program, run by hand
// (minutes each; the test command's e2e.Kills covers the named points):
//   Faults.RandomKills        kill -9 at random points of the sequence
//                             download -> install -> move -> delete, over and
//                             over (E2E_KILLS kills, 30 by default; E2E_SEED
//                             the seed, the time by default; both printed)
//   Faults.CatalogueDiskFull  the folder of the catalogue file on a full disk
//   Faults.GamesDiskFull      the games folder fills while the game unpacks
//   Faults.ReadOnlyGames      the games folder read-only (a read-only bind
//                             mount): a download, then a delete
// Each start after a kill or a fault looks before it goes on: the game is
// installed and whole (every file's CRC as the package holds it), or not
// installed with its package (or a start of it) kept and offered on the
// download page, or, after the person's delete, not installed with its
// folder and package gone and the removal stored. Every box is printed, and
// a table at the end says what each run ended in.
//
// Run through the road's wrapper (private network namespace, X server):
//   tests/e2e/e2e_netns.sh build/bin/e2e_faults [--gtest_filter=Faults.RandomKills]
// (E2E_LOGS=folder keeps every start's log there.)
// The outer run enters a private mount namespace of its own (unshare) for
// the small file systems of the disk cases.
#include "mount_namespace.h"
#include "road_checks.h"
#include "road_stage.h"

#include <tavi/catalogue/gamefolders.h>

#include <QDirIterator>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace {

using namespace e2e;
using tavi::catalogue::Code;
using tavi::catalogue::PackageState;

constexpr char kEnvBigGame[] = "E2E_BIG_GAME";
constexpr char kEnvServed[] = "E2E_SERVED";
constexpr char kEnvDisks[] = "E2E_DISKS";       // the two folders the moves go to, ";" between
constexpr char kEnvRoundFile[] = "E2E_ROUND";   // where a start notes the move of the round
constexpr char kEnvCase[] = "E2E_CASE";         // what a case's start does after its look
constexpr char kEnvGate[] = "E2E_GATE";          // a case's start waits for this file (step "wait")
constexpr int kPhaseMs = 120000;
// PackageState::None, which X11's headers take for a macro of theirs.
constexpr int kNotOnItsWay = Code(PackageState{});

// ---- What a start finds -----------------------------------------------------------------

QString GamesFolderOf(const QString& data) {
    const QString stored =
        QSettings(data + QStringLiteral("/TAVI/TAVI.dat"), QSettings::IniFormat).value("DefaultDownloadPath").toString();
    return QDir::cleanPath(stored.isEmpty() ? data + QStringLiteral("/TAVI/game/games") : stored);
}

QString PackageIn(const QString& folder, const QString& gameId) {
    return folder + QStringLiteral("/TAVI_") + gameId + QStringLiteral("_s.zip");
}

struct Finding {
    QString state;
    QStringList violations;
};

// The game as the disk holds it: its stored entry, its folder against the
// served package, its kept package. afterStart: a start ran after the last
// kill (its sweep finished a removal cut short).
Finding OnDisk(const QString& data, const QString& gameId, const QString& served, const QStringList& folders,
               bool afterStart) {
    Finding f;
    const GameItem stored = Stored(data, gameId);
    const QString games = GamesFolderOf(data);
    const QString package = PackageIn(games, gameId);
    const qint64 kept = QFileInfo(package).size();
    if (stored.GameID != gameId) {
        f.state = QStringLiteral("not in the stored catalogue");
        if (QFileInfo::exists(package)) f.state += QStringLiteral(", its package there");
        return f;
    }
    const int status = stored.DownloadStatus;
    if (status == Code(PackageState::Installed)) {
        const QString whole = Whole(stored.ExePath, served);
        f.state = whole.isEmpty() ? QStringLiteral("installed whole") : QStringLiteral("stored installed, not whole");
        if (!whole.isEmpty()) f.violations << QStringLiteral("stored installed, but ") + whole;
        if (QFileInfo::exists(package)) f.state += QStringLiteral(" (its package still kept)");
    } else if (stored.IsDownloading()) {
        f.state = QStringLiteral("not installed, package kept (%1 of %2 bytes)").arg(kept).arg(QFileInfo(served).size());
        if (!QFileInfo::exists(package))
            f.violations << QStringLiteral("stored on its way (%1), but its package is gone").arg(status);
        else if (!ReadAll(served).startsWith(ReadAll(package)))
            f.violations << QStringLiteral("the kept package is not a start of the served one");
    } else if (status == Code(PackageState::Deleted) || status == kNotOnItsWay) {
        const bool removed = status == Code(PackageState::Deleted);
        f.state = removed ? QStringLiteral("removed, stored") : QStringLiteral("not installed, not on its way");
        QStringList left;
        for (const QString& folder : folders + QStringList{games}) {
            const QString bin = folder + QLatin1Char('/') + gameId + QStringLiteral("/bin_S");
            if (QFileInfo::exists(bin)) left << bin;
            if (QFileInfo::exists(PackageIn(folder, gameId))) left << PackageIn(folder, gameId);
            if (removed)
                for (const QString& name : QDir(folder + QLatin1Char('/') + gameId)
                                               .entryList({QStringLiteral(".tavi-remove-*")},
                                                          QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
                    left << folder + QLatin1Char('/') + gameId + QLatin1Char('/') + name;
        }
        left.removeDuplicates();
        if (!left.isEmpty()) f.state += QStringLiteral(", left: ") + left.join(QLatin1Char(' '));
        // Cut short between the stored removal and the deletion, the
        // folder is whole: the game is there to play, as the next start
        // shows it.
        if (removed && afterStart && !left.isEmpty()) f.violations << QStringLiteral("removed, but left: ") + left.join(QLatin1Char(' '));
    } else {
        f.violations << QStringLiteral("stored with the unknown state %1").arg(status);
    }
    return f;
}

// ---- Steps of a start ---------------------------------------------------------------------

// Every box a person meets is printed once and answered: a question about a
// folder or game to delete with Yes (the person asked for it), others as
// they come. GUI thread.
void NoteBoxes() {
    static QString shown;
    const std::optional<QString> text = BoxText();
    if (!text) {
        shown.clear();
    } else if (*text != shown) {
        shown = *text;
        std::printf("[ box ] %s\n", qPrintable(text->simplified()));
        std::fflush(stdout);
    }
    if (text && (text->contains(QLatin1String("will be delete")) || text->contains(QLatin1String("want to delete"))))
        AnswerBox({&TAVIMsgBox::m_pYes});
    else if (text && text->contains(QLatin1String("connect a device first")))
        AnswerBox({&TAVIMsgBox::m_pCancel});
    else if (text)
        AnswerBox({&TAVIMsgBox::m_pOK, &TAVIMsgBox::m_pExit, &TAVIMsgBox::m_pNo, &TAVIMsgBox::m_pCancel});
    if (WizardDlg* wizard = FindVisible<WizardDlg>()) wizard->close();
}

// Watches the boxes for ms.
void Watch(int ms) {
    Until(
        [] {
            NoteBoxes();
            return false;
        },
        ms / kLoadSlack, 100);
}

// The buttons the game's download row shows on top: "Play", "Pause" or
// "Continue", then "Remove" or "Cancel", then "Update"; "no row". GUI thread.
QString RowLook(const QString& gameId) {
    ItemWidget* w = DownloadRow(gameId);
    if (!w) return QStringLiteral("no row");
    auto top = [&](std::initializer_list<std::pair<const char*, QPushButton*>> place) {
        const char* shown = nullptr;
        QPushButton* best = nullptr;
        for (const auto& [name, button] : place)
            if (!button->isHidden() && (!best || w->IsAbove(button, best))) {
                best = button;
                shown = name;
            }
        return shown ? QString::fromLatin1(shown) : QString();
    };
    QStringList look;
    for (const QString& name : {top({{"Play", w->PlayButton()}, {"Pause", w->PauseButton()},
                                     {"Continue", w->ContinueButton()}}),
                                top({{"Remove", w->RemoveButton()}, {"Cancel", w->CancelButton()}}),
                                top({{"Update", w->UpdateButton()}})})
        if (!name.isEmpty()) look << name;
    return QStringLiteral("row ") + look.join(QStringLiteral(", "));
}

void OpenDownloadPage() {
    Until(
        [] {
            NoteBoxes();
            if (Home()->DownloadPage()->isVisible()) return true;
            Click(MainWindow()->TabButton(4));
            return false;
        },
        10000, 200);
}

// What the start finds: the disk as the outer run reads it, and whether the
// program offers what is kept (its download row). Prints it and every
// violation, then "checked".
void LookAtTheStart() {
    const QString big = Env(kEnvBigGame);
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // The start's own work first: a resumed download or install adds the
    // row; a finished one stores the game installed.
    Watch(3000);
    Finding f = OnDisk(data, big, Env(kEnvServed), Env(kEnvDisks).split(QLatin1Char(';')), true);
    const GameItem shown = Look([&] { return GameEntry(big); });
    OpenDownloadPage();
    if (shown.IsDownloading()) {
        if (!Until(
                [&] {
                    NoteBoxes();
                    return DownloadRow(big) != nullptr;
                },
                30000, 200))
            f.violations << QStringLiteral("on its way, but not offered: the download page has no row");
    } else if (shown.DownloadStatus == Code(PackageState::Deleted) && Look([&] { return DownloadRow(big) != nullptr; })) {
        f.violations << QStringLiteral("removed, but the download page shows it");
    }
    std::printf("[ faults ] the start finds: %s; shown as %d, %s\n", qPrintable(f.state), shown.DownloadStatus,
                qPrintable(Look([&] { return RowLook(big); })));
    for (const QString& v : f.violations) std::printf("[ faults ] VIOLATION: %s\n", qPrintable(v));
    Say("[ faults ] checked");
}

// The home page's list again, as a person leaves a game's detail panel
// open from the last download by its Back.
void BackToTheList() {
    Until(
        [] {
            NoteBoxes();
            if (Home()->ListView()->isVisible()) return true;
            if (Home()->DetailPanel() && Home()->DetailPanel()->isVisible())
                Click(Home()->BackButton());
            else
                Click(MainWindow()->TabButton(0));
            return false;
        },
        10000, 200);
}

// The detail panel's Download of the game, as a person presses it: back to
// the list, the A to Z list, the game's tile, the panel's action until the
// download starts (the first press arms it). What was seen when it did not.
QString PressDownload(const QString& big) {
    BackToTheList();
    Until(
        [] {
            NoteBoxes();
            TabHomeMenu* menu = Home()->Menu();
            QPushButton* a2z = menu ? menu->Button(TabHomeMenu::Menu_A2Z) : nullptr;
            if (!a2z) return false;
            if (!a2z->isVisible() && menu->RightArrow()->isVisible()) Click(menu->RightArrow());
            if (!a2z->isVisible()) return false;
            Click(a2z);
            return true;
        },
        10000, 200);
    if (Until(
            [&] {
                NoteBoxes();
                const GameItem* item = Home()->ItemSet().GetGameItem(big);
                if (item && (item->IsDownloading() || item->DownloadStatus == Code(PackageState::Installed)))
                    return true;
                GameDetail* detail = Home()->DetailPanel();
                if (detail && detail->isVisible()) {
                    if (ActionShows("btn_big_download")) Click(detail->ActionButton());
                } else if (GameListItem* tile = FindGameTile(big))
                    Click(tile->PictureButton());
                return false;
            },
            30000, 500))
        return QString();
    return Look([&] {
        GameListItem* tile = GameTile(big);
        GameDetail* detail = Home()->DetailPanel();
        return QStringLiteral("list shown %1, tile %2, its picture %3, panel shown %4, action %5")
            .arg(Home()->ListView()->isVisible())
            .arg(tile != nullptr)
            .arg(tile && tile->PictureButton()->isEnabled() ? "enabled" : "disabled")
            .arg(detail && detail->isVisible())
            .arg(detail ? detail->ActionButton()->styleSheet().section(QLatin1Char('/'), -1).left(30) : QString());
    });
}

// The game's download asked for, the way tried again twice when it did not
// start; whether it started.
bool StartTheDownload(const QString& big) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString seen = PressDownload(big);
        if (seen.isEmpty()) return true;
        std::printf("[ faults ] the download did not start: %s\n", qPrintable(seen));
    }
    return false;
}

bool UnderFolder(const QString& path, const QString& folder) {
    const QString p = QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    return p.startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

// The download page's remove of the game, answered Yes.
void DeleteTheGame(const QString& big) {
    OpenDownloadPage();
    ASSERT_TRUE(Until(
        [&] {
            NoteBoxes();
            ItemWidget* row = DownloadRow(big);
            return row && row->RemoveButton()->isVisible();
        },
        30000, 200))
        << "no Remove on the game's row: " << S(Look([&] { return RowLook(big); }));
    Click(Look([&] { return DownloadRow(big)->RemoveButton(); }));
    ASSERT_TRUE(Until(
        [] {
            const std::optional<QString> text = BoxText();
            return text && text->contains(QLatin1String("want to delete")) && AnswerBox({&TAVIMsgBox::m_pYes});
        },
        10000, 5))
        << "the delete was not asked";
    Say("[ step ] delete");
}

void WaitUntilInstalled(const QString& big) {
    ASSERT_TRUE(Until(
        [&] {
            NoteBoxes();
            // A row whose install failed offers Continue, as a person
            // presses it.
            if (ItemWidget* row = DownloadRow(big); row && row->ContinueButton()->isVisible() &&
                                                   !row->PauseButton()->isVisible())
                Click(row->ContinueButton());
            return Installed(big);
        },
        kPhaseMs, 100))
        << "not installed: " << S(Look([&] { return RowLook(big); }));
    Say("[ step ] installed");
}

// The sequence download -> install -> move -> delete, over and over from
// wherever the last start left it, until the outer run kills the program.
// The round's file names the folder the installed game moves to; once it
// is there, the game is deleted.
void DriveTheRounds() {
    const QString big = Env(kEnvBigGame);
    const QStringList disks = Env(kEnvDisks).split(QLatin1Char(';'));
    const QString round = Env(kEnvRoundFile);
    const QString record = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/TAVI/GamesFolderMove.txt");
    for (;;) {
        const GameItem g = Look([&] { return GameEntry(big); });
        const QString target = QString::fromUtf8(ReadAll(round)).trimmed();
        if (g.DownloadStatus == Code(PackageState::Installed)) {
            // After a start the download page shows an installed game's row
            // only once a catalogue load listed it (a move does): without
            // one, the game moves on again.
            const bool row = Until(
                [&] {
                    NoteBoxes();
                    return DownloadRow(big) != nullptr;
                },
                3000, 100);
            if (row && !target.isEmpty() && UnderFolder(g.ExePath, target)) {
                DeleteTheGame(big);
                if (::testing::Test::HasFatalFailure()) return;
                ASSERT_TRUE(Until(
                    [&] {
                        NoteBoxes();
                        const GameItem* item = Home()->ItemSet().GetGameItem(big);
                        return item && item->DownloadStatus != Code(PackageState::Installed) &&
                               !QFileInfo::exists(g.ExePath);
                    },
                    30000, 5))
                    << "not deleted";
                Say("[ step ] deleted");
                QFile::remove(round);
            } else {
                const QString to = UnderFolder(g.ExePath, disks.value(0)) ? disks.value(1) : disks.value(0);
                QFile file(round);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(to.toUtf8()) > 0);
                file.close();
                Say("[ step ] move");
                // The move away from a folder deletes its emptied parents
                // (up to three levels): the folder picked is made again.
                QDir().mkpath(QFileInfo(to).path());
                AskForAMove(QFileInfo(to).path());
                ASSERT_TRUE(Until(
                    [&] {
                        NoteBoxes();
                        const GameItem* item = Home()->ItemSet().GetGameItem(big);
                        return item && UnderFolder(item->ExePath, to) && !QFileInfo::exists(record) &&
                               !Home()->IsBusy();
                    },
                    kPhaseMs, 20))
                    << "not moved to " << S(to);
                Say("[ step ] moved");
            }
        } else {
            QFile::remove(round);
            if (!g.IsDownloading()) {
                Say("[ step ] download");
                ASSERT_TRUE(StartTheDownload(big)) << "the download did not start";
            } else {
                Say("[ step ] download (resumed)");
            }
            WaitUntilInstalled(big);
        }
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// One step of a case's start: "download", "continue", "move FOLDER",
// "delete", or "wait" (until the outer run's gate file is there).
// Until the game is installed, or a box told why not.
void WaitInstalledOrTold(const QString& big) {
    Until(
        [&] {
            NoteBoxes();
            return Installed(big) || BoxText().has_value();
        },
        kPhaseMs, 100);
    if (Look([&] { return Installed(big); })) Say("[ step ] installed");
}

void CaseStep(const QString& what) {
    const QString big = Env(kEnvBigGame);
    if (what == QLatin1String("wait")) {
        ASSERT_TRUE(PollUntil([] { return QFileInfo::exists(Env(kEnvGate)); }, kPhaseMs)) << "no gate";
    } else if (what == QLatin1String("download")) {
        Say("[ step ] download");
        // Refused, it is told (a box each press).
        if (!StartTheDownload(big)) return;
        WaitInstalledOrTold(big);
    } else if (what == QLatin1String("continue")) {
        // Continue on the row where it is offered; Download on the detail
        // panel for a game that is not on its way.
        OpenDownloadPage();
        if (Look([&] {
                ItemWidget* row = DownloadRow(big);
                return row && row->ContinueButton()->isVisible() && !row->PauseButton()->isVisible();
            })) {
            Say("[ step ] continue");
            Click(Look([&] { return DownloadRow(big)->ContinueButton(); }));
        } else if (const GameItem g = Look([&] { return GameEntry(big); });
                   g.DownloadStatus != Code(PackageState::Installed) && !g.IsDownloading()) {
            Say("[ step ] download");
            if (!StartTheDownload(big)) return;
        }
        WaitInstalledOrTold(big);
    } else if (what.startsWith(QLatin1String("move "))) {
        AskForAMove(what.mid(5));
        Say("[ step ] move");
        Until(
            [&] {
                NoteBoxes();
                return BoxText().has_value() || !QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") +
                                                                   QStringLiteral("/TAVI/GamesFolderMove.txt"));
            },
            kPhaseMs, 100);
    } else if (what == QLatin1String("delete")) {
        DeleteTheGame(big);
    }
}

// A case's start: after its look, the steps E2E_CASE names (joined by
// ","), then the boxes that come are watched a while and the program ends
// from the tray.
void RunTheCase() {
    for (const QString& what : Env(kEnvCase).split(QLatin1Char(','))) {
        CaseStep(what);
        if (::testing::Test::HasFatalFailure()) return;
    }
    Watch(5000);
    std::printf("[ faults ] the start ends with: %s\n", qPrintable(Look([] { return RowLook(Env(kEnvBigGame)); })));
    ExitFromTray();
}

}  // namespace

TEST(Phase, f_start) {
    // Logged in by the stored login; a box that comes first (a catalogue
    // that cannot be saved) is answered as a person does.
    ASSERT_TRUE(Until(
        [] {
            NoteBoxes();
            ulexGame* w = MainWindow();
            return w && w->isVisible() && w->IsStartupFinished() && Home() && !FindVisible<TAVILogin>();
        },
        60000, 100))
        << "the start did not log in by itself";
    LookAtTheStart();
    if (Env(kEnvCase).isEmpty())
        DriveTheRounds();
    else
        RunTheCase();
}

// ---- The outer runs -----------------------------------------------------------------------

namespace {

// The lines of a start's log, read as they come, each with the time it was
// first seen; waits go through them in order.
class LogWatch {
public:
    explicit LogWatch(QString path) : m_Path(std::move(path)) {}
    // Reads what was added.
    void Poll() {
        QFile f(m_Path);
        if (f.open(QIODevice::ReadOnly) && f.seek(m_Offset)) {
            m_Pending += f.readAll();
            m_Offset = f.pos();
        }
        for (qsizetype nl; (nl = m_Pending.indexOf('\n')) >= 0;) {
            m_Lines.push_back({QString::fromUtf8(m_Pending.left(nl)), Clock::now()});
            m_Pending.remove(0, nl + 1);
        }
    }
    // Waits for the next line after the last one waited for that matches
    // pattern (a regular expression); its time, or nothing.
    std::optional<Clock::time_point> WaitFor(const char* pattern, int timeoutMs, Helper& run) {
        const QRegularExpression match{QLatin1String(pattern)};
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (; m_Next < m_Lines.size(); ++m_Next)
                if (match.match(m_Lines[m_Next].first).hasMatch()) return m_Lines[m_Next++].second;
            if (Clock::now() >= deadline) return std::nullopt;
            const bool running = run.Running();
            Poll();
            if (!running && m_Next >= m_Lines.size()) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The last step the start began before when, and how long before.
    QString LastStepBefore(Clock::time_point when) const {
        static const QRegularExpression kSteps(QStringLiteral(
            "\\[ step \\] .*|UnCompress .*|GamesFolderMove: copying|Delete folder: |\\[ faults \\] checked"));
        QString step;
        Clock::time_point at{};
        for (const auto& [line, seen] : m_Lines) {
            if (seen > when) break;
            if (const QRegularExpressionMatch m = kSteps.match(line); m.hasMatch()) {
                step = m.captured(0).left(70);
                at = seen;
            }
        }
        if (step.isEmpty()) return QStringLiteral("(the start's look)");
        return step + QStringLiteral(" +%1 ms").arg(std::chrono::duration_cast<std::chrono::milliseconds>(when - at).count());
    }

private:
    QString m_Path;
    qint64 m_Offset = 0;
    QByteArray m_Pending;
    std::vector<std::pair<QString, Clock::time_point>> m_Lines;
    size_t m_Next = 0;
};

// The big game's stand-in service and the staged program, the login stored.
class FaultStage {
public:
    // E2E_LOGS names a folder that keeps the starts' logs.
    ~FaultStage() { m_Stage.KeepLogs(); }
    void Prepare(std::uint64_t bytes, int files, int rate, int pacedAnswers) {
        ASSERT_NO_FATAL_FAILURE(m_Stage.Prepare());
        ASSERT_NO_FATAL_FAILURE(m_Stage.StartTray());
        m_Stage.AddServiceArgs({QStringLiteral("--big-game"), QString::number(bytes), QStringLiteral("--big-game-files"),
                                QString::number(files), QStringLiteral("--big-game-rate"), QString::number(rate),
                                QStringLiteral("--big-game-paced"), QString::number(pacedAnswers)});
        ASSERT_NO_FATAL_FAILURE(m_Stage.StartService());
        ASSERT_TRUE(m_Stage.StoreLogin());
        ASSERT_FALSE(m_Stage.BigGameId().isEmpty());
        m_Disks = {Root() + QStringLiteral("/diskA/TAVIGame"), Root() + QStringLiteral("/diskB/TAVIGame")};
        for (const QString& disk : m_Disks) ASSERT_TRUE(QDir().mkpath(QFileInfo(disk).path()));
        m_Stage.SetEnv(QLatin1String(kEnvBigGame), m_Stage.BigGameId());
        m_Stage.SetEnv(QLatin1String(kEnvServed), m_Stage.BigPackage());
        m_Stage.SetEnv(QLatin1String(kEnvDisks), m_Disks.join(QLatin1Char(';')));
        m_Stage.SetEnv(QLatin1String(kEnvRoundFile), Root() + QStringLiteral("/round.txt"));
        m_Stage.SetEnv(QLatin1String(kEnvGate), Gate());
    }
    // The games folder the program starts with.
    void SetGamesFolder(const QString& folder) {
        QSettings options(Data() + QStringLiteral("/TAVI/TAVI.dat"), QSettings::IniFormat);
        options.setValue(QStringLiteral("DefaultDownloadPath"), folder);
    }
    // A start (its own log), with E2E_CASE what ("" for the rounds).
    std::unique_ptr<Helper> Start(const QString& what) {
        m_Stage.SetEnv(QLatin1String(kEnvCase), what);
        const QString name = QStringLiteral("start%1").arg(++m_Starts, 2, 10, QLatin1Char('0'));
        auto run = std::make_unique<Helper>(name, Root() + QLatin1Char('/') + name + QStringLiteral(".log"));
        run->Process().setProcessEnvironment(m_Stage.PhaseEnvironment("f_start"));
        run->Process().setWorkingDirectory(Root() + QStringLiteral("/stage"));
        if (!run->Start(m_Stage.StagedSelf(), {})) return nullptr;
        m_LastLog = Root() + QLatin1Char('/') + name + QStringLiteral(".log");
        return run;
    }
    QString LastLog() const { return m_LastLog; }
    Finding Disk(bool afterStart) const {
        return OnDisk(Data(), m_Stage.BigGameId(), m_Stage.BigPackage(), m_Disks, afterStart);
    }
    QString Root() const { return m_Stage.Root(); }
    QString Gate() const { return Root() + QStringLiteral("/gate"); }
    QString Data() const { return m_Stage.Data(); }
    QString OwnGames() const { return Data() + QStringLiteral("/TAVI/game/games"); }
    const QStringList& Disks() const { return m_Disks; }

private:
    RoadStage m_Stage;
    QStringList m_Disks;
    int m_Starts = 0;
    QString m_LastLog;
};

// What a start said of itself: its look, its violations, its boxes.
struct Said {
    QString found;
    QStringList violations;
    QStringList boxes;
    QString end;
};

Said ReadStart(const QString& log) {
    Said s;
    for (const QByteArray& raw : ReadAll(log).split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1String("[ faults ] the start finds: "))) s.found = line.mid(28);
        if (line.startsWith(QLatin1String("[ faults ] VIOLATION: "))) s.violations << line.mid(22);
        if (line.startsWith(QLatin1String("[ box ] "))) s.boxes << line.mid(8);
        if (line.startsWith(QLatin1String("[ faults ] the start ends with: "))) s.end = line.mid(32);
    }
    return s;
}

// A start of a case to its end from the tray; what it said.
Said RunCase(FaultStage& stage, const QString& what, const std::function<void(LogWatch&, Helper&)>& during = {}) {
    auto run = stage.Start(what);
    EXPECT_TRUE(run);
    if (!run) return {};
    LogWatch watch(stage.LastLog());
    if (during) during(watch, *run);
    const int rc = run->Finish(kPhaseMs * 3);
    if (rc == -1000) run->Signal(SIGKILL);
    EXPECT_EQ(rc, 0) << S(run->Report());
    return ReadStart(stage.LastLog());
}

struct Row {
    QString run;
    QString ended;
    QStringList violations;
    QStringList boxes;
};

void PrintTable(const char* title, const std::vector<Row>& rows) {
    std::printf("\n%s\n| run | ended in | boxes shown | violations |\n|---|---|---|---|\n", title);
    for (const Row& r : rows)
        std::printf("| %s | %s | %s | %s |\n", qPrintable(r.run), qPrintable(r.ended),
                    qPrintable(r.boxes.isEmpty() ? QStringLiteral("-") : r.boxes.join(QStringLiteral(" / "))),
                    qPrintable(r.violations.isEmpty() ? QStringLiteral("none") : r.violations.join(QStringLiteral("; "))));
    std::fflush(stdout);
}

Row CaseRow(const QString& name, const Said& said, const Finding& disk) {
    Row r{name, said.found + QStringLiteral(" -> ends: ") + disk.state + QStringLiteral(", ") + said.end,
          said.violations + disk.violations, said.boxes};
    return r;
}

// A case's start, then the disk as it left it.
Row CaseStart(FaultStage& stage, const QString& name, const QString& what,
              const std::function<void(LogWatch&, Helper&)>& during = {}) {
    const Said said = RunCase(stage, what, during);
    return CaseRow(name, said, stage.Disk(true));
}

// A case's start whose steps wait (step "wait") for fault, brought about
// once the game is installed; then the disk as it left it.
Row FaultOnceInstalled(FaultStage& stage, const QString& name, const QString& what, const std::function<bool()>& fault) {
    QFile::remove(stage.Gate());
    const Said said = RunCase(stage, what, [&](LogWatch& watch, Helper& run) {
        if (watch.WaitFor("\\[ step \\] installed$", kPhaseMs, run) && fault()) {
            QFile gate(stage.Gate());
            gate.open(QIODevice::WriteOnly);
        }
    });
    return CaseRow(name, said, stage.Disk(true));
}

// A small file system of its own over folder (its content copied in), for
// the disk cases: size bytes.
bool MountSmallDisk(const QString& folder, const QString& size) {
    const QString aside = folder + QStringLiteral(".before");
    if (!QDir().rename(folder, aside) || !QDir().mkpath(folder)) return false;
    const QByteArray path = QFile::encodeName(folder);
    if (::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                QStringLiteral("size=%1,mode=0755").arg(size).toLatin1().constData()) != 0) {
        std::printf("mount: %s\n", std::strerror(errno));
        return false;
    }
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), aside + QStringLiteral("/."), folder}) == 0 &&
           QDir(aside).removeRecursively();
}

// Fills the file system of folder to its last byte (the file "filler").
bool FillUp(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const char block[1 << 16] = {};
    for (size_t chunk = sizeof block; chunk > 0;) {
        if (::write(fd, block, chunk) < 0) {
            if (errno != ENOSPC) break;
            chunk /= 2;
        }
    }
    ::close(fd);
    return true;
}

void MakeRoom(const QString& folder) { QFile::remove(folder + QStringLiteral("/filler")); }

}  // namespace

TEST(Faults, RandomKills) {
    const int kills = qEnvironmentVariableIsSet("E2E_KILLS") ? qEnvironmentVariableIntValue("E2E_KILLS") : 30;
    const unsigned seed = qEnvironmentVariableIsSet("E2E_SEED")
                              ? static_cast<unsigned>(qEnvironmentVariable("E2E_SEED").toULong())
                              : static_cast<unsigned>(std::time(nullptr));
    std::printf("[ faults ] seed %u, %d kills\n", seed, kills);
    std::mt19937 random(seed);
    FaultStage stage;
    // 384 MiB over 48 files; every answer of its package paced (about five
    // seconds a download).
    ASSERT_NO_FATAL_FAILURE(stage.Prepare(std::uint64_t{384} << 20, 48, 80000, -1));

    struct Step {
        const char* name;
        const char* begins;  // the line that starts it
        const char* ends;    // the line of its end
        double ms = 0;       // its length in the first round
    };
    Step steps[] = {{"download", "path = /games/TAVI_TVBIGONE_s.zip", "UnCompress .*TAVI_TVBIGONE_s.zip"},
                    {"install", "UnCompress .*TAVI_TVBIGONE_s.zip", "\\[ step \\] installed$"},
                    {"move", "GamesFolderMove: copying", "\\[ step \\] moved$"},
                    {"delete", "\\[ step \\] delete$", "\\[ step \\] deleted$"}};

    std::vector<Row> rows;
    std::unique_ptr<Helper> run = stage.Start(QString());
    ASSERT_TRUE(run);
    auto watch = std::make_unique<LogWatch>(stage.LastLog());
    ASSERT_TRUE(watch->WaitFor("\\[ faults \\] checked", kPhaseMs, *run)) << S(run->Report());
    // The first round uninterrupted: the steps' lengths (a step that begins
    // where the one before ended takes that line's time).
    std::optional<Clock::time_point> lastEnd;
    const char* lastEndPattern = "";
    for (Step& step : steps) {
        const auto begun = std::strcmp(step.begins, lastEndPattern) == 0 ? lastEnd
                                                                         : watch->WaitFor(step.begins, kPhaseMs, *run);
        ASSERT_TRUE(begun) << step.name << " never began: " << S(run->Report());
        const auto ended = watch->WaitFor(step.ends, kPhaseMs, *run);
        ASSERT_TRUE(ended) << step.name << " never ended: " << S(run->Report());
        step.ms = std::chrono::duration<double, std::milli>(*ended - *begun).count();
        lastEnd = ended;
        lastEndPattern = step.ends;
        std::printf("[ faults ] %s takes %.0f ms\n", step.name, step.ms);
    }
    std::fflush(stdout);

    for (int k = 1; k <= kills; ++k) {
        Step& step = steps[std::uniform_int_distribution<int>(0, 3)(random)];
        const double delay = std::uniform_real_distribution<double>(0, 1)(random) * step.ms;
        Row row;
        row.run = QStringLiteral("kill %1: %2 +%3 ms").arg(k).arg(QLatin1String(step.name)).arg(delay, 0, 'f', 0);
        const auto begun = watch->WaitFor(step.begins, kPhaseMs, *run);
        if (!begun) row.violations << QStringLiteral("%1 never began: the start ended").arg(QLatin1String(step.name));
        std::this_thread::sleep_until(begun.value_or(Clock::now()) +
                                      std::chrono::microseconds(static_cast<long>(delay * 1000)));
        const auto killedAt = Clock::now();
        if (run->Running()) run->Signal(SIGKILL);
        run->Finish(10000);
        watch->Poll();
        const QString under = watch->LastStepBefore(killedAt);
        if (run->Text().contains("[  FAILED  ]"))
            row.violations << QStringLiteral("the start failed: ") + run->Report().left(2000);
        const Finding killed = stage.Disk(false);
        row.violations << killed.violations;
        // The next start looks, then goes on with the rounds.
        run = stage.Start(QString());
        ASSERT_TRUE(run);
        watch = std::make_unique<LogWatch>(stage.LastLog());
        const bool checked = watch->WaitFor("\\[ faults \\] checked", kPhaseMs, *run).has_value();
        const Said said = ReadStart(stage.LastLog());
        if (!checked) row.violations << QStringLiteral("the next start did not look: ") + run->Report().right(2000);
        row.ended = QStringLiteral("under way: %1; on disk: %2; the next start finds: %3")
                        .arg(under, killed.state, said.found);
        row.violations << said.violations;
        row.boxes = said.boxes;
        std::printf("| %s | %s | %s |\n", qPrintable(row.run), qPrintable(row.ended),
                    qPrintable(row.violations.join(QStringLiteral("; "))));
        std::fflush(stdout);
        rows.push_back(row);
    }
    run->Signal(SIGTERM);
    run->Finish(60000);
    PrintTable(qPrintable(QStringLiteral("random kills, seed %1").arg(seed)), rows);
    for (const Row& r : rows) EXPECT_TRUE(r.violations.isEmpty()) << S(r.run) << ": " << S(r.violations.join("; "));
}

// The folder of the catalogue file (the program's own games folder, which
// holds the pictures too) on a full disk; the games folder elsewhere.
TEST(Faults, CatalogueDiskFull) {
    FaultStage stage;
    ASSERT_NO_FATAL_FAILURE(stage.Prepare(std::uint64_t{64} << 20, 16, 0, 0));
    stage.SetGamesFolder(stage.Disks()[0]);
    std::vector<Row> rows;
    ASSERT_TRUE(MountSmallDisk(stage.OwnGames(), QStringLiteral("16m")));
    // Installed and stored, the disk fills; then the person deletes it.
    rows.push_back(FaultOnceInstalled(
        stage, "1 room: the person downloads the game; full once it is stored installed, the person deletes it",
        "download,wait,delete", [&] {
            return PollUntil([&] { return stage.Disk(false).state.startsWith(QLatin1String("installed whole")); },
                             30000) &&
                   FillUp(stage.OwnGames());
        }));
    rows.push_back(CaseStart(stage, "2 full: a start", "look"));
    const Said move = RunCase(stage, QStringLiteral("download,move ") + QFileInfo(stage.Disks()[1]).path());
    rows.push_back(CaseRow("3 full: the person downloads the game, then moves the games folder", move,
                           stage.Disk(true)));
    EXPECT_TRUE(move.boxes.join(' ').contains("could not be moved")) << "the failed move was not told";
    MakeRoom(stage.OwnGames());
    rows.push_back(CaseStart(stage, "4 room again: a start", "look"));
    ::umount(QFile::encodeName(stage.OwnGames()).constData());
    PrintTable("a full disk under the catalogue", rows);
    for (const Row& r : rows) EXPECT_TRUE(r.violations.isEmpty()) << S(r.run) << ": " << S(r.violations.join("; "));
}

// The games folder fills while the game unpacks (the rest of its small
// disk taken as the unpacking begins).
TEST(Faults, GamesDiskFull) {
    FaultStage stage;
    ASSERT_NO_FATAL_FAILURE(stage.Prepare(std::uint64_t{384} << 20, 48, 0, 0));
    const QString games = stage.Disks()[0];
    ASSERT_TRUE(QDir().mkpath(games));
    ASSERT_TRUE(MountSmallDisk(games, QStringLiteral("600m")));
    stage.SetGamesFolder(games);
    std::vector<Row> rows;
    bool filled = false;
    const Said first = RunCase(stage, "download", [&](LogWatch& watch, Helper& run) {
        filled = watch.WaitFor("UnCompress .*TAVI_TVBIGONE_s.zip", kPhaseMs, run) && FillUp(games);
    });
    EXPECT_TRUE(filled) << "the unpacking never began";
    rows.push_back(CaseRow("1 the person downloads the game; the disk fills as it unpacks", first,
                           stage.Disk(true)));
    rows.push_back(CaseStart(stage, "2 still full: a start", "look"));
    MakeRoom(games);
    rows.push_back(CaseStart(stage, "3 room again: a start, Continue where offered", "continue"));
    EXPECT_TRUE(stage.Disk(true).state.startsWith("installed whole"));
    ::umount(QFile::encodeName(games).constData());
    PrintTable("the games folder full while unpacking", rows);
    for (const Row& r : rows) EXPECT_TRUE(r.violations.isEmpty()) << S(r.run) << ": " << S(r.violations.join("; "));
}

// The games folder read-only (a read-only bind mount of itself): a
// download, then, once it could be installed, a delete.
TEST(Faults, ReadOnlyGames) {
    FaultStage stage;
    ASSERT_NO_FATAL_FAILURE(stage.Prepare(std::uint64_t{64} << 20, 16, 0, 0));
    const QString games = stage.Disks()[0];
    ASSERT_TRUE(QDir().mkpath(games));
    stage.SetGamesFolder(games);
    const QByteArray path = QFile::encodeName(games);
    auto readOnly = [&](bool on) {
        if (!on) return ::umount(path.constData()) == 0;
        return ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0 &&
               ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    };
    std::vector<Row> rows;
    ASSERT_TRUE(readOnly(true)) << std::strerror(errno);
    rows.push_back(CaseStart(stage, "1 read-only: a start, the person downloads the game", "download"));
    rows.push_back(CaseStart(stage, "2 read-only: a start", "look"));
    ASSERT_TRUE(readOnly(false)) << std::strerror(errno);
    // Installed, the folder turns read-only; then the person deletes it.
    rows.push_back(FaultOnceInstalled(stage,
                                      "3 writable: a start, Continue where offered; read-only once installed, the "
                                      "person deletes the game",
                                      "continue,wait,delete", [&] { return readOnly(true); }));
    rows.push_back(CaseStart(stage, "4 read-only: a start", "look"));
    ASSERT_TRUE(readOnly(false)) << std::strerror(errno);
    PrintTable("a read-only games folder", rows);
    for (const Row& r : rows) EXPECT_TRUE(r.violations.isEmpty()) << S(r.run) << ": " << S(r.violations.join("; "));
}

int main(int argc, char** argv) {
    // The outer run's disks are mounts of its own: it runs again in a
    // private mount namespace (as root, or the wrapper's mapped root).
    if (qEnvironmentVariableIsEmpty(kEnvPhase) && !EnterPrivateMountNamespace(argc, argv)) return 1;
    return RoadMain(argc, argv);
}
