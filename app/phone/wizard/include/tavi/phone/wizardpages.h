// The connection wizard's pages. Each keeps the id Next leads to in
// m_iNextId; the pages talk to each other through the wizard's fields
// ("ConnectManaul", "PlayerIndex", "DeviceName", "ManualDevice", "ManualIP",
// "PinCode") and to the phone proxy through a WizardLink. GUI thread only.
#pragma once

#include <tavi/phone/wizard.h>
#include <tavi/phone/wizardlink.h>

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMovie;
class QPushButton;
class ShellOpen;
class TAVIMsgBox;

// Welcome page (id 0); its links open through the shell-open layer, which
// outlives it.
class Info_1Page : public WizardPage {
    Q_OBJECT

public:
    explicit Info_1Page(ShellOpen& shell, QWidget* parent = nullptr);
    ~Info_1Page() override;
    int NextId() override;
    QLabel* TextLabel() const { return m_pText; }

signals:
    void ChangeBgPicture(int iPlayerIndex);

public slots:
    void OnLinkActivated(const QString& sLink);

protected:
    void showEvent(QShowEvent* event) override;

private:
    ShellOpen& m_Shell;
    int m_iNextId = 1;
    QLabel* m_pText = nullptr;
    QLabel* m_pPicture = nullptr;
};

// Introduction to the phone app (id 2); its links are the way on.
class Info_2Page : public WizardPage {
    Q_OBJECT

public:
    explicit Info_2Page(QWidget* parent = nullptr);
    ~Info_2Page() override;
    int NextId() override;
    QLabel* TextLabel() const { return m_pText; }

public slots:
    void OnLinkActivated(const QString& sLink);

protected:
    void showEvent(QShowEvent* event) override;

private:
    int m_iNextId = 3;
    QLabel* m_pText = nullptr;
};

// Both ends must be set up (id 3).
class InfoPage : public WizardPage {
    Q_OBJECT

public:
    explicit InfoPage(QWidget* parent = nullptr);
    ~InfoPage() override;
    int NextId() override;

public slots:
    void OnLinkActivated(const QString& sLink);

private:
    int m_iNextId = 4;
    QLabel* m_pText = nullptr;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pPicture = nullptr;
};

// Step 1 on the phone (id 4); its links open through the shell-open
// layer, which outlives it.
class Tip2Page : public WizardPage {
    Q_OBJECT

public:
    explicit Tip2Page(ShellOpen& shell, QWidget* parent = nullptr);
    ~Tip2Page() override;
    int NextId() override;
    QLabel* TextLabel() const { return m_pText; }
    QLabel* TitleLabel() const { return m_pTitle; }
    QString PictureName() const { return m_strPicture; }

public slots:
    void OnLinkActivated(const QString& sLink);

protected:
    void showEvent(QShowEvent* event) override;

private:
    ShellOpen& m_Shell;
    int m_iNextId = 5;
    QLabel* m_pText = nullptr;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pPicture = nullptr;
    QString m_strPicture;
};

// Step 2 on the phone (id 5).
class Tip2_2Page : public WizardPage {
    Q_OBJECT

public:
    explicit Tip2_2Page(QWidget* parent = nullptr);
    ~Tip2_2Page() override;
    int NextId() override;
    QLabel* TextLabel() const { return m_pText; }
    QString PictureName() const { return m_strPicture; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    int m_iNextId = 6;
    QLabel* m_pText = nullptr;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pPicture = nullptr;
    QString m_strPicture;
};

// The device kind and the player (id 1).
class SelectDevicePage : public WizardPage {
    Q_OBJECT

public:
    explicit SelectDevicePage(WizardLink* pLink, QWidget* parent = nullptr);
    ~SelectDevicePage() override;
    int NextId() override;
    // Connects the first free Zeb controller of the device list for the
    // player: 0 done, -1 none.
    int ConnectZebController(int iPlayer);
    QLabel* TitleLabel() const { return m_pTitle; }

signals:
    void ChangeBgPicture(int iPlayerIndex);

public slots:
    void OnLinkActivated(const QString& sLink);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // 0 or 1 for the first player whose status is 0 or 9, else -1.
    int FreePlayer() const;

    QPointer<WizardLink> m_pLink;
    int m_iNextId = 9;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pPicture = nullptr;
    QLabel* m_pIPhone = nullptr;
    QLabel* m_pAndroid = nullptr;
    QLabel* m_pJoystick = nullptr;
    QLabel* m_pNote = nullptr;
};

// The found phones (id 6).
class DevicesPage : public WizardPage {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 34;
    static constexpr int kMaxHeight = 180;

    explicit DevicesPage(WizardLink* pLink, QWidget* parent = nullptr);
    ~DevicesPage() override;
    int NextId() override;
    bool IsComplete() override;
    void refreshList();
    QListWidget* List() const { return m_pList; }
    QPushButton* ManualButton() const { return m_pManual; }

public slots:
    void OnItemClicked(QListWidgetItem* item);
    void OnDeviceChanged(QString strName, int status);
    void OnSetupManual();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<WizardLink> m_pLink;
    int m_iNextId = 7;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pDesc = nullptr;
    QLabel* m_pListBg = nullptr;
    QLabel* m_pCaption = nullptr;
    QListWidget* m_pList = nullptr;
    QPushButton* m_pManual = nullptr;
};

// The phone's IPv4 address, typed or shown (id 7).
class IPAddressPage : public WizardPage {
    Q_OBJECT

public:
    explicit IPAddressPage(WizardLink* pLink, QWidget* parent = nullptr);
    ~IPAddressPage() override;
    int NextId() override;
    bool ValidatePage() override;
    bool IsComplete() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void UpdatePicture();
    QLineEdit* AddressField(int i) const { return (i >= 0 && i < 4) ? m_edtIP[i] : nullptr; }
    QLabel* TitleLabel() const { return m_pTitle; }

public slots:
    void OnedtIP_1Changed(const QString& sCurString);
    void OnedtIP_2Changed(const QString& sCurString);
    void OnedtIP_3Changed(const QString& sCurString);
    void OnedtIP_4Changed(const QString& sCurString);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetFields(const QStringList& parts, bool bEnabled);

