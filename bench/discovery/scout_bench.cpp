// 100 simulated phones and the discovery thread: time from a phone's first
// announcement to its Added event (p50/p99), and the discovery thread's CPU
// time while the phones keep announcing. Then a real phone (once a second)
// among a flood from 1000 addresses at 5000 datagrams a second: its time to
// Added against the same without the flood, the thread's CPU and the
// process's memory; and the device table's cost at its cap. It broadcasts,
// so it runs only in a private network namespace:
//   tests/discovery/scout_netns.sh <build>/bin/bench_scoutnet [rounds]
#include <dirent.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device_table.h"
#include "netns_guard.h"
#include "procrun.h"
#include "record.h"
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

// A counter of the namespace's UDP statistics (/proc/net/snmp); -1 if none.
long UdpCounter(const std::string& name) {
    std::ifstream in("/proc/net/snmp");
    std::string names, values;
    while (std::getline(in, names) && std::getline(in, values)) {
        if (names.rfind("Udp: ", 0) != 0) continue;
        std::istringstream n(names), v(values);
        std::string field, value;
        while (n >> field && v >> value)
            if (field == name) return std::strtol(value.c_str(), nullptr, 10);
    }
    return -1;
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

// A real phone announcing once a second, its first announcement timed to
// its Added event; with `flooded`, 1000 other addresses announce 5000 times
// a second in all and have had the table for two rounds before it starts.
constexpr int kFloodSenders = 1000;
constexpr int kFloodRate = 5000;
const Announcement kFloodAnnouncement{wire::kFormatFields, kPort, 0, "flood\tAndroid\t14"};

void PhoneUnderFlood(int rounds, bool flooded) {
    std::vector<double> latencies;
    int missed = 0;
    for (int r = 0; r < rounds; ++r) {
        EventLog events;
        std::shared_ptr<Scout> scout = StartScout(&events);
        std::this_thread::sleep_for(100ms);  // bound and probed
        Crowd crowd(kPort, kFloodSenders, kFloodAnnouncement);
        if (!crowd.ok()) {
            std::fprintf(stderr, "crowd socket not available\n");
            std::exit(1);
        }
        if (flooded) {
            crowd.Flood(kFloodRate);
            while (crowd.sent() < 2 * crowd.size()) std::this_thread::sleep_for(1ms);
        }
        Fleet phone(kPort,
                    {{"127.0.0.5", Announcement{wire::kFormatFields, kPort, 0, "real phone\tiPhone"}}});
        if (!phone.ok()) std::exit(1);
        phone.AnnounceEvery(1000ms);
        const auto deadline = Clock::now() + 5s;
        std::vector<double> mine;
        while (mine.empty() && Clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
            CollectLatencies(phone, events, &mine);
        }
        phone.Stop();
        crowd.Stop();
        scout->Stop();
        if (mine.empty())
            ++missed;
        else
            latencies.push_back(mine[0]);
    }
    char what[96];
    std::snprintf(what, sizeof what, "Phone Added, %s", flooded ? "flood of 1000 addresses" : "no flood");
    Report(what, latencies);
    if (missed > 0) std::printf("%-44s %d of %d rounds: not added within 5 s\n", "", missed, rounds);
}

// The flood and the phone for `length`: the discovery thread's CPU, and the
// process's resident memory and high-water mark against before discovery.
void FloodLoad(std::chrono::seconds length) {
    benchsupport::ResetPeak();
    const long rss0 = benchsupport::SelfStatusKiB("VmRSS");
    EventLog events;
    std::shared_ptr<Scout> scout = StartScout(&events);
    std::this_thread::sleep_for(100ms);
    Crowd crowd(kPort, kFloodSenders, kFloodAnnouncement);
    Fleet phone(kPort, {{"127.0.0.5", Announcement{wire::kFormatFields, kPort, 0, "real phone\tiPhone"}}});
    if (!crowd.ok() || !phone.ok()) std::exit(1);
    const int64_t cpu0 = DiscoveryCpuNs();
    const long dropped0 = UdpCounter("RcvbufErrors");
    const uint64_t sent0 = crowd.sent();
    const auto t0 = Clock::now();
    crowd.Flood(kFloodRate);
    phone.AnnounceEvery(1000ms);
    std::this_thread::sleep_for(length);
    const int64_t cpu = DiscoveryCpuNs() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double datagrams = static_cast<double>(crowd.sent() - sent0);
    const long dropped = UdpCounter("RcvbufErrors") - dropped0;
    TaviDevInfo* list = nullptr;
    int listed = 0;
    scout->GetDevList(&list, &listed);
    Scout::FreeDevList(list);
    const long rss = benchsupport::SelfStatusKiB("VmRSS");
    const long peak = benchsupport::SelfStatusKiB("VmHWM");
    phone.Stop();
    crowd.Stop();
    scout->Stop();
    std::printf(
        "%-44s %.1f s, %.0f datagrams (%.0f/s): CPU %.1f ms (%.2f %% of a core), %.2f us per datagram; "
        "%d listed, %ld dropped by a full receive buffer\n",
        "  discovery thread under the flood", wall, datagrams, datagrams / wall, cpu / 1e6,
        100.0 * cpu / 1e9 / wall, cpu / 1e3 / datagrams, listed, dropped);
    std::printf("%-44s resident %+ld KiB, high-water mark %+ld KiB over the %ld KiB before discovery\n",
                "  process memory", rss - rss0, peak - rss0, rss0);
}

// The device table alone: heap per entry and the cost of renewing a known
// address (the flood's every datagram), at the old cap and at the cap.
void TableCost() {
    auto make = [](const std::string& ip, const std::string& text, TaviDevInfo* out) {
        Announcement a{wire::kFormatFields, kPort, 0, text};
        return scoutnet::MakeDeviceInfo(a, ip, out);
    };
    struct Kind {
        const char* what;
        bool v6;
        std::string text;
    } kinds[] = {
        {"typical (IPv4, \"Phone N\\tiPhone\\t17.1\")", false, "Phone 12\tiPhone\t17.1"},
        {"largest (29-char IPv6, 119-byte text)", true,
         std::string(23, 'a') + "\tb\tc\td\t" + std::string(89, 'e')},
    };
    for (const Kind& k : kinds) {
        for (size_t n : {size_t{256}, size_t{4096}}) {
            std::vector<TaviDevInfo> records(n);
            for (size_t i = 0; i < n; ++i) {
                char ip[32];
                if (k.v6)
                    std::snprintf(ip, sizeof ip, "2001:db8:aaa:bbbb:cccc:%04x:1",
                                  static_cast<unsigned>(i & 0xFFFF));
                else
                    std::snprintf(ip, sizeof ip, "10.%zu.%zu.%zu", i >> 16, (i >> 8) & 255, i & 255);
                if (!make(ip, k.text, &records[i])) {
                    std::fprintf(stderr, "record %s not made\n", ip);
                    std::exit(1);
                }
            }
            const size_t heap0 = mallinfo2().uordblks;
            {
                scoutnet::DeviceTable table(n);
                for (size_t i = 0; i < n; ++i) table.Put(records[i], 0);
                const size_t heap = mallinfo2().uordblks - heap0;
                constexpr int kPasses = 200;
                const auto t0 = Clock::now();
                for (int pass = 0; pass < kPasses; ++pass)
                    for (size_t i = 0; i < n; ++i) table.Put(records[(i * 7919) % n], pass);
                const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() /
                                  (static_cast<double>(kPasses) * n);
                std::printf("  table, %4zu entries, %-40s heap %7.1f KiB (%4zu B/entry), renew %.0f ns\n", n,
                            k.what, heap / 1024.0, heap / n, ns);
            }
        }
    }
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
    std::printf("A real phone (every 1 s) and %d other addresses at %d datagrams/s, cap %zu\n", kFloodSenders,
                kFloodRate, wire::kMaxDevices);
    PhoneUnderFlood(rounds, false);
    PhoneUnderFlood(rounds, true);
    FloodLoad(10s);
    TableCost();
    return 0;
}
