// Tests of typed properties: caches, bound getters and setters, the value events around every set, the
// component rules of vectors and colours, the typed accessors, copying, declaring and the creating
// constructor.
#include "objectmodel/typedproperty.h"

#include "objectmodel/datatype.h"
#include "recording.h"
#include "sampleholder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zyn;

namespace {

using Texts = std::vector<std::string>;

// Runs typed properties on a sample holder and compares the texts it logs, the raw event records
// it keeps and the values left in cache and holder. A set travels from event 18 through the bound
// setter, or into the cache when there is none, to event 19; a read asks the getter if one is
// bound and refreshes the cache from it. Tests share one log through the fixture, and Take() both
// answers and empties it, so a bare Take() discards the noise of the setup before the step under
// test. Holders are made with new and end with Destroy(), which also destroys the dynamic
// properties created on them but merely disconnects declared ones.
class TypedPropertyTest : public PlugTest {
protected:
    SampleHolder* MakeHolder(const std::string& name = "H") { return new SampleHolder(log, name); }
};

// Records the context and time that reach GetValue and SetValue.
class ContextProperty : public NTypedProperty<double> {
public:
    // Records first and then forwards, so the base class still does the real read and callers get
    // a true value.
    void GetValue(void* value, NObject* context, NTime time) override {
        seen.push_back({context, time});
        NTypedProperty<double>::GetValue(value, context, time);
    }
    // The typed Set shapes end up here, which is what lets one override observe the arguments of
    // all of them.
    void SetValue(const void* value, NObject* context, NTime time) override {
        seen.push_back({context, time});
        NTypedProperty<double>::SetValue(value, context, time);
    }
    struct Call {
        NObject* context;
        NTime time;
    };
    // Reads and writes share this list in call order; a test tells them apart by position alone.
    std::vector<Call> seen;
};

} // namespace

// The visible property has no setter, so the set lands in the cache. The records are checked by
// address, which proves that listeners get the caller's own value and the live cache rather than
// copies.
TEST_F(TypedPropertyTest, UnboundSetSendsEventsAroundTheChange) {
    SampleHolder* holder = MakeHolder();
    NTypedProperty<bool>& visible = holder->visible;
    // Drops whatever creating the holder has logged, so that the next Take() holds the two events
    // of the set alone.
    Take();
    const bool on = true;
    visible.SetValue(&on, nullptr, NTime(0));
    EXPECT_EQ(Take(), (Texts{"H value 18 Visible", "H value 19 Visible"}));
    ASSERT_EQ(holder->valueEvents.size(), 2u);
    // Event 18 carries the new value and the cache (still old); event 19 the new value alone.
    const ValueEventRecord& before = holder->valueEvents[0];
    EXPECT_EQ(before.plug, &visible);
    EXPECT_EQ(before.a, &on);
    // GetCache answers a reference to the member itself, so its address can be compared with the
    // one the event carried.
    EXPECT_EQ(before.b, &visible.GetCache());
    EXPECT_EQ(before.c, nullptr);
    const ValueEventRecord& after = holder->valueEvents[1];
    EXPECT_EQ(after.event, PlugEventValueChanged);
    EXPECT_EQ(after.plug, &visible);
    EXPECT_EQ(after.a, &on);
    EXPECT_EQ(after.b, nullptr);
    bool read = false;
    visible.GetValue(&read, nullptr, NTime(0));
    EXPECT_TRUE(read);
    EXPECT_TRUE(visible.GetCache());
    holder->Destroy();
}

// Goes from true to false, so that old and new value differ while event 18 is being sent. The
// record holds the address of the cache, not its contents, so reading it after the set yields the
// new value.
TEST_F(TypedPropertyTest, CacheSeesTheOldValueDuringEvent18) {
    SampleHolder* holder = MakeHolder();
    holder->visible.Set(true);
    // Removes the two records of the first set; without this the size check below would count
    // four.
    holder->valueEvents.clear();
    holder->visible.Set(false);
    ASSERT_EQ(holder->valueEvents.size(), 2u);
    EXPECT_EQ(holder->valueEvents[0].b, &holder->visible.GetCache());
    EXPECT_FALSE(holder->visible.GetCache());
    holder->Destroy();
}

