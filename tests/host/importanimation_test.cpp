// The envelopes, pivots and limits the import gives each Layout item from its node's current take.
#include "importfixture.h"

#include "animation/fcurve.h"
#include "attributes/shape.h"
#include "host/hostchannels.h"
#include "plugin/importanimation.h"
#include "scene/nodeproperties.h"
#include "scene/rotationbake.h"
#include "scene/takenode.h"

#include <cmath>

using namespace zyn;
using namespace zyn::zyntest;

namespace {

// Scene curves hold degrees and Layout's rotation channels radians; the expected values are
// converted with these.
constexpr double AnimRadians = 0.017453292519943295;
constexpr double AnimQuarterTurn = 1.5707963267948966;

struct AnimKey {
    double time;
    double value;
};

// Builds the scene side with take and keys and the Layout side with item, then reads the outcome
// back from the host's envelopes.
class ImportAnimationTest : public ImportTest {
protected:
    // The node gets the take "Take 001" and makes it current.
    NZynTakeNode* take(NZynNode* node) {
        // A take alone is not enough: the import reads the node's current take, so the new one is
        // made current before its curves are filled.
        NZynTakeNode* made = node->AddTakeNode("Take 001");
        EXPECT_NE(made, nullptr);
        EXPECT_TRUE(node->SetCurrentTakeNode("Take 001"));
        return made;
    }
    // Times are in seconds. A value is narrowed to float, so only numbers a float holds exactly
    // come back unchanged.
    static void keys(NFCurve* curve, std::initializer_list<AnimKey> list,
                     int interpolation = NFCurveKey::InterpolationLinear) {
        ASSERT_NE(curve, nullptr);
        for (const AnimKey& k : list) {
            NTime t;
            t.SetSecondDouble(k.time);
            NFCurveKey key;
            key.Set(t, float(k.value), interpolation);
            curve->KeyAdd(t, key);
        }
    }
    // A Layout item of a type, entered in the name table as the items step does.
    LwItemId item(int type, const char* name) {
        LwItemId id = hostScene().AddItem(type, name);
        // The importer finds items by name in this table, so an item missing here would not be
        // found, for instance as a camera's target.
        importer.GetItemNames().Add(name, id, false);
        return id;
    }
    HostEnvelope& envelope(LwItemId id, const char* channel) {
        HostChannel* found = hostScene().GetItem(id)->group->FindChannel(channel);
        // A missing channel fails the test but still yields an envelope, because the callers use
        // the reference at once. The static one stands in so that the test can run on to its other
        // checks.
        if (found == nullptr) {
            ADD_FAILURE() << "no channel " << channel;
            static HostEnvelope none;
            return none;
        }
        return found->envelope;
    }
    // Every key of a channel as (time, value).
    std::vector<std::pair<double, double>> envelopeKeys(LwItemId id, const char* channel) {
        std::vector<std::pair<double, double>> out;
        HostEnvelope& e = envelope(id, channel);
        for (size_t k = 0; k < e.GetKeyCount(); ++k) {
            out.emplace_back(e.GetKey(k)->time, e.GetKey(k)->value);
        }
        return out;
    }
    // The value of the channel's only key.
    double only(LwItemId id, const char* channel) {
        HostEnvelope& e = envelope(id, channel);
        EXPECT_EQ(e.GetKeyCount(), 1u) << channel;
        // NaN equals nothing, itself included, so a channel without a key also fails the caller's
        // comparison.
        return e.GetKeyCount() > 0 ? e.GetKey(0)->value : std::nan("");
    }
};

} // namespace

