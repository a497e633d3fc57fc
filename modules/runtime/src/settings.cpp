/*
 * Fetches named parameters from the host and turns their text into numbers. Of the two parsers,
 * the strict one rejects the whole text on the first fault, while the lenient one takes the
 * leading number and saturates.
 */
#include <modules/runtime/settings.h>

#include <algorithm>
#include <limits>

namespace modules::runtime {

namespace {

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

std::u16string GetParam(PluginManager* host, const char16_t* name) {
    if (host == nullptr || name == nullptr) return {};
    return host->GetParam(name);
}

ParamReader ParamsOf(PluginManager* host) {
    // The reader keeps the bare host pointer, so it must not be called once the host is gone.
    return [host](const char16_t* name) { return GetParam(host, name); };
}

std::optional<int32_t> ParseDecimal(std::u16string_view text) {
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (char16_t c : text) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + (c - u'0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // "007" gives 7, while "2147483648", "-1" and "5 " give nullopt.
        if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

// Does not report failure: " -12ab" gives -12, "abc" gives 0 and "99999999999" gives 2147483647.
int32_t ParseInt(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // Far enough past either end of the int range to saturate.
    constexpr int64_t kLimit = int64_t{1} << 32;
    int64_t value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) value = std::min(value * 10 + (text[i] - u'0'), kLimit);
    if (negative) value = -value;
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace modules::runtime
