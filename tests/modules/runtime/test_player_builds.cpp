// One table of scripts run through each build of the key-script player: the
// phone link library's, and the modules' builds without KF10, without PERIOD
// and SLASH as well, and without the extra release after modifiers as well.
// This file is compiled once per build (PLAYER_BUILD), each binary linked
// with that build alone, and checks its own column.
#include <palmhub/keyscript.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <platform/input.h>

#ifndef PLAYER_BUILD
#error "PLAYER_BUILD must name the build under test (0 library, 1 no_kf10, 2 no_kf10_period_slash, 3 no_kf10_period_slash_extra_release)"
#endif

namespace {

using namespace palmhub::keyscript;
namespace in = platform::input;
using Events = std::vector<std::string>;

constexpr size_t kBuild = PLAYER_BUILD;
constexpr const char* kBuildNames[] = {"library", "no_kf10", "no_kf10_period_slash",
                                       "no_kf10_period_slash_extra_release"};

// "key 0x41 scan 30 down ext" -> "D41x"; other events as recorded.
std::string Short(const std::string& event) {
    unsigned vk = 0;
    unsigned scan = 0;
    char dir[8] = {};
    char ext[8] = {};
    const int n = std::sscanf(event.c_str(), "key 0x%x scan %u %7s %7s", &vk, &scan, dir, ext);
    if (n < 3) return event;
    char out[8];
    std::snprintf(out, sizeof out, "%c%02X%s", std::string(dir) == "up" ? 'U' : 'D', vk, n == 4 ? "x" : "");
    return out;
}

// Columns: library, no_kf10, no_kf10_period_slash,
// no_kf10_period_slash_extra_release. An empty column is the same as
// the one before it, so a row shows exactly where the builds differ.
struct Row {
    const char16_t* script;
    std::array<std::optional<Events>, 4> builds;
};

std::string Ascii(const char16_t* text) {
    std::string out;
    for (; *text; ++text) out += (*text >= 0x20 && *text < 0x7F) ? static_cast<char>(*text) : '?';
    return out;
}
void PrintTo(const Row& r, std::ostream* os) { *os << Ascii(r.script); }

const Events kNothing{};
const auto same = std::nullopt;

const Row kRows[] = {
    // No KF10 code in any module build.
    {u"{KF10-DN}{KF10-UP}", {Events{"D79", "U79"}, kNothing, same, same}},
    {u"{kf10-dn}", {Events{"D79"}, kNothing, same, same}},
    {u"{KF5-DN}{KF5-UP}", {Events{"D74", "U74"}, same, same, same}},
    // No PRD, SLH, PERIOD or SLASH in the builds without them.
    {u"{PRD-DN}{PRD-UP}", {Events{"DBE", "UBE"}, same, kNothing, same}},
    {u"{SLH-DN}{SLH-UP}", {Events{"DBF", "UBF"}, same, kNothing, same}},
    {u"{PERIOD}", {Events{"DBE", "UBE", "UBE"}, same, kNothing, same}},
    {u"{slash 2}", {Events{"DBF", "UBF", "DBF", "UBF", "UBF"}, same, kNothing, same}},
    // The neighbouring names and the character itself stay; the last build
    // leaves out the extra release at the end of every key sent with
    // modifiers.
    {u"{WIN}", {Events{"D5B", "U5B", "U5B"}, same, same, Events{"D5B", "U5B"}}},
    {u"{ADD}", {Events{"D6B", "U6B", "U6B"}, same, same, Events{"D6B", "U6B"}}},
    {u"{PERCENT}",
     {Events{"D10", "D35", "U35", "U10", "U35"}, same, same, Events{"D10", "D35", "U35", "U10"}}},
    {u"{SNAPSHOT}", {Events{"D2C", "U2C", "U2C"}, same, same, Events{"D2C", "U2C"}}},
    {u".", {Events{"DBE", "UBE", "UBE"}, same, same, Events{"DBE", "UBE"}}},
    {u"{F10}", {Events{"D79", "U79", "U79"}, same, same, Events{"D79", "U79"}}},
    {u"a", {Events{"D41", "U41", "U41"}, same, same, Events{"D41", "U41"}}},
    {u"+a", {Events{"D10", "D41", "U41", "U41", "U10"}, same, same, Events{"D10", "D41", "U41", "U10"}}},
    {u"{VKEY321}",
     {Events{"D10", "D41", "U41", "U10", "U41"}, same, same, Events{"D10", "D41", "U41", "U10"}}},
    {u"{TAB 2}", {Events{"D09", "U09", "D09", "U09", "U09"}, same, same, Events{"D09", "U09", "D09", "U09"}}},
    {u"{LEFT}", {Events{"D25x", "U25x", "U25x"}, same, same, Events{"D25x", "U25x"}}},
    // Paths that never send a key with modifiers are the same everywhere.
    {u"{ESC-DN}{ESC-UP}{UAR-DN}{UAR-UP}", {Events{"D1B", "U1B", "D26x", "U26x"}, same, same, same}},
    {u"~", {Events{"D0D", "U0D"}, same, same, same}},
    {u"{KEYDOWN}x", {Events{"D58"}, same, same, same}},
    {u"{MOUSECLICK=5}", {Events{"button left down t=5", "button left up t=0"}, same, same, same}},
};

Events Expected(const Row& row) {
    for (size_t b = kBuild + 1; b-- > 0;)
        if (row.builds[b]) return *row.builds[b];
    return {};
}

class PlayerBuild : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        auto recorder = std::make_unique<in::RecordingBackend>("");
        recorder_ = recorder.get();
        previous_ = in::SetInput(std::move(recorder));
    }
    void TearDown() override { in::SetInput(std::move(previous_)); }

    Events Played() const {
        Events out;
        for (const auto& e : recorder_->Events()) out.push_back(Short(e));
        return out;
    }

    in::RecordingBackend* recorder_ = nullptr;
    std::unique_ptr<in::InputBackend> previous_;
    KeyScriptState state_;
};

TEST_P(PlayerBuild, SendsItsColumnOfTheTable) {
    SCOPED_TRACE(kBuildNames[kBuild]);
    EXPECT_TRUE(PlayKeyScript(state_, GetParam().script));
    EXPECT_EQ(Played(), Expected(GetParam()));
}
INSTANTIATE_TEST_SUITE_P(Scripts, PlayerBuild, ::testing::ValuesIn(kRows));

TEST(PlayerBuildNames, PeriodAndSlashOnlyInTheBuildsThatKeepThem) {
    const bool without = kBuild >= 2;
    EXPECT_EQ(LookupKeyName(u"PERIOD").has_value(), !without);
    EXPECT_EQ(LookupKeyName(u"SLASH").has_value(), !without);
    // Their neighbours in the sorted table are still found by halving (names
    // of virtual keys: no layout is asked).
    for (const char16_t* name : {u"PGUP", u"PGDN", u"PRTSC", u"SEPARATOR", u"SNAPSHOT", u"ADD", u"WIN"})
        EXPECT_TRUE(LookupKeyName(name).has_value()) << Ascii(name);
}

}  // namespace
