// tavi_startup_bench: how long the program takes from process start to
// " , StartSearchBonjourService" (start-up finished), with the account
// service on loopback answering at once, without and with the welcome page.
//
//   tavi_startup_bench [--runs 20]
//
// It stages a program folder holding a link to itself, a "Setting.cfg"
// that points at its in-process fake service and a stored automatic login,
// then starts itself there RUNS times per mode with "--child": the child
// runs the program's own start-up (RunProgram) and, standing in for a user
// who closes the welcome page at once, closes it as soon as its page has
// loaded. The parent times each child to the log line, ends it with
// SIGTERM, and prints p50 and p95 in milliseconds; then the same for each
// step of the start-up: the time from process start to each line the
// program's start-up writes ("main ...", and each class's first line), and
// the time since the step before, so the table shows where the start-up
// goes.
//
// The program searches for phones at start (discovery broadcasts, DNS-SD),
// so the bench runs in a private network namespace holding only lo: started
// elsewhere it starts itself again inside one, with the system bus pointing
// nowhere.
#include <fakeweb/account_service.h>
#include <httpserver.h>
#include <netns_guard.h>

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
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace {

int RunChild(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QTimer closer;
    bool asked = false;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<WelcomeMsgBox*>(w);
            if (!box || !box->isVisible() || !box->FirstView() || asked) continue;
            asked = true;
            QPointer<WelcomeMsgBox> guard(box);
            box->FirstView()->page()->runJavaScript(
                QStringLiteral("document.readyState"), [guard, &asked](const QVariant& v) {
                    if (guard && v.toString() == QLatin1String("complete")) guard->close();
                    asked = false;
                });
        }
    });
    closer.start(10);
    const int rc = tavi::shell::RunProgram(app);
    ShellOpen::ReleaseInstance();
    AppInfo::ReleaseInstance();
    return rc;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

// A start-up log line's step: for the program's own start-up lines the text
// after "main", without its leading comma and without what follows " : "
// (a path); for a class's line its "Class::Method"; for the web engine's
// first line its category; empty for other lines.
QByteArray StepOf(const QByteArray& line) {
    if (line.startsWith("main ")) {
        QByteArray step = line.mid(5).trimmed();
        if (step.startsWith(',')) step = step.mid(1).trimmed();
        const qsizetype detail = step.indexOf(" : ");
        return detail < 0 ? step : step.left(detail);
    }
    if (line.startsWith("qt.webenginecontext:")) return "qt.webenginecontext";
    qsizetype end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != ',') ++end;
    const QByteArray word = line.left(end);
    return word.contains("::") && !word.startsWith("qt.") ? word : QByteArray();
}

// Each step's times over the runs, in the order of the steps' first seen.
struct StepTimes {
    QList<QByteArray> order;
    QHash<QByteArray, std::vector<double>> atMs;
    QHash<QByteArray, std::vector<double>> sinceMs;

    // One run's steps, each with its time from process start; a step seen
    // twice in a run counts once, at its first line.
    void Add(const QList<QPair<QByteArray, double>>& run) {
        QSet<QByteArray> seen;
        double previous = 0;
        for (const auto& [step, ms] : run) {
            if (seen.contains(step)) continue;
            seen.insert(step);
            if (!order.contains(step)) order.push_back(step);
            atMs[step].push_back(ms);
            sinceMs[step].push_back(ms - previous);
            previous = ms;
        }
    }
};

