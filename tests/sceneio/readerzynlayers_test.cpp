// Tests of the layer reader on hand-built blocks: the version-6 element lists and layer assembly (modes,
// arrays, the dropped texture elements, alpha clamping, an element named twice, elements checked against the
// geometry before a layer takes them, a layer index far out) and the version-5 texture layers (by polygon,
// all same, UV modes, indices beyond the lists).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attributes/layer.h"
#include "attributes/mesh.h"
#include "scenefilebuilder.h"
#include "sceneio/readerzynlayers.h"
#include "statusmessages.h"

namespace {

// A mesh of four points and four triangles (12 polygon vertices).
NZynMesh* MakeMesh(NZynObjectManager& manager) {
    // The counts matter to every test below: four points and four polygons need four items by
    // control point or by polygon, and the twelve polygon vertices need twelve. Points and
    // polygons coincide in number, so a wrong choice between those two mappings does not show in a
    // count alone.
    NZynMesh* mesh = manager.CreateMesh();
    mesh->InitControlPoints(4);
    const int triangles[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};
    for (const auto& triangle : triangles) {
        mesh->BeginPolygon();
        for (int vertex : triangle) {
            mesh->AddPolygon(vertex);
        }
        mesh->EndPolygon();
    }
    return mesh;
}

// Writes one element block. The number becomes the block's own value, which a layer's "TypedIndex"
// may name; left at 0 for several elements of a kind, the numbers repeat and typed indices count
// places instead. The callback runs inside the block after the three head fields, so whatever
// arrays it writes belong to this element.
void Element(NZynFile& file, const char* key, const char* mapping, const char* reference,
             const std::function<void()>& data, int number = 0) {
    Block(file, key, {number}, [&] {
        Field(file, "Version", {101});
        Field(file, "MappingInformationType", {std::string(mapping)});
        Field(file, "ReferenceInformationType", {std::string(reference)});
        data();
    });
}

// Writes one "Layer" block that names its elements by pairs of kind and typed index. Nothing is
// checked here, so a test can name an unknown kind, a negative index or an element that another
// layer names too.
void LayerEntry(NZynFile& file, int index, const std::vector<std::pair<std::string, int>>& entries) {
    Block(file, "Layer", {index}, [&] {
        Field(file, "Version", {100});
        for (const auto& entry : entries) {
            Block(file, "LayerElement", {}, [&] {
                Field(file, "Type", {entry.first});
                Field(file, "TypedIndex", {entry.second});
            });
        }
    });
}

// Builds a file image with the callback and opens a store on those bytes. The image is declared
// before the store, so it is filled first and destroyed last, and the bytes outlive the store that
// was opened on them. Tests must check opened before they read.
struct LayerRead {
    explicit LayerRead(const std::function<void(NZynFile&)>& write) : image(BinaryImage(write)) {
        opened = store.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr);
    }
    Bytes image;
    NZynObjectStore store;
    bool opened = false;
};

