// Tests of the node limits: the Auto and Enable rules, the values kept in pivot set 0, out-of-range types,
// and the derivation of the Auto limits from the node's default matrices.
#include "foundation/matrix.h"
#include "nodecurves.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zyn;

namespace {

TEST(NodeLimitsTest, NewLimitsAreAutoAndDisabled) {
    NZynObjectManager manager;
    NZynNodeLimits& limits = *manager.CreateNode("A")->GetLimits();
    for (int type = 0; type < 4; ++type) {
        EXPECT_TRUE(limits.GetAuto(type)) << type;
        EXPECT_FALSE(limits.GetEnable(type)) << type;
    }
    EXPECT_EQ(limits.GetAxisLength(), 1.0);
    EXPECT_TRUE(limits.GetRotationType());
    EXPECT_FALSE(limits.GetRotationClampType());
}

TEST(NodeLimitsTest, EnableChangesTheFlagsOnlyOnAStateChange) {
    NZynObjectManager manager;
    NZynNodeLimits& limits = *manager.CreateNode("A")->GetLimits();
    limits.SetEnable(0, true);
    bool x, y, z;
    limits.translation.GetMinActive(x, y, z);
    EXPECT_TRUE(x && y && z);
    limits.translation.GetMaxActive(x, y, z);
    EXPECT_TRUE(x && y && z);
    limits.SetEnable(0, false);
    EXPECT_FALSE(limits.translation.IsActive());
    // One flag set already counts as enabled: nothing changes.
    limits.translation.SetMaxActive(false, true, false);
    limits.SetEnable(0, true);
    limits.translation.GetMinActive(x, y, z);
    EXPECT_FALSE(x || y || z);
    limits.translation.GetMaxActive(x, y, z);
    EXPECT_TRUE(!x && y && !z);
    EXPECT_TRUE(limits.GetEnable(0));
}

TEST(NodeLimitsTest, RotationLeavingAutoSetsTheLimitOnlySpaceAndReturningKeepsIt) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("A");
    NZynNodeLimits& limits = *node->GetLimits();
    limits.SetAuto(1, false);
    EXPECT_FALSE(limits.GetAuto(1));
    EXPECT_TRUE(limits.GetRotationActive());
    EXPECT_TRUE(node->GetRotationSpaceForLimitOnly(0));
    limits.SetAuto(1, true);
    EXPECT_TRUE(limits.GetAuto(1));
    EXPECT_TRUE(node->GetRotationSpaceForLimitOnly(0));
    // Translation leaving Auto does not touch the pivot set.
    NZynNode* other = manager.CreateNode("B");
    other->GetLimits()->SetAuto(0, false);
    EXPECT_FALSE(other->GetRotationSpaceForLimitOnly(0));
}

TEST(NodeLimitsTest, DefaultsAndAxisGoThroughPivotSetZeroForRotation) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("A");
    NZynNodeLimits& limits = *node->GetLimits();
    const NZynVector4 v(1, 2, 3, 0);
    limits.SetDefault(0, v);
    ExpectVector(limits.GetMax(0), 1, 2, 3);
    ExpectVector(limits.GetMin(0), 1, 2, 3);
    limits.SetDefault(1, NZynVector4(10, 20, 30, 0));
    ExpectVector(node->GetPreRotation(0), 10, 20, 30);
    ExpectVector(limits.GetDefault(1), 10, 20, 30);
    ExpectVector(limits.GetMin(1), 0, 0, 0);
    limits.SetRotationAxis(NZynVector4(4, 5, 6, 0));
    ExpectVector(node->GetPostRotation(0), 4, 5, 6);
    limits.SetRotationType(false);
    int order = -1;
    node->GetRotationOrder(0, order);
    EXPECT_EQ(order, 6);
    EXPECT_FALSE(limits.GetRotationType());
    EXPECT_TRUE(limits.GetRotationClampType());
    limits.SetRotationClampType(false);
    EXPECT_TRUE(limits.GetRotationClampType());
}

