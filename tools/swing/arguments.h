// Command-line arguments both swing tools take.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace swing {

// A whole decimal argument within [lo, hi]; anything else leaves value as it
// is and answers false.
inline bool ParseLong(const char* text, long lo, long hi, long& value) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
    value = v;
    return true;
}

// The game, the first argument: nullptr when it is "tennis" or "golf" (tennis
// set), else why not.
inline const char* ParseGame(int argc, char** argv, bool& tennis) {
    if (argc < 2) return "which game?";
    const std::string_view game = argv[1];
    if (game != "tennis" && game != "golf") return "the game is tennis or golf";
    tennis = game == "tennis";
    return nullptr;
}

}  // namespace swing
