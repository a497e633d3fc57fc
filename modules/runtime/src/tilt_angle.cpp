/*
 * Converts two components into a tilt angle in degrees, reading values close to zero on both as
 * level.
 */
#include <modules/runtime/tilt_angle.h>

#include <cmath>

namespace modules::runtime {

double ComputeTiltAngle(double a, double b) {
    if (b == 0.0) return a >= 0.0 ? 90.0 : 270.0;
    if (std::fabs(a) <= 0.05 && std::fabs(b) <= 0.05) return 0.0;
    const double pi = 4.0 * std::atan(1.0);
    // Only 0 to 90 degrees; the signs of a and b then choose the quadrant, so a = 1, b = 1 gives
    // 180 - 45 = 135.
    const double theta = std::fabs(std::atan(a / b)) * 180.0 / pi;
    double angle = theta;
    if (a >= 0.0 && b > 0.0)
        angle = 180.0 - theta;
    else if (a >= 0.0 && b < 0.0)
        angle = theta;
    else if (a < 0.0 && b > 0.0)
        angle = 180.0 + theta;
    else if (a < 0.0 && b < 0.0)
        angle = 360.0 - theta;
    // For a = -1, b = 1 the 225 from above becomes -135.
    if (angle > 180.0) angle -= 360.0;
    return angle;
}

}  // namespace modules::runtime