// With a setter bound, the value goes to the holder and the cache goes stale: after Set(4.0) the
// holder has 4.0 while the cache still reads 0.0. Only the later read through the getter brings
// the cache to 4.0, so GetCache alone is no way to learn the current value of a bound property.
TEST_F(TypedPropertyTest, BoundSetCallsTheSetterAndLeavesTheCache) {
    SampleHolder* holder = MakeHolder();
    NTypedProperty<double>& size = holder->size;
    EXPECT_EQ(size.GetCache(), 0.0);
    Take();
    size.Set(4.0);
    // The setter's own line stands between the two events, which fixes the order: announce, store,
    // report.
    EXPECT_EQ(Take(), (Texts{"H value 18 Size", "set Size 4.000000", "H value 19 Size"}));
    EXPECT_EQ(holder->sizeValue, 4.0);
    EXPECT_EQ(size.GetCache(), 0.0);
    // GetValue asks the getter and refreshes the cache.
    double read = 0.0;
    size.GetValue(&read, nullptr, NTime(0));
    EXPECT_EQ(Take(), (Texts{"get Size"}));
    EXPECT_EQ(read, 4.0);
    EXPECT_EQ(size.GetCache(), 4.0);
    holder->Destroy();
}

// A setter may ignore the value, and the property has no way of telling its caller. Event 19
// therefore means that a set was attempted, not that the value differs; a listener has to read the
// property again to know.
TEST_F(TypedPropertyTest, RefusingSetterLeavesTheValueUnchanged) {
    SampleHolder* holder = MakeHolder();
    NTypedProperty<double>& size = holder->size;
    // 1.5 is the holder's own starting value, delivered by the getter; the cache starts at 0.0.
    EXPECT_EQ(size.Get(), 1.5);
    holder->refuseSize = true;
    Take();
    size.Set(9.0);
    // The events still surround the refused set.
    EXPECT_EQ(Take(), (Texts{"H value 18 Size", "set Size 9.000000", "H value 19 Size"}));
    EXPECT_EQ(size.Get(), 1.5);
    EXPECT_EQ(size.GetAsDouble(), 1.5);
    // True although the setter refuses the 3.0: the result does not report what the setter did
    // with the value, as the next line shows by still reading 1.5.
    EXPECT_TRUE(size.SetFromDouble(3.0));
    EXPECT_EQ(size.GetAsDouble(), 1.5);
    EXPECT_EQ(size.GetValueText(), "1.500000");
    holder->Destroy();
}

// Vectors and RGB colours are stored in four components but exchange three. A set of {1, 2, 3, 8}
// reaches the setter as (1, 2, 3, 1), the 8 being dropped, while RGBA delivers the 8 as well.
TEST_F(TypedPropertyTest, VectorAndRgbMoveThreeComponents) {
    SampleHolder* holder = MakeHolder();
    // The setter receives the fourth component of the initial value.
    const double in[4] = {1, 2, 3, 8};
    holder->pivot.SetValue(in, nullptr, NTime(0));
    EXPECT_TRUE(holder->pivotValue.IsExactlyEqual(NZynVector4(1, 2, 3, 1)));
    holder->color.SetValue(in, nullptr, NTime(0));
    EXPECT_TRUE(holder->colorValue.IsExactlyEqual(NZynVector4(1, 2, 3, 1)));
    // RGBA moves all four.
    holder->tint.SetValue(in, nullptr, NTime(0));
    EXPECT_TRUE(holder->tintValue.IsExactlyEqual(NZynVector4(1, 2, 3, 8)));

    // GetValue writes three doubles and leaves the caller's fourth alone.
    holder->pivotValue = NZynVector4(4, 5, 6, 7);
    // The nines mark what GetValue does not write: after the read, the fourth component must still
    // be 9, neither the holder's 7 nor the cache's 1.
    NZynVector4 out(9, 9, 9, 9);
    holder->pivot.GetValue(&out, nullptr, NTime(0));
    EXPECT_TRUE(out.IsExactlyEqual(NZynVector4(4, 5, 6, 9)));
    // The refresh of the cache also moves three components, so the holder's 7 is dropped and the
    // initial 1 stays.
    EXPECT_TRUE(holder->pivot.GetCache().IsExactlyEqual(NZynVector4(4, 5, 6, 1)));
    NZynVector4 rgba(9, 9, 9, 9);
    holder->tint.GetValue(&rgba, nullptr, NTime(0));
    EXPECT_TRUE(rgba.IsExactlyEqual(NZynVector4(1, 2, 3, 8)));
    holder->Destroy();
}

