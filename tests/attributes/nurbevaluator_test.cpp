// Tests of the NURBS evaluator: knot spans with their offsets, the basis at the ends of open directions,
// closed directions, rational weights, its agreement with the B-spline patch, collapsed edges and the stale
// marks of orders, closed flags, knots and weights.
#include "surfacetesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace zyn;

using namespace zyntest;

namespace {

// Evaluates with a link table; the outputs and links stay in the run.
struct Evaluation {
    // The buffers are sized from the surface's sample count at construction, so knots, resolutions
    // and closed flags must be set before an Evaluation is made.
    Outputs outputs;
    std::unique_ptr<NZynWeightedLinkTable> links;

    // Attaches its own buffers to the evaluator, makes a link table for the surface's control
    // points and evaluates once. A later Evaluation of the same surface attaches other buffers, so
    // the results of the earlier one stay available for comparison.
    explicit Evaluation(NurbsSurface& surface) : outputs(surface.SampleCount()) {
        outputs.AttachTo(*surface.evaluator);
        links = MakeLinkTable(*surface.evaluator, static_cast<int>(surface.points.size()));
        ok = surface.evaluator->Evaluate(links.get());
    }
    // The default is applied before the constructor body runs, so the result of Evaluate assigned
    // there is what remains.
    bool ok = false;
};

// The fixed seed makes a failing run repeatable. Weights lie between 0.25 and 4, so they are
// positive and the weighted sum that a rational point is divided by cannot cancel out to zero.
std::vector<double> RandomWeights(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> weight(0.25, 4.0);
    std::vector<double> weights(count);
    for (double& w : weights) {
        w = weight(random);
    }
    return weights;
}

} // namespace

TEST(NZynNurbEvaluatorTest, CreateSetsOrdersAndTheDefaults) {
    NurbPtr evaluator(CreateNurbEvaluator(3, 2));
    EXPECT_EQ(evaluator->GetUOrder(), 3);
    EXPECT_EQ(evaluator->GetVOrder(), 2);
    EXPECT_EQ(evaluator->GetUResolution(), 4);
    EXPECT_EQ(evaluator->GetVResolution(), 4);
    EXPECT_EQ(evaluator->GetUClosed(), 0);
    // Nothing has been evaluated yet, so the tables start out stale, and without control points
    // there are no samples.
    EXPECT_TRUE(evaluator->AreTablesStale());
    EXPECT_EQ(evaluator->GetUSampleCount(), 0);
}

TEST(NZynNurbEvaluatorTest, KnotLengthsByForm) {
    NurbPtr evaluator(CreateNurbEvaluator(4, 2));
    // Null points are enough here because the lengths depend only on counts, orders and closed
    // flags. Open gives 7 + 4 = 11 and 3 + 2 = 5; closed gives 7 + 2 x 4 - 1 = 14 and 3 + 2 x 2 -
    // 1 = 6.
    evaluator->SetControlPoints(nullptr, 7, 3);
    EXPECT_EQ(evaluator->GetUKnotLength(), 11);
    EXPECT_EQ(evaluator->GetVKnotLength(), 5);
    evaluator->SetUClosed(1);
    evaluator->SetVClosed(1);
    EXPECT_EQ(evaluator->GetUKnotLength(), 14);
    EXPECT_EQ(evaluator->GetVKnotLength(), 6);
}

TEST(NZynNurbEvaluatorTest, SingleBezierSpanEndsJustInsideAtTheLastPoint) {
    NurbsSurface surface(4, 4, 4, 4, 5);
    // Four points of order 4 leave 4 - 4 + 1 = 1 span, and repeating each end knot four times
    // makes the surface pass through its corner points.
    surface.SetKnots({0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1});
    surface.evaluator->SetUResolution(3);
    surface.evaluator->SetVResolution(3);
    EXPECT_EQ(surface.evaluator->GetUSpanCount(), 1);
    ASSERT_EQ(surface.evaluator->GetUSampleCount(), 4);
    ASSERT_EQ(surface.evaluator->GetVSampleCount(), 4);
    Evaluation run(surface);
    ASSERT_TRUE(run.ok);
    // At resolution 3 the samples form a 4 x 4 grid like the control points, so the same indices
    // name the corners in both. The tolerance allows for the last parameter stopping slightly
    // before the end of the span.
    for (int corner : {0, 3, 12, 15}) {
        ExpectNear3(run.outputs.points[corner], surface.points[corner], 1e-7);
    }
    ExpectLinkSumsOfOne(*run.links);
}

