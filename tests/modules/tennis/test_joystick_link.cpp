// The joystick editions' link: the HID listing it waits on, and the link
// against the real pipe server and simulated joystick, with the kernel's
// HID listing played by the test (sim_joystick.h).
#include <modules/tennis/joystick_link.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <padway/descriptors.h>

#include "sim_joystick.h"
#include "testfiles.h"

namespace {

using namespace modules::tennis;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace host = padway::simhost;
using Bytes = std::vector<uint8_t>;

// Seven bytes with nothing pressed: the axes rest at 127. In the reports checked below, y is byte
// 1, and button 1 sets 0x10 in byte 4.
const Bytes kNeutral = {127, 127, 127, 127, 0, 0, 0};
const std::string kFilter = JoystickDeviceFilter(0x1209, 0x0001);

// Both ids are printed as four upper-case hex digits, zero-padded, so 0x00ef becomes 00EF. The
// colon in front and the dot behind keep the match to whole fields of a folder name.
TEST(HidListing, FilterNamesVendorAndProduct) {
    EXPECT_EQ(kFilter, ":1209:0001.");
    EXPECT_EQ(JoystickDeviceFilter(0xabcd, 0x00ef), ":ABCD:00EF.");
    EXPECT_EQ(JoystickDeviceFilter(padway::usb::kJoystickVendorId, padway::usb::kJoystickProductId), kFilter);
}

TEST(HidListing, MatchingDeviceFoldersInNameOrder) {
    testfiles::TempDir dir;
    const std::string root = dir.Path();
    // The leading bus number does not matter: 0005 matches as well as 0003. The third name differs
    // in its product, the fourth in its vendor.
    for (const char* name : {"0003:1209:0001.0002", "0005:1209:0001.0001", "0003:1209:0002.0003",
                             "0003:046D:C52B.0004", "0003:1209:0001.000a", "elsewhere"})
        fs::create_directory(root + "/" + name);
    // Its name passes the filter, so only its being a plain file keeps it out.
    dir.Write("0003:1209:0001.0009", "a file, not a device");
    // A link counts when it leads to a folder, which matters because the kernel's own listing
    // under /sys/bus/hid/devices is made of links.
    fs::create_directory_symlink(root + "/elsewhere", root + "/0003:1209:0001.000B");
    fs::create_symlink(root + "/missing", root + "/0003:1209:0001.000C");  // dangling

    DevicePathList list;
    ASSERT_TRUE(ListJoystickDevices(root, kFilter, list));
    // Plain byte order, so 000B comes before 000a: 'B' is 0x42 and 'a' is 0x61.
    EXPECT_EQ(list.paths,
              (std::vector<std::string>{root + "/0003:1209:0001.0002", root + "/0003:1209:0001.000B",
                                        root + "/0003:1209:0001.000a", root + "/0005:1209:0001.0001"}));
    EXPECT_TRUE(list.result.empty());
    // Appends.
    ASSERT_TRUE(ListJoystickDevices(root, kFilter, list));
    // Paths already in the list are not dropped the second time: 4 + 4 = 8.
    EXPECT_EQ(list.paths.size(), 8u);
}

TEST(HidListing, AnUnreadableListingLeavesTheListAlone) {
    DevicePathList list;
    list.paths = {"/keep"};
    EXPECT_FALSE(ListJoystickDevices("/nonexistent/hid", kFilter, list));
    EXPECT_EQ(list.paths, std::vector<std::string>{"/keep"});
}

TEST(HidListing, AtMostTenPathsOfAtMost255) {
    testfiles::TempDir dir;
    for (int i = 0; i < 12; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "0003:1209:0001.%04X", i);
        fs::create_directory(dir.Path() + "/" + name);
    }
    // Among the first by name, but its path is too long to keep.
    const std::string longName = "0003:1209:0001." + std::string(255 - 15, '0');
    fs::create_directory(dir.Path() + "/" + longName);
    DevicePathList list;
    ASSERT_TRUE(ListJoystickDevices(dir.Path(), kFilter, list));
    ASSERT_EQ(list.paths.size(), kMaxDevicePaths);
    EXPECT_EQ(list.paths.front(), dir.Path() + "/0003:1209:0001.0000");
    // The long name sorts between 0000 and 0001. Had it used up one of the ten places, the last
    // path kept would be 0008.
    EXPECT_EQ(list.paths.back(), dir.Path() + "/0003:1209:0001.0009");
}

