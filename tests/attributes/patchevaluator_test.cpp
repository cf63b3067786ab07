// Tests of the patch evaluator: span and sample counts of every patch type, the bases at their known points,
// collapsed edges, links, translation, tension, and the stale marks that decide when tables are rebuilt.
#include "surfacetesting.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace zyn;

using namespace zyntest;

namespace {

// Loops over this array cover the Linear, quadric and cubic types alike. A type left out here is
// skipped by the link weight and translation tests without any failure showing it.
constexpr NZynPatchType allTypes[] = {NZynPatchType::Bezier, NZynPatchType::BezierQuadric,
                                      NZynPatchType::Cardinal, NZynPatchType::BSpline, NZynPatchType::Linear};

// A patch with its control grid; both directions of one type unless given.
struct Patch {
    // Row by row in U: the point at (u, v) sits at v * uCount + u. Tests read this grid to work
    // out expected values, and some edit it; after an edit they hand it to SetControlPoints again.
    std::vector<NZynVector4> points;
    PatchPtr evaluator;

    // The members are initialised in the order they are declared, so the grid is already filled
    // when the body passes its address on. The counts must match those given to RandomGrid,
    // because the evaluator receives only a bare pointer and two numbers.
    Patch(NZynPatchType uType, NZynPatchType vType, int uCount, int vCount, unsigned seed)
        : points(RandomGrid(uCount, vCount, seed)), evaluator(CreatePatchEvaluator(uType, vType)) {
        evaluator->SetControlPoints(points.data(), uCount, vCount);
    }
    // Asks the evaluator at the moment of the call, so resolutions and closed flags must be set
    // first. Outputs sized from an earlier answer would no longer fit the samples that Evaluate
    // writes.
    std::size_t SampleCount() {
        return static_cast<std::size_t>(evaluator->GetUSampleCount()) * evaluator->GetVSampleCount();
    }
};

} // namespace

TEST(NZynPatchEvaluatorTest, CreateAppliesTheTypeOfEachDirection) {
    struct Expected {
        NZynPatchType type;
        int order;
        unsigned stride;
    };
    // The stride is how many control points the window moves from one span to the next. Bezier
    // spans of 4 points share an end point, hence 3; quadric spans of 3 points move by 2; the
    // others move by a single point.
    for (Expected e : {Expected{NZynPatchType::Bezier, 4, 3}, Expected{NZynPatchType::BezierQuadric, 3, 2},
                       Expected{NZynPatchType::Cardinal, 4, 1}, Expected{NZynPatchType::BSpline, 4, 1},
                       Expected{NZynPatchType::Linear, 2, 1}}) {
        // V stays Linear throughout, so the order of 2 checked for V below shows that the U type
        // does not leak into the other direction.
        PatchPtr evaluator(CreatePatchEvaluator(e.type, NZynPatchType::Linear));
        EXPECT_EQ(evaluator->GetUOrder(), e.order);
        EXPECT_EQ(evaluator->GetUStride(), e.stride);
        EXPECT_EQ(evaluator->GetUResolution(), 4);
        EXPECT_EQ(evaluator->GetUClosed(), 0);
        EXPECT_EQ(evaluator->GetVOrder(), 2);
        // The fourth basis function of every type vanishes at the start of a span.
        EXPECT_EQ(evaluator->GetUBasisMatrix()[15], 0.0);
    }
}

