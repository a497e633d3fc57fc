#include "socket_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>

#include <platform/fdio.h>
#include <platform/utf.h>

PALMHUB_NS_BEGIN

namespace {

// Last resort for finding our own address: a UDP "connect" sends nothing, it
// only makes the kernel pick the outgoing interface. A documentation-range
// address, so no real host is ever named.
constexpr const char* kFallbackRouteProbe = "192.0.2.1";
constexpr int kConnectTimeoutMs = 20000;
constexpr int kSendTimeoutMs = 5000;

thread_local int t_lastError = 0;

void SetLastError(int wsa) { t_lastError = wsa; }

bool IsNull(const sockaddr_storage& a) {
    const auto* p = reinterpret_cast<const uint8_t*>(&a);
    for (size_t i = 0; i < sizeof a; ++i)
        if (p[i] != 0) return false;
    return true;
}

}  // namespace

int ErrnoToWsa(int err) {
    switch (err) {
    case EBADF:
    case ENOTSOCK: return kWsaNotSock;
    case ENETDOWN: return kWsaNetDown;
    case ENETUNREACH: return kWsaNetUnreach;
    case ENETRESET: return kWsaNetReset;
    case ECONNABORTED: return kWsaConnAborted;
    case ECONNRESET: return kWsaConnReset;
    case EPIPE:
    case ESHUTDOWN: return kWsaShutdown;
    case ETIMEDOUT:
    case EAGAIN: return kWsaTimedOut;
    case ECONNREFUSED: return kWsaConnRefused;
    case EHOSTDOWN: return kWsaHostDown;
    case EHOSTUNREACH: return kWsaHostUnreach;
    case ECANCELED: return kWsaCancelled;
    case EACCES: return kWsaAccessDenied;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    default: return 10000 + err;  // no Windows twin: keep it distinct
    }
}

bool IsDisconnectError(int code) {
    switch (code) {
    case kWsaNotSock:
    case kWsaNetDown:
    case kWsaNetUnreach:
    case kWsaNetReset:
    case kWsaConnAborted:
    case kWsaConnReset:
    case kWsaShutdown:
    case kWsaHostDown:
    case kWsaHostUnreach: return true;
    default: return false;
    }
}

std::string ToUtf8(const char16_t* text, size_t maxBytes) {
    std::string out = platform::ToUtf8(text);
    if (out.size() > maxBytes) {
        size_t cut = maxBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // whole characters
        out.resize(cut);
    }
    return out;
}

std::u16string FromAscii(const char* text) {
    std::u16string out;
    for (const char* p = text; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
    return out;
}

bool GetLocal_IP_Address(const char16_t* peer, std::u16string* text) {
    in_addr peerAddr{};
    if (inet_pton(AF_INET, ToUtf8(peer).c_str(), &peerAddr) != 1) {
        PalmLog("!!!GetLocal_IP_Address : error!!! \n");
        return false;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        PalmLog("!!!GetLocal_IP_Address : error!!! \n");
        return false;
    }
    bool found = false;
    for (ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
        if (ifa->ifa_addr == nullptr || ifa->ifa_addr->sa_family != AF_INET) continue;
        if (ifa->ifa_netmask == nullptr) continue;
        uint32_t addr = reinterpret_cast<sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr;
        uint32_t mask = reinterpret_cast<sockaddr_in*>(ifa->ifa_netmask)->sin_addr.s_addr;
        if (mask == 0) {
            PalmLog(".... g_dwMask == 0 \n");
            continue;
        }
        if ((addr & mask) == (peerAddr.s_addr & mask)) {
            char buf[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(ifa->ifa_addr)->sin_addr, buf, sizeof buf);
            *text = FromAscii(buf);
            PalmLog("************** GetLocal_IP_Address : %s\n", buf);
            found = true;
            break;
        }
    }
    freeifaddrs(list);
    if (!found) PalmLog("!!!GetLocal_IP_Address : error!!! \n");
    return found;
}

namespace {

bool IsLoopback(in_addr a) { return (ntohl(a.s_addr) >> 24) == 127; }

// The local address the kernel would send from towards `to`: a UDP
// "connect" sends nothing, it only asks the routing table.
bool RouteSource(in_addr to, in_addr* source) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in probe{};
    probe.sin_family = AF_INET;
    probe.sin_port = htons(7);
    probe.sin_addr = to;
    bool ok = false;
    if (connect(s, reinterpret_cast<sockaddr*>(&probe), sizeof probe) == 0) {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        ok = getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_addr.s_addr != 0;
        if (ok) *source = local.sin_addr;
    }
    close(s);
    return ok;
}

bool HostNameAddress(in_addr* out) {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || res == nullptr) return false;
    *out = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return out->s_addr != 0;
}

}  // namespace

