// The mouse mode on the fake HID backend and the recording input backend:
// cursor speed by hold time, diagonals, opposite keys, the combinations
// and their blocking rules, the mode flip with its pulses and views,
// buttons, centring and pointer reports.
#include "zebtest.h"

using namespace zebtest;

namespace {

class ZebMouse : public ZebFixture {
protected:
    void SetUp() override {
        ZebFixture::SetUp();
        ConnectPlayers({"ctl-a"});
        // Reports a millisecond apart stay within the rate limit.
        ASSERT_EQ(0, zeb->SetTransferFrequency(1000));
        t = clock.NowMs() + 1000;
    }
    // One report from ctl-a, dt ms after the previous one.
    void Send(int64_t dt, const std::vector<uint8_t>& report, const std::string& path = "ctl-a") {
        t += dt;
        At(path, t, report);
    }
    // Starts a hold with keys, then after heldMs sends them again; the
    // cursor's move, then a report without keys ends the hold.
    std::pair<int, int> Hold(std::initializer_list<int> keys, int64_t heldMs) {
        Warp(960, 540);
        Send(1, KeyReport(keys));
        const auto before = Cursor();
        Send(heldMs, KeyReport(keys));
        const auto after = Cursor();
        Send(1, KeyReport({}));
        return {after.first - before.first, after.second - before.second};
    }
    std::vector<std::string> Buttons() const {
        std::vector<std::string> out;
        for (const std::string& e : input.Events())
            if (e.rfind("button", 0) == 0) out.push_back(e);
        return out;
    }
    int64_t t = 0;
};

}  // namespace

