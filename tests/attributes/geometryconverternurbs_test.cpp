// The geometry converter's NURBS operations: patches to NURBS surfaces (orders, forms, knots, copies and
// refusals), the in-place form on a node, and the NURBS copy for writing with U and V exchanged and cluster
// indices renumbered.
#include "attributes/geometryconverter.h"

#include "animation/fcurve.h"
#include "attributes/camera.h"
#include "attributes/cluster.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/shape.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/takenode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zyn;

namespace {

// The patch types are plain ints, so the refusal test can pass values outside the list, such as 7
// and -1, through the same helper.
constexpr int Bezier = 0;
constexpr int BezierQuadric = 1;
constexpr int Cardinal = 2;
constexpr int BSpline = 3;
constexpr int Linear = 4;

// A null pointer becomes an empty vector whatever the length, so two absent knot vectors compare
// equal, and a missing one differs from a filled one instead of being read.
std::vector<double> Knots(const double* knots, int length) {
    return knots != nullptr ? std::vector<double>(knots, knots + length) : std::vector<double>{};
}

std::vector<int> Ints(const int* values, int length) {
    return values != nullptr ? std::vector<int>(values, values + length) : std::vector<int>{};
}

// Point i of a grid: (i, 10 i, 100 i, w).
NZynVector4 Coded(int i, double w = 1.0) {
    // The coordinates follow from the index, so comparing a whole point tells which index it came
    // from: Coded(4) is (4, 40, 400, 1).
    return NZynVector4(i, 10.0 * i, 100.0 * i, w);
}

// Builds patches, surfaces and shapes whose values show where they came from, so a conversion that
// confuses U with V or moves a point wrongly fails a comparison. The manager is declared before
// the converter because the converter's initialiser calls it.
class NZynGeometryConverterNurbsTest : public ::testing::Test {
protected:
    NZynObjectManager manager;
    NZynGeometryConverter& converter = *manager.CreateGeometryConverter();

    // A patch of the types and counts with coded control points of w 0.5.
    NZynPatch* MakePatch(int uType, int uCount, int vType, int vCount, bool uClosed = false,
                         bool vClosed = false) {
        NZynPatch* patch = manager.CreatePatch();
        // EXPECT is used because the ASSERT macros return without a value and would not compile in
        // a helper that returns a pointer. On failure the helper reports and goes on.
        EXPECT_TRUE(patch->InitControlPoints(uCount, uType, vCount, vType));
        patch->SetClosed(uClosed, vClosed);
        for (int i = 0; i < patch->GetControlPointsCount(); ++i) {
            // The patch's weight of 0.5 differs from the 1 that the converted surface must have,
            // so weights copied from the patch would show.
            patch->GetControlPoints()[i] = Coded(i, 0.5);
        }
        return patch;
    }

    // A NURBS surface of uCount x vCount coded points, orders 4 and 3, forms open and periodic, steps 2 and
    // 5, knots and multiplicities told apart by value.
    NZynNurb* MakeNurb(int uCount, int vCount) {
        NZynNurb* nurb = manager.CreateNurb();
        // The orders go in before the control points because the knot vectors are made to fit
        // them. Changing the orders afterwards leaves knots that no longer fit, which
        // InvalidSurfacesGiveNoCopy uses on purpose.
        nurb->SetOrder(4, 3);
        EXPECT_TRUE(nurb->InitControlPoints(uCount, NurbFormOpen, vCount, NurbFormPeriodic));
        nurb->SetStep(2, 5);
        for (int i = 0; i < nurb->GetControlPointsCount(); ++i) {
            nurb->GetControlPoints()[i] = Coded(i);
        }
        // U knots run 0, 0.5, 1 and V knots 100, 101, 102, while multiplicities start at 1 for U
        // and at 50 for V. At the small sizes used here the ranges do not meet, so an exchange
        // that misses one of the vectors shows.
        for (int k = 0; k < nurb->GetUKnotVectorLength(); ++k) {
            nurb->GetUKnotVector()[k] = 0.5 * k;
        }
        for (int k = 0; k < nurb->GetVKnotVectorLength(); ++k) {
            nurb->GetVKnotVector()[k] = 100.0 + k;
        }
        for (int k = 0; k < uCount; ++k) {
            nurb->GetUMultiplicityVector()[k] = 1 + k;
        }
        for (int k = 0; k < vCount; ++k) {
            nurb->GetVMultiplicityVector()[k] = 50 + k;
        }
        return nurb;
    }

