// Tests of the scene: what a new scene holds, the take operations over nodes, the switcher, textures,
// materials and generic nodes with their three texts, the take-name list, take information, poses, name
// tests, Clear in its steps, and the lifecycles with the manager (DestroyScene with and without the root,
// a manager deleted with live scenes, nodes the manager destroys under a live scene).
#include "nodetesting.h"

#include "animation/fcurve.h"
#include "attributes/camera.h"
#include "attributes/cameraswitcher.h"
#include "attributes/genericnode.h"
#include "attributes/material.h"
#include "attributes/null.h"
#include "attributes/texture.h"
#include "scene/globalcamerasettings.h"
#include "scene/scene.h"
#include "scene/sceneinfo.h"
#include "scene/sceneregistry.h"
#include "scene/takeinfo.h"
#include "scene/thumbnail.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// A texture or material as the take operations see it: a take-node container of that kind.
class KindContainer : public NZynTakeNodeContainer {
public:
    // The default take is made in the constructor body, when the error and the kind exist and
    // virtual calls reach the overrides below.
    KindContainer(const char* name, int kind) : NZynTakeNodeContainer(nullptr, name, &error), kind(kind) {
        CreateDefaultTakeNode();
    }
    int GetObjectKind() const override { return kind; }
    // Takes of this class get no curves of their own, as the tests look only at the names, the
    // count and the current take of the texture and material.
    void CreateTakeNodeCurves(NZynTakeNode* take) override { (void)take; }

    NError error{nullptr, 0};
    int kind;
};

// Names come in index order, so a comparison with the result also checks the order in which the
// takes were added.
std::vector<std::string> TakeNames(NZynTakeNodeContainer* object) {
    std::vector<std::string> names;
    for (int i = 0; i < object->GetTakeNodeCount(); ++i) {
        names.emplace_back(object->GetTakeNodeName(i));
    }
    return names;
}

// FillTakeNameArray hands out heap strings that the caller must delete, so the names are copied
// before DeleteAndClear. A failed fill is reported with EXPECT, since ASSERT cannot be used in a
// function that returns a value.
std::vector<std::string> SceneTakeNames(NZynScene& scene) {
    NBlockArray<NString*> array(16);
    EXPECT_TRUE(scene.FillTakeNameArray(array));
    std::vector<std::string> names;
    for (NString* name : array) {
        names.emplace_back(name->Buffer());
    }
    DeleteAndClear(array);
    return names;
}

// A scene of three nodes under the root, with a texture, a material and a generic node in its registry.
struct SceneFixture : public ::testing::Test {
    // Builds the tree root -> A, B and B -> C. A failed ASSERT in SetUp keeps the test body from
    // running, so the tests can use the scene without checking it again.
    void SetUp() override {
        scene = manager.CreateScene();
        ASSERT_NE(scene, nullptr);
        registry = scene->GetSceneRegistry();
        NZynNode* root = scene->GetRootNode();
        for (const char* name : {"A", "B", "C"}) {
            nodes.push_back(manager.CreateNode(name));
        }
        root->AddChild(nodes[0]);
        root->AddChild(nodes[1]);
        nodes[1]->AddChild(nodes[2]);
        // The texture and material are members of the fixture, not objects of the manager, so they
        // enter the registry through the general AddObject with their list named.
        registry->AddObject(RegistryListTexture, &texture);
        registry->AddObject(RegistryListMaterial, &material);
        generic = manager.CreateGenericNode("Constraint");
        ASSERT_TRUE(scene->AddGenericNode(generic));
    }

    // Every object the take operations reach, generic node included.
    std::vector<NZynTakeNodeContainer*> AllObjects() {
        // Seven objects: the switcher, the root, A, B, C, the texture and the material. The
        // switcher has to be named separately because it is neither in the registry nor below the
        // root. Tests that care about the generic node check it on its own.
        std::vector<NZynTakeNodeContainer*> all{scene->GetCameraSwitcher(), scene->GetRootNode()};
        all.insert(all.end(), nodes.begin(), nodes.end());
        all.push_back(&texture);
        all.push_back(&material);
        return all;
    }

    KindContainer texture{"Texture::Wood", ObjectKindTexture};
    KindContainer material{"Material::Skin", ObjectKindMaterial};
    // Declared after the containers: it goes first, while they still exist.
    NZynObjectManager manager;
    NZynScene* scene = nullptr;
    NZynSceneRegistry* registry = nullptr;
    // Raw pointers to objects created by the manager; the fixture never deletes them. After a call
    // that destroys nodes, such as Clear, they must not be used.
    std::vector<NZynNode*> nodes;
    NZynGenericNode* generic = nullptr;
};

