// The node's transforms: pivot-set accessors, the pivot-set global matrices, the default-take and
// current-take matrix caches, the stamped evaluation records and the copies between the holder's properties,
// pivot set 0 and the limits object.
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "animation/valuebuffer.h"
#include "foundation/matrix.h"
#include "foundation/matrix44.h"
#include "foundation/memoryrefusal.h"
#include "scene/node.h"
#include "scene/takenode.h"

namespace zyn {

namespace {

constexpr NZynTakeChannel TransformChannels[9] = {
    TakeChannelTranslationX, TakeChannelTranslationY, TakeChannelTranslationZ,
    TakeChannelRotationX,    TakeChannelRotationY,    TakeChannelRotationZ,
    TakeChannelScalingX,     TakeChannelScalingY,     TakeChannelScalingZ,
};
// The curve nodes of a take that hold a node's local transform, and the values they give when missing: 0 for
// T and R, 1 for S.
constexpr const char* TransformNodeName = "Transform";
constexpr const char* ChannelNodeNames[3] = {"T", "R", "S"};
constexpr double MissingChannelValue[3] = {0.0, 0.0, 1.0};
// The walk over what a local matrix is computed from stops past this many curve nodes (a time-warp cycle made
// after the links were set would not end otherwise) or this deep a stack; the matrix is then not reused.
constexpr std::size_t MaxSourceNodes = 4096;
constexpr int MaxSourceStack = 64;
constexpr double Tolerance = 1e-6;

// A pivot set to change (the node's own, made on first need) and one to read (the defaults when it has none).
NZynPivotSet& Set(NZynNode* node, int set) {
    assert(set == 0 || set == 1);
    return node->GetPivotSet(set);
}
const NZynPivotSet& ReadSet(const NZynNode* node, int set) {
    assert(set == 0 || set == 1);
    return node->ReadPivotSet(set);
}

// The work of a public matrix getter; when memory refuses what it needs (std::bad_alloc), the refusal noted
// and the identity answered, so that no exception leaves the getter.
template <class Matrix, class Work> const Matrix& MatrixOrIdentity(Work&& work) noexcept {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        thread_local Matrix identity;
        identity.SetIdentity();
        return identity;
    }
}

bool DiffersFrom(const NZynVector4& value, double expected) {
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(value[i] - expected) > Tolerance) {
            return true;
        }
    }
    return false;
}

bool SameVector(const NZynVector4& a, const NZynVector4& b) {
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(a[i] - b[i]) > Tolerance) {
            return false;
        }
    }
    return true;
}

// The node and its descendants, depth-first, parents before children, on an explicit stack over the kept
// children. The visit gets each node with its parent (the top's own parent), so that walks need not look
// parents up again. A refusal of memory for the stack (or in a visit) ends the walk with the refusal noted:
// the nodes visited so far keep what the visit did.
template <typename Visit> void WalkSubtreeWithParent(NZynNode* top, bool recursive, Visit visit) {
    try {
        if (!recursive) {
            visit(top, top->GetKeptParent());
            return;
        }
        std::vector<std::pair<NZynNode*, NZynNode*>> stack{{top, top->GetKeptParent()}};
        while (!stack.empty()) {
            const auto [node, parent] = stack.back();
            stack.pop_back();
            visit(node, parent);
            const std::vector<NZynNode*>& children = node->GetKeptChildren();
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                stack.emplace_back(*it, node);
            }
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
    }
}

