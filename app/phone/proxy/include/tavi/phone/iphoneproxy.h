// iPhoneProxy: the main program's phone proxy, one per process, living on
// the GUI thread without a lock. It owns one PlayerState record per player
// (device records, status, connection thread, recovery timer), the
// discovery object and the Zeb controller link, uses the two phone link
// library objects, and turns the libraries' callbacks into queued signals
// and player statuses that the pages follow. Every _2P method is a twin
// over player 2's record.
//
// The libraries call back on their own threads, possibly after the proxy
// is gone (a reader that missed its bounded wait is left behind): every
// callback goes through a process-wide guarded pointer that the destructor
// clears first, so later events are dropped. A running connect is ended
// through the library's Disconnect, never by killing its thread.
//
// Finding phones (devicelist.cpp): the discovery library, the DNS-SD
// search and the Zeb link feed one device list; paired devices found again
// connect by themselves. A lost phone is tried again on a timer, and
// player 2 can move to player 1 (recovery.cpp).
//
// It shows nothing itself: boxes and the set-up wizard go through the
// PhoneUi the program hands it (SetUi); without one they are left out.
#pragma once

#include <tavi/core/instance.h>
#include <tavi/phone/devicerecord.h>
#include <tavi/phone/phoneui.h>
#include <tavi/phone/searchiphonetaviservice.h>

#include <discovery/scoutnet.h>
#include <palmhub/palmlink.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <cstddef>
#include <memory>

class AppInfo;
class PhoneConnectionThread;
class QWidget;
class zeb_proxy;
enum class StatusInput : int;
struct StatusRow;

// The fingerprint check of a game module (moduleloading.cpp): the module
// file that the configuration at strModuleName names, in the game folder
// strStartupPath, against the checksum list sDllCheckSum. 0 its
// fingerprint is in the list, -3 the file cannot be read (or the
// configuration names no plain file name), -4 not in the list.
int DoDllCheckSum(const QString& strModuleName, const QString& strStartupPath, const QString& sDllCheckSum);

class iPhoneProxy : public QObject {
    Q_OBJECT

public:
    // The settings the proxy reads: the language it hands the libraries
    // and the automatic-connection option, read each time it is needed.
    // Given once by whoever owns them, before the first GetInstance; they
    // outlive every proxy made with them.
    static void ProvideSettings(const AppInfo& settings);
    // The proxy, created on first use with the settings provided; nullptr
    // while it is being released.
    static iPhoneProxy* GetInstance();
    // Disconnects player 1 and deletes the proxy; nothing when there is none.
    static void ReleaseInstance();
    // Whether the proxy exists (and is not being released), without
    // creating it.
    static bool Exists();

    // Who shows the proxy's boxes and wizard; replaces (and ends) the one
    // before.
    void SetUi(std::unique_ptr<tavi::phone::PhoneUi> ui);

    // The widget pages hang their boxes on (the main window passes its
    // home page).
    void SetMainWindow(QWidget* pWidget);
    void SetMsgBoxParent(QWidget* pWidget);
    QWidget* MainWindow() const;

    // The proxy's intervals; tests shorten them.
    struct Timings {
        int recoverIntervalMs = 1000;  // one recovery attempt per tick
        int msgBoxCloseMs = 2000;      // player 1's recovering box with automatic connection
        int changeDelayMs = 1000;      // player 2 disconnected to connected as player 1
        // The move's wait for player 1's connection thread.
        int changeWaitRounds = 300;
        int changeWaitStepMs = 10;
        // The discovery library's expiry and retry times.
        int discoveryExpireMs = 5000;
        int discoveryRetryMs = 7000;
        // A connection attempt the phone has not answered with its verdict
        // on the PIN within this gives up (a real phone answers in well
        // under 2 s); the library itself waits for ever.
        int attemptTimeoutMs = 20000;
        BonjourTimings bonjour;
    };
    // Before StartSearch (and before any recovery starts).
    void SetTimings(const Timings& timings) { m_Timings = timings; }
    const Timings& GetTimings() const { return m_Timings; }
    // The DNS-SD client the search uses; the system's when none is set.
    // Before StartSearch.
    void SetDnsSdApi(std::shared_ptr<DnsSdApi> api) { m_DnsSdApi = std::move(api); }

