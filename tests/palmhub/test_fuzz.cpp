// Seeded random messages through the stream parser and every handler, with
// the host in random states: nothing may crash or read out of bounds (the
// sanitizer build checks the latter).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <platform/input.h>

#include "palmhub.h"

using namespace palmhub;

namespace {

TEST(MessageFuzz, RandomMessagesThroughAllHandlers) {
    platform::input::SetInput(platform::input::MakeRecordingBackend(""));
    std::shared_ptr<Palmhub> hub = Palmhub::Create();
    HandlerContext& ctx = hub->Context();
    PhoneState& st = ctx.state;
    std::mt19937 rng(20261214);
    auto byte = [&] { return static_cast<uint8_t>(rng()); };

    StreamAssembler control;
    std::vector<uint8_t> stream;
    size_t messages = 0;
    for (int round = 0; round < 100000; ++round) {
        if (round % 97 == 0) {
            st.viewMode = static_cast<int>(rng() % 3);
            st.m_bMouseProFlag = rng() % 2;
            st.airMouse = rng() % 2;
            st.airMouseMotion = rng() % 2;
            st.inputReady = rng() % 4 != 0;
            st.currentButtonCount = static_cast<int>(rng() % 20) - 2;
        }
        uint8_t type = static_cast<uint8_t>(rng() % 31);
        size_t payload = rng() % 4 == 0 ? rng() % 400 : rng() % 120;
        std::vector<uint8_t> m(kHeaderSize + payload);
        Header{type, 0, 0}.Encode(m.data());
        for (size_t i = kHeaderSize; i < m.size(); ++i) m[i] = byte();
        if (payload > 0 && rng() % 2) m[kHeaderSize] = static_cast<uint8_t>(rng() % 8);  // small counts
        // Keys that would wait 100 ms on the desktop are not the point here.
        if (type == MESSAGE_TYPE_KEYMAP && payload > 22)
            m[kHeaderSize + KeyMap::kIndexOffset] = static_cast<uint8_t>(rng() % 2);
        int32_t length = static_cast<int32_t>(payload);
        switch (rng() % 16) {
        case 0: length = -static_cast<int32_t>(rng() % 1000); break;
        case 1: length = static_cast<int32_t>(rng()); break;
        case 2: length = static_cast<int32_t>(payload / 2); break;
        default: break;
        }
        WrI32(m.data() + kLengthOffset, length);
        if (rng() % 3 == 0) {
            ProcPacket(ctx, m.data(), m.size(), Channel::Sensor);
        } else {
            stream.insert(stream.end(), m.begin(), m.end());
            // Deliver in reads of random sizes, as a socket would.
            while (stream.size() > 512 || (!stream.empty() && rng() % 2)) {
                size_t n = 1 + rng() % stream.size();
                control.Feed(stream.data(), n, [&](const uint8_t* msg) {
                    ++messages;
                    HandleMessage(ctx, msg, Channel::Control);
                });
                stream.erase(stream.begin(), stream.begin() + static_cast<long>(n));
            }
        }
    }
    EXPECT_GT(messages, 2000u);
    hub->Shutdown();
    platform::input::SetInput(nullptr);
}

}  // namespace
