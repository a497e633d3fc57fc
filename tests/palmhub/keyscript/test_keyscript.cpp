/*
 * Plays key scripts against a recording input backend and compares the events that come out with
 * the expected ones. The fixture installs the backend and a sound hook before each test and puts
 * the earlier backend back afterwards, so scripts given to PlayKeyScript end up in the recorded
 * list. KeyScriptState carries delays and key modes from one script to the next, which makes the
 * order of scripts within a test significant. Timed tests check lower bounds only, since a wait
 * may last longer than asked. The last test repeats a held key through the input layer's own
 * recorder.
 */
#include <palmhub/keyscript.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <platform/input.h>
#include <platform/sound.h>

namespace {

using namespace palmhub::keyscript;
namespace in = platform::input;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Sequence tests compare only the text. Scan code and time are kept apart so that they can be
// checked where they matter without making every expected list longer.
struct Event {
    std::string text;  // "D41" key down, "U25x" extended key up, "L+5" left press at time 5
    uint8_t scan = 0;
    Clock::time_point at;
};

std::string Hex(uint8_t v) {
    // Two hex digits and the terminating zero take three bytes, and a uint8_t never needs more
    // digits.
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}
// These helpers build the same text that FakeInput records: D(0x41) is "D41" and UX(0x25) is
// "U25x".
std::string D(uint8_t vk) { return "D" + Hex(vk); }
std::string U(uint8_t vk) { return "U" + Hex(vk); }
std::string DX(uint8_t vk) { return D(vk) + "x"; }
std::string UX(uint8_t vk) { return U(vk) + "x"; }

// Records every event; a fixed US-like layout for a few characters.
class FakeInput : public in::InputBackend {
public:
    std::vector<Event> events;
    std::vector<std::u16string> activated;

    // The up flag picks the letter and the extended flag adds the "x", so a change in either flag
    // shows up as a different text.
    void KeyEvent(uint8_t vk, uint8_t scan, uint32_t flags) override {
        std::string t = (flags & in::kKeyUp) ? U(vk) : D(vk);
        if (flags & in::kKeyExtended) t += "x";
        events.push_back({t, scan, Clock::now()});
    }
    void MoveRelative(int, int) override { events.push_back({"move", 0, Clock::now()}); }
    void MoveAbsolute(int, int) override { events.push_back({"moveabs", 0, Clock::now()}); }
    // The time argument becomes part of the text: a left press with 5 is "L+5" and a release with
    // 0 is "L-0".
    void Button(in::MouseButton b, bool down, uint32_t timeMs) override {
        const char* name = b == in::MouseButton::Left ? "L" : b == in::MouseButton::Right ? "R" : "M";
        events.push_back({std::string(name) + (down ? "+" : "-") + std::to_string(timeMs), 0, Clock::now()});
    }
    void Wheel(int) override { events.push_back({"wheel", 0, Clock::now()}); }
    void HWheel(int) override { events.push_back({"hwheel", 0, Clock::now()}); }
    bool CursorPos(int& x, int& y) override {
        x = y = 0;
        return true;
    }
    bool ScreenSize(int& w, int& h) override {
        w = 1280;
        h = 1024;
        return true;
    }
    // Deliberately not the identity, and not 0x45 for Num Lock.
    uint8_t ScanCodeOf(uint8_t vk) override { return static_cast<uint8_t>(vk ^ 0x80); }
    // The low byte is the virtual key and 0x100 means Shift is needed. "a" gives 0x41 and "A"
    // gives 0x141; "(" gives 0x139, which is Shift with the 9 key.
    int16_t KeyScan(char16_t ch) override {
        if (ch >= u'a' && ch <= u'z') return static_cast<int16_t>(ch - u'a' + 0x41);
        if (ch >= u'A' && ch <= u'Z') return static_cast<int16_t>(0x100 | (ch - u'A' + 0x41));
        if (ch >= u'0' && ch <= u'9') return static_cast<int16_t>(ch - u'0' + 0x30);
        switch (ch) {
        case u' ': return 0x20;
        case u'.': return 0xBE;
        case u'/': return 0xBF;
        case u'=': return 0xBB;
        case u'-': return 0xBD;
        case u'(': return 0x139;
        case u')': return 0x130;
        case u'{': return 0x1DB;
        case u'}': return 0x1DD;
        case u'@': return 0x132;
        case u'^': return 0x136;
        case u'%': return 0x135;
        case u'+': return 0x1BB;
        case u'~': return 0x1C0;
        // Characters outside this small layout have no key, and the script player sends nothing
        // for them.
        default: return -1;
        }
    }
    bool SetClipboardText(const std::u16string&) override { return true; }
    // The title is recorded even when the call fails, so a test can see which titles were tried.
    // Only "Notepad" succeeds.
    bool ActivateWindow(const std::u16string& title) override {
        activated.push_back(title);
        return title == u"Notepad";
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.text);
        return out;
    }
    // Time of the first event with this text.
    Clock::time_point At(const std::string& text) const {
        // Only the first match counts. Many keys are released twice, and then this is the earlier
        // release; events left from an earlier script have to be cleared first.
        for (const auto& e : events)
            if (e.text == text) return e.at;
        // Non-fatal because a fatal assertion cannot be used in a function that returns a value.
        // The caller then goes on with the clock's zero time.
        ADD_FAILURE() << "no event " << text;
        return {};
    }
};

class KeyScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<FakeInput>();
        // The plain pointer is taken before ownership moves to the input layer. It stays usable
        // until TearDown installs the earlier backend again.
        input_ = fake.get();
        previous_ = in::SetInput(std::move(fake));
        // The hook captures this fixture, so it must be removed before the fixture is destroyed;
        // TearDown does that first.
        platform::sound::SetSoundHook([this](const platform::sound::SoundCall& c) { sounds_.push_back(c); });
    }
    void TearDown() override {
        platform::sound::SetSoundHook({});
        in::SetInput(std::move(previous_));
    }

    FakeInput* input_ = nullptr;
    std::unique_ptr<in::InputBackend> previous_;
    std::vector<platform::sound::SoundCall> sounds_;
    // Each test starts with a new state, so delays and modes carry over only between scripts of
    // the same test.
    KeyScriptState state_;
};

struct ScriptCase {
    const char16_t* script;
    std::vector<std::string> events;
};

// Readable test names: the script with non-ASCII units as \uXXXX.
std::string Ascii(const char16_t* text) {
    std::string out;
    for (; *text; ++text) {
        if (*text >= 0x21 && *text < 0x7F) {
            out += static_cast<char>(*text);
        } else {
            // A backslash, the "u", four hex digits and the terminating zero need seven bytes.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(*text));
            out += buf;
        }
    }
    return out;
}
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << Ascii(c.script); }

// Takes only the parameter interface, because KeyScriptTest already derives from the framework's
// Test class and TestWithParam would bring in a second copy.
class KeyScriptSequence : public KeyScriptTest, public ::testing::WithParamInterface<ScriptCase> {};

