// The install script "Install.txt" that a patch may carry: a UTF-16 text of
// CR LF lines, each cut at every single blank into a verb and paths.
//   COPY source target   the source file replaces target
//   DEL file             the file is deleted
//   REG / UNREG library  nothing is registered on Linux: logged, skipped
// Any other verb is ignored. In the paths "[UPDATE]", "[TEMP]" and "[APP]"
// stand for the update, temp and program folders (each ending in "/"), and
// "\" counts as "/".
//
// Every expanded path must lie inside the update, temp or program folder:
// no ".." part, and no link on the way that leads out. Lines that fail this,
// and lines with fewer fields than their verb needs, are skipped with a log
// line. The script file is deleted after it has run, whatever its lines did.
#pragma once

#include <QString>

struct FreshetContext;

// Runs "Install.txt" of the update folder, else the one of the program
// folder; nothing when neither exists.
void RunInstallScript(const FreshetContext& ctx);

// The placeholders replaced (exact case, every occurrence, in the order
// "[UPDATE]", "[TEMP]", "[APP]"), then every "\" turned into "/".
QString ExpandPlaceholders(const FreshetContext& ctx, const QString& text);

// The path when it lies inside the update, temp or program folder (see
// above); empty with *why set otherwise.
QString CheckScriptPath(const FreshetContext& ctx, const QString& path, QString* why = nullptr);

// When source is a regular file: copies it over target (written whole, then
// renamed into place). True when the copy was made.
bool CopyFileOver(const QString& target, const QString& source);

// Deletes the file (read-only or not) when it exists. Always true.
bool DeleteFileIfExists(const QString& file);
