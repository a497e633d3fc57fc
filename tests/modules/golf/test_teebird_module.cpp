// The golf plug-ins Teebird and TeebirdDornKeys loaded as the host loads
// them, with the stub host and the recording input backend: registration,
// arming, the buttons, the touch pad, the trackers, generated swings and
// what Mod_Exit releases.
#include <modules/golf/golf_pointer.h>
#include <modules/golf/golf_swing.h>
#include <swing/golf_strokes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "module_checks.h"
#include "module_events.h"
#include "module_session.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using modtest::MakeTouch;
using modtest::ModuleSession;
namespace golf = modules::golf;

struct Edition {
    const char* name;
    int major;
    uint16_t coarse;  // the coarse tracking button
    uint16_t fine;
    uint16_t left;  // the left and right mouse buttons
    uint16_t right;
};
constexpr Edition kTeebird{"Teebird", 1, 2, 5, 3, 4};
constexpr Edition kDornKeys{"TeebirdDornKeys", 2, 5, 6, 8, 7};
constexpr Edition kEditions[] = {kTeebird, kDornKeys};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string PathOf(const Edition& e) { return std::string(MODULE_DIR) + "/lib" + e.name + ".so"; }

// The recording backend's screen centre, as arming puts the cursor there.
const std::vector<std::string> kArming = {"move_abs 32750 32737", "button left down t=0",
                                          "button left up t=0"};

// The events without the key script that the partner edition's tracking
// buttons play first.
std::vector<std::string> WithoutKeys(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.rfind("key ", 0) != 0) out.push_back(e);
    return out;
}

// Samples of one gravity, enough for the pre-filter's estimate to settle.
void Settle(ModuleSession& s, double gx, double gy, double gz, int samples = 400) {
    for (int i = 0; i < samples; ++i) s.Accelerometer(gx, gy, gz);
}

// The events once there are n of them and no more has come for a while (a
// tracker's run is over).
std::vector<std::string> First(ModuleSession& s, size_t n) {
    modtest::FirstEvents(s, n, 150ms);
    return s.Events();
}

TEST(TeebirdModule, EachEditionRegistersItsVersion) {
    for (const Edition& e : kEditions) {
        SCOPED_TRACE(e.name);
        ModuleSession s(PathOf(e));
        ASSERT_NO_FATAL_FAILURE(modtest::ExpectVersionAndNoHostRefusal(s, e.major));

        ASSERT_EQ(s.Init(), 0);
        EXPECT_EQ(s.Host().Requests(),
                  std::vector<std::string>{"register " + std::to_string(e.major) + ".0"});
        const PluginCallbacks& cb = s.Callbacks();
        EXPECT_EQ(cb.version, static_cast<uintptr_t>(e.major));
        EXPECT_EQ(cb.OnMotion, nullptr);
        EXPECT_EQ(s.Accelerometer(0, 0, 1), 1);
        EXPECT_EQ(s.Key(9, 1), 1);  // no role: consumed all the same
        EXPECT_EQ(s.Touch(MakeTouch(0, 0, 1, 1)), 1);
        EXPECT_EQ(s.Event(EVENT_CONNECTED, 0), 0);
        EXPECT_TRUE(s.Events().empty());
    }
}

TEST(TeebirdModule, HeldUprightAndLevelItArmsOnce) {
    for (const Edition& e : kEditions) {
        SCOPED_TRACE(e.name);
        ModuleSession s(PathOf(e));
        ASSERT_EQ(s.Init(), 0);
        // Without a tracking button nothing arms.
        Settle(s, 0, 1, 0);
        EXPECT_EQ(s.Host().VibrationCount(), 0);
        s.Key(e.coarse, 1);
        Settle(s, 0, 1, 0, 3);
        EXPECT_EQ(s.Host().VibrationCount(), 1);
        EXPECT_EQ(WithoutKeys(s.Events()), kArming);
        const auto times = s.TimedEvents();
        EXPECT_GE(times.back().micros - times[times.size() - 2].micros, golf::kArmClickMs * 1000);
        Settle(s, 0, 1, 0, 50);
        EXPECT_EQ(s.Host().VibrationCount(), 1);
        // The button's release disarms; the next press arms again.
        s.Key(e.coarse, 0);
        s.Key(e.coarse, 1);
        Settle(s, 0, 1, 0, 3);
        EXPECT_EQ(s.Host().VibrationCount(), 2);
        s.Key(e.coarse, 0);
    }
}

