// The start-up of the built program as a real process: a copy of Freshet in
// a temp program folder with real configuration files, its own runtime
// folder (and so its own instance lock), the launch recorder in place of
// real starts, and the stand-in run driven by a script; and one whole run of
// the program as shipped against the fake update server.
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "fakeweb/update_server.h"
#include "httpserver.h"
#include "runenv.h"
#include "updaterenv.h"

using namespace updatertest;

namespace {

// Runs the program to its end; its whole output.
QString RunToEnd(const FreshetCopy& f, const QStringList& args, int& exitCode, int ms = 30000) {
    // The EXPECT is deliberate: gtest's ASSERT cannot be used in a function that returns a value.
    // A program that hangs is therefore reported, killed and still has its output returned for the
    // caller's messages.
    auto p = f.Start(args);
    const bool ended = FreshetCopy::WaitEnd(*p, ms);
    EXPECT_TRUE(ended) << "still running";
    if (!ended) p->kill();
    p->waitForFinished(5000);
    // A crash or the kill above gives -1, so it cannot be mistaken for an exit code of 0. The wait
    // before it is needed for the exit status to be final.
    exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    return QString::fromUtf8(p->readAll());
}

}  // namespace

// Configuration and command line name different servers, so each logged reading shows which one
// was in force. The script asks for a second run, which proves that the command line's server is
// applied again after the files are read anew.
TEST(FreshetProcessTest, QuietModeAndTheServerOfTheCommandLine) {
    FreshetCopy f;
    ASSERT_TRUE(f.IsValid());
    ASSERT_TRUE(WriteFullConfig(f.ProgramFolder(), QStringLiteral("update.example:81")));
    f.SetScript({QStringLiteral("again 1")});  // two runs, each reading the configuration
    int code = -1;
    const QString out = RunToEnd(
        f, {QStringLiteral("NoShow"), QStringLiteral("host"), QStringLiteral("127.0.0.5:8080")}, code);
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(
        out.contains(QStringLiteral("ReadCommandLine , quiet = 1 , host = 127.0.0.5:8080 , batch = 0")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("quiet = 1 , update server = 127.0.0.5:8080")));
    EXPECT_TRUE(out.contains(QStringLiteral("ScriptedUpdateWorker::Run , run 2")));
    // The start-up reading comes before the command line; every run's
    // reading has the command line's server.
    const QStringList readings = LinesWith(out, QStringLiteral("LoadConfigFiles"));
    // Three readings: one at start-up and one for each of the two runs. The exact count is fatal
    // because the lines below index into the list.
    ASSERT_EQ(readings.size(), 3) << out.toStdString();
    EXPECT_TRUE(readings[0].contains(QStringLiteral("UPDATESERVER = update.example:81")));
    // Starts at 1, since reading 0 was made before the command line was known and still shows the
    // configured server.
    for (int i = 1; i < readings.size(); ++i)
        EXPECT_TRUE(readings[i].contains(QStringLiteral("UPDATESERVER = 127.0.0.5:8080")))
            << readings[i].toStdString();
    EXPECT_EQ(f.Record(), QString());  // quiet: nothing started
}

// The counterpart of the test above: with NoShow alone, both readings, the one at start-up and the
// one of the single run, keep the server of the file.
TEST(FreshetProcessTest, WithoutHostTheConfiguredServerStays) {
    FreshetCopy f;
    ASSERT_TRUE(f.IsValid());
    ASSERT_TRUE(WriteFullConfig(f.ProgramFolder(), QStringLiteral("update.example:81")));
    int code = -1;
    const QString out = RunToEnd(f, {QStringLiteral("NoShow")}, code);
    EXPECT_EQ(code, 0);
    const QStringList readings = LinesWith(out, QStringLiteral("LoadConfigFiles"));
    ASSERT_EQ(readings.size(), 2) << out.toStdString();
    for (const QString& r : readings)
        EXPECT_TRUE(r.contains(QStringLiteral("UPDATESERVER = update.example:81")));
    EXPECT_TRUE(out.contains(QStringLiteral("quiet = 1 , update server = update.example:81")));
}

