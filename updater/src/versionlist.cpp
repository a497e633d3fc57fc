/*
 * Picks from a text list of key=from,to,date,filter lines the version an installation can be
 * patched to next. FindVersionEntry walks the lines, tests versions with CompareVersions and, when
 * dates count, turns the date into days from a reference date through DaysBetween and ParseDate.
 * An empty result means no patch, be it that the list cannot be opened, that no line fits or that
 * the fitting one is not dated before the caller's earliest. That value is read and lowered in
 * place, so calls that share the variable compete for the earliest date.
 */
#include <updater/versionlist.h>

#include <updater/textfile.h>

#include <tavi/core/versiontext.h>

#include <QStringList>
#include <QtDebug>

#include <limits>

namespace {

constexpr int kMinYear = 1900;
constexpr qsizetype kMaxLoggedLine = 200;

bool IsBlank(QChar c) { return c.isSpace(); }

// One "%d" conversion: blanks, an optional sign, at least one digit. False
// on no digit or a value beyond int.
bool ScanInt(const QString& s, qsizetype& pos, int& value) {
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
    bool negative = false;
    if (pos < s.size() && (s[pos] == QLatin1Char('+') || s[pos] == QLatin1Char('-'))) {
        negative = s[pos] == QLatin1Char('-');
        ++pos;
    }
    const qsizetype start = pos;
    qint64 v = 0;
    while (pos < s.size() && s[pos] >= QLatin1Char('0') && s[pos] <= QLatin1Char('9')) {
        v = v * 10 + (s[pos].unicode() - '0');
        // Tested after each digit, so v stays small enough that the next multiplication cannot
        // overflow qint64. The limit applies before the sign, so -v fits an int as well.
        if (v > std::numeric_limits<int>::max()) return false;
        ++pos;
    }
    if (pos == start) return false;
    value = static_cast<int>(negative ? -v : v);
    return true;
}

QString ForLog(const QString& line) {
    return line.size() > kMaxLoggedLine ? line.left(kMaxLoggedLine) + QStringLiteral("...") : line;
}

}  // namespace

// Characters other than the digits 0 to 9 are skipped, not rejected: "1a2" gives 12, and a text
// without digits gives 0.
quint32 DigitsToNumber(const QString& text) {
    quint32 value = 0;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            value = value * 10u + static_cast<quint32>(c.unicode() - '0');
    }
    return value;
}

// The sign is the reverse of the usual one: 1 means b is later, -1 means a is later. Parts compare
// as numbers from the left, so "1.9" against "1.10" gives 1 because 9 < 10. A different number of
// parts gives 1 before any number is looked at.
int CompareVersions(const QString& a, const QString& b) {
    QStringList pa;
    QStringList pb;
    SplitText(a, QStringLiteral("."), pa);
    SplitText(b, QStringLiteral("."), pb);
    if (pa.size() != pb.size()) return 1;
    for (qsizetype i = 0; i < pa.size(); ++i) {
        const quint32 x = DigitsToNumber(pa[i]);
        const quint32 y = DigitsToNumber(pb[i]);
        if (x > y) return -1;
        if (x < y) return 1;
    }
    return 0;
}

// Reads year, month and day split by slashes. Blanks may stand before a number but not before a
// slash, and text after the day is ignored: "2024/ 3/5 x" is 5 March 2024, while "2024 /3/5" gives
// an invalid value.
QDateTime ParseDate(const QString& text) {
    qsizetype pos = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    auto slash = [&]() {
        if (pos < text.size() && text[pos] == QLatin1Char('/')) {
            ++pos;
            return true;
        }
        return false;
    };
    if (!ScanInt(text, pos, year) || !slash() || !ScanInt(text, pos, month) || !slash() ||
        !ScanInt(text, pos, day))
        return QDateTime();
    if (year < kMinYear) return QDateTime();
    const QDate date(year, month, day);
    if (!date.isValid()) return QDateTime();
    return date.startOfDay();
}

// Positive when second is the later day: 2024/5/1 to 2024/5/10 gives 9.
std::optional<int> DaysBetween(const QString& first, const QString& second) {
    const QDateTime a = ParseDate(first);
    const QDateTime b = ParseDate(second);
    if (!a.isValid() || !b.isValid()) return std::nullopt;
    // Calendar days, not seconds / 86400: a daylight-saving day is one day.
    const qint64 days = a.date().daysTo(b.date());
    if (days < std::numeric_limits<int>::min() || days > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(days);
}

QString FindVersionEntry(const QString& path, const QString& key, const QString& current,
                         const QString& referenceDate, bool useDates, const QString& filter1,
                         const QString& filter2, int& earliest) {
    const QString wanted = key.toUpper();
    QString all;
    {
        CTextFileRead reader(path);
        if (reader.IsOpen()) reader.ReadAll(all, QStringLiteral("\r\n"));
    }
    QStringList lines;
    SplitText(all, QStringLiteral("\r\n"), lines);
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (line.isEmpty() || eq < 0) continue;
        if (line.left(eq).trimmed().toUpper() != wanted) continue;
        QStringList fields;
        SplitText(line.mid(eq + 1).trimmed(), QStringLiteral(","), fields);
        // A missing or empty fourth field passes both filters; otherwise each filter that is set
        // must occur somewhere inside it.
        if (fields.size() >= 4 && !fields[3].isEmpty()) {
            if (!filter1.isEmpty() && !fields[3].contains(filter1, Qt::CaseSensitive)) continue;
            if (!filter2.isEmpty() && !fields[3].contains(filter2, Qt::CaseSensitive)) continue;
        }
        if (fields.size() < 2) continue;
        // A text that is no version compares as later than any installed one
        // and would become part of the archive's file name.
        if (!IsDottedVersion(fields[0]) || !IsDottedVersion(fields[1])) {
            qWarning().noquote().nospace()
                << "FindVersionEntry , a version that is not dotted numbers, line skipped: " << ForLog(line);
            continue;
        }
        const int fromOrder = CompareVersions(current, fields[0]);
        // Current must be at or above the starting version and below the target. With current
        // "1.5" the line "1.2,1.6" fits, as the two comparisons give -1 and 1.
        if (fromOrder != 0 && fromOrder != -1) continue;
        if (CompareVersions(current, fields[1]) != 1) continue;
        // Without dates (the re-check after an install) the date is not
        // looked at: an empty or broken one must not hide a due patch.
        if (useDates && fields.size() >= 3) {
            const std::optional<int> days = DaysBetween(referenceDate, fields[2]);
            if (!days) {
                qWarning().noquote().nospace()
                    << "FindVersionEntry , date is not a valid day, line skipped: " << ForLog(line);
                continue;
            }
            // This ends the search instead of trying the next line, and a tie loses: with earliest
            // at 9, an entry 9 days away gives an empty string, while one 5 days away is returned
            // and lowers earliest to 5.
            if (*days >= earliest) return QString();
            earliest = *days;
        }
        return fields[1];
    }
    return QString();
}
