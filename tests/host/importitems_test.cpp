// The import worker's host items: the exact Layout commands for lights, cameras, nulls, bones and morph
// channels, the look-ups that find the items the commands made, and the worker's initialisation.
#include "importfixture.h"

#include "attributes/shape.h"

#include <random>
#include <set>

using namespace zyn;
using namespace zyn::zyntest;

namespace {

// The global-service function of the current stand-in host, recording the names asked for.
std::vector<std::string> askedServices;
// Initialize gets this as a plain function pointer, which cannot carry state, so the log is a
// variable at namespace scope. An entry is the name and the use mode, such as "Channel Info 2/0".
const void* RecordingGlobal(const char* name, int useMode) {
    askedServices.push_back(std::string(name) + "/" + std::to_string(useMode));
    return StandInHost::GetGlobalFunc()(name, useMode);
}

// Each round withholds one service, and the last round, with missing equal to 5, withholds none.
// With missing at 2, "Animation Envelopes" is withheld: Initialize has to fail after asking for
// exactly three services, the third being the one it did not get.
TEST(SceneImporterInitTest, FetchesTheFiveServicesInOrderAndStopsAtTheFirstMissing) {
    const std::vector<std::string> order = {"LW Item Info 3/0", "Channel Info 2/0", "Animation Envelopes/0",
                                            "Info Messages 2/0", "Scene Objects 4/0"};
    for (size_t missing = 0; missing <= order.size(); ++missing) {
        // A fresh host per round keeps the service withheld in one round from being missing in the
        // next.
        CurrentImportHost host;
        if (missing < order.size()) {
            // The entries end in the use mode, so the last two characters, "/0", are cut off to
            // get the bare service name.
            host.WithholdService(order[missing].substr(0, order[missing].size() - 2));
        }
        // The log outlives the round, so it is emptied before the importer asks for anything.
        askedServices.clear();
        SceneImporter importer;
        const bool expected = missing == order.size();
        EXPECT_EQ(importer.Initialize(&RecordingGlobal, host.GetLocalData()), expected) << missing;
        EXPECT_EQ(importer.IsInitialized(), expected);
        // The image callbacks are registered once the services are there.
        EXPECT_EQ(importer.GetManager()->GetMediaHandlerCount(), expected ? 1 : 0) << missing;
        // The missing service is itself asked for, hence the one added to its index.
        const size_t asked = expected ? order.size() : missing + 1;
        // Nothing more is asked after a missing service; after the five, the image services.
        if (expected) {
            ASSERT_GE(askedServices.size(), asked);
        } else {
            // These size checks are fatal because the comparison below forms begin() + asked,
            // which must not pass the end of the log.
            ASSERT_EQ(askedServices.size(), asked) << missing;
        }
        EXPECT_EQ(std::vector<std::string>(askedServices.begin(), askedServices.begin() + asked),
                  std::vector<std::string>(order.begin(), order.begin() + asked))
            << missing;
    }
    CurrentImportHost host;
    SceneImporter importer;
    // With every service available, a null service function or null local data must each be enough
    // to make initialisation fail. The interactive flag starts as true and can be changed even on
    // this importer, which was never initialised.
    EXPECT_FALSE(importer.Initialize(nullptr, host.GetLocalData()));
    EXPECT_FALSE(importer.Initialize(StandInHost::GetGlobalFunc(), nullptr));
    EXPECT_TRUE(importer.IsInteractive());
    importer.SetInteractive(false);
    EXPECT_FALSE(importer.IsInteractive());
}

TEST_F(ImportTest, SpotLightKeyReplacesTheScenesFirstLight) {
    begin();
    NZynNode* key = lightNode("Key", NZynLight::LightSpot);
    ASSERT_EQ(importer.CreateItems(key), 1);
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("AddSpotlight Key"), ok("SelectItem ab000020"),
                                                    ok("ClearSelected")}));
    const LwItemId made = hostScene().FindItem(LwItemLight, "Key");
    ASSERT_NE(made, LwItemNone);
    EXPECT_EQ(hostScene().FindItem(LwItemLight, "Light"), LwItemNone);
    EXPECT_EQ(importer.GetItemNames().IdByName("Key"), made);
    EXPECT_EQ(importer.GetLightCount(), 1);
}