// Feeds the reader awkward but accepted lines: empty ones, a key without a value, keys in mixed
// case and a key that stands in two files.
TEST(FreshetProcessTest, ConfigurationLines) {
    FreshetCopy f;
    ASSERT_TRUE(f.IsValid());
    const QString prog = f.ProgramFolder();
    // LANGUAGE appears here twice, once bare and once as "fr". Neither may win, as the value has
    // to come from "Lang.cfg", which says "en".
    ASSERT_TRUE(WriteConfig(prog, QStringLiteral("Setting.cfg"),
                            {QStringLiteral("LANGUAGE"), QString(), QStringLiteral("language\tfr"),
                             QStringLiteral("AppVersion\t1.0.0.6091"), QString(),
                             QStringLiteral("UpdateServer\tupdate.example")}));
    // LangVersion has no value, so the reading must show it as empty instead of dropping it or
    // taking over a neighbour's value.
    ASSERT_TRUE(WriteConfig(prog, QStringLiteral("Lang.cfg"),
                            {QStringLiteral("language\ten"), QStringLiteral("LangVersion")}));
    int code = -1;
    const QString out = RunToEnd(f, {}, code);
    EXPECT_EQ(code, 0);
    const QStringList readings = LinesWith(out, QStringLiteral("LoadConfigFiles"));
    // Without this, the loop below would pass on an empty list.
    ASSERT_FALSE(readings.isEmpty()) << out.toStdString();
    for (const QString& r : readings) {
        // The comma after a value is part of most expected texts, so a longer value cannot match
        // by its beginning. MODULE and MODVERSION are expected although this test writes neither
        // of them.
        for (const QString& expected :
             {QStringLiteral("APPVERSION = 1.0.0.6091 ,"), QStringLiteral("LANGUAGE = en ,"),
              QStringLiteral("LANGVERSION =  ,"),
              QStringLiteral("MODULE = ") + kModule + QStringLiteral(" ,"),
              QStringLiteral("MODVERSION = 000 ,"), QStringLiteral("UPDATESERVER = update.example")})
            EXPECT_TRUE(r.contains(expected)) << expected.toStdString() << " in " << r.toStdString();
    }
}

// With -RUNBAT the program opens the named file and closes without doing an update run. The launch
// recorder notes the request, so the file need not exist.
TEST(FreshetProcessTest, BatchFileOpenedInsteadOfARun) {
    FreshetCopy f;
    ASSERT_TRUE(f.IsValid());
    ASSERT_TRUE(WriteFullConfig(f.ProgramFolder()));
    int code = -1;
    QElapsedTimer clock;
    clock.start();
    const QString out = RunToEnd(f, {QStringLiteral("-RUNBAT"), QStringLiteral("Sub/Run Me.SH")}, code);
    EXPECT_EQ(code, 0);
    // Opened from the current folder, the name as written.
    EXPECT_EQ(f.Record(),
              QStringLiteral("open\t") + f.Path(QStringLiteral("Sub/Run Me.SH")) + QLatin1Char('\n'));
    // The dialog closes on its first tick, before a run is begun; the next check confirms that no
    // run was logged.
    EXPECT_TRUE(out.contains(QStringLiteral("CFreshetDlg::EndDialog , code 1 at tick 1")))
        << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("ScriptedUpdateWorker::Run")));
    // A generous limit that tells closing at once from waiting for some longer timeout.
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST(FreshetProcessTest, WithoutLanguageTheCommandLineIsIgnoredAndSigtermEndsInOrder) {
    FreshetCopy f;
    ASSERT_TRUE(f.IsValid());
    // LANGUAGE is left out on purpose. The log then shows language = 0, and the command line is
    // not read at all: no quiet mode, no other server, no batch file, even though all three are
    // passed below.
    ASSERT_TRUE(WriteConfig(f.ProgramFolder(), QStringLiteral("Setting.cfg"),
                            {QStringLiteral("UpdateServer\tconfigured.example")}));
    auto p = f.Start({QStringLiteral("NoShow"), QStringLiteral("host"), QStringLiteral("1.2.3.4"),
                      QStringLiteral("-RUNBAT"), QStringLiteral("x.sh")});
    QString out;
    // Waits for the run to begin before sending the signal, so that the end of a working program
    // is tested and not an interrupted start.
    ASSERT_TRUE(FreshetCopy::WaitOutput(*p, QStringLiteral("ScriptedUpdateWorker::Run , run 1"), out, 15000))
        << out.toStdString();
    EXPECT_TRUE(out.contains(
        QStringLiteral("language = 0 , quiet = 0 , update server = configured.example , batch = 0")))
        << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("ReadCommandLine")));
    // The end of the run is never noticed without a language; SIGTERM ends
    // the program in order instead of waiting for the hidden-tick rule.
    p->terminate();
    ASSERT_TRUE(FreshetCopy::WaitEnd(*p, 10000));
    // WaitOutput() has already taken the earlier output into this string, so the rest is added to
    // it; the closing lines are searched in the whole.
    out += QString::fromUtf8(p->readAll());
    // Shows that the program handled the signal itself. A process that dies of an unhandled
    // SIGTERM is reported by QProcess as CrashExit.
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("CFreshetApp , ending on signal 15"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("CFreshetApp::InitInstance , ended")));
    EXPECT_EQ(f.Record(), QString());
}

