// Tests of the version-6 writer's geometry and scene objects: mesh points and polygons, layer elements and
// the layer table, material and texture positions, NURBS surfaces and patches, shapes, deformers from the
// skin step, and videos with their embedded content.
#include <random>

#include "attributes/cluster.h"
#include "attributes/deformer.h"
#include "attributes/layer.h"
#include "attributes/material.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/shape.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "foundation/matrix.h"
#include "writerzyn6fixture.h"

namespace {

const FieldTree* Block(const FieldTree& tree, const std::string& name, size_t instance = 0) {
    const FieldTree::Entry* entry = tree.Find(name, instance);
    return entry != nullptr ? entry->block.get() : nullptr;
}

// The attribute fields of the first model of a binary image.
const FieldTree* FirstModel(const FieldTree& tree) {
    const FieldTree* objects = Block(tree, ZynScene::Objects);
    return objects != nullptr ? Block(*objects, "Model") : nullptr;
}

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
    NZynMesh* AddMesh(const char* name, NZynNode** nodeOut = nullptr) {
        NZynNode* node = AddNode(name);
        NZynMesh* mesh = manager->CreateMesh();
        node->SetNodeAttribute(mesh);
        if (nodeOut != nullptr) {
            *nodeOut = node;
        }
        return mesh;
    }
};

TEST_F(GeometryTest, MeshPointsThroughThePivotAndComplementedPolygonEnds) {
    NZynMesh* mesh = AddMesh("M");
    mesh->InitControlPoints(5);
    for (int i = 0; i < 5; ++i) {
        mesh->GetControlPoints()[i] = NZynVector4(i, 2.0 * i, 3.0 * i, 1.0);
    }
    NZynMatrix pivot;
    pivot.SetIdentity();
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
    EXPECT_EQ(Ints(model->Find("PolygonVertexIndex")), (std::vector<int64_t>{0, 1, -3, 2, 1, 3, -5}));
    std::vector<double> vertices = Doubles(model->Find("Vertices"));
    ASSERT_EQ(vertices.size(), 15u);
    EXPECT_EQ(vertices[3], 2.0 * 1 + 10.0);
    EXPECT_EQ(vertices[4], 2.0);
    EXPECT_EQ(vertices[5], 3.0 - 1.0);
    EXPECT_EQ(Ints(model->Find("GeometryVersion")), std::vector<int64_t>{124});
}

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
// material element). Layer 2: a colour element IndexToDirect, renumbered as layer 1 of the table.
TEST_F(GeometryTest, LayerElementsAndTheLayerTable) {
    NZynNode* node = nullptr;
    NZynMesh* mesh = AddMesh("M", &node);
    mesh->InitControlPoints(3);
    mesh->BeginPolygon();
    for (int index : {0, 1, 2}) {
        mesh->AddPolygon(index);
    }
    NZynMaterial* red = manager->CreateMaterial("Red");
    NZynMaterial* blue = manager->CreateMaterial("Blue");
    NZynMaterial* loose = manager->CreateMaterial("Loose");
    mesh->CreateLayer();
    mesh->CreateLayer();
    mesh->CreateLayer();
    NZynLayer* layer0 = mesh->GetLayer(0);
    NZynLayerElementNormal* normals = layer0->GetOrCreateNormals();
    normals->SetMappingMode(MappingByVertice);
    for (int i = 0; i < 3; ++i) {
        normals->GetDirectArray().Add(NZynVector4(0.0, 0.0, 1.0 + i, 0.0));
    }
    NZynLayerElementMaterial* materials = layer0->GetOrCreateMaterials();
    materials->SetMappingMode(MappingByPolygon);
    materials->SetReferenceMode(ReferenceIndexToDirect);
    materials->GetDirectArray().Add(red);
    materials->GetDirectArray().Add(blue);
    materials->GetDirectArray().Add(loose);
    for (int item : {1, 0, -1, 2}) {
        materials->GetIndexArray().Add(item);
    }
    NZynLayerElementUV* uvs = layer0->GetOrCreateUVs();
    uvs->SetReferenceMode(ReferenceIndex);
    NZynLayerElementMaterial* direct = mesh->GetLayer(1)->GetOrCreateMaterials();
    direct->SetReferenceMode(ReferenceDirect);
    direct->GetDirectArray().Add(red);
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
    node->GetProperties()->ConnectSrc(red->GetProperties(), 0);
    auto tree = TreeOfImage(WriteImage());
    const FieldTree* model = FirstModel(*tree);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->Count("LayerElementNormal"), 1u);
    EXPECT_EQ(model->Count("LayerElementUV"), 0u);
    ASSERT_EQ(model->Count("LayerElementMaterial"), 1u);
    EXPECT_EQ(model->Count("LayerElementColor"), 1u);
    const FieldTree::Entry* material = model->Find("LayerElementMaterial");
    EXPECT_EQ(Ints(material), std::vector<int64_t>{0});
    EXPECT_EQ(ValueTexts(material->block->Find("MappingInformationType")),
              std::vector<std::string>{"ByPolygon"});
    EXPECT_EQ(ValueTexts(material->block->Find("ReferenceInformationType")),
              std::vector<std::string>{"IndexToDirect"});
    // Blue is the first connection, red the second, loose the third (connected by the preparation).
    EXPECT_EQ(Ints(material->block->Find("Materials")), (std::vector<int64_t>{0, 1, -1, 2}));
    const FieldTree::Entry* color = model->Find("LayerElementColor");
    EXPECT_EQ(Ints(color), std::vector<int64_t>{0});
    EXPECT_EQ(Doubles(color->block->Find("Colors")), (std::vector<double>{0.5, 0.25, 0.125, 1.0}));
    EXPECT_EQ(Ints(color->block->Find("ColorIndex")), (std::vector<int64_t>{0, 0, 0}));
    EXPECT_EQ(Doubles(model->Find("LayerElementNormal")->block->Find("Normals")),
              (std::vector<double>{0, 0, 1, 0, 0, 2, 0, 0, 3}));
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
    EXPECT_EQ(Ints(Block(*second, "LayerElement")->Find("TypedIndex")), std::vector<int64_t>{0});
}

