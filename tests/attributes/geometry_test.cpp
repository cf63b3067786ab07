// Geometry: error table, clusters, shapes with names and channels, shape properties, pivot, copies and the
// renaming of shapes and channels around an export.
#include "attributes/cluster.h"
#include "attributes/geometry.h"
#include "attributes/mesh.h"
#include "attributes/shape.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "objectmodel/datatype.h"
#include "objectmodel/property.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/takenode.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zyn;

namespace {

// A geometry of another kind than a mesh, as NURBS and patches are.
class TestPatch : public NZynGeometry {
public:
    // The manager is passed on to the base class, but the tests create the patch as a local
    // variable and so must detach it from its node themselves.
    explicit TestPatch(NZynObjectManager* manager) : NZynGeometry(manager) {}
    // This type sets the patch apart from a mesh: in the export and import tests its channels go
    // by number and a mesh's by shape name.
    int GetAttributeType() const override { return AttributeTypePatch; }
};

class NZynGeometryTest : public ::testing::Test {
protected:
    // Gives the curve of a named channel in one take, or null when the take has no such channel,
    // so that a caller can check for absence. The take index has to be valid.
    NFCurve* ChannelCurve(NZynNode* node, int take, const char* name) {
        NFCurveNode* channel = node->GetTakeNode(take)->GetRootCurveNode()->Find(name);
        return channel != nullptr ? channel->FCurveGet() : nullptr;
    }
    // Looks only for the name and needs no curve, which makes it fit to check both the old and the
    // new name around a rename.
    bool HasChild(NZynTakeNode* take, const char* name) {
        return take->GetRootCurveNode()->IndexOfName(name) >= 0;
    }

    NZynObjectManager manager;
};

// The start values of -1 lie outside the colours, so a GetColor that wrote nothing would fail the
// checks. The assertion on a null curve ends this helper only; the calling test goes on.
void ExpectColour(NFCurve* curve, const float* rgb) {
    ASSERT_NE(curve, nullptr);
    float r = -1, g = -1, b = -1;
    curve->GetColor(r, g, b);
    EXPECT_FLOAT_EQ(r, rgb[0]);
    EXPECT_FLOAT_EQ(g, rgb[1]);
    EXPECT_FLOAT_EQ(b, rgb[2]);
}

} // namespace

TEST_F(NZynGeometryTest, EveryErrorCodeHasItsText) {
    const char* texts[] = {"Parameter out of range.", "Parameter is NULL.",     "Material not found.",
                           "Material already added.", "Texture not found.",     "Texture already added.",
                           "Shape already added.",    "Shape name is invalid.", "Shape name is already used.",
                           "No shape curve found."};
    // Keeps the table as long as the list of codes: a code added without its text here stops the
    // build.
    static_assert(sizeof(texts) / sizeof(texts[0]) == NZynGeometry::ErrorCount);
    NZynMesh* mesh = manager.CreateMesh();
    // Minus one stands for no error, since 0 is already the code for a parameter out of range.
    EXPECT_EQ(mesh->GetLastErrorID(), -1);
    for (int code = 0; code < NZynGeometry::ErrorCount; ++code) {
        mesh->GetError().SetLastErrorID(code);
        EXPECT_STREQ(mesh->GetLastErrorString(), texts[code]);
    }
}

TEST_F(NZynGeometryTest, ShapeNamesAreUniqueIgnoringCase) {
    NZynMesh* mesh = manager.CreateMesh();
    NZynShape* first = manager.CreateShape();
    NZynShape* second = manager.CreateShape();
    EXPECT_EQ(mesh->AddShape(first, "Smile"), 0);

    struct Case {
        NZynShape* shape;
        const char* name;
        int code;
    };
    // The order of the checks shows in the first row: a shape already in the mesh is reported as
    // such, although its name is taken too. Names clash without regard to case, and an empty or
    // null name is invalid, not merely unused.
    const Case cases[] = {{first, "Smile", NZynGeometry::ErrorShapeAlreadyAdded},
                          {second, "Smile", NZynGeometry::ErrorShapeNameUsed},
                          {second, "smile", NZynGeometry::ErrorShapeNameUsed},
                          {second, "", NZynGeometry::ErrorShapeNameInvalid},
                          {second, nullptr, NZynGeometry::ErrorShapeNameInvalid},
                          {nullptr, "Frown", NZynGeometry::ErrorNull}};
    for (const Case& c : cases) {
        EXPECT_EQ(mesh->AddShape(c.shape, c.name), -1);
        EXPECT_EQ(mesh->GetLastErrorID(), c.code) << (c.name != nullptr ? c.name : "null");
    }
    EXPECT_STREQ(mesh->GetLastErrorString(), "Parameter is NULL.");
    // A name of blanks is valid and kept untrimmed. It gets index 1, which also shows that none of
    // the six refused calls left an entry.
    EXPECT_EQ(mesh->AddShape(second, "  "), 1);
    EXPECT_EQ(mesh->GetShapeCount(), 2);
    EXPECT_STREQ(*mesh->GetShapeName(1), "  ");
}

