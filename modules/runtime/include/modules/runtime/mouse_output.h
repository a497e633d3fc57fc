// Mouse output the game modules share: absolute cursor moves kept on the
// primary screen, and the mouse buttons a module holds down. Everything goes
// through the input backend the caller hands in (the module's own, or a
// test's).
#pragma once

#include <atomic>

#include <platform/input.h>

namespace modules::runtime {

using platform::input::InputBackend;
using platform::input::MouseButton;

// The absolute coordinate (0 to 65535) that reaches `pixel` on a screen
// `size` pixels across: pixel * 65535 / (size - 1), truncated. A screen of
// one pixel (or an unknown size) has only pixel 0: 0.
int AbsoluteCoordinate(int pixel, int size);

// Moves the cursor by (dx, dy) with one absolute move, kept on the primary
// screen. Nothing when the cursor position cannot be read.
void MouseMoveBy(InputBackend& input, int dx, int dy);

// Mouse buttons the module holds down, so that whatever is still held when
// the module is unloaded can be released. Written from several threads.
class HeldButtons {
public:
    void Press(InputBackend& input, MouseButton button);
    // Sends the release whether or not the button is held.
    void Release(InputBackend& input, MouseButton button);
    // Releases only what is held.
    void ReleaseAll(InputBackend& input);
    bool IsHeld(MouseButton button) const;
    bool AnyHeld() const;

private:
    static constexpr int kButtons = 3;  // left, right, middle
    static int Index(MouseButton button) { return static_cast<int>(button); }

    std::atomic<bool> held_[kButtons] = {false, false, false};
};

}  // namespace modules::runtime