// The same three-component rule without a getter or setter: both directions go through the cache,
// whose fourth component keeps its initial 1.
TEST_F(TypedPropertyTest, UnboundVectorKeepsTheCallersFourthComponent) {
    SampleHolder* holder = MakeHolder();
    // The property enters the holder's list as it is constructed, and the holder destroys it, so
    // the test never deletes it.
    auto* vector = new NTypedProperty<NZynVector4>(holder, "Offset", nullptr, false, nullptr, 0);
    EXPECT_TRUE(vector->GetCache().IsExactlyEqual(NZynVector4(0, 0, 0, 1)));
    // The 5 is lost here: the cache takes 1, 2 and 3 and keeps its own fourth component.
    vector->Set(NZynVector4(1, 2, 3, 5));
    EXPECT_TRUE(vector->GetCache().IsExactlyEqual(NZynVector4(1, 2, 3, 1)));
    NZynVector4 out(9, 9, 9, 9);
    vector->GetValue(&out, nullptr, NTime(0));
    EXPECT_TRUE(out.IsExactlyEqual(NZynVector4(1, 2, 3, 9)));
    holder->Destroy();
}

// The string is handed over by address, so a setter working directly on it could alter the
// caller's variable. The test checks that the text is still intact afterwards and that the holder
// received the same text.
TEST_F(TypedPropertyTest, StringSetterWorksOnItsOwnCopy) {
    SampleHolder* holder = MakeHolder();
    NString text("abc");
    holder->title.SetValue(&text, nullptr, NTime(0));
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(holder->titleValue, "abc");
    EXPECT_EQ(holder->title.Get(), "abc");
    holder->Destroy();
}

// Creates one unbound property per C++ type and checks two things the type alone decides: the
// value the cache starts with and the value type reported. No data type is passed, so neither can
// come from there.
TEST_F(TypedPropertyTest, InitialCachesAndValueTypes) {
    SampleHolder* holder = MakeHolder();
    auto* number = new NTypedProperty<int>(holder, "n", nullptr, false, nullptr, 0);
    auto* flag = new NTypedProperty<bool>(holder, "b", nullptr, false, nullptr, 0);
    auto* real = new NTypedProperty<float>(holder, "f", nullptr, false, nullptr, 0);
    auto* text = new NTypedProperty<const char*>(holder, "c", nullptr, false, nullptr, 0);
    auto* time = new NTypedProperty<NTime>(holder, "t", nullptr, false, nullptr, 0);
    auto* string = new NTypedProperty<NString>(holder, "s", nullptr, false, nullptr, 0);
    auto* object = new NTypedProperty<NObject*>(holder, "o", nullptr, false, nullptr, 0);
    auto* rgb = new NTypedProperty<NColorRGB>(holder, "rgb", nullptr, false, nullptr, 0);
    auto* rgba = new NTypedProperty<NColorRGBA>(holder, "rgba", nullptr, false, nullptr, 0);
    auto* reference = new NTypedProperty<NReferenceValue>(holder, "r", nullptr, false, nullptr, 0);
    // An enumeration declared outside the property code: its property reports ValueTypeEnum and
    // starts at the enumerator None.
    auto* look = new NTypedProperty<SampleLook>(holder, "l", nullptr, false, nullptr, 0);

    EXPECT_EQ(number->GetCache(), 0);
    EXPECT_FALSE(flag->GetCache());
    EXPECT_EQ(real->GetCache(), 0.0f);
    EXPECT_EQ(text->GetCache(), nullptr);
    EXPECT_EQ(time->GetCache(), NTime(0));
    EXPECT_EQ(string->GetCache(), "");
    EXPECT_EQ(object->GetCache(), nullptr);
    // The two colour types start differently: RGB has a fourth component of 1, RGBA has 0 in all
    // four.
    EXPECT_TRUE(rgb->GetCache().IsExactlyEqual(NZynVector4(0, 0, 0, 1)));
    EXPECT_TRUE(rgba->GetCache().IsExactlyEqual(NZynVector4(0, 0, 0, 0)));
    EXPECT_EQ(reference->GetCache().target, nullptr);
    EXPECT_EQ(look->GetCache(), SampleLook::None);

    const int expected[] = {ValueTypeInt,       ValueTypeBool,      ValueTypeFloat,  ValueTypeCharPtr,
                            ValueTypeTime,      ValueTypeString,    ValueTypeObject, ValueTypeColorRGB,
                            ValueTypeColorRGBA, ValueTypeReference, ValueTypeEnum};
    // Runs parallel to the expected types above: entry i of one belongs to entry i of the other,
    // so a new type has to be added at the same place in both, and the loop bound of 11 raised.
    NProperty* made[] = {number, flag, real, text, time, string, object, rgb, rgba, reference, look};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(made[i]->GetValueType(), expected[i]) << made[i]->GetName();
    }
    // The colour value of a new RGB colour: black with a fourth component of 1.
    EXPECT_TRUE(NColorRGB().IsExactlyEqual(NZynVector4(0, 0, 0, 1)));
    holder->Destroy();
}

