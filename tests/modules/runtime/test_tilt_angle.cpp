// The tilt angle of two gravity components, as the golf and two-axis
// modules steer by it.
#include <modules/runtime/tilt_angle.h>

#include <gtest/gtest.h>

namespace {

using modules::runtime::ComputeTiltAngle;

TEST(TiltAngle, AnglesOfTwoGravityComponents) {
    const struct {
        double a, b, degrees;
    } cases[] = {
        {1, 1, 135}, {1, -1, 45},  {-1, -1, -45}, {-1, 1, -135},   {0, 1, 180},          {0, -1, 0},
        {1, 0, 90},  {-1, 0, 270}, {0, 0, 90},    {0.04, 0.03, 0}, {0.04, 0.06, 146.31}, {0.5, 0.0001, 90.01},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ComputeTiltAngle(c.a, c.b), c.degrees, 0.005) << c.a << ", " << c.b;
}

}  // namespace
