// What the messages a phone sends do to a library copy with no module
// loaded: the phone state, the host's getters and the desktop input. No
// phone is connected; each message goes straight to the handlers, and the
// desktop input is recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <platform/input.h>

#include "palmhub.h"
#include "sim_phone.h"

using namespace palmhub;
namespace input = platform::input;

namespace {

struct Msg {
    uint8_t type;
    std::vector<uint8_t> payload;
};

Msg Text(uint8_t type, const std::string& text) { return {type, {text.begin(), text.end()}}; }
Msg Switch(uint16_t mode, uint8_t on) {
    return {MESSAGE_TYPE_SWITCHVIEW, sim::Payload(SwitchView{mode, on})};
}
Msg Keyboard(int8_t ch) { return {MESSAGE_TYPE_KEYBOARD, {static_cast<uint8_t>(ch)}}; }
Msg Touches(std::initializer_list<TouchPoint> points) {
    return {MESSAGE_TYPE_TOUCH, sim::TouchPayload(points)};
}
Msg Gyro(double gyroX, double gyroZ) {
    MotionData m{};
    m.gyroX = gyroX;
    m.gyroZ = gyroZ;
    return {MESSAGE_TYPE_MOTION, sim::MotionPayload(m)};
}

struct Point {
    int x, y;
};
// Two fingers land at a and b, then move `steps` times by da and db.
std::vector<Msg> TwoFingers(Point a, Point b, Point da, Point db, int steps) {
    auto at = [](int id, int k, Point p, Point d, uint8_t phase) {
        return TouchPoint{
            id, 1.0 + k, static_cast<int16_t>(p.x + k * d.x), static_cast<int16_t>(p.y + k * d.y), phase, 1};
    };
    std::vector<Msg> out = {Touches({at(1, 0, a, da, 0), at(2, 0, b, db, 0)})};
    for (int k = 1; k <= steps; ++k) out.push_back(Touches({at(1, k, a, da, 1), at(2, k, b, db, 1)}));
    return out;
}

// A recorded key event; scan codes as the recording backend gives them.
std::string Key(uint8_t vk, bool down) {
    static input::RecordingBackend layout("");
    char buf[48];
    std::snprintf(buf, sizeof buf, "key 0x%02X scan %u %s", vk, unsigned{layout.ScanCodeOf(vk)},
                  down ? "down" : "up");
    return buf;
}
constexpr uint8_t kVkShift = 0x10, kVkLeftCtrl = 0xA2;

using SetUpFn = std::function<void(PhoneState&)>;
using CheckFn = std::function<void(iPhoneHandler&, const PhoneState&)>;

void TwoFingerGestures(PhoneState& s) { s.m_bMouseProFlag = 1; }
void NotReady(PhoneState& s) {
    s.viewMode = kViewGame;
    s.inputReady = 0;
}
SetUpFn AirMouse(uint8_t motion, int viewMode = kViewDesktop) {
    return [=](PhoneState& s) {
        s.airMouse = 1;
        s.airMouseMotion = motion;
        s.viewMode = viewMode;
        s.acceptTime = 5;  // an acceptance waiting for its first sensor data
    };
}

CheckFn PhoneInfoIs(std::array<std::u16string, 4> want) {
    return [=](iPhoneHandler& host, const PhoneState&) {
        PHONE_INFO info;
        host.CopyPhoneInfo(&info);
        const char16_t* got[4] = {info.info1, info.info2, info.info3, info.info4};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(want[i], std::u16string(got[i])) << "field " << i + 1;
    };
}
CheckFn SensorListIs(std::string want) {
    return [=](iPhoneHandler& host, const PhoneState&) {
        char got[100];
        std::memset(got, '#', sizeof got);
        host.GetSensorList(got);
        EXPECT_EQ(want, std::string(got));
    };
}
CheckFn ViewIs(int mode) {
    return [=](iPhoneHandler&, const PhoneState& s) {
        EXPECT_EQ(mode, s.viewMode.load());
        EXPECT_EQ(1, s.inputReady.load());
    };
}
CheckFn AirMouseMotionIs(uint8_t on) {
    return [=](iPhoneHandler&, const PhoneState& s) { EXPECT_EQ(on, s.airMouseMotion.load()); };
}
// Sensor data counts as the phone's first data after acceptance.
void AcceptTimeCleared(iPhoneHandler&, const PhoneState& s) { EXPECT_EQ(0u, s.acceptTime.load()); }

struct Case {
    const char* name;
    SetUpFn setUp;  // null: the state of a new library copy
    std::vector<Msg> messages;
    std::vector<std::string> input;  // every recorded desktop event, in order
    CheckFn check;                   // null: the input alone
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    // EXTINFO: four ";"-separated fields, at most 100 bytes read, 99 units kept.
    {"ExtInfoFourFields",
     nullptr,
     {Text(MESSAGE_TYPE_EXTINFO, "Apple;iPhone3,1;4.3.5;en")},
     {},
     PhoneInfoIs({u"Apple", u"iPhone3,1", u"4.3.5", u"en"})},
    {"ExtInfoEmptyFieldKeepsOld",
     nullptr,
     {Text(MESSAGE_TYPE_EXTINFO, "a;b;c;d"), Text(MESSAGE_TYPE_EXTINFO, ";B;;D")},
     {},
     PhoneInfoIs({u"a", u"B", u"c", u"D"})},
    {"ExtInfoFifthFieldIgnored",
     nullptr,
     {Text(MESSAGE_TYPE_EXTINFO, "1;2;3;4;5")},
     {},
     PhoneInfoIs({u"1", u"2", u"3", u"4"})},
    {"ExtInfoCutAt100Bytes",
     nullptr,
     {Text(MESSAGE_TYPE_EXTINFO, "x;y;z;" + std::string(100, 'w'))},
     {},
     PhoneInfoIs({u"x", u"y", u"z", std::u16string(94, u'w')})},
    {"ExtInfoFieldCutAt99Units",
     nullptr,
     {Text(MESSAGE_TYPE_EXTINFO, std::string(100, 'v'))},
     {},
     PhoneInfoIs({std::u16string(99, u'v'), u"", u"", u""})},
    {"ExtInfoUtf8",
     nullptr,
     {Text(MESSAGE_TYPE_EXTINFO,
           "Stra\xC3\x9F"
           "e;\xE6\x97\xA5\xE6\x9C\xAC")},
     {},
     PhoneInfoIs({u"Stra\u00DFe", u"\u65E5\u672C", u"", u""})},
    {"ExtInfoEndsAtNul",
     nullptr,
     {Text(MESSAGE_TYPE_EXTINFO, std::string("ab\0cd;x", 7))},
     {},
     PhoneInfoIs({u"ab", u"", u"", u""})},

