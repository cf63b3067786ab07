// Tests of the settings checks of both surface evaluators: every invalid setting or array makes Evaluate
// answer false without writing a point, a normal or a link, and the sample counts of an invalid direction
// are 0.
#include "surfacetesting.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace zyn;

using namespace zyntest;

namespace {

// Comparing anything with this value by <, >, <= or >= gives false, so a test such as weight <= 0
// or next < previous lets it through. The cases that use it show that it is refused all the same.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// A valid 5 x 4 surface of either kind with its arrays, outputs and link table; a case changes one thing.
struct Surface {
    std::vector<NZynVector4> points = RandomGrid(5, 4, 99);
    // A direction needs count + order knots: 5 + 4 = 9 for U and 4 + 3 = 7 for V. The lengths must
    // follow the 5 x 4 grid and the orders 4 and 3 that the constructor gives the NURBS evaluator.
    std::vector<double> uKnots = UniformKnots(5 + 4);
    std::vector<double> vKnots = UniformKnots(4 + 3);
    std::vector<double> weights = std::vector<double>(20, 1.0);
    // Three values per control point, 3 * 20 = 60, which is the least that is accepted: the case
    // with 59 is refused.
    std::vector<double> scratch = std::vector<double>(60, 0.0);
    // Declared after the input arrays and so destroyed before them, because it is handed raw
    // pointers into them.
    std::unique_ptr<NZynSurfaceEvaluator, EvaluatorDeleter> evaluator;
    std::unique_ptr<NZynWeightedLinkTable> links;
    Outputs outputs{1024};
    bool nurbs;

