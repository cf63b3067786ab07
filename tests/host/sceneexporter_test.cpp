// Tests of the scene exporter's item walk: the nodes it makes from the stand-in host's items, their names,
// attributes, values, pivots, limits and local transforms, inspected in memory.
#include "hostfixture.h"

#include "attributes/camera.h"
#include "attributes/light.h"
#include "attributes/skeleton.h"
#include "host/answerscript.h"
#include "plugin/commanddialogs.h"
#include "plugin/lwsdkmanager.h"
#include "plugin/sceneexporter.h"
#include "scene/nodeattribute.h"
#include "scene/nodelimits.h"
#include "scene/scene.h"
#include "scene/scenelightsettings.h"

#include <cmath>
#include <string>
#include <vector>

using namespace zyn;
using hosttest::HostTest;

namespace {

// Multiplying by it turns the degrees of the case tables into the host's radians, and dividing
// turns radians back into degrees.
constexpr double Degree = 0.017453292519943295; // radians

// A test adds its items first and then calls walk(), which initialises the exporter if needed and
// makes the nodes. Tests that need several exporters or hosts make their own inside their loops
// and use only the helpers that fit.
class SceneExporterTest : public HostTest {
protected:
    void SetUp() override {
        // The stand-in's fresh scene holds a camera and a light; each test builds its own.
        scene().RemoveItem(scene().FindItem(LwItemCamera, "Camera"));
        scene().RemoveItem(scene().FindItem(LwItemLight, "Light"));
    }
    bool initialise() { return exporter.Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData()); }
    bool walk(int flags) {
        // Initialised only once, so a test may call initialise() itself beforehand.
        if (!exporter.IsInitialised() && !initialise()) {
            return false;
        }
        exporter.SetFlags(flags);
        return exporter.WalkItems();
    }
    // Finds nodes at any depth by the name without its "Model::" prefix, and gives null when there
    // is none.
    NZynNode* node(const char* name) { return exporter.GetRoot()->FindChild(name, true, false); }
    // Takes host units: radians for angles, fractions for intensity. The file's units are the
    // exporter's work.
    void set(LwItemId id, HostStandardChannel channel, double value) {
        ASSERT_TRUE(scene().SetStandardValue(id, channel, value));
    }
    static NZynVector4 defaultR(NZynNode* n) {
        NZynVector4 v;
        n->GetDefaultR(v);
        return v;
    }
    static NZynVector4 defaultT(NZynNode* n) {
        NZynVector4 v;
        n->GetDefaultT(v);
        return v;
    }
    // The fourth component is not compared. The tolerance absorbs the rounding of the conversions
    // from radians.
    static void expectVector(const NZynVector4& v, double x, double y, double z, double tolerance = 1e-9) {
        EXPECT_NEAR(v[0], x, tolerance);
        EXPECT_NEAR(v[1], y, tolerance);
        EXPECT_NEAR(v[2], z, tolerance);
    }

    SceneExporter exporter;
};

// The root is there as soon as the exporter is constructed, before Initialize, so this test adds
// no items and needs no services.
TEST_F(SceneExporterTest, TheExtraRootTurnsTheHostAxes) {
    LwNode* root = exporter.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName(), "Model::Zyn_Root");
    // No host item stands behind this node, so it carries the id for none.
    EXPECT_EQ(root->GetItemId(), LwItemNone);
    EXPECT_EQ(root->GetParent(), exporter.GetScene()->GetRootNode());
    expectVector(defaultR(root), -90, 90, 0);
    EXPECT_FALSE(exporter.WalkItems()); // not initialised
}