    {"ScreenResolution",
     nullptr,
     {{MESSAGE_TYPE_SCREENRESOLUTION, sim::Payload(ScreenResolution{1080, 1920})}},
     {},
     [](iPhoneHandler&, const PhoneState& s) {
         EXPECT_EQ(1080, s.screenWidth.load());
         EXPECT_EQ(1920, s.screenHeight.load());
     }},

    // SENSOR_LIST: kept as sent (only the log line masks control
    // characters), at most 99 characters, each list replacing the last.
    {"SensorListKeptAsSent",
     nullptr,
     {Text(MESSAGE_TYPE_SENSOR_LIST, "ACC\tGYRO\x01\x7F")},
     {},
     SensorListIs("ACC\tGYRO\x01\x7F")},
    {"SensorListCutAt99",
     nullptr,
     {Text(MESSAGE_TYPE_SENSOR_LIST, std::string(150, 's'))},
     {},
     SensorListIs(std::string(99, 's'))},
    {"SensorListReplacesOlder",
     nullptr,
     {Text(MESSAGE_TYPE_SENSOR_LIST, std::string(150, 's')), Text(MESSAGE_TYPE_SENSOR_LIST, "ACC")},
     {},
     SensorListIs("ACC")},

    // SWITCHVIEW: input is ready again in every case.
    {"SwitchViewOffGivesDesktop", NotReady, {Switch(2, 0)}, {}, ViewIs(kViewDesktop)},
    {"SwitchViewMode0", NotReady, {Switch(0, 1)}, {}, ViewIs(kViewDesktop)},
    {"SwitchViewMode1", NotReady, {Switch(1, 1)}, {}, ViewIs(kViewDesktopBare)},
    {"SwitchViewMode2", NotReady, {Switch(2, 1)}, {}, ViewIs(kViewGame)},
    {"SwitchViewMode7", NotReady, {Switch(7, 1)}, {}, ViewIs(kViewGame)},

