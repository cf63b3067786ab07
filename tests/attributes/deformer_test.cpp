// Tests of deformers: type from the text, naming through the manager, the holders' properties, the fields
// filled from a cluster and a cluster rebuilt from them, the registry's deformer operations, the one
// registration path, and destruction leaving no registry entry.
#include "attributes/cluster.h"
#include "attributes/deformer.h"
#include "attributes/light.h"
#include "attributes/marker.h"
#include "attributes/pose.h"
#include "attributes/skeleton.h"
#include "foundation/matrix.h"
#include "objectmodel/property.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"
#include "scene/sceneregistry.h"

#include "common/geometrychecks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zyn;

namespace {

using zyntest::MatricesNear;

// GoogleTest makes one fixture per test, so counts such as GetDeformerCount start at zero in each
// of them.
class DeformerTest : public ::testing::Test {
protected:
    NZynObjectManager manager;
};

TEST_F(DeformerTest, TypeTextAndNames) {
    // The type text is compared whole but without regard to case: "cLuStEr" gives type 2, while
    // "Cluster " with its trailing blank falls to type 1. The type picks the name prefix, a prefix
    // already present is not doubled, and an empty name becomes "Name".
    const struct {
        const char* name;
        const char* type;
        int expectedType;
        const char* fullName;
        const char* typeName;
    } rows[] = {
        {"Bone", "Cluster", 2, "SubDeformer::Bone", "Cluster"},
        {"Bone", "cLuStEr", 2, "SubDeformer::Bone", "Cluster"},
        {"Bone", "Cluster ", 1, "Deformer::Bone", "Skin"},
        {"Deformer::Mesh", "Skin", 1, "Deformer::Mesh", "Skin"},
        {"", "Skin", 1, "Deformer::Name", "Skin"},
    };
    for (const auto& row : rows) {
        // The type text is added to the message of a failing check, which tells the rows of the
        // loop apart.
        SCOPED_TRACE(row.type);
        // Two rows ask for a cluster named "Bone" and both get one, so names do not have to be
        // unique in the manager.
        NZynDeformer* deformer = manager.CreateDeformer(row.name, row.type);
        ASSERT_NE(deformer, nullptr);
        EXPECT_EQ(deformer->GetDeformerType(), row.expectedType);
        EXPECT_STREQ(deformer->GetName(), row.fullName);
        EXPECT_STREQ(deformer->GetTypeName(), row.typeName);
        EXPECT_EQ(deformer->GetTakeNodeCount(), 1);
        NStringList flags = deformer->GetTypeFlags();
        ASSERT_EQ(flags.GetCount(), 1);
        EXPECT_STREQ(flags.GetStringAt(0), "Deformer");
        EXPECT_EQ(deformer->GetLinkDeformAccuracy(), 50.0);
    }
    // A null name or a null type is refused without leaving anything behind: the count below is
    // still the five of the table.
    EXPECT_EQ(manager.CreateDeformer(nullptr, "Skin"), nullptr);
    EXPECT_EQ(manager.CreateDeformer("A", nullptr), nullptr);
    EXPECT_EQ(manager.GetDeformerCount(), 5);
}

TEST_F(DeformerTest, ClusterHolderHasTheTwoNodeLinks) {
    NZynDeformer* sub = manager.CreateDeformer("Bone", "Cluster");
    NZynDeformer* skin = manager.CreateDeformer("Skin", "Skin");
    NBlockArray<NProperty*> list(4);
    sub->CollectProperties(list);
    // Both the number and the order of the properties are fixed here, as the next lines read them
    // by position.
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_STREQ(list[0]->GetName(), "SrcModel");
    EXPECT_STREQ(list[1]->GetName(), "SrcModelReference");
    // Emptied first, so that the count of 0 below speaks for the skin alone and not for what the
    // sub-deformer left in the list.
    list.Clear();
    skin->CollectProperties(list);
    EXPECT_EQ(list.GetCount(), 0);
    // DeformerOf leads from a property holder back to its deformer. Given the holder of a node, as
    // at the end of this test, it answers null instead of treating it as one of its own.
    EXPECT_EQ(NZynDeformerProperties::DeformerOf(sub->GetProperties()), sub);
    EXPECT_TRUE(sub->GetProperties()->Is(NZynDeformer::GetDeformerPropertiesClassId()));
    NZynNode* node = manager.CreateNode("Model");
    EXPECT_EQ(NZynDeformerProperties::DeformerOf(node->GetProperties()), nullptr);
}

// Gives a cluster values that depend on the seed, so that mixed-up clusters or fields show. Seed
// 2, for example, yields link mode 2, indices 20 to 24 with weights 0.1 to 0.5, and a rotation of
// 20 about X.
void FillCluster(NZynCluster* cluster, int seed, bool parent) {
    // Seeds 1, 2 and 3 give the modes 1, 2 and 0, so the round trip below meets three different
    // modes.
    cluster->SetLinkMode(seed % 3);
    cluster->SetUserData(NString("Id"), NString("Data"));
    for (int i = 0; i < 5; ++i) {
        cluster->AddControlPointIndex(seed * 10 + i, 0.1 * (i + 1));
    }
    cluster->SetTransformTranslation(NZynVector4(seed, 2.0, 3.0, 0.0));
    cluster->SetTransformRotation(NZynVector4(10.0 * seed, 20.0, -30.0, 0.0));
    // The three scales differ, so exchanged axes would change the matrix. The link and associate
    // scalings are left at their reset values.
    cluster->SetTransformScaling(NZynVector4(1.0, 2.0, 0.5, 0.0));
    cluster->SetTransformLinkTranslation(NZynVector4(-1.0, seed, 0.0, 0.0));
    cluster->SetTransformLinkRotation(NZynVector4(0.0, 45.0, 5.0 * seed, 0.0));
    cluster->SetTransformAssociateModelTranslation(NZynVector4(7.0, 8.0, seed, 0.0));
    // The parent setters raise the parent flag whatever value they get, so a cluster without a
    // parent must not reach them at all.
    if (parent) {
        cluster->SetTransformParentTranslation(NZynVector4(0.5, 0.25, 0.125, 0.0));
        cluster->SetTransformParentRotation(NZynVector4(30.0, 0.0, 60.0, 0.0));
    }
}

TEST_F(DeformerTest, ClustersSurviveTheRoundTripThroughSubDeformers) {
    for (int seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        // Only the second round has a parent. The flag has to come through as false just as it
        // does as true.
        const bool parent = seed == 2;
        NZynCluster* source = manager.CreateCluster();
        FillCluster(source, seed, parent);
        NZynDeformer* sub = manager.CreateDeformer("Bone", "Cluster");
        // The path is cluster to sub-deformer to a new cluster. Whatever either direction drops or
        // mixes up shows in the comparison with the source.
        sub->SetFromCluster(source);
        EXPECT_EQ(sub->IsTransformParentSet(), parent);
        NZynCluster* back = manager.CreateCluster();
        back->SetFromDeformer(sub);
        EXPECT_EQ(back->GetLinkMode(), source->GetLinkMode());
        EXPECT_STREQ(back->GetUserDataID(), "Id");
        EXPECT_STREQ(back->GetUserData(), "Data");
        ASSERT_EQ(back->GetControlPointIndicesCount(), 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(back->GetControlPointIndices()[i], source->GetControlPointIndices()[i]);
            // Indices and weights are plain copies and compare exactly. The matrices below are
            // allowed 1e-9, because composing them from angles may round.
            EXPECT_EQ(back->GetControlPointWeights()[i], source->GetControlPointWeights()[i]);
        }
        EXPECT_EQ(back->IsTransformParentSet(), parent);
        EXPECT_TRUE(MatricesNear(back->GetTransformMatrix(), source->GetTransformMatrix(), 1e-9));
        EXPECT_TRUE(MatricesNear(back->GetTransformLinkMatrix(), source->GetTransformLinkMatrix(), 1e-9));
        EXPECT_TRUE(MatricesNear(back->GetTransformAssociateModelMatrix(),
                                 source->GetTransformAssociateModelMatrix(), 1e-9));
        // This holds for rounds without a parent too: both clusters then still have the identity
        // they started with.
        EXPECT_TRUE(MatricesNear(back->GetTransformParentMatrix(), source->GetTransformParentMatrix(), 1e-9));
    }
}

// Pairs over many blocks go both ways whole, and a later fill replaces the earlier pairs instead of adding to
// them.
TEST_F(DeformerTest, ManyPairsGoBothWaysAndARefillReplacesThem) {
    NZynCluster* large = manager.CreateCluster();
    for (int i = 0; i < 1000; ++i) {
        // The index is three times the position and the weight falls with it, so a pair that
        // moved, or a position stored in place of an index, is noticed.
        large->AddControlPointIndex(3 * i, 1.0 / (i + 1));
    }
    NZynCluster* small = manager.CreateCluster();
    // The indices 7 and 2 are not sorted; the checks below expect them in the order they were
    // added.
    small->AddControlPointIndex(7, 0.5);
    small->AddControlPointIndex(2, 0.25);
    NZynDeformer* sub = manager.CreateDeformer("Bone", "Cluster");
    NZynCluster* back = manager.CreateCluster();
    // The same sub-deformer and the same target go through 1000, 2 and again 1000 pairs. The small
    // fill after the large one would show a leftover tail, and the last one shows that the arrays
    // can grow again after shrinking.
    for (NZynCluster* source : {large, small, large}) {
        sub->SetFromCluster(source);
        back->SetFromDeformer(sub);
        const int count = source->GetControlPointIndicesCount();
        // The counts are asserted, not just expected, since the loop below indexes all four arrays
        // up to this count.
        ASSERT_EQ(sub->GetIndexCount(), count);
        ASSERT_EQ(sub->GetWeights().GetCount(), count);
        ASSERT_EQ(back->GetControlPointIndicesCount(), count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(sub->GetIndices()[i], source->GetControlPointIndices()[i]);
            EXPECT_EQ(sub->GetWeights()[i], source->GetControlPointWeights()[i]);
            EXPECT_EQ(back->GetControlPointIndices()[i], source->GetControlPointIndices()[i]);
            EXPECT_EQ(back->GetControlPointWeights()[i], source->GetControlPointWeights()[i]);
        }
    }
}

TEST_F(DeformerTest, SkinDeformersTakeNothingFromClustersAndGiveAResetCluster) {
    NZynCluster* source = manager.CreateCluster();
    FillCluster(source, 1, true);
    NZynDeformer* skin = manager.CreateDeformer("Skin", "Skin");
    // The source has link mode 1, five pairs and a parent, so each of the three checks below would
    // fail if a skin took anything over.
    skin->SetFromCluster(source);
    EXPECT_EQ(skin->GetIndexCount(), 0);
    EXPECT_EQ(skin->GetLinkMode(), 0);
    EXPECT_FALSE(skin->IsTransformParentSet());
    NZynCluster* back = manager.CreateCluster();
    // Filled beforehand so that the reset can be seen: pairs and parent flag must go although the
    // skin has nothing to put in their place.
    FillCluster(back, 2, true);
    back->SetFromDeformer(skin);
    EXPECT_EQ(back->GetControlPointIndicesCount(), 0);
    EXPECT_FALSE(back->IsTransformParentSet());
    // A sub-deformer from a cluster without parent: identity parent matrix, flag false.
    NZynCluster* plain = manager.CreateCluster();
    NZynDeformer* sub = manager.CreateDeformer("Bone", "Cluster");
    sub->SetFromCluster(plain);
    EXPECT_FALSE(sub->IsTransformParentSet());
    // The tolerance of 0.0 demands the exact identity, not merely something close to it.
    EXPECT_TRUE(MatricesNear(sub->GetTransformParentMatrix(), NZynMatrix(), 0.0));
}

TEST_F(DeformerTest, RegistryCountsByTypeAndOneRegistrationPath) {
    NZynScene* scene = manager.CreateScene();
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    NZynDeformer* skin = manager.CreateDeformer("Skin", "Skin");
    NZynDeformer* a = manager.CreateDeformer("A", "Cluster");
    NZynDeformer* b = manager.CreateDeformer("B", "Cluster");
    EXPECT_TRUE(skin->SetSceneRegistry(registry));
    // Registering again with the same registry succeeds but adds no reference, hence the count of
    // 1 below. AddDeformer, in contrast, counts each call.
    EXPECT_TRUE(skin->SetSceneRegistry(registry));
    EXPECT_EQ(registry->GetReferenceCount(RegistryListDeformer, skin), 1);
    a->SetSceneRegistry(registry);
    b->SetSceneRegistry(registry);
    EXPECT_EQ(registry->GetDeformerCount(), 3);
    EXPECT_EQ(registry->GetDeformerCount(1), 1);
    EXPECT_EQ(registry->GetDeformerCount(2), 2);
    EXPECT_EQ(registry->GetDeformerCount(3), 0);
    // With a type given, the index runs over the deformers of that type only: A is 0 and B is 1
    // among type 2, though the skin was registered before them.
    EXPECT_EQ(registry->GetDeformer(1, 2), b);
    EXPECT_EQ(registry->GetDeformer(0, 1), skin);
    // Index 2 would be valid without a type, but type 2 has just two entries, so the answer is
    // null.
    EXPECT_EQ(registry->GetDeformer(2, 2), nullptr);
    EXPECT_EQ(registry->GetDeformer(0, 3), nullptr);
    EXPECT_EQ(registry->GetDeformer(-1, 0), nullptr);
    EXPECT_EQ(registry->FindDeformer("SubDeformer::B"), b);
    // The search wants the full name with its prefix; the bare name given at creation does not
    // match.
    EXPECT_EQ(registry->FindDeformer("B"), nullptr);
    // Moving and leaving.
    NZynScene* other = manager.CreateScene();
    // A deformer belongs to one registry at a time: setting the new one takes the entry out of the
    // old one, whose count of type 2 drops from 2 to 1.
    a->SetSceneRegistry(other->GetSceneRegistry());
    EXPECT_EQ(registry->GetDeformerCount(2), 1);
    EXPECT_EQ(other->GetSceneRegistry()->GetDeformerCount(), 1);
    // Null means leaving the registry without entering another.
    a->SetSceneRegistry(nullptr);
    EXPECT_EQ(other->GetSceneRegistry()->GetDeformerCount(), 0);
    // Release codes.
    registry->AddDeformer(b);
    // B now holds two references, one from SetSceneRegistry and one from AddDeformer. The first
    // removal takes it from 2 to 1 and answers false with the in-use code, the second takes it to
    // 0 and answers true, and the third finds no entry.
    EXPECT_FALSE(registry->RemoveDeformer(b));
    EXPECT_EQ(registry->GetLastErrorID(), NZynSceneRegistry::ErrorDeformerInUse);
    EXPECT_TRUE(registry->RemoveDeformer(b));
    EXPECT_FALSE(registry->RemoveDeformer(b));
    EXPECT_EQ(registry->GetLastErrorID(), NZynSceneRegistry::ErrorDeformerNotFound);
}

TEST_F(DeformerTest, DestroyingADeformerRemovesItsEntryWhateverItsCount) {
    NZynScene* scene = manager.CreateScene();
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    NZynDeformer* twice = manager.CreateDeformer("Twice", "Cluster");
    NZynDeformer* kept = manager.CreateDeformer("Kept", "Cluster");
    twice->SetSceneRegistry(registry);
    // This raises the count to 2, so a destruction that gave back a single reference would leave
    // an entry pointing at a deleted deformer.
    registry->AddDeformer(twice);
    kept->SetSceneRegistry(registry);
    EXPECT_TRUE(manager.DestroyDeformer(twice));
    // The second call passes a pointer whose object is already gone. The manager no longer knows
    // it and answers false.
    EXPECT_FALSE(manager.DestroyDeformer(twice));
    ASSERT_EQ(registry->GetDeformerCount(), 1);
    EXPECT_EQ(registry->GetDeformer(0), kept);
    EXPECT_EQ(manager.GetDeformerCount(), 1);
    // The registry goes first: the deformer forgets it and its destruction touches nothing freed.
    manager.DestroyScene(scene, false);
    // The back pointer has to be null by now, because destroying the deformer next would otherwise
    // reach into the registry that went with its scene.
    EXPECT_EQ(kept->GetSceneRegistry(), nullptr);
    EXPECT_TRUE(manager.DestroyDeformer(kept));
}

TEST(DeformerLifetimeTest, ManagerDeletesDeformersStillRegistered) {
    // Allocated by hand so that the teardown happens inside the test body, with the scene, its
    // registry and a deformer counted twice still tied together.
    auto* manager = new NZynObjectManager();
    NZynScene* scene = manager->CreateScene();
    NZynDeformer* deformer = manager->CreateDeformer("Skin", "Skin");
    deformer->SetSceneRegistry(scene->GetSceneRegistry());
    scene->GetSceneRegistry()->AddDeformer(deformer);
    // No check follows: the test passes when this deletion comes through without crashing,
    // whichever of the linked objects goes first.
    delete manager;
}

} // namespace