TEST_F(SceneExporterTest, InitializeStopsAtTheFirstMissingService) {
    // The order in which Initialize must ask for its services. It has to match the order of the
    // pointers in fetched below, since both are indexed by the same number.
    const char* const order[] = {LwItemInfoName,          LwObjectInfoName,       LwSceneObjectsName,
                                 LwCameraInfoName,        LwBoneInfoName,         LwLightInfoName,
                                 LwSurfaceFunctionsName,  LwTextureFunctionsName, LwChannelInfoName,
                                 LwEnvelopeFunctionsName, LwImageListName,        LwMessageFunctionsName};
    for (size_t missing = 0; missing < std::size(order); ++missing) {
        SCOPED_TRACE(order[missing]);
        // A host of its own for each pass, so that exactly one service is withheld at a time.
        hosttest::CurrentHost withheld;
        withheld.WithholdService(order[missing]);
        SceneExporter worker;
        EXPECT_FALSE(worker.Initialize(StandInHost::GetGlobalFunc(), withheld.GetLocalData()));
        EXPECT_FALSE(worker.IsInitialised());
        // A failed Initialize must not leave a media handler registered with the manager.
        EXPECT_EQ(worker.GetManager()->GetMediaHandlerCount(), 0);
        // The services before the missing one were fetched, none after it.
        const ExporterServices& s = worker.GetServices();
        const void* fetched[] = {s.items,    s.objects,  s.sceneObjects, s.cameras,   s.bones,  s.lights,
                                 s.surfaces, s.textures, s.channels,     s.envelopes, s.images, s.messages};
        for (size_t i = 0; i < std::size(fetched); ++i) {
            // With the third service missing (index 2), the first two pointers are set and the
            // other ten are null.
            EXPECT_EQ(fetched[i] != nullptr, i < missing) << i;
        }
    }
    // The hosts of the loop took the place of the fixture's host, so it is made current again
    // before it is used.
    host.MakeCurrent();
    SceneExporter worker;
    // A null argument is refused without spoiling the exporter: the same one succeeds on the third
    // call.
    EXPECT_FALSE(worker.Initialize(nullptr, host.GetLocalData()));
    EXPECT_FALSE(worker.Initialize(StandInHost::GetGlobalFunc(), nullptr));
    EXPECT_TRUE(worker.Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData()));
    // Three calls but a single success, so just one handler is registered.
    EXPECT_EQ(worker.GetManager()->GetMediaHandlerCount(), 1);
}

// A clash changes both names: the first "Box" becomes "Box <1>" when the second arrives as "Box
// <2>", so no node keeps the plain name. A colon in a name is rewritten too, "ball:Layer1"
// becoming "ball [Layer1]".
TEST_F(SceneExporterTest, NamesAreMadeUniqueAndTheEarlierNodeRenamed) {
    scene().AddItem(LwItemObject, "Box");
    LwItemId second = scene().AddItem(LwItemObject, "Box");
    scene().AddItem(LwItemObject, "ball:Layer1");
    ASSERT_TRUE(walk(ExportAll));
    NZynNode* first = node("Box <1>");
    NZynNode* other = node("Box <2>");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(other, nullptr);
    // The item id ties the node to its host item and shows that the later item took the higher
    // number.
    EXPECT_EQ(static_cast<LwNode*>(other)->GetItemId(), second);
    EXPECT_EQ(node("Box"), nullptr);
    EXPECT_NE(node("ball [Layer1]"), nullptr);
    EXPECT_EQ(exporter.GetRoot()->GetChildCount(), 3);
}

// The light gets no node under these flags, so its name must not count as taken: the camera stays
// "Twin" with no number added.
TEST_F(SceneExporterTest, AnItemSwitchedOffLeavesItsNameFree) {
    scene().AddItem(LwItemLight, "Twin");
    scene().AddItem(LwItemCamera, "Twin");
    ASSERT_TRUE(walk(ExportModels | ExportCameras));
    NZynNode* camera = node("Twin");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetNodeAttribute()->GetAttributeType(), AttributeTypeCamera);
}

