// Clusters: reset values, link and associate model by weak reference, user data, decomposed transforms,
// index and weight pairs, copies.
#include "attributes/cluster.h"

#include "scene/node.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

#include <climits>

using namespace zyn;

namespace {

// GoogleTest builds a fresh fixture for each test, so the manager starts empty and nodes made by
// one test are unknown to the next.
class NZynClusterTest : public ::testing::Test {
protected:
    // The clusters in these tests are locals of the test body, so they are destroyed before this
    // member and before the nodes they refer to.
    NZynObjectManager manager;
};

} // namespace

TEST_F(NZynClusterTest, NewClusterComposesIdentitiesAndAdditiveMode) {
    NZynCluster cluster;
    EXPECT_EQ(cluster.GetLinkMode(), ClusterLinkAdditive);
    EXPECT_EQ(cluster.GetLink(), nullptr);
    EXPECT_FALSE(cluster.IsTransformParentSet());
    const NZynMatrix identity;
    EXPECT_EQ(cluster.GetTransformMatrix(), identity);
    EXPECT_EQ(cluster.GetTransformLinkMatrix(), identity);
    EXPECT_EQ(cluster.GetTransformAssociateModelMatrix(), identity);
    EXPECT_EQ(cluster.GetTransformParentMatrix(), identity);
    // The w component matters here: after a reset both vectors hold 1.0 there, while parts split
    // from a matrix come back with 0.0, as MatricesSplitIntoPartsAndComposeBack shows.
    EXPECT_TRUE(cluster.GetTransformScaling().IsExactlyEqual(NZynVector4(1.0, 1.0, 1.0, 1.0)));
    EXPECT_TRUE(cluster.GetTransformLinkTranslation().IsExactlyEqual(NZynVector4(0.0, 0.0, 0.0, 1.0)));
    EXPECT_EQ(cluster.GetControlPointIndicesCount(), 0);
}

TEST_F(NZynClusterTest, NegativeIndexIsIgnoredAndZeroWeightIsKept) {
    NZynCluster cluster;
    // A negative index drops the whole pair, weight included, so the count stays 0 and nothing
    // shifts the pairs added next.
    cluster.AddControlPointIndex(-1, 0.5);
    EXPECT_EQ(cluster.GetControlPointIndicesCount(), 0);
    cluster.AddControlPointIndex(3, 0.0);
    // The same index a second time is neither merged nor replaced: 3 with 0.0 and 3 with 0.75 stay
    // two pairs, in the order they were added.
    cluster.AddControlPointIndex(3, 0.75);
    ASSERT_EQ(cluster.GetControlPointIndicesCount(), 2);
    EXPECT_EQ(cluster.GetControlPointIndices()[0], 3);
    EXPECT_EQ(cluster.GetControlPointWeights()[0], 0.0);
    EXPECT_EQ(cluster.GetControlPointWeights()[1], 0.75);
}

TEST_F(NZynClusterTest, NullLinkKeepsThePreviousOneAndNullAssociateClearsIt) {
    NZynNode* bone = manager.CreateNode("Bone");
    NZynNode* other = manager.CreateNode("Other");
    NZynCluster cluster;
    cluster.SetLink(bone);
    // Null is no way to unlink a cluster: the call changes neither the pointer nor the stored
    // name. The associate model below behaves the other way round.
    cluster.SetLink(nullptr);
    EXPECT_EQ(cluster.GetLink(), bone);
    EXPECT_STREQ(cluster.GetLinkName(), "Model::Bone");
    cluster.SetAssociateModel(other);
    EXPECT_EQ(cluster.GetAssociateModel(), other);
    EXPECT_STREQ(cluster.GetAssociateModelName(), "Model::Other");
    // Here null does clear. The name becomes an empty string and not a null pointer, which
    // EXPECT_STREQ would tell apart.
    cluster.SetAssociateModel(nullptr);
    EXPECT_EQ(cluster.GetAssociateModel(), nullptr);
    EXPECT_STREQ(cluster.GetAssociateModelName(), "");
}

TEST_F(NZynClusterTest, AssociateNameIsRefreshedAndLinkNameIsNot) {
    NZynNode* bone = manager.CreateNode("Bone");
    NZynNode* other = manager.CreateNode("Other");
    NZynCluster cluster;
    cluster.SetLink(bone);
    cluster.SetAssociateModel(other);
    // Both nodes are renamed after they were handed over. The link name is the text stored by
    // SetLink, so it stays "Model::Bone"; the associate name follows the living node and turns
    // into "Model::Hand".
    bone->SetName("Arm");
    other->SetName("Hand");
    EXPECT_STREQ(cluster.GetLinkName(), "Model::Bone");
    EXPECT_STREQ(cluster.GetAssociateModelName(), "Model::Hand");
}

