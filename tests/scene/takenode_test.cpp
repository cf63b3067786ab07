// Tests of take nodes: the empty take, curve lookup by path and data type, property curves, copies, the
// destruction of reference nodes, the named accessors and their kept nodes, and the rotation bake.
#include "foundation/transformmatrix.h"
#include "scene/takenode.h"
#include "scenefixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// Builds Transform/T, R, S with X, Y, Z curves below the take's root.
void AddTransform(NZynTakeNode& take) {
    // The group nodes are made without curves; the component nodes below them carry the nine
    // curves. Tests that need an incomplete transform build it by hand instead.
    NFCurveNode* transform = AddTestCurveNode(take.GetRootCurveNode(), "Transform", false);
    for (const char* channel : {"T", "R", "S"}) {
        NFCurveNode* node = AddTestCurveNode(transform, channel, false);
        for (const char* component : {"X", "Y", "Z"}) {
            AddTestCurveNode(node, component);
        }
    }
}

// Every named channel, in table order, with its accessor.
using Accessor = NFCurve* (NZynTakeNode::*)();
// The order is part of the contract: entry i must be the accessor of channel number i, because the
// tests pair this list by index with the curves of BuildEveryNamedChannel. A swapped pair shows up
// there as a wrong curve, not as a wrong count.
const std::vector<Accessor>& Accessors() {
    static const std::vector<Accessor> accessors = {
        &NZynTakeNode::GetTranslationX,
        &NZynTakeNode::GetTranslationY,
        &NZynTakeNode::GetTranslationZ,
        &NZynTakeNode::GetRotationX,
        &NZynTakeNode::GetRotationY,
        &NZynTakeNode::GetRotationZ,
        &NZynTakeNode::GetScalingX,
        &NZynTakeNode::GetScalingY,
        &NZynTakeNode::GetScalingZ,
        &NZynTakeNode::GetVisibility,
        &NZynTakeNode::GetColorX,
        &NZynTakeNode::GetColorY,
        &NZynTakeNode::GetColorZ,
        &NZynTakeNode::GetIntensity,
        &NZynTakeNode::GetConeAngle,
        &NZynTakeNode::GetFog,
        &NZynTakeNode::GetFieldOfView,
        &NZynTakeNode::GetFieldOfViewX,
        &NZynTakeNode::GetFieldOfViewY,
        &NZynTakeNode::GetOpticalCenterX,
        &NZynTakeNode::GetOpticalCenterY,
        &NZynTakeNode::GetRoll,
        &NZynTakeNode::GetTurnTable,
        &NZynTakeNode::GetBackgroundColorX,
        &NZynTakeNode::GetBackgroundColorY,
        &NZynTakeNode::GetBackgroundColorZ,
        &NZynTakeNode::GetCameraIndex,
        &NZynTakeNode::GetOcclusion,
        &NZynTakeNode::GetIKReachTranslation,
        &NZynTakeNode::GetIKReachRotation,
        &NZynTakeNode::GetTextureTranslationX,
        &NZynTakeNode::GetTextureTranslationY,
        &NZynTakeNode::GetTextureTranslationZ,
        &NZynTakeNode::GetTextureRotationX,
        &NZynTakeNode::GetTextureRotationY,
        &NZynTakeNode::GetTextureRotationZ,
        &NZynTakeNode::GetTextureScalingX,
        &NZynTakeNode::GetTextureScalingY,
        &NZynTakeNode::GetTextureScalingZ,
        &NZynTakeNode::GetTextureAlpha,
        &NZynTakeNode::GetEmissiveX,
        &NZynTakeNode::GetEmissiveY,
        &NZynTakeNode::GetEmissiveZ,
        &NZynTakeNode::GetAmbientX,
        &NZynTakeNode::GetAmbientY,
        &NZynTakeNode::GetAmbientZ,
        &NZynTakeNode::GetDiffuseX,
        &NZynTakeNode::GetDiffuseY,
        &NZynTakeNode::GetDiffuseZ,
        &NZynTakeNode::GetSpecularX,
        &NZynTakeNode::GetSpecularY,
        &NZynTakeNode::GetSpecularZ,
        &NZynTakeNode::GetOpacity,
        &NZynTakeNode::GetReflectivity,
        &NZynTakeNode::GetShininess,
    };
    return accessors;
}

