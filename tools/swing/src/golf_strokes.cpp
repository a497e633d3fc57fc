#include <swing/golf_strokes.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <swing/kinematics.h>
#include "golf_session.h"
#include "sessions.h"
#include "spread.h"

namespace swing {
namespace {

namespace golf = modules::golf;

struct Shape {
    double armTop;    // degrees the arm turns back
    double hinge;     // wrist hinge at the top, degrees
    double downTime;  // top to finish, seconds, before the player's tempo
    double plane;     // degrees flatter (-) or more upright than the player's plane
};

// By stroke index: 0 full, 1 half, 2 three-quarter, 3 drive.
constexpr Shape kShapes[kGolfStrokes] = {
    {125, 100, 0.62, 0},
    {60, 90, 0.42, 2},
    {95, 95, 0.55, 2},
    {160, 110, 0.56, -5},
};
const char* const kStrokeNames[kGolfStrokes] = {"full", "half", "three-quarter", "drive"};


struct Player {
    double plane;  // swing plane from the ground, radians
    double radius;
    Mat3 grip;
    double tempo;      // backswing pace
    double downTempo;  // downswing pace: far steadier between players
    double armScale[kGolfStrokes];
    double hingeOffset[kGolfStrokes];
    Wobble sway, tremor, tremorAngles;
    Sensor sensor;
    SampleClock clock;
};

// One shot from the end of the last one: rest, button down, address, swing,
// finish, button up, back to rest.
struct Shot {
    int label;
    double plane;  // radians
    double level;  // phone angle in the plane that reads level at address, degrees
    double armTop, hinge, armFinish, hingeFinish;
    double restOffset, addressOffset, settle;  // degrees, degrees, seconds
    double release;                            // share of the downswing when the hinge starts to go
    double tStart, tPress, tAddress;           // tAddress: the phone reaches the address
    double reaction, backTime, pause, downTime, hold, returnTime;
    double tBack = kNever;  // set once the module has armed
    double tTop() const { return tBack + backTime; }
    double tDown() const { return tTop() + pause; }
    double tFinish() const { return tDown() + downTime; }
    double tUp() const { return tFinish() + hold; }
    double tEnd() const { return tUp() + returnTime; }
    // Back to rest from the address: nothing is swung.
    void GiveUp(double at) {
        tBack = at;
        backTime = pause = downTime = hold = 0;
        armTop = armFinish = hinge = hingeFinish = 0;
    }
};

constexpr double kRestArm = -10;

// In-plane directions: up in the plane (leaning back toward the player) and
// toward the target (+X).
Vec3 PlaneUp(double plane) { return {0, -std::cos(plane), std::sin(plane)}; }

// The phone's axes at in-plane angle phi (degrees; 0 upright at address,
// growing as the club goes back).
Mat3 PlaneAxes(double plane, double phi) {
    const double a = phi * kDegree;
    const Vec3 up = PlaneUp(plane), target = {1, 0, 0};
    const Vec3 x = std::cos(a) * target - std::sin(a) * up;
    const Vec3 y = std::cos(a) * up + std::sin(a) * target;
    return {{x, y, Cross(x, y)}};
}

// The phone angle at which its x axis is level (the module's heading 0).
double LevelAngle(double plane, const Mat3& grip) {
    auto gx = [&](double phi) { return Unrotate(PlaneAxes(plane, phi) * grip, {0, 0, 1}).x; };
    double lo = -40, hi = 40;
    // gx falls as phi grows.
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (gx(mid) > 0 ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

Player DrawPlayer(Random& rng) {
    Player p{};
    p.plane = rng.Uniform(57, 70) * kDegree;
    p.radius = rng.Uniform(0.55, 0.72);
    p.grip = DrawGrip(rng, 15);
    p.tempo = rng.Uniform(0.75, 1.35);
    p.downTempo = rng.Uniform(0.88, 1.15);
    for (int k = 0; k < kGolfStrokes; ++k) {
        p.armScale[k] = rng.Uniform(0.92, 1.08);
        p.hingeOffset[k] = rng.Normal(0, 6);
    }
    p.sway = Wobble::Positions(rng, 2, 0.2, 0.8, 0.15);
    p.tremor = Wobble::Positions(rng, 2, 4, 10, 0.1);
    p.tremorAngles = Wobble::Angles(rng, 3, 0.5, 6, 1.0 * kDegree);
    p.sensor = DrawSensor(rng);
    p.clock = DrawClock(rng);
    return p;
}

Shot DrawShot(const Player& p, int label, double tStart, Random& rng) {
    const Shape& shape = kShapes[label];
    Shot s{};
    s.label = label;
    s.plane = p.plane + shape.plane * kDegree;
    s.level = LevelAngle(s.plane, p.grip);
    // The module arms only when the phone reads upright enough (above 0.6 g
    // along its y axis): players learn to stand the club up that far.
    while (Unrotate(PlaneAxes(s.plane, s.level) * p.grip, {0, 0, 1}).y < 0.68 && s.plane < 85 * kDegree) {
        s.plane += kDegree;
        s.level = LevelAngle(s.plane, p.grip);
    }
    s.armTop = shape.armTop * p.armScale[label] * rng.Uniform(0.95, 1.05);
    s.hinge = shape.hinge + p.hingeOffset[label] + rng.Normal(0, 4);
    s.armFinish = -s.armTop * rng.Uniform(0.7, 0.95);
    s.hingeFinish = -s.hinge * rng.Uniform(0.3, 0.6);
    s.restOffset = rng.Normal(0, 12);
    s.addressOffset = rng.Normal(0, 3.5);
    s.settle = rng.Uniform(0.3, 0.6);
    s.release = rng.Uniform(0.25, 0.4);
    s.tStart = tStart;
    s.tPress = tStart + rng.Uniform(1.0, 2.0);
    s.tAddress = s.tPress + rng.Uniform(0.5, 0.9);
    s.reaction = rng.Uniform(0.3, 0.8);
    s.backTime = rng.Uniform(1.0, 1.5) * p.tempo * (0.6 + shape.armTop / 250);
    s.pause = rng.Uniform(0.02, 0.3);
    s.downTime = shape.downTime * p.downTempo * rng.Uniform(0.95, 1.05);
    s.hold = rng.Uniform(0.4, 0.8);
    s.returnTime = rng.Uniform(0.8, 1.2);
    return s;
}

// Arm angle, hinge and the phone's extra turn (aiming), degrees, at t.
struct Angles {
    double arm, hinge, offset;
};

Angles AnglesAt(const Shot& s, double t) {
    // Aim: from the rest offset to the address error, which then fades.
    double offset;
    if (t < s.tPress)
        offset = s.restOffset;
    else if (t < s.tAddress)
        offset = s.restOffset +
                 (s.addressOffset - s.restOffset) * MinimumJerk((t - s.tPress) / (s.tAddress - s.tPress));
    else
        offset = s.addressOffset * std::exp(-(t - s.tAddress) / s.settle);
    if (t >= s.tUp()) offset *= 1.0 - MinimumJerk((t - s.tUp()) / s.returnTime);

    if (t < s.tPress) return {kRestArm, 0, offset};
    if (t < s.tAddress)
        return {kRestArm * (1 - MinimumJerk((t - s.tPress) / (s.tAddress - s.tPress))), 0, offset};
    if (t < s.tBack) return {0, 0, offset};
    if (t < s.tTop()) {
        const double u = (t - s.tBack) / s.backTime;
        return {s.armTop * MinimumJerk(u), s.hinge * MinimumJerk((u - 0.2) / 0.8), offset};
    }
    if (t < s.tDown()) return {s.armTop, s.hinge, offset};
    if (t < s.tFinish()) {
        const double u = (t - s.tDown()) / s.downTime;
        const double arm = s.armTop + (s.armFinish - s.armTop) * MinimumJerk(u);
        // Held, released late into the ball (at the middle), re-hinged after.
        const double hinge = u < 0.5 ? s.hinge * (1 - MinimumJerk((u - s.release) / (0.5 - s.release)))
                                     : s.hingeFinish * MinimumJerk((u - 0.5) / 0.5);
        return {arm, hinge, offset};
    }
    if (t < s.tUp()) return {s.armFinish, s.hingeFinish, offset};
    const double u = MinimumJerk((t - s.tUp()) / s.returnTime);
    return {s.armFinish + (kRestArm - s.armFinish) * u, s.hingeFinish * (1 - u), offset};
}

Pose Place(const Player& p, const Shot& s, const Angles& a, double t) {
    const double arm = a.arm * kDegree;
    // The arm hangs toward the ball at 0 and turns back (-X) as it grows.
    const Vec3 armDirection = -std::cos(arm) * PlaneUp(s.plane) - std::sin(arm) * Vec3{1, 0, 0};
    Pose pose;
    pose.position = Vec3{0, 0, 1.4} + p.radius * armDirection + p.sway.At(t) + p.tremor.At(t);
    const Vec3 tremor = p.tremorAngles.At(t);
    pose.axes = PlaneAxes(s.plane, s.level + a.arm + a.hinge + a.offset) * p.grip *
                RotXYZ(tremor.x, tremor.y, tremor.z);
    return pose;
}

void RunSession(const GeneratorOptions& o, int playerIndex, SwingSet& set) {
    Random rng(MixSeed(o.seed, static_cast<uint64_t>(playerIndex)));
    Player player = DrawPlayer(rng);
    if (o.narrow) {
        if (o.narrow & kNarrowGrip) player.grip = RotX(0);
        if (o.narrow & kNarrowStyle) player.tempo = 1.05, player.downTempo = 1.015;
        if (o.narrow & kNarrowOffsets)
            for (int k = 0; k < kGolfStrokes; ++k) player.armScale[k] = 1, player.hingeOffset[k] = 0;
        if (o.narrow & kNarrowBody) player.plane = 63.5 * kDegree, player.radius = 0.635;
        NarrowPhone(o.narrow, player.sensor, player.clock);
    }
    const std::vector<int> labels = ShuffledLabels(kGolfStrokes, o.swingsPerClass, rng);
    RunGolfShots<Shot>(
        o, playerIndex, player.sensor, player.clock, labels, rng, set,
        [&](int label, double tStart) { return DrawShot(player, label, tStart, rng); },
        [&](const Shot& shot, double when) { return Place(player, shot, AnglesAt(shot, when), when); });
}

}  // namespace

const char* GolfStrokeName(int stroke) {
    return stroke >= 0 && stroke < kGolfStrokes ? kStrokeNames[stroke] : "?";
}

SwingSet GenerateGolfSwings(const GeneratorOptions& o) {
    return GenerateSessions(o, kGolfStrokes, [](const GeneratorOptions& options, int player, SwingSet& set) {
        if (FamilyOf(options, player) == Family::kJoints)
            RunGolfJointsSession(options, player, set);
        else
            RunSession(options, player, set);
    });
}

}  // namespace swing
