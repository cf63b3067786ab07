// Tests of the scene reader's geometry readers on hand-built model blocks: polygons (hostile indices too),
// NURBS and patch checks with their messages, the version-5 mesh steps (groups, colours, materials, UVs and
// their older field names, grid values), materials and textures in both layouts, clusters, shapes and user
// properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "attributes/cluster.h"
#include "attributes/layer.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/shape.h"
#include "attributes/texture.h"
#include "common/childmemory.h"
#include "common/doubling.h"
#include "objectmodel/propertyhandle.h"
#include "scenefilebuilder.h"
#include "sceneio/iofrontend.h"
#include "sceneio/scenefilecheck.h"
#include "statusmessages.h"

#include <filesystem>

namespace {

// The defaults stand for a read that left no error: the reader's store gives -1 as its last error
// when nothing went wrong, and the tests compare against that value.
struct ReadResult {
    int code = -1;
    std::string text;
};

// Reads model blocks (version 5 at the section version given, else version 6 with "Definitions") into the
// holder's scene with every flag on; the file's error afterwards.
ReadResult ReadBlocks(SceneHolder& holder, bool legacy, const std::function<void(NZynFile&)>& models,
                      int legacyVersion = 5800, NIOBase* owner = nullptr) {
    // The version-6 image wraps the models in the sections of that layout and leaves the
    // connections empty, so a test has to look its models up by name. A version-5 image holds the
    // models at the top level. legacyVersion counts only when legacy is true; otherwise 6000 is
    // written.
    Bytes image = BinaryImage(
        [&](NZynFile& file) {
            if (!legacy) {
                Block(file, "Definitions", {}, [&] {
                    for (const char* kind : {"Model", "Material", "Texture", "Deformer"}) {
                        Block(file, "ObjectType", {std::string(kind)}, [] {});
                    }
                });
                Block(file, "Objects", {}, [&] { models(file); });
                Block(file, "Connections", {}, [] {});
            } else {
                models(file);
            }
        },
        false, legacy ? legacyVersion : 6000);
    NReaderZyn reader(&holder.manager, owner);
    ReadResult result;
    // A result returned from here still says -1, which the callers take for a read without error.
    // The recorded failure is what makes the test fail in that case, since ADD_FAILURE does not
    // stop the function by itself.
    if (!reader.FileOpenMemory(image.data(), image.size())) {
        ADD_FAILURE() << "not opened";
        return result;
    }
    auto options = AllFlagsOptions(nullptr);
    // Read is expected to succeed even for the hostile models of these tests. Bad polygons, counts
    // or orders leave an error in the store, and the scene is still delivered, so the two have to
    // be checked apart.
    EXPECT_TRUE(reader.Read(holder.scene, options.get()));
    result.code = reader.GetStore()->GetLastErrorID();
    // The text is copied into a std::string because the reader is a local and ends with this
    // function. The null check comes first, as a std::string cannot be built from a null pointer.
    result.text =
        reader.GetStore()->GetLastErrorString() != nullptr ? reader.GetStore()->GetLastErrorString() : "";
    return result;
}

// The status texts the reader gives its owner.
class SurfaceStatusOwner : public NIOBase {
public:
    explicit SurfaceStatusOwner(NZynObjectManager* manager) : NIOBase(manager) {}
    // The text may be null and is then passed over. Otherwise it is copied, so the list does not
    // depend on how long the caller keeps its buffer.
    void ReportStatus(int, const char* text, const char*, float) override {
        if (text != nullptr) {
            texts.emplace_back(text);
        }
    }
    // The texts stand in order of arrival with repeats kept. That is what lets a test count how
    // often one message was given, and not just whether it was.
    std::vector<std::string> texts;
};

// In version 6 the block carries a second string, "Mesh", after the name; version 5 writes the
// name alone. The NURBS, patch and Null models go through here too and differ by the "Type" field
// that their body writes.
void MeshModel(NZynFile& file, bool legacy, const std::string& name, const std::function<void()>& body) {
    if (legacy) {
        Block(file, "Model", {"Model::" + name}, body);
    } else {
        Block(file, "Model", {"Model::" + name, std::string("Mesh")}, body);
    }
}

// n points along x.
std::vector<double> Points(int n, int stride = 3, double w = 1.0) {
    // Point i is (i, 0.5 i, -i), so each coordinate tells which point was read: point 3 is (3,
    // 1.5, -3). A stride of 4 adds the weight w to each point, and with another stride w is
    // ignored. Four points give 12 values at stride 3 and 16 at stride 4.
    std::vector<double> values;
    for (int i = 0; i < n; ++i) {
        values.push_back(i);
        values.push_back(0.5 * i);
        values.push_back(-i);
        if (stride == 4) {
            values.push_back(w);
        }
    }
    return values;
}

// The result is null both when no model has the name and when its attribute is of another type, so
// one null check in a test covers a model that is missing and one that was read as the wrong kind.
template <class Attribute> Attribute* AttributeOf(SceneHolder& holder, const char* name) {
    NZynNode* node = FindModel(holder, name);
    return node != nullptr ? dynamic_cast<Attribute*>(node->GetNodeAttribute()) : nullptr;
}

// Copies the polygons out as plain vertex lists, one for each polygon in the mesh's order, so that
// gtest can compare and print them whole. The vertices are plain point indices here, without the
// negative end marks of the file.
std::vector<std::vector<int>> PolygonsOf(NZynMesh* mesh) {
    std::vector<std::vector<int>> polygons;
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        std::vector<int> polygon;
        for (int v = 0; v < mesh->GetPolygonSize(p); ++v) {
            polygon.push_back(mesh->GetPolygonVertex(p, v));
        }
        polygons.push_back(polygon);
    }
    return polygons;
}

// ---- Polygons ----

// A polygon holding a vertex outside the control points is left out alone: the others stay, and the status
// owner hears how many were left out.
TEST(ReaderZynGeometry, PolygonVertexIndicesInBothLayoutsAndHostileOnes) {
    struct Case {
        // The indices as the file holds them: the last vertex v of a polygon is written as -v - 1,
        // which marks its end. So -3 ends a polygon with vertex 2, and -1 ends one with vertex 0.
        std::vector<int32_t> indices;
        std::vector<std::vector<int>> polygons;
        // Null means that the polygons are all kept, and then neither an error nor a status text
        // is expected.
        const char* dropped;
    };
    // The points are 0 to 3. An end mark of -4 gives vertex 3 and is kept, while -5 gives 4 and is
    // refused. INT_MIN stands for vertex 2147483647. Indices that stop without an end mark still
    // make a polygon. In the last case the polygons are {7,1,2}, {1,2,3}, {0,3,5},
    // {3,2,2147483647} and {2,1,0}, so the first, third and fourth go: 3 of 5.
    const Case cases[] = {
        {{0, 1, -3, 2, 3, -1}, {{0, 1, 2}, {2, 3, 0}}, nullptr},
        {{0, 1, 2}, {{0, 1, 2}}, nullptr},
        {{-4}, {{3}}, nullptr},
        {{0, 1, -5}, {}, "1 of 1 polygons"},
        {{0, 4, -1}, {}, "1 of 1 polygons"},
        {{0, INT_MIN}, {}, "1 of 1 polygons"},
        {{INT_MAX, -1}, {}, "1 of 1 polygons"},
        {{0, 1, -3, 0, 9, -2, 2, 3, -1}, {{0, 1, 2}, {2, 3, 0}}, "1 of 3 polygons"},
        {{7, 1, -3, 1, 2, -4, 0, 3, -6, 3, 2, INT_MIN, 2, 1, 0}, {{1, 2, 3}, {2, 1, 0}}, "3 of 5 polygons"},
    };
    for (bool legacy : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::PrintToString(c.indices) + (legacy ? " v5" : " v6"));
            // Each case reads into its own scene, as the model has the same name in every case and
            // an earlier mesh could otherwise be the one found by name.
            SceneHolder holder;
            zyntest::StatusMessages owner(&holder.manager);
            ReadResult result = ReadBlocks(
                holder, legacy,
                [&](NZynFile& file) {
                    MeshModel(file, legacy, "mesh", [&] {
                        Doubles(file, "Vertices", Points(4));
                        Ints(file, "PolygonVertexIndex", c.indices);
                    });
                },
                5800, &owner);
            auto* mesh = AttributeOf<NZynMesh>(holder, "mesh");
            ASSERT_NE(mesh, nullptr);
            // Leaving polygons out does not touch the control points: the four points stay even
            // when no polygon is left. The y of point 3 is 0.5 * 3 = 1.5.
            EXPECT_EQ(mesh->GetControlPointsCount(), 4);
            EXPECT_EQ(mesh->GetControlPoints()[3][1], 1.5);
            EXPECT_EQ(PolygonsOf(mesh), c.polygons);
            if (c.dropped != nullptr) {
                EXPECT_EQ(result.code, NZynFile::ErrorInvalidData);
                EXPECT_NE(result.text.find("Model::mesh"), std::string::npos) << result.text;
                // One text sums up the whole mesh and also names the model. A text for each
                // polygon left out would fail the case with 3 of 5.
                EXPECT_EQ(owner.Holding(c.dropped).size(), 1u) << ::testing::PrintToString(owner.texts);
                EXPECT_EQ(owner.Holding("Model::mesh").size(), 1u) << ::testing::PrintToString(owner.texts);
            } else {
                EXPECT_EQ(result.code, -1) << result.text;
                EXPECT_TRUE(owner.Holding("Polygon").empty()) << ::testing::PrintToString(owner.texts);
            }
        }
    }
}

