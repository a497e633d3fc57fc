// iPhoneProxy: the device list, fed by the discovery library, the DNS-SD
// search and the Zeb link, and the automatic connection of paired devices
// found again. GUI thread only.
#include <tavi/phone/iphoneproxy.h>

#include <tavi/core/appinfo.h>
#include <tavi/phone/pairbooksetting.h>
#include <tavi/phone/zeb_proxy.h>

#include <QtDebug>

#include <arpa/inet.h>

namespace {

constexpr char kDiscoveryPort[] = "48375";
const QString kTempDeviceName = QStringLiteral("tempdeviceName");

// A record from the network is connectable only with a dotted IPv4 address
// and a port 1-65535; anything else is skipped (logged), never stored.
bool ParseEndpoint(const QString& address, const QString& portText, int* port) {
    bool ok = false;
    const int value = portText.toInt(&ok, 10);
    if (!ok || value < 1 || value > 65535) return false;
    if (address.size() > 15) return false;
    const QByteArray text = address.toLatin1();
    in_addr parsed{};
    if (inet_pton(AF_INET, text.constData(), &parsed) != 1) return false;
    *port = value;
    return true;
}

}  // namespace

int iPhoneProxy::StartSearch() {
    m_bSearchStarted = true;
    const int result = m_DevEnum.Start(m_Timings.discoveryExpireMs, m_Timings.discoveryRetryMs, kDiscoveryPort);
    qDebug().noquote() << "iPhoneProxy::StartSearch , TaviScoutnet::Start =" << result;
    m_ZebProxy->StartDetect(true);
    if (m_Search != nullptr) return 1;
    m_Search = new SearchiPhoneTAVIService(m_DnsSdApi ? m_DnsSdApi : SystemDnsSd(), m_Timings.bonjour);
    connect(m_Search, &SearchiPhoneTAVIService::updateTAVIRecords, this, &iPhoneProxy::On_UpdateiPhoneService);
    return result;
}

void iPhoneProxy::OnDeviceEnumerated(int iKind, const QString& strName, const QString& strSecond,
                                     const QString& strIP, const QString& strPort) {
    qDebug().noquote() << "iPhoneProxy::DevEnumCallback ," << iKind << strName << strIP + ":" + strPort;
    if (iKind != TaviDevAdded && iKind != TaviDevRemoved) return;  // a change changes nothing
    DeviceRecord record;
    if (!ParseEndpoint(strIP, strPort, &record.port)) {
        qDebug().noquote() << "iPhoneProxy::DevEnumCallback , skipped: no IPv4 address and port" << strIP
                           << strPort;
        return;
    }
    record.name = strName;
    record.address = strIP;
    record.dev_type =
        strSecond.toLower().contains(QLatin1String("apple")) ? DEV_TYPE_IOS : DEV_TYPE_ANDROID;

    // The records are shared with the list; the update makes them afresh.
    QList<DeviceRecord*> copy = m_DeviceList;
    qsizetype known = -1;
    for (qsizetype i = 0; i < copy.size() && known < 0; ++i)
        if (copy[i]->IsSameEndpoint(record)) known = i;
    if (iKind == TaviDevAdded) {
        // The same phone announced again: the list keeps its record, with
        // the kind the phone gives now (an Android phone then survives
        // DNS-SD updates until the discovery library drops it).
        if (known >= 0)
            copy[known]->dev_type = record.dev_type;
        else
            copy.append(&record);
    } else if (known >= 0) {
        copy.removeAt(known);
    }

    QList<BonjourRecord> list;
    for (const DeviceRecord* r : copy) {
        if (r->IsController()) continue;
        list.append(BonjourRecord(r->name, r->dev_type == DEV_TYPE_ANDROID ? BonjourRecord::AndroidType() : QString(),
                                  QString(), r->address, QString::number(r->port)));
    }
    UpdateiPhoneService(list, false);
}

void iPhoneProxy::On_UpdateiPhoneService(QList<BonjourRecord> list) {
    QList<BonjourRecord> usable;
    for (const BonjourRecord& r : list) {
        int port = 0;
        if (ParseEndpoint(r.addressText, r.portText, &port))
            usable.append(r);
        else
            qDebug().noquote() << "iPhoneProxy::On_UpdateiPhoneService , skipped" << r.serviceName
                               << ": no IPv4 address and port";
    }
    UpdateiPhoneService(usable, true);
}

