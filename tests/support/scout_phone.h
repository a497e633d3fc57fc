// Simulated phone apps for the discovery library's tests and benchmarks.
// Each phone is a UDP socket on a loopback address of its own (127.0.0.N,
// or ::1) that sends announcements to the discovery port. The library holds
// that port itself, so the phones see its probes through a raw socket (the
// namespace's root may open one). Everything here broadcasts: use it only
// in a private network namespace (netns_guard.h).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <discovery/scout_wire.h>
#include <discovery/scoutnet.h>

namespace testscout {

using Clock = std::chrono::steady_clock;
using scoutnet::wire::Announcement;

// The i-th phone's address: 127.0.0.2 and up, 250 to a /24.
inline std::string PhoneAddress(int i) {
    return "127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 2);
}

class Phone {
public:
    Phone(std::string address, uint16_t port) : address_(std::move(address)), port_(port) {
        sockaddr_storage local{};
        socklen_t length = 0;
        if (!Resolve(address_, 0, &local, &length)) return;
        fd_ = socket(local.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&local), length) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Phone() {
        if (fd_ >= 0) close(fd_);
    }
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& address() const { return address_; }

    // Any bytes to `to` at the discovery port; by default broadcast.
    bool SendBytes(const std::vector<uint8_t>& bytes, const std::string& to = "255.255.255.255") {
        sockaddr_storage peer{};
        socklen_t length = 0;
        if (fd_ < 0 || !Resolve(to, port_, &peer, &length)) return false;
        return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer), length) ==
               static_cast<ssize_t>(bytes.size());
    }
    bool Announce(const Announcement& a, const std::string& to = "255.255.255.255") {
        return SendBytes(a.Encode(), to);
    }

    static bool Resolve(const std::string& text, uint16_t port, sockaddr_storage* out, socklen_t* length) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(out);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(out);
        if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port);
            *length = sizeof *v4;
            return true;
        }
        if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port);
            *length = sizeof *v6;
            return true;
        }
        return false;
    }

private:
    std::string address_;
    uint16_t port_;
    int fd_ = -1;
};

// The i-th crowd sender's address: 127.1.0.2 and up, 250 to a /24, apart
// from the phones' 127.0.0.0/16.
inline std::string CrowdAddress(int i) {
    return "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 2);
}

// Many senders through one socket: each datagram names its own source
// address (IP_PKTINFO), any address of 127.0.0.0/8 on lo, so thousands of
// senders cost one descriptor. IPv4 only; sends to 127.0.0.1 unless told.
class Crowd {
public:
    Crowd(uint16_t port, int senders, const Announcement& announcement)
        : port_(port), datagram_(announcement.Encode()) {
        for (int i = 0; i < senders; ++i) {
            in_addr a{};
            if (inet_pton(AF_INET, CrowdAddress(i).c_str(), &a) != 1) return;
            sources_.push_back(a);
        }
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    ~Crowd() {
        Stop();
        if (fd_ >= 0) close(fd_);
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    bool ok() const { return fd_ >= 0; }
    size_t size() const { return sources_.size(); }
    std::string address(size_t i) const {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &sources_[i], text, sizeof text);
        return text;
    }
    uint64_t sent() const { return sent_.load(); }

    // One announcement from sender i.
    bool Send(size_t i, const char* to = "127.0.0.1") {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port_);
        if (fd_ < 0 || i >= sources_.size() || inet_pton(AF_INET, to, &peer.sin_addr) != 1) return false;
        iovec iov{datagram_.data(), datagram_.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr msg{};
        msg.msg_name = &peer;
        msg.msg_namelen = sizeof peer;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst = sources_[i];
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
        const bool ok = sendmsg(fd_, &msg, 0) == static_cast<ssize_t>(datagram_.size());
        sent_ += ok;
        return ok;
    }

    // The senders in turn, perSecond datagrams a second in all, until Stop.
    // A sender thread that falls behind drops the backlog past 20 ms rather
    // than bursting it.
    void Flood(int perSecond) {
        thread_ = std::thread([this, perSecond] {
            const auto start = Clock::now();
            uint64_t done = 0;
            const uint64_t slack = std::max(1, perSecond / 50);
            std::unique_lock<std::mutex> lk(mu_);
            for (size_t i = 0; !stop_; i = (i + 1) % sources_.size()) {
                const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                const uint64_t due = static_cast<uint64_t>(elapsed * perSecond);
                if (due > done + slack) done = due - slack;
                if (done >= due) {
                    cv_.wait_for(lk, std::chrono::milliseconds(1), [this] { return stop_; });
                    continue;
                }
                lk.unlock();
                Send(i);
                ++done;
                lk.lock();
            }
        });
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> g(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    uint16_t port_;
    std::vector<uint8_t> datagram_;
    std::vector<in_addr> sources_;
    int fd_ = -1;
    std::atomic<uint64_t> sent_{0};
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

// A UDP datagram the PC side broadcast to the discovery port.
struct SeenProbe {
    Clock::time_point at;
    std::string source;
    uint16_t sourcePort = 0;
    std::string destination;
    uint16_t destinationPort = 0;
    std::vector<uint8_t> payload;
};

// Sees every datagram broadcast to the port from the PC side (127.0.0.1,
// or 0.0.0.0 before a source is chosen); phones' own broadcasts are skipped.
class ProbeWatch {
public:
    explicit ProbeWatch(uint16_t port) : port_(port) {
        fd_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP);
    }
    ~ProbeWatch() {
        if (fd_ >= 0) close(fd_);
    }
    ProbeWatch(const ProbeWatch&) = delete;
    ProbeWatch& operator=(const ProbeWatch&) = delete;
    bool ok() const { return fd_ >= 0; }

    bool Next(SeenProbe* out, std::chrono::milliseconds timeout) {
        const auto end = Clock::now() + timeout;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left < 0 || fd_ < 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            uint8_t packet[2048];
            const ssize_t n = recv(fd_, packet, sizeof packet, MSG_DONTWAIT);
            const auto at = Clock::now();
            if (n < 20) continue;
            const size_t ipHeader = (packet[0] & 0x0F) * 4u;
            if (packet[9] != IPPROTO_UDP || static_cast<size_t>(n) < ipHeader + 8) continue;
            const uint8_t* udp = packet + ipHeader;
            SeenProbe seen;
            seen.at = at;
            seen.source = Text(packet + 12);
            seen.destination = Text(packet + 16);
            seen.sourcePort = static_cast<uint16_t>((udp[0] << 8) | udp[1]);
            seen.destinationPort = static_cast<uint16_t>((udp[2] << 8) | udp[3]);
            if (seen.destination != "255.255.255.255" || seen.destinationPort != port_) continue;
            if (seen.source != "127.0.0.1" && seen.source != "0.0.0.0") continue;
            seen.payload.assign(udp + 8, static_cast<const uint8_t*>(packet) + n);
            *out = std::move(seen);
            return true;
        }
    }

private:
    static std::string Text(const uint8_t* address) {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, address, text, sizeof text);
        return text;
    }
    uint16_t port_;
    int fd_ = -1;
};

// Many phones at once: each answers every probe with its announcement
// (sent to the prober's address) and may also announce by broadcast on a
// period of its own. Records when each phone first sent.
class Fleet {
public:
    Fleet(uint16_t port, const std::vector<std::pair<std::string, Announcement>>& phones)
        : watch_(port), firstSent_(phones.size()) {
        for (const auto& [address, announcement] : phones) {
            phones_.push_back(std::make_unique<Phone>(address, port));
            announcements_.push_back(announcement);
        }
        for (auto& t : firstSent_) t.store(0);
    }
    ~Fleet() { Stop(); }
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    bool ok() const {
        if (!watch_.ok()) return false;
        for (const auto& p : phones_)
            if (!p->ok()) return false;
        return true;
    }
    size_t size() const { return phones_.size(); }
    const Phone& phone(size_t i) const { return *phones_[i]; }
    // The steady-clock time (ns since its epoch) of phone i's first send; 0: none yet.
    int64_t FirstSentNs(size_t i) const { return firstSent_[i].load(); }
    int probesSeen() const { return probes_.load(); }

