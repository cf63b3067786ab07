// Tests of the node transforms: pivot-set global matrices, the default-take and current-take caches and
// what makes them stale, the stamped evaluation records, the writes back to defaults and curves, and the
// copies between properties, pivot set 0 and the limits.
#include "animation/fcurve.h"
#include "foundation/matrix.h"
#include "nodecurves.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/takenode.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace zyn;

namespace {

NFCurve* TakeCurve(NZynNode* node, NZynTakeChannel channel) {
    return node->GetCurrentTakeNode()->GetNamedCurve(channel);
}

TEST(NodeTransformTest, PivotSetsInReferenceStateGiveTheProductOfDefaultLocals) {
    NZynObjectManager manager;
    NZynNode* root = manager.CreateNode("Root");
    NZynNode* child = manager.CreateNode("Child");
    ASSERT_TRUE(root->AddChild(child));
    root->SetDefaultT(NZynVector4(1, 2, 3, 0));
    root->SetDefaultR(NZynVector4(10, 20, 30, 0));
    child->SetDefaultT(NZynVector4(4, 0, -1, 0));
    child->SetDefaultR(NZynVector4(0, 45, 0, 0));
    child->SetDefaultS(NZynVector4(2, 2, 2, 0));
    // The pivots are ignored in state 1, whatever they hold.
    child->SetRotationPivot(0, NZynVector4(5, 5, 5, 0));
    const NZynMatrix expected = root->GetDefaultLocalMatrix() * child->GetDefaultLocalMatrix();
    NZynMatrix cached;
    cached = static_cast<const double*>(child->GetGlobalMatrixFromCache(0, false));
    EXPECT_TRUE(cached == expected);
    EXPECT_TRUE(expected == child->GetDefaultGlobalMatrix());
}

TEST(NodeTransformTest, RotationPivotInForceShiftsTheGlobalTranslation) {
    NZynObjectManager manager;
    NZynNode* root = manager.CreateNode("Root");
    root->SetDefaultT(NZynVector4(10, 20, 30, 0));
    root->SetPivotState(0, PivotStateActive);
    root->SetRotationPivot(0, NZynVector4(1, 2, 3, 0));
    NZynVector4 t;
    root->GetGlobalTFromCache(t, 0, false);
    ExpectVector(t, 11, 22, 33);
    EXPECT_EQ(t[3], 0.0);
    // Setters never clear the cache: without force the old matrix stays.
    root->SetRotationPivot(0, NZynVector4(0, 0, 0, 0));
    root->GetGlobalTFromCache(t, 0, false);
    ExpectVector(t, 11, 22, 33);
    root->GetGlobalTFromCache(t, 0, true);
    ExpectVector(t, 10, 20, 30);
    // Set 1 is its own cache.
    root->GetGlobalTFromCache(t, 1, false);
    ExpectVector(t, 10, 20, 30);
}

TEST(NodeTransformTest, AnglesAndScalesFromTheCache) {
    struct Case {
        NZynVector4 r;
        NZynVector4 s;
        double angles[3];
        double scales[3];
    };
    // Rows (0,0,1),(0,1,0),(-1,0,0) and (0,0,-1),(0,1,0),(1,0,0); a negative scale on one axis.
    const Case cases[] = {
        {NZynVector4(0, -90, 0, 0), NZynVector4(1, 1, 1, 0), {0, -90, 0}, {1, 1, 1}},
        {NZynVector4(0, 90, 0, 0), NZynVector4(1, 1, 1, 0), {0, 90, 0}, {1, 1, 1}},
        {NZynVector4(0, 0, 0, 0), NZynVector4(2, -3, 4, 0), {180, 0, -180}, {-2, -3, -4}},
    };
    for (const Case& c : cases) {
        NZynObjectManager manager;
        NZynNode* node = manager.CreateNode("N");
        node->SetDefaultR(c.r);
        node->SetDefaultS(c.s);
        NZynVector4 r;
        NZynVector4 s;
        node->GetGlobalRFromCache(r, 0, true);
        node->GetGlobalSFromCache(s, 0, false);
        ExpectVector(r, c.angles[0], c.angles[1], c.angles[2]);
        ExpectVector(s, c.scales[0], c.scales[1], c.scales[2]);
    }
    // The first matrix of the pair, row by row.
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("N");
    node->SetDefaultR(NZynVector4(0, -90, 0, 0));
    const double* m = node->GetGlobalMatrixFromCache(0, true);
    EXPECT_NEAR(m[2], 1.0, 1e-12);
    EXPECT_NEAR(m[5], 1.0, 1e-12);
    EXPECT_NEAR(m[8], -1.0, 1e-12);
}

TEST(NodeTransformTest, DefaultCachesSeeDefaultChangesKeyEditsReparentsAndAncestors) {
    NZynObjectManager manager;
    NZynNode* a = manager.CreateNode("A");
    NZynNode* b = manager.CreateNode("B");
    NZynNode* c = manager.CreateNode("C");
    ASSERT_TRUE(a->AddChild(b));
    ASSERT_TRUE(b->AddChild(c));
    c->SetDefaultT(NZynVector4(1, 0, 0, 0));
    ExpectVector(c->GetDefaultGlobalMatrix().GetT(), 1, 0, 0);
    // A default T change of the node itself.
    c->SetDefaultT(NZynVector4(2, 0, 0, 0));
    ExpectVector(c->GetDefaultLocalMatrix().GetT(), 2, 0, 0);
    ExpectVector(c->GetDefaultGlobalMatrix().GetT(), 2, 0, 0);
    // An ancestor's change.
    a->SetDefaultT(NZynVector4(0, 5, 0, 0));
    ExpectVector(c->GetDefaultGlobalMatrix().GetT(), 2, 5, 0);
    // A curve's default written directly.
    a->GetDefaultTakeNode()->GetNamedCurve(TakeChannelTranslationZ)->SetValue(7.0f);
    ExpectVector(c->GetDefaultGlobalMatrix().GetT(), 2, 5, 7);
    // A reparent.
    NZynNode* d = manager.CreateNode("D");
    d->SetDefaultT(NZynVector4(0, 0, 100, 0));
    ASSERT_TRUE(d->AddChild(c));
    ExpectVector(c->GetDefaultGlobalMatrix().GetT(), 2, 0, 100);
    b->RemoveChild(c);
    d->RemoveChild(c);
    ExpectVector(c->GetDefaultGlobalMatrix().GetT(), 2, 0, 0);
}

TEST(NodeTransformTest, CurrentTakeMatricesFollowKeysTimeAndKeyEdits) {
    NZynObjectManager manager;
    NZynNode* parent = manager.CreateNode("P");
    NZynNode* node = manager.CreateNode("N");
    ASSERT_TRUE(parent->AddChild(node));
    ASSERT_NE(parent->AddTakeNode("Walk"), nullptr);
    ASSERT_NE(node->AddTakeNode("Walk"), nullptr);
    ASSERT_TRUE(parent->SetCurrentTakeNode("Walk"));
    ASSERT_TRUE(node->SetCurrentTakeNode("Walk"));
    NFCurve* x = TakeCurve(node, TakeChannelTranslationX);
    ASSERT_NE(x, nullptr);
    AddKey(x, NTime(0), 0.0f);
    AddKey(x, NTime(100), 10.0f);
    const double at0 = node->GetLocalMatrixAt(NTime(0)).Get(3, 0);
    const double at100 = node->GetLocalMatrixAt(NTime(100)).Get(3, 0);
    EXPECT_NEAR(at0, 0.0, 1e-6);
    EXPECT_NEAR(at100, 10.0, 1e-6);
    // A key edit shows at the same time.
    AddKey(x, NTime(100), 20.0f);
    EXPECT_NEAR(node->GetLocalMatrixAt(NTime(100)).Get(3, 0), 20.0, 1e-6);
    // A parent's key shows in the child's global matrix at the same time.
    EXPECT_NEAR(node->GetGlobalMatrixAt(NTime(100)).Get(3, 1), 0.0, 1e-6);
    AddKey(TakeCurve(parent, TakeChannelTranslationY), NTime(100), 3.0f);
    EXPECT_NEAR(node->GetGlobalMatrixAt(NTime(100)).Get(3, 1), 3.0, 1e-6);
    // The "Default" take's matrices do not see the "Walk" keys.
    EXPECT_NEAR(node->GetDefaultGlobalMatrix().Get(3, 0), 0.0, 1e-6);
}

TEST(NodeTransformTest, StampedGlobalsEqualTheProductOfLocalsOverRandomTrees) {
    std::mt19937 random(22);
    std::uniform_real_distribution<double> value(-5.0, 5.0);
    std::uniform_real_distribution<double> angle(-180.0, 180.0);
    for (int round = 0; round < 5; ++round) {
        NZynObjectManager manager;
        std::vector<NZynNode*> nodes;
        for (int i = 0; i < 30; ++i) {
            NZynNode* node = manager.CreateNode(("N" + std::to_string(i)).c_str());
            node->AddTakeNode("Take");
            node->SetCurrentTakeNode("Take");
            for (int axis = 0; axis < 9; ++axis) {
                NFCurve* curve =
                    TakeCurve(node, static_cast<NZynTakeChannel>(TakeChannelTranslationX + axis));
                const bool rotation = axis >= 3 && axis < 6;
                for (int k = 0; k < 3; ++k) {
                    const double v = rotation ? angle(random) : value(random);
                    AddKey(curve, NTime(k * 1000), static_cast<float>(axis >= 6 ? 1.0 + v / 10.0 : v));
                }
            }
            if (i > 0) {
                std::uniform_int_distribution<int> pick(0, i - 1);
                ASSERT_TRUE(nodes[pick(random)]->AddChild(node));
            }
            nodes.push_back(node);
        }
        int stamp = 1;
        for (const NTime time : {NTime(0), NTime(333), NTime(1500), NTime(2000)}) {
            nodes[0]->UpdateLocalMatrix(time, true);
            nodes[0]->UpdateGlobalMatrix(stamp++, true);
            for (NZynNode* node : nodes) {
                NZynMatrix product = node->GetLocalMatrixAt(time);
                for (NZynNode* up = node->GetParent(); up != nullptr; up = up->GetParent()) {
                    product = up->GetLocalMatrixAt(time) * product;
                }
                EXPECT_TRUE(product == node->GetGlobalMatrix()) << node->GetName();
                EXPECT_TRUE(product == node->GetGlobalMatrixAt(time)) << node->GetName();
            }
        }
    }
}

TEST(NodeTransformTest, GlobalUpdateRunsOncePerStamp) {
    NZynObjectManager manager;
    NZynNode* root = manager.CreateNode("Root");
    NZynNode* child = manager.CreateNode("Child");
    ASSERT_TRUE(root->AddChild(child));
    root->SetLocalMatrix(
        NZynMatrix(NZynVector4(1, 0, 0, 0), NZynVector4(0, 0, 0, 0), NZynVector4(1, 1, 1, 0)));
    child->SetLocalMatrix(
        NZynMatrix(NZynVector4(0, 1, 0, 0), NZynVector4(0, 0, 0, 0), NZynVector4(1, 1, 1, 0)));
    // Updating the child first updates its parent with the same stamp.
    child->UpdateGlobalMatrix(5, false);
    EXPECT_EQ(root->GetEvaluationStamp(), 5);
    ExpectVector(child->GetGlobalMatrix().GetT(), 1, 1, 0);
    // Same stamp again: nothing, not even the children of a recursive call.
    root->SetLocalMatrix(
        NZynMatrix(NZynVector4(9, 0, 0, 0), NZynVector4(0, 0, 0, 0), NZynVector4(1, 1, 1, 0)));
    root->UpdateGlobalMatrix(5, true);
    ExpectVector(root->GetGlobalMatrix().GetT(), 1, 0, 0);
    root->UpdateGlobalMatrix(6, true);
    ExpectVector(child->GetGlobalMatrix().GetT(), 9, 1, 0);
    // Back from global to local in the parent's frame.
    child->SetGlobalMatrix(
        NZynMatrix(NZynVector4(9, 4, 0, 0), NZynVector4(0, 0, 90, 0), NZynVector4(1, 1, 1, 0)));
    child->UpdateLocalFromGlobal(1, false);
    ExpectVector(child->GetLocalMatrix().GetT(), 0, 4, 0);
    ExpectVector(child->GetLocalMatrix().GetR(), 0, 0, 90);
    EXPECT_EQ(child->GetLocalStamp(), 1);
    root->SetEvaluationStamp(-1, true);
    EXPECT_EQ(child->GetEvaluationStamp(), -1);
}

// Every element of two matrices.
void ExpectEqualRecordMatrix(const NZynMatrix& actual, const NZynMatrix& expected) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(static_cast<const double*>(actual)[i], static_cast<const double*>(expected)[i], 1e-9)
            << i;
    }
}