namespace {

// Reads a mesh model "mesh" of four points with the polygon indices given and the fields items writes after
// them, in the layout given (with a version-6 "Layer" block naming each element type of layerTypes); the
// mesh.
NZynMesh* ReadFourPointMesh(SceneHolder& holder, bool legacy, const std::vector<int>& indices,
                            const std::vector<const char*>& layerTypes,
                            const std::function<void(NZynFile&)>& items) {
    // The result of the read is dropped here, so a test that uses this helper checks the mesh
    // itself and not the error left by its bad polygons.
    ReadBlocks(holder, legacy, [&](NZynFile& file) {
        MeshModel(file, legacy, "mesh", [&] {
            Doubles(file, "Vertices", Points(4));
            Ints(file, "PolygonVertexIndex", indices);
            items(file);
            // In version 6 an element block belongs to a layer only through an entry in "Layer"
            // that gives its type and its number. The number 0 here has to match the 0 written on
            // the element blocks by items. Version 5 has no such entries, and layerTypes is then
            // not used.
            if (!legacy) {
                Block(file, "Layer", {0}, [&] {
                    for (const char* type : layerTypes) {
                        Block(file, "LayerElement", {}, [&] {
                            Field(file, "Type", {std::string(type)});
                            Field(file, "TypedIndex", {0});
                        });
                    }
                });
            }
        });
    });
    // The mesh belongs to what was read into the holder, so the caller keeps the holder alive for
    // as long as it uses the pointer.
    return AttributeOf<NZynMesh>(holder, "mesh");
}

} // namespace

// The per-polygon and per-polygon-vertex arrays of a mesh lose the items of the polygons left out, so that
// the polygons kept keep their own groups, colours and UVs, in both layouts.
TEST(ReaderZynGeometry, PolygonsLeftOutTakeTheirItemsAlong) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "v5" : "v6");
        SceneHolder holder;
        // Three triangles, the second reaching past the points.
        auto* mesh = ReadFourPointMesh(
            holder, legacy, {0, 1, -3, 1, 8, -4, 2, 3, -1},
            {"LayerElementPolygonGroup", "LayerElementColor", "LayerElementUV"}, [&](NZynFile& file) {
                if (legacy) {
                    // One group for each polygon of the file, the bad one included. The second
                    // triangle is left out and takes the 7 with it, which leaves {4, 9}.
                    Ints(file, "PolygonGroup", {4, 7, 9});
                    Block(file, "VertexColorInfo", {}, [&] {
                        Field(file, "MappingInformationType", {std::string("ByPolygonVertex")});
                        // Nine colours of four values, one for each polygon vertex, whose red
                        // rises by 0.125 from 0 to 1. Colours 3 to 5 belong to the second
                        // triangle. Once they are gone, colour 3 of the mesh is colour 6 of the
                        // file, with a red of 0.75.
                        Doubles(file, "Colors",
                                {0,     0, 0, 1, 0.125, 0, 0, 1, 0.25,  0, 0, 1, 0.375, 0, 0, 1, 0.5, 0, 0, 1,
                                 0.625, 0, 0, 1, 0.75,  0, 0, 1, 0.875, 0, 0, 1, 1,     0, 0, 1});
                    });
                    Block(file, "GeometryUVInfo", {}, [&] {
                        Field(file, "MappingInformationType", {std::string("ByPolygon")});
                        Doubles(file, "TextureUV", {0, 0, 1, 0, 1, 1});
                        // Nine indices into three UVs, three for each triangle: {0,1,2}, {2,2,2}
                        // and {1,0,1}. Dropping the middle three leaves {0,1,2,1,0,1}. The bad
                        // triangle has the same index three times, so a cut made at the wrong
                        // place shows in the result.
                        Ints(file, "TextureUVVerticeIndex", {0, 1, 2, 2, 2, 2, 1, 0, 1});
                    });
                    // The UVs of a version-5 "GeometryLayer" are kept apart from those of
                    // "GeometryUVInfo" and come out on layer 1. Their ids differ from the indices
                    // above, so a mix-up of the two layers would be seen: {2,1,0}, {2,2,2},
                    // {0,1,0} becomes {2,1,0,0,1,0}.
                    Block(file, "GeometryLayer", {}, [&] {
                        Block(file, "LayerTextureInfo", {}, [&] {
                            Field(file, "UVMode", {8});
                            Field(file, "UVCount", {3});
                            Doubles(file, "UV", {0, 0, 1, 0, 1, 1});
                            Field(file, "UVIdCount", {9});
                            Ints(file, "UVId", {2, 1, 0, 2, 2, 2, 0, 1, 0});
                        });
                    });
                } else {
                    Block(file, "LayerElementPolygonGroup", {0}, [&] {
                        Field(file, "MappingInformationType", {std::string("ByPolygon")});
                        // With "Index" the group numbers themselves stand in the index array,
                        // which is why the check below reads that array for the groups and not a
                        // direct one.
                        Field(file, "ReferenceInformationType", {std::string("Index")});
                        Ints(file, "PolygonGroup", {4, 7, 9});
                    });
                    Block(file, "LayerElementColor", {0}, [&] {
                        Field(file, "MappingInformationType", {std::string("ByPolygonVertex")});
                        Field(file, "ReferenceInformationType", {std::string("Direct")});
                        Doubles(file, "Colors",
                                {0,     0, 0, 1, 0.125, 0, 0, 1, 0.25,  0, 0, 1, 0.375, 0, 0, 1, 0.5, 0, 0, 1,
                                 0.625, 0, 0, 1, 0.75,  0, 0, 1, 0.875, 0, 0, 1, 1,     0, 0, 1});
                    });
                    Block(file, "LayerElementUV", {0}, [&] {
                        Field(file, "MappingInformationType", {std::string("ByPolygonVertex")});
                        Field(file, "ReferenceInformationType", {std::string("IndexToDirect")});
                        Doubles(file, "UV", {0, 0, 1, 0, 1, 1});
                        // The same nine indices as in the version-5 block, so that both layouts
                        // share one expected result although the mapping is named differently
                        // there.
                        Ints(file, "UVIndex", {0, 1, 2, 2, 2, 2, 1, 0, 1});
                    });
                }
            });
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(PolygonsOf(mesh), (std::vector<std::vector<int>>{{0, 1, 2}, {2, 3, 0}}));
        NZynLayer* layer = mesh->GetLayer(0);
        ASSERT_NE(layer, nullptr);
        auto ints = [](const NBlockArray<int>& array) {
            std::vector<int> values;
            for (int i = 0; i < array.GetCount(); ++i) {
                values.push_back(array[i]);
            }
            return values;
        };
        ASSERT_NE(layer->GetPolygonGroups(), nullptr);
        EXPECT_EQ(ints(layer->GetPolygonGroups()->GetIndexArray()), (std::vector<int>{4, 9}));
        ASSERT_NE(layer->GetVertexColors(), nullptr);
        const auto& colors = layer->GetVertexColors()->GetDirectArray();
        // The count is asserted before the colour at 3 is read: six colours are two triangles of
        // three vertices each. If the items had not been dropped there would be nine.
        ASSERT_EQ(colors.GetCount(), 6);
        EXPECT_EQ(colors[3][0], 0.75) << "the second triangle's colours are gone";
        ASSERT_NE(layer->GetUVs(), nullptr);
        EXPECT_EQ(ints(layer->GetUVs()->GetIndexArray()), (std::vector<int>{0, 1, 2, 1, 0, 1}));
        if (legacy) {
            // Only the version-5 branch writes a second set of UVs, so only there does the mesh
            // have a second layer to check.
            ASSERT_EQ(mesh->GetLayerCount(), 2);
            ASSERT_NE(mesh->GetLayer(1)->GetUVs(), nullptr);
            EXPECT_EQ(ints(mesh->GetLayer(1)->GetUVs()->GetIndexArray()),
                      (std::vector<int>{2, 1, 0, 0, 1, 0}));
        }
    }
}

