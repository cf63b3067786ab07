// Helpers shared by the curve filter tests: transform and rotation nodes built from key lists, key-by-key
// comparison of curves, random curves, and the one-key-at-a-time forms of the filters that batch their key
// insertions and removals (the results must agree exactly).
#pragma once

#include "animation/fcurvefilter.h"
#include "animation/fcurvefilterkeys.h"
#include "animation/fcurvefilterreduce.h"
#include "fcurvenodetesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

using namespace zyn;

namespace filtertesting {

using curvetesting::KeyShape;
using curvetesting::Seconds;
using nodetesting::MakeChannelNode;
using nodetesting::NodePtr;

// Lets CurvePtr release a curve through NFCurve::Destroy, the counterpart of NFCurve::Create,
// instead of plain delete.
struct CurveDeleter {
    void operator()(NFCurve* curve) const { NFCurve::Destroy(curve); }
};
using CurvePtr = std::unique_ptr<NFCurve, CurveDeleter>;

inline CurvePtr MakeCurve(std::initializer_list<KeyShape> keys, float defaultValue = 0.0f) {
    CurvePtr curve(NFCurve::Create());
    curve->SetValue(defaultValue);
    curvetesting::AddKeys(*curve, keys);
    return curve;
}

inline CurvePtr CopyOf(const NFCurve& curve) {
    CurvePtr copy(NFCurve::Create());
    copy->CopyFrom(curve, true);
    return copy;
}

inline std::vector<double> KeyTimes(const NFCurve& curve) {
    std::vector<double> times;
    for (int i = 0; i < curve.KeyGetCount(); ++i) {
        times.push_back(curve.KeyAt(i).GetTime().GetSecondDouble());
    }
    return times;
}

inline std::vector<float> KeyValues(const NFCurve& curve) {
    std::vector<float> values;
    for (int i = 0; i < curve.KeyGetCount(); ++i) {
        values.push_back(curve.KeyAt(i).GetValue());
    }
    return values;
}

// Same default value and the same key records byte for byte (selection and marks aside).
inline void ExpectSameKeys(const NFCurve& a, const NFCurve& b) {
    EXPECT_EQ(a.GetValue(), b.GetValue());
    // A fatal assertion leaves this helper but not the calling test; it keeps the loop from
    // reading past the end of the shorter curve.
    ASSERT_EQ(a.KeyGetCount(), b.KeyGetCount());
    for (int i = 0; i < a.KeyGetCount(); ++i) {
        // The keys are copied so that clearing the selection does not touch the curves being
        // compared.
        NFCurveKey x = a.KeyAt(i);
        NFCurveKey y = b.KeyAt(i);
        x.SetSelected(false);
        y.SetSelected(false);
        EXPECT_TRUE(x.IsIdentical(y))
            << "key " << i << " at " << x.GetTime().GetSecondDouble() << ": " << x.GetValue() << " / "
            << y.GetValue() << ", flags " << x.GetFlags() << " / " << y.GetFlags() << ", slots "
            << x.GetData(0) << " " << x.GetData(1) << " / " << y.GetData(0) << " " << y.GetData(1);
    }
}

// A transform node "Transform" with "T", "R" and "S" children, every channel a curve of the default.
inline NodePtr MakeTransformNode(double t = 0.0, double r = 0.0, double s = 1.0) {
    NodePtr node(NFCurveNode::Create("Transform", nullptr, NFCurveNode::LayerAdditive, 0));
    // release() gives up the child's smart pointer, so the parent node is left as its owner.
    node->AddChild(MakeChannelNode("T", "Lcl Translation", {t, t, t}).release());
    node->AddChild(MakeChannelNode("R", "Lcl Rotation", {r, r, r}).release());
    node->AddChild(MakeChannelNode("S", "Lcl Scaling", {s, s, s}).release());
    return node;
}

// Gives null when the path matches no node, so a caller that dereferences the result relies on the
// path being right.
inline NFCurve* Channel(NFCurveNode& node, const char* path) {
    NFCurveNode* found = node.Find(path);
    return found != nullptr ? found->FCurveGet() : nullptr;
}

// A rotation node "R" with the keys: one {seconds, x, y, z} per key.
inline NodePtr MakeRotationNode(const std::vector<std::vector<double>>& keys, int order = 0) {
    NodePtr node = MakeChannelNode("R", "Lcl Rotation", {0, 0, 0});
    node->SetRotationOrder(order);
    for (const std::vector<double>& key : keys) {
        for (int c = 0; c < 3; ++c) {
            // Every row needs four numbers. All three channels get a key at the same time, so with
            // distinct times index k means the same moment in X, Y and Z, which KeyAngles relies
            // on.
            curvetesting::AddKeys(*node->GetChild(c)->FCurveGet(),
                                  {{key[0], static_cast<float>(key[static_cast<std::size_t>(c) + 1])}});
        }
    }
    return node;
}

// The three channel values of key k.
inline std::vector<double> KeyAngles(NFCurveNode& node, int k) {
    std::vector<double> v(3);
    for (int c = 0; c < 3; ++c) {
        v[static_cast<std::size_t>(c)] = node.GetChild(c)->FCurveGet()->KeyAt(k).GetValue();
    }
    return v;
}

// A curve of n keys 1/30 s apart with random kinds, values from the generator.
inline CurvePtr RandomCurve(std::mt19937& random, int n, const std::function<float(int)>& value) {
    CurvePtr curve(NFCurve::Create());
    static const int kinds[][2] = {{NFCurveKey::InterpolationCubic, NFCurveKey::TangentAuto},
                                   {NFCurveKey::InterpolationCubic, NFCurveKey::TangentUser},
                                   {NFCurveKey::InterpolationCubic, NFCurveKey::TangentUserBroken},
                                   {NFCurveKey::InterpolationCubic, NFCurveKey::TangentAutoBroken},
                                   {NFCurveKey::InterpolationCubic, NFCurveKey::TangentTCB},
                                   {NFCurveKey::InterpolationLinear, 0},
                                   {NFCurveKey::InterpolationConstant, 0}};
    // The bounds are inclusive, so 0 to 6 covers the seven rows of kinds.
    std::uniform_int_distribution<int> kind(0, 6);
    std::uniform_real_distribution<float> slope(-2.0f, 2.0f);
    for (int i = 0; i < n; ++i) {
        const int* k = kinds[kind(random)];
        NFCurveKey key;
        NTime t = Seconds(i / 30.0);
        if (k[1] == NFCurveKey::TangentTCB) {
            key.SetTCB(t, value(i), 0.1f, 0.0f, -0.2f);
        } else if (k[1] == NFCurveKey::TangentUser) {
            // Drawn once and passed for both sides, so this kind gets equal slopes, while the
            // branch below draws two separate ones.
            float s = slope(random);
            key.Set(t, value(i), k[0], k[1], s, s);
        } else {
            key.Set(t, value(i), k[0], k[1], slope(random), slope(random));
        }
        curve->KeyAdd(t, key);
    }
    return curve;
}

// ---- One key at a time ----

// The key synchroniser as one KeyInsert per key time and curve.
inline void ReferenceKeySync(NFCurve** curves, int count, NTime start, NTime stop) {
    // Values are sampled from untouched copies, because a key inserted into a curve could change
    // its shape before later times are evaluated.
    std::vector<CurvePtr> copies;
    for (int c = 0; c < count; ++c) {
        copies.push_back(CopyOf(*curves[c]));
    }
    // The search below takes times strictly after t, so t begins one unit early to include a key
    // exactly at start. MinTime is left as it is, to avoid stepping below it.
    NTime t = start == NFCurveFilter::MinTime ? start : start - NTime(1);
    while (true) {
        bool found = false;
        NTime next;
        for (int c = 0; c < count; ++c) {
            for (int k = 0; k < copies[static_cast<std::size_t>(c)]->KeyGetCount(); ++k) {
                NTime kt = copies[static_cast<std::size_t>(c)]->KeyAt(k).GetTime();
                // Finds the earliest key time after t over all the copies. Curves keyed at 0, 1
                // and at 0.5, 1 give the times 0, 0.5 and 1, the shared one visited once, and both
                // end up with three keys.
                if (kt > t && (!found || kt < next)) {
                    next = kt;
                    found = true;
                }
            }
        }
        if (!found || next > stop) {
            break;
        }
        for (int c = 0; c < count; ++c) {
            int index = curves[c]->KeyInsert(next);
            curves[c]->KeyAt(index).SetValue(
                static_cast<float>(copies[static_cast<std::size_t>(c)]->Evaluate(next)));
        }
        t = next;
    }
}

// The key reducer's fit with a real fitted curve, keys added with KeyAddEvaluated as the fit finds them.
inline void ReferenceKeyReducer(NFCurve& curve, double precision, NTime start, NTime stop) {
    // The curve must have at least one key, since its first and last are read at once to clip the
    // range to the key span.
    int count = curve.KeyGetCount();
    NTime t0 = std::max(curve.KeyAt(0).GetTime(), start);
    NTime t1 = std::min(curve.KeyAt(count - 1).GetTime(), stop);
    CurvePtr f(NFCurve::Create());
    f->CopyFrom(curve, false);
    // KeyFind gives a fractional index between keys, so the range is widened to whole keys: 2.4
    // becomes 2 at the start and 7.3 becomes 8 at the end.
    int i0 = static_cast<int>(std::floor(curve.KeyFind(t0)));
    int i1 = static_cast<int>(std::ceil(curve.KeyFind(t1)));
    // Puts source key k into the fit as a cubic key and returns its index there. A key also stores
    // the left slope of the key after it, so nextLeft describes the far end of the segment that
    // starts here.
    auto set = [&](int k, int mode, float right, float nextLeft) {
        int index = f->KeyAddEvaluated(curve.KeyAt(k).GetTime());
        NFCurveKey key;
        key.Set(curve.KeyAt(k).GetTime(), curve.KeyAt(k).GetValue(), NFCurveKey::InterpolationCubic, mode,
                right, nextLeft);
        f->KeyAt(index) = key;
        return index;
    };
    set(i0, NFCurveKey::TangentUser, static_cast<float>(curve.GetRightDerivative(i0)),
        static_cast<float>(curve.GetLeftDerivative(i1)));
    set(i1, NFCurveKey::TangentAuto, 0.0f, 0.0f);
    // Starts from a single cubic segment between i0 and i1 and splits it at the source key with
    // the largest error, then treats both halves the same way. Key b is not tested because the fit
    // already has a key there.
    std::function<void(int, int)> step = [&](int a, int b) {
        double worst = -1.0;
        int k = -1;
        for (int j = a; j < b; ++j) {
            double d = f->Evaluate(curve.KeyAt(j).GetTime()) - curve.KeyAt(j).GetValue();
            if (d * d > worst) {
                worst = d * d;
                k = j;
            }
        }
        // Errors are compared squared: with a precision of 0.1, an error of 0.3 gives 0.09 against
        // 0.01 and splits the segment. An empty range leaves worst at -1 and returns here, before
        // k is used as an index.
        if (!(worst > precision * precision)) {
            return;
        }
        double right = curve.GetRightDerivative(k);
        double left = curve.GetLeftDerivative(k);
        // The segment's end slope must be read before the new key goes in. The new key takes it
        // over, as it now starts the part that reaches the old end, and the key before it gets the
        // left slope at k instead.
        int before = static_cast<int>(f->KeyFind(curve.KeyAt(k).GetTime()));
        float inherited = f->KeyAt(before).GetData(NFCurveKey::NextLeftSlot);
        int index = set(k, right == left ? NFCurveKey::TangentUser : NFCurveKey::TangentUserBroken,
                        static_cast<float>(right), inherited);
        f->KeyAt(index - 1).SetData(NFCurveKey::NextLeftSlot, static_cast<float>(left));
        // A half is refined when it has at least one source key strictly inside; neighbouring keys
        // leave nothing to fit.
        if (k - a > 1) {
            step(a, k);
        }
        if (b - k > 1) {
            step(k, b);
        }
    };
    step(i0, i1);
    // The curve receives the merged result, so its original keys are passed in as a copy.
    CurvePtr copy = CopyOf(curve);
    NFCurveFilter::MergeCurves(*copy, *f, curve);
}

// The constant key reducer removing each run with KeyRemoveRange as it is found.
inline bool ReferenceConstantKeyReducer(NFCurve& curve, const NFCurveFilterConstantKeyReducer& filter) {
    // Walks from the last key in range towards the first. The curve must not be empty, because the
    // key at a is read straight away.
    const int count = curve.KeyGetCount();
    const double tD = filter.GetDerivativeTolerance();
    const double tV = filter.GetValueTolerance();
    const bool keepEnds = filter.GetKeepFirstAndLastKeys();
    const bool keepOne = filter.GetKeepOneKey();
    // The bounds are inclusive and c comes from the run's last key, not from the neighbour, so
    // slow drift does not chain. With a tolerance of 0.1 and values 1.0, 1.08, 1.16 counted from
    // the end, 1.16 stays out although it is 0.08 from the key beside it.
    auto in = [](double x, double c, double t) { return x >= c - t && x <= c + t; };
    const int first = filter.GetStartKey(curve);
    const int last = filter.GetStopKey(curve);
    bool changed = false;
    int a = std::min(count - 1, last);
    while (true) {
        double slope = curve.GetLeftDerivative(a);
        double value = curve.KeyAt(a).GetValue();
        int runFirst = a;
        int stoppedAt = a - 1;
        for (int i = a - 1; i >= first; --i) {
            const NFCurveKey& key = curve.KeyAt(i);
            // A key with linear interpolation joins on its value alone; other kinds must also
            // leave with a slope close to the one arriving at a.
            bool joins =
                in(key.GetValue(), value, tV) && (key.GetInterpolation() == NFCurveKey::InterpolationLinear ||
                                                  in(curve.GetRightDerivative(i), slope, tD));
            if (!joins) {
                stoppedAt = i;
                break;
            }
            runFirst = i;
            stoppedAt = i - 1;
            // Key i belongs to the run, but the curve arrives at it with a different slope, so it
            // has to be the run's first key. It is also used as the end of the next run.
            if (i > 0 && curve.KeyAt(i - 1).GetInterpolation() != NFCurveKey::InterpolationLinear &&
                !in(curve.GetLeftDerivative(i), slope, tD)) {
                stoppedAt = i;
                break;
            }
        }
        // A run loses just its inner keys: 3 to 7 drops 4, 5 and 6, while a run of two has nothing
        // to drop.
        if (a - runFirst + 1 > 2) {
            // With keepEnds off, a run covering the whole curve is cut down to its first key or
            // emptied completely.
            if (runFirst == 0 && a == curve.KeyGetCount() - 1 && !keepEnds) {
                if (keepOne) {
                    curve.KeyRemoveRange(1, curve.KeyGetCount() - 1);
                } else {
                    curve.KeyRemoveRange(0, curve.KeyGetCount() - 1);
                }
            } else {
                // Removal shifts only the indices above runFirst, so stoppedAt, which is never
                // higher, still points at the right key. This is why the walk goes backwards.
                curve.KeyRemoveRange(runFirst + 1, a - 1);
            }
            changed = true;
        }
        // A run ending at first could hold no more than that one key, so there is nothing left to
        // reduce.
        if (stoppedAt <= first) {
            break;
        }
        a = stoppedAt;
    }
    return changed;
}

} // namespace filtertesting
