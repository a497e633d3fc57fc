// A recording stand-in for the main program "Tavi": copied into a test's
// program folder and started there, it appends what happens to it to the
// file named by its first argument, one line each:
//   "started <pid>"    at its start
//   "SIGTERM"          when asked to end (it then ends, unless told not to)
// With "ignore-term" as second argument it stays after SIGTERM, so only
// SIGKILL ends it. It ends by itself after a minute, so a test that fails
// half-way leaves nothing running for long.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int g_RecordFd = -1;
volatile sig_atomic_t g_Term = 0;

void Append(const char* text) {
    if (g_RecordFd >= 0) (void)!::write(g_RecordFd, text, std::strlen(text));
}

void OnTerm(int) { g_Term = 1; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool ignoreTerm = argc > 2 && std::strcmp(argv[2], "ignore-term") == 0;
    g_RecordFd = ::open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    struct sigaction sa {};
    sa.sa_handler = OnTerm;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    const std::string started = "started " + std::to_string(::getpid()) + "\n";
    Append(started.c_str());
    for (int tick = 0; tick < 600; ++tick) {
        ::usleep(100 * 1000);
        if (g_Term) {
            g_Term = 0;
            Append("SIGTERM\n");
            if (!ignoreTerm) return 0;
        }
    }
    return 0;
}
