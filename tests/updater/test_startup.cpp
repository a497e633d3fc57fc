// The start-up in process: the configuration files, the command line, the
// hidden-tick rule, the busy flag, the launch at the end and whole runs of
// the main dialog with the stand-in worker.
#include <updater/freshetdlg.h>
#include <updater/progressdlg.h>
#include <updater/worker.h>

#include <tavi/core/pathutil.h>

#include <QAbstractButton>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "standin_worker.h"
#include "updaterenv.h"

using namespace updatertest;

namespace {

// Runs the updater's start-up code in process against a temporary folder, with a scripted worker
// and a launcher that only records lines. The simpler tests write configuration files or pass
// arguments and then read back the settings and flags of the shared context. The dialog tests
// either call the timer handlers by hand, which gives exact tick counts, or call OnInitDialog and
// let qWaitFor serve the event loop until the dialog has ended. The module name defined here
// depends on the system the tests run on, so the expected default is worked out rather than fixed.
const QString kHostModule = IsWow64() ? QStringLiteral("x64") : QStringLiteral("x86");

// Context, worker and launcher belong to the fixture and so outlive the dialog a test body
// creates. That is why a test can still read the recorded lines, the flags and the run count after
// the dialog is gone.
class StartupTest : public ::testing::Test {
protected:
    // The folder keeps its closing slash because file names are appended to it directly, as in
    // m_Folder + "Lang.cfg".
    void SetUp() override {
        m_Folder = m_Dir.path() + QLatin1Char('/');
        m_Ctx = MakeContext(m_Folder);
    }
    // Replaces the fixture's worker but reuses its context and launcher. A second dialog in the
    // same test therefore starts with the flags and recorded lines the first one left, unless the
    // test resets them.
    std::unique_ptr<CFreshetDlg> MakeDialog(std::shared_ptr<UpdateWorker> worker, const QStringList& args) {
        m_Worker = std::move(worker);
        return std::make_unique<CFreshetDlg>(m_Ctx, m_Worker, m_Launcher, m_Folder, args);
    }
    // Reads the live settings, so the result depends on the last LoadConfigFiles call.
    QString Setting(const QString& name) const { return m_Ctx->m_Settings.Value(name); }

    QTemporaryDir m_Dir;
    QString m_Folder;
    std::shared_ptr<FreshetContext> m_Ctx;
    std::shared_ptr<UpdateWorker> m_Worker;
    MemoryLauncher m_Launcher;
};

}  // namespace

