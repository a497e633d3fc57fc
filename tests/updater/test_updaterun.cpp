// Whole update runs: the updater's main dialog with the real run (its fixed
// waits shortened), the fake update server on loopback, a temp program
// folder with real configuration files, and a recording "Tavi" started from
// it as a real process. The boxes are answered as a user would; what would
// be started is recorded.
#include <updater/freshetdlg.h>
#include <updater/noticebox.h>
#include <updater/progressdlg.h>
#include <updater/worker.h>

#include <tavi/core/pathutil.h>

#include <QAbstractButton>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <cerrno>
#include <cstring>

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include "fakeweb/update_server.h"
#include "httpserver.h"
#include "runenv.h"

using namespace updatertest;

namespace {

// RunUpdater compares this with a box's text after taking out the line breaks, so all these texts
// stand here without any. A match with this one selects the button given by the test; other boxes
// get their first button.
const QString kQuestion = QStringLiteral("Stop the update?");
const QString kUpToDate = QStringLiteral("Version %1 is up to date.");
const QString kUnzipFail = QStringLiteral("The update could not be unpacked.");
const QString kConnectFail = QStringLiteral("The update server did not answer.");
const QString kDownloadFail = QStringLiteral("The update could not be downloaded.");
const QString kAppFail = QStringLiteral("The update could not be installed.");

// Three different time-outs let a test tell from the log which try it is looking at. The main
// program gets ten looks of 200 ms, about 2 s, to end before the run gives up waiting; a test that
// needs longer changes m_Timings before it calls RunUpdater.
UpdateTimings ShortTimings() {
    UpdateTimings t;
    t.tryTimeoutMs = {1000, 2000, 3000};
    t.bodyIdleMs = 5000;
    t.endWaitMs = 200;
    t.lookWaitMs = 200;
    t.looks = 10;
    t.afterCopyMs = 50;
    t.askPollMs = 50;
    return t;
}

class UpdateRunTest : public ::testing::Test {
protected:
    // The order matters: the configuration holds the server's address and public key, so the
    // server must be listening and have its key before WriteUpdateConfig runs. m_Prog ends with a
    // slash, and the tests append file names to it directly.
    void SetUp() override {
        ASSERT_TRUE(m_Dir.isValid());
        m_Prog = m_Dir.path() + QStringLiteral("/prog/");
        ASSERT_TRUE(QDir().mkpath(m_Prog));
        ASSERT_TRUE(m_Http.Start());
        m_Update = std::make_unique<fakeweb::UpdateServer>(
            m_Http, QFile::encodeName(m_Dir.path() + QStringLiteral("/server")).toStdString());
        ASSERT_TRUE(m_Update->Key().ok());
        m_Server = QString::fromStdString(m_Http.HostPort());
        m_Key = QString::fromStdString(m_Update->PublicKey());
        ASSERT_TRUE(WriteRunUiTexts(m_Prog));
        ASSERT_TRUE(WriteUpdateConfig(m_Prog, m_Server, m_Key));
        ASSERT_TRUE(InstallFakeTavi(m_Prog));
        m_Temp = JoinPath(GetAppDataPath(), QStringLiteral("TAVI"));
    }
    void TearDown() override { QDir(m_Temp).removeRecursively(); }

    // The program patch 1.0.0.6092: a new "Setting.cfg" with its version and
    // a file of its own.
    fakeweb::Patch ProgramPatch(const std::string& version = "1.0.0.6092") const {
        fakeweb::Patch p;
        p.kind = fakeweb::PatchKind::Program;
        p.version = version;
        // "Setting.cfg" carries the new version, so a look at the version list after the install
        // sees the patch as installed. The text of app.dat names the version, which shows a test
        // whose files arrived.
        p.files = {
            {"Setting.cfg", ScrambledConfig(SettingLines(QString::fromStdString(version), m_Server, m_Key))},
            {"bin/app.dat", "program " + version}};
        return p;
    }
    // Code and version make up the archive's name: version 002 is fetched as "TAVIPatchMod_", the
    // module code and ".002.zip". "Module.cfg" brings the new module version, as "Setting.cfg"
    // does for the program.
    fakeweb::Patch ModulePatch(const std::string& version) const {
        fakeweb::Patch p;
        p.kind = fakeweb::PatchKind::Module;
        p.code = kModule.toStdString();
        p.version = version;
        p.files = {{"Module.cfg",
                    ScrambledConfig({QStringLiteral("ModVersion\t") + QString::fromStdString(version)})},
                   {"modules/mod.dat", "module " + version}};
        return p;
    }
    // The key of the module's line in the version list, which reads key=FROM,TO,date.
    std::string ModuleKey() const { return "MOD_" + kModule.toStdString(); }

