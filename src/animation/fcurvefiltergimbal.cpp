// The gimbal killer filter.
#include "animation/fcurvefiltergimbal.h"

#include "animation/fcurvefilterkeys.h"
#include "animation/fcurvefilterutil.h"
#include "animation/fcurvenode.h"
#include "foundation/matrix.h"
#include "foundation/rotationorder.h"

#include <cmath>
#include <new>

namespace zyn {

using namespace fcurvefilter;

namespace {

const char* const GimbalMessages[] = {"No key", "Left unchanged", "Not 3 curve", "Not rotation node"};

// Left without a square root because the limit it is compared with, MaxSquaredStep, is squared
// too. A change of 8 degrees on one axis gives 64 and stays below 75, while 9 degrees gives 81 and
// does not.
double SquaredStep(const double* a, const double* b) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    }
    return sum;
}

// The fraction f of the rotation e (a unit quaternion with w >= 0), along the arc from the identity: the
// angle of the result is f times the angle of e, so the inserted keys move at the pace of their times.
void FractionOfRotation(double* q, const double* e, double f) {
    // Rounding can lift w slightly above 1, where acos would return NaN.
    double w = e[3] < 1.0 ? e[3] : 1.0;
    double half = std::acos(w);
    double s = std::sin(half);
    // Close to the identity the sine is nearly zero and the division below would blow up, so the
    // components are blended linearly instead.
    if (s < 1e-12) {
        q[0] = f * e[0];
        q[1] = f * e[1];
        q[2] = f * e[2];
        q[3] = 1.0 - f + f * e[3];
        return;
    }
    // For a rotation of 90 degrees about x, half is 45 degrees and e is (0.707, 0, 0, 0.707). With
    // f = 0.5, k is 0.383 / 0.707 = 0.541, giving x = 0.383 and w = 0.924, which is a rotation of
    // 45 degrees.
    double k = std::sin(f * half) / s;
    q[0] = k * e[0];
    q[1] = k * e[1];
    q[2] = k * e[2];
    q[3] = std::cos(f * half);
}

bool SameKeyTimes(NFCurve* const* curves) {
    const int n = curves[0]->KeyGetCount();
    // The counts must agree before the loop, which indexes all three curves by the first one's
    // count. Times are then compared exactly, with no tolerance.
    if (curves[1]->KeyGetCount() != n || curves[2]->KeyGetCount() != n) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        NTime t = curves[0]->KeyAt(i).GetTime();
        if (curves[1]->KeyAt(i).GetTime() != t || curves[2]->KeyAt(i).GetTime() != t) {
            return false;
        }
    }
    return true;
}

} // namespace

NFCurveFilterGimbleKiller::NFCurveFilterGimbleKiller() : NFCurveFilter("Gimble Killer", GimbalMessages, 4) {
    Reset();
}

void NFCurveFilterGimbleKiller::Reset() {
    synchronizeKeys = true;
    NFCurveFilter::Reset();
}

bool NFCurveFilterGimbleKiller::Apply(NFCurve&) {
    GetError().SetLastErrorID(ErrorNotThreeCurves);
    return false;
}

bool NFCurveFilterGimbleKiller::Apply(NFCurve** curves, int count) {
    // The count is tested first, so the three entries are read only from an array said to hold
    // three.
    if (count != 3 || curves == nullptr || curves[0] == nullptr || curves[1] == nullptr ||
        curves[2] == nullptr) {
        SetError(ErrorNotThreeCurves, "Need 3 NFCurve to apply a gimble killer filter.");
        return false;
    }
    BorrowedRotationNode node(curves);
    if (node.Get() == nullptr) {
        SetError(ErrorUnchanged, "Gimble Killer. No key were changed by filter.");
        return false;
    }
    // The node form does all the work. It ignores its recursive flag, so the value passed here has
    // no effect.
    return Apply(*node.Get(), true);
}

