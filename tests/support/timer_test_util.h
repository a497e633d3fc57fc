#pragma once

#include <chrono>

#include "wait_until.h"

namespace timer_test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls until pred holds; generous, the machine may be loaded.
template <class Pred>
bool WaitFor(Pred pred, Clock::duration timeout = 5s) {
    return testwait::Until(pred, timeout);
}

}  // namespace timer_test