// The number 7 shows the fallback: a type without a command of its own becomes a point light.
TEST_F(ImportTest, LightTypesChooseTheirCommand) {
    begin();
    const struct {
        int type;
        const char* command;
    } cases[] = {{NZynLight::LightPoint, "AddPointLight P"},
                 {NZynLight::LightInfinite, "AddDistantLight P"},
                 {NZynLight::LightSpot, "AddSpotlight P"},
                 {7, "AddPointLight P"}};
    for (const auto& c : cases) {
        NZynNode* light = lightNode("P", c.type);
        importer.CreateItems(light);
        std::vector<std::string> lines = commands();
        ASSERT_FALSE(lines.empty());
        // Only the first line is compared, because the first light of the run also brings the two
        // commands that remove the scene's own light. All cases use the name P, and the add
        // command carries it without a number each time.
        EXPECT_EQ(lines.front(), ok(c.command)) << c.type;
    }
}

// Camera A triggers the removal of the recorded camera, ab000010. For B no recorded camera is
// left, so its add command stands alone; a removal that did not tell recorded items from imported
// ones would delete A here.
TEST_F(ImportTest, TwoCamerasRemoveOnlyTheCameraTheSceneHeld) {
    begin();
    importer.CreateItems(cameraNode("A"));
    importer.CreateItems(cameraNode("B"));
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("AddCamera A"), ok("SelectItem ab000010"),
                                                    ok("ClearSelected"), ok("AddCamera B")}));
    EXPECT_EQ(hostScene().FindItem(LwItemCamera, "Camera"), LwItemNone);
    EXPECT_NE(importer.GetItemNames().IdByName("A"), LwItemNone);
    EXPECT_NE(importer.GetItemNames().IdByName("B"), LwItemNone);
    EXPECT_EQ(importer.GetCameraCount(), 2);
}

TEST_F(ImportTest, ASceneWithoutCameraOrLightKeepsTheImportedOnes) {
    // Both removals have to come before begin(), so that no camera or light is recorded. The
    // expected transcript then holds add commands only, with no SelectItem and ClearSelected pair.
    hostScene().RemoveItem(hostScene().FindItem(LwItemCamera, "Camera"));
    hostScene().RemoveItem(hostScene().FindItem(LwItemLight, "Light"));
    begin();
    importer.CreateItems(cameraNode("A"));
    importer.CreateItems(cameraNode("B"));
    importer.CreateItems(lightNode("Sun", NZynLight::LightInfinite));
    EXPECT_EQ(commands(),
              (std::vector<std::string>{ok("AddCamera A"), ok("AddCamera B"), ok("AddDistantLight Sun")}));
    for (auto [type, name] : {std::pair{LwItemCamera, "A"}, {LwItemCamera, "B"}, {LwItemLight, "Sun"}}) {
        const LwItemId item = hostScene().FindItem(type, name);
        EXPECT_NE(item, LwItemNone) << name;
        EXPECT_EQ(importer.GetItemNames().IdByName(name), item) << name;
    }
}