// Which nodes a small scene gives under each set of kinds: an object with a child light whose child is an
// object, a bone of the first object, and a camera.
TEST_F(SceneExporterTest, KindsSwitchedOffLeaveTheirChildrenToTheirParent) {
    // The light sits between two objects, so switching lights off has to join "Held" to "Body",
    // the nearest ancestor that has a node.
    LwItemId body = scene().AddItem(LwItemObject, "Body");
    LwItemId lamp = scene().AddItem(LwItemLight, "Lamp", body);
    scene().AddItem(LwItemObject, "Held", lamp);
    scene().AddBone(body, "Bone");
    scene().AddItem(LwItemCamera, "Cam");
    // One node that must exist, with the names given without their prefix. The item type is 0 for
    // an object, 1 for a light, 2 for a camera and 3 for a bone.
    struct Expected {
        const char* name;
        const char* parent;
        int attribute; // -1: none
        int itemType;
    };
    struct Case {
        int flags;
        std::vector<Expected> nodes;
    };
    // With models alone, "Lamp" drops out and "Held" moves up to "Body". With lights and cameras,
    // "Body" drops out and "Lamp" moves up to the root, while "Held" and "Bone" go, as bones count
    // as models. No flags at all still gives a walk that succeeds, with nothing under the root.
    const Case cases[] = {
        {ExportAll,
         {{"Body", "Zyn_Root", -1, 0},
          {"Lamp", "Body", AttributeTypeLight, 1},
          {"Held", "Lamp", -1, 0},
          {"Bone", "Body", AttributeTypeSkeleton, 3},
          {"Cam", "Zyn_Root", AttributeTypeCamera, 2}}},
        {ExportModels,
         {{"Body", "Zyn_Root", -1, 0}, {"Held", "Body", -1, 0}, {"Bone", "Body", AttributeTypeSkeleton, 3}}},
        {ExportLights | ExportCameras,
         {{"Lamp", "Zyn_Root", AttributeTypeLight, 1}, {"Cam", "Zyn_Root", AttributeTypeCamera, 2}}},
        {ExportCameras | ExportAnimations, {{"Cam", "Zyn_Root", AttributeTypeCamera, 2}}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // A new exporter for each case, so that nodes from the case before cannot be found by
        // mistake.
        SceneExporter worker;
        ASSERT_TRUE(worker.Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData()));
        worker.SetFlags(c.flags);
        ASSERT_TRUE(worker.WalkItems());
        int count = 0;
        for (const Expected& e : c.nodes) {
            SCOPED_TRACE(e.name);
            auto* made = static_cast<LwNode*>(worker.GetRoot()->FindChild(e.name, true, false));
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->GetParent()->GetNameWithoutPrefix(), NString(e.parent));
            NZynNodeAttribute* attribute = made->GetNodeAttribute();
            // A missing attribute is mapped to -1, so nodes with and without one go through the
            // same check.
            EXPECT_EQ(attribute != nullptr ? attribute->GetAttributeType() : -1, e.attribute);
            EXPECT_EQ(made->GetItemType(), e.itemType);
            int inherit = -1;
            made->GetInheritType(inherit);
            EXPECT_EQ(inherit, 1);
            ++count;
        }
        // No other node was made.
        int made = 0;
        // Counts everything below the root with a stack of open nodes; the root itself is not
        // counted. Without this count, an extra node beside the expected ones would go unnoticed.
        std::vector<NZynNode*> open{worker.GetRoot()};
        while (!open.empty()) {
            NZynNode* n = open.back();
            open.pop_back();
            for (int i = 0; i < n->GetChildCount(); ++i) {
                open.push_back(n->GetChild(i));
                ++made;
            }
        }
        EXPECT_EQ(made, count);
        // The scene has one bone, and it is collected only when models are exported.
        EXPECT_EQ(int(worker.GetBoneNodes().size()), (c.flags & ExportModels) != 0 ? 1 : 0);
    }
}

TEST_F(SceneExporterTest, CamerasTakeTheirFieldOfViewFromTheZoom) {
    LwItemId cam = scene().AddItem(LwItemCamera, "Cam");
    set(cam, HostZoomFactor, 3.2);
    // Becomes the camera's pixel ratio unchanged, and the reference camera below needs the same
    // value.
    scene().GetItem(cam)->camera.pixelAspect = 1.25;
    ASSERT_TRUE(walk(ExportCameras));
    auto* camera = static_cast<NZynCamera*>(node("Cam")->GetNodeAttribute());
    ASSERT_NE(camera, nullptr);
    EXPECT_NEAR(camera->GetDefaultFieldOfView(), 34.708, 5e-4);
    // The same value from the formula: 1 / 3.2 is 0.3125, its arc tangent is about 17.354 degrees,
    // and twice that is 34.708.
    EXPECT_NEAR(camera->GetDefaultFieldOfView(), 2 * std::atan(1 / 3.2) / Degree, 1e-5);
    EXPECT_EQ(camera->GetPixelRatio(), 1.25);
    // The focal length follows the field of view, as the camera computes it.
    NZynCamera* reference = exporter.GetManager()->CreateCamera();
    // The reference gets the same pixel ratio before its focal length is worked out, so the two
    // cameras differ in nothing the test sets.
    reference->SetPixelRatio(1.25);
    reference->SetFocalLengthFromFieldOfView(camera->GetDefaultFieldOfView());
    EXPECT_EQ(camera->GetFocalLength(), reference->GetFocalLength());
    EXPECT_GT(camera->GetFocalLength(), 0);
}

