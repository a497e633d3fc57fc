// Makes the IPadforge object: the joystick built on the chosen backend and
// plugged. The exported CreatePadforge (facade.cpp) chooses from the
// environment; tests choose themselves.
#pragma once

#include <padway/padforge.h>

#include "hid_backend.h"

namespace padway::forge {

HRESULT CreateForge(const BackendChoice& choice, IPadforge** out);

}  // namespace padway::forge