// With several polygons left out, each takes its own items along: a polygon left out is counted among the
// file's polygons with every one left out before it, so the items of the polygons after it stay theirs.
TEST(ReaderZynGeometry, SeveralPolygonsLeftOutEachTakeTheirOwnItems) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "v5" : "v6");
        SceneHolder holder;
        // Six triangles; the second, fourth and sixth reach past the points.
        auto* mesh = ReadFourPointMesh(
            holder, legacy, {0, 1, -3, 1, 9, -4, 2, 3, -1, 3, 8, -1, 0, 2, -4, 7, 1, -1},
            {"LayerElementPolygonGroup", "LayerElementColor"}, [&](NZynFile& file) {
                if (legacy) {
                    // The groups are 10 plus the polygon's place in the file, so a value that is
                    // left tells which polygon it came from. Polygons 1, 3 and 5 are bad, counted
                    // from 0, and 11, 13 and 15 have to go with them.
                    Ints(file, "PolygonGroup", {10, 11, 12, 13, 14, 15});
                } else {
                    Block(file, "LayerElementPolygonGroup", {0}, [&] {
                        Field(file, "MappingInformationType", {std::string("ByPolygon")});
                        Field(file, "ReferenceInformationType", {std::string("Index")});
                        Ints(file, "PolygonGroup", {10, 11, 12, 13, 14, 15});
                    });
                    // The colours are written in version 6 alone, one for each polygon, with a red
                    // of 0.125 times the polygon's place. They show that direct values are dropped
                    // by the same rule as index values.
                    Block(file, "LayerElementColor", {0}, [&] {
                        Field(file, "MappingInformationType", {std::string("ByPolygon")});
                        Field(file, "ReferenceInformationType", {std::string("Direct")});
                        Doubles(file, "Colors", {0,     0, 0, 1, 0.125, 0, 0, 1, 0.25,  0, 0, 1,
                                                 0.375, 0, 0, 1, 0.5,   0, 0, 1, 0.625, 0, 0, 1});
                    });
                }
            });
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(PolygonsOf(mesh), (std::vector<std::vector<int>>{{0, 1, 2}, {2, 3, 0}, {0, 2, 3}}));
        NZynLayer* layer = mesh->GetLayer(0);
        ASSERT_NE(layer, nullptr);
        ASSERT_NE(layer->GetPolygonGroups(), nullptr);
        const NBlockArray<int>& groups = layer->GetPolygonGroups()->GetIndexArray();
        ASSERT_EQ(groups.GetCount(), 3);
        // Counting the bad polygons among the kept ones would go wrong after the first. Polygon 3
        // of the file has two kept polygons before it, and dropping item 2 in its stead would take
        // the 12 that belongs to a good triangle. With places in the file, items 1, 3 and 5 go and
        // 10, 12 and 14 stay.
        EXPECT_EQ((std::vector<int>{groups[0], groups[1], groups[2]}), (std::vector<int>{10, 12, 14}));
        if (!legacy) {
            ASSERT_NE(layer->GetVertexColors(), nullptr);
            const auto& colors = layer->GetVertexColors()->GetDirectArray();
            ASSERT_EQ(colors.GetCount(), 3);
            // The reds at places 0, 2 and 4 of the file: 0, 2 * 0.125 and 4 * 0.125. These
            // fractions are exact in binary, so comparing with equality holds.
            EXPECT_EQ((std::vector<double>{colors[0][0], colors[1][0], colors[2][0]}),
                      (std::vector<double>{0, 0.25, 0.5}));
        }
    }
}

// ---- NURBS and patches ----

// The fields of a NURBS surface model as a file holds them; the defaults make a valid 4 x 4 open surface.
struct NurbFields {
    std::vector<int32_t> order = {4, 4};
    std::vector<std::string> form = {"Open", "Open"};
    // The sizes below hang together with these: 4 x 4 is 16 points, and at four values a point
    // that makes the 64 in pointValues. A test that changes one without the other gives the reader
    // a file that contradicts itself.
    std::vector<int32_t> dimensions = {4, 4};
    int pointValues = 64;
    double weight = 1.0;
    // The number of multiplicities to write, not their value. The checks expect as many as there
    // are points in that direction, here 4.
    int multiplicityU = 4;
    int multiplicityV = 4;
    // An open direction needs its points plus its order, here 4 + 4 = 8 knots. A periodic one with
    // the same points and order needs 11, so a change of form alone makes the count wrong.
    int knotsU = 8;
    int knotsV = 8;
};

void WriteNurb(NZynFile& file, const NurbFields& fields, bool legacy = false) {
    MeshModel(file, legacy, "nurb", [&] {
        Field(file, "Type", {std::string("Nurb")});
        Field(file, "NurbVersion", {100});
        Ints(file, "NurbOrder", fields.order);
        // The forms come from a vector, so the field is opened, given one string after the other
        // and then closed by hand. The order of the strings is U, then V.
        file.FieldWriteBegin("Form");
        for (const std::string& form : fields.form) {
            file.FieldWriteS(form.c_str());
        }
        file.FieldWriteEnd();
        Ints(file, "Dimensions", fields.dimensions);
        // One point more than the division gives is made and the list is then cut to the exact
        // count. So 60 values come from 16 points and 68 from 18, and resize never has to fill up
        // with zeros, which would read as points with a weight of 0.
        std::vector<double> points = Points(fields.pointValues / 4 + 1, 4, fields.weight);
        points.resize(static_cast<size_t>(fields.pointValues));
        Doubles(file, "Points", points);
        Ints(file, "MultiplicityU", std::vector<int32_t>(static_cast<size_t>(fields.multiplicityU), 1));
        Ints(file, "MultiplicityV", std::vector<int32_t>(static_cast<size_t>(fields.multiplicityV), 1));
        // The knots are all 0.5, a value that an unfilled knot does not have. The test can then
        // count how many knots came from the file.
        Doubles(file, "KnotVectorU", std::vector<double>(static_cast<size_t>(fields.knotsU), 0.5));
        Doubles(file, "KnotVectorV", std::vector<double>(static_cast<size_t>(fields.knotsV), 0.5));
    });
}

// A surface the file describes with a wrong count keeps its grid and knots; one it cannot describe at all
// (dimensions beyond its values, an order beyond its points) is refused before anything is made, with the
// model named.
TEST(ReaderZynGeometry, NurbsChecksGiveTheirMessagesAndCodes) {
    const std::string refusedPoints = "Control points of Model::nurb beyond the values of the file: ";
    const std::string refusedOrder = "NURBS order beyond the control points of Model::nurb: ";
    // Each case starts from the valid surface and changes what its name says. The expected code -1
    // means no error, and the message is then not compared. A points value of 0 marks a surface
    // that is refused as a whole; 16 marks one that keeps its grid, with or without an error.
    struct Case {
        const char* what;
        std::function<void(NurbFields&)> change;
        int code;
        std::string message;
        int points;
        // The U knots that hold the file's values, and whether the points do.
        int knotsU = 8;
        bool pointsRead = true;
    };
    // The weights show that the limit itself is refused: 0.00001 gives an error, while 0.000011
    // passes. The point counts of 60 and 68 stand on either side of the 64 that the grid needs.
    const Case cases[] = {
        {"valid open", [](NurbFields&) {}, -1, "", 16},
        {"forms ignore case",
         [](NurbFields& s) {
             // Both words are written in an unusual case and have to be understood. The first
             // makes U periodic, which is why the knots are raised to 11 with it.
             s.form = {"periodic", "OPEN"};
             s.knotsU = 11;
         },
         -1, "", 16, 11},
        {"periodic needs 11 knots",
         [](NurbFields& s) {
             // The eight default knots are left as they are, three fewer than a periodic direction
             // needs. The U knots are then not filled at all, so none holds 0.5, while the grid of
             // 16 points stays.
             s.form = {"Periodic", "Open"};
         },
         9, "U knot vector definition error (wrong number of data).", 16, 0},
        {"unknown form",
         [](NurbFields& s) {
             // The form is wrong and the 11 knots are still read: the error does not stop the rest
             // of the surface from being filled.
             s.form = {"Cubic", "Open"};
             s.knotsU = 11;
         },
         10, "Type of nurb unknown (invalid data).", 16, 11},
        {"point count short", [](NurbFields& s) { s.pointValues = 60; }, 9,
         "Control point definition error (wrong number of data).", 16, 8},
        {"point count long", [](NurbFields& s) { s.pointValues = 68; }, 9,
         "Control point definition error (wrong number of data).", 16, 8},
        {"weight at the limit", [](NurbFields& s) { s.weight = 0.00001; }, 10,
         "Weight of control point must be greater than 0 (invalid data).", 16},
        {"weight above the limit", [](NurbFields& s) { s.weight = 0.000011; }, -1, "", 16},
        {"U multiplicities", [](NurbFields& s) { s.multiplicityU = 3; }, 9,
         "Multiplicity U definition error (wrong number of data).", 16},
        {"V multiplicities", [](NurbFields& s) { s.multiplicityV = 5; }, 9,
         "Multiplicity V definition error (wrong number of data).", 16},
        {"V knots", [](NurbFields& s) { s.knotsV = 7; }, 9,
         "V knot vector definition error (wrong number of data).", 16},
        {"huge dimensions",
         [](NurbFields& s) {
             // 40000 x 40000 is 1,600,000,000 points, which fits an int, but at four values each
             // it is 6,400,000,000, which does not. The 32 values hold only 8 points, so the grid
             // has to be refused with arithmetic that does not wrap around.
             s.dimensions = {40000, 40000};
             s.pointValues = 32;
         },
         9, refusedPoints + "40000 x 40000 for 32 values", 0, 0},
        {"negative dimensions",
         [](NurbFields& s) {
             // The product of the two is 16, just what the 64 values hold, so a check of the
             // product alone would let this grid through. Each dimension has to be looked at for
             // its sign.
             s.dimensions = {-4, -4};
         },
         9, refusedPoints + "-4 x -4 for 64 values", 0, 0},
        {"order beyond the points",
         [](NurbFields& s) {
             // The dimensions match the values here, so the order is the only reason to refuse.
             // Without that check the knot vectors would be sized by it.
             s.order = {200000000, 200000000};
         },
         9, refusedOrder + "200000000 x 200000000 for 4 x 4 points", 0, 0},
        {"order beyond the points in one direction",
         [](NurbFields& s) {
             // One direction is enough to refuse the surface: order 4 fits the four points in U,
             // but 5 is one too many in V.
             s.order = {4, 5};
         },
         9, refusedOrder + "4 x 5 for 4 x 4 points", 0, 0},
        {"negative order",
         [](NurbFields& s) {
             // A negative order is below the number of points and would pass a check for the upper
             // bound alone.
             s.order = {-1, 4};
         },
         9, refusedOrder + "-1 x 4 for 4 x 4 points", 0, 0},
    };
    for (bool legacy : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (legacy ? " v5" : " v6"));
            NurbFields fields;
            c.change(fields);
            SceneHolder holder;
            // The owner is made before the read and outlives the reader, which reports to it while
            // it works.
            SurfaceStatusOwner owner(&holder.manager);
            ReadResult result = ReadBlocks(
                holder, legacy, [&](NZynFile& file) { WriteNurb(file, fields, legacy); }, 5800, &owner);
            auto* nurb = AttributeOf<NZynNurb>(holder, "nurb");
            ASSERT_NE(nurb, nullptr) << "attached whatever the result";
            EXPECT_EQ(result.code, c.code);
            if (c.code != -1) {
                EXPECT_EQ(result.text, c.message);
            }
            // A surface not made as the file says is named to the status owner too, once; a refusal of a part
            // of a surface kept may be named there as well, never twice.
            const auto named = std::count(owner.texts.begin(), owner.texts.end(), c.message);
            // The whole text has to be equal to be counted, so a status text that adds the model's
            // name to a message is not counted here. For the valid cases the message is empty, and
            // the same bounds of 0 and 1 hold.
            EXPECT_LE(named, 1);
            EXPECT_GE(named, c.points == 0 ? 1 : 0);
            // This stops the test if the grid has another size, because point 3 is read below and
            // must exist.
            ASSERT_EQ(nurb->GetControlPointsCount(), c.points);
            if (c.points > 0) {
                EXPECT_EQ(nurb->GetUCount(), 4);
                EXPECT_EQ(nurb->GetVCount(), 4);
                // Point 3 of the file is (3, 1.5, -3, w); nothing stands there when no point was read.
                EXPECT_EQ(nurb->GetControlPoints()[3][1], c.pointsRead ? 1.5 : 0.0);
            }
            // Counts the knots that hold the file's 0.5. The vector may be made at its full length
            // and stay unfilled when the count in the file is wrong, so its length alone would not
            // show whether anything was read.
            int knotsRead = 0;
            for (int i = 0; i < nurb->GetUKnotVectorLength(); ++i) {
                knotsRead += nurb->GetUKnotVector()[i] == 0.5 ? 1 : 0;
            }
            EXPECT_EQ(knotsRead, c.knotsU);
            if (c.points == 0) {
                // A refused surface allocates nothing for its knots.
                EXPECT_EQ(nurb->GetUKnotVectorLength(), 0);
                EXPECT_EQ(nurb->GetVKnotVectorLength(), 0);
            }
        }
    }
}