TEST(HidListing, NewDeviceIsTheFirstNotListedBefore) {
    DevicePathList before;
    before.paths = {"/h/0003:1209:0001.0001", "/h/0003:1209:0001.0002"};
    DevicePathList after;
    // Two paths are new here, 0003 and 0004; the earlier one in the list wins and is stored in the
    // result of the first argument.
    after.paths = {"/H/0003:1209:0001.0001", "/h/0003:1209:0001.0002", "/h/0003:1209:0001.0003",
                   "/h/0003:1209:0001.0004"};
    // Compared without regard to case: the first one is not new.
    ASSERT_TRUE(FindNewDevicePath(after, before));
    EXPECT_EQ(after.result, "/h/0003:1209:0001.0003");

    // A device that has gone since the earlier listing is no news: only paths in the later list
    // can be new.
    DevicePathList same;
    same.paths = {"/H/0003:1209:0001.0001"};
    EXPECT_FALSE(FindNewDevicePath(same, before));
    EXPECT_TRUE(same.result.empty());

    DevicePathList none, first;
    first.paths = {"/h/x"};
    ASSERT_TRUE(FindNewDevicePath(first, none));
    EXPECT_EQ(first.result, "/h/x");
    EXPECT_FALSE(FindNewDevicePath(none, none));
}

// An empty value counts as unset. The variable belongs to the whole process, so it is cleared at
// the end lest later tests read /tmp/hid.
TEST(HidListing, RootFromTheEnvironment) {
    ::unsetenv(kHidRootVariable);
    EXPECT_EQ(HidDevicesRoot(), "/sys/bus/hid/devices");
    ::setenv(kHidRootVariable, "", 1);
    EXPECT_EQ(HidDevicesRoot(), "/sys/bus/hid/devices");
    ::setenv(kHidRootVariable, "/tmp/hid", 1);
    EXPECT_EQ(HidDevicesRoot(), "/tmp/hid");
    ::unsetenv(kHidRootVariable);
}

// Each test gets a bus of its own, and a failed assertion in SetUp keeps the test's body from
// running. Links are locals of the test bodies, so they are destroyed before the bus they talk to.
class Link : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus_.ok()); }
    // The defaults allow 20 looks 100 ms apart, about two seconds for the device to appear.
    JoystickLink::Options Options(int tries = 20, std::chrono::milliseconds interval = 100ms) const {
        JoystickLink::Options o;
        o.hidRoot = bus_.HidRoot();
        o.deviceTries = tries;
        o.lookInterval = interval;
        return o;
    }
    // An empty listing folder: no device ever shows up there.
    std::string EmptyRoot() {
        const std::string root = bus_.RuntimeDir() + "/empty-hid";
        fs::create_directory(root);
        return root;
    }

    simjoy::SimJoystickBus bus_;
};

TEST_F(Link, ConnectsToTheNewDeviceAndWritesNeutral) {
    JoystickLink link;
    std::string why;
    ASSERT_TRUE(link.ConnectJoystickDevice(Options(), &why)) << why;
    EXPECT_TRUE(link.Connected());
    // Input has to be waited for before it is read; front() on an empty list would be undefined.
    ASSERT_TRUE(bus_.WaitFor(host::kRecordInput, 1));
    EXPECT_EQ(bus_.Inputs().front(), kNeutral);
    ASSERT_EQ(bus_.Entries().size(), 1u);
    EXPECT_EQ(link.DevicePath(), bus_.Entries()[0]);

    // The callback edits the link's current report, and its return value decides whether that
    // report is written.
    link.Update([](padway::wire::JoystickReport& r) {
        r.Press(1, true);
        r.y = 0;
        return true;
    });
    link.Update([](padway::wire::JoystickReport&) { return false; });  // no change, no write
    // Write sends the current report again, changed or not, which accounts for the second pressed
    // entry below.
    link.Write();
    ASSERT_TRUE(bus_.WaitFor(host::kRecordInput, 3));
    const Bytes pressed = {127, 0, 127, 127, 0x10, 0, 0};
    EXPECT_EQ(bus_.Inputs(), (std::vector<Bytes>{kNeutral, pressed, pressed}));
    link.ResetJoystickReport();
    ASSERT_TRUE(bus_.WaitFor(host::kRecordInput, 4));
    EXPECT_EQ(bus_.Inputs().back(), kNeutral);

    link.Disconnect();
    EXPECT_FALSE(link.Connected());
    EXPECT_TRUE(bus_.WaitFor(host::kRecordUnplug, 1));
    link.Write();  // nowhere
    link.Disconnect();
    // The absence of a report cannot be waited for, so a stray one gets 50 ms to show up. The four
    // expected are neutral, pressed twice, and neutral from the reset.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(bus_.Inputs().size(), 4u);
}

TEST_F(Link, ADeviceLeftOverFromBeforeIsNotTaken) {
    // The leftover carries the same ids as the link's own device, so the filter cannot tell them
    // apart; only a listing taken before the new device appears can.
    const std::string leftover = bus_.AddEntry(0x1209, 0x0001);
    bus_.AddEntry(0x046D, 0xC52B);
    JoystickLink link;
    ASSERT_TRUE(link.ConnectJoystickDevice(Options()));
    EXPECT_NE(link.DevicePath(), leftover);
    EXPECT_NE(link.DevicePath().find(":1209:0001."), std::string::npos);
    EXPECT_EQ(bus_.Entries().size(), 3u);
}

