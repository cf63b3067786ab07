// The sequence the scene reader runs on a take after reading it: every layered curve node merged into layer
// 0 at the frame period over its key span, the rotation filter of the settings over the whole time line,
// then the constant key reducer; here on a layered take written and read back through curve-node
// persistence.
#include "animation/animationlayer.h"
#include "animation/animationsettings.h"
#include "animation/fcurvefilterreduce.h"
#include "animation/fcurvefilterrotation.h"
#include "common/zynimages.h"
#include "fcurvefiltertesting.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zyn;

using namespace filtertesting;

namespace {

// Runs the post-read sequence on every node of the tree that has layers.
void AfterTake(NFCurveNode* node) {
    if (node->GetNextLayer() != nullptr) {
        const NFCurveNode* spanNode = node->GetTimeWarpNode() != nullptr ? node->GetTimeWarpNode() : node;
        NTime start;
        NTime stop;
        spanNode->GetKeyInterval(start, stop);
        MergeLayers(node, nullptr, 0, LayerMergeReplaceTarget, start, stop, GetFramePeriod(), nullptr,
                    nullptr, true, nullptr);
        ApplyRotationFilter(*node, NFCurveFilter::MinTime, NFCurveFilter::MaxTime);
        if (GetApplyConstantKeyReducer()) {
            NFCurveFilterConstantKeyReducer reducer;
            reducer.Apply(*node, true);
        }
    }
    for (int i = 0; i < node->GetChildCount(); ++i) {
        AfterTake(node->GetChild(i));
    }
}

NodePtr BuildLayeredTake() {
    NodePtr take(NFCurveNode::Create("Take", nullptr, NFCurveNode::LayerAdditive, 0));
    NFCurveNode* t = NFCurveNode::CreateForDataType(FindDataType("Lcl Translation"), "Lcl Translation");
    NFCurveNode* r = NFCurveNode::CreateForDataType(FindDataType("Lcl Rotation"), "Lcl Rotation");
    for (NFCurveNode* node : {t, r}) {
        node->EnsureLeafCurves();
        take->AddChild(node);
        node->AddLayer(1);
    }
    // Translation: X ramps on the base and the layer, Y stays flat on both (the reducer empties it).
    for (int k = 0; k <= 4; ++k) {
        double s = k * 0.25;
        curvetesting::AddKeys(*t->GetChild(0)->FCurveGet(), {{s, static_cast<float>(k)}});
        curvetesting::AddKeys(*t->GetChild(1)->FCurveGet(), {{s, 2.0f}});
        curvetesting::AddKeys(*t->GetNextLayer()->GetChild(0)->FCurveGet(),
                              {{s, static_cast<float>(k * k) * 0.5f}});
        curvetesting::AddKeys(*t->GetNextLayer()->GetChild(1)->FCurveGet(), {{s, 0.0f}});
    }
    // Rotation: the base turns about X past a half turn, the layer about Z, so the merged Euler angles wrap.
    for (int k = 0; k <= 4; ++k) {
        double s = k * 0.25;
        curvetesting::AddKeys(*r->GetChild(0)->FCurveGet(), {{s, static_cast<float>(-170 + 85 * k)}});
        curvetesting::AddKeys(*r->GetChild(1)->FCurveGet(), {{s, 10.0f}});
        curvetesting::AddKeys(*r->GetChild(2)->FCurveGet(), {{s, 0.0f}});
        curvetesting::AddKeys(*r->GetNextLayer()->GetChild(2)->FCurveGet(),
                              {{s, static_cast<float>(20 * k)}});
    }
    return take;
}

} // namespace

TEST(AfterTakeSequenceTest, MergesUnrollsAndReducesATakeReadBack) {
    NodePtr take = BuildLayeredTake();
    Bytes image = BinaryImage(
        [&](NZynFile& f) {
            for (int i = 0; i < take->GetChildCount(); ++i) {
                take->GetChild(i)->Store(f, false, true, true, "Channel", true, false);
            }
        },
        false, 6000);
    NodePtr root(NFCurveNode::Create("Take", nullptr, NFCurveNode::LayerAdditive, 0));
    for (const char* type : {"Lcl Translation", "Lcl Rotation"}) {
        NFCurveNode* node = NFCurveNode::CreateForDataType(FindDataType(type), type);
        node->EnsureLeafCurves();
        root->AddChild(node);
    }
    NZynFile file;
    ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr));
    while (NFCurveNode::ReadChannel(file, root.get(), false, true, true) != nullptr) {
    }
    NFCurveNode* t = root->GetChild(0);
    NFCurveNode* r = root->GetChild(1);
    ASSERT_NE(t->GetNextLayer(), nullptr);
    ASSERT_NE(r->GetNextLayer(), nullptr);

    // The combined animation before the sequence, once per frame.
    const NTime frame = GetFramePeriod();
    std::vector<std::vector<double>> translation;
    std::vector<std::vector<double>> rotation;
    for (int f = 0; f <= 30; ++f) {
        translation.push_back(nodetesting::Evaluate(*t, frame * f, false));
        rotation.push_back(nodetesting::Evaluate(*r, frame * f, false));
    }

    AfterTake(root.get());

    NFCurve* ty = t->GetChild(1)->FCurveGet();
    EXPECT_EQ(ty->KeyGetCount(), 0);
    EXPECT_NEAR(ty->GetValue(), 2.0, 1e-6);
    for (int f = 0; f <= 30; ++f) {
        std::vector<double> merged(3);
        t->EvaluateCurves(merged.data(), frame * f, nullptr);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(merged[static_cast<std::size_t>(c)],
                        translation[static_cast<std::size_t>(f)][static_cast<std::size_t>(c)], 1e-3)
                << "frame " << f;
        }
        double angles[3];
        r->EvaluateCurves(angles, frame * f, nullptr);
        nodetesting::ExpectSameRotation(
            nodetesting::Rotation(rotation[static_cast<std::size_t>(f)].data(), 0).data(),
            nodetesting::Rotation(angles, 0).data(), 1e-3);
    }
    // Unrolled: the merged Euler curves move by less than a half turn between keys.
    for (int c = 0; c < 3; ++c) {
        NFCurve* curve = r->GetChild(c)->FCurveGet();
        ASSERT_GT(curve->KeyGetCount(), 1);
        for (int k = 1; k < curve->KeyGetCount(); ++k) {
            EXPECT_LT(std::fabs(curve->KeyAt(k).GetValue() - curve->KeyAt(k - 1).GetValue()), 90.0)
                << c << " " << k;
        }
    }
}
