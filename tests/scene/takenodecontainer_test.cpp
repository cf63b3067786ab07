// Tests of take-node containers: takes and the current take with their messages, the channels of property
// handles, the two-way binding of "Default" curves and properties, copies and assignment.
#include "scenefixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// A container that makes no take (as a pose).
class EmptyContainer : public NZynTakeNodeContainer {
public:
    EmptyContainer() : NZynTakeNodeContainer(nullptr, "Pose::P", &error) {}
    int GetObjectKind() const override { return ObjectKindPose; }
    void CreateTakeNodeCurves(NZynTakeNode*) override {}
    NError error{nullptr, 0};
};

// The containers' own assignment (the test class adds members of its own).
void Assign(TestContainer& to, const TestContainer& from) {
    static_cast<NZynTakeNodeContainer&>(to) = from;
}

// Copies the names in index order, so one comparison checks the names, their order and their
// number.
std::vector<std::string> TakeNames(NZynTakeNodeContainer& container) {
    std::vector<std::string> names;
    for (int i = 0; i < container.GetTakeNodeCount(); ++i) {
        names.emplace_back(container.GetTakeNodeName(i));
    }
    return names;
}

TEST(TakeNodeContainerTest, DefaultTakeIsBuiltFromThePropertiesAndBound) {
    TestContainer box;
    EXPECT_EQ(box.GetTakeNodeCount(), 1);
    EXPECT_EQ(box.GetCurrentTakeNodeIndex(), 0);
    EXPECT_STREQ(box.GetDefaultTakeNode()->GetName(), "Default");
    // Counts the builds of a curve tree from the properties; later tests use it to tell a built
    // take from a copied one.
    EXPECT_EQ(box.treeBuilds, 1);
    // Four scalars and three three-component values.
    EXPECT_EQ(box.GetBindingCount(), 4 + 3 * 3);
    ASSERT_NE(box.CurveAt(0, "Offset/Y"), nullptr);
    ASSERT_NE(box.CurveAt(0, "Lcl Translation/Z"), nullptr);
    ASSERT_NE(box.CurveAt(0, "Count"), nullptr);
    // A node with components holds no curve itself; the curves sit on its children, reached by
    // paths such as "Offset/Y".
    EXPECT_EQ(box.GetDefaultTakeNode()->GetRootCurveNode()->Find("Offset")->FCurveGet(), nullptr);
}

TEST(TakeNodeContainerTest, NewTakeCopiesDefaultWithItsKeys) {
    TestContainer box;
    // The key is set before the take is added, so it can reach "Walk" just by being copied from
    // "Default".
    AddKey(box.CurveAt(0, "Intensity"), 100, 3.0f);
    NZynTakeNode* walk = box.AddTakeNode("Walk");
    ASSERT_NE(walk, nullptr);
    // Still one build: the new take is a copy of "Default" and the properties are not read again.
    // Adding it does not select it either.
    EXPECT_EQ(box.treeBuilds, 1);
    EXPECT_EQ(box.GetCurrentTakeNodeIndex(), 0);
    NFCurve* copied = box.CurveAt(1, "Intensity");
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, box.CurveAt(0, "Intensity"));
    EXPECT_EQ(copied->KeyGetCount(), 1);
    // The copied curves get no bindings, so the count is that of "Default" alone.
    EXPECT_EQ(box.GetBindingCount(), 13);
}

TEST(TakeNodeContainerTest, TakeNamesAreUniqueCaseSensitively) {
    TestContainer box;
    ASSERT_NE(box.AddTakeNode("Walk"), nullptr);
    EXPECT_EQ(box.AddTakeNode("Walk"), nullptr);
    // The error ID is 0 although the call failed, so the message text is what tells a failure
    // here.
    EXPECT_EQ(box.error.GetLastErrorID(), 0);
    EXPECT_STREQ(box.error.GetLastErrorString(), "Take node already exists");
    EXPECT_NE(box.AddTakeNode("walk"), nullptr);
    EXPECT_EQ(box.AddTakeNode("Default"), nullptr);
    EXPECT_EQ(TakeNames(box), (std::vector<std::string>{"Default", "Walk", "walk"}));
}

TEST(TakeNodeContainerTest, DefaultTakeCannotBeRemoved) {
    TestContainer box;
    box.AddTakeNode("A");
    EXPECT_FALSE(box.RemoveTakeNode(0));
    EXPECT_STREQ(box.error.GetLastErrorString(), "Cannot remove default take node");
    // Both removals give the same message. Without clearing, the text left by the first would
    // satisfy the check on the second.
    box.error.ClearError();
    EXPECT_FALSE(box.RemoveTakeNode("Default"));
    EXPECT_STREQ(box.error.GetLastErrorString(), "Cannot remove default take node");
    EXPECT_EQ(box.GetTakeNodeCount(), 2);
}

// One removal from the list "Default", "A", "B", with the take selected before it and the state
// expected after it.
struct RemovalCase {
    const char* name;
    int current;
    int removeIndex; // used when removeName is null
    const char* removeName;
    bool result;
    const char* message; // null: no message
    int expectedCurrent;
    std::vector<std::string> expectedTakes;
};