TEST_F(SceneExporterTest, LightTypesValuesAndTheAmbientColour) {
    // A host light type, the type expected in the file, and whether a warning must be shown for
    // it.
    struct Case {
        const char* name;
        int hostType;
        int fileType;
        bool warned;
    };
    // Distant, point and spot lights have their own type in the file. Linear and area lights have
    // none, so both become type 0, the point light, with a warning.
    const Case cases[] = {{"Sun", LwLightDistant, 1, false},
                          {"Bulb", LwLightPoint, 0, false},
                          {"Spot", LwLightSpot, 2, false},
                          {"Tube", LwLightLinear, 0, true},
                          {"Panel", LwLightArea, 0, true}};
    for (const Case& c : cases) {
        LwItemId id = scene().AddItem(LwItemLight, c.name);
        scene().GetItem(id)->light.lightType = c.hostType;
        set(id, HostColorR, 0.25);
        set(id, HostColorG, 0.5);
        set(id, HostColorB, 0.75);
        set(id, HostIntensity, 0.8);
        set(id, HostConeAngle, 0.3);
    }
    // The ambient colour belongs to the scene and not to a light, so it is checked once, on the
    // scene's light settings.
    scene().ambient[0] = 0.1;
    scene().ambient[1] = 0.2;
    scene().ambient[2] = 0.3;
    ASSERT_TRUE(walk(ExportLights));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* light = static_cast<NZynLight*>(node(c.name)->GetNodeAttribute());
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->GetLightType(), c.fileType);
        NZynColor colour = light->GetDefaultColor();
        EXPECT_EQ(colour[0], 0.25);
        EXPECT_EQ(colour[1], 0.5);
        EXPECT_EQ(colour[2], 0.75);
        // The host gives three components, and the fourth is filled with 1.
        EXPECT_EQ(colour[3], 1);
        // A fraction becomes a percentage: 0.8 gives 80.
        EXPECT_NEAR(light->GetDefaultIntensity(), 80, 1e-12);
        // Only the spot light's cone is checked. The host's angle is half the cone, so 0.3 rad,
        // about 17.189 degrees, is doubled to 34.3775.
        if (c.fileType == 2) {
            EXPECT_NEAR(light->GetDefaultConeAngle(), 34.3775, 5e-5);
        }
    }
    // One warning a light whose type the file lacks, in silent mode too.
    const auto& messages = host.GetUi().GetMessages();
    // "Tube" and "Panel" are the two without a type of their own, and their warnings come in the
    // order of the items.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].kind, HostMessageKind::Warning);
    EXPECT_EQ(messages[0].title, "ZYN Export Status: ");
    EXPECT_EQ(messages[0].text1,
              "Light Tube type is not supported in ZYN.  It will be replaced by a point light instead.");
    EXPECT_EQ(messages[1].text1,
              "Light Panel type is not supported in ZYN.  It will be replaced by a point light instead.");
    NZynColor ambient = exporter.GetScene()->GetLightSettings()->GetAmbientColor();
    EXPECT_EQ(ambient[0], 0.1);
    EXPECT_EQ(ambient[1], 0.2);
    EXPECT_EQ(ambient[2], 0.3);
    EXPECT_EQ(ambient[3], 1);
}