TEST(FreshetProcessTest, SecondInstanceEndsAtOnceAndAStaleLockIsTakenOver) {
    FreshetCopy f;
    ASSERT_TRUE(f.IsValid());
    ASSERT_TRUE(WriteFullConfig(f.ProgramFolder()));
    // Keeps the first program inside its run for a minute, so it surely holds the lock while the
    // second one starts.
    f.SetScript({QStringLiteral("sleep 60000")});
    auto first = f.Start({});
    QString out;
    // The run has started, hence the lock has been taken; starting the second program earlier
    // would leave open which of the two gets it.
    ASSERT_TRUE(FreshetCopy::WaitOutput(*first, QStringLiteral("run 1"), out, 15000)) << out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(f.Path(QStringLiteral("run/Freshet"))));

    int code = -1;
    QElapsedTimer clock;
    clock.start();
    const QString second = RunToEnd(f, {}, code, 10000);
    EXPECT_EQ(code, 0);
    // Far below the 60 seconds of the first program's sleep, so the second cannot have waited for
    // the lock to come free.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(second.contains(QStringLiteral("another instance runs"))) << second.toStdString();
    // Ended before any window or start-up work.
    EXPECT_FALSE(second.contains(QStringLiteral("InitUpdater")));
    EXPECT_FALSE(second.contains(QStringLiteral("LoadConfigFiles")));

    // A crash leaves its lock behind; the next start takes it over.
    first->kill();
    // kill() sends SIGKILL, which the program cannot catch, so nothing tidies up. The wait makes
    // sure the process is gone before its lock file is looked at and the third one starts.
    first->waitForFinished(5000);
    EXPECT_TRUE(QFileInfo::exists(f.Path(QStringLiteral("run/Freshet"))));
    auto third = f.Start({});
    QString thirdOut;
    // Reaching its run is the proof: a program that finds the lock held ends before that, as the
    // second one did.
    EXPECT_TRUE(FreshetCopy::WaitOutput(*third, QStringLiteral("run 1"), thirdOut, 15000))
        << thirdOut.toStdString();
    third->terminate();
    EXPECT_TRUE(FreshetCopy::WaitEnd(*third, 10000));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(f.Path(QStringLiteral("run/Freshet"))));  // released at the end
}

