// Tests of bind and rest poses: records and their checks within one pose and across the bind poses that the
// manager's scenes list, the look-ups over every scene, the read-only identity out of range, and their life
// through the object manager and the scenes' pose lists.
#include "attributes/pose.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zyn;

namespace {

// Puts x in row 3, column 0 and leaves the rest as constructed. Matrices for different x thus
// differ in a single element, by whole units in these tests and so far beyond the match tolerance.
NZynMatrix44 Translation(double x) {
    NZynMatrix44 m;
    m.Set(3, 0, x);
    return m;
}

// Compares the sixteen elements without a tolerance, since the fallback matrix should be an exact
// identity and not a computed one.
bool IsIdentity(const NZynMatrix44* m) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (m->Get(r, c) != (r == c ? 1.0 : 0.0)) {
                return false;
            }
        }
    }
    return true;
}

class PoseTest : public ::testing::Test {
protected:
    // The framework builds a new fixture for each test, so pose counts and scene lists start out
    // empty.
    NZynObjectManager manager;
};

TEST_F(PoseTest, ManagerNamesListsAndFindsPoses) {
    NZynPose* bind = manager.CreatePose("Model::Bind", 1);
    NZynPose* rest = manager.CreatePose("Rest", 0);
    ASSERT_NE(bind, nullptr);
    ASSERT_NE(rest, nullptr);
    // The given prefix is replaced: Model::Bind becomes Pose::Bind, and a bare Rest becomes
    // Pose::Rest. Look-up needs the full stored name, which is why plain Rest finds nothing below.
    EXPECT_STREQ(bind->GetName(), "Pose::Bind");
    EXPECT_TRUE(bind->IsBindPose());
    EXPECT_FALSE(rest->IsBindPose());
    EXPECT_STREQ(bind->GetTypeName(), "BindPose");
    EXPECT_STREQ(rest->GetTypeName(), "RestPose");
    EXPECT_EQ(bind->GetTypeFlags().GetCount(), 0);
    EXPECT_EQ(bind->GetObjectKind(), ObjectKindPose);
    EXPECT_EQ(bind->GetTakeNodeCount(), 0);
    EXPECT_EQ(manager.GetPoseCount(), 2);
    EXPECT_EQ(manager.GetPose(1), rest);
    EXPECT_EQ(manager.FindPoseByName("Pose::Rest"), rest);
    EXPECT_EQ(manager.FindPoseByName("Rest"), nullptr);
    EXPECT_EQ(manager.FindPoseByName(nullptr), nullptr);
}

TEST_F(PoseTest, AddKeepsOneRecordPerNameAndRefusesAnotherMatrix) {
    NZynPose* pose = manager.CreatePose("P", 0);
    const NZynMatrix44 m = Translation(1.0);
    EXPECT_EQ(pose->Add("Model::A", &m, false), 0);
    EXPECT_EQ(pose->Add("Model::B", &m, true), 1);
    // Add returns the index of the record, or -1 on refusal. A repeated name with a matching
    // matrix returns the existing index, and its flag is ignored: record 0 stays non-local
    // although true is passed here.
    EXPECT_EQ(pose->Add("Model::A", &m, true), 0);
    EXPECT_EQ(pose->GetCount(), 2);
    EXPECT_FALSE(pose->IsLocalMatrix(0));
    EXPECT_TRUE(pose->IsLocalMatrix(1));
    // The rows bracket the tolerance: a difference of 9e-7 still matches, one of 2e-6 does not.
    // The negative row shows that the size of the difference counts, not its sign.
    const struct {
        double delta;
        int expected;
    } rows[] = {{1e-7, 0}, {-9e-7, 0}, {1e-3, -1}, {2e-6, -1}};
    for (const auto& row : rows) {
        // Steps of 5 visit elements 0, 5, 10 and 15, the diagonal, so the check must look beyond
        // the first or last element.
        for (int element = 0; element < 16; element += 5) {
            NZynMatrix44 other = m;
            static_cast<double*>(other)[element] += row.delta;
            EXPECT_EQ(pose->Add("Model::A", &other, false), row.expected) << row.delta << " " << element;
        }
    }
    // Comparisons with NaN are false, so a check that only asks whether the difference exceeds the
    // tolerance would accept this matrix. It must be refused.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    NZynMatrix44 withNan = m;
    static_cast<double*>(withNan)[2] = nan;
    EXPECT_EQ(pose->Add("Model::A", &withNan, false), -1);
    EXPECT_EQ(pose->Add(nullptr, &m, false), -1);
    EXPECT_EQ(pose->Add("Model::C", nullptr, false), -1);
    EXPECT_EQ(pose->GetCount(), 2);
}

