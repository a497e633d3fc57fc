#include <tavi/core/instance.h>

#include <algorithm>
#include <vector>

namespace tavi::core {

namespace {

struct Live {
    const void* slot;
    void (*release)();
};

// Oldest first. Function-local: services may be released from other
// static objects' ends.
std::vector<Live>& LiveList() {
    static auto* list = new std::vector<Live>;
    return *list;
}

}  // namespace

namespace detail {

void Track(const void* slot, void (*release)()) {
    Untrack(slot);
    LiveList().push_back({slot, release});
}

void Untrack(const void* slot) {
    auto& list = LiveList();
    list.erase(std::remove_if(list.begin(), list.end(), [slot](const Live& l) { return l.slot == slot; }),
               list.end());
}

}  // namespace detail

void ReleaseAllInstances() { ReleaseInstancesAbove(0); }

void ReleaseInstancesAbove(int keep) {
    auto& list = LiveList();
    while (static_cast<int>(list.size()) > std::max(keep, 0)) {
        const Live newest = list.back();
        // Taken off first: a release that does not untrack cannot loop.
        list.pop_back();
        newest.release();
    }
}

int LiveInstanceCount() { return static_cast<int>(LiveList().size()); }

}  // namespace tavi::core