TEST_F(NZynClusterTest, DestroyedLinkReadsAsNullWithItsNameKept) {
    NZynNode* bone = manager.CreateNode("Bone");
    NZynNode* helper = manager.CreateNode("Helper");
    NZynCluster cluster;
    cluster.SetLink(bone);
    cluster.SetAssociateModel(helper);
    ASSERT_TRUE(manager.DestroyNode(bone, true));
    ASSERT_TRUE(manager.DestroyNode(helper, true));
    // A node made afterwards may take the freed memory; it must not read as the link.
    NZynNode* later = manager.CreateNode("Later");
    // The check also puts the new node to use, so the reads below run while another node is alive
    // in the manager.
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(cluster.GetLink(), nullptr);
    EXPECT_STREQ(cluster.GetLinkName(), "Model::Bone");
    EXPECT_EQ(cluster.GetAssociateModel(), nullptr);
    // Although this name follows renames while the node lives, it must outlast the node too, so
    // the last known text has to be held by the cluster itself.
    EXPECT_STREQ(cluster.GetAssociateModelName(), "Model::Helper");
}

TEST_F(NZynClusterTest, ParentMatrixMarksTheParentAndResetClearsIt) {
    NZynCluster cluster;
    // An identity matrix is passed on purpose: the flag records that a parent was set and does not
    // depend on the value, which here equals the default.
    cluster.SetTransformParentMatrix(NZynMatrix());
    EXPECT_TRUE(cluster.IsTransformParentSet());
    cluster.Reset();
    EXPECT_FALSE(cluster.IsTransformParentSet());
    // Setting one part of the parent transform is enough to raise the flag; no full matrix is
    // needed.
    cluster.SetTransformParentScaling(NZynVector4(2.0, 2.0, 2.0, 1.0));
    EXPECT_TRUE(cluster.IsTransformParentSet());
    cluster.SetTransformLinkMatrix(NZynMatrix());
    cluster.Reset();
    EXPECT_FALSE(cluster.IsTransformParentSet());
}

TEST_F(NZynClusterTest, MatricesSplitIntoPartsAndComposeBack) {
    // The parts go in as translation, rotation in degrees and scaling, each with w 1.0. The scales
    // are positive and the middle angle of 20 is far from 90 degrees, where Euler angles stop
    // being unique, so the split has one plain answer.
    const NZynMatrix m(NZynVector4(1.0, 2.0, 3.0, 1.0), NZynVector4(10.0, 20.0, 30.0, 1.0),
                       NZynVector4(2.0, 3.0, 4.0, 1.0));
    NZynCluster cluster;
    cluster.SetTransformMatrix(m);
    cluster.SetTransformLinkMatrix(m);
    cluster.SetTransformAssociateModelMatrix(m);
    cluster.SetTransformParentMatrix(m);
    EXPECT_EQ(cluster.GetTransformTranslation(), NZynVector4(1.0, 2.0, 3.0, 0.0));
    EXPECT_EQ(cluster.GetTransformRotation(), NZynVector4(10.0, 20.0, 30.0, 0.0));
    EXPECT_EQ(cluster.GetTransformScaling(), NZynVector4(2.0, 3.0, 4.0, 0.0));
    // The w of 1.0 given to the scaling is not carried along: a part read back after a matrix was
    // set has 0.0.
    EXPECT_EQ(cluster.GetTransformScaling()[3], 0.0);
    EXPECT_EQ(cluster.GetTransformMatrix(), m);
    EXPECT_EQ(cluster.GetTransformLinkMatrix(), m);
    EXPECT_EQ(cluster.GetTransformAssociateModelMatrix(), m);
    EXPECT_EQ(cluster.GetTransformParentMatrix(), m);
}

TEST_F(NZynClusterTest, UserDataIsFoundByIdIgnoringCase) {
    NZynCluster cluster;
    cluster.SetUserData("Weights", "smooth");
    EXPECT_STREQ(cluster.GetUserDataByID("weights"), "smooth");
    // A prefix of the stored id is no match, only the whole id is. A miss answers an empty string,
    // not null.
    EXPECT_STREQ(cluster.GetUserDataByID("Weight"), "");
    // Case is ignored in the search only; the id itself is returned as it was written.
    EXPECT_STREQ(cluster.GetUserDataID(), "Weights");
}

