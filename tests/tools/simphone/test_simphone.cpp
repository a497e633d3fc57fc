// tavi_simphone as a program against the real phone link library: the
// handshake and the PIN, the keep-alive, a dropped connection taken up
// again, the game view with the sample played to the module, and the phone
// buttons. Runs in a private network namespace (the library binds its fixed
// sensor port); the phone listens on a loopback address of its own at a
// port the system picks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <palmhub/palmlink.h>
#include <palmhub/wire.h>

#include "sim_phone.h"
#include "simphone_process.h"
#include "testfiles.h"
#include "utf16.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
namespace wire = palmhub::wire;
using testsimphone::Process;
using testtext::U16;

constexpr char kAddress[] = "127.0.0.7";

// A module configuration for the fixture module with one game view.
std::string ConfigXml(int rate) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration>\n"
           "  <module_name>Test</module_name>\n  <module_file>libtestmod_v5.so</module_file>\n"
           "  <module_date>20110523</module_date>\n  <view_style>\n"
           "    <force_update>1</force_update>\n    <accle_freq>" +
           std::to_string(rate) +
           "</accle_freq>\n"
           "    <view_list value=\"1\">\n      <view id=\"5\" name=\"court.png\">\n        <button_list>\n"
           "          <button id=\"11\" x=\"10\" y=\"20\" type=\"0\" name1=\"a.png\"/>\n"
           "        </button_list>\n      </view>\n    </view_list>\n  </view_style>\n"
           "  <param name=\"key_result\" value=\"1\"/>\n</configuration>\n";
}

// A small sample with gyroscope values, so every field is seen arrive.
const char kSample[] =
    "# t_ms ax ay az gx gy gz\n"
    "0 0.1 0.2 -1 1 2 3\n"
    "10 0.3 -0.4 -0.9 4 5 6\n"
    "20 -0.5 0.6 -1.1 7 8 9\n"
    "30 0.7 0.8 -1.2 -1 -2 -3\n"
    "40 -0.9 1.0 -0.8 -4 -5 -6\n";
const char* const kSampleMotion[] = {
    "motion 0.1000 0.2000 -1.0000 1.0000 2.0000 3.0000",  "motion 0.3000 -0.4000 -0.9000 4.0000 5.0000 6.0000",
    "motion -0.5000 0.6000 -1.1000 7.0000 8.0000 9.0000", "motion 0.7000 0.8000 -1.2000 -1.0000 -2.0000 -3.0000",
    "motion -0.9000 1.0000 -0.8000 -4.0000 -5.0000 -6.0000",
};

// The phone at rest, as the module logs it.
const char kRestingMotion[] = "motion 0.0000 0.0000 -1.0000 0.0000 0.0000 0.0000";