    void AnswerProbes() {
        threads_.emplace_back([this] {
            SeenProbe probe;
            while (!stop_.load()) {
                if (!watch_.Next(&probe, std::chrono::milliseconds(50))) continue;
                ++probes_;
                const std::string to = probe.source == "0.0.0.0" ? "127.0.0.1" : probe.source;
                for (size_t i = 0; i < phones_.size(); ++i) Send(i, to);
            }
        });
    }

    // Every phone broadcasts once per period, the phones' phases spread
    // evenly over it.
    void AnnounceEvery(std::chrono::milliseconds period) {
        threads_.emplace_back([this, period] {
            const auto start = Clock::now();
            const size_t n = phones_.size();
            for (uint64_t k = 0; !stop_.load(); ++k) {
                const size_t i = k % n;
                const auto due = start + period * (k / n) + period * i / n;
                std::unique_lock<std::mutex> lk(mu_);
                if (cv_.wait_until(lk, due, [this] { return stop_.load(); })) break;
                lk.unlock();
                Send(i, "255.255.255.255");
            }
        });
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> g(mu_);
            stop_.store(true);
        }
        cv_.notify_all();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

private:
    void Send(size_t i, const std::string& to) {
        const int64_t now = Clock::now().time_since_epoch().count();
        int64_t none = 0;
        firstSent_[i].compare_exchange_strong(none, now);
        phones_[i]->Announce(announcements_[i], to);
    }

    ProbeWatch watch_;
    std::vector<std::unique_ptr<Phone>> phones_;
    std::vector<Announcement> announcements_;
    std::vector<std::atomic<int64_t>> firstSent_;
    std::atomic<int> probes_{0};
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::thread> threads_;
};

// One callback as the library raised it.
struct Event {
    TaviDevEnumCBType kind;
    std::u16string text[5];
    std::string ip;
    std::string port;
    int flag;
    Clock::time_point at;
};

// Records every callback; register it with itself as the user pointer.
class EventLog {
public:
    static void Callback(TaviDevEnumCBType kind, const char16_t* t1, const char16_t* t2, const char16_t* t3,
                         const char16_t* t4, const char16_t* t5, const char* ip, const char* port, int flag,
                         void* user) {
        Event e{kind, {t1, t2, t3, t4, t5}, ip, port, flag, Clock::now()};
        auto* log = static_cast<EventLog*>(user);
        {
            std::lock_guard<std::mutex> g(log->mu_);
            log->events_.push_back(std::move(e));
        }
        log->cv_.notify_all();
    }

    std::vector<Event> Events() const {
        std::lock_guard<std::mutex> g(mu_);
        return events_;
    }
    size_t Count(TaviDevEnumCBType kind) const {
        std::lock_guard<std::mutex> g(mu_);
        size_t n = 0;
        for (const Event& e : events_) n += e.kind == kind;
        return n;
    }
    // Waits until at least n events of this kind came; false on time-out.
    bool WaitCount(TaviDevEnumCBType kind, size_t n, std::chrono::milliseconds timeout) const {
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, timeout, [&] {
            size_t seen = 0;
            for (const Event& e : events_) seen += e.kind == kind;
            return seen >= n;
        });
    }
    void Clear() {
        std::lock_guard<std::mutex> g(mu_);
        events_.clear();
    }

private:
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<Event> events_;
};

}  // namespace testscout
