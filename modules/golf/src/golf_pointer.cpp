/*
 * Turns golf actions into mouse output on the calling thread, which stays blocked through each
 * pause.
 */
#include <modules/golf/golf_pointer.h>

#include <chrono>
#include <thread>

namespace modules::golf {

namespace {

void Wait(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

void MouseMove(InputBackend& input, int dx, int dy, int pauseMs, int count) {
    for (int i = 0; i < count; ++i) {
        input.MoveRelative(dx, dy);
        Wait(pauseMs);
    }
}

void CentreAndClick(InputBackend& input, runtime::HeldButtons& buttons) {
    int width = 0, height = 0;
    // After a failed query both positions become (0 - 1) / 2, which truncates to 0.
    if (!input.ScreenSize(width, height)) width = height = 0;
    input.MoveAbsolute(runtime::AbsoluteCoordinate((width - 1) / 2, width),
                       runtime::AbsoluteCoordinate((height - 1) / 2, height));
    buttons.Press(input, MouseButton::Left);
    Wait(kArmClickMs);
    buttons.Release(input, MouseButton::Left);
}

void PlayStrokeMoves(InputBackend& input, int strokeIndex) {
    if (strokeIndex < 0 || strokeIndex >= kGolfStrokes) return;
    const StrokeMoves& s = kStrokeMoves[strokeIndex];
    // Stroke 0 goes down 4 x 3 = 12, then up 10 x 30 = 300, and takes at least 140 ms, as a wait
    // follows the last move too.
    MouseMove(input, 0, s.backswingDy, kStrokeMovePauseMs, s.backswingMoves);
    MouseMove(input, 0, s.forwardDy, kStrokeMovePauseMs, s.forwardMoves);
}

}  // namespace modules::golf
