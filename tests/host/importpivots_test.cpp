// The pivot and rotation-limit commands the import sends for one item.
#include "animation/fcurve.h"
#include "importfixture.h"
#include "scene/nodelimits.h"
#include "scene/nodeproperties.h"
#include "scene/takenode.h"

using namespace zyn;
using namespace zyn::zyntest;

TEST_F(ImportTest, PivotCommandsMapAxesOnlyForAnActiveDestinationSet) {
    begin();
    NZynNode* box = nullNode("Box");
    box->SetPivotState(1, PivotStateActive);
    box->SetRotationPivot(1, NZynVector4(100.0, 200.0, 300.0, 0.0));
    box->SetPreRotation(1, NZynVector4(10.0, 20.0, 30.0, 0.0));
    importer.SetItemPivot(box, 0xab000020);
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("SelectItem ab000020"),
                                                    ok("PivotPosition -2.000000 3.000000 1.000000"),
                                                    ok("PivotRotation -30.000000 20.000000 -10.000000")}));
    box->SetPivotState(1, PivotStateReference);
    importer.SetItemPivot(box, 0xab000020);
    EXPECT_TRUE(commands().empty());
}

TEST_F(ImportTest, RotationLimitsBecomeHeadingPitchBankLimits) {
    begin();
    NZynNode* box = nullNode("Box");
    NZynNodeLimits* limits = box->GetLimits();
    ASSERT_NE(limits, nullptr);
    limits->SetRotationActive(true);
    NZynLimits* rotation = limits->GetBlock(LimitTypeRotation);
    rotation->SetMinActive(true, true, false);
    rotation->SetMaxActive(true, true, true);
    rotation->SetMin(NZynVector4(-10.0, -20.0, -30.0, 0.0));
    rotation->SetMax(NZynVector4(15.0, 123456.789, 30.0, 0.0));
    limits->SetTranslationActive(true);
    limits->GetBlock(LimitTypeTranslation)->SetMinActive(true, false, false);
    importer.SetItemLimits(box, 0xab000020);
    // Bank from X negated and swapped, pitch from Y as it stands (the upper bound in single precision),
    // heading from Z negated (only the maximum bounds it: the upper bound stays open).
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("SelectItem ab000020"), ok("LimitB"),
                                                    ok("BLimits -15.000000 10.000000"), ok("LimitP"),
                                                    ok("PLimits -20.000000 123456.789062"), ok("LimitH"),
                                                    ok("HLimits -30.000000 360.000000")}));
    EXPECT_NE(std::string(importer.limitWarnings.Buffer()).find("has translation limits"), std::string::npos);
    EXPECT_EQ(std::string(importer.limitWarnings.Buffer()).find("scaling limits"), std::string::npos);

    limits->SetRotationActive(false);
    importer.SetItemLimits(box, 0xab000020);
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("SelectItem ab000020")}));
}