template <typename Visit> void WalkSubtree(NZynNode* top, bool recursive, Visit visit) {
    try {
        if (!recursive) {
            visit(top);
            return;
        }
        std::vector<NZynNode*> stack{top};
        while (!stack.empty()) {
            NZynNode* node = stack.back();
            stack.pop_back();
            visit(node);
            const std::vector<NZynNode*>& children = node->GetKeptChildren();
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
    }
}

// The state of a curve node as far as its evaluation goes: its change counter (raised by its events) and its
// layer type, rotation order, flags, quaternion flag, layer id and child count.
NZynCurveSourceState NodeState(const NFCurveNode* node) {
    const std::uint32_t shape = (static_cast<std::uint32_t>(node->GetLayerType()) & 0xFFu) |
                                (static_cast<std::uint32_t>(node->GetRotationOrder()) & 0xFFu) << 8 |
                                (node->GetFlags() & 0xFFu) << 16 |
                                (node->GetQuaternionInterpolation() ? 1u : 0u) << 24 |
                                (node->GetLayerId() != 0 ? 1u : 0u) << 25 |
                                (static_cast<std::uint32_t>(node->GetChildCount()) & 0x3Fu) << 26;
    return {node, static_cast<std::uint32_t>(node->GetChangeCounter()), shape};
}

NZynCurveSourceState CurveState(const NFCurve* curve) {
    return {curve, static_cast<std::uint32_t>(curve->GetFullChangeCount()),
            std::bit_cast<std::uint32_t>(curve->GetValue())};
}

// Calls visit with the state of every curve node and curve that the evaluation of the three channel nodes
// reads: each node, its curve, its children, its following layers and its time warp, depth first. False when
// visit stops the walk or the walk is cut short.
template <typename Visit> bool VisitSources(NFCurveNode* const channels[3], Visit visit) {
    const NFCurveNode* stack[MaxSourceStack];
    int depth = 0;
    for (int c = 2; c >= 0; --c) {
        if (channels[c] != nullptr) {
            stack[depth++] = channels[c];
        }
    }
    std::size_t visited = 0;
    while (depth > 0) {
        const NFCurveNode* node = stack[--depth];
        if (++visited > MaxSourceNodes || !visit(NodeState(node))) {
            return false;
        }
        if (const NFCurve* curve = node->FCurveGet()) {
            if (!visit(CurveState(curve))) {
                return false;
            }
        }
        // The children first, then the layers, then the time warp.
        const NFCurveNode* after[2] = {node->GetTimeWarpNode(), node->GetNextLayer()};
        for (const NFCurveNode* next : after) {
            if (next != nullptr) {
                if (depth == MaxSourceStack) {
                    return false;
                }
                stack[depth++] = next;
            }
        }
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            if (const NFCurveNode* child = node->GetChild(i)) {
                if (depth == MaxSourceStack) {
                    return false;
                }
                stack[depth++] = child;
            }
        }
    }
    return true;
}

// Asks for the cache lines of the object; never faults, whatever the address.
template <typename T> inline void Prefetch(const T* object) {
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(object);
    for (std::uintptr_t line = first & ~std::uintptr_t{63}; line < first + sizeof(T); line += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(line));
    }
}

// The cache lines of a curve node or curve (the larger of the two) that may since have gone: its address is
// only handed to the memory system, never read through.
inline void PrefetchSource(const void* object) {
    constexpr std::size_t Size =
        sizeof(NFCurve) > sizeof(NFCurveNode) ? sizeof(NFCurve) : sizeof(NFCurveNode);
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(object);
    for (std::uintptr_t line = first & ~std::uintptr_t{63}; line < first + Size; line += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(line));
    }
}

// A kept curve node tells its record of its end.
void OnKeptCurveNodeEvent(NFCurveNode*, NFCurveNodeEvent* event, void* userData) {
    if (event != nullptr && userData != nullptr && (event->kinds & NFCurveNodeEvent::Destroying) != 0) {
        static_cast<NZynMatrixCache*>(userData)->Release();
    }
}

} // namespace

void NZynMatrixCache::Clear() {
    for (int& hint : hints) {
        hint = 0;
    }
    localValid = false;
    globalValid = false;
}

void NZynMatrixCache::Forget() {
    if (kept) {
        NFCurveNode* held[4] = {transform, channels[0], channels[1], channels[2]};
        kept = false;
        for (NFCurveNode* node : held) {
            node->RemoveCallback(&OnKeptCurveNodeEvent, this);
        }
    }
    takeIndex = -1;
    root = nullptr;
    transform = nullptr;
    for (NFCurveNode*& channel : channels) {
        channel = nullptr;
    }
}

void NZynMatrixCache::Release() {
    Forget();
    Clear();
}

bool NZynMatrixCache::Keeps(int index) const {
    return kept && takeIndex == index && transform->GetParent() == root &&
           channels[0]->GetParent() == transform && channels[1]->GetParent() == transform &&
           channels[2]->GetParent() == transform;
}

bool NZynMatrixCache::Keep(NZynTakeNode* take, int index) {
    // The matrices stay: their sources tell whether they still hold. A hint stays with its node only.
    const NFCurveNode* before[3] = {channels[0], channels[1], channels[2]};
    Forget();
    takeIndex = index;
    root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    transform = root != nullptr ? root->Find(TransformNodeName) : nullptr;
    for (int c = 0; c < 3; ++c) {
        channels[c] = transform != nullptr ? transform->Find(ChannelNodeNames[c]) : nullptr;
        if (channels[c] != before[c]) {
            hints[c] = 0;
        }
    }
    // Only the usual layout is kept ("Transform" under the root, the three nodes under it), so that a move of
    // any of the four shows in their parents; any other layout is looked up at each use.
    if (transform == nullptr || transform->GetParent() != root) {
        return false;
    }
    for (NFCurveNode* channel : channels) {
        if (channel == nullptr || channel->GetParent() != transform) {
            return false;
        }
    }
    NFCurveNode* held[4] = {transform, channels[0], channels[1], channels[2]};
    for (int i = 0; i < 4; ++i) {
        if (!held[i]->AddCallback(&OnKeptCurveNodeEvent, this)) {
            while (--i >= 0) {
                held[i]->RemoveCallback(&OnKeptCurveNodeEvent, this);
            }
            return false;
        }
    }
    kept = true;
    return true;
}

