// The feed-forward layer the swing classifiers are made of. A network's
// values are stored layer after layer, each unit as its bias followed by one
// weight per input, so a layer reads its part and hands on the rest.
#pragma once

#include <cmath>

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

}  // namespace modules::runtime
