// The version-5 scene writer's scene-level blocks (media, gobos, marker sets, actors, characters, poses,
// scene information, constraints, global settings), its take blocks (the switcher first, material shininess
// on the file's scale), the "Model" block's animated and user properties, and the writer's edge cases:
// motion options, nested character poses, big-endian stores, deep chains and truncated images.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "attributes/camera.h"
#include "attributes/cameraswitcher.h"
#include "attributes/cluster.h"
#include "attributes/gobo.h"
#include "attributes/light.h"
#include "attributes/marker.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/null.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/pose.h"
#include "attributes/shape.h"
#include "attributes/skeleton.h"
#include "attributes/texture.h"
#include "character/character.h"
#include "character/characterlinktable.h"
#include "character/characterpose.h"
#include "character/controlset.h"
#include "character/markerset.h"
#include "common/deepchain.h"
#include "common/sceneequality.h"
#include "formats/motion/streamoptionsmotion.h"
#include "scene/globalcamerasettings.h"
#include "scene/globaltimesettings.h"
#include "scene/scenelightsettings.h"
#include "sceneio/scenefilecheck.h"
#include "writerzyn5fixture.h"
#include "writerzyn5runs_fixture.h"

using namespace zyn;
using namespace zyn::zyntest;

namespace {

// Ticks of one second. Keys and time markers are placed at whole multiples of it, such as 3 *
// Second for the "Loop" marker, so their times can be compared as exact integers after a round
// trip.
constexpr int64_t Second = NTime::TicksPerSecond;

// The encodings of a whole image: binary, binary into a big-endian store, ASCII.
struct LegacyEncoding {
    // Labels the failure trace and also forms part of a seed file name: "big-endian" leads to
    // "version5-scene-big-endian.zyn" in TruncatedImagesRead. Renaming an encoding therefore means
    // renaming its seed.
    const char* name;
    NSceneWriter::Mode mode;
    // Handed to WriteLegacyImage beside the mode. The table sets it for a binary entry and leaves
    // it off for ASCII.
    bool bigEndian;
};
// The whole-file and truncation tests loop over this table. A new entry needs a matching seed in
// the fuzz corpus, because the truncation test reads one for each name.
constexpr LegacyEncoding LegacyEncodings[] = {{"binary", NSceneWriter::ModeBinary, false},
                                              {"big-endian", NSceneWriter::ModeBinary, true},
                                              {"ascii", NSceneWriter::ModeAscii, false}};

// Adds a scene with known values to the base fixture, which supplies the manager, the scene, the
// options and the image writing. A test builds the scene, writes it to memory, and then checks
// either the read scene or the record tree against the pointers kept here.
class WriterZyn5SceneTest : public WriterZyn5Fixture {
public:
    // Gives the node a null attribute, so that it is a plain model. With no parent named, the node
    // ends up below the scene's root.
    NZynNode* AddNullNode(const char* name, NZynNode* parent = nullptr) {
        NZynNode* node = AddNode(name, parent);
        node->SetNodeAttribute(manager->CreateNull());
        return node;
    }
    // The light is created with the manager's defaults; callers reach it afterwards through
    // LightOf to set its gobo or channels.
    NZynNode* AddLight(const char* name) {
        NZynNode* node = AddNode(name);
        node->SetNodeAttribute(manager->CreateLight());
        return node;
    }
    // The cast is unchecked, so the node must exist and must carry a light. Tests that use it on a
    // read scene first look the node up by a name under which a light was written.
    NZynLight* LightOf(NZynNode* node) { return static_cast<NZynLight*>(node->GetNodeAttribute()); }

    // Lights with gobos, a marker set, an actor, a character driven by it, poses, scene information and
    // global settings.
    void BuildSceneLevel() {
        // The root's children in the order of their names, the order in which a reader attaches them.
        hips = AddNullNode("Hips");
        // A child of "Hips", so it is not among the root's children and does not take part in
        // their name order.
        spine = AddNullNode("Spine", hips);
        l1 = AddLight("L1");
        l2 = AddLight("L2");
        l3 = AddLight("L3");
        markerB = AddNullNode("MarkerB");
        // The prefixed node name matters for the marker set: this node's marker gets no name of
        // its own and is expected back as "MarkerA", the part after "ns:".
        markerA = AddNullNode("ns:MarkerA");
        NZynGobo* stars = manager->CreateGobo("Stars");
        stars->SetName("Stars");
        stars->SetPath("gobos/stars.tif");
        // The two gobos use different draw components, 2 for "Stars" against 1 and 3 for "Bars",
        // so a mix-up of the flags or of the gobos fails the equality checks.
        stars->SetDrawComponent2(true);
        NZynGobo* bars = manager->CreateGobo("Bars");
        bars->SetName("Bars");
        bars->SetPath("gobos/bars.tif");
        bars->SetDrawComponent1(true);
        bars->SetDrawComponent3(true);
        LightOf(l1)->SetGobo(stars);
        LightOf(l3)->SetGobo(stars);
        // L2 sits between the two lights that share "Stars". Dropping repeats by looking at the
        // previous light alone would give three gobo entries in node order, where two are
        // expected.
        LightOf(l2)->SetGobo(bars);

        const int setIndex = scene->CreateMarkerSet("Set");
        NZynMarkerSet* set = scene->GetMarkerSet(setIndex);
        // One marker variable serves three insertions, so what it holds at each AddMarker call
        // matters.
        NZynMarkerSetMarker marker;
        marker.node = markerA;
        marker.oriented = true;
        // The components differ on each axis, 1, 2, 3 here and 10, 20, 30 below, so a swapped axis
        // shows. The read-back loop rebuilds them as axis + 1 and 10 * (axis + 1).
        marker.translationOffset = NZynVector4(1.0, 2.0, 3.0, 1.0);
        marker.rotationOffset = NZynVector4(10.0, 20.0, 30.0, 1.0);
        set->AddMarker(0, marker);
        // Back to defaults, so that the first marker's orientation flag and offsets do not carry
        // over to the second.
        marker = NZynMarkerSetMarker();
        marker.name = "Second";
        marker.node = markerB;
        // Part 8 leaves a gap after part 0. Markers are listed by a running index, so this one is
        // expected back at index 1 with part 8.
        set->AddMarker(8, marker);
        // A marker of another scene is left out.
        NZynScene* other = manager->CreateScene();
        // Made by the same manager but attached to the other scene's root, which is what makes the
        // marker foreign to the scene being written.
        NZynNode* foreign = manager->CreateNode("Foreign");
        other->GetRootNode()->AddChild(foreign);
        marker.name = "Foreign";
        marker.node = foreign;
        // Part 3 lies between the two parts in use. If this marker were written, the read set
        // would count three markers and index 1 would report part 3, not part 8.
        set->AddMarker(3, marker);

        actor = scene->GetActor(scene->CreateActor("Actor::Performer"));
        actor->SetMarkerSet(set);
        // One scale is set and the others keep their defaults. The file is still expected to hold
        // one NODESCALE record for each actor node.
        actor->SetNodeScale(3, NZynVector4(2.0, 3.0, 4.0, 1.0));

        character = scene->GetCharacter(scene->CreateCharacter("Constraint::Hero"));
        // The character depends on the actor, so the actor has to exist before this call. The file
        // stores the relation as an index, ACTORINDEX 0.
        character->SetInput(NZynCharacter::InputTypeActor, actor);
        NZynCharacterLink link;
        link.object = hips;
        link.translationOffset = NZynVector4(0.5, 1.5, 2.5, 1.0);
        link.scalingOffset = NZynVector4(2.0, 2.0, 2.0, 1.0);
        // Kept as a member because two different tables use the same id: the character's own links
        // and the links of its control set.
        hipsId = GetCharacterLinkId(CharacterLinkGroupBase, 0);
        character->SetLink(hipsId, link, true);
        // Reset before the second link, which has a template name and no object. Without this it
        // would still point at "Hips" with the first link's offsets.
        link = NZynCharacterLink();
        link.templateName = "SpineTemplate";
        link.rotationOffset = NZynVector4(5.0, 0.0, 0.0, 1.0);
        templateId = GetCharacterLinkId(CharacterLinkGroupSpine, 0);
        character->SetLink(templateId, link, true);
        NZynCharacterParameters& parameters = character->GetParameters();
        parameterIndex = 5;
        // 0.375 is 3/8, which binary floating point holds exactly, so the value survives both the
        // binary and the text form and can be compared with EXPECT_EQ.
        parameters.SetValue(parameterIndex, 0.375);
        NZynControlSet& controlSet = character->GetControlSet();
        controlSet.SetType(1);
        // The pick lock is left alone on purpose for the check: the reader must return one lock
        // set and the other clear, which a swap of the two flags would break.
        controlSet.SetLockTransform(true);
        NZynControlSetLink controlLink;
        controlLink.node = spine;
        // Under hipsId the control set points to "Spine" while the character's own link points to
        // "Hips". Reading one table into the other would therefore be noticed.
        controlSet.SetLink(hipsId, controlLink);
        NZynControlSetEffector effector;
        effector.node = hips;
        // One flag of each pair is set: translation active without rotation, candidate rotation
        // without candidate translation. The read-back test checks all four, so crossed flags
        // cannot pass.
        effector.translationActive = true;
        effector.candidateRotationActive = true;
        controlSet.SetEffector(0, effector);
        // Effector 2 gets an auxiliary node at index 1 and no main node, which tests that an
        // auxiliary entry is kept without an effector node beside it.
        controlSet.SetEffectorAux(2, spine, 1);

        // The second argument decides the kind of pose: the pose made with 1 must read back as a
        // bind pose, the one made with 0 must not.
        NZynPose* bind = manager->CreatePose("Pose::Bind", 1);
        NZynMatrix44 matrix;
        // Row 3, column 0 is element 3 * 4 + 0 = 12 of the flat array, the position the read-back
        // test looks at.
        matrix.Set(3, 0, 4.0);
        bind->Add("Model::Hips", &matrix, false);
        scene->AddPose(bind);
        NZynPose* rest = manager->CreatePose("Pose::Rest", 0);
        // The matrix is used again, so the second pose holds 4.0 in element 12 as well as -2.0 in
        // element 13. The two poses differ in that second value, in their node and in the local
        // flag.
        matrix.Set(3, 1, -2.0);
        rest->Add("Model::Spine", &matrix, true);
        // The order of the two AddPose calls fixes the indices used later: 0 is the bind pose and
        // 1 the rest pose.
        scene->AddPose(rest);
        NZynSceneInfo* info = manager->CreateSceneInfo();
        info->title = "Title";
        info->author = "Author";
        scene->SetSceneInfo(info);

        NZynSceneLightSettings* light = scene->GetLightSettings();
        // The colour components are quarters and halves, exact in binary, and differ from one
        // another so that a changed order would show.
        light->SetAmbientColor(NZynColor(0.25, 0.5, 0.75, 1.0));
        light->SetFogEnable(true);
        light->SetFogDensity(0.125);
        NZynShadowPlane plane;
        plane.origin = NZynVector4(1.0, 0.0, 0.0, 0.0);
        light->AddShadowPlane(plane);
        light->SetShadowIntensity(0.5);
        NZynGlobalTimeSettings* time = scene->GetGlobalTimeSettings();
        time->SetTimeMode(3);
        time->SetTimeProtocol(0);
        time->SetSnapOnFrames(2u);
        NZynTimeMarker timeMarker;
        timeMarker.name = "Start";
        timeMarker.time = NTime(Second);
        time->AddTimeMarker(timeMarker);
        // The same marker variable again: name and time are replaced, and the loop value is added
        // for the second marker alone.
        timeMarker.name = "Loop";
        timeMarker.time = NTime(3 * Second);
        timeMarker.loop = 1;
        time->AddTimeMarker(timeMarker);
        // Index 1 means "Loop", so both markers are in place before it is set. The file carries
        // the index as ReferenceTimeIndex.
        time->SetCurrentTimeMarker(1);
        NZynGlobalCameraSettings* cameras = scene->GetGlobalCameraSettings();
        cameras->SetDefaultCamera("Producer Top");
        cameras->SetDefaultViewingMode(2);
    }

