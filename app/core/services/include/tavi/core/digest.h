// Reply digest check and the file fingerprint used on game-module files.
#pragma once

#include <QString>

#include <cstddef>

// 32 lower-case hexadecimal digits of the MD5 digest of the text, each UTF-16
// unit taken as one Latin-1 byte (units above 255 become "?"). MD5 is what
// the web service uses for its wrapped replies; it is not a security measure.
QString GetMd5Hex(const QString& text);

// For a reply "A&B&D" whose D is the MD5 digest of A + B + checkText (any
// letter case): B. Anything else gives an empty text.
QString GetVerifiedValue(const QString& checkText, const QString& reply);

// Writes the 62-digit upper-case fingerprint of the file at path (a
// zero-terminated UTF-16 path) and a zero byte into out, which must hold
// tavi::kFileHashCodeSize (63) bytes. A missing, empty, unreadable or
// oversized file leaves out all zero bytes. A null out is ignored.
void GetFileHashCode(const char16_t* path, char* out);
