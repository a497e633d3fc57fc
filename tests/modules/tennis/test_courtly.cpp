// The four tennis plug-ins as the host loads them (dlopen, the stub host):
// strokes of generated swings, the swing window, directions and buttons of
// the phone, events, unloading with keys held, and the joystick editions'
// start. Keys go to the recording input backend; the joystick editions run
// the real pipe server and simulated joystick, the test playing the bus's
// host and the kernel's HID listing (sim_joystick.h). Each test (each
// suite, in the sanitizer builds) runs in a process of its own, and every
// test loads and unloads its module.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <modules/tennis/joystick_link.h>

#include "generated_swing.h"
#include "module_library.h"
#include "replay.h"
#include "sim_joystick.h"
#include "stub_host.h"
#include "testfiles.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using tennistest::ExpectedStrokes;
using tennistest::FindSwing;
using tennistest::GeneratedSwing;
namespace fs = std::filesystem;
namespace host = padway::simhost;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Virtual keys as the recording backend names them.
constexpr int kVkZ = 0x5A, kVkX = 0x58, kVkC = 0x43;
constexpr int kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;
constexpr int kVkReturn = 0x0D, kVkEscape = 0x1B;
const int kStrokeKeys[3] = {kVkZ, kVkX, kVkC};  // by stroke group
const int kStrokeButtons[3] = {1, 2, 4};

// Joystick input reports as the bus's host gets them: bytes 1 to 7.
const Bytes kNeutral = {127, 127, 127, 127, 0, 0, 0};
Bytes WithButton(int button) {
    Bytes r = kNeutral;
    if (button <= 4)
        r[4] = static_cast<uint8_t>(1u << (button + 3));
    else
        r[5] = static_cast<uint8_t>(1u << (button - 5));
    return r;
}
Bytes Axes(uint8_t x, uint8_t y) { return {x, y, 127, 127, 0, 0, 0}; }

long long Micros(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

struct KeyEvent {
    long long us = 0;  // monotonic, as steady_clock
    int vk = 0;
    bool down = false;
    bool operator==(const KeyEvent& o) const { return vk == o.vk && down == o.down; }
};
void PrintTo(const KeyEvent& e, std::ostream* os) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X %s", e.vk, e.down ? "down" : "up");
    *os << text;
}
KeyEvent Down(int vk) { return {0, vk, true}; }
KeyEvent Up(int vk) { return {0, vk, false}; }
const std::vector<KeyEvent> kArrowRelease = {Up(kVkRight), Up(kVkLeft), Up(kVkUp), Up(kVkDown)};

std::vector<KeyEvent> ReadKeys(const std::string& path) {
    std::vector<KeyEvent> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        long long us = 0;
        unsigned vk = 0;
        char state[8] = {};
        if (std::sscanf(line.c_str(), "%lld key 0x%x scan %*d %7s", &us, &vk, state) == 3)
            out.push_back({us, static_cast<int>(vk), std::string(state) == "down"});
    }
    return out;
}

std::vector<KeyEvent> Only(const std::vector<KeyEvent>& events, std::initializer_list<int> vks) {
    std::vector<KeyEvent> out;
    for (const KeyEvent& e : events)
        if (std::find(vks.begin(), vks.end(), e.vk) != vks.end()) out.push_back(e);
    return out;
}

// Runs of equal reports: (report, how many in a row).
std::vector<std::pair<Bytes, size_t>> Runs(const std::vector<Bytes>& reports) {
    std::vector<std::pair<Bytes, size_t>> runs;
    for (const Bytes& r : reports) {
        if (!runs.empty() && runs.back().first == r)
            ++runs.back().second;
        else
            runs.push_back({r, 1});
    }
    return runs;
}

bool IsJoystick(const std::string& edition) { return edition.find("Pad") != std::string::npos; }
bool IsPartner(const std::string& edition) { return edition.find("Dorn") != std::string::npos; }