// Builds every named channel's path below the root (data-typed ones as nodes of that type), in table
// order, and answers the curves.
std::vector<NFCurve*> BuildEveryNamedChannel(NZynTakeNode& take) {
    std::vector<NFCurve*> curves;
    NFCurveNode* root = take.GetRootCurveNode();
    // The loop counter is cast to the channel enum, which relies on the channels being numbered
    // from 0 to TakeChannelCount - 1 without gaps.
    for (int c = 0; c < TakeChannelCount; ++c) {
        const NZynTakeChannelPath& path = GetTakeChannelPath(static_cast<NZynTakeChannel>(c));
        NFCurveNode* node = root;
        // A path may lack its group or its channel; a null level is skipped and the next one hangs
        // directly below the node reached so far.
        for (const char* level : {path.group, path.channel}) {
            if (level != nullptr) {
                // Existing levels are reused. Without this, the X, Y and Z of one channel would
                // each get a separate branch, and the tree would hold several nodes of the same
                // group name.
                int index = node->IndexOfName(level);
                node = index >= 0 ? node->GetChild(index) : AddTestCurveNode(node, level, false);
            }
        }
        // A data-typed leaf gets a name beginning with "Typed ", so that the accessor has to find
        // it by its type and not by a channel name. Other leaves are named after the path's
        // component.
        NFCurveNode* leaf = path.dataTypeName != nullptr
                                ? AddTestCurveNode(node, (std::string("Typed ") + path.dataTypeName).c_str(),
                                                   true, path.dataTypeName)
                                : AddTestCurveNode(node, path.component);
        // One curve is pushed per channel, so the index in the result equals the channel number.
        curves.push_back(leaf->FCurveGet());
    }
    return curves;
}

TEST(TakeNodeTest, NewTakeHasAnEmptyDefaultsRootAndEveryAccessorFails) {
    NZynTakeNode take("Walk");
    EXPECT_STREQ(take.GetName(), "Walk");
    ASSERT_NE(take.GetRootCurveNode(), nullptr);
    EXPECT_STREQ(take.GetRootCurveNode()->GetName(), "Defaults");
    EXPECT_EQ(take.GetRootCurveNode()->GetChildCount(), 0);
    // The sizes must agree before the two lists can be paired. The assertion stops the test here
    // if a channel was added without an accessor in the list above.
    ASSERT_EQ(Accessors().size(), static_cast<std::size_t>(TakeChannelCount));
    for (Accessor accessor : Accessors()) {
        // Clearing in each round makes sure the error read below was set by this accessor and is
        // not left over from the one before.
        take.GetError().ClearError();
        EXPECT_EQ((take.*accessor)(), nullptr);
        EXPECT_EQ(take.GetLastErrorID(), NZynTakeNode::ErrorCurveNotFound);
        EXPECT_STREQ(take.GetLastErrorString(), "Curve not found");
    }
    take.GetError().ClearError();
    // A lookup with no names at all must fail like a missing channel, not answer with the root or
    // the first curve found.
    EXPECT_EQ(take.GetCurve(nullptr, nullptr, nullptr), nullptr);
    EXPECT_STREQ(take.GetLastErrorString(), "Curve not found");
}

TEST(TakeNodeTest, EveryNamedAccessorFindsItsChannel) {
    NZynTakeNode take("Default");
    std::vector<NFCurve*> curves = BuildEveryNamedChannel(take);
    // The whole tree is built before the first lookup, so each accessor has to pick its own curve
    // among those of all the other channels.
    for (std::size_t i = 0; i < curves.size(); ++i) {
        EXPECT_EQ((take.*Accessors()[i])(), curves[i]) << i;
        // A second call answers from the kept node.
        EXPECT_EQ((take.*Accessors()[i])(), curves[i]) << i;
    }
}

TEST(TakeNodeTest, LookupSearchesEveryDescendant) {
    NZynTakeNode take("Default");
    NFCurveNode* light = AddTestCurveNode(take.GetRootCurveNode(), "Light", false);
    NFCurveNode* color = AddTestCurveNode(light, "Color", false);
    NFCurveNode* x = AddTestCurveNode(color, "X");
    // The colour sits below Light, not directly below the root, and the named accessor still finds
    // it because the search descends through the tree.
    EXPECT_EQ(take.GetColorX(), x->FCurveGet());
    // The lower-case names match the nodes "Color" and "X", so lookup ignores case.
    EXPECT_EQ(take.GetCurve(nullptr, "color", "x"), x->FCurveGet());
    // With the channel left out, X is searched below Light at any depth; here it lies two levels
    // down, under Color.
    EXPECT_EQ(take.GetCurve("Light", nullptr, "X"), x->FCurveGet());
    take.GetError().ClearError();
    // A group that was given but not found ends the search. Falling back to the root would wrongly
    // answer with the Color/X that does exist.
    EXPECT_EQ(take.GetCurve("Nothing", "Color", "X"), nullptr);
    EXPECT_STREQ(take.GetLastErrorString(), "Curve not found");
    // A node reached without a curve is not found either.
    take.GetError().ClearError();
    EXPECT_EQ(take.GetCurve(nullptr, "Color", nullptr), nullptr);
    EXPECT_EQ(take.GetLastErrorID(), NZynTakeNode::ErrorCurveNotFound);
}

