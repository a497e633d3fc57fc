#include <tavi/phone/iphoneproxy.h>

#include <tavi/core/appinfo.h>
#include <tavi/phone/iphoneconnectionthread.h>
#include <tavi/phone/pairbooksetting.h>
#include <tavi/phone/statustable.h>
#include <tavi/phone/zeb_proxy.h>

#include <QCoreApplication>
#include <QTime>
#include <QtDebug>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// What the libraries' threads may reach: the live proxy or nothing. The
// destructor clears it before anything is torn down; a callback holds the
// lock while it hands its event over, so it never meets a half-destroyed
// proxy. While a player's cancelled attempt ends, that player's events
// belong to the old attempt and are muted.
struct CallbackGuard {
    std::mutex mu;
    iPhoneProxy* proxy = nullptr;
    std::atomic<bool> muted[2] = {false, false};
};

CallbackGuard& Guard() {
    static CallbackGuard* guard = new CallbackGuard;
    return *guard;
}

// The library objects live for the whole process (destroying a facade ends
// its library copy); each library's listener list grows with every
// registration, so the connection events are registered once.
struct Libraries {
    CPalmlink* palmlink = new CPalmlink;
    CPalmlink2* palmlink2 = new CPalmlink2;
    bool eventsRegistered = false;
};

Libraries& TheLibraries() {
    static Libraries* libraries = new Libraries;
    return *libraries;
}

QString Stamp() {
    return QLatin1Char('[') + QTime::currentTime().toString("hh:mm:ss:zzz") + QLatin1Char(']');
}

// At most max units up to the first zero: library texts are fixed fields
// whose terminator a broken sender may have left out.
QString BoundedText(const char16_t* text, int max) {
    if (text == nullptr) return QString();
    int n = 0;
    while (n < max && text[n] != 0) ++n;
    return QString::fromUtf16(text, n);
}

QString BoundedText(const char* text, int max) {
    if (text == nullptr) return QString();
    return QString::fromLatin1(text, static_cast<int>(strnlen(text, static_cast<size_t>(max))));
}

}  // namespace

// ---- Lifetime ------------------------------------------------------------------

void iPhoneProxy::ProvideSettings(const AppInfo& settings) { s_pSettings = &settings; }

iPhoneProxy* iPhoneProxy::GetInstance() {
    return s_Instance.Get(
        [] {
            // A wiring fault of the program, not a state to run on.
            if (s_pSettings == nullptr) qFatal("iPhoneProxy::GetInstance , no settings provided");
            return new iPhoneProxy(*s_pSettings);
        },
        &iPhoneProxy::ReleaseInstance);
}

void iPhoneProxy::ReleaseInstance() {
    s_Instance.Release([](iPhoneProxy* proxy) {
        proxy->Disconnect();
        delete proxy;
    });
}

bool iPhoneProxy::Exists() { return s_Instance.Peek() != nullptr; }

