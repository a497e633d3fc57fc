// The simulated USB joystick as a host sees it: vendor and product id (one
// pair of settings with the joystick editions' device wait), the device,
// configuration, HID and string descriptors, and the 106-byte report
// descriptor. Values the joystick does not choose itself (device class,
// endpoint 0 packet size, interface, HID and endpoint descriptors) are
// those of a plain full-speed HID joystick with one interrupt endpoint
// each way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace padway::usb {

// pid.codes' open test pair: no real device answers to it.
inline constexpr uint16_t kJoystickVendorId = 0x1209;
inline constexpr uint16_t kJoystickProductId = 0x0001;

inline constexpr uint16_t kBcdUsb = 0x0100;
inline constexpr uint16_t kBcdDevice = 0x0120;
inline constexpr uint8_t kStringManufacturer = 1;
inline constexpr uint8_t kStringProduct = 2;
inline constexpr uint8_t kStringSerialNumber = 3;
inline constexpr uint8_t kConfigAttributes = 0x80;  // bus powered, no remote wake-up
inline constexpr uint8_t kConfigMaxPower = 0;
inline constexpr uint16_t kLanguageUsEnglish = 0x0409;
inline constexpr char16_t kManufacturer[] = u"Vendor";
inline constexpr char16_t kProduct[] = u"TAVI Joystick";

// Four 8-bit axes (X, Y, Rz, Slider), a 4-bit hat (1..8), sixteen buttons
// and 4 fill bits in; seven vendor-defined bytes out; no report ids.
inline constexpr std::array<uint8_t, 106> kReportDescriptor = {
    0x05, 0x01,                    // Usage Page (Generic Desktop)
    0x09, 0x04,                    // Usage (Joystick)
    0xA1, 0x01,                    // Collection (Application)
    0xA1, 0x02,                    //   Collection (Logical)
    0x75, 0x08,                    //     Report Size (8)
    0x95, 0x04,                    //     Report Count (4)
    0x15, 0x00,                    //     Logical Minimum (0)
    0x26, 0xFF, 0x00,              //     Logical Maximum (255)
    0x35, 0x00,                    //     Physical Minimum (0)
    0x46, 0xFF, 0x00,              //     Physical Maximum (255)
    0x09, 0x30,                    //     Usage (X)
    0x09, 0x31,                    //     Usage (Y)
    0x09, 0x35,                    //     Usage (Rz)
    0x09, 0x36,                    //     Usage (Slider)
    0x15, 0x00,                    //     Logical Minimum (0)
    0x26, 0xFF, 0x00,              //     Logical Maximum (255)
    0x81, 0x02,                    //     Input (Data, Variable, Absolute)
    0x09, 0x39,                    //     Usage (Hat switch)
    0x15, 0x01,                    //     Logical Minimum (1)
    0x25, 0x08,                    //     Logical Maximum (8)
    0x35, 0x00,                    //     Physical Minimum (0)
    0x46, 0x3B, 0x01,              //     Physical Maximum (315)
    0x65, 0x14,                    //     Unit (English rotation, degrees)
    0x75, 0x04,                    //     Report Size (4)
    0x95, 0x01,                    //     Report Count (1)
    0x81, 0x02,                    //     Input (Data, Variable, Absolute)
    0x05, 0x09,                    //     Usage Page (Button)
    0x19, 0x01,                    //     Usage Minimum (1)
    0x29, 0x10,                    //     Usage Maximum (16)
    0x15, 0x00,                    //     Logical Minimum (0)
    0x25, 0x01,                    //     Logical Maximum (1)
    0x75, 0x01,                    //     Report Size (1)
    0x95, 0x10,                    //     Report Count (16)
    0x55, 0x00,                    //     Unit Exponent (0)
    0x65, 0x00,                    //     Unit (none)
    0x81, 0x02,                    //     Input (Data, Variable, Absolute)
    0x75, 0x01,                    //     Report Size (1)
    0x95, 0x04,                    //     Report Count (4)
    0x81, 0x01,                    //     Input (Constant): fill bits
    0x65, 0x00,                    //     Unit (none)
    0xC0,                          //   End Collection
    0xA1, 0x02,                    //   Collection (Logical)
    0x75, 0x08,                    //     Report Size (8)
    0x95, 0x07,                    //     Report Count (7)
    0x46, 0xFF, 0x00,              //     Physical Maximum (255)
    0x26, 0xFF, 0x00,              //     Logical Maximum (255)
    0x0B, 0x20, 0x00, 0x00, 0xFF,  //     Usage (vendor page 0xFF00, usage 0x20)
    0x91, 0x02,                    //     Output (Data, Variable, Absolute)
    0xC0,                          //   End Collection
    0xC0,                          // End Collection
};

