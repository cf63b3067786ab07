// Tests of the motion options: defaults, the option table and its range, the frame-rate rules and frame
// period, copy and reset, and the attached object's ownership.
#include <gtest/gtest.h>

#include "animation/fcurve.h"
#include "formats/motion/motionscene.h"
#include "formats/motion/streamoptionsmotion.h"
#include "objectmodel/classid.h"
#include "objectmodel/object.h"
#include "sceneio/iostart.h"

using namespace zyn;

namespace {

// Checks a motion options object from creation to destruction, and the bulk writing of curve keys.
// The fixture starts the I/O layer and the class registry, then makes one options object that the
// tests change through its setters and read back through its getters. The global time mode and the
// handle pool outlive a test, so the mode is put back afterwards and the pool must show as many
// used slots as before. A test that makes further options destroys them itself before that count
// is compared. The key test stands outside the fixture and works on a curve alone.
class MotionOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        EnsureClassRegistry();
        // Taken before Create, so that any slot the options use has to be given back by the time
        // TearDown compares.
        usedSlotsBefore = GetPlugHandlePoolInfo().usedSlots;
        globalModeBefore = NTime::GetGlobalTimeMode();
        options = NStreamOptionsMotion::Create();
        ASSERT_NE(options, nullptr);
        options->Construct(nullptr);
    }
    void TearDown() override {
        // The pointer is null when the assertion in SetUp failed, as gtest still runs TearDown
        // then, and when a test has destroyed the options itself and cleared it.
        if (options != nullptr) {
            options->Destroy();
        }
        NTime::SetGlobalTimeMode(globalModeBefore);
        EXPECT_EQ(GetPlugHandlePoolInfo().usedSlots, usedSlotsBefore);
    }
    NStreamOptionsMotion* options = nullptr;
    int usedSlotsBefore = 0;
    int globalModeBefore = 0;
};

// An object that counts its destructions.
int destroyedObjects = 0;
// Counting in the destructor shows the death of an attached object whichever way it comes: by a
// reset, a replacement or the end of the options. The counter is shared, so a test sets it to 0
// before it starts.
class CountedObject : public NObject {
public:
    ~CountedObject() override { ++destroyedObjects; }
};

int CountStatusCalls = 0;
void CountStatus(int, const char*, float) {
    ++CountStatusCalls;
}

TEST_F(MotionOptionsTest, IsRegisteredUnderItsNameAsStreamOptions) {
    EXPECT_EQ(FindClassIndexByName("NStreamOptionsMotion"), NStreamOptionsMotion::ClassIndex());
    EXPECT_EQ(NStreamOptionsMotion::classIdRecord.parent, &NStreamOptions::classIdRecord);
    // Is must hold for the class itself and for both ancestors, not just for an exact match.
    EXPECT_TRUE(options->Is(NStreamOptionsMotion::ClassIndex()));
    EXPECT_TRUE(options->Is(NStreamOptions::ClassIndex()));
    EXPECT_TRUE(options->Is(ObjectClassIndex));
    EXPECT_STREQ(options->GetClassName(), "NStreamOptionsMotion");
}

TEST_F(MotionOptionsTest, FreshOptionsAreUnsetWithNoFramesAndTheGlobalRate) {
    // Two different modes show that new options follow the global mode; with one, a fixed default
    // could pass by chance.
    for (int mode : {10, 3}) {
        NTime::SetGlobalTimeMode(mode);
        NStreamOptionsMotion* fresh = NStreamOptionsMotion::Create();
        ASSERT_NE(fresh, nullptr);
        for (int i = 0; i < NStreamOptionsMotion::OptionCount; ++i) {
            // Unset is -1 and not 0, because 0 is a value an option can hold: the copy test stores
            // 0 and reads it back.
            EXPECT_EQ(fresh->GetOption(i), -1) << i;
        }
        EXPECT_EQ(fresh->GetFrameCount(), 0);
        EXPECT_EQ(fresh->GetStartTime(), NTime(0));
        EXPECT_EQ(fresh->GetTimeMode(), mode);
        EXPECT_EQ(fresh->GetFrameRate(), NTime::GetFrameRate(mode));
        EXPECT_STREQ(fresh->GetText().Buffer(), "");
        EXPECT_EQ(fresh->GetAttachedObject(), nullptr);
        fresh->Destroy();
    }
}

