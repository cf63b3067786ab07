// Tests of curve-node evaluation: layer stacks of every type against their formulas computed directly, the
// quaternion base, the cache (hits read no curve, any-time flag), time warps, the rotation evaluator in
// spheric parameters, layer evaluation, and nodes of shapes the system does not make.
#include "fcurvenodetesting.h"
#include "foundation/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace zyn;

using namespace nodetesting;

namespace {

// An int rather than the enumerator, so it can share a braced list with the cubic constant in
// TendsToKeyBAndFillsTheChildCaches, where the cubic one is cast to int to match.
constexpr int Linear = NFCurveKey::InterpolationLinear;

// Sets the three channel curves of a layer to keys at 0 s and 2 s with the two value triples.
void KeyChannels(NFCurveNode* layer, const double* at0, const double* at2) {
    // Each child must hold a curve, and both arrays need at least as many entries as the layer has
    // children. Nothing here checks either condition.
    for (int c = 0; c < layer->GetChildCount(); ++c) {
        NFCurve* curve = layer->GetChild(c)->FCurveGet();
        // Clearing first leaves exactly the two new keys, so an earlier key cannot bend the
        // segment between 0 s and 2 s.
        curve->KeyClear();
        curvetesting::AddKeys(*curve, {{0.0, static_cast<float>(at0[c])}, {2.0, static_cast<float>(at2[c])}});
    }
}

// The product of rotation matrices, layer N applied first: R(LN) x ... x R(L1) x R(B).
std::vector<double> StackedRotation(const std::vector<std::vector<double>>& angles, int order) {
    // The base must be present, as angles[0] is read unconditionally. With a single triple the
    // loop is skipped and the result is the base rotation alone.
    std::vector<double> m = Rotation(angles[0].data(), order);
    for (std::size_t i = 1; i < angles.size(); ++i) {
        // Each later layer is multiplied on from the left in the 4 * row + column index form. For
        // {B, L1} the result is R(L1) x R(B). Swapping the factors would describe the layers
        // applied in the opposite order.
        std::vector<double> layer = Rotation(angles[i].data(), order);
        // Only the 3x3 part is computed. The fourth row and column of the product stay zero, the
        // corner element included.
        std::vector<double> product(16, 0.0);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                double sum = 0.0;
                for (int k = 0; k < 3; ++k) {
                    sum += layer[4 * r + k] * m[4 * k + c];
                }
                product[4 * r + c] = sum;
            }
        }
        m = product;
    }
    return m;
}

// Hamilton product written out, independently of the foundation routine.
std::vector<double> Hamilton(const std::vector<double>& p, const std::vector<double>& q) {
    // Components are stored x, y, z, w, with the scalar part at index 3. The product does not
    // commute: p is the left factor. With p = {0, 0, 0, 1} the result is q itself.
    return {p[3] * q[0] + p[0] * q[3] + p[1] * q[2] - p[2] * q[1],
            p[3] * q[1] - p[0] * q[2] + p[1] * q[3] + p[2] * q[0],
            p[3] * q[2] + p[0] * q[1] - p[1] * q[0] + p[2] * q[3],
            p[3] * q[3] - p[0] * q[0] - p[1] * q[1] - p[2] * q[2]};
}

// A leaf whose curve is empty except for its default value; stands in for a channel value.
void SetLayerValues(NFCurveNode* layer, const std::vector<double>& values) {
    // Reaches child curves only. A layer that holds its value in its own curve has to be set
    // directly, as the "Number" node is in the next test. A quaternion layer has four children and
    // therefore needs four values.
    for (int c = 0; c < layer->GetChildCount(); ++c) {
        layer->GetChild(c)->FCurveGet()->SetValue(static_cast<float>(values[static_cast<std::size_t>(c)]));
    }
}

} // namespace

