// The controller's reports and the link's fixed numbers, shared by the
// link's source files.
#pragma once

#include <array>
#include <cstdint>

namespace tavi::phone::zeb {

constexpr int kReportSize = 8;
constexpr uint8_t kFeatureReportId = 0x07;
constexpr uint8_t kProbeAccepted = 0x80;
constexpr uint8_t kProbeReport[kReportSize] = {0x07, 0x00, 0x00, 0x00, 0x02, 0x03, 0x00, 0x00};
constexpr uint8_t kVibrateReport[kReportSize] = {0x07, 0x04, 0x01, 0x03, 0x04, 0x05, 0x06, 0x07};
constexpr uint8_t kStartupReport1[kReportSize] = {0x21, 0x09, 0x07, 0x03, 0x00, 0x00, 0x80, 0x00};
constexpr uint8_t kStartupReport2[kReportSize] = {0x07, 0x02, 0x07, 0x00, 0x80, 0x15, 0x00, 0x00};
// Byte 6 takes the step 1 .. 5.
constexpr uint8_t kIdentityReport[kReportSize] = {0x07, 0x00, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00};
constexpr uint8_t kIdentitySteps = 5;

constexpr uint8_t kPointerReportId = 3;
// Pointer and key reports both read up to byte 5.
constexpr int kInputReportSize = 6;
constexpr int kReadBufferSize = 64;

constexpr int kSecondPulseDelayMs = 500;
constexpr int kStartupPauseMs = 100;
constexpr int kButtonPauseMs = 10;
constexpr int kReadWaitMs = 20;
constexpr int kReadTurnMs = 2;

constexpr int ICS_JOYSTICK_CONNECTED_STATUS = 8;
constexpr int ICS_JOYSTICK_DISCONNECTED_STATUS = 9;

constexpr double kAccLimit = 2.37;

// Key index -> (byte: 0 = A, 1 = B; bit mask).
struct KeyBit {
    int byte;
    uint8_t mask;
};
constexpr KeyBit kKeyBits[12] = {{0, 0x20}, {0, 0x40}, {0, 0x10}, {0, 0x08}, {0, 0x04}, {0, 0x02},
                                 {0, 0x01}, {1, 0x01}, {1, 0x02}, {1, 0x04}, {1, 0x08}, {1, 0x10}};

inline void DecodeKeys(uint8_t a, uint8_t b, std::array<uint8_t, 12>& keys) {
    for (int i = 0; i < 12; ++i) keys[i] = ((kKeyBits[i].byte == 0 ? a : b) & kKeyBits[i].mask) ? 1 : 0;
}

inline double AccelerationOf(int8_t v) {
    const double g = v * 4.0 / 127.0;
    return g > kAccLimit ? kAccLimit : (g < -kAccLimit ? -kAccLimit : g);
}

// Pixels per report by how long the direction keys have been held.
inline int SpeedLevel(int64_t heldMs) {
    constexpr int64_t kFrom[] = {30, 200, 400, 550, 700, 800, 900, 1000, 1150, 1300};
    int level = 0;
    for (int64_t from : kFrom)
        if (heldMs >= from) ++level;
    return level;
}

}  // namespace tavi::phone::zeb
