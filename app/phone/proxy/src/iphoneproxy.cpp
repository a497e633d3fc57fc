#include <tavi/phone/iphoneproxy.h>

#include <tavi/core/appinfo.h>
#include <tavi/phone/iphoneconnectionthread.h>
#include <tavi/phone/pairbooksetting.h>
#include <tavi/phone/statustable.h>
#include <tavi/phone/wizarddlg.h>
#include <tavi/phone/zeb_proxy.h>
#include <tavi/ui/tavimsgbox.h>

#include <QCoreApplication>
#include <QTime>
#include <QtDebug>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

iPhoneProxy* g_pInstance = nullptr;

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

constexpr int kRecoverIntervalMs = 1000;

}  // namespace

// ---- Lifetime ------------------------------------------------------------------

iPhoneProxy* iPhoneProxy::GetInstance() {
    if (!g_pInstance) g_pInstance = new iPhoneProxy();
    return g_pInstance;
}

void iPhoneProxy::ReleaseInstance() {
    if (!g_pInstance) return;
    g_pInstance->Disconnect();
    delete g_pInstance;
    g_pInstance = nullptr;
}

bool iPhoneProxy::Exists() { return g_pInstance != nullptr; }

iPhoneProxy::iPhoneProxy() : QObject(nullptr) {
    RegisterPhoneMetaTypes();
    qDebug("iPhoneProxy::iPhoneProxy");
    Libraries& libraries = TheLibraries();
    const std::u16string appPath = QCoreApplication::applicationDirPath().toStdU16String();
    const std::u16string language = AppInfo::GetInstance()->m_Language.toStdU16String();

    m_Palmlink = libraries.palmlink;
    m_Palmlink->SetPathInfo(appPath.c_str(), language.c_str());
    if (!libraries.eventsRegistered)
        m_Palmlink->RegisterConnectionEvent(&iPhoneProxy::CbConnectionEvent, &Guard());
    m_iPhoneConnectionThread = new iPhoneConnectionThread(m_Palmlink);

    m_MsgBox = TAVIMsgBox::GetInstance(false);
    if (m_MsgBox) connect(m_MsgBox, &TAVIMsgBox::OnClicked, this, &iPhoneProxy::On_MsgBoxClicked);

    m_RecoverTimer = new QTimer(this);
    connect(m_RecoverTimer, &QTimer::timeout, this, &iPhoneProxy::On_Timer);
    connect(this, &iPhoneProxy::StatusChangedEvent, this, &iPhoneProxy::On_StatusChanged);
    connect(this, &iPhoneProxy::StatusChangedFromBonJour, this, &iPhoneProxy::On_HandleConnectionStatus,
            Qt::QueuedConnection);
    connect(m_iPhoneConnectionThread, &PhoneConnectionThread::ConnectStatus, this,
            &iPhoneProxy::On_UpdateStatus);

    m_Palmlink2 = libraries.palmlink2;
    m_Palmlink2->SetPathInfo(appPath.c_str(), language.c_str());
    if (!libraries.eventsRegistered)
        m_Palmlink2->RegisterConnectionEvent(&iPhoneProxy::CbConnectionEvent_2P, &Guard());
    libraries.eventsRegistered = true;
    m_iPhoneConnectionThread_2P = new iPhoneConnectionThread_2P(m_Palmlink2);

    m_ZebProxy = new zeb_proxy(m_Palmlink, m_Palmlink2);
    connect(m_ZebProxy, &zeb_proxy::ZebDeviceChanged, this, &iPhoneProxy::On_ZebDeviceChanged,
            Qt::QueuedConnection);
    connect(m_ZebProxy, &zeb_proxy::ZebStatusChanged, this, &iPhoneProxy::On_ZebStatusChanged,
            Qt::QueuedConnection);
    connect(m_ZebProxy, &zeb_proxy::ZebStatusChanged_2P, this, &iPhoneProxy::On_ZebStatusChanged_2P,
            Qt::QueuedConnection);

    m_RecoverTimer_2P = new QTimer(this);
    connect(m_RecoverTimer_2P, &QTimer::timeout, this, &iPhoneProxy::On_Timer_2P);
    connect(this, &iPhoneProxy::StatusChangedEvent_2P, this, &iPhoneProxy::On_StatusChanged_2P);
    connect(m_iPhoneConnectionThread_2P, &PhoneConnectionThread::ConnectStatus, this,
            &iPhoneProxy::On_UpdateStatus_2P);

    m_JoystickOps = {&zeb_proxy::CbSetVibration, &zeb_proxy::CbSetAcclerometerFreq,
                     &zeb_proxy::CbGetConnectionState, m_ZebProxy};
    m_JoystickOps_2P = {&zeb_proxy::CbSetVibration_2P, nullptr, &zeb_proxy::CbGetConnectionState, m_ZebProxy};

    m_DevEnum.RegisterEvent(&iPhoneProxy::DevEnumCallback, nullptr);
    m_Palmlink->RegisterGameInfoCb(&iPhoneProxy::GameInfoCallback, nullptr);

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
    releaseThread(m_iPhoneConnectionThread, "m_iPhoneConnectionThread");
    m_iPhoneConnectionThread = nullptr;

    qDeleteAll(m_DeviceList);
    m_DeviceList.clear();

    m_RecoverTimer->stop();
    if (m_Palmlink) {
        m_Palmlink->Unload_Module();
        m_Palmlink->Disconnect();
    }
    delete m_Wizard.data();

    releaseThread(m_iPhoneConnectionThread_2P, "m_iPhoneConnectionThread_2P");
    m_iPhoneConnectionThread_2P = nullptr;
    m_RecoverTimer_2P->stop();
    if (m_Palmlink2) {
        m_Palmlink2->Unload_Module();
        m_Palmlink2->Disconnect();
    }
    delete m_ZebProxy;
    // m_DevEnum stops the discovery as it goes.
}

