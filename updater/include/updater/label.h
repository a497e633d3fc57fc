// CLabel: a static text that draws its own text and background, used for
// the progress window's two labels. Its setters return the label so that
// calls chain. Defaults: text in the window-text colour, background in the
// button-face colour (both from the palette, so they follow colour changes),
// the label's own font, and a word ellipsis when the text does not fit.
#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QString>

class QTimer;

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

    // Flashing text or background: shown and hidden in turn every 500 ms.
    CLabel& FlashText(bool flash);
    CLabel& FlashBackground(bool flash);
    // A link: a click opens the link address (the text when none is set)
    // through the shell-open layer, or, with notify, only emits clicked().
    CLabel& SetLink(bool link, bool notify = false);
    CLabel& SetLinkCursor(const QCursor& cursor);
    CLabel& SetHyperLink(const QString& address);
    // A mail link: a click opens "mailto:" followed by the text, when the
    // text is a plain mail address.
    CLabel& SetMailLink(bool mail, bool notify = false);
    // Raised or sunken 3-D text: a second drawing, one pixel off, in the
    // highlight colour (white unless set).
    enum Type3D { Raised, Sunken };
    CLabel& SetFont3D(bool on, Type3D type = Raised);
    CLabel& SetText3DHiliteColor(const QColor& color);
    // The text turned by whole degrees counter-clockwise, drawn centred.
    CLabel& SetRotationAngle(int degrees);
    // The whole font description at once.
    CLabel& SetFontInfo(const QFont& font);
    // Face and character set. Qt picks the glyphs of every script itself;
    // the character set is kept for those who ask.
    CLabel& SetFontName(const QString& face, int charSet);
    int CharSet() const { return m_iCharSet; }

    // The text as drawn in the current width (after the word ellipsis).
    QString DisplayedText() const;

    // Read by tests.
    QTimer* FlashTimer() const { return m_pFlashTimer; }
    bool IsTextShown() const { return !m_bFlashText || m_bFlashOn; }
    bool IsBackgroundShown() const { return !m_bTransparent && (!m_bFlashBack || m_bFlashOn); }
    int RotationAngle() const { return m_iRotation; }
    // The mail address of a mail link's click; empty when the text is none.
    static QString CheckedMailAddress(const QString& text);

signals:
    // A click on a link that notifies instead of opening.
    void clicked();

public slots:
    // The flash timer's tick.
    void On_FlashTick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor m_BkColor;        // invalid: the palette's button face
    QColor m_GradientColor;  // invalid: no gradient
    QColor m_TextColor;      // invalid: the palette's window text
    bool m_bTransparent = false;
    bool m_bAutoSize = false;
    bool m_bWordEllipsis = true;
    bool m_bBorder = false;
    bool m_bSunken = false;
    QTimer* m_pFlashTimer = nullptr;
    bool m_bFlashText = false;
    bool m_bFlashBack = false;
    bool m_bFlashOn = true;
    bool m_bLink = false;
    bool m_bMailLink = false;
    bool m_bNotify = false;
    QString m_sHyperLink;
    bool m_b3D = false;
    Type3D m_3DType = Raised;
    QColor m_HiliteColor = Qt::white;
    int m_iRotation = 0;
    int m_iCharSet = 1;  // the default character set

    void UpdateFlashTimer();
};