// The clusters must be collected and the mesh's item entered in the name table before CreateItems
// runs, since the bones take their bind poses from the clusters and are added to the mesh's
// object.
TEST_F(ImportTest, BonesOfAMeshGetRestPoseAndWeightMaps) {
    // The mesh's object as the object-file step loads it, with a weight map per bone.
    begin();
    const LwItemId arm = hostScene().AddItem(LwItemObject, "Arm");
    HostObject& object = *hostScene().GetItem(arm)->object;
    object.AddPoint(0, 0, 0);
    hostScene().AddMap(object, LwMapWeight, "Model::Upper", 1);
    hostScene().AddMap(object, LwMapWeight, "Model::Lower", 1);
    NZynNode* mesh = meshNode("Arm");
    NZynNode* upper = boneNode("Upper", mesh, NZynSkeleton::SkeletonLimb, 250);
    NZynNode* lower = boneNode("Lower", upper, NZynSkeleton::SkeletonLimb, 100);
    // Both binds share the same rotation and differ by 100 along the third axis. Lower's pose
    // relative to Upper is therefore the translation (0, 0, 100) with no rotation.
    cluster(mesh, upper, {10, 20, 30, 0}, {0, 0, 90, 0});
    cluster(mesh, lower, {10, 20, 130, 0}, {0, 0, 90, 0});
    importer.CollectClusters(root());
    importer.GetItemNames().Add("Arm", arm, false);

    // The result is not a count of the items made: one mesh with two bones below it still gives 1.
    ASSERT_EQ(importer.CreateItems(mesh), 1);
    const LwItemId upperItem = hostScene().FindItem(LwItemBone, "Upper", arm);
    // Lower is looked up under the object Arm as well, although its parent in the scene is the
    // bone Upper: bones are found through the object that owns them.
    const LwItemId lowerItem = hostScene().FindItem(LwItemBone, "Lower", arm);
    ASSERT_NE(upperItem, LwItemNone);
    ASSERT_NE(lowerItem, LwItemNone);
    // Lengths are divided by 100, so 250 becomes 2.5. Positions are divided too and change axes:
    // (10, 20, 30) is sent as -0.2 0.3 0.1, that is, minus the second, the third, then the first.
    // The 90 degrees about the third axis become -90 in the first place. Lower's (0, 0, 100) is
    // sent as -0 1 0. A bone has to be selected before its rest values are sent, and Upper is
    // selected again so that AddChildBone puts Lower below it.
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("SelectItem " + hex(arm)),
                                                    ok("SelectItem " + hex(arm)),
                                                    ok("AddBone Upper"),
                                                    ok("SelectItem " + hex(upperItem)),
                                                    ok("BoneRestLength 2.500000"),
                                                    ok("BoneRestPosition -0.200000 0.300000 0.100000"),
                                                    ok("BoneRestRotation -90.000000 0.000000 -0.000000"),
                                                    ok("BoneActive"),
                                                    ok("BoneWeightMapName Model::Upper"),
                                                    ok("BoneWeightMapOnly"),
                                                    ok("BoneStrengthMultiply"),
                                                    ok("SelectItem " + hex(upperItem)),
                                                    ok("AddChildBone Lower"),
                                                    ok("SelectItem " + hex(lowerItem)),
                                                    ok("BoneRestLength 1.000000"),
                                                    ok("BoneRestPosition -0.000000 1.000000 0.000000"),
                                                    ok("BoneRestRotation -0.000000 -0.000000 -0.000000"),
                                                    ok("BoneActive"),
                                                    ok("BoneWeightMapName Model::Lower"),
                                                    ok("BoneWeightMapOnly"),
                                                    ok("BoneStrengthMultiply")}));
    EXPECT_EQ(importer.GetItemNames().IdByName("Upper"), upperItem);
    EXPECT_TRUE(importer.boneLinkWarnings.IsEmpty());
}

