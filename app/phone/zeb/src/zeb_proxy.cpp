// The Zeb controller link: detection, assignment, feature reports and the
// reader thread's report handling. The mouse mode is in zeb_mousemode.cpp.
#include <tavi/phone/zeb_proxy.h>

#include "zeb_internal.h"

#include <tavi/core/appinfo.h>

#include <palmhub/palmlink.h>
#include <platform/hid.h>
#include <platform/input.h>

#include <QLoggingCategory>
#include <QtDebug>

#include <algorithm>
#include <cstdlib>

// The Info threshold keeps the per-report debug line silent until the category is enabled.
Q_LOGGING_CATEGORY(lcZebReport, "tavi.phone.zeb.report", QtInfoMsg)

namespace {

using namespace tavi::phone::zeb;

// The two library objects; a null one drops its player's input.
class PalmlinkCalls final : public ZebLibraryCalls {
public:
    // Keeps plain pointers and deletes neither, so both objects must live until the reader thread
    // has been joined.
    PalmlinkCalls(CPalmlink* first, CPalmlink2* second) : first_(first), second_(second) {}
    bool HasPlayer(int p) const override { return p == 0 ? first_ != nullptr : (p == 1 && second_ != nullptr); }
    void KeyMsg(int p, unsigned short index, unsigned short state) override {
        if (p == 0 && first_) first_->Input_Joystick_KeyMsg(index, state);
        if (p == 1 && second_) second_->Input_Joystick_KeyMsg(index, state);
    }
    void AccMsg(int p, double x, double y, double z) override {
        if (p == 0 && first_) first_->Input_Joystick_AccMsg(x, y, z);
        if (p == 1 && second_) second_->Input_Joystick_AccMsg(x, y, z);
    }
    void EventMsg(int p, unsigned short kind, int value) override {
        if (p == 0 && first_) first_->Input_Joystick_EventMsg(kind, value);
        if (p == 1 && second_) second_->Input_Joystick_EventMsg(kind, value);
    }

private:
    CPalmlink* first_;
    CPalmlink2* second_;
};

// Fields count from 0: "a&b&c&d&e&f" gives "e". A path with fewer than five fields gives an empty
// string.
QString InstanceKey(const QString& path) {
    const QStringList fields = path.split(QLatin1Char('&'));
    return fields.size() > 4 ? fields.at(4) : QString();
}

}  // namespace

// Leaves id untouched on failure. Surrounding blanks are allowed: " 1a2B " gives 0x1A2B.
bool ParseZebId(const QString& text, uint16_t& id) {
    const QString t = text.trimmed();
    if (t.size() != 4) return false;
    // Checked before the conversion, which would also take prefixed text such as "0x1f". isDigit
    // passes decimal digits of other scripts as well, so the conversion result is still tested.
    for (QChar c : t)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))) return false;
    bool ok = false;
    const uint value = t.toUInt(&ok, 16);
    if (!ok) return false;
    id = static_cast<uint16_t>(value);
    return true;
}

std::function<bool(uint16_t& vendor, uint16_t& product)> ZebIdsFromSettings(const AppInfo& settings) {
    return [&settings](uint16_t& vendor, uint16_t& product) {
        // vendor may already be written when the product id fails, so the outputs count only when
        // the result is true.
        return ParseZebId(settings.m_ZebVendorId, vendor) && ParseZebId(settings.m_ZebProductId, product);
    };
}

// ---- Lifetime ------------------------------------------------------------------