TEST(SceneTest, NewSceneHasItsRootSwitcherAndDefaultTake) {
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(manager.GetSceneCount(), 1);
    EXPECT_EQ(scene->GetObjectManager(), &manager);

    NZynNode* root = scene->GetRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName(), "Model::RootNode");
    // Only the root: the switcher node exists by now but is not registered.
    EXPECT_EQ(scene->GetSceneRegistry()->GetNodeCount(), 1);
    EXPECT_EQ(TakeNames(root), std::vector<std::string>{"Default"});

    NZynNode* switcherNode = scene->GetCameraSwitcher();
    ASSERT_NE(switcherNode, nullptr);
    EXPECT_STREQ(switcherNode->GetName(), "Model::Camera Switcher");
    EXPECT_FALSE(switcherNode->GetVisibility());
    EXPECT_EQ(switcherNode->GetShadingMode(), 1);
    // Being outside both the registry and the tree, the switcher is not met by a walk over either.
    // Operations on the whole scene, such as AddTake, have to visit it separately.
    EXPECT_FALSE(scene->GetSceneRegistry()->ContainsNode(switcherNode));
    EXPECT_EQ(switcherNode->GetParent(), nullptr);
    EXPECT_EQ(TakeNames(switcherNode), std::vector<std::string>{"Default"});
    ASSERT_NE(switcherNode->GetNodeAttribute(), nullptr);
    EXPECT_EQ(switcherNode->GetNodeAttribute()->GetAttributeType(), AttributeTypeCameraSwitcher);
    EXPECT_EQ(switcherNode->GetNodeAttribute(), scene->GetCameraSwitcherAttribute());
    // A new scene starts at index 1, whereas Clear leaves 0, as the Clear tests below expect.
    EXPECT_EQ(scene->GetCameraSwitcherAttribute()->GetDefaultCameraIndex(), 1);
    // The switcher is the scene's, not the manager's; the seven producer cameras are the manager's, on no
    // node.
    NZynGlobalCameraSettings* cameras = scene->GetGlobalCameraSettings();
    ASSERT_NE(cameras, nullptr);
    EXPECT_STREQ(cameras->GetDefaultCamera(), "Producer Perspective");
    ASSERT_EQ(manager.GetNodeAttributeCount(), 7);
    for (int view = 0; view < NZynGlobalCameraSettings::ProducerCount; ++view) {
        EXPECT_EQ(manager.GetNodeAttribute(view), cameras->GetProducerCamera(view));
        EXPECT_EQ(cameras->GetProducerCamera(view)->GetNode(), nullptr);
    }
    // The switcher node's name is accepted as the default camera.
    EXPECT_TRUE(cameras->SetDefaultCamera("Camera Switcher"));
    // The manager counts both the root and the switcher node, one more than the registry.
    EXPECT_EQ(manager.GetNodeCount(), 2);

    EXPECT_EQ(SceneTakeNames(*scene), std::vector<std::string>{"Default"});
    EXPECT_TRUE(scene->TakeExists("Default"));
    EXPECT_FALSE(scene->TakeExists("default"));
    // The "Default" take exists, but no take has been made current for the scene yet, so the name
    // is empty.
    EXPECT_STREQ(scene->GetCurrentTakeName(), "");
    EXPECT_EQ(scene->GetSceneInfo(), nullptr);
    EXPECT_EQ(scene->GetPoseCount(), 0);
    EXPECT_EQ(scene->GetTakeInfoCount(), 0);
    EXPECT_DOUBLE_EQ(scene->GetLightSettings()->GetFogEnd(), 1000.0);
    EXPECT_EQ(scene->GetGlobalTimeSettings()->GetTimeMode(), 6);
}

TEST_F(SceneFixture, AddTakeCopiesDefaultEverywhereButGenericNodes) {
    // Set before AddTake, because the new take copies what "Default" holds at that moment.
    nodes[0]->SetDefaultT(NZynVector4(4, 5, 6, 0));
    EXPECT_TRUE(scene->AddTake("Walk"));
    for (NZynTakeNodeContainer* object : AllObjects()) {
        SCOPED_TRACE(object->GetName());
        EXPECT_EQ(TakeNames(object), (std::vector<std::string>{"Default", "Walk"}));
    }
    EXPECT_EQ(TakeNames(generic), std::vector<std::string>{"Default"});
    // A copy of "Default": the camera index channel and the node's translation defaults came along.
    EXPECT_NE(scene->GetCameraSwitcher()->GetTakeNode(1)->GetCameraIndex(), nullptr);
    // Index 1 is "Walk", which follows "Default"; 5 is the Y part of the translation set above.
    EXPECT_FLOAT_EQ(nodes[0]->GetTakeNode(1)->GetTranslationY()->GetValue(), 5.0f);

    // Again: refused with the text and the name, nothing changed.
    EXPECT_FALSE(scene->AddTake("Walk"));
    // A refusal leaves its code and text in the scene's error, where callers read the reason for
    // the false answer.
    EXPECT_EQ(scene->GetLastErrorID(), NZynScene::ErrorTake);
    EXPECT_STREQ(scene->GetLastErrorString(),
                 "At least one node, texture or material already has a take called Walk");
    for (NZynTakeNodeContainer* object : AllObjects()) {
        EXPECT_EQ(object->GetTakeNodeCount(), 2);
    }
}

