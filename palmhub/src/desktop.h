// Desktop input driven by the phone (and a USB controller) outside a game.
#pragma once

#include <cstdint>

#include "common.h"

PALMHUB_NS_BEGIN

// Controller cursor: direction 0 down, 1 up, 2 right, 3 left.
void SetCursorDirection(int direction, int16_t held);
void ReleaseCursorDirections();
// Pixels per 10 ms tick after a direction has been held this long.
int CursorStepForHoldTime(uint32_t heldMs);
// The 10 ms cursor timer's callback; never stops the timer.
bool OnCursorTimer();

PALMHUB_NS_END