TEST(TakeNodeContainerTest, RemovalKeepsTheCurrentTakeOrTheOneBeforeIt) {
    const RemovalCase cases[] = {
        {"current B by index", 2, 2, nullptr, true, nullptr, 1, {"Default", "A"}},
        {"current B by name", 2, 0, "B", true, nullptr, 1, {"Default", "A"}},
        {"A current, remove B", 1, 2, nullptr, true, nullptr, 1, {"Default", "A"}},
        {"A current, remove B by name", 1, 0, "B", true, nullptr, 1, {"Default", "A"}},
        // A take below the current one goes: the current take stays current.
        {"B current, remove A", 2, 1, nullptr, true, nullptr, 1, {"Default", "B"}},
        {"B current, remove A by name", 2, 0, "A", true, nullptr, 1, {"Default", "B"}},
        {"Default current, remove A", 0, 1, nullptr, true, nullptr, 0, {"Default", "B"}},
        {"index past the end", 2, 3, nullptr, false, "Index out of range", 2, {"Default", "A", "B"}},
        {"negative index", 2, -1, nullptr, false, "Index out of range", 2, {"Default", "A", "B"}},
        {"unknown name", 2, 0, "C", false, "Unknown take node name", 2, {"Default", "A", "B"}},
        {"name differing in case", 2, 0, "b", false, "Unknown take node name", 2, {"Default", "A", "B"}},
    };
    // A new container for each row keeps takes and error messages from leaking into the next one.
    for (const RemovalCase& c : cases) {
        TestContainer box;
        box.AddTakeNode("A");
        box.AddTakeNode("B");
        // Every row selects a valid index, so a failure here means the setup is broken and not the
        // removal.
        ASSERT_TRUE(box.SetCurrentTakeNode(c.current));
        bool result =
            c.removeName != nullptr ? box.RemoveTakeNode(c.removeName) : box.RemoveTakeNode(c.removeIndex);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(box.GetCurrentTakeNodeIndex(), c.expectedCurrent) << c.name;
        EXPECT_EQ(TakeNames(box), c.expectedTakes) << c.name;
        // For successful rows this compares with an empty string, so the additions and the
        // selection above must not leave a message either.
        EXPECT_STREQ(box.error.GetLastErrorString(), c.message != nullptr ? c.message : "") << c.name;
        // The index alone could mislead: with "B" current, removing "A" moves the index from 2 to
        // 1 while the take stays "B". The name shows that the same take is still selected.
        if (c.result) {
            EXPECT_STREQ(box.GetCurrentTakeNodeName(), c.expectedTakes[c.expectedCurrent].c_str()) << c.name;
        }
    }
}

TEST(TakeNodeContainerTest, FailedSelectionLandsOnDefault) {
    TestContainer box;
    box.AddTakeNode("Walk");
    box.AddTakeNode("Run");
    EXPECT_TRUE(box.SetCurrentTakeNode("Run"));
    // Each failing call below starts from an index other than 0, so that the fall to "Default" can
    // be seen.
    EXPECT_EQ(box.GetCurrentTakeNodeIndex(), 2);
    EXPECT_FALSE(box.SetCurrentTakeNode("run"));
    EXPECT_EQ(box.GetCurrentTakeNodeIndex(), 0);
    EXPECT_STREQ(box.error.GetLastErrorString(), "Unknown take node name");
    EXPECT_TRUE(box.SetCurrentTakeNode(1));
    // With three takes, 3 is the first index past the end.
    EXPECT_FALSE(box.SetCurrentTakeNode(3));
    EXPECT_EQ(box.GetCurrentTakeNodeIndex(), 0);
    EXPECT_STREQ(box.error.GetLastErrorString(), "Index out of range");
    EXPECT_TRUE(box.SetCurrentTakeNode(2));
    EXPECT_FALSE(box.SetCurrentTakeNode(-1));
    EXPECT_EQ(box.GetCurrentTakeNodeIndex(), 0);
}

TEST(TakeNodeContainerTest, MissingTakesAreReported) {
    TestContainer box;
    EXPECT_EQ(box.GetTakeNode(1), nullptr);
    EXPECT_EQ(box.error.GetLastErrorID(), 0);
    EXPECT_STREQ(box.error.GetLastErrorString(), "Take node does not exist");
    box.error.ClearError();
    EXPECT_EQ(box.GetTakeNodeName(-1), nullptr);
    EXPECT_STREQ(box.error.GetLastErrorString(), "Take node does not exist");

    // This container has no takes at all, not even "Default", which is why its current index is -1
    // and not 0.
    EmptyContainer pose;
    EXPECT_EQ(pose.GetCurrentTakeNodeIndex(), -1);
    // Asking for the default take returns null without a message, whereas asking for the current
    // take, just below, reports one.
    EXPECT_EQ(pose.GetDefaultTakeNode(), nullptr);
    EXPECT_STREQ(pose.error.GetLastErrorString(), "");
    EXPECT_EQ(pose.GetCurrentTakeNode(), nullptr);
    EXPECT_STREQ(pose.error.GetLastErrorString(), "Take node does not exist");
    pose.error.ClearError();
    EXPECT_EQ(pose.GetCurrentTakeNodeName(), nullptr);
    EXPECT_STREQ(pose.error.GetLastErrorString(), "Take node does not exist");
    // Without a current take there is no interval to give, and the call answers false.
    NTime start(0), stop(0);
    EXPECT_FALSE(pose.GetAnimationInterval(start, stop));
}

