// CLabel: a static text that draws its own text and background, used for
// the progress window's two labels. Its setters return the label so that
// calls chain. Defaults: text in the window-text colour, background in the
// button-face colour (both from the palette, so they follow colour changes),
// the label's own font, and a word ellipsis when the text does not fit.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

class CLabel : public QLabel {
    Q_OBJECT

public:
    explicit CLabel(QWidget* parent = nullptr);

    // Background colour; with a valid gradient colour, a horizontal gradient
    // from the first to it, drawn in at most 100 bands.
    CLabel& SetBkColor(const QColor& color, const QColor& gradient = QColor());
    CLabel& SetTextColor(const QColor& color);
    // Resizes to the text first when auto-size is on, then redraws.
    CLabel& SetText(const QString& text);
    CLabel& SetFontBold(bool bold);
    CLabel& SetFontName(const QString& face);
    CLabel& SetFontUnderline(bool underline);
    CLabel& SetFontItalic(bool italic);
    CLabel& SetFontSize(int points);
    CLabel& SetSunken(bool sunken);
    CLabel& SetBorder(bool border);
    CLabel& SetTransparent(bool transparent);
    CLabel& SetAutoSize(bool autoSize);
    CLabel& SetWordEllipsis(bool ellipsis);

    // The text as drawn in the current width (after the word ellipsis).
    QString DisplayedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_BkColor;        // invalid: the palette's button face
    QColor m_GradientColor;  // invalid: no gradient
    QColor m_TextColor;      // invalid: the palette's window text
    bool m_bTransparent = false;
    bool m_bAutoSize = false;
    bool m_bWordEllipsis = true;
    bool m_bBorder = false;
    bool m_bSunken = false;
};
