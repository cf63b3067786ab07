// Tessellation of patches and NURBS surfaces by the geometry converter: sampled points, triangles and UVs,
// the grid's cell and UV order at the seams, clusters carried through the links, in-place replacement
// keeping shape keys, and the surfaces that are refused.
#include "attributes/geometryconverter.h"

#include "animation/fcurve.h"
#include "attributes/cluster.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/patchevaluator.h"
#include "attributes/shape.h"
#include "attributes/weightedlinktable.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/takenode.h"

#include "common/geometrychecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace zyn;

namespace {

using zyntest::Triangle;
using UV = std::array<double, 2>;

// These two serve as control point weights that the converter has to refuse.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

using zyntest::Triangles;

// The UV of every polygon vertex, read through the index array.
std::vector<UV> CornerUVs(const NZynLayerElementUV& uvs) {
    std::vector<UV> out;
    for (int k = 0; k < uvs.GetIndexArray().GetCount(); ++k) {
        const NZynVector2& uv = uvs.GetDirectArray()[uvs.GetIndexArray()[k]];
        out.push_back({uv[0], uv[1]});
    }
    return out;
}

// The stored UVs in the order they were written, without going through the indices. Together with
// Indices it pins down the exact layout, which CornerUVs alone would not show.
std::vector<UV> DirectUVs(const NZynLayerElementUV& uvs) {
    std::vector<UV> out;
    for (int k = 0; k < uvs.GetDirectArray().GetCount(); ++k) {
        out.push_back({uvs.GetDirectArray()[k][0], uvs.GetDirectArray()[k][1]});
    }
    return out;
}

std::vector<int> Indices(const NZynLayerElementUV& uvs) {
    const NBlockArray<int>& indices = uvs.GetIndexArray();
    return std::vector<int>(indices.GetArray(), indices.GetArray() + indices.GetCount());
}

// Point (u, v) of the grid at (u, v, height, w).
void FillGrid(NZynLayerContainer& container, int uCount, int vCount, double height = 0.0, double w = 1.0) {
    for (int v = 0; v < vCount; ++v) {
        for (int u = 0; u < uCount; ++u) {
            // U runs fastest: with uCount 4, point (1, 1) is at index 1 * 4 + 1 = 5. As x and y
            // equal the grid position, a sampled point shows directly where on the grid it was
            // taken.
            container.GetControlPoints()[v * uCount + u] = NZynVector4(u, v, height, w);
        }
    }
}

std::vector<double> Knots(std::initializer_list<double> values) {
    return std::vector<double>(values);
}

// Builds surfaces in a manager of its own for each test, since the test framework makes a new
// fixture every time. The members are public because the maker functions reach them through a
// reference to this class, which would not give a test's subclass access to protected members.
class SurfaceTessellationTest : public ::testing::Test {
public:
    // The types are plain numbers: the cases below use 4 for linear, 3 for BSpline and 0 for
    // Bezier. InitControlPoints also accepts type 5, which is refused only when the patch is
    // converted.
    NZynPatch* MakePatch(int uCount, int uType, int vCount, int vType, int uStep, int vStep) {
        NZynPatch* patch = manager.CreatePatch();
        EXPECT_TRUE(patch->InitControlPoints(uCount, uType, vCount, vType));
        patch->SetStep(uStep, vStep);
        FillGrid(*patch, uCount, vCount);
        return patch;
    }
    // Uniform knots 0, 1, 2, ... unless given.
    NZynNurb* MakeNurb(int uCount, int uOrder, int uForm, int vCount, int vOrder, int vForm, int uStep,
                       int vStep, const std::vector<double>& uKnots = {},
                       const std::vector<double>& vKnots = {}) {
        NZynNurb* nurb = manager.CreateNurb();
        // The order has to be set before InitControlPoints, which sizes the knot vectors by it.
        // For example, 2 open points of order 2 have 4 knots. A later change of order leaves knots
        // that no longer fit, and the converter refuses such a surface.
        nurb->SetOrder(uOrder, vOrder);
        EXPECT_TRUE(nurb->InitControlPoints(uCount, uForm, vCount, vForm));
        nurb->SetStep(uStep, vStep);
        FillGrid(*nurb, uCount, vCount);
        // A given list must have at least as many values as the knot vector, because it is indexed
        // without a length check. An empty list selects the uniform knots.
        auto fill = [](double* knots, int length, const std::vector<double>& given) {
            for (int i = 0; i < length; ++i) {
                knots[i] = given.empty() ? i : given[static_cast<std::size_t>(i)];
            }
        };
        fill(nurb->GetUKnotVector(), nurb->GetUKnotVectorLength(), uKnots);
        fill(nurb->GetVKnotVector(), nurb->GetVKnotVectorLength(), vKnots);
        return nurb;
    }
    // Picks the conversion by attribute type. Whatever is not a patch is cast to a NURBS surface,
    // so only these two kinds may be passed.
    NZynMesh* Convert(NZynGeometry* surface) {
        return surface->GetAttributeType() == AttributeTypePatch
                   ? converter.ConvertPatchToMesh(static_cast<NZynPatch*>(surface))
                   : converter.ConvertNurbsToMesh(static_cast<NZynNurb*>(surface));
    }

