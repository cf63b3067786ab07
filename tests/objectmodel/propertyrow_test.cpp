// Tests of descriptions that point at the rows their holder class shares: a property declared from a row
// answers what one declared by name answers, before and after any change to its name, label, bounds,
// flags, enumeration function or list, registry slot and value type; a change made on one property never
// shows on another that shares its row; a property made with a name of its own keeps a copy of the text.
#include "objectmodel/object.h"
#include "objectmodel/property.h"
#include "objectmodel/typedproperty.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// Checks rows by comparison: a case makes the same edits on a property declared from a row and on
// one declared by name, and the two snapshots must match. RowHolder supplies both kinds,
// RowChangeCases the edits, and SnapshotOf flattens what a caller can read into a comparable
// value. A third holder on the same rows stays unedited and shows whether an edit leaked through
// the shared row. The last two tests look at how ShareRow tells rows apart and at a property that
// has no row.
constexpr NPropertyRow RowHolderRows[] = {{"Level", nullptr}, {"Steps", nullptr}};

// Two properties declared from the rows, or by name.
class RowHolder : public NObject {
public:
    explicit RowHolder(bool fromRows) {
        if (fromRows) {
            level.Declare(this, RowHolderRows[0]);
            steps.Declare(this, RowHolderRows[1]);
        } else {
            level.Declare(this, "Level");
            steps.Declare(this, "Steps");
        }
    }
    NTypedProperty<double> level;
    NTypedProperty<int> steps;
};

const char* RowEnumName(NPlug*, int index) {
    return index == 0 ? "Zero" : nullptr;
}

// What a caller can read of a property's description.
struct RowSnapshot {
    std::string name;
    std::string label;
    // Tells a null label from an empty one, as the snapshot's label text is "" for both.
    bool hasLabel;
    double minimum;
    double maximum;
    bool enumFunction;
    // Holds -1 when there is no list, so a missing list and an empty one compare as different.
    int enumListCount;
    int registrySlot;
    std::uint32_t flags;
    int valueType;
    bool bound;
    // Compares field by field with exact doubles, so a field added above joins every snapshot
    // check by itself.
    bool operator==(const RowSnapshot&) const = default;
};

// The values below must follow the field order of RowSnapshot, because aggregate initialisation
// goes by position: minimum and maximum swapped would still compile.
RowSnapshot SnapshotOf(NProperty& property) {
    const NPropertyDescription& d = property.GetDescription();
    NStringList* list = property.GetEnumList(false);
    return {property.GetName(),
            property.GetLabel() != nullptr ? property.GetLabel() : "",
            property.GetLabel() != nullptr,
            property.GetMin(),
            property.GetMax(),
            d.GetEnumCallback() != nullptr,
            list != nullptr ? list->GetCount() : -1,
            d.GetRegistrySlot(),
            d.GetFlags(),
            property.GetValueType(),
            d.GetGetter().IsBound() || d.GetSetter().IsBound()};
}

// The test runs change twice per case, on the row property and on the named one, so it must not
// depend on which it gets; expect sees only the row property's snapshot, after its comparison with
// the other.
struct RowChangeCase {
    const char* name;
    std::function<void(NProperty&)> change;
    std::function<void(const RowSnapshot&)> expect;
};

std::vector<RowChangeCase> RowChangeCases() {
    return {
        {"label", [](NProperty& p) { p.SetLabel("Shown"); },
         [](const RowSnapshot& s) { EXPECT_EQ(s.label, "Shown"); }},
        {"bounds", [](NProperty& p) { EXPECT_TRUE(p.SetMinMax(-1.0, 2.0)); },
         [](const RowSnapshot& s) {
             EXPECT_EQ(s.minimum, -1.0);
             EXPECT_EQ(s.maximum, 2.0);
         }},
        {"rename", [](NProperty& p) { p.SetName("Re\"named", false); },
         [](const RowSnapshot& s) {
             // The quote mark in the given text is dropped: Re"named becomes Renamed.
             EXPECT_EQ(s.name, "Renamed");
             EXPECT_NE(s.flags & PropertyOwnedName, 0u);
         }},
        {"renamed to its own text", [](NProperty& p) { p.SetName("Level", false); },
         [](const RowSnapshot& s) {
             EXPECT_EQ(s.name, "Level");
             // The new text equals the row's name, so only this flag shows that the property now
             // holds a copy.
             EXPECT_NE(s.flags & PropertyOwnedName, 0u);
         }},
        {"borrowed name", [](NProperty& p) { p.GetDescription().SetBorrowedName("Borrowed"); },
         [](const RowSnapshot& s) { EXPECT_EQ(s.name, "Borrowed"); }},
        {"enumeration function", [](NProperty& p) { p.GetDescription().SetEnumCallback(&RowEnumName); },
         [](const RowSnapshot& s) {
             EXPECT_TRUE(s.enumFunction);
             EXPECT_NE(s.flags & PropertyEnumFunction, 0u);
         }},
        {"enumeration list", [](NProperty& p) { p.GetEnumList(true)->Add("A"); },
         [](const RowSnapshot& s) { EXPECT_EQ(s.enumListCount, 1); }},
        {"registry slot", [](NProperty& p) { EXPECT_TRUE(p.GetDescription().SetRegistrySlot(5)); },
         [](const RowSnapshot& s) { EXPECT_EQ(s.registrySlot, 5); }},
        {"flags and value type",
         [](NProperty& p) {
             p.SetDescriptionFlag(PropertyUser, true);
             p.SetValueType(ValueTypeEnum);
             p.SetFlag(PropertyFlagNotSaved, true);
         },
         [](const RowSnapshot& s) {
             EXPECT_NE(s.flags & PropertyUser, 0u);
             EXPECT_EQ(s.valueType, ValueTypeEnum);
         }},
        {"function, then label, then rename, then label removed",
         [](NProperty& p) {
             p.GetDescription().SetEnumCallback(&RowEnumName);
             p.SetLabel("Shown");
             p.SetName("Own", false);
             p.SetLabel(nullptr);
         },
         [](const RowSnapshot& s) {
             EXPECT_TRUE(s.enumFunction);
             EXPECT_FALSE(s.hasLabel);
             EXPECT_EQ(s.name, "Own");
         }},
        {"rename, then function, then borrowed name",
         [](NProperty& p) {
             p.SetName("Own", false);
             p.GetDescription().SetEnumCallback(&RowEnumName);
             // Read between the steps, because the borrowed name set next would hide an owned text
             // lost when the function was set.
             EXPECT_STREQ(p.GetName(), "Own");
             p.GetDescription().SetBorrowedName("Borrowed");
         },
         [](const RowSnapshot& s) {
             EXPECT_TRUE(s.enumFunction);
             EXPECT_EQ(s.name, "Borrowed");
             // Borrowed text is not the property's own, so the flag that the rename set has to be
             // clear again.
             EXPECT_EQ(s.flags & PropertyOwnedName, 0u);
         }},
        {"rename, then function removed, then bounds",
         [](NProperty& p) {
             p.GetDescription().SetEnumCallback(&RowEnumName);
             p.SetName("Own", false);
             p.GetDescription().SetEnumCallback(nullptr);
             p.SetMinMax(0.0, 1.0);
         },
         [](const RowSnapshot& s) {
             EXPECT_FALSE(s.enumFunction);
             EXPECT_EQ(s.name, "Own");
             EXPECT_EQ(s.maximum, 1.0);
         }},
    };
}