    // KEYBOARD: one character, typed with the modifiers its key needs.
    {"KeyboardNewlineIsReturn", nullptr, {Keyboard(10)}, {Key(0x0D, true), Key(0x0D, false)}, nullptr},
    {"KeyboardLetter", nullptr, {Keyboard('x')}, {Key('X', true), Key('X', false)}, nullptr},
    {"KeyboardShiftedLetter",
     nullptr,
     {Keyboard('X')},
     {Key(kVkShift, true), Key('X', true), Key(kVkShift, false), Key('X', false)},
     nullptr},
    {"KeyboardBackspace", nullptr, {Keyboard(8)}, {Key(0x08, true), Key(0x08, false)}, nullptr},
    {"KeyboardZero", nullptr, {Keyboard(0)}, {}, nullptr},
    {"KeyboardNegative", nullptr, {Keyboard(-23)}, {}, nullptr},
    {"KeyboardNoKeyForIt", nullptr, {Keyboard(0x7F)}, {}, nullptr},

    // Two-finger gestures: nothing happens until the fingers have moved more
    // than 20 (root of the summed squared moves) from where they last acted;
    // from that step on, every fourth step acts.
    {"TwoFingersDownScrollDown",
     TwoFingerGestures,
     TwoFingers({100, 100}, {200, 100}, {0, 10}, {0, 10}, 9),
     {"wheel -120", "wheel -120"},
     nullptr},
    {"TwoFingersUpScrollUp",
     TwoFingerGestures,
     TwoFingers({100, 300}, {200, 300}, {0, -10}, {0, -10}, 5),
     {"wheel 120"},
     nullptr},
    {"TwoFingersRightScrollRight",
     TwoFingerGestures,
     TwoFingers({100, 100}, {200, 100}, {10, 0}, {10, 0}, 5),
     {"hwheel 120", "hwheel 120"},
     nullptr},
    {"TwoFingersLeftScrollLeft",
     TwoFingerGestures,
     TwoFingers({300, 100}, {400, 100}, {-10, 0}, {-10, 0}, 5),
     {"hwheel -120", "hwheel -120"},
     nullptr},
    {"TwoFingersSmallMoveNothing",
     TwoFingerGestures,
     TwoFingers({100, 100}, {200, 100}, {0, 2}, {0, 2}, 7),
     {},
     nullptr},
    // Zoom: at the start, the distance between the fingers changed by more
    // than 20.
    {"SpreadCtrlWheelUp",
     TwoFingerGestures,
     TwoFingers({100, 100}, {200, 100}, {0, 0}, {10, 0}, 6),
     {Key(kVkLeftCtrl, true), "wheel 120", Key(kVkLeftCtrl, false)},
     nullptr},
    {"PinchCtrlWheelDown",
     TwoFingerGestures,
     TwoFingers({100, 100}, {400, 100}, {0, 0}, {-10, 0}, 6),
     {Key(kVkLeftCtrl, true), "wheel -120", Key(kVkLeftCtrl, false)},
     nullptr},
    {"TwoFingerDoubleTapMotionOn",
     TwoFingerGestures,
     {Touches({{1, 1.0, 100, 100, 3, 2}, {2, 1.0, 200, 100, 3, 2}})},
     {},
     AirMouseMotionIs(1)},
    {"TwoFingerDoubleTapMotionOff",
     [](PhoneState& s) {
         s.m_bMouseProFlag = 1;
         s.airMouseMotion = 1;
     },
     {Touches({{1, 1.0, 100, 100, 3, 2}, {2, 1.0, 200, 100, 3, 2}})},
     {},
     AirMouseMotionIs(0)},

