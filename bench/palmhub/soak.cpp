// Soak driver for the phone link library through its exported class:
// cycles of connect, sensor stream and disconnect against a simulated
// phone, checking that each cycle raises exactly the events 1, 0, -2 and
// that memory, descriptors and threads stay flat.
//
// It binds the player's fixed UDP port, so run it in a namespace of its own:
//   tests/support/netns_run.sh build/normal/bin/bench_palmhub_soak [cycles] [datagrams]
#include <arpa/inet.h>
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <palmhub/palmlink.h>
#include <palmhub/wire.h>

#include "sim_phone.h"
#include "wait_until.h"

namespace {

// Skips names starting with a dot, which drops "." and "..". For /proc/self/fd the count includes
// the descriptor opendir itself holds, one extra in each reading, so differences are unaffected.
size_t CountEntries(const char* dir) {
    size_t n = 0;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// The second field of statm is the resident size in pages; with 4096-byte pages, 1000 pages give
// 4000 KiB.
long RssKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Figures {
    long rssKiB;
    size_t fds, threads;
};

Figures Now() { return {RssKiB(), CountEntries("/proc/self/fd"), CountEntries("/proc/self/task")}; }

}  // namespace

// Each cycle connects, waits for acceptance, streams, disconnects and compares its events. A
// failed connect or acceptance ends the run at once, while wrong events are counted and the cycles
// go on.
int main(int argc, char** argv) {
    int cycles = argc > 1 ? std::atoi(argv[1]) : 500;
    int datagrams = argc > 2 ? std::atoi(argv[2]) : 200;

    sim::SimPhone phone;
    // Declared before the link, so it is destroyed after it and the pointer registered below stays
    // valid for the link's whole life.
    sim::EventLog events;
    CPalmlink link;
    link.RegisterConnectionEvent(&sim::EventLog::Callback, &events);
    link.SetPinCode(1234);

    // Opened once, outside the loop, so it adds the same single descriptor to every reading.
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(palmhub::wire::kPlayer1UdpPort);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    std::vector<uint8_t> payload(palmhub::wire::Acceleration::kSize);
    palmhub::wire::Acceleration{0.1, 0.2, 0.3}.Encode(payload.data());
    std::vector<uint8_t> sample = sim::MakeMessage(palmhub::wire::MESSAGE_TYPE_ACCELEROMETER, payload);

    Figures first{}, afterWarmup{};
    int bad = 0;
    for (int i = 0; i < cycles; ++i) {
        // The log keeps the events of all cycles, so both its length and the accepted count are
        // noted before Connect to tell this cycle's events from older ones.
        size_t before = events.Events().size();
        size_t accepted = events.Count(palmhub::wire::kEventAccepted);
        if (link.Connect(u"127.0.0.1", phone.PortText().c_str()) != 0) {
            std::printf("cycle %d: connect failed\n", i);
            return 1;
        }
        if (!testwait::Until([&] { return events.Count(palmhub::wire::kEventAccepted) > accepted; },
                             std::chrono::seconds(3))) {
            std::printf("cycle %d: not accepted\n", i);
            return 1;
        }
        for (int k = 0; k < datagrams; ++k)
            sendto(sock, sample.data(), sample.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        link.Disconnect();
        // Gives the cycle's three events up to 3 s to arrive, and goes on as soon as they are
        // there.
        for (int w = 0; w < 300 && events.Events().size() < before + 3; ++w)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<int> all = events.Events();
        // In the third clean cycle before is 6, so this takes events 6 to 8.
        std::vector<int> cycle(all.begin() + static_cast<long>(before), all.end());
        // The comparison is exact: a missing, additional or reordered event makes the cycle bad.
        if (cycle != std::vector<int>{1, 0, -2}) {
            ++bad;
            std::printf("cycle %d: events", i);
            for (int e : cycle) std::printf(" %d", e);
            std::printf("\n");
        }
        // Read after the disconnect, so the figures show the process between connections.
        if (i == 0) first = Now();
        // Needs at least 10 cycles; with fewer, the line for cycle 10 prints zeros.
        if (i == 9) afterWarmup = Now();
    }
    Figures last = Now();
    close(sock);
    std::printf("cycles %d, %d datagrams each, cycles with wrong events: %d\n", cycles, datagrams, bad);
    std::printf("after cycle 1:   RSS %ld KiB, %zu descriptors, %zu threads\n", first.rssKiB, first.fds,
                first.threads);
    std::printf("after cycle 10:  RSS %ld KiB, %zu descriptors, %zu threads\n", afterWarmup.rssKiB,
                afterWarmup.fds, afterWarmup.threads);
    std::printf("after cycle %d: RSS %ld KiB, %zu descriptors, %zu threads\n", cycles, last.rssKiB, last.fds,
                last.threads);
    // The exit status reflects the events only; growth in memory, descriptors or threads has to be
    // read from the three printed lines.
    return bad == 0 ? 0 : 1;
}