iPhoneProxy::Player iPhoneProxy::P(int iPlayer) {
    if (iPlayer == PLAYER_2P)
        return {PLAYER_2P,        m_CurrentDevice_2P,  m_PrevDevice_2P,
                m_Status_2P,      m_strIP_2P,          m_iPort_2P,
                m_iPinCode_2P,    m_bZebConnected_2P,  m_bHaveLoadModule_2P,
                m_bStringMode_2P, m_bAirMouse_2P,      m_RecoverTimer_2P,
                m_iRetryCount_2P, m_bCancelRecover_2P, m_iPhoneConnectionThread_2P};
    return {PLAYER_1P,   m_CurrentDevice, m_PrevDevice,    m_Status,          m_strIP,
            m_iPort,     m_iPinCode,      m_bZebConnected, m_bHaveLoadModule, m_bStringMode,
            m_bAirMouse, m_RecoverTimer,  m_iRetryCount,   m_bCancelRecover,  m_iPhoneConnectionThread};
}

void iPhoneProxy::SetMainWindow(QWidget* pWidget) { m_pMainWindow = pWidget; }

void iPhoneProxy::SetMsgBoxParent(QWidget* pWidget) {
    if (!m_MsgBox) return;
    const bool visible = m_MsgBox->isVisible();
    if (visible) m_MsgBox->hide();
    m_pMsgBoxParent = pWidget;
    m_MsgBox->MoveToCenter();
    if (visible) m_MsgBox->show();
}

void iPhoneProxy::StartSearch() {
    // Finding devices (DNS-SD and the discovery library) comes with the
    // device list; nothing is sent before then.
    m_bSearchStarted = true;
    qDebug("iPhoneProxy::StartSearch , no device search in this build");
}

// ---- Connecting ------------------------------------------------------------------

int iPhoneProxy::ConnectDevice(const DeviceRecord* pDevice, int iPinCode) {
    return ConnectDeviceFor(PLAYER_1P, pDevice, iPinCode);
}