    // A shape of the surface's point count whose point i is Coded(1000 + i), with per-point normals on
    // layer 0 whose x is the index.
    NZynShape* AddShape(NZynGeometry& geometry, const char* name) {
        NZynShape* shape = manager.CreateShape();
        shape->InitControlPoints(geometry.GetControlPointsCount());
        for (int i = 0; i < shape->GetControlPointsCount(); ++i) {
            shape->GetControlPoints()[i] = Coded(1000 + i);
        }
        EXPECT_GE(geometry.AddShape(shape, name), 0);
        return shape;
    }
};

// Values are compared exactly, without a tolerance, because exchanging directions only moves them.
// The ASSERT on each count guards the loop after it against reading past the shorter array. It
// leaves only this helper, so the calling test runs on.
void ExpectSameNurbs(NZynNurb& actual, NZynNurb& expected) {
    EXPECT_EQ(actual.GetUCount(), expected.GetUCount());
    EXPECT_EQ(actual.GetVCount(), expected.GetVCount());
    EXPECT_EQ(actual.GetUOrder(), expected.GetUOrder());
    EXPECT_EQ(actual.GetVOrder(), expected.GetVOrder());
    EXPECT_EQ(actual.GetUForm(), expected.GetUForm());
    EXPECT_EQ(actual.GetVForm(), expected.GetVForm());
    EXPECT_EQ(actual.GetUStep(), expected.GetUStep());
    EXPECT_EQ(actual.GetVStep(), expected.GetVStep());
    EXPECT_EQ(Knots(actual.GetUKnotVector(), actual.GetUKnotVectorLength()),
              Knots(expected.GetUKnotVector(), expected.GetUKnotVectorLength()));
    EXPECT_EQ(Knots(actual.GetVKnotVector(), actual.GetVKnotVectorLength()),
              Knots(expected.GetVKnotVector(), expected.GetVKnotVectorLength()));
    EXPECT_EQ(Ints(actual.GetUMultiplicityVector(), actual.GetUMultiplicityVectorLength()),
              Ints(expected.GetUMultiplicityVector(), expected.GetUMultiplicityVectorLength()));
    EXPECT_EQ(Ints(actual.GetVMultiplicityVector(), actual.GetVMultiplicityVectorLength()),
              Ints(expected.GetVMultiplicityVector(), expected.GetVMultiplicityVectorLength()));
    ASSERT_EQ(actual.GetControlPointsCount(), expected.GetControlPointsCount());
    for (int i = 0; i < expected.GetControlPointsCount(); ++i) {
        EXPECT_EQ(actual.GetControlPoints()[i], expected.GetControlPoints()[i]) << i;
    }
    ASSERT_EQ(actual.GetShapeCount(), expected.GetShapeCount());
    for (int s = 0; s < expected.GetShapeCount(); ++s) {
        NZynShape* a = actual.GetShape(s);
        NZynShape* e = expected.GetShape(s);
        ASSERT_EQ(a->GetControlPointsCount(), e->GetControlPointsCount());
        for (int i = 0; i < e->GetControlPointsCount(); ++i) {
            EXPECT_EQ(a->GetControlPoints()[i], e->GetControlPoints()[i]) << "shape " << s << " point " << i;
        }
    }
}

} // namespace

// ---- Patch to NURBS ----

