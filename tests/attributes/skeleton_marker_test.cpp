// Tests of the skeleton attribute (type-dependent setters, set flags, the "Color" write flag, copies) and the
// marker attribute (channels per marker type, their swap on a type change, default-take accessors, copies),
// and of both in node copies and in the bone axis of the node limits.
#include "animation/fcurve.h"
#include "animation/fcurvekey.h"
#include "animation/fcurvenode.h"
#include "attributes/marker.h"
#include "attributes/null.h"
#include "attributes/skeleton.h"
#include "objectmodel/property.h"
#include "scene/node.h"
#include "scene/nodelimits.h"
#include "scene/objectmanager.h"
#include "scene/takenode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// Builds attributes through an object manager and checks what their setters, flags and copies
// leave behind, first for skeletons, then for markers, and last for the node results that depend
// on them. The skeleton tests read a value together with its set flag, because the type decides
// whether a setter takes effect at all. Most marker tests attach the marker to a node before they
// set its type, since the channels live in the curve trees of the node's takes and not in the
// marker. Every test works on a manager of its own, so object counts do not carry over.
bool ColorNotSaved(NZynSkeleton* skeleton) {
    return skeleton->GetProperties()->FindProperty("Color")->GetFlag(PropertyFlagNotSaved);
}

// Copies the strings out, so the result can be compared by size and index after the list, often a
// temporary, is gone. An empty list gives an empty vector.
std::vector<std::string> Flags(const NStringList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        out.push_back(list.GetStringAt(i));
    }
    return out;
}

// googletest builds a new fixture for each test, so the manager starts without attributes and is
// destroyed with the fixture. The skeleton tests leave their objects to it.
class SkeletonTest : public ::testing::Test {
protected:
    NZynObjectManager manager;
};

TEST_F(SkeletonTest, FreshSkeletonIsAGreyRoot) {
    NZynSkeleton* skeleton = manager.CreateSkeleton();
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->GetAttributeType(), AttributeTypeSkeleton);
    EXPECT_EQ(skeleton->GetSkeletonType(), NZynSkeleton::SkeletonRoot);
    EXPECT_EQ(skeleton->GetSize(), 100.0);
    EXPECT_EQ(skeleton->GetLimbLength(), 1.0);
    EXPECT_TRUE(skeleton->GetColor() == NZynColor(0.8, 0.8, 0.8, 1.0));
    EXPECT_TRUE(ColorNotSaved(skeleton));
    // Defaults are answered without counting as set: the size reads 100 above while IsSizeSet
    // stays false.
    EXPECT_FALSE(skeleton->IsSkeletonTypeSet() || skeleton->IsSizeSet() || skeleton->IsLimbLengthSet() ||
                 skeleton->IsColorSet());
    const std::vector<std::string> flags = Flags(skeleton->GetTypeFlags());
    ASSERT_EQ(flags.size(), 3u);
    EXPECT_EQ(flags[0], "Null");
    EXPECT_EQ(flags[1], "Skeleton");
    EXPECT_EQ(flags[2], "Root");
    // The 4 is no entry count: after the collect call the array holds 3, just the skeleton's own
    // properties.
    NBlockArray<NProperty*> collected(4);
    skeleton->CollectProperties(collected);
    ASSERT_EQ(collected.GetCount(), 3);
    EXPECT_STREQ(collected[0]->GetName(), "Size");
    EXPECT_STREQ(collected[1]->GetName(), "LimbLength");
    EXPECT_STREQ(collected[2]->GetName(), "Color");
    EXPECT_EQ(collected[1]->GetAsDouble(), 1.0);
}

