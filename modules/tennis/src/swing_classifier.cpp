/*
 * Keeps filtered motion samples in a ring and turns them into a swing class. PushSwingSample fills
 * the ring, ExtractSwingFeatures reads it into a feature block, ClassifySwing or ClassifySwingDorn
 * runs the block through a network, and PickSwingClass takes the largest output. The buffer's
 * scale carries over between extractions until ResetSwingBuffer.
 */
#include <modules/tennis/swing_classifier.h>

#include <cmath>

#include <modules/runtime/logistic_layer.h>
#include <modules/runtime/motion_filter.h>

namespace modules::tennis {
namespace {

using runtime::kEmptyMarker;
using runtime::LogisticLayer;

// (value - minimum) / halfRange - 1. A zero half-range (an input that never
// varied) contributes the middle of the range instead of dividing by zero.
template <std::size_t kInputs>
void ScaleInputs(double* inputs, const InputScale (&scaling)[kInputs]) {
    for (std::size_t i = 0; i < kInputs; ++i) {
        const InputScale& s = scaling[i];
        // With minimum -1 and halfRange 2, the inputs -1, 1 and 3 become -1, 0 and 1.
        inputs[i] = s.halfRange != 0.0 ? (inputs[i] - s.minimum) / s.halfRange - 1.0 : 0.0;
    }
}

}  // namespace

void ResetSwingBuffer(SwingBuffer& buffer) {
    buffer.writePosition = 0;
    buffer.scale = 0.0;
    buffer.count = 0;
    for (auto& slot : buffer.slots)
        for (double& v : slot) v = kEmptyMarker;
}

void PushSwingSample(SwingBuffer& buffer, double linearX, double linearY, double linearZ, double gravityX,
                     double gravityY, double gravityZ) {
    // Out of range only if the record was never reset; start over then.
    if (buffer.writePosition >= kSwingSlots || buffer.writePosition < 0) buffer.writePosition = 0;
    if (buffer.count < kSwingSlots) ++buffer.count;
    double* slot = buffer.slots[buffer.writePosition];
    slot[0] = linearX;
    slot[1] = linearY;
    slot[2] = linearZ;
    slot[3] = gravityX;
    slot[4] = gravityY;
    slot[5] = gravityZ;
    ++buffer.writePosition;
}

bool ExtractSwingFeatures(SwingBuffer& buffer, FeatureBlock& block) {
    // The slot to be written next is the oldest once the ring is full. It may equal kSwingSlots
    // here, as the wrap waits for the next push; the modulo below covers that.
    const int p = buffer.writePosition;
    for (int k = 0; k < kFeatureRows; ++k) {
        const double* rowSlots[4];
        for (int i = 0; i < 4; ++i) {
            rowSlots[i] = buffer.slots[(p + k + i) % kSwingSlots];
            // A push writes all six values, so the first one tells an empty slot. On false, block
            // may be partly filled and scale already raised.
            if (rowSlots[i][0] == kEmptyMarker) return false;
        }
        // Linear values are the mean of four slots, gravity comes from the latest of them: linear
        // x of 1, 2, 3 and 6 gives 3.
        double* row = &block[k * kSampleValues];
        for (int c = 0; c < 3; ++c)
            row[c] = (rowSlots[0][c] + rowSlots[1][c] + rowSlots[2][c] + rowSlots[3][c]) * 0.25;
        for (int c = 3; c < kSampleValues; ++c) row[c] = rowSlots[3][c];
        const double m = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        // The scale grows until the next reset and is at least each row's magnitude, so the
        // division below keeps the means within -1 to 1: 3, 4, 0 with scale 5 becomes 0.6, 0.8, 0.
        if (m > buffer.scale) buffer.scale = m;
    }
    // A zero scale means every mean is zero: they stay so.
    if (buffer.scale > 0.0) {
        for (int k = 0; k < kFeatureRows; ++k)
            for (int c = 0; c < 3; ++c) block[k * kSampleValues + c] /= buffer.scale;
    }
    return true;
}

void ClassifySwing(FeatureBlock& block, double (&outputs)[kSwingClasses], const StandardSwingModel& model) {
    // Overwrites block, so the same block must not be classified twice.
    ScaleInputs(block, model.scaling);
    double h1[30];
    double h2[15];
    const double* v = model.values;
    // The returned pointer is where the next layer's values begin, so the calls must follow the
    // order of model.values.
    v = LogisticLayer(v, block, kFeatureCount, h1, 30);
    v = LogisticLayer(v, h1, 30, h2, 15);
    LogisticLayer(v, h2, 15, outputs, kSwingClasses);
}

void ClassifySwingDorn(FeatureBlock& block, double (&outputs)[kSwingClasses],
                       const PartnerSwingModel& model) {
    ScaleInputs(block, model.scaling);
    double h1[20];
    const double* v = model.values;
    v = LogisticLayer(v, block, kFeatureCount, h1, 20);
    LogisticLayer(v, h1, 20, outputs, kSwingClasses);
}

SwingChoice PickSwingClass(const SwingBuffer& buffer) {
    return runtime::PickLargest(buffer.outputs, kSwingClasses);
}

}  // namespace modules::tennis
