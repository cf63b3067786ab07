// NFCurveFilterMatrixConverter: re-expresses the animation of a transform curve node ("T", "R" and "S" with
// "X", "Y" and "Z" curves) from a source chain of thirteen matrices to a destination chain, at the default
// pose and at samples of a fixed period, then optionally unrolls and resamples the rotation and removes
// constant keys.
#pragma once

#include "animation/fcurvefilter.h"

namespace zyn {

class NFCurveFilterMatrixConverter : public NFCurveFilter {
public:
    static constexpr int ChainLength = 13;
    enum ErrorCode : int { ErrorNoKey = 0, ErrorUnchanged = 1, ErrorWrongApply = 2, ErrorMissingCurve = 3 };

    // A chain of 4x4 matrices (layout of foundation/matrix.h) with one identity flag per entry.
    struct Chain {
        double matrices[ChainLength][16];
        bool identity[ChainLength];
        bool allIdentity = true;
    };

    NFCurveFilterMatrixConverter();

    using NFCurveFilter::Apply;
    // Error 2: the converter works on a transform node.
    bool Apply(NFCurve& curve) override;
    bool Apply(NFCurve** curves, int count) override;
    // Converts the node (the recursive flag is not used). Fails with error 1 when the chains are equal, or
    // when the node has keys and the period is not positive or the samples exceed a curve's capacity; with
    // error 3 when one of the nine curves is missing. The node's curves change only after a full
    // conversion; the unroll, resample and reducer steps run after either outcome when switched on.
    bool Apply(NFCurveNode& node, bool recursive) override;
    // Every entry identity (the stored matrices stay), the five switches on, whole time line.
    void Reset() override;

    // Index 0 to 12; other indices are ignored (the getter then leaves the matrix alone).
    void GetSourceMatrix(int index, double* matrix) const;
    void SetSourceMatrix(int index, const double* matrix);
    void GetDestinationMatrix(int index, double* matrix) const;
    void SetDestinationMatrix(int index, const double* matrix);

    NTime GetResamplingPeriod() const { return period; }
    void SetResamplingPeriod(NTime value) { period = value; }
    bool GetLastKeyOnStopTime() const { return lastKeyOnStopTime; }
    void SetLastKeyOnStopTime(bool on) { lastKeyOnStopTime = on; }
    bool GetAlignToPeriod() const { return alignToPeriod; }
    void SetAlignToPeriod(bool on) { alignToPeriod = on; }
    bool GetApplyUnroll() const { return applyUnroll; }
    void SetApplyUnroll(bool on) { applyUnroll = on; }
    bool GetApplyConstantKeyReducer() const { return applyConstantKeyReducer; }
    void SetApplyConstantKeyReducer(bool on) { applyConstantKeyReducer = on; }
    bool GetConvertTranslation() const { return convertTranslation; }
    void SetConvertTranslation(bool on) { convertTranslation = on; }

    // Rotation order codes (0 XYZ, 1 to 11 the other orders, 12 spheric).
    int sourceRotationOrder = 0;
    int destinationRotationOrder = 0;

private:
    static void SetEntry(Chain& chain, int index, const double* matrix);
    bool ChainsEqual() const;
    bool Convert(NFCurveNode& node, const Chain& destination);
    // Translation, rotation (degrees) and scaling through the source chain and back through the
    // destination chain (its entries inverted).
    void ConvertPose(const double* t, const double* r, const double* s, const Chain& destination,
                     double* outT, double* outR, double* outS);

    Chain source;
    Chain destination;
    NTime period;
    bool alignToPeriod = true;
    bool lastKeyOnStopTime = true;
    bool applyUnroll = true;
    bool applyConstantKeyReducer = true;
    bool convertTranslation = true;
};

}  // namespace zyn
