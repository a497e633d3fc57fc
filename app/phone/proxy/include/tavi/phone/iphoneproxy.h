// iPhoneProxy: the main program's phone proxy, one per process, living on
// the GUI thread without a lock. It owns both players' connection threads
// and state, the discovery object and the Zeb controller link, uses the two
// phone link library objects, and turns the libraries' callbacks into
// queued signals and player statuses that the pages follow.
//
// The libraries call back on their own threads, possibly after the proxy
// is gone (a reader that missed its bounded wait is left behind): every
// callback goes through a process-wide guarded pointer that the destructor
// clears first, so later events are dropped. A running connect is ended
// through the library's Disconnect, never by killing its thread.
#pragma once

#include <tavi/phone/devicerecord.h>

#include <discovery/scoutnet.h>
#include <palmhub/palmlink.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class PhoneConnectionThread;
class iPhoneConnectionThread;
class iPhoneConnectionThread_2P;
class zeb_proxy;
class WizardDlg;
class TAVIMsgBox;
enum class StatusInput : int;
struct StatusRow;

class iPhoneProxy : public QObject {
    Q_OBJECT

public:
    // The proxy, created on first use.
    static iPhoneProxy* GetInstance();
    // Disconnects player 1 and deletes the proxy; nothing when there is none.
    static void ReleaseInstance();
    // Whether the proxy exists, without creating it.
    static bool Exists();

    // The widget pages hang their boxes on (the main window passes its
    // home page).
    void SetMainWindow(QWidget* pWidget);
    void SetMsgBoxParent(QWidget* pWidget);
    QWidget* MainWindow() const { return m_pMainWindow; }

    // Starts finding phones.
    void StartSearch();
    bool IsSearchStarted() const { return m_bSearchStarted; }

    // Connecting and disconnecting; all return 0.
    int ConnectDevice(const DeviceRecord* pDevice, int iPinCode);
    int ConnectDevice_2P(const DeviceRecord* pDevice, int iPinCode);
    int Connect(const QString& strIP, int iPort, int iPinCode, bool bNotify = true);
    int Connect_2P(const QString& strIP, int iPort, int iPinCode, bool bNotify = true);
    int Disconnect();
    int Disconnect_2P();

    // ConnectionStatus of the player: 0 disconnected.
    int GetStatus() const { return m_Status; }
    int GetStatus_2P() const { return m_Status_2P; }
    // The player's records inside the proxy (copy or read at once).
    DeviceRecord* GetCurrentDevice() { return &m_CurrentDevice; }
    DeviceRecord* GetCurrentDevice_2P() { return &m_CurrentDevice_2P; }
    DeviceRecord* GetPrevDevice() { return &m_PrevDevice; }
    DeviceRecord* GetPrevDevice_2P() { return &m_PrevDevice_2P; }
    // The device id as ASCII text: 0 done, 1 buffer below 40 bytes for a
    // phone, -1 no controller, -2 transfer failed.
    int GetUdid(char* pBuffer, int iSize);
    int GetUdid_2P(char* pBuffer, int iSize);
    QString GetUdidString();
    int GetTaviVersion();
    const QList<DeviceRecord*>& GetDeviceList() const { return m_DeviceList; }

    void SetUserInfo(const QString& s1, const QString& s2, const QString& s3, const QString& s4,
                     const QString& s5, const QString& s6);
    // For every player with a connected phone: sends the mode when it
    // differs from the last one sent, or always with bForce.
    void EnableAirMouse(bool bOn, bool bForce);
    void EnableStringMode(bool bOn, bool bForce);

    // Opens the set-up wizard: restart, page, mode (1 or 2 sets
    // "ConnectManaul" to that digit, any other mode to "0").
    void ShowWizardPage(bool bRestart, int iPage, int iMode);
    void CloseWizard();
    bool IsWizardVisible() const;
    bool IsWizardVisible_2P() const { return false; }
    void SetWizardParent(QWidget* pWidget);
    WizardDlg* GetWizard() const;

    // The arguments of the last ShowWizardPage and how many there were.
    struct WizardRequest {
        bool restart = false;
        int page = -1;
        int mode = -1;
    };
    WizardRequest LastWizardRequest() const { return m_LastWizard; }
    int WizardRequestCount() const { return m_iWizardRequests; }

    // The only place a player's status changes: stores it and signals.
    void UpdateStatusByPlayer(int iStatus, int iPlayer);

    // State the pages and the later parts read.
    zeb_proxy* GetZebProxy() const { return m_ZebProxy; }
    bool IsRecoverTimerActive(int iPlayer) const;
    bool IsZebConnected(int iPlayer) const {
        return iPlayer == PLAYER_2P ? m_bZebConnected_2P : m_bZebConnected;
    }
    bool IsAirMouse(int iPlayer) const { return iPlayer == PLAYER_2P ? m_bAirMouse_2P : m_bAirMouse; }
    bool IsStringMode(int iPlayer) const { return iPlayer == PLAYER_2P ? m_bStringMode_2P : m_bStringMode; }
    const JoystickOps& GetJoystickOps(int iPlayer) const {
        return iPlayer == PLAYER_2P ? m_JoystickOps_2P : m_JoystickOps;
    }

    // Set by module loading and unloading.
    bool m_bHaveLoadModule = false;
    bool m_bHaveLoadModule_2P = false;