TEST_F(NZynGeometryConverterNurbsTest, PatchDirectionsGiveTheirOrdersFormsAndKnots) {
    // One direction of a patch together with what the conversion must make of it: type, count and
    // closed are the input, and order, form and knots the expected result.
    struct Direction {
        int type;
        int count;
        bool closed;
        int order;
        int form;
        std::vector<double> knots;
    };
    struct Case {
        const char* name;
        Direction u;
        Direction v;
    };
    // Open directions have count + order knots: 7 Bezier points of order 4 give 11. Bezier end
    // knots appear four times and inner ones three times, Linear repeats only the ends, and
    // BSpline knots count up evenly. A closed Linear direction has one knot more, 3 + 2 + 1 = 6
    // for three points. A periodic BSpline has order - 1 more, 4 + 4 + 3 = 11 for four.
    const Case cases[] = {
        {"open cubic Bezier 4 x 4",
         {Bezier, 4, false, 4, NurbFormOpen, {0, 0, 0, 0, 1, 1, 1, 1}},
         {Bezier, 4, false, 4, NurbFormOpen, {0, 0, 0, 0, 1, 1, 1, 1}}},
        {"two-span Bezier, closed, stays open; open Linear of 2",
         {Bezier, 7, true, 4, NurbFormOpen, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}},
         {Linear, 2, false, 2, NurbFormOpen, {0, 0, 1, 1}}},
        {"open BSpline; closed BSpline is periodic",
         {BSpline, 5, false, 4, NurbFormOpen, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
         {BSpline, 4, true, 4, NurbFormPeriodic, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}},
        {"open Linear of 3; closed Linear of 3",
         {Linear, 3, false, 2, NurbFormOpen, {0, 0, 1, 2, 2}},
         {Linear, 3, true, 2, NurbFormClosed, {0, 0, 1, 2, 3, 3}}},
        {"closed Linear of 2; Bezier of 10",
         {Linear, 2, true, 2, NurbFormClosed, {0, 0, 1, 2, 2}},
         {Bezier, 10, false, 4, NurbFormOpen, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3}}},
    };
    for (const Case& c : cases) {
        NZynPatch* patch = MakePatch(c.u.type, c.u.count, c.v.type, c.v.count, c.u.closed, c.v.closed);
        // The two steps differ, so a conversion that exchanged them would fail.
        patch->SetStep(3, 7);
        NZynNurb* nurb = converter.ConvertPatchToNurbs(patch);
        ASSERT_NE(nurb, nullptr) << c.name;
        EXPECT_EQ(nurb->GetUOrder(), c.u.order) << c.name;
        EXPECT_EQ(nurb->GetVOrder(), c.v.order) << c.name;
        EXPECT_EQ(nurb->GetUForm(), c.u.form) << c.name;
        EXPECT_EQ(nurb->GetVForm(), c.v.form) << c.name;
        EXPECT_EQ(nurb->GetUCount(), c.u.count) << c.name;
        EXPECT_EQ(nurb->GetVCount(), c.v.count) << c.name;
        EXPECT_EQ(nurb->GetUStep(), 3) << c.name;
        EXPECT_EQ(nurb->GetVStep(), 7) << c.name;
        EXPECT_EQ(nurb->GetUKnotVectorLength(), nurb->GetUKnotCount()) << c.name;
        EXPECT_EQ(Knots(nurb->GetUKnotVector(), nurb->GetUKnotVectorLength()), c.u.knots) << c.name;
        EXPECT_EQ(Knots(nurb->GetVKnotVector(), nurb->GetVKnotVectorLength()), c.v.knots) << c.name;
        ASSERT_EQ(nurb->GetControlPointsCount(), c.u.count * c.v.count) << c.name;
        for (int i = 0; i < nurb->GetControlPointsCount(); ++i) {
            // Positions are kept, and the weight goes from 0.5 to 1 on the new surface only.
            EXPECT_EQ(nurb->GetControlPoints()[i], Coded(i, 1.0)) << c.name << " point " << i;
            EXPECT_EQ(patch->GetControlPoints()[i], Coded(i, 0.5)) << "the patch is unchanged";
        }
    }
}