TEST_F(StartupTest, ConfigurationFiles) {
    // Most lines here test one rule. LANGUAGE has no tab and sets nothing, while the later
    // lower-case line does. UPDATESERVER meets UpdateServer in another case, and the later line
    // wins. The root path stops at its second tab, so "extra" is dropped. OEMCode XX has to lose
    // against the 025 in OEM.cfg.
    ASSERT_TRUE(WriteConfig(
        m_Folder, QStringLiteral("Setting.cfg"),
        {QStringLiteral("LANGUAGE"), QString(), QStringLiteral("AppVersion\t 1.0.0.6091 "),
         QStringLiteral("language\ten"), QStringLiteral("UpdateServer\tupdate.example:81"),
         QStringLiteral("UPDATESERVER\tlater.example"), QStringLiteral("UpdateRootPath\t/patch/\textra"),
         QStringLiteral("\tno key"), QStringLiteral("OEMCode\tXX")}));
    ASSERT_TRUE(WriteConfig(m_Folder, QStringLiteral("OEM.cfg"),
                            {QStringLiteral("OEMCode\t025"), QStringLiteral("OEMVersion\t1.0.0.1")}));
    ASSERT_TRUE(WriteConfig(m_Folder, QStringLiteral("Lang.cfg"),
                            {QStringLiteral("language\ten"), QStringLiteral("LangVersion\t1.0.0.1")}));
    // The line stops right after its tab and names no module. The reading must then give 000 for
    // the version and the host's own module name, whereas the two-tab line further down gives an
    // empty version.
    ASSERT_TRUE(WriteConfig(m_Folder, QStringLiteral("Module.cfg"), {QStringLiteral("MODVERSION\t")}));
    LoadConfigFiles(*m_Ctx);
    EXPECT_EQ(Setting(kSetAppVersion), QStringLiteral(" 1.0.0.6091 "));  // values are not trimmed
    EXPECT_EQ(Setting(kSetUpdateServer), QStringLiteral("later.example"));
    EXPECT_EQ(Setting(kSetUpdateRootPath), QStringLiteral("/patch/"));
    EXPECT_EQ(Setting(kSetOemCode), QStringLiteral("025"));
    EXPECT_EQ(Setting(kSetOemVersion), QStringLiteral("1.0.0.1"));
    EXPECT_EQ(Setting(kSetLanguage), QStringLiteral("en"));
    EXPECT_EQ(Setting(kSetLangVersion), QStringLiteral("1.0.0.1"));
    EXPECT_EQ(Setting(kSetModule), kHostModule);
    EXPECT_EQ(Setting(kSetModVersion), QStringLiteral("000"));

    // Every reading starts afresh; two tabs give an empty value; the text
    // ends at its first NUL; the command-line host wins after every reading.
    ASSERT_TRUE(WriteConfig(m_Folder, QStringLiteral("Module.cfg"),
                            {QStringLiteral("MODVERSION\t\tx"), QStringLiteral("Module\tgolf")}));
    // Neither the removed file nor the new Setting.cfg names a language now, so the "en" of the
    // first reading must not survive.
    ASSERT_TRUE(QFile::remove(m_Folder + QStringLiteral("Lang.cfg")));
    ASSERT_TRUE(
        WriteConfig(m_Folder, QStringLiteral("Setting.cfg"),
                    {QStringLiteral("AppVersion\t1.0") + QChar(u'\0'), QStringLiteral("UpdateServer\tx")}));
    // Set before the reading on purpose: the file says "x" for the server, and the host given here
    // has to replace it.
    m_Ctx->m_Settings.SetCommandLineHost(QStringLiteral("127.0.0.5:8080"));
    LoadConfigFiles(*m_Ctx);
    EXPECT_EQ(Setting(kSetModVersion), QString());
    EXPECT_EQ(Setting(kSetModule), QStringLiteral("golf"));
    EXPECT_EQ(Setting(kSetLanguage), QString());
    EXPECT_EQ(Setting(kSetAppVersion), QStringLiteral("1.0"));
    EXPECT_EQ(Setting(kSetUpdateServer), QStringLiteral("127.0.0.5:8080"));

    // No files at all: the defaults.
    for (const char* name : {"Setting.cfg", "OEM.cfg", "Module.cfg"})
        QFile::remove(m_Folder + QLatin1String(name));
    // The host has to be cleared first, or it would override the default server and the comparison
    // below would fail.
    m_Ctx->m_Settings.SetCommandLineHost(QString());
    LoadConfigFiles(*m_Ctx);
    // Compares the whole set of values, so a leftover from either earlier reading shows up
    // whatever its key.
    EXPECT_EQ(m_Ctx->m_Settings.Values(), UpdaterSettings::Defaults());
}