// One row per type value, with the answers expected from the setters. Types 0 and 3 behave alike
// as roots, while 5 and -1 have no name and no flags but are still stored as given.
TEST_F(SkeletonTest, TypeDecidesNameFlagsAndWhichSettersTakeEffect) {
    struct Row {
        int type;
        const char* name;
        int flagCount;
        // True where SetLimbLength is expected to take effect, which is type 1 alone.
        bool limbLength;
        // True where SetColor is expected to take effect, types 1 and 2. The same column, negated,
        // gives the expected NotSaved flag.
        bool color;
    };
    const Row rows[] = {
        {0, "Root", 3, false, false}, {1, "Limb", 1, true, true}, {2, "LimbNode", 1, false, true},
        {3, "Root", 3, false, false}, {5, "", 0, false, false},   {-1, "", 0, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // A new skeleton for each row, because set flags and values survive a type change and
        // would leak into the next row.
        NZynSkeleton* skeleton = manager.CreateSkeleton();
        skeleton->SetSkeletonType(row.type);
        EXPECT_EQ(skeleton->GetSkeletonType(), row.type);
        EXPECT_TRUE(skeleton->IsSkeletonTypeSet());
        EXPECT_STREQ(skeleton->GetTypeName(), row.name);
        EXPECT_EQ(skeleton->GetTypeFlags().GetCount(), row.flagCount);
        // The return value tells whether the value was taken. For type 2 the call answers false,
        // the length stays at its default 1.0 and its set flag stays clear, while the colour below
        // is accepted.
        EXPECT_EQ(skeleton->SetLimbLength(4.0), row.limbLength);
        EXPECT_EQ(skeleton->GetLimbLength(), row.limbLength ? 4.0 : 1.0);
        EXPECT_EQ(skeleton->IsLimbLengthSet(), row.limbLength);
        EXPECT_EQ(skeleton->SetColor(NZynColor(0.1, 0.2, 0.3, 0.5)), row.color);
        EXPECT_EQ(skeleton->IsColorSet(), row.color);
        EXPECT_EQ(skeleton->GetColor()[0], row.color ? 0.1 : 0.8);
        // Alpha reads 1 in every row although 0.5 was passed: a refused colour keeps the default
        // alpha, an accepted one has it forced to 1.
        EXPECT_EQ(skeleton->GetColor()[3], 1.0);
        EXPECT_EQ(ColorNotSaved(skeleton), !row.color);
        // Size does not depend on the type, so even the unnamed types accept it.
        EXPECT_TRUE(skeleton->SetSize(7.0));
        EXPECT_EQ(skeleton->GetSize(), 7.0);
        EXPECT_TRUE(skeleton->IsSizeSet());
    }
}

TEST_F(SkeletonTest, ValuesOfAnEarlierTypeStayAndTheColorFlagFollowsTheType) {
    NZynSkeleton* skeleton = manager.CreateSkeleton();
    skeleton->SetSkeletonType(NZynSkeleton::SkeletonLimb);
    ASSERT_TRUE(skeleton->SetLimbLength(9.0));
    ASSERT_TRUE(skeleton->SetColor(NZynColor(0.0, 1.0, 0.0, 1.0)));
    EXPECT_FALSE(ColorNotSaved(skeleton));
    // Going back to a root resets nothing. The length 9.0 and the green colour stay readable
    // although a root would refuse both setters; only the NotSaved flag of the colour switches
    // back.
    skeleton->SetSkeletonType(NZynSkeleton::SkeletonRoot);
    EXPECT_EQ(skeleton->GetLimbLength(), 9.0);
    EXPECT_TRUE(skeleton->GetColor() == NZynColor(0.0, 1.0, 0.0, 1.0));
    EXPECT_TRUE(ColorNotSaved(skeleton));
    // The colour's alpha stays 1 in the holder whatever is set.
    double stored[4] = {};
    skeleton->GetProperties()->FindProperty("Color")->GetValue(stored, nullptr, NTime(0));
    EXPECT_EQ(skeleton->GetProperties()->colorValue[3], 1.0);
}

TEST_F(SkeletonTest, CopyTakesTheValuesAndRestoresTheSourcesSetFlags) {
    NZynSkeleton* source = manager.CreateSkeleton();
    source->SetSkeletonType(NZynSkeleton::SkeletonLimb);
    source->SetLimbLength(3.0);
    source->SetColor(NZynColor(0.5, 0.25, 0.0, 1.0));
    NZynSkeleton* target = manager.CreateSkeleton();
    target->SetSkeletonType(NZynSkeleton::SkeletonLimbNode);
    // A size that differs from the source's default 100, so the checks below show that the copy
    // also overwrites with values the source never set, and clears the target's size flag.
    target->SetSize(50.0);
    target->Copy(*source);
    EXPECT_EQ(target->GetSkeletonType(), 1);
    EXPECT_EQ(target->GetLimbLength(), 3.0);
    EXPECT_TRUE(target->GetColor() == NZynColor(0.5, 0.25, 0.0, 1.0));
    EXPECT_EQ(target->GetSize(), 100.0);
    // Flags as the source has them: size not set, although the copy went through SetSize.
    EXPECT_TRUE(target->IsSkeletonTypeSet());
    EXPECT_TRUE(target->IsLimbLengthSet());
    EXPECT_TRUE(target->IsColorSet());
    EXPECT_FALSE(target->IsSizeSet());
    EXPECT_FALSE(ColorNotSaved(target));

    // A fresh root copies as a fresh root: no flag set.
    NZynSkeleton* root = manager.CreateSkeleton();
    // The target is now a limb of length 3.0. A root refuses SetLimbLength, so a copy that
    // switched the type first and then went through the setters would leave 3.0 instead of 1.0.
    target->Copy(*root);
    EXPECT_FALSE(target->IsSkeletonTypeSet());
    EXPECT_EQ(target->GetLimbLength(), 1.0);
    EXPECT_TRUE(ColorNotSaved(target));
}

TEST_F(SkeletonTest, NodeCopyMakesASkeletonAndCopiesIntoAnExistingOne) {
    NZynNode* source = manager.CreateNode("Source");
    NZynSkeleton* skeleton = manager.CreateSkeleton();
    skeleton->SetSkeletonType(NZynSkeleton::SkeletonLimb);
    skeleton->SetLimbLength(2.0);
    source->SetNodeAttribute(skeleton);
    NZynNode* target = manager.CreateNode("Target");
    // The target starts with an attribute of another kind, so the copy has to replace it and not
    // just fill it in.
    target->SetNodeAttribute(manager.CreateMarker());
    // Taken while the marker still exists. The copy makes one skeleton, so an equal count
    // afterwards means that the marker was destroyed and not just detached.
    const int attributes = manager.GetNodeAttributeCount();
    target->Copy(*source);
    // The cast relies on the type asked for; the pointer is null if the target holds no skeleton.
    auto* copied = static_cast<NZynSkeleton*>(target->GetNodeAttributeOfType(AttributeTypeSkeleton));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(manager.GetNodeAttributeCount(), attributes);
    EXPECT_EQ(copied->GetLimbLength(), 2.0);
    // The second copy meets a skeleton that is already there. The same object must be kept and
    // receive 6.0, so pointers to it stay valid.
    skeleton->SetLimbLength(6.0);
    target->Copy(*source);
    EXPECT_EQ(target->GetNodeAttribute(), copied);
    EXPECT_EQ(copied->GetLimbLength(), 6.0);
}

// ---- Marker ----

int CountNamed(NZynTakeNode* take, const char* name) {
    NFCurveNode* root = take->GetRootCurveNode();
    int count = 0;
    // Counts the direct children of the root and does not stop at the first match, so a channel
    // that was added twice shows up as 2. Find could not tell that apart from a single one.
    for (int i = 0; i < root->GetChildCount(); ++i) {
        count += std::strcmp(root->GetChild(i)->GetName(), name) == 0 ? 1 : 0;
    }
    return count;
}

// Answers null when the take has no channel of that name. Tests that use the result directly must
// first have set a marker type that brings the channel.
NFCurve* ChannelCurve(NZynTakeNode* take, const char* name) {
    NFCurveNode* node = take->GetRootCurveNode()->Find(name);
    return node != nullptr ? node->FCurveGet() : nullptr;
}

class MarkerTest : public ::testing::Test {
protected:
    NZynObjectManager manager;

    // Hands out the marker through the pointer and returns the node that carries it. The marker
    // still has its initial type, so a later SetMarkerType acts on an attached marker and can
    // reach the takes.
    NZynNode* MarkerNode(NZynMarker** marker, int takes) {
        NZynNode* node = manager.CreateNode("Marker");
        // Starts at 1 because the node already has its default take: 1 adds nothing, 2 adds
        // "Walk", 3 adds "Walk" and "Run".
        for (int i = 1; i < takes; ++i) {
            node->AddTakeNode(i == 1 ? "Walk" : "Run");
        }
        *marker = manager.CreateMarker();
        node->SetNodeAttribute(*marker);
        return node;
    }
};

TEST_F(MarkerTest, NewMarkerAnswersItsResetValues) {
    NZynMarker* marker = manager.CreateMarker();
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->GetAttributeType(), AttributeTypeMarker);
    EXPECT_EQ(marker->GetMarkerType(), 0);
    EXPECT_EQ(marker->GetLook(), 0);
    EXPECT_EQ(marker->GetSize(), 100.0);
    EXPECT_TRUE(marker->GetColor() == NZynColor(1.0, 0.0, 0.0, 1.0));
    EXPECT_FALSE(marker->GetShowLabel());
    EXPECT_TRUE(marker->GetIKPivot().IsExactlyEqual(NZynVector4(0.0, 0.0, 0.0, 1.0)));
    NBlockArray<NProperty*> collected(8);
    marker->CollectProperties(collected);
    // The order counts, since the names are compared index by index.
    const char* const names[] = {"Look", "Size", "Color", "ShowLabel", "IKPivot"};
    ASSERT_EQ(collected.GetCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(collected[i]->GetName(), names[i]);
    }
    EXPECT_STREQ(NZynMarkerProperties::LookText(3), "Sphere");
    // Index 3 is the value of LookSphere; the index after it gives null and no fallback text.
    EXPECT_EQ(NZynMarkerProperties::LookText(4), nullptr);
    // Clamped colour, alpha 1; the pivot's fourth component stays 1.
    marker->SetColor(NZynColor(2.0, 0.5, -1.0, 0.0));
    // 2.0 is cut to 1.0 and -1.0 to 0.0, while 0.5 lies in range and is kept.
    EXPECT_TRUE(marker->GetColor() == NZynColor(1.0, 0.5, 0.0, 1.0));
    const double rgba[4] = {0.25, 0.5, 0.75, 0.0};
    // The overload taking an array treats alpha the same way: 0.0 goes in and 1.0 comes out.
    marker->SetColor(rgba);
    NZynColor out;
    marker->GetColor(out);
    EXPECT_TRUE(out == NZynColor(0.25, 0.5, 0.75, 1.0));
    marker->SetIKPivot(NZynVector4(1.0, 2.0, 3.0, 9.0));
    EXPECT_TRUE(marker->GetIKPivot().IsExactlyEqual(NZynVector4(1.0, 2.0, 3.0, 1.0)));
    // The pointers collected before the setters ran still work, and the colour and pivot calls
    // left the size alone.
    EXPECT_EQ(collected[1]->GetAsDouble(), 100.0);
}

