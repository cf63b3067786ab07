// Tests of the curve-node name record, which keeps a display name apart only when it differs from the name:
// every way of setting the display name answers as two separate texts would, for the node, its layers and
// its copies; and of the curve's remembered evaluation segment, made on the first evaluation between keys.
#include "fcurvenodetesting.h"

#include <gtest/gtest.h>

#include <string>

using namespace zyn;

using namespace nodetesting;

TEST(NFCurveNodeNameTest, DisplayNameFollowsEverySetterAsASeparateText) {
    NodePtr node(NFCurveNode::Create("Move", FindDataType("Number"), NFCurveNode::LayerAdditive, 0));
    EXPECT_STREQ(node->GetName(), "Move");
    EXPECT_STREQ(node->GetUserName(), "Move");
    EXPECT_TRUE(node->GetUserName().IsValid());

    node->SetUserName("Shown");
    EXPECT_STREQ(node->GetName(), "Move");
    EXPECT_STREQ(node->GetUserName(), "Shown");
    // Back to the name's text, then a text that only starts like the name.
    node->SetUserName("Move");
    EXPECT_STREQ(node->GetUserName(), "Move");
    node->SetUserName("Mov");
    EXPECT_STREQ(node->GetUserName(), "Mov");
    EXPECT_EQ(node->GetUserName().GetLen(), 3);
    node->SetUserName("");
    EXPECT_STREQ(node->GetUserName(), "");
    EXPECT_STREQ(node->GetName(), "Move");
    // A text longer than any inline buffer.
    const std::string longText(300, 'u');
    node->SetUserName(longText.c_str());
    EXPECT_EQ(std::string(node->GetUserName()), longText);
    EXPECT_STREQ(node->GetName(), "Move");

    // Channel components show their name; a time-warp node has no display name until one is set.
    NodePtr t(NFCurveNode::CreateForDataType(FindDataType("Lcl Translation"), "T"));
    NFCurveNode* x = t->GetChild(0);
    EXPECT_STREQ(x->GetName(), "X");
    EXPECT_STREQ(x->GetUserName(), "X");
    x->SetUserName("Across");
    EXPECT_STREQ(x->GetUserName(), "Across");
    EXPECT_STREQ(t->GetChild(1)->GetUserName(), "Y");
    NodePtr warp(NFCurveNode::Create("Warp", FindDataType("TimeWarp"), NFCurveNode::LayerAdditive, 0));
    EXPECT_FALSE(warp->GetUserName().IsValid());
    warp->SetUserName("Warp");
    EXPECT_TRUE(warp->GetUserName().IsValid());
    EXPECT_STREQ(warp->GetUserName(), "Warp");
    warp->SetUserName(nullptr);
    EXPECT_STREQ(warp->GetUserName(), "");
    EXPECT_STREQ(warp->GetName(), "Warp");
}

TEST(NFCurveNodeNameTest, LayersShareTheRecordAndCopiesOwnOne) {
    NodePtr t = MakeChannelNode("T", "Lcl Translation", {1, 2, 3});
    t->AddLayer(1);
    NFCurveNode* layer = t->GetNextLayer();
    ASSERT_NE(layer, nullptr);
    layer->SetUserName("Layered");
    EXPECT_STREQ(t->GetUserName(), "Layered");
    t->SetUserName("T");
    EXPECT_STREQ(layer->GetUserName(), "T");

    NodePtr copy(t->Clone(false));
    EXPECT_NE(copy->GetNameRecord(), t->GetNameRecord());
    EXPECT_STREQ(copy->GetName(), "T");
    EXPECT_STREQ(copy->GetUserName(), "T");
    copy->SetUserName("Copy");
    EXPECT_STREQ(t->GetUserName(), "T");
    EXPECT_STREQ(copy->GetChild(2)->GetUserName(), "Z");
}