// Layout's X, Y and Z come from the node's -Y, Z and X, positions divided by 100: (100, 200, 300)
// becomes (-2, 3, 1). Scales change places the same way but without sign or division, (2, 3, 4) to
// (3, 4, 2). Heading is minus the Z rotation, pitch the Y rotation and bank minus the X rotation.
TEST_F(ImportAnimationTest, ChannelsTakeTheAxesUnitsAndPivotOfLayout) {
    begin();
    NZynNode* box = nullNode("Box");
    NZynTakeNode* t = take(box);
    t->GetTranslationX()->SetValue(100);
    t->GetTranslationY()->SetValue(200);
    t->GetTranslationZ()->SetValue(300);
    t->GetScalingX()->SetValue(2);
    t->GetScalingY()->SetValue(3);
    t->GetScalingZ()->SetValue(4);
    // The one animated curve here: each key has to carry over with its time, value and shape,
    // while a curve with only a default value becomes a single key.
    keys(t->GetRotationZ(), {{0, 90}, {1, 180}});
    t->GetRotationY()->SetValue(10);
    t->GetRotationX()->SetValue(20);
    const LwItemId id = item(LwItemObject, "Box");
    // Keys the item had are replaced, not kept beside the new ones.
    HostEnvelope& positionX = envelope(id, "Position.X");
    positionX.CreateKey(5, 1);
    positionX.CreateKey(6, 2);

    EXPECT_EQ(importer.SetItemEnvelopes(box, id), 1);
    EXPECT_TRUE(commands().empty());
    EXPECT_DOUBLE_EQ(only(id, "Position.X"), -2.0);
    EXPECT_DOUBLE_EQ(only(id, "Position.Y"), 3.0);
    EXPECT_DOUBLE_EQ(only(id, "Position.Z"), 1.0);
    EXPECT_DOUBLE_EQ(only(id, "Scale.X"), 3.0);
    EXPECT_DOUBLE_EQ(only(id, "Scale.Y"), 4.0);
    EXPECT_DOUBLE_EQ(only(id, "Scale.Z"), 2.0);
    EXPECT_DOUBLE_EQ(only(id, "Rotation.P"), 10 * AnimRadians);
    EXPECT_DOUBLE_EQ(only(id, "Rotation.B"), -20 * AnimRadians);
    const auto heading = envelopeKeys(id, "Rotation.H");
    ASSERT_EQ(heading.size(), 2u);
    EXPECT_DOUBLE_EQ(heading[0].second, -90 * AnimRadians);
    EXPECT_DOUBLE_EQ(heading[1].first, 1.0);
    EXPECT_DOUBLE_EQ(heading[1].second, -180 * AnimRadians);
    EXPECT_EQ(envelope(id, "Rotation.H").GetKey(1)->shape, LwShapeLinear);

    // With the destination pivot set active its rotation pivot moves the positions.
    box->SetPivotState(1, PivotStateActive);
    // The pivot (10, 20, 30) goes through the same change of axes and scale as a position, to
    // (-0.2, 0.3, 0.1), and is added.
    box->SetRotationPivot(1, NZynVector4(10, 20, 30, 0));
    EXPECT_EQ(importer.SetItemEnvelopes(box, id), 1);
    EXPECT_DOUBLE_EQ(only(id, "Position.X"), -2.0 - 0.2);
    EXPECT_DOUBLE_EQ(only(id, "Position.Y"), 3.0 + 0.3);
    EXPECT_DOUBLE_EQ(only(id, "Position.Z"), 1.0 + 0.1);
    // The pivot's value is still set; only its state decides whether it counts.
    box->SetPivotState(1, PivotStateReference);
    EXPECT_EQ(importer.SetItemEnvelopes(box, id), 1);
    EXPECT_DOUBLE_EQ(only(id, "Position.X"), -2.0);
}

// A light takes other axes than an object: pitch is the X rotation and bank the Y rotation, both
// unchanged in sign, and the heading has a quarter turn in it even with a Z rotation of 0.
// Intensity is a percentage, so 150 becomes 1.5.
TEST_F(ImportAnimationTest, LightsTurnTheirHeadingAndTakeColourIntensityAndCone) {
    begin();
    struct Case {
        int type;
        bool cone;
    };
    for (Case c : {Case{NZynLight::LightSpot, true}, Case{NZynLight::LightPoint, false}}) {
        const std::string name = "Lamp" + std::to_string(c.type);
        NZynNode* lamp = lightNode(name.c_str(), c.type);
        NZynTakeNode* t = take(lamp);
        t->GetRotationX()->SetValue(30);
        t->GetRotationY()->SetValue(40);
        t->GetColorX()->SetValue(0.25f);
        t->GetColorY()->SetValue(0.5f);
        t->GetColorZ()->SetValue(0.75f);
        t->GetIntensity()->SetValue(150);
        t->GetConeAngle()->SetValue(60);
        const LwItemId id = item(LwItemLight, name.c_str());
        // An old key on the cone channel: the spot's own key replaces it, and for a point light it
        // is removed with nothing put in its place.
        envelope(id, "ConeAngle").CreateKey(3, 3);
        EXPECT_EQ(importer.SetItemEnvelopes(lamp, id), 1);
        EXPECT_EQ(commands(), (std::vector<std::string>{ok("SelectItem " + hex(id))}));
        EXPECT_DOUBLE_EQ(only(id, "Rotation.H"), AnimQuarterTurn);
        EXPECT_DOUBLE_EQ(only(id, "Rotation.P"), 30 * AnimRadians);
        EXPECT_DOUBLE_EQ(only(id, "Rotation.B"), 40 * AnimRadians);
        EXPECT_DOUBLE_EQ(only(id, "Color.R"), 0.25);
        EXPECT_DOUBLE_EQ(only(id, "Color.G"), 0.5);
        EXPECT_DOUBLE_EQ(only(id, "Color.B"), 0.75);
        EXPECT_DOUBLE_EQ(only(id, "Intensity"), 1.5);
        if (c.cone) {
            // The factor is pi / 360, so the channel gets half the full angle: 60 degrees become
            // 30, about 0.524 radians.
            EXPECT_DOUBLE_EQ(only(id, "ConeAngle"), 60 * 0.008726646259971648);
        } else {
            EXPECT_EQ(envelope(id, "ConeAngle").GetKeyCount(), 0u);
        }
    }
}