int iPhoneProxy::ConnectDevice_2P(const DeviceRecord* pDevice, int iPinCode) {
    return ConnectDeviceFor(PLAYER_2P, pDevice, iPinCode);
}

int iPhoneProxy::ConnectDeviceFor(int iPlayer, const DeviceRecord* pDevice, int iPinCode) {
    Player p = P(iPlayer);
    if (pDevice != nullptr && pDevice->IsController()) {
        if (p.current.address.isEmpty() && p.current.name.isEmpty()) p.current = *pDevice;
        return ConnectPlayer(iPlayer, pDevice->address, pDevice->port, iPinCode);
    }
    if (pDevice != nullptr && !pDevice->name.isEmpty() && pDevice->port != 0) {
        p.previous = *pDevice;
        p.current = *pDevice;
    }
    if (!p.previous.IsNull() && p.current.IsNull()) p.current = p.previous;
    return ConnectPlayer(iPlayer, p.current.address, p.current.port, iPinCode);
}

int iPhoneProxy::ConnectPlayer(int iPlayer, const QString& strIP, int iPort, int iPinCode) {
    return iPlayer == PLAYER_2P ? Connect_2P(strIP, iPort, iPinCode) : Connect(strIP, iPort, iPinCode);
}

int iPhoneProxy::Connect(const QString& strIP, int iPort, int iPinCode, bool bNotify) {
    return ConnectFor(PLAYER_1P, strIP, iPort, iPinCode, bNotify);
}

int iPhoneProxy::Connect_2P(const QString& strIP, int iPort, int iPinCode, bool bNotify) {
    qDebug().noquote() << Stamp()
                       << "iPhoneProxy::Connect_2P , Connecting " + strIP + "," + QString::number(iPort);
    return ConnectFor(PLAYER_2P, strIP, iPort, iPinCode, bNotify);
}

int iPhoneProxy::ConnectFor(int iPlayer, const QString& strIP, int iPort, int iPinCode, bool bNotify) {
    Player p = P(iPlayer);
    if (IsControllerAddress(strIP)) {
        p.ip = strIP;
        p.port = 0;
        m_ZebProxy->Connect(strIP, iPlayer);
        return 0;
    }
    p.ip = strIP;
    p.port = iPort;
    p.pin = iPinCode;
    StopAttempt(iPlayer);
    p.thread->Connect(strIP, iPort, iPinCode, bNotify);
    return 0;
}

void iPhoneProxy::StopAttempt(int iPlayer) {
    PhoneConnectionThread* thread = P(iPlayer).thread;
    if (thread == nullptr || !thread->isRunning()) return;
    Guard().muted[iPlayer].store(true);
    thread->Cancel();
    Guard().muted[iPlayer].store(false);
}

int iPhoneProxy::LibraryDisconnect(int iPlayer) {
    PhoneConnectionThread* thread = P(iPlayer).thread;
    if (thread == nullptr) return 1;
    if (thread->isRunning()) {
        StopAttempt(iPlayer);
        return 0;
    }
    // No attempt runs: one Disconnect of the library.
    return thread->Cancel() ? 0 : 1;
}

int iPhoneProxy::Disconnect() { return DisconnectFor(PLAYER_1P); }

int iPhoneProxy::Disconnect_2P() { return DisconnectFor(PLAYER_2P); }

int iPhoneProxy::DisconnectFor(int iPlayer) {
    Player p = P(iPlayer);
    const StatusInput input =
        p.zebConnected ? StatusInput::DisconnectController : StatusInput::DisconnectPhone;
    ApplyRow(LookupStatusRow(input, p.status, {}), iPlayer);
    return 0;
}

// ---- Queries ------------------------------------------------------------------------

int iPhoneProxy::GetUdid(char* pBuffer, int iSize) { return GetUdidFor(PLAYER_1P, pBuffer, iSize); }

