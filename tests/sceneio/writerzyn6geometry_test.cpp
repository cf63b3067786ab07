// Tests of the version-6 writer's geometry and scene objects: mesh points and polygons, layer elements and
// the layer table, material and texture positions, NURBS surfaces and patches, shapes, deformers from the
// skin step, and videos with their embedded content.
#include <cmath>
#include <filesystem>
#include <random>

#include "attributes/camera.h"
#include "attributes/cluster.h"
#include "attributes/deformer.h"
#include "attributes/layer.h"
#include "attributes/light.h"
#include "attributes/material.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/shape.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "foundation/matrix.h"
#include "sceneio/image.h"
#include "sceneio/mediahandler.h"
#include "writerzyn5fixture.h"
#include "writerzyn6fixture.h"

namespace {

// The attribute fields of the first model of a binary image.
const FieldTree* FirstModel(const FieldTree& tree) {
    // Block gives null both for an absent record and for a record without a block, so a caller has
    // to check the result before using it. The tree is taken by reference: the caller's pointer
    // from TreeOfImage must be non-null and must outlive the returned pointer, which points into
    // that tree.
    const FieldTree* objects = Block(tree, ZynScene::Objects);
    return objects != nullptr ? Block(*objects, "Model") : nullptr;
}

// An absent record gives an empty vector, so a comparison with expected values fails instead of
// reading through null. Values typed D or F come from the real member and the others from the
// integer member, because ReadFieldTree fills just one of the two; a text value therefore comes
// out as 0.
std::vector<double> Doubles(const FieldTree::Entry* entry) {
    std::vector<double> values;
    if (entry != nullptr) {
        for (const FieldValue& value : entry->values) {
            values.push_back(value.type == 'D' || value.type == 'F' ? value.real
                                                                    : static_cast<double>(value.integer));
        }
    }
    return values;
}

// Takes the integer member without looking at the type, so it suits records of types I, L and C. A
// real value would come out as 0, since its number lies in the other member. An absent record
// gives an empty vector.
std::vector<int64_t> Ints(const FieldTree::Entry* entry) {
    std::vector<int64_t> values;
    if (entry != nullptr) {
        for (const FieldValue& value : entry->values) {
            values.push_back(value.integer);
        }
    }
    return values;
}

class GeometryTest : public WriterTest {
protected:
    // The node goes under the scene's root, and the tests count on the order of these calls: the
    // first node added is read back as "Model" instance 0, the next as instance 1. nodeOut is for
    // tests that connect materials to the node themselves.
    NZynMesh* AddMesh(const char* name, NZynNode** nodeOut = nullptr) {
        NZynNode* node = AddNode(name);
        NZynMesh* mesh = manager->CreateMesh();
        node->SetNodeAttribute(mesh);
        if (nodeOut != nullptr) {
            *nodeOut = node;
        }
        return mesh;
    }
    // A mesh of one triangle over three points, with that many empty layers.
    NZynMesh* AddTriangle(const char* name, int layers, NZynNode** nodeOut = nullptr) {
        NZynMesh* mesh = AddMesh(name, nodeOut);
        mesh->InitControlPoints(3);
        mesh->BeginPolygon();
        for (int index : {0, 1, 2}) {
            mesh->AddPolygon(index);
        }
        // The layers get the indices 0 to layers - 1 and must exist before a test calls GetLayer
        // on them. With 0 the mesh stays without layers.
        for (int l = 0; l < layers; ++l) {
            mesh->CreateLayer();
        }
        return mesh;
    }
};

// Two rules of the mesh records are checked together: points are written with the pivot applied,
// three numbers to a point, and polygons lie end to end in one index list without a separate list
// of sizes.
TEST_F(GeometryTest, MeshPointsThroughThePivotAndComplementedPolygonEnds) {
    NZynMesh* mesh = AddMesh("M");
    mesh->InitControlPoints(5);
    for (int i = 0; i < 5; ++i) {
        mesh->GetControlPoints()[i] = NZynVector4(i, 2.0 * i, 3.0 * i, 1.0);
    }
    NZynMatrix pivot;
    pivot.SetIdentity();
    // Points are row vectors, so the translation sits in row 3. This pivot maps x to 2x + 10 and z
    // to z - 1 and leaves y alone.
    pivot.Set(0, 0, 2.0);
    pivot.Set(3, 0, 10.0);
    pivot.Set(3, 2, -1.0);
    mesh->SetPivot(pivot);
    mesh->BeginPolygon();
    for (int index : {0, 1, 2}) {
        mesh->AddPolygon(index);
    }
    mesh->BeginPolygon();
    for (int index : {2, 1, 3, 4}) {
        mesh->AddPolygon(index);
    }
    auto tree = TreeOfImage(WriteImage());
    const FieldTree* model = FirstModel(*tree);
    ASSERT_NE(model, nullptr);
    // The last index of a polygon is written as -index - 1, which marks where it ends: 2 becomes
    // -3 and 4 becomes -5, so seven values hold a triangle and a quad. Plain negation would not
    // do, because vertex 0 could then not end a polygon; here it would be -1.
    EXPECT_EQ(Ints(model->Find("PolygonVertexIndex")), (std::vector<int64_t>{0, 1, -3, 2, 1, 3, -5}));
    std::vector<double> vertices = Doubles(model->Find("Vertices"));
    ASSERT_EQ(vertices.size(), 15u);
    // Five points of three values make 15, the fourth component being dropped, so point 1 starts
    // at value 3. Its input (1, 2, 3) becomes (12, 2, 2) through the pivot.
    EXPECT_EQ(vertices[3], 2.0 * 1 + 10.0);
    EXPECT_EQ(vertices[4], 2.0);
    EXPECT_EQ(vertices[5], 3.0 - 1.0);
    EXPECT_EQ(Ints(model->Find("GeometryVersion")), std::vector<int64_t>{124});
}

// Arrays far longer than the writer's scratch buffer, with polygons of every size from 0 to 5 ending on both
// sides of its boundaries: the binary file holds every value in order, each polygon's last vertex
// complemented, and the text file the same values.
TEST_F(GeometryTest, LongMeshArraysKeepEveryValueInOrder) {
    constexpr int Points = 20011;
    constexpr int Polygons = 12007;
    constexpr int UVs = 9001;
    NZynMesh* mesh = AddMesh("Long");
    mesh->InitControlPoints(Points);
    for (int i = 0; i < Points; ++i) {
        mesh->GetControlPoints()[i] = NZynVector4(i, 0.5 * i, -0.25 * i, 1.0);
    }
    NZynMatrix pivot;
    pivot.SetIdentity();
    // The pivot is a pure translation along Y. It shifts the expected points by 7 while the
    // normals are expected exactly as the mesh holds them.
    pivot.Set(3, 1, 7.0);
    mesh->SetPivot(pivot);
    mesh->InitMaterialIndices(MeshMappingByPolygon);
    mesh->InitTextureUVMapping(MeshMappingByPolygonVertex);
    for (int u = 0; u < UVs; ++u) {
        mesh->AddTextureUV(NZynVector2(u, -u));
    }
    mesh->AddMaterial(manager->CreateMaterial("Only"));
    std::vector<int64_t> vertices;
    std::vector<int64_t> uvIndices;
    std::vector<int64_t> materials;
    for (int p = 0; p < Polygons; ++p) {
        // As 7 leaves 1 when divided by 6, the size is p % 6: 0, 1, 2, 3, 4, 5 and again from 0.
        // The varying sizes keep the polygon ends from falling at regular distances in the index
        // list.
        const int size = (p * 7) % 6; // 0 .. 5
        mesh->BeginPolygon(p % 3 == 0 ? 0 : -1);
        // One entry is noted for each polygon, also for one of size 0, because the mapping is by
        // polygon. The list thus has 12007 entries, 0 for every third polygon and -1 for the
        // others.
        materials.push_back(p % 3 == 0 ? 0 : -1);
        for (int v = 0; v < size; ++v) {
            // The remainders keep both indices inside their arrays: points stay below 20011 and
            // UVs below 9001, which the sum p + v passes in later polygons. The factors make
            // neighbouring values differ, so a value lost or swapped at a buffer boundary shows
            // up.
            const int index = (p * 13 + v * 101) % Points;
            const int uv = (p + v) % UVs;
            mesh->AddPolygon(index, uv);
            // The expected list is built with the same end mark as the file. Polygon 1 has one
            // vertex, 13, and gives -14; polygon 2 gives 26, -128. A polygon of size 0 never
            // enters this loop and leaves nothing in the index list.
            vertices.push_back(v == size - 1 ? -index - 1 : index);
            uvIndices.push_back(uv);
        }
        mesh->EndPolygon();
    }
    // Guards the test's own premise. Six polygons bring 0 + 1 + 2 + 3 + 4 + 5 = 15 vertices, and
    // 2001 such groups plus one empty polygon give 30015, above the 24576 asked for. Lowering
    // Polygons too far would trip this line.
    ASSERT_GT(vertices.size(), 3u * 8192u);
    // Has to follow the last polygon, since the normals are derived from the finished mesh. The
    // expected values are then copied from the mesh, one normal of three components per control
    // point.
    mesh->ComputeVertexNormals();
    std::vector<double> points;
    std::vector<double> normals;
    for (int i = 0; i < Points; ++i) {
        // The pivot's effect is worked out by hand here: point 2 is (2, 1, -0.5) in the mesh and
        // (2, 8, -0.5) in the file.
        for (double value : {double(i), 0.5 * i + 7.0, -0.25 * i}) {
            points.push_back(value);
        }
        for (int c = 0; c < 3; ++c) {
            normals.push_back(mesh->GetNormals()[i][c]);
        }
    }
    std::vector<double> uvs;
    for (int u = 0; u < UVs; ++u) {
        uvs.push_back(u);
        uvs.push_back(-u);
    }
    const Bytes binary = WriteImage(NSceneWriter::ModeBinary);
    // The tree serves twice: it is compared with the expected arrays, and later it tells
    // CompareWithTree the type by which each value of the text file is to be read.
    auto tree = TreeOfImage(binary);
    ASSERT_NE(tree, nullptr);
    const FieldTree* model = FirstModel(*tree);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(Doubles(model->Find("Vertices")), points);
    EXPECT_EQ(Ints(model->Find("PolygonVertexIndex")), vertices);
    const FieldTree::Entry* normalElement = model->Find("LayerElementNormal");
    ASSERT_NE(normalElement, nullptr);
    EXPECT_EQ(Doubles(normalElement->block->Find("Normals")), normals);
    const FieldTree::Entry* uvElement = model->Find("LayerElementUV");
    ASSERT_NE(uvElement, nullptr);
    EXPECT_EQ(Doubles(uvElement->block->Find("UV")), uvs);
    EXPECT_EQ(Ints(uvElement->block->Find("UVIndex")), uvIndices);
    const FieldTree::Entry* materialElement = model->Find("LayerElementMaterial");
    ASSERT_NE(materialElement, nullptr);
    EXPECT_EQ(Ints(materialElement->block->Find("Materials")), materials);
    // The text file read value by value as the binary one types them.
    const Bytes text = WriteImage(NSceneWriter::ModeAscii);
    NZynFile file;
    ASSERT_TRUE(file.OpenMemory(text.data(), static_cast<int64_t>(text.size()), false, false, nullptr));
    ASSERT_TRUE(file.SelectSection(0));
    std::vector<std::string> failures;
    // The three names are left out at the top level only, as CompareWithTree does not hand the
    // ignored set on to nested blocks. A record that differs between two writes but lies deeper
    // would be reported.
    CompareWithTree(file, *tree, "", failures, {"FileId", "CreationTime", "ZYNHeaderExtension"});
    // The streamed part runs only when the expectation fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(failures.empty()) << failures.size() << " differences, the first: " << failures.front();
}

// Points and polygons are independent conditions: a mesh with points but no polygons has
// "Vertices" and "GeometryVersion" without an index list, while a mesh without points has neither
// of the first two.
TEST_F(GeometryTest, MeshWithoutPolygonsAndWithoutPoints) {
    NZynMesh* points = AddMesh("Points");
    points->InitControlPoints(2);
    AddMesh("Empty");
    auto tree = TreeOfImage(WriteImage());
    const FieldTree* objects = Block(*tree, ZynScene::Objects);
    const FieldTree* first = Block(*objects, "Model", 0);
    const FieldTree* second = Block(*objects, "Model", 1);
    EXPECT_EQ(first->Count("Vertices"), 1u);
    EXPECT_EQ(first->Count("PolygonVertexIndex"), 0u);
    EXPECT_EQ(first->Count("GeometryVersion"), 1u);
    EXPECT_EQ(second->Count("Vertices"), 0u);
    EXPECT_EQ(second->Count("GeometryVersion"), 0u);
}

// Layer 0: normals, materials IndexToDirect, UVs Index (not written). Layer 1: nothing written (a Direct
// texture element). Layer 2: a colour element IndexToDirect, renumbered as layer 1 of the table.
TEST_F(GeometryTest, LayerElementsAndTheLayerTable) {
    NZynNode* node = nullptr;
    NZynMesh* mesh = AddTriangle("M", 3, &node);
    NZynMaterial* red = manager->CreateMaterial("Red");
    NZynMaterial* blue = manager->CreateMaterial("Blue");
    NZynMaterial* loose = manager->CreateMaterial("Loose");
    NZynLayer* layer0 = mesh->GetLayer(0);
    NZynLayerElementNormal* normals = layer0->GetOrCreateNormals();
    normals->SetMappingMode(MappingByVertice);
    for (int i = 0; i < 3; ++i) {
        // The three normals differ in length, so a changed order would show. The fourth component
        // is not expected back: three normals give nine values.
        normals->GetDirectArray().Add(NZynVector4(0.0, 0.0, 1.0 + i, 0.0));
    }
    NZynLayerElementMaterial* materials = layer0->GetOrCreateMaterials();
    materials->SetMappingMode(MappingByPolygon);
    materials->SetReferenceMode(ReferenceIndexToDirect);
    // The direct array is in the order red, blue, loose, which is deliberately not the order in
    // which the node is connected to them below. The file must hold connection positions, not
    // these array positions.
    materials->GetDirectArray().Add(red);
    materials->GetDirectArray().Add(blue);
    materials->GetDirectArray().Add(loose);
    // The items name blue, red, no material and loose. With blue connected at position 0, red at 1
    // and loose at 2, the file has to hold 0, 1, -1, 2; copying the index array unchanged would
    // give 1, 0, -1, 2 and fail.
    for (int item : {1, 0, -1, 2}) {
        materials->GetIndexArray().Add(item);
    }
    NZynLayerElementUV* uvs = layer0->GetOrCreateUVs();
    uvs->SetReferenceMode(ReferenceIndex);
    NZynLayerElementTexture* direct = mesh->GetLayer(1)->GetOrCreateTextures();
    direct->SetReferenceMode(ReferenceDirect);
    direct->GetDirectArray().Add(manager->CreateTexture("Stone"));
    NZynLayerElementVertexColor* colors = new NZynLayerElementVertexColor();
    colors->SetMappingMode(MappingByPolygonVertex);
    colors->SetReferenceMode(ReferenceIndexToDirect);
    colors->GetDirectArray().Add(NZynColor(0.5, 0.25, 0.125, 1.0));
    for (int item : {0, 0, 0}) {
        colors->GetIndexArray().Add(item);
    }
    mesh->GetLayer(2)->SetVertexColors(colors);
    // The node draws on blue first, then red; the write's preparation connects "Loose" third.
    node->GetProperties()->ConnectSrc(blue->GetProperties(), 0);
    // The order of the two connections matters: exchanging them would make red 0 and blue 1 and
    // change the expected "Materials" list.
    node->GetProperties()->ConnectSrc(red->GetProperties(), 0);
    auto tree = TreeOfImage(WriteImage());
    const FieldTree* model = FirstModel(*tree);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->Count("LayerElementNormal"), 1u);
    EXPECT_EQ(model->Count("LayerElementUV"), 0u);
    ASSERT_EQ(model->Count("LayerElementMaterial"), 1u);
    EXPECT_EQ(model->Count("LayerElementColor"), 1u);
    const FieldTree::Entry* material = model->Find("LayerElementMaterial");
    // The element record's own value is its index among the written elements of its kind, which
    // the layer table refers to as "TypedIndex".
    EXPECT_EQ(Ints(material), std::vector<int64_t>{0});
    EXPECT_EQ(ValueTexts(material->block->Find("MappingInformationType")),
              std::vector<std::string>{"ByPolygon"});
    EXPECT_EQ(ValueTexts(material->block->Find("ReferenceInformationType")),
              std::vector<std::string>{"IndexToDirect"});
    // Blue is the first connection, red the second, loose the third (connected by the preparation).
    EXPECT_EQ(Ints(material->block->Find("Materials")), (std::vector<int64_t>{0, 1, -1, 2}));
    const FieldTree::Entry* color = model->Find("LayerElementColor");
    EXPECT_EQ(Ints(color), std::vector<int64_t>{0});
    // Colours keep their fourth component, unlike normals. A single colour is stored once and
    // named three times by the index list.
    EXPECT_EQ(Doubles(color->block->Find("Colors")), (std::vector<double>{0.5, 0.25, 0.125, 1.0}));
    EXPECT_EQ(Ints(color->block->Find("ColorIndex")), (std::vector<int64_t>{0, 0, 0}));
    EXPECT_EQ(Doubles(model->Find("LayerElementNormal")->block->Find("Normals")),
              (std::vector<double>{0, 0, 1, 0, 0, 2, 0, 0, 3}));
    // Three mesh layers give two table entries, since the middle one has nothing that is written.
    // The numbers of the entries run on without a gap, so mesh layer 2 appears as 1.
    ASSERT_EQ(model->Count("Layer"), 2u);
    EXPECT_EQ(Ints(model->Find("Layer", 0)), std::vector<int64_t>{0});
    EXPECT_EQ(Ints(model->Find("Layer", 1)), std::vector<int64_t>{1});
    const FieldTree* first = model->Find("Layer", 0)->block.get();
    ASSERT_EQ(first->Count("LayerElement"), 2u);
    EXPECT_EQ(ValueTexts(Block(*first, "LayerElement", 0)->Find("Type")),
              std::vector<std::string>{"LayerElementNormal"});
    EXPECT_EQ(ValueTexts(Block(*first, "LayerElement", 1)->Find("Type")),
              std::vector<std::string>{"LayerElementMaterial"});
    const FieldTree* second = model->Find("Layer", 1)->block.get();
    ASSERT_EQ(second->Count("LayerElement"), 1u);
    EXPECT_EQ(ValueTexts(Block(*second, "LayerElement")->Find("Type")),
              std::vector<std::string>{"LayerElementColor"});
    // The number is counted within the kind and not taken from the layer: this is the first colour
    // element, so it is 0 although it stands in table entry 1.
    EXPECT_EQ(Ints(Block(*second, "LayerElement")->Find("TypedIndex")), std::vector<int64_t>{0});
}

