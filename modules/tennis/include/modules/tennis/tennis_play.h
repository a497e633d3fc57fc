// What the four tennis editions do with the phone's buttons and with their
// key-event codes, apart from the swing detector: the codes and their effect
// in either output, the standard and partner button layouts, the direction
// timer's step and the stroke's scripts. Plain state changes with no lock
// and no output of their own: the plug-in holds the state under its lock
// and plays or writes what these return.
#pragma once

#include <cstdint>
#include <string>

#include <modules/tennis/swing_classifier.h>
#include <padway/pipe_wire.h>

namespace modules::tennis {

// The output switch (key scripts, or the simulated joystick) and the
// partner switch (the partner network and button layout).
enum class Output : uint8_t { Keys, Joystick };
enum class Layout : uint8_t { Standard, Partner };

struct Edition {
    const char* name;
    Output output;
    Layout layout;
};
inline constexpr Edition kCourtly{"Courtly", Output::Keys, Layout::Standard};
inline constexpr Edition kCourtlyPad{"CourtlyPad", Output::Joystick, Layout::Standard};
inline constexpr Edition kCourtlyDornPad{"CourtlyDornPad", Output::Joystick, Layout::Partner};
inline constexpr Edition kCourtlyDornKeys{"CourtlyDornKeys", Output::Keys, Layout::Partner};

// Direction bits; each is also the code that presses its direction, and
// the code plus kReleaseOffset releases it. Strokes: kStrokeZ, kStrokeC,
// kStrokeX press, plus kReleaseOffset release.
inline constexpr int32_t kRight = 1;
inline constexpr int32_t kUp = 2;
inline constexpr int32_t kLeft = 4;
inline constexpr int32_t kDown = 8;
inline constexpr int32_t kReleaseOffset = 16;
inline constexpr int32_t kDirections[4] = {kRight, kUp, kLeft, kDown};

// Scripts of the keyboard editions (the joystick editions play the arrow
// release at each stroke too).
inline constexpr char16_t kArrowReleaseScript[] = u"{RAR-UP}{LAR-UP}{UAR-UP}{DAR-UP}";
inline constexpr char16_t kReturnScript[] = u"{RTN-DN}{WAIT=50}{RTN-UP}";
inline constexpr char16_t kEscapeScript[] = u"{ESC-DN}{WAIT=50}{ESC-UP}";

// Joystick buttons of the phone buttons and strokes.
inline constexpr int kButtonZ = 1;
inline constexpr int kButtonX = 2;
inline constexpr int kButtonC = 4;
inline constexpr int kButtonMenu = 8;

// The keyboard editions' script for a code taken from the queue; null for
// a code that is ignored.
const char16_t* ScriptOfCode(int32_t code);

// The joystick editions' change of the report for a code; false, with the
// report unchanged, for a code that is ignored (nothing is written then).
bool ApplyCode(padway::wire::JoystickReport& report, int32_t code);

// The button a stroke code holds in the joystick editions; 0 for none.
int ButtonOfStroke(int32_t stroke);

// The keyboard editions' stroke press: "{KEYDOWN}z", "{KEYDOWN}c" or
// "{KEYDOWN}x", then "{LAR-DN}" when the newest queued code is left (4),
// "{RAR-DN}" when it is any other code, nothing when the queue is empty
// (kQueueEmpty). Empty for a code that is no stroke.
std::u16string StrokeDownScript(int32_t stroke, int32_t newestQueued);
// "{KEYUP}z", "{KEYUP}c" or "{KEYUP}x"; null for a code that is no stroke.
const char16_t* StrokeUpScript(int32_t stroke);

// The buttons and timer state the callbacks share.
struct ControlState {
    int32_t current = 0;          // direction bits the phone's buttons hold now
    int32_t last = 0;             // direction bits at the last processed tick
    bool keyJustPressed = false;  // the next tick is skipped
    bool releasePause = false;    // the two ticks after a stroke's release are skipped
    int pauseTicks = 0;
    uint8_t vertical = 0;        // partner layout: 0, kUp or kDown
    uint8_t horizontal = 0;      // partner layout: 0, kRight or kLeft
    bool directionHeld = false;  // partner keyboard edition: a direction button is down
};

// The codes one tick of the 50 ms direction timer queues, in order.
struct QueuedCodes {
    int count = 0;
    int32_t codes[4] = {};
};
QueuedCodes DirectionTick(ControlState& state);

// What a phone button does besides changing the state: a script to play
// (keyboard editions) or a joystick button to set or clear, followed by a
// report write (joystick editions). Neither for most buttons.
struct ButtonAction {
    const char16_t* script = nullptr;
    int button = 0;
    bool down = false;
};
ButtonAction MapPhoneButton(const Edition& edition, ControlState& state, uint16_t index, uint16_t pressed);

// Whether an event kind releases the output: the joystick editions write
// the neutral report, the keyboard editions play the arrow release.
bool EventReleasesOutput(const Edition& edition, uint16_t kind);

}  // namespace modules::tennis