TEST_F(SceneFixture, AddTakeGivesItToThoseThatLackIt) {
    // Only C has the take beforehand. AddTake then answers false although it did add the take to
    // the others, so false does not mean that nothing changed. C must not receive a second "Run".
    nodes[2]->AddTakeNode("Run");
    EXPECT_FALSE(scene->AddTake("Run"));
    EXPECT_STREQ(scene->GetLastErrorString(),
                 "At least one node, texture or material already has a take called Run");
    for (NZynTakeNodeContainer* object : AllObjects()) {
        SCOPED_TRACE(object->GetName());
        EXPECT_EQ(TakeNames(object), (std::vector<std::string>{"Default", "Run"}));
    }
}

TEST_F(SceneFixture, SetCurrentTakeLeavesThoseWithoutOnDefault) {
    ASSERT_TRUE(scene->AddTake("Walk"));
    ASSERT_TRUE(scene->AddTake("Run"));
    // The generic node lacks the takes AddTake made.
    EXPECT_FALSE(scene->SetCurrentTake("Walk"));
    EXPECT_STREQ(scene->GetLastErrorString(), "Not all nodes have a take node called Walk");
    EXPECT_STREQ(scene->GetCurrentTakeName(), "Walk");
    for (NZynTakeNodeContainer* object : AllObjects()) {
        EXPECT_STREQ(object->GetCurrentTakeNodeName(), "Walk");
    }
    EXPECT_STREQ(generic->GetCurrentTakeNodeName(), "Default");

    generic->AddTakeNode("Walk");
    // The error of the failed call above stays until it is cleared. Without this line the check
    // for -1, meaning no error, would say nothing about the second call.
    scene->GetError().ClearError();
    EXPECT_TRUE(scene->SetCurrentTake("Walk"));
    EXPECT_EQ(scene->GetLastErrorID(), -1);
    EXPECT_STREQ(generic->GetCurrentTakeNodeName(), "Walk");

    // A take only some nodes have.
    nodes[1]->AddTakeNode("Jump");
    // A, the switcher and the texture were on "Walk" and still have it. They must fall back to
    // "Default" and not stay on the earlier take, so that no object plays a take other than the
    // one asked for.
    EXPECT_FALSE(scene->SetCurrentTake("Jump"));
    EXPECT_STREQ(scene->GetLastErrorString(), "Not all nodes have a take node called Jump");
    EXPECT_STREQ(scene->GetCurrentTakeName(), "Jump");
    EXPECT_STREQ(nodes[1]->GetCurrentTakeNodeName(), "Jump");
    EXPECT_STREQ(nodes[0]->GetCurrentTakeNodeName(), "Default");
    EXPECT_STREQ(scene->GetCameraSwitcher()->GetCurrentTakeNodeName(), "Default");
    EXPECT_STREQ(texture.GetCurrentTakeNodeName(), "Default");
}

TEST_F(SceneFixture, RemoveTakeReportsWhatCouldNotGo) {
    ASSERT_TRUE(scene->AddTake("Walk"));
    // Every object refuses to give up "Default", so nothing is removed. The scene reports this
    // with the same text it uses for a missing take.
    EXPECT_FALSE(scene->RemoveTake("Default"));
    EXPECT_EQ(scene->GetLastErrorID(), NZynScene::ErrorTake);
    EXPECT_STREQ(scene->GetLastErrorString(),
                 "Not all nodes, textures and materials have a take called Default");
    for (NZynTakeNodeContainer* object : AllObjects()) {
        EXPECT_EQ(TakeNames(object), (std::vector<std::string>{"Default", "Walk"}));
    }
    // Each object keeps its own container message.
    EXPECT_STREQ(nodes[0]->GetLastErrorString(), "Cannot remove default take node");

    EXPECT_TRUE(scene->RemoveTake("Walk"));
    for (NZynTakeNodeContainer* object : AllObjects()) {
        EXPECT_EQ(TakeNames(object), std::vector<std::string>{"Default"});
    }

    // A take some objects lack: those that have it lose it, the answer is false.
    material.AddTakeNode("Idle");
    nodes[2]->AddTakeNode("Idle");
    EXPECT_FALSE(scene->RemoveTake("Idle"));
    EXPECT_STREQ(scene->GetLastErrorString(),
                 "Not all nodes, textures and materials have a take called Idle");
    // A was asked as well and reports in its own error that it does not know the name; the scene's
    // text does not say which object failed.
    EXPECT_STREQ(nodes[0]->GetLastErrorString(), "Unknown take node name");
    EXPECT_EQ(material.GetTakeNodeCount(), 1);
    EXPECT_EQ(nodes[2]->GetTakeNodeCount(), 1);
}