// ---- Pivot-set accessors ----

void NZynNode::SetPivotState(int set, int value) {
    Set(this, set).pivotState = value;
}
void NZynNode::GetPivotState(int set, int& value) {
    value = ReadSet(this, set).pivotState;
}
void NZynNode::SetRotationOrder(int set, int value) {
    Set(this, set).rotationOrder = value;
}
void NZynNode::GetRotationOrder(int set, int& value) {
    value = ReadSet(this, set).rotationOrder;
}
void NZynNode::SetRotationSpaceForLimitOnly(int set, bool value) {
    Set(this, set).rotationSpaceForLimitOnly = value;
}
bool NZynNode::GetRotationSpaceForLimitOnly(int set) {
    return ReadSet(this, set).rotationSpaceForLimitOnly;
}

#define ZYN_PIVOT_VECTOR(Name, field)                                                                        \
    void NZynNode::Set##Name(int set, const NZynVector4& value) {                                            \
        Set(this, set).field = value;                                                                        \
    }                                                                                                        \
    NZynVector4& NZynNode::Get##Name(int set) {                                                              \
        return Set(this, set).field;                                                                         \
    }

ZYN_PIVOT_VECTOR(RotationOffset, rotationOffset)
ZYN_PIVOT_VECTOR(RotationPivot, rotationPivot)
ZYN_PIVOT_VECTOR(RotationPivotUpdateOffset, rotationPivotUpdateOffset)
ZYN_PIVOT_VECTOR(PreRotation, preRotation)
ZYN_PIVOT_VECTOR(PostRotation, postRotation)
ZYN_PIVOT_VECTOR(ScalingOffset, scalingOffset)
ZYN_PIVOT_VECTOR(ScalingPivot, scalingPivot)
ZYN_PIVOT_VECTOR(ScalingPivotUpdateOffset, scalingPivotUpdateOffset)
ZYN_PIVOT_VECTOR(GeometricTranslation, geometricTranslation)
ZYN_PIVOT_VECTOR(GeometricRotation, geometricRotation)
ZYN_PIVOT_VECTOR(GeometricScaling, geometricScaling)
#undef ZYN_PIVOT_VECTOR

// ---- Pivot-set global matrices ----

void NZynNode::ComputePivotSetTree(int set) {
    NZynNode* root = this;
    while (NZynNode* parent = root->GetKeptParent()) {
        root = parent;
    }
    const NZynVector4 zero(0.0, 0.0, 0.0, 0.0);
    const NZynVector4 one(1.0, 1.0, 1.0, 0.0);
    WalkSubtreeWithParent(root, true, [&](NZynNode* node, NZynNode* parent) {
        NZynPivotSet& own = Set(node, set);
        NZynMatrix parentGlobal;
        if (parent != nullptr) {
            parentGlobal = static_cast<const double*>(ReadSet(parent, set).cachedGlobalMatrix);
        }
        const bool inForce = own.pivotState == PivotStateActive;
        NZynVector4 t;
        node->GetDefaultT(t);
        if (inForce) {
            t += own.rotationPivot;
        }
        if (parent != nullptr && ReadSet(parent, set).pivotState == PivotStateActive) {
            const NZynPivotSet& parentSet = ReadSet(parent, set);
            NZynMatrix post(zero, parentSet.postRotation, one);
            TransposeMatrix3x3(post, post);
            double shift[3];
            NZynVector4 pivot = parentSet.rotationPivot;
            RotateVectorByMatrix(shift, post, &pivot[0]);
            t -= NZynVector4(shift[0], shift[1], shift[2], 0.0);
        }
        NZynMatrix pre;
        NZynMatrix post;
        if (inForce) {
            t += own.rotationOffset;
            pre = NZynMatrix(zero, own.preRotation, one);
            post = NZynMatrix(zero, own.postRotation, one);
        }
        NZynVector4 r;
        NZynVector4 s(1.0, 1.0, 1.0, 0.0);
        node->GetDefaultR(r);
        node->GetDefaultS(s);
        // S, then POST, then R, then PRE, then the translation; then the parent's global matrix.
        const NZynMatrix local =
            NZynMatrix(t, zero, one) * pre * NZynMatrix(zero, r, one) * post * NZynMatrix(zero, zero, s);
        const NZynMatrix global = parentGlobal * local;
        MatrixIdentity(own.cachedGlobalMatrix);
        MatrixCopy(own.cachedGlobalMatrix, global);
        own.cacheValid = true;
    });
}