TEST_F(MarkerTest, TypeNamesAndFlags) {
    NZynMarker* marker = manager.CreateMarker();
    const struct {
        int type;
        const char* name;
    } rows[] = {{0, "Marker"}, {1, "OpticalMarker"}, {2, "IKEffector"}, {3, "FKEffector"}, {7, "Marker"}};
    for (const auto& row : rows) {
        marker->SetMarkerType(row.type);
        EXPECT_STREQ(marker->GetTypeName(), row.name) << row.type;
        const std::vector<std::string> flags = Flags(marker->GetTypeFlags());
        ASSERT_EQ(flags.size(), 1u);
        EXPECT_EQ(flags[0], "Marker");
    }
}

TEST_F(MarkerTest, ChannelsFollowTheTypeInEveryTake) {
    NZynMarker* marker = nullptr;
    NZynNode* node = MarkerNode(&marker, 2);
    // Baseline before any type has added a channel. The last check compares with it to show that
    // the swaps leave nothing behind.
    const int rootChildren = node->GetDefaultTakeNode()->GetRootCurveNode()->GetChildCount();
    marker->SetMarkerType(NZynMarker::MarkerOptical);
    // The type change must reach both takes, not just the default one.
    for (int t = 0; t < 2; ++t) {
        NZynTakeNode* take = node->GetTakeNode(t);
        EXPECT_EQ(CountNamed(take, "Occlusion"), 1);
        NFCurve* curve = ChannelCurve(take, "Occlusion");
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->GetValue(), 0.0f);
        float color[3];
        curve->GetColor(color[0], color[1], color[2]);
        EXPECT_EQ(color[0], 0.75f);
        EXPECT_EQ(color[1], 0.0f);
        EXPECT_EQ(color[2], 0.0f);
    }
    EXPECT_EQ(marker->GetDefaultOcclusion(), 0.0);
    // An optical marker has no reach channel, so the accessor answers 0.
    EXPECT_EQ(marker->GetDefaultIKReachTranslation(), 0.0);
    // Writes to the default take alone, so the curve in take 1 must still read 0.
    marker->SetDefaultOcclusion(0.5);
    EXPECT_EQ(marker->GetDefaultOcclusion(), 0.5);
    EXPECT_EQ(ChannelCurve(node->GetTakeNode(1), "Occlusion")->GetValue(), 0.0f);

    marker->SetMarkerType(NZynMarker::MarkerIKEffector);
    for (int t = 0; t < 2; ++t) {
        NZynTakeNode* take = node->GetTakeNode(t);
        EXPECT_EQ(CountNamed(take, "Occlusion"), 0);
        EXPECT_EQ(CountNamed(take, "IK Reach Translation"), 1);
        EXPECT_EQ(CountNamed(take, "IK Reach Rotation"), 1);
    }
    marker->SetDefaultIKReachRotation(0.25);
    EXPECT_EQ(marker->GetDefaultIKReachRotation(), 0.25);
    EXPECT_EQ(marker->GetDefaultIKReachTranslation(), 0.0);
    // The 0.5 set earlier went away with its channel, so the accessor answers 0 again.
    EXPECT_EQ(marker->GetDefaultOcclusion(), 0.0);

    // Going back removes the reach channels and adds exactly one occlusion channel per take, not a
    // second one.
    marker->SetMarkerType(NZynMarker::MarkerOptical);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(CountNamed(node->GetTakeNode(t), "Occlusion"), 1);
        EXPECT_EQ(CountNamed(node->GetTakeNode(t), "IK Reach Rotation"), 0);
    }
    // An FK effector has no channels of its own, so the child count returns to the baseline.
    marker->SetMarkerType(NZynMarker::MarkerFKEffector);
    EXPECT_EQ(node->GetDefaultTakeNode()->GetRootCurveNode()->GetChildCount(), rootChildren);
}