// A file that asks for an order of hundreds of millions costs what its size says: each further surface as
// much as the one before, and no knot vector sized by the order.
TEST(ReaderZynGeometry, HugeNurbsOrdersCostWhatTheFileHolds) {
    // Builds an image with the given number of surfaces. It is used twice: once at 200 surfaces
    // for the memory and then at growing sizes for the time.
    auto image = [](int surfaces) {
        return BinaryImage(
            [&](NZynFile& file) {
                Block(file, "Definitions", {},
                      [&] { Block(file, "ObjectType", {std::string("Model")}, [] {}); });
                Block(file, "Objects", {}, [&] {
                    for (int i = 0; i < surfaces; ++i) {
                        Block(file, "Model", {"Model::n" + std::to_string(i), std::string("Mesh")}, [&] {
                            Field(file, "Type", {std::string("Nurb")});
                            // The grid of 2 x 2 agrees with the 16 values, so only the order is
                            // out of range. A single knot vector of 200,000,000 doubles would take
                            // 1.6 GB, which makes an allocation by the order plain to see against
                            // the bound of 64 MiB.
                            Ints(file, "NurbOrder", {200000000, 200000000});
                            Ints(file, "Dimensions", {2, 2});
                            Doubles(file, "Points", Points(4, 4));
                        });
                    }
                });
                // Unlike the images of ReadBlocks, this one connects each model to the scene, and
                // the node count is checked against the number of surfaces.
                Block(file, "Connections", {}, [&] {
                    for (int i = 0; i < surfaces; ++i) {
                        Field(
                            file, "Connect",
                            {std::string("OO"), "Model::n" + std::to_string(i), std::string("Model::Scene")});
                    }
                });
            },
            false, 6000);
    };
    // The image of 200 surfaces is about 40 KB; its read, written again and read back, stays within a few
    // megabytes (measured in a child process, whose peak starts where the test program stands).
    const Bytes bytes = image(200);
    // The peak is given in KiB, so this is 65536 KiB, or 64 MiB. The same number is the child's
    // ceiling and the limit that the growth is compared with.
    const long boundKib = 64 * 1024;
    const zyntest::ChildPeak peak = zyntest::PeakGrowthInChild(
        [&] {
            NZynSceneFileCheckStats stats;
            CheckSceneFileImage(bytes.data(), bytes.size(), {}, &stats);
            // The stats are filled in the child process and do not come back to the test, so the
            // node count is turned into the exit status: 0 when all 200 surfaces were read, 1
            // otherwise.
            return stats.nodes == 200 ? 0 : 1;
        },
        boundKib);
    std::printf("200 surfaces of huge orders: peak growth %ld KiB\n", peak.growthKib);
    // Checked apart from the growth, since a growth that was never measured says nothing about the
    // bound.
    EXPECT_TRUE(peak.measured);
    EXPECT_EQ(peak.status, 0) << "the child read 200 nodes (-9: it grew past its ceiling)";
    EXPECT_LT(peak.growthKib, boundKib);
    InputsBySize<Bytes> images(image);
    auto read = [&](int surfaces) {
        // The image is fetched before the clock starts, so the time to build it does not count
        // towards the read.
        const Bytes& sized = images(surfaces);
        NZynSceneFileCheckStats stats;
        // The time is the CPU time of this thread and not the time on the wall, so other work on
        // the machine weighs less on the ratio. The clock is read again before the node count is
        // checked.
        const double start = ThreadCpuSeconds();
        CheckSceneFileImage(sized.data(), sized.size(), {}, &stats);
        const double spent = ThreadCpuSeconds() - start;
        EXPECT_EQ(stats.nodes, surfaces);
        return spent;
    };
    // The surfaces' nodes and names outgrow a cache between the sizes: linear work measured up to 2.38 in a
    // Release build.
    EXPECT_LE(GrowthRatio("huge NURBS orders", read, 100, 25600, OutOfCacheLinearRatioLimit),
              OutOfCacheLinearRatioLimit);
}

// The scene reader's kept fuzz inputs ("scene-" under fuzz/regressions): each reads as an error or a scene,
// within a bounded growth of the peak memory of a child process that reads it.
TEST(ReaderZynGeometry, SceneReaderFuzzRegressionsReadInBoundedMemory) {
    // The path is made from the data directory, and the ".." parts are taken out in the text
    // alone, without looking at the disk. A missing directory makes the iterator throw, which
    // fails the test.
    const std::filesystem::path regressions =
        std::filesystem::path(ZYN_TEST_DATA_DIR "/../../fuzz/regressions").lexically_normal();
    // Counts the inputs that were really read. If the files were moved or renamed the loop would
    // check nothing and the test would still pass, so at least two are asked for at the end.
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(regressions)) {
        // Searching backwards from position 0 can match only at the start of the name, so this is
        // a check for a prefix. Inputs for other readers in the same directory are passed over.
        if (entry.path().filename().string().rfind("scene-", 0) != 0) {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        // The file is read before the child starts, so its own size is part of where the child
        // begins and not of the growth that is measured.
        const Bytes bytes = ReadAll(entry.path().string());
        const long boundKib = 64 * 1024;
        const zyntest::ChildPeak peak = zyntest::PeakGrowthInChild(
            [&] {
                NZynSceneFileCheckStats stats;
                CheckSceneFileImage(bytes.data(), bytes.size(), {}, &stats);
                // Whatever the check returns is accepted, as an input may give an error or a
                // scene. The child fails only if it crashes or grows past its ceiling.
                return 0;
            },
            boundKib);
        // The path that filename() returns is a temporary, but it lives until the end of the whole
        // printf call, so the pointer from c_str() is still good when it is printed.
        std::printf("%s: peak growth %ld KiB\n", entry.path().filename().c_str(), peak.growthKib);
        EXPECT_TRUE(peak.measured);
        EXPECT_EQ(peak.status, 0) << "-9: the child grew past its ceiling";
        EXPECT_LT(peak.growthKib, boundKib);
        ++seen;
    }
    EXPECT_GE(seen, 2);
}