TEST(TakeNodeContainerTest, ResetKeepsOnlyANewDefault) {
    TestContainer box;
    box.AddTakeNode("Walk");
    box.SetCurrentTakeNode(1);
    box.ResetTakeNodes();
    EXPECT_EQ(TakeNames(box), std::vector<std::string>{"Default"});
    EXPECT_EQ(box.GetCurrentTakeNodeIndex(), 0);
    // A second build: unlike an added take, the new "Default" is made from the properties, as
    // there is no take left to copy.
    EXPECT_EQ(box.treeBuilds, 2);
    // The old "Default" curves went and their bindings with them.
    EXPECT_EQ(box.GetBindingCount(), 13);
}

TEST(TakeNodeContainerTest, AnimationIntervalAndAnimatedChannelsSkipDefault) {
    TestContainer box;
    box.AddTakeNode("Walk");
    // "Walk" was copied before this key was set, so its curves stay without keys until one is
    // added further down.
    AddKey(box.CurveAt(0, "Intensity"), 10, 1.0f);
    // "Default" is current here, and its channels do not count as animated even when they have
    // keys.
    EXPECT_FALSE(box.IsChannelAnimated(nullptr, nullptr, "Intensity"));
    // The interval passed in is widened and not replaced: the key at 10 pulls start from 50 to 10,
    // while stop stays at 60.
    NTime start(50), stop(60);
    EXPECT_TRUE(box.GetAnimationInterval(start, stop));
    EXPECT_EQ(start, NTime(10));
    EXPECT_EQ(stop, NTime(60));

    box.SetCurrentTakeNode("Walk");
    // With no keys in the current take the call returns false and must leave start as it was
    // given.
    start = NTime(50);
    EXPECT_FALSE(box.GetAnimationInterval(start, stop));
    EXPECT_EQ(start, NTime(50));
    // A key at 70 lies beyond the stop of 60, so stop moves to 70. The key is on Z, so X of the
    // same channel stays unanimated.
    AddKey(box.CurveAt(1, "Offset/Z"), 70, 1.0f);
    EXPECT_TRUE(box.IsChannelAnimated(nullptr, "Offset", "Z"));
    EXPECT_FALSE(box.IsChannelAnimated(nullptr, "Offset", "X"));
    EXPECT_TRUE(box.GetAnimationInterval(start, stop));
    EXPECT_EQ(stop, NTime(70));
}

// ---- Curve -> property ----

struct BoundWriteCase {
    const char* path;
    float value;
    // The text Describe gives for the whole holder, so a write that lands in a wrong property or
    // component fails the case too.
    std::string expectation;
};

// Prints count, visible, mode, intensity, offset and color in that order. std::to_string writes
// six decimals, so 0.1 appears as 0.100000.
std::string Describe(TestHolder& h) {
    return std::to_string(h.countValue) + " " + (h.visibleValue ? "true" : "false") + " " +
           std::to_string(static_cast<int>(h.modeValue)) + " " + std::to_string(h.intensityValue) + " (" +
           std::to_string(h.offsetValue[0]) + " " + std::to_string(h.offsetValue[1]) + " " +
           std::to_string(h.offsetValue[2]) + ") (" + std::to_string(h.colorValue[0]) + " " +
           std::to_string(h.colorValue[1]) + " " + std::to_string(h.colorValue[2]) + ")";
}

TEST(TakeNodeContainerTest, BoundCurveDefaultWritesItsComponentOfTheProperty) {
    // Whole-number properties take the curve value truncated toward zero: 2.7 gives 2 and -2.7
    // gives -2. 3e10 is held at INT_MAX and NaN becomes 0. The bool follows the same pattern, with
    // 0.9 giving false and 1.5 giving true.
    const BoundWriteCase cases[] = {
        {"Count", 2.7f, "2 false 0 0.000000 (7.000000 8.000000 9.000000) (0.100000 0.200000 0.300000)"},
        {"Count", -2.7f, "-2 false 0 0.000000 (7.000000 8.000000 9.000000) (0.100000 0.200000 0.300000)"},
        {"Count", 3e10f,
         std::to_string(INT_MAX) +
             " false 0 0.000000 (7.000000 8.000000 9.000000) (0.100000 0.200000 0.300000)"},
        {"Count", std::nanf(""),
         "0 false 0 0.000000 (7.000000 8.000000 9.000000) (0.100000 0.200000 0.300000)"},
        {"Visible", 0.9f, "0 false 0 0.000000 (7.000000 8.000000 9.000000) (0.100000 0.200000 0.300000)"},
        {"Visible", 1.5f, "0 true 0 0.000000 (7.000000 8.000000 9.000000) (0.100000 0.200000 0.300000)"},
        {"Mode", 2.7f, "0 false 2 0.000000 (7.000000 8.000000 9.000000) (0.100000 0.200000 0.300000)"},
        {"Intensity", 2.5f, "0 false 0 2.500000 (7.000000 8.000000 9.000000) (0.100000 0.200000 0.300000)"},
        {"Offset/X", 5.0f, "0 false 0 0.000000 (5.000000 8.000000 9.000000) (0.100000 0.200000 0.300000)"},
        {"Offset/Z", -1.0f, "0 false 0 0.000000 (7.000000 8.000000 -1.000000) (0.100000 0.200000 0.300000)"},
        {"Color/Y", 0.5f, "0 false 0 0.000000 (7.000000 8.000000 9.000000) (0.100000 0.500000 0.300000)"},
    };
    for (const BoundWriteCase& c : cases) {
        TestContainer box;
        // Distinct nonzero starting values make it visible that the untouched components survive:
        // writing 5 to Offset/X must leave 8 and 9 in place. They are stored in the holder
        // directly, so no curve is involved yet.
        box.holder->offsetValue = NZynVector4(7, 8, 9, 1);
        box.holder->colorValue = NColorRGB(0.1, 0.2, 0.3);
        NFCurve* curve = box.CurveAt(0, c.path);
        ASSERT_NE(curve, nullptr) << c.path;
        curve->SetValue(c.value);
        EXPECT_EQ(Describe(*box.holder), c.expectation) << c.path << " " << c.value;
    }
}

