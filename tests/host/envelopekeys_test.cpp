// Tests of the envelope key list: host envelopes read through the stand-in host, turned into curve keys and
// back.
#include "hostfixture.h"

#include "animation/animationsettings.h"
#include "animation/fcurve.h"
#include "plugin/envelopekeys.h"

#include <cmath>
#include <string>
#include <vector>

using namespace zyn;
using hosttest::HostTest;

namespace {

// A host key as a test spells it.
struct SpelledKey {
    // In seconds. Time comes first here, while the braces of EnvelopeKey below take the value
    // first.
    double time;
    double value;
    int shape;
    double tension = 0;
    double continuity = 0;
    double bias = 0;
    // Their meaning depends on the shape: for a 2D Bezier key they are the in handle's time and
    // value, then the out handle's; for the other shapes the tests put the in slope first and the
    // out slope second.
    double params[4] = {0, 0, 0, 0};
};

class EnvelopeKeyTest : public HostTest {
protected:
    // A channel whose envelope holds the keys (the stand-in's own key at time 0 replaced).
    LwChannelId channelWith(const std::vector<SpelledKey>& keys) {
        // The counter gives each group a name of its own, as one test calls channelWith once per
        // shape on the same host.
        static int made = 0;
        group = envelopes->createGroup(nullptr, ("test" + std::to_string(++made)).c_str());
        LwEnvelopeId envelope = envelopes->create(group, "Channel", LwChannelNumber);
        EXPECT_NE(envelope, nullptr);
        for (const SpelledKey& k : keys) {
            LwKeyId key = envelopes->createKey(envelope, k.time, k.value);
            // keySet takes its value through a pointer to double, so the int shape needs a double
            // to point at.
            const double shape = k.shape;
            envelopes->keySet(envelope, key, LwKeyShape, &shape);
            envelopes->keySet(envelope, key, LwKeyTension, &k.tension);
            envelopes->keySet(envelope, key, LwKeyContinuity, &k.continuity);
            envelopes->keySet(envelope, key, LwKeyBias, &k.bias);
            for (int p = 0; p < 4; ++p) {
                // The four parameter codes are used as consecutive numbers, so LwKeyParam0 + 2
                // sets the third parameter.
                envelopes->keySet(envelope, key, LwKeyParam0 + p, &k.params[p]);
            }
        }
        // The group is new and holds one channel, so the first channel after null is the one just
        // made.
        return channels->nextChannel(group, nullptr);
    }

