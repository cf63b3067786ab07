// NFCurveNode: operations on the keys of every channel at once (counts, spans, keys at a time, adding and
// removing keys, range copies) and the Euler continuity rules they use.
#include "animation/fcurvenode.h"

#include "foundation/memoryrefusal.h"
#include "foundation/rotationorder.h"

#include <cmath>
#include <new>
#include <vector>

namespace zyn {

namespace {

// Calls visit with the curve of the node and of each descendant that the mask enables, in tree order: a
// child's mask is the remainder of its parent's from the child's position.
template <class Visit>
void VisitMaskedCurves(const NFCurveNode* node, NChannelMask mask, const Visit& visit) {
    // The node's own curve answers to position 0 of its mask. Child 2 of a node receives
    // mask.From(2) and tests position 0 of that, which is position 2 of the parent's mask. The
    // descent itself does not depend on the mask.
    if (NFCurve* curve = node->FCurveGet(); curve != nullptr && mask.IsEnabled(0)) {
        visit(curve);
    }
    for (int i = 0; i < node->GetChildCount(); ++i) {
        if (const NFCurveNode* child = node->GetChild(i)) {
            VisitMaskedCurves(child, mask.From(i), visit);
        }
    }
}

// Integer part of x, plus one when the fraction is above the limit, minus one when below its negative.
double RoundWithLimit(double x, double limit) {
    // std::trunc rounds toward zero, so the fraction keeps the sign of x. With a limit of 0.5,
    // -0.7 gives -1, while exactly 1.5 gives 1, because a fraction equal to the limit adds
    // nothing.
    double whole = std::trunc(x);
    double fraction = x - whole;
    if (fraction > limit) {
        whole += 1.0;
    } else if (fraction < -limit) {
        whole -= 1.0;
    }
    return whole;
}

// The key index at a time within the tolerance (in key positions); -1 when there is none.
int KeyIndexAt(const NFCurve* curve, NTime time, int* hint, double tolerance) {
    // The position is fractional between keys. On an empty curve count - 1 is -1, so any position
    // fails one of the two range tests. NaN needs its own test because both comparisons are false
    // for it.
    double p = curve->KeyFind(time, hint);
    int count = curve->KeyGetCount();
    if (std::isnan(p) || p < 0.0 || p > count - 1) {
        return -1;
    }
    double nearest = std::round(p);
    // Zero tolerance needs its own branch, since the strict comparison would reject even an exact
    // hit. With tolerance 0.01 a position of 1.995 yields key 2, and 1.98 yields -1.
    if (tolerance == 0.0 ? nearest != p : !(std::fabs(nearest - p) < tolerance)) {
        return -1;
    }
    return static_cast<int>(nearest);
}

} // namespace

// ---- Counting and spans ----

int NFCurveNode::KeyCount(bool includeLayers) const {
    // Children are counted without their own layers, while each further layer of this node counts
    // its own children. Three channels of 4 keys plus one layer with three channels of 2 keys give
    // 12 without layers and 18 with them.
    int count = curve != nullptr ? curve->KeyGetCount() : 0;
    for (int i = 0; i < GetChildCount(); ++i) {
        if (const NFCurveNode* child = GetChild(i)) {
            count += child->KeyCount(false);
        }
    }
    if (includeLayers && nextLayer != nullptr) {
        count += nextLayer->KeyCount(true);
    }
    return count;
}

int NFCurveNode::KeyCountOfChannel(int index) const {
    int count = 0;
    for (const NFCurveNode* layer = this; layer != nullptr; layer = layer->nextLayer) {
        if (const NFCurveNode* child = layer->GetChild(index)) {
            count += child->KeyCount(false);
        }
    }
    return count;
}

// key and found accumulate over the recursion: key is compared only once found is true, so a fresh
// search starts with found false. The comparison is strict, so among keys at equal times the one
// met first stays. Taking key 0 relies on each curve holding its keys in time order.
void NFCurveNode::FirstKey(NFCurveKey& key, bool& found, bool includeLayers) const {
    if (curve != nullptr && curve->KeyGetCount() > 0) {
        const NFCurveKey& first = curve->KeyAt(0);
        if (!found || first.GetTime() < key.GetTime()) {
            key = first;
            found = true;
        }
    }
    if (includeLayers && nextLayer != nullptr) {
        nextLayer->FirstKey(key, found, true);
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        if (const NFCurveNode* child = GetChild(i)) {
            child->FirstKey(key, found, includeLayers);
        }
    }
}

void NFCurveNode::LastKey(NFCurveKey& key, bool& found, bool includeLayers) const {
    if (curve != nullptr && curve->KeyGetCount() > 0) {
        const NFCurveKey& last = curve->KeyAt(curve->KeyGetCount() - 1);
        if (!found || last.GetTime() > key.GetTime()) {
            key = last;
            found = true;
        }
    }
    if (includeLayers && nextLayer != nullptr) {
        nextLayer->LastKey(key, found, true);
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        if (const NFCurveNode* child = GetChild(i)) {
            child->LastKey(key, found, includeLayers);
        }
    }
}

// first and last are widened but never reset, so the caller must seed them. GetAnimationInterval
// and GetKeyInterval start from an inverted span, NTime::Infinite down to TimeLineStart, so that
// the keys alone decide both ends.
bool NFCurveNode::KeySpan(NTime& first, NTime& last) const {
    bool any = false;
    for (const NFCurveNode* layer = this; layer != nullptr; layer = layer->nextLayer) {
        const NFCurve* own = layer->curve;
        if (own != nullptr && own->KeyGetCount() > 0) {
            NTime start = own->KeyAt(0).GetTime();
            NTime stop = own->KeyAt(own->KeyGetCount() - 1).GetTime();
            first = start < first ? start : first;
            last = stop > last ? stop : last;
            any = true;
        }
        for (int i = 0; i < layer->GetChildCount(); ++i) {
            if (const NFCurveNode* child = layer->GetChild(i)) {
                // The recursive call stands left of the ||; the other way round, the first channel
                // with keys would keep the rest from being measured.
                any = child->KeySpan(first, last) || any;
            }
        }
    }
    return any;
}

// Extends the caller's interval and leaves it alone when there are no keys: 2 to 5 with keys from
// 3 to 9 becomes 2 to 9.
bool NFCurveNode::GetAnimationInterval(NTime& start, NTime& stop) const {
    NTime first = NTime::Infinite;
    NTime last = NFCurve::TimeLineStart;
    if (!KeySpan(first, last)) {
        return false;
    }
    start = first < start ? first : start;
    stop = last > stop ? last : stop;
    return true;
}

// Discards what the caller passed in. Without keys the inverted seeds remain, with start at
// Infinite and stop at TimeLineStart.
void NFCurveNode::GetKeyInterval(NTime& start, NTime& stop) const {
    start = NTime::Infinite;
    stop = NFCurve::TimeLineStart;
    KeySpan(start, stop);
}

void NFCurveNode::PreviousKeyTime(NTime& out, NTime time, NChannelMask mask) const {
    bool found = false;
    NTime best;
    VisitMaskedCurves(this, mask, [&](const NFCurve* own) {
        if (own->KeyGetCount() == 0) {
            return;
        }
        // Stepping back by 1e-6 before the floor makes the key strictly earlier than the time:
        // exactly on key 3 the position becomes 2.999999 and yields key 2, while 3.4 yields key 3.
        // On key 0 the index is -1 and the curve offers no candidate.
        double index = std::floor(own->KeyFind(time) - 1e-6);
        if (index >= 0.0 && index <= own->KeyGetCount() - 1) {
            NTime candidate = own->KeyAt(static_cast<int>(index)).GetTime();
            if (!found || candidate > best) {
                best = candidate;
                found = true;
            }
        }
    });
    out = found ? best : time;
}

void NFCurveNode::NextKeyTime(NTime& out, NTime time, NChannelMask mask) const {
    bool found = false;
    NTime best;
    VisitMaskedCurves(this, mask, [&](const NFCurve* own) {
        if (own->KeyGetCount() == 0) {
            return;
        }
        // The same margin in the other direction: position 3 yields key 4, and so does 3.4. On the
        // last key the index passes the end and the curve is left out.
        double index = std::ceil(own->KeyFind(time) + 1e-6);
        if (index >= 0.0 && index <= own->KeyGetCount() - 1) {
            NTime candidate = own->KeyAt(static_cast<int>(index)).GetTime();
            if (!found || candidate < best) {
                best = candidate;
                found = true;
            }
        }
    });
    out = found ? best : time;
}

// Returns 2 when every enabled curve has a key at the time, 1 when only some have and 0 when none
// has. If the mask enables no curve, both counts are 0 and the result is 2.
int NFCurveNode::KeysAtTime(NTime time, int* hint, NChannelMask mask, double tolerance) const {
    int counted = 0;
    int keyed = 0;
    VisitMaskedCurves(this, mask, [&](NFCurve* own) {
        ++counted;
        if (KeyIndexAt(own, time, hint, tolerance) >= 0) {
            ++keyed;
        }
    });
    if (keyed == counted) {
        return 2;
    }
    return keyed > 0 ? 1 : 0;
}

// ---- Changing keys ----

int NFCurveNode::AddKeysAtTime(NTime time, const double* values) {
    // values holds one number per curve in tree order, the node's own curve first. Each call
    // returns how many it used, so the next child starts where the last one ended: three leaf
    // channels read values[0], values[1] and values[2], and the result is 3.
    int used = 0;
    if (curve != nullptr) {
        NFCurveKey key;
        key.Set(time, static_cast<float>(values[used++]), NFCurveKey::InterpolationCubic,
                NFCurveKey::TangentAuto);
        curve->KeyAdd(time, key);
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        if (NFCurveNode* child = GetChild(i)) {
            used += child->AddKeysAtTime(time, values + used);
        }
    }
    return used;
}

int NFCurveNode::AppendKeysAtTime(NTime time, const double* values, bool makeContinuous) {
    double continuous[3];
    // MakeContinuous writes nothing for a node that has a curve or lacks three children, so these
    // tests must pass before values may point at the buffer. The children are then called without
    // the flag, as the triple is already continuous as a whole.
    if (makeContinuous && curve == nullptr && GetChildCount() == 3 && GetCurveCount() == 3) {
        MakeContinuous(continuous, values, time);
        values = continuous;
    }
    int used = 0;
    if (curve != nullptr) {
        curve->KeyAppend(time, static_cast<float>(values[used++]));
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        if (NFCurveNode* child = GetChild(i)) {
            used += child->AppendKeysAtTime(time, values + used, false);
        }
    }
    return used;
}

bool NFCurveNode::RemoveKeysAtTime(NTime time, NChannelMask mask, double tolerance) {
    bool removed = false;
    if (curve != nullptr && mask.IsEnabled(0)) {
        int index = KeyIndexAt(curve, time, nullptr, tolerance);
        if (index >= 0) {
            removed = curve->KeyRemove(index) == 0;
        }
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        NFCurveNode* child = GetChild(i);
        // A child is entered only if its own position in the mask is enabled. Its call stands left
        // of the || so that an earlier removal does not cut off later channels.
        if (child != nullptr && mask.IsEnabled(i)) {
            removed = child->RemoveKeysAtTime(time, mask.From(i), tolerance) || removed;
        }
    }
    if (removed) {
        NFCurveNode* owner = parent != nullptr ? parent->baseLayer : baseLayer;
        owner->ClearCandidate(0, true);
    }
    return removed;
}

// ---- Copies ----

NFCurveNode* NFCurveNode::CloneRange(NTime start, NTime stop) const {
    // Copies this node without its layers, but its children with theirs, through
    // CloneRangeWithLayers. Null means the node itself could not be allocated; a child that fails
    // is left out and the copy goes on.
    NFCurveNode* node = NewOrNoteRefusal<NFCurveNode>(
        GetName(), GetUserName().IsValid() ? static_cast<const char*>(GetUserName()) : nullptr, GetDataType(),
        layerType, layerId);
    if (node == nullptr) {
        return nullptr;
    }
    node->specificMethod = specificMethod;
    node->totalMethod = totalMethod;
    if (extras != nullptr && extras->candidate) {
        // Without memory for the values the copy holds no total.
        if (Candidate* record = node->GetCandidate()) {
            record->candidateTime = GetCandidateTime();
            for (int i = 0; i < CacheSize; ++i) {
                record->candidateValues[i] = GetCandidateValues()[i];
            }
        } else {
            node->totalMethod = CandidateNone;
        }
    }
    if (curve != nullptr) {
        node->FCurveSet(curve->Clone(start, stop), true);
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        const NFCurveNode* child = GetChild(i);
        if (child == nullptr) {
            continue;
        }
        NFCurveNode* copy = child->CloneRangeWithLayers(start, stop);
        if (copy != nullptr && node->AddChild(copy) < 0) {
            Destroy(copy);
        }
    }
    return node;
}

NFCurveNode* NFCurveNode::CloneRangeWithLayers(NTime start, NTime stop) const {
    NFCurveNode* node = CloneRange(start, stop);
    if (node == nullptr || nextLayer == nullptr) {
        return node;
    }
    // The first layer is created ahead of CopyLayers so that it can take the original's flags.
    // CopyLayers then finds the wanted id in place and goes straight to copying the contents; if
    // the creation failed, it tries to make the layer itself.
    NFCurveNode* layer = node->CreateLayerAfter(nextLayer->layerId, true);
    if (layer != nullptr) {
        layer->flags = nextLayer->flags;
    }
    node->CopyLayers(const_cast<NFCurveNode*>(this), false);
    return node;
}

// ---- Euler continuity ----

const int* NFCurveNode::RotationAxes(int order) {
    return NRotationOrder(order).GetAxes();
}

double NFCurveNode::WrapNear(double angle, double reference) {
    // Less than half a turn apart, the quotient lies within -0.5..0.5 and rounds to a zero turn: a non-zero
    // angle plus a signed zero is the angle itself. A zero angle takes the sum, which decides its sign.
    if (std::fabs(reference - angle) < 180.0 && angle != 0.0) {
        return angle;
    }
    // Adds the number of whole turns that brings the angle nearest to the reference: 10 near 350
    // has the quotient 340 / 360 = 0.94, one turn, and becomes 370. A quotient of exactly 0.5, as
    // for 10 near 190, adds none.
    return angle + 360.0 * RoundWithLimit((reference - angle) / 360.0, 0.5);
}

namespace {

// Angles of moderate size, each less than 45 degrees from its reference: the flipped solution lies at least
// 135 degrees from the reference on the first and third axes whatever turns it takes (its distance at least
// 2 x 135^2, the direct one's below 3 x 45^2, rounding far below the gap), so the direct one is chosen.
bool DirectEulerSolutionNearest(const double* s, const double* reference) {
    for (int c = 0; c < 3; ++c) {
        if (!(std::fabs(reference[c] - s[c]) < 45.0 && std::fabs(s[c]) < 1e6 &&
              std::fabs(reference[c]) < 1e6)) {
            return false;
        }
    }
    return true;
}

} // namespace

// a and r are indexed by channel, but x is filled in axis order, so x[1] is the middle angle. For
// three different axes, (i + 180, 180 - j, k + 180) is the same rotation as (i, j, k), and the
// nearer one is taken. Near (0, 80, 0), the angles (180, 100, 180) have the flipped form (360, 80,
// 360), which wraps to (0, 80, 0) and wins.
bool NFCurveNode::ChooseEulerSolution(double* x, const double* a, const double* r, const int* axes) {
    int i = axes[0];
    int j = axes[1];
    int k = axes[2];
    double s1[3] = {a[i], a[j], a[k]};
    double reference[3] = {r[i], r[j], r[k]};
    bool flipped = false;
    if (DirectEulerSolutionNearest(s1, reference)) {
        // Within half a turn of the reference a non-zero angle wraps to itself.
        for (int c = 0; c < 3; ++c) {
            x[c] = s1[c] != 0.0 ? s1[c] : WrapNear(s1[c], reference[c]);
        }
    } else {
        double s2[3] = {a[i] + 180.0, 180.0 - a[j], a[k] + 180.0};
        double d1 = 0.0;
        double d2 = 0.0;
        for (int c = 0; c < 3; ++c) {
            // Both solutions are wrapped before they are measured, otherwise whole turns would
            // count as distance.
            s1[c] = WrapNear(s1[c], reference[c]);
            s2[c] = WrapNear(s2[c], reference[c]);
            d1 += (s1[c] - reference[c]) * (s1[c] - reference[c]);
            d2 += (s2[c] - reference[c]) * (s2[c] - reference[c]);
        }
        flipped = !(d1 < d2);
        const double* chosen = flipped ? s2 : s1;
        for (int c = 0; c < 3; ++c) {
            x[c] = chosen[c];
        }
    }
    // Gimbal share: at a middle angle of 90 or 270 degrees the first and third angles trade freely, so both
    // move toward the reference by the same amount.
    double m = 0.0;
    // m is the middle angle brought into one turn, so that -270 is recognised as 90 and -90 as
    // 270.
    if (std::fabs(x[1]) < 360.0) {
        // fmod is exact: within one turn the inner one gives x[1] itself, and the outer one of a sum below
        // 720 the sum, less one turn from 360 on (a difference exact by Sterbenz's lemma).
        const double y = x[1] + 360.0;
        m = y < 360.0 ? y : y < 720.0 ? y - 360.0 : std::fmod(y, 360.0);
    } else {
        m = std::fmod(std::fmod(x[1], 360.0) + 360.0, 360.0);
    }
    if (std::fabs(m - 90.0) <= 1e-6) {
        // Adding the mean of the two differences to both angles keeps x[0] - x[2]: from (30, 90,
        // 10) toward (50, 90, 40), c is (30 + 20) / 2 = 25 and the result is (55, 90, 35), still
        // 20 apart.
        double c = ((reference[2] - x[2]) + (reference[0] - x[0])) / 2.0;
        x[0] += c;
        x[2] += c;
    } else if (std::fabs(m - 270.0) <= 1e-6) {
        // Here the sum stays instead: from (30, 270, 10) toward (50, 270, 0), c is (20 + 10) / 2 =
        // 15 and the result is (45, 270, -5), the sum still 40.
        double c = ((reference[0] - x[0]) - (reference[2] - x[2])) / 2.0;
        x[0] += c;
        x[2] -= c;
    }
    return flipped;
}

bool NFCurveNode::EulerContinuity(double* out, const double* angles, const double* reference,
                                  const int* axes) {
    // The result is collected in x first because out and angles may be the same array, as they are
    // when ContinueAngles calls.
    double x[3];
    bool flipped = ChooseEulerSolution(x, angles, reference, axes);
    out[axes[0]] = x[0];
    out[axes[1]] = x[1];
    out[axes[2]] = x[2];
    return flipped;
}

void NFCurveNode::MakeContinuous(double* out, const double* angles, NTime time) const {
    if (curve != nullptr || GetChildCount() != 3) {
        return;
    }
    if (GetRotationOrder() == NRotationOrder::SphericXYZ) {
        out[0] = angles[0];
        out[1] = angles[1];
        out[2] = angles[2];
        return;
    }
    NTime previous;
    PreviousKeyTime(previous, time);
    double reference[3];
    for (int c = 0; c < 3; ++c) {
        // The three references are read at one shared time, even where a channel has no key there;
        // mixing times could give a triple the rotation never had.
        reference[c] = ChannelCurveValue(c, previous, nullptr);
        out[c] = angles[c];
    }
    ContinueAngles(out, reference, GetRotationOrder());
}

bool NFCurveNode::IsRepeatedAxisOrder(int order) {
    int code = NRotationOrder(order).GetCode();
    return code != NRotationOrder::SphericXYZ && (code & 1) != 0;
}

void NFCurveNode::ContinueAngles(double* angles, const double* reference, int order) {
    int code = NRotationOrder(order).GetCode();
    if (code == NRotationOrder::SphericXYZ) {
        return;
    }
    // The flip that mirrors the middle angle about 90 degrees keeps the rotation only for three
    // different axes, so these orders are just shifted by whole turns, channel by channel.
    if (IsRepeatedAxisOrder(code)) {
        for (int c = 0; c < 3; ++c) {
            angles[c] = WrapNear(angles[c], reference[c]);
        }
        return;
    }
    EulerContinuity(angles, angles, reference, RotationAxes(code));
}

// Finds constants that carry the angles s next to c. A channel becomes s + offset, except that
// after a flip the middle axis becomes offset - s. For s = (180, 100, 180) and c = (0, 80, 0) on
// axes 0, 1, 2 the offsets are (-180, 180, -180), giving (0, 80, 0). Only the flip decision is
// taken from ChooseEulerSolution; its angles are dropped.
bool NFCurveNode::EulerOffset(double* offsets, const double* s, const double* c) const {
    double a[3] = {s[0], s[1], s[2]};
    bool flipped = false;
    const int* axes = RotationAxes(GetRotationOrder());
    if (GetRotationOrder() != NRotationOrder::SphericXYZ && !IsRepeatedAxisOrder(GetRotationOrder())) {
        double x[3];
        flipped = ChooseEulerSolution(x, s, c, axes);
        if (flipped) {
            // The flip on the order's axes: first and third turned half a turn, the middle mirrored.
            a[axes[0]] = s[axes[0]] + 180.0;
            a[axes[1]] = 180.0 - s[axes[1]];
            a[axes[2]] = s[axes[2]] + 180.0;
        }
    }
    for (int n = 0; n < 3; ++n) {
        // The limit lies just above a half, so a half-turn difference that rounding pushed
        // slightly over adds no extra turn.
        offsets[n] = 360.0 * RoundWithLimit((c[n] - a[n]) / 360.0, 0.5000000000000002);
        if (flipped) {
            offsets[n] += 180.0;
        }
    }
    return flipped;
}

// ---- Range operations over the channels ----

void NFCurveNode::KeyRemoveBetween(NTime start, NTime stop) {
    if (curve != nullptr) {
        curve->KeyRemoveBetween(start, stop);
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        if (NFCurveNode* child = GetChild(i)) {
            child->KeyRemoveBetween(start, stop);
        }
    }
}

void NFCurveNode::KeyAddFromCandidates(int* hint, int id, NChannelMask mask, int interpolation,
                                       int tangentMode, bool tangentBreak, bool fullReplace, NTime time,
                                       double tolerance) {
    NFCurveNode* layer = FindLayer(ResolveLayerId(id));
    if (layer == nullptr) {
        return;
    }
    // A lambda cannot name itself in its own body, so it receives itself as self. The return type
    // is spelled out because the recursive call needs it before it could be deduced.
    auto visit = [&](NFCurveNode* node, NChannelMask nodeMask, auto& self) -> void {
        if (node->curve != nullptr && nodeMask.IsEnabled(0)) {
            node->curve->InsertAtCachedTime(hint, interpolation, tangentMode, tangentBreak, fullReplace, time,
                                            tolerance);
        }
        for (int i = 0; i < node->GetChildCount(); ++i) {
            if (NFCurveNode* child = node->GetChild(i)) {
                self(child, nodeMask.From(i), self);
            }
        }
    };
    visit(layer, mask, visit);
}

void NFCurveNode::ReplaceRange(const NFCurveNode* from, NTime start, NTime stop, bool keepSpan,
                               bool fixEnds) {
    if (from == nullptr || from == this) {
        return;
    }
    auto channelCurve = [](const NFCurveNode* node, int index) -> NFCurve* {
        const NFCurveNode* child = node->GetChild(index);
        return child != nullptr ? child->curve : nullptr;
    };

    if (IsRotationShape()) {
        // r becomes the furthest key position of start on the three channels. Above 0, some
        // channel has a key before start that the incoming angles must join on to; otherwise the
        // offsets stay 0 and no flip is applied.
        double r = -1.0;
        for (int c = 0; c < 3; ++c) {
            if (const NFCurve* own = channelCurve(this, c)) {
                double position = own->KeyFind(start);
                r = position > r ? position : r;
            }
        }
        double c0[3];
        double c1[3];
        double s0[3];
        double s1[3];
        for (int c = 0; c < 3; ++c) {
            // Both ends are sampled before any curve is changed, because the replacement below
            // alters what this node yields.
            c0[c] = ChannelCurveValue(c, start, nullptr);
            c1[c] = ChannelCurveValue(c, stop, nullptr);
            s0[c] = from->ChannelCurveValue(c, start, nullptr);
            s1[c] = from->ChannelCurveValue(c, stop, nullptr);
        }
        // The flip mirrors the middle axis of the rotation order.
        int middle = RotationAxes(GetRotationOrder())[1];
        double in[3] = {0.0, 0.0, 0.0};
        bool flipIn = false;
        if (r > 0.0) {
            flipIn = EulerOffset(in, s0, c0);
            for (int c = 0; c < 3; ++c) {
                // The end of the incoming range gets the same shift as the range itself, because
                // the offset for what follows is measured against the moved end.
                s1[c] = (c == middle && flipIn) ? in[c] - s1[c] : s1[c] + in[c];
            }
        }
        double after[3];
        // The roles are swapped: the node's own later angles are moved to follow the incoming
        // ones. If the shifted range ends at 370 and the own angle at stop is 20, the offset is
        // 360 and the later part continues from 380.
        bool flipAfter = EulerOffset(after, c1, s1);
        for (int c = 0; c < 3; ++c) {
            NFCurve* own = channelCurve(this, c);
            const NFCurve* other = channelCurve(from, c);
            if (own == nullptr || other == nullptr) {
                continue;
            }
            bool mirrored = c == middle;
            own->ReplaceWithOffset(*other, start, stop, static_cast<float>(in[c]),
                                   static_cast<float>(after[c]), mirrored && flipIn, mirrored && flipAfter,
                                   keepSpan, fixEnds);
        }
        return;
    }

    if (IsQuaternionShape()) {
        if (from->GetChildCount() != GetChildCount()) {
            return;
        }
        double q0[4];
        double q1[4];
        for (int c = 0; c < 4; ++c) {
            q0[c] = ChannelCurveValue(c, start, nullptr);
            q1[c] = ChannelCurveValue(c, stop, nullptr);
        }
        // ReplaceScaled gets the length of this node's own quaternion at each end of the range;
        // values (0, 0, 0, 2) at start give 2.
        double length0 = std::sqrt(q0[0] * q0[0] + q0[1] * q0[1] + q0[2] * q0[2] + q0[3] * q0[3]);
        double length1 = std::sqrt(q1[0] * q1[0] + q1[1] * q1[1] + q1[2] * q1[2] + q1[3] * q1[3]);
        for (int c = 0; c < 4; ++c) {
            NFCurve* own = channelCurve(this, c);
            const NFCurve* other = channelCurve(from, c);
            if (own != nullptr && other != nullptr) {
                own->ReplaceScaled(*other, start, stop, static_cast<float>(length0),
                                   static_cast<float>(length1), keepSpan, fixEnds);
            }
        }
        return;
    }

    if (curve != nullptr && from->curve != nullptr) {
        curve->Replace(*from->curve, start, stop, keepSpan, fixEnds);
    }
    // The node's own curve has already been handled; differing child counts only keep the channels
    // from being paired by index.
    if (from->GetChildCount() != GetChildCount()) {
        return;
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        NFCurveNode* child = GetChild(i);
        const NFCurveNode* other = from->GetChild(i);
        if (child != nullptr && other != nullptr) {
            child->ReplaceRange(other, start, stop, keepSpan, fixEnds);
        }
    }
}

} // namespace zyn
