/*
 * Guards one joystick backend and one root-hub port with a mutex and turns report calls into
 * backend calls. Connecting opens a backend, claims a port, builds the descriptors for that port
 * and plugs; hid_, rootPort_ and portNumber_ are set only after that succeeds, and disconnecting
 * clears them together. Reports carry a leading id byte here, which is checked and stripped on the
 * way in and put back on the way out. A null hid_ means unplugged.
 */
#include "device.h"

#include <cstring>
#include <string>
#include <vector>

#include <padway/pipe_wire.h>

#include "log.h"
#include "runtime_dir.h"

namespace padway::forge {

using platform::log::Level;

namespace {

constexpr int32_t kMaxReportSize = 8;  // report id + 7 bytes
constexpr int32_t kOutputCapacity = 8;

}  // namespace

CPadforge::~CPadforge() { DisconnectDevice(); }

// A second call replaces the current joystick, since the old one is unplugged first.
// DisconnectLocked is used because lock_ is already held and std::mutex is not recursive.
HRESULT CPadforge::ConnectDevice(const BackendChoice& choice) {
    std::lock_guard<std::mutex> g(lock_);
    DisconnectLocked();

    Log().Write(Level::Debug, "[EHCI Controller]\n");
    std::string dir, error;
    if (!PrivateRuntimeDir(&dir, &error)) {
        Log().Write(Level::Error, "Padforge: %s\n", error.c_str());
        return E_FAIL;
    }
    // Backend and port stay in locals until Plug succeeds, so an early return frees both through
    // their destructors and leaves the members unplugged.
    std::unique_ptr<HidBackend> hid;
    HRESULT hr = OpenBackend(choice, dir, &hid);
    if (Failed(hr)) return hr;

    Log().Write(Level::Debug, "[Root Hub Port]\n");
    std::unique_ptr<RootHubPort> port = RootHubPort::ClaimFree(dir);
    if (!port) {
        Log().Write(Level::Error, "Padforge: every root-hub port is taken\n");
        return E_FAIL;
    }

    Log().Write(Level::Debug, "[Software Game Controller]\n");
    Log().Write(Level::Debug, "\t[Report Descriptor]\n");
    Log().Write(Level::Debug, "\t[Device Descriptor]\n");
    Log().Write(Level::Debug, "\t[Configuration Descriptor]\n");
    Log().Write(Level::Debug, "\t[String Descriptor]\n");
    const DeviceDescriptors descriptors = DeviceDescriptors::ForPort(port->Number());

    Log().Write(Level::Debug, "Connecting...\n");
    hr = hid->Plug(descriptors);
    if (Failed(hr)) {
        Log().Write(Level::Error, "Failed\n");
        return hr;
    }
    rootPort_ = std::move(port);
    hid_ = std::move(hid);
    portNumber_ = rootPort_->Number();
    Log().Write(Level::Info, "Connected\n");
    return S_OK;
}

HRESULT CPadforge::DisconnectDevice() {
    std::lock_guard<std::mutex> g(lock_);
    return DisconnectLocked();
}

// Needs lock_ held. The backend is unplugged and destroyed before the port is given up, so nobody
// else can claim the number while this joystick is still on the bus.
HRESULT CPadforge::DisconnectLocked() {
    const bool plugged = hid_ != nullptr;
    if (hid_) hid_->Unplug();
    hid_.reset();
    rootPort_.reset();
    portNumber_ = 0;
    if (plugged) Log().Write(Level::Info, "Disconnected\n");
    return S_OK;
}

HRESULT CPadforge::SerialNumber(int32_t* pVal) {
    std::lock_guard<std::mutex> g(lock_);
    if (pVal == nullptr) return E_POINTER;
    *pVal = portNumber_;
    // Ports count from 1, so 0 stands for unplugged; the caller then gets 0 together with E_FAIL.
    return portNumber_ != 0 ? S_OK : E_FAIL;
}

// The size is checked before the pointer, so an oversized call with no
// buffer is an argument error, not a pointer error.
HRESULT CPadforge::CheckReport(const uint8_t* report, int32_t cbSize) const {
    if (cbSize > kMaxReportSize) return E_INVALIDARG;
    if (report == nullptr) return E_POINTER;
    // The length test comes first so that report[0] is not read from an empty buffer. A size of 1,
    // the id alone, passes and reaches the backend as zero data bytes.
    if (cbSize < 1 || report[0] != wire::kReportId) return E_INVALIDARG;
    if (!hid_) return E_FAIL;
    return S_OK;
}

HRESULT CPadforge::WriteInputReport(const uint8_t* report, int32_t cbSize) {
    std::lock_guard<std::mutex> g(lock_);
    const HRESULT hr = CheckReport(report, cbSize);
    if (Failed(hr)) return hr;
    return hid_->WriteInputReport(report + 1, static_cast<size_t>(cbSize - 1));
}

HRESULT CPadforge::WriteFeatureReport(const uint8_t* report, int32_t cbSize) {
    std::lock_guard<std::mutex> g(lock_);
    const HRESULT hr = CheckReport(report, cbSize);
    if (Failed(hr)) return hr;
    return hid_->WriteFeatureReport(report + 1, static_cast<size_t>(cbSize - 1));
}

HRESULT CPadforge::ReadOutputReport(uint8_t* report, int32_t* pcbSize) {
    std::lock_guard<std::mutex> g(lock_);
    // The capacity is always 8, whatever the caller said.
    if (pcbSize != nullptr) *pcbSize = kOutputCapacity;
    if (report == nullptr || pcbSize == nullptr) return E_POINTER;
    const size_t capacity = static_cast<size_t>(*pcbSize);
    *pcbSize = 0;
    if (!hid_) return E_FAIL;
    std::vector<uint8_t> bytes;
    bool have = false;
    const HRESULT hr = hid_->ReadOutputReport(&bytes, &have);
    if (Failed(hr) || !have) return hr;  // none yet: success, buffer untouched
    report[0] = wire::kReportId;
    const size_t n = bytes.size();
    // The id leaves room for seven data bytes. Seven from the host give size 8 and S_OK; eight or
    // more are cut to seven and give size 8 with E_OUTOFMEMORY. An empty report gives the id alone
    // and size 1.
    if (n < capacity) {
        if (n > 0) std::memcpy(report + 1, bytes.data(), n);
        *pcbSize = static_cast<int32_t>(n + 1);
        return S_OK;
    }
    std::memcpy(report + 1, bytes.data(), capacity - 1);
    *pcbSize = static_cast<int32_t>(capacity);
    return E_OUTOFMEMORY;
}

}  // namespace padway::forge
