// Polling with a deadline, for state that changes with no event to wait on
// (another thread's counters, a file another process appends to, the X
// pointer moved by injected input).
#pragma once

#include <chrono>
#include <thread>

namespace testwait {

// Polls until pred holds; false when timeout passed first. pred runs at
// least once, so what it records is current afterwards.
template <class Pred>
bool Until(Pred pred, std::chrono::steady_clock::duration timeout,
           std::chrono::steady_clock::duration interval = std::chrono::milliseconds(1)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

}  // namespace testwait
