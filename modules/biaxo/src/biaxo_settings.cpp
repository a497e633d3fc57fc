/*
 * Turns the host's text parameters into a BiaxoSettings, including each axis's band table, which
 * says for how many timer ticks a key stays down at a given lean. LoadBiaxoSettings reads the
 * plain values first, BuildBands lays out the bands from them, and ApplyBandOverride then replaces
 * single ones; building later would discard the overrides. A missing or malformed parameter leaves
 * the default standing. FindBand serves the tilt timer's StepAxisKeys.
 */
#include <modules/biaxo/biaxo_settings.h>

#include <limits>
#include <string>

namespace modules::biaxo {

namespace {

using platform::log::Level;
using runtime::ParamReader;
using runtime::ParseDecimal;

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class Reader {
public:
    Reader(const ParamReader& getParam, const platform::log::Channel* log) : getParam_(getParam), log_(log) {}

    std::u16string Text(const std::string& name) const { return getParam_(Ascii(name).c_str()); }

    // Replaces field with the setting's value when it is a plain number.
    void Number(const std::string& name, int32_t& field) const {
        const std::u16string text = Text(name);
        if (text.empty()) return;
        if (const auto value = ParseDecimal(text)) {
            field = *value;
        } else if (log_ != nullptr) {
            log_->Write(Level::Warn, "%s is not a number of 0 to %d: kept %d\n", name.c_str(),
                        std::numeric_limits<int32_t>::max(), field);
        }
    }

    // A band divisor: as Number, but 0 keeps the field too.
    void Divisor(const std::string& name, int32_t& field) const {
        // Starts as the current value, so that after a missing or malformed setting the assignment
        // below writes back what was there.
        int32_t value = field;
        Number(name, value);
        if (value != 0) {
            field = value;
        } else if (log_ != nullptr) {
            log_->Write(Level::Warn, "%s: the band lengths cannot be divided by 0: kept %d\n", name.c_str(),
                        field);
        }
    }

    void Overrides(const char* prefix, std::vector<TiltBand>& bands, int32_t zeroAngle) const {
        for (int k = 1; k <= kOverrides; ++k) {
            const std::string name = prefix + std::to_string(k);
            const std::u16string text = Text(name);
            if (text.empty()) continue;
            if (!ApplyBandOverride(bands, zeroAngle, k, text) && log_ != nullptr)
                log_->Write(Level::Warn, "%s: not \"on:off\" for a band: ignored\n", name.c_str());
        }
    }

private:
    // Held by reference: a Reader must not outlive the ParamReader it was given.
    const ParamReader& getParam_;
    const platform::log::Channel* log_;
};

}  // namespace

// The bands run upwards from zeroAngle without gaps and are stored highest first. The list is
// empty for a divisor of 0 or a zeroAngle at or above kBandTop; StepAxisKeys then uses its fixed
// lengths.
std::vector<TiltBand> BuildBands(int32_t zeroAngle, int32_t divisor, int32_t addend) {
    std::vector<TiltBand> bands;
    if (divisor == 0) return bands;
    for (int64_t s = zeroAngle; s < kBandTop; s += kBandWidth) {
        TiltBand band;
        band.lo = static_cast<int32_t>(s);
        band.hi = static_cast<int32_t>(s + kBandWidth);
        // Whole-number division comes first: hi 45, divisor 10 and addend 2 give 4 + 2 = 6 ticks.
        // The sum is 64-bit, so a large addend cannot overflow it.
        band.onTicks = static_cast<int64_t>(band.hi / divisor) + addend;
        band.offTicks = 1;
        bands.insert(bands.begin(), band);
    }
    return bands;
}

bool ApplyBandOverride(std::vector<TiltBand>& bands, int32_t zeroAngle, int k, std::u16string_view text) {
    const size_t colon = text.find(u':');
    if (colon == std::u16string_view::npos) return false;
    const auto on = ParseDecimal(text.substr(0, colon));
    const auto off = ParseDecimal(text.substr(colon + 1));
    if (!on || !off) return false;
    // The upper edge of the k-th band counted from the lowest: k = 1 means the band that starts at
    // zeroAngle, although it stands last in the list. A k beyond the top band matches nothing.
    const int64_t target = static_cast<int64_t>(zeroAngle) + static_cast<int64_t>(kBandWidth) * k;
    for (TiltBand& band : bands) {
        if (band.lo < target && target <= band.hi) {
            band.onTicks = *on;
            band.offTicks = *off;
            return true;
        }
    }
    return false;
}

// Open below and closed above, because StepAxisKeys passes whole degrees plus one: for a band of
// 20 to 30, leans of 20 to 29 arrive as 21 to 30 and fall into it.
const TiltBand* FindBand(const std::vector<TiltBand>& bands, int64_t e) {
    for (const TiltBand& band : bands)
        if (band.lo < e && e <= band.hi) return &band;
    return nullptr;
}

BiaxoSettings LoadBiaxoSettings(const ParamReader& getParam, const platform::log::Channel* log) {
    const Reader read(getParam, log);
    BiaxoSettings s;
    for (int i = 0; i < kButtons; ++i) read.Number("Key" + std::to_string(i), s.keyCodes[i]);
    // Inserting at the front keeps the highest button first: codes on buttons 2 and 5 give {5, 2}.
    // A button with code 0 does not repeat.
    for (int i = 0; i < kButtons; ++i)
        if (s.keyCodes[i] != 0) s.repeatButtons.insert(s.repeatButtons.begin(), static_cast<uint16_t>(i));
    read.Number("ZeroAngleH", s.zeroAngleH);
    read.Number("ZeroAngleV", s.zeroAngleV);
    read.Number("Interval", s.interval);
    read.Number("Gdata", s.gdata);
    read.Number("Positive", s.positiveKey);
    read.Number("Negative", s.negativeKey);
    read.Number("Up", s.upKey);
    read.Number("Down", s.downKey);
    read.Number("Jump", s.jumpKey);
    read.Divisor("DivBaseH", s.divBaseH);
    read.Divisor("DivBaseV", s.divBaseV);
    read.Number("PlusBaseH", s.plusBaseH);
    read.Number("PlusBaseV", s.plusBaseV);
    read.Number("ModeFlag", s.modeFlag);
    read.Number("SendKeyMode", s.sendKeyMode);
    s.bandsH = BuildBands(s.zeroAngleH, s.divBaseH, s.plusBaseH);
    s.bandsV = BuildBands(s.zeroAngleV, s.divBaseV, s.plusBaseV);
    read.Overrides("A", s.bandsH, s.zeroAngleH);
    read.Overrides("B", s.bandsV, s.zeroAngleV);
    return s;
}

}  // namespace modules::biaxo
