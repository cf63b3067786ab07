// Tests of class identity: indices, names, records, is-a answers, class filters and interface queries.
#include "objectmodel/classid.h"
#include "objectmodel/classidfilter.h"
#include "objectmodel/object.h"
#include "objectmodel/pluglist.h"
#include "objectmodel/property.h"
#include "recording.h"

#include <gtest/gtest.h>

using namespace zyn;

namespace {

using ClassIdTest = PlugTest;

TEST_F(ClassIdTest, RootClassesKeepPresetIndicesAndOthersCountFromThree) {
    EXPECT_EQ(NObject::ClassIndex(), 1);
    EXPECT_EQ(NPlug::ClassIndex(), 2);
    // NPlugList is the first class registered without a preset index.
    EXPECT_EQ(NPlugList::ClassIndex(), 3);
    // Indices follow the start-up list: the object model's classes, then each registrar's in its order.
    EXPECT_EQ(NDataPlug::ClassIndex(), 4);
    EXPECT_EQ(NPlugFilter::ClassIndex(), 5);
    EXPECT_EQ(NProperty::ClassIndex(), 6);
    EXPECT_EQ(NClassIdFilter::ClassIndex(), 7);
    // The test classes are checked relative to TestRedPlug, not by fixed numbers, so a class added
    // between NClassIdFilter and them moves the whole run without failing here. A change in the
    // order of the five does fail.
    EXPECT_GT(TestRedPlug::ClassIndex(), NClassIdFilter::ClassIndex());
    EXPECT_EQ(TestBluePlug::ClassIndex(), TestRedPlug::ClassIndex() + 1);
    EXPECT_EQ(TestShape::ClassIndex(), TestRedPlug::ClassIndex() + 2);
    EXPECT_EQ(TestCircle::ClassIndex(), TestRedPlug::ClassIndex() + 3);
    EXPECT_EQ(TestSquare::ClassIndex(), TestRedPlug::ClassIndex() + 4);
}

TEST_F(ClassIdTest, AddingARegistrarAgainRegistersNothing) {
    const int circle = TestCircle::ClassIndex();
    // Each registered name takes the next index, so two probe names around the repeated call show
    // whether it used any up. If the first probe gets n, the second must get n + 1; a registrar
    // that ran again would leave a gap.
    const int before = RegisterClassName("ProbeBefore");
    AddClassRegistrar(RegisterTestPlugClasses);
    EXPECT_EQ(RegisterClassName("ProbeAfter"), before + 1);
    EXPECT_EQ(TestCircle::ClassIndex(), circle);
    EXPECT_EQ(FindClassIndexByName("TestCircle"), circle);
}

TEST_F(ClassIdTest, FindsClassesByNameWithoutRegardToCase) {
    struct Case {
        const char* name;
        int expected;
    };
    // Zero is the answer for a name of no class. That includes "None", although the record found
    // under NoClassIndex carries that very name, so a record's name can't be turned back into its
    // index in that one case.
    const Case cases[] = {
        {"NObject", 1},
        {"nobject", 1},
        {"NPLUG", 2},
        {"nclassidfilter", NClassIdFilter::ClassIndex()},
        {"TestCircle", TestCircle::ClassIndex()},
        {"NComponent", 0},
        {"None", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindClassIndexByName(c.name), c.expected) << c.name;
    }
}

TEST_F(ClassIdTest, RecordTableHoldsNoneRecordAndClassRecords) {
    NClassIdRecord* none = GetClassIdRecord(NoClassIndex);
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none->className, "None");
    EXPECT_EQ(*none->indexHolder, NoClassIndex);
    EXPECT_EQ(none->parent, nullptr);

    EXPECT_EQ(GetClassIdRecord(1), &NObject::classIdRecord);
    EXPECT_EQ(GetClassIdRecord(2), &NPlug::classIdRecord);
    EXPECT_EQ(GetClassIdRecord(TestSquare::ClassIndex()), &TestSquare::classIdRecord);
    EXPECT_EQ(TestSquare::classIdRecord.parent, &TestShape::classIdRecord);
    // Parents follow inheritance, not index order: NObject has index 1, yet its parent is NPlug
    // with index 2, where the chain ends in null.
    EXPECT_EQ(NObject::classIdRecord.parent, &NPlug::classIdRecord);
    EXPECT_EQ(NPlug::classIdRecord.parent, nullptr);