const NZynMatrix44& NZynNode::GetGlobalMatrixFromCache(int set, bool force) {
    return MatrixOrIdentity<NZynMatrix44>([&]() -> const NZynMatrix44& {
        NZynPivotSet& own = Set(this, set);
        if (force || !own.cacheValid) {
            ComputePivotSetTree(set);
        }
        return own.cachedGlobalMatrix;
    });
}

void NZynNode::GetGlobalTFromCache(NZynVector4& out, int set, bool force) {
    const double* m = GetGlobalMatrixFromCache(set, force);
    out = NZynVector4(m[12], m[13], m[14], 0.0);
}

void NZynNode::GetGlobalRFromCache(NZynVector4& out, int set, bool force) {
    const double* m = GetGlobalMatrixFromCache(set, force);
    double angles[3];
    MatrixGetRotation(angles, m);
    out = NZynVector4(angles[0], angles[1], angles[2], 0.0);
}

void NZynNode::GetGlobalSFromCache(NZynVector4& out, int set, bool force) {
    const double* m = GetGlobalMatrixFromCache(set, force);
    double scaling[3];
    MatrixGetScaling(scaling, m);
    out = NZynVector4(scaling[0], scaling[1], scaling[2], 0.0);
}

// ---- Take matrices ----

void NZynNode::UpdateCachedLocal(NZynMatrixCache& cache, int takeIndex, bool atTime, NTime time) {
    if (!cache.Keeps(takeIndex)) {
        cache.Keep(GetTakeNode(takeIndex), takeIndex);
    }
    if (cache.localValid && (!atTime || cache.localTime == time) && cache.sourcesComplete) {
        std::size_t at = 0;
        const std::vector<NZynCurveSourceState>& sources = cache.sources;
        const bool same = VisitSources(cache.channels, [&](const NZynCurveSourceState& state) {
            return at < sources.size() && sources[at++] == state;
        });
        if (same && at == sources.size()) {
            return;
        }
    }
    // Each channel node's first three values: evaluated at the time with its layers folded in (no evaluation
    // cache, which key edits do not clear), or its curves' default values.
    double values[9];
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k) {
            values[c * 3 + k] = MissingChannelValue[c];
        }
        NFCurveNode* channel = cache.channels[c];
        if (channel == nullptr) {
            continue;
        }
        NValueBuffer out(atTime ? channel->GetValueCount() : channel->GetCurveCount());
        if (out.Size() == 0) {
            continue;
        }
        const int written = atTime ? channel->EvaluateEx(out.Data(), time, &cache.hints[c], false)
                                   : channel->GetDefaultValues(out.Data());
        for (int k = 0; k < 3 && k < written; ++k) {
            values[c * 3 + k] = out[k];
        }
    }
    cache.local.SetTRS(NZynVector4(values[0], values[1], values[2], 0.0),
                       NZynVector4(values[3], values[4], values[5], 0.0),
                       NZynVector4(values[6], values[7], values[8], 0.0));
    // What the matrix came from, read after the evaluation, which has just brought it all into the cache.
    cache.sources.clear();
    cache.sourcesComplete = VisitSources(cache.channels, [&](const NZynCurveSourceState& state) {
        cache.sources.push_back(state);
        return true;
    });
    cache.localTime = time;
    cache.localValid = true;
    cache.globalValid = false;
}

NZynMatrixCache* NZynNode::MatrixCacheOf(bool current) {
    if (matrixCaches == nullptr) {
        // A cache: without it the matrices are evaluated afresh, the same, so a refusal is not noted.
        matrixCaches.reset(new (std::nothrow) NZynMatrixCaches());
        if (matrixCaches == nullptr) {
            return nullptr;
        }
    }
    return current ? &matrixCaches->currentCache : &matrixCaches->defaultCache;
}

const NZynMatrix& NZynNode::UncachedLocal(bool current, NTime time) {
    thread_local NZynMatrix result;
    static_assert(std::is_trivially_destructible_v<decltype(result)>);
    NZynMatrixCache scratch;
    if (current) {
        UpdateCachedLocal(scratch, GetCurrentTakeNodeIndex(), true, time);
    } else {
        UpdateCachedLocal(scratch, 0, false, time);
    }
    result = scratch.local;
    return result;
}