bool NFCurveFilterGimbleKiller::Apply(NFCurveNode& node, bool) {
    if (node.GetChildCount() != 3) {
        SetError(ErrorNotThreeCurves, "Gimble Killer. ioCurveNode does not have 3 childs.");
        return false;
    }
    if (node.GetLayerType() != NFCurveNode::LayerRotation) {
        SetError(ErrorNotRotation, "Gimble Killer. Not a Rotation node!");
        return false;
    }
    NFCurveNode* channels[3];
    RotationChannels(node, channels);
    NFCurve* curves[3];
    for (int i = 0; i < 3; ++i) {
        // A missing channel and a channel without a curve both end as null here and are refused
        // alike, before any key is touched.
        curves[i] = channels[i] != nullptr ? channels[i]->FCurveGet() : nullptr;
        if (curves[i] == nullptr) {
            SetError(ErrorNotThreeCurves, "Gimble Killer. ioCurveNode does not have 3 childs.");
            return false;
        }
    }
    // Testing the first curve is enough: if another one is empty, the key time comparison further
    // down refuses the set.
    if (curves[0]->KeyGetCount() == 0) {
        GetError().SetLastErrorID(ErrorNoKey);
        return false;
    }
    if (synchronizeKeys) {
        NFCurveFilterKeySync sync;
        // Synchronising covers the filter's span only, and its result is not read here. The
        // comparison that follows decides whether the three key lists line up.
        if (sync.NeedApply(curves, 3)) {
            sync.SetStartTime(start);
            sync.SetStopTime(stop);
            sync.Apply(curves, 3);
        }
    }
    if (!SameKeyTimes(curves)) {
        // The walk reads key k of all three curves together.
        SetError(ErrorUnchanged, "Gimble Killer. The 3 curves do not have their keys at the same times.");
        return false;
    }

    const int order = node.GetRotationOrder();
    const NRotationOrder rotationOrder(order);
    const bool spheric = order == NRotationOrder::SphericXYZ;
    const int* axes = NFCurveNode::RotationAxes(order);
    const int count = curves[0]->KeyGetCount();
    // The curve has keys at this point, so the index is never -1. The walk runs from here to the
    // last key whatever the stop is; the stop matters only when the result is written back.
    const int first = GetStartKey(*curves[0]);

    bool ok = true;
    try {
        // New keys are gathered aside because the walk keeps reading the curves' own keys as its
        // source.
        KeyListTriple result;
        for (int c = 0; c < 3; ++c) {
            result[c].reserve(static_cast<std::size_t>(count - first));
            // The first key is copied with its kind and slopes and anchors the walk. Keys added
            // later are built by append as cubic with automatic tangents.
            result[c].push_back(curves[c]->KeyAt(first));
        }
        // prev and tprev describe the last key put in the result, whether inserted or taken from
        // the source, so continuity and step size are judged against what was actually written.
        double prev[3];
        for (int c = 0; c < 3; ++c) {
            prev[c] = curves[c]->KeyAt(first).GetValue();
        }
        double tprev = curves[0]->KeyAt(first).GetTime().GetSecondDouble();
        auto append = [&](NTime time, const double* v) {
            for (int c = 0; c < 3; ++c) {
                result[c].push_back(MakeKey(time, static_cast<float>(v[c]), NFCurveKey::InterpolationCubic,
                                            NFCurveKey::TangentAuto, 0.0f, 0.0f));
            }
        };
        for (int k = first + 1; k < count; ++k) {
            const NTime keyTime = curves[0]->KeyAt(k).GetTime();
            const double h = keyTime.GetSecondDouble();
            double v[3];
            for (int c = 0; c < 3; ++c) {
                v[c] = curves[c]->KeyAt(k).GetValue();
            }
            double rk[16];
            MatrixIdentity(rk);
            // The target matrix is built once per source key. The inner loop moves prev towards it
            // and rebuilds only the matrix of prev.
            rotationOrder.EulerToMatrix(rk, v);
            // Each pass either inserts one key and moves prev forward, or finds the rest of the
            // way short enough and leaves. The angles of v are fitted again on each pass because
            // prev has changed.
            while (true) {
                if (!spheric) {
                    NFCurveNode::EulerContinuity(v, v, prev, axes);
                }
                // Angles that are not finite have no rotation path between them.
                const double step = SquaredStep(v, prev);
                // The finite test is needed because a NaN step fails the first comparison and
                // would otherwise go on to the matrix work.
                if (step < MaxSquaredStep || h - tprev < MinTimeStep || !std::isfinite(step)) {
                    break;
                }
                double rp[16];
                MatrixIdentity(rp);
                rotationOrder.EulerToMatrix(rp, prev);
                double relative[16];
                MatrixIdentity(relative);
                // This is the rotation still to go from prev to the source key. Its fractions are
                // applied on top of rp below, so a fraction of 1 would arrive at rk.
                MatrixMultiplyTranspose(relative, rp, rk);
                double e[4];
                MatrixToQuaternion(e, relative);
                double f = 0.5;
                double w[3];
                double tm;
                // Tries the halfway point first, then a quarter, an eighth and so on, until the
                // inserted key is close enough to prev. Halving also shrinks the time gap, so the
                // loop ends even if the angles never come close: with one second between the keys,
                // f = 1/2048 gives 0.00049 s, below MinTimeStep.
                while (true) {
                    tm = (1.0 - f) * tprev + f * h;
                    double q[4];
                    FractionOfRotation(q, e, f);
                    double m[16];
                    MatrixIdentity(m);
                    QuaternionToMatrix(m, q);
                    MatrixMultiplyRotation(m, rp, m);
                    rotationOrder.MatrixToEuler(w, m);
                    if (!spheric) {
                        // The angles taken from the matrix are fitted to prev before they are
                        // measured, since the same rotation can be written with angles far apart.
                        NFCurveNode::EulerContinuity(w, w, prev, axes);
                    }
                    if (SquaredStep(w, prev) < MaxSquaredStep || tm - tprev < MinTimeStep) {
                        break;
                    }
                    f *= 0.5;
                }
                NTime at;
                at.SetSecondDouble(tm);
                append(at, w);
                for (int c = 0; c < 3; ++c) {
                    // The next pass continues from the unrounded doubles, although the stored key
                    // holds floats.
                    prev[c] = w[c];
                }
                tprev = tm;
            }
            // The source key itself is added last, with its fitted angles, so each source key time
            // from the first walked key on remains in the result.
            append(keyTime, v);
            for (int c = 0; c < 3; ++c) {
                prev[c] = v[c];
            }
            tprev = h;
        }
        const NTime firstTime = curves[0]->KeyAt(0).GetTime();
        const NTime lastTime = curves[0]->KeyAt(count - 1).GetTime();
        // A start at or before the first key also makes the walk begin at key 0, so the result is
        // complete and can replace the whole key list.
        if (start <= firstTime && stop >= lastTime) {
            // The span holds every key: merging the result over it gives the result's keys, which go
            // straight into the curves once all three have room for them.
            for (int c = 0; c < 3 && ok; ++c) {
                ok = result[c].size() <= static_cast<std::size_t>(NFCurve::MaxKeyCount) &&
                     curves[c]->KeyReserve(static_cast<int>(result[c].size()));
            }
            for (int c = 0; c < 3 && ok; ++c) {
                // As the merge, which empties the span first, the first key's value becomes the default.
                const float firstValue = curves[c]->KeyAt(0).GetValue();
                ok = WriteKeys(*curves[c], result[c]);
                curves[c]->SetValue(firstValue);
            }
        } else {
            ok = MergeOverSpan(node, result);
        }
    } catch (const std::bad_alloc&) {
        // Noted for a caller that needs the filter's result.
        NoteMemoryRefusal();
        // Running out of memory while the lists grow becomes an ordinary false with the error set
        // below, instead of an exception reaching the caller.
        ok = false;
    }
    if (!ok) {
        SetError(ErrorUnchanged, "Gimble Killer. No key were changed by filter.");
    }
    return ok;
}