bool GetLocalHostAddress(const char16_t* peer, std::u16string* text) {
    // On Linux the host name usually resolves to 127.0.0.1 or 127.0.1.1:
    // bound there, a channel can never reach a phone on the network. So a
    // loopback address is taken only for a peer on loopback; the routing
    // table is asked first, and the wildcard address is the last resort.
    in_addr peerAddr{};
    bool havePeer = peer != nullptr && inet_pton(AF_INET, ToUtf8(peer).c_str(), &peerAddr) == 1;
    bool loopbackOk = !havePeer || IsLoopback(peerAddr);
    in_addr probeTo{};
    if (havePeer)
        probeTo = peerAddr;
    else
        inet_pton(AF_INET, kFallbackRouteProbe, &probeTo);

    in_addr result{};
    in_addr candidate{};
    if (RouteSource(probeTo, &candidate) && (loopbackOk || !IsLoopback(candidate)))
        result = candidate;
    else if (HostNameAddress(&candidate) && (loopbackOk || !IsLoopback(candidate)))
        result = candidate;
    char buf[INET_ADDRSTRLEN] = "0.0.0.0";
    inet_ntop(AF_INET, &result, buf, sizeof buf);
    *text = FromAscii(buf);
    return true;
}

bool GetAddressInfo(const char16_t* peer, const char16_t* host, const char16_t* port,
                    sockaddr_storage* address) {
    std::u16string hostText;
    if (host == nullptr || *host == 0) {
        if (peer == nullptr || !GetLocal_IP_Address(peer, &hostText)) GetLocalHostAddress(peer, &hostText);
        host = hostText.c_str();
    }
    if (port == nullptr || *port == 0) port = u"0";
    std::string h = ToUtf8(host), p = ToUtf8(port);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(h.c_str(), p.c_str(), &hints, &res);
    std::memset(address, 0, sizeof *address);
    if (rc != 0 || res == nullptr) {
        // Loopback-only hosts have no configured address family: ask again
        // without the filter rather than fail.
        hints.ai_flags = AI_NUMERICSERV;
        if (res) freeaddrinfo(res);
        res = nullptr;
        rc = getaddrinfo(h.c_str(), p.c_str(), &hints, &res);
    }
    if (rc != 0 || res == nullptr) {
        int e = rc == EAI_SYSTEM ? ErrnoToWsa(errno) : 11001;  // host not found
        PalmLog("SocketHandle Error (GetAddressInfo): %d\n", e);
        SetLastError(e);
        return false;
    }
    std::memcpy(address, res->ai_addr, res->ai_addrlen);
    freeaddrinfo(res);
    return true;
}

// The state of one reader thread, shared by the thread and its client, so
// that a reader left behind after a timed-out stop touches nothing that
// its client or the client's owner frees.
struct SocketClientImpl::Reader {
    int fd = -1;
    int type = kSockStream;
    int wakeFd = -1;           // interrupts the reader's wait
    SocketClientImpl* client;  // passed to the handler; never used by the reader
    std::weak_ptr<ISocketClientHandler> handler;
    bool silent = false;
    bool haveAcceptFrom = false;
    in_addr acceptFrom{};

    std::atomic<bool> open{true};
    std::atomic<bool> abandoned{false};  // left behind: calls no handler any more
    std::mutex fdMu;        // shutdown and close of fd: never the one without the other's knowing
    std::mutex writeMu;     // serialises writes; the final close waits for a running one
    bool fdClosed = false;  // guarded by both fdMu and writeMu
    std::mutex doneMu;
    std::condition_variable doneCv;
    bool done = false;

