// What the wizard's pages need from the phone proxy: device records,
// statuses, connecting, and the proxy's status, PIN and device signals. The
// proxy implements it and hands it to WizardDlg, so the wizard component
// does not depend on the proxy that creates it. GUI thread only.
#pragma once

#include <tavi/phone/devicerecord.h>

#include <QList>
#include <QObject>
#include <QString>

class WizardLink : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~WizardLink() override = default;

    // The players' records inside the proxy (copy or read at once).
    virtual DeviceRecord* GetCurrentDevice() = 0;
    virtual DeviceRecord* GetCurrentDevice_2P() = 0;
    // The first listed record with exactly this name, or null.
    virtual DeviceRecord* FindDevice(const QString& strName) const = 0;
    virtual QList<DeviceRecord*> GetDeviceList() const = 0;
    virtual int ConnectDevice(const DeviceRecord* pDevice, int iPinCode) = 0;
    virtual int ConnectDevice_2P(const DeviceRecord* pDevice, int iPinCode) = 0;
    virtual int GetStatus() const = 0;
    virtual int GetStatus_2P() const = 0;

signals:
    // Re-emitted from the proxy's signals of the same names.
    void DeviceChangedEvent(QString strName, int iStatus);
    void StatusChangedEvent(int iStatus);
    void StatusChangedEvent_2P(int iStatus);
    void PinErrorEvent();
    void PinErrorEvent_2P();
};
