// Tests of the stand-in host's items through the service tables: walks, ids, targets, values and limits.
#include "hostfixture.h"

#include "host/hostscript.h"

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace zyn;
using hosttest::HostTest;
using hosttest::Service;

namespace {

// Follows the service's own chain: first() gives the head of the list for a type, next() goes on
// from an id, and LwItemNone ends it. The parent matters for bones, which are listed per object;
// with the default parent a bone walk comes out empty. Names are copied into strings at once, so a
// result stays good for comparison after the scene changes.
std::vector<std::string> walk(const LwItemInfo* items, int type, LwItemId parent = LwItemNone) {
    std::vector<std::string> names;
    for (LwItemId id = items->first(type, parent); id != LwItemNone; id = items->next(id)) {
        names.push_back(items->name(id));
    }
    return names;
}

// Unlike walk(), this crosses types: objects, lights and bones under one parent come out in a
// single list. nextChild() needs the parent as well as the current child to find its place.
std::vector<std::string> children(const LwItemInfo* items, LwItemId parent) {
    std::vector<std::string> names;
    for (LwItemId id = items->firstChild(parent); id != LwItemNone; id = items->nextChild(parent, id)) {
        names.push_back(items->name(id));
    }
    return names;
}

using Names = std::vector<std::string>;

// A new scene is not empty: one camera and one light exist before a test adds anything. Tests that
// walk those two types must count them in, as the "lights" case below does with "Light" before
// "Lamp".
TEST_F(HostTest, FreshSceneHoldsCameraAndDistantLight) {
    EXPECT_EQ(walk(items, LwItemCamera), Names{"Camera"});
    EXPECT_EQ(walk(items, LwItemLight), Names{"Light"});
    EXPECT_EQ(walk(items, LwItemObject), Names{});
    LwItemId light = items->first(LwItemLight, LwItemNone);
    EXPECT_EQ(Service<LwLightInfo>(LwLightInfoName)->type(light), LwLightDistant);
    EXPECT_EQ(items->type(light), LwItemLight);
}

// Builds one small hierarchy and checks it from two sides: the list of each type, which ignores
// parents except for bones, and the children of each parent, which ignores types.
TEST_F(HostTest, WalkOrdersPerTypeChildrenAndBonesUnderTheirObject) {
    HostScene& s = scene();
    LwItemId car = s.AddItem(LwItemObject, "Car");
    LwItemId null1 = s.AddItem(LwItemObject, "Null", car);
    LwItemId lamp = s.AddItem(LwItemLight, "Lamp", car);
    LwItemId house = s.AddItem(LwItemObject, "House");
    // AddBone takes the owning object first and an optional parent last. Root names no parent and
    // so hangs directly on Car, while Arm and Hand form a chain below it.
    LwItemId root = s.AddBone(car, "Root");
    LwItemId arm = s.AddBone(car, "Arm", root);
    LwItemId hand = s.AddBone(car, "Hand", arm);
    LwItemId door = s.AddBone(house, "Door");
    // Giving the object itself as the parent has the same effect as giving none: Spare ends up
    // beside Root among Car's children, and last in Car's bone list.
    LwItemId spare = s.AddBone(car, "Spare", car);
    ASSERT_NE(spare, LwItemNone);

    struct Case {
        const char* what;
        Names got;
        Names expected;
    };
    // All the walks run while this array is being filled, so the cases hold the hierarchy as it
    // was built. The re-parenting further down cannot change them.
    const Case cases[] = {
        {"objects", walk(items, LwItemObject), {"Car", "Null", "House"}},
        {"lights", walk(items, LwItemLight), {"Light", "Lamp"}},
        {"bones of Car", walk(items, LwItemBone, car), {"Root", "Arm", "Hand", "Spare"}},
        {"bones of House", walk(items, LwItemBone, house), {"Door"}},
        {"bones without object", walk(items, LwItemBone), {}},
        {"children of Car", children(items, car), {"Null", "Lamp", "Root", "Spare"}},
        {"children of Root", children(items, root), {"Arm"}},
        {"children of Arm", children(items, arm), {"Hand"}},
        {"children of House", children(items, house), {"Door"}},
        {"children of Lamp", children(items, lamp), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
    EXPECT_EQ(items->parent(null1), car);
    // The parent of a top-level bone is its object, not LwItemNone; only items at the top of the
    // scene, such as Car, have no parent.
    EXPECT_EQ(items->parent(root), car);
    EXPECT_EQ(items->parent(hand), arm);
    EXPECT_EQ(items->parent(car), LwItemNone);
    EXPECT_EQ(items->type(door), LwItemBone);
    // A child bone must have a parent bone of the same object.
    EXPECT_EQ(s.AddBone(house, "Wrong", arm), LwItemNone);
    // Lamp is a light, and only an object can own bones, so the call answers LwItemNone instead of
    // making one.
    EXPECT_EQ(s.AddBone(lamp, "NoObject"), LwItemNone);

    // Re-parenting moves an item to the end of its new parent's children; cycles are refused.
    ASSERT_TRUE(s.SetParent(house, lamp));
    EXPECT_EQ(children(items, lamp), Names{"House"});
    EXPECT_EQ(items->parent(house), lamp);
    // House now hangs under Lamp and Lamp under Car, so putting Car under House would close the
    // ring Car, Lamp, House, Car. The next line is the shortest such ring, an item under itself.
    EXPECT_FALSE(s.SetParent(car, house));
    EXPECT_FALSE(s.SetParent(car, car));
    ASSERT_TRUE(s.SetParent(null1, LwItemNone));
    // Null has gone to the top level, and the remaining children keep their relative order.
    EXPECT_EQ(children(items, car), Names({"Lamp", "Root", "Spare"}));
}

// Ids are recorded in one set for the whole test and never taken out of it, so an id handed out
// twice shows up as a failed insert even when its first owner has been removed.
TEST_F(HostTest, IdsAreNeverZeroNorReusedAndHoldHexLetters) {
    HostScene& s = scene();
    std::set<LwItemId> seen;
    for (LwItemId id = items->first(LwItemCamera, 0); id != 0; id = items->next(id)) {
        seen.insert(id);
    }
    std::vector<LwItemId> made;
    for (int i = 0; i < 40; ++i) {
        made.push_back(s.AddItem(LwItemObject, "N" + std::to_string(i)));
    }
    for (LwItemId id : made) {
        EXPECT_NE(id, LwItemNone);
        // insert() answers false in its second member when the value was already there, which
        // makes it the uniqueness check.
        EXPECT_TRUE(seen.insert(id).second);
        std::string hex = std::to_string(id);
        char text[16];
        std::snprintf(text, sizeof text, "%x", id);
        // At least one hex digit of each id has to be a letter; an id printed with the digits 0 to
        // 9 alone would fail here.
        EXPECT_NE(std::string(text).find_first_of("abcdef"), std::string::npos) << text;
    }
    // A removed id must act like one that never existed: no name, and -1 for the type.
    ASSERT_TRUE(s.RemoveItem(made[5]));
    EXPECT_EQ(items->name(made[5]), nullptr);
    EXPECT_EQ(items->type(made[5]), -1);
    LwItemId after = s.AddItem(LwItemObject, "After");
    // The id of the removed made[5] is still in the set, so this also fails if the new item were
    // given the freed id.
    EXPECT_TRUE(seen.insert(after).second);
    // Unknown ids, including ones between valid ids, answer nothing.
    EXPECT_EQ(items->name(made[0] + 1), nullptr);
    EXPECT_EQ(items->name(0), nullptr);
    EXPECT_EQ(items->next(0xFFFFFFF0u), LwItemNone);
    // Ids that miss a valid one in different ways: one step below the first, between two steps,
    // one step past the newest, and far outside at both ends. A lookup that computes a position
    // from the id must refuse each of them and not round to a neighbour.
    const LwItemId unknown[] = {HostScene::FirstItemId - HostScene::ItemIdStep,
                                made[0] + 8,
                                made[0] - 1,
                                after + HostScene::ItemIdStep,
                                after + 1,
                                0x10,
                                0xFFFFFFFFu};
    for (LwItemId id : unknown) {
        EXPECT_EQ(s.GetItem(id), nullptr) << std::hex << id;
        EXPECT_EQ(items->type(id), -1) << std::hex << id;
    }
    EXPECT_NE(s.GetItem(after), nullptr);
    EXPECT_NE(s.GetItem(HostScene::FirstItemId), nullptr); // the camera
}

// The service answers names, types, next items and values from arrays of its own: they must follow the
// records as the scene grows (short names live inside the records, which move) and as items go.
TEST_F(HostTest, ServiceAnswersFollowGrowthAndRemoval) {
    // The position Y of each item is set to its index, so a name, a type and a value can all be
    // traced back to the same record. Even indexes are objects and odd ones are lights.
    HostScene& s = scene();
    std::vector<LwItemId> made;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        // Short names are kept inside the record, long ones on the heap.
        names.push_back(i % 3 == 0 ? "Long name of item number " + std::to_string(i)
                                   : "N" + std::to_string(i));
        made.push_back(s.AddItem(i % 2 == 0 ? LwItemObject : LwItemLight, names.back()));
        ASSERT_TRUE(s.SetStandardValue(made.back(), HostPositionY, i));
    }
    // This check starts only after all 300 items exist. An answer kept from before the records
    // moved would show at the early indexes.
    for (size_t i = 0; i < made.size(); ++i) {
        ASSERT_STREQ(items->name(made[i]), names[i].c_str()) << i;
        EXPECT_EQ(items->type(made[i]), i % 2 == 0 ? LwItemObject : LwItemLight);
        double position[3];
        items->param(made[i], LwParamPosition, 0, position);
        EXPECT_EQ(position[1], double(i));
    }
    // The indexes cover the edges of both lists: 0 and 298 are the first and last of the added
    // objects, 150 is one in the middle, 7 is a light inside its list and 299 the last light.
    for (size_t gone : {size_t(0), size_t(7), size_t(150), size_t(298), size_t(299)}) {
        ASSERT_TRUE(s.RemoveItem(made[gone]));
        EXPECT_EQ(items->name(made[gone]), nullptr);
        EXPECT_EQ(items->type(made[gone]), -1);
        EXPECT_EQ(items->next(made[gone]), LwItemNone);
        // The buffer starts at 1, so a 0 afterwards proves that param() writes zeros for an
        // unknown id and does not leave the caller's values as they were.
        double position[3] = {1, 1, 1};
        items->param(made[gone], LwParamPosition, 0, position);
        EXPECT_EQ(position[1], 0);
    }
    Names objects;
    // Objects sit at the even indexes, so three of the five removals leave gaps here: of 150
    // objects, 147 remain, in the order they were added.
    for (size_t i = 0; i < made.size(); i += 2) {
        if (i != 0 && i != 150 && i != 298) {
            objects.push_back(names[i]);
        }
    }
    EXPECT_EQ(walk(items, LwItemObject), objects);
    // The walk still reads every name right after the records move again.
    for (int i = 0; i < 300; ++i) {
        // Cameras have a list of their own, so adding 300 of them makes the records grow while the
        // expected object list stays the same.
        s.AddItem(LwItemCamera, "C" + std::to_string(i));
    }
    EXPECT_EQ(walk(items, LwItemObject), objects);
    // Index 1 is a light with the short name "N1", the kind of name that is kept inside the record
    // and moves with it.
    EXPECT_STREQ(items->name(made[1]), names[1].c_str());
}

// B is tied into everything that can refer to an item: it has a parent, a child object, bones, a
// camera that targets it, and the selection. Removing it must undo each of these ties.
TEST_F(HostTest, RemovingItemsKeepsTheListsWhole) {
    HostScene& s = scene();
    LwItemId a = s.AddItem(LwItemObject, "A");
    LwItemId b = s.AddItem(LwItemObject, "B", a);
    LwItemId c = s.AddItem(LwItemObject, "C", b);
    LwItemId bone = s.AddBone(b, "Bone");
    s.AddBone(b, "Child", bone);
    LwItemId cam = items->first(LwItemCamera, 0);
    ASSERT_TRUE(s.SetTarget(cam, b));
    s.Select(b, true);
    ASSERT_TRUE(s.RemoveItem(b));
    // The object's bones went with it; its other child moved up to its parent.
    EXPECT_EQ(walk(items, LwItemObject), Names({"A", "C"}));
    EXPECT_EQ(children(items, a), Names{"C"});
    EXPECT_EQ(items->parent(c), a);
    // A target or a selection must not outlive its item, so both fall back to LwItemNone when B
    // goes.
    EXPECT_EQ(items->target(cam), LwItemNone);
    EXPECT_EQ(s.GetFirstSelected(), LwItemNone);
    // Removing the same id a second time is refused, which tells the caller that nothing was done.
    EXPECT_FALSE(s.RemoveItem(b));
    // Removing the first, the last and the only item of a list.
    ASSERT_TRUE(s.RemoveItem(a));
    EXPECT_EQ(walk(items, LwItemObject), Names{"C"});
    // A had no parent, so its child C moves to the top level by the same rule that moved it from B
    // to A.
    EXPECT_EQ(items->parent(c), LwItemNone);
    ASSERT_TRUE(s.RemoveItem(c));
    EXPECT_EQ(walk(items, LwItemObject), Names{});
    // The object list was emptied just above. Adding to it again shows that both its ends were
    // reset, since a leftover end would lose D or lead to a removed item.
    EXPECT_NE(s.AddItem(LwItemObject, "D"), LwItemNone);
    EXPECT_EQ(walk(items, LwItemObject), Names{"D"});
}

// Removes bones from the middle and then the top of the chain Hip, Leg, Foot. Unlike the removal
// of an object, which takes its bones along, the removal of a bone keeps the bones below it.
TEST_F(HostTest, RemovingABoneMovesItsChildBonesUp) {
    HostScene& s = scene();
    LwItemId body = s.AddItem(LwItemObject, "Body");
    LwItemId hip = s.AddBone(body, "Hip");
    LwItemId leg = s.AddBone(body, "Leg", hip);
    LwItemId foot = s.AddBone(body, "Foot", leg);
    ASSERT_TRUE(s.RemoveItem(leg));
    EXPECT_EQ(walk(items, LwItemBone, body), Names({"Hip", "Foot"}));
    EXPECT_EQ(items->parent(foot), hip);
    ASSERT_TRUE(s.RemoveItem(hip));
    // No bone is left above Foot, so the object itself becomes its parent and Foot appears among
    // Body's children.
    EXPECT_EQ(items->parent(foot), body);
    EXPECT_EQ(children(items, body), Names{"Foot"});
}

// An item cannot target itself or an id that is not in the scene; a refused call answers false.
TEST_F(HostTest, TargetsAndSelection) {
    HostScene& s = scene();
    LwItemId cam = items->first(LwItemCamera, 0);
    LwItemId box = s.AddItem(LwItemObject, "Box");
    EXPECT_EQ(items->target(cam), LwItemNone);
    ASSERT_TRUE(s.SetTarget(cam, box));
    EXPECT_EQ(items->target(cam), box);
    EXPECT_FALSE(s.SetTarget(cam, cam));
    EXPECT_FALSE(s.SetTarget(cam, 0x12345));
    s.Select(box, true);
    s.Select(cam, false);
    // Passing false for the camera leaves the box as the first selected item. Passing true, as
    // below, makes the camera the selection and clears the box's own flag.
    EXPECT_EQ(s.GetFirstSelected(), box);
    s.Select(cam, true);
    EXPECT_EQ(s.GetFirstSelected(), cam);
    EXPECT_FALSE(s.GetItem(box)->selected);
}

// Reads the same numbers by several routes: the item, light and camera services, and the channels
// with their envelopes. A new item has one key at time 0 on each channel it is given here, so the
// values set must come back exactly.
TEST_F(HostTest, ValuesAtZeroEqualTheEnvelopes) {
    HostScene& s = scene();
    LwItemId box = s.AddItem(LwItemObject, "Box");
    LwItemId spot = s.AddItem(LwItemLight, "Spot");
    LwItemId cam = items->first(LwItemCamera, 0);
    s.GetItem(spot)->light.lightType = LwLightSpot;
    s.GetItem(spot)->light.coneEdge = 0.1;
    s.GetItem(cam)->camera.pixelAspect = 1.25;
    const double values[] = {1.5, -2, 3.25, 0.5, -0.25, 1, 2, 3, 4};
    for (int i = 0; i < 9; ++i) {
        // The nine channels from HostPositionX on are consecutive: position, rotation, scale, with
        // three each. The loop depends on that order, and so does values[p * 3 + i] below; for
        // example the third rotation value is values[1 * 3 + 2], which is 1.
        ASSERT_TRUE(s.SetStandardValue(box, HostStandardChannel(HostPositionX + i), values[i]));
    }
    s.SetStandardValue(spot, HostColorR, 0.25);
    s.SetStandardValue(spot, HostColorG, 0.5);
    s.SetStandardValue(spot, HostColorB, 0.75);
    s.SetStandardValue(spot, HostIntensity, 0.8);
    s.SetStandardValue(spot, HostConeAngle, 0.4);
    s.SetStandardValue(cam, HostZoomFactor, 2.5);
    // An object has no zoom channel, so the call fails and adds none.
    EXPECT_FALSE(s.SetStandardValue(box, HostZoomFactor, 1));

    // Each channel's envelope and the item service agree.
    const int params[] = {LwParamPosition, LwParamRotation, LwParamScale};
    for (int p = 0; p < 3; ++p) {
        double vector[3];
        items->param(box, params[p], 0, vector);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(vector[i], values[p * 3 + i]) << p << i;
        }
    }
    LwChannelGroupId group = items->channelGroup(box);
    std::vector<std::string> names;
    // A null channel asks for the first of the group and a null answer ends the walk. The same
    // form is used for the light and the camera further down.
    for (LwChannelId ch = channels->nextChannel(group, nullptr); ch != nullptr;
         ch = channels->nextChannel(group, ch)) {
        names.push_back(channels->channelName(ch));
        LwEnvelopeId env = channels->channelEnvelope(ch);
        // The channel and the envelope behind it must evaluate alike, since a caller may take
        // either way.
        EXPECT_EQ(envelopes->evaluate(env, 0), channels->channelEvaluate(ch, 0));
    }
    EXPECT_EQ(names, Names({"Position.X", "Position.Y", "Position.Z", "Rotation.H", "Rotation.P",
                            "Rotation.B", "Scale.X", "Scale.Y", "Scale.Z"}));

    const LwLightInfo* lights = Service<LwLightInfo>(LwLightInfoName);
    double color[3];
    lights->rawColor(spot, 0, color);
    EXPECT_EQ(color[0], 0.25);
    EXPECT_EQ(color[1], 0.5);
    EXPECT_EQ(color[2], 0.75);
    EXPECT_EQ(lights->intensity(spot, 0), 0.8);
    double radius = 0, edge = 0;
    // The two angles come from different places: the radius from the ConeAngle channel, the edge
    // from the plain field coneEdge set at the top of the test.
    lights->coneAngles(spot, 0, &radius, &edge);
    EXPECT_EQ(radius, 0.4);
    EXPECT_EQ(edge, 0.1);
    EXPECT_EQ(lights->type(spot), LwLightSpot);
    // Ambient light belongs to the scene and not to a light, so ambient() takes only a time.
    s.ambient[0] = 0.1;
    double ambient[3];
    lights->ambient(0, ambient);
    EXPECT_EQ(ambient[0], 0.1);
    std::vector<std::string> lightChannels;
    LwChannelGroupId lightGroup = items->channelGroup(spot);
    for (LwChannelId ch = channels->nextChannel(lightGroup, nullptr); ch;
         ch = channels->nextChannel(lightGroup, ch)) {
        lightChannels.push_back(channels->channelName(ch));
    }
    // Nine motion channels come first, then three for color, one for intensity and one for the
    // cone angle: 9 + 3 + 1 + 1 = 14. That puts Color.R at index 9 and ConeAngle at 13.
    EXPECT_EQ(lightChannels.size(), 14u);
    EXPECT_EQ(lightChannels[9], "Color.R");
    EXPECT_EQ(lightChannels[13], "ConeAngle");

    const LwCameraInfo* cameras = Service<LwCameraInfo>(LwCameraInfoName);
    EXPECT_EQ(cameras->zoomFactor(cam, 0), 2.5);
    EXPECT_EQ(cameras->pixelAspect(cam, 0), 1.25);
    // Asking a camera value of an object gives 0, not an error.
    EXPECT_EQ(cameras->zoomFactor(box, 0), 0);
    LwChannelGroupId camGroup = items->channelGroup(cam);
    int count = 0;
    LwChannelId last = nullptr;
    for (LwChannelId ch = channels->nextChannel(camGroup, nullptr); ch;
         ch = channels->nextChannel(camGroup, ch)) {
        ++count;
        last = ch;
    }
    // The nine motion channels and the zoom factor, which comes last.
    EXPECT_EQ(count, 10);
    EXPECT_STREQ(channels->channelName(last), "ZoomFactor");

    // A key later in time changes the value there, not at 0.
    HostChannel* posX = s.GetItem(box)->standard[HostPositionX];
    // The key at time 0 stays as it is, so the channel holds 1.5 at 0 and 11.5 at 1, and the
    // service must tell the two times apart.
    posX->envelope.CreateKey(1, 11.5);
    double at0[3], at1[3];
    items->param(box, LwParamPosition, 0, at0);
    items->param(box, LwParamPosition, 1, at1);
    EXPECT_EQ(at0[0], 1.5);
    EXPECT_EQ(at1[0], 11.5);
}

// The item service keeps an item's values for the time last asked; every change of a key through the
// envelope functions, the scene or a script must show in the next answer.
TEST_F(HostTest, ItemValuesFollowEveryKeyChange) {
    HostScene& s = scene();
    LwItemId box = s.AddItem(LwItemObject, "Box");
    HostEnvelope& env = s.GetItem(box)->standard[HostPositionX]->envelope;
    LwEnvelopeId handle = ToHandle(&env);
    s.SetStandardValue(box, HostPositionX, 1);
    // With the key of value 1 at time 0, the linear span to this key gives 1 + (5 - 1) * 0.5 / 2 =
    // 2 at time 0.5, the start value checked below.
    HostKey* late = env.CreateKey(2, 5);
    late->shape = LwShapeLinear;
    env.CreateKey(3, 0); // so that the later key's tension, continuity and bias shape the span before it
    // The shape was written straight into the key and not through the envelope functions, so the
    // edit is noted by hand before the item service is asked. The call is static and names no
    // single envelope.
    HostEnvelope::NoteEdit();
    const double time = 0.5;
    // Compares the service with the envelope at 0.5, at 0 and at 0.5 again. Ending on 0.5 matters:
    // the next round begins with the same time, so its first question is the one a kept value
    // could answer wrongly.
    auto agrees = [&](const char* change) {
        double vector[3];
        items->param(box, LwParamPosition, time, vector);
        EXPECT_EQ(vector[0], env.Evaluate(time)) << change;
        items->param(box, LwParamPosition, 0, vector);
        EXPECT_EQ(vector[0], env.Evaluate(0)) << change;
        items->param(box, LwParamPosition, time, vector);
        EXPECT_EQ(vector[0], env.Evaluate(time)) << change;
    };
    agrees("start");
    EXPECT_EQ(env.Evaluate(time), 2);
    // The lambdas share this variable by reference, and each sets it just before its call.
    // keySet() reads every field through a pointer to double, the shape included.
    double field = 0;
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    // The order is part of the test, because each change builds on the ones before. Tension, bias
    // and continuity count only once the shape is TCB, the move from time 2 to 1 keeps the key
    // before the one at 3, and no entry after "key destroyed" may use late again.
    const Change changes[] = {
        {"key value", [&] { field = 9, envelopes->keySet(handle, ToHandle(late), LwKeyValue, &field); }},
        {"key shape",
         [&] { field = LwShapeStepped, envelopes->keySet(handle, ToHandle(late), LwKeyShape, &field); }},
        {"key shape back",
         [&] { field = LwShapeTCB, envelopes->keySet(handle, ToHandle(late), LwKeyShape, &field); }},
        {"key tension",
         [&] { field = 0.5, envelopes->keySet(handle, ToHandle(late), LwKeyTension, &field); }},
        {"key bias", [&] { field = 0.25, envelopes->keySet(handle, ToHandle(late), LwKeyBias, &field); }},
        {"key continuity",
         [&] { field = -0.5, envelopes->keySet(handle, ToHandle(late), LwKeyContinuity, &field); }},
        {"key time", [&] { field = 1, envelopes->keySet(handle, ToHandle(late), LwKeyTime, &field); }},
        {"key made", [&] { envelopes->createKey(handle, 0.25, -3); }},
        {"key destroyed", [&] { envelopes->destroyKey(handle, ToHandle(late)); }},
        {"time-0 key set", [&] { s.SetStandardValue(box, HostPositionX, 7); }},
        {"script key",
         [&] {
             std::string error;
             // The assertion sits inside a lambda, so a failure leaves only the lambda and the
             // loop goes on.
             ASSERT_TRUE(HostScript::Run(s,
                                         "SelectByName object Box\nKey Position.X 0.5 11 1 0 0 0 0 0 0 0\n",
                                         ::testing::TempDir(), error))
                 << error;
         }},
    };
    // Each change moves a value the item service has kept, so a stale answer shows.
    double before = env.Evaluate(time);
    double beforeZero = env.Evaluate(0);
    for (const Change& change : changes) {
        change.apply();
        // Guards the test itself: if a change moved neither value, a stale answer would equal the
        // right one and agrees() would prove nothing. The first change, for example, takes the
        // value at 0.5 from 2 to 1 + 8 * 0.25 = 3.
        EXPECT_TRUE(env.Evaluate(time) != before || env.Evaluate(0) != beforeZero) << change.name;
        agrees(change.name);
        before = env.Evaluate(time);
        beforeZero = env.Evaluate(0);
    }
    // The script put a key of value 11 exactly at 0.5, so the curve passes through it whatever the
    // keys around it are.
    EXPECT_EQ(env.Evaluate(time), 11);
}

TEST_F(HostTest, PivotsLimitsControllersAndServers) {
    HostScene& s = scene();
    LwItemId box = s.AddItem(LwItemObject, "Box");
    HostItem& item = *s.GetItem(box);
    item.pivot[0] = 0.5;
    item.pivotRotation[2] = 0.25;
    // Only the first and third angles are limited. The flags tell a caller which entries of the
    // minimum and maximum count.
    item.limitFlags = LwLimitH | LwLimitB;
    item.limitMin[0] = -1;
    item.limitMax[0] = 1;
    item.limitMin[2] = -0.5;
    item.limitMax[2] = 0.75;
    item.controllers[LwControllerP] = 1;
    // Servers of different classes share one list in the order they were added, but the service
    // counts within a class. "Second" is third in this list and yet has index 1 for its class, and
    // index 2 is past the end.
    item.servers.push_back({"DisplacementHandler", "LW_MorphMixer"});
    item.servers.push_back({"ItemMotionHandler", "Lag"});
    item.servers.push_back({"DisplacementHandler", "Second"});

    double vector[3];
    items->param(box, LwParamPivot, 0, vector);
    EXPECT_EQ(vector[0], 0.5);
    items->param(box, LwParamPivotRotation, 0, vector);
    EXPECT_EQ(vector[2], 0.25);
    double minimum[3], maximum[3];
    EXPECT_EQ(items->limits(box, LwLimitRotation, minimum, maximum), unsigned(LwLimitH | LwLimitB));
    EXPECT_EQ(minimum[0], -1);
    EXPECT_EQ(maximum[0], 1);
    EXPECT_EQ(minimum[2], -0.5);
    EXPECT_EQ(maximum[2], 0.75);
    LwItemId cam = items->first(LwItemCamera, 0);
    EXPECT_EQ(items->limits(cam, LwLimitRotation, minimum, maximum), 0u);
    // The box does have limits, but 7 is no kind of limit the service knows, so no flags come
    // back.
    EXPECT_EQ(items->limits(box, 7, minimum, maximum), 0u);
    EXPECT_EQ(items->controller(box, LwControllerP), 1);
    EXPECT_EQ(items->controller(box, LwControllerH), 0);
    EXPECT_STREQ(items->server(box, "DisplacementHandler", 0), "LW_MorphMixer");
    EXPECT_STREQ(items->server(box, "DisplacementHandler", 1), "Second");
    EXPECT_EQ(items->server(box, "DisplacementHandler", 2), nullptr);
    EXPECT_STREQ(items->server(box, "ItemMotionHandler", 0), "Lag");
}

// The fields are given different values, so an answer taken from the wrong field would show. They
// are set on the record directly and must reach the service unchanged.
TEST_F(HostTest, BoneValues) {
    HostScene& s = scene();
    LwItemId obj = s.AddItem(LwItemObject, "Body");
    LwItemId b = s.AddBone(obj, "Bone");
    HostBone& bone = s.GetItem(b)->bone;
    bone.restPosition[1] = 0.5;
    bone.restRotation[0] = 1.5;
    bone.restLength = 0.75;
    bone.strength = 250;
    bone.falloffType = 3;
    bone.flags = LwBoneActive | LwBoneLimitedRange | LwBoneWeightMapOnly;
    bone.innerLimit = 0.1;
    bone.outerLimit = 0.2;
    const LwBoneInfo* bones = Service<LwBoneInfo>(LwBoneInfoName);
    double vector[3];
    bones->restParam(b, LwBoneRestPosition, vector);
    EXPECT_EQ(vector[1], 0.5);
    bones->restParam(b, LwBoneRestRotation, vector);
    EXPECT_EQ(vector[0], 1.5);
    EXPECT_EQ(bones->restLength(b), 0.75);
    EXPECT_EQ(bones->strength(b), 250);
    EXPECT_EQ(bones->falloffType(b), 3);
    // The three flags set above, combined; no other bit may be added.
    EXPECT_EQ(bones->flags(b), 11u);
    double inner = 0, outer = 0;
    bones->limits(b, &inner, &outer);
    EXPECT_EQ(inner, 0.1);
    EXPECT_EQ(outer, 0.2);
    // Without a weight map the answer is null and not an empty name, and hasWeightMap is what
    // tells the two apart.
    EXPECT_EQ(bones->weightMap(b), nullptr);
    bone.hasWeightMap = true;
    bone.weightMap = "Arm";
    EXPECT_STREQ(bones->weightMap(b), "Arm");
    // Bone values of a non-bone are zero.
    EXPECT_EQ(bones->flags(obj), 0u);
    EXPECT_EQ(bones->restLength(obj), 0);
}

// Checks that a table is handed out only for its exact name with 0 as the second argument. A
// longer name, other case, another number or a null name gives null.
TEST_F(HostTest, ServicesByExactNameOnly) {
    const char* const names[] = {LwItemInfoName,          LwObjectInfoName,       LwSceneObjectsName,
                                 LwCameraInfoName,        LwLightInfoName,        LwBoneInfoName,
                                 LwSurfaceFunctionsName,  LwTextureFunctionsName, LwChannelInfoName,
                                 LwEnvelopeFunctionsName, LwImageListName,        LwImageUtilityName,
                                 LwMessageFunctionsName,  LwPanelFunctionsName,   LwSceneInfoName};
    LwGlobalFunc global = StandInHost::GetGlobalFunc();
    std::set<const void*> tables;
    for (const char* name : names) {
        const void* table = global(name, 0);
        EXPECT_NE(table, nullptr) << name;
        tables.insert(table);
        EXPECT_EQ(global(name, 1), nullptr) << name;
        std::string longer = std::string(name) + " ";
        EXPECT_EQ(global(longer.c_str(), 0), nullptr) << name;
    }
    // The set holds each address once, so 15 entries mean that no two names share a table.
    EXPECT_EQ(tables.size(), 15u);
    EXPECT_EQ(global("LW Item Info 2", 0), nullptr);
    EXPECT_EQ(global("lw item info 3", 0), nullptr);
    EXPECT_EQ(global(nullptr, 0), nullptr);

    // The function pointer was fetched before this call, yet the withheld services disappear from
    // it. The answer is therefore worked out at each call and not when the pointer is taken.
    host.WithholdService(LwEnvelopeFunctionsName);
    host.WithholdService(LwPanelFunctionsName);
    EXPECT_EQ(global(LwEnvelopeFunctionsName, 0), nullptr);
    EXPECT_EQ(global(LwPanelFunctionsName, 0), nullptr);
    EXPECT_NE(global(LwItemInfoName, 0), nullptr);

    // Without a current host every service is absent.
    {
        // The second host takes over as the current one and is destroyed at the end of the block.
        // The fixture's host does not become current again by itself, so even a service it still
        // offers is absent.
        StandInHost other;
        other.MakeCurrent();
    }
    EXPECT_EQ(global(LwItemInfoName, 0), nullptr);
}

} // namespace
