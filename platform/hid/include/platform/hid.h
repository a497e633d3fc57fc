// HID devices in place of the Windows raw-input and SetupAPI interfaces:
// enumeration by vendor and product, feature reports and timed input
// reads. Backends: hidapi on hidraw (real devices) and a scripted fake for
// tests (platform/hid_fake.h). No Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::hid {

// One HID node as a backend lists it.
struct DeviceInfo {
    std::string path;
    uint16_t vendor = 0;
    uint16_t product = 0;
    int interfaceNumber = -1;
    // The top-level collection's usage; 0/0 when the backend does not know it.
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    // True when each top-level collection is a node of its own, so the
    // usage names the node. hidraw has one node per interface and may
    // report only its first collection's usage.
    bool perCollection = false;
};

// Result of a timed read.
constexpr int kReadTimeout = 0;
constexpr int kReadError = -1;  // the device is gone or broken: stop reading it

// An open device. Calls on one handle are not concurrent.
class Device {
public:
    virtual ~Device() = default;
    // Sends a feature report; data[0] is the report id.
    virtual bool SendFeature(const uint8_t* data, size_t length) = 0;
    // Reads a feature report into buffer; buffer[0] holds the report id on
    // entry. False when the transfer fails.
    virtual bool GetFeature(uint8_t* buffer, size_t length) = 0;
    // Waits up to timeoutMs (0: no wait) for one input report, byte 0 its
    // id. The report's length, kReadTimeout or kReadError.
    virtual int Read(uint8_t* buffer, size_t length, int timeoutMs) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Every present node of that vendor and product (0 matches any).
    virtual std::vector<DeviceInfo> Enumerate(uint16_t vendor, uint16_t product) = 0;
    // Null when the path cannot be opened.
    virtual std::unique_ptr<Device> Open(const std::string& path) = 0;
};

// The nodes of vendor/product on interface 0 that may be the controller's
// collection (usage page 1, usage 0xFFF0): where the backend lists each
// collection as its own node only that collection; otherwise every
// interface-0 node once, and the caller's probe decides. In listing order.
std::vector<DeviceInfo> FindCollections(Backend& backend, uint16_t vendor, uint16_t product,
                                        uint16_t usagePage = 0x0001, uint16_t usage = 0xFFF0);

// hidapi on hidraw. Null when hidapi cannot start.
std::unique_ptr<Backend> MakeHidapiBackend();

// A millisecond tick count with sleeps, so that timing rules can be tested
// on a clock the test moves.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t NowMs() = 0;
    virtual void SleepMs(int64_t ms) = 0;
    // True when time only moves when told (SleepMs and AdvanceTo move it).
    virtual bool IsManual() const { return false; }
    // A manual clock moves forward to t (never back); others ignore it.
    virtual void AdvanceTo(int64_t /*t*/) {}
};

// CLOCK_MONOTONIC in milliseconds (never 0: starts at 1 or later).
Clock& SteadyClock();

// Time that moves only through SleepMs and AdvanceTo; thread-safe.
class ManualClock final : public Clock {
public:
    explicit ManualClock(int64_t startMs = 1000);
    int64_t NowMs() override;
    void SleepMs(int64_t ms) override;
    bool IsManual() const override { return true; }
    void AdvanceTo(int64_t t) override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform::hid
