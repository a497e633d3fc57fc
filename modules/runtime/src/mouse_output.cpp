/*
 * Moves the pointer by a pixel offset through a backend that takes absolute coordinates, and
 * remembers which mouse buttons are down so that they can be let go later.
 */
#include <modules/runtime/mouse_output.h>

#include <algorithm>

namespace modules::runtime {

// Maps pixel 0 to 0 and the last pixel to 65535: with size 1920, pixel 1919 gives 65535 and pixel
// 960 gives 32784. The product is taken in 64 bits because it leaves the int range from pixel
// 32769 on. A size of 1 would divide by zero, hence the early return.
int AbsoluteCoordinate(int pixel, int size) {
    if (size <= 1) return 0;
    return static_cast<int>(static_cast<long long>(pixel) * 65535 / (size - 1));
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
    // Marked before the button goes down, and in Release cleared only after it goes up, so a
    // ReleaseAll in between still sees it as held.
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

}  // namespace modules::runtime
