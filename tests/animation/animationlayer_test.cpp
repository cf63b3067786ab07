// Animation layers: the per-type arithmetic, stacks, the target solve, key cursors, MergeLayers (baked
// results against the layered evaluation, key-option mode, flags, bounded sampling), the time-warp registry
// and LookAtOrientation.
#include "animation/animationlayer.h"
#include "animation/timewarp.h"
#include "fcurvenodetesting.h"
#include "foundation/sortedmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

using namespace zyn;

using namespace nodetesting;

namespace {

// Builds small nodes whose layers hold known keys or default values, runs the layer functions on
// them and compares the outcome with hand-worked numbers or with samples taken beforehand. The
// larger merge tests follow one path: key the layers, sample the stacked evaluation frame by
// frame, call MergeLayers, then read the curves back at the same times. The sampling has to come
// first because a merge can rewrite the very node it reads. Merged rotations are compared as
// matrices, since different angles can describe the same rotation. Curve pointers are fetched
// again after a replacing merge, because the curve objects themselves change.
const NTime Frame{NTime::TicksPerSecond / 30};

// Collects the curves depth first in child order, so a position in the result is the channel index
// the tests use. A node without children counts as its own single leaf. The pointers are borrowed
// from the node and have to be fetched again after a merge that replaces curves.
std::vector<NFCurve*> LeafCurves(NFCurveNode* node) {
    std::vector<NFCurve*> out;
    // The lambda calls itself, so it needs a named std::function it can capture by reference; an
    // auto lambda could not refer to itself this way.
    std::function<void(NFCurveNode*)> walk = [&](NFCurveNode* n) {
        if (n->GetChildCount() == 0) {
            out.push_back(n->FCurveGet());
        }
        for (int i = 0; i < n->GetChildCount(); ++i) {
            walk(n->GetChild(i));
        }
    };
    walk(node);
    return out;
}

// Keys on every leaf of the layer: channel c gets value(c, k) at k * step seconds for k = 0 to count - 1.
void KeyLayer(NFCurveNode* layer, int count, double step, const std::function<double(int, int)>& value,
              int interpolation = NFCurveKey::InterpolationCubic) {
    // The channel index passed to value is the leaf's position in LeafCurves, so the layer needs
    // its full set of leaves before it is keyed.
    std::vector<NFCurve*> curves = LeafCurves(layer);
    for (int c = 0; c < static_cast<int>(curves.size()); ++c) {
        for (int k = 0; k < count; ++k) {
            curvetesting::AddKeys(*curves[static_cast<std::size_t>(c)],
                                  {{k * step, static_cast<float>(value(c, k)), interpolation}});
        }
    }
}

// A node of the transform type with layers 1 and 2, each keyed.
NodePtr MakeLayeredNode(const char* typeName, NFCurveNode::LayerType type, int order,
                        const std::function<double(int, int, int)>& value) {
    // The quaternion case switches type and calls EnsureLeafCurves before any layer is keyed,
    // because KeyLayer reaches just the leaves that exist by then and the quaternion values use
    // channel 3 for w.
    NodePtr node = MakeChannelNode("N", typeName, {0, 0, 0});
    if (type == NFCurveNode::LayerQuaternion) {
        node->SetLayerType(NFCurveNode::LayerQuaternion);
        node->EnsureLeafCurves();
    }
    node->SetRotationOrder(order);
    node->AddLayer(1);
    node->AddLayer(2);
    int layer = 0;
    // Walks the chain from the base node, so the counter matches the layer ids 0, 1 and 2. Five
    // keys at half-second steps put keys at 0, 0.5, 1, 1.5 and 2 s, the span the merge tests
    // sample.
    for (NFCurveNode* l = node.get(); l != nullptr; l = l->GetNextLayer(), ++layer) {
        KeyLayer(l, 5, 0.5, [&](int c, int k) { return value(layer, c, k); });
    }
    return node;
}

// Turns one set of channel values into a flat 4x4 matrix so that rotations can be compared
// whatever channels store them. Quaternion values are read as x, y, z, w and ignore the order;
// otherwise the three angles are applied in the given rotation order.
std::vector<double> RotationMatrixOf(const std::vector<double>& values, int order, bool quaternion) {
    std::vector<double> m(16, 0.0);
    MatrixIdentity(m.data());
    if (quaternion) {
        QuaternionToMatrix(m.data(), values.data());
    } else {
        NRotationOrder(order).EulerToMatrix(m.data(), values.data());
    }
    return m;
}

// One row of the merge table: how to build the node and which key values to give it. The arguments
// of value are layer, channel and key index, in that order.
struct MergeCase {
    const char* name;
    const char* typeName;
    NFCurveNode::LayerType type;
    int order;
    std::function<double(int, int, int)> value;
};

// The phase and the offset both depend on the layer, so leaving out or swapping a layer changes
// the sum. For channel 0 and key 0, layer 0 gives 0 and layer 1 gives 10 * sin(0.9) + 3, about
// 10.83.
double Wave(int layer, int c, int k) {
    return 10.0 * std::sin(0.7 * k + 1.3 * c + 0.9 * layer) + 3.0 * layer;
}

// One row for each way of combining layers, with three different rotation orders. The scaling
// values stay between 0.7 and 1.3, so no factor is zero or changes sign. The rotation rows add a
// per-channel offset, which keeps the three angles apart and makes a mixed-up channel or order
// visible.
const MergeCase MergeCases[] = {
    {"additive", "Lcl Translation", NFCurveNode::LayerAdditiveTranslation, 0, Wave},
    {"multiplicative", "Lcl Scaling", NFCurveNode::LayerMultiplicative, 0,
     [](int layer, int c, int k) { return 1.0 + 0.3 * std::sin(0.5 * k + c + layer); }},
    {"rotation XYZ", "Lcl Rotation", NFCurveNode::LayerRotation, 0,
     [](int layer, int c, int k) { return 40.0 * std::sin(0.6 * k + c + 2.0 * layer) + 25.0 * c; }},
    {"rotation order 3", "Lcl Rotation", NFCurveNode::LayerRotation, 3,
     [](int layer, int c, int k) { return 40.0 * std::sin(0.6 * k + c + 2.0 * layer) + 25.0 * c; }},
    {"rotation spheric", "Lcl Rotation", NFCurveNode::LayerRotation, 12,
     [](int layer, int c, int k) { return 20.0 * std::sin(0.6 * k + c + 2.0 * layer) + 15.0 * c; }},
    {"quaternion", "Lcl Rotation", NFCurveNode::LayerQuaternion, 0,
     [](int layer, int c, int k) {
         // Unit quaternions about a moving axis.
         double angle = 0.4 * k + 0.5 * layer;
         // The fixed 0.5 in z keeps the axis length at 0.5 or more, so the division below cannot
         // hit zero even where the sine and cosine are both small.
         double axis[3] = {std::sin(k + layer), std::cos(k + 2.0 * layer), 0.5};
         double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
         // Channel 3 is answered before axis is indexed, so c never reads past the third element.
         // Layer 0 at key 0 has angle 0 and gives the identity 0, 0, 0, 1.
         return c == 3 ? std::cos(angle / 2) : std::sin(angle / 2) * axis[c] / length;
     }},
};

// Merges with all layers, target 0 and flag 16 over [0, 2 s] and compares layer 0's curves at every sample
// with the layered evaluation before.
void ExpectMergeReproducesEvaluation(const MergeCase& test, bool withTimeWarp) {
    // Names the table row in each failure message, since the same checks run for all the rows.
    SCOPED_TRACE(test.name);
    NodePtr node = MakeLayeredNode(test.typeName, test.type, test.order, test.value);
    if (withTimeWarp) {
        // The warp runs in a straight line from 0.5 at 0 s to 1.75 at 2 s, so it reads 1.125 at 1
        // s and differs from plain time there. release() gives up the unique ownership before the
        // raw pointer goes to the node. The warp is attached before the sampling below, so the
        // expected values already include it.
        NFCurveNode* warp = MakeLeaf("Warp", {{0.0, 0.5f, NFCurveKey::InterpolationLinear},
                                              {2.0, 1.75f, NFCurveKey::InterpolationLinear}})
                                .release();
        ASSERT_TRUE(node->SetTimeWarpNode(warp));
    }
    const bool quaternion = test.type == NFCurveNode::LayerQuaternion;
    const bool rotation = test.type == NFCurveNode::LayerRotation || quaternion;
    const NTime stop = Seconds(2.0);
    std::vector<std::vector<double>> before;
    // Both ends are sampled: 2 s at 30 frames a second gives 61 entries. The ticks of a second
    // divide evenly by 30, so the last step lands exactly on stop.
    for (NTime t = 0; t <= stop; t += Frame) {
        before.push_back(Evaluate(*node, t, false));
    }
    // A failing ASSERT returns from this helper alone, which is why the helper returns void; the
    // calling test then goes on with the next row.
    ASSERT_TRUE(MergeLayers(node.get(), nullptr, 0, LayerMergeReplaceTarget, 0, stop, Frame, nullptr, nullptr,
                            withTimeWarp, nullptr));
    // The other layers stay in place.
    ASSERT_NE(node->GetNextLayer(), nullptr);
    EXPECT_EQ(node->GetNextLayer()->GetLayerId(), 1);
    int channels = LayerChannelCount(node.get());
    std::vector<double> after(static_cast<std::size_t>(channels));
    int index = 0;
    for (NTime t = 0; t <= stop; t += Frame, ++index) {
        // Reads layer 0 by itself. Layers 1 and 2 are still in the chain, so evaluating the whole
        // node here would combine them a second time with a result that already contains them.
        LayerEvaluateChannels(node.get(), after.data(), t);
        const std::vector<double>& expected = before[static_cast<std::size_t>(index)];
        if (rotation) {
            // The evaluation before the merge gives Euler angles even for the quaternion row, read
            // here in order 0, while the baked layer holds four quaternion channels. Both sides
            // become matrices before they are compared.
            std::vector<double> a = RotationMatrixOf(expected, quaternion ? 0 : test.order, false);
            std::vector<double> b = RotationMatrixOf(after, test.order, quaternion);
            ExpectSameRotation(a.data(), b.data(), 2e-5);
        } else {
            for (int c = 0; c < channels; ++c) {
                double e = expected[static_cast<std::size_t>(c)];
                // The tolerance grows with the value once it exceeds 1: an expected 30 allows
                // 3e-5, while an expected 0.5 still allows 1e-6.
                EXPECT_NEAR(after[static_cast<std::size_t>(c)], e, 1e-6 * std::max(1.0, std::fabs(e)))
                    << "channel " << c << " at sample " << index;
            }
        }
        // Stops at the first bad sample instead of reporting every later one. HasFailure covers
        // the whole running test, so once one row has failed, the rows after it stop after their
        // first sample.
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

} // namespace

// ---- Arithmetic ----

TEST(AnimationLayerTest, MultiplicativeLayerOnASingleCurveMultiplies) {
    NodePtr node = MakeLeaf("V", {});
    node->SetLayerType(NFCurveNode::LayerMultiplicative);
    ASSERT_EQ(LayerChannelCount(node.get()), 1);
    double p = 2.0;
    double q = 3.0;
    double out = 0.0;
    // Checks the multiplicative rules on one channel: 2 combined with 3 is 6, the neutral value is
    // 1 rather than 0, and the inverse of 3 is its reciprocal.
    LayerCombine(node.get(), &out, &p, &q);
    EXPECT_EQ(out, 6.0);
    double identity = 0.0;
    LayerIdentityValues(node.get(), &identity);
    EXPECT_EQ(identity, 1.0);
    LayerCombine(node.get(), &out, &p, &identity);
    EXPECT_EQ(out, 2.0);
    LayerInverse(node.get(), &out, &q);
    EXPECT_DOUBLE_EQ(out, 1.0 / 3.0);
}

// Two turns of -45 degrees about Y add up to -90, where the X and Z angles turn about the same
// axis and only their combination is determined. The extraction has to settle that freedom by
// setting Z to exactly 0, hence the exact comparison.
TEST(AnimationLayerTest, RotationStackAtThePoleGivesMinusNinetyAndZero) {
    NodePtr node = MakeChannelNode("R", "Lcl Rotation", {0, 0, 0});
    double p[3] = {0.0, -45.0, 0.0};
    double q[3] = {0.0, -45.0, 0.0};
    double out[3];
    LayerCombine(node.get(), out, p, q);
    EXPECT_NEAR(out[1], -90.0, 1e-9);
    EXPECT_EQ(out[2], 0.0);
}

// Runs the same pair of rotations through several orders and checks the result against a matrix
// product built separately. A combine that ignored the node's order, or swapped p and q, would
// give a different matrix.
TEST(AnimationLayerTest, RotationCombinesAndInvertsInTheNodesOrder) {
    for (int order : {0, 3, 6, 10, 12}) {
        SCOPED_TRACE(order);
        NodePtr node = MakeChannelNode("R", "Lcl Rotation", {0, 0, 0});
        node->SetRotationOrder(order);
        double p[3] = {10.0, 20.0, 30.0};
        double q[3] = {-35.0, 15.0, 50.0};
        double out[3];
        LayerCombine(node.get(), out, p, q);
        // q's rotation first, then p's.
        std::vector<double> rp = Rotation(p, order);
        std::vector<double> rq = Rotation(q, order);
        std::vector<double> product(16, 0.0);
        MatrixMultiplyRotation(product.data(), rp.data(), rq.data());
        ExpectSameRotation(Rotation(out, order).data(), product.data(), 1e-9);
        // q combined with its inverse is the identity.
        double inverse[3];
        LayerInverse(node.get(), inverse, q);
        // The angles themselves may come back as another triple for the same rotation, so the
        // identity is checked as a matrix and not as three zeros.
        LayerCombine(node.get(), out, q, inverse);
        std::vector<double> identity(16, 0.0);
        MatrixIdentity(identity.data());
        ExpectSameRotation(Rotation(out, order).data(), identity.data(), 1e-9);
    }
}

// Components are stored x, y, z, w. The product i * j is k, while j * i would be -k, so the
// expected 0, 0, 1, 0 also fixes the operand order. For a unit quaternion the inverse is the
// conjugate, which turns i into -i. The exact comparison holds even for a negative zero, because
// -0.0 equals 0.0.
TEST(AnimationLayerTest, QuaternionLayersUseTheHamiltonProduct) {
    NodePtr node = MakeChannelNode("R", "Lcl Rotation", {0, 0, 0});
    node->SetLayerType(NFCurveNode::LayerQuaternion);
    ASSERT_EQ(LayerChannelCount(node.get()), 4);
    double i[4] = {1, 0, 0, 0};
    double j[4] = {0, 1, 0, 0};
    double out[4];
    LayerCombine(node.get(), out, i, j);
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{0, 0, 1, 0}));
    double identity[4];
    LayerIdentityValues(node.get(), identity);
    EXPECT_EQ(std::vector<double>(identity, identity + 4), (std::vector<double>{0, 0, 0, 1}));
    LayerInverse(node.get(), out, i);
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{-1, 0, 0, 0}));
}

