// The module-wide player: one state for every caller in a module.
#include <modules/runtime/key_player.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <platform/input.h>

namespace {

namespace rt = modules::runtime;
namespace in = platform::input;

class ModulePlayer : public ::testing::Test {
protected:
    void SetUp() override {
        auto recorder = std::make_unique<in::RecordingBackend>("");
        recorder_ = recorder.get();
        previous_ = in::SetInput(std::move(recorder));
    }
    void TearDown() override { in::SetInput(std::move(previous_)); }

    in::RecordingBackend* recorder_ = nullptr;
    std::unique_ptr<in::InputBackend> previous_;
};

TEST_F(ModulePlayer, OneStateForEveryCallerAndThread) {
    // A key-up mode set by one caller applies to the next script, whoever
    // plays it.
    ASSERT_TRUE(rt::PlayKeyScript(u"{KEYUP}"));
    std::thread other([] { rt::SendKey(u"x"); });
    other.join();
    EXPECT_EQ(recorder_->Events(), std::vector<std::string>{"key 0x58 scan 45 up"});

    ASSERT_TRUE(rt::PlayKeyScript(u"{KEYDOWN}"));
    ASSERT_TRUE(rt::PlayKeyScript(u"x"));  // key-down mode ends with its script
    EXPECT_EQ(recorder_->Events().size(), 4u);
}

TEST_F(ModulePlayer, ScriptsFromTwoThreadsDoNotInterleave) {
    constexpr int kRounds = 200;
    auto play = [] {
        for (int i = 0; i < kRounds; ++i) rt::PlayKeyScript(u"+(ab)");
    };
    std::thread a(play);
    std::thread b(play);
    a.join();
    b.join();

    // Every script is Shift down, a, b, Shift up, whole.
    const std::vector<std::string> one = {
        "key 0x10 scan 42 down", "key 0x41 scan 30 down", "key 0x41 scan 30 up", "key 0x41 scan 30 up",
        "key 0x42 scan 48 down", "key 0x42 scan 48 up",   "key 0x42 scan 48 up", "key 0x10 scan 42 up"};
    const auto events = recorder_->Events();
    ASSERT_EQ(events.size(), one.size() * 2 * kRounds);
    for (size_t i = 0; i < events.size(); ++i) ASSERT_EQ(events[i], one[i % one.size()]) << "event " << i;
}

TEST_F(ModulePlayer, TooLongTokenIsFalse) {
    const std::u16string script = u"{" + std::u16string(300, u'A') + u"}";
    EXPECT_FALSE(rt::PlayKeyScript(script.c_str()));
    EXPECT_TRUE(rt::PlayKeyScript(nullptr));
}

}  // namespace