TEST(NZynPatchEvaluatorTest, SpanAndSampleCountsOfEveryTypeOpenAndClosed) {
    // Seven control points in U: spans by type, open and closed; the samples follow from stride x resolution.
    struct Case {
        // With 7 points an open direction has (7 - 1) / 3 = 2 Bezier spans, (7 - 1) / 2 = 3
        // quadric spans, 7 - 3 = 4 Cardinal or B-spline spans and 7 - 1 = 6 Linear spans. Closed,
        // it is 7 divided by the stride in whole numbers: 7 / 3 = 2, 7 / 2 = 3, and 7 for stride
        // 1.
        NZynPatchType type;
        int openSpans;
        int closedSpans;
        int stride;
    };
    const Case cases[] = {
        {NZynPatchType::Bezier, 2, 2, 3},   {NZynPatchType::BezierQuadric, 3, 3, 2},
        {NZynPatchType::Cardinal, 4, 7, 1}, {NZynPatchType::BSpline, 4, 7, 1},
        {NZynPatchType::Linear, 6, 7, 1},
    };
    // An open direction has spans x stride x resolution + 1 samples, the extra one ending the last
    // span. Bezier at resolution 2 gives 2 x 3 x 2 + 1 = 13, Cardinal at resolution 3 gives 4 x 1
    // x 3 + 1 = 13. Rows follow the order of cases, columns are resolutions 1 to 4.
    const int expectedOpenSamples[5][4] = {
        {7, 13, 19, 25}, {7, 13, 19, 25}, {5, 9, 13, 17}, {5, 9, 13, 17}, {7, 13, 19, 25}};
    // Closed, the end of the last span is the start of the first, so the extra sample is dropped:
    // quadric at resolution 2 gives 3 x 2 x 2 = 12.
    const int expectedClosedSamples[5][4] = {
        {6, 12, 18, 24}, {6, 12, 18, 24}, {7, 14, 21, 28}, {7, 14, 21, 28}, {7, 14, 21, 28}};
    for (int t = 0; t < 5; ++t) {
        const Case& c = cases[t];
        for (int closed = 0; closed < 2; ++closed) {
            for (int resolution = 1; resolution <= 4; ++resolution) {
                SCOPED_TRACE(testing::Message() << "type " << static_cast<unsigned>(c.type) << " closed "
                                                << closed << " resolution " << resolution);
                // V is kept as small as it can be: two Linear points at resolution 1 make one span
                // and two samples, so the evaluated grid is just two rows of U samples. The seed
                // varies with the type.
                Patch patch(c.type, NZynPatchType::Linear, 7, 2, 11 + t);
                NZynPatchEvaluator& evaluator = *patch.evaluator;
                evaluator.SetUClosed(closed);
                evaluator.SetUResolution(resolution);
                evaluator.SetVResolution(1);
                const int spans = closed ? c.closedSpans : c.openSpans;
                const int samples = closed ? expectedClosedSamples[t][resolution - 1]
                                           : expectedOpenSamples[t][resolution - 1];
                EXPECT_EQ(evaluator.GetUSpanCount(), spans);
                EXPECT_EQ(evaluator.GetUSampleCount(), samples);
                EXPECT_EQ(evaluator.GetVSampleCount(), 2);
                EXPECT_EQ(evaluator.GetVSpanCount(), 1);
                // Exactly that many samples are written (sanitizers catch more), each with its links.
                Outputs outputs(patch.SampleCount());
                outputs.AttachTo(evaluator);
                // The table needs room for the 7 x 2 = 14 control points, and its sample side
                // depends on the counts, so it is made after the resolutions and the closed flag
                // are set.
                auto links = MakeLinkTable(evaluator, 14);
                ASSERT_TRUE(evaluator.Evaluate(links.get()));
                ExpectLinkSumsOfOne(*links);
                for (std::size_t i = 0; i < outputs.points.size(); ++i) {
                    // A first coordinate that still holds the marker would mean the sample was
                    // skipped. The fourth component must keep the marker, since the evaluator
                    // writes three coordinates per tuple and leaves the rest of the caller's
                    // memory alone.
                    EXPECT_NE(outputs.points[i][0], untouched);
                    EXPECT_EQ(outputs.points[i][3], untouched);
                    EXPECT_EQ(outputs.normals[i][3], untouched);
                }
                // No sample repeats at the seam of a closed direction: the span starts are distinct.
                if (closed) {
                    std::set<std::vector<int>> firstLinks;
                    for (int span = 0; span < spans; ++span) {
                        // Span starts lie stride x resolution samples apart in the first V row.
                        // For the closed quadric at resolution 2 these are samples 0, 4 and 8 of
                        // 12. Had the seam been sampled twice, or the window wrapped wrongly, two
                        // starts could link the same points and the set would come out smaller
                        // than the span count.
                        firstLinks.insert(LinkedPoints(*links, span * c.stride * resolution));
                    }
                    EXPECT_EQ(static_cast<int>(firstLinks.size()), spans);
                }
            }
        }
    }
}