TEST(AnimationLayerTest, ValueVectorsFollowTheChannelCount) {
    // A ten-channel node of the quaternion type combines its channels additively, all ten of them.
    NodePtr node(NFCurveNode::Create("Many", nullptr, NFCurveNode::LayerAdditive, 0));
    // release() passes each leaf to the parent as a raw pointer. All ten children are in place
    // before the type changes, so the count of ten comes from the children and not from the four
    // channels a quaternion normally has.
    for (int i = 0; i < 10; ++i) {
        node->AddChild(MakeLeaf("C", {}).release());
    }
    node->SetLayerType(NFCurveNode::LayerQuaternion);
    ASSERT_EQ(LayerChannelCount(node.get()), 10);
    // The buffers match the reported channel count. Each of the ten results has to be 1 + 2 = 3,
    // so handling just the first four channels would leave zeros behind.
    std::vector<double> p(10, 1.0);
    std::vector<double> q(10, 2.0);
    std::vector<double> out(10, 0.0);
    LayerCombine(node.get(), out.data(), p.data(), q.data());
    EXPECT_EQ(out, std::vector<double>(10, 3.0));
}

// ---- Stacks and the target solve ----

TEST(AnimationLayerTest, StackWithAnIdListSkipsIdsNamingNoLayer) {
    // The node has layers 0 and 2, while the list names 1 and 2. Id 1 matches nothing and is
    // passed over, and layer 0 is left out because it is not listed.
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {1, 2, 3});
    node->AddLayer(2);
    // The temporary vector lives until the end of the full statement, so the pointer is valid
    // during the call but no longer afterwards.
    node->GetNextLayer()->SetDefaultValues(std::vector<double>{10, 20, 30}.data());
    NBlockArray<int> ids;
    ids.Add(1);
    ids.Add(2);
    double value[3];
    // LayerEvaluateStack combines the layers onto what value already holds, so it has to start
    // from the identity; otherwise the earlier result would be counted again in the second
    // evaluation.
    LayerIdentityValues(node.get(), value);
    LayerEvaluateStack(node.get(), value, 0, &ids);
    EXPECT_EQ(std::vector<double>(value, value + 3), (std::vector<double>{10, 20, 30}));
    LayerIdentityValues(node.get(), value);
    // A null list takes in every layer, which gives 1 + 10, 2 + 20 and 3 + 30.
    LayerEvaluateStack(node.get(), value, 0, nullptr);
    EXPECT_EQ(std::vector<double>(value, value + 3), (std::vector<double>{11, 22, 33}));

    NBlockArray<NFCurveNode*> below;
    NBlockArray<NFCurveNode*> above;
    // The target id 1 names no layer, yet the split still works by position: layer 2 goes above,
    // and nothing goes below because layer 0 is not listed.
    LayerSplitAroundTarget(node.get(), &ids, 1, below, above);
    EXPECT_EQ(below.GetCount(), 0);
    ASSERT_EQ(above.GetCount(), 1);
    EXPECT_EQ(above.GetAt(0), node->GetNextLayer());
}