    // The group of the last channelWith call. ReadEnvelope and setInt need it together with the
    // channel, so a test must use it before making another channel.
    LwChannelGroupId group = nullptr;
};

// Sets a different number in each field, so that a field read into the wrong place shows. The
// second half adds a key almost on top of the first and reads the same envelope again.
TEST_F(EnvelopeKeyTest, ReadsEveryFieldAndSkipsAKeyAtTheSameTime) {
    LwChannelId channel = channelWith({{0, 1, LwShapeTCB, 0.5, -0.25, 0.125, {3, 4, 0, 0}},
                                       {1, 2, LwShapeBezier2D, 0, 0, 0, {-0.25, -0.5, 0.5, 2}},
                                       {2, 3, LwShapeBezier2D, 0, 0, 0, {0, 7, 1e-17, 9}}});
    LwEnvelopeId envelope = channels->channelEnvelope(channel);
    envelopes->setInt(envelope, group, LwEnvPreBehavior, 3);
    envelopes->setInt(envelope, group, LwEnvPostBehavior, 4);
    EnvelopeKeyList list;
    ASSERT_TRUE(list.ReadEnvelope(*channels, *envelopes, channel, group));
    EXPECT_EQ(list.preBehavior, 3);
    EXPECT_EQ(list.postBehavior, 4);
    ASSERT_EQ(list.GetKeyCount(), 3);
    const EnvelopeKey& a = list.GetKey(0);
    EXPECT_EQ(a.time, 0);
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(a.shape, LwShapeTCB);
    EXPECT_EQ(a.tension, 0.5);
    EXPECT_EQ(a.continuity, -0.25);
    EXPECT_EQ(a.bias, 0.125);
    // For a shape other than 2D Bezier, parameters 0 and 1 are the slopes themselves.
    EXPECT_EQ(a.inSlope, 3);
    EXPECT_EQ(a.outSlope, 4);
    const EnvelopeKey& b = list.GetKey(1);
    EXPECT_EQ(b.inHandleTime, -0.25);
    EXPECT_EQ(b.inHandleValue, -0.5);
    EXPECT_EQ(b.outHandleTime, 0.5);
    EXPECT_EQ(b.outHandleValue, 2);
    // For a 2D Bezier key the slope is the handle's value over its time: -0.5 / -0.25 = 2 in, and
    // 2 / 0.5 = 4 out.
    EXPECT_EQ(b.inSlope, 2);
    EXPECT_EQ(b.outSlope, 4);
    // Handles of (nearly) no length give no slope.
    const EnvelopeKey& c = list.GetKey(2);
    // The in handle is 0 long and 7 high, and the out handle 1e-17 long and 9 high. Dividing would
    // give infinity and 9e17, so the reader must give 0 for both.
    EXPECT_EQ(c.inSlope, 0);
    EXPECT_EQ(c.outSlope, 0);

    // The stand-in replaces a key at an equal time; one a hair later is a second host key, skipped here.
    LwKeyId first = envelopes->nextKey(envelope, nullptr);
    LwKeyId twin = envelopes->createKey(envelope, 1e-16, 99);
    ASSERT_NE(twin, first);
    EnvelopeKeyList again;
    ASSERT_TRUE(again.ReadEnvelope(*channels, *envelopes, channel, group));
    // The host now has four keys, but the earlier of the close pair stays and the later one with
    // value 99 is dropped, so the second listed key is still the one at time 1.
    ASSERT_EQ(again.GetKeyCount(), 3);
    EXPECT_EQ(again.GetKey(0).value, 1);
    EXPECT_EQ(again.GetKey(1).time, 1);
}

TEST_F(EnvelopeKeyTest, AFailingHostCallFailsTheReadAndKeepsTheKeysBefore) {
    LwChannelId channel = channelWith({{0, 1, LwShapeTCB}, {1, 2, LwShapeLinear}});
    // The very first key's fields cannot be read, so there are no keys before the failure and the
    // count must be 0.
    host.FailCall(HostCall::KeyGet);
    EnvelopeKeyList list;
    EXPECT_FALSE(list.ReadEnvelope(*channels, *envelopes, channel, group));
    EXPECT_EQ(list.GetKeyCount(), 0);
    // Key reads work again before the next failure is set, so the second false can come from
    // EnvelopeGetInt alone.
    host.FailCall(HostCall::KeyGet, false);
    host.FailCall(HostCall::EnvelopeGetInt);
    EXPECT_FALSE(list.ReadEnvelope(*channels, *envelopes, channel, group));
}

// A single key says nothing about motion, so ToCurve gives the curve a default value and no keys.
// The key's time of 3 is not carried over.
TEST_F(EnvelopeKeyTest, OneKeyBecomesTheDefaultValue) {
    EnvelopeKeyList list;
    EnvelopeKey* key = list.AddKey();
    key->value = 0.25;
    key->time = 3;
    NFCurve curve;
    list.ToCurve(curve, 100, 5);
    EXPECT_EQ(curve.KeyGetCount(), 0);
    // 0.25 * 100 + 5 = 30: the scale is applied before the offset.
    EXPECT_EQ(curve.GetValue(), 30.0f);
    list.Clear();
    list.ToCurve(curve, 100, 5);
    EXPECT_EQ(curve.KeyGetCount(), 0);
}

// The host stores a span's shape on the key at its end, the curve on the key at its start. ToCurve
// must therefore take the first curve key's interpolation and tangents from the second host key.
// The first host key stays TCB throughout, so a result that followed it would fail for the other
// shapes.
TEST_F(EnvelopeKeyTest, ASpanTakesTheShapeOfTheKeyItEndsAt) {
    struct Case {
        int secondShape;
        int interpolation;
        // -1 means the tangent mode is not checked, as linear and constant spans are told by their
        // interpolation.
        int tangentMode;
    };
    const Case cases[] = {
        {LwShapeTCB, NFCurveKey::InterpolationCubic, NFCurveKey::TangentTCB},
        {LwShapeHermite, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUserBroken},
        {LwShapeBezier, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUserBroken},
        {LwShapeLinear, NFCurveKey::InterpolationLinear, -1},
        {LwShapeStepped, NFCurveKey::InterpolationConstant, -1},
        {LwShapeBezier2D, NFCurveKey::InterpolationCubic, NFCurveKey::TangentUserBroken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondShape);
        // The two keys below list value, time, shape, tension, continuity, bias, in slope and out
        // slope. So the first has value 1 at time 0 with out slope 2, and the second value 3 at
        // time 1 with in slope 4 and out slope 6.
        EnvelopeKeyList list;
        *list.AddKey() = EnvelopeKey{1, 0, LwShapeTCB, 0.5, 0, 0, 0, 2};
        *list.AddKey() = EnvelopeKey{3, 1, c.secondShape, 0.25, 0.5, -0.5, 4, 6};
        NFCurve curve;
        list.ToCurve(curve, 10, 1);
        ASSERT_EQ(curve.KeyGetCount(), 2);
        const NFCurveKey& first = curve.KeyAt(0);
        // Scale 10 and offset 1: 1 * 10 + 1 = 11 here, and 3 * 10 + 1 = 31 for the second key.
        EXPECT_EQ(first.GetValue(), 11.0f);
        EXPECT_EQ(curve.KeyAt(1).GetValue(), 31.0f);
        EXPECT_EQ(curve.KeyAt(1).GetTime().GetTicks(), NTime::TicksPerSecond);
        EXPECT_EQ(first.GetInterpolation(), c.interpolation);
        if (c.tangentMode >= 0) {
            EXPECT_EQ(first.GetTangentMode(), c.tangentMode);
        }
        if (c.tangentMode == NFCurveKey::TangentTCB) {
            // These are the second key's parameters; the first key's own tension is 0.5.
            EXPECT_EQ(first.GetRawData(NFCurveKey::Tension), 0.25f);
            EXPECT_EQ(first.GetRawData(NFCurveKey::Continuity), 0.5f);
            EXPECT_EQ(first.GetRawData(NFCurveKey::Bias), -0.5f);
        } else {
            // Slopes take the scale but not the offset: the first key's out slope 2 becomes 20.
            EXPECT_EQ(first.GetData(NFCurveKey::RightSlot), 20.0f);
        }
        if (c.tangentMode == NFCurveKey::TangentUserBroken) {
            // The slope arriving at the second key, 4 * 10, is kept in the first curve key, which
            // owns the whole span.
            EXPECT_EQ(first.GetData(NFCurveKey::NextLeftSlot), 40.0f);
        }
        // The last key is always cubic with its own out slope.
        EXPECT_EQ(curve.KeyAt(1).GetInterpolation(), NFCurveKey::InterpolationCubic);
        EXPECT_EQ(curve.KeyAt(1).GetTangentMode(), NFCurveKey::TangentUserBroken);
        // No span follows the last key, so its shape cannot come from a later key; its out slope
        // of 6 still has to survive as 60.
        EXPECT_EQ(curve.KeyAt(1).GetData(NFCurveKey::RightSlot), 60.0f);
    }
}

// A curve weight is the handle's length as a fraction of the span. The keys are two seconds apart,
// so a handle of 1.0 gives weight 0.5 and one of -0.5 gives 0.25. A third of the span is the
// default weight and leaves the side unweighted, as does a handle of no length.
TEST_F(EnvelopeKeyTest, HandleLengthsBecomeWeights) {
    struct Case {
        double outHandleTime;
        double inHandleTime;
        bool rightWeighted;
        float right;
        bool leftWeighted;
        float left;
    };
    // The last two rows stand on either side of the tolerance: 0.00009 over is 0.000045 of weight
    // and still counts as the default, while 0.0002 over is 0.0001 of weight and makes the side
    // weighted.
    const Case cases[] = {
        {2.0 / 3.0, -2.0 / 3.0, false, NFCurveKey::DefaultWeight, false, NFCurveKey::DefaultWeight},
        {1.0, -0.5, true, 0.5f, true, 0.25f},
        {0.0, 0.0, false, NFCurveKey::DefaultWeight, false, NFCurveKey::DefaultWeight},
        {2.0 / 3.0 + 0.00009, 0, false, NFCurveKey::DefaultWeight, false, NFCurveKey::DefaultWeight},
        {2.0 / 3.0 + 0.0002, -1.98, true, 0.33343333f, true, 0.99f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outHandleTime);
        EnvelopeKeyList list;
        EnvelopeKey a;
        a.shape = LwShapeBezier2D;
        a.outHandleTime = c.outHandleTime;
        EnvelopeKey b;
        b.time = 2;
        b.shape = LwShapeBezier2D;
        b.inHandleTime = c.inHandleTime;
        *list.AddKey() = a;
        *list.AddKey() = b;
        NFCurve curve;
        list.ToCurve(curve, 1, 0);
        // The flag is what tells the near-default rows apart, because the allowance of 1.5e-4
        // below is wider than the 0.0001 between their weights.
        EXPECT_EQ(curve.IsRightWeighted(0), c.rightWeighted);
        EXPECT_NEAR(curve.GetRightWeight(0), c.right, 1.5e-4);
        EXPECT_EQ(curve.IsLeftWeighted(1), c.leftWeighted);
        EXPECT_NEAR(curve.GetLeftWeight(1), c.left, 1.5e-4);
    }
}

// The turn back from curve to host keys, in three cases: a curve with keys, no curve at all, and a
// curve without keys. The arguments after the curve are scale, offset and the fallback value.
TEST_F(EnvelopeKeyTest, FromCurveGivesTheHostShapes) {
    // A constant first key gives a stepped first host key, as the key after it.
    NFCurve curve;
    NFCurveKey key;
    key.Set(NTime(), 2, NFCurveKey::InterpolationConstant);
    curve.KeyAdd(key.GetTime(), key);
    NTime second;
    second.SetSecondDouble(1);
    key.Set(second, 4, NFCurveKey::InterpolationLinear);
    curve.KeyAdd(second, key);
    EnvelopeKeyList list;
    list.FromCurve(&curve, 100, 1, 0);
    ASSERT_EQ(list.GetKeyCount(), 2);
    EXPECT_EQ(list.GetKey(0).shape, LwShapeStepped);
    EXPECT_EQ(list.GetKey(0).value, 201);
    // The second host key takes its shape from the span that ends at it, which the first curve key
    // made constant. Its own linear setting would govern a span after it, and there is none.
    EXPECT_EQ(list.GetKey(1).shape, LwShapeStepped);
    EXPECT_EQ(list.GetKey(1).time, 1);
    // 4 * 100 + 1 = 401.
    EXPECT_EQ(list.GetKey(1).value, 401);

    // Without a curve: the fallback; a curve without keys: its default value.
    list.FromCurve(nullptr, 100, 0, 2);
    ASSERT_EQ(list.GetKeyCount(), 1);
    // The fallback is a curve value and takes scale and offset too: 2 * 100 + 0 = 200.
    EXPECT_EQ(list.GetKey(0).value, 200);
    EXPECT_EQ(list.GetKey(0).time, 0);
    EXPECT_EQ(list.GetKey(0).shape, LwShapeTCB);
    NFCurve empty;
    empty.SetValue(0.5f);
    // Set to something else first, to show that FromCurve resets the behaviour as well as the
    // keys.
    list.preBehavior = 4;
    list.FromCurve(&empty, 2, 1, 7);
    ASSERT_EQ(list.GetKeyCount(), 1);
    // The curve's default value wins over the fallback: 0.5 * 2 + 1 = 2, where the fallback of 7
    // would give 15.
    EXPECT_EQ(list.GetKey(0).value, 2);
    EXPECT_EQ(list.preBehavior, 1);
}

// Host keys of every shape, read, made curve keys and turned back: the same times and values, and after the
// first key TCB, linear and stepped kept, the other three as 2D Bezier with the same slopes.
TEST_F(EnvelopeKeyTest, HostKeysSurviveTheWayThroughACurve) {
    const int shapes[] = {LwShapeTCB,    LwShapeHermite, LwShapeBezier,
                          LwShapeLinear, LwShapeStepped, LwShapeBezier2D};
    for (int shape : shapes) {
        SCOPED_TRACE(shape);
        std::vector<SpelledKey> keys;
        for (int i = 0; i < 4; ++i) {
            // Keys at 0, 0.5, 1 and 1.5 seconds with values 1, 2, 5 and 10.
            SpelledKey k{0.5 * i, 1.0 + i * i, shape, 0.25, -0.5, 0.75, {0, 0, 0, 0}};
            if (shape == LwShapeBezier2D) {
                // Handles of a third of the span (no weight), slopes 2 in and 3 out.
                k.params[0] = -0.5 / 3;
                // With the handle time of -0.5 / 3 this gives the slope 2; the out handle below
                // gives 0.5 / (0.5 / 3) = 3.
                k.params[1] = -1.0 / 3;
                k.params[2] = 0.5 / 3;
                k.params[3] = 0.5;
            } else {
                // The same slopes, 2 in and 3 out, spelled directly, so one set of checks below
                // serves the three curved shapes.
                k.params[0] = 2;
                k.params[1] = 3;
            }
            keys.push_back(k);
        }
        LwChannelId channel = channelWith(keys);
        EnvelopeKeyList read;
        ASSERT_TRUE(read.ReadEnvelope(*channels, *envelopes, channel, group));
        ASSERT_EQ(read.GetKeyCount(), 4);
        NFCurve curve;
        // Scale 1 and offset 0 in both directions, so the values must come back exactly.
        read.ToCurve(curve, 1, 0);
        EnvelopeKeyList back;
        back.FromCurve(&curve, 1, 0, 0);
        ASSERT_EQ(back.GetKeyCount(), 4);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const EnvelopeKey& k = back.GetKey(i);
            EXPECT_NEAR(k.time, keys[size_t(i)].time, 1e-12);
            EXPECT_EQ(k.value, keys[size_t(i)].value);
            if (i == 0) {
                // No span ends at the first key, so its shape does not survive as its own; it is
                // taken from the key after it.
                continue;
            }
            const bool curved = shape == LwShapeHermite || shape == LwShapeBezier || shape == LwShapeBezier2D;
            EXPECT_EQ(k.shape, curved ? LwShapeBezier2D : shape);
            if (shape == LwShapeTCB) {
                // Compared as floats, since the curve keeps these parameters in single precision.
                EXPECT_FLOAT_EQ(k.tension, 0.25);
                EXPECT_FLOAT_EQ(k.continuity, -0.5);
                EXPECT_FLOAT_EQ(k.bias, 0.75);
            }
            if (curved) {
                // Equal slopes: the in handle's slope is the host's in slope, the out handle's the out slope.
                EXPECT_NEAR(k.inHandleValue / k.inHandleTime, 2, 1e-5);
                EXPECT_NEAR(k.inHandleTime, -0.5 / 3, 1e-6);
                // The last key has no span after it to give its out handle a length.
                if (i < 3) {
                    EXPECT_NEAR(k.outHandleValue / k.outHandleTime, 3, 1e-5);
                    EXPECT_NEAR(k.outHandleTime, 0.5 / 3, 1e-6);
                }
            }
        }
    }
}

