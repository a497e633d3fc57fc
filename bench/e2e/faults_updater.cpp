// The updater as shipped (a real Freshet process, its boxes under the X
// server) installing a program patch into a program folder on a full disk
// (a small file system of its own, full but for three pages), then started
// again twice: once on the full disk, once with room. A copy that fails is
// undone: the folder stays whole at the old version, the warning
// ERR_APPFAIL shows and the main program is not started again; with room
// the patch goes in. A driver run by hand, through the road's wrapper:
//   tests/e2e/e2e_netns.sh build/bin/e2e_updater_faults
// It enters a private mount namespace of its own (unshare).
#include <updater/launcher.h>

#include <tavi/core/pathutil.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fakeweb/update_server.h"
#include "httpserver.h"
#include "mount_namespace.h"
#include "runenv.h"

using namespace updatertest;

namespace {


std::string S(const QString& s) { return s.toStdString(); }

// One run of the updater to its end; its log. Its box is answered as a
// person does, by a key press on it (xdotool).
QString RunFreshet(const QString& prog, const QString& root) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QLatin1String(kLaunchRecordVariable), root + QStringLiteral("/started.txt"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(prog + QStringLiteral("Freshet"), {});
    QString out;
    if (!FreshetCopy::WaitOutput(p, QStringLiteral("UpdateWorker , result "), out, 120000)) return out;
    // The box, once it shows: the window named as the run's caption.
    for (int look = 0; look < 100 && p.state() != QProcess::NotRunning; ++look) {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QStringLiteral("^Update$")});
        search.waitForFinished(5000);
        const QString window = QString::fromLatin1(search.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
        if (!window.isEmpty()) {
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        }
        out += QString::fromUtf8(p.readAll());
        if (out.contains(QStringLiteral("ShowPromptBox , kind"))) break;
        p.waitForReadyRead(200);
    }
    if (!p.waitForFinished(60000)) {
        p.terminate();
        p.waitForFinished(10000);
    }
    return out + QString::fromUtf8(p.readAll());
}

QString LineWith(const QString& log, const char* text) {
    for (const QString& line : log.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String(text))) return line.trimmed();
    return QString();
}

}  // namespace