// Small cases with whole-number results, so the sums and products compare exactly. Translation
// adds, 1 + 10 = 11, and scaling multiplies, giving 2, 4, 6. Neither needs its layer type set by
// hand.
TEST(NFCurveNodeEvaluateTest, AdditiveAndMultiplicativeLayers) {
    NodePtr t = MakeChannelNode("T", "Lcl Translation", {1, 2, 3});
    t->AddLayer(1);
    SetLayerValues(t->GetNextLayer(), {10, 0, 0});
    EXPECT_EQ(Evaluate(*t, Seconds(0.0)), (std::vector<double>{11, 2, 3}));
    NodePtr s = MakeChannelNode("S", "Lcl Scaling", {1, 2, 3});
    s->AddLayer(1);
    SetLayerValues(s->GetNextLayer(), {2, 2, 2});
    EXPECT_EQ(Evaluate(*s, Seconds(0.0)), (std::vector<double>{2, 4, 6}));
    NodePtr single = MakeChannelNode("V", "Number", {3});
    // The multiplicative type is set explicitly here. An additive stack of 3 and 2 would give 5
    // instead of the expected 6.
    single->SetLayerType(NFCurveNode::LayerMultiplicative);
    single->AddLayer(1);
    single->GetNextLayer()->FCurveGet()->SetValue(2.0f);
    EXPECT_EQ(Evaluate(*single, Seconds(0.0)), (std::vector<double>{6}));
}

TEST(NFCurveNodeEvaluateTest, ChainsOfThreeAdditiveAndMultiplicativeLayersMatchTheirFormulas) {
    // The fixed seed makes the generator's sequence repeat from run to run, so a failing
    // combination can be reproduced with the same library.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    for (NFCurveNode::LayerType layerType :
         {NFCurveNode::LayerAdditive, NFCurveNode::LayerAdditiveTranslation,
          NFCurveNode::LayerMultiplicative}) {
        bool multiply = layerType == NFCurveNode::LayerMultiplicative;
        const char* type = multiply ? "Lcl Scaling" : "Lcl Translation";
        NodePtr node = MakeChannelNode("N", type, {0, 0, 0});
        // This overrides the layer type that came with the data type, which lets the two additive
        // types run on the same translation node and be held to the same sum.
        node->SetLayerType(layerType);
        node->AddLayer(1);
        node->AddLayer(2);
        node->AddLayer(3);
        // Four rows, for the base and its three layers. The index i advances together with the
        // walk along the chain, so row i holds the key values of the i-th layer from the base.
        std::vector<std::vector<double>> at0(4, std::vector<double>(3));
        std::vector<std::vector<double>> at2(4, std::vector<double>(3));
        int i = 0;
        for (NFCurveNode* layer = node.get(); layer != nullptr; layer = layer->GetNextLayer(), ++i) {
            for (int c = 0; c < 3; ++c) {
                at0[i][c] = value(random);
                at2[i][c] = value(random);
            }
            KeyChannels(layer, at0[i].data(), at2[i].data());
        }
        // The times cover both keys (0 s and 2 s), two points between them, and 3 s, which lies
        // past the last key.
        for (double seconds : {0.0, 0.5, 1.25, 2.0, 3.0}) {
            std::vector<double> got = Evaluate(*node, Seconds(seconds));
            for (int c = 0; c < 3; ++c) {
                // Start from the neutral value of the operation, 1 for products and 0 for sums, so
                // the base can be folded in like the layers after it.
                double expected = multiply ? 1.0 : 0.0;
                i = 0;
                for (NFCurveNode* layer = node.get(); layer != nullptr; layer = layer->GetNextLayer(), ++i) {
                    // The expected value is built from the curves' own results, so curve
                    // interpolation is taken as given and only the way layers are combined is
                    // under test.
                    double v = layer->GetChild(c)->FCurveGet()->Evaluate(Seconds(seconds));
                    expected = multiply ? expected * v : expected + v;
                }
                EXPECT_NEAR(got[c], expected, 1e-12) << layerType << " " << seconds << " " << c;
            }
        }
    }
}

TEST(NFCurveNodeEvaluateTest, RotationLayerAppliesTheLayerFirst) {
    NodePtr r = MakeChannelNode("R", "Lcl Rotation", {90, 0, 0});
    r->AddLayer(1);
    SetLayerValues(r->GetNextLayer(), {0, 0, 90});
    std::vector<double> got = Evaluate(*r, Seconds(0.0));
    // The two turns are about different axes and do not commute, so the wrong order gives a
    // different matrix. Matrices are compared, not angles, because different angle triples can
    // describe the same rotation.
    std::vector<double> expected = StackedRotation({{90, 0, 0}, {0, 0, 90}}, 0);
    ExpectSameRotation(Rotation(got.data(), 0).data(), expected.data(), 1e-12);
}

