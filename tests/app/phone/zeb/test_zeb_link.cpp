// The Zeb link on the fake HID backend: detection and naming, assigning
// controllers with their vibration and start-up reports, the identity,
// decoding, the rate limit and an unplugged controller.
#include "zebtest.h"

#include <QStringList>

#include <cmath>

using namespace zebtest;

namespace {

// Takes the names from the newest emission. QSignalSpy::last() needs at least one entry, so assert
// the count first; without a fresh emission it returns the list of an older one.
QStringList LastNames(const QSignalSpy& spy) { return spy.last().at(0).toStringList(); }

}  // namespace

// Exactly four hex digits in either case are accepted, and spaces around them are ignored. "+123"
// and "0x12" are four characters long as well, so a check of the length alone would let them
// through to a number parser that may take a sign or a prefix.
TEST(ZebIds, FourHexDigits) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t id;
    } cases[] = {{"1a2B", true, 0x1A2B}, {" 0FF0 ", true, 0x0FF0}, {"", false, 0},     {"123", false, 0},
                 {"12345", false, 0},    {"12g4", false, 0},        {"+123", false, 0}, {"0x12", false, 0}};
    for (const Case& c : cases) {
        uint16_t id = 0;
        EXPECT_EQ(c.ok, ParseZebId(QString::fromLatin1(c.text), id)) << c.text;
        // The value is compared just for accepted text; what id holds after a refusal is left open
        // here.
        if (c.ok) {
            EXPECT_EQ(c.id, id) << c.text;
        }
    }
}

using ZebDetection = ZebFixture;

// The number in a name comes from a counter that does not go back: ctl-a is Joystick0, and after
// being unplugged and plugged in again it is Joystick1, although 0 is free. The signal carries the
// whole list and comes when a pass changes that list, so an unplugged controller is reported with
// an empty one.
TEST_F(ZebDetection, NamesCountOnAndARePluggedControllerGetsANewName) {
    QSignalSpy changed(zeb.get(), &zeb_proxy::ZebDeviceChanged);
    PlugAndDetect("ctl-a");
    ASSERT_EQ(1, changed.count());
    EXPECT_EQ(QStringList{"Joystick0"}, LastNames(changed));
    EXPECT_EQ(kProbe, hid.Features().at(0).bytes);

    // The same controllers again: nothing to tell.
    zeb->DetectZebDevice();
    EXPECT_EQ(1, changed.count());

    hid.Unplug("ctl-a");
    zeb->DetectZebDevice();
    ASSERT_EQ(2, changed.count());
    EXPECT_TRUE(LastNames(changed).isEmpty());

    PlugAndDetect("ctl-a");
    EXPECT_EQ(QStringList{"Joystick1"}, LastNames(changed));
    PlugAndDetect("ctl-b");
    EXPECT_EQ((QStringList{"Joystick1", "Joystick2"}), LastNames(changed));
}

// 0x7F and 0x81 are the direct neighbours of the accepted 0x80, so a range check or a test of the
// top bit alone would fail here. The refused controllers use up no number either: once "odd"
// answers 0x80 it becomes Joystick0.
TEST_F(ZebDetection, OnlyAProbeAnswerOf0x80IsListed) {
    QSignalSpy changed(zeb.get(), &zeb_proxy::ZebDeviceChanged);
    for (uint8_t answer : {0x00, 0x7F, 0x81, 0xFF}) {
        auto c = Controller("odd");
        c.probeAnswer = answer;
        hid.Plug(c);
        zeb->DetectZebDevice();
        EXPECT_EQ(0, changed.count()) << int(answer);
        EXPECT_TRUE(zeb->Devices().isEmpty());
    }
    // Failing transfers, or a node that cannot be opened: not listed either.
    auto failing = Controller("failing");
    failing.failTransfers = true;
    hid.Plug(failing);
    auto closed = Controller("closed");
    closed.failOpen = true;
    hid.Plug(closed);
    zeb->DetectZebDevice();
    EXPECT_EQ(0, changed.count());
    // Probed again on the next pass.
    hid.SetProbeAnswer("odd", 0x80);
    zeb->DetectZebDevice();
    ASSERT_EQ(1, changed.count());
    EXPECT_EQ(QStringList{"Joystick0"}, LastNames(changed));
}

