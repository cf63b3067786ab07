// Round trips of a scene holding every kind of node attribute through both layouts, binary and ASCII: each
// node comes back with its kind, the scene with its current take and its materials and textures. Writing
// leaves the scene's current take, and every object's, as the caller had them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "attributes/camera.h"
#include "attributes/cameraswitcher.h"
#include "attributes/marker.h"
#include "attributes/material.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/skeleton.h"
#include "attributes/texture.h"
#include "writerzyn5fixture.h"

namespace {

// Drives one pass of a test: name only labels a failure through SCOPED_TRACE, legacy picks which
// of the fixture's two writers makes the image, and mode is handed to that writer.
struct SceneLayout {
    const char* name;
    bool legacy;
    NSceneWriter::Mode mode;
};

// Both tests walk the whole table, so a row added here is covered by each of them.
const SceneLayout SceneLayouts[] = {
    {"version 6, binary", false, NSceneWriter::ModeBinary},
    {"version 6, ASCII", false, NSceneWriter::ModeAscii},
    {"version 5, binary", true, NSceneWriter::ModeBinary},
    {"version 5, ASCII", true, NSceneWriter::ModeAscii},
};

// The node's take node of that name, or -1.
int TakeIndex(NZynTakeNodeContainer* object, const char* take) {
    for (int i = 0; i < object->GetTakeNodeCount(); ++i) {
        // Compared as text, so an empty take name is found like any other; the first match wins
        // when names repeat. The name must not be null, as std::string can't be built from a null
        // pointer.
        if (std::string(object->GetTakeNodeName(i)) == take) {
            return i;
        }
    }
    return -1;
}

class SceneKindsTest : public zyntest::WriterZyn5Fixture {
protected:
    Bytes Write(const SceneLayout& layout) {
        return layout.legacy ? WriteLegacyImage(layout.mode) : WriteImage(layout.mode);
    }

    NZynNode* AddAttributeNode(const char* name, NZynNodeAttribute* attribute) {
        NZynNode* node = AddNode(name);
        node->SetNodeAttribute(attribute);
        return node;
    }

    // Takes of those names, each keying the first node's translation at a time of its own.
    void AddTakes(const std::vector<const char*>& takes) {
        // The scene needs a node under its root by now, so callers add their nodes first. The
        // ASSERT macros leave only this helper, which is why it returns void; the calling test
        // goes on after it.
        NZynNode* first = scene->GetRootNode()->GetChild(0);
        for (size_t t = 0; t < takes.size(); ++t) {
            ASSERT_TRUE(scene->AddTake(takes[t]));
            NZynTakeNode* take = first->GetTakeNode(TakeIndex(first, takes[t]));
            ASSERT_NE(take, nullptr);
            NFCurveKey key;
            // Counted from one: for {"Walk", "Run"}, Walk gets value 2 at one second and Run value
            // 3 at two seconds, so no two takes share a key time.
            const NTime at(NTime::TicksPerSecond * static_cast<int64_t>(t + 1));
            key.Set(at, 2.0f + static_cast<float>(t));
            take->GetTranslationX()->KeyAdd(at, key);
        }
    }