TEST(TakeNodeContainerTest, CurvesOfOtherTakesAreNotBound) {
    TestContainer box;
    box.AddTakeNode("Walk");
    box.CurveAt(1, "Intensity")->SetValue(5.0f);
    box.CurveAt(1, "Offset/X")->SetValue(5.0f);
    EXPECT_EQ(box.holder->intensityValue, 0.0);
    EXPECT_EQ(box.holder->offsetValue[0], 0.0);
    // Counting setter calls also catches a write that happens to store the value already there.
    EXPECT_EQ(box.holder->setterCalls, 0);
}

TEST(TakeNodeContainerTest, DestroyedCurveEndsItsBinding) {
    TestContainer box;
    NFCurveNode* root = box.GetDefaultTakeNode()->GetRootCurveNode();
    NFCurveNode* intensity = root->Find("Intensity");
    // Setting a new curve on the node destroys the bound one, and its binding goes with it: 13
    // becomes 12. The new curve is not bound in its place, so the value set below does not reach
    // the property.
    intensity->FCurveSet(NFCurve::Create(), true);
    EXPECT_EQ(box.GetBindingCount(), 12);
    intensity->FCurveGet()->SetValue(4.0f);
    EXPECT_EQ(box.holder->intensityValue, 0.0);
    // Neither a null pointer nor a binding the container does not own may disturb its list; the
    // foreign pointer also comes back unchanged.
    NZynCurveBinding* stranger = nullptr;
    box.UnbindCurve(stranger);
    NZynCurveBinding outside;
    NZynCurveBinding* pointer = &outside;
    box.UnbindCurve(pointer);
    EXPECT_EQ(pointer, &outside);
    EXPECT_EQ(box.GetBindingCount(), 12);
}

// ---- Property -> curves ----

TEST(TakeNodeContainerTest, HandleValueSetsDefaultsOfCurrentAndDefaultTakesSilently) {
    // Three takes tell the roles apart: "Default" at index 0, the current "Walk" at 1, and "Run"
    // at 2, which is neither and keeps its old values.
    TestContainer box;
    box.AddTakeNode("Walk");
    box.AddTakeNode("Run");
    box.SetCurrentTakeNode("Walk");
    NZynProperty* intensity = box.MakeHandle(&box.holder->intensity);
    NZynProperty* offset = box.MakeHandle(&box.holder->offset);
    intensity->Set(4.0);
    offset->Set(1.0, 2.0, 3.0);
    // One setter call for each handle write. If the new default of a bound curve were written back
    // to its property, the count would be higher.
    EXPECT_EQ(box.holder->setterCalls, 2);
    EXPECT_EQ(box.CurveAt(0, "Intensity")->GetValue(), 4.0f);
    EXPECT_EQ(box.CurveAt(1, "Intensity")->GetValue(), 4.0f);
    EXPECT_EQ(box.CurveAt(2, "Intensity")->GetValue(), 0.0f);
    for (int take : {0, 1}) {
        EXPECT_EQ(box.CurveAt(take, "Offset/X")->GetValue(), 1.0f);
        EXPECT_EQ(box.CurveAt(take, "Offset/Y")->GetValue(), 2.0f);
        EXPECT_EQ(box.CurveAt(take, "Offset/Z")->GetValue(), 3.0f);
    }
    EXPECT_EQ(box.CurveAt(2, "Offset/X")->GetValue(), 0.0f);
}

// Collects the kinds of each delivered event. Record is static because the callback is registered
// as a function with a data pointer, through which the logger gets back to itself.
struct EventLogger {
    std::vector<int> kinds;
    static void Record(NFCurve*, NFCurveEvent* event, void* data) {
        static_cast<EventLogger*>(data)->kinds.push_back(event->kinds);
    }
};

