// The simulated bus's host side. A joystick plugged into the simulated bus
// reports to a host, when one listens: a SOCK_SEQPACKET socket named
// "padforge-host" in the user's private runtime folder. Each packet is one
// record: byte 0 the type, byte 1 the root-hub port, then the payload. The
// device sends plug, input, feature and unplug records; the host sends
// output reports, which the device takes up at its next report call. This
// is what a HID driver on a real bus would see and send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace padway::simhost {

inline constexpr char kHostSocketName[] = "padforge-host";

enum RecordType : uint8_t {
    kRecordPlug = 1,     // device -> host: descriptors (PlugRecord)
    kRecordUnplug = 2,   // device -> host: no payload
    kRecordInput = 3,    // device -> host: an input report as the device sends it
    kRecordFeature = 4,  // device -> host: a feature report
    kRecordOutput = 5,   // host -> device: an output report
};

inline constexpr size_t kRecordHeaderSize = 2;
// Reports on the simulated bus are at most this long.
inline constexpr size_t kMaxReport = 64;
inline constexpr size_t kMaxRecord = 1024;

struct RecordHeader {
    static constexpr size_t kSize = kRecordHeaderSize;
    uint8_t type = 0;
    uint8_t port = 0;
    void Encode(uint8_t* out) const {
        out[0] = type;
        out[1] = port;
    }
    static RecordHeader Decode(const uint8_t* in) { return {in[0], in[1]}; }
};
static_assert(RecordHeader::kSize == 2);

// One record as a packet.
inline std::vector<uint8_t> MakeRecord(uint8_t type, uint8_t port, const uint8_t* data, size_t n) {
    std::vector<uint8_t> r(kRecordHeaderSize + n);
    RecordHeader{type, port}.Encode(r.data());
    if (n > 0) std::memcpy(r.data() + kRecordHeaderSize, data, n);
    return r;
}

// Plug payload: four sections, each a little-endian u16 length and the
// bytes: device descriptor, configuration descriptor (all of it), report
// descriptor, and the string descriptors of index 0..3 one after another.
struct PlugRecord {
    std::vector<uint8_t> device;
    std::vector<uint8_t> configuration;
    std::vector<uint8_t> report;
    std::vector<uint8_t> strings;

    std::vector<uint8_t> Encode() const {
        std::vector<uint8_t> out;
        for (const auto* s : {&device, &configuration, &report, &strings}) {
            out.push_back(static_cast<uint8_t>(s->size() & 0xFF));
            out.push_back(static_cast<uint8_t>(s->size() >> 8));
            out.insert(out.end(), s->begin(), s->end());
        }
        return out;
    }
    // False when a section's length runs past the payload or bytes are left over.
    static bool Decode(const uint8_t* in, size_t n, PlugRecord* out) {
        size_t at = 0;
        for (auto* s : {&out->device, &out->configuration, &out->report, &out->strings}) {
            if (n - at < 2) return false;
            const size_t len = static_cast<size_t>(in[at] | (in[at + 1] << 8));
            at += 2;
            if (n - at < len) return false;
            s->assign(in + at, in + at + len);
            at += len;
        }
        return at == n;
    }
};

}  // namespace padway::simhost