// A node nothing has stamped or filled reads as unstamped identities and carries no records; stamping it
// unstamped makes none; the first write makes them, and walks give the same matrices whichever nodes had
// records before.
TEST(NodeTransformTest, EvaluationRecordsAreMadeByTheFirstWrite) {
    NZynObjectManager manager;
    NZynNode* root = manager.CreateNode("Root");
    NZynNode* child = manager.CreateNode("Child");
    NZynNode* leaf = manager.CreateNode("Leaf");
    ASSERT_TRUE(root->AddChild(child));
    ASSERT_TRUE(child->AddChild(leaf));
    const NZynMatrix identity;
    for (NZynNode* node : {root, child, leaf}) {
        EXPECT_FALSE(node->HasEvaluationRecords());
        EXPECT_EQ(node->GetEvaluationStamp(), -1);
        EXPECT_EQ(node->GetLocalStamp(), -1);
        ExpectEqualRecordMatrix(node->GetGlobalMatrix(), identity);
        ExpectEqualRecordMatrix(node->GetLocalMatrix(), identity);
    }
    root->SetEvaluationStamp(-1, true);
    root->SetLocalStamp(-1, true);
    root->UpdateGlobalMatrix(-1, true);
    EXPECT_FALSE(root->HasEvaluationRecords());
    EXPECT_FALSE(leaf->HasEvaluationRecords());

    // A global matrix written into one node only.
    const NZynMatrix moved(NZynVector4(1, 2, 3, 0), NZynVector4(0, 90, 0, 0), NZynVector4(2, 2, 2, 0));
    child->SetGlobalMatrix(moved);
    EXPECT_TRUE(child->HasEvaluationRecords());
    EXPECT_FALSE(leaf->HasEvaluationRecords());
    ExpectEqualRecordMatrix(child->GetGlobalMatrix(), moved);
    ExpectEqualRecordMatrix(child->GetLocalMatrix(), identity);
    EXPECT_EQ(child->GetEvaluationStamp(), -1);
    // Stamping a node with records unstamped keeps its matrices.
    child->SetEvaluationStamp(3, false);
    child->SetEvaluationStamp(-1, false);
    ExpectEqualRecordMatrix(child->GetGlobalMatrix(), moved);

    // Walks over the default values: each global is the parent's times the local, as the take caches say.
    child->SetDefaultT(NZynVector4(0, 5, 0, 0));
    leaf->SetDefaultR(NZynVector4(0, 0, 30, 0));
    leaf->SetDefaultT(NZynVector4(7, 0, 0, 0));
    for (int stamp = 1; stamp <= 2; ++stamp) {
        SCOPED_TRACE(stamp);
        root->UpdateLocalMatrixFromDefault(true);
        root->UpdateGlobalMatrix(stamp, true);
        for (NZynNode* node : {root, child, leaf}) {
            EXPECT_TRUE(node->HasEvaluationRecords());
            EXPECT_EQ(node->GetEvaluationStamp(), stamp);
            ExpectEqualRecordMatrix(node->GetLocalMatrix(), node->GetDefaultLocalMatrix());
            ExpectEqualRecordMatrix(node->GetGlobalMatrix(), node->GetDefaultGlobalMatrix());
        }
        // A transform change shows in the next walk.
        root->SetDefaultS(NZynVector4(3, 3, 3, 0));
    }
}