    // These pointers belong to the scene being written. A read scene has nodes of its own, which
    // have to be looked up by name and never compared with these.
    NZynNode* hips = nullptr;
    NZynNode* spine = nullptr;
    NZynNode* markerA = nullptr;
    NZynNode* markerB = nullptr;
    NZynNode* l1 = nullptr;
    NZynNode* l2 = nullptr;
    NZynNode* l3 = nullptr;
    NZynActor* actor = nullptr;
    NZynCharacter* character = nullptr;
    // Link ids worked out while building; the tests pass them to the read character to ask for the
    // same slots.
    int hipsId = 0;
    int templateId = 0;
    int parameterIndex = 0;
};

// Searches below the root at any depth, since "Spine" is found under "Hips". Callers treat null as
// not found, which the checks for "PoseHips" in the outer scene rely on.
NZynNode* FindNode(NZynScene* scene, const char* name) {
    return scene->GetRootNode()->FindChild(name, true, false);
}

// Every scene-level block of a binary and of an ASCII file reads back with the values written.
TEST_F(WriterZyn5SceneTest, SceneLevelBlocksReadBack) {
    // Built once and written in both modes, so the second pass also shows that a write leaves the
    // scene fit to be written again.
    BuildSceneLevel();
    for (NSceneWriter::Mode mode : {NSceneWriter::ModeBinary, NSceneWriter::ModeAscii}) {
        SCOPED_TRACE(mode == NSceneWriter::ModeAscii ? "ascii" : "binary");
        bool written = false;
        Bytes image = WriteLegacyImage(mode, SIZE_MAX, &written);
        ASSERT_TRUE(written);
        // The read scene lives with the manager inside this object. Pointers taken from it are
        // good for this pass of the loop and no longer.
        LegacySceneRead back(image);
        ASSERT_TRUE(back.readOk);
        NZynScene* read = back.scene;

        // Gobos: each light with its own gobo, the shared one once.
        NZynNode* readL1 = FindNode(read, "L1");
        NZynNode* readL2 = FindNode(read, "L2");
        NZynNode* readL3 = FindNode(read, "L3");
        // A fatal check, because LightOf dereferences these nodes right below.
        ASSERT_TRUE(readL1 != nullptr && readL2 != nullptr && readL3 != nullptr);
        NZynGobo* g1 = LightOf(readL1)->GetGobo();
        NZynGobo* g2 = LightOf(readL2)->GetGobo();
        ASSERT_TRUE(g1 != nullptr && g2 != nullptr);
        // Compares pointers, not contents: L1 and L3 must share a single gobo object, as they did
        // before writing. Two equal copies would fail here.
        EXPECT_EQ(LightOf(readL3)->GetGobo(), g1);
        EXPECT_STREQ(g1->GetPath(), "gobos/stars.tif");
        EXPECT_TRUE(*g1 == *LightOf(l1)->GetGobo());
        EXPECT_TRUE(*g2 == *LightOf(l2)->GetGobo());

        // Marker set: the two markers of this scene, their parts, offsets and models.
        ASSERT_EQ(read->GetMarkerSetCount(), 1);
        NZynMarkerSet* set = read->GetMarkerSet(0);
        EXPECT_STREQ(set->GetName(), scene->GetMarkerSet(0)->GetName());
        ASSERT_EQ(set->GetMarkerCount(), 2);
        NZynMarkerSetMarker m;
        // Starts at -1, which is no valid part, so a call that reports success without filling it
        // in would fail the comparison with 0.
        int part = -1;
        int position = -1;
        // The first argument counts the markers present; the part they are attached to comes back
        // separately and need not equal that index.
        ASSERT_TRUE(set->GetMarker(0, &m) && set->GetMarkerPart(0, &part, &position));
        EXPECT_EQ(part, 0);
        EXPECT_TRUE(m.oriented);
        EXPECT_EQ(m.node, FindNode(read, "ns:MarkerA"));
        EXPECT_STREQ(m.name.Buffer(), "MarkerA");
        // Covers the three axes and leaves the fourth component of the vectors unchecked.
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(m.translationOffset[axis], axis + 1.0);
            EXPECT_EQ(m.rotationOffset[axis], 10.0 * (axis + 1));
        }
        ASSERT_TRUE(set->GetMarker(1, &m) && set->GetMarkerPart(1, &part, &position));
        EXPECT_EQ(part, 8);
        EXPECT_STREQ(m.name.Buffer(), "Second");
        EXPECT_EQ(m.node, FindNode(read, "MarkerB"));

        // Actor with its marker set and scales.
        ASSERT_EQ(read->GetActorCount(), 1);
        NZynActor* readActor = read->GetActor(0);
        EXPECT_STREQ(readActor->GetName(), actor->GetName());
        // The reference must lead to the set object of the read scene itself, which shows that the
        // stored index was resolved and the set not duplicated.
        EXPECT_EQ(readActor->GetMarkerSet(), set);
        // Goes through the nodes whose scale was never set too, so defaults must come back as they
        // were. The fourth component is not compared.
        for (int p = 0; p < ActorNodeCount; ++p) {
            const NZynVector4 a = actor->GetNodeScale(p);
            const NZynVector4 b = readActor->GetNodeScale(p);
            EXPECT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << p;
        }

        // Character: input, links, parameters and control set.
        ASSERT_EQ(read->GetCharacterCount(), 1);
        NZynCharacter* readCharacter = read->GetCharacter(0);
        EXPECT_STREQ(readCharacter->GetName(), character->GetName());
        EXPECT_EQ(readCharacter->GetInputType(), NZynCharacter::InputTypeActor);
        // Input type and object go together: the type tells that the input is an actor, the index
        // from the file has to be turned back into the actor just read.
        EXPECT_EQ(readCharacter->GetInputObject(), readActor);
        NZynCharacterLink link;
        ASSERT_TRUE(readCharacter->GetLink(hipsId, &link));
        EXPECT_EQ(link.object, FindNode(read, "Hips"));
        EXPECT_EQ(link.translationOffset[1], 1.5);
        EXPECT_EQ(link.scalingOffset[2], 2.0);
        // This link has no object, so the template name and the offset must be kept by themselves.
        ASSERT_TRUE(readCharacter->GetLink(templateId, &link));
        EXPECT_STREQ(link.templateName.Buffer(), "SpineTemplate");
        EXPECT_EQ(link.rotationOffset[0], 5.0);
        // Runs over the full parameter list, not just the one changed, so a value shifted to a
        // neighbouring parameter is noticed.
        for (int i = 0; i < character->GetParameters().GetCount(); ++i) {
            EXPECT_EQ(readCharacter->GetParameters().GetValue(i), character->GetParameters().GetValue(i))
                << i;
            EXPECT_EQ(readCharacter->GetParameters().GetMode(i), character->GetParameters().GetMode(i)) << i;
        }
        const NZynControlSet& controlSet = readCharacter->GetControlSet();
        EXPECT_EQ(controlSet.GetType(), 1);
        EXPECT_TRUE(controlSet.GetLockTransform());
        EXPECT_FALSE(controlSet.GetLockPick());
        NZynControlSetLink controlLink;
        ASSERT_TRUE(controlSet.GetLink(hipsId, &controlLink));
        EXPECT_EQ(controlLink.node, FindNode(read, "Spine"));
        NZynControlSetEffector effector;
        ASSERT_TRUE(controlSet.GetEffector(0, &effector));
        EXPECT_EQ(effector.node, FindNode(read, "Hips"));
        // Nothing in the scene setup touches "show", so its expected true is the effector's
        // default coming back through the file.
        EXPECT_TRUE(effector.show && effector.translationActive && effector.candidateRotationActive);
        EXPECT_FALSE(effector.rotationActive || effector.candidateTranslationActive);
        NZynNode* auxiliary = nullptr;
        ASSERT_TRUE(controlSet.GetEffectorAux(2, &auxiliary, 1));
        EXPECT_EQ(auxiliary, FindNode(read, "Spine"));

        // Poses and scene information.
        ASSERT_EQ(read->GetPoseCount(), 2);
        EXPECT_TRUE(read->GetPose(0)->IsBindPose());
        EXPECT_FALSE(read->GetPose(1)->IsBindPose());
        // The third argument of Add when the pose was built: true for this pose's matrix, so the
        // flag must come back with it.
        EXPECT_TRUE(read->GetPose(1)->IsLocalMatrix(0));
        // Element 12 is row 3, column 0, and element 13 in the next check is row 3, column 1,
        // matching the cells set while building.
        EXPECT_EQ(static_cast<const double*>(*read->GetPose(0)->GetMatrix(0))[12], 4.0);
        EXPECT_EQ(static_cast<const double*>(*read->GetPose(1)->GetMatrix(0))[13], -2.0);
        ASSERT_NE(read->GetSceneInfo(), nullptr);
        EXPECT_STREQ(read->GetSceneInfo()->title.Buffer(), "Title");

        // Global settings.
        NZynSceneLightSettings* light = read->GetLightSettings();
        EXPECT_EQ(light->GetAmbientColor()[1], 0.5);
        EXPECT_TRUE(light->GetFogEnable());
        EXPECT_EQ(light->GetFogDensity(), 0.125);
        ASSERT_EQ(light->GetShadowPlaneCount(), 1);
        EXPECT_EQ(light->GetShadowPlane(0)->origin[0], 1.0);
        NZynGlobalTimeSettings* time = read->GetGlobalTimeSettings();
        EXPECT_EQ(time->GetTimeMode(), scene->GetGlobalTimeSettings()->GetTimeMode());
        EXPECT_EQ(time->GetTimeProtocol(), 0);
        EXPECT_EQ(time->GetSnapOnFrames(), 2u);
        ASSERT_EQ(time->GetTimeMarkerCount(), 2);
        EXPECT_STREQ(time->GetTimeMarker(1)->name.Buffer(), "Loop");
        EXPECT_EQ(time->GetTimeMarker(1)->time.GetTicks(), 3 * Second);
        EXPECT_EQ(time->GetTimeMarker(1)->loop, 1);
        EXPECT_EQ(time->GetCurrentTimeMarker(), 1);
        EXPECT_STREQ(read->GetGlobalCameraSettings()->GetDefaultCamera(), "Producer Top");
        EXPECT_EQ(read->GetGlobalCameraSettings()->GetDefaultViewingMode(), 2);
    }
}