    NZynObjectManager manager;
    // Must stay declared after the manager: members are initialised in the order of declaration,
    // and the converter is created through the manager.
    NZynGeometryConverter& converter = *manager.CreateGeometryConverter();
};

// A bilinear 2 x 2 surface, sampled once per direction: as a "Linear" patch or an order-2 NURBS surface.
using SurfaceMaker = std::function<NZynGeometry*(SurfaceTessellationTest&)>;

// The maker takes the fixture as an argument, so a table of cases can be written without building
// any surface until its case runs. The name is used in failure messages.
struct NamedMaker {
    const char* name;
    SurfaceMaker make;
};

} // namespace

TEST_F(SurfaceTessellationTest, BilinearSurfacesGiveTheirPointsTrianglesAndUVs) {
    const NamedMaker makers[] = {
        {"linear patch", [](SurfaceTessellationTest& t) { return t.MakePatch(2, 4, 2, 4, 1, 1); }},
        {"order-2 NURBS",
         [](SurfaceTessellationTest& t) {
             return t.MakeNurb(2, 2, NurbFormOpen, 2, 2, NurbFormOpen, 1, 1, Knots({0, 0, 1, 1}),
                               Knots({0, 0, 1, 1}));
         }},
    };
    for (const NamedMaker& maker : makers) {
        NZynGeometry* surface = maker.make(*this);
        NZynMesh* mesh = Convert(surface);
        ASSERT_NE(mesh, nullptr) << maker.name;
        ASSERT_EQ(mesh->GetControlPointsCount(), 4) << maker.name;
        // One step over one span gives 2 samples per direction. Sample i lies at (i % 2, i / 2),
        // so sample 2 is at (0, 1): U runs fastest, as in the control points.
        for (int i = 0; i < 4; ++i) {
            const NZynVector4& point = mesh->GetControlPoints()[i];
            EXPECT_NEAR(point[0], i % 2, 1e-7) << maker.name << " point " << i;
            EXPECT_NEAR(point[1], i / 2, 1e-7) << maker.name << " point " << i;
            EXPECT_EQ(point[2], 0.0) << maker.name;
            EXPECT_EQ(point[3], 1.0) << maker.name;
            EXPECT_EQ(mesh->GetNormals()[i][3], 1.0) << maker.name;
        }
        EXPECT_EQ(mesh->GetLayer(0)->GetNormals()->GetMappingMode(), MappingByVertice) << maker.name;
        // The cell has samples 0 and 1 in its lower row and 2 and 3 in its upper one, and both
        // triangles share the diagonal from 1 to 2. Their corners run clockwise when seen from
        // positive z.
        EXPECT_EQ(Triangles(*mesh), (std::vector<Triangle>{{0, 2, 1}, {1, 2, 3}})) << maker.name;
        const NZynLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs();
        ASSERT_NE(uvs, nullptr) << maker.name;
        EXPECT_EQ(uvs->GetMappingMode(), MappingByPolygonVertex);
        EXPECT_EQ(uvs->GetReferenceMode(), ReferenceIndexToDirect);
        // The six UVs follow the triangle corners: 0, 2, 1 gives (0, 0), (0, 1), (1, 0), and 1, 2,
        // 3 gives (1, 0), (0, 1), (1, 1).
        EXPECT_EQ(CornerUVs(*uvs), (std::vector<UV>{{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 1}}))
            << maker.name;
        EXPECT_EQ(surface->GetControlPointsCount(), 4) << "the source is unchanged";
    }
}