// Typed indices count the elements of a kind that are written: an element left out for its reference mode
// takes no number, so the elements after it read back onto their own layers.
TEST_F(GeometryTest, TypedIndicesCountTheWrittenElements) {
    NZynMesh* mesh = AddTriangle("M", 3);
    NZynTexture* stone = manager->CreateTexture("Stone");
    // Layer 0: a normal (so that the layer is written), a UV by reference Index and a texture by reference
    // Direct (both left out). Layers 1 and 2: a UV and a texture each.
    NZynLayerElementNormal* normals = mesh->GetLayer(0)->GetOrCreateNormals();
    // The normal keeps layer 0 in the table. Without it the layer would have nothing to write and
    // would drop out, and the layers after it would be renumbered, which would hide the case under
    // test.
    normals->SetMappingMode(MappingAllSame);
    normals->GetDirectArray().Add(NZynVector4(0.0, 0.0, 1.0, 0.0));
    mesh->GetLayer(0)->GetOrCreateUVs()->SetReferenceMode(ReferenceIndex);
    NZynLayerElementTexture* direct = mesh->GetLayer(0)->GetOrCreateTextures();
    direct->SetReferenceMode(ReferenceDirect);
    direct->GetDirectArray().Add(stone);
    for (int l : {1, 2}) {
        NZynLayerElementUV* uvs = mesh->GetLayer(l)->GetOrCreateUVs();
        uvs->SetMappingMode(MappingAllSame);
        uvs->SetReferenceMode(ReferenceDirect);
        // The u value depends on the layer, 0.25 on layer 1 and 0.5 on layer 2, so that the
        // read-back below can tell the two elements apart.
        uvs->GetDirectArray().Add(NZynVector2(0.25 * l, 0.5));
        NZynLayerElementTexture* textures = mesh->GetLayer(l)->GetOrCreateTextures();
        textures->SetMappingMode(MappingAllSame);
        textures->SetReferenceMode(ReferenceIndexToDirect);
        textures->GetDirectArray().Add(stone);
        textures->GetIndexArray().Add(0);
    }
    Bytes image = WriteImage();
    auto tree = TreeOfImage(image);
    const FieldTree* model = FirstModel(*tree);
    ASSERT_NE(model, nullptr);
    for (const char* key : {"LayerElementUV", "LayerElementTexture"}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(model->Count(key), 2u);
        EXPECT_EQ(Ints(model->Find(key, 0)), std::vector<int64_t>{0});
        EXPECT_EQ(Ints(model->Find(key, 1)), std::vector<int64_t>{1});
        for (size_t l : {1u, 2u}) {
            const FieldTree* layer = model->Find("Layer", l)->block.get();
            for (size_t e = 0; e < layer->Count("LayerElement"); ++e) {
                const FieldTree* entry = Block(*layer, "LayerElement", e);
                if (ValueTexts(entry->Find("Type")) == std::vector<std::string>{key}) {
                    // The two left-out elements on layer 0 take no number, so layer 1 refers to
                    // element 0 and layer 2 to element 1. Numbering by layer would give 1 and 2,
                    // which would point past the two written elements.
                    EXPECT_EQ(Ints(entry->Find("TypedIndex")),
                              std::vector<int64_t>{static_cast<int64_t>(l - 1)});
                }
            }
        }
    }
    // Reads the same image back into a scene, which checks the numbering from the other side: what
    // matters in the end is that the elements land on the layers they came from.
    zyntest::LegacySceneRead back(image);
    ASSERT_TRUE(back.readOk);
    NZynNode* read = back.scene->GetRootNode()->FindChild("M", true, false);
    // A missing node and an attribute of another kind both end as null here, so the one assertion
    // that follows covers both.
    auto* readMesh = read != nullptr ? dynamic_cast<NZynMesh*>(read->GetNodeAttribute()) : nullptr;
    ASSERT_NE(readMesh, nullptr);
    ASSERT_EQ(readMesh->GetLayerCount(), 3);
    EXPECT_EQ(readMesh->GetLayer(0)->GetUVs(), nullptr);
    for (int l : {1, 2}) {
        NZynLayerElementUV* uvs = readMesh->GetLayer(l)->GetUVs();
        ASSERT_NE(uvs, nullptr) << "layer " << l;
        ASSERT_EQ(uvs->GetDirectArray().GetCount(), 1);
        // Exact comparison is fine, as 0.25 and 0.5 are represented exactly in binary and the file
        // holds doubles.
        EXPECT_EQ(uvs->GetDirectArray()[0][0], 0.25 * l);
        EXPECT_NE(readMesh->GetLayer(l)->GetTextures(), nullptr) << "layer " << l;
    }
}