    // Runs the main dialog with the real run until it ends. Every box is
    // answered: the cancel question with its button `answer` (0 yes, 1 no),
    // a notice with its button. step runs every 20 ms until it returns
    // true. The texts of the boxes shown, in order.
    QStringList RunUpdater(const QStringList& args, int answer = 1,
                           std::function<bool(CFreshetDlg&)> step = {}) {
        // Context, worker and dialog are made anew for each run, so whatever a test wrote to the
        // configuration or changed in m_Timings before the call takes effect.
        auto ctx = MakeContext(m_Prog);
        m_Worker = std::make_shared<UpdateWorker>(m_Timings);
        auto dlg = std::make_unique<CFreshetDlg>(ctx, m_Worker, m_Launcher, m_Prog, args);
        QStringList boxes;
        // A QPointer turns null when its box is deleted, so a later box that happens to get the
        // same address is not mistaken for the one already answered.
        QPointer<NoticeBox> answered;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&]() {
            // Once step has returned true it is emptied and does not run again, so an action such
            // as pressing Cancel happens once in a run.
            if (step && step(*dlg)) step = {};
            NoticeBox* box = dlg->OpenBox();
            // A box may be found before its buttons are there. It is then left unmarked, and the
            // next tick looks at it again.
            if (!box || box == answered || box->CustomButtons().isEmpty()) return;
            // Marked before the click: a tick that comes while the click is still being handled
            // must not answer the same box twice.
            answered = box;
            const QString text = box->text().remove(QLatin1Char('\n'));
            boxes.append(text);
            // Index 0 is the only button tried on a notice; the caller's answer applies to the
            // cancel question alone.
            const int button = text == kQuestion ? answer : 0;
            if (button < box->CustomButtons().size()) box->CustomButtons()[button]->click();
        });
        // The watch starts before the dialog does, so a box opened early in the run is answered
        // too.
        watch.start(20);
        dlg->OnInitDialog();
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        // After a time-out the lines below still stop the timer and destroy the dialog.
        EXPECT_TRUE(QTest::qWaitFor([&]() { return dlg->IsEnded(); }, 60000)) << "the updater did not end";
        // The timer's function uses dlg, so it has to be stopped before dlg is reset.
        watch.stop();
        dlg.reset();
        return boxes;
    }

    // The launcher's line for one start. With m_Prog "/x/prog/" and the name "Tavi" it is "start",
    // "/x/prog/Tavi", an empty field and "in /x/prog/", separated by tabs. Both values go in with
    // one arg call, so a percent sign in the path is not taken for a placeholder.
    QStringList Started(const QString& name) const {
        return {QStringLiteral("start\t%1%2\t\tin %1").arg(m_Prog, name)};
    }
    // The time the server received the first request for name.
    httpfixture::Clock::time_point Received(const std::string& name) const {
        // A file nobody asked for gets the latest possible time. A check that it came before
        // another one then fails, but a check that it came after would pass, so the tests also
        // count the requests.
        const auto requests = m_Update->Requests(m_Update->PathOf(name));
        return requests.empty() ? httpfixture::Clock::time_point::max() : requests.front().received;
    }
    // Counts what the server has recorded so far. A test that asks for the same file in several
    // cases calls m_Http.ClearRequests() between them.
    size_t RequestCount(const std::string& name) const {
        return m_Update->Requests(m_Update->PathOf(name)).size();
    }
    // Nothing of a run is left in the temp folder.
    void ExpectTempClean() const {
        // Hidden entries are listed as well, or a leftover whose name starts with a dot would go
        // unnoticed. A temp folder that does not exist gives an empty list and passes.
        const QStringList left =
            QDir(m_Temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
    }

    // Members are destroyed from the last to the first, so m_Update goes before the m_Http it was
    // built on, and the folder with the server's files and the program goes last. Keep this order
    // when adding members.
    QTemporaryDir m_Dir;
    QString m_Prog;
    QString m_Temp;
    httpfixture::HttpServer m_Http;
    std::unique_ptr<fakeweb::UpdateServer> m_Update;
    QString m_Server;
    QString m_Key;
    MemoryLauncher m_Launcher;
    UpdateTimings m_Timings = ShortTimings();
    // Held here as well as by the dialog, so the worker outlives the dialog that RunUpdater
    // destroys, until the next run replaces it.
    std::shared_ptr<UpdateWorker> m_Worker;
    LogCapture m_Log;
};

}  // namespace

