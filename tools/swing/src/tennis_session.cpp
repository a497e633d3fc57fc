/*
 * Plays a modelled motion through a noisy phone sensor sample by sample, hands each reading to the
 * module's detector and books each detection to the swing under way at that moment. The swing
 * records go in first so that detections can find them by index.
 */
#include "tennis_session.h"

#include <modules/tennis/swing_detector.h>
#include "sessions.h"

namespace swing {

namespace tennis = modules::tennis;

void DetectTennisSession(const GeneratorOptions& o, int playerIndex, const Motion& motion, const Sensor& sensor,
                         const SampleClock& clock, const std::vector<SwingTimes>& swings, double end,
                         Random& rng, SwingSet& set) {
    // SwingAt counts within this session, while the set may already hold other sessions' swings.
    const size_t firstSwing = set.swings.size();
    for (const SwingTimes& s : swings) set.swings.push_back({playerIndex, s.label, 0, -1, 0});

    tennis::SwingDetector detector;
    tennis::ResetSwingDetector(detector);
    double releaseAt = -1;  // the stroke key is down until then
    tennis::FeatureBlock block;
    for (double at = 0; at < end; at = NextSampleTime(clock, at, rng)) {
        const Vec3 r = ReadSensor(sensor, SpecificForce(motion, at), rng, o.noiseScale);
        if (o.onSample) o.onSample(playerIndex, at * 1000.0, r.x, r.y, r.z);
        if (!tennis::DetectSwing(detector, r.x, r.y, r.z, at < releaseAt, block)) continue;
        // A stray detection holds the key too.
        releaseAt = at + 1.0;
        const int i = SwingAt(swings, at);
        if (i < 0) {
            ++set.strayDetections;
            continue;
        }
        SwingOutcome& outcome = set.swings[firstSwing + i];
        // Later detections of a swing are only counted.
        if (outcome.detections++ == 0) {
            outcome.example = static_cast<int>(set.examples.size());
            outcome.classifiedAt = at - swings[i].tForward;
            set.examples.push_back(
                {std::vector<double>(block, block + tennis::kFeatureCount), outcome.label, playerIndex});
        }
    }
}

}  // namespace swing