TEST_F(SurfaceTessellationTest, ClustersShareASourcePointsInfluenceByLinkMode) {
    // A 2 x 2 "Linear" patch sampled twice per direction: sample (I, J) takes control point 0 with the
    // bilinear weight (1 - I / 2)(1 - J / 2).
    struct Case {
        int mode;
        double weightA, weightB;
        double shareA, shareB;
        int reportedMode;
    };
    // With link mode None the weights at a point are divided by their sum: 0.3 and 0.1 become 0.3
    // / 0.4 = 0.75 and 0.1 / 0.4 = 0.25, and the mode reported is Total1. Additive keeps the
    // weights as they are.
    const Case cases[] = {
        {ClusterLinkNone, 0.5, 0.5, 0.5, 0.5, ClusterLinkTotal1},
        {ClusterLinkNone, 0.3, 0.1, 0.75, 0.25, ClusterLinkTotal1},
        {ClusterLinkAdditive, 0.3, 0.1, 0.3, 0.1, ClusterLinkAdditive},
    };
    for (const Case& c : cases) {
        NZynPatch* patch = MakePatch(2, 4, 2, 4, 2, 2);
        NZynCluster* a = manager.CreateCluster();
        NZynCluster* b = manager.CreateCluster();
        a->SetLinkMode(c.mode);
        // The second cluster is additive in every case, yet both results are expected in the mode
        // that follows from the first one. The mode of the first cluster therefore decides for the
        // whole list.
        b->SetLinkMode(ClusterLinkAdditive);
        a->AddControlPointIndex(0, c.weightA);
        b->AddControlPointIndex(0, c.weightB);
        patch->AddCluster(a);
        patch->AddCluster(b);
        NZynMesh* mesh = converter.ConvertPatchToMesh(patch);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetClusterCount(), 2);
        const double shares[2] = {c.shareA, c.shareB};
        for (int k = 0; k < 2; ++k) {
            NZynCluster* made = mesh->GetCluster(k);
            EXPECT_NE(made, a);
            EXPECT_EQ(made->GetLinkMode(), c.reportedMode);
            const std::vector<int> samples = {0, 1, 3, 4};
            const std::vector<double> basis = {1.0, 0.5, 0.5, 0.25};
            ASSERT_EQ(made->GetControlPointIndicesCount(), 4) << c.weightA;
            for (int p = 0; p < 4; ++p) {
                EXPECT_EQ(made->GetControlPointIndices()[p], samples[p]);
                EXPECT_NEAR(made->GetControlPointWeights()[p], shares[k] * basis[p], 1e-12) << c.weightA;
            }
        }
    }
}

