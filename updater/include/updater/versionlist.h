// The version list "VersionLog.txt": which patch brings an installed pack
// from which version to which. One entry per line:
//   KEY = FROM , TO [ , DATE [ , FILTER ] ]
// Blanks around the line and around "=" are ignored; the fields are taken
// exactly as they stand between the commas.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The TO version of the first entry of key (any case) that applies to the
// installed version current, or an empty text.
//
// An entry applies when FROM and TO are dotted numbers (IsDottedVersion;
// an entry with anything else there is skipped and logged), its FROM is
// current or earlier and its TO later (FROM with as many parts as current;
// a TO of another number of parts counts as later) and, when it has a
// non-empty fourth field, every non-empty filter occurs in that field.
// With useDates, a dated entry is taken only when its day count from
// referenceDate lies before earliest, which it then lowers; otherwise the
// lookup ends empty at once.
// With useDates, an entry whose date is not a valid day (an empty one too) is
// skipped (logged); without, the date is not looked at. A missing file gives
// an empty result.
QString FindVersionEntry(const QString& path, const QString& key, const QString& current,
                         const QString& referenceDate, bool useDates, const QString& filter1,
                         const QString& filter2, int& earliest);

// 0 when a and b are equal, -1 when a is greater, 1 when a is smaller or
// the two have a different number of "."-separated parts. Parts compare as
// DigitsToNumber values; two empty texts are equal.
int CompareVersions(const QString& a, const QString& b);

// The decimal value of the text's digits, every other character ignored
// ("6a91" gives 691, "" gives 0), wrapping at 32 bits.
quint32 DigitsToNumber(const QString& text);

// Local midnight of the day written as year/month/day ("%d/%d/%d": blanks
// before each number and a sign are allowed, anything after the day is
// ignored). Invalid when the text does not read so or names no real day from
// the year 1900 on.
QDateTime ParseDate(const QString& text);

// Whole calendar days from the first date to the second (a day with a
// daylight-saving change counts as one); empty when either is not a valid day.
std::optional<int> DaysBetween(const QString& first, const QString& second);
