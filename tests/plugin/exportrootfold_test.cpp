// Tests of the fold of the export's extra root: which nodes leave it, what is baked and what is kept.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/mesh.h"
#include "foundation/transformmatrix.h"
#include "plugin/lwsdkmanager.h"
#include "plugin/sceneexporter.h"
#include "scene/node.h"
#include "scene/scene.h"
#include "scene/takenode.h"

using namespace zyn;

namespace {

// The tests hang nodes below an extra root, run FoldExportRoot on the scene and then read parents,
// rotations and takes. Nodes that the fold has detached are read as well, through the raw pointers
// kept from their creation.
class ExportRootFoldTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two tests call SetUp again to start over: scene and root then point at new objects made
        // by the same manager, so what an earlier fold changed no longer matters.
        scene = manager->CreateScene();
        root = manager->CreateLwNode("Zyn_Root", LwItemNone);
        // The turn (90, 0, -90) undoes this one, with the angles applied in the order X, Y, Z. A
        // node carrying it cancels the root, which is what the tests of wrappers rely on.
        root->SetDefaultR(NZynVector4(-90, 90, 0, 1));
        scene->GetRootNode()->AddChild(root);
    }
    // Without a parent the node becomes a top node, a direct child of the extra root.
    NZynNode* top(const char* name, double rx, double ry, double rz, NZynNode* parent = nullptr) {
        NZynNode* node = manager->CreateLwNode(name, 7);
        node->SetDefaultR(NZynVector4(rx, ry, rz, 1));
        (parent != nullptr ? parent : root)->AddChild(node);
        return node;
    }
    // Take 0 is the default take that a new node already has; the first AddTakeNode gives take 1.
    // A failed ASSERT leaves only this helper, and the calling test runs on.
    static void addKey(NZynNode* node, int take) {
        NZynTakeNode* found = node->GetTakeNode(take);
        ASSERT_NE(found, nullptr);
        NFCurve* curve = found->GetRootCurveNode()->Find("Transform/T/X")->FCurveGet();
        ASSERT_NE(curve, nullptr);
        NTime second;
        second.SetSecondDouble(1);
        curve->KeyInsert(second);
    }
    NZynNode* sceneRoot() { return scene->GetRootNode(); }
    static NZynMatrix localMatrix(NZynNode* node) {
        NZynVector4 t, r, s;
        node->GetDefaultT(t);
        node->GetDefaultR(r);
        node->GetDefaultS(s);
        return NZynMatrix(t, r, s);
    }

    std::unique_ptr<LwSdkManager> manager{LwSdkManager::Create()};
    NZynScene* scene = nullptr;
    LwNode* root = nullptr;
};

TEST_F(ExportRootFoldTest, OneTopNodeTakesTheRootRotation) {
    NZynNode* cube = top("Cube", 0, 0, 0);
    cube->SetDefaultT(NZynVector4(10, 20, 30, 1));
    cube->SetDefaultS(NZynVector4(1, 2, 3, 1));
    ASSERT_NE(cube->AddTakeNode("Take 001"), nullptr);
    // Taken before the fold, which rewrites the node's values and detaches the root.
    const NZynMatrix before = localMatrix(root) * localMatrix(cube);
    FoldExportRoot(*scene, *root);
    EXPECT_EQ(cube->GetParent(), sceneRoot());
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(sceneRoot()->GetChildCount(), 1);
    // The node alone now turns and places as root and node did together.
    const NZynMatrix after = localMatrix(cube);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            EXPECT_NEAR(after.Get(row, column), before.Get(row, column), 1e-9) << row << column;
        }
    }
    // The default take and the added one made two; the added take has no keys and is gone after
    // the bake.
    EXPECT_EQ(cube->GetTakeNodeCount(), 1);
    EXPECT_STREQ(cube->GetName(), "Model::Cube");
}

TEST_F(ExportRootFoldTest, OneTopNodeAnimatedInATakeKeepsTheRoot) {
    NZynNode* cube = top("Cube", 0, 0, 0);
    ASSERT_NE(cube->AddTakeNode("Take 001"), nullptr);
    // A key outside the default take stops the bake, so the root has to stay as the node's parent.
    addKey(cube, 1);
    FoldExportRoot(*scene, *root);
    EXPECT_EQ(cube->GetParent(), root);
    EXPECT_EQ(root->GetParent(), sceneRoot());
    EXPECT_EQ(cube->GetTakeNodeCount(), 2);
    NZynVector4 r;
    cube->GetDefaultR(r);
    EXPECT_EQ(r[0], 0);
    // Keys in the default take alone are kept by the bake.
    SetUp();
    NZynNode* ball = top("Ball", 0, 0, 0);
    addKey(ball, 0);
    FoldExportRoot(*scene, *root);
    EXPECT_EQ(ball->GetParent(), sceneRoot());
    EXPECT_EQ(ball->GetTakeNode(0)->GetRootCurveNode()->KeyCount(false), 1);
}

