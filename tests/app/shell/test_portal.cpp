// Game-portal commands and the wake-up as frames over the real
// single-instance socket to a real main window (offscreen): the commands'
// edge cases, frames that must change nothing (oversized, garbage, another
// user's), frames before the window's start-up has finished, and peers that
// hold every slot of the socket.
#include "qt_programservices.h"
#include "shelltest.h"

#include <tavi/core/accountstatus.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/shell/instancechecker.h>
#include <tavi/shell/portalframe.h>
#include <tavi/shell/ulexgame.h>

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace tavi::portal;
using shelltest::S;
using shelltest::Spin;
using shelltest::WaitUntil;

namespace {

// Raw bytes on a fresh connection, then closed.
bool SendRaw(const QString& path, const QByteArray& bytes) {
    // Gives false when the connection or a write stalls for 2 seconds. The blocking waits work
    // although the server runs in this same thread, because the kernel queues the connection and
    // buffers the bytes until the event loop runs again.
    QLocalSocket s;
    s.connectToServer(path);
    if (!s.waitForConnected(2000)) return false;
    s.write(bytes);
    // One wait may pass on only part of the bytes, so this goes on until the socket's own buffer
    // is empty; the 70000-byte frame of BadFramesChangeNothing needs that.
    while (s.bytesToWrite() > 0)
        if (!s.waitForBytesWritten(2000)) return false;
    s.disconnectFromServer();
    return true;
}

// kMaxClients connections that send nothing, as a client that holds every
// slot of the socket.
std::vector<std::unique_ptr<QLocalSocket>> IdlePeers(const QString& path) {
    // All or nothing: one failed connection gives an empty vector, so the caller has to check the
    // size. The connections stay open as long as the returned vector owns the sockets.
    std::vector<std::unique_ptr<QLocalSocket>> peers;
    for (int i = 0; i < CInstanceChecker::kMaxClients; ++i) {
        auto peer = std::make_unique<QLocalSocket>();
        peer->connectToServer(path);
        if (!peer->waitForConnected(2000)) return {};
        peers.push_back(std::move(peer));
    }
    return peers;
}

// tavi_portalsend of the build, on socket path; its exit status (-1 when
// it did not end).
int PortalSend(const QString& path, const QStringList& args) {
    // The tool's output goes straight to the test's own, so its messages stand next to a failure.
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(GetProgramFolder() + QStringLiteral("/tavi_portalsend"),
               QStringList{QStringLiteral("--socket"), path} + args);
    if (!tool.waitForStarted(10000)) return -1;
    // The socket is served by this process's event loop: keep it running.
    if (!WaitUntil([&] { return tool.state() == QProcess::NotRunning; }, 20000)) return -1;
    // A crashed tool also gives -1, so a caller that compares with 0 takes every bad end as a
    // failure.
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

// A main window that takes frames from a checker's socket.
class PortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The AppInfo object is shared by the whole process, so the flag is set again for each
        // test, before the window is built.
        AppInfo::GetInstance()->m_AutoMode = false;
        m_pChecker = std::make_unique<CInstanceChecker>(QStringLiteral("portal test"));
        // Has to come before the publishing: false means that no other checker of this name holds
        // the lock, and from here on this one does. Later checkers named "portal test" find it.
        ASSERT_FALSE(m_pChecker->FindRunningInstance());
        m_pWindow =
            std::make_unique<ulexGame>(qttest::ServicesWith(m_Status), nullptr, shelltest::QuietTimings());
        // Only from here is the socket served; a checker that merely holds the lock answers
        // nobody.
        ASSERT_TRUE(m_pChecker->PublishMainWindow(m_pWindow.get()));
        // The count rises in the same call that hands the frame to the window, so a wait on
        // m_iFrames ends after winEvent has returned. The window is the context object, which ends
        // the connection when the window is destroyed.
        QObject::connect(m_pChecker.get(), &CInstanceChecker::FrameReceived, m_pWindow.get(),
                         [this](const PortalFrame& f) {
                             ++m_iFrames;
                             m_pWindow->winEvent(f);
                         });
        // The same order as a real start. Until StartServices has run the window ignores portal
        // frames, so leaving it out would make every command test fail.
        m_pWindow->Init();
        m_pWindow->ShowMe();
        m_pWindow->StartServices();
        // Made last, so lines logged by the start-up above are not found by Logged.
        m_pLog = std::make_unique<qttest::LogCapture>(qttest::LogCapture::Echo::Previous);
    }
    void TearDown() override {
        // Reverse order of creation: the window goes while the checker and m_Status, which its
        // services were built with, still exist.
        m_pLog.reset();
        m_pWindow.reset();
        m_pChecker.reset();
    }
    // Brings the window back from hidden as well as from minimised, so each table case starts from
    // the same state. A failed ASSERT leaves only this helper, not the test that called it.
    void Reset() {
        m_pWindow->showNormal();
        Spin(20);
        ASSERT_TRUE(m_pWindow->isVisible());
        ASSERT_FALSE(m_pWindow->isMinimized());
    }
    // Sends and waits until the window has handled it.
    void Send(const PortalFrame& f) {
        // Read before sending, so the frame counts no matter how early it is handled.
        const int before = m_iFrames;
        ASSERT_TRUE(SendFrame(m_pChecker->SocketPath(), f));
        ASSERT_TRUE(WaitUntil([&] { return m_iFrames > before; }, 5000));
        // Gives state changes that the window has queued the time to take effect before the caller
        // looks.
        Spin(20);
    }
    // Whether a line logged since SetUp holds text.
    bool Logged(const QString& text) const { return m_pLog && m_pLog->Holds(text); }

