// The editions' codes, phone buttons and direction timer, step by step.
#include <modules/tennis/tennis_play.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <modules/runtime/key_event_queue.h>

namespace {

using namespace modules::tennis;
using padway::wire::JoystickReport;

// Compares reports as encoded, not by field. In the rows below byte 1 follows left and right, byte
// 2 up and down, both 127 at rest, and the buttons start in byte 5.
std::vector<uint8_t> Bytes(const JoystickReport& r) {
    std::vector<uint8_t> out(8);
    r.Encode(out.data());
    return out;
}

// A null script becomes "(none)", which keeps "no script" apart from an empty one. Narrowing each
// unit to a char loses nothing for the ASCII scripts used here.
std::string Text(const char16_t* script) {
    return script ? std::string(script, script + std::char_traits<char16_t>::length(script)) : "(none)";
}
std::string Text(const std::u16string& script) { return std::string(script.begin(), script.end()); }

// Copies only the first count entries, so whatever lies behind them in the array plays no part in
// a comparison.
std::vector<int32_t> Codes(const QueuedCodes& q) { return std::vector<int32_t>(q.codes, q.codes + q.count); }

TEST(TennisCodes, ScriptsAndReportChangesOfEveryCode) {
    // A release is its press plus 16: 1 is right down and 17 right up. Single directions are the
    // bits 1, 2, 4 and 8, and the strokes are 256, 288 and 320. Sums such as 3 (right and up) or
    // 25 (9 + 16) are not codes, although a ControlState does combine directions that way.
    const struct {
        int32_t code;
        const char* script;
        std::vector<uint8_t> report;  // from neutral; empty: ignored
    } cases[] = {
        {1, "{RAR-DN}", {0, 255, 127, 127, 127, 0, 0, 0}},
        {2, "{UAR-DN}", {0, 127, 0, 127, 127, 0, 0, 0}},
        {4, "{LAR-DN}", {0, 0, 127, 127, 127, 0, 0, 0}},
        {8, "{DAR-DN}", {0, 127, 255, 127, 127, 0, 0, 0}},
        {17, "{RAR-UP}", {0, 127, 127, 127, 127, 0, 0, 0}},
        {18, "{UAR-UP}", {0, 127, 127, 127, 127, 0, 0, 0}},
        {20, "{LAR-UP}", {0, 127, 127, 127, 127, 0, 0, 0}},
        {24, "{DAR-UP}", {0, 127, 127, 127, 127, 0, 0, 0}},
        {256, "{KEYDOWN}z", {0, 127, 127, 127, 127, 0x10, 0, 0}},
        {288, "{KEYDOWN}c", {0, 127, 127, 127, 127, 0x80, 0, 0}},
        {320, "{KEYDOWN}x", {0, 127, 127, 127, 127, 0x20, 0, 0}},
        {0, "(none)", {}},
        {3, "(none)", {}},
        {16, "(none)", {}},
        {25, "(none)", {}},
        {257, "(none)", {}},
        {-1, "(none)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Text(ScriptOfCode(c.code)), c.script);
        // A new report for each row, so the bytes show this code's change alone; a release applied
        // to a neutral report leaves it neutral.
        JoystickReport r;
        EXPECT_EQ(ApplyCode(r, c.code), !c.report.empty());
        if (!c.report.empty()) {
            EXPECT_EQ(Bytes(r), c.report);
        }
    }
    // Releases undo their press.
    for (const int32_t stroke : {256, 288, 320}) {
        JoystickReport r;
        // The stick is held left first, to show that releasing a stroke clears its button and
        // leaves the direction alone.
        r.x = 0;
        ASSERT_TRUE(ApplyCode(r, stroke));
        ASSERT_TRUE(ApplyCode(r, stroke + 16));
        EXPECT_EQ(Bytes(r), (std::vector<uint8_t>{0, 0, 127, 127, 127, 0, 0, 0}));
        // "{KEYDOWN}" is nine characters long, so substr(9) leaves just the key letter:
        // "{KEYDOWN}z" gives "z", and the release must read "{KEYUP}z".
        EXPECT_EQ(Text(ScriptOfCode(stroke + 16)), "{KEYUP}" + Text(ScriptOfCode(stroke)).substr(9));
    }
    // Button 8 is bit 3 of byte 6.
    JoystickReport r;
    // Buttons 1, 2 and 4 showed up above as 0x10, 0x20 and 0x80, the high half of byte 5. Byte 6
    // therefore carries on with button 5 at bit 0, which puts button 8 at bit 3.
    r.Press(kButtonMenu, true);
    EXPECT_EQ(Bytes(r)[6], 0x08);
}

TEST(TennisCodes, StrokesOfTheClasses) {
    for (int c = 0; c <= 5; ++c) EXPECT_EQ(ButtonOfStroke(StrokeOfClass(c)), 1) << c;
    for (int c = 6; c <= 11; ++c) EXPECT_EQ(ButtonOfStroke(StrokeOfClass(c)), 2) << c;
    EXPECT_EQ(ButtonOfStroke(StrokeOfClass(12)), 4);
    // A class outside 0 to 12 still yields a stroke, the X one, so a caller can't take the result
    // as a sign that the class was valid.
    for (int c : {13, 99, -1}) EXPECT_EQ(StrokeOfClass(c), kStrokeX) << c;
    // Zero is no stroke: it has button 0 and a null release script, which callers must be ready
    // for.
    EXPECT_EQ(ButtonOfStroke(0), 0);
    EXPECT_EQ(StrokeUpScript(0), nullptr);
    EXPECT_EQ(Text(StrokeUpScript(kStrokeC)), "{KEYUP}c");
}

TEST(TennisCodes, StrokeScriptFollowsTheNewestQueuedCode) {
    // The empty marker and a queued 0 are different answers: the first adds no direction, while 0
    // counts as a code and adds right. Of the queued codes tried, only a left press adds left;
    // even the left release, 4 + 16 = 20, gives right.
    const int32_t empty = modules::runtime::kQueueEmpty;
    EXPECT_EQ(Text(StrokeDownScript(kStrokeZ, empty)), "{KEYDOWN}z");
    EXPECT_EQ(Text(StrokeDownScript(kStrokeZ, kLeft)), "{KEYDOWN}z{LAR-DN}");
    EXPECT_EQ(Text(StrokeDownScript(kStrokeZ, kUp)), "{KEYDOWN}z{RAR-DN}");
    EXPECT_EQ(Text(StrokeDownScript(kStrokeX, kLeft + kReleaseOffset)), "{KEYDOWN}x{RAR-DN}");
    EXPECT_EQ(Text(StrokeDownScript(kStrokeC, 0)), "{KEYDOWN}c{RAR-DN}");
    // An unknown stroke gives an empty string here, where StrokeUpScript gives null.
    EXPECT_EQ(Text(StrokeDownScript(7, empty)), "");
}

TEST(DirectionTimer, HeldUpSkipsOneTickThenRepeatsAndReleasesOnce) {
    ControlState s;
    // In this edition a direction key returns no button; it only changes the state, and the codes
    // come out of later ticks.
    EXPECT_EQ(MapPhoneButton(kCourtlyPad, s, 1, 1).button, 0);
    EXPECT_EQ(s.current, kUp);
    EXPECT_TRUE(Codes(DirectionTick(s)).empty());  // the press's own tick
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Codes(DirectionTick(s)), std::vector<int32_t>{kUp}) << i;
    MapPhoneButton(kCourtlyPad, s, 1, 0);
    // After the release current is 0 while last still holds up, so this tick sends 2 + 16 = 18 and
    // brings the two level. The ticks after it find nothing held and nothing changed.
    EXPECT_EQ(Codes(DirectionTick(s)), std::vector<int32_t>{kUp + kReleaseOffset});
    EXPECT_TRUE(Codes(DirectionTick(s)).empty());
    EXPECT_TRUE(Codes(DirectionTick(s)).empty());
}

TEST(DirectionTimer, ReleasePauseSkipsTwoTicks) {
    ControlState s;
    MapPhoneButton(kCourtly, s, 4, 1);
    // Uses up the tick that a new press skips, so the next one already repeats the direction.
    DirectionTick(s);
    EXPECT_EQ(Codes(DirectionTick(s)), std::vector<int32_t>{kRight});
    s.releasePause = true;  // a stroke was released
    // The pause is counted from zero: two ticks stay silent, and the third sends right again and
    // has cleared the flag.
    s.pauseTicks = 0;
    EXPECT_TRUE(Codes(DirectionTick(s)).empty());
    EXPECT_TRUE(Codes(DirectionTick(s)).empty());
    EXPECT_EQ(Codes(DirectionTick(s)), std::vector<int32_t>{kRight});
    EXPECT_FALSE(s.releasePause);
}

TEST(DirectionTimer, ChangedBitsInOrderRightUpLeftDown) {
    ControlState s;
    // The fields are set directly, without a key press, so no tick is skipped. From 1 | 2 = 3 to 2
    // | 4 | 8 = 14, right has gone and sends 17, up is held in both and repeats as 2, and left and
    // down are new and send 4 and 8.
    s.last = kRight | kUp;
    s.current = kUp | kLeft | kDown;
    EXPECT_EQ(Codes(DirectionTick(s)), (std::vector<int32_t>{kRight + kReleaseOffset, kUp, kLeft, kDown}));
    // The next tick compares against last, so it has to take over the new directions; otherwise
    // the release of right would be sent again.
    EXPECT_EQ(s.last, s.current);
}

TEST(StandardButtons, EightWayPadAndMenuKeys) {
    // Diagonals are sums of the direction bits: key 0 gives up and left, 2 + 4 = 6, and key 7
    // gives down and right, 8 + 1 = 9.
    const int32_t pad[8] = {6, 2, 3, 4, 1, 12, 8, 9};
    for (uint16_t k = 0; k < 8; ++k) {
        ControlState s;
        MapPhoneButton(kCourtly, s, k, 1);
        EXPECT_EQ(s.current, pad[k]) << k;
        EXPECT_TRUE(s.keyJustPressed);
    }
    // A second pad key replaces the first; any other button or a release
    // ends the direction.
    ControlState s;
    MapPhoneButton(kCourtly, s, 0, 1);
    MapPhoneButton(kCourtly, s, 7, 1);
    EXPECT_EQ(s.current, kDown | kRight);
    MapPhoneButton(kCourtly, s, 11, 1);
    EXPECT_EQ(s.current, 0);
    MapPhoneButton(kCourtly, s, 3, 1);
    // Key 9 was never pressed, yet its release ends the direction that key 3 began: this edition
    // does not track which key holds it.
    MapPhoneButton(kCourtly, s, 9, 0);
    EXPECT_EQ(s.current, 0);
    EXPECT_FALSE(s.keyJustPressed);

    // The script rows hold both press and release, so letting the key go adds nothing. The button
    // rows need both calls, and the release must name the same button with down false. Only keys
    // 10 and 11 mark a press as just made; 8 and 9 do not.
    const struct {
        Edition edition;
        uint16_t key, pressed;
        const char* script;
        int button;
        bool down;
        bool justPressed;
    } cases[] = {
        {kCourtly, 8, 1, "{RTN-DN}{WAIT=50}{RTN-UP}", 0, false, false},
        {kCourtly, 9, 1, "{ESC-DN}{WAIT=50}{ESC-UP}", 0, false, false},
        {kCourtly, 10, 1, "{RTN-DN}{WAIT=50}{RTN-UP}", 0, false, true},
        {kCourtly, 8, 0, "(none)", 0, false, false},
        {kCourtlyPad, 8, 1, "(none)", 1, true, false},
        {kCourtlyPad, 9, 1, "(none)", 2, true, false},
        {kCourtlyPad, 10, 1, "(none)", 8, true, true},
        {kCourtlyPad, 8, 0, "(none)", 1, false, false},
        {kCourtlyPad, 9, 0, "(none)", 2, false, false},
        {kCourtlyPad, 10, 0, "(none)", 8, false, false},
        {kCourtlyPad, 11, 1, "(none)", 0, false, true},
        {kCourtlyPad, 3, 0, "(none)", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.edition.name) + " key " + std::to_string(c.key) + " " +
                     std::to_string(c.pressed));
        ControlState st;
        const ButtonAction a = MapPhoneButton(c.edition, st, c.key, c.pressed);
        EXPECT_EQ(Text(a.script), c.script);
        EXPECT_EQ(a.button, c.button);
        EXPECT_EQ(a.down, c.down);
        EXPECT_EQ(st.keyJustPressed, c.justPressed);
    }
}

