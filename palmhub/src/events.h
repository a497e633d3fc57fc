// Ordered connection-event listeners of one library copy.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include <palmhub/palmlink.h>

#include "common.h"

PALMHUB_NS_BEGIN

class Event {
public:
    void Add(ConnectionEventCb callback, void* user) {
        std::lock_guard<std::mutex> g(mu_);
        list_.emplace_back(callback, user);
    }
    // Calls every listener in registration order. Walks by index and reads
    // the length anew before each call, so a listener added meanwhile is
    // called too; callbacks run unlocked.
    void Raise(int event) {
        for (size_t i = 0;; ++i) {
            std::pair<ConnectionEventCb, void*> entry;
            {
                std::lock_guard<std::mutex> g(mu_);
                if (i >= list_.size()) break;
                entry = list_[i];
            }
            if (entry.first) entry.first(event, entry.second);
        }
    }
    void Clear() {
        std::lock_guard<std::mutex> g(mu_);
        list_.clear();
    }

private:
    std::mutex mu_;  // guards the list only
    std::vector<std::pair<ConnectionEventCb, void*>> list_;
};

PALMHUB_NS_END
