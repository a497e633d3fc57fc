// How well a label's text can be read where it is shown: the contrast ratio
// of two colours as the web's accessibility rules define it (1 to 21), and
// that of a label's text against what lies behind it in its window, found
// by drawing the window's place of the label with and without the text.
// Bold text wants at least 3, body text 4.5. The same drawing tells where
// a label's text shows. "Label" is any widget with a text (QLabel, a
// check box or another button).
#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace qttest {

inline double ContrastRatio(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The window's place of the label drawn with and without its text.
struct LabelDrawings {
    QRect place;  // in window coordinates
    QImage with, without;
};

template <class Label>
LabelDrawings DrawLabelBothWays(QWidget* window, Label* label) {
    LabelDrawings d;
    d.place = QRect(label->mapTo(window, QPoint(0, 0)), label->size());
    d.with = window->grab(d.place).toImage();
    const QString text = label->text();
    label->setText(QString());
    d.without = window->grab(d.place).toImage();
    label->setText(text);
    return d;
}

// The best contrast of the label's text pixels against the same pixels
// drawn without the text (1 when the text shows nothing); ground, when
// given, gets the colour behind the most contrasting pixel.
template <class Label>
double LabelTextContrast(QWidget* window, Label* label, QColor* ground = nullptr) {
    const LabelDrawings d = DrawLabelBothWays(window, label);
    double best = 1;
    for (int y = 0; y < std::min(d.with.height(), d.without.height()); ++y)
        for (int x = 0; x < std::min(d.with.width(), d.without.width()); ++x) {
            const QRgb a = d.with.pixel(x, y), b = d.without.pixel(x, y);
            if (a == b) continue;
            const double c = ContrastRatio(QColor(a), QColor(b));
            if (c > best) {
                best = c;
                if (ground) *ground = QColor(b);
            }
        }
    return best;
}

// Where a label's text shows in its window: the bounding box, in window
// coordinates, of the pixels its text changes (empty when it shows none).
template <class Label>
QRect LabelTextInk(QWidget* window, Label* label) {
    const LabelDrawings d = DrawLabelBothWays(window, label);
    QRect ink;
    for (int y = 0; y < std::min(d.with.height(), d.without.height()); ++y)
        for (int x = 0; x < std::min(d.with.width(), d.without.width()); ++x)
            if (d.with.pixel(x, y) != d.without.pixel(x, y)) ink |= QRect(d.place.topLeft() + QPoint(x, y), QSize(1, 1));
    return ink;
}

}  // namespace qttest