void iPhoneProxy::UpdateiPhoneService(const QList<BonjourRecord>& list, bool bFromBonjour) {
    qDebug().noquote() << "iPhoneProxy::UpdateiPhoneService" << " , list.size()" << list.size();
    PlayerState& first = StateOf(PLAYER_1P);
    PlayerState& second = StateOf(PLAYER_2P);

    for (qsizetype i = m_DeviceList.size() - 1; i >= 0; --i) {
        const DeviceRecord* r = m_DeviceList[i];
        if (r->IsController() || (bFromBonjour && r->dev_type == DEV_TYPE_ANDROID)) continue;
        delete m_DeviceList.takeAt(i);
    }

    bool found1 = false;
    bool found2 = false;
    // One phone, one record: a second record of an address and port already
    // listed (a DNS-SD record of a phone discovery listed as Android, or two
    // services naming one endpoint) is skipped, so no two rows, and no two
    // players, lead to the same phone.
    QList<BonjourRecord> listed;
    for (const BonjourRecord& b : list) {
        auto* record = new DeviceRecord;
        record->address = b.addressText;
        record->name = b.serviceName;
        record->port = b.portText.toInt(nullptr, 10);
        record->dev_type = b.DeviceKind();
        const DeviceRecord* twin = nullptr;
        for (const DeviceRecord* r : m_DeviceList)
            if (twin == nullptr && r->IsSameEndpoint(*record)) twin = r;
        if (twin != nullptr) {
            qDebug().noquote() << "iPhoneProxy::UpdateiPhoneService , skipped" << b.serviceName << ":"
                               << b.addressText + ":" + b.portText << "is listed as" << twin->name;
            found1 = found1 || (!first.current.IsNull() && twin->IsSameEndpoint(first.current));
            found2 = found2 || (!second.current.IsNull() && twin->IsSameEndpoint(second.current));
            delete record;
            continue;
        }
        listed.append(b);
        auto takePlayer = [record](PlayerState& p) {
            if (p.current.IsNull() || !record->IsSameEndpoint(p.current)) return false;
            record->status = p.status;
            record->player = p.player;
            p.current.name = record->name;
            p.current.dev_type = record->dev_type;
            return true;
        };
        if (takePlayer(first))
            found1 = true;
        else if (takePlayer(second))
            found2 = true;
        m_DeviceList.append(record);
    }

    // Connected phones that this update did not report stay listed, player
    // 1's first.
    auto keepConnected = [this](const PlayerState& p, bool found) {
        if (found || !p.current.IsSmartPhone() || !IsConnectedStatus(p.current.status)) return;
        for (const DeviceRecord* r : m_DeviceList)
            if (r->IsSameEndpoint(p.current)) return;
        m_DeviceList.prepend(new DeviceRecord(p.current));
    };
    keepConnected(second, found2);
    keepConnected(first, found1);

    if (IsWizardVisible()) {
        qDebug("iPhoneProxy::UpdateiPhoneService , m_Wizard && m_Wizard->isVisible()");
        emit DeviceChangedEvent(kTempDeviceName, 1);
        return;
    }
    const int taken = AutoConnectFor(first, second, listed, found1, -1);
    AutoConnectFor(second, first, listed, found2, taken);
    emit DeviceChangedEvent(kTempDeviceName, 1);
}

