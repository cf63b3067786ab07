// The matrix converter filter.
#include "animation/fcurvefiltermatrix.h"

#include "animation/fcurvefilterreduce.h"
#include "animation/fcurvefilterutil.h"
#include "animation/fcurvenode.h"
#include "foundation/matrix.h"
#include "foundation/rotationorder.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace zyn {

using namespace fcurvefilter;

namespace {

// SetError codes index this table, so its order must match the error codes and its length the 4
// passed to the constructor. The last message is one entry built from two adjacent literals.
const char* const MatrixMessages[] = {
    "No key", "Left unchanged",
    "Invalid Apply method.  Use NFCurveFilterMatrixConverter::Apply(NFCurveNode&, bool)",
    ("Missing at least a transform NFCurve.  pCurveNode must possess T(x, y, z), R(x, y, z), S(x, y, z) "
     "NFCurves")};

// An absolute tolerance per element, used both to flag an entry as identity and to compare the two
// chains. A diagonal element of 1.0000005 still counts as 1.
constexpr double IdentityTolerance = 1e-6;

// The twelve affine elements (rows 0 to 3, columns 0 to 2) agree within the tolerance.
bool AffineNear(const double* a, const double* b) {
    // Elements are laid out row by row, so row 3 (elements 12 to 14) is the translation. Column 3
    // is left out of the comparison.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (std::fabs(a[4 * r + c] - b[4 * r + c]) > IdentityTolerance) {
                return false;
            }
        }
    }
    return true;
}

const double* IdentityMatrix() {
    static const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return identity;
}

// m = m x x: x applied after what m holds.
void Then(double* m, const double* x) {
    // The same array is result and operand here, so MatrixMultiply has to cope with its output
    // overlapping an input.
    MatrixMultiply(m, x, m);
}

// The pure rotation of a matrix: the XYZ angles of its normalised rows, as a rotation matrix.
void PureRotation(double* out, const double* m) {
    // Going through angles drops scale and translation. The identity written first gives defined
    // values to whatever elements the Euler conversion does not write.
    double angles[3];
    MatrixGetRotation(angles, m);
    MatrixIdentity(out);
    EulerXYZToMatrix(out, angles);
}

void Diagonal(double* out, const double* s) {
    MatrixIdentity(out);
    out[0] = s[0];
    out[5] = s[1];
    out[10] = s[2];
}

// Zero maps to 0 instead of infinity, so a collapsed axis stays collapsed when scaling is divided
// out: scales (2, 0, 4) give (0.5, 0, 0.25).
double Reciprocal(double x) {
    return x != 0.0 ? 1.0 / x : 0.0;
}

} // namespace

// The period starts at 0, which Convert rejects as soon as a curve has keys, so a positive period
// must be set before keyed curves can be converted.
NFCurveFilterMatrixConverter::NFCurveFilterMatrixConverter()
    : NFCurveFilter("FCurve Matrix Converter", MatrixMessages, 4), period(0) {
    for (Chain* chain : {&source, &destination}) {
        for (int i = 0; i < ChainLength; ++i) {
            MatrixIdentity(chain->matrices[i]);
            chain->identity[i] = true;
        }
        chain->allIdentity = true;
    }
    Reset();
}

void NFCurveFilterMatrixConverter::Reset() {
    for (Chain* chain : {&source, &destination}) {
        for (int i = 0; i < ChainLength; ++i) {
            chain->identity[i] = true;
        }
        chain->allIdentity = true;
    }
    alignToPeriod = true;
    lastKeyOnStopTime = true;
    applyUnroll = true;
    applyConstantKeyReducer = true;
    convertTranslation = true;
    NFCurveFilter::Reset();
}