TEST(NZynNurbEvaluatorTest, HighResolutionKeepsTheLastSampleOfAnOpenDirection) {
    // Far from 0 the last parameter, just short of the span's end, rounds onto it; the basis is taken on the
    // sample's own span, so the last sample still reaches the last point instead of dropping to 0.
    NurbsSurface surface(4, 2, 4, 2, 8);
    // Doubles near 1e6 are about 1.2e-10 apart, so an inset much smaller than that vanishes when
    // it is added to the knot.
    const double a = 1e6;
    surface.SetKnots({a, a, a, a, a + 1, a + 1, a + 1, a + 1}, {0, 0, 1, 1});
    surface.evaluator->SetUResolution(2000);
    surface.evaluator->SetVResolution(1);
    Evaluation run(surface);
    ASSERT_TRUE(run.ok);
    // One span at resolution 2000 gives 2001 samples in U, so this is index 2000, the end of the
    // first sample row. It belongs to control point 3, the end of the first row of four.
    const int last = surface.evaluator->GetUSampleCount() - 1;
    ExpectNear3(run.outputs.points[last], surface.points[3], 1e-7);
    ExpectLinkSumsOfOne(*run.links);
}

TEST(NZynNurbEvaluatorTest, OrderThreeOfFivePointsHasThreeSpansOfThreeWeights) {
    NurbsSurface surface(5, 1, 3, 1, 12);
    // U has 5 - 3 + 1 = 3 spans and 3 x 4 + 1 = 13 samples. V has a single point of order 1, so
    // one span and 1 x 2 + 1 = 3 samples.
    surface.SetKnots({0, 0, 0, 1, 2, 3, 3, 3}, {0, 1});
    surface.evaluator->SetUResolution(4);
    surface.evaluator->SetVResolution(2);
    EXPECT_EQ(surface.evaluator->GetUSpanCount(), 3);
    EXPECT_EQ(surface.evaluator->GetUSampleCount(), 13);
    EXPECT_EQ(surface.evaluator->GetVSampleCount(), 3);
    Evaluation run(surface);
    ASSERT_TRUE(run.ok);
    ExpectLinkSumsOfOne(*run.links);
    for (int sample = 0; sample < run.links->GetListCount(1); ++sample) {
        const std::vector<int> points = LinkedPoints(*run.links, sample);
        // The bound is an upper limit because a control point with zero weight gets no link, which
        // happens at the ends of a span.
        EXPECT_LE(points.size(), 3u) << "sample " << sample;
        // The window of span s covers control points s to s + 2.
        const int span = std::min((sample % 13) / 4, 2);
        for (int point : points) {
            EXPECT_GE(point, span);
            EXPECT_LE(point, span + 2);
        }
    }
}

