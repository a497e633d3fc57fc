// The jointed-arm tennis family: the trunk turns about the spine, the upper
// arm about the shoulder (azimuth, elevation, twist), the forearm bends at the
// elbow and turns (pronation), the hand hinges at the wrist (extension,
// deviation), and the racket leaves the hand at the player's own angle. The
// strokes are key poses of those joints, and each joint keeps its own time:
// the forward swing runs from the trunk out to the wrist (each later and
// quicker), every joint on a raised-cosine speed profile.
#include <array>
#include <cmath>
#include <vector>

#include <swing/kinematics.h>
#include <swing/tennis_strokes.h>
#include "sessions.h"
#include "spread.h"
#include "tennis_session.h"

namespace swing {
namespace {

enum Joint { kYaw, kShoulderAz, kShoulderEl, kTwist, kElbow, kPronation, kExtension, kDeviation, kJoints };
using Joints = std::array<double, kJoints>;  // degrees

// Degrees: trunk yaw (positive turns left), the upper arm's azimuth (from
// the trunk's front, positive left) and elevation, its twist (positive turns
// the forearm's bending plane inward), elbow flexion (0 straight), pronation,
// wrist extension (laid back) and radial deviation (negative drops the racket
// head).
struct Stroke {
    Joints back, contact, follow;
    double forwardTime;  // seconds from the end of the take-back to the finish, before the player's speed
};

enum Side { kForehand, kBackhand };
enum Kind { kTopSpin, kSlice, kLob };

// Found from where the hand is, where the racket points and where its
// hitting face looks at each key point of the stroke (README.md).
constexpr Stroke kStrokes[2][3] = {
    {
        // Forehand top spin: racket dropped behind with the face closed,
        // contact at the side, finish high across with the face turned over.
        {{-78, -45, -27, -16, 0, 16, 35, -60}, {-9, -42, -25, 4, 0, -3, 36, -10}, {2, 47, 10, -46, 42, 49, 3, -30}, 0.42},
        // Forehand slice: racket high behind with the face open, high to low,
        // the face staying open into a low finish.
        {{-80, -23, -1, 33, 74, -20, 15, -6}, {-15, -35, -20, 14, 0, -14, 13, -7}, {58, 7, -41, 29, 0, -28, -33, 2}, 0.46},
        // Lob: racket head hanging low behind, face open, a steep lift.
        {{-44, -40, -51, 27, 0, -26, 17, -51}, {-6, -43, -36, 23, 0, -22, 9, -8}, {-25, 14, 46, -20, 17, 25, 46, -24}, 0.5},
    },
    {
        {{90, 63, -24, 20, 0, -20, -19, -49}, {80, -18, -24, -1, 0, 0, -26, -12}, {-53, 21, 19, 33, 51, -40, 9, -24}, 0.42},
        {{56, 67, 6, -36, 25, 23, 1, 13}, {76, -14, -19, -12, 0, 11, -4, -12}, {-4, 0, -44, -31, 0, 31, 62, -51}, 0.46},
        {{89, 29, -48, -13, 0, 13, -3, -66}, {87, -22, -34, -18, 0, 16, 0, -17}, {18, 36, 45, -4, 15, -6, -24, -13}, 0.5},
    },
};
constexpr Joints kReady = {0, -10, -60, 0, 80, 20, 10, -20};
// Contact heights: the upper arm this much lower or higher.
constexpr double kHeights[3] = {-16, 0, 16};
// When each joint starts its forward swing (share of the swing's time) and
// how long it takes (share): the trunk first, the wrist last and quickest.
constexpr double kLag[kJoints] = {0, 0.06, 0.06, 0.1, 0.12, 0.16, 0.18, 0.18};
constexpr double kSpan[kJoints] = {1.0, 0.92, 0.92, 0.86, 0.82, 0.78, 0.74, 0.74};

struct Player {
    double upperArm, forearm, racketAngle, shoulderHeight;
    Mat3 grip;
    TennisStyle style;
    double offset[2][3][3][kJoints];
    Wobble body, tremor, tremorAngles;
    Sensor sensor;
    SampleClock clock;
};

struct Swing {
    int label;
    Joints back, via, contact, follow;
    double t0, tBack, tForward, forwardTime, tEnd;
};

Player DrawPlayer(Random& rng) {
    Player p{};
    p.upperArm = rng.Uniform(0.26, 0.34);
    p.forearm = rng.Uniform(0.23, 0.30);
    p.racketAngle = rng.Uniform(25, 50);
    p.shoulderHeight = rng.Uniform(1.3, 1.55);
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
        height = rng.Normal(0, 7);
    } else {
        side = (label / 3) % 2;
        kind = label / 6;
        height = kHeights[label % 3] + rng.Uniform(-6, 6);
    }
    const Stroke& stroke = kStrokes[side][kind];
    Joints keys[3] = {stroke.back, stroke.contact, stroke.follow};
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < kJoints; ++j) keys[k][j] += p.offset[side][kind][k][j] + rng.Normal(0, 4);
        keys[k][kShoulderEl] += (k == 1 ? 1.0 : 0.5) * height;
    }
    const double sign = side == kForehand ? 1 : -1;
    keys[2][kShoulderAz] += sign * p.style.insideOut;
    const double lengths[3] = {p.style.takeBack, 1.0, p.style.follow};
    for (int k : {0, 2}) {
        for (int j = 0; j < kJoints; ++j) {
            const double wrist = j >= kPronation ? p.style.wrist : 1.0;
            keys[k][j] = keys[1][j] + lengths[k] * wrist * (keys[k][j] - keys[1][j]);
        }
    }
    s.back = keys[0];
    s.contact = keys[1];
    s.follow = keys[2];
    // A looped take-back: the arm lifts and the wrist lays the racket up on
    // the way back, then drops it into the swing.
    const double loop = kind == kLob ? 0.0 : p.style.loop * rng.Uniform(0.7, 1.3);
    for (int j = 0; j < kJoints; ++j) s.via[j] = 0.5 * (kReady[j] + s.back[j]);
    s.via[kShoulderEl] += loop;
    s.via[kDeviation] += loop;
    s.forwardTime = stroke.forwardTime / (p.style.speed * rng.Uniform(0.93, 1.07));
    return s;
}

