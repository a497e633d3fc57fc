// The system's reversible text scrambler and its file form.
//
// Text form: four upper-case hexadecimal digits per UTF-16 unit, then four
// digits of the salt. File form: one big-endian 16-bit word per unit, then
// the salt word, no header. Each unit is XORed with a running value, the
// salt and the key value; there is no checksum, so a wrong key or damaged
// input decodes to garbled text rather than an error.
//
// Texts end at their first U+0000. Salts come from a private strong random
// source; the process-wide rand() is never touched.
#pragma once

#include <QString>

// 16-bit hash of a key string, below the hash modulus.
int HashKeyString(const QString& text);

// Text form of text under key; a fresh salt for every call.
QString ScrambleText(const QString& key, const QString& text);

// The text that was scrambled. Lower-case digits are accepted; a group of
// four characters that is not a hexadecimal number decodes as 0; characters
// beyond the last whole group are ignored (the salt is always the last four).
QString UnscrambleText(const QString& key, const QString& scrambled);

// Writes the file form: the whole file is written to a temporary file and
// then renamed over path, so a crash never leaves a truncated file. True when
// the file is in place; false when it cannot be created or any write fails
// (a full disk), and the old file then stays as it was; error (when given)
// then receives why. "\" and "/" both separate folders.
bool WriteScrambledFile(const QString& key, const QString& path, const QString& text,
                        QString* error = nullptr);

// The text held in a file of the file form; empty for an empty path, a
// missing, unreadable, empty or oversized file. An odd trailing byte is
// ignored and decoding stops at the first U+0000, so damage garbles only the
// units it hit.
QString ReadScrambledFile(const QString& key, const QString& path);

// A random request token (check id): a one-letter text scrambled with the
// token key, 8 upper-case hexadecimal digits that differ from call to call.
QString MakeCheckId();
