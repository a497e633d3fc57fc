// tavi_webpage_bench: the program's start-up and the first showing of its
// web pages, as a person sees them on a real X server with a window
// manager: process start to " , StartSearchBonjourService", and the time
// from a click (sent through the X server) to the page drawn on the screen,
// for the Account tab and for the first game's detail view (the game's
// Operation page, the page a game's detail opens on).
//
//   tavi_webpage_bench [--runs 10] [--program LABEL=PATH]...
//
// Each PATH is a tavi_webpage_bench binary of some build (its own folder
// holding the build's pictures); by default this one. The programs run in
// turn, run by run, so that one sitting compares them under the same load
// (a build of another commit: add this file and its CMake lines there and
// build the target). Every start gets a fresh home: a stored automatic
// login, no welcome page, a catalogue of four games, all served on
// loopback by the driver (the account site's home page, the games'
// Operation pages, which come with their pictures, and their descriptions
// show a green field the screen is watched for).
//
// A start runs the binary with "--child account" or "--child detail": the
// child runs the program's own start-up (RunProgram) and, a second after
// the main window shows (before the advertisement comes up), clicks the
// Account tab, or the Home tab and then the picture of the home list's
// first game (once its picture is in), with the XTest extension. A thread of its own, on its own X connection, sends the
// click and reads the screen every 2 ms until the page's green shows (at
// most 10 s; a page never drawn counts as missing). The driver prints p50
// and p95 per program.
//
// The program searches for phones at start, so the bench runs in a private
// network namespace holding only lo, under an X server of its own (Xvfb
// through xvfb-run) with openbox: started elsewhere it starts itself again
// there.
#include <fakeweb/account_pages.h>
#include <fakeweb/account_service.h>
#include <fakeweb/catalogue_writer.h>
#include <fakeweb/demo_site.h>
#include <fakeweb/download_server.h>
#include <httpserver.h>
#include <netns_guard.h>
#include <percentile.h>

#include <tavi/account/accountsetting.h>
#include <tavi/catalogue/detailtab.h>
#include <tavi/catalogue/gamedetail.h>
#include <tavi/catalogue/gamelistitem.h>
#include <tavi/catalogue/gamelistview.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/dataprotect.h>
#include <tavi/core/scrambler.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/shellopen.h>
#include <tavi/shell/tabhome.h>
#include <tavi/shell/taviprogram.h>
#include <tavi/shell/ulexgame.h>
#include <tavi/ui/welcomemsgbox.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr char kAccountPage[] = "/Account/Verify.aspx";
// The green of the pages the bench serves, as X reads it back.
constexpr unsigned kGreen[3] = {0x00, 0xc0, 0x00};
constexpr char kResultLine[] = "tavi_webpage_bench: shown ";

using Clock = std::chrono::steady_clock;

// A click at (x, y) through the X server, then the screen read at target
// until it shows the green: the milliseconds from the button's release,
// -1 when it never shows within 10 s.
unsigned long PixelAt(Display* dpy, QPoint at) {
    unsigned long p = 0;
    if (XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), at.x(), at.y(), 1, 1, AllPlanes, ZPixmap)) {
        p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
    }
    return p & 0xffffff;
}