// The quadratic through a (0), b (1/2) and c (1).
double Through(double a, double b, double c, double u) {
    return 2 * (u - 0.5) * (u - 1) * a - 4 * u * (u - 1) * b + 2 * u * (u - 0.5) * c;
}

Joints JointsOf(const Swing& s, double t) {
    Joints q = kReady;
    if (t < s.t0) return q;
    if (t < s.tBack) {
        // The trunk leads the take-back; the hand and wrist follow.
        const double u = (t - s.t0) / (s.tBack - s.t0);
        for (int j = 0; j < kJoints; ++j) {
            const double lag = 0.15 * kLag[j] / kLag[kJoints - 1];
            const double v = RaisedCosine((u - lag) / (1 - lag));
            q[j] = Through(kReady[j], s.via[j], s.back[j], v);
        }
        return q;
    }
    if (t < s.tForward) return s.back;
    const double tFinish = s.tForward + s.forwardTime;
    if (t < tFinish + 0.05) {
        for (int j = 0; j < kJoints; ++j) {
            const double start = s.tForward + kLag[j] * s.forwardTime;
            const double v = RaisedCosine((t - start) / (kSpan[j] * s.forwardTime));
            q[j] = Through(s.back[j], s.contact[j], s.follow[j], v);
        }
        return q;
    }
    if (t < s.tEnd) {
        const double u = RaisedCosine((t - tFinish - 0.05) / (s.tEnd - tFinish - 0.05));
        for (int j = 0; j < kJoints; ++j) q[j] = s.follow[j] + u * (kReady[j] - s.follow[j]);
    }
    return q;
}

// Phone axes in the racket frame: y the handle (toward the head), z out of
// the palm side of the face, x = y cross z.
Pose Place(const Player& p, const Joints& q, double t) {
    auto a = [&](int j) { return q[j] * kDegree; };
    const Mat3 trunk = RotZ(a(kYaw));
    const Mat3 upper = trunk * RotZ(a(kShoulderAz)) * RotY(-a(kShoulderEl)) * RotX(M_PI / 2 + a(kTwist));
    const Mat3 fore = upper * RotZ(a(kElbow));
    const Mat3 hand = fore * RotX(-a(kPronation)) * RotY(-a(kExtension)) * RotZ(a(kDeviation));
    const Mat3 racket = hand * RotZ(p.racketAngle * kDegree);
    const Mat3 phone = {{racket.c[1], racket.c[0], -1.0 * racket.c[2]}};
    const Vec3 shoulder = Vec3{0, 0, p.shoulderHeight} + trunk * Vec3{0, -0.19, 0};
    Pose pose;
    pose.position = shoulder + p.upperArm * upper.c[0] + p.forearm * fore.c[0] + 0.08 * racket.c[0] +
                    p.body.At(t) + p.tremor.At(t);
    const Vec3 tremor = p.tremorAngles.At(t);
    pose.axes = phone * p.grip * RotXYZ(tremor.x, tremor.y, tremor.z);
    return pose;
}

}  // namespace

void RunTennisJointsSession(const GeneratorOptions& o, int playerIndex, SwingSet& set) {
    Random rng(MixSeed(o.seed ^ 0x4A0147ull, static_cast<uint64_t>(playerIndex)));
    Player player = DrawPlayer(rng);
    if (o.narrow) {
        if (o.narrow & kNarrowGrip) player.grip = RotX(0);
        if (o.narrow & kNarrowStyle) player.style = MiddleTennisStyle();
        if (o.narrow & kNarrowOffsets)
            for (auto& side : player.offset)
                for (auto& kind : side)
                    for (auto& key : kind)
                        for (double& a : key) a = 0;
        if (o.narrow & kNarrowBody)
            player.upperArm = 0.30, player.forearm = 0.265, player.racketAngle = 37.5, player.shoulderHeight = 1.425;
        NarrowPhone(o.narrow, player.sensor, player.clock);
    }
    const std::vector<int> labels = ShuffledLabels(kTennisClasses, o.swingsPerClass, rng);

    double t = 3.0;  // the filter finds gravity first
    std::vector<Swing> swings;
    for (int label : labels) {
        Swing s = DrawSwing(player, label, rng);
        s.t0 = t + (swings.empty() ? 0.0 : rng.Uniform(0.6, 1.5));
        s.tBack = s.t0 + rng.Uniform(0.9, 1.3) * player.style.tempo;
        s.tForward = s.tBack + rng.Uniform(0.0, player.style.pauseMax);
        s.tEnd = s.tForward + s.forwardTime + 0.05 + rng.Uniform(0.7, 1.0) * player.style.tempo;
        t = s.tEnd;
        swings.push_back(s);
    }
    std::vector<SwingTimes> times;
    for (const Swing& s : swings) times.push_back({s.label, s.t0, s.tForward, s.tEnd});
    const Motion motion = [&](double at) {
        const int i = SwingAt(times, at);
        return Place(player, i < 0 ? kReady : JointsOf(swings[i], at), at);
    };
    DetectTennisSession(o, playerIndex, motion, player.sensor, player.clock, times, t + 1.5, rng, set);
}

}  // namespace swing