// Positions against a plain backward search over the node's connections, for random connection orders with
// repeated connections.
TEST_F(GeometryTest, MaterialPositionsMatchABackwardSearch) {
    // The fixed seed makes the run repeatable. The draws are taken from one generator in sequence,
    // so adding or removing a draw changes the cases of the rounds that follow.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        NZynNode* node = nullptr;
        // The rounds add to one scene, which is why node and material names carry the round
        // number, and why the model of a round is looked up by that number further down. Meshes of
        // earlier rounds are written again with each image.
        NZynMesh* mesh = AddMesh(("M" + std::to_string(round)).c_str(), &node);
        mesh->InitControlPoints(1);
        std::vector<NZynMaterial*> made;
        for (int i = 0; i < 6; ++i) {
            made.push_back(
                manager->CreateMaterial(("R" + std::to_string(round) + "_" + std::to_string(i)).c_str()));
        }
        std::vector<NZynMaterial*> order = made;
        std::shuffle(order.begin(), order.end(), random);
        // Some materials are connected a second time: the later connection gives the position.
        for (int again = 0; again < 3; ++again) {
            // Three repeats bring the list to nine connections over six materials. If a material
            // stands at places 2 and 7, its expected position is 7.
            order.push_back(made[random() % made.size()]);
        }
        for (NZynMaterial* material : order) {
            node->GetProperties()->ConnectSrc(material->GetProperties(), 0);
        }
        mesh->CreateLayer();
        NZynLayerElementMaterial* element = mesh->GetLayer(0)->GetOrCreateMaterials();
        element->SetReferenceMode(ReferenceIndexToDirect);
        element->SetMappingMode(MappingAllSame);
        for (NZynMaterial* material : made) {
            element->GetDirectArray().Add(material);
        }
        std::vector<int64_t> expected;
        for (int i = 0; i < 8; ++i) {
            // The remainder runs from 0 to 6, so the item runs from -1 to 5: no material, or one
            // of the six in the direct array.
            int item = static_cast<int>(random() % 7) - 1;
            element->GetIndexArray().Add(item);
            int64_t position = -1;
            if (item >= 0) {
                // The search goes from the end, so the first hit is the latest connection. An item
                // of -1 skips it and stays -1 in the expected list.
                for (int k = static_cast<int>(order.size()) - 1; k >= 0; --k) {
                    if (order[k] == made[item]) {
                        position = k;
                        break;
                    }
                }
            }
            expected.push_back(position);
        }
        auto tree = TreeOfImage(WriteImage());
        const FieldTree* objects = Block(*tree, ZynScene::Objects);
        const FieldTree* model = Block(*objects, "Model", static_cast<size_t>(round));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(Ints(model->Find("LayerElementMaterial")->block->Find("Materials")), expected) << round;
    }
}