TEST(TakeNodeTest, DataTypeLookupAndAnimatedTests) {
    NZynTakeNode take("Default");
    NFCurveNode* group = AddTestCurveNode(take.GetRootCurveNode(), "Group", false);
    // The node's name, "Shown", differs from its type, "Visibility", so the type lookups below
    // cannot succeed by matching the name.
    NFCurveNode* visibility = AddTestCurveNode(group, "Shown", true, "Visibility");
    const NDataType* type = FindDataType("Visibility");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(take.GetCurveByDataType(nullptr, nullptr, type), visibility->FCurveGet());
    EXPECT_EQ(take.GetCurveByDataType("Group", nullptr, type), visibility->FCurveGet());
    // As with names, an unknown group makes the type lookup fail even though a node of that type
    // exists elsewhere in the take.
    EXPECT_EQ(take.GetCurveByDataType("Other", nullptr, type), nullptr);
    EXPECT_EQ(take.GetCurveByDataType(nullptr, nullptr, nullptr), nullptr);
    // Having a curve is not enough to be animated: the curve exists here but holds no key. The
    // answer turns true once AddKey has given it one.
    EXPECT_FALSE(take.IsCurveAnimatedByDataType(nullptr, nullptr, type));
    AddKey(visibility->FCurveGet(), 10, 1.0f);
    EXPECT_TRUE(take.IsCurveAnimatedByDataType(nullptr, nullptr, type));
    EXPECT_TRUE(take.IsCurveAnimated(nullptr, "Shown", nullptr));
    // A curve that cannot be found counts as not animated, so callers need no lookup of their own
    // first.
    EXPECT_FALSE(take.IsCurveAnimated(nullptr, "Hidden", nullptr));
}

TEST(TakeNodeTest, PropertyCurveMapsTheTransformNamesAndIndexesComponents) {
    TestHolder* holder = new TestHolder;
    NZynTakeNode take("Default");
    AddTransform(take);
    NFCurveNode* intensity = AddTestCurveNode(take.GetRootCurveNode(), "Intensity");
    NProperty rotation;
    // The property's name leads to channel R and its vector type stands for three components, so
    // index 0 is X, 1 is Y and 2 is Z.
    rotation.SetNameAndType("Lcl Rotation", ValueTypeVector3D);
    NZynProperty rotationHandle(nullptr, &rotation);
    NZynProperty intensityHandle(nullptr, &holder->intensity);
    NZynProperty colorHandle(nullptr, &holder->color);

    // The expected curve comes from the named accessor, a separate route to the same node. The
    // error is cleared afterwards so that the last check of this test covers the property lookups
    // alone.
    NFCurve* rz = take.GetRotationZ();
    take.GetError().ClearError();
    EXPECT_EQ(take.GetPropertyCurve(&rotationHandle, 2), rz);
    // Valid indexes for a three-component property are 0 to 2. The values on either side, 3 and
    // -1, answer null.
    EXPECT_EQ(take.GetPropertyCurve(&rotationHandle, 3), nullptr);
    EXPECT_EQ(take.GetPropertyCurve(&rotationHandle, -1), nullptr);
    // A scalar property has its curve on the channel node itself, which has no component children,
    // so index 0 is the one valid choice.
    EXPECT_EQ(take.GetPropertyCurve(&intensityHandle, 0), intensity->FCurveGet());
    EXPECT_EQ(take.GetPropertyCurve(&intensityHandle, 1), nullptr);
    // The property is valid, but this take has no node for its channel. That is an ordinary null
    // answer, the same as for a null property.
    EXPECT_EQ(take.GetPropertyCurve(&colorHandle, 0), nullptr);
    EXPECT_EQ(take.GetPropertyCurve(nullptr, 0), nullptr);
    // All the misses above leave the error untouched; -1 is the ID of a cleared error. This
    // differs from GetCurve, which reports "Curve not found".
    EXPECT_EQ(take.GetLastErrorID(), -1);
    holder->Destroy();
}

