// Patch attributes: reset values, the control-point grid, refused counts, reset, and copies through node
// copy and the manager.
#include "attributes/patch.h"

#include "attributes/null.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

#include <climits>

using namespace zyn;

namespace {

// The patch is created through the manager, so the manager must stay the first member; it also
// outlives the reference, since members are destroyed in reverse order.
class NZynPatchTest : public ::testing::Test {
protected:
    NZynObjectManager manager;
    NZynPatch& patch = *manager.CreatePatch();
};

// Used both for a new patch and after Reset, so the two states are held to the same values. Type 4
// is the one named "Linear".
void ExpectResetFields(const NZynPatch& patch) {
    EXPECT_EQ(patch.GetUType(), 4);
    EXPECT_EQ(patch.GetVType(), 4);
    EXPECT_EQ(patch.GetUCount(), 0);
    EXPECT_EQ(patch.GetVCount(), 0);
    EXPECT_EQ(patch.GetUStep(), 0);
    EXPECT_EQ(patch.GetVStep(), 0);
    EXPECT_FALSE(patch.GetUClosed());
    EXPECT_FALSE(patch.GetVClosed());
    for (int cap = 0; cap < 2; ++cap) {
        EXPECT_FALSE(patch.GetUCapped(cap));
        EXPECT_FALSE(patch.GetVCapped(cap));
    }
    EXPECT_EQ(patch.GetSurfaceDisplay(), 4);
}

} // namespace

TEST_F(NZynPatchTest, NewPatchHasTheResetValues) {
    ExpectResetFields(patch);
    EXPECT_EQ(patch.GetAttributeType(), AttributeTypePatch);
    EXPECT_STREQ(patch.GetTypeName(), "Patch");
    EXPECT_EQ(patch.GetTypeFlags().GetCount(), 0);
    EXPECT_EQ(patch.GetControlPointsCount(), 0);
    EXPECT_EQ(manager.GetNodeAttributeCount(), 1);
    EXPECT_STREQ(NZynPatch::GetPatchTypeName(0), "Bezier");
    EXPECT_STREQ(NZynPatch::GetPatchTypeName(4), "Linear");
    // An index past the last name gives null, so callers must check before they print it.
    EXPECT_EQ(NZynPatch::GetPatchTypeName(5), nullptr);
}

TEST_F(NZynPatchTest, InitControlPointsGivesAnAllZeroGrid) {
    // A smaller grid with one non-zero point comes first, so the second call has to clear old
    // content as well as new entries. Index 3 also lies within the new 4 x 7 = 28 points.
    patch.InitControlPoints(2, 1, 2, 1);
    patch.GetControlPoints()[3] = NZynVector4(1, 2, 3, 1);
    ASSERT_TRUE(patch.InitControlPoints(4, 0, 7, 3));
    EXPECT_EQ(patch.GetUCount(), 4);
    EXPECT_EQ(patch.GetVCount(), 7);
    EXPECT_EQ(patch.GetUType(), 0);
    EXPECT_EQ(patch.GetVType(), 3);
    ASSERT_EQ(patch.GetControlPointsCount(), 28);
    for (int i = 0; i < 28; ++i) {
        EXPECT_TRUE(patch.GetControlPoints()[i].IsExactlyEqual(NZynVector4(0, 0, 0, 0))) << i;
    }
}

TEST_F(NZynPatchTest, NegativeOrOverflowingCountsLeaveThePatchUnchanged) {
    ASSERT_TRUE(patch.InitControlPoints(3, 0, 2, 3));
    patch.GetControlPoints()[5] = NZynVector4(1, 2, 3, 1);
    // 65536 x 65536 is 2^32 and INT_MAX x 2 is just below it; neither fits an int. With two
    // INT_MIN counts the true product is positive, so the sign of each count matters, not only
    // that of the product.
    const struct {
        int u;
        int v;
    } cases[] = {{-1, 2}, {2, -1}, {INT_MIN, INT_MIN}, {65536, 65536}, {INT_MAX, 2}};
    for (const auto& c : cases) {
        // The refused calls pass type 1, while the patch holds 0 and 3, so types stored before the
        // counts are checked would be noticed.
        EXPECT_FALSE(patch.InitControlPoints(c.u, 1, c.v, 1)) << c.u << " x " << c.v;
        EXPECT_EQ(patch.GetUCount(), 3);
        EXPECT_EQ(patch.GetVCount(), 2);
        EXPECT_EQ(patch.GetUType(), 0);
        EXPECT_EQ(patch.GetVType(), 3);
        ASSERT_EQ(patch.GetControlPointsCount(), 6);
        EXPECT_TRUE(patch.GetControlPoints()[5].IsExactlyEqual(NZynVector4(1, 2, 3, 1)));
    }
    // Zero is a valid count: 0 x 5 succeeds and leaves an empty grid.
    EXPECT_TRUE(patch.InitControlPoints(0, 1, 5, 1));
    EXPECT_EQ(patch.GetControlPointsCount(), 0);
}

