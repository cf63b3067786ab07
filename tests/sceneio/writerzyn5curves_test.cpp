// Curves of version-5 files: the default and take channels are kept in the version-5 key form, read back
// exactly as the file holds them, and files whose curves carry the later key form (as earlier releases wrote
// them) still read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "animation/curvetesting.h"
#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "animation/fcurvenode.h"
#include "attributes/null.h"
#include "common/filebytes.h"
#include "scene/takenode.h"
#include "writerzyn5fixture.h"

using namespace zyn;
using namespace zyn::zyntest;

namespace {

using curvetesting::KeyShape;
using curvetesting::Seconds;

// Every kind of key: automatic with and without parameters (broken too), user, weighted, TCB, linear and
// constant.
void KeyEveryKind(NFCurve& curve) {
    constexpr int Cubic = NFCurveKey::InterpolationCubic;
    const KeyShape shapes[] = {
        {0.0, 0.0f, Cubic, NFCurveKey::TangentAuto, 0.75f, -0.5f},
        {0.5, 2.0f, Cubic, NFCurveKey::TangentAuto},
        {1.0, 1.5f, Cubic, NFCurveKey::TangentAutoBroken, 3.0f, 4.0f},
        {1.5, -1.0f, Cubic, NFCurveKey::TangentUser, 2.0f, 3.0f},
        {2.0, 4.0f, Cubic, NFCurveKey::TangentUserBroken, -1.0f, 4.0f},
        {2.5, 3.0f, NFCurveKey::InterpolationLinear, 0},
        {3.0, 3.0f, NFCurveKey::InterpolationConstant, 0},
        {3.5, 1.0f, Cubic, NFCurveKey::TangentAuto, 5.0f, 0.0f},
        {4.5, 0.5f, Cubic, NFCurveKey::TangentAuto},
    };
    std::vector<NFCurveKey> keys;
    for (const KeyShape& shape : shapes) {
        keys.push_back(curvetesting::MakeKey(shape));
    }
    keys[3].SetWeightedMode(NFCurveKey::WeightedAll);
    keys[3].SetData(NFCurveKey::RightWeight, 0.25f);
    keys[3].SetData(NFCurveKey::NextLeftWeight, 0.5f);
    for (const NFCurveKey& key : keys) {
        curve.KeyAdd(key.GetTime(), key);
    }
    NFCurveKey tcb;
    tcb.SetTCB(Seconds(4.0), 3.5f, 0.5f, -0.25f, 0.125f);
    curve.KeyAdd(tcb.GetTime(), tcb);
}

// The texts of every value of every "Key" record of a block, at any depth.
void CollectKeyValues(const FieldTree* tree, std::vector<std::string>& out) {
    if (tree == nullptr) {
        return;
    }
    for (const auto& [name, entries] : tree->byName) {
        for (const FieldTree::Entry& entry : entries) {
            if (name == "Key") {
                std::vector<std::string> texts = ValueTexts(&entry);
                out.insert(out.end(), texts.begin(), texts.end());
            }
            CollectKeyValues(entry.block.get(), out);
        }
    }
}

// What a key holds, compared bit for bit.
void ExpectSameKeys(const NFCurve* expected, const NFCurve* actual, const std::string& what) {
    ASSERT_NE(expected, nullptr) << what;
    ASSERT_NE(actual, nullptr) << what;
    ASSERT_EQ(actual->KeyGetCount(), expected->KeyGetCount()) << what;
    for (int i = 0; i < expected->KeyGetCount(); ++i) {
        const NFCurveKey& a = expected->KeyAt(i);
        const NFCurveKey& b = actual->KeyAt(i);
        EXPECT_EQ(b.GetTime(), a.GetTime()) << what << " key " << i;
        EXPECT_EQ(b.GetValue(), a.GetValue()) << what << " key " << i;
        EXPECT_EQ(b.GetInterpolation(), a.GetInterpolation()) << what << " key " << i;
        EXPECT_EQ(b.GetTangentMode(), a.GetTangentMode()) << what << " key " << i;
        EXPECT_EQ(b.GetWeightedMode(), a.GetWeightedMode()) << what << " key " << i;
        for (int slot : {NFCurveKey::RightSlot, NFCurveKey::NextLeftSlot, NFCurveKey::RightWeight,
                         NFCurveKey::NextLeftWeight}) {
            EXPECT_EQ(b.GetRawData(slot), a.GetRawData(slot)) << what << " key " << i << " slot " << slot;
        }
    }
}

// The curve at the path of the node's take of that name, or null.
NFCurve* MoverCurve(NZynNode* node, const char* take, const char* path) {
    for (int i = 0; node != nullptr && i < node->GetTakeNodeCount(); ++i) {
        if (std::string(node->GetTakeNodeName(i)) == take) {
            NFCurveNode* channel = node->GetTakeNode(i)->GetRootCurveNode()->Find(path);
            return channel != nullptr ? channel->FCurveGet() : nullptr;
        }
    }
    return nullptr;
}

class WriterZyn5CurvesTest : public WriterZyn5Fixture {
protected:
    // A null keyed with every kind of key in the take "Walk".
    NZynNode* BuildMover() {
        NZynNode* node = AddNode("Mover");
        node->SetNodeAttribute(manager->CreateNull());
        EXPECT_TRUE(scene->AddTake("Walk"));
        NFCurve* curve = MoverCurve(node, "Walk", "T/X");
        EXPECT_NE(curve, nullptr);
        if (curve != nullptr) {
            KeyEveryKind(*curve);
        }
        return node;
    }
};

constexpr NSceneWriter::Mode CurveModes[] = {NSceneWriter::ModeBinary, NSceneWriter::ModeAscii};

const char* CurveModeName(NSceneWriter::Mode mode) {
    return mode == NSceneWriter::ModeAscii ? "ASCII" : "binary";
}

TEST_F(WriterZyn5CurvesTest, TakeChannelsAreStoredInTheVersion5KeyForm) {
    BuildMover();
    for (NSceneWriter::Mode mode : CurveModes) {
        SCOPED_TRACE(CurveModeName(mode));
        std::unique_ptr<FieldTree> tree = TreeOfImage(WriteLegacyImage(mode));
        ASSERT_NE(tree, nullptr);
        std::vector<std::string> values;
        CollectKeyValues(tree.get(), values);
        ASSERT_FALSE(values.empty());
        // The automatic keys with parameters are written with their derivatives, as user keys are.
        for (const char* laterForm : {"p", "q"}) {
            EXPECT_EQ(std::count(values.begin(), values.end(), laterForm), 0) << laterForm;
        }
        EXPECT_GT(std::count(values.begin(), values.end(), "s"), 1);
    }
}

TEST_F(WriterZyn5CurvesTest, CurvesReadBackExactlyAsTheFileHoldsThem) {
    NZynNode* mover = BuildMover();
    const NFCurve* written = MoverCurve(mover, "Walk", "T/X");
    ASSERT_NE(written, nullptr);
    for (NSceneWriter::Mode mode : CurveModes) {
        SCOPED_TRACE(CurveModeName(mode));
        LegacySceneRead first(WriteLegacyImage(mode));
        ASSERT_TRUE(first.readOk);
        NFCurve* read =
            MoverCurve(first.scene->GetRootNode()->FindChild("Mover", true, false), "Walk", "T/X");
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->KeyGetCount(), written->KeyGetCount());
        for (int i = 0; i < written->KeyGetCount(); ++i) {
            EXPECT_EQ(read->KeyAt(i).GetTime(), written->KeyAt(i).GetTime()) << i;
            EXPECT_EQ(read->KeyAt(i).GetValue(), written->KeyAt(i).GetValue()) << i;
            EXPECT_EQ(read->KeyAt(i).GetInterpolation(), written->KeyAt(i).GetInterpolation()) << i;
        }
        for (int i = 0; i <= 100; ++i) {
            const NTime t = Seconds(-0.25 + i * 0.05);
            const double expected = written->Evaluate(t);
            EXPECT_NEAR(read->Evaluate(t), expected, 1e-4 * std::max(1.0, std::fabs(expected)))
                << t.GetSecondDouble();
        }
        // The curves read are the file's: written again and read, they come back bit for bit.
        LegacySceneRead second(WriteLegacyImage(mode, SIZE_MAX, nullptr, nullptr, nullptr, false, nullptr,
                                                &first.manager, first.scene));
        ASSERT_TRUE(second.readOk);
        ExpectSameKeys(
            read, MoverCurve(second.scene->GetRootNode()->FindChild("Mover", true, false), "Walk", "T/X"),
            "rewritten");
    }
}

