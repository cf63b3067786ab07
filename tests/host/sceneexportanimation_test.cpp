// Tests of the exporter's animation: host channels into the curves of the export's take, with their scales
// and offsets, the camera settings that go with them, and morph channels into shape curves.
#include "hostfixture.h"

#include "animation/fcurve.h"
#include "attributes/camera.h"
#include "attributes/mesh.h"
#include "foundation/transformmatrix.h"
#include "plugin/commanddialogs.h"
#include "plugin/lwsdkmanager.h"
#include "plugin/sceneexporter.h"
#include "scene/scene.h"
#include "scene/takenode.h"

#include <cmath>
#include <string>

using namespace zyn;
using hosttest::HostTest;

namespace {

// Radians in one degree: the host's angles are in radians and the take's in degrees, so dividing
// by it converts, 0.5 rad giving about 28.65.
constexpr double AnimationDegree = 0.017453292519943295;

// Each test fills the host scene, then calls run() once, then reads the curves through node() and
// take(). The exporter is a member, so every test starts with a new one.
class SceneExportAnimationTest : public HostTest {
protected:
    void SetUp() override {
        scene().RemoveItem(scene().FindItem(LwItemCamera, "Camera"));
        scene().RemoveItem(scene().FindItem(LwItemLight, "Light"));
    }
    // A key on an item's channel (made when the item lacks it).
    void key(LwItemId item, const char* channelName, double time, double value) {
        // Only an item that lacks the channel gets a new envelope. A standard channel such as
        // Rotation.H already holds a key at time 0, so a key at time 1 becomes its second, and a
        // key at time 0 sets the value of the first.
        LwChannelGroupId group = items->channelGroup(item);
        LwChannelId channel = nullptr;
        // Passing null starts the walk over the group's channels, and passing the last channel
        // found goes on from it.
        for (LwChannelId c = channels->nextChannel(group, nullptr); c != nullptr;
             c = channels->nextChannel(group, c)) {
            if (std::string(channels->channelName(c)) == channelName) {
                channel = c;
            }
        }
        LwEnvelopeId envelope = channel != nullptr ? channels->channelEnvelope(channel)
                                                   : envelopes->create(group, channelName, LwChannelNumber);
        // A fatal assertion in a helper leaves only the helper: the test is marked as failed but
        // runs on.
        ASSERT_NE(envelope, nullptr);
        envelopes->createKey(envelope, time, value);
    }
    // The order is fixed: services first, then flags and take name, then the walk that makes the
    // nodes, and last the animation, which needs those nodes. The first step to fail gives false
    // and the later ones do not run.
    bool run(int flags) {
        if (!exporter.Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData())) {
            return false;
        }
        exporter.SetFlags(flags);
        exporter.SetTakeName("Take 001");
        return exporter.WalkItems() && exporter.ExportAnimation();
    }
    // Looks through the whole tree under the extra root, by the name without its "Model::" prefix.
    NZynNode* node(const char* name) { return exporter.GetRoot()->FindChild(name, true, false); }
    // Index 0 is the default take, so the take made by the export is at 1.
    static NZynTakeNode* take(NZynNode* n) { return n->GetTakeNode(1); }

    SceneExporter exporter;
};