// Copy unstamps the target's records and keeps their matrices; a target without records gets none.
TEST(NodeTransformTest, CopyUnstampsTheRecordsItFinds) {
    NZynObjectManager manager;
    NZynNode* source = manager.CreateNode("Source");
    NZynNode* plain = manager.CreateNode("Plain");
    NZynNode* stamped = manager.CreateNode("Stamped");
    source->SetEvaluationStamp(4, false);
    const NZynMatrix moved(NZynVector4(1, 2, 3, 0), NZynVector4(0, 0, 0, 0), NZynVector4(1, 1, 1, 0));
    stamped->SetLocalMatrix(moved);
    stamped->SetGlobalMatrix(moved);
    stamped->SetEvaluationStamp(4, false);
    stamped->SetLocalStamp(5, false);
    plain->Copy(*source);
    stamped->Copy(*source);
    EXPECT_FALSE(plain->HasEvaluationRecords());
    EXPECT_EQ(plain->GetEvaluationStamp(), -1);
    EXPECT_EQ(stamped->GetEvaluationStamp(), -1);
    EXPECT_EQ(stamped->GetLocalStamp(), -1);
    ExpectEqualRecordMatrix(stamped->GetLocalMatrix(), moved);
    ExpectEqualRecordMatrix(stamped->GetGlobalMatrix(), moved);
    EXPECT_EQ(source->GetEvaluationStamp(), 4);
}

