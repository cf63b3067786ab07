// NURBS attributes: reset values, knot counts by form, the grid with its knot and multiplicity arrays,
// refused counts, the write flags, reset, and copies by assignment, node copy and the manager.
#include "attributes/nurb.h"

#include "attributes/null.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace zyn;

namespace {

// Members are built in declaration order, and the surface is made by a call on the manager, so the
// manager has to stay declared first. The tests use the surface by reference and never delete it
// themselves.
class NZynNurbTest : public ::testing::Test {
protected:
    NZynObjectManager manager;
    NZynNurb& nurb = *manager.CreateNurb();
};

// Shared by the tests for a new surface, for a copy of a blank one and for Reset. The checks are
// EXPECT, not ASSERT, so one run reports each field that differs. The control point count is not
// looked at here.
void ExpectResetFields(const NZynNurb& nurb) {
    EXPECT_EQ(nurb.GetUOrder(), 0);
    EXPECT_EQ(nurb.GetVOrder(), 0);
    EXPECT_EQ(nurb.GetUCount(), 0);
    EXPECT_EQ(nurb.GetVCount(), 0);
    EXPECT_EQ(nurb.GetUStep(), 0);
    EXPECT_EQ(nurb.GetVStep(), 0);
    EXPECT_EQ(nurb.GetUForm(), NurbFormOpen);
    EXPECT_EQ(nurb.GetVForm(), NurbFormOpen);
    EXPECT_EQ(nurb.GetSurfaceDisplay(), 4);
    EXPECT_FALSE(nurb.GetSwapUVOnWrite());
    EXPECT_FALSE(nurb.GetRemapClustersOnWrite());
    EXPECT_EQ(nurb.GetUKnotVector(), nullptr);
    EXPECT_EQ(nurb.GetVKnotVector(), nullptr);
    EXPECT_EQ(nurb.GetUMultiplicityVector(), nullptr);
    EXPECT_EQ(nurb.GetVMultiplicityVector(), nullptr);
    EXPECT_EQ(nurb.GetUKnotVectorLength(), 0);
    EXPECT_EQ(nurb.GetVKnotVectorLength(), 0);
}

// Copies a raw array into a vector so that EXPECT_EQ compares values instead of addresses. Null
// gives an empty vector, so a missing array fails the comparison instead of being read. The count
// must not exceed the allocated length.
std::vector<double> Knots(const double* knots, int count) {
    return knots != nullptr ? std::vector<double>(knots, knots + count) : std::vector<double>();
}

std::vector<int> Multiplicities(const int* values, int count) {
    return values != nullptr ? std::vector<int>(values, values + count) : std::vector<int>();
}

// A 4 x 3 open/closed surface of orders 2 and 3 with distinct knots and points.
void Fill(NZynNurb& nurb) {
    // The orders come before InitControlPoints because the knot arrays are sized from them at that
    // moment: U open gives 4 + 2 = 6 knots, V closed gives 3 + 2 x 3 - 1 = 8.
    nurb.SetOrder(2, 3);
    ASSERT_TRUE(nurb.InitControlPoints(4, NurbFormOpen, 3, NurbFormClosed));
    // U knots run from 0 to 2.5 and V knots from 10 to 17, so the two ranges cannot be mistaken
    // for each other if a copy swaps the directions.
    for (int i = 0; i < nurb.GetUKnotVectorLength(); ++i) {
        nurb.GetUKnotVector()[i] = 0.5 * i;
    }
    for (int i = 0; i < nurb.GetVKnotVectorLength(); ++i) {
        nurb.GetVKnotVector()[i] = 10.0 + i;
    }
    // One entry in each array leaves the initial 1, which makes U {1, 2, 1, 1} and V {1, 1, 3};
    // the copy tests look for exactly these.
    nurb.GetUMultiplicityVector()[1] = 2;
    nurb.GetVMultiplicityVector()[2] = 3;
    // Each point is unique; the last, index 11, becomes (11, -11, 2.75, 12), which later tests use
    // to tell that the whole grid survived.
    for (int i = 0; i < nurb.GetControlPointsCount(); ++i) {
        nurb.GetControlPoints()[i] = NZynVector4(i, -i, 0.25 * i, 1.0 + i);
    }
    // These values all differ from the reset ones (0, 0, 4 and false), so a field that a copy
    // forgets shows up.
    nurb.SetStep(5, 7);
    nurb.SetSurfaceDisplay(1);
    nurb.SetSwapUVOnWrite(true);
}

} // namespace