TEST(AnimationLayerTest, SolveInvertsTheLayersBelowAndAbove) {
    NodePtr node = MakeChannelNode("R", "Lcl Rotation", {10, 20, 30});
    node->AddLayer(1);
    node->AddLayer(2);
    NFCurveNode* one = node->GetNextLayer();
    NFCurveNode* two = one->GetNextLayer();
    // Layer 1 keeps its defaults, as it is the one being solved for. Nonzero rotations on both
    // sides of it mean that each has to be undone on its own side, since rotations do not commute.
    two->SetDefaultValues(std::vector<double>{-15, 5, 25}.data());
    NBlockArray<NFCurveNode*> below;
    NBlockArray<NFCurveNode*> above;
    LayerSplitAroundTarget(node.get(), nullptr, 1, below, above);
    ASSERT_EQ(below.GetCount(), 1);
    ASSERT_EQ(above.GetCount(), 1);
    double reference[3] = {40.0, -10.0, 70.0};
    double solved[3];
    // With no previous angles there is nothing to stay close to, so the check below accepts any
    // angles that rebuild the reference.
    LayerSolveTarget(node.get(), solved, reference, 0, below, above, nullptr);
    // below (+) solved (+) above gives the reference rotation.
    double base[3] = {10, 20, 30};
    double layer2[3] = {-15, 5, 25};
    double stack[3];
    LayerCombine(node.get(), stack, base, solved);
    // stack is both an input and the output here, so LayerCombine has to finish reading its inputs
    // before it overwrites them.
    LayerCombine(node.get(), stack, stack, layer2);
    ExpectSameRotation(Rotation(stack, 0).data(), Rotation(reference, 0).data(), 1e-9);
}