TEST(NodeTransformTest, LocalMatrixWritesToDefaultsAndToKeys) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("N");
    const NZynMatrix m(NZynVector4(1, 2, 3, 0), NZynVector4(10, 20, 30, 0), NZynVector4(2, 3, 4, 0));
    node->SetLocalMatrix(m);
    node->WriteLocalMatrixToDefaults(false);
    NZynVector4 r;
    node->GetDefaultR(r);
    ExpectVector(r, 10, 20, 30);
    EXPECT_TRUE(node->GetDefaultLocalMatrix() == m);
    // In the "Default" take WriteLocalMatrixToCurves writes the curve defaults.
    node->SetLocalMatrix(
        NZynMatrix(NZynVector4(5, 0, 0, 0), NZynVector4(0, 0, 0, 0), NZynVector4(1, 1, 1, 0)));
    node->WriteLocalMatrixToCurves(NTime(50), false);
    EXPECT_EQ(TakeCurve(node, TakeChannelTranslationX)->KeyGetCount(), 0);
    EXPECT_FLOAT_EQ(TakeCurve(node, TakeChannelTranslationX)->GetValue(), 5.0f);
    // In another take a key is added at the time.
    node->AddTakeNode("Walk");
    node->SetCurrentTakeNode("Walk");
    node->SetLocalMatrix(m);
    node->WriteLocalMatrixToCurves(NTime(50), false);
    for (int axis = 0; axis < 9; ++axis) {
        EXPECT_EQ(
            TakeCurve(node, static_cast<NZynTakeChannel>(TakeChannelTranslationX + axis))->KeyGetCount(), 1);
    }
    EXPECT_TRUE(node->GetLocalMatrixAt(NTime(50)) == m);
}

