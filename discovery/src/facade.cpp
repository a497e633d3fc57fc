// The exported class: a handle on one discovery state, which every member
// forwards to. Nothing throws out of the library.
#include <discovery/scoutnet.h>

#include <memory>
#include <new>

#include "scout.h"

using scoutnet::Scout;

namespace scoutnet {
// Objects joined by operator= hold one Shared between them; discovery
// stops when the last of them is destroyed or assigned another state.
struct Shared {
    // The exported objects share ownership through this struct, while the discovery thread holds
    // the Scout itself. The use count of Shared therefore counts only objects, never a running
    // thread.
    std::shared_ptr<Scout> scout;
};
}  // namespace scoutnet

using scoutnet::Shared;

// Each object owns its State alone; only the Shared inside it is joined, so deleting one State
// leaves the other objects' handle intact.
struct TaviScoutnet::State {
    std::shared_ptr<Shared> shared;
    Scout& scout() const { return *shared->scout; }
};

// When creation fails or throws, state_ stays null. The other members test for that: RegisterEvent
// and Start return -1, GetDevList gives an empty list, Stop does nothing.
TaviScoutnet::TaviScoutnet() : state_(nullptr) {
    try {
        if (std::shared_ptr<Scout> scout = Scout::Create())
            state_ = new State{std::make_shared<Shared>(Shared{std::move(scout)})};
    } catch (...) {
        state_ = nullptr;
    }
}

TaviScoutnet::~TaviScoutnet() {
    // A count of 1 means no other object is joined to this state, so the thread is stopped before
    // the handle goes.
    if (state_ != nullptr && state_->shared.use_count() == 1) Stop();
    delete state_;
}

TaviScoutnet& TaviScoutnet::operator=(const TaviScoutnet& other) {
    if (this == &other || state_ == other.state_) return *this;
    if (state_ != nullptr && other.state_ != nullptr && state_->shared == other.state_->shared) return *this;
    State* next = nullptr;
    if (other.state_ != nullptr) {
        // The new State is built before the old one is released, so a failed allocation leaves
        // this object unchanged and still running.
        next = new (std::nothrow) State{other.state_->shared};
        if (next == nullptr) return *this;
    }
    if (state_ != nullptr && state_->shared.use_count() == 1) Stop();
    delete state_;
    state_ = next;
    return *this;
}

int TaviScoutnet::InitWinsock() { return 0; }

int TaviScoutnet::RegisterEvent(TaviDevEnumCB callback, void* user) {
    if (state_ == nullptr) return -1;
    try {
        return state_->scout().RegisterEvent(callback, user);
    } catch (...) {
        return -1;
    }
}

void TaviScoutnet::UnregisterEvent(TaviDevEnumCB callback, void* user) {
    if (state_ != nullptr) state_->scout().UnregisterEvent(callback, user);
}

int TaviScoutnet::Start(int expiryMs, int retryMs, const char* port) {
    if (state_ == nullptr) return -1;
    return state_->scout().Start(expiryMs, retryMs, port);
}

void TaviScoutnet::Stop() {
    if (state_ != nullptr) state_->scout().Stop();
}

void TaviScoutnet::GetDevList(TaviDevInfo** list, int* count) {
    if (state_ == nullptr) {
        if (list != nullptr) *list = nullptr;
        if (count != nullptr) *count = 0;
        return;
    }
    state_->scout().GetDevList(list, count);
}

// Needs no state, so a list can be freed even through an object whose construction failed.
void TaviScoutnet::FreeDevList(TaviDevInfo* list) { Scout::FreeDevList(list); }