zeb_proxy::zeb_proxy(CPalmlink* pPalmlink, CPalmlink2* pPalmlink2, ZebEnvironment env)
    : QObject(nullptr), m_pPalmlink(pPalmlink), m_pPalmlink2(pPalmlink2), m_Env(std::move(env)) {
    if (!m_Env.library) m_OwnLibrary = std::make_unique<PalmlinkCalls>(m_pPalmlink, m_pPalmlink2);
    m_Library = m_Env.library ? m_Env.library : m_OwnLibrary.get();
    m_Clock = m_Env.clock ? m_Env.clock : &platform::hid::SteadyClock();
    // Calling an empty std::function throws; this stand-by keeps the call in DetectZebDevice valid
    // and detection idle.
    if (!m_Env.ids) m_Env.ids = [](uint16_t&, uint16_t&) { return false; };
    if (m_Env.hid) m_Hid = m_Env.hid;
    for (auto& t : m_LastReportMs) t = 0;

    connect(&m_DetectTimer, &QTimer::timeout, this, &zeb_proxy::On_DetectDevice);
    connect(&m_CheckWindowTimer, &QTimer::timeout, this, &zeb_proxy::On_CheckCreateWindow);
    // Queued, so the emitting game thread returns at once and the HID transfer runs on the thread
    // this object lives in.
    connect(this, &zeb_proxy::VibrationFromModule, this, &zeb_proxy::On_VibrationFromModule,
            Qt::QueuedConnection);
    // Comes after the members are set, because the loop starts at once and uses the clock, the
    // library and the backend pointer.
    m_Reader = std::thread([this] { ReaderLoop(); });
    m_CheckWindowTimer.start(kWindowCheckMs);
}

zeb_proxy::~zeb_proxy() {
    {
        // Setting the flag under the mutex the reader waits with means its wait cannot miss the
        // change. The join below must finish before the members are destroyed, since the loop uses
        // them.
        std::lock_guard<std::mutex> lock(m_WakeMu);
        m_bStop = true;
    }
    m_WakeCv.notify_all();
    // Reads wait at most kReadWaitMs, so the join is bounded.
    if (m_Reader.joinable()) m_Reader.join();
}

// Tries hidapi once and remembers a failure. DetectZebDevice is the caller that creates the
// backend; transfers and the reader just load m_Hid, so without an injected backend they have none
// until a detection pass has run with ids set.
platform::hid::Backend* zeb_proxy::Hid() {
    if (m_Hid.load() == nullptr && !m_bHidTried) {
        m_bHidTried = true;
        m_OwnHid = platform::hid::MakeHidapiBackend();
        if (!m_OwnHid) qWarning("zeb_proxy , hidapi is not available: no controller can be found");
        m_Hid = m_OwnHid.get();
    }
    return m_Hid.load();
}

platform::input::InputBackend& zeb_proxy::Input() {
    return m_Env.input ? *m_Env.input : platform::input::Input();
}

// Call after changing m_Devices: the new generation makes the reader compare its open handles with
// the list again. The reader's wait is timed, so a notification that arrives just before it sleeps
// costs at most 20 ms.
void zeb_proxy::WakeReader() {
    ++m_Generation;
    m_WakeCv.notify_all();
}

// ---- Detection and the list (GUI thread) -----------------------------------------

int zeb_proxy::StartDetect(bool bStart) {
    m_DetectTimer.stop();
    // The first pass comes one full interval later, not at once.
    if (bStart) m_DetectTimer.start(kDetectIntervalMs);
    return 0;
}

void zeb_proxy::On_DetectDevice() {
    // Skips the pass when the first player reported within 3000 ms and the two latest reports lie
    // under 100 ms apart. At now = 10000, times 9990 and 9950 skip it; 9990 and 9800 let it run.
    const int64_t now = m_Clock->NowMs();
    const int64_t first = m_LastReportMs[0].load();
    const int64_t second = m_LastReportMs[1].load();
    qsizetype count = 0;
    {
        std::lock_guard<std::mutex> lock(m_DevicesMu);
        count = m_Devices.size();
    }
    // Enumerating and probing would disturb two controllers in play.
    if (first != 0 && now - first < kDetectIntervalMs && std::llabs(first - second) < 100 && count >= 2) return;
    DetectZebDevice();
}

