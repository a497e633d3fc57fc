// The host side of the simulated joystick bus for tests: listens on
// "padforge-host" in a runtime folder, records what every joystick plugged
// there reports (plug with descriptors, input and feature reports, unplug,
// and the pid of the process behind it), and sends output reports to a
// joystick. Header-only; link tavi::padway_api.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <padway/simhost_wire.h>

namespace testhost {

// type and port are copied from the record's header; payload holds the bytes after it and may be
// empty.
struct Record {
    int connection = 0;  // which joystick connection, in order of arrival
    pid_t pid = 0;       // the process that plugged it
    uint8_t type = 0;
    uint8_t port = 0;
    std::vector<uint8_t> payload;
};

class SimHost {
public:
    // The socket is already listening when the constructor returns, so a joystick can connect
    // before the thread first polls. Failure to set it up shows only in ok().
    explicit SimHost(const std::string& runtimeDir) {
        path_ = runtimeDir + "/" + padway::simhost::kHostSocketName;
        // SOCK_SEQPACKET keeps message boundaries, so one recv in Read yields one whole record and
        // no reassembly is needed.
        listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
        ::unlink(path_.c_str());
        // bind refuses a path that already exists, hence the unlink just before it.
        ok_ = listen_ >= 0 && ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::listen(listen_, 16) == 0;
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        // Started last, because Run polls both descriptors.
        thread_ = std::thread([this] { Run(); });
    }
    // The write makes wake_ readable, which ends Run. The join must come before the closes, so
    // that the thread never polls a closed descriptor; after it, conns_ needs no lock.
    ~SimHost() {
        uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        thread_.join();
        for (const Conn& c : conns_) ::close(c.fd);
        ::close(listen_);
        ::close(wake_);
        ::unlink(path_.c_str());
    }
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    bool ok() const { return ok_; }

    // Returns a copy made under the lock, so the caller can walk it while the thread goes on
    // appending.
    std::vector<Record> Records() const {
        std::lock_guard<std::mutex> g(mu_);
        return records_;
    }
    std::vector<Record> Records(uint8_t type) const {
        std::vector<Record> out;
        // Moving out of r is harmless to records_, since the loop runs over a temporary copy.
        for (Record& r : Records())
            if (r.type == type) out.push_back(std::move(r));
        return out;
    }
    // Waits until at least n records of the type arrived.
    bool WaitFor(uint8_t type, size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock<std::mutex> g(mu_);
        // Counts from the first record on, including those that came before the call: to wait for
        // a second plug, pass 2, not 1.
        return cv_.wait_for(g, timeout, [&] {
            size_t k = 0;
            for (const Record& r : records_) k += r.type == type;
            return k >= n;
        });
    }
    // An output report to the joystick on port; false when none is plugged there.
    bool SendOutput(uint8_t port, const std::vector<uint8_t>& report) {
        std::lock_guard<std::mutex> g(mu_);
        for (const Conn& c : conns_) {
            if (c.port != port || c.fd < 0) continue;
            const std::vector<uint8_t> r = padway::simhost::MakeRecord(padway::simhost::kRecordOutput, port,
                                                                       report.data(), report.size());
            // MSG_NOSIGNAL turns a send to a joystick that has just gone into a false result
            // instead of a SIGPIPE that would end the process.
            return ::send(c.fd, r.data(), r.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(r.size());
        }
        return false;
    }

private:
    struct Conn {
        int fd;
        int index;
        pid_t pid;
        uint8_t port;
    };

    void Run() {
        for (;;) {
            // Rebuilt each round, so connections added or dropped in the last one are taken into
            // account. The lock covers only the copying: held across the endless poll, it would
            // block Records and SendOutput.
            std::vector<pollfd> p{{wake_, POLLIN, 0}, {listen_, POLLIN, 0}};
            {
                std::lock_guard<std::mutex> g(mu_);
                for (const Conn& c : conns_) p.push_back({c.fd, POLLIN, 0});
            }
            if (::poll(p.data(), p.size(), -1) < 0) continue;
            if (p[0].revents != 0) return;
            if (p[1].revents & POLLIN) Accept();
            // Walks the list made before Accept, so a new connection is first read in the next
            // round. Testing for any event lets a hang-up reach Read too, which then drops the
            // connection.
            for (size_t i = 2; i < p.size(); ++i)
                if (p[i].revents != 0) Read(p[i].fd);
        }
    }
    void Accept() {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        ucred cred{};
        socklen_t len = sizeof cred;
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len);
        std::lock_guard<std::mutex> g(mu_);
        conns_.push_back({fd, static_cast<int>(conns_.size()), cred.pid, 0});
    }
    // Called only after poll reported fd, so recv does not hold up the thread; it runs before the
    // lock is taken.
    void Read(int fd) {
        uint8_t buf[padway::simhost::kMaxRecord];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        std::lock_guard<std::mutex> g(mu_);
        for (Conn& c : conns_) {
            if (c.fd != fd) continue;
            // Covers end of connection (0), an error (-1) and a record too short for its header.
            // The cast keeps the comparison signed; otherwise -1 would turn into a huge value and
            // pass as a full record.
            if (n < static_cast<ssize_t>(padway::simhost::kRecordHeaderSize)) {
                ::close(c.fd);  // the joystick has gone
                c.fd = -1;
                // Erasing invalidates c and the loop's iterators, so the return must follow at
                // once.
                std::erase_if(conns_, [](const Conn& k) { return k.fd < 0; });
                return;
            }
            Record r;
            r.connection = c.index;
            r.pid = c.pid;
            r.type = buf[0];
            r.port = buf[1];
            r.payload.assign(buf + padway::simhost::kRecordHeaderSize, buf + n);
            // Only a plug record sets the port that SendOutput searches for; until then it is 0.
            if (r.type == padway::simhost::kRecordPlug) c.port = r.port;
            records_.push_back(std::move(r));
            cv_.notify_all();
            return;
        }
    }

    std::string path_;
    int listen_ = -1;
    int wake_ = -1;
    bool ok_ = false;
    // Guards conns_ and records_, which the thread changes and callers read; mutable so that the
    // const readers can lock it.
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<Conn> conns_;
    std::vector<Record> records_;
    std::thread thread_;
};

}  // namespace testhost
