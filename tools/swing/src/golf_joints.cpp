// The jointed-arm golf family: the shoulders turn about a spine tilted over
// the ball, the arms lift against the chest, the wrists cock the club and the
// forearms roll its face. The swing plane is not given: it comes out of the
// turn, the lift and the spine's tilt. Each joint keeps its own time on a
// raised-cosine speed profile: the downswing starts from the body and the
// wrists release last and quickest.
#include <cmath>
#include <vector>

#include <swing/golf_strokes.h>
#include <swing/kinematics.h>
#include "golf_session.h"
#include "sessions.h"
#include "spread.h"

namespace swing {
namespace {

enum Joint { kTurn, kLift, kCock, kRoll, kJoints };

struct Stroke {
    double top[kJoints];  // degrees at the top of the backswing
    double downTime;      // top to finish, seconds, before the player's pace
    double spine;         // degrees more upright (-) than the player's spine tilt
};

// By stroke index: 0 full, 1 half, 2 three-quarter, 3 drive.
constexpr Stroke kStrokes[kGolfStrokes] = {
    {{95, 75, 100, 80}, 0.56, 0},
    {{45, 25, 85, 40}, 0.36, 0},
    {{70, 50, 95, 60}, 0.48, 0},
    {{120, 110, 110, 95}, 0.52, -8},
};
// Where each joint ends at the finish, as a share of its top value.
constexpr double kFinish[kJoints] = {-0.85, 0.8, -0.5, -1.0};
// Downswing: when each joint starts (share of the downswing) and how long it
// takes: the turn first, the wrists late and quick.
constexpr double kLag[kJoints] = {0, 0.08, 0.3, 0.15};
constexpr double kSpan[kJoints] = {1.0, 0.9, 0.55, 0.8};
// Backswing: a one-piece takeaway, the wrists setting in the second half.
constexpr double kBackLag[kJoints] = {0, 0.05, 0.35, 0.1};

struct Player {
    double spine;       // spine tilt from upright toward the ball, degrees
    double hang;        // arms from straight down toward the ball, degrees
    double lie;         // shaft below the horizontal at address, degrees
    double arm;         // shoulders to hands, m
    Mat3 grip;
    double tempo, downTempo;
    double scale[kGolfStrokes][kJoints];
    Wobble sway, tremor, tremorAngles;
    Sensor sensor;
    SampleClock clock;
};

struct Shot {
    int label;
    Vec3 spineAxis, arm0, liftAxis, cockAxis;
    Mat3 address;  // phone axes at address, grip included
    double top[kJoints], finish[kJoints];
    double restOffset, addressOffset, settle;
    double tStart, tPress, tAddress;
    double reaction, backTime, pause, downTime, hold, returnTime;
    double tBack = kNever;
    double tTop() const { return tBack + backTime; }
    double tDown() const { return tTop() + pause; }
    double tFinish() const { return tDown() + downTime; }
    double tUp() const { return tFinish() + hold; }
    double tEnd() const { return tUp() + returnTime; }
    void GiveUp(double at) {
        tBack = at;
        backTime = pause = downTime = hold = 0;
        for (int j = 0; j < kJoints; ++j) top[j] = finish[j] = 0;
    }
};

Player DrawPlayer(Random& rng) {
    Player p{};
    p.spine = rng.Uniform(28, 45);
    p.hang = rng.Uniform(12, 28);
    p.lie = rng.Uniform(52, 66);
    p.arm = rng.Uniform(0.55, 0.72);
    p.grip = DrawGrip(rng, 15);
    p.tempo = rng.Uniform(0.75, 1.35);
    p.downTempo = rng.Uniform(0.88, 1.15);
    for (auto& stroke : p.scale)
        for (double& s : stroke) s = rng.Uniform(0.92, 1.08);
    p.sway = Wobble::Positions(rng, 2, 0.2, 0.8, 0.15);
    p.tremor = Wobble::Positions(rng, 2, 4, 10, 0.1);
    p.tremorAngles = Wobble::Angles(rng, 3, 0.5, 6, 1.0 * kDegree);
    p.sensor = DrawSensor(rng);
    p.clock = DrawClock(rng);
    return p;
}

// Phone axes at address for a shaft this far below the horizontal, turned
// by extra degrees about the cock axis: y up the shaft, x toward the target.
Mat3 AddressAxes(double lie, double extra, const Mat3& grip, Vec3& cockAxis) {
    const Vec3 y = {0, -std::cos(lie * kDegree), std::sin(lie * kDegree)};
    const Vec3 x = {1, 0, 0};
    const Mat3 axes = {{x, y, Cross(x, y)}};
    // Cocking turns the club head away from the target, like the backswing.
    cockAxis = Normalized(Cross(Vec3{1, 0, 0}, -1.0 * y));
    return RotAbout(cockAxis, extra * kDegree) * axes * grip;
}

Shot DrawShot(const Player& p, int label, double tStart, Random& rng) {
    const Stroke& stroke = kStrokes[label];
    Shot s{};
    s.label = label;
    const double spine = (p.spine + stroke.spine) * kDegree;
    s.spineAxis = {0, std::sin(spine), std::cos(spine)};
    const double hang = p.hang * kDegree;
    s.arm0 = {0, std::sin(hang), -std::cos(hang)};
    s.liftAxis = Normalized(Cross(s.arm0, s.spineAxis));
    // The player aims the phone level by eye (x horizontal), standing the
    // club up when the grip keeps it below the arming threshold.
    double lie = p.lie + (label == 3 ? -4 : 0);
    Vec3 cock;
    double level = 0;
    for (;;) {
        double lo = -40, hi = 40;
        for (int i = 0; i < 60; ++i) {
            const double mid = (lo + hi) / 2;
            (Unrotate(AddressAxes(lie, mid, p.grip, cock), {0, 0, 1}).x > 0 ? lo : hi) = mid;
        }
        level = (lo + hi) / 2;
        if (Unrotate(AddressAxes(lie, level, p.grip, cock), {0, 0, 1}).y >= 0.68 || lie >= 85) break;
        lie += 1;
    }
    s.address = AddressAxes(lie, level, p.grip, s.cockAxis);
    for (int j = 0; j < kJoints; ++j) {
        s.top[j] = stroke.top[j] * p.scale[label][j] * rng.Uniform(0.95, 1.05);
        s.finish[j] = kFinish[j] * s.top[j] * rng.Uniform(0.8, 1.05);
    }
    s.restOffset = rng.Normal(0, 12);
    s.addressOffset = rng.Normal(0, 3.5);
    s.settle = rng.Uniform(0.3, 0.6);
    s.tStart = tStart;
    s.tPress = tStart + rng.Uniform(1.0, 2.0);
    s.tAddress = s.tPress + rng.Uniform(0.5, 0.9);
    s.reaction = rng.Uniform(0.3, 0.8);
    s.backTime = rng.Uniform(0.8, 1.3) * p.tempo * (0.6 + stroke.top[kTurn] / 200);
    s.pause = rng.Uniform(0.02, 0.3);
    s.downTime = stroke.downTime * p.downTempo * rng.Uniform(0.95, 1.05);
    s.hold = rng.Uniform(0.4, 0.8);
    s.returnTime = rng.Uniform(0.8, 1.2);
    return s;
}

constexpr double kRestCock = -12;  // the club hangs at rest, head on the ground ahead

// Joint angles and the aiming turn (degrees) at t.
void AnglesAt(const Shot& s, double t, double q[kJoints], double& offset) {
    for (int j = 0; j < kJoints; ++j) q[j] = 0;
    if (t < s.tPress)
        offset = s.restOffset;
    else if (t < s.tAddress)
        offset = s.restOffset +
                 (s.addressOffset - s.restOffset) * RaisedCosine((t - s.tPress) / (s.tAddress - s.tPress));
    else
        offset = s.addressOffset * std::exp(-(t - s.tAddress) / s.settle);
    if (t >= s.tUp()) offset *= 1.0 - RaisedCosine((t - s.tUp()) / s.returnTime);

    if (t < s.tPress) {
        q[kCock] = kRestCock;
        return;
    }
    if (t < s.tAddress) {
        q[kCock] = kRestCock * (1 - RaisedCosine((t - s.tPress) / (s.tAddress - s.tPress)));
        return;
    }
    if (t < s.tBack) return;
    if (t < s.tTop()) {
        const double u = (t - s.tBack) / s.backTime;
        for (int j = 0; j < kJoints; ++j)
            q[j] = s.top[j] * RaisedCosine((u - kBackLag[j]) / (1 - kBackLag[j]));
        return;
    }
    if (t < s.tDown()) {
        for (int j = 0; j < kJoints; ++j) q[j] = s.top[j];
        return;
    }
    if (t < s.tUp()) {
        for (int j = 0; j < kJoints; ++j) {
            const double v = RaisedCosine((t - s.tDown() - kLag[j] * s.downTime) / (kSpan[j] * s.downTime));
            q[j] = s.top[j] + v * (s.finish[j] - s.top[j]);
        }
        return;
    }
    const double u = RaisedCosine((t - s.tUp()) / s.returnTime);
    for (int j = 0; j < kJoints; ++j) q[j] = s.finish[j] * (1 - u);
    q[kCock] += kRestCock * u;
}

Pose Place(const Player& p, const Shot& s, double t) {
    double q[kJoints], offset = 0;
    AnglesAt(s, t, q, offset);
    const Mat3 body = RotAbout(s.spineAxis, q[kTurn] * kDegree) * RotAbout(s.liftAxis, q[kLift] * kDegree);
    const Vec3 arm = body * s.arm0;
    Pose pose;
    pose.position = Vec3{0, 0, 1.4} + p.arm * arm + p.sway.At(t) + p.tremor.At(t);
    const Vec3 tremor = p.tremorAngles.At(t);
    pose.axes = RotAbout(arm, q[kRoll] * kDegree) * body * RotAbout(s.cockAxis, (q[kCock] + offset) * kDegree) *
                s.address * RotXYZ(tremor.x, tremor.y, tremor.z);
    return pose;
}

}  // namespace

void RunGolfJointsSession(const GeneratorOptions& o, int playerIndex, SwingSet& set) {
    Random rng(MixSeed(o.seed ^ 0x4A0147ull, static_cast<uint64_t>(playerIndex)));
    Player player = DrawPlayer(rng);
    if (o.narrow) {
        if (o.narrow & kNarrowGrip) player.grip = RotX(0);
        if (o.narrow & kNarrowStyle) player.tempo = 1.05, player.downTempo = 1.015;
        if (o.narrow & kNarrowOffsets)
            for (auto& stroke : player.scale)
                for (double& s : stroke) s = 1;
        if (o.narrow & kNarrowBody) player.spine = 36.5, player.hang = 20, player.lie = 59, player.arm = 0.635;
        NarrowPhone(o.narrow, player.sensor, player.clock);
    }
    const std::vector<int> labels = ShuffledLabels(kGolfStrokes, o.swingsPerClass, rng);
    RunGolfShots<Shot>(
        o, playerIndex, player.sensor, player.clock, labels, rng, set,
        [&](int label, double tStart) { return DrawShot(player, label, tStart, rng); },
        [&](const Shot& shot, double when) { return Place(player, shot, when); });
}

}  // namespace swing
