/*
 * Filters messages by a level per channel and writes those that pass to standard error. A Channel
 * made from the environment fixes its level once, by running LevelFor over TAVI_LOG. Write
 * forwards to WriteV, which tests the level before any formatting, so a disabled message costs
 * little.
 */
#include <platform/log.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform::log {

namespace {

// The match is exact, so "Debug" or a padded name fails; *out is then left untouched.
bool ParseLevel(std::string_view text, Level* out) {
    static const struct {
        const char* name;
        Level level;
    } kLevels[] = {{"off", Level::Off},
                   {"error", Level::Error},
                   {"warn", Level::Warn},
                   {"info", Level::Info},
                   {"debug", Level::Debug}};
    for (const auto& l : kLevels) {
        if (text == l.name) {
            *out = l.level;
            return true;
        }
    }
    return false;
}

}  // namespace

// A later item of the same kind wins, and items with an unknown level are skipped. For
// "palmlink=debug,warn", palmlink gets Debug from its own item and other channels get Warn from
// the bare one, whichever comes first.
Level LevelFor(const char* spec, const char* name) {
    Level fallback = Level::Info;
    if (spec == nullptr) return fallback;
    std::string_view rest(spec);
    bool named = false;
    Level mine = Level::Info;
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        size_t eq = item.find('=');
        Level level;
        if (eq == std::string_view::npos) {
            if (ParseLevel(item, &level)) fallback = level;
        } else if (item.substr(0, eq) == name && ParseLevel(item.substr(eq + 1), &level)) {
            mine = level;
            named = true;
        }
    }
    return named ? mine : fallback;
}

Channel::Channel(const char* name) : name_(name), level_(LevelFor(std::getenv("TAVI_LOG"), name)) {}

void Channel::Write(Level level, const char* fmt, ...) const {
    va_list ap;
    va_start(ap, fmt);
    WriteV(level, fmt, ap);
    va_end(ap);
}

void Channel::WriteV(Level level, const char* fmt, va_list args) const {
    if (!Enabled(level)) return;
    char line[1024];
    int n = vsnprintf(line, sizeof line, fmt, args);
    if (n < 0) return;
    // vsnprintf returns the full length even when it cut the text: 1500 is written as 1023 bytes.
    // No newline is added, so fmt must bring it.
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    // One write per line: lines of the reader threads never interleave.
    ssize_t w = ::write(STDERR_FILENO, line, len);
    (void)w;
}

}  // namespace platform::log
