// Tests of tearing objects down in bulk: attributes of nodes that go in the same pass (DestroyAll, a
// recursive DestroyNode, a scene destroyed with its root) leave their takes whole, while an attribute whose
// node stays (destroyed alone, on a node of another manager or not listed, or after a DestroyAll with the
// manager still in use) takes its channels out of every take as before; cameras and lights with keys and
// bound curves go without a use after free or a leak.
#include "attributes/camera.h"
#include "attributes/light.h"
#include "nodecurves.h"
#include "scene/node.h"
#include "scene/nodeattribute.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace zyn;

namespace {

// A listed attribute that adds a "Glow" channel to every take and logs, in the log it is given, its channel
// removals, whether its node was going when it left it, and its deletion.
class GlowAttribute : public NZynNodeAttribute {
public:
    GlowAttribute(NZynObjectManager* manager, std::vector<std::string>& log, std::string name)
        : NZynNodeAttribute(manager), log(log), name(std::move(name)) {}
    ~GlowAttribute() override {
        log.push_back(name + (GetNode() != nullptr ? " deleted attached" : " deleted"));
    }
    int GetAttributeType() const override { return AttributeTypeNull; }
    void AddChannels(NZynTakeNode* take) override {
        NFCurveNode* glow = take->GetRootCurveNode()->FindOrCreate("Glow", true);
        if (glow != nullptr && glow->FCurveGet() != nullptr) {
            glow->FCurveGet()->SetValue(0.5);
        }
    }
    void RemoveChannels(NZynTakeNode* take) override {
        log.push_back(name + " remove " + take->GetName());
        NFCurveNode* root = take->GetRootCurveNode();
        const int index = root->IndexOfName("Glow");
        if (index >= 0) {
            root->RemoveAndDestroyChildAt(index);
        }
    }
    void DetachFromNode() override {
        NZynNode* node = GetNode();
        if (node != nullptr && node->GetObjectManager() != nullptr) {
            log.push_back(
                name + (node->GetObjectManager()->IsNodeGoing(node) ? " leaves going" : " leaves staying"));
        }
        NZynNodeAttribute::DetachFromNode();
    }