TEST_F(NZynGeometryTest, OutOfRangeQueriesAnswerNullWithCodeZero) {
    NZynMesh* mesh = manager.CreateMesh();
    EXPECT_EQ(mesh->GetShape(-1), nullptr);
    EXPECT_STREQ(mesh->GetLastErrorString(), "Parameter out of range.");
    // Cleared between the queries, so that the code read next must come from the query before it
    // and not from an earlier one.
    mesh->GetError().ClearError();
    EXPECT_EQ(mesh->GetShapeName(0), nullptr);
    EXPECT_EQ(mesh->GetLastErrorID(), NZynGeometry::ErrorOutOfRange);
    mesh->GetError().ClearError();
    EXPECT_EQ(mesh->GetCluster(0), nullptr);
    EXPECT_EQ(mesh->GetLastErrorID(), NZynGeometry::ErrorOutOfRange);
    mesh->GetError().ClearError();
    EXPECT_EQ(mesh->RemoveCluster(3), nullptr);
    EXPECT_EQ(mesh->GetLastErrorID(), NZynGeometry::ErrorOutOfRange);
    // No clearing is needed before this call, because the code it has to leave differs from the
    // one already set.
    EXPECT_EQ(mesh->AddCluster(nullptr), -1);
    EXPECT_EQ(mesh->GetLastErrorID(), NZynGeometry::ErrorNull);
    EXPECT_EQ(mesh->GetClusterCount(), 0);
}

TEST_F(NZynGeometryTest, ShapeChannelsAreMadeInEveryTakeWithPaletteColours) {
    NZynNode* node = manager.CreateNode("Face");
    // The node has a take of its own from the start, so this one has index 1 and the one added
    // further down index 2.
    node->AddTakeNode("Take 001");
    NZynMesh* mesh = manager.CreateMesh();
    node->SetNodeAttribute(mesh);
    // With 22 shapes the colours have to wrap. The palette repeats after 20 entries, so Shape21
    // takes colour 21 % 20 = 1, while Shape10 still takes its own colour 10.
    for (int i = 0; i < 22; ++i) {
        const std::string name = "Shape" + std::to_string(i);
        ASSERT_EQ(mesh->AddShape(manager.CreateShape(), name.c_str()), i);
    }
    for (int take = 0; take < node->GetTakeNodeCount(); ++take) {
        ExpectColour(ChannelCurve(node, take, "Shape0"), NZynGeometry::ShapeColors[0]);
        ExpectColour(ChannelCurve(node, take, "Shape21"), NZynGeometry::ShapeColors[1]);
        ExpectColour(ChannelCurve(node, take, "Shape10"), NZynGeometry::ShapeColors[10]);
    }
    NProperty* property = node->GetNodeProperties()->FindProperty("Shape21");
    ASSERT_NE(property, nullptr);
    EXPECT_TRUE(property->IsAnimatable());
    EXPECT_TRUE(property->IsAnimated());
    EXPECT_STREQ(property->GetDataType()->GetName(), "Shape");
    EXPECT_EQ(property->GetAsDouble(), 0.0);

    // The lookup by shape index must end at the very curve found by name, in the take asked for
    // and not in the first one.
    EXPECT_EQ(mesh->GetShapeChannel(node->GetTakeNode(1), 21), ChannelCurve(node, 1, "Shape21"));
    // The two lookups report a null take differently: this one says that no shape curve was found,
    // FindShapeChannelNode says that a parameter is null.
    EXPECT_EQ(mesh->GetShapeChannel(nullptr, 0), nullptr);
    EXPECT_EQ(mesh->GetLastErrorID(), NZynGeometry::ErrorNoShapeCurve);
    EXPECT_EQ(mesh->FindShapeChannelNode(nullptr, 0), nullptr);
    EXPECT_EQ(mesh->GetLastErrorID(), NZynGeometry::ErrorNull);
    // Shape 22 is one past the last, which is 21; the take is valid, so the range of the index is
    // what fails.
    EXPECT_EQ(mesh->FindShapeChannelNode(node->GetTakeNode(0), 22), nullptr);
    EXPECT_EQ(mesh->GetLastErrorID(), NZynGeometry::ErrorOutOfRange);

    mesh->SetDefaultShape(3, 42.0);
    EXPECT_DOUBLE_EQ(mesh->GetDefaultShape(3), 42.0);
    // The default goes straight into the channel of the first take. Curves hold floats, and 42 is
    // exact in both types.
    EXPECT_EQ(ChannelCurve(node, 0, "Shape3")->GetValue(), 42.0f);

    // A take made later gets the channels too; detaching removes them and keeps the properties.
    node->AddTakeNode("Take 002");
    ExpectColour(ChannelCurve(node, 2, "Shape21"), NZynGeometry::ShapeColors[1]);
    node->SetNodeAttribute(nullptr);
    for (int take = 0; take < node->GetTakeNodeCount(); ++take) {
        EXPECT_FALSE(HasChild(node->GetTakeNode(take), "Shape0"));
    }
    // The property stays on the node although its channels have gone from all three takes.
    EXPECT_NE(node->GetNodeProperties()->FindProperty("Shape0"), nullptr);
    // The 42.0 set above lived on the node. With no node attached there is nothing to read it
    // from, and the answer is 0.0.
    EXPECT_EQ(mesh->GetDefaultShape(3), 0.0);
}