// Every kind shares the axis change for position and scale, but rotation depends on the kind. For
// heading H, pitch P and bank B, an object gets (-B, P, -H), a light (P, B, 90 - H) and a camera
// (90 - B, P, -H). H 10, P 20, B 30 thus give (-30, 20, -10), (20, 30, 80) and (60, 20, -10).
TEST_F(SceneExporterTest, LocalTransformsPerKind) {
    struct Case {
        int type;
        double hpb[3]; // degrees
        double expected[3];
    };
    const Case cases[] = {
        {LwItemLight, {0, 0, 0}, {0, 0, 90}},         {LwItemCamera, {0, 0, 0}, {90, 0, 0}},
        {LwItemObject, {10, 20, 30}, {-30, 20, -10}}, {LwItemLight, {10, 20, 30}, {20, 30, 80}},
        {LwItemCamera, {10, 20, 30}, {60, 20, -10}},
    };
    std::vector<LwItemId> ids;
    int n = 0;
    for (const Case& c : cases) {
        LwItemId id = scene().AddItem(c.type, "Item" + std::to_string(n++));
        set(id, HostPositionX, 1);
        set(id, HostPositionY, 2);
        set(id, HostPositionZ, 3);
        set(id, HostRotationH, c.hpb[0] * Degree);
        set(id, HostRotationP, c.hpb[1] * Degree);
        set(id, HostRotationB, c.hpb[2] * Degree);
        set(id, HostScaleX, 2);
        set(id, HostScaleY, 3);
        set(id, HostScaleZ, 4);
    }
    ASSERT_TRUE(walk(ExportAll));
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Items are numbered in the order of the cases, so counting again from 0 pairs each node
        // with its case.
        NZynNode* made = node(("Item" + std::to_string(n++)).c_str());
        ASSERT_NE(made, nullptr);
        // Position (X, Y, Z) becomes (Z, -X, Y) times 100, so (1, 2, 3) gives (300, -100, 200).
        expectVector(defaultT(made), 300, -100, 200);
        expectVector(defaultR(made), c.expected[0], c.expected[1], c.expected[2], 1e-9);
        NZynVector4 s;
        made->GetDefaultS(s);
        // Scale changes its axes the same way but takes no sign and no factor: (2, 3, 4) gives (4,
        // 2, 3).
        expectVector(s, 4, 2, 3);
    }
}

// A bone's default transform comes from its rest pose and not from its animated channels, and the
// bone record keeps the same pose along with the deformation settings.
TEST_F(SceneExporterTest, BonesTakeTheirRestValues) {
    LwItemId body = scene().AddItem(LwItemObject, "Body");
    LwItemId bone = scene().AddBone(body, "Arm");
    // Refers to the bone inside the scene, so the values written here are the ones the exporter
    // will read.
    HostBone& b = scene().GetItem(bone)->bone;
    b.restPosition[0] = 0.1;
    b.restPosition[1] = 0.2;
    b.restPosition[2] = 0.3;
    b.restRotation[0] = 10 * Degree;
    b.restRotation[1] = 20 * Degree;
    b.restRotation[2] = 30 * Degree;
    b.restLength = 0.5;
    b.strength = 250;
    b.falloffType = 3;
    b.flags = LwBoneActive | LwBoneLimitedRange;
    b.innerLimit = 0.25;
    b.outerLimit = 0.75;
    // The animated position differs from the rest position.
    set(bone, HostPositionX, 9);
    set(bone, HostRotationH, 1);
    ASSERT_TRUE(walk(ExportModels));
    auto* arm = static_cast<LwNode*>(node("Arm"));
    ASSERT_NE(arm, nullptr);
    // The rest position (0.1, 0.2, 0.3) goes through the usual axis change to (30, -10, 20). Had
    // the animated X of 9 been used, Y would be -900.
    expectVector(defaultT(arm), 30, -10, 20, 1e-12);
    expectVector(defaultR(arm), -30, 20, -10, 1e-12);
    auto* skeleton = static_cast<NZynSkeleton*>(arm->GetNodeAttribute());
    EXPECT_EQ(skeleton->GetSkeletonType(), 1);
    // Lengths are scaled by 100, here 0.5 to 50; the record's limb length and its two limits
    // follow the same rule.
    EXPECT_NEAR(skeleton->GetLimbLength(), 50, 1e-12);
    const LwBoneRecord* record = arm->GetBoneRecord();
    ASSERT_NE(record, nullptr);
    // The record holds the converted pose, in the file's axes and in degrees, and so agrees with
    // the node's defaults above.
    EXPECT_NEAR(record->restPosition[0], 30, 1e-12);
    EXPECT_NEAR(record->restPosition[1], -10, 1e-12);
    EXPECT_NEAR(record->restPosition[2], 20, 1e-12);
    EXPECT_NEAR(record->restRotation[0], -30, 1e-12);
    EXPECT_NEAR(record->restRotation[1], 20, 1e-12);
    EXPECT_NEAR(record->restRotation[2], -10, 1e-12);
    // Strength goes the other way and is divided by 100: 250 becomes 2.5.
    EXPECT_EQ(record->strength, 2.5);
    EXPECT_EQ(record->falloffType, 3);
    EXPECT_EQ(record->limbLength, 50);
    // Falloff type and flags are copied as the host gives them.
    EXPECT_EQ(record->boneFlags, int(LwBoneActive | LwBoneLimitedRange));
    EXPECT_EQ(record->innerLimit, 25);
    EXPECT_EQ(record->outerLimit, 75);
    ASSERT_EQ(exporter.GetBoneNodes().size(), 1u);
    // The collected bone is the node in the tree itself and not a second one made from the same
    // item.
    EXPECT_EQ(exporter.GetBoneNodes()[0], arm);
}