iPhoneProxy::iPhoneProxy(const AppInfo& settings) : QObject(nullptr), m_Info(settings) {
    RegisterPhoneMetaTypes();
    qDebug("iPhoneProxy::iPhoneProxy");
    Libraries& libraries = TheLibraries();
    const std::u16string appPath = QCoreApplication::applicationDirPath().toStdU16String();
    const std::u16string language = m_Info.m_Language.toStdU16String();

    PlayerState& first = StateOf(PLAYER_1P);
    PlayerState& second = StateOf(PLAYER_2P);

    m_Palmlink = libraries.palmlink;
    m_Palmlink->SetPathInfo(appPath.c_str(), language.c_str());
    if (!libraries.eventsRegistered)
        m_Palmlink->RegisterConnectionEvent(&iPhoneProxy::CbConnectionEvent, &Guard());
    first.thread = new iPhoneConnectionThread(m_Palmlink);

    first.recoverTimer = new QTimer(this);
    connect(first.recoverTimer, &QTimer::timeout, this, &iPhoneProxy::On_Timer);
    connect(this, &iPhoneProxy::StatusChangedEvent, this, &iPhoneProxy::On_StatusChanged);
    connect(this, &iPhoneProxy::StatusChangedFromBonJour, this, &iPhoneProxy::On_HandleConnectionStatus,
            Qt::QueuedConnection);
    connect(first.thread, &PhoneConnectionThread::ConnectStatus, this, &iPhoneProxy::On_UpdateStatus);

    m_Palmlink2 = libraries.palmlink2;
    m_Palmlink2->SetPathInfo(appPath.c_str(), language.c_str());
    if (!libraries.eventsRegistered)
        m_Palmlink2->RegisterConnectionEvent(&iPhoneProxy::CbConnectionEvent_2P, &Guard());
    libraries.eventsRegistered = true;
    second.thread = new iPhoneConnectionThread_2P(m_Palmlink2);

    m_ZebProxy = new zeb_proxy(m_Palmlink, m_Palmlink2, ZebEnvironment{.ids = ZebIdsFromSettings(m_Info)});
    connect(m_ZebProxy, &zeb_proxy::ZebDeviceChanged, this, &iPhoneProxy::On_ZebDeviceChanged,
            Qt::QueuedConnection);
    connect(m_ZebProxy, &zeb_proxy::ZebStatusChanged, this, &iPhoneProxy::On_ZebStatusChanged,
            Qt::QueuedConnection);
    connect(m_ZebProxy, &zeb_proxy::ZebStatusChanged_2P, this, &iPhoneProxy::On_ZebStatusChanged_2P,
            Qt::QueuedConnection);

    second.recoverTimer = new QTimer(this);
    connect(second.recoverTimer, &QTimer::timeout, this, &iPhoneProxy::On_Timer_2P);
    connect(this, &iPhoneProxy::StatusChangedEvent_2P, this, &iPhoneProxy::On_StatusChanged_2P);
    connect(second.thread, &PhoneConnectionThread::ConnectStatus, this, &iPhoneProxy::On_UpdateStatus_2P);

    first.joystickOps = {&zeb_proxy::CbSetVibration, &zeb_proxy::CbSetAcclerometerFreq,
                         &zeb_proxy::CbGetConnectionState, m_ZebProxy};
    second.joystickOps = {&zeb_proxy::CbSetVibration_2P, nullptr, &zeb_proxy::CbGetConnectionState,
                          m_ZebProxy};

    m_DevEnum.RegisterEvent(&iPhoneProxy::DevEnumCallback, nullptr);
    m_Palmlink->RegisterGameInfoCb(&iPhoneProxy::GameInfoCallback, nullptr);

    for (PlayerState& p : m_Players) {
        p.attemptTimer = new QTimer(this);
        p.attemptTimer->setSingleShot(true);
        const int player = p.player;
        connect(p.attemptTimer, &QTimer::timeout, this, [this, player] { GiveUpAttempt(StateOf(player)); });
    }

    m_ChangeTimer = new QTimer(this);
    connect(m_ChangeTimer, &QTimer::timeout, this, &iPhoneProxy::On_Timer_Change2PTo1P);
    m_MsgBoxCloseTimer = new QTimer(this);
    connect(m_MsgBoxCloseTimer, &QTimer::timeout, this, &iPhoneProxy::On_MsgBoxCloseTimer);

    std::lock_guard<std::mutex> lock(Guard().mu);
    Guard().proxy = this;
}

iPhoneProxy::~iPhoneProxy() {
    {
        // From here on no library callback reaches this object.
        std::lock_guard<std::mutex> lock(Guard().mu);
        if (Guard().proxy == this) Guard().proxy = nullptr;
    }
    qDebug("iPhoneProxy::~iPhoneProxy");
    // A search pass waiting for a resolve returns without touching it.
    delete m_Search;
    m_Search = nullptr;
    Disconnect();
    Disconnect_2P();

    // Disconnect has ended any attempt through the library; a thread still
    // running is left to end on its own rather than killed.
    auto releaseThread = [](PhoneConnectionThread* thread, const char* name) {
        if (thread == nullptr) return;
        thread->disconnect();
        if (thread->isRunning() && !thread->Cancel()) {
            qDebug().noquote() << "iPhoneProxy::~iPhoneProxy , warning :" << name << "is running.";
            return;  // kept for the process's life
        }
        delete thread;
    };
    PlayerState& first = StateOf(PLAYER_1P);
    PlayerState& second = StateOf(PLAYER_2P);
    releaseThread(first.thread, "m_iPhoneConnectionThread");
    first.thread = nullptr;

    qDeleteAll(m_DeviceList);
    m_DeviceList.clear();

    first.recoverTimer->stop();
    if (m_Palmlink) {
        m_Palmlink->Unload_Module();
        m_Palmlink->Disconnect();
    }
    m_Ui.reset();  // with the wizard

    releaseThread(second.thread, "m_iPhoneConnectionThread_2P");
    second.thread = nullptr;
    second.recoverTimer->stop();
    if (m_Palmlink2) {
        m_Palmlink2->Unload_Module();
        m_Palmlink2->Disconnect();
    }
    delete m_ZebProxy;
    // m_DevEnum stops the discovery as it goes.
}

