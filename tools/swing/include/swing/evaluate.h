// How well the modules' classifiers name generated swings: confusion tables
// by class and by stroke group (the key or button a class presses), with a
// column for swings the detection never classified.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <modules/golf/golf_classifier.h>
#include <modules/tennis/swing_classifier.h>
#include <swing/swing_set.h>
#include <swing/trainer.h>

namespace swing {

class Confusion {
public:
    explicit Confusion(std::vector<std::string> names);
    // predicted -1: the swing was never classified (counts as wrong).
    void Add(int truth, int predicted);
    int Count(int truth, int predicted) const;
    int Total() const;
    int Right() const;
    double Accuracy() const;
    // Rows: what was swung; columns: what was named, then "none".
    std::string Table() const;

private:
    std::vector<std::string> names_;
    std::vector<int> counts_;  // names_.size() x (names_.size() + 1)
};

struct Evaluation {
    Confusion classes;
    Confusion groups;
    int swings = 0;
    int classified = 0;  // swings with at least one classification
    int repeated = 0;    // swings classified more than once
    int stray = 0;       // classifications outside every swing
};

// Tennis stroke groups: 0 z (top spin, classes 0 to 5), 1 x (slice), 2 c
// (lob, class 12).
int TennisGroup(int swingClass);

// The first classification of each swing through ClassifySwing (or
// ClassifySwingDorn when partner) and PickSwingClass.
Evaluation EvaluateTennis(
    const SwingSet& set, bool partner,
    const modules::tennis::StandardSwingModel& standard = modules::tennis::kStandardSwingModel,
    const modules::tennis::PartnerSwingModel& partnerModel = modules::tennis::kPartnerSwingModel);
// Through ClassifyGolfSwing and PickGolfStroke; each stroke is its own group.
Evaluation EvaluateGolf(const SwingSet& set,
                        const modules::golf::GolfSwingModel& model = modules::golf::kGolfSwingModel);

// A trained network in the modules' form; null when its layers do not fit.
std::unique_ptr<modules::tennis::StandardSwingModel> ToStandardModel(const Network& network);
std::unique_ptr<modules::tennis::PartnerSwingModel> ToPartnerModel(const Network& network);
std::unique_ptr<modules::golf::GolfSwingModel> ToGolfModel(const Network& network);

}  // namespace swing
