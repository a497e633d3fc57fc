// 100 simulated phones and the discovery thread: time from a phone's first
// announcement to its Added event (p50/p99), and the discovery thread's CPU
// time while the phones keep announcing. It broadcasts, so it runs only in
// a private network namespace:
//   tests/discovery/scout_netns.sh <build>/bin/bench_scoutnet [rounds]
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "netns_guard.h"
#include "scout.h"
#include "scout_phone.h"

using namespace std::chrono_literals;
using namespace testscout;
using scoutnet::Scout;
namespace wire = scoutnet::wire;

namespace {

constexpr int kPhones = 100;
constexpr uint16_t kPort = wire::kDefaultPort;

std::vector<std::pair<std::string, Announcement>> Phones() {
    std::vector<std::pair<std::string, Announcement>> phones;
    for (int i = 0; i < kPhones; ++i)
        phones.emplace_back(PhoneAddress(i), Announcement{wire::kFormatFields, kPort, 0,
                                                          "Phone " + std::to_string(i) + "\tiPhone\t17.1"});
    return phones;
}

// CPU time of this process's thread named "scoutnet", in ns (0 if none).
int64_t DiscoveryCpuNs() {
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return 0;
    int64_t ns = 0;
    while (dirent* d = readdir(dir)) {
        if (d->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + d->d_name;
        std::string comm;
        std::getline(std::ifstream(task + "/comm"), comm);
        if (comm != "scoutnet") continue;
        std::ifstream(task + "/schedstat") >> ns;  // first field: time on a CPU, ns
    }
    closedir(dir);
    return ns;
}

// Latencies (ms) from each phone's first send to its Added event.
void CollectLatencies(const Fleet& fleet, const EventLog& events, std::vector<double>* out) {
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < fleet.size(); ++i) index[fleet.phone(i).address()] = i;
    for (const Event& e : events.Events()) {
        if (e.kind != TaviDevAdded) continue;
        auto it = index.find(e.ip);
        if (it == index.end() || fleet.FirstSentNs(it->second) == 0) continue;
        const int64_t ns = e.at.time_since_epoch().count() - fleet.FirstSentNs(it->second);
        out->push_back(static_cast<double>(ns) / 1e6);
    }
}

void Report(const char* what, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%-44s no samples\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<size_t>(q * (ms.size() - 1) + 0.5))];
    };
    std::printf("%-44s n=%zu  p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", what, ms.size(), at(0.5), at(0.99),
                ms.back());
}

std::shared_ptr<Scout> StartScout(EventLog* events) {
    std::shared_ptr<Scout> scout = Scout::Create();
    if (!scout || scout->RegisterEvent(&EventLog::Callback, events) != 0 ||
        scout->Start(5000, 7000, wire::kDefaultPortText) != 0) {
        std::fprintf(stderr, "discovery did not start\n");
        std::exit(1);
    }
    return scout;
}

// Every phone answers the first probe at once: a burst of 100.
void ProbeBurst(int rounds) {
    std::vector<double> latencies;
    for (int r = 0; r < rounds; ++r) {
        Fleet fleet(kPort, Phones());
        if (!fleet.ok()) {
            std::fprintf(stderr, "phones or raw socket not available\n");
            std::exit(1);
        }
        fleet.AnswerProbes();
        EventLog events;
        std::shared_ptr<Scout> scout = StartScout(&events);
        if (!events.WaitCount(TaviDevAdded, kPhones, 10s))
            std::fprintf(stderr, "round %d: %zu of %d added\n", r, events.Count(TaviDevAdded), kPhones);
        fleet.Stop();
        scout->Stop();
        CollectLatencies(fleet, events, &latencies);
    }
    Report("Added after answering a probe (burst of 100)", latencies);
}

// Every phone announces once per period, phases spread; runs `length`.
void Steady(std::chrono::milliseconds period, std::chrono::seconds length) {
    Fleet fleet(kPort, Phones());
    if (!fleet.ok()) {
        std::fprintf(stderr, "phones not available\n");
        std::exit(1);
    }
    EventLog events;
    std::shared_ptr<Scout> scout = StartScout(&events);
    std::this_thread::sleep_for(100ms);  // bound and probed
    const int64_t cpu0 = DiscoveryCpuNs();
    const auto t0 = Clock::now();
    fleet.AnnounceEvery(period);
    std::this_thread::sleep_for(length);
    const int64_t cpu = DiscoveryCpuNs() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    fleet.Stop();
    scout->Stop();

    std::vector<double> latencies;
    CollectLatencies(fleet, events, &latencies);
    char what[96];
    std::snprintf(what, sizeof what, "Added, spread (every %lld ms)", static_cast<long long>(period.count()));
    Report(what, latencies);
    const double datagrams = kPhones * wall * 1000.0 / static_cast<double>(period.count());
    std::printf(
        "%-44s %.1f s, ~%.0f datagrams: CPU %.1f ms (%.3f %%), %.2f us per datagram; "
        "added %zu, removed %zu\n",
        "  discovery thread", wall, datagrams, cpu / 1e6, 100.0 * cpu / 1e9 / wall, cpu / 1e3 / datagrams,
        events.Count(TaviDevAdded), events.Count(TaviDevRemoved));
}

}  // namespace

int main(int argc, char** argv) {
    testnet::RequireOnlyLoopback(argv[0]);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::printf("%d simulated phones on 127.0.0.2-127.0.0.%d, port %u, default timings\n", kPhones,
                kPhones + 1, kPort);
    ProbeBurst(rounds);
    Steady(2000ms, 10s);  // as a LAN full of phones announcing every 2 s
    Steady(20ms, 5s);     // a flood: 5000 datagrams a second
    return 0;
}