// The keys are 1 and 2 seconds apart, so a mix-up of the span before and the span after a key
// changes the numbers. Slopes are scaled one way with true and back with false.
TEST_F(EnvelopeKeyTest, ScaleSlopesBetweenTimeBases) {
    EnvelopeKeyList list;
    const double times[] = {0, 1, 3};
    for (double t : times) {
        EnvelopeKey* k = list.AddKey();
        k->time = t;
        k->inSlope = 6;
        k->outSlope = 12;
    }
    list.ScaleSlopes(true);
    // No span lies before the first key, so this slope becomes 0; the out slope of the last key
    // does so for the same reason. Neither is checked again after the way back.
    EXPECT_EQ(list.GetKey(0).inSlope, 0);
    EXPECT_EQ(list.GetKey(0).outSlope, 12.0 / 1);
    // A middle key's slope is multiplied by the share its own span has of the two around it: 6 * 1
    // / 3 = 2 in, and 12 * 2 / 3 = 8 out.
    EXPECT_EQ(list.GetKey(1).inSlope, 6 / (3.0 / 1));
    EXPECT_EQ(list.GetKey(1).outSlope, 12 / (3.0 / 2));
    // An end key has one span beside it, and its slope is divided by that span's length: 6 / 2 =
    // 3.
    EXPECT_EQ(list.GetKey(2).inSlope, 6 / 2.0);
    EXPECT_EQ(list.GetKey(2).outSlope, 0);
    list.ScaleSlopes(false);
    // The way back undoes the share: 2 * 3 = 6, and below 8 * 1.5 = 12.
    EXPECT_EQ(list.GetKey(1).inSlope, 6);
    EXPECT_EQ(list.GetKey(1).outSlope, 12);
    EXPECT_EQ(list.GetKey(2).inSlope, 6);
}