TEST_F(NZynGeometryConverterNurbsTest, PatchesTheKnotRulesCannotServeGiveNullAndMakeNothing) {
    struct Case {
        const char* name;
        int uType;
        int uCount;
        int vType;
        int vCount;
    };
    // A Bezier direction needs 3 k + 1 points with k at least 1: 5 and 3 do not fit, and 1 fits
    // the formula only with k = 0. Linear needs at least two points. Cardinal, BezierQuadric and
    // numbers outside the list are refused for their type. One bad direction, U or V, is enough to
    // refuse the patch.
    const Case cases[] = {
        {"Cardinal", Cardinal, 4, Bezier, 4},       {"BezierQuadric", Bezier, 4, BezierQuadric, 3},
        {"type outside the list", 7, 4, Linear, 2}, {"negative type", Linear, 2, -1, 2},
        {"Bezier of 5", Bezier, 5, Bezier, 4},      {"Bezier of 3", Linear, 2, Bezier, 3},
        {"Bezier of 1", Bezier, 1, Bezier, 4},      {"Bezier of 0", Bezier, 0, Linear, 2},
        {"Linear of 1", Linear, 1, Linear, 2},      {"Linear of 0", BSpline, 4, Linear, 0},
    };
    for (const Case& c : cases) {
        // Both directions are closed, so the cases also show that closing does not rescue a
        // direction that is too short, such as Linear of 1.
        NZynPatch* patch = MakePatch(c.uType, c.uCount, c.vType, c.vCount, true, true);
        const int attributes = manager.GetNodeAttributeCount();
        EXPECT_EQ(converter.ConvertPatchToNurbs(patch), nullptr) << c.name;
        EXPECT_EQ(manager.GetNodeAttributeCount(), attributes) << c.name;
    }

    // A grid that does not match the control points.
    NZynPatch* cut = MakePatch(BSpline, 4, BSpline, 4);
    // The counts still say 4 x 4 = 16 while 15 points are left. The cluster is attached so that
    // the cluster count afterwards would also reveal a copy left behind by the refusal.
    ASSERT_TRUE(cut->ResizeControlPoints(15));
    NZynCluster* cluster = manager.CreateCluster();
    cut->AddCluster(cluster);
    const int attributes = manager.GetNodeAttributeCount();
    const int clusters = manager.GetClusterCount();
    EXPECT_EQ(converter.ConvertPatchToNurbs(cut), nullptr);
    EXPECT_EQ(manager.GetNodeAttributeCount(), attributes);
    EXPECT_EQ(manager.GetClusterCount(), clusters);
    EXPECT_EQ(converter.ConvertPatchToNurbs(nullptr), nullptr);
}

TEST_F(NZynGeometryConverterNurbsTest, PatchClustersShapesLayersAndPivotAreCopied) {
    NZynPatch* patch = MakePatch(BSpline, 4, Linear, 2);
    NZynCluster* cluster = manager.CreateCluster();
    cluster->SetLinkMode(ClusterLinkAdditive);
    cluster->AddControlPointIndex(5, 0.25);
    patch->AddCluster(cluster);
    NZynShape* shape = AddShape(*patch, "Bulge");
    // Shape weights: 0 and less are raised to 1, others kept.
    shape->GetControlPoints()[0][3] = 0.0;
    shape->GetControlPoints()[1][3] = -2.0;
    shape->GetControlPoints()[2][3] = 0.25;
    shape->InitNormals();
    NZynVector4* shapeNormals = shape->GetNormals();
    // The shape's normals follow the same weight rule as its points: the w of 0 becomes 1 in the
    // copy and the 3 is kept. The normal on the patch's own layer, set below, keeps its w of 0.
    shapeNormals[0] = NZynVector4(0, 0, 1, 0);
    shapeNormals[1] = NZynVector4(0, 1, 0, 3);
    patch->InitNormals();
    patch->GetNormals()[3] = NZynVector4(1, 0, 0, 0);
    NZynMatrix pivot;
    pivot.SetTRS(NZynVector4(1, 2, 3, 1), NZynVector4(0, 0, 0, 1), NZynVector4(1, 1, 1, 1));
    patch->SetPivot(pivot);

    NZynNurb* nurb = converter.ConvertPatchToNurbs(patch);
    ASSERT_NE(nurb, nullptr);
    ASSERT_EQ(nurb->GetClusterCount(), 1);
    EXPECT_NE(nurb->GetCluster(0), cluster) << "a copy";
    EXPECT_EQ(nurb->GetCluster(0)->GetLinkMode(), ClusterLinkAdditive);
    ASSERT_EQ(nurb->GetCluster(0)->GetControlPointIndicesCount(), 1);
    EXPECT_EQ(nurb->GetCluster(0)->GetControlPointIndices()[0], 5);
    EXPECT_EQ(nurb->GetCluster(0)->GetControlPointWeights()[0], 0.25);

    ASSERT_EQ(nurb->GetShapeCount(), 1);
    EXPECT_STREQ(nurb->GetShapeName(0)->Buffer(), "Bulge");
    NZynShape* copied = nurb->GetShape(0);
    EXPECT_NE(copied, shape);
    const NZynVector4* points = copied->GetControlPoints();
    EXPECT_EQ(points[0][3], 1.0);
    EXPECT_EQ(points[1][3], 1.0);
    EXPECT_EQ(points[2][3], 0.25);
    EXPECT_EQ(points[2][0], 1002.0);
    EXPECT_EQ(copied->GetNormals()[0], NZynVector4(0, 0, 1, 1));
    EXPECT_EQ(copied->GetNormals()[1], NZynVector4(0, 1, 0, 3));
    EXPECT_EQ(shape->GetControlPoints()[1][3], -2.0) << "the patch's shape is unchanged";

    ASSERT_NE(nurb->GetNormals(), nullptr);
    EXPECT_EQ(nurb->GetNormalsCount(), 8);
    EXPECT_EQ(nurb->GetNormals()[3], NZynVector4(1, 0, 0, 0))
        << "the surface's own layers are copied as they are";
    NZynMatrix copiedPivot;
    nurb->GetPivot(copiedPivot);
    EXPECT_EQ(copiedPivot, pivot);
}