void iPhoneProxy::SetUi(std::unique_ptr<tavi::phone::PhoneUi> ui) { m_Ui = std::move(ui); }

void iPhoneProxy::SetMainWindow(QWidget* pWidget) {
    if (m_Ui) m_Ui->SetMainWindow(pWidget);
}

QWidget* iPhoneProxy::MainWindow() const { return m_Ui ? m_Ui->MainWindow() : nullptr; }

void iPhoneProxy::SetMsgBoxParent(QWidget* pWidget) {
    if (m_Ui) m_Ui->SetMsgBoxParent(pWidget);
}

// ---- Connecting ------------------------------------------------------------------

int iPhoneProxy::ConnectDevice(const DeviceRecord* pDevice, int iPinCode) {
    return ConnectDeviceFor(StateOf(PLAYER_1P), pDevice, iPinCode);
}

int iPhoneProxy::ConnectDevice_2P(const DeviceRecord* pDevice, int iPinCode) {
    return ConnectDeviceFor(StateOf(PLAYER_2P), pDevice, iPinCode);
}

int iPhoneProxy::ConnectDeviceFor(PlayerState& p, const DeviceRecord* pDevice, int iPinCode) {
    // Refused before the player takes the record as its own.
    if (pDevice != nullptr && RefuseHeld(p, pDevice->address, pDevice->port)) return 1;
    if (pDevice != nullptr && pDevice->IsController()) {
        if (p.current.address.isEmpty() && p.current.name.isEmpty()) p.current = *pDevice;
        return ConnectPlayer(p, pDevice->address, pDevice->port, iPinCode);
    }
    if (pDevice != nullptr && !pDevice->name.isEmpty() && pDevice->port != 0) {
        p.previous = *pDevice;
        p.current = *pDevice;
    }
    if (!p.previous.IsNull() && p.current.IsNull()) p.current = p.previous;
    return ConnectPlayer(p, p.current.address, p.current.port, iPinCode);
}

int iPhoneProxy::ConnectPlayer(PlayerState& p, const QString& strIP, int iPort, int iPinCode) {
    return p.player == PLAYER_2P ? Connect_2P(strIP, iPort, iPinCode) : Connect(strIP, iPort, iPinCode);
}

int iPhoneProxy::Connect(const QString& strIP, int iPort, int iPinCode, bool bNotify) {
    return ConnectFor(StateOf(PLAYER_1P), strIP, iPort, iPinCode, bNotify);
}

int iPhoneProxy::Connect_2P(const QString& strIP, int iPort, int iPinCode, bool bNotify) {
    qDebug().noquote() << Stamp()
                       << "iPhoneProxy::Connect_2P , Connecting " + strIP + "," + QString::number(iPort);
    return ConnectFor(StateOf(PLAYER_2P), strIP, iPort, iPinCode, bNotify);
}

bool iPhoneProxy::HeldByOther(const PlayerState& p, const QString& strIP, int iPort) const {
    const PlayerState& other = StateOf(p.player == PLAYER_2P ? PLAYER_1P : PLAYER_2P);
    if (other.status == ICS_DISCONNECTED || other.status == ICS_JOYSTICK_DISCONNECTED) return false;
    return other.port == iPort && tavi::phone::IsSameAddress(other.ip, strIP);
}

bool iPhoneProxy::RefuseHeld(const PlayerState& p, const QString& strIP, int iPort) const {
    if (!HeldByOther(p, strIP, iPort)) return false;
    qDebug().noquote() << (p.player == PLAYER_2P ? "iPhoneProxy::Connect_2P ," : "iPhoneProxy::Connect ,")
                       << strIP + ":" + QString::number(iPort) << "is the other player's device, not connected";
    return true;
}

