// The touch pad the golf and sports-event modules share: a short touch
// clicks, a double tap followed by a move drags with the left button held,
// and a plain move moves the cursor three times as far as the finger. Only
// the first touch point counts. Called on the host's control-channel thread.
#pragma once

#include <cstdint>

#include <modules/runtime/mouse_output.h>
#include <palmhub/plugin_api.h>
#include <platform/log.h>

namespace modules::runtime {

// A touch that ends sooner than this after it began is a click.
inline constexpr double kShortTouchSeconds = 0.25;
// No touch position yet.
inline constexpr int32_t kNoTouch = -999;

enum class TouchPhase : uint8_t { Began = 0, Moved = 1, Ended = 3 };

class TouchPad {
public:
    // clickPauseMs: the wait between the press and the release of a short
    // touch's click (0: released at once). log gets the button texts at
    // debug level; may be null.
    TouchPad(int clickPauseMs, const platform::log::Channel* log) : clickPauseMs_(clickPauseMs), log_(log) {}

    void OnTouch(InputBackend& input, HeldButtons& buttons, const TouchPoint& point);
    // Forgets the position and the drag (the module releases the button).
    void Reset();

    bool Dragging() const { return dragging_; }

private:
    void Trace(const char* text) const;

    const int clickPauseMs_;
    const platform::log::Channel* const log_;
    int32_t lastX_ = kNoTouch;
    int32_t lastY_ = kNoTouch;
    double startTime_ = 0;
    bool dragging_ = false;
};

}  // namespace modules::runtime