// ---- In place ----

TEST_F(NZynGeometryConverterNurbsTest, InPlaceConversionKeepsTheNodeAndItsNonDefaultShapeKeys) {
    NZynNode* node = manager.CreateNode("Hull");
    NZynNode* child = manager.CreateNode("Hatch");
    ASSERT_TRUE(node->AddChild(child));
    node->AddTakeNode("Take 001");
    node->SetDefaultT(NZynVector4(4, 5, 6, 1));
    NZynPatch* patch = MakePatch(Bezier, 4, Bezier, 4);
    node->SetNodeAttribute(patch);
    AddShape(*patch, "Dent");
    // The default take is keyed too; without this key, its empty curve after the conversion would
    // prove nothing.
    patch->GetShapeChannel(node->GetTakeNode(0), 0)->KeyAppend(NTime(0), 10.0f);
    NFCurve* take1 = patch->GetShapeChannel(node->GetTakeNode(1), 0);
    take1->KeyAppend(NTime(0), 20.0f);
    take1->KeyAppend(NTime(1000), 80.0f);
    const int attributes = manager.GetNodeAttributeCount();

    ASSERT_TRUE(converter.ConvertPatchToNurbsInPlace(node));
    NZynNodeAttribute* attribute = node->GetNodeAttribute();
    ASSERT_NE(attribute, nullptr);
    // The type is checked before the cast, because static_cast would not notice a patch still
    // attached to the node.
    ASSERT_EQ(attribute->GetAttributeType(), AttributeTypeNurb);
    NZynNurb* nurb = static_cast<NZynNurb*>(attribute);
    EXPECT_EQ(nurb->GetUOrder(), 4);
    ASSERT_EQ(nurb->GetShapeCount(), 1);
    EXPECT_STREQ(nurb->GetShapeName(0)->Buffer(), "Dent");
    EXPECT_EQ(nurb->GetShapeChannel(node->GetTakeNode(0), 0)->KeyGetCount(), 0);
    // The curve take1 belonged to the patch, which is destroyed by now, so the curve is fetched
    // again from the surface and compared with literal values.
    NFCurve* kept = nurb->GetShapeChannel(node->GetTakeNode(1), 0);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->KeyGetCount(), 2);
    EXPECT_EQ(kept->KeyGet(0).GetValue(), 20.0f);
    EXPECT_EQ(kept->KeyGet(1).GetValue(), 80.0f);
    EXPECT_EQ(manager.GetNodeAttributeCount(), attributes) << "the patch is destroyed";
    // The node's other state stays.
    EXPECT_EQ(node->GetTakeNodeCount(), 2);
    ASSERT_EQ(node->GetChildCount(), 1);
    EXPECT_EQ(node->GetChild(0), child);
    NZynVector4 translation;
    node->GetDefaultT(translation);
    EXPECT_EQ(translation, NZynVector4(4, 5, 6, 1));
}

