// The Mod_ frame: in process, and through a real module on the runtime
// loaded with dlopen.
#include <modules/runtime/module.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "module_library.h"
#include "stub_host.h"
#include "testfiles.h"
#include "wait_until.h"

namespace {

namespace rt = modules::runtime;
using namespace std::chrono_literals;

// Globals, because CountingSetUp takes no arguments and has no other way to reach the test. The
// ModuleFrame fixture resets them before each test.
int g_setUps = 0;
int g_setUpResult = 0;
int CountingSetUp() {
    ++g_setUps;
    return g_setUpResult;
}

int Acc(double, double, double) { return 1; }
int Key(uint16_t, uint16_t) { return 0; }
int Touch(uint8_t, TouchPoint*) { return 1; }
int Event(uint16_t, int) { return 0; }

// A minor other than 0, to see where the record puts it.
rt::ModuleInfo Info() {
    rt::ModuleInfo info = rt::FourCallbackInfo(1, &Acc, &Key, &Touch, &Event);
    info.minor = 3;
    return info;
}

class ModuleFrame : public ::testing::Test {
protected:
    void SetUp() override {
        g_setUps = 0;
        g_setUpResult = 0;
    }
    // The host is kept in module-wide state, so it is dropped even when a failed ASSERT leaves a
    // test early; the next test then starts without one.
    void TearDown() override { rt::ExitModule(); }
};

TEST(ModuleInfo, FourCallbacksAreMajorDotZeroWithoutMotion) {
    const rt::ModuleInfo info = rt::FourCallbackInfo(7, &Acc, &Key, &Touch, &Event);
    EXPECT_EQ(info.major, 7);
    EXPECT_EQ(info.minor, 0);
    EXPECT_EQ(info.onAccelerometer, &Acc);
    EXPECT_EQ(info.onKeyMap, &Key);
    EXPECT_EQ(info.onTouch, &Touch);
    EXPECT_EQ(info.onEvent, &Event);
    EXPECT_EQ(info.onMotion, nullptr);
    const PluginCallbacks cb = rt::MakeCallbacks(info);
    // The major is in the low 16 bits and the minor above it, so 7.0 is plain 7.
    EXPECT_EQ(cb.version, 7u);
}

TEST_F(ModuleFrame, NullHostReturns3AndStartsNothing) {
    // The 3 comes from InitModule itself: the set-up, which would return 0 here, is not run.
    EXPECT_EQ(rt::InitModule(nullptr, Info(), &CountingSetUp), 3);
    EXPECT_EQ(g_setUps, 0);
    EXPECT_EQ(rt::Host(), nullptr);
    // Host operations without a host answer as without a phone.
    rt::SetVibration();
    EXPECT_EQ(rt::GetConnectionState(), 2);
    EXPECT_EQ(rt::GetParam(u"x"), u"");
}

TEST_F(ModuleFrame, RegistersKeepsTheHostThenSetsUp) {
    // The set-up's result is passed on unchanged. With 9 or 5 the callbacks still stay registered
    // and the host is still kept, as the checks below show for each result.
    for (int result : {0, 9, 5}) {
        SCOPED_TRACE(result);
        g_setUpResult = result;
        stubhost::StubHost host;
        host.SetParam(u"speed", u"12");
        EXPECT_EQ(rt::InitModule(&host, Info(), &CountingSetUp), result);
        // An ASSERT, because the next line dereferences the callbacks that a registration leaves
        // in the host.
        ASSERT_EQ(host.RegisterCount(), 1);
        const PluginCallbacks cb = *host.Callbacks();
        // Version 1.3 packs to 0x00030001.
        EXPECT_EQ(cb.version, 1u | (3u << 16));
        EXPECT_EQ(cb.Mod_OnAcclermeter, &Acc);
        EXPECT_EQ(cb.Mod_OnKeyMap, &Key);
        EXPECT_EQ(cb.Mod_OnTouch, &Touch);
        EXPECT_EQ(cb.Mod_OnEvent, &Event);
        EXPECT_EQ(cb.OnMotion, nullptr);
        EXPECT_EQ(rt::Host(), &host);

        rt::SetVibration();
        EXPECT_EQ(host.VibrationCount(), 1);
        EXPECT_EQ(rt::GetParam(u"speed"), u"12");
        EXPECT_EQ(rt::GetParam(u"absent"), u"");
        EXPECT_EQ(rt::GetConnectionState(), 1);
        host.SetConnected(false);
        // A host whose phone is disconnected gives the same answer as no host at all.
        EXPECT_EQ(rt::GetConnectionState(), 2);

        // Each round has its own host, destroyed at the end of the loop body, so the module has to
        // let go of it first.
        rt::ExitModule();
        EXPECT_EQ(rt::Host(), nullptr);
        rt::SetVibration();  // no longer reaches the host
        EXPECT_EQ(host.VibrationCount(), 1);
    }
    EXPECT_EQ(g_setUps, 3);
}

TEST_F(ModuleFrame, VersionWords) {
    // Filled with a value that neither word should end up with, so a word left unwritten shows.
    uint16_t version[2] = {0xFFFF, 0xFFFF};
    EXPECT_EQ(rt::GetVersion(Info(), version), 0);
    EXPECT_EQ(version[0], 1);
    EXPECT_EQ(version[1], 3);
    rt::ModuleInfo v4 = Info();
    v4.major = 4;
    v4.minor = 0x1234;
    // 0x1234 shifted up 16 bits, with 4 in the low word; PluginMajorVersion then reads back only
    // the 4.
    EXPECT_EQ(rt::MakeCallbacks(v4).version, 0x12340004u);
    EXPECT_EQ(PluginMajorVersion(rt::MakeCallbacks(v4)), 4);
}

// The recording input file's events, without their time stamps.
std::vector<std::string> RecordedEvents(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    // Cuts each line after its first space. In a line without one, find gives npos, and npos + 1
    // wraps to 0, so the whole line is kept. A file that cannot be opened gives an empty list, and
    // each call reads from the start, so the function can be polled.
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
    return out;
}

class FixtureModule : public ::testing::Test {
protected:
    void SetUp() override {
        record_ = dir_.Path() + "/input.log";
        // The module's own copy of the input layer reads this on first use.
        setenv("TAVI_INPUT_RECORD", record_.c_str(), 1);
    }
    void TearDown() override { unsetenv("TAVI_INPUT_RECORD"); }

