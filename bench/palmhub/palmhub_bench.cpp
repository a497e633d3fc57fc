// Phone link figures: parse throughput of mixed sensor blocks, heap
// allocations per sensor message, and the latency from a sensor datagram
// sent on loopback to the game module's callback, at 80 Hz and at rising
// rates up to the highest one the library takes without loss.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <thread>
#include <vector>

#include "palmhub.h"
#include "free_port.h"
#include "sim_phone.h"

namespace {
// Counts operator new calls from the whole process, on every thread, so a figure is the difference
// between two readings taken around the measured work.
std::atomic<uint64_t> g_allocs{0};
}

// Replaces the global allocator for this program; the default array form calls it too. malloc(0)
// may return null, which would end in bad_alloc here, so an empty request asks for one byte.
// Relaxed order is enough because the counter guards no other data.
void* operator new(size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Memory comes from malloc above, so both forms of delete must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

using namespace palmhub;
using Clock = std::chrono::steady_clock;

namespace {

// Entry points of the benchmark module, looked up by name in main; the samples are latencies in
// microseconds, filled by its callback.
struct BenchModule {
    void (*reset)() = nullptr;
    size_t (*count)() = nullptr;
    const double* (*samples)() = nullptr;
};

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Builds a complete message, header included, with x in the payload. The module reads x as a send
// time, so only messages stamped with NowNs give meaningful latencies.
std::vector<uint8_t> AccelMessage(double x) {
    std::vector<uint8_t> p(Acceleration::kSize, 0);
    Acceleration{x, 0, 0}.Encode(p.data());
    return sim::MakeMessage(MESSAGE_TYPE_ACCELEROMETER, p);
}

// Feeds the block straight to ProcPacket on the calling thread, so no socket or scheduling time is
// in the figure. The fixed x of 1.0 makes the module's latencies meaningless here; only its
// callback count is printed.
void ParseThroughput(HandlerContext& ctx, const BenchModule& mod) {
    std::vector<uint8_t> block;
    size_t perBlock = 0;
    // Grows by whole groups of four messages, so the block ends on a message boundary, at or a
    // little past 9000 bytes.
    while (block.size() < 9000) {
        for (auto m : {AccelMessage(1.0),
                       sim::MakeMessage(MESSAGE_TYPE_MOTION, std::vector<uint8_t>(kMotionSize, 0x40)),
                       sim::MakeMessage(MESSAGE_TYPE_ACCELEROMETER_PACKED, {1, 2, 3}),
                       sim::MakeMessage(MESSAGE_TYPE_MOTION_PACKED,
                                        std::vector<uint8_t>(PackedMotion::kSize, 0x40))}) {
            block.insert(block.end(), m.begin(), m.end());
            ++perBlock;
        }
    }
    const int rounds = 20000;
    mod.reset();
    // Read after the block is built, so that its own allocations stay out of the result.
    uint64_t allocsBefore = g_allocs.load();
    auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) ProcPacket(ctx, block.data(), block.size(), Channel::Sensor);
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    uint64_t allocs = g_allocs.load() - allocsBefore;
    double messages = double(rounds) * double(perBlock);
    std::printf(
        "parse: %zu messages per %zu-byte block, %.1f M messages/s, %.4f allocations per message, "
        "%zu module callbacks\n",
        perBlock, block.size(), messages / secs / 1e6, double(allocs) / messages, mod.count());
}

// Sends `total` datagrams at `rate` per second (0: as fast as possible) and
// reports what arrived at the module and how late.
void RateRun(const BenchModule& mod, int sock, const sockaddr_in& to, double rate, size_t total) {
    // Clears the count left by the previous run, since the samples are read from index 0. A run
    // must not send more than the module's 1 << 20 slots, because the copy below trusts the count.
    mod.reset();
    uint64_t allocsBefore = g_allocs.load();
    auto start = Clock::now();
    std::vector<uint8_t> msg = AccelMessage(0);
    for (size_t i = 0; i < total; ++i) {
        if (rate > 0) {
            // Due times are worked out from the start, not from the previous send, so delays do
            // not add up: at 80 per second, datagram 4 is due at 50 ms. A late sender catches up
            // by sending at once.
            auto due = start + std::chrono::nanoseconds(static_cast<int64_t>(double(i) * 1e9 / rate));
            while (Clock::now() < due) {
                // Sleeps only while more than 200 us remain and spins for the rest, as a sleep can
                // overrun its time.
                if (due - Clock::now() > std::chrono::microseconds(200))
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        // Taken as late as possible, so that pacing does not count as latency. A double holds
        // whole nanoseconds exactly up to 2^53, about 104 days on the clock; beyond that the
        // rounding is still far below a microsecond.
        double stamp = static_cast<double>(NowNs());
        WrF64(msg.data() + kHeaderSize, stamp);  // acceleration x carries the send time
        sendto(sock, msg.data(), msg.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // Read before the wait below, so that the unpaced rate covers the sending alone.
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    // Time for datagrams still under way; what has not reached the module by then is reported as
    // lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The cap keeps total - got from wrapping around if more callbacks ran than datagrams were
    // sent.
    size_t got = std::min(mod.count(), total);
    // Read before the vector of results is made, so that the report does not count itself.
    uint64_t allocs = g_allocs.load() - allocsBefore;
    std::vector<double> us(mod.samples(), mod.samples() + got);
    std::sort(us.begin(), us.end());
    // Picks a sorted sample by rank: with 250 samples, q = 0.99 gives 247.5 and so index 247. The
    // min keeps q = 1 inside the vector, and an empty run gives 0.
    auto pct = [&](double q) {
        return us.empty() ? 0.0 : us[std::min(us.size() - 1, size_t(q * double(us.size())))];
    };
    char label[32];
    if (rate > 0)
        std::snprintf(label, sizeof label, "%.0f/s", rate);
    else
        std::snprintf(label, sizeof label, "unpaced (%.0f/s)", double(total) / secs);
    std::printf(
        "rate %-18s sent %zu, handled %zu, lost %zu, p50 %.1f us, p99 %.1f us, %.3f allocations per "
        "message\n",
        label, total, got, total - got, pct(0.5), pct(0.99), double(allocs) / double(total));
}

}  // namespace

// The optional argument is the length of the 80 Hz run in seconds; the default of 5 sends 400
// datagrams.
int main(int argc, char** argv) {
    double seconds80 = argc > 1 ? std::atof(argv[1]) : 5.0;
    namespace fs = std::filesystem;
    // The process id keeps the folders of simultaneous runs apart.
    fs::path dir = fs::temp_directory_path() / ("tavi-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Load_Module is given its path.
    std::ofstream(dir / "bench.config")
        << "<configuration><module_file>libbenchmod.so</module_file>"
           "<view_style><view_list value=\"1\"><view id=\"5\" name=\"v.png\"/>"
           "</view_list></view_style></configuration>";
    std::string cfg = (dir / "bench.config").string();
    // Widens byte by byte, which is right for ASCII paths only.
    std::u16string cfg16(cfg.begin(), cfg.end());
    std::string mods = BENCH_MODULE_DIR;
    std::u16string mods16(mods.begin(), mods.end());

    // A UDP port of our own, so that the benchmark never meets a running
    // program or a test on the fixed ports.
    LinkSettings settings;
    settings.udpPort = testnet::FreeUdpPort();
    std::shared_ptr<Palmhub> hub = Palmhub::Create(settings);
    iPhoneHandler* host = &hub->Host();
    if (host->Load_Module(cfg16.c_str(), mods16.c_str(), nullptr, nullptr) != 0) {
        std::printf("bench module did not load\n");
        return 1;
    }
    // RTLD_NOLOAD returns the copy already in the process instead of loading one, so the counters
    // read here are those its callback writes. The handle is kept open, which keeps the function
    // pointers valid.
    void* lib = dlopen((mods + "/libbenchmod.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    BenchModule mod;
    mod.reset = reinterpret_cast<void (*)()>(dlsym(lib, "BenchMod_Reset"));
    mod.count = reinterpret_cast<size_t (*)()>(dlsym(lib, "BenchMod_Count"));
    mod.samples = reinterpret_cast<const double* (*)()>(dlsym(lib, "BenchMod_Samples"));
    host->State().viewMode = kViewGame;  // the game view, as after the phone's switch

    ParseThroughput(hub->Context(), mod);

    sim::SimPhone phone;
    std::atomic<bool> accepted{false};
    // The lambda captures nothing, so it converts to a plain function pointer; the flag travels
    // through the user pointer.
    hub->AddListener(
        [](int e, void* u) {
            if (e == kEventAccepted) static_cast<std::atomic<bool>*>(u)->store(true);
        },
        &accepted);
    host->State().pin = 1234;
    if (hub->Connect(u"127.0.0.1", phone.PortText().c_str()) != 0) {
        std::printf("connect failed\n");
        return 1;
    }
    // Waits for the accepted event for at most 300 x 10 ms = 3 s.
    for (int i = 0; i < 300 && !accepted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    host->State().viewMode = kViewGame;
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    // The source port stays 0, so bind picks a free one; the source address is the one given to
    // Connect.
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &from.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(settings.udpPort);
    bind(sock, reinterpret_cast<sockaddr*>(&from), sizeof from);

    RateRun(mod, sock, to, 80, static_cast<size_t>(80 * seconds80));
    // Rising rates, with 0.0 last for the unpaced run. At 50000 datagrams each, the 1000 per
    // second run takes about 50 s and the 100000 one about half a second.
    for (double rate : {1000.0, 5000.0, 20000.0, 50000.0, 100000.0, 0.0}) RateRun(mod, sock, to, rate, 50000);

    close(sock);
    hub->Disconnect();
    hub->Shutdown();
    fs::remove_all(dir);
    return 0;
}