TEST(NZynPatchEvaluatorTest, OpenBSplineOfSixPointsHasThreeSpansAndClosedSix) {
    // Open: 6 - 3 = 3 spans and 3 x 2 + 1 = 7 samples. Closed: one span per point, 6 x 2 = 12
    // samples. The counts follow the closed flag at once, without setting the points again or
    // evaluating.
    Patch patch(NZynPatchType::BSpline, NZynPatchType::Linear, 6, 2, 3);
    patch.evaluator->SetUResolution(2);
    EXPECT_EQ(patch.evaluator->GetUSpanCount(), 3);
    EXPECT_EQ(patch.evaluator->GetUSampleCount(), 7);
    patch.evaluator->SetUClosed(1);
    EXPECT_EQ(patch.evaluator->GetUSpanCount(), 6);
    EXPECT_EQ(patch.evaluator->GetUSampleCount(), 12);
}

TEST(NZynPatchEvaluatorTest, BezierStepOneCornersAreTheCornerControlPoints) {
    struct Case {
        NZynPatchType type;
        int count;
    };
    // The point count equals the order, so each direction is a single span. At resolution 1 it has
    // stride + 1 samples, 4 or 3, which is also its number of control points.
    for (Case c : {Case{NZynPatchType::Bezier, 4}, Case{NZynPatchType::BezierQuadric, 3}}) {
        SCOPED_TRACE(static_cast<unsigned>(c.type));
        Patch patch(c.type, c.type, c.count, c.count, 5);
        patch.evaluator->SetUResolution(1);
        patch.evaluator->SetVResolution(1);
        ASSERT_EQ(patch.evaluator->GetUSampleCount(), c.count);
        ASSERT_EQ(patch.evaluator->GetVSampleCount(), c.count);
        Outputs outputs(patch.SampleCount());
        outputs.AttachTo(*patch.evaluator);
        ASSERT_TRUE(patch.evaluator->Evaluate(nullptr));
        const int last = c.count - 1;
        // Sample and control grids have the same size here, so one index serves both: 0, 3, 12, 15
        // for Bezier and 0, 2, 6, 8 for the quadric. Only the corners are compared, because a
        // Bezier surface does not in general pass through its other control points.
        for (int corner : {0, last, last * c.count, c.count * c.count - 1}) {
            ExpectNear3(outputs.points[corner], patch.points[corner], 1e-12);
        }
    }
}

TEST(NZynPatchEvaluatorTest, LinearPatchHitsItsPointsAndInterpolatesBetweenThem) {
    // Three points make two spans per direction, and resolution 2 gives 2 x 2 + 1 = 5 samples,
    // which is where the 25 outputs come from.
    Patch patch(NZynPatchType::Linear, NZynPatchType::Linear, 3, 3, 9);
    patch.evaluator->SetUResolution(2);
    patch.evaluator->SetVResolution(2);
    ASSERT_EQ(patch.evaluator->GetUSampleCount(), 5);
    Outputs outputs(25);
    outputs.AttachTo(*patch.evaluator);
    ASSERT_TRUE(patch.evaluator->Evaluate(nullptr));
    auto control = [&](int u, int v) { return patch.points[v * 3 + u]; };
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 5; ++i) {
            // Even samples lie on a control point, odd ones halfway to the next. Sample i = 3 has
            // u = 1 and s = 0.5, midway between points 1 and 2.
            const int u = i / 2;
            const int v = j / 2;
            const double s = (i % 2) * 0.5;
            const double t = (j % 2) * 0.5;
            const NZynVector4 p00 = control(u, v);
            // At i = 4, u is 2 and u + 1 would leave the grid. The clamp keeps the index valid and
            // does not alter the result, since s is 0 there and the neighbour has no weight.
            const NZynVector4 p10 = control(std::min(u + 1, 2), v);
            const NZynVector4 p01 = control(u, std::min(v + 1, 2));
            const NZynVector4 p11 = control(std::min(u + 1, 2), std::min(v + 1, 2));
            const NZynVector4 expected =
                p00 * ((1 - s) * (1 - t)) + p10 * (s * (1 - t)) + p01 * ((1 - s) * t) + p11 * (s * t);
            SCOPED_TRACE(testing::Message() << "sample " << i << ", " << j);
            ExpectNear3(outputs.points[j * 5 + i], expected, 1e-12);
        }
    }
}