TEST(AnimationLayerTest, SolveTiesGoToTheFlippedSolution) {
    NodePtr node = MakeChannelNode("R", "Lcl Rotation", {0, 0, 0});
    NBlockArray<NFCurveNode*> none;
    double reference[3] = {0.0, 0.0, 0.0};
    // The triples 0, 0, 0 and 180, 180, 180 describe the same rotation. Each lies exactly 90
    // degrees from previous on all three axes, so closeness cannot decide and the tie rule picks
    // the second.
    double previous[3] = {90.0, 90.0, 90.0};
    double out[3];
    LayerSolveTarget(node.get(), out, reference, 0, none, none, previous);
    EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{180, 180, 180}));
}

TEST(AnimationLayerTest, NextKeyTimeListsTheChannelsKeyedThen) {
    NFCurve a;
    NFCurve b;
    NFCurve c;
    curvetesting::AddKeys(a, {{1.0, 0.0f}, {2.0, 0.0f}});
    curvetesting::AddKeys(b, {{2.0, 0.0f}, {3.0, 0.0f}});
    curvetesting::AddKeys(c, {{2.0, 0.0f}});
    // Rows are layers and columns are channels; each cursor pairs a curve with the key index where
    // its search begins. Channel 2 is keyed just in the second row, and the null cursors stand for
    // channels without a curve.
    LayerKeyCursor cursors[2][LayerCursorCount] = {{{&a, 0}, {&b, 0}}, {{nullptr, 0}, {nullptr, 0}, {&c, 0}}};
    NBlockArray<int> channels;
    NTime next;
    NextLayerKeyTime(next, Seconds(0.5), cursors, 2, &channels);
    EXPECT_EQ(next, Seconds(1.0));
    ASSERT_EQ(channels.GetCount(), 1);
    EXPECT_EQ(channels.GetAt(0), 0);
    // next is both the start time and the result. The search is strictly later than the start, so
    // the key at 1 s is not found again. All three channels have a key at 2 s, including the one
    // keyed only in the second layer.
    NextLayerKeyTime(next, next, cursors, 2, &channels);
    EXPECT_EQ(next, Seconds(2.0));
    ASSERT_EQ(channels.GetCount(), 3);
    EXPECT_EQ(channels.GetAt(0), 0);
    EXPECT_EQ(channels.GetAt(1), 1);
    EXPECT_EQ(channels.GetAt(2), 2);
    // A jump past several keys still answers a later key.
    NextLayerKeyTime(next, Seconds(2.5), cursors, 2, &channels);
    EXPECT_EQ(next, Seconds(3.0));
    // Past the last key the time becomes infinite and the channel list is emptied, so nothing from
    // the previous answer is left in it.
    NextLayerKeyTime(next, next, cursors, 2, &channels);
    EXPECT_EQ(next, NTime::Infinite);
    EXPECT_EQ(channels.GetCount(), 0);
}

// ---- MergeLayers ----

TEST(AnimationLayerMergeTest, BakedLayerZeroReproducesTheLayeredEvaluation) {
    // Each row gets a freshly built node, so the merge of one row cannot affect the next.
    for (const MergeCase& test : MergeCases) {
        ExpectMergeReproducesEvaluation(test, false);
    }
}

// The expected samples are taken with the warp attached and the merge is told to apply it, so the
// baked curves, read at plain time, have to contain the warped result.
TEST(AnimationLayerMergeTest, BakedLayerZeroReproducesTheLayeredEvaluationThroughATimeWarp) {
    for (const MergeCase& test : MergeCases) {
        ExpectMergeReproducesEvaluation(test, true);
    }
}

TEST(AnimationLayerMergeTest, OneSecondAtThirtyHertzWritesThirtyOneSamples) {
    // One second holds 30 frame intervals and both ends get a key, hence 31. The curves start
    // without keys, so the count shows that constant values are still written at every sample.
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {1, 2, 3});
    node->AddLayer(1);
    NodePtr destination = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    ASSERT_TRUE(MergeLayers(node.get(), nullptr, 0, 0, 0, Seconds(1.0), Frame, destination.get(), nullptr,
                            false, nullptr));
    for (NFCurve* curve : LeafCurves(destination.get())) {
        ASSERT_EQ(curve->KeyGetCount(), 31);
        EXPECT_EQ(curve->KeyAt(0).GetTime(), NTime(0));
        EXPECT_EQ(curve->KeyAt(30).GetTime(), Seconds(1.0));
    }
    // The node itself is untouched without flags.
    for (NFCurve* curve : LeafCurves(node.get())) {
        EXPECT_EQ(curve->KeyGetCount(), 0);
    }
}