// The host bone holds limits even when its range is not limited. Without LwBoneLimitedRange they
// must stay 0 in the record, or the bone would seem to have a range.
TEST_F(SceneExporterTest, BoneLimitsOnlyWithLimitedRange) {
    LwItemId body = scene().AddItem(LwItemObject, "Body");
    LwItemId bone = scene().AddBone(body, "Arm");
    HostBone& b = scene().GetItem(bone)->bone;
    b.flags = LwBoneActive;
    b.innerLimit = 0.25;
    b.outerLimit = 0.75;
    ASSERT_TRUE(walk(ExportModels));
    const LwBoneRecord* record = static_cast<LwNode*>(node("Arm"))->GetBoneRecord();
    EXPECT_EQ(record->innerLimit, 0);
    EXPECT_EQ(record->outerLimit, 0);
}

// A pivot or pivot rotation so small that it is only rounding noise counts as none. Both are
// checked on each node because they are decided separately: either may be set without the other.
TEST_F(SceneExporterTest, PivotsAndPivotRotations) {
    struct Case {
        double pivot[3];
        double pivotRotation[3]; // degrees
        bool pivotSet;
        bool rotationSet;
    };
    // The first case has a pivot of 0.0000005, below the threshold, and the last a rotation of
    // 0.00001 degrees, also below it, next to a pivot of -0.5 that does count even though it is
    // negative.
    const Case cases[] = {
        {{0.0000005, 0, 0}, {0, 0, 0}, false, false},
        {{1, 2, 3}, {0, 0, 0}, true, false},
        {{0, 0, 0}, {10, 20, 30}, false, true},
        {{0, -0.5, 0}, {0, 0.00001, 0}, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        HostItem* item = scene().GetItem(scene().AddItem(LwItemObject, "P" + std::to_string(n++)));
        for (int i = 0; i < 3; ++i) {
            item->pivot[i] = c.pivot[i];
            item->pivotRotation[i] = c.pivotRotation[i] * Degree;
        }
    }
    ASSERT_TRUE(walk(ExportModels));
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        NZynNode* made = node(("P" + std::to_string(n++)).c_str());
        ASSERT_NE(made, nullptr);
        const NZynVector4 pivot = made->GetRotationPivot(0);
        const NZynVector4 scaling = made->GetScalingPivot(0);
        if (c.pivotSet) {
            // Pivots take the same axis change and factor as positions: (1, 2, 3) becomes (300,
            // -100, 200). The rotation and scaling pivots must be equal.
            expectVector(pivot, c.pivot[2] * 100, -c.pivot[0] * 100, c.pivot[1] * 100);
            expectVector(scaling, c.pivot[2] * 100, -c.pivot[0] * 100, c.pivot[1] * 100);
        } else {
            expectVector(pivot, 0, 0, 0);
            expectVector(scaling, 0, 0, 0);
        }
        // A pivot rotation switches the rotation limits active even though these items set no
        // limit flags.
        EXPECT_EQ(made->GetLimits()->GetRotationActive(), c.rotationSet);
        const NZynVector4 pre = made->GetPreRotation(0);
        if (c.rotationSet) {
            // The pivot rotation is written as the pre-rotation, with an object's angle mapping:
            // (10, 20, 30) gives (-30, 20, -10).
            expectVector(pre, -30, 20, -10, 1e-9);
        } else {
            expectVector(pre, 0, 0, 0);
        }
    }
}

