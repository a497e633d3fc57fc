// Internal helpers of the phone link library. Both player builds load into
// one process, so every internal symbol lives in a per-build namespace.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>

#ifndef PALMHUB_BUILD_NS
#error "PALMHUB_BUILD_NS must name the per-build namespace"
#endif
#ifndef PALMHUB_PLAYER
#error "PALMHUB_PLAYER must be 1 or 2"
#endif

#define PALMHUB_NS_BEGIN \
    namespace palmhub {  \
    inline namespace PALMHUB_BUILD_NS {
#define PALMHUB_NS_END \
    }                  \
    }

PALMHUB_NS_BEGIN

constexpr int kPlayer = PALMHUB_PLAYER;
constexpr uint16_t kUdpPort = kPlayer == 2 ? 54323 : 54322;
constexpr const char16_t* kUdpPortText = kPlayer == 2 ? u"54323" : u"54322";

// Diagnostic output (stderr), printf-style.
void PalmLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The system's milliseconds-since-start counter (wraps after 49.7 days).
inline uint32_t GetTickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// Little-endian field access for wire records.
inline uint16_t RdU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t RdI16(const uint8_t* p) { return static_cast<int16_t>(RdU16(p)); }
inline uint32_t RdU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t RdI32(const uint8_t* p) { return static_cast<int32_t>(RdU32(p)); }
inline double RdF64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}
inline void WrU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WrI16(uint8_t* p, int16_t v) { WrU16(p, static_cast<uint16_t>(v)); }
inline void WrU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void WrI32(uint8_t* p, int32_t v) { WrU32(p, static_cast<uint32_t>(v)); }
inline void WrF64(uint8_t* p, double d) {
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

PALMHUB_NS_END