TEST(AnimationLayerMergeTest, UnboundedSamplingIsRefusedWithNothingChanged) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {1, 2, 3});
    node->AddLayer(1);
    // Three keys on each of three channels make the 9 keys counted after the refused calls. The
    // change count is read after this keying, so any later difference must come from a merge.
    KeyLayer(node.get(), 3, 1.0, [](int c, int k) { return c + k; });
    int changes = node->GetTotalChangeCount();
    struct Refused {
        NTime start;
        NTime stop;
        NTime period;
    };
    // The rows cover a zero period, a negative period, a stop before the start, and spans with too
    // many samples. The last row runs from -2^62 to 2^62 ticks, a distance of 2^63, which no
    // longer fits a signed 64-bit integer, so the span check has to hold up without a plain
    // subtraction.
    const Refused cases[] = {
        {0, Seconds(1.0), 0},
        {0, Seconds(1.0), NTime(-5)},
        {Seconds(1.0), 0, Frame},
        // One sample more than the cap.
        {0, Frame * MaxLayerSamples, Frame},
        {NFCurve::TimeLineStart, NFCurve::TimeLineStop, Frame},
        {NTime(-(std::int64_t{1} << 62)), NTime(std::int64_t{1} << 62), NTime(1)},
    };
    for (const Refused& refused : cases) {
        EXPECT_FALSE(MergeLayers(node.get(), nullptr, 0, LayerMergeReplaceTarget, refused.start, refused.stop,
                                 refused.period, nullptr, nullptr, false, nullptr));
    }
    EXPECT_EQ(node->GetTotalChangeCount(), changes);
    EXPECT_EQ(node->KeyCount(false), 9);
    // The cap itself is allowed: a one-sample span at the end of the time line ends.
    EXPECT_TRUE(MergeLayers(node.get(), nullptr, 0, 0, NTime::Infinite, NTime::Infinite, Frame, nullptr,
                            nullptr, false, nullptr));
    // Three frames before the end gives four samples, the last one on the end itself, so the loop
    // has to stop without stepping past it.
    EXPECT_TRUE(MergeLayers(node.get(), nullptr, 0, 0, NTime::Infinite - Frame * 3, NTime::Infinite, Frame,
                            nullptr, nullptr, false, nullptr));
}

TEST(AnimationLayerMergeTest, KeyOptionModeKeysTheLayersKeyTimes) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    node->AddLayer(1);
    NFCurveNode* layer = node->GetNextLayer();
    std::vector<NFCurve*> base = LeafCurves(node.get());
    std::vector<NFCurve*> top = LeafCurves(layer);
    // Channel 0 is keyed in both layers and shares the time 1 s, channel 1 is never keyed, and
    // channel 2 is keyed just in the upper layer.
    curvetesting::AddKeys(*base[0], {{0.0, 0.0f}, {1.0, 4.0f}, {2.0, 1.0f}});
    curvetesting::AddKeys(*top[0], {{0.5, 2.0f}, {1.0, 1.0f}});
    curvetesting::AddKeys(*top[2], {{1.5, 3.0f}});
    NLayerMergeKeyOptions options;
    // Refining is switched off so that the merged curves hold the layers' own key times and no
    // inserted ones.
    options.mKeepKeyTimes = true;
    options.mRefine = false;
    ASSERT_TRUE(MergeLayers(node.get(), nullptr, 0, LayerMergeReplaceTarget, 0, Seconds(2.0), Frame, nullptr,
                            nullptr, false, &options));
    // Fetched again because flag 16 puts new curve objects in place; the pointers in base belong
    // to the state before the merge.
    std::vector<NFCurve*> merged = LeafCurves(node.get());
    auto times = [](const NFCurve* curve) {
        std::vector<NTime> out;
        for (int i = 0; i < curve->KeyGetCount(); ++i) {
            out.push_back(curve->KeyAt(i).GetTime());
        }
        return out;
    };
    // Key times are gathered per channel across the layers. Channel 0 joins 0, 1 and 2 s with 0.5
    // and 1 s, and the shared 1 s yields a single key. A channel without keys stays without them.
    EXPECT_EQ(times(merged[0]), (std::vector<NTime>{0, Seconds(0.5), Seconds(1.0), Seconds(2.0)}));
    EXPECT_EQ(times(merged[1]), std::vector<NTime>{});
    EXPECT_EQ(times(merged[2]), (std::vector<NTime>{Seconds(1.5)}));
    // The key values are the stacked values.
    EXPECT_NEAR(merged[0]->KeyAt(2).GetValue(), 5.0, 1e-6);
    EXPECT_NEAR(merged[2]->KeyAt(0).GetValue(), 3.0, 1e-6);
}

