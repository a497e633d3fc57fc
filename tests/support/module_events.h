// Reading a module session's recorded input in the shape the key tests
// compare: key events as "<vk> down" / "<vk> up", counts, and the events
// once a module's timers have gone quiet.
#pragma once

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "module_session.h"
#include "wait_until.h"

namespace modtest {

// "key 0x27 scan 77 down ext" -> "0x27 down"; any other event as it is.
inline std::string CompactEvent(const std::string& event) {
    std::istringstream in(event);
    std::string kind, vk, scanWord, scan, direction;
    in >> kind;
    if (kind != "key") return event;
    in >> vk >> scanWord >> scan >> direction;
    return vk + " " + direction;
}

inline std::vector<std::string> CompactEvents(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    out.reserve(events.size());
    for (const auto& e : events) out.push_back(CompactEvent(e));
    return out;
}

inline size_t CountOf(const std::vector<std::string>& events, const std::string& what) {
    return static_cast<size_t>(std::count(events.begin(), events.end(), what));
}

// Returns once no event has come for `quiet` (at most 10 s): a module's
// timers have played what they had to.
inline void WaitQuiet(ModuleSession& s, std::chrono::milliseconds quiet = std::chrono::milliseconds(150)) {
    size_t last = s.EventCount();
    auto since = std::chrono::steady_clock::now();
    testwait::Until(
        [&] {
            const size_t now = s.EventCount();
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - since > quiet;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(5));
}

// The session's compact events once none has come for `quiet`.
inline std::vector<std::string> QuietEvents(
    ModuleSession& s, std::chrono::milliseconds quiet = std::chrono::milliseconds(150)) {
    WaitQuiet(s, quiet);
    return CompactEvents(s.Events());
}

// Mean time in milliseconds between successive `what` events (compact form);
// 0 with fewer than two.
inline double MeanGapMs(const std::vector<RecordedEvent>& events, const std::string& what) {
    std::vector<long long> times;
    for (const auto& e : events)
        if (CompactEvent(e.text) == what) times.push_back(e.micros);
    if (times.size() < 2) return 0;
    return static_cast<double>(times.back() - times.front()) / 1000.0 / static_cast<double>(times.size() - 1);
}

}  // namespace modtest