TEST(NFCurveSegmentTest, EvaluationBetweenKeysFollowsEveryChange) {
    NodePtr leaf = MakeLeaf("X", {{0.0, 0.0f}, {1.0, 10.0f}, {2.0, 0.0f}}, 3.0f);
    NFCurve* curve = leaf->FCurveGet();
    const double before = curve->Evaluate(Seconds(0.5));
    EXPECT_GT(before, 0.0);
    EXPECT_LT(before, 10.0);
    // The same segment again, and another one.
    EXPECT_DOUBLE_EQ(curve->Evaluate(Seconds(0.5)), before);
    const double later = curve->Evaluate(Seconds(1.5));
    EXPECT_GT(later, 0.0);
    // A key value changed through KeyAt, keys removed and the curve emptied: each shows at once.
    curve->KeyAt(1).SetValue(20.0f);
    const double raised = curve->Evaluate(Seconds(0.5));
    EXPECT_GT(raised, before);
    curve->KeyRemove(1);
    EXPECT_NE(curve->Evaluate(Seconds(0.5)), raised);
    curve->KeyClear();
    EXPECT_FLOAT_EQ(static_cast<float>(curve->Evaluate(Seconds(0.5))), curve->GetValue());

    // A curve never evaluated between keys evaluates them the same as one that was.
    NodePtr fresh = MakeLeaf("Y", {{0.0, 0.0f}, {1.0, 10.0f}, {2.0, 0.0f}});
    NodePtr used = MakeLeaf("Z", {{0.0, 0.0f}, {1.0, 10.0f}, {2.0, 0.0f}});
    used->FCurveGet()->Evaluate(Seconds(1.25));
    for (double t : {-1.0, 0.0, 0.25, 0.5, 1.0, 1.75, 3.0}) {
        EXPECT_DOUBLE_EQ(fresh->FCurveGet()->Evaluate(Seconds(t)), used->FCurveGet()->Evaluate(Seconds(t)))
            << t;
    }
}

// Names are exact texts whether they are among the usual channel names or not: case, length and invalid
// texts are kept, and changing one record's name never changes another's.
TEST(NFCurveNodeNameTest, EveryNameIsItsOwnExactText) {
    const std::string longName(200, 'n');
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"X", true},          {"x", true},
        {"XY", true},         {"", true},
        {"T", true},          {"Transform", true},
        {"Transforms", true}, {"Transfor", true},
        {"Defaults", true},   {"defaults", true},
        {"Visibility", true}, {"Visibility ", true},
        {"Z\xC3\xA9", true},  {longName.c_str(), true},
        {nullptr, false},
    };
    NodePtr a(NFCurveNode::Create("X", FindDataType("Number"), NFCurveNode::LayerAdditive, 0));
    NodePtr b(NFCurveNode::Create("X", FindDataType("Number"), NFCurveNode::LayerAdditive, 0));
    // Two records with one usual name read one text.
    EXPECT_EQ(&a->GetNameRecord()->GetName(), &b->GetNameRecord()->GetName());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "(invalid)" : c.text);
        NString text;
        if (c.text == nullptr) {
            text.Assign(-1, nullptr);
        } else {
            text = c.text;
        }
        a->GetNameRecord()->SetNames(text);
        const NString& name = a->GetNameRecord()->GetName();
        EXPECT_EQ(name.IsValid(), c.valid);
        if (c.valid) {
            EXPECT_EQ(std::string(name.Buffer(), static_cast<std::size_t>(name.GetLen())),
                      std::string(c.text));
            EXPECT_STREQ(a->GetName(), c.text);
            // The display name follows the name until set apart.
            EXPECT_STREQ(a->GetUserName(), c.text);
        }
        EXPECT_STREQ(b->GetName(), "X");
        EXPECT_STREQ(b->GetUserName(), "X");
    }
    // A record renamed from an own text back to a usual one, and a display name set apart from it.
    a->GetNameRecord()->SetNames(NString("R"));
    a->SetUserName("Rotation");
    EXPECT_STREQ(a->GetName(), "R");
    EXPECT_STREQ(a->GetUserName(), "Rotation");
    b->GetNameRecord()->SetNames(NString("R"));
    EXPECT_STREQ(b->GetUserName(), "R");
    EXPECT_STREQ(a->GetUserName(), "Rotation");
}
