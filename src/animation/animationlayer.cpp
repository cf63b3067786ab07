// Animation layers: layer arithmetic, stack evaluation, the target solve, key cursors and MergeLayers.
#include "animation/animationlayer.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "foundation/matrix.h"
#include "foundation/memoryrefusal.h"
#include "foundation/quaternion.h"
#include "foundation/rotationorder.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace zyn {

namespace {

// The leaves of a node in tree order (the node itself when it has no children).
void CollectLeaves(const NFCurveNode* node, std::vector<const NFCurveNode*>& out) {
    // Null children are skipped, and CountLeaves and EvaluateLeaves skip them too. The three walks
    // must stay alike, because a leaf's place in this order is its channel index everywhere else.
    int count = node->GetChildCount();
    if (count == 0) {
        out.push_back(node);
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (const NFCurveNode* child = node->GetChild(i)) {
            CollectLeaves(child, out);
        }
    }
}

// Gives the number of entries CollectLeaves would list, without building the list. A node with
// three childless children counts 3, a childless node counts 1, and a node whose children are all
// null counts 0.
int CountLeaves(const NFCurveNode* node) {
    int count = node->GetChildCount();
    if (count == 0) {
        return 1;
    }
    int leaves = 0;
    for (int i = 0; i < count; ++i) {
        if (const NFCurveNode* child = node->GetChild(i)) {
            leaves += CountLeaves(child);
        }
    }
    return leaves;
}

// The shape matters as well as the type: a rotation layer without exactly three channels is
// combined channel by channel, as there is no full set of angles to build a matrix from.
bool IsRotationLayer(const NFCurveNode* node, int channels) {
    return node->GetLayerType() == NFCurveNode::LayerRotation && channels == 3;
}

bool IsQuaternionLayer(const NFCurveNode* node, int channels) {
    return node->GetLayerType() == NFCurveNode::LayerQuaternion && channels == 4;
}

// The value that leaves the other operand unchanged when combined: (0, 0, 0, 1) for a quaternion
// of four channels, 1 for a multiplicative layer, 0 for the rest.
double IdentityValue(const NFCurveNode* node, int channels, int index) {
    if (IsQuaternionLayer(node, channels)) {
        return index == 3 ? 1.0 : 0.0;
    }
    return node->GetLayerType() == NFCurveNode::LayerMultiplicative ? 1.0 : 0.0;
}

// Writes the values of the leaves under the node at the time from out[written] on, in tree order, without a
// list of them: a leaf without a curve gives the identity of the layer (of its channel count).
void EvaluateLeaves(const NFCurveNode* layer, const NFCurveNode* node, int channels, double* out, int& written,
                    NTime time) {
    // written is both the output slot and the channel index, and it runs on through the recursion,
    // so the caller starts it at 0 and gives out room for every leaf of the node.
    int count = node->GetChildCount();
    if (count == 0) {
        const NFCurve* curve = node->FCurveGet();
        out[written] = curve != nullptr ? curve->Evaluate(time) : IdentityValue(layer, channels, written);
        ++written;
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (const NFCurveNode* child = node->GetChild(i)) {
            EvaluateLeaves(layer, child, channels, out, written, time);
        }
    }
}

// Room for a call's working values: on the stack for the usual few channels, else one block from the heap
// (Reserve answers false, the refusal noted, when the block is refused).
struct LayerScratch {
    // Twenty values hold the five vectors of LayerSolveTarget for up to four channels (5 * 4), so
    // rotation and quaternion nodes need no heap block. Five channels need 25 there and go to the
    // heap.
    static constexpr int LocalCount = 20;
    double local[LocalCount] = {};
    std::unique_ptr<double[]> heap;
    // Points into the object itself until Reserve moves it to the heap, so a scratch must stay
    // where it was made.
    double* data = local;
    bool Reserve(int count) {
        if (count <= LocalCount) {
            data = local;
            return true;
        }
        heap.reset(new (std::nothrow) double[static_cast<std::size_t>(count)]());
        if (heap == nullptr) {
            NoteMemoryRefusal();
            return false;
        }
        data = heap.get();
        return true;
    }
};

// Callers pass the same array as out and p, or as out and q, so every branch has to read what it
// needs before it overwrites it. The layer type and the channel count together choose the rule.
void CombineByType(const NFCurveNode* node, int n, double* out, const double* p, const double* q) {
    if (IsRotationLayer(node, n)) {
        LayerCombineRotation(out, p, q, node->GetRotationOrder());
        return;
    }
    if (IsQuaternionLayer(node, n)) {
        LayerCombineQuaternion(out, p, q);
        return;
    }
    switch (node->GetLayerType()) {
    case NFCurveNode::LayerAdditive:
    case NFCurveNode::LayerAdditiveTranslation:
    case NFCurveNode::LayerRotation:
    case NFCurveNode::LayerQuaternion:
        // Rotation and quaternion types off their shape combine as additive channels, as the node does.
        LayerCombineAdditive(out, p, q, n);
        break;
    case NFCurveNode::LayerMultiplicative:
        LayerCombineMultiplicative(out, p, q, n);
        break;
    default:
        // Any other layer type adds nothing: the value so far passes through and q is ignored.
        for (int i = 0; i < n; ++i) {
            out[i] = p[i];
        }
        break;
    }
}

// Gives the value that cancels the given one under CombineByType for the same node;
// LayerSolveTarget uses it to strip the layers around the target. The cases must match those of
// CombineByType, or the solve no longer undoes the combination.
void InverseByType(const NFCurveNode* node, int n, double* out, const double* value) {
    if (IsRotationLayer(node, n)) {
        NRotationOrder order(node->GetRotationOrder());
        double m[16] = {};
        double t[16] = {};
        order.EulerToMatrix(m, value);
        // The transpose of a pure rotation matrix is its inverse. Negating the three angles would
        // not do, since the inverse also applies the axes in the opposite order.
        TransposeMatrix3x3(t, m);
        order.MatrixToEuler(out, t);
        return;
    }
    if (IsQuaternionLayer(node, n)) {
        // The conjugate equals the inverse only for a quaternion of unit length.
        QuaternionConjugate(out, value);
        return;
    }
    switch (node->GetLayerType()) {
    case NFCurveNode::LayerAdditive:
    case NFCurveNode::LayerAdditiveTranslation:
    case NFCurveNode::LayerRotation:
    case NFCurveNode::LayerQuaternion:
        for (int i = 0; i < n; ++i) {
            out[i] = -value[i];
        }
        break;
    case NFCurveNode::LayerMultiplicative:
        for (int i = 0; i < n; ++i) {
            out[i] = 1.0 / value[i];
        }
        break;
    default:
        for (int i = 0; i < n; ++i) {
            out[i] = value[i];
        }
        break;
    }
}

// Whether the layer takes part under the id list (walked together with the chain; both ascend).
struct IdWalker {
    // A null list takes every layer. position only moves forward, so each walk of the chain needs
    // a new walker. With ids {1, 4}, layers 0 and 2 are refused, layers 1 and 4 are taken, and
    // layer 5 sets ended.
    const NBlockArray<int>* ids;
    int position = 0;
    // True when the layer is listed; false when it is not. ended turns true when the list is used up.
    bool Takes(const NFCurveNode* layer, bool& ended) {
        ended = false;
        if (ids == nullptr) {
            return true;
        }
        // Passes ids that have no layer in the chain, and repeated ids once their layer is behind.
        while (position < ids->GetCount() && ids->GetAt(position) < layer->GetLayerId()) {
            ++position;
        }
        if (position >= ids->GetCount()) {
            // With the list used up no later layer can match, so callers may stop the walk. An
            // empty list ends it at the first layer.
            ended = true;
            return false;
        }
        return ids->GetAt(position) == layer->GetLayerId();
    }
};

// A layer prepared for sampling: its leaf curves, with a search hint each.
struct PreparedLayer {
    const NFCurveNode* node = nullptr;
    std::vector<const NFCurve*> curves;
    // One search position per channel, handed to Evaluate by address and kept between samples,
    // since a merge samples at rising times.
    std::vector<int> hints;
    std::vector<double> values;
};

// Makes exactly as many slots as the base node has channels: surplus leaves are dropped, and
// missing ones keep a null curve that reads as the identity. The curve pointers are borrowed, so
// the layers must not be altered until the sampling is over.
void PrepareLayer(PreparedLayer& prepared, const NFCurveNode* layer, int channels) {
    std::vector<const NFCurveNode*> leaves;
    CollectLeaves(layer, leaves);
    prepared.node = layer;
    prepared.curves.assign(static_cast<std::size_t>(channels), nullptr);
    prepared.hints.assign(static_cast<std::size_t>(channels), 0);
    prepared.values.assign(static_cast<std::size_t>(channels), 0.0);
    for (int i = 0; i < channels && i < static_cast<int>(leaves.size()); ++i) {
        prepared.curves[static_cast<std::size_t>(i)] = leaves[static_cast<std::size_t>(i)]->FCurveGet();
    }
}

// The layer's channel values; a missing curve gives the identity.
void EvaluatePrepared(PreparedLayer& layer, int channels, NTime time) {
    // The identity follows this layer's own type, not the base node's, with the channel count of
    // the merge.
    for (int i = 0; i < channels; ++i) {
        std::size_t k = static_cast<std::size_t>(i);
        const NFCurve* curve = layer.curves[k];
        layer.values[k] = curve != nullptr ? curve->Evaluate(time, &layer.hints[k])
                                           : IdentityValue(layer.node, channels, i);
    }
}

double Seconds(NTime t) {
    return t.GetSecondDouble();
}

// Pairs the curves of two nodes of the same shape, walking both trees; nodes of different child counts are
// skipped.
template <class Visit> void VisitCurvePairs(NFCurveNode* keyed, const NFCurveNode* sampled, Visit&& visit) {
    // A mismatch ends only this subtree; siblings of matching shape are still visited.
    if (keyed == nullptr || sampled == nullptr || keyed->GetChildCount() != sampled->GetChildCount()) {
        return;
    }
    // A pair is visited only when both sides have a curve; the walk goes on to the children either
    // way.
    if (keyed->FCurveGet() != nullptr && sampled->FCurveGet() != nullptr) {
        visit(keyed->FCurveGet(), sampled->FCurveGet());
    }
    for (int i = 0; i < keyed->GetChildCount(); ++i) {
        VisitCurvePairs(keyed->GetChild(i), sampled->GetChild(i), visit);
    }
}

// Measures the slopes of the sampled curve around the key and sets them on it when they differ from its
// derivatives by more than the tolerance.
void FitKeySlopes(NFCurve* keyed, const NFCurve* sampled, int index, NTime delta, double tolerance) {
    int count = keyed->KeyGetCount();
    const NFCurveKey& key = keyed->KeyAt(index);
    NTime t = key.GetTime();
    double v = key.GetValue();
    // delta must be above zero, as it divides the differences below; both callers check that
    // first.
    double seconds = Seconds(delta);
    double left = keyed->GetLeftDerivative(index);
    double right = keyed->GetRightDerivative(index);
    double newLeft = left;
    double newRight = right;
    // The outer sides of the first and last key keep their present derivative, as the keyed curve
    // has no span there. With a value of 5.0, a sampled 5.2 after the key and a delta of 0.1
    // seconds, the right slope is 2.0.
    if (index > 0) {
        newLeft = (v - sampled->Evaluate(t - delta)) / seconds;
    }
    if (index < count - 1) {
        newRight = (sampled->Evaluate(t + delta) - v) / seconds;
    }
    if (std::fabs(newLeft - left) > tolerance || std::fabs(newRight - right) > tolerance) {
        // Works on a copy, because key refers to the curve's own storage. The tangent mode is
        // stored before the slopes, so that the two sides are set on a key already marked as
        // having separate tangents. One side out of tolerance is enough to write both.
        NFCurveKey changed = keyed->KeyAt(index);
        changed.SetTangentMode(NFCurveKey::TangentUserBroken);
        keyed->KeySet(index, changed);
        keyed->SetLeftDerivative(index, newLeft);
        keyed->SetRightDerivative(index, newRight);
    }
}

// A curve whose value is the identity of a channel, for clearing a span of a layer.
void ReplaceWithIdentity(NFCurveNode* layer, NTime start, NTime stop) {
    // Counted over the whole layer, since the identity depends on the layer's shape: the fourth
    // channel of a quaternion layer gets 1, not 0.
    int channels = CountLeaves(layer);
    std::vector<const NFCurveNode*> leaves;
    CollectLeaves(layer, leaves);
    for (int i = 0; i < static_cast<int>(leaves.size()); ++i) {
        NFCurve* curve = const_cast<NFCurveNode*>(leaves[static_cast<std::size_t>(i)])->FCurveGet();
        // A leaf without a curve already evaluates to the identity and needs no keys.
        if (curve == nullptr) {
            continue;
        }
        // This curve has no keys, only its default value, which then stands in for the layer's
        // curve between start and stop.
        NFCurve identity;
        identity.SetValue(static_cast<float>(IdentityValue(layer, channels, i)));
        curve->Replace(identity, start, stop, true, true);
    }
}

// The leaves of a node, writable.
std::vector<NFCurveNode*> WritableLeaves(NFCurveNode* node) {
    // The cast gives back the write access that CollectLeaves hides; the node itself came in
    // writable.
    std::vector<const NFCurveNode*> leaves;
    CollectLeaves(node, leaves);
    std::vector<NFCurveNode*> out;
    out.reserve(leaves.size());
    for (const NFCurveNode* leaf : leaves) {
        out.push_back(const_cast<NFCurveNode*>(leaf));
    }
    return out;
}

struct NodeDeleter {
    void operator()(NFCurveNode* node) const { NFCurveNode::Destroy(node); }
};
using NodePtr = std::unique_ptr<NFCurveNode, NodeDeleter>;

// The result node of a merge: the node's structure with a new empty curve on every leaf.
NodePtr MakeResultNode(const NFCurveNode* node) {
    // The result is either null or a node with a curve on every leaf and the same leaf count as
    // the source. The merge relies on that when it indexes leaves by channel and uses their curves
    // without a null check.
    NodePtr result(node->CloneEx(false, false, false, -1));
    if (result != nullptr) {
        result->EnsureLeafCurves();
        if (!result->AllLeavesHaveCurves() || CountLeaves(result.get()) != CountLeaves(node)) {
            result.reset();
        }
    }
    return result;
}

// Works in two stages. All sampling goes into private result nodes, so a refusal up to the end of
// the sampling leaves the layers as they were. Then the finished curves are detached, the source
// layers cleared or removed, and the curves handed to the destination and the target.
bool MergeLayersImpl(NFCurveNode* node, const NBlockArray<int>* ids, int targetId, int flags, NTime start,
                     NTime stop, NTime period, NFCurveNode* destination, NFCurveNode* reference,
                     bool useTimeWarp, const NLayerMergeKeyOptions* keyOptions) {
    // Bounded sampling: the number of regular samples is known before anything changes.
    std::uint64_t span =
        static_cast<std::uint64_t>(stop.GetTicks()) - static_cast<std::uint64_t>(start.GetTicks());
    // Both ends count: a span of 20 ticks with a period of 10 gives 3 samples, and a span of 25
    // also gives 3, the last at 20. The unsigned difference keeps far-apart times from
    // overflowing.
    std::uint64_t samples = span / static_cast<std::uint64_t>(period.GetTicks()) + 1;
    if (samples > static_cast<std::uint64_t>(MaxLayerSamples)) {
        return false;
    }
    // A missing target can be made later only when layers are enabled and its id is above the
    // base's. Otherwise the merge is refused here, before any sampling or change.
    bool wantsTarget = (flags & (LayerMergeIntoTarget | LayerMergeReplaceTarget)) != 0;
    if (wantsTarget && node->FindLayer(targetId) == nullptr &&
        (!node->AreLayersEnabled() || targetId <= node->GetLayerId())) {
        return false;
    }

    // The base node sets the channel count for the whole merge; PrepareLayer fits the other layers
    // to it.
    const int channels = LayerChannelCount(node);
    const bool keyMode = keyOptions != nullptr && keyOptions->mKeepKeyTimes;
    const NTime delta = keyOptions != nullptr ? keyOptions->mSlopeDelta : NTime(0);

    // The layers taking part, in chain order.
    std::vector<PreparedLayer> layers;
    {
        IdWalker walker{ids};
        for (const NFCurveNode* layer = node; layer != nullptr; layer = layer->GetNextLayer()) {
            bool ended = false;
            if (!walker.Takes(layer, ended)) {
                // The id list and the chain both ascend, so once the list is used up no further
                // layer can take part.
                if (ended) {
                    break;
                }
                continue;
            }
            layers.emplace_back();
            PrepareLayer(layers.back(), layer, channels);
        }
    }

    // Key cursors: one array of four a layer of the chain; layers of more than four channels are not tracked.
    int chainLength = 0;
    for (const NFCurveNode* layer = node; layer != nullptr; layer = layer->GetNextLayer()) {
        ++chainLength;
    }
    std::unique_ptr<LayerKeyCursor[][LayerCursorCount]> cursors;
    const int cursorLayers = keyMode ? chainLength : 0;
    if (keyMode) {
        // Rows cover the whole chain, not only the listed layers, so a key on an unlisted layer
        // also gives a key time.
        cursors.reset(new LayerKeyCursor[static_cast<std::size_t>(chainLength)][LayerCursorCount]);
        int l = 0;
        for (const NFCurveNode* layer = node; layer != nullptr; layer = layer->GetNextLayer(), ++l) {
            LayerKeyCursor* row = cursors[l];
            // The column is the channel index. Only direct children are looked at, and a childless
            // layer uses column 0 for its own curve. Cursors left null are passed over by
            // NextLayerKeyTime.
            int count = layer->GetChildCount();
            if (count == 0) {
                row[0].mCurve = layer->FCurveGet();
            } else if (count <= LayerCursorCount) {
                for (int j = 0; j < count; ++j) {
                    const NFCurveNode* child = layer->GetChild(j);
                    row[j].mCurve = child != nullptr ? child->FCurveGet() : nullptr;
                }
            }
        }
    }

    // sampled receives every evaluated time; keyed exists only in key mode and receives just the
    // times where source curves have keys.
    NodePtr sampled = MakeResultNode(node);
    NodePtr keyed = keyMode ? MakeResultNode(node) : nullptr;
    if (sampled == nullptr || (keyMode && keyed == nullptr)) {
        return false;
    }
    std::vector<NFCurveNode*> sampledLeaves = WritableLeaves(sampled.get());
    std::vector<NFCurveNode*> keyedLeaves =
        keyMode ? WritableLeaves(keyed.get()) : std::vector<NFCurveNode*>();
    // Room for the regular samples is taken before the loop, so a refusal shows up early. In key
    // mode the samples around keys come on top of this number.
    for (NFCurveNode* leaf : sampledLeaves) {
        if (!leaf->FCurveGet()->KeyReserve(static_cast<int>(samples))) {
            return false;
        }
    }

    NBlockArray<NFCurveNode*> below;
    NBlockArray<NFCurveNode*> above;
    std::vector<double> referenceValues;
    PreparedLayer referenceLayer;
    // With a reference the merge solves for the target layer instead of combining the stack: it
    // looks for the values that, between the layers below and above, reproduce the reference.
    if (reference != nullptr) {
        LayerSplitAroundTarget(node, ids, targetId, below, above);
        PrepareLayer(referenceLayer, reference, channels);
    }

    NFCurveNode* warp = useTimeWarp ? node->GetTimeWarpNode() : nullptr;
    const std::uint64_t refusals = MemoryRefusalCount();
    const int warpCount = warp != nullptr ? warp->GetValueCount() : 0;
    if (MemoryRefusalCount() != refusals) {
        // The count's walk was refused (noted): room sized by it would be too small for the warp's values.
        return false;
    }
    // The extra element means that warpValues[0] exists whenever there is a warp node.
    std::vector<double> warpValues(warp != nullptr ? static_cast<std::size_t>(warpCount) + 1 : 0);
    std::vector<double> value(static_cast<std::size_t>(channels));
    std::vector<double> previous(static_cast<std::size_t>(channels));
    bool havePrevious = false;
    // Only the plain merge needs its angles continued in the loop, because LayerSolveTarget does
    // that itself from the previous values.
    const bool rotationResult = reference == nullptr &&
                                sampled->GetLayerType() == NFCurveNode::LayerRotation &&
                                sampled->GetChildCount() == 3 && channels == 3;
    const bool spheric = NRotationOrder(node->GetRotationOrder()).GetCode() == NRotationOrder::SphericXYZ;

    NBlockArray<int> keyChannels;
    NTime next = NTime::Infinite;
    NTime before = NTime::Infinite;
    NTime after = NTime::Infinite;
    if (keyMode) {
        // The first key time at or after start.
        NextLayerKeyTime(next, start - NTime(1), cursors.get(), cursorLayers, &keyChannels);
        // Infinite means no key is left; it is passed on as it is rather than shifted by delta.
        before = next == NTime::Infinite ? NTime::Infinite : next - delta;
        after = next == NTime::Infinite ? NTime::Infinite : next + delta;
    }
    // Candidates must lie after last, so for a key exactly at start the sample at start - delta is
    // left out.
    NTime last = start - delta;

    std::uint64_t index = 0;
    // Regular times form the frame, and in key mode extra times are fitted in between. With a
    // period of 10, a delta of 1 and a single key at 25, the samples fall at 0, 10, 20, 24, 25,
    // 26, 30. Times strictly rise, which appending the keys depends on.
    while (index < samples) {
        NTime regular = start + period * static_cast<std::int64_t>(index);
        NTime t = regular;
        if (keyMode) {
            for (NTime candidate : {before, next, after}) {
                // An extra time must lie strictly between the last sample and the coming regular
                // one; a key that falls on a regular time is served by the regular sample.
                if (candidate > last && candidate < regular) {
                    t = candidate;
                    break;
                }
            }
        }

        // The warp changes only where the layers are read; the results are still keyed at t. The
        // first warp value is taken as a time in seconds.
        NTime at = t;
        if (warp != nullptr) {
            if (warp->EvaluateEx(warpValues.data(), t, nullptr, false) > 0) {
                at.SetSecondDouble(warpValues[0]);
            }
        }
        if (reference == nullptr) {
            // Starts from the base's identity and folds the layers in chain order, each by its own
            // type. The order matters for rotations, which do not commute.
            LayerIdentityValues(node, value.data());
            for (PreparedLayer& layer : layers) {
                EvaluatePrepared(layer, channels, at);
                CombineByType(layer.node, channels, value.data(), value.data(), layer.values.data());
            }
            if (rotationResult && !spheric) {
                // Continuous with the result's value at its last key before t: the last sample appended (the
                // curves' default values before the first).
                double reference[3];
                for (int c = 0; c < 3; ++c) {
                    const NFCurve* curve = sampledLeaves[static_cast<std::size_t>(c)]->FCurveGet();
                    int count = curve->KeyGetCount();
                    reference[c] = count > 0 ? curve->KeyAt(count - 1).GetValue() : curve->GetValue();
                }
                NFCurveNode::ContinueAngles(value.data(), reference, node->GetRotationOrder());
            }
        } else {
            // The reference is read at the unwarped time, while the layers around the target are
            // read at the warped one.
            EvaluatePrepared(referenceLayer, channels, t);
            if (!LayerSolveTarget(node, value.data(), referenceLayer.values.data(), at, below, above,
                                  havePrevious ? previous.data() : nullptr)) {
                // The refusal is noted; the catch of MergeLayers answers false.
                throw std::bad_alloc();
            }
        }
        // The next solve keeps its angles continuous with these values; the first solve gets null
        // instead.
        previous = value;
        havePrevious = true;

        if (keyMode && t == next) {
            if (keyChannels.GetCount() == 0 && channels == 1) {
                keyedLeaves[0]->FCurveGet()->KeyAppend(t, static_cast<float>(value[0]));
            }
            // Only channels that have a key at this time in some layer get one, so the keyed
            // curves keep the sources' sparse timing. The range check drops cursor columns beyond
            // the base's channels.
            for (int k = 0; k < keyChannels.GetCount(); ++k) {
                int c = keyChannels.GetAt(k);
                if (c >= 0 && c < channels) {
                    keyedLeaves[static_cast<std::size_t>(c)]->FCurveGet()->KeyAppend(
                        t, static_cast<float>(value[static_cast<std::size_t>(c)]));
                }
            }
        }
        for (int c = 0; c < channels; ++c) {
            sampledLeaves[static_cast<std::size_t>(c)]->FCurveGet()->KeyAppend(
                t, static_cast<float>(value[static_cast<std::size_t>(c)]));
        }

        if (keyMode) {
            // after is left alone here, as it still belongs to the key just passed and its sample
            // may be due next. It moves to the new key only once its own time has been reached.
            if (t >= next) {
                NextLayerKeyTime(next, t, cursors.get(), cursorLayers, &keyChannels);
                before = next == NTime::Infinite ? NTime::Infinite : next - delta;
            }
            if (t >= after) {
                after = next == NTime::Infinite ? NTime::Infinite : next + delta;
            }
        }
        // Only regular samples use up an index, so the extra samples do not shorten the span
        // covered.
        if (t == regular) {
            ++index;
        }
        last = t;
    }

    if (keyMode) {
        // Slopes are fitted before refining because the refinement compares interpolated values,
        // which depend on the slopes. Better slopes first mean fewer inserted keys.
        if (keyOptions->mFitTangents) {
            FitKeyTangents(keyed.get(), sampled.get(), delta, keyOptions->mSlopeTolerance);
        }
        if (keyOptions->mRefine) {
            RefineNodeKeys(keyed.get(), sampled.get(), keyOptions->mValueTolerance, keyOptions->mSubdivisions,
                           keyOptions->mRefineTangents, delta, keyOptions->mSlopeTolerance);
        }
    }

    // The result curves, detached in channel order; they are destroyed with this holder unless handed on.
    std::vector<NFCurveNode*>& resultLeaves =
        keyMode && !keyOptions->mUseSampledCurves ? keyedLeaves : sampledLeaves;
    // Owns the detached curves until they are handed on. Whoever passes a curve to a node must
    // null its slot, or the destructor destroys a curve the node still uses.
    struct CurveList {
        std::vector<NFCurve*> curves;
        ~CurveList() {
            for (NFCurve* curve : curves) {
                NFCurve::Destroy(curve);
            }
        }
    } results;
    // Reserved before the first curve is detached, so that push_back cannot throw while a curve
    // belongs to nobody.
    results.curves.reserve(resultLeaves.size());
    for (NFCurveNode* leaf : resultLeaves) {
        // Takes the curve out of the temporary node, which is destroyed at the end of the merge
        // and must not take the result with it.
        NFCurve* curve = leaf->FCurveSet(nullptr, false);
        if (curve != nullptr) {
            curve->KeyCompact();
        }
        results.curves.push_back(curve);
    }

    // 4: the layers' keys over the span replaced by their identity.
    if ((flags & LayerMergeClearLayers) != 0) {
        IdWalker walker{ids};
        // Without an id list the target is in the walk as well and is spared, since it receives
        // the result. With a list, the list alone decides what is cleared.
        bool keepTarget = ids == nullptr && wantsTarget;
        for (NFCurveNode* layer = node; layer != nullptr; layer = layer->GetNextLayer()) {
            bool ended = false;
            if (!walker.Takes(layer, ended)) {
                if (ended) {
                    break;
                }
                continue;
            }
            if (keepTarget && layer->GetLayerId() == targetId) {
                continue;
            }
            ReplaceWithIdentity(layer, start, stop);
        }
    }
    // 2: the listed layers removed (the node's own keys cleared for id 0).
    if ((flags & LayerMergeRemoveLayers) != 0 && ids != nullptr) {
        for (int i = 0; i < ids->GetCount(); ++i) {
            int id = ids->GetAt(i);
            // Merging into the target keeps its keys outside the span, so it must survive even
            // when it is listed.
            if ((flags & LayerMergeIntoTarget) != 0 && id == targetId) {
                continue;
            }
            // The base carries the other layers and cannot be removed, so its child curves lose
            // their keys instead, over their whole length and not just from start to stop.
            if (id == node->GetLayerId()) {
                for (NFCurveNode* leaf : WritableLeaves(node)) {
                    if (leaf != node && leaf->FCurveGet() != nullptr) {
                        leaf->FCurveGet()->KeyClear();
                    }
                }
            } else if (id > node->GetLayerId()) {
                node->RemoveLayer(id, true);
            }
        }
    }
    if (destination != nullptr) {
        std::vector<NFCurveNode*> leaves = WritableLeaves(destination);
        // Stops at the shorter of the two lists, so a destination of another shape takes only the
        // channels both have.
        for (std::size_t i = 0; i < leaves.size() && i < results.curves.size(); ++i) {
            NFCurve* curve = results.curves[i];
            if (wantsTarget && curve != nullptr) {
                // The target layer takes the results as well: the destination gets copies.
                NFCurve* copy = NFCurve::Create();
                if (copy != nullptr && !copy->CopyFrom(*curve, true)) {
                    NFCurve::Destroy(copy);
                    copy = nullptr;
                }
                curve = copy;
            } else {
                // Without a target the curve itself moves to the destination, and the emptied slot
                // ends the holder's ownership.
                results.curves[i] = nullptr;
            }
            // When a copy could not be made, the destination leaf keeps the curve it had.
            if (curve != nullptr) {
                leaves[i]->FCurveReplace(curve);
            }
        }
    }
    if (wantsTarget) {
        // Looked up only now, because the removal above may have deleted the target and an earlier
        // pointer would dangle. A removed or missing target is added anew.
        NFCurveNode* target = node->FindLayer(targetId);
        if (target == nullptr) {
            node->AddLayer(targetId);
            target = node->FindLayer(targetId);
        }
        if (target == nullptr) {
            return true;
        }
        if ((flags & LayerMergeIntoTarget) != 0) {
            // The results travel in a clone of the target, which has the matching structure for
            // ReplaceRange. The clone takes over the curves and is destroyed with them at the end
            // of this block.
            NodePtr copy(target->CloneEx(false, false, false, -1));
            if (copy == nullptr) {
                return true;
            }
            std::vector<NFCurveNode*> leaves = WritableLeaves(copy.get());
            for (std::size_t i = 0; i < leaves.size() && i < results.curves.size(); ++i) {
                leaves[i]->FCurveReplace(results.curves[i]);
                results.curves[i] = nullptr;
            }
            target->ReplaceRange(copy.get(), start, stop, true, false);
        } else {
            // Here whole curves are swapped, so the target's keys outside the span go as well,
            // unlike the branch above.
            std::vector<NFCurveNode*> leaves = WritableLeaves(target);
            for (std::size_t i = 0; i < leaves.size() && i < results.curves.size(); ++i) {
                NFCurve* curve = results.curves[i];
                if (curve == nullptr) {
                    continue;
                }
                // Colour, tag and selection are carried over while the old curve is still on its
                // leaf, before the replacement.
                if (const NFCurve* old = leaves[i]->FCurveGet()) {
                    float red = 1.0f;
                    float green = 1.0f;
                    float blue = 1.0f;
                    old->GetColor(red, green, blue);
                    curve->SetColor(red, green, blue);
                    curve->SetTag(old->GetTag());
                    curve->SetSelected(old->GetSelected());
                }
                leaves[i]->FCurveReplace(curve);
                results.curves[i] = nullptr;
            }
        }
    }
    return true;
}

} // namespace

