// Writing and reassembling phone messages (layouts in <palmhub/wire.h>).
// Both channels carry the same messages; the library writes only on the
// control channel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common.h"
#include "socket_client.h"

PALMHUB_NS_BEGIN

// Fills magic, length (type's payload + extraLength) and time stamp of a
// 231-byte message buffer; returns the type's payload length.
int32_t FinishHeader(uint8_t* msg, size_t extraLength);

// The library's way to the phone: writes messages on the control channel.
class Outbox {
public:
    explicit Outbox(SocketClientImpl& control) : control_(control) {}

    // Sends one message (231-byte buffer, type and payload set by the
    // caller), followed by extra bytes. Dropped silently when the channel is
    // closed.
    void SendPacket(uint8_t* msg, const uint8_t* extra = nullptr, size_t extraLength = 0);
    // A message whose payload is `length` bytes at `payload`.
    void SendPayload(uint8_t type, const uint8_t* payload, size_t length);
    // A message with one payload byte.
    void SendByte(uint8_t type, uint8_t value) { SendPayload(type, &value, 1); }
    // 0 when the bytes were handed to the control channel, 1 otherwise.
    int Send(const uint8_t* data, size_t length);

private:
    SocketClientImpl& control_;
};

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
            int32_t payload = Header::Decode(buf_).length;
            if (payload < 0 || payload > kMaxStreamPayload) {
                PalmDebug("ProcPacket: bad length %d, stream dropped\n", payload);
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

// Parses one block (a datagram): every complete message in it, in order;
// an incomplete tail is dropped.
template <class F>
void ParseBlock(const uint8_t* data, size_t length, F&& onMessage) {
    StreamAssembler block;
    block.Feed(data, length, onMessage);
}

PALMHUB_NS_END