// On_DetectDevice is called directly in place of waiting for the timer. A pass without ids must
// still leave detection running, otherwise ids set later would not be picked up until somebody
// started it again.
TEST_F(ZebDetection, IdleUntilTheIdsAreSet) {
    QSignalSpy changed(zeb.get(), &zeb_proxy::ZebDeviceChanged);
    idsSet = false;
    hid.Plug(Controller("ctl"));
    zeb->StartDetect(true);
    zeb->On_DetectDevice();
    EXPECT_TRUE(hid.Features().empty()) << "nothing is probed without ids";
    EXPECT_EQ(0, changed.count());
    EXPECT_TRUE(zeb->IsDetecting());
    idsSet = true;
    zeb->On_DetectDevice();
    EXPECT_EQ(1, changed.count());
    EXPECT_TRUE(zeb->IsDetecting()) << "the pass starts the timer again";
    zeb->StartDetect(false);
    EXPECT_FALSE(zeb->IsDetecting());
}

// While both players report, a pass is skipped, so the unplugged ctl-b stays listed for the time
// being. At t + 3000 player 2's last report is just 2950 ms old, yet the pass runs: player 1's age
// decides, and exactly 3000 ms is already outside the limit.
TEST_F(ZebDetection, SkippedWhileTwoControllersReport) {
    ConnectPlayers({"ctl-a", "ctl-b"});
    QSignalSpy changed(zeb.get(), &zeb_proxy::ZebDeviceChanged);
    const int64_t t = clock.NowMs() + 10;
    At("ctl-a", t, KeyReport({}));
    At("ctl-b", t + 50, KeyReport({}));
    hid.Unplug("ctl-b");
    // Player 1 reported within 3 s, the two 50 ms apart, two listed: no pass.
    clock.AdvanceTo(t + 1000);
    zeb->On_DetectDevice();
    EXPECT_EQ(0, changed.count());
    // 3 s after player 1's last report the pass runs and drops the lost one.
    clock.AdvanceTo(t + 3000);
    zeb->On_DetectDevice();
    ASSERT_EQ(1, changed.count());
    EXPECT_EQ(QStringList{"Joystick0"}, LastNames(changed));
}

using ZebPlayers = ZebFixture;

TEST_F(ZebPlayers, ConnectVibratesAndSendsTheStartUpReports) {
    hid.Plug(Controller("ctl-a"));
    hid.Plug(Controller("ctl-b"));
    zeb->DetectZebDevice();
    // The detection probes have to leave the log, because the reports sent by Connect are compared
    // below as one complete sequence.
    hid.ClearFeatures();
    QSignalSpy first(zeb.get(), &zeb_proxy::ZebStatusChanged);
    QSignalSpy second(zeb.get(), &zeb_proxy::ZebStatusChanged_2P);

    ASSERT_EQ(0, zeb->Connect("Joystick0", 0));
    ASSERT_EQ(1, first.count());
    EXPECT_EQ(8, first.last().at(0).toInt());
    EXPECT_EQ(1u, SentTimes("ctl-a", kVibrate).size());
    // Exactly: one pulse, then the two start-up reports 100 ms apart.
    std::vector<std::vector<uint8_t>> sent;
    for (const auto& r : hid.Features()) sent.push_back(r.bytes);
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{kVibrate, kStartup1, kStartup2}), sent);
    EXPECT_EQ(1, zeb->NumPlayer());

    hid.ClearFeatures();
    ASSERT_EQ(0, zeb->Connect("Joystick1", 1));
    ASSERT_EQ(1, second.count());
    EXPECT_EQ(8, second.last().at(0).toInt());
    // The number of pulses tells the players apart: index 0 gets one, index 1 gets two, at least
    // 500 ms apart.
    const auto pulses = SentTimes("ctl-b", kVibrate);
    ASSERT_EQ(2u, pulses.size());
    EXPECT_GE(pulses[1] - pulses[0], 500);
    // Start-up reports go to every connected controller.
    EXPECT_EQ(1u, SentTimes("ctl-a", kStartup1).size());
    EXPECT_EQ(1u, SentTimes("ctl-b", kStartup2).size());
    EXPECT_EQ(2, zeb->NumPlayer());
}