// Copying reads the source silently and writes the target like an ordinary set, with both events
// around it. The holders are named S and T so that the log shows which one an event came from.
TEST_F(TypedPropertyTest, CopyFromSendsEventsOnTheTargetOnly) {
    SampleHolder* source = MakeHolder("S");
    SampleHolder* target = MakeHolder("T");
    auto* from = new NTypedProperty<double>(source, "d", nullptr, false, nullptr, 0);
    auto* to = new NTypedProperty<double>(target, "d", nullptr, false, nullptr, 0);
    from->Set(2.5);
    // Discards the events of setting the source, which would otherwise appear as S lines in the
    // comparison.
    Take();
    to->CopyFrom(*from);
    EXPECT_EQ(Take(), (Texts{"T value 18 d", "T value 19 d"}));
    EXPECT_EQ(to->Get(), 2.5);
    EXPECT_EQ(to->GetCache(), 2.5);
    source->Destroy();
    target->Destroy();
}

// Each overload of Set and Get must arrive at the virtual SetValue or GetValue with the right
// context and time. An argument left out becomes a null context or time 0.
TEST_F(TypedPropertyTest, AccessorShapesPassContextAndTime) {
    SampleHolder* holder = MakeHolder();
    // Built with the default constructor and declared afterwards, so it does not become a dynamic
    // property that the holder would destroy; the test has to dispose of it itself.
    auto* property = new ContextProperty;
    property->Declare(holder, "ctx");
    const NTime at(77);
    property->Set(1.0);
    property->Set(2.0, holder);
    property->Set(3.0, at);
    property->Set(4.0, holder, at);
    EXPECT_EQ(property->Get(), 4.0);
    property->Get(holder);
    property->Get(at);
    property->Get(holder, at);
    ASSERT_EQ(property->seen.size(), 8u);
    // The first four entries belong to the sets, the last four to the gets. Entries 3 and 7 are
    // the calls given both holder and time: the time arrives, and the context is expected to be
    // null.
    const ContextProperty::Call expected[] = {{nullptr, NTime(0)}, {holder, NTime(0)},  {nullptr, at},
                                              {nullptr, at},       {nullptr, NTime(0)}, {holder, NTime(0)},
                                              {nullptr, at},       {nullptr, at}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(property->seen[static_cast<std::size_t>(i)].context, expected[i].context) << i;
        EXPECT_EQ(property->seen[static_cast<std::size_t>(i)].time, expected[i].time) << i;
    }
    // The order matters: the property leaves the holder's list and forgets its owner before it is
    // destroyed, so the holder's own destruction below does not meet a dead property.
    holder->RemovePropertyByPointer(property);
    property->SetOwner(nullptr);
    // Through the plug's own destruction, as properties are destroyed elsewhere: a delete expression here
    // lets GCC's optimizer pair the allocation with the destroying operator delete and call it mismatched.
    property->Destroy();
    holder->Destroy();
}

