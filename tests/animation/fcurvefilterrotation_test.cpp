// Tests of the rotation filter chosen by the animation settings.
#include "fcurvefiltertesting.h"

#include "animation/animationsettings.h"
#include "animation/fcurvefilterrotation.h"

#include <gtest/gtest.h>

using namespace zyn;

using namespace filtertesting;

namespace {

// Restores the rotation filter mode when a test ends.
struct ModeGuard {
    // Read when the guard is constructed, so a test declares the guard before its first
    // SetRotationFilterMode call; otherwise the changed mode would be the one restored.
    int saved = GetRotationFilterMode();
    ~ModeGuard() { SetRotationFilterMode(saved); }
};

} // namespace

TEST(ApplyRotationFilterTest, TheDefaultModeUnrollsRotationNodesOnly) {
    ModeGuard guard;
    EXPECT_EQ(GetRotationFilterMode(), 2);
    NodePtr rotation = MakeRotationNode({{0, 170, 0, 0}, {1, -170, 0, 0}});
    ApplyRotationFilter(*rotation, NFCurveFilter::MinTime, NFCurveFilter::MaxTime);
    // The step from 170 to -170 is -340 degrees; adding a full turn to the second key gives 190,
    // just 20 away from the first.
    EXPECT_FLOAT_EQ(rotation->GetChild(0)->FCurveGet()->KeyAt(1).GetValue(), 190.0f);

    NodePtr translation = MakeChannelNode("T", "Lcl Translation", {0, 0, 0});
    curvetesting::AddKeys(*translation->GetChild(0)->FCurveGet(), {{0, 170.0f}, {1, -170.0f}});
    ApplyRotationFilter(*translation, NFCurveFilter::MinTime, NFCurveFilter::MaxTime);
    // The same two values on a translation node must stay put, because 170 and -170 are far apart
    // as positions.
    EXPECT_FLOAT_EQ(translation->GetChild(0)->FCurveGet()->KeyAt(1).GetValue(), -170.0f);
}

TEST(ApplyRotationFilterTest, ModeOneRunsTheGimbalKillerAndOtherModesNothing) {
    ModeGuard guard;
    SetRotationFilterMode(1);
    NodePtr node = MakeRotationNode({{0, 0, 0, 0}, {1, 170, 0, 0}});
    ApplyRotationFilter(*node, NFCurveFilter::MinTime, NFCurveFilter::MaxTime);
    // Two keys went in, so a higher count shows that the filter added some.
    EXPECT_GT(node->GetChild(0)->FCurveGet()->KeyGetCount(), 2);
    for (int mode : {0, 3}) {
        SetRotationFilterMode(mode);
        NodePtr other = MakeRotationNode({{0, 170, 0, 0}, {1, -170, 0, 0}});
        ApplyRotationFilter(*other, NFCurveFilter::MinTime, NFCurveFilter::MaxTime);
        // Mode 2 would have turned this key into 190.
        EXPECT_FLOAT_EQ(other->GetChild(0)->FCurveGet()->KeyAt(1).GetValue(), -170.0f);
    }
}