int iPhoneProxy::GetUdid_2P(char* pBuffer, int iSize) { return GetUdidFor(PLAYER_2P, pBuffer, iSize); }

int iPhoneProxy::GetUdidFor(int iPlayer, char* pBuffer, int iSize) {
    Player p = P(iPlayer);
    if (p.current.IsSmartPhone()) {
        if (iPlayer == PLAYER_2P) return m_Palmlink2 ? m_Palmlink2->GetUdid(pBuffer, iSize) : 1;
        return m_Palmlink ? m_Palmlink->GetUdid(pBuffer, iSize) : 1;
    }
    if (pBuffer == nullptr || iSize <= 0) return 1;
    std::memset(pBuffer, 0, static_cast<size_t>(iSize));
    QString id;
    const int result = m_ZebProxy->GetControllerId(iPlayer, id);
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
    const QTimer* timer = iPlayer == PLAYER_2P ? m_RecoverTimer_2P : m_RecoverTimer;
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
    if ((bOn != m_bAirMouse || bForce) && !m_CurrentDevice.IsNull() &&
        m_CurrentDevice.status == ICS_CONNECTED) {
        if (m_Palmlink) m_Palmlink->EnableAirMouse(bOn, 1);
        m_bAirMouse = bOn;
    }
    if ((bOn != m_bAirMouse_2P || bForce) && !m_CurrentDevice_2P.IsNull() &&
        m_CurrentDevice_2P.status == ICS_CONNECTED) {
        if (m_Palmlink2) m_Palmlink2->EnableAirMouse(bOn, 1);
        m_bAirMouse_2P = bOn;
    }
}

void iPhoneProxy::EnableStringMode(bool bOn, bool bForce) {
    if ((bOn != m_bStringMode || bForce) && !m_CurrentDevice.IsNull() &&
        m_CurrentDevice.status == ICS_CONNECTED) {
        if (m_Palmlink) m_Palmlink->EnableStringMode(bOn);
        m_bStringMode = bOn;
    }
    if ((bOn != m_bStringMode_2P || bForce) && !m_CurrentDevice_2P.IsNull() &&
        m_CurrentDevice_2P.status == ICS_CONNECTED) {
        if (m_Palmlink2) m_Palmlink2->EnableStringMode(bOn);
        m_bStringMode_2P = bOn;
    }
}

// ---- The wizard ------------------------------------------------------------------------

void iPhoneProxy::ShowWizardPage(bool bRestart, int iPage, int iMode) {
    m_LastWizard = {bRestart, iPage, iMode};
    ++m_iWizardRequests;
    qDebug("iPhoneProxy::ShowWizardPage");
    int busy = 0;
    for (int status : {m_Status, m_Status_2P})
        if (status == ICS_CONNECTING || IsConnectedStatus(status)) ++busy;
    if (busy < 2) {
        if (!m_Wizard) {
            m_Wizard = new WizardDlg(nullptr);
            connect(m_Wizard, &Wizard::WizardFinished, this, &iPhoneProxy::WizardFinished);
        }
        if (bRestart) m_Wizard->RestartAtPage(iPage);
        m_Wizard->SetField(QStringLiteral("ConnectManaul"), iMode == 1   ? QStringLiteral("1")
                                                            : iMode == 2 ? QStringLiteral("2")
                                                                         : QStringLiteral("0"));
        if (!m_Wizard->isVisible()) m_Wizard->show();
        return;
    }
    if (!m_MsgBox) return;
    disconnect(m_MsgBox, &TAVIMsgBox::OnCancelRecover, this, &iPhoneProxy::On_MsgBoxClicked);
    MsgBoxInfo info;
    info.sText = tr("Two Player are connected.");
    info.iStyle = MBS_WARNING | MBS_OK;
    info.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    info.iMode = 2;
    info.bAutoClose = false;
    info.bQueue = true;
    m_MsgBox->ShowMsg(info);
    if (m_MsgBox) m_MsgBox->MoveToCenter();
}