// Also sets *drawnMs to the time from the release to the first change of
// the clicked button's own pixels (the window drawn again after the
// click's work), -1 when they never change.
double ClickAndWatch(QPoint click, QPoint target, double* drawnMs) {
    *drawnMs = -1;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return -1;
    const Window root = DefaultRootWindow(dpy);
    XTestFakeMotionEvent(dpy, -1, click.x(), click.y(), 0);
    XSync(dpy, False);
    // The button under the pointer as it looks before the click.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const QPoint mark = click + QPoint(0, 8);
    const unsigned long before = PixelAt(dpy, mark);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    XTestFakeButtonEvent(dpy, 1, False, 0);
    XSync(dpy, False);
    const Clock::time_point released = Clock::now();
    double shown = -1;
    while (Clock::now() - released < std::chrono::seconds(10)) {
        if (*drawnMs < 0 && PixelAt(dpy, mark) != before)
            *drawnMs = std::chrono::duration<double, std::milli>(Clock::now() - released).count();
        if (XImage* img = XGetImage(dpy, root, target.x(), target.y(), 1, 1, AllPlanes, ZPixmap)) {
            const unsigned long p = XGetPixel(img, 0, 0);
            XDestroyImage(img);
            const unsigned c[3] = {static_cast<unsigned>((p >> 16) & 0xff), static_cast<unsigned>((p >> 8) & 0xff),
                                   static_cast<unsigned>(p & 0xff)};
            bool green = true;
            for (int i = 0; i < 3; ++i) green = green && (c[i] > kGreen[i] ? c[i] - kGreen[i] : kGreen[i] - c[i]) < 24;
            if (green) {
                shown = std::chrono::duration<double, std::milli>(Clock::now() - released).count();
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XCloseDisplay(dpy);
    return shown;
}

// The child's person: waits for the main window, then clicks and watches
// from a thread of its own, so a busy GUI thread delays the page, never the
// clock. Boxes that come up meanwhile are closed.
class Person : public QObject {
public:
    explicit Person(bool detail) : m_bDetail(detail) {
        connect(&m_Tick, &QTimer::timeout, this, [this] { Tick(); });
        m_Tick.start(10);
    }
    ~Person() override {
        if (m_Watcher.joinable()) m_Watcher.join();
    }

private:
    void Tick() {
        // TAVI_WEBPAGE_BENCH_SHOT=FILE: the screen as the watch ended, in
        // FILE-account.png or FILE-detail.png.
        if (m_bDone.exchange(false) && qEnvironmentVariableIsSet("TAVI_WEBPAGE_BENCH_SHOT") && screen())
            screen()->grabWindow(0).save(qEnvironmentVariable("TAVI_WEBPAGE_BENCH_SHOT") +
                                         (m_bDetail ? QStringLiteral("-detail.png") : QStringLiteral("-account.png")));
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            if (auto* box = qobject_cast<WelcomeMsgBox*>(w)) box->close();
        }
        ulexGame* main = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* g = qobject_cast<ulexGame*>(w); g && g->isVisible()) main = g;
        if (!main || m_bStarted) return;
        if (!m_Shown.isValid()) m_Shown.start();
        if (m_Shown.elapsed() < 1000) return;
        TabHome* home = main->Home();
        if (!m_bDetail) {
            Start(Centre(main->TabButton(3)), home->AccountPage()->mapToGlobal(QPoint(5 + 435, 40 + 270)));
            return;
        }
        // The home tab first, then the game's picture once its tile shows.
        if (!m_bHomeClicked) {
            m_bHomeClicked = true;
            ClickOnly(Centre(main->TabButton(0)));
            return;
        }
        // The home list shows the games of its own choice: its first tile
        // whose picture is in.
        GameListItem* tile = nullptr;
        for (GameListItem* t : home->ListView()->ListItems())
            if (t->isVisible() && t->PictureButton()->isVisible() && t->LoadingIcon()->isHidden()) {
                tile = t;
                break;
            }
        if (!tile) {
            if (m_Shown.elapsed() > 9000) {
                m_bStarted = true;
                std::printf("%s-3 -1\n", kResultLine);
                std::fflush(stdout);
            }
            return;
        }
        Start(Centre(tile->PictureButton()), home->DetailPanel()->Tab()->mapToGlobal(QPoint(277, 180)));
    }
    static QScreen* screen() { return QGuiApplication::primaryScreen(); }
    static QPoint Centre(QWidget* w) { return w->mapToGlobal(w->rect().center()); }
    void ClickOnly(QPoint at) {
        if (Display* dpy = XOpenDisplay(nullptr)) {
            XTestFakeMotionEvent(dpy, -1, at.x(), at.y(), 0);
            XTestFakeButtonEvent(dpy, 1, True, 0);
            XTestFakeButtonEvent(dpy, 1, False, 20);
            XSync(dpy, False);
            XCloseDisplay(dpy);
        }
    }
    void Start(QPoint click, QPoint target) {
        m_bStarted = true;
        m_Watcher = std::thread([this, click, target] {
            double drawn = -1;
            const double ms = ClickAndWatch(click, target, &drawn);
            m_bDone = true;
            QThread::msleep(200);
            std::printf("%s%.1f %.1f\n", kResultLine, ms, drawn);
            std::fflush(stdout);
        });
    }

    bool m_bDetail;
    QTimer m_Tick;
    QElapsedTimer m_Shown;
    bool m_bHomeClicked = false;
    bool m_bStarted = false;
    std::atomic<bool> m_bDone{false};
    std::thread m_Watcher;
};

int RunChild(int argc, char** argv, bool detail) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    int rc = 0;
    {
        Person person(detail);
        rc = tavi::shell::RunProgram(app);
    }
    ShellOpen::ReleaseInstance();
    AppInfo::ReleaseInstance();
    return rc;
}