// Members declared by the holder appear in its list in order of declaration, with their owner set
// and not dynamic. The rest follows an enumeration and a read-only property through their
// bindings.
TEST_F(TypedPropertyTest, DeclaringAddsBindsAndTypes) {
    SampleHolder* holder = MakeHolder();
    const char* names[] = {"Size", "Pivot", "Color", "Tint", "Title", "Look", "Count", "Visible"};
    ASSERT_EQ(holder->GetPropertyCount(), 8);
    for (int i = 0; i < 8; ++i) {
        NProperty* property = holder->GetProperty(i);
        EXPECT_STREQ(property->GetName(), names[i]);
        EXPECT_EQ(property->GetOwner(), holder);
        EXPECT_FALSE(property->IsDynamic());
        EXPECT_TRUE(property->Is(NProperty::ClassIndex()));
        // The typed classes do not register names of their own; at run time each of them presents
        // itself as NProperty.
        EXPECT_STREQ(property->GetClassName(), "NProperty");
    }
    EXPECT_EQ(holder->look.GetValueType(), ValueTypeEnum);
    EXPECT_EQ(holder->look.GetValueText(), "None");
    // Writes the bound field directly, past the property and its events. The reads below still see
    // Sphere, because they go through the getter instead of the cache.
    holder->lookValue = SampleLook::Sphere;
    EXPECT_EQ(holder->look.GetAsInt(), 2);
    EXPECT_EQ(holder->look.GetValueText(), "Sphere");
    EXPECT_TRUE(holder->look.SetFromInt(1));
    EXPECT_EQ(holder->lookValue, SampleLook::Cross);
    // A read-only property has a getter and no setter: a set stores into the cache only.
    EXPECT_TRUE(holder->count.IsReadOnly());
    EXPECT_EQ(holder->count.GetAsInt(), 7);
    holder->count.Set(3);
    EXPECT_EQ(holder->count.GetCache(), 3);
    EXPECT_EQ(holder->count.Get(), 7);
    // Declared properties are only disconnected when their holder goes.
    holder->Destroy();
}

// One constructor call names, types, connects and registers the property. It is given a quote
// inside the name, a data type, the user flag, a source and an animation flag, so that the effect
// of each argument can be checked separately.
TEST_F(TypedPropertyTest, CreatingConstructorRegistersADynamicProperty) {
    SampleHolder* holder = MakeHolder();
    holder->logPlugEvents = true;
    // Lives on the stack and is declared on the holder, so the holder must be destroyed before
    // this scope ends; that merely disconnects the property and leaves its storage to the test.
    NTypedProperty<double> target;
    target.Declare(holder, "Target");
    Take();
    NDataType* real = FindDataType("Real");
    auto* property =
        new NTypedProperty<double>(holder, "Ra\"dius", real, true, &target, PropertyFlagAnimated);
    Texts events = Take();
    // Renamed with events 25 and 26 (the name stored without quotes), then added to the list.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "H plug 25 'Ra\"dius' 'Ra\"dius'");
    EXPECT_EQ(events[1], "H plug 26 'Ra\"dius' 'Radius'");
    EXPECT_STREQ(property->GetName(), "Radius");
    EXPECT_EQ(property->GetOwner(), holder);
    EXPECT_EQ(property->GetValueType(), ValueTypeDouble);
    EXPECT_EQ(property->GetDataType(), real);
    EXPECT_TRUE(property->IsDynamic());
    EXPECT_TRUE(property->IsUserProperty());
    EXPECT_TRUE(property->GetDescription().HasFlag(PropertyOwnedName));
    EXPECT_TRUE(property->IsAnimated());
    // The property passed to the constructor becomes source 0 of the new one.
    EXPECT_EQ(property->GetSourceCount(), 1);
    EXPECT_EQ(property->GetSource(0), &target);
    EXPECT_EQ(holder->GetProperty(holder->GetPropertyCount() - 1), property);
    EXPECT_EQ(holder->FindProperty("Radius"), property);

    // Not a user property unless asked; the owner destroys the dynamic property.
    auto* plain = new NTypedProperty<int>(holder, "Plain", nullptr, false, nullptr, 0);
    EXPECT_FALSE(plain->IsUserProperty());
    // DestroyPropertyByPointer answers 0 when it has found and destroyed the property.
    EXPECT_EQ(holder->DestroyPropertyByPointer(plain), 0);
    holder->Destroy();
}