void zeb_proxy::DetectZebDevice() {
    // Stopped during the pass so that the next interval counts from its end. It restarts only if
    // it was running, so a direct call does not switch periodic detection on.
    const bool timed = m_DetectTimer.isActive();
    m_DetectTimer.stop();
    auto restart = [&] {
        if (timed) m_DetectTimer.start(kDetectIntervalMs);
    };

    uint16_t vendor = 0;
    uint16_t product = 0;
    if (!m_Env.ids(vendor, product)) {
        // Logged once per stretch of missing ids, not at every interval; the flag clears when
        // valid ids return.
        if (!m_bIdsMissingLogged)
            qDebug("zeb_proxy::DetectZebDevice , ZebVendorId or ZebProductId not set: no detection");
        m_bIdsMissingLogged = true;
        restart();
        return;
    }
    m_bIdsMissingLogged = false;
    platform::hid::Backend* hid = Hid();
    if (hid == nullptr) {
        restart();
        return;
    }

    // Probing happens before the lock is taken: the reader needs m_DevicesMu for each report of
    // full length and would stall during the transfers.
    std::vector<std::string> accepted;
    for (const platform::hid::DeviceInfo& info : platform::hid::FindCollections(*hid, vendor, product))
        if (ProbeController(info.path)) accepted.push_back(info.path);

    bool changed = false;
    QStringList names;
    {
        std::lock_guard<std::mutex> lock(m_DevicesMu);
        // Mark and sweep: every entry starts as not found, accepted paths reset it to 0 or add a
        // new one with 1, and what is still -1 is removed. Entries from InjectDevice have no path,
        // so a full pass drops them.
        for (ZebDevice& d : m_Devices) d.detect = -1;
        for (const std::string& p : accepted) {
            const QString path = QString::fromStdString(p);
            auto it = std::find_if(m_Devices.begin(), m_Devices.end(),
                                   [&](const ZebDevice& d) { return d.path == path; });
            if (it != m_Devices.end()) {
                // A controller found again keeps its name, player and connection.
                it->detect = 0;
                continue;
            }
            qDebug().noquote() << "zeb_proxy::DetectZebDevice ," << path;
            ZebDevice device;
            device.path = path;
            device.instance = InstanceKey(path);
            device.detect = 1;
            m_Devices.append(device);
        }
        changed = m_Devices.removeIf([](const ZebDevice& d) { return d.detect == -1; }) > 0;
        for (ZebDevice& d : m_Devices) {
            if (d.detect != 1) continue;
            // The counter does not go back, so a controller unplugged as Joystick0 and found again
            // later returns under a new name such as Joystick1.
            d.name = QStringLiteral("Joystick") + QString::number(m_iNameCounter++);
            changed = true;
        }
        names = DeviceNames();
    }
    // Also lets the reader reopen a device whose reads failed, if it is back.
    WakeReader();
    // The signal goes out after the lock is released: a directly connected slot that calls
    // Devices() or Connect() takes the same non-recursive mutex.
    if (changed) {
        qDebug().noquote() << "zeb_proxy::DetectZebDevice , emit ZebDeviceChanged , Device Count = "
                           << names.size();
        emit ZebDeviceChanged(names);
    }
    restart();
}

bool zeb_proxy::ProbeController(const std::string& path) {
    uint8_t answer[kReportSize] = {};
    if (!TransferFeatureReport(path, kProbeReport, answer)) return false;
    // The buffer holds 0x07 in this byte before the read, so an answer that leaves it unchanged is
    // not accepted.
    return answer[0] == kProbeAccepted;
}

// Opens its own handle for every transfer and closes it on return, so the GUI and reader threads
// never share a Device through it. Reports are kReportSize bytes, and answer needs as much room; a
// null answer means send only.
bool zeb_proxy::TransferFeatureReport(const std::string& path, const uint8_t* report, uint8_t* answer) {
    platform::hid::Backend* hid = m_Hid.load();
    if (hid == nullptr || path.empty()) return false;
    std::unique_ptr<platform::hid::Device> device = hid->Open(path);
    if (!device) return false;
    // A report that did not go out gets no answer worth reading.
    if (!device->SendFeature(report, kReportSize)) return false;
    if (answer == nullptr) return true;
    std::fill(answer, answer + kReportSize, 0);
    // hidapi expects the id of the wanted feature report in the first byte of the buffer.
    answer[0] = kFeatureReportId;
    return device->GetFeature(answer, kReportSize);
}

QList<ZebDevice> zeb_proxy::Devices() const {
    // The lock covers the copy, so callers get a snapshot they can read without holding it.
    std::lock_guard<std::mutex> lock(m_DevicesMu);
    return m_Devices;
}