// An index out of range or a null matrix is ignored without an error. The identity flag is
// computed when the entry is stored, and ConvertPose relies on it to skip the entry.
void NFCurveFilterMatrixConverter::SetEntry(Chain& chain, int index, const double* matrix) {
    if (index < 0 || index >= ChainLength || matrix == nullptr) {
        return;
    }
    std::memcpy(chain.matrices[index], matrix, sizeof chain.matrices[index]);
    chain.identity[index] = AffineNear(matrix, IdentityMatrix());
    // This can turn the flag off but not on again; Reset is what restores it. ConvertPose then
    // takes its general branch, where the flag of each entry still decides whether it is
    // multiplied in.
    chain.allIdentity = chain.allIdentity && chain.identity[index];
}

void NFCurveFilterMatrixConverter::GetSourceMatrix(int index, double* matrix) const {
    if (index >= 0 && index < ChainLength && matrix != nullptr) {
        std::memcpy(matrix, source.matrices[index], sizeof source.matrices[index]);
    }
}

void NFCurveFilterMatrixConverter::SetSourceMatrix(int index, const double* matrix) {
    SetEntry(source, index, matrix);
}

void NFCurveFilterMatrixConverter::GetDestinationMatrix(int index, double* matrix) const {
    if (index >= 0 && index < ChainLength && matrix != nullptr) {
        std::memcpy(matrix, destination.matrices[index], sizeof destination.matrices[index]);
    }
}

void NFCurveFilterMatrixConverter::SetDestinationMatrix(int index, const double* matrix) {
    SetEntry(destination, index, matrix);
}

// The conversion mixes translation, rotation and scaling, so it needs all nine curves of a node.
// This form and the array form below therefore just report the wrong method.
bool NFCurveFilterMatrixConverter::Apply(NFCurve&) {
    SetError(ErrorWrongApply, "MatrixConverter, invalid apply method.");
    return false;
}

bool NFCurveFilterMatrixConverter::Apply(NFCurve**, int) {
    SetError(ErrorWrongApply, "MatrixConverter, invalid apply method.");
    return false;
}

// Compares the stored matrices entry by entry, not the flags. Apply uses this to skip the
// conversion.
bool NFCurveFilterMatrixConverter::ChainsEqual() const {
    for (int i = 0; i < ChainLength; ++i) {
        if (!AffineNear(source.matrices[i], destination.matrices[i])) {
            return false;
        }
    }
    return true;
}

// Converts the node's curves, then runs the optional clean-up passes. These run even when the
// conversion was skipped or failed, and their own results are dropped: the return value and this
// filter's error tell about the conversion alone. The recursive argument is not used; the clean-up
// filters are called with true.
bool NFCurveFilterMatrixConverter::Apply(NFCurveNode& node, bool) {
    bool result;
    if (ChainsEqual()) {
        SetError(ErrorUnchanged, "MatrixConverter, No key were changed by filter.");
        result = false;
    } else {
        // The destination entries are used inverted; the stored matrices stay as they were set.
        Chain inverted = destination;
        if (!inverted.allIdentity) {
            for (int i = 0; i < ChainLength; ++i) {
                if (!inverted.identity[i]) {
                    MatrixInverseOrthogonal(inverted.matrices[i], destination.matrices[i]);
                }
            }
        }
        result = Convert(node, inverted);
    }
    // Unrolling comes first, so the resampling works on the unrolled angles. It uses the same
    // period and alignment as the conversion.
    if (applyUnroll) {
        if (NFCurveNode* rotation = node.Find("R")) {
            NFCurveFilterUnroll unroll;
            unroll.Apply(*rotation, true);
            NFCurveFilterResample resample;
            resample.SetKeepTangents(true);
            resample.SetPeriod(period);
            resample.SetAlignToPeriod(alignToPeriod);
            resample.Apply(*rotation, true);
        }
    }
    // Runs last and on the whole node, so that keys written by the resampling are reduced as well.
    if (applyConstantKeyReducer) {
        NFCurveFilterConstantKeyReducer reducer;
        reducer.Apply(node, true);
    }
    return result;
}