TEST(NZynNurbEvaluatorTest, RepeatedInteriorKnotsSkipTheEmptyInterval) {
    NurbsSurface surface(6, 2, 4, 2, 14);
    // The knots bound 6 - 4 + 1 = 3 intervals, 0 to 1, 1 to 1 and 1 to 2. The middle one is empty
    // and gets no samples, which leaves 2 spans and 2 x 2 + 1 = 5 samples.
    surface.SetKnots({0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, {0, 0, 1, 1});
    surface.evaluator->SetUResolution(2);
    surface.evaluator->SetVResolution(1);
    EXPECT_EQ(surface.evaluator->GetUSpanCount(), 2);
    ASSERT_EQ(surface.evaluator->GetUSampleCount(), 5);
    Evaluation run(surface);
    ASSERT_TRUE(run.ok);
    ExpectLinkSumsOfOne(*run.links);
    // Samples 2 to 4 lie in the second span, whose window starts at control point 2.
    for (int sample = 2; sample < 5; ++sample) {
        for (int point : LinkedPoints(*run.links, sample)) {
            EXPECT_GE(point, 2) << "sample " << sample;
        }
    }
    // Sample 2 sits at parameter 1 and must already use the window of the second span. That window
    // starts at point 2 and not 1, because the empty interval still moves it on by one.
    EXPECT_EQ(LinkedPoints(*run.links, 2).front(), 2);
    // The surface is continuous across the double knot only in position; the samples are finite.
    for (const NZynVector4& point : run.outputs.points) {
        EXPECT_TRUE(std::isfinite(point[0]));
    }
}

TEST(NZynNurbEvaluatorTest, ClosedDirectionHasOneSpanPerPointAndWraps) {
    for (int resolution = 1; resolution <= 4; ++resolution) {
        SCOPED_TRACE(resolution);
        NurbsSurface surface(5, 2, 4, 2, 15);
        // The flag is set before the knots because it changes the length required, from 5 + 4 = 9
        // to 5 + 2 x 4 - 1 = 12.
        surface.evaluator->SetUClosed(1);
        surface.SetKnots(UniformKnots(5 + 2 * 4 - 1), {0, 0, 1, 1});
        surface.evaluator->SetUResolution(resolution);
        surface.evaluator->SetVResolution(1);
        EXPECT_EQ(surface.evaluator->GetUSpanCount(), 5);
        // A closed direction has no extra closing sample, since its end would repeat its start: 5
        // x resolution, not 5 x resolution + 1.
        ASSERT_EQ(surface.evaluator->GetUSampleCount(), 5 * resolution);
        Evaluation run(surface);
        ASSERT_TRUE(run.ok);
        ExpectLinkSumsOfOne(*run.links);
        // The last span's window is 4, 0, 1, 2; its fourth weight is 0 at the span's first sample.
        std::vector<int> last = LinkedPoints(*run.links, 5 * resolution - 1);
        // The links follow the wrapped window, where 4 comes before 0, so they are sorted before
        // the comparison. At resolution 1 the last sample is also the first of its span, so point
        // 2 has zero weight and no link.
        std::sort(last.begin(), last.end());
        const std::vector<int> expected =
            resolution == 1 ? std::vector<int>{0, 1, 4} : std::vector<int>{0, 1, 2, 4};
        EXPECT_EQ(last, expected);
    }
}

TEST(NZynNurbEvaluatorTest, UnitWeightsGiveLinkSumsOfOneForEveryOrder) {
    for (int uOrder = 1; uOrder <= 4; ++uOrder) {
        for (int vOrder = 1; vOrder <= 4; ++vOrder) {
            for (int closed = 0; closed < 2; ++closed) {
                SCOPED_TRACE(testing::Message()
                             << "orders " << uOrder << ", " << vOrder << " closed " << closed);
                // The seed differs for each of the 32 combinations, for example 3 x 10 + 2 + 100 =
                // 132 for orders 3 and 2 closed, so a failure can be repeated from the trace
                // alone.
                std::mt19937 random(uOrder * 10 + vOrder + closed * 100);
                // U gets 4 to 7 points and V 4 to 6, so there are never fewer points than the
                // highest order, 4.
                const int uCount = 4 + static_cast<int>(random() % 4);
                const int vCount = 4 + static_cast<int>(random() % 3);
                NurbsSurface surface(uCount, vCount, uOrder, vOrder, random());
                surface.evaluator->SetUClosed(closed);
                // Random non-decreasing knots with a repeated interior value.
                for (int axis = 0; axis < 2; ++axis) {
                    // The length is asked for after the closed flag was set, since a closed U
                    // needs more knots than an open one.
                    const long long length =
                        axis == 0 ? surface.evaluator->GetUKnotLength() : surface.evaluator->GetVKnotLength();
                    std::vector<double> knots(static_cast<std::size_t>(length));
                    double value = 0.0;
                    for (double& knot : knots) {
                        // About one step in four adds nothing and repeats the previous knot; the
                        // others add 0.5 to 1.49. The list never decreases, and its ends are not
                        // specially repeated, so the sums must also hold without clamped ends.
                        value += (random() % 4 == 0) ? 0.0 : 0.5 + (random() % 100) / 100.0;
                        knot = value;
                    }
                    // SetKnots takes both directions together, so the list of the other axis is
                    // handed back as it stands.
                    if (axis == 0) {
                        surface.SetKnots(knots, surface.vKnots);
                    } else {
                        surface.SetKnots(surface.uKnots, knots);
                    }
                }
                surface.evaluator->SetUResolution(1 + static_cast<int>(random() % 4));
                surface.evaluator->SetVResolution(1 + static_cast<int>(random() % 4));
                Evaluation run(surface);
                ASSERT_TRUE(run.ok);
                ExpectLinkSumsOfOne(*run.links, 1e-9);
            }
        }
    }
}

TEST(NZynNurbEvaluatorTest, OrderOneDirectionsGetOneTangentPerSample) {
    // Order 1, open: n x r + 1 samples a direction, more than n x r; sanitizers watch the tangent buffers.
    NurbsSurface surface(3, 2, 1, 1, 16);
    surface.evaluator->SetUResolution(2);
    surface.evaluator->SetVResolution(3);
    // Order 1 gives one span per point, so U has 3 x 2 + 1 = 7 samples and V has 2 x 3 + 1 = 7.
    ASSERT_EQ(surface.evaluator->GetUSampleCount(), 7);
    ASSERT_EQ(surface.evaluator->GetVSampleCount(), 7);
    Evaluation run(surface);
    ASSERT_TRUE(run.ok);
    ExpectLinkSumsOfOne(*run.links);
    // The tolerance can be zero because an order 1 basis is a single weight of 1, which leaves the
    // control point unchanged.
    ExpectNear3(run.outputs.points[0], surface.points[0], 0.0);
}

TEST(NZynNurbEvaluatorTest, TranslatedPointsTranslateSamplesAndKeepNormals) {
    for (unsigned seed : {3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        NurbsSurface surface(6, 5, 4, 3, seed);
        // Seeds 3 and 5 close V and seed 4 leaves it open. The knots follow, as their number
        // depends on this flag.
        surface.evaluator->SetVClosed(static_cast<int>(seed % 2));
        surface.SetKnots(UniformKnots(surface.evaluator->GetUKnotLength()),
                         UniformKnots(surface.evaluator->GetVKnotLength()));
        // Uneven weights make this a test of the division too: moving each point by the same
        // offset moves the sample by exactly that offset only if the rational basis sums to one.
        surface.SetWeights(RandomWeights(surface.points.size(), seed));
        Evaluation before(surface);
        ASSERT_TRUE(before.ok);
        const NZynVector4 offset(-4.0, 0.5, 7.25, 0.0);
        std::vector<NZynVector4> moved = surface.points;
        for (NZynVector4& point : moved) {
            point += offset;
        }
        surface.evaluator->SetControlPoints(moved.data(), 6, 5);
        // New positions with the same counts leave the tables valid, because spans and basis
        // values do not depend on where the points lie.
        EXPECT_FALSE(surface.evaluator->AreTablesStale());
        Outputs after(surface.SampleCount());
        after.AttachTo(*surface.evaluator);
        // Evaluates without a link table, so this also covers the path where only points, normals
        // and tangents are wanted.
        ASSERT_TRUE(surface.evaluator->Evaluate(nullptr));
        for (std::size_t i = 0; i < after.points.size(); ++i) {
            ExpectNear3(after.points[i], before.outputs.points[i] + offset, 1e-9);
            ExpectNear3(after.normals[i], before.outputs.normals[i], 1e-8);
        }
    }
}

TEST(NZynNurbEvaluatorTest, DoubledWeightsKeepPointsAndNormalsAndDoubleLinks) {
    for (unsigned seed : {21u, 22u, 23u}) {
        SCOPED_TRACE(seed);
        NurbsSurface surface(7, 6, 4, 3, seed);
        surface.evaluator->SetUClosed(static_cast<int>(seed % 2));
        surface.SetKnots(UniformKnots(surface.evaluator->GetUKnotLength()),
                         UniformKnots(surface.evaluator->GetVKnotLength()));
        std::vector<double> weights = RandomWeights(surface.points.size(), seed);
        surface.SetWeights(weights);
        Evaluation single(surface);
        ASSERT_TRUE(single.ok);
        for (double& w : weights) {
            // Multiplying by 2 only changes the exponent of a double, so nothing is rounded. That
            // is why the links below can be compared with exact equality.
            w *= 2.0;
        }
        surface.SetWeights(weights);
        Evaluation doubled(surface);
        ASSERT_TRUE(doubled.ok);
        for (std::size_t i = 0; i < single.outputs.points.size(); ++i) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_DOUBLE_EQ(doubled.outputs.points[i][c], single.outputs.points[i][c]);
                EXPECT_DOUBLE_EQ(doubled.outputs.normals[i][c], single.outputs.normals[i][c]);
            }
        }
        // The links hold the basis times the control point's weight, before the division, so they
        // double while the points stay where they are.
        for (int sample = 0; sample < single.links->GetListCount(1); ++sample) {
            ASSERT_EQ(doubled.links->GetEntryCount(1, sample), single.links->GetEntryCount(1, sample));
            for (int k = 0; k < single.links->GetEntryCount(1, sample); ++k) {
                EXPECT_EQ(doubled.links->GetEntry(1, sample, k)->index,
                          single.links->GetEntry(1, sample, k)->index);
                EXPECT_EQ(doubled.links->GetEntry(1, sample, k)->weight,
                          2.0 * single.links->GetEntry(1, sample, k)->weight);
            }
        }
        // Normalised, the links are the rational basis: they rebuild each point.
        single.links->Normalise(1, false);
        for (int sample = 0; sample < single.links->GetListCount(1); sample += 5) {
            NZynVector4 sum;
            for (int k = 0; k < single.links->GetEntryCount(1, sample); ++k) {
                const NZynWeightedLink* link = single.links->GetEntry(1, sample, k);
                sum += surface.points[link->index] * link->weight;
            }
            ExpectNear3(single.outputs.points[sample], sum, 1e-12);
        }
    }
}