TEST_F(NZynGeometryConverterNurbsTest, InPlaceConversionRefusesNodesWithoutAConvertiblePatch) {
    NZynNode* eye = manager.CreateNode("Eye");
    NZynCamera* camera = manager.CreateCamera();
    eye->SetNodeAttribute(camera);
    EXPECT_FALSE(converter.ConvertPatchToNurbsInPlace(eye));
    EXPECT_EQ(eye->GetNodeAttribute(), camera);

    NZynNode* sail = manager.CreateNode("Sail");
    // The attribute has the right kind, but its Cardinal type has no conversion. The new surface
    // must therefore exist before the node's attribute is replaced, or the node would lose its
    // patch here.
    NZynPatch* cardinal = MakePatch(Cardinal, 4, Cardinal, 4);
    sail->SetNodeAttribute(cardinal);
    const int attributes = manager.GetNodeAttributeCount();
    EXPECT_FALSE(converter.ConvertPatchToNurbsInPlace(sail));
    EXPECT_EQ(sail->GetNodeAttribute(), cardinal);
    EXPECT_EQ(manager.GetNodeAttributeCount(), attributes);

    EXPECT_FALSE(converter.ConvertPatchToNurbsInPlace(manager.CreateNode("Empty")));
    EXPECT_FALSE(converter.ConvertPatchToNurbsInPlace(nullptr));
}

// ---- NURBS copies for writing ----

TEST_F(NZynGeometryConverterNurbsTest, SwapExchangesDirectionsAndTransposesEveryPerPointArray) {
    NZynNurb* surface = MakeNurb(4, 3);
    AddShape(*surface, "Fold");
    // Normals per control point on a second layer, their x the point index.
    surface->CreateLayer();
    // Two layers are created and the normals go on the later one, so a transposition that stopped
    // at an earlier layer would show. The index is kept to find the same layer in the copy.
    const int layer = surface->CreateLayer();
    NZynLayerElementNormal* normals = surface->GetLayer(layer)->GetOrCreateNormals();
    // Mapped by control point and read directly, entry i is the normal of point i, so it has to
    // move together with that point.
    normals->SetMappingMode(MappingByVertice);
    normals->SetReferenceMode(ReferenceDirect);
    for (int i = 0; i < 12; ++i) {
        normals->GetDirectArray().Add(NZynVector4(i, 0, 0, 0));
    }

    NZynNurb* copy = converter.ConvertNurbsForWrite(surface, true, false);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, surface);
    EXPECT_EQ(copy->GetUCount(), 3);
    EXPECT_EQ(copy->GetVCount(), 4);
    EXPECT_EQ(copy->GetUOrder(), 3);
    EXPECT_EQ(copy->GetVOrder(), 4);
    EXPECT_EQ(copy->GetUForm(), NurbFormPeriodic);
    EXPECT_EQ(copy->GetVForm(), NurbFormOpen);
    EXPECT_EQ(copy->GetUStep(), 5);
    EXPECT_EQ(copy->GetVStep(), 2);
    // The knot vectors change sides with their contents untouched. Their lengths must then fit the
    // exchanged orders, forms and counts, which the checks against the knot counts confirm.
    EXPECT_EQ(Knots(copy->GetUKnotVector(), copy->GetUKnotVectorLength()),
              Knots(surface->GetVKnotVector(), surface->GetVKnotVectorLength()));
    EXPECT_EQ(Knots(copy->GetVKnotVector(), copy->GetVKnotVectorLength()),
              Knots(surface->GetUKnotVector(), surface->GetUKnotVectorLength()));
    EXPECT_EQ(copy->GetUKnotVectorLength(), copy->GetUKnotCount());
    EXPECT_EQ(copy->GetVKnotVectorLength(), copy->GetVKnotCount());
    EXPECT_EQ(Ints(copy->GetUMultiplicityVector(), 3), (std::vector<int>{50, 51, 52}));
    EXPECT_EQ(Ints(copy->GetVMultiplicityVector(), 4), (std::vector<int>{1, 2, 3, 4}));

    // Point 1 of the copy (old column 0, row 1) is the old point 4; in general new u x 4 + v is old v x 4 +
    // u.
    EXPECT_EQ(copy->GetControlPoints()[1], Coded(4));
    // Entry k is the old index of the copy's point k. The copy has three points along U, so k = 5
    // is u 2, v 1. In the old surface that is u 1, v 2, with index 2 x 4 + 1 = 9.
    const std::vector<int> expected = {0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11};
    const NZynLayerElementNormal* copiedNormals = copy->GetLayer(layer)->GetNormals();
    ASSERT_EQ(copiedNormals->GetDirectArray().GetCount(), 12);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(copy->GetControlPoints()[k], Coded(expected[k])) << k;
        EXPECT_EQ(copy->GetShape(0)->GetControlPoints()[k], Coded(1000 + expected[k])) << k;
        EXPECT_EQ(copiedNormals->GetDirectArray()[k][0], expected[k]) << k;
        EXPECT_EQ(surface->GetControlPoints()[k], Coded(k)) << "the surface is unchanged";
    }
    EXPECT_EQ(surface->GetUCount(), 4);
}