TEST_F(MarkerTest, TypeSwapOverThreeTakesKeepsOtherChannelsKeys) {
    NZynMarker* marker = nullptr;
    NZynNode* node = MarkerNode(&marker, 3);
    marker->SetMarkerType(NZynMarker::MarkerOptical);
    for (int t = 0; t < 3; ++t) {
        NFCurve* x = node->GetTakeNode(t)->GetTranslationX();
        ASSERT_NE(x, nullptr);
        // Each take gets its own value, so a mix-up between takes would show: take 2 holds 12 at
        // time 3.
        x->KeyAppend(NTime(t + 1), static_cast<float>(t + 10));
        ChannelCurve(node->GetTakeNode(t), "Occlusion")->KeyAppend(NTime(5), 0.5f);
    }
    // The same type again: nothing changes, the occlusion keys stay.
    marker->SetMarkerType(NZynMarker::MarkerOptical);
    EXPECT_EQ(ChannelCurve(node->GetTakeNode(2), "Occlusion")->KeyGetCount(), 1);
    marker->SetMarkerType(NZynMarker::MarkerIKEffector);
    for (int t = 0; t < 3; ++t) {
        NZynTakeNode* take = node->GetTakeNode(t);
        NFCurve* x = take->GetTranslationX();
        ASSERT_NE(x, nullptr);
        // An assert, because KeyAt(0) below needs a key. The streamed index names the take that
        // failed.
        ASSERT_EQ(x->KeyGetCount(), 1) << t;
        EXPECT_EQ(x->KeyAt(0).GetValue(), static_cast<float>(t + 10));
        EXPECT_EQ(CountNamed(take, "Occlusion"), 0);
        // New channels start without keys; the occlusion keys are not carried over.
        EXPECT_EQ(ChannelCurve(take, "IK Reach Translation")->KeyGetCount(), 0);
    }
}