    std::unique_ptr<CInstanceChecker> m_pChecker;
    // Has to outlive m_pWindow, whose services are built on it.
    AccountStatus m_Status{*AppInfo::GetInstance()};
    std::unique_ptr<ulexGame> m_pWindow;
    std::unique_ptr<qttest::LogCapture> m_pLog;
    // Frames that reached the window, whether it obeyed them or not.
    int m_iFrames = 0;
};

}  // namespace

TEST_F(PortalTest, CommandTexts) {
    // The blank in "portal test" becomes an underscore.
    EXPECT_EQ(m_pChecker->MappingName(), QStringLiteral("CInstanceChecker_MMF_portal_test"));
    // minimized and visible are the state after the frame, counted from a shown, normal window. So
    // false and true mean that nothing changed, and a minimised window still counts as visible.
    struct Case {
        const char* name;
        PortalFrame frame;
        bool minimized;
        bool visible;
    };
    // The command has to be read up to the end of the data when no zero ends it, and the lone last
    // byte must not spoil the argument.
    QByteArray odd = MakePortalCommandFrame(QStringLiteral("set;minimized")).data;
    odd.chop(2);      // no terminating zero ...
    odd.append('x');  // ... and an odd last byte
    QByteArray full = MakePortalCommandFrame(QStringLiteral("set;minimized")).data;
    // Fills up to exactly kMaxDataSize, which is still allowed. The filler stands behind the
    // terminating zero, so the command itself stays "set;minimized".
    full.append(QByteArray(static_cast<qsizetype>(kMaxDataSize) - full.size(), 'z'));
    // Several commands in one frame run in order: "minimized, then close" leaves the window hidden
    // with its minimised state kept. Fields after the argument, such as "extra", are ignored,
    // while verb and argument must match exactly.
    const Case cases[] = {
        {"plain", MakePortalCommandFrame(QStringLiteral("set;minimized")), true, true},
        {"blanks around verb, argument and ;",
         MakePortalCommandFrame(QStringLiteral("  set \t ;   minimized  ")), true, true},
        {"empty lines and fields dropped",
         MakePortalCommandFrame(QStringLiteral("\r\n;;set;;minimized;extra\r\n")), true, true},
        {"verb in capitals", MakePortalCommandFrame(QStringLiteral("SET;minimized")), false, true},
        {"other argument", MakePortalCommandFrame(QStringLiteral("set;maximized")), false, true},
        {"no ;", MakePortalCommandFrame(QStringLiteral("set minimized")), false, true},
        {"minimized, then close", MakePortalCommandFrame(QStringLiteral("set;minimized\r\nset;close")), true,
         false},
        {"dwData 3 swallowed", MakePortalCommandFrame(QStringLiteral("set;minimized"), 3), false, true},
        {"odd bytes, no terminator", PortalFrame{kWmCopyData, 0, kPortalCommandData, odd}, true, true},
        {"data of exactly 64 KiB", PortalFrame{kWmCopyData, 0, kPortalCommandData, full}, true, true},
        {"text beyond the first zero unread",
         PortalFrame{kWmCopyData, 0, kPortalCommandData,
                     MakePortalCommandFrame(QStringLiteral("x")).data +
                         MakePortalCommandFrame(QStringLiteral("set;minimized")).data.mid(4)},
         false, true},
        {"four bytes only", PortalFrame{kWmCopyData, 0, kPortalCommandData, QByteArray(4, '\0')}, false,
         true},
        {"no data", PortalFrame{kWmCopyData, 0, kPortalCommandData, {}}, false, true},
        {"activation", PortalFrame{kWmActivate, 1, 0, {}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Send(c.frame);
        EXPECT_EQ(m_pWindow->isMinimized(), c.minimized);
        EXPECT_EQ(m_pWindow->isVisible(), c.visible);
    }
    // The notice is pending until the first close hides the window. The close in the seventh case
    // used it up, and Reset does not bring it back.
    EXPECT_FALSE(m_pWindow->TrayNoticePending()) << "close hid the window with the balloon";
}

TEST_F(PortalTest, WakeUp) {
    struct Case {
        const char* name;
        PortalFrame frame;
        bool shown;
    };
    // The two parameters decide, not the message id: 0x1234 with 1000 and 1000 wakes the window,
    // while the proper id with a 999 in either place does not.
    const Case cases[] = {
        {"the wake-up", MakeWakeUpFrame(), true},
        {"any id with 1000 and 1000", PortalFrame{0x1234, 1000, 1000, {}}, true},
        {"lParam 999", PortalFrame{kWmTaviGamePortal, 1000, 999, {}}, false},
        {"wParam 999", PortalFrame{kWmTaviGamePortal, 999, 1000, {}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hidden before each frame, because the case before may have shown the window.
        m_pWindow->hide();
        Spin(20);
        Send(c.frame);
        EXPECT_EQ(m_pWindow->isVisible(), c.shown);
    }
    // A minimised window is restored.
    m_pWindow->showMinimized();
    Spin(20);
    Send(MakeWakeUpFrame());
    EXPECT_TRUE(m_pWindow->isVisible());
    EXPECT_FALSE(m_pWindow->isMinimized());
    // A second checker of the same program finds this one and wakes it.
    m_pWindow->hide();
    // The lock also tells two checkers within one process apart, so no second program is needed
    // here.
    CInstanceChecker second(QStringLiteral("portal test"));
    EXPECT_TRUE(second.FindRunningInstance());
    // The refused call must leave the first checker's socket alone: the wake-up below still has to
    // arrive there.
    EXPECT_FALSE(second.PublishMainWindow(nullptr));
    const int before = m_iFrames;
    EXPECT_TRUE(second.WakeRunningInstance());
    ASSERT_TRUE(WaitUntil([&] { return m_iFrames > before; }, 5000));
    EXPECT_TRUE(m_pWindow->isVisible());
}

TEST_F(PortalTest, WakeUpBeforeStartupFinishedIsIgnored) {
    // Stops after Init, so the start-up is unfinished. It is not connected to the checker and gets
    // its frame by a direct call.
    ulexGame early(qttest::ServicesWith(m_Status), nullptr, shelltest::QuietTimings());
    early.Init();
    early.hide();
    // True although nothing is done: an ignored wake-up still counts as handled.
    EXPECT_TRUE(early.winEvent(MakeWakeUpFrame()));
    EXPECT_FALSE(early.isVisible());
    // The fixture's window has finished its start-up and gets no frame here, so this line can only
    // come from the early one.
    EXPECT_TRUE(Logged(QStringLiteral("wake-up before the start-up finished: ignored")));
}

TEST_F(PortalTest, EightIdlePeersDoNotSwallowAFrame) {
    // A frame behind idle peers gets its turn once they are dropped after 1000 ms. That helps only
    // while the sender waits longer than this, hence the comparison below.
    EXPECT_EQ(m_pChecker->m_Timings.clientLimitMs, 1000);
    EXPECT_LT(m_pChecker->m_Timings.clientLimitMs, m_pChecker->m_Timings.sendTimeoutMs)
        << "a peer that holds a slot is let go within a start's wait";
    const QString path = m_pChecker->SocketPath();
    // send only hands the frame over; arrived looks at the window for its effect. arrived must be
    // false beforehand, or the check would prove nothing.
    struct Case {
        const char* name;
        bool hiddenFirst;
        std::function<bool()> send;
        std::function<bool()> arrived;
    };
    CInstanceChecker second(QStringLiteral("portal test"));
    ASSERT_TRUE(second.FindRunningInstance());
    const Case cases[] = {
        {"a second start's wake-up", true, [&] { return second.WakeRunningInstance(); },
         [&] { return m_pWindow->isVisible(); }},
        {"a command", false,
         [&] { return SendFrame(path, MakePortalCommandFrame(QStringLiteral("set;minimized"))); },
         [&] { return m_pWindow->isMinimized(); }},
        {"a command from tavi_portalsend", false,
         [&] {
             return PortalSend(path, {QStringLiteral("command"), QStringLiteral("set;close")}) == 0;
         },
         [&] { return !m_pWindow->isVisible(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // The wake-up is seen by the window appearing, so it has to be hidden first.
        if (c.hiddenFirst) {
            m_pWindow->hide();
            Spin(20);
        }
        // Every slot held at once. A loaded machine may serve the last peer
        // after the first one's time is up: then all go, and they try again.
        std::vector<std::unique_ptr<QLocalSocket>> peers;
        bool held = false;
        for (int attempt = 0; attempt < 5 && !held; ++attempt) {
            // Peers of a failed attempt are closed and must be gone from the checker's count, or
            // the count below would mix old and new ones.
            peers.clear();
            ASSERT_TRUE(WaitUntil([&] { return m_pChecker->Clients() == 0; }, 10000));
            peers = IdlePeers(path);
            ASSERT_EQ(peers.size(), static_cast<size_t>(CInstanceChecker::kMaxClients));
            // When the first peer is dropped before the last one is accepted, the full count is
            // never reached; the wait then runs out and the next of at most five attempts begins.
            held = WaitUntil([&] { return m_pChecker->Clients() == CInstanceChecker::kMaxClients; }, 10000);
        }
        ASSERT_TRUE(held);
        // The idle peers send nothing, so any rise from here on is the frame of this case.
        const int before = m_iFrames;
        ASSERT_TRUE(c.send());
        EXPECT_TRUE(WaitUntil([&] { return m_iFrames > before; }, 20000)) << "the frame got through";
        EXPECT_TRUE(WaitUntil(c.arrived, 5000));
        // The idle peers were let go.
        EXPECT_TRUE(WaitUntil(
            [&] {
                // The test keeps these sockets open itself, so an unconnected state means that the
                // checker closed its end.
                for (const auto& p : peers)
                    if (p->state() != QLocalSocket::UnconnectedState) return false;
                return true;
            },
            20000));
        // Neither a slot nor a place in the waiting line may stay taken, and the next case starts
        // from an empty checker.
        EXPECT_TRUE(
            WaitUntil([&] { return m_pChecker->Clients() == 0 && m_pChecker->WaitingPeers() == 0; }, 10000));
    }
    // The idle peers must go because of their time, not because of their number: a full set of
    // slots plus one waiting sender stays below the limit for "too many".
    EXPECT_TRUE(Logged(QStringLiteral("CInstanceChecker , dropped a peer that stays too long")));
    EXPECT_FALSE(Logged(QStringLiteral("dropped too many peers")));
}

TEST(Portal, UndeliverableWakeUpIsTriedTwiceAndLogged) {
    // No fixture here, so the test captures the log itself, from before the first checker on.
    qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);
    // The lock is held, but nobody serves the socket.
    CInstanceChecker first(QStringLiteral("portal test held"));
    ASSERT_FALSE(first.FindRunningInstance());
    CInstanceChecker second(QStringLiteral("portal test held"));
    ASSERT_TRUE(second.FindRunningInstance());
    // Shortens the pause between the two tries, which only costs time here.
    second.m_Timings.retryPauseMs = 10;
    EXPECT_FALSE(second.WakeRunningInstance());
    // Exactly one such line means one repeat, so two tries in all before the call gives up with
    // false.
    EXPECT_EQ(log.Matching(QStringLiteral("the running instance does not answer: trying once more")).size(),
              1);
    EXPECT_TRUE(log.Holds(
        QStringLiteral("CInstanceChecker::WakeRunningInstance , the wake-up could not be delivered")));
}

TEST_F(PortalTest, BadFramesChangeNothing) {
    const QString path = m_pChecker->SocketPath();
    // A close is used because it would hide the window if a damaged frame were carried out after
    // all.
    PortalFrame close = MakePortalCommandFrame(QStringLiteral("set;close"));

    // Over 64 KiB: the header alone is enough to drop the connection.
    QByteArray oversized = EncodeFrame(close);
    oversized[12] = 0x01;  // length 65536 + 1 ... in the low byte
    oversized[13] = 0x00;
    oversized[14] = 0x01;
    // More bytes follow than the 65537 announced, so the frame is refused for its size and not for
    // missing data.
    oversized.append(QByteArray(70000, 'a'));
    // A frame cut short, and garbage.
    QByteArray cut = EncodeFrame(close);
    // Three bytes short of the announced length: the reader keeps waiting for the rest until the
    // connection closes, and the partial command must not run.
    cut.chop(3);
    QByteArray garbage(4096, '\0');
    // A fixed seed gives the same garbage on every run.
    QRandomGenerator rng(27);
    for (char& b : garbage) b = static_cast<char>(rng.bounded(256));
    // Four bytes of 0x7f read as 2139062143, so the length is over the limit whatever the random
    // bytes were.
    garbage[12] = garbage[13] = garbage[14] = garbage[15] = '\x7f';  // a huge length

    // "hello" is the shortest case: five bytes do not even fill the 16-byte header.
    for (const QByteArray& bytes : {oversized, cut, garbage, QByteArray("hello")}) {
        Reset();
        ASSERT_TRUE(SendRaw(path, bytes));
        // No frame is expected, so there is no count to wait for; the socket simply gets a fixed
        // time to take the bytes in.
        Spin(200);
        EXPECT_TRUE(m_pWindow->isVisible());
        EXPECT_FALSE(m_pWindow->isMinimized());
    }
    EXPECT_TRUE(Logged(QStringLiteral("dropped a frame over 64 KiB")));
    // The socket still serves.
    Send(MakePortalCommandFrame(QStringLiteral("set;minimized")));
    EXPECT_TRUE(m_pWindow->isMinimized());
}

TEST_F(PortalTest, AnotherUsersPeerIsDropped) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    Reset();
    // Path and frame are made before the fork, so the child needs nothing but plain system calls.
    const QByteArray path = QFile::encodeName(m_pChecker->SocketPath());
    const QByteArray bytes = EncodeFrame(MakePortalCommandFrame(QStringLiteral("set;close")));
    // The child leaves through _exit on each path, so it never runs the exit handlers and
    // destructors of the Qt and test state it was forked with. Its exit codes 3, 4 and 5 name the
    // step that failed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // seteuid moves the file-system user along with the effective one, so setfsuid has to come
    // after it.
    if (child == 0) {
        // Effective user "nobody"; the file-system user stays root so the
        // private folder can be reached: the peer check alone must refuse.
        if (::seteuid(65534) != 0) ::_exit(3);
        ::setfsuid(0);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        // The zeroed address supplies the terminating zero, provided the path is shorter than
        // sun_path.
        std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
        // Connecting is expected to succeed even for the other user; the refusal comes when the
        // checker looks at the accepted peer.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) ::_exit(4);
        // After the write the child stays connected for 300 ms, so the checker can meet a peer
        // that is still there.
        if (::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size()) ::_exit(5);
        ::usleep(300 * 1000);
        ::_exit(0);
    }
    int status = 0;
    // Polls instead of blocking, because the event loop that serves the child's connection has to
    // keep running in this process.
    ASSERT_TRUE(WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000));
    ASSERT_TRUE(WIFEXITED(status));
    // Zero proves that the frame was really sent; otherwise an unchanged window would say nothing
    // about the peer check.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    Spin(300);
    EXPECT_TRUE(m_pWindow->isVisible());
    EXPECT_TRUE(Logged(QStringLiteral("dropped a peer of another user")));
    // The own user's frame still works.
    Send(MakePortalCommandFrame(QStringLiteral("set;minimized")));
    EXPECT_TRUE(m_pWindow->isMinimized());
}

// Every portal frame at each point of the start-up that main goes
// through: before StartServices the window is not (fully) built and obeys
// nothing; afterwards the commands act.
TEST(Portal, FramesBeforeTheStartupFinishedAreIgnored) {
    // Without the fixture the test cares for the program-wide state itself, and resets it again at
    // its end.
    qttest::ResetProgramState();
    AppInfo::GetInstance()->m_AutoMode = false;
    // Compared with >= below, so the values must stay in the order of the start-up.
    enum Phase { Login, Initialised, Shown, Finished };
    struct Command {
        const char* name;
        PortalFrame frame;
        bool wakeUp;  // starts hidden, so that showing it can be seen
        bool minimized;
        bool visible;  // after the start-up; before it, nothing changes
    };
    // minimized and visible apply to the Finished phase only; in the earlier phases each row is
    // expected to change nothing.
    const Command commands[] = {
        {"set;minimized", MakePortalCommandFrame(QStringLiteral("set;minimized")), false, true, true},
        {"set;close", MakePortalCommandFrame(QStringLiteral("set;close")), false, false, false},
        {"minimized, then close", MakePortalCommandFrame(QStringLiteral("set;minimized\r\nset;close")), false,
         true, false},
        {"unknown argument", MakePortalCommandFrame(QStringLiteral("set;maximized")), false, false, true},
        {"unknown verb", MakePortalCommandFrame(QStringLiteral("quit;close")), false, false, true},
        {"no ;", MakePortalCommandFrame(QStringLiteral("close")), false, false, true},
        {"dwData 3", MakePortalCommandFrame(QStringLiteral("set;close"), 3), false, false, true},
        {"the wake-up", MakeWakeUpFrame(), true, false, true},
    };
    struct PhaseCase {
        const char* name;
        Phase phase;
    };
    const PhaseCase phases[] = {{"during the login", Login},
                                {"during the start-up, after Init", Initialised},
                                {"during the start-up, after ShowMe", Shown},
                                {"after the start-up", Finished}};
    // Each phase gets its own checker and window, destroyed at the end of the round; this frees
    // the name for the checker of the next one.
    for (const PhaseCase& p : phases) {
        SCOPED_TRACE(p.name);
        CInstanceChecker checker(QStringLiteral("portal phases"));
        ASSERT_FALSE(checker.FindRunningInstance());
        AccountStatus status(*AppInfo::GetInstance());
        ulexGame window(qttest::ServicesWith(status), nullptr, shelltest::QuietTimings());
        // Published before Init, so frames can already arrive during the login.
        ASSERT_TRUE(checker.PublishMainWindow(&window));
        int frames = 0;
        QObject::connect(&checker, &CInstanceChecker::FrameReceived, &window, [&](const PortalFrame& f) {
            ++frames;
            window.winEvent(f);
        });
        // The steps add up: Shown runs Init and ShowMe, Login runs none of the three.
        if (p.phase >= Initialised) window.Init();
        if (p.phase >= Shown) window.ShowMe();
        if (p.phase >= Finished) window.StartServices();
        qttest::LogCapture log(qttest::LogCapture::Echo::WhenVerbose);
        for (const Command& c : commands) {
            SCOPED_TRACE(c.name);
            // The window as it is at that point: hidden until ShowMe.
            const bool shownBefore = p.phase >= Shown && !c.wakeUp;
            // showNormal also undoes what the command before did, such as minimising. The wake-up
            // starts hidden even after ShowMe, since only then can its effect be seen.
            if (shownBefore)
                window.showNormal();
            else
                window.hide();
            Spin(20);
            ASSERT_EQ(window.isVisible(), shownBefore);
            const int before = frames;
            // Cleared for each command, so a line found below belongs to this frame.
            log.Clear();
            ASSERT_TRUE(SendFrame(checker.SocketPath(), c.frame));
            ASSERT_TRUE(WaitUntil([&] { return frames > before; }, 10000));
            Spin(20);
            // The wake-up and real portal commands log that they were ignored. "dwData 3" is copy
            // data with another tag: it is swallowed without that line in each phase.
            const bool ignoredBefore = c.frame.message != kWmCopyData || c.frame.lParam == kPortalCommandData;
            if (p.phase == Finished) {
                EXPECT_EQ(window.isMinimized(), c.minimized);
                EXPECT_EQ(window.isVisible(), c.visible);
                EXPECT_FALSE(log.Holds(QStringLiteral("before the start-up finished")));
            } else {
                EXPECT_EQ(window.isVisible(), shownBefore);
                EXPECT_FALSE(window.isMinimized());
                // In the phases where the window is hidden anyway, visibility cannot show whether
                // a close ran; the notice that is still pending can.
                EXPECT_TRUE(window.TrayNoticePending()) << "no close was carried out";
                // Compares both ways: the line has to be there for ignored commands and absent for
                // "dwData 3".
                EXPECT_EQ(log.Holds(QStringLiteral("before the start-up finished: ignored")), ignoredBefore)
                    << S(log.Lines().join(QLatin1Char('\n')));
            }
        }
        // After the start-up the close commands of the table have used the notice up; before it,
        // none was carried out.
        EXPECT_EQ(window.TrayNoticePending(), p.phase != Finished);
    }
    qttest::ResetProgramState();
}

TEST(Portal, FrameCodec) {
    PortalFrame f{kWmCopyData, 7, 4, QByteArray("abc")};
    const QByteArray bytes = EncodeFrame(f);
    // Four 32-bit values, lowest byte first: message 0x4a, wParam 7, lParam 4 and data length 3,
    // then 616263 for "abc", 19 bytes in all.
    EXPECT_EQ(bytes.toHex(), QByteArray("4a000000070000000400000003000000616263"));
    FrameReader r;
    PortalFrame out;
    // Ten bytes are less than the 16 of the header, so not even the length is known yet.
    r.Append(bytes.left(10));
    EXPECT_EQ(r.Next(out), FrameReader::Result::NeedMore);
    // The other 9 bytes and a whole second frame arrive in one piece: the reader must keep what
    // lies beyond the first frame, give it at the next call, and then ask for more.
    r.Append(bytes.mid(10) + bytes);
    ASSERT_EQ(r.Next(out), FrameReader::Result::Frame);
    EXPECT_EQ(out.message, kWmCopyData);
    EXPECT_EQ(out.wParam, 7u);
    EXPECT_EQ(out.lParam, 4u);
    EXPECT_EQ(out.data, QByteArray("abc"));
    ASSERT_EQ(r.Next(out), FrameReader::Result::Frame);
    EXPECT_EQ(r.Next(out), FrameReader::Result::NeedMore);
    // A letter outside ASCII has to survive the way into the frame and back.
    EXPECT_EQ(CommandTextOf(MakePortalCommandFrame(QStringLiteral("a\u00e9")).data),
              QStringLiteral("a\u00e9"));
    // Blank and slashes become underscores while dots stay, so the name cannot act as a path.
    EXPECT_EQ(InstanceName(QStringLiteral("Ta vi/../x")), QStringLiteral("CInstanceChecker_MMF_Ta_vi_.._x"));
}
