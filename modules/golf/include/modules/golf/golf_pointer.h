// The golf modules' mouse output: relative moves paced by waits on the
// caller's thread, arming's centring click and the four stroke moves, on the
// runtime's mouse output. Everything goes through the input backend the
// caller hands in (the module's own, or a test's).
#pragma once

#include <modules/golf/golf_classifier.h>
#include <modules/runtime/mouse_output.h>
#include <platform/input.h>

namespace modules::golf {

using platform::input::InputBackend;
using platform::input::MouseButton;

// count times: one relative move by (dx, dy), then a wait of pauseMs.
// Nothing when count <= 0.
void MouseMove(InputBackend& input, int dx, int dy, int pauseMs, int count);

// Arming: the cursor to the centre of the primary screen, ((width - 1) / 2,
// (height - 1) / 2), then the left button pressed for 20 ms.
inline constexpr int kArmClickMs = 20;
void CentreAndClick(InputBackend& input, runtime::HeldButtons& buttons);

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