// One file holds an element of each kind the test looks at, including some the reader must drop or
// clamp, and two layers that name them. The whole read must end without an error, so what is
// dropped here is passed over quietly, unlike the elements that do not fit the mesh in the next
// test.
TEST(ReaderZynLayers, ElementsAndLayersOfEveryKind) {
    SceneHolder holder;
    NZynMesh* mesh = MakeMesh(holder.manager);
    LayerRead read([](NZynFile& file) {
        Element(file, "LayerElementMaterial", "ByPolygon", "IndexToDirect", [&] {
            Ints(file, "Materials", {0, 1, 0, 1});
        });
        // Thirteen values make four normals of three, one for each control point, and leave a 9
        // over that makes no normal.
        Element(file, "LayerElementNormal", "ByVertice", "Direct", [&] {
            Doubles(file, "Normals", {0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, -1, 9});
        });
        // One colour of four values and one index to it, which is all that a single mapping for
        // the whole mesh needs.
        Element(file, "LayerElementColor", "AllSame", "IndexToDirect", [&] {
            Doubles(file, "Colors", {0.5, 0.25, 0.125, 1.0});
            Ints(file, "ColorIndex", {0});
        });
        // The element is written as direct, yet its group numbers are looked up in the index array
        // below: item 2 there is 4.
        Element(file, "LayerElementPolygonGroup", "ByPolygon", "Direct", [&] {
            Ints(file, "PolygonGroup", {3, 3, 4, 4});
        });
        Element(file, "LayerElementTexture", "ByPolygon", "IndexToDirect", [&] {
            Field(file, "BlendMode", {std::string("Add")});
            // Above the range on purpose: the layer's texture element must show 1.0.
            Field(file, "TextureAlpha", {1.5});
            Ints(file, "TextureId", {0, 0, 0, 0});
        });
        // Dropped: a direct texture element, and one without "TextureId".
        Element(file, "LayerElementTexture", "ByPolygon", "Direct", [&] { Ints(file, "TextureId", {0}); });
        Element(file, "LayerElementTexture", "AllSame", "IndexToDirect",
                [&] { Field(file, "TextureAlpha", {-1.0}); });
        // All four texture elements carry the number 0. Repeated numbers cannot name an element,
        // so typed indices count places, and this one, after one good and two dropped elements, is
        // place 3. Its alpha of -1 must come out as 0.
        Element(file, "LayerElementTexture", "AllSame", "IndexToDirect", [&] {
            Field(file, "TextureAlpha", {-1.0});
            Ints(file, "TextureId", {0});
        });
        // Four UVs and twelve indices, one for each polygon vertex. The indices repeat the corner
        // numbers of the mesh's triangles, so each control point has one UV.
        Element(file, "LayerElementUV", "ByPolygonVertex", "IndexToDirect", [&] {
            Doubles(file, "UV", {0, 0, 1, 0, 1, 1, 0, 1});
            Ints(file, "UVIndex", {0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2});
        });
        // The last two entries lead nowhere: a UV index of -1 and a kind that does not exist. They
        // must neither raise an error nor take away the UV element that the entry before them
        // placed.
        LayerEntry(file, 0,
                   {{"LayerElementMaterial", 0},
                    {"LayerElementNormal", 0},
                    {"LayerElementColor", 0},
                    {"LayerElementPolygonGroup", 0},
                    {"LayerElementTexture", 0},
                    {"LayerElementUV", 0},
                    {"LayerElementUV", -1},
                    {"LayerElementBogus", 0}});
        // The fourth texture element (alpha -1) on layer 1: the two dropped ones keep their places. Layer 0's
        // UV element named again goes nowhere.
        LayerEntry(file, 1, {{"LayerElementTexture", 3}, {"LayerElementUV", 0}});
    });
    ASSERT_TRUE(read.opened);
    // The empty list stands where the scene's textures go. The texture elements here are checked
    // for blend mode and alpha only.
    NReaderZynLayers(read.store, *mesh, "Model::m", {}).ReadLayerElementsAndLayers();
    // A negative ID means that the store holds no error; the tests that expect a refusal compare
    // with ErrorInvalidData instead.
    EXPECT_LT(read.store.GetLastErrorID(), 0) << read.store.GetLastErrorString();
    ASSERT_EQ(mesh->GetLayerCount(), 2);
    NZynLayer* layer = mesh->GetLayer(0);
    ASSERT_NE(layer->GetMaterials(), nullptr);
    EXPECT_EQ(layer->GetMaterials()->GetMappingMode(), MappingByPolygon);
    EXPECT_EQ(layer->GetMaterials()->GetIndexArray().GetCount(), 4);
    ASSERT_NE(layer->GetNormals(), nullptr);
    EXPECT_EQ(layer->GetNormals()->GetDirectArray().GetCount(), 4) << "a remainder of values is ignored";
    EXPECT_EQ(layer->GetNormals()->GetDirectArray()[3][2], -1.0);
    ASSERT_NE(layer->GetVertexColors(), nullptr);
    EXPECT_EQ(layer->GetVertexColors()->GetDirectArray()[0][1], 0.25);
    ASSERT_NE(layer->GetPolygonGroups(), nullptr);
    EXPECT_EQ(layer->GetPolygonGroups()->GetIndexArray()[2], 4);
    ASSERT_NE(layer->GetTextures(), nullptr);
    EXPECT_EQ(layer->GetTextures()->GetBlendMode(), BlendAdd);
    EXPECT_EQ(layer->GetTextures()->GetAlpha(), 1.0);
    ASSERT_NE(layer->GetUVs(), nullptr);
    EXPECT_EQ(layer->GetUVs()->GetIndexArray().GetCount(), 12);
    NZynLayer* second = mesh->GetLayer(1);
    ASSERT_NE(second->GetTextures(), nullptr);
    EXPECT_EQ(second->GetTextures()->GetAlpha(), 0.0);
    EXPECT_EQ(second->GetUVs(), nullptr) << "an element named twice goes to the first layer";
}