    std::vector<std::string>& log;
    std::string name;
};

// A manager that lists the attributes the tests make.
class GlowManager : public NZynObjectManager {
public:
    GlowAttribute* CreateGlow(std::vector<std::string>& log, const std::string& name) {
        auto* attribute = new GlowAttribute(this, log, name);
        ListNodeAttribute(attribute);
        return attribute;
    }
};

// Whether any take of the node still has a channel of that name at its root.
bool HasChannel(NZynNode* node, const char* name) {
    for (int i = 0; i < node->GetTakeNodeCount(); ++i) {
        if (node->GetTakeNode(i)->GetRootCurveNode()->IndexOfName(name) >= 0) {
            return true;
        }
    }
    return false;
}

// Keys at 0 and 1 s on a channel of the node's second take.
void AnimateChannel(NZynNode* node, const char* channel) {
    NFCurve* curve = CurveAt(node, 1, channel);
    ASSERT_NE(curve, nullptr) << channel;
    AddKey(curve, NTime(0), 1.0f);
    AddKey(curve, NTime(Second), 2.0f);
}

TEST(ObjectManagerTeardownTest, AnAttributeWhoseNodeStaysTakesItsChannelsOut) {
    // Each case leaves a node with two takes whose attribute is gone while the node stays in use.
    struct Case {
        const char* name;
        // Makes the node and the attribute on it, then does what detaches the attribute; answers the node
        // and whether the test deletes it itself (neither manager lists it).
        std::function<std::pair<NZynNode*, bool>(GlowManager&, GlowManager&, std::vector<std::string>&)> run;
    };
    auto glowing = [](NZynNode* node, GlowManager& manager, std::vector<std::string>& log) {
        node->AddTakeNode("Walk");
        node->SetNodeAttribute(manager.CreateGlow(log, "glow"));
        EXPECT_TRUE(HasChannel(node, "Glow"));
        return node;
    };
    const std::vector<Case> cases = {
        {"attribute destroyed alone",
         [&](GlowManager& manager, GlowManager&, std::vector<std::string>& log) {
             NZynNode* node = glowing(manager.CreateNode("Lamp"), manager, log);
             EXPECT_TRUE(manager.DestroyNodeAttribute(node->GetNodeAttribute()));
             return std::make_pair(node, false);
         }},
        {"node of another manager, DestroyAll",
         [&](GlowManager& manager, GlowManager& other, std::vector<std::string>& log) {
             NZynNode* node = glowing(other.CreateNode("Lamp"), manager, log);
             manager.CreateNode("Lamp");
             manager.DestroyAll();
             return std::make_pair(node, false);
         }},
        {"node the manager made but does not list, DestroyAll",
         [&](GlowManager& manager, GlowManager&, std::vector<std::string>& log) {
             NZynNode* node = glowing(manager.NewNode("Model::Lamp"), manager, log);
             manager.CreateNode("Lamp");
             manager.DestroyAll();
             return std::make_pair(node, true);
         }},
        {"attribute destroyed alone after a DestroyAll",
         [&](GlowManager& manager, GlowManager&, std::vector<std::string>& log) {
             manager.CreateNode("Old")->SetNodeAttribute(manager.CreateGlow(log, "old"));
             manager.DestroyAll();
             log.clear();
             NZynNode* node = glowing(manager.CreateNode("Lamp"), manager, log);
             EXPECT_TRUE(manager.DestroyNodeAttribute(node->GetNodeAttribute()));
             return std::make_pair(node, false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        GlowManager other;
        auto manager = std::make_unique<GlowManager>();
        const auto [node, own] = c.run(*manager, other, log);
        EXPECT_EQ(log, (std::vector<std::string>{"glow leaves staying", "glow remove Default",
                                                 "glow remove Walk", "glow deleted"}));
        EXPECT_EQ(node->GetNodeAttribute(), nullptr);
        EXPECT_FALSE(HasChannel(node, "Glow"));
        EXPECT_EQ(node->GetTakeNodeCount(), 2);
        if (own) {
            delete node;
        }
    }
}

TEST(ObjectManagerTeardownTest, AttributesOfNodesThatGoLeaveTheirTakesWhole) {
    struct Case {
        const char* name;
        // Destroys the root and its child (each carrying an attribute) in one pass.
        std::function<void(GlowManager&, NZynScene*, NZynNode*)> destroy;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"DestroyAll",
         [](GlowManager& manager, NZynScene*, NZynNode*) { manager.DestroyAll(); },
         {"root leaves going", "root deleted", "child leaves going", "child deleted"}},
        {"recursive DestroyNode",
         [](GlowManager& manager, NZynScene*, NZynNode* root) {
             EXPECT_TRUE(manager.DestroyNode(root, true));
         },
         {"child leaves going", "child deleted", "root leaves going", "root deleted"}},
        {"DestroyScene with its root",
         [](GlowManager& manager, NZynScene* scene, NZynNode*) {
             EXPECT_TRUE(manager.DestroyScene(scene, true));
         },
         {"child leaves going", "child deleted", "root leaves going", "root deleted"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        GlowManager manager;
        NZynScene* scene = manager.CreateScene();
        NZynNode* root = scene->GetRootNode();
        if (std::string(c.name) == "recursive DestroyNode") {
            root = manager.CreateNode("Root");
            scene->GetRootNode()->AddChild(root);
        }
        NZynNode* child = manager.CreateNode("Child");
        root->AddChild(child);
        NZynNode* bystander = manager.CreateNode("Bystander");
        root->SetNodeAttribute(manager.CreateGlow(log, "root"));
        child->SetNodeAttribute(manager.CreateGlow(log, "child"));
        ASSERT_TRUE(scene->AddTake("Walk"));
        ASSERT_TRUE(HasChannel(child, "Glow"));
        ASSERT_EQ(child->GetTakeNodeCount(), 2);
        const NZynNode* gone = root;
        c.destroy(manager, scene, root);
        // Each attribute leaves its node without a channel removal and is deleted detached.
        EXPECT_EQ(log, c.log);
        // Once the pass is over, no node counts as going (the address of the gone root only compared).
        EXPECT_FALSE(manager.IsNodeGoing(gone));
        if (manager.GetNodeCount() > 0) {
            EXPECT_FALSE(manager.IsNodeGoing(bystander));
        }
    }
}

TEST(ObjectManagerTeardownTest, AnimatedCamerasAndLightsGoWithTheirNodes) {
    // Keys in a second take and Default curves bound to the attributes' properties; ASan and LSan watch
    // every pass, and a node that stays keeps none of the channels of an attribute destroyed alone.
    for (const char* pass : {"DestroyScene", "DestroyNode", "delete"}) {
        SCOPED_TRACE(pass);
        auto manager = std::make_unique<NZynObjectManager>();
        NZynScene* scene = manager->CreateScene();
        NZynNode* parent = manager->CreateNode("Parent");
        scene->GetRootNode()->AddChild(parent);
        std::vector<NZynNode*> nodes;
        for (int i = 0; i < 6; ++i) {
            NZynNode* node = manager->CreateNode(("Item" + std::to_string(i)).c_str());
            (i % 2 == 0 ? parent : scene->GetRootNode())->AddChild(node);
            if (i % 3 == 0) {
                node->SetNodeAttribute(manager->CreateLight());
            } else {
                node->SetNodeAttribute(manager->CreateCamera());
            }
            nodes.push_back(node);
        }
        ASSERT_TRUE(scene->AddTake("Walk"));
        for (int i = 0; i < 6; ++i) {
            AnimateChannel(nodes[i],
                           i % 3 == 0 ? NZynLight::ChannelIntensity : NZynCamera::ChannelFieldOfView);
            // A bound Default curve writes its attribute's property.
            NFCurve* bound =
                CurveAt(nodes[i], 0, i % 3 == 0 ? NZynLight::ChannelIntensity : NZynCamera::ChannelRoll);
            ASSERT_NE(bound, nullptr);
            bound->SetValue(3.0);
        }
        if (std::string(pass) == "DestroyScene") {
            ASSERT_TRUE(manager->DestroyScene(scene, true));
            EXPECT_EQ(manager->GetNodeCount(), 0);
        } else if (std::string(pass) == "DestroyNode") {
            ASSERT_TRUE(manager->DestroyNode(parent, true));
            // The items under the root stay; one of them loses its camera alone, and with it every channel
            // bound to the camera's properties.
            NZynNode* stays = nodes[1];
            ASSERT_TRUE(manager->DestroyNodeAttribute(stays->GetNodeAttribute()));
            EXPECT_FALSE(HasChannel(stays, NZynCamera::ChannelFieldOfView));
            EXPECT_FALSE(HasChannel(stays, NZynCamera::ChannelRoll));
            ASSERT_NE(CurveAt(stays, 0, "Visibility"), nullptr);
            CurveAt(stays, 0, "Visibility")->SetValue(0.0);
        }
        manager.reset();
    }
}

} // namespace