// Positions against a plain backward search over the node's connections, for random connection orders.
TEST_F(GeometryTest, MaterialPositionsMatchABackwardSearch) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        NZynNode* node = nullptr;
        NZynMesh* mesh = AddMesh(("M" + std::to_string(round)).c_str(), &node);
        mesh->InitControlPoints(1);
        std::vector<NZynMaterial*> made;
        for (int i = 0; i < 6; ++i) {
            made.push_back(
                manager->CreateMaterial(("R" + std::to_string(round) + "_" + std::to_string(i)).c_str()));
        }
        std::vector<NZynMaterial*> order = made;
        std::shuffle(order.begin(), order.end(), random);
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
            int item = static_cast<int>(random() % 7) - 1;
            element->GetIndexArray().Add(item);
            int64_t position = -1;
            if (item >= 0) {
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

TEST_F(GeometryTest, NurbsWeightsFormsKnotsAndFlips) {
    NZynNode* node = AddNode("Surface");
    NZynNurb* surface = manager->CreateNurb();
    node->SetNodeAttribute(surface);
    surface->SetOrder(2, 2);
    ASSERT_TRUE(surface->InitControlPoints(4, 2, 3, 0));
    for (int i = 0; i < 12; ++i) {
        surface->GetControlPoints()[i] = NZynVector4(i, 0.0, 0.0, 0.5 + i);
    }
    auto tree = TreeOfImage(WriteImage());
    const FieldTree* model = FirstModel(*tree);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(ValueTexts(model->Find("Type")), std::vector<std::string>{"Nurb"});
    EXPECT_EQ(Ints(model->Find("Dimensions")), (std::vector<int64_t>{4, 3}));
    EXPECT_EQ(ValueTexts(model->Find("Form")), (std::vector<std::string>{"Open", "Periodic"}));
    std::vector<double> points = Doubles(model->Find("Points"));
    ASSERT_EQ(points.size(), 48u);
    EXPECT_EQ(points[3], 0.5);
    EXPECT_EQ(points[4 * 5 + 3], 5.5);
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
    EXPECT_EQ(moved[4 * 3 + 3], 1.5);
    EXPECT_EQ(surface->GetUCount(), 4);
}

TEST_F(GeometryTest, PatchTypesIncludingOneOutsideTheTable) {
    struct Case {
        int u;
        int v;
        std::vector<std::string> expected;
    };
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
        moved->GetControlPoints()[i] = NZynVector4(i, i == 1 ? 5.0 : 0.0, 0.0, 1.0);
    }
    NZynShape* same = manager->CreateShape();
    same->InitControlPoints(3);
    for (int i = 0; i < 3; ++i) {
        same->GetControlPoints()[i] = mesh->GetControlPoints()[i];
    }
    NZynShape* other = manager->CreateShape();
    other->InitControlPoints(2);
    ASSERT_GE(mesh->AddShape(moved, "Moved"), 0);
    ASSERT_GE(mesh->AddShape(same, "Same"), 0);
    ASSERT_GE(mesh->AddShape(other, "Other"), 0);
    class Owner : public NIOBase {
    public:
        explicit Owner(NZynObjectManager* manager) : NIOBase(manager) {}
        void ReportStatus(int, const char* text, const char* detail, float) override {
            if (text != nullptr && std::string(text).rfind("Shape", 0) == 0) {
                messages.push_back(std::string(text) + "|" + (detail != nullptr ? detail : ""));
            }
        }
        std::vector<std::string> messages;
    } owner(manager);
    NWriterZyn6 writer(manager, &owner);
    auto tree = TreeOfImage(WriteImage(NSceneWriter::ModeBinary, SIZE_MAX, nullptr, nullptr, &writer));
    const FieldTree* model = FirstModel(*tree);
    ASSERT_EQ(model->Count("Shape"), 3u);
    const FieldTree* first = model->Find("Shape", 0)->block.get();
    EXPECT_EQ(Ints(first->Find("Indexes")), std::vector<int64_t>{1});
    EXPECT_EQ(Doubles(first->Find("Vertices")), (std::vector<double>{0, 5, 0}));
    EXPECT_EQ(Doubles(first->Find("Normals")), (std::vector<double>{0, 0, 0}));
    for (size_t s : {1u, 2u}) {
        const FieldTree* zero = model->Find("Shape", s)->block.get();
        EXPECT_EQ(Ints(zero->Find("Indexes")), std::vector<int64_t>{0});
        EXPECT_EQ(Doubles(zero->Find("Vertices")), (std::vector<double>{0, 0, 0}));
    }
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
        cluster->SetTransformTranslation(NZynVector4(4.0, 6.0, 8.0, 1.0));
        if (c.associate) {
            cluster->SetAssociateModel(other);
            cluster->SetTransformAssociateModelTranslation(NZynVector4(1.0, 2.0, 3.0, 1.0));
        }
        if (c.parent) {
            cluster->SetTransformParentTranslation(NZynVector4(0.0, 0.0, 9.0, 1.0));
        }
        mesh->AddCluster(cluster);
    }
    auto tree = TreeOfImage(WriteImage());
    const FieldTree* objects = Block(*tree, ZynScene::Objects);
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
                EXPECT_NEAR(relative[k], k % 5 == 0 ? 1.0 : 0.0, 1e-12) << k;
            }
        }
        EXPECT_EQ(deformer->Count("TransformParent"), cases[i].parent ? 1u : 0u);
        EXPECT_EQ(deformer->Count("Mode"), cases[i].mode == 0 ? 0u : 1u);
        if (cases[i].mode != 0) {
            EXPECT_EQ(ValueTexts(deformer->Find("Mode")),
                      std::vector<std::string>{cases[i].mode == 1 ? "Additive" : "Total1"});
        }
    }
    EXPECT_EQ(scene->GetSceneRegistry()->GetDeformerCount(0), 0);
}

// Videos: embedding with flag 12 in a binary file gives the file's exact bytes; ASCII and flag 12 off never
// embed; an unreadable file leaves "Content" empty and the next video follows.
TEST_F(GeometryTest, VideosEmbedOnlyWhenAsked) {
    TempFolder folder;
    std::string path = folder.File("clip.bin");
    Bytes content;
    for (int i = 0; i < 5000; ++i) {
        content.push_back(static_cast<unsigned char>(i * 31));
    }
    WriteAll(path, content);
    NZynVideo* missing = manager->CreateVideo("Missing");
    missing->SetFileName(folder.File("absent.bin").c_str());
    NZynVideo* video = manager->CreateVideo("Clip");
    video->SetFileName(path.c_str());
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
            const std::string& raw = clip->Find("Content")->values.at(0).text;
            EXPECT_EQ(Bytes(raw.begin(), raw.end()), content);
            EXPECT_TRUE(absent->Find("Content") == nullptr || absent->Find("Content")->values.empty());
        }
    }
    EXPECT_STREQ(video->GetFileName(), path.c_str());
}

} // namespace
