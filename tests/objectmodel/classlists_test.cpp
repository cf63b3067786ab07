// Tests of the class lists: listed indices, pending names resolved on the next query, and clearing.
#include "objectmodel/classlists.h"

#include "objectmodel/classid.h"
#include "objectmodel/factorytree.h"
#include "objectmodel/object.h"
#include "recording.h"

#include <vector>

#include <gtest/gtest.h>

using namespace zyn;

namespace {

// The class lists are global and outlive a test, so they are emptied on both sides of each one.
// TearDown clears them before the base fixture is taken down, the reverse of the order in SetUp.
class NClassListsTest : public PlugTest {
protected:
    void SetUp() override {
        PlugTest::SetUp();
        ClearClassLists();
    }
    void TearDown() override {
        ClearClassLists();
        PlugTest::TearDown();
    }

    static std::vector<int> Listed() {
        std::vector<int> indices;
        for (int i = 0; i < GetListedClassCount(); ++i) {
            indices.push_back(GetListedClass(i));
        }
        return indices;
    }
};

TEST_F(NClassListsTest, EmptyListsAnswerOnlyIndexZero) {
    EXPECT_TRUE(IsClassListed(0)) << "the index of a name of no class";
    EXPECT_FALSE(IsClassListed(ObjectClassIndex));
    EXPECT_EQ(GetListedClassCount(), 0);
    EXPECT_EQ(GetListedClass(0), 0);
}

TEST_F(NClassListsTest, ListedIndicesAnswerInIndexOrder) {
    int circle = TestCircle::ClassIndex();
    ASSERT_GT(circle, PlugClassIndex);
    ASSERT_TRUE(AddListedClass(circle));
    ASSERT_TRUE(AddListedClass(ObjectClassIndex));
    EXPECT_TRUE(IsClassListed(circle));
    EXPECT_TRUE(IsClassListed(ObjectClassIndex));
    EXPECT_FALSE(IsClassListed(PlugClassIndex));
    EXPECT_FALSE(IsClassListed(TestSquare::ClassIndex()));
    // The circle was added first but comes second, since the list is ordered by index and not by
    // time of adding.
    EXPECT_EQ(Listed(), (std::vector<int>{ObjectClassIndex, circle}));
    EXPECT_EQ(GetListedClass(2), 0);
    EXPECT_EQ(GetListedClass(-1), 0);
}

TEST_F(NClassListsTest, PendingNamesResolveOnTheNextQuery) {
    ASSERT_TRUE(AddPendingClass("testsquare"));
    // An unknown name is accepted here and resolves to 0 later. That 0 takes a place in the list,
    // which is why the listing below is {0, TestSquare}. GetListedClass also answers 0 outside its
    // range, so the count is what tells the two apart.
    ASSERT_TRUE(AddPendingClass("NoSuchClass"));
    EXPECT_FALSE(AddPendingClass(nullptr));
    EXPECT_TRUE(IsClassListed(TestSquare::ClassIndex())) << "names compare without regard to case";
    EXPECT_FALSE(IsClassListed(TestCircle::ClassIndex()));
    EXPECT_EQ(Listed(), (std::vector<int>{0, TestSquare::ClassIndex()}));

    ASSERT_TRUE(AddPendingClass("NPlug"));
    EXPECT_EQ(GetListedClassCount(), 3) << "the count resolves the names added since";
    EXPECT_TRUE(IsClassListed(PlugClassIndex));
}

TEST_F(NClassListsTest, ClearingAndFactoryShutdownEmptyBothLists) {
    ASSERT_TRUE(AddListedClass(ObjectClassIndex));
    // No query comes between adding this name and clearing, so it is still pending. Had clearing
    // emptied just the resolved indices, the count below would resolve NPlug and answer 1.
    ASSERT_TRUE(AddPendingClass("NPlug"));
    EXPECT_EQ(ClearClassLists(), 0);
    EXPECT_EQ(GetListedClassCount(), 0);
    EXPECT_FALSE(IsClassListed(PlugClassIndex));

    ASSERT_TRUE(AddListedClass(ObjectClassIndex));
    ASSERT_TRUE(AddPendingClass("NPlug"));
    // Shutting down the factories must clear the lists as well, pending names included.
    EXPECT_EQ(ShutdownFactories(), 0);
    EXPECT_EQ(GetListedClassCount(), 0);
    EXPECT_FALSE(IsClassListed(ObjectClassIndex));
}

} // namespace
