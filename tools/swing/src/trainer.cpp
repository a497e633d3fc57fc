/*
 * Fits a fully connected network of logistic units to labelled examples and runs it. Train checks
 * its input, takes the scaling from the examples, draws starting weights and lowers the
 * cross-entropy with Adam over shuffled batches. Forward serves both Train and Run, so inputs are
 * scaled alike in both. The code shares one layout of the flat value array: layer by layer, unit
 * by unit, the bias before that unit's input weights.
 */
#include <swing/trainer.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include <swing/random.h>

namespace swing {
namespace {

double Logistic(double s) { return 1.0 / (1.0 + std::exp(-s)); }

// Activations of every layer, input (scaled) first.
void Forward(const Network& n, const std::vector<double>& features, std::vector<std::vector<double>>& act) {
    const size_t layers = n.layers.size();
    act.resize(layers);
    act[0].resize(n.layers[0]);
    // With minimum 2 and half-range 3, a feature of 2 gives -1, 5 gives 0 and 8 gives 1. Nothing
    // is clamped, so features outside the training range land beyond these limits.
    for (int i = 0; i < n.layers[0]; ++i)
        act[0][i] = n.halfRange[i] != 0 ? (features[i] - n.minimum[i]) / n.halfRange[i] - 1.0 : 0.0;
    const double* v = n.values.data();
    for (size_t l = 1; l < layers; ++l) {
        const int in = n.layers[l - 1], out = n.layers[l];
        act[l].resize(out);
        for (int j = 0; j < out; ++j) {
            double sum = *v++;
            for (int i = 0; i < in; ++i) sum += *v++ * act[l - 1][i];
            act[l][j] = Logistic(sum);
        }
    }
}

}  // namespace

// Each unit past the input layer owns a bias plus one weight per unit of the layer before: layers
// 90, 20, 13 need 20 * 91 + 13 * 21 = 2093 values.
size_t ValueCount(const std::vector<int>& layers) {
    size_t count = 0;
    for (size_t l = 1; l < layers.size(); ++l) count += static_cast<size_t>(layers[l]) * (1 + layers[l - 1]);
    return count;
}

std::vector<double> Network::Run(const std::vector<double>& features) const {
    std::vector<std::vector<double>> act;
    Forward(*this, features, act);
    return act.back();
}

// Ties go to the lowest class, since only a strictly larger output replaces the best. Logistic
// outputs lie between 0 and 1, above the starting value.
int Network::Pick(const std::vector<double>& features) const {
    const std::vector<double> out = Run(features);
    int best = 0;
    double value = -999.0;
    for (size_t k = 0; k < out.size(); ++k)
        if (value < out[k]) value = out[k], best = static_cast<int>(k);
    return best;
}

Network Train(const std::vector<Example>& examples, const std::vector<int>& layers, const TrainOptions& o,
              const std::function<void(int, double, double)>& progress) {
    if (layers.size() < 2 || examples.empty()) throw std::invalid_argument("nothing to train");
    const int inputs = layers.front();
    const int classes = layers.back();
    for (const Example& e : examples)
        if (static_cast<int>(e.features.size()) != inputs || e.label < 0 || e.label >= classes)
            throw std::invalid_argument("an example does not fit the network");
    if (!o.targets.empty() && o.targets.size() != static_cast<size_t>(classes) * classes)
        throw std::invalid_argument("the targets do not fit the network");

    Network n;
    n.layers = layers;
    // Scaling: the examples' range onto [-1, 1]; an input that never varies
    // gets a half-range of 1.
    n.minimum.assign(inputs, 0);
    n.halfRange.assign(inputs, 1);
    for (int i = 0; i < inputs; ++i) {
        double lo = examples[0].features[i], hi = lo;
        for (const Example& e : examples) lo = std::min(lo, e.features[i]), hi = std::max(hi, e.features[i]);
        n.minimum[i] = lo;
        n.halfRange[i] = hi > lo ? (hi - lo) / 2 : 1.0;
    }

    Random rng(o.seed);
    n.values.resize(ValueCount(layers));
    std::vector<char> isWeight(n.values.size(), 0);
    {
        size_t k = 0;
        for (size_t l = 1; l < layers.size(); ++l) {
            // Dividing by the root of the input count keeps a unit's starting sum from growing
            // with layer width into the flat ends of the logistic.
            const double sd = 1.0 / std::sqrt(static_cast<double>(layers[l - 1]));
            for (int j = 0; j < layers[l]; ++j) {
                n.values[k++] = 0.0;
                for (int i = 0; i < layers[l - 1]; ++i) {
                    isWeight[k] = 1;
                    n.values[k++] = rng.Normal(0, sd);
                }
            }
        }
    }

    std::vector<double> grad(n.values.size()), m1(n.values.size()), m2(n.values.size());
    std::vector<std::vector<double>> act, delta(layers.size());
    for (size_t l = 0; l < layers.size(); ++l) delta[l].resize(layers[l]);
    std::vector<size_t> order(examples.size());
    std::iota(order.begin(), order.end(), 0);
    const double beta1 = 0.9, beta2 = 0.999, eps = 1e-8;
    long step = 0;

    for (int epoch = 0; epoch < o.epochs; ++epoch) {
        for (size_t i = order.size(); i > 1; --i)
            std::swap(order[i - 1], order[rng.Below(static_cast<int>(i))]);
        const double progressShare = o.epochs > 1 ? static_cast<double>(epoch) / (o.epochs - 1) : 0;
        // Cosine decay: the full o.rate in the first epoch, about 0.525 of it halfway and 0.05 in
        // the last. A single epoch runs at the full rate.
        const double rate = o.rate * (0.05 + 0.95 * 0.5 * (1 + std::cos(M_PI * progressShare)));
        double lossSum = 0;
        int right = 0;
        for (size_t start = 0; start < order.size(); start += o.batch) {
            const size_t end = std::min(order.size(), start + static_cast<size_t>(o.batch));
            std::fill(grad.begin(), grad.end(), 0.0);
            for (size_t b = start; b < end; ++b) {
                const Example& e = examples[order[b]];
                Forward(n, e.features, act);
                const std::vector<double>& out = act.back();
                int best = 0;
                for (int k = 0; k < classes; ++k) {
                    const double target =
                        o.targets.empty() ? (k == e.label ? 1.0 : 0.0) : o.targets[e.label * classes + k];
                    // An output can round to exactly 0 or 1, where a logarithm is infinite. The
                    // clamp guards the reported loss only; the gradient uses the raw output.
                    const double p = std::clamp(out[k], 1e-12, 1 - 1e-12);
                    lossSum -= target * std::log(p) + (1 - target) * std::log(1 - p);
                    // With cross-entropy the logistic's slope cancels out here, while hidden
                    // layers still need their a * (1 - a) factor.
                    delta.back()[k] = out[k] - target;
                    if (out[best] < out[k]) best = k;
                }
                right += best == e.label;
                // Backwards through the layers; offsets of each layer's values.
                size_t offset = n.values.size();
                // For layers 90, 20, 13 the offset goes from 2093 to 1820, then to 0. Weights
                // change only after the whole batch, so errors flow back through the same weights
                // that made the activations.
                for (size_t l = layers.size() - 1; l >= 1; --l) {
                    const int in = layers[l - 1], out = layers[l];
                    offset -= static_cast<size_t>(out) * (1 + in);
                    if (l > 1) std::fill(delta[l - 1].begin(), delta[l - 1].end(), 0.0);
                    for (int j = 0; j < out; ++j) {
                        const double d = delta[l][j];
                        const size_t unit = offset + static_cast<size_t>(j) * (1 + in);
                        grad[unit] += d;
                        for (int i = 0; i < in; ++i) {
                            grad[unit + 1 + i] += d * act[l - 1][i];
                            if (l > 1) delta[l - 1][i] += d * n.values[unit + 1 + i];
                        }
                    }
                    if (l > 1)
                        for (int i = 0; i < in; ++i) delta[l - 1][i] *= act[l - 1][i] * (1 - act[l - 1][i]);
                }
            }
            const double scale = 1.0 / static_cast<double>(end - start);
            ++step;
            // The running averages start at zero and would be too small early on. At step 1, m1 is
            // 0.1 g and c1 is 0.1, which gives back g.
            const double c1 = 1 - std::pow(beta1, static_cast<double>(step));
            const double c2 = 1 - std::pow(beta2, static_cast<double>(step));
            for (size_t k = 0; k < n.values.size(); ++k) {
                double g = grad[k] * scale;
                // Decay pulls on weights but not on biases. It is added after averaging, so a
                // short last batch does not alter its strength.
                if (isWeight[k]) g += o.l2 * n.values[k];
                m1[k] = beta1 * m1[k] + (1 - beta1) * g;
                m2[k] = beta2 * m2[k] + (1 - beta2) * g * g;
                n.values[k] -= rate * (m1[k] / c1) / (std::sqrt(m2[k] / c2) + eps);
            }
        }
        // Loss and hit share are gathered while the weights still move, so they are not a score of
        // the epoch's final network.
        if (progress)
            progress(epoch, lossSum / static_cast<double>(examples.size()),
                     static_cast<double>(right) / static_cast<double>(examples.size()));
    }
    return n;
}

}  // namespace swing