    // Starts finding phones: the discovery library's start result (0 or
    // negative), or 1 when the DNS-SD search existed already.
    int StartSearch();
    bool IsSearchStarted() const { return m_bSearchStarted; }
    SearchiPhoneTAVIService* GetSearch() const { return m_Search; }

    // The device list (devicelist.cpp).
    // Rebuilds the phone part of the list from a search result and connects
    // paired devices; bFromBonjour keeps the Android phones that only the
    // discovery library reports.
    void UpdateiPhoneService(const QList<BonjourRecord>& list, bool bFromBonjour);
    // The first list record with exactly this name, or null.
    DeviceRecord* FindDevice(const QString& strName) const;
    // 0 with the stored PIN and paired name; -1 not paired, -2 not listed,
    // -3 listed as connected (with bCheckConnected), -4 automatic connection
    // off.
    int IsNeedAutoConnect(const QString& strName, int& iPin, QString& strPairedName, bool bCheckConnected);

    // Recovery and the move of player 2 to player 1 (recovery.cpp).
    // Limits of 0 or less are ignored.
    void SetRetryLimit(int iLimit);
    void SetRetryLimit_2P(int iLimit);
    void SetShowRecoveryMsg(bool bShow) { m_bShowRecoveryMsg = bShow; }
    bool IsShowRecoveryMsg() const { return m_bShowRecoveryMsg; }
    // Ends the recovery at the next tick; nothing while a module is loaded.
    void CancelRecovery();
    void CancelRecovery_2P();
    // 0 started, 1 player 2 not connected, 2 player 1 connected, 3 player 1
    // recovering and bKeepRecovering set.
    int StartChange2PTo1P(bool bKeepRecovering);
    void Change2PTo1P();
    int GetRetryCount(int iPlayer) const { return StateOf(iPlayer).retryCount; }
    bool IsRecoveryCancelled(int iPlayer) const { return StateOf(iPlayer).cancelRecover; }
    int GetMsgBoxPlayer() const { return m_iMsgBoxPlayer; }
    bool IsChangePending() const { return m_ChangeTimer->isActive(); }

    // Module loading (moduleloading.cpp). 0 loaded, -1 no library object,
    // -2 joystick mode refused (player 1), -3 / -4 the fingerprint check,
    // -5 loaded but known only to the previous list (player 1), else the
    // library's own load failure.
    int Load_Module(const QString& strConfigPath, const QString& strStartupPath, const QString& sCheckSums,
                    const QString& sPrevCheckSums);
    int Load_Module_2P(const QString& strConfigPath, const QString& strStartupPath, const QString& sCheckSums);
    int Unload_Module();
    int Unload_Module_2P();
    // The controller's report rate from a configuration: 0 set, -1 the file
    // cannot be opened (or the Zeb link refused the rate), -2 not valid XML.
    int SetTransferFrequency(const QString& strConfigPath);
    int SetTransferFrequency_2P(const QString& strConfigPath);

    // Connecting and disconnecting: 0, or 1 when the device (its address
    // and port) is the other player's, which then stays as it is.
    int ConnectDevice(const DeviceRecord* pDevice, int iPinCode);
    int ConnectDevice_2P(const DeviceRecord* pDevice, int iPinCode);
    int Connect(const QString& strIP, int iPort, int iPinCode, bool bNotify = true);
    int Connect_2P(const QString& strIP, int iPort, int iPinCode, bool bNotify = true);
    int Disconnect();
    int Disconnect_2P();

