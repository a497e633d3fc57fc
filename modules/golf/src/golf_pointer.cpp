#include <modules/golf/golf_pointer.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace modules::golf {

namespace {

void Wait(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

int AbsoluteCoordinate(int pixel, int size) {
    if (size <= 1) return 0;
    return static_cast<int>(static_cast<long long>(pixel) * 65535 / (size - 1));
}

void MouseMove(InputBackend& input, int dx, int dy, int pauseMs, int count) {
    for (int i = 0; i < count; ++i) {
        input.MoveRelative(dx, dy);
        Wait(pauseMs);
    }
}

void MouseMoveBy(InputBackend& input, int dx, int dy) {
    int x = 0, y = 0;
    if (!input.CursorPos(x, y)) return;
    int width = 0, height = 0;
    if (!input.ScreenSize(width, height)) width = height = 0;
    // Within the screen's last pixel: absolute coordinates reach no further.
    const long long px = std::clamp<long long>(static_cast<long long>(x) + dx, 0, std::max(width - 1, 0));
    const long long py = std::clamp<long long>(static_cast<long long>(y) + dy, 0, std::max(height - 1, 0));
    input.MoveAbsolute(AbsoluteCoordinate(static_cast<int>(px), width),
                       AbsoluteCoordinate(static_cast<int>(py), height));
}

void HeldButtons::Press(InputBackend& input, MouseButton button) {
    held_[Index(button)] = true;
    input.Button(button, true);
}

void HeldButtons::Release(InputBackend& input, MouseButton button) {
    input.Button(button, false);
    held_[Index(button)] = false;
}

void HeldButtons::ReleaseAll(InputBackend& input) {
    for (MouseButton button : {MouseButton::Left, MouseButton::Right, MouseButton::Middle})
        if (held_[Index(button)].exchange(false)) input.Button(button, false);
}

bool HeldButtons::IsHeld(MouseButton button) const { return held_[Index(button)]; }

bool HeldButtons::AnyHeld() const {
    for (const auto& held : held_)
        if (held) return true;
    return false;
}

void CentreAndClick(InputBackend& input, HeldButtons& buttons) {
    int width = 0, height = 0;
    if (!input.ScreenSize(width, height)) width = height = 0;
    input.MoveAbsolute(AbsoluteCoordinate((width - 1) / 2, width),
                       AbsoluteCoordinate((height - 1) / 2, height));
    buttons.Press(input, MouseButton::Left);
    Wait(kArmClickMs);
    buttons.Release(input, MouseButton::Left);
}

void PlayStrokeMoves(InputBackend& input, int strokeIndex) {
    if (strokeIndex < 0 || strokeIndex >= kGolfStrokes) return;
    const StrokeMoves& s = kStrokeMoves[strokeIndex];
    MouseMove(input, 0, s.backswingDy, kStrokeMovePauseMs, s.backswingMoves);
    MouseMove(input, 0, s.forwardDy, kStrokeMovePauseMs, s.forwardMoves);
}

}  // namespace modules::golf
