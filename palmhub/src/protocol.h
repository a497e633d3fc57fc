// The phone message protocol: a 17-byte header ("TAVI", type, double time
// stamp in ms, i32 payload length) and a payload whose layout depends on
// the type. Both channels carry the same messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common.h"
#include <palmhub/plugin_api.h>

PALMHUB_NS_BEGIN

class iPhoneHandler;

constexpr size_t kHeaderSize = 17;
constexpr size_t kMaxPayload = 214;
constexpr size_t kMessageBufferSize = kHeaderSize + kMaxPayload;  // 231
// A stream payload above this cannot come from a phone: the stream is
// treated as garbage and parsing restarts with the next read.
constexpr int32_t kMaxStreamPayload = 65536;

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

inline bool IsSensorType(uint8_t type) {
    return type == MESSAGE_TYPE_ACCELEROMETER || type == MESSAGE_TYPE_MOTION ||
           type == MESSAGE_TYPE_ACCELEROMETER_PACKED || type == MESSAGE_TYPE_MOTION_PACKED;
}

// Payload length that the writer sets for a type.
int32_t PayloadLengthForType(uint8_t type);

// Fills magic, length (type's payload + extraLength) and time stamp of a
// 231-byte message buffer; returns the type's payload length.
int32_t FinishHeader(uint8_t* msg, size_t extraLength);

// Sends one message (231-byte buffer, type and payload set by the caller)
// on the control channel, followed by extra bytes. Dropped silently when
// the channel is closed.
void SendPacket(uint8_t* msg, const uint8_t* extra = nullptr, size_t extraLength = 0);

// Packed sensor values.
double DecodePackedByte(uint8_t b);
double DecodePackedWord(uint16_t w, double range);
MotionData DecodePackedMotion(const uint8_t* payload15);

// Which messages a channel accepts.
enum class Channel { Control, Sensor };

// Reassembles messages from a byte stream. Each complete message is handed
// over in a zeroed 231-byte buffer (header + at most 214 payload bytes; a
// longer payload is consumed whole but cut). A negative or absurd length
// drops what is buffered and the rest of that read.
class StreamAssembler {
public:
    template <class F>
    void Feed(const uint8_t* data, size_t length, F&& onMessage);
    void Reset() {
        have_ = 0;
        want_ = 0;
        skip_ = 0;
    }
    bool Idle() const { return have_ == 0; }

private:
    uint8_t buf_[kMessageBufferSize];
    size_t have_ = 0;   // bytes of buf_ filled
    size_t want_ = 0;   // header + kept payload bytes of the current message
    int64_t skip_ = 0;  // payload bytes beyond 214 still to discard
};

template <class F>
void StreamAssembler::Feed(const uint8_t* data, size_t length, F&& onMessage) {
    while (length > 0) {
        if (have_ < kHeaderSize) {
            if (have_ == 0) std::memset(buf_, 0, sizeof buf_);
            size_t take = kHeaderSize - have_;
            if (take > length) take = length;
            std::memcpy(buf_ + have_, data, take);
            have_ += take;
            data += take;
            length -= take;
            if (have_ < kHeaderSize) return;
            int32_t payload = RdI32(buf_ + 13);
            if (payload < 0 || payload > kMaxStreamPayload) {
                PalmLog("ProcPacket: bad length %d, stream dropped\n", payload);
                Reset();
                return;
            }
            size_t kept =
                static_cast<size_t>(payload) < kMaxPayload ? static_cast<size_t>(payload) : kMaxPayload;
            want_ = kHeaderSize + kept;
            skip_ = payload - static_cast<int64_t>(kept);
        }
        if (have_ < want_) {
            size_t take = want_ - have_;
            if (take > length) take = length;
            std::memcpy(buf_ + have_, data, take);
            have_ += take;
            data += take;
            length -= take;
            if (have_ < want_) return;
        }
        if (skip_ > 0) {
            size_t take = static_cast<uint64_t>(skip_) < length ? static_cast<size_t>(skip_) : length;
            skip_ -= static_cast<int64_t>(take);
            data += take;
            length -= take;
            if (skip_ > 0) return;
        }
        onMessage(static_cast<const uint8_t*>(buf_));
        have_ = 0;
        want_ = 0;
    }
}

// Handles one complete message (231-byte buffer) received on a channel.
void HandleMessage(iPhoneHandler* host, const uint8_t* msg, Channel channel);

// Parses one block (a datagram): every complete message in it, in order;
// an incomplete tail is dropped.
void ProcPacket(iPhoneHandler* host, const uint8_t* data, size_t length, Channel channel);

PALMHUB_NS_END
