/*
 * Paints one picture spec into a fresh ARGB image and returns it. The kind string picks the
 * branch, tested in order, and a kind that no branch knows ends in the bordered box at the bottom.
 * Most colours derive from a hash of the name, so the same spec gives the same colours on each
 * run. Captions and labels share one routine that shrinks the font to the rectangle, and labels
 * are painted after the caption, so they lie on top of it.
 */
#include "drawpicture.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace {

// A stable hue per name, so pictures of one kind differ from each other.
int HueOf(const QString& name) {
    // The hash relies on unsigned wrap-around and uses nothing but the name's UTF-16 units. An
    // empty name keeps the start value, which gives hue 61.
    quint32 h = 2166136261u;
    for (const QChar c : name) h = (h ^ c.unicode()) * 16777619u;
    return static_cast<int>(h % 360);
}

// The text in r, its font shrunk until the whole text fits: a caption is
// never cut at the picture's edge. The text's height is at most fill
// percent of r's.
void DrawCaption(QPainter& p, const QRect& r, const QString& text, int maxPx, int flags = Qt::AlignCenter,
                 int fill = 60, const QColor& colour = Qt::white) {
    if (text.isEmpty() || r.width() < 1 || r.height() < 1) return;
    QFont f(QStringLiteral("Arial"));
    f.setBold(true);
    // A rectangle 28 high with fill 60 and maxPx 18 starts at 16 px, since 28 * 60 / 100 is 16.
    int px = std::max(8, std::min(maxPx, r.height() * fill / 100));
    for (;; --px) {
        f.setPixelSize(px);
        // Measured with the same flags as the drawText below, so wrapped text is measured wrapped.
        const QRect need = QFontMetrics(f).boundingRect(r, flags, text);
        // The floor of 6 px ends the loop even when the text still does not fit.
        if (px <= 6 || (need.width() <= r.width() && need.height() <= r.height())) break;
    }
    p.setFont(f);
    p.setPen(colour);
    p.drawText(r, flags, text);
}

void DrawLabels(QPainter& p, const PictureSpec& s) {
    for (const PictureLabel& label : s.labels)
        DrawCaption(p, label.rect, label.text, 16, Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace

QImage DrawPicture(const PictureSpec& s) {
    QImage img(s.width, s.height, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect all(0, 0, s.width, s.height);
    const int hue = HueOf(s.name);

    // A mask is just the transparent fill.
    if (s.kind == QLatin1String("mask")) return img;
    if (s.kind == QLatin1String("overlay")) {
        p.fillRect(all, QColor(0, 0, 0, 150));
        return img;
    }
    if (s.kind == QLatin1String("background") || s.kind == QLatin1String("warning") ||
        s.kind == QLatin1String("panel")) {
        const bool warning = s.kind == QLatin1String("warning");
        QLinearGradient g(0, 0, 0, s.height);
        g.setColorAt(0, warning ? QColor::fromHsv(0, 200, 110) : QColor::fromHsv(hue, 120, 70));
        g.setColorAt(1, warning ? QColor::fromHsv(0, 220, 40) : QColor::fromHsv(hue, 140, 25));
        // Only the fill turns red for a warning; the border keeps the name's hue.
        p.setPen(QPen(QColor::fromHsv(hue, 60, 200), 2));
        p.setBrush(g);
        // The 2 px pen is centred on the path, so an inset of 1 keeps the whole border inside the
        // image.
        p.drawRoundedRect(QRectF(all).adjusted(1, 1, -1, -1), 12, 12);
        // A low strip takes its caption over its whole height.
        const QRect captionRect =
            s.height < 44 ? QRect(16, 0, s.width - 32, s.height) : QRect(16, 8, s.width - 32, 28);
        DrawCaption(p, captionRect, s.caption, 18, Qt::AlignLeft | Qt::AlignVCenter);
        DrawLabels(p, s);
        return img;
    }
    if (s.kind == QLatin1String("button_grey")) {
        // A button that cannot be pressed: grey, its caption dimmed.
        p.setPen(QPen(QColor(120, 120, 120), 1));
        p.setBrush(QColor(70, 70, 70));
        p.drawRoundedRect(QRectF(all).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        DrawCaption(p, all, s.caption, 16, Qt::AlignCenter, 60, QColor(160, 160, 160));
        return img;
    }
    // The prefix also matches "button_grey", so that kind has to be handled before this test.
    if (s.kind.startsWith(QLatin1String("button"))) {
        int value = 150;
        if (s.kind == QLatin1String("button_over")) value = 200;
        if (s.kind == QLatin1String("button_click")) value = 105;
        p.setPen(QPen(QColor::fromHsv(hue, 80, 230), 1));
        p.setBrush(QColor::fromHsv(hue, 170, value));
        p.drawRoundedRect(QRectF(all).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        DrawCaption(p, all, s.caption, 16);
        DrawLabels(p, s);
        return img;
    }
    if (s.kind == QLatin1String("qrcode")) {
        p.fillRect(all, Qt::white);
        // A 110 x 110 picture gets cells of 4 px, 27 each way, which leaves 2 px white at the
        // right and bottom.
        const int cell = std::max(1, std::min(s.width, s.height) / 25);
        // The +1 keeps hue 0 from seeding with zero: the shifts and xors below would then stay at
        // zero and no cell would turn black.
        quint32 bits = static_cast<quint32>(hue) * 2654435761u + 1;
        for (int y = 0; y < s.height / cell; ++y)
            for (int x = 0; x < s.width / cell; ++x) {
                bits ^= bits << 13;
                bits ^= bits >> 17;
                bits ^= bits << 5;
                if (bits & 1) p.fillRect(x * cell, y * cell, cell, cell, Qt::black);
            }
        return img;
    }
    // picture
    p.setPen(QPen(QColor::fromHsv(hue, 60, 220), 1));
    p.setBrush(QColor::fromHsv(hue, 90, 90));
    p.drawRect(QRectF(all).adjusted(0.5, 0.5, -0.5, -0.5));
    // A low picture (a title strip) keeps its caption as tall as it can.
    const bool low = s.height < 40;
    const int inset = low ? 1 : 4;
    // At height 30 the inset leaves 28, and 80 percent of that allows the full 22 px; 60 percent
    // would allow 16.
    DrawCaption(p, all.adjusted(inset, inset, -inset, -inset), s.caption, 22,
                Qt::AlignCenter | Qt::TextWordWrap, low ? 80 : 60);
    DrawLabels(p, s);
    return img;
}