TEST_F(Link, NoNewDeviceEndsTheServerAfterTheLastLook) {
    JoystickLink::Options o = Options(4, 100ms);
    o.hidRoot = EmptyRoot();
    JoystickLink link;
    std::string why;
    const auto start = simjoy::Clock::now();
    EXPECT_FALSE(link.ConnectJoystickDevice(o, &why));
    // Four looks, each followed by its wait.
    EXPECT_GE(simjoy::Clock::now() - start, 400ms);
    EXPECT_NE(why.find("after 4 looks"), std::string::npos) << why;
    EXPECT_FALSE(link.Connected());
    EXPECT_TRUE(bus_.WaitFor(host::kRecordUnplug, 1));  // the server ended and unplugged
    // The neutral report goes out only once a device is found, so a failed connect writes nothing.
    EXPECT_TRUE(bus_.Inputs().empty());
    // And the link can try again.
    ASSERT_TRUE(link.ConnectJoystickDevice(Options()));
}

TEST_F(Link, AMissingServerFailsAtOnce) {
    JoystickLink::Options o = Options();
    o.serverProgram = u"NoSuchPadkeep";
    JoystickLink link;
    std::string why;
    const auto start = simjoy::Clock::now();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(link.ConnectJoystickDevice(o, &why));
    // At once: no wait for a server to connect.
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("connect timeout"), std::string::npos);
    EXPECT_LT(simjoy::Clock::now() - start, 5 * 1s);
    EXPECT_NE(why.find("pipe server"), std::string::npos) << why;
    EXPECT_TRUE(bus_.Records(host::kRecordPlug).empty());
}

TEST_F(Link, DisconnectEndsTheWaitForTheDevice) {
    // Left alone, the looks would take 100 x 1 s; finishing within 10 s shows that Disconnect cut
    // them short.
    JoystickLink::Options o = Options(100, 1000ms);
    o.hidRoot = EmptyRoot();
    JoystickLink link;
    // Starts true, so that a false can only have come from the connect call.
    std::atomic<bool> result{true};
    const auto start = simjoy::Clock::now();
    std::thread loader([&] { result = link.ConnectJoystickDevice(o); });
    // The plug record shows the server is already running, so Disconnect arrives during the
    // connect and not before it.
    ASSERT_TRUE(bus_.WaitFor(host::kRecordPlug, 1));
    link.Disconnect();
    loader.join();
    EXPECT_FALSE(result);
    EXPECT_LT(simjoy::Clock::now() - start, 10s);
    EXPECT_TRUE(bus_.WaitFor(host::kRecordUnplug, 1));
}

// Reports changed and written from several threads at once: each change
// goes out whole, once, and the pipe carries every one.
TEST_F(Link, ChangesFromSeveralThreadsAreWrittenWhole) {
    JoystickLink link;
    ASSERT_TRUE(link.ConnectJoystickDevice(Options()));
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop goes on changing t while the
        // threads run.
        threads.emplace_back([&link, t] {
            for (int i = 0; i < kRounds; ++i) {
                for (bool down : {true, false}) {
                    link.Update([&](padway::wire::JoystickReport& r) {
                        r.Press(t + 1, down);
                        // Each thread has its own button and Rz value: t = 2 presses button 3 with
                        // Rz 33, and its release puts Rz back to 127.
                        r.rz = static_cast<uint8_t>(down ? 16 * t + 1 : 127);
                        return true;
                    });
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    link.ResetJoystickReport();
    // The neutral report of the connect, 4 x 100 x 2 changes, and the reset: 802.
    const size_t expected = 1 + kThreads * kRounds * 2 + 1;
    ASSERT_TRUE(bus_.WaitFor(host::kRecordInput, expected, 20s));
    const auto inputs = bus_.Inputs();
    EXPECT_EQ(inputs.size(), expected);
    EXPECT_EQ(inputs.back(), kNeutral);
    // Every report is one the threads could have made: Rz set by the thread
    // whose button went down last.
    for (const Bytes& r : inputs) {
        // The size is asserted first because the checks below index into the report. They cover
        // bytes no thread changes, plus the low half of byte 4, as buttons 1 to 4 sit in its high
        // half. Rz and the buttons depend on how the threads interleave.
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(r[0], 127);
        EXPECT_EQ(r[1], 127);
        EXPECT_EQ(r[3], 127);
        EXPECT_EQ(r[5], 0);
        EXPECT_EQ(r[4] & 0x0F, 0);
    }
    EXPECT_TRUE(link.Connected());  // the server never saw a torn request
}

}  // namespace