// Spine has a cluster in both meshes, and Body comes first under the root. The item must land in
// Body, while the conflict is added to boneLinkWarnings as text that names the mesh chosen.
TEST_F(ImportTest, ABoneOfTwoMeshesBindsToTheFirstAndWarnsOnce) {
    begin();
    const LwItemId body = hostScene().AddItem(LwItemObject, "Body");
    const LwItemId cape = hostScene().AddItem(LwItemObject, "Cape");
    NZynNode* bodyMesh = meshNode("Body");
    NZynNode* capeMesh = meshNode("Cape");
    NZynNode* spine = boneNode("Spine", bodyMesh);
    cluster(bodyMesh, spine);
    cluster(capeMesh, spine);
    importer.CollectClusters(root());
    // The test starts CreateItems at the bone and not at a mesh, so both mesh items have to be in
    // the name table beforehand.
    importer.GetItemNames().Add("Body", body, false);
    importer.GetItemNames().Add("Cape", cape, false);
    importer.CreateItems(spine);
    EXPECT_NE(hostScene().FindItem(LwItemBone, "Spine", body), LwItemNone);
    EXPECT_STREQ(
        importer.boneLinkWarnings.Buffer(),
        " The bone Spine is linked to more than one mesh. Due to Lightwave limitation, it will only be "
        "linked to mesh Body \n ");
    // Without a cluster the bone goes to the nearest ancestor that is not a limb.
    NZynNode* tail = boneNode("Tail", spine);
    // This call only drops the lines sent for Spine, so that lines[0] below is the first command
    // sent for Tail.
    commands();
    importer.CreateItems(tail);
    EXPECT_NE(hostScene().FindItem(LwItemBone, "Tail", body), LwItemNone);
    const std::vector<std::string> lines = commands();
    // The fatal check guards the two indexed reads. The commands that follow AddChildBone are left
    // unchecked.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], ok("SelectItem " + hex(hostScene().FindItem(LwItemBone, "Spine", body))));
    EXPECT_EQ(lines[1], ok("AddChildBone Tail"));
}

// Of the skeleton types used in these tests only the limb makes a bone. The root, the limb node
// and the bare number 3 make nulls, which is why the look-ups ask for objects.
TEST_F(ImportTest, SkeletonTypesOtherThanLimbs) {
    begin();
    NZynNode* hips = boneNode("Hips", nullptr, NZynSkeleton::SkeletonRoot);
    NZynNode* node2 = boneNode("Knot", hips, NZynSkeleton::SkeletonLimbNode);
    NZynNode* odd = boneNode("Odd", hips, 3);
    importer.CreateItems(hips);
    const LwItemId hipsItem = hostScene().FindItem(LwItemObject, "Hips");
    const LwItemId knotItem = hostScene().FindItem(LwItemObject, "Knot");
    const LwItemId oddItem = hostScene().FindItem(LwItemObject, "Odd");
    ASSERT_NE(knotItem, LwItemNone);
    ASSERT_NE(oddItem, LwItemNone);
    // Hips lies directly under the root and gets no ParentItem. For the two others the parent is
    // selected before AddNull, which does not happen for plain null nodes, and the new null is
    // then selected and parented.
    EXPECT_EQ(commands(), (std::vector<std::string>{
                              ok("AddNull Hips"), ok("SelectItem " + hex(hipsItem)), ok("AddNull Knot"),
                              ok("SelectItem " + hex(knotItem)), ok("ParentItem " + hex(hipsItem)),
                              ok("SelectItem " + hex(hipsItem)), ok("AddNull Odd"),
                              ok("SelectItem " + hex(oddItem)), ok("ParentItem " + hex(hipsItem))}));
    (void)node2;
    (void)odd;
}