    ~Reader() {
        if (wakeFd >= 0) close(wakeFd);
    }
    void Wake() {
        uint64_t one = 1;
        ssize_t r = write(wakeFd, &one, sizeof one);
        (void)r;
    }
    void Close() {
        if (!open.exchange(false, std::memory_order_acq_rel)) return;
        {
            // A shutdown, not a close: a send blocked on the socket fails at
            // once, and the descriptor number cannot be reused under anyone.
            std::lock_guard<std::mutex> g(fdMu);
            if (!fdClosed) shutdown(fd, SHUT_RDWR);
        }
        Wake();
    }
    // The handler, kept alive for the length of one call; null once the
    // reader was left behind or the owner is gone.
    std::shared_ptr<ISocketClientHandler> Handler() const {
        if (abandoned.load()) return nullptr;
        return handler.lock();
    }
    // One blocking receive: >0 count, -1 failure with *error set.
    ssize_t Read(uint8_t* buffer, sockaddr_storage* sender, int* error);
};

SocketClientImpl::SocketClientImpl() { cancelFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

SocketClientImpl::~SocketClientImpl() {
    StopClient(-1);
    if (cancelFd_ >= 0) close(cancelFd_);
}

void SocketClientImpl::SetAcceptFrom(const in_addr* address) {
    haveAcceptFrom_ = address != nullptr;
    if (address) acceptFrom_ = *address;
}

void SocketClientImpl::Wake() {
    uint64_t one = 1;
    ssize_t r = write(cancelFd_, &one, sizeof one);
    (void)r;
}

void SocketClientImpl::DrainWake() {
    uint64_t v;
    while (read(cancelFd_, &v, sizeof v) > 0) {
    }
}

std::shared_ptr<SocketClientImpl::Reader> SocketClientImpl::Current() const {
    std::lock_guard<std::mutex> g(currentMu_);
    return current_;
}

bool SocketClientImpl::IsOpen() const {
    std::shared_ptr<Reader> r = Current();
    return r && r->open.load(std::memory_order_acquire);
}

bool SocketClientImpl::StartClient(const char16_t* host, const char16_t* port, int type, uint32_t flags) {
    std::lock_guard<std::mutex> life(lifeMu_);
    if (IsOpen()) {
        PalmLog("SocketClientImpl::StartClient, IsOpen=True, return false.\n");
        return false;
    }
    // A reader that ended by itself is still to be joined before reuse.
    JoinReader(-1);
    DrainWake();
    int fd = type == kSockStream ? ConnectTo(host, port) : CreateSocket(host, port, type, flags);
    if (fd < 0) {
        if (type == kSockStream)
            PalmError("SocketClientImpl ERROR. TCP ConnectTo(%d)\n", t_lastError);
        else
            PalmError("SocketClientImpl ERROR. UDP CreateSocket(%d)\n", t_lastError);
        return false;
    }
    auto r = std::make_shared<Reader>();
    r->fd = fd;
    r->type = type;
    r->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    r->client = this;
    r->handler = handler_;
    r->silent = silent_;
    r->haveAcceptFrom = haveAcceptFrom_ && type == kSockDgram;
    r->acceptFrom = acceptFrom_;
    if (r->wakeFd < 0) {
        close(fd);
        SetLastError(ErrnoToWsa(errno));
        PalmError("SocketClientImpl ERROR, AltCreateThread:%d\n", t_lastError);
        return false;
    }
    {
        std::lock_guard<std::mutex> g(currentMu_);
        current_ = r;
    }
    try {
        thread_ = std::thread(&SocketClientImpl::ReaderMain, r);
    } catch (const std::system_error& e) {
        PalmError("SocketClientImpl ERROR, AltCreateThread:%d\n", e.code().value());
        r->open = false;
        close(fd);
        r->fdClosed = true;
        std::lock_guard<std::mutex> g(currentMu_);
        current_.reset();
        return false;
    }
    threadOf_ = std::move(r);
    return true;
}

int SocketClientImpl::ConnectTo(const char16_t* host, const char16_t* port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        SetLastError(ErrnoToWsa(errno));
        return -1;
    }
    auto fail = [&](const char* what, int wsa) {
        if (what) PalmError("SocketHandle Error (ConnectTo, %s): %d\n", what, wsa);
        SetLastError(wsa);
        close(s);
        return -1;
    };
    sockaddr_storage local{};
    GetAddressInfo(host, nullptr, u"0", &local);
    if (IsNull(local)) return fail("CreateFrom", t_lastError ? t_lastError : kWsaNetUnreach);
    if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(sockaddr_in)) != 0)
        return fail("bind", ErrnoToWsa(errno));
    sockaddr_storage remote{};
    if (!GetAddressInfo(nullptr, host, port, &remote)) return fail("connect", t_lastError);

    // Non-blocking connect so that Disconnect from another thread can end it.
    int fl = fcntl(s, F_GETFL);
    fcntl(s, F_SETFL, fl | O_NONBLOCK);
    int rc = connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof(sockaddr_in));
    if (rc != 0 && errno != EINPROGRESS) return fail("connect", ErrnoToWsa(errno));
    if (rc != 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
        for (;;) {
            if (cancel_ && cancel_->load()) return fail("connect", kWsaCancelled);
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) return fail("connect", kWsaTimedOut);
            pollfd pf[2] = {{s, POLLOUT, 0}, {cancelFd_, POLLIN, 0}};
            int n = poll(pf, 2, static_cast<int>(left));
            if (n < 0 && errno != EINTR) return fail("connect", ErrnoToWsa(errno));
            if (n > 0 && (pf[1].revents & POLLIN)) DrainWake();
            if (n > 0 && pf[0].revents) {
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err != 0) return fail("connect", ErrnoToWsa(err));
                break;
            }
        }
    }
    // A Disconnect that came as the connect completed still wins.
    if (cancel_ && cancel_->load()) return fail("connect", kWsaCancelled);
    fcntl(s, F_SETFL, fl & ~O_NONBLOCK);
    timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

