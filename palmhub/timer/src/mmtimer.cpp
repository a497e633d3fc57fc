#include <palmhub/mmtimer.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include <platform/mmtimer_api.h>

namespace pt = platform::timer;

namespace {

// The timer whose callback runs on this thread. Start and Stop called from
// there must neither wait for that callback nor take m_lock, which another
// thread may hold while it waits for the callback.
thread_local const CMultimediaTimer* t_inCallbackOf = nullptr;

#ifdef MMTIMER_NO_DEBUG_TEXTS
void DebugText(const char*) {}
#else
void DebugText(const char* text) { std::fputs(text, stderr); }
#endif

}  // namespace

CMultimediaTimer::CMultimediaTimer(Callback callback) : m_callback(callback), m_guard(kGuardAlive) {}

CMultimediaTimer::CMultimediaTimer(ContextCallback callback, void* context)
    : m_contextCallback(callback), m_context(context), m_guard(kGuardAlive) {}

CMultimediaTimer::~CMultimediaTimer() {
    std::unique_lock<std::mutex> outer;
    if (t_inCallbackOf != this) outer = std::unique_lock(m_lock);
    {
        // Cleared first: from here on no callback starts and no callback can
        // restart the timer behind our back.
        std::lock_guard lk(m_stateLock);
        m_guard = 0;
    }
    StopEvents();
}

uint32_t CMultimediaTimer::StartPeriodMs() {
#ifdef MMTIMER_START_PERIOD_MS
    return MMTIMER_START_PERIOD_MS;
#else
    return kLibraryPeriodMs;
#endif
}

uint32_t CMultimediaTimer::PeriodWithin(uint32_t askedMs, uint32_t periodMin, uint32_t periodMax) {
    return std::min(std::max(periodMin, askedMs), periodMax);
}

bool CMultimediaTimer::Start(uint32_t& error) { return Start(StartPeriodMs(), error); }

bool CMultimediaTimer::Start(uint32_t periodMs, uint32_t& error) {
    error = 0;
    std::unique_lock<std::mutex> outer;
    if (t_inCallbackOf != this) outer = std::unique_lock(m_lock);
    StopEvents();
    if (m_guard != kGuardAlive) {
        error = kErrorNoCanDo;
        return false;
    }

    pt::TimeCaps caps{};
    if (uint32_t r = pt::GetDevCaps(&caps); r != pt::kNoError) {
        error = r;
        DebugText("[CMultimediaTimer::Start] timeGetDevCaps\n");
        return false;
    }
    const uint32_t resolution = std::min(std::max(caps.periodMin, 1u), caps.periodMax);
    if (uint32_t r = pt::BeginPeriod(resolution); r != pt::kNoError) {
        DebugText("[CMultimediaTimer::Start] timeBeginPeriod\n");
        error = r;
        return false;
    }
    const uint32_t period = PeriodWithin(periodMs, caps.periodMin, caps.periodMax);

    uint32_t oldId = 0;
    uint32_t oldResolution = 0;
    {
        // Created under the lock so that its first event, which may come
        // before we get on, already finds its id here.
        std::lock_guard lk(m_stateLock);
        const uint32_t id =
            pt::SetPeriodicEvent(period, resolution, &TimerProc, reinterpret_cast<uintptr_t>(this));
        if (id == 0) {
            DebugText("[CMultimediaTimer::Start] timeSetEvent\n");
            pt::EndPeriod(resolution);
            error = kErrorNoCanDo;
            return false;
        }
        oldId = std::exchange(m_timerId, id);
        oldResolution = std::exchange(m_resolution, resolution);
        m_period = period;
    }
    // Only when a callback of this timer restarted it at the same moment:
    // the newest event is the one kept.
    if (oldId != 0) pt::KillEvent(oldId);
    if (oldResolution != 0) pt::EndPeriod(oldResolution);
    return true;
}

void CMultimediaTimer::Stop() {
    std::unique_lock<std::mutex> outer;
    if (t_inCallbackOf != this) outer = std::unique_lock(m_lock);
    StopEvents();
}

// Kills the event and ends the resolution, repeating until none is left (a
// running callback may restart the timer meanwhile). Outside the timer's own
// callback it also waits until no callback of this object runs, so the object
// may be destroyed when it returns.
void CMultimediaTimer::StopEvents() {
    const bool fromCallback = t_inCallbackOf == this;
    std::unique_lock lk(m_stateLock);
    for (;;) {
        const uint32_t id = std::exchange(m_timerId, 0);
        const uint32_t resolution = std::exchange(m_resolution, 0);
        m_period = 0;
        if (id != 0 || resolution != 0) {
            if (id != 0) m_stopRequested = false;
            lk.unlock();
            if (id != 0) pt::KillEvent(id);
            if (resolution != 0) pt::EndPeriod(resolution);
            lk.lock();
            continue;
        }
        if (fromCallback || m_callbacksRunning == 0) return;
        m_idle.wait(lk);
    }
}

void CMultimediaTimer::TimerProc(uint32_t id, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    auto* self = reinterpret_cast<CMultimediaTimer*>(user);
    if (self == nullptr) return;
    {
        std::lock_guard lk(self->m_stateLock);
        if (self->m_guard != kGuardAlive) return;
        // An event already taken by Stop or a restart, now being killed.
        if (self->m_timerId != id) return;
        ++self->m_callbacksRunning;
    }
    t_inCallbackOf = self;
    const bool stop = self->m_contextCallback != nullptr ? self->m_contextCallback(self->m_context)
                      : self->m_callback != nullptr      ? self->m_callback()
                                                         : false;
    {
        std::lock_guard lk(self->m_stateLock);
        self->m_stopRequested = stop;
    }
    // Stopped within this same event, without the owner's help.
    if (stop) self->StopEvents();
    t_inCallbackOf = nullptr;

    std::lock_guard lk(self->m_stateLock);
    if (--self->m_callbacksRunning == 0) self->m_idle.notify_all();
    // Nothing touches *self after the lock is released: a waiting Stop or
    // destructor may free it at once.
}

uint32_t CMultimediaTimer::Period() const {
    std::lock_guard lk(m_stateLock);
    return m_period;
}

uint32_t CMultimediaTimer::Resolution() const {
    std::lock_guard lk(m_stateLock);
    return m_resolution;
}

bool CMultimediaTimer::IsRunning() const {
    std::lock_guard lk(m_stateLock);
    return m_timerId != 0;
}
