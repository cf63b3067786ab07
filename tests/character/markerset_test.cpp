// Marker sets and actors.
#include "character/markerset.h"

#include "scene/node.h"
#include "scene/objectmanager.h"

#include <gtest/gtest.h>

using namespace zyn;

namespace {

// Tests a marker set, which keeps markers in the order they were added and also groups them by
// body part, and an actor, which holds a pointer to such a set and a scale for each body node.
// This helper builds a marker from a name and an optional node, leaving the other fields at their
// defaults. The tests add markers, then read them by overall index or by part and position, and
// the two ways must agree.
NZynMarkerSetMarker Named(const char* name, NZynNode* node = nullptr) {
    NZynMarkerSetMarker marker;
    marker.name = name;
    marker.node = node;
    return marker;
}

} // namespace

TEST(MarkerSet, MarkersAreIndexedInInsertionOrderAndGroupedByBodyNode) {
    NZynObjectManager manager;
    NZynNode* node = manager.CreateNode("M");
    NZynMarkerSet set(&manager, "MarkerSet::Set");
    EXPECT_EQ(set.GetObjectKind(), ObjectKindMarkerSet);
    ASSERT_TRUE(set.AddMarker(3, Named("a", node)));
    ASSERT_TRUE(set.AddMarker(0, Named("b")));
    // Adding to parts 3, 0 and 3 gives the indices 0, 1 and 2, so part 3 holds indices 0 and 2.
    // GetMarkerPart goes the other way: index 2 is part 3, position 1.
    ASSERT_TRUE(set.AddMarker(3, Named("c", node)));
    EXPECT_EQ(set.GetMarkerCount(), 3);
    ASSERT_EQ(set.GetPartMarkerCount(3), 2);
    int index = -1;
    ASSERT_TRUE(set.GetPartMarkerIndex(3, 0, &index));
    EXPECT_EQ(index, 0);
    ASSERT_TRUE(set.GetPartMarkerIndex(3, 1, &index));
    EXPECT_EQ(index, 2);
    int part = -1;
    int position = -1;
    ASSERT_TRUE(set.GetMarkerPart(2, &part, &position));
    EXPECT_EQ(part, 3);
    EXPECT_EQ(position, 1);
    NZynMarkerSetMarker marker;
    ASSERT_TRUE(set.GetPartMarker(3, 1, &marker));
    EXPECT_STREQ(marker.name, "c");
    EXPECT_EQ(marker.node, node);
    ASSERT_TRUE(set.GetMarker(1, &marker));
    EXPECT_STREQ(marker.name, "b");
}

TEST(MarkerSet, OutOfRangeArgumentsAnswerFalseAndChangeNothing) {
    NZynMarkerSet set(nullptr, "MarkerSet::Set");
    // Parts run from 0 to 20, so 21 and -1 are refused while the later marker at part 20 is
    // accepted.
    EXPECT_FALSE(set.AddMarker(21, Named("x")));
    EXPECT_FALSE(set.AddMarker(-1, Named("x")));
    EXPECT_EQ(set.GetMarkerCount(), 0);
    EXPECT_EQ(set.GetPartMarkerCount(21), 0);
    EXPECT_EQ(set.GetPartMarkerCount(-1), 0);
    ASSERT_TRUE(set.AddMarker(20, Named("x")));
    // No lookup here would give 7, so finding it unchanged shows that failed calls leave their out
    // arguments alone.
    int value = 7;
    EXPECT_FALSE(set.GetPartMarkerIndex(20, 1, &value));
    EXPECT_FALSE(set.GetPartMarkerIndex(21, 0, &value));
    EXPECT_FALSE(set.GetMarkerPart(1, &value, &value));
    EXPECT_FALSE(set.GetMarkerPart(-1, &value, &value));
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(set.GetMarker(1, nullptr));
    EXPECT_FALSE(set.GetPartMarker(20, -1, nullptr));
}