// Five patches stand in one file. The first four come out with their points, and the last is
// refused. As the store gives the last error, the one compared at the end is that of "short".
TEST(ReaderZynGeometry, PatchTypesPointsAndFlags) {
    SceneHolder holder;
    ReadResult result = ReadBlocks(holder, false, [&](NZynFile& file) {
        MeshModel(file, false, "linear", [&] {
            Field(file, "Type", {std::string("Patch")});
            // No "PatchType" is written here, so both directions take the default type, which the
            // checks below expect to be 4. The grid needs 2 x 3 = 6 points and is given just that
            // many.
            Ints(file, "Dimensions", {2, 3});
            Doubles(file, "Points", Points(6));
            Ints(file, "Closed", {1, 0});
            Ints(file, "VCapped", {0, 1});
        });
        MeshModel(file, false, "typed", [&] {
            Field(file, "Type", {std::string("Patch")});
            // The two words stand for U and V. One is in lower case and the other in capitals, and
            // both have to be found, as types 3 and 1.
            Field(file, "PatchType", {std::string("bspline"), std::string("BEZIERQUADRIC")});
            Ints(file, "Dimensions", {2, 2});
            Doubles(file, "Points", Points(4));
        });
        MeshModel(file, false, "fewer", [&] {
            Field(file, "Type", {std::string("Patch")});
            Ints(file, "Dimensions", {2, 3});
            // Four points for a grid of six. Unlike a NURBS surface, the patch is not given four
            // values a point here but three.
            Doubles(file, "Points", Points(4));
        });
        MeshModel(file, false, "more", [&] {
            Field(file, "Type", {std::string("Patch")});
            Ints(file, "Dimensions", {2, 2});
            // Two points more than the grid holds; the mesh of 2 x 2 takes the first four, and
            // nothing is written past them.
            Doubles(file, "Points", Points(6));
        });
        MeshModel(file, false, "short", [&] {
            Field(file, "Type", {std::string("Patch")});
            // The file gives 24 values, which are 8 points of three values, for a grid of
            // 1,600,000,000 points. The grid is refused before it is made, and the patch stays
            // attached with no points.
            Ints(file, "Dimensions", {40000, 40000});
            Doubles(file, "Points", Points(8));
        });
    });
    auto* linear = AttributeOf<NZynPatch>(holder, "linear");
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(linear->GetUType(), 4);
    EXPECT_EQ(linear->GetVType(), 4);
    ASSERT_EQ(linear->GetControlPointsCount(), 6);
    EXPECT_EQ(linear->GetControlPoints()[5][0], 5.0);
    // The file has no weight for a patch point, so a point that is read gets 1. A point that was
    // never read keeps 0 there, which is how the checks on "fewer" tell points 3 and 5 apart.
    EXPECT_EQ(linear->GetControlPoints()[5][3], 1.0);
    EXPECT_TRUE(linear->GetUClosed());
    EXPECT_FALSE(linear->GetVClosed());
    // The two "VCapped" values are the flags at 0 and 1, in that order, so the second is the one
    // that is set. "Closed" is a pair of U and V in the same way.
    EXPECT_TRUE(linear->GetVCapped(1));
    auto* typed = AttributeOf<NZynPatch>(holder, "typed");
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetUType(), 3);
    EXPECT_EQ(typed->GetVType(), 1);
    // The value count is not compared with the grid: the points given are read, the others stay empty.
    auto* fewer = AttributeOf<NZynPatch>(holder, "fewer");
    ASSERT_NE(fewer, nullptr);
    ASSERT_EQ(fewer->GetControlPointsCount(), 6);
    EXPECT_EQ(fewer->GetControlPoints()[3][0], 3.0);
    EXPECT_EQ(fewer->GetControlPoints()[3][3], 1.0);
    EXPECT_EQ(fewer->GetControlPoints()[4][0], 0.0);
    EXPECT_EQ(fewer->GetControlPoints()[5][3], 0.0);
    auto* more = AttributeOf<NZynPatch>(holder, "more");
    ASSERT_NE(more, nullptr);
    ASSERT_EQ(more->GetControlPointsCount(), 4);
    EXPECT_EQ(more->GetControlPoints()[3][2], -3.0);
    // A grid beyond the values of the file is not made.
    auto* shortPatch = AttributeOf<NZynPatch>(holder, "short");
    ASSERT_NE(shortPatch, nullptr);
    EXPECT_EQ(shortPatch->GetControlPointsCount(), 0);
    EXPECT_EQ(result.code, NZynFile::ErrorBadCount);
    EXPECT_EQ(result.text,
              "Control points of Model::short beyond the values of the file: 40000 x 40000 for 24 values");
}

// ---- Version-5 mesh steps ----

void Quads(NZynFile& file) {
    // Two quads that share an edge: {0,1,2,3} and {2,3,4,5}. That makes 6 points, 2 polygons and 8
    // polygon vertices. The arrays written in the tests below are right or wrong in length against
    // these three numbers.
    Doubles(file, "Vertices", Points(6));
    Ints(file, "PolygonVertexIndex", {0, 1, 2, -4, 2, 3, 4, -6});
}

TEST(ReaderZynGeometry, Version5GroupsColoursAndMaterialIndices) {
    SceneHolder holder;
    ReadBlocks(holder, true, [&](NZynFile& file) {
        MeshModel(file, true, "grouped", [&] {
            Quads(file);
            Ints(file, "PolygonGroup", {7, 9});
            Block(file, "VertexColorInfo", {}, [&] {
                Field(file, "MappingInformationType", {std::string("ByVertice")});
                std::vector<double> colors;
                for (int i = 0; i < 6; ++i) {
                    // The first two values lie outside 0 to 1 and are brought back to the nearest
                    // end: 1.5 becomes 1 and -0.5 becomes 0, while 0.25 stays as it is. There are
                    // six colours, one for each point.
                    colors.insert(colors.end(), {1.5, -0.5, 0.25, 1.0});
                }
                Doubles(file, "Colors", colors);
            });
            // The indices name a material for each polygon, but no "Material" block stands in the
            // model for them to point to.
            Field(file, "MaterialAssignation", {std::string("ByPolygon")});
            Ints(file, "Materials", {0, 0});
        });
        MeshModel(file, true, "short", [&] {
            Quads(file);
            // One group for two polygons. The list is dropped as a whole and not applied to the
            // first polygon alone: both polygons report group 0 and the layer gets no group
            // element.
            Ints(file, "PolygonGroup", {7});
            Block(file, "VertexColorInfo", {}, [&] {
                Field(file, "MappingInformationType", {std::string("ByPolygonVertex")});
                Doubles(file, "Colors", {0.5, 0.5, 0.5, 1.0});
                // Mapping by polygon vertex needs eight indices, and three are given. The single
                // colour is dropped with them, so that no index is left pointing at nothing.
                Ints(file, "ColorIndex", {0, 0, 0});
            });
        });
    });
    auto* grouped = AttributeOf<NZynMesh>(holder, "grouped");
    ASSERT_NE(grouped, nullptr);
    EXPECT_EQ(grouped->GetPolygonGroup(0), 7);
    EXPECT_EQ(grouped->GetPolygonGroup(1), 9);
    NZynLayer* layer = grouped->GetLayer(0);
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->GetPolygonGroups(), nullptr);
    EXPECT_EQ(layer->GetPolygonGroups()->GetMappingMode(), MappingByPolygon);
    ASSERT_NE(layer->GetVertexColors(), nullptr);
    const auto& colors = layer->GetVertexColors()->GetDirectArray();
    ASSERT_EQ(colors.GetCount(), 6);
    EXPECT_EQ(colors[0][0], 1.0);
    EXPECT_EQ(colors[0][1], 0.0);
    EXPECT_EQ(colors[0][2], 0.25);
    EXPECT_EQ(layer->GetVertexColors()->GetMappingMode(), MappingByVertice);
    // Without any "Material" field the material element of a by-polygon assignation goes.
    EXPECT_EQ(layer->GetMaterials(), nullptr);

    auto* shortMesh = AttributeOf<NZynMesh>(holder, "short");
    ASSERT_NE(shortMesh, nullptr);
    EXPECT_EQ(shortMesh->GetPolygonGroup(0), 0);
    EXPECT_EQ(shortMesh->GetPolygonGroup(1), 0);
    EXPECT_EQ(shortMesh->GetLayer(0)->GetPolygonGroups(), nullptr);
    // Three indices for eight polygon vertices: the element stays, empty.
    ASSERT_NE(shortMesh->GetLayer(0)->GetVertexColors(), nullptr);
    EXPECT_EQ(shortMesh->GetLayer(0)->GetVertexColors()->GetDirectArray().GetCount(), 0);
    EXPECT_EQ(shortMesh->GetLayer(0)->GetVertexColors()->GetIndexArray().GetCount(), 0);
}

