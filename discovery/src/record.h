// From a validated announcement and its sender to the device record:
// strict UTF-8 decoding, the TAB split of the fields, the address text.
#pragma once

#include <sys/socket.h>

#include <string>
#include <string_view>

#include <discovery/scout_wire.h>

namespace scoutnet {

// UTF-8 to UTF-16, refusing anything malformed: bad or missing
// continuation bytes, overlong forms, surrogates, code points above
// U+10FFFF. False leaves *out unspecified.
bool DecodeUtf8Strict(std::string_view text, std::u16string* out);

// Format 2: the text's TAB-separated fields into texts 1 to 5.
void SplitFields(std::u16string_view text, std::u16string fields[wire::kTexts]);

// The sender's address as numeric text (dotted IPv4, IPv6 without scope).
// False for other families and for text that does not fit the record's
// field: a cut address could name another device.
bool AddressText(const sockaddr_storage& sender, std::string* out);

// Fills a zeroed record from an announcement and its sender's address
// text; false when the text is not valid UTF-8 or the address does not fit.
bool MakeDeviceInfo(const wire::Announcement& announcement, std::string_view address, TaviDevInfo* out);

}  // namespace scoutnet
