// iPhoneSetting: the phone page of the home page. This host gives the home
// page what it creates and asks: the page itself (870 x 416), its request
// signal, the refresh on a page switch, the Ctrl+Q QR code and the prompt
// queries at exit. The device rows, paging, automatic connection and the
// PIN prompt come with the page's own build-out. GUI thread only.
#pragma once

#include <QWidget>

class QPushButton;

class iPhoneSetting : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 870;
    static constexpr int kHeight = 416;

    explicit iPhoneSetting(QWidget* parent = nullptr);
    ~iPhoneSetting() override;

    // Rebuilds the page from the proxy's devices; the argument is unused.
    void refreshItems(int iUnused);
    // The player-1 PIN prompt or the message box is up.
    bool IsPromptVisible() const;
    // Hides the message box; cancels the player-1 PIN prompt.
    void ClosePinPrompt();
    bool IsPinPromptActive() const { return m_bPinPromptActive; }

    // For the home page's tests: how often the page was refreshed.
    int RefreshCount() const { return m_iRefreshCount; }
    QPushButton* QRCodeButton() const { return m_pQRCode; }

signals:
    // Requests to the home page (codes 1 to 6).
    void iSettingStatus(int iStatus);

public slots:
    // Shows the QR code in the message box; nothing while the QR-code
    // button is hidden (it is created hidden) or the box is up.
    void On_QRCodeClick();

private:
    QPushButton* m_pQRCode = nullptr;
    bool m_bPinPromptActive = false;
    int m_iRefreshCount = 0;
};