TEST_F(ImportAnimationTest, CamerasSendTheirPixelAspectAndTurnTheFieldOfViewIntoZoom) {
    begin();
    struct Case {
        int mode;
        double zoom; // of a field of view of 60 degrees
    };
    // For 60 degrees the tangent of half the angle is 0.577, so the three zooms are 1 / 0.577 =
    // 1.732, 3 / 0.577 = 5.196 and the unconverted 60.
    const double tangent = std::tan(30 * AnimRadians);
    // Horizontal: pixel aspect x aperture width / height over the tangent; other modes keep the degrees.
    for (Case c : {Case{NZynCamera::ApertureVertical, 1 / tangent},
                   Case{NZynCamera::ApertureHorizontal, 2.0 * 1.5 / 1.0 / tangent},
                   Case{NZynCamera::ApertureHorizontalAndVertical, 60}}) {
        const std::string name = "Cam" + std::to_string(c.mode);
        NZynNode* cam = cameraNode(name.c_str());
        auto* camera = static_cast<NZynCamera*>(cam->GetNodeAttribute());
        camera->SetPixelRatio(2.0);
        camera->SetApertureWidth(1.5);
        camera->SetApertureHeight(1.0);
        camera->SetApertureMode(c.mode);
        NZynTakeNode* t = take(cam);
        keys(t->GetFieldOfView(), {{0, 60}, {2, 60}});
        const LwItemId id = item(LwItemCamera, name.c_str());
        EXPECT_EQ(importer.SetItemEnvelopes(cam, id), 1);
        // commands() hands over what was issued since its last call, so each round sees only its
        // own camera.
        EXPECT_EQ(commands(),
                  (std::vector<std::string>{ok("SelectItem " + hex(id)), ok("PixelAspect 2.000000")}))
            << c.mode;
        const auto zoom = envelopeKeys(id, "ZoomFactor");
        ASSERT_EQ(zoom.size(), 2u);
        EXPECT_NEAR(zoom[0].second, c.zoom, 1e-5) << c.mode;
        EXPECT_NEAR(zoom[1].second, c.zoom, 1e-5) << c.mode;
        EXPECT_DOUBLE_EQ(zoom[1].first, 2.0);
    }
    // A still camera: the default value becomes the zoom of the camera's computed field of view.
    NZynNode* still = cameraNode("Still");
    auto* camera = static_cast<NZynCamera*>(still->GetNodeAttribute());
    camera->SetApertureMode(NZynCamera::ApertureVertical);
    take(still);
    const LwItemId id = item(LwItemCamera, "Still");
    EXPECT_EQ(importer.SetItemEnvelopes(still, id), 1);
    EXPECT_NEAR(only(id, "ZoomFactor"), 1 / std::tan(camera->ComputeFieldOfView() * AnimRadians / 2), 1e-5);
}

