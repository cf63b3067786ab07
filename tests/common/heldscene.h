// Test helper for reads into a scene that already holds content: one builder of that content (a node with a
// mesh and a material, a second take with its information, the scene information and, where its cost is no
// matter, a character), so that a scene read into and its untouched twin start alike, and a comparison that
// also looks at what the scene comparer leaves out (characters, the current take name, the scene
// information's object).
#pragma once

#include <string>
#include <vector>

#include "attributes/material.h"
#include "attributes/mesh.h"
#include "character/character.h"
#include "common/sceneequality.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneinfo.h"
#include "scene/takeinfo.h"

namespace zyn::zyntest {

// The name of the node the held content puts under the root, which no file of the tests holds.
inline constexpr const char* HeldNodeName = "Held";

// A node of the name under the scene's root with a mesh of the points, one polygon over the corners and a
// material of the given name.
inline void AddMeshNode(NZynObjectManager& manager, NZynScene* scene, const char* name,
                        const std::vector<NZynVector4>& points, const std::vector<int>& corners,
                        const char* material) {
    NZynMesh* mesh = manager.CreateMesh();
    NZynNode* node = manager.CreateNode(name);
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    mesh->InitControlPoints(static_cast<int>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
        mesh->GetControlPoints()[i] = points[i];
    }
    mesh->BeginPolygon();
    for (int corner : corners) {
        mesh->AddPolygon(corner);
    }
    mesh->AddMaterial(manager.CreateMaterial(material));
}

// Fills the scene with the held content; a character too when asked (it costs more than the rest).
inline void FillHeldContent(NZynObjectManager& manager, NZynScene* scene, bool withCharacter) {
    const std::vector<NZynVector4> points{NZynVector4(0.0, 0.0, 1.0, 0.0), NZynVector4(1.0, 2.0, 1.0, 0.0),
                                          NZynVector4(2.0, 4.0, 1.0, 0.0)};
    AddMeshNode(manager, scene, HeldNodeName, points, {0, 1, 2}, "HeldPaint");
    scene->AddTake("HeldTake");
    scene->SetCurrentTake("HeldTake");
    NZynTakeInfo info;
    info.name = "HeldTake";
    scene->SetTakeInfo(info);
    if (withCharacter) {
        scene->CreateCharacter("HeldCharacter");
    }
    NZynSceneInfo* sceneInfo = manager.CreateSceneInfo();
    sceneInfo->title = "Held title";
    scene->SetSceneInfo(sceneInfo);
}

// A new scene of the manager with the held content (a character too when asked).
inline NZynScene* CreateHeldScene(NZynObjectManager& manager, bool withCharacter) {
    NZynScene* scene = manager.CreateScene();
    FillHeldContent(manager, scene, withCharacter);
    return scene;
}

// The differences of the two scenes, one a line (none: alike).
inline std::vector<std::string> HeldDifferences(NZynScene* expected, NZynScene* actual) {
    std::vector<std::string> differences = sceneequality::CompareScenes(expected, actual);
    if (std::string(expected->GetCurrentTakeName()) != actual->GetCurrentTakeName()) {
        differences.push_back(std::string("current take ") + expected->GetCurrentTakeName() + " vs " +
                              actual->GetCurrentTakeName());
    }
    if (expected->GetCharacterCount() != actual->GetCharacterCount()) {
        differences.push_back("character count " + std::to_string(expected->GetCharacterCount()) + " vs " +
                              std::to_string(actual->GetCharacterCount()));
    } else {
        for (int i = 0; i < expected->GetCharacterCount(); ++i) {
            if (std::string(expected->GetCharacter(i)->GetName()) != actual->GetCharacter(i)->GetName()) {
                differences.push_back(std::string("character ") + expected->GetCharacter(i)->GetName() +
                                      " vs " + actual->GetCharacter(i)->GetName());
            }
        }
    }
    if ((expected->GetSceneInfo() == nullptr) != (actual->GetSceneInfo() == nullptr)) {
        differences.push_back("scene information present in one scene only");
    }
    return differences;
}

} // namespace zyn::zyntest
