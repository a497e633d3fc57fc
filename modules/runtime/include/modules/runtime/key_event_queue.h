// A module's key-event queue: a first-in first-out list of the module's own
// integer codes, filled by its callbacks and timers and drained by a worker
// thread that polls every 10 ms (an append wakes nobody). One lock guards
// every access; the worker acts on a code only after releasing it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <modules/runtime/lock.h>

namespace modules::runtime {

// QueueBack's answer for an empty queue.
inline constexpr int32_t kQueueEmpty = -1;
// The worker's poll period.
inline constexpr std::chrono::milliseconds kWorkerPeriod{10};

class KeyEventQueue {
public:
    KeyEventQueue() { InitLock(section_); }
    KeyEventQueue(const KeyEventQueue&) = delete;
    KeyEventQueue& operator=(const KeyEventQueue&) = delete;

    void Clear();
    // Appends at the back. No size limit.
    void EnQueue(int32_t code);
    // The code at the back (the newest still queued), or kQueueEmpty; it
    // stays queued.
    int32_t QueueBack();
    // Removes and returns the code at the front; empty when there is none.
    std::optional<int32_t> TakeFront();
    size_t Size();

private:
    CriticalSection section_;
    std::deque<int32_t> codes_;
};

// The worker that drains a queue (the RunSendKey loop): wait one period, act
// on every queued code in order, wait again. Runs on a thread of its own
// from Start until Stop.
class KeyEventWorker {
public:
    using Action = std::function<void(int32_t code)>;

    KeyEventWorker() = default;
    ~KeyEventWorker() { Stop(); }
    KeyEventWorker(const KeyEventWorker&) = delete;
    KeyEventWorker& operator=(const KeyEventWorker&) = delete;

    // False when already running. The queue must outlive the worker's run.
    bool Start(KeyEventQueue& queue, Action action, std::chrono::milliseconds period = kWorkerPeriod);
    // Ends the thread after the action in progress; codes not yet taken stay
    // queued. Harmless when stopped. From the worker's own action it only
    // asks the loop to end; the next Stop, Start or the destructor joins it.
    void Stop();
    bool IsRunning();

private:
    void Run(KeyEventQueue& queue, const Action& action, std::chrono::milliseconds period);

    std::mutex mutex_;  // guards stop_ and thread_
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// The module-wide queue and worker: one of each per loaded module.
KeyEventQueue& ModuleQueue();
void ClearQueue();
void EnQueue(int32_t code);
int32_t QueueBack();
// The module's worker on ModuleQueue(), started in Mod_Init and stopped in
// Mod_Exit (or at the latest when the library unloads).
bool StartSendKeyWorker(KeyEventWorker::Action action);
void StopSendKeyWorker();

}  // namespace modules::runtime