TEST_F(PoseTest, BindPosesOfTheManagersScenesShareOneMatrixPerNode) {
    NZynScene* first = manager.CreateScene();
    NZynScene* second = manager.CreateScene();
    NZynPose* a = manager.CreatePose("A", 1);
    NZynPose* b = manager.CreatePose("B", 1);
    NZynPose* unlisted = manager.CreatePose("Unlisted", 1);
    NZynPose* restA = manager.CreatePose("RestA", 0);
    NZynPose* restB = manager.CreatePose("RestB", 0);
    // The cross check reaches a pose through a scene's list, so the listing has to come before the
    // Add calls. Placing a and b in different scenes shows that the check spans scenes.
    first->AddPose(a);
    second->AddPose(b);
    first->AddPose(restA);
    second->AddPose(restB);
    const NZynMatrix44 one = Translation(1.0);
    const NZynMatrix44 two = Translation(2.0);
    ASSERT_EQ(a->Add("Model::Arm", &one, false), 0);
    EXPECT_EQ(b->Add("Model::Arm", &two, false), -1);
    EXPECT_EQ(b->Add("Model::Arm", &one, false), 0);
    // Rest poses take part in no cross check.
    ASSERT_EQ(restA->Add("Model::Arm", &one, false), 0);
    EXPECT_EQ(restB->Add("Model::Arm", &two, false), 0);
    // An unlisted bind pose consults the listed ones, but no listed pose consults it.
    EXPECT_EQ(unlisted->Add("Model::Arm", &two, false), -1);
    EXPECT_EQ(unlisted->Add("Model::Leg", &two, false), 0);
    // The unlisted pose already holds another matrix for Model::Leg, yet this is accepted as the
    // second record of a.
    EXPECT_EQ(a->Add("Model::Leg", &one, false), 1);
    NZynPose* c = manager.CreatePose("C", 1);
    first->AddPose(c);
    EXPECT_EQ(c->Add("Model::Arm", &one, false), 0);
    // A bind pose's own records do not count as another pose's.
    EXPECT_EQ(a->Add("Model::Arm", &one, false), 0);
}

TEST_F(PoseTest, RecordAccessOutOfRangeAndRenames) {
    NZynPose* pose = manager.CreatePose("P", 1);
    const NZynMatrix44 m = Translation(4.0);
    pose->Add("Model::A", &m, false);
    pose->Add("Model::B", &m, false);
    // With two records, -1 and 2 lie just outside the range on either side. Callers get a usable
    // identity there, not null.
    EXPECT_TRUE(IsIdentity(pose->GetMatrix(-1)));
    EXPECT_TRUE(IsIdentity(pose->GetMatrix(2)));
    EXPECT_EQ(pose->GetMatrix(1)->Get(3, 0), 4.0);
    EXPECT_STREQ(pose->GetNodeName(5), "");
    EXPECT_FALSE(pose->IsLocalMatrix(-1));
    EXPECT_EQ(pose->SetNodeName(0, ""), nullptr);
    EXPECT_STREQ(pose->GetNodeName(0), "Model::A");
    EXPECT_EQ(pose->SetNodeName(9, "X"), nullptr);
    // A null name changes nothing and returns the current one, whereas an empty name or a bad
    // index returns null. The assertion guards the dereferences that follow.
    ASSERT_NE(pose->SetNodeName(0, nullptr), nullptr);
    EXPECT_STREQ(*pose->SetNodeName(0, nullptr), "Model::A");
    EXPECT_STREQ(*pose->SetNodeName(0, "Model::C"), "Model::C");
    EXPECT_EQ(pose->Find("Model::A"), -1);
    EXPECT_EQ(pose->Find("Model::C"), 0);
    EXPECT_EQ(pose->Find("model::c"), -1);
    // Removal: out of range nothing; otherwise later records move down and stay findable.
    pose->Remove(7);
    EXPECT_EQ(pose->GetCount(), 2);
    // Record 0 is Model::C by now and Model::B is record 1; after the removal Model::B must be
    // found at 0.
    pose->Remove(0);
    EXPECT_EQ(pose->GetCount(), 1);
    EXPECT_EQ(pose->Find("Model::B"), 0);
    EXPECT_EQ(pose->Find("Model::C"), -1);
    const NZynMatrix44 other = Translation(5.0);
    // Removal also forgets the matrix: Model::C was stored with 4.0, but 5.0 is now accepted as a
    // new record at the end.
    EXPECT_EQ(pose->Add("Model::C", &other, false), 1);
}

