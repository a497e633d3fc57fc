// Diagnostic output of libPadforge.so (switch name "padforge").
#pragma once

#include <platform/log.h>

namespace padway::forge {

const platform::log::Channel& Log();

}  // namespace padway::forge
