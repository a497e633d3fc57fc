// The shape of the program's process-wide services (GetInstance and
// ReleaseInstance): a slot made on first use and released once. GUI thread
// only. RunProgram states who makes and releases each service.
#pragma once

#include <utility>

namespace tavi::core {

// Releases every live service, newest first, through its own
// ReleaseInstance; one made while another is released goes too. For what
// is left at the program's exit, and for tests between cases.
void ReleaseAllInstances();
// The same for every service but the keep oldest (a test's fixed set-up).
void ReleaseInstancesAbove(int keep);
// How many services are live.
int LiveInstanceCount();

namespace detail {
void Track(const void* slot, void (*release)());
void Untrack(const void* slot);
}  // namespace detail

// Holds one service. Release takes the instance out of the slot before it
// ends it, and while it ends Get and Peek answer nullptr: a call from the
// dying service's own destructor, or from a signal it raises on the way
// out, is never handed the half-destroyed object and never makes a new one.
template <typename T>
class InstanceSlot {
public:
    // The instance; make() builds it when there is none. release is the
    // owner's ReleaseInstance, for ReleaseAllInstances; nullptr for a
    // service whose Qt parent owns it.
    template <typename Make>
    T* Get(Make&& make, void (*release)()) {
        if (m_bReleasing) return nullptr;
        if (m_pInstance == nullptr) {
            m_pInstance = make();
            if (release != nullptr && m_pInstance != nullptr) detail::Track(this, release);
        }
        return m_pInstance;
    }

    // The instance without making one.
    T* Peek() const { return m_bReleasing ? nullptr : m_pInstance; }

    // Ends the instance with end (delete unless given); nothing when there
    // is none or its release is under way.
    void Release() {
        Release([](T* instance) { delete instance; });
    }
    template <typename End>
    void Release(End&& end) {
        if (m_pInstance == nullptr || m_bReleasing) return;
        T* instance = std::exchange(m_pInstance, nullptr);
        detail::Untrack(this);
        m_bReleasing = true;
        end(instance);
        m_bReleasing = false;
    }

    // From the service's destructor, for an instance that ends another way
    // (its Qt parent, a deferred delete, a test's delete): the slot lets go
    // of it.
    void Forget(const T* instance) {
        if (instance == nullptr || m_pInstance != instance) return;
        m_pInstance = nullptr;
        detail::Untrack(this);
    }

private:
    T* m_pInstance = nullptr;
    bool m_bReleasing = false;
};

}  // namespace tavi::core