TEST_F(PoseTest, FindPoseNodesWalksEveryScenesPosesByKind) {
    NZynScene* first = manager.CreateScene();
    NZynScene* second = manager.CreateScene();
    NZynPose* bind = manager.CreatePose("Bind", 1);
    NZynPose* rest = manager.CreatePose("Rest", 0);
    NZynPose* other = manager.CreatePose("Other", 1);
    first->AddPose(bind);
    first->AddPose(rest);
    second->AddPose(other);
    // The same matrix goes into each pose, otherwise the bind pose check would refuse Model::Y in
    // the second scene.
    const NZynMatrix44 m;
    bind->Add("Model::X", &m, false);
    bind->Add("Model::Y", &m, false);
    rest->Add("Model::Y", &m, false);
    other->Add("Model::Y", &m, false);

    NBlockArray<NZynPose*> poses(4);
    NBlockArray<int> indices(4);
    // Results follow scene order, then each scene's list order. The arrays run in parallel:
    // indices[0] is 1 because Model::Y is the second record of bind.
    EXPECT_TRUE(NZynPose::FindPoseNodes(&manager, "Model::Y", poses, indices));
    ASSERT_EQ(poses.GetCount(), 3);
    EXPECT_EQ(poses[0], bind);
    EXPECT_EQ(indices[0], 1);
    EXPECT_EQ(poses[1], rest);
    EXPECT_EQ(poses[2], other);
    // The searches append to the arrays, so both are emptied between calls to keep them in step.
    poses.Clear();
    indices.Clear();
    EXPECT_TRUE(NZynPose::FindBindPoseNodes(&manager, "Model::Y", poses, indices));
    EXPECT_EQ(poses.GetCount(), 2);
    poses.Clear();
    indices.Clear();
    EXPECT_TRUE(NZynPose::FindRestPoseNodes(&manager, "Model::Y", poses, indices));
    ASSERT_EQ(poses.GetCount(), 1);
    EXPECT_EQ(poses[0], rest);
    // Model::X exists only in a bind pose, so the rest search fails. A failed search, like a null
    // name, leaves the earlier result in place, as the final count of 1 shows.
    EXPECT_FALSE(NZynPose::FindRestPoseNodes(&manager, "Model::X", poses, indices));
    EXPECT_FALSE(NZynPose::FindPoseNodes(&manager, nullptr, poses, indices));
    EXPECT_EQ(poses.GetCount(), 1);
}

TEST_F(PoseTest, DestroyingAPoseTakesItOutOfTheScenes) {
    NZynScene* scene = manager.CreateScene();
    NZynPose* pose = manager.CreatePose("P", 1);
    NZynPose* kept = manager.CreatePose("Q", 1);
    scene->AddPose(pose);
    scene->AddPose(kept);
    EXPECT_TRUE(manager.DestroyPose(pose));
    EXPECT_FALSE(manager.DestroyPose(pose));
    // The remaining pose moves down to index 0 of the scene's list. The assertion stops the test
    // before GetPose if the count is wrong.
    ASSERT_EQ(scene->GetPoseCount(), 1);
    EXPECT_EQ(scene->GetPose(0), kept);
    EXPECT_EQ(manager.GetPoseCount(), 1);
    // A later bind-pose check walks the scene's list without the freed pose.
    const NZynMatrix44 m;
    EXPECT_EQ(kept->Add("Model::A", &m, false), 0);
}

} // namespace
