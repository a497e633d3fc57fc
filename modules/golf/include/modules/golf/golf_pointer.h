// The golf modules' mouse output: relative moves paced by waits on the
// caller's thread, the touch pad's absolute moves, arming's centring click
// and the four stroke moves. Everything goes through the input backend the
// caller hands in (the module's own, or a test's).
#pragma once

#include <atomic>

#include <modules/golf/golf_classifier.h>
#include <platform/input.h>

namespace modules::golf {

using platform::input::InputBackend;
using platform::input::MouseButton;

// The absolute coordinate (0 to 65535) that reaches `pixel` on a screen
// `size` pixels across: pixel * 65535 / (size - 1), truncated. A screen of
// one pixel (or an unknown size) has only pixel 0: 0.
int AbsoluteCoordinate(int pixel, int size);

// count times: one relative move by (dx, dy), then a wait of pauseMs.
// Nothing when count <= 0.
void MouseMove(InputBackend& input, int dx, int dy, int pauseMs, int count);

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

// Arming: the cursor to the centre of the primary screen, ((width - 1) / 2,
// (height - 1) / 2), then the left button pressed for 20 ms.
inline constexpr int kArmClickMs = 20;
void CentreAndClick(InputBackend& input, HeldButtons& buttons);

// A stroke: relative moves by (0, dy), each followed by a 10 ms wait; first
// the backswing, then the forward swing (positive dy is downward).
struct StrokeMoves {
    int backswingMoves;
    int backswingDy;
    int forwardMoves;
    int forwardDy;
};
inline constexpr int kStrokeMovePauseMs = 10;
inline constexpr StrokeMoves kStrokeMoves[kGolfStrokes] = {
    {4, 3, 10, -30},
    {2, 3, 10, -20},
    {2, 3, 10, -30},
    {10, 60, 10, -60},
};

// Plays stroke 0 to 3 on the calling thread; any other index moves nothing.
void PlayStrokeMoves(InputBackend& input, int strokeIndex);

}  // namespace modules::golf