TEST(TakeNodeContainerTest, SilentDefaultWriteLeavesAnOpenBracketOfAnotherCallerAlone) {
    // Declared before the container so that it is destroyed after it; the curve holds a pointer to
    // the logger.
    EventLogger logger;
    TestContainer box;
    NZynProperty* intensity = box.MakeHandle(&box.holder->intensity);
    NFCurve* curve = box.CurveAt(0, "Intensity");
    curve->AddCallback(&EventLogger::Record, &logger);

    // Opens a bracket in which changes are gathered and delivered as one event by KeyModifyEnd.
    curve->KeyModifyBegin();
    AddKey(curve, 10, 1.0f);
    intensity->Set(6.0);
    EXPECT_EQ(curve->GetValue(), 6.0f);
    EXPECT_TRUE(logger.kinds.empty());
    // Delivery off and recording on are the state of the open bracket. The silent write has to
    // restore exactly that, or the caller's pending key event would be sent early or lost.
    EXPECT_FALSE(curve->IsDeliveryOn());
    EXPECT_TRUE(curve->IsRecordingOn());
    curve->KeyModifyEnd();
    ASSERT_EQ(logger.kinds.size(), 1u);
    // The caller's key is reported, but the default written through the handle inside the bracket
    // must not appear in the same event.
    EXPECT_NE(logger.kinds[0] & NFCurveEvent::KeysChanged, 0);
    EXPECT_EQ(logger.kinds[0] & NFCurveEvent::ValueChanged, 0);
    // The property was set once, by the handle; the curve did not write it back.
    EXPECT_EQ(box.holder->setterCalls, 1);

    // Outside a bracket the write is silent as well.
    logger.kinds.clear();
    intensity->Set(7.0);
    EXPECT_TRUE(logger.kinds.empty());
    EXPECT_EQ(curve->GetValue(), 7.0f);
}

TEST(TakeNodeContainerTest, ValuesBeyondTheCurveRangeBecomeInfinities) {
    TestContainer box;
    NZynProperty* intensity = box.MakeHandle(&box.holder->intensity);
    // 1e300 is far above the largest float, about 3.4e38. C++ leaves such a conversion undefined,
    // so the infinity with the matching sign has to be a deliberate result.
    intensity->Set(1e300);
    EXPECT_EQ(box.CurveAt(0, "Intensity")->GetValue(), std::numeric_limits<float>::infinity());
    intensity->Set(-1e300);
    EXPECT_EQ(box.CurveAt(0, "Intensity")->GetValue(), -std::numeric_limits<float>::infinity());
    // An ordinary value afterwards shows that the infinity does not stick; it is rounded to the
    // nearest float.
    intensity->Set(1e-3);
    EXPECT_EQ(box.CurveAt(0, "Intensity")->GetValue(), 1e-3f);
}

TEST(TakeNodeContainerTest, UpdateDefaultTakeFromPropertiesReadsEveryCollectedProperty) {
    TestContainer box;
    box.AddTakeNode("Walk");
    // These assignments go straight to the stored values, past the handles, so the curves know
    // nothing of them until the update below.
    box.holder->countValue = 3;
    box.holder->intensityValue = 1.5;
    box.holder->offsetValue = NZynVector4(4, 5, 6, 1);
    box.holder->colorValue = NColorRGB(0.25, 0.5, 0.75);
    box.UpdateDefaultTakeFromProperties();
    EXPECT_EQ(box.CurveAt(0, "Count")->GetValue(), 3.0f);
    EXPECT_EQ(box.CurveAt(0, "Intensity")->GetValue(), 1.5f);
    EXPECT_EQ(box.CurveAt(0, "Offset/Z")->GetValue(), 6.0f);
    // Color components are addressed as X, Y and Z like those of a vector. The values used are
    // exact in float, so equality can be tested.
    EXPECT_EQ(box.CurveAt(0, "Color/X")->GetValue(), 0.25f);
    // The update is for "Default" alone, and it changes curves without calling a setter.
    EXPECT_EQ(box.CurveAt(1, "Intensity")->GetValue(), 0.0f);
    EXPECT_EQ(box.holder->setterCalls, 0);
}

// ---- Channels of handles ----

TEST(TakeNodeContainerTest, HandleChannelsReachEveryTakeAndBindOnlyInDefault) {
    // The empty tree source gives a "Default" without channels, so each channel and binding seen
    // below comes from AddPropertyHandle.
    TestContainer box("Model::Empty", TreeSource::Empty);
    box.AddTakeNode("Walk");
    EXPECT_EQ(box.GetBindingCount(), 0);
    box.holder->offsetValue = NZynVector4(1, 2, 3, 1);
    box.holder->intensityValue = 0.5;
    // Cleared first, so the check after adding the handles proves that adding one turns the flag
    // on.
    box.holder->offset.SetFlag(PropertyFlagAnimated, false);
    box.AddPropertyHandle(box.MakeHandle(&box.holder->offset));
    box.AddPropertyHandle(box.MakeHandle(&box.holder->intensity));
    EXPECT_TRUE(box.holder->offset.IsAnimated());
    // Both takes get channels, but just those of "Default" are bound: three for the offset and one
    // for the intensity.
    EXPECT_EQ(box.GetBindingCount(), 3 + 1);
    for (int take : {0, 1}) {
        EXPECT_EQ(box.CurveAt(take, "Offset/X")->GetValue(), 1.0f);
        EXPECT_EQ(box.CurveAt(take, "Offset/Z")->GetValue(), 3.0f);
        EXPECT_EQ(box.CurveAt(take, "Intensity")->GetValue(), 0.5f);
    }
    box.CurveAt(0, "Offset/Y")->SetValue(9.0f);
    EXPECT_EQ(box.holder->offsetValue[1], 9.0);
    box.CurveAt(1, "Offset/Y")->SetValue(10.0f);
    EXPECT_EQ(box.holder->offsetValue[1], 9.0);

    // A take added later copies "Default" with its channels.
    box.AddTakeNode("Run");
    // 9 is the value written to the "Default" curve above; the property began with 2, and "Walk"
    // holds 10.
    EXPECT_EQ(box.CurveAt(2, "Offset/Y")->GetValue(), 9.0f);
}

