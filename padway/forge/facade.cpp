// The one export of libPadforge.so.
#include <padway/padforge.h>

#include "forge_object.h"

extern "C" PADFORGE_API padway::HRESULT CreatePadforge(padway::IPadforge** out) {
    return padway::forge::CreateForge(padway::forge::BackendChoice::FromEnvironment(), out);
}
