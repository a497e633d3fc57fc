// Starting one of a module's multimedia timers. Header only: the timer is
// the build the module links (tavi_add_game_module's TIMER), as the player is.
#pragma once

#include <cstdint>

#include <palmhub/mmtimer.h>
#include <platform/log.h>

namespace modules::runtime {

// Starts timer with the period; a timer that does not start is logged as a
// warning ("the <name> timer did not start (error <n>)") and the module runs
// on without it.
inline bool StartTimer(CMultimediaTimer& timer, uint32_t periodMs, const char* name,
                       const platform::log::Channel& log) {
    uint32_t error = 0;
    if (timer.Start(periodMs, error)) return true;
    log.Write(platform::log::Level::Warn, "the %s timer did not start (error %u)\n", name,
              static_cast<unsigned>(error));
    return false;
}

}  // namespace modules::runtime
