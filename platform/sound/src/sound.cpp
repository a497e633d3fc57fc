/*
 * Turns each sound request into a line on stderr and a SoundCall, which Dispatch passes to the
 * installed hook on the calling thread. The global hook is read and replaced under g_hookMutex but
 * runs outside it.
 */
#include <platform/sound.h>

#include <platform/utf.h>

#include <cstdio>
#include <mutex>
#include <utility>

namespace platform::sound {
namespace {

std::mutex g_hookMutex;
SoundHook g_hook;

void Dispatch(const SoundCall& call) {
    // Copy the hook so that it runs without the lock (it may call back in).
    SoundHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook) hook(call);
}

}  // namespace

void Beep(uint32_t frequency, uint32_t durationMs) {
    std::fprintf(stderr, "sound: beep %u Hz %u ms\n", static_cast<unsigned>(frequency),
                 static_cast<unsigned>(durationMs));
    SoundCall call;
    call.kind = SoundCall::Kind::Beep;
    call.frequency = frequency;
    call.durationMs = durationMs;
    Dispatch(call);
}

void PlaySoundFile(const std::u16string& path, bool async) {
    std::fprintf(stderr, "sound: play \"%s\"%s\n", platform::ToUtf8(path).c_str(), async ? " async" : "");
    SoundCall call;
    call.kind = SoundCall::Kind::File;
    call.path = path;
    call.async = async;
    Dispatch(call);
}

// Swapping under the lock returns exactly the hook replaced. A Dispatch that has already copied
// the old hook may still call it after this returns.
SoundHook SetSoundHook(SoundHook hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return std::exchange(g_hook, std::move(hook));
}

}  // namespace platform::sound
