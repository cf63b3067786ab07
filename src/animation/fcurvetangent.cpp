// Key tangents of NFCurve: the automatic-tangent parameter mapping and its inverse, left and right
// derivatives by tangent mode (automatic, TCB, user, broken), weights, velocities and tangent records.
#include "animation/animationsettings.h"
#include "animation/fcurve.h"

#include <algorithm>
#include <cmath>

namespace zyn {

namespace {

// Derivatives and limits below this magnitude are taken as 0 by the inverse mappings.
double Snap(double d) {
    // The inverse mappings compare a derivative with a limit computed in floating point. With
    // secants 2 and 3 the limit at 500 is 3 * 2 - 2 * 3 = 0; a rounding residue there would send a
    // derivative of 0 into the quadratic branch, so both sides of the comparison are snapped
    // first.
    return std::fabs(d) < 1e-5 ? 0.0 : d;
}

// Roots of u x^2 + b x + c (u is never 0 here); a slightly negative discriminant from rounding counts as 0.
void Roots(double u, double b, double c, double& smaller, double& larger) {
    double disc = std::max(b * b - 4.0 * u * c, 0.0);
    double root = std::sqrt(disc);
    double r1 = (-b + root) / (2.0 * u);
    double r2 = (-b - root) / (2.0 * u);
    // u may be negative, in which case r1 is the smaller root, so the roots are sorted instead of
    // relying on the sign in the formula.
    smaller = std::min(r1, r2);
    larger = std::max(r1, r2);
}

// Slope of the straight line between two keys, in value units per second: from 1 to 4 over 2
// seconds gives 1.5. The keys must lie at different times, since the time difference is the
// divisor. The value difference is held as a float before the division is done in double.
double SlopeOver(const NFCurveKey& from, const NFCurveKey& to) {
    float difference = to.GetValue() - from.GetValue();
    return difference / (to.GetTime() - from.GetTime()).GetSecondDouble();
}

bool HasUserTangentBit(const NFCurveKey& key) {
    return (key.GetTangentMode() & NFCurveKey::TangentUser) != 0;
}

bool HasAutoTangentBit(const NFCurveKey& key) {
    return (key.GetTangentMode() & NFCurveKey::TangentAuto) != 0;
}

// A right-side weighted or velocity bit counts only on a cubic key with automatic, user or broken tangents.
bool RightBitCounts(const NFCurveKey& key, int modeBit) {
    // modeBit arrives already masked by the caller, so any nonzero value means the flag is set.
    constexpr int modes = NFCurveKey::TangentAuto | NFCurveKey::TangentUser | NFCurveKey::TangentBreak;
    return key.IsCubic() && (key.GetTangentMode() & modes) != 0 && modeBit != 0;
}

// The flag bits and data slots of a key's right side, or of the next key's left side.
struct SideSlots {
    // The same key holds both sets: its own right side and the left side of the key after it. A
    // left-side edit of key i therefore writes into key i - 1, and the two sides need different
    // bits and slots to stay apart.
    int weightedBit;
    int weightSlot;
    int velocityBit;
    int velocitySlot;
};

constexpr SideSlots RightSlots{NFCurveKey::WeightedRight, NFCurveKey::RightWeight, NFCurveKey::VelocityRight,
                               NFCurveKey::RightVelocity};
constexpr SideSlots LeftSlots{NFCurveKey::WeightedNextLeft, NFCurveKey::NextLeftWeight,
                              NFCurveKey::VelocityNextLeft, NFCurveKey::NextLeftVelocity};

const SideSlots& SlotsOf(bool left) {
    return left ? LeftSlots : RightSlots;
}

} // namespace

// Maps an automatic parameter to a left slope. Between -500 and 500 it is linear, mean + 0.005 * x
// * (left - right), so 0 gives the mean of the secants, 100 the left secant and -100 the right
// one. With left 2 and right 0, x = 500 gives 6.
double AutoParamToLeftDerivative(double x, double left, double right) {
    // The two exact cases return the secant itself, free of the rounding the blend could add.
    if (x == 100.0) {
        return left;
    }
    if (x == -100.0) {
        return right;
    }
    double blend = ((100.0 - x) * 0.01 * right + (x + 100.0) * 0.01 * left) * 0.5;
    // Past 500 a quadratic term joins the line. q is 0 at 500, so the curve has no jump there, and
    // 1 at 1000, where the term reaches 1000 in size. With left 2 and right 0, x = 1000 gives 1 +
    // 10 + 1000 = 1011. The sign follows the line's direction, which keeps the mapping monotonic;
    // equal secants take the negative sign here.
    if (x > 500.0) {
        double q = (x - 500.0) * 0.002;
        return blend + q * q * (left > right ? 1000.0 : -1000.0);
    }
    // Mirror of the upper branch: q is negative but gets squared, so the sign has to be flipped in
    // the constant. With left 2 and right 0, x = -1000 gives 1 - 10 - 1000 = -1009.
    if (x < -500.0) {
        double q = (x + 500.0) * 0.002;
        return blend + q * q * (left > right ? -1000.0 : 1000.0);
    }
    return blend;
}

// Same mapping with the secants exchanged: mean + 0.005 * x * (right - left). Hence the right
// slope at x equals the left slope at -x when the secants differ, and both inverse functions use
// this to get their lower limit.
double AutoParamToRightDerivative(double x, double left, double right) {
    if (x == 100.0) {
        return right;
    }
    if (x == -100.0) {
        return left;
    }
    double blend = ((100.0 - x) * 0.01 * left + (x + 100.0) * 0.01 * right) * 0.5;
    // Equal secants count as rising here, so large parameters push the right slope up while they
    // push the left slope down. The inverse below must choose the same sign.
    if (x > 500.0) {
        double q = (x - 500.0) * 0.002;
        return blend + q * q * (right >= left ? 1000.0 : -1000.0);
    }
    if (x < -500.0) {
        double q = (x + 500.0) * 0.002;
        return blend + q * q * (right >= left ? -1000.0 : 1000.0);
    }
    return blend;
}

// Inverse of AutoParamToLeftDerivative. It first finds out which of the three pieces d falls on,
// then solves that piece for x. Any change to the limits or constants of the forward mapping has
// to be repeated here, or reading back a stored slope will give another parameter.
double LeftDerivativeToAutoParam(double d, double left, double right) {
    d = Snap(d);
    // high is the left slope at 500. low is the left slope at -500, obtained from the right
    // mapping at 500, which is the same number. With left 2 and right 0 they are 6 and -4.
    double high = Snap(AutoParamToLeftDerivative(500.0, left, right));
    double low = Snap(AutoParamToRightDerivative(500.0, left, right));
    double mean = (left + right) / 2.0;
    double smaller;
    double larger;
    // d lies past the 500 end. Expanding mean + 0.005x(left - right) + k((x - 500) * 0.002)^2 = d
    // gives the three coefficients, and the larger root is the one beyond 500. With left 2, right
    // 0 and d = 1011 they are 0.004, -3.99 and -10, and the root is (3.99 + 4.01) / 0.008 = 1000.
    if ((left > right && d > high) || (left <= right && d < high)) {
        double k = left > right ? 1000.0 : -1000.0;
        Roots(4e-6 * k, 0.005 * (left - right) - 0.004 * k, mean + k - d, smaller, larger);
        return larger;
    }
    // d lies past the -500 end: the square is now of x + 500, which turns the sign of the 0.004 *
    // k term, and the wanted solution is the smaller root.
    if ((left > right && d < low) || (left <= right && d > low)) {
        double k = left > right ? -1000.0 : 1000.0;
        Roots(4e-6 * k, 0.005 * (left - right) + 0.004 * k, mean + k - d, smaller, larger);
        return smaller;
    }
    // With equal secants the whole linear piece has one slope, so no single parameter can be
    // recovered; 0 is chosen, which also avoids dividing by zero.
    if (left == right) {
        return 0.0;
    }
    // Linear piece solved for x. With left 2, right 0 and d = 2 this is (400 - 200) / 2 = 100, the
    // parameter of the left secant.
    return (200.0 * d - 100.0 * left - 100.0 * right) / (left - right);
}

// Inverse of AutoParamToRightDerivative, built like the left one with the secant difference
// reversed. The comparisons are reversed too, because the right slope falls with growing x when
// left > right.
double RightDerivativeToAutoParam(double d, double left, double right) {
    d = Snap(d);
    double high = Snap(AutoParamToRightDerivative(500.0, left, right));
    double low = Snap(AutoParamToLeftDerivative(500.0, left, right));
    double mean = (left + right) / 2.0;
    double smaller;
    double larger;
    if ((left > right && d < high) || (left <= right && d > high)) {
        // k repeats the sign the forward mapping uses past 500: negative if left > right,
        // otherwise positive, equal secants included.
        double k = left > right ? -1000.0 : 1000.0;
        Roots(4e-6 * k, 0.005 * (right - left) - 0.004 * k, mean + k - d, smaller, larger);
        return larger;
    }
    if ((left > right && d > low) || (left <= right && d < low)) {
        double k = left > right ? 1000.0 : -1000.0;
        Roots(4e-6 * k, 0.005 * (right - left) + 0.004 * k, mean + k - d, smaller, larger);
        return smaller;
    }
    if (left == right) {
        return 0.0;
    }
    return (200.0 * d - 100.0 * left - 100.0 * right) / (right - left);
}

// Slopes of the segments before and after a key. For keys at 0, 1 and 2 seconds with values 0, 2
// and 3, the middle key gets 2 and 1. An invalid index or a curve with fewer than two keys gives 0
// for both.
void NFCurve::GetSecants(int index, double& left, double& right) const {
    left = 0.0;
    right = 0.0;
    if (keyCount < 2 || !IsKeyIndex(index)) {
        return;
    }
    if (index > 0) {
        left = SlopeOver(KeyAt(index - 1), KeyAt(index));
    }
    if (index < keyCount - 1) {
        right = SlopeOver(KeyAt(index), KeyAt(index + 1));
    }
    // An end key has one neighbouring segment, so its slope stands in for the absent side. The
    // blends of automatic tangents then yield that slope at the ends.
    if (index == 0) {
        left = right;
    }
    if (index == keyCount - 1) {
        right = left;
    }
}

// Slope leaving a key, from the tension, continuity and bias of tcb and the secants at index. The
// two are separate arguments because TcbLeft is also called with the parameters of a neighbouring
// key. With all three at 0 an inner key gets the mean of its secants: 2 and 1 give 1.5.
double NFCurve::TcbRight(int index, const NFCurveKey& tcb) const {
    double left;
    double right;
    GetSecants(index, left, right);
    double tension = tcb.GetRawData(NFCurveKey::Tension);
    double continuity = tcb.GetRawData(NFCurveKey::Continuity);
    double bias = tcb.GetRawData(NFCurveKey::Bias);
    // The first key has no incoming segment, so its one secant is used at full weight instead of
    // being averaged with a copy of itself.
    if (index == 0) {
        return (1.0 - tension) * (1.0 - continuity) * (1.0 - bias) * right;
    }
    float rightTerm = static_cast<float>((1.0 - continuity) * (1.0 - bias) * right);
    return 0.5 * (1.0 - tension) * ((1.0 + continuity) * (1.0 + bias) * left + rightTerm);
}

// Slope arriving at a key. Continuity enters with the opposite sign to TcbRight, so at 0 both
// sides of an inner key agree and otherwise a corner appears: secants 2 and 1 with continuity 1
// and the rest 0 give 1 here and 2 on the right.
double NFCurve::TcbLeft(int index, const NFCurveKey& tcb) const {
    double left;
    double right;
    GetSecants(index, left, right);
    double tension = tcb.GetRawData(NFCurveKey::Tension);
    double continuity = tcb.GetRawData(NFCurveKey::Continuity);
    double bias = tcb.GetRawData(NFCurveKey::Bias);
    if (index >= keyCount - 1) {
        return (1.0 - tension) * (1.0 - continuity) * (1.0 + bias) * left;
    }
    float rightTerm = static_cast<float>((1.0 + continuity) * (1.0 - bias) * right);
    return 0.5 * (1.0 - tension) * ((1.0 - continuity) * (1.0 + bias) * left + rightTerm);
}

double NFCurve::GetRightDerivative(int index) const {
    if (index < 0) {
        return 0.0;
    }
    // The last key has no segment after it and takes its left slope. The key count test stops
    // endless recursion: for a single key, which is both first and last, the two getters would
    // keep calling each other.
    if (index >= keyCount - 1) {
        return keyCount >= 2 ? GetLeftDerivative(index) : 0.0;
    }
    const NFCurveKey& key = KeyAt(index);
    switch (key.GetInterpolation()) {
    case NFCurveKey::InterpolationConstant:
        return 0.0;
    case NFCurveKey::InterpolationLinear:
        return SlopeOver(key, KeyAt(index + 1));
    case NFCurveKey::InterpolationCubic:
        break;
    default:
        return 0.0;
    }
    // RightSlot has two meanings: a slope on a user key, a mapping parameter on an automatic one.
    // The tangent mode must be tested before the number is used.
    if (key.IsCubicUser()) {
        return key.GetData(NFCurveKey::RightSlot);
    }
    if (key.IsCubicAuto()) {
        double left;
        double right;
        GetSecants(index, left, right);
        return AutoParamToRightDerivative(key.GetData(NFCurveKey::RightSlot), left, right);
    }
    if (key.IsCubicTCB()) {
        return TcbRight(index, key);
    }
    return 0.0;
}

double NFCurve::GetLeftDerivative(int index) const {
    if (index < 0 || index >= keyCount) {
        return 0.0;
    }
    if (index == 0) {
        return keyCount >= 2 ? GetRightDerivative(0) : 0.0;
    }
    // The segment that arrives at a key takes its interpolation from the key before it, and that
    // key also stores the left-side data. Both keys are needed to interpret it.
    const NFCurveKey& previous = KeyAt(index - 1);
    const NFCurveKey& key = KeyAt(index);
    // The secants are asked for only by the shapes that use them.
    double left = 0.0;
    double right = 0.0;
    auto secants = [&]() { GetSecants(index, left, right); };
    switch (previous.GetInterpolation()) {
    case NFCurveKey::InterpolationConstant:
        return 0.0;
    case NFCurveKey::InterpolationLinear:
        return SlopeOver(previous, key);
    case NFCurveKey::InterpolationCubic:
        break;
    default:
        return 0.0;
    }
    bool last = index == keyCount - 1;
    switch (key.GetInterpolation()) {
    case NFCurveKey::InterpolationCubic:
        // For a cubic key, its own tangent mode decides how the previous key's NextLeftSlot is
        // read: as a slope for user modes, as a parameter for automatic ones. SetLeftDerivative
        // and SetLeftAutoParam write by the same rule.
        switch (key.GetTangentMode()) {
        case NFCurveKey::TangentTCB:
            // The last key has no right derivative of its own to borrow.
            if (GetTcbLeftFromRight() && !last) {
                return GetRightDerivative(index);
            }
            return TcbLeft(index, key);
        case NFCurveKey::TangentUser:
            // After a TCB key the slot is not read as a slope. An unbroken key uses its own right
            // slope instead, while a broken one computes a slope from the previous key's TCB
            // parameters and the secants at this key.
            if (previous.IsCubicTCB()) {
                return last ? 0.0 : key.GetData(NFCurveKey::RightSlot);
            }
            return previous.GetData(NFCurveKey::NextLeftSlot);
        case NFCurveKey::TangentUserBroken:
            if (previous.IsCubicTCB()) {
                return TcbLeft(index, previous);
            }
            return previous.GetData(NFCurveKey::NextLeftSlot);
        case NFCurveKey::TangentAuto:
        case NFCurveKey::TangentAutoBroken:
            secants();
            return AutoParamToLeftDerivative(previous.GetData(NFCurveKey::NextLeftSlot), left, right);
        default:
            return 0.0;
        }
    case NFCurveKey::InterpolationLinear:
    case NFCurveKey::InterpolationConstant:
        // A key that is not cubic has no tangent mode to go by, so here the previous key's mode
        // tells whether the slot holds a slope or a parameter.
        if (previous.IsCubicUser()) {
            return previous.GetData(NFCurveKey::NextLeftSlot);
        }
        if (previous.IsCubicAuto()) {
            secants();
            return AutoParamToLeftDerivative(previous.GetData(NFCurveKey::NextLeftSlot), left, right);
        }
        if (previous.IsCubicTCB()) {
            return key.GetInterpolation() == NFCurveKey::InterpolationLinear && !last
                       ? GetRightDerivative(index)
                       : 0.0;
        }
        return 0.0;
    default:
        return 0.0;
    }
}

// Stores the slope in the form the key's mode expects, so GetRightDerivative returns it again
// within float rounding. The last key is refused, since no segment starts there. Keys of other
// kinds keep their data, but the change event still fires.
void NFCurve::SetRightDerivative(int index, double derivative) {
    if (index < 0 || index >= keyCount - 1) {
        return;
    }
    ResetEvaluationCache();
    NFCurveKey& key = KeyAt(index);
    if (key.IsCubicAuto()) {
        double left;
        double right;
        GetSecants(index, left, right);
        key.SetData(NFCurveKey::RightSlot,
                    static_cast<float>(RightDerivativeToAutoParam(derivative, left, right)));
    } else if (key.IsCubicUser()) {
        key.SetData(NFCurveKey::RightSlot, static_cast<float>(derivative));
    }
    Fire(NFCurveEvent::KeysChanged, index);
}

// Writes into the previous key's NextLeftSlot. An index equal to the key count is accepted and
// addresses the left side of a key not yet present; there are no secants for it, so the slope is
// stored unconverted.
void NFCurve::SetLeftDerivative(int index, double derivative) {
    if (index < 1 || index > keyCount) {
        return;
    }
    ResetEvaluationCache();
    NFCurveKey& previous = KeyAt(index - 1);
    NFCurveKey* key = index < keyCount ? &KeyAt(index) : nullptr;
    auto leftParam = [&] {
        double left;
        double right;
        GetSecants(index, left, right);
        return static_cast<float>(LeftDerivativeToAutoParam(derivative, left, right));
    };
    int interpolation = previous.GetInterpolation();
    if (interpolation == NFCurveKey::InterpolationConstant ||
        interpolation == NFCurveKey::InterpolationLinear) {
        previous.SetData(NFCurveKey::NextLeftSlot, static_cast<float>(derivative));
    } else if (previous.IsCubicAuto()) {
        // plain means the slot will be read back as a slope. After an automatic key that needs a
        // cubic user key here; a linear or constant key follows the previous key's mode and gets a
        // parameter.
        bool plain = key == nullptr || (key->IsCubic() && HasUserTangentBit(*key));
        previous.SetData(NFCurveKey::NextLeftSlot, plain ? static_cast<float>(derivative) : leftParam());
    } else if (previous.IsCubicUser()) {
        // After a user key a linear or constant key also reads the slot as a slope, so the
        // conversion is left for cubic keys without the user bit.
        bool plain = key == nullptr || !key->IsCubic() || HasUserTangentBit(*key);
        previous.SetData(NFCurveKey::NextLeftSlot, plain ? static_cast<float>(derivative) : leftParam());
    }
    // An unbroken user key has one slope for both sides, so the right side is set as well. On the
    // last key that call returns without writing.
    if (key != nullptr && key->IsCubic() && key->GetTangentMode() == NFCurveKey::TangentUser) {
        SetRightDerivative(index, derivative);
    }
    Fire(NFCurveEvent::KeysChanged, index);
}

double NFCurve::GetRightAutoParam(int index) const {
    if (!IsKeyIndex(index)) {
        return 0.0;
    }
    const NFCurveKey& key = KeyAt(index);
    // Tested before the end-of-curve check, so an automatic last key still reports its stored
    // parameter. Other kinds get one by converting their current slope.
    if (key.IsCubicAuto()) {
        return key.GetData(NFCurveKey::RightSlot);
    }
    if (index >= keyCount - 1) {
        return 0.0;
    }
    double left;
    double right;
    GetSecants(index, left, right);
    return RightDerivativeToAutoParam(GetRightDerivative(index), left, right);
}

double NFCurve::GetLeftAutoParam(int index) const {
    if (!IsKeyIndex(index)) {
        return 0.0;
    }
    // The first key has no previous key to hold left-side data, so an automatic one reports its
    // right parameter.
    if (index == 0) {
        const NFCurveKey& first = KeyAt(0);
        return first.IsCubicAuto() ? first.GetData(NFCurveKey::RightSlot) : 0.0;
    }
    const NFCurveKey& previous = KeyAt(index - 1);
    if (previous.GetInterpolation() == NFCurveKey::InterpolationConstant) {
        return 0.0;
    }
    // 100 is the parameter at which the left slope equals the left secant, which is exactly the
    // slope of a linear segment.
    if (previous.GetInterpolation() == NFCurveKey::InterpolationLinear) {
        return 100.0;
    }
    if (KeyAt(index).IsCubicAuto()) {
        return previous.GetData(NFCurveKey::NextLeftSlot);
    }
    double left;
    double right;
    GetSecants(index, left, right);
    return LeftDerivativeToAutoParam(GetLeftDerivative(index), left, right);
}

void NFCurve::SetRightAutoParam(int index, double param) {
    if (!IsKeyIndex(index)) {
        return;
    }
    ResetEvaluationCache();
    NFCurveKey& key = KeyAt(index);
    if (index < keyCount - 1 && key.IsCubic()) {
        if (key.IsCubicAuto()) {
            key.SetData(NFCurveKey::RightSlot, static_cast<float>(param));
        } else if (key.IsCubicUser()) {
            double left;
            double right;
            GetSecants(index, left, right);
            key.SetData(NFCurveKey::RightSlot,
                        static_cast<float>(AutoParamToRightDerivative(param, left, right)));
        }
    } else if (index == keyCount - 1 && key.IsCubicAuto()) {
        key.SetData(NFCurveKey::RightSlot, static_cast<float>(param));
    }
    Fire(NFCurveEvent::KeysChanged, index);
}

// Counterpart of SetLeftDerivative for a parameter: the choice of form follows the same pair of
// keys, but now it is the slope that has to be computed. For an index equal to the key count the
// parameter is stored unchanged.
void NFCurve::SetLeftAutoParam(int index, double param) {
    if (index <= 0 || index > keyCount) {
        return;
    }
    ResetEvaluationCache();
    NFCurveKey& previous = KeyAt(index - 1);
    NFCurveKey* key = index < keyCount ? &KeyAt(index) : nullptr;
    auto leftDerivative = [&] {
        double left;
        double right;
        GetSecants(index, left, right);
        return static_cast<float>(AutoParamToLeftDerivative(param, left, right));
    };
    int interpolation = previous.GetInterpolation();
    if (previous.IsCubicAuto()) {
        // derived means the slot will be read as something other than a parameter: the key here is
        // cubic and not automatic, so the parameter is turned into a slope first.
        bool derived = key != nullptr && key->IsCubic() && !HasAutoTangentBit(*key);
        previous.SetData(NFCurveKey::NextLeftSlot, derived ? leftDerivative() : static_cast<float>(param));
    } else if (previous.IsCubicUser()) {
        bool plain = key == nullptr || (key->IsCubic() && HasAutoTangentBit(*key));
        previous.SetData(NFCurveKey::NextLeftSlot, plain ? static_cast<float>(param) : leftDerivative());
    } else if (interpolation == NFCurveKey::InterpolationConstant ||
               interpolation == NFCurveKey::InterpolationLinear) {
        previous.SetData(NFCurveKey::NextLeftSlot, static_cast<float>(param));
    }
    if (key != nullptr && key->IsCubic() && key->GetTangentMode() == NFCurveKey::TangentUser) {
        SetRightAutoParam(index, param);
    }
    Fire(NFCurveEvent::KeysChanged, index);
}

// Adds x to the stored slope. Other modes are passed over, because their RightSlot does not hold a
// slope and a sum would have no meaning; the event fires either way.
void NFCurve::AddRightDerivative(int index, double x) {
    if (!IsKeyIndex(index)) {
        return;
    }
    NFCurveKey& key = KeyAt(index);
    if (index < keyCount - 1 && key.IsCubicUser()) {
        key.SetData(NFCurveKey::RightSlot, static_cast<float>(key.GetData(NFCurveKey::RightSlot) + x));
    }
    ResetEvaluationCache();
    Fire(NFCurveEvent::KeysChanged, index);
}

void NFCurve::AddLeftDerivative(int index, double x) {
    if (!IsKeyIndex(index)) {
        return;
    }
    if (index > 0 && KeyAt(index - 1).IsCubicUser()) {
        NFCurveKey& previous = KeyAt(index - 1);
        previous.SetData(NFCurveKey::NextLeftSlot,
                         static_cast<float>(previous.GetData(NFCurveKey::NextLeftSlot) + x));
    }
    ResetEvaluationCache();
    Fire(NFCurveEvent::KeysChanged, index);
}

void NFCurve::ScaleTangents(int index, double factor) {
    if (!IsKeyIndex(index)) {
        return;
    }
    // Keys with neither the user nor the break bit are left untouched and fire no event.
    if ((KeyAt(index).GetTangentMode() & (NFCurveKey::TangentUser | NFCurveKey::TangentBreak)) == 0) {
        return;
    }
    // Both setters check the index themselves, so on an end key at most one of these calls writes
    // anything.
    SetRightDerivative(index, GetRightDerivative(index) * factor);
    SetLeftDerivative(index, factor * GetLeftDerivative(index));
}

// ---- Weights and velocities ----

int NFCurve::SideHolder(int index, bool left) const {
    int first = left ? 1 : 0;
    if (index < first || index >= keyCount - 1 + first) {
        return -1;
    }
    return index - first;
}

bool NFCurve::IsRightWeighted(int index) const {
    if (SideHolder(index, false) < 0) {
        return false;
    }
    const NFCurveKey& key = KeyAt(index);
    return RightBitCounts(key, key.GetWeightedMode() & NFCurveKey::WeightedRight);
}

bool NFCurve::IsLeftWeighted(int index) const {
    if (SideHolder(index, true) < 0) {
        return false;
    }
    // A TCB key's weight bytes hold its bias, so it holds no weight whatever its flag says.
    const NFCurveKey& holder = KeyAt(index - 1);
    return !holder.IsCubicTCB() && (holder.GetWeightedMode() & NFCurveKey::WeightedNextLeft) != 0;
}

// The slot is read only while the side counts as weighted; otherwise the default is returned,
// whatever number the slot still contains.
float NFCurve::GetRightWeight(int index) const {
    return IsRightWeighted(index) ? KeyAt(index).GetData(NFCurveKey::RightWeight) : NFCurveKey::DefaultWeight;
}

float NFCurve::GetLeftWeight(int index) const {
    return IsLeftWeighted(index) ? KeyAt(index - 1).GetData(NFCurveKey::NextLeftWeight)
                                 : NFCurveKey::DefaultWeight;
}

void NFCurve::SetSideWeight(int index, bool left, float weight) {
    int holder = SideHolder(index, left);
    if (holder < 0) {
        return;
    }
    // The weight bytes of a TCB key hold its bias: no weight is written over them.
    NFCurveKey& key = KeyAt(holder);
    if (key.IsCubic() && !key.IsCubicTCB()) {
        const SideSlots& slots = SlotsOf(left);
        // Setting a weight also switches the side to weighted, as the getter would otherwise go on
        // returning the default. The second argument limits the change to this side's bit.
        key.SetWeightedMode(slots.weightedBit, slots.weightedBit);
        key.SetData(slots.weightSlot, weight);
        ResetEvaluationCache();
    }
    Fire(NFCurveEvent::KeysChanged, index);
}

void NFCurve::SetSideWeightedMode(int index, bool left, bool on) {
    int holder = SideHolder(index, left);
    if (holder < 0) {
        return;
    }
    NFCurveKey& key = KeyAt(holder);
    if (key.IsCubic()) {
        int bit = SlotsOf(left).weightedBit;
        // Passing 0 with the bit as mask clears this side's flag and leaves the other side's
        // alone. The stored weight stays in its slot.
        key.SetWeightedMode(on ? bit : 0, bit);
        ResetEvaluationCache();
    }
    Fire(NFCurveEvent::KeysChanged, index);
}

void NFCurve::SetSideVelocity(int index, bool left, float velocity) {
    int holder = SideHolder(index, left);
    if (holder < 0) {
        return;
    }
    NFCurveKey& key = KeyAt(holder);
    if (key.IsCubic()) {
        const SideSlots& slots = SlotsOf(left);
        // As with weights, storing a velocity turns its flag on, so that the getter returns it
        // instead of 0.
        key.SetVelocityMode(slots.velocityBit, slots.velocityBit);
        key.SetData(slots.velocitySlot, velocity);
    }
    Fire(NFCurveEvent::KeysChanged, index);
}

void NFCurve::SetSideVelocityMode(int index, bool left, bool on) {
    int holder = SideHolder(index, left);
    if (holder < 0) {
        return;
    }
    NFCurveKey& key = KeyAt(holder);
    if (key.IsCubic()) {
        int bit = SlotsOf(left).velocityBit;
        key.SetVelocityMode(on ? bit : 0, bit);
    }
    Fire(NFCurveEvent::KeysChanged, index);
}

void NFCurve::SetRightWeight(int index, float weight) {
    SetSideWeight(index, false, weight);
}

void NFCurve::SetLeftWeight(int index, float weight) {
    SetSideWeight(index, true, weight);
}

void NFCurve::SetRightWeightedMode(int index, bool on) {
    SetSideWeightedMode(index, false, on);
}

void NFCurve::SetLeftWeightedMode(int index, bool on) {
    SetSideWeightedMode(index, true, on);
}

bool NFCurve::IsRightVelocity(int index) const {
    if (SideHolder(index, false) < 0) {
        return false;
    }
    const NFCurveKey& key = KeyAt(index);
    return RightBitCounts(key, key.GetVelocityMode() & NFCurveKey::VelocityRight);
}

bool NFCurve::IsLeftVelocity(int index) const {
    if (SideHolder(index, true) < 0) {
        return false;
    }
    return (KeyAt(index - 1).GetVelocityMode() & NFCurveKey::VelocityNextLeft) != 0;
}

float NFCurve::GetRightVelocity(int index) const {
    return IsRightVelocity(index) ? KeyAt(index).GetData(NFCurveKey::RightVelocity) : 0.0f;
}

float NFCurve::GetLeftVelocity(int index) const {
    return IsLeftVelocity(index) ? KeyAt(index - 1).GetData(NFCurveKey::NextLeftVelocity) : 0.0f;
}

void NFCurve::SetRightVelocity(int index, float velocity) {
    SetSideVelocity(index, false, velocity);
}

void NFCurve::SetLeftVelocity(int index, float velocity) {
    SetSideVelocity(index, true, velocity);
}

void NFCurve::SetRightVelocityMode(int index, bool on) {
    SetSideVelocityMode(index, false, on);
}

void NFCurve::SetLeftVelocityMode(int index, bool on) {
    SetSideVelocityMode(index, true, on);
}

// ---- Tangent records ----

NFCurveTangentInfo NFCurve::GetRightTangentInfo(int index) const {
    NFCurveTangentInfo info;
    info.derivative = static_cast<float>(GetRightDerivative(index));
    info.weight = GetRightWeight(index);
    info.weighted = IsRightWeighted(index);
    info.velocity = GetRightVelocity(index);
    info.velocityMode = IsRightVelocity(index);
    info.autoParam = static_cast<float>(GetRightAutoParam(index));
    return info;
}

NFCurveTangentInfo NFCurve::GetLeftTangentInfo(int index) const {
    NFCurveTangentInfo info;
    info.derivative = static_cast<float>(GetLeftDerivative(index));
    info.weight = GetLeftWeight(index);
    info.weighted = IsLeftWeighted(index);
    info.velocity = GetLeftVelocity(index);
    info.velocityMode = IsLeftVelocity(index);
    info.autoParam = static_cast<float>(GetLeftAutoParam(index));
    return info;
}

void NFCurve::SetLeftTangentInfo(int index, const NFCurveTangentInfo& info) {
    if (index <= 0 || index >= keyCount) {
        return;
    }
    // The value must be set before its mode, because setting a weight or velocity turns the flag
    // on. In the reverse order a record with weighted false would leave the side weighted.
    SetLeftWeight(index, info.weight);
    SetLeftWeightedMode(index, info.weighted);
    SetLeftVelocity(index, info.velocity);
    SetLeftVelocityMode(index, info.velocityMode);
    const NFCurveKey& key = KeyAt(index);
    const NFCurveKey& previous = KeyAt(index - 1);
    // True when the slot is read as a parameter: the key's own mode decides if it is cubic,
    // otherwise the previous key's. Passing the parameter then avoids a conversion through a slope
    // that depends on the neighbouring keys.
    if ((key.IsCubic() && HasAutoTangentBit(key)) ||
        (!key.IsCubic() && previous.IsCubic() && HasAutoTangentBit(previous))) {
        SetLeftAutoParam(index, info.autoParam);
    } else {
        SetLeftDerivative(index, info.derivative);
    }
}

void NFCurve::SetRightTangentInfo(int index, const NFCurveTangentInfo& info) {
    if (!IsKeyIndex(index)) {
        return;
    }
    if (index < keyCount - 1) {
        // Same order as on the left side: values first, then the flags, so the record's flags are
        // the ones that remain.
        SetRightWeight(index, info.weight);
        SetRightWeightedMode(index, info.weighted);
        SetRightVelocity(index, info.velocity);
        SetRightVelocityMode(index, info.velocityMode);
        const NFCurveKey& key = KeyAt(index);
        if (key.IsCubic() && HasAutoTangentBit(key)) {
            SetRightAutoParam(index, info.autoParam);
        } else {
            SetRightDerivative(index, info.derivative);
        }
        return;
    }
    // The last key has no right segment, so weight and velocity have no holder. Just the automatic
    // parameter is kept, and for other tangent kinds the record is ignored.
    NFCurveKey& key = KeyAt(index);
    if (key.IsCubic() && HasAutoTangentBit(key)) {
        key.SetData(NFCurveKey::RightSlot, info.autoParam);
    }
}

} // namespace zyn
