// Tests of the deformed vertices: shapes at their weights, cluster skinning in the three link modes, the
// matrix helpers and the default matrices.
#include "formats/geometry/deform.h"

#include "animation/fcurve.h"
#include "attributes/cluster.h"
#include "attributes/shape.h"
#include "sideformattesting.h"

using namespace zyn;

namespace {

// Fixture that builds a small skin mesh and hangs shapes or bone clusters on it. The helpers work
// on the mesh's current control points, so shapes have to be added before a test deforms the mesh
// in place.
class DeformTest : public zyntest::SideFormatTest {
protected:
    // Point i lies at (i, 0, 0), which lets a test read the expected x straight from the index.
    // The single triangle uses points 0 to 2, so points must be at least 3.
    NZynMesh* Mesh(int points, NZynNode** node = nullptr) {
        std::vector<NZynVector4> p;
        for (int i = 0; i < points; ++i) {
            p.emplace_back(i, 0.0, 0.0, 1.0);
        }
        return AddMesh(Root(), "Skin", p, {{0, 1, 2}}, node);
    }
    // A shape whose points are the mesh's offset by d, at the weight in percent.
    void AddShape(NZynMesh* mesh, const char* name, NZynVector4 d, double percent, int points = -1) {
        // A negative points value gives the shape as many points as the mesh. A given count must
        // not exceed the mesh's, since the loop below reads a mesh point for each shape point.
        NZynShape* shape = manager.CreateShape();
        const int count = points < 0 ? mesh->GetControlPointsCount() : points;
        shape->InitControlPoints(count);
        for (int i = 0; i < count; ++i) {
            shape->GetControlPoints()[i] = mesh->GetControlPoints()[i] + d;
        }
        ASSERT_GE(mesh->AddShape(shape, name), 0);
        // The shape just added is the last one, hence count - 1 as its index.
        mesh->SetDefaultShape(mesh->GetShapeCount() - 1, percent);
    }
    // A cluster on a bone translated by t from its bind place (bind transforms identity).
    NZynCluster* AddCluster(NZynMesh* mesh, NZynVector4 t, int mode,
                            std::vector<std::pair<int, double>> weights) {
        NZynNode* bone = manager.CreateNode("Bone");
        bone->SetDefaultT(t);
        // The bone sits directly under the root, so its default global position is simply t as
        // long as the root has no transform of its own.
        Root()->AddChild(bone);
        NZynCluster* cluster = manager.CreateCluster();
        cluster->SetLink(bone);
        cluster->SetLinkMode(mode);
        for (auto [index, weight] : weights) {
            cluster->AddControlPointIndex(index, weight);
        }
        mesh->AddCluster(cluster);
        return cluster;
    }
    // Compares x, y and z only. The expected vectors are written with w = 0 while the mesh points
    // carry w = 1, so including w would fail each comparison.
    static void ExpectNear(const NZynVector4& a, const NZynVector4& b) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(a[i], b[i], 1e-9) << "component " << i;
        }
    }
};

TEST_F(DeformTest, ShapesAddTheirWeightedOffsets) {
    NZynMesh* mesh = Mesh(3);
    AddShape(mesh, "Half", NZynVector4(2, 0, 0, 0), 50.0);
    // Deforms a copy: an offset of 2 at 50 percent moves each point by 1 in x.
    std::vector<NZynVector4> points(mesh->GetControlPoints(), mesh->GetControlPoints() + 3);
    DeformByShapes(*mesh, points.data());
    for (int i = 0; i < 3; ++i) {
        ExpectNear(points[i], NZynVector4(i + 1.0, 0, 0, 0));
    }
    NZynMesh* two = Mesh(3);
    AddShape(two, "X", NZynVector4(1, 0, 0, 0), 100.0);
    AddShape(two, "Y", NZynVector4(0, 1, 0, 0), 100.0);
    AddShape(two, "Zero", NZynVector4(0, 0, 5, 0), 0.0);
    // Too few points: skipped.
    AddShape(two, "Short", NZynVector4(0, 0, 9, 0), 100.0, 2);
    // Here the output is the mesh's own array. The offsets must still count from the undeformed
    // points: measured after X has moved point 0 to (1, 0, 0), Y's target (0, 1, 0) would pull x
    // back to 0 instead of giving (1, 1, 0).
    DeformByShapes(*two, two->GetControlPoints());
    for (int i = 0; i < 3; ++i) {
        ExpectNear(two->GetControlPoints()[i], NZynVector4(i + 1.0, 1, 0, 0));
    }
}

// The shape's default weight is 0, so any movement must come from the channel of the take made
// current.
TEST_F(DeformTest, ShapeWeightIsTheCurrentTakesDefault) {
    NZynNode* node = nullptr;
    NZynMesh* mesh = Mesh(3, &node);
    AddShape(mesh, "Move", NZynVector4(4, 0, 0, 0), 0.0);
    ASSERT_TRUE(scene->SetCurrentTake("Default") || node->GetCurrentTakeNode() != nullptr);
    NZynTakeNode* take = node->AddTakeNode("walk");
    ASSERT_NE(take, nullptr);
    ASSERT_TRUE(node->SetCurrentTakeNode("walk"));
    NFCurve* curve = mesh->GetShapeChannel(node->GetCurrentTakeNode(), 0);
    ASSERT_NE(curve, nullptr);
    // No key is set, only the curve's value: 25 percent of the offset 4 gives x = 1.
    curve->SetValue(25.0f);
    DeformByShapes(*mesh, mesh->GetControlPoints());
    ExpectNear(mesh->GetControlPoints()[0], NZynVector4(1, 0, 0, 0));
}

