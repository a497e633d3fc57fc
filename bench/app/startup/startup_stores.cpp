// startup_stores: how long the program takes from process start to its
// main window ("ulexGame::ShowMe , shown"), and its peak memory on the way,
// with stores of several sizes in the user's data folder: the paired-device
// store with no pairing, 1,000 pairings and the largest store still read
// (1 MiB), and a 100 MB store and a 100 MB options file, which are set
// aside unread. It also times the end after SIGTERM.
//
//   startup_stores [--runs 5] [--only TEXT]   (only the cases whose name holds TEXT)
//
// Each run stages a fresh data folder and starts this program again with
// "--child", which runs the program's own start-up (RunProgram) against a
// loopback account service with a stored automatic login. Run it inside a
// private network namespace with only lo (the program searches for phones
// at start): unshare -rn sh -c 'ip link set lo up; ./startup_stores'.
#include <fakeweb/account_service.h>
#include <httpserver.h>
#include <procrun.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/dataprotect.h>
#include <tavi/core/scrambler.h>
#include <tavi/core/shellopen.h>
#include <tavi/shell/taviprogram.h>
#include <tavi/ui/taviwebview.h>
#include <tavi/ui/welcomemsgbox.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

#include <unistd.h>

namespace {

// Both products are worked out in int before they widen to qint64. 100,000,000 still fits, but a
// product past 2,147,483,647 would overflow before the conversion.
constexpr qint64 kStoreLimit = 1024 * 1024;
constexpr qint64 kHugeBytes = 100 * 1000 * 1000;

// Body of the measured process. It returns the program's own exit code, and everything the timer's
// lambda captures by reference lives in this frame, which outlasts RunProgram.
int RunChild(int argc, char** argv) {
    // Qt reads this attribute when the application object is built, so it has to be set before
    // app.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // A user who closes the welcome page as soon as it has loaded (a set
    // aside options file brings it back).
    QTimer closer;
    // True while a script query is out. The timer ticks every 10 ms but the answer comes later
    // through the event loop, so without this flag queries would pile up on a slow page.
    bool asked = false;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<WelcomeMsgBox*>(w);
            if (!box || !box->isVisible() || !box->FirstView() || asked) continue;
            asked = true;
            // The box may be gone by the time the answer arrives; the QPointer then reads as null
            // and nothing is closed.
            QPointer<WelcomeMsgBox> guard(box);
            box->FirstView()->page()->runJavaScript(
                QStringLiteral("document.readyState"), [guard, &asked](const QVariant& v) {
                    // Any other state, such as "loading", only clears the flag, and the next tick
                    // asks again.
                    if (guard && v.toString() == QLatin1String("complete")) guard->close();
                    asked = false;
                });
        }
    });
    // The ticks need a running event loop, so the timer is armed here and first fires inside
    // RunProgram.
    closer.start(10);
    const int rc = tavi::shell::RunProgram(app);
    // Both singletons are released while app still exists, as it is destroyed only when this
    // function returns.
    ShellOpen::ReleaseInstance();
    AppInfo::ReleaseInstance();
    return rc;
}

// Makes the parent folders first, then replaces the file. A short write counts as a failure, just
// like a file that can't be opened.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The number is padded to six digits, so 7 gives "Phone 000007 of the bench" and entries below
// 1,000,000 differ in length only through their PIN. Larger numbers are kept whole, not cut.
QByteArray Entry(int i, const QByteArray& pin) {
    return "<iPhone name=\"Phone " + QByteArray::number(i).rightJustified(6, '0') + " of the bench\" pin=\"" +
           pin + "\" />\r";
}