TEST_F(NZynPatchTest, ResetRestoresTheFields) {
    patch.InitControlPoints(2, 0, 2, 0);
    patch.SetStep(3, 5);
    patch.SetClosed(true, true);
    patch.SetUCapped(true, true);
    patch.SetVCapped(false, true);
    patch.SetSurfaceDisplay(1);
    EXPECT_TRUE(patch.GetVCapped(1));
    // Only caps 0 and 1 exist; another index reads as false even though cap 1 is set here.
    EXPECT_FALSE(patch.GetVCapped(2));
    patch.Reset();
    ExpectResetFields(patch);
}

TEST_F(NZynPatchTest, CopyingANodeGivesAnEqualIndependentPatch) {
    ASSERT_TRUE(patch.InitControlPoints(3, 0, 2, 3));
    for (int i = 0; i < 6; ++i) {
        patch.GetControlPoints()[i] = NZynVector4(i, 2.0 * i, -i, 1);
    }
    patch.SetStep(4, 6);
    // The closed and capped flags are set unevenly, so a copy that swaps U with V or the first cap
    // with the second is caught.
    patch.SetClosed(true, false);
    patch.SetUCapped(false, true);
    patch.SetVCapped(true, false);
    patch.SetSurfaceDisplay(2);
    // Called once the grid exists, this makes one normal per control point, 6 here, which the copy
    // must bring along.
    patch.InitNormals();

    NZynNode* source = manager.CreateNode("Surface");
    source->SetNodeAttribute(&patch);
    NZynNode* target = manager.CreateNode("Copy");
    // An attribute of another type is in place first, so Copy has to replace it.
    target->SetNodeAttribute(manager.CreateNull());
    target->Copy(*source);

    ASSERT_NE(target->GetNodeAttribute(), nullptr);
    // The type is confirmed first because the static_cast below does not check it.
    ASSERT_EQ(target->GetNodeAttribute()->GetAttributeType(), AttributeTypePatch);
    auto* copy = static_cast<NZynPatch*>(target->GetNodeAttribute());
    ASSERT_NE(copy, &patch);
    EXPECT_EQ(copy->GetUType(), 0);
    EXPECT_EQ(copy->GetVType(), 3);
    EXPECT_EQ(copy->GetUCount(), 3);
    EXPECT_EQ(copy->GetVCount(), 2);
    EXPECT_EQ(copy->GetUStep(), 4);
    EXPECT_EQ(copy->GetVStep(), 6);
    EXPECT_TRUE(copy->GetUClosed());
    EXPECT_FALSE(copy->GetVClosed());
    EXPECT_FALSE(copy->GetUCapped(0));
    EXPECT_TRUE(copy->GetUCapped(1));
    EXPECT_TRUE(copy->GetVCapped(0));
    EXPECT_FALSE(copy->GetVCapped(1));
    EXPECT_EQ(copy->GetSurfaceDisplay(), 2);
    ASSERT_EQ(copy->GetControlPointsCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(copy->GetControlPoints()[i].IsExactlyEqual(patch.GetControlPoints()[i])) << i;
    }
    EXPECT_EQ(copy->GetNormalsCount(), 6);
    // The null the target had is gone; the source's patch and the copy remain.
    EXPECT_EQ(manager.GetNodeAttributeCount(), 2);

    copy->GetControlPoints()[0] = NZynVector4(9, 9, 9, 1);
    // Shrinks the copy to one point. The source must keep its 6, and the second Copy below has to
    // grow the grid again.
    copy->InitControlPoints(1, 4, 1, 4);
    EXPECT_EQ(patch.GetControlPointsCount(), 6);
    EXPECT_TRUE(patch.GetControlPoints()[0].IsExactlyEqual(NZynVector4(0, 0, 0, 1)));
    EXPECT_EQ(patch.GetUCount(), 3);

    // Copying onto a node that already has a patch reuses it.
    patch.SetStep(1, 1);
    target->Copy(*source);
    // The same address shows that the patch was assigned into and not replaced, so pointers to it
    // stay valid.
    EXPECT_EQ(target->GetNodeAttribute(), copy);
    EXPECT_EQ(copy->GetUStep(), 1);
    EXPECT_EQ(copy->GetControlPointsCount(), 6);
}

TEST(NZynPatchManagerTest, ManagerDeletedWithLivePatchesIsClean) {
    auto* manager = new NZynObjectManager;
    NZynPatch* attached = manager->CreatePatch();
    ASSERT_NE(attached, nullptr);
    attached->InitControlPoints(4, 0, 4, 0);
    attached->InitNormals();
    manager->CreateNode("Surface")->SetNodeAttribute(attached);
    // One patch hangs on a node and this one on none, yet both count, and both are left for the
    // manager's destructor. A missed or double delete would show only as a crash or a sanitizer
    // report, as nothing is asserted afterwards.
    NZynPatch* loose = manager->CreatePatch();
    ASSERT_NE(loose, nullptr);
    loose->InitControlPoints(2, 4, 3, 4);
    EXPECT_EQ(manager->GetNodeAttributeCount(), 2);
    delete manager;
}
