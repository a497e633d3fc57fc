// The in-process simulated bus: root-hub ports claimed per user, and the
// joystick as a device on it that keeps what it was given and reports to
// the bus's host side when one listens (padway/simhost_wire.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hid_backend.h"

namespace padway::forge {

inline constexpr int kRootHubPorts = 8;

// One root-hub port, held while the joystick is plugged. Ports are shared
// by every process of the user: each is a lock file in the runtime folder,
// taken with flock, so a second joystick (in this process or another)
// takes the next free port and a crashed holder frees its port.
class RootHubPort {
public:
    // The lowest free port, or null when all are taken.
    static std::unique_ptr<RootHubPort> ClaimFree(const std::string& runtimeDir);
    ~RootHubPort();
    RootHubPort(const RootHubPort&) = delete;
    RootHubPort& operator=(const RootHubPort&) = delete;

    int Number() const { return number_; }

    // The lock file of port n (tests hold ports with it).
    static std::string LockPath(const std::string& runtimeDir, int n);

private:
    RootHubPort(int number, int fd) : number_(number), fd_(fd) {}
    int number_;
    int fd_;
};

class SimBusDevice final : public HidBackend {
public:
    explicit SimBusDevice(std::string hostSocketPath) : hostPath_(std::move(hostSocketPath)) {}
    ~SimBusDevice() override { Unplug(); }

    HRESULT Plug(const DeviceDescriptors& descriptors) override;
    void Unplug() override;
    HRESULT WriteInputReport(const uint8_t* data, size_t n) override;
    HRESULT WriteFeatureReport(const uint8_t* data, size_t n) override;
    HRESULT ReadOutputReport(std::vector<uint8_t>* out, bool* have) override;

    // The reader's side within the process.
    bool Plugged() const { return plugged_; }
    bool HostAttached() const { return host_ >= 0; }
    const std::vector<uint8_t>& InputReport() const { return input_; }
    const std::vector<uint8_t>& FeatureReport() const { return feature_; }
    void SetOutputReport(std::vector<uint8_t> report) { output_ = std::move(report); }
    const DeviceDescriptors& Descriptors() const { return descriptors_; }

private:
    void SendToHost(uint8_t type, const uint8_t* data, size_t n);
    void TakeHostOutput();
    void DetachHost();

    const std::string hostPath_;
    bool plugged_ = false;
    int host_ = -1;
    DeviceDescriptors descriptors_;
    std::vector<uint8_t> input_;
    std::vector<uint8_t> feature_;
    std::optional<std::vector<uint8_t>> output_;
};

}  // namespace padway::forge