TEST_F(NZynGeometryConverterNurbsTest, SwappingTwiceGivesTheOriginal) {
    // The second call works with the exchanged counts: point 4 of the 4 x 3 surface goes to 1 in
    // the 3 x 4 copy and back to 4. The other sizes cover a single column, a single row, a square
    // grid, whose equal counts hide a missing exchange, and an empty grid, which must give a copy
    // and not null.
    for (const auto& [u, v] : std::vector<std::pair<int, int>>{{4, 3}, {1, 5}, {6, 1}, {5, 5}, {0, 0}}) {
        NZynNurb* surface = MakeNurb(u, v);
        AddShape(*surface, "Twist");
        NZynNurb* once = converter.ConvertNurbsForWrite(surface, true, false);
        ASSERT_NE(once, nullptr) << u << " x " << v;
        NZynNurb* twice = converter.ConvertNurbsForWrite(once, true, false);
        ASSERT_NE(twice, nullptr) << u << " x " << v;
        // The trace adds the size to failures reported inside the helper, which does not print it.
        SCOPED_TRACE(std::to_string(u) + " x " + std::to_string(v));
        ExpectSameNurbs(*twice, *surface);
    }
}

TEST_F(NZynGeometryConverterNurbsTest, RemappedClusterIndicesFollowTheirPoints) {
    NZynNurb* surface = MakeNurb(4, 3);
    NZynCluster* cluster = manager.CreateCluster();
    // The weight repeats the index, so an entry can be recognised after its index has changed.
    // Index i splits into u = i % 4 and v = i / 4 and becomes u x 3 + v: 1 turns into 3, and 4
    // into 1.
    for (int i = 0; i < 12; ++i) {
        cluster->AddControlPointIndex(i, 0.1 * i);
    }
    // Outside the grid: left as they are, never turned into a point of the grid.
    cluster->AddControlPointIndex(12, 2.0);
    // This second entry for point 0 has to be appended, not merged with the first, so that it sits
    // at position 13, where its index is then overwritten.
    cluster->AddControlPointIndex(0, 3.0);
    cluster->GetControlPointIndices()[13] = -1; // as a damaged file may leave it
    surface->AddCluster(cluster);

    NZynNurb* copy = converter.ConvertNurbsForWrite(surface, true, true);
    ASSERT_NE(copy, nullptr);
    const NZynCluster* remapped = copy->GetCluster(0);
    ASSERT_NE(remapped, cluster);
    ASSERT_EQ(remapped->GetControlPointIndicesCount(), 14);
    for (int p = 0; p < 12; ++p) {
        const int index = remapped->GetControlPointIndices()[p];
        // The range is asserted first because the index is used to read the copy's points. Finding
        // old point p at the new index ties the renumbering to the transposition: both must follow
        // the same rule.
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 12);
        EXPECT_EQ(copy->GetControlPoints()[index], surface->GetControlPoints()[p]) << p;
        EXPECT_DOUBLE_EQ(remapped->GetControlPointWeights()[p], 0.1 * p);
    }
    EXPECT_EQ(remapped->GetControlPointIndices()[12], 12);
    EXPECT_EQ(remapped->GetControlPointIndices()[13], -1);
    EXPECT_EQ(cluster->GetControlPointIndices()[4], 4) << "the surface's cluster is unchanged";

    // Remapped back through the swapped copy, every index is its own again.
    NZynNurb* back = converter.ConvertNurbsForWrite(copy, true, true);
    ASSERT_NE(back, nullptr);
    for (int p = 0; p < 14; ++p) {
        EXPECT_EQ(back->GetCluster(0)->GetControlPointIndices()[p], cluster->GetControlPointIndices()[p])
            << p;
    }

    // Remap without swap renumbers the same way; swap without remap keeps the indices.
    NZynNurb* remapOnly = converter.ConvertNurbsForWrite(surface, false, true);
    ASSERT_NE(remapOnly, nullptr);
    // Index 1 becomes 3 although this copy keeps its 4 x 3 grid. The two flags act independently,
    // so a caller who wants indices that match exchanged points must set both.
    EXPECT_EQ(remapOnly->GetCluster(0)->GetControlPointIndices()[1], 3);
    EXPECT_EQ(remapOnly->GetControlPoints()[1], Coded(1)) << "the points stay without swap";
    NZynNurb* swapOnly = converter.ConvertNurbsForWrite(surface, true, false);
    ASSERT_NE(swapOnly, nullptr);
    EXPECT_EQ(swapOnly->GetCluster(0)->GetControlPointIndices()[1], 1);
}

