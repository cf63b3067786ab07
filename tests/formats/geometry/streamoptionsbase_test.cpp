// Tests of the side-format option objects: class identities, each format's table and defaults, the index
// ranges and fallbacks, Reset, copying, the take name and the DXF derivation mapping.
#include <gtest/gtest.h>

#include <string>

#include "formats/geometry/streamoptionsbase.h"
#include "objectmodel/classid.h"
#include "sceneio/iostart.h"
#include "sceneio/streamoptionszyn.h"

using namespace zyn;

namespace {

// Checks three option classes through one shared base: a table of numbered options, each with a
// value, caption, kind, direction, dependency and defined flag, plus a few settings held outside
// that table. The fixture starts the io layer and fills the class registry before each test, since
// object creation and class lookups come after that. Tests hold their objects in Owned, which
// constructs and destroys them, and either compare a whole table through ExpectTable or change
// single entries and read them back. Options are addressed by plain number, so a number such as 4
// or 9 means the row with that index in EachFormatDefinesItsTable.
class SideOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        EnsureClassRegistry();
    }
};

// Ties an option object's life to a scope: Create and Construct run on entry and Destroy on exit,
// also when a failed check ends the test early. Objects in one test go in reverse order, so a copy
// declared after its source is destroyed first.
template <class T> struct Owned {
    Owned() : options(T::Create()) { options->Construct(nullptr); }
    ~Owned() { options->Destroy(); }
    T* operator->() const { return options; }
    T& operator*() const { return *options; }
    T* options;
};

// Returns a std::string so that EXPECT_EQ compares the text; two char pointers would be compared
// by address.
std::string Caption(const NStreamOptionsBase& options, int index) {
    return options.GetOptionCaption(index).Buffer();
}

// Filled by position, so the field order matters: the last two numbers are dependency, then value.
// {8, "Texture Mapping", ..., 7, 1} is option 8, which depends on option 7 and has the value 1.
struct Row {
    int index;
    const char* caption;
    int kind;
    int direction;
    int dependency;
    int value;
};

// Checks the table both ways: listed rows must match in all fields, and each index left out must
// be undefined, so an option added to a format fails here until its row is added. Row indices must
// lie below OptionCount, because they index the seen array directly.
void ExpectTable(const NStreamOptionsBase& options, const std::initializer_list<Row>& rows) {
    bool seen[NStreamOptionsBase::OptionCount] = {};
    for (const Row& row : rows) {
        seen[row.index] = true;
        SCOPED_TRACE(row.index);
        EXPECT_TRUE(options.IsOptionDefined(row.index));
        EXPECT_EQ(Caption(options, row.index), row.caption);
        EXPECT_EQ(options.GetOptionKind(row.index), row.kind);
        EXPECT_EQ(options.GetOptionDirection(row.index), row.direction);
        EXPECT_EQ(options.GetOptionDependency(row.index), row.dependency);
        EXPECT_EQ(options.GetOptionValue(row.index), row.value);
    }
    // Starts at 1 because index 0 is not an option. An undefined index inside the table reads as
    // direction 2 and kind 1, whereas an index outside the table reads as kind 0.
    for (int index = 1; index < NStreamOptionsBase::OptionCount; ++index) {
        if (!seen[index]) {
            SCOPED_TRACE(index);
            EXPECT_FALSE(options.IsOptionDefined(index));
            EXPECT_EQ(options.GetOptionValue(index), 0);
            EXPECT_EQ(options.GetOptionDirection(index), 2);
            EXPECT_EQ(options.GetOptionKind(index), 1);
            EXPECT_EQ(Caption(options, index), "");
            EXPECT_EQ(options.GetOptionDependency(index), 0);
        }
    }
}

