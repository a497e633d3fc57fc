// Jitter of the 10 ms library timer: runs it for a while (10 s, or the number
// of seconds given as the first argument) and prints the percentiles of the
// period error |interval - 10 ms| in microseconds, the ticks skipped behind a
// late wake-up and the offset of the last tick from the grid of the first.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <palmhub/mmtimer.h>

namespace {

std::vector<int64_t> g_stamps;  // ns, CLOCK_MONOTONIC
std::atomic<size_t> g_count{0};

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool OnTick() {
    const size_t i = g_count.load(std::memory_order_relaxed);
    if (i < g_stamps.size()) {
        g_stamps[i] = NowNs();
        g_count.store(i + 1, std::memory_order_release);
    }
    return false;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p / 100.0 * v.size())) - 1);
    return v[i];
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (!(seconds > 0)) seconds = 10.0;
    const double periodUs = CMultimediaTimer::kLibraryPeriodMs * 1000.0;
    g_stamps.assign(size_t(seconds * 1e6 / periodUs) + 16, 0);

    CMultimediaTimer timer(&OnTick);
    uint32_t error = 0;
    if (!timer.Start(error)) {
        std::fprintf(stderr, "timer start failed: %u\n", error);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    timer.Stop();

    const size_t n = g_count.load(std::memory_order_acquire);
    if (n < 3) {
        std::fprintf(stderr, "too few ticks: %zu\n", n);
        return 1;
    }
    std::vector<double> errs;
    errs.reserve(n - 1);
    for (size_t i = 1; i < n; ++i) {
        errs.push_back(std::fabs((g_stamps[i] - g_stamps[i - 1]) / 1000.0 - periodUs));
    }
    // Offset of the last tick from the grid started by the first: no drift
    // keeps it near the wake-up latency however long the run.
    const double span = (g_stamps[n - 1] - g_stamps[0]) / 1000.0;
    const double slots = std::round(span / periodUs);
    const double offset = span - slots * periodUs;
    std::printf("period %u ms, %.1f s, %zu ticks, %.0f skipped\n", CMultimediaTimer::kLibraryPeriodMs,
                seconds, n, slots - double(n - 1));
    std::printf("period error us: p50 %.1f  p99 %.1f  max %.1f\n", Percentile(errs, 50), Percentile(errs, 99),
                *std::max_element(errs.begin(), errs.end()));
    std::printf("last tick off the grid: %.1f us\n", offset);
    return 0;
}
