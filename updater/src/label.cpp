#include <updater/label.h>

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <algorithm>

namespace {

constexpr int kMaxGradientBands = 100;
const QString kEllipsis = QStringLiteral("...");

// Drops whole words from the end until the rest and "..." fit; a first word
// that alone is too wide is cut by characters.
QString WordEllipsis(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    QString rest = text;
    for (;;) {
        const qsizetype blank = rest.lastIndexOf(QLatin1Char(' '));
        if (blank <= 0) break;
        rest = rest.left(blank).trimmed();
        if (metrics.horizontalAdvance(rest + kEllipsis) <= width) return rest + kEllipsis;
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

}  // namespace

CLabel::CLabel(QWidget* parent) : QLabel(parent) {}

CLabel& CLabel::SetBkColor(const QColor& color, const QColor& gradient) {
    m_BkColor = color;
    m_GradientColor = gradient;
    update();
    return *this;
}

CLabel& CLabel::SetTextColor(const QColor& color) {
    m_TextColor = color;
    update();
    return *this;
}

CLabel& CLabel::SetText(const QString& text) {
    setText(text);
    if (m_bAutoSize) {
        const QFontMetrics metrics(font());
        resize(metrics.horizontalAdvance(text) + 2 * frameWidth() + 2, std::max(height(), metrics.height()));
    }
    update();
    return *this;
}

CLabel& CLabel::SetFontBold(bool bold) {
    QFont f = font();
    f.setBold(bold);
    setFont(f);
    return *this;
}

CLabel& CLabel::SetFontName(const QString& face) {
    QFont f = font();
    f.setFamilies({face});
    setFont(f);
    return *this;
}

CLabel& CLabel::SetFontUnderline(bool underline) {
    QFont f = font();
    f.setUnderline(underline);
    setFont(f);
    return *this;
}

CLabel& CLabel::SetFontItalic(bool italic) {
    QFont f = font();
    f.setItalic(italic);
    setFont(f);
    return *this;
}

CLabel& CLabel::SetFontSize(int points) {
    if (points > 0) {
        QFont f = font();
        f.setPointSize(points);
        setFont(f);
    }
    return *this;
}

CLabel& CLabel::SetSunken(bool sunken) {
    m_bSunken = sunken;
    setFrameStyle(sunken ? (QFrame::Panel | QFrame::Sunken) : (m_bBorder ? QFrame::Box : QFrame::NoFrame));
    return *this;
}

CLabel& CLabel::SetBorder(bool border) {
    m_bBorder = border;
    return SetSunken(m_bSunken);
}

CLabel& CLabel::SetTransparent(bool transparent) {
    m_bTransparent = transparent;
    update();
    return *this;
}

CLabel& CLabel::SetAutoSize(bool autoSize) {
    m_bAutoSize = autoSize;
    return SetText(text());
}

CLabel& CLabel::SetWordEllipsis(bool ellipsis) {
    m_bWordEllipsis = ellipsis;
    update();
    return *this;
}

QString CLabel::DisplayedText() const {
    const int width = contentsRect().width();
    return m_bWordEllipsis ? WordEllipsis(text(), QFontMetrics(font()), width) : text();
}

void CLabel::paintEvent(QPaintEvent* event) {
    // Widgets are double-buffered by Qt: the text never flickers over a
    // separately erased background.
    QPainter painter(this);
    const QRect area = contentsRect();
    if (!m_bTransparent) {
        const QColor from = m_BkColor.isValid() ? m_BkColor : palette().color(QPalette::Button);
        if (m_GradientColor.isValid() && area.width() > 0) {
            const int bands = std::min(kMaxGradientBands, area.width());
            for (int i = 0; i < bands; ++i) {
                const double t = bands > 1 ? double(i) / (bands - 1) : 0.0;
                const QColor c =
                    QColor::fromRgbF(from.redF() + t * (m_GradientColor.redF() - from.redF()),
                                     from.greenF() + t * (m_GradientColor.greenF() - from.greenF()),
                                     from.blueF() + t * (m_GradientColor.blueF() - from.blueF()));
                const int x0 = area.left() + area.width() * i / bands;
                const int x1 = area.left() + area.width() * (i + 1) / bands;
                painter.fillRect(QRect(x0, area.top(), x1 - x0, area.height()), c);
            }
        } else {
            painter.fillRect(area, from);
        }
    }
    painter.setPen(m_TextColor.isValid() ? m_TextColor : palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(area, static_cast<int>(alignment()) | Qt::TextSingleLine, DisplayedText());
    painter.end();
    QFrame::paintEvent(event);  // the frame, when one is set
}