TEST_F(SideOptionsTest, ClassesAreRegisteredWithTheirParents) {
    EXPECT_EQ(FindClassIndexByName("NStreamOptionsBase"), NStreamOptionsBase::ClassIndex());
    EXPECT_EQ(FindClassIndexByName("NStreamOptionsObj"), NStreamOptionsObj::ClassIndex());
    EXPECT_EQ(FindClassIndexByName("NStreamOptions3ds"), NStreamOptions3ds::ClassIndex());
    EXPECT_EQ(FindClassIndexByName("NStreamOptionsDxf"), NStreamOptionsDxf::ClassIndex());
    // Registered after the io layer's earlier classes, in this order.
    EXPECT_GT(NStreamOptionsBase::ClassIndex(), NStreamOptionsZyn::ClassIndex());
    // The three formats must follow the base directly, so registering another class between them
    // shifts these offsets and fails the test.
    EXPECT_EQ(NStreamOptionsObj::ClassIndex(), NStreamOptionsBase::ClassIndex() + 1);
    EXPECT_EQ(NStreamOptions3ds::ClassIndex(), NStreamOptionsBase::ClassIndex() + 2);
    EXPECT_EQ(NStreamOptionsDxf::ClassIndex(), NStreamOptionsBase::ClassIndex() + 3);
    Owned<NStreamOptionsDxf> dxf;
    EXPECT_TRUE(dxf->Is(NStreamOptionsDxf::ClassIndex()));
    EXPECT_TRUE(dxf->Is(NStreamOptionsBase::ClassIndex()));
    EXPECT_TRUE(dxf->Is(NStreamOptions::ClassIndex()));
    EXPECT_TRUE(dxf->Is(ObjectClassIndex));
    // Siblings share the base but must not pass for one another: Is accepts the class itself and
    // its ancestors only.
    EXPECT_FALSE(dxf->Is(NStreamOptionsObj::ClassIndex()));
    EXPECT_FALSE(dxf->Is(NStreamOptions3ds::ClassIndex()));
    EXPECT_FALSE(dxf->Is(NStreamOptionsZyn::ClassIndex()));
    EXPECT_STREQ(dxf->GetClassName(), "NStreamOptionsDxf");
    Owned<NStreamOptionsObj> obj;
    EXPECT_STREQ(obj->GetClassName(), "NStreamOptionsObj");
    EXPECT_FALSE(obj->Is(NStreamOptionsDxf::ClassIndex()));
    Owned<NStreamOptions3ds> threeDs;
    EXPECT_STREQ(threeDs->GetClassName(), "NStreamOptions3ds");
}

TEST_F(SideOptionsTest, EachFormatDefinesItsTable) {
    using B = NStreamOptionsBase;
    Owned<NStreamOptionsObj> obj;
    ExpectTable(*obj, {{1, "Create Reference Node", B::KindOnOff, B::DirectionRead, 0, 1},
                       {2, "Force Triangulation", B::KindOnOff, B::DirectionWrite, 0, 0},
                       {3, "Evaluate Link/Shape deformations", B::KindOnOff, B::DirectionWrite, 0, 1}});
    Owned<NStreamOptionsDxf> dxf;
    ExpectTable(*dxf, {{1, "Create Reference Node", B::KindOnOff, B::DirectionRead, 0, 1},
                       {2, "Force Triangulation", B::KindOnOff, B::DirectionWrite, 0, 1},
                       {3, "Evaluate Link/Shape deformations", B::KindOnOff, B::DirectionWrite, 0, 1},
                       {4, "Weld Vertices", B::KindOnOff, B::DirectionRead, 0, 1},
                       {5, "Object Derivation", B::KindHeading, B::DirectionRead, 0, 0},
                       {6, "Layer~Block~Entity", B::KindChoice, B::DirectionRead, 0, 0}});
    Owned<NStreamOptions3ds> threeDs;
    // Unlike the other two formats, option 1 is off by default here and applies in both
    // directions. Indices 2 to 6 are not listed, so ExpectTable requires them to be undefined.
    ExpectTable(*threeDs, {{1, "Create Reference Node", B::KindOnOff, B::DirectionBoth, 0, 0},
                           {7, "Materials", B::KindOnOff, B::DirectionBoth, 0, 1},
                           {8, "Texture Mapping", B::KindOnOff, B::DirectionBoth, 7, 1},
                           {9, "Anim", B::KindOnOff, B::DirectionBoth, 0, 1},
                           {10, "Geometries", B::KindOnOff, B::DirectionBoth, 0, 1},
                           {11, "Lights", B::KindOnOff, B::DirectionBoth, 0, 1},
                           {12, "Camera", B::KindOnOff, B::DirectionBoth, 0, 1},
                           {13, "Ambient Light", B::KindOnOff, B::DirectionBoth, 0, 1},
                           {14, "Rescale", B::KindOnOff, B::DirectionBoth, 0, 1},
                           {15, "Reduce Keys", B::KindOnOff, B::DirectionRead, 0, 0},
                           {16, "Smooth Group", B::KindOnOff, B::DirectionBoth, 0, 1},
                           {17, "UV per polygon", B::KindOnOff, B::DirectionWrite, 0, 1}});
    for (int which : {0, 1}) {
        EXPECT_FALSE(threeDs->GetSpareFlag(which));
    }
    EXPECT_EQ(threeDs->GetSpareNumber(0), 4);
    EXPECT_EQ(threeDs->GetSpareNumber(1), 1);
    EXPECT_EQ(threeDs->GetReservedValue(0), 0);
}