TEST_F(SceneFixture, TakeNamesListEveryTakeOnceInFirstSeenOrder) {
    // Takes are added to single objects on both sides of AddTake, so that the order of adding
    // differs from the order in which the scene visits the objects.
    material.AddTakeNode("Zeta");
    generic->AddTakeNode("Generic");
    nodes[2]->AddTakeNode("Node");
    ASSERT_TRUE(scene->AddTake("Walk"));
    texture.AddTakeNode("Alpha");
    // The order follows the visit, not the time of adding. "Walk" was added after "Node" but comes
    // first, because an object visited before C already has it. Then C brings "Node", the texture
    // "Alpha", the material "Zeta" and the generic node "Generic". "Default" is in all of them and
    // is listed once.
    EXPECT_EQ(SceneTakeNames(*scene),
              (std::vector<std::string>{"Default", "Walk", "Node", "Alpha", "Zeta", "Generic"}));
    for (const char* name : {"Default", "Walk", "Node", "Alpha", "Zeta", "Generic"}) {
        EXPECT_TRUE(scene->TakeExists(name)) << name;
    }
    // Names are matched with their case, and a null name is simply not a take.
    EXPECT_FALSE(scene->TakeExists("walk"));
    EXPECT_FALSE(scene->TakeExists(nullptr));

    // The array's earlier strings are deleted first (LSan checks).
    NBlockArray<NString*> array(16);
    // Filled beforehand with one unknown name and one that will be listed again. Six entries
    // afterwards, not eight, show that the old ones were replaced and not appended to.
    array.Add(new NString("stale"));
    array.Add(new NString("Default"));
    ASSERT_TRUE(scene->FillTakeNameArray(array));
    ASSERT_EQ(array.GetCount(), 6);
    EXPECT_STREQ(array[0]->Buffer(), "Default");
    DeleteAndClear(array);
}

TEST_F(SceneFixture, TakeInfoOnlyForExistingTakes) {
    NZynTakeInfo info;
    info.name = "Walk";
    info.description = "first";
    // There is no take "Walk" yet, so the information is refused and no record is stored that
    // could turn up once the take is added.
    EXPECT_FALSE(scene->SetTakeInfo(info));
    EXPECT_EQ(scene->GetTakeInfoCount(), 0);
    EXPECT_EQ(scene->GetTakeInfo("Walk"), nullptr);

    ASSERT_TRUE(scene->AddTake("Walk"));
    NZynThumbnail* thumbnail = manager.CreateThumbnail();
    info.SetTakeThumbnail(thumbnail);
    info.localTimeStop = NTime(500);
    info.selected = 0;
    EXPECT_TRUE(scene->SetTakeInfo(info));
    ASSERT_EQ(scene->GetTakeInfoCount(), 1);
    // The scene keeps a record of its own, filled from info; changing info afterwards has no
    // effect until SetTakeInfo is called again.
    NZynTakeInfo* record = scene->GetTakeInfo("Walk");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->description, "first");
    EXPECT_EQ(record->GetTakeThumbnail(), thumbnail);
    EXPECT_EQ(record->localTimeStop, NTime(500));
    EXPECT_EQ(record->selected, 0);
    // This test never sets offsetType, so 1 is the value a new take information starts with.
    EXPECT_EQ(record->offsetType, 1);

    info.description = "second";
    EXPECT_TRUE(scene->SetTakeInfo(info));
    EXPECT_EQ(scene->GetTakeInfoCount(), 1);
    // The same address as before: a second SetTakeInfo for a take overwrites its record in place,
    // so a pointer obtained earlier stays valid and shows the new text.
    EXPECT_EQ(scene->GetTakeInfo("Walk"), record);
    EXPECT_STREQ(record->description, "second");
    // A record set from itself stays whole.
    EXPECT_TRUE(scene->SetTakeInfo(*record));
    EXPECT_STREQ(record->description, "second");

    // "Default" is a take of the scene too.
    NZynTakeInfo defaults;
    defaults.name = "Default";
    EXPECT_TRUE(scene->SetTakeInfo(defaults));
    EXPECT_EQ(scene->GetTakeInfoCount(), 2);
    EXPECT_EQ(scene->GetTakeInfo("default"), nullptr);
}