// A store in the program's own layout with sealed PINs: count entries, or
// as many as fit in maxBytes when count is 0.
QByteArray PairbookOf(int count, qint64 maxBytes, const QString& keyFile, int* made) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\r\n<Pairbook>\r\n";
    const QByteArray tail = "</Pairbook>\r\n";
    int n = 0;
    for (;; ++n) {
        if (count > 0 && n == count) break;
        // PINs run from 1000 to 9999 and then repeat (entry 9000 gets 1000 again), so each has
        // four digits before sealing.
        const QByteArray entry =
            Entry(n, tavi::ProtectText(QString::number(1000 + n % 9000), keyFile).toLatin1());
        // The closing tag is counted before the entry is added, so the finished store never passes
        // maxBytes. With a positive count this test is skipped and maxBytes has no effect.
        if (count == 0 && out.size() + entry.size() + tail.size() > maxBytes) break;
        out += entry;
    }
    *made = n;
    return out + tail;
}

// Well-formed entries with clear PINs up to about size bytes.
QByteArray HugePairbook(qint64 size) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\r\n<Pairbook>\r\n";
    out.reserve(size + 128);
    // Size is tested before each append, so the result passes it by less than one entry plus the
    // closing tag. An entry is about 55 bytes, which the 128 spare bytes reserved above cover
    // without another allocation.
    for (int i = 0; out.size() < size; ++i) out += Entry(i, QByteArray::number(1000 + i % 9000));
    return out + "</Pairbook>\r\n";
}

// Keys are numbered, so no line repeats another, and the last line is always whole even though it
// may run past size.
QByteArray HugeOptions(qint64 size) {
    QByteArray out = "[General]\nShowWelcome=false\n";
    out.reserve(size + 64);
    for (int i = 0; out.size() < size; ++i) out += "Key" + QByteArray::number(i) + "=some stored value\n";
    return out;
}

// Figures of one run: times in milliseconds, memory in KiB as /proc reports it.
struct Run {
    double shownMs = 0;
    double exitMs = 0;  // SIGTERM to exit
    long peakKiB = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // Decided before any Qt application object exists: a process may hold only one, and the child
    // needs a QApplication where the parent makes do with a QCoreApplication.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--child") return RunChild(argc, argv);

    QCoreApplication app(argc, argv);
    int runs = 5;
    QString only;
    const QStringList args = QCoreApplication::arguments();
    // Stops one short of the end so that args[i + 1] exists; an option given last without a value
    // is ignored.
    for (int i = 1; i + 1 < args.size(); ++i) {
        // Text that is not a number converts to 0 and becomes 1 run; 500 becomes 100. At least one
        // run is needed for the medians and the maximum below.
        if (args[i] == QLatin1String("--runs")) runs = std::clamp(args[i + 1].toInt(), 1, 100);
        if (args[i] == QLatin1String("--only")) only = args[i + 1];
    }

    httpfixture::HttpServer server;
    if (!server.Start()) return 1;
    fakeweb::AccountService account(server, "/Account/Verify.aspx");
    // The name and password must match the automatic login staged for each run below.
    account.AddUser({"player", "secret", "Demo", "User"});
    const QString host = QString::fromStdString(server.HostPort());

    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    const QString program = root + QStringLiteral("/program");
    QDir().mkpath(program);
    const QString self = QCoreApplication::applicationFilePath();
    const QString staged = program + QStringLiteral("/startup_stores");
    // A hard link costs no copy but fails across file systems, hence the fallback. A symbolic link
    // would not do: Qt would resolve it and report the build folder as the program's folder, not
    // the staged one with Setting.cfg.
    if (::link(QFile::encodeName(self).constData(), QFile::encodeName(staged).constData()) != 0 &&
        !QFile::copy(self, staged))
        return 1;
    const QString build = QCoreApplication::applicationDirPath();
    for (const char* folder : {"images", "Welcome", "ADS"})
        QFile::link(build + QLatin1Char('/') + QLatin1String(folder),
                    program + QLatin1Char('/') + QLatin1String(folder));
    QString settings;
    for (const char* key : {"Setting_ServerHost", "UpdateServer", "Lang_INTERFACE_HOST", "StoreReturnHost"})
        settings += QLatin1String(key) + QLatin1Char('\t') + host + QLatin1Char('\n');
    settings += QStringLiteral("Setting_VERIFY_SN\t/Account/Verify.aspx\n");
    if (!WriteScrambledFile(tavi::kScrambleKey, program + QStringLiteral("/Setting.cfg"), settings)) return 1;