TEST_F(ImportTest, AUsersBoxIsLeftAloneWhenAnotherBoxIsImported) {
    // Added before begin(), so this box is recorded and the importer's look-ups pass over it.
    const LwItemId users = hostScene().AddItem(LwItemObject, "Box");
    begin();
    NZynNode* box = nullNode("Box");
    nullNode("Lid", box);
    // The command asks for "Box", but the host already has one and names the new item "Box (2)".
    // The importer finds it by that numbered name and renames the node to match, keeping the
    // "Model::" in front.
    importer.CreateItems(box);
    const LwItemId made = hostScene().FindItem(LwItemObject, "Box (2)");
    const LwItemId lid = hostScene().FindItem(LwItemObject, "Lid");
    ASSERT_NE(made, LwItemNone);
    EXPECT_STREQ(box->GetName(), "Model::Box (2)");
    EXPECT_EQ(importer.GetItemNames().IdByName("Box (2)"), made);
    EXPECT_EQ(importer.GetItemNames().IdByName("Box"), LwItemNone);
    EXPECT_EQ(commands(),
              (std::vector<std::string>{ok("AddNull Box"), ok("AddNull Lid"), ok("SelectItem " + hex(lid)),
                                        ok("ParentItem " + hex(made))}));
    // Lid must hang from the new box. Had the importer looked up its parent by the old name, the
    // child would have gone to the user's box.
    EXPECT_EQ(hostScene().FirstChild(users), LwItemNone);
    EXPECT_EQ(hostScene().GetItem(lid)->parent, made);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(ImportTest, TheMergeFindsTheItemsThatExist) {
    hostScene().AddItem(LwItemObject, "Box");
    begin();
    // The import passes over the items the scene held; the merge (no recorded items) does not.
    EXPECT_EQ(importer.FindItem("Box", LwItemObject, LwItemNone), LwItemNone);
    // The same look-up now succeeds although nothing was added: only the skip flag decides whether
    // recorded items count.
    importer.GetItemIndex().SetSkipRecorded(false);
    EXPECT_NE(importer.FindItem("Box", LwItemObject, LwItemNone), LwItemNone);
}

TEST_F(ImportTest, AnItemThatCannotBeIdentifiedLeavesItsSubtreeWithoutItems) {
    begin();
    // The name's line end keeps the command from being sent, so no item can be found under it.
    NZynNode* broken = nullNode("Two\nLines");
    nullNode("Child", broken);
    // NormalizeNames is deliberately not called here, so the raw line end reaches the command.
    // Child has a valid name, yet it gets no command because its parent has no item.
    importer.CreateItems(broken);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(hostScene().FindItem(LwItemObject, "Child"), LwItemNone);
    const std::vector<std::string> shown = warnings();
    ASSERT_EQ(shown.size(), 2u);
    // The first warning quotes the command with the line end shown as an underscore. The second
    // gives the node's full name with the line end still in it.
    EXPECT_EQ(shown[0], std::string(CommandLineEndWarning) + "AddNull Two_Lines");
    EXPECT_EQ(shown[1], "For unknown reasons, the object Model::Two\nLines can't be identified inside "
                        "LightWave.\nIt most probably won't be animated");
    EXPECT_EQ(importer.GetItemNames().Count(), 0);
}

TEST_F(ImportTest, ANameWithALineEndIsImportedAsOneItem) {
    begin();
    NZynNode* broken = nullNode("Two\nLines");
    // This has to run before CreateItems. It turns "Two\nLines" into "Two_Lines", so the command
    // can be sent and the item is found under the same name.
    importer.NormalizeNames(root());
    importer.CreateItems(broken);
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("AddNull Two_Lines")}));
    EXPECT_NE(importer.GetItemNames().IdByName("Two_Lines"), LwItemNone);
    EXPECT_TRUE(warnings().empty());
}

// Top is a child of the scene's root and gets no parent command. Below is selected first and then
// parented to Top, because ParentItem names only the parent and acts on the selection.
TEST_F(ImportTest, ParentsAreSetBelowTheRootOnlyAndAMissingParentWarns) {
    begin();
    NZynNode* top = nullNode("Top");
    nullNode("Below", top);
    importer.CreateItems(top);
    const LwItemId topItem = hostScene().FindItem(LwItemObject, "Top");
    const LwItemId below = hostScene().FindItem(LwItemObject, "Below");
    EXPECT_EQ(commands(),
              (std::vector<std::string>{ok("AddNull Top"), ok("AddNull Below"),
                                        ok("SelectItem " + hex(below)), ok("ParentItem " + hex(topItem))}));
    // A node whose parent has no item: it stays at the top, with a warning.
    NZynNode* orphanParent = nullNode("Ghost");
    NZynNode* orphan = nullNode("Orphan", orphanParent);
    // Starting at Orphan leaves Ghost without an item, since CreateItems works downwards and does
    // not go back to make the parents.
    importer.CreateItems(orphan);
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("AddNull Orphan")}));
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{"For unknown reasons, the parent object Ghost can't be identified"}));
}

