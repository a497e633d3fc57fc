// The tilt angle of the phone from two components of the gravity estimate,
// as the golf and two-axis modules steer by it.
#pragma once

namespace modules::runtime {

// The tilt angle of two gravity components in degrees, above -180 and up to
// 180, except that (a < 0, b == 0) gives 270; the dead zone |a|, |b| <= 0.05
// gives 0 (but b == 0 is decided first).
double ComputeTiltAngle(double a, double b);

}  // namespace modules::runtime
