// Edge names and values through every scene layout (version-6 binary, ASCII and encrypted, version-5 binary
// and ASCII), written by the exporter into a temporary folder and read back by the importer: each name and
// value comes back exactly (bit for bit, NaN as NaN) or the export is refused with a status text naming the
// object; nothing is changed silently.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "animation/fcurvenode.h"
#include "attributes/layer.h"
#include "attributes/layerelement.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "common/filebytes.h"
#include "common/zynimages.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "sceneio/exporter.h"
#include "sceneio/importer.h"
#include "sceneio/iostart.h"

using namespace zyn;

namespace sceneedgevalues {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

struct Layout {
    int format; // the exporter's format index
    const char* name;
    bool legacy; // the version-5 layout
    bool ascii;
};

const Layout Layouts[] = {
    {0, "version-6 binary", false, false},    {1, "version-6 ASCII", false, true},
    {2, "version-6 encrypted", false, false}, {3, "version-5 binary", true, false},
    {4, "version-5 ASCII", true, true},
};

// The same double bit for bit, or both NaN.
bool Same(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

std::string Text(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.17g (%016llx)", value,
                  static_cast<unsigned long long>(std::bit_cast<uint64_t>(value)));
    return text;
}

// One round trip: the scene written by the exporter, and the scene read back when the export succeeded.
struct Transfer {
    bool exported = false;
    std::string status;
    std::unique_ptr<NZynObjectManager> manager;
    NZynScene* scene = nullptr;

    NZynNode* Node(const std::string& name) const {
        return scene != nullptr ? manager->FindNodeByName(("Model::" + name).c_str()) : nullptr;
    }
};

class SceneEdgeValuesTest : public ::testing::Test {
protected:
    void SetUp() override { StartIoLayer(); }

    using Build = std::function<void(NZynObjectManager&, NZynScene&)>;

    // Builds a scene, exports it in the layout and, when that succeeds, imports the file into a new scene.
    Transfer RoundTrip(const Layout& layout, const Build& build) {
        Transfer transfer;
        const std::string path = folder.File("scene" + std::to_string(++files) + ".zyn");
        {
            std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
            NZynScene* scene = manager->CreateScene();
            build(*manager, *scene);
            NZynExporter* exporter = manager->CreateExporter();
            exporter->Initialize(path.c_str());
            exporter->SetFileFormat(layout.format);
            transfer.exported = exporter->Export(scene, nullptr);
            NString status;
            exporter->GetStatusText(status);
            transfer.status = status.Buffer();
        }
        if (!transfer.exported) {
            return transfer;
        }
        transfer.manager.reset(CreateObjectManager());
        transfer.scene = transfer.manager->CreateScene();
        NZynImporter* importer = transfer.manager->CreateImporter();
        importer->Initialize(path.c_str());
        EXPECT_TRUE(importer->Import(transfer.scene, nullptr)) << layout.name;
        return transfer;
    }