TEST_F(SurfaceTessellationTest, GridCellsAndUVsFollowTheSeams) {
    // The grid has a points in U and c in V. The last three fields are the exact expected output:
    // triangles as point indices, the stored UVs, and the index of a stored UV for each triangle
    // corner.
    struct Case {
        const char* name;
        bool uClosed, vClosed;
        int a, c;
        NZynGridTriangles order;
        std::vector<Triangle> triangles;
        std::vector<UV> direct;
        std::vector<int> indices;
    };
    // Each cell stores four UVs of its own, even where neighbours meet: in the open 3 x 2 grid
    // (0.5, 0) appears as entry 1 and entry 4. A closed direction adds a cell that leads back to
    // the first point, so 2 points in U span two cells of width 0.5. In the U seam cell, points 0
    // and 2 have u = 1 instead of 0, and its stored order differs: entry 5 is (1, 1) and entry 7
    // is (1, 0). The other winding swaps the last two corners of each triangle.
    const Case cases[] = {
        {"open 3 x 2",
         false,
         false,
         3,
         2,
         GridTrianglesABC,
         {{0, 3, 1}, {1, 3, 4}, {1, 4, 2}, {2, 4, 5}},
         {{0, 0}, {0.5, 0}, {0, 1}, {0.5, 1}, {0.5, 0}, {1, 0}, {0.5, 1}, {1, 1}},
         {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7}},
        {"open 2 x 2, other winding",
         false,
         false,
         2,
         2,
         GridTrianglesACB,
         {{0, 1, 2}, {1, 3, 2}},
         {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
         {0, 1, 2, 1, 3, 2}},
        {"U closed",
         true,
         false,
         2,
         2,
         GridTrianglesABC,
         {{0, 2, 1}, {1, 2, 3}, {1, 3, 0}, {0, 3, 2}},
         {{0, 0}, {0.5, 0}, {0, 1}, {0.5, 1}, {0.5, 0}, {1, 1}, {0.5, 1}, {1, 0}},
         {0, 2, 1, 1, 2, 3, 4, 6, 7, 7, 6, 5}},
        {"V closed",
         false,
         true,
         2,
         2,
         GridTrianglesABC,
         {{0, 2, 1}, {1, 2, 3}, {2, 0, 3}, {3, 0, 1}},
         {{0, 0}, {1, 0}, {0, 0.5}, {1, 0.5}, {0, 0.5}, {1, 0.5}, {0, 1}, {1, 1}},
         {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7}},
        {"both closed",
         true,
         true,
         2,
         2,
         GridTrianglesABC,
         {{0, 2, 1}, {1, 2, 3}, {1, 3, 0}, {0, 3, 2}, {2, 0, 3}, {3, 0, 1}, {3, 1, 2}, {2, 1, 0}},
         {{0, 0},
          {0.5, 0},
          {0, 0.5},
          {0.5, 0.5},
          {0.5, 0},
          {1, 0.5},
          {0.5, 0.5},
          {1, 0},
          {0, 0.5},
          {0.5, 0.5},
          {0, 1},
          {0.5, 1},
          {0.5, 0.5},
          {1, 1},
          {0.5, 1},
          {1, 0.5}},
         {0, 2, 1, 1, 2, 3, 4, 6, 7, 7, 6, 5, 8, 10, 9, 9, 10, 11, 12, 14, 15, 15, 14, 13}},
    };
    for (const Case& c : cases) {
        // DestroyEvaluator frees the evaluator, also when an ASSERT leaves the test early. It
        // takes a pointer to the base class, which is why the deleter type names
        // NZynSurfaceEvaluator.
        std::unique_ptr<NZynPatchEvaluator, void (*)(NZynSurfaceEvaluator*)> evaluator(
            CreatePatchEvaluator(NZynPatchType::Linear, NZynPatchType::Linear), DestroyEvaluator);
        evaluator->SetUClosed(c.uClosed ? 1 : 0);
        evaluator->SetVClosed(c.vClosed ? 1 : 0);
        NZynMesh* mesh = manager.CreateMesh();
        // Closing a direction adds cells but no points, so a * c points are enough in each case.
        // Their positions stay unset because triangles and UVs depend only on the grid.
        mesh->InitControlPoints(c.a * c.c);
        ASSERT_TRUE(converter.BuildGridPolygons(mesh, *evaluator, c.a, c.c, c.order)) << c.name;
        EXPECT_EQ(Triangles(*mesh), c.triangles) << c.name;
        const NZynLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs();
        ASSERT_NE(uvs, nullptr) << c.name;
        EXPECT_EQ(DirectUVs(*uvs), c.direct) << c.name;
        EXPECT_EQ(Indices(*uvs), c.indices) << c.name;
        // No polygon of the grid is assigned to a group, which the mesh reports as -1.
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            EXPECT_EQ(mesh->GetPolygonGroup(p), -1);
        }
    }
}

TEST_F(SurfaceTessellationTest, GridUVsGoToTheFirstLayerWithUVsAfterItsOwn) {
    std::unique_ptr<NZynPatchEvaluator, void (*)(NZynSurfaceEvaluator*)> evaluator(
        CreatePatchEvaluator(NZynPatchType::Linear, NZynPatchType::Linear), DestroyEvaluator);
    NZynMesh* mesh = manager.CreateMesh();
    mesh->InitControlPoints(4);
    mesh->CreateLayer();
    mesh->CreateLayer();
    // Layer 1 has UVs and layer 0 has none, so the grid's UVs must join those of layer 1. Only
    // when no layer has UVs, as in the tests above, do they go to layer 0.
    NZynLayerElementUV* own = mesh->GetLayer(1)->GetOrCreateUVs();
    own->GetDirectArray().Add(NZynVector2(7, 7));
    ASSERT_TRUE(converter.BuildGridPolygons(mesh, *evaluator, 2, 2, GridTrianglesABC));
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs(), nullptr);
    EXPECT_EQ(own->GetMappingMode(), MappingByPolygonVertex);
    EXPECT_EQ(own->GetReferenceMode(), ReferenceIndexToDirect);
    // The one entry already there keeps index 0 and the cell's four UVs follow it. Every index is
    // therefore shifted by 1: 0, 2, 1 becomes 1, 3, 2.
    ASSERT_EQ(own->GetDirectArray().GetCount(), 5);
    EXPECT_EQ(own->GetDirectArray()[0][0], 7.0);
    EXPECT_EQ(Indices(*own), (std::vector<int>{1, 3, 2, 2, 3, 4}));
    EXPECT_EQ(CornerUVs(*own), (std::vector<UV>{{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 1}}));
}

