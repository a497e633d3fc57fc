/*
 * Checks the sound layer through its hook: a lambda records the SoundCall values, and each test
 * clears the hook again because its lambda captures local variables by reference.
 */
#include <platform/sound.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::sound::SoundCall;

TEST(Sound, CallsReachTheHookAndNothingElse) {
    std::vector<SoundCall> calls;
    platform::sound::SetSoundHook([&](const SoundCall& c) { calls.push_back(c); });
    platform::sound::Beep(440, 200);
    platform::sound::PlaySoundFile(u"/tmp/ring \u00e9.wav", true);
    platform::sound::PlaySoundFile(u"bad\xD800surrogate.wav", false);  // logged, no crash
    platform::sound::SetSoundHook({});
    platform::sound::Beep(1, 1);  // no hook: only the log line

    // Three and not four: Beep(1, 1) was made after the hook was removed.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, SoundCall::Kind::Beep);
    EXPECT_EQ(calls[0].frequency, 440u);
    EXPECT_EQ(calls[0].durationMs, 200u);
    EXPECT_EQ(calls[1].kind, SoundCall::Kind::File);
    EXPECT_EQ(calls[1].path, u"/tmp/ring \u00e9.wav");
    EXPECT_TRUE(calls[1].async);
    // The path with the unpaired surrogate still reached the hook, as the third entry.
    EXPECT_FALSE(calls[2].async);
}

TEST(Sound, SetHookReturnsThePreviousOne) {
    int first = 0;
    platform::sound::SetSoundHook([&](const SoundCall&) { ++first; });
    auto previous = platform::sound::SetSoundHook({});
    ASSERT_TRUE(previous);
    previous(SoundCall{});
    EXPECT_EQ(first, 1);
    EXPECT_FALSE(platform::sound::SetSoundHook({}));
}

}  // namespace