TEST(TakeNodeTest, ChannelNamesOfTheTransformPropertiesAreTheirLetters) {
    const struct {
        const char* property;
        const char* channel;
    } cases[] = {
        {"Lcl Translation", "T"},   {"Lcl Rotation", "R"},
        {"Lcl Scaling", "S"},       {"lcl translation", "lcl translation"},
        {"Intensity", "Intensity"}, {"", ""},
    };
    // The mapping is exact and case-sensitive: "Lcl Rotation" becomes "R", while "lcl translation"
    // comes back unchanged, as does any other name in the table, the empty one included.
    for (const auto& c : cases) {
        EXPECT_STREQ(GetChannelName(c.property), c.channel) << c.property;
        // The free function and the container's static function must give the same answers, since
        // both translate property names to channel names.
        EXPECT_STREQ(NZynTakeNodeContainer::GetChannelName(c.property), c.channel) << c.property;
    }
}

TEST(TakeNodeTest, CopyIsDeepAndItsCurvesCarryNoCallbacks) {
    // The counter outlives the take: its curves call back into it while they are destroyed.
    int calls = 0;
    NZynTakeNode take("Default");
    AddTransform(take);
    NFCurve* tx = take.GetTranslationX();
    // The key is added before the callback is registered, so the count starts at zero for the
    // checks further down.
    AddKey(tx, 5, 2.0f);
    tx->AddCallback([](NFCurve*, NFCurveEvent*, void* data) { ++*static_cast<int*>(data); }, &calls);

    NZynTakeNode copy(take);
    copy.SetName("Walk");
    EXPECT_STREQ(copy.GetName(), "Walk");
    EXPECT_STREQ(take.GetName(), "Default");
    NFCurve* copied = copy.GetTranslationX();
    ASSERT_NE(copied, nullptr);
    // A different pointer with the same key count shows that the curve was duplicated and is not
    // shared between the two takes.
    EXPECT_NE(copied, tx);
    EXPECT_EQ(copied->KeyGetCount(), 1);
    EXPECT_EQ(copied->GetCallbackCount(), 0);
    // Changing the copy must reach neither the source's callback nor its value: calls stays 0 and
    // tx keeps its default of 0.
    copied->SetValue(9.0f);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(tx->GetValue(), 0.0f);
}

TEST(TakeNodeTest, AnimationIntervalWidensBySpanOfKeys) {
    NZynTakeNode take("Default");
    AddTransform(take);
    // The two times are both input and output: the interval can only grow from what the caller
    // passes in. With no key in the take the call answers false and leaves them alone.
    NTime start(100), stop(200);
    EXPECT_FALSE(take.GetAnimationInterval(start, stop));
    EXPECT_EQ(start, NTime(100));
    EXPECT_EQ(stop, NTime(200));
    AddKey(take.GetTranslationX(), 50, 0.0f);
    AddKey(take.GetScalingZ(), 150, 0.0f);
    // The keys span 50 to 150. The start moves from 100 down to 50, while the stop stays at 200
    // because 150 already lies inside the interval.
    EXPECT_TRUE(take.GetAnimationInterval(start, stop));
    EXPECT_EQ(start, NTime(50));
    EXPECT_EQ(stop, NTime(200));
}

// Counts the destruction of the nodes it is registered on, in order.
struct DestroyLog {
    std::vector<std::string> names;
    static void Record(NFCurveNode* node, NFCurveNodeEvent* event, void* data) {
        // The kinds are bit flags and one event may carry several, so the flag is tested with a
        // mask and not by equality.
        if ((event->kinds & NFCurveNodeEvent::Destroying) != 0) {
            // The name is copied into a string while the node still exists; a kept pointer would
            // dangle once the node is gone.
            static_cast<DestroyLog*>(data)->names.emplace_back(node->GetName());
        }
    }
};