// A camera aimed at a target at the top keeps the target in Layout; one below another item loses it, with
// its rotation baked and a warning line. Both keep the quarter turn of the bank.
TEST_F(ImportAnimationTest, TargetedCamerasKeepTheirTargetOnlyAtTheTop) {
    begin();
    NZynNode* goal = nullNode("Goal");
    NZynNode* holder = nullNode("Holder");
    NZynNode* top = cameraNode("Top");
    NZynNode* below = cameraNode("Below", holder);
    for (NZynNode* node : {goal, holder, top, below}) {
        take(node);
    }
    goal->GetCurrentTakeNode()->GetTranslationY()->SetValue(100);
    // The goal's last key at one second fixes the length of the bake: 30 samples and the one at 0
    // make the 31 keys expected below.
    keys(goal->GetCurrentTakeNode()->GetTranslationZ(), {{0, 0}, {1, 100}});
    top->SetTarget(goal);
    below->SetTarget(goal);
    // These keys reach to three seconds. Were they still there when the length is taken, the bake
    // would have 91 samples instead of 31.
    keys(top->GetCurrentTakeNode()->GetRotationY(), {{0, 5}, {3, 5}});
    const LwItemId goalId = item(LwItemObject, "Goal");
    item(LwItemObject, "Holder");
    const LwItemId topId = item(LwItemCamera, "Top");
    const LwItemId belowId = item(LwItemCamera, "Below");

    EXPECT_EQ(importer.SetItemEnvelopes(top, topId), 1);
    // The target is set by command after selecting the camera, then pitch and heading get their
    // controller; the second SelectItem belongs to the camera's own settings, here the pixel
    // aspect.
    EXPECT_EQ(commands(),
              (std::vector<std::string>{ok("SelectItem " + hex(topId)), ok("TargetItem " + hex(goalId)),
                                        ok("PController 1"), ok("HController 1"),
                                        ok("SelectItem " + hex(topId)), ok("PixelAspect 1.000000")}));
    EXPECT_EQ(top->GetTarget(), goal);
    EXPECT_EQ(hostScene().GetItem(topId)->target, goalId);
    // The rotation is sampled at 30 a second over the target's animation (one second); the old keys went.
    NFCurve* pitch = top->GetCurrentTakeNode()->GetRotationY();
    EXPECT_EQ(pitch->KeyGetCount(), 31);
    EXPECT_EQ(envelope(topId, "Rotation.P").GetKeyCount(), 31u);
    EXPECT_TRUE(importer.cameraTargetWarnings.IsEmpty());
    NFCurve* bankCurve = top->GetCurrentTakeNode()->GetRotationX();
    // The bank is minus the X rotation, as for an object, plus the camera's quarter turn. The
    // value is read from the scene's curve after the bake, so the check holds whatever the bake
    // gave.
    EXPECT_NEAR(envelopeKeys(topId, "Rotation.B")[0].second,
                -double(bankCurve->KeyAt(0).GetValue()) * AnimRadians + AnimQuarterTurn, 1e-9);

    // Holder is the parent that makes the difference: no TargetItem goes out, and the target is
    // dropped from the scene as well.
    EXPECT_EQ(importer.SetItemEnvelopes(below, belowId), 1);
    EXPECT_EQ(commands(),
              (std::vector<std::string>{ok("SelectItem " + hex(belowId)), ok("PixelAspect 1.000000")}));
    EXPECT_EQ(below->GetTarget(), nullptr);
    EXPECT_STREQ(
        importer.cameraTargetWarnings.Buffer(),
        "Due to a known issue in Lightwave, targeting will only works for camera that are not parented "
        "to an object\nCamera : Below will lose its target: Model::Goal and will be resampled\n");
    bankCurve = below->GetCurrentTakeNode()->GetRotationX();
    ASSERT_GT(bankCurve->KeyGetCount(), 0);
    EXPECT_NEAR(envelopeKeys(belowId, "Rotation.B")[0].second,
                -double(bankCurve->KeyAt(0).GetValue()) * AnimRadians + AnimQuarterTurn, 1e-9);
}

