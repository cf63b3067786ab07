// Tests of the version-5 geometry runs: meshes with their layer-0 arrays (normals through the pivot's
// rotation, material assignation, texture ids, UVs, colours, groups, grid values), NURBS (flips, weights,
// knot counts), patches, texture layers, materials, textures, links and shapes. Each run is written into a
// "Model" block of a legacy-layout store, checked through the field reader and read back by the scene
// reader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/cluster.h"
#include "attributes/geometryconverter.h"
#include "attributes/layer.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/shape.h"
#include "attributes/texture.h"
#include "foundation/matrix.h"
#include "scene/objectmanager.h"
#include "scene/takenode.h"
#include "writerzyn5runs_fixture.h"

using namespace zyn;
using namespace zyn::zyntest;

namespace {

using Texts = std::vector<std::string>;

// Builds scene objects in memory, writes their nodes into an image with LegacyRunImage, and checks
// the result in two ways: as field texts found in the image's block tree, or as objects in the
// scene that LegacyReadBack reads from it. Strip supplies the usual mesh, Tree writes and parses,
// and ExpectReadBackEqual writes, reads and compares the scenes. Tree and ExpectReadBackEqual
// leave the bytes in the shared image member, so a test can check the fields first and then read
// the same bytes back. Tests that loop over unrelated cases rebuild the fixture for each case, and
// no object pointer may be carried from one case to the next.
class WriterZyn5GeometryTest : public WriterTest {
protected:
    // A strip of quads along x: 2 (quads + 1) points, quad q on points 2q, 2q + 1, 2q + 3, 2q + 2.
    NZynMesh* Strip(const char* name, int quads) {
        NZynMesh* mesh = manager->CreateMesh();
        AddNode(name)->SetNodeAttribute(mesh);
        mesh->InitControlPoints(2 * (quads + 1));
        // Both divisions are on integers: points come in pairs that share x, with y 0 and then 1.
        // Point 3 is (1, 1, 0.75). The coordinates are multiples of a quarter, which doubles hold
        // exactly, so they can be compared without a tolerance.
        for (int i = 0; i < 2 * (quads + 1); ++i) {
            mesh->GetControlPoints()[i] = NZynVector4(i / 2, i % 2, 0.25 * i, 0.0);
        }
        for (int q = 0; q < quads; ++q) {
            mesh->BeginPolygon();
            // The last two corners are exchanged so that the outline goes round the quad instead
            // of crossing itself. Quad 1 has corners 2, 3, 5, 4, and MeshEdgeCases expects exactly
            // this order in the file.
            for (int v : {2 * q, 2 * q + 1, 2 * q + 3, 2 * q + 2}) {
                mesh->AddPolygon(v);
            }
        }
        return mesh;
    }
    NZynNode* NodeOf(NZynNodeAttribute* attribute) { return attribute->GetNode(); }
    NZynMaterial* ExactMaterial(const char* name) { return ExactLegacyMaterial(manager, name); }
    // The image is kept in the member and not in a local, because several tests pass it to
    // LegacyReadBack after looking at the tree. The next call overwrites it. A status object, when
    // given, receives the messages of the write.
    std::unique_ptr<FieldTree> Tree(const std::vector<NZynNode*>& nodes, NIOBase* status = nullptr) {
        image = LegacyRunImage(nodes, options, &channels, false, status);
        return TreeOfImage(image);
    }
    // RunDifferences compares whole scenes and not just the nodes passed in, so callers pass each
    // node they have added. A failed ASSERT here leaves this helper alone and the calling test
    // goes on, so a test that needs the read result has to check it again.
    void ExpectReadBackEqual(const std::vector<NZynNode*>& nodes) {
        image = LegacyRunImage(nodes, options, &channels);
        LegacyReadBack back(image);
        ASSERT_TRUE(back.readOk);
        // A code of -1 stands for a read that reported no error. The text is printed only on
        // failure.
        EXPECT_EQ(back.errorCode, -1) << back.errorText;
        // The reader gives every version-5 mesh a UV element, empty and mapped all-same when the file has
        // no UVs: such an element stands for none.
        for (int i = 0; i < back.scene->GetRootNode()->GetChildCount(); ++i) {
            auto* mesh = dynamic_cast<NZynMesh*>(back.scene->GetRootNode()->GetChild(i)->GetNodeAttribute());
            NZynLayer* layer = mesh != nullptr ? mesh->GetLayer(0) : nullptr;
            NZynLayerElementUV* uvs = layer != nullptr ? layer->GetUVs() : nullptr;
            // Both conditions are needed: an element that holds UVs, or is mapped in another way,
            // is real data and must stay in the comparison.
            if (uvs != nullptr && uvs->GetDirectArray().GetCount() == 0 &&
                uvs->GetMappingMode() == MappingAllSame) {
                // The layer lets go of the element before it is deleted, otherwise the comparison
                // below would follow a dangling pointer.
                layer->SetUVs(nullptr);
                delete uvs;
            }
        }
        auto differences = RunDifferences(scene, back.scene);
        EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
    }
    // The bytes of the latest run, written by Tree, by ExpectReadBackEqual or by a test itself.
    Bytes image;
    // The animated channels handed to the writer. It stays empty except in
    // AnimatedChannelsOfTexturesAndMaterials, which fills it and frees it again.
    NZynAnimatedChannels channels;
};

// ---- Meshes ----

TEST_F(WriterZyn5GeometryTest, MeshesOfEveryLayer0ArrayReadBackEqual) {
    // Each mesh adds one kind of data to the plain strip, so a reported difference points to the
    // array that caused it.
    std::vector<NZynNode*> nodes;
    nodes.push_back(NodeOf(Strip("A Plain", 2)));

    NZynMesh* normals = Strip("B Normals", 2);
    NZynLayerElementNormal* normalElement = normals->GetLayer(0)->GetOrCreateNormals();
    normalElement->SetMappingMode(MappingByVertice);
    normalElement->SetReferenceMode(ReferenceDirect);
    // Two quads have six points. Even points get (0, 1, 0) and odd ones (0, 0, 1), so normals
    // shifted by one place would not compare equal.
    for (int i = 0; i < 6; ++i) {
        normalElement->GetDirectArray().Add(
            NZynVector4(0.0, i % 2 == 0 ? 1.0 : 0.0, i % 2 == 0 ? 0.0 : 1.0, 0.0));
    }
    nodes.push_back(NodeOf(normals));

    NZynMesh* materials = Strip("C Materials", 3);
    materials->AddMaterial(ExactMaterial("Red"));
    materials->AddMaterial(ExactMaterial("Blue"));
    NZynLayerElementMaterial* materialElement = materials->GetLayer(0)->GetMaterials();
    // One index per quad: quads 0 and 2 take material 1, Blue, and quad 1 takes material 0, Red.
    // The first index differs from the default order, so indices that were lost or renumbered
    // would show.
    SetIndexed(*materialElement, MappingByPolygon, ReferenceIndexToDirect, {1, 0, 1});
    nodes.push_back(NodeOf(materials));

    NZynMesh* textures = Strip("D Textures", 3);
    textures->AddTexture(manager->CreateTexture("Wood"));
    textures->AddTexture(manager->CreateTexture("Stone"));
    NZynLayerElementTexture* textureElement = textures->GetLayer(0)->GetTextures();
    // Quad 0 takes Wood and quads 1 and 2 take Stone. The element is fetched after the textures
    // are added, because it is used without a null check.
    SetIndexed(*textureElement, MappingByPolygon, ReferenceIndexToDirect, {0, 1, 1});
    nodes.push_back(NodeOf(textures));

    NZynMesh* byPoint = Strip("E UVByPoint", 1);
    NZynLayerElementUV* pointUVs = byPoint->GetLayer(0)->GetOrCreateUVs();
    pointUVs->SetMappingMode(MappingByVertice);
    pointUVs->SetReferenceMode(ReferenceDirect);
    // One UV for each of the four points, from (0, 1) to (0.75, 0.25). The two components run in
    // opposite directions, so exchanged U and V would be noticed.
    for (int i = 0; i < 4; ++i) {
        pointUVs->GetDirectArray().Add(NZynVector2(0.25 * i, 1.0 - 0.25 * i));
    }
    nodes.push_back(NodeOf(byPoint));

    NZynMesh* byCorner = Strip("F UVByCorner", 2);
    NZynLayerElementUV* cornerUVs = byCorner->GetLayer(0)->GetOrCreateUVs();
    cornerUVs->SetMappingMode(MappingByPolygonVertex);
    cornerUVs->SetReferenceMode(ReferenceIndexToDirect);
    for (int i = 0; i < 3; ++i) {
        cornerUVs->GetDirectArray().Add(NZynVector2(0.5 * i, 0.125));
    }
    // Eight corners share three UVs through the indices 0, 2, 1, 0, 2, 1, 0, 2. UVs are reused and
    // taken out of order, so the result depends on the index array being kept.
    for (int i = 0; i < 8; ++i) {
        cornerUVs->GetIndexArray().Add((i * 2) % 3);
    }
    nodes.push_back(NodeOf(byCorner));

    NZynMesh* colours = Strip("G Colours", 1);
    // The element is made with new and handed to the layer by SetVertexColors below; the test does
    // not delete it. The second colour has alpha 0.5, so a lost fourth component would show.
    auto* colourElement = new NZynLayerElementVertexColor();
    colourElement->SetMappingMode(MappingByPolygonVertex);
    colourElement->SetReferenceMode(ReferenceIndexToDirect);
    colourElement->GetDirectArray().Add(NZynColor(1.0, 0.5, 0.25, 1.0));
    colourElement->GetDirectArray().Add(NZynColor(0.0, 0.75, 1.0, 0.5));
    for (int i = 0; i < 4; ++i) {
        colourElement->GetIndexArray().Add(i % 2);
    }
    colours->GetLayer(0)->SetVertexColors(colourElement);
    nodes.push_back(NodeOf(colours));

    NZynMesh* groups = Strip("H Groups", 3);
    groups->SetPolygonGroup(0, 4);
    groups->SetPolygonGroup(1, 4);
    groups->SetPolygonGroup(2, 7);
    // The groups as a layer element too, as a read mesh holds them.
    auto* groupElement = new NZynLayerElementPolygonGroup();
    groupElement->SetMappingMode(MappingByPolygon);
    groupElement->SetReferenceMode(ReferenceIndex);
    // These values must repeat the three SetPolygonGroup calls above. The mesh that is read holds
    // the groups in both places, and a mismatch would count as a difference between the scenes.
    for (int group : {4, 4, 7}) {
        groupElement->GetIndexArray().Add(group);
    }
    groups->GetLayer(0)->SetPolygonGroups(groupElement);
    nodes.push_back(NodeOf(groups));

    NZynMesh* grid = Strip("I Grid", 1);
    // The two halves of each pair differ, here and in the four calls below, so a writer or reader
    // that exchanged U and V would fail the comparison.
    grid->SetSurfaceCounts(2, 3);
    grid->SetSurfaceExtendedCounts(4, 5);
    grid->SetSurfaceSteps(6, 7);
    grid->SetSurfaceClosed(true, false);
    grid->SetSurfaceCaps(false, true);
    nodes.push_back(NodeOf(grid));

    ExpectReadBackEqual(nodes);
}

// Polygon groups in any order read back as they were, each mesh with its own pattern.
TEST_F(WriterZyn5GeometryTest, PolygonGroupsInAnyOrderReadBack) {
    // The patterns return to an earlier group, start with the higher one, hold three unordered
    // values and use group 0. None is a single group throughout, since such a mesh writes no
    // "PolygonGroup" record, as MeshEdgeCases shows.
    const std::vector<std::vector<int>> patterns = {{4, 7, 4}, {7, 4, 4}, {4, 4, 7}, {9, 2, 5}, {0, 3, 0}};
    std::vector<NZynNode*> nodes;
    for (size_t m = 0; m < patterns.size(); ++m) {
        NZynMesh* mesh = Strip(("Groups " + std::to_string(m)).c_str(), 3);
        // The groups as a layer element too, as a read mesh holds them.
        auto* element = new NZynLayerElementPolygonGroup();
        element->SetMappingMode(MappingByPolygon);
        element->SetReferenceMode(ReferenceIndex);
        for (int p = 0; p < 3; ++p) {
            // The group is stored on the polygon and again in the layer element, polygon by
            // polygon, so both hold the same pattern. The strip has three quads to match the three
            // values.
            mesh->SetPolygonGroup(p, patterns[m][static_cast<size_t>(p)]);
            element->GetIndexArray().Add(patterns[m][static_cast<size_t>(p)]);
        }
        mesh->GetLayer(0)->SetPolygonGroups(element);
        nodes.push_back(NodeOf(mesh));
    }
    ExpectReadBackEqual(nodes);
    // The scene read inside ExpectReadBackEqual is gone when that helper returns, so the same
    // image is read once more. The groups are then checked through GetPolygonGroup itself,
    // independently of what RunDifferences compares.
    LegacyReadBack back(image);
    ASSERT_TRUE(back.readOk);
    for (size_t m = 0; m < patterns.size(); ++m) {
        NZynNode* node =
            back.scene->GetRootNode()->FindChild(("Groups " + std::to_string(m)).c_str(), true, false);
        // A node that was not found gives a null mesh here, so the assertion below reports the
        // number of the pattern instead of the loop crashing on a null pointer.
        auto* mesh = node != nullptr ? dynamic_cast<NZynMesh*>(node->GetNodeAttribute()) : nullptr;
        ASSERT_NE(mesh, nullptr) << m;
        std::vector<int> groups;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            groups.push_back(mesh->GetPolygonGroup(p));
        }
        EXPECT_EQ(groups, patterns[m]);
    }
}