TEST_F(MarkerTest, RemovingFindsTheChannelByDataTypeAndAMissingChannelAnswersZero) {
    NZynMarker* marker = nullptr;
    NZynNode* node = MarkerNode(&marker, 1);
    marker->SetMarkerType(NZynMarker::MarkerOptical);
    NZynTakeNode* take = node->GetDefaultTakeNode();
    NFCurveNode* root = take->GetRootCurveNode();
    // Takes the channel out of the curve tree directly, without the marker taking part.
    root->RemoveAndDestroyChildAt(root->IndexOfName("Occlusion"));
    // The tree was changed from outside, so the take must drop what it has cached before the
    // marker looks for the channel again.
    take->InvalidateChannelCache();
    EXPECT_EQ(marker->GetDefaultOcclusion(), 0.0);
    // Setting a value does not bring the missing channel back, so the answer stays 0.
    marker->SetDefaultOcclusion(3.0);
    EXPECT_EQ(marker->GetDefaultOcclusion(), 0.0);
    // A standard marker's default-take setters do nothing.
    marker->SetMarkerType(NZynMarker::MarkerStandard);
    marker->SetDefaultOcclusion(0.5);
    EXPECT_EQ(marker->GetDefaultOcclusion(), 0.0);
    // Detached: 0.
    NZynMarker* detached = manager.CreateMarker();
    // Without a node there are no takes to hold a channel, even though the type calls for one.
    detached->SetMarkerType(NZynMarker::MarkerOptical);
    EXPECT_EQ(detached->GetDefaultOcclusion(), 0.0);
}