TEST_F(SideOptionsTest, IndicesOutsideTheTableAreIgnoredAndReadAsTheFallbacks) {
    Owned<NStreamOptionsObj> options;
    // 0 and 18 lie just outside the valid range of 1 to 17; -1 and 1000 lie far outside. Each
    // value written below differs from the fallback expected afterwards, so a write that got
    // through would show.
    for (int index : {0, 18, -1, 1000}) {
        SCOPED_TRACE(index);
        options->SetOptionValue(index, 9);
        options->SetOptionDefined(index, true);
        options->SetOptionDirection(index, 0);
        options->SetOptionKind(index, 2);
        options->SetOptionCaption(index, NString("x"));
        options->SetOptionDependency(index, 3);
        EXPECT_EQ(options->GetOptionValue(index), 0);
        EXPECT_FALSE(options->IsOptionDefined(index));
        EXPECT_EQ(options->GetOptionDirection(index), 2);
        EXPECT_EQ(options->GetOptionKind(index), 0);
        EXPECT_EQ(Caption(*options, index), "");
        EXPECT_EQ(options->GetOptionDependency(index), 0);
    }
    // Only exactly 1 is on.
    options->SetOptionValue(2, 2);
    EXPECT_FALSE(options->IsOptionOn(2));
    options->SetOptionValue(2, 1);
    EXPECT_TRUE(options->IsOptionOn(2));
    // Index 2 is one past the two spare numbers, so the write is dropped and the read gives 0.
    // Reserved values have one slot more: 2 is kept and 3 is dropped.
    options->SetSpareNumber(2, 5);
    EXPECT_EQ(options->GetSpareNumber(2), 0);
    Owned<NStreamOptions3ds> threeDs;
    threeDs->SetReservedValue(3, 5);
    EXPECT_EQ(threeDs->GetReservedValue(3), 0);
    threeDs->SetReservedValue(2, 5);
    EXPECT_EQ(threeDs->GetReservedValue(2), 5);
}

TEST_F(SideOptionsTest, ResetRestoresTheDefinedOptionsOnly) {
    Owned<NStreamOptionsDxf> options;
    options->SetOptionValue(4, 0);
    options->SetOptionCaption(4, NString("changed"));
    options->SetOptionDirection(4, 1);
    // Option 9 is not defined for this format, yet it accepts a caption and a value. Reset passes
    // over undefined options, so both must survive it, while option 4 returns to its defaults.
    options->SetOptionCaption(9, NString("kept"));
    options->SetOptionValue(9, 3);
    options->SetSpareNumber(0, 11);
    options->SetSpareFlag(1, true);
    options->SetDerivation(1);
    int calls = 0;
    // The callback lambda captures nothing, so it reaches the local count through a static
    // pointer. The pointer is assigned in a separate statement because a static initializer runs
    // only once, and a repeated run needs the address of its own count.
    static int* counter = nullptr;
    counter = &calls;
    options->SetStatusCallback([](int, const char*, float) { ++*counter; });
    options->Reset();
    EXPECT_EQ(options->GetOptionValue(4), 1);
    EXPECT_EQ(Caption(*options, 4), "Weld Vertices");
    EXPECT_EQ(options->GetOptionDirection(4), 0);
    EXPECT_EQ(Caption(*options, 9), "kept");
    EXPECT_EQ(options->GetOptionValue(9), 3);
    EXPECT_EQ(options->GetSpareNumber(0), 11);
    EXPECT_TRUE(options->GetSpareFlag(1));
    EXPECT_EQ(options->GetOptionValue(6), 0);
    EXPECT_EQ(options->GetDerivation(), 0);
    // Reset also drops the status callback, so this report must leave the count at 0.
    options->ReportStatus(0, "x", 1.0f);
    EXPECT_EQ(calls, 0);
}

