// Random numbers that come out the same on every machine and standard
// library: xoshiro256** seeded through SplitMix64, with our own uniform and
// normal draws (the standard distributions are free to differ between
// library versions). Every draw of the generator and the trainer comes from
// here.
#pragma once

#include <cstdint>

namespace swing {

// A seed for stream `stream` of `seed` (players, sessions, networks).
uint64_t MixSeed(uint64_t seed, uint64_t stream);

class Random {
public:
    explicit Random(uint64_t seed);

    uint64_t Next();
    // [0, 1), 53 random bits.
    double Uniform();
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
    // Standard normal (Box-Muller).
    double Normal();
    double Normal(double mean, double sd) { return mean + sd * Normal(); }
    // 0 to n - 1; n > 0.
    int Below(int n);
    bool Chance(double p) { return Uniform() < p; }

private:
    uint64_t s_[4];
    bool haveSpare_ = false;
    double spare_ = 0;
};

}  // namespace swing