int iPhoneProxy::ConnectFor(PlayerState& p, const QString& strIP, int iPort, int iPinCode, bool bNotify) {
    // A device is one player's at a time (both libraries on one phone would
    // take the link from each other).
    if (RefuseHeld(p, strIP, IsControllerAddress(strIP) ? 0 : iPort)) return 1;
    p.attemptTimer->stop();
    if (IsControllerAddress(strIP)) {
        p.ip = strIP;
        p.port = 0;
        m_ZebProxy->Connect(strIP, p.player);
        return 0;
    }
    p.ip = strIP;
    p.port = iPort;
    p.pin = iPinCode;
    StopAttempt(p);
    p.thread->Connect(strIP, iPort, iPinCode, bNotify);
    // A quiet attempt (recovery) is made again on the next tick anyway.
    if (bNotify) p.attemptTimer->start(m_Timings.attemptTimeoutMs);
    return 0;
}

void iPhoneProxy::GiveUpAttempt(PlayerState& p) {
    // Nothing waits any more (the phone hung up, or the player was let go).
    if (p.status != ICS_CONNECTING && p.status != ICS_PINCODE_ERROR) return;
    qDebug().noquote() << (p.player == PLAYER_2P ? "iPhoneProxy::Connect_2P" : "iPhoneProxy::Connect")
                       << ", no answer from " + p.ip + ":" + QString::number(p.port) + " in time, giving up";
    // After a PIN error a failed attempt reads as "connecting" again: the
    // player is let go as by a disconnection instead.
    if (p.status == ICS_PINCODE_ERROR) {
        DisconnectFor(p);
        return;
    }
    LibraryDisconnect(p);
    ApplyRow(LookupStatusRow(StatusInput::ThreadFailed, p.status, {}), p);
}

void iPhoneProxy::StopAttempt(PlayerState& p) {
    PhoneConnectionThread* thread = p.thread;
    if (thread == nullptr || !thread->isRunning()) return;
    Guard().muted[Slot(p.player)].store(true);
    thread->Cancel();
    Guard().muted[Slot(p.player)].store(false);
}

int iPhoneProxy::LibraryDisconnect(PlayerState& p) {
    PhoneConnectionThread* thread = p.thread;
    if (thread == nullptr) return 1;
    if (thread->isRunning()) {
        StopAttempt(p);
        return 0;
    }
    // No attempt runs: one Disconnect of the library.
    return thread->Cancel() ? 0 : 1;
}

int iPhoneProxy::Disconnect() { return DisconnectFor(StateOf(PLAYER_1P)); }

int iPhoneProxy::Disconnect_2P() { return DisconnectFor(StateOf(PLAYER_2P)); }

int iPhoneProxy::DisconnectFor(PlayerState& p) {
    p.attemptTimer->stop();
    const StatusInput input =
        p.zebConnected ? StatusInput::DisconnectController : StatusInput::DisconnectPhone;
    ApplyRow(LookupStatusRow(input, p.status, {}), p);
    return 0;
}

// ---- Queries ------------------------------------------------------------------------

int iPhoneProxy::GetUdid(char* pBuffer, int iSize) { return GetUdidFor(StateOf(PLAYER_1P), pBuffer, iSize); }

int iPhoneProxy::GetUdid_2P(char* pBuffer, int iSize) {
    return GetUdidFor(StateOf(PLAYER_2P), pBuffer, iSize);
}

int iPhoneProxy::GetUdidFor(PlayerState& p, char* pBuffer, int iSize) {
    if (p.current.IsSmartPhone()) {
        if (p.player == PLAYER_2P) return m_Palmlink2 ? m_Palmlink2->GetUdid(pBuffer, iSize) : 1;
        return m_Palmlink ? m_Palmlink->GetUdid(pBuffer, iSize) : 1;
    }
    if (pBuffer == nullptr || iSize <= 0) return 1;
    std::memset(pBuffer, 0, static_cast<size_t>(iSize));
    QString id;
    const int result = m_ZebProxy->GetControllerId(p.player, id);
    if (result == 0) {
        const QByteArray ascii = id.toLatin1();
        std::memcpy(pBuffer, ascii.constData(),
                    static_cast<size_t>(qMin<qsizetype>(ascii.size(), iSize - 1)));
    }
    return result;
}

QString iPhoneProxy::GetUdidString() {
    char buffer[260] = {};
    GetUdid(buffer, sizeof buffer);
    return QString::fromLatin1(buffer, static_cast<int>(strnlen(buffer, sizeof buffer)));
}

int iPhoneProxy::GetTaviVersion() { return m_Palmlink ? static_cast<int>(m_Palmlink->GetTaviVersion()) : 0; }

bool iPhoneProxy::IsRecoverTimerActive(int iPlayer) const {
    const QTimer* timer = StateOf(iPlayer).recoverTimer;
    return timer != nullptr && timer->isActive();
}

