// The part of the joystick a bus sees: it is plugged with its descriptors,
// takes input and feature reports, and holds the last output report the
// host sent. Two backends: the in-process simulated bus (sim_bus.h) and
// the kernel's /dev/uhid (uhid.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <padway/padforge.h>

namespace padway::forge {

// Everything a host reads of the joystick on one root-hub port.
struct DeviceDescriptors {
    int port = 0;
    std::vector<uint8_t> device;
    std::vector<uint8_t> configuration;
    std::vector<uint8_t> report;
    std::vector<std::u16string> strings;  // index 0..3

    static DeviceDescriptors ForPort(int port);
};

class HidBackend {
public:
    virtual ~HidBackend() = default;

    virtual HRESULT Plug(const DeviceDescriptors& descriptors) = 0;
    virtual void Unplug() = 0;
    // data: the report without its id (bytes 1.. of what callers pass).
    virtual HRESULT WriteInputReport(const uint8_t* data, size_t n) = 0;
    virtual HRESULT WriteFeatureReport(const uint8_t* data, size_t n) = 0;
    // S_OK with *have false when the host has sent no output report yet.
    virtual HRESULT ReadOutputReport(std::vector<uint8_t>* out, bool* have) = 0;
};

// How to choose: mode "sim" or "uhid" forces one, anything else takes
// /dev/uhid when it opens and the simulated bus otherwise.
struct BackendChoice {
    std::string mode;
    std::string uhidPath = "/dev/uhid";

    // From TAVI_PADFORGE_BACKEND.
    static BackendChoice FromEnvironment();
};

// A backend that is not plugged yet; runtimeDir holds the simulated bus's
// host socket. E_FAIL when the forced backend is not there.
HRESULT OpenBackend(const BackendChoice& choice, const std::string& runtimeDir,
                    std::unique_ptr<HidBackend>* out);

}  // namespace padway::forge