TEST_F(ImportAnimationTest, AMergedCameraBelowTheExportRootKeepsItsTarget) {
    // mergeMode is set in the constructor so that it already holds when Initialize runs.
    struct MergeLike : SceneImporter {
        MergeLike() { mergeMode = true; }
    };
    MergeLike merger;
    ASSERT_TRUE(merger.Initialize(StandInHost::GetGlobalFunc(), host.GetLocalData()));
    NZynObjectManager* m = merger.GetManager();
    // The camera has a parent here, yet this wrapper counts as the top of the scene when merging,
    // so the target is not dropped as it is for a camera below another item.
    NZynNode* wrapper = m->CreateNode("Zyn_Root");
    NZynNode* goal = m->CreateNode("Goal");
    NZynNode* cam = m->CreateNode("Cam");
    cam->SetNodeAttribute(m->CreateCamera());
    merger.GetScene()->GetRootNode()->AddChild(wrapper);
    wrapper->AddChild(goal);
    wrapper->AddChild(cam);
    cam->SetTarget(goal);
    const LwItemId goalId = hostScene().AddItem(LwItemObject, "Goal");
    const LwItemId camId = hostScene().AddItem(LwItemCamera, "Cam");
    merger.GetItemNames().Add("Goal", goalId, false);
    merger.GetItemNames().Add("Cam", camId, false);
    EXPECT_EQ(merger.SetItemEnvelopes(cam, camId), 1);
    EXPECT_EQ(cam->GetTarget(), goal);
    EXPECT_EQ(hostScene().GetItem(camId)->target, goalId);
    EXPECT_TRUE(merger.cameraTargetWarnings.IsEmpty());
}

// The roll of a targeted camera is added to its X rotation at 30 samples a second up to the take's end.
TEST_F(ImportAnimationTest, ATargetedCamerasRollIsFoldedIntoItsBank) {
    begin();
    NZynNode* goal = nullNode("Goal");
    NZynNode* cam = cameraNode("Cam");
    take(goal);
    NZynTakeNode* t = take(cam);
    goal->GetCurrentTakeNode()->GetTranslationX()->SetValue(100);
    cam->SetTarget(goal);
    // The only animated curve, ending at 0.5 seconds: 0.5 * 30 + 1 gives the 16 keys expected
    // below.
    keys(t->GetRoll(), {{0, 0}, {0.5, 30}});
    item(LwItemObject, "Goal");
    const LwItemId camId = item(LwItemCamera, "Cam");

    // What the bake alone gives, on a copy of the scene's state.
    NZynNode* twin = cameraNode("Twin");
    // The twin has the same target and the same unset position but no roll, so its X rotation is
    // the bake's share alone, and the camera's must be that plus the roll at each sample.
    take(twin);
    twin->SetTarget(goal);
    const NZynVector4 up(0, 0, 1, 1);
    ASSERT_TRUE(BakeTargetRotation(twin, true, true, false, 30.0f, &up, &up));
    NFCurve* baked = twin->GetCurrentTakeNode()->GetRotationX();

    EXPECT_EQ(importer.SetItemEnvelopes(cam, camId), 1);
    NFCurve* bank = t->GetRotationX();
    ASSERT_EQ(bank->KeyGetCount(), 16); // 0 to 0.5 s
    for (int k = 0; k < bank->KeyGetCount(); ++k) {
        const NFCurveKey& key = bank->KeyAt(k);
        const double seconds = key.GetTime().GetSecondDouble();
        EXPECT_NEAR(seconds, k / 30.0, 1e-9);
        EXPECT_EQ(key.GetInterpolation(), NFCurveKey::InterpolationCubic);
        EXPECT_EQ(key.GetTangentMode(), NFCurveKey::TangentAuto);
        EXPECT_FLOAT_EQ(bank->GetRightWeight(k), 1.0f / 3.0f);
        EXPECT_NEAR(key.GetValue(), t->GetRoll()->Evaluate(key.GetTime()) + baked->Evaluate(key.GetTime()),
                    1e-3)
            << k;
    }
    EXPECT_EQ(envelope(camId, "Rotation.B").GetKeyCount(), 16u);
}