TEST_F(NZynGeometryTest, ShapesAddedBeforeAttachingGetChannelsAndPropertiesOnAttach) {
    NZynMesh* mesh = manager.CreateMesh();
    mesh->AddShape(manager.CreateShape(), "Blink");
    NZynNode* node = manager.CreateNode("Eye");
    // The shape was added while the mesh had no node to put channels on, so attaching has to catch
    // up on both the channel and the property.
    node->SetNodeAttribute(mesh);
    EXPECT_NE(ChannelCurve(node, 0, "Blink"), nullptr);
    EXPECT_NE(node->GetNodeProperties()->FindProperty("Blink"), nullptr);

    mesh->ClearShapes();
    EXPECT_EQ(mesh->GetShapeCount(), 0);
    EXPECT_FALSE(HasChild(node->GetTakeNode(0), "Blink"));
    // Clearing detaches the shape and removes its channel but does not destroy it; the manager
    // still owns it.
    EXPECT_EQ(manager.GetShapeCount(), 1);
}

TEST_F(NZynGeometryTest, ShapeChannelNamesAreTrimmedAndMarked) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // A name that already carries the mark is not marked twice, and trailing blanks and tabs are
    // cut before the mark is added. An empty name is no error and gives the bare mark with its
    // leading blank.
    const Case cases[] = {{"Smile", "Smile (Shape)"},
                          {"Smile (Shape)", "Smile (Shape)"},
                          {"Smile  \t", "Smile (Shape)"},
                          {"", " (Shape)"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(NZynGeometry::GetShapeChannelName(c.name), c.expected) << c.name;
    }
    // The argument counts from zero and the name from one, padded to two digits: 0 gives 01 and 11
    // gives 12.
    EXPECT_STREQ(NZynGeometry::GetNumberedShapeChannelName(0), "Shape 01 (Shape)");
    EXPECT_STREQ(NZynGeometry::GetNumberedShapeChannelName(11), "Shape 12 (Shape)");
}