// Connect with an unknown name returns -1 and emits 9 on the signal of the player asked for, not
// on the other's. Disconnect returns 0 whether or not the player had a controller.
TEST_F(ZebPlayers, UnknownNamesAndFreePlayersGiveStatusNine) {
    PlugAndDetect("ctl-a");
    QSignalSpy first(zeb.get(), &zeb_proxy::ZebStatusChanged);
    QSignalSpy second(zeb.get(), &zeb_proxy::ZebStatusChanged_2P);
    EXPECT_EQ(-1, zeb->Connect("Joystick7", 0));
    ASSERT_EQ(1, first.count());
    EXPECT_EQ(9, first.last().at(0).toInt());
    EXPECT_EQ(-1, zeb->Connect("Joystick7", 1));
    ASSERT_EQ(1, second.count());
    EXPECT_EQ(9, second.last().at(0).toInt());
    EXPECT_EQ(1, zeb->NumPlayer()) << "at least 1";

    // A player without a controller: status 9 all the same.
    EXPECT_EQ(0, zeb->Disconnect(1));
    EXPECT_EQ(2, second.count());
    ASSERT_EQ(0, zeb->Connect("Joystick0", 0));
    EXPECT_EQ(0, zeb->Disconnect(0));
    EXPECT_EQ(9, first.last().at(0).toInt());
    // Disconnecting frees the controller but keeps it in the list, now with player -1. A vibration
    // for the player then has no target and returns -2.
    EXPECT_FALSE(zeb->Devices().at(0).connected);
    EXPECT_EQ(-1, zeb->Devices().at(0).player);
    EXPECT_EQ(-2, zeb->SetHIDVibration(0));
}

// The 20 identity bytes come back as 40 lowercase hex digits. -1 means that the player has no
// controller, -2 that a transfer failed; both empty the output string, so a caller cannot mistake
// an old identity for a new one.
TEST_F(ZebPlayers, IdentityIsTwentyBytesInFiveSteps) {
    ConnectPlayers({"ctl-a"});
    QString id;
    ASSERT_EQ(0, zeb->GetControllerId(0, id));
    QString expected;
    const auto c = Controller("ctl-a");
    for (uint8_t b : c.identity) expected += QString::asprintf("%02x", b);
    EXPECT_EQ(expected, id);
    EXPECT_EQ(40, id.size());
    int step = 0;
    // Reads are skipped and each write must be the request for its step, 1 to 5, in byte 6. This
    // relies on no earlier writes being in the log, as one of those would be taken for step 1.
    for (const auto& r : hid.Features()) {
        if (r.get) continue;
        ++step;
        EXPECT_EQ((std::vector<uint8_t>{0x07, 0, 0, 0, 0x04, 0x01, static_cast<uint8_t>(step), 0}), r.bytes);
    }
    EXPECT_EQ(5, step);

    EXPECT_EQ(-1, zeb->GetControllerId(1, id));
    EXPECT_TRUE(id.isEmpty());
    hid.SetFailTransfers("ctl-a", true);
    // Filled again because the call before emptied it; otherwise the check below would pass even
    // if the failing path left the string alone.
    id = "x";
    EXPECT_EQ(-2, zeb->GetControllerId(0, id));
    EXPECT_TRUE(id.isEmpty());
}