TEST_F(DeformTest, ClusterModes) {
    const struct {
        int mode;
        double weight;
        double expectedX; // point 1 (x = 1) with a bone moved by +10 in x
    } cases[] = {
        {ClusterLinkNone, 0.5, 11.0},   // normalised: all the way
        {ClusterLinkTotal1, 0.25, 3.5}, // 0.25 x 11 + 0.75 x 1
        {ClusterLinkAdditive, 0.25, 3.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        NZynNode* node = nullptr;
        NZynMesh* mesh = Mesh(3, &node);
        // Point 0 is in no cluster and point 2 has weight 0, so both must stay, also in the
        // normalising mode where the weights of point 2 sum to 0. Indices 7 and -1 lie outside the
        // three points and must be ignored.
        AddCluster(mesh, NZynVector4(10, 0, 0, 0), c.mode, {{1, c.weight}, {2, 0.0}, {7, 1.0}, {-1, 1.0}});
        DeformByClusters(NZynMatrix(), *mesh, mesh->GetControlPoints());
        ExpectNear(mesh->GetControlPoints()[0], NZynVector4(0, 0, 0, 0)); // untouched
        ExpectNear(mesh->GetControlPoints()[1], NZynVector4(c.expectedX, 0, 0, 0));
        ExpectNear(mesh->GetControlPoints()[2], NZynVector4(2, 0, 0, 0)); // weight 0
    }
}

TEST_F(DeformTest, AdditiveClustersApplyInOrderAndUnlinkedClustersAreSkipped) {
    NZynMesh* mesh = Mesh(3);
    AddCluster(mesh, NZynVector4(10, 0, 0, 0), ClusterLinkAdditive, {{1, 0.5}});
    AddCluster(mesh, NZynVector4(0, 4, 0, 0), ClusterLinkAdditive, {{1, 0.5}});
    // This cluster has no bone to take a transform from, so its full weight on point 1 must have
    // no effect.
    NZynCluster* unlinked = manager.CreateCluster();
    unlinked->AddControlPointIndex(1, 1.0);
    mesh->AddCluster(unlinked);
    DeformByClusters(NZynMatrix(), *mesh, mesh->GetControlPoints());
    // Half of the first bone's 10 takes x from 1 to 6, then half of the second bone's 4 takes y
    // from 0 to 2.
    ExpectNear(mesh->GetControlPoints()[1], NZynVector4(6, 2, 0, 0));
}

TEST_F(DeformTest, BindPoseEqualToTheDefaultPoseLeavesThePoints) {
    NZynMesh* mesh = Mesh(3);
    NZynCluster* cluster = AddCluster(mesh, NZynVector4(3, 4, 5, 0), ClusterLinkNone, {{0, 1.0}, {1, 0.3}});
    NZynNode* bone = cluster->GetLink();
    bone->SetDefaultR(NZynVector4(30, 10, 5, 0));
    // Taken after both translation and rotation are set; a matrix read before the rotation would
    // differ from the default pose, and the points would move.
    cluster->SetTransformLinkMatrix(GetDefaultGlobalMatrix(bone));
    DeformByClusters(NZynMatrix(), *mesh, mesh->GetControlPoints());
    ExpectNear(mesh->GetControlPoints()[0], NZynVector4(0, 0, 0, 0));
    ExpectNear(mesh->GetControlPoints()[1], NZynVector4(1, 0, 0, 0));
}

TEST_F(DeformTest, DefaultMatricesAndHelpers) {
    NZynNode* parent = manager.CreateNode("Parent");
    NZynNode* child = manager.CreateNode("Child");
    Root()->AddChild(parent);
    parent->AddChild(child);
    parent->SetDefaultT(NZynVector4(1, 2, 3, 0));
    parent->SetDefaultS(NZynVector4(2, 2, 2, 0));
    child->SetDefaultT(NZynVector4(1, 0, 0, 0));
    const NZynVector4 p = GetDefaultGlobalMatrix(child).MultT(NZynVector4(0, 0, 0, 1));
    // The child's offset 1 is doubled by the parent's scale and then shifted by the parent's
    // translation: x = 2 + 1 = 3, while y and z are the parent's 2 and 3.
    ExpectNear(p, NZynVector4(3, 2, 3, 0));
    // Starts as identity; the diagonal goes from 1 to 2 by scaling, to 3 by the addition, and to 4
    // by adding another identity. Elements off the diagonal stay 0.
    NZynMatrix m;
    ScaleMatrixElements(m, 2.0);
    AddToMatrixDiagonal(m, 1.0);
    AddMatrixElements(m, NZynMatrix());
    const double* v = m;
    for (int i = 0; i < 16; ++i) {
        // In 16 consecutive elements of a 4 x 4 matrix the diagonal is at 0, 5, 10 and 15, the
        // multiples of 5.
        EXPECT_EQ(v[i], i % 5 == 0 ? 4.0 : 0.0) << i;
    }
}

} // namespace
