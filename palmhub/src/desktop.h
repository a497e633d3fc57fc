// Desktop input driven by the phone (and a USB controller) outside a game:
// touch pad, two-finger gestures, air mouse, default keys, text paste and
// the controller cursor. One per library copy; the touch and key state is
// touched only by the control channel's reader, the cursor directions by
// the controller's thread and the cursor timer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <palmhub/keyscript.h>

#include "common.h"

PALMHUB_NS_BEGIN

class Desktop {
public:
    // A phone button no module took, in the desktop views: 0 left button,
    // 1 right button, 2 Escape, 3 Space, 4 Return. State 1 is pressed.
    // Escape also centres the pointer while the air mouse is on.
    void DefaultKeyAction(uint16_t index, uint16_t state, bool airMouse);
    // One touch as a touch-pad event: moves, tap clicks, double-tap drags.
    void TouchPadPointer(const TouchPoint& p);
    // Two-finger scrolling and zooming. A two-finger double tap is left to
    // the caller (it switches the air mouse's motion).
    enum class Gesture { None, DoubleTap };
    Gesture TouchGestures(uint8_t count, const TouchPoint* points);
    // One motion sample of the air mouse.
    void AirMouseMove(double pitchRate, double yawRate);
    // Replaces the clipboard's text and presses Ctrl+V.
    void PasteText(const std::u16string& text);
    // The key player state of the desktop's own keys (control reader only).
    keyscript::KeyScriptState& Keys() { return keys_; }

    // Controller cursor: direction 0 down, 1 up, 2 right, 3 left.
    void SetCursorDirection(int direction, int16_t held);
    void ReleaseCursorDirections();
    // Pixels per 10 ms tick after a direction has been held this long.
    static int CursorStepForHoldTime(uint32_t heldMs);
    // The 10 ms cursor timer's tick; never stops the timer.
    bool OnCursorTimer();

    // One slot of the two-finger table (five slots).
    struct TouchSlot {
        int32_t key = 0;  // touch id + 1; 0 = free
        int16_t x = -1, y = -1;
        double time = kEmptyMarker;
        uint16_t valid = 0;
        int32_t updates = 0;
    };
    static constexpr int kSlots = 5;

private:
    int CountTouches() const;
    int FindSlot(int32_t key) const;
    void ClearTouches();
    void InsertTouch(const TouchPoint& p, bool allowUpdate);
    void UpdateTouch(const TouchSlot& r, int mode);

    struct PointerState {
        double tapStartTime = 0;
        int tapStartX = 0, tapStartY = 0;
        int lastX = 0, lastY = 0;  // both 0: none
        bool drag = false;
    } pointer_;

    struct GestureState {
        TouchSlot table[kSlots];
        TouchSlot now1, now2;
        bool scrollX = false, scrollY = false, zoom = false;
        int wait = 0;
    } gesture_;

    keyscript::KeyScriptState keys_{};
    std::atomic<int16_t> direction_[4] = {};  // down, up, right, left
    std::atomic<uint32_t> holdStart_{0};
};

PALMHUB_NS_END