// ---- Arithmetic ----

int LayerChannelCount(const NFCurveNode* node) {
    // A null node has 0 channels, while a childless node counts as its own single channel.
    return node != nullptr ? CountLeaves(node) : 0;
}

// Each element is read before it is written, so out may be the same array as p or q.
void LayerCombineAdditive(double* out, const double* p, const double* q, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = p[i] + q[i];
    }
}

// Both sets of angles use the same rotation order. They are turned into matrices before out is
// written, so out may be p or q.
void LayerCombineRotation(double* out, const double* p, const double* q, int rotationOrder) {
    NRotationOrder order(rotationOrder);
    double base[16] = {};
    double layer[16] = {};
    double product[16] = {};
    order.EulerToMatrix(base, p);
    order.EulerToMatrix(layer, q);
    // The layer's rotation applied first.
    MatrixMultiplyRotation(product, base, layer);
    order.MatrixToEuler(out, product);
}

void LayerCombineMultiplicative(double* out, const double* p, const double* q, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = p[i] * q[i];
    }
}

void LayerCombineQuaternion(double* out, const double* p, const double* q) {
    QuaternionMultiply(out, p, q);
}

void LayerCombine(const NFCurveNode* node, double* out, const double* p, const double* q) {
    CombineByType(node, LayerChannelCount(node), out, p, q);
}