TEST(NZynPatchEvaluatorTest, CardinalPatchPassesThroughItsInnerPoints) {
    // Five Cardinal points leave 5 - 3 = 2 spans, so resolution 3 gives 2 x 3 + 1 = 7 samples per
    // direction.
    Patch patch(NZynPatchType::Cardinal, NZynPatchType::Cardinal, 5, 5, 21);
    patch.evaluator->SetUResolution(3);
    patch.evaluator->SetVResolution(3);
    const int uSamples = patch.evaluator->GetUSampleCount();
    ASSERT_EQ(uSamples, 7);
    Outputs outputs(patch.SampleCount());
    outputs.AttachTo(*patch.evaluator);
    ASSERT_TRUE(patch.evaluator->Evaluate(nullptr));
    // Span s starts at window position 1, control point s + 1.
    for (int sv = 0; sv < 2; ++sv) {
        for (int su = 0; su < 2; ++su) {
            // For su = sv = 1 this compares sample 3 x 7 + 3 = 24 with point 2 x 5 + 2 = 12, the
            // centre of the grid. The outer ring of points shapes the tangents, but the surface
            // does not reach it.
            ExpectNear3(outputs.points[(sv * 3) * uSamples + su * 3], patch.points[(sv + 1) * 5 + su + 1],
                        1e-12);
        }
    }
    // The last sample of the open direction ends the last span at control point 3.
    ExpectNear3(outputs.points[6], patch.points[3 + 5], 1e-12);
}

TEST(NZynPatchEvaluatorTest, TensionOneIsTheCardinalBasis) {
    PatchPtr cardinal(CreatePatchEvaluator(NZynPatchType::Cardinal, NZynPatchType::Cardinal));
    // Neither direction starts as Cardinal, so a match can come only from the tension calls. The
    // comparison is exact: tension 1 must yield the very same matrix entries, not merely close
    // ones.
    PatchPtr tension(CreatePatchEvaluator(NZynPatchType::Linear, NZynPatchType::Bezier));
    tension->SetUTension(1.0);
    tension->SetVTension(1.0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(tension->GetUBasisMatrix()[i], cardinal->GetUBasisMatrix()[i]) << i;
        EXPECT_EQ(tension->GetVBasisMatrix()[i], cardinal->GetVBasisMatrix()[i]) << i;
    }
    // Setting the tension replaces more than the matrix. U began as Linear with order 2 and V as
    // Bezier with stride 3; both must now use the four-point window that moves by one.
    EXPECT_EQ(tension->GetUOrder(), 4);
    EXPECT_EQ(tension->GetVStride(), 1u);
    // The resolution stays what the type set.
    EXPECT_EQ(tension->GetVResolution(), 4);
}

TEST(NZynPatchEvaluatorTest, LinkWeightsOfEverySampleSumToOneForEveryBasis) {
    for (NZynPatchType uType : allTypes) {
        for (NZynPatchType vType : allTypes) {
            for (unsigned seed : {1u, 2u}) {
                for (int closed = 0; closed < 2; ++closed) {
                    SCOPED_TRACE(testing::Message() << "types " << static_cast<unsigned>(uType) << ", "
                                                    << static_cast<unsigned>(vType) << " closed " << closed);
                    // The standard fixes the number sequence of mt19937 for a given seed, so a
                    // failing combination comes back with the same grid on the next run.
                    std::mt19937 random(seed * 31 + closed);
                    // U gets 7 to 9 points and V 4 to 7, so neither direction falls below 4, the
                    // largest order among the types.
                    const int uCount = 7 + static_cast<int>(random() % 3);
                    const int vCount = 4 + static_cast<int>(random() % 4);
                    Patch patch(uType, vType, uCount, vCount, seed);
                    patch.evaluator->SetUClosed(closed);
                    // V resolution runs from 1 to 3 while U keeps its default of 4. This has to
                    // precede the outputs and the link table, which are both sized from the sample
                    // counts.
                    patch.evaluator->SetVResolution(1 + static_cast<int>(random() % 3));
                    Outputs outputs(patch.SampleCount());
                    outputs.AttachTo(*patch.evaluator);
                    auto links = MakeLinkTable(*patch.evaluator, uCount * vCount);
                    ASSERT_TRUE(patch.evaluator->Evaluate(links.get()));
                    ExpectLinkSumsOfOne(*links);
                    // Each sample's point is the weighted sum of its linked control points.
                    for (int sample = 0; sample < links->GetListCount(1); sample += 7) {
                        NZynVector4 sum;
                        for (int k = 0; k < links->GetEntryCount(1, sample); ++k) {
                            const NZynWeightedLink* link = links->GetEntry(1, sample, k);
                            sum += patch.points[link->index] * link->weight;
                        }
                        ExpectNear3(outputs.points[sample], sum, 1e-12);
                    }
                }
            }
        }
    }
}