// Every key sent through SendKeyWithModifiers is released once more at its end.
const ScriptCase kSequences[] = {
    {u"+a", {D(0x10), D(0x41), U(0x41), U(0x41), U(0x10)}},
    {u"A", {D(0x10), D(0x41), U(0x41), U(0x10), U(0x41)}},
    {u"^(ac)", {D(0x11), D(0x41), U(0x41), U(0x41), D(0x43), U(0x43), U(0x43), U(0x11)}},
    {u"^(a", {D(0x11), D(0x41), U(0x41), U(0x41), U(0x11)}},
    {u"%@x", {D(0x12), D(0x5B), D(0x58), U(0x58), U(0x58), U(0x12), U(0x5B)}},
    {u"+~", {D(0x10), D(0x0D), U(0x0D), U(0x10)}},
    {u"{TAB 3}", {D(0x09), U(0x09), D(0x09), U(0x09), D(0x09), U(0x09), U(0x09)}},
    {u"{tab}", {D(0x09), U(0x09), U(0x09)}},
    {u"{F1}", {D(0x70), U(0x70), U(0x70)}},
    {u"{F12}", {D(0x7B), U(0x7B), U(0x7B)}},
    {u"{LEFT}", {DX(0x25), UX(0x25), UX(0x25)}},
    {u"{LEFTPAREN}", {D(0x10), D(0x39), U(0x39), U(0x10), U(0x39)}},
    {u"{}}", {D(0x10), D(0xDD), U(0xDD), U(0x10), U(0xDD)}},
    {u"{PERIOD}{SLASH}", {D(0xBE), U(0xBE), U(0xBE), D(0xBF), U(0xBF), U(0xBF)}},
    {u"{VKEY65}", {D(0x41), U(0x41), U(0x41)}},
    {u"{VKEY321}", {D(0x10), D(0x41), U(0x41), U(0x10), U(0x41)}},  // 0x141: Shift + A
    {u"+{VKEY65}b", {D(0x10), D(0x41), U(0x41), U(0x41), U(0x10), D(0x42), U(0x42), U(0x42)}},
    {u"{ESC-DN}{esc-up}", {D(0x1B), U(0x1B)}},
    {u"+{LCTRL-DN}{UAR-DN}{UAR-UP}", {D(0x10), D(0xA2), DX(0x26), UX(0x26), U(0x10)}},
    {u"{NUMLOCK}", {DX(0x90), UX(0x90), U(0x90)}},
    {u"{KEYDOWNDELAY}{LEFT}", {D(0x25), U(0x25), UX(0x25)}},  // hold: no extended flag
    {u"{KEYDOWN}x", {D(0x58)}},
    {u"{MOUSECLICK}", {"L+0", "L-0"}},
    {u"{MOUSERCLICK=5}", {"R+5", "R-0"}},
    {u"{mouseclick 7}", {"L+7", "L-0"}},
    {u"abc{", {D(0x41), U(0x41), U(0x41), D(0x42), U(0x42), U(0x42), D(0x43), U(0x43), U(0x43)}},
    {u"a{ESC", {D(0x41), U(0x41), U(0x41), D(0x1B), U(0x1B), U(0x1B)}},
    // Tokens that match no rule, characters outside the layout, BEEP without
    // a blank, an empty title: nothing.
    {u"{XYZ}{}{ZZZ 3}{BEEP}{beep 440}{APPACTIVATE}\u00e9\xD83D\xDE00", {}},
};

// The position of the Shift release shows where Shift came from. In "+a" it belongs to the script
// and is released last; in "A" it comes from the layout's 0x100 bit and goes up before the key's
// final release. An unclosed group such as "^(a" still gets its modifier released at the end of
// the script.
TEST_P(KeyScriptSequence, SendsExactlyTheseEvents) {
    EXPECT_TRUE(PlayKeyScript(state_, GetParam().script));
    EXPECT_EQ(input_->Texts(), GetParam().events);
    // The OR is 0 only if all five are 0, so no modifier or open group outlives the script.
    EXPECT_EQ(state_.shiftHeld | state_.ctrlHeld | state_.altHeld | state_.winHeld | state_.group, 0);
}
INSTANTIATE_TEST_SUITE_P(Scripts, KeyScriptSequence, ::testing::ValuesIn(kSequences));

TEST_F(KeyScriptTest, ScanCodesAndNumLock) {
    ASSERT_TRUE(PlayKeyScript(state_, u"a{NUMLOCK}"));
    // Three events for each key: down, up and the final release. Entries 0 to 2 belong to "a" and
    // 3 to 5 to Num Lock; the check is fatal because the entries are indexed below.
    ASSERT_EQ(input_->events.size(), 6u);
    EXPECT_EQ(input_->events[0].scan, 0x41 ^ 0x80);
    EXPECT_EQ(input_->events[3].scan, 0x45);  // Num Lock's fixed scan code
    EXPECT_EQ(input_->events[4].scan, 0x45);
    // The final release takes the ordinary path and uses the layout's scan code, here 0x90 ^ 0x80
    // = 0x10.
    EXPECT_EQ(input_->events[5].scan, 0x90 ^ 0x80);
}

TEST_F(KeyScriptTest, WaitHoldsTheKey) {
    // An equals sign and a blank work alike for this command, and its case does not matter.
    for (const char16_t* script : {u"{ESC-DN}{WAIT=100}{ESC-UP}", u"{ESC-DN}{wait 100}{ESC-UP}"}) {
        // At() returns the first match, so events of the first round would otherwise be measured
        // again.
        input_->events.clear();
        ASSERT_TRUE(PlayKeyScript(state_, script));
        EXPECT_EQ(input_->Texts(), (std::vector<std::string>{D(0x1B), U(0x1B)}));
        EXPECT_GE(input_->At(U(0x1B)) - input_->At(D(0x1B)), milliseconds(100));
    }
}