TEST_F(StartupTest, CommandLine) {
    struct Case {
        const char* name;
        QStringList args;
        bool quiet;
        QString host;
        bool batch;
        QString batchFile;
    };
    const QString exe = QStringLiteral("/opt/tavi/Freshet");
    // The host is the rest of the line after its word, in upper case, so "host h:1 -runbat x.bat"
    // gives "H:1 -RUNBAT X.BAT" while the batch file is still found by its own word. In the last
    // row the upper-case form of "straße" has seven characters instead of six. A position found in
    // the upper-case text would thus be one too far in the original and cut the first letter off
    // the file name.
    const Case cases[] = {
        {"main program's form", {exe, "NoShow", "host", "127.0.0.5:8080"}, true, "127.0.0.5:8080", false, ""},
        {"host names are taken in upper case",
         {exe, "noshow", "HOST", "update.example.com"},
         true,
         "UPDATE.EXAMPLE.COM",
         false,
         ""},
        {"no host", {exe, "NoShow"}, true, "", false, ""},
        {"nothing", {exe}, false, "", false, ""},
        {"host alone names nothing", {exe, "host"}, false, "", false, ""},
        {"batch file keeps its case", {exe, "-RUNBAT", "Sub/Run Me.SH"}, false, "", true, "Sub/Run Me.SH"},
        {"rests run to the end",
         {exe, "host", "h:1", "-runbat", "x.bat"},
         false,
         "H:1 -RUNBAT X.BAT",
         true,
         "x.bat"},
        {"position 0 does not count", {"NOSHOW"}, false, "", false, ""},
        // The program's own path is never searched: words in its folders
        // neither count nor swallow the arguments.
        {"installed under a folder with HOST in it",
         {"/home/ghost/tavi/Freshet", "NoShow", "host", "127.0.0.5:8080"},
         true,
         "127.0.0.5:8080",
         false,
         ""},
        {"the main program's one argument",
         {"/home/ghost/tavi/Freshet", "NoShow host 127.0.0.5:8080"},
         true,
         "127.0.0.5:8080",
         false,
         ""},
        {"noshow in the path, plain start", {"/opt/noshow/Freshet"}, false, "", false, ""},
        {"every word in the path", {"/x/NoShow-Host-RunBat/-runbat/host/Freshet"}, false, "", false, ""},
        {"path words and arguments", {"/srv/hostnoshow/Freshet", "host", "h:2"}, false, "H:2", false, ""},
        {"first argument right after the program",
         {"/srv/Freshet", "-RUNBAT", "a.sh"},
         false,
         "",
         true,
         "a.sh"},
        {"positions survive case mapping",
         {exe, "stra\u00dfe", "-RUNBAT", "Gr\u00f6\u00dfe.sh"},
         false,
         "",
         true,
         "Gr\u00f6\u00dfe.sh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context for each row keeps the quiet flag, host and batch file of one row out of
        // the next.
        FreshetContext ctx;
        EXPECT_EQ(ReadCommandLine(ctx, c.args), c.batch);
        EXPECT_EQ(ctx.m_Flags.m_Quiet.load(), c.quiet);
        EXPECT_EQ(ctx.m_Settings.CommandLineHost(), c.host);
        EXPECT_EQ(ctx.m_Settings.BatchFile(), c.batchFile);
    }
}

TEST_F(StartupTest, HiddenTicksCountOnlyWhileNoRunIsBusy) {
    auto dlg = MakeDialog(std::make_shared<ScriptedUpdateWorker>(), {QStringLiteral("Freshet")});
    // A busy run (for instance between ending the main program and the end
    // of its copy) is never cut short.
    m_Ctx->m_Flags.m_WorkerBusy = true;
    // 300 ticks are almost three times what ends an idle updater, so a count still at 0 shows that
    // busy ticks are not even collected for later.
    for (int i = 0; i < 300; ++i) dlg->OnTimer();
    EXPECT_FALSE(dlg->IsEnded());
    EXPECT_EQ(dlg->HiddenTicks(), 0);

    m_Ctx->m_Flags.m_WorkerBusy = false;
    for (int i = 0; i < 60; ++i) dlg->OnTimer();
    EXPECT_EQ(dlg->HiddenTicks(), 60);
    // A visible progress window starts the count again.
    dlg->ProgressDlg()->show();
    dlg->OnTimer();
    EXPECT_EQ(dlg->HiddenTicks(), 0);
    dlg->ProgressDlg()->hide();
    // Counting restarts from 0 after the window was visible. The 60 ticks from before would
    // otherwise bring the end after 41 more, well inside this loop.
    for (int i = 0; i < 100; ++i) dlg->OnTimer();
    EXPECT_FALSE(dlg->IsEnded());
    dlg->OnTimer();  // the 101st hidden tick
    EXPECT_TRUE(dlg->IsEnded());
    EXPECT_EQ(dlg->EndCode(), CFreshetDlg::kIdOk);
}

TEST_F(StartupTest, BusyBeforeTheThreadStarts) {
    // The long sleep holds the run open while the flags are examined, so it can't finish by itself
    // and hide a mistake in the stop.
    auto worker = std::make_shared<ScriptedUpdateWorker>(QStringList{QStringLiteral("sleep 60000")});
    auto dlg = MakeDialog(worker, {QStringLiteral("Freshet")});
    dlg->StartUpdateWorker();
    // At once, before the run may have begun: the prompt timer must not
    // take it for an ended run, and a second start is no second run.
    dlg->OnPromptTimer();
    EXPECT_FALSE(m_Ctx->m_Flags.m_WorkerEnded.load());
    EXPECT_TRUE(m_Ctx->m_Flags.m_WorkerBusy.load());
    dlg->StartUpdateWorker();
    // The thread starts in its own time, so the run count needs a wait, unlike the busy flag,
    // which is set by the time StartUpdateWorker returns.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return worker->Runs() == 1; }, 2000));
    // Ending the dialog stops the run and joins it: the run ends at the
    // stop, long before the dialog's own bound on the wait.
    QElapsedTimer clock;
    clock.start();
    // Destroying the dialog is the step being timed. The worker survives it, since the test and
    // the fixture both hold a share, and can be asked for its runs afterwards.
    dlg.reset();
    EXPECT_LT(clock.elapsed(), CFreshetDlg::kWorkerStopWaitMs);
    EXPECT_EQ(worker->Runs(), 1);
    EXPECT_FALSE(m_Ctx->m_Flags.m_WorkerBusy.load());
}

TEST_F(StartupTest, LaunchAfterUpdate) {
    struct Case {
        const char* name;
        bool restart;
        const char* update;  // "", "folder" or "file"
        bool runAgain;
        QStringList launched;
        bool another;
    };
    // An Update entry, folder or file, outranks the rest: in the third row m_RunAgain is set, yet
    // no further run is due and Spate is started. The %1 marks stand for the program folder, which
    // is known only at run time.
    const Case cases[] = {
        {"no restart asked", false, "", true, {}, true},
        {"restart", true, "", false, {"start\t%1Tavi\t\tin %1"}, false},
        {"Update folder: Spate", false, "folder", true, {"start\t%1Spate\t\tin %1"}, false},
        {"Update file: Spate", true, "file", false, {"start\t%1Spate\t\tin %1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the Update entry of the row before. The call deletes the folder itself too, so
        // it has to be made again.
        QDir(m_Folder).removeRecursively();
        QDir().mkpath(m_Folder);
        if (QLatin1String(c.update) == QLatin1String("folder"))
            QDir(m_Folder).mkdir(QStringLiteral("Update"));
        if (QLatin1String(c.update) == QLatin1String("file"))
            WriteBytes(m_Folder + QStringLiteral("Update"), "x");
        m_Launcher.m_Lines.clear();
        auto dlg = MakeDialog(std::make_shared<ScriptedUpdateWorker>(), {QStringLiteral("Freshet")});
        // The context is shared by the rows, so both flags are set anew for each of them.
        m_Ctx->m_Flags.m_Restart = c.restart;
        m_Ctx->m_Flags.m_RunAgain = c.runAgain;
        EXPECT_EQ(dlg->NeedAnotherRun(), c.another);
        dlg->LaunchAfterUpdate();
        QStringList expected;
        // One arg call fills both %1 marks of a line, the program's path and its working folder.
        for (const QString& l : c.launched) expected.append(l.arg(m_Folder));
        EXPECT_EQ(m_Launcher.m_Lines, expected);
        // With an Update entry the restart flag ends up set even where the row cleared it, as the
        // folder row does.
        if (c.update[0]) {
            EXPECT_TRUE(m_Ctx->m_Flags.m_Restart.load());
        }
    }
}

TEST_F(StartupTest, RunsUntilNoneIsDueThenStartsTheMainProgram) {
    ASSERT_TRUE(WriteFullConfig(m_Folder));
    auto worker = std::make_shared<ScriptedUpdateWorker>(
        QStringList{QStringLiteral("again 1"), QStringLiteral("restart")});
    auto dlg =
        MakeDialog(worker, {QStringLiteral("Freshet"), QStringLiteral("host"), QStringLiteral("10.0.0.1")});
    // The folders and the date are checked straight after this call, without serving events, so
    // they must be set before it returns.
    dlg->OnInitDialog();
    EXPECT_EQ(m_Ctx->m_Folders.m_ProgramFolder, m_Folder);
    EXPECT_EQ(m_Ctx->m_Folders.m_TempFolder, JoinPath(GetAppDataPath(), QStringLiteral("TAVI")));
    EXPECT_EQ(m_Ctx->m_Folders.m_UpdateFolder, m_Ctx->m_Folders.m_TempFolder + QStringLiteral("/update/"));
    EXPECT_EQ(m_Ctx->m_Settings.ReferenceDate(), QStringLiteral("2012/01/01"));
    // qWaitFor serves the event loop while it polls. The dialog's timers need that, and a plain
    // sleep would never see the end.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return dlg->IsEnded(); }, 10000));
    EXPECT_EQ(worker->Runs(), 2);
    EXPECT_EQ(Setting(kSetUpdateServer), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(m_Launcher.m_Lines, QStringList{QStringLiteral("start\t%1Tavi\t\tin %1").arg(m_Folder)});
}

TEST_F(StartupTest, CancelQuestionReachesTheWorker) {
    ASSERT_TRUE(WriteFullConfig(m_Folder));
    ASSERT_TRUE(WriteUiTexts(m_Folder, {QStringLiteral("BTN_YES\tYes"), QStringLiteral("BTN_NO\tNo"),
                                        QStringLiteral("MSG_CONFINTRUP\tStop the update?")}));
    auto worker = std::make_shared<ScriptedUpdateWorker>(QStringList{QStringLiteral("ask")});
    auto dlg = MakeDialog(worker, {QStringLiteral("Freshet")});
    QString question;
    // The box opens at a time the test can't foresee, so a timer looks for it. The dialog is its
    // parent, so the timer goes when the dialog does.
    auto* watch = new QTimer(dlg.get());
    QObject::connect(watch, &QTimer::timeout, dlg.get(), [&]() {
        if (NoticeBox* box = dlg->OpenBox()) {
            question = box->text();
            // The text is read before the click, as the click answers the question and the box may
            // then be gone.
            box->CustomButtons()[1]->click();  // "No": the run goes on
            watch->stop();
        }
    });
    watch->start(20);
    dlg->OnInitDialog();
    EXPECT_TRUE(QTest::qWaitFor([&]() { return dlg->IsEnded(); }, 10000));
    EXPECT_EQ(question, QStringLiteral("Stop the update?"));
    EXPECT_EQ(worker->Answers(), QStringList{QStringLiteral("no")});
    EXPECT_TRUE(m_Launcher.m_Lines.isEmpty());  // no restart was asked
}

TEST_F(StartupTest, WithoutLanguageTheCommandLineIsIgnored) {
    // The only line sets the server. The missing language is what makes the dialog ignore its
    // arguments.
    ASSERT_TRUE(
        WriteConfig(m_Folder, QStringLiteral("Setting.cfg"), {QStringLiteral("UpdateServer\tconfigured")}));
    auto worker = std::make_shared<ScriptedUpdateWorker>();
    auto dlg =
        MakeDialog(worker, {QStringLiteral("Freshet"), QStringLiteral("NoShow"), QStringLiteral("host"),
                            QStringLiteral("1.2.3.4"), QStringLiteral("-RUNBAT"), QStringLiteral("x.bat")});
    dlg->OnInitDialog();
    EXPECT_FALSE(m_Ctx->m_Flags.m_Quiet.load());
    EXPECT_FALSE(m_Ctx->m_Flags.m_BatchDone.load());
    EXPECT_EQ(Setting(kSetUpdateServer), QStringLiteral("configured"));
    // Both conditions are needed: the count alone could be reached while the run is still busy,
    // and hidden ticks count only once it is not.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return worker->Runs() == 1 && !m_Ctx->m_Flags.m_WorkerBusy; }, 5000));
    // No prompt timer: the end of the run is never noticed, so only the
    // hidden-tick rule ends the updater, without starting anything. The
    // ticks go on however late a loaded machine runs them.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return dlg->HiddenTicks() >= 10; }, 10000));
    EXPECT_FALSE(m_Ctx->m_Flags.m_WorkerEnded.load());
    EXPECT_FALSE(dlg->IsEnded());
    EXPECT_TRUE(m_Launcher.m_Lines.isEmpty());
}

TEST_F(StartupTest, BatchFileInsteadOfARun) {
    ASSERT_TRUE(WriteFullConfig(m_Folder));
    auto worker = std::make_shared<ScriptedUpdateWorker>();
    auto dlg = MakeDialog(
        worker, {QStringLiteral("Freshet"), QStringLiteral("-RUNBAT"), QStringLiteral("Sub/Run Me.SH")});
    dlg->OnInitDialog();
    // Checked before events are served, so the batch file has to be opened inside OnInitDialog.
    EXPECT_EQ(m_Launcher.m_Lines, QStringList{QStringLiteral("open\tSub/Run Me.SH")});
    EXPECT_TRUE(QTest::qWaitFor([&]() { return dlg->IsEnded(); }, 2000));
    // The dialog ends on its first tick, without waiting out the hidden-tick limit.
    EXPECT_EQ(dlg->TickNumber(), 1);
    EXPECT_EQ(worker->Runs(), 0);
}