TEST(NZynPatchEvaluatorTest, ZeroWeightsMakeNoLinks) {
    // A Linear sample at a span end depends on one control point per direction only.
    Patch patch(NZynPatchType::Linear, NZynPatchType::Linear, 2, 2, 4);
    patch.evaluator->SetUResolution(1);
    patch.evaluator->SetVResolution(1);
    Outputs outputs(4);
    outputs.AttachTo(*patch.evaluator);
    auto links = MakeLinkTable(*patch.evaluator, 4);
    ASSERT_TRUE(patch.evaluator->Evaluate(links.get()));
    for (int sample = 0; sample < 4; ++sample) {
        // Sample 3 lies at u = 1, v = 1: of its four products of weights only the one for point 3
        // is not zero. A link with weight 0 would show up here as an additional index.
        EXPECT_EQ(LinkedPoints(*links, sample), std::vector<int>{sample});
    }
}

TEST(NZynPatchEvaluatorTest, PointInTwoWindowPositionsGetsTwoLinks) {
    // A closed B-spline direction of two points: the window 0, 1, 0, 1.
    Patch patch(NZynPatchType::BSpline, NZynPatchType::Linear, 2, 2, 6);
    patch.evaluator->SetUClosed(1);
    patch.evaluator->SetUResolution(1);
    patch.evaluator->SetVResolution(1);
    ASSERT_EQ(patch.evaluator->GetUSampleCount(), 2);
    Outputs outputs(patch.SampleCount());
    outputs.AttachTo(*patch.evaluator);
    auto links = MakeLinkTable(*patch.evaluator, 4);
    ASSERT_TRUE(patch.evaluator->Evaluate(links.get()));
    // At t = 0 the weights are 1/6, 4/6, 1/6, 0: point 0 twice, point 1 once.
    EXPECT_EQ(LinkedPoints(*links, 0), (std::vector<int>{0, 1, 0}));
    ExpectLinkSumsOfOne(*links);
}

TEST(NZynPatchEvaluatorTest, TranslatedPointsTranslateSamplesAndKeepNormals) {
    for (NZynPatchType type : allTypes) {
        for (unsigned seed : {7u, 8u, 9u}) {
            SCOPED_TRACE(testing::Message() << "type " << static_cast<unsigned>(type) << " seed " << seed);
            Patch patch(type, NZynPatchType::Cardinal, 7, 5, seed);
            // Seeds 7 and 9 close V, seed 8 leaves it open. The flag must be set before the
            // outputs are sized: at the default resolution of 4, five Cardinal points give 2 x 4 +
            // 1 = 9 samples when open and 5 x 4 = 20 when closed.
            patch.evaluator->SetVClosed(static_cast<int>(seed % 2));
            Outputs before(patch.SampleCount());
            before.AttachTo(*patch.evaluator);
            ASSERT_TRUE(patch.evaluator->Evaluate(nullptr));

            const NZynVector4 offset(3.5, -2.25, 10.0, 0.0);
            std::vector<NZynVector4> moved = patch.points;
            for (NZynVector4& point : moved) {
                point += offset;
            }
            patch.evaluator->SetControlPoints(moved.data(), 7, 5);
            // New coordinates with the same counts do not invalidate the tables, which hold basis
            // values and not positions. The second Evaluate must therefore pick up the moved
            // points through tables built for the first.
            EXPECT_FALSE(patch.evaluator->AreTablesStale());
            Outputs after(patch.SampleCount());
            after.AttachTo(*patch.evaluator);
            ASSERT_TRUE(patch.evaluator->Evaluate(nullptr));
            for (std::size_t i = 0; i < after.points.size(); ++i) {
                // Basis weights sum to one, so an offset added to each control point passes
                // unchanged to the samples, while tangents, being differences, lose it. The
                // tolerance allows for rounding at the shifted coordinates.
                ExpectNear3(after.points[i], before.points[i] + offset, 1e-9);
                ExpectNear3(after.normals[i], before.normals[i], 1e-9);
            }
        }
    }
}

