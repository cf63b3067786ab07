// The plug-in's object manager: host-aware nodes and textures in the manager's lists, item types and bone
// records, limits copied and stored back, kind prefixes and MaxFloat.
#include "plugin/lwsdkmanager.h"

#include "scene/nodelimits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace zyn;

namespace {

// The base factories and the Lw ones append to the same lists, so an index counts both kinds of
// object: Plain is made first, which puts Car at 1 and Root at 2 in a count of 3.
TEST(LwSdkManagerTest, NodesAndTexturesCarryHostDataInTheManagersLists) {
    std::unique_ptr<LwSdkManager> manager(LwSdkManager::Create());
    ASSERT_NE(manager, nullptr);
    NZynNode* plain = manager->CreateNode("Plain");
    LwNode* car = manager->CreateLwNode("Car", 0xAB000020);
    LwNode* root = manager->CreateLwNode("Root", 0);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(dynamic_cast<LwNode*>(plain), nullptr); // the base's nodes stay the base's
    EXPECT_STREQ(car->GetName(), "Model::Car");
    EXPECT_EQ(car->GetItemId(), 0xAB000020u);
    EXPECT_EQ(car->GetItemType(), LwNode::NoItemType);
    ASSERT_EQ(manager->GetNodeCount(), 3);
    EXPECT_EQ(manager->GetNode(1), car);
    EXPECT_EQ(manager->GetNode(2), root);
    EXPECT_EQ(root->GetItemId(), 0u);
    EXPECT_EQ(root->GetItemType(), -1); // the extra root keeps no type

    LwTexture* wood = manager->CreateLwTexture("Wood");
    NZynTexture* other = manager->CreateTexture("Other");
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(dynamic_cast<LwTexture*>(other), nullptr);
    EXPECT_STREQ(wood->GetName(), "Texture::Wood");
    EXPECT_EQ(wood->GetUvMap(), nullptr);
    // The id is made up and the test never dereferences it; 7 only has to differ from the null
    // read before.
    wood->SetUvMap(reinterpret_cast<LwVMapId>(uintptr_t(7)));
    EXPECT_EQ(wood->GetUvMap(), reinterpret_cast<LwVMapId>(uintptr_t(7)));
    ASSERT_EQ(manager->GetTextureCount(), 2);
    EXPECT_EQ(manager->GetTexture(0), wood);

    // Point ids (out of a progression, so that they are listed), and the bone record filled: deleting the
    // manager frees all (ASan watches).
    for (uintptr_t id : {1, 2, 7}) {
        // The steps from 1 to 2 and from 2 to 7 differ, so the third id breaks the progression
        // that the first two would form.
        ASSERT_TRUE(car->GetPointIds().push_back(reinterpret_cast<LwPointId>(id)));
    }
    ASSERT_FALSE(car->GetPointIds().IsProgression());
    LwNode* bone = manager->CreateLwNode("Bone", 0xAB000030);
    ASSERT_TRUE(bone->SetItemType(LwItemBone));
    // GetBoneRecord answers null for an item that is not a bone, so this write relies on the
    // SetItemType asserted just before.
    bone->GetBoneRecord()->strength = 2;
}

// An item's type can be set once. Setting it to bone also makes the bone record, with its defaults
// filled in.
TEST(LwSdkManagerTest, SetItemTypeOnceAndTheBoneRecord) {
    std::unique_ptr<LwSdkManager> manager(LwSdkManager::Create());
    LwNode* bone = manager->CreateLwNode("Thigh", 0xAB000040);
    EXPECT_TRUE(bone->SetItemType(LwItemBone));
    LwBoneRecord* record = bone->GetBoneRecord();
    ASSERT_NE(record, nullptr);
    for (int i = 0; i < 16; ++i) {
        // In a 4x4 matrix laid out flat, the diagonal sits at 0, 5, 10 and 15, the multiples of 5,
        // so this expects 1 there and 0 elsewhere.
        double identity = i % 5 == 0 ? 1 : 0;
        EXPECT_EQ(record->localRestMatrix[i], identity) << i;
        EXPECT_EQ(record->meshRestMatrix[i], identity) << i;
    }
    EXPECT_EQ(record->segmentStart[3], 1);
    EXPECT_EQ(record->segmentEnd[3], 1);
    EXPECT_EQ(record->cluster, nullptr);
    // Even the same type is refused a second time. The record must stay the same object, or a
    // pointer taken earlier, such as record here, would no longer be the node's.
    EXPECT_FALSE(bone->SetItemType(LwItemBone));
    EXPECT_EQ(bone->GetBoneRecord(), record);
    EXPECT_FALSE(bone->SetItemType(LwItemObject));
    EXPECT_EQ(bone->GetItemType(), LwItemBone);

    LwNode* light = manager->CreateLwNode("Key", 0xAB000050);
    EXPECT_TRUE(light->SetItemType(LwItemLight));
    EXPECT_EQ(light->GetBoneRecord(), nullptr);
}

TEST(LwSdkManagerTest, LimitsValueCopiedChangedAndStoredBack) {
    std::unique_ptr<LwSdkManager> manager(LwSdkManager::Create());
    LwNode* node = manager->CreateLwNode("Arm", 0xAB000060);
    NZynNodeLimits* limits = node->GetLimits();
    // The three flags go to x, y and z, so the minimum is active on x and z but not on y.
    limits->rotation.SetMinActive(true, false, true);
    limits->rotation.SetMin(NZynVector4(-1, 0, -2, 0));
    limits->scalingActive = true;

    NZynNodeLimitsValue copy = limits->GetValue();
    EXPECT_TRUE(copy.rotation.minXActive);
    EXPECT_EQ(copy.rotation.minimum[2], -2);
    EXPECT_TRUE(copy.scalingActive);
    // Setting the maximum flags must leave the minimum ones alone: minZActive, set before the copy
    // was taken, is still expected after the store.
    copy.rotation.SetMaxActive(false, true, false);
    copy.rotation.SetMax(NZynVector4(0, 3, 0, 0));
    copy.translation.SetMinActive(true, true, true);
    copy.translationActive = true;
    copy.axisLength = 4.5;
    // The copy is free of the node until stored back.
    EXPECT_FALSE(limits->rotation.maxYActive);
    // SetValue writes the whole value back, both what the copy took over and what was changed on
    // it, while the limits keep their node.
    limits->SetValue(copy);
    EXPECT_TRUE(limits->rotation.maxYActive);
    EXPECT_EQ(limits->rotation.maximum[1], 3);
    EXPECT_TRUE(limits->rotation.minZActive);
    // The flags of each axis and the translationActive switch were set separately on the copy, so
    // each is checked by itself.
    EXPECT_TRUE(limits->translation.IsActive());
    EXPECT_TRUE(limits->GetTranslationActive());
    EXPECT_TRUE(limits->GetScalingActive());
    EXPECT_EQ(limits->GetAxisLength(), 4.5);
    EXPECT_EQ(limits->GetNode(), node);
}

// Each "::" ends one part, and at most two parts go, from the left: "a::b::c::d" loses "a::" and
// "b::". An empty part counts too, so "::x" gives "x", while a single colon separates nothing.
TEST(LwSdkManagerTest, StripKindPrefixRemovesAtMostTwoParts) {
    struct Case {
        const char* text;
        const char* stripped;
    };
    const Case cases[] = {
        {"Model::Car:Body", "Car:Body"},
        {"Material::Material::Wood", "Wood"},
        {"a::b::c::d", "c::d"},
        {"Wood", "Wood"},
        {"::x", "x"},
        {"a::", ""},
        {"", ""},
        {"a:b", "a:b"},
    };
    for (const Case& c : cases) {
        // StripKindPrefix changes its argument in place, so each case works on a fresh string.
        NString name(c.text);
        StripKindPrefix(name);
        EXPECT_STREQ(name.Buffer(), c.stripped) << c.text;
    }
}

// 0.0f and -0.0f compare equal, so only the sign bit shows which argument came back. Swapping the
// two operands inside MaxFloat, or its comparison, could change that unnoticed by the first two
// checks.
TEST(LwSdkManagerTest, MaxFloatAnswersTheSecondOnEquality) {
    EXPECT_EQ(MaxFloat(1, 2), 2);
    EXPECT_EQ(MaxFloat(3, 2), 3);
    EXPECT_TRUE(std::signbit(MaxFloat(0.0f, -0.0f))); // equal: the second
    EXPECT_FALSE(std::signbit(MaxFloat(-0.0f, 0.0f)));
}

} // namespace