// A version-5 file whose take curves carry the later key form (automatic keys with their raw parameters,
// 'p' and 'q'), as earlier releases wrote them.
TEST(WriterZyn5CurvesFixture, FilesWithTheLaterKeyFormStillRead) {
    LegacySceneRead back(ReadAll(ZYN_TEST_DATA_DIR "/sceneio/version5-later-keys.zyn"));
    ASSERT_TRUE(back.opened);
    ASSERT_TRUE(back.readOk);
    EXPECT_TRUE(back.legacy);
    NFCurve* read = MoverCurve(back.scene->GetRootNode()->FindChild("Mover", true, false), "Walk", "T/X");
    ASSERT_NE(read, nullptr);
    NFCurve expected;
    KeyEveryKind(expected);
    ASSERT_EQ(read->KeyGetCount(), expected.KeyGetCount());
    for (int i = 0; i < expected.KeyGetCount(); ++i) {
        EXPECT_EQ(read->KeyAt(i).GetTime(), expected.KeyAt(i).GetTime()) << i;
        EXPECT_EQ(read->KeyAt(i).GetValue(), expected.KeyAt(i).GetValue()) << i;
    }
    // The raw parameters of the first key come back as written.
    EXPECT_EQ(read->KeyAt(0).GetTangentMode(), NFCurveKey::TangentAuto);
    EXPECT_EQ(read->KeyAt(0).GetRawData(NFCurveKey::RightSlot), 0.75f);
    EXPECT_EQ(read->KeyAt(0).GetRawData(NFCurveKey::NextLeftSlot), -0.5f);
    for (int i = 0; i <= 100; ++i) {
        const NTime t = Seconds(-0.25 + i * 0.05);
        const double value = expected.Evaluate(t);
        EXPECT_NEAR(read->Evaluate(t), value, 1e-4 * std::max(1.0, std::fabs(value))) << t.GetSecondDouble();
    }
}

} // namespace