    // ConnectionStatus of the player: 0 disconnected.
    int GetStatus() const { return StateOf(PLAYER_1P).status; }
    int GetStatus_2P() const { return StateOf(PLAYER_2P).status; }
    // The player's records inside the proxy (copy or read at once).
    DeviceRecord* GetCurrentDevice() { return &StateOf(PLAYER_1P).current; }
    DeviceRecord* GetCurrentDevice_2P() { return &StateOf(PLAYER_2P).current; }
    DeviceRecord* GetPrevDevice() { return &StateOf(PLAYER_1P).previous; }
    DeviceRecord* GetPrevDevice_2P() { return &StateOf(PLAYER_2P).previous; }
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

    // The only place a player's status changes: stores it and signals.
    void UpdateStatusByPlayer(int iStatus, int iPlayer);

    // State the pages and the later parts read; any player but PLAYER_2P
    // reads player 1.
    zeb_proxy* GetZebProxy() const { return m_ZebProxy; }
    bool IsRecoverTimerActive(int iPlayer) const;
    bool IsZebConnected(int iPlayer) const { return StateOf(iPlayer).zebConnected; }
    bool IsAirMouse(int iPlayer) const { return StateOf(iPlayer).airMouse; }
    bool IsStringMode(int iPlayer) const { return StateOf(iPlayer).stringMode; }
    const JoystickOps& GetJoystickOps(int iPlayer) const { return StateOf(iPlayer).joystickOps; }
    // How many recovery attempts the player gets.
    int GetRetryLimit(int iPlayer) const { return StateOf(iPlayer).retryLimit; }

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
    explicit iPhoneProxy(const AppInfo& settings);
    ~iPhoneProxy() override;

    static inline tavi::core::InstanceSlot<iPhoneProxy> s_Instance;
    static inline const AppInfo* s_pSettings = nullptr;

    // One player's connection state.
    struct PlayerState {
        int player = PLAYER_1P;  // PLAYER_1P or PLAYER_2P: the library, signals and muting it uses
        DeviceRecord current;
        DeviceRecord previous;
        int status = ICS_DISCONNECTED;
        QString ip;
        int port = 0;
        int pin = 0;
        bool zebConnected = false;
        bool haveModule = false;  // a game module is loaded in the player's library
        // The modes last sent to the phone.
        bool stringMode = false;
        bool airMouse = false;
        JoystickOps joystickOps{};
        QTimer* recoverTimer = nullptr;  // child of the proxy
        // Runs while a notified attempt waits for the phone's verdict.
        QTimer* attemptTimer = nullptr;  // child of the proxy
        int retryCount = 0;
        int retryLimit = 0;
        bool cancelRecover = false;
        // Owned; left alive when its attempt could not be ended (see the
        // destructor).
        PhoneConnectionThread* thread = nullptr;
    };

    // The record's place in m_Players: player 2's for PLAYER_2P, player 1's
    // for anything else.
    static constexpr std::size_t Slot(int iPlayer) { return iPlayer == PLAYER_2P ? 1 : 0; }
    PlayerState& StateOf(int iPlayer) { return m_Players[Slot(iPlayer)]; }
    const PlayerState& StateOf(int iPlayer) const { return m_Players[Slot(iPlayer)]; }

