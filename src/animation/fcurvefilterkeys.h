// Filters that move, thin out and align keys: NFCurveFilterTimeShiftAndScale (moves keys in time and scales
// their times about 0), NFCurveFilterKeyReducer (keeps the fewest source keys that reproduce a curve within
// a precision) and NFCurveFilterKeySync (gives a set of curves keys at the same times).
#pragma once

#include "animation/fcurvefilter.h"

namespace zyn {

class NFCurveFilterTimeShiftAndScale : public NFCurveFilter {
public:
    // Shift 0, scale 1; start and stop stay 0 (the filter does not use them).
    NFCurveFilterTimeShiftAndScale();

    using NFCurveFilter::Apply;
    // Every key moves to (t + shift) x scale, rounded to the nearest tick and saturated at the ends of the
    // time line. A key that would land on or before the key before it goes one tick after that key; one
    // that cannot (at the end of the time line) is removed, so the keys stay strictly ordered.
    bool Apply(NFCurve& curve) override;
    bool Apply(NFCurve** curves, int count) override { return ApplyEach(curves, count); }
    bool Apply(NFCurveNode& node, bool recursive) override { return ApplyRecursive(node, recursive); }

    virtual NTime& GetShift() { return shift; }
    virtual void SetShift(NTime value) { shift = value; }
    virtual double GetScale() const { return scale; }
    virtual void SetScale(double value) { scale = value; }

private:
    NTime shift;
    double scale = 1.0;
};

class NFCurveFilterKeyReducer : public NFCurveFilter {
public:
    NFCurveFilterKeyReducer();

    using NFCurveFilter::Apply;
    // Fits the keys of the span by the fewest source keys whose cubic segments, with the source's slopes,
    // stay within the precision of every source key.
    bool Apply(NFCurve& curve) override;
    // Each curve, then, with key synchronisation on, a key synchroniser over them.
    bool Apply(NFCurve** curves, int count) override;
    bool Apply(NFCurveNode& node, bool recursive) override;
    // Precision 1, key synchronisation off, whole time line.
    void Reset() override;

    double GetPrecision() const { return precision; }
    void SetPrecision(double value) { precision = value; }
    bool GetKeySync() const { return keySync; }
    void SetKeySync(bool on) { keySync = on; }

private:
    double precision = 1.0;
    bool keySync = false;
    int depth = 0;
};

class NFCurveFilterKeySync : public NFCurveFilter {
public:
    // Curves synchronised in one call at most.
    static constexpr int MaxCurves = 20;
    enum ErrorCode : int {
        ErrorNoKey = 0,
        ErrorUnchanged = 1,
        ErrorKeyCount = 2,
        ErrorUnsynched = 3,
        ErrorTooManyCurves = 4
    };

    // The span is the whole time line.
    NFCurveFilterKeySync();

    // Error 1, false: one curve has nothing to synchronise with.
    bool NeedApply(NFCurve& curve) override;
    // True (error 2 or 3) when the key counts or some key time differ; error 4, false, beyond 20 curves.
    bool NeedApply(NFCurve** curves, int count) override;
    // The children's curves as an array; error 4, false, beyond 20 children.
    bool NeedApply(NFCurveNode& node, bool recursive) override;
    // Error 1, false.
    bool Apply(NFCurve& curve) override;
    // Every curve gets a key at every distinct key time of the span (shapes unchanged).
    bool Apply(NFCurve** curves, int count) override;
    bool Apply(NFCurveNode& node, bool recursive) override;

private:
    // The children's curves; false (error 4) beyond 20 children.
    bool ChildCurves(NFCurveNode& node, NFCurve** curves, int& count);
    bool TooMany(int count);
};

}  // namespace zyn