TEST_F(SurfaceTessellationTest, GridPolygonsRefuseGridsTheMeshCannotHold) {
    std::unique_ptr<NZynPatchEvaluator, void (*)(NZynSurfaceEvaluator*)> evaluator(
        CreatePatchEvaluator(NZynPatchType::Linear, NZynPatchType::Linear), DestroyEvaluator);
    NZynMesh* mesh = manager.CreateMesh();
    // Five points are one short of the 3 x 2 grid tried first. The later calls fail on a zero
    // count, a negative count and a missing mesh.
    mesh->InitControlPoints(5);
    EXPECT_FALSE(converter.BuildGridPolygons(mesh, *evaluator, 3, 2, GridTrianglesABC));
    EXPECT_FALSE(converter.BuildGridPolygons(mesh, *evaluator, 0, 2, GridTrianglesABC));
    EXPECT_FALSE(converter.BuildGridPolygons(mesh, *evaluator, 2, -1, GridTrianglesABC));
    EXPECT_FALSE(converter.BuildGridPolygons(nullptr, *evaluator, 1, 1, GridTrianglesABC));
    // A refused grid adds no polygons at all, not even the cells for which the points would have
    // sufficed.
    EXPECT_EQ(mesh->GetPolygonCount(), 0);
}

TEST_F(SurfaceTessellationTest, OnlyPeriodicAndClosedFormsCloseADirection) {
    // Four U points of order 2 at step 2: open, 3 spans and 7 samples; closed, 4 spans and 8 samples.
    struct Case {
        int form;
        int uSamples;
    };
    // An open direction gives spans * step + 1 samples, 3 * 2 + 1 = 7. A closed one gives 4 * 2 =
    // 8, because its last sample would repeat the first. Form 3 is treated like the open form.
    const Case cases[] = {{NurbFormPeriodic, 8}, {NurbFormClosed, 8}, {NurbFormOpen, 7}, {3, 7}};
    for (const Case& c : cases) {
        NZynNurb* nurb = MakeNurb(4, 2, c.form, 2, 2, NurbFormOpen, 2, 1, {}, Knots({0, 0, 1, 1}));
        NZynMesh* mesh = converter.ConvertNurbsToMesh(nurb);
        ASSERT_NE(mesh, nullptr) << c.form;
        EXPECT_EQ(mesh->GetControlPointsCount(), 2 * c.uSamples) << c.form;
        // Eight samples in a closed direction make 8 cells, the last one leading back to the
        // start, while 7 open samples make 6. V has a single row of cells, so with two triangles
        // per cell the mesh has 16 or 12 polygons.
        const int cells = c.uSamples == 8 ? 8 : 6;
        EXPECT_EQ(mesh->GetPolygonCount(), 2 * cells) << c.form;
    }
}

