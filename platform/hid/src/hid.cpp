/*
 * Picks candidate controller nodes from a backend's listing and supplies the two clocks, one
 * following system time and one moved by its caller.
 */
#include <platform/hid.h>

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform::hid {

std::vector<DeviceInfo> FindCollections(Backend& backend, uint16_t vendor, uint16_t product, uint16_t usagePage,
                                        uint16_t usage) {
    std::vector<DeviceInfo> found;
    for (const DeviceInfo& info : backend.Enumerate(vendor, product)) {
        // The ids are compared exactly here, so 0 does not act as a wildcard as it does in
        // Enumerate.
        if (info.vendor != vendor || info.product != product || info.interfaceNumber != 0) continue;
        if (info.perCollection && (info.usagePage != usagePage || info.usage != usage)) continue;
        // A backend may list one path several times, once per usage; the first entry is kept so
        // that the caller probes the node once.
        const bool listed = std::any_of(found.begin(), found.end(),
                                        [&](const DeviceInfo& f) { return f.path == info.path; });
        if (!listed) found.push_back(info);
    }
    return found;
}

namespace {

class MonotonicClock final : public Clock {
public:
    int64_t NowMs() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Never 0: callers use 0 for "not yet".
        return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 + 1;
    }
    void SleepMs(int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

}  // namespace

Clock& SteadyClock() {
    // Never deleted, so the reference stays valid even in destructors that run at process exit.
    static MonotonicClock* clock = new MonotonicClock;
    return *clock;
}

struct ManualClock::State {
    std::mutex mu;
    int64_t now = 0;
};

ManualClock::ManualClock(int64_t startMs) : state_(std::make_shared<State>()) { state_->now = startMs; }

int64_t ManualClock::NowMs() {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->now;
}

void ManualClock::SleepMs(int64_t ms) {
    std::lock_guard<std::mutex> lock(state_->mu);
    // Returns at once; zero or negative values leave the time alone, so it cannot run backwards.
    if (ms > 0) state_->now += ms;
}

void ManualClock::AdvanceTo(int64_t t) {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->now = std::max(state_->now, t);
}

}  // namespace platform::hid
