/*
 * Packs announcement records into compact table entries and unpacks them again. Put looks up the
 * sender address, then adds, renews or changes its entry; Fill rebuilds a whole record for Put's
 * caller and for CopyTo. Both directions rely on one layout: five texts in one string, each closed
 * by a zero.
 */
#include "device_table.h"

#include <cstring>
#include <string_view>

namespace scoutnet {

namespace {

// A field up to its zero, never past its last unit: a record's last unit
// is always left for the terminator.
template <class Char, size_t N>
std::basic_string_view<Char> Field(const Char (&field)[N]) {
    size_t n = 0;
    while (n < N - 1 && field[n] != 0) ++n;
    return {field, n};
}

}  // namespace

DeviceTable::Outcome DeviceTable::Put(const TaviDevInfo& record, uint32_t now, TaviDevInfo* entry) {
    const std::string_view address = Field(record.ip);
    const std::string_view port = Field(record.port);
    const std::u16string_view name = Field(record.text[0]);
    auto it = entries_.find(address);
    if (it == entries_.end()) {
        // Only new addresses are refused; a known one is still renewed or changed in a full table.
        if (entries_.size() >= capacity_) return Outcome::Full;
        // Zeroing the entry also terminates the port, as at most 9 characters go into its 10
        // bytes.
        Entry e{};
        size_t units = 0;
        for (const auto& text : record.text) units += Field(text).size() + 1;
        e.texts.reserve(units);  // exactly: the entry lives long, its slack would too
        for (const auto& text : record.text) {
            e.texts.append(Field(text));
            e.texts.push_back(u'\0');
        }
        port.copy(e.port, port.size());
        e.flag = record.flag;
        e.lastHeard = now;
        it = entries_.emplace(std::string(address), std::move(e)).first;
        if (entry) Fill(it->first, it->second, entry);
        return Outcome::Added;
    }
    Entry& e = it->second;
    e.lastHeard = now;
    const size_t nameLength = e.texts.find(u'\0');
    const bool same = std::u16string_view(e.texts).substr(0, nameLength) == name &&
                      std::string_view(e.port) == port && e.flag == record.flag;
    if (same) return Outcome::Renewed;
    e.texts.replace(0, nameLength, name);
    // The copy adds no terminator, so without this a change from 48375 to 80 would read 80375.
    std::memset(e.port, 0, sizeof e.port);
    port.copy(e.port, port.size());
    e.flag = record.flag;
    if (entry) Fill(it->first, e, entry);
    return Outcome::Changed;
}

void DeviceTable::Fill(const std::string& address, const Entry& e, TaviDevInfo* out) {
    *out = TaviDevInfo{};
    // Put wrote every field shorter than its place in the record.
    address.copy(out->ip, sizeof out->ip - 1);
    std::memcpy(out->port, e.port, sizeof out->port);
    std::u16string_view rest = e.texts;
    for (auto& text : out->text) {
        const size_t n = rest.find(u'\0');
        rest.substr(0, n).copy(text, wire::kTextUnits - 1);
        // Must come before the next step: npos + 1 wraps to 0, so nothing would be dropped and the
        // same text would repeat.
        if (n == std::u16string_view::npos) break;
        rest.remove_prefix(n + 1);
    }
    out->flag = e.flag;
}

void DeviceTable::CopyTo(TaviDevInfo* out) const {
    for (const auto& [address, e] : entries_) Fill(address, e, out++);
}

}  // namespace scoutnet
