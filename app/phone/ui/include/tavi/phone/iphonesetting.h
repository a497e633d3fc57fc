// iPhoneSetting: the phone page of the home page. It lists the devices the
// phone proxy found, eight to a page, in reused device rows (iPhoneItem)
// that connect, disconnect or cancel; switches the automatic connection of
// paired devices; opens the set-up wizard for a manual connection; carries
// four help buttons whose requests (iSettingStatus) the home page carries
// out; and asks for the PIN when a phone refuses the stored one, with one
// PIN dialog per player run modal. Every status or list change of the
// proxy rebuilds the page. The settings (the automatic-connection option,
// the user status) and the shell-open layer (the game manuals) are handed
// in and outlive the page. GUI thread only.
#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class AppInfo;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class PinCodeDlg;
class ShellOpen;
class TAVIMsgBox;
class iPhoneItem;

namespace tavi::phone {

// The page's repeats; tests shorten them.
struct PhonePageTimings {
    int searchingMs = 200;  // one more searching dot
};

}  // namespace tavi::phone

class iPhoneSetting : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 870;
    static constexpr int kHeight = 416;
    static constexpr int kRowsPerPage = 8;

    iPhoneSetting(AppInfo& info, ShellOpen& shell, QWidget* parent = nullptr,
                  tavi::phone::PhonePageTimings timings = {});
    ~iPhoneSetting() override;

    // Rebuilds the page from the proxy's devices; the argument is unused.
    void refreshItems(int iUnused);
    // The player-1 PIN prompt or the message box is up.
    bool IsPromptVisible() const;
    // Hides the message box; cancels the player-1 PIN prompt.
    void ClosePinPrompt();
    bool IsPinPromptActive() const { return m_bPinPromptActive; }
    // Starts (true) or stops and clears the searching dots.
    void ShowSearching(bool bShow);

    // Read-outs for the home page's and the page's tests.
    int PageCount() const { return m_iPageCount; }
    int Page() const { return m_iPage; }
    iPhoneItem* Row(int i) const { return m_PageItems.at(static_cast<size_t>(i)); }
    QString PlayerAddress(const QString& sKey) const { return m_mapPlayer.value(sKey); }
    QLabel* PageIndicator() const { return m_pPageLabel; }
    QPushButton* NextPageButton() const { return m_pNext; }
    QPushButton* PrevPageButton() const { return m_pPrev; }
    QLabel* SearchingDots() const { return m_pSearching; }
    QTimer* SearchingTimer() const { return m_pSearchTimer; }
    QPushButton* AutoConnectButton() const { return m_pAutoConnect; }
    QPushButton* ManualButton() const { return m_pManual; }
    QPushButton* HelpButton(int id) const;
    PinCodeDlg* PinDialog(int iPlayer) const { return m_PinDlg.at(iPlayer == 1 ? 1 : 0).get(); }

signals:
    // Requests to the home page (codes 1 to 6).
    void iSettingStatus(int iStatus);

public slots:
    void On_iPhoneItem_Clicked(int eType, int nIndex);
    void On_StatusChangedEvent(int iStatus);
    void On_DeviceChangedEvent(QString strName, int iStatus);
    void On_PinErrorEvent();
    void On_ButtonClicked(int id);
    void On_RefreshSearching();
    void On_Manually();
    void On_ChangeConnectStatus();
    void On_NextConnectPage();
    void On_PreConnectPage();
    void On_OpenManual();
    void On_StatusChangedEvent_2P(int iStatus);
    void On_DeviceChangedEvent_2P(QString strName, int iStatus);
    void On_PinErrorEvent_2P();
    // Shows the QR code in the message box; nothing while the QR-code
    // button is hidden (it is created hidden) or the box is up.
    void On_QRCodeClick();

private:
    void BuildUi();
    void StyleAutoConnect();
    void PinPrompt(int iPlayer);
    TAVIMsgBox* MsgBox();

    AppInfo& m_Info;
    ShellOpen& m_Shell;
    const tavi::phone::PhonePageTimings m_Timings;
    int m_iPageCount = 1;
    int m_iPage = 1;
    bool m_bPinPromptActive = false;
    std::array<std::unique_ptr<PinCodeDlg>, 2> m_PinDlg;
    std::array<iPhoneItem*, kRowsPerPage> m_PageItems{};
    QMap<QString, QString> m_mapPlayer;
    // The shared box may go before this page: held guarded.
    QPointer<TAVIMsgBox> m_pMsgBox;

    QLabel* m_pFrame = nullptr;
    QLabel* m_pBar = nullptr;
    QLabel* m_pSearchTitle = nullptr;
    QLabel* m_pListCaption = nullptr;
    QLabel* m_pSearching = nullptr;
    QPushButton* m_pManual = nullptr;
    QPushButton* m_pAutoConnect = nullptr;
    QLabel* m_pAutoCaption = nullptr;
    QPushButton* m_pQRCode = nullptr;
    QLabel* m_pPageView = nullptr;
    QLabel* m_pPageLabel = nullptr;
    QPushButton* m_pNext = nullptr;
    QPushButton* m_pPrev = nullptr;
    QGroupBox* m_pHelpBox = nullptr;
    QButtonGroup* m_pHelpGroup = nullptr;
    QTimer* m_pSearchTimer = nullptr;
};