TEST(AnimationLayerMergeTest, KeyOptionModeRefinesWhereTheFitStrays) {
    // A lambda because the test needs two identical nodes, one merged without refinement and one
    // with it. The stacked channel climbs from 0 to 100 over 4 s and jumps to 150 at the last key.
    auto build = []() {
        NodePtr node = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
        node->AddLayer(1);
        std::vector<NFCurve*> base = LeafCurves(node.get());
        std::vector<NFCurve*> top = LeafCurves(node->GetNextLayer());
        curvetesting::AddKeys(*base[0], {{0.0, 0.0f, NFCurveKey::InterpolationLinear},
                                         {4.0, 100.0f, NFCurveKey::InterpolationLinear}});
        // A step at 4 s that a cubic between the key times cannot follow.
        curvetesting::AddKeys(*top[0], {{0.0, 0.0f, NFCurveKey::InterpolationConstant, 0},
                                        {4.0, 50.0f, NFCurveKey::InterpolationConstant, 0}});
        return node;
    };
    NLayerMergeKeyOptions options;
    options.mKeepKeyTimes = true;
    options.mRefine = false;
    NodePtr plain = build();
    ASSERT_TRUE(MergeLayers(plain.get(), nullptr, 0, LayerMergeReplaceTarget, 0, Seconds(4.0), Frame, nullptr,
                            nullptr, false, &options));
    EXPECT_EQ(LeafCurves(plain.get())[0]->KeyGetCount(), 2);

    options.mRefine = true;
    NodePtr refined = build();
    // The samples come from the node before its merge and serve as the reference for both merged
    // curves, since the two nodes are built alike.
    std::vector<double> before;
    for (NTime t = 0; t <= Seconds(4.0); t += Frame) {
        before.push_back(Evaluate(*refined, t, false)[0]);
    }
    ASSERT_TRUE(MergeLayers(refined.get(), nullptr, 0, LayerMergeReplaceTarget, 0, Seconds(4.0), Frame,
                            nullptr, nullptr, false, &options));
    const NFCurve* curve = LeafCurves(refined.get())[0];
    ASSERT_GT(curve->KeyGetCount(), 2);
    // Every inserted key lies on the sampled result (which, one frame before the step, is the ramp).
    for (int i = 1; i + 1 < curve->KeyGetCount(); ++i) {
        NTime t = curve->KeyAt(i).GetTime();
        // Within the last frame the sampled result already leans towards the jump, so the straight
        // ramp is no longer the right expectation there.
        if (t > Seconds(4.0) - Frame) {
            continue;
        }
        // The ramp rises 25 a second, so a key inserted at 2 s has to hold 50.
        double expected = 100.0 * t.GetSecondDouble() / 4.0;
        EXPECT_NEAR(curve->KeyAt(i).GetValue(), expected, 1e-3) << i;
    }
    // Between the keys the refined curve stays within the tolerance far more often than the plain one.
    int plainMisses = 0;
    int refinedMisses = 0;
    int index = 0;
    for (NTime t = 0; t < Seconds(4.0); t += Frame, ++index) {
        double expected = before[static_cast<std::size_t>(index)];
        // Each comparison adds 0 or 1, so the two totals count the samples that are off by more
        // than the tolerance. The loop leaves out 4 s itself, where the jump happens.
        plainMisses +=
            std::fabs(LeafCurves(plain.get())[0]->Evaluate(t) - expected) > options.mValueTolerance;
        refinedMisses += std::fabs(curve->Evaluate(t) - expected) > options.mValueTolerance;
    }
    // Refinement has to cut the misses to less than a quarter; it is not required to remove them
    // all.
    EXPECT_LT(refinedMisses * 4, plainMisses);
}

TEST(AnimationLayerMergeTest, FlagFourClearsTheLayersOverTheSpan) {
    // A null list and a list naming all three layers have to behave alike.
    for (bool withIds : {false, true}) {
        SCOPED_TRACE(withIds);
        NodePtr node = MakeLayeredNode("Lcl Scaling", NFCurveNode::LayerMultiplicative, 0,
                                       [](int layer, int c, int k) { return 1.0 + 0.1 * (layer + c + k); });
        NBlockArray<int> ids;
        ids.Add(0);
        ids.Add(1);
        ids.Add(2);
        // At 1 s, which is key 2, channel 0 has the factors 1.2, 1.3 and 1.4, a product of 2.184.
        // After the merge layer 0 holds that product and the cleared layers contribute 1 each.
        std::vector<double> before = Evaluate(*node, Seconds(1.0), false);
        ASSERT_TRUE(MergeLayers(node.get(), withIds ? &ids : nullptr, 0,
                                LayerMergeClearLayers | LayerMergeReplaceTarget, 0, Seconds(2.0), Frame,
                                nullptr, nullptr, false, nullptr));
        // Starts at layer 1, because layer 0 is the target and holds the baked result rather than
        // the identity.
        for (NFCurveNode* layer = node->GetNextLayer(); layer != nullptr; layer = layer->GetNextLayer()) {
            // Pinned just outside the span, the identity inside it.
            for (NFCurve* curve : LeafCurves(layer)) {
                for (NTime t = 0; t <= Seconds(2.0); t += Frame) {
                    EXPECT_NEAR(curve->Evaluate(t), 1.0, 1e-6);
                }
            }
        }
        // The layered node now evaluates to what the stack gave.
        std::vector<double> after = Evaluate(*node, Seconds(1.0), false);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(after[static_cast<std::size_t>(c)], before[static_cast<std::size_t>(c)], 1e-5);
        }
    }
}

TEST(AnimationLayerMergeTest, FlagTwoRemovesTheListedLayersAndFlagEightMergesIntoTheTarget) {
    NodePtr node = MakeLayeredNode("Lcl Translation", NFCurveNode::LayerAdditiveTranslation, 0, Wave);
    // Keys of layer 0 outside the span stay.
    for (NFCurve* curve : LeafCurves(node.get())) {
        // Added before the sampling, so that any influence of this key on the curve near 2 s is
        // already part of the expected values.
        curvetesting::AddKeys(*curve, {{5.0, 42.0f}});
    }
    std::vector<std::vector<double>> before;
    for (NTime t = 0; t <= Seconds(2.0); t += Frame) {
        before.push_back(Evaluate(*node, t, false));
    }
    NBlockArray<int> ids;
    ids.Add(0);
    ids.Add(1);
    ids.Add(2);
    ASSERT_TRUE(MergeLayers(node.get(), &ids, 0, LayerMergeRemoveLayers | LayerMergeIntoTarget, 0,
                            Seconds(2.0), Frame, nullptr, nullptr, false, nullptr));
    // Layers 1 and 2 are gone. Layer 0 was listed too, but as the target it stays and carries the
    // result.
    EXPECT_EQ(node->GetNextLayer(), nullptr);
    int index = 0;
    for (NTime t = 0; t <= Seconds(2.0); t += Frame, ++index) {
        std::vector<double> after = Evaluate(*node, t, false);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(after[static_cast<std::size_t>(c)], before[static_cast<std::size_t>(index)][c], 1e-5);
        }
    }
    for (NFCurve* curve : LeafCurves(node.get())) {
        // The key at 5 s lies beyond the merged span, so merging into the existing curve must
        // leave its time and value exactly as they were. Replacing the curve would lose it.
        EXPECT_EQ(curve->KeyAt(curve->KeyGetCount() - 1).GetTime(), Seconds(5.0));
        EXPECT_EQ(curve->KeyAt(curve->KeyGetCount() - 1).GetValue(), 42.0f);
    }
}

