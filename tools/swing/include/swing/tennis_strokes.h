// Tennis swings for the 13 stroke classes, made from a kinematic model and
// run through the module's own pre-filter and swing detector.
//
// The model (all angles in degrees, right-handed players; README.md has
// it all):
// - The phone is held like the racket's handle: its top toward the racket
//   head, its screen facing the palm side of the racket face. Each player's
//   grip turns it by a fixed small rotation (about 10 degrees per axis).
// - The hand moves on a sphere around the shoulder (radius: whole-arm to
//   forearm swings, 0.35 to 0.7 m). A pose is the arm's azimuth and
//   elevation, the racket's azimuth and elevation, and the face angle
//   (rotation about the racket's axis; positive opens the hitting face).
// - A stroke is three key poses: backswing, contact, follow-through. The
//   player moves from the ready pose to the backswing (minimum-jerk), pauses
//   briefly, swings through contact to the follow-through (a quadratic path
//   through the three poses, timed by minimum jerk, so the hand is fastest at
//   contact) and recovers to the ready pose.
// - Classes: 0 to 2 forehand top spin, 3 to 5 backhand top spin, 6 to 8
//   forehand slice, 9 to 11 backhand slice (each low, waist and shoulder
//   contact height), 12 the lob, on either side: top spin swings low to high
//   with a closed face and a wiper finish, slice high to low with an open
//   face, the lob scoops steeply upward with an open face.
// - Forward swings are timed by the arm's peak turn rate: top spin 11,
//   slice 10.5, lob 9 rad/s.
// - Player to player: arm radius, shoulder height, the style (tempo, speed,
//   take-back and follow-through lengths, loop, path, wrist; spread.h), the
//   grip, and an offset per stroke and pose angle (6 degrees); swing to
//   swing: 4 degrees per angle, 7% in speed, pause and idle times. Footwork
//   and sway (below 0.2 g) and hand tremor run through everything.
// - The phone: kinematics.h.
// - options.family kJoints (and its players in kMixed) swing the
//   jointed arm of tennis_joints.cpp instead.
#pragma once

#include <swing/swing_set.h>

namespace swing {

inline constexpr int kTennisClasses = 13;

// "FH topspin low", ... for tables.
const char* TennisClassName(int swingClass);

// options.players sessions, each swinging every class options.swingsPerClass
// times in shuffled order. The same options give the same set.
SwingSet GenerateTennisSwings(const GeneratorOptions& options);

}  // namespace swing