int iPhoneProxy::AutoConnectFor(PlayerState& p, const PlayerState& other, const QList<BonjourRecord>& list,
                                bool bFound, int iSkip) {
    if (p.status != ICS_DISCONNECTED && p.status != ICS_JOYSTICK_DISCONNECTED) return -1;
    const bool second = p.player == PLAYER_2P;
    int pin = 0;
    QString paired;
    if (p.current.IsNull()) {
        for (int i = 0; i < list.size(); ++i) {
            if (i == iSkip) continue;
            if (IsNeedAutoConnect(list[i].serviceName, pin, paired, true) < 0) continue;
            // That phone is the other player's, being recovered.
            if (other.status == ICS_RECOVERING && tavi::phone::IsSameAddress(list[i].addressText, other.ip)) continue;
            if (HeldByOther(p, list[i].addressText, list[i].portText.toInt(nullptr, 10))) continue;
            qDebug().noquote() << "[iPhoneProxy::UpdateiPhoneService"
                               << (second ? "] 2P Recv ICS_DISCONNECTED , Auto connection to "
                                          : "] Recv ICS_DISCONNECTED , Auto connection to ")
                               << list[i].serviceName;
            p.current.Assign(FindDevice(paired));
            ConnectDeviceFor(p, &p.current, pin);
            return i;
        }
        return -1;
    }
    if (p.retryCount > p.retryLimit && bFound && IsNeedAutoConnect(p.current.name, pin, paired, true) >= 0) {
        qDebug().noquote() << "[iPhoneProxy::UpdateiPhoneService"
                           << (second ? "] 2P recover ... , Auto connect to " : "] recover ... , Auto connect to ")
                           << p.current.name;
        ConnectDeviceFor(p, &p.current, pin);
    }
    return -1;
}

DeviceRecord* iPhoneProxy::FindDevice(const QString& strName) const {
    for (DeviceRecord* r : m_DeviceList)
        if (r->name == strName) return r;
    return nullptr;
}

int iPhoneProxy::IsNeedAutoConnect(const QString& strName, int& iPin, QString& strPairedName,
                                   bool bCheckConnected) {
    const PairEntry* entry = PairbookSetting::GetInstance()->FindPin(strName);
    if (entry == nullptr) return -1;
    const DeviceRecord* listed = FindDevice(entry->name);
    if (listed == nullptr) return -2;
    if (bCheckConnected && listed->status == ICS_CONNECTED) return -3;
    if (!m_Info.m_AutoConnectDevice) return -4;
    iPin = entry->pin;
    strPairedName = entry->name;
    return 0;
}

void iPhoneProxy::On_ZebDeviceChanged(QStringList slNames) {
    qDebug().noquote() << "iPhoneProxy::On_ZebDeviceChanged ," << slNames.size();
    for (qsizetype i = m_DeviceList.size() - 1; i >= 0; --i)
        if (m_DeviceList[i]->IsController()) delete m_DeviceList.takeAt(i);

    PlayerState& first = StateOf(PLAYER_1P);
    PlayerState& second = StateOf(PLAYER_2P);
    bool found1 = false;
    bool found2 = false;
    // A player given a controller in this pass reports 8 only later.
    bool taken1 = false;
    bool taken2 = false;
    for (const QString& name : slNames) {
        auto* record = new DeviceRecord;
        record->address = name;
        record->name = QStringLiteral("TAVI");
        record->port = 0;
        record->dev_type = DEV_TYPE_ZEB;
        const bool mine1 = !first.current.IsNull() && record->IsSameEndpoint(first.current);
        const bool mine2 = !mine1 && !second.current.IsNull() && record->IsSameEndpoint(second.current);
        if (mine1) {
            record->status = first.status;
            found1 = true;
        } else if (mine2) {
            record->status = second.status;
            found2 = true;
        }
        m_DeviceList.append(record);

        const bool serving = (mine1 && IsConnectedStatus(first.status)) || (mine2 && IsConnectedStatus(second.status));
        if (serving || !m_Info.m_AutoConnectDevice) continue;
        auto take = [record, this](PlayerState& p) {
            p.current = *record;
            p.current.status = ICS_JOYSTICK_CONNECTED;
            ConnectDeviceFor(p, &p.current, 0);
        };
        if (!taken1 && !IsConnectedStatus(first.status) && first.status != ICS_PINCODE_ERROR) {
            found1 = taken1 = true;
            take(first);
        } else if (!taken2 && !IsConnectedStatus(second.status) && second.status != ICS_PINCODE_ERROR) {
            found2 = taken2 = true;
            take(second);
        }
    }
    // A controller that went away ends its player.
    if (!found1 && first.current.dev_type == DEV_TYPE_ZEB) Disconnect();
    if (!found2 && second.current.dev_type == DEV_TYPE_ZEB) Disconnect_2P();
    emit DeviceChangedEvent(kTempDeviceName, 1);
}