// --- standard descriptors ---
inline constexpr uint8_t kTypeDevice = 1;
inline constexpr uint8_t kTypeConfiguration = 2;
inline constexpr uint8_t kTypeString = 3;
inline constexpr uint8_t kTypeInterface = 4;
inline constexpr uint8_t kTypeEndpoint = 5;
inline constexpr uint8_t kTypeHid = 0x21;
inline constexpr uint8_t kTypeReport = 0x22;

inline constexpr size_t kDeviceDescriptorSize = 18;
inline constexpr size_t kConfigurationTotalSize = 9 + 9 + 9 + 7 + 7;
inline constexpr uint8_t kEndpointPacketSize = 8;  // holds a whole 7-byte report
inline constexpr uint8_t kEndpointIntervalMs = 10;

inline constexpr std::array<uint8_t, kDeviceDescriptorSize> DeviceDescriptor() {
    return {18,
            kTypeDevice,
            kBcdUsb & 0xFF,
            kBcdUsb >> 8,
            0x00,  // class per interface
            0x00,
            0x00,
            8,  // endpoint 0 packet size
            kJoystickVendorId & 0xFF,
            kJoystickVendorId >> 8,
            kJoystickProductId & 0xFF,
            kJoystickProductId >> 8,
            kBcdDevice & 0xFF,
            kBcdDevice >> 8,
            kStringManufacturer,
            kStringProduct,
            kStringSerialNumber,
            1};  // one configuration
}

// The first (only) configuration with its interface, HID and endpoint
// descriptors, as GET_DESCRIPTOR(configuration) returns them.
inline constexpr std::array<uint8_t, kConfigurationTotalSize> ConfigurationDescriptor() {
    return {// configuration
            9, kTypeConfiguration, kConfigurationTotalSize & 0xFF, kConfigurationTotalSize >> 8, 1, 1, 0,
            kConfigAttributes, kConfigMaxPower,
            // interface 0: HID, no boot protocol, two endpoints
            9, kTypeInterface, 0, 0, 2, 0x03, 0x00, 0x00, 0,
            // HID 1.11, no country, one report descriptor
            9, kTypeHid, 0x11, 0x01, 0x00, 1, kTypeReport, kReportDescriptor.size() & 0xFF,
            kReportDescriptor.size() >> 8,
            // interrupt IN 1 and interrupt OUT 1
            7, kTypeEndpoint, 0x81, 0x03, kEndpointPacketSize, 0, kEndpointIntervalMs,  //
            7, kTypeEndpoint, 0x01, 0x03, kEndpointPacketSize, 0, kEndpointIntervalMs};
}

// String index 3: the digit '0' plus the root-hub port number.
inline std::u16string SerialNumberText(int port) {
    return std::u16string(1, static_cast<char16_t>(u'0' + port));
}

// The text of string index 0..3 (index 0: the language list, one unit).
inline std::u16string StringText(int index, int port) {
    switch (index) {
    case 0: return std::u16string(1, static_cast<char16_t>(kLanguageUsEnglish));
    case kStringManufacturer: return kManufacturer;
    case kStringProduct: return kProduct;
    case kStringSerialNumber: return SerialNumberText(port);
    default: return {};
    }
}
inline constexpr int kStringCount = 4;

// A string descriptor: length, type 3, UTF-16LE units.
inline std::vector<uint8_t> StringDescriptor(const std::u16string& text) {
    std::vector<uint8_t> d;
    d.push_back(static_cast<uint8_t>(2 + 2 * text.size()));
    d.push_back(kTypeString);
    for (char16_t c : text) {
        d.push_back(static_cast<uint8_t>(c & 0xFF));
        d.push_back(static_cast<uint8_t>(c >> 8));
    }
    return d;
}

}  // namespace padway::usb
