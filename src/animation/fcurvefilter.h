// NFCurveFilter, the base of the curve filters: objects that rewrite the keys of function curves over an
// inclusive time span, applied to one curve, an array of curves or a curve-node tree. The base holds the
// name, the span, the filter's error object, the default tests and the loops over arrays and trees, and the
// class-wide curve utilities (comparison, single-kind checks, key statistics, interpolation conversion,
// resampling and the splice of a resampled span), which report through one class-wide error object.
//
// The concrete filters live in fcurvefilterkeys.h (time shift and scale, key reducer, key synchroniser),
// fcurvefilterreduce.h (constant key reducer, unroll, resample), fcurvefiltergimbal.h (gimbal killer),
// fcurvefiltermatrix.h (matrix converter) and fcurvefilterrotation.h (the rotation filter of the settings).
#pragma once

#include "animation/fcurve.h"
#include "foundation/error.h"
#include "foundation/time.h"

namespace zyn {

class NFCurveNode;

// Keys of a curve counted by kind.
struct NKeyStatistics {
    int constant = 0;
    int linear = 0;
    int cubicAuto = 0;
    int cubicAutoBroken = 0;
    int cubicUser = 0;
    int cubicUserBroken = 0;
    int cubicTCB = 0;
};

class NFCurveFilter {
public:
    // Error codes shared by most filters' message tables.
    enum ErrorCode : int { ErrorNoKey = 0, ErrorUnchanged = 1 };
    // Codes of the class-wide error object.
    enum StaticErrorCode : int {
        StaticNoKey = 0,
        StaticMultipleKinds = 1,
        StaticMultipleKeyCount = 2,
        StaticUnsynchedKeys = 3,
        StaticUnchanged = 4
    };

    // The unbounded span; a bound equal to one of these stands for the curve's own first or last key.
    static constexpr NTime MinTime = NFCurve::TimeLineStart;
    static constexpr NTime MaxTime = NFCurve::TimeLineStop;

    // Stores the name and builds the error object over the message table; start and stop are 0.
    NFCurveFilter(const char* name, const char* const* messages, int messageCount);
    virtual ~NFCurveFilter();
    NFCurveFilter(const NFCurveFilter&) = delete;
    NFCurveFilter& operator=(const NFCurveFilter&) = delete;

    // True.
    virtual bool NeedApply(NFCurve& curve);
    // The one-curve test on every curve; true when all answered true.
    virtual bool NeedApply(NFCurve** curves, int count);
    // With recursive, every child node first; then the node's own curve as an array of one.
    virtual bool NeedApply(NFCurveNode& node, bool recursive);
    virtual bool Apply(NFCurve& curve) = 0;
    virtual bool Apply(NFCurve** curves, int count) = 0;
    virtual bool Apply(NFCurveNode& node, bool recursive) = 0;
    // The span becomes the whole time line; filters also restore their own settings.
    virtual void Reset();
    // Called by the key reducer after each split of its fit, with the source, the fitted curve and the
    // source key interval; does nothing.
    virtual void FitProgress(NFCurve& source, NFCurve& fitted, int first, int last);

    const char* GetName() const { return name; }
    NTime& GetStartTime() { return start; }
    void SetStartTime(NTime time) { start = time; }
    NTime& GetStopTime() { return stop; }
    void SetStopTime(NTime time) { stop = time; }

    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }

    // One key before the last key at or before the later of the start and the first key (0 at the front);
    // -1 without keys.
    int GetStartKey(const NFCurve& curve) const;
    // The first key after the earlier of the stop and the last key (the key count past the end); -1 without
    // keys.
    int GetStopKey(const NFCurve& curve) const;

    // Apply on every curve (every child, then the node's curve); true only when every call was.
    bool ApplyEach(NFCurve** curves, int count);
    bool ApplyRecursive(NFCurveNode& node, bool recursive);

    // ---- Class-wide utilities ----
    static NError& GetStaticError();
    static int GetStaticLastErrorID();
    static const char* GetStaticLastErrorString();

    // Default values, key times, values, interpolations, cubic tangent modes, TCB parameters and user
    // slopes agree (values within the double epsilon); weights and velocities are not compared.
    static bool CurvesEqual(const NFCurve& a, const NFCurve& b);
    // The union of the keys' interpolations (tangent modes); false for a curve without keys (error 0). A
    // curve of mixed kinds still answers true and leaves error 1.
    static bool GetSingleInterpolation(int& interpolation, const NFCurve& curve);
    static bool GetSingleTangentMode(int& tangentMode, const NFCurve& curve);
    static bool GetKeyStatistics(const NFCurve& curve, NKeyStatistics& statistics);
    // Every curve of the tree gets the interpolation and tangent mode on all its keys.
    static NFCurveNode& SetKeyKindRecursive(int interpolation, int tangentMode, NFCurveNode& node);
    // The destination becomes the source with every key converted to the interpolation and tangent mode,
    // resampling at the period where a key cannot be converted in place. A period that is not positive
    // gives one key per source key; a result beyond a curve's capacity is refused (the destination is
    // then the source's copy).
    static NFCurve& ConvertInterpolation(const NFCurve& source, NFCurve& destination, int interpolation,
                                         int tangentMode, NTime period);
    // Keys at start + i * period up to stop (and at stop itself with includeStop) with the source's values.
    // Nothing for an empty span, a period that is not positive or more keys than a curve can hold.
    static void ResampleCurve(const NFCurve& source, NFCurve& destination, NTime& start, NTime& stop,
                              NTime& period, int interpolation, int tangentMode, bool includeStop);
    // The same grid, each key taking the kind and the slopes of the source around it.
    static void ResampleCurveKeepTangents(const NFCurve& source, NFCurve& destination, NTime& start,
                                          NTime& stop, NTime& period, bool includeStop);
    // The result holds the base's keys outside the span curve's keys and the span curve's keys inside,
    // with the slopes at both seams kept. The result may be either input.
    static void MergeCurves(const NFCurve& base, const NFCurve& span, NFCurve& result);
    // How far the first key lies after the time (0 when it does not).
    static void GetLeadingOffset(NTime& offset, const NFCurve& curve, NTime time);
    // How far the time lies after the last key, negated (0 when it does not).
    static void GetTrailingOffset(NTime& offset, const NFCurve& curve, NTime time);

protected:
    void SetError(int code, const char* text) { error.SetLastError(code, text); }

    NTime start;
    NTime stop;

private:
    const char* name;
    NError error;
};

}  // namespace zyn
