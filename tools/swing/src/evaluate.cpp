/*
 * Scores a generated swing set by running the first classified example of each swing through a
 * module classifier and tallying the picked class against the class the swing was made as. Both
 * evaluators take the detection counts from the set first, then replay the stored features, so a
 * swing without an example still lands in the tables, in their last column. The converters at the
 * end turn a trained Network into the fixed-size models the evaluators take, or give null when its
 * shape differs.
 */
#include <swing/evaluate.h>

#include <algorithm>
#include <cstdio>

#include <swing/golf_strokes.h>
#include <swing/tennis_strokes.h>

namespace swing {
namespace {

namespace tennis = modules::tennis;
namespace golf = modules::golf;

std::vector<std::string> TennisNames() {
    std::vector<std::string> names;
    for (int c = 0; c < kTennisClasses; ++c) names.emplace_back(TennisClassName(c));
    return names;
}

std::vector<std::string> GolfNames() {
    std::vector<std::string> names;
    for (int c = 0; c < kGolfStrokes; ++c) names.emplace_back(GolfStrokeName(c));
    return names;
}

// Detections of 0, 1 and 2 add to neither counter, to classified only, and to both classified and
// repeated. The stray count is assigned rather than added.
void Count(const SwingSet& set, Evaluation& e) {
    for (const SwingOutcome& s : set.swings) {
        ++e.swings;
        e.classified += s.detections > 0;
        e.repeated += s.detections > 1;
    }
    e.stray = set.strayDetections;
}

template <class Model>
std::unique_ptr<Model> ToModel(const Network& n, const std::vector<int>& layers) {
    // The size check has to come before the copy below, which has no bound of its own. Values are
    // copied flat, so the model must hold them in the Network's order.
    if (n.layers != layers || n.values.size() != Model::valueCount || n.minimum.size() != Model::inputs)
        return nullptr;
    auto model = std::make_unique<Model>();
    for (size_t i = 0; i < Model::inputs; ++i) model->scaling[i] = {n.minimum[i], n.halfRange[i]};
    std::copy(n.values.begin(), n.values.end(), model->values);
    return model;
}

}  // namespace

// One row per true class, with an extra column for swings without a valid prediction. The sizes
// are read from names_, not from the moved-from parameter, so names_ must be declared before
// counts_.
Confusion::Confusion(std::vector<std::string> names)
    : names_(std::move(names)), counts_(names_.size() * (names_.size() + 1), 0) {}

void Confusion::Add(int truth, int predicted) {
    const int n = static_cast<int>(names_.size());
    if (truth < 0 || truth >= n) return;
    // With 13 classes, truth 2 and predicted -1 go to column 13, index 2 * 14 + 13 = 41.
    const int column = predicted >= 0 && predicted < n ? predicted : n;
    ++counts_[truth * (n + 1) + column];
}

// Unlike Add, this doesn't check truth: it must be from 0 to n - 1.
int Confusion::Count(int truth, int predicted) const {
    const int n = static_cast<int>(names_.size());
    const int column = predicted >= 0 && predicted < n ? predicted : n;
    return counts_[truth * (n + 1) + column];
}

int Confusion::Total() const {
    int total = 0;
    for (int c : counts_) total += c;
    return total;
}

int Confusion::Right() const {
    int right = 0;
    for (int k = 0; k < static_cast<int>(names_.size()); ++k) right += Count(k, k);
    return right;
}

// The total includes the "none" column, so unclassified swings lower the accuracy. An empty table
// gives 0 instead of dividing by zero.
double Confusion::Accuracy() const { return Total() > 0 ? static_cast<double>(Right()) / Total() : 0.0; }

std::string Confusion::Table() const {
    const int n = static_cast<int>(names_.size());
    int width = 4;
    for (const std::string& name : names_) width = std::max(width, static_cast<int>(name.size()));
    // The 3 extra blanks match the "%2d " before each row's name, which keeps the headings over
    // their columns.
    std::string out(static_cast<size_t>(width) + 3, ' ');
    char cell[128];
    for (int p = 0; p <= n; ++p) {
        std::snprintf(cell, sizeof cell, "%6s", p < n ? std::to_string(p).c_str() : "none");
        out += cell;
    }
    out += '\n';
    for (int t = 0; t < n; ++t) {
        std::snprintf(cell, sizeof cell, "%2d %-*s", t, width, names_[t].c_str());
        out += cell;
        for (int p = 0; p <= n; ++p) {
            std::snprintf(cell, sizeof cell, "%6d", Count(t, p));
            out += cell;
        }
        out += '\n';
    }
    return out;
}

// The results index the group names in EvaluateTennis, so both must keep the same order.
int TennisGroup(int swingClass) {
    switch (tennis::StrokeOfClass(swingClass)) {
    case tennis::kStrokeZ: return 0;
    case tennis::kStrokeX: return 1;
    default: return 2;
    }
}

Evaluation EvaluateTennis(const SwingSet& set, bool partner, const tennis::StandardSwingModel& standard,
                          const tennis::PartnerSwingModel& partnerModel) {
    Evaluation e{Confusion(TennisNames()), Confusion({"z top spin", "x slice", "c lob"})};
    Count(set, e);
    auto buffer = std::make_unique<tennis::SwingBuffer>();
    for (const SwingOutcome& s : set.swings) {
        int predicted = -1;
        if (s.example >= 0) {
            const std::vector<double>& f = set.examples[s.example].features;
            tennis::FeatureBlock block;
            std::copy_n(f.begin(), std::min<size_t>(f.size(), tennis::kFeatureCount), block);
            if (partner)
                tennis::ClassifySwingDorn(block, buffer->outputs, partnerModel);
            else
                tennis::ClassifySwing(block, buffer->outputs, standard);
            predicted = tennis::PickSwingClass(*buffer).index;
        }
        e.classes.Add(s.label, predicted);
        // TennisGroup only returns 0 to 2, so -1 has to bypass it to reach the "none" column.
        e.groups.Add(TennisGroup(s.label), predicted < 0 ? -1 : TennisGroup(predicted));
    }
    return e;
}

Evaluation EvaluateGolf(const SwingSet& set, const golf::GolfSwingModel& model) {
    // Golf has no coarser grouping: both tables get the same entries.
    Evaluation e{Confusion(GolfNames()), Confusion(GolfNames())};
    Count(set, e);
    auto buffer = std::make_unique<golf::GolfSwingBuffer>();
    for (const SwingOutcome& s : set.swings) {
        int predicted = -1;
        if (s.example >= 0) {
            const std::vector<double>& f = set.examples[s.example].features;
            double inputs[golf::kGolfValues];
            std::copy_n(f.begin(), std::min<size_t>(f.size(), golf::kGolfValues), inputs);
            golf::ClassifyGolfSwing(*buffer, inputs, model);
            predicted = golf::PickGolfStroke(*buffer).index;
        }
        e.classes.Add(s.label, predicted);
        e.groups.Add(s.label, predicted);
    }
    return e;
}

// With a bias per unit, these layers hold 30 * 91 + 15 * 31 + 13 * 16 = 3403 values.
std::unique_ptr<tennis::StandardSwingModel> ToStandardModel(const Network& n) {
    return ToModel<tennis::StandardSwingModel>(n, {90, 30, 15, 13});
}

std::unique_ptr<tennis::PartnerSwingModel> ToPartnerModel(const Network& n) {
    return ToModel<tennis::PartnerSwingModel>(n, {90, 20, 13});
}

std::unique_ptr<golf::GolfSwingModel> ToGolfModel(const Network& n) {
    return ToModel<golf::GolfSwingModel>(n, {210, 15, 4});
}

}  // namespace swing
