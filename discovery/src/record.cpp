/*
 * Turns a decoded announcement and the sender's socket address into the fixed-size record handed
 * to callbacks and lists. AddressText runs first, and its text goes into MakeDeviceInfo, which
 * decodes the UTF-8, splits it if the format asks for that, and copies the parts into a zeroed
 * record. Input that is malformed or too long is refused whole, not shortened. The functions share
 * no state.
 */
#include "record.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>

namespace scoutnet {

bool DecodeUtf8Strict(std::string_view text, std::u16string* out) {
    out->clear();
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            out->push_back(lead);
            ++i;
            continue;
        }
        // The lead byte gives the length, its payload bits and the smallest code point that needs
        // that length. E2 82 AC starts with c = 2, becomes 0x82 and then 0x20AC.
        size_t length;
        char32_t c;
        char32_t least;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, c = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, c = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, c = lead & 0x07, least = 0x10000;
        } else {
            return false;  // a continuation byte, C0/C1 or F5 and above
        }
        // Since i is below the size, the subtraction cannot wrap, and the loop below cannot read
        // past the end.
        if (text.size() - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        // An overlong form shows as a value under least: E0 80 AF decodes to 0x2F, below 0x800.
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            // Above U+FFFF a surrogate pair is needed: 0x1F600 leaves 0xF600, which gives D83D and
            // DE00.
            c -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(c));
        }
        i += length;
    }
    return true;
}

void SplitFields(std::u16string_view text, std::u16string fields[wire::kTexts]) {
    for (size_t k = 0; k < wire::kTexts; ++k) fields[k].clear();
    std::u16string_view rest = text;
    for (size_t k = 0; k < wire::kTexts; ++k) {
        const size_t tab = rest.find(wire::kFieldSeparator);
        // Without a further TAB the position is npos, and substr takes the whole rest. Adjacent
        // TABs give an empty field.
        fields[k] = rest.substr(0, tab);
        if (tab == std::u16string_view::npos) return;
        rest.remove_prefix(tab + 1);
        // A text that ends with a TAB leaves the following fields empty;
        // whatever follows the fifth field's TAB is dropped.
        if (rest.empty()) return;
    }
}

bool AddressText(const sockaddr_storage& sender, std::string* out) {
    char text[INET6_ADDRSTRLEN];
    const void* address;
    if (sender.ss_family == AF_INET)
        address = &reinterpret_cast<const sockaddr_in*>(&sender)->sin_addr;
    else if (sender.ss_family == AF_INET6)
        address = &reinterpret_cast<const sockaddr_in6*>(&sender)->sin6_addr;
    else
        return false;
    if (inet_ntop(sender.ss_family, address, text, sizeof text) == nullptr) return false;
    // Assigned before the length check, so on false a filled text means too long; the caller uses
    // this for its log line.
    out->assign(text);
    return out->size() < wire::kAddressChars;
}

bool MakeDeviceInfo(const wire::Announcement& announcement, std::string_view address, TaviDevInfo* out) {
    *out = TaviDevInfo{};
    if (address.size() >= wire::kAddressChars) return false;
    std::u16string text;
    // The limit applies to the whole text in UTF-16 units, before the split, so no single field
    // can reach it.
    if (!DecodeUtf8Strict(announcement.text, &text) || text.size() >= wire::kTextUnits) return false;

    // copy writes no terminator; the zeroing above supplies it.
    address.copy(out->ip, address.size());
    std::snprintf(out->port, sizeof out->port, "%u", static_cast<unsigned>(announcement.port));
    std::u16string fields[wire::kTexts];
    if (announcement.format == wire::kFormatFields)
        SplitFields(text, fields);
    else
        fields[0] = std::move(text);
    for (size_t k = 0; k < wire::kTexts; ++k) fields[k].copy(out->text[k], fields[k].size());
    out->flag = announcement.flag;
    return true;
}

}  // namespace scoutnet
