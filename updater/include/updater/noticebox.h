// The updater's message box: a modal box with custom button texts, an
// auto-close countdown shown on its default button, and a close on request
// (a newer notice replaces it).
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

class QAbstractButton;
class QTimer;

class NoticeBox : public QMessageBox {
    Q_OBJECT

public:
    // Results of Run().
    static constexpr int kIdOk = 1;                // the standard button (no custom texts)
    static constexpr int kIdCancel = 2;            // closed without a button
    static constexpr int kFirstCustomButton = 23;  // the first custom button; 24 the second ...
    static constexpr int kClosedByRequest = 9002;  // CloseByRequest()

    // style: the icon and top-most flags of BoxStyle. buttons: custom button
    // texts separated by "\n" (none: one standard OK button); the first is
    // the default. autoCloseSeconds > 0 presses the default button when it
    // has counted down.
    NoticeBox(QWidget* parent, const QString& caption, const QString& text, int style, const QString& buttons,
              int autoCloseSeconds);

    // Shows the box modally; the id of the button that closed it.
    int Run();
    void CloseByRequest();

    int SecondsLeft() const { return m_SecondsLeft; }
    QList<QAbstractButton*> CustomButtons() const { return m_CustomButtons; }

signals:
    // The box is on screen (the component's "created" notice to its parent).
    void BoxCreated(QWidget* box);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnCountdown();
    void ShowCountdown();

    QList<QAbstractButton*> m_CustomButtons;
    QList<QString> m_ButtonTexts;
    QAbstractButton* m_pDefault = nullptr;
    QString m_DefaultText;
    QTimer* m_pCountdown = nullptr;
    int m_SecondsLeft = 0;
    bool m_bCreatedSent = false;
};

// Inserts line feeds into text so that, measured with the application's
// font, no line is wider than width pixels. Breaks go before characters that
// are not word characters (blanks, commas, ideographs ...); the character at
// a break follows the line feed and is not measured. Word characters: ASCII
// letters and digits, the Latin-1 letters U+00C0..U+00FE except U+00D7 and
// U+00F7, U+00B5, U+00BF, U+00AE, the apostrophe, the double quote, "?" and
// ".". Existing line feeds start new lines.
QString WrapTextToWidth(const QString& text, int width);
