// How players differ, as both stroke families draw it: the ranges and why
// (README.md, "Player to player").
#pragma once

#include <algorithm>

#include <swing/kinematics.h>
#include <swing/random.h>
#include <swing/swing_set.h>

namespace swing {

// A normal draw kept within +-limit.
inline double Bounded(Random& rng, double sd, double limit) {
    return std::clamp(rng.Normal(0, sd), -limit, limit);
}

// How the phone sits in the hand, in phone axes (y the handle): rolled about
// the handle like a turned racket grip (continental to semi-western) or a
// loosely held phone, up to 45 degrees; tilted off the handle up to 20.
inline Mat3 DrawGrip(Random& rng, double rollSd) {
    const double roll = Bounded(rng, rollSd, 45) * kDegree;
    return RotY(roll) * RotXYZ(Bounded(rng, 8, 20) * kDegree, 0, Bounded(rng, 8, 20) * kDegree);
}

// Tennis players: what varies from beginners to strong players.
struct TennisStyle {
    double tempo;       // take-back and recovery pace: 0.8 (quick) to 1.5 (slow)
    double speed;       // peak hand speed: 0.8 (a beginner who still reaches the threshold) to 1.3
    double takeBack;    // take-back length: 0.75 (compact) to 1.15 (long)
    double follow;      // follow-through length: 0.7 to 1.2
    double loop;        // degrees the racket rises in mid take-back: 0 (flat) to 15 (looped)
    double insideOut;   // degrees the path swings out (+) or across (-) at the finish
    double wrist;       // share of wrist in the racket's turn: 0.6 to 1.4
    double pauseMax;    // longest pause at the end of the take-back, s
};

// The middle of each range of DrawTennisStyle.
inline TennisStyle MiddleTennisStyle() { return {1.15, 1.05, 0.95, 0.95, 7.5, 0, 1.0, 0.175}; }

// A phone and a clock with their faults switched off (GeneratorOptions::narrow).
inline void NarrowPhone(unsigned narrow, Sensor& sensor, SampleClock& clock) {
    if (narrow & kNarrowPhone) {
        sensor.range = 8.0;
        sensor.lsb = 16.0 / 4096;
        sensor.bias = {};
        sensor.gain = {1, 1, 1};
    }
    if (narrow & kNarrowClock) {
        clock.rate = 80;
        clock.jitter = 0.03;
        clock.loss = 0;
        clock.drift = 0;
    }
}

inline TennisStyle DrawTennisStyle(Random& rng) {
    TennisStyle s{};
    s.tempo = rng.Uniform(0.8, 1.5);
    s.speed = rng.Uniform(0.8, 1.3);
    s.takeBack = rng.Uniform(0.75, 1.15);
    s.follow = rng.Uniform(0.7, 1.2);
    s.loop = rng.Uniform(0, 15);
    s.insideOut = Bounded(rng, 10, 25);
    s.wrist = rng.Uniform(0.6, 1.4);
    s.pauseMax = rng.Uniform(0.05, 0.3);
    return s;
}

}  // namespace swing
