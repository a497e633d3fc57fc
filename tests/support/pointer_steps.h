// Pointer moves and where the cursor must end up, for any input backend on a
// w x h screen: the recording backend's virtual screen and the X11 backend's
// real one follow the same mapping, so their tests share these steps.
#pragma once

#include <platform/input.h>

#include <vector>

namespace pointer_steps {

struct Step {
    bool absolute;
    int a, b;  // normalised 0..65535 when absolute, pixels when relative
    int x, y;  // the cursor afterwards
};

// The normalised coordinate that a backend maps onto pixel p.
inline int Normalised(int p, int size) { return (p * 65535 + (size - 1) / 2) / (size - 1); }

// Both corners, then half the range (one pixel short of the middle after
// the integer division), then a small relative move; callers append the
// steps that differ between backends.
inline std::vector<Step> CornersThenMiddle(int w, int h) {
    return {
        {true, 0, 0, 0, 0},
        {true, 65535, 65535, w - 1, h - 1},
        {true, (w / 2) * 65535 / w, (h / 2) * 65535 / h, w / 2 - 1, h / 2 - 1},
        {false, 10, -5, w / 2 + 9, h / 2 - 6},
    };
}

inline void Move(platform::input::InputBackend& backend, const Step& s) {
    if (s.absolute) {
        backend.MoveAbsolute(s.a, s.b);
    } else {
        backend.MoveRelative(s.a, s.b);
    }
}

}  // namespace pointer_steps
