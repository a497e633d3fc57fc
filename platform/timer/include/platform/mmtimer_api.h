// Periodic timer events with the shape of the Windows multimedia timer
// service: device capabilities, timer period begin/end and periodic events
// with a plain callback. Each event runs on its own thread, which waits for
// absolute CLOCK_MONOTONIC deadlines (period k fires at start + k * period,
// so the timer does not drift; ticks missed behind a slow callback are
// skipped rather than fired in a burst).
#pragma once

#include <cstdint>

namespace platform::timer {

// Device range of the period, in milliseconds.
inline constexpr uint32_t kPeriodMin = 1;
inline constexpr uint32_t kPeriodMax = 1'000'000;

// Result codes, with the values of the Windows service.
inline constexpr uint32_t kNoError = 0;        // TIMERR_NOERROR
inline constexpr uint32_t kInvalidParam = 11;  // MMSYSERR_INVALPARAM
inline constexpr uint32_t kNoCanDo = 97;       // TIMERR_NOCANDO
inline constexpr uint32_t kBadStruct = 129;    // TIMERR_STRUCT

struct TimeCaps {
    uint32_t periodMin;
    uint32_t periodMax;
};

// Called on the event's own thread at every period: the event id, message
// (always 0), the user value given at creation, two reserved words (0).
using TimerCallback = void (*)(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t reserved1,
                               uintptr_t reserved2);

// Fills caps with the device range; kBadStruct when caps is null.
uint32_t GetDevCaps(TimeCaps* caps);

// Resolution requests. Every event already waits as precisely as the kernel
// allows, so these only check the range: kNoCanDo outside it.
uint32_t BeginPeriod(uint32_t periodMs);
uint32_t EndPeriod(uint32_t periodMs);

// Starts a periodic event; the first call comes one period from now.
// resolutionMs is accepted for the caller's sake and not used. Returns the
// event id, or 0 when the period is outside the device range, the callback
// is null or no thread can be started.
uint32_t SetPeriodicEvent(uint32_t periodMs, uint32_t resolutionMs, TimerCallback callback, uintptr_t user);

// Kills an event; kInvalidParam when the id is not a live event.
// From any other thread: wakes the event's thread at once (a long period is
// not waited out), waits for a callback in progress to return and joins the
// thread, so no callback runs once it returns. The caller must therefore
// not hold anything the callback waits for.
// From the event's own callback: marks it dead without waiting; the thread
// ends when the callback returns.
uint32_t KillEvent(uint32_t id);

}  // namespace platform::timer
