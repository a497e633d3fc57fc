// The flight-simulator key output tick by tick: the axis drivers' phases,
// the shake key, the button keys with auto-repeat and mouse entries, and
// the releases.
#include <modules/pilot/pilot_keys.h>

#include <gtest/gtest.h>

#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include <platform/utf.h>

namespace {

using namespace modules::pilot;

// Records what is played: "RAR-DN" for a script "{RAR-DN}", "left down",
// "wait 10".
class Recorder final : public KeyOutput {
public:
    void Play(const Script* script) override {
        // An empty script plays nothing either.
        if (script == nullptr || !script->has_value() || (*script)->empty()) return;
        std::string text = platform::ToUtf8(**script);
        if (text.size() > 2 && text.front() == '{' && text.back() == '}')
            text = text.substr(1, text.size() - 2);
        events.push_back(text);
    }
    void MouseButton(bool left, bool down) override {
        events.push_back(std::string(left ? "left" : "right") + (down ? " down" : " up"));
    }
    void Wait(int ms) override { events.push_back("wait " + std::to_string(ms)); }

    // What the last call left, then forgotten.
    std::string Take() {
        std::string out;
        for (const auto& e : events) out += (out.empty() ? "" : ",") + e;
        events.clear();
        return out;
    }

    std::vector<std::string> events;
};

struct DriverRig {
    explicit DriverRig(int keyPressMode = 0, int dirChangeMode = 0) {
        settings.axis = 1;
        settings.keyPressMode = keyPressMode;
        settings.dirChangeMode = dirChangeMode;
        settings.rightPress = u"{RAR-DN}";
        settings.rightRelease = u"{RAR-UP}";
        settings.leftPress = u"{LAR-DN}";
        settings.leftRelease = u"{LAR-UP}";
        InitAxisDriver(driver, output, settings);
    }
    void Decide(int on, int off, int mode, bool right = true) {
        output.onTicks = on;
        output.offTicks = off;
        output.mode = mode;
        output.press = right ? &settings.rightPress : &settings.leftPress;
        output.release = right ? &settings.rightRelease : &settings.leftRelease;
        output.changed = 1;
    }
    // What each of n ticks played, "" for a silent tick.
    std::vector<std::string> Ticks(int n, bool suspended = false) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            DriveAxisKeys(driver, suspended, lock, rec);
            out.push_back(rec.Take());
        }
        return out;
    }

    AxisSettings settings;
    AxisOutput output;
    AxisDriver driver;
    std::mutex lock;
    Recorder rec;
};

using Ticks = std::vector<std::string>;

TEST(PilotKeys, APhaseOfOnTicksThenOneOfOffTicks) {
    DriverRig r;
    r.Decide(3, 2, 0);
    EXPECT_EQ(r.Ticks(11), (Ticks{"RAR-DN", "", "", "RAR-UP", "", "RAR-DN", "", "", "RAR-UP", "", "RAR-DN"}));
    EXPECT_EQ(r.output.changed, 0);
    // Mode 1 starts with the key-up phase.
    DriverRig up;
    up.Decide(3, 2, 1);
    EXPECT_EQ(up.Ticks(6), (Ticks{"RAR-UP", "", "RAR-DN", "", "", "RAR-UP"}));
}

TEST(PilotKeys, PressModeOneRepeatsOnEveryTickAndOtherModesPlayNothing) {
    DriverRig every(1);
    every.Decide(2, 1, 0);
    EXPECT_EQ(every.Ticks(4), (Ticks{"RAR-DN", "RAR-DN", "RAR-UP", "RAR-DN"}));
    DriverRig none(5);
    none.Decide(2, 1, 0);
    EXPECT_EQ(none.Ticks(4), (Ticks{"", "", "", ""}));
    // A phase of 0 ticks lasts one tick and plays nothing.
    DriverRig zero;
    zero.Decide(2, 0, 0);
    EXPECT_EQ(zero.Ticks(5), (Ticks{"RAR-DN", "", "", "RAR-DN", ""}));
}

TEST(PilotKeys, ASideChangeReleasesTheOtherKeyFirst) {
    DriverRig r;
    r.Decide(3, 2, 0, true);
    EXPECT_EQ(r.Ticks(2), (Ticks{"RAR-DN", ""}));
    r.Decide(3, 2, 0, false);
    EXPECT_EQ(r.Ticks(2), (Ticks{"RAR-UP,LAR-DN", ""}));
    // No key any more: the one in its phase goes up, then nothing.
    r.output.mode = -1;
    r.output.changed = 1;
    EXPECT_EQ(r.Ticks(3), (Ticks{"LAR-UP", "", ""}));
}

