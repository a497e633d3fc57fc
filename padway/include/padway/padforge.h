// libPadforge.so: the simulated USB HID joystick. CreatePadforge builds the
// device and plugs it in (a /dev/uhid device where the kernel offers one,
// otherwise the in-process simulated bus); IPadforge passes reports to it;
// Release unplugs it and frees the object. Results are HRESULT values.
//
// TAVI_PADFORGE_BACKEND chooses the backend: "sim" the simulated bus,
// "uhid" /dev/uhid only, anything else (or unset) /dev/uhid when it can be
// opened and the simulated bus otherwise.
#pragma once

#include <cstdint>

#define PADFORGE_API __attribute__((visibility("default")))

namespace padway {

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

inline constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
inline constexpr bool Failed(HRESULT hr) { return hr < 0; }

// Reports are at most 8 bytes with byte 0 the report id (always 0); the
// device gets bytes 1..size-1. Every member runs under the device's lock,
// so calls from several threads are serialised.
class IPadforge {
public:
    // The root-hub port the device is plugged into; E_FAIL with 0 when unplugged.
    virtual HRESULT SerialNumber(int32_t* pVal) = 0;
    // Checks, in order: size above 8 E_INVALIDARG; null report E_POINTER;
    // size below 1 or report id not 0 E_INVALIDARG; no device E_FAIL.
    virtual HRESULT WriteInputReport(const uint8_t* InputReport, int32_t cbSize) = 0;
    virtual HRESULT WriteFeatureReport(const uint8_t* FeatureReport, int32_t cbSize) = 0;
    // OutputReport holds 8 bytes. *pcbSize becomes 0 when the device has no
    // output report yet, else 1 + its length (at most 8; a longer report is
    // cut to 7 bytes with E_OUTOFMEMORY); byte 0 is the report id 0.
    virtual HRESULT ReadOutputReport(uint8_t* OutputReport, int32_t* pcbSize) = 0;
    // Unplugs the device and frees the object.
    virtual void Release() = 0;

protected:
    ~IPadforge() = default;
};

}  // namespace padway

// Builds and plugs a joystick; *out is the object on S_OK, null otherwise.
extern "C" PADFORGE_API padway::HRESULT CreatePadforge(padway::IPadforge** out);