// For an additive layer 30 becomes -30, and for a multiplicative one 4 becomes 0.25. out needs
// room for every channel of the node.
void LayerInverse(const NFCurveNode* node, double* out, const double* value) {
    InverseByType(node, LayerChannelCount(node), out, value);
}

void LayerIdentityValues(const NFCurveNode* node, double* out) {
    int channels = LayerChannelCount(node);
    for (int i = 0; i < channels; ++i) {
        out[i] = IdentityValue(node, channels, i);
    }
}

// ---- Stacks ----

void LayerEvaluateChannels(const NFCurveNode* node, double* out, NTime time) {
    // The node serves as both the layer and the root of the walk, so the identity of a missing
    // curve follows the shape of the whole layer, however deep the leaf lies.
    int channels = LayerChannelCount(node);
    int written = 0;
    EvaluateLeaves(node, node, channels, out, written, time);
}

// Combines the layers onto the values already in accumulated, so the caller must fill it first,
// for example by LayerIdentityValues. When the working room is refused, the answer is false and
// accumulated is untouched.
bool LayerEvaluateStack(const NFCurveNode* node, double* accumulated, NTime time, const NBlockArray<int>* ids,
                        int* /*hint*/) {
    if (node == nullptr) {
        return true;
    }
    int channels = LayerChannelCount(node);
    LayerScratch values;
    if (!values.Reserve(channels)) {
        return false;
    }
    IdWalker walker{ids};
    for (const NFCurveNode* layer = node; layer != nullptr; layer = layer->GetNextLayer()) {
        bool ended = false;
        if (!walker.Takes(layer, ended)) {
            if (ended) {
                break;
            }
            continue;
        }
        // The working room is sized for the base's channels, so a layer of another count is left
        // out rather than written past the end.
        if (LayerChannelCount(layer) != channels) {
            continue;
        }
        LayerEvaluateChannels(layer, values.data, time);
        CombineByType(layer, channels, accumulated, accumulated, values.data);
    }
    return true;
}

