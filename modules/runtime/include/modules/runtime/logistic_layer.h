// The feed-forward layer the swing classifiers are made of, and how they
// pick their answer. A network's values are stored layer after layer, each
// unit as its bias followed by one weight per input, so a layer reads its
// part and hands on the rest.
#pragma once

#include <cmath>

#include <palmhub/plugin_api.h>

namespace modules::runtime {

inline double Logistic(double s) { return 1.0 / (1.0 + std::exp(-s)); }

// One layer of logistic units; returns the values after the layer's.
inline const double* LogisticLayer(const double* values, const double* in, int inCount, double* out,
                                   int outCount) {
    for (int j = 0; j < outCount; ++j) {
        double sum = *values++;
        for (int i = 0; i < inCount; ++i) sum += *values++ * in[i];
        out[j] = Logistic(sum);
    }
    return values;
}

// A network's answer: the output with the largest value.
struct LargestOutput {
    int index;
    double value;
};

// The first of count outputs with the largest value (a tie goes to the lower
// index); index 0 with kEmptyMarker when none is above the marker.
inline LargestOutput PickLargest(const double* outputs, int count) {
    LargestOutput largest{0, kEmptyMarker};
    for (int k = 0; k < count; ++k) {
        if (largest.value < outputs[k]) {
            largest.value = outputs[k];
            largest.index = k;
        }
    }
    return largest;
}

}  // namespace modules::runtime