TEST_F(MotionOptionsTest, OptionKeysByIndexAndOutOfRangeIndices) {
    const char* const keys[] = {"Translation",
                                "Rotation",
                                "Scaling",
                                "UnusedSegments",
                                "ImportAsOpticalSegments",
                                "ImportExactZeroAsOccluded",
                                "ImportSetOccludedToLastValidPosition",
                                "ImportActorPrefix",
                                "ImportCreateReferenceNode",
                                "ImportDummyNodes",
                                "ImportLimits",
                                "ExportGapsAsValidData",
                                "ExportC3DRealFormat",
                                "ExportFromGlobalPosition",
                                "ExportRequireSingleRootNode",
                                "ExportFrameRate",
                                "ExportFrameRange",
                                "RenameDuplicateNames"};
    // Fatal checks, because the loop below indexes keys up to 17 and would read past a shorter
    // array.
    ASSERT_EQ(std::size(keys), 18u);
    ASSERT_EQ(NStreamOptionsMotion::OptionCount, 18);
    for (int i = 0; i < 18; ++i) {
        EXPECT_STREQ(NStreamOptionsMotion::GetOptionName(i).Buffer(), keys[i]) << i;
        // The values 0, 3, 6 up to 51 differ for each option, so a write that landed in a
        // neighbour's place would show in the last loop.
        options->SetOption(i, i * 3);
    }
    // Ties the enumerator to its place in the table, where keys[13] is the same name.
    EXPECT_EQ(NStreamOptionsMotion::ExportFromGlobalPosition, 13);
    EXPECT_STREQ(NStreamOptionsMotion::GetOptionName(18).Buffer(), "");
    EXPECT_STREQ(NStreamOptionsMotion::GetOptionName(-1).Buffer(), "");
    // Writes just outside both ends must be dropped. Reading there gives -1, the same answer as an
    // unset option, and the loop after it proves that no real option changed.
    options->SetOption(18, 5);
    options->SetOption(-1, 5);
    EXPECT_EQ(options->GetOption(18), -1);
    EXPECT_EQ(options->GetOption(-1), -1);
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(options->GetOption(i), i * 3) << i;
    }
}

TEST_F(MotionOptionsTest, FrameCountNeverNegative) {
    options->SetFrameCount(-5);
    EXPECT_EQ(options->GetFrameCount(), 0);
    options->SetFrameCount(1200);
    EXPECT_EQ(options->GetFrameCount(), 1200);
}

TEST_F(MotionOptionsTest, FrameRateRules) {
    // One call of SetFrameRate and the mode and rate it must leave. Rates are compared exactly, so
    // a rate rounded to the table's value would fail.
    struct Case {
        int mode;
        double rate;
        int wantMode;
        double wantRate;
    };
    // Mode 11 is what the last row falls back to, with its rate of 24. The 17.0 row must still
    // give mode 0: a rate that matches nothing does not take the global mode.
    NTime::SetGlobalTimeMode(11);
    const Case cases[] = {
        {10, 99.0, 10, 25.0},      // a mode wins over the rate
        {0, 25.0005, 10, 25.0005}, // within the tolerance: the mode, but the rate passed in
        {0, 24.001, 11, 24.001},   // the tolerance's edge
        {0, 29.97, 8, 29.97},      // the first of the two NTSC rows
        {0, 60.0, 3, 60.0},        //
        {0, 17.0, 0, 17.0},        // no mode
        {0, 24.0015, 0, 24.0015},  // just outside
        {0, 0.0, 11, 24.0},        // both 0: the global mode
    };
    for (const Case& c : cases) {
        // The rows share one object, so a call has to replace both values. After 60.0 leaves mode
        // 3, for instance, 17.0 must bring the mode back to 0.
        options->SetFrameRate(c.mode, c.rate);
        EXPECT_EQ(options->GetTimeMode(), c.wantMode) << c.mode << " " << c.rate;
        EXPECT_EQ(options->GetFrameRate(), c.wantRate) << c.mode << " " << c.rate;
    }
}

