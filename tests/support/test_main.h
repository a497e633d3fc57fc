// The one main of the test programs: tavi_testmain for those without Qt,
// tavi_qttestmain for those on Qt. A program whose run needs more than the
// defaults says so once, at namespace scope in one of its own files:
//
//   const bool kSuite = testmain::Register({.app = testmain::App::Widgets,
//                                           .onlyLoopback = "shell_tests"});
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <utility>

#include "netns_guard.h"

namespace testmain {

// The application object the Qt main makes before the tests (the main
// without Qt makes none).
enum class App { Core, Gui, Widgets };

struct Suite {
    App app = App::Core;
    // Set for a program that binds fixed ports or broadcasts: it refuses to
    // run its tests outside a network namespace that holds only loopback
    // (listing them is allowed); the name goes into the refusal.
    const char* onlyLoopback = nullptr;
    // The Qt main: diagnostic output printed only with TAVI_TEST_VERBOSE.
    bool quietLog = false;
    // Before the application object (the environment it reads).
    std::function<void()> prepare;
    // After the application object, before the tests; false ends the run
    // with 2. The Qt main keeps the program's services made here for the
    // whole run (qttest::KeepProgramBase).
    std::function<bool()> setUp;
    // After the tests, before the application object goes.
    std::function<void()> tearDown;
};

struct Registry {
    Suite suite;
    int count = 0;
};

inline Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Makes suite the program's; true, so that it can set a namespace-scope
// constant before main runs.
inline bool Register(Suite suite) {
    Registry& r = TheRegistry();
    r.suite = std::move(suite);
    ++r.count;
    return true;
}

// The registered suite, or the defaults; null (after a message) when more
// than one was registered.
inline const Suite* Current() {
    const Registry& r = TheRegistry();
    if (r.count > 1) {
        std::fprintf(stderr, "%d test suites registered in one program: one states its run\n", r.count);
        return nullptr;
    }
    return &r.suite;
}

// First in a main: the test flags read and the suite's network check made;
// the suite, or null when the run must end (with 2).
inline const Suite* Start(int& argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const Suite* suite = Current();
    // Listing the tests sends nothing; running them may need the namespace.
    if (suite && suite->onlyLoopback && !::testing::GTEST_FLAG(list_tests))
        testnet::RequireOnlyLoopback(suite->onlyLoopback);
    return suite;
}

// The suite's set-up, then `ready` (when given) and the tests, then its
// tear-down; the run's status.
inline int RunTests(const Suite& suite, const std::function<void()>& ready = {}) {
    if (suite.setUp && !suite.setUp()) return 2;
    if (ready) ready();
    const int rc = RUN_ALL_TESTS();
    if (suite.tearDown) suite.tearDown();
    return rc;
}

}  // namespace testmain