// Sorts layers by id against the target, and the target itself goes into neither list. With layers
// 0 to 3 and target 2, below gets 0 and 1 and above gets 3. Layers are added to what the lists
// already hold.
void LayerSplitAroundTarget(const NFCurveNode* node, const NBlockArray<int>* ids, int targetId,
                            NBlockArray<NFCurveNode*>& below, NBlockArray<NFCurveNode*>& above) {
    if (node == nullptr) {
        return;
    }
    auto place = [&](NFCurveNode* layer) {
        if (layer->GetLayerId() < targetId) {
            below.Add(layer);
        } else if (layer->GetLayerId() > targetId) {
            above.Add(layer);
        }
    };
    if (ids == nullptr) {
        for (NFCurveNode* layer = const_cast<NFCurveNode*>(node); layer != nullptr;
             layer = layer->GetNextLayer()) {
            place(layer);
        }
        return;
    }
    // Here the lists follow the order of the ids, which becomes the combining order in
    // LayerSolveTarget, so the ids must ascend. Ids without a layer are ignored.
    for (int i = 0; i < ids->GetCount(); ++i) {
        if (NFCurveNode* layer = node->FindLayer(ids->GetAt(i))) {
            place(layer);
        }
    }
}

// Solves below * target * above = reference as target = inverse(below) * reference *
// inverse(above). For an additive node with reference 10, below 3 and above 2: -3 + 10 = 7, then 7
// - 2 = 5. The side each inverse stands on matters for rotations and quaternions.
bool LayerSolveTarget(const NFCurveNode* node, double* out, const double* reference, NTime time,
                      const NBlockArray<NFCurveNode*>& below, const NBlockArray<NFCurveNode*>& above,
                      const double* previous) {
    int channels = LayerChannelCount(node);
    // One block holds the five vectors: below, above, a layer's values, an inverse and the result.
    LayerScratch scratch;
    if (!scratch.Reserve(5 * channels)) {
        return false;
    }
    double* b = scratch.data;
    double* a = b + channels;
    double* v = a + channels;
    double* inverse = v + channels;
    double* result = inverse + channels;
    // Folds one list into a single value. Layers are combined by the base node's type rather than
    // their own, so that the inverses taken below match the combination. v is shared working room,
    // overwritten for every layer.
    auto accumulate = [&](const NBlockArray<NFCurveNode*>& list, double* into) {
        LayerIdentityValues(node, into);
        for (int i = 0; i < list.GetCount(); ++i) {
            const NFCurveNode* layer = list.GetAt(i);
            if (layer == nullptr || LayerChannelCount(layer) != channels) {
                continue;
            }
            LayerEvaluateChannels(layer, v, time);
            CombineByType(node, channels, into, into, v);
        }
    };
    accumulate(below, b);
    accumulate(above, a);
    for (int i = 0; i < channels; ++i) {
        result[i] = reference[i];
    }
    // With no layers below, the reference is left as it is: a trip through matrices for an
    // identity could return different angles for the same rotation.
    if (below.GetCount() > 0) {
        InverseByType(node, channels, inverse, b);
        CombineByType(node, channels, result, inverse, result);
    }
    if (above.GetCount() > 0) {
        InverseByType(node, channels, inverse, a);
        CombineByType(node, channels, result, result, inverse);
    }
    // A rotation can be written with many sets of angles; this picks values that run on from the
    // previous sample, so the resulting curves do not jump.
    if (previous != nullptr && IsRotationLayer(node, channels) &&
        node->GetRotationOrder() != NRotationOrder::SphericXYZ) {
        NFCurveNode::ContinueAngles(result, previous, node->GetRotationOrder());
    }
    // out is written only at the end, so it may share storage with reference or previous.
    for (int i = 0; i < channels; ++i) {
        out[i] = result[i];
    }
    return true;
}