// A targeted camera's baked rotation (four keys a sample: 31 samples over the target's second, 124 keys) and
// its roll (one a sample, 31) take their keys from the run's budget; what does not fit is left out, named in
// the warnings, and leaves the budget for what follows.
TEST_F(ImportAnimationTest, ATargetedCamerasBakeAndRollTakeTheirKeysFromTheRunsBudget) {
    begin();
    struct Case {
        int64_t budget;
        bool baked;
        bool rolled;
        int64_t left;
    };
    // The bake comes first: 200 - 124 - 31 = 45. With 130 it leaves 6, too few for the roll's 31.
    // With 100 the 124 do not fit, nothing is taken for them, and the roll still gets its 31,
    // leaving 69. Neither step is done in part.
    const Case cases[] = {{200, true, true, 45}, {130, true, false, 6}, {100, false, true, 69}};
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        const std::string suffix = std::to_string(number++);
        NZynNode* goal = nullNode(("Goal" + suffix).c_str());
        NZynNode* cam = cameraNode(("Cam" + suffix).c_str());
        take(goal);
        NZynTakeNode* t = take(cam);
        keys(goal->GetCurrentTakeNode()->GetTranslationZ(), {{0, 0}, {1, 100}});
        cam->SetTarget(goal);
        keys(t->GetRoll(), {{0, 0}, {1, 30}});
        keys(t->GetRotationY(), {{0, 5}, {1, 5}});
        item(LwItemObject, ("Goal" + suffix).c_str());
        const LwItemId camId = item(LwItemCamera, ("Cam" + suffix).c_str());
        SceneImporter::Limits limits;
        limits.maxAddedKeys = c.budget;
        // Setting the limits starts the count afresh, so a round does not inherit what the one
        // before used up.
        importer.SetLimits(limits);
        // Warnings are appended, so the old ones go before the next round looks for its own.
        importer.resampleWarnings.Empty();

        EXPECT_EQ(importer.SetItemEnvelopes(cam, camId), 1);
        EXPECT_EQ(importer.GetAddedKeysLeft(), c.left);
        EXPECT_EQ(cam->GetTarget(), goal);
        // Without the bake the old rotation keys are gone all the same: Layout aims the camera.
        EXPECT_EQ(t->GetRotationY()->KeyGetCount(), c.baked ? 31 : 0);
        // The X rotation is filled by either step: the bake writes it and the roll is folded into
        // it, so with at least one of them done it has 31 keys.
        EXPECT_EQ(t->GetRotationX()->KeyGetCount(), c.baked || c.rolled ? 31 : 0);
        const std::string warnings = importer.resampleWarnings.Buffer();
        const std::string name = " Camera Model::Cam" + suffix + " would ";
        EXPECT_EQ(warnings.find(name +
                                "bake its rotation toward its target over too long a time (more than the " +
                                std::to_string(c.budget) +
                                " keys the run may add).\n Its rotation is left "
                                "unbaked \n") != std::string::npos,
                  !c.baked)
            << warnings;
        EXPECT_EQ(warnings.find(name + "fold its roll into its bank") != std::string::npos, !c.rolled)
            << warnings;
    }
}

// The import's resampling is the rotation bake with the curves kept, the up pass on the X rotation and the
// up direction (0, 0, 1); dropping the target clears the look-at link.
TEST_F(ImportAnimationTest, ResamplingIsTheRotationBakeWithTheLinkClearedWhenDropped) {
    NZynNode* goal = nullNode("Goal");
    take(goal);
    keys(goal->GetCurrentTakeNode()->GetTranslationY(), {{0, 0}, {1, 100}});
    goal->GetCurrentTakeNode()->GetTranslationX()->SetValue(50);
    const NZynVector4 up(0, 0, 1, 1);
    // Each mode gets a fresh camera and twin, because the bake replaces the rotation curves it
    // works on.
    for (TargetResampleMode mode : {TargetKept, TargetDropped}) {
        NZynNode* cam = cameraNode(mode == TargetKept ? "Kept" : "Dropped");
        NZynNode* twin = cameraNode(mode == TargetKept ? "KeptTwin" : "DroppedTwin");
        for (NZynNode* node : {cam, twin}) {
            take(node);
            node->SetTarget(goal);
        }
        EXPECT_TRUE(ResampleTargetRotation(cam, mode, 30.0f, up));
        ASSERT_TRUE(BakeTargetRotation(twin, true, true, false, 30.0f, &up, &up));
        EXPECT_EQ(cam->GetTarget(), mode == TargetKept ? goal : nullptr);
        NZynTakeNode* a = cam->GetCurrentTakeNode();
        NZynTakeNode* b = twin->GetCurrentTakeNode();
        for (auto get :
             {&NZynTakeNode::GetRotationX, &NZynTakeNode::GetRotationY, &NZynTakeNode::GetRotationZ}) {
            NFCurve* mine = (a->*get)();
            NFCurve* theirs = (b->*get)();
            ASSERT_EQ(mine->KeyGetCount(), 31);
            ASSERT_EQ(mine->KeyGetCount(), theirs->KeyGetCount());
            for (int k = 0; k < mine->KeyGetCount(); ++k) {
                // Exact comparison is meant: both curves should come from the same calculation on
                // equal input, so even a rounding difference counts.
                EXPECT_EQ(mine->KeyAt(k).GetValue(), theirs->KeyAt(k).GetValue());
            }
        }
    }
    // Without a target nothing is baked.
    NZynNode* loose = cameraNode("Loose");
    take(loose);
    EXPECT_FALSE(ResampleTargetRotation(loose, TargetKept, 30.0f, up));
}