const NZynMatrix& NZynNode::UncachedGlobal(bool current, NTime time) {
    thread_local NZynMatrix result;
    static_assert(std::is_trivially_destructible_v<decltype(result)>);
    std::vector<NZynNode*> chain;
    for (NZynNode* node = this; node != nullptr; node = node->GetKeptParent()) {
        chain.push_back(node);
    }
    NZynMatrix global;
    bool first = true;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const NZynMatrix local = (*it)->UncachedLocal(current, time);
        global = first ? local : global * local;
        first = false;
    }
    result = global;
    return result;
}

const NZynMatrix& NZynNode::CachedGlobal(bool current, NTime time) {
    // The chain from this node up to the root, then each global matrix from the root down.
    std::vector<NZynNode*> chain;
    for (NZynNode* node = this; node != nullptr; node = node->GetKeptParent()) {
        if (node->MatrixCacheOf(current) == nullptr) {
            return UncachedGlobal(current, time);
        }
        chain.push_back(node);
    }
    NZynNode* parent = nullptr;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        NZynNode* node = *it;
        NZynMatrixCache& cache = *node->MatrixCacheOf(current);
        if (current) {
            node->UpdateCachedLocal(cache, node->GetCurrentTakeNodeIndex(), true, time);
        } else {
            node->UpdateCachedLocal(cache, 0, false, time);
        }
        const NZynMatrixCache* parentCache = parent == nullptr ? nullptr : parent->MatrixCacheOf(current);
        const std::uint64_t parentVersion = parentCache == nullptr ? 0 : parentCache->globalVersion;
        const bool valid = cache.globalValid && (!current || cache.globalTime == time) &&
                           cache.parentUsed == parent && cache.parentVersion == parentVersion;
        if (!valid) {
            cache.global = parentCache == nullptr ? cache.local : parentCache->global * cache.local;
            cache.globalTime = time;
            cache.globalValid = true;
            cache.parentUsed = parent;
            cache.parentVersion = parentVersion;
            ++cache.globalVersion;
        }
        parent = node;
    }
    return MatrixCacheOf(current)->global;
}

const NZynMatrix& NZynNode::GetDefaultLocalMatrix() {
    return MatrixOrIdentity<NZynMatrix>([&]() -> const NZynMatrix& {
        NZynMatrixCache* cache = MatrixCacheOf(false);
        if (cache == nullptr) {
            return UncachedLocal(false, NTime(0));
        }
        UpdateCachedLocal(*cache, 0, false, NTime(0));
        return cache->local;
    });
}

const NZynMatrix& NZynNode::GetDefaultGlobalMatrix() {
    return MatrixOrIdentity<NZynMatrix>([&]() -> const NZynMatrix& { return CachedGlobal(false, NTime(0)); });
}

const NZynMatrix& NZynNode::GetLocalMatrixAt(NTime time) {
    return MatrixOrIdentity<NZynMatrix>([&]() -> const NZynMatrix& {
        NZynMatrixCache* cache = MatrixCacheOf(true);
        if (cache == nullptr) {
            return UncachedLocal(true, time);
        }
        UpdateCachedLocal(*cache, GetCurrentTakeNodeIndex(), true, time);
        return cache->local;
    });
}

const NZynMatrix& NZynNode::GetGlobalMatrixAt(NTime time) {
    return MatrixOrIdentity<NZynMatrix>([&]() -> const NZynMatrix& { return CachedGlobal(true, time); });
}

void NZynNode::ClearMatrixCaches() {
    if (matrixCaches != nullptr) {
        matrixCaches->defaultCache.Clear();
        matrixCaches->currentCache.Clear();
    }
}

void NZynNode::ReleaseMatrixCaches() noexcept {
    if (matrixCaches != nullptr) {
        matrixCaches->defaultCache.Release();
        matrixCaches->currentCache.Release();
    }
}

bool NZynNode::SetCurrentTakeNode(const char* name) {
    const bool done = NZynTakeNodeContainer::SetCurrentTakeNode(name);
    ClearMatrixCaches();
    return done;
}

bool NZynNode::SetCurrentTakeNode(int index) {
    const bool done = NZynTakeNodeContainer::SetCurrentTakeNode(index);
    ClearMatrixCaches();
    return done;
}

// ---- Evaluation records ----

const NZynEvaluationRecords& NZynNode::DefaultRecords() {
    static const NZynEvaluationRecords defaults;
    return defaults;
}

NZynEvaluationRecords& NZynNode::Records() {
    if (records == nullptr) {
        records.reset(NewOrNoteRefusal<NZynEvaluationRecords>());
        if (records == nullptr) {
            thread_local std::optional<NZynEvaluationRecords> scratch;
            static_assert(std::is_trivially_destructible_v<decltype(scratch)>);
            scratch.emplace();
            return *scratch;
        }
    }
    return *records;
}

