// zeb_proxy: the Zeb controller link as the phone proxy uses it. This host
// keeps the controller list, assigns and releases controllers for the
// players and answers the library's JoystickOps callbacks; finding
// controllers on the USB bus and reading their reports come later, so the
// list stays empty until then (detection is a timed no-op). A QObject,
// never shown: controllers come through hidapi, which needs no window. GUI
// thread, except the JoystickOps callbacks, which the library calls on a
// module's thread.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class CPalmlink;
class CPalmlink2;

struct ZebDevice {
    QString name;      // "Joystick" and the naming counter
    QString path;      // HID interface path
    QString instance;  // field 4 of the path split at "&"
    int detect = -1;   // 1 new in this pass, 0 found again, -1 not found
    bool connected = false;
    int player = -1;
};

class zeb_proxy : public QObject {
    Q_OBJECT

public:
    static constexpr int kDetectIntervalMs = 3000;
    static constexpr int kWindowCheckMs = 1000;
    static constexpr int kDefaultRate = 80;

    zeb_proxy(CPalmlink* pPalmlink, CPalmlink2* pPalmlink2);
    ~zeb_proxy() override;

    int StartDetect(bool bStart);
    // 0 assigned (ZebStatusChanged(8) or ZebStatusChanged_2P(8) follows),
    // -1 no controller of that name or no such player.
    int Connect(const QString& strName, int iPlayer);
    // Releases the player's controller (status 9 when it had one). 0.
    int Disconnect(int iPlayer);
    // -1 below 5 reports per second (nothing changes), else 0.
    int SetTransferFrequency(int iRate);
    void SetMouseMode(bool bOn) { m_bMouseMode = bOn; }
    bool MouseMode() const { return m_bMouseMode; }
    // 0 with 40 hex digits, -1 the player has no controller, -2 a transfer
    // failed (text empty).
    int GetControllerId(int iPlayer, QString& strId);

    int TransferFrequency() const { return m_iRate; }
    double TransferPeriodMs() const { return m_dPeriodMs; }
    const QList<ZebDevice>& Devices() const { return m_Devices; }
    bool IsDetecting() const { return m_DetectTimer.isActive(); }

    // Test seam: lists or unlists a controller by name as a detection pass
    // would, then emits ZebDeviceChanged with every listed name.
    void InjectDevice(const QString& strName);
    void EjectDevice(const QString& strName);

    // JoystickOps callbacks (context = the zeb_proxy).
    static void CbSetVibration(void* context);
    static void CbSetVibration_2P(void* context);
    static void CbSetAcclerometerFreq(int nValue, void* context);
    static int CbGetConnectionState(void* context);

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
    void EmitStatus(int iPlayer, int iStatus);
    QStringList DeviceNames() const;

    CPalmlink* m_pPalmlink;
    CPalmlink2* m_pPalmlink2;
    QTimer m_DetectTimer;
    QTimer m_CheckWindowTimer;
    QList<ZebDevice> m_Devices;
    int m_iRate = kDefaultRate;
    double m_dPeriodMs = 1000.0 / kDefaultRate;
    bool m_bMouseMode = true;
    int m_iNumPlayer = 0;
};