TEST_F(ImportTest, NurbsAndPatchesBecomeNullsWithACollectedWarning) {
    begin();
    importer.CreateItems(node("Hull", manager()->CreateNurb()));
    importer.CreateItems(node("Sail", manager()->CreatePatch()));
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("AddNull Hull"), ok("AddNull Sail")}));
    // Each replaced geometry appends the whole message with its own name, so the buffer holds the
    // full text twice, in the order of creation.
    EXPECT_STREQ(
        importer.geometryWarnings.Buffer(),
        "Patches and NURBS are not yet supported on import in LightWave.\n The geometry Hull will be "
        "replaced by a NULL.\nPatches and NURBS are not yet supported on import in LightWave.\n The "
        "geometry Sail will be replaced by a NULL.\n");
}

TEST_F(ImportTest, MorphChannelsGoToTheirGroups) {
    begin();
    const LwItemId face = hostScene().AddItem(LwItemObject, "Face");
    NZynNode* mesh = meshNode("Face");
    auto* geometry = static_cast<NZynMesh*>(mesh->GetNodeAttribute());
    // The four names cover the ways to split at the dot. "Face.Smile" and "Face.Frown" share the
    // group Face. "Blink" has no dot and goes to MorphGroup. "Brow." has nothing after its dot, so
    // it also goes to MorphGroup, without the dot.
    for (const char* shape : {"Face.Smile", "Blink", "Brow.", "Face.Frown"}) {
        ASSERT_GE(geometry->AddShape(manager()->CreateShape(), shape), 0);
    }
    // The mesh's object is entered by hand, since CreateItems expects to find its id in the name
    // table before it can apply the mixer.
    importer.GetItemNames().Add("Face", face, false);
    importer.CreateItems(mesh);
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("SelectItem " + hex(face)),
                                                    ok("ApplyServer DisplacementHandler LW_MorphMixer")}));
    // Again: nothing doubles.
    importer.PrepareMorphChannels(face);
    const LwChannelInfo* channels =
        static_cast<const LwChannelInfo*>(StandInHost::GetGlobalFunc()(LwChannelInfoName, 0));
    const LwItemInfo* items = static_cast<const LwItemInfo*>(StandInHost::GetGlobalFunc()(LwItemInfoName, 0));
    // The channels are read back through the host's own service tables. Passing null to nextGroup
    // or nextChannel starts a list, and a null result ends it.
    LwChannelGroupId group = items->channelGroup(face);
    std::vector<std::string> found;
    for (LwChannelGroupId g = channels->nextGroup(group, nullptr); g != nullptr;
         g = channels->nextGroup(group, g)) {
        for (LwChannelId c = channels->nextChannel(g, nullptr); c != nullptr;
             c = channels->nextChannel(g, c)) {
            // An entry reads group, channel, then the channel type as a number, for example
            // "Face/Smile/4".
            found.push_back(std::string(channels->groupName(g)) + "/" + channels->channelName(c) + "/" +
                            std::to_string(channels->channelType(c)));
        }
    }
    // Frown follows Smile although it was added last, because it joins the group that Face.Smile
    // had already made. A doubled group or channel from the second call would show up as an extra
    // entry.
    EXPECT_EQ(found, (std::vector<std::string>{"Face/Smile/4", "Face/Frown/4", "MorphGroup/Blink/4",
                                               "MorphGroup/Brow/4"}));
    // The mesh node is entered by the object-file step, not here.
    EXPECT_EQ(importer.GetItemNames().Count(), 1);
}

