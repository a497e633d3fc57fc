#include <platform/mmtimer_api.h>

#include <pthread.h>
#include <sys/prctl.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace platform::timer {
namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

struct Event {
    uint32_t id = 0;
    std::chrono::milliseconds period{};
    TimerCallback callback = nullptr;
    uintptr_t user = 0;

    std::mutex mu;
    std::condition_variable wake;
    bool killed = false;  // guarded by mu
    std::thread thread;   // set before the event is registered; read only by KillEvent
};

// The registry is reached from objects with static storage duration (module-wide
// timers are destroyed at library unload, in any order with this file's statics),
// so it must never be destroyed: the mutex is trivially destructible and the map
// lives on the heap only while events exist.
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex g_registryLock;
std::map<uint32_t, std::shared_ptr<Event>>* g_events = nullptr;
uint32_t g_lastId = 0;

// Next deadline on the grid start + k * period; ticks already missed are skipped.
Clock::time_point NextDeadline(Clock::time_point last, Clock::duration period) {
    Clock::time_point next = last + period;
    const Clock::time_point now = Clock::now();
    if (next <= now) next += period * ((now - next) / period + 1);
    return next;
}

void Run(const std::shared_ptr<Event>& ev) {
    std::unique_lock lk(ev->mu);
    // condition_variable waits on a steady_clock time point are absolute
    // CLOCK_MONOTONIC waits (pthread_cond_clockwait), and unlike a sleep they
    // can be woken at once by KillEvent.
    Clock::time_point deadline = Clock::now() + ev->period;
    for (;;) {
        if (ev->wake.wait_until(lk, deadline, [&] { return ev->killed; })) return;
        lk.unlock();
        ev->callback(ev->id, 0, ev->user, 0, 0);
        lk.lock();
        if (ev->killed) return;
        deadline = NextDeadline(deadline, ev->period);
    }
}

}  // namespace

uint32_t GetDevCaps(TimeCaps* caps) {
    if (caps == nullptr) return kBadStruct;
    caps->periodMin = kPeriodMin;
    caps->periodMax = kPeriodMax;
    return kNoError;
}

uint32_t BeginPeriod(uint32_t periodMs) {
    return periodMs < kPeriodMin || periodMs > kPeriodMax ? kNoCanDo : kNoError;
}

uint32_t EndPeriod(uint32_t periodMs) {
    return periodMs < kPeriodMin || periodMs > kPeriodMax ? kNoCanDo : kNoError;
}

uint32_t SetPeriodicEvent(uint32_t periodMs, uint32_t /*resolutionMs*/, TimerCallback callback,
                          uintptr_t user) {
    if (callback == nullptr || periodMs < kPeriodMin || periodMs > kPeriodMax) return 0;
    std::lock_guard reg(g_registryLock);
    try {
        auto ev = std::make_shared<Event>();
        ev->period = std::chrono::milliseconds(periodMs);
        ev->callback = callback;
        ev->user = user;
        if (g_events == nullptr) g_events = new std::map<uint32_t, std::shared_ptr<Event>>;
        do {
            ++g_lastId;
        } while (g_lastId == 0 || g_events->count(g_lastId) != 0);
        ev->id = g_lastId;
        auto it = g_events->emplace(ev->id, ev).first;
        try {
            // The thread reads only fields that are fixed from here on.
            ev->thread = std::thread([ev] {
                pthread_setname_np(pthread_self(), "mmtimer");
                // The default 50 us slack would be added to every wake-up.
                prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
                Run(ev);
            });
        } catch (...) {
            g_events->erase(it);
            throw;
        }
        return ev->id;
    } catch (...) {
        // No thread or no memory: the caller reports "cannot do".
        if (g_events != nullptr && g_events->empty()) {
            delete g_events;
            g_events = nullptr;
        }
        return 0;
    }
}

uint32_t KillEvent(uint32_t id) {
    std::shared_ptr<Event> ev;
    {
        std::lock_guard reg(g_registryLock);
        if (g_events == nullptr) return kInvalidParam;
        auto it = g_events->find(id);
        if (it == g_events->end()) return kInvalidParam;
        ev = std::move(it->second);
        g_events->erase(it);
        if (g_events->empty()) {
            delete g_events;
            g_events = nullptr;
        }
    }
    {
        std::lock_guard lk(ev->mu);
        ev->killed = true;
    }
    ev->wake.notify_all();
    if (ev->thread.get_id() == std::this_thread::get_id()) {
        // Killed from its own callback: the thread cannot join itself. It
        // leaves its loop as soon as the callback returns.
        ev->thread.detach();
    } else {
        ev->thread.join();
    }
    return kNoError;
}

}  // namespace platform::timer
