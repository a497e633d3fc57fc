// The pipe client against the real server program (found by its bare name
// from the library's folder: this test program lives elsewhere) and
// against servers that misbehave. The test is the simulated bus's host, so
// it sees what reaches the joystick and which process serves it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include <padway/padlane.h>
#include <padway/pipe_wire.h>

#include "padforge_host.h"
#include "padway_env.h"

namespace wire = padway::wire;
namespace host = padway::simhost;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using Bytes = std::vector<uint8_t>;

const unsigned char kNeutral[8] = {0, 127, 127, 127, 127, 0, 0, 0};

// How long this build's client waits for its server to open the pipe.
constexpr std::chrono::milliseconds kConnectWait{padway::lane::kConnectWaitMs};

// Descriptors this process holds: a failed Connect leaves none behind.
size_t OpenFds() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

class PadlaneTest : public ::testing::Test {
protected:
    void TearDown() override { ::unsetenv("PADWAY_FAKE_MODE"); }

    // The server process behind the joystick plugged n-th.
    pid_t ServerPid(size_t n = 0) {
        EXPECT_TRUE(host_.WaitFor(host::kRecordPlug, n + 1));
        const auto plugs = host_.Records(host::kRecordPlug);
        return plugs.size() > n ? plugs[n].pid : -1;
    }
    // No pipe socket left in the runtime folder.
    bool NoPipeLeft() {
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            if (e.path().filename().string().rfind(wire::kPipeNamePrefix, 0) == 0) return false;
        return true;
    }
    pid_t FakePid() {
        std::ifstream in(dir_.File("fake.pid"));
        pid_t pid = -1;
        in >> pid;
        return pid;
    }
    int Connect(PADLANE& lane, const char* mode) {
        ::setenv("PADWAY_FAKE_MODE", mode, 1);
        const std::u16string path(FAKE_SERVER, FAKE_SERVER + std::strlen(FAKE_SERVER));
        return lane.Connect(path.c_str());
    }

    padtest::RuntimeDir dir_;
    testhost::SimHost host_{dir_.path()};
};

TEST_F(PadlaneTest, ReportsReachTheJoystickAndDisconnectUnplugs) {
    PADLANE lane;
    ASSERT_EQ(lane.Connect(u"Padkeep"), 0);
    const pid_t server = ServerPid();
    EXPECT_TRUE(NoPipeLeft());  // unlinked once the server was in

    ASSERT_EQ(lane.WriteInputReport(kNeutral, 8), 0);
    const unsigned char stroke[8] = {0, 0, 255, 127, 127, 0x10, 0, 0};
    ASSERT_EQ(lane.WriteInputReport(stroke, 8), 0);

    unsigned char out[8];
    long length = 0;
    ASSERT_EQ(lane.ReadOutputReport(out, &length), 0);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(Bytes(out, out + 8), Bytes(8, 0));
    ASSERT_TRUE(host_.SendOutput(1, {5, 6, 7, 8, 9, 10, 11}));
    ASSERT_EQ(lane.ReadOutputReport(out, &length), 0);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{0, 5, 6, 7, 8, 9, 10, 11}));

    ASSERT_TRUE(host_.WaitFor(host::kRecordInput, 2));
    const auto inputs = host_.Records(host::kRecordInput);
    EXPECT_EQ(inputs[0].payload, Bytes(kNeutral + 1, kNeutral + 8));
    EXPECT_EQ(inputs[1].payload, Bytes(stroke + 1, stroke + 8));

    lane.Disconnect();
    EXPECT_TRUE(host_.WaitFor(host::kRecordUnplug, 1));
    EXPECT_TRUE(padtest::Gone(server));  // ended and reaped
    EXPECT_EQ(lane.WriteInputReport(kNeutral, 8), -1);
    lane.Disconnect();  // harmless

    // A new Connect makes a new link with a new server.
    ASSERT_EQ(lane.Connect(u"Padkeep"), 0);
    EXPECT_NE(ServerPid(1), server);
}

TEST_F(PadlaneTest, ArgumentChecksKeepTheLink) {
    PADLANE idle;
    unsigned char out[8];
    long length = 0;
    EXPECT_EQ(idle.WriteInputReport(kNeutral, 8), -1);
    EXPECT_EQ(idle.ReadOutputReport(out, &length), -1);
    idle.Disconnect();

    PADLANE lane;
    ASSERT_EQ(lane.Connect(u"Padkeep"), 0);
    EXPECT_EQ(lane.Connect(u"Padkeep"), -1);  // a second Connect changes nothing
    for (long bad : {7L, 9L, 0L, -8L}) EXPECT_EQ(lane.WriteInputReport(kNeutral, bad), -1) << bad;
    EXPECT_EQ(lane.WriteInputReport(nullptr, 8), -1);
    EXPECT_EQ(lane.ReadOutputReport(nullptr, &length), -1);
    EXPECT_EQ(lane.ReadOutputReport(out, nullptr), -1);
    EXPECT_EQ(lane.WriteInputReport(kNeutral, 8), 0);
    EXPECT_EQ(lane.ReadOutputReport(out, &length), 0);
    ASSERT_TRUE(host_.WaitFor(host::kRecordInput, 1));
    EXPECT_EQ(host_.Records(host::kRecordInput).size(), 1u);
    EXPECT_EQ(host_.Records(host::kRecordPlug).size(), 1u);
}