TEST(NZynNurbEvaluatorTest, UnitWeightsEqualTheBSplinePatchWithTheSameKnots) {
    for (int closed = 0; closed < 2; ++closed) {
        for (unsigned seed : {31u, 32u}) {
            SCOPED_TRACE(testing::Message() << "closed " << closed << " seed " << seed);
            const int uCount = 8;
            const int vCount = 6;
            NurbsSurface surface(uCount, vCount, 4, 4, seed);
            surface.evaluator->SetUClosed(closed);
            surface.evaluator->SetVClosed(closed);
            // Evenly spaced knots with equal weights turn an order 4 NURBS surface into the
            // uniform cubic B-spline that the patch evaluates.
            surface.SetKnots(UniformKnots(surface.evaluator->GetUKnotLength()),
                             UniformKnots(surface.evaluator->GetVKnotLength()));
            surface.evaluator->SetUResolution(3);
            surface.evaluator->SetVResolution(2);
            Evaluation nurbs(surface);
            ASSERT_TRUE(nurbs.ok);

            PatchPtr patch(CreatePatchEvaluator(NZynPatchType::BSpline, NZynPatchType::BSpline));
            patch->SetUClosed(closed);
            patch->SetVClosed(closed);
            patch->SetUResolution(3);
            patch->SetVResolution(2);
            patch->SetControlPoints(surface.points.data(), uCount, vCount);
            // Equal counts are required before comparing by index. Open, both have (8 - 3) x 3 + 1
            // = 16 by (6 - 3) x 2 + 1 = 7 samples; closed, 8 x 3 = 24 by 6 x 2 = 12.
            ASSERT_EQ(patch->GetUSampleCount(), surface.evaluator->GetUSampleCount());
            ASSERT_EQ(patch->GetVSampleCount(), surface.evaluator->GetVSampleCount());
            Outputs outputs(surface.SampleCount());
            outputs.AttachTo(*patch);
            auto links = MakeLinkTable(*patch, uCount * vCount);
            ASSERT_TRUE(patch->Evaluate(links.get()));
            // The patch tangents are 0.5 / (stride x resolution) of the parameter derivatives.
            const double normalScale = (0.5 / 3.0) * (0.5 / 2.0);
            for (std::size_t i = 0; i < outputs.points.size(); ++i) {
                ExpectNear3(nurbs.outputs.points[i], outputs.points[i], 1e-7);
                ExpectNear3(nurbs.outputs.normals[i] * normalScale, outputs.normals[i], 1e-7);
            }
            for (int sample = 0; sample < links->GetListCount(1); ++sample) {
                // Both link lists are spread over all 48 control points, so neither the order of
                // the entries nor a link that only one side stores matters.
                std::vector<double> patchWeights(uCount * vCount, 0.0);
                std::vector<double> nurbsWeights(uCount * vCount, 0.0);
                for (int k = 0; k < links->GetEntryCount(1, sample); ++k) {
                    patchWeights[links->GetEntry(1, sample, k)->index] +=
                        links->GetEntry(1, sample, k)->weight;
                }
                for (int k = 0; k < nurbs.links->GetEntryCount(1, sample); ++k) {
                    nurbsWeights[nurbs.links->GetEntry(1, sample, k)->index] +=
                        nurbs.links->GetEntry(1, sample, k)->weight;
                }
                for (int point = 0; point < uCount * vCount; ++point) {
                    EXPECT_NEAR(nurbsWeights[point], patchWeights[point], 1e-7) << sample << ", " << point;
                }
            }
        }
    }
}

