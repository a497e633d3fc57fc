/*
 * Turns the text of a picture list into PictureSpec records, checking each field so that a drawer
 * gets only sizes, kinds and label rectangles within bounds. ParsePictureList splits lines and
 * fields, asks IsKnownKind about the kind and hands each label to ParseLabel together with the
 * picture's size. Parsing ends at the first bad line, with the reason in error.
 */
#include "picturelist.h"

#include <QRegularExpression>
#include <QStringList>

namespace {
constexpr int kMaxSide = 4096;

// "x,y,w,h:text" inside a picture of width x height.
bool ParseLabel(const QString& field, int width, int height, PictureLabel& label) {
    // Four digits at most keep each number at 9999 or below, so the toInt calls cannot overflow.
    // The text starts after the first colon and may hold further colons, but no "|", since the
    // line was split there.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{1,4}),(\\d{1,4}),(\\d{1,4}),(\\d{1,4}):(.+)$"));
    const QRegularExpressionMatch m = form.match(field);
    if (!m.hasMatch()) return false;
    const QRect r(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    // QRect::right() is x + width - 1, hence >= here. In a picture 100 wide, x 90 with width 10
    // ends at 99 and fits; x 91 ends at 100 and is refused.
    if (r.width() < 1 || r.height() < 1 || r.right() >= width || r.bottom() >= height) return false;
    label.rect = r;
    label.text = m.captured(5).trimmed();
    return !label.text.isEmpty();
}
}  // namespace

// The match is exact and case-sensitive: "Panel" is not a known kind.
bool IsKnownKind(const QString& kind) {
    static const QStringList kinds = {
        QStringLiteral("background"), QStringLiteral("warning"),     QStringLiteral("panel"),
        QStringLiteral("button"),     QStringLiteral("button_over"), QStringLiteral("button_click"),
        QStringLiteral("button_grey"), QStringLiteral("picture"),    QStringLiteral("qrcode"),      QStringLiteral("mask"),
        QStringLiteral("overlay"),    QStringLiteral("movie")};
    return kinds.contains(kind);
}

// Pictures are appended to out, which is not cleared first; after a failure it still holds those
// read before the bad line.
bool ParsePictureList(const QString& text, QList<PictureSpec>& out, QString& error) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        // Trimming also removes the "\r" of CR LF line ends.
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList f = line.split(QLatin1Char('|'));
        // Skipped blank and comment lines count too, so the number matches what an editor shows.
        const QString where = QStringLiteral("line %1: ").arg(i + 1);
        if (f.size() < 4) {
            error = where + QStringLiteral("expected at least 4 fields");
            return false;
        }
        PictureSpec p;
        p.line = i + 1;
        p.name = f[0].trimmed();
        bool okW = false, okH = false;
        p.width = f[1].trimmed().toInt(&okW);
        p.height = f[2].trimmed().toInt(&okH);
        p.kind = f[3].trimmed();
        if (f.size() >= 5) p.caption = f[4].trimmed();
        if (p.name.isEmpty() || p.name.contains(QLatin1Char('/')) || p.name.contains(QLatin1Char('\\')) ||
            p.name.contains(QStringLiteral(".."))) {
            error = where + QStringLiteral("bad file name");
            return false;
        }
        if (!okW || !okH || p.width < 1 || p.height < 1 || p.width > kMaxSide || p.height > kMaxSide) {
            error = where + QStringLiteral("bad size");
            return false;
        }
        if (!IsKnownKind(p.kind)) {
            error = where + QStringLiteral("unknown kind ") + p.kind;
            return false;
        }
        // Labels start at the sixth field, so a picture with labels but no caption needs an empty
        // fifth one. The size was checked above because ParseLabel measures against it.
        for (int k = 5; k < f.size(); ++k) {
            PictureLabel label;
            if (!ParseLabel(f[k].trimmed(), p.width, p.height, label)) {
                error = where + QStringLiteral("bad label ") + f[k].trimmed();
                return false;
            }
            p.labels.append(label);
        }
        const bool gif = p.name.endsWith(QStringLiteral(".gif"), Qt::CaseInsensitive);
        // Refuses both mismatches: "a.png" as movie and "a.gif" as picture. The ending is compared
        // without regard to case, the kind is not.
        if (gif != (p.kind == QLatin1String("movie"))) {
            error = where + QStringLiteral("movies are .gif files and .gif files movies");
            return false;
        }
        out.append(p);
    }
    return true;
}
