// tavi_replay: loads a game module, initialises it with a stub host and feeds
// it a file of timestamped accelerometer samples at the file's own rate.
//
//   tavi_replay --record FILE [--linger MS] [--disconnected]
//               <module.so> <samples file> [name=value ...]
//
// --record FILE   the module's desktop input goes to the recording input
//                 backend, one line per event appended to FILE (required:
//                 a replay never injects into the real desktop)
// --linger MS     wait this long after the last sample before Mod_Exit, so
//                 that delayed key releases and timers can run (default 0)
// --disconnected  the host reports no phone (GetConnectionState 2)
// name=value      settings the module reads with GetParam
//
// The sample file's format is in tests/support/replay.h. Every line is
// checked before the module is loaded. Standard output gets one line per
// request the module makes of the host, "<ms since Mod_Init> <request>",
// and a last line "fed <n> samples". Exit status: 0 done, 1 the module or
// the samples failed, 2 usage.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <platform/utf.h>

#include "module_library.h"
#include "replay.h"
#include "stub_host.h"

namespace {

constexpr long kMaxLingerMs = 3'600'000;

struct Options {
    std::string record;
    long lingerMs = 0;
    bool connected = true;
    std::string module;
    std::string samples;
    std::vector<std::pair<std::string, std::string>> params;
};

int Usage(const char* why) {
    std::fprintf(stderr,
                 "tavi_replay: %s\n"
                 "usage: tavi_replay --record FILE [--linger MS] [--disconnected] <module.so> <samples file> "
                 "[name=value ...]\n",
                 why);
    return 2;
}

bool ParseLinger(const char* text, long& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > kMaxLingerMs) return false;
    out = value;
    return true;
}

// 0 when the arguments are good, else the exit status.
int ParseArgs(int argc, char** argv, Options& o) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--record") {
            if (++i == argc) return Usage("--record needs a file");
            o.record = argv[i];
        } else if (arg == "--linger") {
            if (++i == argc || !ParseLinger(argv[i], o.lingerMs))
                return Usage("--linger needs 0 to 3600000 ms");
        } else if (arg == "--disconnected") {
            o.connected = false;
        } else if (arg.starts_with("--")) {
            return Usage("unknown option");
        } else {
            positional.emplace_back(arg);
        }
    }
    if (o.record.empty()) return Usage("--record FILE is required");
    if (positional.size() < 2) return Usage("a module and a samples file are required");
    o.module = positional[0];
    o.samples = positional[1];
    for (size_t i = 2; i < positional.size(); ++i) {
        const size_t eq = positional[i].find('=');
        if (eq == std::string::npos || eq == 0) return Usage("settings are name=value");
        o.params.emplace_back(positional[i].substr(0, eq), positional[i].substr(eq + 1));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int status = ParseArgs(argc, argv, o)) return status;

    std::string error;
    const auto samples = stubhost::LoadSamples(o.samples, error);
    if (!samples) {
        std::fprintf(stderr, "tavi_replay: %s\n", error.c_str());
        return 1;
    }

    // The module's copy of the input layer chooses its backend on first use.
    if (setenv("TAVI_INPUT_RECORD", o.record.c_str(), 1) != 0) {
        std::perror("tavi_replay: setenv");
        return 1;
    }

    stubhost::StubHost host;
    host.SetConnected(o.connected);
    for (const auto& [name, value] : o.params)
        host.SetParam(platform::FromUtf8(name), platform::FromUtf8(value));
    const auto start = std::chrono::steady_clock::now();
    std::mutex outMutex;
    host.OnRequest([&](const std::string& request) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::lock_guard lock(outMutex);
        std::printf("%lld %s\n", static_cast<long long>(ms.count()), request.c_str());
        std::fflush(stdout);
    });

    auto module = stubhost::ModuleLibrary::Open(o.module, error);
    if (!module) {
        std::fprintf(stderr, "tavi_replay: cannot load %s: %s\n", o.module.c_str(), error.c_str());
        return 1;
    }
    int result = 0;
    if (!module->Init(&host, result, error)) {
        std::fprintf(stderr, "tavi_replay: %s\n", error.c_str());
        return 1;
    }
    if (result != 0) {
        // As the host does: a module whose initialisation failed gets no Mod_Exit.
        std::fprintf(stderr, "tavi_replay: the module's initialisation returned %d\n", result);
        return 1;
    }
    const auto callbacks = host.Callbacks();
    const bool fed = callbacks && stubhost::FeedSamples(*callbacks, *samples, error);
    if (!callbacks) error = "the module registered no callbacks";
    if (fed) std::this_thread::sleep_for(std::chrono::milliseconds(o.lingerMs));
    module->Exit();
    if (!fed) {
        std::fprintf(stderr, "tavi_replay: %s\n", error.c_str());
        return 1;
    }
    std::lock_guard lock(outMutex);
    std::printf("fed %zu samples\n", samples->size());
    return 0;
}
