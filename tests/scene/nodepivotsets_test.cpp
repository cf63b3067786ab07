// Tests of a node's pivot sets as its callers see them: every accessor answers the defaults until a set is
// changed, a change shows in its own set of its own node only, reading, evaluating, syncing and copying
// defaults make no sets of their own, and copies and resets give what they gave before.
#include "scene/node.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// One pivot-set field: its name, how a caller changes it, and how the set holds it.
struct PivotFieldCase {
    const char* name;
    std::function<void(NZynNode&, int set)> change;
    std::function<bool(const NZynPivotSet&)> changed;
};

const NZynVector4 PivotProbe(1.5, -2.0, 3.25, 1.0);

std::vector<PivotFieldCase> PivotFieldCases() {
    using V = NZynVector4;
    auto vectorCase = [](const char* name, void (NZynNode::*setter)(int, const V&), V NZynPivotSet::*field) {
        return PivotFieldCase{
            name, [setter](NZynNode& node, int set) { (node.*setter)(set, PivotProbe); },
            [field](const NZynPivotSet& s) { return (s.*field).IsExactlyEqual(PivotProbe); }};
    };
    return {
        vectorCase("RotationOffset", &NZynNode::SetRotationOffset, &NZynPivotSet::rotationOffset),
        vectorCase("RotationPivot", &NZynNode::SetRotationPivot, &NZynPivotSet::rotationPivot),
        vectorCase("RotationPivotUpdateOffset", &NZynNode::SetRotationPivotUpdateOffset,
                   &NZynPivotSet::rotationPivotUpdateOffset),
        vectorCase("PreRotation", &NZynNode::SetPreRotation, &NZynPivotSet::preRotation),
        vectorCase("PostRotation", &NZynNode::SetPostRotation, &NZynPivotSet::postRotation),
        vectorCase("ScalingOffset", &NZynNode::SetScalingOffset, &NZynPivotSet::scalingOffset),
        vectorCase("ScalingPivot", &NZynNode::SetScalingPivot, &NZynPivotSet::scalingPivot),
        vectorCase("ScalingPivotUpdateOffset", &NZynNode::SetScalingPivotUpdateOffset,
                   &NZynPivotSet::scalingPivotUpdateOffset),
        vectorCase("GeometricTranslation", &NZynNode::SetGeometricTranslation,
                   &NZynPivotSet::geometricTranslation),
        vectorCase("GeometricRotation", &NZynNode::SetGeometricRotation, &NZynPivotSet::geometricRotation),
        vectorCase("GeometricScaling", &NZynNode::SetGeometricScaling, &NZynPivotSet::geometricScaling),
        {"RotationOrder", [](NZynNode& node, int set) { node.SetRotationOrder(set, RotationOrderEulerZYX); },
         [](const NZynPivotSet& s) { return s.rotationOrder == RotationOrderEulerZYX; }},
        {"RotationSpaceForLimitOnly",
         [](NZynNode& node, int set) { node.SetRotationSpaceForLimitOnly(set, true); },
         [](const NZynPivotSet& s) { return s.rotationSpaceForLimitOnly; }},
        {"PivotState", [](NZynNode& node, int set) { node.SetPivotState(set, PivotStateActive); },
         [](const NZynPivotSet& s) { return s.pivotState == PivotStateActive; }},
        {"RotationPivotByReference", [](NZynNode& node, int set) { node.GetRotationPivot(set) = PivotProbe; },
         [](const NZynPivotSet& s) { return s.rotationPivot.IsExactlyEqual(PivotProbe); }},
    };
}

// Every field of a set equals the defaults, through the read path and through the node's accessors.
void ExpectDefaultPivots(NZynNode& node, const std::string& where) {
    const NZynPivotSet defaults;
    for (int set = 0; set < 2; ++set) {
        const NZynPivotSet& s = node.ReadPivotSet(set);
        for (const PivotFieldCase& field : PivotFieldCases()) {
            EXPECT_EQ(field.changed(s), field.changed(defaults))
                << where << " " << field.name << " set " << set;
        }
        int state = -1;
        int order = -1;
        node.GetPivotState(set, state);
        node.GetRotationOrder(set, order);
        EXPECT_EQ(state, PivotStateReference) << where;
        EXPECT_EQ(order, RotationOrderEulerXYZ) << where;
        EXPECT_FALSE(node.GetRotationSpaceForLimitOnly(set)) << where;
        EXPECT_TRUE(s.geometricScaling.IsExactlyEqual(NZynVector4(1, 1, 1, 1))) << where;
        EXPECT_TRUE(s.rotationPivot.IsExactlyEqual(NZynVector4(0, 0, 0, 1))) << where;
        EXPECT_FALSE(s.cacheValid) << where;
    }
}