TEST(NZynPatchEvaluatorTest, CollapsedFirstRowSharesOneRepairedNormal) {
    Patch patch(NZynPatchType::BSpline, NZynPatchType::BSpline, 6, 6, 13);
    for (int u = 0; u < 6; ++u) {
        patch.points[u] = patch.points[0];
    }
    // The constructor has already passed the original grid on, so the edited one is set again. The
    // collapse flags are read straight after this call, before an Evaluate.
    patch.evaluator->SetControlPoints(patch.points.data(), 6, 6);
    EXPECT_TRUE(patch.evaluator->IsVStartCollapsed());
    EXPECT_FALSE(patch.evaluator->IsVEndCollapsed());
    EXPECT_FALSE(patch.evaluator->IsUStartCollapsed());
    EXPECT_FALSE(patch.evaluator->IsUEndCollapsed());
    Outputs outputs(patch.SampleCount());
    outputs.AttachTo(*patch.evaluator);
    ASSERT_TRUE(patch.evaluator->Evaluate(nullptr));
    const int uSamples = patch.evaluator->GetUSampleCount();
    // The repaired normal crosses the V tangent of sample 0 with the U tangent of the first sample
    // in the next row. Six open B-spline points at resolution 4 give 3 x 4 + 1 = 13 samples, so
    // that is U tangent 13. Both tangent arrays are valid only after Evaluate.
    const NZynVector4 expected =
        patch.evaluator->GetVTangents()[0].CrossProduct(patch.evaluator->GetUTangents()[uSamples]);
    // Without this check a zero normal on both sides would let the comparisons below succeed.
    EXPECT_GT(expected.Length(), 0.0);
    for (int i = 0; i < uSamples; ++i) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(outputs.normals[i][c], expected[c]) << "sample " << i;
        }
    }
    // The next row keeps its own normals.
    EXPECT_NE(outputs.normals[uSamples][0], outputs.normals[uSamples + 1][0]);
}