    // One home per case, staged once; the store files are copied in afresh
    // before each run (a refused file is moved aside by the run).
    struct Case {
        const char* name;
        QByteArray pairbook;  // empty: the program creates an empty one
        QByteArray options;
        // Used only in the printed line. It is 0 for the store set aside, and 1000 for the huge
        // options file, which comes with the ordinary store.
        int entries = 0;
    };
    std::vector<Case> cases;
    const QString keyHome = root + QStringLiteral("/keys");
    const QString keyFile = keyHome + QStringLiteral("/TAVI/protect.key");
    const QByteArray quietOptions = "[General]\nShowWelcome=false\n";
    int made = 0;
    cases.push_back({"no pairing", QByteArray(), quietOptions, 0});
    QByteArray thousand = PairbookOf(1000, 0, keyFile, &made);
    cases.push_back({"1,000 pairings", thousand, quietOptions, made});
    QByteArray largest = PairbookOf(0, kStoreLimit, keyFile, &made);
    cases.push_back({"largest store read (1 MiB)", largest, quietOptions, made});
    cases.push_back({"100 MB store (set aside)", HugePairbook(kHugeBytes), quietOptions, 0});
    cases.push_back({"100 MB options file (set aside)", thousand, HugeOptions(kHugeBytes), 1000});
    // Read only after the stores are built, because sealing their PINs is the step here that
    // involves this key file. Each run gets the same bytes, so the child can unseal what this
    // process sealed.
    QFile key(keyFile);
    if (!key.open(QIODevice::ReadOnly)) return 1;
    const QByteArray keyBytes = key.readAll();

