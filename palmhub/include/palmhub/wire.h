// The phone message protocol on the wire: a 17-byte header ("TAVI", type,
// double time stamp in ms, i32 payload length) and a payload whose layout
// depends on the type. Every field is little endian and packed; each record
// that is read or written at fixed offsets has an Encode/Decode pair here,
// so handlers, the simulated phone and the tests never spell out offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <palmhub/plugin_api.h>

namespace palmhub::wire {

// --- little-endian field access ---
inline uint16_t RdU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t RdI16(const uint8_t* p) { return static_cast<int16_t>(RdU16(p)); }
inline uint32_t RdU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t RdI32(const uint8_t* p) { return static_cast<int32_t>(RdU32(p)); }
inline double RdF64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}
inline void WrU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WrI16(uint8_t* p, int16_t v) { WrU16(p, static_cast<uint16_t>(v)); }
inline void WrU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void WrI32(uint8_t* p, int32_t v) { WrU32(p, static_cast<uint32_t>(v)); }
inline void WrF64(uint8_t* p, double d) {
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// --- header and message buffer ---
inline constexpr char kMagic[4] = {'T', 'A', 'V', 'I'};
inline constexpr size_t kTypeOffset = 4;
inline constexpr size_t kTimeStampOffset = 5;
inline constexpr size_t kLengthOffset = 13;
inline constexpr size_t kHeaderSize = kLengthOffset + 4;
static_assert(kHeaderSize == 17, "the header is 17 bytes");
// A received message is handled from a buffer of the header and at most
// this many payload bytes; a longer payload is skipped whole.
inline constexpr size_t kMaxPayload = 214;
inline constexpr size_t kMessageBufferSize = kHeaderSize + kMaxPayload;
static_assert(kMessageBufferSize == 231, "the message buffer is 231 bytes");
// A stream payload above this cannot come from a phone: the stream is
// treated as garbage.
inline constexpr int32_t kMaxStreamPayload = 65536;

enum MESSAGE_TYPE : uint8_t {
    MESSAGE_TYPE_UDID = 0,
    MESSAGE_TYPE_PIN = 1,
    MESSAGE_TYPE_CONNECT = 2,
    MESSAGE_TYPE_CONFIGUREVIEW = 3,
    MESSAGE_TYPE_ACCELEROMETER = 4,
    MESSAGE_TYPE_TOUCH = 5,
    MESSAGE_TYPE_KEYMAP = 6,
    MESSAGE_TYPE_KEYCONFIRM = 7,
    MESSAGE_TYPE_FREQUENCY = 8,
    MESSAGE_TYPE_VIBRATION = 9,
    MESSAGE_TYPE_OPTION = 10,
    MESSAGE_TYPE_SENSITIVITY = 11,
    MESSAGE_TYPE_REQUESTVIEW = 12,
    MESSAGE_TYPE_RETURNVIEW = 13,
    MESSAGE_TYPE_KEYBOARD = 14,
    MESSAGE_TYPE_SWITCHVIEW = 15,
    MESSAGE_TYPE_REMOVEVIEW = 16,
    MESSAGE_TYPE_UDPCHANGEPORT = 18,
    MESSAGE_TYPE_SCREENRESOLUTION = 19,
    MESSAGE_TYPE_EXTINFO = 20,
    MESSAGE_TYPE_MOTION = 21,
    MESSAGE_TYPE_MERGE_MOTION = 22,
    MESSAGE_TYPE_STRING = 23,
    MESSAGE_TYPE_STRING_MODE = 24,
    MESSAGE_TYPE_SENSOR_LIST = 25,
    MESSAGE_TYPE_MERGE_MOTION_V2 = 26,
    MESSAGE_TYPE_ACCELEROMETER_PACKED = 27,
    MESSAGE_TYPE_MOTION_PACKED = 28,
};

// The phone streams these on the UDP channel; nothing else is taken there.
inline bool IsSensorType(uint8_t type) {
    return type == MESSAGE_TYPE_ACCELEROMETER || type == MESSAGE_TYPE_MOTION ||
           type == MESSAGE_TYPE_ACCELEROMETER_PACKED || type == MESSAGE_TYPE_MOTION_PACKED;
}

// The payload length the writer sets for a type (the library's messages).
inline int32_t PayloadLengthForType(uint8_t type) {
    switch (type) {
    case MESSAGE_TYPE_PIN: return 2;
    case MESSAGE_TYPE_CONNECT: return 1;
    case MESSAGE_TYPE_CONFIGUREVIEW: return 164;
    case MESSAGE_TYPE_KEYCONFIRM: return 8;
    case MESSAGE_TYPE_FREQUENCY:
    case MESSAGE_TYPE_VIBRATION:
    case MESSAGE_TYPE_OPTION:
    case MESSAGE_TYPE_SENSITIVITY: return 1;
    case MESSAGE_TYPE_RETURNVIEW: return 214;
    case MESSAGE_TYPE_REMOVEVIEW: return 2;
    case MESSAGE_TYPE_MERGE_MOTION: return 1;
    case MESSAGE_TYPE_STRING_MODE: return 1;
    case MESSAGE_TYPE_MERGE_MOTION_V2: return 2;
    default: return 214;
    }
}

struct Header {
    uint8_t type = 0;
    double timeStamp = 0;  // sender's clock, ms; never read on receipt
    int32_t length = 0;    // payload bytes that follow

    void Encode(uint8_t* out) const {
        std::memcpy(out, kMagic, sizeof kMagic);
        out[kTypeOffset] = type;
        WrF64(out + kTimeStampOffset, timeStamp);
        WrI32(out + kLengthOffset, length);
    }
    // The magic is not checked: any four bytes are accepted.
    static Header Decode(const uint8_t* in) {
        return Header{in[kTypeOffset], RdF64(in + kTimeStampOffset), RdI32(in + kLengthOffset)};
    }
};

// The payload bytes a received message really carries in its buffer.
inline size_t PayloadBytes(const uint8_t* msg) {
    int32_t n = RdI32(msg + kLengthOffset);
    if (n < 0) return 0;
    return static_cast<size_t>(n) < kMaxPayload ? static_cast<size_t>(n) : kMaxPayload;
}

// --- connection events and view modes ---
enum ConnectionEvent : int {
    kEventAccepted = 1,       // the phone accepted the PIN
    kEventPinWrong = 15,      // the phone rejected the PIN
    kEventNoSensorData = 16,  // no sensor data within the no-data time after acceptance
    kEventDropped = 0,        // the connection was dropped
    kEventError = -1,         // the connection failed with another error
    kEventClosed = -2,        // the control channel's reader has ended
};

enum ViewMode : int {
    kViewDesktop = 0,      // view id 0: the desktop view with its two buttons
    kViewDesktopBare = 1,  // view id 1: the desktop view without buttons
    kViewGame = 2,         // a module's game view
};

// The phone's ports: the UDP sensor port of each player build, and the TCP
// port of a phone whose address was typed in.
inline constexpr uint16_t kPlayer1UdpPort = 54322;
inline constexpr uint16_t kPlayer2UdpPort = 54323;
inline constexpr uint16_t kPhoneTcpPort = 54321;

// --- payload records ---
inline constexpr int kKeyStates = 12;
inline constexpr int kViewButtons = 12;

// MESSAGE_TYPE_UDID, phone to library.
struct Udid {
    static constexpr size_t kSize = 64 + 2 + 2;
    uint8_t id[64] = {};
    uint16_t appVersion = 0;
    uint16_t oemCode = 0;

    void Encode(uint8_t* out) const {
        std::memcpy(out, id, sizeof id);
        WrU16(out + 64, appVersion);
        WrU16(out + 66, oemCode);
    }
    static Udid Decode(const uint8_t* in) {
        Udid u;
        std::memcpy(u.id, in, sizeof u.id);
        u.appVersion = RdU16(in + 64);
        u.oemCode = RdU16(in + 66);
        return u;
    }
};
static_assert(Udid::kSize == 68);

// MESSAGE_TYPE_KEYMAP, phone to library. Bytes 0-7 are echoed in the
// confirmation; 8-9 are not read.
struct KeyMap {
    static constexpr size_t kEchoBytes = 8;
    static constexpr size_t kStatesOffset = 10;
    static constexpr size_t kIndexOffset = kStatesOffset + kKeyStates;
    static constexpr size_t kSize = kIndexOffset + 1;
    uint8_t echo[kEchoBytes] = {};
    uint8_t states[kKeyStates] = {};
    uint8_t index = 0;  // the key that changed

    void Encode(uint8_t* out) const {
        std::memcpy(out, echo, sizeof echo);
        out[8] = out[9] = 0;
        std::memcpy(out + kStatesOffset, states, sizeof states);
        out[kIndexOffset] = index;
    }
    static KeyMap Decode(const uint8_t* in) {
        KeyMap k;
        std::memcpy(k.echo, in, sizeof k.echo);
        std::memcpy(k.states, in + kStatesOffset, sizeof k.states);
        k.index = in[kIndexOffset];
        return k;
    }
};
static_assert(KeyMap::kSize == 23);

// MESSAGE_TYPE_TOUCH: u8 count, then count TouchPoint records.
inline constexpr size_t kTouchPointSize = 4 + 8 + 2 + 2 + 1 + 1;
static_assert(kTouchPointSize == sizeof(TouchPoint));
// The most touches a 214-byte payload holds.
inline constexpr int kMaxTouches = static_cast<int>((kMaxPayload - 1) / kTouchPointSize);
static_assert(kMaxTouches == 11);

inline void EncodeTouchPoint(const TouchPoint& t, uint8_t* out) {
    WrI32(out, t.id);
    WrF64(out + 4, t.time);
    WrI16(out + 12, t.x);
    WrI16(out + 14, t.y);
    out[16] = t.phase;
    out[17] = t.tapCount;
}
inline TouchPoint DecodeTouchPoint(const uint8_t* in) {
    TouchPoint t;
    t.id = RdI32(in);
    t.time = RdF64(in + 4);
    t.x = RdI16(in + 12);
    t.y = RdI16(in + 14);
    t.phase = in[16];
    t.tapCount = in[17];
    return t;
}

// MESSAGE_TYPE_ACCELEROMETER: three doubles in g.
struct Acceleration {
    static constexpr size_t kSize = 3 * 8;
    double x = 0, y = 0, z = 0;

    void Encode(uint8_t* out) const {
        WrF64(out, x);
        WrF64(out + 8, y);
        WrF64(out + 16, z);
    }
    static Acceleration Decode(const uint8_t* in) { return {RdF64(in), RdF64(in + 8), RdF64(in + 16)}; }
};
static_assert(Acceleration::kSize == 24);

// MESSAGE_TYPE_MOTION: one MotionData record as is.
inline constexpr size_t kMotionSize = 6 * 8 + 1 + 5 * 8;
static_assert(kMotionSize == sizeof(MotionData) && kMotionSize == 89);

inline void EncodeMotion(const MotionData& m, uint8_t* out) {
    const double head[6] = {m.accX, m.accY, m.accZ, m.gyroX, m.gyroY, m.gyroZ};
    for (int i = 0; i < 6; ++i) WrF64(out + 8 * i, head[i]);
    out[48] = m.flag;
    const double tail[5] = {m.extra1, m.extra2, m.auxX, m.auxY, m.auxZ};
    for (int i = 0; i < 5; ++i) WrF64(out + 49 + 8 * i, tail[i]);
}
inline MotionData DecodeMotion(const uint8_t* in) {
    MotionData m;
    m.accX = RdF64(in + 0);
    m.accY = RdF64(in + 8);
    m.accZ = RdF64(in + 16);
    m.gyroX = RdF64(in + 24);
    m.gyroY = RdF64(in + 32);
    m.gyroZ = RdF64(in + 40);
    m.flag = in[48];
    m.extra1 = RdF64(in + 49);
    m.extra2 = RdF64(in + 57);
    m.auxX = RdF64(in + 65);
    m.auxY = RdF64(in + 73);
    m.auxZ = RdF64(in + 81);
    return m;
}

// Packed sensor values decode around an asymmetric midpoint.
inline double DecodePackedByte(uint8_t b) {
    int d = static_cast<int>(b) - 127;
    if (d > 0) return d * 2.37 / 128.0;
    if (d < 0) return d * 2.37 / 127.0;
    return 0.0;
}
inline double DecodePackedWord(uint16_t w, double range) {
    int32_t d = static_cast<int32_t>(w) - 32767;
    if (d > 0) return d * range / 32768.0;
    if (d < 0) return d * range / 32767.0;
    return 0.0;
}
inline constexpr double kPackedGyroRange = 40.0;
inline constexpr double kPackedAuxRange = 2000.0;

// MESSAGE_TYPE_ACCELEROMETER_PACKED: one packed byte per axis.
inline constexpr size_t kPackedAccelerationSize = 3;

// MESSAGE_TYPE_MOTION_PACKED: acceleration bytes, then gyroscope and
// auxiliary words. Decoded extras and flag are 0.
struct PackedMotion {
    static constexpr size_t kSize = 3 + 3 * 2 + 3 * 2;
    uint8_t acc[3] = {127, 127, 127};
    uint16_t gyro[3] = {32767, 32767, 32767};
    uint16_t aux[3] = {32767, 32767, 32767};

    void Encode(uint8_t* out) const {
        for (int i = 0; i < 3; ++i) {
            out[i] = acc[i];
            WrU16(out + 3 + 2 * i, gyro[i]);
            WrU16(out + 9 + 2 * i, aux[i]);
        }
    }
    static PackedMotion Decode(const uint8_t* in) {
        PackedMotion p;
        for (int i = 0; i < 3; ++i) {
            p.acc[i] = in[i];
            p.gyro[i] = RdU16(in + 3 + 2 * i);
            p.aux[i] = RdU16(in + 9 + 2 * i);
        }
        return p;
    }
    MotionData ToMotion() const {
        MotionData m{};
        m.accX = DecodePackedByte(acc[0]);
        m.accY = DecodePackedByte(acc[1]);
        m.accZ = DecodePackedByte(acc[2]);
        m.gyroX = DecodePackedWord(gyro[0], kPackedGyroRange);
        m.gyroY = DecodePackedWord(gyro[1], kPackedGyroRange);
        m.gyroZ = DecodePackedWord(gyro[2], kPackedGyroRange);
        m.auxX = DecodePackedWord(aux[0], kPackedAuxRange);
        m.auxY = DecodePackedWord(aux[1], kPackedAuxRange);
        m.auxZ = DecodePackedWord(aux[2], kPackedAuxRange);
        return m;
    }
};
static_assert(PackedMotion::kSize == 15);

// MESSAGE_TYPE_CONFIGUREVIEW, library to phone: the view and its buttons.
struct ViewButton {
    static constexpr size_t kSize = 4 + 4 + 1 + 2 + 2;
    int32_t id = 0;
    int32_t date = 0;
    uint8_t type = 0;
    int16_t x = 0, y = 0;
};
static_assert(ViewButton::kSize == 13);

struct ConfigureView {
    static constexpr size_t kButtonsOffset = 8;
    static constexpr size_t kSize = kButtonsOffset + kViewButtons * ViewButton::kSize;
    uint16_t viewId = 0;
    int32_t date = 0;
    uint8_t buttonCount = 0;
    uint8_t forceUpdate = 0;
    ViewButton buttons[kViewButtons];

    void Encode(uint8_t* out) const {
        WrU16(out, viewId);
        WrI32(out + 2, date);
        out[6] = buttonCount;
        out[7] = forceUpdate;
        for (int k = 0; k < kViewButtons; ++k) {
            uint8_t* b = out + kButtonsOffset + ViewButton::kSize * k;
            WrI32(b, buttons[k].id);
            WrI32(b + 4, buttons[k].date);
            b[8] = buttons[k].type;
            WrI16(b + 9, buttons[k].x);
            WrI16(b + 11, buttons[k].y);
        }
    }
    static ConfigureView Decode(const uint8_t* in) {
        ConfigureView v;
        v.viewId = RdU16(in);
        v.date = RdI32(in + 2);
        v.buttonCount = in[6];
        v.forceUpdate = in[7];
        for (int k = 0; k < kViewButtons; ++k) {
            const uint8_t* b = in + kButtonsOffset + ViewButton::kSize * k;
            v.buttons[k] = ViewButton{RdI32(b), RdI32(b + 4), b[8], RdI16(b + 9), RdI16(b + 11)};
        }
        return v;
    }
};
static_assert(ConfigureView::kSize == 164);

// MESSAGE_TYPE_REQUESTVIEW, phone to library: which images the phone wants.
struct RequestView {
    static constexpr size_t kRequestedOffset = 7;
    static constexpr size_t kValuesOffset = kRequestedOffset + 4 * kViewButtons;
    static constexpr size_t kTypesOffset = kValuesOffset + 4 * kViewButtons;
    static constexpr size_t kSize = kTypesOffset + kViewButtons;
    uint16_t viewId = 0;  // 0: no view image wanted
    int32_t value = 0;    // echoed in the reply
    int32_t requested[kViewButtons] = {};
    int32_t values[kViewButtons] = {};
    uint8_t types[kViewButtons] = {};  // 0 or 1 one image, 2 two images

    void Encode(uint8_t* out) const {
        out[0] = 0;
        WrU16(out + 1, viewId);
        WrI32(out + 3, value);
        for (int k = 0; k < kViewButtons; ++k) {
            WrI32(out + kRequestedOffset + 4 * k, requested[k]);
            WrI32(out + kValuesOffset + 4 * k, values[k]);
            out[kTypesOffset + k] = types[k];
        }
    }
    static RequestView Decode(const uint8_t* in) {
        RequestView r;
        r.viewId = RdU16(in + 1);
        r.value = RdI32(in + 3);
        for (int k = 0; k < kViewButtons; ++k) {
            r.requested[k] = RdI32(in + kRequestedOffset + 4 * k);
            r.values[k] = RdI32(in + kValuesOffset + 4 * k);
            r.types[k] = in[kTypesOffset + k];
        }
        return r;
    }
};
static_assert(RequestView::kSize == 115);

// MESSAGE_TYPE_RETURNVIEW, library to phone; the image bytes follow.
struct ReturnView {
    static constexpr size_t kIdsOffset = 10;
    static constexpr size_t kValuesOffset = kIdsOffset + 4 * kViewButtons;
    static constexpr size_t kTypesOffset = kValuesOffset + 4 * kViewButtons;
    static constexpr size_t kSize1Offset = kTypesOffset + kViewButtons;
    static constexpr size_t kSize2Offset = kSize1Offset + 4 * kViewButtons;
    static constexpr size_t kSize = kSize2Offset + 4 * kViewButtons;
    uint16_t viewId = 0;
    int32_t value = 0;
    int32_t viewImageSize = 0;
    int32_t buttonIds[kViewButtons] = {};
    int32_t values[kViewButtons] = {};
    uint8_t types[kViewButtons] = {};
    int32_t imageSize1[kViewButtons] = {};
    int32_t imageSize2[kViewButtons] = {};

    void Encode(uint8_t* out) const {
        WrU16(out, viewId);
        WrI32(out + 2, value);
        WrI32(out + 6, viewImageSize);
        for (int k = 0; k < kViewButtons; ++k) {
            WrI32(out + kIdsOffset + 4 * k, buttonIds[k]);
            WrI32(out + kValuesOffset + 4 * k, values[k]);
            out[kTypesOffset + k] = types[k];
            WrI32(out + kSize1Offset + 4 * k, imageSize1[k]);
            WrI32(out + kSize2Offset + 4 * k, imageSize2[k]);
        }
    }
    static ReturnView Decode(const uint8_t* in) {
        ReturnView r;
        r.viewId = RdU16(in);
        r.value = RdI32(in + 2);
        r.viewImageSize = RdI32(in + 6);
        for (int k = 0; k < kViewButtons; ++k) {
            r.buttonIds[k] = RdI32(in + kIdsOffset + 4 * k);
            r.values[k] = RdI32(in + kValuesOffset + 4 * k);
            r.types[k] = in[kTypesOffset + k];
            r.imageSize1[k] = RdI32(in + kSize1Offset + 4 * k);
            r.imageSize2[k] = RdI32(in + kSize2Offset + 4 * k);
        }
        return r;
    }
};
static_assert(ReturnView::kSize == 214);

// MESSAGE_TYPE_SWITCHVIEW, phone to library.
struct SwitchView {
    static constexpr size_t kSize = 3;
    uint16_t mode = 0;
    uint8_t on = 0;

    void Encode(uint8_t* out) const {
        WrU16(out, mode);
        out[2] = on;
    }
    static SwitchView Decode(const uint8_t* in) { return {RdU16(in), in[2]}; }
};

// MESSAGE_TYPE_SCREENRESOLUTION, phone to library.
struct ScreenResolution {
    static constexpr size_t kSize = 8;
    int32_t width = 0, height = 0;

    void Encode(uint8_t* out) const {
        WrI32(out, width);
        WrI32(out + 4, height);
    }
    static ScreenResolution Decode(const uint8_t* in) { return {RdI32(in), RdI32(in + 4)}; }
};

// MESSAGE_TYPE_MERGE_MOTION_V2, library to phone.
struct MergeMotionV2 {
    static constexpr size_t kSize = 2;
    uint8_t value = 0;
    uint8_t withGyro = 0;  // 1 when the caller did not ask for acceleration only

    void Encode(uint8_t* out) const {
        out[0] = value;
        out[1] = withGyro;
    }
    static MergeMotionV2 Decode(const uint8_t* in) { return {in[0], in[1]}; }
};

// MESSAGE_TYPE_STRING: u16 count, then count UTF-16 units.
inline constexpr size_t kStringCountSize = 2;
inline constexpr size_t kStringMaxUnits = (kMaxPayload - kStringCountSize) / 2;

// MESSAGE_TYPE_EXTINFO: at most this many text bytes are read.
inline constexpr size_t kExtInfoMaxBytes = 100;

// MESSAGE_TYPE_PIN and MESSAGE_TYPE_UDPCHANGEPORT (library to phone) and
// MESSAGE_TYPE_REMOVEVIEW carry one u16; the one-byte messages carry their
// value in payload byte 0.
inline constexpr size_t kU16PayloadSize = 2;

}  // namespace palmhub::wire
