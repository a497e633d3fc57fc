/*
 * Plays the phone's end on one background thread, which accepts, reads, splits the byte stream
 * into messages and answers, while the test's own thread sends, waits and reads back what arrived.
 * The builders at the top produce payloads and framed messages, and every TCP send ends in
 * SendRaw. One mutex guards the connection descriptor and the records, and a condition variable
 * wakes waiting calls after a change. The mutex is not recursive, so a method holding it must not
 * call another that takes it. EventLog has its own lock and shares nothing with SimPhone.
 */
#include "sim_phone.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "utf16.h"

namespace sim {

std::vector<uint8_t> MakeMessage(uint8_t type, const std::vector<uint8_t>& payload, int32_t lengthField) {
    std::vector<uint8_t> m(wire::kHeaderSize + payload.size());
    // Other values than -1 go into the header as they are, so a test can announce a length that
    // disagrees with the payload.
    int32_t len = lengthField == -1 ? static_cast<int32_t>(payload.size()) : lengthField;
    wire::Header{type, 1234.0, len}.Encode(m.data());
    std::copy(payload.begin(), payload.end(), m.begin() + wire::kHeaderSize);
    return m;
}

std::vector<uint8_t> MakeUdidPayload(const std::string& udid, uint16_t version, uint16_t oem) {
    wire::Udid u;
    std::memcpy(u.id, udid.data(), udid.size() < sizeof u.id ? udid.size() : sizeof u.id);
    u.appVersion = version;
    u.oemCode = oem;
    return Payload(u);
}

std::vector<uint8_t> TouchPayload(std::initializer_list<TouchPoint> points) {
    std::vector<uint8_t> p(1 + wire::kTouchPointSize * points.size());
    p[0] = static_cast<uint8_t>(points.size());
    uint8_t* at = p.data() + 1;
    for (const TouchPoint& t : points) {
        wire::EncodeTouchPoint(t, at);
        at += wire::kTouchPointSize;
    }
    return p;
}

std::vector<uint8_t> MotionPayload(const MotionData& motion) {
    std::vector<uint8_t> p(wire::kMotionSize);
    wire::EncodeMotion(motion, p.data());
    return p;
}

// The count is in UTF-16 units, not bytes: u"Hi" gives a count of 2 followed by 4 bytes, and a
// surrogate pair counts as 2.
std::vector<uint8_t> StringPayload(const std::u16string& text) {
    std::vector<uint8_t> p(wire::kStringCountSize + 2 * text.size());
    wire::WrU16(p.data(), static_cast<uint16_t>(text.size()));
    for (size_t i = 0; i < text.size(); ++i)
        wire::WrU16(p.data() + wire::kStringCountSize + 2 * i, static_cast<uint16_t>(text[i]));
    return p;
}

SimPhone::SimPhone() : SimPhone(Options{}) {}

SimPhone::SimPhone(Options options) : opt_(std::move(options)) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, opt_.listenAddress.c_str(), &a.sin_addr);
    a.sin_port = htons(opt_.listenPort);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 4) != 0)
        throw std::runtime_error("SimPhone: cannot listen");
    // With listenPort 0 the system picks the port at bind, so the real number has to be read back.
    socklen_t len = sizeof a;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, since the loop uses both descriptors at once. The socket already listens, so a
    // client may connect as soon as the constructor returns.
    thread_ = std::thread(&SimPhone::AcceptLoop, this);
}

SimPhone::~SimPhone() {
    stop_ = true;
    uint64_t one = 1;
    // The loop's poll has no timeout, so setting stop_ alone would leave join waiting; this write
    // wakes it. The descriptors are closed after the join because the loop uses them until then.
    ssize_t r = write(wakeFd_, &one, sizeof one);
    (void)r;
    thread_.join();
    if (connFd_ >= 0) close(connFd_);
    close(listenFd_);
    close(wakeFd_);
}

std::u16string SimPhone::PortText() const { return testtext::U16(std::to_string(port_)); }

