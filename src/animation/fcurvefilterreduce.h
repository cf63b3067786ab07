// NFCurveFilterConstantKeyReducer (removes the keys inside flat stretches of a curve), NFCurveFilterUnroll
// (makes the Euler curves of a rotation node continuous) and NFCurveFilterResample (replaces the keys of a
// span by keys at a fixed period).
#pragma once

#include "animation/fcurvefilter.h"

namespace zyn {

class NFCurveFilterConstantKeyReducer : public NFCurveFilter {
public:
    // A derivative or value tolerance of exactly this value is not set: the node form uses the tolerance of
    // the node's channel instead.
    static constexpr double UnsetTolerance = 5e-13;

    NFCurveFilterConstantKeyReducer();

    using NFCurveFilter::Apply;
    bool Apply(NFCurve& curve) override;
    bool Apply(NFCurve** curves, int count) override { return ApplyEach(curves, count); }
    // The channel's tolerances (rotation, scaling, translation or other, by the node's and its parent's
    // names) replace unset ones while the tree is reduced.
    bool Apply(NFCurveNode& node, bool recursive) override;
    void Reset() override;

    double GetDerivativeTolerance() const { return derivativeTolerance; }
    void SetDerivativeTolerance(double value) { derivativeTolerance = value; }
    double GetValueTolerance() const { return valueTolerance; }
    void SetValueTolerance(double value) { valueTolerance = value; }
    bool GetKeepFirstAndLastKeys() const { return keepFirstAndLast; }
    void SetKeepFirstAndLastKeys(bool on) { keepFirstAndLast = on; }
    bool GetKeepOneKey() const { return keepOneKey; }
    void SetKeepOneKey(bool on) { keepOneKey = on; }
    double GetTranslationTolerance() const { return translationTolerance; }
    void SetTranslationTolerance(double value) { translationTolerance = value; }
    double GetRotationTolerance() const { return rotationTolerance; }
    void SetRotationTolerance(double value) { rotationTolerance = value; }
    double GetScalingTolerance() const { return scalingTolerance; }
    void SetScalingTolerance(double value) { scalingTolerance = value; }
    double GetOtherTolerance() const { return otherTolerance; }
    void SetOtherTolerance(double value) { otherTolerance = value; }

private:
    double derivativeTolerance = UnsetTolerance;
    double valueTolerance = UnsetTolerance;
    double translationTolerance = UnsetTolerance;
    double rotationTolerance = 0.0005;
    double scalingTolerance = UnsetTolerance;
    double otherTolerance = UnsetTolerance;
    bool keepFirstAndLast = false;
    bool keepOneKey = false;
};

class NFCurveFilterUnroll : public NFCurveFilter {
public:
    enum ErrorCode : int { ErrorNoKey = 0, ErrorUnchanged = 1, ErrorNotRotation = 2, ErrorUnexpected = 3 };

    NFCurveFilterUnroll();

    using NFCurveFilter::Apply;
    // Error 2: the filter works on rotation nodes.
    bool Apply(NFCurve& curve) override;
    // Exactly three curves, lent to a temporary rotation node.
    bool Apply(NFCurve** curves, int count) override;
    // Key by key, the equivalent angle triple nearest to the previous key.
    bool Apply(NFCurveNode& node, bool recursive) override;
    // Quality threshold and path test from the animation settings; whole time line.
    void Reset() override;

    double GetQualityThreshold() const { return qualityThreshold; }
    void SetQualityThreshold(double value) { qualityThreshold = value; }
    bool GetTestPath() const { return testPath; }
    void SetTestPath(bool on) { testPath = on; }

    // The squared rotation angle between two XYZ triples over their squared angle distance (100 when the
    // triples are equal).
    static double RotationPathQuality(const double* a, const double* b);

private:
    // Keys i0 to i1 of three curves in step, each made the equivalent angle triple nearest to the key before
    // (or to the last one kept by the path test).
    void UnrollKeyRange(NFCurve* const* work, int i0, int i1, int order) const;

    double qualityThreshold = 0.25;
    bool testPath = false;
};

class NFCurveFilterResample : public NFCurveFilter {
public:
    enum ErrorCode : int { ErrorBadPeriod = 0, ErrorBadInterval = 1 };

    NFCurveFilterResample();

    using NFCurveFilter::Apply;
    // The keys of the span become keys at the period, with a final key at the span's end.
    bool Apply(NFCurve& curve) override;
    bool Apply(NFCurve** curves, int count) override { return ApplyEach(curves, count); }
    bool Apply(NFCurveNode& node, bool recursive) override { return ApplyRecursive(node, recursive); }
    // Align off, one frame of the global time mode, keep tangents off, whole time line.
    void Reset() override;

    virtual void SetAlignToPeriod(bool on) { alignToPeriod = on; }
    virtual bool GetAlignToPeriod() const { return alignToPeriod; }
    virtual NTime GetPeriod() const { return period; }
    virtual void SetPeriod(NTime value) { period = value; }
    bool GetKeepTangents() const { return keepTangents; }
    void SetKeepTangents(bool on) { keepTangents = on; }

private:
    bool alignToPeriod = false;
    NTime period;
    bool keepTangents = false;
};

} // namespace zyn
