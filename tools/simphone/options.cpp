#include "options.h"

#include <arpa/inet.h>

#include <charconv>
#include <string_view>

namespace tavi::simphone {
namespace {

// Accepts text only when the whole of it is one decimal number from low to high. from_chars skips
// no blanks and takes no plus sign, and the pointer check refuses leftovers: "80" passes, "80x"
// and " 80" do not. An empty or overflowing text sets ec, and out keeps its old value on failure.
bool ToInt(std::string_view text, long low, long high, long& out) {
    long value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || value < low || value > high) return false;
    out = value;
    return true;
}

// Refuses control characters and ";". The identification text parts its fields with ";" and the
// announcement puts a tab after the name, so either one inside a name would shift the fields. The
// loop variable is unsigned so that bytes from 0x80 up, as in UTF-8 names, pass instead of
// comparing as negative.
bool Printable(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F || c == ';') return false;
    return true;
}

}  // namespace

// The numbers in this text are written by hand: port, PIN and length limits must follow the
// constants in options.h, and the button range follows the key count used in phone.cpp. The
// closing newline matters because the text is printed as it stands.
const char* UsageText() {
    return "usage: tavi_simphone --address 127.0.0.X [--port 54321] [--pin 1234] [--udid ID]\n"
           "                     [--name NAME] [--sample FILE] [--announce] [--help]\n"
           "\n"
           "A stand-in phone: listens on ADDRESS:PORT (loopback only) for the program's\n"
           "connection and answers as the phone app does: identification, PIN check,\n"
           "keep-alive, sensor rates. In a game view it plays the sample file once the\n"
           "game reports that its window has the focus (the command \"focus\"; the demo's\n"
           "stand-in game sends it), or on \"play\", at the sensor rate the program asked for.\n"
           "\n"
           "  --address A   loopback address to listen on (127.0.0.0/8)\n"
           "  --port P      TCP port (default 54321; 0 picks a free one)\n"
           "  --pin N       the PIN the program must send (0-65535, default 1234)\n"
           "  --udid ID     device id sent on connection (at most 64 bytes)\n"
           "  --name NAME   device name (at most 60 bytes, no ';')\n"
           "  --sample F    motion sample file, lines 't_ms ax ay az [gx gy gz]'\n"
           "                (default: samples/tennis_strokes.txt beside the program)\n"
           "  --announce    also announce the phone for discovery; refused unless the\n"
           "                network namespace holds nothing but lo\n"
           "\n"
           "Commands on standard input, one a line:\n"
           "  drop     close the connection and listen again\n"
           "  focus    the game has the focus: in a game view, play the sample\n"
           "  key N    press and release phone button N (0-11)\n"
           "  play     play the sample now\n"
           "  restart S PIN\n"
           "           the app restarts: the connection closes, nothing listens or announces\n"
           "           for S seconds (fractions allowed), then it listens again where it was\n"
           "           and expects PIN\n"
           "  quit     end (as SIGTERM and SIGINT do; the end of input does not)\n"
           "\n"
           "Each status line on standard output starts with \"tavi_simphone: \".\n"
           "Exit status: 0 ended, 1 cannot listen or read the sample, 2 bad arguments or\n"
           "--announce outside a private network namespace.\n";
}

// inet_pton takes only dotted IPv4, so a host name such as "localhost" is refused.
bool IsLoopbackAddress(const std::string& text) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    return (ntohl(a.s_addr) >> 24) == 127;
}

bool ParseOptions(int argc, char** argv, Options& out, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Fetches the argument after the current option and moves i past it, so the loop does not
        // read it as an option. Whatever follows is taken: "--name --help" sets the name to
        // "--help". When nothing follows, error is already set and the caller just returns false.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs " + what;
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--announce") {
            o.announce = true;
        } else if (arg == "--address") {
            const char* v = value("an address");
            if (!v) return false;
            o.address = v;
        } else if (arg == "--port") {
            const char* v = value("a port");
            long n = 0;
            if (!v) return false;
            if (!ToInt(v, 0, 65535, n)) {
                error = "--port needs 0 to 65535";
                return false;
            }
            o.port = static_cast<uint16_t>(n);
        } else if (arg == "--pin") {
            const char* v = value("a PIN");
            long n = 0;
            if (!v) return false;
            if (!ToInt(v, 0, 65535, n)) {
                error = "--pin needs 0 to 65535";
                return false;
            }
            o.pin = static_cast<int>(n);
        } else if (arg == "--udid") {
            const char* v = value("an id");
            if (!v) return false;
            o.udid = v;
            if (o.udid.empty() || o.udid.size() > kMaxUdidBytes || !Printable(o.udid)) {
                error = "--udid needs 1 to 64 printable bytes";
                return false;
            }
        } else if (arg == "--name") {
            const char* v = value("a name");
            if (!v) return false;
            o.name = v;
            if (o.name.empty() || o.name.size() > kMaxNameBytes || !Printable(o.name)) {
                error = "--name needs 1 to 60 printable bytes without ';'";
                return false;
            }
        } else if (arg == "--sample") {
            const char* v = value("a file");
            if (!v) return false;
            o.sample = v;
        } else {
            error = "unknown argument: " + std::string(arg);
            return false;
        }
    }
    // Help skips the address check, so "--help" works alone; a bad argument anywhere on the line
    // has still failed in the loop above.
    if (o.help) {
        out = o;
        return true;
    }
    if (o.address.empty()) {
        error = "--address is required";
        return false;
    }
    if (!IsLoopbackAddress(o.address)) {
        error = "refusing " + o.address + ": the stand-in phone listens on loopback (127.0.0.0/8) only";
        return false;
    }
    out = o;
    return true;
}

}  // namespace tavi::simphone
