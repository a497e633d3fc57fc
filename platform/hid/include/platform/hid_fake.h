// A scripted HID backend for tests: controllers that answer the probe and
// identity feature reports, stream input reports at a set rate on a given
// clock, fail transfers or get unplugged; every feature report sent or read
// is recorded with its time. Thread-safe.
#pragma once

#include <platform/hid.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::hid {

struct FakeController {
    std::string path;
    uint16_t vendor = 0;
    uint16_t product = 0;
    int interfaceNumber = 0;
    uint16_t usagePage = 0x0001;
    uint16_t usage = 0xFFF0;
    bool perCollection = false;
    // First byte of the answer to the probe 07 00 00 00 02 03 00 00.
    uint8_t probeAnswer = 0x80;
    // Answer to identity step n (07 00 00 00 04 01 n 00): bytes 4(n-1) ..
    // 4n-1 of this, then zeros.
    std::array<uint8_t, 20> identity{};
    bool failTransfers = false;
    bool failOpen = false;
};

struct FeatureRecord {
    int64_t timeMs = 0;
    std::string path;
    bool get = false;  // false: sent (SetFeature); true: read, bytes = the answer
    std::vector<uint8_t> bytes;
};

class FakeBackend final : public Backend {
public:
    // Report times and feature records follow clock. With a manual clock a
    // read delivers the next queued report at once and moves the clock to
    // its due time; otherwise it waits until the report is due.
    explicit FakeBackend(Clock& clock = SteadyClock());
    ~FakeBackend() override;

    std::vector<DeviceInfo> Enumerate(uint16_t vendor, uint16_t product) override;
    std::unique_ptr<Device> Open(const std::string& path) override;

    // Plugs a controller in (a path plugged again is a new device).
    void Plug(const FakeController& controller);
    // Unplugs it: no longer listed, opens and transfers fail, reads on
    // handles already open return kReadError.
    void Unplug(const std::string& path);
    void SetFailTransfers(const std::string& path, bool fail);
    void SetProbeAnswer(const std::string& path, uint8_t answer);

    // Queues reports due from startMs on, 1000 / ratePerSec ms apart.
    void Stream(const std::string& path, const std::vector<std::vector<uint8_t>>& reports, double ratePerSec,
                int64_t startMs);
    // Queues one report due now.
    void Push(const std::string& path, const std::vector<uint8_t>& report);
    // Reports queued and not yet read.
    size_t Pending(const std::string& path) const;
    // Reports read so far from this path.
    size_t Delivered(const std::string& path) const;

    std::vector<FeatureRecord> Features() const;
    void ClearFeatures();

    struct State;  // shared with the open handles

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform::hid
