// The lock wrappers of the module runtime, around a critical section. On
// Linux the section is a std::mutex: initialising it cannot fail, and the
// only out-of-memory report left is a lock call failing with ENOMEM, which
// the wrappers turn into their result codes as the callers expect.
#pragma once

#include <cstdint>
#include <mutex>

namespace modules::runtime {

// Result codes of InitLock, with the values of the system's HRESULTs.
inline constexpr int32_t kS_OK = 0;
inline constexpr int32_t kE_OUTOFMEMORY = static_cast<int32_t>(0x8007000E);

struct CriticalSection {
    std::mutex mutex;
};

// kS_OK; kE_OUTOFMEMORY when the system has no memory for the section.
int32_t InitLock(CriticalSection& section);
// True once the section is held; false only when the system ran out of
// memory (the section is then not held). Any other failure is thrown on.
bool EnterLock(CriticalSection& section);
// True once the section is released.
bool LeaveLock(CriticalSection& section);

// Holds the section for a scope, through the wrappers.
class SectionLock {
public:
    explicit SectionLock(CriticalSection& section) : section_(section), held_(EnterLock(section)) {}
    ~SectionLock() {
        if (held_) LeaveLock(section_);
    }
    SectionLock(const SectionLock&) = delete;
    SectionLock& operator=(const SectionLock&) = delete;

private:
    CriticalSection& section_;
    const bool held_;
};

}  // namespace modules::runtime
