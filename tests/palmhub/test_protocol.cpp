// Wire-level rules: packed values, the writer's length rules and the
// stream reassembly of received messages.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "protocol.h"

using namespace palmhub;

namespace {

// One message; `length` overrides the header's length field.
std::vector<uint8_t> Msg(uint8_t type, std::vector<uint8_t> payload, std::optional<int32_t> length = {}) {
    // Payload and header length are set apart, so a test can claim a length that the bytes after
    // the header don't match; without an override the length is the real payload size.
    std::vector<uint8_t> m(kHeaderSize, 0);
    Header{type, 0, length.value_or(static_cast<int32_t>(payload.size()))}.Encode(m.data());
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

// Keeps a copy of each message, so a test can compare them after later Feed calls. The sink
// captures this object's address, so the object must outlive the sink and stay in place. The whole
// buffer is copied, not just the payload, which lets tests check the bytes behind a short message.
struct Collected {
    std::vector<std::vector<uint8_t>> messages;  // the 231-byte buffers handed over
    auto sink() {
        return [this](const uint8_t* msg) { messages.emplace_back(msg, msg + kMessageBufferSize); };
    }
};

TEST(PackedValues, DecodeTable) {
    struct {
        uint8_t b;
        // 127 is the zero point. Below it a step is 2.37/127, above it 2.37/128, so both 0 and 255
        // land exactly on the ends of the range: 126 gives -2.37/127 and 128 gives 2.37/128.
        double g;
    } bytes[] = {{0, -2.37}, {127, 0.0}, {128, 2.37 / 128}, {255, 2.37}, {126, -2.37 / 127}};
    for (auto& c : bytes) EXPECT_DOUBLE_EQ(c.g, DecodePackedByte(c.b)) << int(c.b);

    struct {
        uint16_t w;
        // Same scheme around 32767, with the range passed in: 32768 is one step above zero and
        // gives 2000/32768, about 0.061.
        double range, value;
    } words[] = {{0, 40, -40},     {32767, 40, 0},     {65535, 40, 40}, {32768, 2000, 2000.0 / 32768},
                 {0, 2000, -2000}, {65535, 2000, 2000}};
    for (auto& c : words) EXPECT_DOUBLE_EQ(c.value, DecodePackedWord(c.w, c.range)) << c.w;
}

TEST(PackedValues, MotionRecordFromFifteenBytes) {
    // Three acceleration bytes, then six words: gyro from offset 3, aux from offset 9. Each triple
    // holds its maximum, centre and minimum, so swapped axes would show; aux runs in the opposite
    // order to gyro, so swapped triples would too.
    uint8_t p[15] = {255, 127, 0};
    WrU16(p + 3, 65535);
    WrU16(p + 5, 32767);
    WrU16(p + 7, 0);
    WrU16(p + 9, 0);
    WrU16(p + 11, 32767);
    WrU16(p + 13, 65535);
    MotionData m = PackedMotion::Decode(p).ToMotion();
    EXPECT_DOUBLE_EQ(2.37, double(m.accX));
    EXPECT_DOUBLE_EQ(0, double(m.accY));
    EXPECT_DOUBLE_EQ(-2.37, double(m.accZ));
    EXPECT_DOUBLE_EQ(40, double(m.gyroX));
    EXPECT_DOUBLE_EQ(0, double(m.gyroY));
    EXPECT_DOUBLE_EQ(-40, double(m.gyroZ));
    EXPECT_DOUBLE_EQ(-2000, double(m.auxX));
    EXPECT_DOUBLE_EQ(0, double(m.auxY));
    EXPECT_DOUBLE_EQ(2000, double(m.auxZ));
    // The 15 bytes carry no value for these last three fields, so they must come out as 0.
    EXPECT_EQ(0, double(m.flag));
    EXPECT_EQ(0.0, double(m.extra1));
    EXPECT_EQ(0.0, double(m.extra2));
}

// The writer sets the length from the type, whatever the caller wrote.
TEST(SendPacketRules, LengthFromType) {
    // Types 0 and 200 get 214, the same length as 13 and 18.
    struct {
        uint8_t type;
        int32_t length;
    } table[] = {{1, 2},    {2, 1},  {3, 164},  {7, 8},  {8, 1},  {9, 1},  {10, 1},  {11, 1},
                 {13, 214}, {16, 2}, {18, 214}, {22, 1}, {24, 1}, {26, 2}, {0, 214}, {200, 214}};
    for (auto& c : table) {
        uint8_t msg[kMessageBufferSize] = {};
        Header{c.type, 0, 12345}.Encode(msg);  // the length is ignored
        EXPECT_EQ(c.length, FinishHeader(msg, 0)) << int(c.type);
        EXPECT_EQ(c.length, Header::Decode(msg).length) << int(c.type);
        EXPECT_EQ(0, std::memcmp(msg, kMagic, sizeof kMagic));
        EXPECT_EQ(c.type, Header::Decode(msg).type);
    }
    uint8_t msg[kMessageBufferSize] = {};
    // Only the type byte is set here, so the length can come from nothing else in the message.
    msg[kTypeOffset] = MESSAGE_TYPE_RETURNVIEW;
    FinishHeader(msg, 1000);  // image bytes follow the 214-byte reply
    EXPECT_EQ(1214, Header::Decode(msg).length);
}

TEST(StreamAssembler, TwoMessagesInOneBlockInOrder) {
    auto a = Msg(MESSAGE_TYPE_CONNECT, {1});
    auto b = Msg(MESSAGE_TYPE_KEYBOARD, {'x'});
    a.insert(a.end(), b.begin(), b.end());
    Collected got;
    StreamAssembler s;
    // A single Feed has to call the sink twice, and the second payload must start right behind the
    // header of its own buffer.
    s.Feed(a.data(), a.size(), got.sink());
    ASSERT_EQ(2u, got.messages.size());
    EXPECT_EQ(MESSAGE_TYPE_CONNECT, got.messages[0][kTypeOffset]);
    EXPECT_EQ(MESSAGE_TYPE_KEYBOARD, got.messages[1][kTypeOffset]);
    EXPECT_EQ('x', got.messages[1][kHeaderSize]);
}

TEST(StreamAssembler, MessageSplitAtEveryByte) {
    auto m = Msg(MESSAGE_TYPE_UDID, std::vector<uint8_t>(68, 0x11));
    Collected got;
    StreamAssembler s;
    // The header is split too, so the assembler has to carry a partial header as well as a partial
    // payload from call to call.
    for (uint8_t byte : m) s.Feed(&byte, 1, got.sink());
    ASSERT_EQ(1u, got.messages.size());
    EXPECT_EQ(0, std::memcmp(got.messages[0].data(), m.data(), m.size()));
    EXPECT_TRUE(s.Idle());
}

// A short message never shows the bytes of an earlier, longer one.
TEST(StreamAssembler, ShortMessageSeesZeroedBuffer) {
    auto longer = Msg(MESSAGE_TYPE_TOUCH, std::vector<uint8_t>(100, 0xAB));
    auto shorter = Msg(MESSAGE_TYPE_TOUCH, {1});
    Collected got;
    StreamAssembler s;
    s.Feed(longer.data(), longer.size(), got.sink());
    s.Feed(shorter.data(), shorter.size(), got.sink());
    ASSERT_EQ(2u, got.messages.size());
    // Starts one past the header because that first byte is the payload's own 1; a leftover from
    // the longer message would read 0xAB.
    for (size_t i = kHeaderSize + 1; i < kMessageBufferSize; ++i) ASSERT_EQ(0, got.messages[1][i]) << i;
}

TEST(StreamAssembler, LongPayloadSkippedWholeHandlerSeesFirst214) {
    std::vector<uint8_t> payload(300);
    // Counting bytes make a shifted or repeated piece of the payload visible, which a constant
    // fill would hide.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
    auto m = Msg(MESSAGE_TYPE_SENSOR_LIST, payload);
    auto next = Msg(MESSAGE_TYPE_CONNECT, {1});
    m.insert(m.end(), next.begin(), next.end());
    Collected got;
    StreamAssembler s;
    // The cut falls inside the 214 bytes that are kept, so copying must resume where it stopped.
    // The last 86 of the 300 bytes must then be consumed without being stored, or they would be
    // taken for the next header.
    s.Feed(m.data(), 100, got.sink());
    s.Feed(m.data() + 100, m.size() - 100, got.sink());
    ASSERT_EQ(2u, got.messages.size());
    EXPECT_EQ(0, std::memcmp(got.messages[0].data() + kHeaderSize, payload.data(), kMaxPayload));
    EXPECT_EQ(MESSAGE_TYPE_CONNECT, got.messages[1][kTypeOffset]);
}

// Bad lengths drop what the read held; the next read starts afresh.
TEST(StreamAssembler, MalformedLengthsResync) {
    struct {
        const char* name;
        int32_t length;
    } cases[] = {{"negative", -1},
                 {"very negative", INT32_MIN},
                 {"huge", INT32_MAX},
                 {"over limit", kMaxStreamPayload + 1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The header claims the bad length while no payload bytes follow it.
        auto bad = Msg(MESSAGE_TYPE_PIN, {}, c.length);
        auto ok = Msg(MESSAGE_TYPE_PIN, {});
        bad.insert(bad.end(), ok.begin(), ok.end());  // dropped with the bad read
        Collected got;
        StreamAssembler s;
        s.Feed(bad.data(), bad.size(), got.sink());
        EXPECT_TRUE(got.messages.empty());
        // If anything of the bad message were still pending, the next Feed would be read as its
        // continuation and the good message would be lost.
        EXPECT_TRUE(s.Idle());
        s.Feed(ok.data(), ok.size(), got.sink());
        EXPECT_EQ(1u, got.messages.size());
    }
}

// Random bytes in random chunks: never out of bounds (checked under ASan),
// every handed-over buffer is a whole message buffer.
TEST(StreamAssembler, RandomInputIsSafe) {
    // The fixed seed repeats the same blocks on each run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    // One assembler lives through all rounds, so a block can begin in the middle of a message left
    // unfinished by an earlier one.
    StreamAssembler s;
    size_t handed = 0;
    std::vector<uint8_t> block(4096);
    for (int round = 0; round < 2000; ++round) {
        // Ranges from 0 to 4095, so empty blocks are fed as well.
        size_t n = rng() % block.size();
        for (size_t i = 0; i < n; ++i) block[i] = static_cast<uint8_t>(rng());
        // Sometimes plant a plausible small length so messages complete.
        if (n > kHeaderSize && rng() % 2)
            WrI32(block.data() + kLengthOffset, static_cast<int32_t>(rng() % 300));
        s.Feed(block.data(), n, [&](const uint8_t* msg) { handed += msg != nullptr; });
    }
    // Without this the test would also pass if no message ever completed and the hand-over path
    // never ran.
    EXPECT_GT(handed, 0u);
}

}  // namespace
