/*
 * Splits accelerometer samples, axis by axis, into a fast part and a slow part with first-order
 * recursive filters. All state lives in the caller's MotionFilter: a reset sets the weights and
 * starting values, and later samples build on what the earlier ones left. The two filters share
 * only the sample fields, so a caller may store a sample and run just one of them.
 */
#include <modules/runtime/motion_filter.h>

namespace modules::runtime {
namespace {

// The old previous sample is needed before it is replaced, so the two steps cannot be swapped.
// With a = 0.5, linear 0, previous 1 and sample 3, linear becomes 0.5 * (0 + 3 - 1) = 1.
void HighPass(double a, double sample, double& previous, double& linear) {
    linear = a * (linear + sample - previous);
    previous = sample;
}

// With b = 0.25, gravity 1 and sample 3 give 0.75 + 0.75 = 1.5; a smaller b follows the samples
// more slowly.
void LowPass(double b, double sample, double& gravity) { gravity = (1.0 - b) * gravity + b * sample; }

}  // namespace

void ResetMotion(MotionFilter& f) {
    f.sampleX = f.sampleY = f.sampleZ = kEmptyMarker;
    f.previousX = f.previousY = f.previousZ = kEmptyMarker;
    f.lowPassWeight = 0.0;
    f.highPassCoefficient = 0.0;
    f.spare[0] = f.spare[1] = f.spare[2] = kEmptyMarker;
    f.gravityX = f.gravityY = f.gravityZ = kEmptyMarker;
    f.linearX = f.linearY = f.linearZ = kEmptyMarker;
}

void ResetMotion(MotionFilter& f, double lowPassWeight, double highPassCoefficient) {
    // Clears both weights too, so they are stored after it.
    ResetMotion(f);
    f.lowPassWeight = lowPassWeight;
    f.highPassCoefficient = highPassCoefficient;
}

void ZeroMotion(MotionFilter& f, double lowPassWeight, double highPassCoefficient) {
    f = MotionFilter{};
    f.lowPassWeight = lowPassWeight;
    f.highPassCoefficient = highPassCoefficient;
}

void IntegrateMotion(MotionFilter& f) {
    const double a = f.highPassCoefficient;
    HighPass(a, f.sampleX, f.previousX, f.linearX);
    HighPass(a, f.sampleY, f.previousY, f.linearY);
    HighPass(a, f.sampleZ, f.previousZ, f.linearZ);
}

void LowPassMotion(MotionFilter& f) {
    const double b = f.lowPassWeight;
    LowPass(b, f.sampleX, f.gravityX);
    LowPass(b, f.sampleY, f.gravityY);
    LowPass(b, f.sampleZ, f.gravityZ);
}

void FilterSample(MotionFilter& f, double x, double y, double z) {
    f.sampleX = x;
    f.sampleY = y;
    f.sampleZ = z;
    IntegrateMotion(f);
    LowPassMotion(f);
}

}  // namespace modules::runtime