TEST_F(ZebMouse, SpeedGrowsWithTheHold) {
    // The first report only starts the hold.
    Warp(960, 540);
    Send(1, KeyReport({0}));
    EXPECT_EQ(std::make_pair(960, 540), Cursor());
    Send(1, KeyReport({}));

    struct Case {
        int64_t held;
        int px;
    } cases[] = {{1, 0},    {29, 0},   {30, 1},   {199, 1},  {200, 2},   {399, 2},   {400, 3},  {550, 4},
                 {700, 5},  {800, 6},  {900, 7},  {999, 7},  {1000, 8},  {1150, 9},  {1299, 9}, {1300, 10},
                 {5000, 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(std::make_pair(0, c.px), Hold({0}, c.held)) << "down, held " << c.held;
        EXPECT_EQ(std::make_pair(0, -c.px), Hold({1}, c.held)) << "up, held " << c.held;
        EXPECT_EQ(std::make_pair(c.px, 0), Hold({2}, c.held)) << "right, held " << c.held;
        EXPECT_EQ(std::make_pair(-c.px, 0), Hold({3}, c.held)) << "left, held " << c.held;
    }
}

TEST_F(ZebMouse, DiagonalsAndOppositeKeys) {
    struct Case {
        std::initializer_list<int> keys;
        int64_t held;
        std::pair<int, int> move;
    } cases[] = {
        {{0, 2}, 1, {1, 1}},      // level 0: still one pixel each way
        {{1, 3}, 29, {-1, -1}},
        {{0, 3}, 1300, {-8, 8}},  // level 10 / 1.4 + 1
        {{1, 2}, 400, {3, -3}},   // level 3 / 1.4 + 1
        {{0, 1}, 1300, {0, 10}},  // opposite keys: down wins
        {{2, 3}, 1300, {10, 0}},  // right wins
    };
    for (const Case& c : cases) EXPECT_EQ(c.move, Hold(c.keys, c.held)) << c.held;
}

TEST_F(ZebMouse, TheCursorStaysOnTheScreen) {
    Warp(2, 1078);
    Send(1, KeyReport({1, 3}));
    Send(1300, KeyReport({0, 3}));
    EXPECT_EQ(std::make_pair(0, 1079), Cursor());
}

TEST_F(ZebMouse, NineAndFourFlipTheModeOncePerPress) {
    ASSERT_TRUE(zeb->MouseMode());
    // Leaving mouse mode: view 2 to both libraries, two pulses 500 ms apart.
    Send(1, KeyReport({9, 4}));
    EXPECT_FALSE(zeb->MouseMode());
    EXPECT_EQ((std::vector<std::string>{"event 0 3 2", "event 1 3 2"}), library.With("event"));
    auto pulses = SentTimes("ctl-a", kVibrate);
    ASSERT_EQ(2u, pulses.size());
    EXPECT_GE(pulses[1] - pulses[0], 500);
    // Held on: nothing more.
    Send(20, KeyReport({9, 4}));
    Send(20, KeyReport({9, 4}));
    EXPECT_FALSE(zeb->MouseMode());
    EXPECT_EQ(2u, SentTimes("ctl-a", kVibrate).size());
    // Released and pressed again: back, with view 0 and one pulse.
    library.Clear();
    Send(20, KeyReport({}));
    Send(20, KeyReport({9, 4}));
    EXPECT_TRUE(zeb->MouseMode());
    EXPECT_EQ((std::vector<std::string>{"event 0 3 0", "event 1 3 0"}), library.With("event"));
    EXPECT_EQ(3u, SentTimes("ctl-a", kVibrate).size());
    // Neither 4 nor 9 was passed on as a key press.
    EXPECT_TRUE(library.With("key 0 4 1").empty());
    EXPECT_TRUE(library.With("key 0 9").empty());
}

TEST_F(ZebMouse, CombinationBlockingRules) {
    struct Case {
        std::initializer_list<int> keys;
        bool flips;
    } cases[] = {
        {{9, 4, 7}, false}, {{9, 4, 0}, false}, {{9, 4, 8}, false},
        {{9, 4, 10}, true}, {{9, 4, 11}, true}, {{9, 4, 10, 11}, true},
    };
    for (const Case& c : cases) {
        const bool before = zeb->MouseMode();
        Send(20, KeyReport(c.keys));
        EXPECT_EQ(c.flips, zeb->MouseMode() != before) << c.keys.size();
        Send(20, KeyReport({}));
    }
}

TEST_F(ZebMouse, NineWithADirectionSendsAViewToTheReportsPlayer) {
    hid.Plug(Controller("ctl-b"));
    zeb->DetectZebDevice();
    ASSERT_EQ(0, zeb->Connect("Joystick1", 1));
    struct Case {
        int key;
        int view;
    } cases[] = {{0, 11}, {1, 12}, {2, 13}, {3, 14}};
    for (const Case& c : cases) {
        library.Clear();
        Send(20, KeyReport({9, c.key}), "ctl-b");
        Send(20, KeyReport({}), "ctl-b");
        EXPECT_EQ(std::vector<std::string>{"event 1 3 " + std::to_string(c.view)}, library.With("event"));
    }
    // With two players, player 2's 9 and 4 change nothing.
    library.Clear();
    hid.ClearFeatures();
    Send(20, KeyReport({9, 4}), "ctl-b");
    EXPECT_TRUE(zeb->MouseMode());
    EXPECT_TRUE(library.With("event").empty());
    EXPECT_TRUE(hid.Features().empty());
}

TEST_F(ZebMouse, ButtonsFollowTheirKeysFromTheSecondReport) {
    Send(20, KeyReport({6}));  // starts the hold only
    EXPECT_TRUE(Buttons().empty());
    Send(20, KeyReport({6}));
    Send(20, KeyReport({}));
    Send(20, KeyReport({}));
    EXPECT_EQ((std::vector<std::string>{"button left down t=0", "button left up t=0"}), Buttons());
    // The right button needs pointer reports first.
    Send(20, KeyReport({5}));
    Send(20, KeyReport({5}));
    EXPECT_EQ(2u, Buttons().size());
}

TEST_F(ZebMouse, PointerReportsMoveFromPlayerOneAndUnlockTheRightButton) {
    struct Case {
        int16_t vertical, horizontal;
        std::pair<int, int> move;
    } cases[] = {
        {0, 29, {0, 0}},    {29, -29, {0, 0}},   {0, 30, {1, 0}},  {0, 250, {10, 0}},
        {0, -250, {-10, 0}}, {250, 0, {0, 10}},  {-99, 0, {0, -3}},
    };
    for (const Case& c : cases) {
        Warp(960, 540);
        Send(20, PointerReport(c.vertical, c.horizontal));
        const auto now = Cursor();
        EXPECT_EQ(c.move, std::make_pair(now.first - 960, now.second - 540)) << c.vertical << " " << c.horizontal;
    }
    // Pointer reports seen: key 5 holds the right button, 4 and 5 centre.
    Send(20, KeyReport({5}));
    Send(20, KeyReport({5}));
    Send(20, KeyReport({}));
    Send(20, KeyReport({}));
    EXPECT_EQ((std::vector<std::string>{"button right down t=0", "button right up t=0"}), Buttons());
    Warp(10, 10);
    Send(20, KeyReport({4, 5}));
    Send(20, KeyReport({4, 5}));
    EXPECT_EQ(std::make_pair(959, 539), Cursor());

    // Player 2's pointer never moves the cursor; outside mouse mode neither.
    hid.Plug(Controller("ctl-b"));
    zeb->DetectZebDevice();
    ASSERT_EQ(0, zeb->Connect("Joystick1", 1));
    Warp(960, 540);
    Send(20, PointerReport(0, 250), "ctl-b");
    zeb->SetMouseMode(false);
    Send(20, PointerReport(0, 250));
    EXPECT_EQ(std::make_pair(960, 540), Cursor());
}

TEST_F(ZebMouse, PointerControllersInMouseModeAreNotRateLimited) {
    Send(20, PointerReport(0, 0));
    std::vector<std::vector<uint8_t>> reports(250, PointerReport(0, 100));
    Warp(0, 540);
    Feed("ctl-a", reports, 250, t + 100);
    EXPECT_EQ(std::make_pair(1000, 540), Cursor()) << "4 px for each of the 250";
}