TEST_F(UpdateRunTest, ProgramFirstThenTheModuleInASecondRun) {
    // Both lines carry the same date, so the date alone cannot decide which patch is first. The
    // installed versions lie in both ranges, which makes both patches due.
    m_Update->SetVersionList({"APP=1.0.0.6091,1.0.0.6092,2012/02/20", ModuleKey() + "=001,002,2012/02/20"},
                             fakeweb::TextEncoding::Utf16Le);
    ASSERT_FALSE(m_Update->AddPatch(ProgramPatch()).empty());
    ASSERT_FALSE(m_Update->AddPatch(ModulePatch("002")).empty());
    RecordingTavi tavi(m_Dir.path() + QStringLiteral("/tavi.txt"));
    ASSERT_TRUE(tavi.Start(m_Prog + QStringLiteral("Tavi")));

    const QStringList boxes = RunUpdater({QStringLiteral("Freshet")});
    // Ties of date go to the program; the re-check after it finds the module.
    const QStringList due = m_Log.LinesWith(QStringLiteral("UpdateWorker , due: "));
    // A fatal check, because the lines below index the list: with fewer than two entries they
    // would read past its end.
    ASSERT_EQ(due.size(), 2) << m_Log.Lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(due[0].endsWith(QStringLiteral("program 1.0.0.6092")));
    EXPECT_TRUE(due[1].endsWith(QStringLiteral("module pack 002")));
    const std::string programZip = "TAVIPatch1.0.0.6092.zip";
    const std::string moduleZip = "TAVIPatchMod_" + kModule.toStdString() + ".002.zip";
    // One request although the list is looked at again after the install: by then the program is
    // at 1.0.0.6092, the TO of its line, and a line whose TO is installed no longer applies.
    EXPECT_EQ(RequestCount(programZip), 1u);
    EXPECT_EQ(RequestCount(programZip + ".sig"), 1u);
    EXPECT_EQ(RequestCount(moduleZip), 1u);
    EXPECT_LT(Received(programZip), Received(moduleZip));
    EXPECT_EQ(ReadBytes(m_Prog + QStringLiteral("bin/app.dat")), "program 1.0.0.6092");
    EXPECT_EQ(ReadBytes(m_Prog + QStringLiteral("modules/mod.dat")), "module 002");
    // One notice, at the end of the last run, with the version installed.
    EXPECT_EQ(boxes, QStringList{kUpToDate.arg(QStringLiteral("1.0.0.6092"))});
    EXPECT_EQ(m_Launcher.m_Lines, Started(QStringLiteral("Tavi")));
    EXPECT_TRUE(tavi.WaitEnded(5000));
    // Two patches went in, but the main program was asked to end once, and it is started once,
    // after the last of them.
    EXPECT_EQ(tavi.Record().count(QStringLiteral("SIGTERM")), 1);
    ExpectTempClean();
}

TEST_F(UpdateRunTest, NothingDue) {
    // The installed program is 1.0.0.6091, which is the TO of the APP line, so that line offers
    // nothing. The list is big-endian here, where the test before uses little-endian.
    m_Update->SetVersionList(
        {"APP=1.0.0.6000,1.0.0.6091,2012/02/20", "OEM_025=1.0.0.1,1.0.0.2,2012/02/20,de"},
        fakeweb::TextEncoding::Utf16Be);
    struct Case {
        const char* name;
        QStringList args;
        QStringList boxes;
        QStringList started;
    };
    // With nothing due, a plain run still shows the installed version and starts the main program
    // through the launcher. With NoShow it does neither.
    const Case cases[] = {
        {"shown",
         {QStringLiteral("Freshet")},
         {kUpToDate.arg(QStringLiteral("1.0.0.6091"))},
         Started("Tavi")},
        {"quiet", {QStringLiteral("Freshet"), QStringLiteral("NoShow")}, {}, {}},
    };
    RecordingTavi tavi(m_Dir.path() + QStringLiteral("/tavi.txt"));
    ASSERT_TRUE(tavi.Start(m_Prog + QStringLiteral("Tavi")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The launcher keeps adding to its lines from run to run, so every case has to start from
        // an empty record.
        m_Launcher.m_Lines.clear();
        EXPECT_EQ(RunUpdater(c.args), c.boxes);
        EXPECT_EQ(m_Launcher.m_Lines, c.started);
        ExpectTempClean();
    }
    // Checked after both runs: a run that installs nothing has no reason to end the main program.
    EXPECT_TRUE(tavi.Running());
    EXPECT_FALSE(tavi.Record().contains(QStringLiteral("SIGTERM")));
}

TEST_F(UpdateRunTest, UnreachableServerAfterThreeTries) {
    uint16_t port = 0;
    {
        // The probe gets a free port and gives it up at the closing brace, which leaves a port
        // number with nobody listening on it.
        httpfixture::HttpServer probe;
        ASSERT_TRUE(probe.Start());
        port = probe.Port();
    }
    // Replaces the configuration from SetUp, which names the live server. RunUpdater reads the
    // settings afresh, so this has to come before it.
    ASSERT_TRUE(WriteUpdateConfig(m_Prog, QStringLiteral("127.0.0.1:%1").arg(port), m_Key));
    EXPECT_EQ(RunUpdater({QStringLiteral("Freshet")}), QStringList{kConnectFail});
    const QStringList tries = m_Log.LinesWith(QStringLiteral("VersionLog.txt , time-out"));
    ASSERT_EQ(tries.size(), 3) << m_Log.Lines().join(QLatin1Char('\n')).toStdString();
    // The time-outs must appear in the order 1000, 2000 and 3000 ms, each with result 21; three
    // tries with the same time-out would not pass.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(tries[i].contains(
            QStringLiteral("time-out %1 ms , result 21").arg(ShortTimings().tryTimeoutMs[i])))
            << tries[i].toStdString();
    }
    EXPECT_TRUE(m_Launcher.m_Lines.isEmpty());
    ExpectTempClean();
}

