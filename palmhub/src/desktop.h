// Desktop input driven by the phone (and a USB controller) outside a game.
#pragma once

#include <cstdint>
#include <string>

#include "common.h"
#include <palmhub/plugin_api.h>

PALMHUB_NS_BEGIN

class iPhoneHandler;

// A phone button no module took, in the desktop views: 0 left button,
// 1 right button, 2 Escape, 3 Space, 4 Return. State 1 is pressed.
void DefaultKeyAction(uint16_t index, uint16_t state, iPhoneHandler* host);
// One touch as a touch-pad event: moves, tap clicks, double-tap drags.
void TouchPadPointer(const TouchPoint& p);
// Two-finger scrolling and zooming (while the host's m_bMouseProFlag is set).
void TouchGestures(iPhoneHandler* host, uint8_t count, const TouchPoint* points);
// One motion sample of the air mouse.
void AirMouseMove(double pitchRate, double yawRate);
// Replaces the clipboard's text and presses Ctrl+V.
void PasteText(const std::u16string& text);

// Controller cursor: direction 0 down, 1 up, 2 right, 3 left.
void SetCursorDirection(int direction, int16_t held);
void ReleaseCursorDirections();
// Pixels per 10 ms tick after a direction has been held this long.
int CursorStepForHoldTime(uint32_t heldMs);
// The 10 ms cursor timer's callback; never stops the timer.
bool OnCursorTimer();

PALMHUB_NS_END
