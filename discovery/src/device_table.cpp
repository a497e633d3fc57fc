#include "device_table.h"

#include <cstring>

namespace scoutnet {

namespace {

std::u16string_view Text(const char16_t (&text)[wire::kTextUnits]) {
    size_t n = 0;
    while (n < wire::kTextUnits && text[n] != 0) ++n;
    return {text, n};
}

}  // namespace

DeviceTable::Outcome DeviceTable::Put(const TaviDevInfo& record, uint32_t now, const TaviDevInfo** entry) {
    std::string key(record.ip, strnlen(record.ip, sizeof record.ip));
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (entries_.size() >= capacity_) return Outcome::Full;
        it = entries_.emplace(std::move(key), Entry{record, now, false}).first;
        if (entry) *entry = &it->second.info;
        return Outcome::Added;
    }
    TaviDevInfo& info = it->second.info;
    it->second.lastHeard = now;
    if (entry) *entry = &info;
    const bool same = Text(info.text[0]) == Text(record.text[0]) &&
                      std::strncmp(info.port, record.port, sizeof info.port) == 0 && info.flag == record.flag;
    if (same) return Outcome::Renewed;
    std::memcpy(info.text[0], record.text[0], sizeof info.text[0]);
    std::memcpy(info.port, record.port, sizeof info.port);
    info.flag = record.flag;
    return Outcome::Changed;
}

void DeviceTable::CopyTo(TaviDevInfo* out) const {
    for (const auto& [address, e] : entries_) *out++ = e.info;
}

}  // namespace scoutnet
