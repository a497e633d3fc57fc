// The discovery protocol on the wire: a 10-byte probe the PC broadcasts,
// and the announcement a phone app sends back (kind tag, format, port in
// network order, flag, zero-terminated UTF-8 text). Named constants and an
// Encode/Decode pair per datagram, so the library, the simulated phones and
// the tests never spell out offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <discovery/scoutnet.h>

namespace scoutnet::wire {

// The port the main program uses for probes and announcements.
inline constexpr uint16_t kDefaultPort = 48375;
inline constexpr char kDefaultPortText[] = "48375";
// Probes go to the IPv4 limited-broadcast address at the configured port.
inline constexpr char kProbeAddress[] = "255.255.255.255";

// --- timing of a listening cycle ---
inline constexpr int kProbeIntervalMs = 10000;  // another probe once this much has passed
inline constexpr int kWaitMs = 300;             // longest wait for datagrams
inline constexpr int kMaxSockets = 10;          // listening sockets per cycle
// The device table never holds more than this many addresses: a LAN full
// of senders cannot grow it without bound, yet a flood of announcements
// from a thousand addresses still leaves room for the real phones (a new
// address is dropped while the table is full). A full table takes about
// 0.75 MB, 1.7 MB at most with the longest addresses and texts.
inline constexpr size_t kMaxDevices = 4096;

// --- probe: ten zero bytes ---
struct Probe {
    static constexpr size_t kSize = 10;
    void Encode(uint8_t* out) const { std::memset(out, 0, kSize); }
    static bool Decode(const uint8_t* in, size_t length) {
        if (length != kSize) return false;
        for (size_t i = 0; i < kSize; ++i)
            if (in[i] != 0) return false;
        return true;
    }
};
static_assert(Probe::kSize == 10);

// --- announcement ---
inline constexpr uint8_t kKindTag[4] = {0x7B, 0xF0, 0xE3, 0x3A};
inline constexpr size_t kTagOffset = 0;
inline constexpr size_t kFormatOffset = 4;
inline constexpr size_t kPortOffset = 5;  // u16, most significant byte first
inline constexpr size_t kFlagOffset = 7;
inline constexpr size_t kTextOffset = 8;
// Tag, format, port, flag and a lone terminating zero.
inline constexpr size_t kMinAnnouncement = kTextOffset + 1;
static_assert(kMinAnnouncement == 9);
// A datagram is read into this many bytes; a longer one is no announcement.
inline constexpr size_t kMaxDatagram = 128;
inline constexpr size_t kMaxTextBytes = kMaxDatagram - kTextOffset - 1;
static_assert(kMaxTextBytes == 119);

enum Format : uint8_t {
    kFormatName = 1,    // the text is the device name alone
    kFormatFields = 2,  // the text holds TAB-separated fields
};
inline constexpr uint8_t kMaxFlag = 1;
inline constexpr char16_t kFieldSeparator = u'\t';

struct Announcement {
    uint8_t format = kFormatName;
    uint16_t port = 0;  // the device's service port
    uint8_t flag = 0;
    std::string text;  // UTF-8, without its terminating zero

    size_t Size() const { return kTextOffset + text.size() + 1; }
    // Writes Size() bytes.
    void Encode(uint8_t* out) const {
        std::memcpy(out + kTagOffset, kKindTag, sizeof kKindTag);
        out[kFormatOffset] = format;
        out[kPortOffset] = static_cast<uint8_t>(port >> 8);
        out[kPortOffset + 1] = static_cast<uint8_t>(port);
        out[kFlagOffset] = flag;
        std::memcpy(out + kTextOffset, text.data(), text.size());
        out[kTextOffset + text.size()] = 0;
    }
    std::vector<uint8_t> Encode() const {
        std::vector<uint8_t> out(Size());
        Encode(out.data());
        return out;
    }
    // False for anything that is not an announcement: too short or too long,
    // last byte not zero, another tag, format or flag. The text runs up to
    // its first zero byte; its UTF-8 is not checked here.
    static bool Decode(const uint8_t* in, size_t length, Announcement* out) {
        if (length < kMinAnnouncement || length > kMaxDatagram || in[length - 1] != 0) return false;
        if (std::memcmp(in + kTagOffset, kKindTag, sizeof kKindTag) != 0) return false;
        const uint8_t format = in[kFormatOffset];
        if (format != kFormatName && format != kFormatFields) return false;
        const uint8_t flag = in[kFlagOffset];
        if (flag > kMaxFlag) return false;
        out->format = format;
        out->port = static_cast<uint16_t>((in[kPortOffset] << 8) | in[kPortOffset + 1]);
        out->flag = flag;
        const char* text = reinterpret_cast<const char*>(in + kTextOffset);
        out->text.assign(text, strnlen(text, length - kTextOffset));
        return true;
    }
};

// --- the device record handed to callers ---
inline constexpr size_t kAddressChars = sizeof(TaviDevInfo::ip);  // 29 and the zero
inline constexpr size_t kPortChars = sizeof(TaviDevInfo::port);   // 9 and the zero
inline constexpr size_t kTexts = 5;
inline constexpr size_t kTextUnits = 120;  // 119 and the zero
static_assert(kAddressChars == 30 && kPortChars == 10);
static_assert(sizeof(TaviDevInfo::text) == kTexts * kTextUnits * sizeof(char16_t));
static_assert(offsetof(TaviDevInfo, ip) == 0);
static_assert(offsetof(TaviDevInfo, port) == 30);
static_assert(offsetof(TaviDevInfo, text) == 40);
static_assert(offsetof(TaviDevInfo, flag) == 1240);
static_assert(sizeof(TaviDevInfo) == 1244, "TaviDevInfo has no gaps");
// Every text of a datagram that fits kMaxDatagram fits its field.
static_assert(kMaxTextBytes < kTextUnits);

}  // namespace scoutnet::wire
