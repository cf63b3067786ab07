// NFCurveNode: candidate values (totals on the base layer, layer values in the layer curves' caches), the
// solve of one layer's value from a total, keying a candidate, the candidate-state snapshot and its dump.
#include "animation/fcurvenodecandidate.h"
#include "animation/valuebuffer.h"
#include "foundation/memoryrefusal.h"

#include "animation/animationlayer.h"
#include "animation/fcurvenode.h"
#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "foundation/rotationorder.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace zyn {

namespace {

// Curves hold floats; values beyond their range become the largest float of the sign.
float ToFloat(double value) {
    if (value > FLT_MAX) {
        return FLT_MAX;
    }
    if (value < -FLT_MAX) {
        return -FLT_MAX;
    }
    return static_cast<float>(value);
}

int Larger(int a, int b) {
    return a > b ? a : b;
}

// Room for any value vector of the chain from the node: totals, layer values and per-curve values, and at
// least a quaternion after a curve value. 0 when memory for a count was refused (noted): a buffer of that
// size is empty, and every user goes without it.
int ChainCapacity(const NFCurveNode* node) {
    const std::uint64_t refusals = MemoryRefusalCount();
    int capacity = 5;
    for (const NFCurveNode* layer = node; layer != nullptr; layer = layer->GetNextLayer()) {
        capacity = Larger(capacity, layer->GetValueCount());
        capacity = Larger(capacity, layer->GetLayerValueCount());
        capacity = Larger(capacity, layer->GetCurveCount());
    }
    return MemoryRefusalCount() == refusals ? capacity : 0;
}

NDebugTraceRecorder traceRecorder = nullptr;
void* traceUserData = nullptr;

} // namespace

// ---- Debug trace ----

void SetDebugTraceRecorder(NDebugTraceRecorder recorder, void* userData) {
    traceRecorder = recorder;
    traceUserData = userData;
}

void DebugTrace(const char* format, ...) {
    if (traceRecorder == nullptr || format == nullptr) {
        return;
    }
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        va_end(again);
        traceRecorder(small, traceUserData);
        return;
    }
    std::unique_ptr<char[]> large(new (std::nothrow) char[static_cast<std::size_t>(length) + 1]);
    if (large != nullptr) {
        std::vsnprintf(large.get(), static_cast<std::size_t>(length) + 1, format, again);
    }
    va_end(again);
    if (large != nullptr) {
        traceRecorder(large.get(), traceUserData);
    }
}

// ---- Snapshot record ----

NFCurveNodeCandidateState::~NFCurveNodeCandidateState() {
    std::unique_ptr<NFCurveNodeCandidateState> next = std::move(mLayerState);
    while (next != nullptr) {
        std::unique_ptr<NFCurveNodeCandidateState> after = std::move(next->mLayerState);
        next.reset();
        next = std::move(after);
    }
}

void NFCurveNodeCandidateState::ClearLinks() {
    for (auto& sub : mSubStates) {
        sub.reset();
    }
    mLayerState.reset();
}

void NFCurveNodeCandidateState::DumpFields(int depth) const {
    DebugTrace("%*smSpecificCandidateMethod = %d\n", depth, "", mSpecificCandidateMethod);
    DebugTrace("%*smTotalCandidateMethod = %d\n", depth, "", mTotalCandidateMethod);
    DebugTrace("%*smCandidateTotalValue = %f, %f, %f, %f\n", depth, "", mCandidateTotalValue[0],
               mCandidateTotalValue[1], mCandidateTotalValue[2], mCandidateTotalValue[3]);
    DebugTrace("%*smCandidateTotalTime = %f\n", depth, "", mCandidateTotalTime.GetSecondDouble());
    DebugTrace("%*smCandidateSpecificValue = %f\n", depth, "", mCandidateSpecificValue);
    DebugTrace("%*smFCurveValue = %f\n", depth, "", mFCurveValue);
    DebugTrace("%*smCandidateSpecificTime = %f\n", depth, "", mCandidateSpecificTime.GetSecondDouble());
    DebugTrace("%*smLayerState:\n", depth, "");
}