void NZynNode::UpdateLocalMatrixFromDefault(bool recursive) {
    WalkSubtree(this, recursive,
                [](NZynNode* node) { node->Records().local.matrix = node->GetDefaultLocalMatrix(); });
}

// A refusal of memory for the kept subtree or in an evaluation ends the update with the refusal noted (the
// nodes updated so far keep their new matrices).
void NZynNode::UpdateLocalMatrix(NTime time, bool recursive) try {
    auto update = [time](NZynNode* node) {
        const NZynMatrix& local = node->GetCurrentTakeNodeIndex() == 0 ? node->GetDefaultLocalMatrix()
                                                                       : node->GetLocalMatrixAt(time);
        node->Records().local.matrix = local;
    };
    if (!recursive) {
        update(this);
        return;
    }
    // Evaluations change no connection, so the kept subtree stays as it is under the walk; the locals do not
    // depend on each other, so the nodes come in the order of their addresses. A large scene's nodes, curve
    // nodes and curves still lie far apart: each step asks early for the record two nodes ahead and for what
    // the next node's last computation read, so that the walk does not wait for each in turn.
    NZynKeptSubtree spare;
    const std::vector<NZynNode*>& nodes = GetKeptSubtreeByAddress(spare);
    const std::size_t count = nodes.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + 2 < count) {
            if (const NZynMatrixCaches* caches = nodes[i + 2]->matrixCaches.get()) {
                const NZynMatrixCache& ahead = caches->currentCache;
                Prefetch(&ahead.takeIndex);
                Prefetch(&ahead.channels);
                Prefetch(&ahead.sources);
                Prefetch(&ahead.local);
            }
            if (const NZynEvaluationRecords* ahead = nodes[i + 2]->records.get()) {
                Prefetch(&ahead->local);
            }
        }
        if (i + 1 < count) {
            if (const NZynMatrixCaches* caches = nodes[i + 1]->matrixCaches.get()) {
                for (const NZynCurveSourceState& state : caches->currentCache.sources) {
                    PrefetchSource(state.object);
                }
            }
        }
        update(nodes[i]);
    }
} catch (const std::bad_alloc&) {
    NoteMemoryRefusal();
}

// A refusal of memory for the chain of ancestors or the kept subtree ends the update with the refusal noted;
// a node is stamped only with its matrix made.
void NZynNode::UpdateGlobalMatrix(int stamp, bool recursive) try {
    if (ReadRecords().global.stamp == stamp) {
        return;
    }
    NZynNode* parent = GetKeptParent();
    if (parent != nullptr && parent->ReadRecords().global.stamp != stamp) {
        // The ancestors not yet stamped, nearest first; then each from the top down.
        std::vector<NZynNode*> chain;
        for (NZynNode* up = parent; up != nullptr && up->ReadRecords().global.stamp != stamp;
             up = up->GetKeptParent()) {
            chain.push_back(up);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            NZynNode* node = *it;
            NZynEvaluationRecords& own = node->Records();
            own.global.stamp = stamp;
            NZynNode* above = node->GetKeptParent();
            own.global.matrix =
                above == nullptr ? own.local.matrix : above->ReadRecords().global.matrix * own.local.matrix;
        }
    }
    NZynEvaluationRecords& own = Records();
    own.global.stamp = stamp;
    own.global.matrix =
        parent == nullptr ? own.local.matrix : parent->ReadRecords().global.matrix * own.local.matrix;
    if (!recursive) {
        return;
    }
    // The descendants, parents first, each with its parent: the records two nodes ahead are asked for early,
    // the node's link to them three ahead.
    NZynKeptSubtree spare;
    const std::vector<std::pair<NZynNode*, NZynNode*>>& subtree = GetKeptSubtree(spare);
    const std::size_t count = subtree.size();
    for (std::size_t i = 1; i < count; ++i) {
        if (i + 3 < count) {
            Prefetch(&subtree[i + 3].first->records);
        }
        if (i + 2 < count) {
            if (const NZynEvaluationRecords* ahead = subtree[i + 2].first->records.get()) {
                Prefetch(ahead);
            }
        }
        const auto [node, above] = subtree[i];
        if (node->ReadRecords().global.stamp != stamp) {
            NZynEvaluationRecords& records = node->Records();
            records.global.stamp = stamp;
            records.global.matrix = above->ReadRecords().global.matrix * records.local.matrix;
        }
    }
} catch (const std::bad_alloc&) {
    NoteMemoryRefusal();
}