// Materials added without a mapping are written as the indexed element a reader rebuilds the list from: the
// whole geometry takes the first index, that of the last material, and the other materials follow in their
// order, so that every one of them is named.
TEST_F(GeometryTest, AMaterialListWithoutMappingNamesTheLastFirstThenTheOthers) {
    // The row is picked by the number of materials. With three, the last one added has index 2 and
    // comes first, then 0 and 1 follow: 2, 0, 1.
    const std::vector<std::vector<int64_t>> expected = {{}, {0}, {1, 0}, {2, 0, 1}};
    for (int count = 0; count < 4; ++count) {
        SCOPED_TRACE(count);
        // Each count needs a fresh scene, because FirstModel would otherwise keep finding the mesh
        // of an earlier pass. TearDown deletes the manager, so no pointer from before may be used
        // after it; the framework's own TearDown then handles the last pair.
        TearDown();
        SetUp();
        NZynMesh* mesh = AddTriangle("Painted", 1);
        for (int m = 0; m < count; ++m) {
            EXPECT_EQ(mesh->AddMaterial(manager->CreateMaterial(("M" + std::to_string(m)).c_str())), m);
        }
        auto tree = TreeOfImage(WriteImage());
        ASSERT_NE(tree, nullptr);
        const FieldTree* model = FirstModel(*tree);
        ASSERT_NE(model, nullptr);
        const FieldTree::Entry* element = model->Find("LayerElementMaterial");
        // Without materials no element is expected at all, rather than one with an empty index
        // list. The layer made by AddTriangle does not change that.
        if (count == 0) {
            EXPECT_EQ(element, nullptr);
            continue;
        }
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(ValueTexts(element->block->Find("MappingInformationType")),
                  std::vector<std::string>{"AllSame"});
        EXPECT_EQ(ValueTexts(element->block->Find("ReferenceInformationType")),
                  std::vector<std::string>{"IndexToDirect"});
        EXPECT_EQ(Ints(element->block->Find("Materials")), expected[static_cast<size_t>(count)]);
    }
}

TEST_F(GeometryTest, NurbsWeightsFormsKnotsAndFlips) {
    NZynNode* node = AddNode("Surface");
    NZynNurb* surface = manager->CreateNurb();
    node->SetNodeAttribute(surface);
    surface->SetOrder(2, 2);
    // Four points in U of form 2 and three in V of form 0, which the file has as "Open" and
    // "Periodic". The forms differ so that an exchange of the two directions can be seen.
    ASSERT_TRUE(surface->InitControlPoints(4, 2, 3, 0));
    for (int i = 0; i < 12; ++i) {
        // Both x and the weight follow from the point's index, so a point can be recognised
        // wherever it ends up: point 5 has x 5 and weight 5.5.
        surface->GetControlPoints()[i] = NZynVector4(i, 0.0, 0.0, 0.5 + i);
    }
    auto tree = TreeOfImage(WriteImage());
    const FieldTree* model = FirstModel(*tree);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(ValueTexts(model->Find("Type")), std::vector<std::string>{"Nurb"});
    EXPECT_EQ(Ints(model->Find("Dimensions")), (std::vector<int64_t>{4, 3}));
    EXPECT_EQ(ValueTexts(model->Find("Form")), (std::vector<std::string>{"Open", "Periodic"}));
    std::vector<double> points = Doubles(model->Find("Points"));
    // Twelve points of four values: unlike mesh vertices, NURBS points keep their weight as the
    // fourth value, so the weight of point i is at 4 * i + 3.
    ASSERT_EQ(points.size(), 48u);
    EXPECT_EQ(points[3], 0.5);
    EXPECT_EQ(points[4 * 5 + 3], 5.5);
    // The knot lengths are compared with the surface's own counts, while the multiplicities have
    // one entry per control point in their direction, four and three.
    EXPECT_EQ(Doubles(model->Find("KnotVectorU")).size(), static_cast<size_t>(surface->GetUKnotCount()));
    EXPECT_EQ(Doubles(model->Find("KnotVectorV")).size(), static_cast<size_t>(surface->GetVKnotCount()));
    EXPECT_EQ(Ints(model->Find("MultiplicityU")).size(), 4u);
    EXPECT_EQ(Ints(model->Find("MultiplicityV")).size(), 3u);

    // A flip writes a converted copy with U and V exchanged; the surface itself is unchanged.
    surface->SetSwapUVOnWrite(true);
    auto flipped = TreeOfImage(WriteImage());
    const FieldTree* flippedModel = FirstModel(*flipped);
    ASSERT_NE(flippedModel, nullptr);
    EXPECT_EQ(Ints(flippedModel->Find("Dimensions")), (std::vector<int64_t>{3, 4}));
    EXPECT_EQ(ValueTexts(flippedModel->Find("Form")), (std::vector<std::string>{"Periodic", "Open"}));
    std::vector<double> moved = Doubles(flippedModel->Find("Points"));
    ASSERT_EQ(moved.size(), 48u);
    // Point (u 1, v 0) of the surface moves to 1 x 3 + 0 with its weight.
    EXPECT_EQ(moved[4 * 3], 1.0);
    // U runs fastest, so the point at u 1, v 0 has index 1 in the surface and weight 0.5 + 1. In
    // the flipped copy a row has three points, which puts it at index 3 and its values at 12 to
    // 15.
    EXPECT_EQ(moved[4 * 3 + 3], 1.5);
    // Shows that the flip was done on the copy: after the exchange the count in U would be 3.
    EXPECT_EQ(surface->GetUCount(), 4);
}

