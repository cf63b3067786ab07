// Tests of the null and optical-reference attributes and of copying one node's content into another.
#include "attributes/null.h"
#include "attributes/opticalreference.h"
#include "nodetesting.h"

#include <gtest/gtest.h>

using namespace zyn;

namespace {

TEST(NullTest, NewNullHasTheDefaultSizeAndAddsNoChannels) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("N");
    NZynNull* null = manager.CreateNull();
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(null->GetSize(), 100.0);
    EXPECT_EQ(NZynNull::GetDefaultSize(), 100.0);
    EXPECT_FALSE(null->IsSizeSet());
    EXPECT_STREQ(null->GetTypeName(), "Null");
    ASSERT_EQ(null->GetTypeFlags().GetCount(), 1);
    EXPECT_STREQ(null->GetTypeFlags().GetStringAt(0), "Null");
    // Counted before the attach, so equality afterwards shows that a null brings no bindings of
    // its own to the node.
    const int bindings = node->GetBindingCount();
    node->SetNodeAttribute(null);
    EXPECT_EQ(node->GetBindingCount(), bindings);
    NBlockArray<NProperty*> properties(16);
    null->CollectProperties(properties);
    ASSERT_EQ(properties.GetCount(), 1);
    EXPECT_STREQ(properties[0]->GetName(), "Size");
    EXPECT_TRUE(null->GetProperties()->Is(NZynNullProperties::ClassIndex()));
}

TEST(NullTest, SizeZeroIsSetAndCopies) {
    NZynObjectManager manager;
    NZynNull* a = manager.CreateNull();
    NZynNull* b = manager.CreateNull();
    // Zero is a real size here and not a mark for "unset"; whether a size was set is reported
    // separately by IsSizeSet.
    a->SetSize(0.0);
    EXPECT_EQ(a->GetSize(), 0.0);
    EXPECT_TRUE(a->IsSizeSet());
    *b = *a;
    EXPECT_EQ(b->GetSize(), 0.0);
    EXPECT_TRUE(b->IsSizeSet());
    // A null that was never given a size must pass on that state too: b goes from a set 0.0 back
    // to an unset 100.0, so the copy cannot skip unset values.
    NZynNull* fresh = manager.CreateNull();
    *b = *fresh;
    EXPECT_EQ(b->GetSize(), 100.0);
    EXPECT_FALSE(b->IsSizeSet());
}

TEST(OpticalReferenceTest, ReportsItsTypeAndMarkerFlag) {
    NZynObjectManager manager;
    NZynOpticalReference* optical = manager.CreateOpticalReference();
    ASSERT_NE(optical, nullptr);
    // Compared with the plain number and not the enumerator, so renumbering the attribute types
    // fails here.
    EXPECT_EQ(optical->GetAttributeType(), 10);
    EXPECT_STREQ(optical->GetTypeName(), "Optical");
    ASSERT_EQ(optical->GetTypeFlags().GetCount(), 1);
    EXPECT_STREQ(optical->GetTypeFlags().GetStringAt(0), "Marker");
}

TEST(NodeCopyTest, AttributeBranches) {
    TestManager manager;
    // Null into a node with a null: one null, a copy of the other's.
    NZynNode* source = manager.CreateNode("Source");
    NZynNull* sourceNull = manager.CreateNull();
    sourceNull->SetSize(7.0);
    source->SetNodeAttribute(sourceNull);
    NZynNode* withNull = manager.CreateNode("WithNull");
    NZynNull* ownNull = manager.CreateNull();
    withNull->SetNodeAttribute(ownNull);
    // Taken once both nulls exist, so an unchanged count after the copy means that no attribute
    // was created or destroyed and ownNull only received the size 7.
    const int attributes = manager.GetNodeAttributeCount();
    withNull->Copy(*source);
    EXPECT_EQ(withNull->GetNodeAttribute(), ownNull);
    EXPECT_EQ(ownNull->GetSize(), 7.0);
    EXPECT_EQ(manager.GetNodeAttributeCount(), attributes);
    // Null into a node with a marker: the marker is replaced by a new null and destroyed.
    NZynNode* withMarker = manager.CreateNode("WithMarker");
    withMarker->SetNodeAttribute(manager.CreateAttribute(AttributeTypeMarker, "marker"));
    // Cleared just before the copy so that the log compared below holds only what the copy itself
    // caused.
    manager.log.clear();
    withMarker->Copy(*source);
    // The cast below is unchecked, so a missing attribute has to end the test here.
    ASSERT_NE(withMarker->GetNodeAttribute(), nullptr);
    EXPECT_EQ(withMarker->GetNodeAttribute()->GetAttributeType(), AttributeTypeNull);
    EXPECT_EQ(static_cast<NZynNull*>(withMarker->GetNodeAttribute())->GetSize(), 7.0);
    EXPECT_EQ(manager.log, (std::vector<std::string>{"attribute marker detached"}));
    // No attribute (or an optical reference) into a node with one: removed and destroyed.
    for (bool optical : {false, true}) {
        // The first pass leaves this node without an attribute and the second gives it an optical
        // reference; both must strip the mesh from the other node in the same way.
        NZynNode* bare = manager.CreateNode("Bare");
        if (optical) {
            bare->SetNodeAttribute(manager.CreateOpticalReference());
        }
        NZynNode* withMesh = manager.CreateNode("WithMesh");
        withMesh->SetNodeAttribute(manager.CreateAttribute(AttributeTypeMesh, "mesh"));
        manager.log.clear();
        withMesh->Copy(*bare);
        EXPECT_EQ(withMesh->GetNodeAttribute(), nullptr);
        EXPECT_EQ(manager.log, (std::vector<std::string>{"attribute mesh detached"}));
    }
    // A camera switcher keeps this node's attribute.
    NZynNode* switcher = manager.CreateNode("Switcher");
    switcher->SetNodeAttribute(manager.CreateAttribute(AttributeTypeCameraSwitcher));
    NZynNode* keeper = manager.CreateNode("Keeper");
    TypedAttribute* kept = manager.CreateAttribute(AttributeTypeLight);
    keeper->SetNodeAttribute(kept);
    keeper->Copy(*switcher);
    // Pointer equality shows that the light was neither replaced nor removed, unlike the mesh
    // above, although the source's attribute type differs from it.
    EXPECT_EQ(keeper->GetNodeAttribute(), kept);
}

