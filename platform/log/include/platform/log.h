// Diagnostic output with levels and one switch per library. Each library
// has one Channel named after it; its level comes from the environment
// variable TAVI_LOG when the channel is made and does not change afterwards:
//   TAVI_LOG=debug                 every channel at debug
//   TAVI_LOG=palmlink=debug,warn   one channel at debug, the others at warn
// Levels: off, error, warn, info (the default), debug. Lines go to standard
// error, one write each, so lines of different threads never interleave.
#pragma once

#include <cstdarg>
#include <string>

namespace platform::log {

enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4 };

class Channel {
public:
    // name: the library's switch name (lower case, e.g. "palmlink").
    explicit Channel(const char* name);
    // For tests: a channel with a fixed level, whatever the environment says.
    Channel(const char* name, Level level) : name_(name), level_(level) {}

    bool Enabled(Level level) const { return level != Level::Off && level <= level_; }
    Level level() const { return level_; }
    const std::string& name() const { return name_; }

    void Write(Level level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
    void WriteV(Level level, const char* fmt, va_list args) const __attribute__((format(printf, 3, 0)));

private:
    std::string name_;
    Level level_;
};

// The level TAVI_LOG-style text gives the channel name (Info when it names
// neither the channel nor a default).
Level LevelFor(const char* spec, const char* name);

}  // namespace platform::log
