// Tests of an object's own properties: creation by value type with unique names and bounds, reference
// properties and their removal with their target, copies of definitions and values, the user-property view,
// merging and relinking of connections, and the property data blocks.
#include "objectmodel/datatype.h"
#include "objectmodel/object.h"
#include "objectmodel/objectlist.h"
#include "objectmodel/property.h"
#include "objectmodel/typedproperty.h"
#include "recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace zyn;

namespace {

using Texts = std::vector<std::string>;

// The base fixture owns what Make returns. A test that lets an object be destroyed earlier must
// call Forget for it first.
class ObjectPropertiesTest : public OwningPlugTest {
protected:
    // Uses one text as log name and as object name, so entries and name checks agree.
    template <class T = NObject> T* Make(const std::string& name) {
        T* object = MakeOwned<T>(name);
        object->SetName(name.c_str());
        return object;
    }

    // Lists all properties by index, user properties or not, so it checks number, names and order
    // in one comparison.
    static Texts PropertyNames(NObject* object) {
        Texts names;
        for (int i = 0; i < object->GetPropertyCount(); ++i) {
            names.emplace_back(object->GetProperty(i)->GetName());
        }
        return names;
    }
};

// An object that logs its data-block hooks.
class BlockHolder : public RecordingObject {
public:
    using RecordingObject::RecordingObject;
    // The source tells the two cases apart: it is null when a block is first made and set when the
    // block is brought up to date from another.
    bool OnDataBlockInit(NPropertyDataBlock* block, const NPropertyDataBlock* source) override {
        log.Add(name + (source != nullptr ? " update" : " init"));
        return RecordingObject::OnDataBlockInit(block, source);
    }
    bool OnDataBlockRelease(NPropertyDataBlock* block) override {
        // The first data byte serves as the block's mark in the log. It is read before the base
        // class gets the block, and the object must have reserved at least one byte.
        log.Add(name + " release " + std::to_string(block->data[0]));
        return RecordingObject::OnDataBlockRelease(block);
    }
};

// A merge receiver that logs the objects merged on its behalf.
class MergeReceiver : public RecordingObject {
public:
    using RecordingObject::RecordingObject;
    // Logs the flags with every object, so a test sees both what was handed over and how.
    void ReceiveMergedObjects(NObjectList* list, int flags) override {
        for (int i = 0; i < list->GetCount(); ++i) {
            log.Add(name + " receives " + log.NameOf(list->GetItem(i)->GetPlug()) + " " +
                    std::to_string(flags));
        }
    }
};

// An object that refuses to be relinked.
class Stubborn : public RecordingObject {
public:
    using RecordingObject::RecordingObject;
    bool CanRelinkTo(NPlug*) override { return false; }
};

// Among the arguments of CreateProperty, the fourth makes the property animatable and the fifth
// makes it a user property, as the checks on first and second show.
TEST_F(ObjectPropertiesTest, CreatedPropertiesGetUniqueNamesLabelsAndBounds) {
    NObject* object = Make("Holder");
    NProperty* first = object->CreateProperty("Gain", ValueTypeDouble, nullptr, false, true, nullptr);
    NProperty* second = object->CreateProperty("Gain", ValueTypeDouble, nullptr, true, false, nullptr);
    NProperty* third = object->CreateProperty("Gain", ValueTypeInt, nullptr, false, false, nullptr);
    ASSERT_NE(third, nullptr);
    // A taken name gets a number counted up from 0. The value type makes no difference: the int
    // property clashes with the two doubles and becomes "Gain 1".
    EXPECT_EQ(PropertyNames(object), (Texts{"Gain", "Gain 0", "Gain 1"}));
    // The label follows the final unique name, not the requested "Gain".
    EXPECT_STREQ(second->GetLabel(), "Gain 0");
    for (NProperty* property : {first, second, third}) {
        // The bounds 0 and 100 are the same for the double and int properties alike.
        EXPECT_EQ(property->GetMin(), 0.0);
        EXPECT_EQ(property->GetMax(), 100.0);
        EXPECT_TRUE(property->IsDynamic());
        EXPECT_EQ(property->GetOwnerObject(), object);
    }
    EXPECT_TRUE(first->IsUserProperty());
    EXPECT_FALSE(second->IsUserProperty());
    EXPECT_FALSE(first->IsAnimatable());
    EXPECT_TRUE(second->IsAnimatable());

    // A name given with a number counts on from 0 as well.
    object->CreateProperty("Gain 0", ValueTypeBool, nullptr, false, false, nullptr);
    // The number in the requested name is not raised. "Gain 0" is taken as a whole, and a new " 0"
    // goes behind it.
    EXPECT_EQ(PropertyNames(object).back(), "Gain 0 0");
}

// Room reserved on an empty list or on one that holds properties changes no property and no order, however
// far the list then grows past it.
TEST_F(ObjectPropertiesTest, ReservedRoomKeepsThePropertiesAndTheirOrder) {
    // Starts from an empty, a short and a longer list, so that room is reserved both with and
    // without properties to keep.
    for (int filled : {0, 3, 20}) {
        SCOPED_TRACE(filled);
        NObject* object = Make("Holder" + std::to_string(filled));
        Texts expected;
        auto add = [&](int i) {
            const std::string name = "Value" + std::to_string(i);
            // A failed ASSERT leaves just this lambda, not the test, so the name is not recorded
            // and the comparison of names then fails too.
            ASSERT_NE(object->CreateProperty(name.c_str(), ValueTypeInt, nullptr, false, false, nullptr),
                      nullptr);
            expected.push_back(name);
        };
        for (int i = 0; i < filled; ++i) {
            add(i);
        }
        object->ReservePropertyRoom(40);
        EXPECT_EQ(PropertyNames(object), expected);
        // Goes on to 50 properties, ten more than were reserved, so the list has to grow once more
        // by itself.
        for (int i = filled; i < 50; ++i) {
            add(i);
        }
        // Asking for less room than is in use must not cut the list down to 2.
        object->ReservePropertyRoom(2);
        EXPECT_EQ(PropertyNames(object), expected);
        // Index 45 lies past the reserved 40. Search by name and access by index must agree there
        // as well.
        EXPECT_EQ(object->FindProperty("Value45"), object->GetProperty(45));
        EXPECT_EQ(object->GetProperty(0)->GetOwnerObject(), object);
    }
}

TEST_F(ObjectPropertiesTest, EachValueTypeMakesItsPropertyOrNone) {
    struct Case {
        int valueType;
        bool made;
    };
    // Lists for each value type whether a property can be made from it. ValueTypeCount stands for
    // a value outside the types and must be refused as well.
    const Case cases[] = {
        {ValueTypeUnknown, false},       {ValueTypeInt, true},      {ValueTypeBool, true},
        {ValueTypeFloat, false},         {ValueTypeDouble, true},   {ValueTypeCharPtr, false},
        {ValueTypeEnum, true},           {ValueTypeTime, true},     {ValueTypeString, true},
        {ValueTypeObject, true},         {ValueTypeEvent, false},   {ValueTypeStringList, false},
        {ValueTypeVector4D, false},      {ValueTypeVector3D, true}, {ValueTypeColorRGB, true},
        {ValueTypeColorRGBA, true},      {ValueTypeAction, true},   {ValueTypeReference, true},
        {ValueTypeVectorElement, false}, {ValueTypeCount, false},
    };
    NObject* object = Make("Holder");
    for (const Case& c : cases) {
        // The count is taken before each attempt, so a refused type is also shown to leave nothing
        // behind in the list.
        const int before = object->GetPropertyCount();
        // All properties ask for the same name "P". That does no harm, since the later ones get
        // unique names.
        NProperty* property = object->CreateProperty("P", c.valueType, nullptr, true, false, nullptr);
        EXPECT_EQ(property != nullptr, c.made) << c.valueType;
        EXPECT_EQ(object->GetPropertyCount(), before + (c.made ? 1 : 0)) << c.valueType;
        if (property != nullptr) {
            EXPECT_EQ(property->GetValueType(), c.valueType);
            EXPECT_TRUE(property->IsAnimatable());
        }
    }

    // The numeric accessors follow the value type set after construction.
    NProperty* action = object->CreateProperty("Go", ValueTypeAction, nullptr, false, false, nullptr);
    EXPECT_TRUE(action->SetFromInt(7));
    // An action reads 7 back as 1, so its numbers do not pass through unchanged as an int
    // property's would.
    EXPECT_EQ(action->GetAsInt(), 1);

    // Initial values: a vector (0, 0, 0) that moves three components, colours (0, 0, 0, 1) and (0, 0, 0, 0).
    NZynVector4 value(9.0, 9.0, 9.0, 9.0);
    object->CreateProperty("V", ValueTypeVector3D, nullptr, false, false, nullptr)
        ->GetValue(&value, nullptr, NTime(0));
    EXPECT_TRUE(value.IsExactlyEqual(NZynVector4(0.0, 0.0, 0.0, 9.0)));
    // Set back to 9 so that the four zeros below are known to come from the colour with alpha.
    value.Set(9.0, 9.0, 9.0, 9.0);
    object->CreateProperty("C", ValueTypeColorRGBA, nullptr, false, false, nullptr)
        ->GetValue(&value, nullptr, NTime(0));
    EXPECT_TRUE(value.IsExactlyEqual(NZynVector4(0.0, 0.0, 0.0, 0.0)));
    // The name "C" is already taken, so this property gets another one. The call is chained on the
    // returned pointer and does not depend on it.
    EXPECT_EQ(object->CreateProperty("C", ValueTypeColorRGB, nullptr, false, false, nullptr)->GetValueText(),
              "{0.000000,0.000000,0.000000,1.000000}");
}

TEST_F(ObjectPropertiesTest, ReferencePropertiesFollowTheirTarget) {
    NObject* source = Make("Light");
    NObject* holder = Make("Panel");
    NProperty* target = source->CreateProperty("Intensity", ValueTypeDouble, nullptr, true, true, nullptr);
    // Set before the references are made, so that they can be seen to show the target's bounds
    // instead of the default 0 to 100.
    target->SetMinMax(-5.0, 5.0);

    // Without a name, one is built from the owner and the target, "Light.Intensity", and the
    // property does not count as a named reference.
    NProperty* unnamed = holder->CreateReferenceProperty(target, nullptr);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_STREQ(unnamed->GetName(), "Light.Intensity");
    EXPECT_FALSE(unnamed->IsNamedReference());
    EXPECT_TRUE(unnamed->IsUserProperty());
    EXPECT_TRUE(unnamed->IsAnimatable());
    EXPECT_EQ(unnamed->GetReferencedProperty(), target);
    EXPECT_EQ(unnamed->GetMin(), -5.0);
    EXPECT_EQ(unnamed->GetMax(), 5.0);
    NProperty* named = holder->CreateReferenceProperty(target, "Dimmer");
    ASSERT_NE(named, nullptr);
    EXPECT_TRUE(named->IsNamedReference());
    // Both user properties of the panel point at the target, at 0 and 1, and the search gives the
    // last match.
    EXPECT_EQ(holder->FindUserPropertyReferencing(target), 1);

    NProperty* object = source->CreateProperty("Link", ValueTypeObject, nullptr, false, false, nullptr);
    // A property of the object type cannot be the target of a reference, even under a valid name.
    // Like the null target below, it adds nothing to the panel.
    EXPECT_EQ(holder->CreateReferenceProperty(object, "Bad"), nullptr);
    EXPECT_EQ(holder->CreateReferenceProperty(nullptr, "Bad"), nullptr);
    EXPECT_EQ(holder->GetPropertyCount(), 2);

    // Removing the target destroys the reference properties that point at it.
    EXPECT_EQ(source->DestroyPropertyByPointer(target), 0);
    EXPECT_EQ(holder->GetPropertyCount(), 0);

    // Destroying the target's object disconnects it first: the reference stays, cleared.
    NProperty* second = source->CreateProperty("Range", ValueTypeDouble, nullptr, false, false, nullptr);
    NProperty* cleared = holder->CreateReferenceProperty(second, nullptr);
    ASSERT_NE(cleared, nullptr);
    // The light is destroyed by hand, so the fixture has to give it up first or it would be
    // destroyed twice.
    Forget(source);
    source->Destroy();
    ASSERT_EQ(holder->GetPropertyCount(), 1);
    EXPECT_EQ(cleared->GetReferencedProperty(), nullptr);
    // A cleared reference is found by searching for null, here as the panel's single user property
    // at 0.
    EXPECT_EQ(holder->FindUserPropertyReferencing(nullptr), 0);
}

TEST_F(ObjectPropertiesTest, AReferenceToAReferenceGoesWithoutTakingItsTargetAlong) {
    // Runs the same chain twice: outer is first removed through its owner, then goes together with
    // its owner.
    for (const bool destroyObject : {false, true}) {
        NObject* holder = Make("Holder");
        NObject* referrer = Make("Referrer");
        NProperty* target = holder->CreateProperty("Target", ValueTypeDouble, nullptr, false, false, nullptr);
        NProperty* inner = holder->CreateReferenceProperty(target, "Inner");
        NProperty* outer = referrer->CreateReferenceProperty(inner, "Outer");
        ASSERT_NE(outer, nullptr);
        // The chain is not shortened: outer points at inner itself, not at the target behind it.
        EXPECT_EQ(outer->GetReferencedProperty(), inner);

        if (destroyObject) {
            Forget(referrer);
            referrer->Destroy();
        } else {
            EXPECT_EQ(referrer->DestroyPropertyByPointer(outer), 0);
        }
        // Removal runs from a target to the references that point at it, not the other way, so
        // inner and its own target both stay.
        EXPECT_EQ(PropertyNames(holder), (Texts{"Target", "Inner"}));
        EXPECT_EQ(inner->GetReferencedProperty(), target);
    }
}

TEST_F(ObjectPropertiesTest, PropertiesAreCreatedLikeOthers) {
    NObject* from = Make("From");
    NObject* to = Make("To");
    NDataType* real = FindDataType("Real");
    // Value type int and data type Real disagree on purpose, so the copy shows which of the two
    // decides.
    NProperty* channel = from->CreateProperty("Gain", ValueTypeInt, real, true, true, nullptr);
    channel->SetMinMax(1.0, 2.0);
    NProperty* plain = from->CreateProperty("Label", ValueTypeString, nullptr, false, true, nullptr);
    // Not a user property, so CopyUserProperties must leave it out.
    from->CreateProperty("Private", ValueTypeBool, nullptr, false, false, nullptr);
    NProperty* reference = from->CreateReferenceProperty(plain, "Ref");

    to->CopyUserProperties(from);
    EXPECT_EQ(PropertyNames(to), (Texts{"Gain", "Label", "Ref"}));
    NProperty* likeChannel = to->FindProperty("Gain");
    // An animatable property takes the value type of its data type.
    EXPECT_EQ(likeChannel->GetValueType(), ValueTypeDouble);
    EXPECT_EQ(likeChannel->GetDataType(), real);
    EXPECT_TRUE(likeChannel->IsAnimatable());
    EXPECT_TRUE(likeChannel->IsUserProperty());
    // The bounds come along too: the maximum is 2, not the default 100.
    EXPECT_EQ(likeChannel->GetMax(), 2.0);
    // The copied reference still points at the property of the first object, not at the new
    // "Label" beside it.
    EXPECT_EQ(to->FindProperty("Ref")->GetReferencedProperty(), plain);
    EXPECT_EQ(to->CreatePropertyLike(nullptr), nullptr);
    EXPECT_EQ(to->FindUserPropertyWithSource(plain), to->FindProperty("Ref"));
    EXPECT_EQ(from->FindUserPropertyWithSource(plain), reference);
    // No user property has the object itself as its source, so the search gives null.
    EXPECT_EQ(from->FindUserPropertyWithSource(from), nullptr);
}

TEST_F(ObjectPropertiesTest, UserPropertiesAreCountedAndDestroyedInListOrder) {
    NObject* object = Make("Holder");
    object->CreateProperty("A", ValueTypeInt, nullptr, false, true, nullptr);
    object->CreateProperty("B", ValueTypeInt, nullptr, false, false, nullptr);
    object->CreateProperty("C", ValueTypeInt, nullptr, false, true, nullptr);
    EXPECT_EQ(object->GetUserPropertyCount(), 2);
    // Indices count user properties alone: C is 1 here although it stands at 2 in the full list.
    EXPECT_STREQ(object->GetUserProperty(1)->GetName(), "C");
    EXPECT_EQ(object->GetUserProperty(2), nullptr);
    // B is no user property, so it is refused with 1 and stays. The result 0 stands for a property
    // that was destroyed.
    EXPECT_EQ(object->DestroyUserPropertyByPointer(object->FindProperty("B")), 1);
    EXPECT_EQ(object->DestroyUserProperty(0), 0);
    EXPECT_EQ(PropertyNames(object), (Texts{"B", "C"}));
    EXPECT_EQ(object->DestroyUserProperty(5), 1);
}

TEST_F(ObjectPropertiesTest, UserPropertySearchesCountOnlyUserProperties) {
    NObject* source = Make("Source");
    NObject* holder = Make("Holder");
    NProperty* first = source->CreateProperty("First", ValueTypeDouble, nullptr, false, false, nullptr);
    NProperty* second = source->CreateProperty("Second", ValueTypeDouble, nullptr, false, false, nullptr);
    // The hidden properties are spread between the references, so that an index in the full list
    // differs from one among the user properties.
    holder->CreateProperty("Hidden", ValueTypeInt, nullptr, false, false, nullptr);
    NProperty* toFirst = holder->CreateReferenceProperty(first, "ToFirst");
    holder->CreateProperty("Hidden", ValueTypeInt, nullptr, false, false, nullptr);
    NProperty* toSecond = holder->CreateReferenceProperty(second, "ToSecond");
    NProperty* againFirst = holder->CreateReferenceProperty(first, "AgainFirst");
    holder->CreateProperty("Hidden", ValueTypeInt, nullptr, false, false, nullptr);

    // Indices among the user properties (ToFirst, ToSecond, AgainFirst), the last match first.
    EXPECT_EQ(holder->FindUserPropertyReferencing(second), 1);
    EXPECT_EQ(holder->FindUserPropertyReferencing(first), 2);
    EXPECT_EQ(holder->FindUserPropertyReferencing(holder->FindProperty("Hidden")), -1);
    // This search also takes the last match, so it agrees with the index search above.
    EXPECT_EQ(holder->FindUserPropertyWithSource(first), againFirst);
    EXPECT_EQ(holder->FindUserPropertyWithSource(second), toSecond);
    holder->DestroyPropertyByPointer(againFirst);
    // With the later reference gone, the search falls back to the earlier one at 0.
    EXPECT_EQ(holder->FindUserPropertyReferencing(first), 0);
    EXPECT_EQ(holder->FindUserPropertyWithSource(first), toFirst);
}

TEST_F(ObjectPropertiesTest, CopyPropertiesMatchesByPositionAndName) {
    // The target is of the source's class (a circle is a shape).
    TestCircle* target = Make<TestCircle>("Target");
    TestShape* source = Make<TestShape>("Source");
    // Gives both objects the same layout except for the name at the second position, so each rule
    // of the copy has a property of its own to show it.
    auto build = [](NObject* object, const char* renamed) {
        object->CreateProperty("Width", ValueTypeDouble, nullptr, false, false, nullptr);
        object->CreateProperty(renamed, ValueTypeDouble, nullptr, false, false, nullptr);
        object->CreateProperty("Speed", ValueTypeDouble, nullptr, true, false, nullptr);
        object->CreateProperty("Title", ValueTypeString, nullptr, false, false, nullptr);
        object->CreateProperty("Tint", ValueTypeColorRGB, nullptr, false, false, nullptr);
    };
    build(target, "Height");
    build(source, "Depth");
    // Same name and position, another value type: skipped, as a value cannot move between the two.
    target->CreateProperty("Mixed", ValueTypeInt, nullptr, false, false, nullptr);
    source->CreateProperty("Mixed", ValueTypeString, nullptr, false, false, nullptr);
    // Gives the numeric properties of the source a value other than 0. The text, colour and mixed
    // properties get theirs right below.
    for (int i = 0; i < source->GetPropertyCount(); ++i) {
        source->GetProperty(i)->SetFromDouble(7.0);
    }
    static_cast<NTypedProperty<NString>*>(source->FindProperty("Title"))->Set(NString("Hello"));
    static_cast<NTypedProperty<NColorRGB>*>(source->FindProperty("Tint"))->Set(NColorRGB(0.5, 0.25, 1.0));
    static_cast<NTypedProperty<NString>*>(source->FindProperty("Mixed"))->Set(NString("text"));

    // Only with flag bit 0, and only from an object of a class this object belongs to.
    target->CopyProperties(source, 0);
    EXPECT_EQ(target->FindProperty("Width")->GetAsDouble(), 0.0);
    // The source is a plain shape and the target a circle, so in this direction the class check
    // fails. Width stays 7 instead of becoming 0.
    source->CopyProperties(target, 1);
    EXPECT_EQ(source->FindProperty("Width")->GetAsDouble(), 7.0);
    target->CopyProperties(target, 1);

    target->CopyProperties(source, 1);
    EXPECT_EQ(target->FindProperty("Width")->GetAsDouble(), 7.0);
    // Height and Depth share a position but not a name, so nothing is copied.
    EXPECT_EQ(target->FindProperty("Height")->GetAsDouble(), 0.0);
    // Speed matches in name, position and type, but it is animatable, and its value is not copied.
    EXPECT_EQ(target->FindProperty("Speed")->GetAsDouble(), 0.0);
    EXPECT_EQ(target->FindProperty("Title")->GetValueText(), "Hello");
    EXPECT_EQ(target->FindProperty("Tint")->GetValueText(), "{0.500000,0.250000,1.000000,1.000000}");
    EXPECT_EQ(target->FindProperty("Mixed")->GetAsInt(), 0);
}

TEST_F(ObjectPropertiesTest, RelinkingMovesConnectionsUnlessThePeerIsMerged) {
    NObject* merged = Make("Merged");
    NObject* kept = Make("Kept");
    NObject* user = Make("User");
    NObject* dropped = Make("Dropped");
    NObject* supplier = Make("Supplier");
    // The table names the objects that are being merged away. A peer found in it is cut off
    // instead of being linked to the kept object.
    auto* table = Make<NObjectList>("Table");
    table->Add(NPlugReference(dropped));
    NMergeContext context{table, nullptr};

    user->ConnectSrc(merged, 0);
    dropped->ConnectSrc(merged, 0);
    merged->ConnectSrc(supplier, 0);
    NProperty* gain = merged->CreateProperty("Gain", ValueTypeDouble, nullptr, false, false, nullptr);
    NProperty* keptGain = kept->CreateProperty("Gain", ValueTypeDouble, nullptr, false, false, nullptr);
    // A reference property adds a link to a property of the merged object, besides the links to
    // the object itself.
    NProperty* watcher = user->CreateReferenceProperty(gain, "Watch");

    // The first argument chooses the side: 2 moves the destinations, here user and dropped, and 1
    // the sources.
    EXPECT_TRUE(merged->RelinkConnections(2, 0, kept, &context));
    EXPECT_TRUE(user->IsConnectedSrc(kept));
    EXPECT_FALSE(user->IsConnectedSrc(merged));
    // Since dropped is in the table, it loses its link to merged and gets none to kept.
    EXPECT_FALSE(dropped->IsConnectedSrc(merged));
    EXPECT_FALSE(dropped->IsConnectedSrc(kept));
    // The reference moves to the property of the same name on the kept object, so that property
    // has to exist before relinking.
    EXPECT_EQ(watcher->GetReferencedProperty(), keptGain);

    EXPECT_TRUE(merged->RelinkConnections(1, 0, kept, &context));
    EXPECT_TRUE(kept->IsConnectedSrc(supplier));
    EXPECT_EQ(merged->GetSourceCount(), 0);
    // With 3 both sides are asked for at once. The call succeeds even though the two calls before
    // have already moved them.
    EXPECT_TRUE(merged->RelinkConnections(3, 0, kept, &context));
}

TEST_F(ObjectPropertiesTest, MergeIntoCopiesRelinksAndTakesTheName) {
    NObject* merged = Make("Merged");
    NObject* kept = Make("Kept");
    auto* receiver = Make<MergeReceiver>("Receiver");
    NObject* user = Make("User");
    // Set so that the name taken over at the end is seen to include the name space.
    kept->SetNameSpace("rig");
    merged->CreateProperty("Gain", ValueTypeDouble, nullptr, false, false, nullptr)->SetFromDouble(3.0);
    kept->CreateProperty("Gain", ValueTypeDouble, nullptr, false, false, nullptr);
    user->ConnectSrc(merged, 0);

    // The false result does not mean that nothing happened: user has been moved to kept. With this
    // flag alone the value of Gain stays behind.
    EXPECT_FALSE(merged->MergeInto(kept, MergeRelinkDestinations, receiver, nullptr));
    EXPECT_TRUE(user->IsConnectedSrc(kept));
    EXPECT_EQ(kept->FindProperty("Gain")->GetAsDouble(), 0.0);
    EXPECT_TRUE(merged->MergeInto(kept, MergeCopyValues, receiver, nullptr));
    EXPECT_EQ(kept->FindProperty("Gain")->GetAsDouble(), 3.0);

    // Drops the entries of the setup and the first two merges, so the next Take shows this merge
    // alone.
    log.Clear();
    EXPECT_TRUE(merged->MergeInto(kept, MergeTakeName, receiver, nullptr));
    // The list handed to the receiver holds the kept object, not the merged one, and the flags
    // arrive as 0.
    EXPECT_EQ(Take(), Texts{"Receiver receives Kept 0"});
    EXPECT_STREQ(merged->GetFullName(), "rig:Kept");
    EXPECT_FALSE(merged->MergeInto(nullptr, MergeTakeName, receiver, nullptr));
}

TEST_F(ObjectPropertiesTest, CanRelinkDestinationsAsksEveryDestination) {
    NObject* object = Make("Object");
    auto* stubborn = Make<Stubborn>("Stubborn");
    NObject* willing = Make("Willing");
    willing->ConnectSrc(object, 0);
    // One destination that agrees is enough for true. Below, willing stays connected, so the false
    // answers come from the stubborn side.
    EXPECT_TRUE(object->CanRelinkDestinations());
    // A property answers through its owner.
    NProperty* property = stubborn->CreateProperty("In", ValueTypeDouble, nullptr, false, false, nullptr);
    property->ConnectSrc(object, 0);
    EXPECT_FALSE(object->CanRelinkDestinations());
    // The property has to go first, or its refusal alone would make the last check pass without
    // the direct connection being asked.
    property->DisconnectSrc(object);
    stubborn->ConnectSrc(object, 0);
    EXPECT_FALSE(object->CanRelinkDestinations());
}

TEST_F(ObjectPropertiesTest, SourceAndDestinationObjectsAreDisconnectedOrDestroyed) {
    NObject* object = Make("Object");
    NObject* first = Make("First");
    NObject* second = Make("Second");
    // A bare plug is no object, so it shows that only objects are cut off. The fixture does not
    // own it, and the test destroys it itself.
    auto* plug = new NPlug;
    first->ConnectSrc(object, 0);
    object->ConnectDst(plug, 0);
    object->DisconnectDestinationObjects();
    EXPECT_EQ(object->GetDestinationCount(), 1);
    EXPECT_EQ(object->GetDestination(0), plug);
    plug->Destroy();

    object->ConnectSrc(first, 0);
    object->ConnectSrc(second, 0);
    // DestroySourceObjects destroys these two, so the fixture must give them up before the call.
    Forget(first);
    Forget(second);
    object->DestroySourceObjects();
    EXPECT_EQ(object->GetSourceCount(), 0);
}

TEST_F(ObjectPropertiesTest, ReserveDataLaysOutValuesAndKeepsTheData) {
    struct Step {
        int size;
        int offset;
        int dataSize;
    };
    // An offset is the data size so far, rounded up to a multiple of 8 for the sizes 8 and 16 and
    // of 4 for the smaller ones: 20 becomes 24, and 92 becomes 96. The size itself is rounded up
    // to a multiple of 4, so 2 bytes take 4. The data size is the end of the value plus 12: 24 + 8
    // + 12 = 44.
    const Step steps[] = {{8, 0, 20}, {8, 24, 44}, {4, 44, 60}, {2, 60, 76}, {3, 76, 92}, {16, 96, 124}};
    NObject* object = Make("Holder");
    // A block can be fetched before any data is reserved, and the later reservations then have to
    // enlarge it.
    NPropertyDataBlock* block = object->GetDataBlock(0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->stamp, -1);
    for (const Step& step : steps) {
        int end = -1;
        EXPECT_EQ(object->ReserveData(step.size, &end), step.offset) << step.size;
        EXPECT_EQ(object->GetDataSize(), step.dataSize);
        // The end handed back is that of the value itself, without the 12 bytes by which the data
        // size goes beyond it.
        EXPECT_EQ(end, step.dataSize - 12);
        // The block is fetched anew after each reservation, since its data may have moved. The
        // size serves as a mark that must survive the later steps.
        object->GetDataBlock(0)->data[step.offset] = static_cast<unsigned char>(step.size);
    }
    EXPECT_EQ(object->ReserveData(-1, nullptr), -1);
    // Every value written stays, the bytes between them are zero.
    const unsigned char* data = object->GetDataBlock(0)->data;
    for (const Step& step : steps) {
        EXPECT_EQ(data[step.offset], step.size);
    }
    EXPECT_EQ(data[1], 0);
    // Index 123 is the last byte of the final data size 124, so the room behind the last value is
    // zeroed too.
    EXPECT_EQ(data[123], 0);
}

TEST_F(ObjectPropertiesTest, DataBlocksAreMadeOnDemandAndReleasedFromTheLast) {
    auto* object = Make<BlockHolder>("Holder");
    // Gives the blocks room for the first byte, which the tests below use as a mark and the
    // release hook reads.
    object->ReserveData(4, nullptr);
    EXPECT_EQ(object->GetDataBlock(-1), nullptr);
    // Asking for index 2 also makes the blocks 0 and 1 before it, hence three init entries.
    NPropertyDataBlock* third = object->GetDataBlock(2);
    EXPECT_EQ(object->GetDataBlockCount(), 3);
    EXPECT_EQ(Take(), (Texts{"Holder init", "Holder init", "Holder init"}));
    EXPECT_EQ(object->GetDataBlockFor(nullptr, false), object->GetDataBlock(0));

    // A context's block is brought up to date from the base block once per stamp.
    object->GetDataBlock(1)->data[0] = 5;
    // The fields are the stamp 7, the current block 2 and the base block 1.
    const NPropertyDataContext context{7, 2, 1};
    EXPECT_EQ(object->GetDataBlockFor(&context, true), third);
    EXPECT_EQ(third->stamp, 7);
    EXPECT_EQ(third->data[0], 5);
    // The base changes but the stamp does not. The third block already carries 7, so it is not
    // copied again and keeps 5.
    object->GetDataBlock(1)->data[0] = 6;
    object->GetDataBlockFor(&context, true);
    EXPECT_EQ(third->data[0], 5);
    EXPECT_EQ(Take(), Texts{"Holder update"});

    // The default context: stamp -1, current block 0, base block 1.
    EXPECT_EQ(GetDefaultDataContext().stamp, -1);
    EXPECT_EQ(GetDefaultDataContext().currentIndex, 0);
    EXPECT_EQ(GetDefaultDataContext().baseIndex, 1);
    // The default stamp -1 equals the one a new block starts with, so no update runs. One would
    // show up ahead of the release entries below.
    EXPECT_EQ(object->GetDataBlockFor(nullptr, true), object->GetDataBlock(0));
    // Setting the default to its own value changes nothing in it, yet it counts as set from then
    // on.
    SetDefaultDataContext(GetDefaultDataContext());
    EXPECT_TRUE(IsDefaultDataContextSet());

    // The blocks now hold 0, 6 and 2 in their first bytes, so the release entries tell which block
    // went when.
    third->data[0] = 2;
    object->GetDataBlock(0)->data[0] = 0;
    Forget(object);
    object->Destroy();
    const Texts released = Take();
    // Compares the first three entries alone, as the rest of the destruction may log more after
    // them.
    EXPECT_EQ(Texts(released.begin(), released.begin() + 3),
              (Texts{"Holder release 2", "Holder release 6", "Holder release 0"}));
}

} // namespace