TEST_F(MotionOptionsTest, FramePeriodOfAModeOrOfTheRate) {
    options->SetFrameRate(6, 0.0);
    EXPECT_EQ(options->GetFramePeriod().GetTicks(), NTime::TicksPerSecond / 30);
    options->SetFrameRate(1, 0.0);
    EXPECT_EQ(options->GetFramePeriod().GetTicks(), NTime::TicksPerSecond / 120);
    // No mode has 17 frames a second, so the period comes from the rate itself, as 1/17 of a
    // second in ticks.
    options->SetFrameRate(0, 17.0);
    NTime expected;
    expected.SetSecondDouble(1.0 / 17.0);
    EXPECT_EQ(options->GetFramePeriod(), expected);
    EXPECT_EQ(options->GetFramePeriod().GetTicks(), NTime::TicksPerSecond / 17);
    // A rate near a table rate takes that mode's exact period.
    options->SetFrameRate(0, 24.0005);
    // Worked out from the rate, the period would be slightly shorter than 1/24 of a second.
    EXPECT_EQ(options->GetFramePeriod().GetTicks(), NTime::TicksPerSecond / 24);
}

TEST_F(MotionOptionsTest, CopyTakesEverythingButOwnershipAndResetGivesTheDefaultsBack) {
    destroyedObjects = 0;
    CountedObject* skeleton = new CountedObject();
    skeleton->Construct(nullptr);
    options->SetStatusCallback(&CountStatus);
    options->SetText(NString("take text"));
    options->SetStartTime(NTime(1234567));
    options->SetFrameCount(77);
    options->SetFrameRate(0, 17.0);
    // From here the options own the skeleton, and the test must not delete it.
    options->SetAttachedObject(skeleton, true);
    options->SetOption(NStreamOptionsMotion::Translation, 1);
    options->SetOption(NStreamOptionsMotion::RenameDuplicateNames, 0);

    NStreamOptionsMotion* copy = NStreamOptionsMotion::Create();
    ASSERT_NE(copy, nullptr);
    copy->Copy(*options);
    // Cleared right before the report, so the count of 1 can only come from the callback that Copy
    // carried over.
    CountStatusCalls = 0;
    copy->ReportStatus(0, "x", 1.0f);
    EXPECT_EQ(CountStatusCalls, 1);
    EXPECT_STREQ(copy->GetText().Buffer(), "take text");
    EXPECT_EQ(copy->GetStartTime(), NTime(1234567));
    EXPECT_EQ(copy->GetFrameCount(), 77);
    EXPECT_EQ(copy->GetTimeMode(), 0);
    EXPECT_EQ(copy->GetFrameRate(), 17.0);
    EXPECT_EQ(copy->GetAttachedObject(), skeleton);
    // Only one side may own the object; if the copy took ownership too, the skeleton would be
    // destroyed twice.
    EXPECT_FALSE(copy->IsAttachedObjectOwned());
    EXPECT_EQ(copy->GetOption(NStreamOptionsMotion::Translation), 1);
    EXPECT_EQ(copy->GetOption(NStreamOptionsMotion::RenameDuplicateNames), 0);
    EXPECT_EQ(copy->GetOption(NStreamOptionsMotion::Rotation), -1);

    // The copy never destroys the object, neither on reset nor when deleted.
    copy->Reset();
    EXPECT_EQ(destroyedObjects, 0);
    EXPECT_EQ(copy->GetAttachedObject(), nullptr);
    EXPECT_EQ(copy->GetFrameCount(), 0);
    EXPECT_EQ(copy->GetOption(NStreamOptionsMotion::Translation), -1);
    // The reset has detached the skeleton, so it is copied in again to let Destroy run with a
    // borrowed object attached.
    copy->Copy(*options);
    copy->Destroy();
    EXPECT_EQ(destroyedObjects, 0);

    // The owner destroys it on reset, once.
    options->Reset();
    EXPECT_EQ(destroyedObjects, 1);
    EXPECT_EQ(options->GetAttachedObject(), nullptr);
    EXPECT_FALSE(options->IsAttachedObjectOwned());
    EXPECT_STREQ(options->GetText().Buffer(), "");
    EXPECT_EQ(options->GetStartTime(), NTime(0));
    EXPECT_EQ(options->GetStatusCallback(), &NStreamOptions::DefaultStatus);
    // The first reset cleared the pointer, so a second one finds nothing to destroy and the count
    // stays at 1.
    options->Reset();
    EXPECT_EQ(destroyedObjects, 1);
}

