// One golf session run through the module's own pre-filter, arming and
// swing, whatever model made the motion. A shot is rest, the coarse button
// down, the address, the swing once the module has armed, the finish, the
// button up and back to rest.
#pragma once

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include <modules/golf/golf_swing.h>
#include <swing/kinematics.h>
#include <swing/swing_set.h>

namespace swing {

inline constexpr double kNever = std::numeric_limits<double>::infinity();

class GolfRecorder final : public modules::golf::GolfSwingActions {
public:
    explicit GolfRecorder(const modules::golf::GolfSwingState& state) : state_(state) {}
    void Arm() override { armed = true; }
    void PlayStroke(int) override {
        played = true;
        modules::golf::IsGolfBufferFull(state_.buffer, copy);
    }
    bool armed = false;
    bool played = false;
    double copy[modules::golf::kGolfValues];

private:
    const modules::golf::GolfSwingState& state_;
};

// Shot: tPress, tAddress, reaction, tBack (kNever until armed), tDown(),
// tUp(), tEnd(), GiveUp(at). drawShot(label, tStart) -> Shot;
// place(shot, t) -> Pose.
template <class Shot, class DrawShot, class Place>
void RunGolfShots(const GeneratorOptions& o, int playerIndex, const Sensor& sensor, const SampleClock& clock,
                  const std::vector<int>& labels, Random& rng, SwingSet& set, DrawShot drawShot, Place place) {
    namespace golf = modules::golf;
    auto state = std::make_unique<golf::GolfSwingState>();
    golf::ResetGolfSwing(*state);
    GolfRecorder recorder(*state);

    // The filter needs about 2.4 s to find gravity: the first shot starts late.
    double tStart = 2.0;
    double at = 0;
    for (int label : labels) {
        Shot shot = drawShot(label, tStart);
        const Motion motion = [&](double when) { return place(shot, when); };
        const size_t index = set.swings.size();
        set.swings.push_back({playerIndex, label, 0, -1, 0});
        // Not armed this long after the press: the player gives the shot up.
        const double giveUp = shot.tAddress + 4.0;
        for (; at < shot.tEnd(); at = NextSampleTime(clock, at, rng)) {
            const bool held = at >= shot.tPress && at < std::min(shot.tUp(), giveUp);
            if (state->coarseHeld && !held) state->armed = false;  // the button's release disarms
            state->coarseHeld = held;
            if (at >= giveUp && shot.tBack == kNever) shot.GiveUp(at);
            const Vec3 r = ReadSensor(sensor, SpecificForce(motion, at), rng, o.noiseScale);
            if (o.onSample) o.onSample(playerIndex, at * 1000.0, r.x, r.y, r.z);
            recorder.armed = recorder.played = false;
            golf::OnGolfSample(*state, r.x, r.y, r.z, recorder);
            // The backswing starts once the phone has settled at the address.
            if (recorder.armed && shot.tBack == kNever)
                shot.tBack = std::max(at + shot.reaction, shot.tAddress + 0.2);
            if (!recorder.played) continue;
            SwingOutcome& outcome = set.swings[index];
            if (!held) {
                ++set.strayDetections;
            } else if (outcome.detections++ == 0) {
                outcome.example = static_cast<int>(set.examples.size());
                outcome.classifiedAt = at - shot.tDown();
                set.examples.push_back({std::vector<double>(recorder.copy, recorder.copy + golf::kGolfValues),
                                        label, playerIndex});
            }
        }
        tStart = shot.tEnd();
    }
}

// The session of a player of the jointed-arm family.
void RunGolfJointsSession(const GeneratorOptions& o, int playerIndex, SwingSet& set);

}  // namespace swing
