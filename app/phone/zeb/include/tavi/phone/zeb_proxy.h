// zeb_proxy: the Zeb controller link. It finds the partner's USB motion
// controllers through the HID layer (probe on a 3000 ms timer), assigns
// them to players, reads their input reports on one reader thread and
// turns them into the key, acceleration and view input of the players'
// phone link libraries; outside a game (mouse mode) the same thread moves
// the cursor through the input layer. A QObject, never shown: hidapi needs
// no window.
//
// Threads: the GUI thread runs construction, the timers, detection,
// Connect, Disconnect, the vibration slot and GetControllerId; the reader
// thread runs the report handling and the mouse mode. The controller list
// is guarded by a mutex; the flags and counters the two share are atomic.
// The JoystickOps callbacks run on a game module's thread and only emit a
// queued signal.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class AppInfo;
class CPalmlink;
class CPalmlink2;

namespace platform::hid {
class Backend;
class Clock;
}  // namespace platform::hid
namespace platform::input {
class InputBackend;
}  // namespace platform::input

struct ZebDevice {
    QString name;      // "Joystick" and the naming counter
    QString path;      // HID interface path
    QString instance;  // field 4 of the path split at "&"
    int detect = -1;   // 1 new in this pass, 0 found again, -1 not found
    bool connected = false;
    int player = -1;
};

// Where decoded input goes: the players' phone link libraries. Called on
// the reader thread.
class ZebLibraryCalls {
public:
    virtual ~ZebLibraryCalls() = default;
    // Whether the player (0 or 1) has a library object.
    virtual bool HasPlayer(int iPlayer) const = 0;
    virtual void KeyMsg(int iPlayer, unsigned short index, unsigned short state) = 0;
    virtual void AccMsg(int iPlayer, double x, double y, double z) = 0;
    virtual void EventMsg(int iPlayer, unsigned short kind, int value) = 0;
};

// What the link uses; null members take the program's own: hidapi (made on
// the first detection pass with ids set), the monotonic clock, the
// process-wide input backend and the two library objects.
struct ZebEnvironment {
    platform::hid::Backend* hid = nullptr;
    platform::hid::Clock* clock = nullptr;
    platform::input::InputBackend* input = nullptr;
    ZebLibraryCalls* library = nullptr;
    // The controller's ids, asked at each detection pass. False while the
    // ids are unset or malformed, and always without a reader: detection
    // stays idle.
    std::function<bool(uint16_t& vendor, uint16_t& product)> ids;
};

// Exactly four hexadecimal digits (the form of the id options).
bool ParseZebId(const QString& text, uint16_t& id);

// A reader of the ZebVendorId and ZebProductId options as they are at each
// call; settings outlive it.
std::function<bool(uint16_t& vendor, uint16_t& product)> ZebIdsFromSettings(const AppInfo& settings);

class zeb_proxy : public QObject {
    Q_OBJECT

public:
    static constexpr int kDetectIntervalMs = 3000;
    static constexpr int kWindowCheckMs = 1000;
    static constexpr int kDefaultRate = 80;
    static constexpr int kKeyCount = 12;
    static constexpr int kCombinationKey = 9;

    zeb_proxy(CPalmlink* pPalmlink, CPalmlink2* pPalmlink2, ZebEnvironment env = {});
    ~zeb_proxy() override;

    int StartDetect(bool bStart);
    // 0 assigned (status 8 follows, one vibration, two for player 2); -1
    // no controller of that name (status 9 follows) or no such player.
    int Connect(const QString& strName, int iPlayer);
    // Releases the player's first controller; status 9 in every case. 0.
    int Disconnect(int iPlayer);
    // -1 below 5 reports per second (nothing changes), else 0.
    int SetTransferFrequency(int iRate);
    void SetMouseMode(bool bOn) { m_bMouseMode = bOn; }
    bool MouseMode() const { return m_bMouseMode; }
    // 0 with 40 hex digits, -1 the player has no controller, -2 a transfer
    // failed (text empty).
    int GetControllerId(int iPlayer, QString& strId);
    // The vibrate-once report to the player's controller: 0, -1 the
    // transfer failed, -2 no controller.
    int SetHIDVibration(int iPlayer);

    int TransferFrequency() const { return m_iRate; }
    double TransferPeriodMs() const { return m_dPeriodMs; }
    int NumPlayer() const { return m_iNumPlayer; }
    QList<ZebDevice> Devices() const;
    bool IsDetecting() const { return m_DetectTimer.isActive(); }
    // Reports the reader has taken in (handled, dropped or ignored).
    long ReportsRead() const { return m_ReportsRead.load(); }
    // Reports dropped for being too short.
    long ShortReports() const { return m_ShortReports.load(); }