TEST(NodeTransformTest, SyncFromPropertiesCopiesPivotsOnlyWhenOneDiffers) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("N");
    node->SetPreRotation(0, NZynVector4(1, 2, 3, 0));
    node->SetPivotState(0, PivotStateReference);
    node->SyncPivotsAndLimitsFromProperties();
    ExpectVector(node->GetPreRotation(0), 1, 2, 3);
    int state = -1;
    node->GetPivotState(0, state);
    EXPECT_EQ(state, PivotStateReference);
    // A rotation pivot within 1e-6 of zero is still default.
    NZynNodeProperties& p = *node->GetNodeProperties();
    p.rotationPivot.Set(NZynVector4(5e-7, 0, 0, 0));
    node->SyncPivotsAndLimitsFromProperties();
    ExpectVector(node->GetPreRotation(0), 1, 2, 3);
    p.rotationPivot.Set(NZynVector4(0, 2e-6, 0, 0));
    node->SetPivotState(1, PivotStateActive);
    node->SyncPivotsAndLimitsFromProperties();
    ExpectVector(node->GetPreRotation(0), 0, 0, 0);
    node->GetPivotState(0, state);
    EXPECT_EQ(state, PivotStateActive);
    node->GetPivotState(1, state);
    EXPECT_EQ(state, PivotStateReference);
    // Limits are taken only when they disagree.
    p.rotationMaxY.Set(true);
    p.rotationMax.Set(NZynVector4(0, 45, 0, 0));
    node->SyncPivotsAndLimitsFromProperties();
    EXPECT_TRUE(node->GetLimits()->rotation.maxYActive);
    ExpectVector(node->GetLimits()->GetMax(1), 0, 45, 0);
    // And back.
    node->GetLimits()->SetScalingActive(true);
    node->SetPostRotation(0, NZynVector4(0, 0, 9, 0));
    node->SyncPropertiesFromPivotsAndLimits();
    EXPECT_TRUE(p.scalingActive.Get());
    ExpectVector(p.postRotation.Get(), 0, 0, 9);
}

} // namespace
