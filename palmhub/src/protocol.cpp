/*
 * Builds messages for the phone and writes them to the control channel. The payload size comes
 * from the message type, not from the caller; SendPayload fills a buffer and passes it to
 * SendPacket, which completes the header, logs, appends extra bytes and hands the result to Send.
 */
#include "protocol.h"

#include <algorithm>
#include <vector>

PALMHUB_NS_BEGIN

int32_t FinishHeader(uint8_t* msg, size_t extraLength) {
    Header h;
    // Read before Encode rewrites the header bytes, the type among them.
    h.type = msg[kTypeOffset];
    int32_t length = PayloadLengthForType(h.type);
    h.timeStamp = static_cast<double>(GetTickCount());
    // With a 4-byte payload and 10 extra bytes the header says 14, while 4 is returned.
    h.length = static_cast<int32_t>(length + static_cast<int64_t>(extraLength));
    h.Encode(msg);
    return length;
}

namespace {

void LogSend(const uint8_t* msg) {
    const uint8_t* p = msg + kHeaderSize;
    switch (msg[kTypeOffset]) {
    case MESSAGE_TYPE_PIN: PalmLog("Send MESSAGE_TYPE_PIN\n"); break;
    case MESSAGE_TYPE_CONFIGUREVIEW: PalmLog("Send MESSAGE_TYPE_CONFIGUREVIEW\n"); break;
    // Confirms every key the phone sends: one line per key press.
    case MESSAGE_TYPE_KEYCONFIRM: PalmDebug("Send MESSAGE_TYPE_KEYCONFIRM\n"); break;
    case MESSAGE_TYPE_FREQUENCY: PalmLog("Send MESSAGE_TYPE_FREQUENCY:%d\n", p[0]); break;
    case MESSAGE_TYPE_VIBRATION: PalmLog("Send MESSAGE_TYPE_VIBRATION:%d\n", p[0]); break;
    case MESSAGE_TYPE_SENSITIVITY: PalmLog("Send MESSAGE_TYPE_SENSITIVITY:%d\n", p[0]); break;
    case MESSAGE_TYPE_RETURNVIEW: PalmLog("Send MESSAGE_TYPE_RETURNVIEW\n"); break;
    case MESSAGE_TYPE_REMOVEVIEW: PalmLog("Send MESSAGE_TYPE_REMOVEVIEW:%d\n", RdU16(p)); break;
    case MESSAGE_TYPE_MERGE_MOTION: PalmLog("Send MESSAGE_TYPE_MERGE_MOTION:%d\n", p[0]); break;
    case MESSAGE_TYPE_STRING_MODE: PalmLog("Send MESSAGE_TYPE_STRING_MODE:%d\n", p[0]); break;
    case MESSAGE_TYPE_MERGE_MOTION_V2: PalmLog("Send MESSAGE_TYPE_MERGE_MOTION_V2:%d\n", p[0]); break;
    // Other types are sent without a log line.
    default: break;
    }
}

}  // namespace

int Outbox::Send(const uint8_t* data, size_t length) {
    if (data == nullptr || length == 0) return 1;
    if (!control_.IsOpen()) return 1;
    // The write result is dropped, so 0 does not prove delivery.
    control_.WriteAll(data, length);
    return 0;
}

void Outbox::SendPacket(uint8_t* msg, const uint8_t* extra, size_t extraLength) {
    if (extra == nullptr) extraLength = 0;
    // Keeps payload plus extra within the header's signed 32-bit length.
    if (extraLength > static_cast<size_t>(INT32_MAX - kMaxPayload)) {
        PalmError("SendPacket: extra bytes too long (%zu), dropped\n", extraLength);
        return;
    }
    int32_t length = FinishHeader(msg, extraLength);
    LogSend(msg);
    // The type's payload never exceeds the buffer.
    size_t base = kHeaderSize + std::min(static_cast<size_t>(length), kMaxPayload);
    if (extraLength == 0) {
        Send(msg, base);
        return;
    }
    // One buffer means one WriteAll, so another thread's message cannot land between payload and
    // extra bytes.
    std::vector<uint8_t> out(base + extraLength);
    std::memcpy(out.data(), msg, base);
    std::memcpy(out.data() + base, extra, extraLength);
    Send(out.data(), out.size());
}

void Outbox::SendPayload(uint8_t type, const uint8_t* payload, size_t length) {
    // Zeroed because SendPacket sends the type's full payload length: bytes beyond `length` go out
    // as zeros.
    uint8_t msg[kMessageBufferSize] = {};
    msg[kTypeOffset] = type;
    if (length > kMaxPayload) length = kMaxPayload;
    std::memcpy(msg + kHeaderSize, payload, length);
    SendPacket(msg);
}

PALMHUB_NS_END