TEST(TakeNodeTest, DestructorDestroysReferenceNodesChildrenFirstLastSiblingFirst) {
    // The log is declared before the nodes and the take because their destruction writes to it, so
    // it has to outlive them.
    DestroyLog log;
    // This node never gets SetChildrenReferences, which makes it the plain node of the test. It
    // stays owned by the test.
    NFCurveNode* kept = NFCurveNode::Create("Kept", nullptr, NFCurveNode::LayerAdditive, 0);
    kept->AddCallback(&DestroyLog::Record, &log);
    {
        NZynTakeNode take("Default");
        NFCurveNode* root = take.GetRootCurveNode();
        root->SetChildrenReferences(true);
        NFCurveNode* a = NFCurveNode::Create("A", nullptr, NFCurveNode::LayerAdditive, 0);
        NFCurveNode* b = NFCurveNode::Create("B", nullptr, NFCurveNode::LayerAdditive, 0);
        NFCurveNode* c = NFCurveNode::Create("C", nullptr, NFCurveNode::LayerAdditive, 0);
        for (NFCurveNode* node : {a, b, c}) {
            node->SetChildrenReferences(true);
            node->AddCallback(&DestroyLog::Record, &log);
        }
        // The finished tree is root with A, B and Kept, and A with C and Kept. Kept hangs below
        // two parents, so destroying it with either would leave the other with a dangling child.
        root->AddChild(a);
        root->AddChild(b);
        a->AddChild(c);
        // A plain node below a reference node is not the take's to destroy.
        a->AddChild(kept);
        root->AddChild(kept);
    }
    // The last reference sibling goes first, which gives B. Then comes A, but its child C is
    // destroyed before it, hence B, C, A. Kept is absent, so it outlived the take.
    EXPECT_EQ(log.names, (std::vector<std::string>{"B", "C", "A"}));
    NFCurveNode::Destroy(kept);
    EXPECT_EQ(log.names.back(), "Kept");
}

// ---- Kept nodes of the named accessors ----

TEST(TakeNodeTest, KeptNodeGoesWhenItIsDestroyed) {
    NZynTakeNode take("Default");
    AddTransform(take);
    // This lookup makes the take keep the Y node. The test is about what happens to that kept
    // pointer when the node is destroyed behind the take's back.
    NFCurve* first = take.GetTranslationY();
    ASSERT_NE(first, nullptr);
    NFCurveNode* t = take.GetRootCurveNode()->Find("Transform/T");
    t->RemoveAndDestroyChildAt(t->IndexOfName("Y"));
    take.GetError().ClearError();
    // The take must have dropped the node when it was destroyed; using the kept pointer here would
    // read freed memory. The fresh search then finds no Y.
    EXPECT_EQ(take.GetTranslationY(), nullptr);
    EXPECT_STREQ(take.GetLastErrorString(), "Curve not found");
    NFCurveNode* again = AddTestCurveNode(t, "Y");
    // A failed lookup is not remembered: a node added later is found without invalidating the
    // cache.
    EXPECT_EQ(take.GetTranslationY(), again->FCurveGet());
}

TEST(TakeNodeTest, KeptNodeFollowsACurveReplacement) {
    NZynTakeNode take("Default");
    AddTransform(take);
    ASSERT_NE(take.GetRotationX(), nullptr);
    NFCurveNode* rx = take.GetRootCurveNode()->Find("Transform/R/X");
    NFCurve* replacement = NFCurve::Create();
    // What is kept is the node, not its curve, so the accessor has to read the curve anew at each
    // call. A kept curve pointer would still lead to the old curve here.
    rx->FCurveSet(replacement, true);
    EXPECT_EQ(take.GetRotationX(), replacement);
    // The node is still there and still matches, but without a curve the accessor fails just as if
    // the channel were missing.
    rx->FCurveSet(nullptr, true);
    take.GetError().ClearError();
    EXPECT_EQ(take.GetRotationX(), nullptr);
    EXPECT_STREQ(take.GetLastErrorString(), "Curve not found");
}

TEST(TakeNodeTest, KeptNodesOfAGroupGoWithTheGroup) {
    NZynTakeNode take("Default");
    AddTransform(take);
    // One channel from each of T, R and S is looked up, so three nodes in different branches are
    // kept when their common ancestor goes.
    for (Accessor accessor :
         {&NZynTakeNode::GetTranslationX, &NZynTakeNode::GetRotationY, &NZynTakeNode::GetScalingZ}) {
        ASSERT_NE((take.*accessor)(), nullptr);
    }
    NFCurveNode* root = take.GetRootCurveNode();
    // Nobody removes the kept nodes directly; they go as descendants of Transform. Each one has to
    // notify the take, or the lookups below would follow dangling pointers.
    root->RemoveAndDestroyChildAt(root->IndexOfName("Transform"));
    EXPECT_EQ(take.GetTranslationX(), nullptr);
    EXPECT_EQ(take.GetRotationY(), nullptr);
    EXPECT_EQ(take.GetScalingZ(), nullptr);
}