TEST_F(GeometryTest, PatchTypesIncludingOneOutsideTheTable) {
    struct Case {
        int u;
        int v;
        std::vector<std::string> expected;
    };
    // The codes 0 to 3 each have a name of their own; 4 and 9 both come out as "Linear", so an
    // unknown code still yields a name. The U codes differ between the cases because the node
    // names are made from them.
    const Case cases[] = {
        {0, 1, {"Bezier", "BezierQuadric"}}, {2, 3, {"Cardinal", "BSpline"}}, {4, 9, {"Linear", "Linear"}}};
    for (const Case& c : cases) {
        NZynNode* node = AddNode(("P" + std::to_string(c.u)).c_str());
        NZynPatch* patch = manager->CreatePatch();
        node->SetNodeAttribute(patch);
        patch->InitControlPoints(4, c.u, 4, c.v);
    }
    auto tree = TreeOfImage(WriteImage());
    const FieldTree* objects = Block(*tree, ZynScene::Objects);
    for (size_t i = 0; i < 3; ++i) {
        const FieldTree* model = Block(*objects, "Model", i);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(ValueTexts(model->Find("PatchType")), cases[i].expected) << i;
        // Four by four points of three values: patches are written without the weight that NURBS
        // points carry.
        EXPECT_EQ(Doubles(model->Find("Points")).size(), 48u);
        EXPECT_EQ(Ints(model->Find("UCapped")).size(), 2u);
    }
}

TEST_F(GeometryTest, ShapesMovedIdenticalAndOfAnotherCount) {
    NZynMesh* mesh = AddMesh("Base");
    mesh->InitControlPoints(3);
    for (int i = 0; i < 3; ++i) {
        mesh->GetControlPoints()[i] = NZynVector4(i, 0.0, 0.0, 1.0);
    }
    NZynShape* moved = manager->CreateShape();
    moved->InitControlPoints(3);
    for (int i = 0; i < 3; ++i) {
        // Only point 1 moves, by 5 along Y, so the written shape should list one index instead of
        // all three points.
        moved->GetControlPoints()[i] = NZynVector4(i, i == 1 ? 5.0 : 0.0, 0.0, 1.0);
    }
    NZynShape* same = manager->CreateShape();
    same->InitControlPoints(3);
    // A shape equal to its base has no moved point. It is still written, as a single zero offset
    // for index 0, so the record does not end up with empty arrays.
    for (int i = 0; i < 3; ++i) {
        same->GetControlPoints()[i] = mesh->GetControlPoints()[i];
    }
    NZynShape* other = manager->CreateShape();
    other->InitControlPoints(2);
    // Offsets go through the base's pivot: its scaling doubles them, its translation cancels.
    NZynMatrix pivot;
    pivot.SetIdentity();
    // Base point 1 goes from (1, 0, 0) to (4, 4, 0) and its moved counterpart from (1, 5, 0) to
    // (4, 14, 0). The difference is (0, 10, 0), so the translation drops out and only the scaling
    // is left.
    pivot.Set(1, 1, 2.0);
    pivot.Set(3, 0, 3.0);
    pivot.Set(3, 1, 4.0);
    mesh->SetPivot(pivot);
    ASSERT_GE(mesh->AddShape(moved, "Moved"), 0);
    ASSERT_GE(mesh->AddShape(same, "Same"), 0);
    // Adding a shape with another point count succeeds; the mismatch is met at write time, where
    // it brings a message and the same zero offset as an unmoved shape.
    ASSERT_GE(mesh->AddShape(other, "Other"), 0);
    class Owner : public NIOBase {
    public:
        explicit Owner(NZynObjectManager* manager) : NIOBase(manager) {}
        // Keeps the messages that begin with "Shape" and lets other status reports pass. Null is
        // tested for first because a std::string must not be built from a null pointer.
        void ReportStatus(int, const char* text, const char* detail, float) override {
            if (text != nullptr && std::string(text).rfind("Shape", 0) == 0) {
                messages.push_back(std::string(text) + "|" + (detail != nullptr ? detail : ""));
            }
        }
        std::vector<std::string> messages;
    } owner(manager);
    // The writer has to be made here with the owner, since the one WriteImage makes for itself has
    // none and its reports could not be collected.
    NWriterZyn6 writer(manager, &owner);
    auto tree = TreeOfImage(WriteImage(NSceneWriter::ModeBinary, SIZE_MAX, nullptr, nullptr, &writer));
    const FieldTree* model = FirstModel(*tree);
    ASSERT_EQ(model->Count("Shape"), 3u);
    const FieldTree* first = model->Find("Shape", 0)->block.get();
    EXPECT_EQ(Ints(first->Find("Indexes")), std::vector<int64_t>{1});
    EXPECT_EQ(Doubles(first->Find("Vertices")), (std::vector<double>{0, 10, 0}));
    EXPECT_EQ(Doubles(first->Find("Normals")), (std::vector<double>{0, 0, 0}));
    for (size_t s : {1u, 2u}) {
        const FieldTree* zero = model->Find("Shape", s)->block.get();
        EXPECT_EQ(Ints(zero->Find("Indexes")), std::vector<int64_t>{0});
        EXPECT_EQ(Doubles(zero->Find("Vertices")), (std::vector<double>{0, 0, 0}));
    }
    // Exactly one message is expected, for the shape of another count and not for the identical
    // one. The shape's name ends the text, and the detail names the base's node with its "Model::"
    // prefix.
    EXPECT_EQ(owner.messages, std::vector<std::string>{std::string(NWriterZyn6::TextShapeCountDiffers) +
                                                       "Other|Model::Base"});
}

TEST_F(GeometryTest, MaterialAndTextureObjects) {
    NZynMesh* mesh = AddMesh("M");
    mesh->InitControlPoints(1);
    NZynMaterial* material = manager->CreateMaterial("Skin");
    mesh->AddMaterial(material);
    NZynTexture* texture = manager->CreateTexture("Wood");
    texture->SetAlphaSource(0);
    mesh->AddTexture(texture);
    bool written = false;
    NWriterZyn6 writer(manager, nullptr);
    auto tree = TreeOfImage(WriteImage(NSceneWriter::ModeBinary, SIZE_MAX, &written, nullptr, &writer));
    // The written flag is asserted before the tree is used, so a failed write is reported with the
    // writer's error text instead of as missing records.
    ASSERT_TRUE(written) << writer.GetLastErrorString();
    ASSERT_NE(tree, nullptr);
    const FieldTree* objects = Block(*tree, ZynScene::Objects);
    ASSERT_NE(objects, nullptr);
    const FieldTree* materialBlock = Block(*objects, "Material");
    ASSERT_NE(materialBlock, nullptr);
    EXPECT_EQ(ValueTexts(materialBlock->Find("ShadingModel")), std::vector<std::string>{"phong"});
    EXPECT_EQ(Ints(materialBlock->Find("Version")), std::vector<int64_t>{101});
    const FieldTree* textureBlock = Block(*objects, "Texture");
    ASSERT_NE(textureBlock, nullptr);
    EXPECT_EQ(ValueTexts(textureBlock->Find("Texture_Alpha_Source")), std::vector<std::string>{"None"});
    EXPECT_EQ(Ints(textureBlock->Find("Cropping")).size(), 4u);
    EXPECT_EQ(ValueTexts(textureBlock->Find("TextureName")), std::vector<std::string>{"Texture::Wood"});
    // The texture's video, made by the preparation, is written too.
    EXPECT_EQ(objects->Count("Video"), 1u);
}