// The same normals along x are written under two pivots. The second one turns, scales by 3 and
// moves by 5; the expected (0, 1, 0) has unit length, so a normal that had taken the scale or the
// translation would not match.
TEST_F(WriterZyn5GeometryTest, NormalsTurnByThePivotRotationAlone) {
    NZynMesh* mesh = Strip("Turned", 1);
    NZynLayerElementNormal* normals = mesh->GetLayer(0)->GetOrCreateNormals();
    normals->SetMappingMode(MappingByVertice);
    normals->SetReferenceMode(ReferenceDirect);
    for (int i = 0; i < 4; ++i) {
        normals->GetDirectArray().Add(NZynVector4(1.0, 0.0, 0.0, 0.0));
    }
    struct Case {
        const char* what;
        double rotationZ;
        double scale;
        double translation;
        Texts normal;
    };
    const Case cases[] = {
        {"identity", 0.0, 1.0, 0.0, {"1", "0", "0"}},
        {"90 degrees about z, scaled and moved", 90.0, 3.0, 5.0, {"0", "1", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NZynMatrix pivot;
        pivot.SetTRS(NZynVector4(c.translation, 0.0, 0.0, 1.0), NZynVector4(0.0, 0.0, c.rotationZ, 0.0),
                     NZynVector4(c.scale, c.scale, c.scale, 1.0));
        // Each case replaces the whole pivot, so the mesh can be reused without setting the
        // fixture up again. The mesh keeps its own points and normals, and the pivot is applied to
        // what is written.
        mesh->SetPivot(pivot);
        auto tree = Tree({NodeOf(mesh)});
        Texts values = ValuesAt(ModelBlockOf(tree.get()), {"Normals"});
        // Four normals of three components each. The first triple is enough for the check below,
        // because all four normals are equal.
        ASSERT_EQ(values.size(), 12u);
        for (size_t k = 0; k < 3; ++k) {
            // The texts are compared as numbers with a small tolerance, since a rotation by 90
            // degrees computed with sines and cosines need not give an exact 0.
            EXPECT_NEAR(std::stod(values[k]), std::stod(c.normal[k]), 1e-12) << k;
        }
        // Points take the whole pivot.
        Texts points = ValuesAt(ModelBlockOf(tree.get()), {"Vertices"});
        ASSERT_EQ(points.size(), 12u);
        double expected[3];
        // This is point 1 of the strip, (0, 1, 0.25), whose texts start at index 3. Point 0 is the
        // origin and would not show the rotation or the scale.
        const double point[3] = {0.0, 1.0, 0.25};
        NZynPivotTransform{pivot}(point, expected);
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(std::stod(points[3 + k]), expected[k], 1e-12);
        }
    }
}

TEST_F(WriterZyn5GeometryTest, MaterialAssignationByMappingAndReference) {
    struct Case {
        const char* what;
        int materials;
        int mapping; // layer-element mapping, -1: no element
        int reference;
        // Quads or points without an index still get a value. With two materials, the single index
        // {0} on three quads is written as 0, 1, 1, and a direct reference, which has no indices,
        // as 1, 1, 1.
        std::vector<int> indices;
        const char* keyword;
        Texts values;
    };
    const Case cases[] = {
        {"no material", 0, -1, 0, {}, "AllSame", {"0"}},
        {"by polygon, indices",
         2,
         MappingByPolygon,
         ReferenceIndexToDirect,
         {1, 0, 1},
         "ByPolygon",
         {"1", "0", "1"}},
        {"by polygon, direct", 2, MappingByPolygon, ReferenceDirect, {}, "ByPolygon", {"1", "1", "1"}},
        {"by polygon, fewer indices",
         2,
         MappingByPolygon,
         ReferenceIndexToDirect,
         {0},
         "ByPolygon",
         {"0", "1", "1"}},
        {"by control point",
         3,
         MappingByVertice,
         ReferenceIndexToDirect,
         {2, 2, 1, 1, 0, 0, 1, 1},
         "ByVertice",
         {"2", "2", "1", "1", "0", "0", "1", "1"}},
        {"all same", 2, MappingAllSame, ReferenceIndexToDirect, {1}, "AllSame", {"1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The test body already runs after one SetUp and before the final TearDown. Undoing the
        // current fixture and then making a new one keeps these calls paired, and gives each case
        // a scene without the meshes of earlier cases.
        TearDown();
        SetUp();
        NZynMesh* mesh = Strip("Assigned", 3);
        for (int m = 0; m < c.materials; ++m) {
            mesh->AddMaterial(manager->CreateMaterial(("M" + std::to_string(m)).c_str()));
        }
        // The mapping -1 leaves the layer as Strip made it, which covers a mesh that never had a
        // material element.
        if (c.mapping >= 0) {
            NZynLayerElementMaterial* element = mesh->GetLayer(0)->GetOrCreateMaterials();
            SetIndexed(*element, c.mapping, c.reference, c.indices);
        }
        auto tree = Tree({NodeOf(mesh)});
        const FieldTree* block = ModelBlockOf(tree.get());
        EXPECT_EQ(ValuesAt(block, {"MaterialAssignation"}), Texts{c.keyword});
        // The number of values follows the mapping: three for the quads, eight for the control
        // points of the three-quad strip, and one for all-same.
        EXPECT_EQ(ValuesAt(block, {"Materials"}), c.values);
    }
}

TEST_F(WriterZyn5GeometryTest, VertexColoursAcceptedOrRefused) {
    struct Case {
        const char* what;
        int mapping;
        int reference;
        int direct;
        int indices;
        // The answer and the presence of a block are separate things. The rows "none" and "by
        // polygon" are answered with true although nothing is written, while arrays that are too
        // short, or an index-only reference, give false.
        bool answer;
        Texts keyword; // empty: no block
    };
    // A strip of two quads: six points, eight polygon vertices.
    const Case cases[] = {
        {"none", MappingNone, ReferenceDirect, 6, 0, true, {}},
        {"by point, direct", MappingByVertice, ReferenceDirect, 6, 0, true, {"ByVertice"}},
        {"by point, indexed", MappingByVertice, ReferenceIndexToDirect, 2, 6, true, {"ByVertice"}},
        {"by point, one short", MappingByVertice, ReferenceDirect, 5, 0, false, {}},
        {"by point, index reference", MappingByVertice, ReferenceIndex, 6, 6, false, {}},
        {"by corner, direct", MappingByPolygonVertex, ReferenceDirect, 8, 0, true, {"ByPolygonVertex"}},
        {"by corner, indexed",
         MappingByPolygonVertex,
         ReferenceIndexToDirect,
         3,
         8,
         true,
         {"ByPolygonVertex"}},
        {"by corner, indices short", MappingByPolygonVertex, ReferenceIndexToDirect, 3, 7, false, {}},
        {"by polygon", MappingByPolygon, ReferenceDirect, 2, 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        NZynMesh* mesh = Strip("Painted", 2);
        auto* colours = new NZynLayerElementVertexColor();
        colours->SetMappingMode(c.mapping);
        colours->SetReferenceMode(c.reference);
        for (int i = 0; i < c.direct; ++i) {
            colours->GetDirectArray().Add(NZynColor(0.125 * i, 0.5, 0.25, 1.0));
        }
        for (int i = 0; i < c.indices; ++i) {
            // The max keeps the divisor above zero for a row without direct colours. With 2
            // colours and 6 indices the array is 0, 1, 0, 1, 0, 1.
            colours->GetIndexArray().Add(i % std::max(c.direct, 1));
        }
        mesh->GetLayer(0)->SetVertexColors(colours);
        // It starts as the opposite of the expected answer, so the case also fails when the
        // callback below is never run.
        bool answer = !c.answer;
        // The callback writes the colour block and nothing else. That is why a case without
        // colours can expect a completely empty "Model" block further down.
        auto tree = TreeOfImage(LegacyRunImage(
            {NodeOf(mesh)}, options, nullptr, false, nullptr,
            [&](NWriterZyn5Runs& runs, NZynNode*) { answer = runs.WriteVertexColorInfo(mesh); }));
        EXPECT_EQ(answer, c.answer);
        const FieldTree* block = ModelBlockOf(tree.get());
        EXPECT_EQ(ValuesAt(block, {"VertexColorInfo", "MappingInformationType"}), c.keyword);
        if (!c.keyword.empty()) {
            EXPECT_EQ(ValuesAt(block, {"VertexColorInfo", "Version"}), Texts{"100"});
            // Four numbers per colour, alpha included, counted over the direct array and not over
            // the corners: 2 colours shared by 6 points give 8 values here and 6 in "ColorIndex".
            EXPECT_EQ(ValuesAt(block, {"VertexColorInfo", "Colors"}).size(), 4u * c.direct);
            EXPECT_EQ(ValuesAt(block, {"VertexColorInfo", "ColorIndex"}).size(),
                      c.reference == ReferenceIndexToDirect ? static_cast<size_t>(c.indices) : 0u);
        } else {
            EXPECT_TRUE(block->byName.empty());
        }
    }
}

// The three meshes go into one image, and ModelBlockOf finds their blocks by the position of the
// node in the list given to Tree.
TEST_F(WriterZyn5GeometryTest, MeshEdgeCases) {
    // No points: only the grid values, and only when both grid counts are set.
    NZynMesh* empty = manager->CreateMesh();
    AddNode("Empty")->SetNodeAttribute(empty);
    empty->SetSurfaceCounts(2, 3);
    NZynMesh* emptyHalfGrid = manager->CreateMesh();
    AddNode("EmptyHalfGrid")->SetNodeAttribute(emptyHalfGrid);
    // With one grid count at zero, and no points, the block must come out empty, unlike that of
    // the mesh before it.
    emptyHalfGrid->SetSurfaceCounts(2, 0);
    // One texture layer by polygon: "TextureId" at mesh level, no "GeometryLayer"; polygons of one group: no
    // "PolygonGroup".
    NZynMesh* textured = Strip("Textured", 2);
    textured->AddTexture(manager->CreateTexture("Only"));
    NZynLayerElementTexture* element = textured->GetLayer(0)->GetTextures();
    element->SetMappingMode(MappingByPolygon);
    element->SetReferenceMode(ReferenceIndexToDirect);
    // The array is cleared first so that it holds exactly one index per quad, whatever adding the
    // texture put there. The ids 0, 0 expected below depend on it.
    element->GetIndexArray().Empty();
    element->GetIndexArray().Add(0);
    element->GetIndexArray().Add(0);
    textured->SetPolygonGroup(0, 3);
    textured->SetPolygonGroup(1, 3);
    auto tree = Tree({NodeOf(empty), NodeOf(emptyHalfGrid), NodeOf(textured)});

    const FieldTree* first = ModelBlockOf(tree.get(), 0);
    ASSERT_NE(first, nullptr);
    // This counts distinct record names, so a new kind of record written for a mesh without points
    // fails here even when the fields checked below are right.
    EXPECT_EQ(first->byName.size(), 10u);
    EXPECT_EQ(ValuesAt(first, {"UCount"}), Texts{"2"});
    EXPECT_EQ(ValuesAt(first, {"VCount"}), Texts{"3"});
    EXPECT_EQ(ValuesAt(first, {"Vertices"}), Texts{});
    EXPECT_TRUE(ModelBlockOf(tree.get(), 1)->byName.empty());

    const FieldTree* third = ModelBlockOf(tree.get(), 2);
    EXPECT_EQ(third->Count("GeometryLayer"), 0u);
    EXPECT_EQ(third->Count("PolygonGroup"), 0u);
    EXPECT_EQ(third->Count("Type"), 0u);
    EXPECT_EQ(ValuesAt(third, {"GeometryVersion"}), Texts{"123"});
    EXPECT_EQ(ValuesAt(third, {"TextureMode"}), Texts{"ByPolygon"});
    EXPECT_EQ(ValuesAt(third, {"TextureId"}), (Texts{"0", "0"}));
    EXPECT_EQ(ValuesAt(third, {"Texture"}), Texts{"Texture::Only"});
    // The last corner of each polygon is written as -(index + 1), which marks the end of the
    // polygon and works for index 0 too. The quad 0, 1, 3, 2 becomes 0, 1, 3, -3, and the quad 2,
    // 3, 5, 4 becomes 2, 3, 5, -5.
    EXPECT_EQ(ValuesAt(third, {"PolygonVertexIndex"}), (Texts{"0", "1", "3", "-3", "2", "3", "5", "-5"}));
    // A mesh without UVs still gets this block, with a keyword saying that there is no mapping.
    EXPECT_EQ(ValuesAt(third, {"GeometryUVInfo", "MappingInformationType"}), Texts{"NoMappingInformation"});
    EXPECT_EQ(ValuesAt(third, {"GeometryUVInfo", "Version"}), Texts{"240"});

    // All same: "ByModel" and no ids.
    element->SetMappingMode(MappingAllSame);
    // Assigning the tree frees the previous one, so first and third must not be used after this
    // point.
    tree = Tree({NodeOf(textured)});
    EXPECT_EQ(ValuesAt(ModelBlockOf(tree.get()), {"TextureMode"}), Texts{"ByModel"});
    EXPECT_EQ(ModelBlockOf(tree.get())->Count("TextureId"), 0u);
}

// ---- Texture layers ----

TEST_F(WriterZyn5GeometryTest, TextureLayersOfMeshesAndSurfaces) {
    struct Case {
        const char* what;
        bool mesh;
        int layers;
        int mapping;
        int reference;
        std::vector<int> indices;
        // The value -2 goes one step further: the mesh has a single texture layer, which goes into
        // the mesh's own fields, and no "GeometryLayer" block is expected at all.
        int textureMode; // -1: no "LayerTextureInfo"
        // The second layer's indices are shifted by the two textures before it: {1, 0} becomes 3,
        // 2. An index past the layer's textures is written as 0, without the shift, and -1 stays
        // -1.
        Texts ids;
    };
    // The strip has two quads; each layer holds two textures. Ids name textures among all the "Texture"
    // blocks of the run, so those of the second layer start at 2.
    const Case cases[] = {
        {"mesh, one layer", true, 1, MappingByPolygon, ReferenceIndexToDirect, {0, 1}, -2, {}},
        {"mesh, two layers by polygon",
         true,
         2,
         MappingByPolygon,
         ReferenceIndexToDirect,
         {1, 0},
         6,
         {"3", "2"}},
        {"mesh, ids past the textures",
         true,
         2,
         MappingByPolygon,
         ReferenceIndexToDirect,
         {2, -1},
         6,
         {"0", "-1"}},
        {"mesh, by polygon with too few ids", true, 2, MappingByPolygon, ReferenceIndexToDirect, {1}, -1, {}},
        {"mesh, all same", true, 2, MappingAllSame, ReferenceIndexToDirect, {1}, 2, {"3"}},
        {"mesh, all same with two ids", true, 2, MappingAllSame, ReferenceIndexToDirect, {1, 0}, -1, {}},
        {"mesh, direct reference", true, 2, MappingAllSame, ReferenceDirect, {}, -1, {}},
        {"mesh, none", true, 2, MappingNone, ReferenceIndexToDirect, {}, 0, {}},
        {"NURBS, one layer", false, 1, MappingAllSame, ReferenceIndexToDirect, {0}, 2, {"0"}},
        {"NURBS, by polygon", false, 1, MappingByPolygon, ReferenceIndexToDirect, {0, 1}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        NZynGeometry* geometry = nullptr;
        if (c.mesh) {
            geometry = Strip("Layered", 2);
        } else {
            NZynNurb* surface = manager->CreateNurb();
            AddNode("Layered")->SetNodeAttribute(surface);
            surface->SetOrder(2, 2);
            surface->InitControlPoints(2, 2, 2, 2);
            geometry = surface;
        }
        for (int layer = 0; layer < c.layers; ++layer) {
            // Layer 0 is already there, so only the later ones are created.
            if (layer > 0) {
                geometry->CreateLayer();
            }
            geometry->AddTexture(manager->CreateTexture(("A" + std::to_string(layer)).c_str()), layer);
            geometry->AddTexture(manager->CreateTexture(("B" + std::to_string(layer)).c_str()), layer);
            NZynLayerElementTexture* element = geometry->GetLayer(layer)->GetTextures();
            element->SetBlendMode(3);
            SetIndexed(*element, c.mapping, c.reference, c.indices);
        }
        auto tree = Tree({NodeOf(geometry)});
        const FieldTree* block = ModelBlockOf(tree.get());
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->Count("Texture"), 2u * c.layers);
        // The mesh keeps its first texture layer in fields of its own, as MeshEdgeCases checks.
        // There is no block to look into, so the remaining checks are skipped.
        if (c.textureMode == -2) {
            EXPECT_EQ(block->Count("GeometryLayer"), 0u);
            continue;
        }
        ASSERT_EQ(block->Count("GeometryLayer"), 1u);
        const FieldTree* layer = block->Find("GeometryLayer")->block.get();
        // The index counts blocks and not layers of the object. The mesh's second layer therefore
        // has index 0, as has the first layer of the surface.
        EXPECT_EQ(ValuesAt(layer, {"LayerIndex"}), Texts{"0"});
        if (c.textureMode < 0) {
            // A layer whose textures cannot be written still leaves its block, which then holds
            // the index alone.
            EXPECT_EQ(layer->byName.size(), 1u);
            continue;
        }
        EXPECT_EQ(ValuesAt(layer, {"LayerTextureInfo", "TextureMode"}), Texts{std::to_string(c.textureMode)});
        EXPECT_EQ(ValuesAt(layer, {"LayerTextureInfo", "TextureBlendMode"}), Texts{"3"});
        // The count is written for mode 0 as well, where it is 0 and no ids follow.
        EXPECT_EQ(ValuesAt(layer, {"LayerTextureInfo", "TextureIdCount"}),
                  Texts{std::to_string(c.ids.size())});
        EXPECT_EQ(ValuesAt(layer, {"LayerTextureInfo", "TextureId"}), c.ids);
    }
}

TEST_F(WriterZyn5GeometryTest, TextureLayersByPolygonAndAllSameReadBack) {
    // A mesh (its first texture layer through its own fields) and a NURBS surface (every layer a block).
    NZynMesh* mesh = Strip("A Mesh", 2);
    NZynNurb* surface = manager->CreateNurb();
    AddNode("B Surface")->SetNodeAttribute(surface);
    surface->SetOrder(2, 2);
    surface->InitControlPoints(2, 2, 2, 2);
    for (int i = 0; i < 4; ++i) {
        // The fourth component is the weight of a NURBS point, so it is 1 here, unlike the 0 that
        // Strip uses for mesh points.
        surface->GetControlPoints()[i] = NZynVector4(i % 2, i / 2, 0.0, 1.0);
    }
    const struct {
        NZynGeometry* geometry;
        int layer;
        int mapping;
        std::vector<int> indices;
    } layers[] = {
        {mesh, 0, MappingByPolygon, {1, 0}}, {mesh, 1, MappingByPolygon, {0, 1}},
        {mesh, 2, MappingAllSame, {1}},      {surface, 0, MappingAllSame, {0}},
        {surface, 1, MappingAllSame, {1}},
    };
    for (const auto& entry : layers) {
        // The loop creates whatever is missing up to the wanted layer, so it works whether or not
        // the object starts with a layer. The entries may therefore name layers in any order.
        while (entry.geometry->GetLayerCount() <= entry.layer) {
            entry.geometry->CreateLayer();
        }
        const std::string prefix = entry.geometry == mesh ? "M" : "S";
        // The names carry object, layer and letter, such as "M1a" or "S0b", so no two textures
        // share a name. The comparison by name below depends on that.
        for (const char* name : {"a", "b"}) {
            NZynTexture* texture =
                manager->CreateTexture((prefix + std::to_string(entry.layer) + name).c_str());
            entry.geometry->AddTexture(texture, entry.layer);
        }
        NZynLayerElementTexture* element = entry.geometry->GetLayer(entry.layer)->GetTextures();
        element->SetBlendMode(2);
        SetIndexed(*element, entry.mapping, ReferenceIndexToDirect, entry.indices);
    }
    image = LegacyRunImage({NodeOf(mesh), NodeOf(surface)}, options, nullptr);
    LegacyReadBack back(image);
    ASSERT_TRUE(back.readOk);
    EXPECT_EQ(back.errorCode, -1) << back.errorText;
    for (const auto& entry : layers) {
        SCOPED_TRACE((entry.geometry == mesh ? "mesh layer " : "surface layer ") +
                     std::to_string(entry.layer));
        auto* read = dynamic_cast<NZynGeometry*>(
            back.Find(entry.geometry == mesh ? "A Mesh" : "B Surface")->GetNodeAttribute());
        ASSERT_NE(read, nullptr);
        NZynLayer* layer = read->GetLayer(entry.layer);
        ASSERT_NE(layer, nullptr);
        NZynLayerElementTexture* element = layer->GetTextures();
        ASSERT_NE(element, nullptr);
        // The file numbers textures over all layers of the object, so the reader has to turn each
        // id back into an index within the layer. The checks below confirm this layer by layer.
        EXPECT_EQ(element->GetMappingMode(), entry.mapping);
        NZynLayerElementTexture* written = entry.geometry->GetLayer(entry.layer)->GetTextures();
        ASSERT_EQ(element->GetIndexArray().GetCount(), written->GetIndexArray().GetCount());
        // Each item names the same texture (by name; the reader makes textures of its own).
        for (int i = 0; i < written->GetIndexArray().GetCount(); ++i) {
            const int readIndex = element->GetIndexArray()[i];
            // The index comes from the file, so it is checked before it is used to reach into the
            // array.
            ASSERT_TRUE(readIndex >= 0 && readIndex < element->GetDirectArray().GetCount()) << i;
            EXPECT_STREQ(element->GetDirectArray()[readIndex]->GetName(),
                         written->GetDirectArray()[written->GetIndexArray()[i]]->GetName())
                << i;
        }
    }
}

// The UVs are put on layer 1 because those of layer 0 go into "GeometryUVInfo" at mesh level. Only
// the later layer shows them in "LayerTextureInfo".
TEST_F(WriterZyn5GeometryTest, LayerUVsWrittenOrResetToNone) {
    struct Case {
        const char* what;
        int mapping;
        int reference;
        int direct;
        int indices;
        int uvMode;
        // Set for UVs that do not fit the mesh. Writing then changes the source: the element's own
        // mapping is set to none, so the scene differs after the write.
        bool reset;
    };
    // The strip has six points and eight polygon vertices.
    const Case cases[] = {
        {"none", MappingNone, ReferenceDirect, 0, 0, 0, false},
        {"by point, direct", MappingByVertice, ReferenceDirect, 6, 0, 3, false},
        {"by point, indexed", MappingByVertice, ReferenceIndexToDirect, 2, 6, 4, false},
        {"by corner, direct", MappingByPolygonVertex, ReferenceDirect, 8, 0, 7, false},
        {"by corner, indexed", MappingByPolygonVertex, ReferenceIndexToDirect, 3, 8, 8, false},
        {"by point, short", MappingByVertice, ReferenceDirect, 5, 0, 0, true},
        {"by corner, indices short", MappingByPolygonVertex, ReferenceIndexToDirect, 3, 7, 0, true},
        {"by polygon", MappingByPolygon, ReferenceDirect, 2, 0, 0, true},
        {"index reference", MappingByVertice, ReferenceIndex, 6, 6, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        NZynMesh* mesh = Strip("Mapped", 2);
        mesh->CreateLayer();
        mesh->AddTexture(manager->CreateTexture("Base"), 0);
        mesh->AddTexture(manager->CreateTexture("Decal"), 1);
        NZynLayer* layer = mesh->GetLayer(1);
        // The UV fields sit in the same block as the textures, so the texture element gets a
        // mapping and reference for which that block is written. A direct reference would leave it
        // out, as the test above shows.
        layer->GetTextures()->SetMappingMode(MappingAllSame);
        layer->GetTextures()->SetReferenceMode(ReferenceIndexToDirect);
        NZynLayerElementUV* uvs = layer->GetOrCreateUVs();
        uvs->SetMappingMode(c.mapping);
        uvs->SetReferenceMode(c.reference);
        for (int i = 0; i < c.direct; ++i) {
            uvs->GetDirectArray().Add(NZynVector2(0.25 * i, 0.5));
        }
        // With 2 UVs and 6 indices the array is 0, 1, 0, 1, 0, 2. The final 2 names no UV and
        // tests the replacement.
        for (int i = 0; i < c.indices; ++i) {
            // The last index lies past the UVs and is written 0.
            uvs->GetIndexArray().Add(i + 1 == c.indices ? c.direct : i % std::max(c.direct, 1));
        }
        auto tree = Tree({NodeOf(mesh)});
        const FieldTree* info =
            ModelBlockOf(tree.get())->Find("GeometryLayer")->block->Find("LayerTextureInfo")->block.get();
        EXPECT_EQ(ValuesAt(info, {"UVMode"}), Texts{std::to_string(c.uvMode)});
        // The check reads the source mesh's own element through the pointer taken before the
        // write, so the element must still exist after a reset.
        EXPECT_EQ(uvs->GetMappingMode(), c.reset ? MappingNone : c.mapping);
        if (c.uvMode == 0) {
            EXPECT_EQ(info->Count("UVCount"), 0u);
            EXPECT_EQ(info->Count("UV"), 0u);
            continue;
        }
        EXPECT_EQ(ValuesAt(info, {"UVCount"}), Texts{std::to_string(c.direct)});
        EXPECT_EQ(ValuesAt(info, {"UV"}).size(), 2u * c.direct);
        if (c.reference == ReferenceIndexToDirect) {
            EXPECT_EQ(ValuesAt(info, {"UVIdCount"}), Texts{std::to_string(c.indices)});
            Texts ids = ValuesAt(info, {"UVId"});
            ASSERT_EQ(ids.size(), static_cast<size_t>(c.indices));
            EXPECT_EQ(ids.back(), "0");
        } else {
            EXPECT_EQ(info->Count("UVIdCount"), 0u);
        }
    }
}

// ---- NURBS and patches ----

TEST_F(WriterZyn5GeometryTest, NurbsWithWeightsReadBackAndFlipsWriteTheConvertedCopy) {
    NZynNurb* surface = manager->CreateNurb();
    AddNode("Surface")->SetNodeAttribute(surface);
    surface->SetOrder(3, 2);
    // The arguments are count and type for U, then for V: 4 by 3 points, with type 2 written as
    // "Open" and type 0 as "Periodic". Different orders, counts and forms in the two directions
    // make any mix-up visible.
    surface->InitControlPoints(4, 2, 3, 0);
    for (int i = 0; i < 12; ++i) {
        // Each point gets its own weight, from 0.5 to 11.5. These are the texts checked at
        // positions 3 and 47 of the 48 point values below.
        surface->GetControlPoints()[i] = NZynVector4(i, i * 0.5, -i, 0.5 + i);
    }
    for (int i = 0; i < surface->GetUKnotCount(); ++i) {
        surface->GetUKnotVector()[i] = i * 0.25;
    }
    for (int i = 0; i < surface->GetVKnotCount(); ++i) {
        surface->GetVKnotVector()[i] = i * 0.5;
    }
    surface->SetStep(5, 7);
    surface->AddMaterial(ExactMaterial("Gold"));
    // This has to come before SetSwapUVOnWrite: from then on the file holds a converted copy,
    // which would not equal the surface in the scene.
    ExpectReadBackEqual({NodeOf(surface)});

    auto tree = Tree({NodeOf(surface)});
    const FieldTree* block = ModelBlockOf(tree.get());
    EXPECT_EQ(ValuesAt(block, {"Type"}), Texts{"Nurb"});
    EXPECT_EQ(ValuesAt(block, {"NurbVersion"}), Texts{"100"});
    EXPECT_EQ(ValuesAt(block, {"Form"}), (Texts{"Open", "Periodic"}));
    EXPECT_EQ(ValuesAt(block, {"Dimensions"}), (Texts{"4", "3"}));
    EXPECT_EQ(ValuesAt(block, {"Materials"}), Texts{"1"});
    Texts points = ValuesAt(block, {"Points"});
    ASSERT_EQ(points.size(), 48u);
    EXPECT_EQ(points[3], "0.5");
    EXPECT_EQ(points[47], "11.5");
    const size_t uKnots = ValuesAt(block, {"KnotVectorU"}).size();
    const size_t vKnots = ValuesAt(block, {"KnotVectorV"}).size();
    EXPECT_EQ(uKnots, 4u + 3u);           // open: count + order
    EXPECT_EQ(vKnots, 3u + 2u * 2u - 1u); // periodic: count + 2 order - 1

    // Exchanged U and V: the copy's counts, forms and knot counts.
    surface->SetSwapUVOnWrite(true);
    tree = Tree({NodeOf(surface)});
    // The block pointer belonged to the tree that was just replaced, so it has to be looked up
    // again.
    block = ModelBlockOf(tree.get());
    EXPECT_EQ(ValuesAt(block, {"Dimensions"}), (Texts{"3", "4"}));
    EXPECT_EQ(ValuesAt(block, {"Form"}), (Texts{"Periodic", "Open"}));
    EXPECT_EQ(ValuesAt(block, {"NurbOrder"}), (Texts{"2", "3"}));
    EXPECT_EQ(ValuesAt(block, {"KnotVectorU"}).size(), vKnots);
    EXPECT_EQ(ValuesAt(block, {"KnotVectorV"}).size(), uKnots);
    // The exchange happens on a copy, so the surface in the scene keeps its 4 points in U.
    EXPECT_EQ(surface->GetUCount(), 4);
}

TEST_F(WriterZyn5GeometryTest, ExchangedNurbsReadBackAsTheConvertedCopy) {
    NZynNurb* surface = manager->CreateNurb();
    NZynNode* node = AddNode("Flipped");
    node->SetNodeAttribute(surface);
    surface->SetOrder(3, 2);
    surface->InitControlPoints(4, 2, 3, 2);
    for (int i = 0; i < 12; ++i) {
        surface->GetControlPoints()[i] = NZynVector4(i, i * 0.5, -i, 1.0 + 0.25 * i);
    }
    // Only the U knots are set. After the exchange they are the V knots of the copy, which is why
    // the V knot vector is the one compared at the end.
    for (int i = 0; i < surface->GetUKnotCount(); ++i) {
        surface->GetUKnotVector()[i] = i * 0.25;
    }
    surface->SetSwapUVOnWrite(true);
    image = LegacyRunImage({node}, options, nullptr);
    // The expected surface: the converter's copy, which the writer wrote in place of the surface.
    NZynGeometryConverter* converter = manager->CreateGeometryConverter();
    // The flags must ask for the same conversion as the surface's write settings: U and V
    // exchanged and nothing else. The surface was not changed by the write, so converting it
    // afterwards gives the same result.
    NZynNurb* copy = converter->ConvertNurbsForWrite(surface, true, false);
    manager->DestroyGeometryConverter(converter);
    ASSERT_NE(copy, nullptr);
    LegacyReadBack back(image);
    auto* read = back.AttributeOf<NZynNurb>("Flipped");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetUCount(), copy->GetUCount());
    EXPECT_EQ(read->GetVCount(), copy->GetVCount());
    EXPECT_EQ(read->GetUOrder(), copy->GetUOrder());
    ASSERT_EQ(read->GetControlPointsCount(), copy->GetControlPointsCount());
    for (int i = 0; i < copy->GetControlPointsCount(); ++i) {
        for (int c = 0; c < 4; ++c) {
            // Exact equality is possible because the points are multiples of a quarter and the
            // binary image keeps them without rounding.
            EXPECT_EQ(read->GetControlPoints()[i][c], copy->GetControlPoints()[i][c]) << i << " " << c;
        }
    }
    ASSERT_EQ(read->GetVKnotCount(), copy->GetVKnotCount());
    for (int i = 0; i < copy->GetVKnotCount(); ++i) {
        EXPECT_EQ(read->GetVKnotVector()[i], copy->GetVKnotVector()[i]) << i;
    }
    // The converter returned a separate object that hangs on no node, so the test destroys it
    // itself.
    manager->DestroyNodeAttribute(copy);
}

// The file has the pivot already applied to the points. The mesh that is read must therefore match
// the source points after the transform and not the source points themselves.
TEST_F(WriterZyn5GeometryTest, MeshThroughARotatedPivotReadsBackTransformed) {
    NZynMesh* mesh = Strip("Pivoted", 1);
    NZynLayerElementNormal* normals = mesh->GetLayer(0)->GetOrCreateNormals();
    normals->SetMappingMode(MappingByVertice);
    normals->SetReferenceMode(ReferenceDirect);
    for (int i = 0; i < 4; ++i) {
        normals->GetDirectArray().Add(NZynVector4(0.0, 0.0, 1.0, 0.0));
    }
    NZynMatrix pivot;
    pivot.SetTRS(NZynVector4(1.0, 2.0, 3.0, 1.0), NZynVector4(90.0, 0.0, 0.0, 0.0),
                 NZynVector4(2.0, 2.0, 2.0, 1.0));
    mesh->SetPivot(pivot);
    LegacyReadBack back(LegacyRunImage({NodeOf(mesh)}, options, nullptr));
    auto* read = back.AttributeOf<NZynMesh>("Pivoted");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetControlPointsCount(), 4);
    for (int i = 0; i < 4; ++i) {
        double expected[3];
        NZynPivotTransform{pivot}(mesh->GetControlPoints()[i], expected);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(read->GetControlPoints()[i][c], expected[c], 1e-12) << i << " " << c;
        }
    }
    // (0, 0, 1) turned 90 degrees about x, neither scaled nor moved.
    NZynLayerElementNormal* readNormals = read->GetLayer(0)->GetNormals();
    ASSERT_NE(readNormals, nullptr);
    ASSERT_EQ(readNormals->GetDirectArray().GetCount(), 4);
    const NZynVector4& turned = readNormals->GetDirectArray()[0];
    EXPECT_NEAR(turned[0], 0.0, 1e-12);
    // The sign is left open, so the test accepts either sense of rotation about x. The length of 1
    // shows that the scale of 2 was not applied.
    EXPECT_NEAR(std::fabs(turned[1]), 1.0, 1e-12);
    EXPECT_NEAR(turned[2], 0.0, 1e-12);
}

TEST_F(WriterZyn5GeometryTest, PatchesOfEveryTypeReadBack) {
    std::vector<NZynNode*> nodes;
    for (int type = 0; type <= 4; ++type) {
        NZynPatch* patch = manager->CreatePatch();
        nodes.push_back(AddNode(("Patch" + std::to_string(type)).c_str()));
        nodes.back()->SetNodeAttribute(patch);
        const int count = type == 0 ? 4 : 3;
        // The V type is one ahead of the U type and wraps at 5, so the five patches cover each
        // type in both directions. Type 4 gives "Linear" in U and "Bezier" in V.
        patch->InitControlPoints(count, type, count, (type + 1) % 5);
        for (int i = 0; i < count * count; ++i) {
            patch->GetControlPoints()[i] = NZynVector4(i % count, i / count, 0.125 * i, 1.0);
        }
        // Even types are closed in U and odd ones in V, never in both, so exchanged flags would
        // show up as a difference.
        patch->SetClosed(type % 2 == 0, type % 2 == 1);
        patch->SetUCapped(true, false);
        patch->SetVCapped(false, true);
        patch->SetStep(3 + type, 9);
    }
    ExpectReadBackEqual(nodes);
    // This parses the image that ExpectReadBackEqual has just stored, so the names are checked in
    // the same bytes that were read back.
    auto tree = TreeOfImage(image);
    EXPECT_EQ(ValuesAt(ModelBlockOf(tree.get(), 0), {"PatchType"}), (Texts{"Bezier", "BezierQuadric"}));
    EXPECT_EQ(ValuesAt(ModelBlockOf(tree.get(), 0), {"PatchVersion"}), Texts{"100"});
    EXPECT_EQ(ValuesAt(ModelBlockOf(tree.get(), 4), {"PatchType"}), (Texts{"Linear", "Bezier"}));
}

TEST_F(WriterZyn5GeometryTest, PatchTypeOutsideTheTableIsWrittenLinear) {
    // Both values stay, so that the reader does not take the V type for the U type.
    NZynPatch* patch = manager->CreatePatch();
    AddNode("Odd")->SetNodeAttribute(patch);
    // The U type 7 lies outside the known types 0 to 4, while the V type 1 is valid and must stay
    // in second place.
    patch->InitControlPoints(2, 7, 2, 1);
    auto tree = Tree({NodeOf(patch)});
    EXPECT_EQ(ValuesAt(ModelBlockOf(tree.get()), {"PatchType"}), (Texts{"Linear", "BezierQuadric"}));
    LegacyReadBack back(image);
    auto* read = back.AttributeOf<NZynPatch>("Odd");
    ASSERT_NE(read, nullptr);
    // The original 7 does not survive: the reader sees "Linear" and gives type 4.
    EXPECT_EQ(read->GetUType(), 4);
    EXPECT_EQ(read->GetVType(), 1);
}

// ---- Materials, textures, links, shapes ----

TEST_F(WriterZyn5GeometryTest, TextureBlockFieldByField) {
    NZynMesh* mesh = Strip("Wall", 1);
    NZynTexture* texture = manager->CreateTexture("Brick");
    mesh->AddTexture(texture);
    // GetType returns a reference, and assigning to it sets the type text.
    texture->GetType() = "TextureVideoClip";
    texture->SetMediaName("Video::brick");
    texture->SetTranslationUV(0.5, 0.25);
    texture->SetScaleUV(2.0, 4.0);
    texture->SetRotationUVW(10.0, 20.0, 30.0);
    texture->SetUVTranslation(NZynVector2(0.125, 0.375));
    texture->SetUVScaling(NZynVector2(3.0, 5.0));
    texture->SetDefaultAlpha(0.75);
    texture->SetAlphaSource(1);
    // The record holds the second and third values in exchanged places: 1, 2, 3, 4 is expected as
    // 1, 3, 2, 4 below. Four different numbers are needed to see this.
    texture->SetCropping(1, 2, 3, 4);
    texture->SetMappingType(3);
    texture->SetPlanarMappingNormal(2);
    texture->SetSwapUV(true);
    texture->SetMaterialMode(1);
    texture->SetTextureUse(5);
    texture->SetWrapMode(1, 0);
    texture->SetBlendMode(2);
    auto tree = Tree({NodeOf(mesh)});
    const FieldTree* block = ModelBlockOf(tree.get());
    EXPECT_EQ(ValuesAt(block, {"Texture"}), Texts{"Texture::Brick"});
    const FieldTree* fields = block->Find("Texture")->block.get();
    const struct {
        const char* field;
        Texts values;
    } rows[] = {
        {"Type", {"TextureVideoClip"}},
        {"Version", {"202"}},
        {"TextureName", {"Texture::Brick"}},
        {"Media", {"Video::brick"}},
        {"Translation", {"0.5", "0.25"}},
        {"Scaling", {"2", "4"}},
        {"ModelUVTranslation", {"0.125", "0.375"}},
        {"ModelUVScaling", {"3", "5"}},
        {"Rotation", {"10", "20", "30"}},
        {"TextureAlpha", {"0.75"}},
        {"Texture_Alpha_Source", {"RGB_Intensity"}},
        {"Cropping", {"1", "3", "2", "4"}},
        {"Texture_Mapping_Type", {"Cylindrical"}},
        {"Texture_Planar_Mapping_Normal", {"Z"}},
        {"SwapUV", {"1"}},
        {"MaterialMode", {"1"}},
        {"TextureUse", {"BumpNormalMap"}},
        {"WrapU", {"1"}},
        {"WrapV", {"0"}},
        {"BlendMode", {"2"}},
        {"AnimatedProperty", {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ValuesAt(fields, {row.field}), row.values) << row.field;
    }
    // The name tables, value by value.
    const struct {
        // A pointer to the setter lets one loop run all four tables. To cover a new name, add its
        // value to the table of its field.
        void (NZynTexture::*set)(int);
        const char* field;
        std::vector<std::pair<int, const char*>> names;
    } tables[] = {
        {&NZynTexture::SetMappingType,
         "Texture_Mapping_Type",
         {{0, "None"},
          {1, "Planar"},
          {2, "Spherical"},
          {3, "Cylindrical"},
          {4, "Box"},
          {5, "Face"},
          {6, "UV"},
          {7, "Environment"}}},
        {&NZynTexture::SetPlanarMappingNormal,
         "Texture_Planar_Mapping_Normal",
         {{0, "X"}, {1, "Y"}, {2, "Z"}}},
        {&NZynTexture::SetTextureUse,
         "TextureUse",
         {{0, "Standard"},
          {1, "ShadowMap"},
          {2, "LightMap"},
          {3, "SphericalReflexionMap"},
          {4, "SphereReflexionMap"},
          {5, "BumpNormalMap"}}},
        {&NZynTexture::SetAlphaSource,
         "Texture_Alpha_Source",
         {{0, "None"}, {1, "RGB_Intensity"}, {2, "Alpha_Black"}}},
    };
    for (const auto& table : tables) {
        for (const auto& [value, name] : table.names) {
            (texture->*table.set)(value);
            // The same texture is written again after each change. Setting one field leaves the
            // others alone, so the tables do not disturb each other.
            tree = Tree({NodeOf(mesh)});
            EXPECT_EQ(ValuesAt(ModelBlockOf(tree.get())->Find("Texture")->block.get(), {table.field}),
                      Texts{name})
                << table.field << " " << value;
        }
    }
}

TEST_F(WriterZyn5GeometryTest, MaterialBlockFieldByFieldAndShininessReadsBack) {
    NZynMesh* mesh = Strip("Ball", 1);
    NZynMaterial* material = manager->CreateMaterial("Chrome");
    mesh->AddMaterial(material);
    // The name is given with a capital on purpose: the file holds it in lower case, and the
    // material that is read keeps that form, as the last check shows.
    material->SetShadingModel("Phong");
    material->SetDefaultAmbient(NZynColor(0.125, 0.25, 0.375, 1.0));
    material->SetDefaultDiffuse(NZynColor(0.5, 0.625, 0.75, 1.0));
    material->SetDefaultSpecular(NZynColor(0.875, 1.0, 0.0625, 1.0));
    material->SetDefaultEmissive(NZynColor(0.25, 0.5, 0.75, 1.0));
    // The file holds shininess on a scale a hundred times larger, so 0.5 is written as 50 and must
    // come back as 0.5. The check on the read value allows for rounding in that conversion, while
    // opacity and reflectivity are compared exactly.
    material->SetDefaultShininess(0.5);
    material->SetDefaultOpacity(0.875);
    material->SetDefaultReflectivity(0.125);
    auto tree = Tree({NodeOf(mesh)});
    const FieldTree* fields = ModelBlockOf(tree.get())->Find("Material")->block.get();
    EXPECT_EQ(ValuesAt(ModelBlockOf(tree.get()), {"Material"}), Texts{"Material::Chrome"});
    const struct {
        const char* field;
        Texts values;
    } rows[] = {
        {"Version", {"100"}},
        {"ShadingModel", {"phong"}},
        {"Ambient", {"0.125", "0.25", "0.375"}},
        {"Diffuse", {"0.5", "0.625", "0.75"}},
        {"Specular", {"0.875", "1", "0.0625"}},
        {"Emissive", {"0.25", "0.5", "0.75"}},
        {"Shininess", {"50"}},
        {"Alpha", {"0.875"}},
        {"Reflectivity", {"0.125"}},
        {"Animated", {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ValuesAt(fields, {row.field}), row.values) << row.field;
    }
    LegacyReadBack back(image);
    auto* read = back.AttributeOf<NZynMesh>("Ball");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetMaterialCount(0), 1);
    NZynMaterial* readMaterial = read->GetMaterial(0, 0);
    EXPECT_NEAR(readMaterial->GetDefaultShininess(), 0.5, 1e-12);
    EXPECT_EQ(readMaterial->GetDefaultOpacity(), 0.875);
    EXPECT_EQ(readMaterial->GetDefaultReflectivity(), 0.125);
    NZynColor emissive;
    readMaterial->GetDefaultEmissive(emissive);
    EXPECT_EQ(emissive[2], 0.75);
    EXPECT_STREQ(readMaterial->GetShadingModel(), "phong");
}

TEST_F(WriterZyn5GeometryTest, AnimatedChannelsOfTexturesAndMaterials) {
    NZynMesh* mesh = Strip("Animated", 1);
    NZynMaterial* material = manager->CreateMaterial("Glow");
    NZynTexture* texture = manager->CreateTexture("Flicker");
    mesh->AddMaterial(material);
    mesh->AddTexture(texture);
    ASSERT_TRUE(scene->AddTake("Take 001"));
    // One key at one second is enough to make a channel count as animated. Take node 1 is the take
    // added above. The ASSERT inside returns from the lambda only, and a null component stands for
    // a channel without X, Y and Z parts.
    auto animate = [](NZynTakeNodeContainer* object, const char* channel, const char* component) {
        NFCurve* curve = object->GetTakeNode(1)->GetCurve(nullptr, channel, component);
        ASSERT_NE(curve, nullptr) << channel;
        NFCurveKey key;
        key.Set(NTime(NTime::TicksPerSecond), 0.5f);
        curve->KeyAdd(NTime(NTime::TicksPerSecond), key);
    };
    struct Step {
        bool texture;
        const char* channel;
        const char* component;
        Texts listed;
    };
    // The steps build on each other because earlier keys stay, with separate lists for the texture
    // and the material. The writer's order is fixed and does not follow the order of keying:
    // Translation is keyed third but listed first.
    const Step steps[] = {
        {true, "Scaling", "Y", {"Scaling"}},
        {true, "Alpha", nullptr, {"Scaling", "Alpha"}},
        {true, "Translation", "Z", {"Translation", "Scaling", "Alpha"}},
        {false, "Shininess", nullptr, {"Shininess"}},
        {false, "Ambient", "X", {"Ambient", "Shininess"}},
        {false, "Opacity", nullptr, {"Ambient", "Opacity", "Shininess"}},
        {false, "Emissive", "Z", {"Emissive", "Ambient", "Opacity", "Shininess"}},
        {false, "Reflectivity", nullptr, {"Emissive", "Ambient", "Opacity", "Reflectivity", "Shininess"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.channel);
        // The cast gives both branches of the conditional a common type; without it, texture and
        // material pointers have none and the line does not compile.
        animate(step.texture ? static_cast<NZynTakeNodeContainer*>(texture) : material, step.channel,
                step.component);
        // The channels have to be collected again after each new key and before the write, because
        // the writer gets its list from this object.
        CollectAnimatedChannels(scene, channels);
        auto tree = Tree({NodeOf(mesh)});
        const FieldTree* fields =
            ModelBlockOf(tree.get())->Find(step.texture ? "Texture" : "Material")->block.get();
        EXPECT_EQ(ValuesAt(fields, {"AnimatedProperty"}), step.listed);
        EXPECT_EQ(ValuesAt(fields, {"Animated"}), step.listed);
    }
    FreeAnimatedChannels(channels);
    EXPECT_TRUE(channels.textures.empty());
    EXPECT_TRUE(channels.materials.empty());
    auto tree = Tree({NodeOf(mesh)});
    // The curves are still in the scene, but the freed list is empty. This shows that the record
    // depends on the collected channels and not on the curves themselves.
    EXPECT_EQ(ModelBlockOf(tree.get())->Find("Material")->block->Count("Animated"), 0u);
}

TEST_F(WriterZyn5GeometryTest, LinksReadBackWithTheirMatricesAndRecordTheirNames) {
    NZynNode* bone = AddNode("Bone");
    NZynNode* associate = AddNode("Associate");
    NZynMesh* mesh = Strip("Skin", 2);
    NZynCluster* cluster = manager->CreateCluster();
    cluster->SetLink(bone);
    // Mode 0 is the default and is written by leaving "Mode" out; mode 1 further down is written
    // as "Additive".
    cluster->SetLinkMode(0);
    cluster->SetUserData("Id", "Data");
    cluster->AddControlPointIndex(1, 0.25);
    cluster->AddControlPointIndex(4, 0.75);
    cluster->SetTransformTranslation(NZynVector4(4.0, 6.0, 8.0, 1.0));
    cluster->SetTransformRotation(NZynVector4(10.0, 20.0, 30.0, 0.0));
    cluster->SetTransformLinkTranslation(NZynVector4(1.0, 2.0, 3.0, 1.0));
    cluster->SetTransformLinkRotation(NZynVector4(0.0, 45.0, 0.0, 0.0));
    cluster->SetTransformLinkScaling(NZynVector4(2.0, 2.0, 2.0, 1.0));
    cluster->SetAssociateModel(associate);
    cluster->SetTransformAssociateModelTranslation(NZynVector4(0.0, 5.0, 0.0, 1.0));
    cluster->SetTransformParentTranslation(NZynVector4(0.0, 0.0, 9.0, 1.0));
    mesh->AddCluster(cluster);
    // A cluster without link node writes nothing; the next one follows.
    NZynCluster* unlinked = manager->CreateCluster();
    unlinked->AddControlPointIndex(0, 1.0);
    mesh->AddCluster(unlinked);
    NZynCluster* additive = manager->CreateCluster();
    additive->SetLink(associate);
    additive->SetLinkMode(1);
    additive->AddControlPointIndex(2, 0.5);
    mesh->AddCluster(additive);
    // The link was set before this change of name. The file must hold the name the node has when
    // it is written, not the one it had when it was linked.
    bone->SetName("Model::Renamed");

    auto tree = Tree({bone, associate, NodeOf(mesh)});
    const FieldTree* block = ModelBlockOf(tree.get(), 2);
    ASSERT_EQ(block->Count("Link"), 2u);
    EXPECT_EQ(ValueTexts(block->Find("Link", 0)), Texts{"Model::Renamed"});
    EXPECT_EQ(ValueTexts(block->Find("Link", 1)), Texts{"Model::Associate"});
    const FieldTree* first = block->Find("Link", 0)->block.get();
    EXPECT_EQ(first->Count("Mode"), 0u);
    EXPECT_EQ(ValuesAt(first, {"UserData"}), (Texts{"Id", "Data"}));
    EXPECT_EQ(ValuesAt(first, {"Indexes"}), (Texts{"1", "4"}));
    EXPECT_EQ(ValuesAt(first, {"Weights"}), (Texts{"0.25", "0.75"}));
    EXPECT_EQ(ValuesAt(first, {"AssociateModel"}), Texts{"Model::Associate"});
    // The associate and parent records depend on what was set on the cluster. The second link has
    // neither, which the checks below confirm.
    EXPECT_EQ(ValuesAt(first, {"TransformParent"}).size(), 16u);
    EXPECT_EQ(ValuesAt(block->Find("Link", 1)->block.get(), {"Mode"}), Texts{"Additive"});
    EXPECT_EQ(block->Find("Link", 1)->block->Count("AssociateModel"), 0u);
    EXPECT_EQ(block->Find("Link", 1)->block->Count("TransformParent"), 0u);
    // The names written are recorded in the cluster, the link kept.
    EXPECT_STREQ(cluster->GetLinkName().Buffer(), "Model::Renamed");
    EXPECT_EQ(cluster->GetLink(), bone);
    EXPECT_EQ(cluster->GetAssociateModel(), associate);

    LegacyReadBack back(image);
    ASSERT_TRUE(back.readOk);
    auto* read = back.AttributeOf<NZynMesh>("Skin");
    ASSERT_NE(read, nullptr);
    // Three clusters were added and two come back, so the additive one moves from index 2 to index
    // 1.
    ASSERT_EQ(read->GetClusterCount(), 2);
    NZynCluster* readCluster = read->GetCluster(0);
    // The link must point to the node of the scene that was read. It is found there without the
    // "Model::" prefix that the file uses.
    EXPECT_EQ(readCluster->GetLink(), back.Find("Renamed"));
    EXPECT_EQ(readCluster->GetLinkMode(), 0);
    EXPECT_EQ(read->GetCluster(1)->GetLinkMode(), 1);
    const struct {
        const char* what;
        // Pointers to the getters let one loop compare all four matrices.
        NZynMatrix (NZynCluster::*get)() const;
    } matrices[] = {{"transform", &NZynCluster::GetTransformMatrix},
                    {"link", &NZynCluster::GetTransformLinkMatrix},
                    {"associate", &NZynCluster::GetTransformAssociateModelMatrix},
                    {"parent", &NZynCluster::GetTransformParentMatrix}};
    for (const auto& m : matrices) {
        NZynMatrix expected = (cluster->*m.get)();
        NZynMatrix actual = (readCluster->*m.get)();
        for (int i = 0; i < 16; ++i) {
            // The tolerance allows for rounding, since the matrices are built from angles and some
            // are rebuilt from the values in the file.
            EXPECT_NEAR(static_cast<const double*>(actual)[i], static_cast<const double*>(expected)[i], 1e-9)
                << m.what << " " << i;
        }
    }
}

TEST_F(WriterZyn5GeometryTest, ShapesReadBackAndAShapeOfAnotherCountIsReported) {
    NZynMesh* mesh = Strip("Face", 1);
    NZynShape* smile = manager->CreateShape();
    smile->InitControlPoints(4);
    for (int i = 0; i < 4; ++i) {
        smile->GetControlPoints()[i] = mesh->GetControlPoints()[i];
    }
    // One point moves from (1, 0, 0.5) to (2, -1, 0.5), and the other three stay equal to the
    // mesh. The shape differs from its base in that point alone.
    smile->GetControlPoints()[2] = NZynVector4(2.0, -1.0, 0.5, 0.0);
    mesh->AddShape(smile, "Smile");
    // This runs before the second shape is added, because that shape is replaced by zeros in the
    // file and could not read back equal.
    ExpectReadBackEqual({NodeOf(mesh)});

    NZynShape* other = manager->CreateShape();
    other->InitControlPoints(3);
    mesh->AddShape(other, "Other");
    // Collects the status messages of the write, so the test can check their text and their
    // number.
    class Owner : public NIOBase {
    public:
        explicit Owner(NZynObjectManager* manager) : NIOBase(manager) {}
        void ReportStatus(int, const char* text, const char* detail, float) override {
            // A null text or detail is turned into an empty string, because building a std::string
            // from a null pointer is undefined.
            messages.push_back(std::string(text != nullptr ? text : "") + "|" +
                               (detail != nullptr ? detail : ""));
        }
        std::vector<std::string> messages;
    } owner(manager);
    auto tree = Tree({NodeOf(mesh)}, &owner);
    const FieldTree* block = ModelBlockOf(tree.get());
    // The shape with 3 points on a mesh of 4 still gets its block, with its name, index 0 and a
    // zero offset. The number of shapes in the file therefore stays the same as in the scene.
    ASSERT_EQ(block->Count("Shape"), 2u);
    EXPECT_EQ(ValueTexts(block->Find("Shape", 1)), Texts{"Other"});
    const FieldTree* zero = block->Find("Shape", 1)->block.get();
    EXPECT_EQ(ValuesAt(zero, {"Indexes"}), Texts{"0"});
    EXPECT_EQ(ValuesAt(zero, {"Vertices"}), (Texts{"0", "0", "0"}));
    EXPECT_EQ(ValuesAt(zero, {"Normals"}), (Texts{"0", "0", "0"}));
    // Comparing the whole list also shows that the fitting shape "Smile" caused no message. The
    // text ends with the shape's name, and the detail names the node.
    EXPECT_EQ(owner.messages, std::vector<std::string>{std::string(NWriterZyn5Runs::TextShapeCountDiffers) +
                                                       "Other|Model::Face"});
}

// Compares the ASCII output character by character, indentation and spacing included, so a change
// in the order or form of any record shows up here.
TEST_F(WriterZyn5GeometryTest, GoldenAsciiOfASmallMesh) {
    NZynMesh* mesh = manager->CreateMesh();
    AddNode("Tri")->SetNodeAttribute(mesh);
    mesh->InitControlPoints(3);
    // Point 0 is left as InitControlPoints made it and is expected as 0,0,0. The fourth component
    // is not written for a mesh, so three points give nine numbers.
    mesh->GetControlPoints()[1] = NZynVector4(1.0, 0.0, 0.0, 0.0);
    mesh->GetControlPoints()[2] = NZynVector4(0.0, 1.0, 0.0, 0.0);
    mesh->BeginPolygon();
    for (int v : {0, 1, 2}) {
        mesh->AddPolygon(v);
    }
    // The last argument selects ASCII; Tree passes false there and gets the binary form.
    Bytes text = LegacyRunImage({NodeOf(mesh)}, options, nullptr, true);
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "; ZYN 5.0.0 project file\n"
              "Model: \"Model::Tri\" {\n"
              "    GeometryVersion: 123\n"
              "    Vertices: 0,0,0,1,0,0,0,1,0\n"
              "    MaterialAssignation: \"AllSame\"\n"
              "    Materials: 0\n"
              "    PolygonVertexIndex: 0,1,-3\n"
              "    GeometryUVInfo:  {\n"
              "        Version: 240\n"
              "        MappingInformationType: \"NoMappingInformation\"\n"
              "    }\n"
              "}\n");
}

} // namespace