namespace {

TEST(HolderClassTest, LightSkeletonMarkerPoseAndDeformerHoldersAnswerTheirClass) {
    NZynObjectManager manager;
    NZynDeformer* skin = manager.CreateDeformer("Skin", "Skin");
    EXPECT_TRUE(skin->GetProperties()->Is(NZynDeformer::GetDeformerPropertiesClassId()));
    // A holder also answers to its base class, so the class test follows the inheritance chain and
    // is not a plain comparison of ids.
    EXPECT_TRUE(skin->GetProperties()->Is(NZynPropertyHandler::ClassIndex()));
    EXPECT_STREQ(NZynLightProperties::classIdRecord.className, "NZynLightProperties");
    EXPECT_TRUE(manager.CreateLight()->GetProperties()->Is(NZynLightProperties::ClassIndex()));
    EXPECT_TRUE(manager.CreateSkeleton()->GetProperties()->Is(NZynSkeletonProperties::ClassIndex()));
    EXPECT_TRUE(manager.CreateMarker()->GetProperties()->Is(NZynMarkerProperties::ClassIndex()));
    EXPECT_TRUE(manager.CreatePose("P", 1)->GetProperties()->Is(NZynPoseProperties::ClassIndex()));
    // The counterpart to the checks above: light and marker holders are siblings, and one must not
    // pass as the other.
    EXPECT_FALSE(manager.CreateLight()->GetProperties()->Is(NZynMarkerProperties::ClassIndex()));
}

} // namespace