// Still motion with jolts: a sample of +3 g on z at each jolt time. With
// shake, a 10 Hz circle of 0.8 g in x and y all along: the high-pass motion
// never falls below 0.25 g, so a held window does not close by calming.
std::vector<stubhost::Sample> Jolts(double rateHz, double seconds, bool shake, std::vector<double> jolts) {
    std::vector<stubhost::Sample> out;
    const int n = static_cast<int>(seconds * rateHz);
    for (int i = 0; i < n; ++i) {
        stubhost::Sample s;
        const double t = i / rateHz;
        s.timeMs = 1000 * t;
        s.ax = shake ? 0.8 * std::cos(2 * M_PI * 10 * t) : 0.0;
        s.ay = shake ? 0.8 * std::sin(2 * M_PI * 10 * t) : 0.0;
        s.az = 1.0;
        for (double j : jolts)
            if (i == static_cast<int>(std::lround(j * rateHz))) s.az += 3.0;
        out.push_back(s);
    }
    return out;
}

template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = 5s) {
    const auto end = Clock::now() + timeout;
    while (!pred()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class Courtly : public ::testing::Test {
protected:
    void TearDown() override {
        Exit();
        bus_.reset();
        ::unsetenv("TAVI_INPUT_RECORD");
        ::unsetenv(modules::tennis::kHidRootVariable);
    }

    // Loads lib<edition>.so from folder and calls Mod_Init with the stub host.
    int Init(const std::string& edition, const std::string& folder = MODULE_DIR) {
        ::setenv("TAVI_INPUT_RECORD", record_.c_str(), 1);
        host_.OnRequest([this](const std::string& request) {
            if (request == "vibration") vibratedAt_ = Clock::now();
        });
        if (IsJoystick(edition)) {
            if (!bus_) bus_ = std::make_unique<simjoy::SimJoystickBus>();
            EXPECT_TRUE(bus_->ok());
            ::setenv(modules::tennis::kHidRootVariable, bus_->HidRoot().c_str(), 1);
        }
        std::string error;
        module_ = stubhost::ModuleLibrary::Open(folder + "/lib" + edition + ".so", error);
        if (!module_) {
            ADD_FAILURE() << error;
            return -1;
        }
        int result = -1;
        if (!module_->Init(&host_, result, error)) {
            ADD_FAILURE() << error;
            return -1;
        }
        if (result == 0) {
            inited_ = true;
            callbacks_ = *host_.Callbacks();
        }
        return result;
    }
    void Exit() {
        if (inited_) module_->Exit();
        inited_ = false;
    }

    // Feeds samples at their own rate from fromMs on; those before it at once.
    // With done, stops at the first sample after which it holds.
    Clock::time_point Feed(const std::vector<stubhost::Sample>& samples, double fromMs = -1,
                           const std::function<bool()>& done = nullptr) {
        const auto start = Clock::now();
        const double first = std::max(fromMs, samples.front().timeMs);
        for (const stubhost::Sample& s : samples) {
            if (s.timeMs > first)
                std::this_thread::sleep_until(
                    start + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double, std::milli>(s.timeMs - first)));
            callbacks_.Mod_OnAcclermeter(s.ax, s.ay, s.az);
            if (done && done()) break;
        }
        return start - std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double, std::milli>(first - samples.front().timeMs));
    }
    void Key(uint16_t index, uint16_t pressed) { callbacks_.Mod_OnKeyMap(index, pressed); }

    std::vector<KeyEvent> Keys() const { return ReadKeys(record_); }
    std::vector<Bytes> Inputs() const { return bus_->Inputs(); }

    testfiles::TempDir dir_;
    std::string record_ = dir_.Path() + "/input.log";
    stubhost::StubHost host_;
    std::unique_ptr<simjoy::SimJoystickBus> bus_;
    std::unique_ptr<stubhost::ModuleLibrary> module_;
    PluginCallbacks callbacks_{};
    bool inited_ = false;
    std::atomic<Clock::time_point> vibratedAt_{};
};

// --- start ---

TEST_F(Courtly, EveryEditionReportsVersionOneAndNeedsAHost) {
    for (const char* edition : {"Courtly", "CourtlyDornKeys", "CourtlyPad", "CourtlyDornPad"}) {
        SCOPED_TRACE(edition);
        std::string error;
        auto lib = stubhost::ModuleLibrary::Open(std::string(MODULE_DIR) + "/lib" + edition + ".so", error);
        ASSERT_TRUE(lib) << error;
        int16_t major = 0;
        uint16_t minor = 9;
        ASSERT_TRUE(lib->Version(major, minor));
        EXPECT_EQ(major, 1);
        EXPECT_EQ(minor, 0);
        auto init = reinterpret_cast<int (*)(PluginManager*)>(lib->Symbol("Mod_Init"));
        ASSERT_NE(init, nullptr);
        EXPECT_EQ(init(nullptr), 3);
        auto touch = reinterpret_cast<int (*)(uint8_t, TouchPoint*)>(lib->Symbol("Mod_OnTouch"));
        ASSERT_NE(touch, nullptr);
        TouchPoint p{};
        EXPECT_EQ(touch(1, &p), 1);
    }
}