TEST_F(UpdateRunTest, ArchivesThatMustNotBeInstalled) {
    // spoil changes a good program patch before it is published, so each case differs from an
    // installable one in a single point. archiveFetched is false where the run has to stop before
    // it asks for the archive at all.
    struct Case {
        const char* name;
        std::function<void(fakeweb::Patch&)> spoil;
        QString configKey;  // "" = the server's
        QString notice;
        bool archiveFetched;
        const char* why;  // in the run's log
    };
    // An empty configKey already means the server's own key, so a configuration without a key
    // needs a marker of its own.
    const QString noKey = QStringLiteral("-");
    const Case cases[] = {
        {"damaged archive",
         [](fakeweb::Patch& p) { p.rawArchive = "PK\x03\x04 this is no zip archive at all"; }, QString(),
         kUnzipFail, true, "cannot be unpacked"},
        {"an item with \"..\"",
         [](fakeweb::Patch& p) {
             // The entry that follows the refused one is harmless by itself. It shows that the
             // archive is turned down as a whole, not just the one item skipped.
             p.extraEntries = {zipfixture::File("../escape.txt", "escaped"),
                               zipfixture::File("after.txt", "a")};
         },
         QString(), kUnzipFail, true, "\"../escape.txt\" not extracted"},
        {"unsigned", [](fakeweb::Patch& p) { p.signature = fakeweb::PatchSignature::Missing; }, QString(),
         kDownloadFail, true, ": no signature, nothing is installed"},
        {"tampered", [](fakeweb::Patch& p) { p.signature = fakeweb::PatchSignature::Tampered; }, QString(),
         kDownloadFail, true, "the signature does not match"},
        {"signed with another key",
         [](fakeweb::Patch& p) { p.signature = fakeweb::PatchSignature::OtherKey; }, QString(), kDownloadFail,
         true, "the signature does not match"},
        {"a short signature", [](fakeweb::Patch& p) { p.signature = fakeweb::PatchSignature::Short; },
         QString(), kDownloadFail, true, ": no signature, nothing is installed"},
        {"an old-form signature (the archive's bytes alone)",
         [](fakeweb::Patch& p) { p.signature = fakeweb::PatchSignature::OldForm; }, QString(), kDownloadFail,
         true, "the signature does not match"},
        {"no key in the settings", [](fakeweb::Patch&) {}, noKey, kDownloadFail, false, "no public key"},
        {"a key that is none", [](fakeweb::Patch&) {}, QStringLiteral("AAAA"), kDownloadFail, false,
         "no public key"},
    };
    m_Update->SetVersionList({"APP=1.0.0.6091,1.0.0.6092,2012/02/20"});
    // One main program serves all the cases. None of them may end it, so it must still be running
    // after the last.
    RecordingTavi tavi(m_Dir.path() + QStringLiteral("/tavi.txt"));
    ASSERT_TRUE(tavi.Start(m_Prog + QStringLiteral("Tavi")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Http.ClearRequests();
        m_Launcher.m_Lines.clear();
        m_Log.Clear();
        // An empty configKey becomes the server's key, "-" becomes no key, and anything else, such
        // as "AAAA", is written as it stands.
        const QString key = c.configKey.isEmpty() ? m_Key : c.configKey == noKey ? QString() : c.configKey;
        ASSERT_TRUE(WriteUpdateConfig(m_Prog, m_Server, key));
        fakeweb::Patch patch = ProgramPatch();
        c.spoil(patch);
        ASSERT_FALSE(m_Update->AddPatch(patch).empty());
        // Taken after the configuration is written, since that changes the program folder too.
        // From here on only the run could alter it.
        const auto before = Snapshot(m_Prog);

        EXPECT_EQ(RunUpdater({QStringLiteral("Freshet")}), QStringList{c.notice});
        EXPECT_EQ(RequestCount("TAVIPatch1.0.0.6092.zip"), c.archiveFetched ? 1u : 0u);
        EXPECT_EQ(m_Log.Count(QLatin1String(c.why)), 1) << c.why;
        // The program folder byte for byte as it was, the main program
        // still running and never asked to end, nothing started.
        EXPECT_EQ(Snapshot(m_Prog), before);
        EXPECT_TRUE(tavi.Running());
        EXPECT_FALSE(tavi.Record().contains(QStringLiteral("SIGTERM")));
        EXPECT_TRUE(m_Launcher.m_Lines.isEmpty());
        // Nothing written beside the update folder either.
        EXPECT_FALSE(QFileInfo::exists(m_Temp + QStringLiteral("/escape.txt")));
        ExpectTempClean();
    }
}

TEST_F(UpdateRunTest, AnOlderSignedArchiveUnderANewerNameIsNotInstalled) {
    // The server offers 1.0.0.6093 but serves the validly signed archive of
    // 1.0.0.6092, signature and all, under the newer name: a downgrade.
    m_Update->SetVersionList({"APP=1.0.0.6091,1.0.0.6093,2012/02/20"});
    const std::string older = m_Update->AddPatch(ProgramPatch("1.0.0.6092"));
    ASSERT_FALSE(older.empty());
    // AddPatch returned the path of the older archive. Archive and signature are both served again
    // under the newer name, so the download itself succeeds and only the check can stop it.
    const std::string newer = m_Update->PathOf("TAVIPatch1.0.0.6093.zip");
    ASSERT_FALSE(m_Update->Alias(older, newer).empty());
    ASSERT_FALSE(m_Update->Alias(older + ".sig", newer + ".sig").empty());
    RecordingTavi tavi(m_Dir.path() + QStringLiteral("/tavi.txt"));
    ASSERT_TRUE(tavi.Start(m_Prog + QStringLiteral("Tavi")));
    const auto before = Snapshot(m_Prog);

    EXPECT_EQ(RunUpdater({QStringLiteral("Freshet")}), QStringList{kDownloadFail});
    EXPECT_EQ(RequestCount("TAVIPatch1.0.0.6093.zip"), 1u);
    // Key and bytes are the genuine ones and only the name is different, so the signature has to
    // cover more than the bytes of the archive for this to fail.
    EXPECT_EQ(m_Log.Count(QStringLiteral("TAVIPatch1.0.0.6093.zip: the signature does not match")), 1)
        << m_Log.Lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Snapshot(m_Prog), before);
    EXPECT_TRUE(tavi.Running());
    EXPECT_FALSE(tavi.Record().contains(QStringLiteral("SIGTERM")));
    EXPECT_TRUE(m_Launcher.m_Lines.isEmpty());
    ExpectTempClean();
}