TEST(NZynNurbEvaluatorTest, CollapsedFirstRowSharesOneRepairedNormal) {
    NurbsSurface surface(5, 5, 3, 3, 50);
    // U runs fastest, so indices 0 to 4 are the first row. With all five in one place the U
    // tangent there is zero, and a plain cross product would give no normal.
    for (int u = 1; u < 5; ++u) {
        surface.points[u] = surface.points[0];
    }
    surface.evaluator->SetControlPoints(surface.points.data(), 5, 5);
    EXPECT_TRUE(surface.evaluator->IsVStartCollapsed());
    Evaluation run(surface);
    ASSERT_TRUE(run.ok);
    const int uSamples = surface.evaluator->GetUSampleCount();
    // The expected normal takes the V tangent of the first sample and borrows the U tangent from
    // the second sample row, which starts at index uSamples.
    const NZynVector4 expected =
        surface.evaluator->GetVTangents()[0].CrossProduct(surface.evaluator->GetUTangents()[uSamples]);
    EXPECT_GT(expected.Length(), 0.0);
    for (int i = 0; i < uSamples; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Compared exactly: the whole row must share one stored normal, not several that are
            // nearly equal.
            EXPECT_EQ(run.outputs.normals[i][c], expected[c]) << "sample " << i;
        }
    }
}

