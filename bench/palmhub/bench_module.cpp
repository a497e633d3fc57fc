// A game module for the benchmark: its accelerometer callback takes the
// sample's x as the send time (steady-clock nanoseconds) and keeps the
// latency to the moment the callback runs.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include <palmhub/plugin_api.h>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr size_t kCapacity = 1 << 20;
double g_samples[kCapacity];
std::atomic<size_t> g_count{0};

int OnAcc(double x, double, double) {
    int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
    size_t i = g_count.fetch_add(1, std::memory_order_relaxed);
    if (i < kCapacity) g_samples[i] = (static_cast<double>(now) - x) / 1000.0;  // microseconds
    return 0;
}
}  // namespace

EXPORT void Mod_GetVersion(uint16_t version[2]) {
    version[0] = 5;
    version[1] = 0;
}

EXPORT int Mod_Init_V5(PluginManager* host) {
    PluginCallbacks cb{};
    cb.version = 5;
    cb.Mod_OnAcclermeter = OnAcc;
    return host->RegisterPlugin(&cb) == 0 ? 0 : 3;
}

EXPORT void BenchMod_Reset() { g_count = 0; }
EXPORT size_t BenchMod_Count() { return g_count.load(); }
EXPORT const double* BenchMod_Samples() { return g_samples; }