void iPhoneProxy::CloseWizard() {
    if (!m_Wizard || !m_Wizard->isVisible()) return;
    m_Wizard->RestartAtPage(0);
    m_Wizard->hide();
}

WizardDlg* iPhoneProxy::GetWizard() const { return m_Wizard.data(); }

bool iPhoneProxy::IsWizardVisible() const { return m_Wizard && m_Wizard->isVisible(); }

void iPhoneProxy::SetWizardParent(QWidget* pWidget) {
    if (!m_Wizard) return;
    m_Wizard->setParent(pWidget, m_Wizard->windowFlags());
    m_Wizard->update();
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

void iPhoneProxy::DevEnumCallback(TaviDevEnumCBType kind, const char16_t* text1, const char16_t*,
                                  const char16_t*, const char16_t*, const char16_t*, const char* ip,
                                  const char* port, int, void*) {
    // Copied here (the texts live only during the call), handed to the GUI
    // thread; the device list takes it from there.
    const BonjourRecord record(BoundedText(text1, sizeof(TaviDevInfo::text[0]) / sizeof(char16_t)), QString(),
                               QString(), BoundedText(ip, sizeof(TaviDevInfo::ip)),
                               BoundedText(port, sizeof(TaviDevInfo::port)));
    const int iKind = static_cast<int>(kind);
    CallbackGuard& guard = Guard();
    std::lock_guard<std::mutex> lock(guard.mu);
    if (guard.proxy == nullptr) return;
    QMetaObject::invokeMethod(
        guard.proxy,
        [iKind, record] {
            qDebug().noquote() << "iPhoneProxy::DevEnumCallback ," << iKind << record.serviceName
                               << record.addressText + ":" + record.portText;
        },
        Qt::QueuedConnection);
}

// ---- The status machine ----------------------------------------------------------------

void iPhoneProxy::UpdateStatusByPlayer(int iStatus, int iPlayer) {
    if (iPlayer != PLAYER_1P && iPlayer != PLAYER_2P) {
        qDebug("iPhoneProxy::UpdateStatusByPlayer , error : iPlayer != PLAYER_1P && iPlayer != PLAYER_2P");
        return;
    }
    Player p = P(iPlayer);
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
    } else if (iStatus == ICS_CONNECTED || iStatus == ICS_JOYSTICK_CONNECTED) {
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

    for (DeviceRecord* record : m_DeviceList) {
        record->status = ICS_DISCONNECTED;
        if (record->IsSameEndpoint(m_CurrentDevice)) {
            record->status = m_Status;
            record->player = PLAYER_1P;
            m_CurrentDevice.name = record->name;
        } else if (record->IsSameEndpoint(m_CurrentDevice_2P)) {
            record->status = m_Status_2P;
            record->player = PLAYER_2P;
            m_CurrentDevice_2P.name = record->name;
        }
    }

    if (iPlayer == PLAYER_1P)
        emit StatusChangedEvent(settled);
    else
        emit StatusChangedEvent_2P(settled);
    emit PlayerStatusChanged(iPlayer, p.current.name, settled);
}

void iPhoneProxy::ApplyRow(const StatusRow& row, int iPlayer) {
    Player p = P(iPlayer);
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
        m_bStringMode = false;
        m_bAirMouse = false;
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
        LibraryDisconnect(iPlayer);
    }

    if (row.next != kStatusUnchanged) UpdateStatusByPlayer(row.next, iPlayer);

    if (a & SA_ZEB_RELEASE) p.zebConnected = false;
    if (a & SA_PIN_ERROR) {
        qDebug("** PIN CODE ERROR **");
        if (iPlayer == PLAYER_1P)
            emit PinErrorEvent();
        else
            emit PinErrorEvent_2P();
    }
    if (a & SA_START_RECOVERY) p.recoverTimer->start(kRecoverIntervalMs);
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
    Player p = P(iPlayer);
    qDebug().noquote() << Stamp() << "iPhoneProxy::On_HandleConnectionStatus , Player = " << iPlayer
                       << "iStatus = " << p.status << " BonjourStatus = " << iStatus;
    StatusInput input;
    if (!LinkEventInput(iStatus, &input)) return;
    StatusFacts facts;
    facts.moduleLoaded = p.haveModule;
    facts.currentIsSmartPhone = p.current.IsSmartPhone();
    facts.currentIsController = p.current.dev_type == DEV_TYPE_ZEB;
    ApplyRow(LookupStatusRow(input, p.status, facts), iPlayer);
}

