// The stand-in phone's tennis strokes give the keys its .keys file lists:
// the phone link library loads the built tennis module with the demo
// game's configuration, tavi_simphone (with the sample copied beside it)
// plays the strokes at the rate that configuration asks for, and the keys
// the module presses are read from the recording input backend.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <palmhub/palmlink.h>
#include <palmhub/wire.h>

#include "fakeweb/demo_game.h"
#include "sim_phone.h"
#include "simphone_process.h"
#include "testfiles.h"
#include "utf16.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
namespace wire = palmhub::wire;
using testtext::U16;

// The X keysym names of the virtual keys a tennis module presses.
const std::map<int, std::string> kKeyNames = {
    {0x5A, "z"},    {0x58, "x"},  {0x43, "c"},    {0x25, "Left"},   {0x26, "Up"},
    {0x27, "Right"}, {0x28, "Down"}, {0x0D, "Return"}, {0x1B, "Escape"},
};

struct KeyEvent {
    std::string name;
    bool down = false;
};

// "<time> key 0x5A scan 44 down" lines of the recording, as names.
std::vector<KeyEvent> RecordedKeys(const std::string& path) {
    std::vector<KeyEvent> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(" key 0x");
        if (at == std::string::npos) continue;
        const int vk = std::stoi(line.substr(at + 7, 2), nullptr, 16);
        const bool down = line.find(" down") != std::string::npos;
        auto it = kKeyNames.find(vk);
        out.push_back({it == kKeyNames.end() ? "vk " + std::to_string(vk) : it->second, down});
    }
    return out;
}

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

size_t SampleCount(const std::string& path) {
    size_t n = 0;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') ++n;
    return n;
}

TEST(SimphoneTennis, TheStrokeSampleGivesTheListedKeys) {
    const std::string samples = std::string(SIMPHONE_BIN) + "/samples/";
    const std::vector<std::string> expected = Lines(samples + "tennis_strokes.keys");
    ASSERT_FALSE(expected.empty());
    const size_t count = SampleCount(samples + "tennis_strokes.txt");

    testfiles::TempDir dir;
    const std::string record = dir.Path() + "/input.log";
    setenv("TAVI_INPUT_RECORD", record.c_str(), 1);
    const std::string config = dir.Write("setting.config", fakeweb::DemoModuleConfig("libCourtly.so"));

    testsimphone::Process phone({"--address", "127.0.0.9", "--port", "0"});
    const int listening = phone.WaitLine("listening on 127.0.0.9:");
    ASSERT_GE(listening, 0) << phone.Errors();
    std::string line = phone.Lines()[static_cast<size_t>(listening)];
    const std::string port = line.substr(23, line.find(' ', 23) - 23);

    sim::EventLog events;
    CPalmlink link;
    link.RegisterConnectionEvent(&sim::EventLog::Callback, &events);
    link.SetPinCode(1234);
    ASSERT_EQ(link.Connect(u"127.0.0.9", U16(port).c_str()), 0);
    ASSERT_TRUE(events.WaitFor(wire::kEventAccepted, 5000));
    ASSERT_EQ(link.Load_Module(U16(config).c_str(), U16(MODULE_DIR).c_str(), nullptr, nullptr), 0);

    // The game reports its focus once its program runs (the rate first, as
    // the program tells it with the game view).
    ASSERT_GE(phone.WaitLine("sensor rate "), 0);
    phone.Send("focus");
    const int playing = phone.WaitLine("playing ");
    ASSERT_GE(playing, 0);
    EXPECT_EQ(phone.Lines()[static_cast<size_t>(playing)],
              "playing " + std::to_string(count) + " samples at " + std::to_string(fakeweb::kDemoGameSensorHz) +
                  " Hz");
    ASSERT_GE(phone.WaitLine("played ", 120000), 0);
    // Each stroke key is let go a second after its press.
    auto downs = [&] {
        std::vector<std::string> names;
        for (const KeyEvent& k : RecordedKeys(record))
            if (k.down) names.push_back(k.name);
        return names;
    };
    auto releasedLast = [&] {
        const auto keys = RecordedKeys(record);
        return !keys.empty() && !keys.back().down && keys.back().name == expected.back();
    };
    EXPECT_TRUE(testwait::Until(releasedLast, 10s, 10ms));
    EXPECT_EQ(downs(), expected);
    // The module told the phone of each stroke (and once of its loading).
    EXPECT_TRUE(testwait::Until(
        [&] {
            size_t n = 0;
            for (const std::string& l : phone.Lines()) n += l == "vibrate";
            return n == expected.size() + 1;
        },
        5s));
    EXPECT_EQ(link.Unload_Module(), 0);
    link.Disconnect();
    unsetenv("TAVI_INPUT_RECORD");
}

}  // namespace
