// Tests of the node-attribute base: attaching adds the channels to every take in order, detaching removes
// them, deleting an attached attribute leaves its node alone, and the takes see the channels at once.
#include "scene/node.h"
#include "scene/nodeattribute.h"
#include "scene/objectmanager.h"
#include "scenefixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zyn;

namespace {

// The curve at a channel path below a take's root, or null.
NFCurve* CurveAt(NZynNode* node, int take, const char* path) {
    // A take index with no take and a path with no curve node both end as null, so callers can
    // test for a removed channel without checking each step.
    NZynTakeNode* found = node->GetTakeNode(take);
    NFCurveNode* curveNode = found != nullptr ? found->GetRootCurveNode()->Find(path) : nullptr;
    return curveNode != nullptr ? curveNode->FCurveGet() : nullptr;
}

// An attribute that logs its channel calls and gives each take a "Color" channel in front of the others.
class LoggingAttribute : public NZynNodeAttribute {
public:
    explicit LoggingAttribute(std::vector<std::string>& log) : NZynNodeAttribute(nullptr), log(log) {}
    int GetAttributeType() const override { return AttributeTypeLight; }
    void AddChannels(NZynTakeNode* take) override {
        log.push_back(std::string("add ") + take->GetName());
        NFCurveNode* color = NFCurveNode::Create("Color", nullptr, NFCurveNode::LayerAdditiveTranslation, 0);
        color->FindOrCreate("X", true);
        // The node joins the root's child list before its parent is set. From then on it is
        // destroyed through the root, as RemoveChannels does.
        take->GetRootCurveNode()->InsertChildSorted(color);
        color->SetParent(take->GetRootCurveNode());
    }
    void RemoveChannels(NZynTakeNode* take) override {
        log.push_back(std::string("remove ") + take->GetName());
        NFCurveNode* root = take->GetRootCurveNode();
        // The index refers to the root's own children, so a "Color" nested deeper, such as
        // Shade/Color, survives. AddChannels must have run on this take first.
        root->RemoveAndDestroyChildAt(root->IndexOfName("Color"));
    }

    // Refers to the test's own vector, which must outlive the attribute; this also lets a test
    // read the entries after deleting the attribute.
    std::vector<std::string>& log;
};

TEST(NodeAttributeTest, DetachingAnUnattachedAttributeDoesNothing) {
    std::vector<std::string> log;
    LoggingAttribute attribute(log);
    attribute.DetachFromNode();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(attribute.GetNode(), nullptr);
    // The override returns AttributeTypeLight, so this pins that enumerator to 9. The type name
    // and flags are not overridden here, so the next two checks see the base class's empty
    // answers.
    EXPECT_EQ(attribute.GetAttributeType(), 9);
    EXPECT_STREQ(attribute.GetTypeName(), "");
    EXPECT_EQ(attribute.GetTypeFlags().GetCount(), 0);
}

TEST(NodeAttributeTest, AttachingAddsChannelsOncePerTakeInOrderAndDetachingRemovesThem) {
    std::vector<std::string> log;
    NZynObjectManager manager;
    NZynNode& node = *manager.CreateNode("Lamp");
    node.AddTakeNode("Walk");
    node.AddTakeNode("Run");
    LoggingAttribute attribute(log);
    attribute.AttachToNode(&node);
    EXPECT_EQ(attribute.GetNode(), &node);
    // The node starts with a "Default" take, so Walk and Run are takes 1 and 2, and one attach
    // logs three entries.
    EXPECT_EQ(log, (std::vector<std::string>{"add Default", "add Walk", "add Run"}));
    for (int take = 0; take < 3; ++take) {
        EXPECT_NE(CurveAt(&node, take, "Color/X"), nullptr);
    }
    attribute.DetachFromNode();
    EXPECT_EQ(attribute.GetNode(), nullptr);
    // The log is not cleared after the attach, so the three add entries stay in front and the
    // removals follow in the same take order.
    EXPECT_EQ(log, (std::vector<std::string>{"add Default", "add Walk", "add Run", "remove Default",
                                             "remove Walk", "remove Run"}));
    EXPECT_EQ(CurveAt(&node, 1, "Color/X"), nullptr);
}

TEST(NodeAttributeTest, TakesAnswerWithTheAttributeChannelsAsSoonAsItIsAttached) {
    std::vector<std::string> log;
    NZynObjectManager manager;
    NZynNode& node = *manager.CreateNode("Lamp");
    NZynTakeNode* take = node.GetDefaultTakeNode();
    NFCurveNode* shade = take->GetRootCurveNode()->FindOrCreate("Shade", false);
    NFCurveNode* deep = shade->FindOrCreate("Color", false)->FindOrCreate("X", true);
    // Asking before the attach matters: the take has already answered with the nested curve, so a
    // stale answer would show up after the tree changes.
    EXPECT_EQ(take->GetColorX(), deep->FCurveGet());

    LoggingAttribute attribute(log);
    attribute.AttachToNode(&node);
    // The attribute's "Color" now comes first in the tree; the take answers as a fresh search does.
    NFCurve* front = CurveAt(&node, 0, "Color/X");
    // If both paths gave the same curve, the next check could not tell a fresh answer from an old
    // one.
    ASSERT_NE(front, deep->FCurveGet());
    EXPECT_EQ(take->GetColorX(), front);
    attribute.DetachFromNode();
    // The detach destroyed the attribute's channel, so front must not be read any more; the nested
    // curve is the only match left.
    EXPECT_EQ(take->GetColorX(), deep->FCurveGet());
}

TEST(NodeAttributeTest, DeletingAnAttachedAttributeLeavesTheNodeAlone) {
    std::vector<std::string> log;
    NZynObjectManager manager;
    NZynNode& node = *manager.CreateNode("Lamp");
    auto* attribute = new LoggingAttribute(log);
    attribute->AttachToNode(&node);
    delete attribute;
    // No "remove" entry follows, so deletion did not go through this class's RemoveChannels, and
    // the channel stays in the take.
    EXPECT_EQ(log, std::vector<std::string>{"add Default"});
    EXPECT_NE(CurveAt(&node, 0, "Color/X"), nullptr);
}

TEST(NodeAttributeTest, ChannelsAddedThroughTheContainerDropTheKeptNodes) {
    TestContainer node("Model::Box", TreeSource::Empty);
    NZynTakeNode* take = node.GetDefaultTakeNode();
    NFCurveNode* x = take->GetRootCurveNode()
                         ->FindOrCreate("Transform", false)
                         ->FindOrCreate("T", false)
                         ->FindOrCreate("X", true);
    ASSERT_EQ(take->GetTranslationX(), x->FCurveGet());
    EXPECT_EQ(x->GetCallbackCount(), 1);
    node.AddPropertyHandle(node.MakeHandle(&node.holder->intensity));
    EXPECT_EQ(x->GetCallbackCount(), 0);
    // Asking again also makes the take keep its nodes once more. Without this call the callback
    // count would still be 0 from the first drop, and the last check would say nothing about
    // removing a handle.
    EXPECT_EQ(take->GetTranslationX(), x->FCurveGet());
    NZynProperty* handle = node.FindPropertyHandleByName("Intensity");
    node.RemovePropertyHandle(handle);
    EXPECT_EQ(x->GetCallbackCount(), 0);
}

} // namespace
