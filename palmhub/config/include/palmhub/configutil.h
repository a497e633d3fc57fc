// File and text utilities, used by the module host
// and the message handlers, and the number rules of the module
// configuration. No state.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace palmhub {

// printf-style formatting of a UTF-16 format into a new text; empty when the
// format is null. Conversions follow the Windows wide printf family:
//   %s %ls %ws   a UTF-16 text (const char16_t*; null prints "(null)")
//   %S %hs       a UTF-8 text (const char*)
//   %c %lc %wc   a UTF-16 code unit (passed as int); %C %hc a narrow char
//   %d %i %u %o %x %X %e %E %f %F %g %G %a %A %p %%  as in C, with flags,
//   width, precision ('*' too) and the length modifiers hh h l ll j z t L.
// %n is not supported (its argument is consumed, nothing is written); an
// unknown conversion is copied as it stands.
std::u16string FormatText(const char16_t* format, ...);
std::u16string VFormatText(const char16_t* format, va_list args);

// True when a file-system search for the path finds an entry (a file, a
// folder or any other entry; a dangling symbolic link counts). False for a
// null or empty path.
bool FileExists(const char16_t* path);

// Size in bytes of the file at path (opened for reading as bytes, measured
// by seeking to its end); 0 when it cannot be opened, is not a regular file,
// or is larger than the int range.
int GetFileSize(const char16_t* path);

// The configuration's number test: true when text is empty or consists only
// of the digits 0 to 9 (no sign, blank or other character).
bool IsDigits(std::u16string_view text);

// A configuration number: IsDigits text whose decimal value fits in int32_t
// (the empty text is 0). A text of digits whose value is above 2147483647 is
// not a number. True and value in out when text is a number; false and out
// untouched otherwise.
bool ParseConfigNumber(std::u16string_view text, int32_t& out);

}  // namespace palmhub