    for (const Case& c : cases) {
        // Without --only the text is empty, which every name contains, so all cases run. The match
        // is case-sensitive.
        if (!QString::fromUtf8(c.name).contains(only)) continue;
        std::vector<double> shown;
        std::vector<double> exits;
        std::vector<double> peaks;
        qsizetype readNames = 0;
        qsizetype skippedNames = 0;
        for (int run = 0; run < runs; ++run) {
            // Removed at the end of each pass together with whatever the run wrote or moved aside,
            // so no run sees the files of an earlier one.
            QTemporaryDir homeDir;
            const QString home = homeDir.path();
            const QString data = home + QStringLiteral("/data");
            for (const char* sub : {"data/TAVI/game/games", "config", "cache", "run"})
                QDir().mkpath(home + QLatin1Char('/') + QLatin1String(sub));
            // The XDG runtime folder is expected to be open to its owner alone.
            QFile::setPermissions(home + QStringLiteral("/run"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            const QString sealed = tavi::ProtectText(QStringLiteral("secret"), keyFile);
            // The chain stops at the first step that fails and ends the whole benchmark. A case
            // with an empty pairbook skips the last write, which is not a failure.
            if (!WriteFile(data + QStringLiteral("/TAVI/protect.key"), keyBytes) ||
                !QFile::setPermissions(data + QStringLiteral("/TAVI/protect.key"),
                                       QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
                !WriteScrambledFile(tavi::kScrambleKey,
                                    data + QStringLiteral("/TAVI/game/games/MyGame_enu.txt"),
                                    QStringLiteral("[CONFIG]\nLOGINUSERID=player\nLOGINPASSWORD=") + sealed +
                                        QStringLiteral("\nAUTOLOGIN=1\n[DATA]\n")) ||
                !WriteFile(data + QStringLiteral("/TAVI/TAVI.dat"), c.options) ||
                (!c.pairbook.isEmpty() &&
                 !WriteFile(data + QStringLiteral("/TAVI/pairbook.config"), c.pairbook)))
                return 1;

            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), home);
            env.insert(QStringLiteral("XDG_DATA_HOME"), data);
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
            env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("AVAHI_COMPAT_NOWARN"), QStringLiteral("1"));
            // Flags already set by the caller win, so a run can be tried with other browser
            // options.
            if (!env.contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")))
                env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                           QStringLiteral("--disable-gpu --no-sandbox"));
            // With a proxy inherited from the caller, requests to the loopback service could be
            // sent to it instead.
            for (const char* name :
                 {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                env.remove(QLatin1String(name));

            QProcess child;
            child.setProcessEnvironment(env);
            child.setWorkingDirectory(program);
            // The marker line is searched for in one stream, whichever of the two outputs the
            // child writes it to.
            child.setProcessChannelMode(QProcess::MergedChannels);
            QElapsedTimer clock;
            // Started before the child, so the figure includes creating the process and loading
            // the program.
            clock.start();
            child.start(staged, {QStringLiteral("--child")});
            const std::string status = "/proc/" + std::to_string(child.processId()) + "/status";
            Run r;
            QByteArray out;
            bool reached = false;
            while (clock.elapsed() < 120000) {
                // Waits at most 5 ms, so memory is sampled steadily even while the child is
                // silent, and output is handled as soon as it comes.
                child.waitForReadyRead(5);
                r.peakKiB = std::max(r.peakKiB, benchsupport::StatusKiB(status, "VmHWM"));
                // Gathered rather than searched piece by piece, since the marker may be split
                // between two reads.
                out += child.readAll();
                if (out.contains("ulexGame::ShowMe , shown")) {
                    reached = true;
                    break;
                }
                // Tested after the output was searched, so a child that prints the marker and
                // exits at once still counts as having reached it.
                if (child.state() == QProcess::NotRunning) break;
            }
            r.shownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            // Last sample before the signal; memory used while shutting down is not part of the
            // peak.
            r.peakKiB = std::max(r.peakKiB, benchsupport::StatusKiB(status, "VmHWM"));
            QElapsedTimer ending;
            ending.start();
            // The state check matters: processId() is 0 for a process that has ended, and kill
            // with 0 would signal this program's own process group.
            if (child.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
            const bool ended = child.waitForFinished(30000);
            r.exitMs = static_cast<double>(ending.nsecsElapsed()) / 1e6;
            if (!ended) {
                // Ends a child that ignored SIGTERM for 30 seconds, and waits so that it is gone
                // before the QProcess is destroyed.
                child.kill();
                child.waitForFinished(5000);
            }
            // One bad run ends the benchmark with the last 4000 bytes of the child's output, so
            // medians never rest on partial runs.
            if (!reached || !ended) {
                std::fprintf(stderr, "%s, run %d: %s\n%s\n", c.name, run,
                             reached ? "no end after SIGTERM" : "the main window never showed",
                             out.right(4000).constData());
                return 1;
            }
            // The first load's lines: a sanity check that the entries were read.
            if (run == 0) {
                const qsizetype first = out.indexOf("] Node Name: ");
                const qsizetype end = out.indexOf("ulexGame::ShowMe , shown");
                // Only the text from the first entry line up to the marker is counted. The marker
                // is known to be there, as a run without it has already returned; with no entry
                // line the text is empty and both counts are 0.
                const QByteArray load = first < 0 ? QByteArray() : out.mid(first, end - first);
                readNames = load.count("] Node Name: ");
                skippedNames = load.count("] entry skipped");
            }
            shown.push_back(r.shownMs);
            exits.push_back(r.exitMs);
            peaks.push_back(static_cast<double>(r.peakKiB));
        }
        // Medians keep one slow run from shifting the figures, and the maximum still shows it. The
        // peak is turned from KiB to MiB, so 262,144 prints as 256.
        std::printf(
            "%-34s %6d entries (%lld logged, %lld skipped): main window p50 %5.0f ms (max %5.0f), peak "
            "%4.0f MiB, SIGTERM to exit p50 %4.0f ms\n",
            c.name, c.entries, static_cast<long long>(readNames), static_cast<long long>(skippedNames),
            benchsupport::Median(shown), *std::max_element(shown.begin(), shown.end()),
            benchsupport::Median(peaks) / 1024.0, benchsupport::Median(exits));
        // Shows each case as it finishes, even when the output goes to a pipe or file and would
        // otherwise be held in the buffer.
        std::fflush(stdout);
    }
    // Also reached when --only matches no case; nothing is printed then.
    return 0;
}