TEST(PilotKeys, DirChangeModeKeepsThePhaseAndOnlyShortensIt) {
    DriverRig keep(0, 1);
    keep.Decide(5, 1, 0);
    EXPECT_EQ(keep.Ticks(2), (Ticks{"RAR-DN", ""}));
    keep.Decide(8, 1, 1);  // longer, and starting up: the key stays down for the rest of the 5
    EXPECT_EQ(keep.Ticks(4), (Ticks{"", "", "", "RAR-UP"}));
    keep.Decide(5, 1, 0);
    EXPECT_EQ(keep.Ticks(3), (Ticks{"RAR-DN", "", ""}));
    // Shorter: the rest of the down phase is cut to the new length (its
    // first tick counts as the phase's start and presses again).
    keep.Decide(1, 1, 0);
    EXPECT_EQ(keep.Ticks(3), (Ticks{"RAR-DN", "RAR-UP", "RAR-DN"}));

    DriverRig restart;
    restart.Decide(5, 1, 0);
    EXPECT_EQ(restart.Ticks(2), (Ticks{"RAR-DN", ""}));
    restart.Decide(8, 1, 1);
    EXPECT_EQ(restart.Ticks(2), (Ticks{"RAR-UP", "RAR-DN"}));
}

TEST(PilotKeys, SuspensionReleasesAndLeavesTheDecisionForLater) {
    DriverRig r;
    r.Decide(3, 2, 0);
    EXPECT_EQ(r.Ticks(1), (Ticks{"RAR-DN"}));
    EXPECT_EQ(r.Ticks(2, true), (Ticks{"RAR-UP", ""}));
    // Back: nothing until the tracker publishes a new decision.
    EXPECT_EQ(r.Ticks(3), (Ticks{"", "", ""}));
    r.Decide(3, 2, 0);
    r.output.changed = 0;
    DriveAxisKeys(r.driver, true, r.lock, r.rec);  // suspended: the record stays unread
    r.output.changed = 1;
    EXPECT_EQ(r.Ticks(1), (Ticks{"RAR-DN"}));
    // An axis that is off plays nothing at all.
    DriverRig off;
    off.settings.axis = 0;
    off.Decide(3, 2, 0);
    EXPECT_EQ(off.Ticks(3), (Ticks{"", "", ""}));
    EXPECT_EQ(off.output.changed, 1);
}

TEST(PilotKeys, HugeTickCountsDoNotOverflow) {
    DriverRig r;
    r.Decide(INT_MIN, INT_MIN, 0);
    // A negative phase length ends at once, like any other negative one.
    EXPECT_EQ(r.Ticks(4), (Ticks{"RAR-UP", "RAR-DN", "RAR-UP", "RAR-DN"}));
    DriverRig big(0, 1);
    big.Decide(INT_MAX, 1, 0);
    EXPECT_EQ(big.Ticks(2), (Ticks{"RAR-DN", ""}));
    big.Decide(INT_MIN, 1, 0);
    EXPECT_EQ(big.Ticks(1), (Ticks{"RAR-UP"}));
}

TEST(PilotKeys, TheShakeKeyAlternatesWhileTheShakeGoesOn) {
    PilotSettings s;
    s.shakeDownCycle = 2;
    s.shakeUpCycle = 1;
    s.shakePress = u"{SPE-DN}";
    s.shakeRelease = u"{SPE-UP}";
    ShakeKey k;
    Recorder rec;
    std::vector<std::string> out;
    for (int i = 0; i < 8; ++i) {
        StepShakeKey(k, true, s, rec);
        out.push_back(rec.Take());
    }
    // Down for two ticks, up for one, in turn.
    EXPECT_EQ(out, (Ticks{"SPE-DN", "", "SPE-UP", "SPE-DN", "", "SPE-UP", "SPE-DN", ""}));
    StepShakeKey(k, false, s, rec);
    EXPECT_EQ(rec.Take(), "SPE-UP");
    EXPECT_EQ(k.countdown, 0);
    StepShakeKey(k, false, s, rec);
    EXPECT_EQ(rec.Take(), "");
}

struct TableRig {
    explicit TableRig(std::vector<KeyEntry> keys, std::vector<KeyEntry> keys2 = {}) {
        settings.keys = std::move(keys);
        settings.keys2 = std::move(keys2);
        InitKeyTables(tables, settings.keys, settings.keys2);
    }
    std::string Tick(bool suspended = false) {
        KeyTimerTick(tables, settings, suspended, lock, rec);
        return rec.Take();
    }
    PilotSettings settings;
    KeyTables tables;
    std::mutex lock;
    Recorder rec;
};