TEST(AnimationLayerMergeTest, FlagTwoOnLayerZeroClearsItsChannels) {
    NodePtr node = MakeLayeredNode("Lcl Translation", NFCurveNode::LayerAdditiveTranslation, 0, Wave);
    NBlockArray<int> ids;
    ids.Add(0);
    ids.Add(2);
    ASSERT_TRUE(MergeLayers(node.get(), &ids, 0, LayerMergeRemoveLayers, 0, Seconds(1.0), Frame, nullptr,
                            nullptr, false, nullptr));
    // The base node cannot be taken out of its own chain, so it loses its keys instead. That
    // includes the ones at 1.5 and 2 s, although the span ends at 1 s.
    EXPECT_EQ(node->KeyCount(false), 0);
    // Layer 1 was not listed and now follows layer 0 directly; layer 2 has been removed from the
    // end.
    ASSERT_NE(node->GetNextLayer(), nullptr);
    EXPECT_EQ(node->GetNextLayer()->GetLayerId(), 1);
    EXPECT_EQ(node->GetNextLayer()->GetNextLayer(), nullptr);
}

TEST(AnimationLayerMergeTest, DestinationReceivesTheResultCurves) {
    NodePtr node =
        MakeLayeredNode("Lcl Rotation", NFCurveNode::LayerRotation, 0,
                        [](int layer, int c, int k) { return 10.0 * (layer + 1) * std::sin(k + c); });
    NodePtr destination = MakeChannelNode("R", "Lcl Rotation", {0, 0, 0});
    int changes = node->GetTotalChangeCount();
    ASSERT_TRUE(MergeLayers(node.get(), nullptr, 0, 0, 0, Seconds(2.0), Frame, destination.get(), nullptr,
                            false, nullptr));
    // With flags 0 the result goes to the destination and the source node must not register a
    // single change, so it can still supply the expected values below.
    EXPECT_EQ(node->GetTotalChangeCount(), changes);
    for (NTime t = 0; t <= Seconds(2.0); t += Frame) {
        std::vector<double> expected = Evaluate(*node, t, false);
        std::vector<double> got(3);
        LayerEvaluateChannels(destination.get(), got.data(), t);
        ExpectSameRotation(Rotation(expected.data(), 0).data(), Rotation(got.data(), 0).data(), 2e-5);
    }
}

TEST(AnimationLayerMergeTest, FlagSixteenTakesOverColourTagAndSelection) {
    NodePtr node = MakeLayeredNode("Lcl Translation", NFCurveNode::LayerAdditiveTranslation, 0, Wave);
    // This pointer is kept for the identity check after the merge and must not be dereferenced
    // then, because the merge puts another curve in its place.
    NFCurve* first = LeafCurves(node.get())[0];
    first->SetColor(0.25f, 0.5f, 0.75f);
    first->SetTag(7);
    first->SetSelected(true);
    ASSERT_TRUE(MergeLayers(node.get(), nullptr, 0, LayerMergeReplaceTarget, 0, Seconds(1.0), Frame, nullptr,
                            nullptr, false, nullptr));
    NFCurve* merged = LeafCurves(node.get())[0];
    ASSERT_NE(merged, first);
    float r = 0;
    float g = 0;
    float b = 0;
    merged->GetColor(r, g, b);
    EXPECT_EQ(r, 0.25f);
    EXPECT_EQ(b, 0.75f);
    EXPECT_EQ(merged->GetTag(), 7);
    EXPECT_TRUE(merged->GetSelected());
    // The new curve also has to show a nonzero upper half in its full change count, so the
    // replacement does not look like an untouched curve.
    EXPECT_NE(merged->GetFullChangeCount() & 0xFFFF0000, 0);
}

TEST(AnimationLayerMergeTest, ReferenceSolveReproducesTheReference) {
    NodePtr node = MakeLayeredNode("Lcl Translation", NFCurveNode::LayerAdditiveTranslation, 0, Wave);
    // With target 1 the merge solves for layer 1, so that layer 0 + layer 1 + layer 2 equals the
    // reference. On channel 0 at time 0 the reference is 0, layer 0 gives 0 and layer 2 gives
    // about 15.74, so layer 1 has to become about -15.74.
    NodePtr reference = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    KeyLayer(reference.get(), 5, 0.5, [](int c, int k) { return 5.0 * c - k; });
    ASSERT_TRUE(MergeLayers(node.get(), nullptr, 1, LayerMergeReplaceTarget, 0, Seconds(2.0), Frame, nullptr,
                            reference.get(), false, nullptr));
    for (NTime t = 0; t <= Seconds(2.0); t += Frame) {
        // The whole stack is evaluated here, not just the target, because layer 1 alone holds the
        // difference and not the reference.
        std::vector<double> got = Evaluate(*node, t, false);
        std::vector<double> expected(3);
        LayerEvaluateChannels(reference.get(), expected.data(), t);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(got[static_cast<std::size_t>(c)], expected[static_cast<std::size_t>(c)], 1e-5);
        }
    }
}

// ---- Time-warp registry and look-at ----