TEST(NZynPatchEvaluatorTest, CollapsedEdgesOfEachSideAreFound) {
    struct Case {
        const char* name;
        bool column;
        int line;
        int flag; // 0 U start, 1 U end, 2 V start, 3 V end
    };
    const Case cases[] = {{"column 0", true, 0, 0}, {"column 1", true, 1, 0}, {"column 3", true, 3, 1},
                          {"column 4", true, 4, 1}, {"row 0", false, 0, 2},   {"row 1", false, 1, 2},
                          {"row 3", false, 3, 3},   {"row 4", false, 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Patch patch(NZynPatchType::BSpline, NZynPatchType::BSpline, 5, 5, 17);
        for (int k = 0; k < 5; ++k) {
            // Column 3 is made of points 3, 8, 13, 18 and 23, row 3 of points 15 to 19. The step k
            // = 0 rewrites the first point with itself, so the later ones copy an unchanged value.
            const int index = c.column ? k * 5 + c.line : c.line * 5 + k;
            const int first = c.column ? c.line : c.line * 5;
            // Within the tolerance in each coordinate.
            patch.points[index] = patch.points[first] + NZynVector4(1e-9 * (k % 2), 0.0, 0.0, 0.0);
        }
        patch.evaluator->SetControlPoints(patch.points.data(), 5, 5);
        const bool flags[4] = {patch.evaluator->IsUStartCollapsed(), patch.evaluator->IsUEndCollapsed(),
                               patch.evaluator->IsVStartCollapsed(), patch.evaluator->IsVEndCollapsed()};
        for (int f = 0; f < 4; ++f) {
            // Exactly one flag may be set, so a collapsed column must not be taken for a collapsed
            // row or for the opposite side.
            EXPECT_EQ(flags[f], f == c.flag) << "flag " << f;
        }
    }
}

TEST(NZynPatchEvaluatorTest, UnchangedEvaluatorOnlyTessellates) {
    Patch patch(NZynPatchType::Bezier, NZynPatchType::BSpline, 7, 6, 2);
    Outputs first(patch.SampleCount());
    first.AttachTo(*patch.evaluator);
    // Asking for counts and attaching outputs does not build the tables; the first Evaluate does,
    // and clears the mark.
    EXPECT_TRUE(patch.evaluator->AreTablesStale());
    ASSERT_TRUE(patch.evaluator->Evaluate(nullptr));
    EXPECT_FALSE(patch.evaluator->AreTablesStale());
    Outputs second(patch.SampleCount());
    second.AttachTo(*patch.evaluator);
    ASSERT_TRUE(patch.evaluator->Evaluate(nullptr));
    // Attaching other output arrays leaves the tables current, so the second run reuses them and
    // must repeat the first bit for bit.
    EXPECT_FALSE(patch.evaluator->AreTablesStale());
    for (std::size_t i = 0; i < first.points.size(); ++i) {
        EXPECT_TRUE(first.points[i].IsExactlyEqual(second.points[i]));
        EXPECT_TRUE(first.normals[i].IsExactlyEqual(second.normals[i]));
    }
    // Changing V from the default 4 to 2 moves the parameters at which the basis is tabulated, so
    // this alone must mark the tables stale.
    patch.evaluator->SetVResolution(2);
    EXPECT_TRUE(patch.evaluator->AreTablesStale());
}

TEST(NZynPatchEvaluatorTest, OtherCountsOrClosedFlagsRebuildTheTables) {
    // Each change of the grid is evaluated on the used evaluator and on a fresh one; the results agree.
    struct Change {
        const char* name;
        int uCount;
        int vCount;
        int uClosed;
    };
    for (Change change :
         {Change{"more points", 10, 8, 0}, Change{"fewer points", 7, 5, 0}, Change{"closed", 7, 6, 1}}) {
        SCOPED_TRACE(change.name);
        Patch patch(NZynPatchType::BSpline, NZynPatchType::Cardinal, 7, 6, 40);
        Outputs first(patch.SampleCount());
        first.AttachTo(*patch.evaluator);
        // This run clears the stale mark and fills the tables for the old grid. Without it the
        // mark checked below would still be set from creation and would prove nothing.
        ASSERT_TRUE(patch.evaluator->Evaluate(nullptr));

        Patch fresh(NZynPatchType::BSpline, NZynPatchType::Cardinal, change.uCount, change.vCount, 41);
        fresh.evaluator->SetUClosed(change.uClosed);
        patch.evaluator->SetUClosed(change.uClosed);
        // Both evaluators now read the same control points, so a difference can come only from
        // state left over from the 7 x 6 grid.
        patch.evaluator->SetControlPoints(fresh.points.data(), change.uCount, change.vCount);
        EXPECT_TRUE(patch.evaluator->AreTablesStale());
        ASSERT_EQ(patch.SampleCount(), fresh.SampleCount());
        Outputs reused(patch.SampleCount());
        Outputs expected(fresh.SampleCount());
        reused.AttachTo(*patch.evaluator);
        expected.AttachTo(*fresh.evaluator);
        ASSERT_TRUE(patch.evaluator->Evaluate(nullptr));
        ASSERT_TRUE(fresh.evaluator->Evaluate(nullptr));
        for (std::size_t i = 0; i < reused.points.size(); ++i) {
            // Equality is exact because rebuilt tables must match those of an evaluator that never
            // held another grid. A tolerance could hide a stale entry.
            EXPECT_TRUE(reused.points[i].IsExactlyEqual(expected.points[i])) << i;
            EXPECT_TRUE(reused.normals[i].IsExactlyEqual(expected.normals[i])) << i;
        }
    }
}
