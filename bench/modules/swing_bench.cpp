// Time of one stroke classification with each network (what the sensor
// thread spends at a swing), of the per-sample swing detection, and the
// held-out accuracy of both swing families with the phones' noise as
// modelled and doubled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include <modules/golf/golf_swing.h>
#include <modules/tennis/swing_detector.h>
#include <swing/evaluate.h>
#include <swing/golf_strokes.h>
#include <swing/tennis_strokes.h>

namespace {

namespace tennis = modules::tennis;
namespace golf = modules::golf;

// Real classifier inputs: the first few generated swings.
swing::GeneratorOptions FewSwings() {
    swing::GeneratorOptions o;
    o.seed = 4242;
    o.players = 2;
    return o;
}

const swing::SwingSet& TennisSwings() {
    static const swing::SwingSet set = swing::GenerateTennisSwings(FewSwings());
    return set;
}

const swing::SwingSet& GolfSwings() {
    static const swing::SwingSet set = swing::GenerateGolfSwings(FewSwings());
    return set;
}

// The block is scaled in place, so each run starts from a copy (90 or 210
// doubles; part of what is measured).
template <typename Classify>
void ClassifyTennis(benchmark::State& state, Classify classify) {
    const auto& examples = TennisSwings().examples;
    auto buffer = std::make_unique<tennis::SwingBuffer>();
    size_t i = 0;
    for (auto _ : state) {
        tennis::FeatureBlock block;
        std::copy_n(examples[i++ % examples.size()].features.begin(), tennis::kFeatureCount, block);
        classify(block, buffer->outputs);
        benchmark::DoNotOptimize(tennis::PickSwingClass(*buffer));
    }
}

void BM_ClassifySwing(benchmark::State& state) {
    ClassifyTennis(state, [](auto& block, auto& outputs) { tennis::ClassifySwing(block, outputs); });
}
BENCHMARK(BM_ClassifySwing);

void BM_ClassifySwingDorn(benchmark::State& state) {
    ClassifyTennis(state, [](auto& block, auto& outputs) { tennis::ClassifySwingDorn(block, outputs); });
}
BENCHMARK(BM_ClassifySwingDorn);

void BM_ClassifyGolfSwing(benchmark::State& state) {
    const auto& examples = GolfSwings().examples;
    auto buffer = std::make_unique<golf::GolfSwingBuffer>();
    size_t i = 0;
    for (auto _ : state) {
        double inputs[golf::kGolfValues];
        std::copy_n(examples[i++ % examples.size()].features.begin(), golf::kGolfValues, inputs);
        golf::ClassifyGolfSwing(*buffer, inputs);
        benchmark::DoNotOptimize(golf::PickGolfStroke(*buffer));
    }
}
BENCHMARK(BM_ClassifyGolfSwing);

// Every other sample: the filter, one ring push and the magnitude.
void BM_DetectSwingQuietSample(benchmark::State& state) {
    auto d = std::make_unique<tennis::SwingDetector>();
    tennis::ResetSwingDetector(*d);
    tennis::FeatureBlock block;
    double t = 0;
    for (auto _ : state) {
        t += 0.01;
        benchmark::DoNotOptimize(
            tennis::DetectSwing(*d, 0.01 * (t - static_cast<int>(t)), 0.98, 0.1, false, block));
    }
}
BENCHMARK(BM_DetectSwingQuietSample);

// Group accuracy (counter "group_accuracy", 0 to 1) on 100 held-out players;
// arguments: network (0 standard, 1 partner, 2 golf), noise scale, swing
// family (0 key poses, 1 jointed arm).
void BM_HeldOutAccuracy(benchmark::State& state) {
    swing::GeneratorOptions o;
    o.seed = 0x0BE7C4;
    o.players = 100;
    o.swingsPerClass = 2;
    o.noiseScale = static_cast<double>(state.range(1));
    o.family = state.range(2) == 0 ? swing::Family::kPoses : swing::Family::kJoints;
    double accuracy = 0;
    for (auto _ : state) {
        if (state.range(0) == 2) {
            accuracy = swing::EvaluateGolf(swing::GenerateGolfSwings(o)).groups.Accuracy();
        } else {
            const auto set = swing::GenerateTennisSwings(o);
            accuracy = swing::EvaluateTennis(set, state.range(0) == 1).groups.Accuracy();
        }
    }
    state.counters["group_accuracy"] = accuracy;
}
BENCHMARK(BM_HeldOutAccuracy)
    ->ArgNames({"network", "noise", "family"})
    ->ArgsProduct({{0, 1, 2}, {1, 2}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