TEST_F(SurfaceTessellationTest, TriangulateInPlaceCarriesClustersAndShapeKeys) {
    const NamedMaker makers[] = {
        {"BSpline patch", [](SurfaceTessellationTest& t) { return t.MakePatch(4, 3, 4, 3, 3, 2); }},
        {"Bezier patch closed in U",
         [](SurfaceTessellationTest& t) {
             NZynPatch* patch = t.MakePatch(6, 0, 4, 0, 2, 2);
             patch->SetClosed(true, false);
             return patch;
         }},
        {"cubic NURBS",
         [](SurfaceTessellationTest& t) {
             return t.MakeNurb(4, 4, NurbFormOpen, 4, 4, NurbFormOpen, 3, 2, Knots({0, 0, 0, 0, 1, 1, 1, 1}),
                               Knots({0, 0, 0, 0, 1, 1, 1, 1}));
         }},
        {"rational NURBS periodic in V",
         [](SurfaceTessellationTest& t) {
             NZynNurb* nurb = t.MakeNurb(5, 3, NurbFormOpen, 4, 3, NurbFormPeriodic, 2, 2);
             // The weights run through 1, 1.25 and 1.5, which makes the surface truly rational.
             // They have to stay above zero, or the converter refuses the surface.
             for (int i = 0; i < nurb->GetControlPointsCount(); ++i) {
                 nurb->GetControlPoints()[i][3] = 1.0 + 0.25 * (i % 3);
             }
             return nurb;
         }},
    };
    for (const NamedMaker& maker : makers) {
        NZynNode* node = manager.CreateNode(maker.name);
        // The node then has two take nodes, index 0 and this one at index 1, and each has its own
        // curve for the shape channel.
        node->AddTakeNode("Take 001");
        NZynGeometry* surface = maker.make(*this);
        node->SetNodeAttribute(surface);
        const int count = surface->GetControlPointsCount();
        // Cluster A holds every point, cluster B the first half: their weights are shared per point.
        NZynCluster* a = manager.CreateCluster();
        NZynCluster* b = manager.CreateCluster();
        a->SetLinkMode(ClusterLinkNone);
        // Where both clusters hold a point, the shares are 2 / 3 and 1 / 3; where only A holds it,
        // A's share is 1. The shares add up to 1 at every control point in either case.
        for (int i = 0; i < count; ++i) {
            a->AddControlPointIndex(i, 2.0);
            if (i < count / 2) {
                b->AddControlPointIndex(i, 1.0);
            }
        }
        surface->AddCluster(a);
        surface->AddCluster(b);
        // The shape is the surface lifted by 1 in z.
        NZynShape* shape = manager.CreateShape();
        shape->InitControlPoints(count);
        for (int i = 0; i < count; ++i) {
            shape->GetControlPoints()[i] = surface->GetControlPoints()[i];
            shape->GetControlPoints()[i][2] += 1.0;
        }
        ASSERT_EQ(surface->AddShape(shape, "Smile"), 0);
        // The curves differ in their number of keys, one here and two in the other take, so the
        // checks at the end can tell which of them reached the mesh.
        surface->GetShapeChannel(node->GetTakeNode(0), 0)->KeyAppend(NTime(0), 10.0f);
        NFCurve* take1 = surface->GetShapeChannel(node->GetTakeNode(1), 0);
        take1->KeyAppend(NTime(0), 20.0f);
        take1->KeyAppend(NTime(1000), 80.0f);
        // The totals must be the same after the conversion: the mesh, its shape and its clusters
        // are new objects, so the surface and what belonged to it have to be destroyed in
        // exchange.
        const int attributes = manager.GetNodeAttributeCount();
        const int shapes = manager.GetShapeCount();
        const int clusters = manager.GetClusterCount();

        ASSERT_TRUE(converter.TriangulateInPlace(node)) << maker.name;
        // The type has to be asserted before the cast below, which does not check it.
        ASSERT_EQ(node->GetNodeAttribute()->GetAttributeType(), AttributeTypeMesh);
        NZynMesh* mesh = static_cast<NZynMesh*>(node->GetNodeAttribute());
        EXPECT_EQ(manager.GetNodeAttributeCount(), attributes) << maker.name << ": the surface is destroyed";
        EXPECT_EQ(manager.GetShapeCount(), shapes) << maker.name;
        EXPECT_EQ(manager.GetClusterCount(), clusters) << maker.name;

        const int samples = mesh->GetControlPointsCount();
        ASSERT_GT(samples, 0) << maker.name;
        ASSERT_EQ(mesh->GetClusterCount(), 2) << maker.name;
        // Adds up the weights of both clusters for each sample. The shares total 1 at every
        // control point and so do the basis weights at every sample, so each sum must be 1, for
        // the rational surface too.
        std::vector<double> sums(static_cast<std::size_t>(samples), 0.0);
        for (int k = 0; k < 2; ++k) {
            NZynCluster* made = mesh->GetCluster(k);
            EXPECT_EQ(made->GetLinkMode(), ClusterLinkTotal1) << maker.name;
            for (int p = 0; p < made->GetControlPointIndicesCount(); ++p) {
                sums[made->GetControlPointIndices()[p]] += made->GetControlPointWeights()[p];
            }
        }
        for (int t = 0; t < samples; ++t) {
            EXPECT_NEAR(sums[t], 1.0, 1e-12) << maker.name << " sample " << t;
        }

        ASSERT_EQ(mesh->GetShapeCount(), 1) << maker.name;
        EXPECT_STREQ(mesh->GetShapeName(0)->Buffer(), "Smile");
        NZynShape* made = mesh->GetShape(0);
        ASSERT_EQ(made->GetControlPointsCount(), samples);
        for (int t = 0; t < samples; ++t) {
            for (int c = 0; c < 3; ++c) {
                // Raising every control point by 1 in z raises every sample by exactly 1, since
                // the basis weights add up to 1. A plain shift does not turn the surface, so the
                // normals of shape and mesh agree.
                EXPECT_NEAR(made->GetControlPoints()[t][c],
                            mesh->GetControlPoints()[t][c] + (c == 2 ? 1.0 : 0.0), 1e-9)
                    << maker.name << " sample " << t;
                EXPECT_NEAR(made->GetNormals()[t][c], mesh->GetNormals()[t][c], 1e-9) << maker.name;
            }
            // The fourth coordinate is 1 even where the source points had other weights: the
            // samples are ordinary points, with the weights already divided out.
            EXPECT_EQ(made->GetControlPoints()[t][3], 1.0);
        }
        // The keys of take node 0 are not carried over to the mesh, while the curve of take node 1
        // arrives with both keys and their values.
        EXPECT_EQ(mesh->GetShapeChannel(node->GetTakeNode(0), 0)->KeyGetCount(), 0) << maker.name;
        NFCurve* kept = mesh->GetShapeChannel(node->GetTakeNode(1), 0);
        ASSERT_EQ(kept->KeyGetCount(), 2) << maker.name;
        EXPECT_EQ(kept->KeyGet(0).GetValue(), 20.0f);
        EXPECT_EQ(kept->KeyGet(1).GetValue(), 80.0f);
    }
}

