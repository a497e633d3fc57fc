#include <tavi/phone/zeb_proxy.h>

#include <QtDebug>

#include <algorithm>

zeb_proxy::zeb_proxy(CPalmlink* pPalmlink, CPalmlink2* pPalmlink2)
    : QObject(nullptr), m_pPalmlink(pPalmlink), m_pPalmlink2(pPalmlink2) {
    connect(&m_DetectTimer, &QTimer::timeout, this, &zeb_proxy::On_DetectDevice);
    connect(&m_CheckWindowTimer, &QTimer::timeout, this, &zeb_proxy::On_CheckCreateWindow);
    connect(this, &zeb_proxy::VibrationFromModule, this, &zeb_proxy::On_VibrationFromModule,
            Qt::QueuedConnection);
    m_CheckWindowTimer.start(kWindowCheckMs);
}

zeb_proxy::~zeb_proxy() = default;

int zeb_proxy::StartDetect(bool bStart) {
    m_DetectTimer.stop();
    if (bStart) m_DetectTimer.start(kDetectIntervalMs);
    return 0;
}

int zeb_proxy::Connect(const QString& strName, int iPlayer) {
    if (iPlayer != 0 && iPlayer != 1) return -1;
    for (ZebDevice& d : m_Devices) {
        if (d.name != strName) continue;
        d.connected = true;
        d.player = iPlayer;
        m_iNumPlayer =
            qMax(1, static_cast<int>(std::count_if(m_Devices.cbegin(), m_Devices.cend(),
                                                   [](const ZebDevice& z) { return z.connected; })));
        EmitStatus(iPlayer, 8);
        return 0;
    }
    qDebug().noquote() << "zeb_proxy::Connect , no controller" << strName;
    return -1;
}

int zeb_proxy::Disconnect(int iPlayer) {
    for (ZebDevice& d : m_Devices) {
        if (!d.connected || d.player != iPlayer) continue;
        d.connected = false;
        d.player = -1;
        EmitStatus(iPlayer, 9);
    }
    return 0;
}

int zeb_proxy::SetTransferFrequency(int iRate) {
    if (iRate < 5) return -1;
    m_iRate = iRate;
    m_dPeriodMs = 1000.0 / iRate;
    return 0;
}

int zeb_proxy::GetControllerId(int iPlayer, QString& strId) {
    strId.clear();
    for (const ZebDevice& d : m_Devices)
        if (d.connected && d.player == iPlayer) return -2;  // no HID transfer in this host
    return -1;
}

void zeb_proxy::InjectDevice(const QString& strName) {
    for (const ZebDevice& d : m_Devices)
        if (d.name == strName) return;
    ZebDevice device;
    device.name = strName;
    device.detect = 1;
    m_Devices.append(device);
    emit ZebDeviceChanged(DeviceNames());
}

void zeb_proxy::EjectDevice(const QString& strName) {
    m_Devices.removeIf([&](const ZebDevice& d) { return d.name == strName; });
    emit ZebDeviceChanged(DeviceNames());
}

QStringList zeb_proxy::DeviceNames() const {
    QStringList names;
    for (const ZebDevice& d : m_Devices) names << d.name;
    return names;
}

void zeb_proxy::EmitStatus(int iPlayer, int iStatus) {
    if (iPlayer == 0)
        emit ZebStatusChanged(iStatus);
    else
        emit ZebStatusChanged_2P(iStatus);
}

void zeb_proxy::CbSetVibration(void* context) {
    qDebug("zeb_proxy::CbSetVibration");
    if (context != nullptr) emit static_cast<zeb_proxy*>(context)->VibrationFromModule(0);
}

void zeb_proxy::CbSetVibration_2P(void* context) {
    qDebug("zeb_proxy::CbSetVibration_2P");
    if (context != nullptr) emit static_cast<zeb_proxy*>(context)->VibrationFromModule(1);
}

void zeb_proxy::CbSetAcclerometerFreq(int nValue, void*) {
    qDebug().noquote() << "zeb_proxy::CbSetAcclerometerFreq , nValue =" << nValue;
}

int zeb_proxy::CbGetConnectionState(void*) { return 0; }

void zeb_proxy::On_DetectDevice() {
    // Detection on the USB bus comes with the controller link; keep the
    // timer's rhythm.
    m_DetectTimer.stop();
    m_DetectTimer.start(kDetectIntervalMs);
}

void zeb_proxy::On_CheckCreateWindow() { m_CheckWindowTimer.stop(); }

void zeb_proxy::On_VibrationFromModule(int iPlayer) {
    qDebug().noquote() << "zeb_proxy::On_VibrationFromModule ," << iPlayer;
}