TEST(NZynNurbEvaluatorTest, ChangesAfterAnEvaluationMarkTheTablesStale) {
    struct Case {
        const char* name;
        void (*change)(NurbsSurface&);
    };
    // The knots case passes back the same values and still expects stale tables, so setting knots
    // is not compared with what was there. The counts case reads the same 45 points as 5 x 9
    // instead of 9 x 5.
    const Case cases[] = {
        {"U order", [](NurbsSurface& s) { s.evaluator->SetUOrder(3); }},
        {"V order", [](NurbsSurface& s) { s.evaluator->SetVOrder(2); }},
        {"U closed", [](NurbsSurface& s) { s.evaluator->SetUClosed(1); }},
        {"V closed", [](NurbsSurface& s) { s.evaluator->SetVClosed(1); }},
        {"weights", [](NurbsSurface& s) { s.SetWeights(RandomWeights(s.points.size(), 9)); }},
        {"U knots", [](NurbsSurface& s) { s.SetKnots(s.uKnots, s.vKnots); }},
        {"resolution", [](NurbsSurface& s) { s.evaluator->SetVResolution(3); }},
        {"counts", [](NurbsSurface& s) { s.evaluator->SetControlPoints(s.points.data(), 5, 9); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NurbsSurface surface(9, 5, 4, 4, 60);
        Evaluation first(surface);
        ASSERT_TRUE(first.ok);
        EXPECT_FALSE(surface.evaluator->AreTablesStale());
        c.change(surface);
        EXPECT_TRUE(surface.evaluator->AreTablesStale());
        // Fix the knots for the new settings, then compare with a fresh evaluator of the same settings.
        surface.SetKnots(UniformKnots(surface.evaluator->GetUKnotLength()),
                         UniformKnots(surface.evaluator->GetVKnotLength()));
        NurbsSurface fresh(9, 5, surface.evaluator->GetUOrder(), surface.evaluator->GetVOrder(), 60);
        fresh.points = surface.points;
        // The name is compared as a std::string because two char pointers would compare addresses,
        // not text.
        const int uCount = c.name == std::string("counts") ? 5 : 9;
        const int vCount = c.name == std::string("counts") ? 9 : 5;
        fresh.evaluator->SetControlPoints(fresh.points.data(), uCount, vCount);
        fresh.evaluator->SetUClosed(surface.evaluator->GetUClosed());
        fresh.evaluator->SetVClosed(surface.evaluator->GetVClosed());
        fresh.evaluator->SetVResolution(surface.evaluator->GetVResolution());
        // Knots go in after counts and closed flags, so their lengths fit the settings. The U
        // resolution is not carried over since no case changes it.
        fresh.SetKnots(surface.uKnots, surface.vKnots);
        fresh.SetWeights(surface.weights);
        Evaluation second(surface);
        Evaluation expected(fresh);
        ASSERT_TRUE(second.ok);
        ASSERT_TRUE(expected.ok);
        ASSERT_EQ(second.outputs.points.size(), expected.outputs.points.size());
        for (std::size_t i = 0; i < second.outputs.points.size(); ++i) {
            // Exact equality is meant: the same settings must run the same arithmetic, and a
            // tolerance could hide a table that was only partly rebuilt.
            EXPECT_TRUE(second.outputs.points[i].IsExactlyEqual(expected.outputs.points[i])) << i;
            EXPECT_TRUE(second.outputs.normals[i].IsExactlyEqual(expected.outputs.normals[i])) << i;
        }
    }
}

TEST(NZynNurbEvaluatorTest, UnchangedEvaluatorOnlyTessellatesAndReusesTheWeights) {
    NurbsSurface surface(6, 6, 4, 4, 70);
    Evaluation first(surface);
    ASSERT_TRUE(first.ok);
    // Handing in the same weights array with the same count does not mark the tables stale.
    surface.evaluator->SetData(NZynSurfaceData::Weights, surface.weights.data(),
                               static_cast<int>(surface.weights.size()));
    EXPECT_FALSE(surface.evaluator->AreTablesStale());
    // Both calls set what is already in force, order 4 and open, so the setters have to compare
    // before they mark anything.
    surface.evaluator->SetUOrder(4);
    surface.evaluator->SetUClosed(0);
    EXPECT_FALSE(surface.evaluator->AreTablesStale());
    Evaluation second(surface);
    ASSERT_TRUE(second.ok);
    EXPECT_FALSE(surface.evaluator->AreTablesStale());
    for (std::size_t i = 0; i < first.outputs.points.size(); ++i) {
        EXPECT_TRUE(first.outputs.points[i].IsExactlyEqual(second.outputs.points[i]));
    }
}
