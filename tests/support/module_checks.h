// Checks every game module's test makes of a freshly loaded module before
// its first Mod_Init with a host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "module_session.h"

namespace modtest {

// Loaded, reports version major.0, and refuses Mod_Init without a host (3)
// before registering anything. Call through ASSERT_NO_FATAL_FAILURE.
inline void ExpectVersionAndNoHostRefusal(ModuleSession& s, int major) {
    ASSERT_TRUE(s.Loaded());
    int16_t gotMajor = -1;
    uint16_t minor = 0xFFFF;
    ASSERT_TRUE(s.Library().Version(gotMajor, minor));
    EXPECT_EQ(gotMajor, major);
    EXPECT_EQ(minor, 0);
    auto init = reinterpret_cast<int (*)(PluginManager*)>(s.Library().Symbol("Mod_Init"));
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init(nullptr), 3);
    EXPECT_EQ(s.Host().RegisterCount(), 0);
}

}  // namespace modtest
