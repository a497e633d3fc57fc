// Reading a module's settings: the texts of its module configuration's
// parameters by name, and the two rules by which the modules read numbers
// from them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <palmhub/plugin_api.h>

namespace modules::runtime {

// A setting's text by name; empty when the setting is absent. The host's
// GetParam in a module, a table in a test.
using ParamReader = std::function<std::u16string(const char16_t* name)>;

// A setting's text through host; empty when there is none or no host.
// Mod_Init reads its settings through the host it was given, before it
// registers: the host may deliver input as soon as it has the callbacks.
std::u16string GetParam(PluginManager* host, const char16_t* name);

// GetParam through host, as a reader.
ParamReader ParamsOf(PluginManager* host);

// A plain string of decimal digits within the int range; empty otherwise
// (no sign, no blank, no other character; an empty text is empty too).
std::optional<int32_t> ParseDecimal(std::u16string_view text);

// Not ParseDecimal's rule, but the C library's wide text-to-integer
// conversion: leading white space, an optional sign, then digits up to the
// first other character; 0 when no digit follows. Beyond the int range it
// gives the nearest end of the range.
int32_t ParseInt(std::u16string_view text);

}  // namespace modules::runtime
