/*
 * Runs discovery on one thread: it listens for announcements, keeps the device table and tells
 * registered callbacks what was added, changed or removed. Run repeats Cycle, which opens the
 * sockets, probes, and passes datagrams through Receive to the table until a socket fails or Stop
 * is called. The callback list and the table are guarded by mu_, which stays locked during
 * callbacks. Stop signals through quit_ and the eventfd, then waits for ended_.
 */
#include "scout.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "log.h"
#include "net.h"
#include "record.h"

namespace scoutnet {

// The object must be owned by a shared_ptr from the outset, because Start calls shared_from_this
// to give the thread its own reference. Null when the eventfd could not be made, since Stop could
// not wake the thread without it.
std::shared_ptr<Scout> Scout::Create(const ScoutSettings& settings) {
    std::shared_ptr<Scout> scout(new Scout(settings));
    if (scout->wakeFd_ < 0) return nullptr;
    return scout;
}

Scout::Scout(const ScoutSettings& settings)
    : settings_(settings), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), table_(settings.maxDevices) {}

Scout::~Scout() {
    // Only reached once the thread is gone or left behind by Stop: the
    // thread holds the object while it runs.
    if (thread_.joinable()) thread_.detach();
    CloseAll(&sockets_);
    if (wakeFd_ >= 0) close(wakeFd_);
}

// A listener is the pair of callback and user: the same pair again gives -2, while the same
// callback with another user is a separate entry.
int Scout::RegisterEvent(TaviDevEnumCB callback, void* user) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    for (const Listener& l : listeners_)
        if (l.callback == callback && l.user == user) return -2;
    listeners_.push_back({callback, user});
    return 0;
}

void Scout::UnregisterEvent(TaviDevEnumCB callback, void* user) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    std::erase_if(listeners_, [&](const Listener& l) { return l.callback == callback && l.user == user; });
}

// An object starts once: started_ is never cleared, so a second call returns -2 even after Stop.
// When the thread cannot be created the result is -3, and Start may be tried again.
int Scout::Start(int expiryMs, int retryMs, const char* port) {
    std::lock_guard<std::mutex> g(startMu_);
    if (started_.load()) return -2;
    std::memset(port_, 0, sizeof port_);
    // A longer port text is cut to fit, and the zeroed last byte ends it.
    if (port != nullptr) std::memcpy(port_, port, strnlen(port, sizeof port_ - 1));
    // Set before the thread exists and not changed while it runs, so the thread reads these and
    // port_ without a lock.
    expiryMs_ = expiryMs;
    retryMs_ = retryMs;
    try {
        thread_ = std::thread(&Scout::Run, shared_from_this());
    } catch (...) {
        std::memset(port_, 0, sizeof port_);
        return -3;
    }
    started_.store(true);
    return 0;
}

void Scout::Stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> g(startMu_);
        if (!started_.load()) return;
        // The flag is set before the wake-up, so a thread that wakes finds it set. The eventfd is
        // never read, so it stays readable and later polls return at once too.
        quit_.store(true);
        const uint64_t one = 1;
        (void)!write(wakeFd_, &one, sizeof one);
        // Moving the handle out under the lock lets just one caller wait for the thread; a second
        // Stop finds it not joinable and returns without waiting.
        thread = std::move(thread_);
    }
    if (!thread.joinable()) return;
    // A callback that destroys its object: the thread ends by itself once
    // the callback returns.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
        return;
    }
    std::unique_lock<std::mutex> lk(endMu_);
    // std::thread has no timed join, so the bounded wait is on ended_, which Run sets as its last
    // step. Once it is set, the join below is short.
    const bool ended =
        endCv_.wait_for(lk, std::chrono::milliseconds(settings_.stopWaitMs), [&] { return ended_; });
    lk.unlock();
    if (ended) {
        thread.join();
    } else {
        SCOUT_ERROR("scoutnet: discovery thread still busy in a callback; left to end on its own\n");
        thread.detach();
    }
}