TEST_F(ImportAnimationTest, KeysKeepTheirShapeParametersAndBehaviours) {
    begin();
    const LwItemId id = item(LwItemObject, "Box");
    LwChannelGroupId group = reinterpret_cast<LwChannelGroupId>(hostScene().GetItem(id)->group);
    // One key for each family of parameters: tension, continuity and bias for TCB, handle times
    // and values for Bezier, slopes for Hermite. The numbers within a key all differ, so the
    // checks would show two of them swapped.
    EnvelopeKeyList list;
    list.preBehavior = 0;
    list.postBehavior = 3;
    EnvelopeKey* tcb = list.AddKey();
    tcb->time = 0;
    tcb->value = 1;
    tcb->shape = LwShapeTCB;
    tcb->tension = 0.5;
    tcb->continuity = -0.25;
    tcb->bias = 0.125;
    EnvelopeKey* bezier = list.AddKey();
    bezier->time = 1;
    bezier->value = 2;
    bezier->shape = LwShapeBezier2D;
    bezier->inHandleTime = -0.3;
    bezier->inHandleValue = 0.2;
    bezier->outHandleTime = 0.4;
    bezier->outHandleValue = -0.1;
    EnvelopeKey* hermite = list.AddKey();
    hermite->time = 2;
    hermite->value = 3;
    hermite->shape = LwShapeHermite;
    hermite->inSlope = 1.5;
    hermite->outSlope = -2.5;
    EXPECT_TRUE(importer.ApplyKeys("Position.Y", group, list, false));
    HostEnvelope& e = envelope(id, "Position.Y");
    EXPECT_EQ(e.preBehavior, 0);
    EXPECT_EQ(e.postBehavior, 3);
    ASSERT_EQ(e.GetKeyCount(), 3u);
    const HostKey* k0 = e.GetKey(0);
    EXPECT_EQ(k0->shape, LwShapeTCB);
    EXPECT_EQ(k0->tension, 0.5);
    EXPECT_EQ(k0->continuity, -0.25);
    EXPECT_EQ(k0->bias, 0.125);
    const HostKey* k1 = e.GetKey(1);
    EXPECT_EQ(k1->shape, LwShapeBezier2D);
    EXPECT_EQ(k1->time, 1.0);
    EXPECT_EQ(k1->value, 2.0);
    // A Bezier key's parameters are in the order in-time, in-value, out-time, out-value; a Hermite
    // key uses the first two for its in and out slopes. The values are doubles passed on
    // unchanged, so they are compared exactly.
    EXPECT_EQ(k1->params[0], -0.3);
    EXPECT_EQ(k1->params[1], 0.2);
    EXPECT_EQ(k1->params[2], 0.4);
    EXPECT_EQ(k1->params[3], -0.1);
    const HostKey* k2 = e.GetKey(2);
    EXPECT_EQ(k2->shape, LwShapeHermite);
    EXPECT_EQ(k2->params[0], 1.5);
    EXPECT_EQ(k2->params[1], -2.5);
    EXPECT_TRUE(commands().empty());

    // A missing channel: false without creation; with it, "AddEnvelope" on the selected item.
    EXPECT_FALSE(importer.ApplyKeys("Wobble", group, list, false));
    EXPECT_TRUE(commands().empty());
    // AddEnvelope works on the selection, so the item has to be selected first; ApplyKeys does not
    // do that itself, as the list of commands shows.
    hostScene().Select(id, true);
    EXPECT_TRUE(importer.ApplyKeys("Wobble", group, list, true));
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("AddEnvelope Wobble")}));
    EXPECT_EQ(envelope(id, "Wobble").GetKeyCount(), 3u);
}