TEST(PropertyRowTest, RowDeclaredPropertiesAnswerAsNameDeclaredOnesAndChangesStayTheirOwn) {
    for (const RowChangeCase& c : RowChangeCases()) {
        RowHolder shared(true);
        RowHolder other(true);
        RowHolder named(false);
        const RowSnapshot fresh = SnapshotOf(other.level);
        // Ends the test on a mismatch, because equal snapshots after the change mean little when
        // the starting points differ.
        ASSERT_EQ(fresh, SnapshotOf(named.level)) << c.name;
        EXPECT_EQ(fresh.name, "Level");
        // Compares addresses: the property must point at the table entry itself, not at an equal
        // copy.
        EXPECT_EQ(shared.level.GetDescription().GetSharedRow(), &RowHolderRows[0]);
        c.change(shared.level);
        c.change(named.level);
        const RowSnapshot changed = SnapshotOf(shared.level);
        EXPECT_EQ(changed, SnapshotOf(named.level)) << c.name;
        c.expect(changed);
        // Neither the other holder's property of the same row nor the holder's other property moved.
        EXPECT_EQ(SnapshotOf(other.level), fresh) << c.name;
        EXPECT_STREQ(other.steps.GetName(), "Steps") << c.name;
        EXPECT_STREQ(shared.steps.GetName(), "Steps") << c.name;
        EXPECT_STREQ(RowHolderRows[0].name, "Level");
        // Values are the property's own either way.
        shared.level.Set(4.5);
        EXPECT_EQ(other.level.Get(), 0.0) << c.name;
        EXPECT_EQ(shared.level.Get(), 4.5) << c.name;
    }
}

TEST(PropertyRowTest, ShareRowKeepsOneRowPerNameAndBinding) {
    // Two arrays with equal text but different addresses; as named objects they cannot be merged
    // the way equal string literals may be. Static storage keeps the text valid for a row that
    // still points at it after the test.
    static const char first[] = "First";
    static const char second[] = "First";
    const NPropertyRow* a = ShareRow(first, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ShareRow(first, nullptr), a);
    // Rows are told apart by the name's address, not its characters, so "First" at another address
    // yields another row.
    EXPECT_NE(ShareRow(second, nullptr), a);
    const NPropertyBinding* binding = ShareBinding(NPropertyAccessor(), NPropertyAccessor(), &RowEnumName);
    const NPropertyRow* bound = ShareRow(first, binding);
    ASSERT_NE(bound, nullptr);
    EXPECT_NE(bound, a);
    EXPECT_EQ(bound->binding, binding);
    EXPECT_EQ(a->binding, nullptr);
    EXPECT_STREQ(a->name, "First");
}

TEST(PropertyRowTest, APropertyMadeWithANameKeepsItsOwnCopy) {
    RowHolder owner(true);
    std::string text = "Made \"here\"";
    auto* made = new NTypedProperty<double>(&owner, text.c_str(), nullptr, true, nullptr, 0);
    // Overwrites the text with the same number of characters, 11, so a property that had kept the
    // c_str pointer would now read x's instead of its name.
    text.assign(text.size(), 'x');
    EXPECT_STREQ(made->GetName(), "Made here");
    EXPECT_NE(made->GetDescription().GetFlags() & PropertyOwnedName, 0u);
    EXPECT_EQ(made->GetDescription().GetSharedRow(), nullptr);
    EXPECT_EQ(owner.FindProperty("Made here"), made);
    made->Destroy();
}

} // namespace
