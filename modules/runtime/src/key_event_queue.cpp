/*
 * Codes appended by EnQueue wait in a deque until Run, on the worker's thread, takes them with
 * TakeFront and hands each to the action. Start and Stop steer that thread through stop_ and
 * thread_ under mutex_, which is free during joins and actions. The free functions at the end
 * forward to the one queue and worker in ModuleWide().
 */
#include <modules/runtime/key_event_queue.h>

#include <utility>

#include "module_state.h"

namespace modules::runtime {

void KeyEventQueue::Clear() {
    SectionLock lock(section_);
    codes_.clear();
}

void KeyEventQueue::EnQueue(int32_t code) {
    SectionLock lock(section_);
    codes_.push_back(code);
}

int32_t KeyEventQueue::QueueBack() {
    SectionLock lock(section_);
    return codes_.empty() ? kQueueEmpty : codes_.back();
}

std::optional<int32_t> KeyEventQueue::TakeFront() {
    SectionLock lock(section_);
    if (codes_.empty()) return std::nullopt;
    const int32_t code = codes_.front();
    codes_.pop_front();
    return code;
}

size_t KeyEventQueue::Size() {
    SectionLock lock(section_);
    return codes_.size();
}

bool KeyEventWorker::Start(KeyEventQueue& queue, Action action, std::chrono::milliseconds period) {
    std::unique_lock lock(mutex_);
    if (thread_.joinable()) {
        if (!stop_) return false;
        // Asked to end from its own action: finish that before starting anew.
        std::thread old = std::move(thread_);
        // The old thread needs mutex_ to see stop_ and return, so joining it with the mutex held
        // would deadlock.
        lock.unlock();
        old.join();
        lock.lock();
        // Another Start may have run while the mutex was free; assigning over its joinable thread
        // would terminate the process.
        if (thread_.joinable()) return false;
    }
    stop_ = false;
    thread_ = std::thread([this, &queue, action = std::move(action), period] { Run(queue, action, period); });
    return true;
}

void KeyEventWorker::Stop() {
    std::unique_lock lock(mutex_);
    stop_ = true;
    wake_.notify_all();
    // A thread cannot join itself, so a Stop from the action leaves thread_ joinable.
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    std::thread worker = std::move(thread_);
    lock.unlock();
    worker.join();
}

bool KeyEventWorker::IsRunning() {
    std::lock_guard lock(mutex_);
    return thread_.joinable() && !stop_;
}

void KeyEventWorker::Run(KeyEventQueue& queue, const Action& action, std::chrono::milliseconds period) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (wake_.wait_for(lock, period, [this] { return stop_; })) return;
        lock.unlock();
        // The queue's lock is held only inside TakeFront, never over an action.
        while (auto code = queue.TakeFront()) {
            if (action) action(*code);
            // With 5, 6, 7 queued and Stop called during 5, the loop ends here and 6 and 7 stay
            // queued.
            std::lock_guard check(mutex_);
            if (stop_) return;
        }
        lock.lock();
    }
}

KeyEventQueue& ModuleQueue() { return ModuleWide().queue; }
void ClearQueue() { ModuleQueue().Clear(); }
void EnQueue(int32_t code) { ModuleQueue().EnQueue(code); }
int32_t QueueBack() { return ModuleQueue().QueueBack(); }

bool StartSendKeyWorker(KeyEventWorker::Action action) {
    // The period stays at its default, kWorkerPeriod.
    return ModuleWide().worker.Start(ModuleQueue(), std::move(action));
}
void StopSendKeyWorker() { ModuleWide().worker.Stop(); }

}  // namespace modules::runtime