TEST_F(NZynGeometryTest, ExportRenamesShapesAndChannelsAndRestoresThem) {
    NZynNode* meshNode = manager.CreateNode("MeshNode");
    NZynMesh* mesh = manager.CreateMesh();
    meshNode->SetNodeAttribute(mesh);
    mesh->AddShape(manager.CreateShape(), "Smile");

    NZynNode* patchNode = manager.CreateNode("PatchNode");
    patchNode->AddTakeNode("Take 001");
    TestPatch patch(&manager);
    patchNode->SetNodeAttribute(&patch);
    patch.AddShape(manager.CreateShape(), "Smile");

    // An export runs in a fixed order: the remembered names are cleared, Begin is called for the
    // takes, End for the same takes, and the names are cleared again.
    mesh->ClearShapeExportNames();
    mesh->BeginShapeChannelExport(meshNode->GetTakeNode(0));
    // For a mesh only the channel is renamed. The shape keeps its name, because the channel name
    // is made from it.
    EXPECT_STREQ(*mesh->GetShapeName(0), "Smile");
    EXPECT_TRUE(HasChild(meshNode->GetTakeNode(0), "Smile (Shape)"));
    EXPECT_FALSE(HasChild(meshNode->GetTakeNode(0), "Smile"));
    mesh->EndShapeChannelExport(meshNode->GetTakeNode(0));
    mesh->ClearShapeExportNames();
    EXPECT_TRUE(HasChild(meshNode->GetTakeNode(0), "Smile"));
    EXPECT_FALSE(HasChild(meshNode->GetTakeNode(0), "Smile (Shape)"));

    patch.ClearShapeExportNames();
    for (int take = 0; take < 2; ++take) {
        patch.BeginShapeChannelExport(patchNode->GetTakeNode(take));
    }
    // For a patch the shape itself is renamed too, and the channel takes that number plus the
    // mark.
    EXPECT_STREQ(*patch.GetShapeName(0), "Shape 01");
    for (int take = 0; take < 2; ++take) {
        EXPECT_TRUE(HasChild(patchNode->GetTakeNode(take), "Shape 01 (Shape)")) << take;
        EXPECT_FALSE(HasChild(patchNode->GetTakeNode(take), "Smile")) << take;
    }
    // The number does not tell the old name, so "Smile" has to be remembered from Begin to End.
    // The second Begin already meets a shape called "Shape 01" and must not remember that in its
    // place, or the name checked below would be lost.
    for (int take = 0; take < 2; ++take) {
        patch.EndShapeChannelExport(patchNode->GetTakeNode(take));
    }
    patch.ClearShapeExportNames();
    EXPECT_STREQ(*patch.GetShapeName(0), "Smile");
    for (int take = 0; take < 2; ++take) {
        EXPECT_TRUE(HasChild(patchNode->GetTakeNode(take), "Smile")) << take;
        EXPECT_FALSE(HasChild(patchNode->GetTakeNode(take), "Shape 01 (Shape)")) << take;
    }
    // The patch is a local and dies at the end of this body, while the node lives on in the
    // fixture's manager, so the node has to let go of it first.
    patchNode->SetNodeAttribute(nullptr);
}

TEST_F(NZynGeometryTest, ImportMovesAnExportedChannelIntoTheShapeChannel) {
    NZynNode* node = manager.CreateNode("PatchNode");
    TestPatch patch(&manager);
    node->SetNodeAttribute(&patch);
    patch.AddShape(manager.CreateShape(), "Smile");
    NZynTakeNode* take = node->GetTakeNode(0);
    // Stands in for a channel read from a file: it bears the number of the first shape, and the
    // value 75 lets it be traced to its new place.
    NFCurveNode* exported = take->GetRootCurveNode()->FindOrCreate("Shape 01 (Shape)", true);
    exported->FCurveGet()->SetValue(75.0f);

    // The value moves into the channel called "Smile" and the numbered channel disappears, so the
    // take is not left with two channels for one shape.
    patch.ImportShapeChannels(take);
    EXPECT_FALSE(HasChild(take, "Shape 01 (Shape)"));
    EXPECT_EQ(ChannelCurve(node, 0, "Smile")->GetValue(), 75.0f);
    // Detached before the mesh takes its place on the same node, and before the local patch is
    // destroyed.
    node->SetNodeAttribute(nullptr);

    NZynMesh* mesh = manager.CreateMesh();
    node->SetNodeAttribute(mesh);
    mesh->AddShape(manager.CreateShape(), "Smile");
    take->GetRootCurveNode()->FindOrCreate("Smile (Shape)", true);
    mesh->ImportShapeChannels(take);
    // A mesh does not take part in this move: the marked channel stays where it is even though its
    // name fits the shape.
    EXPECT_TRUE(HasChild(take, "Smile (Shape)"));
}