TEST(ReaderZynGeometry, Version5UVsInEveryPlaceAndUnderOlderNames) {
    struct Case {
        const char* what;
        // Says whether the fields stand in a "GeometryUVInfo" block or straight in the model. Both
        // places have to give the same layer element.
        bool block;
        const char* uvField;
        // The name to write the indices under, or null to write none.
        const char* indexField;
        const char* mapping;
        int uvCount;
        // The index array expected on the mesh. It is empty for a mapping by vertex, where each
        // point has its own UV, and runs from 0 to 7 when a mapping by polygon comes without
        // indices and the reader numbers the polygon vertices itself.
        std::vector<int> indices;
    };
    const Case cases[] = {
        {"by vertex at model level", false, "TextureUV", nullptr, "ByVertice", 6, {}},
        {"by vertex in the block", true, "TextureUV", nullptr, "ByVertice", 6, {}},
        {"older UV name", true, "TexturePUV", nullptr, "ByVertice", 6, {}},
        {"by polygon with indices",
         true,
         "TextureUV",
         "TextureVertexIndex",
         "ByPolygon",
         8,
         {7, 6, 5, 4, 3, 2, 1, 0}},
        {"older index name",
         false,
         "TextureUV",
         "TextureUVVerticeIndex",
         "ByPolygon",
         8,
         {7, 6, 5, 4, 3, 2, 1, 0}},
        {"by polygon without indices", true, "TextureUV", nullptr, "ByPolygon", 8, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneHolder holder;
        ReadBlocks(holder, true, [&](NZynFile& file) {
            MeshModel(file, true, "uv", [&] {
                Quads(file);
                auto fields = [&] {
                    Field(file, "MappingInformationType", {std::string(c.mapping)});
                    std::vector<double> uvs;
                    for (int i = 0; i < c.uvCount; ++i) {
                        // UV i is (i / 8, 1 - i / 8). Steps of an eighth are exact in binary, so
                        // the checks can compare with equality. The last of eight has a second
                        // value of 0.125 and the last of six 0.375.
                        uvs.insert(uvs.end(), {i * 0.125, 1.0 - i * 0.125});
                    }
                    Doubles(file, c.uvField, uvs);
                    if (c.indexField != nullptr) {
                        // The indices run backwards, so that the ascending ones the reader makes
                        // up when none are given cannot be taken for those of the file.
                        Ints(file, c.indexField, {7, 6, 5, 4, 3, 2, 1, 0});
                    }
                };
                if (c.block) {
                    Block(file, "GeometryUVInfo", {}, fields);
                } else {
                    fields();
                }
            });
        });
        auto* mesh = AttributeOf<NZynMesh>(holder, "uv");
        ASSERT_NE(mesh, nullptr);
        NZynLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs();
        ASSERT_NE(uvs, nullptr);
        ASSERT_EQ(uvs->GetDirectArray().GetCount(), c.uvCount);
        EXPECT_EQ(uvs->GetDirectArray()[c.uvCount - 1][1], 1.0 - (c.uvCount - 1) * 0.125);
        // Copies the array by its pointer and count. For a mapping by vertex the count is 0 and
        // the result is an empty vector.
        std::vector<int> indices(uvs->GetIndexArray().GetArray(),
                                 uvs->GetIndexArray().GetArray() + uvs->GetIndexArray().GetCount());
        EXPECT_EQ(indices, c.indices);
    }
}

TEST(ReaderZynGeometry, Version5GridValuesOnlyWhenPresent) {
    SceneHolder holder;
    ReadBlocks(holder, true, [&](NZynFile& file) {
        MeshModel(file, true, "grid", [&] {
            Quads(file);
            // Just one field of each pair is written. The U count has to arrive without giving the
            // V count a value, and the V count and the bottom cap, which the file does not
            // mention, keep 0 and false.
            Field(file, "UCount", {3});
            Field(file, "VStep", {5});
            Field(file, "UClosed", {1});
            Field(file, "VTopCap", {2});
        });
    });
    auto* mesh = AttributeOf<NZynMesh>(holder, "grid");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetSurfaceUCount(), 3);
    EXPECT_EQ(mesh->GetSurfaceVCount(), 0);
    EXPECT_EQ(mesh->GetSurfaceVStep(), 5);
    EXPECT_TRUE(mesh->GetSurfaceUClosed());
    EXPECT_FALSE(mesh->GetSurfaceBottomCap());
}

// ---- Materials and textures ----

TEST(ReaderZynGeometry, Version5MaterialShininessFollowsTheSectionVersion) {
    struct Case {
        int version;
        double shininess;
    };
    // The file holds the same 64 in the three cases. At version 2000 it is read as 0.5, and at
    // 3000 and 5800 as 0.64, which is 64 / 100. The case at 3000 is there because the newer rule
    // already holds at that version.
    for (const Case& c : {Case{2000, 0.5}, Case{3000, 0.64}, Case{5800, 0.64}}) {
        SCOPED_TRACE(c.version);
        SceneHolder holder;
        ReadBlocks(
            holder, true,
            [&](NZynFile& file) {
                MeshModel(file, true, "shiny", [&] {
                    Quads(file);
                    // The name comes without its class here; the reader puts "Material::" in front
                    // of it. The shading model written in capitals below comes out in lower case.
                    Block(file, "Material", {std::string("Gold")}, [&] {
                        Field(file, "ShadingModel", {std::string("PHONG")});
                        Doubles(file, "Diffuse", {1.0, 0.5, 0.25});
                        Field(file, "Shininess", {64.0});
                        // An alpha above 1 is brought down to 1 and becomes the opacity of the
                        // material.
                        Field(file, "Alpha", {1.5});
                    });
                });
            },
            c.version);
        auto* mesh = AttributeOf<NZynMesh>(holder, "shiny");
        ASSERT_NE(mesh, nullptr);
        NZynMaterial* material = mesh->GetMaterial(0);
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->GetName(), "Material::Gold");
        EXPECT_STREQ(material->GetShadingModel(), "phong");
        // The curve default keeps single precision.
        EXPECT_NEAR(material->GetDefaultShininess(), c.shininess, 1e-7);
        EXPECT_EQ(material->GetDefaultOpacity(), 1.0);
        NZynColor diffuse;
        material->GetDefaultDiffuse(diffuse);
        EXPECT_EQ(diffuse[1], 0.5);
    }
}

TEST(ReaderZynGeometry, TexturesInBothLayouts) {
    SceneHolder holder;
    ReadBlocks(holder, false, [&](NZynFile& file) {
        // Nothing follows the "Texture::" in the name, and the reader completes it to
        // "Texture::Name".
        Block(file, "Texture", {std::string("Texture::"), std::string("")}, [&] {
            Doubles(file, "ModelUVTranslation", {0.25, 0.75});
            Ints(file, "Cropping", {1, 2, 3, 4});
            Field(file, "Texture_Alpha_Source", {std::string("Alpha_Black")});
        });
    });
    // No connection ties this texture to a model, so it is asked of the manager and not of a mesh.
    // The count is looked at first so that an empty manager gives null, which the assertion then
    // reports.
    NZynTexture* texture = holder.manager.GetTextureCount() > 0 ? holder.manager.GetTexture(0) : nullptr;
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetName(), "Texture::Name");
    EXPECT_EQ(texture->GetUVTranslation()[0], 0.25);
    EXPECT_EQ(texture->GetUVTranslation()[1], 0.75);
    EXPECT_EQ(texture->GetCropping0(), 1);
    EXPECT_EQ(texture->GetCropping1(), 2);
    EXPECT_EQ(texture->GetCropping2(), 3);
    EXPECT_EQ(texture->GetCropping3(), 4);
    EXPECT_EQ(texture->GetAlphaSource(), 2);

    // A second holder keeps the version-5 texture apart from the one above, which was read into
    // the first.
    SceneHolder legacy;
    ReadBlocks(legacy, true, [&](NZynFile& file) {
        MeshModel(file, true, "textured", [&] {
            Quads(file);
            Block(file, "Texture", {std::string("Wood")}, [&] {
                Field(file, "Media", {std::string("Video::wood")});
                // An alpha below 0 is brought up to 0, the counterpart of the material's alpha of
                // 1.5 that is brought down to 1.
                Field(file, "TextureAlpha", {-2.0});
                Field(file, "Texture_Mapping_Type", {std::string("Cylindrical")});
                Field(file, "Texture_Planar_Mapping_Normal", {std::string("Z")});
                Field(file, "TextureUse", {std::string("LightMap")});
                Field(file, "SwapUV", {1});
                Field(file, "WrapU", {1});
            });
        });
    });
    auto* mesh = AttributeOf<NZynMesh>(legacy, "textured");
    ASSERT_NE(mesh, nullptr);
    // No "GeometryLayer": the listed texture goes to the mesh's layer 0.
    NZynTexture* wood = mesh->GetTexture(0);
    ASSERT_NE(wood, nullptr);
    EXPECT_STREQ(wood->GetName(), "Texture::Wood");
    EXPECT_STREQ(wood->GetMediaName().Buffer(), "Video::wood");
    EXPECT_EQ(wood->GetDefaultAlpha(), 0.0);
    EXPECT_EQ(wood->GetMappingType(), 3);
    EXPECT_EQ(wood->GetPlanarMappingNormal(), 2);
    EXPECT_EQ(wood->GetTextureUse(), 2);
    EXPECT_TRUE(wood->GetSwapUV());
    EXPECT_EQ(wood->GetWrapModeU(), 1);
}