    // Returns a value, so it cannot use ASSERT: a failed load is reported here with its error, and
    // the caller must check the pointer before using it.
    std::unique_ptr<stubhost::ModuleLibrary> Load(const char* name) {
        std::string error;
        auto module = stubhost::ModuleLibrary::Open(std::string(FIXTURE_DIR) + "/" + name, error);
        EXPECT_TRUE(module) << error;
        return module;
    }

    testfiles::TempDir dir_;
    std::string record_;
};

TEST_F(FixtureModule, InitFrameThroughTheExports) {
    auto module = Load("libmodfixture.so");
    ASSERT_TRUE(module);
    int16_t major = -1;
    uint16_t minor = 0xFFFF;
    ASSERT_TRUE(module->Version(major, minor));
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(module->Symbol("Mod_Init_V4"), nullptr);

    auto init = reinterpret_cast<int (*)(PluginManager*)>(module->Symbol("Mod_Init"));
    ASSERT_NE(init, nullptr);
    // Calls the export directly with no host. The refusal must leave the module usable, since the
    // same loaded copy is initialised with a real host below.
    EXPECT_EQ(init(nullptr), 3);

    stubhost::StubHost host;
    int result = -1;
    std::string error;
    ASSERT_TRUE(module->Init(&host, result, error)) << error;
    EXPECT_EQ(result, 0);
    // Comparing the whole list also shows that initialising made no other request of the host.
    EXPECT_EQ(host.Requests(), std::vector<std::string>{"register 1.0"});
    const PluginCallbacks cb = *host.Callbacks();
    EXPECT_NE(cb.Mod_OnAcclermeter, nullptr);
    EXPECT_NE(cb.Mod_OnKeyMap, nullptr);
    EXPECT_NE(cb.Mod_OnTouch, nullptr);
    EXPECT_NE(cb.Mod_OnEvent, nullptr);
    EXPECT_EQ(cb.OnMotion, nullptr);
    module->Exit();
}

TEST_F(FixtureModule, ASwingPressesVibratesAndReleasesLater) {
    auto module = Load("libmodfixture.so");
    ASSERT_TRUE(module);
    stubhost::StubHost host;
    host.SetParam(u"hold_ms", u"50");
    host.SetParam(u"press", u"{KP5-DN}");
    host.SetParam(u"release", u"{KP5-UP}");
    int result = -1;
    std::string error;
    ASSERT_TRUE(module->Init(&host, result, error)) << error;
    ASSERT_EQ(result, 0);
    // These pointers lead into the loaded library, so they may be called only while it stays
    // loaded.
    const PluginCallbacks cb = *host.Callbacks();

    // At rest the high-pass output decays below the threshold; a jolt of
    // 3 g on top of gravity crosses it once.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(cb.Mod_OnAcclermeter(0, 0, 1), 1);
    // Also holds when the record file does not exist yet, as that reads as no events.
    EXPECT_TRUE(RecordedEvents(record_).empty());
    for (int i = 0; i < 3; ++i) cb.Mod_OnAcclermeter(0, 0, 4);
    // Falling back from 4 g to 1 g is a sharp change too; the single press and single vibration
    // expected below show that it does not count as another swing.
    for (int i = 0; i < 10; ++i) cb.Mod_OnAcclermeter(0, 0, 1);

    // The release follows the press after hold_ms, here 50 ms, so the file is polled until both
    // lines are there.
    ASSERT_TRUE(testwait::Until([&] { return RecordedEvents(record_).size() == 2; }, 5s));
    EXPECT_EQ(RecordedEvents(record_),
              (std::vector<std::string>{"key 0x65 scan 76 down", "key 0x65 scan 76 up"}));
    EXPECT_EQ(host.VibrationCount(), 1);
    module->Exit();
    module.reset();
    // Read once more after the module has exited and its library object is gone: shutting down
    // must not add a second release.
    EXPECT_EQ(RecordedEvents(record_).size(), 2u);
}

TEST_F(FixtureModule, VersionFourRegistersMotionOnly) {
    auto module = Load("libmodfixture_v4.so");
    ASSERT_TRUE(module);
    EXPECT_EQ(module->Symbol("Mod_Init"), nullptr);
    // The entry's name depends on the major version, so this module exports Mod_Init_V4 in place
    // of Mod_Init.
    EXPECT_STREQ(stubhost::ModuleLibrary::EntryFor(4), "Mod_Init_V4");
    stubhost::StubHost host;
    int result = -1;
    std::string error;
    ASSERT_TRUE(module->Init(&host, result, error)) << error;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(host.Requests(), std::vector<std::string>{"register 4.0"});
    // The reverse of the version 1 module, which registers an accelerometer callback and leaves
    // OnMotion null.
    EXPECT_EQ(host.Callbacks()->Mod_OnAcclermeter, nullptr);
    EXPECT_NE(host.Callbacks()->OnMotion, nullptr);
    module->Exit();
}

TEST(ModuleLoader, EntriesAndRefusals) {
    // Majors -1 and 2 both lead to the plain entry, 3 and 5 to entries with their number, and 6 to
    // none. The names are compared as text, the missing one as a null pointer.
    EXPECT_STREQ(stubhost::ModuleLibrary::EntryFor(-1), "Mod_Init");
    EXPECT_STREQ(stubhost::ModuleLibrary::EntryFor(2), "Mod_Init");
    EXPECT_STREQ(stubhost::ModuleLibrary::EntryFor(3), "Mod_Init_V3");
    EXPECT_STREQ(stubhost::ModuleLibrary::EntryFor(5), "Mod_Init_V5");
    EXPECT_EQ(stubhost::ModuleLibrary::EntryFor(6), nullptr);
    std::string error;
    EXPECT_EQ(stubhost::ModuleLibrary::Open("", error), nullptr);
    // A bare name is never looked up on the library search path.
    EXPECT_EQ(stubhost::ModuleLibrary::Open("libmodfixture.so", error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
