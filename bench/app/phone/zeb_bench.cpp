// The Zeb link on the fake HID backend: how long a controller report takes
// from the device to the library's input call (p50/p99 over paced
// reports), and how many of 250 reports a second the rate limit lets
// through per one-second window at the default 80 a second.
#include "percentile.h"
#include <benchmark/benchmark.h>

#include <tavi/phone/zeb_proxy.h>

#include <platform/hid.h>
#include <platform/hid_fake.h>
#include <platform/input.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint16_t kVid = 0x1A2B;
constexpr uint16_t kPid = 0x3C4D;

using Steady = std::chrono::steady_clock;

// Notes when each acceleration call arrives (steady clock) and the link's
// tick count then.
class TimedLibrary : public ZebLibraryCalls {
public:
    explicit TimedLibrary(platform::hid::Clock& clock) : clock_(clock) {}
    bool HasPlayer(int p) const override { return p == 0; }
    void KeyMsg(int, unsigned short, unsigned short) override {}
    void AccMsg(int, double, double, double) override {
        std::lock_guard<std::mutex> lock(mu);
        arrivals.push_back(Steady::now());
        ticks.push_back(clock_.NowMs());
        ++count;
    }
    void EventMsg(int, unsigned short, int) override {}

    std::mutex mu;
    std::vector<Steady::time_point> arrivals;
    std::vector<int64_t> ticks;
    std::atomic<long> count{0};

private:
    platform::hid::Clock& clock_;
};

struct Link {
    explicit Link(platform::hid::Clock& clock) : hid(clock), library(clock) {
        ZebEnvironment env;
        env.hid = &hid;
        env.clock = &clock;
        env.input = &input;
        env.library = &library;
        env.ids = [](uint16_t& v, uint16_t& p) {
            v = kVid;
            p = kPid;
            return true;
        };
        zeb = std::make_unique<zeb_proxy>(nullptr, nullptr, env);
        platform::hid::FakeController c;
        c.path = "ctl";
        c.vendor = kVid;
        c.product = kPid;
        hid.Plug(c);
        zeb->DetectZebDevice();
        zeb->Connect("Joystick0", 0);
        zeb->SetMouseMode(false);
    }
    platform::hid::FakeBackend hid;
    platform::input::RecordingBackend input{""};
    TimedLibrary library;
    std::unique_ptr<zeb_proxy> zeb;
};

using benchsupport::Percentile;

// One report at a time, 2 ms apart (within the limit at 1000 a second):
// from Push to the library call.
void BM_ZebReportToLibraryCall(benchmark::State& state) {
    Link link(platform::hid::SteadyClock());
    link.zeb->SetTransferFrequency(1000);
    const std::vector<uint8_t> report = {0x01, 0x00, 10, 20, 30, 0x00};
    std::vector<double> latencies;
    for (auto _ : state) {
        const long before = link.library.count.load();
        const auto sent = Steady::now();
        link.hid.Push("ctl", report);
        while (link.library.count.load() == before) {
            std::this_thread::yield();
            if (Steady::now() - sent > std::chrono::seconds(2)) {
                state.SkipWithError("a report did not arrive");
                return;
            }
        }
        Steady::time_point arrived;
        {
            std::lock_guard<std::mutex> lock(link.library.mu);
            arrived = link.library.arrivals.back();
        }
        const double us = std::chrono::duration<double, std::micro>(arrived - sent).count();
        latencies.push_back(us);
        state.SetIterationTime(us / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    state.counters["p50_us"] = Percentile(latencies, 0.50);
    state.counters["p99_us"] = Percentile(latencies, 0.99);
    state.counters["max_us"] = Percentile(latencies, 1.0);
}
BENCHMARK(BM_ZebReportToLibraryCall)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

// 250 reports a second for ten seconds of the link's clock (a manual one,
// so the stream runs at full speed): reports passed per one-second window.
void BM_ZebRateLimiter(benchmark::State& state) {
    constexpr int kSeconds = 10;
    std::vector<long> perWindow;
    for (auto _ : state) {
        platform::hid::ManualClock clock(100000);
        Link link(clock);
        const long read = link.zeb->ReportsRead();
        const int64_t start = clock.NowMs() + 1000;
        link.hid.Stream("ctl", std::vector<std::vector<uint8_t>>(250 * kSeconds, {0x01, 0, 1, 2, 3, 0}), 250, start);
        const auto deadline = Steady::now() + std::chrono::seconds(60);
        while (link.zeb->ReportsRead() < read + 250 * kSeconds && Steady::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<long> windows(kSeconds, 0);
        std::lock_guard<std::mutex> lock(link.library.mu);
        for (int64_t t : link.library.ticks) {
            const int64_t w = (t - start) / 1000;
            if (w >= 0 && w < kSeconds) ++windows[static_cast<size_t>(w)];
        }
        perWindow.insert(perWindow.end(), windows.begin(), windows.end());
    }
    state.counters["min_per_window"] = static_cast<double>(*std::min_element(perWindow.begin(), perWindow.end()));
    state.counters["max_per_window"] = static_cast<double>(*std::max_element(perWindow.begin(), perWindow.end()));
}
BENCHMARK(BM_ZebRateLimiter)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
