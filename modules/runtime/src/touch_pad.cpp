/*
 * Turns touch points into mouse actions: a moving finger moves the pointer, a short touch clicks
 * the left button, and moving on a repeated tap drags with the button held. The last position,
 * start time and drag flag carry over between calls, so the points of one touch must arrive in
 * order.
 */
#include <modules/runtime/touch_pad.h>

#include <chrono>
#include <thread>

namespace modules::runtime {

void TouchPad::Trace(const char* text) const {
    if (log_ != nullptr) log_->Write(platform::log::Level::Debug, "%s", text);
}

void TouchPad::Reset() {
    lastX_ = lastY_ = kNoTouch;
    startTime_ = 0;
    dragging_ = false;
}

void TouchPad::OnTouch(InputBackend& input, HeldButtons& buttons, const TouchPoint& point) {
    // Read out of the packed record.
    const int32_t x = point.x;
    const int32_t y = point.y;
    const double time = point.time;
    // With no earlier position, the current point becomes the reference, so the first offset is
    // zero and the pointer does not jump.
    if (lastX_ == kNoTouch || lastY_ == kNoTouch) {
        lastX_ = x;
        lastY_ = y;
    }
    switch (static_cast<TouchPhase>(point.phase)) {
    case TouchPhase::Began: startTime_ = time; break;
    case TouchPhase::Moved:
        if (point.tapCount >= 2 && !dragging_) {
            Trace("MouseLeft_Down\n");
            buttons.Press(input, MouseButton::Left);
            dragging_ = true;
        }
        if (x != lastX_ || y != lastY_) {
            // A drag moves one pixel per touch unit and free movement three: going from x 100 to
            // 104 moves the pointer 4 or 12 pixels.
            const int factor = dragging_ ? 1 : 3;
            MouseMoveBy(input, (x - lastX_) * factor, (y - lastY_) * factor);
            lastX_ = x;
            lastY_ = y;
        }
        break;
    case TouchPhase::Ended:
        if (time - startTime_ < kShortTouchSeconds) {
            buttons.Press(input, MouseButton::Left);
            Trace("MouseLeft_Down\n");
            // Sleeps on the calling thread with the button down, so the caller is held up for the
            // length of the click.
            if (clickPauseMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(clickPauseMs_));
        }
        // Sent for every ended touch: it finishes a click or a drag, and after a long plain touch
        // it is a release with no press before it.
        buttons.Release(input, MouseButton::Left);
        Trace("MouseLeft_Up\n");
        lastX_ = lastY_ = kNoTouch;
        dragging_ = false;
        break;
    default: break;
    }
}

}  // namespace modules::runtime