// The blocks' constant fields and the required links, field by field through the field reader.
TEST_F(WriterZyn5SceneTest, SceneLevelFieldTables) {
    // The same scene as in the read-back test, but looked at through its records, so a value that
    // writer and reader both got wrong in the same way would still show.
    BuildSceneLevel();
    Bytes image = WriteLegacyImage(NSceneWriter::ModeBinary);
    std::unique_ptr<FieldTree> tree = TreeOfImage(image);
    ASSERT_NE(tree, nullptr);
    using V = std::vector<std::string>;
    const FieldTree::Entry* actorEntry = tree->Find("ACTOR", 0);
    ASSERT_NE(actorEntry, nullptr);
    const FieldTree* actorBlock = actorEntry->block.get();
    EXPECT_EQ(ValuesAt(actorBlock, {"ACTIVE"}), V{"1"});
    // The index -1 stands for no set, while the 0 expected below refers to the first and sole
    // marker set of the scene.
    EXPECT_EQ(ValuesAt(actorBlock, {"OUTPUTMARKERSETINDEX"}), V{"-1"});
    EXPECT_EQ(ValuesAt(actorBlock, {"MARKERSETINDEX"}), V{"0"});
    // Numbers are compared as text with up to 17 significant digits. 0.4 has no exact binary form
    // and so appears as 0.40000000000000002, whereas 0.5 stays short.
    EXPECT_EQ(ValuesAt(actorBlock, {"Properties", "MeshColor"}),
              (V{"0.40000000000000002", "0.40000000000000002", "0.5"}));
    EXPECT_EQ(ValuesAt(actorBlock, {"Properties", "MarkerSize"}), V{"100"});
    // Counts by asking for one instance after the other until none is found, as the tree is
    // searched by name and position.
    int scales = 0;
    while (actorBlock->Find("NODESCALE", static_cast<size_t>(scales)) != nullptr) {
        ++scales;
    }
    EXPECT_EQ(scales, ActorNodeCount);

    const FieldTree::Entry* characterEntry = tree->Find("CHARACTER", 0);
    ASSERT_NE(characterEntry, nullptr);
    const FieldTree* characterBlock = characterEntry->block.get();
    EXPECT_EQ(ValuesAt(characterBlock, {"CHARACTERIZE"}), V{"1"});
    // The input is the actor, so ACTORINDEX holds a real index and CHARACTERINDEX holds -1.
    EXPECT_EQ(ValuesAt(characterBlock, {"INPUTOUTPUTTYPE"}), V{"0"});
    EXPECT_EQ(ValuesAt(characterBlock, {"ACTORINDEX"}), V{"0"});
    EXPECT_EQ(ValuesAt(characterBlock, {"CHARACTERINDEX"}), V{"-1"});
    // An unset single link is still written, with default offsets.
    EXPECT_EQ(ValuesAt(characterBlock, {"LEFT_FLOOR", "SOFFSETY"}), V{"1"});
    // ValuesAt gives an empty list when a record on the path is absent, so an empty expectation
    // here means that the unset link names no model.
    EXPECT_EQ(ValuesAt(characterBlock, {"LEFT_FLOOR", "MODEL"}), V{});
    const FieldTree::Entry* filterSet = characterBlock->Find("FILTERSET", 0);
    ASSERT_NE(filterSet, nullptr);
    int params = 0;
    // The loop ends at the first missing PARAM. Names are compared at the same position, so the
    // order of the parameters is checked along with their number.
    while (const FieldTree::Entry* param = filterSet->block->Find("PARAM", static_cast<size_t>(params))) {
        EXPECT_EQ(ValuesAt(param->block.get(), {"NAME"}), V{character->GetParameters().GetName(params)});
        ++params;
    }
    EXPECT_EQ(params, character->GetParameters().GetCount());
    EXPECT_NE(characterBlock->Find("GAMEMODEPARENT", 0), nullptr);
    const FieldTree::Entry* controlSet = characterBlock->Find("GA_CONTROLSET", 0);
    ASSERT_NE(controlSet, nullptr);
    EXPECT_EQ(ValuesAt(controlSet->block.get(), {"TYPE"}), V{"1"});
    // The path takes the first EFFECTOR and the first LINK in it, which is effector 0 with its
    // node "Hips".
    EXPECT_EQ(ValuesAt(controlSet->block.get(), {"EFFECTOR", "LINK", "MODEL"}), V{"Hips"});
    EXPECT_EQ(controlSet->block->Find("PROPS", 0), nullptr);

    // Constraints: the character, then the actor.
    const FieldTree::Entry* constraints = tree->Find("Constraints", 0);
    ASSERT_NE(constraints, nullptr);
    EXPECT_EQ(ValuesAt(constraints->block.get(), {"Version"}), V{"4"});
    const FieldTree::Entry* group = constraints->block->Find("Group", 0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(ValueTexts(group), V{"Constraint Group"});
    const FieldTree::Entry* first = group->block->Find("Constraint", 0);
    // Positions matter: instance 0 must be the character and instance 1 the actor.
    const FieldTree::Entry* second = group->block->Find("Constraint", 1);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_EQ(ValueTexts(first), V{character->GetName()});
    EXPECT_EQ(ValuesAt(first->block.get(), {"Flags"}), V{"Active"});
    EXPECT_EQ(ValuesAt(first->block.get(), {"MultiLayer"}), V{"1"});
    EXPECT_EQ(ValuesAt(second->block.get(), {"Type"}), V{"Actor"});
    // Only the character's constraint is marked active; the actor's entry is expected without flag
    // values.
    EXPECT_EQ(ValuesAt(second->block.get(), {"Flags"}), V{});

    // Gobos: each once, the lights that carry one.
    const FieldTree::Entry* gobos = tree->Find("GoboManager", 0);
    ASSERT_NE(gobos, nullptr);
    EXPECT_EQ(ValuesAt(gobos->block.get(), {"Gobo", "Version"}), V{"250"});
    // Finding instance 1 and not instance 2 means exactly two gobos. For the lights, instance 2
    // must exist, as three lights carry a gobo while two of them share one.
    EXPECT_NE(gobos->block->Find("Gobo", 1), nullptr);
    EXPECT_EQ(gobos->block->Find("Gobo", 2), nullptr);
    EXPECT_NE(gobos->block->Find("LightGobo", 2), nullptr);

    // Settings: the seven producer cameras, then the time fields.
    const FieldTree::Entry* settings = tree->Find("Settings", 0);
    ASSERT_NE(settings, nullptr);
    // Takes the names in table order, so the camera blocks must be complete and in the same
    // sequence.
    for (size_t i = 0; i < std::size(ZynScene::ProducerCameraNames); ++i) {
        const FieldTree::Entry* camera = settings->block->Find("Camera", i);
        ASSERT_NE(camera, nullptr) << i;
        EXPECT_EQ(ValueTexts(camera), V{ZynScene::ProducerCameraNames[i]});
        EXPECT_EQ(ValuesAt(camera->block.get(), {"Version"}), V{"194"});
    }
    // The current time marker set while building, index 1, which the TimeMarker check below shows
    // to exist.
    EXPECT_EQ(ValuesAt(settings->block.get(), {"ReferenceTimeIndex"}), V{"1"});
    EXPECT_NE(settings->block->Find("TimeMarker", 1), nullptr);
    // The producer cameras stay with the settings.
    for (int view = 0; view < NZynGlobalCameraSettings::ProducerCount; ++view) {
        // No producer camera may still be attached to a node once the image has been written,
        // otherwise the scene would have been changed by writing it.
        EXPECT_EQ(scene->GetGlobalCameraSettings()->GetProducerCamera(view)->GetNode(), nullptr);
    }
}

// Media: each path once, names made unique with numbers, textures and camera backgrounds named after their
// entries; the summary counts them; the read scene finds its files again.
TEST_F(WriterZyn5SceneTest, MediaNamesEntriesAndCount) {
    // The textures are registered directly, without a mesh that uses them, so the media list has
    // to be gathered from the registry.
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    // Traced in order: a/wood.tif takes "wood"; b/wood.tif finds it taken and becomes "wood1"; the
    // repeated path shares "wood"; c/wood1.tif finds "wood1" taken and becomes "wood11"; the empty
    // name gets no entry.
    const char* files[] = {"/maps/a/wood.tif", "/maps/b/wood.tif", "/maps/a/wood.tif", "/maps/c/wood1.tif",
                           ""};
    std::vector<NZynTexture*> textures;
    for (size_t i = 0; i < std::size(files); ++i) {
        NZynTexture* texture = manager->CreateTexture(("T" + std::to_string(i)).c_str());
        texture->SetFileName(files[i]);
        registry->AddTexture(texture);
        textures.push_back(texture);
    }
    NZynNode* cameraNode = AddNode("Cam");
    auto* camera = manager->CreateCamera();
    cameraNode->SetNodeAttribute(camera);
    // A different path from the textures' files, so it needs an entry of its own although its base
    // name is "wood" again.
    camera->SetBackgroundFileName("/plates/wood");
    Bytes image = WriteLegacyImage(NSceneWriter::ModeBinary);
    // One expected name for each texture above, by position. The repeated path has the same name
    // twice and the empty file name an empty one.
    const std::vector<std::string> expected = {"wood", "wood1", "wood", "wood11", ""};
    // The names are read from the textures of the written scene: writing stores the media names on
    // the objects themselves.
    for (size_t i = 0; i < textures.size(); ++i) {
        EXPECT_STREQ(textures[i]->GetMediaName().Buffer(), expected[i].c_str()) << i;
    }
    // "wood" without extension is taken by the textures: the background gets the next free number.
    EXPECT_STREQ(camera->GetBackgroundMediaName(), "wood2");
    std::unique_ptr<FieldTree> tree = TreeOfImage(image);
    ASSERT_NE(tree, nullptr);
    const FieldTree::Entry* media = tree->Find("Media", 0);
    ASSERT_NE(media, nullptr);
    const FieldTree::Entry* list = media->block->Find("Video", 0);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    // The condition declares the entry and ends the loop at the first position that has none, so
    // the names are gathered in file order.
    for (size_t i = 0; const FieldTree::Entry* entry = list->block->Find("Video", i); ++i) {
        names.push_back(ValueTexts(entry).at(0));
        EXPECT_EQ(ValuesAt(entry->block.get(), {"Type"}), std::vector<std::string>{"Clip"});
    }
    // Five textures and one background make six candidates; the repeated path and the empty file
    // name drop out, which leaves four. The background comes after the textures.
    EXPECT_EQ(names, (std::vector<std::string>{"wood", "wood1", "wood11", "wood2"}));
    // Section 1 of the image holds the summary; the records checked so far came from section 0.
    std::unique_ptr<FieldTree> summary = TreeOfImage(image, 1);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(ValuesAt(summary.get(), {"Summary", "ContentCount", "Media"}), std::vector<std::string>{"4"});

    // Without the textures flag: no media, a count of 0.
    options->SetFlag(NStreamOptionsZyn::TexturesFlag, false);
    // Written from the same scene, whose textures already bear media names from the first pass.
    // The flag alone must keep the block out.
    Bytes bare = WriteLegacyImage(NSceneWriter::ModeBinary);
    tree = TreeOfImage(bare);
    EXPECT_EQ(tree->Find("Media", 0), nullptr);
    summary = TreeOfImage(bare, 1);
    EXPECT_EQ(ValuesAt(summary.get(), {"Summary", "ContentCount", "Media"}), std::vector<std::string>{"0"});
}

// Embedded media (binary files) carry the file's bytes; the read scene gets a file of the same content.
TEST_F(WriterZyn5SceneTest, EmbeddedMediaContent) {
    // The folder object has to stay in scope while images are written, because the media file is
    // read from it at that time.
    TempFolder folder;
    const std::filesystem::path file = folder.File("plate.raw");
    // Plain text followed by control bytes, which no image decoder would accept: the content has
    // to be carried as raw bytes.
    const std::string bytes = "not an image\x01\x02\x03";
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before the writer opens it.
    std::ofstream(file, std::ios::binary) << bytes;
    NZynTexture* texture = manager->CreateTexture("Plate");
    texture->SetFileName(file.string().c_str());
    scene->GetSceneRegistry()->AddTexture(texture);
    options->SetFlag(NStreamOptionsZyn::EmbedMediaFlag, true);
    Bytes image = WriteLegacyImage(NSceneWriter::ModeBinary);
    std::unique_ptr<FieldTree> tree = TreeOfImage(image);
    ASSERT_NE(tree, nullptr);
    // Two levels share a name: the "Media" block holds a "Video" list, and the entries of that
    // list are called "Video" too.
    const FieldTree::Entry* entry = tree->Find("Media", 0)->block->Find("Video", 0)->block->Find("Video", 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(ValuesAt(entry->block.get(), {"Version"}), std::vector<std::string>{"101"});
    EXPECT_NE(entry->block->Find("Content", 0), nullptr);
    // ASCII files carry names only.
    Bytes ascii = WriteLegacyImage(NSceneWriter::ModeAscii);
    const std::string text(ascii.begin(), ascii.end());
    // The search covers the whole text, so a longer name such as ContentCount would fail it as
    // well as an embedded Content record.
    EXPECT_EQ(text.find("Content"), std::string::npos);
    EXPECT_NE(text.find("plate.raw"), std::string::npos);
}

// The "Model" block: version, the animated lists (transforms always, the attribute's kind when animated, user
// properties) and the user property blocks.
TEST_F(WriterZyn5SceneTest, ModelAnimatedAndUserProperties) {
    // The three nodes are added in this order and their "Model" blocks are then taken as 0, 1 and
    // 2.
    NZynNode* lamp = AddLight("Lamp");
    NZynNode* plain = AddNullNode("Plain");
    // Written right after "Plain": none of its user properties may carry over.
    AddNullNode("Tail");
    NZynProperty* handle = manager->CreatePropertyHandle("Weight (Real)", "Real", "");
    ASSERT_NE(handle, nullptr);
    // Both flags are wanted: the property is expected as a UserProperty block and also in the list
    // of animated channels.
    handle->SetFlag(HandleFlagUser | HandleFlagAnimatable, true);
    plain->AddPropertyHandle(handle);
    // A finite lower limit and an infinite upper one. The file is expected to hold Min with -1 and
    // no value for Max, so an open limit is not written as a number.
    handle->SetMinMax(-1.0, HUGE_VAL);
    ASSERT_TRUE(scene->AddTake("Walk"));
    // Take node 1 belongs to the take just added. The key goes there and the default take stays
    // without one.
    lamp->SetCurrentTakeNode(1);
    NFCurveNode* intensity =
        lamp->GetCurrentTakeNode()->GetRootCurveNode()->Find(NZynLight::ChannelIntensity);
    ASSERT_NE(intensity, nullptr);
    NFCurveKey key;
    // A single key is enough to count the channel as animated.
    key.Set(NTime(Second), 50.0f);
    intensity->FCurveGet()->KeyAdd(NTime(Second), key);
    // The node is back on take node 0 before writing. "Intensity" must be listed all the same, so
    // the search for keys cannot stop at the current take.
    lamp->SetCurrentTakeNode(0);
    Bytes image = WriteLegacyImage(NSceneWriter::ModeBinary);
    std::unique_ptr<FieldTree> tree = TreeOfImage(image);
    ASSERT_NE(tree, nullptr);
    using V = std::vector<std::string>;
    const FieldTree* lampBlock = ModelBlockOf(tree.get(), 0);
    const FieldTree* plainBlock = ModelBlockOf(tree.get(), 1);
    ASSERT_TRUE(lampBlock != nullptr && plainBlock != nullptr);
    EXPECT_EQ(ValuesAt(lampBlock, {"Version"}), V{"194"});
    // Two lists run side by side, property names here and channel names in the next check, and
    // their entries must match by position.
    EXPECT_EQ(ValuesAt(lampBlock, {"AnimatedProperty"}),
              (V{"mTranslationProperty", "mRotationProperty", "mScalingProperty", "mIntensity"}));
    EXPECT_EQ(ValuesAt(lampBlock, {"Animated"}),
              (V{"Lcl Translation", "Lcl Rotation", "Lcl Scaling", "Intensity"}));
    // The transforms are listed although this node has no keys at all. "Weight" follows under its
    // name without the "(Real)" suffix.
    EXPECT_EQ(ValuesAt(plainBlock, {"Animated"}),
              (V{"Lcl Translation", "Lcl Rotation", "Lcl Scaling", "Weight"}));
    EXPECT_EQ(ValuesAt(plainBlock, {"UserProperty", "Name"}), V{"Weight"});
    EXPECT_EQ(ValuesAt(plainBlock, {"UserProperty", "Type"}), V{"Real"});
    EXPECT_EQ(ValuesAt(plainBlock, {"UserProperty", "Label"}), V{"Weight (Real)"});
    EXPECT_EQ(ValuesAt(plainBlock, {"UserProperty", "Min"}), V{"-1"});
    EXPECT_EQ(ValuesAt(plainBlock, {"UserProperty", "Max"}), V{});
    const FieldTree* tailBlock = ModelBlockOf(tree.get(), 2);
    ASSERT_NE(tailBlock, nullptr);
    // The node written just before had a user property. A list that was not cleared between nodes
    // would show "Weight" here as a fourth entry.
    EXPECT_EQ(ValuesAt(tailBlock, {"Animated"}), (V{"Lcl Translation", "Lcl Rotation", "Lcl Scaling"}));
    EXPECT_EQ(tailBlock->Find("UserProperty", 0), nullptr);
    // Read back: the user property is there again under its full name.
    LegacySceneRead back(image);
    ASSERT_TRUE(back.readOk);
    NZynNode* readPlain = FindNode(back.scene, "Plain");
    ASSERT_NE(readPlain, nullptr);
    // The short name is used inside the file for channels; the label keeps the full one, and the
    // property must be found by that.
    NZynProperty* readHandle = readPlain->FindPropertyHandleByName("Weight (Real)");
    ASSERT_NE(readHandle, nullptr);
    EXPECT_EQ(readHandle->GetMin(), -1.0);
}

// Formatted user property names: one known suffix cut at most, only at the end.
TEST(WriterZyn5Names, UserPropertyNames) {
    // Pairs of a name and its expected form. "A (Real) (Bool)" loses one suffix and keeps the
    // other, "Mid (Real) end" has its suffix in the middle and stays, and "(Real)" stays because
    // nothing would be left before the suffix.
    const std::vector<std::pair<std::string, std::string>> cases = {{"Weight (Real)", "Weight"},
                                                                    {"Flag (Bool)", "Flag"},
                                                                    {"A (Real) (Bool)", "A (Real)"},
                                                                    {"Tint (Color)", "Tint"},
                                                                    {"Count (Integer)", "Count"},
                                                                    {"Dir (Vector)", "Dir"},
                                                                    {"Mid (Real) end", "Mid (Real) end"},
                                                                    {"Plain", "Plain"},
                                                                    {"(Real)", "(Real)"},
                                                                    {"", ""}};
    for (const auto& [name, formatted] : cases) {
        EXPECT_EQ(NWriterZyn5::FormatUserPropertyName(name.c_str()), formatted) << name;
    }
}

// Look-at rotations: written only when they differ from zero by more than the tolerance, a rotation that the
// 180-degree flip makes zero counting as zero.
TEST(WriterZyn5Names, RotationDiffersFromZero) {
    // One rotation in degrees with the answer expected for it.
    struct Case {
        NZynVector4 rotation;
        bool differs;
    };
    // The entries 5e-7 and 2e-6 lie on either side of the tolerance. Half a turn about each of the
    // three axes combines to no rotation, since the signs (+,-,-), (-,+,-) and (-,-,+) multiply to
    // (+,+,+). A half turn about one axis alone is a real rotation.
    const Case cases[] = {{NZynVector4(0, 0, 0, 0), false},         {NZynVector4(5e-7, -5e-7, 0, 0), false},
                          {NZynVector4(2e-6, 0, 0, 0), true},       {NZynVector4(180, 180, 180, 0), false},
                          {NZynVector4(-180, 180, -180, 0), false}, {NZynVector4(0, 0, 90, 0), true},
                          {NZynVector4(180, 0, 0, 0), true}};
    for (const Case& c : cases) {
        EXPECT_EQ(NWriterZyn5::RotationDiffersFromZero(c.rotation, NWriterZyn5::RotationTolerance), c.differs)
            << c.rotation[0] << " " << c.rotation[1] << " " << c.rotation[2];
    }
}

// Look-at fields: rotations only with a target and only when not zero; the up-vector model on its own.
TEST_F(WriterZyn5SceneTest, LookAtFields) {
    // Created first, so the blocks of "Aim" and "Up" are the models at positions 1 and 2.
    NZynNode* target = AddNullNode("Target");
    NZynNode* aim = AddNullNode("Aim");
    NZynNode* up = AddNullNode("Up");
    aim->SetTarget(target);
    // There is a target, but 1e-7 is below the tolerance, so the field must be left out as zero.
    aim->SetPostTargetRotation(NZynVector4(1e-7, 0.0, 0.0, 0.0));
    aim->SetUpTargetRotation(NZynVector4(0.0, 45.0, 0.0, 0.0));
    up->SetUpVectorTarget(target);
    // The reverse case: 10 degrees is well above the tolerance, but this node has an up-vector
    // model and no target, so the rotation must not be written.
    up->SetPostTargetRotation(NZynVector4(10.0, 0.0, 0.0, 0.0));
    std::unique_ptr<FieldTree> tree = TreeOfImage(WriteLegacyImage(NSceneWriter::ModeBinary));
    ASSERT_NE(tree, nullptr);
    using V = std::vector<std::string>;
    const FieldTree* aimBlock = ModelBlockOf(tree.get(), 1);
    const FieldTree* upBlock = ModelBlockOf(tree.get(), 2);
    EXPECT_EQ(ValuesAt(aimBlock, {"LookAtModel"}), V{target->GetName()});
    EXPECT_EQ(ValuesAt(aimBlock, {"PostTargetRotation"}), V{});
    // Once a rotation is written it has all three components, the zero ones included.
    EXPECT_EQ(ValuesAt(aimBlock, {"UpTargetRotation"}), (V{"0", "45", "0"}));
    EXPECT_EQ(ValuesAt(upBlock, {"PostTargetRotation"}), V{});
    EXPECT_EQ(ValuesAt(upBlock, {"UpVectorModel"}), V{target->GetName()});
}

// Takes: the switcher's block comes first; a material's shininess curve is written on the file's scale and
// read back equal within single precision, the scene's own keys untouched.
TEST_F(WriterZyn5SceneTest, SwitcherFirstAndShininessScale) {
    // The material needs a mesh to hang on. One triangle is enough, and its control points are
    // never given coordinates.
    NZynMesh* mesh = manager->CreateMesh();
    NZynNode* meshNode = AddNode("Shiny");
    meshNode->SetNodeAttribute(mesh);
    mesh->InitControlPoints(3);
    mesh->BeginPolygon();
    for (int v : {0, 1, 2}) {
        mesh->AddPolygon(v);
    }
    NZynMaterial* material = manager->CreateMaterial("Gloss");
    material->SetDefaultShininess(0.5);
    mesh->AddMaterial(material);
    // Called after the material has been added, so that the layer's materials and the node are
    // joined before the scene is written.
    scene->ConnectLayerMaterials();
    ASSERT_TRUE(scene->AddTake("Walk"));
    material->SetCurrentTakeNode(1);
    NFCurveNode* shininess =
        material->GetCurrentTakeNode()->GetRootCurveNode()->Find(ZynScene::MaterialShininess);
    ASSERT_NE(shininess, nullptr);
    NFCurveKey key;
    // Two keys, 64 at one second and 100 at two. With two values a wrong scale factor is seen at
    // both ends, not just at one point.
    key.Set(NTime(Second), 64.0f);
    shininess->FCurveGet()->KeyAdd(NTime(Second), key);
    key.Set(NTime(2 * Second), 100.0f);
    shininess->FCurveGet()->KeyAdd(NTime(2 * Second), key);
    // Key 1 is the later one, with the value 100. It is remembered to show that the conversion to
    // the file's scale does not stay in the scene.
    const float before = shininess->FCurveGet()->KeyGet(1).GetValue();
    NZynNode* switcher = scene->GetCameraSwitcher();
    ASSERT_NE(switcher, nullptr);
    for (NSceneWriter::Mode mode : {NSceneWriter::ModeBinary, NSceneWriter::ModeAscii}) {
        SCOPED_TRACE(mode == NSceneWriter::ModeAscii ? "ascii" : "binary");
        Bytes image = WriteLegacyImage(mode);
        // An exact comparison made after each write. A scale applied to the scene's own curve and
        // then undone with rounding would fail here.
        EXPECT_EQ(shininess->FCurveGet()->KeyGet(1).GetValue(), before);
        if (mode == NSceneWriter::ModeBinary) {
            std::unique_ptr<FieldTree> tree = TreeOfImage(image);
            ASSERT_NE(tree, nullptr);
            // The first model of the first take; both lookups use position 0, as the order in the
            // file is what is being tested.
            const FieldTree::Entry* take = tree->Find("Takes", 0)->block->Find("Take", 0);
            ASSERT_NE(take, nullptr);
            const FieldTree::Entry* firstModel = take->block->Find("Model", 0);
            ASSERT_NE(firstModel, nullptr);
            EXPECT_EQ(ValueTexts(firstModel), std::vector<std::string>{switcher->GetName()});
        }
        LegacySceneRead back(image);
        ASSERT_TRUE(back.readOk);
        NZynMaterial* readMaterial = back.scene->GetSceneRegistry()->FindMaterial(material->GetName());
        ASSERT_NE(readMaterial, nullptr);
        int walk = -1;
        // The take is looked up by name, because its position in the read material is not
        // something this test relies on.
        for (int i = 0; i < readMaterial->GetTakeNodeCount(); ++i) {
            // The string_view makes this a comparison of characters; comparing the two pointers
            // would say nothing about the names.
            if (std::string_view(readMaterial->GetTakeNodeName(i)) == "Walk") {
                walk = i;
            }
        }
        ASSERT_GE(walk, 0);
        NFCurveNode* readCurve =
            readMaterial->GetTakeNode(walk)->GetRootCurveNode()->Find(ZynScene::MaterialShininess);
        ASSERT_NE(readCurve, nullptr);
        ASSERT_EQ(readCurve->FCurveGet()->KeyGetCount(), 2);
        for (int i = 0; i < 2; ++i) {
            const float expected = shininess->FCurveGet()->KeyGet(i).GetValue();
            // A relative margin: about 0.00064 for the value 64 and 0.001 for 100. That leaves
            // room for the rounding of a scale applied on writing and taken back on reading.
            EXPECT_NEAR(readCurve->FCurveGet()->KeyGet(i).GetValue(), expected, 1e-5 * expected) << i;
        }
    }
}

// Motion options write models, takes and the summary, and the persistence block when poses exist.
TEST_F(WriterZyn5SceneTest, MotionOptionsWriteModelsAndTakes) {
    // The scene has gobos, a marker set, an actor and a character, so the absence of those blocks
    // below is due to the options and not to an empty scene.
    BuildSceneLevel();
    std::unique_ptr<NStreamOptionsMotion> motion(NStreamOptionsMotion::Create());
    ASSERT_NE(motion, nullptr);
    bool written = false;
    // The motion options go in as the last argument and replace the fixture's own options for this
    // image.
    Bytes image =
        WriteLegacyImage(NSceneWriter::ModeBinary, SIZE_MAX, &written, nullptr, nullptr, false, motion.get());
    ASSERT_TRUE(written);
    std::unique_ptr<FieldTree> tree = TreeOfImage(image);
    ASSERT_NE(tree, nullptr);
    for (const char* absent : {"Media", "GoboManager", "MARKERSET", "ACTOR", "CHARACTER", "Constraints",
                               "Settings", "RendererSetting", "AmbientRenderSettings"}) {
        EXPECT_EQ(tree->Find(absent, 0), nullptr) << absent;
    }
    // The scene built above has two poses, which is why the persistence block is expected here in
    // addition to models and takes.
    for (const char* present : {"Model", "Takes", "SceneGenericPersistence"}) {
        EXPECT_NE(tree->Find(present, 0), nullptr) << present;
    }
    EXPECT_NE(TreeOfImage(image, 1), nullptr);
}

// Every attribute kind of the version-5 layout in one file with the scene-level blocks: a skeleton, a camera
// with a background, a light, a mesh with a material, a texture, a skin cluster and a shape, a NURBS
// surface, a patch and a marker, keyed in two takes beside the switcher's camera numbers and a material's
// shininess.
class WriterZyn5WholeFileTest : public WriterZyn5SceneTest {
public:
    // Keys the channel at the path of the object's take node of that index (two keys, a second apart).
    static void KeyChannel(NZynTakeNodeContainer* object, int take, const char* path, float first,
                           float second) {
        // Channels are reached through the current take node, so it has to be switched first. The
        // caller's object needs a take node of that index, which means the takes are added
        // beforehand.
        object->SetCurrentTakeNode(take);
        NFCurveNode* root = object->GetCurrentTakeNode()->GetRootCurveNode();
        NFCurveNode* channel = root != nullptr ? root->Find(path) : nullptr;
        // A fatal check leaves this function alone and not the test that called it, and the later
        // lines of the caller still run.
        ASSERT_NE(channel, nullptr) << path;
        ASSERT_NE(channel->FCurveGet(), nullptr) << path;
        // Pairs of a time in seconds and a value, so the keys land at Second and at 2 * Second.
        for (auto [seconds, value] : {std::pair{1, first}, std::pair{2, second}}) {
            NFCurveKey key;
            key.Set(NTime(seconds * Second), value);
            channel->FCurveGet()->KeyAdd(NTime(seconds * Second), key);
        }
        // Puts the object back on take node 0, so that keying several objects in a row leaves them
        // in the same state.
        object->SetCurrentTakeNode(0);
    }

    void BuildEveryKind() {
        // Comes first, so that its nodes stand before "rig" among the root's children and the
        // pointers it sets are ready for use.
        BuildSceneLevel();
        // "rig" comes after the scene-level nodes in name order; below it the children keep file order.
        NZynNode* rig = AddNullNode("rig");
        NZynSkeleton* rootBone = manager->CreateSkeleton();
        rootBone->SetSkeletonType(NZynSkeleton::SkeletonRoot);
        bone = AddNode("Bone", rig);
        bone->SetNodeAttribute(rootBone);
        NZynSkeleton* limb = manager->CreateSkeleton();
        limb->SetSkeletonType(NZynSkeleton::SkeletonLimbNode);
        // Below the root bone, so the skeleton is nested two levels under "rig". The skin cluster
        // is linked to this node later.
        NZynNode* forearm = AddNode("Forearm", bone);
        forearm->SetNodeAttribute(limb);
        limb->SetSize(150.0);
        forearm->SetDefaultT(NZynVector4(0.0, 2.0, 0.0, 0.0));

        camera = manager->CreateCamera();
        cameraNode = AddNode("Camera", rig);
        cameraNode->SetNodeAttribute(camera);
        camera->SetFocalLength(50.0);
        camera->SetNearPlane(2.5);
        // Same file name as the mesh texture but in another folder, which forces two media entries
        // with different names.
        camera->SetBackgroundFileName("/plates/wood.tif");
        NZynLight* light = manager->CreateLight();
        lightNode = AddNode("Lamp", rig);
        lightNode->SetNodeAttribute(light);
        light->SetLightType(2);
        light->SetCastLight(false);
        // A gobo named as the manager makes it, without the kind prefix.
        light->SetGobo(manager->CreateGobo("Slats"));
        NZynMarker* marker = manager->CreateMarker();
        AddNode("Marker", rig)->SetNodeAttribute(marker);
        // The marker kind whose colour is written twice in this layout; the test looks for that
        // extra channel.
        marker->SetMarkerType(NZynMarker::MarkerOptical);

        mesh = manager->CreateMesh();
        meshNode = AddNode("Skin", rig);
        meshNode->SetNodeAttribute(mesh);
        // Six points in two rows. The weights, the shape and the texture coordinates below are all
        // given for this number of points.
        mesh->InitControlPoints(6);
        for (int i = 0; i < 6; ++i) {
            // i / 2 is an integer division and gives the column, i % 2 the row: point 5 lies at
            // (2, 1, 1.25). The z values make the points differ in depth too.
            mesh->GetControlPoints()[i] = NZynVector4(i / 2, i % 2, 0.25 * i, 0.0);
        }
        for (int q = 0; q < 2; ++q) {
            mesh->BeginPolygon();
            // Walks around each quad: 0, 1, 3, 2 for the first and 2, 3, 5, 4 for the second,
            // which share the edge from 2 to 3.
            for (int v : {2 * q, 2 * q + 1, 2 * q + 3, 2 * q + 2}) {
                mesh->AddPolygon(v);
            }
        }
        mesh->AddMaterial(ExactLegacyMaterial(manager, "Gloss"));
        mesh->AddMaterial(ExactLegacyMaterial(manager, "Matte"));
        // Taken right after both materials are added: this is "Gloss", whose shininess is keyed
        // further down and checked by the test.
        material = mesh->GetMaterial(0, 0);
        // The indices are crossed on purpose for the check: polygon 0 uses "Matte" and polygon 1
        // "Gloss". Materials assigned in plain order would not match.
        SetIndexed(*mesh->GetLayer(0)->GetMaterials(), MappingByPolygon, ReferenceIndexToDirect, {1, 0});
        texture = manager->CreateTexture("Grain");
        texture->SetFileName("/maps/wood.tif");
        texture->SetUVScaling(NZynVector2(2.0, 0.5));
        mesh->AddTexture(texture);
        // Both polygons use the single texture, so both indices are 0.
        SetIndexed(*mesh->GetLayer(0)->GetTextures(), MappingByPolygon, ReferenceIndexToDirect, {0, 0});
        NZynLayerElementUV* uvs = mesh->GetLayer(0)->GetOrCreateUVs();
        // One coordinate pair for each control point with no index array, so the direct array must
        // get exactly six entries.
        uvs->SetMappingMode(MappingByVertice);
        uvs->SetReferenceMode(ReferenceDirect);
        for (int i = 0; i < 6; ++i) {
            // Follows the layout of the points: point 5 is in column 2 and row 1 and gets (0.5,
            // 1).
            uvs->GetDirectArray().Add(NZynVector2(0.25 * (i / 2), i % 2));
        }
        NZynCluster* cluster = manager->CreateCluster();
        cluster->SetLink(forearm);
        // Indices refer to the mesh's control points and must stay below 6. The two weights
        // differ, so an exchange of them is noticed.
        cluster->AddControlPointIndex(1, 0.25);
        cluster->AddControlPointIndex(4, 0.75);
        cluster->SetTransformLinkTranslation(NZynVector4(1.0, 2.0, 3.0, 1.0));
        mesh->AddCluster(cluster);
        NZynShape* shape = manager->CreateShape();
        // A shape here has as many points as its mesh, because it holds full positions and not
        // offsets.
        shape->InitControlPoints(6);
        for (int i = 0; i < 6; ++i) {
            shape->GetControlPoints()[i] = mesh->GetControlPoints()[i];
        }
        // One point is moved so that the shape differs from the mesh: the z of point 3 goes from
        // 0.75 to 1.25.
        shape->GetControlPoints()[3][2] += 0.5;
        mesh->AddShape(shape, "Bulge");

        NZynNurb* surface = manager->CreateNurb();
        AddNode("Surface", rig)->SetNodeAttribute(surface);
        surface->SetOrder(3, 2);
        // Four by three points, which is the 12 that the loop below fills. The counts are no
        // smaller than the orders 3 and 2 set before.
        surface->InitControlPoints(4, 0, 3, 0);
        for (int i = 0; i < 12; ++i) {
            // The fourth component runs from 0.5 to 11.5 and is never zero, and no two points are
            // alike; point 3 is (3, 1.5, -3, 3.5).
            surface->GetControlPoints()[i] = NZynVector4(i, i * 0.5, -i, 0.5 + i);
        }
        // Different values for the two directions, so an exchange of them is seen. The patch below
        // uses 3 and 9 in the same way.
        surface->SetStep(5, 7);
        NZynPatch* patch = manager->CreatePatch();
        AddNode("Patch", rig)->SetNodeAttribute(patch);
        // Four by four points, filled by the 16 passes of the loop below.
        patch->InitControlPoints(4, 0, 4, 3);
        for (int i = 0; i < 16; ++i) {
            patch->GetControlPoints()[i] = NZynVector4(i % 4, i / 4, 0.125 * i, 1.0);
        }
        // Closed in the first direction only, so the two flags cannot be exchanged without a
        // difference.
        patch->SetClosed(true, false);
        patch->SetStep(3, 9);
        // Both connect calls wait until materials and textures are on the mesh and their index
        // arrays are set.
        scene->ConnectLayerMaterials();
        scene->ConnectLayerTextures();

        // Two takes: transforms, a light's intensity, the switcher's camera numbers and the shininess.
        ASSERT_TRUE(scene->AddTake("Walk"));
        // The order of the two AddTake calls fixes the take nodes used below: 1 is "Walk" and 2 is
        // "Run".
        ASSERT_TRUE(scene->AddTake("Run"));
        KeyChannel(forearm, 1, "T/X", 2.5f, -1.0f);
        // The one channel keyed in the second take; the others are in the first. Curves stored
        // under the wrong take would therefore show.
        KeyChannel(rig, 2, "R/Y", 10.0f, 90.0f);
        KeyChannel(lightNode, 1, NZynLight::ChannelIntensity, 50.0f, 100.0f);
        KeyChannel(scene->GetCameraSwitcher(), 1, NZynCameraSwitcher::CameraIndexChannel, 1.0f, 2.0f);
        KeyChannel(material, 1, ZynScene::MaterialShininess, 64.0f, 100.0f);
        // On a take of the file: a scene on "Default" reads back on its first take.
        scene->SetCurrentTake("Run");
    }

    // Set by BuildEveryKind and belonging to the written scene. The test uses the material and
    // texture pointers there as well as the names.
    NZynNode* bone = nullptr;
    NZynNode* cameraNode = nullptr;
    NZynNode* lightNode = nullptr;
    NZynNode* meshNode = nullptr;
    NZynCamera* camera = nullptr;
    NZynMesh* mesh = nullptr;
    NZynMaterial* material = nullptr;
    NZynTexture* texture = nullptr;
};

// The keys of a channel of an object's take node of that name (empty when it is missing).
std::vector<float> KeysOf(NZynTakeNodeContainer* object, const char* take, const char* path) {
    std::vector<float> values;
    // A null object ends the loop at once and gives an empty list, so a missing object shows up as
    // a size mismatch and not as a crash. Take nodes of the same name would have their keys
    // joined.
    for (int i = 0; object != nullptr && i < object->GetTakeNodeCount(); ++i) {
        if (std::string_view(object->GetTakeNodeName(i)) != take) {
            continue;
        }
        NFCurveNode* root = object->GetTakeNode(i)->GetRootCurveNode();
        NFCurveNode* channel = root != nullptr ? root->Find(path) : nullptr;
        NFCurve* curve = channel != nullptr ? channel->FCurveGet() : nullptr;
        // Covers a missing channel and a channel without a curve in the same way: no keys are
        // added. Times are not returned, just the values in key order.
        for (int k = 0; curve != nullptr && k < curve->KeyGetCount(); ++k) {
            values.push_back(curve->KeyGet(k).GetValue());
        }
    }
    return values;
}

// One file holding every attribute kind, the takes and the scene-level blocks reads back equal in binary, in
// ASCII and through a big-endian store: the whole node tree with attributes, geometry, layers, clusters,
// shapes and every take's curves. What this layout does not carry is not compared (generic nodes, take
// details, videos as objects; the scene information reaches the read options).
TEST_F(WriterZyn5WholeFileTest, EveryKindInOneFileReadsBackEqual) {
    // Built once before the loop, so the three encodings are written from the same scene object.
    BuildEveryKind();
    for (const LegacyEncoding& encoding : LegacyEncodings) {
        SCOPED_TRACE(encoding.name);
        bool written = false;
        Bytes image =
            WriteLegacyImage(encoding.mode, SIZE_MAX, &written, nullptr, nullptr, encoding.bigEndian);
        ASSERT_TRUE(written);
        LegacySceneRead back(image);
        ASSERT_TRUE(back.readOk);
        NZynScene* read = back.scene;
        // The marker's colour is written a second time as a "Color" channel for older readers, which the
        // reader keeps in every take beside the marker's own channels: checked, then set aside.
        NZynNode* readMarker = FindNode(read, "Marker");
        ASSERT_NE(readMarker, nullptr);
        // The default take plus "Walk" and "Run".
        ASSERT_EQ(readMarker->GetTakeNodeCount(), 3);
        for (int take = 0; take < readMarker->GetTakeNodeCount(); ++take) {
            NFCurveNode* root = readMarker->GetTakeNode(take)->GetRootCurveNode();
            NFCurveNode* color = root->Find("Color");
            ASSERT_NE(color, nullptr) << take;
            ASSERT_EQ(color->GetChildCount(), 3) << take;
            // Looks at the first colour component alone; the check above has made sure that there
            // are three.
            EXPECT_EQ(color->GetChild(0)->FCurveGet()->GetValue(), 1.0f);
            // Has to happen before the comparison, which would otherwise report this channel as a
            // difference in each take. The pointer must not be used after this call.
            root->RemoveAndDestroyChild(color);
        }
        sceneequality::Tolerance tolerance;
        // Numbers that went through text are compared with the margins meant for ASCII files.
        tolerance.ascii = encoding.mode == NSceneWriter::ModeAscii;
        sceneequality::Drops drops = sceneequality::Version6Drops(tolerance.ascii);
        // Added to the general list of things left out: the scene information is not found on the
        // read scene in this comparison.
        drops.sceneInfo = true;
        std::vector<std::string> differences = sceneequality::CompareScenes(scene, read, tolerance, drops);
        EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);

        // The media list names the texture's file and the camera's background (one file name, two entries).
        auto* readMesh = dynamic_cast<NZynMesh*>(FindNode(read, "Skin")->GetNodeAttribute());
        ASSERT_NE(readMesh, nullptr);
        ASSERT_EQ(readMesh->GetTextureCount(), 1);
        EXPECT_STREQ(readMesh->GetTexture(0)->GetFileName(), "/maps/wood.tif");
        // The name was put on the written texture by the writer. The later check that it is not
        // empty keeps two missing names from passing as equal.
        EXPECT_STREQ(readMesh->GetTexture(0)->GetMediaName().Buffer(), texture->GetMediaName().Buffer());
        auto* readCamera = dynamic_cast<NZynCamera*>(FindNode(read, "Camera")->GetNodeAttribute());
        ASSERT_NE(readCamera, nullptr);
        EXPECT_STREQ(readCamera->GetBackgroundFileName(), "/plates/wood.tif");
        EXPECT_STRNE(texture->GetMediaName().Buffer(), "");

        // Curves the comparison does not reach: the switcher's and the material's (shininess on the file's
        // scale, within single precision).
        EXPECT_EQ(KeysOf(read->GetCameraSwitcher(), "Walk", NZynCameraSwitcher::CameraIndexChannel),
                  (std::vector<float>{1.0f, 2.0f}));
        NZynMaterial* readMaterial = readMesh->GetMaterial(0, 0);
        ASSERT_NE(readMaterial, nullptr);
        const std::vector<float> shininess = KeysOf(readMaterial, "Walk", ZynScene::MaterialShininess);
        ASSERT_EQ(shininess.size(), 2u);
        // A tighter margin than in the shininess test above: 0.000064 for the value 64 and 0.0001
        // for 100.
        EXPECT_NEAR(shininess[0], 64.0f, 64.0f * 1e-6f);
        EXPECT_NEAR(shininess[1], 100.0f, 100.0f * 1e-6f);

        // The scene-level blocks come back beside the models.
        EXPECT_EQ(read->GetMarkerSetCount(), 1);
        EXPECT_EQ(read->GetActorCount(), 1);
        EXPECT_EQ(read->GetCharacterCount(), 1);
        EXPECT_EQ(read->GetPoseCount(), 2);
        EXPECT_EQ(read->GetGlobalTimeSettings()->GetTimeMarkerCount(), 2);
        EXPECT_NE(LightOf(FindNode(read, "L2"))->GetGobo(), nullptr);
        NZynGobo* slats = LightOf(FindNode(read, "Lamp"))->GetGobo();
        ASSERT_NE(slats, nullptr);
        EXPECT_STREQ(slats->GetName(), "Slats");
    }
}

// A character pose's scene, nested in a version-5 file, reads back.
TEST_F(WriterZyn5SceneTest, CharacterPoseNestedReadsBack) {
    AddNullNode("Outer");
    const int index = scene->CreateCharacterPose("Pose::Stance");
    NZynCharacterPose* pose = scene->GetCharacterPose(index);
    ASSERT_NE(pose, nullptr);
    // The pose has a scene of its own. The node below is added to that scene's root, never to the
    // outer one, and the test ends by checking that the two remain apart.
    NZynScene* poseScene = pose->GetScene();
    NZynNode* inner = manager->CreateNode("PoseHips");
    inner->SetNodeAttribute(manager->CreateNull());
    poseScene->GetRootNode()->AddChild(inner);
    inner->SetDefaultT(NZynVector4(1.0, 2.0, 3.0, 0.0));
    for (NSceneWriter::Mode mode : {NSceneWriter::ModeBinary, NSceneWriter::ModeAscii}) {
        Bytes image = WriteLegacyImage(mode);
        LegacySceneRead back(image);
        ASSERT_TRUE(back.readOk);
        ASSERT_EQ(back.scene->GetCharacterPoseCount(), 1);
        // Compared with the pose's scene and not with the outer scene, as the nested scene is the
        // part under test.
        NZynScene* readPose = back.scene->GetCharacterPose(0)->GetScene();
        ASSERT_NE(readPose, nullptr);
        EXPECT_TRUE(sceneequality::CompareScenes(poseScene, readPose, sceneequality::Tolerance{},
                                                 sceneequality::Version6Drops(false))
                        .empty());
        // The outer scene keeps its own model only.
        EXPECT_NE(FindNode(back.scene, "Outer"), nullptr);
        // The nested models must not leak into the outer scene, which would happen if their blocks
        // were read as belonging to the file's own model list.
        EXPECT_EQ(FindNode(back.scene, "PoseHips"), nullptr);
    }
}

// A character pose's scene nested in a version-6 file reads back equal as well (in both encodings).
TEST_F(WriterZyn5SceneTest, CharacterPoseNestedInVersion6FileReadsBack) {
    AddNullNode("Outer");
    NZynCharacterPose* pose = scene->GetCharacterPose(scene->CreateCharacterPose("Pose::Stance"));
    ASSERT_NE(pose, nullptr);
    NZynScene* poseScene = pose->GetScene();
    NZynNode* inner = manager->CreateNode("PoseHips");
    inner->SetNodeAttribute(manager->CreateNull());
    poseScene->GetRootNode()->AddChild(inner);
    // A second level in the nested scene, so the connection between parent and child has to be
    // stored there too and not just a single model.
    NZynNode* innerChild = manager->CreateNode("PoseSpine");
    innerChild->SetNodeAttribute(manager->CreateNull());
    inner->AddChild(innerChild);
    inner->SetDefaultT(NZynVector4(1.0, 2.0, 3.0, 0.0));
    innerChild->SetDefaultR(NZynVector4(0.0, 30.0, 0.0, 0.0));
    for (NSceneWriter::Mode mode : {NSceneWriter::ModeBinary, NSceneWriter::ModeAscii}) {
        SCOPED_TRACE(mode == NSceneWriter::ModeAscii ? "ascii" : "binary");
        bool written = false;
        // WriteImage gives the version-6 layout where the other tests call WriteLegacyImage; the
        // check on "legacy" below confirms which layout was read.
        Bytes image = WriteImage(mode, SIZE_MAX, &written);
        ASSERT_TRUE(written);
        LegacySceneRead back(image);
        ASSERT_TRUE(back.readOk);
        EXPECT_FALSE(back.legacy);
        ASSERT_EQ(back.scene->GetCharacterPoseCount(), 1);
        EXPECT_STREQ(back.scene->GetCharacterPose(0)->GetName(), pose->GetName());
        NZynScene* readPose = back.scene->GetCharacterPose(0)->GetScene();
        ASSERT_NE(readPose, nullptr);
        sceneequality::Tolerance tolerance;
        // Set in each pass, because the text form needs wider margins than the binary one.
        tolerance.ascii = mode == NSceneWriter::ModeAscii;
        const std::vector<std::string> differences = sceneequality::CompareScenes(
            poseScene, readPose, tolerance, sceneequality::Version6Drops(tolerance.ascii));
        EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
        EXPECT_NE(FindNode(back.scene, "Outer"), nullptr);
        EXPECT_EQ(FindNode(back.scene, "PoseHips"), nullptr);
    }
}

// The store form into a big-endian store reads back equal.
TEST_F(WriterZyn5SceneTest, BigEndianStoreReadsBack) {
    BuildSceneLevel();
    bool written = false;
    Bytes little = WriteLegacyImage(NSceneWriter::ModeBinary, SIZE_MAX, &written);
    ASSERT_TRUE(written);
    Bytes big = WriteLegacyImage(NSceneWriter::ModeBinary, SIZE_MAX, &written, nullptr, nullptr, true);
    ASSERT_TRUE(written);
    // Guards the test itself: if the big-endian option had no effect, the two images would be
    // equal and the rest would prove nothing.
    EXPECT_NE(little, big);
    LegacySceneRead fromLittle(little);
    LegacySceneRead fromBig(big);
    ASSERT_TRUE(fromLittle.readOk && fromBig.readOk);
    sceneequality::Drops drops = sceneequality::Version6Drops(false);
    // Compares the two read scenes with each other. What the layout cannot carry is missing from
    // both, so it does not count as a difference.
    EXPECT_TRUE(
        sceneequality::CompareScenes(fromLittle.scene, fromBig.scene, sceneequality::Tolerance{}, drops)
            .empty());
    // Two scenes that were both read as empty would also compare equal. These counts rule that
    // out.
    EXPECT_EQ(fromBig.scene->GetCharacterCount(), 1);
    EXPECT_EQ(fromBig.scene->GetGlobalTimeSettings()->GetTimeMarkerCount(), 2);
}

// Mode 2: an encrypted binary file of its own (with the section end and the summary), read back equal.
TEST_F(WriterZyn5SceneTest, EncryptedFileReadsBack) {
    BuildSceneLevel();
    TempFolder folder;
    const std::string path = folder.File("scene5.zyn");
    // A writer of its own that goes through a file path, whereas the other tests write into
    // memory.
    NWriterZyn5 writer(manager, nullptr);
    writer.SetMode(NSceneWriter::ModeEncrypted);
    ASSERT_TRUE(writer.Open(path.c_str())) << writer.GetLastErrorString();
    EXPECT_TRUE(writer.Write(scene, options)) << writer.GetLastErrorString();
    // The file is read back only after the close, when the writer has finished with it.
    EXPECT_TRUE(writer.Close());
    Bytes encrypted = ReadAll(path);
    Bytes plain = WriteLegacyImage(NSceneWriter::ModeBinary);
    // The reader is given the encrypted bytes with no further hint, so it has to recognise the
    // form from the file itself.
    LegacySceneRead fromEncrypted(encrypted);
    LegacySceneRead fromPlain(plain);
    ASSERT_TRUE(fromEncrypted.readOk && fromPlain.readOk);
    EXPECT_TRUE(fromEncrypted.legacy);
    // The plain image of the same scene is the reference, so encryption is the one thing that
    // differs between the two sides.
    EXPECT_TRUE(sceneequality::CompareScenes(fromPlain.scene, fromEncrypted.scene, sceneequality::Tolerance{},
                                             sceneequality::Version6Drops(false))
                    .empty());
    EXPECT_EQ(fromEncrypted.scene->GetCharacterCount(), 1);
    EXPECT_EQ(fromEncrypted.scene->GetMarkerSetCount(), 1);
}

// The differences of two record trees (values as text), by path.
void DiffTrees(const FieldTree* a, const FieldTree* b, const std::string& path,
               std::vector<std::string>& out) {
    for (const auto& [name, entries] : a->byName) {
        const size_t other = b->Count(name);
        // With different counts the entries cannot be paired, so one line is noted and the pairs
        // are skipped. Past this point the lookup by position in the second tree finds an entry.
        if (other != entries.size()) {
            out.push_back(path + "/" + name + ": " + std::to_string(entries.size()) + " vs " +
                          std::to_string(other));
            continue;
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            const FieldTree::Entry* mine = &entries[i];
            const FieldTree::Entry* theirs = b->Find(name, i);
            // Paths grow with the depth, for example "/Takes[0]/Take[0]/Model[0]", so a reported
            // line leads straight to the record.
            const std::string here = path + "/" + name + "[" + std::to_string(i) + "]";
            if (ValueTexts(mine) != ValueTexts(theirs)) {
                out.push_back(here + ": values differ");
            }
            // Both sides must have a block or both must lack one before the comparison goes
            // deeper.
            if ((mine->block == nullptr) != (theirs->block == nullptr)) {
                out.push_back(here + ": block on one side");
            } else if (mine->block != nullptr) {
                DiffTrees(mine->block.get(), theirs->block.get(), here, out);
            }
        }
    }
    // The second direction reports names the first tree lacks. Names present in both with other
    // counts were reported above, so they are not repeated. LayerType may appear in the second
    // tree alone.
    for (const auto& [name, entries] : b->byName) {
        if (a->Count(name) == 0 && name != "LayerType") {
            out.push_back(path + "/" + name + ": only in the second");
        }
    }
}

// The read scene written again gives the same records.
TEST_F(WriterZyn5SceneTest, ReadSceneWrittenAgainGivesSameRecords) {
    BuildSceneLevel();
    ASSERT_TRUE(scene->AddTake("Walk"));
    // On a take of the file, which the reader makes current again.
    scene->SetCurrentTake("Walk");
    Bytes first = WriteLegacyImage(NSceneWriter::ModeBinary);
    LegacySceneRead back(first);
    ASSERT_TRUE(back.readOk);
    // Uses the manager that read the scene, since the objects to be written belong to it and not
    // to the fixture's manager.
    NWriterZyn5 writer(&back.manager, nullptr);
    // The preamble is put in by hand, as the store writes only the records. Its size is passed to
    // the stream below as the starting position, so positions stored in the records count from the
    // start of the whole image.
    Bytes image = Preamble(5800);
    Bytes records;
    auto* store = new MemoryStore();
    ASSERT_TRUE(store->AttachWriteStream(new MemoryStream(records, static_cast<int64_t>(image.size())), true,
                                         false, 5800, true));
    // From here on the store is reached through the writer, and it is not deleted in this test.
    ASSERT_TRUE(writer.OpenStore(store));
    ASSERT_TRUE(writer.Write(back.scene, options));
    ASSERT_TRUE(writer.Close());
    // Done after the close, when the records are complete.
    image.insert(image.end(), records.begin(), records.end());
    std::unique_ptr<FieldTree> a = TreeOfImage(first);
    std::unique_ptr<FieldTree> b = TreeOfImage(image);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    std::vector<std::string> differences;
    // Compares section 0 of both images record by record, with an empty path as the starting
    // point.
    DiffTrees(a.get(), b.get(), "", differences);
    EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
}

// Every truncated prefix of a version-5 image (binary, big-endian and ASCII) is read as an error or a scene,
// never a crash or a hang: about 1,500 prefixes across the image and every one of the last 128 bytes. The
// scene reader's fuzz corpus holds such whole images.
TEST_F(WriterZyn5SceneTest, TruncatedImagesRead) {
    BuildSceneLevel();
    namespace fs = std::filesystem;
    // The location comes from a compile-time constant; the ".." parts are resolved on the text
    // alone, without looking at the file system.
    const fs::path corpus =
        fs::path(ZYN_TEST_DATA_DIR "/../../fuzz/corpus/scenereader_fuzz").lexically_normal();
    for (const LegacyEncoding& encoding : LegacyEncodings) {
        SCOPED_TRACE(encoding.name);
        Bytes image =
            WriteLegacyImage(encoding.mode, SIZE_MAX, nullptr, nullptr, nullptr, encoding.bigEndian);
        NZynSceneFileCheckStats whole;
        // The complete image is read first: its node count is the upper bound for the prefixes.
        CheckSceneFileImage(image.data(), image.size(), {}, &whole);
        EXPECT_TRUE(whole.read);
        // The seven nodes added by BuildSceneLevel: Hips, Spine, three lights and two markers.
        EXPECT_GE(whole.nodes, 7);
        // The fuzz corpus holds such an image as a seed; it reads as a scene of as many nodes.
        const Bytes seed =
            ReadAll((corpus / (std::string("version5-scene-") + encoding.name + ".zyn")).string());
        NZynSceneFileCheckStats seedStats;
        CheckSceneFileImage(seed.data(), seed.size(), {}, &seedStats);
        EXPECT_TRUE(seedStats.read);
        // Ties the stored seeds to BuildSceneLevel. If the number of nodes built there changes,
        // the seed files have to be made anew.
        EXPECT_EQ(seedStats.nodes, whole.nodes);
        // An image of 60,000 bytes gives a step of 40. Below 1,500 bytes the division yields 0,
        // and the lower bound of 1 keeps the modulo in the loop from dividing by zero.
        const size_t step = std::max<size_t>(1, image.size() / 1500);
        for (size_t size = 0; size < image.size(); ++size) {
            // A size is skipped when it is off the step and more than 128 bytes short of the end.
            // For 60,000 bytes each size from 59,872 to 59,999 is tried.
            if (size % step != 0 && size + 128 < image.size()) {
                continue;
            }
            NZynSceneFileCheckStats stats;
            CheckSceneFileImage(image.data(), size, {}, &stats);
            // A prefix may read as an error or as a partial scene, so the result itself is not
            // checked. It must never yield more nodes than the whole image.
            EXPECT_LE(stats.nodes, whole.nodes) << size;
        }
    }
}

// A thread function gets a single pointer, so the fixture and the result travel together in this
// struct.
struct ChainWrite {
    WriterZyn5SceneTest* test;
    // Filled in by the thread and read by the test after the join, so the two never touch it at
    // the same time.
    bool written = false;
};

// A deep chain of nodes is written on a thread whose stack is 256 KiB.
TEST_F(WriterZyn5SceneTest, DeepChainOnSmallStack) {
    NZynNode* parent = scene->GetRootNode();
    for (int i = 0; i < zyntest::DeepChainDepth; ++i) {
        NZynNode* node = manager->CreateNode(("N" + std::to_string(i)).c_str());
        parent->AddChild(node);
        // Each node becomes the parent of the next, so the depth of the tree equals the number of
        // nodes. Code that calls itself once for each level would use stack in proportion to it.
        parent = node;
    }
    // With a take present, the take blocks have to be written for the deep chain as well, not just
    // the models.
    ASSERT_TRUE(scene->AddTake("Walk"));
    // Lives on this function's stack, which is fine because the thread is joined before the
    // function returns.
    ChainWrite work{this};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 262,144 bytes. The size has to be set on the attributes before the thread is created, as
    // they are read at that moment.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    // The lambda captures nothing, which lets it convert to the plain function pointer that
    // pthread_create takes. Its data comes in through the argument.
    auto run = [](void* argument) -> void* {
        auto* chain = static_cast<ChainWrite*>(argument);
        Bytes image = chain->test->WriteLegacyImage(NSceneWriter::ModeBinary, SIZE_MAX, &chain->written);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    // Waits for the writer to finish, which also makes its write to "written" visible here.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(work.written);
}

} // namespace