// The kinds of curve key a scene can hold: every interpolation, every tangent mode (and an unknown one),
// with and without weighted sides.
struct CurveKeyKind {
    const char* name;
    int interpolation;
    // 0 where the interpolation is not cubic, and in the last row, which stands for a cubic key
    // without a tangent mode.
    int tangentMode;
    int weightedMode;
};

// The order matters in one place: the test below picks the plain "user" row by its index 7, so new
// rows belong after it.
constexpr CurveKeyKind CurveKeyKinds[] = {
    {"constant", NFCurveKey::InterpolationConstant, 0, 0},
    {"linear", NFCurveKey::InterpolationLinear, 0, 0},
    {"linear weighted", NFCurveKey::InterpolationLinear, 0, NFCurveKey::WeightedAll},
    {"auto", NFCurveKey::InterpolationCubic, NFCurveKey::TangentAuto, 0},
    {"auto broken weighted", NFCurveKey::InterpolationCubic, NFCurveKey::TangentAutoBroken,
     NFCurveKey::WeightedAll},
    {"TCB", NFCurveKey::InterpolationCubic, NFCurveKey::TangentTCB, 0},
    {"TCB weighted", NFCurveKey::InterpolationCubic, NFCurveKey::TangentTCB, NFCurveKey::WeightedAll},
    {"user", NFCurveKey::InterpolationCubic, NFCurveKey::TangentUser, 0},
    {"user weighted", NFCurveKey::InterpolationCubic, NFCurveKey::TangentUser, NFCurveKey::WeightedAll},
    {"user broken", NFCurveKey::InterpolationCubic, NFCurveKey::TangentUserBroken, 0},
    {"user broken right weighted", NFCurveKey::InterpolationCubic, NFCurveKey::TangentUserBroken,
     NFCurveKey::WeightedRight},
    {"user broken next left weighted", NFCurveKey::InterpolationCubic, NFCurveKey::TangentUserBroken,
     NFCurveKey::WeightedNextLeft},
    {"cubic of no mode", NFCurveKey::InterpolationCubic, 0, NFCurveKey::WeightedAll},
};