// Finds the earliest key after time over all cursors and the channels that have a key there. With
// keys at 10 and 20 on channel 0 and at 20 on channel 1, a time of 10 gives 20 and both channels.
// Cursors only move forward, so the times passed in must not fall from one call to the next.
void NextLayerKeyTime(NTime& out, NTime time, LayerKeyCursor (*cursors)[LayerCursorCount], int layerCount,
                      NBlockArray<int>* channels) {
    NTime best = NTime::Infinite;
    bool marked[LayerCursorCount] = {};
    if (channels != nullptr) {
        channels->Clear();
    }
    for (int l = 0; l < layerCount; ++l) {
        for (int c = 0; c < LayerCursorCount; ++c) {
            LayerKeyCursor& cursor = cursors[l][c];
            if (cursor.mCurve == nullptr) {
                continue;
            }
            int count = cursor.mCurve->KeyGetCount();
            // Every key not later than the time is passed, so the answer is always after it.
            while (cursor.mNext < count && !(cursor.mCurve->KeyAt(cursor.mNext).GetTime() > time)) {
                ++cursor.mNext;
            }
            if (cursor.mNext >= count) {
                continue;
            }
            NTime keyTime = cursor.mCurve->KeyAt(cursor.mNext).GetTime();
            // An earlier time makes the channels gathered so far void, so marks and list start
            // again.
            if (keyTime < best) {
                best = keyTime;
                for (bool& mark : marked) {
                    mark = false;
                }
                if (channels != nullptr) {
                    channels->Clear();
                }
            }
            // The key that has just set best passes this test too. The mark keeps a channel from
            // being listed twice when several layers have a key at the same time.
            if (keyTime == best && !marked[c]) {
                marked[c] = true;
                if (channels != nullptr) {
                    channels->Add(c);
                }
            }
        }
    }
    // Stays Infinite when no cursor has a later key, or when there are no layers.
    out = best;
}

