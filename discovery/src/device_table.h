// The table of devices heard: one entry per sender address, ordered by the
// address text byte by byte, each with the tick at which it was last heard.
// Not locked: its owner holds the library's lock around every call.
//
// An entry keeps its texts packed rather than as the 1244-byte exported
// record, so a full table of wire::kMaxDevices stays near 1 MB; whole
// records are filled only for callbacks and copies.
#pragma once

#include <cstdint>
#include <functional>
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
    // Puts a record heard at `now`. Each field of the record is read up to
    // its zero, at most its size less one. On Added and Changed, *entry
    // (when not null) receives the entry as it is afterwards: texts 2 to 5
    // of a known entry stay as first heard.
    Outcome Put(const TaviDevInfo& record, uint32_t now, TaviDevInfo* entry = nullptr);

    // Calls removed(entry) for each entry silent for longer than expiryMs
    // (a signed 32-bit tick difference), in table order, then takes them out.
    template <class F>
    void Age(uint32_t now, int32_t expiryMs, F&& removed) {
        TaviDevInfo info;
        for (auto& [address, e] : entries_) {
            e.removal = static_cast<int32_t>(now - e.lastHeard) > expiryMs;
            if (!e.removal) continue;
            Fill(address, e, &info);
            removed(static_cast<const TaviDevInfo&>(info));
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
        std::u16string texts;  // texts 1 to 5, each followed by its zero
        char port[wire::kPortChars];
        int32_t flag;
        uint32_t lastHeard;
        bool removal;
    };
    static void Fill(const std::string& address, const Entry& e, TaviDevInfo* out);

    size_t capacity_;
    // A tree rather than a hash: callers see the entries in address order,
    // and a look-up at the cap is a dozen short comparisons.
    std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace scoutnet