// The poses come from the clusters alone, so no host items are made and begin() is not needed. The
// values stay in the units and axes of the imported scene, unlike those in the bone commands.
TEST_F(ImportTest, BoneRestPoses) {
    NZynNode* mesh = meshNode("Body");
    NZynNode* hip = boneNode("Hip", mesh);
    NZynNode* knee = boneNode("Knee", hip);
    NZynNode* free = boneNode("Free", knee);
    NZynNode* hold = nullNode("Hold", knee);
    NZynNode* toe = boneNode("Toe", hold);
    cluster(mesh, hip, {0, 100, 0, 0}, {0, 0, 90, 0});
    cluster(mesh, knee, {0, 100, -50, 0}, {0, 0, 90, 0});
    // Toe is 10 along the first axis from Knee. Knee's bind is turned by 90 degrees about the
    // third axis, so in its frame that offset is (0, -10, 0), and of Toe's rotation only the 90
    // about the first axis remains.
    cluster(mesh, toe, {10, 100, -50, 0}, {90, 0, 90, 0});
    importer.CollectClusters(root());
    struct Case {
        NZynNode* bone;
        NZynVector4 position;
        NZynVector4 rotation;
    } cases[] = {
        {hip, {0, 100, 0, 0}, {0, 0, 90, 0}}, // under the mesh: the global pose
        {knee, {0, 0, -50, 0}, {0, 0, 0, 0}}, // relative to the hip's bind pose
        {toe, {0, -10, 0, 0}, {90, 0, 0, 0}}, // past a null, relative to the knee
        {free, {0, 0, 0, 0}, {0, 0, 0, 0}},   // no cluster
    };
    for (const Case& c : cases) {
        // The starting values of 9 show that the results are really written. For Free, which has
        // no cluster, leaving the arguments untouched would fail the test.
        NZynVector4 position(9, 9, 9, 0);
        NZynVector4 rotation(9, 9, 9, 0);
        importer.GetBoneRestPose(c.bone, position, rotation);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(position[i], c.position[i], 1e-9) << c.bone->GetName() << " " << i;
            EXPECT_NEAR(rotation[i], c.rotation[i], 1e-9) << c.bone->GetName() << " " << i;
        }
    }
}

// The index keeps its place in the host's list between look-ups. If that place is an item that has
// since been removed, it still has to find what is added later.
TEST_F(ImportTest, TheIndexWalksOnAfterTheLastItemItSawWasRemoved) {
    const LwItemInfo* items = static_cast<const LwItemInfo*>(StandInHost::GetGlobalFunc()(LwItemInfoName, 0));
    HostItemIndex index;
    index.Bind(items);
    index.RecordExisting();
    index.SetSkipRecorded(true);
    const LwItemId camera = index.FirstRecorded(LwItemCamera);
    ASSERT_NE(camera, LwItemNone);
    EXPECT_EQ(index.Find("Camera", LwItemCamera, LwItemNone), LwItemNone); // walks the list: Camera last
    // Forget comes before RemoveItem, while the item still exists, so that the index lets go of
    // the id in time.
    index.Forget(camera);
    hostScene().RemoveItem(camera);
    // Camera was the only recorded camera, so nothing may be left once it is forgotten.
    EXPECT_EQ(index.FirstRecorded(LwItemCamera), LwItemNone);
    const LwItemId made = hostScene().AddItem(LwItemCamera, "Shot");
    EXPECT_EQ(index.Find("Shot", LwItemCamera, LwItemNone), made);
}

// The plain walks the index stands in for.
LwItemId WalkFind(const LwItemInfo* items, const std::set<LwItemId>& skip, const std::string& name, int type,
                  LwItemId parent) {
    // The first match in the host's order wins, so of several items with the same name the
    // earliest one not in skip is the answer the index has to give.
    for (LwItemId item = items->first(type, parent); item != LwItemNone; item = items->next(item)) {
        if (skip.count(item) == 0 && name == items->name(item)) {
            return item;
        }
    }
    return LwItemNone;
}

