// hidapi on hidraw. hid_init once per backend; each Open is its own handle.
#include <platform/hid.h>

#include <hidapi.h>

#include <climits>
#include <cstdio>
#include <mutex>

namespace platform::hid {
namespace {

// Owns an open hidapi handle and closes it on destruction; the pointer passed in must not be null.
class HidapiDevice final : public Device {
public:
    explicit HidapiDevice(hid_device* dev) : dev_(dev) {}
    ~HidapiDevice() override { hid_close(dev_); }

    bool SendFeature(const uint8_t* data, size_t length) override {
        if (data == nullptr || length == 0) return false;
        // hidapi returns the byte count or -1, so any count, even a short one, is success.
        return hid_send_feature_report(dev_, data, length) >= 0;
    }
    bool GetFeature(uint8_t* buffer, size_t length) override {
        if (buffer == nullptr || length == 0) return false;
        return hid_get_feature_report(dev_, buffer, length) >= 0;
    }
    int Read(uint8_t* buffer, size_t length, int timeoutMs) override {
        if (buffer == nullptr || length == 0) return kReadError;
        // hidapi takes a negative timeout as wait forever; raising it to 0 keeps the call from
        // blocking without end.
        const int n = hid_read_timeout(dev_, buffer, length, timeoutMs < 0 ? 0 : timeoutMs);
        if (n < 0) return kReadError;
        // On timeout hidapi returns 0, which equals kReadTimeout, so the value passes through
        // unchanged.
        return n;
    }

private:
    hid_device* dev_;
};

class HidapiBackend final : public Backend {
public:
    std::vector<DeviceInfo> Enumerate(uint16_t vendor, uint16_t product) override {
        std::vector<DeviceInfo> out;
        // Null when nothing matches or the listing fails; both give an empty result.
        hid_device_info* list = hid_enumerate(vendor, product);
        for (hid_device_info* d = list; d != nullptr; d = d->next) {
            if (d->path == nullptr) continue;
            DeviceInfo info;
            info.path = d->path;
            info.vendor = d->vendor_id;
            info.product = d->product_id;
            info.interfaceNumber = d->interface_number;
            info.usagePage = d->usage_page;
            info.usage = d->usage;
            // Makes FindCollections skip the usage comparison for these nodes and leave the choice
            // to the caller's probe.
            info.perCollection = false;  // hidraw: one node per interface
            out.push_back(std::move(info));
        }
        // Frees the strings too, which is possible because info.path holds its own copy.
        hid_free_enumeration(list);
        return out;
    }

    std::unique_ptr<Device> Open(const std::string& path) override {
        hid_device* dev = hid_open_path(path.c_str());
        if (dev == nullptr) return nullptr;
        // From here the device object owns the handle and closes it.
        return std::make_unique<HidapiDevice>(dev);
    }
};

}  // namespace

std::unique_ptr<Backend> MakeHidapiBackend() {
    // hid_init is idempotent; hid_exit is left to process end because other
    // backends may still hold handles.
    if (hid_init() != 0) {
        std::fprintf(stderr, "platform::hid: hid_init failed\n");
        return nullptr;
    }
    return std::make_unique<HidapiBackend>();
}

}  // namespace platform::hid
