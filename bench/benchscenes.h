// The scenes of the version-6 writer benchmark, built directly, and its table of cases; the scene reader
// benchmark reads the files the writer makes of the same scenes:
//   Nodes: animated nulls in a random tree (fixed seed; each keys its nine T, R, S curves with 50 keys in
//     "Take 001");
//   NodesAndQuads: 10,000 such nodes joined by a mesh of quads;
//   Quads: a mesh of quads (a grid 1,000 quads wide) with a normal per point, a UV per polygon vertex
//     (IndexToDirect) and a material per polygon (IndexToDirect over 8 materials);
//   Materials: materials on one mesh of 10,000 quads, a material per polygon;
//   Clusters: four clusters of that many indices each on a mesh of that many points;
//   Textures: textures whose files share one name in different folders (the version-5 media list).
#pragma once

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "animation/fcurvenode.h"
#include "attributes/cluster.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/texture.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"
#include "scene/takenode.h"
#include "sceneio/iostart.h"
#include "sceneio/streamoptionszyn.h"

namespace zyn::zynbench {

// The kinds of bench scene.
enum class Kind { Nodes, NodesAndQuads, Quads, Materials, Clusters, Textures };

inline constexpr int AnimatedNodes = 10000;
inline constexpr int QuadsWide = 1000;
inline constexpr int MeshMaterials = 8;
inline constexpr int ClusterCount = 4;

// Animated nulls in a random tree under the root.
inline void AddAnimatedNodes(NZynObjectManager* manager, NZynScene* scene, int count) {
    std::mt19937 random(12345);
    std::vector<NZynNode*> nodes{scene->GetRootNode()};
    for (int i = 0; i < count; ++i) {
        NZynNode* node = manager->CreateNode(("Null" + std::to_string(i)).c_str());
        nodes[random() % nodes.size()]->AddChild(node);
        nodes.push_back(node);
    }
    scene->AddTake("Take 001");
    scene->SetCurrentTake("Take 001");
    for (size_t n = 1; n < nodes.size(); ++n) {
        NFCurveNode* root = nodes[n]->GetCurrentTakeNode()->GetRootCurveNode();
        for (const char* path : {"T/X", "T/Y", "T/Z", "R/X", "R/Y", "R/Z", "S/X", "S/Y", "S/Z"}) {
            NFCurveNode* channel = root != nullptr ? root->Find(path) : nullptr;
            NFCurve* curve = channel != nullptr ? channel->FCurveGet() : nullptr;
            if (curve == nullptr) {
                continue;
            }
            for (int k = 0; k < 50; ++k) {
                NFCurveKey key;
                NTime time(k * NTime::TicksPerSecond / 30);
                key.Set(time, static_cast<float>(random() % 1000) * 0.01f);
                curve->KeyAdd(time, key);
            }
        }
    }
}

// What a grid of quads carries beyond its points and polygons.
struct QuadMeshLayout {
    // A normal per point, a UV per polygon vertex and a material per polygon.
    bool layer0Arrays = true;
    // A polygon group per polygon (three groups in turn).
    bool polygonGroups = false;
};

// A grid of quads, QuadsWide across (fewer when the count is smaller), with a normal per point, a UV per
// polygon vertex (IndexToDirect over one UV per point) and a material per polygon (IndexToDirect over the
// given number of materials), as the layout asks.
inline NZynMesh* AddQuadMesh(NZynObjectManager* manager, NZynScene* scene, int quads, int materials,
                             QuadMeshLayout layout = {}) {
    const int wide = std::min(quads, QuadsWide);
    const int rows = (quads + wide - 1) / wide;
    const int across = wide + 1;
    const int points = across * (rows + 1);
    NZynNode* node = manager->CreateNode("Grid");
    scene->GetRootNode()->AddChild(node);
    NZynMesh* mesh = manager->CreateMesh();
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(points);
    NZynVector4* controlPoints = mesh->GetControlPoints();
    for (int i = 0; i < points; ++i) {
        controlPoints[i].Set(i % across, i / across, 0.0, 1.0);
    }
    if (layout.layer0Arrays) {
        mesh->InitNormals(0);
        NZynVector4* normals = mesh->GetNormals();
        for (int i = 0; i < points; ++i) {
            normals[i].Set(0.0, 0.0, 1.0, 1.0);
        }
        mesh->InitMaterialIndices(MeshMappingByPolygon);
        for (int m = 0; m < materials; ++m) {
            mesh->AddMaterial(manager->CreateMaterial(("Material" + std::to_string(m)).c_str()));
        }
        mesh->InitTextureUVMapping(MeshMappingByPolygonVertex);
        for (int i = 0; i < points; ++i) {
            mesh->AddTextureUV(
                NZynVector2(static_cast<double>(i % across) / wide, static_cast<double>(i / across) / rows));
        }
    }
    for (int q = 0; q < quads; ++q) {
        const int corner = (q / wide) * across + q % wide;
        mesh->BeginPolygon(layout.layer0Arrays && materials > 0 ? q % materials : -1, -1,
                           layout.polygonGroups ? q % 3 : -1);
        for (int index : {corner, corner + 1, corner + across + 1, corner + across}) {
            mesh->AddPolygon(index, layout.layer0Arrays ? index : -1);
        }
        mesh->EndPolygon();
    }
    return mesh;
}

// Clusters of the given number of indices each, linked to bones, on a mesh of that many points.
inline void AddClusters(NZynObjectManager* manager, NZynScene* scene, int indices) {
    NZynNode* node = manager->CreateNode("Skinned");
    scene->GetRootNode()->AddChild(node);
    NZynMesh* mesh = manager->CreateMesh();
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(indices);
    for (int c = 0; c < ClusterCount; ++c) {
        NZynNode* bone = manager->CreateNode(("Bone" + std::to_string(c)).c_str());
        scene->GetRootNode()->AddChild(bone);
        NZynCluster* cluster = manager->CreateCluster();
        cluster->SetLink(bone);
        cluster->SetTransformLinkTranslation(NZynVector4(c, 0.0, 0.0, 1.0));
        for (int i = 0; i < indices; ++i) {
            cluster->AddControlPointIndex(i, 1.0 / (1 + (i + c) % 7));
        }
        mesh->AddCluster(cluster);
    }
}

// Textures in the registry whose files share one name in different folders.
inline void AddTextures(NZynObjectManager* manager, NZynScene* scene, int count) {
    for (int i = 0; i < count; ++i) {
        NZynTexture* texture = manager->CreateTexture(("Texture" + std::to_string(i)).c_str());
        texture->SetFileName(("/maps/" + std::to_string(i) + "/wood.tif").c_str());
        scene->GetSceneRegistry()->AddTexture(texture);
    }
}

// A bench scene.
struct BenchScene {
    BenchScene(Kind kind, int size) {
        StartIoLayer();
        manager = CreateObjectManager();
        scene = manager->CreateScene();
        switch (kind) {
        case Kind::Nodes:
            AddAnimatedNodes(manager, scene, size);
            break;
        case Kind::NodesAndQuads:
            AddAnimatedNodes(manager, scene, AnimatedNodes);
            AddQuadMesh(manager, scene, size, MeshMaterials);
            break;
        case Kind::Quads:
            AddQuadMesh(manager, scene, size, MeshMaterials);
            break;
        case Kind::Materials:
            AddQuadMesh(manager, scene, 10000, size);
            break;
        case Kind::Clusters:
            AddClusters(manager, scene, size);
            break;
        case Kind::Textures:
            AddTextures(manager, scene, size);
            break;
        }
        options = NStreamOptionsZyn::Create();
    }
    ~BenchScene() {
        options->Destroy();
        delete manager;
    }
    NZynObjectManager* manager;
    NZynScene* scene;
    NStreamOptionsZyn* options;
};

struct BenchCase {
    const char* name;
    Kind kind;
    int size;
};

// One scene at a time: the cases of one scene run back to back, and a new one replaces the last. Other
// benchmarks give their own scene and case types (a scene made from the case's kind and size).
template <class Scene = BenchScene, class Case = BenchCase> inline Scene* SceneOf(const Case& c) {
    static std::unique_ptr<Scene> made;
    static const Case* madeFor = nullptr;
    if (madeFor != &c) {
        made.reset();
        made = std::make_unique<Scene>(c.kind, c.size);
        madeFor = &c;
    }
    return made.get();
}

// The cases of the writer benchmark, in the order they run.
inline const BenchCase WriterBenchCases[] = {
    {"Nodes", Kind::Nodes, 10000},
    {"Nodes", Kind::Nodes, 20000},
    {"NodesAndQuads", Kind::NodesAndQuads, 1000000},
    {"Quads", Kind::Quads, 1000000},
    {"Quads", Kind::Quads, 2000000},
    {"Materials", Kind::Materials, 1000},
    {"Materials", Kind::Materials, 2000},
    {"Clusters", Kind::Clusters, 100000},
    {"Clusters", Kind::Clusters, 200000},
};

} // namespace zyn::zynbench
