// Internal helpers of the phone link library. Both player builds load into
// one process, so every internal symbol lives in a per-build namespace.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>

#include <palmhub/wire.h>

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

using namespace palmhub::wire;

constexpr int kPlayer = PALMHUB_PLAYER;
constexpr uint16_t kUdpPort = kPlayer == 2 ? kPlayer2UdpPort : kPlayer1UdpPort;

// Diagnostic output of this library (switch name "palmlink"), printf-style.
// PalmLog is the normal level; PalmDebug is for lines that would come per
// message or per touch in normal use; PalmError for failures.
void PalmLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void PalmDebug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void PalmError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
bool PalmDebugOn();

// The system's milliseconds-since-start counter (wraps after 49.7 days).
inline uint32_t GetTickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

PALMHUB_NS_END
