// Text from the catalogue or the site as a log line can hold it: names may
// carry line feeds that would forge further lines.
#pragma once

#include <QString>

namespace tavi::catalogue {

// At most maxLength characters, control characters shown as "?".
inline QString Printable(const QString& text, qsizetype maxLength) {
    QString out = text.left(maxLength);
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control) c = QLatin1Char('?');
    return out;
}

}  // namespace tavi::catalogue
