/*
 * Turns phone buttons and queued codes into key scripts or joystick report changes. MapPhoneButton
 * records the held directions in ControlState and may return a menu action. DirectionTick compares
 * those directions with the last processed tick and returns press, repeat and release codes, and
 * ScriptOfCode or ApplyCode gives a code its effect.
 */
#include <modules/tennis/tennis_play.h>

#include <modules/runtime/key_event_queue.h>

namespace modules::tennis {
namespace {

using padway::wire::kAxisCentre;

// Low is left on x and up on y, so up writes 0 and down 255.
constexpr uint8_t kAxisLow = 0;
constexpr uint8_t kAxisHigh = 255;

// The standard layout's eight-way pad, keys 0 to 7: up-left, up, up-right,
// left, right, down-left, down, down-right.
constexpr int32_t kPad[8] = {kUp | kLeft, kUp,           kUp | kRight, kLeft,
                             kRight,      kDown | kLeft, kDown,        kDown | kRight};

ButtonAction Script(const char16_t* script) { return {script, 0, false}; }
ButtonAction Button(int button, bool down) { return {nullptr, button, down}; }

ButtonAction StandardButton(const Edition& e, ControlState& s, uint16_t index, uint16_t pressed) {
    const bool keys = e.output == Output::Keys;
    // Any call ends the held direction: a second pad key replaces the first.
    s.current = 0;
    if (pressed == 0) {
        s.keyJustPressed = false;
        // The keyboard scripts press and release their key by themselves, so letting a button go
        // plays nothing.
        if (keys) return {};
        switch (index) {
        case 8: return Button(kButtonZ, false);
        case 9: return Button(kButtonX, false);
        case 10: return Button(kButtonMenu, false);
        default: return {};
        }
    }
    // Makes DirectionTick skip a tick before it acts on the change; buttons 8 and 9 clear it again
    // below.
    s.keyJustPressed = true;
    if (index < 8) {
        s.current = kPad[index];
        return {};
    }
    switch (index) {
    case 8: s.keyJustPressed = false; return keys ? Script(kReturnScript) : Button(kButtonZ, true);
    case 9: s.keyJustPressed = false; return keys ? Script(kEscapeScript) : Button(kButtonX, true);
    case 10: return keys ? Script(kReturnScript) : Button(kButtonMenu, true);
    default: return {};
    }
}

// The two axes are kept apart so that buttons combine: up (2) with right (1) gives 3. On one axis
// the later press replaces the earlier, and releasing either button clears the axis.
ButtonAction PartnerButton(const Edition& e, ControlState& s, uint16_t index, uint16_t pressed) {
    const bool keys = e.output == Output::Keys;
    ButtonAction action;
    if (pressed != 0) {
        s.keyJustPressed = true;
        switch (index) {
        case 0: s.vertical = kDown; break;
        case 1: s.vertical = kUp; break;
        case 2: s.horizontal = kRight; break;
        case 3: s.horizontal = kLeft; break;
        case 4: action = keys ? Script(kReturnScript) : Button(kButtonMenu, true); break;
        case 5: action = keys ? Script(kEscapeScript) : Button(kButtonX, true); break;
        case 6: action = keys ? Script(kReturnScript) : Button(kButtonZ, true); break;
        default: break;
        }
        // While this is set, the test below drops the scripts of buttons 4 to 6; a dropped press
        // is not played later.
        if (keys && index <= 3) s.directionHeld = true;
        // The menu keys wait until no direction is held.
        if (keys && s.directionHeld && index >= 4 && index <= 6) action = {};
    } else {
        s.keyJustPressed = false;
        switch (index) {
        case 0:
        case 1: s.vertical = 0; break;
        case 2:
        case 3: s.horizontal = 0; break;
        case 4:
            if (!keys) action = Button(kButtonMenu, false);
            break;
        case 5:
            if (!keys) action = Button(kButtonX, false);
            break;
        case 6:
            if (!keys) action = Button(kButtonZ, false);
            break;
        default: break;
        }
    }
    s.current = s.horizontal | s.vertical;
    // Letting go of one half of a diagonal is not enough: both axes must be 0 before the menu
    // scripts play again.
    if (keys && s.current == 0) s.directionHeld = false;
    return action;
}

}  // namespace

const char16_t* ScriptOfCode(int32_t code) {
    switch (code) {
    case kRight: return u"{RAR-DN}";
    case kUp: return u"{UAR-DN}";
    case kLeft: return u"{LAR-DN}";
    case kDown: return u"{DAR-DN}";
    // Release codes are the direction plus 16: right 17, up 18, left 20, down 24.
    case kRight + kReleaseOffset: return u"{RAR-UP}";
    case kUp + kReleaseOffset: return u"{UAR-UP}";
    case kLeft + kReleaseOffset: return u"{LAR-UP}";
    case kDown + kReleaseOffset: return u"{DAR-UP}";
    case kStrokeZ: return u"{KEYDOWN}z";
    case kStrokeZ + kReleaseOffset: return u"{KEYUP}z";
    case kStrokeC: return u"{KEYDOWN}c";
    case kStrokeC + kReleaseOffset: return u"{KEYUP}c";
    case kStrokeX: return u"{KEYDOWN}x";
    case kStrokeX + kReleaseOffset: return u"{KEYUP}x";
    default: return nullptr;
    }
}

bool ApplyCode(padway::wire::JoystickReport& r, int32_t code) {
    switch (code) {
    case kRight: r.x = kAxisHigh; return true;
    case kUp: r.y = kAxisLow; return true;
    case kLeft: r.x = kAxisLow; return true;
    case kDown: r.y = kAxisHigh; return true;
    case kRight + kReleaseOffset:
    case kLeft + kReleaseOffset: r.x = kAxisCentre; return true;
    case kUp + kReleaseOffset:
    case kDown + kReleaseOffset: r.y = kAxisCentre; return true;
    case kStrokeZ:
    case kStrokeC:
    case kStrokeX: r.Press(ButtonOfStroke(code), true); return true;
    case kStrokeZ + kReleaseOffset:
    case kStrokeC + kReleaseOffset:
    case kStrokeX + kReleaseOffset: r.Press(ButtonOfStroke(code - kReleaseOffset), false); return true;
    default: return false;
    }
}

int ButtonOfStroke(int32_t stroke) {
    switch (stroke) {
    case kStrokeZ: return kButtonZ;
    case kStrokeC: return kButtonC;
    case kStrokeX: return kButtonX;
    default: return 0;
    }
}

std::u16string StrokeDownScript(int32_t stroke, int32_t newestQueued) {
    // ButtonOfStroke serves as the test for a stroke code: it keeps direction codes out, and keeps
    // the string below from being built from a null script.
    if (ButtonOfStroke(stroke) == 0) return {};
    std::u16string script = ScriptOfCode(stroke);
    if (newestQueued == kLeft)
        script += u"{LAR-DN}";
    else if (newestQueued != runtime::kQueueEmpty)
        script += u"{RAR-DN}";
    return script;
}

const char16_t* StrokeUpScript(int32_t stroke) {
    return ButtonOfStroke(stroke) != 0 ? ScriptOfCode(stroke + kReleaseOffset) : nullptr;
}

QueuedCodes DirectionTick(ControlState& s) {
    QueuedCodes out;
    // pauseTicks goes from 0 to 2 over two skipped ticks, and the third clears the flag and goes
    // on. last is left alone, so a change made meanwhile is still seen afterwards.
    if (s.releasePause && s.pauseTicks < 2) {
        ++s.pauseTicks;
        return out;
    }
    s.releasePause = false;
    // Both must be 0: with current 0 and last still set, the releases have yet to be queued.
    if (s.current == 0 && s.last == 0) return out;
    if (s.keyJustPressed) {
        s.keyJustPressed = false;
        return out;
    }
    // From left (4) to up-left (6) this queues 2 for the new up, then 4 as the repeat of left;
    // from 6 to 0 it queues 18 and 20. A direction adds one code at most, so codes[4] cannot
    // overflow.
    for (const int32_t d : kDirections) {
        const bool now = (s.current & d) != 0;
        const bool before = (s.last & d) != 0;
        // A held direction is queued again at every tick (key repeat).
        if (now != before)
            out.codes[out.count++] = now ? d : d + kReleaseOffset;
        else if (now)
            out.codes[out.count++] = d;
    }
    s.last = s.current;
    return out;
}

ButtonAction MapPhoneButton(const Edition& edition, ControlState& state, uint16_t index, uint16_t pressed) {
    return edition.layout == Layout::Standard ? StandardButton(edition, state, index, pressed)
                                              : PartnerButton(edition, state, index, pressed);
}

bool EventReleasesOutput(const Edition& edition, uint16_t kind) {
    // The partner keyboard edition releases on any kind but 1, the other editions just on 2 and 3.
    if (edition.output == Output::Keys && edition.layout == Layout::Partner) return kind != 1;
    return kind == 2 || kind == 3;
}

}  // namespace modules::tennis
