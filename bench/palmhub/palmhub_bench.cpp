// Phone link figures: parse throughput of mixed sensor blocks, heap
// allocations per sensor message, and the latency from a sensor datagram
// sent on loopback to the module callback that handles it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "host.h"
#include "palmhub.h"
#include "protocol.h"
#include "sim_phone.h"

namespace {
std::atomic<uint64_t> g_allocs{0};
}

void* operator new(size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

using namespace palmhub;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<uint64_t> g_calls{0};
std::atomic<int64_t> g_lastLatencyNs{-1};

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The accelerometer x carries the send time, so the callback can measure.
int OnAcc(double x, double, double) {
    g_calls.fetch_add(1, std::memory_order_relaxed);
    if (x > 1e6) g_lastLatencyNs.store(NowNs() - static_cast<int64_t>(x), std::memory_order_release);
    return 0;
}
void OnMotion(MotionData) { g_calls.fetch_add(1, std::memory_order_relaxed); }

std::vector<uint8_t> Msg(uint8_t type, size_t payload) {
    std::vector<uint8_t> p(payload, 0x40);
    return sim::MakeMessage(type, p);
}

void ParseThroughput(iPhoneHandler* host) {
    std::vector<uint8_t> block;
    size_t perBlock = 0;
    while (block.size() < 9000) {
        for (auto m : {Msg(MESSAGE_TYPE_ACCELEROMETER, 24), Msg(MESSAGE_TYPE_MOTION, 89),
                       Msg(MESSAGE_TYPE_ACCELEROMETER_PACKED, 3), Msg(MESSAGE_TYPE_MOTION_PACKED, 15)}) {
            block.insert(block.end(), m.begin(), m.end());
            ++perBlock;
        }
    }
    const int rounds = 20000;
    g_calls = 0;
    uint64_t allocsBefore = g_allocs.load();
    auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) ProcPacket(host, block.data(), block.size(), Channel::Sensor);
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    uint64_t allocs = g_allocs.load() - allocsBefore;
    double messages = double(rounds) * double(perBlock);
    std::printf("parse: %zu messages per %zu-byte block, %.1f M messages/s, %.3f allocations per message, %llu callbacks\n",
                perBlock, block.size(), messages / secs / 1e6, double(allocs) / messages,
                static_cast<unsigned long long>(g_calls.load()));
}

void LoopbackLatency(int samples) {
    sim::SimPhone phone;
    Palmhub* hub = Palmhub::GetInstance();
    std::atomic<bool> accepted{false};
    hub->AddListener([](int e, void* u) { if (e == 1) static_cast<std::atomic<bool>*>(u)->store(true); }, &accepted);
    hub->Host()->m_pin = 1234;
    if (hub->Connect(u"127.0.0.1", phone.PortText().c_str()) != 0) {
        std::printf("latency: connect failed\n");
        return;
    }
    for (int i = 0; i < 300 && !accepted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<double> us;
    us.reserve(samples);
    uint64_t allocsBefore = g_allocs.load();
    for (int i = 0; i < samples; ++i) {
        g_lastLatencyNs = -1;
        double stamp = static_cast<double>(NowNs());
        std::vector<uint8_t> p(24, 0);
        std::memcpy(p.data(), &stamp, 8);
        phone.SendDatagram(sim::MakeMessage(MESSAGE_TYPE_ACCELEROMETER, p), kUdpPort);
        auto until = Clock::now() + std::chrono::milliseconds(100);
        while (g_lastLatencyNs.load(std::memory_order_acquire) < 0 && Clock::now() < until) {
        }
        int64_t ns = g_lastLatencyNs.load();
        if (ns >= 0) us.push_back(ns / 1000.0);
    }
    (void)allocsBefore;
    hub->Disconnect();
    if (us.empty()) {
        std::printf("latency: no sample arrived\n");
        return;
    }
    std::sort(us.begin(), us.end());
    auto pct = [&](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
    std::printf("latency datagram->callback over loopback: %zu samples, p50 %.1f us, p99 %.1f us, max %.1f us\n",
                us.size(), pct(0.50), pct(0.99), us.back());
}

}  // namespace

int main(int argc, char** argv) {
    int samples = argc > 1 ? std::atoi(argv[1]) : 5000;
    iPhoneHandler* host = Palmhub::GetInstance()->Host();
    PluginCallbacks cb{};
    cb.version = 4;
    cb.Mod_OnAcclermeter = &OnAcc;
    cb.OnMotion = &OnMotion;
    host->RegisterPlugin(&cb);
    host->m_viewMode = 2;
    ParseThroughput(host);
    LoopbackLatency(samples);
    Palmhub::DestroyInstance();
    return 0;
}
