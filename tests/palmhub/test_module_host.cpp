// The module host through the library's exported class: load results,
// what the phone is told about a module's views and motion, joystick mode,
// the game-info callback, and unloading while sensor data streams in.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <palmhub/palmlink.h>
#include <palmhub/plugin_api.h>
#include <palmhub/wire.h>
#include "sim_phone.h"
#include "utf16.h"
#include "wait_until.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace wire = palmhub::wire;
using sim::EventLog;
using sim::MakeMessage;
using sim::SimPhone;
using testtext::U16;

namespace {

// Builds a configuration with one view, id 5, and three buttons, the second with id 0. Both
// arguments are pasted in unescaped, so they must hold no XML markup. Tests assert these literals
// again (date 20110523, rate 60, merge_motion 3, the button positions), and one test edits the
// text by searching for pieces of it, so a change here must be carried through to them.
std::string ConfigXml(const std::string& moduleFile, const std::string& keyResult = "1") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration>\n"
           "  <module_name>Test</module_name>\n  <module_file>" +
           moduleFile +
           "</module_file>\n"
           "  <module_date>20110523</module_date>\n  <view_style>\n"
           "    <force_update>1</force_update>\n    <merge_motion>3</merge_motion>\n"
           "    <motion_acc_only>1</motion_acc_only>\n    <accle_freq>60</accle_freq>\n"
           "    <view_list value=\"1\">\n      <view id=\"5\" name=\"court.png\">\n        <button_list>\n"
           "          <button id=\"11\" x=\"10\" y=\"20\" type=\"0\" name1=\"a.png\"/>\n"
           "          <button id=\"0\" x=\"1\" y=\"1\" type=\"1\" name1=\"dropped.png\"/>\n"
           "          <button id=\"13\" x=\"50\" y=\"60\" type=\"2\" name1=\"b.png\" name2=\"c.png\"/>\n"
           "        </button_list>\n      </view>\n    </view_list>\n  </view_style>\n"
           "  <param name=\"key_result\" value=\"" +
           keyResult + "\"/>\n</configuration>\n";
}

class ModuleHost : public ::testing::Test {
protected:
    // The folder name joins the process id and the test name, so parallel runs do not share files.
    // A parameterized test's name holds a slash, such as Code/V5, which makes a nested path;
    // create_directories builds the parent as well.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tavi-modhost-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        log_ = (dir_ / "module.log").string();
        // Set before a test loads a module, and ModuleLog reads the same path back. The folder is
        // new for each test, so the log starts empty.
        setenv("TAVI_TESTMOD_LOG", log_.c_str(), 1);
        // Desktop input is recorded, not injected (the library picks its
        // input backend on first use).
        setenv("TAVI_INPUT_RECORD", (dir_ / "input.log").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TAVI_TESTMOD_LOG");
        unsetenv("TAVI_INPUT_RECORD");
        fs::remove_all(dir_);
    }
    // The temporary stream is destroyed at the end of its statement, so the file is flushed and
    // closed before its path is returned. Without that, a load could read a partly written
    // configuration.
    std::u16string WriteConfig(const std::string& xml, const std::string& name = "setting.config") {
        std::ofstream(dir_ / name) << xml;
        return U16((dir_ / name).string());
    }
    // Writes a configuration naming the module file and loads it from the
    // fixture modules' folder.
    int LoadModule(CPalmlink& link, const std::string& moduleFile) {
        std::u16string config = WriteConfig(ConfigXml(moduleFile));
        return link.Load_Module(config.c_str(), modules_.c_str(), nullptr, nullptr);
    }
    // Reads the whole file again on each call, so the result is a snapshot of what the module has
    // logged so far. A log that does not exist yet gives an empty list.
    std::vector<std::string> ModuleLog() const {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // Matches only at the start of a line. The log grows over the whole test and is not cleared
    // between loads, so a check that a line is absent has to run before the step that is expected
    // to write it.
    bool Logged(const std::string& prefix) const {
        for (const auto& l : ModuleLog())
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // The host the loaded module was given (the module's own export).
    static PluginManager* HostOf(const std::string& file) {
        std::string path = std::string(TESTMOD_DIR) + "/" + file;
        // RTLD_NOLOAD returns a handle only if the library is already in the process, so this
        // cannot load the module by itself; it gives null when the host has not loaded that file.
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!h) return nullptr;
        auto fn = reinterpret_cast<PluginManager* (*)()>(dlsym(h, "TestMod_Host"));
        PluginManager* host = fn ? fn() : nullptr;
        // Gives back the reference the dlopen above added. If it were kept, the module would stay
        // mapped after Unload_Module. The host pointer is not owned by the caller.
        dlclose(h);
        return host;
    }
    std::u16string modules_ = U16(TESTMOD_DIR);
    fs::path dir_;
    std::string log_;
};

// One load attempt. A null moduleFile takes precedence over malformed, and a malformed case
// ignores the module name, so the "x" in that row is never written to the configuration.
struct LoadCase {
    const char* name;
    const char* moduleFile;  // nullptr: no configuration file at all
    bool malformed;
    bool tempFolder;  // module folder = the test's temp folder
    int expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadResult : public ModuleHost, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadResult, Code) {
    const LoadCase& c = GetParam();
    // A text file with a library's name. It lies in the temporary folder, so only a row with
    // tempFolder set can name it as its module.
    std::ofstream(dir_ / "libnotelf.so") << "not a library";
    std::u16string config =
        c.moduleFile ? WriteConfig(c.malformed ? "<configuration><module_file>" : ConfigXml(c.moduleFile))
                     : U16((dir_ / "missing.config").string());
    std::u16string folder = c.tempFolder ? U16(dir_.string()) : modules_;
    CPalmlink link;
    // The second value is null and the fourth is an empty string; both must show up as empty
    // fields, which gives u1||u3||u5|u6 in the log.
    link.SetUserInfo(u"u1", nullptr, u"u3", u"", u"u5", u"u6");
    EXPECT_EQ(c.expected, link.Load_Module(config.c_str(), folder.c_str(), u"data1", u"deu"));
    if (c.expected == 0) {
        EXPECT_TRUE(Logged("userinfo u1||u3||u5|u6"));
        EXPECT_TRUE(Logged("init Mod_Init"));
        // The module is told its folder with a slash at the end, although the folder is passed to
        // Load_Module without one.
        EXPECT_TRUE(Logged("datainfo " + std::string(TESTMOD_DIR) + "/|data1|deu"));
        auto lines = ModuleLog();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("iface 256") != std::string::npos;
        }));
        EXPECT_TRUE(Logged("register null -1"));
        EXPECT_TRUE(Logged("param key_result=1 missing="));
        EXPECT_TRUE(Logged("state 2"));  // no phone yet
        // The absence of the exit line has to be checked before Unload_Module, because the unload
        // writes it and the log keeps it from then on.
        EXPECT_FALSE(Logged("exit"));
        EXPECT_EQ(0, link.Unload_Module());
        EXPECT_TRUE(Logged("exit"));
    } else {
        EXPECT_FALSE(Logged("exit")) << "Mod_Exit after a failed load";
    }
    // A failed or finished load leaves nothing loaded: another load works.
    std::u16string good = WriteConfig(ConfigXml("libtestmod_v5.so"), "good.config");
    EXPECT_EQ(0, link.Load_Module(good.c_str(), modules_.c_str(), nullptr, nullptr));
}

