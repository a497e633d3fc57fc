// The command line of tavi_simphone.
#pragma once

#include <cstdint>
#include <string>

namespace tavi::simphone {

inline constexpr uint16_t kDefaultPort = 54321;
inline constexpr int kDefaultPin = 1234;
inline constexpr size_t kMaxUdidBytes = 64;
// The name travels in a discovery announcement and the identification
// text; both have little room.
inline constexpr size_t kMaxNameBytes = 60;

struct Options {
    std::string address;  // dotted IPv4 inside 127.0.0.0/8
    uint16_t port = kDefaultPort;  // 0: any free port (printed when listening)
    int pin = kDefaultPin;
    std::string udid = "SIMPHONE-0001";
    std::string name = "Simphone";
    std::string sample;  // empty: samples/tennis_strokes.txt beside the program
    bool announce = false;
    bool help = false;
};

// The usage text printed by --help.
const char* UsageText();

// Fills `out` from the arguments; false with a one-line reason in `error`.
bool ParseOptions(int argc, char** argv, Options& out, std::string& error);

// True for a dotted IPv4 address inside 127.0.0.0/8.
bool IsLoopbackAddress(const std::string& text);

}  // namespace tavi::simphone
