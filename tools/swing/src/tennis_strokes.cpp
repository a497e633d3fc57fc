#include <swing/tennis_strokes.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <swing/kinematics.h>
#include "sessions.h"
#include "spread.h"
#include "tennis_session.h"

namespace swing {
namespace {


// Degrees. Roll is the face angle signed for the side: the hitting face is
// the palm side on the forehand and the back of the hand on the backhand.
constexpr int kAngles = 5;
using KeyPose = std::array<double, kAngles>;
enum Angle { kArmAz, kArmEl, kRacketAz, kRacketEl, kRoll };

struct Shape {
    KeyPose back, contact, follow;  // face angle in roll: positive opens
    double turnRate;                // peak rate of the arm's turn, rad/s, before the player's own
};

enum Side { kForehand, kBackhand };
enum Kind { kTopSpin, kSlice, kLob };

// Azimuths from straight ahead, positive to the left; the shoulder is the
// right one, so a backhand starts with the arm across the body.
constexpr Shape kShapes[2][3] = {
    {
        // Forehand top spin: racket dropped behind, face closed, low to
        // high, finishing over the left shoulder.
        {{-115, -30, -165, -30, -15}, {-35, -25, -80, -5, -5}, {45, 20, 50, 50, -35}, 11.0},
        // Forehand slice: racket high behind, face open, high to low.
        {{-105, 0, -155, 35, 35}, {-35, -25, -85, 5, 25}, {30, -35, 10, -15, 30}, 10.5},
        // Forehand lob: a short take-back down low, racket head hanging and
        // the face already open, then a steep scoop upward.
        {{-60, -65, -100, -60, 45}, {-25, -30, -70, 5, 45}, {-10, 55, -40, 75, 35}, 9.0},
    },
    {
        {{75, -35, 165, -30, -15}, {10, -25, 80, -5, -5}, {-65, 20, -50, 50, -35}, 11.0},
        {{70, 0, 155, 35, 35}, {10, -25, 85, 5, 25}, {-50, -35, -10, -15, 30}, 10.5},
        {{35, -65, 100, -60, 45}, {5, -30, 70, 5, 45}, {-5, 55, 40, 75, 35}, 9.0},
    },
};
// Arm down in front, racket pointing forward and a little up.
constexpr KeyPose kReady = {-15, -50, -20, 20, 0};
// Contact height of the three variants: low, waist, shoulder.
constexpr double kHeights[3] = {-18, 0, 18};

const char* const kClassNames[kTennisClasses] = {
    "FH topspin low",
    "FH topspin mid",
    "FH topspin high",
    "BH topspin low",
    "BH topspin mid",
    "BH topspin high",
    "FH slice low",
    "FH slice mid",
    "FH slice high",
    "BH slice low",
    "BH slice mid",
    "BH slice high",
    "lob",
};

struct Player {
    double radius;
    Vec3 shoulder;
    Mat3 grip;
    TennisStyle style;
    double offset[2][3][3][kAngles];  // side, kind, key pose, angle
    Wobble body, tremor, tremorAngles;
    Sensor sensor;
    SampleClock clock;
};

struct Swing {
    int label;
    KeyPose back, contact, follow;
    double turnRate;  // rad/s, before the player's speed
    double loop;      // degrees the racket rises in mid take-back
    double t0, tBack, tForward, tFollow, tEnd;
};

Player DrawPlayer(Random& rng) {
    Player p{};
    p.radius = rng.Uniform(0.35, 0.7);
    p.shoulder = {0, -0.18, rng.Uniform(1.3, 1.55)};
    p.grip = DrawGrip(rng, 18);
    p.style = DrawTennisStyle(rng);
    for (auto& side : p.offset)
        for (auto& kind : side)
            for (auto& key : kind)
                for (double& a : key) a = rng.Normal(0, 6);
    p.body = Wobble::Positions(rng, 3, 0.3, 1.5, 0.6);
    p.tremor = Wobble::Positions(rng, 2, 4, 10, 0.15);
    p.tremorAngles = Wobble::Angles(rng, 3, 0.5, 6, 1.5 * kDegree);
    p.sensor = DrawSensor(rng);
    p.clock = DrawClock(rng);
    return p;
}

Swing DrawSwing(const Player& p, int label, Random& rng) {
    Swing s{};
    s.label = label;
    int side, kind;
    double height;
    if (label == 12) {
        side = rng.Below(2);
        kind = kLob;
        height = rng.Normal(0, 8);
    } else {
        side = (label / 3) % 2;
        kind = label / 6;
        // Each band is 18 degrees of arm wide: contact varies within it.
        height = kHeights[label % 3] + rng.Uniform(-6, 6);
    }
    const Shape& shape = kShapes[side][kind];
    const double sign = side == kForehand ? 1 : -1;
    KeyPose keys[3] = {shape.back, shape.contact, shape.follow};
    for (int k = 0; k < 3; ++k) {
        keys[k][kRoll] *= sign;
        for (int a = 0; a < kAngles; ++a) keys[k][a] += p.offset[side][kind][k][a] + rng.Normal(0, 4);
        const double reach = k == 1 ? 1.0 : 0.5;
        keys[k][kArmEl] += reach * height;
        keys[k][kRacketEl] += 0.5 * reach * height;
    }
    // The path swung out or across at the finish (sign: toward the side the
    // stroke finishes on).
    keys[2][kArmAz] += sign * p.style.insideOut;
    // Take-back and follow-through lengths about the contact pose; the wrist's
    // share scales the racket's own turn on top.
    const double lengths[3] = {p.style.takeBack, 1.0, p.style.follow};
    for (int k : {0, 2}) {
        for (int a = 0; a < kAngles; ++a) {
            const double wrist = a >= kRacketAz ? p.style.wrist : 1.0;
            keys[k][a] = keys[1][a] + lengths[k] * wrist * (keys[k][a] - keys[1][a]);
        }
    }
    s.back = keys[0];
    s.contact = keys[1];
    s.follow = keys[2];
    s.turnRate = shape.turnRate;
    s.loop = kind == kLob ? 0.0 : p.style.loop * rng.Uniform(0.7, 1.3);
    return s;
}

Vec3 ArmDirection(const KeyPose& k) {
    const double az = k[kArmAz] * kDegree, el = k[kArmEl] * kDegree;
    return {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
}

// The angle the arm turns through between two poses, radians.
double ArcBetween(const KeyPose& a, const KeyPose& b) {
    return std::acos(std::clamp(Dot(ArmDirection(a), ArmDirection(b)), -1.0, 1.0));
}

KeyPose Lerp(const KeyPose& a, const KeyPose& b, double s) {
    KeyPose r;
    for (int i = 0; i < kAngles; ++i) r[i] = a[i] + s * (b[i] - a[i]);
    return r;
}

// The quadratic through back (0), contact (1/2) and follow-through (1).
KeyPose Through(const KeyPose& a, const KeyPose& c, const KeyPose& b, double s) {
    const double l0 = 2 * (s - 0.5) * (s - 1);
    const double l1 = -4 * s * (s - 1);
    const double l2 = 2 * s * (s - 0.5);
    KeyPose r;
    for (int i = 0; i < kAngles; ++i) r[i] = l0 * a[i] + l1 * c[i] + l2 * b[i];
    return r;
}

// The phone's axes in the racket frame before any rotation: x up, y along
// the racket (forward), z the face normal (to the left).
const Mat3 kBase = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}};

Pose Place(const Player& p, const KeyPose& k, double t) {
    Pose pose;
    pose.position = p.shoulder + p.radius * ArmDirection(k) + p.body.At(t) + p.tremor.At(t);
    const Vec3 tremor = p.tremorAngles.At(t);
    pose.axes = RotZ(k[kRacketAz] * kDegree) * RotY(-k[kRacketEl] * kDegree) * RotX(k[kRoll] * kDegree) *
                kBase * p.grip * RotXYZ(tremor.x, tremor.y, tremor.z);
    return pose;
}

KeyPose PoseOf(const Swing& s, double t) {
    if (t < s.t0) return kReady;
    if (t < s.tBack) {
        const double u = (t - s.t0) / (s.tBack - s.t0);
        KeyPose k = Lerp(kReady, s.back, MinimumJerk(u));
        // A looped take-back lifts the racket on the way back and drops it
        // into the swing.
        const double bump = s.loop * std::sin(M_PI * MinimumJerk(u));
        k[kRacketEl] += bump;
        k[kArmEl] += 0.5 * bump;
        return k;
    }
    if (t < s.tForward) return s.back;
    if (t < s.tFollow)
        return Through(s.back, s.contact, s.follow, MinimumJerk((t - s.tForward) / (s.tFollow - s.tForward)));
    if (t < s.tEnd) return Lerp(s.follow, kReady, MinimumJerk((t - s.tFollow) / (s.tEnd - s.tFollow)));
    return kReady;
}

void RunSession(const GeneratorOptions& o, int playerIndex, SwingSet& set) {
    Random rng(MixSeed(o.seed, static_cast<uint64_t>(playerIndex)));
    Player player = DrawPlayer(rng);
    if (o.narrow) {
        if (o.narrow & kNarrowGrip) player.grip = RotX(0);
        if (o.narrow & kNarrowStyle) player.style = MiddleTennisStyle();
        if (o.narrow & kNarrowOffsets)
            for (auto& side : player.offset)
                for (auto& kind : side)
                    for (auto& key : kind)
                        for (double& a : key) a = 0;
        if (o.narrow & kNarrowBody) player.radius = 0.525, player.shoulder.z = 1.425;
        NarrowPhone(o.narrow, player.sensor, player.clock);
    }

    const std::vector<int> labels = ShuffledLabels(kTennisClasses, o.swingsPerClass, rng);

    // The filter needs about 2.4 s to find gravity after a reset.
    double t = 3.0;
    std::vector<Swing> swings;
    for (int label : labels) {
        Swing s = DrawSwing(player, label, rng);
        const double jitter = rng.Uniform(0.93, 1.07);
        s.t0 = t + (swings.empty() ? 0.0 : rng.Uniform(0.6, 1.5));
        s.tBack = s.t0 + rng.Uniform(0.6, 1.0) * player.style.tempo;
        s.tForward = s.tBack + rng.Uniform(0.0, player.style.pauseMax);
        // Minimum jerk peaks at 1.875 times the mean rate.
        const double arc = ArcBetween(s.back, s.contact) + ArcBetween(s.contact, s.follow);
        s.tFollow = s.tForward + 1.875 * arc / (s.turnRate * player.style.speed * jitter);
        s.tEnd = s.tFollow + rng.Uniform(0.7, 1.0) * player.style.tempo;
        t = s.tEnd;
        swings.push_back(s);
    }
    const double end = t + 1.5;

    std::vector<SwingTimes> times;
    for (const Swing& s : swings) times.push_back({s.label, s.t0, s.tForward, s.tEnd});
    const Motion motion = [&](double at) {
        const int i = SwingAt(times, at);
        return Place(player, i < 0 ? kReady : PoseOf(swings[i], at), at);
    };
    DetectTennisSession(o, playerIndex, motion, player.sensor, player.clock, times, end, rng, set);
}

}  // namespace

const char* TennisClassName(int swingClass) {
    return swingClass >= 0 && swingClass < kTennisClasses ? kClassNames[swingClass] : "?";
}

SwingSet GenerateTennisSwings(const GeneratorOptions& o) {
    return GenerateSessions(o, kTennisClasses, [](const GeneratorOptions& options, int player, SwingSet& set) {
        if (FamilyOf(options, player) == Family::kJoints)
            RunTennisJointsSession(options, player, set);
        else
            RunSession(options, player, set);
    });
}

}  // namespace swing