TEST(UpdaterFaults, ProgramFolderFullWhileTheUpdaterCopies) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    for (const char* sub : {"prog", "data", "run", "server"}) ASSERT_TRUE(QDir(root).mkpath(QLatin1String(sub)));
    QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString prog = root + QStringLiteral("/prog/");
    const qint64 freshetBytes = QFileInfo(QStringLiteral(TAVI_FRESHET_BIN)).size();
    const QString size = QString::number((freshetBytes >> 20) + 2) + QStringLiteral("m");
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(prog).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                      ("size=" + size + ",mode=0755").toLatin1().constData()),
              0)
        << std::strerror(errno);
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAVI_FRESHET_BIN), prog + QStringLiteral("Freshet")));
    QFile::setPermissions(prog + QStringLiteral("Freshet"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    httpfixture::HttpServer http;
    ASSERT_TRUE(http.Start());
    fakeweb::UpdateServer update(http, QFile::encodeName(root + QStringLiteral("/server")).toStdString());
    const QString server = QString::fromStdString(http.HostPort());
    const QString key = QString::fromStdString(update.PublicKey());
    ASSERT_TRUE(WriteRunUiTexts(prog));
    ASSERT_TRUE(WriteUpdateConfig(prog, server, key));
    ASSERT_TRUE(InstallFakeTavi(prog));
    ASSERT_TRUE(WriteBytes(prog + QStringLiteral("old.dat"), "the script deletes this"));
    fakeweb::Patch patch;
    patch.version = "1.0.0.6092";
    patch.files = {{"Setting.cfg", ScrambledConfig(SettingLines(QStringLiteral("1.0.0.6092"), server, key))},
                   {"bin/app.dat", "program 1.0.0.6092"}};
    for (int i = 1; i <= 6; ++i)
        patch.files.push_back({"bin/f" + std::to_string(i) + ".dat", std::string(6000, static_cast<char>('0' + i))});
    patch.installScript = {"DEL [APP]old.dat"};
    update.SetVersionList({"APP=1.0.0.6091,1.0.0.6092,2012/02/20"});
    ASSERT_FALSE(update.AddPatch(patch).empty());

    // Full but for three pages: fewer than the patch needs.
    const QString filler = prog + QStringLiteral("filler");
    {
        QFile file(filler);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (file.write(block) == block.size() && file.flush()) {
        }
    }
    ASSERT_EQ(::truncate(QFile::encodeName(filler).constData(), QFileInfo(filler).size() - 3 * 4096), 0);
    QMap<QString, QByteArray> before = Snapshot(prog);
    before.remove(QStringLiteral("filler"));
    before.remove(QStringLiteral("old.dat"));

    struct Outcome {
        const char* run;
        QString result;
        QString box;
        QString folder;
        QString started;
    };
    std::vector<Outcome> outcomes;
    auto runOnce = [&](const char* name, bool room) {
        if (room) QFile::remove(filler);
        QFile::remove(root + QStringLiteral("/started.txt"));
        RecordingTavi tavi(root + QStringLiteral("/tavi.txt"));
        EXPECT_TRUE(tavi.Start(prog + QStringLiteral("Tavi")));
        const QString log = RunFreshet(prog, root);
        QMap<QString, QByteArray> after = Snapshot(prog);
        after.remove(QStringLiteral("filler"));
        QString folder;
        if (after == before)
            folder = QStringLiteral("whole at the old version");
        else if (ReadBytes(prog + QStringLiteral("bin/app.dat")) == "program 1.0.0.6092" &&
                 ReadBytes(prog + QStringLiteral("bin/f6.dat")) == QByteArray(6000, '6') &&
                 !QFileInfo::exists(prog + QStringLiteral("old.dat")))
            folder = QStringLiteral("whole at the new version");
        else
            folder = QStringLiteral("changed: ") + QString::fromStdString(SnapshotDifferences(before, after));
        tavi.WaitEnded(5000);
        outcomes.push_back({name, LineWith(log, "UpdateWorker , result "), LineWith(log, "ShowPromptBox , kind"),
                            folder,
                            QString::fromUtf8(ReadBytes(root + QStringLiteral("/started.txt"))).trimmed() +
                                (tavi.Record().contains(QStringLiteral("SIGTERM")) ? QStringLiteral(" (Tavi ended)")
                                                                                   : QString())});
        return log;
    };
    runOnce("1 full disk", false);
    runOnce("2 again, still full", false);
    runOnce("3 again, with room", true);

    std::printf("\n| updater run | result | box | program folder | started after |\n|---|---|---|---|---|\n");
    for (const Outcome& o : outcomes)
        std::printf("| %s | %s | %s | %s | %s |\n", o.run, qPrintable(o.result), qPrintable(o.box),
                    qPrintable(o.folder), qPrintable(o.started.isEmpty() ? QStringLiteral("nothing") : o.started));
    std::fflush(stdout);
    ASSERT_EQ(outcomes.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(outcomes[i].result.contains(QStringLiteral("notice ERR_APPFAIL"))) << S(outcomes[i].result);
        EXPECT_FALSE(outcomes[i].box.isEmpty()) << "no box showed";
        EXPECT_EQ(outcomes[i].folder, QStringLiteral("whole at the old version"));
        EXPECT_FALSE(outcomes[i].started.contains(QStringLiteral("start\t"))) << "started after a failed update";
    }
    EXPECT_TRUE(outcomes[2].result.contains(QStringLiteral("notice MSG_UpdateToDate"))) << S(outcomes[2].result);
    EXPECT_EQ(outcomes[2].folder, QStringLiteral("whole at the new version"));
    EXPECT_TRUE(outcomes[2].started.contains(QStringLiteral("Tavi")));
    ::umount(QFile::encodeName(prog).constData());
}

int main(int argc, char** argv) {
    // The small disk is a mount of its own: the run enters a private mount
    // namespace first (as root, or the wrapper's mapped root).
    if (!e2e::EnterPrivateMountNamespace(argc, argv)) return 1;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