class Simphone : public ::testing::Test {
protected:
    void SetUp() override {
        sample_ = dir_.Write("sample.txt", kSample);
        moduleLog_ = dir_.Path() + "/module.log";
        setenv("TAVI_TESTMOD_LOG", moduleLog_.c_str(), 1);
        setenv("TAVI_INPUT_RECORD", (dir_.Path() + "/input.log").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TAVI_TESTMOD_LOG");
        unsetenv("TAVI_INPUT_RECORD");
    }

    // Starts the phone and reads the port it listens on.
    std::unique_ptr<Process> Start(int pin = 1234) {
        auto p = std::make_unique<Process>(std::vector<std::string>{
            "--address", kAddress, "--port", "0", "--pin", std::to_string(pin), "--sample", sample_});
        EXPECT_TRUE(p->Started());
        const int at = p->WaitLine("listening on ");
        EXPECT_GE(at, 0) << p->Errors();
        if (at >= 0) {
            const std::string line = p->Lines()[static_cast<size_t>(at)];
            const std::string head = std::string("listening on ") + kAddress + ":";
            EXPECT_EQ(line.rfind(head, 0), 0u) << line;
            port_ = U16(line.substr(head.size(), line.find(' ', head.size()) - head.size()));
            EXPECT_NE(line.find(" pin " + std::to_string(pin)), std::string::npos) << line;
        }
        return p;
    }
    template <class Link>
    int Connect(Link& link, int pin) {
        link.SetPinCode(pin);
        return link.Connect(U16(kAddress).c_str(), port_.c_str());
    }
    std::vector<std::string> ModuleLog(const std::string& start) const {
        std::vector<std::string> out;
        std::ifstream in(moduleLog_);
        for (std::string l; std::getline(in, l);)
            if (l.rfind(start, 0) == 0) out.push_back(l);
        return out;
    }
    // The motion lines up to the gyroscope values. The desktop view's resting
    // samples that were under way while the module loaded may come first
    // (a phone learns of the game view only after the module is in); they
    // are left out.
    std::vector<std::string> Motion() const {
        std::vector<std::string> out;
        for (const std::string& l : ModuleLog("motion ")) {
            std::string m = l.substr(0, l.find(" flag"));
            if (out.empty() && m == kRestingMotion) continue;
            out.push_back(std::move(m));
        }
        return out;
    }
    template <class Link>
    int LoadModule(Link& link, int rate) {
        const std::string config = dir_.Write("setting.config", ConfigXml(rate));
        return link.Load_Module(U16(config).c_str(), U16(TESTMOD_DIR).c_str(), nullptr, nullptr);
    }

    // Loading a module shows its game view: the sample waits until the game
    // reports the focus, is then played once at the configuration's rate,
    // buttons reach the module, "play" plays it again, and unloading takes
    // the phone back to the desktop view.
    template <class Link>
    void PlayInTheGameView(const char* sensorPortLine);

    testfiles::TempDir dir_;
    std::string sample_;
    std::string moduleLog_;
    std::u16string port_;
};

TEST_F(Simphone, PinVerdicts) {
    const struct {
        const char* name;
        int pin;
        const char* line;
        int event;
    } cases[] = {
        {"right", 4321, "pin accepted", wire::kEventAccepted},
        {"wrong", 1111, "pin refused", wire::kEventPinWrong},
    };
    auto phone = Start(4321);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t from = phone->LineCount();
        sim::EventLog events;
        CPalmlink link;
        link.RegisterConnectionEvent(&sim::EventLog::Callback, &events);
        ASSERT_EQ(Connect(link, c.pin), 0);
        EXPECT_GE(phone->WaitLine("connected from 127.0.0.1", 5000, from), 0);
        EXPECT_GE(phone->WaitLine(c.line, 5000, from), 0);
        EXPECT_TRUE(events.WaitFor(c.event, 5000));
        link.Disconnect();
        EXPECT_GE(phone->WaitLine("connection closed by the program, listening again", 5000, from), 0);
    }
    // The phone told its identity before the PIN.
    sim::EventLog events;
    CPalmlink link;
    link.RegisterConnectionEvent(&sim::EventLog::Callback, &events);
    ASSERT_EQ(Connect(link, 4321), 0);
    ASSERT_TRUE(events.WaitFor(wire::kEventAccepted, 5000));
    char udid[64] = {};
    EXPECT_EQ(link.GetUdid(udid, sizeof udid), 0);
    EXPECT_STREQ(udid, "SIMPHONE-0001");
    EXPECT_EQ(link.GetTaviVersion(), 0x1004u);
    link.Disconnect();
}

TEST_F(Simphone, AWrongPinCanBeRetriedWithTheRightOne) {
    auto phone = Start(2468);
    sim::EventLog events;
    CPalmlink link;
    link.RegisterConnectionEvent(&sim::EventLog::Callback, &events);
    ASSERT_EQ(Connect(link, 1357), 0);
    ASSERT_TRUE(events.WaitFor(wire::kEventPinWrong, 5000));
    link.Disconnect();
    ASSERT_EQ(Connect(link, 2468), 0);
    EXPECT_TRUE(events.WaitFor(wire::kEventAccepted, 5000));
    const auto lines = phone->Lines();
    EXPECT_GE(phone->WaitLine("pin refused"), 0);
    EXPECT_GE(phone->WaitLine("pin accepted"), 0);
    EXPECT_LT(phone->WaitLine("pin refused"), phone->WaitLine("pin accepted"));
    link.Disconnect();
}