void zeb_proxy::InjectDevice(const QString& strName) {
    QStringList names;
    {
        std::lock_guard<std::mutex> lock(m_DevicesMu);
        // A name already listed changes nothing and emits nothing.
        for (const ZebDevice& d : m_Devices)
            if (d.name == strName) return;
        // The entry has no path: it can be assigned to a player, but the reader opens nothing for
        // it and its vibration returns -1.
        ZebDevice device;
        device.name = strName;
        device.detect = 1;
        m_Devices.append(device);
        names = DeviceNames();
    }
    WakeReader();
    emit ZebDeviceChanged(names);
}

void zeb_proxy::EjectDevice(const QString& strName) {
    QStringList names;
    {
        std::lock_guard<std::mutex> lock(m_DevicesMu);
        // The signal follows even when no entry had the name.
        m_Devices.removeIf([&](const ZebDevice& d) { return d.name == strName; });
        names = DeviceNames();
    }
    WakeReader();
    emit ZebDeviceChanged(names);
}

QStringList zeb_proxy::DeviceNames() const {
    QStringList names;
    for (const ZebDevice& d : m_Devices) names << d.name;
    return names;
}

// ---- Players (GUI thread) -----------------------------------------------------------

int zeb_proxy::Connect(const QString& strName, int iPlayer) {
    if (iPlayer != 0 && iPlayer != 1) {
        qDebug().noquote() << "zeb_proxy::Connect , error : not support iPlayerIndex = " << iPlayer;
        return -1;
    }
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_DevicesMu);
        for (ZebDevice& d : m_Devices) {
            if (d.name != strName) continue;
            // Overwrites an earlier assignment, so connecting a controller held by the other
            // player moves it.
            d.player = iPlayer;
            d.connected = true;
            found = true;
            break;
        }
    }
    if (found) {
        WakeReader();
        EmitStatus(iPlayer, ICS_JOYSTICK_CONNECTED_STATUS);
        // A failed vibration is logged but does not undo the assignment; Connect still returns 0.
        if (SetHIDVibration(iPlayer) != 0) qDebug("zeb_proxy::Connect , SetHIDVibration != 0 ");
        if (iPlayer == 1) {
            // Keeps the second player's two pulses apart, and blocks the calling thread for that
            // time.
            m_Clock->SleepMs(kSecondPulseDelayMs);
            if (SetHIDVibration(iPlayer) != 0) qDebug("zeb_proxy::Connect , SetHIDVibration != 0 ");
        }
    } else {
        qDebug(iPlayer == 0 ? "zeb_proxy::Connect , Disconnect 1P" : "zeb_proxy::Connect , Disconnect 2P");
        EmitStatus(iPlayer, ICS_JOYSTICK_DISCONNECTED_STATUS);
    }
    // Goes to all connected controllers, not just the new one, and also runs when the name was not
    // found. With two controllers its pauses add up to 400 ms.
    SendStartupReports();
    SetNumPlayer();
    return found ? 0 : -1;
}

int zeb_proxy::Disconnect(int iPlayer) {
    if (iPlayer != 0 && iPlayer != 1) {
        qDebug().noquote() << "zeb_proxy::Disconnect , error : not support iPlayerIndex = " << iPlayer;
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_DevicesMu);
        // Clearing connected makes the reader close its handle after the wake below; a report read
        // before that is dropped by the player lookup.
        for (ZebDevice& d : m_Devices) {
            if (d.player != iPlayer) continue;
            d.player = -1;
            d.connected = false;
            break;
        }
    }
    WakeReader();
    EmitStatus(iPlayer, ICS_JOYSTICK_DISCONNECTED_STATUS);
    SetNumPlayer();
    return 0;
}