// Each host limit flag switches on the minimum and the maximum of one axis together: pitch for Y,
// heading for Z and bank for X. With no flag, the rotation limits as a whole stay inactive.
TEST_F(SceneExporterTest, RotationLimitsPerAxis) {
    struct Case {
        unsigned flags;
        bool x;
        bool y;
        bool z;
    };
    const Case cases[] = {{LwLimitP, false, true, false},
                          {LwLimitH, false, false, true},
                          {LwLimitB, true, false, false},
                          {LwLimitH | LwLimitP | LwLimitB, true, true, true},
                          {0, false, false, false}};
    int n = 0;
    for (const Case& c : cases) {
        HostItem* item = scene().GetItem(scene().AddItem(LwItemObject, "L" + std::to_string(n++)));
        item->limitFlags = c.flags;
        // Both arrays are in the host's order: heading, pitch, bank. The ranges are lopsided for
        // heading and bank, so a sign changed without swapping the ends would show.
        const double minimum[3] = {-0.1, -0.5, -0.3};
        const double maximum[3] = {0.2, 0.5, 0.4};
        for (int i = 0; i < 3; ++i) {
            item->limitMin[i] = minimum[i];
            item->limitMax[i] = maximum[i];
        }
    }
    ASSERT_TRUE(walk(ExportModels));
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        NZynNode* made = node(("L" + std::to_string(n++)).c_str());
        const NZynNodeLimitsValue value = made->GetLimits()->GetValue();
        bool minX, minY, minZ, maxX, maxY, maxZ;
        value.rotation.GetMinActive(minX, minY, minZ);
        value.rotation.GetMaxActive(maxX, maxY, maxZ);
        EXPECT_EQ(minX, c.x);
        EXPECT_EQ(maxX, c.x);
        EXPECT_EQ(minY, c.y);
        EXPECT_EQ(maxY, c.y);
        EXPECT_EQ(minZ, c.z);
        EXPECT_EQ(maxZ, c.z);
        // The overall switch is on as soon as one axis is limited, and translation is never
        // limited by these flags.
        EXPECT_EQ(value.rotationActive, c.flags != 0);
        EXPECT_FALSE(value.translationActive);
        // The values are written for all three axes even when just one is active. Bank from -0.3
        // to 0.4 rad turns into X from -0.4 to 0.3, or about -22.92 to 17.19 degrees, since
        // changing the sign swaps the two ends.
        if (c.flags != 0) {
            // Minimum (-max B, min P, -max H), maximum (-min B, max P, -min H), in degrees.
            expectVector(value.rotation.GetMin(), -0.4 / Degree, -0.5 / Degree, -0.2 / Degree, 1e-9);
            expectVector(value.rotation.GetMax(), 0.3 / Degree, 0.5 / Degree, 0.1 / Degree, 1e-9);
            EXPECT_NEAR(value.rotation.GetMax()[1], 28.6479, 5e-5);
        }
    }
}

