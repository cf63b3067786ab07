// An import worker on a current stand-in host, with helpers that build the imported scene in memory.
#pragma once

#include "attributes/camera.h"
#include "attributes/cluster.h"
#include "attributes/light.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/null.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/skeleton.h"
#include "attributes/texture.h"
#include "host/standinhost.h"
#include "plugin/sceneimporter.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zyn::zyntest {

// The static GetGlobalFunc takes no host, so the constructor makes this one current before
// anything asks it for a service.
struct CurrentImportHost : StandInHost {
    CurrentImportHost() { MakeCurrent(); }
};

// A fatal failure in SetUp keeps the test body from running, so the tests can rely on an
// initialised importer. The node helpers build only the imported scene; host items appear when a
// test calls CreateItems or adds them through hostScene().
class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(importer.Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData()));
    }

    HostScene& hostScene() { return host.GetScene(); }
    NZynObjectManager* manager() { return importer.GetManager(); }
    NZynNode* root() { return importer.GetScene()->GetRootNode(); }

    // A node with an attribute (null: none) under a parent (null: the scene's root).
    NZynNode* node(const char* name, NZynNodeAttribute* attribute, NZynNode* parent = nullptr) {
        NZynNode* made = manager()->CreateNode(name);
        if (attribute != nullptr) {
            made->SetNodeAttribute(attribute);
        }
        (parent != nullptr ? parent : root())->AddChild(made);
        return made;
    }
    NZynNode* nullNode(const char* name, NZynNode* parent = nullptr) {
        return node(name, manager()->CreateNull(), parent);
    }
    // The parent has no default, so a bone at the top needs an explicit nullptr, which node()
    // turns into the root. The type is a plain int, which lets a test pass a bare number such as
    // 3.
    NZynNode* boneNode(const char* name, NZynNode* parent, int type = NZynSkeleton::SkeletonLimb,
                       double limbLength = 1) {
        NZynSkeleton* skeleton = manager()->CreateSkeleton();
        skeleton->SetSkeletonType(type);
        skeleton->SetLimbLength(limbLength);
        return node(name, skeleton, parent);
    }
    NZynNode* cameraNode(const char* name, NZynNode* parent = nullptr) {
        return node(name, manager()->CreateCamera(), parent);
    }
    NZynNode* lightNode(const char* name, int type, NZynNode* parent = nullptr) {
        NZynLight* light = manager()->CreateLight();
        light->SetLightType(type);
        return node(name, light, parent);
    }
    NZynNode* meshNode(const char* name, NZynNode* parent = nullptr) {
        return node(name, manager()->CreateMesh(), parent);
    }
    // A skin cluster of a mesh linked to a bone, with the bone's bind pose.
    NZynCluster* cluster(NZynNode* mesh, NZynNode* bone, NZynVector4 t = {0, 0, 0, 0},
                         NZynVector4 r = {0, 0, 0, 0}) {
        NZynCluster* made = manager()->CreateCluster();
        made->SetLink(bone);
        made->SetTransformLinkTranslation(t);
        made->SetTransformLinkRotation(r);
        // The cast is unchecked: mesh has to carry a geometry attribute, as the nodes from
        // meshNode() do.
        static_cast<NZynGeometry*>(mesh->GetNodeAttribute())->AddCluster(made);
        return made;
    }

    // The items the host held before are recorded, as the run does first.
    void begin() { importer.RecordHostItems(); }
    // The command lines since the last call, without the transcript's marks.
    std::vector<std::string> commands() {
        std::vector<std::string> lines;
        const auto& all = host.GetCommandTranscript();
        for (size_t i = seen; i < all.size(); ++i) {
            lines.push_back(all[i]);
        }
        // Moving the mark to the end makes the next call return only newer lines, so a test can
        // also call this just to drop what came before.
        seen = all.size();
        return lines;
    }
    static std::string ok(const std::string& line) { return "ok \"" + line + "\""; }
    // Item ids stand in the commands as lower-case hex without a prefix, as in SelectItem
    // ab000020.
    static std::string hex(LwItemId id) {
        char text[16];
        std::snprintf(text, sizeof(text), "%x", id);
        return text;
    }
    // Unlike commands(), this returns the warnings from the start of the test on every call. A
    // warning with another title fails the test here, even if the caller looks only at the texts.
    std::vector<std::string> warnings() {
        std::vector<std::string> texts;
        for (const HostMessage& message : host.GetUi().GetMessages()) {
            if (message.kind == HostMessageKind::Warning) {
                EXPECT_EQ(message.title, ImportWarningTitle);
                texts.push_back(message.text1);
            }
        }
        return texts;
    }

    // Members are built in this order and destroyed in reverse, so the host exists before the
    // importer and outlives it.
    CurrentImportHost host;
    SceneImporter importer;
    size_t seen = 0;
};

} // namespace zyn::zyntest