TEST_F(SideOptionsTest, TakeNameIsKeptBy3dsOnly) {
    Owned<NStreamOptionsObj> obj;
    obj->SetTakeName("walk");
    // Formats without a take name answer null, while 3ds answers an empty string until one is set.
    // Reset leaves the name alone.
    EXPECT_EQ(obj->GetTakeName(), nullptr);
    Owned<NStreamOptionsDxf> dxf;
    dxf->SetTakeName("walk");
    EXPECT_EQ(dxf->GetTakeName(), nullptr);
    Owned<NStreamOptions3ds> threeDs;
    EXPECT_STREQ(threeDs->GetTakeName(), "");
    threeDs->SetTakeName("default take");
    EXPECT_STREQ(threeDs->GetTakeName(), "default take");
    threeDs->Reset();
    EXPECT_STREQ(threeDs->GetTakeName(), "default take");
}

TEST_F(SideOptionsTest, CopyTakesTheTableAndCallbacksButNotTheSpareSettingsOrTakeName) {
    Owned<NStreamOptions3ds> source;
    source->SetOptionValue(9, 0);
    // Option 2 is undefined in a fresh 3ds object, so finding it in the copy proves that the
    // defined flag and the other fields travel with the table, not just the values.
    source->SetOptionCaption(2, NString("extra"));
    source->SetOptionDefined(2, true);
    source->SetOptionKind(2, 2);
    source->SetOptionDirection(2, 1);
    source->SetOptionDependency(2, 9);
    source->SetSpareNumber(0, 99);
    source->SetSpareFlag(0, true);
    source->SetTakeName("take");
    source->SetReservedValue(1, 7);
    source->SetQuestionCallback(
        [](const char*, const char*, const char*, const char*, const char*, int) { return 42; });
    Owned<NStreamOptions3ds> copy;
    copy->CopyFrom(*source);
    EXPECT_EQ(copy->GetOptionValue(9), 0);
    EXPECT_EQ(Caption(*copy, 2), "extra");
    EXPECT_TRUE(copy->IsOptionDefined(2));
    EXPECT_EQ(copy->GetOptionKind(2), 2);
    EXPECT_EQ(copy->GetOptionDirection(2), 1);
    EXPECT_EQ(copy->GetOptionDependency(2), 9);
    EXPECT_EQ(copy->GetReservedValue(1), 7);
    // 4 is the default of a new object, not the source's 99. Reserved values are copied, but spare
    // numbers and flags are not.
    EXPECT_EQ(copy->GetSpareNumber(0), 4);
    EXPECT_FALSE(copy->GetSpareFlag(0));
    EXPECT_STREQ(copy->GetTakeName(), "");
    EXPECT_EQ(copy->AskQuestion("t", "x", "a", nullptr, nullptr, 0), 42);
    // The caption is a copy: changing the source later leaves the copy alone.
    source->SetOptionCaption(2, NString("changed"));
    EXPECT_EQ(Caption(*copy, 2), "extra");

    Owned<NStreamOptionsDxf> dxf;
    // 7 is not a known choice, so GetDerivation falls back to the stored mode. The copy can answer
    // 7 only if CopyFrom carries that mode along with option 6.
    dxf->SetDerivation(7);
    Owned<NStreamOptionsDxf> dxfCopy;
    dxfCopy->CopyFrom(*dxf);
    EXPECT_EQ(dxfCopy->GetOptionValue(6), 7);
    EXPECT_EQ(dxfCopy->GetDerivation(), 7);
}

TEST_F(SideOptionsTest, DerivationMapsTheChoice) {
    Owned<NStreamOptionsDxf> options;
    const struct {
        int choice;
        int mode;
    } cases[] = {{0, 0}, {1, 2}, {2, 1}};
    // Choices 1 and 2 swap: choice 1 gives mode 2 and choice 2 gives mode 1.
    for (const auto& c : cases) {
        options->SetOptionValue(6, c.choice);
        EXPECT_EQ(options->GetDerivation(), c.mode) << c.choice;
    }
    // The loop ended on mode 1, so moving to mode 2 first makes the next answer telling: a 2 for
    // the unknown choice 5 can be neither the loop's last mode nor the default 0.
    options->SetOptionValue(6, 1);
    EXPECT_EQ(options->GetDerivation(), 2);
    // An unknown choice answers the mode stored before.
    options->SetOptionValue(6, 5);
    EXPECT_EQ(options->GetDerivation(), 2);
    // SetDerivation stores the value unmapped; a later GetDerivation maps it again.
    options->SetDerivation(1);
    EXPECT_EQ(options->GetOptionValue(6), 1);
    EXPECT_EQ(options->GetDerivation(), 2);
}

} // namespace