TEST_F(MarkerTest, CopyTakesTheTypeWithoutChannelsAndNotThePivot) {
    NZynMarker* source = manager.CreateMarker();
    source->SetMarkerType(NZynMarker::MarkerIKEffector);
    source->SetLook(NZynMarker::LookSphere);
    source->SetSize(3.0);
    source->SetShowLabel(true);
    // Differs from the default pivot in the first three components, so a copied pivot would be
    // noticed below.
    source->SetIKPivot(NZynVector4(1.0, 1.0, 1.0, 1.0));
    NZynMarker* target = nullptr;
    NZynNode* node = MarkerNode(&target, 1);
    // Taken before the assignment. Unlike SetMarkerType, an assignment changes the type of an
    // attached marker without adding channels, which is why the reach value at the end reads 0 for
    // an IK effector.
    const int children = node->GetDefaultTakeNode()->GetRootCurveNode()->GetChildCount();
    *target = *source;
    EXPECT_EQ(target->GetMarkerType(), 2);
    EXPECT_EQ(target->GetLook(), 3);
    EXPECT_EQ(target->GetSize(), 3.0);
    EXPECT_TRUE(target->GetShowLabel());
    EXPECT_TRUE(target->GetIKPivot().IsExactlyEqual(NZynVector4(0.0, 0.0, 0.0, 1.0)));
    EXPECT_EQ(node->GetDefaultTakeNode()->GetRootCurveNode()->GetChildCount(), children);
    EXPECT_EQ(target->GetDefaultIKReachTranslation(), 0.0);
}

TEST_F(MarkerTest, NodeCopyMakesAMarkerInPlaceOfANull) {
    NZynMarker* marker = nullptr;
    NZynNode* source = MarkerNode(&marker, 1);
    marker->SetMarkerType(NZynMarker::MarkerOptical);
    marker->SetSize(12.0);
    NZynNode* target = manager.CreateNode("Target");
    // A null attribute in the way forces the copy to make a new marker in its place.
    target->SetNodeAttribute(manager.CreateNull());
    target->Copy(*source);
    auto* copied = static_cast<NZynMarker*>(target->GetNodeAttributeOfType(AttributeTypeMarker));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetMarkerType(), 1);
    EXPECT_EQ(copied->GetSize(), 12.0);
    // The takes came from the source with its one occlusion channel.
    EXPECT_EQ(CountNamed(target->GetDefaultTakeNode(), "Occlusion"), 1);
}

// ---- Bone axis ----

