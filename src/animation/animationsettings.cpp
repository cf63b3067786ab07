// The process-wide animation settings. Every value is constant-initialised, so the defaults hold before any
// static initialiser runs; the values are atomics so that a reader on another thread never sees a torn value.
#include "animation/animationsettings.h"

#include <atomic>
#include <cstdint>

namespace zyn {

namespace {

// Held as a bare tick count so that the atomic wraps a plain integer; GetFramePeriod and
// SetFramePeriod convert from and to NTime.
std::atomic<std::int64_t> framePeriod{NTime::TicksPerSecond / 30};
std::atomic<int> rotationFilterMode{2};
std::atomic<double> unrollQualityThreshold{0.25};
std::atomic<bool> unrollTestPath{false};
std::atomic<bool> applyConstantKeyReducer{true};
std::atomic<double> reducerToleranceT{5e-13};
// A billion times looser than the other three tolerances (0.0005 against 5e-13), so one shared
// value could not serve all four.
std::atomic<double> reducerToleranceR{0.0005};
std::atomic<double> reducerToleranceS{5e-13};
std::atomic<double> reducerToleranceOther{5e-13};
// Indexed from 0 while the accessors count from 1: flag 4 is element 3, which starts false.
std::atomic<bool> furtherFlags[5] = {true, true, true, false, false};
std::atomic<bool> tcbLeftFromRight{false};

// Relaxed order makes each value whole on its own but orders nothing between settings: while
// another thread changes two of them, a reader may see the new one beside the old other.
template <class T> T Load(const std::atomic<T>& value) {
    return value.load(std::memory_order_relaxed);
}

// T is deduced from both arguments, so x must have exactly the atomic's type: an int literal for a
// double setting does not compile.
template <class T> void Store(std::atomic<T>& value, T x) {
    value.store(x, std::memory_order_relaxed);
}

} // namespace

NTime GetFramePeriod() {
    return NTime(Load(framePeriod));
}

void SetFramePeriod(NTime period) {
    Store(framePeriod, period.GetTicks());
}

int GetRotationFilterMode() {
    return Load(rotationFilterMode);
}

void SetRotationFilterMode(int mode) {
    Store(rotationFilterMode, mode);
}

double GetUnrollQualityThreshold() {
    return Load(unrollQualityThreshold);
}

void SetUnrollQualityThreshold(double threshold) {
    Store(unrollQualityThreshold, threshold);
}

bool GetUnrollTestPath() {
    return Load(unrollTestPath);
}

void SetUnrollTestPath(bool on) {
    Store(unrollTestPath, on);
}

bool GetApplyConstantKeyReducer() {
    return Load(applyConstantKeyReducer);
}

// Leaves the four tolerances alone, so switching back on finds the last ones set.
void SetApplyConstantKeyReducer(bool on) {
    Store(applyConstantKeyReducer, on);
}

double GetReducerToleranceT() {
    return Load(reducerToleranceT);
}

void SetReducerToleranceT(double tolerance) {
    Store(reducerToleranceT, tolerance);
}

double GetReducerToleranceR() {
    return Load(reducerToleranceR);
}

void SetReducerToleranceR(double tolerance) {
    Store(reducerToleranceR, tolerance);
}

double GetReducerToleranceS() {
    return Load(reducerToleranceS);
}

void SetReducerToleranceS(double tolerance) {
    Store(reducerToleranceS, tolerance);
}

double GetReducerToleranceOther() {
    return Load(reducerToleranceOther);
}

void SetReducerToleranceOther(double tolerance) {
    Store(reducerToleranceOther, tolerance);
}

bool GetFurtherFlag1() {
    return Load(furtherFlags[0]);
}

void SetFurtherFlag1(bool on) {
    Store(furtherFlags[0], on);
}

bool GetFurtherFlag2() {
    return Load(furtherFlags[1]);
}

void SetFurtherFlag2(bool on) {
    Store(furtherFlags[1], on);
}

bool GetFurtherFlag3() {
    return Load(furtherFlags[2]);
}

void SetFurtherFlag3(bool on) {
    Store(furtherFlags[2], on);
}

bool GetFurtherFlag4() {
    return Load(furtherFlags[3]);
}

void SetFurtherFlag4(bool on) {
    Store(furtherFlags[3], on);
}

bool GetFurtherFlag5() {
    return Load(furtherFlags[4]);
}

// Element 4 is the array's last; a sixth flag needs a longer array and its own default.
void SetFurtherFlag5(bool on) {
    Store(furtherFlags[4], on);
}

bool GetTcbLeftFromRight() {
    return Load(tcbLeftFromRight);
}

// Stores the flag and notifies nobody: results already derived from the old value are not
// refreshed here.
void SetTcbLeftFromRight(bool on) {
    Store(tcbLeftFromRight, on);
}

}  // namespace zyn
