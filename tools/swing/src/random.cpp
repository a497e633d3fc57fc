/*
 * Repeatable random numbers: xoshiro256** seeded through SplitMix64, with the uniform, normal and
 * integer draws all fed by Next, so a seed fixes the whole sequence.
 */
#include <swing/random.h>

#include <cmath>

namespace swing {
namespace {

uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

uint64_t MixSeed(uint64_t seed, uint64_t stream) {
    uint64_t state = seed ^ (stream * 0xD1B54A32D192ED03ull);
    SplitMix(state);
    return SplitMix(state);
}

Random::Random(uint64_t seed) {
    uint64_t state = seed;
    for (uint64_t& s : s_) s = SplitMix(state);
}

uint64_t Random::Next() {
    const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
}

// The top 53 bits fit a double exactly, giving 0 to just under 1.
double Random::Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

// Box-Muller makes two normals from two uniforms; the second waits in spare_ for the next call.
double Random::Normal() {
    if (haveSpare_) {
        haveSpare_ = false;
        return spare_;
    }
    // Zero is redrawn because its logarithm is infinite.
    double u = 0;
    while (u <= 0) u = Uniform();
    const double v = Uniform();
    const double r = std::sqrt(-2.0 * std::log(u));
    const double a = 2.0 * M_PI * v;
    spare_ = r * std::sin(a);
    haveSpare_ = true;
    return r * std::cos(a);
}

// Truncates to 0 through n - 1, so n must be positive.
int Random::Below(int n) { return static_cast<int>(Uniform() * n); }

}  // namespace swing