TEST(BoneAxisTest, SkeletonNodesChooseTheirGroupOfChildren) {
    NZynObjectManager manager;
    // Children: plain (longest overall), limb, root skeleton, marker.
    struct Child {
        const char* name;
        int kind; // -1 none, 0 root skeleton, 1 limb, 2 marker
        double x;
    };
    // Each child has its own distance along x, so the x of the bone axis tells which child was
    // chosen. The plain child is the longest, so a choice by length alone would give 9.0 in every
    // row.
    const Child children[] = {{"Plain", -1, 9.0}, {"Limb", 1, 2.0}, {"Root", 0, 3.0}, {"Mark", 2, 4.0}};
    const struct {
        // Uses other codes than Child::kind: here 2 is the skeleton type LimbNode, so a marker
        // parent is written as -2, and -1 means no attribute.
        int ownKind;
        double expected;
    } rows[] = {{1, 2.0}, {2, 2.0}, {0, 3.0}, {-2, 4.0}, {-1, 9.0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ownKind);
        NZynNode* parent = manager.CreateNode("Parent");
        if (row.ownKind >= 0) {
            NZynSkeleton* own = manager.CreateSkeleton();
            own->SetSkeletonType(row.ownKind);
            parent->SetNodeAttribute(own);
        } else if (row.ownKind == -2) {
            parent->SetNodeAttribute(manager.CreateMarker());
        }
        for (const Child& c : children) {
            NZynNode* child = manager.CreateNode(c.name);
            child->SetDefaultT(NZynVector4(c.x, 0.0, 0.0, 1.0));
            if (c.kind == 0 || c.kind == 1) {
                NZynSkeleton* skeleton = manager.CreateSkeleton();
                skeleton->SetSkeletonType(c.kind);
                child->SetNodeAttribute(skeleton);
            } else if (c.kind == 2) {
                child->SetNodeAttribute(manager.CreateMarker());
            }
            parent->AddChild(child);
        }
        EXPECT_DOUBLE_EQ(NZynNodeLimits::GetBoneAxis(parent)[0], row.expected);
    }
}

TEST(BoneAxisTest, SkeletonWithoutChildrenOfItsGroupTakesTheLongestChild) {
    NZynObjectManager manager;
    NZynNode* parent = manager.CreateNode("Parent");
    NZynSkeleton* own = manager.CreateSkeleton();
    own->SetSkeletonType(NZynSkeleton::SkeletonLimb);
    parent->SetNodeAttribute(own);
    NZynNode* child = manager.CreateNode("Child");
    // The offset lies along y, so the check reads component 1. The child has no attribute and thus
    // is outside the limb's group, which makes the fallback choose it.
    child->SetDefaultT(NZynVector4(0.0, 5.0, 0.0, 1.0));
    parent->AddChild(child);
    EXPECT_DOUBLE_EQ(NZynNodeLimits::GetBoneAxis(parent)[1], 5.0);
}

} // namespace

namespace {

TEST(MarkerNodeFlagsTest, EffectorsAreMultiLayerAndOpticalMarkersSingleTake) {
    NZynObjectManager manager;
    const struct {
        int type;
        bool multiLayer;
        int multiTake;
    } rows[] = {{0, false, 1}, {1, false, 0}, {2, true, 1}, {3, true, 1}};
    for (const auto& row : rows) {
        NZynNode* node = manager.CreateNode("M");
        NZynMarker* marker = manager.CreateMarker();
        // The type is set before the marker is attached, the reverse of MarkerNode, so the node
        // must pick up its flags from a marker that arrives with its type.
        marker->SetMarkerType(row.type);
        node->SetNodeAttribute(marker);
        EXPECT_EQ(node->GetMultiLayer(), row.multiLayer) << row.type;
        EXPECT_EQ(node->GetMultiTake(), row.multiTake) << row.type;
        // The skeleton takes the marker's place first, and the attribute handed back is destroyed
        // after that. Both flags must then return to their plain values, also after an effector or
        // optical marker.
        manager.DestroyNodeAttribute(node->SetNodeAttribute(manager.CreateSkeleton()));
        EXPECT_FALSE(node->GetMultiLayer());
        EXPECT_EQ(node->GetMultiTake(), 1);
    }
}

} // namespace
