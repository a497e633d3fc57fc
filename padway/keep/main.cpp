// Padkeep: owns the simulated joystick for one pipe client. Started by the
// client with the pipe's number, it opens the pipe, creates the joystick,
// answers "SUCCESS" and forwards requests until the pipe breaks or a
// request it does not know arrives; then it unplugs the joystick and ends.
// SIGTERM, SIGINT and SIGHUP end it the same way.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <padway/padforge.h>
#include <padway/pipe_wire.h>
#include <platform/log.h>

#include "runtime_dir.h"
#include "unix_socket.h"

namespace {

using padway::IPadforge;
using platform::log::Level;
namespace wire = padway::wire;

// The client waits for the handshake and for each answer; a client that
// stops reading for this long has gone astray.
constexpr int kSendWaitMs = 30000;

const platform::log::Channel& Log() {
    static const platform::log::Channel channel("padkeep");
    return channel;
}

void Say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// One whole request; false when the pipe broke or a signal asks us to end.
bool ReadRequest(int fd, int signals, uint8_t* request) {
    size_t got = 0;
    while (got < wire::kPipeRequestSize) {
        pollfd p[2] = {{fd, POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(p, signals >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (signals >= 0 && p[1].revents != 0) return false;
        const ssize_t n = ::recv(fd, request + got, wire::kPipeRequestSize - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return false;
        }
    }
    return true;
}

void Serve(int fd, int signals, IPadforge& forge) {
    uint8_t buf[wire::kPipeRequestSize];
    while (ReadRequest(fd, signals, buf)) {
        wire::PipeRequest request = wire::PipeRequest::Decode(buf);
        if (request.command == wire::PIPE_CMD_INPUT_REPORT) {
            // A report the joystick refuses (report id not 0) is dropped.
            forge.WriteInputReport(request.payload, static_cast<int32_t>(wire::kJoystickReportSize));
        } else if (request.command == wire::PIPE_CMD_READ_OUTPUT_REPORT) {
            // The zero payload is the answer's buffer: whatever the joystick
            // does not fill stays zero.
            int32_t size = static_cast<int32_t>(wire::kOutputAnswerSize);
            forge.ReadOutputReport(request.payload, &size);
            if (!padway::SendAll(fd, request.payload, wire::kOutputAnswerSize, kSendWaitMs)) return;
        } else {
            Log().Write(Level::Debug, "Padkeep: command %u ends the link\n", request.command);
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 0;
    // Requests to end arrive as readable data on a signal descriptor, so
    // the serving loop ends in order and the joystick is unplugged.
    sigset_t ends;
    sigemptyset(&ends);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ends, sig);
    ::sigprocmask(SIG_BLOCK, &ends, nullptr);
    const int signals = ::signalfd(-1, &ends, SFD_CLOEXEC | SFD_NONBLOCK);
    ::signal(SIGPIPE, SIG_IGN);

    const int32_t number = wire::ParsePipeNumber(argv[1]);
    std::string dir, path, error;
    if (!padway::PrivateRuntimeDir(&dir, &error) ||
        !padway::SocketPathIn(dir, wire::PipeName(number), &path)) {
        Log().Write(Level::Debug, "Padkeep: no pipe folder: %s\n", error.c_str());
        return 0;
    }
    const int fd = padway::ConnectTo(path, SOCK_STREAM, false);
    if (fd < 0) {
        Log().Write(Level::Debug, "Padkeep: cannot open %s\n", path.c_str());
        return 0;
    }

    Say("Creating Padforge\n");
    IPadforge* forge = nullptr;
    if (padway::Failed(CreatePadforge(&forge)) || forge == nullptr) {
        Say("Create Padforge Failed\n");
        return -1;
    }
    Say("Create Padforge OK\n");

    if (!padway::SendAll(fd, wire::kHandshake, wire::kHandshakeSize, kSendWaitMs)) {
        forge->Release();
        return -1;
    }
    Serve(fd, signals, *forge);
    forge->Release();  // unplugs the joystick
    return 0;
}