TEST(NodeLimitsTest, TypeThreeIsIgnored) {
    NZynObjectManager manager;
    NZynNodeLimits& limits = *manager.CreateNode("A")->GetLimits();
    const NZynVector4 v(1, 2, 3, 0);
    limits.SetAuto(3, false);
    limits.SetEnable(3, true);
    limits.SetDefault(3, v);
    limits.SetMin(3, v);
    limits.SetMax(3, v);
    EXPECT_TRUE(limits.GetAuto(3));
    EXPECT_FALSE(limits.GetEnable(3));
    ExpectVector(limits.GetDefault(3), 0, 0, 0);
    ExpectVector(limits.GetMin(3), 0, 0, 0);
    ExpectVector(limits.GetMax(3), 0, 0, 0);
    for (int type = 0; type < 3; ++type) {
        EXPECT_TRUE(limits.GetAuto(type));
        EXPECT_FALSE(limits.GetEnable(type));
        ExpectVector(limits.GetMin(type), 0, 0, 0);
    }
}

TEST(NodeLimitsTest, UpdateFromNodeNeedsAParentAndAnAutoType) {
    NZynObjectManager manager;
    NZynNode* root = manager.CreateNode("Root");
    root->SetDefaultT(NZynVector4(5, 6, 7, 0));
    root->GetLimits()->UpdateFromNode(root);
    ExpectVector(root->GetLimits()->GetMax(0), 0, 0, 0);
    EXPECT_EQ(root->GetLimits()->GetAxisLength(), 1.0);

    NZynNode* child = manager.CreateNode("Child");
    ASSERT_TRUE(root->AddChild(child));
    child->SetDefaultT(NZynVector4(1, 2, 3, 0));
    NZynNodeLimits& limits = *child->GetLimits();
    for (int type = 0; type < 3; ++type) {
        limits.SetAuto(type, false);
    }
    limits.UpdateFromNode(child);
    ExpectVector(limits.GetMax(0), 0, 0, 0);
    EXPECT_EQ(limits.GetAxisLength(), 1.0);
}

TEST(NodeLimitsTest, UpdateFromNodeDerivesTheAutoLimits) {
    NZynObjectManager manager;
    NZynNode* root = manager.CreateNode("Root");
    NZynNode* node = manager.CreateNode("Node");
    ASSERT_TRUE(root->AddChild(node));
    node->SetDefaultT(NZynVector4(1, 2, 3, 0));
    node->SetDefaultS(NZynVector4(2, 3, -4, 0));
    NZynNodeLimits& limits = *node->GetLimits();
    limits.UpdateFromNode(node);
    ExpectVector(limits.GetMin(0), 1, 2, 3);
    ExpectVector(limits.GetMax(0), 1, 2, 3);
    // A mirrored local matrix gives negative scaling limits on all three axes.
    ExpectVector(limits.GetMin(2), -2, -3, -4);
    // No children and no geometry: bone axis zero, axis length 0; orthogonal axes give no post-rotation.
    EXPECT_EQ(limits.GetAxisLength(), 0.0);
    ExpectVector(limits.GetRotationAxis(), 0, 0, 0);
    // Away from the parent: Euler rotation order.
    EXPECT_TRUE(limits.GetRotationType());
}

TEST(NodeLimitsTest, NodeOnItsParentGetsSphericOrderAndTheBoneAxisLength) {
    NZynObjectManager manager;
    NZynNode* root = manager.CreateNode("Root");
    NZynNode* node = manager.CreateNode("Node");
    NZynNode* shortChild = manager.CreateNode("Short");
    NZynNode* longChild = manager.CreateNode("Long");
    NZynNode* equalChild = manager.CreateNode("Equal");
    ASSERT_TRUE(root->AddChild(node));
    ASSERT_TRUE(node->AddChild(shortChild));
    ASSERT_TRUE(node->AddChild(longChild));
    ASSERT_TRUE(node->AddChild(equalChild));
    shortChild->SetDefaultT(NZynVector4(1, 0, 0, 0));
    longChild->SetDefaultT(NZynVector4(0, 3, 0, 0));
    equalChild->SetDefaultT(NZynVector4(0, 0, 3, 0));
    // The first of equal lengths wins.
    ExpectVector(NZynNodeLimits::GetBoneAxis(node), 0, 3, 0);
    NZynNodeLimits& limits = *node->GetLimits();
    limits.UpdateFromNode(node);
    int order = -1;
    node->GetRotationOrder(0, order);
    EXPECT_EQ(order, 6);
    EXPECT_NEAR(limits.GetAxisLength(), 3.0, 1e-12);
    // The bone axis (0, 1, 0) is turned onto the node's X axis: a rotation of 90 degrees about Z.
    ExpectVector(limits.GetDefault(1), 0, 0, 90);
    ExpectVector(limits.GetRotationAxis(), 0, 0, 90);
}

