/*
 * Accepts groups of digits separated by single dots after an optional V or v: "v1.20" passes,
 * while "", "v", ".5", "1..2" and "1." fail.
 */
#include <tavi/core/versiontext.h>

bool IsDottedVersion(const QString& version) {
    qsizetype i = 0;
    if (i < version.size() && (version[i] == QLatin1Char('V') || version[i] == QLatin1Char('v'))) ++i;
    bool digitsInPart = false;
    for (; i < version.size(); ++i) {
        const QChar c = version[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digitsInPart = true;
        } else if (c == QLatin1Char('.') && digitsInPart) {
            digitsInPart = false;
        } else {
            return false;
        }
    }
    return digitsInPart;
}
