// NFCurveFilterGimbleKiller: makes the three Euler curves of a rotation node continuous and, where two
// consecutive keys still differ by a large rotation, inserts keys along the shortest rotation between them,
// so that interpolating the Euler curves no longer swings through a gimbal flip.
#pragma once

#include "animation/fcurvefilter.h"

#include <array>
#include <vector>

namespace zyn {

class NFCurveFilterGimbleKiller : public NFCurveFilter {
public:
    enum ErrorCode : int {
        ErrorNoKey = 0,
        ErrorUnchanged = 1,
        ErrorNotThreeCurves = 2,
        ErrorNotRotation = 3
    };

    // Largest step between two result keys, as the sum of the three squared angle differences (degrees²).
    static constexpr double MaxSquaredStep = 75.0;
    // Keys closer than this (seconds) get no keys inserted between them.
    static constexpr double MinTimeStep = 0.0008333333333333334;

    NFCurveFilterGimbleKiller();

    using NFCurveFilter::Apply;
    // Error 2: the filter needs the three curves of a rotation.
    bool Apply(NFCurve& curve) override;
    // Three curves, lent to a temporary rotation node.
    bool Apply(NFCurve** curves, int count) override;
    // With synchronise keys off, curves whose key counts or times differ fail (error 1), node unchanged.
    bool Apply(NFCurveNode& node, bool recursive) override;
    // Synchronise keys on, whole time line.
    void Reset() override;

    bool GetSynchronizeKeys() const { return synchronizeKeys; }
    void SetSynchronizeKeys(bool on) { synchronizeKeys = on; }

private:
    using KeyListTriple = std::array<std::vector<NFCurveKey>, 3>;
    // Writes the result keys into a structure copy of the node and merges them into the node over the span.
    bool MergeOverSpan(NFCurveNode& node, const KeyListTriple& result);

    bool synchronizeKeys = true;
};

}  // namespace zyn