    // Builds a setup that evaluates as it stands, so that a refusal after a change can be put down
    // to that change. The knots, weights and scratch array are handed over for NURBS alone; a
    // patch evaluator leaves them unused.
    explicit Surface(bool isNurbs) : nurbs(isNurbs) {
        if (nurbs) {
            evaluator.reset(CreateNurbEvaluator(4, 3));
            evaluator->SetData(NZynSurfaceData::UKnots, uKnots.data(), static_cast<int>(uKnots.size()));
            evaluator->SetData(NZynSurfaceData::VKnots, vKnots.data(), static_cast<int>(vKnots.size()));
            evaluator->SetData(NZynSurfaceData::Weights, weights.data(), static_cast<int>(weights.size()));
            evaluator->SetData(NZynSurfaceData::Scratch, scratch.data(), static_cast<int>(scratch.size()));
        } else {
            evaluator.reset(CreatePatchEvaluator(NZynPatchType::BSpline, NZynPatchType::Cardinal));
        }
        evaluator->SetUResolution(2);
        evaluator->SetVResolution(2);
        evaluator->SetControlPoints(points.data(), 5, 4);
        outputs.AttachTo(*evaluator);
        // Holds exactly the 20 control points of the grid, so a table of 19 is already too short,
        // and leaves ample room for samples.
        links = std::make_unique<NZynWeightedLinkTable>(20, 1024);
    }
    // Takes the vector by reference so that the evaluator gets a pointer to the member's storage
    // and not to a copy that ends with the call.
    void SetKnots(NZynSurfaceData kind, std::vector<double>& knots) {
        evaluator->SetData(kind, knots.data(), static_cast<int>(knots.size()));
    }
};

enum class Scope { Patch, Nurbs, Both };

// One row of the table below. The change runs on a complete Surface just before Evaluate. It is a
// plain function pointer, so the lambdas cannot capture and must reach everything through their
// argument.
struct Case {
    const char* name;
    Scope scope;
    // True when the U or V sample count itself must read 0.
    bool countsZero;
    void (*change)(Surface&);
};

// Each row should break one thing, or the refusal would not show which check worked. A false
// countsZero means that the counts are not looked at. Names starting with "link table" are
// recognised by the test below and must keep that start. The weight rows write into the array
// without handing it over again, so they also need the weights to be read during Evaluate.
const Case cases[] = {
    {"U resolution 0", Scope::Both, true, [](Surface& s) { s.evaluator->SetUResolution(0); }},
    {"V resolution negative", Scope::Both, true, [](Surface& s) { s.evaluator->SetVResolution(-3); }},
    {"U order 0", Scope::Both, true, [](Surface& s) { s.evaluator->SetUOrder(0); }},
    {"V order 5", Scope::Both, true, [](Surface& s) { s.evaluator->SetVOrder(5); }},
    {"U order negative", Scope::Both, true, [](Surface& s) { s.evaluator->SetUOrder(-2); }},
    {"U count 0", Scope::Both, true,
     [](Surface& s) { s.evaluator->SetControlPoints(s.points.data(), 0, 4); }},
    {"V count negative", Scope::Both, true,
     [](Surface& s) { s.evaluator->SetControlPoints(s.points.data(), 5, -4); }},
    {"open U with fewer points than its order", Scope::Both, true,
     [](Surface& s) { s.evaluator->SetControlPoints(s.points.data(), 3, 4); }},
    {"huge counts", Scope::Both, true,
     [](Surface& s) { s.evaluator->SetControlPoints(s.points.data(), INT_MAX, INT_MAX); }},
    {"missing control points", Scope::Both, false,
     [](Surface& s) { s.evaluator->SetControlPoints(nullptr, 5, 4); }},
    {"missing output points", Scope::Both, false, [](Surface& s) { s.evaluator->SetOutputPoints(nullptr); }},
    {"missing output normals", Scope::Both, false,
     [](Surface& s) { s.evaluator->SetOutputNormals(nullptr); }},
    {"samples above the cap", Scope::Both, false,
     [](Surface& s) {
         // Even a single span in each direction gives 3000 * 3000 = 9,000,000 samples, more than
         // the 1 << 22 = 4,194,304 that one direction may reach, while neither direction is too
         // large by itself.
         s.evaluator->SetUResolution(3000);
         s.evaluator->SetVResolution(3000);
     }},
    {"one direction above the cap", Scope::Both, true,
     [](Surface& s) { s.evaluator->SetUResolution(1 << 22); }},
    {"resolution at the int limit", Scope::Both, true,
     [](Surface& s) { s.evaluator->SetUResolution(INT_MAX); }},
    {"link table short of control points", Scope::Both, false,
     [](Surface& s) { s.links = std::make_unique<NZynWeightedLinkTable>(19, 1024); }},
    {"link table short of samples", Scope::Both, false,
     [](Surface& s) { s.links = std::make_unique<NZynWeightedLinkTable>(20, 10); }},

    {"unknown U patch type", Scope::Patch, true,
     [](Surface& s) {
         // The new evaluator knows nothing of the old one's settings, so the points and outputs
         // are attached again. Otherwise their absence alone would explain the refusal.
         s.evaluator.reset(CreatePatchEvaluator(static_cast<NZynPatchType>(5), NZynPatchType::Linear));
         s.evaluator->SetControlPoints(s.points.data(), 5, 4);
         s.outputs.AttachTo(*s.evaluator);
     }},
    {"unknown V patch type", Scope::Patch, true,
     [](Surface& s) {
         // U gets a valid type here, which leaves the V type as the one reason to refuse, this
         // time from below the enumeration.
         s.evaluator.reset(CreatePatchEvaluator(NZynPatchType::Linear, static_cast<NZynPatchType>(-1)));
         s.evaluator->SetControlPoints(s.points.data(), 5, 4);
         s.outputs.AttachTo(*s.evaluator);
     }},
    {"stride 0", Scope::Patch, true, [](Surface& s) { s.evaluator->SetUStride(0); }},
    {"stride times resolution beyond 64 bits", Scope::Patch, true,
     [](Surface& s) {
         // The two factors give (2^32 - 1) * (2^31 - 1), just under 2^63, so a sample count worked
         // out in 32 bits would wrap and could look acceptable.
         s.evaluator->SetUStride(0xFFFFFFFFu);
         s.evaluator->SetUResolution(INT_MAX);
     }},
    {"closed with fewer points than the stride", Scope::Patch, true,
     [](Surface& s) {
         // V keeps its 4 points and stays open, so the refusal has to come from the closed U
         // direction with its 2 points.
         SetUPatchType(s.evaluator.get(), NZynPatchType::Bezier);
         s.evaluator->SetUClosed(1);
         s.evaluator->SetControlPoints(s.points.data(), 2, 4);
     }},

    {"missing U knots", Scope::Nurbs, true,
     [](Surface& s) { s.evaluator->SetData(NZynSurfaceData::UKnots, nullptr, 9); }},
    {"missing V knots", Scope::Nurbs, true,
     [](Surface& s) { s.evaluator->SetData(NZynSurfaceData::VKnots, nullptr, 0); }},
    {"U knots too short", Scope::Nurbs, true,
     [](Surface& s) { s.evaluator->SetData(NZynSurfaceData::UKnots, s.uKnots.data(), 8); }},
    {"V knots too short for closed", Scope::Nurbs, true, [](Surface& s) { s.evaluator->SetVClosed(1); }},
    {"V knots too short after an order change", Scope::Nurbs, true,
     [](Surface& s) { s.evaluator->SetVOrder(4); }},
    {"decreasing knots", Scope::Nurbs, true,
     [](Surface& s) {
         // The knots now run 0, 1, 2, 3, 4, 5, 4.5, 7, 8, with one step down from index 5 to 6.
         s.uKnots[6] = 4.5;
         s.SetKnots(NZynSurfaceData::UKnots, s.uKnots);
     }},
    {"decreasing knot outside the usable range", Scope::Nurbs, true,
     [](Surface& s) {
         // With order 3 and 4 points the surface spans knots 2 to 4, so the step down from 2.0 to
         // 1.0 at the front lies before it. The check has to cover the whole array and not just
         // that range.
         s.vKnots[0] = 2.0;
         s.SetKnots(NZynSurfaceData::VKnots, s.vKnots);
     }},
    {"knot not a number", Scope::Nurbs, true,
     [](Surface& s) {
         // Neither neighbour compares as greater or less than this knot, so a search for a
         // decreasing pair does not find it.
         s.uKnots[4] = nan;
         s.SetKnots(NZynSurfaceData::UKnots, s.uKnots);
     }},
    {"infinite knot", Scope::Nurbs, true,
     [](Surface& s) {
         // Infinity in the last place keeps the knots in rising order, so the order check alone
         // would accept them.
         s.vKnots.back() = infinity;
         s.SetKnots(NZynSurfaceData::VKnots, s.vKnots);
     }},
    {"knots without a span", Scope::Nurbs, true,
     [](Surface& s) {
         // Equal knots are in valid order, but the usable range from knot 3 to knot 5 has length 0
         // and offers nothing to sample.
         s.uKnots.assign(s.uKnots.size(), 2.0);
         s.SetKnots(NZynSurfaceData::UKnots, s.uKnots);
     }},
    {"spans shorter than the tolerance", Scope::Nurbs, true,
     [](Surface& s) {
         // The knots rise strictly, from 1.0 to 1.000000008, and a double keeps them apart. The
         // steps of 1e-9 are refused for their size and not for being equal.
         for (std::size_t i = 0; i < s.uKnots.size(); ++i) {
             s.uKnots[i] = 1.0 + 1e-9 * static_cast<double>(i);
         }
         s.SetKnots(NZynSurfaceData::UKnots, s.uKnots);
     }},
    {"missing weights", Scope::Nurbs, false,
     [](Surface& s) { s.evaluator->SetData(NZynSurfaceData::Weights, nullptr, 20); }},
    {"weights short", Scope::Nurbs, false,
     [](Surface& s) { s.evaluator->SetData(NZynSurfaceData::Weights, s.weights.data(), 19); }},
    {"weight 0", Scope::Nurbs, false, [](Surface& s) { s.weights[7] = 0.0; }},
    {"negative weight", Scope::Nurbs, false, [](Surface& s) { s.weights[19] = -1.0; }},
    {"weight not a number", Scope::Nurbs, false, [](Surface& s) { s.weights[0] = nan; }},
    {"infinite weight", Scope::Nurbs, false, [](Surface& s) { s.weights[3] = infinity; }},
    {"missing scratch", Scope::Nurbs, false,
     [](Surface& s) { s.evaluator->SetData(NZynSurfaceData::Scratch, nullptr, 60); }},
    {"scratch short", Scope::Nurbs, false,
     [](Surface& s) { s.evaluator->SetData(NZynSurfaceData::Scratch, s.scratch.data(), 59); }},
};

// For a scope of one kind, the two sides agree when the kind matches: Patch with nurbs false
// compares false with false and applies, Patch with nurbs true does not.
bool Applies(Scope scope, bool nurbs) {
    return scope == Scope::Both || (scope == Scope::Nurbs) == nurbs;
}

// Looks at both rows of the table, so a link entered from one side alone would also be found. The
// list counts come from the table itself, which lets the short tables of 19 points or 10 samples
// pass through here too.
bool NoLinks(const NZynWeightedLinkTable& links) {
    for (int row = 0; row < 2; ++row) {
        for (int list = 0; list < links.GetListCount(row); ++list) {
            if (links.GetEntryCount(row, list) != 0) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// The other tests rest on this one: if the unchanged setup were refused, their expected refusals
// would prove nothing.
TEST(NZynSurfaceValidationTest, ValidSetupsEvaluate) {
    for (bool nurbs : {false, true}) {
        Surface setup(nurbs);
        EXPECT_TRUE(setup.evaluator->Evaluate(setup.links.get())) << (nurbs ? "NURBS" : "patch");
    }
}

TEST(NZynSurfaceValidationTest, InvalidSettingsAnswerFalseAndWriteNothing) {
    for (bool nurbs : {false, true}) {
        for (const Case& c : cases) {
            if (!Applies(c.scope, nurbs)) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << (nurbs ? "NURBS: " : "patch: ") << c.name);
            // A fresh setup for each case, since the change before it left its own one invalid.
            Surface setup(nurbs);
            c.change(setup);
            EXPECT_FALSE(setup.evaluator->Evaluate(setup.links.get()));
            EXPECT_TRUE(setup.outputs.AllUntouched());
            EXPECT_TRUE(NoLinks(*setup.links));
            EXPECT_EQ(setup.evaluator->GetUTangents(), nullptr);
            // Only the link table cases evaluate without one.
            if (std::string(c.name).rfind("link table", 0) != 0) {
                EXPECT_FALSE(setup.evaluator->Evaluate(nullptr));
                EXPECT_TRUE(setup.outputs.AllUntouched());
            }
            if (c.countsZero) {
                // The product is 0 as soon as one count is, so a case need not say which direction
                // it breaks.
                EXPECT_EQ(setup.evaluator->GetUSampleCount() * setup.evaluator->GetVSampleCount(), 0);
            }
        }
    }
}

// Covers state left by a success: whatever the evaluator kept from the first call must not let the
// changed setup through. This matters most for the weights altered in place, where no setter tells
// the evaluator of the change.
TEST(NZynSurfaceValidationTest, RefusalAfterAnEvaluationWritesNothing) {
    for (bool nurbs : {false, true}) {
        for (const Case& c : cases) {
            if (!Applies(c.scope, nurbs)) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << (nurbs ? "NURBS: " : "patch: ") << c.name);
            Surface surface(nurbs);
            // Evaluates without the table so that it stays empty, and a link found at the end can
            // come from the refused call alone.
            ASSERT_TRUE(surface.evaluator->Evaluate(nullptr));
            // The successful call wrote real results, so the marks are put back before the outputs
            // can show whether the next call writes.
            for (std::size_t i = 0; i < surface.outputs.points.size(); ++i) {
                surface.outputs.points[i].Set(untouched, untouched, untouched, untouched);
                surface.outputs.normals[i].Set(untouched, untouched, untouched, untouched);
            }
            c.change(surface);
            EXPECT_FALSE(surface.evaluator->Evaluate(surface.links.get()));
            EXPECT_TRUE(surface.outputs.AllUntouched());
            EXPECT_TRUE(NoLinks(*surface.links));
        }
    }
}

TEST(NZynSurfaceValidationTest, OneDirectionMayReachTheCapButNotTheTotal) {
    PatchPtr patch(CreatePatchEvaluator(NZynPatchType::Linear, NZynPatchType::Linear));
    std::vector<NZynVector4> points = RandomGrid(2, 2, 1);
    patch->SetControlPoints(points.data(), 2, 2);
    // Two points in a closed linear direction make two segments, the second leading back to the
    // first point. The counts are therefore 2 * (1 << 21) = 1 << 22 for U and 2 * 1 = 2 for V.
    // Each is accepted, but their product, 1 << 23, is above the cap.
    patch->SetUClosed(1);
    patch->SetVClosed(1);
    patch->SetUResolution(1 << 21);
    patch->SetVResolution(1);
    EXPECT_EQ(patch->GetUSampleCount(), 1 << 22);
    EXPECT_EQ(patch->GetVSampleCount(), 2);
    // One entry is enough, because a refused evaluation must not write to the outputs at all.
    Outputs outputs(1);
    outputs.AttachTo(*patch);
    EXPECT_FALSE(patch->Evaluate(nullptr));
    EXPECT_TRUE(outputs.AllUntouched());
}