TEST_F(Courtly, JoystickEditionStartsTheJoystickAndWritesNeutralFirst) {
    const auto start = Clock::now();
    ASSERT_EQ(Init("CourtlyDornPad"), 0);
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_EQ(host_.Requests(), std::vector<std::string>{"register 1.0"});
    ASSERT_TRUE(bus_->WaitFor(host::kRecordInput, 1));
    EXPECT_EQ(Inputs(), std::vector<Bytes>{kNeutral});
    EXPECT_EQ(bus_->Records(host::kRecordPlug).size(), 1u);
    EXPECT_EQ(bus_->Entries().size(), 1u);
    Exit();
    EXPECT_TRUE(bus_->WaitFor(host::kRecordUnplug, 1));
}

// Without its pipe server (the module and Padlane copied to a folder with
// no server beside them) a joystick edition fails with 9 at once and leaves
// nothing running; the host process goes on. A suite of its own: it needs a
// process that has not loaded Padlane from beside its server already.
using CourtlyAlone = Courtly;
TEST_F(CourtlyAlone, JoystickEditionWithoutItsServerGivesNine) {
    const std::string lib = dir_.Path() + "/lib";
    fs::create_directory(lib);
    fs::copy_file(std::string(MODULE_DIR) + "/libCourtlyPad.so", lib + "/libCourtlyPad.so");
    fs::copy_file(std::string(MODULE_DIR) + "/libPadlane.so", lib + "/libPadlane.so");
    bus_ = std::make_unique<simjoy::SimJoystickBus>();
    auto threads = [] {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
        return n;
    };
    const size_t before = threads();
    const auto start = Clock::now();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Init("CourtlyPad", lib), 9);
    // At once: no wait for a server to connect.
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("connect timeout"), std::string::npos);
    EXPECT_LT(Clock::now() - start, 5 * 2s);
    EXPECT_EQ(host_.RegisterCount(), 1);
    EXPECT_TRUE(WaitUntil([&] { return threads() == before; }, 2s))
        << threads() << " threads, " << before << " before";
    EXPECT_TRUE(bus_->Records(host::kRecordPlug).empty());
}

// --- strokes ---

struct SwingCase {
    const char* edition;
    int group;
    swing::Family family = swing::Family::kPoses;  // the swing model the swing comes from
};
std::string CaseName(const SwingCase& c) {
    return std::string(c.edition) + "_" + "zxc"[c.group] + (c.family == swing::Family::kJoints ? "_joints" : "");
}
void PrintTo(const SwingCase& c, std::ostream* os) { *os << CaseName(c); }

class Strokes : public Courtly, public ::testing::WithParamInterface<SwingCase> {};