TEST(TimeWarpRegistryTest, LookupsGoThroughTheSetMap) {
    // Without a registered map a lookup answers null and the reverse lookup answers false. This
    // relies on no earlier test leaving a map set.
    EXPECT_EQ(GetTimeWarp(1), nullptr);
    NodePtr a = MakeLeaf("A", {});
    NodePtr b = MakeLeaf("B", {});
    int id = -1;
    EXPECT_FALSE(GetTimeWarpId(a.get(), id));
    NPointerMap map;
    // The integer ids are stored directly as pointer-sized keys and are never dereferenced. Node a
    // is entered under both 3 and 9, which makes the reverse lookup ambiguous on purpose.
    map.Add(reinterpret_cast<void*>(std::intptr_t{7}), b.get());
    map.Add(reinterpret_cast<void*>(std::intptr_t{3}), a.get());
    map.Add(reinterpret_cast<void*>(std::intptr_t{9}), a.get());
    SetTimeWarpRegistry(&map);
    EXPECT_EQ(GetTimeWarp(7), b.get());
    EXPECT_EQ(GetTimeWarp(3), a.get());
    EXPECT_EQ(GetTimeWarp(4), nullptr);
    // The first entry in the map's order.
    ASSERT_TRUE(GetTimeWarpId(a.get(), id));
    EXPECT_EQ(id, 3);
    // The registry is process-wide, while the map and both nodes are local. It has to be reset
    // before they go out of scope, and later tests expect it to be empty.
    SetTimeWarpRegistry(nullptr);
    EXPECT_EQ(GetTimeWarp(7), nullptr);
}

TEST(LookAtOrientationTest, TurnsOneDirectionOntoTheOther) {
    double origin[3] = {1, 1, 1};
    // Starts from -1 so that the zeros checked below must have been written by the call.
    double angles[3] = {-1, -1, -1};
    double same[3] = {2, 1, 1};
    EXPECT_TRUE(LookAtOrientation(origin, same, same, angles));
    EXPECT_EQ(std::vector<double>(angles, angles + 3), (std::vector<double>{0, 0, 0}));
    double opposite[3] = {0, 1, 1};
    EXPECT_TRUE(LookAtOrientation(origin, same, opposite, angles));
    EXPECT_EQ(std::vector<double>(angles, angles + 3), (std::vector<double>{180, 0, 0}));
    // Seen from the origin this point lies 2 units along +Y and same lies 1 unit along +X, so the
    // result must not depend on the distances. The turn is 90 degrees about Z, and its sign is
    // left open.
    double up[3] = {1, 3, 1};
    EXPECT_TRUE(LookAtOrientation(origin, same, up, angles));
    EXPECT_NEAR(angles[0], 0.0, 1e-9);
    EXPECT_NEAR(angles[1], 0.0, 1e-9);
    EXPECT_NEAR(std::fabs(angles[2]), 90.0, 1e-9);
}

// Other tests build on these values: they switch mKeepKeyTimes on themselves, and they take
// mValueTolerance and mSlopeDelta from the defaults. The slope distance is a quarter of the
// default sampling period.
TEST(AnimationLayerTest, MergeOptionsHaveTheirDefaults) {
    NLayerMergeOptions options;
    EXPECT_EQ(options.mStart, NTime(NTime::MinusInfiniteTicks + 1));
    EXPECT_EQ(options.mStop, NTime::Infinite);
    EXPECT_EQ(options.mPeriod, NTime(NTime::TicksPerSecond / 30));
    const NLayerMergeKeyOptions& keys = options.mKeyOptions;
    EXPECT_FALSE(keys.mKeepKeyTimes);
    EXPECT_TRUE(keys.mFitTangents);
    EXPECT_EQ(keys.mSlopeTolerance, 1.0);
    EXPECT_EQ(keys.mSlopeDelta, NTime(NTime::TicksPerSecond / 120));
    EXPECT_TRUE(keys.mRefine);
    EXPECT_EQ(keys.mValueTolerance, 0.25);
    EXPECT_TRUE(keys.mRefineTangents);
    EXPECT_EQ(keys.mSubdivisions, 2);
    EXPECT_FALSE(keys.mUseSampledCurves);
}

TEST(AnimationLayerMergeTest, FittedTangentsFollowTheSampledSlopes) {
    NodePtr node = MakeLeaf("V", {{0.0, 0.0f}, {1.0, 10.0f}, {2.0, 0.0f}});
    node->AddLayer(1);
    // The layers share the key time 1 s, and the key at 3 s lies outside the merged span, so the
    // destination gets three keys, at 0, 1 and 2 s.
    curvetesting::AddKeys(*node->GetNextLayer()->FCurveGet(), {{1.0, 5.0f, NFCurveKey::InterpolationLinear, 0},
                                                               {3.0, 25.0f, NFCurveKey::InterpolationLinear, 0}});
    NodePtr destination = MakeLeaf("V", {});
    NLayerMergeKeyOptions options;
    options.mKeepKeyTimes = true;
    options.mRefine = false;
    ASSERT_TRUE(MergeLayers(node.get(), nullptr, 0, 0, 0, Seconds(2.0), Frame, destination.get(), nullptr, false,
                            &options));
    const NFCurve* curve = destination->FCurveGet();
    ASSERT_EQ(curve->KeyGetCount(), 3);
    // At 1 s the sum turns from rising to falling and the linear layer adds 10 a second: the key's sides take
    // the slopes measured on the sampled result.
    double seconds = options.mSlopeDelta.GetSecondDouble();
    // The merged value is 10 + 5 = 15. The expected slopes are differences over mSlopeDelta, taken
    // from the source node, which is unchanged because the merge wrote to the destination.
    double v = curve->KeyAt(1).GetValue();
    double before = Evaluate(*node, Seconds(1.0) - options.mSlopeDelta, false)[0];
    double after = Evaluate(*node, Seconds(1.0) + options.mSlopeDelta, false)[0];
    // The two sides of the key need different slopes, which requires a broken tangent; a single
    // shared slope could match one side at most.
    EXPECT_EQ(curve->KeyAt(1).GetTangentMode(), NFCurveKey::TangentUserBroken);
    EXPECT_NEAR(curve->GetLeftDerivative(1), (v - before) / seconds, 0.5);
    EXPECT_NEAR(curve->GetRightDerivative(1), (after - v) / seconds, 0.5);
}