TEST_F(NZynGeometryTest, PivotMovesPointsAndTurnsNormals) {
    struct Case {
        NZynVector4 translation, rotation, scaling;
        NZynVector4 point, expectedPoint;
        NZynVector4 normal, expectedNormal;
    };
    // Makes the normal of the stretching row a unit vector, as (s, s, 0) has length 1.
    const double s = std::sqrt(0.5);
    // Normals go through the inverse transpose and keep their length. In the stretching row (s, s,
    // 0) becomes (s/2, s, 0), which is (1, 2, 0) divided by the root of 5; its dot product with
    // the stretched edge (2, -1, 0) is 0. In the rotation row the point (1, 0, 0) turns to (0, 1,
    // 0) and the translation makes it (10, 1, 0), while the normal stops at (0, 1, 0).
    const Case cases[] = {
        // A mirror in x: the rows are left-handed, so the normal turns by 180 degrees about X.
        {{0, 0, 0, 0},
         {0, 0, 0, 0},
         {-1, 1, 1, 0},
         {1, 2, 3, 1},
         {-1, 2, 3, 1},
         {1, 2, 3, 0},
         {1, -2, -3, 0}},
        // A rotation about Z with a translation: points move, normals turn only.
        {{10, 0, 0, 0}, {0, 0, 90, 0}, {1, 1, 1, 0}, {1, 0, 0, 1}, {10, 1, 0, 1}, {1, 0, 0, 5}, {0, 1, 0, 5}},
        // A uniform scale keeps the normals.
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {3, 3, 3, 0}, {1, 1, 1, 1}, {3, 3, 3, 1}, {0, 0, 2, 1}, {0, 0, 2, 1}},
        // Stretching x by 2 turns the normal of the plane x + y = 0 to stay perpendicular to it.
        {{0, 0, 0, 0},
         {0, 0, 0, 0},
         {2, 1, 1, 0},
         {1, -1, 0, 1},
         {2, -1, 0, 1},
         {s, s, 0, 0},
         {1 / std::sqrt(5.0), 2 / std::sqrt(5.0), 0, 0}},
        // A singular pivot leaves the normals alone.
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 3, 1}, {1, 2, 0, 1}, {0, 0, 1, 0}, {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        NZynMesh* mesh = manager.CreateMesh();
        mesh->InitControlPoints(1);
        mesh->GetControlPoints()[0] = c.point;
        mesh->InitNormals(0);
        mesh->GetNormals()[0] = c.normal;
        mesh->SetPivot(NZynMatrix(c.translation, c.rotation, c.scaling));
        mesh->ApplyPivot();
        const NZynVector4 point = mesh->GetControlPoints()[0];
        const NZynVector4 normal = mesh->GetNormals()[0];
        EXPECT_EQ(point, c.expectedPoint) << point[0] << " " << point[1] << " " << point[2];
        // The w is compared on its own, so that a point keeps its 1 and the normal of the rotation
        // row its 5 instead of being drawn into the transform.
        EXPECT_EQ(point[3], c.expectedPoint[3]);
        EXPECT_EQ(normal, c.expectedNormal) << normal[0] << " " << normal[1] << " " << normal[2];
        EXPECT_EQ(normal[3], c.expectedNormal[3]);
    }
}