TEST(TakeNodeContainerTest, NonAnimatableHandleGetsNoChannel) {
    TestContainer box("Model::Empty", TreeSource::Empty);
    // The property gets a name and a type but is not made animatable, so adding its handle must
    // neither create a channel nor set the animated flag.
    NProperty loose;
    loose.SetNameAndType("Loose", ValueTypeDouble);
    box.AddPropertyHandle(box.MakeHandle(&loose));
    EXPECT_EQ(box.GetDefaultTakeNode()->GetRootCurveNode()->GetChildCount(), 0);
    EXPECT_FALSE(loose.IsAnimated());
}

// Unlike the offset above, a transform property gets no channel made for it: the first add leaves
// the tree empty, and the second fills a channel built by hand.
TEST(TakeNodeContainerTest, TransformHandleOnlySetsTheDefaultsOfAnExistingChannel) {
    TestContainer box("Model::Empty", TreeSource::Empty);
    NZynProperty* translation = box.MakeHandle(box.holder->translation);
    double t[4] = {1, 2, 3, 1};
    box.holder->translation->SetValue(t, nullptr, NTime(0));
    box.AddPropertyHandle(translation);
    NFCurveNode* root = box.GetDefaultTakeNode()->GetRootCurveNode();
    EXPECT_EQ(root->GetChildCount(), 0);
    // Takes the handle out again, so that the second add runs with the channel in place.
    box.RemovePropertyHandle(translation);

    // The channel is looked for as "Translation" below "Transform", so the tree has to have this
    // shape before the handle is added again.
    NFCurveNode* transform = root->FindOrCreate("Transform", false);
    NFCurveNode* channel = NFCurveNode::Create("Translation", FindDataType("Lcl Translation"),
                                               NFCurveNode::LayerAdditiveTranslation, 0);
    transform->AddChild(channel);
    box.AddPropertyHandle(translation);
    EXPECT_EQ(box.GetDefaultTakeNode()->GetTranslationX()->GetValue(), 1.0f);
    EXPECT_EQ(box.GetDefaultTakeNode()->GetTranslationZ()->GetValue(), 3.0f);
    // The components are found under the hand-made channel, and the second one is named "Y".
    EXPECT_STREQ(channel->GetChild(1)->GetName(), "Y");
    // The defaults are set, yet no binding is made, so later changes of these curves do not write
    // the property.
    EXPECT_EQ(box.GetBindingCount(), 0);
}

TEST(TakeNodeContainerTest, RemovedChannelIsDestroyedWithItsBindings) {
    TestContainer box("Model::Empty", TreeSource::Empty);
    box.AddTakeNode("Walk");
    NZynProperty* offset = box.MakeHandle(&box.holder->offset);
    NZynProperty* intensity = box.MakeHandle(&box.holder->intensity);
    box.AddPropertyHandle(offset);
    box.AddPropertyHandle(intensity);
    EXPECT_EQ(box.GetBindingCount(), 4);
    box.RemovePropertyHandle(offset);
    // Destroying the channel destroys its three curves, and each ends its own binding: 4 becomes
    // 1. The channel goes from both takes, not just the current one.
    EXPECT_EQ(box.GetBindingCount(), 1);
    for (int take : {0, 1}) {
        EXPECT_EQ(box.GetTakeNode(take)->GetRootCurveNode()->Find("Offset"), nullptr);
        EXPECT_NE(box.CurveAt(take, "Intensity"), nullptr);
    }
    // Null is accepted and changes nothing; the intensity channel is still there for the next call
    // to remove.
    box.RemovePropertyChannels(nullptr);
    box.RemovePropertyHandle(intensity);
    EXPECT_EQ(box.GetBindingCount(), 0);
}