TEST_F(SceneExportAnimationTest, ChannelsFeedTheirCurves) {
    LwItemId lamp = scene().AddItem(LwItemLight, "Lamp");
    // Lights and objects map their angles differently: a light's heading drives Z and its pitch X,
    // while an object's bank drives X with its sign changed.
    key(lamp, "Rotation.H", 1, 0.5);
    key(lamp, "Rotation.P", 1, 0.25);
    key(lamp, "Intensity", 1, 0.5);
    LwItemId box = scene().AddItem(LwItemObject, "Box");
    scene().GetItem(box)->pivot[0] = 1; // rotation pivot Y -100
    key(box, "Position.X", 1, 2);
    key(box, "Position.Y", 0, 0.5); // the only key: a default value
    key(box, "Rotation.B", 1, 0.5);
    // The host's Z axis becomes the file's X, so this key is looked for on the X scaling curve.
    key(box, "Scale.Z", 1, 3);
    // A channel with no matching curve must not make the export fail.
    key(box, "Unrelated", 1, 7);
    ASSERT_TRUE(run(ExportAll));
    NZynTakeNode* light = take(node("Lamp"));
    ASSERT_NE(light, nullptr);
    EXPECT_STREQ(light->GetName(), "Take 001");
    // Heading 0 gives Z 90; heading 0.5 rad gives 90 - 28.65 degrees.
    ASSERT_EQ(light->GetRotationZ()->KeyGetCount(), 2);
    EXPECT_FLOAT_EQ(light->GetRotationZ()->KeyAt(0).GetValue(), 90.0f);
    EXPECT_FLOAT_EQ(light->GetRotationZ()->KeyAt(1).GetValue(), float(90 - 0.5 / AnimationDegree));
    // Pitch goes over with its sign kept and no offset: 0.25 rad is about 14.32 degrees.
    EXPECT_FLOAT_EQ(light->GetRotationX()->KeyAt(1).GetValue(), float(0.25 / AnimationDegree));
    // Intensity is a fraction in the host and a percentage in the file, so 0.5 becomes 50.
    EXPECT_FLOAT_EQ(light->GetIntensity()->KeyAt(1).GetValue(), 50.0f);
    NZynTakeNode* object = take(node("Box"));
    ASSERT_EQ(object->GetTranslationY()->KeyGetCount(), 2);
    // Position X 2 becomes -200 on Y. The pivot's -100 is then taken off, which leaves -100.
    EXPECT_FLOAT_EQ(object->GetTranslationY()->KeyAt(1).GetValue(), -100.0f);
    // A channel whose single key is at time 0 leaves the curve without keys and sets its default
    // value instead: 0.5 times 100 is 50.
    EXPECT_EQ(object->GetTranslationZ()->KeyGetCount(), 0);
    EXPECT_FLOAT_EQ(object->GetTranslationZ()->GetValue(), 50.0f);
    EXPECT_FLOAT_EQ(object->GetRotationX()->KeyAt(1).GetValue(), float(-0.5 / AnimationDegree));
    EXPECT_FLOAT_EQ(object->GetScalingX()->KeyAt(1).GetValue(), 3.0f);
    // The default take is untouched and made current again by the scene, not here.
    EXPECT_EQ(node("Box")->GetTakeNode(0)->GetTranslationY()->KeyGetCount(), 0);
}

TEST_F(SceneExportAnimationTest, ZoomBecomesFieldOfView) {
    LwItemId moving = scene().AddItem(LwItemCamera, "Moving");
    key(moving, "ZoomFactor", 0, 3.2);
    key(moving, "ZoomFactor", 1, 1);
    LwItemId still = scene().AddItem(LwItemCamera, "Still");
    key(still, "ZoomFactor", 0, 3.2);
    ASSERT_TRUE(run(ExportCameras | ExportAnimations));
    NFCurve* fov = take(node("Moving"))->GetFieldOfView();
    ASSERT_EQ(fov->KeyGetCount(), 2);
    EXPECT_NEAR(fov->KeyAt(0).GetValue(), 34.708, 5e-4);
    EXPECT_NEAR(fov->KeyAt(1).GetValue(), 90, 1e-4);
    EXPECT_EQ(static_cast<NZynCamera*>(node("Moving")->GetNodeAttribute())->GetApertureMode(), 2);
    // A still camera's one zoom key: the default value converted too.
    NFCurve* stillFov = take(node("Still"))->GetFieldOfView();
    EXPECT_EQ(stillFov->KeyGetCount(), 0);
    EXPECT_NEAR(stillFov->GetValue(), 34.708, 5e-4);
}

TEST_F(SceneExportAnimationTest, TargetedCamerasRollAndLookAtTheirTarget) {
    LwItemId aim = scene().AddItem(LwItemObject, "Aim");
    LwItemId cam = scene().AddItem(LwItemCamera, "Cam");
    scene().SetTarget(cam, aim);
    key(cam, "Rotation.B", 1, 0.5);
    // This camera's target is a light, and the flags given to run() below leave lights out, so the
    // target never gets a node.
    LwItemId lost = scene().AddItem(LwItemCamera, "Lost");
    LwItemId gone = scene().AddItem(LwItemLight, "Gone");
    scene().SetTarget(lost, gone);
    ASSERT_TRUE(run(ExportModels | ExportCameras | ExportAnimations));
    NZynNode* camera = node("Cam");
    EXPECT_EQ(camera->GetTarget(), node("Aim"));
    NFCurve* roll = take(camera)->GetNamedCurve(TakeChannelRoll);
    NFCurve* rotationX = take(camera)->GetRotationX();
    ASSERT_EQ(roll->KeyGetCount(), rotationX->KeyGetCount());
    // The bank key has to reach both curves with the same converted value, hence the exact
    // comparison.
    EXPECT_EQ(roll->KeyAt(1).GetValue(), rotationX->KeyAt(1).GetValue());
    // A targeted camera has no post-rotation; a target without a node (lights are off) leaves none.
    EXPECT_EQ(camera->GetPostRotation(0)[0], 0);
    EXPECT_EQ(node("Lost")->GetTarget(), nullptr);
}