TEST_F(ExportRootFoldTest, OneTopNodeCarryingTheInverseMovesUnchanged) {
    // The exact inverse, one angle half a degree off, the same turn written with other angles, and
    // all three angles off by 0.8, 0.7 and 0.9 degrees. The first angle differs in each, so it can
    // label the trace.
    const double rotations[][3] = {{90, 0, -90}, {90.5, 0, -90}, {-90, 180, 90}, {89.2, 0.7, -90.9}};
    for (const auto& rotation : rotations) {
        SCOPED_TRACE(rotation[0]);
        SetUp();
        NZynNode* imported = top("Imported", rotation[0], rotation[1], rotation[2]);
        ASSERT_NE(imported->AddTakeNode("Take 001"), nullptr);
        FoldExportRoot(*scene, *root);
        EXPECT_EQ(imported->GetParent(), sceneRoot());
        EXPECT_EQ(root->GetParent(), nullptr);
        NZynVector4 r;
        imported->GetDefaultR(r);
        // The node keeps its own angles exactly: 90.5 stays 90.5 and is not rounded to 90.
        EXPECT_EQ(r[0], rotation[0]);
        EXPECT_EQ(r[1], rotation[1]);
        EXPECT_EQ(r[2], rotation[2]);
        // Moving is not baking: the take without keys survives here.
        EXPECT_EQ(imported->GetTakeNodeCount(), 2);
    }
}

TEST_F(ExportRootFoldTest, AnImportRootStaysBelowTheRoot) {
    // The name holds both marks that IsImportRoot looks for. Without them, this single node with
    // no keys would be baked like the cube in the first test.
    NZynNode* marked = top("Zyn_Root_ZYN_Root_", 0, 0, 0);
    FoldExportRoot(*scene, *root);
    EXPECT_EQ(marked->GetParent(), root);
    EXPECT_EQ(root->GetParent(), sceneRoot());
    NZynVector4 r;
    marked->GetDefaultR(r);
    // The root's rotation about Y is 90, which a bake would have passed on.
    EXPECT_EQ(r[1], 0);
}

TEST_F(ExportRootFoldTest, WrappersAmongSeveralTopNodesAreDissolved) {
    // An empty node whose rotation cancels the root's: its children stand the same without both,
    // so they can move to the scene's root with their values unchanged.
    NZynNode* wrapper = top("Wrapper", 90, 0, -90);
    NZynNode* first = top("First", 0, 0, 0, wrapper);
    NZynNode* second = top("Second", 0, 0, 0, wrapper);
    NZynNode* other = top("Other", 0, 0, 0);
    FoldExportRoot(*scene, *root);
    EXPECT_EQ(wrapper->GetParent(), nullptr);
    EXPECT_EQ(wrapper->GetChildCount(), 0);
    EXPECT_EQ(first->GetParent(), sceneRoot());
    EXPECT_EQ(second->GetParent(), sceneRoot());
    EXPECT_EQ(other->GetParent(), root);
    EXPECT_EQ(root->GetParent(), sceneRoot());
    ASSERT_EQ(sceneRoot()->GetChildCount(), 3);
    EXPECT_EQ(sceneRoot()->GetChild(1), first);
    EXPECT_EQ(sceneRoot()->GetChild(2), second);
    EXPECT_STREQ(first->GetName(), "Model::First");
    EXPECT_STREQ(second->GetName(), "Model::Second");
}

// Wrappers of many children among kept nodes: the wrappers are dissolved from the last one on, each
// one's children reaching the scene's root in their order; the kept nodes stay below the root in theirs.
TEST_F(ExportRootFoldTest, WrappersOfManyChildrenKeepTheOrder) {
    std::vector<NZynNode*> kept;
    std::vector<std::vector<NZynNode*>> wrapped;
    std::vector<NZynNode*> wrappers;
    for (int w = 0; w < 3; ++w) {
        kept.push_back(top(("Kept" + std::to_string(w)).c_str(), 0, 0, 0));
        wrappers.push_back(top(("Wrapper" + std::to_string(w)).c_str(), 90, 0, -90));
        wrapped.emplace_back();
        for (int c = 0; c < 200 + w; ++c) {
            const std::string name = "W" + std::to_string(w) + "." + std::to_string(c);
            wrapped.back().push_back(top(name.c_str(), 0, 0, 0, wrappers.back()));
        }
    }
    FoldExportRoot(*scene, *root);
    std::vector<NZynNode*> expected{root};
    // After the root come W2.0 to W2.201, then the children of wrapper 1, then those of wrapper 0.
    for (int w = 2; w >= 0; --w) {
        expected.insert(expected.end(), wrapped[size_t(w)].begin(), wrapped[size_t(w)].end());
    }
    std::vector<NZynNode*> atSceneRoot;
    for (int i = 0; i < sceneRoot()->GetChildCount(); ++i) {
        atSceneRoot.push_back(sceneRoot()->GetChild(i));
    }
    EXPECT_EQ(atSceneRoot, expected);
    std::vector<NZynNode*> belowRoot;
    for (int i = 0; i < root->GetChildCount(); ++i) {
        belowRoot.push_back(root->GetChild(i));
    }
    EXPECT_EQ(belowRoot, kept);
    for (NZynNode* wrapper : wrappers) {
        EXPECT_EQ(wrapper->GetParent(), nullptr);
        EXPECT_EQ(wrapper->GetChildCount(), 0);
    }
}

