// The state of one discovery object and its thread. The exported class
// holds it through a shared pointer, and so does the thread: a thread
// left behind by a bounded stop (a callback that does not return) never
// runs into freed memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <discovery/scout_wire.h>

#include "device_table.h"

namespace scoutnet {

// Timings and limits of an object. The exported class always uses the
// defaults; tests and benchmarks may shorten the probe interval or move
// the limits.
struct ScoutSettings {
    int probeIntervalMs = wire::kProbeIntervalMs;
    int waitMs = wire::kWaitMs;
    // Bound on the wait for the thread when stopping: a thread still inside
    // a callback after this long is left to end on its own.
    int stopWaitMs = 30000;
    size_t maxDevices = wire::kMaxDevices;
};

class Scout : public std::enable_shared_from_this<Scout> {
public:
    static std::shared_ptr<Scout> Create(const ScoutSettings& settings = {});
    ~Scout();
    Scout(const Scout&) = delete;
    Scout& operator=(const Scout&) = delete;

    int RegisterEvent(TaviDevEnumCB callback, void* user);
    void UnregisterEvent(TaviDevEnumCB callback, void* user);
    int Start(int expiryMs, int retryMs, const char* port);
    // Sets the quit flag, wakes the thread from any wait and waits for it
    // (bounded). Returns at once from the discovery thread itself.
    void Stop();
    void GetDevList(TaviDevInfo** list, int* count);
    static void FreeDevList(TaviDevInfo* list);

    bool Started() const { return started_.load(); }

private:
    explicit Scout(const ScoutSettings& settings);
    static void Run(std::shared_ptr<Scout> self);
    void Cycle();
    // One datagram from a readable socket; false when the socket failed.
    bool Receive(int socket);
    void Age(uint32_t now);
    void Raise(TaviDevEnumCBType kind, const TaviDevInfo& entry);
    void CleanUp();
    // Waits up to ms or until Stop; true when told to quit.
    bool WaitForQuit(int ms);
    bool Quitting() const { return quit_.load(); }

    const ScoutSettings settings_;
    int wakeFd_ = -1;  // eventfd: Stop wakes every wait of the thread through it

    std::recursive_mutex mu_;  // the callback list and the table; callbacks may re-enter
    struct Listener {
        TaviDevEnumCB callback;
        void* user;
    };
    std::vector<Listener> listeners_;
    DeviceTable table_;

    std::mutex startMu_;  // Start and Stop, one at a time
    std::atomic<bool> started_{false};
    std::atomic<bool> quit_{false};
    std::thread thread_;
    char port_[wire::kPortChars] = {};
    int expiryMs_ = 0;
    int retryMs_ = 0;

    // Touched by the thread only.
    std::vector<int> sockets_;
    uint32_t lastAged_ = 0;

    std::mutex endMu_;
    std::condition_variable endCv_;
    bool ended_ = false;
};

}  // namespace scoutnet