TEST_F(NZynNurbTest, NewSurfaceHasTheResetValues) {
    ExpectResetFields(nurb);
    EXPECT_EQ(nurb.GetAttributeType(), AttributeTypeNurb);
    EXPECT_STREQ(nurb.GetTypeName(), "Nurb");
    EXPECT_EQ(nurb.GetTypeFlags().GetCount(), 0);
    EXPECT_EQ(nurb.GetControlPointsCount(), 0);
    EXPECT_STREQ(NZynNurb::GetFormName(0), "Periodic");
    EXPECT_STREQ(NZynNurb::GetFormName(1), "Closed");
    EXPECT_STREQ(NZynNurb::GetFormName(2), "Open");
    // An index outside the named forms falls back to "Open" and does not return null.
    EXPECT_STREQ(NZynNurb::GetFormName(-7), "Open");
}

TEST(NZynNurbKnotCountTest, KnotCountsFollowTheForm) {
    // Open needs count + order knots, 7 + 4 = 11; periodic and closed need count + 2 x order - 1,
    // 7 + 8 - 1 = 14. Forms 3 and -1 count as open. A negative result gives 0, as in 2 - 5, and so
    // does a sum beyond int, INT_MAX + 1, while INT_MAX + 0 still fits.
    const struct {
        int count;
        int order;
        int form;
        int knots;
    } cases[] = {
        {7, 4, NurbFormOpen, 11},
        {7, 4, NurbFormPeriodic, 14},
        {7, 4, NurbFormClosed, 14},
        {7, 4, 3, 11},
        {7, 4, -1, 11},
        {5, 4, NurbFormOpen, 9},
        {3, 3, NurbFormPeriodic, 8},
        {0, 0, NurbFormOpen, 0},
        {0, 0, NurbFormClosed, 0},
        {INT_MAX, 1, NurbFormOpen, 0},
        {INT_MAX, 0, NurbFormOpen, INT_MAX},
        {2, -5, NurbFormOpen, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NZynNurb::KnotCount(c.count, c.order, c.form), c.knots)
            << c.count << " points, order " << c.order << ", form " << c.form;
    }
}

