// Tests of the stand-in host's channels and envelopes through "Channel Info 2" and "Animation Envelopes".
#include "hostfixture.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace zyn;
using hosttest::HostTest;

namespace {

// Walks the keys through the function table, with null both starting and ending the walk. The
// times stay in walk order, so comparing them with a sorted list also checks the order. A failed
// read records -1 and the walk goes on.
std::vector<double> keyTimes(const LwEnvelopeFunctions* envelopes, LwEnvelopeId env) {
    std::vector<double> times;
    for (LwKeyId key = envelopes->nextKey(env, nullptr); key != nullptr; key = envelopes->nextKey(env, key)) {
        double time = -1;
        EXPECT_EQ(envelopes->keyGet(env, key, LwKeyTime, &time), 1);
        times.push_back(time);
    }
    return times;
}

TEST_F(HostTest, KeysAreMadeInTimeOrderReplacedAndDestroyedLastToFirst) {
    LwItemId box = scene().AddItem(LwItemObject, "Box");
    LwChannelGroupId group = items->channelGroup(box);
    LwEnvelopeId env = envelopes->create(group, "Custom", LwChannelNumber);
    ASSERT_NE(env, nullptr);
    // A second channel of the same name in one group is refused with null.
    EXPECT_EQ(envelopes->create(group, "Custom", LwChannelNumber), nullptr);
    // A channel made by create has no keys, unlike the standard channels, which start with one at
    // time 0.
    EXPECT_EQ(envelopes->nextKey(env, nullptr), nullptr);

    // Created as 2, 0, 1 so that the walk 0, 1, 2 can come only from sorting by time.
    LwKeyId k2 = envelopes->createKey(env, 2, 20);
    LwKeyId k0 = envelopes->createKey(env, 0, 0);
    LwKeyId k1 = envelopes->createKey(env, 1, 10);
    ASSERT_TRUE(k0 && k1 && k2);
    EXPECT_EQ(keyTimes(envelopes, env), (std::vector<double>{0, 1, 2}));
    // An equal time replaces the value and answers the same key.
    EXPECT_EQ(envelopes->createKey(env, 1, 15), k1);
    double value = 0;
    ASSERT_EQ(envelopes->keyGet(env, k1, LwKeyValue, &value), 1);
    EXPECT_EQ(value, 15);
    // Still three keys: the call at time 1 changed a value and added nothing.
    EXPECT_EQ(keyTimes(envelopes, env).size(), 3u);

    // Destroying from the last to the first, as the import clears a channel.
    std::vector<LwKeyId> keys;
    // The handles are gathered before the first removal, so the walk never has to continue from a
    // destroyed key.
    for (LwKeyId key = envelopes->nextKey(env, nullptr); key; key = envelopes->nextKey(env, key)) {
        keys.push_back(key);
    }
    // The test i-- > 0 lets an unsigned index run 2, 1, 0 and stop. After keys[i] is gone, exactly
    // i keys are left.
    for (size_t i = keys.size(); i-- > 0;) {
        EXPECT_EQ(envelopes->destroyKey(env, keys[i]), 1);
        EXPECT_EQ(keyTimes(envelopes, env).size(), i);
    }
    EXPECT_EQ(envelopes->nextKey(env, nullptr), nullptr);
    // An envelope without keys evaluates to 0 at time 3.
    EXPECT_EQ(envelopes->evaluate(env, 3), 0);

    // The new channel is in the item's group, after the standard ones.
    LwChannelId last = nullptr;
    for (LwChannelId ch = channels->nextChannel(group, nullptr); ch; ch = channels->nextChannel(group, ch)) {
        last = ch;
    }
    EXPECT_STREQ(channels->channelName(last), "Custom");
    EXPECT_EQ(channels->channelEnvelope(last), env);
    EXPECT_EQ(channels->channelParent(last), group);
    EXPECT_EQ(channels->channelType(last), LwChannelNumber);
    // Destroying the envelope takes its channel out of the group as well, so env and last must not
    // be used after this. The walk below then ends at Scale.Z, the last standard channel of an
    // object.
    envelopes->destroy(env);
    LwChannelId after = nullptr;
    for (LwChannelId ch = channels->nextChannel(group, nullptr); ch; ch = channels->nextChannel(group, ch)) {
        after = ch;
    }
    EXPECT_STREQ(channels->channelName(after), "Scale.Z");
}

TEST_F(HostTest, KeyFieldsAndBehavioursReadBack) {
    LwItemId box = scene().AddItem(LwItemObject, "Box");
    LwChannelGroupId group = items->channelGroup(box);
    // The inner call gives the group's first channel, Position.X, and the outer one the channel
    // after it.
    LwChannelId posY = channels->nextChannel(group, channels->nextChannel(group, nullptr));
    ASSERT_STREQ(channels->channelName(posY), "Position.Y");
    LwEnvelopeId env = channels->channelEnvelope(posY);
    LwKeyId key = envelopes->nextKey(env, nullptr);
    ASSERT_NE(key, nullptr);

    struct Field {
        int field;
        double value;
    };
    // The values differ from each other and are exact in binary, so plain equality works. Time is
    // left out because setting it moves the key, which is tested further down.
    const Field fields[] = {{LwKeyValue, 2.5},   {LwKeyShape, LwShapeBezier2D},
                            {LwKeyTension, 0.5}, {LwKeyContinuity, -0.25},
                            {LwKeyBias, 0.125},  {LwKeyParam0, 1},
                            {LwKeyParam1, 2},    {LwKeyParam2, 3},
                            {LwKeyParam3, 4}};
    for (const Field& f : fields) {
        EXPECT_EQ(envelopes->keySet(env, key, f.field, &f.value), 1) << f.field;
    }
    // Reading starts after all fields are set, so a field stored over another would show. The
    // start value -99 is none of the expected ones.
    for (const Field& f : fields) {
        double back = -99;
        EXPECT_EQ(envelopes->keyGet(env, key, f.field, &back), 1) << f.field;
        EXPECT_EQ(back, f.value) << f.field;
    }
    // Every field travels as a double, shapes included, so the host has to refuse numbers that are
    // not a shape: 6 is out of range and 1.5 is not whole.
    double badShape = 6;
    EXPECT_EQ(envelopes->keySet(env, key, LwKeyShape, &badShape), 0);
    double half = 1.5;
    EXPECT_EQ(envelopes->keySet(env, key, LwKeyShape, &half), 0);
    double unknown = 0;
    EXPECT_EQ(envelopes->keyGet(env, key, 42, &unknown), 0);
    // A key handle of another envelope is refused.
    LwEnvelopeId other = channels->channelEnvelope(channels->nextChannel(group, nullptr));
    EXPECT_EQ(envelopes->keyGet(other, key, LwKeyValue, &unknown), 0);
    EXPECT_EQ(envelopes->destroyKey(other, key), 0);

    // Moving a key in time keeps the order; a time held by another key is refused.
    LwKeyId later = envelopes->createKey(env, 3, 30);
    // The key moves from 0 to 5, past the one at 3, so later becomes the first. The handle stays
    // valid through the move.
    double newTime = 5;
    EXPECT_EQ(envelopes->keySet(env, key, LwKeyTime, &newTime), 1);
    EXPECT_EQ(envelopes->nextKey(env, nullptr), later);
    // Here keySet differs from createKey: createKey at a taken time replaces the value there,
    // keySet refuses and answers 0.
    double clash = 3;
    EXPECT_EQ(envelopes->keySet(env, key, LwKeyTime, &clash), 0);

    int behavior = 0;
    EXPECT_EQ(envelopes->getInt(env, group, LwEnvPreBehavior, &behavior), 1);
    EXPECT_EQ(behavior, 1);
    // The two sides get different numbers, so storing one in place of the other would show in the
    // reads below.
    EXPECT_EQ(envelopes->setInt(env, group, LwEnvPreBehavior, 3), 1);
    EXPECT_EQ(envelopes->setInt(env, group, LwEnvPostBehavior, 4), 1);
    EXPECT_EQ(envelopes->getInt(env, group, LwEnvPreBehavior, &behavior), 1);
    EXPECT_EQ(behavior, 3);
    EXPECT_EQ(envelopes->getInt(env, group, LwEnvPostBehavior, &behavior), 1);
    EXPECT_EQ(behavior, 4);
    // An unknown selector answers 0.
    EXPECT_EQ(envelopes->getInt(env, group, 9, &behavior), 0);
}

TEST_F(HostTest, SubGroupsAndChannelsOfAnyType) {
    LwItemId box = scene().AddItem(LwItemObject, "Box");
    LwChannelGroupId group = items->channelGroup(box);
    EXPECT_EQ(channels->nextGroup(group, nullptr), nullptr);
    // Sub-groups are walked in creation order by passing the previous one, and null ends the walk.
    // Both names are new to the box's group, which starts without sub-groups.
    LwChannelGroupId face = envelopes->createGroup(group, "Face");
    LwChannelGroupId morph = envelopes->createGroup(group, "MorphGroup");
    ASSERT_TRUE(face && morph);
    EXPECT_EQ(channels->nextGroup(group, nullptr), face);
    EXPECT_EQ(channels->nextGroup(group, face), morph);
    EXPECT_EQ(channels->nextGroup(group, morph), nullptr);
    EXPECT_STREQ(channels->groupName(morph), "MorphGroup");
    LwEnvelopeId smile = envelopes->create(face, "Smile", LwChannelPercent);
    ASSERT_NE(smile, nullptr);
    LwChannelId channel = channels->nextChannel(face, nullptr);
    EXPECT_STREQ(channels->channelName(channel), "Smile");
    EXPECT_EQ(channels->channelType(channel), LwChannelPercent);
    EXPECT_EQ(channels->channelEnvelope(channel), smile);
    // The top groups are the items' groups, in creation order.
    LwChannelGroupId top = channels->nextGroup(nullptr, nullptr);
    // A null parent means the top level. Camera and Light come first because they were in the
    // scene before Box.
    EXPECT_STREQ(channels->groupName(top), "Camera");
    EXPECT_STREQ(channels->groupName(channels->nextGroup(nullptr, top)), "Light");
}

TEST_F(HostTest, EvaluationIsExactAtKeysHeldOutsideAndExactOnLinearAndSteppedSpans) {
    HostEnvelope env;
    env.CreateKey(0, 1);
    HostKey* k1 = env.CreateKey(2, 5);
    HostKey* k2 = env.CreateKey(4, -3);
    // A key's shape governs the span that leads to it. Linear on k1 shapes 0 to 2, so time 0.5
    // gives 1 + 4 * 0.25 = 2; stepped on k2 holds 5 from time 2 until 4, where the value jumps to
    // -3.
    k1->shape = LwShapeLinear;
    k2->shape = LwShapeStepped;
    struct Case {
        double time;
        double value;
    };
    // Times before the first key and after the last give that key's value: -1 gives 1 and 10 gives
    // -3.
    const Case cases[] = {{-1, 1}, {0, 1}, {0.5, 2}, {1, 3}, {2, 5}, {3, 5}, {3.999, 5}, {4, -3}, {10, -3}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(env.Evaluate(c.time), c.value) << c.time;
    }
    HostEnvelope empty;
    EXPECT_EQ(empty.Evaluate(1), 0);
}

TEST_F(HostTest, CurvedSpansFollowTheDocumentedCubic) {
    // Three TCB keys with zero tension, continuity and bias: Catmull-Rom tangents, the end keys taking
    // their one span's chord.
    HostEnvelope env;
    env.CreateKey(0, 0);
    env.CreateKey(1, 1);
    env.CreateKey(2, 0);
    // Span 0-1: out tangent of key 0 = chord 1; in tangent of key 1 = (1 + (-1)) / 2 = 0.
    double u = 0.5;
    // These are the cubic Hermite weights. At u = 0.5 they are 0.5, 0.125, 0.5 and -0.125, so the
    // expected value is 0.125 * 1 + 0.5 * 1 = 0.625. The span is one second long, so the tangents
    // need no scaling.
    double h00 = 2 * u * u * u - 3 * u * u + 1, h10 = u * u * u - 2 * u * u + u;
    double h01 = -2 * u * u * u + 3 * u * u, h11 = u * u * u - u * u;
    EXPECT_DOUBLE_EQ(env.Evaluate(0.5), h00 * 0 + h10 * 1 + h01 * 1 + h11 * 0);
    EXPECT_DOUBLE_EQ(env.Evaluate(1), 1);
    // Symmetric about the middle key.
    EXPECT_DOUBLE_EQ(env.Evaluate(0.25), env.Evaluate(1.75));
    // Tension 1 flattens the tangents.
    env.GetKey(0)->tension = 1;
    env.GetKey(1)->tension = 1;
    // With both tangents at zero and key 0 at value 0, only h01 times the value 1 is left, which
    // is 0.5.
    EXPECT_DOUBLE_EQ(env.Evaluate(0.5), h01);
}

TEST_F(HostTest, ChosenCallsFail) {
    LwItemId box = scene().AddItem(LwItemObject, "Box");
    LwChannelGroupId group = items->channelGroup(box);
    // The handles are fetched before any call is set to fail, so the failures below come from the
    // tested calls and not from the setup.
    LwEnvelopeId env = channels->channelEnvelope(channels->nextChannel(group, nullptr));
    LwKeyId key = envelopes->nextKey(env, nullptr);
    double value = 0;
    int behavior = 0;
    host.FailCall(HostCall::KeyGet);
    host.FailCall(HostCall::EnvelopeGetInt);
    host.FailCall(HostCall::CreateEnvelope);
    host.FailCall(HostCall::CreateKey);
    host.FailCall(HostCall::MeshInfo);
    EXPECT_EQ(envelopes->keyGet(env, key, LwKeyValue, &value), 0);
    EXPECT_EQ(envelopes->getInt(env, group, LwEnvPreBehavior, &behavior), 0);
    // The name "X" is free in this group, and time 1 below holds no key, so both nulls come from
    // FailCall and not from a refused duplicate.
    EXPECT_EQ(envelopes->create(group, "X", 0), nullptr);
    EXPECT_EQ(envelopes->createKey(env, 1, 1), nullptr);
    EXPECT_EQ(objects->meshInfo(box, 0), nullptr);
    // keySet was not chosen, so it still works on the same key: failing is set call by call.
    EXPECT_EQ(envelopes->keySet(env, key, LwKeyValue, &value), 1);
    // The second argument false switches the failure off again.
    host.FailCall(HostCall::KeyGet, false);
    EXPECT_EQ(envelopes->keyGet(env, key, LwKeyValue, &value), 1);
}

// Keys keep their address while they exist, whether the envelope's own slot, the scene's key store or the
// heap holds them, through insertions before them, removals around them and a channel made again.
TEST_F(HostTest, KeysKeepTheirAddressesWhileTheyExist) {
    HostChannels store;
    HostChannelGroup* group = store.CreateGroup(nullptr, "G");
    HostEnvelope standalone;
    // One envelope belongs to a channel of the store and the other stands alone, so the same steps
    // run against both ways of holding keys.
    HostEnvelope* envelopes[2] = {&store.CreateChannel(group, "C", LwChannelNumber)->envelope, &standalone};
    for (HostEnvelope* env : envelopes) {
        std::vector<std::pair<double, HostKey*>> made;
        for (int i = 0; i < 60; ++i) {
            // 37 and 60 share no factor, so the products run through 0 to 59 once each: 0, 37, 14,
            // 51 and so on.
            double time = double((i * 37) % 60); // every time once, out of order
            made.emplace_back(time, env->CreateKey(time, time * 2));
        }
        // The lambda captures by reference, so it sees made as it is at each call. A failed
        // ASSERT_EQ leaves the lambda alone and keeps sorted[i] from being read out of range.
        auto checkKeys = [&](const char* when) {
            ASSERT_EQ(env->GetKeyCount(), made.size()) << when;
            std::vector<std::pair<double, HostKey*>> sorted = made;
            // Pairs sort by time first, and the times are all different, so the key addresses
            // never decide the order.
            std::sort(sorted.begin(), sorted.end());
            size_t i = 0;
            for (const HostKey* key = env->First(); key != nullptr; key = env->Next(key), ++i) {
                EXPECT_EQ(key, sorted[i].second) << when << " at " << sorted[i].first;
                EXPECT_EQ(key->time, sorted[i].first) << when;
                EXPECT_EQ(key->value, sorted[i].first * 2) << when;
                EXPECT_TRUE(env->Owns(key)) << when;
            }
        };
        checkKeys("made");
        // Every third key goes, the first made (the envelope's own slot) among them.
        std::vector<std::pair<double, HostKey*>> kept;
        for (size_t i = 0; i < made.size(); ++i) {
            // Removes 20 of the 60 keys, by order of creation and so scattered over time.
            if (i % 3 == 0) {
                EXPECT_TRUE(env->DestroyKey(made[i].second));
            } else {
                kept.push_back(made[i]);
            }
        }
        // From here made lists living keys only, so checkKeys never compares against a destroyed
        // one.
        made = kept;
        checkKeys("after removals");
        // New keys between the others take freed records; the kept ones stay where they are.
        for (int i = 0; i < 20; ++i) {
            // The times 0.5, 3.5 up to 57.5 never meet a whole-number time, so each call adds a
            // key instead of replacing a value. Twenty keys come back for the twenty removed.
            double time = 0.5 + i * 3;
            made.emplace_back(time, env->CreateKey(time, time * 2));
        }
        checkKeys("made again");
        // Time 100 lies past the last key. That key, at 59, survived the removals, and its value
        // is 59 * 2 = 118.
        EXPECT_DOUBLE_EQ(env->Evaluate(100), 118);
    }
    // A channel made again in a freed record starts with no keys and constant behaviours.
    HostChannel* channel = group->FindChannel("C");
    // A behaviour other than the starting one is set first, so that state left over in the record
    // would show in the new channel.
    channel->envelope.preBehavior = HostBehaviorReset;
    store.DestroyChannel(channel);
    HostChannel* again = store.CreateChannel(group, "D", LwChannelNumber);
    EXPECT_EQ(again->envelope.GetKeyCount(), 0u);
    EXPECT_EQ(again->envelope.First(), nullptr);
    EXPECT_EQ(again->envelope.preBehavior, HostBehaviorConstant);
    // The envelope must point back to the new channel that holds it.
    EXPECT_EQ(again->envelope.channel, again);
    HostKey* key = again->envelope.CreateKey(1, 2);
    // With a single key, a time after it gives that key's value.
    EXPECT_EQ(again->envelope.Evaluate(5), 2);
    EXPECT_TRUE(again->envelope.Owns(key));
}

} // namespace
