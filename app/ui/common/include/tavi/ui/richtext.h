// Outside text (phone, user and game names, server texts, file names) that
// goes into rich text or HTML: labels, text browsers and web pages render
// markup and links, so such text is always escaped first.
#pragma once

#include <QString>

// text with "&", "<", ">", '"' and "'" written as entities; safe between
// tags and inside quoted attribute values.
QString EscapeRichText(const QString& text);
