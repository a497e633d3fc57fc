/*
 * Builds style-sheet text that draws a picture file, and refuses a path that could break out of
 * its quoted url.
 */
#include "pictureurl.h"

#include <QFileInfo>

namespace tavi::catalogue {

bool IsQuotablePath(const QString& path) {
    if (path.isEmpty()) return false;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString QuotedUrl(const QString& path) {
    if (!IsQuotablePath(path)) return QString();
    return QStringLiteral("url(\"") + path + QStringLiteral("\")");
}

QString BorderImageStyle(const QString& selector, const QString& path) {
    // The path test comes first, so the disk is asked only about paths QuotedUrl accepts; a folder
    // gets the bare rule.
    if (IsQuotablePath(path) && QFileInfo(path).isFile())
        return selector + QStringLiteral("{border-image: ") + QuotedUrl(path) + QLatin1Char('}');
    return selector + QStringLiteral("{border: 0px; background: transparent}");
}

}  // namespace tavi::catalogue
