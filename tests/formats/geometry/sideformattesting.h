// Helpers of the side-format tests: an io-layer fixture with an object manager, a scene and a temporary
// folder, scene builders for meshes with materials, textures, UVs and normals, and whole-file reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "attributes/layer.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/texture.h"
#include "common/textfile.h"
#include "objectmodel/classid.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "sceneio/iobase.h"
#include "sceneio/iostart.h"

namespace zyn::zyntest {

using namespace zyn;

// A write refused for a name or a value its format cannot hold: the writer's code says which, and its status
// text names what was refused.
inline void ExpectRefused(NWriter& writer, const std::string& named) {
    EXPECT_TRUE(writer.GetLastErrorID() == NWriter::ErrorNameNotWritable ||
                writer.GetLastErrorID() == NWriter::ErrorValueNotWritable)
        << writer.GetLastErrorID();
    NString text;
    writer.GetStatusText(text);
    EXPECT_NE(std::string(text.Buffer()).find(named), std::string::npos) << text.Buffer();
}

// A triangle under the scene's root whose node is named exactly name (a "::" in it kept), its first point's x
// the value.
inline NZynNode* AddNamedTriangle(NZynObjectManager& manager, NZynScene* scene, const std::string& name,
                                  double x) {
    NZynNode* node = manager.CreateNode((NString("Model::") + name.c_str()).Buffer());
    NZynMesh* mesh = manager.CreateMesh();
    mesh->InitControlPoints(3);
    mesh->GetControlPoints()[0] = NZynVector4(x, 0, 0, 1);
    mesh->GetControlPoints()[1] = NZynVector4(1, 0, 0, 1);
    mesh->GetControlPoints()[2] = NZynVector4(0, 1, 0, 1);
    mesh->BeginPolygon(-1, -1, -1);
    for (int k = 0; k < 3; ++k) {
        mesh->AddPolygon(k, -1);
    }
    mesh->EndPolygon();
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    return node;
}

class SideFormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        EnsureClassRegistry();
        std::random_device device;
        folder = std::filesystem::temp_directory_path() /
                 ("sideformat_" + std::to_string(device()) + "_" + std::to_string(device()));
        std::filesystem::create_directories(folder);
        scene = manager.CreateScene();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    NZynNode* Root() { return scene->GetRootNode(); }
    std::string Path(const std::string& name) const { return (folder / name).string(); }

    // A node under the parent with a mesh of the points and polygons (each polygon a list of point indices).
    NZynMesh* AddMesh(NZynNode* parent, const char* name, const std::vector<NZynVector4>& points,
                      const std::vector<std::vector<int>>& polygons, NZynNode** made = nullptr) {
        NZynNode* node = manager.CreateNode(name);
        NZynMesh* mesh = manager.CreateMesh();
        mesh->InitControlPoints(static_cast<int>(points.size()));
        for (std::size_t i = 0; i < points.size(); ++i) {
            mesh->GetControlPoints()[i] = points[i];
        }
        for (const auto& polygon : polygons) {
            mesh->BeginPolygon(-1, -1, -1);
            for (int index : polygon) {
                mesh->AddPolygon(index, -1);
            }
            mesh->EndPolygon();
        }
        node->SetNodeAttribute(mesh);
        parent->AddChild(node);
        if (made != nullptr) {
            *made = node;
        }
        return mesh;
    }
    // A unit cube's eight corners, offset.
    static std::vector<NZynVector4> Cube(double dx = 0.0) {
        std::vector<NZynVector4> points;
        for (int i = 0; i < 8; ++i) {
            points.emplace_back((i & 1) + dx, (i >> 1) & 1, (i >> 2) & 1, 1.0);
        }
        return points;
    }
    static std::vector<std::vector<int>> CubeFaces() {
        return {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    }

    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    std::filesystem::path folder;
};

} // namespace zyn::zyntest