TEST_F(MotionOptionsTest, OwnedObjectGoesWithTheOptionsOrWhenReplaced) {
    destroyedObjects = 0;
    CountedObject* first = new CountedObject();
    CountedObject* second = new CountedObject();
    CountedObject* borrowed = new CountedObject();
    options->SetAttachedObject(first, true);
    options->SetAttachedObject(first, true); // the same object again: kept
    EXPECT_EQ(destroyedObjects, 0);
    options->SetAttachedObject(second, true); // an owned object replaced: destroyed
    EXPECT_EQ(destroyedObjects, 1);
    // Ownership belongs to the attachment being replaced: second was owned and dies, although its
    // successor is only borrowed.
    options->SetAttachedObject(borrowed, false);
    EXPECT_EQ(destroyedObjects, 2);
    // Resetting merely lets go of a borrowed object, so it is still alive to be attached again as
    // owned.
    options->Reset();
    EXPECT_EQ(destroyedObjects, 2);
    options->SetAttachedObject(borrowed, true);
    options->Destroy();
    // Keeps TearDown from destroying the options a second time.
    options = nullptr;
    EXPECT_EQ(destroyedObjects, 3);
}

} // namespace

// Keys of a read are written in bulk from one key kind: each must hold the same bytes as NFCurveKey::Set
// with its defaults (cubic, automatic tangents, weights 1/3), on fresh keys and on keys written before.
TEST(MotionKeys, BulkKeysEqualKeysSetOneByOne) {
    NFCurve* curve = NFCurve::Create();
    ASSERT_NE(curve, nullptr);
    // The values are doubles but keys hold floats. 1e-30 has no exact float, so the bulk path must
    // round it just as the cast in the expected key does.
    const double values[] = {0.0, -1.5, 3.25e7, 1e-30};
    // The second pass writes over the four keys of the first, with times one tick later (0, 1000,
    // 2000, 3000 become 1, 1001, 2001, 3001), so a key left over from the first pass cannot match.
    for (int pass = 0; pass < 2; ++pass) {
        BeginMotionKeys(curve, 4, pass == 0 ? 4 : 1);
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(SetMotionKey(curve, i, 4, NTime(1000 * i + pass), values[i]));
        }
        EndMotionKeys(curve, 4);
        // The count must still be 4 after the second pass, not 8: the keys are replaced, not
        // appended.
        ASSERT_EQ(curve->KeyGetCount(), 4);
        for (int i = 0; i < 4; ++i) {
            NFCurveKey expected;
            expected.Set(NTime(1000 * i + pass), static_cast<float>(values[i]));
            EXPECT_TRUE(curve->KeyAt(i).IsIdentical(expected)) << "pass " << pass << " key " << i;
        }
    }
    NFCurve::Destroy(curve);
}