// Some results share a code: 5 covers a missing configuration, a missing module file and module
// names with a folder part, and 8 covers both a missing version export and a missing entry point.
// The lambda turns the case name into the test name, so the names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadResult,
    ::testing::Values(LoadCase{"V5", "libtestmod_v5.so", false, false, 0},
                      LoadCase{"V4", "libtestmod_v4.so", false, false, 0},
                      LoadCase{"V3", "libtestmod_v3.so", false, false, 0},
                      LoadCase{"V2UsesModInit", "libtestmod_v2.so", false, false, 0},
                      LoadCase{"NoConfig", nullptr, false, false, 5},
                      LoadCase{"MalformedConfig", "x", true, false, 6},
                      LoadCase{"NoModuleFile", "libnothere.so", false, false, 5},
                      LoadCase{"PathEscape", "../lib/libtestmod_v5.so", false, false, 5},
                      LoadCase{"Subfolder", "sub/libtestmod_v5.so", false, false, 5},
                      LoadCase{"NotALibrary", "libnotelf.so", false, true, 4},
                      LoadCase{"NoGetVersion", "libtestmod_noversion.so", false, false, 8},
                      LoadCase{"VersionTooNew", "libtestmod_v6.so", false, false, 2},
                      LoadCase{"EntryMissing", "libtestmod_v4_wrong_entry.so", false, false, 8},
                      LoadCase{"InitFailed", "libtestmod_initfail.so", false, false, 7},
                      LoadCase{"DeviceLinkFailed", "libtestmod_init9.so", false, false, 9}),
    [](const auto& info) { return std::string(info.param.name); });