int SocketClientImpl::CreateSocket(const char16_t* host, const char16_t* port, int type, uint32_t flags) {
    int s = socket(AF_INET, (type == kSockStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (s < 0) {
        SetLastError(ErrnoToWsa(errno));
        return -1;
    }
    auto fail = [&](const char* what, int wsa) {
        if (what) PalmError("SocketHandle Error (CreateSocket, %s): %d\n", what, wsa);
        SetLastError(wsa);
        close(s);
        return -1;
    };
    int one = 1;
    if ((flags & kFlagReuseAddress) && setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        return fail("setsockopt1", ErrnoToWsa(errno));
    if (type == kSockDgram && (flags & kFlagBroadcast) &&
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0)
        return fail("setsockopt2", ErrnoToWsa(errno));
    sockaddr_storage local{};
    if (host != nullptr && *host != 0) {
        GetAddressInfo(host, nullptr, port, &local);
    } else {
        std::u16string self;
        GetLocalHostAddress(nullptr, &self);
        GetAddressInfo(nullptr, self.c_str(), port, &local);
    }
    if (IsNull(local) || bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(sockaddr_in)) != 0)
        return fail("bind", IsNull(local) ? kWsaNetUnreach : ErrnoToWsa(errno));
    return s;
}

ssize_t SocketClientImpl::Reader::Read(uint8_t* buffer, sockaddr_storage* sender, int* error) {
    for (;;) {
        if (!open.load(std::memory_order_acquire)) {
            *error = kWsaNotSock;  // closed by us: as a read on a closed socket
            return -1;
        }
        pollfd pf[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int n = poll(pf, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = ErrnoToWsa(errno);
            break;
        }
        if (pf[1].revents & POLLIN) continue;  // Close() woke us: the check above ends the read
        if (!(pf[0].revents & (POLLIN | POLLERR | POLLHUP))) continue;
        ssize_t got;
        if (type == kSockDgram) {
            socklen_t len = sizeof *sender;
            got = recvfrom(fd, buffer, kReceiveBufferSize, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(sender),
                           &len);
            if (got >= 0 && haveAcceptFrom) {
                // Only the connected phone may feed the sensor channel; not
                // even an empty datagram from elsewhere is looked at.
                const auto* sin = reinterpret_cast<const sockaddr_in*>(sender);
                if (sin->sin_family != AF_INET || sin->sin_addr.s_addr != acceptFrom.s_addr) continue;
            }
        } else {
            got = recv(fd, buffer, kReceiveBufferSize, MSG_DONTWAIT);
        }
        if (got > 0) return got;
        // An empty datagram is only that: UDP has no "closed" (and anyone
        // can forge one from the phone's address). Our own Close() ends
        // the read through the check at the top.
        if (got == 0 && type == kSockDgram) continue;
        if (got == 0) {
            PalmLog("SocketHandle closed by peer (READ, recv, TCP): %d\n", 0);
            *error = kWsaConnReset;
            return -1;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        *error = open.load() ? ErrnoToWsa(errno) : kWsaNotSock;
        break;
    }
    PalmLog(type == kSockDgram ? "SocketHandle Error (READ, select, UDP): %d\n"
                               : "SocketHandle Error (READ, select, TCP): %d\n",
            *error);
    return -1;
}

void SocketClientImpl::ReaderMain(std::shared_ptr<Reader> r) {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kReceiveBufferSize]);
    if (auto h = r->Handler()) h->OnThreadBegin(r->client);
    sockaddr_storage peer{};
    if (r->type == kSockStream) {
        socklen_t len = sizeof peer;
        if (getpeername(r->fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
            PalmError("SocketHandle Error (GetPeerName): %d\n", ErrnoToWsa(errno));
    }
    for (;;) {
        sockaddr_storage sender = peer;
        int error = 0;
        ssize_t n = r->Read(buffer.get(), r->type == kSockDgram ? &sender : &peer, &error);
        if (n > 0) {
            if (auto h = r->Handler())
                h->OnDataReceived(r->client, buffer.get(), static_cast<size_t>(n),
                                  r->type == kSockDgram ? sender : peer);
            continue;
        }
        PalmLog("SocketClientImpl ERROR, dwRead == -1, dwError=%d\n", error);
        r->Close();
        if (!r->silent) {
            if (auto h = r->Handler()) {
                if ((IsDisconnectError(error) && r->type == kSockStream) || error == kWsaNotSock ||
                    error == kWsaNetDown)
                    h->OnConnectionDropped(r->client);
                else
                    h->OnConnectionError(r->client, error);
            }
        }
        break;
    }
    if (auto h = r->Handler()) h->OnThreadExit(r->client);
    PalmLog("Socket Thread Exit\n");
    {
        // The descriptor is released only here, once no send runs on it, so
        // a racing shutdown or send never hits a reused descriptor number.
        std::lock_guard<std::mutex> w(r->writeMu);
        std::lock_guard<std::mutex> g(r->fdMu);
        close(r->fd);
        r->fdClosed = true;
    }
    std::lock_guard<std::mutex> g(r->doneMu);
    r->done = true;
    r->doneCv.notify_all();
}

void SocketClientImpl::CloseSocket() {
    if (std::shared_ptr<Reader> r = Current()) r->Close();
}

bool SocketClientImpl::WriteAll(const uint8_t* data, size_t length) {
    std::shared_ptr<Reader> r = Current();
    if (!r || !r->open.load()) return false;
    std::lock_guard<std::mutex> g(r->writeMu);
    if (r->fdClosed || !r->open.load()) return false;
    if (!platform::io::SendFull(r->fd, data, length)) {
        SetLastError(ErrnoToWsa(errno));
        PalmError("SocketHandle Error (WRITE): %d\n", t_lastError);
        return false;
    }
    return true;
}

void SocketClientImpl::JoinReader(int waitMs) {
    // lifeMu_ is held: exactly one caller joins each reader.
    if (!thread_.joinable()) return;
    std::shared_ptr<Reader> r = std::move(threadOf_);
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Stopped from its own handler: it ends by itself once it returns.
        thread_.detach();
        return;
    }
    std::unique_lock<std::mutex> lk(r->doneMu);
    int wait = waitMs < 0 ? kUnlimitedWaitMs : waitMs;
    bool done = r->doneCv.wait_for(lk, std::chrono::milliseconds(wait), [&] { return r->done; });
    lk.unlock();
    if (done) {
        thread_.join();
    } else {
        // A thread cannot be killed here: it holds its own state and ends on
        // its own, without calling the handler again.
        PalmError("!!!Timeout: Force Terminate Thread!!!\n");
        r->abandoned.store(true);
        thread_.detach();
    }
}

void SocketClientImpl::StopClient(int waitMs) {
    std::lock_guard<std::mutex> life(lifeMu_);
    CloseSocket();
    JoinReader(waitMs);
    std::lock_guard<std::mutex> g(currentMu_);
    if (current_ && !current_->open.load()) current_.reset();
}

PALMHUB_NS_END