    // Index 0 is never assigned; indices past the table and below -1 have no record.
    EXPECT_EQ(GetClassIdRecord(0), nullptr);
    EXPECT_EQ(GetClassIdRecord(100000), nullptr);
    EXPECT_EQ(GetClassIdRecord(-2), nullptr);
    EXPECT_EQ(GetClassIdFilter(0), nullptr);
    EXPECT_EQ(GetClassIdFilter(100000), nullptr);

    NClassIdFilter* any = GetClassIdFilter(NoClassIndex);
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(any->GetFilterClassIndex(), NoClassIndex);
    // The any-class filter was made before it could be its own filter.
    EXPECT_EQ(any->GetTypeFilter(), nullptr);
    EXPECT_EQ(GetClassIdFilter(TestShape::ClassIndex())->GetFilterClassIndex(), TestShape::ClassIndex());
    // The table and the class record hand out the same filter object, so either route may be used
    // to reach it.
    EXPECT_EQ(GetClassIdFilter(TestShape::ClassIndex()), TestShape::classIdRecord.typeFilter);
}

TEST_F(ClassIdTest, IsAnswersForOwnClassAndAncestorsOnly) {
    auto* circle = new TestCircle(log, "circle");
    auto* square = new TestSquare(log, "square");
    auto* object = new NObject;
    auto* red = new TestRedPlug(log, "red");
    auto* list = new NPlugList;
    struct Case {
        NPlug* plug;
        int classIndex;
        bool expected;
    };
    // The circle rows climb its whole chain (TestShape, NObject, NPlug) and then try a sibling, an
    // unrelated class and the two indices that stand for no class. NoClassIndex is false here,
    // although the filter made for that index accepts any plug. The red and list rows show plugs
    // that don't descend from NObject.
    const Case cases[] = {
        {circle, TestCircle::ClassIndex(), true},
        {circle, TestShape::ClassIndex(), true},
        {circle, NObject::ClassIndex(), true},
        {circle, NPlug::ClassIndex(), true},
        {circle, TestSquare::ClassIndex(), false},
        {circle, TestRedPlug::ClassIndex(), false},
        {circle, NoClassIndex, false},
        {circle, 0, false},
        {square, TestShape::ClassIndex(), true},
        {square, TestCircle::ClassIndex(), false},
        {object, NObject::ClassIndex(), true},
        {object, TestShape::ClassIndex(), false},
        {red, TestRedPlug::ClassIndex(), true},
        {red, NPlug::ClassIndex(), true},
        {red, NObject::ClassIndex(), false},
        {red, TestBluePlug::ClassIndex(), false},
        {list, NPlugList::ClassIndex(), true},
        {list, NPlug::ClassIndex(), true},
        {list, NDataPlug::ClassIndex(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.plug->Is(c.classIndex), c.expected) << c.plug->GetClassName() << " is " << c.classIndex;
    }

    EXPECT_EQ(circle->GetClassId(), TestCircle::ClassIndex());
    EXPECT_STREQ(circle->GetClassName(), "TestCircle");
    EXPECT_EQ(circle->GetClassIdRecord(), &TestCircle::classIdRecord);
    // The root is the nearer of the two preset classes: circle is both an NObject and an NPlug and
    // answers 1, while red and list descend from NPlug alone and answer 2.
    EXPECT_EQ(circle->GetRootClassId(), 1);
    EXPECT_EQ(red->GetRootClassId(), 2);
    EXPECT_EQ(list->GetRootClassId(), 2);
    EXPECT_STREQ(circle->GetClassPrefix(), "");
    EXPECT_STREQ(list->GetClassName(), "NPlugList");

    // The checks above are EXPECTs, which carry on after a failure, so a wrong answer doesn't skip
    // these calls and leave the plugs behind.
    circle->Destroy();
    square->Destroy();
    object->Destroy();
    red->Destroy();
    list->Destroy();
}

TEST_F(ClassIdTest, ClassFiltersAcceptPlugsOfTheirClass) {
    auto* circle = new TestCircle(log, "circle");
    auto* red = new TestRedPlug(log, "red");
    auto* plain = new NPlug;
    auto* baseFilter = new NPlugFilter;
    // These two filters belong to the class table and are shared, so the test leaves them alone at
    // the end and destroys just the objects it made with new.
    NClassIdFilter* any = GetClassIdFilter(NoClassIndex);
    NClassIdFilter* shapes = GetClassIdFilter(TestShape::ClassIndex());
    struct Case {
        NPlugFilter* filter;
        NPlug* plug;
        bool expected;
    };
    // Null separates the filters: the any-class filter accepts it, while a filter for a given
    // class refuses it. The plain NPlugFilter refuses both a real plug and null, so a filter class
    // has to bring its own answer to accept something.
    const Case cases[] = {
        {any, circle, true},          {any, red, true},
        {any, nullptr, true},         {shapes, circle, true},
        {shapes, red, false},         {shapes, plain, false},
        {shapes, nullptr, false},     {baseFilter, circle, false},
        {baseFilter, nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.filter->Accepts(c.plug), c.expected)
            << c.filter->GetClassName() << " with " << (c.plug != nullptr ? c.plug->GetClassName() : "null");
    }
    circle->Destroy();
    red->Destroy();
    plain->Destroy();
    baseFilter->Destroy();
}

TEST_F(ClassIdTest, SameFilterMeansAClassFilterOfTheSameIndex) {
    // A second filter object for an index that already has one in the table. Both directions must
    // be true, which shows that the class index decides and not the address.
    auto* twin = new NClassIdFilter(TestShape::ClassIndex());
    auto* plain = new NPlug;
    auto* baseFilter = new NPlugFilter;
    NClassIdFilter* shapes = GetClassIdFilter(TestShape::ClassIndex());
    EXPECT_TRUE(shapes->IsSameFilter(twin));
    EXPECT_TRUE(twin->IsSameFilter(shapes));
    EXPECT_FALSE(shapes->IsSameFilter(GetClassIdFilter(TestCircle::ClassIndex())));
    EXPECT_FALSE(shapes->IsSameFilter(plain));
    EXPECT_FALSE(shapes->IsSameFilter(baseFilter));
    EXPECT_FALSE(shapes->IsSameFilter(nullptr));
    EXPECT_FALSE(baseFilter->IsSameFilter(shapes));
    twin->Destroy();
    plain->Destroy();
    baseFilter->Destroy();
}

TEST_F(ClassIdTest, InterfaceQueriesAnswerPlugAndObjectIds) {
    auto* plug = new NPlug;
    auto* object = new NObject;
    struct Case {
        NPlug* plug;
        std::uint32_t id;
        void* expected;
    };
    // Ids 0 and 2 answer the plug itself, just as PlugInterfaceId does. An id the object doesn't
    // support gives null, so callers must test the result before using it.
    const Case cases[] = {
        {plug, 0, plug},
        {plug, 2, plug},
        {plug, PlugInterfaceId, plug},
        {plug, ObjectInterfaceId, nullptr},
        {plug, 1, nullptr},
        {plug, EmbeddedInterfaceId, nullptr},
        {object, 0, object},
        {object, PlugInterfaceId, object},
        {object, ObjectInterfaceId, static_cast<NObject*>(object)},
        {object, 7, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.plug->GetInterface(c.id), c.expected) << c.id;
    }
    plug->Destroy();
    object->Destroy();
}

TEST_F(ClassIdTest, UniqueIdsAndRegisteredNamesTakeTheirCounters) {
    EXPECT_EQ(GetUniqueId(5), 5);
    EXPECT_EQ(GetUniqueId(0), 0);
    // A request of -1 draws from the counter, while 5 and 0 came back unchanged without a draw.
    // The first value has just a lower bound, so the test doesn't depend on how many ids were
    // drawn earlier.
    const int first = GetUniqueId(-1);
    EXPECT_GE(first, 3);
    EXPECT_EQ(GetUniqueId(-1), first + 1);

    // A bare name gets an index from the same sequence as the classes and can be found again, but
    // no record or filter stands behind it. An index found by name is therefore no promise that
    // GetClassIdRecord returns something.
    const int named = RegisterClassName("SomeClassName");
    EXPECT_GT(named, TestSquare::ClassIndex());
    EXPECT_EQ(FindClassIndexByName("someclassname"), named);
    EXPECT_EQ(GetClassIdRecord(named), nullptr);
    EXPECT_EQ(GetClassIdFilter(named), nullptr);
    EXPECT_EQ(GetComponentClassId(), 0);
}

} // namespace
