// Small text rules several of the fake site's parts share.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace fakeweb {

inline std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The scrambler's output: groups of four upper-case hex digits, at least
// minSize characters.
inline bool IsScrambledText(const std::string& data, size_t minSize) {
    return data.size() >= minSize && data.size() % 4 == 0 && std::all_of(data.begin(), data.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

}  // namespace fakeweb