    // Test seam: lists or unlists a controller by name as a detection pass
    // would, then emits ZebDeviceChanged with every listed name.
    void InjectDevice(const QString& strName);
    void EjectDevice(const QString& strName);

    // One detection pass (On_DetectDevice runs it unless two controllers
    // are reporting).
    void DetectZebDevice();

    // JoystickOps callbacks (context = the zeb_proxy).
    static void CbSetVibration(void* context);
    static void CbSetVibration_2P(void* context);
    static void CbSetAcclerometerFreq(int nValue, void* context);
    static int CbGetConnectionState(void* context);

    // Report handling, as the reader thread runs it for one report of a
    // listed controller (public for tests that drive it without a device).
    void OnReport(const QString& strPath, const uint8_t* data, int length);

signals:
    void ZebDeviceChanged(QStringList slNames);
    void ZebStatusChanged(int iStatus);
    void ZebStatusChanged_2P(int iStatus);
    void VibrationFromModule(int iPlayer);

public slots:
    void On_DetectDevice();
    void On_CheckCreateWindow();
    void On_VibrationFromModule(int iPlayer);

private:
    using Keys = std::array<uint8_t, kKeyCount>;

    // Reader thread.
    void ReaderLoop();
    int ThisMessageBelong2WhichPlayer(const QString& strPath) const;
    void SendKeyMessages(int iPlayer);
    void SendAccMessage(int iPlayer, int8_t x, int8_t y, int8_t z);
    int IfHandleMouseMode(Keys& keys, int iPlayer);
    bool DetectTwoKeyClicked(int first, int second, const Keys& keys, Keys& passed);
    int HandleMouseMode(const Keys& keys, int iPlayer);
    int PointerReport(int16_t vertical, int16_t horizontal, int iPlayer);
    void MovePointer(double vertical, double horizontal);
    void MoveCursorBy(int dx, int dy);
    int SwitchView(int iView, int iPlayer);
    void VibrateBoth(const char* prefix);

    // GUI thread.
    bool ProbeController(const std::string& path);
    bool TransferFeatureReport(const std::string& path, const uint8_t* report, uint8_t* answer);
    void SendStartupReports();
    void SetNumPlayer();
    void EmitStatus(int iPlayer, int iStatus);
    QStringList DeviceNames() const;  // m_DevicesMu held
    // The device path of iPlayer's connected controller; takes m_DevicesMu.
    bool ConnectedPathOf(int iPlayer, std::string& path) const;
    platform::hid::Backend* Hid();
    platform::input::InputBackend& Input();
    void WakeReader();

    CPalmlink* m_pPalmlink;
    CPalmlink2* m_pPalmlink2;
    ZebEnvironment m_Env;
    std::unique_ptr<ZebLibraryCalls> m_OwnLibrary;
    std::unique_ptr<platform::hid::Backend> m_OwnHid;
    bool m_bHidTried = false;
    bool m_bIdsMissingLogged = false;
    std::atomic<platform::hid::Backend*> m_Hid{nullptr};
    platform::hid::Clock* m_Clock;
    ZebLibraryCalls* m_Library;

    QTimer m_DetectTimer;
    QTimer m_CheckWindowTimer;
    mutable std::mutex m_DevicesMu;
    QList<ZebDevice> m_Devices;
    int m_iNameCounter = 0;
    std::atomic<long> m_Generation{0};

    std::atomic<int> m_iRate{kDefaultRate};
    std::atomic<double> m_dPeriodMs{1000.0 / kDefaultRate};
    std::atomic<bool> m_bMouseMode{true};
    std::atomic<bool> m_bPointerSeen{false};
    std::atomic<int> m_iNumPlayer{0};
    std::array<std::atomic<int64_t>, 2> m_LastReportMs{};

    // Reader thread only.
    int64_t m_WindowStartMs = 0;
    int m_iWindowCount = 0;
    std::array<Keys, 2> m_KeyState{};
    std::array<Keys, 2> m_KeyPassed{};
    std::array<int64_t, 2> m_HoldStartMs{};
    bool m_bComboPending = false;
    int m_iComboFirst = -1;
    int m_iComboSecond = -1;
    bool m_bLeftDown = false;
    bool m_bRightDown = false;

    std::atomic<long> m_ReportsRead{0};
    std::atomic<long> m_ShortReports{0};
    std::mutex m_WakeMu;
    std::condition_variable m_WakeCv;
    bool m_bStop = false;
    std::thread m_Reader;
};