// Key i of a curve of the given kinds: uneven times and values, and slots, weights and TCB parameters of
// its own.
NFCurveKey KindKey(const CurveKeyKind& kind, int i) {
    NTime time;
    // Times 0, 0.3125, 0.5 and 0.8125: neighbouring spans differ, so a handle measured with the
    // wrong span is noticed.
    time.SetSecondDouble(0.25 * i + 0.0625 * (i % 2));
    NFCurveKey key;
    // Values 0.5, 1.5, 2.5 and 1 for keys 0 to 3, so the curve both rises and falls.
    const float value = float(1 + (i * 7) % 5) * 0.5f;
    // A TCB key is filled through its own setter, which takes no weighted mode, so the mode
    // follows in a second call.
    if (kind.tangentMode == NFCurveKey::TangentTCB) {
        key.SetTCB(time, value, 0.25f * float(i % 3), -0.5f + 0.125f * float(i), 0.375f);
        key.SetWeightedMode(kind.weightedMode);
    } else {
        // Right and next left slopes and weights all differ, within a key and between keys, so
        // swapped sides cannot agree by chance.
        key.Set(time, value, kind.interpolation, kind.tangentMode, 1.5f + float(i), -2.0f + 0.5f * float(i),
                kind.weightedMode, 0.2f + 0.05f * float(i), 0.45f - 0.03f * float(i));
    }
    return key;
}