TEST_F(NZynGeometryTest, CopyGivesTheCopyItsOwnClustersAndShapes) {
    NZynNode* bone = manager.CreateNode("Bone");
    NZynMesh* source = manager.CreateMesh();
    for (int i = 0; i < 2; ++i) {
        NZynCluster* cluster = manager.CreateCluster();
        cluster->SetLink(bone);
        cluster->AddControlPointIndex(i, 0.5);
        source->AddCluster(cluster);
        NZynShape* shape = manager.CreateShape();
        // The shapes get one and two control points, so the counts checked below tell whether each
        // copy came from the right source.
        shape->InitControlPoints(i + 1);
        source->AddShape(shape, i == 0 ? "Smile" : "Frown");
    }
    source->SetPivot(NZynMatrix(NZynVector4(1, 2, 3, 0), NZynVector4(), NZynVector4(1, 1, 1, 0)));

    NZynMesh* copy = manager.CreateMesh();
    // The target owns a cluster and a shape before the assignment, which must not survive next to
    // the copied ones.
    copy->AddCluster(manager.CreateCluster());
    copy->AddShape(manager.CreateShape(), "Old");
    *copy = *source;

    ASSERT_EQ(copy->GetClusterCount(), 2);
    ASSERT_EQ(copy->GetShapeCount(), 2);
    // Before the assignment there were three clusters, two in the source and one in the target.
    // Four now means that the old one was destroyed and two new ones were made.
    EXPECT_EQ(manager.GetClusterCount(), 4);
    EXPECT_EQ(manager.GetShapeCount(), 4);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(copy->GetCluster(i), source->GetCluster(i));
        // The cluster is duplicated but its link is not: both clusters refer to the same bone.
        EXPECT_EQ(copy->GetCluster(i)->GetLink(), bone);
        EXPECT_EQ(copy->GetCluster(i)->GetControlPointIndices()[0], i);
        EXPECT_NE(copy->GetShape(i), source->GetShape(i));
        EXPECT_STREQ(*copy->GetShapeName(i), *source->GetShapeName(i));
        EXPECT_EQ(copy->GetShape(i)->GetControlPointsCount(), i + 1);
    }
    NZynMatrix pivot;
    copy->GetPivot(pivot);
    EXPECT_EQ(pivot.GetT(), NZynVector4(1, 2, 3, 0));

    copy->GetCluster(0)->AddControlPointIndex(9, 1.0);
    EXPECT_EQ(source->GetCluster(0)->GetControlPointIndicesCount(), 1);
    // Destroying the copy takes its two clusters and two shapes along and leaves the source with
    // its own. This differs from ClearClusters and ClearShapes, which only detach.
    ASSERT_TRUE(manager.DestroyNodeAttribute(copy));
    EXPECT_EQ(manager.GetClusterCount(), 2);
    EXPECT_EQ(manager.GetShapeCount(), 2);
    EXPECT_EQ(source->GetShapeCount(), 2);
}

TEST_F(NZynGeometryTest, RemovedClusterIsNotDestroyed) {
    NZynMesh* mesh = manager.CreateMesh();
    NZynCluster* cluster = manager.CreateCluster();
    EXPECT_EQ(mesh->AddCluster(cluster), 0);
    // Removal hands the cluster back still alive, and the caller can add it again, as happens
    // below.
    EXPECT_EQ(mesh->RemoveCluster(0), cluster);
    EXPECT_EQ(mesh->GetClusterCount(), 0);
    mesh->AddCluster(cluster);
    mesh->ClearClusters();
    EXPECT_EQ(manager.GetClusterCount(), 1);
    EXPECT_TRUE(manager.DestroyCluster(cluster));
    // The manager no longer lists this pointer, so the call answers false and leaves the text
    // checked next.
    EXPECT_FALSE(manager.DestroyCluster(cluster));
    EXPECT_STREQ(manager.GetLastErrorString(), "Object not found");
}

TEST_F(NZynGeometryTest, ChildlessNodeTakesItsBoneAxisFromTheFarthestControlPoint) {
    NZynNode* node = manager.CreateNode("Bone");
    // With neither child nor geometry to point along, the axis is the zero vector and not some
    // default direction. A mesh without control points gives the same answer below.
    EXPECT_TRUE(NZynNodeLimits::GetBoneAxis(node).IsExactlyEqual(NZynVector4(0, 0, 0, 0)));
    NZynMesh* mesh = manager.CreateMesh();
    node->SetNodeAttribute(mesh);
    EXPECT_TRUE(NZynNodeLimits::GetBoneAxis(node).IsExactlyEqual(NZynVector4(0, 0, 0, 0)));
    mesh->InitControlPoints(4);
    // The distances from the origin are 1, 3, 3 and 2. Points 1 and 2 tie, and the earlier one
    // wins, so a later point has to be strictly farther to replace it.
    mesh->GetControlPoints()[0] = NZynVector4(1, 0, 0, 1);
    mesh->GetControlPoints()[1] = NZynVector4(0, 3, 0, 1);
    mesh->GetControlPoints()[2] = NZynVector4(0, 0, -3, 1);
    mesh->GetControlPoints()[3] = NZynVector4(0, 2, 0, 1);
    EXPECT_TRUE(NZynNodeLimits::GetBoneAxis(node).IsExactlyEqual(NZynVector4(0, 3, 0, 1)));
    // A child with a direction wins over the geometry.
    NZynNode* child = manager.CreateNode("Tip");
    // The child lies at distance 1, nearer than the farthest control point at 3, so the new axis
    // comes from the order of the sources and not from the length.
    child->SetDefaultT(NZynVector4(0, 0, 1, 0));
    ASSERT_TRUE(node->AddChild(child));
    EXPECT_EQ(NZynNodeLimits::GetBoneAxis(node), NZynVector4(0, 0, 1, 0));
}