// Builds one matrix from the pose and the source chain, then splits it into translation, rotation
// and scaling for the destination chain, whose entries arrive already inverted in e. It can also
// switch convertTranslation on, which Convert reads after its last call here.
void NFCurveFilterMatrixConverter::ConvertPose(const double* t, const double* r, const double* s,
                                               const Chain& e, double* outT, double* outR, double* outS) {
    const Chain& c = source;
    double tm[16];
    MatrixIdentity(tm);
    MatrixSetTranslation(tm, t);
    double sm[16];
    Diagonal(sm, s);
    double rm[16];
    MatrixIdentity(rm);
    NRotationOrder(sourceRotationOrder).EulerToMatrix(rm, r);

    auto use = [&](double* m, int i) {
        if (!c.identity[i]) {
            Then(m, c.matrices[i]);
        }
    };
    // A non-identity entry used this way can move the object's origin, so the translation curves
    // have to be replaced too, even if the caller had turned that off.
    auto useInverse = [&](double* m, int i) {
        if (!c.identity[i]) {
            double inverse[16];
            MatrixIdentity(inverse);
            MatrixInverseOrthogonal(inverse, c.matrices[i]);
            Then(m, inverse);
            convertTranslation = true;
        }
    };

    // M = C7 C12^-1 C6 S C5 C12 C11^-1 C4 R C3 C11 P C2 T C1 C0, the left factor applied first.
    double m[16];
    MatrixIdentity(m);
    // Each call appends its factor on the right, so the order of these calls is the order of the
    // product. With entry 4 alone set, m ends as S C4 R T. Moving a call changes the result, as
    // the factors do not commute.
    use(m, 7);
    useInverse(m, 12);
    use(m, 6);
    Then(m, sm);
    use(m, 5);
    use(m, 12);
    useInverse(m, 11);
    use(m, 4);
    Then(m, rm);
    use(m, 3);
    use(m, 11);
    if (!c.identity[8]) {
        // P: the translation that entry 8 gets through the rotation and its pivots.
        double p[16];
        MatrixIdentity(p);
        Then(p, c.matrices[8]);
        // Entry 10 stands in when entry 4 is identity, and entry 9 likewise for entry 3 below. If
        // both of a pair are set, the second is ignored.
        if (!c.identity[4]) {
            Then(p, c.matrices[4]);
        } else if (!c.identity[10]) {
            Then(p, c.matrices[10]);
        }
        Then(p, rm);
        if (!c.identity[3]) {
            Then(p, c.matrices[3]);
        } else if (!c.identity[9]) {
            Then(p, c.matrices[9]);
        }
        // Takes just the translation row of p (elements 12 to 14). Any rotation or scale gathered
        // in p must not reach m, which gets its rotation from rm.
        double pure[16];
        MatrixIdentity(pure);
        MatrixSetTranslation(pure, p + 12);
        Then(m, pure);
        convertTranslation = true;
    }
    use(m, 2);
    Then(m, tm);
    use(m, 1);
    use(m, 0);

    double angles[3];
    // Without destination entries the matrix is split directly. The scaling is divided out before
    // the angles are read; the translation comes from m itself.
    if (e.allIdentity) {
        MatrixGetScaling(outS, m);
        double inverse[3] = {Reciprocal(outS[0]), Reciprocal(outS[1]), Reciprocal(outS[2])};
        double d[16];
        MatrixCopyFull(d, m);
        MatrixScaleAxes(d, m, inverse);
        MatrixGetRotation(angles, d);
        MatrixGetTranslation(outT, m);
    } else {
        auto useE = [&](double* x, int i) {
            if (!e.identity[i]) {
                Then(x, e.matrices[i]);
            }
        };
        // A = E6 E7 M E1 E0.
        double a[16];
        MatrixIdentity(a);
        useE(a, 6);
        useE(a, 7);
        Then(a, m);
        useE(a, 1);
        useE(a, 0);
        double scale[3];
        MatrixGetScaling(scale, a);
        // The scaling carried by entries 2 to 5 is divided out of the total, axis by axis: a total
        // of 6 with an entry scaling of 2 leaves 3. A zero entry scaling gives 0.
        for (int i = 2; i <= 5; ++i) {
            if (!e.identity[i]) {
                double entry[3];
                MatrixGetScaling(entry, e.matrices[i]);
                for (int k = 0; k < 3; ++k) {
                    scale[k] *= Reciprocal(entry[k]);
                }
            }
        }
        double diagonal[16];
        Diagonal(diagonal, scale);
        MatrixGetScaling(outS, diagonal);
        // A = E4 E5 diag(s)^-1 A.
        double inverseScale[3] = {Reciprocal(scale[0]), Reciprocal(scale[1]), Reciprocal(scale[2])};
        // The product is built in b because a is its last factor; it is copied back once complete.
        double b[16];
        MatrixIdentity(b);
        useE(b, 4);
        useE(b, 5);
        Diagonal(diagonal, inverseScale);
        Then(b, diagonal);
        Then(b, a);
        MatrixCopyFull(a, b);
        double q[16];
        MatrixIdentity(q);
        // One entry supplies the rotation to take out: entry 2 if it is set, otherwise entry 3.
        // With neither, q stays identity and the angles are those of a.
        if (!e.identity[2]) {
            PureRotation(q, e.matrices[2]);
        } else if (!e.identity[3]) {
            PureRotation(q, e.matrices[3]);
        }
        double qt[16];
        MatrixIdentity(qt);
        // For a pure rotation the transpose is the inverse, so no general inversion is needed.
        TransposeMatrix3x3(qt, q);
        double f[16];
        PureRotation(f, a);
        double fq[16];
        MatrixIdentity(fq);
        MatrixMultiplyRotation(fq, qt, f);
        MatrixToEulerXYZ(angles, fq);
        // Carries the offsets of entries 2 and 3 through the inverse of the new rotation and then
        // a. When both are identity, the inverse adds no translation and outT is simply the
        // translation of a.
        double inverse[16];
        MatrixIdentity(inverse);
        MatrixInverseOrthogonal(inverse, fq);
        double cm[16];
        MatrixIdentity(cm);
        useE(cm, 2);
        useE(cm, 3);
        Then(cm, inverse);
        Then(cm, a);
        MatrixGetTranslation(outT, cm);
    }
    // The angles are in XYZ order at this point. Order 0 takes them as they are; other orders are
    // extracted again from the equivalent rotation matrix.
    if (destinationRotationOrder != 0) {
        double rotation[16];
        MatrixIdentity(rotation);
        EulerXYZToMatrix(rotation, angles);
        NRotationOrder(destinationRotationOrder).MatrixToEuler(outR, rotation);
    } else {
        outR[0] = angles[0];
        outR[1] = angles[1];
        outR[2] = angles[2];
    }
}