// One active bound of one axis: the other bound of that axis is sent at its open default.
TEST_F(ImportTest, ASingleRotationBoundLeavesTheOtherOpen) {
    begin();
    struct Case {
        int axis; // 0 X (bank), 1 Y (pitch), 2 Z (heading)
        bool minimum;
        std::string limit, bounds;
    };
    const Case cases[] = {
        {1, false, "LimitP", "PLimits -360.000000 40.000000"},
        {1, true, "LimitP", "PLimits 40.000000 360.000000"},
        {0, false, "LimitB", "BLimits -40.000000 360.000000"},
        {0, true, "LimitB", "BLimits -360.000000 -40.000000"},
        {2, false, "LimitH", "HLimits -40.000000 360.000000"},
        {2, true, "LimitH", "HLimits -360.000000 -40.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounds);
        NZynNode* box = nullNode("Box");
        NZynNodeLimits* limits = box->GetLimits();
        limits->SetRotationActive(true);
        NZynLimits* rotation = limits->GetBlock(LimitTypeRotation);
        const NZynVector4 bound(c.axis == 0 ? 40.0 : 0.0, c.axis == 1 ? 40.0 : 0.0, c.axis == 2 ? 40.0 : 0.0,
                                0.0);
        if (c.minimum) {
            rotation->SetMinActive(c.axis == 0, c.axis == 1, c.axis == 2);
            rotation->SetMin(bound);
        } else {
            rotation->SetMaxActive(c.axis == 0, c.axis == 1, c.axis == 2);
            rotation->SetMax(bound);
        }
        importer.SetItemLimits(box, 0xab000020);
        EXPECT_EQ(commands(),
                  (std::vector<std::string>{ok("SelectItem ab000020"), ok(c.limit), ok(c.bounds)}));
    }
}

// The run's sample budget counts what the conversion adds beyond the keys a node holds: a curve with a key a
// frame costs next to nothing, two keys far apart cost their span. A node beyond what is left stays as it was
// and is named; its children and the nodes after it are still converted from what is left, until it is spent.
TEST_F(ImportTest, ThePivotSampleBudgetCountsAddedSamplesAcrossTheRun) {
    // Keys on rotation X of a fresh take: count keys spread evenly over the span (seconds).
    auto spin = [&](const char* name, NZynNode* parent, int count, double span) {
        NZynNode* made = nullNode(name, parent);
        made->SetRotationOrder(0, 5);
        NZynTakeNode* take = made->AddTakeNode("Take 001");
        for (int k = 0; k < count; ++k) {
            NTime t;
            t.SetSecondDouble(span * k / (count - 1));
            NFCurveKey key;
            key.Set(t, float(k), NFCurveKey::InterpolationLinear);
            take->GetRotationX()->KeyAdd(t, key);
        }
        EXPECT_TRUE(made->SetCurrentTakeNode("Take 001"));
        return made;
    };
    // 301 keys over 10 s at 30 frames a second; 2 keys 10 s apart; below it, 2 keys 1 s apart (31 frames).
    NZynNode* dense = spin("Dense", nullptr, 301, 10.0);
    NZynNode* sparse = spin("Sparse", nullptr, 2, 10.0);
    NZynNode* child = spin("Child", sparse, 2, 1.0);
    NZynNode* late = spin("Late", nullptr, 2, 1.0);
    NZynNode* later = spin("Later", nullptr, 2, 1.0);
    NZynNode* latest = spin("Latest", nullptr, 2, 1.0);
    SceneImporter::Limits limits;
    limits.maxPivotSamples = 100;
    importer.SetLimits(limits);
    importer.PreparePivots(root());
    importer.ConvertToDestinationPivots(root());
    const std::string warnings = importer.resampleWarnings.Buffer();
    // About 1 + 30 + 30 + 30 fit in 100; the fourth node of 30 does not.
    for (const char* converted : {"Dense", "Child", "Late", "Later"}) {
        EXPECT_EQ(warnings.find(std::string("Model::") + converted + " "), std::string::npos) << warnings;
    }
    for (const char* refused : {"Sparse", "Latest"}) {
        EXPECT_NE(warnings.find(std::string(" Node Model::") + refused + " would resample its rotation"),
                  std::string::npos)
            << warnings;
    }
    auto keysOf = [](NZynNode* node) { return node->GetCurrentTakeNode()->GetRotationX()->KeyGetCount(); };
    EXPECT_GE(keysOf(dense), 301);
    EXPECT_EQ(keysOf(sparse), 2);
    EXPECT_GE(keysOf(child), 31);
    EXPECT_GE(keysOf(late), 31);
    EXPECT_GE(keysOf(later), 31);
    EXPECT_EQ(keysOf(latest), 2);
}

// The run's key budget counts each sample of the conversion as a key on each of the nine transform curves it
// rewrites: two keys 1 s apart add 30 samples (270 keys). A budget short of that leaves the node unconverted
// and named, whatever frames are left; the keys the conversion takes are gone from the budget. At the edge,
// a node whose samples are exactly what is left (of keys or of frames) is converted, one more is refused.
TEST_F(ImportTest, ThePivotConversionTakesNineKeysASampleFromTheRunsKeyBudget) {
    struct Case {
        int64_t keys;
        int64_t frames;
        bool converted;
        int64_t left;
    };
    const int64_t frames = SceneImporter::Limits().maxPivotSamples;
    int number = 0;
    for (const Case& c :
         {Case{300, frames, true, 30}, Case{270, frames, true, 0}, Case{269, frames, false, 269},
          Case{1000, 30, true, 730}, Case{1000, 29, false, 1000}}) {
        SCOPED_TRACE(std::to_string(c.keys) + " keys, " + std::to_string(c.frames) + " frames");
        const std::string name = "Spin" + std::to_string(number++);
        NZynNode* spin = nullNode(name.c_str());
        spin->SetRotationOrder(0, 5);
        NZynTakeNode* take = spin->AddTakeNode("Take 001");
        for (int k = 0; k < 2; ++k) {
            NTime t;
            t.SetSecondDouble(k);
            NFCurveKey key;
            key.Set(t, float(90 * k), NFCurveKey::InterpolationLinear);
            take->GetRotationX()->KeyAdd(t, key);
        }
        EXPECT_TRUE(spin->SetCurrentTakeNode("Take 001"));
        SceneImporter::Limits limits;
        limits.maxAddedKeys = c.keys;
        limits.maxPivotSamples = c.frames;
        importer.SetLimits(limits);
        importer.resampleWarnings.Empty();
        importer.PreparePivots(spin);
        importer.ConvertToDestinationPivots(spin);
        EXPECT_EQ(importer.GetAddedKeysLeft(), c.left);
        EXPECT_EQ(take->GetRotationX()->KeyGetCount() > 2, c.converted);
        EXPECT_EQ(std::string(importer.resampleWarnings.Buffer()),
                  c.converted
                      ? ""
                      : " Node Model::" + name +
                            " would resample its rotation over too long a time (more than the " +
                            std::to_string(c.frames) + " frames or " + std::to_string(c.keys) +
                            " keys the run may add).\n Its pivots and animation are left unconverted \n");
    }
}

TEST_F(ImportTest, NodesWithoutLimitsSendNoneAndGetNoneMade) {
    begin();
    NZynNode* box = nullNode("Box");
    box->SetRotationOrder(0, 2);
    NZynNode* lid = nullNode("Lid", box);
    lid->SetPostRotation(0, NZynVector4(0.0, 0.0, 9.0, 0.0));
    importer.PreparePivots(box);
    importer.SetItemLimits(box, 0xab000020);
    EXPECT_EQ(commands(), (std::vector<std::string>{ok("SelectItem ab000020")}));
    EXPECT_FALSE(box->HasLimits());
    EXPECT_FALSE(lid->HasLimits());
}

TEST_F(ImportTest, PreparePivotsMovesPivotsAndDropsLimitsLayoutCannotKeep) {
    NZynNode* box = nullNode("Box");
    box->SetRotationPivot(0, NZynVector4(1.0, 2.0, 3.0, 0.0));
    box->SetScalingPivot(0, NZynVector4(1.0, 2.0, 4.0, 0.0));
    box->SetPreRotation(0, NZynVector4(5.0, 0.0, 0.0, 0.0));
    box->SetPostRotation(0, NZynVector4(0.0, 7.0, 0.0, 0.0));
    box->SetRotationOrder(0, 2);
    box->SetRotationOffset(1, NZynVector4(1.0, 1.0, 1.0, 0.0));
    box->GetLimits()->SetRotationActive(true);
    box->GetLimits()->GetBlock(LimitTypeRotation)->SetMinActive(true, false, false);
    NZynNode* lid = nullNode("Lid", box);
    lid->SetPostRotation(0, NZynVector4(0.0, 0.0, 9.0, 0.0));
    lid->GetLimits()->SetRotationActive(true);
    lid->GetLimits()->GetBlock(LimitTypeRotation)->SetMaxActive(false, true, false);

    importer.PreparePivots(box);
    int state = -1;
    box->GetPivotState(0, state);
    EXPECT_EQ(state, PivotStateActive);
    box->GetPivotState(1, state);
    EXPECT_EQ(state, PivotStateActive);
    EXPECT_EQ(box->GetRotationPivot(1)[2], 3.0);
    EXPECT_EQ(box->GetScalingPivot(1)[2], 3.0);
    EXPECT_EQ(box->GetPreRotation(1)[0], 5.0);
    EXPECT_EQ(box->GetPostRotation(1)[1], 0.0);
    EXPECT_EQ(box->GetRotationOffset(1)[0], 0.0);
    int order = -1;
    box->GetRotationOrder(1, order);
    EXPECT_EQ(order, 0);
    // Box loses its limits for the order, Lid (a child) for its post-rotation; each warns once.
    EXPECT_FALSE(box->GetLimits()->GetRotationActive());
    EXPECT_FALSE(lid->GetLimits()->GetRotationActive());
    const std::string warnings = importer.pivotWarnings.Buffer();
    EXPECT_EQ(warnings.find("Node Model::Box has different rotation and scale pivots"), 0u);
    EXPECT_NE(warnings.find(" Node Model::Box has to resample its rotation because it has a Rotation Order"),
              std::string::npos);
    EXPECT_EQ(warnings.find("Model::Box has to resample its rotation because it has a PostRotation"),
              std::string::npos);
    EXPECT_NE(warnings.find(" Node Model::Lid has to resample its rotation because it has a PostRotation"),
              std::string::npos);
}

TEST_F(ImportTest, PreparePivotsTurnsAnUntargetedCamerasPostRotation) {
    NZynNode* eye = cameraNode("Eye");
    importer.PreparePivots(eye);
    // A quarter turn about X follows the (zero) post-rotation; the destination set keeps its own.
    EXPECT_NEAR(eye->GetPostRotation(0)[0], 90.0, 1e-9);
    EXPECT_NEAR(eye->GetPostRotation(0)[1], 0.0, 1e-9);
    EXPECT_NEAR(eye->GetPostRotation(0)[2], 0.0, 1e-9);

    NZynNode* box = nullNode("Box");
    box->SetRotationSpaceForLimitOnly(0, true);
    box->SetPreRotation(0, NZynVector4(0.0, 3.0, 0.0, 0.0));
    box->GetLimits()->SetRotationActive(true);
    box->GetLimits()->GetBlock(LimitTypeRotation)->SetMinActive(false, false, true);
    importer.PreparePivots(box);
    EXPECT_FALSE(box->GetLimits()->GetRotationActive());
    EXPECT_EQ(box->GetPreRotation(0)[1], 0.0);
    EXPECT_EQ(box->GetPreRotation(1)[1], 0.0);
    EXPECT_NE(std::string(importer.limitWarnings.Buffer())
                  .find(" Node Model::Box has the option UseLimitsForRotationSpaceOnly"),
              std::string::npos);
}
