// What the library does with each message the phone sends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common.h"

PALMHUB_NS_BEGIN

class iPhoneHandler;
struct PhoneState;
class Desktop;
class Outbox;
class Event;

// The parts of the library copy the handlers work on.
struct HandlerContext {
    iPhoneHandler& host;
    PhoneState& state;
    Desktop& desktop;
    Outbox& out;
    Event& events;
};

// Which messages a channel accepts.
enum class Channel { Control, Sensor };

// Handles one complete message (231-byte zeroed buffer) received on a channel.
void HandleMessage(HandlerContext& ctx, const uint8_t* msg, Channel channel);

// Parses one block (a datagram): every complete message in it, in order;
// an incomplete tail is dropped.
void ProcPacket(HandlerContext& ctx, const uint8_t* data, size_t length, Channel channel);

PALMHUB_NS_END
