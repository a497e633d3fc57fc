// A periodic timer with a plain callback, on the multimedia timer service of
// platform/timer. The callback runs on the timer's own thread and returns true
// to stop the timer (which makes it one-shot).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class CMultimediaTimer {
public:
    using Callback = bool (*)();
    // A callback that gets the owner's context (for timers owned by an
    // object rather than by the module as a whole).
    using ContextCallback = bool (*)(void* context);

    static constexpr uint32_t kGuardAlive = 0xF5F5F5F5;
    // The phone link library's timers (cursor, connection manager) run at 10 ms.
    static constexpr uint32_t kLibraryPeriodMs = 10;
    // The service's TIMERR_NOCANDO: the timer event could not be created.
    static constexpr uint32_t kErrorNoCanDo = 97;

    explicit CMultimediaTimer(Callback callback);
    CMultimediaTimer(ContextCallback callback, void* context);
    // Stops the timer; waits for a callback still running (so it must not be
    // called from the timer's own callback).
    virtual ~CMultimediaTimer();

    CMultimediaTimer(const CMultimediaTimer&) = delete;
    CMultimediaTimer& operator=(const CMultimediaTimer&) = delete;

    // Starts, or restarts, at StartPeriodMs(): the library's 10 ms, or the
    // period this build was made with.
    bool Start(uint32_t& error);
    // Starts, or restarts, with the period raised to the device's minimum or
    // lowered to its maximum. On failure error holds the service's code (97
    // when no event could be created) and the timer is stopped; else error is 0.
    bool Start(uint32_t periodMs, uint32_t& error);

    // Harmless when stopped. From another thread it returns once no callback
    // of this timer runs any more: do not call it while holding something the
    // callback waits for. From inside the callback it returns at once.
    void Stop();

    // The event callback given to the service; user is the timer object.
    static void TimerProc(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t reserved1,
                          uintptr_t reserved2);

    // The period Start(error) asks for in this build.
    static uint32_t StartPeriodMs();
    // The asked period raised to the device's minimum, lowered to its maximum.
    static uint32_t PeriodWithin(uint32_t askedMs, uint32_t periodMin, uint32_t periodMax);

    uint32_t Period() const;      // period in use, 0 when stopped
    uint32_t Resolution() const;  // resolution begun, 0 when none
    bool IsRunning() const;

private:
    void StopEvents();

    const Callback m_callback = nullptr;
    const ContextCallback m_contextCallback = nullptr;
    void* const m_context = nullptr;
    // Guarded by m_stateLock.
    uint32_t m_period = 0;
    uint32_t m_resolution = 0;
    uint32_t m_timerId = 0;
    bool m_stopRequested = false;  // the callback's last result
    int m_callbacksRunning = 0;

    // Serialises Start, Stop and destruction from threads other than the
    // timer's own; held while an old event is killed and its thread joined.
    std::mutex m_lock;
    // Guards the fields; held only briefly, never across a kill or a callback,
    // so that a callback can stop or restart its own timer.
    mutable std::mutex m_stateLock;
    std::condition_variable m_idle;
    std::atomic<uint32_t> m_guard;
};