// The period is 1000 ms divided by the rate: 1000 / 80 = 12.5 and 1000 / 5 = 200. 5 is accepted
// and 4 is refused, which leaves the old rate in place.
TEST_F(ZebPlayers, RateAndCallbacks) {
    EXPECT_EQ(80, zeb->TransferFrequency());
    EXPECT_DOUBLE_EQ(12.5, zeb->TransferPeriodMs());
    EXPECT_EQ(-1, zeb->SetTransferFrequency(4));
    EXPECT_EQ(80, zeb->TransferFrequency());
    EXPECT_EQ(0, zeb->SetTransferFrequency(5));
    EXPECT_DOUBLE_EQ(200.0, zeb->TransferPeriodMs());
    // The callback's 25 leaves the rate at the 5 set just before.
    zeb_proxy::CbSetAcclerometerFreq(25, zeb.get());
    EXPECT_EQ(5, zeb->TransferFrequency());
    EXPECT_EQ(0, zeb_proxy::CbGetConnectionState(zeb.get()));

    // A module's vibration request reaches the controller on the GUI thread.
    ConnectPlayers({"ctl-a"});
    // The call with a null context must be harmless and add nothing, so one pulse is expected
    // after the event loop has run, not two.
    zeb_proxy::CbSetVibration(zeb.get());
    zeb_proxy::CbSetVibration(nullptr);
    EXPECT_TRUE(SentTimes("ctl-a", kVibrate).empty()) << "queued, not at once";
    QCoreApplication::processEvents();
    EXPECT_EQ(1u, SentTimes("ctl-a", kVibrate).size());
}

using ZebInput = ZebFixture;

TEST_F(ZebInput, KeysDecodeToTheirIndicesAndKeyNineStays) {
    ConnectPlayers({"ctl-a"});
    zeb->SetMouseMode(false);
    int64_t t = clock.NowMs() + 100;
    // Press and release are 100 ms apart, well over the 12.5 ms period of the default rate, so the
    // limit does not swallow a report.
    for (int k = 0; k < 12; ++k) {
        library.Clear();
        At("ctl-a", t, KeyReport({k}));
        At("ctl-a", t + 100, KeyReport({}));
        t += 200;
        const auto keys = library.With("key ");
        if (k == 9) {
            EXPECT_TRUE(keys.empty()) << "key 9 is never passed on";
        } else {
            EXPECT_EQ((std::vector<std::string>{"key 0 " + std::to_string(k) + " 1", "key 0 " + std::to_string(k) + " 0"}),
                      keys);
        }
    }
    // Unused bits (A bit 7, B bits 5-7) are no keys.
    library.Clear();
    // Byte 1 holds A and byte 5 holds B. The seven lower bits of A and the five lower bits of B
    // make up the twelve keys; 0x80 and 0xE0 set just the bits left over.
    At("ctl-a", t, {0x01, 0x80, 0, 0, 0, 0xE0});
    EXPECT_TRUE(library.With("key ").empty());
}

// A raw value is multiplied by 4 / 127 and limited to 2.37 either way: 75 gives 2.3622, while 76
// would give 2.3937 and is cut. Z then changes its sign, so -128 becomes +2.3700 and a zero prints
// as -0.0000.
TEST_F(ZebInput, AccelerationIsScaledClampedAndZTurned) {
    ConnectPlayers({"ctl-a"});
    zeb->SetMouseMode(false);
    struct Case {
        int8_t x, y, z;
        const char* expected;
    } cases[] = {
        {127, -128, 0, "acc 0 2.3700 -2.3700 -0.0000"},
        {0, 0, 127, "acc 0 0.0000 0.0000 -2.3700"},
        {10, -20, -128, "acc 0 0.3150 -0.6299 2.3700"},
        {75, -75, 74, "acc 0 2.3622 -2.3622 -2.3307"},
        {76, 1, 0, "acc 0 2.3700 0.0315 -0.0000"},
    };
    int64_t t = clock.NowMs() + 100;
    for (const Case& c : cases) {
        library.Clear();
        At("ctl-a", t, KeyReport({}, c.x, c.y, c.z));
        t += 100;
        EXPECT_EQ(std::vector<std::string>{c.expected}, library.With("acc ")) << int(c.x) << " " << int(c.z);
    }
}