TEST(PartnerButtons, DirectionsCombineAndMenuButtons) {
    ControlState s;
    MapPhoneButton(kCourtlyDornPad, s, 0, 1);
    MapPhoneButton(kCourtlyDornPad, s, 2, 1);
    EXPECT_EQ(s.current, kDown | kRight);
    MapPhoneButton(kCourtlyDornPad, s, 0, 0);
    EXPECT_EQ(s.current, kRight);
    // Right is still held by key 2 here, but pressing keys 1 and 3 leaves just up and left, so
    // opposite directions never stand together in this result.
    MapPhoneButton(kCourtlyDornPad, s, 1, 1);
    MapPhoneButton(kCourtlyDornPad, s, 3, 1);
    EXPECT_EQ(s.current, kUp | kLeft);
    // A menu button keeps the directions.
    const ButtonAction a = MapPhoneButton(kCourtlyDornPad, s, 4, 1);
    EXPECT_EQ(a.button, 8);
    EXPECT_TRUE(a.down);
    EXPECT_EQ(s.current, kUp | kLeft);

    // Keys 4, 5 and 6 report their button on press and release alike. Keys 7 and 8 map to nothing
    // and give button 0.
    const struct {
        uint16_t key, pressed;
        int button;
        bool down;
    } pad[] = {{4, 1, 8, true},  {5, 1, 2, true},  {6, 1, 1, true},  {4, 0, 8, false},
               {5, 0, 2, false}, {6, 0, 1, false}, {7, 1, 0, false}, {8, 0, 0, false}};
    for (const auto& c : pad) {
        ControlState st;
        const ButtonAction b = MapPhoneButton(kCourtlyDornPad, st, c.key, c.pressed);
        EXPECT_EQ(b.button, c.button) << c.key;
        EXPECT_EQ(b.down, c.down) << c.key;
        EXPECT_EQ(b.script, nullptr);
    }
}

