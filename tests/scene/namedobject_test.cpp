// Tests of named objects: the prefixed-name rule per kind, the names kept and dropped by SetName and
// CopyName, the prefix fallbacks, and the attached handle list with its channel hooks.
#include "scene/namedobject.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scenefixtures.h"

#include <gtest/gtest.h>

#include <string>

using namespace zyn;

namespace {

// A named object of any kind that counts its channel hooks.
class KindObject : public NZynNamedObject {
public:
    // The base constructor runs before kind is set, and a virtual call made from it would not
    // reach the override below. The base therefore cannot know the kind yet, and the name stays as
    // given until SetName.
    KindObject(int kind, const char* name) : NZynNamedObject(nullptr, name), kind(kind) {}
    int GetObjectKind() const override { return kind; }
    // Both hooks append the handle in call order, so a test can compare the whole sequence; a hook
    // called twice for one handle would show up as two entries.
    void AddPropertyChannels(NZynProperty* handle) override { added.push_back(handle); }
    void RemovePropertyChannels(NZynProperty* handle) override { removed.push_back(handle); }

    int kind;
    std::vector<NZynProperty*> added;
    std::vector<NZynProperty*> removed;
};

// The initial name goes to the constructor and the given one to SetName; expected is what GetName
// answers afterwards.
struct SetNameCase {
    int kind;
    const char* initial;
    const char* given;
    const char* expected;
};

// A class prefix (of any kind) in front of the given name gives way to the kind's own; any other "::" belongs
// to the name.
TEST(NamedObjectTest, SetNameGivesTheKindPrefixInPlaceOfAClassPrefix) {
    // "Texture::Wood" on a node loses "Texture::" and gains "Model::", while "a::b::c" on a
    // material stays whole because "a::" is no class prefix. An empty name becomes "Name". The
    // generic node's own prefix is empty, so "Deformer::Skin" ends as "Skin", and the unknown kind
    // 99 also adds nothing.
    const SetNameCase cases[] = {
        {ObjectKindNode, "Model::A", "", "Model::Name"},
        {ObjectKindGenericNode, "A", "", "Name"},
        {ObjectKindNode, "Model::A", "Texture::Wood", "Model::Wood"},
        {ObjectKindMaterial, "Material::A", "a::b::c", "Material::a::b::c"},
        {ObjectKindNode, "Model::A", "Left::Hand", "Model::Left::Hand"},
        {ObjectKindNode, "Model::A", "Model::Left::Hand", "Model::Left::Hand"},
        {ObjectKindNode, "Model::A", "SubDeformer::Left::Hand", "Model::Left::Hand"},
        {ObjectKindNode, "Hips", "Hips", "Model::Hips"},
        {ObjectKindGobo, "Video::A", "Clip", "Video::Clip"},
        {ObjectKindVideo, "Video::A", "Clip", "Video::Clip"},
        {ObjectKindActor, "A", "Bob", "Constraint::Bob"},
        {ObjectKindCharacter, "A", "Bob", "Constraint::Bob"},
        {ObjectKindMarkerSet, "A", "Set", "MarkerSet::Set"},
        {ObjectKindCharacterPose, "A", "P", "Pose::P"},
        {ObjectKindPose, "A", "P", "Pose::P"},
        {ObjectKindControlSetPlug, "A", "Plug", "ControlSetPlug::Plug"},
        {ObjectKindGenericNode, "Deformer::Skin", "Deformer::Skin", "Skin"},
        {99, "A", "x::y", "x::y"},
    };
    // A new object per row keeps one rename from affecting the next.
    for (const SetNameCase& c : cases) {
        KindObject object(c.kind, c.initial);
        object.SetName(c.given);
        EXPECT_STREQ(object.GetName(), c.expected) << c.kind << " " << c.given;
        // SetName leaves the initial name alone, prefix included, so it is compared with what the
        // constructor got.
        EXPECT_STREQ(object.GetInitialName(), c.initial) << c.kind << " " << c.given;
    }
}

TEST(NamedObjectTest, ConstructorKeepsTheNameUnprefixedUntilSetName) {
    KindObject node(ObjectKindNode, "Hips");
    EXPECT_STREQ(node.GetName(), "Hips");
    EXPECT_STREQ(node.GetInitialName(), "Hips");
    EXPECT_TRUE(node.GetObjectName().IsNameUnchanged());
    // Even the same text counts as a change: the current name turns into "Model::Hips" while the
    // initial one stays "Hips", and the two no longer match.
    node.SetName("Hips");
    EXPECT_STREQ(node.GetName(), "Model::Hips");
    EXPECT_STREQ(node.GetInitialName(), "Hips");
    EXPECT_FALSE(node.GetObjectName().IsNameUnchanged());
    // SetInitialName sets both names and skips the prefix rule, so a node may carry "Texture::"
    // here.
    node.SetInitialName("Texture::Raw");
    EXPECT_STREQ(node.GetName(), "Texture::Raw");
    EXPECT_STREQ(node.GetInitialName(), "Texture::Raw");
}

// The kind's own prefix is tried first, so "Model::A::B" on a node gives "A::B". A texture named
// "Model::A" lacks its own prefix and is cut after the "::" instead. Kinds with an empty prefix
// keep the name whole, as "Deformer::Skin A" shows.
TEST(NamedObjectTest, NameWithoutPrefixFallsBackToTheFirstSeparator) {
    const struct {
        int kind;
        const char* name;
        const char* expected;
    } cases[] = {
        {ObjectKindNode, "Model::A::B", "A::B"},
        {ObjectKindTexture, "Model::A", "A"},
        {ObjectKindTexture, "Plain", "Plain"},
        {ObjectKindGenericNode, "Deformer::Skin A", "Deformer::Skin A"},
        {42, "Model::A", "Model::A"},
    };
    for (const auto& c : cases) {
        KindObject object(c.kind, c.name);
        EXPECT_STREQ(object.GetNameWithoutPrefix(), c.expected) << c.name;
    }
}

TEST(NamedObjectTest, FreeNameFunctions) {
    // StripNamePrefix cuts after the last "::", so "a::b::c" gives "c", where GetNameWithoutPrefix
    // would keep the inner separators of a node's name.
    EXPECT_STREQ(StripNamePrefix("a::b::c"), "c");
    EXPECT_STREQ(StripNamePrefix("abc"), "abc");
    // A null name turns into "Name", and so does "Model::", which is empty once its class prefix
    // is taken off. A null prefix acts as an empty one, and "x::" stays because it is no class
    // prefix.
    EXPECT_STREQ(MakePrefixedName("Model::", nullptr), "Model::Name");
    EXPECT_STREQ(MakePrefixedName(nullptr, "x::"), "x::");
    EXPECT_STREQ(MakePrefixedName("Model::", "Model::"), "Model::Name");
    EXPECT_STREQ(MakePrefixedName("Model::", "Left::Hand"), "Model::Left::Hand");
    EXPECT_STREQ(MakePrefixedName("Material::", "Model::Red"), "Material::Red");
    EXPECT_STREQ(GetDeformerNamePrefix("Cluster"), "SubDeformer::");
    // The deformer type is matched without regard to case; "Skin" gets the general prefix.
    EXPECT_STREQ(GetDeformerNamePrefix("cLUSTER"), "SubDeformer::");
    EXPECT_STREQ(GetDeformerNamePrefix("Skin"), "Deformer::");
    // Kinds without a prefix answer an empty string and not null, so a caller can join the result
    // to a name without a check.
    EXPECT_STREQ(GetNamePrefixForKind(0), "");
    EXPECT_STREQ(GetNamePrefixForKind(-1), "");
    EXPECT_STREQ(GetNamePrefixForKind(13), "");
    EXPECT_STREQ(GetNamePrefixForKind(ObjectKindGobo), GetNamePrefixForKind(ObjectKindVideo));
}

// A name read from a file goes whole after its kind's prefix: neither a "::" of its own nor a leading class
// prefix is taken away, so that the object manager gives the object that very name.
TEST(NamedObjectTest, KindPrefixedNamesKeepTheWholeName) {
    struct Case {
        int kind;
        const char* name;
        const char* full;
    };
    // Null and empty names leave the bare prefix, "Model::", unlike MakePrefixedName, which would
    // put "Name" there. "::" on a texture gives four colons in a row, since nothing of the name is
    // interpreted.
    const Case cases[] = {
        {ObjectKindNode, "Hip", "Model::Hip"},
        {ObjectKindNode, "Left::Hand", "Model::Left::Hand"},
        {ObjectKindNode, "Model::Red", "Model::Model::Red"},
        {ObjectKindMaterial, "Texture::Wood", "Material::Texture::Wood"},
        {ObjectKindTexture, "::", "Texture::::"},
        {ObjectKindNode, "", "Model::"},
        {ObjectKindNode, nullptr, "Model::"},
        {0, "a::b", "a::b"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(KindPrefixedName(c.kind, c.name), c.full) << c.kind << " " << (c.name ? c.name : "null");
    }
    NZynObjectManager manager;
    // CreateNode turns a plain "Box" into "Model::Box"; a name that already has the prefix must
    // come out with one "Model::" and not two, its inner "Left::" untouched.
    NZynNode* node = manager.CreateNode(KindPrefixedName(ObjectKindNode, "Left::Hand"));
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetName(), "Model::Left::Hand");
}

TEST(NamedObjectTest, CopyNameOnlyBetweenObjectsOfOneKind) {
    KindObject material(ObjectKindMaterial, "Material::Skin");
    KindObject node(ObjectKindNode, "Model::Hips");
    // The kinds differ, so the call leaves the node's name as it was.
    node.CopyName(&material);
    EXPECT_STREQ(node.GetName(), "Model::Hips");
    KindObject other(ObjectKindNode, "First");
    // After this the source has the initial name "First" and the current name "Model::Second", so
    // the checks below can tell that both are copied.
    other.SetName("Second");
    node.CopyName(&other);
    EXPECT_STREQ(node.GetName(), "Model::Second");
    EXPECT_STREQ(node.GetInitialName(), "First");
    node.CopyName(nullptr);
    EXPECT_STREQ(node.GetName(), "Model::Second");
}

TEST(NamedObjectTest, HandleListCallsEachChannelHookOncePerChange) {
    TestHolder* holder = new TestHolder;
    // The first two handles stand for members of the holder and can be found by the member's
    // address; standAlone has just its own name, "Loose".
    NZynProperty a(nullptr, &holder->count);
    NZynProperty b(nullptr, &holder->intensity);
    NZynProperty standAlone(nullptr, "Loose", PropertyKindReal, "", HandleFlagUser);
    KindObject object(ObjectKindNode, "Model::A");

    // Five calls leave three entries: the repeated handle and the null are ignored, and neither
    // reaches the hook.
    object.AddPropertyHandle(&a);
    object.AddPropertyHandle(&a);
    object.AddPropertyHandle(nullptr);
    object.AddPropertyHandle(&b);
    object.AddPropertyHandle(&standAlone);
    EXPECT_EQ(object.GetPropertyHandleCount(), 3);
    EXPECT_EQ(object.added, (std::vector<NZynProperty*>{&a, &b, &standAlone}));

    // Valid indices are 0 to 2 here; anything outside gives null.
    EXPECT_EQ(object.GetPropertyHandle(1), &b);
    EXPECT_EQ(object.GetPropertyHandle(3), nullptr);
    EXPECT_EQ(object.GetPropertyHandle(-1), nullptr);
    // The lookup goes by the address of the property the handle stands for. A member with no
    // handle in the list, such as mode, gives null, as does a null address.
    EXPECT_EQ(object.FindPropertyHandle(&holder->intensity), &b);
    EXPECT_EQ(object.FindPropertyHandle(&holder->mode), nullptr);
    EXPECT_EQ(object.FindPropertyHandle(nullptr), nullptr);
    // The name must match in case too: "Count" finds the handle, "count" does not.
    EXPECT_EQ(object.FindPropertyHandleByName("Count"), &a);
    EXPECT_EQ(object.FindPropertyHandleByName("count"), nullptr);
    EXPECT_EQ(object.FindPropertyHandleByName(nullptr), nullptr);
    EXPECT_EQ(object.CountPropertyHandlesWithFlag(HandleFlagAnimatable), 2);
    EXPECT_EQ(object.CountPropertyHandlesWithFlag(HandleFlagUser), 1);

    // The second removal finds nothing and must not call the hook again, so removed holds b once.
    object.RemovePropertyHandle(&b);
    object.RemovePropertyHandle(&b);
    object.RemovePropertyHandle(nullptr);
    EXPECT_EQ(object.removed, std::vector<NZynProperty*>{&b});
    EXPECT_EQ(object.GetPropertyHandleCount(), 2);
    holder->Destroy();
}

} // namespace