TEST(NodeLimitsTest, RotationDefaultIsExpressedInTheParentFrame) {
    // Non-commuting frames: the parent turned about X, the node about Z within it, its bone on its X axis
    // and its offset from the parent along its -Y axis, so the frame built from them is the node's own
    // global frame F, and G = F x transpose(E) is the node's rotation within the parent.
    NZynObjectManager manager;
    NZynNode* root = manager.CreateNode("Root");
    NZynNode* node = manager.CreateNode("Node");
    NZynNode* child = manager.CreateNode("Child");
    ASSERT_TRUE(root->AddChild(node));
    ASSERT_TRUE(node->AddChild(child));
    root->SetDefaultR(NZynVector4(90, 0, 0, 0));
    node->SetDefaultT(NZynVector4(1, -std::sqrt(3.0), 0, 0));
    node->SetDefaultR(NZynVector4(0, 0, 30, 0));
    child->SetDefaultT(NZynVector4(4, 0, 0, 0));
    NZynNodeLimits& limits = *node->GetLimits();
    limits.UpdateFromNode(node);
    EXPECT_NEAR(limits.GetAxisLength(), 4.0, 1e-9);
    EXPECT_TRUE(limits.GetRotationType());
    // The node's frame relative to its parent is its own local rotation.
    ExpectVector(limits.GetDefault(1), 0, 0, 30);
    // Same frames, the other product order would give the parent's turn back in: check it is absent.
    EXPECT_NEAR(node->GetPreRotation(0)[0], 0.0, 1e-9);
    // The bone lies on the node's X axis: F equals D, so the axis rotation is zero.
    ExpectVector(limits.GetRotationAxis(), 0, 0, 0);
}

} // namespace

namespace {

// Every value a limits object holds, field by field.
void ExpectSameLimitValues(const NZynNodeLimitsValue& actual, const NZynNodeLimitsValue& expected) {
    const NZynLimits* actualBlocks[3] = {&actual.translation, &actual.rotation, &actual.scaling};
    const NZynLimits* expectedBlocks[3] = {&expected.translation, &expected.rotation, &expected.scaling};
    for (int type = 0; type < 3; ++type) {
        SCOPED_TRACE(type);
        const NZynLimits& a = *actualBlocks[type];
        const NZynLimits& e = *expectedBlocks[type];
        EXPECT_EQ(a.minXActive, e.minXActive);
        EXPECT_EQ(a.minYActive, e.minYActive);
        EXPECT_EQ(a.minZActive, e.minZActive);
        EXPECT_EQ(a.maxXActive, e.maxXActive);
        EXPECT_EQ(a.maxYActive, e.maxYActive);
        EXPECT_EQ(a.maxZActive, e.maxZActive);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(a.minimum[i], e.minimum[i]) << i;
            EXPECT_EQ(a.maximum[i], e.maximum[i]) << i;
        }
    }
    EXPECT_EQ(actual.translationActive, expected.translationActive);
    EXPECT_EQ(actual.rotationActive, expected.rotationActive);
    EXPECT_EQ(actual.scalingActive, expected.scalingActive);
    EXPECT_EQ(actual.axisLength, expected.axisLength);
}

// A value unlike the defaults in every field.
NZynNodeLimitsValue LimitValuesUnlikeDefaults() {
    NZynNodeLimitsValue value;
    value.translation.SetMinActive(true, false, true);
    value.rotation.SetMaxActive(false, true, false);
    value.scaling.SetMin(NZynVector4(0.5, 0.25, 2.0, 0.0));
    value.rotation.SetMax(NZynVector4(10.0, 20.0, 30.0, 0.0));
    value.translationActive = true;
    value.scalingActive = true;
    value.axisLength = 4.5;
    return value;
}