TEST(NodeCopyTest, ValuesPivotsLimitsAndTakes) {
    NZynObjectManager manager;
    NZynNode* target = manager.CreateNode("Target");
    NZynNode* source = manager.CreateNode("Source");
    NZynNode* copy = manager.CreateNode("Copy");
    ASSERT_TRUE(source->SetTarget(target));
    source->SetPostTargetRotation(NZynVector4(1, 2, 3, 0));
    source->SetShadingMode(NZynNode::ShadingFlat);
    source->SetCullingMode(NZynNode::CullingOnCW);
    source->SetMultiTake(3);
    source->SetVisibility(false);
    source->SetRotationPivot(1, NZynVector4(4, 5, 6, 0));
    // This value, the scaling offset and the rotation order are set only on the source to show
    // that Copy leaves them out: the checks below still find 0 in the copy for all three, while
    // the rotation pivot arrives.
    source->SetGeometricTranslation(1, NZynVector4(9, 9, 9, 0));
    source->SetScalingOffset(0, NZynVector4(8, 8, 8, 0));
    source->SetRotationOrder(0, 4);
    // The source's maximum of 1.0 read at the end comes from this call, as nothing else in the
    // test sets its limits' range.
    source->GetLimits()->SetDefault(0, NZynVector4(1, 1, 1, 0));
    source->GetLimits()->SetAxisLength(5.0);
    source->SetDefaultT(NZynVector4(3, 0, 0, 0));
    source->AddTakeNode("Walk");
    source->SetCurrentTakeNode("Walk");
    // Both stamps get a value other than -1 first, so finding -1 after the copy proves that Copy
    // reset them and did not just leave them untouched.
    copy->SetEvaluationStamp(4, false);
    copy->SetLocalStamp(4, false);
    copy->Copy(*source);
    // The target is shared, not duplicated: both nodes point at the same third node.
    EXPECT_EQ(copy->GetTarget(), target);
    EXPECT_EQ(copy->GetPostTargetRotation()[1], 2.0);
    EXPECT_EQ(copy->GetShadingMode(), NZynNode::ShadingFlat);
    EXPECT_EQ(copy->GetCullingMode(), NZynNode::CullingOnCW);
    EXPECT_EQ(copy->GetMultiTake(), 3);
    EXPECT_FALSE(copy->GetVisibility());
    EXPECT_EQ(copy->GetRotationPivot(1)[2], 6.0);
    EXPECT_EQ(copy->GetGeometricTranslation(1)[0], 0.0);
    EXPECT_EQ(copy->GetScalingOffset(0)[0], 0.0);
    // Starts at a value the expected answer does not have, so the 0 checked below must have been
    // written by GetRotationOrder.
    int order = -1;
    copy->GetRotationOrder(0, order);
    EXPECT_EQ(order, 0);
    EXPECT_EQ(copy->GetEvaluationStamp(), -1);
    EXPECT_EQ(copy->GetLocalStamp(), -1);
    // The copy began with its default take alone; the second is the source's "Walk", which also
    // becomes the current take.
    EXPECT_EQ(copy->GetTakeNodeCount(), 2);
    EXPECT_STREQ(copy->GetCurrentTakeNodeName(), "Walk");
    // Row 3 holds the translation, so column 0 is the x of 3 set on the source. The copy's matrix
    // therefore follows the copied values.
    EXPECT_NEAR(copy->GetDefaultLocalMatrix().Get(3, 0), 3.0, 1e-9);
    // Each node keeps its own limits.
    EXPECT_NE(copy->GetLimits(), source->GetLimits());
    EXPECT_EQ(copy->GetLimits()->GetAxisLength(), 5.0);
    // Different pointers alone would not rule out shared contents, so the copy's maximum is
    // changed to 2 and the source must still answer 1.
    copy->GetLimits()->SetMax(0, NZynVector4(2, 2, 2, 0));
    EXPECT_EQ(source->GetLimits()->GetMax(0)[0], 1.0);
}

} // namespace