    QPointer<WizardLink> m_pLink;
    int m_iNextId = 8;
    QLineEdit* m_edtIP[4] = {};
    QLineEdit*& m_edtIP_1 = m_edtIP[0];
    QLineEdit*& m_edtIP_2 = m_edtIP[1];
    QLineEdit*& m_edtIP_3 = m_edtIP[2];
    QLineEdit*& m_edtIP_4 = m_edtIP[3];
    QLabel* m_pTitle = nullptr;
    QLabel* m_pDesc = nullptr;
    QLabel* m_pPicture = nullptr;
};

// One network adapter's first IPv4 address and mask, dotted.
struct WizardAdapter {
    QString address;
    QString mask;
};
// Fills the adapter list; false when the system cannot list its adapters.
using WizardAdapterSource = std::function<bool(QList<WizardAdapter>&)>;
// The system's adapters from QNetworkInterface, the loopback adapter last.
bool ReadSystemAdapters(QList<WizardAdapter>& adapters);

// The PIN the phone app shows (id 8). Each time it shows, and again once
// its subnet warning is answered, the focus is in the PIN field with the
// whole text selected, so the digits typed replace it.
class PinCodePage : public WizardPage {
    Q_OBJECT

public:
    explicit PinCodePage(WizardLink* pLink, QWidget* parent = nullptr);
    ~PinCodePage() override;
    int NextId() override;
    bool ValidatePage() override;
    bool IsComplete() override;
    void UpdateDeviceTexts();
    bool IsSameSubnet();
    // Tests hand in their own adapters.
    void SetAdapterSource(WizardAdapterSource source) { m_AdapterSource = std::move(source); }
    QLineEdit* PinField() const { return m_pPin; }
    QLabel* TitleLabel() const { return m_pTitle; }
    QString LocalAddress() const { return m_strLocalIP; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FocusPin();

    QPointer<WizardLink> m_pLink;
    int m_iNextId = 11;
    QLineEdit* m_pPin = nullptr;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pHint = nullptr;
    QLabel* m_pPic1 = nullptr;
    QLabel* m_pPic2 = nullptr;
    QLabel* m_pCaption1 = nullptr;
    QLabel* m_pCaption2 = nullptr;
    QString m_strLocalIP;
    WizardAdapterSource m_AdapterSource = ReadSystemAdapters;
};

// How to prepare the Zeb controller, with an animation (id 9).
class Zeb_Intro01_Page : public WizardPage {
    Q_OBJECT

public:
    explicit Zeb_Intro01_Page(QWidget* parent = nullptr);
    ~Zeb_Intro01_Page() override;
    int NextId() override;
    QLabel* TextLabel() const { return m_pText; }
    QLabel* TitleLabel() const { return m_pTitle; }
    QMovie* Movie() const { return m_pMovie; }

public slots:
    void OnLinkActivated(const QString& sLink);

private:
    int m_iNextId = 10;
    QLabel* m_pText = nullptr;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pAnimation = nullptr;
    QMovie* m_pMovie = nullptr;
};

// Waits until the wizard's player has its controller connected (id 10).
class Zeb_Intro02_Page : public WizardPage {
    Q_OBJECT

public:
    explicit Zeb_Intro02_Page(WizardLink* pLink, QWidget* parent = nullptr);
    ~Zeb_Intro02_Page() override;
    int NextId() override;
    bool IsComplete() override;
    QLabel* TextLabel() const { return m_pText; }
    QLabel* TitleLabel() const { return m_pTitle; }
    QMovie* Movie() const { return m_pMovie; }

public slots:
    void OnLinkActivated(const QString& sLink);
    void OnStatusChanged(int status);

private:
    void ConnectStatus(int iPlayer);
    void DisconnectStatus(int iPlayer);

    QPointer<WizardLink> m_pLink;
    int m_iNextId = 12;
    // The player whose status signal the page last let go.
    int m_iPlayer = 0;
    QLabel* m_pText = nullptr;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pAnimation = nullptr;
    QMovie* m_pMovie = nullptr;
};

// Connects and waits for the outcome (id 11).
class ConnPage : public WizardPage {
    Q_OBJECT

public:
    explicit ConnPage(WizardLink* pLink, QWidget* parent = nullptr);
    ~ConnPage() override;
    int NextId() override;
    bool ValidatePage() override;
    bool IsComplete() override;
    int PlayerIndex() const { return m_iPlayerIndex; }

public slots:
    void OnStatusChanged(int status);
    void OnPinErrorEvent();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ConnectSignals();
    void DisconnectSignals();
    void ShowWarning(const QString& strText);

    QPointer<WizardLink> m_pLink;
    int m_iNextId = 12;
    int m_iPlayerIndex = 0;
    QLabel* m_pLabel = nullptr;
};

// Success (id 12).
class FinishPage : public WizardPage {
    Q_OBJECT

public:
    explicit FinishPage(WizardLink* pLink, QWidget* parent = nullptr);
    ~FinishPage() override;
    int NextId() override;
    QLabel* TextLabel() const { return m_pText; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<WizardLink> m_pLink;
    int m_iNextId = -1;
    QString m_strTemplate;
    QLabel* m_pHeading = nullptr;
    QLabel* m_pText = nullptr;
    QLabel* m_pPicture = nullptr;
};