TEST_F(NZynClusterTest, CopyTakesEverythingAndStaysIndependent) {
    NZynNode* bone = manager.CreateNode("Bone");
    NZynCluster source;
    source.SetLink(bone);
    source.SetLinkMode(ClusterLinkTotal1);
    source.SetUserData("id", "data");
    source.SetTransformLinkTranslation(NZynVector4(5.0, 6.0, 7.0, 1.0));
    source.SetTransformParentRotation(NZynVector4(0.0, 90.0, 0.0, 1.0));
    for (int i = 0; i < 600; ++i) {
        source.AddControlPointIndex(i, i * 0.001);
    }
    NZynCluster copy;
    // The target holds a pair of its own beforehand. Copy must replace it: appending would give
    // 601 pairs below instead of 600.
    copy.AddControlPointIndex(99, 1.0);
    copy.Copy(source);
    EXPECT_EQ(copy.GetLink(), bone);
    EXPECT_EQ(copy.GetLinkMode(), ClusterLinkTotal1);
    EXPECT_STREQ(copy.GetUserData(), "data");
    // The flag was raised in the source by the rotation setter alone and has to travel with the
    // transform.
    EXPECT_TRUE(copy.IsTransformParentSet());
    EXPECT_TRUE(copy.GetTransformLinkTranslation().IsExactlyEqual(NZynVector4(5.0, 6.0, 7.0, 1.0)));
    ASSERT_EQ(copy.GetControlPointIndicesCount(), 600);
    EXPECT_EQ(copy.GetControlPointIndices()[599], 599);
    // Exact comparison is fine because both sides multiply the same 599 by the same 0.001 and so
    // round alike.
    EXPECT_EQ(copy.GetControlPointWeights()[599], 599 * 0.001);
    // Growing the copy must leave the source at 600, which shows that the two do not share their
    // arrays.
    copy.AddControlPointIndex(1000, 1.0);
    EXPECT_EQ(source.GetControlPointIndicesCount(), 600);
}

TEST_F(NZynClusterTest, KeepingIndicesBelowALimitKeepsPairsTogether) {
    NZynCluster cluster;
    const int indices[] = {0, 5, 2, 9, 4};
    for (int i : indices) {
        // Each weight is ten times its index, so a weight that ends up beside the wrong index is
        // seen at once.
        cluster.AddControlPointIndex(i, i * 10.0);
    }
    // The limit itself is excluded: 5 and 9 go, while 0, 2 and 4 stay in their order with weights
    // 0, 20 and 40.
    cluster.KeepControlPointIndicesBelow(5);
    ASSERT_EQ(cluster.GetControlPointIndicesCount(), 3);
    EXPECT_EQ(cluster.GetControlPointIndices()[1], 2);
    EXPECT_EQ(cluster.GetControlPointWeights()[1], 20.0);
    EXPECT_EQ(cluster.GetControlPointIndices()[2], 4);
    EXPECT_EQ(cluster.GetControlPointWeights()[2], 40.0);
}

// Room made ahead keeps the pairs and lets that many more in without growth; the room left over goes back
// down to the blocks the pairs need. Counts that cannot be had are refused.
TEST_F(NZynClusterTest, RoomAheadKeepsPairsAndGoesBackUnused) {
    NZynCluster cluster;
    for (int i = 0; i < 300; ++i) {
        cluster.AddControlPointIndex(i, 0.5 * i);
    }
    // The argument counts further pairs, not a total: 300 held plus 5000 asked for gives the 5300
    // expected of both arrays.
    ASSERT_TRUE(cluster.ReserveControlPointIndices(5000));
    EXPECT_GE(cluster.GetControlPointIndexArray().GetCapacity(), 5300);
    EXPECT_GE(cluster.GetControlPointWeightArray().GetCapacity(), 5300);
    EXPECT_FALSE(cluster.ReserveControlPointIndices(-1));
    // With 300 pairs already held, the total would exceed what an int can count, so the request
    // has to be refused and not wrapped around.
    EXPECT_FALSE(cluster.ReserveControlPointIndices(INT_MAX));
    // Taken after the reservation, since that call may itself move the pairs. From here on the
    // address has to hold.
    const int* before = cluster.GetControlPointIndices();
    for (int i = 300; i < 5300; ++i) {
        cluster.AddControlPointIndex(i, 0.5 * i);
    }
    EXPECT_EQ(cluster.GetControlPointIndices(), before); // no growth moved the pairs
    // Ten pairs beyond the reserved 5300 may force growth, and that leaves room over for the
    // release to give back.
    for (int i = 5300; i < 5310; ++i) {
        cluster.AddControlPointIndex(i, 0.5 * i);
    }
    cluster.ReleaseUnusedControlPointRoom();
    // Less than 256 spare entries may remain, so the capacity has to lie below 5566.
    EXPECT_LT(cluster.GetControlPointIndexArray().GetCapacity(), 5310 + 256);
    EXPECT_LT(cluster.GetControlPointWeightArray().GetCapacity(), 5310 + 256);
    ASSERT_EQ(cluster.GetControlPointIndicesCount(), 5310);
    // Indices and weights sit in two separate arrays, so their counts are checked apart before
    // both are read in step.
    ASSERT_EQ(cluster.GetControlPointWeightArray().GetCount(), 5310);
    for (int i = 0; i < 5310; ++i) {
        ASSERT_EQ(cluster.GetControlPointIndices()[i], i);
        ASSERT_EQ(cluster.GetControlPointWeights()[i], 0.5 * i);
    }
    // Room that no pair took goes back whole.
    NZynCluster unused;
    ASSERT_TRUE(unused.ReserveControlPointIndices(1000));
    unused.ReleaseUnusedControlPointRoom();
    EXPECT_EQ(unused.GetControlPointIndexArray().GetCapacity(), 0);
    EXPECT_EQ(unused.GetControlPointWeightArray().GetCapacity(), 0);
    EXPECT_EQ(unused.GetControlPointIndicesCount(), 0);
}