    TempFolder folder;
    int files = 0;
};

NZynNode* AddNode(NZynObjectManager& manager, NZynScene& scene, const char* name) {
    NZynNode* node = manager.CreateNode(name);
    scene.GetRootNode()->AddChild(node);
    return node;
}

// The curve of the path (such as "T/X") on the node's take of that name, or null.
NFCurve* TakeCurve(NZynNode* node, const char* take, const char* path) {
    for (int i = 0; node != nullptr && i < node->GetTakeNodeCount(); ++i) {
        if (std::string(node->GetTakeNodeName(i)) == take) {
            NFCurveNode* root = node->GetTakeNode(i)->GetRootCurveNode();
            NFCurveNode* found = root != nullptr ? root->Find(path) : nullptr;
            return found != nullptr ? found->FCurveGet() : nullptr;
        }
    }
    return nullptr;
}

// A mesh of the points (three coordinates each, weight 1) under a new node of that name, with one triangle,
// through the pivot when one is given.
void AddPointMesh(NZynObjectManager& manager, NZynScene& scene, const char* name,
                  const std::vector<double>& coordinates, const NZynMatrix* pivot = nullptr) {
    NZynMesh* mesh = manager.CreateMesh();
    AddNode(manager, scene, name)->SetNodeAttribute(mesh);
    const int points = static_cast<int>(coordinates.size() / 3);
    mesh->InitControlPoints(points);
    for (int p = 0; p < points; ++p) {
        mesh->GetControlPoints()[p] =
            NZynVector4(coordinates[3 * p], coordinates[3 * p + 1], coordinates[3 * p + 2], 1.0);
    }
    if (pivot != nullptr) {
        mesh->SetPivot(*pivot);
    }
    mesh->BeginPolygon();
    for (int p = 0; p < 3; ++p) {
        mesh->AddPolygon(p);
    }
}

// Every coordinate of the named node's mesh read back is the expected one, bit for bit (NaN as NaN).
void ExpectPointsRead(const Transfer& back, const char* name, const std::vector<double>& expected) {
    ASSERT_TRUE(back.exported) << back.status;
    NZynNode* node = back.Node(name);
    ASSERT_NE(node, nullptr);
    auto* mesh = dynamic_cast<NZynMesh*>(node->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(static_cast<size_t>(mesh->GetControlPointsCount()) * 3, expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const double read = mesh->GetControlPoints()[i / 3][i % 3];
        EXPECT_TRUE(Same(read, expected[i])) << "coordinate " << i << ": " << Text(read) << " for "
                                             << Text(expected[i]);
    }
}

// Mesh points: every coordinate comes back as it was, finite or not, in every layout; a non-finite coordinate
// does not spread to the others of its point.
TEST_F(SceneEdgeValuesTest, MeshPointsKeepEveryCoordinate) {
    const std::vector<double> coordinates = {1.0,     NaN,      3.0,      -0.0,     0.1,
                                             4.9e-324, 1e308,   Inf,      2.2e-308, -Inf,
                                             1.0 / 3,  -1e-300, DBL_MAX,  -DBL_MIN, 7.0};
    for (const Layout& layout : Layouts) {
        SCOPED_TRACE(layout.name);
        Transfer back = RoundTrip(layout, [&](NZynObjectManager& manager, NZynScene& scene) {
            AddPointMesh(manager, scene, "Points", coordinates);
        });
        ExpectPointsRead(back, "Points", coordinates);
    }
}

// Points go out through the mesh's pivot: a coordinate that is not finite reaches only the outputs the pivot
// mixes it into, and the others keep their finite values (a translation moves each axis on its own).
TEST_F(SceneEdgeValuesTest, PivotedPointsKeepTheirFiniteCoordinates) {
    NZynMatrix pivot;
    pivot.SetIdentity();
    pivot.Set(3, 0, 1.0);
    pivot.Set(3, 1, 2.0);
    pivot.Set(3, 2, -0.0);
    const std::vector<double> coordinates = {NaN, 5.0, 0.5, 0.25, Inf, -0.0, -1.0, 0.0, -Inf};
    const std::vector<double> expected = {NaN, 7.0, 0.5, 1.25, Inf, -0.0, 0.0, 2.0, -Inf};
    for (const Layout& layout : Layouts) {
        SCOPED_TRACE(layout.name);
        Transfer back = RoundTrip(layout, [&](NZynObjectManager& manager, NZynScene& scene) {
            AddPointMesh(manager, scene, "Moved", coordinates, &pivot);
        });
        ExpectPointsRead(back, "Moved", expected);
    }
}

// Node properties: the version-6 layout holds doubles and gives every value back exactly; the version-5
// layout holds a node's animatable values as single-precision curve defaults, so a value comes back rounded
// to single precision (the layout), and a finite value beyond the single-precision range is refused with a
// status text naming the node rather than written as an infinity.
TEST_F(SceneEdgeValuesTest, NodePropertyValuesComeBackOrAreRefused) {
    const double values[] = {1e308, -1e308, -0.0, 4.9e-324, 2.2e-308, 0.1, 1.0 / 3, NaN, Inf, -Inf, 3.0e38};
    for (const Layout& layout : Layouts) {
        for (double value : values) {
            SCOPED_TRACE(std::string(layout.name) + " " + Text(value));
            Transfer back = RoundTrip(layout, [&](NZynObjectManager& manager, NZynScene& scene) {
                AddNode(manager, scene, "Mover")->SetDefaultT(NZynVector4(value, 2.5, -value, 1.0));
            });
            const bool beyondSingle = std::isfinite(value) && std::fabs(value) > FLT_MAX;
            if (layout.legacy && beyondSingle) {
                EXPECT_FALSE(back.exported);
                EXPECT_NE(back.status.find("\"Mover\""), std::string::npos) << back.status;
                continue;
            }
            ASSERT_TRUE(back.exported) << back.status;
            NZynNode* node = back.Node("Mover");
            ASSERT_NE(node, nullptr);
            NZynVector4 read;
            node->GetDefaultT(read);
            const double expected = layout.legacy ? static_cast<double>(static_cast<float>(value)) : value;
            const double negated = layout.legacy ? static_cast<double>(static_cast<float>(-value)) : -value;
            EXPECT_TRUE(Same(read[0], expected)) << Text(read[0]);
            EXPECT_TRUE(Same(read[1], 2.5)) << Text(read[1]);
            EXPECT_TRUE(Same(read[2], negated)) << Text(read[2]);
        }
    }
}

// Curve keys hold single-precision values and times in ticks: every key value comes back bit for bit (NaN as
// NaN) in every layout.
TEST_F(SceneEdgeValuesTest, CurveKeyValuesComeBackExactly) {
    const float values[] = {0.1f,
                            -0.0f,
                            1e-45f,
                            1.17e-38f,
                            FLT_MAX,
                            -FLT_MAX,
                            1.0f / 3,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    constexpr int count = static_cast<int>(sizeof(values) / sizeof(values[0]));
    for (const Layout& layout : Layouts) {
        SCOPED_TRACE(layout.name);
        Transfer back = RoundTrip(layout, [&](NZynObjectManager& manager, NZynScene& scene) {
            NZynNode* node = AddNode(manager, scene, "Keyed");
            ASSERT_TRUE(scene.AddTake("Walk"));
            NFCurve* curve = TakeCurve(node, "Walk", "T/X");
            ASSERT_NE(curve, nullptr);
            for (int i = 0; i < count; ++i) {
                NFCurveKey key;
                key.Set(NTime(i * NTime::TicksPerSecond), values[i], NFCurveKey::InterpolationLinear);
                curve->KeyAdd(key.GetTime(), key);
            }
        });
        ASSERT_TRUE(back.exported) << back.status;
        NFCurve* curve = TakeCurve(back.Node("Keyed"), "Walk", "T/X");
        ASSERT_NE(curve, nullptr);
        ASSERT_EQ(curve->KeyGetCount(), count);
        for (int i = 0; i < count; ++i) {
            const float read = curve->KeyAt(i).GetValue();
            EXPECT_TRUE(Same(read, values[i])) << "key " << i << ": " << Text(read);
        }
    }
}

// Names of nodes and materials: every name comes back whole, "::" and all, or the export is refused with a
// status text naming it. The binary layouts hold every name; an ASCII file cannot hold a double quote or a
// control character inside a quoted name.
TEST_F(SceneEdgeValuesTest, NamesComeBackWholeOrAreRefused) {
    const std::string names[] = {"A::B",
                                 "Left::Hand",
                                 "Hip Joint",
                                 "A\tB",
                                 "A,B",
                                 "Say \"hi\"",
                                 std::string(300, 'n'),
                                 "Gr\xc3\xb6\xc3\x9f"
                                 "e \xe2\x9c\x93",
                                 "::Lead"};
    for (const Layout& layout : Layouts) {
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string(layout.name) + " [" + name + "]");
            Transfer back = RoundTrip(layout, [&](NZynObjectManager& manager, NZynScene& scene) {
                NZynMesh* mesh = manager.CreateMesh();
                AddNode(manager, scene, name.c_str())->SetNodeAttribute(mesh);
                // A second node whose name differs only before the "::".
                AddNode(manager, scene, ("Other" + name).c_str());
                mesh->InitControlPoints(3);
                mesh->BeginPolygon();
                for (int p = 0; p < 3; ++p) {
                    mesh->AddPolygon(p);
                }
                mesh->AddMaterial(manager.CreateMaterial(name.c_str()));
                mesh->InitMaterialIndices(MeshMappingAllSame);
            });
            const bool holdable = !layout.ascii || name.find_first_of("\"\t") == std::string::npos;
            if (!holdable) {
                EXPECT_FALSE(back.exported);
                EXPECT_NE(back.status.find(name), std::string::npos) << back.status;
                continue;
            }
            ASSERT_TRUE(back.exported) << back.status;
            NZynNode* node = back.Node(name);
            ASSERT_NE(node, nullptr);
            EXPECT_STREQ(node->GetNameWithoutPrefix(), name.c_str());
            ASSERT_NE(back.Node("Other" + name), nullptr);
            auto* mesh = dynamic_cast<NZynMesh*>(node->GetNodeAttribute());
            ASSERT_NE(mesh, nullptr);
            ASSERT_EQ(mesh->GetMaterialCount(0), 1);
            EXPECT_STREQ(mesh->GetMaterial(0, 0)->GetNameWithoutPrefix(), name.c_str());
        }
    }
}

// A file of another producer (tabs, a Mesh model without geometry, no header extension) reads as before: the
// class prefix is the file's own, and the rest of a name is the name, "::" and all.
TEST_F(SceneEdgeValuesTest, OtherProducersNamesReadAsBefore) {
    const std::string path = folder.File("other.zyn");
    WriteAll(path, TextBytes("; ZYN 6.0.0 project file\n"
                             "; written by another program\n"
                             "\n"
                             "Definitions:  {\n"
                             "\tVersion: 100\n"
                             "\tCount: 3\n"
                             "\tObjectType: \"Model\" {\n"
                             "\t\tCount: 2\n"
                             "\t}\n"
                             "\tObjectType: \"Material\" {\n"
                             "\t\tCount: 1\n"
                             "\t}\n"
                             "}\n"
                             "Objects:  {\n"
                             "\tModel: \"Model::Cube\", \"Mesh\" {\n"
                             "\t\tVersion: 232\n"
                             "\t}\n"
                             "\tModel: \"Model::Arm::Left\", \"Null\" {\n"
                             "\t\tVersion: 232\n"
                             "\t}\n"
                             "\tMaterial: \"Material::Steel\", \"\" {\n"
                             "\t\tVersion: 102\n"
                             "\t}\n"
                             "}\n"
                             "Connections:  {\n"
                             "\tConnect: \"OO\", \"Model::Cube\", \"Model::Scene\"\n"
                             "\tConnect: \"OO\", \"Model::Arm::Left\", \"Model::Cube\"\n"
                             "\tConnect: \"OO\", \"Material::Steel\", \"Model::Cube\"\n"
                             "}\n"));
    std::unique_ptr<NZynObjectManager> manager(CreateObjectManager());
    NZynScene* scene = manager->CreateScene();
    NZynImporter* importer = manager->CreateImporter();
    importer->Initialize(path.c_str());
    ASSERT_TRUE(importer->Import(scene, nullptr));
    NZynNode* root = scene->GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 1);
    NZynNode* cube = root->GetChild(0);
    EXPECT_STREQ(cube->GetName(), "Model::Cube");
    ASSERT_EQ(cube->GetChildCount(), 1);
    EXPECT_STREQ(cube->GetChild(0)->GetName(), "Model::Arm::Left");
    EXPECT_STREQ(cube->GetChild(0)->GetNameWithoutPrefix(), "Arm::Left");
    EXPECT_NE(manager->FindMaterialByName("Steel"), nullptr);
}

