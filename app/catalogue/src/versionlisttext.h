// The text of the two version lists the update checks download
// ("VersionLog.txt" and "GameVersionLog.txt"), read as the checks read it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tavi::catalogue {

// Lists are a few kilobytes; anything far larger is not one of ours.
inline constexpr qint64 kMaxVersionListBytes = 16 * 1024 * 1024;

// The list's bytes as text: UTF-8, UTF-16 LE or BE after their byte-order
// mark, otherwise the local 8-bit code page. An encoding without its mark
// (NUL bytes) or one we do not read (UTF-32) gives false and no text; a
// UTF-16 text cut inside a character loses its last, incomplete line, and
// lines that do not decode are dropped. Every such skip is logged under who.
bool DecodeVersionList(const QByteArray& bytes, QString& text, const char* who);

// Reads the file whole (at most kMaxVersionListBytes) and decodes it; false
// with a log line when it cannot be read or decoded.
bool ReadVersionListFile(const QString& path, QString& text, const char* who);

// The lines of a list: split at line feeds, empty lines kept, each trimmed
// and without carriage returns.
QStringList VersionListLines(const QString& text);

// key and value (both trimmed) of a line with exactly one "="; false
// otherwise.
bool SplitListLine(const QString& line, QString& key, QString& value);

// Logs each non-blank line without exactly one "=" (the first few, then a
// count), as the checks skip them.
void LogLinesWithoutOneEquals(const QStringList& lines, const char* who);

}  // namespace tavi::catalogue