// The separator decides the kind of delay: "{DELAY=50}" sets the standing one, "{DELAY 200}" in
// the next test a single one.
TEST_F(KeyScriptTest, StandingDelayWaitsBeforeEveryKeyAcrossScripts) {
    const auto start = Clock::now();
    ASSERT_TRUE(PlayKeyScript(state_, u"{DELAY=50}ab"));
    // The delay comes before each key and not after it, so the first key waits as well.
    EXPECT_GE(input_->At(D(0x41)) - start, milliseconds(50));
    EXPECT_GE(input_->At(D(0x42)) - input_->At(D(0x41)), milliseconds(50));
    EXPECT_EQ(state_.standingDelay, 50);

    const auto again = Clock::now();
    // This script sets no delay itself; the 50 ms come from the state left by the first one.
    ASSERT_TRUE(PlayKeyScript(state_, u"c"));
    EXPECT_GE(input_->At(D(0x43)) - again, milliseconds(50));
}

TEST_F(KeyScriptTest, OneShotDelayWaitsBeforeTheFirstKeyOnly) {
    const auto start = Clock::now();
    ASSERT_TRUE(PlayKeyScript(state_, u"{DELAY 200}ab"));
    EXPECT_GE(input_->At(D(0x41)) - start, milliseconds(200));
    // The single delay is used up by the first key, and the standing one was never set, so later
    // keys are not held back.
    EXPECT_EQ(state_.oneShotDelay, 0);
    EXPECT_EQ(state_.standingDelay, 0);
    // Two keys with three events each.
    EXPECT_EQ(input_->Texts().size(), 6u);
}

// The given time is first spent between press and release of the next key. After that the hold
// mode ends and the 300 stays behind as the standing delay, which also slows later scripts.
TEST_F(KeyScriptTest, KeyDownDelayHoldsThenBecomesTheStandingDelay) {
    ASSERT_TRUE(PlayKeyScript(state_, u"{KEYDOWNDELAY=300}{ENTER}"));
    EXPECT_EQ(input_->Texts(), (std::vector<std::string>{D(0x0D), U(0x0D), U(0x0D)}));
    EXPECT_GE(input_->events[1].at - input_->events[0].at, milliseconds(300));
    EXPECT_EQ(state_.holdMode, 0);
    EXPECT_EQ(state_.standingDelay, 300);

    const auto start = Clock::now();
    ASSERT_TRUE(PlayKeyScript(state_, u"x"));
    EXPECT_GE(input_->At(D(0x58)) - start, milliseconds(300));
}

TEST_F(KeyScriptTest, KeyDownThenKeyUpInLaterScripts) {
    // In this mode the next key is only pressed, without its release, and the mode is then
    // switched off.
    ASSERT_TRUE(PlayKeyScript(state_, u"{KEYDOWN}x"));
    EXPECT_EQ(input_->Texts(), std::vector<std::string>{D(0x58)});
    EXPECT_EQ(state_.keyDownMode, 0);

    ASSERT_TRUE(PlayKeyScript(state_, u"{KEYUP}"));
    EXPECT_EQ(state_.keyUpMode, 1);  // survives the end of the script
    // The waiting key-up mode turns this key into a single release, which ends the press sent by
    // the first script.
    ASSERT_TRUE(PlayKeyScript(state_, u"x"));
    EXPECT_EQ(input_->Texts(), (std::vector<std::string>{D(0x58), U(0x58)}));
    EXPECT_EQ(state_.keyUpMode, 0);

    ASSERT_TRUE(PlayKeyScript(state_, u"{KEYDOWN}"));
    ASSERT_TRUE(PlayKeyScript(state_, u"x"));  // keyDownMode ends with its script
    // Two events from before and three from an ordinary press of "x". Had the mode lasted into
    // this script, there would be only three in all.
    EXPECT_EQ(input_->Texts().size(), 5u);
}