// After a load with a connected phone: the view description, then the
// vibration; the module's settings reach the phone as messages.
TEST_F(ModuleHost, ConnectedLoadConfiguresThePhone) {
    SimPhone phone;
    sim::Session<CPalmlink> s(phone);
    ASSERT_TRUE(s.Accepted());
    CPalmlink& link = s.link;

    ASSERT_EQ(0, LoadModule(link, "libtestmod_v5.so"));
    // The vibration is expected last, so once it has arrived the snapshot taken next should hold
    // the view description too.
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_VIBRATION, 1, 2000));
    auto msgs = phone.Messages();
    // Positions are stored plus one so that 0 can mean not found: a message at index 0 gives 1.
    // The assertion after the loop must come before cv - 1 is used, since 0 - 1 would wrap around
    // to a huge index.
    size_t cv = 0, vib = 0;
    for (size_t i = 0; i < msgs.size(); ++i) {
        if (msgs[i].type == wire::MESSAGE_TYPE_CONFIGUREVIEW && !cv) cv = i + 1;
        if (msgs[i].type == wire::MESSAGE_TYPE_VIBRATION && !vib) vib = i + 1;
    }
    ASSERT_TRUE(cv && vib);
    EXPECT_LT(cv, vib);
    const auto& m = msgs[cv - 1];
    // Decode is given only a pointer and no length, so the size has to be asserted before the
    // payload is decoded.
    ASSERT_EQ(static_cast<int32_t>(wire::ConfigureView::kSize), m.length);
    const wire::ConfigureView view = wire::ConfigureView::Decode(m.payload());
    EXPECT_EQ(5, view.viewId);
    EXPECT_EQ(20110523, view.date);
    // The count includes the button with id 0. Its slot 1 stays empty and button 13 keeps slot 2,
    // so a button's slot follows its place in the configuration and the list is not closed up.
    EXPECT_EQ(3, view.buttonCount);
    EXPECT_EQ(1, view.forceUpdate);
    // Every byte of a slot belongs to one of these fields.
    auto empty = [](const wire::ViewButton& b) {
        return b.id == 0 && b.date == 0 && b.type == 0 && b.x == 0 && b.y == 0;
    };
    EXPECT_EQ(11, view.buttons[0].id);
    EXPECT_EQ(20110523, view.buttons[0].date);
    EXPECT_EQ(0, view.buttons[0].type);
    EXPECT_EQ(10, view.buttons[0].x);
    EXPECT_EQ(20, view.buttons[0].y);
    EXPECT_TRUE(empty(view.buttons[1])) << "the dropped button's slot";
    EXPECT_EQ(13, view.buttons[2].id);
    EXPECT_EQ(2, view.buttons[2].type);
    EXPECT_EQ(50, view.buttons[2].x);
    EXPECT_EQ(60, view.buttons[2].y);
    for (int k = 3; k < wire::kViewButtons; ++k) ASSERT_TRUE(empty(view.buttons[k])) << "slot " << k;
    EXPECT_EQ(1, msgs[vib - 1].payload()[0]);

    // Settings a module sends.
    PluginManager* host = HostOf("libtestmod_v5.so");
    ASSERT_NE(nullptr, host);
    EXPECT_EQ(1, host->GetConnectionState());
    host->SetAcclerometerFreq(60);
    // The payload carries one byte of the value: 0x103 is 259, and its low byte is 3, as checked
    // below.
    host->SetSensitivity(0x103);
    host->SetOption(4);
    // The option is sent last, so waiting for it is enough, provided messages arrive in the order
    // they were sent. The checks below call back() on the lists, which must not be empty.
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_OPTION, 1, 2000));
    EXPECT_EQ(60, phone.MessagesOfType(wire::MESSAGE_TYPE_FREQUENCY).back().payload()[0]);
    EXPECT_EQ(3, phone.MessagesOfType(wire::MESSAGE_TYPE_SENSITIVITY).back().payload()[0]);
    EXPECT_EQ(4, phone.MessagesOfType(wire::MESSAGE_TYPE_OPTION).back().payload()[0]);

    // The air mouse and the views a module may switch to.
    link.EnableAirMouse(true, 5);
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_MERGE_MOTION, 1, 2000));
    EXPECT_EQ(5, phone.MessagesOfType(wire::MESSAGE_TYPE_MERGE_MOTION).back().payload()[0]);
    // The argument is an index into the configured views, not a view id. The configuration has one
    // view, with id 5, so 0 is the only valid index.
    EXPECT_FALSE(host->SwitchView(3));  // no such view
    EXPECT_FALSE(host->SwitchView(-1));
    EXPECT_TRUE(host->SwitchView(0));
    // The phone's message counts run from its start. The load sent the first view description, so
    // the switch has to bring the count to 2.
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_CONFIGUREVIEW, 2, 2000));

    // Unloading removes the module's view from the phone.
    EXPECT_EQ(0, link.Unload_Module());
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_REMOVEVIEW, 1, 2000));
    auto rv = phone.MessagesOfType(wire::MESSAGE_TYPE_REMOVEVIEW).back();
    EXPECT_EQ(static_cast<int32_t>(wire::kU16PayloadSize), rv.length);
    EXPECT_EQ(5, wire::RdU16(rv.payload()));
}