TEST(SceneTest, RegistryShortcuts) {
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    NZynTexture* wood = manager.CreateTexture("Wood");
    NZynTexture* stone = manager.CreateTexture("Stone");
    NZynMaterial* skin = manager.CreateMaterial("Skin");
    registry->AddTexture(wood);
    registry->AddTexture(stone);
    registry->AddMaterial(skin);
    NBlockArray<NZynTexture*> textures(16);
    // The null entry shows that GetTextures empties the array first: two textures are expected
    // below, not three entries.
    textures.Add(nullptr);
    scene->GetTextures(textures);
    ASSERT_EQ(textures.GetCount(), 2);
    EXPECT_EQ(textures[0], wood);
    EXPECT_EQ(textures[1], stone);
    NBlockArray<NZynMaterial*> materials(16);
    scene->GetMaterials(materials);
    ASSERT_EQ(materials.GetCount(), 1);
    EXPECT_EQ(materials[0], skin);

    NZynGenericNode* first = manager.CreateGenericNode("First");
    NZynGenericNode* second = manager.CreateGenericNode("Second");
    EXPECT_FALSE(scene->AddGenericNode(nullptr));
    EXPECT_TRUE(scene->AddGenericNode(first));
    EXPECT_TRUE(scene->AddGenericNode(second));
    EXPECT_EQ(scene->GetGenericNodeCount(), 2);
    EXPECT_EQ(scene->GetGenericNode(1), second);
    // One past the end and a negative index both give null, so a caller may probe an index without
    // checking the count.
    EXPECT_EQ(scene->GetGenericNode(2), nullptr);
    EXPECT_EQ(scene->GetGenericNode(-1), nullptr);
    EXPECT_EQ(first->GetSceneRegistry(), registry);
    // A generic node joins one scene at a time.
    NZynScene* other = manager.CreateScene();
    // Adding the node to the second scene takes it out of the first, whose count falls from two to
    // one. No explicit removal is needed.
    EXPECT_TRUE(other->AddGenericNode(first));
    EXPECT_EQ(scene->GetGenericNodeCount(), 1);
    EXPECT_EQ(other->GetGenericNode(0), first);
    EXPECT_FALSE(scene->RemoveGenericNode(nullptr));
    EXPECT_TRUE(other->RemoveGenericNode(first));
    // Removal also resets the link from the node back to the registry, so the node does not point
    // to a scene that no longer lists it.
    EXPECT_EQ(first->GetSceneRegistry(), nullptr);
    EXPECT_EQ(other->GetGenericNodeCount(), 0);
}

TEST(SceneTest, PosesAreListedNotOwned) {
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    // Only addresses: the scene never reaches into a pose.
    alignas(8) unsigned char storage[2] = {};
    // Two different addresses are enough, because the list only compares and stores them. The
    // pointers must never be dereferenced, as no pose lives there.
    auto* first = reinterpret_cast<NZynPose*>(&storage[0]);
    auto* second = reinterpret_cast<NZynPose*>(&storage[1]);
    EXPECT_FALSE(scene->AddPose(nullptr));
    EXPECT_TRUE(scene->AddPose(first));
    // A pose is listed once; adding it again is refused and leaves the count alone.
    EXPECT_FALSE(scene->AddPose(first));
    EXPECT_TRUE(scene->AddPose(second));
    EXPECT_EQ(scene->GetPoseCount(), 2);
    EXPECT_EQ(scene->GetPose(1), second);
    EXPECT_EQ(scene->GetPose(2), nullptr);
    EXPECT_EQ(scene->GetPose(-1), nullptr);
    EXPECT_TRUE(scene->RemovePose(first));
    EXPECT_FALSE(scene->RemovePose(first));
    // This overload takes an index. One pose is left after the removal above, so index 1 is past
    // the end and index 0 is the second pose. The literal 0 picks the int overload as an exact
    // match, not a null pointer.
    EXPECT_FALSE(scene->RemovePose(1));
    EXPECT_TRUE(scene->RemovePose(0));
    EXPECT_EQ(scene->GetPoseCount(), 0);
    scene->AddPose(first);
    // Clear must drop the entry without deleting it: the address points into the local array.
    scene->Clear();
    EXPECT_EQ(scene->GetPoseCount(), 0);
}

TEST_F(SceneFixture, IsNameUniqueFollowsTheRegistrysLookupByKind) {
    EXPECT_FALSE(scene->IsNameUnique(nodes[0], "Model::B"));
    EXPECT_TRUE(scene->IsNameUnique(nodes[0], "Model::D"));
    // The texture's own name counts as taken. The object passed in only selects which kind is
    // searched; it is not left out of the search.
    EXPECT_FALSE(scene->IsNameUnique(&texture, "Texture::Wood"));
    // The material has this name, but for a texture only textures are looked at, so the name is
    // free.
    EXPECT_TRUE(scene->IsNameUnique(&texture, "Material::Skin"));
    EXPECT_FALSE(scene->IsNameUnique(&material, "Material::Skin"));
    // The switcher node is not in the registry.
    EXPECT_TRUE(scene->IsNameUnique(nodes[0], "Model::Camera Switcher"));
    // Kind 10 looks at nodes, materials, textures, gobos and generic nodes.
    EXPECT_FALSE(scene->IsNameUnique(generic, "Model::A"));
    EXPECT_FALSE(scene->IsNameUnique(generic, "Constraint"));
    // Without an object there is no kind to search by, and without a name nothing to search for;
    // both answer false, the same answer as for a name in use.
    EXPECT_FALSE(scene->IsNameUnique(nullptr, "Model::D"));
    EXPECT_FALSE(scene->IsNameUnique(nodes[0], nullptr));
}