// Clusters made into deformers by the write's skin step: matrices relative to the rebuilt link, the
// associate model only when set, the parent transform only when set, and no deformer left afterwards.
TEST_F(GeometryTest, DeformersFromClusters) {
    NZynMesh* mesh = AddMesh("Skin");
    mesh->InitControlPoints(4);
    NZynNode* bone = AddNode("Bone");
    NZynNode* other = AddNode("Other");
    struct Case {
        bool associate;
        bool parent;
        int mode;
    };
    const Case cases[] = {{false, false, 0}, {true, true, 1}, {false, true, 2}};
    for (const Case& c : cases) {
        NZynCluster* cluster = manager->CreateCluster();
        cluster->SetLink(bone);
        cluster->SetLinkMode(c.mode);
        cluster->AddControlPointIndex(1, 0.25);
        cluster->AddControlPointIndex(3, 0.75);
        cluster->SetTransformLinkTranslation(NZynVector4(1.0, 2.0, 3.0, 1.0));
        // The written matrix is relative to the link: (4, 6, 8) less (1, 2, 3) gives (3, 4, 5),
        // the translation in the last row of the expected matrix below.
        cluster->SetTransformTranslation(NZynVector4(4.0, 6.0, 8.0, 1.0));
        if (c.associate) {
            cluster->SetAssociateModel(other);
            // The same translation as the link's, so the associate model's relative matrix must be
            // the identity.
            cluster->SetTransformAssociateModelTranslation(NZynVector4(1.0, 2.0, 3.0, 1.0));
        }
        if (c.parent) {
            cluster->SetTransformParentTranslation(NZynVector4(0.0, 0.0, 9.0, 1.0));
        }
        mesh->AddCluster(cluster);
    }
    auto tree = TreeOfImage(WriteImage());
    const FieldTree* objects = Block(*tree, ZynScene::Objects);
    // Three clusters on one mesh give four records: one of type "Skin" first, then one per cluster
    // in the order they were added. The loop below therefore looks at instance i + 1.
    ASSERT_EQ(objects->Count("Deformer"), 4u);
    EXPECT_EQ(ValueTexts(objects->Find("Deformer", 0)).at(1), "Skin");
    EXPECT_EQ(objects->Find("Deformer", 0)->block->Count("Link_DeformAcuracy"), 1u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const FieldTree* deformer = Block(*objects, "Deformer", i + 1);
        ASSERT_NE(deformer, nullptr);
        EXPECT_EQ(Ints(deformer->Find("Indexes")), (std::vector<int64_t>{1, 3}));
        EXPECT_EQ(Doubles(deformer->Find("Weights")), (std::vector<double>{0.25, 0.75}));
        std::vector<double> transform = Doubles(deformer->Find("Transform"));
        std::vector<double> expected = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
        ASSERT_EQ(transform.size(), 16u);
        for (int k = 0; k < 16; ++k) {
            EXPECT_NEAR(transform[k], expected[k], 1e-12) << k;
        }
        EXPECT_EQ(Doubles(deformer->Find("TransformLink"))[12], 1.0);
        EXPECT_EQ(deformer->Count("AssociateModel"), cases[i].associate ? 1u : 0u);
        if (cases[i].associate) {
            // Equal to the link: the identity.
            std::vector<double> relative = Doubles(Block(*deformer, "AssociateModel")->Find("Transform"));
            ASSERT_EQ(relative.size(), 16u);
            for (int k = 0; k < 16; ++k) {
                // In a row-by-row 4x4 matrix the diagonal lies at 0, 5, 10 and 15, the multiples
                // of 5.
                EXPECT_NEAR(relative[k], k % 5 == 0 ? 1.0 : 0.0, 1e-12) << k;
            }
        }
        EXPECT_EQ(deformer->Count("TransformParent"), cases[i].parent ? 1u : 0u);
        // Mode 0 is expressed by leaving the record out; 1 is written as "Additive" and 2 as
        // "Total1".
        EXPECT_EQ(deformer->Count("Mode"), cases[i].mode == 0 ? 0u : 1u);
        if (cases[i].mode != 0) {
            EXPECT_EQ(ValueTexts(deformer->Find("Mode")),
                      std::vector<std::string>{cases[i].mode == 1 ? "Additive" : "Total1"});
        }
    }
    // The deformers exist just for the duration of the write. Any left over in the registry would
    // be written again by the next write, next to those made anew from the clusters.
    EXPECT_EQ(scene->GetSceneRegistry()->GetDeformerCount(0), 0);
}

// Videos: embedding with flag 12 in a binary file gives the file's exact bytes; ASCII and flag 12 off never
// embed; an unreadable file leaves "Content" empty and the next video follows.
TEST_F(GeometryTest, VideosEmbedOnlyWhenAsked) {
    TempFolder folder;
    std::string path = folder.File("clip.bin");
    Bytes content;
    for (int i = 0; i < 5000; ++i) {
        // The factor is odd, so the low byte takes all 256 values within 256 steps, zero among
        // them. Content handled as text would be cut at the first zero.
        content.push_back(static_cast<unsigned char>(i * 31));
    }
    WriteAll(path, content);
    NZynVideo* missing = manager->CreateVideo("Missing");
    missing->SetFileName(folder.File("absent.bin").c_str());
    NZynVideo* video = manager->CreateVideo("Clip");
    video->SetFileName(path.c_str());
    // The unreadable video is registered first, so the good one can be written correctly only if
    // the writer carries on after the failure.
    scene->GetSceneRegistry()->AddVideo(missing);
    scene->GetSceneRegistry()->AddVideo(video);
    struct Case {
        NSceneWriter::Mode mode;
        bool embed;
        bool embedded;
    };
    for (Case c : {Case{NSceneWriter::ModeBinary, true, true}, Case{NSceneWriter::ModeBinary, false, false},
                   Case{NSceneWriter::ModeAscii, true, false}}) {
        options->SetFlag(NStreamOptionsZyn::EmbedMediaFlag, c.embed);
        bool written = false;
        Bytes image = WriteImage(c.mode, SIZE_MAX, &written);
        EXPECT_TRUE(written);
        NZynFile file;
        ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr));
        auto tree = ReadFieldTree(file);
        const FieldTree* objects = Block(*tree, ZynScene::Objects);
        ASSERT_EQ(objects->Count("Video"), 2u);
        const FieldTree* absent = Block(*objects, "Video", 0);
        const FieldTree* clip = Block(*objects, "Video", 1);
        EXPECT_EQ(ValueTexts(clip->Find("Filename")), std::vector<std::string>{path});
        EXPECT_EQ(clip->Count("Content"), c.embedded ? 1u : 0u);
        EXPECT_EQ(clip->Count("OriginalFormat"), c.embedded ? 1u : 0u);
        if (c.embedded) {
            // ReadFieldTree stores raw bytes as a string with an explicit length, so zeros inside
            // the content survive and the comparison covers all 5000 bytes.
            const std::string& raw = clip->Find("Content")->values.at(0).text;
            EXPECT_EQ(Bytes(raw.begin(), raw.end()), content);
            EXPECT_TRUE(absent->Find("Content") == nullptr || absent->Find("Content")->values.empty());
        }
    }
    // Three writes, with and without embedding, must leave the video's file name in the scene as
    // it was set.
    EXPECT_STREQ(video->GetFileName(), path.c_str());
}

// ---- Cameras and lights ----

