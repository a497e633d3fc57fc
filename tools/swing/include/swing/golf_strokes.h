// Golf swings for the four strokes, made from a kinematic model and run
// through the golf module's own pre-filter, arming and swing detection.
//
// The model (angles in degrees, right-handed players; README.md has it all):
// - The phone is held as the club's grip: upright at address, its screen
//   facing across the swing plane, which leans 57 to 70 degrees from the
//   ground. Each player's grip turns it by a small fixed rotation; the
//   player aims it level by eye and holds it until it vibrates (the module
//   arms), standing the club up further when the grip would keep the phone
//   below the arming threshold.
// - Two angles in the swing plane: the arm's, about the shoulders (radius
//   0.55 to 0.72 m), and the wrist hinge; the phone turns with their sum.
//   The backswing turns both up (minimum jerk); after a pause at the top the
//   downswing brings the arm through the ball to a finish on the other side
//   while the hinge is held, released late into the ball and re-hinged in
//   the follow-through.
// - Strokes by length and pace (arm and hinge at the top, top to finish):
//   0 full (125, 100, 0.62 s), 1 half (60, 90, 0.42 s), 2 three-quarter
//   (95, 95, 0.55 s), 3 drive (160, 110, 0.56 s, on a flatter plane).
//   Player to player: swing length (8%), hinge (6 degrees), backswing and
//   downswing tempo, swing plane, arm radius, grip; shot to shot: 5% in
//   length, 4 degrees of hinge, 5% in pace, the times between. Sway and
//   hand tremor run through everything.
// - The coarse tracking button is held from the address to the finish and
//   released before the player walks on (the release disarms).
// - The phone: as for the tennis swings (kinematics.h).
// - options.family kJoints (and its players in kMixed) swing the
//   jointed arm of golf_joints.cpp instead.
#pragma once

#include <swing/swing_set.h>

namespace swing {

inline constexpr int kGolfStrokes = 4;

const char* GolfStrokeName(int stroke);

// options.players sessions, each playing every stroke
// options.swingsPerClass times in shuffled order. The same options give the
// same set.
SwingSet GenerateGolfSwings(const GeneratorOptions& options);

}  // namespace swing
