// The joystick device wrapper: plugs the joystick into a free root-hub
// port of its bus, unplugs it, and passes reports to it, every operation
// under one lock. PadforgeImpl (padforge.cpp) makes it the IPadforge object.
#pragma once

#include <memory>
#include <mutex>

#include <padway/padforge.h>

#include "hid_backend.h"
#include "sim_bus.h"

namespace padway::forge {

class CPadforge {
public:
    CPadforge() = default;
    virtual ~CPadforge();
    CPadforge(const CPadforge&) = delete;
    CPadforge& operator=(const CPadforge&) = delete;

    // Builds the joystick on the backend `choice` picks and plugs it into
    // the lowest free root-hub port. On failure nothing stays plugged.
    HRESULT ConnectDevice(const BackendChoice& choice);
    // Unplugs and lets go of the port. Always S_OK.
    HRESULT DisconnectDevice();

    HRESULT SerialNumber(int32_t* pVal);
    HRESULT WriteInputReport(const uint8_t* report, int32_t cbSize);
    HRESULT WriteFeatureReport(const uint8_t* report, int32_t cbSize);
    HRESULT ReadOutputReport(uint8_t* report, int32_t* pcbSize);

    // The backend, for readers in the same process (tests); null when unplugged.
    HidBackend* Backend() { return hid_.get(); }

private:
    HRESULT DisconnectLocked();
    HRESULT CheckReport(const uint8_t* report, int32_t cbSize) const;

    std::mutex lock_;
    std::unique_ptr<RootHubPort> rootPort_;
    std::unique_ptr<HidBackend> hid_;
    int32_t portNumber_ = 0;
};

}  // namespace padway::forge