// A beep needs both a frequency and a duration, so only the first token makes a sound. The
// incomplete ones are skipped without failing the script.
TEST_F(KeyScriptTest, Beep) {
    ASSERT_TRUE(PlayKeyScript(state_, u"{BEEP 440 200}{BEEP}{BEEP 440}"));
    ASSERT_EQ(sounds_.size(), 1u);
    EXPECT_EQ(sounds_[0].kind, platform::sound::SoundCall::Kind::Beep);
    EXPECT_EQ(sounds_[0].frequency, 440u);
    EXPECT_EQ(sounds_[0].durationMs, 200u);
    EXPECT_TRUE(input_->events.empty());
}

// Everything after the separator is the title, including inner blanks. The backend refuses "Other
// window", yet the script still succeeds, so a failed activation does not stop it.
TEST_F(KeyScriptTest, AppActivate) {
    ASSERT_TRUE(PlayKeyScript(state_, u"{APPACTIVATE Notepad}{APPACTIVATE=Other window}"));
    EXPECT_EQ(input_->activated, (std::vector<std::u16string>{u"Notepad", u"Other window"}));
    EXPECT_FALSE(ActivateWindow(nullptr));
    EXPECT_FALSE(ActivateWindow(u""));
    EXPECT_TRUE(ActivateWindow(u"Notepad"));
    EXPECT_FALSE(ActivateWindow(u"Nothing"));
}

// A token of kMaxTokenLength characters is refused and one character fewer is accepted. On refusal
// the rest of the script is not played, so "b" is never sent, but Shift must still be released,
// both for a single key and inside an open group.
TEST_F(KeyScriptTest, TooLongTokenFailsWithModifiersReleased) {
    const std::u16string longToken(kMaxTokenLength, u'A');
    for (const std::u16string prefix : {u"+", u"+("}) {
        input_->events.clear();
        const std::u16string script = prefix + u"{" + longToken + u"}b";
        EXPECT_FALSE(PlayKeyScript(state_, script.c_str()));
        EXPECT_EQ(input_->Texts(), (std::vector<std::string>{D(0x10), U(0x10)}));
        EXPECT_EQ(state_.shiftHeld | state_.group, 0);
    }
    // Unterminated and just under the limit.
    input_->events.clear();
    EXPECT_FALSE(PlayKeyScript(state_, (u"{" + longToken).c_str()));
    // One character shorter, so the token is read, matches no rule and sends nothing. It does not
    // use up the Shift either, which then applies to "b".
    const std::u16string shortScript = u"+{" + longToken.substr(1) + u"}b";
    EXPECT_TRUE(PlayKeyScript(state_, shortScript.c_str()));
    EXPECT_EQ(input_->Texts(), (std::vector<std::string>{D(0x10), D(0x42), U(0x42), U(0x42), U(0x10)}));
}

// 0x141 already carries the Shift bit, and the other two modifiers are added as flags. The key
// goes up only once here, after the modifiers, which are released in the order in which they were
// pressed.
TEST_F(KeyScriptTest, SendKeyWithModifiersForTypedCharacters) {
    // The phone keyboard's path: modifiers down, key down, modifiers up, key up.
    SendKeyWithModifiers(0x141 | kWithCtrl | kWithAlt, 1, false, state_);
    EXPECT_EQ(input_->Texts(), (std::vector<std::string>{D(0x10), D(0x11), D(0x12), D(0x41), U(0x10), U(0x11),
                                                         U(0x12), U(0x41)}));
}

TEST_F(KeyScriptTest, NullScriptIsEmpty) {
    state_.shiftHeld = 1;  // cleared at the start: nothing to release
    // Without the clearing at the start, the end of the script would send a Shift release that no
    // press belongs to.
    EXPECT_TRUE(PlayKeyScript(state_, nullptr));
    EXPECT_TRUE(input_->events.empty());
}