// The tilt (ComputeTiltAngle of the gravity's y and x) decides the heading:
// within 5 degrees of level arms.
TEST(TeebirdModule, OnlyALevelHeadingArms) {
    const struct {
        double tilt;  // degrees; heading = 90 - tilt, truncated
        bool arms;
    } cases[] = {{90, true}, {84.5, true}, {83.5, false}, {95.5, true}, {96.5, false}, {45, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tilt);
        ModuleSession s(PathOf(kTeebird));
        ASSERT_EQ(s.Init(), 0);
        const double r = c.tilt * M_PI / 180;
        Settle(s, -std::cos(r), std::sin(r), 0);  // no button yet: the estimate settles unseen
        s.Key(kTeebird.coarse, 1);
        s.Accelerometer(-std::cos(r), std::sin(r), 0);
        EXPECT_EQ(s.Host().VibrationCount(), c.arms ? 1 : 0);
        s.Key(kTeebird.coarse, 0);
    }
}

struct KeyRow {
    uint16_t index;
    std::vector<std::string> pressed;
    std::vector<std::string> released;
};

const std::vector<std::string> kE = {"key 0x45 scan 18 down", "key 0x45 scan 18 up"};
const std::vector<std::string> kG = {"key 0x47 scan 34 down", "key 0x47 scan 34 up"};
const std::vector<std::string> kLeftArrow = {"key 0x25 scan 75 down ext", "key 0x25 scan 75 up ext"};
const std::vector<std::string> kRightArrow = {"key 0x27 scan 77 down ext", "key 0x27 scan 77 up ext"};
const std::vector<std::string> kEsc = {"key 0x1B scan 1 down", "key 0x1B scan 1 up"};
const std::vector<std::string> kReturn = {"key 0x0D scan 28 down", "key 0x0D scan 28 up"};
const std::vector<std::string> kLeftDown = {"button left down t=0"};
const std::vector<std::string> kLeftUp = {"button left up t=0"};
const std::vector<std::string> kRightDown = {"button right down t=0"};
const std::vector<std::string> kRightUp = {"button right up t=0"};

TEST(TeebirdModule, ButtonTables) {
    const std::vector<KeyRow> teebird = {
        {0, kE, {}},
        {1, kG, {}},
        {2, {}, {}},
        {3, kLeftDown, kLeftUp},
        {4, kRightDown, kRightUp},
        {5, {}, {}},
        {6, kLeftArrow, {}},
        {7, kRightArrow, {}},
        {8, {}, {}},
    };
    const std::vector<KeyRow> dornKeys = {
        {0, kG, {}},   {1, kE, {}},      {2, kRightArrow, {}},      {3, kLeftArrow, {}},     {4, {}, {}},
        {5, kEsc, {}}, {6, kReturn, {}}, {7, kRightDown, kRightUp}, {8, kLeftDown, kLeftUp}, {9, {}, {}},
    };
    for (const Edition& e : kEditions) {
        SCOPED_TRACE(e.name);
        ModuleSession s(PathOf(e));
        ASSERT_EQ(s.Init(), 0);
        for (const KeyRow& row : e.major == 1 ? teebird : dornKeys) {
            SCOPED_TRACE(row.index);
            size_t mark = s.EventCount();
            EXPECT_EQ(s.Key(row.index, 1), 1);
            EXPECT_EQ(s.EventsSince(mark), row.pressed);
            mark = s.EventCount();
            EXPECT_EQ(s.Key(row.index, 0), 1);
            EXPECT_EQ(s.EventsSince(mark), row.released);
        }
    }
}