TEST_F(Simphone, KeepAliveKeepsTheLinkAndDropIsTakenUpAgain) {
    auto phone = Start();
    sim::EventLog events;
    CPalmlink link;
    link.RegisterConnectionEvent(&sim::EventLog::Callback, &events);
    ASSERT_EQ(Connect(link, 1234), 0);
    ASSERT_TRUE(events.WaitFor(wire::kEventAccepted, 5000));
    // The library's keep-alive reaches the phone, which keeps the link.
    ASSERT_GE(phone->WaitLine("keep-alive", 5000), 0);
    EXPECT_EQ(events.Count(wire::kEventDropped) + events.Count(wire::kEventError) +
                  events.Count(wire::kEventClosed),
              0u);

    const size_t before = phone->LineCount();
    phone->Send("drop");
    EXPECT_GE(phone->WaitLine("dropped, listening again", 5000, before), 0);
    EXPECT_TRUE(events.WaitFor(wire::kEventClosed, 5000));
    link.Disconnect();

    // Listening again on the same address and port: the program connects
    // once more.
    const size_t again = phone->LineCount();
    ASSERT_EQ(Connect(link, 1234), 0);
    EXPECT_GE(phone->WaitLine("connected from", 5000, again), 0);
    EXPECT_GE(phone->WaitLine("pin accepted", 5000, again), 0);
    EXPECT_TRUE(testwait::Until([&] { return events.Count(wire::kEventAccepted) == 2; }, 5s));
    link.Disconnect();
}

// "restart": the app ends (the link closes, nothing listens), then comes
// back where it was with the PIN given, which alone it accepts.
TEST_F(Simphone, RestartComesBackWhereItWasWithAnotherPin) {
    auto phone = Start(1234);
    const struct {
        const char* command;  // sent before the connection
        int pin;
        const char* line;
        int event;
    } steps[] = {
        {nullptr, 1234, "pin accepted", wire::kEventAccepted},
        {"restart 0.5 4321", 1234, "pin refused", wire::kEventPinWrong},
        {nullptr, 4321, "pin accepted", wire::kEventAccepted},
    };
    CPalmlink link;
    sim::EventLog events;
    link.RegisterConnectionEvent(&sim::EventLog::Callback, &events);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.pin);
        const size_t from = phone->LineCount();
        if (s.command) {
            phone->Send(s.command);
            EXPECT_GE(phone->WaitLine("the app ends", 5000, from), 0);
            EXPECT_GE(phone->WaitLine("away for 0.5 s, then back with pin 4321", 5000, from), 0);
            EXPECT_TRUE(events.WaitFor(wire::kEventClosed, 5000));
            const int back = phone->WaitLine("back, listening on ", 5000, from);
            ASSERT_GE(back, 0);
            EXPECT_EQ(phone->Lines()[static_cast<size_t>(back)],
                      std::string("back, listening on ") + kAddress + ":" +
                          std::string(port_.begin(), port_.end()) + " pin 4321");
        }
        link.Disconnect();
        const size_t before = events.Count(s.event);
        ASSERT_EQ(Connect(link, s.pin), 0);
        EXPECT_GE(phone->WaitLine(s.line, 5000, from), 0);
        EXPECT_TRUE(testwait::Until([&] { return events.Count(s.event) > before; }, 5s));
    }
    link.Disconnect();
}