    // Library callbacks (plain functions; see the class comment).
    static void CbConnectionEvent(int iEvent, void* pUser);
    static void CbConnectionEvent_2P(int iEvent, void* pUser);
    static int GameInfoCallback(int iKind, const char16_t* pText, void* pUser);
    static void DevEnumCallback(TaviDevEnumCBType kind, const char16_t* text1, const char16_t* text2,
                                const char16_t* text3, const char16_t* text4, const char16_t* text5,
                                const char* ip, const char* port, int flag, void* pUser);

signals:
    void DeviceChangedEvent(QString strName, int iStatus);
    void StatusChangedEvent(int iStatus);
    void StatusChangedFromBonJour(int iStatus, int iPlayer);
    void PinErrorEvent();
    void DeviceChangedEvent_2P(QString strName, int iStatus);
    void StatusChangedEvent_2P(int iStatus);
    void PinErrorEvent_2P();
    void WizardFinished();
    void PlayerStatusChanged(int iPlayerIndex, QString sDeviceName, int iStatus);

public slots:
    void On_MsgBoxCloseTimer();
    void On_Timer();
    void On_Timer_2P();
    void On_MsgBoxClicked();
    void On_Timer_Change2PTo1P();
    void On_StatusChanged(int iStatus);
    void On_StatusChanged_2P(int iStatus);
    void On_UpdateStatus(int iStatus);
    void On_UpdateStatus_2P(int iStatus);
    void On_HandleConnectionStatus(int iStatus, int iPlayer = 0);
    void On_ZebStatusChanged(int iStatus);
    void On_ZebStatusChanged_2P(int iStatus);
    void On_UpdateiPhoneService(QList<BonjourRecord> list);
    void On_ZebDeviceChanged(QStringList slNames);

private:
    iPhoneProxy();
    ~iPhoneProxy() override;

    // One player's members, by reference.
    struct Player {
        int index;
        DeviceRecord& current;
        DeviceRecord& previous;
        int& status;
        QString& ip;
        int& port;
        int& pin;
        bool& zebConnected;
        bool& haveModule;
        bool& stringMode;
        bool& airMouse;
        QTimer* recoverTimer;
        int& retryCount;
        bool& cancelRecover;
        PhoneConnectionThread* thread;
    };
    Player P(int iPlayer);

    int ConnectDeviceFor(int iPlayer, const DeviceRecord* pDevice, int iPinCode);
    int ConnectPlayer(int iPlayer, const QString& strIP, int iPort, int iPinCode);
    int ConnectFor(int iPlayer, const QString& strIP, int iPort, int iPinCode, bool bNotify);
    int DisconnectFor(int iPlayer);
    int GetUdidFor(int iPlayer, char* pBuffer, int iSize);
    void ZebStatusFor(int iPlayer, int iStatus);
    void ThreadStatusFor(int iPlayer, int iStatus);
    void StatusChangedFor(int iPlayer, int iStatus);
    // Carries out one row of the status table for a player.
    void ApplyRow(const StatusRow& row, int iPlayer);
    // Ends a running attempt of the player's thread through the library;
    // the events its end raises are not taken as the next attempt's.
    void StopAttempt(int iPlayer);
    int LibraryDisconnect(int iPlayer);
    static void RaiseLinkEvent(int iEvent, int iPlayer);

    CPalmlink* m_Palmlink = nullptr;
    CPalmlink2* m_Palmlink2 = nullptr;
    iPhoneConnectionThread* m_iPhoneConnectionThread = nullptr;
    iPhoneConnectionThread_2P* m_iPhoneConnectionThread_2P = nullptr;

    DeviceRecord m_CurrentDevice;
    DeviceRecord m_CurrentDevice_2P;
    DeviceRecord m_PrevDevice;
    DeviceRecord m_PrevDevice_2P;
    int m_Status = ICS_DISCONNECTED;
    int m_Status_2P = ICS_DISCONNECTED;
    QString m_strIP;
    QString m_strIP_2P;
    int m_iPort = 0;
    int m_iPort_2P = 0;
    int m_iPinCode = 0;
    int m_iPinCode_2P = 0;
    bool m_bZebConnected = false;
    bool m_bZebConnected_2P = false;
    bool m_bStringMode = false;
    bool m_bStringMode_2P = false;
    bool m_bAirMouse = false;
    bool m_bAirMouse_2P = false;
    JoystickOps m_JoystickOps{};
    JoystickOps m_JoystickOps_2P{};
    QTimer* m_RecoverTimer = nullptr;
    QTimer* m_RecoverTimer_2P = nullptr;
    int m_iRetryCount = 0;
    int m_iRetryCount_2P = 0;
    int m_iRetryLimit = 600;
    int m_iRetryLimit_2P = 60;
    bool m_bCancelRecover = false;
    bool m_bCancelRecover_2P = false;

    QList<DeviceRecord*> m_DeviceList;
    TaviScoutnet m_DevEnum;
    zeb_proxy* m_ZebProxy = nullptr;
    QPointer<TAVIMsgBox> m_MsgBox;
    QPointer<WizardDlg> m_Wizard;
    QPointer<QWidget> m_pMainWindow;
    QPointer<QWidget> m_pMsgBoxParent;
    bool m_bShowRecoveryMsg = true;
    int m_iMsgBoxPlayer = -1;
    QTimer* m_MsgBoxCloseTimer = nullptr;
    QTimer* m_ChangeTimer = nullptr;

    bool m_bSearchStarted = false;
    WizardRequest m_LastWizard;
    int m_iWizardRequests = 0;
};
