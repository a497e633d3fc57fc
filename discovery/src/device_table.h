// The table of devices heard: one entry per sender address, ordered by the
// address text byte by byte, each with the tick at which it was last heard.
// Not locked: its owner holds the library's lock around every call.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <discovery/scout_wire.h>

namespace scoutnet {

class DeviceTable {
public:
    explicit DeviceTable(size_t capacity = wire::kMaxDevices) : capacity_(capacity) {}

    enum class Outcome {
        Added,    // a new address
        Changed,  // another name, port or flag: those three taken over
        Renewed,  // the same name, port and flag: only the time renewed
        Full,     // a new address while the table is full: dropped
    };
    // Puts a record heard at `now`; *entry (when not null) points at the
    // table's entry afterwards, valid until the table next changes. Texts 2
    // to 5 of a known entry stay as first heard.
    Outcome Put(const TaviDevInfo& record, uint32_t now, const TaviDevInfo** entry = nullptr);

    // Calls removed(entry) for each entry silent for longer than expiryMs
    // (a signed 32-bit tick difference), in table order, then takes them out.
    template <class F>
    void Age(uint32_t now, int32_t expiryMs, F&& removed) {
        for (auto& [address, e] : entries_) {
            e.removal = static_cast<int32_t>(now - e.lastHeard) > expiryMs;
            if (e.removal) removed(e.info);
        }
        std::erase_if(entries_, [](const auto& item) { return item.second.removal; });
    }

    void Clear() { entries_.clear(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Copies every entry in table order into out[0 .. size()-1].
    void CopyTo(TaviDevInfo* out) const;

private:
    struct Entry {
        TaviDevInfo info;
        uint32_t lastHeard;
        bool removal;
    };
    size_t capacity_;
    std::map<std::string, Entry> entries_;
};

}  // namespace scoutnet