// Every pair of kinds, as keys 1 and 2 of a four-key curve (a user key before and after): each key the list
// makes from the curve has exactly the times, values, slopes, handles and shapes the curve's own getters
// give.
TEST_F(EnvelopeKeyTest, FromCurveAgreesWithTheCurvesOwnDerivativesAndWeights) {
    // The two outer keys are the same plain kind for each pair, which leaves the middle span and
    // its two neighbours to vary.
    const CurveKeyKind user = CurveKeyKinds[7];
    const double scale = 0.5;
    const double offset = 3;
    // One list serves all the pairs, so FromCurve also has to replace what the pair before left;
    // the count check below would catch leftovers.
    EnvelopeKeyList list;
    for (bool leftFromRight : {false, true}) {
        // A switch outside the curve that affects the derivatives of TCB keys, so all 13 by 13
        // pairs run under both settings.
        SetTcbLeftFromRight(leftFromRight);
        for (const CurveKeyKind& a : CurveKeyKinds) {
            for (const CurveKeyKind& b : CurveKeyKinds) {
                SCOPED_TRACE(std::string(a.name) + " then " + b.name);
                NFCurve curve;
                const CurveKeyKind* kinds[] = {&user, &a, &b, &user};
                for (int i = 0; i < 4; ++i) {
                    const NFCurveKey key = KindKey(*kinds[i], i);
                    curve.KeyAdd(key.GetTime(), key);
                }
                ASSERT_EQ(curve.KeyGetCount(), 4);
                ASSERT_TRUE(list.FromCurve(&curve, scale, offset, 0));
                ASSERT_EQ(list.GetKeyCount(), 4);
                for (int i = 0; i < 4; ++i) {
                    SCOPED_TRACE(i);
                    const EnvelopeKey& k = list.GetKey(i);
                    const double t = curve.KeyAt(i).GetTime().GetSecondDouble();
                    EXPECT_EQ(k.time, t);
                    // Exact equality on doubles: the expected values here are computed in the
                    // order the list is to use, as another grouping of the products could differ
                    // in the last bit.
                    EXPECT_EQ(k.value, offset + scale * double(curve.KeyAt(i).GetValue()));
                    if (i < 3) {
                        const double span = curve.KeyAt(i + 1).GetTime().GetSecondDouble() - t;
                        // A weight is a fraction of the span, so this is the step of the last
                        // tests read backwards: for spans of 0.3125 seconds a weight of 0.2 gives
                        // a handle of 0.0625.
                        EXPECT_EQ(k.outHandleTime, span * double(curve.GetRightWeight(i)));
                        EXPECT_EQ(k.outSlope, scale * curve.GetRightDerivative(i));
                        EXPECT_EQ(k.outHandleValue, k.outHandleTime * k.outSlope);
                    } else {
                        // The last key has no span to take a derivative over, so its slope is read
                        // straight from its slot.
                        EXPECT_EQ(k.outSlope, scale * double(curve.KeyAt(i).GetData(NFCurveKey::RightSlot)));
                    }
                    // In handles are looked at only where the host key has handles of its own,
                    // which is the 2D Bezier shape.
                    if (i > 0 && k.shape == LwShapeBezier2D) {
                        const double span = t - curve.KeyAt(i - 1).GetTime().GetSecondDouble();
                        // In handles point back in time, hence the minus; the value below
                        // multiplies by this negative time, so a rising curve gives a negative
                        // handle value.
                        EXPECT_EQ(k.inHandleTime, -span * double(curve.GetLeftWeight(i)));
                        EXPECT_EQ(k.inHandleValue, scale * curve.GetLeftDerivative(i) * k.inHandleTime);
                    }
                }
            }
        }
    }
    // The switch outlives this test, so it goes back to the value the other tests run with.
    SetTcbLeftFromRight(false);
}

