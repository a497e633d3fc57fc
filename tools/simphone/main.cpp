// tavi_simphone: a stand-in for the phone app, so the program's whole road
// can be walked without a phone. `tavi_simphone --help` tells the options,
// the commands it reads on standard input and the status lines it writes.
#include <net/if.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "options.h"
#include "phone.h"
#include "replay.h"

namespace {

using tavi::simphone::Options;

void Say(const std::string& line) {
    std::fprintf(stdout, "tavi_simphone: %s\n", line.c_str());
    std::fflush(stdout);
}

// Announcements are broadcast: only where nothing but loopback exists can
// they not leave the machine.
bool OnlyLoopback(std::string& others) {
    struct if_nameindex* list = if_nameindex();
    if (list == nullptr) {
        others = "(the interfaces cannot be listed)";
        return false;
    }
    int count = 0;
    for (const struct if_nameindex* i = list; i->if_index != 0; ++i, ++count)
        if (std::strcmp(i->if_name, "lo") != 0) others += (others.empty() ? "" : ", ") + std::string(i->if_name);
    if_freenameindex(list);
    return others.empty() && count == 1;
}

std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string p(path, static_cast<size_t>(n));
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!tavi::simphone::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "tavi_simphone: %s\n%s", error.c_str(), tavi::simphone::UsageText());
        return 2;
    }
    if (options.help) {
        std::fputs(tavi::simphone::UsageText(), stdout);
        return 0;
    }
    if (options.announce) {
        std::string others;
        if (!OnlyLoopback(others)) {
            std::fprintf(stderr,
                         "tavi_simphone: refusing --announce: announcements are broadcast, and this network "
                         "namespace has other interfaces than lo (%s); run it in a private namespace holding "
                         "nothing but lo (unshare -rn). Nothing was sent.\n",
                         others.c_str());
            return 2;
        }
    }
    if (options.sample.empty()) options.sample = ProgramFolder() + "/samples/tennis_strokes.txt";
    const auto samples = stubhost::LoadSamples(options.sample, error);
    if (!samples) {
        std::fprintf(stderr, "tavi_simphone: cannot use sample %s: %s\n", options.sample.c_str(), error.c_str());
        return 1;
    }
    std::vector<MotionData> motion;
    motion.reserve(samples->size());
    for (const stubhost::Sample& s : *samples) motion.push_back(stubhost::MotionOf(s));

    // SIGTERM and SIGINT end the loop in order; a closed reader of the
    // status lines must not end the phone.
    signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    const int signalFd = signalfd(-1, &set, SFD_CLOEXEC);
    if (signalFd < 0) {
        // Without the descriptor the signals end the phone the default way.
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
    }

    tavi::simphone::Phone phone(options, std::move(motion), Say);
    if (!phone.Listen(error)) {
        std::fprintf(stderr, "tavi_simphone: %s\n", error.c_str());
        return 1;
    }
    phone.Run(STDIN_FILENO, signalFd);
    if (signalFd >= 0) close(signalFd);
    return 0;
}
