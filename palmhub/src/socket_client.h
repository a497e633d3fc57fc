// One socket with its own reader thread (TCP control channel or UDP sensor
// channel). Knows nothing of the message format: it hands raw blocks to its
// owner through ISocketClientHandler, on the reader thread.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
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

class SocketClientImpl {
public:
    SocketClientImpl();
    ~SocketClientImpl();
    SocketClientImpl(const SocketClientImpl&) = delete;
    SocketClientImpl& operator=(const SocketClientImpl&) = delete;

    void SetHandler(ISocketClientHandler* handler) { handler_ = handler; }
    void SetSilent(bool silent) { silent_ = silent; }
    // UDP: datagrams from any other IPv4 address are discarded unread.
    void SetAcceptFrom(const in_addr* address);
    // A pending connect gives up when *cancel turns true and Wake() is called.
    void SetCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }

    // type kSockStream connects to host:port; kSockDgram binds the local
    // address on host's subnet with the given port.
    bool StartClient(const char16_t* host, const char16_t* port, int type, uint32_t flags = 0);
    // Closes the socket and waits up to waitMs (-1: no limit) for the reader.
    void StopClient(int waitMs);
    // Closes the socket; the blocked reader wakes and ends. Safe from any
    // thread, including the reader itself; only the first caller closes.
    void CloseSocket();
    bool IsOpen() const { return open_.load(std::memory_order_acquire); }
    // Sends every byte under the write lock; false when closed or failed.
    bool WriteAll(const uint8_t* data, size_t length);
    // Wakes a pending connect so that it checks its cancel flag.
    void Wake();

private:
    void ReaderMain(int fd, int type, uint64_t generation);
    // One blocking receive: >0 count, -1 failure with *error set.
    ssize_t Read(int fd, int type, uint8_t* buffer, sockaddr_storage* sender, int* error);
    bool ConnectTo(const char16_t* host, const char16_t* port);
    bool CreateSocket(const char16_t* host, const char16_t* port, int type, uint32_t flags);
    void JoinReader(int waitMs);
    void DrainWake();

    ISocketClientHandler* handler_ = nullptr;
    bool silent_ = false;
    std::atomic<bool> open_{false};
    int fd_ = -1;      // guarded by lock_ once the reader runs
    std::mutex lock_;  // serialises writes and the final close
    int wakeFd_ = -1;  // eventfd that interrupts the reader's wait
    std::thread thread_;
    std::mutex doneMu_;
    std::condition_variable doneCv_;
    bool readerDone_ = true;
    uint64_t generation_ = 0;  // which reader readerDone_ speaks of
    bool haveAcceptFrom_ = false;
    in_addr acceptFrom_{};
    const std::atomic<bool>* cancel_ = nullptr;
};

// Address helpers.
bool GetAddressInfo(const char16_t* peer, const char16_t* host, const char16_t* port,
                    sockaddr_storage* address);
bool GetLocal_IP_Address(const char16_t* peer, std::u16string* text);
bool GetLocalHostAddress(std::u16string* text);
std::string ToUtf8(const char16_t* text, size_t maxBytes = 260);
std::u16string FromAscii(const char* text);

PALMHUB_NS_END