// SetMotion and SetMotion2 pick the phone message by the app's version.
struct MotionCase {
    const char* name;
    uint16_t appVersion;
    bool useV2;  // call SetMotion2(1, accOnly) instead of SetMotion(1)
    bool accOnly;
    uint8_t type;  // message the phone gets
    std::vector<uint8_t> payload;
};
void PrintTo(const MotionCase& c, std::ostream* os) { *os << c.name; }

class MotionByVersion : public ModuleHost, public ::testing::WithParamInterface<MotionCase> {};

TEST_P(MotionByVersion, Message) {
    const MotionCase& c = GetParam();
    SimPhone::Options o;
    o.appVersion = c.appVersion;
    SimPhone phone(o);
    sim::Session<CPalmlink> s(phone);
    ASSERT_TRUE(s.Accepted());
    CPalmlink& link = s.link;
    ASSERT_EQ(0, LoadModule(link, "libtestmod_v5.so"));
    PluginManager* host = HostOf("libtestmod_v5.so");
    ASSERT_NE(nullptr, host);
    if (c.useV2)
        host->SetMotion2(1, c.accOnly);
    else
        host->SetMotion(1);
    ASSERT_TRUE(phone.WaitForMessages(c.type, 1, 2000));
    auto m = phone.MessagesOfType(c.type).back();
    // Compares the full payload by its length, so extra or missing bytes fail as well as wrong
    // ones.
    EXPECT_EQ(std::vector<uint8_t>(m.payload(), m.payload() + m.length), c.payload);
    const uint8_t other = c.type == wire::MESSAGE_TYPE_MERGE_MOTION ? wire::MESSAGE_TYPE_MERGE_MOTION_V2
                                                                    : wire::MESSAGE_TYPE_MERGE_MOTION;
    // Looks at everything the phone has received since it started, so loading the module must not
    // have sent the other message type either.
    EXPECT_TRUE(phone.MessagesOfType(other).empty());
}

// The choice depends on the method as well as the version. SetMotion(1) goes out as the V2 message
// {1, 1} to version 0x1005 but as the plain message {1} to 0x2000. SetMotion2(1, true) becomes V2
// {1, 0} on 0x2000, the 0 meaning no gyro, while on 0x1002 it becomes the plain {1} and the
// accelerometer-only wish is not carried.
INSTANTIATE_TEST_SUITE_P(
    Cases, MotionByVersion,
    ::testing::Values(
        MotionCase{"App105SetMotion", 0x1005, false, false, wire::MESSAGE_TYPE_MERGE_MOTION_V2,
                   sim::Payload(wire::MergeMotionV2{1, 1})},
        MotionCase{"App102SetMotion2", 0x1002, true, true, wire::MESSAGE_TYPE_MERGE_MOTION, {1}},
        MotionCase{"App200SetMotion2", 0x2000, true, true, wire::MESSAGE_TYPE_MERGE_MOTION_V2,
                   sim::Payload(wire::MergeMotionV2{1, 0})},
        MotionCase{"App200SetMotion", 0x2000, false, false, wire::MESSAGE_TYPE_MERGE_MOTION, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

// A phone that comes back while a game view is configured is told the
// sensor rate, the motion setting and the view again.
TEST_F(ModuleHost, ReconnectResendsGameView) {
    SimPhone phone;
    sim::Session<CPalmlink> s(phone);
    ASSERT_TRUE(s.Accepted());
    CPalmlink& link = s.link;
    ASSERT_EQ(0, LoadModule(link, "libtestmod_v5.so"));
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_CONFIGUREVIEW, 1, 2000));

    link.Disconnect();
    // Checked with no wait, so the module must have been told of the loss by the time Disconnect
    // returns.
    EXPECT_TRUE(Logged("event 2 0"));  // the module heard of the loss
    ASSERT_EQ(0, link.Connect(u"127.0.0.1", phone.PortText().c_str()));
    // The same simulated phone serves both connections and its counts carry on, so the second view
    // description is the one sent after the reconnect. The rate and motion checks below rely on
    // those messages going out before the view.
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_CONFIGUREVIEW, 2, 3000));
    EXPECT_EQ(60, phone.MessagesOfType(wire::MESSAGE_TYPE_FREQUENCY).back().payload()[0]);
    auto v2 = wire::MergeMotionV2::Decode(
        phone.MessagesOfType(wire::MESSAGE_TYPE_MERGE_MOTION_V2).back().payload());
    EXPECT_EQ(3, v2.value);     // merge_motion
    EXPECT_EQ(0, v2.withGyro);  // motion_acc_only set
}