    // Touch pad: the first finger moves the pointer; moving on a double tap
    // drags with the left button.
    {"TouchPadMove",
     nullptr,
     {Touches({{1, 1.0, 100, 100, 0, 1}}), Touches({{1, 1.1, 110, 105, 1, 1}})},
     {"move_rel 0 0", "move_rel 10 5"},
     nullptr},
    {"TouchPadDrag",
     nullptr,
     {Touches({{1, 1.0, 100, 100, 0, 2}}), Touches({{1, 1.1, 110, 105, 1, 2}}),
      Touches({{1, 2.0, 110, 105, 3, 2}})},
     {"move_rel 0 0", "button left down t=0", "move_rel 10 5", "button left up t=0"},
     nullptr},

    // Air mouse: each motion sample moves by (-15 gyroZ, -15 gyroX),
    // truncated toward zero; rates below 0.03 count as 0.
    {"AirMouseMoves",
     AirMouse(1),
     {Gyro(0.25, -0.5), Gyro(-2.0, 1.0)},
     {"move_rel 7 -3", "move_rel -15 30"},
     AcceptTimeCleared},
    {"AirMouseSlow", AirMouse(1), {Gyro(0.029, -0.029)}, {"move_rel 0 0"}, AcceptTimeCleared},
    {"AirMouseMotionOff", AirMouse(0), {Gyro(0.25, -0.5)}, {}, AcceptTimeCleared},
    {"AirMouseGameView", AirMouse(1, kViewGame), {Gyro(0.25, -0.5)}, {}, AcceptTimeCleared},
    {"AirMouseOff", [](PhoneState& s) { s.airMouseMotion = 1; }, {Gyro(0.25, -0.5)}, {}, nullptr},
};

class ReceivedMessages : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        auto backend = std::make_unique<input::RecordingBackend>("");
        recorded_ = backend.get();
        input::SetInput(std::move(backend));
        hub_ = Palmhub::Create();
    }
    void TearDown() override {
        hub_->Shutdown();
        hub_.reset();
        input::SetInput(nullptr);
    }

    // As the readers hand a message over: the header and at most 214
    // payload bytes in a zeroed buffer; sensor data on the sensor channel.
    void Deliver(const Msg& m) {
        uint8_t buf[kMessageBufferSize] = {};
        Header{m.type, 0, static_cast<int32_t>(m.payload.size())}.Encode(buf);
        std::memcpy(buf + kHeaderSize, m.payload.data(), std::min(m.payload.size(), kMaxPayload));
        HandleMessage(hub_->Context(), buf, IsSensorType(m.type) ? Channel::Sensor : Channel::Control);
    }

    std::shared_ptr<Palmhub> hub_;
    input::RecordingBackend* recorded_ = nullptr;
};

TEST_P(ReceivedMessages, Effect) {
    const Case& c = GetParam();
    PhoneState& state = hub_->Host().State();
    if (c.setUp) c.setUp(state);
    for (const Msg& m : c.messages) Deliver(m);
    EXPECT_EQ(c.input, recorded_->Events());
    if (c.check) c.check(hub_->Host(), state);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReceivedMessages, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pixels per 10 ms tick of the controller cursor after a direction has been
// held this long.
TEST(CursorStep, ForHoldTime) {
    struct {
        uint32_t ms;
        int step;
    } cases[] = {{0, 0},    {29, 0},   {30, 1},    {199, 1},   {200, 2},        {399, 2},
                 {400, 3},  {549, 3},  {550, 4},   {699, 4},   {700, 5},        {799, 5},
                 {800, 6},  {899, 6},  {900, 7},   {999, 7},   {1000, 8},       {1149, 8},
                 {1150, 9}, {1299, 9}, {1300, 10}, {5000, 10}, {UINT32_MAX, 10}};
    for (const auto& c : cases) EXPECT_EQ(c.step, Desktop::CursorStepForHoldTime(c.ms)) << c.ms << " ms";
}

}  // namespace