// Each case breaks a single rule in an otherwise well-formed element and names it from layer 0.
// The layer must still be made but stay empty, and the store must hold an error that tells the
// model's name.
TEST(ReaderZynLayers, ElementsThatDoNotFitStayOffEveryLayer) {
    struct Case {
        const char* what;
        std::function<void(NZynFile&)> element;
        const char* key;
    };
    const std::vector<Case> cases = {
        {"a UV index past the UVs",
         [](NZynFile& file) {
             // The four indices match the four points, so the count is right. Only the value 2 is
             // wrong, as two UVs allow just 0 and 1.
             Element(file, "LayerElementUV", "ByVertice", "IndexToDirect", [&] {
                 Doubles(file, "UV", {0, 0, 1, 1});
                 Ints(file, "UVIndex", {0, 1, 2, 0});
             });
         },
         "LayerElementUV"},
        {"fewer normals than points",
         [](NZynFile& file) {
             // Six values are two normals, while mapping by control point needs four on this mesh.
             Element(file, "LayerElementNormal", "ByVertice", "Direct", [&] {
                 Doubles(file, "Normals", {0, 0, 1, 0, 1, 0});
             });
         },
         "LayerElementNormal"},
        {"fewer materials than polygons",
         [](NZynFile& file) {
             // Two indices for four polygons: the last two polygons would have no material.
             Element(file, "LayerElementMaterial", "ByPolygon", "IndexToDirect", [&] {
                 Ints(file, "Materials", {0, 0});
             });
         },
         "LayerElementMaterial"},
        {"a negative colour index",
         [](NZynFile& file) {
             // The count fits, one index for the whole mesh, but -1 lies below the first colour.
             Element(file, "LayerElementColor", "AllSame", "IndexToDirect", [&] {
                 Doubles(file, "Colors", {1, 1, 1, 1});
                 Ints(file, "ColorIndex", {-1});
             });
         },
         "LayerElementColor"},
    };
    for (const Case& c : cases) {
        // A new scene, mesh and store for each case, so that no error or layer from the case
        // before can make this one pass.
        SceneHolder holder;
        NZynMesh* mesh = MakeMesh(holder.manager);
        LayerRead read([&](NZynFile& file) {
            c.element(file);
            LayerEntry(file, 0, {{c.key, 0}});
        });
        ASSERT_TRUE(read.opened);
        NReaderZynLayers(read.store, *mesh, "Model::bad", {}).ReadLayerElementsAndLayers();
        // The refusal is told through the store's error, and the text has to hold the model's name
        // so that a user can find the mesh in a large file.
        EXPECT_EQ(read.store.GetLastErrorID(), NZynFile::ErrorInvalidData) << c.what;
        EXPECT_NE(std::string(read.store.GetLastErrorString()).find("Model::bad"), std::string::npos)
            << c.what;
        ASSERT_EQ(mesh->GetLayerCount(), 1) << c.what;
        // Looks at every kind of element, not just the one written, so the refused element may not
        // turn up under another kind either.
        for (int type = LayerElementFirst; type <= LayerElementLast; ++type) {
            EXPECT_EQ(mesh->GetLayer(0)->GetLayerElement(type), nullptr) << c.what;
        }
    }
}