// A generated swing of each stroke group presses its key or button once,
// vibrates once and releases it 1000 ms later.
TEST_P(Strokes, OneGeneratedSwingPressesItsStrokeForOneSecond) {
    const SwingCase& c = GetParam();
    const GeneratedSwing swing = FindSwing(c.group, IsPartner(c.edition), c.family);
    ASSERT_FALSE(swing.samples.empty()) << "no generated swing fits";
    ASSERT_EQ(Init(c.edition), 0);
    Feed(swing.samples, swing.strokeMs - 300);
    EXPECT_TRUE(WaitUntil([&] { return host_.VibrationCount() >= 1; }, 3s));
    EXPECT_EQ(host_.VibrationCount(), 1);

    if (IsJoystick(c.edition)) {
        const Bytes pressed = WithButton(kStrokeButtons[c.group]);
        ASSERT_TRUE(bus_->WaitFor(host::kRecordInput, 5, 10s));
        const auto records = bus_->Records(host::kRecordInput);
        // Neutral at the start; the press; at the release two writes as
        // they were, then the button cleared.
        EXPECT_EQ(Inputs(), (std::vector<Bytes>{kNeutral, pressed, pressed, pressed, kNeutral}));
        if (records.size() == 5) {
            // From the vibration, which comes before the release timer
            // starts: never less than its second (1 ms for rounding). The
            // bus sees a record after it is written, later under load.
            const auto held = records[4].seen - vibratedAt_.load();
            EXPECT_GE(held, 999ms);
        }
    } else {
        const int vk = kStrokeKeys[c.group];
        ASSERT_TRUE(WaitUntil([&] { return Only(Keys(), {vk}).size() >= 2; }, 10s));
        std::vector<KeyEvent> expected = kArrowRelease;
        expected.push_back(Down(vk));
        expected.insert(expected.end(), kArrowRelease.begin(), kArrowRelease.end());
        expected.push_back(Up(vk));
        const auto keys = Keys();
        EXPECT_EQ(keys, expected);
        const auto stroke = Only(keys, {vk});
        if (stroke.size() == 2) {
            // The release timer starts after the press: never less than
            // its second (1 ms for rounding), however late it comes.
            EXPECT_GE(stroke[1].us - stroke[0].us, 999'000);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, Strokes,
                         ::testing::Values(SwingCase{"Courtly", 0}, SwingCase{"Courtly", 1},
                                           SwingCase{"Courtly", 2}, SwingCase{"CourtlyDornKeys", 0},
                                           SwingCase{"CourtlyDornKeys", 1}, SwingCase{"CourtlyDornKeys", 2},
                                           SwingCase{"CourtlyPad", 0}, SwingCase{"CourtlyPad", 1},
                                           SwingCase{"CourtlyPad", 2}, SwingCase{"CourtlyDornPad", 0},
                                           SwingCase{"CourtlyDornPad", 1}, SwingCase{"CourtlyDornPad", 2},
                                           // Swings of the jointed-arm family, through the keyboard editions.
                                           SwingCase{"Courtly", 0, swing::Family::kJoints},
                                           SwingCase{"Courtly", 1, swing::Family::kJoints},
                                           SwingCase{"Courtly", 2, swing::Family::kJoints},
                                           SwingCase{"CourtlyDornKeys", 0, swing::Family::kJoints},
                                           SwingCase{"CourtlyDornKeys", 1, swing::Family::kJoints},
                                           SwingCase{"CourtlyDornKeys", 2, swing::Family::kJoints}),
                         [](const auto& info) { return CaseName(info.param); });

struct WindowCase {
    const char* name;
    bool shake;
    std::vector<double> jolts;    // seconds
    std::vector<long> strokesMs;  // where the strokes must come
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class SwingWindow : public Courtly, public ::testing::WithParamInterface<WindowCase> {};

// A held window closes when the motion calms (the next jolt then waits only
// for the release) or, while it keeps moving, at its 80th sample (2.06 s at
// 50 samples a second): a jolt before that is part of the held window; one
// after it opens a new window, which classifies once the emptied buffer
// holds 18 samples again (2.42 s).
TEST_P(SwingWindow, HeldWindowCloses) {
    const WindowCase& c = GetParam();
    // Moving on past the last jolt until the strokes are seen, for at most
    // 10 s more: a stroke that waits for the release is pressed with the
    // first sample after it, and a loaded machine presses the stroke before
    // it late.
    const auto samples = Jolts(50, c.jolts.back() + 10.7, c.shake, c.jolts);
    std::vector<long> expected;
    for (double ms : ExpectedStrokes(samples)) expected.push_back(std::lround(ms));
    ASSERT_EQ(expected, c.strokesMs);
    ASSERT_EQ(Init("Courtly"), 0);
    const auto seen = [&] {
        const auto keys = Only(Keys(), {kVkZ, kVkX, kVkC});
        return static_cast<size_t>(std::count_if(
                   keys.begin(), keys.end(), [](const KeyEvent& e) { return e.down; })) >= c.strokesMs.size();
    };
    const auto start = Feed(samples, -1, seen);
    // The last stroke may come a little after the last sample.
    EXPECT_TRUE(WaitUntil(seen, 10s));
    const auto strokes = Only(Keys(), {kVkZ, kVkX, kVkC});
    std::vector<KeyEvent> downs;
    for (size_t i = 0; i < strokes.size(); ++i) {
        if (!strokes[i].down) continue;
        // Each stroke comes after the one before was released.
        if (i > 0) {
            EXPECT_FALSE(strokes[i - 1].down) << i;
        }
        downs.push_back(strokes[i]);
    }
    ASSERT_EQ(downs.size(), c.strokesMs.size());
    // A stroke comes with the sample that makes it, which is never fed
    // before its time (1 ms for rounding); a loaded machine feeds it late.
    for (size_t i = 0; i < downs.size(); ++i) {
        const double ms = (downs[i].us - Micros(start)) / 1000.0;
        EXPECT_GE(ms, c.strokesMs[i] - 1) << i;
    }
    EXPECT_EQ(host_.VibrationCount(), static_cast<int>(c.strokesMs.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SwingWindow,
                         ::testing::Values(WindowCase{"Calm", false, {0.5, 1.3}, {500, 1500}},
                                           WindowCase{"EightySamples", true, {0.5, 1.3, 2.3}, {500, 2420}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the phone's buttons ---

// Up on the eight-way pad of CourtlyPad: after the press's own tick, Y = 0
// every 50 ms; the release puts Y back once.
TEST_F(Courtly, PadUpRepeatsEvery50msAndReleasesOnce) {
    ASSERT_EQ(Init("CourtlyPad"), 0);
    ASSERT_TRUE(bus_->WaitFor(host::kRecordInput, 1));
    const auto pressed = Clock::now();
    Key(1, 1);
    // Held until the bus has seen six repeats, then released: the release's
    // write is the last.
    ASSERT_TRUE(bus_->WaitFor(host::kRecordInput, 7, 5s));
    Key(1, 0);
    const auto released = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return Runs(Inputs()).size() >= 3; }));
    std::this_thread::sleep_for(100ms);

    const auto records = bus_->Records(host::kRecordInput);
    const auto runs = Runs(Inputs());
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0], (std::pair<Bytes, size_t>{kNeutral, 1}));
    EXPECT_EQ(runs[1].first, Axes(127, 0));
    EXPECT_EQ(runs[2], (std::pair<Bytes, size_t>{kNeutral, 1}));
    const size_t ups = runs[1].second;
    EXPECT_GE(ups, 6u);
    // The timer's ticks lie on a 50 ms grid and a late one is skipped, not
    // made up. The tick that first sees the press writes nothing (the skip
    // itself is tested on its own), so every up comes from a later tick,
    // due after the press and before the release: whatever a loaded
    // machine delays, there are no more ups than the hold has 50 ms steps,
    // and the k-th up is written no sooner than k steps after the press.
    const auto step = [](Clock::duration d) { return static_cast<size_t>(d / 50ms); };
    EXPECT_LE(ups, step(released - pressed) + 1);
    EXPECT_GT(records[1].seen, pressed);
    for (size_t k = 1; k < ups; ++k) EXPECT_GE(step(records[1 + k].seen - pressed), k) << "up " << k;
}

// CourtlyDornPad's buttons combine: down and right together, then right
// alone, each written at every tick; then neutral.
TEST_F(Courtly, PartnerPadCombinesDirections) {
    ASSERT_EQ(Init("CourtlyDornPad"), 0);
    ASSERT_TRUE(bus_->WaitFor(host::kRecordInput, 1));
    // Each change waits for the writes the bus must see before the next one.
    const auto runsReach = [this](size_t run, size_t count) {
        return WaitUntil([&] {
            const auto runs = Runs(Inputs());
            return runs.size() > run && runs[run].second >= count;
        });
    };
    Key(0, 1);
    Key(2, 1);
    ASSERT_TRUE(runsReach(2, 5));
    Key(0, 0);
    ASSERT_TRUE(runsReach(3, 3));
    Key(2, 0);
    ASSERT_TRUE(runsReach(4, 1));
    std::this_thread::sleep_for(100ms);

    const auto runs = Runs(Inputs());
    ASSERT_EQ(runs.size(), 5u) << ::testing::PrintToString(Inputs());
    // Per tick right (1) then down (8) are applied, each with its write.
    EXPECT_EQ(runs[0], (std::pair<Bytes, size_t>{kNeutral, 1}));
    EXPECT_EQ(runs[1], (std::pair<Bytes, size_t>{Axes(255, 127), 1}));
    EXPECT_EQ(runs[2].first, Axes(255, 255));
    EXPECT_GE(runs[2].second, 5u);
    EXPECT_EQ(runs[3].first, Axes(255, 127));
    EXPECT_GE(runs[3].second, 3u);
    EXPECT_EQ(runs[4], (std::pair<Bytes, size_t>{kNeutral, 1}));
}

struct ArrowCase {
    const char* edition;
    uint16_t key;
    int vk;
};
void PrintTo(const ArrowCase& c, std::ostream* os) { *os << c.edition; }
class Arrows : public Courtly, public ::testing::WithParamInterface<ArrowCase> {};

// The keyboard editions press the arrow again at every tick and release it once.
TEST_P(Arrows, HeldDirectionRepeatsTheArrowKey) {
    const ArrowCase& c = GetParam();
    ASSERT_EQ(Init(c.edition), 0);
    const auto pressed = Clock::now();
    Key(c.key, 1);
    // Held until the arrow has been pressed three times, then released.
    ASSERT_TRUE(WaitUntil([&] {
        const auto keys = Only(Keys(), {c.vk});
        return std::count(keys.begin(), keys.end(), Down(c.vk)) >= 3;
    }));
    Key(c.key, 0);
    const auto released = Clock::now();
    ASSERT_TRUE(WaitUntil([&] {
        const auto keys = Keys();
        return !keys.empty() && keys.back() == Up(c.vk);
    }));
    std::this_thread::sleep_for(100ms);
    const auto keys = Keys();
    ASSERT_GE(keys.size(), 4u);
    for (size_t i = 0; i + 1 < keys.size(); ++i) EXPECT_EQ(keys[i], Down(c.vk)) << i;
    EXPECT_EQ(keys.back(), Up(c.vk));
    // One press per 50 ms tick of the hold, after the press's own tick,
    // however late a loaded machine runs them (see the pad's repeat above).
    EXPECT_LE(keys.size() - 1, static_cast<size_t>((released - pressed) / 50ms) + 1);
}

INSTANTIATE_TEST_SUITE_P(Editions, Arrows,
                         ::testing::Values(ArrowCase{"Courtly", 4, kVkRight},
                                           ArrowCase{"CourtlyDornKeys", 3, kVkLeft}),
                         [](const auto& info) { return std::string(info.param.edition); });

TEST_F(Courtly, MenuButtons) {
    ASSERT_EQ(Init("CourtlyPad"), 0);
    ASSERT_TRUE(bus_->WaitFor(host::kRecordInput, 1));
    Key(10, 1);
    Key(10, 0);
    Key(8, 1);
    Key(8, 0);
    ASSERT_TRUE(bus_->WaitFor(host::kRecordInput, 5));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Inputs(), (std::vector<Bytes>{kNeutral, WithButton(8), kNeutral, WithButton(1), kNeutral}));
}

TEST_F(Courtly, MenuKeys) {
    ASSERT_EQ(Init("Courtly"), 0);
    Key(9, 1);
    Key(9, 0);
    Key(8, 1);
    EXPECT_EQ(Keys(),
              (std::vector<KeyEvent>{Down(kVkEscape), Up(kVkEscape), Down(kVkReturn), Up(kVkReturn)}));
}

// --- events ---

TEST_F(Courtly, DisconnectOrViewSwitchResetsTheJoystick) {
    ASSERT_EQ(Init("CourtlyPad"), 0);
    ASSERT_TRUE(bus_->WaitFor(host::kRecordInput, 1));
    Key(10, 1);
    callbacks_.Mod_OnEvent(1, 0);  // connected: nothing
    callbacks_.Mod_OnEvent(3, 2);
    ASSERT_TRUE(bus_->WaitFor(host::kRecordInput, 3));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Inputs(), (std::vector<Bytes>{kNeutral, WithButton(8), kNeutral}));
}

TEST_F(Courtly, EventsReleaseTheArrows) {
    ASSERT_EQ(Init("Courtly"), 0);
    callbacks_.Mod_OnEvent(1, 0);
    callbacks_.Mod_OnEvent(4, 0);
    EXPECT_TRUE(Keys().empty());
    callbacks_.Mod_OnEvent(2, 0);
    EXPECT_EQ(Keys(), kArrowRelease);
}

TEST_F(Courtly, PartnerKeysReleaseTheArrowsOnEveryEventButConnected) {
    ASSERT_EQ(Init("CourtlyDornKeys"), 0);
    callbacks_.Mod_OnEvent(1, 0);
    EXPECT_TRUE(Keys().empty());
    callbacks_.Mod_OnEvent(4, 0);
    EXPECT_EQ(Keys(), kArrowRelease);
}

// --- unloading with keys held ---

// Mod_Exit releases the stroke key and the arrow the module holds, and
// nothing of the module runs after it: no release timer a second later.
TEST_F(Courtly, ExitReleasesHeldKeysAndStopsEverything) {
    ASSERT_EQ(Init("Courtly"), 0);
    Key(4, 1);  // right, held
    Feed(Jolts(50, 0.6, false, {0.5}));
    ASSERT_TRUE(WaitUntil([&] { return !Only(Keys(), {kVkZ, kVkX, kVkC}).empty(); }, 3s));
    const auto before = Keys();
    ASSERT_EQ(Only(before, {kVkZ, kVkX, kVkC}).size(), 1u);
    ASSERT_FALSE(Only(before, {kVkRight}).empty());
    Exit();
    const long long exited = Micros(Clock::now());
    std::this_thread::sleep_for(1300ms);
    const auto keys = Keys();
    // Every key the module pressed is up, and nothing came after Mod_Exit.
    for (const int vk : {kVkZ, kVkX, kVkC, kVkLeft, kVkUp, kVkRight, kVkDown}) {
        const auto own = Only(keys, {vk});
        if (!own.empty()) {
            EXPECT_FALSE(own.back().down) << vk;
        }
    }
    EXPECT_FALSE(Only(keys, {kVkRight}).back().down);
    EXPECT_LE(keys.back().us, exited);
}

TEST_F(Courtly, ExitLeavesTheJoystickNeutralBeforeUnplugging) {
    ASSERT_EQ(Init("CourtlyPad"), 0);
    ASSERT_TRUE(bus_->WaitFor(host::kRecordInput, 1));
    Key(1, 1);  // up, held
    Feed(Jolts(50, 0.6, false, {0.5}));
    ASSERT_TRUE(WaitUntil([&] {
        const auto inputs = Inputs();
        return std::any_of(inputs.begin(), inputs.end(), [](const Bytes& b) { return b != kNeutral; });
    }));
    Exit();
    ASSERT_TRUE(bus_->WaitFor(host::kRecordUnplug, 1));
    const auto inputs = Inputs();
    ASSERT_GE(inputs.size(), 3u);
    EXPECT_NE(inputs[inputs.size() - 2], kNeutral);  // something was held
    EXPECT_EQ(inputs.back(), kNeutral);
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(Inputs().size(), inputs.size());
    const auto all = bus_->Records(host::kRecordUnplug);
    EXPECT_EQ(all.size(), 1u);
}

// --- through tavi_replay ---

struct ToolRun {
    int status = -1;
    std::string out;
};

TEST_F(Courtly, ReplayToolPlaysAGeneratedSwing) {
    const GeneratedSwing swing = FindSwing(tennistest::kGroupX, false);
    ASSERT_FALSE(swing.samples.empty());
    std::string text;
    char line[128];
    for (const stubhost::Sample& s : swing.samples) {
        std::snprintf(line, sizeof line, "%.3f %.17g %.17g %.17g\n", s.timeMs, s.ax, s.ay, s.az);
        text += line;
    }
    const std::string samples = dir_.Write("swing.txt", text);
    const std::string outPath = dir_.Path() + "/stdout";
    std::vector<std::string> args = {REPLAY_TOOL, "--record", record_,
                                     "--linger",  "1200",     std::string(MODULE_DIR) + "/libCourtly.so",
                                     samples};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string errPath = dir_.Path() + "/stderr";
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The library entry's debug texts.
    ::setenv("TAVI_LOG", "courtly=debug,off", 1);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::ifstream in(outPath);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l.substr(l.find(' ') + 1));
    EXPECT_EQ(out, (std::vector<std::string>{"register 1.0", "vibration",
                                             std::to_string(swing.samples.size()) + " samples"}));
    ::unsetenv("TAVI_LOG");
    std::ifstream err(errPath);
    std::stringstream errText;
    errText << err.rdbuf();
    EXPECT_EQ(errText.str(), "Courtly Attached\nCourtly Detached\n");
    const auto stroke = Only(Keys(), {kVkZ, kVkX, kVkC});
    ASSERT_EQ(stroke, (std::vector<KeyEvent>{Down(kVkX), Up(kVkX)}));
    // Never less than the release timer's second (1 ms for rounding).
    EXPECT_GE(stroke[1].us - stroke[0].us, 999'000);
}

}  // namespace