// ---- Clusters and shapes ----

TEST(ReaderZynGeometry, Version5ClustersAndShapes) {
    SceneHolder holder;
    ReadResult result = ReadBlocks(holder, true, [&](NZynFile& file) {
        // The two links below name this model, and the cluster has to point to the very node that
        // is found under the name.
        MeshModel(file, true, "bone", [&] { Field(file, "Type", {std::string("Null")}); });
        MeshModel(file, true, "skin", [&] {
            Quads(file);
            Block(file, "Link", {std::string("Model::bone")}, [&] {
                // The mode is written in lower case and still has to be understood; it comes out
                // as 2.
                Field(file, "Mode", {std::string("total1")});
                Field(file, "UserData", {std::string("id"), std::string("data")});
                // The indices and weights go in pairs: 1 with 0.25, 6 with 0.5, -1 with 0.75, and
                // 4 with no weight left. The points are 0 to 5, so the second and third pairs go.
                // Point 4 must not move up to one of their weights; it gets 0.
                Ints(file, "Indexes", {1, 6, -1, 4});
                Doubles(file, "Weights", {0.25, 0.5, 0.75});
                std::vector<double> transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
                Doubles(file, "Transform", transform);
            });
            // The Transform applies first, then the link: a doubling link doubles the translation too.
            Block(file, "Link", {std::string("Model::bone")}, [&] {
                Doubles(file, "Transform", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1});
                Doubles(file, "TransformLink", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
            });
            Block(file, "Shape", {std::string("Smile")}, [&] {
                // The vectors are added to the mesh's own points. Index 2 takes (1,1,1), so x goes
                // from 2 to 3, and index 5 takes (0.5,0,0), so x goes from 5 to 5.5. The 7s belong
                // to index 9 and go with it, and the 9s have no index at all. Point 4 is not named
                // and keeps its x of 4.
                Ints(file, "Indexes", {2, 9, 5});
                Doubles(file, "Vertices", {1, 1, 1, 7, 7, 7, 0.5, 0, 0, 9, 9, 9});
            });
            // The same name again in the same mesh. The mesh keeps one shape by that name, and
            // this one has no vectors to give.
            Block(file, "Shape", {std::string("Smile")}, [&] { Ints(file, "Indexes", {0}); });
        });
    });
    auto* mesh = AttributeOf<NZynMesh>(holder, "skin");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetClusterCount(), 2);
    NZynCluster* cluster = mesh->GetCluster(0);
    EXPECT_EQ(cluster->GetLink(), FindModel(holder, "bone"));
    EXPECT_EQ(cluster->GetLinkMode(), 2);
    EXPECT_EQ(cluster->GetUserData(), NString("data"));
    // Indices outside the six points go with their weights; the missing fourth weight is 0.
    ASSERT_EQ(cluster->GetControlPointIndicesCount(), 2);
    EXPECT_EQ(cluster->GetControlPointIndices()[0], 1);
    EXPECT_EQ(cluster->GetControlPointIndices()[1], 4);
    EXPECT_EQ(cluster->GetControlPointWeights()[1], 0.0);
    EXPECT_EQ(result.code, NZynFile::ErrorInvalidData);
    EXPECT_NE(result.text.find("Model::skin"), std::string::npos);
    // Without "TransformLink" the link is the identity: the Transform stays as written.
    NZynMatrix transform = cluster->GetTransformMatrix();
    // The matrix is read as 16 values in a row, with the translation at 12 to 14, as the file
    // writes it.
    EXPECT_NEAR(static_cast<const double*>(transform)[12], 3.0, 1e-12);
    EXPECT_NEAR(static_cast<const double*>(transform)[14], 5.0, 1e-12);
    NZynMatrix doubled = mesh->GetCluster(1)->GetTransformMatrix();
    EXPECT_NEAR(static_cast<const double*>(doubled)[0], 2.0, 1e-12);
    // The order of the two matrices shows in the translation: 3 doubled by the link is 6, and 5 is
    // 10. Applied the other way round, the scale would be the same but the translation would stay
    // at 3 and 5.
    EXPECT_NEAR(static_cast<const double*>(doubled)[12], 6.0, 1e-12);
    EXPECT_NEAR(static_cast<const double*>(doubled)[14], 10.0, 1e-12);

    // The second "Smile" is refused and destroyed; the first moves points 2 and 5, index 9 passed over.
    ASSERT_EQ(mesh->GetShapeCount(), 1);
    NZynShape* shape = mesh->GetShape(0);
    ASSERT_EQ(shape->GetControlPointsCount(), 6);
    EXPECT_EQ(shape->GetControlPoints()[2][0], 3.0);
    EXPECT_EQ(shape->GetControlPoints()[5][0], 5.5);
    EXPECT_EQ(shape->GetControlPoints()[4][0], 4.0);
}

// A shape index just past the points of a full block (256 points) is passed over: nothing is written
// beyond the shape's points.
TEST(ReaderZynGeometry, ShapeIndexPastAFullBlockOfPoints) {
    SceneHolder holder;
    ReadBlocks(holder, true, [&](NZynFile& file) {
        MeshModel(file, true, "dense", [&] {
            Doubles(file, "Vertices", Points(256));
            Block(file, "Shape", {std::string("S")}, [&] {
                // The index past the end comes first on purpose. Its vector of 1s has to go with
                // it, so that point 255 gets the 2s: 255 + 2 = 257. A reader that dropped the
                // index but not the vector would give 256.
                Ints(file, "Indexes", {256, 255});
                Doubles(file, "Vertices", {1, 1, 1, 2, 2, 2});
            });
        });
    });
    auto* mesh = AttributeOf<NZynMesh>(holder, "dense");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetShapeCount(), 1);
    ASSERT_EQ(mesh->GetShape(0)->GetControlPointsCount(), 256);
    EXPECT_EQ(mesh->GetShape(0)->GetControlPoints()[255][0], 257.0);
}

// ---- User properties ----

TEST(ReaderZynGeometry, Version5UserPropertiesByType) {
    SceneHolder holder;
    ReadBlocks(holder, true, [&](NZynFile& file) {
        MeshModel(file, true, "user", [&] {
            Field(file, "Type", {std::string("Null")});
            // Writes one property block: the name and type first, then what value writes, which
            // may be more than one field, such as a minimum and a maximum.
            auto property = [&](const char* name, const char* type, const std::function<void()>& value) {
                Block(file, "UserProperty", {}, [&] {
                    Field(file, "Name", {std::string(name)});
                    Field(file, "Type", {std::string(type)});
                    value();
                });
            };
            property("Weight", "Number", [&] {
                Field(file, "Value", {2.5});
                Field(file, "Min", {-1.0});
                Field(file, "Max", {10.0});
            });
            // The second property called "Weight" does not clash with the first, because the type
            // is added to the name of most kinds: the first is found as "Weight (Number)". The
            // "vector" in lower case adds nothing, and neither does "Vector" for "Offset".
            property("Weight", "vector", [&] { Doubles(file, "Value", {1, 2, 3}); });
            property("Offset", "Vector", [&] { Doubles(file, "Value", {1, 2, 3}); });
            property("Scale", "Real", [&] { Field(file, "Value", {2.5}); });
            // Colour values are held between 0 and 1: 2.0 comes out as 1 and -1.0 as 0.
            property("Tint", "Color", [&] { Doubles(file, "Value", {2.0, 0.5, -1.0}); });
            property("On", "Bool", [&] { Field(file, "Value", {1}); });
            property("Count", "Integer", [&] { Field(file, "Value", {7}); });
        });
    });
    NZynNode* node = FindModel(holder, "user");
    ASSERT_NE(node, nullptr);
    // Finds a handle by its full name, the type in brackets included, and gives null when there is
    // none. The name has to match in case too.
    auto find = [&](const char* name) -> NZynProperty* {
        for (int i = 0; i < node->GetPropertyHandleCount(); ++i) {
            NZynProperty* handle = node->GetPropertyHandle(i);
            if (handle != nullptr && std::string(handle->GetName()) == name) {
                return handle;
            }
        }
        return nullptr;
    };
    NZynProperty* number = find("Weight (Number)");
    ASSERT_NE(number, nullptr);
    EXPECT_TRUE(number->GetFlag(HandleFlagUser));
    EXPECT_TRUE(number->GetFlag(HandleFlagAnimatable));
    // The limits are kept on the handle although its type gives it no value, so they can be
    // checked without reading one.
    EXPECT_EQ(number->GetMin(), -1.0);
    EXPECT_EQ(number->GetMax(), 10.0);
    // "Number" names no value kind: the handle keeps no value, and "vector" (lower case) neither, though its
    // name stays.
    EXPECT_NE(find("Weight"), nullptr);
    double value = 0.0;
    NZynProperty* real = find("Scale (Real)");
    ASSERT_NE(real, nullptr);
    // The variable starts at 0, so a Get that writes nothing fails the check for 2.5.
    real->Get(value);
    EXPECT_EQ(value, 2.5);
    NZynProperty* vector = find("Offset");
    ASSERT_NE(vector, nullptr);
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    vector->Get(x, y, z);
    EXPECT_EQ(z, 3.0);
    NZynProperty* tint = find("Tint (Color)");
    ASSERT_NE(tint, nullptr);
    NZynColor color;
    tint->Get(color);
    EXPECT_EQ(color[0], 1.0);
    EXPECT_EQ(color[2], 0.0);
    EXPECT_NE(find("On (Bool)"), nullptr);
    EXPECT_NE(find("Count (Integer)"), nullptr);
}

