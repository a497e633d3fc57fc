#include <modules/runtime/lock.h>

#include <system_error>

namespace modules::runtime {
namespace {

bool OutOfMemory(const std::system_error& e) { return e.code() == std::errc::not_enough_memory; }

}  // namespace

int32_t InitLock(CriticalSection& /*section*/) {
    // A std::mutex is ready from its construction and allocates nothing.
    return kS_OK;
}

bool EnterLock(CriticalSection& section) {
    try {
        section.mutex.lock();
        return true;
    } catch (const std::system_error& e) {
        if (OutOfMemory(e)) return false;
        throw;
    }
}

bool LeaveLock(CriticalSection& section) {
    section.mutex.unlock();
    return true;
}

}  // namespace modules::runtime