// The untargeted camera's post-rotation, and its default take turned the same way: the camera looks the same
// at time 0 in both takes.
TEST_F(SceneExportAnimationTest, UntargetedCamerasLookTheSameInBothTakes) {
    LwItemId cam = scene().AddItem(LwItemCamera, "Cam");
    // Two angles are set because turns about different axes depend on their order, so a
    // post-rotation applied on the wrong side would show in the matrices.
    scene().SetStandardValue(cam, HostRotationB, 0.3);
    scene().SetStandardValue(cam, HostRotationH, 0.2);
    ASSERT_TRUE(run(ExportCameras | ExportAnimations));
    NZynNode* camera = node("Cam");
    EXPECT_EQ(camera->GetPostRotation(0)[0], -90);
    // Starts at a value the call is not expected to give, so the 0 below must have been written by
    // it.
    int state = -1;
    camera->GetPivotState(0, state);
    EXPECT_EQ(state, 0);
    // The matrix is worked out from the current take, so each take is made current before its
    // matrix is read.
    ASSERT_TRUE(camera->SetCurrentTakeNode("Default"));
    const NZynMatrix inDefault = camera->GetGlobalMatrixAt(NTime());
    ASSERT_TRUE(camera->SetCurrentTakeNode("Take 001"));
    const NZynMatrix inTake = camera->GetGlobalMatrixAt(NTime());
    // Only the upper 3 by 3 part is compared, which is the orientation and leaves the position
    // out.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(inDefault.Get(r, c), inTake.Get(r, c), 1e-5) << r << c;
        }
    }
    // Without animation the default take keeps its rotation and no post-rotation is set.
    SceneExporter plain;
    ASSERT_TRUE(plain.Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData()));
    plain.SetFlags(ExportCameras);
    ASSERT_TRUE(plain.WalkItems());
    NZynNode* still = plain.GetRoot()->FindChild("Cam", true, false);
    NZynVector4 r;
    still->GetDefaultR(r);
    // Bank 0.3 rad is about 17.19 degrees, so X is 90 - 17.19 = 72.81.
    EXPECT_NEAR(r[0], 90 - 0.3 / AnimationDegree, 1e-9);
    EXPECT_EQ(still->GetPostRotation(0)[0], 0);
}

TEST_F(SceneExportAnimationTest, MorphChannelsAnimateTheirShape) {
    LwItemId id = scene().AddItem(LwItemObject, "Head");
    HostObject& o = *scene().GetItem(id)->object;
    for (int i = 0; i < 3; ++i) {
        o.AddPoint(float(i), 0, 0);
    }
    // The object needs a polygon, since one without any gets no mesh to hold the shapes.
    const uint32_t tri[] = {0, 1, 2};
    o.AddPolygon(LwPolyFace, tri, 3, "Skin");
    const float offset[3] = {0, 0.1f, 0};
    // Two maps end in the same word, so a match on the last part of the name alone would animate
    // both shapes.
    for (const char* name : {"Face.Smile", "Smile"}) {
        HostVMap& map = scene().AddMap(o, LwMapMorph, name, 3);
        o.SetPointValue(map, 0, offset);
    }
    // A channel in a group is matched by its path: "Smile" inside "Face" belongs to the map
    // "Face.Smile".
    LwChannelGroupId face = envelopes->createGroup(items->channelGroup(id), "Face");
    LwEnvelopeId smile = envelopes->create(face, "Smile", LwChannelNumber);
    envelopes->createKey(smile, 0, 0);
    envelopes->createKey(smile, 1, 0.75);
    ASSERT_TRUE(run(ExportModels | ExportShapes | ExportAnimations));
    auto* mesh = static_cast<NZynMesh*>(node("Head")->GetNodeAttribute());
    ASSERT_EQ(mesh->GetShapeCount(), 2);
    NZynTakeNode* t = take(node("Head"));
    for (int s = 0; s < 2; ++s) {
        NFCurve* curve = mesh->GetShapeChannel(t, s);
        ASSERT_NE(curve, nullptr);
        // The shape is told by its name, so the test does not depend on the order of the shapes.
        const bool animated = *mesh->GetShapeName(s) == "Face.Smile";
        // The shape without a channel still has a curve, but one with no keys.
        EXPECT_EQ(curve->KeyGetCount(), animated ? 2 : 0) << mesh->GetShapeName(s)->Buffer();
        if (animated) {
            // Weights are fractions in the host and percentages in the file: 0.75 becomes 75.
            EXPECT_FLOAT_EQ(curve->KeyAt(1).GetValue(), 75.0f);
        }
    }
}

TEST_F(SceneExportAnimationTest, AFailingEnvelopeReadFailsTheExport) {
    scene().AddItem(LwItemObject, "Box");
    // Has to be set before run(), as the keys are read during the export. The box's standard
    // channels hold keys, so none need be added.
    host.FailCall(HostCall::KeyGet);
    EXPECT_FALSE(run(ExportModels | ExportAnimations));
}

} // namespace