void zeb_proxy::SendStartupReports() {
    std::vector<std::string> paths;
    {
        // Paths are copied out so that the transfers and pauses below run without the lock the
        // reader needs.
        std::lock_guard<std::mutex> lock(m_DevicesMu);
        for (const ZebDevice& d : m_Devices)
            if (d.connected) paths.push_back(d.path.toStdString());
    }
    for (const std::string& path : paths) {
        // A failed transfer ends the whole loop: controllers further down the list get no startup
        // reports in this call.
        if (!TransferFeatureReport(path, kStartupReport1, nullptr)) return;
        m_Clock->SleepMs(kStartupPauseMs);
        if (!TransferFeatureReport(path, kStartupReport2, nullptr)) return;
        m_Clock->SleepMs(kStartupPauseMs);
    }
}

void zeb_proxy::SetNumPlayer() {
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(m_DevicesMu);
        for (const ZebDevice& d : m_Devices)
            if (d.connected) ++count;
    }
    // The count scales the report allowance in OnReport, and a value of 1 lets either player
    // toggle the mouse mode, so it is kept at 1 or more once set.
    if (count < 1) {
        qDebug("zeb_proxy::SetNumPlayer , Warning : m_iNumPlayer < 1");
        count = 1;
    }
    m_iNumPlayer = count;
}

int zeb_proxy::SetTransferFrequency(int iRate) {
    // Also keeps zero out of the division below. A rate of 80 gives 12.5 ms, the lowest rate of 5
    // gives 200 ms.
    if (iRate < 5) return -1;
    m_iRate = iRate;
    m_dPeriodMs = 1000.0 / iRate;
    return 0;
}

bool zeb_proxy::ConnectedPathOf(int iPlayer, std::string& path) const {
    // Copies the path under the lock, so the caller can do its slow transfer after the lock is
    // released. The first matching entry wins.
    std::lock_guard<std::mutex> lock(m_DevicesMu);
    for (const ZebDevice& d : m_Devices) {
        if (!d.connected || d.player != iPlayer) continue;
        path = d.path.toStdString();
        return true;
    }
    return false;
}

// Runs on the GUI thread and, through VibrateBoth, on the reader thread; it must therefore be
// called without m_DevicesMu held, as the path lookup takes it.
int zeb_proxy::SetHIDVibration(int iPlayer) {
    std::string path;
    if (!ConnectedPathOf(iPlayer, path)) return -2;
    return TransferFeatureReport(path, kVibrateReport, nullptr) ? 0 : -1;
}

int zeb_proxy::GetControllerId(int iPlayer, QString& strId) {
    strId.clear();
    std::string path;
    if (!ConnectedPathOf(iPlayer, path)) return -1;
    QByteArray identity;
    // Five steps of 4 answer bytes make 20 bytes, hence 40 hex digits. The text is set only after
    // the last step, so a failure leaves it empty. The pauses hold the caller for about 500 ms.
    for (uint8_t step = 1; step <= kIdentitySteps; ++step) {
        uint8_t report[kReportSize];
        std::copy(kIdentityReport, kIdentityReport + kReportSize, report);
        report[6] = step;
        uint8_t answer[kReportSize] = {};
        if (!TransferFeatureReport(path, report, answer)) return -2;
        identity.append(reinterpret_cast<const char*>(answer), 4);
        m_Clock->SleepMs(kStartupPauseMs);
    }
    strId = QString::fromLatin1(identity.toHex());
    return 0;
}

void zeb_proxy::EmitStatus(int iPlayer, int iStatus) {
    // Any index but 0 goes to the second player's signal; callers check the index first.
    if (iPlayer == 0)
        emit ZebStatusChanged(iStatus);
    else
        emit ZebStatusChanged_2P(iStatus);
}

// ---- Library callbacks ---------------------------------------------------------------

void zeb_proxy::CbSetVibration(void* context) {
    qDebug("zeb_proxy::CbSetVibration");
    // Emits and returns without touching the device. The context must be a live zeb_proxy; null is
    // ignored.
    if (context != nullptr) emit static_cast<zeb_proxy*>(context)->VibrationFromModule(0);
}

void zeb_proxy::CbSetVibration_2P(void* context) {
    qDebug("zeb_proxy::CbSetVibration_2P");
    if (context != nullptr) emit static_cast<zeb_proxy*>(context)->VibrationFromModule(1);
}

