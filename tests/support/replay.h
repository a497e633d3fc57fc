// Timestamped motion samples for replaying into a game module, and the
// feeding itself.
//
// Sample file: UTF-8 text, one sample per line,
//     t_ms ax ay az [gx gy gz]
// t_ms  time in milliseconds (a decimal number, 0 or more, never less than
//       the line before); only differences count: the first sample is fed
//       at once, every later one t_ms - first t_ms after it.
// ax ay az  acceleration in g; gx gy gz  rotation rate, all three or none.
// Fields are separated by blanks or tabs; numbers are plain decimals with
// an optional exponent ("-0.25", "1e-3"), finite. Empty lines and lines
// whose first non-blank character is "#" are skipped. A file holds at most
// kMaxSamples samples over at most kMaxSpanMs; a line is at most
// kMaxLineLength bytes. Any other line is an error naming its number.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <palmhub/plugin_api.h>

namespace stubhost {

inline constexpr size_t kMaxSamples = 1'000'000;
inline constexpr double kMaxSpanMs = 24.0 * 3600.0 * 1000.0;
inline constexpr size_t kMaxLineLength = 1024;
inline constexpr size_t kMaxFileBytes = 64u << 20;

struct Sample {
    double timeMs = 0;
    double ax = 0, ay = 0, az = 0;
    bool hasGyro = false;
    double gx = 0, gy = 0, gz = 0;
};

// The samples of a whole text; empty with "line N: <reason>" in error at
// the first bad line (a file without samples is an error too).
std::optional<std::vector<Sample>> ParseSamples(std::string_view text, std::string& error);
// Reads and parses a file (a regular file of at most kMaxFileBytes).
std::optional<std::vector<Sample>> LoadSamples(const std::string& path, std::string& error);

// The record OnMotion gets for a sample: the gyroscope's values when the
// sample has them; flag 0; kEmptyMarker for every value the file does not
// carry.
MotionData MotionOf(const Sample& sample);

// Feeds the samples at their times through what the module registered, as
// the host routes motion: majors of 4 and more get OnMotion when registered,
// otherwise (and for every lower major) Mod_OnAcclermeter. False with a
// reason when the module registered no callback for motion.
bool FeedSamples(const PluginCallbacks& callbacks, const std::vector<Sample>& samples, std::string& error);

}  // namespace stubhost
