// Every writer leaves the caller's scene as it was: after a write through the exporter front end, the object
// manager holds the same nodes with the same names, attributes and kinds, default values, current takes and
// geometry (NURBS and patches stay surfaces, deformed points stay undeformed), the same materials under the
// same names, and nothing more. One table over every format, each with the scene it writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "attributes/cluster.h"
#include "attributes/marker.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/shape.h"
#include "attributes/skeleton.h"
#include "formats/geometry/nurbsurface.h"
#include "formats/motion/streamoptionsmotion.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/takenode.h"
#include "sceneio/exporter.h"
#include "sceneio/iobase.h"
#include "sceneio/iostart.h"
#include "sceneio/scenebase.h"
#include "writercases.h"

using namespace zyn;
using ::zyntest::WriterCase;
using ::zyntest::WriterCases;
using ::zyntest::WriterSource;

namespace {

namespace fs = std::filesystem;

constexpr int KeptFrames = 8;

std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string Vector(const NZynVector4& v) {
    return Number(v[0]) + " " + Number(v[1]) + " " + Number(v[2]) + " " + Number(v[3]);
}

// What the manager holds that a write must leave as it was, one line an item.
std::vector<std::string> Snapshot(NZynObjectManager& manager) {
    std::vector<std::string> lines;
    lines.push_back("nodes " + std::to_string(manager.GetNodeCount()) + ", attributes " +
                    std::to_string(manager.GetNodeAttributeCount()) + ", materials " +
                    std::to_string(manager.GetMaterialCount()) + ", clusters " +
                    std::to_string(manager.GetClusterCount()) + ", shapes " +
                    std::to_string(manager.GetShapeCount()) + ", scenes " +
                    std::to_string(manager.GetSceneCount()));
    for (int i = 0; i < manager.GetSceneCount(); ++i) {
        const char* take = manager.GetScene(i)->GetCurrentTakeName();
        lines.push_back(std::string("scene take ") + (take != nullptr ? take : "(none)"));
    }
    for (int i = 0; i < manager.GetNodeCount(); ++i) {
        NZynNode* node = manager.GetNode(i);
        std::string line = std::string("node ") + node->GetName();
        NZynNodeAttribute* attribute = node->GetNodeAttribute();
        char identity[32];
        std::snprintf(identity, sizeof identity, "%p", static_cast<void*>(attribute));
        line += std::string(" attribute ") + identity + " kind " +
                std::to_string(attribute != nullptr ? attribute->GetAttributeType() : -1);
        NZynVector4 t;
        NZynVector4 r;
        NZynVector4 s;
        node->GetDefaultT(t);
        node->GetDefaultR(r);
        node->GetDefaultS(s);
        line += " T " + Vector(t) + " R " + Vector(r) + " S " + Vector(s);
        line += std::string(" visible ") + (node->GetVisibility() ? "1" : "0");
        NZynTakeNode* take = node->GetCurrentTakeNode();
        line += std::string(" take ") + (take != nullptr ? take->GetName() : "(none)");
        if (take != nullptr && take->GetTranslationX() != nullptr) {
            line += " keys " + std::to_string(take->GetTranslationX()->KeyGetCount());
        }
        const int type = attribute != nullptr ? attribute->GetAttributeType() : -1;
        if (type == AttributeTypeMesh || type == AttributeTypeNurb || type == AttributeTypePatch) {
            auto* geometry = static_cast<NZynGeometry*>(attribute);
            line += "; shapes " + std::to_string(geometry->GetShapeCount()) + ", clusters " +
                    std::to_string(geometry->GetClusterCount()) + ", materials " +
                    std::to_string(geometry->GetMaterialCount(0));
            if (type == AttributeTypeMesh) {
                auto* mesh = static_cast<NZynMesh*>(geometry);
                line += ", polygons " + std::to_string(mesh->GetPolygonCount()) + ", corners " +
                        std::to_string(mesh->GetPolygonVertexCount());
            }
            line += "; points";
            for (int p = 0; p < geometry->GetControlPointsCount(); ++p) {
                line += " " + Vector(geometry->GetControlPoints()[p]);
            }
        }
        lines.push_back(line);
    }
    for (int i = 0; i < manager.GetMaterialCount(); ++i) {
        NZynMaterial* material = manager.GetMaterial(i);
        const NZynColor diffuse = material->GetDiffuse();
        lines.push_back(std::string("material ") + material->GetName() + " diffuse " + Number(diffuse[0]) +
                        " " + Number(diffuse[1]) + " " + Number(diffuse[2]));
    }
    return lines;
}

class WriterSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        folder = fs::temp_directory_path() / ("writerscene." + std::to_string(getpid()) + "." +
                                              std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(folder);
        BuildGeometry();
        BuildSkeleton();
        BuildMarkers();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    NZynNode* AddNode(NZynNode* parent, const char* name, NZynNodeAttribute* attribute) {
        NZynNode* node = manager.CreateNode(name);
        if (attribute != nullptr) {
            node->SetNodeAttribute(attribute);
        }
        parent->AddChild(node);
        return node;
    }

    // A cube of quads named longer than the 3DS field, with a material of a blank and a long name, a shape
    // at half weight and a cluster on a moved bone (so the side formats write deformed points); a NURBS
    // surface and a Bezier patch (written triangulated); a light.
    void BuildGeometry() {
        geometryScene = manager.CreateScene();
        NZynNode* top = geometryScene->GetRootNode();
        NZynMesh* cube = manager.CreateMesh();
        cube->InitControlPoints(8);
        for (int i = 0; i < 8; ++i) {
            cube->GetControlPoints()[i] = NZynVector4(i & 1, (i >> 1) & 1, (i >> 2) & 1, 1);
        }
        for (const auto& face : {std::vector<int>{0, 2, 3, 1},
                                 {4, 5, 7, 6},
                                 {0, 1, 5, 4},
                                 {2, 6, 7, 3},
                                 {0, 4, 6, 2},
                                 {1, 3, 7, 5}}) {
            cube->BeginPolygon(-1, -1, -1);
            for (int corner : face) {
                cube->AddPolygon(corner, -1);
            }
            cube->EndPolygon();
        }
        cube->AddMaterial(manager.CreateMaterial("Brushed Steel"));
        cube->AddMaterial(manager.CreateMaterial("AVeryLongMaterialName"));
        NZynNode* infantry = AddNode(top, "Infantry", cube);
        NZynShape* shape = manager.CreateShape();
        shape->InitControlPoints(8);
        for (int i = 0; i < 8; ++i) {
            shape->GetControlPoints()[i] = cube->GetControlPoints()[i] + NZynVector4(0, 0, 2, 0);
        }
        cube->AddShape(shape, "Bulge");
        cube->SetDefaultShape(0, 50.0);
        NZynNode* bone = AddNode(top, "ArmBone", nullptr);
        bone->SetDefaultT(NZynVector4(10, 0, 0, 0));
        NZynCluster* cluster = manager.CreateCluster();
        cluster->SetLink(bone);
        cluster->SetLinkMode(ClusterLinkTotal1);
        for (int i = 0; i < 4; ++i) {
            cluster->AddControlPointIndex(i, 0.5);
        }
        cube->AddCluster(cluster);
        (void)infantry;

        AddNode(top, "SurfaceOfRevolution", zyn::zyntest::OpenPeriodicSurface(manager));

        NZynPatch* patch = manager.CreatePatch();
        patch->InitControlPoints(4, 0, 4, 0);
        for (int i = 0; i < 16; ++i) {
            patch->GetControlPoints()[i] = NZynVector4(i % 4, i / 4, 0.125 * i, 1);
        }
        patch->SetStep(2, 2);
        AddNode(top, "BezierPatch", patch);
    }

    // A chain whose names read to strtod as numbers (inf, nan) and run past the 3DS field.
    void BuildSkeleton() {
        skeletonScene =
            ::zyntest::BuildWriterSkeleton(manager, {"Infantry", "Nancy", "Info", "HeadOfTheChain"}, KeptFrames);
    }

    void BuildMarkers() {
        markerScene = ::zyntest::BuildWriterMarkers(manager, {"LeftKnee", "Infantry", "Nancy"}, KeptFrames);
    }

    NZynScene* SceneOf(WriterSource source) const {
        return source == WriterSource::Geometry   ? geometryScene
               : source == WriterSource::Skeleton ? skeletonScene
                                                  : markerScene;
    }

    // Exports the case's scene through the front end (an AMC file after its ASF skeleton, with the same
    // options); the front end's texts on failure.
    bool Export(const WriterCase& c, const fs::path& path, std::string& text) {
        const ::zyntest::WriterExport result =
            ::zyntest::ExportWriterCase(manager, c, SceneOf(c.source), path, KeptFrames);
        text = result.text;
        return result.skeletonWritten && result.written;
    }

    NZynObjectManager manager;
    NZynScene* geometryScene = nullptr;
    NZynScene* skeletonScene = nullptr;
    NZynScene* markerScene = nullptr;
    fs::path folder;
};

TEST_F(WriterSceneTest, EveryWriterLeavesTheCallersSceneAsItWas) {
    for (const WriterCase& c : WriterCases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + " (" + c.file + ")");
        const fs::path place = folder / std::to_string(c.format);
        fs::create_directories(place);
        const std::vector<std::string> before = Snapshot(manager);
        std::string text;
        EXPECT_TRUE(Export(c, place / c.file, text)) << text;
        const std::vector<std::string> after = Snapshot(manager);
        EXPECT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
            EXPECT_EQ(after[i], before[i]);
        }
    }
}

// Names are checked once the written copies are made, and a refused write drops them: the scene the OBJ
// writer refuses keeps its surfaces and its points as much as one it writes.
TEST_F(WriterSceneTest, ARefusedObjWriteLeavesTheCallersSceneAsItWas) {
    NZynMesh* refused = manager.CreateMesh();
    refused->InitControlPoints(3);
    refused->BeginPolygon(-1, -1, -1);
    for (int k = 0; k < 3; ++k) {
        refused->AddPolygon(k, -1);
    }
    refused->EndPolygon();
    AddNode(geometryScene->GetRootNode(), "Two Words", refused);
    const std::vector<std::string> before = Snapshot(manager);
    std::string text;
    EXPECT_FALSE(Export(WriterCases[18], folder / "refused.obj", text));
    EXPECT_NE(text.find("Two Words"), std::string::npos) << text;
    const std::vector<std::string> after = Snapshot(manager);
    EXPECT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
        EXPECT_EQ(after[i], before[i]);
    }
}

} // namespace