TEST_F(SurfaceTessellationTest, RefusedSurfacesLeaveTheNodeUnchanged) {
    struct Case {
        const char* name;
        SurfaceMaker make;
    };
    // These two makers give 4 x 4 surfaces, and most cases below change one property of them, so
    // that the refusal can be traced to that property.
    auto patch = [](SurfaceTessellationTest& t) { return t.MakePatch(4, 3, 4, 3, 2, 2); };
    auto nurb = [](SurfaceTessellationTest& t) {
        return t.MakeNurb(4, 3, NurbFormOpen, 4, 3, NurbFormOpen, 2, 2);
    };
    // The returned function runs after nurbWeight has ended, so it captures the maker and the
    // weight by value. References to them would dangle by then.
    auto nurbWeight = [nurb](double w) {
        return [nurb, w](SurfaceTessellationTest& t) {
            NZynNurb* surface = nurb(t);
            // Index 5 is point (1, 1) of the 4 x 4 grid, an inner point.
            surface->GetControlPoints()[5][3] = w;
            return surface;
        };
    };
    const Case cases[] = {
        {"patch U step 0",
         [patch](SurfaceTessellationTest& t) {
             NZynPatch* p = patch(t);
             p->SetStep(0, 2);
             return p;
         }},
        {"patch V step -1",
         [patch](SurfaceTessellationTest& t) {
             NZynPatch* p = patch(t);
             p->SetStep(2, -1);
             return p;
         }},
        {"patch type 5", [](SurfaceTessellationTest& t) { return t.MakePatch(4, 5, 4, 3, 2, 2); }},
        {"patch points fewer than the counts",
         [patch](SurfaceTessellationTest& t) {
             NZynPatch* p = patch(t);
             // The counts still say 4 x 4 = 16 points, one more than the patch now holds.
             p->ResizeControlPoints(15);
             return p;
         }},
        {"patch shape of other count",
         [patch](SurfaceTessellationTest& t) {
             NZynPatch* p = patch(t);
             NZynShape* shape = t.manager.CreateShape();
             shape->InitControlPoints(12);
             p->AddShape(shape, "Short");
             return p;
         }},
        {"open Bezier direction shorter than its order",
         [](SurfaceTessellationTest& t) { return t.MakePatch(3, 0, 4, 3, 1, 1); }},
        {"NURBS U step 0",
         [nurb](SurfaceTessellationTest& t) {
             NZynNurb* n = nurb(t);
             n->SetStep(0, 1);
             return n;
         }},
        {"NURBS order 5",
         [](SurfaceTessellationTest& t) { return t.MakeNurb(6, 5, NurbFormOpen, 4, 3, NurbFormOpen, 1, 1); }},
        {"NURBS order changed after the knots were sized",
         [nurb](SurfaceTessellationTest& t) {
             NZynNurb* n = nurb(t);
             // The U knots were sized for order 3, so they do not fit order 4 with the same four
             // points.
             n->SetOrder(4, 3);
             return n;
         }},
        {"NURBS knots decreasing",
         [nurb](SurfaceTessellationTest& t) {
             NZynNurb* n = nurb(t);
             // The uniform knots 0, 1, 2, 3, 4 become 0, 1, 2, 3, -1 here. Equal neighbours are
             // allowed, as the clamped knots of other tests show, but a knot below the one before
             // it is not.
             n->GetVKnotVector()[4] = -1.0;
             return n;
         }},
        {"NURBS weight 0", nurbWeight(0.0)},
        {"NURBS weight negative", nurbWeight(-1.0)},
        {"NURBS weight NaN", nurbWeight(notANumber)},
        {"NURBS weight infinite", nurbWeight(infinity)},
    };
    for (const Case& c : cases) {
        NZynNode* node = manager.CreateNode(c.name);
        NZynGeometry* surface = c.make(*this);
        node->SetNodeAttribute(surface);
        // A copy of the points, weights included, taken before the converter sees the surface, for
        // the comparison at the end of the loop.
        const std::vector<NZynVector4> points(surface->GetControlPoints(),
                                              surface->GetControlPoints() + surface->GetControlPointsCount());
        const int attributes = manager.GetNodeAttributeCount();
        const int shapes = manager.GetShapeCount();

        // Both ways in must refuse: the plain conversion returns null and the in-place one returns
        // false. The checks that follow show that neither leaves a half-made mesh or shape in the
        // manager.
        EXPECT_EQ(Convert(surface), nullptr) << c.name;
        EXPECT_FALSE(converter.TriangulateInPlace(node)) << c.name;
        EXPECT_EQ(node->GetNodeAttribute(), surface) << c.name;
        EXPECT_EQ(manager.GetNodeAttributeCount(), attributes) << c.name;
        EXPECT_EQ(manager.GetShapeCount(), shapes) << c.name;
        ASSERT_EQ(surface->GetControlPointsCount(), static_cast<int>(points.size())) << c.name;
        for (std::size_t i = 0; i < points.size(); ++i) {
            for (int k = 0; k < 4; ++k) {
                const double was = points[i][k];
                const double now = surface->GetControlPoints()[i][k];
                // NaN is not equal to itself, so a comparison with == alone would report a change
                // in the NaN weight case although the point was left as it was.
                EXPECT_TRUE(was == now || (std::isnan(was) && std::isnan(now))) << c.name;
            }
        }
    }
    EXPECT_EQ(converter.ConvertPatchToMesh(nullptr), nullptr);
    EXPECT_EQ(converter.ConvertNurbsToMesh(nullptr), nullptr);
}