TEST(PartnerButtons, KeyboardMenuKeysWaitForNoDirection) {
    ControlState s;
    MapPhoneButton(kCourtlyDornKeys, s, 2, 1);
    EXPECT_TRUE(s.directionHeld);
    // The press is dropped, not kept for later: once the direction ends, key 5 has to be pressed
    // again to type its script.
    EXPECT_EQ(MapPhoneButton(kCourtlyDornKeys, s, 5, 1).script, nullptr);
    MapPhoneButton(kCourtlyDornKeys, s, 5, 0);
    MapPhoneButton(kCourtlyDornKeys, s, 2, 0);
    EXPECT_FALSE(s.directionHeld);
    EXPECT_EQ(Text(MapPhoneButton(kCourtlyDornKeys, s, 5, 1).script), "{ESC-DN}{WAIT=50}{ESC-UP}");
    EXPECT_EQ(Text(MapPhoneButton(kCourtlyDornKeys, s, 4, 1).script), "{RTN-DN}{WAIT=50}{RTN-UP}");
    EXPECT_EQ(Text(MapPhoneButton(kCourtlyDornKeys, s, 6, 1).script), "{RTN-DN}{WAIT=50}{RTN-UP}");
    EXPECT_EQ(MapPhoneButton(kCourtlyDornKeys, s, 6, 0).script, nullptr);
}

TEST(TennisEvents, WhichKindsReleaseTheOutput) {
    for (const Edition& e : {kCourtly, kCourtlyPad, kCourtlyDornPad}) {
        for (uint16_t kind : {0, 1, 4, 99}) EXPECT_FALSE(EventReleasesOutput(e, kind)) << e.name << kind;
        for (uint16_t kind : {2, 3}) EXPECT_TRUE(EventReleasesOutput(e, kind)) << e.name << kind;
    }
    // The keyboard edition turns the rule round: kind 1 alone keeps the output, and an unknown
    // kind such as 99 releases it, where the other editions ignore it.
    EXPECT_FALSE(EventReleasesOutput(kCourtlyDornKeys, 1));
    for (uint16_t kind : {0, 2, 3, 4, 99}) EXPECT_TRUE(EventReleasesOutput(kCourtlyDornKeys, kind)) << kind;
}

}  // namespace