void Scout::GetDevList(TaviDevInfo** list, int* count) {
    if (list != nullptr) *list = nullptr;
    if (count != nullptr) *count = 0;
    // The outputs are cleared first, so every early return, also a failed allocation, leaves a
    // null list and a count of 0.
    if (list == nullptr || count == nullptr || !started_.load()) return;
    std::lock_guard<std::recursive_mutex> g(mu_);
    if (table_.empty()) return;
    auto* out = new (std::nothrow) TaviDevInfo[table_.size()]();
    if (out == nullptr) return;
    // Copied under the lock, so the caller gets a consistent snapshot that later changes do not
    // touch. The caller owns it and returns it through FreeDevList.
    table_.CopyTo(out);
    *list = out;
    *count = static_cast<int>(table_.size());
}

void Scout::FreeDevList(TaviDevInfo* list) { delete[] list; }

// ---------------------------------------------------------------------------
// The discovery thread

void Scout::Run(std::shared_ptr<Scout> self) {
    pthread_setname_np(pthread_self(), "scoutnet");
    // A cycle ends only on a failure or on quit, so retryMs_ is the pause before the sockets are
    // opened again.
    while (!self->Quitting()) {
        self->Cycle();
        if (self->WaitForQuit(self->retryMs_)) break;
    }
    {
        // Set under endMu_, so the change cannot fall between Stop's test of ended_ and its sleep,
        // where the notification would be lost.
        std::lock_guard<std::mutex> g(self->endMu_);
        self->ended_ = true;
    }
    self->endCv_.notify_all();
}

bool Scout::WaitForQuit(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
    pollfd wake{wakeFd_, POLLIN, 0};
    while (!Quitting()) {
        // Worked out again on each pass, so an interrupted poll waits only for the remainder. A
        // negative ms counts as 0.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        (void)poll(&wake, 1, static_cast<int>(left));
    }
    return Quitting();
}

// Whatever ends the cycle, a failed open, a failed poll, a broken socket or quit, it leaves
// through CleanUp, so the next one starts with no sockets and an empty table.
void Scout::Cycle() {
    if (OpenListeners(port_, &sockets_)) {
        SendProbe(port_);
        uint32_t lastProbe = TickCount();
        lastAged_ = lastProbe;
        // The sockets in the order they were bound, then the wake-up.
        std::vector<pollfd> fds;
        for (int s : sockets_) fds.push_back({s, POLLIN, 0});
        fds.push_back({wakeFd_, POLLIN, 0});
        for (;;) {
            // The signed difference survives the wrap of the tick: from 0xFFFFFF00 to 0x00000100
            // it is 512 ms. The test runs once per pass, so a probe can be late by about one wait.
            if (static_cast<int32_t>(TickCount() - lastProbe) > settings_.probeIntervalMs) {
                SendProbe(port_);
                lastProbe = TickCount();
            }
            const int n = poll(fds.data(), fds.size(), settings_.waitMs);
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // Tested before any socket is read, since the wake-up entry has no handling of its own
            // in the loop below.
            if (Quitting()) break;
            if (n == 0) {
                Age(TickCount());
                continue;
            }
            bool failed = false;
            // fds and sockets_ share their indices, and the wake-up entry lies beyond this range.
            // Each readable socket gives one datagram per pass, so a busy one cannot starve the
            // others.
            for (size_t i = 0; i < sockets_.size() && !failed; ++i) {
                const short events = fds[i].revents;
                if (events & POLLIN)
                    failed = !Receive(sockets_[i]);
                else if (events & (POLLERR | POLLHUP | POLLNVAL))
                    failed = true;
            }
            if (failed || Quitting()) break;
            // Devices expire even while datagrams keep every wait short.
            const uint32_t now = TickCount();
            if (static_cast<int32_t>(now - lastAged_) >= settings_.waitMs) Age(now);
        }
    }
    CleanUp();
}

