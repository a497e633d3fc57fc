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
#include <memory>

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

bool GetLocalHostAddress(std::u16string* text) {
    char name[256] = {};
    in_addr result{};
    if (gethostname(name, sizeof name - 1) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* res = nullptr;
        if (getaddrinfo(name, nullptr, &hints, &res) == 0 && res != nullptr) {
            result = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
            freeaddrinfo(res);
        }
    }
    if (result.s_addr == 0) {
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s >= 0) {
            sockaddr_in probe{};
            probe.sin_family = AF_INET;
            probe.sin_port = htons(7);
            inet_pton(AF_INET, kFallbackRouteProbe, &probe.sin_addr);
            if (connect(s, reinterpret_cast<sockaddr*>(&probe), sizeof probe) == 0) {
                sockaddr_in local{};
                socklen_t len = sizeof local;
                if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0) result = local.sin_addr;
            }
            close(s);
        }
    }
    char buf[INET_ADDRSTRLEN] = "0.0.0.0";
    inet_ntop(AF_INET, &result, buf, sizeof buf);
    *text = FromAscii(buf);
    return true;
}

bool GetAddressInfo(const char16_t* peer, const char16_t* host, const char16_t* port,
                    sockaddr_storage* address) {
    std::u16string hostText;
    if (host == nullptr || *host == 0) {
        if (peer == nullptr || !GetLocal_IP_Address(peer, &hostText)) GetLocalHostAddress(&hostText);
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

SocketClientImpl::SocketClientImpl() { wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

SocketClientImpl::~SocketClientImpl() {
    StopClient(-1);
    if (wakeFd_ >= 0) close(wakeFd_);
}

void SocketClientImpl::SetAcceptFrom(const in_addr* address) {
    haveAcceptFrom_ = address != nullptr;
    if (address) acceptFrom_ = *address;
}

void SocketClientImpl::Wake() {
    uint64_t one = 1;
    if (wakeFd_ >= 0) {
        ssize_t r = write(wakeFd_, &one, sizeof one);
        (void)r;
    }
}

void SocketClientImpl::DrainWake() {
    uint64_t v;
    while (wakeFd_ >= 0 && read(wakeFd_, &v, sizeof v) > 0) {
    }
}

bool SocketClientImpl::StartClient(const char16_t* host, const char16_t* port, int type, uint32_t flags) {
    if (IsOpen()) {
        PalmLog("SocketClientImpl::StartClient, IsOpen=True, return false.\n");
        return false;
    }
    // A reader that ended by itself is still to be joined before reuse.
    JoinReader(-1);
    DrainWake();
    bool ok = type == kSockStream ? ConnectTo(host, port) : CreateSocket(host, port, type, flags);
    if (!ok) {
        if (type == kSockStream)
            PalmLog("SocketClientImpl ERROR. TCP ConnectTo(%d)\n", t_lastError);
        else
            PalmLog("SocketClientImpl ERROR. UDP CreateSocket(%d)\n", t_lastError);
        return false;
    }
    int fd = fd_;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> g(doneMu_);
        readerDone_ = false;
        generation = ++generation_;
    }
    open_.store(true, std::memory_order_release);
    try {
        thread_ = std::thread(&SocketClientImpl::ReaderMain, this, fd, type, generation);
    } catch (const std::system_error& e) {
        PalmLog("SocketClientImpl ERROR, AltCreateThread:%d\n", e.code().value());
        open_.store(false);
        {
            std::lock_guard<std::mutex> g(lock_);
            close(fd_);
            fd_ = -1;
        }
        std::lock_guard<std::mutex> g(doneMu_);
        readerDone_ = true;
        return false;
    }
    return true;
}

bool SocketClientImpl::ConnectTo(const char16_t* host, const char16_t* port) {
    if (fd_ >= 0) {
        SetLastError(kWsaAccessDenied);
        return false;
    }
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        SetLastError(ErrnoToWsa(errno));
        return false;
    }
    auto fail = [&](const char* what, int wsa) {
        if (what) PalmLog("SocketHandle Error (ConnectTo, %s): %d\n", what, wsa);
        SetLastError(wsa);
        close(s);
        return false;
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
            pollfd pf[2] = {{s, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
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
    fcntl(s, F_SETFL, fl & ~O_NONBLOCK);
    timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> g(lock_);
    fd_ = s;
    return true;
}

bool SocketClientImpl::CreateSocket(const char16_t* host, const char16_t* port, int type, uint32_t flags) {
    if (fd_ >= 0) {
        SetLastError(kWsaAccessDenied);
        return false;
    }
    int s = socket(AF_INET, (type == kSockStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (s < 0) {
        SetLastError(ErrnoToWsa(errno));
        return false;
    }
    auto fail = [&](const char* what, int wsa) {
        if (what) PalmLog("SocketHandle Error (CreateSocket, %s): %d\n", what, wsa);
        SetLastError(wsa);
        close(s);
        return false;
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
        GetLocalHostAddress(&self);
        GetAddressInfo(nullptr, self.c_str(), port, &local);
    }
    if (IsNull(local) || bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(sockaddr_in)) != 0)
        return fail("bind", IsNull(local) ? kWsaNetUnreach : ErrnoToWsa(errno));
    std::lock_guard<std::mutex> g(lock_);
    fd_ = s;
    return true;
}

ssize_t SocketClientImpl::Read(int fd, int type, uint8_t* buffer, sockaddr_storage* sender, int* error) {
    for (;;) {
        if (!IsOpen()) {
            *error = kWsaNotSock;  // closed by us: as a read on a closed socket
            return -1;
        }
        pollfd pf[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int n = poll(pf, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = ErrnoToWsa(errno);
            break;
        }
        if (pf[1].revents & POLLIN) {
            if (!IsOpen()) continue;
            DrainWake();  // a stale wake-up from a cancelled connect
        }
        if (!(pf[0].revents & (POLLIN | POLLERR | POLLHUP))) continue;
        ssize_t got;
        if (type == kSockDgram) {
            socklen_t len = sizeof *sender;
            got = recvfrom(fd, buffer, kReceiveBufferSize, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(sender),
                           &len);
            if (got >= 0 && haveAcceptFrom_) {
                // Only the connected phone may feed the sensor channel; not
                // even an empty datagram from elsewhere is looked at.
                const auto* sin = reinterpret_cast<const sockaddr_in*>(sender);
                if (sin->sin_family != AF_INET || sin->sin_addr.s_addr != acceptFrom_.s_addr) continue;
            }
        } else {
            got = recv(fd, buffer, kReceiveBufferSize, MSG_DONTWAIT);
        }
        if (got > 0) return got;
        if (got == 0) {
            if (type == kSockDgram)
                PalmLog("SocketHandle closed by peer (READ, recvfrom, UDP): %d\n", 0);
            else
                PalmLog("SocketHandle closed by peer (READ, recv, TCP): %d\n", 0);
            *error = kWsaConnReset;
            return -1;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        *error = IsOpen() ? ErrnoToWsa(errno) : kWsaNotSock;
        break;
    }
    PalmLog(type == kSockDgram ? "SocketHandle Error (READ, select, UDP): %d\n"
                               : "SocketHandle Error (READ, select, TCP): %d\n",
            *error);
    return -1;
}

void SocketClientImpl::ReaderMain(int fd, int type, uint64_t generation) {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kReceiveBufferSize]);
    if (handler_) handler_->OnThreadBegin(this);
    sockaddr_storage peer{};
    if (type == kSockStream) {
        socklen_t len = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
            PalmLog("SocketHandle Error (GetPeerName): %d\n", ErrnoToWsa(errno));
    }
    for (;;) {
        sockaddr_storage sender = peer;
        int error = 0;
        ssize_t n = Read(fd, type, buffer.get(), type == kSockDgram ? &sender : &peer, &error);
        if (n > 0) {
            if (handler_)
                handler_->OnDataReceived(this, buffer.get(), static_cast<size_t>(n),
                                         type == kSockDgram ? sender : peer);
            continue;
        }
        PalmLog("SocketClientImpl ERROR, dwRead == -1, dwError=%d\n", error);
        CloseSocket();
        if (handler_ && !silent_) {
            if ((IsDisconnectError(error) && type == kSockStream) || error == kWsaNotSock ||
                error == kWsaNetDown)
                handler_->OnConnectionDropped(this);
            else
                handler_->OnConnectionError(this, error);
        }
        break;
    }
    if (handler_) handler_->OnThreadExit(this);
    PalmLog("Socket Thread Exit\n");
    {
        // The descriptor is released only here, once nothing can use it,
        // so a racing close can never hit a reused descriptor number.
        std::lock_guard<std::mutex> g(lock_);
        if (fd_ == fd) fd_ = -1;
        close(fd);
    }
    std::lock_guard<std::mutex> g(doneMu_);
    if (generation == generation_) readerDone_ = true;  // a detached old reader says nothing
    doneCv_.notify_all();
}

void SocketClientImpl::CloseSocket() {
    if (!open_.exchange(false, std::memory_order_acq_rel)) return;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    }
    Wake();
}

bool SocketClientImpl::WriteAll(const uint8_t* data, size_t length) {
    std::lock_guard<std::mutex> g(lock_);
    if (!IsOpen() || fd_ < 0) return false;
    while (length > 0) {
        ssize_t n = send(fd_, data, length, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(ErrnoToWsa(errno));
            PalmLog("SocketHandle Error (WRITE): %d\n", t_lastError);
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void SocketClientImpl::JoinReader(int waitMs) {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Stopped from its own handler: it ends by itself once it returns.
        thread_.detach();
        return;
    }
    std::unique_lock<std::mutex> lk(doneMu_);
    bool done;
    if (waitMs < 0)
        done = doneCv_.wait_for(lk, std::chrono::seconds(30), [&] { return readerDone_; });
    else
        done = doneCv_.wait_for(lk, std::chrono::milliseconds(waitMs), [&] { return readerDone_; });
    lk.unlock();
    if (done) {
        thread_.join();
    } else {
        // A thread cannot be killed here: leave it to end on its own.
        PalmLog("!!!Timeout: Force Terminate Thread!!!\n");
        thread_.detach();
    }
}

void SocketClientImpl::StopClient(int waitMs) {
    CloseSocket();
    JoinReader(waitMs);
}

PALMHUB_NS_END