template <class Link>
void Simphone::PlayInTheGameView(const char* sensorPortLine) {
    auto phone = Start();
    sim::EventLog events;
    Link link;
    link.RegisterConnectionEvent(&sim::EventLog::Callback, &events);
    ASSERT_EQ(Connect(link, 1234), 0);
    ASSERT_TRUE(events.WaitFor(wire::kEventAccepted, 5000));

    // Loading the module configures its game view: the phone switches to it
    // and waits for the game's focus; nothing is played before it, though
    // the rate has come.
    ASSERT_EQ(LoadModule(link, 40), 0);
    const int gameView = phone->WaitLine("game view");
    ASSERT_GE(gameView, 0);
    EXPECT_EQ(phone->Lines()[static_cast<size_t>(gameView)],
              "game view: waiting for the game to take the focus (or play)");
    ASSERT_GE(phone->WaitLine("sensor rate 40 Hz"), 0);
    // The game's report of the focus plays the sample once, at the
    // configuration's rate: the play comes after the report.
    phone->Send("focus");
    const int focus = phone->WaitLine("the game has the focus");
    ASSERT_GE(focus, 0);
    const int playing = phone->WaitLine("playing ");
    ASSERT_GE(playing, 0);
    EXPECT_GT(playing, focus);
    EXPECT_EQ(phone->Lines()[static_cast<size_t>(playing)], "playing 5 samples at 40 Hz");
    ASSERT_GE(phone->WaitLine("played 5 samples"), 0);
    const std::vector<std::string> expected(std::begin(kSampleMotion), std::end(kSampleMotion));
    ASSERT_TRUE(testwait::Until([&] { return Motion().size() >= expected.size(); }, 5s));
    EXPECT_EQ(Motion(), expected);

    // A button press: down, then up, each as the module gets it.
    phone->Send("key 3");
    ASSERT_GE(phone->WaitLine("key 3 pressed"), 0);
    ASSERT_TRUE(testwait::Until([&] { return ModuleLog("key ").size() >= 2; }, 5s));
    EXPECT_EQ(ModuleLog("key "), (std::vector<std::string>{"key 3 1", "key 3 0"}));

    // "play" plays it again now; the module sees it twice in order.
    const size_t before = phone->LineCount();
    phone->Send("play");
    ASSERT_GE(phone->WaitLine("played 5 samples", 5000, before), 0);
    std::vector<std::string> twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    ASSERT_TRUE(testwait::Until([&] { return Motion().size() >= twice.size(); }, 5s));
    EXPECT_EQ(Motion(), twice);

    // The game ends: the phone goes back to the desktop view.
    const size_t beforeUnload = phone->LineCount();
    EXPECT_EQ(link.Unload_Module(), 0);
    EXPECT_GE(phone->WaitLine("desktop view", 5000, beforeUnload), 0);
    // Player 2's library names its own sensor port; player 1's does not.
    const int portLine = phone->WaitLine("sensor port ", sensorPortLine ? 5000 : 0);
    if (sensorPortLine)
        EXPECT_EQ(portLine >= 0 ? phone->Lines()[static_cast<size_t>(portLine)] : "", sensorPortLine);
    else
        EXPECT_EQ(portLine, -1);
    link.Disconnect();
}

TEST_F(Simphone, GameViewPlaysTheSampleForPlayer1) { PlayInTheGameView<CPalmlink>(nullptr); }
TEST_F(Simphone, GameViewPlaysTheSampleForPlayer2) { PlayInTheGameView<CPalmlink2>("sensor port 54323"); }

TEST_F(Simphone, AnUnreadableStreamIsDroppedAndTheNextConnectionServed) {
    auto phone = Start();
    const struct {
        const char* name;
        int32_t length;
    } cases[] = {{"negative length", -5}, {"length past any phone message", wire::kMaxStreamPayload + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t from = phone->LineCount();
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(std::stoi(std::string(port_.begin(), port_.end()))));
        inet_pton(AF_INET, kAddress, &to.sin_addr);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        ASSERT_GE(phone->WaitLine("connected from", 5000, from), 0);
        uint8_t header[wire::kHeaderSize];
        wire::Header{wire::MESSAGE_TYPE_PIN, 0, c.length}.Encode(header);
        ASSERT_EQ(send(fd, header, sizeof header, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof header));
        EXPECT_GE(phone->WaitLine("unreadable stream from the program, dropped, listening again", 5000, from), 0);
        close(fd);
    }
    sim::EventLog events;
    CPalmlink link;
    link.RegisterConnectionEvent(&sim::EventLog::Callback, &events);
    ASSERT_EQ(Connect(link, 1234), 0);
    EXPECT_TRUE(events.WaitFor(wire::kEventAccepted, 5000));
    link.Disconnect();
}

TEST_F(Simphone, ANewConnectionReplacesTheOldOne) {
    auto phone = Start();
    sim::EventLog first, second;
    CPalmlink a;
    CPalmlink2 b;
    a.RegisterConnectionEvent(&sim::EventLog::Callback, &first);
    b.RegisterConnectionEvent(&sim::EventLog::Callback, &second);
    ASSERT_EQ(Connect(a, 1234), 0);
    ASSERT_TRUE(first.WaitFor(wire::kEventAccepted, 5000));
    const size_t from = phone->LineCount();
    ASSERT_EQ(Connect(b, 1234), 0);
    EXPECT_TRUE(second.WaitFor(wire::kEventAccepted, 5000));
    EXPECT_GE(phone->WaitLine("replaced by a new connection", 5000, from), 0);
    // The first library sees its connection end.
    EXPECT_TRUE(first.WaitFor(wire::kEventClosed, 5000));
    a.Disconnect();
    b.Disconnect();
}

