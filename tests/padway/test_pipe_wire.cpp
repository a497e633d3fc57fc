// The pipe protocol's records: byte layout of the joystick report, the
// request and the answer, and the pipe name both sides build from the number.
#include <gtest/gtest.h>

#include <padway/pipe_wire.h>

using namespace padway::wire;

namespace {

// Checks the byte layouts that both ends of the pipe must agree on, by encoding records, comparing
// whole byte arrays and decoding them again. A joystick report is eight bytes, a request puts a
// command byte in front of eight payload bytes, and an answer carries seven report bytes behind a
// zero. The last test follows a pipe's number into its name and back, since the server gets the
// number as text and has to find the same socket.
std::vector<uint8_t> Encoded(const JoystickReport& r) {
    std::vector<uint8_t> b(JoystickReport::kSize);
    r.Encode(b.data());
    return b;
}

TEST(PipeWire, NeutralReportBytes) {
    EXPECT_EQ(Encoded(JoystickReport::Neutral()), (std::vector<uint8_t>{0, 127, 127, 127, 127, 0, 0, 0}));
}

TEST(PipeWire, JoystickReportLayout) {
    struct Case {
        const char* what;
        uint8_t hat;
        std::vector<int> buttons;
        // Counted from bit 0 of byte 5, the hat fills the low four bits and button n is bit n + 3.
        // Hat 3 with buttons 2 and 16 gives 0x03 + 0x20 = 0x23 in byte 5 and bit 19, which is 0x08
        // in byte 7.
        uint8_t b5, b6, b7;
    } cases[] = {
        {"hat 1 (0 degrees)", 1, {}, 0x01, 0x00, 0x00},
        {"hat 8 (315 degrees)", 8, {}, 0x08, 0x00, 0x00},
        {"button 1 is bit 4 of byte 5", 0, {1}, 0x10, 0x00, 0x00},
        {"button 4 is bit 7 of byte 5", 0, {4}, 0x80, 0x00, 0x00},
        {"button 5 is bit 0 of byte 6", 0, {5}, 0x00, 0x01, 0x00},
        {"button 12 is bit 7 of byte 6", 0, {12}, 0x00, 0x80, 0x00},
        {"button 13 is bit 0 of byte 7", 0, {13}, 0x00, 0x00, 0x01},
        {"button 16 is bit 3 of byte 7", 0, {16}, 0x00, 0x00, 0x08},
        {"hat 3 with buttons 2 and 16", 3, {2, 16}, 0x23, 0x00, 0x08},
    };
    for (const Case& c : cases) {
        JoystickReport r;
        // Opposite extremes on x and y show up a swap of the two; the other axes keep their
        // default of 127.
        r.x = 0;
        r.y = 255;
        r.hat = c.hat;
        for (int b : c.buttons) r.Press(b, true);
        const std::vector<uint8_t> bytes = Encoded(r);
        EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 255, 127, 127, c.b5, c.b6, c.b7})) << c.what;
        const JoystickReport back = JoystickReport::Decode(bytes.data());
        EXPECT_EQ(Encoded(back), bytes) << c.what;
        for (int b : c.buttons) EXPECT_TRUE(back.Pressed(b)) << c.what;
    }
}

TEST(PipeWire, EveryByteRoundTrips) {
    // Fill bits included: what the device gets is exactly what was sent.
    for (int v = 0; v < 256; ++v) {
        // From byte 1 on, neighbours always differ, so a swapped pair cannot pass: v = 0 gives 0,
        // 255, 0, 85, 0, 255, 0.
        const uint8_t in[8] = {0,          uint8_t(v),  uint8_t(255 - v), uint8_t(v), uint8_t(v ^ 0x55),
                               uint8_t(v), uint8_t(~v), uint8_t(v)};
        uint8_t out[8];
        JoystickReport::Decode(in).Encode(out);
        ASSERT_EQ(0, std::memcmp(in, out, 8)) << v;
    }
}

TEST(PipeWire, Requests) {
    const uint8_t report[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    uint8_t bytes[PipeRequest::kSize];
    PipeRequest::InputReport(report).Encode(bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 9), (std::vector<uint8_t>{1, 0, 1, 2, 3, 4, 5, 6, 7}));
    // The buffer still holds the input request, so the zeros expected below show that Encode
    // writes the whole payload.
    PipeRequest::ReadOutputReport().Encode(bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 9), (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0}));
    const PipeRequest back = PipeRequest::Decode(bytes);
    EXPECT_EQ(back.command, PIPE_CMD_READ_OUTPUT_REPORT);

    OutputAnswer a;
    for (int i = 0; i < 7; ++i) a.report[i] = uint8_t(0xA0 + i);
    // Left uninitialised, so the leading zero has to come from Encode.
    uint8_t answer[OutputAnswer::kSize];
    a.Encode(answer);
    EXPECT_EQ(std::vector<uint8_t>(answer, answer + 8),
              (std::vector<uint8_t>{0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
    EXPECT_EQ(0, std::memcmp(OutputAnswer::Decode(answer).report, a.report, 7));
}

// Seven letters and the closing zero make eight bytes; memcmp compares the zero too.
TEST(PipeWire, HandshakeBytes) { EXPECT_EQ(0, std::memcmp(kHandshake, "SUCCESS\0", 8)); }

TEST(PipeWire, PipeNameAndNumber) {
    EXPECT_EQ(PipeName(1234), "Tavi_PADWAY_1234");
    // Past 2^31 ms of uptime the tick count reads negative.
    const int32_t wrapped = static_cast<int32_t>(uint32_t{0x80000005u});
    EXPECT_EQ(PipeName(wrapped), "Tavi_PADWAY_-2147483643");
    // Leading blanks and one sign are accepted, parsing stops at the first other character, text
    // without digits gives 0, and values out of range are clamped to the nearest limit, not
    // wrapped.
    struct {
        const char* text;
        int32_t number;
    } cases[] = {
        {"1234", 1234},
        {"-2147483643", wrapped},
        {"  +77", 77},
        {"\t-5", -5},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParsePipeNumber(c.text), c.number) << c.text;
        if (c.number != 0) {
            // Offset 12 skips "Tavi_PADWAY_", so for -5 the text parsed is "-5", sign included.
            EXPECT_EQ(ParsePipeNumber(PipeName(c.number).c_str() + 12), c.number);
        }
    }
    EXPECT_EQ(ParsePipeNumber(nullptr), 0);
}

}  // namespace
