// The IPadforge object over the device wrapper, and its factory.
#include "forge_object.h"

#include <new>

#include "device.h"

namespace padway::forge {

namespace {

class PadforgeImpl final : public IPadforge, public CPadforge {
public:
    // Construction is the plug: an object exists exactly as long as its joystick.
    HRESULT FinalConstruct(const BackendChoice& choice) {
        DisconnectDevice();
        return ConnectDevice(choice);
    }
    void FinalRelease() { DisconnectDevice(); }

    HRESULT SerialNumber(int32_t* pVal) override { return CPadforge::SerialNumber(pVal); }
    HRESULT WriteInputReport(const uint8_t* InputReport, int32_t cbSize) override {
        return CPadforge::WriteInputReport(InputReport, cbSize);
    }
    HRESULT WriteFeatureReport(const uint8_t* FeatureReport, int32_t cbSize) override {
        return CPadforge::WriteFeatureReport(FeatureReport, cbSize);
    }
    HRESULT ReadOutputReport(uint8_t* OutputReport, int32_t* pcbSize) override {
        return CPadforge::ReadOutputReport(OutputReport, pcbSize);
    }
    void Release() override {
        FinalRelease();
        delete this;
    }
};

}  // namespace

HRESULT CreateForge(const BackendChoice& choice, IPadforge** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    auto* impl = new (std::nothrow) PadforgeImpl;
    if (impl == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = impl->FinalConstruct(choice);
    if (Failed(hr)) {
        delete impl;  // nothing stays plugged
        return hr;
    }
    *out = impl;
    return S_OK;
}

}  // namespace padway::forge