TEST(TakeNodeTest, InvalidatedCacheAnswersAsAFreshSearch) {
    NZynTakeNode take("Default");
    AddTransform(take);
    // This puts the original X node into the cache, without which the invalidation below would
    // have nothing to drop.
    NFCurve* old = take.GetTranslationX();
    // A matching node earlier in the tree, added by hand, is seen once the cache is dropped (the containers
    // and attributes drop it whenever they add or remove channels).
    NFCurveNode* root = take.GetRootCurveNode();
    NFCurveNode* front = NFCurveNode::Create("Transform", nullptr, NFCurveNode::LayerAdditive, 0);
    root->InsertChildSorted(front);
    // The parent is set as a separate step after the insertion, so the new node is linked in both
    // directions before children are added to it.
    front->SetParent(root);
    NFCurveNode* t = AddTestCurveNode(front, "T", false);
    NFCurveNode* x = AddTestCurveNode(t, "X");
    take.InvalidateChannelCache();
    // Two nodes now match Transform/T/X. A fresh search takes the first in tree order, which is
    // the one under the inserted group.
    EXPECT_NE(take.GetTranslationX(), old);
    EXPECT_EQ(take.GetTranslationX(), x->FCurveGet());
}

TEST(TakeNodeTest, DestroyingTheTakeDropsItsRegistrations) {
    NFCurveNode* shared = nullptr;
    {
        NZynTakeNode take("Default");
        AddTransform(take);
        ASSERT_NE(take.GetTranslationX(), nullptr);
        shared = take.GetRootCurveNode()->Find("Transform/T/X");
        // The single callback is the take's own registration, made by the lookup to learn of the
        // node's destruction. Invalidation has to remove it along with the kept pointer.
        EXPECT_EQ(shared->GetCallbackCount(), 1);
        take.InvalidateChannelCache();
        EXPECT_EQ(shared->GetCallbackCount(), 0);
        // Looking up again restores the registration, so the take is destroyed while one is
        // active. That is the situation this test is after.
        ASSERT_NE(take.GetTranslationX(), nullptr);
    }
    // The check is that the destructor ran through with its registrations in place; there is
    // nothing left to compare.
    SUCCEED();
}

// ---- Rotation bake ----

struct BakeCase {
    const char* name;
    NZynVector4 angles;
    // Key times per axis, X, Y, Z. An empty list is an axis without keys, which takes part with
    // its default value.
    std::vector<long long> keys[3];
    // The union of the three lists, ascending and without duplicates: {0, 10}, {5} and {} give 0,
    // 5, 10. It must not be empty, since the test reads its last entry.
    std::vector<long long> expectedTimes;
};