TEST_F(SceneFixture, ClearEmptiesTheSceneInItsSteps) {
    ASSERT_TRUE(scene->AddTake("Walk"));
    // The result is not checked: the generic node has no "Walk", so the answer is false although
    // the scene does switch.
    scene->SetCurrentTake("Walk");
    NZynTakeInfo info;
    info.name = "Walk";
    ASSERT_TRUE(scene->SetTakeInfo(info));
    NZynSceneInfo* sceneInfo = manager.CreateSceneInfo();
    scene->SetSceneInfo(sceneInfo);
    NZynNode* switcherNode = scene->GetCameraSwitcher();
    // From here on each setting is moved away from its initial value, so that the checks after
    // Clear can tell a reset from a value that was never touched.
    switcherNode->SetName("Cameras");
    switcherNode->SetVisibility(true);
    switcherNode->SetShadingMode(3);
    scene->GetCameraSwitcherAttribute()->SetDefaultCameraIndex(4);
    // The generic node is held twice: its entry goes whatever its count.
    registry->AddObject(RegistryListGenericNode, generic);
    ASSERT_EQ(registry->GetReferenceCount(RegistryListGenericNode, generic), 2);
    scene->GetLightSettings()->SetFogEnable(true);
    scene->GetGlobalTimeSettings()->SetTimeMode(3);
    NZynGlobalCameraSettings* cameras = scene->GetGlobalCameraSettings();
    // B is accepted as the default camera here, but Clear destroys it. The setting must then
    // return to the producer camera and not keep the name of a node that is gone.
    ASSERT_TRUE(cameras->SetDefaultCamera("Model::B"));
    cameras->SetDefaultViewingMode(2);
    // The pointer is kept to show later that Clear resets the producer camera in place and does
    // not replace it.
    NZynCamera* top = cameras->GetCameraProducerTop();
    top->SetProjectionType(NZynCamera::ProjectionPerspective);
    // Five at this point: the root, the switcher node, A, B and C.
    const int nodesBefore = manager.GetNodeCount();

    scene->Clear();

    // Fetched again after Clear: the test asks for a root without children, not for the same node
    // as before.
    NZynNode* root = scene->GetRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetChildCount(), 0);
    EXPECT_EQ(TakeNames(root), std::vector<std::string>{"Default"});
    EXPECT_EQ(registry->GetNodeCount(), 1);
    // The three nodes were destroyed through the manager.
    EXPECT_EQ(manager.GetNodeCount(), nodesBefore - 3);
    // Unlike the root, the switcher node must be the same object, with its name, visibility,
    // shading and takes reset. ASSERT stops the test if it is not, since the lines below use the
    // old pointer.
    ASSERT_EQ(scene->GetCameraSwitcher(), switcherNode);
    EXPECT_STREQ(switcherNode->GetName(), "Model::Camera Switcher");
    EXPECT_FALSE(switcherNode->GetVisibility());
    EXPECT_EQ(switcherNode->GetShadingMode(), 1);
    EXPECT_EQ(TakeNames(switcherNode), std::vector<std::string>{"Default"});
    EXPECT_EQ(scene->GetCameraSwitcherAttribute()->GetDefaultCameraIndex(), 0);
    EXPECT_EQ(scene->GetSceneInfo(), nullptr);
    // Clear does more than drop the scene's pointer: the scene information is destroyed in the
    // manager as well.
    EXPECT_EQ(manager.GetSceneInfoCount(), 0);
    EXPECT_EQ(registry->GetObjectCount(RegistryListGenericNode), 0);
    // ... and the manager destroyed the generic node.
    EXPECT_EQ(manager.GetGenericNodeCount(), 0);
    EXPECT_EQ(scene->GetGenericNodeCount(), 0);
    EXPECT_EQ(scene->GetTakeInfoCount(), 0);
    EXPECT_STREQ(scene->GetCurrentTakeName(), "");
    EXPECT_FALSE(scene->GetLightSettings()->GetFogEnable());
    EXPECT_EQ(scene->GetGlobalTimeSettings()->GetTimeMode(), 6);
    EXPECT_STREQ(cameras->GetDefaultCamera(), "Producer Perspective");
    EXPECT_EQ(cameras->GetDefaultViewingMode(), 0);
    EXPECT_EQ(cameras->GetCameraProducerTop(), top);
    EXPECT_EQ(top->GetProjectionType(), NZynCamera::ProjectionOrthographic);
    // Textures and materials stay in the registry (a scene reader replaces them).
    EXPECT_EQ(SceneTakeNames(*scene), (std::vector<std::string>{"Default", "Walk"}));
}

