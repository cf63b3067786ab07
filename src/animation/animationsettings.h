// Process-wide animation settings: the one-frame sampling period, the rotation filter mode, the unroll
// filter's defaults, the constant key reducer switch and tolerances, and the TCB left-derivative flag. Each
// is a plain value with a get and a set operation; setters store without checks.
#pragma once

#include "foundation/time.h"

namespace zyn {

// One frame at 30 frames a second (1539538600 ticks) by default; the layer merge samples at this period.
NTime GetFramePeriod();
void SetFramePeriod(NTime period);

// 1 gimbal killer, 2 unroll filter (the default), any other value no rotation filter.
int GetRotationFilterMode();
void SetRotationFilterMode(int mode);

// Defaults of the unroll filter: quality threshold 0.25, path test off.
double GetUnrollQualityThreshold();
void SetUnrollQualityThreshold(double threshold);
bool GetUnrollTestPath();
void SetUnrollTestPath(bool on);

// Whether readers run the constant key reducer on the curves they read (on by default).
bool GetApplyConstantKeyReducer();
void SetApplyConstantKeyReducer(bool on);

// Reducer tolerances by channel kind: translation 5e-13, rotation 0.0005, scaling 5e-13, others 5e-13.
double GetReducerToleranceT();
void SetReducerToleranceT(double tolerance);
double GetReducerToleranceR();
void SetReducerToleranceR(double tolerance);
double GetReducerToleranceS();
void SetReducerToleranceS(double tolerance);
double GetReducerToleranceOther();
void SetReducerToleranceOther(double tolerance);

// Five further switches that nothing reads: the first three on, the last two off by default.
bool GetFurtherFlag1();
void SetFurtherFlag1(bool on);
bool GetFurtherFlag2();
void SetFurtherFlag2(bool on);
bool GetFurtherFlag3();
void SetFurtherFlag3(bool on);
bool GetFurtherFlag4();
void SetFurtherFlag4(bool on);
bool GetFurtherFlag5();
void SetFurtherFlag5(bool on);

// When on, a TCB key's left derivative is its right derivative (off by default).
bool GetTcbLeftFromRight();
void SetTcbLeftFromRight(bool on);

}  // namespace zyn