namespace {

// The kind of the key a sample at the time takes: that of the source key at or before it (the first key
// before the keys), cubic automatic without keys; unknown tangent modes become automatic.
void SampleKind(const NFCurve& curve, NTime time, int& hint, int& interpolation, int& tangentMode) {
    interpolation = NFCurveKey::InterpolationCubic;
    tangentMode = NFCurveKey::TangentAuto;
    const int n = curve.KeyGetCount();
    if (n == 0) {
        return;
    }
    // KeyFind gives a fractional index: 2.7 means between keys 2 and 3 and selects key 2. Values
    // below 0 select key 0, and the clamp keeps the index on the last key at the far end.
    double x = curve.KeyFind(time, &hint);
    int k = x < 0.0 ? 0 : static_cast<int>(std::floor(x));
    k = k < n ? k : n - 1;
    const NFCurveKey& key = curve.KeyAt(k);
    interpolation = key.GetInterpolation();
    tangentMode = key.GetTangentMode();
    switch (tangentMode) {
    case NFCurveKey::TangentAuto:
    case NFCurveKey::TangentTCB:
    case NFCurveKey::TangentUser:
    case NFCurveKey::TangentAutoBroken:
    case NFCurveKey::TangentUserBroken:
        break;
    default:
        tangentMode = NFCurveKey::TangentAuto;
        break;
    }
}

// The node of the tree that holds the curve.
NFCurveNode* CurveOwner(NFCurveNode& node, const NFCurve* curve) {
    // Depth-first search by pointer, starting with the node itself. Null means that no node of the
    // tree holds the curve, and Convert then copies into the curve instead.
    if (node.FCurveGet() == curve) {
        return &node;
    }
    for (int i = 0; i < node.GetChildCount(); ++i) {
        if (NFCurveNode* child = node.GetChild(i)) {
            if (NFCurveNode* found = CurveOwner(*child, curve)) {
                return found;
            }
        }
    }
    return nullptr;
}

// Owns the new curves until they are handed to nodes, so every early return in Convert frees them.
// Slots handed over or not yet created are null when the destructor passes them to Destroy.
struct NewCurves {
    NFCurve* curves[9] = {};
    ~NewCurves() {
        for (NFCurve* curve : curves) {
            NFCurve::Destroy(curve);
        }
    }
};

} // namespace

