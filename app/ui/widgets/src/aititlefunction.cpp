/*
 * Draws a push button as a picture, set through its style sheet, with a word-wrapped caption on a
 * strip along the bottom edge that SetSize places again for each new size.
 */
#include <tavi/ui/aititlefunction.h>

#include <QLabel>

aiTitleFunction::aiTitleFunction(QWidget* parent) : QPushButton(parent) {
    m_pCaption = new QLabel(this);
    m_pCaption->setAlignment(Qt::AlignCenter);
    m_pCaption->setWordWrap(true);
    // White on a darkened strip: readable on a picture of any colour.
    m_pCaption->setStyleSheet(
        QStringLiteral("QLabel{color: white; font-weight: bold; background: rgba(0, 0, 0, 110)}"));
    setFocusPolicy(Qt::NoFocus);
    SetSize(width(), height());
}

void aiTitleFunction::SetSize(int w, int h) {
    resize(w, h);
    // The strip takes a third of the height while that is at most 30, otherwise a fixed 50: h = 90
    // gives 30, h = 93 gives 50.
    const int c = h / 3;
    if (c <= 30)
        m_pCaption->setGeometry(0, h - c, w, c);
    else
        m_pCaption->setGeometry(0, h - 50, w, 50);
}

void aiTitleFunction::SetCaption(const QString& text) { m_pCaption->setText(text); }

void aiTitleFunction::SetPicture(const QString& path) {
    setStyleSheet(QStringLiteral("QPushButton{border: 0px; border-image: url(") + path +
                  QStringLiteral(")}"));
}