void NZynNode::UpdateLocalFromGlobal(int stamp, bool recursive) {
    if (ReadRecords().local.stamp == stamp) {
        return;
    }
    WalkSubtreeWithParent(this, recursive, [stamp](NZynNode* node, NZynNode* parent) {
        if (node->ReadRecords().local.stamp == stamp) {
            return;
        }
        NZynEvaluationRecords& own = node->Records();
        own.local.stamp = stamp;
        if (parent == nullptr) {
            own.local.matrix = own.global.matrix;
        } else {
            MatrixMultiplyInverse(own.local.matrix, parent->ReadRecords().global.matrix, own.global.matrix);
        }
    });
}

// A node without records is unstamped already: stamping it unstamped makes none.
void NZynNode::SetEvaluationStamp(int stamp, bool recursive) {
    WalkSubtree(this, recursive, [stamp](NZynNode* node) {
        if (node->records != nullptr || stamp != DefaultRecords().global.stamp) {
            node->Records().global.stamp = stamp;
        }
    });
}

void NZynNode::SetLocalStamp(int stamp, bool recursive) {
    WalkSubtree(this, recursive, [stamp](NZynNode* node) {
        if (node->records != nullptr || stamp != DefaultRecords().local.stamp) {
            node->Records().local.stamp = stamp;
        }
    });
}

void NZynNode::WriteLocalMatrixToDefaults(bool recursive) {
    WalkSubtree(this, recursive, [](NZynNode* node) {
        const NZynMatrix& m = node->GetLocalMatrix();
        node->SetDefaultT(m.GetT());
        node->SetDefaultR(m.GetR());
        node->SetDefaultS(m.GetS());
    });
}

void NZynNode::WriteLocalMatrixToCurves(NTime time, bool recursive) {
    WalkSubtree(this, recursive, [time](NZynNode* node) {
        NZynTakeNode* take = node->GetCurrentTakeNode();
        if (take == nullptr) {
            return;
        }
        const NZynMatrix& m = node->GetLocalMatrix();
        const NZynVector4 parts[3] = {m.GetT(), m.GetR(), m.GetS()};
        const bool keyed = node->GetCurrentTakeNodeIndex() != 0;
        for (int i = 0; i < 9; ++i) {
            NFCurve* curve = take->GetNamedCurve(TransformChannels[i]);
            if (curve == nullptr) {
                continue;
            }
            const float value = static_cast<float>(parts[i / 3][i % 3]);
            if (!keyed) {
                curve->SetValue(value);
                continue;
            }
            const int index = curve->KeyInsert(time);
            NFCurveKey key;
            if (index >= 0 && curve->KeyGet(index, key)) {
                key.SetValue(value);
                curve->KeySet(index, key);
            }
        }
    });
}

// ---- Properties, pivot set 0 and limits ----

namespace {

struct LimitProperties {
    NTypedProperty<bool>* active;
    NTypedProperty<bool>* flags[6];
    NTypedProperty<NZynVector4>* minimum;
    NTypedProperty<NZynVector4>* maximum;
};

void GetLimitProperties(NZynNodeProperties& p, LimitProperties out[3]) {
    out[0] = {&p.translationActive,
              {&p.translationMinX, &p.translationMinY, &p.translationMinZ, &p.translationMaxX,
               &p.translationMaxY, &p.translationMaxZ},
              &p.translationMin,
              &p.translationMax};
    out[1] = {&p.rotationActive,
              {&p.rotationMinX, &p.rotationMinY, &p.rotationMinZ, &p.rotationMaxX, &p.rotationMaxY,
               &p.rotationMaxZ},
              &p.rotationMin,
              &p.rotationMax};
    out[2] = {
        &p.scalingActive,
        {&p.scalingMinX, &p.scalingMinY, &p.scalingMinZ, &p.scalingMaxX, &p.scalingMaxY, &p.scalingMaxZ},
        &p.scalingMin,
        &p.scalingMax};
}

bool* BlockFlags(NZynLimits& block, int i) {
    bool* flags[6] = {&block.minXActive, &block.minYActive, &block.minZActive,
                      &block.maxXActive, &block.maxYActive, &block.maxZActive};
    return flags[i];
}

bool* ActiveFlag(NZynNodeLimits& limits, int type) {
    return type == 0 ? &limits.translationActive : type == 1 ? &limits.rotationActive : &limits.scalingActive;
}

bool ActiveFlag(const NZynNodeLimits& limits, int type) {
    return type == 0 ? limits.translationActive : type == 1 ? limits.rotationActive : limits.scalingActive;
}

bool BlockFlag(const NZynLimits& block, int i) {
    const bool flags[6] = {block.minXActive, block.minYActive, block.minZActive,
                           block.maxXActive, block.maxYActive, block.maxZActive};
    return flags[i];
}

} // namespace

