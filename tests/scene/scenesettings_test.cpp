// Tests of the scene-wide light and time settings: defaults, the clamping setters, shadow planes, time
// markers, the process-wide stand-ins of mode and protocol, and the copies.
#include "foundation/time.h"
#include "scene/globaltimesettings.h"
#include "scene/scenelightsettings.h"

#include <gtest/gtest.h>

using namespace zyn;

namespace {

// EXPECT_DOUBLE_EQ tolerates a difference of a few units in the last place. A failure is reported
// at these lines and not at the caller, so look at the printed values to tell which colour was
// meant.
void ExpectColor(const NZynColor& color, double r, double g, double b, double a) {
    EXPECT_DOUBLE_EQ(color[0], r);
    EXPECT_DOUBLE_EQ(color[1], g);
    EXPECT_DOUBLE_EQ(color[2], b);
    EXPECT_DOUBLE_EQ(color[3], a);
}

// Later tests build on these values: the default fog start of 0.3 and end of 1000 are the bounds
// that the clamping cases run into, and Reset must bring them back.
TEST(SceneLightSettingsTest, NewSettingsHoldTheDefaults) {
    NZynSceneLightSettings settings;
    ExpectColor(settings.GetAmbientColor(), 0.4, 0.4, 0.4, 0.0);
    ExpectColor(settings.GetFogColor(), 1.0, 1.0, 1.0, 0.0);
    EXPECT_FALSE(settings.GetFogEnable());
    EXPECT_EQ(settings.GetFogMode(), 0);
    EXPECT_DOUBLE_EQ(settings.GetFogStart(), 0.3);
    EXPECT_DOUBLE_EQ(settings.GetFogEnd(), 1000.0);
    EXPECT_DOUBLE_EQ(settings.GetFogDensity(), 0.002);
    EXPECT_FALSE(settings.GetUseShadow());
    EXPECT_DOUBLE_EQ(settings.GetShadowIntensity(), 0.0);
    EXPECT_EQ(settings.GetShadowPlaneCount(), 0);
}

// Out-of-range values are moved to the nearest bound and not refused. Fog start stays between 0
// and the fog end, fog end does not go below the fog start, shadow intensity stays between 0 and
// 300, and density is taken as it is.
TEST(SceneLightSettingsTest, SettersKeepTheirRanges) {
    const struct {
        // Printed through SCOPED_TRACE when a case fails, since all cases share one check.
        const char* what;
        // A plain function pointer: only lambdas without captures convert to it, so a new case
        // cannot use local variables of the test.
        void (*set)(NZynSceneLightSettings&);
        double (*get)(const NZynSceneLightSettings&);
        // What the getter returns after the setter has limited the value, not the value passed in.
        double expected;
    } cases[] = {
        {"fog start above the end", [](NZynSceneLightSettings& s) { s.SetFogStart(2000); },
         [](const NZynSceneLightSettings& s) { return s.GetFogStart(); }, 1000.0},
        {"fog start below 0", [](NZynSceneLightSettings& s) { s.SetFogStart(-5); },
         [](const NZynSceneLightSettings& s) { return s.GetFogStart(); }, 0.0},
        {"fog start inside", [](NZynSceneLightSettings& s) { s.SetFogStart(12.5); },
         [](const NZynSceneLightSettings& s) { return s.GetFogStart(); }, 12.5},
        {"fog end below the start", [](NZynSceneLightSettings& s) { s.SetFogEnd(0.1); },
         [](const NZynSceneLightSettings& s) { return s.GetFogEnd(); }, 0.3},
        {"fog end above the start", [](NZynSceneLightSettings& s) { s.SetFogEnd(50); },
         [](const NZynSceneLightSettings& s) { return s.GetFogEnd(); }, 50.0},
        {"intensity above 300", [](NZynSceneLightSettings& s) { s.SetShadowIntensity(500); },
         [](const NZynSceneLightSettings& s) { return s.GetShadowIntensity(); }, 300.0},
        {"intensity below 0", [](NZynSceneLightSettings& s) { s.SetShadowIntensity(-1); },
         [](const NZynSceneLightSettings& s) { return s.GetShadowIntensity(); }, 0.0},
        {"intensity inside", [](NZynSceneLightSettings& s) { s.SetShadowIntensity(42); },
         [](const NZynSceneLightSettings& s) { return s.GetShadowIntensity(); }, 42.0},
        {"density any value", [](NZynSceneLightSettings& s) { s.SetFogDensity(-7); },
         [](const NZynSceneLightSettings& s) { return s.GetFogDensity(); }, -7.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // New settings for each case keep the bounds at their defaults. Setting a start of 2000
        // then gives 1000, the default end, and setting an end of 0.1 gives 0.3, the default
        // start.
        NZynSceneLightSettings settings;
        c.set(settings);
        EXPECT_DOUBLE_EQ(c.get(settings), c.expected);
    }
}

// Each component is limited to 0 to 1 separately, alpha included: 1.5 becomes 1, -0.2 becomes 0,
// 0.5 stays and an alpha of 2 becomes 1.
TEST(SceneLightSettingsTest, ColoursAreClampedEachComponent) {
    NZynSceneLightSettings settings;
    settings.SetAmbientColor(NZynColor(1.5, -0.2, 0.5, 2));
    ExpectColor(settings.GetAmbientColor(), 1.0, 0.0, 0.5, 1.0);
    settings.SetFogColor(NZynColor(-1, 0.25, 3, -3));
    ExpectColor(settings.GetFogColor(), 0.0, 0.25, 1.0, 0.0);
}

TEST(SceneLightSettingsTest, ShadowPlanesAndTheirIndexError) {
    NZynSceneLightSettings settings;
    // A plane with default values: the checks below show it as enabled, at the origin, with its
    // normal along the second axis.
    EXPECT_TRUE(settings.AddShadowPlane(NZynShadowPlane{}));
    ASSERT_EQ(settings.GetShadowPlaneCount(), 1);
    NZynShadowPlane* plane = settings.GetShadowPlane(0);
    ASSERT_NE(plane, nullptr);
    EXPECT_TRUE(plane->enabled);
    EXPECT_EQ(plane->origin, NZynVector4(0, 0, 0, 0));
    EXPECT_EQ(plane->normal, NZynVector4(0, 1, 0, 0));
    EXPECT_DOUBLE_EQ(plane->normal[3], 0.0);

    // With one plane, 1 is the first index past the end. It gives null and sets the error, and so
    // a caller has to check the pointer before using it.
    EXPECT_EQ(settings.GetShadowPlane(1), nullptr);
    EXPECT_EQ(settings.GetLastErrorID(), NZynSceneLightSettings::ErrorIndexOutOfRange);
    EXPECT_STREQ(settings.GetLastErrorString(), "Index out of range.");
    EXPECT_EQ(settings.GetShadowPlane(-1), nullptr);

    // In place.
    plane->enabled = false;
    // Read again through the getter: had it handed out a copy, the flag would still be true.
    EXPECT_FALSE(settings.GetShadowPlane(0)->enabled);

    // The plane pointer must not be used after this, as the plane it refers to has been removed.
    settings.RemoveAllShadowPlanes();
    EXPECT_EQ(settings.GetShadowPlaneCount(), 0);
}

// The values set here differ from the defaults, so a member forgotten in the assignment would show
// up as a default in the copy.
TEST(SceneLightSettingsTest, CopyAndResetCoverEveryValue) {
    NZynSceneLightSettings source;
    source.SetAmbientColor(NZynColor(0.1, 0.2, 0.3, 0.4));
    source.SetFogEnable(true);
    source.SetFogColor(NZynColor(0.5, 0.6, 0.7, 0.8));
    source.SetFogMode(3);
    // Neither value is clamped: 20 lies above the default start of 0.3, and the 5 set next lies
    // below the new end of 20.
    source.SetFogEnd(20);
    source.SetFogStart(5);
    source.SetFogDensity(0.5);
    source.SetUseShadow(true);
    source.SetShadowIntensity(150);
    // Each plane differs from the default in one member, the first in its origin and the second in
    // its flag. That makes both their content and their order visible in the copy.
    NZynShadowPlane first;
    first.origin = NZynVector4(1, 2, 3, 0);
    NZynShadowPlane second;
    second.enabled = false;
    source.AddShadowPlane(first);
    source.AddShadowPlane(second);

    NZynSceneLightSettings copy;
    copy = source;
    ExpectColor(copy.GetAmbientColor(), 0.1, 0.2, 0.3, 0.4);
    ExpectColor(copy.GetFogColor(), 0.5, 0.6, 0.7, 0.8);
    EXPECT_TRUE(copy.GetFogEnable());
    EXPECT_EQ(copy.GetFogMode(), 3);
    EXPECT_DOUBLE_EQ(copy.GetFogStart(), 5.0);
    EXPECT_DOUBLE_EQ(copy.GetFogEnd(), 20.0);
    EXPECT_DOUBLE_EQ(copy.GetFogDensity(), 0.5);
    EXPECT_TRUE(copy.GetUseShadow());
    EXPECT_DOUBLE_EQ(copy.GetShadowIntensity(), 150.0);
    ASSERT_EQ(copy.GetShadowPlaneCount(), 2);
    EXPECT_EQ(copy.GetShadowPlane(0)->origin, NZynVector4(1, 2, 3, 0));
    EXPECT_FALSE(copy.GetShadowPlane(1)->enabled);
    // The copy owns its planes.
    EXPECT_NE(copy.GetShadowPlane(0), source.GetShadowPlane(0));

    // Reset works on the copy alone: its planes go, while the source still has its two at the end.
    copy.Reset();
    ExpectColor(copy.GetAmbientColor(), 0.4, 0.4, 0.4, 0.0);
    EXPECT_FALSE(copy.GetFogEnable());
    EXPECT_DOUBLE_EQ(copy.GetFogStart(), 0.3);
    EXPECT_DOUBLE_EQ(copy.GetFogEnd(), 1000.0);
    EXPECT_EQ(copy.GetShadowPlaneCount(), 0);
    EXPECT_EQ(source.GetShadowPlaneCount(), 2);
}

// Restores the process-wide time values a test changes.
class GlobalTimeSettingsTest : public ::testing::Test {
protected:
    // Runs before each test body, so what it saves is the state from before that test's changes.
    void SetUp() override {
        savedMode = NTime::GetGlobalTimeMode();
        savedFormat = NTime::GetGlobalTimeFormat();
    }
    // GoogleTest calls this even when an ASSERT has ended the test early, so a failed test does
    // not pass its time mode on to the next one.
    void TearDown() override {
        NTime::SetGlobalTimeMode(savedMode);
        NTime::SetGlobalTimeFormat(savedFormat);
    }
    int savedMode = 0;
    int savedFormat = 0;
};

TEST_F(GlobalTimeSettingsTest, NewSettingsStoreTheirOwnValues) {
    // The process values are set to something other than the defaults, so the 6 and 1 expected
    // below can only be the settings' own.
    NTime::SetGlobalTimeMode(3);
    NTime::SetGlobalTimeFormat(0);
    NZynGlobalTimeSettings settings;
    EXPECT_EQ(settings.GetTimeMode(), 6);
    EXPECT_EQ(settings.GetTimeProtocol(), 1);
    EXPECT_EQ(settings.GetSnapOnFrames(), 0u);
    EXPECT_FALSE(settings.IsSnapOnFrames());
    EXPECT_EQ(settings.GetTimeMarkerCount(), 0);
    // Minus one stands for no current marker, since 0 is already a valid index.
    EXPECT_EQ(settings.GetCurrentTimeMarker(), -1);
}

// Mode 0 and protocol 2 are not returned as such: the getter answers with the value of the process
// in their place.
TEST_F(GlobalTimeSettingsTest, ModeZeroAndProtocolTwoFollowTheProcess) {
    NZynGlobalTimeSettings settings;
    settings.SetTimeMode(0);
    settings.SetTimeProtocol(2);

    // Changed after the settings received 0 and 2. The getters must look at the process when
    // called; a value resolved in the setter would miss this change.
    NTime::SetGlobalTimeMode(3);
    NTime::SetGlobalTimeFormat(0);
    EXPECT_EQ(settings.GetTimeMode(), 3);
    EXPECT_EQ(settings.GetTimeProtocol(), 0);

    NTime::SetGlobalTimeMode(0);
    NTime::SetGlobalTimeFormat(2);
    EXPECT_EQ(settings.GetTimeMode(), 6);
    EXPECT_EQ(settings.GetTimeProtocol(), 1);

    // Other values come back as they were set, although the process still holds 0 and 2.
    settings.SetTimeMode(11);
    settings.SetTimeProtocol(7);
    EXPECT_EQ(settings.GetTimeMode(), 11);
    EXPECT_EQ(settings.GetTimeProtocol(), 7);
}

// The setting is a number that also reads as a switch: true is stored as 1, 5 is kept as 5 and
// counts as on, and false turns it off.
TEST_F(GlobalTimeSettingsTest, SnapValues) {
    NZynGlobalTimeSettings settings;
    settings.SetSnapOnFrames(true);
    EXPECT_EQ(settings.GetSnapOnFrames(), 1u);
    settings.SetSnapOnFrames(5u);
    EXPECT_TRUE(settings.IsSnapOnFrames());
    EXPECT_EQ(settings.GetSnapOnFrames(), 5u);
    settings.SetSnapOnFrames(false);
    EXPECT_FALSE(settings.IsSnapOnFrames());
}

TEST_F(GlobalTimeSettingsTest, MarkersAndTheCurrentMarker) {
    NZynGlobalTimeSettings settings;
    // Without markers even index 0 is refused.
    EXPECT_FALSE(settings.SetCurrentTimeMarker(0));
    EXPECT_EQ(settings.GetLastErrorID(), NZynGlobalTimeSettings::ErrorIndexOutOfRange);
    EXPECT_STREQ(settings.GetLastErrorString(), "Index out of range.");
    EXPECT_EQ(settings.GetTimeMarker(0), nullptr);

    NZynTimeMarker marker;
    marker.name = "Start";
    marker.time = NTime(100);
    marker.loop = 1;
    EXPECT_TRUE(settings.AddTimeMarker(marker));
    // The same local marker is changed and added again. The first entry still reads Start further
    // down, so the list holds its own copy of what was added.
    marker.name = "End";
    EXPECT_TRUE(settings.AddTimeMarker(marker));
    // Adding markers does not select one; the current marker changes only when it is set.
    EXPECT_EQ(settings.GetCurrentTimeMarker(), -1);
    EXPECT_TRUE(settings.SetCurrentTimeMarker(1));
    EXPECT_EQ(settings.GetCurrentTimeMarker(), 1);
    // Two markers make 0 and 1 the valid indexes. A refused index leaves the current marker where
    // it was, at 1.
    EXPECT_FALSE(settings.SetCurrentTimeMarker(2));
    EXPECT_EQ(settings.GetCurrentTimeMarker(), 1);
    ASSERT_NE(settings.GetTimeMarker(0), nullptr);
    EXPECT_STREQ(settings.GetTimeMarker(0)->name, "Start");
    EXPECT_EQ(settings.GetTimeMarker(0)->time, NTime(100));
    EXPECT_EQ(settings.GetTimeMarker(0)->loop, 1);

    NZynGlobalTimeSettings copy;
    // Gives the copy a mode of its own that the assignment has to replace with the 6 of the
    // source.
    copy.SetTimeMode(0);
    copy = settings;
    EXPECT_EQ(copy.GetTimeMarkerCount(), 2);
    EXPECT_EQ(copy.GetCurrentTimeMarker(), 1);
    EXPECT_STREQ(copy.GetTimeMarker(1)->name, "End");
    // The copy has markers of its own, which is why it still counts two after the source has
    // dropped its list.
    EXPECT_NE(copy.GetTimeMarker(1), settings.GetTimeMarker(1));
    EXPECT_EQ(copy.GetTimeMode(), 6);

    settings.RemoveAllTimeMarkers();
    EXPECT_EQ(settings.GetTimeMarkerCount(), 0);
    // Removing the markers also clears the selection, as an index of 1 would otherwise point into
    // an empty list.
    EXPECT_EQ(settings.GetCurrentTimeMarker(), -1);
    EXPECT_EQ(copy.GetTimeMarkerCount(), 2);

    // Moves the mode away from its default so that Reset has something to undo besides the
    // markers.
    copy.SetTimeMode(9);
    copy.Reset();
    EXPECT_EQ(copy.GetTimeMode(), 6);
    EXPECT_EQ(copy.GetTimeMarkerCount(), 0);
    EXPECT_EQ(copy.GetCurrentTimeMarker(), -1);
}

} // namespace
