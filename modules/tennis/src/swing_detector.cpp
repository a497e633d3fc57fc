#include <modules/tennis/swing_detector.h>

#include <cmath>

namespace modules::tennis {

void ResetSwingDetector(SwingDetector& d) {
    d.swingCounter = 0;
    d.strokeHeld = false;
    ResetSwingBuffer(d.buffer);
    runtime::ResetMotion(d.filter, kLowPassWeight, kHighPassCoefficient);
}

bool DetectSwing(SwingDetector& d, double x, double y, double z, bool strokeDown, FeatureBlock& block) {
    runtime::MotionFilter& f = d.filter;
    runtime::FilterSample(f, x, y, z);
    PushSwingSample(d.buffer, f.linearX, f.linearY, f.linearZ, f.gravityX, f.gravityY, f.gravityZ);
    const double m = std::sqrt(f.linearX * f.linearX + f.linearY * f.linearY + f.linearZ * f.linearZ);

    if (d.swingCounter == 0) {
        if (!(m >= kSwingOpen)) return false;
        d.swingCounter = 1;
    }
    if (d.strokeHeld) {
        ++d.swingCounter;
        if (d.swingCounter >= kWindowSamples || m < kSwingQuiet) {
            d.strokeHeld = false;
            d.swingCounter = 0;
            ResetSwingBuffer(d.buffer);
        }
        return false;
    }
    // Tried again with the next sample until the key is up and the ring full.
    if (strokeDown || d.buffer.count < kSwingSlots) return false;
    if (!ExtractSwingFeatures(d.buffer, block)) {
        d.swingCounter = 0;
        return false;
    }
    ++d.swingCounter;
    // Only this thread reads it, so setting it before the caller presses the
    // stroke is the same as after.
    d.strokeHeld = true;
    return true;
}

}  // namespace modules::tennis
