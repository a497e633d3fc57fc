// The golf modules' tilt trackers: while a tracking button is held and the
// module is armed, tilting the phone moves the mouse vertically in steps.
// Each runs from its own timer (every 5 ms) and blocks that thread for the
// moves of a step, which are paced by 1 ms waits; each always asks its
// timer to keep running. The coarse tracker pauses while a swing is under
// way; the fine one does not look at the swing.
#pragma once

#include <modules/golf/golf_pointer.h>
#include <modules/golf/golf_swing.h>

namespace modules::golf {

// The heading as the trackers see it: above 270 it counts as negative, so
// -89 to 270.
int TrackerAngle(int heading);

// Coarse: from 40 degrees on, 5 degrees a step; a rising step moves 20
// pixels down, a falling one (three to ten steps at once, after at least
// five steps down) 10 pixels up.
bool TrackTiltCoarse(GolfSwingState& state, InputBackend& input);

// Fine: from 8 degrees on, 3 degrees a step up to 80; a rising step moves
// 40 pixels down, a falling one 100 pixels up. A new direction moves from
// the third run in a row that sees it.
bool TrackTiltFine(GolfSwingState& state, InputBackend& input);

}  // namespace modules::golf