TEST(NodeLimitsTest, NodeReadsTheDefaultsUntilItsLimitsAreFirstAskedFor) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("A");
    const NZynNodeLimits fresh(node);
    EXPECT_FALSE(node->HasLimits());
    ExpectSameLimitValues(node->ReadLimits().GetValue(), fresh.GetValue());
    for (int type = 0; type < 3; ++type) {
        EXPECT_TRUE(node->ReadLimits().GetAuto(type)) << type;
        EXPECT_FALSE(node->ReadLimits().GetEnable(type)) << type;
    }
    // Properties that agree with the defaults, both ways, make no limits.
    node->SyncPropertiesFromPivotsAndLimits();
    node->SyncPivotsAndLimitsFromProperties();
    EXPECT_FALSE(node->HasLimits());
    EXPECT_FALSE(node->GetNodeProperties()->rotationActive.Get());

    // The first call that hands the limits out to change makes them, bound to the node, with the defaults.
    NZynNodeLimits* made = node->GetLimits();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(node->HasLimits());
    EXPECT_EQ(made->GetNode(), node);
    EXPECT_EQ(node->GetLimits(), made);
    EXPECT_EQ(&node->ReadLimits(), made);
    ExpectSameLimitValues(made->GetValue(), fresh.GetValue());
    made->SetValue(LimitValuesUnlikeDefaults());
    ExpectSameLimitValues(node->ReadLimits().GetValue(), LimitValuesUnlikeDefaults());
    // The shared defaults stay the defaults.
    ExpectSameLimitValues(manager.CreateNode("B")->ReadLimits().GetValue(), fresh.GetValue());
}

TEST(NodeLimitsTest, PropertiesThatDifferFromTheDefaultsMakeTheLimits) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("A");
    node->GetNodeProperties()->rotationMinY.Set(true);
    node->GetNodeProperties()->scalingMax.Set(NZynVector4(2.0, 3.0, 4.0, 0.0));
    node->SyncPivotsAndLimitsFromProperties();
    ASSERT_TRUE(node->HasLimits());
    EXPECT_TRUE(node->ReadLimits().rotation.minYActive);
    EXPECT_FALSE(node->ReadLimits().rotation.minXActive);
    ExpectVector(node->ReadLimits().GetMax(2), 2, 3, 4);
    // And back into the properties of another node.
    NZynNode* other = manager.CreateNode("B");
    other->GetLimits()->SetValue(node->ReadLimits().GetValue());
    other->SyncPropertiesFromPivotsAndLimits();
    EXPECT_TRUE(other->GetNodeProperties()->rotationMinY.Get());
    EXPECT_EQ(other->GetNodeProperties()->scalingMax.Get()[1], 3.0);
}

// A node without limits answers, through GetLimits, the rotation values of its own pivot set 0.
TEST(NodeLimitsTest, LimitsMadeLateAnswerThePivotSetOfTheirNode) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("A");
    node->SetRotationOrder(0, RotationOrderSphericXYZ);
    node->SetPreRotation(0, NZynVector4(1, 2, 3, 0));
    node->SetPostRotation(0, NZynVector4(4, 5, 6, 0));
    EXPECT_FALSE(node->HasLimits());
    const NZynNodeLimits& limits = *node->GetLimits();
    EXPECT_FALSE(limits.GetRotationType());
    EXPECT_TRUE(limits.GetRotationClampType());
    ExpectVector(limits.GetDefault(LimitTypeRotation), 1, 2, 3);
    ExpectVector(limits.GetRotationAxis(), 4, 5, 6);
}

// Copy gives the target the source's limits whichever of the two has limits of its own; two nodes without
// make none.
TEST(NodeLimitsTest, CopyWithAndWithoutLimits) {
    struct Case {
        bool sourceHas;
        bool targetHas;
    };
    for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(::testing::Message() << "source " << c.sourceHas << " target " << c.targetHas);
        NZynObjectManager manager;
        NZynNode* source = manager.CreateNode("Source");
        NZynNode* target = manager.CreateNode("Target");
        if (c.sourceHas) {
            source->GetLimits()->SetValue(LimitValuesUnlikeDefaults());
        }
        if (c.targetHas) {
            NZynNodeLimitsValue other;
            other.axisLength = 9.0;
            other.rotationActive = true;
            other.scaling.SetMaxActive(true, true, true);
            target->GetLimits()->SetValue(other);
        }
        target->Copy(*source);
        EXPECT_EQ(target->HasLimits(), c.sourceHas || c.targetHas);
        EXPECT_EQ(source->HasLimits(), c.sourceHas);
        ExpectSameLimitValues(target->ReadLimits().GetValue(), source->ReadLimits().GetValue());
        if (target->HasLimits()) {
            EXPECT_EQ(target->ReadLimits().GetNode(), target);
            EXPECT_NE(&target->ReadLimits(), &source->ReadLimits());
        }
    }
}

} // namespace