// The question is asked only in interactive mode. A silent export must go on without it, and each
// case must still end with one mesh node, whatever the answer.
TEST_F(SceneExporterTest, SubdivisionPatchesAskWhetherToFreeze) {
    struct Case {
        bool interactive;
        const char* answer; // null: no question
    };
    const Case cases[] = {{true, "yes"}, {true, "no"}, {false, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interactive);
        // A host of its own for each case, so that messages and scripted answers do not carry over
        // to the next.
        hosttest::CurrentHost fresh;
        LwItemId id = fresh.GetScene().AddItem(LwItemObject, "Cage");
        HostObject& object = *fresh.GetScene().GetItem(id)->object;
        for (int i = 0; i < 4; ++i) {
            // The two bits of i give the corners of a unit square: 0 is (0, 0), 1 is (1, 0), 2 is
            // (0, 1) and 3 is (1, 1).
            object.AddPoint(float(i & 1), float(i >> 1), 0);
        }
        // Point 3 comes before point 2 so that the outline runs round the square; in plain number
        // order its edges would cross.
        const uint32_t quad[] = {0, 1, 3, 2};
        // The patch type is what marks the object as subdivided and so leads to the question.
        object.AddPolygon(LwPolyPatch, quad, 4, "Default");
        if (c.answer != nullptr) {
            // The answer has to be in place before the walk, since the question comes up while the
            // object is being exported.
            AnswerScript script;
            std::string error;
            ASSERT_TRUE(script.Parse(std::string("question ") + c.answer + "\n", error)) << error;
            fresh.GetUi().SetAnswers(std::move(script));
        }
        SceneExporter worker;
        ASSERT_TRUE(worker.Initialize(StandInHost::GetGlobalFunc(), fresh.GetLocalData()));
        worker.SetInteractive(c.interactive);
        worker.SetFlags(ExportModels);
        ASSERT_TRUE(worker.WalkItems());
        const auto& messages = fresh.GetUi().GetMessages();
        if (c.answer != nullptr) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].title, "ZYN Export Status: ");
            EXPECT_EQ(messages[0].text1, "Object contains subdivions which are not supported in ZYN.\nWould "
                                         "you like to freeze the mesh?");
            EXPECT_EQ(messages[0].text2, "Click Yes to freeze or No to export subpatch cage.");
        } else {
            EXPECT_TRUE(messages.empty());
        }
        // The run is finished before its failures are read, and the list must be empty for the
        // answered and the silent cases alike.
        fresh.GetUi().FinishRun();
        EXPECT_TRUE(fresh.GetUi().GetFailures().empty());
        EXPECT_EQ(worker.GetMeshNodes().size(), 1u);
    }
    // The last host of the loop had become the current one, so the fixture's own is put back.
    host.MakeCurrent();
}

// One object has a point but no polygon, the other has no geometry at all. Both keep their node,
// so that their children and transform have a place, but neither gets an attribute or counts as a
// mesh node.
TEST_F(SceneExporterTest, ObjectsWithoutPolygonsHaveNoAttribute) {
    LwItemId id = scene().AddItem(LwItemObject, "Dots");
    HostObject& object = *scene().GetItem(id)->object;
    object.AddPoint(0, 0, 0);
    scene().AddItem(LwItemObject, "Null");
    ASSERT_TRUE(walk(ExportModels));
    EXPECT_EQ(node("Dots")->GetNodeAttribute(), nullptr);
    EXPECT_EQ(node("Null")->GetNodeAttribute(), nullptr);
    EXPECT_TRUE(exporter.GetMeshNodes().empty());
}

// Every item is the only child of the one before, which makes a chain of 2000 levels that the walk
// has to follow to its end.
TEST_F(SceneExporterTest, DeepHierarchiesAreWalkedDepthFirst) {
    LwItemId parent = scene().AddItem(LwItemObject, "N0");
    for (int i = 1; i < 2000; ++i) {
        parent = scene().AddItem(LwItemObject, "N" + std::to_string(i), parent);
    }
    ASSERT_TRUE(walk(ExportModels));
    NZynNode* deepest = exporter.GetRoot();
    int depth = 0;
    // Stops at the first node without exactly one child. The count starts at the extra root, so N0
    // is at depth 1 and N1999 at 2000; a broken chain or a stray sibling would end the loop too
    // soon.
    while (deepest->GetChildCount() == 1) {
        deepest = deepest->GetChild(0);
        ++depth;
    }
    EXPECT_EQ(depth, 2000);
    EXPECT_STREQ(deepest->GetName(), "Model::N1999");
}

} // namespace
