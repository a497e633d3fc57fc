/*
 * Keeps the latest motion values in a ring and scores them with a two-layer network to choose a
 * golf stroke. The calls go in order: reset, append for each sample, IsGolfBufferFull for a copy
 * sorted oldest first, ClassifyGolfSwing on that copy, then PickGolfStroke on the scores left in
 * the buffer.
 */
#include <modules/golf/golf_classifier.h>

#include <modules/runtime/logistic_layer.h>
#include <modules/runtime/motion_filter.h>

namespace modules::golf {
namespace {

using runtime::kEmptyMarker;
using runtime::LogisticLayer;

constexpr int kHidden = 15;

}  // namespace

void ResetGolfState(GolfSwingBuffer& buffer) {
    for (double& v : buffer.samples) v = kEmptyMarker;
    for (double& s : buffer.scores) s = kEmptyMarker;
    buffer.writePosition = 0;
}

void AppendGolfValue(GolfSwingBuffer& buffer, double value) {
    // Out of range only if the record was never reset; start over then.
    if (buffer.writePosition >= kGolfValues || buffer.writePosition < 0) buffer.writePosition = 0;
    // After the last slot the position rests at kGolfValues until the next append wraps it, so
    // readers must accept that value.
    buffer.samples[buffer.writePosition++] = value;
}

void AppendGolfSample(GolfSwingBuffer& buffer, double linearX, double linearY, double linearZ,
                      double gravityX, double gravityY, double gravityZ) {
    for (double v : {linearX, linearY, linearZ, gravityX, gravityY, gravityZ}) AppendGolfValue(buffer, v);
}

bool IsGolfBufferFull(const GolfSwingBuffer& buffer, double (&copy)[kGolfValues]) {
    const int start =
        buffer.writePosition >= 0 && buffer.writePosition <= kGolfValues ? buffer.writePosition : 0;
    for (int i = 0; i < kGolfValues; ++i) {
        const double v = buffer.samples[(start + i) % kGolfValues];
        // A marker means a slot not written since the reset; copy is then only partly filled and
        // must not be used.
        if (v == kEmptyMarker) return false;
        copy[i] = v;
    }
    return true;
}

void ClassifyGolfSwing(GolfSwingBuffer& buffer, double (&inputs)[kGolfValues], const GolfSwingModel& model) {
    // Scales the caller's array in place: minimum 2 and halfRange 3 map 2, 5 and 8 to -1, 0 and 1.
    for (int i = 0; i < kGolfValues; ++i) {
        const GolfInputScale& s = model.scaling[i];
        // A zero half-range (an input that never varied) gives the middle
        // of the range instead of a division by zero.
        inputs[i] = s.halfRange != 0.0 ? (inputs[i] - s.minimum) / s.halfRange - 1.0 : 0.0;
    }
    double hidden[kHidden];
    const double* v = LogisticLayer(model.values, inputs, kGolfValues, hidden, kHidden);
    LogisticLayer(v, hidden, kHidden, buffer.scores, kGolfStrokes);
}

GolfStrokeChoice PickGolfStroke(const GolfSwingBuffer& buffer) {
    return runtime::PickLargest(buffer.scores, kGolfStrokes);
}

}  // namespace modules::golf
