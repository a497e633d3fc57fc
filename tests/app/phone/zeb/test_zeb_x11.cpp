// The mouse mode against a real X server (Xvfb): pointer reports move the
// X pointer through the X11 input backend, never beyond the screen, as an
// independent X client reads it back.
#include <gtest/gtest.h>

#include <tavi/phone/zeb_proxy.h>

#include <platform/hid.h>
#include <platform/hid_fake.h>
#include <platform/input.h>


#include "pointer_steps.h"
#include "wait_until.h"
#include "xclient.h"

namespace {

// Streams pointer reports from a fake controller into a zeb_proxy whose input backend is the X11
// one, then polls the pointer position over a separate X connection. The steps run in order on one
// pointer, so each expected position builds on the one before. The expected pixels hold for a 1280
// by 1024 screen, which is checked first.
constexpr uint16_t kVid = 0x1A2B;
constexpr uint16_t kPid = 0x3C4D;
constexpr int kScreenW = 1280;
constexpr int kScreenH = 1024;

std::vector<uint8_t> Pointer(int16_t vertical, int16_t horizontal) {
    // The bytes go out low first, in two's complement: 250 becomes FA 00 and -250 becomes 06 FF.
    const auto v = static_cast<uint16_t>(vertical);
    const auto h = static_cast<uint16_t>(horizontal);
    return {0x03, static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8), 0x00,
            static_cast<uint8_t>(h & 0xFF), static_cast<uint8_t>(h >> 8)};
}

// Reports no player and drops the calls, so the test needs neither a link library nor a module.
class NoLibrary : public ZebLibraryCalls {
public:
    bool HasPlayer(int) const override { return false; }
    void KeyMsg(int, unsigned short, unsigned short) override {}
    void AccMsg(int, double, double, double) override {}
    void EventMsg(int, unsigned short, int) override {}
};

std::pair<int, int> Pointer(XClient& client) {
    Window root = 0;
    Window child = 0;
    // Starts off the screen, so an unfilled result matches no expected position.
    int x = -1;
    int y = -1;
    int wx = 0;
    int wy = 0;
    unsigned mask = 0;
    XQueryPointer(client.d, DefaultRootWindow(client.d), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
}

}  // namespace

TEST(ZebX11, PointerMovesStayOnTheScreen) {
    XClient client;
    ASSERT_NE(nullptr, client.d) << "no X display";
    auto x11 = platform::input::MakeX11Backend();
    ASSERT_NE(nullptr, x11);
    int w = 0;
    int h = 0;
    ASSERT_TRUE(x11->ScreenSize(w, h));
    ASSERT_EQ(kScreenW, w);
    ASSERT_EQ(kScreenH, h);

    platform::hid::ManualClock clock;
    platform::hid::FakeBackend hid(clock);
    NoLibrary library;
    ZebEnvironment env;
    env.hid = &hid;
    env.clock = &clock;
    env.input = x11.get();
    env.library = &library;
    env.ids = [](uint16_t& v, uint16_t& p) {
        v = kVid;
        p = kPid;
        return true;
    };
    // The environment holds plain pointers to the locals above; declared after them, the proxy is
    // destroyed first.
    zeb_proxy zeb(nullptr, nullptr, env);
    platform::hid::FakeController c;
    c.path = "ctl";
    c.vendor = kVid;
    c.product = kPid;
    hid.Plug(c);
    zeb.DetectZebDevice();
    ASSERT_EQ(0, zeb.Connect("Joystick0", 0));
    ASSERT_TRUE(zeb.MouseMode());

    // 250 units move 10 px. At that ratio a full deflection is about 1310 px, more than the
    // screen's width, so it reaches a corner from anywhere. The last step goes 10 px up from row
    // 1023 to 1013, which is kScreenH - 11.
    struct Step {
        int16_t vertical, horizontal;
        std::pair<int, int> at;
    } steps[] = {
        {0, 250, {650, 512}},                        // 10 px right
        {-32768, -32768, {0, 0}},                    // far up-left: the corner
        {32767, 32767, {kScreenW - 1, kScreenH - 1}},  // far down-right: the other corner
        {-250, 0, {kScreenW - 1, kScreenH - 11}},
    };
    x11->MoveAbsolute(pointer_steps::Normalised(640, kScreenW), pointer_steps::Normalised(512, kScreenH));
    ASSERT_TRUE(testwait::Until([&] { return Pointer(client) == std::make_pair(640, 512); }, std::chrono::seconds(5)));
    int64_t t = clock.NowMs() + 100;
    for (const Step& s : steps) {
        const long before = zeb.ReportsRead();
        hid.Stream("ctl", {Pointer(s.vertical, s.horizontal)}, 1, t);
        t += 100;
        // The counter only shows that the reader took the report; the move still has to pass
        // through the X server, so the position is polled separately.
        ASSERT_TRUE(testwait::Until([&] { return zeb.ReportsRead() > before; }, std::chrono::seconds(10)));
        EXPECT_TRUE(testwait::Until([&] { return Pointer(client) == s.at; }, std::chrono::seconds(5)))
            << s.vertical << " " << s.horizontal << ": at " << Pointer(client).first << ","
            << Pointer(client).second;
    }
}