TEST(SceneTest, FilledClearedAndFilledAgain) {
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    // Several rounds on one scene show that Clear leaves nothing behind that would add up or make
    // the next filling fail, such as an AddTake refused because of an old "Walk".
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        NZynNode* parent = scene->GetRootNode();
        for (int i = 0; i < 20; ++i) {
            NZynNode* node = manager.CreateNode(("N" + std::to_string(i)).c_str());
            // Seven of the twenty nodes (0, 3, 6 and so on up to 18) get an attribute, so the
            // manager holds 14 attributes before Clear, with the seven producer cameras.
            if (i % 3 == 0) {
                node->SetNodeAttribute(manager.CreateNull());
            }
            ASSERT_TRUE(parent->AddChild(node));
            // Builds five chains of four nodes under the root: 0 to 3 hang below one another, then
            // node 4 starts at the root again. Clear therefore has to remove nested nodes too.
            parent = i % 4 == 3 ? scene->GetRootNode() : node;
        }
        ASSERT_TRUE(scene->AddTake("Walk"));
        ASSERT_TRUE(scene->AddTake("Run"));
        // True here, unlike in the fixture's tests, because this scene has no generic node that
        // would lack the take.
        ASSERT_TRUE(scene->SetCurrentTake("Run"));
        NZynSceneInfo* info = manager.CreateSceneInfo();
        info->SetSceneThumbnail(manager.CreateThumbnail());
        scene->SetSceneInfo(info);
        NZynTakeInfo take;
        take.name = "Run";
        ASSERT_TRUE(scene->SetTakeInfo(take));
        // The twenty nodes and the root; the switcher is not registered.
        EXPECT_EQ(scene->GetSceneRegistry()->GetNodeCount(), 21);
        EXPECT_EQ(SceneTakeNames(*scene), (std::vector<std::string>{"Default", "Walk", "Run"}));

        scene->Clear();
        // The root and the switcher node are what remains.
        EXPECT_EQ(manager.GetNodeCount(), 2);
        // Only the producer cameras are left.
        EXPECT_EQ(manager.GetNodeAttributeCount(), 7);
        // No texture or material holds on to "Walk" and "Run" in this scene, so only "Default" is
        // left after Clear.
        EXPECT_EQ(SceneTakeNames(*scene), std::vector<std::string>{"Default"});
        EXPECT_EQ(scene->GetCameraSwitcherAttribute()->GetDefaultCameraIndex(), 0);
    }
    // The thumbnails stay with the manager, which deletes them with itself.
    EXPECT_EQ(manager.GetThumbnailCount(), 3);
}

TEST(SceneTest, DestroySceneWithAndWithoutItsRoot) {
    NZynObjectManager manager;
    NZynScene* kept = manager.CreateScene();
    NZynScene* gone = manager.CreateScene();
    for (NZynScene* scene : {kept, gone}) {
        NZynNode* child = manager.CreateNode("Child");
        scene->GetRootNode()->AddChild(child);
        child->AddChild(manager.CreateNode("Grandchild"));
        scene->SetSceneInfo(manager.CreateSceneInfo());
    }
    // Four for each scene: root, switcher node, child and grandchild. The 14 attributes are the
    // seven producer cameras of each.
    ASSERT_EQ(manager.GetNodeCount(), 8);
    ASSERT_EQ(manager.GetNodeAttributeCount(), 14);
    // Remembered now, because the scene cannot be asked for its root once it is destroyed, and the
    // tree left behind is reached only through this pointer.
    NZynNode* keptRoot = kept->GetRootNode();

    // Without the root: the switcher node and the scene information go, the tree stays with the manager.
    EXPECT_TRUE(manager.DestroyScene(kept, false));
    // From eight nodes only the switcher node is gone; root, child and grandchild stay.
    EXPECT_EQ(manager.GetSceneCount(), 1);
    EXPECT_EQ(manager.GetNodeCount(), 7);
    EXPECT_EQ(manager.GetSceneInfoCount(), 1);
    // Its producer cameras were given back.
    EXPECT_EQ(manager.GetNodeAttributeCount(), 7);
    // The surviving root must be cut off from the registry that went with the scene, while its
    // children stay attached.
    EXPECT_EQ(keptRoot->GetSceneRegistry(), nullptr);
    EXPECT_EQ(keptRoot->GetChildCount(), 1);
    // A scene can be destroyed once. The second call finds no such scene in the manager and says
    // so through the manager's error.
    EXPECT_FALSE(manager.DestroyScene(kept, false));
    EXPECT_EQ(manager.GetLastErrorID(), NZynObjectManager::ErrorObjectNotFound);

    // With the root: the whole tree goes too.
    EXPECT_TRUE(manager.DestroyScene(gone, true));
    EXPECT_EQ(manager.GetSceneCount(), 0);
    // The second scene took its four nodes with it, seven less four; the three left are the tree
    // of the first scene.
    EXPECT_EQ(manager.GetNodeCount(), 3);
    EXPECT_EQ(manager.GetNodeAttributeCount(), 0);
    EXPECT_EQ(manager.GetSceneInfoCount(), 0);
    // The tree left behind is the manager's still.
    EXPECT_TRUE(manager.DestroyNode(keptRoot, true));
    EXPECT_EQ(manager.GetNodeCount(), 0);
}

