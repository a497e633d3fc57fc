// One tennis session run through the module's own pre-filter and swing
// detector, whatever model made the motion.
#pragma once

#include <vector>

#include <swing/kinematics.h>
#include <swing/swing_set.h>

namespace swing {

// When a generated swing happens: from the start of the take-back (t0)
// through the forward swing (tForward) to the end of the recovery (tEnd).
struct SwingTimes {
    int label;
    double t0, tForward, tEnd;
};

// Samples the motion from 0 to end with the player's phone and clock,
// detects and records the swings (sorted by t0) into set.
void DetectTennisSession(const GeneratorOptions& o, int playerIndex, const Motion& motion, const Sensor& sensor,
                         const SampleClock& clock, const std::vector<SwingTimes>& swings, double end,
                         Random& rng, SwingSet& set);

// The session of a player of the jointed-arm family.
void RunTennisJointsSession(const GeneratorOptions& o, int playerIndex, SwingSet& set);

}  // namespace swing