TEST(TakeNodeContainerTest, ChannelCountFollowsTheDataTypeUpToFourComponents) {
    TestContainer box("Model::Empty", TreeSource::Empty);
    NZynTakeNode* take = box.GetDefaultTakeNode();
    NTypedProperty<NColorRGBA> wide;
    wide.SetNameAndType("Wide", ValueTypeColorRGBA);
    // The data type set here has four components, and the channel gets one child for each.
    wide.SetDataType(FindDataType("Vector4"));
    double value[4] = {1, 2, 3, 4};
    wide.SetValue(value, nullptr, NTime(0));
    box.AddPropertyCurveNode(&wide, take);
    NFCurveNode* node = take->GetRootCurveNode()->Find("Wide");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->GetChildCount(), 4);
    // The fourth component's name is literally "toto"; code that looks the curve up by path needs
    // that spelling.
    EXPECT_STREQ(node->GetChild(3)->GetName(), "toto");
    EXPECT_EQ(node->GetChild(3)->FCurveGet()->GetValue(), 4.0f);
    EXPECT_EQ(box.GetBindingCount(), 4);
    // The fourth curve is bound to the fourth component: 8 arrives there and the first component
    // stays 1.
    node->GetChild(3)->FCurveGet()->SetValue(8.0f);
    double read[4] = {};
    wide.GetValue(read, nullptr, NTime(0));
    EXPECT_EQ(read[3], 8.0);
    EXPECT_EQ(read[0], 1.0);

    // No component names exist past four: a matrix gets no channel.
    NProperty matrix;
    matrix.SetNameAndType("Frame", ValueTypeUnknown);
    matrix.SetDataType(FindDataType("Matrix"));
    ASSERT_NE(matrix.GetDataType(), nullptr);
    box.AddPropertyCurveNode(&matrix, take);
    EXPECT_EQ(take->GetRootCurveNode()->Find("Frame"), nullptr);
    EXPECT_EQ(box.GetBindingCount(), 4);

    // An existing channel is left alone, and a take not named "Default" is not bound.
    box.AddPropertyCurveNode(&wide, take);
    EXPECT_EQ(take->GetRootCurveNode()->GetChildCount(), 1);
    // A take that stands outside the container still gets the channel, but its name keeps its
    // curves from being bound.
    NZynTakeNode other("Walk");
    box.AddPropertyCurveNode(&box.holder->intensity, &other);
    EXPECT_NE(other.GetRootCurveNode()->Find("Intensity"), nullptr);
    EXPECT_EQ(box.GetBindingCount(), 4);
    // Here the name is compared without regard to case, so "default" is bound and the count goes
    // from 4 to 5. In the container's own list "default" would be a separate take.
    NZynTakeNode lower("default");
    box.AddPropertyCurveNode(&box.holder->intensity, &lower);
    EXPECT_EQ(box.GetBindingCount(), 5);
    // The property and the two takes were declared after the container and are destroyed before
    // it, so the bindings that refer to them are dropped while both ends still exist.
    box.UnbindAllCurves();
}

// ---- Copies ----

TEST(TakeNodeContainerTest, AssignmentCopiesTakesAndBindsTheNewDefaultCurves) {
    TestContainer source("Model::Source");
    TestContainer target("Model::Target");
    source.AddTakeNode("Walk");
    source.SetCurrentTakeNode(1);
    // These curves are bound, so the source's properties change as well; the check before the
    // assignment confirms it.
    source.CurveAt(0, "Intensity")->SetValue(7.0f);
    source.CurveAt(0, "Offset/Y")->SetValue(2.0f);
    AddKey(source.CurveAt(1, "Count"), 5, 1.0f);
    EXPECT_EQ(source.holder->intensityValue, 7.0);

    Assign(target, source);
    EXPECT_STREQ(target.GetName(), "Model::Source");
    EXPECT_EQ(TakeNames(target), (std::vector<std::string>{"Default", "Walk"}));
    // The name, the takes with their keys and the current index all come from the source.
    EXPECT_EQ(target.GetCurrentTakeNodeIndex(), 1);
    EXPECT_EQ(target.CurveAt(1, "Count")->KeyGetCount(), 1);
    // The target's old bindings are replaced and not added to, and the source keeps its own.
    EXPECT_EQ(target.GetBindingCount(), 13);
    EXPECT_EQ(source.GetBindingCount(), 13);
    // The properties took the defaults of the curves they are now bound to.
    EXPECT_EQ(target.holder->intensityValue, 7.0);
    EXPECT_EQ(target.holder->offsetValue[1], 2.0);

    // Each side's curves reach only its own properties.
    target.CurveAt(0, "Intensity")->SetValue(9.0f);
    EXPECT_EQ(target.holder->intensityValue, 9.0);
    EXPECT_EQ(source.holder->intensityValue, 7.0);
    source.CurveAt(0, "Intensity")->SetValue(1.0f);
    EXPECT_EQ(source.holder->intensityValue, 1.0);
    EXPECT_EQ(target.holder->intensityValue, 9.0);
    // A binding copied as it stood would still name the source as its container and send changes
    // there.
    for (int i = 0; i < target.GetBindingCount(); ++i) {
        EXPECT_EQ(target.GetBinding(i)->container, &target);
    }

    // Self-assignment changes nothing.
    NFCurve* before = target.CurveAt(0, "Intensity");
    Assign(target, target);
    EXPECT_EQ(target.CurveAt(0, "Intensity"), before);
}

TEST(TakeNodeContainerTest, AssignmentDropsBindingsWhoseChannelTheSourceLacks) {
    TestContainer source("Model::Source", TreeSource::Empty);
    TestContainer target("Model::Target");
    // The target begins with 13 bindings. The copied "Default" has no channels to bind them to, so
    // none may remain.
    Assign(target, source);
    EXPECT_EQ(target.GetBindingCount(), 0);
    EXPECT_EQ(target.GetDefaultTakeNode()->GetRootCurveNode()->GetChildCount(), 0);
}