// ---- Merge ----

bool MergeLayers(NFCurveNode* node, const NBlockArray<int>* ids, int targetId, int flags, NTime start,
                 NTime stop, NTime period, NFCurveNode* destination, NFCurveNode* reference, bool useTimeWarp,
                 const NLayerMergeKeyOptions* keyOptions) {
    // The period divides the span, so it must be above zero. A stop equal to start is allowed and
    // gives one regular sample.
    if (node == nullptr || period <= NTime(0) || stop < start) {
        return false;
    }
    // Turns a refused allocation into false, whether it comes from the containers or from the
    // throw after a failed LayerSolveTarget.
    try {
        return MergeLayersImpl(node, ids, targetId, flags, start, stop, period, destination, reference,
                               useTimeWarp, keyOptions);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void FitKeyTangents(NFCurveNode* keyed, const NFCurveNode* sampled, NTime delta, double tolerance) {
    // The slopes are differences divided by delta, so without a positive one nothing can be
    // measured.
    if (delta <= NTime(0)) {
        return;
    }
    VisitCurvePairs(keyed, sampled, [&](NFCurve* k, const NFCurve* s) {
        for (int j = 0; j < k->KeyGetCount(); ++j) {
            FitKeySlopes(k, s, j, delta, tolerance);
        }
    });
}

// Compares the two curves at the inner division points of t0 to t1, inserts a key where they
// differ too much, and refines the pieces beside it in the same way. budget is shared by the whole
// recursion and counts examined points, which bounds the work when the curves will not agree.
void RefineCurveSpan(NFCurve* keyed, const NFCurve* sampled, NTime t0, NTime t1, double valueTolerance,
                     int subdivisions, bool refineTangents, NTime delta, double slopeTolerance,
                     std::int64_t& budget) {
    static constexpr NTime MinimumStep{NTime::TicksPerSecond / 120};
    if (t1 <= t0 || subdivisions < 2 || budget <= 0) {
        return;
    }
    NTime step = (t1 - t0) / NTime(subdivisions);
    // This ends the recursion. With 4 subdivisions a span of one second is examined in steps of
    // 1/4, 1/16 and 1/64 second; the next, 1/256, is below 1/120 and stops.
    if (step <= MinimumStep) {
        return;
    }
    NTime previous = t0;
    for (int i = 1; i < subdivisions && budget > 0; ++i) {
        --budget;
        NTime ti = t0 + step * static_cast<std::int64_t>(i);
        double target = sampled->Evaluate(ti);
        // Written as a negation so that a difference that is not a number counts as close enough
        // and inserts no key.
        if (!(std::fabs(keyed->Evaluate(ti) - target) > valueTolerance)) {
            previous = ti;
            continue;
        }
        int index = keyed->KeyInsert(ti);
        if (index < 0) {
            return;
        }
        // The inserted key is given the sampled value, so the keyed curve meets the sampled one at
        // ti before the pieces beside it are examined.
        NFCurveKey key = keyed->KeyAt(index);
        key.SetValue(static_cast<float>(target));
        keyed->KeySet(index, key);
        if (refineTangents && delta > NTime(0)) {
            FitKeySlopes(keyed, sampled, index, delta, slopeTolerance);
        }
        // Only the piece before the new key is refined here; the piece after it is judged by the
        // next division point against the curve as it now stands.
        RefineCurveSpan(keyed, sampled, previous, ti, valueTolerance, subdivisions, refineTangents, delta,
                        slopeTolerance, budget);
        // The last inner point has no successor in the loop, so the piece after it is refined
        // here.
        if (i == subdivisions - 1) {
            RefineCurveSpan(keyed, sampled, ti, ti + step, valueTolerance, subdivisions, refineTangents,
                            delta, slopeTolerance, budget);
        }
        previous = ti;
    }
}

void RefineNodeKeys(NFCurveNode* keyed, const NFCurveNode* sampled, double valueTolerance, int subdivisions,
                    bool refineTangents, NTime delta, double slopeTolerance) {
    VisitCurvePairs(keyed, sampled, [&](NFCurve* k, const NFCurve* s) {
        // Each curve may examine as many points as a merge may sample.
        std::int64_t budget = MaxLayerSamples;
        // The key count is read again on every pass because refining inserts keys. Spans between
        // new keys are therefore examined too, until the curve's budget runs out.
        for (int j = 0; j + 1 < k->KeyGetCount() && budget > 0; ++j) {
            RefineCurveSpan(k, s, k->KeyAt(j).GetTime(), k->KeyAt(j + 1).GetTime(), valueTolerance,
                            subdivisions, refineTangents, delta, slopeTolerance, budget);
        }
    });
}

}  // namespace zyn
