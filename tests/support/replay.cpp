/*
 * Turns text with timed motion samples into Sample records and plays them into a module's
 * callbacks at their recorded pace. LoadSamples bounds and reads a file and passes its text to
 * ParseSamples, which accepts the whole text or nothing; FeedSamples then sleeps and calls on the
 * caller's own thread. Failures return an empty optional or false with the reason in error, which
 * is left untouched on success. The functions share no state.
 */
#include "replay.h"

#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace stubhost {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The views point into line, so its text must outlive them. Runs of blanks count as one separator
// and no field is ever empty; a blank line gives an empty list.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        const size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// The whole field must be one finite number.
std::optional<double> Number(std::string_view field) {
    double value = 0;
    const char* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, value);
    // "1.5x" fails because parsing stops before the end, "1e999" because it is out of range, and
    // "inf" or "nan", which from_chars accepts, at the isfinite test.
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string LineError(size_t lineNo, const std::string& reason) {
    return "line " + std::to_string(lineNo) + ": " + reason;
}

}  // namespace

std::optional<std::vector<Sample>> ParseSamples(std::string_view text, std::string& error) {
    static const char* const kFieldNames[] = {"t_ms", "ax", "ay", "az", "gx", "gy", "gz"};
    std::vector<Sample> samples;
    size_t lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        // Steps over the newline. A final newline therefore adds no empty line, and a last line
        // without one still gets parsed.
        pos = eol + 1;
        // Skipped lines count too, so the number in an error matches the line in the file.
        ++lineNo;
        // Takes off the CR of a CRLF ending before the length check, so it does not count towards
        // the limit.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kMaxLineLength) {
            error = LineError(lineNo, "longer than " + std::to_string(kMaxLineLength) + " bytes");
            return std::nullopt;
        }
        // Checked before the fields, so a NUL never ends up in the message that quotes a bad
        // field. Like the length limit, this holds for comment lines too.
        if (line.find('\0') != std::string_view::npos) {
            error = LineError(lineNo, "holds a NUL byte");
            return std::nullopt;
        }
        const auto fields = Fields(line);
        if (fields.empty() || fields[0].front() == '#') continue;
        if (fields.size() != 4 && fields.size() != 7) {
            error = LineError(lineNo, "expected 4 fields (t_ms ax ay az) or 7 (with gx gy gz), found " +
                                          std::to_string(fields.size()));
            return std::nullopt;
        }
        // With four fields the last three values stay 0; hasGyro tells that apart from a measured
        // rate of 0.
        double values[7] = {};
        for (size_t i = 0; i < fields.size(); ++i) {
            const auto value = Number(fields[i]);
            if (!value) {
                error = LineError(lineNo, std::string(kFieldNames[i]) + " is not a finite number: \"" +
                                              std::string(fields[i]) + "\"");
                return std::nullopt;
            }
            values[i] = *value;
        }
        Sample s;
        s.timeMs = values[0];
        s.ax = values[1];
        s.ay = values[2];
        s.az = values[3];
        s.hasGyro = fields.size() == 7;
        s.gx = values[4];
        s.gy = values[5];
        s.gz = values[6];
        if (s.timeMs < 0) {
            error = LineError(lineNo, "t_ms is negative");
            return std::nullopt;
        }
        // Equal times pass; such samples are fed back to back.
        if (!samples.empty() && s.timeMs < samples.back().timeMs) {
            error = LineError(lineNo, "t_ms goes back in time");
            return std::nullopt;
        }
        // Measured from the first sample, not from 0: if the first is at 1000 ms, the last may be
        // at 86,401,000 ms.
        if (!samples.empty() && s.timeMs - samples.front().timeMs > kMaxSpanMs) {
            error = LineError(lineNo, "more than 24 hours after the first sample");
            return std::nullopt;
        }
        // Tested before the append, so exactly kMaxSamples fit and only a further sample fails.
        if (samples.size() == kMaxSamples) {
            error = LineError(lineNo, "more than " + std::to_string(kMaxSamples) + " samples");
            return std::nullopt;
        }
        samples.push_back(s);
    }
    if (samples.empty()) {
        error = "no samples";
        return std::nullopt;
    }
    return samples;
}

std::optional<std::vector<Sample>> LoadSamples(const std::string& path, std::string& error) {
    struct stat st {};
    // Comes before the open, which could block on a FIFO. stat follows symbolic links, so a link
    // to a regular file passes.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": not a readable file";
        return std::nullopt;
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) {
        error = path + ": larger than " + std::to_string(kMaxFileBytes) + " bytes";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened";
        return std::nullopt;
    }
    // Bounded even if the file grew after the size check.
    std::string text(kMaxFileBytes + 1, '\0');
    // Asks for one byte more than allowed, so getting them all proves the file too large. A
    // shorter file sets the stream's fail state, which is expected; gcount has the real length.
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) {
        error = path + ": larger than " + std::to_string(kMaxFileBytes) + " bytes";
        return std::nullopt;
    }
    auto samples = ParseSamples(text, error);
    if (!samples) error = path + ": " + error;
    return samples;
}

// The marker lets a module tell a missing gyroscope from one that reads 0.
MotionData MotionOf(const Sample& s) {
    MotionData m{};
    m.accX = s.ax;
    m.accY = s.ay;
    m.accZ = s.az;
    m.gyroX = s.hasGyro ? s.gx : kEmptyMarker;
    m.gyroY = s.hasGyro ? s.gy : kEmptyMarker;
    m.gyroZ = s.hasGyro ? s.gz : kEmptyMarker;
    m.flag = 0;
    m.extra1 = m.extra2 = kEmptyMarker;
    m.auxX = m.auxY = m.auxZ = kEmptyMarker;
    return m;
}

bool FeedSamples(const PluginCallbacks& callbacks, const std::vector<Sample>& samples, std::string& error) {
    // Both conditions matter: a module with a major below 4 gets the accelerometer callback even
    // if OnMotion is set.
    const bool motion = PluginMajorVersion(callbacks) >= 4 && callbacks.OnMotion != nullptr;
    // Comes before the test for an empty list, so a module without a callback fails even with
    // nothing to feed.
    if (!motion && callbacks.Mod_OnAcclermeter == nullptr) {
        error = "the module registered no motion callback";
        return false;
    }
    if (samples.empty()) return true;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const double first = samples.front().timeMs;
    for (const Sample& s : samples) {
        // Each due time is reckoned from the common start, so callback time and late wake-ups do
        // not add up. Samples at 1000, 1010 and 1030 ms are due 0, 10 and 30 ms after the start;
        // one already overdue is fed at once.
        const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double, std::milli>(s.timeMs - first));
        std::this_thread::sleep_until(due);
        // The accelerometer callback takes only three values, so rotation rates in the samples are
        // dropped on that path.
        if (motion)
            callbacks.OnMotion(MotionOf(s));
        else
            callbacks.Mod_OnAcclermeter(s.ax, s.ay, s.az);
    }
    return true;
}

}  // namespace stubhost