TEST(MarkerSet, NewMarkerHasIdentityOffsets) {
    NZynMarkerSetMarker marker;
    EXPECT_FALSE(marker.oriented);
    EXPECT_EQ(marker.node, nullptr);
    EXPECT_EQ(marker.translationOffset, NZynVector4(0.0, 0.0, 0.0, 1.0));
    EXPECT_EQ(marker.rotationOffset, NZynVector4(0.0, 0.0, 0.0, 1.0));
}

TEST(MarkerSet, AssignmentReplacesTheMarkersAndSelfAssignmentKeepsThem) {
    NZynMarkerSet source(nullptr, "MarkerSet::Source");
    NZynMarkerSet target(nullptr, "MarkerSet::Target");
    NZynMarkerSetMarker oriented = Named("o");
    oriented.oriented = true;
    oriented.rotationOffset = NZynVector4(1.0, 2.0, 3.0, 1.0);
    source.AddMarker(5, oriented);
    source.AddMarker(2, Named("p"));
    // This marker sits in a part the source leaves empty; it must vanish, since assignment
    // replaces the markers and does not merge them.
    target.AddMarker(0, Named("old"));
    target = source;
    EXPECT_STREQ(target.GetName(), "MarkerSet::Source");
    ASSERT_EQ(target.GetMarkerCount(), 2);
    EXPECT_EQ(target.GetPartMarkerCount(0), 0);
    NZynMarkerSetMarker marker;
    ASSERT_TRUE(target.GetPartMarker(5, 0, &marker));
    EXPECT_TRUE(marker.oriented);
    EXPECT_EQ(marker.rotationOffset, NZynVector4(1.0, 2.0, 3.0, 1.0));

    NZynMarkerSet& same = target;
    // An assignment that cleared the target before copying would lose both markers here.
    target = same;
    EXPECT_EQ(target.GetMarkerCount(), 2);
    EXPECT_EQ(target.GetPartMarkerCount(2), 1);
    target.Clear();
    EXPECT_EQ(target.GetMarkerCount(), 0);
    EXPECT_EQ(target.GetPartMarkerCount(5), 0);
}

TEST(Actor, DefaultsScalesAndCopy) {
    NZynActor actor(nullptr, "Constraint::Actor");
    EXPECT_EQ(actor.GetObjectKind(), ObjectKindActor);
    EXPECT_EQ(actor.GetMarkerSet(), nullptr);
    // The loop passes both ends of the valid range 0 to 20; a node outside it answers with unit
    // scale, the same as one never set.
    for (int node = -1; node <= 25; ++node) {
        EXPECT_EQ(actor.GetNodeScale(node), NZynVector4(1.0, 1.0, 1.0, 1.0)) << node;
    }
    actor.SetNodeScale(21, NZynVector4(2.0, 2.0, 2.0, 1.0));
    actor.SetNodeScale(-1, NZynVector4(2.0, 2.0, 2.0, 1.0));
    actor.SetNodeScale(20, NZynVector4(3.0, 4.0, 5.0, 1.0));
    EXPECT_EQ(actor.GetNodeScale(21), NZynVector4(1.0, 1.0, 1.0, 1.0));
    EXPECT_EQ(actor.GetNodeScale(20), NZynVector4(3.0, 4.0, 5.0, 1.0));
    NZynMarkerSet set(nullptr, "MarkerSet::Set");
    actor.SetMarkerSet(&set);
    NZynActor copy(nullptr, "Constraint::Copy");
    // The copy takes the pointer, so both actors share one marker set. Reset on the copy drops
    // that pointer and restores unit scale.
    copy = actor;
    EXPECT_STREQ(copy.GetName(), "Constraint::Actor");
    EXPECT_EQ(copy.GetMarkerSet(), &set);
    EXPECT_EQ(copy.GetNodeScale(20), NZynVector4(3.0, 4.0, 5.0, 1.0));
    copy.Reset();
    EXPECT_EQ(copy.GetMarkerSet(), nullptr);
    EXPECT_EQ(copy.GetNodeScale(20), NZynVector4(1.0, 1.0, 1.0, 1.0));
}
