// Sound requests (system beeper, sound files). Each request is logged as one
// line on stderr and handed to an optional hook; nothing is played and no
// process is started.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform::sound {

struct SoundCall {
    enum class Kind : uint8_t { Beep, File };
    Kind kind = Kind::Beep;
    uint32_t frequency = 0;   // Beep only
    uint32_t durationMs = 0;  // Beep only
    std::u16string path;      // File only
    bool async = false;       // File only
};

using SoundHook = std::function<void(const SoundCall&)>;

void Beep(uint32_t frequency, uint32_t durationMs);
void PlaySoundFile(const std::u16string& path, bool async);

// Observes every request (tests). An empty hook removes it; returns the
// previous hook. The hook runs on the caller's thread.
SoundHook SetSoundHook(SoundHook hook);

}  // namespace platform::sound
