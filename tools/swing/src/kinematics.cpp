/*
 * Turns a simulated motion into the readings of an imperfect accelerometer, and supplies the
 * rotations, easing curves and random wobble such motions are built from. SpecificForce
 * differences a Motion's positions and turns the result into the pose's own axes; ReadSensor then
 * applies the errors held in a Sensor, and NextSampleTime steps an uneven clock. Matrices store
 * columns in c. Random draws come from the caller's generator, so reordering them changes what a
 * seed produces.
 */
#include <swing/kinematics.h>

#include <algorithm>

namespace swing {

Mat3 operator*(const Mat3& a, const Mat3& b) { return {{a * b.c[0], a * b.c[1], a * b.c[2]}}; }

Vec3 operator*(const Mat3& m, Vec3 v) { return v.x * m.c[0] + v.y * m.c[1] + v.z * m.c[2]; }

// Multiplies by the transpose, which undoes m only while its columns are perpendicular and of unit
// length.
Vec3 Unrotate(const Mat3& m, Vec3 v) { return {Dot(m.c[0], v), Dot(m.c[1], v), Dot(m.c[2], v)}; }

Mat3 RotX(double a) {
    const double c = std::cos(a), s = std::sin(a);
    return {{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}

Mat3 RotY(double a) {
    const double c = std::cos(a), s = std::sin(a);
    return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}

Mat3 RotZ(double a) {
    const double c = std::cos(a), s = std::sin(a);
    return {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

// The rightmost turn acts first: about x, then y, then z, all about the fixed outer axes.
Mat3 RotXYZ(double ax, double ay, double az) { return RotZ(az) * RotY(ay) * RotX(ax); }

// k must have unit length, or the result is no longer a pure rotation.
Mat3 RotAbout(Vec3 k, double a) {
    const double c = std::cos(a), s = std::sin(a), v = 1 - c;
    // Rodrigues: the images of the outer frame's axes are the columns.
    auto column = [&](Vec3 e) { return c * e + s * Cross(k, e) + (v * Dot(k, e)) * k; };
    return {{column({1, 0, 0}), column({0, 1, 0}), column({0, 0, 1})}};
}

// Speed and acceleration are zero at both ends; halfway, 0.125 * (10 - 7.5 + 1.5) = 0.5.
double MinimumJerk(double s) {
    if (s <= 0) return 0;
    if (s >= 1) return 1;
    return s * s * s * (10 - 15 * s + 6 * s * s);
}

// The integral of the speed 1 - cos(2 pi s), which is zero at both ends and peaks at 2 halfway.
double RaisedCosine(double s) {
    if (s <= 0) return 0;
    if (s >= 1) return 1;
    return s - std::sin(2 * M_PI * s) / (2 * M_PI);
}

Vec3 SpecificForce(const Motion& motion, double t) {
    constexpr double h = 0.001;
    const Pose before = motion(t - h);
    const Pose now = motion(t);
    const Pose after = motion(t + h);
    // Second central difference: motion must also be defined h before and after t.
    const Vec3 accel = (1.0 / (h * h)) * (after.position - 2.0 * now.position + before.position);
    // At rest accel is zero, leaving 1 along the outer z, so the result is in g.
    const Vec3 force = (1.0 / kGravity) * (accel + Vec3{0, 0, kGravity});
    return Unrotate(now.axes, force);
}

// A sine of amplitude A accelerates by up to A * omega^2, hence the division below; the drawn
// frequency must not be zero. With accel 0.6, 1 Hz and factor 1, A is 0.6 / 39.5 = 0.015.
Wobble Wobble::Positions(Random& rng, int terms, double fLo, double fHi, double accel) {
    Wobble w;
    w.count_ = std::clamp(terms, 0, 6);
    for (int k = 0; k < w.count_; ++k) {
        for (int a = 0; a < 3; ++a) {
            const double omega = 2 * M_PI * rng.Uniform(fLo, fHi);
            w.terms_[k].omega[a] = omega;
            // Position amplitude for the wanted acceleration amplitude.
            w.terms_[k].amplitude[a] = accel * rng.Uniform(0.3, 1.0) / (omega * omega);
            w.terms_[k].phase[a] = rng.Uniform(0, 2 * M_PI);
        }
    }
    return w;
}

Wobble Wobble::Angles(Random& rng, int terms, double fLo, double fHi, double angle) {
    Wobble w;
    w.count_ = std::clamp(terms, 0, 6);
    for (int k = 0; k < w.count_; ++k) {
        for (int a = 0; a < 3; ++a) {
            w.terms_[k].omega[a] = 2 * M_PI * rng.Uniform(fLo, fHi);
            w.terms_[k].amplitude[a] = angle * rng.Uniform(0.3, 1.0);
            w.terms_[k].phase[a] = rng.Uniform(0, 2 * M_PI);
        }
    }
    return w;
}

Vec3 Wobble::At(double t) const {
    double v[3] = {0, 0, 0};
    for (int k = 0; k < count_; ++k)
        for (int a = 0; a < 3; ++a)
            v[a] += terms_[k].amplitude[a] * std::sin(terms_[k].omega[a] * t + terms_[k].phase[a]);
    return {v[0], v[1], v[2]};
}

Sensor DrawSensor(Random& rng) {
    Sensor s;
    if (rng.Chance(0.4)) {
        s.range = 2.3;
        s.lsb = 0.018;
    } else {
        s.range = 8.0;
        s.lsb = 16.0 / 4096;
    }
    s.noise = rng.Uniform(0.006, 0.03);
    s.bias = {rng.Uniform(-0.06, 0.06), rng.Uniform(-0.06, 0.06), rng.Uniform(-0.06, 0.06)};
    s.gain = {rng.Uniform(0.95, 1.05), rng.Uniform(0.95, 1.05), rng.Uniform(0.95, 1.05)};
    return s;
}

// Clips before rounding, so a clipped reading can land just past range: 2.3 / 0.018 = 127.8 rounds
// to 128 steps, or 2.304.
Vec3 ReadSensor(const Sensor& s, Vec3 f, Random& rng, double noiseScale) {
    auto axis = [&](double force, double gain, double bias) {
        double v = gain * force + bias + noiseScale * s.noise * rng.Normal();
        v = std::clamp(v, -s.range, s.range);
        return std::round(v / s.lsb) * s.lsb;
    };
    const double x = axis(f.x, s.gain.x, s.bias.x);
    const double y = axis(f.y, s.gain.y, s.bias.y);
    const double z = axis(f.z, s.gain.z, s.bias.z);
    return {x, y, z};
}

SampleClock DrawClock(Random& rng) {
    SampleClock c;
    c.rate = 80.0 * rng.Uniform(0.95, 1.05);
    c.jitter = rng.Uniform(0.03, 0.15);
    c.loss = rng.Uniform(0.0, 0.02);
    c.longestRun = 1 + rng.Below(3);
    c.drift = rng.Uniform(0.0, 0.04);
    c.driftPeriod = rng.Uniform(5, 30);
    c.driftPhase = rng.Uniform(0, 2 * M_PI);
    return c;
}

double NextSampleTime(const SampleClock& c, double t, Random& rng) {
    int lost = 0;
    for (;;) {
        const double rate = c.rate * (1.0 + c.drift * std::sin(2 * M_PI * t / c.driftPeriod + c.driftPhase));
        // The floor keeps time moving forward however negative the normal draw; at 80 Hz the
        // shortest step is 0.25 / 80 s, about 3.1 ms.
        t += std::max(0.25, 1.0 + c.jitter * rng.Normal()) / rate;
        // The rest of a lost run uses up its intervals without drawing a new chance of loss.
        if (lost > 0) {
            --lost;
            continue;
        }
        if (!rng.Chance(c.loss)) return t;
        lost = rng.Below(c.longestRun);  // this one and up to longestRun - 1 more
    }
}

}  // namespace swing