void zeb_proxy::CbSetAcclerometerFreq(int nValue, void*) {
    // Logs the request only; the transfer rate stays as SetTransferFrequency left it.
    qDebug().noquote() << "zeb_proxy::CbSetAcclerometerFreq , nValue = " << nValue;
}

int zeb_proxy::CbGetConnectionState(void*) { return 0; }

void zeb_proxy::On_CheckCreateWindow() {
    // The reader thread needs no window: nothing to register.
    m_CheckWindowTimer.stop();
}

void zeb_proxy::On_VibrationFromModule(int iPlayer) {
    if (SetHIDVibration(iPlayer) != 0) qDebug("zeb_proxy::On_VibrationFromModule , SetHIDVibration != 0 ");
}

// ---- Reader thread -------------------------------------------------------------------

void zeb_proxy::ReaderLoop() {
    // One wanted controller. device is null after a failed open or read, while the entry stays so
    // that a later generation can retry it.
    struct Handle {
        std::string path;
        std::unique_ptr<platform::hid::Device> device;
    };
    std::vector<Handle> handles;
    // Differs from the initial generation 0, so the first round builds the handle list.
    long seen = -1;
    uint8_t buffer[kReadBufferSize];
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_WakeMu);
            if (m_bStop) return;
        }
        // Loaded before the list is copied: a change made in between raises the generation above
        // seen and causes one more rebuild. Loading it afterwards could miss that change.
        const long generation = m_Generation.load();
        if (generation != seen) {
            seen = generation;
            std::vector<std::string> wanted;
            {
                std::lock_guard<std::mutex> lock(m_DevicesMu);
                for (const ZebDevice& d : m_Devices)
                    if (d.connected && !d.path.isEmpty()) wanted.push_back(d.path.toStdString());
            }
            // Closes only what is no longer wanted; controllers still in play keep their open
            // handle.
            std::erase_if(handles, [&](const Handle& h) {
                return std::find(wanted.begin(), wanted.end(), h.path) == wanted.end();
            });
            platform::hid::Backend* hid = m_Hid.load();
            for (const std::string& path : wanted) {
                auto it = std::find_if(handles.begin(), handles.end(), [&](const Handle& h) { return h.path == path; });
                if (it == handles.end()) it = handles.insert(handles.end(), Handle{path, nullptr});
                // Also retries an entry whose device is null. Each completed detection pass raises
                // the generation, so a lost controller gets a new try then.
                if (!it->device && hid != nullptr) it->device = hid->Open(path);
            }
        }
        size_t active = 0;
        for (const Handle& h : handles)
            if (h.device) ++active;
        // With nothing open the thread sleeps here instead of spinning, until a stop, a new
        // generation or the timeout.
        if (active == 0) {
            std::unique_lock<std::mutex> lock(m_WakeMu);
            m_WakeCv.wait_for(lock, std::chrono::milliseconds(kReadWaitMs),
                              [&] { return m_bStop || m_Generation.load() != seen; });
            continue;
        }
        // One controller: wait on it; several: short turns on each.
        const int wait = active == 1 ? kReadWaitMs : kReadTurnMs;
        for (Handle& h : handles) {
            if (!h.device) continue;
            const int n = h.device->Read(buffer, sizeof buffer, wait);
            if (n == platform::hid::kReadError) {
                // Unplugged: only this device's reads end; the next pass
                // removes it or, when it is back, the reader reopens it.
                qDebug().noquote() << "zeb_proxy::ReaderLoop , read failed, device closed :"
                                   << QString::fromStdString(h.path);
                // Keeping a failed handle would make every following round fail on it again.
                h.device.reset();
                continue;
            }
            if (n > 0) OnReport(QString::fromStdString(h.path), buffer, n);
            // The handles may be out of date now, so the list is rebuilt before anything more is
            // read.
            if (m_Generation.load() != seen) break;
        }
    }
}

// Returns -1 for an unknown path and for a listed controller that is not connected, which OnReport
// then drops.
int zeb_proxy::ThisMessageBelong2WhichPlayer(const QString& strPath) const {
    std::lock_guard<std::mutex> lock(m_DevicesMu);
    for (const ZebDevice& d : m_Devices)
        if (d.path == strPath) return d.connected ? d.player : -1;
    return -1;
}