bool NFCurveFilterGimbleKiller::MergeOverSpan(NFCurveNode& node, const KeyListTriple& result) {
    // The result curves in a structure copy of the node, merged into the node over the span.
    NFCurveNode* copy = node.CloneEx(false, false, false, -1);
    if (copy == nullptr || copy->GetChildCount() != 3) {
        NFCurveNode::Destroy(copy);
        return false;
    }
    NFCurveNode* copyChannels[3];
    RotationChannels(*copy, copyChannels);
    NFCurveNode* channels[3];
    RotationChannels(node, channels);
    bool ok = true;
    for (int c = 0; c < 3 && ok; ++c) {
        NFCurve* curve = NFCurve::Create();
        // Until FCurveSet is called the new curve belongs to this loop, so this exit must destroy
        // it. Later exits destroy only the copy.
        if (curve == nullptr || copyChannels[c] == nullptr || channels[c] == nullptr) {
            NFCurve::Destroy(curve);
            ok = false;
            break;
        }
        curve->CopyFrom(*channels[c]->FCurveGet(), false);
        copyChannels[c]->FCurveSet(curve, true);
        ok = WriteKeys(*curve, result[c]);
    }
    if (ok) {
        // Reached only when all three curves were written, so a failure above leaves the node as
        // it was. The result can begin before start and run past stop, which is why the bounds are
        // passed along.
        node.ReplaceRange(copy, start, stop, false, false);
    }
    // The copy is still owned here after the merge and is released on success and failure alike.
    NFCurveNode::Destroy(copy);
    return ok;
}

}  // namespace zyn