TEST(TakeNodeTest, BakeKeysEveryAxisAtTheUnionOfKeyTimesWithRotatedValues) {
    const BakeCase cases[] = {
        {"identity, same times", {0, 0, 0, 0}, {{0, 10}, {0, 10}, {0, 10}}, {0, 10}},
        {"identity, differing times", {0, 0, 0, 0}, {{0, 10}, {5}, {}}, {0, 5, 10}},
        {"quarter turn about Z", {0, 0, 90, 0}, {{0, 10}, {5}, {}}, {0, 5, 10}},
        {"import turn", {90, 0, -90, 0}, {{0}, {3}, {7, 9}}, {0, 3, 7, 9}},
    };
    for (const BakeCase& c : cases) {
        NZynTakeNode take("Default");
        AddTransform(take);
        NFCurve* axes[3] = {take.GetTranslationX(), take.GetTranslationY(), take.GetTranslationZ()};
        // The bake overwrites its input, so a second take with the same curves serves as the
        // unrotated reference to evaluate afterwards.
        NZynTakeNode before("Before");
        AddTransform(before);
        NFCurve* original[3] = {before.GetTranslationX(), before.GetTranslationY(), before.GetTranslationZ()};
        for (int a = 0; a < 3; ++a) {
            // The defaults are 1, 2 and 3, different for each axis, so that mixed-up axes cannot
            // go unnoticed where a curve has no keys.
            axes[a]->SetValue(static_cast<float>(a + 1));
            original[a]->SetValue(static_cast<float>(a + 1));
            for (std::size_t k = 0; k < c.keys[a].size(); ++k) {
                // Linear keys, so that the evaluation between them differs from the default.
                NFCurveKey key;
                // Key k of axis a has the value 10 * (a + 1) + k: X runs 10, 11, Y starts at 20
                // and Z at 30. No two axes share a value.
                key.Set(NTime(c.keys[a][k]), static_cast<float>(10 * (a + 1) + k),
                        NFCurveKey::InterpolationLinear, NFCurveKey::TangentUser);
                axes[a]->KeyAdd(NTime(c.keys[a][k]), key);
                original[a]->KeyAdd(NTime(c.keys[a][k]), key);
            }
        }
        ASSERT_TRUE(take.BakeRotationIntoTranslation(c.angles)) << c.name;

        NZynMatrix matrix;
        matrix.SetR(c.angles);
        for (int a = 0; a < 3; ++a) {
            // All axes end with the same number of keys, including an axis that had none: in the
            // second case Z goes from zero keys to three.
            ASSERT_EQ(static_cast<std::size_t>(axes[a]->KeyGetCount()), c.expectedTimes.size()) << c.name;
            for (std::size_t k = 0; k < c.expectedTimes.size(); ++k) {
                NTime time(c.expectedTimes[k]);
                const NFCurveKey& key = axes[a]->KeyAt(static_cast<int>(k));
                EXPECT_EQ(key.GetTime(), time) << c.name;
                // The keys are rebuilt, not adjusted: the sources were linear with user tangents,
                // the results are cubic with automatic ones.
                EXPECT_EQ(key.GetInterpolation(), NFCurveKey::InterpolationCubic) << c.name;
                EXPECT_EQ(key.GetTangentMode(), NFCurveKey::TangentAuto) << c.name;
                NZynVector4 point(original[0]->Evaluate(time), original[1]->Evaluate(time),
                                  original[2]->Evaluate(time), 0.0);
                // Example for the quarter turn at time 5: X lies halfway between 10 and 11, Y has
                // its key of 20, so the new X and Y are about -20 and 10.5. The tolerance allows
                // for keys stored as float against a matrix computed in double.
                EXPECT_NEAR(key.GetValue(), matrix.MultT(point)[a], 1e-4) << c.name << " axis " << a;
            }
        }
        // The defaults end as the last rotated point.
        NTime last(c.expectedTimes.back());
        NZynVector4 point(original[0]->Evaluate(last), original[1]->Evaluate(last),
                          original[2]->Evaluate(last), 0.0);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(axes[a]->GetValue(), matrix.MultT(point)[a], 1e-4) << c.name;
        }
    }
}

TEST(TakeNodeTest, BakeQuarterTurnAboutZMapsXToYAndYToMinusX) {
    NZynTakeNode take("Default");
    AddTransform(take);
    AddKey(take.GetTranslationX(), 0, 1.0f);
    AddKey(take.GetTranslationX(), 10, 3.0f);
    // Y has one key, so it is 2 at all times. The union of key times is 0, 5, 10, and the points
    // to rotate at its ends are (1, 2) and (3, 2).
    AddKey(take.GetTranslationY(), 5, 2.0f);
    // Extrapolation and colour are moved off their defaults so that the checks after the bake can
    // tell a reset from an untouched curve.
    take.GetTranslationX()->SetPostExtrapolation(NFCurve::ExtrapolationRepetition);
    take.GetTranslationX()->SetColor(0.5f, 0.5f, 0.5f);
    ASSERT_TRUE(take.BakeRotationIntoTranslation(NZynVector4(0, 0, 90, 0)));
    NFCurve* x = take.GetTranslationX();
    NFCurve* y = take.GetTranslationY();
    // The curves take the settings of new curves.
    EXPECT_EQ(x->GetPostExtrapolation(), NFCurve::ExtrapolationConstant);
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    x->GetColor(red, green, blue);
    EXPECT_EQ(red, 1.0f);
    // (x, y) becomes (-y, x).
    EXPECT_NEAR(x->KeyAt(0).GetValue(), -2.0, 1e-5);
    EXPECT_NEAR(y->KeyAt(0).GetValue(), 1.0, 1e-5);
    // Index 2 is the key at time 10, where (3, 2) becomes (-2, 3). Y had a single key before, so
    // this one exists only because of X's key times.
    EXPECT_NEAR(y->KeyAt(2).GetValue(), 3.0, 1e-5);
    // The default values follow the last key, here (-2, 3), and not the rotated old defaults,
    // which were zero.
    EXPECT_NEAR(x->GetValue(), -2.0, 1e-5);
    EXPECT_NEAR(y->GetValue(), 3.0, 1e-5);
}