TEST_F(ImportAnimationTest, ShapeCurvesFillTheMorphChannelsThatExist) {
    begin();
    NZynNode* face = meshNode("Face");
    auto* mesh = static_cast<NZynMesh*>(face->GetNodeAttribute());
    // The four names try the split at the dot: "Mouth.Smile" becomes channel Smile in group Mouth,
    // while a name without a dot or with nothing behind it goes to MorphGroup, "Brow." without its
    // dot.
    for (const char* name : {"Mouth.Smile", "Blink", "Brow.", "Nose.Twitch"}) {
        NZynShape* shape = manager()->CreateShape();
        ASSERT_GE(mesh->AddShape(shape, name), 0);
    }
    NZynTakeNode* t = take(face);
    // Shape curves count in percent and morph channels from 0 to 1, so 100 becomes 1.0 and 50
    // becomes 0.5.
    keys(mesh->GetShapeChannel(t, 0), {{0, 0}, {1, 100}});
    mesh->GetShapeChannel(t, 1)->SetValue(50);
    mesh->GetShapeChannel(t, 2)->SetValue(25);
    mesh->GetShapeChannel(t, 3)->SetValue(75);
    const LwItemId id = hostScene().AddItem(LwItemObject, "Face");
    // The mesh has to be set first: PrepareMorphChannels makes the channels for the shapes of the
    // current mesh, and SetMorphEnvelopes only fills channels that exist.
    importer.SetCurrentMesh(mesh);
    importer.PrepareMorphChannels(id);
    // The channel of the last shape is gone: that shape is passed over.
    HostChannelGroup* itemGroup = hostScene().GetItem(id)->group;
    HostChannelGroup* nose = itemGroup->FindGroup("Nose");
    ASSERT_NE(nose, nullptr);
    hostScene().GetChannels().DestroyChannel(nose->FindChannel("Twitch"));
    HostEnvelope& smile = itemGroup->FindGroup("Mouth")->FindChannel("Smile")->envelope;
    // A key left from before has to go, or the count of 2 below would be 3.
    smile.CreateKey(7, 7);

    EXPECT_EQ(importer.SetMorphEnvelopes(face, id), 1);
    ASSERT_EQ(smile.GetKeyCount(), 2u);
    EXPECT_DOUBLE_EQ(smile.GetKey(0)->value, 0.0);
    EXPECT_DOUBLE_EQ(smile.GetKey(1)->value, 1.0);
    HostChannelGroup* morph = itemGroup->FindGroup("MorphGroup");
    ASSERT_NE(morph, nullptr);
    ASSERT_EQ(morph->FindChannel("Blink")->envelope.GetKeyCount(), 1u);
    EXPECT_DOUBLE_EQ(morph->FindChannel("Blink")->envelope.GetKey(0)->value, 0.5);
    EXPECT_DOUBLE_EQ(morph->FindChannel("Brow")->envelope.GetKey(0)->value, 0.25);
    EXPECT_TRUE(commands().empty());
}

// An item that is missing warns and answers 0; its subtree is passed over, every sibling still gets its
// animation.
TEST_F(ImportAnimationTest, LaterSiblingsAreAnimatedAfterAMissingItem) {
    // Top has Ghost and After below it, Ghost has GhostChild and After has Deep. Ghost alone gets
    // no item, and GhostChild gets one just to show that it is not reached.
    begin();
    NZynNode* top = nullNode("Top");
    NZynNode* ghost = nullNode("Ghost", top);
    NZynNode* ghostChild = nullNode("GhostChild", ghost);
    NZynNode* after = nullNode("After", top);
    NZynNode* deep = nullNode("Deep", after);
    for (NZynNode* node : {top, ghost, ghostChild, after, deep}) {
        take(node)->GetTranslationX()->SetValue(100);
    }
    const LwItemId topId = item(LwItemObject, "Top");
    const LwItemId childId = item(LwItemObject, "GhostChild");
    const LwItemId afterId = item(LwItemObject, "After");
    const LwItemId deepId = item(LwItemObject, "Deep");

    // The 0 of Ghost reaches the caller although the walk went on with After and Deep, so the
    // answer tells that something was missed, not that the transfer stopped.
    EXPECT_EQ(importer.TransferAnimation(top), 0);
    EXPECT_EQ(warnings(), (std::vector<std::string>{"Can't find object Ghost in LightWave scene!"}));
    for (LwItemId id : {topId, afterId, deepId}) {
        EXPECT_DOUBLE_EQ(only(id, "Position.Z"), 1.0) << id;
    }
    // The item's position channel starts with a key of 0, and that key is still its only one.
    EXPECT_EQ(only(childId, "Position.Z"), 0.0);
    // Limits (and pivots, with the destination set active) item by item, parents before children.
    EXPECT_EQ(commands(),
              (std::vector<std::string>{ok("SelectItem " + hex(topId)), ok("SelectItem " + hex(afterId)),
                                        ok("SelectItem " + hex(deepId))}));
}