TEST(SceneTest, ManagerDeletedWithLiveScenesLeavesNothing) {
    // LSan and ASan check: every scene, its switcher, settings, take informations and tree go with the
    // manager.
    NZynObjectManager* manager = CreateObjectManager();
    ASSERT_NE(manager, nullptr);
    for (int i = 0; i < 3; ++i) {
        NZynScene* scene = manager->CreateScene();
        NZynNode* child = manager->CreateNode("Child");
        scene->GetRootNode()->AddChild(child);
        child->SetNodeAttribute(manager->CreateNull());
        scene->AddTake("Walk");
        NZynTakeInfo take;
        take.name = "Walk";
        scene->SetTakeInfo(take);
        NZynSceneInfo* info = manager->CreateSceneInfo();
        info->SetSceneThumbnail(manager->CreateThumbnail());
        scene->SetSceneInfo(info);
        scene->GetGlobalTimeSettings()->AddTimeMarker(NZynTimeMarker{});
        scene->GetLightSettings()->AddShadowPlane(NZynShadowPlane{});
    }
    delete manager;
}

TEST(SceneTest, ManagerDeletedWithLiveScenesGivesSwitchersBackFirst) {
    std::vector<std::string> log;
    {
        TestManager manager;
        NZynScene* scene = manager.CreateScene();
        scene->GetRootNode()->AddChild(manager.CreateNode("Child"));
        scene->AddTake("Walk");
        scene->SetSceneInfo(manager.CreateSceneInfo());
        NZynScene* second = manager.CreateScene();
        second->GetRootNode()->AddChild(manager.CreateNode("Other"));
        // Drops what was logged while the scenes were being built, so that index 0 is the first
        // entry of DestroyAll.
        manager.log.clear();
        manager.DestroyAll();
        // Copied out because the log is a member of the manager, which ends with this block.
        log = manager.log;
        EXPECT_EQ(manager.GetSceneCount(), 0);
        EXPECT_EQ(manager.GetNodeCount(), 0);
        EXPECT_EQ(manager.GetSceneInfoCount(), 0);
    }
    ASSERT_GE(log.size(), 2u);
    // Two scenes, hence two switcher nodes, and both come before any other node. They belong to
    // their scenes, so they have to be given back while the scenes still exist.
    EXPECT_EQ(log[0], "node Model::Camera Switcher");
    EXPECT_EQ(log[1], "node Model::Camera Switcher");
    // The other nodes follow in creation order.
    EXPECT_EQ(log[2], "node Model::RootNode");
}

TEST(SceneTest, SwitcherNodeDestroyedByTheManagerLeavesTheSceneSound) {
    for (bool recursive : {false, true}) {
        SCOPED_TRACE(recursive);
        NZynObjectManager manager;
        NZynScene* scene = manager.CreateScene();
        NZynNode* switcherNode = scene->GetCameraSwitcher();
        // The recursive destroy answers false: the switcher is not the manager's to destroy.
        EXPECT_EQ(manager.DestroyNode(switcherNode, recursive), !recursive);
        EXPECT_EQ(manager.GetNodeCount(), 1);
        // The switcher was taken off its node, not deleted.
        EXPECT_EQ(scene->GetCameraSwitcher(), nullptr);
        EXPECT_EQ(scene->GetCameraSwitcherAttribute()->GetNode(), nullptr);
        // The scene must go on working without its switcher node: adding takes, listing them,
        // Clear and the final destruction all follow.
        EXPECT_TRUE(scene->AddTake("Walk"));
        EXPECT_EQ(SceneTakeNames(*scene), (std::vector<std::string>{"Default", "Walk"}));
        scene->Clear();
        EXPECT_TRUE(manager.DestroyScene(scene, true));
        EXPECT_EQ(manager.GetNodeCount(), 0);
    }
}

TEST(SceneTest, RootDestroyedByTheManagerLeavesTheRegistry) {
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NZynNode* root = scene->GetRootNode();
    root->AddChild(manager.CreateNode("Child"));
    ASSERT_TRUE(manager.DestroyNode(root, true));
    // Destroying the root directly through the manager must also reach the scene, so that it
    // answers null and not with a deleted node.
    EXPECT_EQ(scene->GetRootNode(), nullptr);
    EXPECT_EQ(scene->GetSceneRegistry()->GetNodeCount(), 0);
    scene->Clear();
    EXPECT_TRUE(scene->AddTake("Walk"));
    // The switcher still carries both takes, so the list is complete without the old root.
    EXPECT_EQ(SceneTakeNames(*scene), (std::vector<std::string>{"Default", "Walk"}));
    // The call asks for the root to be destroyed too, but that was done above, and the answer is
    // false. The scene itself still goes, as the count of 0 shows, so false does not mean that the
    // scene survives.
    EXPECT_FALSE(manager.DestroyScene(scene, true));
    EXPECT_EQ(manager.GetSceneCount(), 0);
}

} // namespace