    int ConnectDeviceFor(PlayerState& p, const DeviceRecord* pDevice, int iPinCode);
    int ConnectPlayer(PlayerState& p, const QString& strIP, int iPort, int iPinCode);
    int ConnectFor(PlayerState& p, const QString& strIP, int iPort, int iPinCode, bool bNotify);
    // Whether the other player is connected to, or busy with, the device
    // at this address and port.
    bool HeldByOther(const PlayerState& p, const QString& strIP, int iPort) const;
    // HeldByOther, with a log line when it is.
    bool RefuseHeld(const PlayerState& p, const QString& strIP, int iPort) const;
    int DisconnectFor(PlayerState& p);
    int GetUdidFor(PlayerState& p, char* pBuffer, int iSize);
    void ZebStatusFor(PlayerState& p, int iStatus);
    void ThreadStatusFor(PlayerState& p, int iStatus);
    void StatusChangedFor(PlayerState& p, int iStatus);
    // One discovery event on the GUI thread.
    void OnDeviceEnumerated(int iKind, const QString& strName, const QString& strSecond, const QString& strIP,
                            const QString& strPort);
    // Hands a discovery event over to OnDeviceEnumerated, queued; any thread.
    void PostDeviceEvent(int iKind, const char16_t* text1, const char16_t* text2, const char* ip,
                         const char* port);
    // When the discovery library holds a device at this address (heard
    // within its expiry time), reports it as added once more; whether it
    // does.
    bool ReportIfAnnounced(const QString& strIP);
    // Automatic connection of one player; the list position it took, or -1.
    int AutoConnectFor(PlayerState& p, const PlayerState& other, const QList<BonjourRecord>& list, bool bFound,
                       int iSkip);
    void RecoverTick(PlayerState& p);
    // Status 0 for a recovering player (its link ended) and its cancel flag
    // cleared; a player refused after its recovery was cancelled is let go.
    void EndRecovery(PlayerState& p);
    // EndRecovery at a recovery tick; a phone whose player it lets go while
    // the discovery library still holds it comes back to the list and to
    // automatic connection.
    void EndRecoveryAtTick(PlayerState& p);
    void CancelRecoveryFor(PlayerState& p);
    void HideMsgBox();
    // Carries out one row of the status table for a player.
    void ApplyRow(const StatusRow& row, PlayerState& p);
    // Ends a running attempt of the player's thread through the library;
    // the events its end raises are not taken as the next attempt's.
    void StopAttempt(PlayerState& p);
    // The phone did not answer in time: the link ends and the attempt
    // fails as one that could not reach the phone.
    void GiveUpAttempt(PlayerState& p);
    int TransferFrequencyFor(const char* logName, const QString& strConfigPath);
    int LibraryDisconnect(PlayerState& p);
    static void RaiseLinkEvent(int iEvent, int iPlayer);

    const AppInfo& m_Info;
    CPalmlink* m_Palmlink = nullptr;
    CPalmlink2* m_Palmlink2 = nullptr;

    // Declared before the aliases below, which refer into it.
    std::array<PlayerState, 2> m_Players{PlayerState{.player = PLAYER_1P, .retryLimit = 600},
                                         PlayerState{.player = PLAYER_2P, .retryLimit = 60}};

public:
    // Set by module loading and unloading: the players' haveModule under
    // the names that code uses.
    bool& m_bHaveLoadModule = m_Players[Slot(PLAYER_1P)].haveModule;
    bool& m_bHaveLoadModule_2P = m_Players[Slot(PLAYER_2P)].haveModule;

private:
    // The recovery's attempt limits under the names it uses.
    int& m_iRetryLimit = m_Players[Slot(PLAYER_1P)].retryLimit;
    int& m_iRetryLimit_2P = m_Players[Slot(PLAYER_2P)].retryLimit;

    QList<DeviceRecord*> m_DeviceList;
    TaviScoutnet m_DevEnum;
    zeb_proxy* m_ZebProxy = nullptr;
    std::unique_ptr<tavi::phone::PhoneUi> m_Ui;  // the message box and the wizard
    bool m_bShowRecoveryMsg = true;
    int m_iMsgBoxPlayer = -1;
    QTimer* m_MsgBoxCloseTimer = nullptr;
    QTimer* m_ChangeTimer = nullptr;

    Timings m_Timings;
    std::shared_ptr<DnsSdApi> m_DnsSdApi;
    SearchiPhoneTAVIService* m_Search = nullptr;  // owned
    bool m_bSearchStarted = false;
};
