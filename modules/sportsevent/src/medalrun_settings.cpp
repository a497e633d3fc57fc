/*
 * Loads the key lists and the swing interval through a reader supplied by the caller. The result
 * starts out with default records and the caller's interval, so a setting that is absent leaves
 * its default in place. Each list is split in a single pass that counts, rather than fails on,
 * items that do not fit.
 */
#include <modules/sportsevent/medalrun_settings.h>

#include <cstdint>
#include <limits>

namespace modules::sportsevent {

// Codes are appended and the count is not reset, so the record should be a fresh one; otherwise
// its earlier codes stay and use up the limit.
int ParseKeyList(std::u16string_view text, uint16_t index, KeyRecord& record) {
    record.index = index;
    int ignored = 0;
    std::u16string item;
    size_t itemLength = 0;  // characters of the item, including those not kept
    auto finish = [&] {
        if (itemLength == 0) return;
        if (record.count < kMaxKeyCodes) {
            record.codes[record.count++] = runtime::ParseInt(item);
        } else {
            ++ignored;
        }
        item.clear();
        itemLength = 0;
    };
    for (char16_t c : text) {
        if (c == u',') {
            finish();
            continue;
        }
        // Nine digits fit an int32_t: "1234567890" is cut to 123456789.
        if (item.size() < kMaxItemLength) item += c;
        ++itemLength;
    }
    // The last item has no comma to close it. "13,,27" keeps 13 and 27, and "1,2,3,4,5,6" keeps
    // four codes and returns 2.
    finish();
    return ignored;
}

MedalrunSettings LoadMedalrunSettings(const runtime::ParamReader& getParam, int32_t keyInterval,
                                      const platform::log::Channel* log) {
    using platform::log::Level;
    MedalrunSettings settings{};
    settings.keyInterval = keyInterval;
    for (int i = 0; i < kKeyRecords; ++i) {
        // One character is enough for the number because i stays below 10.
        const std::u16string name = u"Key" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        const std::u16string value = getParam(name.c_str());
        if (value.empty()) continue;
        const int ignored = ParseKeyList(value, static_cast<uint16_t>(i), settings.keys[i]);
        if (ignored > 0 && log != nullptr)
            log->Write(Level::Warn, "Key%d: %d codes beyond the first %d ignored\n", i, ignored,
                       kMaxKeyCodes);
    }
    const std::u16string interval = getParam(u"KeyXInterval");
    // An empty text fails to parse as well, so the branch below tests for it to keep an absent
    // setting out of the log. A value of 0 is accepted.
    if (const auto parsed = runtime::ParseDecimal(interval)) {
        settings.keyInterval = *parsed;
    } else if (!interval.empty() && log != nullptr) {
        log->Write(Level::Warn, "KeyXInterval is not a number of 0 to %d: kept %d\n",
                   std::numeric_limits<int32_t>::max(), keyInterval);
    }
    return settings;
}

}  // namespace modules::sportsevent