TEST(KeyScriptKeys, ExtendedKeys) {
    int extended = 0;
    // The loop variable is an int because a uint8_t would wrap from 255 to 0 and never reach 256.
    for (int vk = 0; vk < 256; ++vk) extended += IsExtendedKey(static_cast<uint8_t>(vk));
    // Ten in total, and the ten codes below are each extended, so no other code is. Num Lock is
    // not among them; its extended flag in the scripts is a special case of its own.
    EXPECT_EQ(extended, 10);
    for (uint8_t vk : {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x2D, 0x2E})
        EXPECT_TRUE(IsExtendedKey(vk)) << int(vk);
}

struct NameCase {
    const char16_t* token;
    // Same layout as in KeyScan: the key in the low byte and 0x100 for Shift, so "AT" is 0x132,
    // Shift with the 2 key.
    uint16_t key;
    uint16_t count;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << Ascii(c.token); }

class KeyNames : public KeyScriptTest, public ::testing::WithParamInterface<NameCase> {};

// All 73 names, then case, counts and longest-name matching.
const NameCase kNames[] = {
    {u"ADD", 0x6B, 1},
    {u"APPS", 0x5D, 1},
    {u"AT", 0x132, 1},
    {u"BACKSPACE", 0x08, 1},
    {u"BKSP", 0x08, 1},
    {u"BREAK", 0x03, 1},
    {u"BS", 0x08, 1},
    {u"CAPSLOCK", 0x14, 1},
    {u"CARET", 0x136, 1},
    {u"CLEAR", 0x0C, 1},
    {u"DECIMAL", 0x6E, 1},
    {u"DEL", 0x2E, 1},
    {u"DELETE", 0x2E, 1},
    {u"DIVIDE", 0x6F, 1},
    {u"DOWN", 0x28, 1},
    {u"END", 0x23, 1},
    {u"ENTER", 0x0D, 1},
    {u"ESC", 0x1B, 1},
    {u"ESCAPE", 0x1B, 1},
    {u"F1", 0x70, 1},
    {u"F10", 0x79, 1},
    {u"F11", 0x7A, 1},
    {u"F12", 0x7B, 1},
    {u"F13", 0x7C, 1},
    {u"F14", 0x7D, 1},
    {u"F15", 0x7E, 1},
    {u"F16", 0x7F, 1},
    {u"F2", 0x71, 1},
    {u"F3", 0x72, 1},
    {u"F4", 0x73, 1},
    {u"F5", 0x74, 1},
    {u"F6", 0x75, 1},
    {u"F7", 0x76, 1},
    {u"F8", 0x77, 1},
    {u"F9", 0x78, 1},
    {u"HELP", 0x2F, 1},
    {u"HOME", 0x24, 1},
    {u"INS", 0x2D, 1},
    {u"LEFT", 0x25, 1},
    {u"LEFTBRACE", 0x1DB, 1},
    {u"LEFTPAREN", 0x139, 1},
    {u"LWIN", 0x5B, 1},
    {u"MULTIPLY", 0x6A, 1},
    {u"NUMLOCK", 0x90, 1},
    {u"NUMPAD0", 0x60, 1},
    {u"NUMPAD1", 0x61, 1},
    {u"NUMPAD2", 0x62, 1},
    {u"NUMPAD3", 0x63, 1},
    {u"NUMPAD4", 0x64, 1},
    {u"NUMPAD5", 0x65, 1},
    {u"NUMPAD6", 0x66, 1},
    {u"NUMPAD7", 0x67, 1},
    {u"NUMPAD8", 0x68, 1},
    {u"NUMPAD9", 0x69, 1},
    {u"PERCENT", 0x135, 1},
    {u"PERIOD", 0xBE, 1},
    {u"PGDN", 0x22, 1},
    {u"PGUP", 0x21, 1},
    {u"PLUS", 0x1BB, 1},
    {u"PRTSC", 0x2A, 1},
    {u"RIGHT", 0x27, 1},
    {u"RIGHTBRACE", 0x1DD, 1},
    {u"RIGHTPAREN", 0x130, 1},
    {u"RWIN", 0x5C, 1},
    {u"SCROLL", 0x91, 1},
    {u"SEPARATOR", 0x6C, 1},
    {u"SLASH", 0xBF, 1},
    {u"SNAPSHOT", 0x2C, 1},
    {u"SUBTRACT", 0x6D, 1},
    {u"TAB", 0x09, 1},
    {u"TILDE", 0x1C0, 1},
    {u"UP", 0x26, 1},
    {u"WIN", 0x5B, 1},
    {u"tab", 0x09, 1},
    {u"TAB 3", 0x09, 3},
    {u"Escape", 0x1B, 1},
    {u"f1 2", 0x70, 2},
    {u"F12", 0x7B, 1},
    {u"leftParen", 0x139, 1},
    {u"DOWN  12", 0x28, 12},
    {u"UP ", 0x26, 1},
    {u"LEFTx", 0x25, 0},
    {u"TAB 99999999", 0x09, 0xFFFF},
    {u"TAB -3", 0x09, 0},
};

