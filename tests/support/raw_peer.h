// A hostile phone for tests: a TCP listener on loopback that accepts every
// connection and then says nothing, or drips bytes one at a time, never
// finishing what a phone should say. It notes each connection it accepted
// and each one the other side ended.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testpeer {

// One thread runs a poll loop that alone touches the connection list: it accepts, reads and drips.
// Callers see only the counters, which that thread changes under mu_ and announces through cv_.
// The constructor binds the port and then starts the thread; the destructor wakes the loop through
// an eventfd and joins it before it closes any descriptor.
class RawPeer {
public:
    struct Options {
        std::string address = "127.0.0.1";
        uint16_t port = 0;          // 0: any free port
        std::vector<uint8_t> drip;  // sent one byte per interval to each connection; empty: silent
        int dripIntervalMs = 50;
    };

    explicit RawPeer(Options options) : opt_(std::move(options)) {
        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(opt_.port);
        inet_pton(AF_INET, opt_.address.c_str(), &a.sin_addr);
        // When bind or listen fails, port_ stays 0. Otherwise getsockname reads back the port,
        // which the kernel has picked if the option was 0.
        if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_, 8) == 0) {
            socklen_t len = sizeof a;
            getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin_port);
        }
        // Started in the body, not in the initialiser list: mu_, cv_ and the counters are declared
        // after thread_ and would not exist yet when Run uses them.
        thread_ = std::thread([this] { Run(); });
    }
    RawPeer() : RawPeer(Options{}) {}
    ~RawPeer() {
        // An eventfd takes an 8-byte count; a nonzero one makes it readable, which ends even a
        // poll without a time limit.
        const uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
        // Run uses conns_ and the descriptors until it returns, so the join must come before the
        // closes.
        thread_.join();
        for (const Conn& c : conns_) close(c.fd);
        close(listen_);
        close(wake_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Needs no lock: port_ is written only before the thread starts.
    uint16_t Port() const { return port_; }
    int Accepted() const {
        std::lock_guard<std::mutex> g(mu_);
        return accepted_;
    }
    int EndedByOther() const {
        std::lock_guard<std::mutex> g(mu_);
        return ended_;
    }
    // Bytes dripped so far, over all connections.
    size_t Dripped() const {
        std::lock_guard<std::mutex> g(mu_);
        return dripped_;
    }
    // The count only grows, so connections accepted before this call count too. False on time-out.
    bool WaitAccepted(int count, int timeoutMs) {
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return accepted_ >= count; });
    }
    bool WaitEndedByOther(int count, int timeoutMs) {
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return ended_ >= count; });
    }

private:
    struct Conn {
        int fd;
        size_t next = 0;  // next byte of the drip
    };

    void Run() {
        auto nextDrip = std::chrono::steady_clock::now();
        for (;;) {
            // Rebuilt each round: entry 0 is the wake-up, 1 the listener, and the connections
            // follow from 2.
            std::vector<pollfd> pf{{wake_, POLLIN, 0}, {listen_, POLLIN, 0}};
            for (const Conn& c : conns_) pf.push_back({c.fd, POLLIN, 0});
            int timeout = -1;
            if (!opt_.drip.empty() && !conns_.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    nextDrip - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
            }
            if (poll(pf.data(), pf.size(), timeout) < 0) continue;
            if (pf[0].revents) return;
            if (pf[1].revents & POLLIN) {
                const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    // Has no entry in pf until the next round, but may already get a drip byte in
                    // this one.
                    conns_.push_back({fd});
                    std::lock_guard<std::mutex> g(mu_);
                    ++accepted_;
                    cv_.notify_all();
                }
            }
            for (size_t i = 2; i < pf.size(); ++i) {
                if (!pf[i].revents) continue;
                uint8_t buf[4096];
                // What arrives is read and dropped, or the socket would stay readable and poll
                // would return at once every time. A result of 0 is an orderly close.
                const ssize_t n = recv(pf[i].fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
                // The other side hung up (or reset): this connection is over.
                for (size_t k = 0; k < conns_.size(); ++k) {
                    // Looked up by descriptor because erasing shifts positions: with A, B, C, once
                    // A is gone B sits at index 0 while its poll entry is still 3.
                    if (conns_[k].fd != pf[i].fd) continue;
                    close(conns_[k].fd);
                    conns_.erase(conns_.begin() + static_cast<long>(k));
                    break;
                }
                std::lock_guard<std::mutex> g(mu_);
                ++ended_;
                cv_.notify_all();
            }
            if (!opt_.drip.empty() && std::chrono::steady_clock::now() >= nextDrip) {
                for (Conn& c : conns_) {
                    if (c.next >= opt_.drip.size()) continue;
                    // MSG_NOSIGNAL turns a send to a closed connection into an error instead of a
                    // SIGPIPE that would end the test program. A byte that was not sent stays next
                    // in line.
                    if (send(c.fd, &opt_.drip[c.next], 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
                        ++c.next;
                        std::lock_guard<std::mutex> g(mu_);
                        ++dripped_;
                    }
                }
                // Counted from now, not from the missed time, so a late round is not followed by a
                // burst.
                nextDrip = std::chrono::steady_clock::now() + std::chrono::milliseconds(opt_.dripIntervalMs);
            }
        }
    }

    Options opt_;
    int listen_ = -1;
    int wake_ = -1;
    uint16_t port_ = 0;
    std::vector<Conn> conns_;  // the peer's thread only
    std::thread thread_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    int accepted_ = 0;
    int ended_ = 0;
    size_t dripped_ = 0;
};

}  // namespace testpeer
