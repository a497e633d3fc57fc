/*
 * Draws a one-line text label with a colour gradient, flashing, a 3D edge and rotation, and lets
 * it act as a link or mail link. The setters store a value or change the font and return the
 * label, so calls can be chained; paintEvent then draws background, highlight, text and frame from
 * what is stored. One timer drives both kinds of flashing. A left click ends in mouseReleaseEvent,
 * which either emits clicked or opens the target through ShellOpen.
 */
#include <updater/label.h>

#include <tavi/core/shellopen.h>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

namespace {

constexpr int kMaxGradientBands = 100;
constexpr int kFlashMs = 500;
const QString kEllipsis = QStringLiteral("...");

// Drops whole words from the end until the rest and "..." fit; a first word
// that alone is too wide is cut by characters.
QString WordEllipsis(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    QString rest = text;
    for (;;) {
        const qsizetype blank = rest.lastIndexOf(QLatin1Char(' '));
        // For "one two three" the tries are "one two..." and then "one...". With no blank left, or
        // just one at the very start, the loop ends and Qt cuts the whole text.
        if (blank <= 0) break;
        rest = rest.left(blank).trimmed();
        if (metrics.horizontalAdvance(rest + kEllipsis) <= width) return rest + kEllipsis;
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

}  // namespace

CLabel::CLabel(QWidget* parent) : QLabel(parent) {}

// An invalid gradient colour gives a plain background, and an invalid color falls back to the
// palette's button colour in paintEvent.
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
        // A text 80 pixels wide in a frame of 1 gives 80 + 2 + 2 = 84. The height can grow to the
        // font's but does not shrink.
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

// Sunken wins over the border. SetBorder comes through here as well, so a border set while the
// label is sunken appears once SetSunken(false) is called.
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
    if (IsBackgroundShown()) {
        const QColor from = m_BkColor.isValid() ? m_BkColor : palette().color(QPalette::Button);
        if (m_GradientColor.isValid() && area.width() > 0) {
            const int bands = std::min(kMaxGradientBands, area.width());
            for (int i = 0; i < bands; ++i) {
                // Runs from 0 in the first band to 1 in the last, so both end colours appear in
                // full; a single band would divide by zero.
                const double t = bands > 1 ? double(i) / (bands - 1) : 0.0;
                const QColor c =
                    QColor::fromRgbF(from.redF() + t * (m_GradientColor.redF() - from.redF()),
                                     from.greenF() + t * (m_GradientColor.greenF() - from.greenF()),
                                     from.blueF() + t * (m_GradientColor.blueF() - from.blueF()));
                // Each band ends where the next begins, so rounding leaves no gaps: at 250 pixels
                // and 100 bands, band 0 takes 2 pixels and band 1 the next 3.
                const int x0 = area.left() + area.width() * i / bands;
                const int x1 = area.left() + area.width() * (i + 1) / bands;
                painter.fillRect(QRect(x0, area.top(), x1 - x0, area.height()), c);
            }
        } else {
            painter.fillRect(area, from);
        }
    }
    if (IsTextShown()) {
        painter.setFont(font());
        QRect textArea = area;
        int flags = static_cast<int>(alignment()) | Qt::TextSingleLine;
        QString shown = DisplayedText();
        if (m_iRotation % 360 != 0) {
            // Turned about the centre; the whole text, centred.
            painter.translate(area.center());
            // QPainter turns clockwise for positive angles, so the minus sign makes a positive
            // m_iRotation turn the text counter-clockwise.
            painter.rotate(-m_iRotation);
            // A label of 100 by 20 gets a square of 200 by 200 around the new origin, so turned
            // text is not bound to the label's small height.
            const int span = std::max(area.width(), area.height()) * 2;
            textArea = QRect(-span / 2, -span / 2, span, span);
            flags = Qt::AlignCenter | Qt::TextSingleLine;
            shown = text();
        }
        if (m_b3D) {
            const int d = m_3DType == Raised ? -1 : 1;
            // Drawn first so that the text covers all but a one-pixel edge: up and left when
            // Raised, otherwise down and right.
            painter.setPen(m_HiliteColor);
            painter.drawText(textArea.translated(d, d), flags, shown);
        }
        painter.setPen(m_TextColor.isValid() ? m_TextColor : palette().color(QPalette::WindowText));
        painter.drawText(textArea, flags, shown);
    }
    // QFrame::paintEvent opens a painter of its own, and a widget takes only one at a time.
    // QLabel::paintEvent is passed over, since it would draw the text a second time.
    painter.end();
    QFrame::paintEvent(event);  // the frame, when one is set
}

void CLabel::UpdateFlashTimer() {
    const bool wanted = m_bFlashText || m_bFlashBack;
    if (wanted && !m_pFlashTimer) {
        m_pFlashTimer = new QTimer(this);
        m_pFlashTimer->setInterval(kFlashMs);
        connect(m_pFlashTimer, &QTimer::timeout, this, &CLabel::On_FlashTick);
    }
    if (!m_pFlashTimer) return;
    if (wanted) {
        // A running timer is left alone, so switching on the second kind of flashing does not
        // disturb the beat.
        if (!m_pFlashTimer->isActive()) m_pFlashTimer->start();
    } else {
        m_pFlashTimer->stop();
        m_bFlashOn = true;
    }
    update();
}

CLabel& CLabel::FlashText(bool flash) {
    m_bFlashText = flash;
    UpdateFlashTimer();
    return *this;
}

CLabel& CLabel::FlashBackground(bool flash) {
    m_bFlashBack = flash;
    UpdateFlashTimer();
    return *this;
}

void CLabel::On_FlashTick() {
    m_bFlashOn = !m_bFlashOn;
    update();
}

// Link and mail link exclude each other, and both calls write m_bNotify, so the later one decides.
// The hand replaces only the plain arrow, so another cursor set earlier through SetLinkCursor
// stays.
CLabel& CLabel::SetLink(bool link, bool notify) {
    m_bLink = link;
    m_bNotify = notify;
    if (link) {
        m_bMailLink = false;
        if (cursor().shape() == Qt::ArrowCursor) setCursor(Qt::PointingHandCursor);
    } else if (!m_bMailLink) {
        unsetCursor();
    }
    return *this;
}

CLabel& CLabel::SetLinkCursor(const QCursor& cursor) {
    setCursor(cursor);
    return *this;
}

CLabel& CLabel::SetHyperLink(const QString& address) {
    m_sHyperLink = address;
    return *this;
}

CLabel& CLabel::SetMailLink(bool mail, bool notify) {
    m_bMailLink = mail;
    m_bNotify = notify;
    if (mail) {
        m_bLink = false;
        if (cursor().shape() == Qt::ArrowCursor) setCursor(Qt::PointingHandCursor);
    } else if (!m_bLink) {
        unsetCursor();
    }
    return *this;
}

CLabel& CLabel::SetFont3D(bool on, Type3D type) {
    m_b3D = on;
    m_3DType = type;
    update();
    return *this;
}

CLabel& CLabel::SetText3DHiliteColor(const QColor& color) {
    m_HiliteColor = color;
    update();
    return *this;
}

CLabel& CLabel::SetRotationAngle(int degrees) {
    // Keeps the sign: 450 becomes 90 and -90 stays -90.
    m_iRotation = degrees % 360;
    update();
    return *this;
}

CLabel& CLabel::SetFontInfo(const QFont& f) {
    setFont(f);
    update();
    return *this;
}

CLabel& CLabel::SetFontName(const QString& face, int charSet) {
    m_iCharSet = charSet;
    return SetFontName(face);
}

QString CLabel::CheckedMailAddress(const QString& text) {
    // One address, nothing a mail program would read as headers or a
    // second recipient.
    static const QRegularExpression kAddress(
        QStringLiteral("^[A-Za-z0-9._%+-]{1,64}@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,}$"));
    // Trimmed before the match also because $ would accept a newline at the end.
    const QString address = text.trimmed();
    return address.size() <= 254 && kAddress.match(address).hasMatch() ? address : QString();
}

void CLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    if (!m_bLink && !m_bMailLink) return;
    // With notify on, the owner handles the click and the label opens nothing itself.
    if (m_bNotify) {
        emit clicked();
        return;
    }
    if (m_bMailLink) {
        const QString address = CheckedMailAddress(text());
        ShellOpenBackend* desktop = ShellOpen::GetInstance()->Backend();
        if (address.isEmpty() || !desktop) {
            qDebug("CLabel , not a mail address: nothing opened");
            return;
        }
        desktop->OpenUrl(QUrl(QStringLiteral("mailto:") + address));
        return;
    }
    // Without an address from SetHyperLink the label's text is taken as the link.
    const QString target = m_sHyperLink.isEmpty() ? text() : m_sHyperLink;
    if (!ShellOpen::GetInstance()->OpenLink(target)) qDebug("CLabel , link refused");
}