void PrintSteps(const StepTimes& steps, int runs) {
    std::printf("  %-40s %5s %8s %8s %12s %12s\n", "step (log line)", "runs", "p50 at", "p95 at", "p50 since",
                "p95 since");
    for (const QByteArray& step : steps.order) {
        const std::vector<double>& at = steps.atMs[step];
        const std::vector<double>& since = steps.sinceMs[step];
        std::printf("  %-40.40s %2zu/%-2d %8.0f %8.0f %12.0f %12.0f\n", step.constData(), at.size(), runs,
                    Percentile(at, 0.50), Percentile(at, 0.95), Percentile(since, 0.50),
                    Percentile(since, 0.95));
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--child") return RunChild(argc, argv);

    if (!testnet::OnlyLoopback()) {
        if (std::getenv("TAVI_STARTUP_BENCH_NETNS") != nullptr) {
            std::fprintf(stderr, "tavi_startup_bench: no private network namespace\n");
            return 2;
        }
        setenv("TAVI_STARTUP_BENCH_NETNS", "1", 1);
        std::vector<char*> cmd = {const_cast<char*>("unshare"), const_cast<char*>("--user"),
                                  const_cast<char*>("--map-root-user"), const_cast<char*>("--net"),
                                  const_cast<char*>("sh"), const_cast<char*>("-c"),
                                  const_cast<char*>("ip link set lo up && exec \"$@\""),
                                  const_cast<char*>("tavi_startup_bench")};
        for (int i = 0; i < argc; ++i) cmd.push_back(argv[i]);
        cmd.push_back(nullptr);
        execvp(cmd[0], cmd.data());
        std::perror("tavi_startup_bench: unshare");
        return 2;
    }
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavi-tests-no-system-bus", 1);

    QCoreApplication app(argc, argv);
    int runs = 20;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String("--runs")) runs = std::clamp(args[i + 1].toInt(), 1, 1000);

    httpfixture::HttpServer server;
    if (!server.Start()) return 1;
    fakeweb::AccountService account(server, "/Account/Verify.aspx");
    account.AddUser({"player", "secret", "Demo", "User"});
    const QString host = QString::fromStdString(server.HostPort());

    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    const QString program = root + QStringLiteral("/program");
    const QString home = root + QStringLiteral("/home");
    for (const char* sub : {"program", "home/data/TAVI/game/games", "home/config", "home/cache", "home/run"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString self = QCoreApplication::applicationFilePath();
    const QString staged = program + QStringLiteral("/tavi_startup_bench");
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
    const QString data = home + QStringLiteral("/data");
    const QString sealed =
        tavi::ProtectText(QStringLiteral("secret"), data + QStringLiteral("/TAVI/protect.key"));
    if (!WriteScrambledFile(tavi::kScrambleKey, program + QStringLiteral("/Setting.cfg"), settings) ||
        sealed.isEmpty() ||
        !WriteScrambledFile(tavi::kScrambleKey, data + QStringLiteral("/TAVI/game/games/MyGame_enu.txt"),
                            QStringLiteral("[CONFIG]\nLOGINUSERID=player\nLOGINPASSWORD=") + sealed +
                                QStringLiteral("\nAUTOLOGIN=1\n[DATA]\n")))
        return 1;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!env.contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")))
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                   QStringLiteral("--disable-gpu --no-sandbox"));
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.remove(QLatin1String(name));

    for (const bool welcome : {false, true}) {
        {
            QSettings options(data + QStringLiteral("/TAVI/TAVI.dat"), QSettings::IniFormat);
            options.setValue(QStringLiteral("ShowWelcome"), welcome);
        }
        std::vector<double> times;
        StepTimes steps;
        for (int run = 0; run < runs; ++run) {
            QProcess child;
            child.setProcessEnvironment(env);
            child.setWorkingDirectory(program);
            child.setProcessChannelMode(QProcess::MergedChannels);
            QElapsedTimer clock;
            clock.start();
            child.start(staged, {QStringLiteral("--child")});
            QByteArray out;
            qsizetype lineStart = 0;
            QList<QPair<QByteArray, double>> runSteps;
            bool reached = false;
            while (!reached && clock.elapsed() < 60000) {
                child.waitForReadyRead(100);
                out += child.readAll();
                // The lines read now arrived by now: their steps take this time.
                const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                for (qsizetype end; (end = out.indexOf('\n', lineStart)) >= 0; lineStart = end + 1) {
                    const QByteArray step = StepOf(out.mid(lineStart, end - lineStart));
                    if (step.isEmpty()) continue;
                    runSteps.push_back({step, now});
                    reached = step == "StartSearchBonjourService";
                    if (reached) break;
                }
                if (child.state() == QProcess::NotRunning) break;
            }
            const double ms = reached ? runSteps.back().second : 0;
            if (child.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
            child.waitForFinished(30000);
            if (!reached) {
                std::fprintf(stderr, "run %d did not finish its start-up:\n%s\n", run, out.constData());
                return 1;
            }
            times.push_back(ms);
            steps.Add(runSteps);
        }
        std::printf(
            "start-up to StartSearchBonjourService, %s welcome page, %d runs: p50 %.0f ms, p95 %.0f ms\n",
            welcome ? "with" : "without", runs, Percentile(times, 0.50), Percentile(times, 0.95));
        PrintSteps(steps, runs);
        std::fflush(stdout);
    }
    return 0;
}