// Camera fields by case: the position is the node's default translation, the up vector and the point
// looked at are the camera's, the flags as integers and the audio colour without its alpha.
TEST_F(GeometryTest, CameraFieldsByCase) {
    struct Case {
        bool set;
        std::vector<double> position;
        std::vector<double> up;
        std::vector<double> lookAt;
        int64_t showInfo;
        int64_t showAudio;
        std::vector<double> audio;
    };
    const Case cases[] = {
        // Defaults: up is Y, the point looked at the origin, info shown, audio hidden and green.
        {false, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, 1, 0, {0, 1, 0}},
        {true, {1.5, -2, 3.25}, {0, 0, 1}, {4, 5, -6}, 0, 1, {0.25, 0.5, 0.75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        // Replaces the fixture's scene pointer, which AddNode and WriteImage both use, so the
        // second case is not written with the camera of the first. The manager stays the same.
        scene = manager->CreateScene();
        NZynNode* node = AddNode("Eye");
        NZynCamera* camera = manager->CreateCamera();
        node->SetNodeAttribute(camera);
        if (c.set) {
            node->SetDefaultT(NZynVector4(1.5, -2.0, 3.25, 1.0));
            camera->SetUpVector(NZynVector4(0.0, 0.0, 1.0, 1.0));
            camera->SetInterestPosition(NZynVector4(4.0, 5.0, -6.0, 1.0));
            camera->SetShowInfoOnMoving(false);
            camera->SetShowAudio(true);
            // The alpha of 0.125 differs from the other three components, so it would be noticed
            // if it were written in place of one of them or after them.
            camera->SetAudioColor(NZynColor(0.25, 0.5, 0.75, 0.125));
        }
        auto tree = TreeOfImage(WriteImage());
        ASSERT_NE(tree, nullptr);
        const FieldTree::Entry* entry = Block(*tree, ZynScene::Objects)->Find("Model");
        ASSERT_NE(entry, nullptr);
        // The entry is kept beside its block because the name and the kind are values of the
        // record itself and are not found inside the block.
        EXPECT_EQ(ValueTexts(entry), (std::vector<std::string>{"Model::Eye", "Camera"}));
        const FieldTree* model = entry->block.get();
        EXPECT_EQ(ValueTexts(model->Find("Type")), std::vector<std::string>{"Camera"});
        EXPECT_EQ(ValueTexts(model->Find("TypeFlags")), std::vector<std::string>{"Camera"});
        EXPECT_EQ(Ints(model->Find("GeometryVersion")), std::vector<int64_t>{124});
        EXPECT_EQ(Doubles(model->Find("Position")), c.position);
        EXPECT_EQ(Doubles(model->Find("Up")), c.up);
        EXPECT_EQ(Doubles(model->Find("LookAt")), c.lookAt);
        EXPECT_EQ(Ints(model->Find("ShowInfoOnMoving")), std::vector<int64_t>{c.showInfo});
        EXPECT_EQ(Ints(model->Find("ShowAudio")), std::vector<int64_t>{c.showAudio});
        EXPECT_EQ(Doubles(model->Find("AudioColor")), c.audio);
        // The camera's settings travel as properties.
        EXPECT_EQ(model->Count("Properties60"), 1u);
    }
}

TEST_F(GeometryTest, LightFields) {
    NZynNode* node = AddNode("Lamp");
    node->SetNodeAttribute(manager->CreateLight());
    auto tree = TreeOfImage(WriteImage());
    const FieldTree* model = FirstModel(*tree);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(ValueTexts(model->Find("Type")), std::vector<std::string>{"Light"});
    EXPECT_EQ(ValueTexts(model->Find("TypeFlags")), std::vector<std::string>{"Light"});
    EXPECT_EQ(Ints(model->Find("GeometryVersion")), std::vector<int64_t>{124});
}

// ---- Deformer matrices ----

// A row-vector product a x b of two 4x4 matrices, written out here so that the check does not lean on the
// matrix code under test.
std::vector<double> Product(const std::vector<double>& a, const std::vector<double>& b) {
    // Starts from zeros because the loops add up the products. Element 4 * r + c is row r of a
    // times column c of b, the matrices lying row by row.
    std::vector<double> out(16, 0.0);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 4; ++k) {
                out[4 * r + c] += a[4 * r + k] * b[4 * k + c];
            }
        }
    }
    return out;
}

// Uses the first three components of the two rows and leaves out the fourth. Two different rows
// give 0 when they are perpendicular; a row with itself gives its squared length.
double RowDot(const std::vector<double>& m, int a, int b) {
    return m[4 * a] * m[4 * b] + m[4 * a + 1] * m[4 * b + 1] + m[4 * a + 2] * m[4 * b + 2];
}

// Rows scaled by (2, 3, 4) of a rotation of 30 degrees about Z, translated by (1, 2, 3); with shear, row 1
// also takes half of row 0.
NZynMatrix ScaledRotation(bool shear) {
    const double c = std::cos(M_PI / 6.0);
    const double s = std::sin(M_PI / 6.0);
    const double rows[3][3] = {{2 * c, 2 * s, 0}, {-3 * s, 3 * c, 0}, {0, 0, 4}};
    NZynMatrix m;
    m.SetIdentity();
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            // The shear adds half of row 0 to row 1, which makes the two rows meet at a dot
            // product of 0.5 * 4 = 2 instead of 0 and raises the squared length of row 1 from 9 to
            // 10.
            m.Set(r, k, rows[r][k] + (shear && r == 1 ? 0.5 * rows[0][k] : 0.0));
        }
    }
    m.Set(3, 0, 1.0);
    m.Set(3, 1, 2.0);
    m.Set(3, 2, 3.0);
    return m;
}

// The written "Transform" of a cluster deformer is the transform rebuilt from translation, rotation and
// scaling, relative to the rebuilt link: "Transform" x "TransformLink" gives the input back when it has no
// shear; a sheared input comes back without its shear (orthogonal rows) with its row lengths and translation;
// a transform equal to its link gives the identity.
TEST_F(GeometryTest, DeformerMatricesLoseShearAndStayRelativeToTheLink) {
    // The link is a quarter turn about Z with the translation (5, 0, -2). Having both parts, it
    // shows up a product taken in the wrong order, which a pure translation could not do as
    // clearly.
    NZynMatrix link;
    link.SetIdentity();
    link.Set(0, 0, 0.0);
    link.Set(0, 1, 1.0);
    link.Set(1, 0, -1.0);
    link.Set(1, 1, 0.0);
    link.Set(3, 0, 5.0);
    link.Set(3, 2, -2.0);
    struct Case {
        const char* name;
        NZynMatrix transform;
        bool shear;
        bool identity;
    };
    const Case cases[] = {
        {"SubDeformer::Plain", ScaledRotation(false), false, false},
        {"SubDeformer::Sheared", ScaledRotation(true), true, false},
        {"SubDeformer::AtLink", link, false, true},
    };
    for (const Case& c : cases) {
        // The deformers are made directly here, without clusters or a skin, so three records are
        // expected instead of the four of the cluster test, and instance i is case i.
        NZynDeformer* deformer = manager->CreateDeformer(c.name, "Cluster");
        ASSERT_NE(deformer, nullptr);
        ASSERT_TRUE(deformer->SetSceneRegistry(scene->GetSceneRegistry()));
        deformer->SetTransformMatrix(c.transform);
        deformer->SetTransformLinkMatrix(link);
    }
    auto tree = TreeOfImage(WriteImage());
    const FieldTree* objects = Block(*tree, ZynScene::Objects);
    ASSERT_EQ(objects->Count("Deformer"), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const FieldTree* deformer = Block(*objects, "Deformer", i);
        std::vector<double> transform = Doubles(deformer->Find("Transform"));
        std::vector<double> written = Doubles(deformer->Find("TransformLink"));
        ASSERT_EQ(transform.size(), 16u);
        ASSERT_EQ(written.size(), 16u);
        // The link has no shear: it is written as it is.
        for (int k = 0; k < 16; ++k) {
            EXPECT_NEAR(written[k], static_cast<const double*>(link)[k], 1e-12) << k;
        }
        if (c.identity) {
            for (int k = 0; k < 16; ++k) {
                EXPECT_NEAR(transform[k], k % 5 == 0 ? 1.0 : 0.0, 1e-12) << k;
            }
            continue;
        }
        // The written transform is the rebuilt input times the inverse of the link, so multiplying
        // by the link on the right undoes it. The order follows from points being row vectors.
        std::vector<double> back = Product(transform, written);
        const double* input = c.transform;
        if (!c.shear) {
            for (int k = 0; k < 16; ++k) {
                EXPECT_NEAR(back[k], input[k], 1e-12) << k;
            }
            continue;
        }
        std::vector<double> in(input, input + 16);
        // Makes sure the input really is sheared (its value is 2), since the checks that follow
        // would prove nothing about shear on a matrix with perpendicular rows.
        EXPECT_GT(std::fabs(RowDot(in, 0, 1)), 0.5);
        for (auto [a, b] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
            EXPECT_NEAR(RowDot(back, a, b), 0.0, 1e-12) << a << b;
        }
        for (int r = 0; r < 3; ++r) {
            // The squared length of row 1 stays 10, that of the sheared row, and does not go back
            // to the 9 it had before shearing: the row is turned to be perpendicular to row 0 but
            // keeps its length.
            EXPECT_NEAR(RowDot(back, r, r), RowDot(in, r, r), 1e-12) << r;
        }
        // Elements 12 to 15 are the last row, the translation (1, 2, 3) and the closing 1, which
        // taking the matrix apart must not touch.
        for (int k = 12; k < 16; ++k) {
            EXPECT_NEAR(back[k], input[k], 1e-12) << k;
        }
        // Row 0 keeps its direction: the shear went into row 1 only.
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(back[k], input[k], 1e-12) << k;
        }
    }
}