// Joystick mode: refused while a phone is connected; the bridges reach the
// module only while it is on.
TEST_F(ModuleHost, JoystickMode) {
    // The joystick functions are plain function pointers, so their lambdas cannot capture; the
    // counters reach them through ops.context. They are atomic so that a callback on another
    // thread is allowed.
    struct Counts {
        std::atomic<int> vibrations{0}, freq{0};
    } counts;
    JoystickOps ops{};
    ops.SetVibration = [](void* c) { static_cast<Counts*>(c)->vibrations++; };
    ops.SetAcclerometerFreq = [](int f, void* c) { static_cast<Counts*>(c)->freq = f; };
    ops.GetConnectionState = nullptr;  // counts as connected
    ops.context = &counts;

    {
        SimPhone phone;
        sim::Session<CPalmlink> s(phone);
        ASSERT_TRUE(s.Accepted());
        CPalmlink& link = s.link;
        EXPECT_EQ(1, link.Joystick_Mode(true, &ops));
        link.Disconnect();
        EXPECT_EQ(0, link.Joystick_Mode(true, &ops));  // the phone is gone
        // Switches the mode off again, because facade objects of one build share their state and
        // the link created below would otherwise start in joystick mode.
        EXPECT_EQ(0, link.Joystick_Mode(false, nullptr));
    }

    CPalmlink link;
    // The key result 0 makes the module leave keys unhandled, which the cursor check further down
    // needs. The default of ConfigXml is 1.
    std::u16string config = WriteConfig(ConfigXml("libtestmod_v5.so", "0"));
    // Outside joystick mode the bridges do nothing.
    ASSERT_EQ(0, link.Load_Module(config.c_str(), modules_.c_str(), nullptr, nullptr));
    link.Input_Joystick_EventMsg(3, 2);
    link.Input_Joystick_KeyMsg(1, 1);
    // These absences must be checked here, since the same event and key are sent again below and
    // are then expected in the log.
    EXPECT_FALSE(Logged("event 3 2"));
    EXPECT_FALSE(Logged("key 1 1"));
    link.Unload_Module();

    ASSERT_EQ(0, link.Joystick_Mode(true, &ops));
    EXPECT_EQ(1, link.Connect(u"127.0.0.1", u"1"));  // refused in joystick mode
    ASSERT_EQ(0, link.Load_Module(config.c_str(), modules_.c_str(), nullptr, nullptr));
    EXPECT_TRUE(Logged("state 1"));          // no connection-state function: 1
    EXPECT_EQ(1, counts.vibrations.load());  // the load's vibration went to the controller
    PluginManager* host = HostOf("libtestmod_v5.so");
    ASSERT_NE(nullptr, host);
    host->SetAcclerometerFreq(25);
    EXPECT_EQ(25, counts.freq.load());

    // The same key message is sent on both sides of the view switch: the module must not see it in
    // the desktop view and must see it once event 3 2 has selected the game view.
    link.Input_Joystick_KeyMsg(1, 1);  // desktop view: only logged
    EXPECT_FALSE(Logged("key 1 1"));
    link.Input_Joystick_EventMsg(3, 2);  // to the game view
    EXPECT_TRUE(Logged("event 3 2"));
    link.Input_Joystick_KeyMsg(1, 1);
    EXPECT_TRUE(Logged("key 1 1"));
    // The module answered 0: key 1 holds "up" for the 10 ms cursor timer.
    auto recorded = [&] {
        std::ifstream in(dir_ / "input.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The recorded movement has x 0 and a negative y, which is up. The result of the poll is
    // ignored because the expectation after it reads the file again and reports a failure. Each
    // read opens the file afresh to see what was added.
    testwait::Until([&] { return recorded().find("move_rel 0 -") != std::string::npos; }, 2s, 20ms);
    EXPECT_NE(std::string::npos, recorded().find("move_rel 0 -"));
    link.Input_Joystick_KeyMsg(1, 0);
    link.Input_Joystick_AccMsg(0.5, -0.25, 1);
    EXPECT_TRUE(Logged("acc 0.5000 -0.2500 1.0000"));
    link.Input_Joystick_GyroMsg(0.1, 0.2, 0.3, 4, 5, 6);
    // The bridge passes six values, which reach the module as a motion callback. The extra and aux
    // fields it has no data for arrive as -999, with flag 0.
    EXPECT_TRUE(
        Logged("motion 0.1000 0.2000 0.3000 4.0000 5.0000 6.0000 flag 0 extra -999.0 -999.0 aux -999.0 "
               "-999.0 -999.0"));

    ASSERT_EQ(0, link.Joystick_Mode(false, nullptr));
    // Counted after the mode is switched off, so lines the switch itself may log do not matter.
    // The number of lines is compared because earlier key and acc lines are still in the log.
    size_t before = ModuleLog().size();
    link.Input_Joystick_KeyMsg(2, 1);
    link.Input_Joystick_AccMsg(1, 1, 1);
    EXPECT_EQ(before, ModuleLog().size());
}

// Only the latest game-info callback is called; facade objects of one
// build share one state.
TEST_F(ModuleHost, GameInfoCallbackAndSharedState) {
    struct Hit {
        int which = 0, kind = 0;
        std::u16string text;
    } hit;
    // The two callbacks return different numbers, 11 and 22, so the value that comes back through
    // NotifyGameInfo shows which one answered.
    auto first = [](int, const char16_t*, void* u) {
        static_cast<Hit*>(u)->which = 1;
        return 11;
    };
    auto second = [](int kind, const char16_t* text, void* u) {
        auto* h = static_cast<Hit*>(u);
        h->which = 2;
        h->kind = kind;
        h->text = text;
        return 22;
    };
    CPalmlink a;
    CPalmlink b;
    a.RegisterGameInfoCb(first, &hit);
    b.RegisterGameInfoCb(second, &hit);
    ASSERT_EQ(0, LoadModule(a, "libtestmod_v5.so"));
    PluginManager* host = HostOf("libtestmod_v5.so");
    ASSERT_NE(nullptr, host);
    EXPECT_EQ(22, host->NotifyGameInfo(7, u"close"));
    EXPECT_EQ(2, hit.which);
    EXPECT_EQ(7, hit.kind);
    EXPECT_EQ(u"close", hit.text);

    // b's module is a's module; a's events are b's events.
    SimPhone phone;
    EventLog events;
    // The log is registered through one facade and the connection made through the other, so the
    // event arrives only if both use the same state.
    a.RegisterConnectionEvent(&EventLog::Callback, &events);
    b.SetPinCode(1234);
    ASSERT_EQ(0, b.Connect(u"127.0.0.1", phone.PortText().c_str()));
    ASSERT_TRUE(events.WaitFor(1, 3000));
    EXPECT_TRUE(a.IsConnected());
    EXPECT_EQ(0, b.Unload_Module());
    EXPECT_TRUE(Logged("exit"));
    // Disconnecting raises further events to the registered log. The log is declared after the
    // facades and so is destroyed before them, which means the link has to be ended while it still
    // exists.
    b.Disconnect();
}

// Unloading and loading again while the phone streams sensor data at full
// rate: no callback may reach a module after its Mod_Exit (the module
// aborts if one does; run under the sanitizers too).
TEST_F(ModuleHost, UnloadWhileStreaming) {
    // The exit and event lines are still written in this mode, and the checks after the loop
    // depend on them.
    setenv("TAVI_TESTMOD_QUIET", "1", 1);
    SimPhone phone;
    sim::Session<CPalmlink> s(phone);
    ASSERT_TRUE(s.Accepted());
    CPalmlink& link = s.link;
    std::u16string config = WriteConfig(ConfigXml("libtestmod_v5.so"));
    auto switchToGame =
        MakeMessage(wire::MESSAGE_TYPE_SWITCHVIEW, sim::Payload(wire::SwitchView{wire::kViewGame, 1}));

    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread streamer([&] {
        auto msg =
            MakeMessage(wire::MESSAGE_TYPE_ACCELEROMETER, sim::Payload(wire::Acceleration{0.1, 0.2, 0.3}));
        while (!stop) {
            phone.SendDatagram(msg, wire::kPlayer1UdpPort);
            sent++;
        }
    });
    for (int round = 0; round < 15; ++round) {
        ASSERT_EQ(0, link.Load_Module(config.c_str(), modules_.c_str(), nullptr, nullptr));
        // Sent again after every load so that the game view is selected and the module is being
        // fed when the unload comes. The pause that follows gives the stream time to reach it.
        ASSERT_TRUE(phone.SendRaw(switchToGame));
        std::this_thread::sleep_for(40ms);
        ASSERT_EQ(0, link.Unload_Module());
    }
    stop = true;
    streamer.join();
    // Guards against a run that passes because hardly anything was sent. The rounds sleep for at
    // least 15 x 40 = 600 ms in total while the other thread sends without pausing.
    EXPECT_GT(sent.load(), 1000);
    auto lines = ModuleLog();
    // Compares whole lines and demands exactly one exit per round, so both a missing and a doubled
    // Mod_Exit fail.
    EXPECT_EQ(15, std::count(lines.begin(), lines.end(), std::string("exit")));
    EXPECT_TRUE(Logged("event 3 2"));  // the switch reached the module: it was fed
    unsetenv("TAVI_TESTMOD_QUIET");
}

// Phone input with a module loaded and the game view shown: each sensor
// type arrives as the callback the module's interface version picks, with
// decoded values; keys and touches go to the module, not the desktop.
struct RoutingCase {
    const char* name;
    const char* module;
    std::vector<std::string> expected;  // module log lines, in order
};
void PrintTo(const RoutingCase& c, std::ostream* os) { *os << c.name; }

class SensorRouting : public ModuleHost, public ::testing::WithParamInterface<RoutingCase> {};

TEST_P(SensorRouting, Callbacks) {
    const RoutingCase& c = GetParam();
    SimPhone phone;
    sim::Session<CPalmlink> s(phone);
    ASSERT_TRUE(s.Accepted());
    ASSERT_EQ(0, LoadModule(s.link, c.module));
    ASSERT_TRUE(phone.SendRaw(
        MakeMessage(wire::MESSAGE_TYPE_SWITCHVIEW, sim::Payload(wire::SwitchView{wire::kViewGame, 1}))));

    MotionData motion{0.1, 0.2, 0.3, 4.0, 5.0, 6.0, 0, 7.0, 8.0, 9.0, 10.0, 11.0};
    // Packed values at the ends and the middle of their ranges.
    const uint8_t acc[3] = {255, 127, 0};
    const uint16_t gyro[3] = {0xFFFF, 0x7FFF, 0}, aux[3] = {0, 0x7FFF, 0xFFFF};
    wire::PackedMotion packed;
    for (int i = 0; i < 3; ++i) {
        packed.acc[i] = acc[i];
        packed.gyro[i] = gyro[i];
        packed.aux[i] = aux[i];
    }
    // The view switch travels on the control connection and the sensor data as datagrams. Nothing
    // orders one against the other, so the switch needs time to take effect first.
    std::this_thread::sleep_for(100ms);  // the view switch first
    for (auto& [type, payload] : std::vector<std::pair<uint8_t, std::vector<uint8_t>>>{
             {wire::MESSAGE_TYPE_ACCELEROMETER, sim::Payload(wire::Acceleration{0.5, -1, 0.25})},
             {wire::MESSAGE_TYPE_ACCELEROMETER_PACKED, {acc, acc + wire::kPackedAccelerationSize}},
             {wire::MESSAGE_TYPE_MOTION, sim::MotionPayload(motion)},
             {wire::MESSAGE_TYPE_MOTION_PACKED, sim::Payload(packed)}}) {
        ASSERT_TRUE(phone.SendDatagram(MakeMessage(type, payload), wire::kPlayer1UdpPort));
        // Spaces the datagrams out, because the expected log lines are compared in order and
        // datagrams carry no ordering guarantee.
        std::this_thread::sleep_for(50ms);
    }
    wire::KeyMap key;
    key.states[3] = 1;
    key.index = 3;
    ASSERT_TRUE(phone.SendMessage(wire::MESSAGE_TYPE_KEYMAP, sim::Payload(key)));
    ASSERT_TRUE(
        phone.SendMessage(wire::MESSAGE_TYPE_TOUCH, sim::TouchPayload({TouchPoint{9, 0, 0, 0, 0, 0}})));
    // A fixed wait instead of polling for the last line, so that unexpected extra callbacks also
    // have time to appear and fail the comparison.
    std::this_thread::sleep_for(200ms);

    std::vector<std::string> got;
    // Keeps just the input callbacks. The lines logged for loading, state and events would
    // otherwise upset the exact comparison.
    for (const auto& l : ModuleLog())
        if (l.rfind("acc", 0) == 0 || l.rfind("motion", 0) == 0 || l.rfind("key", 0) == 0 ||
            l.rfind("touch", 0) == 0)
            got.push_back(l);
    EXPECT_EQ(c.expected, got);
    // Nothing reached the desktop.
    std::ifstream record(dir_ / "input.log");
    std::string all((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::string::npos, all.find("key 0x20")) << all;  // key 3 would be Space
    EXPECT_EQ(std::string::npos, all.find("move_rel")) << all;
}

// Both modules get six callbacks. The version 3 module receives the two motion messages as acc
// callbacks with the acceleration part alone: the full message gives 0.1 0.2 0.3 and its gyro and
// aux values are dropped. For version 5 the packed message reports its extra values as 0.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SensorRouting,
    ::testing::Values(
        RoutingCase{
            "Version5",
            "libtestmod_v5.so",
            {"acc 0.5000 -1.0000 0.2500", "acc 2.3700 0.0000 -2.3700",
             "motion 0.1000 0.2000 0.3000 4.0000 5.0000 6.0000 flag 0 extra 7.0 8.0 aux 9.0 10.0 11.0",
             "motion 2.3700 0.0000 -2.3700 40.0000 0.0000 -40.0000 flag 0 extra 0.0 0.0 aux -2000.0 0.0 "
             "2000.0",
             "key 3 1", "touch 1 id 9"}},
        RoutingCase{"Version3",
                    "libtestmod_v3.so",
                    {"acc 0.5000 -1.0000 0.2500", "acc 2.3700 0.0000 -2.3700", "acc 0.1000 0.2000 0.3000",
                     "acc 2.3700 0.0000 -2.3700", "key 3 1", "touch 1 id 9"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The phone asks for a view's and buttons' images: the reply carries the
// sizes and the files' bytes in order; names that leave the module folder
// give size 0.
TEST_F(ModuleHost, ReturnViewCarriesImages) {
    // The module is copied into a folder of its own so that the images can lie beside it without
    // touching the shared fixture folder.
    fs::path mods = dir_ / "mods";
    fs::create_directories(mods);
    fs::copy_file(fs::path(TESTMOD_DIR) / "libtestmod_v5.so", mods / "libtestmod_v5.so");
    auto put = [&](const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    };
    put(mods / "court.png", "VIEWIMAGE!");
    put(mods / "a.png", "AAAAA");
    put(mods / "b.png", "BBB");
    put(mods / "c.png", "CCCC");
    put(dir_ / "outside.png", "SECRET");
    std::string xml = ConfigXml("libtestmod_v5.so");
    auto swap = [&](const std::string& from, const std::string& to) {
        // Replaces the first match only. The text must be present: when find fails, replace throws
        // out_of_range, so a change to ConfigXml that removes it ends this test at once.
        xml.replace(xml.find(from), from.size(), to);
    };
    // The file named here exists one level above the module folder, so a size of 0 in the reply
    // comes from the folder rule and not from a missing file.
    swap("dropped.png", "../outside.png");
    // With id 0 the button would be dropped. Id 12 keeps it, so its slot is reported with an image
    // size of 0.
    swap("<button id=\"0\"", "<button id=\"12\"");
    std::u16string config = WriteConfig(xml);

    SimPhone phone;
    sim::Session<CPalmlink> s(phone);
    ASSERT_TRUE(s.Accepted());
    ASSERT_EQ(0, s.link.Load_Module(config.c_str(), U16(mods.string()).c_str(), nullptr, nullptr));

    wire::RequestView req;
    req.viewId = 5;
    req.value = 77;
    const int32_t values[3] = {100, 200, 300};
    for (int k = 0; k < 3; ++k) {
        req.requested[k] = 1;
        req.values[k] = values[k];
        req.types[k] = static_cast<uint8_t>(k);
    }
    ASSERT_TRUE(phone.SendMessage(wire::MESSAGE_TYPE_REQUESTVIEW, sim::Payload(req)));
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_RETURNVIEW, 1, 2000));
    auto reply = phone.MessagesOfType(wire::MESSAGE_TYPE_RETURNVIEW).front();
    // The fixed part is followed by 22 image bytes: 10 for the view, 5 for a.png, none for the
    // refused file, 3 for b.png and 4 for c.png.
    ASSERT_EQ(static_cast<int32_t>(wire::ReturnView::kSize + 22), reply.length);
    const wire::ReturnView r = wire::ReturnView::Decode(reply.payload());
    EXPECT_EQ(5, r.viewId);
    EXPECT_EQ(77, r.value);
    EXPECT_EQ(10, r.viewImageSize);
    struct {
        // The values 100, 200 and 300 and the types 0, 1 and 2 are those of the request and must
        // come back unchanged in the same slots. The ids and sizes come from the configuration and
        // the files.
        int id, value, type, size1, size2;
    } want[3] = {{11, 100, 0, 5, 0}, {12, 200, 1, 0, 0}, {13, 300, 2, 3, 4}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(want[k].id, r.buttonIds[k]);
        EXPECT_EQ(want[k].value, r.values[k]);
        EXPECT_EQ(want[k].type, r.types[k]);
        EXPECT_EQ(want[k].size1, r.imageSize1[k]);
        EXPECT_EQ(want[k].size2, r.imageSize2[k]);
    }
    // The images follow one another with no separators, the view's first and then each button's
    // first and second, so the reader needs the sizes above to split them. A refused image adds no
    // bytes and moves the next one up.
    EXPECT_EQ("VIEWIMAGE!AAAAABBBCCCC",
              std::string(reinterpret_cast<const char*>(reply.payload() + wire::ReturnView::kSize), 22));

    // A view the configuration does not hold still gets a reply, view part zero.
    req.viewId = 9;
    ASSERT_TRUE(phone.SendMessage(wire::MESSAGE_TYPE_REQUESTVIEW, sim::Payload(req)));
    ASSERT_TRUE(phone.WaitForMessages(wire::MESSAGE_TYPE_RETURNVIEW, 2, 2000));
    const wire::ReturnView second =
        wire::ReturnView::Decode(phone.MessagesOfType(wire::MESSAGE_TYPE_RETURNVIEW).back().payload());
    // The unknown id 9 is not echoed; the phone can tell from the id 0 that the view was not
    // found.
    EXPECT_EQ(0, second.viewId);
    EXPECT_EQ(0, second.viewImageSize);
}

}  // namespace