namespace {

TEST(SceneDeformersTest, DestroyAllDeformersEmptiesTheRegistryAlsoWithADeformerAddedTwice) {
    NZynObjectManager manager;
    NZynScene* scene = manager.CreateScene();
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    NZynDeformer* skin = manager.CreateDeformer("Skin", "Skin");
    NZynDeformer* a = manager.CreateDeformer("A", "Cluster");
    NZynDeformer* b = manager.CreateDeformer("B", "Cluster");
    // Never given to the registry, this one shows that the scene destroys its own deformers and
    // not all those of the manager.
    NZynDeformer* outside = manager.CreateDeformer("Outside", "Cluster");
    skin->SetSceneRegistry(registry);
    a->SetSceneRegistry(registry);
    b->SetSceneRegistry(registry);
    registry->AddDeformer(a);
    registry->AddDeformer(a);
    // One reference comes from SetSceneRegistry and two from AddDeformer. The assertion makes sure
    // the entry really is counted more than once before the scene clears it.
    ASSERT_EQ(registry->GetReferenceCount(RegistryListDeformer, a), 3);
    scene->DestroyAllDeformers();
    EXPECT_EQ(registry->GetDeformerCount(), 0);
    // Four were made and the three registered ones are gone. Asserted because the next line reads
    // entry 0.
    ASSERT_EQ(manager.GetDeformerCount(), 1);
    EXPECT_EQ(manager.GetDeformer(0), outside);
    // Nothing left: a second call changes nothing.
    scene->DestroyAllDeformers();
    EXPECT_EQ(manager.GetDeformerCount(), 1);
}

} // namespace
