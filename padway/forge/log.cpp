#include "log.h"

namespace padway::forge {

// Read once, when the library first logs.
const platform::log::Channel& Log() {
    static const platform::log::Channel channel("padforge");
    return channel;
}

}  // namespace padway::forge
