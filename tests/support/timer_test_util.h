#pragma once

#include <chrono>
#include <thread>

namespace timer_test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls until pred holds; generous, the machine may be loaded.
template <class Pred>
bool WaitFor(Pred pred, Clock::duration timeout = 5s) {
    const auto end = Clock::now() + timeout;
    while (!pred()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace timer_test
