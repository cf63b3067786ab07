// Tests of the process-wide animation settings: their defaults and that each setter stores its value.
#include "animation/animationsettings.h"

#include <gtest/gtest.h>

using namespace zyn;

// Checks global settings through their getter and setter pairs, first against the expected
// defaults and then with a changed value. The settings outlive a single test, so each changed one
// is put back to keep the order of tests irrelevant. The frame period is pinned in ticks as well:
// 1539538600 * 30 gives 46186158000 ticks a second with no remainder.
TEST(AnimationSettingsTest, FramePeriodIsOneThirtiethOfASecond) {
    EXPECT_EQ(GetFramePeriod().GetTicks() * 30, NTime::TicksPerSecond);
    EXPECT_EQ(GetFramePeriod().GetTicks(), 1539538600);
}

TEST(AnimationSettingsTest, DefaultsAndSetters) {
    struct DoubleSetting {
        const char* name;
        double (*get)();
        void (*set)(double);
        double defaultValue;
    };
    const DoubleSetting doubles[] = {
        {"unroll threshold", GetUnrollQualityThreshold, SetUnrollQualityThreshold, 0.25},
        {"tolerance T", GetReducerToleranceT, SetReducerToleranceT, 5e-13},
        {"tolerance R", GetReducerToleranceR, SetReducerToleranceR, 0.0005},
        {"tolerance S", GetReducerToleranceS, SetReducerToleranceS, 5e-13},
        {"tolerance other", GetReducerToleranceOther, SetReducerToleranceOther, 5e-13},
    };
    // The negative value shows that the setters store what they get without clamping. The EXPECT
    // checks do not stop the test, so the default is restored even after a mismatch.
    for (const DoubleSetting& s : doubles) {
        EXPECT_EQ(s.get(), s.defaultValue) << s.name;
        s.set(-2.5);
        EXPECT_EQ(s.get(), -2.5) << s.name;
        s.set(s.defaultValue);
    }
    struct BoolSetting {
        const char* name;
        bool (*get)();
        void (*set)(bool);
        bool defaultValue;
    };
    const BoolSetting bools[] = {
        {"unroll test path", GetUnrollTestPath, SetUnrollTestPath, false},
        {"constant key reducer", GetApplyConstantKeyReducer, SetApplyConstantKeyReducer, true},
        {"flag 1", GetFurtherFlag1, SetFurtherFlag1, true},
        {"flag 2", GetFurtherFlag2, SetFurtherFlag2, true},
        {"flag 3", GetFurtherFlag3, SetFurtherFlag3, true},
        {"flag 4", GetFurtherFlag4, SetFurtherFlag4, false},
        {"flag 5", GetFurtherFlag5, SetFurtherFlag5, false},
        {"tcb left from right", GetTcbLeftFromRight, SetTcbLeftFromRight, false},
    };
    // Writing the opposite of the default guarantees a visible change whichever way the flag
    // starts.
    for (const BoolSetting& s : bools) {
        EXPECT_EQ(s.get(), s.defaultValue) << s.name;
        s.set(!s.defaultValue);
        EXPECT_EQ(s.get(), !s.defaultValue) << s.name;
        s.set(s.defaultValue);
    }
    EXPECT_EQ(GetRotationFilterMode(), 2);
    SetRotationFilterMode(-7);
    EXPECT_EQ(GetRotationFilterMode(), -7);
    SetRotationFilterMode(2);
    // The period is saved before the change and restored from that copy, so no default is repeated
    // here.
    NTime period = GetFramePeriod();
    SetFramePeriod(NTime(-1));
    EXPECT_EQ(GetFramePeriod(), NTime(-1));
    SetFramePeriod(period);
}
