// Tests of the name pair of a named object against a model of two plain strings: whatever sequence of
// setting both names, renaming, renaming back, copying and assigning, the pair answers the initial name, the
// current name and whether they are equal as the model does, and a copy never moves with its source.
#include "scene/objectname.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace zyn;

namespace {

// One step: 'S' sets both names, 'R' renames, 'C' replaces the pair by a copy of itself, 'M' by a moved copy.
struct NamePairStep {
    char kind;
    const char* text;
};

struct NamePairModel {
    std::string initial;
    std::string current;
};

void ExpectPairMatches(const NZynObjectName& pair, const NamePairModel& model, const std::string& where) {
    EXPECT_EQ(std::string(pair.GetInitialName()), model.initial) << where;
    EXPECT_EQ(std::string(pair.GetName()), model.current) << where;
    EXPECT_EQ(pair.IsNameUnchanged(), model.initial == model.current) << where;
}

TEST(ObjectNamePairTest, EverySequenceAnswersAsTwoPlainNames) {
    const std::vector<std::vector<NamePairStep>> sequences = {
        {{'S', "Model::A"}},
        {{'S', "Model::A"}, {'R', "Model::B"}},
        {{'S', "Model::A"}, {'R', "Model::B"}, {'R', "Model::A"}},
        {{'S', "Model::A"}, {'R', "Model::B"}, {'R', "Model::C"}, {'C', ""}, {'R', "Model::A"}},
        {{'S', "Model::A"}, {'R', "Model::A"}, {'M', ""}, {'R', "Model::B"}, {'S', "Model::C"}},
        {{'S', "Model::A"}, {'R', ""}, {'R', "Model::A"}},
        {{'S', ""}, {'R', "Model::B"}, {'C', ""}, {'S', "Model::D"}},
        {{'S', "A name long enough to leave the inline buffer of the string for the heap, twice over."},
         {'R', "Short"},
         {'C', ""},
         {'R', "A name long enough to leave the inline buffer of the string for the heap, twice over."}},
    };
    for (std::size_t s = 0; s < sequences.size(); ++s) {
        NZynObjectName pair;
        NamePairModel model;
        for (std::size_t i = 0; i < sequences[s].size(); ++i) {
            const NamePairStep& step = sequences[s][i];
            const std::string where = "sequence " + std::to_string(s) + " step " + std::to_string(i);
            if (step.kind == 'S') {
                pair.Set(step.text);
                model = {step.text, step.text};
            } else if (step.kind == 'R') {
                pair.SetName(step.text);
                model.current = step.text;
            } else if (step.kind == 'C') {
                NZynObjectName copy(pair);
                ExpectPairMatches(copy, model, where + " copy");
                // The copy keeps its names when the source moves on.
                pair.SetName("Elsewhere");
                ExpectPairMatches(copy, model, where + " copy after the source moved");
                pair = copy;
            } else {
                NZynObjectName moved(std::move(pair));
                pair = std::move(moved);
            }
            ExpectPairMatches(pair, model, where);
        }
    }
}

TEST(ObjectNamePairTest, RenamesFromTheNamesOwnTextsKeepBoth) {
    NZynObjectName pair("Model::A");
    pair.SetName("Model::B");
    // Renamed to the initial name's own text, and back to the current name's own text.
    pair.SetName(pair.GetInitialName());
    ExpectPairMatches(pair, {"Model::A", "Model::A"}, "back to the initial text");
    pair.SetName(pair.GetName());
    ExpectPairMatches(pair, {"Model::A", "Model::A"}, "to its own text");
    pair.Set(pair.GetName());
    ExpectPairMatches(pair, {"Model::A", "Model::A"}, "both to its own text");
}

} // namespace