TEST_F(SurfaceTessellationTest, ClusterListGivesTargetsInAscendingOrderDenseOrSparse) {
    // One source point linked to the targets in the order given, each with weight 1.
    struct Case {
        const char* name;
        std::vector<int> targets;
    };
    const Case cases[] = {
        {"dense, reversed", {5, 4, 3, 2, 1, 0}},
        {"sparse over a wide range", {900, 3, 450, 901}},
        {"one target", {77}},
    };
    for (const Case& c : cases) {
        // The table links 1 source point to up to 1000 targets. The same two sizes are passed to
        // ConvertClusterList below.
        NZynWeightedLinkTable links(1, 1000);
        for (int t : c.targets) {
            links.Add(0, t, 1.0);
        }
        NZynCluster* cluster = manager.CreateCluster();
        cluster->SetLinkMode(ClusterLinkAdditive);
        cluster->AddControlPointIndex(0, 0.5);
        NBlockArray<NZynCluster*> made{4};
        ASSERT_TRUE(converter.ConvertClusterList(&cluster, 1, 1, 1000, links, made)) << c.name;
        ASSERT_EQ(made.GetCount(), 1);
        std::vector<int> expected = c.targets;
        // Whatever the order of linking, the targets come out ascending: 900, 3, 450, 901 is
        // expected as 3, 450, 900, 901.
        std::sort(expected.begin(), expected.end());
        const int count = made[0]->GetControlPointIndicesCount();
        EXPECT_EQ(
            std::vector<int>(made[0]->GetControlPointIndices(), made[0]->GetControlPointIndices() + count),
            expected)
            << c.name;
        for (int p = 0; p < count; ++p) {
            // Additive mode keeps the cluster's weight, so each target gets 0.5 * 1 = 0.5.
            // Dividing by the sum at the source point would give 1 instead.
            EXPECT_DOUBLE_EQ(made[0]->GetControlPointWeights()[p], 0.5) << c.name;
        }
    }
}