TEST_F(PadlaneTest, MissingServerFailsAtOnce) {
    const size_t fds = OpenFds();
    for (const char16_t* name :
         {u"NoSuchPadkeep", u"/nonexistent/Padkeep", u"", static_cast<const char16_t*>(nullptr)}) {
        PADLANE lane;
        const auto start = Clock::now();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(lane.Connect(name), -1);
        // At once: no wait for a server to connect.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_LT(Clock::now() - start, 5 * 500ms);
    }
    EXPECT_TRUE(NoPipeLeft());
    EXPECT_EQ(OpenFds(), fds);
}

TEST_F(PadlaneTest, ServerThatNeverConnectsTimesOut) {
    const size_t fds = OpenFds();
    PADLANE lane;
    ::testing::internal::CaptureStdout();
    const auto start = Clock::now();
    EXPECT_EQ(Connect(lane, "never"), -1);
    const auto took = Clock::now() - start;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "PADWAY FIFO connect timeout, exit\n");
    // The wait for the server: never shorter (1 ms for rounding), and
    // ended by its time-out however late a loaded machine runs.
    EXPECT_GE(took, kConnectWait - 1ms);
    EXPECT_LT(took, 5 * kConnectWait);
    EXPECT_TRUE(padtest::Gone(FakePid()));  // ended and reaped
    EXPECT_TRUE(NoPipeLeft());
    EXPECT_EQ(OpenFds(), fds);
}

TEST_F(PadlaneTest, ServerWithoutTheHandshake) {
    const size_t fds = OpenFds();
    for (const char* mode : {"nohandshake", "badhandshake"}) {
        PADLANE lane;
        EXPECT_EQ(Connect(lane, mode), -1) << mode;
        EXPECT_TRUE(padtest::Gone(FakePid())) << mode;
        EXPECT_EQ(lane.WriteInputReport(kNeutral, 8), -1) << mode;
    }
    EXPECT_TRUE(NoPipeLeft());
    EXPECT_EQ(OpenFds(), fds);
}

TEST_F(PadlaneTest, ServerKilledMidSession) {
    // No SIGPIPE reaches this process: it would end the test run.
    for (bool read : {false, true}) {
        SCOPED_TRACE(read ? "read" : "write");
        PADLANE lane;
        ASSERT_EQ(lane.Connect(u"Padkeep"), 0);
        ASSERT_EQ(lane.WriteInputReport(kNeutral, 8), 0);
        const pid_t server = ServerPid(read ? 1 : 0);
        ASSERT_EQ(::kill(server, SIGKILL), 0);
        ASSERT_TRUE(host_.WaitFor(host::kRecordPlug, read ? 2 : 1));
        // The kill closes the pipe once the server has ended; the next call
        // finds out.
        ASSERT_TRUE(padtest::WaitEnded(server));
        unsigned char out[8];
        long length = 0;
        EXPECT_EQ(read ? lane.ReadOutputReport(out, &length) : lane.WriteInputReport(kNeutral, 8), -1);
        EXPECT_TRUE(padtest::Gone(server));  // reaped with the link
        EXPECT_EQ(lane.WriteInputReport(kNeutral, 8), -1);
        lane.Disconnect();
    }
}

TEST_F(PadlaneTest, CopiesShareOneLink) {
    PADLANE a;
    ASSERT_EQ(a.Connect(u"Padkeep"), 0);
    PADLANE b;
    b = a;
    PADLANE c(a);
    EXPECT_EQ(b.Connect(u"Padkeep"), -1);  // already connected through the shared link
    EXPECT_EQ(b.WriteInputReport(kNeutral, 8), 0);
    EXPECT_EQ(c.WriteInputReport(kNeutral, 8), 0);
    b.Disconnect();
    EXPECT_EQ(a.WriteInputReport(kNeutral, 8), -1);
    EXPECT_EQ(c.WriteInputReport(kNeutral, 8), -1);
    EXPECT_TRUE(host_.WaitFor(host::kRecordUnplug, 1));
    a.Disconnect();
    c.Disconnect();
    EXPECT_EQ(host_.Records(host::kRecordPlug).size(), 1u);
}

TEST_F(PadlaneTest, RefusesAnOpenRuntimeFolder) {
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0711), 0);
    PADLANE lane;
    EXPECT_EQ(lane.Connect(u"Padkeep"), -1);
    ::chmod(dir_.path().c_str(), 0700);
    EXPECT_TRUE(host_.Records().empty());
}

}  // namespace
