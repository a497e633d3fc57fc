// The plain tables file tavi_swing_train --save writes and tavi_swing_gen
// --tables reads: what was written reads back the same, and anything else is
// refused with a reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <swing/evaluate.h>
#include <swing/model_source.h>
#include <swing/trainer.h>

#include "testfiles.h"

namespace {

using namespace swing;

// Every value has to survive the trip through text: the steps of 0.1 less 0.37 mostly have no
// exact binary form, so a writer that rounded would show up. The minimum and half-range hold one
// entry for each of the three inputs, and no half-range is zero because the reader refuses that.
Network Small() {
    Network n;
    n.layers = {3, 2, 2};
    n.minimum = {-1.5, 0, 0.25};
    n.halfRange = {2, 0.5, 1e-3};
    n.values.resize(ValueCount(n.layers));
    for (size_t i = 0; i < n.values.size(); ++i) n.values[i] = 0.1 * static_cast<double>(i) - 0.37;
    return n;
}

TEST(SwingTables, WhatIsWrittenReadsBackTheSame) {
    testfiles::TempDir dir;
    const Network a = Small();
    Network b = Small();
    // One differing value tells the two networks apart, so a reader that swapped or repeated them
    // would fail; a third also has no finite decimal form.
    b.values[0] = 1.0 / 3.0;
    const std::string path = dir.Write("t.tables", TablesText({&a, &b}));
    std::vector<Network> read;
    std::string error;
    ASSERT_TRUE(LoadTables(path, read, error)) << error;
    ASSERT_EQ(read.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        const Network& want = k == 0 ? a : b;
        EXPECT_EQ(read[k].layers, want.layers);
        EXPECT_EQ(read[k].minimum, want.minimum);
        EXPECT_EQ(read[k].halfRange, want.halfRange);
        EXPECT_EQ(read[k].values, want.values);  // 17 digits give the same doubles
    }
    // A file of the wrong shape loads but fits no module network.
    EXPECT_EQ(ToPartnerModel(read[0]), nullptr);
}

struct BadFile {
    const char* name;
    std::string text;
};

TEST(SwingTables, AnythingElseIsRefused) {
    const Network small = Small();
    const std::string good = TablesText({&small});
    // The handwritten cases break one thing each. In the last two of them, "2 1 1" announces two
    // layers of one unit, then come the minimum with its half-range and two values, so only the
    // nan or the zero is wrong.
    const std::vector<BadFile> cases = {
        {"empty", ""},
        {"another header", "swing tables 2\n1\n"},
        {"no networks", "swing tables 1\n0\n"},
        {"too many networks", "swing tables 1\n99\n"},
        {"one layer", "swing tables 1\n1\n1 3\n"},
        {"a huge layer", "swing tables 1\n1\n2 3 100000\n"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"a value not a number", "swing tables 1\n1\n2 1 1\n0 1\nnan\n0.5\n"},
        {"a zero half-range", "swing tables 1\n1\n2 1 1\n0 0\n0.1\n0.5\n"},
        {"more after the tables", good + "7\n"},
    };
    testfiles::TempDir dir;
    for (const BadFile& c : cases) {
        // Fresh for each case, so an earlier result or message can't satisfy the checks. The
        // network list must stay empty even when a whole network was read before the fault, as
        // with the trailing 7.
        std::vector<Network> read;
        std::string error;
        EXPECT_FALSE(LoadTables(dir.Write("bad.tables", c.text), read, error)) << c.name;
        EXPECT_TRUE(read.empty()) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    std::vector<Network> read;
    std::string error;
    EXPECT_FALSE(LoadTables(dir.Path() + "/missing.tables", read, error));
}

}  // namespace