TEST_F(NZynNurbTest, InitControlPointsAllocatesKnotsAndUnitMultiplicities) {
    nurb.SetOrder(4, 3);
    // The forms are passed as plain numbers, 2 for open and 0 for periodic. U then has 5 + 4 = 9
    // knots and V has 3 + 2 x 3 - 1 = 8.
    ASSERT_TRUE(nurb.InitControlPoints(5, 2, 3, 0));
    EXPECT_EQ(nurb.GetControlPointsCount(), 15);
    EXPECT_EQ(nurb.GetUKnotCount(), 9);
    EXPECT_EQ(nurb.GetVKnotCount(), 8);
    EXPECT_EQ(nurb.GetUKnotVectorLength(), 9);
    EXPECT_EQ(nurb.GetVKnotVectorLength(), 8);
    EXPECT_NE(nurb.GetUKnotVector(), nullptr);
    EXPECT_NE(nurb.GetVKnotVector(), nullptr);
    // Multiplicities are kept per control point of a direction, not per knot: 5 and 3 entries
    // beside 9 and 8 knots.
    EXPECT_EQ(Multiplicities(nurb.GetUMultiplicityVector(), 5), (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(Multiplicities(nurb.GetVMultiplicityVector(), 3), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(nurb.GetUMultiplicityVectorLength(), 5);
    EXPECT_EQ(nurb.GetVMultiplicityVectorLength(), 3);
    EXPECT_EQ(nurb.GetUForm(), NurbFormOpen);
    EXPECT_EQ(nurb.GetVForm(), NurbFormPeriodic);
    for (int i = 0; i < 15; ++i) {
        EXPECT_TRUE(nurb.GetControlPoints()[i].IsExactlyEqual(NZynVector4(0, 0, 0, 0))) << i;
    }
}

TEST_F(NZynNurbTest, SetOrderAfterInitChangesTheCountNotTheAllocatedLength) {
    nurb.SetOrder(4, 3);
    ASSERT_TRUE(nurb.InitControlPoints(5, 2, 3, 0));
    const double* before = nurb.GetUKnotVector();
    // The knot count is worked out from the current order, U 5 + 2 = 7 and V 3 + 2 x 4 - 1 = 10,
    // but the arrays keep the 9 and 8 entries they were made with. Loops over the arrays must
    // therefore use the vector length: V's count is now larger than its array.
    nurb.SetOrder(2, 4);
    EXPECT_EQ(nurb.GetUKnotCount(), 7);
    EXPECT_EQ(nurb.GetVKnotCount(), 10);
    EXPECT_EQ(nurb.GetUKnotVector(), before);
    EXPECT_EQ(nurb.GetUKnotVectorLength(), 9);
    EXPECT_EQ(nurb.GetVKnotVectorLength(), 8);
}

TEST_F(NZynNurbTest, RefusedCountsLeaveTheSurfaceUnchanged) {
    Fill(nurb);
    const double* uKnots = nurb.GetUKnotVector();
    // Besides negative counts, 65536 x 65536 is 2^32 points and exceeds int. The last two have few
    // or no points but too many knots: INT_MAX + 2 in U for a 0-point grid, and 1 + INT_MAX for a
    // single point.
    const struct {
        int uOrder;
        int u;
        int v;
    } cases[] = {
        {2, -1, 3}, {2, 4, -3}, {2, INT_MIN, 0}, {2, 65536, 65536}, {2, INT_MAX, 0}, {INT_MAX, 1, 1},
    };
    for (const auto& c : cases) {
        // Only the order changes before the refused call, and that alone does not touch the
        // arrays, so the lengths from Fill, 6 and 8, must still hold.
        nurb.SetOrder(c.uOrder, 3);
        EXPECT_FALSE(nurb.InitControlPoints(c.u, NurbFormOpen, c.v, NurbFormOpen)) << c.u << " x " << c.v;
        EXPECT_EQ(nurb.GetUCount(), 4);
        EXPECT_EQ(nurb.GetVCount(), 3);
        EXPECT_EQ(nurb.GetVForm(), NurbFormClosed);
        EXPECT_EQ(nurb.GetControlPointsCount(), 12);
        // The same address and an intact last point show that the refusal came before the old
        // arrays were released.
        EXPECT_EQ(nurb.GetUKnotVector(), uKnots);
        EXPECT_EQ(nurb.GetUKnotVectorLength(), 6);
        EXPECT_EQ(nurb.GetVKnotVectorLength(), 8);
        EXPECT_TRUE(nurb.GetControlPoints()[11].IsExactlyEqual(NZynVector4(11, -11, 2.75, 12)));
    }
}

TEST_F(NZynNurbTest, AssignmentCopiesWholeKnotArraysAtTheirAllocatedLengths) {
    // Orders raised after the arrays were made: the counts now exceed the arrays. Under ASan a copy of
    // GetUKnotCount doubles would read past them.
    Fill(nurb);
    // U now counts 4 + 4 = 8 against 6 allocated, and V 3 + 2 x 4 - 1 = 10 against 8.
    nurb.SetOrder(4, 4);
    ASSERT_EQ(nurb.GetUKnotCount(), 8);
    ASSERT_EQ(nurb.GetUKnotVectorLength(), 6);
    ASSERT_EQ(nurb.GetVKnotCount(), 10);
    ASSERT_EQ(nurb.GetVKnotVectorLength(), 8);

    NZynNurb& copy = *manager.CreateNurb();
    copy = nurb;
    EXPECT_EQ(copy.GetUOrder(), 4);
    EXPECT_EQ(copy.GetVOrder(), 4);
    EXPECT_EQ(copy.GetUKnotCount(), 8);
    ASSERT_EQ(copy.GetUKnotVectorLength(), 6);
    ASSERT_EQ(copy.GetVKnotVectorLength(), 8);
    EXPECT_EQ(Knots(copy.GetUKnotVector(), 6), Knots(nurb.GetUKnotVector(), 6));
    EXPECT_EQ(Knots(copy.GetVKnotVector(), 8), Knots(nurb.GetVKnotVector(), 8));
    EXPECT_NE(copy.GetUKnotVector(), nurb.GetUKnotVector());

    // Orders lowered instead: the whole arrays still come along.
    nurb.SetOrder(1, 1);
    copy = nurb;
    ASSERT_EQ(copy.GetUKnotVectorLength(), 6);
    EXPECT_EQ(Knots(copy.GetUKnotVector(), 6), Knots(nurb.GetUKnotVector(), 6));
}

TEST_F(NZynNurbTest, CopyIsEqualAndIndependent) {
    Fill(nurb);
    nurb.SetRemapClustersOnWrite(true);
    NZynNurb& copy = *manager.CreateNurb();
    // The target starts with a larger grid, 81 points and 13 knots a direction, so the assignment
    // has to replace arrays of the wrong size and not just fill empty ones.
    copy.SetOrder(4, 4);
    copy.InitControlPoints(9, NurbFormOpen, 9, NurbFormOpen);
    copy = nurb;
    EXPECT_EQ(copy.GetUOrder(), 2);
    EXPECT_EQ(copy.GetVOrder(), 3);
    EXPECT_EQ(copy.GetUCount(), 4);
    EXPECT_EQ(copy.GetVCount(), 3);
    EXPECT_EQ(copy.GetUForm(), NurbFormOpen);
    EXPECT_EQ(copy.GetVForm(), NurbFormClosed);
    EXPECT_EQ(copy.GetUStep(), 5);
    EXPECT_EQ(copy.GetVStep(), 7);
    EXPECT_EQ(copy.GetSurfaceDisplay(), 1);
    EXPECT_TRUE(copy.GetSwapUVOnWrite());
    EXPECT_TRUE(copy.GetRemapClustersOnWrite());
    EXPECT_EQ(Knots(copy.GetUKnotVector(), 6), Knots(nurb.GetUKnotVector(), 6));
    EXPECT_EQ(Knots(copy.GetVKnotVector(), 8), Knots(nurb.GetVKnotVector(), 8));
    EXPECT_EQ(Multiplicities(copy.GetUMultiplicityVector(), 4), (std::vector<int>{1, 2, 1, 1}));
    EXPECT_EQ(Multiplicities(copy.GetVMultiplicityVector(), 3), (std::vector<int>{1, 1, 3}));
    ASSERT_EQ(copy.GetControlPointsCount(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(copy.GetControlPoints()[i].IsExactlyEqual(nurb.GetControlPoints()[i])) << i;
    }

    // One write into each of the five arrays of the copy; if any were shared, the source would no
    // longer show the values from Fill.
    copy.GetUKnotVector()[0] = 99.0;
    copy.GetVKnotVector()[0] = 99.0;
    copy.GetUMultiplicityVector()[0] = 7;
    copy.GetVMultiplicityVector()[0] = 7;
    copy.GetControlPoints()[0] = NZynVector4(9, 9, 9, 9);
    EXPECT_EQ(nurb.GetUKnotVector()[0], 0.0);
    EXPECT_EQ(nurb.GetVKnotVector()[0], 10.0);
    EXPECT_EQ(nurb.GetUMultiplicityVector()[0], 1);
    EXPECT_EQ(nurb.GetVMultiplicityVector()[0], 1);
    EXPECT_TRUE(nurb.GetControlPoints()[0].IsExactlyEqual(NZynVector4(0, 0, 0, 1)));

    // A surface without arrays copies as one without arrays.
    NZynNurb& blank = *manager.CreateNurb();
    copy = blank;
    ExpectResetFields(copy);
    EXPECT_EQ(copy.GetControlPointsCount(), 0);
}

TEST_F(NZynNurbTest, ResetFreesTheArrays) {
    Fill(nurb);
    // Fill leaves this flag at its reset value, so it is set here to give Reset something to undo.
    nurb.SetRemapClustersOnWrite(true);
    nurb.Reset();
    ExpectResetFields(nurb);
}

TEST_F(NZynNurbTest, CopyingANodeGivesAnEqualIndependentSurface) {
    Fill(nurb);
    NZynNode* source = manager.CreateNode("Surface");
    source->SetNodeAttribute(&nurb);
    NZynNode* target = manager.CreateNode("Copy");
    // The target begins with an attribute of another type, so Copy cannot assign into it and has
    // to put a surface in its place.
    target->SetNodeAttribute(manager.CreateNull());
    target->Copy(*source);

    ASSERT_NE(target->GetNodeAttribute(), nullptr);
    // static_cast checks nothing at run time, so the type must be confirmed before the cast below.
    ASSERT_EQ(target->GetNodeAttribute()->GetAttributeType(), AttributeTypeNurb);
    auto* copy = static_cast<NZynNurb*>(target->GetNodeAttribute());
    ASSERT_NE(copy, &nurb);
    EXPECT_EQ(copy->GetUOrder(), 2);
    EXPECT_EQ(copy->GetVCount(), 3);
    EXPECT_EQ(copy->GetVForm(), NurbFormClosed);
    EXPECT_TRUE(copy->GetSwapUVOnWrite());
    EXPECT_EQ(Knots(copy->GetVKnotVector(), 8), Knots(nurb.GetVKnotVector(), 8));
    EXPECT_EQ(Multiplicities(copy->GetUMultiplicityVector(), 4), (std::vector<int>{1, 2, 1, 1}));
    ASSERT_EQ(copy->GetControlPointsCount(), 12);
    EXPECT_TRUE(copy->GetControlPoints()[11].IsExactlyEqual(NZynVector4(11, -11, 2.75, 12)));
    // The two are the source surface and its copy; the target's former null attribute no longer
    // counts.
    EXPECT_EQ(manager.GetNodeAttributeCount(), 2);

    // First a write, then a Reset that drops the copy's arrays: with shared storage the source
    // would show -1 or lose its knots.
    copy->GetUKnotVector()[1] = -1.0;
    copy->Reset();
    EXPECT_EQ(nurb.GetUKnotVector()[1], 0.5);
    EXPECT_EQ(nurb.GetUKnotVectorLength(), 6);

    // A node without an attribute gets a new NURBS surface.
    NZynNode* plain = manager.CreateNode("Plain");
    plain->Copy(*source);
    ASSERT_NE(plain->GetNodeAttribute(), nullptr);
    EXPECT_EQ(plain->GetNodeAttribute()->GetAttributeType(), AttributeTypeNurb);
    EXPECT_EQ(manager.GetNodeAttributeCount(), 3);
}

TEST(NZynNurbManagerTest, ManagerDeletedWithLiveSurfacesIsClean) {
    auto* manager = new NZynObjectManager;
    NZynNurb* attached = manager->CreateNurb();
    ASSERT_NE(attached, nullptr);
    Fill(*attached);
    // Adds normals to the arrays from Fill, so deleting the manager also has to deal with a
    // surface that carries them.
    attached->InitNormals();
    manager->CreateNode("Surface")->SetNodeAttribute(attached);
    NZynNurb* loose = manager->CreateNurb();
    ASSERT_NE(loose, nullptr);
    Fill(*loose);
    // A surface from NewNurb is not counted by the manager, hence 2 and not 3 below, and the test
    // deletes it itself. The attached and the loose surface are left to the manager. Nothing is
    // asserted after the deletes; a double delete or a leak would show as a crash or a sanitizer
    // report.
    NZynNurb* orphan = manager->NewNurb();
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(manager->GetNodeAttributeCount(), 2);
    delete orphan;
    delete manager;
}