TEST_F(ExportRootFoldTest, WhenEveryTopNodeIsAWrapperTheRootGoes) {
    NZynNode* a = top("A", 90, 0, -90);
    // The same turn as A's in its other form. Both count as wrappers, so nothing holds the root.
    NZynNode* b = top("B", -90, 180, 90);
    NZynNode* child = top("Child", 0, 0, 0, b);
    // The marks hold back a top node, not one below a wrapper: this one moves up like any other
    // child.
    NZynNode* marked = top("Zyn_Root_ZYN_Root_", 1, 2, 3, a);
    FoldExportRoot(*scene, *root);
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(child->GetParent(), sceneRoot());
    EXPECT_EQ(marked->GetParent(), sceneRoot());
    EXPECT_EQ(root->GetChildCount(), 0);
}

TEST_F(ExportRootFoldTest, TopNodesWithContentOrKeysStay) {
    // Four nodes carry the cancelling rotation, yet a mesh, a key in either take or the marks keep
    // them; Turned is empty but lacks the rotation.
    NZynNode* meshNode = top("Mesh", 90, 0, -90);
    meshNode->SetNodeAttribute(manager->CreateMesh());
    NZynNode* animated = top("Animated", 90, 0, -90);
    addKey(animated, 0);
    NZynNode* takeAnimated = top("TakeAnimated", 90, 0, -90);
    ASSERT_NE(takeAnimated->AddTakeNode("Take 001"), nullptr);
    addKey(takeAnimated, 1);
    NZynNode* marked = top("Zyn_Root_ZYN_Root_", 90, 0, -90);
    NZynNode* turned = top("Turned", 0, 0, 0);
    FoldExportRoot(*scene, *root);
    for (NZynNode* kept : {meshNode, animated, takeAnimated, marked, turned}) {
        EXPECT_EQ(kept->GetParent(), root) << kept->GetName();
    }
    EXPECT_EQ(root->GetParent(), sceneRoot());
}

TEST(ExportRotationsEqualTest, WithinOneDegreeInEitherForm) {
    struct Case {
        double a[3];
        double b[3];
        bool equal;
    };
    // A difference of exactly one degree still counts. The other form of (x, y, z) is (x + 180,
    // 180 - y, z + 180), so (90, 0, -90) equals (-90, 180, 90), and -180 passes for 180 there.
    // Whole turns on X and Z are not taken off: 450 does not match 90.
    const Case cases[] = {
        {{90, 0, -90}, {90, 0, -90}, true},    {{90.5, 0, -90}, {90, 0, -90}, true},
        {{91, 1, -91}, {90, 0, -90}, true},    {{91.5, 0, -90}, {90, 0, -90}, false},
        {{-90, 180, 90}, {90, 0, -90}, true},  {{-90.5, 179.5, 90.5}, {90, 0, -90}, true},
        {{270, 0, -90}, {90, 0, -90}, false},  {{-90, 0, 90}, {90, 0, -90}, false},
        {{0, 0, 0}, {90, 0, -90}, false},      {{450, 0, 270}, {90, 0, -90}, false},
        {{-90, -180, 90}, {90, 0, -90}, true}, {{90, 0, -90}, {-90, 180, 90}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a[0] << "," << c.a[1] << "," << c.a[2]);
        EXPECT_EQ(ExportRotationsEqual(c.a, c.b), c.equal);
    }
}

TEST(ImportRootTest, BothMarksInTheFullName) {
    std::unique_ptr<LwSdkManager> manager(LwSdkManager::Create());
    struct Case {
        const char* name;
        bool marked;
    };
    // Both marks must be present, in either order and in this exact case. The plain export root,
    // Zyn_Root, has one mark and so is not taken for an import root.
    const Case cases[] = {{"Zyn_Root_ZYN_Root_", true},
                          {"Scene_ZYN_Root_Zyn_Root", true},
                          {"Zyn_Root", false},
                          {"_ZYN_Root_", false},
                          {"zyn_root_ZYN_Root_", false}};
    for (const Case& c : cases) {
        NZynNode* node = manager->CreateLwNode(c.name, 1);
        EXPECT_EQ(IsImportRoot(*node), c.marked) << c.name;
    }
}

} // namespace
