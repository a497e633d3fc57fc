// Reading a module session's recorded input in the shape the key tests
// compare: key events as "<vk> down" / "<vk> up", counts, and the events
// once those a test waits for have come.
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

// The session's compact events once `done` holds for them and no event has
// come for `settle` since; at most `limit` in all. The wait ends on the
// events a test expects, never on a quiet spell alone, so a slow machine only
// makes it longer; the spell after them shows what should not follow.
template <class Done>
std::vector<std::string> EventsWhen(ModuleSession& s, Done done,
                                    std::chrono::milliseconds settle = std::chrono::milliseconds(100),
                                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::vector<std::string> events = CompactEvents(s.Events());
    size_t seen = events.size();
    auto since = std::chrono::steady_clock::now();
    testwait::Until(
        [&] {
            events = CompactEvents(s.Events());
            if (events.size() != seen) {
                seen = events.size();
                since = std::chrono::steady_clock::now();
            }
            return done(events) && std::chrono::steady_clock::now() - since >= settle;
        },
        limit, std::chrono::milliseconds(5));
    return events;
}

// The compact events once there are at least n (then as EventsWhen).
inline std::vector<std::string> FirstEvents(ModuleSession& s, size_t n,
                                            std::chrono::milliseconds settle = std::chrono::milliseconds(100)) {
    return EventsWhen(s, [n](const std::vector<std::string>& events) { return events.size() >= n; }, settle);
}

// The compact events once the last is `last` (then as EventsWhen).
inline std::vector<std::string> EventsEndingWith(
    ModuleSession& s, const std::string& last, std::chrono::milliseconds settle = std::chrono::milliseconds(100)) {
    return EventsWhen(
        s, [&last](const std::vector<std::string>& events) { return !events.empty() && events.back() == last; },
        settle);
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