// The weights ToCurve writes while it fills the keys: every record identical to the one the curve's own
// weight setters give after a fill without handles, for a span of each shape between keys of each shape.
TEST_F(EnvelopeKeyTest, ToCurveWritesTheWeightsTheCurvesSettersWrite) {
    // The bare 9 is tried beside the six named shapes, so a shape code outside them has to give
    // matching weights as well.
    const int shapes[] = {
        LwShapeTCB, LwShapeHermite, LwShapeBezier, LwShapeLinear, LwShapeStepped, LwShapeBezier2D, 9};
    for (int first : shapes) {
        for (int second : shapes) {
            SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
            EnvelopeKeyList handled;
            EnvelopeKeyList plain;
            // The third key is a fixed 2D Bezier, so the second key is tested both as the end of
            // one span and as the start of another.
            const int keyShapes[] = {first, second, LwShapeBezier2D};
            for (int i = 0; i < 3; ++i) {
                // Value first, then time: values 1, 2, 3 at 0, 0.5 and 1 second. The plain list
                // takes its copy before the handles are filled in, so the two lists differ in the
                // handles alone.
                EnvelopeKey key{1.0 + i, 0.5 * i, keyShapes[i], 0.25, -0.5, 0.125, 2.0 - i, 1.0 + i};
                *plain.AddKey() = key;
                // Out handles of half the span (weight 0.5), in handles of a half and three quarters.
                key.outHandleTime = 0.25;
                // Over a span of 0.5 seconds, key 1 gets -0.25, which is weight 0.5, and key 2
                // gets -0.375, which is 0.75. Key 0's in handle and key 2's out handle have no
                // span and so no setter call below.
                key.inHandleTime = -0.125 * (i + 1);
                *handled.AddKey() = key;
            }
            NFCurve curve;
            handled.ToCurve(curve, 2, 1);
            NFCurve expected;
            plain.ToCurve(expected, 2, 1);
            // Two spans have four sides: the right weights of keys 0 and 1, and the left weights
            // of keys 1 and 2.
            expected.SetRightWeight(0, 0.5f);
            expected.SetRightWeight(1, 0.5f);
            expected.SetLeftWeight(1, 0.5f);
            expected.SetLeftWeight(2, 0.75f);
            ASSERT_EQ(curve.KeyGetCount(), 3);
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(i);
                // The whole record is compared, flags included, since equal weights under
                // different flags would still be different keys; the flags are printed in hex when
                // that happens.
                EXPECT_TRUE(curve.KeyAt(i).IsIdentical(expected.KeyAt(i)))
                    << std::hex << curve.KeyAt(i).GetFlags() << " " << expected.KeyAt(i).GetFlags();
            }
        }
    }
}

} // namespace