TEST(TakeNodeTest, BakeRotatesTheDefaultsWhenNoCurveHasKeys) {
    NZynTakeNode take("Default");
    AddTransform(take);
    // With no keys there is no time to sample, so the defaults themselves are the point: (1, 0, 0)
    // turns into (0, 1, 0).
    take.GetTranslationX()->SetValue(1.0f);
    ASSERT_TRUE(take.BakeRotationIntoTranslation(NZynVector4(0, 0, 90, 0)));
    EXPECT_NEAR(take.GetTranslationX()->GetValue(), 0.0, 1e-6);
    EXPECT_NEAR(take.GetTranslationY()->GetValue(), 1.0, 1e-6);
    // The bake must not invent a key for a channel that was not animated.
    EXPECT_EQ(take.GetTranslationX()->KeyGetCount(), 0);
}

TEST(TakeNodeTest, BakeWithoutTranslationCurvesChangesNothing) {
    NZynTakeNode take("Default");
    // Built by hand because AddTransform would supply all three components; here Z is missing, and
    // the rotation needs X, Y and Z together.
    NFCurveNode* transform = AddTestCurveNode(take.GetRootCurveNode(), "Transform", false);
    NFCurveNode* t = AddTestCurveNode(transform, "T", false);
    NFCurveNode* x = AddTestCurveNode(t, "X");
    AddTestCurveNode(t, "Y");
    AddKey(x->FCurveGet(), 0, 4.0f);
    x->FCurveGet()->SetValue(4.0f);
    take.GetError().ClearError();
    EXPECT_FALSE(take.BakeRotationIntoTranslation(NZynVector4(0, 0, 90, 0)));
    EXPECT_STREQ(take.GetLastErrorString(), "Curve not found");
    // Value and key are both still 4, so the missing curve was noticed before anything was
    // written. A rotation begun on X and Y alone would have moved the 4 over to Y.
    EXPECT_EQ(x->FCurveGet()->GetValue(), 4.0f);
    EXPECT_EQ(x->FCurveGet()->KeyAt(0).GetValue(), 4.0f);
}

} // namespace

// The named lookups register on the nodes of the take that made them only: a copy starts with none and
// registers on its own nodes, and a take whose channels were never looked up by name registers nothing.
TEST(TakeNodeTest, NamedLookupsRegisterOnTheirOwnTakesNodesOnly) {
    NZynTakeNode take("Default");
    AddTransform(take);
    NFCurveNode* original = take.GetRootCurveNode()->Find("Transform/S/Y");
    // Find walks the tree without registering, so the test can inspect the node and its callback
    // count without affecting either.
    EXPECT_EQ(original->GetCallbackCount(), 0);
    ASSERT_EQ(take.GetScalingY(), original->FCurveGet());
    EXPECT_EQ(original->GetCallbackCount(), 1);
    {
        NZynTakeNode copy(take);
        NFCurveNode* copied = copy.GetRootCurveNode()->Find("Transform/S/Y");
        ASSERT_NE(copied, original);
        // Neither the registration nor the kept pointer is carried over by the copy; a copied
        // pointer would make the copy answer with the source's curve.
        EXPECT_EQ(copied->GetCallbackCount(), 0);
        // Asked twice: one registration, the same curve.
        ASSERT_EQ(copy.GetScalingY(), copied->FCurveGet());
        ASSERT_EQ(copy.GetScalingY(), copied->FCurveGet());
        EXPECT_EQ(copied->GetCallbackCount(), 1);
        EXPECT_EQ(original->GetCallbackCount(), 1);
        // Most of these lookups miss, as the tree holds just the nine transform curves. The hits
        // each register on their own node, and the repeated one for scaling Y must not add a
        // second registration.
        for (Accessor accessor : Accessors()) {
            (copy.*accessor)();
        }
        EXPECT_EQ(copied->GetCallbackCount(), 1);
        EXPECT_EQ(copy.GetRootCurveNode()->Find("Transform/T/X")->GetCallbackCount(), 1);
    }
    // The copy has been destroyed by now. It removed its own registrations, and the one the source
    // holds on its node is still in place.
    EXPECT_EQ(original->GetCallbackCount(), 1);
    take.InvalidateChannelCache();
    EXPECT_EQ(original->GetCallbackCount(), 0);
    // Invalidating again, and invalidating a take never looked up, is harmless.
    take.InvalidateChannelCache();
    NZynTakeNode fresh("Fresh");
    fresh.InvalidateChannelCache();
    // Invalidation empties the cache but leaves the take usable: the next lookup searches the tree
    // as usual and reports the missing curve.
    EXPECT_EQ(fresh.GetTranslationX(), nullptr);
    EXPECT_STREQ(fresh.GetLastErrorString(), "Curve not found");
}
