// Tests of take copies whose keyless trees are kept as a record until first reached: the tree a copy makes is
// the one a deep copy made at the time of the copy, whatever the source went through since, and writes into
// either take never show in the other.
#include "animation/fcurvenode.h"
#include "scene/takenode.h"
#include "scenefixtures.h"
#include "takedescribe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zyn;

namespace {

// A "Default" take whose tree uses every setting a copy takes: display names (own, invalid), a data type,
// rotation order, quaternion interpolation, a lock, the second option, and curves with their own default,
// colour, selection, tag, extrapolation and evaluation cache.
void BuildCopySource(NZynTakeNode& take) {
    NFCurveNode* root = take.GetRootCurveNode();
    NFCurveNode* transform = AddTestCurveNode(root, "Transform", false);
    for (const char* channel : {"T", "R", "S"}) {
        NFCurveNode* node = AddTestCurveNode(transform, channel, false);
        for (const char* component : {"X", "Y", "Z"}) {
            AddTestCurveNode(node, component, true);
        }
    }
    NFCurveNode* rotation = root->Find("R");
    rotation->SetRotationOrder(3);
    rotation->SetQuaternionInterpolation(true);
    root->Find("S")->Lock();
    root->Find("T")->SetOption2(true, false, false);
    root->Find("T")->SetUserName("Translation shown");
    AddTestCurveNode(root, "TimeWarp", true);
    AddTestCurveNode(root, "Visibility", true, "Visibility");
    AddTestCurveNode(root, "Ärger, a name of its own", true);
    NFCurve* curve = root->Find("T/Y")->FCurveGet();
    curve->SetValue(2.5f);
    curve->SetColor(0.25f, 0.5f, 0.75f);
    curve->SetSelected(true);
    curve->SetTag(77);
    curve->SetPreExtrapolation(NFCurve::ExtrapolationRepetition);
    curve->SetPreExtrapolationCount(3);
    curve->SetPostExtrapolation(NFCurve::ExtrapolationKeepSlope);
    curve->SetPostExtrapolationCount(-1);
    curve->SetEvaluationCache(NTime(12345), 2.5f);
    root->Find("Visibility")->FCurveGet()->SetValue(1.0f);
}

// Everything a caller can read of a tree, node by node, one line a node.
std::string DescribeCopiedTree(const NFCurveNode* node) {
    return zyntest::DescribeTakeTree(node);
}

struct CopyTestWrite {
    const char* what;
    void (*apply)(NFCurveNode* root);
};

// Writes into a take's tree, each through a pointer the take handed out before.
const std::vector<CopyTestWrite>& CopyTestWrites() {
    static const std::vector<CopyTestWrite> writes = {
        {"default", [](NFCurveNode* root) { root->Find("T/X")->FCurveGet()->SetValue(7.5f); }},
        {"key", [](NFCurveNode* root) { AddKey(root->Find("R/Z")->FCurveGet(), 40, 6.0f); }},
        {"display name", [](NFCurveNode* root) { root->Find("S/Y")->SetUserName("Across"); }},
        {"name", [](NFCurveNode* root) { root->Find("S/X")->GetNameRecord()->SetNames(NString("Renamed")); }},
        {"settings",
         [](NFCurveNode* root) {
             NFCurve* curve = root->Find("T/Y")->FCurveGet();
             curve->SetColor(1.0f, 0.0f, 0.0f);
             curve->SetSelected(false);
             curve->SetPostExtrapolation(NFCurve::ExtrapolationConstant);
             root->Find("R")->SetRotationOrder(1);
         }},
        {"child added", [](NFCurveNode* root) { AddTestCurveNode(root->Find("T"), "W", true); }},
        {"child removed", [](NFCurveNode* root) { root->Find("Transform")->RemoveAndDestroyChildAt(1); }},
        {"curve replaced",
         [](NFCurveNode* root) {
             NFCurve* curve = NFCurve::Create();
             curve->SetValue(-3.0f);
             root->Find("Visibility")->FCurveReplace(curve);
         }},
    };
    return writes;
}

} // namespace

// The copy is made from its record when first reached and is then the tree a deep copy made at the time of
// the copy, whatever was written into the source meanwhile; writes into either take after that stay in it.
TEST(TakeCopyTest, CopyAnswersTheTreeAsCopiedWhateverEitherTakeWrites) {
    for (const CopyTestWrite& write : CopyTestWrites()) {
        SCOPED_TRACE(write.what);
        // The counter outlives the take: its curves call back into it while they are destroyed.
        int sourceCalls = 0;
        NZynTakeNode source("Default");
        BuildCopySource(source);
        NFCurve* sourceCurve = source.GetTranslationX();
        sourceCurve->AddCallback([](NFCurve*, NFCurveEvent*, void* calls) { ++*static_cast<int*>(calls); },
                                 &sourceCalls);
        NZynTakeNode copy(source);
        NFCurveNode* expected = source.GetRootCurveNode()->Clone(false);
        const std::string expectedText = DescribeCopiedTree(expected);
        NFCurveNode::Destroy(expected);
        EXPECT_FALSE(copy.IsTreeMade());
        EXPECT_TRUE(copy.HasTree());
        NTime start(0);
        NTime stop(0);
        EXPECT_FALSE(copy.GetAnimationInterval(start, stop));

        // Written into the source before the copy's tree is made.
        write.apply(source.GetRootCurveNode());
        const int callsBefore = sourceCalls;
        EXPECT_EQ(DescribeCopiedTree(copy.GetRootCurveNode()), expectedText);
        EXPECT_TRUE(copy.IsTreeMade());

        // Written into the copy: the source and its callbacks see nothing.
        const std::string sourceText = DescribeCopiedTree(source.GetRootCurveNode());
        write.apply(copy.GetRootCurveNode());
        copy.GetTranslationX()->SetValue(11.0f);
        EXPECT_EQ(sourceCalls, callsBefore);
        EXPECT_EQ(DescribeCopiedTree(source.GetRootCurveNode()), sourceText);
        EXPECT_EQ(copy.GetTranslationX()->GetValue(), 11.0f);
    }
}