// Samples the nine source curves at regular times, converts each pose and writes the result to
// nine new curves. The sources are just read until the final loop, so a failure before it leaves
// the node with its old curves.
bool NFCurveFilterMatrixConverter::Convert(NFCurveNode& node, const Chain& e) {
    NFCurve* translation[3] = {};
    NFCurve* rotation[3] = {};
    NFCurve* scaling[3] = {};
    if (!node.GetTRSCurves(translation, rotation, scaling)) {
        SetError(ErrorMissingCurve, "MatrixConverter, Missing curve.");
        return false;
    }
    // Translation, rotation, scaling, three each. The offsets 3 and 6 in the ConvertPose calls and
    // the final loop's start at 3 depend on this order.
    NFCurve* sources[9] = {translation[0], translation[1], translation[2], rotation[0], rotation[1],
                           rotation[2],    scaling[0],     scaling[1],     scaling[2]};
    NewCurves made;
    for (int i = 0; i < 9; ++i) {
        made.curves[i] = NFCurve::Create();
        if (made.curves[i] == nullptr) {
            SetError(ErrorUnchanged, "MatrixConverter, No key were changed by filter.");
            return false;
        }
        made.curves[i]->CopyFrom(*sources[i], false);
    }
    double pose[9];
    double converted[9];
    // The curves' own values are converted as one pose, so that a node without keys is converted
    // too.
    for (int i = 0; i < 9; ++i) {
        pose[i] = sources[i]->GetValue();
    }
    ConvertPose(pose, pose + 3, pose + 6, e, converted, converted + 3, converted + 6);
    for (int i = 0; i < 9; ++i) {
        made.curves[i]->SetValue(static_cast<float>(converted[i]));
    }

    // The limits start crossed over. If no curve has keys they stay so, first <= last fails and
    // the sampling is skipped.
    NTime first = NTime::Infinite;
    NTime last = NTime::MinusInfinite;
    for (NFCurve* curve : sources) {
        int n = curve->KeyGetCount();
        if (n > 0) {
            first = curve->KeyAt(0).GetTime() < first ? curve->KeyAt(0).GetTime() : first;
            last = curve->KeyAt(n - 1).GetTime() > last ? curve->KeyAt(n - 1).GetTime() : last;
        }
    }
    if (first <= last) {
        const std::int64_t p = period.GetTicks();
        if (p <= 0) {
            SetError(ErrorUnchanged, "MatrixConverter, The resampling period must be positive.");
            return false;
        }
        // The span covers the keys of all nine curves, cut to the filter's start and stop. If
        // nothing remains between the two ends, a single sample is still written.
        NTime to = last < stop ? last : stop;
        NTime from = first > start ? first : start;
        if (alignToPeriod) {
            // Floor division: a negative start moves earlier, so no animation before it is lost.
            std::int64_t q = from.GetTicks() / p;
            // Division truncates towards zero, so negative times need a correction. With p = 10, a
            // start of -25 gives -2 with a remainder, then -3, so sampling begins at -30; a start
            // of 25 begins at 20.
            if (from.GetTicks() % p != 0 && from.GetTicks() < 0) {
                --q;
            }
            from = NTime(q * p);
        }
        // Samples at from + i p while before to - 0.025 p, then the final one.
        const long double epsilon = 0.025L * static_cast<long double>(p);
        // Stopping short of the end avoids two nearly coincident last keys. With p = 100 and a
        // span from 0 to 202 the limit is 199.5: regular samples fall at 0 and 100, and the one at
        // 200 is dropped in favour of the final sample.
        const long double limit = static_cast<long double>(to.GetTicks()) - epsilon;
        long double span = limit - static_cast<long double>(from.GetTicks());
        long double regular = span > 0 ? std::ceil(span / static_cast<long double>(p)) : 0;
        // Checked before the conversion to an integer, so a huge span with a tiny period cannot
        // overflow the count. The added 1 is the final sample.
        if (regular + 1 > static_cast<long double>(NFCurve::MaxKeyCount)) {
            SetError(ErrorUnchanged, "MatrixConverter, Too many samples for a curve.");
            return false;
        }
        std::int64_t count = static_cast<std::int64_t>(regular);
        // The ceiling may count one sample too many where the quotient is whole.
        while (count > 0 && static_cast<long double>(from.GetTicks() + (count - 1) * p) >= limit) {
            --count;
        }
        // The opposite correction, for a quotient rounded down. After both loops, count is exactly
        // the number of grid times before the limit.
        while (static_cast<long double>(from.GetTicks() + count * p) < limit) {
            ++count;
        }
        const int samples = static_cast<int>(count) + 1;
        // All curves get their full key list up front, so the sampling loop can assign keys by
        // index.
        for (NFCurve* curve : made.curves) {
            if (!curve->KeyBulkBegin(samples)) {
                for (NFCurve* other : made.curves) {
                    other->KeyBulkEnd(0);
                }
                SetError(ErrorUnchanged, "MatrixConverter, Too many samples for a curve.");
                return false;
            }
        }
        // One hint per curve, kept from sample to sample: the times increase, so each search can
        // start where the last one ended.
        int kindHints[9] = {};
        int valueHints[9] = {};
        for (int i = 0; i < samples; ++i) {
            NTime t;
            if (i < samples - 1) {
                t = NTime(from.GetTicks() + static_cast<std::int64_t>(i) * p);
            } else {
                // The final key falls either on the end of the span or on the next grid time. With
                // p = 100 and a span from 0 to 250, that is 250 or 300.
                t = lastKeyOnStopTime ? to : NTime(from.GetTicks() + count * p);
            }
            double values[9];
            // All nine values are needed before converting, because one converted channel can
            // depend on every source channel.
            for (int c = 0; c < 9; ++c) {
                values[c] = sources[c]->Evaluate(t, &valueHints[c]);
            }
            ConvertPose(values, values + 3, values + 6, e, converted, converted + 3, converted + 6);
            for (int c = 0; c < 9; ++c) {
                int interpolation;
                int tangentMode;
                // The new key takes its interpolation and tangent mode from the source curve of
                // the same channel, although its value mixes channels.
                SampleKind(*sources[c], t, kindHints[c], interpolation, tangentMode);
                made.curves[c]->KeyAt(i) =
                    MakeKey(t, static_cast<float>(converted[c]), interpolation, tangentMode, 0.0f, 0.0f);
            }
        }
        for (NFCurve* curve : made.curves) {
            curve->KeyBulkEnd(samples);
        }
    }
    // The new curves take the old ones' places in their nodes; the old ones are destroyed.
    for (int c = convertTranslation ? 0 : 3; c < 9; ++c) {
        // With convertTranslation off the loop starts at the rotations, and the new translation
        // curves are destroyed with made.
        if (NFCurveNode* owner = CurveOwner(node, sources[c])) {
            owner->FCurveSet(made.curves[c], true);
            // The node holds the curve now; clearing the slot keeps NewCurves from destroying it.
            made.curves[c] = nullptr;
        } else {
            // With no owning node to update, the existing curve object stays and receives the new
            // content; the new curve remains with made.
            sources[c]->CopyFrom(*made.curves[c], true);
        }
    }
    return true;
}

}  // namespace zyn