TEST(NFCurveNodeEvaluateTest, ChainsOfThreeRotationLayersInSeveralOrdersMatchTheMatrixProduct) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> angle(-170.0, 170.0);
    // Order 12 is also the one LinearKeysFollowTheSphericStraightPath uses for spheric parameters.
    for (int order : {0, 2, 8, 12}) {
        for (int layers = 1; layers <= 3; ++layers) {
            NodePtr node = MakeChannelNode("R", "Lcl Rotation", {0, 0, 0});
            node->SetRotationOrder(order);
            for (int id = 1; id <= layers; ++id) {
                node->AddLayer(id);
            }
            std::vector<std::vector<double>> values;
            // The angles are rounded to float before they go into both the curves and the expected
            // product. Rounding near 100 degrees can shift an angle by a few millionths, more than
            // the 1e-9 tolerance accepts. The middle angle is halved to stay within 85 degrees,
            // short of the 90 at which three-axis Euler angles become ambiguous.
            for (NFCurveNode* layer = node.get(); layer != nullptr; layer = layer->GetNextLayer()) {
                // Curves hold floats.
                std::vector<double> v = {static_cast<float>(angle(random)),
                                         static_cast<float>(angle(random) / 2.0),
                                         static_cast<float>(angle(random))};
                SetLayerValues(layer, v);
                values.push_back(v);
            }
            std::vector<double> got = Evaluate(*node, Seconds(0.0), false);
            std::vector<double> expected = StackedRotation(values, order);
            ExpectSameRotation(Rotation(got.data(), order).data(), expected.data(), 1e-9);
        }
    }
}

TEST(NFCurveNodeEvaluateTest, ChainsOfQuaternionLayersMatchTheHamiltonProduct) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> component(-1.0, 1.0);
    for (int layers = 0; layers <= 3; ++layers) {
        NodePtr node = MakeChannelNode("Q", "Lcl Rotation", {0, 0, 0});
        // Switching to the quaternion type changes the three-channel node into one with four
        // children. It has to happen before values are set, since SetLayerValues writes one value
        // per child.
        node->SetLayerType(NFCurveNode::LayerQuaternion);
        ASSERT_EQ(node->GetChildCount(), 4);
        for (int id = 1; id <= layers; ++id) {
            node->AddLayer(id);
        }
        // Four channels go in but three values come out: the combined quaternion is delivered as
        // angles.
        EXPECT_EQ(node->GetValueCount(), 3);
        // The identity quaternion, so the first multiplication yields the base's own. With layers
        // == 0 the base alone is checked.
        std::vector<double> product = {0, 0, 0, 1};
        for (NFCurveNode* layer = node.get(); layer != nullptr; layer = layer->GetNextLayer()) {
            // With w fixed at 1.5 the length lies between 1.5 and about 2.29, so it is neither
            // zero nor one. The product is passed to QuaternionToMatrix without being normalized
            // first.
            std::vector<double> q = {component(random), component(random), component(random), 1.5};
            SetLayerValues(layer, q);
            // Repeats the rounding the curves apply. The unrounded components could differ by more
            // than the 1e-9 allowed below.
            for (double& x : q) {
                x = static_cast<float>(x);
            }
            // The running product is the left factor and the next layer the right one. Reversing
            // them would give a different rotation once a layer is present.
            product = Hamilton(product, q);
        }
        std::vector<double> got = Evaluate(*node, Seconds(0.0));
        double expected[16] = {};
        QuaternionToMatrix(expected, product.data());
        ExpectSameRotation(Rotation(got.data(), 0).data(), expected, 1e-9);
    }
}

TEST(NFCurveNodeEvaluateTest, QuaternionIdentityGivesZeroAngles) {
    NodePtr node = MakeChannelNode("Q", "Lcl Rotation", {0, 0, 0});
    node->SetLayerType(NFCurveNode::LayerQuaternion);
    // Child 3 is the scalar part. With the other three at zero this makes the identity quaternion.
    node->GetChild(3)->FCurveGet()->SetValue(1.0f);
    // The sevens mark untouched slots. The last one must survive, which shows that evaluation
    // writes three values even though the node has four channels.
    double out[4] = {7, 7, 7, 7};
    EXPECT_EQ(node->Evaluate(out, Seconds(1.0)), 3);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 0.0);
    EXPECT_EQ(out[3], 7.0);
}