// ---- Settings passed to the libraries ------------------------------------------------

void iPhoneProxy::SetUserInfo(const QString& s1, const QString& s2, const QString& s3, const QString& s4,
                              const QString& s5, const QString& s6) {
    const std::u16string t[6] = {s1.toStdU16String(), s2.toStdU16String(), s3.toStdU16String(),
                                 s4.toStdU16String(), s5.toStdU16String(), s6.toStdU16String()};
    if (m_Palmlink)
        m_Palmlink->SetUserInfo(t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(), t[4].c_str(),
                                t[5].c_str());
    if (m_Palmlink2)
        m_Palmlink2->SetUserInfo(t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(), t[4].c_str(),
                                 t[5].c_str());
}

void iPhoneProxy::EnableAirMouse(bool bOn, bool bForce) {
    // The two library classes share no base: one generic step per player.
    auto send = [bOn, bForce](PlayerState& p, auto* link) {
        if ((bOn == p.airMouse && !bForce) || p.current.IsNull() || p.current.status != ICS_CONNECTED) return;
        if (link) link->EnableAirMouse(bOn, 1);
        p.airMouse = bOn;
    };
    send(StateOf(PLAYER_1P), m_Palmlink);
    send(StateOf(PLAYER_2P), m_Palmlink2);
}

void iPhoneProxy::EnableStringMode(bool bOn, bool bForce) {
    auto send = [bOn, bForce](PlayerState& p, auto* link) {
        if ((bOn == p.stringMode && !bForce) || p.current.IsNull() || p.current.status != ICS_CONNECTED)
            return;
        if (link) link->EnableStringMode(bOn);
        p.stringMode = bOn;
    };
    send(StateOf(PLAYER_1P), m_Palmlink);
    send(StateOf(PLAYER_2P), m_Palmlink2);
}

// ---- The wizard ------------------------------------------------------------------------

void iPhoneProxy::ShowWizardPage(bool bRestart, int iPage, int iMode) {
    qDebug("iPhoneProxy::ShowWizardPage");
    int busy = 0;
    for (const PlayerState& p : m_Players)
        if (p.status == ICS_CONNECTING || IsConnectedStatus(p.status)) ++busy;
    if (!m_Ui) return;
    if (busy < 2)
        m_Ui->ShowWizardPage(bRestart, iPage, iMode);
    else
        m_Ui->ShowTwoPlayersBox();
}

void iPhoneProxy::CloseWizard() {
    if (m_Ui) m_Ui->CloseWizard();
}

bool iPhoneProxy::IsWizardVisible() const { return m_Ui && m_Ui->IsWizardVisible(); }

void iPhoneProxy::SetWizardParent(QWidget* pWidget) {
    if (m_Ui) m_Ui->SetWizardParent(pWidget);
}

// ---- Library callbacks (foreign threads) ---------------------------------------------

void iPhoneProxy::RaiseLinkEvent(int iEvent, int iPlayer) {
    qDebug().noquote() << (iPlayer == PLAYER_2P ? "iPhoneProxy::CbConnectionEvent_2P"
                                                : "iPhoneProxy::CbConnectionEvent")
                       << "," << iEvent;
    StatusInput input;
    if (!LinkEventInput(iEvent, &input)) return;  // 0 and -1 change nothing
    CallbackGuard& guard = Guard();
    std::lock_guard<std::mutex> lock(guard.mu);
    if (guard.proxy == nullptr || guard.muted[iPlayer].load()) return;
    emit guard.proxy->StatusChangedFromBonJour(iEvent, iPlayer);
}

void iPhoneProxy::CbConnectionEvent(int iEvent, void* pUser) {
    if (pUser != nullptr) RaiseLinkEvent(iEvent, PLAYER_1P);
}

void iPhoneProxy::CbConnectionEvent_2P(int iEvent, void* pUser) {
    if (pUser != nullptr) RaiseLinkEvent(iEvent, PLAYER_2P);
}

int iPhoneProxy::GameInfoCallback(int iKind, const char16_t* pText, void*) {
    static constexpr char16_t kCloseGame[] = u"CloseGame";
    if (iKind != 0 || pText == nullptr) return -1;
    // Compared unit by unit: nothing past the text's zero is read.
    for (size_t i = 0; i < std::size(kCloseGame); ++i)
        if (pText[i] != kCloseGame[i]) return -1;
    CallbackGuard& guard = Guard();
    std::lock_guard<std::mutex> lock(guard.mu);
    if (guard.proxy != nullptr) emit guard.proxy->StatusChangedEvent(ICS_CLOSEGAME);
    return 0;
}