TEST(TakeNodeContainerTest, CopiedTakeChangesNeverReachTheOriginalProperties) {
    TestContainer box;
    NZynTakeNode* walk = box.AddTakeNode("Walk");
    // Copies the take directly, without going through the container, so both ways of copying are
    // covered.
    NZynTakeNode standalone(*box.GetDefaultTakeNode());
    for (NZynTakeNode* take : {walk, &standalone}) {
        NFCurveNode* root = take->GetRootCurveNode();
        // The paths cover scalar properties of different types as well as single components of a
        // vector and a color.
        for (const char* path : {"Count", "Visible", "Mode", "Intensity", "Offset/X", "Color/Z"}) {
            root->Find(path)->FCurveGet()->SetValue(3.0f);
        }
    }
    EXPECT_EQ(box.holder->setterCalls, 0);
}

TEST(TakeNodeContainerTest, DestroyingAContainerWithBoundCurvesLeavesNothingBehind) {
    // Made on the heap so that the test decides the moment of destruction, while a bracket is
    // still open.
    auto* box = new TestContainer;
    box->AddTakeNode("Walk");
    NZynProperty* intensity = box->MakeHandle(&box->holder->intensity);
    box->AddPropertyHandle(intensity);
    // A bracket left open with a value change pending on a bound curve.
    NFCurve* curve = box->CurveAt(0, "Intensity");
    curve->KeyModifyBegin();
    curve->SetValue(3.0f);
    // Destruction must end the bindings and drop the pending change without calling into an object
    // already gone. Nothing can be queried afterwards, so reaching the next line is the test.
    delete box;
    SUCCEED();
}

} // namespace

// A write through either take's curve nodes (keys, default, display name, name record) never shows in the
// other take, whichever take was written, and leaves the other nodes of the written take that carry the same
// channel name alone.
TEST(TakeNodeContainerTest, WritesThroughEitherTakeNeverShowInTheOther) {
    // One kind of change to a node. Lambdas without captures convert to the plain function
    // pointer.
    struct Write {
        const char* what;
        void (*apply)(NFCurveNode* node);
    };
    const Write writes[] = {
        {"key", [](NFCurveNode* node) { AddKey(node->FCurveGet(), 40, 6.0f); }},
        {"default", [](NFCurveNode* node) { node->FCurveGet()->SetValue(7.5f); }},
        {"display name", [](NFCurveNode* node) { node->SetUserName("Across"); }},
        {"name", [](NFCurveNode* node) { node->GetNameRecord()->SetNames(NString("Renamed")); }},
        {"name of a usual channel",
         [](NFCurveNode* node) {
             // The node starts as "Z", is renamed away and then given "Y", a name that other nodes
             // in both takes carry. None of the nodes watched below may change with it.
             node->GetNameRecord()->SetNames(NString("Renamed"));
             node->GetNameRecord()->SetNames(NString("Y"));
         }},
    };
    // What can be seen of a node. The names are copied into strings, so a snapshot keeps the old
    // text even when the node is renamed.
    struct Seen {
        std::string name;
        std::string userName;
        int keys;
        float value;
    };
    auto see = [](NFCurveNode* node) {
        return Seen{node->GetName(), static_cast<const char*>(node->GetUserName()),
                    node->FCurveGet()->KeyGetCount(), node->FCurveGet()->GetValue()};
    };
    for (const Write& write : writes) {
        // Index 0 is "Default" and 1 is "Walk", so 1 - written is the take that must stay
        // untouched.
        for (int written : {0, 1}) {
            SCOPED_TRACE(std::string(write.what) + (written == 0 ? " into Default" : " into Walk"));
            TestContainer box;
            ASSERT_NE(box.AddTakeNode("Walk"), nullptr);
            NFCurveNode* target = box.GetTakeNode(written)->GetRootCurveNode()->Find("Offset/Z");
            NFCurveNode* other = box.GetTakeNode(1 - written)->GetRootCurveNode()->Find("Offset/Z");
            // Another node named "Z" in the same take: it would change too if a rename reached
            // every node of that name.
            NFCurveNode* sibling = box.GetTakeNode(written)->GetRootCurveNode()->Find("Color/Z");
            ASSERT_NE(target, nullptr);
            ASSERT_NE(other, nullptr);
            ASSERT_NE(sibling, nullptr);
            ASSERT_NE(target, other);
            // Snapshots are taken before the write, and the loop below compares them field by
            // field.
            const Seen otherBefore = see(other);
            const Seen siblingBefore = see(sibling);
            write.apply(target);
            for (auto [node, before] : {std::pair{other, otherBefore}, std::pair{sibling, siblingBefore}}) {
                const Seen after = see(node);
                EXPECT_EQ(after.name, before.name);
                EXPECT_EQ(after.userName, before.userName);
                EXPECT_EQ(after.keys, before.keys);
                EXPECT_EQ(after.value, before.value);
            }
            // Checked against the literal as well, so the name must be right and not just
            // unchanged.
            EXPECT_EQ(std::string(other->GetName()), "Z");
            // The written node answers its own change.
            const Seen now = see(target);
            // The label is turned into a std::string because comparing two const char pointers
            // would compare addresses.
            if (std::string(write.what) == "name") {
                EXPECT_EQ(now.name, "Renamed");
                // Setting the names with a single string changes the display name as well.
                EXPECT_EQ(now.userName, "Renamed");
            } else if (std::string(write.what) == "name of a usual channel") {
                EXPECT_EQ(now.name, "Y");
            }
        }
    }
}
