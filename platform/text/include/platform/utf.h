// UTF-8 <-> UTF-16 conversion shared by every layer (texts inside the
// system are UTF-16; files, logs and the wire are UTF-8).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);
// A null text is empty.
std::string ToUtf8(const char16_t* text);
// Malformed bytes become U+FFFD.
std::u16string FromUtf8(std::string_view text);

}  // namespace platform