// A material added to a mesh without a mapping is the material of the whole mesh: every layout keeps it.
TEST_F(SceneEdgeValuesTest, MaterialAddedWithoutMappingIsKept) {
    for (const Layout& layout : Layouts) {
        SCOPED_TRACE(layout.name);
        Transfer back = RoundTrip(layout, [&](NZynObjectManager& manager, NZynScene& scene) {
            NZynMesh* mesh = manager.CreateMesh();
            AddNode(manager, scene, "Crate")->SetNodeAttribute(mesh);
            mesh->InitControlPoints(4);
            mesh->BeginPolygon();
            for (int p = 0; p < 4; ++p) {
                mesh->AddPolygon(p);
            }
            mesh->AddMaterial(manager.CreateMaterial("Wood"));
        });
        ASSERT_TRUE(back.exported) << back.status;
        NZynNode* node = back.Node("Crate");
        ASSERT_NE(node, nullptr);
        auto* mesh = dynamic_cast<NZynMesh*>(node->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetMaterialCount(0), 1);
        EXPECT_STREQ(mesh->GetMaterial(0, 0)->GetName(), "Material::Wood");
        EXPECT_EQ(mesh->GetMaterialMappingMode(), MeshMappingAllSame);
    }
}

} // namespace sceneedgevalues