TEST(TeebirdModule, TheSameChangeTwiceRunsOnce) {
    ModuleSession s(PathOf(kTeebird));
    ASSERT_EQ(s.Init(), 0);
    s.Key(0, 1);
    s.Key(0, 1);
    s.Key(0, 0);
    s.Key(0, 0);
    s.Key(0, 1);
    EXPECT_EQ(s.Events(), kE + kE);
}

TEST(TeebirdModule, ThePartnersTrackingButtonsHoldTheirKeyFiftyMilliseconds) {
    ModuleSession s(PathOf(kDornKeys));
    ASSERT_EQ(s.Init(), 0);
    s.Key(5, 1);
    const auto times = s.TimedEvents();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[1].micros - times[0].micros, 50'000);
    s.Key(5, 0);
}

TEST(TeebirdModule, ArmedTheMouseButtonPressesStopButTheirReleasesPass) {
    for (const Edition& e : kEditions) {
        SCOPED_TRACE(e.name);
        ModuleSession s(PathOf(e));
        ASSERT_EQ(s.Init(), 0);
        s.Key(e.coarse, 1);
        Settle(s, 0, 1, 0);
        ASSERT_EQ(s.Host().VibrationCount(), 1);
        const size_t mark = s.EventCount();
        s.Key(e.left, 1);
        s.Key(e.right, 1);
        EXPECT_TRUE(s.EventsSince(mark).empty());
        s.Key(e.left, 0);
        s.Key(e.right, 0);
        EXPECT_EQ(s.EventsSince(mark), kLeftUp + kRightUp);
        // Armed, the touch pad is off too.
        s.Touch(MakeTouch(0, 1.0, 10, 10));
        s.Touch(MakeTouch(3, 1.1, 10, 10));
        EXPECT_EQ(s.EventCount(), mark + 2);
        s.Key(e.coarse, 0);
    }
}

TEST(TeebirdModule, TheTouchPadOfTeebirdOnly) {
    for (const Edition& e : kEditions) {
        SCOPED_TRACE(e.name);
        ModuleSession s(PathOf(e));
        ASSERT_EQ(s.Init(), 0);
        EXPECT_EQ(s.Touch(MakeTouch(0, 3.0, 100, 100)), 1);
        EXPECT_EQ(s.Touch(MakeTouch(1, 3.05, 110, 100)), 1);
        EXPECT_EQ(s.Touch(MakeTouch(3, 3.2, 110, 100)), 1);
        if (e.major == 1) {
            // Moved 30 pixels from the recording screen's corner, then a click.
            EXPECT_EQ(s.Events(), (std::vector<std::string>{"move_abs 1024 0"} + kLeftDown + kLeftUp));
        } else {
            EXPECT_TRUE(s.Events().empty());
        }
    }
}

TEST(TeebirdModule, TheCoarseTrackerFollowsTheTiltFromFortyDegrees) {
    ModuleSession s(PathOf(kTeebird));
    ASSERT_EQ(s.Init(), 0);
    s.Key(kTeebird.coarse, 1);
    Settle(s, 0, 1, 0);
    ASSERT_EQ(s.Host().VibrationCount(), 1);
    const size_t armed = s.EventCount();
    // Tilted back to a heading of 50 degrees: from step 7 (35 degrees) to
    // step 10, three steps of ten 2-pixel moves, whatever headings the
    // tracker saw between.
    const double r = 39.5 * M_PI / 180;
    Settle(s, -std::cos(r), std::sin(r), 0);
    auto moves = std::vector<std::string>(30, "move_rel 0 2");
    EXPECT_EQ(First(s, armed + 30), kArming + moves);
    s.Key(kTeebird.coarse, 0);
}

