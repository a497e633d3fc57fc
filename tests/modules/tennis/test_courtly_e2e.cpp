// The road of one game, end to end: the phone link library loads Courtly from
// a module configuration, the simulated phone switches to the game view and
// streams a generated swing over UDP, and the stroke's key reaches the
// recording input backend, with the phone told to vibrate. Runs in a network
// namespace of its own (the library binds its fixed UDP port).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <palmhub/palmlink.h>
#include <palmhub/wire.h>

#include "generated_swing.h"
#include "sim_phone.h"
#include "testfiles.h"
#include "utf16.h"

namespace {

using namespace std::chrono_literals;
namespace wire = palmhub::wire;
using Clock = std::chrono::steady_clock;

const char kConfig[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration>\n"
    "  <module_name>Tennis</module_name>\n  <module_file>libCourtly.so</module_file>\n"
    "  <module_date>20110523</module_date>\n  <view_style>\n"
    "    <force_update>1</force_update>\n    <accle_freq>80</accle_freq>\n"
    "    <view_list value=\"1\">\n      <view id=\"5\" name=\"court.png\">\n        <button_list>\n"
    "          <button id=\"8\" x=\"10\" y=\"20\" type=\"0\" name1=\"a.png\"/>\n"
    "        </button_list>\n      </view>\n    </view_list>\n  </view_style>\n</configuration>\n";

// The key-down lines of one virtual key in the recording.
int KeyDowns(const std::string& path, int vk) {
    std::ifstream in(path);
    int n = 0;
    char want[32];
    std::snprintf(want, sizeof want, "key 0x%02X ", vk);
    for (std::string line; std::getline(in, line);)
        if (line.find(want) != std::string::npos && line.find(" down") != std::string::npos) ++n;
    return n;
}

TEST(CourtlyEndToEnd, ASwingOverTheNetworkPressesTheStrokeKey) {
    const tennistest::GeneratedSwing swing = tennistest::FindSwing(tennistest::kGroupZ, false);
    ASSERT_FALSE(swing.samples.empty());
    testfiles::TempDir dir;
    const std::string record = dir.Path() + "/input.log";
    // Both the library's and the module's input layers record, not inject.
    ::setenv("TAVI_INPUT_RECORD", record.c_str(), 1);
    const std::string config = dir.Write("setting.config", kConfig);

    sim::SimPhone phone;
    sim::Session<CPalmlink> s(phone);
    ASSERT_TRUE(s.Accepted());
    ASSERT_EQ(s.link.Load_Module(testtext::U16(config).c_str(), testtext::U16(MODULE_DIR).c_str(), nullptr,
                                 nullptr),
              0);
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_VIBRATION, 1, 3000));  // the load's own
    ASSERT_TRUE(phone.SendRaw(
        sim::MakeMessage(wire::MESSAGE_TYPE_SWITCHVIEW, sim::Payload(wire::SwitchView{wire::kViewGame, 1}))));
    std::this_thread::sleep_for(200ms);

    // The phone at rest before the swing one sample every 2 ms (the socket
    // keeps up), the swing itself at its own rate.
    const double realFrom = swing.strokeMs - 300;
    const auto start = Clock::now();
    double paced = 0;
    for (const stubhost::Sample& sample : swing.samples) {
        if (sample.timeMs < realFrom) {
            paced += 2;
            std::this_thread::sleep_until(start + std::chrono::duration<double, std::milli>(paced));
        } else {
            std::this_thread::sleep_until(
                start + std::chrono::duration<double, std::milli>(paced + sample.timeMs - realFrom));
        }
        ASSERT_TRUE(phone.SendDatagram(
            sim::MakeMessage(wire::MESSAGE_TYPE_ACCELEROMETER,
                             sim::Payload(wire::Acceleration{sample.ax, sample.ay, sample.az})),
            wire::kPlayer1UdpPort));
    }
    // The link's receiving thread runs the module's detector, which under
    // ThreadSanitizer on busy cores has taken nearly a second to press a
    // stroke after its sample came.
    const auto deadline = Clock::now() + 10s;
    while (KeyDowns(record, 0x5A) == 0 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(KeyDowns(record, 0x5A), 1);
    EXPECT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_VIBRATION, 2, 2000));
    EXPECT_EQ(s.link.Unload_Module(), 0);
    ::unsetenv("TAVI_INPUT_RECORD");
}

}  // namespace