// Starts this program again inside a private network namespace holding only
// lo, under an X server of its own.
int Reexec(int argc, char** argv) {
    if (std::getenv("TAVI_WEBPAGE_BENCH_INSIDE") != nullptr) {
        std::fprintf(stderr, "tavi_webpage_bench: no private network namespace\n");
        return 2;
    }
    setenv("TAVI_WEBPAGE_BENCH_INSIDE", "1", 1);
    std::vector<char*> cmd = {const_cast<char*>("unshare")};
    if (getuid() != 0) {
        cmd.push_back(const_cast<char*>("--user"));
        cmd.push_back(const_cast<char*>("--map-root-user"));
    }
    for (const char* a : {"--net", "sh", "-c",
                          "ip link set lo up && exec xvfb-run -a -s \"-screen 0 1280x1024x24 -noreset -nolisten "
                          "tcp\" \"$@\"",
                          "tavi_webpage_bench"})
        cmd.push_back(const_cast<char*>(a));
    for (int i = 0; i < argc; ++i) cmd.push_back(argv[i]);
    cmd.push_back(nullptr);
    execvp(cmd[0], cmd.data());
    std::perror("tavi_webpage_bench: unshare");
    return 2;
}

// Whether a window manager runs on the display (it names its check window
// on the root window).
bool WindowManagerRuns() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
    bool found = false;
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, AnyPropertyType, &type, &format,
                               &items, &after, &data) == Success) {
            found = items > 0;
            if (data) XFree(data);
        }
    }
    XCloseDisplay(dpy);
    return found;
}

struct Program {
    QString label;
    QString binary;
    QString folder;  // the staged program folder
    std::vector<double> startup;
    std::vector<double> account;
    std::vector<double> detail;
    std::vector<double> accountDrawn;
    std::vector<double> detailDrawn;
    int missing = 0;
};

bool Stage(Program& p, const QString& root, const QString& settings) {
    p.folder = root + QStringLiteral("/program-") + p.label;
    QDir().mkpath(p.folder);
    const QString staged = p.folder + QStringLiteral("/tavi_webpage_bench");
    if (::link(QFile::encodeName(p.binary).constData(), QFile::encodeName(staged).constData()) != 0 &&
        !QFile::copy(p.binary, staged))
        return false;
    const QString build = QFileInfo(p.binary).absolutePath();
    for (const char* folder : {"images", "Welcome", "ADS"})
        QFile::link(build + QLatin1Char('/') + QLatin1String(folder),
                    p.folder + QLatin1Char('/') + QLatin1String(folder));
    return WriteScrambledFile(tavi::kScrambleKey, p.folder + QStringLiteral("/Setting.cfg"), settings);
}