TEST(TeebirdModule, TheFineButtonAloneTracksButNeverSwings) {
    ModuleSession s(PathOf(kTeebird));
    ASSERT_EQ(s.Init(), 0);
    s.Key(kTeebird.fine, 1);
    Settle(s, 0, 1, 0);
    ASSERT_EQ(s.Host().VibrationCount(), 1);
    // A hard swing leading with -x: no stroke.
    for (int i = 0; i < 60; ++i) s.Accelerometer(i % 2 ? -2.5 : 2.5, 1, 0);
    Settle(s, 0, 1, 0);
    EXPECT_EQ(First(s, kArming.size()), kArming);
    // Tilted to a heading of 50 degrees: sixteen 3-degree steps of twenty
    // 2-pixel moves, from the third run that sees the rise.
    const double r = 39.5 * M_PI / 180;
    Settle(s, -std::cos(r), std::sin(r), 0);
    EXPECT_EQ(First(s, kArming.size() + 320), kArming + std::vector<std::string>(320, "move_rel 0 2"));
    s.Key(kTeebird.fine, 0);
}

TEST(TeebirdModule, ExitReleasesWhatIsHeld) {
    for (const Edition& e : kEditions) {
        SCOPED_TRACE(e.name);
        ModuleSession s(PathOf(e));
        ASSERT_EQ(s.Init(), 0);
        s.Key(e.left, 1);
        s.Key(e.right, 1);
        s.Key(e.coarse, 1);
        s.Key(e.fine, 1);
        const size_t mark = s.EventCount();
        s.Exit();
        EXPECT_EQ(s.EventsSince(mark), kLeftUp + kRightUp);
        // Loaded again: nothing held, no tracking button down.
        ASSERT_EQ(s.Init(), 0);
        Settle(s, 0, 1, 0);
        EXPECT_EQ(s.Host().VibrationCount(), 0);
        s.Exit();
        EXPECT_EQ(s.EventCount(), mark + 2);
    }
    // A touch drag holds the left button until the module goes.
    ModuleSession s(PathOf(kTeebird));
    ASSERT_EQ(s.Init(), 0);
    s.Touch(MakeTouch(0, 1.0, 10, 10, 2));
    s.Touch(MakeTouch(1, 1.1, 12, 10, 2));
    ASSERT_EQ(s.Events().size(), 2u);
    s.Exit();
    EXPECT_EQ(s.EventsSince(2), kLeftUp);
}

TEST(TeebirdModule, ExitWaitsForATrackerRunInProgress) {
    ModuleSession s(PathOf(kTeebird));
    ASSERT_EQ(s.Init(), 0);
    s.Key(kTeebird.fine, 1);
    Settle(s, 0, 1, 0);
    ASSERT_EQ(s.Host().VibrationCount(), 1);
    const double r = 39.5 * M_PI / 180;
    Settle(s, -std::cos(r), std::sin(r), 0);
    // Into the fine tracker's one run of 320 moves a millisecond apart:
    // Mod_Exit returns once the run is over, and nothing moves after it.
    ASSERT_TRUE(testwait::Until([&] { return s.EventCount() >= kArming.size() + 20; }, 10s));
    s.Exit();
    EXPECT_EQ(s.EventCount(), kArming.size() + 320);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s.EventCount(), kArming.size() + 320);
}

// The stroke moves in the recorded events (the trackers' moves left out):
// the index of each stroke in order; false when a sequence is not a stroke.
bool ParseStrokes(const std::vector<modtest::RecordedEvent>& events, std::vector<int>& strokes,
                  std::vector<std::vector<long long>>& times) {
    std::vector<std::pair<int, long long>> moves;  // dy, time
    for (const auto& e : events) {
        int dx = 0, dy = 0;
        if (std::sscanf(e.text.c_str(), "move_rel %d %d", &dx, &dy) != 2) continue;
        if (dx == 0 && (dy == 2 || dy == -1)) continue;  // the coarse tracker
        moves.emplace_back(dy, e.micros);
    }
    size_t i = 0;
    while (i < moves.size()) {
        auto run = [&](size_t from) {
            size_t n = 0;
            while (from + n < moves.size() && moves[from + n].first == moves[from].first) ++n;
            return n;
        };
        const size_t back = run(i);
        if (i + back >= moves.size()) return false;
        const size_t forward = run(i + back);
        const golf::StrokeMoves found{static_cast<int>(back), moves[i].first, static_cast<int>(forward),
                                      moves[i + back].first};
        int index = -1;
        for (int k = 0; k < golf::kGolfStrokes; ++k) {
            const auto& m = golf::kStrokeMoves[k];
            if (m.backswingDy == found.backswingDy && m.forwardDy == found.forwardDy &&
                m.backswingMoves == found.backswingMoves && m.forwardMoves == found.forwardMoves)
                index = k;
        }
        if (index < 0) return false;
        const size_t length = static_cast<size_t>(golf::kStrokeMoves[index].backswingMoves +
                                                  golf::kStrokeMoves[index].forwardMoves);
        strokes.push_back(index);
        times.emplace_back();
        for (size_t k = i; k < i + length; ++k) times.back().push_back(moves[k].second);
        i += length;
    }
    return true;
}

