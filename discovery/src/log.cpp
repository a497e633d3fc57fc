#include "log.h"

namespace scoutnet {

// The switch is read when the library first logs and is fixed from then on.
const platform::log::Channel& Log() {
    static const platform::log::Channel channel("scoutnet");
    return channel;
}

}  // namespace scoutnet