TEST(NFCurveNodeEvaluateTest, CacheHitsReadNoCurve) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    for (int c = 0; c < 3; ++c) {
        curvetesting::AddKeys(*node->GetChild(c)->FCurveGet(), {{0.0, 1.0f + c}, {2.0, 5.0f + c}});
    }
    node->AddLayer(1);
    std::vector<double> first = Evaluate(*node, Seconds(1.0));
    // A cached evaluation leaves 2 here. The five-value node in
    // NodesWithCurveAndChannelsAndDeepChannels, which is not cached, reports 1.
    EXPECT_EQ(node->GetTotalCandidateMethod(), 2);
    EXPECT_EQ(node->GetCandidateTime(), Seconds(1.0));
    // Change the curves under the cache: a hit must not see it.
    for (int c = 0; c < 3; ++c) {
        NFCurve* curve = node->GetChild(c)->FCurveGet();
        curve->KeyAt(0).SetValue(100.0f);
        curve->KeyAt(1).SetValue(100.0f);
        // Resetting each curve's own cache makes reads detectable: the validity checks below would
        // fail if the node's cache hit had evaluated a curve.
        curve->ResetEvaluationCache();
    }
    EXPECT_EQ(Evaluate(*node, Seconds(1.0)), first);
    for (int c = 0; c < 3; ++c) {
        EXPECT_FALSE(node->GetChild(c)->FCurveGet()->IsEvaluationCacheValid());
    }
    // Without the cache, or at another time, the curves are read again.
    EXPECT_EQ(Evaluate(*node, Seconds(1.0), false)[0], 100.0);
    // The cache is on, but 1.5 s is not the stored time, so this is a miss. Both keys of the
    // channel now hold 100, which gives 100 between them.
    EXPECT_EQ(Evaluate(*node, Seconds(1.5))[2], 100.0);
    // Any time answers from the cache with the flag set.
    node->SetCacheAnyTime(true);
    EXPECT_EQ(node->GetFlags() & NFCurveNode::FlagCacheAnyTime, 0x80u);
    std::vector<double> cached = Evaluate(*node, Seconds(1.5));
    for (int c = 0; c < 3; ++c) {
        // Only the first key changes. At -4 s, before that key, a real read gives -5, so the next
        // two checks tell a cached answer from a fresh one.
        node->GetChild(c)->FCurveGet()->KeyAt(0).SetValue(-5.0f);
    }
    EXPECT_EQ(Evaluate(*node, Seconds(-4.0)), cached);
    EXPECT_EQ(Evaluate(*node, Seconds(-4.0), false)[0], -5.0);
}

TEST(NFCurveNodeEvaluateTest, TimeWarpSamplesTheWarpedTime) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    for (int c = 0; c < 3; ++c) {
        // Channel c rises by 10 * (c + 1) per second. At the warped time of 2 s the channels are
        // therefore 20, 40 and 60.
        curvetesting::AddKeys(*node->GetChild(c)->FCurveGet(),
                              {{0.0, 0.0f, Linear}, {4.0, 40.0f * (c + 1), Linear}});
    }
    node->AddLayer(1);
    // The layer's first channel rises by 1 per second and contributes 2 at 2 s. The total of 22
    // therefore shows that layers are sampled at the warped time as well.
    curvetesting::AddKeys(*node->GetNextLayer()->GetChild(0)->FCurveGet(),
                          {{0.0, 0.0f, Linear}, {4.0, 4.0f, Linear}});
    NFCurveNode* warp = NFCurveNode::Create("Warp", FindDataType("TimeWarp"), NFCurveNode::LayerAdditive, 0);
    warp->FCurveSet(NFCurve::Create(), true);
    // The constant is read as seconds, so whatever time is asked for, the node samples 2 s.
    warp->FCurveGet()->SetValue(2.0f);
    ASSERT_TRUE(node->SetTimeWarpNode(warp));
    for (double seconds : {-3.0, 0.0, 1.0, 7.5}) {
        std::vector<double> got = Evaluate(*node, Seconds(seconds));
        EXPECT_NEAR(got[0], 20.0 + 2.0, 1e-9);
        EXPECT_NEAR(got[1], 40.0, 1e-9);
        EXPECT_NEAR(got[2], 60.0, 1e-9);
    }
    // The cache stores the warped time, not the requested one, which was 7.5 s in the last pass.
    EXPECT_EQ(node->GetCandidateTime(), Seconds(2.0));
    // A warp node that writes nothing leaves the time alone.
    ASSERT_TRUE(node->SetTimeWarpNode(NFCurveNode::Create("Empty", nullptr, NFCurveNode::LayerAdditive, 0)));
    EXPECT_NEAR(Evaluate(*node, Seconds(1.0), false)[1], 20.0, 1e-9);
}