void iPhoneProxy::DevEnumCallback(TaviDevEnumCBType kind, const char16_t* text1, const char16_t* text2,
                                  const char16_t*, const char16_t*, const char16_t*, const char* ip,
                                  const char* port, int, void*) {
    CallbackGuard& guard = Guard();
    std::lock_guard<std::mutex> lock(guard.mu);
    if (guard.proxy != nullptr) guard.proxy->PostDeviceEvent(static_cast<int>(kind), text1, text2, ip, port);
}

void iPhoneProxy::PostDeviceEvent(int iKind, const char16_t* text1, const char16_t* text2, const char* ip,
                                  const char* port) {
    // Copied here (the texts live only during the call) and posted to the
    // GUI thread, never waited for: the library may hold its lock meanwhile.
    constexpr int kTextUnits = sizeof(TaviDevInfo::text[0]) / sizeof(char16_t);
    const QString name = BoundedText(text1, kTextUnits);
    const QString second = BoundedText(text2, kTextUnits);
    const QString address = BoundedText(ip, sizeof(TaviDevInfo::ip));
    const QString portText = BoundedText(port, sizeof(TaviDevInfo::port));
    // Bound to the proxy: dropped when it is gone before delivery.
    QMetaObject::invokeMethod(
        this, [this, iKind, name, second, address, portText] {
            OnDeviceEnumerated(iKind, name, second, address, portText);
        },
        Qt::QueuedConnection);
}

bool iPhoneProxy::ReportIfAnnounced(const QString& strIP) {
    TaviDevInfo* devices = nullptr;
    int count = 0;
    m_DevEnum.GetDevList(&devices, &count);
    bool held = false;
    for (int i = 0; i < count && !held; ++i) {
        const TaviDevInfo& d = devices[i];
        held = tavi::phone::IsSameAddress(BoundedText(d.ip, sizeof d.ip), strIP);
        if (held) PostDeviceEvent(TaviDevAdded, d.text[0], d.text[1], d.ip, d.port);
    }
    m_DevEnum.FreeDevList(devices);
    return held;
}

// ---- The status machine ----------------------------------------------------------------

void iPhoneProxy::UpdateStatusByPlayer(int iStatus, int iPlayer) {
    if (iPlayer != PLAYER_1P && iPlayer != PLAYER_2P) {
        qDebug("iPhoneProxy::UpdateStatusByPlayer , error : iPlayer != PLAYER_1P && iPlayer != PLAYER_2P");
        return;
    }
    PlayerState& p = StateOf(iPlayer);
    qDebug().noquote() << "iPhoneProxy::UpdateStatusByPlayer , Player =" << iPlayer
                       << ", Device =" << p.current.name << "," << p.status << "->" << iStatus;
    if (!p.current.IsNull()) {
        p.current.status = iStatus;
        if (iStatus == ICS_CONNECTED) {
            if (p.current.dev_type < 0) {
                qDebug(
                    "iPhoneProxy::UpdateStatusByPlayer , warning : clsCurDevice->dev_type is not smart "
                    "phone.");
                p.current.dev_type = DEV_TYPE_IOS;
            }
            p.current.player = iPlayer;
        } else if (iStatus == ICS_JOYSTICK_CONNECTED) {
            p.current.dev_type = DEV_TYPE_ZEB;
            p.current.player = iPlayer;
        }
    } else if (IsConnectedStatus(iStatus)) {
        p.current = p.previous;
    }

    const int old = p.status;
    const int settled = SettleStatus(old, iStatus);
    if (settled == kStatusUnchanged) return;

    if (settled == ICS_DISCONNECTED && old == ICS_RECOVERING) {
        // A recovery that failed: the device leaves the list.
        for (int i = 0; i < m_DeviceList.size(); ++i) {
            if (p.current.IsNull()) p.current = p.previous;
            if (m_DeviceList[i]->IsSameEndpoint(p.current)) {
                delete m_DeviceList.takeAt(i);
                break;
            }
        }
    }
    p.status = settled;
    if (old == ICS_RECOVERING && iPlayer == PLAYER_1P && m_MsgBoxCloseTimer && m_MsgBoxCloseTimer->isActive()) {
        // The self-closing box goes with the recovery that showed it. Left
        // up, its close timer would press OK on whatever the box shows next:
        // a phone lost again meanwhile would have its recovery cancelled
        // before its first attempt.
        m_MsgBoxCloseTimer->stop();
        HideMsgBox();
    }

    PlayerState& first = StateOf(PLAYER_1P);
    PlayerState& second = StateOf(PLAYER_2P);
    for (DeviceRecord* record : m_DeviceList) {
        record->status = ICS_DISCONNECTED;
        if (record->IsSameEndpoint(first.current)) {
            record->status = first.status;
            record->player = PLAYER_1P;
            first.current.name = record->name;
        } else if (record->IsSameEndpoint(second.current)) {
            record->status = second.status;
            record->player = PLAYER_2P;
            second.current.name = record->name;
        }
    }

    if (iPlayer == PLAYER_1P)
        emit StatusChangedEvent(settled);
    else
        emit StatusChangedEvent_2P(settled);
    emit PlayerStatusChanged(iPlayer, p.current.name, settled);
}

