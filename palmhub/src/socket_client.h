// One socket with its own reader thread (TCP control channel or UDP sensor
// channel). Knows nothing of the message format: it hands raw blocks to its
// owner through ISocketClientHandler, on the reader thread.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common.h"

PALMHUB_NS_BEGIN

// Windows Sockets error numbers, kept as the result codes callers classify.
enum : int {
    kWsaNotSock = 10038,
    kWsaNetDown = 10050,
    kWsaNetUnreach = 10051,
    kWsaNetReset = 10052,
    kWsaConnAborted = 10053,
    kWsaConnReset = 10054,
    kWsaShutdown = 10058,
    kWsaTimedOut = 10060,
    kWsaConnRefused = 10061,
    kWsaHostDown = 10064,
    kWsaHostUnreach = 10065,
    kWsaAccessDenied = 5,
    kWsaCancelled = 10004,
};
int ErrnoToWsa(int err);
bool IsDisconnectError(int code);

class SocketClientImpl;

class ISocketClientHandler {
public:
    virtual void OnThreadBegin(SocketClientImpl* client) = 0;
    virtual void OnThreadExit(SocketClientImpl* client) = 0;
    virtual void OnDataReceived(SocketClientImpl* client, const uint8_t* data, size_t length,
                                const sockaddr_storage& sender) = 0;
    virtual void OnConnectionDropped(SocketClientImpl* client) = 0;
    virtual void OnConnectionError(SocketClientImpl* client, int error) = 0;

protected:
    ~ISocketClientHandler() = default;
};

constexpr int kSockStream = 1;
constexpr int kSockDgram = 2;
constexpr uint32_t kFlagReuseAddress = 4;
constexpr uint32_t kFlagBroadcast = 0x20;
constexpr size_t kReceiveBufferSize = 10240;
// StopClient's "no limit": a reader stuck this long is left behind, so
// that the program can still end.
constexpr int kUnlimitedWaitMs = 30000;

class SocketClientImpl {
public:
    SocketClientImpl();
    ~SocketClientImpl();
    SocketClientImpl(const SocketClientImpl&) = delete;
    SocketClientImpl& operator=(const SocketClientImpl&) = delete;

    // The readers hold the handler weakly and keep it alive while they call
    // it, so a reader left behind by a timed-out stop never calls into a
    // freed owner.
    void SetHandler(std::weak_ptr<ISocketClientHandler> handler) { handler_ = std::move(handler); }
    void SetSilent(bool silent) { silent_ = silent; }
    // UDP: datagrams from any other IPv4 address are discarded unread.
    void SetAcceptFrom(const in_addr* address);
    // A pending connect gives up when *cancel turns true and Wake() is called.
    void SetCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }

    // type kSockStream connects to host:port; kSockDgram binds the local
    // address on host's subnet with the given port.
    bool StartClient(const char16_t* host, const char16_t* port, int type, uint32_t flags = 0);
    // Closes the socket and waits up to waitMs (-1: kUnlimitedWaitMs) for the
    // reader; a reader that does not end is left to end on its own and
    // never calls the handler again. Start and stop calls are serialised,
    // and each reader is joined exactly once.
    void StopClient(int waitMs);
    // Shuts the socket down; the blocked reader wakes and ends, and a send
    // blocked on the socket fails at once. Safe from any thread, including
    // the reader itself; only the first caller acts.
    void CloseSocket();
    bool IsOpen() const;
    // Sends every byte under the write lock; false when closed or failed.
    bool WriteAll(const uint8_t* data, size_t length);
    // Wakes a pending connect so that it checks its cancel flag.
    void Wake();

private:
    struct Reader;
    static void ReaderMain(std::shared_ptr<Reader> reader);
    std::shared_ptr<Reader> Current() const;
    int ConnectTo(const char16_t* host, const char16_t* port);
    int CreateSocket(const char16_t* host, const char16_t* port, int type, uint32_t flags);
    void JoinReader(int waitMs);
    void DrainWake();

    std::weak_ptr<ISocketClientHandler> handler_;
    bool silent_ = false;
    bool haveAcceptFrom_ = false;
    in_addr acceptFrom_{};
    const std::atomic<bool>* cancel_ = nullptr;
    int cancelFd_ = -1;  // eventfd that interrupts a pending connect

    std::mutex lifeMu_;                 // StartClient and StopClient, one at a time
    std::thread thread_;                // guarded by lifeMu_
    std::shared_ptr<Reader> threadOf_;  // the reader thread_ runs; lifeMu_
    mutable std::mutex currentMu_;      // guards current_ only
    std::shared_ptr<Reader> current_;   // the open socket's reader, if any
};

// Address helpers.
bool GetAddressInfo(const char16_t* peer, const char16_t* host, const char16_t* port,
                    sockaddr_storage* address);
bool GetLocal_IP_Address(const char16_t* peer, std::u16string* text);
// The fallback local address for a peer no adapter shares a subnet with (or
// for no peer): the routing table's choice, never a loopback address for a
// peer that is not on loopback, else the wildcard address.
bool GetLocalHostAddress(const char16_t* peer, std::u16string* text);
std::string ToUtf8(const char16_t* text, size_t maxBytes = 260);
std::u16string FromAscii(const char* text);

PALMHUB_NS_END
