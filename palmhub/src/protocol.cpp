#include "protocol.h"

#include <vector>

#include "palmhub.h"

PALMHUB_NS_BEGIN

int32_t PayloadLengthForType(uint8_t type) {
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

int32_t FinishHeader(uint8_t* msg, size_t extraLength) {
    int32_t length = PayloadLengthForType(msg[4]);
    std::memcpy(msg, "TAVI", 4);
    WrF64(msg + 5, static_cast<double>(GetTickCount()));
    WrI32(msg + 13, static_cast<int32_t>(length + static_cast<int64_t>(extraLength)));
    return length;
}

static void LogSend(const uint8_t* msg) {
    const uint8_t* p = msg + kHeaderSize;
    switch (msg[4]) {
    case MESSAGE_TYPE_PIN: PalmLog("Send MESSAGE_TYPE_PIN\n"); break;
    case MESSAGE_TYPE_CONFIGUREVIEW: PalmLog("Send MESSAGE_TYPE_CONFIGUREVIEW\n"); break;
    case MESSAGE_TYPE_KEYCONFIRM: PalmLog("Send MESSAGE_TYPE_KEYCONFIRM\n"); break;
    case MESSAGE_TYPE_FREQUENCY: PalmLog("Send MESSAGE_TYPE_FREQUENCY:%d\n", p[0]); break;
    case MESSAGE_TYPE_VIBRATION: PalmLog("Send MESSAGE_TYPE_VIBRATION:%d\n", p[0]); break;
    case MESSAGE_TYPE_SENSITIVITY: PalmLog("Send MESSAGE_TYPE_SENSITIVITY:%d\n", p[0]); break;
    case MESSAGE_TYPE_RETURNVIEW: PalmLog("Send MESSAGE_TYPE_RETURNVIEW\n"); break;
    case MESSAGE_TYPE_REMOVEVIEW: PalmLog("Send MESSAGE_TYPE_REMOVEVIEW:%d\n", RdU16(p)); break;
    case MESSAGE_TYPE_MERGE_MOTION: PalmLog("Send MESSAGE_TYPE_MERGE_MOTION:%d\n", p[0]); break;
    case MESSAGE_TYPE_STRING_MODE: PalmLog("Send MESSAGE_TYPE_STRING_MODE:%d\n", p[0]); break;
    case MESSAGE_TYPE_MERGE_MOTION_V2: PalmLog("Send MESSAGE_TYPE_MERGE_MOTION_V2:%d\n", p[0]); break;
    default: break;
    }
}

void SendPacket(uint8_t* msg, const uint8_t* extra, size_t extraLength) {
    if (extra == nullptr) extraLength = 0;
    if (extraLength > static_cast<size_t>(INT32_MAX - kMaxPayload)) {
        PalmLog("SendPacket: extra bytes too long (%zu), dropped\n", extraLength);
        return;
    }
    int32_t length = FinishHeader(msg, extraLength);
    LogSend(msg);
    Palmhub* hub = Palmhub::GetInstance();
    if (hub == nullptr) return;
    size_t base = kHeaderSize + static_cast<size_t>(length);
    if (extraLength == 0) {
        hub->Send(msg, base);
        return;
    }
    std::vector<uint8_t> out(base + extraLength);
    std::memcpy(out.data(), msg, base);
    std::memcpy(out.data() + base, extra, extraLength);
    hub->Send(out.data(), out.size());
}

double DecodePackedByte(uint8_t b) {
    int d = static_cast<int>(b) - 127;
    if (d > 0) return d * 2.37 / 128.0;
    if (d < 0) return d * 2.37 / 127.0;
    return 0.0;
}

double DecodePackedWord(uint16_t w, double range) {
    int32_t d = static_cast<int32_t>(w) - 32767;
    if (d > 0) return d * range / 32768.0;
    if (d < 0) return d * range / 32767.0;
    return 0.0;
}

MotionData DecodePackedMotion(const uint8_t* p) {
    MotionData m{};
    m.accX = DecodePackedByte(p[0]);
    m.accY = DecodePackedByte(p[1]);
    m.accZ = DecodePackedByte(p[2]);
    m.gyroX = DecodePackedWord(RdU16(p + 3), 40.0);
    m.gyroY = DecodePackedWord(RdU16(p + 5), 40.0);
    m.gyroZ = DecodePackedWord(RdU16(p + 7), 40.0);
    m.auxX = DecodePackedWord(RdU16(p + 9), 2000.0);
    m.auxY = DecodePackedWord(RdU16(p + 11), 2000.0);
    m.auxZ = DecodePackedWord(RdU16(p + 13), 2000.0);
    return m;
}

void ProcPacket(iPhoneHandler* host, const uint8_t* data, size_t length, Channel channel) {
    // A block is parsed on its own: whatever it leaves incomplete is dropped.
    StreamAssembler block;
    block.Feed(data, length, [&](const uint8_t* msg) { HandleMessage(host, msg, channel); });
}

PALMHUB_NS_END