void iPhoneProxy::ApplyRow(const StatusRow& row, PlayerState& p) {
    const int iPlayer = p.player;
    const unsigned a = row.actions;
    if (a & SA_WARN_MODULE)
        qDebug(
            "iPhoneProxy::On_HandleConnectionStatus , warning : status == ICS_UDPACKFAILED && "
            "m_bHaveLoadModule == true");
    if (a & SA_WARN_NOT_PHONE)
        qDebug(
            "iPhoneProxy::On_HandleConnectionStatus , warning : status == ICS_UDPACKFAILED but device type "
            "not "
            "smart phone!");
    if ((a & SA_FILL_CURRENT) && p.current.IsNull()) {
        qDebug("iPhoneProxy::On_HandleConnectionStatus , error : m_CurrentDevice.IsNull = true");
        if (!p.previous.IsNull())
            p.current = p.previous;
        else
            qDebug("iPhoneProxy::On_HandleConnectionStatus , critical error : m_PrevDevice_2P.IsNull = true");
    }
    if ((a & SA_ADD_TO_LIST) && !p.current.IsNull()) {
        bool listed = false;
        for (const DeviceRecord* record : m_DeviceList) listed = listed || record->IsSameEndpoint(p.current);
        if (!listed) {
            qDebug(
                "iPhoneProxy::On_HandleConnectionStatus , success to auto connect, but not find one, add to "
                "setting.");
            auto* record = new DeviceRecord(p.current);
            record->status = ICS_CONNECTED;
            m_DeviceList.append(record);
        }
    }
    if (a & SA_CLEAR_MODES) {
        // Player 1's cached modes, then both players' modes off.
        StateOf(PLAYER_1P).stringMode = false;
        StateOf(PLAYER_1P).airMouse = false;
        EnableStringMode(false, false);
        EnableAirMouse(false, false);
    }
    if (a & SA_START_RECOVERY) {
        p.cancelRecover = false;
        p.retryCount = 0;
    }
    if (a & SA_STRING_MODE_OFF) EnableStringMode(false, false);
    if (a & SA_ZEB_RELEASE) m_ZebProxy->Disconnect(iPlayer);
    if (a & SA_CONTROLLER_CURRENT) {
        const int player = p.current.player;
        p.current.Reset();
        p.current.name = QStringLiteral("TAVI");
        p.current.address = p.ip;
        p.current.port = 0;
        p.current.status = ICS_JOYSTICK_CONNECTED;
        p.current.dev_type = DEV_TYPE_ZEB;
        p.current.player = player;
        p.zebConnected = true;
    }
    if (a & SA_DISCONNECTING_FIRST) {
        UpdateStatusByPlayer(ICS_DISCONNECTING, iPlayer);
        LibraryDisconnect(p);
    }
    if (a & SA_CLOSE_LINK) LibraryDisconnect(p);

    if (row.next != kStatusUnchanged) UpdateStatusByPlayer(row.next, iPlayer);

    if (a & SA_ZEB_RELEASE) p.zebConnected = false;
    if (a & SA_PIN_ERROR) {
        qDebug("** PIN CODE ERROR **");
        if (iPlayer == PLAYER_1P)
            emit PinErrorEvent();
        else
            emit PinErrorEvent_2P();
    }
    if (a & SA_START_RECOVERY) p.recoverTimer->start(m_Timings.recoverIntervalMs);
    if ((a & SA_CURRENT_TO_PREVIOUS) && !p.current.IsNull()) {
        p.previous = p.current;
        p.current.Reset();
    }
    if (a & SA_CLOSE_GAME) emit StatusChangedEvent(ICS_CLOSEGAME);
}