// What the motion side makes of the same samples with the coarse button
// held throughout, as the module is fed below.
class Reference final : public golf::GolfSwingActions {
public:
    void Arm() override { ++arms; }
    void PlayStroke(int index) override { strokes.push_back(index); }
    int arms = 0;
    std::vector<int> strokes;
};

struct Sample {
    double x, y, z;
};

// One generated session of a player swinging each stroke once, whose four
// swings the motion side names as they were swung; the samples and the
// strokes in their order. The first such seed (of a few) serves, so that a
// C library whose sin or exp rounds differently cannot make the test fail.
bool FindSession(swing::Family family, std::vector<Sample>& samples, std::vector<int>& labels, int& arms) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        samples.clear();
        labels.clear();
        swing::GeneratorOptions options;
        options.seed = seed;
        options.players = 1;
        options.swingsPerClass = 1;
        options.family = family;
        options.onSample = [&](int, double, double x, double y, double z) { samples.push_back({x, y, z}); };
        const swing::SwingSet set = swing::GenerateGolfSwings(options);
        for (const auto& sw : set.swings) labels.push_back(sw.label);

        auto state = std::make_unique<golf::GolfSwingState>();
        golf::ResetGolfSwing(*state);
        state->coarseHeld = true;
        Reference reference;
        for (const Sample& p : samples) golf::OnGolfSample(*state, p.x, p.y, p.z, reference);
        if (reference.strokes == labels) {
            arms = reference.arms;
            return true;
        }
    }
    return false;
}

}  // namespace

namespace swing {
// Test names show the family.
void PrintTo(Family family, std::ostream* os) { *os << FamilyName(family); }
}  // namespace swing

namespace {

// Both swing models: the key poses and the jointed arm.
class GeneratedSwings : public ::testing::TestWithParam<swing::Family> {};

TEST_P(GeneratedSwings, OneOfEachStrokePlaysItsMoves) {
    std::vector<Sample> samples;
    std::vector<int> labels;
    int arms = 0;
    ASSERT_TRUE(FindSession(GetParam(), samples, labels, arms));
    std::vector<int> sorted = labels;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, (std::vector<int>{0, 1, 2, 3}));

    ModuleSession s(PathOf(kTeebird));
    ASSERT_EQ(s.Init(), 0);
    s.Key(kTeebird.coarse, 1);
    for (const Sample& p : samples) s.Accelerometer(p.x, p.y, p.z);
    s.Key(kTeebird.coarse, 0);
    s.Exit();

    std::vector<int> strokes;
    std::vector<std::vector<long long>> times;
    ASSERT_TRUE(ParseStrokes(s.TimedEvents(), strokes, times)) << testing::PrintToString(s.Events());
    EXPECT_EQ(strokes, labels);
    for (const auto& stroke : times)
        for (size_t k = 1; k < stroke.size(); ++k)
            EXPECT_GE(stroke[k] - stroke[k - 1], golf::kStrokeMovePauseMs * 1000) << "move " << k;
    EXPECT_EQ(s.Host().VibrationCount(), arms);
}

INSTANTIATE_TEST_SUITE_P(Families, GeneratedSwings,
                         ::testing::Values(swing::Family::kPoses, swing::Family::kJoints),
                         [](const auto& info) { return std::string(swing::FamilyName(info.param)); });

}  // namespace