void NFCurveNodeCandidateState::Dump(int depth) const {
    if (traceRecorder == nullptr) {
        return;
    }
    if (depth < 0) {
        depth = 0;
    }
    // The layer records nest: each one's lines come between its predecessor's "mLayerState:" line and its
    // predecessor's channels. The chain is walked forward for the fields and backward for the channels.
    std::vector<const NFCurveNodeCandidateState*> chain;
    try {
        for (const NFCurveNodeCandidateState* record = this; record != nullptr;
             record = record->mLayerState.get()) {
            chain.push_back(record);
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    for (std::size_t k = 0; k < chain.size(); ++k) {
        chain[k]->DumpFields(depth + static_cast<int>(k));
    }
    for (std::size_t k = chain.size(); k-- > 0;) {
        int level = depth + static_cast<int>(k);
        for (int i = 0; i < MaxChannels; ++i) {
            DebugTrace("%*smSubStates[%d]:\n", level, "", i);
            if (chain[k]->mSubStates[i] != nullptr) {
                chain[k]->mSubStates[i]->Dump(level + 1);
            }
        }
    }
}

// ---- Times and layouts ----

NTime NFCurveNode::MapThroughTimeWarp(NTime time) {
    NFCurveNode* timeWarp = GetTimeWarpNode();
    if (timeWarp == nullptr || time == NTime::Infinite) {
        return time;
    }
    NValueBuffer warp(timeWarp->GetValueCount());
    if (warp.Size() < 1 || timeWarp->Evaluate(warp.Data(), time, nullptr) < 1) {
        return time;
    }
    time.SetSecondDouble(warp[0]);
    return time;
}

// ---- Specific candidates ----

const double* NFCurveNode::SetSpecificCandidate(NTime time, const double* values, int id) {
    return SetSpecificCandidateMapped(MapThroughTimeWarp(time), values, ResolveLayerId(id));
}

const double* NFCurveNode::SetSpecificCandidateTree(NTime time, const double* values) {
    specificMethod = CandidateNone;
    totalMethod = CandidateNone;
    if (curve != nullptr) {
        float value = ToFloat(*values++);
        // The default first: setting it resets the cache.
        if (curve->KeyGetCount() == 0) {
            curve->SetValue(value);
        }
        curve->SetEvaluationCache(time, value);
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        if (NFCurveNode* child = GetChild(i)) {
            values = child->SetSpecificCandidateTree(child->MapThroughTimeWarp(time), values);
        }
    }
    return values;
}

const double* NFCurveNode::SetSpecificCandidateMapped(NTime time, const double* values, int id) {
    NFCurveNode* node = this;
    for (;;) {
        node->specificMethod = CandidateNone;
        node->totalMethod = CandidateNone;
        if (node->layerId == id) {
            return node->SetSpecificCandidateTree(time, values);
        }
        // A layer before this node cannot be linked behind it.
        if (id < node->layerId) {
            return values;
        }
        // The channels' own totals are part of the total this node drops; left valid they would answer
        // for the channels in the next evaluation at their time.
        for (int i = 0; i < node->GetChildCount(); ++i) {
            if (NFCurveNode* child = node->GetChild(i)) {
                child->ClearCandidate(child->layerId, false);
            }
        }
        NFCurveNode* next = node->nextLayer;
        if (next != nullptr && next->layerId <= id) {
            time = next->MapThroughTimeWarp(time);
            node = next;
            continue;
        }
        NFCurveNode* layer = node->AreLayersEnabled() ? node->MakeLayer(id) : nullptr;
        if (layer == nullptr) {
            return values;
        }
        node->LinkLayerAfter(layer);
        NFCurveNode* base = node->baseLayer != nullptr ? node->baseLayer : node;
        if (next != nullptr) {
            base->FireEvent(NFCurveNodeEvent::LayersChanged);
            return layer->SetSpecificCandidateTree(time, values);
        }
        const double* end = layer->SetSpecificCandidateTree(time, values);
        base->FireEvent(NFCurveNodeEvent::LayersChanged);
        return end;
    }
}

double* NFCurveNode::ReadCandidateCaches(double* out, NTime& time) const {
    if (curve != nullptr) {
        *out++ = curve->GetCachedValue();
        time = curve->GetCachedTime();
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        if (const NFCurveNode* child = GetChild(i)) {
            out = child->ReadCandidateCaches(out, time);
        }
    }
    return out;
}

double* NFCurveNode::GetSpecificCandidate(double* out, NTime& time, int id) {
    NFCurveNode* node = this;
    for (;;) {
        int resolved = node->ResolveLayerId(id);
        if (node->specificMethod == CandidateValid) {
            node->DeriveSpecificCandidate(id);
        }
        if (resolved == node->layerId) {
            return node->ReadCandidateCaches(out, time);
        }
        NFCurveNode* next = node->nextLayer;
        if (next == nullptr || next->layerId > resolved) {
            break;
        }
        node = next;
    }
    node->LayerIdentity(out);
    return nullptr;
}

// ---- Totals ----

double* NFCurveNode::GetTotalCandidate(double* out) const {
    if (totalMethod != CandidateValid) {
        return out;
    }
    int count = 0;
    if (!CountValues(false, count)) {
        // Without memory to count the values nothing is written.
        NoteMemoryRefusal();
        return out;
    }
    if (count > CacheSize) {
        count = CacheSize;
    }
    for (int i = 0; i < count; ++i) {
        out[i] = GetCandidateValues()[i];
    }
    return out + count;
}

void NFCurveNode::GetTotalCandidateState(double* values, NTime& time) const {
    for (int i = 0; i < CacheSize; ++i) {
        values[i] = GetCandidateValues()[i];
    }
    time = GetCandidateTime();
}

const double* NFCurveNode::SetTotalCandidate(NTime time, const double* values, int id) {
    if (layerId != 0) {
        return values;
    }
    return SetTotalCandidateMapped(MapThroughTimeWarp(time), values, ResolveLayerId(id));
}

const double* NFCurveNode::SetTotalCandidateMapped(NTime time, const double* values, int id) {
    if (layerId != 0) {
        return values;
    }
    // The records that hold the total, this node's and its channels', made first: without memory for them
    // nothing changes (values answered, the refusal noted).
    Candidate* record = GetCandidate();
    if (record == nullptr || !MakeChannelCandidates()) {
        NoteMemoryRefusal();
        return values;
    }
    int offset = curve != nullptr ? 1 : 0;
    int childCount = GetChildCount();

    // Channels without a key on any layer show the total at once through the target layer's defaults.
    bool curveKeyless = parent == nullptr && curve != nullptr && KeyCount(true) == 0;
    bool anyKeyless = curveKeyless;
    for (int i = 0; i < childCount && !anyKeyless; ++i) {
        anyKeyless = KeyCountOfChannel(i) == 0;
    }
    if (anyKeyless) {
        // Without memory for the solve or for the channels' positions in it neither a default nor the
        // candidate changes: the total is not taken (values answered), the refusal noted.
        const std::uint64_t refusals = MemoryRefusalCount();
        NValueBuffer solved(ChainCapacity(this));
        if (solved.Size() > 0) {
            SolveLayerValue(solved.Data(), values, time, id, nullptr);
        }
        if (solved.Size() == 0 || MemoryRefusalCount() != refusals) {
            NoteMemoryRefusal();
            return values;
        }
        NFCurveNode* layer = FindLayer(id);
        if (layer == nullptr) {
            AddLayer(id);
            layer = FindLayer(id);
        }
        const int channels = layer != nullptr ? layer->GetChildCount() : 0;
        // The positions are counted before any default changes.
        NValueBuffer positions(channels);
        bool counted = positions.Size() == channels;
        int position = layer != nullptr && layer->curve != nullptr ? 1 : 0;
        for (int i = 0; i < channels && counted; ++i) {
            positions[i] = position;
            int count = 0;
            if (const NFCurveNode* channel = layer->GetChild(i)) {
                counted = channel->CountValues(true, count);
            }
            position += count;
        }
        if (!counted) {
            NoteMemoryRefusal();
            return values;
        }
        if (layer != nullptr) {
            if (curveKeyless && layer->curve != nullptr) {
                layer->curve->SetValue(ToFloat(solved[0]));
                layer->curve->ResetEvaluationCache();
            }
            for (int i = 0; i < channels; ++i) {
                NFCurveNode* channel = layer->GetChild(i);
                const int at = static_cast<int>(positions[i]);
                if (channel != nullptr && at < solved.Size() && channel->curve != nullptr &&
                    KeyCountOfChannel(i) == 0) {
                    channel->curve->SetValue(ToFloat(solved[at]));
                    channel->curve->ResetEvaluationCache();
                }
            }
        }
    }

    double* candidateValues = record->candidateValues;
    specificMethod = CandidateValid;
    totalMethod = CandidateValid;
    record->candidateTime = time;
    const double* position = values;
    if (curve != nullptr) {
        candidateValues[0] = *position++;
    }
    if (IsQuaternionShape()) {
        // The total of a quaternion base is its three XYZ angles, as its evaluation gives them.
        for (int i = 0; i < 3; ++i) {
            candidateValues[offset + i] = *position++;
        }
        return position;
    }
    const std::uint64_t refusals = MemoryRefusalCount();
    for (int i = 0; i < childCount; ++i) {
        NFCurveNode* child = GetChild(i);
        if (child == nullptr) {
            continue;
        }
        int count = 0;
        if (!child->CountValues(false, count)) {
            NoteMemoryRefusal();
            break;
        }
        if (count > 0 && offset + i < CacheSize) {
            candidateValues[offset + i] = *position;
        }
        const double* next = child->SetTotalCandidate(time, position, 0);
        position = next != position ? next : position + count;
    }
    if (MemoryRefusalCount() != refusals) {
        // Without memory to count a channel's values or to solve a channel's own total the rest of the total
        // cannot be placed: the chain is left without a candidate, as a total that could not be held, rather
        // than with some channels holding it and others not.
        ClearLayersFromLast();
        return values;
    }
    return position;
}

bool NFCurveNode::MakeChannelCandidates() {
    for (int i = 0; i < GetChildCount(); ++i) {
        NFCurveNode* child = GetChild(i);
        if (child == nullptr || child->layerId != 0) {
            continue;
        }
        if (child->GetCandidate() == nullptr || !child->MakeChannelCandidates()) {
            return false;
        }
    }
    return true;
}

// ---- Solve ----

double* NFCurveNode::SolveLayerValue(double* out, const double* total, NTime time, int id, int* hint) {
    int c = ResolveLayerId(id);
    int n = 0;
    int totalCount = 0;
    if (!CountValues(true, n) || !CountValues(false, totalCount)) {
        // Without memory to count the values nothing is written.
        NoteMemoryRefusal();
        return out;
    }
    // The total holds GetValueCount values; a layer layout longer than that reads the identity beyond.
    auto copyTotal = [&]() {
        for (int i = 0; i < n; ++i) {
            out[i] = i < totalCount ? total[i] : LayerIdentityValue(i);
        }
        return out + n;
    };
    int capacity = ChainCapacity(this);
    NValueBuffer target(capacity);
    NValueBuffer below(capacity);
    NValueBuffer above(capacity);
    NValueBuffer layerValues(capacity);
    // The layer arithmetic works on the leaf-curve layout; a node that also has a curve of its own is not
    // combined by it.
    bool combined =
        layerType >= LayerAdditive && layerType <= LayerQuaternion && LayerChannelCount(this) == n;
    if (!combined) {
        return copyTotal();
    }
    if (target.Size() == 0 || below.Size() == 0 || above.Size() == 0 || layerValues.Size() == 0) {
        // Without memory for the work values nothing is written (each refusal was noted).
        return out;
    }

    if (IsQuaternionShape() && n == 4) {
        // The total is three XYZ angles, turned into the hemisphere of the node's current base value.
        if (totalCount != 3) {
            return copyTotal();
        }
        double m[16];
        MatrixIdentity(m);
        EulerXYZToMatrix(m, total);
        MatrixToQuaternion(target.Data(), m);
        double dot = 0.0;
        for (int i = 0; i < 4; ++i) {
            dot += target[i] * ChannelCurveValue(i, time, hint);
        }
        if (dot < 0.0) {
            QuaternionScale(target.Data(), target.Data(), -1.0);
        }
    } else {
        for (int i = 0; i < n; ++i) {
            target[i] = i < totalCount ? total[i] : LayerIdentityValue(i);
        }
    }

    // Below: the layers under c combined in chain order; above: those over c.
    LayerIdentityValues(this, below.Data());
    LayerIdentityValues(this, above.Data());
    for (NFCurveNode* layer = this; layer != nullptr; layer = layer->nextLayer) {
        if (layer->layerId == c) {
            continue;
        }
        for (int i = 0; i < layerValues.Size(); ++i) {
            layerValues[i] = 0.0;
        }
        layer->EvaluateLayerImpl(layerValues.Data(), time, layer->layerId, hint, false);
        double* side = layer->layerId < c ? below.Data() : above.Data();
        LayerCombine(this, side, side, layerValues.Data());
    }

    if (layerType == LayerMultiplicative) {
        // No layer value makes a zero product reach the total; 1.0 leaves the others' result.
        for (int i = 0; i < n; ++i) {
            double product = below[i] * above[i];
            out[i] = product != 0.0 ? target[i] / product : 1.0;
        }
        return out + n;
    }
    // below (+) out (+) above = total: out = inverse(below) (+) total (+) inverse(above). For rotations
    // this is transpose(Above) x R(T) x transpose(Below), for quaternions conj(Below) . q . conj(Above).
    LayerInverse(this, below.Data(), below.Data());
    LayerInverse(this, above.Data(), above.Data());
    LayerCombine(this, out, below.Data(), target.Data());
    LayerCombine(this, out, out, above.Data());
    return out + n;
}

void NFCurveNode::DeriveSpecificCandidate(int id) {
    if (layerId != 0 || totalMethod != CandidateValid || specificMethod != CandidateValid) {
        return;
    }
    const std::uint64_t refusals = MemoryRefusalCount();
    int totalCount = 0;
    if (!CountValues(false, totalCount)) {
        NoteMemoryRefusal();
        return;
    }
    if (totalCount > CacheSize) {
        return;
    }
    NValueBuffer solved(ChainCapacity(this));
    if (solved.Size() == 0) {
        return;
    }
    double total[CacheSize];
    for (int i = 0; i < CacheSize; ++i) {
        total[i] = GetCandidateValues()[i];
    }
    NTime time = GetCandidateTime();
    SolveLayerValue(solved.Data(), total, time, id, nullptr);
    if (MemoryRefusalCount() != refusals) {
        // The solve went without memory: the candidates stay as they were.
        return;
    }
    // The stored time is already this node's sampling time.
    SetSpecificCandidateMapped(time, solved.Data(), ResolveLayerId(id));
    specificMethod = 3;
    totalMethod = CandidateValid;
}

// ---- Keying ----

int NFCurveNode::KeyCandidate(int* hint, int id, NChannelMask mask, bool keyIdentity, int interpolation,
                              int tangentMode, bool tangentBreak, bool fullReplace, NTime time,
                              double tolerance) {
    NFCurveNode* base = baseLayer != nullptr ? baseLayer : this;
    const std::uint64_t refusals = MemoryRefusalCount();
    int r = ResolveLayerId(id);
    int capacity = ChainCapacity(this);
    NValueBuffer q(capacity);
    NValueBuffer b(capacity);
    NValueBuffer v(capacity);
    if (q.Size() == 0 || b.Size() == 0 || v.Size() == 0) {
        base->ClearCandidate(0, true);
        return 0;
    }
    LayerIdentityValues(this, q.Data());
    int offset = curve != nullptr ? 1 : 0;

    NTime candidate = NTime::Infinite;
    if (IsTotalCandidateSet()) {
        candidate = GetCandidateTime();
        if (specificMethod == CandidateNone) {
            NTime unused;
            if (IsQuaternionShape()) {
                // The channel caches hold a quaternion; the total is its XYZ angles.
                double components[5] = {0.0, 0.0, 0.0, 1.0, 0.0};
                if (curve != nullptr) {
                    b[0] = curve->GetCachedValue();
                }
                for (int i = 0; i < 4; ++i) {
                    const NFCurveNode* child = GetChild(i);
                    if (child != nullptr && child->curve != nullptr) {
                        components[i] = child->curve->GetCachedValue();
                    }
                }
                double m[16];
                MatrixIdentity(m);
                QuaternionToMatrix(m, components);
                MatrixToEulerXYZ(b.Data() + offset, m);
            } else {
                ReadCandidateCaches(b.Data(), unused);
            }
        } else {
            for (int i = 0; i < CacheSize && i < b.Size(); ++i) {
                b[i] = GetCandidateValues()[i];
            }
        }
    }

    // The candidate time is this node's sampling time already; a time the caller gives is mapped once.
    if (time == NTime::Infinite) {
        time = candidate;
    } else {
        if (candidate == NTime::Infinite) {
            candidate = time;
            EvaluateEx(b.Data(), candidate, hint, true);
        }
        time = base->MapThroughTimeWarp(time);
    }

    NFCurveNode* layer = FindLayer(r);
    bool rotation = IsRotationShape();
    int code = NRotationOrder(GetRotationOrder()).GetCode();
    bool continuing =
        rotation && layer != nullptr && specificMethod != CandidateNone && code != NRotationOrder::SphericXYZ;
    if (keyIdentity) {
        if (time == NTime::Infinite) {
            base->ClearCandidate(0, true);
            return 0;
        }
        if (continuing && (specificMethod == CandidateValid || specificMethod == 3)) {
            EvaluateLayer(v.Data(), time, r, hint);
            NFCurveNode::ContinueAngles(q.Data() + offset, v.Data() + offset, code);
        }
    } else {
        if (candidate == NTime::Infinite) {
            base->ClearCandidate(0, true);
            return 0;
        }
        SolveLayerValue(q.Data(), b.Data(), time, r, hint);
        if (layer != nullptr) {
            if (rotation) {
                if (specificMethod == CandidateNone) {
                    // A specific candidate set on the layer itself wins over the solve.
                    EvaluateLayerCached(q.Data(), time, r, hint);
                } else if (continuing) {
                    EvaluateLayer(v.Data(), time, r, hint);
                    NFCurveNode::ContinueAngles(q.Data() + offset, v.Data() + offset, code);
                }
            } else if (specificMethod == CandidateNone) {
                EvaluateLayerCached(q.Data(), time, r, hint);
            }
        }
    }

    if (MemoryRefusalCount() != refusals) {
        // A value went without memory: no key is made from what is left.
        base->ClearCandidate(0, true);
        return 0;
    }
    SetSpecificCandidateMapped(time, q.Data(), r);
    KeyAddFromCandidates(hint, r, mask, interpolation, tangentMode, tangentBreak, fullReplace, time,
                         tolerance);
    base->ClearCandidate(0, true);
    return 0;
}

// ---- Snapshot ----

void NFCurveNode::CaptureCandidateNode(NFCurveNodeCandidateState& record) const {
    record.ClearLinks();
    record.mSpecificCandidateMethod = specificMethod;
    record.mTotalCandidateMethod = totalMethod;
    for (int i = 0; i < CacheSize; ++i) {
        record.mCandidateTotalValue[i] = GetCandidateValues()[i];
    }
    record.mCandidateTotalTime = GetCandidateTime();
    if (curve != nullptr) {
        record.mCandidateSpecificValue = curve->GetCachedValue();
        record.mCandidateSpecificTime = curve->GetCachedTime();
        record.mFCurveValue = curve->GetValue();
    } else {
        record.mCandidateSpecificValue = 0.0;
        record.mCandidateSpecificTime = NTime(0);
        record.mFCurveValue = 0.0;
    }
}

bool NFCurveNode::CaptureCandidateState(NFCurveNodeCandidateState& record) const {
    const NFCurveNode* node = this;
    NFCurveNodeCandidateState* target = &record;
    for (;;) {
        node->CaptureCandidateNode(*target);
        int channels = node->GetChildCount();
        if (channels > NFCurveNodeCandidateState::MaxChannels) {
            channels = NFCurveNodeCandidateState::MaxChannels;
        }
        for (int i = 0; i < channels; ++i) {
            const NFCurveNode* child = node->GetChild(i);
            if (child == nullptr) {
                continue;
            }
            std::unique_ptr<NFCurveNodeCandidateState> sub(NewOrNoteRefusal<NFCurveNodeCandidateState>());
            if (sub == nullptr) {
                return false;
            }
            bool captured = child->CaptureCandidateState(*sub);
            target->mSubStates[i] = std::move(sub);
            if (!captured) {
                return false;
            }
        }
        if (node->nextLayer == nullptr) {
            return true;
        }
        std::unique_ptr<NFCurveNodeCandidateState> next(NewOrNoteRefusal<NFCurveNodeCandidateState>());
        if (next == nullptr) {
            return false;
        }
        target->mLayerState = std::move(next);
        target = target->mLayerState.get();
        node = node->nextLayer;
    }
}

void NFCurveNode::RestoreCandidateNode(const NFCurveNodeCandidateState& record) {
    specificMethod = record.mSpecificCandidateMethod;
    totalMethod = record.mTotalCandidateMethod;
    bool held = (extras != nullptr && extras->candidate) || record.mCandidateTotalTime != NTime::Infinite;
    for (int i = 0; i < CacheSize; ++i) {
        held = held || record.mCandidateTotalValue[i] != 0.0 || std::signbit(record.mCandidateTotalValue[i]);
    }
    if (held) {
        // Without memory for the values no total is held.
        if (Candidate* kept = GetCandidate()) {
            for (int i = 0; i < CacheSize; ++i) {
                kept->candidateValues[i] = record.mCandidateTotalValue[i];
            }
            kept->candidateTime = record.mCandidateTotalTime;
        } else {
            totalMethod = CandidateNone;
        }
    }
    if (curve != nullptr) {
        // The default first: setting it resets the cache.
        curve->SetValue(ToFloat(record.mFCurveValue));
        curve->SetEvaluationCache(record.mCandidateSpecificTime, ToFloat(record.mCandidateSpecificValue));
    }
}

void NFCurveNode::RestoreCandidateState(const NFCurveNodeCandidateState& record) {
    NFCurveNode* node = this;
    const NFCurveNodeCandidateState* source = &record;
    for (;;) {
        node->RestoreCandidateNode(*source);
        for (int i = 0; i < NFCurveNodeCandidateState::MaxChannels; ++i) {
            NFCurveNode* child = node->GetChild(i);
            if (child != nullptr && source->mSubStates[i] != nullptr) {
                child->RestoreCandidateState(*source->mSubStates[i]);
            }
        }
        if (source->mLayerState == nullptr || node->nextLayer == nullptr) {
            return;
        }
        source = source->mLayerState.get();
        node = node->nextLayer;
    }
}

}  // namespace zyn