void NZynNode::SyncPivotsAndLimitsFromProperties() {
    NZynNodeProperties& p = *properties;
    NTypedProperty<NZynVector4>* zeroVectors[10] = {
        &p.rotationOffset,   &p.rotationPivot, &p.rotationPivotUpdateOffset,
        &p.scalingOffset,    &p.scalingPivot,  &p.scalingPivotUpdateOffset,
        &p.preRotation,      &p.postRotation,  &p.geometricTranslation,
        &p.geometricRotation};
    bool pivots =
        p.rotationOrder.Get() != RotationOrderEulerXYZ || DiffersFrom(p.geometricScaling.Get(), 1.0);
    for (NTypedProperty<NZynVector4>* vector : zeroVectors) {
        pivots = pivots || DiffersFrom(vector->Get(), 0.0);
    }
    if (pivots) {
        NZynPivotSet& set = GetPivotSet(0);
        set.rotationOffset = p.rotationOffset.Get();
        set.rotationPivot = p.rotationPivot.Get();
        set.rotationPivotUpdateOffset = p.rotationPivotUpdateOffset.Get();
        set.preRotation = p.preRotation.Get();
        set.postRotation = p.postRotation.Get();
        set.scalingOffset = p.scalingOffset.Get();
        set.scalingPivot = p.scalingPivot.Get();
        set.scalingPivotUpdateOffset = p.scalingPivotUpdateOffset.Get();
        set.geometricTranslation = p.geometricTranslation.Get();
        set.geometricRotation = p.geometricRotation.Get();
        set.geometricScaling = p.geometricScaling.Get();
        set.rotationOrder = p.rotationOrder.Get();
        set.rotationSpaceForLimitOnly = p.rotationSpaceForLimitOnly.Get();
        set.pivotState = PivotStateActive;
        set.cacheValid = false;
        GetPivotSet(1).Reset();
    }
    LimitProperties props[3];
    GetLimitProperties(p, props);
    // Limits that agree with the properties stay as they are: a node without limits of its own makes none.
    const NZynNodeLimits& current = ReadLimits();
    bool agree = true;
    for (int type = 0; type < 3 && agree; ++type) {
        const NZynLimits& block = *current.GetBlock(type);
        agree = ActiveFlag(current, type) == props[type].active->Get() &&
                SameVector(block.minimum, props[type].minimum->Get()) &&
                SameVector(block.maximum, props[type].maximum->Get());
        for (int i = 0; i < 6 && agree; ++i) {
            agree = BlockFlag(block, i) == props[type].flags[i]->Get();
        }
    }
    if (agree) {
        return;
    }
    NZynNodeLimits& limits = *GetLimits();
    for (int type = 0; type < 3; ++type) {
        NZynLimits& block = *limits.GetBlock(type);
        *ActiveFlag(limits, type) = props[type].active->Get();
        for (int i = 0; i < 6; ++i) {
            *BlockFlags(block, i) = props[type].flags[i]->Get();
        }
        block.minimum = props[type].minimum->Get();
        block.maximum = props[type].maximum->Get();
    }
}

void NZynNode::SyncPropertiesFromPivotsAndLimits() {
    NZynNodeProperties& p = *properties;
    const NZynPivotSet& set = ReadPivotSet(0);
    p.rotationOffset.Set(set.rotationOffset);
    p.rotationPivot.Set(set.rotationPivot);
    p.rotationPivotUpdateOffset.Set(set.rotationPivotUpdateOffset);
    p.preRotation.Set(set.preRotation);
    p.postRotation.Set(set.postRotation);
    p.scalingOffset.Set(set.scalingOffset);
    p.scalingPivot.Set(set.scalingPivot);
    p.scalingPivotUpdateOffset.Set(set.scalingPivotUpdateOffset);
    p.geometricTranslation.Set(set.geometricTranslation);
    p.geometricRotation.Set(set.geometricRotation);
    p.geometricScaling.Set(set.geometricScaling);
    p.rotationOrder.Set(static_cast<NZynRotationOrder>(set.rotationOrder));
    p.rotationSpaceForLimitOnly.Set(set.rotationSpaceForLimitOnly);
    LimitProperties props[3];
    GetLimitProperties(p, props);
    const NZynNodeLimits& limits = ReadLimits();
    for (int type = 0; type < 3; ++type) {
        const NZynLimits& block = *limits.GetBlock(type);
        props[type].active->Set(ActiveFlag(limits, type));
        for (int i = 0; i < 6; ++i) {
            props[type].flags[i]->Set(BlockFlag(block, i));
        }
        props[type].minimum->Set(block.minimum);
        props[type].maximum->Set(block.maximum);
    }
}

}  // namespace zyn
