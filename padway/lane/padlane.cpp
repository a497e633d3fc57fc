// PADLANE: the pipe client. Its link is the connected pipe and the server
// process it started; copies of the object share one link, which is
// closed (and the server reaped) exactly once.
#include <padway/padlane.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <padway/pipe_wire.h>
#include <platform/log.h>
#include <platform/utf.h>

#include "child_process.h"
#include "runtime_dir.h"
#include "server_program.h"
#include "unix_socket.h"

namespace padway::lane {

using platform::log::Level;
namespace wire = padway::wire;

namespace {

// Bound on the handshake and on each transfer: far above the server's set-up
// and any report, short of leaving a module's thread blocked for good.
constexpr int kTransferWaitMs = 30000;
// A server that saw its pipe close ends at once; this is only its bound.
constexpr int kServerEndWaitMs = 2000;

const platform::log::Channel& Log() {
    static const platform::log::Channel channel("padlane");
    return channel;
}

// An address inside this library, for finding the folder it was loaded from.
const char kLibraryAnchor = 0;

// The system's milliseconds-since-start counter, wrapping as a 32-bit value.
int32_t TickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

}  // namespace

struct Link {
    ~Link() { Close(); }

    bool Open() const { return fd >= 0; }

    // The listening socket goes as soon as the server is in (or gave up):
    // nobody else can reach the pipe afterwards.
    void Unpublish() {
        if (listenFd >= 0) ::unlink(socketPath.c_str());
        CloseFd(&listenFd);
    }

    // Closing the pipe tells the server to unplug and end; it is reaped.
    // One that never came in gets no grace: it does not know about us.
    void Close() {
        const bool connected = fd >= 0;
        CloseFd(&fd);
        Unpublish();
        if (server.Running()) {
            const int status = server.End(connected ? kServerEndWaitMs : 0);
            Log().Write(Level::Debug, "Padlane: server ended (status %d)\n", status);
        }
    }

    int fd = -1;
    int listenFd = -1;
    std::string socketPath;
    ChildProcess server;
};

}  // namespace padway::lane

using padway::lane::Link;
using padway::lane::Log;
using platform::log::Level;
namespace wire = padway::wire;

PADLANE::PADLANE() = default;

PADLANE::~PADLANE() { Disconnect(); }

PADLANE::PADLANE(const PADLANE& other) = default;

PADLANE& PADLANE::operator=(const PADLANE& other) {
    link_ = other.link_;
    return *this;
}

void PADLANE::Disconnect() { ClearHandle(); }

void PADLANE::ClearHandle() {
    if (link_) link_->Close();
    link_.reset();
}

int PADLANE::CreateChildProcess(const char* programPath, int number) {
    if (!link_ || programPath == nullptr) return -1;
    if (!link_->server.Start(programPath, {programPath, std::to_string(number)})) {
        Log().Write(Level::Error, "Padlane: cannot start %s: %s\n", programPath, std::strerror(errno));
        return -1;
    }
    return 0;
}

int PADLANE::Connect(const char16_t* serverPath) {
    if (link_ && link_->Open()) return -1;
    ClearHandle();  // a link a copy closed

    const std::string name = platform::ToUtf8(serverPath);
    std::string program;
    if (!padway::ResolveServerProgram(name, padway::ServerSearchFolders(&padway::lane::kLibraryAnchor),
                                      &program)) {
        Log().Write(Level::Error, "Padlane: server program \"%s\" not found\n", name.c_str());
        return -1;
    }
    std::string dir, path, error;
    if (!padway::PrivateRuntimeDir(&dir, &error)) {
        Log().Write(Level::Error, "Padlane: %s\n", error.c_str());
        return -1;
    }
    const int32_t number = padway::lane::TickCount();
    if (!padway::SocketPathIn(dir, wire::PipeName(number), &path)) {
        Log().Write(Level::Error, "Padlane: runtime folder path too long\n");
        return -1;
    }
    if (!padway::ClearStaleSocket(path, &error)) {
        Log().Write(Level::Error, "Padlane: %s\n", error.c_str());
        return -1;
    }

    link_ = std::make_shared<Link>();
    link_->listenFd = padway::ListenAt(path, SOCK_STREAM, 1, &error);
    if (link_->listenFd < 0) {
        Log().Write(Level::Error, "Padlane: %s\n", error.c_str());
        ClearHandle();
        return -1;
    }
    link_->socketPath = path;

    if (CreateChildProcess(program.c_str(), number) != 0) {
        ClearHandle();
        return -1;
    }
    const int fd = padway::AcceptSameUser(link_->listenFd, padway::lane::kConnectWaitMs);
    if (fd < 0) {
        std::fputs("PADWAY FIFO connect timeout, exit\n", stdout);
        std::fflush(stdout);
        ClearHandle();
        return -1;
    }
    link_->fd = fd;
    link_->Unpublish();

    uint8_t handshake[wire::kHandshakeSize];
    if (!padway::RecvAll(fd, handshake, sizeof handshake, padway::lane::kTransferWaitMs) ||
        std::memcmp(handshake, wire::kHandshake, sizeof handshake) != 0) {
        Log().Write(Level::Error, "Padlane: no handshake from the server\n");
        ClearHandle();
        return -1;
    }
    return 0;
}

int PADLANE::WriteInputReport(const unsigned char* report, long length) {
    if (!link_ || !link_->Open() || length != static_cast<long>(wire::kJoystickReportSize) ||
        report == nullptr)
        return -1;
    uint8_t request[wire::kPipeRequestSize];
    wire::PipeRequest::InputReport(report).Encode(request);
    if (!padway::SendAll(link_->fd, request, sizeof request, padway::lane::kTransferWaitMs)) {
        Log().Write(Level::Debug, "Padlane: the server has gone\n");
        ClearHandle();
        return -1;
    }
    return 0;
}

int PADLANE::ReadOutputReport(unsigned char* buffer, long* length) {
    if (!link_ || !link_->Open() || buffer == nullptr || length == nullptr) return -1;
    uint8_t request[wire::kPipeRequestSize];
    wire::PipeRequest::ReadOutputReport().Encode(request);
    uint8_t answer[wire::kOutputAnswerSize];
    if (!padway::SendAll(link_->fd, request, sizeof request, padway::lane::kTransferWaitMs) ||
        !padway::RecvAll(link_->fd, answer, sizeof answer, padway::lane::kTransferWaitMs)) {
        Log().Write(Level::Debug, "Padlane: the server has gone\n");
        ClearHandle();
        return -1;
    }
    std::memcpy(buffer, answer, sizeof answer);
    *length = static_cast<long>(sizeof answer);
    return 0;
}