// NewTypedProperty chooses the class from a number known only at run time. Each listed type is
// created, checked and destroyed again, so every round starts from the same property count; types
// without a class must yield null.
TEST_F(TypedPropertyTest, RunTimeCreationPicksTheClassOfTheValueType) {
    SampleHolder* holder = MakeHolder();
    holder->logPlugEvents = true;
    struct Case {
        int valueType;
        const char* text;
    };
    // The value types that have a class, with the text of their initial value.
    const Case made[] = {
        {ValueTypeInt, "0"},
        {ValueTypeEnum, ""},
        {ValueTypeBool, "False"},
        {ValueTypeAction, "False"},
        {ValueTypeDouble, "0.000000"},
        {ValueTypeTime, "0"},
        {ValueTypeString, ""},
        {ValueTypeObject, "Object!"},
        {ValueTypeVector3D, "{0.000000,0.000000,0.000000}"},
        {ValueTypeColorRGB, "{0.000000,0.000000,0.000000,1.000000}"},
        {ValueTypeColorRGBA, "{0.000000,0.000000,0.000000,0.000000}"},
        {ValueTypeReference, "?"},
    };
    for (const Case& c : made) {
        SCOPED_TRACE(c.valueType);
        const int before = holder->GetPropertyCount();
        NProperty* property = NewTypedProperty(holder, "made", c.valueType, nullptr, true, nullptr, 0);
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->GetValueType(), c.valueType);
        EXPECT_EQ(holder->GetPropertyCount(), before + 1);
        EXPECT_TRUE(property->IsDynamic());
        EXPECT_TRUE(property->IsUserProperty());
        if (c.valueType == ValueTypeEnum) {
            // An enumeration created without a data type has no names to show, so its text is an
            // invalid string rather than an empty one, and the table's text for it is not
            // compared.
            EXPECT_FALSE(property->GetValueText().IsValid());
        } else {
            EXPECT_EQ(property->GetValueText(), c.text);
        }
        EXPECT_EQ(holder->DestroyPropertyByPointer(property), 0);
    }
    // unknown, float, charptr, event, stringlist, Vector4D, VectorElement, and ids outside the table.
    const int withoutClass[] = {0, 3, 5, 10, 11, 12, 18, 19, -1};
    for (int valueType : withoutClass) {
        // Empties the log, so the check below proves that a refused creation sends no events to
        // the holder.
        Take();
        EXPECT_EQ(NewTypedProperty(holder, "none", valueType, nullptr, false, nullptr, 0), nullptr)
            << valueType;
        EXPECT_TRUE(Take().empty());
    }
    holder->Destroy();
}

// Creation renames the property through the owner's events, and the owner can veto that. The
// property must still come into being under the requested name, held in memory of its own.
TEST_F(TypedPropertyTest, CreatedPropertyKeepsItsOwnNameWhenTheOwnerRefusesTheRename) {
    struct RefusingHolder : RecordingObject {
        using RecordingObject::RecordingObject;
        // Vetoes just the name change; other events pass to the base class, so registering the
        // property works as usual.
        bool SendEvent(const NPlugChain* chain, int event, NPlug* plug, const void* a, const void* b,
                       const void* c) override {
            if (event == PlugEventNameChanging) {
                return false;
            }
            return RecordingObject::SendEvent(chain, event, plug, a, b, c);
        }
    };
    auto* holder = new RefusingHolder(log, "H");
    std::string name = "Temporary";
    auto* property = new NTypedProperty<double>(holder, name.c_str(), nullptr, false, nullptr, 0);
    // Alters the string the name was passed from. A property that had merely kept the pointer
    // would now show other text or read freed memory.
    name.assign("Overwritten text that is longer than the first");
    EXPECT_STREQ(property->GetName(), "Temporary");
    EXPECT_TRUE(property->GetDescription().HasFlag(PropertyOwnedName));
    EXPECT_EQ(holder->FindProperty("Temporary"), property);
    // Later renames are still refused.
    property->SetName("Other", false);
    EXPECT_STREQ(property->GetName(), "Temporary");
    holder->Destroy();
}
