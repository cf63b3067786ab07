// Property test of take-node containers: random sequences of take additions, removals and selections,
// bound-curve changes and handle value changes, checked step by step against a small model of the take list,
// the current index, the properties and each take's curve defaults.
#include "scenefixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// One take as the model keeps it. The fields are floats because they are compared for exact
// equality with curve defaults, so they must hold the very float that was written to the curve.
struct ModelTake {
    std::string name;
    float intensity;
    float count;
};

// The expected state. Index 0 stays "Default", since Remove refuses it, so takes is not empty and
// current stays a valid index.
struct Model {
    std::vector<ModelTake> takes{{"Default", 0.0f, 0.0f}};
    int current = 0;
    double intensity = 0.0;
    int count = 0;

    // Exact, case-sensitive search. The -1 for an unknown name is also an index that Remove
    // rejects, which lets removal by name be modelled as Remove(Find(name)).
    int Find(const std::string& name) const {
        for (std::size_t i = 0; i < takes.size(); ++i) {
            if (takes[i].name == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    bool Remove(int index) {
        if (index <= 0 || index >= static_cast<int>(takes.size())) {
            return false;
        }
        // Removing a take below the current one shifts it down a place, and removing the current
        // one selects the take before it: current 2 becomes 1 for index 1 or 2. As index is at
        // least 1 here, current cannot drop below 0.
        if (index <= current) {
            --current;
        }
        takes.erase(takes.begin() + index);
        return true;
    }
};

// Truncates toward zero and clamps before the cast, because converting an out-of-range floating
// value to int is undefined. 2.7 gives 2 and -2.7 gives -2.
int TruncateToInt(float value) {
    double v = std::trunc(static_cast<double>(value));
    if (v >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (v <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}

// A failed ASSERT leaves just this function, so the caller has to test HasFatalFailure() to stop
// the sequence.
void CheckAgainstModel(TestContainer& box, const Model& model, int seed, int step) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
    // The count comes first: the loop below indexes the container by the model's size.
    ASSERT_EQ(box.GetTakeNodeCount(), static_cast<int>(model.takes.size()));
    ASSERT_EQ(box.GetCurrentTakeNodeIndex(), model.current);
    for (std::size_t i = 0; i < model.takes.size(); ++i) {
        int t = static_cast<int>(i);
        ASSERT_EQ(box.GetTakeNodeName(t), model.takes[i].name);
        ASSERT_EQ(box.CurveAt(t, "Intensity")->GetValue(), model.takes[i].intensity) << i;
        ASSERT_EQ(box.CurveAt(t, "Count")->GetValue(), model.takes[i].count) << i;
    }
    ASSERT_EQ(box.holder->intensityValue, model.intensity);
    ASSERT_EQ(box.holder->countValue, model.count);
    // Bindings belong to the curves of "Default" alone, so the number stays at 13 however many
    // takes come and go.
    ASSERT_EQ(box.GetBindingCount(), 13);
}

TEST(TakeNodeContainerPropertyTest, RandomTakeAndValueSequencesFollowTheModel) {
    // Two pairs differ in case alone, so a case-insensitive lookup would soon disagree with the
    // model.
    const std::vector<std::string> names = {"Default", "default", "Walk", "walk", "Run", "Jump", "Idle"};
    for (int seed = 1; seed <= 12; ++seed) {
        // Seeding with the loop number makes a failing seed and step repeatable with the same
        // standard library.
        std::mt19937 random(static_cast<unsigned>(seed));
        auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        auto value = [&random]() {
            return static_cast<float>(std::uniform_real_distribution<double>(-1e3, 1e3)(random));
        };
        TestContainer box;
        NZynProperty* intensityHandle = box.MakeHandle(&box.holder->intensity);
        Model model;
        for (int step = 0; step < 300; ++step) {
            int takeCount = static_cast<int>(model.takes.size());
            switch (pick(0, 7)) {
            case 0: { // add a take
                const std::string& name = names[static_cast<std::size_t>(pick(0, 6))];
                bool exists = model.Find(name) >= 0;
                NZynTakeNode* take = box.AddTakeNode(name.c_str());
                ASSERT_EQ(take == nullptr, exists);
                if (!exists) {
                    // A new take starts from the values of "Default", whichever take is current.
                    ModelTake copy = model.takes[0];
                    copy.name = name;
                    model.takes.push_back(copy);
                }
                break;
            }
            case 1: { // remove by index
                // The range reaches one past either end, so both invalid indices and the protected
                // index 0 turn up.
                int index = pick(-1, takeCount);
                ASSERT_EQ(box.RemoveTakeNode(index), model.Remove(index));
                break;
            }
            case 2: { // remove by name
                const std::string& name = names[static_cast<std::size_t>(pick(0, 6))];
                ASSERT_EQ(box.RemoveTakeNode(name.c_str()), model.Remove(model.Find(name)));
                break;
            }
            case 3: { // select by index
                int index = pick(-1, takeCount);
                bool valid = index >= 0 && index < takeCount;
                ASSERT_EQ(box.SetCurrentTakeNode(index), valid);
                // A failed selection does not keep the old take; it falls back to index 0.
                model.current = valid ? index : 0;
                break;
            }
            case 4: { // select by name
                const std::string& name = names[static_cast<std::size_t>(pick(0, 6))];
                int index = model.Find(name);
                ASSERT_EQ(box.SetCurrentTakeNode(name.c_str()), index >= 0);
                model.current = index >= 0 ? index : 0;
                break;
            }
            case 5: { // a curve default changes: only "Default" writes the property
                int take = pick(0, takeCount - 1);
                float v = value();
                box.CurveAt(take, "Intensity")->SetValue(v);
                model.takes[static_cast<std::size_t>(take)].intensity = v;
                // The curves of other takes are unbound, so their changes must leave the property
                // as it was.
                if (take == 0) {
                    model.intensity = v;
                }
                break;
            }
            case 6: { // an int property follows its curve truncated
                int take = pick(0, takeCount - 1);
                float v = value();
                box.CurveAt(take, "Count")->SetValue(v);
                model.takes[static_cast<std::size_t>(take)].count = v;
                if (take == 0) {
                    model.count = TruncateToInt(v);
                }
                break;
            }
            default: { // the property is set through its handle
                double v = std::uniform_real_distribution<double>(-1e3, 1e3)(random);
                intensityHandle->Set(v);
                model.intensity = v;
                // The property keeps the full double while the curves hold it rounded to float.
                // "Default" and the current take both receive it; with current at 0 the two lines
                // write the same entry.
                model.takes[0].intensity = static_cast<float>(v);
                model.takes[static_cast<std::size_t>(model.current)].intensity = static_cast<float>(v);
                break;
            }
            }
            CheckAgainstModel(box, model, seed, step);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

} // namespace