// Random additions, removals and look-ups are run against the index and against the slow walk, and
// both must agree after every step. This covers states that the hand-written tests do not reach.
TEST_F(ImportTest, TheItemIndexAnswersAsThePlainWalks) {
    const LwItemInfo* items = static_cast<const LwItemInfo*>(StandInHost::GetGlobalFunc()(LwItemInfoName, 0));
    // The fixed seed makes the engine give the same numbers on every run.
    std::mt19937 random(57);
    // Some names only look numbered: "Box (02)" and "Box (1)" are never tried for "Box", because
    // the search counts from 2 and writes no leading zero. "Box (2) (2)" is the numbered form of a
    // name that already has a number. The 8 in randomName has to match the length of this array.
    const char* names[] = {"Box", "Box (2)", "Box (3)", "Lamp", "Box (2) (2)", "Box (02)", "Box (1)", "Cam"};
    auto randomName = [&] { return std::string(names[random() % 8]); };
    std::vector<LwItemId> objects;
    for (int i = 0; i < 40; ++i) {
        // These names are not made unique, so the scene starts with duplicates and the order of
        // the answers matters.
        objects.push_back(hostScene().AddItem(LwItemObject, randomName()));
        hostScene().AddItem(LwItemLight, randomName());
    }
    for (int i = 0; i < 10; ++i) {
        hostScene().AddBone(objects[random() % objects.size()], randomName());
    }
    std::set<LwItemId> recorded;
    for (int type : {0, 1, 2}) {
        for (LwItemId item = items->first(type, 0); item != LwItemNone; item = items->next(item)) {
            recorded.insert(item);
        }
    }
    // Bones are listed per object, so they need a walk of their own for each one.
    for (LwItemId object : objects) {
        for (LwItemId b = items->first(LwItemBone, object); b != LwItemNone; b = items->next(b)) {
            recorded.insert(b);
        }
    }
    // The recorded set is not rebuilt for the second pass, although the first pass changes the
    // scene. That does no harm, because the second pass skips nothing and uses an empty set.
    for (bool skip : {true, false}) {
        HostItemIndex index;
        index.Bind(items);
        index.RecordExisting();
        index.SetSkipRecorded(skip);
        const std::set<LwItemId> skipped = skip ? recorded : std::set<LwItemId>();
        for (int round = 0; round < 300; ++round) {
            // Action 0 adds an item and action 1 removes one, for cameras and lights only. All
            // other draws go straight to the look-ups.
            const int action = int(random() % 4);
            const int type = int(random() % 4);
            const LwItemId parent = type == LwItemBone ? objects[random() % objects.size()] : LwItemNone;
            const std::string name = randomName();
            if (action == 0) {
                if (type == LwItemBone) {
                    // The name is made unique among the bones of this parent, so a drawn "Box" may
                    // be added under a numbered name, which FindNumbered then has to find.
                    hostScene().AddBone(parent, hostScene().UniqueName(LwItemBone, name, parent));
                } else {
                    hostScene().AddItem(type, hostScene().UniqueName(type, name));
                }
            } else if (action == 1 && type != LwItemBone && type != LwItemObject) {
                // The run removes the first recorded camera or light.
                const LwItemId first = index.FirstRecorded(type);
                // The recorded cameras and lights can run out during a pass, and the round then
                // goes on without a removal.
                if (first != LwItemNone) {
                    index.Forget(first);
                    hostScene().RemoveItem(first);
                }
            }
            ASSERT_EQ(index.Find(name, type, parent), WalkFind(items, skipped, name, type, parent))
                << round << " " << name;
            std::string tried;
            // Besides the item, FindNumbered reports the last name it tried: the name of the item
            // found, or the one ending in (100000) if there is none.
            const LwItemId numbered = index.FindNumbered(name, type, parent, tried);
            LwItemId expected = LwItemNone;
            std::string expectedText;
            for (int n = 2; n <= 100000 && expected == LwItemNone; ++n) {
                expectedText = name + " (" + std::to_string(n) + ")";
                expected = WalkFind(items, skipped, expectedText, type, parent);
                // The walk tries 2 to 11 one by one. If 11 also fails, n is set to 99999 and the
                // loop's increment makes it 100000, the last name tried. Numbers from 12 to 99999
                // are not checked here, so a change that lets names reach them must raise this
                // limit.
                if (n > 10 && n < 99999 && expected == LwItemNone) {
                    n = 99999; // no generated name goes that far: jump to the last one tried
                }
            }
            ASSERT_EQ(numbered, expected) << round << " " << name;
            ASSERT_EQ(tried, expectedText) << round;
        }
    }
}

} // namespace