void iPhoneProxy::On_HandleConnectionStatus(int iStatus, int iPlayer) {
    if (iPlayer != PLAYER_1P && iPlayer != PLAYER_2P) {
        qDebug("iPhoneProxy::On_HandleConnectionStatus , error : iPlayer != 1 && iPlayer !=2");
        return;
    }
    PlayerState& p = StateOf(iPlayer);
    qDebug().noquote() << Stamp() << "iPhoneProxy::On_HandleConnectionStatus , Player = " << iPlayer
                       << "iStatus = " << p.status << " BonjourStatus = " << iStatus;
    StatusInput input;
    if (!LinkEventInput(iStatus, &input)) return;
    // The phone gave its verdict: the attempt is over. (A closed link is
    // not: it may be the previous link, ended by this attempt's start.)
    if (input == StatusInput::LinkAccepted || input == StatusInput::LinkPinWrong) p.attemptTimer->stop();
    StatusFacts facts;
    facts.moduleLoaded = p.haveModule;
    facts.currentIsSmartPhone = p.current.IsSmartPhone();
    facts.currentIsController = p.current.dev_type == DEV_TYPE_ZEB;
    ApplyRow(LookupStatusRow(input, p.status, facts), p);
}

void iPhoneProxy::On_UpdateStatus(int iStatus) { ThreadStatusFor(StateOf(PLAYER_1P), iStatus); }

void iPhoneProxy::On_UpdateStatus_2P(int iStatus) { ThreadStatusFor(StateOf(PLAYER_2P), iStatus); }

void iPhoneProxy::ThreadStatusFor(PlayerState& p, int iStatus) {
    if (iStatus == ICS_CONNECTING) {
        ApplyRow(LookupStatusRow(StatusInput::ThreadConnecting, p.status, {}), p);
    } else if (iStatus == ICS_DISCONNECTED) {
        p.attemptTimer->stop();
        ApplyRow(LookupStatusRow(StatusInput::ThreadFailed, p.status, {}), p);
    } else {
        UpdateStatusByPlayer(iStatus, p.player);
    }
}

void iPhoneProxy::On_StatusChanged(int iStatus) { StatusChangedFor(StateOf(PLAYER_1P), iStatus); }

void iPhoneProxy::On_StatusChanged_2P(int iStatus) { StatusChangedFor(StateOf(PLAYER_2P), iStatus); }

void iPhoneProxy::StatusChangedFor(PlayerState& p, int iStatus) {
    const bool first = p.player == PLAYER_1P;
    qDebug().noquote() << (first ? "iPhoneProxy::On_StatusChanged" : "iPhoneProxy::On_StatusChanged_2P")
                       << ", m_Status = " << iStatus;
    if (iStatus == ICS_CONNECTED && !p.current.IsNull()) {
        // The device is paired with the PIN of the connection that worked.
        PairbookSetting::GetInstance()->SetPin(p.current.name, p.pin, true);
    } else if (iStatus == ICS_DISCONNECTED) {
        if (first) {
            p.stringMode = false;
            p.airMouse = false;
        }
        if (!p.current.IsNull()) {
            qDebug() << (first ? " , m_CurrentDevice.Reset()" : " , m_CurrentDevice_2P.Reset()");
            p.previous = p.current;
            p.current.Reset();
        }
    }
}

void iPhoneProxy::On_ZebStatusChanged(int iStatus) { ZebStatusFor(StateOf(PLAYER_1P), iStatus); }

void iPhoneProxy::On_ZebStatusChanged_2P(int iStatus) { ZebStatusFor(StateOf(PLAYER_2P), iStatus); }

void iPhoneProxy::ZebStatusFor(PlayerState& p, int iStatus) {
    StatusInput input;
    if (iStatus == ICS_JOYSTICK_CONNECTED)
        input = StatusInput::ZebAssigned;
    else if (iStatus == ICS_JOYSTICK_DISCONNECTED)
        input = StatusInput::ZebReleased;
    else
        return;
    p.zebConnected = false;
    StatusFacts facts;
    facts.currentIsController = p.current.dev_type == DEV_TYPE_ZEB;
    ApplyRow(LookupStatusRow(input, p.status, facts), p);
}
