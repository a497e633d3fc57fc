// PinCodeDlg: asks for a phone's 4-digit PIN after the phone refused the
// stored one. The phone page owns one per player, prepares it with the
// device's kind and name and runs it modal. The dialog checks the text
// itself (messages through the shared message box) and closes only with a
// PIN of at most four digits (result 1), on Cancel (-2) or on Escape (0).
// It runs modal to the main window only, so the program's other windows
// (on X11 the tray icon is one) still take clicks; the main window taking
// the focus meanwhile hands it back. Whenever it becomes the active window
// the focus is in the PIN field with the text kept from last time
// selected, and Return is OK's. Frameless; a left-button drag moves it.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWindow;

class PinCodeDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kResultOK = 1;
    static constexpr int kResultCancel = -2;

    PinCodeDlg();
    ~PinCodeDlg() override;

    // Android (2) gets its own background; any other kind the phone's.
    void SetDeviceKind(int iKind);
    // The name, escaped, in white between square brackets.
    void SetDeviceName(const QString& sName);
    // The typed text as an unsigned decimal number; 0 when it does not convert.
    unsigned int GetPinCode() const;
    // As Cancel: the phone page ends an open prompt when the program exits.
    void CancelPrompt();
    // Runs the prompt modal to owner's window (blocked while it runs, and
    // the prompt's transient parent) and to no other window; the result.
    // When owner's window becomes active meanwhile, the focus goes back to
    // the program's window focused last before it (a box shown after the
    // prompt), else to the newest modal window. The dialog keeps no Qt
    // parent.
    int ExecModalTo(QWidget* owner);

    QLineEdit* PinField() const { return m_pPin; }
    QLabel* NameLabel() const { return m_pName; }
    QLabel* Background() const { return m_pBackground; }
    QPushButton* OKButton() const { return m_pOK; }
    QPushButton* CancelButton() const { return m_pCancel; }
    QString BackgroundPicture() const { return m_sBackground; }

public slots:
    void OnOK();
    void OnCancel();

protected:
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ShowMessage(const QString& sText);
    void ReturnFocus();
    void FocusPin();

    bool m_bDragging = false;
    QPoint m_DragOffset;
    QString m_sBackground;
    QLabel* m_pBackground = nullptr;
    QLabel* m_pName = nullptr;
    QLineEdit* m_pPin = nullptr;
    QPushButton* m_pOK = nullptr;
    QPushButton* m_pCancel = nullptr;
    // While a run lasts: the program's window other than the owner's that
    // had the focus last.
    QPointer<QWindow> m_LastFocus;
};