TEST(NFCurveNodeEvaluateTest, LayerEvaluationIsTheLayerAlone) {
    NodePtr node = MakeChannelNode("T", "Lcl Translation", {1, 2, 3});
    // Id 2 directly follows the base and no layer has id 1, so the calls below must address layers
    // by id and not by position.
    node->AddLayer(2);
    SetLayerValues(node->GetNextLayer(), {4, 5, 6});
    std::vector<double> out(3);
    EXPECT_EQ(node->EvaluateLayer(out.data(), Seconds(0.0), 2, nullptr), 3);
    EXPECT_EQ(out, (std::vector<double>{4, 5, 6}));
    // Id 0 is the base. Layer 2 is not added in: the result is 1, 2, 3 and not 5, 7, 9.
    EXPECT_EQ(node->EvaluateLayerCached(out.data(), Seconds(0.0), 0, nullptr), 3);
    EXPECT_EQ(out, (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(node->GetChild(0)->FCurveGet()->IsEvaluationCacheValid());
    // An id that is not in the chain yields a count of 0.
    EXPECT_EQ(node->EvaluateLayer(out.data(), Seconds(0.0), 7, nullptr), 0);
    EXPECT_EQ(node->EvaluateCurves(out.data(), Seconds(0.0), nullptr), 3);
    EXPECT_EQ(out, (std::vector<double>{1, 2, 3}));

    NodePtr q = MakeChannelNode("Q", "Lcl Rotation", {0, 0, 0});
    q->SetLayerType(NFCurveNode::LayerQuaternion);
    // Evaluating a single layer gives the raw quaternion components, so the buffer needs four
    // entries, while the whole node counts three values.
    EXPECT_EQ(q->GetLayerValueCount(), 4);
    std::vector<double> four(4);
    EXPECT_EQ(q->EvaluateLayer(four.data(), Seconds(0.0), 0, nullptr), 4);
}

TEST(NFCurveNodeEvaluateTest, ValueOperationsTakeAnyLength) {
    std::vector<double> a(25);
    std::vector<double> b(25);
    for (int i = 0; i < 25; ++i) {
        a[i] = i;
        b[i] = 2.0 * i;
    }
    std::vector<double> out(25);
    // The last element is checked each time, so a routine that stops early fails. With a = 24 and
    // b = 48, the sum is 72, half of a is 12, and a quarter of the way from a to b is 24 + 0.25 *
    // 24 = 30.
    NFCurveNode::ValuesAdd(out.data(), a.data(), b.data(), 25);
    EXPECT_EQ(out[24], 72.0);
    NFCurveNode::ValuesScale(out.data(), a.data(), 0.5, 25);
    EXPECT_EQ(out[24], 12.0);
    NFCurveNode::ValuesLerp(out.data(), a.data(), b.data(), 0.25, 25);
    EXPECT_EQ(out[24], 30.0);
}

// ---- The rotation evaluator ----

namespace {

// A rotation node with the quaternion flag, channel keys at 0, 1 and 3 s.
NodePtr MakeSphericNode(int order, int interpolation) {
    NodePtr node = MakeChannelNode("R", "Lcl Rotation", {0, 0, 0});
    node->SetRotationOrder(order);
    node->SetQuaternionInterpolation(true);
    // One row per key time, one column per channel. The channels share their key times, so each
    // row is a complete rotation.
    const float keys[3][3] = {{10.0f, 20.0f, 30.0f}, {80.0f, -40.0f, 100.0f}, {-30.0f, 60.0f, 170.0f}};
    const double times[3] = {0.0, 1.0, 3.0};
    for (int c = 0; c < 3; ++c) {
        NFCurve* curve = node->GetChild(c)->FCurveGet();
        for (int k = 0; k < 3; ++k) {
            curvetesting::AddKeys(*curve, {{times[k], keys[k][c], interpolation}});
        }
    }
    return node;
}

// The key is an index, not a time. The values are read straight from the keys without evaluating
// the curves, so the caches that other tests inspect are left alone.
std::vector<double> KeyAngles(NFCurveNode& node, int key) {
    std::vector<double> angles(3);
    for (int c = 0; c < 3; ++c) {
        angles[c] = node.GetChild(c)->FCurveGet()->KeyAt(key).GetValue();
    }
    return angles;
}

} // namespace

TEST(NFCurveNodeRotationTest, OnChannelKeysThePlainValues) {
    for (int order : {0, 4, 12}) {
        NodePtr node = MakeSphericNode(order, NFCurveKey::InterpolationCubic);
        for (int key = 0; key < 3; ++key) {
            NTime time = node->GetChild(0)->FCurveGet()->KeyAt(key).GetTime();
            // Components are compared, not matrices: at a key time the stored angles must come
            // back themselves. An equivalent triple produced by a matrix conversion would fail.
            std::vector<double> got = Evaluate(*node, time);
            std::vector<double> expected = KeyAngles(*node, key);
            for (int c = 0; c < 3; ++c) {
                EXPECT_DOUBLE_EQ(got[c], expected[c]) << order << " " << key;
            }
        }
    }
}

TEST(NFCurveNodeRotationTest, LinearKeysFollowTheSphericStraightPath) {
    for (int order : {0, 2, 10}) {
        NodePtr node = MakeSphericNode(order, Linear);
        // Keys 1 and 2 sit at 1 s and 3 s, which is why the parameter u maps to 1 + 2u seconds
        // below.
        std::vector<double> a = KeyAngles(*node, 1);
        std::vector<double> b = KeyAngles(*node, 2);
        std::vector<double> ma = Rotation(a.data(), order);
        std::vector<double> mb = Rotation(b.data(), order);
        // Spheric parameters of B relative to A.
        double relative[16] = {};
        MatrixMultiplyTranspose(relative, ma.data(), mb.data());
        double pb[3];
        NRotationOrder(12).MatrixToEuler(pb, relative);
        for (double u : {0.1, 0.5, 0.9}) {
            std::vector<double> got = Evaluate(*node, Seconds(1.0 + 2.0 * u), false);
            // The straight path scales B's spheric parameters by u, turns them back into a matrix
            // and applies that step to A. At u = 0 this is A, and as u reaches 1 it becomes B.
            double s[3] = {u * pb[0], u * pb[1], u * pb[2]};
            std::vector<double> step(16, 0.0);
            NRotationOrder(12).EulerToMatrix(step.data(), s);
            double expected[16] = {};
            MatrixMultiplyRotation(expected, ma.data(), step.data());
            ExpectSameRotation(Rotation(got.data(), order).data(), expected, 1e-9);
        }
        // Without the quaternion flag the channels interpolate one by one.
        node->SetQuaternionInterpolation(false);
        // At 2 s, halfway, the first channel is the plain mean of 80 and -30, which is 25.
        std::vector<double> plain = Evaluate(*node, Seconds(2.0), false);
        EXPECT_NEAR(plain[0], (a[0] + b[0]) / 2.0, 1e-9);
    }
}

TEST(NFCurveNodeRotationTest, TendsToKeyBAndFillsTheChildCaches) {
    for (int interpolation : {Linear, static_cast<int>(NFCurveKey::InterpolationCubic)}) {
        for (int mode : {NFCurveKey::TangentAuto, NFCurveKey::TangentTCB, NFCurveKey::TangentUser}) {
            NodePtr node = MakeSphericNode(0, interpolation);
            for (int c = 0; c < 3; ++c) {
                NFCurve* curve = node->GetChild(c)->FCurveGet();
                for (int k = 0; k < 3; ++k) {
                    // Tangent modes are set on cubic keys only, so for linear keys the three
                    // passes of the mode loop repeat the same case.
                    if (interpolation == NFCurveKey::InterpolationCubic) {
                        curve->KeyAt(k).SetTangentMode(mode);
                    }
                }
            }
            std::vector<double> b = KeyAngles(*node, 2);
            std::vector<double> mb = Rotation(b.data(), 0);
            // Just short of the key the evaluator has to compute its result and cannot hand back
            // the key's plain angles. The tolerance is wider because the pose is only close to B.
            std::vector<double> near = Evaluate(*node, Seconds(3.0) - NTime(1000));
            ExpectSameRotation(Rotation(near.data(), 0).data(), mb.data(), 1e-5);
            std::vector<double> got = Evaluate(*node, Seconds(2.0));
            for (int c = 0; c < 3; ++c) {
                const NFCurveNode* child = node->GetChild(c);
                EXPECT_EQ(child->GetTotalCandidateMethod(), 2);
                EXPECT_EQ(child->GetCandidateTime(), Seconds(2.0));
                EXPECT_EQ(child->GetCandidateValues()[0], got[c]);
                // The angles land in the children's candidates although the curves' own caches
                // stay invalid, so code that expects a curve evaluation to have happened here
                // would be wrong.
                EXPECT_FALSE(child->FCurveGet()->IsEvaluationCacheValid());
            }
        }
    }
}

// ---- Shapes the system does not make ----

TEST(NFCurveNodeMalformedTest, OddShapesEvaluateCountAndCloneSafely) {
    // A quaternion node with five channels, a rotation node with two, ten channels with layers.
    NodePtr five(NFCurveNode::Create("Q", nullptr, NFCurveNode::LayerQuaternion, 0));
    NodePtr two(NFCurveNode::Create("R", nullptr, NFCurveNode::LayerRotation, 0));
    NodePtr ten(NFCurveNode::Create("M", nullptr, NFCurveNode::LayerMultiplicative, 0));
    for (int i = 0; i < 5; ++i) {
        five->AddChild(MakeLeaf("C", {{0.0, 1.0f}, {1.0, 2.0f}}, 1.0f).release());
    }
    for (int i = 0; i < 2; ++i) {
        two->AddChild(MakeLeaf("C", {{0.0, 10.0f}}).release());
    }
    // The flag asks for rotation interpolation, which two channels cannot supply. The last check
    // of this test expects plain addition instead.
    two->SetQuaternionInterpolation(true);
    for (int i = 0; i < 10; ++i) {
        ten->AddChild(MakeLeaf("C", {{0.0, 2.0f}, {1.0, 3.0f}}).release());
    }
    NFCurveNode* nodes[3] = {five.get(), two.get(), ten.get()};
    // Off their usual shape the nodes give one value per channel. The quaternion node returns 5
    // here, where a regular one returns 3.
    const int counts[3] = {5, 2, 10};
    for (int n = 0; n < 3; ++n) {
        NFCurveNode* node = nodes[n];
        node->AddLayer(1);
        node->AddLayer(2);
        EXPECT_EQ(node->GetValueCount(), counts[n]);
        EXPECT_EQ(node->GetLayerValueCount(), counts[n]);
        // The passes share one time, so the third can meet whatever the first left in the cache,
        // after an uncached pass in between.
        for (bool cache : {true, false, true}) {
            std::vector<double> got = Evaluate(*node, Seconds(0.5), cache);
            ASSERT_EQ(static_cast<int>(got.size()), counts[n]);
        }
        std::vector<double> layer(static_cast<std::size_t>(counts[n]));
        EXPECT_EQ(node->EvaluateLayer(layer.data(), Seconds(0.5), 1, nullptr), counts[n]);
        // The buffer has at least four entries, even for the two-channel node whose returned count
        // is 2.
        std::vector<double> identity(static_cast<std::size_t>(counts[n] < 4 ? 4 : counts[n]));
        EXPECT_EQ(node->LayerIdentity(identity.data()), counts[n]);
        EXPECT_EQ(node->KeyCount(true), node->KeyCount(false));
        NodePtr clone(node->CloneRangeWithLayers(NFCurve::TimeLineStart, NFCurve::TimeLineStop));
        EXPECT_EQ(clone->GetValueCount(), counts[n]);
        EXPECT_EQ(clone->GetNextLayer()->GetNextLayer()->GetLayerId(), 2);
        std::vector<double> values(static_cast<std::size_t>(node->GetCurveCount()), 4.0);
        EXPECT_EQ(node->AddKeysAtTime(Seconds(3.0), values.data()), counts[n]);
        // The clone was taken before the keys at 3 s were added. Replacing the range has to
        // include its end at 3 s, otherwise the clone would stay one key per channel short.
        clone->ReplaceRange(node, Seconds(0.0), Seconds(3.0), false, false);
        EXPECT_EQ(clone->KeyCount(false), node->KeyCount(false));
    }
    // Masks shorter than the channels: bytes past the end disable.
    const unsigned char firstTwo[2] = {1, 1};
    NChannelMask shortMask(firstTwo, 2);
    EXPECT_EQ(ten->KeysAtTime(Seconds(3.0), nullptr, shortMask), 2);
    EXPECT_EQ(ten->KeysAtTime(Seconds(0.5), nullptr, shortMask), 0);
    NTime next;
    ten->NextKeyTime(next, Seconds(0.0), shortMask);
    EXPECT_EQ(next, Seconds(1.0));
    std::vector<double> layerValues(10);
    // This must come before KeyAddFromCandidates, which turns the candidates stored here into
    // keys. The mask then limits them to the first two channels, hence the two keys in the layer.
    ten->EvaluateLayerCached(layerValues.data(), Seconds(0.25), 1, nullptr);
    ten->KeyAddFromCandidates(nullptr, 1, shortMask, NFCurveKey::InterpolationCubic, NFCurveKey::TangentAuto,
                              false, false, NTime::Infinite, 0.0);
    EXPECT_EQ(ten->GetNextLayer()->KeyCount(false), 2);
    EXPECT_TRUE(ten->RemoveKeysAtTime(Seconds(3.0), shortMask));
    // Ten channels had keys at 0, 1 and 3 s, 30 in total. Removing the last key from two of them
    // leaves 28. The layer's two new keys are not included.
    EXPECT_EQ(ten->KeyCount(false), 2 * 10 + 8);
    // A null mask does not switch the channels off the way the missing bytes of a short mask do,
    // or the result would be 0. Eight channels still have a key at 3 s, so the 2 is not a count of
    // channels.
    EXPECT_EQ(ten->KeysAtTime(Seconds(3.0), nullptr, NChannelMask(nullptr, 0)), 2);

    // Off their shape, rotation and quaternion types combine additively; the ten multiply.
    SetLayerValues(ten->GetNextLayer(), std::vector<double>(10, 2.0));
    // Channel 9 is 2 in the base and 2 in layer 1, and layer 2 leaves the product unchanged. The
    // channel was outside the mask above, so its layer curve received no key.
    EXPECT_NEAR(Evaluate(*ten, Seconds(0.0), false)[9], 4.0, 1e-12);
    SetLayerValues(five->GetNextLayer(), std::vector<double>(5, 0.5));
    // The base gives 1.0 at 0 s and layer 1 adds 0.5.
    EXPECT_NEAR(Evaluate(*five, Seconds(0.0), false)[4], 1.5, 1e-12);
    SetLayerValues(two->GetNextLayer(), {5.0, 5.0});
    // The sum is 10 + 5, although the quaternion flag is still set on this node.
    EXPECT_NEAR(Evaluate(*two, Seconds(0.0), false)[1], 15.0, 1e-12);
}

TEST(NFCurveNodeMalformedTest, NodesWithCurveAndChannelsAndDeepChannels) {
    // A node with its own curve and channels writes the curve value first; over four values, no cache.
    NodePtr node = MakeChannelNode("C", "ColorAndAlpha", {1, 2, 3, 4});
    node->FCurveSet(NFCurve::Create(), true);
    node->FCurveGet()->SetValue(9.0f);
    EXPECT_EQ(node->GetValueCount(), 5);
    EXPECT_EQ(Evaluate(*node, Seconds(0.0)), (std::vector<double>{9, 1, 2, 3, 4}));
    EXPECT_EQ(node->GetTotalCandidateMethod(), 1);
    // A rotation node whose channels are inner nodes takes each channel's first value.
    NodePtr rotation(NFCurveNode::Create("R", nullptr, NFCurveNode::LayerRotation, 0));
    for (int c = 0; c < 3; ++c) {
        // Each channel has three values of its own, nine altogether, yet the rotation counts
        // three. The zeros in second and third place would show up in the result if more than the
        // first value were taken.
        NodePtr channel = MakeChannelNode("V", "Lcl Translation", {10.0 * (c + 1), 0, 0});
        rotation->AddChild(channel.release());
    }
    EXPECT_EQ(rotation->GetValueCount(), 3);
    EXPECT_EQ(Evaluate(*rotation, Seconds(0.0)), (std::vector<double>{10, 20, 30}));
}
