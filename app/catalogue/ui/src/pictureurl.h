// Picture references in the style sheets of the game list and its tiles.
#pragma once

#include <QString>

namespace tavi::catalogue {

// Whether path can stand in a quoted style-sheet url: no quote, backslash
// or control character that could end the url and start rules of its own
// (game folders are named after catalogue rows).
bool IsQuotablePath(const QString& path);

// selector + "{border-image: url(\"" + path + "\")}" for an existing file
// whose path is quotable; otherwise a rule that draws no picture, so a
// missing file leaves the widget bare rather than styled by default.
QString BorderImageStyle(const QString& selector, const QString& path);

// The quoted url of path for longer style sheets; empty when not quotable.
QString QuotedUrl(const QString& path);

}  // namespace tavi::catalogue