void iPhoneProxy::On_UpdateStatus(int iStatus) { ThreadStatusFor(PLAYER_1P, iStatus); }

void iPhoneProxy::On_UpdateStatus_2P(int iStatus) { ThreadStatusFor(PLAYER_2P, iStatus); }

void iPhoneProxy::ThreadStatusFor(int iPlayer, int iStatus) {
    if (iStatus == ICS_CONNECTING)
        ApplyRow(LookupStatusRow(StatusInput::ThreadConnecting, P(iPlayer).status, {}), iPlayer);
    else if (iStatus == ICS_DISCONNECTED)
        ApplyRow(LookupStatusRow(StatusInput::ThreadFailed, P(iPlayer).status, {}), iPlayer);
    else
        UpdateStatusByPlayer(iStatus, iPlayer);
}

void iPhoneProxy::On_StatusChanged(int iStatus) { StatusChangedFor(PLAYER_1P, iStatus); }

void iPhoneProxy::On_StatusChanged_2P(int iStatus) { StatusChangedFor(PLAYER_2P, iStatus); }

void iPhoneProxy::StatusChangedFor(int iPlayer, int iStatus) {
    Player p = P(iPlayer);
    const bool first = iPlayer == PLAYER_1P;
    qDebug().noquote() << (first ? "iPhoneProxy::On_StatusChanged" : "iPhoneProxy::On_StatusChanged_2P")
                       << ", m_Status = " << iStatus;
    if (iStatus == ICS_CONNECTED && !p.current.IsNull()) {
        // The device is paired with the PIN of the connection that worked.
        PairbookSetting::GetInstance()->SetPin(p.current.name, p.pin, true);
    } else if (iStatus == ICS_DISCONNECTED) {
        if (first) {
            m_bStringMode = false;
            m_bAirMouse = false;
        }
        if (!p.current.IsNull()) {
            qDebug() << (first ? " , m_CurrentDevice.Reset()" : " , m_CurrentDevice_2P.Reset()");
            p.previous = p.current;
            p.current.Reset();
        }
    }
}

void iPhoneProxy::On_ZebStatusChanged(int iStatus) { ZebStatusFor(PLAYER_1P, iStatus); }

void iPhoneProxy::On_ZebStatusChanged_2P(int iStatus) { ZebStatusFor(PLAYER_2P, iStatus); }

void iPhoneProxy::ZebStatusFor(int iPlayer, int iStatus) {
    Player p = P(iPlayer);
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
    ApplyRow(LookupStatusRow(input, p.status, facts), iPlayer);
}

// ---- Recovery, discovery and the controller list come with their parts ------------------

void iPhoneProxy::On_MsgBoxCloseTimer() { m_MsgBoxCloseTimer->stop(); }

void iPhoneProxy::On_Timer() {}

void iPhoneProxy::On_Timer_2P() {}

void iPhoneProxy::On_MsgBoxClicked() {}

void iPhoneProxy::On_Timer_Change2PTo1P() { m_ChangeTimer->stop(); }

void iPhoneProxy::On_UpdateiPhoneService(QList<BonjourRecord> list) {
    qDebug().noquote() << "iPhoneProxy::On_UpdateiPhoneService ," << list.size();
}

void iPhoneProxy::On_ZebDeviceChanged(QStringList slNames) {
    qDebug().noquote() << "iPhoneProxy::On_ZebDeviceChanged ," << slNames.size();
}
