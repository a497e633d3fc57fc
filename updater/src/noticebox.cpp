/*
 * Shows a message box with buttons of the caller's choice and an optional countdown, and breaks
 * long text into lines. The constructor sets up icon, buttons and timer; Run starts the countdown,
 * blocks in an event loop and turns the outcome into a result code. BoxCreated hands the box to a
 * listener when it is first shown, and CloseByRequest ends Run from inside that loop.
 */
#include <updater/noticebox.h>

#include <updater/context.h>
#include <updater/textfile.h>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

NoticeBox::NoticeBox(QWidget* parent, const QString& caption, const QString& text, int style,
                     const QString& buttons, int autoCloseSeconds)
    : QMessageBox(parent) {
    setWindowTitle(caption);
    setText(text);
    setTextFormat(Qt::PlainText);
    switch (style & kMbIconMask) {
    case kMbIconInformation: setIcon(QMessageBox::Information); break;
    case kMbIconExclamation: setIcon(QMessageBox::Warning); break;
    case kMbIconQuestion: setIcon(QMessageBox::Question); break;
    case kMbIconStop: setIcon(QMessageBox::Critical); break;
    default: setIcon(QMessageBox::NoIcon); break;
    }
    if (style & kMbTopmost) setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Modal to its parent only: the progress window's Cancel stays usable.
    if (parent) setWindowModality(Qt::WindowModal);

    QStringList texts;
    SplitText(buttons, QStringLiteral("\n"), texts);
    for (const QString& t : texts) {
        QPushButton* b =
            addButton(t, m_CustomButtons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        // The position in this list becomes the result code in Run, so the order of the texts
        // counts, not where the style places the buttons.
        m_CustomButtons.append(b);
        m_ButtonTexts.append(t);
    }
    if (m_CustomButtons.isEmpty()) {
        m_pDefault = addButton(QMessageBox::Ok);
    } else {
        m_pDefault = m_CustomButtons.first();
    }
    // Kept without the countdown, so that ShowCountdown builds "OK (3)" and then "OK (2)" from it
    // instead of adding to the last label.
    m_DefaultText = m_pDefault->text();
    setDefaultButton(qobject_cast<QPushButton*>(m_pDefault));

    if (autoCloseSeconds > 0) {
        m_SecondsLeft = autoCloseSeconds;
        m_pCountdown = new QTimer(this);
        // The seconds shown are whole seconds: a coarse timer runs up to a
        // twentieth early on every tick, and the early part adds up.
        m_pCountdown->setTimerType(Qt::PreciseTimer);
        m_pCountdown->setInterval(1000);
        connect(m_pCountdown, &QTimer::timeout, this, &NoticeBox::OnCountdown);
        ShowCountdown();
    }
}

int NoticeBox::Run() {
    if (m_pCountdown) m_pCountdown->start();
    const int code = exec();
    if (m_pCountdown) m_pCountdown->stop();
    // Tested first, because a box closed by request has no clicked button and would otherwise
    // count as cancelled.
    if (code == kClosedByRequest) return kClosedByRequest;
    QAbstractButton* clicked = clickedButton();
    const qsizetype index = m_CustomButtons.indexOf(clicked);
    if (index >= 0) return kFirstCustomButton + static_cast<int>(index);
    if (clicked && clicked == m_pDefault) return kIdOk;
    return kIdCancel;
}

void NoticeBox::CloseByRequest() { done(kClosedByRequest); }

void NoticeBox::showEvent(QShowEvent* event) {
    QMessageBox::showEvent(event);
    // A box can be shown more than once, but the signal goes out the first time only.
    if (!m_bCreatedSent) {
        m_bCreatedSent = true;
        emit BoxCreated(this);
    }
}

// From 3 the label goes to 2 and 1; the third tick reaches 0, restores the plain text and presses
// the default button, so Run returns as after a real click.
void NoticeBox::OnCountdown() {
    if (m_SecondsLeft > 0) --m_SecondsLeft;
    if (m_SecondsLeft > 0) {
        ShowCountdown();
        return;
    }
    m_pCountdown->stop();
    m_pDefault->setText(m_DefaultText);
    m_pDefault->click();
}

void NoticeBox::ShowCountdown() {
    m_pDefault->setText(m_DefaultText + QStringLiteral(" (") + QString::number(m_SecondsLeft) +
                        QLatin1Char(')'));
}

// ---------------------------------------------------------------------------

namespace {

bool IsWordChar(QChar ch) {
    const char16_t c = ch.unicode();
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return true;
    if (c >= 0x00C0 && c <= 0x00FE && c != 0x00D7 && c != 0x00F7) return true;
    // Quotes, question mark and full stop count as part of a word, so WrapTextToWidth does not
    // note them as places to break.
    return c == 0x00B5 || c == 0x00BF || c == 0x00AE || c == u'\'' || c == u'"' || c == u'?' || c == u'.';
}

}  // namespace

QString WrapTextToWidth(const QString& text, int width) {
    const QFontMetrics metrics(QGuiApplication::font());
    QString out = text;
    qsizetype lineStart = 0;
    qsizetype breakAt = 0;
    qsizetype pos = 0;
    while (pos < out.size()) {
        const QChar c = out[pos];
        if (c == QLatin1Char('\n')) {
            lineStart = pos + 1;
            breakAt = pos + 2;
            ++pos;
            continue;
        }
        if (!IsWordChar(c)) breakAt = pos;
        const int w = metrics.horizontalAdvance(out.mid(lineStart, pos - lineStart + 1));
        if (w > width) {
            // The break position never lies past the character just measured.
            breakAt = std::min(breakAt, out.size());
            // The break goes in front of the noted character, which then opens the next line and
            // is left out of the measuring. "ab cd" cut at index 2 becomes "ab", a newline and "
            // cd", and measuring goes on at index 4, the c.
            out.insert(breakAt, QLatin1Char('\n'));
            lineStart = breakAt + 2;
            pos = breakAt + 2;
            breakAt += 3;
        } else {
            ++pos;
        }
    }
    return out;
}