// 250 reports spread over one second meet a limit of 80, with one more or less allowed for where
// the window begins.
TEST_F(ZebInput, RateLimitPassesEightyOfTwoHundredFiftyInOneSecond) {
    ConnectPlayers({"ctl-a"});
    zeb->SetMouseMode(false);
    std::vector<std::vector<uint8_t>> reports(250, KeyReport({}, 1, 2, 3));
    const int64_t start = clock.NowMs() + 1000;
    Feed("ctl-a", reports, 250, start);
    const size_t passed = library.With("acc ").size();
    EXPECT_GE(passed, 79u);
    EXPECT_LE(passed, 81u);

    // Two players double the allowance of the one window.
    library.Clear();
    hid.Plug(Controller("ctl-b"));
    zeb->DetectZebDevice();
    ASSERT_EQ(0, zeb->Connect("Joystick1", 1));
    // Just ctl-a sends here, yet about 160 of its reports pass: the window is shared, so one
    // player can use the allowance of both.
    Feed("ctl-a", reports, 250, clock.NowMs() + 1000);
    const size_t twoPlayers = library.With("acc 0").size();
    EXPECT_GE(twoPlayers, 159u);
    EXPECT_LE(twoPlayers, 161u);
}

// The last of the three is a key report of five bytes, one less than a full one. Its 0x20 must
// leave no trace in the key state, or the next report would also bring a release beside the press
// of key 0.
TEST_F(ZebInput, ShortReportsAreDroppedAndCounted) {
    ConnectPlayers({"ctl-a"});
    zeb->SetMouseMode(false);
    const int64_t t = clock.NowMs() + 100;
    Feed("ctl-a", {{0x01}, {0x03, 0x10, 0x00, 0x00, 0x10}, {0x01, 0x20, 0, 0, 0}}, 10, t);
    EXPECT_EQ(3, zeb->ShortReports());
    EXPECT_TRUE(library.Calls().empty());
    At("ctl-a", t + 1000, KeyReport({0}));
    EXPECT_EQ(std::vector<std::string>{"key 0 0 1"}, library.With("key "));
}

TEST_F(ZebInput, ReportsGoToTheirPlayerAndNoOtherDevice) {
    hid.Plug(Controller("ctl-a"));
    hid.Plug(Controller("ctl-b"));
    hid.Plug(Controller("ctl-c"));
    zeb->DetectZebDevice();
    // Names follow the order of plugging, so Joystick1 is ctl-b and Joystick2 is ctl-c. They are
    // assigned crosswise to show that the player comes from Connect and not from the place in the
    // list.
    ASSERT_EQ(0, zeb->Connect("Joystick1", 1));
    ASSERT_EQ(0, zeb->Connect("Joystick2", 0));
    zeb->SetMouseMode(false);
    const int64_t t = clock.NowMs() + 100;
    At("ctl-b", t, KeyReport({1}));
    At("ctl-c", t + 100, KeyReport({2}));
    // Not connected: never read, so never passed on.
    hid.Push("ctl-a", KeyReport({3}));
    EXPECT_EQ((std::vector<std::string>{"key 1 1 1", "key 0 2 1"}), library.With("key "));

    // A player without a library object: its input is dropped.
    library.Clear();
    library.has[1] = false;
    At("ctl-b", t + 200, KeyReport({}, 5, 5, 5));
    EXPECT_TRUE(library.Calls().empty());
}

TEST_F(ZebInput, AnUnpluggedControllerEndsOnlyItsOwnReads) {
    ConnectPlayers({"ctl-a", "ctl-b"});
    zeb->SetMouseMode(false);
    QSignalSpy changed(zeb.get(), &zeb_proxy::ZebDeviceChanged);
    hid.Unplug("ctl-a");
    const int64_t t = clock.NowMs() + 100;
    At("ctl-b", t, KeyReport({1}));
    At("ctl-b", t + 100, KeyReport({}));
    EXPECT_EQ((std::vector<std::string>{"key 1 1 1", "key 1 1 0"}), library.With("key "));
    // Five seconds on, the reports no longer count as recent, so the pass is not skipped. It drops
    // ctl-a and leaves ctl-b connected under its old name.
    clock.AdvanceTo(t + 5000);
    zeb->On_DetectDevice();
    ASSERT_EQ(1, changed.count());
    EXPECT_EQ(QStringList{"Joystick1"}, LastNames(changed));
    EXPECT_EQ(1, zeb->Devices().size());
    EXPECT_TRUE(zeb->Devices().at(0).connected);
}