TEST_F(UpdateRunTest, StubbornTaviIsEndedAndAnUpdateFolderStartsSpate) {
    // A second patch would be due after this one, but the "Update" folder
    // the patch leaves hands over to the second-stage updater.
    m_Update->SetVersionList({"APP=1.0.0.6091,1.0.0.6092,2012/02/20", ModuleKey() + "=001,002,2012/03/20"});
    fakeweb::Patch patch = ProgramPatch();
    patch.files.push_back({"Update/stage2.dat", "second stage"});
    ASSERT_FALSE(m_Update->AddPatch(patch).empty());
    ASSERT_FALSE(m_Update->AddPatch(ModulePatch("002")).empty());
    RecordingTavi tavi(m_Dir.path() + QStringLiteral("/tavi.txt"));
    ASSERT_TRUE(tavi.Start(m_Prog + QStringLiteral("Tavi"), QStringLiteral("ignore-term")));

    const QStringList boxes = RunUpdater({QStringLiteral("Freshet")});
    EXPECT_TRUE(tavi.WaitEnded(5000));
    EXPECT_TRUE(tavi.Record().contains(QStringLiteral("SIGTERM")));  // asked, ignored, then killed
    // QProcess reports a process ended by a signal as CrashExit. Together with the recorded
    // SIGTERM this shows that asking had no effect and force was used.
    EXPECT_EQ(tavi.Process().exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(ReadBytes(m_Prog + QStringLiteral("Update/stage2.dat")), "second stage");
    EXPECT_EQ(m_Launcher.m_Lines, Started(QStringLiteral("Spate")));
    // The module archive is not even requested: the run ends with the handover and starts Spate in
    // place of Tavi.
    EXPECT_EQ(RequestCount("TAVIPatchMod_" + kModule.toStdString() + ".002.zip"), 0u);
    EXPECT_TRUE(boxes.isEmpty());  // another run was due: no notice
}

// The main program is asked once to end and has every look to do so: a Tavi
// still saving when the first looks come is not killed half-way, and a Tavi
// that started as the old one ended is someone's new session, left alone
// (the run then installs nothing, as for a Tavi that would not end).
TEST_F(UpdateRunTest, TheMainProgramIsAskedOnceAndHasEveryLook) {
    struct Case {
        const char* name;
        QString mode;
        QStringList boxes;
        bool installed;
    };
    const Case cases[] = {
        {"still saving after two looks", QStringLiteral("save=1000"), {kUpToDate.arg(QStringLiteral("1.0.0.6092"))},
         true},
        {"a new Tavi as the old one ends", QStringLiteral("successor"), {kAppFail}, false},
    };
    // Ten looks, 500 ms apart: the save takes two of them.
    m_Timings.lookWaitMs = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves the program at 1.0.0.6092. Without the old configuration back in
        // place, nothing would be due in the second case.
        ASSERT_TRUE(WriteUpdateConfig(m_Prog, m_Server, m_Key));
        // Removed so that its presence after the run tells about this case and not about the one
        // before.
        QFile::remove(m_Prog + QStringLiteral("bin/app.dat"));
        m_Launcher.m_Lines.clear();
        m_Update->SetVersionList({"APP=1.0.0.6091,1.0.0.6092,2012/02/20"});
        ASSERT_FALSE(m_Update->AddPatch(ProgramPatch()).empty());
        const QString record = m_Dir.path() + QStringLiteral("/tavi.txt");
        const QString successorRecord = record + QStringLiteral(".next");
        QFile::remove(successorRecord);
        RecordingTavi tavi(record);
        ASSERT_TRUE(tavi.Start(m_Prog + QStringLiteral("Tavi"), c.mode));

        const QStringList boxes = RunUpdater({QStringLiteral("Freshet")});
        const QString successor = QString::fromUtf8(ReadBytes(successorRecord));
        // The successor's record begins with "started " and its process id. mid(8) skips those
        // eight characters, so "started 4711" gives 4711. Any other first line, or none, gives 0.
        const QString firstLine = successor.section(QLatin1Char('\n'), 0, 0);
        const pid_t successorPid =
            firstLine.startsWith(QStringLiteral("started ")) ? firstLine.mid(8).toInt() : 0;
        // Signal 0 sends nothing and just tells whether the process exists, so this must be asked
        // before the kill below. The test for a positive id matters as well: kill with 0 would
        // reach the test's own process group.
        const bool successorRan = successorPid > 0 && ::kill(successorPid, 0) == 0;
        if (successorPid > 0) ::kill(successorPid, SIGKILL);

        // Joined into one string, so that a failure prints readable text.
        EXPECT_EQ(boxes.join(QLatin1Char('|')).toStdString(), c.boxes.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(QFileInfo::exists(m_Prog + QStringLiteral("bin/app.dat")), c.installed);
        EXPECT_EQ(m_Launcher.m_Lines, c.installed ? Started(QStringLiteral("Tavi")) : QStringList());
        // Asked once; ended by itself, after its save.
        EXPECT_TRUE(tavi.WaitEnded(5000));
        EXPECT_EQ(tavi.Record().count(QStringLiteral("SIGTERM")), 1);
        // NormalExit means that no signal ended it, so the save was not cut short.
        EXPECT_EQ(tavi.Process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tavi.Record().contains(QStringLiteral("saved")), c.mode.startsWith(QStringLiteral("save=")));
        if (c.mode == QStringLiteral("successor")) {
            EXPECT_TRUE(successorRan) << "the new Tavi was ended";
            EXPECT_FALSE(successor.contains(QStringLiteral("SIGTERM"))) << "the new Tavi was asked to end";
            EXPECT_EQ(m_Log.Count(QStringLiteral("SIGKILL")), 0);
        }
        ExpectTempClean();
    }
}

TEST_F(UpdateRunTest, ModuleVersionOfTheConfiguration) {
    struct Case {
        const char* name;
        QStringList moduleLines;
        std::string from;
        std::string to;
    };
    // The FROM of each line is the version the configuration should yield, and FROM itself belongs
    // to the range. In the second case a version read as 000 would lie before 001, and nothing
    // would be fetched.
    const Case cases[] = {
        {"a line without value keeps 000", {QStringLiteral("MODVERSION\t")}, "000", "003"},
        {"an empty value becomes 001", {QStringLiteral("MODVERSION\t\tany text")}, "001", "004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Launcher.m_Lines.clear();
        ASSERT_TRUE(WriteUpdateConfig(m_Prog, m_Server, m_Key, c.moduleLines));
        m_Update->SetVersionList({ModuleKey() + "=" + c.from + "," + c.to + ",2012/02/20"});
        ASSERT_FALSE(m_Update->AddPatch(ModulePatch(c.to)).empty());
        // The notice names the program's version, which a module patch leaves at 1.0.0.6091.
        EXPECT_EQ(RunUpdater({QStringLiteral("Freshet")}),
                  QStringList{kUpToDate.arg(QStringLiteral("1.0.0.6091"))});
        EXPECT_EQ(RequestCount("TAVIPatchMod_" + kModule.toStdString() + "." + c.to + ".zip"), 1u);
        EXPECT_EQ(ReadBytes(m_Prog + QStringLiteral("modules/mod.dat")),
                  QByteArray::fromStdString("module " + c.to));
    }
}

TEST_F(UpdateRunTest, CancelAnsweredYesAndNo) {
    struct Case {
        const char* name;
        int answer;
        QStringList boxes;
        bool installed;
    };
    const Case cases[] = {
        {"yes: the run stops", 0, {kQuestion}, false},
        {"no: the run goes on", 1, {kQuestion, kUpToDate.arg(QStringLiteral("1.0.0.6092"))}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteUpdateConfig(m_Prog, m_Server, m_Key));
        QFile::remove(m_Prog + QStringLiteral("bin/app.dat"));
        // The step below waits for the first request for the version list. A request left over
        // from the case before would make it press Cancel too early.
        m_Http.ClearRequests();
        m_Launcher.m_Lines.clear();
        const std::string list = m_Update->SetVersionList({"APP=1.0.0.6091,1.0.0.6092,2012/02/20"});
        ASSERT_FALSE(m_Update->AddPatch(ProgramPatch()).empty());
        // The version list comes late; Cancel is pressed while it is awaited.
        fakeweb::UpdateFault late;
        // 800 ms is below the 1000 ms of the first try, so the answer is late but no time-out
        // occurs. The step, run every 20 ms, has ample time to press Cancel meanwhile.
        late.delay = std::chrono::milliseconds(800);
        m_Update->SetFault(list, late, 1);
        const QStringList boxes = RunUpdater({QStringLiteral("Freshet")}, c.answer, [&](CFreshetDlg& dlg) {
            // False means not yet: RunUpdater calls the step again on its next tick. True after
            // the click retires it.
            if (m_Update->Requests(list).empty()) return false;
            dlg.ProgressDlg()->CancelButton()->click();
            return true;
        });
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(QFileInfo::exists(m_Prog + QStringLiteral("bin/app.dat")), c.installed);
        // After a yes the archive must not be requested at all; after a no it is fetched once, as
        // in a run without interruption.
        EXPECT_EQ(RequestCount("TAVIPatch1.0.0.6092.zip"), c.installed ? 1u : 0u);
        EXPECT_EQ(m_Launcher.m_Lines, c.installed ? Started(QStringLiteral("Tavi")) : QStringList());
        ExpectTempClean();
    }
}

TEST_F(UpdateRunTest, FailedCopyIsNoInstall) {
    // Where the patch has a folder, the program folder has a file: the copy
    // fails part-way, and the run says so instead of reporting success.
    m_Update->SetVersionList({"APP=1.0.0.6091,1.0.0.6092,2012/02/20"});
    ASSERT_FALSE(m_Update->AddPatch(ProgramPatch()).empty());
    // The patch contains "bin/app.dat" and so needs a folder "bin", which cannot be made while a
    // file has that name.
    ASSERT_TRUE(WriteBytes(m_Prog + QStringLiteral("bin"), "a file in the way"));
    RecordingTavi tavi(m_Dir.path() + QStringLiteral("/tavi.txt"));
    ASSERT_TRUE(tavi.Start(m_Prog + QStringLiteral("Tavi")));
    EXPECT_EQ(RunUpdater({QStringLiteral("Freshet")}), QStringList{kAppFail});
    EXPECT_EQ(m_Log.Count(QStringLiteral("UpdateWorker , result 24")), 1);
    // The main program was ended for the install and is not started again.
    EXPECT_TRUE(tavi.WaitEnded(5000));
    EXPECT_TRUE(m_Launcher.m_Lines.isEmpty());
    ExpectTempClean();
}

// A run killed while it copied left the old "Setting.cfg" set aside and the
// patch's in its place: the next start puts the old one back before
// anything reads it.
TEST_F(UpdateRunTest, TheNextStartPutsBackWhatAKilledCopySetAside) {
    QProcess gone;
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForStarted());
    // Read between start and end, because QProcess gives 0 once the process is gone. The name
    // below then carries the id of a process that has ended, as after a killed run.
    const QString pid = QString::number(gone.processId());
    ASSERT_TRUE(gone.waitForFinished());
    const QString aside = m_Prog + QStringLiteral(".Setting.cfg.freshet-old-") + pid;
    ASSERT_TRUE(QFile::rename(m_Prog + QStringLiteral("Setting.cfg"), aside));
    // The configuration left in place claims 1.0.0.6092. If the run read it before putting the old
    // one back, the notice would name that version.
    ASSERT_TRUE(WriteConfig(m_Prog, QStringLiteral("Setting.cfg"),
                            SettingLines(QStringLiteral("1.0.0.6092"), m_Server, m_Key)));
    // The TO is the version of the configuration set aside, so once that is back nothing is due
    // and the notice says 1.0.0.6091.
    m_Update->SetVersionList({"APP=1.0.0.6000,1.0.0.6091,2012/02/20"});
    EXPECT_EQ(RunUpdater({QStringLiteral("Freshet")}),
              QStringList{kUpToDate.arg(QStringLiteral("1.0.0.6091"))});
    EXPECT_FALSE(QFileInfo::exists(aside));
    EXPECT_EQ(m_Launcher.m_Lines, Started(QStringLiteral("Tavi")));
}

// The program folder on a full disk: a small tmpfs of its own, mounted in
// user and mount namespaces that the test enters by running itself again
// there. The copy fails part-way and is undone: the folder is whole at the
// old version, with what the install script did before the copy; the
// warning shows and the main program is not started again.
TEST_F(UpdateRunTest, CopyOnAFullDiskIsUndone) {
    // Set for the inner run alone. It tells the two passes apart; without it the inner test would
    // start yet another copy of itself.
    const char* const kInNamespace = "TAVI_TEST_IN_MOUNT_NAMESPACE";
    // Mapping the user to root inside the new user namespace is what permits the mount there
    // without real root rights.
    const QStringList unshare = {QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                                 QStringLiteral("--mount")};
    if (!qEnvironmentVariableIsSet(kInNamespace)) {
        // A trial with a command that does nothing. The result is also non-zero when unshare is
        // not installed, and the test is then skipped, not failed.
        if (QProcess::execute(QStringLiteral("unshare"), unshare + QStringList{QStringLiteral("true")}) != 0)
            GTEST_SKIP() << "no user and mount namespaces here";
        QProcess self;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kInNamespace), QStringLiteral("1"));
        self.setProcessEnvironment(env);
        self.setProcessChannelMode(QProcess::MergedChannels);
        self.start(
            QStringLiteral("unshare"),
            unshare + QStringList{QCoreApplication::applicationFilePath(),
                                  QStringLiteral("--gtest_filter=UpdateRunTest.CopyOnAFullDiskIsUndone")});
        // Longer than the 60 s RunUpdater may take, so a run that hangs is reported by the inner
        // test with its own message.
        ASSERT_TRUE(self.waitForFinished(100000));
        const QString out = QString::fromLocal8Bit(self.readAll());
        EXPECT_EQ(self.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(self.exitCode(), 0) << out.toStdString();
        // The exit code alone is not enough: a test that was skipped, or a filter that matched
        // nothing, also ends with 0.
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
        return;
    }

    const QByteArray prog = QFile::encodeName(m_Prog);
    ASSERT_EQ(::mount("tmpfs", prog.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755"), 0)
        << std::strerror(errno);
    // The mount covers what SetUp had put into the folder, so texts, configuration and the main
    // program are written once more.
    ASSERT_TRUE(WriteRunUiTexts(m_Prog));
    ASSERT_TRUE(WriteUpdateConfig(m_Prog, m_Server, m_Key));
    ASSERT_TRUE(InstallFakeTavi(m_Prog));
    ASSERT_TRUE(WriteBytes(m_Prog + QStringLiteral("old.dat"), "the script deletes this"));
    fakeweb::Patch patch = ProgramPatch();
    // A tmpfs gives out whole pages, so however small they are, these six files and the patch's
    // own two take at least eight pages.
    for (int i = 1; i <= 6; ++i)
        patch.files.push_back({"bin/f" + std::to_string(i) + ".dat", "new file " + std::to_string(i)});
    patch.installScript = {"DEL [APP]old.dat"};
    m_Update->SetVersionList({"APP=1.0.0.6091,1.0.0.6092,2012/02/20"});
    ASSERT_FALSE(m_Update->AddPatch(patch).empty());
    RecordingTavi tavi(m_Dir.path() + QStringLiteral("/tavi.txt"));
    ASSERT_TRUE(tavi.Start(m_Prog + QStringLiteral("Tavi")));

    // Full but for three pages: fewer than the patch needs.
    const QString filler = m_Prog + QStringLiteral("filler");
    {
        QFile file(filler);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // flush is needed because QFile buffers: write alone could report success for data that
        // never reached the disk.
        while (file.write(block) == block.size() && file.flush()) {
        }
    }
    // The file is closed by now, so its size is final. Cutting off 3 * 4096 = 12288 bytes frees
    // three pages. Deleting old.dat frees another, still fewer than the eight needed, so the copy
    // begins and then runs out of room.
    ASSERT_EQ(::truncate(QFile::encodeName(filler).constData(), QFileInfo(filler).size() - 3 * 4096), 0);
    QMap<QString, QByteArray> before = Snapshot(m_Prog);
    before.remove(QStringLiteral("filler"));
    // The script deletes old.dat before the copy, and undoing the copy does not bring it back. It
    // is taken out of the first snapshot only, so a file still there after the run would show as a
    // difference.
    before.remove(QStringLiteral("old.dat"));

    EXPECT_EQ(RunUpdater({QStringLiteral("Freshet")}), QStringList{kAppFail});
    EXPECT_EQ(m_Log.Count(QStringLiteral("UpdateWorker , result 24")), 1);
    QMap<QString, QByteArray> after = Snapshot(m_Prog);
    after.remove(QStringLiteral("filler"));
    EXPECT_TRUE(after == before) << "the program folder changed: " << SnapshotDifferences(before, after);
    EXPECT_TRUE(tavi.WaitEnded(5000));
    EXPECT_TRUE(m_Launcher.m_Lines.isEmpty());
    ExpectTempClean();
}
