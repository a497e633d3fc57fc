// The joystick as a kernel HID device through /dev/uhid: the kernel is the
// host, and games see an ordinary joystick (hidraw, evdev). Used where the
// kernel has uhid; no thread: the kernel's requests are answered whenever
// the joystick is called, which is all a joystick that only sends input
// reports and holds one output report needs.
#pragma once

#include <linux/uhid.h>

#include <optional>
#include <vector>

#include "hid_backend.h"

namespace padway::forge {

class UhidDevice final : public HidBackend {
public:
    // Takes fd, an open /dev/uhid (or anything that speaks its events); it
    // is read without blocking.
    explicit UhidDevice(int fd);
    ~UhidDevice() override;
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    HRESULT Plug(const DeviceDescriptors& descriptors) override;
    void Unplug() override;
    HRESULT WriteInputReport(const uint8_t* data, size_t n) override;
    HRESULT WriteFeatureReport(const uint8_t* data, size_t n) override;
    HRESULT ReadOutputReport(std::vector<uint8_t>* out, bool* have) override;

    // The creation event for these descriptors: USB bus, the joystick's
    // ids, bcdDevice as version, the product name, its root-hub port in
    // phys and the serial-number text as uniq.
    static void EncodeCreate(const DeviceDescriptors& descriptors, uhid_event* ev);

private:
    bool Send(const uhid_event& ev);
    void Drain();

    int fd_;
    bool created_ = false;
    std::vector<uint8_t> input_;
    std::vector<uint8_t> feature_;
    std::optional<std::vector<uint8_t>> output_;
};

}  // namespace padway::forge