KeyEntry Key(const char16_t* press, const char16_t* release) {
    return KeyEntry{Script(press), Script(release), 0};
}
KeyEntry Mouse(const char16_t* marker) { return KeyEntry{Script(marker), Script(marker), 0}; }

TEST(PilotKeys, AButtonPlaysOnceOnTheNextTick) {
    TableRig r({Key(u"{KEYDOWN}a{SPE-DN}", u"{KEYUP}a{SPE-UP}")});
    r.settings.keys[0].state = 1;
    EXPECT_EQ(r.Tick(), "KEYDOWN}a{SPE-DN");
    EXPECT_EQ(r.Tick(), "");  // held: nothing more
    r.settings.keys[0].state = 2;
    EXPECT_EQ(r.Tick(), "KEYUP}a{SPE-UP");
    EXPECT_EQ(r.Tick(), "");
}

TEST(PilotKeys, AutoRepeatAfterTheFirstPeriodThenEveryPeriod) {
    TableRig r({Key(u"{UAR-DN}", u"{UAR-UP}")});
    r.settings.keyPressMode = 1;
    r.settings.keyFirstRepeatPeriod = 30;
    r.settings.keyRepeatPeriod = 5;
    r.settings.keys[0].state = 1;
    std::vector<int> presses;
    for (int tick = 0; tick < 50; ++tick)
        if (r.Tick() == "UAR-DN") presses.push_back(tick);
    // At 10 ms a tick: 0 ms, 310 ms, then every 60 ms.
    EXPECT_EQ(presses, (std::vector<int>{0, 31, 37, 43, 49}));
    r.settings.keys[0].state = 2;
    EXPECT_EQ(r.Tick(), "UAR-UP");
    EXPECT_EQ(r.tables.repeats[0].countdown, -1);
    EXPECT_EQ(r.tables.repeats[0].repeating, 0);
}

TEST(PilotKeys, MouseEntriesPressTheirButtonWithAPause) {
    TableRig r({Mouse(kMouseLeft)}, {Mouse(kMouseRight)});
    r.settings.keys[0].state = 1;
    r.settings.keys2[0].state = 1;
    EXPECT_EQ(r.Tick(), "left down,wait 10,right down,wait 10");
    EXPECT_EQ(r.settings.keys[0].state, 0);
    EXPECT_EQ(r.Tick(), "");
    r.settings.keys2[0].state = 2;
    EXPECT_EQ(r.Tick(), "right up,wait 10");
    // Suspended: what is down goes up; a mouse entry returns to idle.
    EXPECT_EQ(r.Tick(true), "left up,wait 10");
    EXPECT_EQ(r.Tick(true), "");
}

TEST(PilotKeys, SuspendedTicksReleaseHeldKeysAndKeepPendingPresses) {
    TableRig r({Key(u"{LAR-DN}", u"{LAR-UP}"), Key(u"{RAR-DN}", u"{RAR-UP}")});
    r.settings.keys[0].state = 1;
    EXPECT_EQ(r.Tick(), "LAR-DN");
    r.settings.keys[1].state = 1;
    EXPECT_EQ(r.Tick(true), "LAR-UP");
    EXPECT_EQ(r.Tick(), "RAR-DN");
    // Empty tables: nothing at all.
    TableRig empty({});
    EXPECT_EQ(empty.Tick(true), "");
}

TEST(PilotKeys, ReleaseAllPlaysEveryRelease) {
    TableRig r({Key(u"{LAR-DN}", u"{LAR-UP}"), KeyEntry{}, Mouse(kMouseLeft)}, {Key(u"", u"")});
    ReleaseAllKeys(r.tables, r.lock, r.rec);
    EXPECT_EQ(r.rec.Take(), "LAR-UP,left up");  // held or not; entries without scripts skipped
    EXPECT_EQ(r.settings.keys[0].state, 0);
}

TEST(PilotKeys, ReleaseHeldOnlyReleasesWhatIsDown) {
    TableRig r({Key(u"{LAR-DN}", u"{LAR-UP}"), Key(u"{RAR-DN}", u"{RAR-UP}"), Mouse(kMouseRight)});
    r.settings.keys[0].state = 1;
    r.settings.keys[2].state = 1;
    r.Tick();
    r.settings.keys[1].state = 1;  // pending, never sent
    ReleaseHeldKeys(r.tables, r.lock, r.rec);
    EXPECT_EQ(r.rec.Take(), "LAR-UP,right up");
    EXPECT_EQ(r.settings.keys[1].state, 0);
    EXPECT_EQ(r.Tick(), "");
}

}  // namespace
