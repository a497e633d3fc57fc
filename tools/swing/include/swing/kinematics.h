// The physics both stroke models share: the phone's pose as a smooth
// function of time, what its accelerometer reads in that pose, the sensor's
// own faults and the phone's sample clock.
//
// World axes: X forward (toward the net or the target side, per model), Y to
// the player's left, Z up; metres and seconds. Phone axes: x to the right of
// the screen, y toward the top, z out of the screen. The accelerometer reads
// the specific force in g in phone axes, (acceleration - gravity) / g: a
// phone at rest reads the up direction (screen up gives (0, 0, 1), held
// upright (0, 1, 0)).
#pragma once

#include <cmath>
#include <functional>

#include <swing/random.h>

namespace swing {

inline constexpr double kDegree = M_PI / 180.0;
inline constexpr double kGravity = 9.80665;

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double k, Vec3 a) { return {k * a.x, k * a.y, k * a.z}; }
inline double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Norm(Vec3 a) { return std::sqrt(Dot(a, a)); }

// A rotation; its columns are the rotated frame's axes in the outer frame.
struct Mat3 {
    Vec3 c[3];
};
Mat3 operator*(const Mat3& a, const Mat3& b);
Vec3 operator*(const Mat3& m, Vec3 v);
// Inverse of a rotation: outer-frame vectors into the rotated frame.
Vec3 Unrotate(const Mat3& m, Vec3 v);
Mat3 RotX(double angle);
Mat3 RotY(double angle);
Mat3 RotZ(double angle);
// Small rotations about x, y and z in that order (radians).
Mat3 RotXYZ(double ax, double ay, double az);
// A rotation by angle (radians) about a unit axis.
Mat3 RotAbout(Vec3 axis, double angle);
inline Vec3 Normalized(Vec3 a) { return (1.0 / Norm(a)) * a; }

// Where the phone is and how it is turned: its axes as the columns.
struct Pose {
    Vec3 position;
    Mat3 axes;
};
using Motion = std::function<Pose(double t)>;

// Minimum-jerk progress 0 to 1 over s in [0, 1] (flat outside): starts and
// ends at rest, so segments joined at their ends keep the acceleration
// continuous.
double MinimumJerk(double s);

// Raised-cosine progress 0 to 1 over s in [0, 1] (flat outside): its speed
// is a cosine bell, 1 - cos(2 pi s); the jointed-arm models time each joint
// with it, so their speed profiles differ from minimum jerk.
double RaisedCosine(double s);

// The specific force in g, in phone axes, at t (acceleration by central
// differences over 1 ms).
Vec3 SpecificForce(const Motion& motion, double t);

// A small smooth random motion: a sum of sinusoids with given acceleration
// amplitudes in a frequency band (footwork, sway, hand tremor).
class Wobble {
public:
    Wobble() = default;
    // Three axes, `terms` sinusoids each, frequencies in [fLo, fHi] Hz,
    // acceleration amplitude per term `accel` (m/s^2) for positions,
    // `angle` (radians) for rotations.
    static Wobble Positions(Random& rng, int terms, double fLo, double fHi, double accel);
    static Wobble Angles(Random& rng, int terms, double fLo, double fHi, double angle);
    Vec3 At(double t) const;

private:
    struct Term {
        double amplitude[3];
        double omega[3];
        double phase[3];
    };
    Term terms_[6]{};
    int count_ = 0;
};

// The accelerometer of one phone.
struct Sensor {
    double range = 2.3;    // each axis clips at +-range g
    double lsb = 0.018;    // quantisation step, g
    double noise = 0.015;  // white noise per axis, g (standard deviation)
    Vec3 bias;             // fixed offset per axis, g
    Vec3 gain{1, 1, 1};    // scale factor per axis
};
// One of the phone kinds we model: an older 8-bit +-2.3 g part (40% of
// phones) or a newer 12-bit +-8 g part, each with its own offsets (up to
// 0.06 g: uncalibrated parts), gains (within 5%) and white noise (0.006 to
// 0.03 g per axis).
Sensor DrawSensor(Random& rng);
// What the phone reports for the specific force f; noiseScale multiplies the
// white noise.
Vec3 ReadSensor(const Sensor& sensor, Vec3 f, Random& rng, double noiseScale);

// The phone's sample clock: a nominal rate, jitter of each interval, a slow
// drift of the rate (the phone's busy moments and its clock), and samples
// lost on the way, alone or in short runs (a busy network).
struct SampleClock {
    double rate = 80;      // samples per second
    double jitter = 0.08;  // standard deviation of an interval, in periods
    double loss = 0.01;    // chance that a lost run starts at a sample
    int longestRun = 1;    // samples a lost run takes, 1 to this
    double drift = 0;      // the rate wanders by this share, sinusoidally
    double driftPeriod = 20;  // seconds
    double driftPhase = 0;
};
SampleClock DrawClock(Random& rng);
// The next sample time after t (lost samples skipped).
double NextSampleTime(const SampleClock& clock, double t, Random& rng);

}  // namespace swing