void zeb_proxy::OnReport(const QString& strPath, const uint8_t* data, int length) {
    // The destructor counts the report on every way out, and only after handling has ended:
    // whoever sees the new count knows the library and cursor calls were made.
    struct Count {
        std::atomic<long>& n;
        ~Count() { ++n; }
    } count{m_ReportsRead};

    if (data == nullptr || length < kInputReportSize) {
        const long dropped = ++m_ShortReports;
        qCDebug(lcZebReport).noquote() << "zeb_proxy::OnRawInput , short report dropped , length =" << length
                                       << ", dropped so far =" << dropped;
        return;
    }
    const int player = ThisMessageBelong2WhichPlayer(strPath);
    // The player indexes two-element arrays from here on.
    if (player != 0 && player != 1) return;
    const int64_t now = m_Clock->NowMs();
    // Set before the rate limit, so dropped reports still show On_DetectDevice that the controller
    // is in play.
    m_LastReportMs[player] = now;

    // In mouse mode with pointer reports the limit is off, so that none of the cursor's movement
    // is lost.
    if (!(m_bMouseMode && m_bPointerSeen)) {
        if (m_WindowStartMs == 0 || now - m_WindowStartMs >= 1000) {
            m_WindowStartMs = now;
            m_iWindowCount = 0;
        }
        // The allowance grows within a one-second window shared by both players. At 80 per second
        // and two players, 100 ms in, it is 100 / 12.5 * 2 = 16, and a report is dropped once more
        // than 16 were handled. A dropped key change that lasts is picked up by a later report.
        const double allowed = static_cast<double>(now - m_WindowStartMs) / m_dPeriodMs.load() * m_iNumPlayer.load();
        if (m_iWindowCount > allowed) return;
    }

    if (data[0] == kPointerReportId) {
        // Stays set from here on; it also enables the right button in HandleMouseMode.
        m_bPointerSeen = true;
        // Low byte first, then read as signed: 0xF4 0x01 is 500, 0x0C 0xFE is -500.
        const auto vertical = static_cast<int16_t>(data[1] | (data[2] << 8));
        const auto horizontal = static_cast<int16_t>(data[4] | (data[5] << 8));
        PointerReport(vertical, horizontal, player);
        ++m_iWindowCount;
        return;
    }
    // The key bits sit in bytes 1 and 5, around the three acceleration bytes. A byte 1 of 0x24
    // means keys 0 and 4 are down.
    DecodeKeys(data[1], data[5], m_KeyState[player]);
    // Must come before SendKeyMessages, which would otherwise send the keys of a new combination
    // as ordinary presses.
    IfHandleMouseMode(m_KeyState[player], player);
    SendKeyMessages(player);
    SendAccMessage(player, static_cast<int8_t>(data[2]), static_cast<int8_t>(data[3]), static_cast<int8_t>(data[4]));
    ++m_iWindowCount;
}

void zeb_proxy::SendKeyMessages(int iPlayer) {
    Keys& now = m_KeyState[iPlayer];
    Keys& passed = m_KeyPassed[iPlayer];
    const bool has = m_Library->HasPlayer(iPlayer);
    for (int i = 0; i < kKeyCount; ++i) {
        // Sends changes, not states: a key held over many reports gives one message, its release
        // another. The combination key is left out altogether.
        if (i == kCombinationKey || now[i] == passed[i]) continue;
        if (has) m_Library->KeyMsg(iPlayer, static_cast<unsigned short>(i), now[i]);
        // Updated even without a library object, so old key changes are not sent later if one
        // appears.
        passed[i] = now[i];
    }
}

void zeb_proxy::SendAccMessage(int iPlayer, int8_t x, int8_t y, int8_t z) {
    if (!m_Library->HasPlayer(iPlayer)) return;
    // A raw 64 gives 64 * 4 / 127 = 2.016; from 76 upwards the value is held at 2.37. The z axis
    // is negated for the library.
    m_Library->AccMsg(iPlayer, AccelerationOf(x), AccelerationOf(y), -AccelerationOf(z));
}
