/*
 * Adapts an iPhoneProxy to the WizardLink interface: calls are forwarded down to the proxy, and
 * its signals come back up re-emitted as the link's own. Once the proxy is destroyed, the link
 * still answers, as if disconnected.
 */
#include "wizardlink.h"

#include <tavi/phone/iphoneproxy.h>
#include <tavi/phone/wizardlink.h>

#include <QPointer>

namespace {

class ProxyWizardLink final : public WizardLink {
public:
    explicit ProxyWizardLink(iPhoneProxy* proxy) : m_Proxy(proxy) {
        // Signal-to-signal connections need no slots here, and Qt drops them when either object is
        // destroyed.
        connect(proxy, &iPhoneProxy::DeviceChangedEvent, this, &WizardLink::DeviceChangedEvent);
        connect(proxy, &iPhoneProxy::StatusChangedEvent, this, &WizardLink::StatusChangedEvent);
        connect(proxy, &iPhoneProxy::StatusChangedEvent_2P, this, &WizardLink::StatusChangedEvent_2P);
        connect(proxy, &iPhoneProxy::PinErrorEvent, this, &WizardLink::PinErrorEvent);
        connect(proxy, &iPhoneProxy::PinErrorEvent_2P, this, &WizardLink::PinErrorEvent_2P);
    }

    // The fallback record lives inside this link and is shared by both players, so the pointer
    // must not outlive the link.
    DeviceRecord* GetCurrentDevice() override { return m_Proxy ? m_Proxy->GetCurrentDevice() : &m_Empty; }
    DeviceRecord* GetCurrentDevice_2P() override { return m_Proxy ? m_Proxy->GetCurrentDevice_2P() : &m_Empty; }
    DeviceRecord* FindDevice(const QString& strName) const override {
        // Without a proxy this gives null, unlike the current-device getters.
        return m_Proxy ? m_Proxy->FindDevice(strName) : nullptr;
    }
    QList<DeviceRecord*> GetDeviceList() const override {
        return m_Proxy ? m_Proxy->GetDeviceList() : QList<DeviceRecord*>();
    }
    int ConnectDevice(const DeviceRecord* pDevice, int iPinCode) override {
        return m_Proxy ? m_Proxy->ConnectDevice(pDevice, iPinCode) : 0;
    }
    int ConnectDevice_2P(const DeviceRecord* pDevice, int iPinCode) override {
        return m_Proxy ? m_Proxy->ConnectDevice_2P(pDevice, iPinCode) : 0;
    }
    int GetStatus() const override { return m_Proxy ? m_Proxy->GetStatus() : ICS_DISCONNECTED; }
    int GetStatus_2P() const override { return m_Proxy ? m_Proxy->GetStatus_2P() : ICS_DISCONNECTED; }

private:
    // Not owned; the QPointer turns null when the proxy is destroyed, which each call tests.
    QPointer<iPhoneProxy> m_Proxy;
    DeviceRecord m_Empty;
};

}  // namespace

// No parent is passed, so the caller must see to deletion.
WizardLink* MakeWizardLink(iPhoneProxy* proxy) { return new ProxyWizardLink(proxy); }