TEST_F(Simphone, CommandsOutOfPlaceOrMalformedAreAnsweredNotObeyed) {
    auto phone = Start();
    const struct {
        const char* command;
        const char* answer;
    } cases[] = {
        {"key 3", "key: not connected"},
        {"play", "play: not connected"},
        {"focus", "focus: not connected"},
        {"drop", "drop: not connected"},
        {"key 12", "key: needs a button number from 0 to 11"},
        {"key -1", "key: needs a button number from 0 to 11"},
        {"key x", "key: needs a button number from 0 to 11"},
        {"key", "key: needs a button number from 0 to 11"},
        {"jump", "unknown command: jump"},
        {"restart", "restart: needs the seconds away"},
        {"restart 2", "restart: needs the seconds away"},
        {"restart 0 1", "restart: needs the seconds away"},
        {"restart -1 1", "restart: needs the seconds away"},
        {"restart x 1", "restart: needs the seconds away"},
        {"restart 1 65536", "restart: needs the seconds away"},
        {"restart 1 1 1", "restart: needs the seconds away"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const size_t from = phone->LineCount();
        phone->Send(c.command);
        EXPECT_GE(phone->WaitLine(c.answer, 5000, from), 0);
    }
    phone->Send(std::string(5000, 'x'));
    EXPECT_GE(phone->WaitLine("command line too long, ignored"), 0);
    // The end of its input does not end the phone: it still takes the
    // program's connection.
    phone->CloseInput();
    const size_t from = phone->LineCount();
    sim::EventLog events;
    CPalmlink link;
    link.RegisterConnectionEvent(&sim::EventLog::Callback, &events);
    ASSERT_EQ(Connect(link, 1234), 0);
    EXPECT_GE(phone->WaitLine("pin accepted", 5000, from), 0);
    EXPECT_TRUE(events.WaitFor(wire::kEventAccepted, 5000));
    link.Disconnect();
    kill(phone->Pid(), SIGTERM);
    EXPECT_EQ(phone->Wait(5000), 0);
}

TEST_F(Simphone, QuitAndSignalsEndItWithStatusZero) {
    for (const char* how : {"quit", "SIGTERM", "SIGINT"}) {
        SCOPED_TRACE(how);
        auto phone = Start();
        if (std::string(how) == "quit")
            phone->Send("quit");
        else
            kill(phone->Pid(), std::string(how) == "SIGTERM" ? SIGTERM : SIGINT);
        EXPECT_EQ(phone->Wait(5000), 0);
        EXPECT_GE(phone->WaitLine("ended"), 0);
        EXPECT_TRUE(phone->Unprefixed().empty());
    }
}

TEST_F(Simphone, BadArgumentsAreRefused) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{}, 2, "--address is required"},
        {{"--address", "10.0.0.1"}, 2, "refusing 10.0.0.1: the stand-in phone listens on loopback"},
        {{"--address", "localhost"}, 2, "refusing localhost"},
        {{"--address", "127.0.0.7", "--port", "70000"}, 2, "--port needs 0 to 65535"},
        {{"--address", "127.0.0.7", "--pin", "12a"}, 2, "--pin needs 0 to 65535"},
        {{"--address", "127.0.0.7", "--udid", std::string(65, 'u')}, 2, "--udid needs"},
        {{"--address", "127.0.0.7", "--name", "a;b"}, 2, "--name needs"},
        {{"--address", "127.0.0.7", "--frobnicate"}, 2, "unknown argument: --frobnicate"},
        {{"--address", "127.0.0.7", "--sample", "/nonexistent/sample.txt"}, 1, "cannot use sample"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Process p(c.args);
        EXPECT_EQ(p.Wait(5000), c.status);
        p.CloseInput();
        EXPECT_TRUE(testwait::Until([&] { return p.Errors().find(c.message) != std::string::npos; }, 5s))
            << p.Errors();
    }
    Process help({"--help"});
    EXPECT_EQ(help.Wait(5000), 0);
}

TEST_F(Simphone, AGarbledSampleFileIsRefusedWithItsLine) {
    const std::string bad = dir_.Write("bad.txt", "0 0 0 1\n5 0 zero 1\n");
    Process p({"--address", kAddress, "--sample", bad});
    EXPECT_EQ(p.Wait(5000), 1);
    EXPECT_TRUE(testwait::Until([&] { return p.Errors().find("line 2") != std::string::npos; }, 5s)) << p.Errors();
}

}  // namespace