// A fresh home with the stored automatic login and no welcome page.
bool FreshHome(const QString& home) {
    QDir(home).removeRecursively();
    for (const char* sub : {"data/TAVI/game/games", "config", "cache", "run"})
        QDir().mkpath(home + QLatin1Char('/') + QLatin1String(sub));
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString data = home + QStringLiteral("/data");
    const QString sealed = tavi::ProtectText(QStringLiteral("secret"), data + QStringLiteral("/TAVI/protect.key"));
    {
        QSettings options(data + QStringLiteral("/TAVI/TAVI.dat"), QSettings::IniFormat);
        options.setValue(QStringLiteral("ShowWelcome"), false);
    }
    return !sealed.isEmpty() &&
           WriteScrambledFile(tavi::kScrambleKey, data + QStringLiteral("/TAVI/game/games/MyGame_enu.txt"),
                              QStringLiteral("[CONFIG]\nLOGINUSERID=player\nLOGINPASSWORD=") + sealed +
                                  QStringLiteral("\nAUTOLOGIN=1\n[DATA]\n"));
}

struct RunResult {
    double startupMs = -1;
    double shownMs = -1;
    double drawnMs = -1;
    QByteArray output;
};

RunResult RunOnce(const Program& p, const QProcessEnvironment& env, const char* mode) {
    RunResult r;
    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(p.folder);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    child.start(p.folder + QStringLiteral("/tavi_webpage_bench"), {QStringLiteral("--child"), QLatin1String(mode)});
    qsizetype lineStart = 0;
    while (clock.elapsed() < 60000 && r.shownMs < 0) {
        child.waitForReadyRead(20);
        r.output += child.readAll();
        const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        bool done = false;
        for (qsizetype end; (end = r.output.indexOf('\n', lineStart)) >= 0; lineStart = end + 1) {
            const QByteArray line = r.output.mid(lineStart, end - lineStart);
            if (r.startupMs < 0 && line.contains("StartSearchBonjourService")) r.startupMs = now;
            if (line.startsWith(kResultLine)) {
                const QList<QByteArray> v = line.mid(static_cast<qsizetype>(sizeof(kResultLine) - 1)).split(' ');
                r.shownMs = v.value(0).toDouble();
                r.drawnMs = v.value(1).toDouble();
                done = true;
                if (r.shownMs < 0 && r.shownMs > -2.5) r.shownMs = -2;
            }
        }
        if (done || child.state() == QProcess::NotRunning) break;
    }
    if (child.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
    if (!child.waitForFinished(20000)) {
        child.kill();
        child.waitForFinished(5000);
    }
    return r;
}

void Print(const char* what, const std::vector<double>& v) {
    if (v.empty()) {
        std::printf("  %-34s      none\n", what);
        return;
    }
    std::printf("  %-34s %3zu runs  p50 %7.1f ms  p95 %7.1f ms\n", what, v.size(),
                benchsupport::Percentile(v, 0.50), benchsupport::Percentile(v, 0.95));
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--child") return RunChild(argc, argv, std::string(argv[i + 1]) == "detail");

    if (!testnet::OnlyLoopback() || std::getenv("DISPLAY") == nullptr) return Reexec(argc, argv);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavi-tests-no-system-bus", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavi-tests-no-session-bus", 1);

    QCoreApplication app(argc, argv);
    int runs = 10;
    std::vector<Program> programs;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs")) runs = std::clamp(args[i + 1].toInt(), 1, 1000);
        if (args[i] == QLatin1String("--program")) {
            const QString v = args[i + 1];
            const qsizetype eq = v.indexOf(QLatin1Char('='));
            Program p;
            p.label = eq > 0 ? v.left(eq) : QStringLiteral("p%1").arg(programs.size());
            p.binary = QFileInfo(eq > 0 ? v.mid(eq + 1) : v).absoluteFilePath();
            programs.push_back(p);
        }
    }
    if (programs.empty()) programs.push_back({QStringLiteral("this"), QCoreApplication::applicationFilePath()});

    QProcess wm;
    wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    wm.setStandardOutputFile(QProcess::nullDevice());
    wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!wm.waitForStarted(10000)) {
        std::fprintf(stderr, "tavi_webpage_bench: openbox did not start\n");
        return 1;
    }
    for (int i = 0; i < 500 && !WindowManagerRuns(); ++i) QThread::msleep(20);
    if (!WindowManagerRuns()) {
        std::fprintf(stderr, "tavi_webpage_bench: no window manager on the display\n");
        return 1;
    }

    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    httpfixture::HttpServer server;
    if (!server.Start()) return 1;
    const std::string host = server.HostPort();
    fakeweb::AccountService account(server, kAccountPage);
    account.AddUser({"player", "secret", "Demo", "User"});
    fakeweb::AccountPages pages(server);
    fakeweb::ServeDemoPages(pages);
    const std::string green = "<style>html,body{background:#00c000}</style>";
    fakeweb::PageScenario home;
    home.report = false;
    home.text = "The account's home page.";
    home.html = green;
    pages.SetPage("/member/Home.aspx", home);
    fakeweb::DownloadServer downloads(server, (root + QStringLiteral("/served")).toStdString());
    fakeweb::CatalogueText list;
    list.config = {{"UpdateTime", "2011/05/01 10:00:00"}};
    for (int n = 1; n <= 4; ++n) {
        char id[16];
        std::snprintf(id, sizeof id, "TV%06X", n);
        fakeweb::Game g = fakeweb::MakeGame(id, "Game " + std::to_string(n));
        g.Set("GameDescription", "<table bgcolor=#00c000 width=2000 height=2000><tr><td>Game</td></tr></table>");
        list.games.push_back(g);
        fakeweb::PicturePackage pictures;
        pictures.extraFiles = {{"motion_enu.html", "<html><head>" + green + "</head><body>Operation</body></html>"}};
        downloads.AddPicturePackage(id, pictures);
    }
    downloads.SetHomeList("enu", list);
    QString settings;
    for (const std::string& line : fakeweb::DemoSettings(host, kAccountPage)) {
        const size_t eq = line.find('=');
        settings += QString::fromStdString(line.substr(0, eq)) + QLatin1Char('\t') +
                    QString::fromStdString(line.substr(eq + 1)) + QLatin1Char('\n');
    }

    for (Program& p : programs)
        if (!Stage(p, root, settings)) {
            std::fprintf(stderr, "tavi_webpage_bench: cannot stage %s\n", qPrintable(p.binary));
            return 1;
        }

    const QString homeDir = root + QStringLiteral("/home");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), homeDir);
    env.insert(QStringLiteral("XDG_DATA_HOME"), homeDir + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), homeDir + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), homeDir + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), homeDir + QStringLiteral("/run"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("AVAHI_COMPAT_NOWARN"), QStringLiteral("1"));
    if (getuid() == 0) env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.remove(QLatin1String(name));

    for (int run = 0; run < runs; ++run) {
        for (Program& p : programs) {
            for (const char* mode : {"account", "detail"}) {
                if (!FreshHome(homeDir)) return 1;
                const RunResult r = RunOnce(p, env, mode);
                if (r.startupMs >= 0) p.startup.push_back(r.startupMs);
                if (r.drawnMs >= 0) (std::string(mode) == "account" ? p.accountDrawn : p.detailDrawn).push_back(r.drawnMs);
                if (r.shownMs >= 0) {
                    (std::string(mode) == "account" ? p.account : p.detail).push_back(r.shownMs);
                } else {
                    ++p.missing;
                    std::fprintf(stderr, "%s, %s, run %d: %s\n", qPrintable(p.label), mode, run,
                                 r.shownMs == -2 ? "the page was not drawn within 10 s"
                                 : r.shownMs == -3 ? "the game's tile did not show" : "no result");
                    if (std::getenv("TAVI_WEBPAGE_BENCH_VERBOSE")) std::fprintf(stderr, "%s\n", r.output.constData());
                }
            }
        }
    }
    for (const Program& p : programs) {
        std::printf("%s (%s):\n", qPrintable(p.label), qPrintable(p.binary));
        Print("start-up to StartSearchBonjourService", p.startup);
        Print("click Account -> tab drawn again", p.accountDrawn);
        Print("click Account -> page shown", p.account);
        Print("click first game -> window drawn again", p.detailDrawn);
        Print("click first game -> its page shown", p.detail);
        std::printf("  pages not drawn within 10 s: %d\n", p.missing);
    }
    std::fflush(stdout);
    wm.terminate();
    wm.waitForFinished(5000);
    return 0;
}