bool Scout::Receive(int socket) {
    uint8_t buffer[wire::kMaxDatagram];
    size_t length = 0;
    sockaddr_storage sender{};
    switch (ReceiveOne(socket, buffer, sizeof buffer, &length, &sender)) {
    // Only a socket failure returns false and ends the cycle. A bad datagram is dropped with true,
    // so a stray sender cannot clear the table.
    case Receipt::Failed: return false;
    case Receipt::Nothing: return true;
    case Receipt::Oversize:
        // Not an announcement; dropping it keeps the table and the cycle.
        SCOUT_DEBUG("scoutnet: datagram longer than %zu bytes dropped\n", sizeof buffer);
        return true;
    case Receipt::Datagram: break;
    }
    std::string address;
    if (!AddressText(sender, &address)) {
        if (!address.empty())
            SCOUT_DEBUG("scoutnet: address %s too long, datagram dropped\n", address.c_str());
        return true;
    }
    // Taken before the lock, so time spent waiting for mu_ does not make the device look more
    // recently heard.
    const uint32_t heard = TickCount();
    wire::Announcement announcement;
    if (!wire::Announcement::Decode(buffer, length, &announcement)) return true;
    TaviDevInfo record;
    if (!MakeDeviceInfo(announcement, address, &record)) {
        SCOUT_DEBUG("scoutnet: invalid text from %s dropped\n", address.c_str());
        return true;
    }

    // Held through Raise, so callbacks arrive in the order of the table's changes. A callback may
    // call back into this object on the same thread, but other threads wait in GetDevList until it
    // returns.
    std::lock_guard<std::recursive_mutex> g(mu_);
    TaviDevInfo entry;
    switch (table_.Put(record, heard, &entry)) {
    case DeviceTable::Outcome::Added:
        SCOUT_DEBUG("scoutnet: added %s\n", entry.ip);
        Raise(TaviDevAdded, entry);
        break;
    case DeviceTable::Outcome::Changed:
        SCOUT_DEBUG("scoutnet: changed %s\n", entry.ip);
        Raise(TaviDevChanged, entry);
        break;
    // A repeat with nothing new raises no event.
    case DeviceTable::Outcome::Renewed: break;
    case DeviceTable::Outcome::Full:
        SCOUT_DEBUG("scoutnet: table full, %s dropped\n", address.c_str());
        break;
    }
    return true;
}

void Scout::Age(uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    // Both callers in Cycle come through here, so the busy path counts its next interval from the
    // latest ageing, whichever path ran it.
    lastAged_ = now;
    table_.Age(now, expiryMs_, [this](const TaviDevInfo& entry) {
        SCOUT_DEBUG("scoutnet: removed %s\n", entry.ip);
        Raise(TaviDevRemoved, entry);
    });
}

void Scout::Raise(TaviDevEnumCBType kind, const TaviDevInfo& e) {
    // By index: a callback that (against the rules) changes the list
    // cannot make this walk run off its end.
    for (size_t i = 0; i < listeners_.size(); ++i) {
        // Once stopping, no callback starts: the owner may be going away.
        if (Quitting()) return;
        // A copy, because a callback that registers or unregisters can move the vector's elements
        // while the call is still using them.
        const Listener l = listeners_[i];
        if (l.callback == nullptr) continue;
        l.callback(kind, e.text[0], e.text[1], e.text[2], e.text[3], e.text[4], e.ip, e.port, e.flag, l.user);
    }
}

void Scout::CleanUp() {
    // The table goes without callbacks: a consumer sees the next cycle's
    // devices as added again.
    std::lock_guard<std::recursive_mutex> g(mu_);
    // Closed here rather than in the destructor, so the port is free during the retry pause.
    CloseAll(&sockets_);
    table_.Clear();
}

}  // namespace scoutnet