// The longest name wins, so "F12" is not F1 followed by a 2. A name alone or with only a trailing
// blank counts once, "TAB 99999999" is capped at 0xFFFF, and a negative or unreadable count gives
// 0. Such a token still resolves, only with nothing to repeat.
TEST_P(KeyNames, Resolve) {
    const auto match = LookupKeyName(GetParam().token);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->keyAndShift, GetParam().key);
    EXPECT_EQ(match->count, GetParam().count);
}
INSTANTIATE_TEST_SUITE_P(Table, KeyNames, ::testing::ValuesIn(kNames));

TEST_F(KeyScriptTest, UnknownNamesDoNotResolve) {
    // The beginning of a name, such as "F" or "NUMPA", is not a match, and a lone surrogate has to
    // be tolerated.
    for (const char16_t* token : {u"", u"A", u"XYZ", u"F", u"NUMPA", u"\xD800"})
        EXPECT_FALSE(LookupKeyName(token).has_value());
}

// Arbitrary script text: no crash, no stuck modifier. (No W/D/K letters: no
// long waits.)
TEST_F(KeyScriptTest, RandomScriptsNeverLeaveModifiersDown) {
    // The braces appear twice so that tokens are drawn more often, and the last unit is a lone
    // surrogate, which is not valid text.
    const std::u16string alphabet = u"{}{}()+^%@~ =-0123456789abeABTVYELPFSUNR\u00e9\xD800";
    // A fixed seed makes every run play the same scripts, so a failing round can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 2000; ++round) {
        std::u16string script(rng() % 40, u' ');
        for (auto& c : script) c = alphabet[rng() % alphabet.size()];
        input_->events.clear();
        // A new state for each round keeps modes and delays of one script out of the next.
        KeyScriptState state;
        // The result is not checked, because both outcomes are fine for random text; the rule is
        // about the modifiers.
        PlayKeyScript(state, script.c_str());
        int shift = 0;
        for (const auto& e : input_->events) {
            if (e.text == D(0x10)) ++shift;
            // Set to 0 and not counted down, since one release is enough to let the key go,
            // however many presses came before.
            if (e.text == U(0x10)) shift = 0;
        }
        EXPECT_EQ(shift, 0) << "shift left down";
        // The events are counted for Shift only; this covers the other modifiers and an open
        // group.
        EXPECT_EQ(state.shiftHeld | state.ctrlHeld | state.altHeld | state.winHeld | state.group, 0);
    }
}

}  // namespace

// The same player through the input layer's own recording backend: the
// time stamps it writes show the wait.
TEST(KeyScriptRecorded, EscapeHeldFor100Ms) {
    // Ownership passes to the input layer in the next statement. The pointer stays good until the
    // earlier backend is put back at the end of the test.
    auto* recorder = new in::RecordingBackend("");
    auto previous = in::SetInput(std::unique_ptr<in::InputBackend>(recorder));
    KeyScriptState state;
    ASSERT_TRUE(PlayKeyScript(state, u"{ESC-DN}{WAIT=100}{ESC-UP}"));
    std::vector<std::string> lines = recorder->Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("key 0x1B scan 1 down"));
    EXPECT_NE(std::string::npos, lines[1].find("key 0x1B scan 1 up"));
    // stoll reads the number at the start of the line and stops at the first character that does
    // not belong to it, so this is the time stamp.
    long long t0 = std::stoll(lines[0]), t1 = std::stoll(lines[1]);
    // The stamps are in microseconds: 100 ms are 100000.
    EXPECT_GE(t1 - t0, 100000);
    in::SetInput(std::move(previous));
}