// Each case runs the program to its end and compares the complete launch record. A restart asked
// for by the script starts Tavi, a folder "Update" in the program folder starts Spate, and with
// neither nothing is started.
TEST(FreshetProcessTest, LaunchAfterUpdateStartsTaviOrSpate) {
    struct Case {
        const char* name;
        QStringList script;
        bool updateFolder;
        const char* started;
    };
    const Case cases[] = {
        {"restart asked", {QStringLiteral("restart")}, false, "Tavi"},
        {"Update left behind", {}, true, "Spate"},
        {"nothing asked", {}, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshetCopy f;
        ASSERT_TRUE(f.IsValid());
        ASSERT_TRUE(WriteFullConfig(f.ProgramFolder()));
        // Made before the start, so the program finds the folder as if an earlier update had left
        // it.
        if (c.updateFolder) QDir(f.ProgramFolder()).mkdir(QStringLiteral("Update"));
        f.SetScript(c.script);
        int code = -1;
        const QString out = RunToEnd(f, {}, code);
        EXPECT_EQ(code, 0);
        // For "restart asked" this gives "start", a tab, the program folder, "Tavi" and a line
        // end. The name is joined on directly, so the folder's path has to end in a slash. A null
        // name gives an empty record.
        const QString expected = c.started ? QStringLiteral("start\t") + f.ProgramFolder() +
                                                 QLatin1String(c.started) + QLatin1Char('\n')
                                           : QString();
        EXPECT_EQ(f.Record(), expected) << out.toStdString();
    }
}

TEST(FreshetProcessTest, TheShippedProgramInstallsAPatch) {
    // Takes the shipped binary, so no script drives the run; the outcome depends on what the fake
    // server offers.
    FreshetCopy f(TAVI_FRESHET_BIN);
    ASSERT_TRUE(f.IsValid());
    const QString prog = f.ProgramFolder();
    httpfixture::HttpServer http;
    ASSERT_TRUE(http.Start());
    fakeweb::UpdateServer update(http, QFile::encodeName(f.Path(QStringLiteral("server"))).toStdString());
    // The same key goes into the configuration and into the patched "Setting.cfg", so the updater
    // can check the server's signature now and after the install.
    const QString key = QString::fromStdString(update.PublicKey());
    // The configured server is none; the command line's is the fake one.
    const QString configured = QStringLiteral("update.example:81");
    ASSERT_TRUE(WriteRunUiTexts(prog));
    ASSERT_TRUE(WriteUpdateConfig(prog, configured, key));
    ASSERT_TRUE(InstallFakeTavi(prog));
    // Offers the step from 1.0.0.6091 to 1.0.0.6092, and the patch below carries that target
    // version.
    update.SetVersionList({"APP=1.0.0.6091,1.0.0.6092,2012/02/20"});
    fakeweb::Patch patch;
    patch.version = "1.0.0.6092";
    // The patch replaces "Setting.cfg" as well, which moves the recorded version up to 1.0.0.6092
    // while keeping server and key. The data file is what shows that the install took place.
    patch.files = {
        {"Setting.cfg", ScrambledConfig(SettingLines(QStringLiteral("1.0.0.6092"), configured, key))},
        {"bin/app.dat", "program 1.0.0.6092"}};
    ASSERT_FALSE(update.AddPatch(patch).empty());
    RecordingTavi tavi(f.Path(QStringLiteral("tavi.txt")));
    // Tavi has to be running before the updater starts, since the test also checks that the
    // install ends it with SIGTERM.
    ASSERT_TRUE(tavi.Start(prog + QStringLiteral("Tavi")));

    auto p =
        f.Start({QStringLiteral("NoShow"), QStringLiteral("host"), QString::fromStdString(http.HostPort())});
    QString out;
    // This result alone does not prove an install: the next test waits for the same one with
    // nothing due. The content of "bin/app.dat" decides.
    ASSERT_TRUE(FreshetCopy::WaitOutput(*p, QStringLiteral("UpdateWorker , result 16"), out, 60000))
        << out.toStdString();
    EXPECT_EQ(ReadBytes(prog + QStringLiteral("bin/app.dat")), "program 1.0.0.6092");
    // Waits for the end first, so that the record is complete when it is searched for the signal.
    EXPECT_TRUE(tavi.WaitEnded(5000));
    EXPECT_TRUE(tavi.Record().contains(QStringLiteral("SIGTERM")));
    EXPECT_TRUE(out.contains(QStringLiteral("signature valid"))) << out.toStdString();
    // The install ended the quiet mode, so its notice waits for the user;
    // SIGTERM ends the program in order before it starts anything.
    p->terminate();
    ASSERT_TRUE(FreshetCopy::WaitEnd(*p, 20000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_EQ(f.Record(), QString());
}

TEST(FreshetProcessTest, AConfigurationStagedByTheToolIsRead) {
    // "Setting.cfg" as the run command stages it: the configuration writer
    // run as a process, then the shipped program against the fake update
    // server, nothing due.
    FreshetCopy f(TAVI_FRESHET_BIN);
    ASSERT_TRUE(f.IsValid());
    const QString prog = f.ProgramFolder();
    httpfixture::HttpServer http;
    ASSERT_TRUE(http.Start());
    fakeweb::UpdateServer update(http, QFile::encodeName(f.Path(QStringLiteral("server"))).toStdString());
    const QString server = QString::fromStdString(http.HostPort());
    const QString key = QString::fromStdString(update.PublicKey());
    // The newest version listed equals the AppVersion staged below, 1.0.0.6091, so there is
    // nothing to install.
    update.SetVersionList({"APP=1.0.0.6000,1.0.0.6091,2012/02/20"});

    // Runs the writer on the program folder with the given "Key=Value" arguments and returns its
    // exit code. A timeout or a crash gives -1, which differs both from success and from the 2
    // expected for a refused name.
    const auto stageConfig = [&](const QStringList& arguments) {
        QProcess stage;
        stage.setProcessChannelMode(QProcess::MergedChannels);
        stage.start(QStringLiteral(TAVI_STAGECONFIG_BIN), QStringList{prog} + arguments);
        if (!stage.waitForFinished(30000) || stage.exitStatus() != QProcess::NormalExit) return -1;
        return stage.exitCode();
    };
    // Without --file the writer fills "Setting.cfg"; the calls after this one name their file.
    ASSERT_EQ(stageConfig({QStringLiteral("Setting_ServerHost=") + server, QStringLiteral("AppVersion=1.0.0.6091"),
                           QStringLiteral("UpdateServer=") + server, QStringLiteral("UpdateRootPath=/patch/"),
                           QStringLiteral("UpdatePublicKey=") + key}),
              0);
    // The updater reads each key from its own file only.
    ASSERT_EQ(stageConfig({QStringLiteral("--file"), QStringLiteral("OEM.cfg"), QStringLiteral("OEMCode=025"),
                           QStringLiteral("OEMVersion=1.0.0.1")}),
              0);
    ASSERT_EQ(stageConfig({QStringLiteral("--file"), QStringLiteral("Lang.cfg"), QStringLiteral("Language=enu"),
                           QStringLiteral("LangVersion=1.0.0.1")}),
              0);
    ASSERT_EQ(stageConfig({QStringLiteral("--file"), QStringLiteral("Module.cfg"), QStringLiteral("ModVersion=001")}),
              0);
    // A name is a plain file name in the folder.
    for (const char* name : {"../OEM.cfg", "sub/Lang.cfg", "..", ""})
        EXPECT_EQ(stageConfig({QStringLiteral("--file"), QString::fromLatin1(name), QStringLiteral("Language=enu")}), 2)
            << name;
    EXPECT_FALSE(QFileInfo::exists(prog + QStringLiteral("../OEM.cfg")));
    ASSERT_TRUE(WriteRunUiTexts(prog));
    ASSERT_TRUE(InstallFakeTavi(prog));

    int code = -1;
    const QString out = RunToEnd(f, {QStringLiteral("NoShow")}, code, 60000);
    EXPECT_EQ(code, 0) << out.toStdString();
    const QStringList readings = LinesWith(out, QStringLiteral("LoadConfigFiles"));
    ASSERT_FALSE(readings.isEmpty()) << out.toStdString();
    for (const QString& expected :
         {QStringLiteral("APPVERSION = 1.0.0.6091 ,"), QStringLiteral("UPDATEROOTPATH = /patch/ ,"),
          QStringLiteral("UPDATESERVER = ") + server})
        EXPECT_TRUE(readings[0].contains(expected))
            << expected.toStdString() << " in " << readings[0].toStdString();
    // Proves that the program really asked the server for the version list; a run that gave up
    // earlier could end without any request.
    EXPECT_FALSE(update.Requests(update.PathOf(fakeweb::UpdateServer::kVersionList)).empty());
    EXPECT_TRUE(out.contains(QStringLiteral("UpdateWorker , result 16"))) << out.toStdString();
    // These values come from the three files written with --file, so they show that each was found
    // and read next to "Setting.cfg".
    for (const QString& expected : {QStringLiteral("OEMCODE = 025 ,"), QStringLiteral("LANGUAGE = enu ,"),
                                    QStringLiteral("LANGVERSION = 1.0.0.1 ,"), QStringLiteral("MODVERSION = 001")})
        EXPECT_TRUE(readings[0].contains(expected))
            << expected.toStdString() << " in " << readings[0].toStdString();

    // The main program reads the same file, every key without a line end.
    AppInfo info(prog);
    // Exact comparison, unlike the searches in the log above: a line end left on a value would
    // fail here.
    EXPECT_EQ(info.GetConfigValue(QStringLiteral("Setting_ServerHost")), server);
    EXPECT_EQ(info.GetConfigValue(QStringLiteral("AppVersion")), QStringLiteral("1.0.0.6091"));
    EXPECT_EQ(info.GetConfigValue(QStringLiteral("UpdatePublicKey")), key);
    EXPECT_EQ(info.m_UpdateRootPath, QStringLiteral("/patch/"));
}