// A version-5 model block of every geometry field, a NURBS with a failure and a patch, for the fuzz seeds
// and the truncation sweep: every prefix is refused.
TEST(ReaderZynGeometry, Version5GeometrySeedAndEveryPrefix) {
    SceneHolder started;
    Bytes image = BinaryImage(
        [&](NZynFile& file) {
            MeshModel(file, true, "bone", [&] { Field(file, "Type", {std::string("Null")}); });
            MeshModel(file, true, "mesh", [&] {
                Field(file, "GeometryVersion", {123});
                Quads(file);
                // The lengths fit the two quads: 18 values are three for each of the six points,
                // and the 24 of the colours below are four for each.
                Doubles(file, "Normals", std::vector<double>(18, 0.5));
                Ints(file, "PolygonGroup", {1, 2});
                Block(file, "VertexColorInfo", {}, [&] {
                    Field(file, "MappingInformationType", {std::string("ByVertice")});
                    Doubles(file, "Colors", std::vector<double>(24, 0.5));
                });
                Block(file, "Material", {std::string("Gold")}, [&] { Field(file, "Shininess", {50.0}); });
                Block(file, "Texture", {std::string("Wood")},
                      [&] { Field(file, "Media", {std::string("v")}); });
                Block(file, "Texture", {std::string("Stone")}, [] {});
                Block(file, "Link", {std::string("Model::bone")}, [&] {
                    Ints(file, "Indexes", {0, 1});
                    Doubles(file, "Weights", {0.5, 0.5});
                });
                Block(file, "Shape", {std::string("S")}, [&] {
                    Ints(file, "Indexes", {1});
                    Doubles(file, "Vertices", {0.0, 1.0, 0.0});
                });
                Block(file, "GeometryLayer", {0}, [&] {
                    Block(file, "LayerTextureInfo", {}, [&] {
                        Field(file, "TextureMode", {6});
                        Ints(file, "TextureId", {1, 0});
                        Field(file, "UVMode", {8});
                        Field(file, "UVCount", {2});
                        Doubles(file, "UV", {0.0, 0.0, 1.0, 1.0});
                        // Eight ids, one for each vertex of the two quads, into the two UVs given
                        // above.
                        Ints(file, "UVId", {0, 1, 0, 1, 0, 1, 0, 1});
                    });
                });
                Field(file, "MaterialAssignation", {std::string("ByPolygon")});
                Ints(file, "Materials", {0, 0});
                Ints(file, "TextureId", {0, 1});
                Block(file, "GeometryUVInfo", {}, [&] {
                    Field(file, "MappingInformationType", {std::string("ByPolygon")});
                    Doubles(file, "TextureUV", {0.0, 0.0, 1.0, 1.0});
                });
                Block(file, "UserProperty", {}, [&] {
                    Field(file, "Name", {std::string("w")});
                    Field(file, "Type", {std::string("Real")});
                    Field(file, "Value", {1.0});
                });
            });
            MeshModel(file, true, "nurb", [&] {
                Field(file, "Type", {std::string("Nurb")});
                Ints(file, "NurbOrder", {2, 2});
                // The second form is not a known one, which is the failure this surface is here
                // for. The surface still counts as a node, so the image reads as a whole.
                Field(file, "Form", {std::string("Open"), std::string("Bad")});
                Ints(file, "Dimensions", {2, 2});
                Doubles(file, "Points", Points(4, 4));
            });
            MeshModel(file, true, "patch", [&] {
                Field(file, "Type", {std::string("Patch")});
                Ints(file, "Dimensions", {2, 2});
                Doubles(file, "Points", Points(4));
            });
        },
        false, 5800);
    // The fuzz corpus holds this image as a seed; the seed reads whole as the image does.
    Bytes seed = ReadAll(ZYN_TEST_DATA_DIR "/../../fuzz/corpus/scenereader_fuzz/geometry-version5.zyn");
    // The stored seed is held to the same results as the image built above, so a seed that no
    // longer reads is found here and not only when fuzzing.
    for (const Bytes* whole : {&image, &seed}) {
        NZynSceneFileCheckStats stats;
        ASSERT_TRUE(CheckSceneFileImage(whole->data(), whole->size(), {}, &stats));
        EXPECT_TRUE(stats.read);
        // The four nodes are the bone, the mesh, the surface and the patch. After the scene is
        // written and read again the same four have to be there.
        EXPECT_EQ(stats.nodes, 4);
        EXPECT_TRUE(stats.rewritten);
        EXPECT_TRUE(stats.readAgain);
        EXPECT_EQ(stats.nodesAgain, 4);
    }
    // Runs from the empty image up to one byte short of the whole. The whole image is left out
    // because it does read.
    for (size_t length = 0; length < image.size(); ++length) {
        NZynSceneFileCheckStats stats;
        CheckSceneFileImage(image.data(), length, {}, &stats);
        // What a cut image gave before its end may be in the scene, but never more nodes than the
        // whole file has.
        EXPECT_LE(stats.nodes, 4) << length;
        // An image of bare records holds no whole file shorter than itself: every prefix is cut short.
        EXPECT_FALSE(stats.read) << length;
    }
}

// A NURBS surface whose "Points" hold a value too few or too many for its grid, as another program may write
// it: the count error stands in the file's error as the message says it, the status owner hears which model
// it is, and the points the values hold are read (the grid keeps zero points past them).
TEST(ReaderZynGeometry, NurbsPointsOffByOneAreReadAndTheModelNamed) {
    struct Case {
        const char* what;
        int values;
        int pointsRead;
    };
    // The grid needs 16 points of four values, 64 in all. 63 values hold 15 whole points and three
    // values that make none; 65 hold all 16 and one value over; 60 hold 15 exactly. So the points
    // read are the count divided by 4, rounded down, and at most 16.
    const Case cases[] = {{"a value short", 63, 15}, {"a value over", 65, 16}, {"a point short", 60, 15}};
    for (bool legacy : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (legacy ? " v5" : " v6"));
            SceneHolder holder;
            SurfaceStatusOwner owner(&holder.manager);
            // 17 points are 68 values, enough for the longest case, so the cut below never has to
            // add zeros. The weight of 2 tells a point from the file apart from one whose weight
            // was filled in otherwise.
            std::vector<double> values = Points(17, 4, 2.0);
            values.resize(static_cast<size_t>(c.values));
            ReadResult result = ReadBlocks(
                holder, legacy,
                [&](NZynFile& file) {
                    MeshModel(file, legacy, "nurb", [&] {
                        Field(file, "Type", {std::string("Nurb")});
                        Field(file, "NurbVersion", {200});
                        Ints(file, "NurbOrder", {4, 4});
                        file.FieldWriteBegin("Form");
                        file.FieldWriteS("Open");
                        file.FieldWriteS("Open");
                        file.FieldWriteEnd();
                        Ints(file, "Dimensions", {4, 4});
                        Doubles(file, "Points", values);
                        Doubles(file, "KnotVectorU", {0, 0, 0, 0, 1, 1, 1, 1});
                        Doubles(file, "KnotVectorV", {0, 0, 0, 0, 1, 1, 1, 1});
                    });
                },
                5800, &owner);
            EXPECT_EQ(result.code, 9);
            EXPECT_EQ(result.text, "Control point definition error (wrong number of data).");
            // The error in the store keeps the plain message without a name, so the model can be
            // learned only from the status text. Both parts have to stand in the same text, not in
            // two different ones.
            const bool named =
                std::any_of(owner.texts.begin(), owner.texts.end(), [](const std::string& text) {
                    return text.find("Model::nurb") != std::string::npos &&
                           text.find("Control point definition error") != std::string::npos;
                });
            EXPECT_TRUE(named) << ::testing::PrintToString(owner.texts);
            auto* nurb = AttributeOf<NZynNurb>(holder, "nurb");
            ASSERT_NE(nurb, nullptr);
            ASSERT_EQ(nurb->GetControlPointsCount(), 16);
            for (int i = 0; i < 16; ++i) {
                // Points past those read are compared with a default vector in all four values, so
                // a point that was filled in part would fail.
                const NZynVector4 expected =
                    i < c.pointsRead ? NZynVector4(i, 0.5 * i, -i, 2.0) : NZynVector4();
                for (int k = 0; k < 4; ++k) {
                    EXPECT_EQ(nurb->GetControlPoints()[i][k], expected[k]) << "point " << i << " value " << k;
                }
            }
            // Knot 4 is the first 1 after four 0s, so it shows that the knots after the faulty
            // points were filled from the file.
            EXPECT_EQ(nurb->GetUKnotVector()[4], 1.0) << "the knots are read all the same";
        }
    }
}

} // namespace