// A copy of a copy shares its record: either made first, or the first one destroyed, the other still makes
// the tree as copied; a tree with keys is copied at once.
TEST(TakeCopyTest, CopiesOfCopiesAndTreesWithKeys) {
    NZynTakeNode source("Default");
    BuildCopySource(source);
    NFCurveNode* expected = source.GetRootCurveNode()->Clone(false);
    const std::string expectedText = DescribeCopiedTree(expected);
    NFCurveNode::Destroy(expected);
    auto* first = new NZynTakeNode(source);
    NZynTakeNode second(*first);
    NZynTakeNode third(*first);
    EXPECT_FALSE(second.IsTreeMade());
    source.GetTranslationX()->SetValue(5.0f);
    // The first copy made and written, then destroyed: the other two still answer the record.
    first->GetTranslationX()->SetValue(6.0f);
    EXPECT_TRUE(first->IsTreeMade());
    EXPECT_FALSE(second.IsTreeMade());
    delete first;
    EXPECT_EQ(DescribeCopiedTree(second.GetRootCurveNode()), expectedText);
    second.GetTranslationX()->SetValue(8.0f);
    EXPECT_EQ(DescribeCopiedTree(third.GetRootCurveNode()), expectedText);

    // Keys anywhere in the tree: the copy is deep at once, keys included.
    AddKey(source.GetRootCurveNode()->Find("S/Z")->FCurveGet(), 10, 1.0f);
    NZynTakeNode keyed(source);
    EXPECT_TRUE(keyed.IsTreeMade());
    ASSERT_NE(keyed.GetRootCurveNode()->Find("S/Z"), nullptr);
    EXPECT_EQ(keyed.GetRootCurveNode()->Find("S/Z")->FCurveGet()->KeyGetCount(), 1);
    EXPECT_NE(keyed.GetRootCurveNode()->Find("S/Z"), source.GetRootCurveNode()->Find("S/Z"));
    NTime start(0);
    NTime stop(0);
    EXPECT_TRUE(keyed.GetAnimationInterval(start, stop));
}

// Through the container: an added take stays a record while only "Default" is used, and makes the tree of the
// time of the copy when reached.
TEST(TakeCopyTest, ContainerTakesStayRecordsUntilReached) {
    TestContainer box;
    ASSERT_NE(box.AddTakeNode("Walk"), nullptr);
    ASSERT_NE(box.AddTakeNode("Run"), nullptr);
    EXPECT_EQ(box.GetTakeNodeCount(), 3);
    EXPECT_FALSE(box.GetTakeNode(1)->IsTreeMade());
    EXPECT_FALSE(box.GetTakeNode(2)->IsTreeMade());
    NZynTakeNode* walk = box.GetTakeNode(1);
    NZynTakeNode* run = box.GetTakeNode(2);
    NFCurveNode* defaultZ = box.GetTakeNode(0)->GetRootCurveNode()->Find("Offset/Z");
    ASSERT_NE(defaultZ, nullptr);
    const float copied = defaultZ->FCurveGet()->GetValue();
    defaultZ->FCurveGet()->SetValue(copied + 4.0f);
    NFCurveNode* walkZ = walk->GetRootCurveNode()->Find("Offset/Z");
    ASSERT_NE(walkZ, nullptr);
    EXPECT_EQ(walkZ->FCurveGet()->GetValue(), copied);
    EXPECT_NE(walkZ, defaultZ);
    EXPECT_EQ(walkZ->FCurveGet()->GetCallbackCount(), 0);
    EXPECT_FALSE(run->IsTreeMade());
    // "Run" made later still holds the value of the time of the copy.
    EXPECT_EQ(run->GetRootCurveNode()->Find("Offset/Z")->FCurveGet()->GetValue(), copied);
    AddKey(run->GetRootCurveNode()->Find("Offset/Z")->FCurveGet(), 10, 1.0f);
    EXPECT_TRUE(box.IsChannelAnimated(nullptr, "Offset", "Z"));
    EXPECT_TRUE(box.RemoveTakeNode("Walk"));
    EXPECT_EQ(box.GetTakeNodeCount(), 2);
}
