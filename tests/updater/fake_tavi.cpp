// A recording stand-in for the main program "Tavi": copied into a test's
// program folder and started there, it appends what happens to it to the
// file named by its first argument, one line each:
//   "started <pid>"    at its start
//   "SIGTERM"          when asked to end (it then ends, unless told not to)
//   "saved"            when, asked to end, it has finished saving
// Its second argument, when given, says how it meets SIGTERM:
//   "ignore-term"      it stays, so only SIGKILL ends it;
//   "save=<ms>"        it saves for that long before it ends;
//   "successor"        before it ends, a new copy of it starts (recording to
//                      the same file with ".next" added) and keeps running.
// It ends by itself after a minute, so a test that fails half-way leaves
// nothing running for long.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int g_RecordFd = -1;
volatile sig_atomic_t g_Term = 0;

void Append(const char* text) {
    if (g_RecordFd >= 0) (void)!::write(g_RecordFd, text, std::strlen(text));
}

void OnTerm(int) { g_Term = 1; }

bool FileHolds(const std::string& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    char buffer[256] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    return std::strstr(std::string(buffer, n).c_str(), text) != nullptr;
}

// Starts a copy of this program recording to record, and waits (at most
// five seconds) until it has recorded its start.
void StartSuccessor(const std::string& record) {
    char self[PATH_MAX + 1] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, PATH_MAX);
    if (n <= 0) return;
    const pid_t child = ::fork();
    if (child < 0) return;
    if (child == 0) {
        char* const args[] = {self, const_cast<char*>(record.c_str()), nullptr};
        ::execv(self, args);
        ::_exit(127);
    }
    for (int i = 0; i < 500 && !FileHolds(record, "started"); ++i) ::usleep(10 * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argc > 2 ? argv[2] : "";
    const bool ignoreTerm = mode == "ignore-term";
    const int saveMs = mode.rfind("save=", 0) == 0 ? std::atoi(mode.c_str() + 5) : 0;
    g_RecordFd = ::open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    struct sigaction sa {};
    sa.sa_handler = OnTerm;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    const std::string started = "started " + std::to_string(::getpid()) + "\n";
    Append(started.c_str());
    for (int tick = 0; tick < 600; ++tick) {
        ::usleep(100 * 1000);
        if (!g_Term) continue;
        g_Term = 0;
        Append("SIGTERM\n");
        if (ignoreTerm) continue;
        if (saveMs > 0) {
            ::usleep(static_cast<useconds_t>(saveMs) * 1000);
            Append("saved\n");
        }
        if (mode == "successor") StartSuccessor(std::string(argv[1]) + ".next");
        return 0;
    }
    return 0;
}