// ---- Videos: converted, shrinking ----

// A handler converting ".png" files: pixels of its own, the path kept (so the TIFF goes to a temporary
// file).
int ConvertingHandler(int mode, NString& path, NZynImage& image) {
    (void)path;
    // Only the prepare call does any work; a call in another mode returns 0 and leaves the image
    // as it is. The value 1 is returned when the image cannot be set up.
    if (mode == NZynMediaHandler::ModePrepare) {
        if (!image.Init(4, 2, true, NZynImage::PixelRGB, 3)) {
            return 1;
        }
        for (int64_t i = 0; i < image.GetPixelByteCount(); ++i) {
            image.GetPixels()[i] = static_cast<uint8_t>(i * 13);
        }
        // Marks the pixels as no longer the file's own format. The written video accordingly has
        // "OriginalFormat" 0, and a TIFF made from the pixels is embedded instead of the user's
        // file.
        image.SetOriginalFormat(false);
    }
    return 0;
}

// The converted TIFF is what the file embeds and names while the video is written; afterwards the user's
// file is byte-identical, the scene's video and the texture that made it keep their names, and the TIFF is
// gone.
TEST_F(GeometryTest, AConvertedVideoLeavesTheUsersFileAndNamesAndNoTiffBehind) {
    TempFolder folder;
    const std::string user = folder.File("wood.png");
    const Bytes userBytes = {'P', 'N', 'G', 0, 9, 8, 7, 6};
    WriteAll(user, userBytes);
    NZynMediaHandler* handler = manager->CreateMediaHandler();
    ASSERT_NE(handler, nullptr);
    // The handler is chosen by the extension, so it has to be registered before the write and the
    // user's file has to end in ".png".
    handler->RegisterCallback(NString("png"), &ConvertingHandler);
    NZynMesh* mesh = AddMesh("M");
    mesh->InitControlPoints(1);
    NZynTexture* texture = manager->CreateTexture("Wood");
    ASSERT_TRUE(texture->SetFileName(user.c_str()));
    ASSERT_TRUE(texture->SetRelativeFileName("wood.png"));
    // No video is created here: the write's preparation makes one from the texture and its two
    // names. That is why the names are checked on both objects at the end.
    mesh->AddTexture(texture);
    options->SetFlag(NStreamOptionsZyn::EmbedMediaFlag, true);
    bool written = false;
    Bytes image = WriteImage(NSceneWriter::ModeBinary, SIZE_MAX, &written);
    ASSERT_TRUE(written);
    NZynFile file;
    ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr));
    auto tree = ReadFieldTree(file);
    const FieldTree* video = Block(*Block(*tree, ZynScene::Objects), "Video");
    ASSERT_NE(video, nullptr);
    std::vector<std::string> fileName = ValueTexts(video->Find("Filename"));
    ASSERT_EQ(fileName.size(), 1u);
    EXPECT_NE(fileName[0], user);
    EXPECT_EQ(std::filesystem::path(fileName[0]).extension(), ".tif");
    // The user's path is still recorded beside the temporary one, so the file says where the
    // picture came from.
    EXPECT_EQ(ValueTexts(video->Find("OriginalFilename")), std::vector<std::string>{user});
    EXPECT_EQ(Ints(video->Find("OriginalFormat")), std::vector<int64_t>{0});
    ASSERT_NE(video->Find("Content"), nullptr);
    // The length 4 is given explicitly because the marks contain a zero, at which a plain string
    // literal would end. The two forms are the TIFF signatures of little-endian and big-endian
    // files.
    const std::string& content = video->Find("Content")->values.at(0).text;
    ASSERT_GE(content.size(), 4u);
    EXPECT_TRUE(content.compare(0, 4, std::string("II*\0", 4)) == 0 ||
                content.compare(0, 4, std::string("MM\0*", 4)) == 0);

    EXPECT_FALSE(std::filesystem::exists(fileName[0]));
    EXPECT_EQ(ReadAll(user), userBytes);
    // Counts the entries of the folder. One means that the user's file is alone there and the
    // conversion left nothing beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path),
                            std::filesystem::directory_iterator()),
              1);
    ASSERT_EQ(scene->GetSceneRegistry()->GetVideoCount(), 1);
    NZynVideo* made = scene->GetSceneRegistry()->GetVideo(0);
    EXPECT_STREQ(made->GetFileName(), user.c_str());
    EXPECT_STREQ(made->GetRelativeFileName(), "wood.png");
    EXPECT_STREQ(texture->GetFileName(), user.c_str());
    EXPECT_STREQ(texture->GetRelativeFileName(), "wood.png");
}

// A file that yields fewer bytes than its size said while it is embedded fails the write with error 3. A
// sysfs file stands in for it: it reports a page as its size and holds a few bytes.
TEST_F(GeometryTest, AFileShrinkingWhileEmbeddedFailsTheWrite) {
    const char* shrinking = "/sys/devices/system/cpu/online";
    std::error_code error;
    // On an error file_size returns the largest value, which passes the size test, so the error
    // code is looked at as well. The call stands first because it is what sets the code.
    if (std::filesystem::file_size(shrinking, error) <= 64 || error) {
        GTEST_SKIP() << "no sysfs file whose size exceeds its content";
    }
    NZynVideo* video = manager->CreateVideo("Live");
    video->SetFileName(shrinking);
    scene->GetSceneRegistry()->AddVideo(video);
    options->SetFlag(NStreamOptionsZyn::EmbedMediaFlag, true);
    Bytes records;
    NWriterZyn6 writer(manager, nullptr);
    auto* store = new MemoryStore();
    // Goes through the steps of WriteImage by hand: attach the stream, open the store, write,
    // close. The stream starts at the preamble's size, as if those bytes had already been written.
    ASSERT_TRUE(store->AttachWriteStream(new MemoryStream(records, ZynFormat::PreambleSize), true, false,
                                         6000, true));
    ASSERT_TRUE(writer.OpenStore(store));
    EXPECT_FALSE(writer.Write(scene, options));
    EXPECT_EQ(writer.GetLastErrorID(), NWriter::ErrorOutOfDiskSpace);
    // Close has to answer false too after a failed write, so a caller that looks only at Close
    // still learns of it.
    EXPECT_FALSE(writer.Close());
    bool written = false;
    // Without embedding the same video writes.
    options->SetFlag(NStreamOptionsZyn::EmbedMediaFlag, false);
    // This call makes its own writer and stream, so nothing of the failed write carries over; the
    // embedding flag is the difference that counts.
    WriteImage(NSceneWriter::ModeBinary, SIZE_MAX, &written);
    EXPECT_TRUE(written);
}

} // namespace