void SimPhone::AcceptLoop() {
    uint8_t buf[65536];
    while (!stop_) {
        int fd;
        {
            std::lock_guard<std::mutex> g(mu_);
            fd = connFd_;
        }
        // Watches either the connection or the listener, so one client is served at a time and a
        // second waits in the backlog until the first is gone.
        pollfd pf[2] = {{fd >= 0 ? fd : listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(pf, 2, -1) < 0) continue;
        if (pf[1].revents) break;
        if (fd < 0) {
            int c = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            {
                std::lock_guard<std::mutex> g(mu_);
                connFd_ = c;
                connected_ = true;
            }
            cv_.notify_all();
            // Sent after the lock is released, because SendRaw takes it again. WaitConnected can
            // therefore return before the UDID has gone out.
            if (opt_.autoHandshake)
                SendMessage(wire::MESSAGE_TYPE_UDID,
                            MakeUdidPayload(opt_.udid, opt_.appVersion, opt_.oemCode));
            continue;
        }
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        // 0 means the peer closed or CloseConnection shut the socket down. Closing under the lock
        // keeps SendRaw from using a descriptor that is already closed.
        if (n <= 0) {
            std::lock_guard<std::mutex> g(mu_);
            close(connFd_);
            connFd_ = -1;
            connected_ = false;
            cv_.notify_all();
            continue;
        }
        OnBytes(buf, static_cast<size_t>(n));
    }
}

// TCP keeps no message borders, so one read may bring part of a message or several. A message of
// length 2 with one payload byte missing stays in pending_ until a later read completes it.
void SimPhone::OnBytes(const uint8_t* data, size_t length) {
    std::vector<Message> complete;
    {
        std::lock_guard<std::mutex> g(mu_);
        auto now = Clock::now();
        raw_.insert(raw_.end(), data, data + length);
        pending_.insert(pending_.end(), data, data + length);
        while (pending_.size() >= wire::kHeaderSize) {
            wire::Header h = wire::Header::Decode(pending_.data());
            // A negative length gives no place where the next message could start, so the buffered
            // bytes are dropped; raw_ still holds them.
            if (h.length < 0) {
                pending_.clear();
                break;
            }
            size_t total = wire::kHeaderSize + static_cast<size_t>(h.length);
            if (pending_.size() < total) break;
            Message m;
            m.type = h.type;
            m.length = h.length;
            m.bytes.assign(pending_.begin(), pending_.begin() + static_cast<long>(total));
            m.arrival = now;
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(total));
            messages_.push_back(m);
            // Replies are sent from this second list once the lock is released.
            complete.push_back(std::move(m));
        }
    }
    cv_.notify_all();
    if (!opt_.autoHandshake) return;
    for (const Message& m : complete) {
        if (m.type == wire::MESSAGE_TYPE_PIN && m.length >= static_cast<int32_t>(wire::kU16PayloadSize)) {
            // The PIN: answer with the verdict.
            int pin = wire::RdU16(m.payload());
            // The PIN travels as 16 bits, so the expected one is cut the same way: 70000 is
            // compared as 4464.
            SendMessage(wire::MESSAGE_TYPE_CONNECT,
                        {static_cast<uint8_t>(pin == (opt_.expectedPin & 0xFFFF) ? 1 : 0)});
        }
    }
}

bool SimPhone::WaitConnected(int timeoutMs) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return connected_; });
}

// Counts everything since construction, so waiting for a new message takes the earlier count plus
// one.
bool SimPhone::WaitForMessages(uint8_t type, size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
        size_t n = 0;
        for (const Message& m : messages_) n += m.type == type;
        return n >= count;
    });
}

std::vector<Message> SimPhone::Messages() const {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

std::vector<Message> SimPhone::MessagesOfType(uint8_t type) const {
    std::vector<Message> out;
    for (const Message& m : Messages())
        if (m.type == type) out.push_back(m);
    return out;
}

std::vector<uint8_t> SimPhone::RawBytes() const {
    std::lock_guard<std::mutex> g(mu_);
    return raw_;
}

// Holding the lock for the whole loop keeps messages from the test and the background thread from
// mixing, even when send takes only part of the bytes.
bool SimPhone::SendRaw(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    if (connFd_ < 0) return false;
    size_t off = 0;
    while (off < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and end the test process.
        ssize_t n = send(connFd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

bool SimPhone::SendMessage(uint8_t type, const std::vector<uint8_t>& payload) {
    return SendRaw(MakeMessage(type, payload));
}

void SimPhone::CloseConnection() {
    std::lock_guard<std::mutex> g(mu_);
    // Only shuts down; the background thread then reads the end of the stream and closes the
    // descriptor itself.
    if (connFd_ >= 0) shutdown(connFd_, SHUT_RDWR);
}

bool SimPhone::SendDatagram(const std::vector<uint8_t>& bytes, uint16_t toPort,
                            const std::string& fromAddress) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, fromAddress.c_str(), &from.sin_addr);
    // Binding sets the sender address the receiver sees; port 0 lets the system choose the source
    // port.
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(toPort);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ok = ok && sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                   static_cast<ssize_t>(bytes.size());
    close(s);
    return ok;
}

void EventLog::Callback(int event, void* user) {
    auto* self = static_cast<EventLog*>(user);
    {
        std::lock_guard<std::mutex> g(self->mu_);
        self->events_.emplace_back(event, Clock::now());
    }
    self->cv_.notify_all();
}

std::vector<int> EventLog::Events() const {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<int> out;
    for (auto& e : events_) out.push_back(e.first);
    return out;
}

// Searches the whole history, so an event from before the call counts at once. The time given is
// that of the first match, and on timeout it is left untouched.
bool EventLog::WaitFor(int event, int timeoutMs, Clock::time_point* when) {
    std::unique_lock<std::mutex> lk(mu_);
    bool ok = cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
        for (auto& e : events_)
            if (e.first == event) return true;
        return false;
    });
    if (ok && when)
        for (auto& e : events_)
            if (e.first == event) {
                *when = e.second;
                break;
            }
    return ok;
}

size_t EventLog::Count(int event) const {
    std::lock_guard<std::mutex> g(mu_);
    size_t n = 0;
    for (auto& e : events_) n += e.first == event;
    return n;
}

}  // namespace sim