// A refused element (too few items, an index out of range) keeps its place: the element after it still goes
// to the layer that names it, and the status owner hears which element was refused.
TEST(ReaderZynLayers, RefusedElementsKeepTheirPlaces) {
    // A case pairs two elements of one kind: refused does not fit the mesh and is written first as
    // number 0, kept fits and follows as number 1. The getter reads that kind back from a layer,
    // as the common base type, so one loop serves all the kinds.
    struct Case {
        const char* key;
        std::function<void(NZynFile&)> refused;
        std::function<void(NZynFile&)> kept;
        std::function<NZynLayerElement*(NZynLayer*)> get;
    };
    const std::vector<Case> cases = {
        {"LayerElementUV",
         [](NZynFile& file) {
             Element(file, "LayerElementUV", "ByVertice", "IndexToDirect", [&] {
                 Doubles(file, "UV", {0, 0, 1, 1});
                 Ints(file, "UVIndex", {0, 1, 2, 0});
             });
         },
         [](NZynFile& file) {
             // Numbered 1 and also second in the file, so typed index 1 means this element by
             // number as well as by place. If the refused element gave up its place, the index
             // would no longer lead here by place.
             Element(
                 file, "LayerElementUV", "ByVertice", "Direct",
                 [&] {
                     Doubles(file, "UV", {0, 0, 1, 0, 1, 1, 0, 1});
                 },
                 1);
         },
         [](NZynLayer* layer) -> NZynLayerElement* { return layer->GetUVs(); }},
        {"LayerElementNormal",
         [](NZynFile& file) {
             // A single normal where four points need four. The kept element below also has a
             // single normal, but it is mapped to the whole mesh, where one is enough.
             Element(file, "LayerElementNormal", "ByVertice", "Direct", [&] {
                 Doubles(file, "Normals", {0, 0, 1});
             });
         },
         [](NZynFile& file) {
             Element(
                 file, "LayerElementNormal", "AllSame", "Direct",
                 [&] {
                     Doubles(file, "Normals", {0, 1, 0});
                 },
                 1);
         },
         [](NZynLayer* layer) -> NZynLayerElement* { return layer->GetNormals(); }},
        {"LayerElementMaterial",
         [](NZynFile& file) {
             // The same one-item array is refused here and accepted in the next element: by
             // polygon it falls three short, for the whole mesh it is complete.
             Element(file, "LayerElementMaterial", "ByPolygon", "IndexToDirect",
                     [&] { Ints(file, "Materials", {0}); });
         },
         [](NZynFile& file) {
             Element(
                 file, "LayerElementMaterial", "AllSame", "IndexToDirect",
                 [&] { Ints(file, "Materials", {0}); }, 1);
         },
         [](NZynLayer* layer) -> NZynLayerElement* { return layer->GetMaterials(); }},
        {"LayerElementColor",
         [](NZynFile& file) {
             // One index is the right count, but 3 points past the only colour. The kept element
             // is direct and has no index that could be wrong.
             Element(file, "LayerElementColor", "AllSame", "IndexToDirect", [&] {
                 Doubles(file, "Colors", {1, 1, 1, 1});
                 Ints(file, "ColorIndex", {3});
             });
         },
         [](NZynFile& file) {
             Element(
                 file, "LayerElementColor", "AllSame", "Direct",
                 [&] {
                     Doubles(file, "Colors", {1, 0, 0, 1});
                 },
                 1);
         },
         [](NZynLayer* layer) -> NZynLayerElement* { return layer->GetVertexColors(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        SceneHolder holder;
        NZynMesh* mesh = MakeMesh(holder.manager);
        LayerRead read([&](NZynFile& file) {
            c.refused(file);
            c.kept(file);
            LayerEntry(file, 0, {{c.key, 0}});
            LayerEntry(file, 1, {{c.key, 1}});
        });
        ASSERT_TRUE(read.opened);
        // The owner collects the status texts of the read, so it has to exist before the reader is
        // given its address.
        zyntest::StatusMessages owner(&holder.manager);
        NReaderZynLayers(read.store, *mesh, "Model::m", {}, &owner).ReadLayerElementsAndLayers();
        ASSERT_EQ(mesh->GetLayerCount(), 2);
        EXPECT_EQ(c.get(mesh->GetLayer(0)), nullptr) << "the refused element goes to no layer";
        NZynLayerElement* kept = c.get(mesh->GetLayer(1));
        ASSERT_NE(kept, nullptr) << "the element after it stays where the file puts it";
        // The error stays set although the reader went on and placed the next element: one refusal
        // does not end the read, and later successes do not clear it.
        EXPECT_EQ(read.store.GetLastErrorID(), NZynFile::ErrorInvalidData);
        // One message, no more, names the refused element by kind, number and model. Texts
        // collected are printed when the count is wrong.
        EXPECT_EQ(owner.Holding(std::string(c.key) + " 0 of Model::m").size(), 1u)
            << ::testing::PrintToString(owner.texts);
    }
}

// Typed indices number the elements of a kind as the file lists them. A file that numbers its element
// fields by the layers holding the kind (skipping the elements it did not write) names them by those
// numbers: the elements still reach their layers.
TEST(ReaderZynLayers, TypedIndicesOfBothNumberings) {
    // Both lists go by position: numbers[i] is written on the i-th element and typed[i] is what
    // layer i names. In each case the right answer is that layer i gets the i-th element.
    struct Case {
        const char* what;
        std::vector<int> numbers;
        std::vector<int> typed;
    };
    // Take the numbers 1, 2, 3 with the same typed indices. By number, layer 0 names 1 and gets
    // the first element. By place, 1 would be the second element and 3 would be none. With 0, 0, 0
    // the numbers tell nothing apart, so 0, 1, 2 are places.
    const Case cases[] = {
        {"written elements numbered 0, 1, 2", {0, 1, 2}, {0, 1, 2}},
        {"numbered by the layers, the first UV left out", {1, 2, 3}, {1, 2, 3}},
        {"numbered by the layers, a middle UV left out", {0, 2, 3}, {0, 2, 3}},
        {"numbers that do not rise: by place", {0, 0, 0}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneHolder holder;
        NZynMesh* mesh = MakeMesh(holder.manager);
        LayerRead read([&](NZynFile& file) {
            for (size_t i = 0; i < 3; ++i) {
                Element(
                    file, "LayerElementUV", "AllSame", "Direct",
                    [&] {
                        // The first coordinate marks the element by its place: 0, 0.25 and 0.5.
                        // The check at the end reads it back to see which element a layer
                        // received.
                        Doubles(file, "UV", {0.25 * static_cast<double>(i), 0.5});
                    },
                    c.numbers[i]);
            }
            for (size_t i = 0; i < 3; ++i) {
                LayerEntry(file, static_cast<int>(i), {{"LayerElementUV", c.typed[i]}});
            }
        });
        ASSERT_TRUE(read.opened);
        NReaderZynLayers(read.store, *mesh, "Model::m", {}).ReadLayerElementsAndLayers();
        ASSERT_EQ(mesh->GetLayerCount(), 3);
        for (int layer = 0; layer < 3; ++layer) {
            NZynLayerElementUV* uvs = mesh->GetLayer(layer)->GetUVs();
            ASSERT_NE(uvs, nullptr) << "layer " << layer;
            ASSERT_EQ(uvs->GetDirectArray().GetCount(), 1);
            EXPECT_EQ(uvs->GetDirectArray()[0][0], 0.25 * layer) << "layer " << layer;
        }
    }
}

// Whether "TypedIndex" names the elements' numbers or their places is settled for a kind as a whole: by the
// numbers only when they are distinct and every "TypedIndex" of the kind is one of them, else by the places.
// A "TypedIndex" that names no element, and one that names an element another layer already holds, leave
// their layer without and are told to the status owner with the model's name.
TEST(ReaderZynLayers, TypedIndicesNameNumbersOnlyWhenEveryOneIsANumber) {
    // The number of typed entries sets how many layers are written, which may be fewer than the
    // elements, and places must have one entry for each layer.
    struct Case {
        const char* what;
        std::vector<int> numbers;
        std::vector<int> typed;
        // The place of the element each layer gets (-1: none), and the status text of a layer left without
        // (null: none).
        std::vector<int> places;
        const char* told;
    };
    // With numbers 1, 2 and typed indices 0, 1, the 0 is no number, so the whole kind goes by
    // place, and the 1 means the second element although an element numbered 1 exists. With 2, 0
    // typed as 2, 0, both are numbers: layer 0 gets the first element and layer 1 the second. With
    // 0, 1 typed as 0, 5, the 5 forces places, and there is no place 5, so layer 1 stays without.
    const Case cases[] = {
        {"by place 0..n", {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, nullptr},
        {"numbered by the layers with a gap", {0, 2}, {0, 2}, {0, 1}, nullptr},
        {"numbered from 1, typed by place", {1, 2}, {0, 1}, {0, 1}, nullptr},
        {"numbered from 1, typed by number", {1, 2}, {1, 2}, {0, 1}, nullptr},
        {"numbers that fall, typed by number", {2, 0}, {2, 0}, {0, 1}, nullptr},
        {"numbers that fall, typed by place", {2, 0}, {0, 1}, {0, 1}, nullptr},
        {"repeated numbers", {0, 0}, {0, 1}, {0, 1}, nullptr},
        // Every typed index is one of the numbers, but the numbers repeat: places.
        {"repeated numbers, each typed index one of them", {1, 1}, {1}, {1}, nullptr},
        {"repeated numbers named by two layers", {1, 1, 0}, {1, 0}, {1, 0}, nullptr},
        {"a typed index beyond both",
         {0, 1},
         {0, 5},
         {0, -1},
         "Layer 1 of Model::m names no LayerElementUV 5"},
        {"a negative typed index",
         {0, 1},
         {-1, 1},
         {-1, 1},
         "Layer 0 of Model::m names no LayerElementUV -1"},
        {"an element another layer holds",
         {0, 1},
         {1, 1},
         {1, -1},
         "Layer 1 of Model::m names LayerElementUV 1, which layer 0 already holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneHolder holder;
        NZynMesh* mesh = MakeMesh(holder.manager);
        LayerRead read([&](NZynFile& file) {
            for (size_t i = 0; i < c.numbers.size(); ++i) {
                Element(
                    file, "LayerElementUV", "AllSame", "Direct",
                    [&] {
                        // As in the test before, the first coordinate is a quarter of the
                        // element's place, not of its number, so the check does not depend on the
                        // numbering under test.
                        Doubles(file, "UV", {0.25 * static_cast<double>(i), 0.5});
                    },
                    c.numbers[i]);
            }
            for (size_t i = 0; i < c.typed.size(); ++i) {
                LayerEntry(file, static_cast<int>(i), {{"LayerElementUV", c.typed[i]}});
            }
        });
        ASSERT_TRUE(read.opened);
        zyntest::StatusMessages owner(&holder.manager);
        NReaderZynLayers(read.store, *mesh, "Model::m", {}, &owner).ReadLayerElementsAndLayers();
        // A layer whose typed index led nowhere is still made, so the layers after it keep their
        // positions.
        ASSERT_EQ(mesh->GetLayerCount(), static_cast<int>(c.places.size()));
        for (size_t layer = 0; layer < c.places.size(); ++layer) {
            NZynLayerElementUV* uvs = mesh->GetLayer(static_cast<int>(layer))->GetUVs();
            // A layer left without must have no UV element at all, rather than an empty one.
            if (c.places[layer] < 0) {
                EXPECT_EQ(uvs, nullptr) << "layer " << layer;
                continue;
            }
            ASSERT_NE(uvs, nullptr) << "layer " << layer;
            ASSERT_EQ(uvs->GetDirectArray().GetCount(), 1);
            EXPECT_EQ(uvs->GetDirectArray()[0][0], 0.25 * c.places[layer]) << "layer " << layer;
        }
        // These words stand in both kinds of message, the one for an index that names nothing and
        // the one for an element already held. Counting them shows that a bad index is told once
        // and that good cases are silent.
        EXPECT_EQ(owner.Holding("of Model::m names").size(), c.told != nullptr ? 1u : 0u)
            << ::testing::PrintToString(owner.texts);
        if (c.told != nullptr) {
            // Checks the exact wording: the layer, the model, the kind and the typed index as
            // written in the file, and for a shared element also the layer that holds it.
            EXPECT_EQ(owner.Holding(c.told).size(), 1u) << ::testing::PrintToString(owner.texts);
        }
    }
}

// A file written when typed indices counted the layers holding a kind (an element left out still took its
// number) reads with each element on its layer.
TEST(ReaderZynLayers, AFileNumberedByLayersReadsWhole) {
    // Goes through the whole reader with a stored file instead of hand-built blocks, so the
    // numbering is also tested in the way a scene read reaches it.
    SceneHolder holder;
    NReaderZyn reader(&holder.manager, nullptr);
    ASSERT_TRUE(reader.OpenInput(ZYN_TEST_DATA_DIR "/sceneio/uvs-numbered-by-layer.zyn"));
    auto options = AllFlagsOptions(nullptr);
    ASSERT_TRUE(reader.Read(holder.scene, options.get()));
    EXPECT_LT(reader.GetStore()->GetLastErrorID(), 0) << reader.GetStore()->GetLastErrorString();
    reader.FileClose();
    NZynNode* node = holder.scene->GetRootNode()->FindChild("Plane", true, false);
    ASSERT_NE(node, nullptr);
    // The cast gives null for a node that has no attribute or one that is not a mesh, and the
    // assertion below stops the test there.
    auto* mesh = dynamic_cast<NZynMesh*>(node->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetLayerCount(), 2);
    // The first layer has normals but no UVs, and the UVs sit on the second. A reader that moved
    // the element to the first free layer would fail both of the next checks.
    EXPECT_NE(mesh->GetLayer(0)->GetNormals(), nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs(), nullptr);
    NZynLayerElementUV* uvs = mesh->GetLayer(1)->GetUVs();
    ASSERT_NE(uvs, nullptr);
    ASSERT_EQ(uvs->GetDirectArray().GetCount(), 3);
    EXPECT_EQ(uvs->GetDirectArray()[2][0], 1.0);
}

// The items of polygons the mesh reader left out leave the elements mapped by polygon and by polygon vertex,
// so that the polygons kept keep their own.
TEST(ReaderZynLayers, ItemsOfDroppedPolygonsLeaveTheElements) {
    SceneHolder holder;
    NZynMesh* mesh = MakeMesh(holder.manager);
    // The file had five triangles; its second (vertices 3 to 5) was left out.
    NZynDroppedPolygons dropped;
    // Polygon 1, counted from 0, with its polygon vertices from 3 up to but not including 6. The
    // mesh itself has only the four triangles kept, while the elements below are still sized for
    // five.
    dropped.Add(1, 3, 6);
    LayerRead read([](NZynFile& file) {
        // Five materials for the five triangles of the file. The 9 belongs to the dropped one;
        // were it kept, each later triangle would take its neighbour's material.
        Element(file, "LayerElementMaterial", "ByPolygon", "IndexToDirect", [&] {
            Ints(file, "Materials", {0, 9, 1, 2, 3});
        });
        Element(file, "LayerElementUV", "ByPolygonVertex", "Direct", [&] {
            std::vector<double> uvs;
            // Fifteen UVs, three for each of the five triangles. Each holds its own position and
            // the negative of it, so a UV read back tells where it stood in the file.
            for (int i = 0; i < 15; ++i) {
                uvs.push_back(i);
                uvs.push_back(-i);
            }
            Doubles(file, "UV", uvs);
        });
        Element(file, "LayerElementNormal", "ByVertice", "Direct", [&] {
            Doubles(file, "Normals", {0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, -1});
        });
        LayerEntry(file, 0, {{"LayerElementMaterial", 0}, {"LayerElementUV", 0}, {"LayerElementNormal", 0}});
    });
    ASSERT_TRUE(read.opened);
    // The dropped polygons are the last argument, so the status owner before them is given as
    // null. The reader gets a pointer, and the list must live until the read is done.
    NReaderZynLayers(read.store, *mesh, "Model::m", {}, nullptr, &dropped).ReadLayerElementsAndLayers();
    EXPECT_LT(read.store.GetLastErrorID(), 0) << read.store.GetLastErrorString();
    NZynLayer* layer = mesh->GetLayer(0);
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->GetMaterials(), nullptr);
    std::vector<int> materials;
    for (int i = 0; i < layer->GetMaterials()->GetIndexArray().GetCount(); ++i) {
        materials.push_back(layer->GetMaterials()->GetIndexArray()[i]);
    }
    // The items 0, 9, 1, 2, 3 without item 1 leave one material for each triangle, in the file's
    // order.
    EXPECT_EQ(materials, (std::vector<int>{0, 1, 2, 3}));
    ASSERT_NE(layer->GetUVs(), nullptr);
    ASSERT_EQ(layer->GetUVs()->GetDirectArray().GetCount(), 12);
    // Position 2 lies before the gap and is unchanged. Position 3 now holds what stood at 6, since
    // 3, 4 and 5 went, and 15 less 3 gives the count of 12.
    EXPECT_EQ(layer->GetUVs()->GetDirectArray()[2][0], 2.0);
    EXPECT_EQ(layer->GetUVs()->GetDirectArray()[3][0], 6.0) << "the dropped polygon's three UVs are gone";
    ASSERT_NE(layer->GetNormals(), nullptr);
    EXPECT_EQ(layer->GetNormals()->GetDirectArray().GetCount(), 4) << "by control point: nothing to drop";
}

// A layer index from the file must not decide how many layers are made. Two "Layer" fields allow
// at most two layers, whatever the indices say.
TEST(ReaderZynLayers, LayerIndexFarOutAppendsNothingBeyondTheLayerFields) {
    SceneHolder holder;
    NZynMesh* mesh = MakeMesh(holder.manager);
    LayerRead read([](NZynFile& file) {
        Element(file, "LayerElementPolygonGroup", "ByPolygon", "Direct", [&] {
            Ints(file, "PolygonGroup", {1, 1, 1, 1});
        });
        // The largest 32-bit int. Taken at its word, it would ask for over two billion layers.
        // Both entries name the same element, and an element goes to one layer only, so finding it
        // on layer 1 shows that this entry did not take it.
        LayerEntry(file, 2147483647, {{"LayerElementPolygonGroup", 0}});
        LayerEntry(file, 1, {{"LayerElementPolygonGroup", 0}});
    });
    ASSERT_TRUE(read.opened);
    NReaderZynLayers(read.store, *mesh, "Model::m", {}).ReadLayerElementsAndLayers();
    ASSERT_EQ(mesh->GetLayerCount(), 2);
    EXPECT_NE(mesh->GetLayer(1)->GetPolygonGroups(), nullptr);
}

// Three texture layers in the version-5 form: one mapped by polygon with UVs, one with texture
// indices outside the list, and one with a single texture for the whole mesh. Here "TextureId"
// counts into the texture list given to the reader, and the layer keeps only the textures it uses.
TEST(ReaderZynLayers, Version5TextureLayers) {
    SceneHolder holder;
    std::vector<NZynTexture*> textures = {holder.manager.CreateTexture("t0"),
                                          holder.manager.CreateTexture("t1"),
                                          holder.manager.CreateTexture("t2")};
    NZynMesh* mesh = MakeMesh(holder.manager);
    LayerRead read([](NZynFile& file) {
        Block(file, "GeometryLayer", {}, [&] {
            Block(file, "LayerTextureInfo", {}, [&] {
                Field(file, "TextureMode", {6});
                Field(file, "TextureIdCount", {4});
                Ints(file, "TextureId", {2, 0, 2, 1});
                Field(file, "UVMode", {8});
                Field(file, "UVCount", {3});
                // Four pairs are written but "UVCount" says 3, so the pair 7, 7 is left out. That
                // makes 0 to 2 the valid indices, and the 5 at position 10 of "UVId" is the one
                // beyond them.
                Doubles(file, "UV", {0, 0, 1, 0, 1, 1, 7, 7});
                Ints(file, "UVId", {0, 1, 2, 0, 2, 1, 0, 1, 2, 0, 5, 2});
            });
        });
        Block(file, "GeometryLayer", {}, [&] {
            Block(file, "LayerTextureInfo", {}, [&] {
                Field(file, "TextureMode", {6});
                // The list has three textures, so 9 and -1 name none. Both polygons get index -1,
                // and the layer's own list holds just the one texture that is used.
                Ints(file, "TextureId", {9, 1, -1, 1});
            });
        });
        Block(file, "GeometryLayer", {}, [&] {
            Block(file, "LayerTextureInfo", {}, [&] {
                Field(file, "TextureMode", {2});
                // A single value instead of an array, since one texture covers the whole mesh.
                Field(file, "TextureId", {1});
            });
        });
    });
    ASSERT_TRUE(read.opened);
    // Each texture layer is a new layer after those the mesh has.
    const int base = mesh->GetLayerCount();
    // The result is false because of the bad UV index in the first layer, yet the read goes on:
    // the two layers after it must be there too.
    EXPECT_FALSE(NReaderZynLayers(read.store, *mesh, "Model::m", textures).ReadGeometryLayers())
        << "a UV index past the UVs is a failure";
    ASSERT_EQ(mesh->GetLayerCount(), base + 3);
    NZynLayerElementTexture* first = mesh->GetLayer(base)->GetTextures();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetMappingMode(), MappingByPolygon);
    // The block has no blend mode field, so this is the value the reader sets by itself.
    EXPECT_EQ(first->GetBlendMode(), 2);
    ASSERT_EQ(first->GetDirectArray().GetCount(), 3);
    EXPECT_EQ(first->GetDirectArray()[0], textures[2]);
    EXPECT_EQ(first->GetDirectArray()[1], textures[0]);
    EXPECT_EQ(first->GetDirectArray()[2], textures[1]);
    std::vector<int> indices;
    for (int i = 0; i < first->GetIndexArray().GetCount(); ++i) {
        indices.push_back(first->GetIndexArray()[i]);
    }
    // Textures enter the layer's list at their first use. The file's 2, 0, 2, 1 gives the list t2,
    // t0, t1, and the polygons then point into it: 2 is at 0, 0 at 1, 2 again at 0, and 1 at 2.
    EXPECT_EQ(indices, std::vector<int>({0, 1, 0, 2}));
    NZynLayerElementUV* uvs = mesh->GetLayer(base)->GetUVs();
    ASSERT_NE(uvs, nullptr);
    EXPECT_EQ(uvs->GetDirectArray().GetCount(), 3) << "only UVCount pairs";
    EXPECT_EQ(uvs->GetIndexArray().GetCount(), 12);
    EXPECT_EQ(uvs->GetIndexArray()[10], 0) << "an index past the UVs becomes 0";
    NZynLayerElementTexture* past = mesh->GetLayer(base + 1)->GetTextures();
    ASSERT_EQ(past->GetIndexArray().GetCount(), 4);
    EXPECT_EQ(past->GetIndexArray()[0], -1) << "a texture beyond the list names none";
    EXPECT_EQ(past->GetIndexArray()[2], -1);
    EXPECT_EQ(past->GetDirectArray().GetCount(), 1);
    NZynLayerElementTexture* same = mesh->GetLayer(base + 2)->GetTextures();
    EXPECT_EQ(same->GetMappingMode(), MappingAllSame);
    ASSERT_EQ(same->GetDirectArray().GetCount(), 1);
    EXPECT_EQ(same->GetDirectArray()[0], textures[1]);
}

// When the geometry has no texture layer of its own, the textures listed for the model are not
// lost: the reader puts all of them, in this case two, on the mesh's first layer and reports
// success.
TEST(ReaderZynLayers, ListedTexturesGoToAMeshWithoutTextureLayers) {
    SceneHolder holder;
    std::vector<NZynTexture*> textures = {holder.manager.CreateTexture("a"),
                                          holder.manager.CreateTexture("b")};
    NZynMesh* mesh = MakeMesh(holder.manager);
    // An unrelated field makes a valid file in which no "GeometryLayer" block can be found.
    LayerRead read([](NZynFile& file) { Field(file, "Version", {100}); });
    ASSERT_TRUE(read.opened);
    EXPECT_TRUE(NReaderZynLayers(read.store, *mesh, "Model::m", textures).ReadGeometryLayers());
    // The mesh had no layer added by the test, so the reader must have seen to it that a first one
    // exists before layer 0 is looked at.
    ASSERT_GE(mesh->GetLayerCount(), 1);
    ASSERT_NE(mesh->GetLayer(0)->GetTextures(), nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetTextures()->GetDirectArray().GetCount(), 2);
}

} // namespace