TEST(NodePivotSetTest, ReadingEvaluatingAndSyncingAnswerTheDefaultsAndMakeNoSets) {
    NZynObjectManager manager;
    NZynNode* parent = manager.CreateNode("P");
    NZynNode* child = manager.CreateNode("C");
    ASSERT_TRUE(parent->AddChild(child));
    for (NZynNode* node : {parent, child}) {
        ExpectDefaultPivots(*node, "fresh");
        node->GetDefaultGlobalMatrix();
        node->GetGlobalMatrixAt(NTime(0));
        node->SyncPivotsAndLimitsFromProperties();
        node->SyncPropertiesFromPivotsAndLimits();
        ExpectDefaultPivots(*node, "evaluated and synced");
        EXPECT_FALSE(node->GetNodeProperties()->HasPivotSets());
    }
    // A copy of a node with default pivots onto another makes none either.
    child->Copy(*parent);
    EXPECT_FALSE(child->GetNodeProperties()->HasPivotSets());
    ExpectDefaultPivots(*child, "copied");
}

TEST(NodePivotSetTest, AChangeShowsInItsOwnSetOfItsOwnNodeOnly) {
    for (const PivotFieldCase& field : PivotFieldCases()) {
        for (int set = 0; set < 2; ++set) {
            NZynObjectManager manager;
            NZynNode* node = manager.CreateNode("N");
            NZynNode* other = manager.CreateNode("O");
            field.change(*node, set);
            const std::string where = std::string(field.name) + " set " + std::to_string(set);
            EXPECT_TRUE(node->GetNodeProperties()->HasPivotSets()) << where;
            EXPECT_TRUE(field.changed(node->ReadPivotSet(set))) << where;
            EXPECT_TRUE(field.changed(node->GetPivotSet(set))) << where;
            EXPECT_FALSE(field.changed(node->ReadPivotSet(1 - set))) << where;
            EXPECT_FALSE(field.changed(NZynNodeProperties::DefaultPivotSet())) << where;
            ExpectDefaultPivots(*other, where + " other node");
            // Back to the defaults.
            node->ResetTransformValues();
            ExpectDefaultPivots(*node, where + " reset");
        }
    }
}

TEST(NodePivotSetTest, CopiesMoveTheCopiedFieldsWhicheverSideHasSets) {
    NZynObjectManager manager;
    NZynNode* changed = manager.CreateNode("Changed");
    changed->SetRotationPivot(1, PivotProbe);
    changed->SetScalingPivot(0, PivotProbe);
    changed->SetScalingOffset(0, PivotProbe);
    // Onto a node without sets: the pivots come along; the scaling offset stays the target's.
    NZynNode* target = manager.CreateNode("Target");
    target->Copy(*changed);
    EXPECT_TRUE(target->ReadPivotSet(1).rotationPivot.IsExactlyEqual(PivotProbe));
    EXPECT_TRUE(target->ReadPivotSet(0).scalingPivot.IsExactlyEqual(PivotProbe));
    EXPECT_FALSE(target->ReadPivotSet(0).scalingOffset.IsExactlyEqual(PivotProbe));
    // A node without sets copied onto one with them: the copied fields go back to the defaults, the scaling
    // offset stays.
    NZynNode* plain = manager.CreateNode("Plain");
    changed->Copy(*plain);
    EXPECT_TRUE(changed->ReadPivotSet(1).rotationPivot.IsExactlyEqual(NZynVector4(0, 0, 0, 1)));
    EXPECT_TRUE(changed->ReadPivotSet(0).scalingPivot.IsExactlyEqual(NZynVector4(0, 0, 0, 1)));
    EXPECT_TRUE(changed->ReadPivotSet(0).scalingOffset.IsExactlyEqual(PivotProbe));
    EXPECT_FALSE(plain->GetNodeProperties()->HasPivotSets());
}

} // namespace
