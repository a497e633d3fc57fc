#include <platform/log.h>

#include <cstdarg>

#include "common.h"

PALMHUB_NS_BEGIN

namespace {

using platform::log::Level;

// The switch is read once, when the library copy first logs, and is fixed
// from then on.
const platform::log::Channel& LogChannel() {
    static const platform::log::Channel channel("palmlink");
    return channel;
}

}  // namespace

bool PalmDebugOn() { return LogChannel().Enabled(Level::Debug); }

#define PALMHUB_LOG_AT(name, level)       \
    void name(const char* fmt, ...) {     \
        va_list ap;                       \
        va_start(ap, fmt);                \
        LogChannel().WriteV(level, fmt, ap); \
        va_end(ap);                       \
    }
PALMHUB_LOG_AT(PalmLog, Level::Info)
PALMHUB_LOG_AT(PalmDebug, Level::Debug)
PALMHUB_LOG_AT(PalmError, Level::Error)
#undef PALMHUB_LOG_AT

PALMHUB_NS_END
