// The Zeb link driving the real phone link library in joystick mode with
// the recording fixture module: what reaches the module from the fake
// controller, and what the module's requests get back.
#include <gtest/gtest.h>

#include <tavi/phone/zeb_proxy.h>

#include <palmhub/palmlink.h>
#include <platform/hid.h>
#include <platform/hid_fake.h>
#include <platform/input.h>


#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "utf16.h"
#include "wait_until.h"

namespace fs = std::filesystem;

namespace {

// Runs a zeb_proxy and a CPalmlink wired to each other: the proxy gets the link's address, and the
// link gets the proxy's static callbacks through JoystickOps. The fixture loads the test module,
// then connects a fake controller as player 0. Tests stream raw reports through the fake HID
// backend, wait on the proxy's report counter and compare the lines the module wrote to its log
// file.
constexpr uint16_t kVid = 0x1A2B;
constexpr uint16_t kPid = 0x3C4D;

std::vector<uint8_t> Keys(uint8_t a, uint8_t b, int8_t x = 0, int8_t y = 0, int8_t z = 0) {
    return {0x01, a, static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(z), b};
}

class ZebPalmlink : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tavi-zeblink-" + std::to_string(getpid()));
        fs::remove_all(dir);
        // The folder was emptied first, so a module.log from an earlier test in this process can't
        // add lines to this one's counts.
        fs::create_directories(dir);
        setenv("TAVI_TESTMOD_LOG", (dir / "module.log").c_str(), 1);
        setenv("TAVI_INPUT_RECORD", (dir / "input.log").c_str(), 1);
        std::ofstream(dir / "setting.config")
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration>\n"
               "  <module_name>Test</module_name>\n  <module_file>libtestmod_v5.so</module_file>\n"
               "  <view_style><accle_freq>80</accle_freq></view_style>\n</configuration>\n";

        ZebEnvironment env;
        env.hid = &hid;
        env.clock = &clock;
        env.input = &input;
        env.ids = [](uint16_t& v, uint16_t& p) {
            v = kVid;
            p = kPid;
            return true;
        };
        zeb = std::make_unique<zeb_proxy>(&link, nullptr, env);
        ops = {&zeb_proxy::CbSetVibration, &zeb_proxy::CbSetAcclerometerFreq, &zeb_proxy::CbGetConnectionState,
               zeb.get()};
        // The callbacks must be in place before Load_Module, because the module asks for the
        // connection state while it starts. No controller is connected yet at that point, hence
        // the "state 0" the first test expects.
        ASSERT_EQ(0, link.Joystick_Mode(true, &ops));
        const std::u16string config = testtext::U16((dir / "setting.config").string());
        const std::u16string modules = testtext::U16(TESTMOD_DIR);
        ASSERT_EQ(0, link.Load_Module(config.c_str(), modules.c_str(), nullptr, nullptr));
        // As the phone proxy does after a load: game view, no mouse mode.
        link.Input_Joystick_EventMsg(3, 2);
        zeb->SetMouseMode(false);

        platform::hid::FakeController c;
        c.path = "ctl";
        c.vendor = kVid;
        c.product = kPid;
        hid.Plug(c);
        // Detection is what lists the plugged controller under the name "Joystick0", so Connect
        // can only follow it.
        zeb->DetectZebDevice();
        ASSERT_EQ(0, zeb->Connect("Joystick0", 0));
    }
    void TearDown() override {
        link.Unload_Module();
        link.Joystick_Mode(false, nullptr);
        // The ops hold this object's address, so it goes only after the module is unloaded and
        // joystick mode is off.
        zeb.reset();
        unsetenv("TAVI_TESTMOD_LOG");
        unsetenv("TAVI_INPUT_RECORD");
        fs::remove_all(dir);
    }
    void Feed(const std::vector<std::vector<uint8_t>>& reports, double rate) {
        // Taken before streaming; a count read afterwards could already include some of these
        // reports, and the wait would then never reach its target.
        const long before = zeb->ReportsRead();
        hid.Stream("ctl", reports, rate, clock.NowMs() + 100);
        ASSERT_TRUE(testwait::Until([&] { return zeb->ReportsRead() >= before + static_cast<long>(reports.size()); },
                                    std::chrono::seconds(30)));
    }
    std::vector<std::string> Log(const std::string& prefix) const {
        std::vector<std::string> lines;
        std::ifstream in(dir / "module.log");
        for (std::string l; std::getline(in, l);)
            if (l.rfind(prefix, 0) == 0) lines.push_back(l);
        return lines;
    }

    fs::path dir;
    platform::hid::ManualClock clock;
    platform::hid::FakeBackend hid{clock};
    platform::input::RecordingBackend input{""};
    CPalmlink link;
    JoystickOps ops{};
    std::unique_ptr<zeb_proxy> zeb;
};

}  // namespace

TEST_F(ZebPalmlink, ReportsReachTheModule) {
    // The connection-state request during the module's start got 0.
    EXPECT_EQ(std::vector<std::string>{"state 0"}, Log("state "));
    // Key 9 alone is never passed on; key 0 (byte A 0x20) is.
    Feed({Keys(0x00, 0x04), Keys(0x00, 0x00), Keys(0x20, 0x00), Keys(0x00, 0x00)}, 10);
    EXPECT_EQ((std::vector<std::string>{"key 0 1", "key 0 0"}), Log("key "));
    // Accelerations scaled, clamped, Z turned.
    Feed({Keys(0, 0, 127, -128, 127)}, 10);
    // -128 lies further from zero than 127, yet both end at 2.3700 in size, which shows the clamp.
    // Z went in as 127 and comes out negative.
    EXPECT_EQ("acc 2.3700 -2.3700 -2.3700", Log("acc ").back());
    // 9 and 1: view 12 for the module, the library's view stays the game's.
    Feed({Keys(0x40, 0x04), Keys(0, 0), Keys(0x40, 0)}, 10);
    EXPECT_EQ("event 3 12", Log("event ").back());
    // Key 1 alone, after the chord was released, arrives as an ordinary key press again.
    EXPECT_EQ("key 1 1", Log("key ").back());
}

TEST_F(ZebPalmlink, AboutEightyOfTwoHundredFiftyReportsASecondReachTheModule) {
    const size_t before = Log("acc ").size();
    // The reports lie 4 ms apart, while the configured 80 a second means one every 12.5 ms.
    // Waiting a full 12.5 ms after each passed report would let through only every fourth, about
    // 63, so the bounds below also require the leftover time to be carried over.
    Feed(std::vector<std::vector<uint8_t>>(250, Keys(0, 0, 10, 10, 10)), 250);
    const size_t passed = Log("acc ").size() - before;
    EXPECT_GE(passed, 79u);
    EXPECT_LE(passed, 81u);
}
