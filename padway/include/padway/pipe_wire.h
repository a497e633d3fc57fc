// The virtual joystick's pipe protocol: the 8-byte joystick report, the
// 8-byte output-report answer, the 9-byte request, the pipe's name and the
// start-up handshake. Every record is a byte array (no multi-byte field, so
// byte order never matters); each has an Encode/Decode pair here, so the
// client, the server and the tests never spell out offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace padway::wire {

// --- sizes ---
inline constexpr size_t kJoystickReportSize = 8;  // report id + the device's input report
inline constexpr size_t kInputReportSize = 7;     // as the report descriptor lays it out
inline constexpr size_t kOutputReportSize = 7;    // seven vendor-defined bytes
inline constexpr size_t kOutputAnswerSize = 8;    // report id + the output report
inline constexpr size_t kPipeRequestSize = 9;     // command + payload
inline constexpr size_t kPayloadSize = 8;
inline constexpr size_t kHandshakeSize = 8;
static_assert(kJoystickReportSize == 1 + kInputReportSize);
static_assert(kOutputAnswerSize == 1 + kOutputReportSize);
static_assert(kPipeRequestSize == 1 + kPayloadSize && kPayloadSize == kJoystickReportSize);

// "SUCCESS" and a zero byte, written once by the server when its device is up.
inline constexpr uint8_t kHandshake[kHandshakeSize] = {'S', 'U', 'C', 'C', 'E', 'S', 'S', 0};

// The device declares no report ids: byte 0 of every report is 0.
inline constexpr uint8_t kReportId = 0;

enum PipeCommand : uint8_t {
    PIPE_CMD_INPUT_REPORT = 1,        // payload: a JoystickReport; no answer
    PIPE_CMD_READ_OUTPUT_REPORT = 2,  // payload: zeros; answered by an OutputAnswer
};

// --- the joystick report ---
// Bits are packed from the least significant bit of each byte upward.
inline constexpr uint8_t kAxisCentre = 127;
inline constexpr uint8_t kHatCentred = 0;  // outside the declared range 1..8
inline constexpr uint8_t kHatMask = 0x0F;
inline constexpr int kButtons = 16;

struct JoystickReport {
    static constexpr size_t kSize = kJoystickReportSize;
    uint8_t reportId = kReportId;
    uint8_t x = kAxisCentre;  // 0 full left, 255 full right
    uint8_t y = kAxisCentre;  // 0 full up, 255 full down
    uint8_t rz = kAxisCentre;
    uint8_t slider = kAxisCentre;
    uint8_t hat = kHatCentred;  // 1..8 = 0, 45, ... 315 degrees; anything else centred
    uint16_t buttons = 0;       // bit 0 = button 1 ... bit 15 = button 16
    uint8_t fill = 0;           // the 4 constant bits at the end

    bool Pressed(int button) const {
        return button >= 1 && button <= kButtons && (buttons >> (button - 1)) & 1;
    }
    void Press(int button, bool down) {
        if (button < 1 || button > kButtons) return;
        const uint16_t bit = static_cast<uint16_t>(1u << (button - 1));
        buttons = down ? static_cast<uint16_t>(buttons | bit) : static_cast<uint16_t>(buttons & ~bit);
    }

    void Encode(uint8_t* out) const {
        out[0] = reportId;
        out[1] = x;
        out[2] = y;
        out[3] = rz;
        out[4] = slider;
        out[5] = static_cast<uint8_t>((hat & kHatMask) | ((buttons & 0x0F) << 4));
        out[6] = static_cast<uint8_t>(buttons >> 4);
        out[7] = static_cast<uint8_t>(((buttons >> 12) & 0x0F) | ((fill & 0x0F) << 4));
    }
    static JoystickReport Decode(const uint8_t* in) {
        JoystickReport r;
        r.reportId = in[0];
        r.x = in[1];
        r.y = in[2];
        r.rz = in[3];
        r.slider = in[4];
        r.hat = in[5] & kHatMask;
        r.buttons = static_cast<uint16_t>((in[5] >> 4) | (in[6] << 4) | ((in[7] & 0x0F) << 12));
        r.fill = in[7] >> 4;
        return r;
    }
    // What a joystick edition writes right after connecting: 0, 127, 127, 127, 127, 0, 0, 0.
    static JoystickReport Neutral() { return JoystickReport{}; }
};
static_assert(JoystickReport::kSize == 8);

// --- the answer to command 2 ---
// Bytes the device did not deliver stay zero.
struct OutputAnswer {
    static constexpr size_t kSize = kOutputAnswerSize;
    uint8_t report[kOutputReportSize] = {};

    void Encode(uint8_t* out) const {
        out[0] = kReportId;
        std::memcpy(out + 1, report, sizeof report);
    }
    static OutputAnswer Decode(const uint8_t* in) {
        OutputAnswer a;
        std::memcpy(a.report, in + 1, sizeof a.report);
        return a;
    }
};
static_assert(OutputAnswer::kSize == 8);

// --- the request ---
// Written in one write; a command other than 1 and 2 ends the server.
struct PipeRequest {
    static constexpr size_t kSize = kPipeRequestSize;
    uint8_t command = 0;
    uint8_t payload[kPayloadSize] = {};

    void Encode(uint8_t* out) const {
        out[0] = command;
        std::memcpy(out + 1, payload, sizeof payload);
    }
    static PipeRequest Decode(const uint8_t* in) {
        PipeRequest r;
        r.command = in[0];
        std::memcpy(r.payload, in + 1, sizeof r.payload);
        return r;
    }
    // Command 1 with a whole joystick report (report id included).
    static PipeRequest InputReport(const uint8_t report[kJoystickReportSize]) {
        PipeRequest r;
        r.command = PIPE_CMD_INPUT_REPORT;
        std::memcpy(r.payload, report, kJoystickReportSize);
        return r;
    }
    // Command 2 with eight zero bytes.
    static PipeRequest ReadOutputReport() {
        PipeRequest r;
        r.command = PIPE_CMD_READ_OUTPUT_REPORT;
        return r;
    }
};
static_assert(PipeRequest::kSize == 9);

// --- the pipe's name ---
// "Tavi_PADWAY_%d" with the client's millisecond tick count as a signed
// 32-bit number (negative after 2^31 ms of uptime). It names a socket in
// the user's private runtime folder; the same number is the server's only
// argument.
inline constexpr char kPipeNamePrefix[] = "Tavi_PADWAY_";

inline std::string PipeName(int32_t number) { return kPipeNamePrefix + std::to_string(number); }

// The server's reading of its argument: leading blanks, an optional sign,
// digits up to the first other character; no digits give 0. A number out
// of range saturates, as the platform's conversion does.
inline int32_t ParsePipeNumber(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX};
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > limit) value = limit;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace padway::wire
