// The curve filter base: span, error object, default tests, key bounds of the span and the loops over
// arrays and curve-node trees.
#include "animation/fcurvefilter.h"

#include "animation/fcurvenode.h"

#include <cmath>

namespace zyn {

NFCurveFilter::NFCurveFilter(const char* filterName, const char* const* messages, int messageCount)
    : start(0), stop(0), name(filterName), error(messages, messageCount) {}

NFCurveFilter::~NFCurveFilter() = default;

bool NFCurveFilter::NeedApply(NFCurve&) {
    return true;
}

bool NFCurveFilter::NeedApply(NFCurve** curves, int count) {
    bool all = true;
    for (int i = 0; i < count; ++i) {
        // Each curve is tested even after one has answered false, and a null entry counts as false
        // without being dereferenced.
        if (curves[i] == nullptr || !NeedApply(*curves[i])) {
            all = false;
        }
    }
    return all;
}

bool NFCurveFilter::NeedApply(NFCurveNode& node, bool recursive) {
    bool all = true;
    if (recursive) {
        for (int i = 0; i < node.GetChildCount(); ++i) {
            NFCurveNode* child = node.GetChild(i);
            if (child != nullptr && !NeedApply(*child, recursive)) {
                all = false;
            }
        }
    }
    if (NFCurve* curve = node.FCurveGet()) {
        // Going through the array form lets a filter that overrides only that form decide for a
        // node's curve as well. A node without a curve leaves the answer as its children set it.
        if (!NeedApply(&curve, 1)) {
            all = false;
        }
    }
    return all;
}

void NFCurveFilter::Reset() {
    start = MinTime;
    stop = MaxTime;
}

void NFCurveFilter::FitProgress(NFCurve&, NFCurve&, int, int) {}

int NFCurveFilter::GetStartKey(const NFCurve& curve) const {
    int count = curve.KeyGetCount();
    if (count == 0) {
        return -1;
    }
    NTime first = curve.KeyAt(0).GetTime();
    // An early start, such as MinTime, is raised to the first key, so the search begins on the
    // curve.
    NTime t = start > first ? start : first;
    double x = curve.KeyFind(t);
    // One key of lead-in is kept. A start exactly on key 3 gives 3.0 and so 2; a start between
    // keys 3 and 4 also gives 2; on key 0 the result stays 0.
    double k = x - 1.0 > 0.0 ? x - 1.0 : 0.0;
    return static_cast<int>(k);
}

int NFCurveFilter::GetStopKey(const NFCurve& curve) const {
    int count = curve.KeyGetCount();
    if (count == 0) {
        return -1;
    }
    NTime last = curve.KeyAt(count - 1).GetTime();
    NTime t = stop < last ? stop : last;
    // The result works as an exclusive loop end: a stop on key 3, or between keys 3 and 4, gives
    // 4.
    double x = curve.KeyFind(t);
    // Before the first key the position is -0.5, which truncates to 0.
    return static_cast<int>(x) + 1;
}

bool NFCurveFilter::ApplyEach(NFCurve** curves, int count) {
    bool all = true;
    for (int i = 0; i < count; ++i) {
        // A failure does not end the loop, so the curves after it are still filtered.
        if (curves[i] == nullptr || !Apply(*curves[i])) {
            all = false;
        }
    }
    return all;
}

bool NFCurveFilter::ApplyRecursive(NFCurveNode& node, bool recursive) {
    bool all = true;
    if (recursive) {
        for (int i = 0; i < node.GetChildCount(); ++i) {
            NFCurveNode* child = node.GetChild(i);
            // Missing children are skipped without spoiling the result, unlike null entries in
            // ApplyEach.
            if (child != nullptr && !Apply(*child, recursive)) {
                all = false;
            }
        }
    }
    if (NFCurve* curve = node.FCurveGet()) {
        if (!Apply(*curve)) {
            all = false;
        }
    }
    return all;
}

}  // namespace zyn
