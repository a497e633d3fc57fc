/*
 * Claims root-hub ports through file locks and keeps a simulated joystick's latest reports in
 * memory, copying them to a host process when one is connected. The host socket is tried only in
 * Plug, so a host lost later stays lost until the next Plug, while the device goes on working from
 * memory. Host output is pulled in when input is written or output is read; there is no thread. A
 * negative host_ means no host.
 */
#include "sim_bus.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <padway/descriptors.h>
#include <padway/simhost_wire.h>

#include "log.h"
#include "unix_socket.h"

namespace padway::forge {

using platform::log::Level;
namespace host = padway::simhost;

namespace {

// How long a record may wait for the host to make room.
constexpr int kHostWaitMs = 1000;

}  // namespace

// --- root-hub ports ---

std::string RootHubPort::LockPath(const std::string& runtimeDir, int n) {
    return runtimeDir + "/padforge-port-" + std::to_string(n) + ".lock";
}

// Tries the numbers in ascending order: with ports 1 and 2 held, the result is port 3. A lock file
// that cannot be opened is logged and its port passed over.
std::unique_ptr<RootHubPort> RootHubPort::ClaimFree(const std::string& runtimeDir) {
    for (int n = 1; n <= kRootHubPorts; ++n) {
        const std::string path = LockPath(runtimeDir, n);
        // The files stay: removing a lock file races with its next taker.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            Log().Write(Level::Error, "Padforge: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
            continue;
        }
        // flock belongs to the open file description, so a second open conflicts even within one
        // process. LOCK_NB makes a taken port fail at once instead of waiting. On success the new
        // object owns fd.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<RootHubPort>(new RootHubPort(n, fd));
        ::close(fd);
    }
    return nullptr;
}

// Closing the descriptor drops the lock and so frees the port.
RootHubPort::~RootHubPort() { ::close(fd_); }

// --- the device ---

HRESULT SimBusDevice::Plug(const DeviceDescriptors& descriptors) {
    // Comes before descriptors_ is replaced, because the unplug record carries the old port
    // number.
    Unplug();
    descriptors_ = descriptors;
    input_.clear();
    feature_.clear();
    output_.reset();
    plugged_ = true;
    // A host that listens sees the device arrive; none is the normal case.
    host_ = ConnectTo(hostPath_, SOCK_SEQPACKET, true);
    if (host_ >= 0) {
        host::PlugRecord plug;
        plug.device = descriptors.device;
        plug.configuration = descriptors.configuration;
        plug.report = descriptors.report;
        // The string descriptors are joined in index order without separators. Each starts with
        // its own length byte, which marks where the next begins: six characters take 2 + 2 * 6 =
        // 14 bytes.
        for (const std::u16string& s : descriptors.strings) {
            const std::vector<uint8_t> d = usb::StringDescriptor(s);
            plug.strings.insert(plug.strings.end(), d.begin(), d.end());
        }
        const std::vector<uint8_t> payload = plug.Encode();
        SendToHost(host::kRecordPlug, payload.data(), payload.size());
    }
    return S_OK;
}

void SimBusDevice::Unplug() {
    if (!plugged_) return;
    // Must go out before DetachHost closes the socket.
    SendToHost(host::kRecordUnplug, nullptr, 0);
    DetachHost();
    plugged_ = false;
}

void SimBusDevice::DetachHost() { CloseFd(&host_); }

void SimBusDevice::SendToHost(uint8_t type, const uint8_t* data, size_t n) {
    if (host_ < 0) return;
    const std::vector<uint8_t> r = host::MakeRecord(type, static_cast<uint8_t>(descriptors_.port), data, n);
    // Whole records (a packet socket). A host that stops taking them is
    // let go after a short wait rather than holding up the game.
    for (;;) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, which would by default end the
        // whole process; the failure comes back as an error instead.
        if (::send(host_, r.data(), r.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(r.size()))
            return;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            Log().Write(Level::Debug, "Padforge: the bus host has gone (%s)\n", std::strerror(errno));
            break;
        }
        if (!WaitWritable(host_, kHostWaitMs)) {
            Log().Write(Level::Warn, "Padforge: the bus host takes no records; let go\n");
            break;
        }
    }
    // Reached only when sending was given up. The callers still report success, because the host
    // is optional.
    DetachHost();
}

// Output reports the host sent since the last call; the last one counts.
void SimBusDevice::TakeHostOutput() {
    while (host_ >= 0) {
        uint8_t buf[host::kMaxRecord];
        // With MSG_TRUNC the result is the record's full length even when it exceeds buf, which is
        // how the size test below recognises a cut record.
        const ssize_t r = ::recv(host_, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // Zero means the host closed its end; other errors are treated the same way.
        if (r <= 0) {
            DetachHost();
            return;
        }
        const size_t n = static_cast<size_t>(r);
        if (n < host::kRecordHeaderSize || n > sizeof buf) {
            Log().Write(Level::Warn, "Padforge: bus host record of %zu bytes skipped\n", n);
            continue;
        }
        const host::RecordHeader h = host::RecordHeader::Decode(buf);
        const size_t len = n - host::kRecordHeaderSize;
        if (h.type != host::kRecordOutput || len > host::kMaxReport) {
            Log().Write(Level::Warn, "Padforge: bus host record type %u (%zu bytes) skipped\n", h.type, len);
            continue;
        }
        // Replaces any earlier report, so only the newest survives. A record with a header and no
        // data stores an empty report, which still counts as present.
        output_.emplace(buf + host::kRecordHeaderSize, buf + n);
    }
}

HRESULT SimBusDevice::WriteInputReport(const uint8_t* data, size_t n) {
    if (!plugged_) return E_FAIL;
    input_.assign(data, data + n);
    // Pending output is taken before sending, since a failed send closes the socket and would lose
    // it.
    TakeHostOutput();
    SendToHost(host::kRecordInput, data, n);
    return S_OK;
}

HRESULT SimBusDevice::WriteFeatureReport(const uint8_t* data, size_t n) {
    if (!plugged_) return E_FAIL;
    feature_.assign(data, data + n);
    SendToHost(host::kRecordFeature, data, n);
    return S_OK;
}

HRESULT SimBusDevice::ReadOutputReport(std::vector<uint8_t>* out, bool* have) {
    if (!plugged_) return E_FAIL;
    TakeHostOutput();
    *have = output_.has_value();
    // Copied, not consumed: later calls return the same report until the host sends another or the
    // device is plugged again.
    if (*have) *out = *output_;
    return S_OK;
}

}  // namespace padway::forge