TEST_F(NZynGeometryConverterNurbsTest, RemapWithoutColumnsLeavesTheIndices) {
    // With a U count of 0 an index cannot be split into column and row, since 5 % 0 is undefined,
    // so it has to stay 5. The exchange itself still works and gives a 3 x 0 surface.
    NZynNurb* empty = MakeNurb(0, 3);
    NZynCluster* cluster = manager.CreateCluster();
    cluster->AddControlPointIndex(5, 1.0);
    empty->AddCluster(cluster);
    NZynNurb* copy = converter.ConvertNurbsForWrite(empty, true, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetUCount(), 3);
    EXPECT_EQ(copy->GetVCount(), 0);
    ASSERT_EQ(copy->GetCluster(0)->GetControlPointIndicesCount(), 1);
    EXPECT_EQ(copy->GetCluster(0)->GetControlPointIndices()[0], 5);
}

TEST_F(NZynGeometryConverterNurbsTest, InvalidSurfacesGiveNoCopy) {
    struct Case {
        const char* name;
        bool swap;
        // A plain function pointer is enough because the lambdas capture nothing. The manager is
        // passed in for the case that creates a shape, and the return type is void because the
        // ASSERT macros inside require it.
        void (*spoil)(NZynObjectManager&, NZynNurb&);
    };
    // The 4 x 3 grid needs 12 points, so both 11 and 13 are refused. An open U direction of 4
    // points needs 6 knots at order 2, but 8 were made for order 4. A shape of 5 points cannot be
    // transposed as a grid of 12.
    const Case cases[] = {
        {"grid larger than the points", false,
         [](NZynObjectManager&, NZynNurb& s) { ASSERT_TRUE(s.ResizeControlPoints(11)); }},
        {"grid smaller than the points", true,
         [](NZynObjectManager&, NZynNurb& s) { ASSERT_TRUE(s.ResizeControlPoints(13)); }},
        {"orders changed after the knots were made", false,
         [](NZynObjectManager&, NZynNurb& s) { s.SetOrder(2, 3); }},
        {"orders changed, swapped", true, [](NZynObjectManager&, NZynNurb& s) { s.SetOrder(4, 5); }},
        {"a shape of another size, swapped", true,
         [](NZynObjectManager& m, NZynNurb& s) {
             NZynShape* shape = m.CreateShape();
             shape->InitControlPoints(5);
             ASSERT_GE(s.AddShape(shape, "Short"), 0);
         }},
    };
    for (const Case& c : cases) {
        NZynNurb* surface = MakeNurb(4, 3);
        c.spoil(manager, *surface);
        // Counted after the surface is spoiled, because one case creates a shape of its own.
        const int attributes = manager.GetNodeAttributeCount();
        EXPECT_EQ(converter.ConvertNurbsForWrite(surface, c.swap, true), nullptr) << c.name;
        EXPECT_EQ(manager.GetNodeAttributeCount(), attributes) << c.name;
    }
    EXPECT_EQ(converter.ConvertNurbsForWrite(nullptr, true, true), nullptr);

    // A shape of another size needs no transposition without swap.
    NZynNurb* surface = MakeNurb(4, 3);
    NZynShape* shape = manager.CreateShape();
    shape->InitControlPoints(5);
    ASSERT_GE(surface->AddShape(shape, "Short"), 0);
    EXPECT_NE(converter.ConvertNurbsForWrite(surface, false, true), nullptr);
}
