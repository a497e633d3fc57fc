#include "desktop.h"

#include <atomic>

#include "platform/input.h"

PALMHUB_NS_BEGIN

namespace {
std::atomic<int16_t> g_direction[4];  // down, up, right, left
std::atomic<uint32_t> g_holdStart{0};
}  // namespace

void SetCursorDirection(int direction, int16_t held) {
    if (direction >= 0 && direction < 4) g_direction[direction].store(held);
}

void ReleaseCursorDirections() {
    for (auto& d : g_direction) d.store(0);
}

int CursorStepForHoldTime(uint32_t ms) {
    static const uint32_t kLimits[] = {30, 200, 400, 550, 700, 800, 900, 1000, 1150, 1300};
    int step = 0;
    for (uint32_t limit : kLimits) {
        if (ms < limit) return step;
        ++step;
    }
    return 10;
}

bool OnCursorTimer() {
    uint32_t now = GetTickCount();
    uint32_t start = g_holdStart.load();
    if (start == 0) {
        g_holdStart.store(now ? now : 1);
        return false;
    }
    bool down = g_direction[0].load() != 0, up = g_direction[1].load() != 0;
    bool right = g_direction[2].load() != 0, left = g_direction[3].load() != 0;
    if (!down && !up && !right && !left) {
        g_holdStart.store(0);
        return false;
    }
    int step = CursorStepForHoldTime(now - start);
    if ((down || up) && (right || left)) step = static_cast<int>(step / 1.4 + 1.0);
    int dy = down ? step : (up ? -step : 0);
    int dx = right ? step : (left ? -step : 0);
    platform::input::Input().MoveRelative(dx, dy);
    return false;
}

PALMHUB_NS_END