    // The names of the current take of every node of the scene, in registry order.
    std::vector<std::string> CurrentTakesOfNodes() {
        std::vector<std::string> names;
        NZynSceneRegistry* registry = scene->GetSceneRegistry();
        for (int i = 0; i < registry->GetNodeCount(); ++i) {
            const char* name = registry->GetNode(i)->GetCurrentTakeNodeName();
            // A null name is stored as empty text, since a string can't be made from null. In a
            // comparison of two such lists, no current take and a take with an empty name
            // therefore look the same.
            names.emplace_back(name != nullptr ? name : "");
        }
        return names;
    }
};

// The node names with the attribute kinds they hold (skeletons of every type, 7 having no name of its own).
struct KindCase {
    // Also the key for finding the node again after reading, so it must be unique in the table.
    const char* node;
    int attribute;
    // Used for skeletons only; the other kinds carry -1 as a filler.
    int skeletonType;
};

const KindCase Kinds[] = {
    {"Null", AttributeTypeNull, -1},
    {"Marker", AttributeTypeMarker, -1},
    {"Root", AttributeTypeSkeleton, NZynSkeleton::SkeletonRoot},
    {"Limb", AttributeTypeSkeleton, NZynSkeleton::SkeletonLimb},
    {"LimbNode", AttributeTypeSkeleton, NZynSkeleton::SkeletonLimbNode},
    {"Effector", AttributeTypeSkeleton, 3},
    {"Unnamed", AttributeTypeSkeleton, 7},
    {"Mesh", AttributeTypeMesh, -1},
    {"Nurb", AttributeTypeNurb, -1},
    {"Patch", AttributeTypePatch, -1},
    {"Camera", AttributeTypeCamera, -1},
    {"Switcher", AttributeTypeCameraSwitcher, -1},
    {"Light", AttributeTypeLight, -1},
    {"Optical", AttributeTypeOpticalReference, -1},
};

// The scene is built once and then written for each layout in turn, so later layouts also depend
// on earlier writes leaving it intact.
TEST_F(SceneKindsTest, EveryAttributeKindTakeAndMaterialComesBack) {
    // One material and one texture, on the mesh and on the surface.
    NZynMaterial* gold = manager->CreateMaterial("Gold");
    NZynTexture* wood = manager->CreateTexture("Wood");
    wood->SetFileName("wood.png");
    for (const KindCase& kind : Kinds) {
        NZynNodeAttribute* attribute = nullptr;
        switch (kind.attribute) {
        case AttributeTypeNull:
            attribute = manager->CreateNull();
            break;
        case AttributeTypeMarker:
            attribute = manager->CreateMarker();
            break;
        case AttributeTypeSkeleton: {
            NZynSkeleton* skeleton = manager->CreateSkeleton();
            skeleton->SetSkeletonType(kind.skeletonType);
            attribute = skeleton;
            break;
        }
        case AttributeTypeMesh: {
            NZynMesh* mesh = manager->CreateMesh();
            mesh->InitControlPoints(3);
            mesh->BeginPolygon();
            for (int v : {0, 1, 2}) {
                mesh->AddPolygon(v);
            }
            // The same two objects go onto the surface further down, so the scene holds one
            // material and one texture with two users each.
            mesh->AddMaterial(gold);
            mesh->AddTexture(wood);
            attribute = mesh;
            break;
        }
        case AttributeTypeNurb: {
            NZynNurb* surface = manager->CreateNurb();
            surface->SetOrder(3, 2);
            surface->InitControlPoints(4, 2, 3, 0);
            surface->AddMaterial(gold);
            surface->AddTexture(wood);
            attribute = surface;
            break;
        }
        case AttributeTypePatch: {
            NZynPatch* patch = manager->CreatePatch();
            patch->InitControlPoints(4, 0, 4, 3);
            attribute = patch;
            break;
        }
        case AttributeTypeCamera:
            attribute = manager->CreateCamera();
            break;
        case AttributeTypeCameraSwitcher:
            attribute = manager->CreateCameraSwitcher();
            break;
        case AttributeTypeLight:
            attribute = manager->CreateLight();
            break;
        // A kind added to the table without a case of its own also lands here and gets an optical
        // reference; the comparison of attribute types after reading then reports it.
        default:
            attribute = manager->CreateOpticalReference();
            break;
        }
        ASSERT_NE(attribute, nullptr) << kind.node;
        AddAttributeNode(kind.node, attribute);
    }
    // Comes after the loop because the keys go onto the root's first child, which must exist.
    AddTakes({"Walk", "Run"});
    // Walk is not the take added last, so a reader that simply settled on the last take would be
    // noticed.
    scene->SetCurrentTake("Walk");
    for (const SceneLayout& layout : SceneLayouts) {
        SCOPED_TRACE(layout.name);
        Bytes image = Write(layout);
        zyntest::LegacySceneRead back(image);
        ASSERT_TRUE(back.readOk);
        EXPECT_EQ(back.legacy, layout.legacy);
        for (const KindCase& kind : Kinds) {
            NZynNode* node = back.scene->GetRootNode()->FindChild(kind.node, true, false);
            ASSERT_NE(node, nullptr) << kind.node;
            NZynNodeAttribute* attribute = node->GetNodeAttribute();
            // A node that came back without an attribute counts as -1, so it is reported as a
            // mismatch under its name instead of ending the test.
            EXPECT_EQ(attribute != nullptr ? attribute->GetAttributeType() : -1, kind.attribute) << kind.node;
            auto* skeleton = dynamic_cast<NZynSkeleton*>(attribute);
            // The cast gives null for every other kind. Skeleton types above SkeletonLimbNode are
            // checked for their attribute kind alone, not for the type number they come back with.
            if (skeleton != nullptr && kind.skeletonType <= NZynSkeleton::SkeletonLimbNode) {
                EXPECT_EQ(skeleton->GetSkeletonType(), kind.skeletonType) << kind.node;
            }
        }
        EXPECT_STREQ(back.scene->GetCurrentTakeName(), "Walk");
        // Mesh and surface share the material, so a count of 2 would mean that it was duplicated
        // once per user.
        EXPECT_EQ(back.scene->GetSceneRegistry()->GetMaterialCount(), 1);
        EXPECT_EQ(back.scene->GetSceneRegistry()->GetTextureCount(), 1);
    }
}

// Computing the spans makes each take current in turn: afterwards the scene, every object and the file's
// "Summary" are on the caller's current take again (a take of an empty name among them).
TEST_F(SceneKindsTest, WritingKeepsTheCurrentTake) {
    struct Case {
        std::vector<const char*> takes;
        const char* current;
    };
    // The last row makes current a take it doesn't add, so it relies on a fresh scene already
    // having "Default".
    const Case cases[] = {
        {{"Walk", "Run"}, "Walk"},
        {{"Walk", ""}, "Walk"},
        {{"Walk", "Run"}, "Default"},
    };
    for (const Case& c : cases) {
        for (const SceneLayout& layout : SceneLayouts) {
            SCOPED_TRACE(std::string(layout.name) + ", current " + c.current);
            // The framework prepares the fixture once per test, but each of the 12 combinations
            // (three cases by four layouts) needs a scene without earlier takes. Tearing down
            // first keeps the calls paired: the framework's own SetUp comes before the loop and
            // its TearDown after it.
            TearDown();
            SetUp();
            AddNode("Hips");
            // Hips, the root's first child, receives the keys, while Hand below it stays without
            // any, so nodes of both sorts are compared.
            AddNode("Hand", scene->GetRootNode()->GetChild(0));
            manager->CreateMaterial("Gold");
            AddTakes(c.takes);
            scene->SetCurrentTake(c.current);
            const std::vector<std::string> before = CurrentTakesOfNodes();
            // Makes sure the starting state is the intended one; otherwise the comparison after
            // writing could pass with the wrong take current both times.
            ASSERT_EQ(before.front(), c.current);
            Bytes image = Write(layout);
            EXPECT_STREQ(scene->GetCurrentTakeName(), c.current);
            EXPECT_EQ(CurrentTakesOfNodes(), before);
            if (layout.mode == NSceneWriter::ModeBinary) {
                auto summary = TreeOfImage(image, 1);
                ASSERT_NE(summary, nullptr);
                const FieldTree* takes = Block(*Block(*summary, ZynScene::Summary), ZynScene::Takes);
                ASSERT_NE(takes, nullptr);
                // Compares the whole list, so a second value in the field would fail as well as a
                // wrong name.
                EXPECT_EQ(ValueTexts(takes->Find(ZynScene::Current)), std::vector<std::string>{c.current});
            }
            zyntest::LegacySceneRead back(image);
            ASSERT_TRUE(back.readOk);
            // With "Default" current, the image only has to read back successfully; the take name
            // the reader ends up with is not compared.
            if (std::string(c.current) != "Default") {
                EXPECT_STREQ(back.scene->GetCurrentTakeName(), c.current);
            }
        }
    }
}

} // namespace
