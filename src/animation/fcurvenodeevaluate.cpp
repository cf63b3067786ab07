// NFCurveNode: evaluation of a node with its time warp, cache, channels and layers, the rotation evaluator
// that interpolates a rotation node between keys as a rotation, and the element-wise value operations.
#include "animation/fcurvenode.h"
#include "animation/valuebuffer.h"

#include "animation/fcurvetangent.h"
#include "foundation/matrix.h"
#include "foundation/memoryrefusal.h"
#include "foundation/quaternion.h"
#include "foundation/rotationorder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace zyn {

namespace {

// Time-warp links being followed on this thread; beyond the limit a warp is not applied, so that a cycle
// made after the links were set (a warp node given the warped node as a child) still ends.
thread_local int timeWarpNesting = 0;
// No destructor is registered for thread exit, so the counter can still be read by code that runs
// while a thread shuts down.
static_assert(std::is_trivially_destructible_v<decltype(timeWarpNesting)>);

const NRotationOrder Spheric{NRotationOrder::SphericXYZ};

// The spheric parameters of m x transpose(a): the rotation m relative to a.
void RelativeSpheric(double* out, const double* m, const double* a) {
    double relative[16] = {};
    MatrixMultiplyTranspose(relative, a, m);
    Spheric.MatrixToEuler(out, relative);
}

// Signed, and zero when both times are the same key's, which happens at the ends of a curve;
// callers test the result for being above zero before dividing by it.
double Seconds(NTime from, NTime to) {
    return (to - from).GetSecondDouble();
}

// The key index of a channel curve at floor (or ceil) of its position when that key lies exactly at the time;
// -1 otherwise.
int KeyAtTime(const NFCurve* curve, double position, bool up, NTime time) {
    // NaN is turned away first because converting it to int would be undefined. With position 2.4,
    // floor picks key 2 and ceil picks key 3.
    if (curve == nullptr || std::isnan(position)) {
        return -1;
    }
    double index = up ? std::ceil(position) : std::floor(position);
    // The range is checked as a double, before the cast, since an extrapolated position may lie
    // outside the keys. An empty curve gives an upper bound of -1, so it also ends here.
    if (index < 0.0 || index > curve->KeyGetCount() - 1) {
        return -1;
    }
    int k = static_cast<int>(index);
    return curve->KeyAt(k).GetTime() == time ? k : -1;
}

} // namespace

// ---- Value counts ----

// The counts walk the subtree with a list of pending nodes rather than by recursion: a chain of children can
// be far deeper than the call stack.

int NFCurveNode::ChannelValueCount() const {
    return ValueCount() - (curve != nullptr ? 1 : 0);
}

// Adds up the values of the subtree depth first; the order does not matter to a sum. With
// layerValues false the count matches what EvaluateEx writes, with true what EvaluateLayerImpl
// writes, and buffers are sized from it, so a change to how those functions emit values must be
// repeated here.
bool NFCurveNode::CountValues(bool layerValues, int& count) const noexcept {
    // The pending nodes: inline for the usual trees (a transform node holds a dozen), on the heap beyond.
    constexpr std::size_t InlineRoom = 32;
    const NFCurveNode* inlinePending[InlineRoom];
    std::unique_ptr<const NFCurveNode*[]> heap;
    const NFCurveNode** pending = inlinePending;
    std::size_t room = InlineRoom;
    std::size_t size = 0;
    count = 0;
    for (const NFCurveNode* node = this;;) {
        count += node->curve != nullptr ? 1 : 0;
        // A rotation shape counts three even when a channel is missing, because the evaluation
        // fills the gap with a fallback angle.
        if (node->IsRotationShape()) {
            count += 3;
        } else if (!layerValues && node->IsQuaternionShape()) {
            // The base layer turns its quaternion into three angles in Finish, while a layer above
            // it hands on its four channels for the quaternion product.
            count += node->layerId == 0 ? 3 : 4;
        } else {
            const int children = layerValues ? node->GetChildCount() : node->ChildCount();
            for (int i = 0; i < children; ++i) {
                const NFCurveNode* child = layerValues ? node->GetChild(i) : node->ChildAt(i);
                if (child == nullptr) {
                    continue;
                }
                // The list doubles when full, from 32 to 64 and so on. The old entries are copied
                // before heap is reassigned, because pending may point into the very block that
                // the assignment frees.
                if (size == room) {
                    const std::size_t larger = room * 2;
                    std::unique_ptr<const NFCurveNode*[]> grown(new (std::nothrow)
                                                                    const NFCurveNode*[larger]);
                    if (grown == nullptr) {
                        // A partial sum would pass for a real count, so a refused allocation
                        // reports zero together with false.
                        count = 0;
                        return false;
                    }
                    std::copy(pending, pending + size, grown.get());
                    heap = std::move(grown);
                    pending = heap.get();
                    room = larger;
                }
                pending[size++] = child;
            }
        }
        if (size == 0) {
            return true;
        }
        node = pending[--size];
    }
}

// The GetValueCount and GetLayerValueCount forms cannot throw: a refusal is noted and zero
// returned. ValueCount and LayerValueCount throw std::bad_alloc instead, which the stages of
// EvaluationStack rely on, as Run catches it and unwinds.
int NFCurveNode::GetValueCount() const noexcept {
    int count = 0;
    if (!CountValues(false, count)) {
        NoteMemoryRefusal();
    }
    return count;
}

int NFCurveNode::GetLayerValueCount() const noexcept {
    int count = 0;
    if (!CountValues(true, count)) {
        NoteMemoryRefusal();
    }
    return count;
}

int NFCurveNode::ValueCount() const {
    int count = 0;
    if (!CountValues(false, count)) {
        throw std::bad_alloc();
    }
    return count;
}

int NFCurveNode::LayerValueCount() const {
    int count = 0;
    if (!CountValues(true, count)) {
        throw std::bad_alloc();
    }
    return count;
}

// ---- Evaluation ----

double NFCurveNode::EvaluateChannel(int index, NTime time, int* hint, bool useCache, double fallback) {
    // Reduces a channel to a single number: its first value, or the fallback when the channel is
    // missing, writes nothing or memory is refused.
    NFCurveNode* child = GetChild(index);
    if (child == nullptr) {
        return fallback;
    }
    int count = 0;
    if (!child->CountValues(false, count)) {
        NoteMemoryRefusal();
        return fallback;
    }
    // The usual channel holds one value and needs no buffer. value starts as the fallback, so an
    // evaluation that writes nothing leaves the fallback in place.
    if (count == 1) {
        double value = fallback;
        child->EvaluateEx(&value, time, hint, useCache);
        return value;
    }
    NValueBuffer values(count);
    if (values.Size() < count || child->EvaluateEx(values.Data(), time, hint, useCache) < 1) {
        return fallback;
    }
    return values[0];
}

// Reads the curves alone, with no time warp, candidate cache or layers, so the rotation at a key
// can be sampled at other times without changing the node's cached state. A missing or empty
// channel reads as 0.
double NFCurveNode::ChannelCurveValue(int index, NTime time, int* hint) const {
    const NFCurveNode* child = GetChild(index);
    if (child == nullptr) {
        return 0.0;
    }
    if (child->curve != nullptr) {
        return child->curve->Evaluate(time, hint);
    }
    int count = child->GetCurveCount();
    NValueBuffer values(count);
    if (count < 1 || values.Size() < count) {
        return 0.0;
    }
    child->EvaluateCurves(values.Data(), time, hint);
    return values[0];
}

// Folds a layer's values into values in place. The cases are tried in order: a node with its own
// curve combines one number, then come the rotation and quaternion shapes, and what remains is
// combined element by element.
void NFCurveNode::CombineLayer(double* values, int count, const double* layerValues, int layerCount) const {
    if (curve != nullptr) {
        if (count < 1 || layerCount < 1) {
            return;
        }
        if (layerType == LayerAdditive || layerType == LayerAdditiveTranslation) {
            values[0] += layerValues[0];
        } else if (layerType == LayerMultiplicative) {
            values[0] *= layerValues[0];
        }
        return;
    }
    // Euler angles cannot be added channel by channel to compose two rotations, so both sets
    // become matrices, are multiplied, and the product is turned back into angles in the node's
    // rotation order.
    if (IsRotationShape() && count >= 3 && layerCount >= 3) {
        NRotationOrder order(GetRotationOrder());
        double base[16] = {};
        double layer[16] = {};
        double product[16] = {};
        order.EulerToMatrix(base, values);
        order.EulerToMatrix(layer, layerValues);
        // The layer's rotation applied first.
        MatrixMultiplyRotation(product, base, layer);
        order.MatrixToEuler(values, product);
        return;
    }
    // Needs all four components on both sides. This is why a quaternion base stays a quaternion
    // until its layer is combined, and becomes angles only in Finish.
    if (IsQuaternionShape() && count >= 4 && layerCount >= 4) {
        QuaternionMultiply(values, values, layerValues);
        return;
    }
    // Only the places both sides have are combined; the rest keep the base value. Additive {1, 2,
    // 3} with a layer {10, 20} gives {11, 22, 3}.
    int n = count < layerCount ? count : layerCount;
    switch (layerType) {
    case LayerAdditive:
    case LayerAdditiveTranslation:
    case LayerRotation:
    case LayerQuaternion:
        // Rotation and quaternion types off their shape combine as additive channels.
        for (int i = 0; i < n; ++i) {
            values[i] += layerValues[i];
        }
        break;
    case LayerMultiplicative:
        for (int i = 0; i < n; ++i) {
            values[i] *= layerValues[i];
        }
        break;
    default:
        break;
    }
}

// EvaluateEx walks the node, its channels and its layers with an explicit stack, so that a deep tree or a
// long layer chain costs heap rather than call stack. Each frame is one node's evaluation; a frame's values
// live in the caller's vector or in a scratch vector addressed by offset (the scratch may move as it grows).
// The outermost evaluation of a thread owns the stack; a time-warp evaluation started from a frame runs above
// it on the same stack.
struct NFCurveNode::EvaluationStack {
    // Where values go: memory outside the stack, or an offset into the scratch vector.
    struct Target {
        // A non-null pointer decides that the target lies outside the stack; offset counts only
        // when this is null.
        double* external = nullptr;
        std::size_t offset = 0;
        Target At(int n) const {
            return external != nullptr ? Target{external + n, 0} : Target{nullptr, offset + n};
        }
    };
    // A plain node goes Start, Children, Layer, Finish. A rotation or quaternion shape takes
    // Channels in place of Children, and a rotation interpolated between keys goes from Start
    // straight to Layer. A cache hit returns from Start.
    enum class Stage : unsigned char { Start, Children, Channels, Layer, Finish };
    struct Frame {
        NFCurveNode* node = nullptr;
        Target out;
        // out, or the quaternion base's own values (four channels beside its curve).
        Target values;
        // The channel or layer being evaluated.
        Target pending;
        // Overwritten by the time warp in Start, so channels, children and layers pushed later get
        // the warped time.
        NTime time;
        int* hint = nullptr;
        // Scratch size when the frame was pushed; Return cuts back to it, which releases whatever
        // the frame allocated.
        std::size_t scratchMark = 0;
        // Values written so far, which is also the offset in values where the next child begins.
        int written = 0;
        int next = 0;
        // 3 or 4 for the channels of a rotation or quaternion shape, read with a fallback each.
        int channelCount = 0;
        Stage stage = Stage::Start;
        bool useCache = false;
        bool quaternionBase = false;
        // Set just before a push. When this frame is on top again, the flag tells its stage to
        // take up the result in returned before going on.
        bool awaiting = false;
    };

    // The frames and values of a usual evaluation fit in room of the thread's own, which the outermost
    // evaluation lends its stack; a deeper one moves them to the heap, given back when that evaluation ends.
    static constexpr std::size_t RoomFrames = 16;
    static constexpr std::size_t RoomValues = 256;
    struct Room {
        // Raw bytes rather than Frame objects, so the room needs no constructor or destructor and
        // can live in thread-local storage.
        alignas(Frame) unsigned char frames[RoomFrames * sizeof(Frame)];
        double values[RoomValues];
    };
    // A growing array of T whose first places are the room's (std::bad_alloc when the heap refuses more).
    template <class T> class Spill {
        // Grow moves the items with memcpy and no item is ever destroyed, both of which are valid
        // only for trivially copyable types.
        static_assert(std::is_trivially_copyable_v<T>);

    public:
        Spill(void* room, std::size_t places)
            : items(static_cast<T*>(room)), first(items), capacity(places) {}
        Spill(const Spill&) = delete;
        Spill& operator=(const Spill&) = delete;
        ~Spill() {
            if (items != first) {
                ::operator delete(items);
            }
        }
        std::size_t size() const { return count; }
        T* data() { return items; }
        T& back() { return items[count - 1]; }
        void pop_back() { --count; }
        void push_back(const T& item) {
            // Copied first because item may refer to a place in this array, which Grow could free
            // before the store.
            const T copy = item;
            if (count == capacity) {
                Grow(count + 1);
            }
            items[count++] = copy;
        }
        // Shrinking only lowers the count and keeps the memory, so references and pointers to the
        // remaining items stay valid; growing may move them all.
        void resize(std::size_t size, const T& fill = T()) {
            if (size > capacity) {
                Grow(size);
            }
            for (std::size_t i = count; i < size; ++i) {
                items[i] = fill;
            }
            count = size;
        }

    private:
        void Grow(std::size_t wanted) {
            // Doubling keeps repeated pushes cheap, while a single large request is met exactly:
            // from 256 places, 257 wanted gives 512, and 600 wanted gives 600.
            const std::size_t places = std::max(wanted, capacity * 2);
            // Throws before a member has changed, so after a refusal the array is intact and Run
            // can still cut it back to its earlier size.
            T* moved = static_cast<T*>(::operator new(places * sizeof(T)));
            std::memcpy(static_cast<void*>(moved), items, count * sizeof(T));
            if (items != first) {
                ::operator delete(items);
            }
            items = moved;
            capacity = places;
        }

        // Must stay declared ahead of first, whose initializer reads it; members are initialized
        // in the order of declaration.
        T* items;
        // The lent room's address. Memory is freed only when items differs from it, since the room
        // belongs to the thread.
        T* const first;
        std::size_t capacity;
        std::size_t count = 0;
    };

    explicit EvaluationStack(Room& room)
        : frames(room.frames, RoomFrames), scratch(room.values, RoomValues) {}
    EvaluationStack(const EvaluationStack&) = delete;
    EvaluationStack& operator=(const EvaluationStack&) = delete;

    Spill<Frame> frames;
    Spill<double> scratch;
    // What the last finished frame wrote.
    int returned = 0;

    // The pointer holds only until the scratch grows, so resolve a target again after Allocate or
    // after another frame has run.
    double* Resolve(Target target) {
        return target.external != nullptr ? target.external : scratch.data() + target.offset;
    }
    Target Allocate(int count, double fill) {
        std::size_t offset = scratch.size();
        scratch.resize(offset + static_cast<std::size_t>(count), fill);
        return {nullptr, offset};
    }
    // Adding a frame may move the frames, which ends the life of a Frame reference held by the
    // caller; the stages therefore update their frame first and push last. The mark is taken after
    // the parent's Allocate, so the child's Return leaves the parent's pending values in place.
    void Push(NFCurveNode* node, Target out, NTime time, int* hint, bool useCache) {
        Frame frame;
        frame.node = node;
        frame.out = out;
        frame.time = time;
        frame.hint = hint;
        frame.useCache = useCache;
        frame.scratchMark = scratch.size();
        frames.push_back(frame);
    }
    void Return(int written) {
        returned = written;
        // The mark is read from the top frame, so the scratch must be cut back before the frame is
        // popped.
        scratch.resize(frames.back().scratchMark);
        frames.pop_back();
    }
    static double ChannelFallback(int channelCount, int index) {
        // Missing channels give the identity: angles of 0, or the quaternion 0, 0, 0, 1.
        return channelCount == 4 && index == 3 ? 1.0 : 0.0;
    }

    int Run(NFCurveNode* root, double* out, NTime time, int* hint, bool useCache);
    void Start();
    void Children();
    void Channels();
    void Layer();
    void Finish();
};

int NFCurveNode::EvaluationStack::Run(NFCurveNode* root, double* out, NTime time, int* hint, bool useCache) {
    // A time-warp evaluation runs while outer frames are still waiting, so the loop ends at the
    // size found here, not at an empty stack, and a failure unwinds only down to this point.
    std::size_t base = frames.size();
    std::size_t mark = scratch.size();
    try {
        Push(root, Target{out, 0}, time, hint, useCache);
        while (frames.size() > base) {
            switch (frames.back().stage) {
            case Stage::Start:
                Start();
                break;
            case Stage::Children:
                Children();
                break;
            case Stage::Channels:
                Channels();
                break;
            case Stage::Layer:
                Layer();
                break;
            case Stage::Finish:
                Finish();
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        // Without memory for the stack the evaluation writes nothing: a value missing, so the refusal is
        // noted for the read or write that asked for it.
        NoteMemoryRefusal();
        frames.resize(base);
        scratch.resize(mark);
        return 0;
    }
    return returned;
}

// First stage: applies the time warp, tries the cache, then writes the node's own curve value and
// picks the stage that follows. The warp must come first because the cache is compared with the
// warped time.
void NFCurveNode::EvaluationStack::Start() {
    // The node pointer is copied out because the nested evaluation can move the frames; a Frame
    // reference is taken only after it.
    NFCurveNode* node = frames.back().node;
    if (node->GetTimeWarpNode() != nullptr && timeWarpNesting < MaxTimeWarpDepth) {
        // Runs above this frame on the same stack; the frame is found again afterwards.
        NValueBuffer warp(node->GetTimeWarpNode()->GetValueCount());
        // The count brackets the nested call. Run turns a refused allocation into a result of 0
        // instead of throwing it, so the decrement is still reached.
        ++timeWarpNesting;
        int written = warp.Size() > 0 ? node->GetTimeWarpNode()->EvaluateEx(warp.Data(), frames.back().time, nullptr,
                                                                   frames.back().useCache)
                                      : 0;
        --timeWarpNesting;
        if (written > 0) {
            // The warp's first value is a time in seconds: 2.5 makes the node evaluate at 2.5 s. A
            // warp that writes nothing leaves the time as it was.
            frames.back().time.SetSecondDouble(warp[0]);
        }
    }
    Frame& frame = frames.back();
    // Only the base layer uses the candidate cache. The stored values already include the layers
    // above, so a hit returns at once without visiting curves, channels or layers.
    if (frame.useCache && node->layerId == 0 && node->totalMethod == CandidateValid &&
        (node->GetCandidateTime() == frame.time || node->IsCacheAnyTime())) {
        int count = node->ValueCount();
        // Finish stores no more than CacheSize values, so a larger node is evaluated in full.
        if (count <= CacheSize) {
            double* out = Resolve(frame.out);
            for (int i = 0; i < count; ++i) {
                out[i] = node->GetCandidateValues()[i];
            }
            Return(count);
            return;
        }
    }
    // A quaternion base evaluates its four channels beside the caller's vector and writes three angles.
    frame.quaternionBase = node->IsQuaternionShape() && node->layerId == 0;
    // Five places: one for the node's own curve value and four for the quaternion. The caller's
    // vector has room only for the three angles, so the fourth component must not be written
    // there.
    frame.values = frame.quaternionBase ? Allocate(5, 0.0) : frame.out;
    if (node->curve != nullptr) {
        Resolve(frame.values)[frame.written++] = frame.useCache
                                                     ? node->curve->EvaluateCached(frame.time, frame.hint)
                                                     : node->curve->Evaluate(frame.time, frame.hint);
    }
    if (node->IsQuaternionShape()) {
        frame.channelCount = 4;
        frame.stage = Stage::Channels;
    } else if (node->IsRotationShape()) {
        // Fills all three angles in one step when it can. The resolved pointer stays good during
        // the call because that function evaluates curves directly and does not use this stack.
        if (node->EvaluateRotationBetweenKeys(Resolve(frame.values.At(frame.written)), frame.time, frame.hint,
                                              frame.useCache)) {
            frame.written += 3;
            frame.stage = Stage::Layer;
        } else {
            frame.channelCount = 3;
            frame.stage = Stage::Channels;
        }
    } else {
        frame.stage = Stage::Children;
    }
}

// Runs once per child, plus a last time to move on. A child writes straight into this node's
// values behind what is already there: after an own curve, children of 3 and 1 values start at
// offsets 1 and 4, and written ends at 5.
void NFCurveNode::EvaluationStack::Children() {
    Frame& frame = frames.back();
    if (frame.awaiting) {
        frame.written += returned;
        frame.awaiting = false;
    }
    NFCurveNode* node = frame.node;
    while (frame.next < node->ChildCount() && node->ChildAt(frame.next) == nullptr) {
        ++frame.next;
    }
    if (frame.next >= node->ChildCount()) {
        frame.stage = Stage::Layer;
        return;
    }
    NFCurveNode* child = node->ChildAt(frame.next++);
    frame.awaiting = true;
    Push(child, frame.values.At(frame.written), frame.time, frame.hint, frame.useCache);
}

// Evaluates the three or four channels one at a time into scratch. A channel may write several
// values but only its first is used, so it cannot write directly into its neighbour's place.
void NFCurveNode::EvaluationStack::Channels() {
    Frame& frame = frames.back();
    if (frame.awaiting) {
        // A channel that wrote nothing keeps its fallback, which filled its first value.
        int index = frame.next - 1;
        // The value is read before the scratch is cut back, as the channel's result lies in the
        // part given up on the next line.
        double value = returned >= 1 ? Resolve(frame.pending)[0] : ChannelFallback(frame.channelCount, index);
        scratch.resize(frame.pending.offset);
        Resolve(frame.values)[frame.written + index] = value;
        frame.awaiting = false;
    }
    if (frame.next >= frame.channelCount) {
        // Added only after the last channel; until then written + index is the place of a channel.
        frame.written += frame.channelCount;
        frame.stage = Stage::Layer;
        return;
    }
    int index = frame.next++;
    double fallback = ChannelFallback(frame.channelCount, index);
    NFCurveNode* child = frame.node->GetChild(index);
    if (child == nullptr) {
        Resolve(frame.values)[frame.written + index] = fallback;
        return;
    }
    int count = child->ValueCount();
    // At least one place, so that a channel without values still has its own target.
    frame.pending = Allocate(count > 1 ? count : 1, fallback);
    frame.awaiting = true;
    Push(child, frame.pending, frame.time, frame.hint, frame.useCache);
}

// Entered twice when there is a layer with values: first to push it, then to combine its result.
// The pushed layer combines its own next layer before it returns, so a chain is folded from the
// far end: the base receives the already combined result of those above it.
void NFCurveNode::EvaluationStack::Layer() {
    Frame& frame = frames.back();
    NFCurveNode* node = frame.node;
    if (frame.awaiting) {
        frame.awaiting = false;
        node->CombineLayer(Resolve(frame.values), frame.written, Resolve(frame.pending), returned);
        scratch.resize(frame.pending.offset);
        frame.stage = Stage::Finish;
        return;
    }
    frame.stage = Stage::Finish;
    // A layer without values combines as nothing.
    if (node->nextLayer != nullptr) {
        int count = node->nextLayer->ValueCount();
        if (count > 0) {
            frame.pending = Allocate(count, 0.0);
            frame.awaiting = true;
            frame.stage = Stage::Layer;
            // The hint belongs to this node's curves, so the layer is evaluated without one.
            Push(node->nextLayer, frame.pending, frame.time, nullptr, frame.useCache);
        }
    }
}

// Last stage: turns a quaternion base into angles, stores the result in the cache and pops the
// frame. It follows Layer so that layers are combined as quaternions and the cache holds the
// combined result.
void NFCurveNode::EvaluationStack::Finish() {
    Frame& frame = frames.back();
    NFCurveNode* node = frame.node;
    double* out = Resolve(frame.out);
    int written = frame.written;
    if (frame.quaternionBase) {
        const double* values = Resolve(frame.values);
        int offset = node->curve != nullptr ? 1 : 0;
        if (offset == 1) {
            out[0] = values[0];
        }
        double m[16] = {};
        QuaternionToMatrix(m, values + offset);
        MatrixToEulerXYZ(out + offset, m);
        // The four components became three angles, which agrees with what CountValues reports for
        // a base quaternion.
        written = offset + 3;
    }
    // The same conditions as the lookup in Start. The recorded time is the warped one, since that
    // is what Start compares.
    if (frame.useCache && node->layerId == 0 && written <= CacheSize) {
        // Without memory for the values nothing is cached.
        if (Candidate* record = node->GetCandidate()) {
            node->totalMethod = CandidateValid;
            record->candidateTime = frame.time;
            for (int i = 0; i < written; ++i) {
                record->candidateValues[i] = out[i];
            }
        }
    }
    Return(written);
}

// out needs room for ValueCount() values. Returns how many were written, which is 0 when the stack
// was refused memory.
int NFCurveNode::EvaluateEx(double* out, NTime time, int* hint, bool useCache) {
    // The outermost evaluation on the thread owns the stack; one started from its frames (a time warp) runs
    // above them on the same stack.
    thread_local EvaluationStack* running = nullptr;
    static_assert(std::is_trivially_destructible_v<decltype(running)>);
    if (running != nullptr) {
        return running->Run(this, out, time, hint, useCache);
    }
    // One room per thread is enough: while running is set, further evaluations take the branch
    // above and share the existing stack.
    thread_local EvaluationStack::Room room;
    static_assert(std::is_trivially_destructible_v<decltype(room)>);
    EvaluationStack stack(room);
    // Given back however the evaluation ends.
    struct Lent {
        EvaluationStack*& slot;
        // Declared after the stack and so destroyed before it, which means running never points at
        // a destroyed stack.
        ~Lent() { slot = nullptr; }
    } lent{running};
    running = &stack;
    return stack.Run(this, out, time, hint, useCache);
}

void NFCurveNode::RotationMatrixAt(double* m, NTime time, int index) const {
    double angles[3];
    for (int c = 0; c < 3; ++c) {
        // A fresh copy per channel, so that what one curve's search leaves in the hint does not
        // reach the next.
        int hint = index;
        angles[c] = ChannelCurveValue(c, time, &hint);
    }
    NRotationOrder(GetRotationOrder()).EulerToMatrix(m, angles);
}

// Serves EvaluateLayerImpl, which works without frames; the evaluation stack makes the same choice
// between the two ways in its Start and Channels stages.
void NFCurveNode::EvaluateRotation(double* out, NTime time, int* hint, bool useCache) {
    if (!EvaluateRotationBetweenKeys(out, time, hint, useCache)) {
        for (int i = 0; i < 3; ++i) {
            out[i] = EvaluateChannel(i, time, hint, useCache, 0.0);
        }
    }
}

// Takes the key times from the first channel, expresses the surrounding keys as rotations relative
// to key A, interpolates those parameters along a line or a cubic Bezier curve, and turns the
// result back into angles. Returns false with out untouched when it does not apply, and the caller
// then evaluates the channels separately.
bool NFCurveNode::EvaluateRotationBetweenKeys(double* out, NTime time, int* hint, bool useCache) {
    NFCurveNode* first = GetChild(0);
    const NFCurve* keys = first != nullptr ? first->curve : nullptr;
    if (GetChildCount() < 3 || keys == nullptr || keys->KeyGetCount() < 2) {
        return false;
    }
    // A fractional key index: 2.25 is a quarter of the way from key 2 to key 3.
    double f = keys->KeyFindExtrapolated(time, hint);
    double low = std::floor(f);
    double high = std::ceil(f);
    int keyCount = keys->KeyGetCount();
    // Exactly on a key (low equals high) or outside the key range there is no segment to
    // interpolate.
    if (std::isnan(f) || low == high || low < 0.0 || high > keyCount - 1 || quaternionInterpolation == 0) {
        return false;
    }
    const NFCurve* channels[3] = {keys, nullptr, nullptr};
    double positions[3] = {f, 0.0, 0.0};
    // The other channels may have different keys. Their positions are found without the hint,
    // which belongs to the first channel, and serve later to look for keys that coincide with A or
    // B.
    for (int c = 1; c < 3; ++c) {
        NFCurveNode* child = GetChild(c);
        channels[c] = child != nullptr ? child->curve : nullptr;
        positions[c] = channels[c] != nullptr ? channels[c]->KeyFindExtrapolated(time, nullptr) : 0.0;
    }

    int a = static_cast<int>(low);
    int b = static_cast<int>(high);
    // At the ends the missing neighbour is replaced by the key itself, which makes its interval
    // zero. With four keys and f = 0.5: a = 0, b = 1, p = 0, n = 2, and dPA is 0.
    int p = a > 0 ? a - 1 : a;
    int n = b + 1 < keyCount ? b + 1 : b;
    NTime tP = keys->KeyAt(p).GetTime();
    NTime tA = keys->KeyAt(a).GetTime();
    NTime tB = keys->KeyAt(b).GetTime();
    NTime tN = keys->KeyAt(n).GetTime();
    double dPA = Seconds(tP, tA);
    double dAB = Seconds(tA, tB);
    double dBN = Seconds(tB, tN);

    double mP[16] = {};
    double mA[16] = {};
    double mB[16] = {};
    double mN[16] = {};
    RotationMatrixAt(mP, tP, p);
    RotationMatrixAt(mA, tA, a);
    RotationMatrixAt(mB, tB, b);
    RotationMatrixAt(mN, tN, n);
    double pP[3];
    // Key A relative to itself is no rotation, hence zeros.
    double pA[3] = {0.0, 0.0, 0.0};
    double pB[3];
    double pN[3];
    RelativeSpheric(pP, mP, mA);
    RelativeSpheric(pB, mB, mA);
    RelativeSpheric(pN, mN, mA);
    double v1[3];
    double v2[3];
    double v3[3];
    for (int c = 0; c < 3; ++c) {
        // The steps into A, across the segment and out of B; divided by their intervals they
        // become the slopes used for the tangents.
        v1[c] = pA[c] - pP[c];
        v2[c] = pB[c] - pA[c];
        v3[c] = pN[c] - pB[c];
    }

    double u = f - low;
    double s[3];
    const NFCurveKey& keyA = keys->KeyAt(a);
    const NFCurveKey& keyB = keys->KeyAt(b);
    NRotationOrder order(GetRotationOrder());
    // Key A alone decides how its segment is interpolated. On a line with pB = 40 and u = 0.25 the
    // result is 0.75 * 0 + 0.25 * 40 = 10.
    if (keyA.GetInterpolation() != NFCurveKey::InterpolationCubic) {
        for (int c = 0; c < 3; ++c) {
            s[c] = (1.0 - u) * pA[c] + u * pB[c];
        }
    } else {
        double u1[3];
        double u2[3];
        // The inner control points of the cubic lie a third of the segment from its ends; a
        // channel without a matching key is sampled there. The division drops any remainder in
        // ticks.
        NTime third{(tB - tA).GetTicks() / 3};
        // Outgoing handle at A.
        int modeA = keyA.GetTangentMode();
        if (modeA == NFCurveKey::TangentTCB) {
            double t = keyA.GetRawData(NFCurveKey::Tension);
            double cont = keyA.GetRawData(NFCurveKey::Continuity);
            double bias = keyA.GetRawData(NFCurveKey::Bias);
            for (int c = 0; c < 3; ++c) {
                double outgoing = (1.0 - bias) * (1.0 - cont) * v2[c] / dAB;
                // Without a key before A, dPA is 0; the outgoing slope stands in, which avoids the
                // division.
                double incoming = dPA > 0.0 ? (1.0 + bias) * (1.0 + cont) * v1[c] / dPA : outgoing;
                // With tension, continuity and bias all 0 this is the mean of the two slopes: v1 =
                // 10 and v2 = 30 over one second each give d = 20 and a handle at 20 / 3, about
                // 6.67. Tension 1 makes d zero and puts the handle on the key.
                double d = 0.5 * (1.0 - t) * (incoming + outgoing);
                u1[c] = pA[c] + d * dAB / 3.0;
            }
        } else if ((modeA & NFCurveKey::TangentAuto) != 0) {
            for (int c = 0; c < 3; ++c) {
                double param = 0.0;
                if (c == 0) {
                    param = keys->GetRightAutoParam(a);
                } else {
                    // A lies before the evaluated time, so the key at or below the position is
                    // tried. Without a key exactly at A, or when it is the channel's first, the
                    // parameter stays 0.
                    int k = KeyAtTime(channels[c], positions[c], false, tA);
                    if (k > 0) {
                        param = channels[c]->GetRightAutoParam(k);
                    }
                }
                double right = v2[c] / dAB;
                double left = dPA > 0.0 ? v1[c] / dPA : right;
                u1[c] = pA[c] + AutoParamToRightDerivative(param, left, right) * dAB / 3.0;
            }
        } else {
            double handles[3];
            // These handles are angles in the node's order, not spheric parameters, so the three
            // are gathered into one rotation before it is made relative to A.
            handles[0] = keys->GetRightHandle(a);
            for (int c = 1; c < 3; ++c) {
                int k = KeyAtTime(channels[c], positions[c], false, tA);
                handles[c] =
                    k >= 0 ? channels[c]->GetRightHandle(k) : ChannelCurveValue(c, tA + third, nullptr);
            }
            double r[16] = {};
            order.EulerToMatrix(r, handles);
            RelativeSpheric(u1, r, mA);
        }
        // Incoming handle at B.
        int modeB = keyB.GetTangentMode();
        if (modeB == NFCurveKey::TangentTCB) {
            double t = keyB.GetRawData(NFCurveKey::Tension);
            double cont = keyB.GetRawData(NFCurveKey::Continuity);
            double bias = keyB.GetRawData(NFCurveKey::Bias);
            for (int c = 0; c < 3; ++c) {
                // Mirrors the handle at A: the segment's slope is now the incoming one. The
                // continuity signs are opposite to those at A, so a non-zero continuity gives a
                // key different slopes on its two sides.
                double incoming = (1.0 - cont) * (1.0 + bias) * v2[c] / dAB;
                double outgoing = dBN > 0.0 ? (1.0 + cont) * (1.0 - bias) * v3[c] / dBN : incoming;
                double d = 0.5 * (1.0 - t) * (incoming + outgoing);
                // Subtracted because this handle lies before its key.
                u2[c] = pB[c] - d * dAB / 3.0;
            }
        } else if ((modeB & NFCurveKey::TangentAuto) != 0) {
            for (int c = 0; c < 3; ++c) {
                double param = 0.0;
                if (c == 0) {
                    param = keys->GetLeftAutoParam(b);
                } else {
                    // B lies after the evaluated time, so the key at or above the position is
                    // tried; the channel's last key leaves the parameter at 0.
                    int k = KeyAtTime(channels[c], positions[c], true, tB);
                    if (k >= 0 && k < channels[c]->KeyGetCount() - 1) {
                        param = channels[c]->GetLeftAutoParam(k);
                    }
                }
                double left = v2[c] / dAB;
                double right = dBN > 0.0 ? v3[c] / dBN : left;
                u2[c] = pB[c] - AutoParamToLeftDerivative(param, left, right) * dAB / 3.0;
            }
        } else {
            double handles[3];
            handles[0] = keys->GetLeftHandle(b);
            for (int c = 1; c < 3; ++c) {
                int k = KeyAtTime(channels[c], positions[c], true, tB);
                handles[c] =
                    k >= 0 ? channels[c]->GetLeftHandle(k) : ChannelCurveValue(c, tB - third, nullptr);
            }
            double r[16] = {};
            order.EulerToMatrix(r, handles);
            // Relative to A, not B: the four control points must share one frame to be blended.
            RelativeSpheric(u2, r, mA);
        }
        // De Casteljau through PA, U1, U2, PB.
        for (int c = 0; c < 3; ++c) {
            // For control points 0, 10, 20, 40 and u = 0.5: a1 = 5, b1 = 15, c1 = 30, then a2 =
            // 10, b2 = 22.5 and the result is 16.25.
            double a1 = (1.0 - u) * pA[c] + u * u1[c];
            double b1 = (1.0 - u) * u1[c] + u * u2[c];
            double c1 = (1.0 - u) * u2[c] + u * pB[c];
            double a2 = (1.0 - u) * a1 + u * b1;
            double b2 = (1.0 - u) * b1 + u * c1;
            s[c] = (1.0 - u) * a2 + u * b2;
        }
    }

    double rs[16] = {};
    double m[16] = {};
    // Undoes RelativeSpheric: s describes a rotation relative to A, so it is combined with A's
    // matrix before the angles are taken in the node's order.
    Spheric.EulerToMatrix(rs, s);
    MatrixMultiplyRotation(m, mA, rs);
    order.MatrixToEuler(out, m);

    // The channels were not evaluated one by one, so their caches are brought in line here: the
    // curve caches are reset, and on the base layer the channel nodes record the interpolated
    // angle as their candidate for this time.
    if (useCache) {
        for (int c = 0; c < 3; ++c) {
            NFCurveNode* child = GetChild(c);
            if (child == nullptr) {
                continue;
            }
            if (child->curve != nullptr) {
                child->curve->ResetEvaluationCache();
            }
            if (layerId == 0) {
                if (Candidate* record = child->GetCandidate()) {
                    child->totalMethod = CandidateValid;
                    record->candidateTime = time;
                    record->candidateValues[0] = out[c];
                }
            }
        }
    }
    return true;
}

// Writes the node's own curve value, then those of its children in order, at consecutive places.
// No warp, cache or layer is involved, and a missing child takes up no place.
int NFCurveNode::EvaluateCurves(double* out, NTime time, int* hint) const {
    int written = 0;
    if (curve != nullptr) {
        out[written++] = curve->Evaluate(time, hint);
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        if (const NFCurveNode* child = GetChild(i)) {
            written += child->EvaluateCurves(out + written, time, hint);
        }
    }
    return written;
}

// Evaluates one layer by itself: nextLayer is neither followed nor combined here. The values are
// laid out as LayerValueCount counts them, so out must have that much room.
int NFCurveNode::EvaluateLayerImpl(double* out, NTime time, int id, int* hint, bool cached) {
    int written = 0;
    if (curve != nullptr) {
        out[written++] = cached ? curve->EvaluateCached(time, hint) : curve->Evaluate(time, hint);
    }
    if (IsRotationShape()) {
        // A rotation shape is complete with its three angles; going on to the children would write
        // the same channels again.
        EvaluateRotation(out + written, time, hint, cached);
        return written + 3;
    }
    // The children of the layer found are that layer's channels.
    for (int i = 0; i < GetChildCount(); ++i) {
        if (NFCurveNode* child = GetChild(i)) {
            written += child->EvaluateLayerImpl(out + written, time, id, hint, cached);
        }
    }
    return written;
}

// Returns the number of values written, 0 when the node has no such layer, in which case out is
// untouched. EvaluateLayerCached differs only in letting the curves use their evaluation caches.
int NFCurveNode::EvaluateLayer(double* out, NTime time, int id, int* hint) {
    int resolved = ResolveLayerId(id);
    NFCurveNode* layer = FindLayer(resolved);
    return layer != nullptr ? layer->EvaluateLayerImpl(out, time, resolved, hint, false) : 0;
}

int NFCurveNode::EvaluateLayerCached(double* out, NTime time, int id, int* hint) {
    int resolved = ResolveLayerId(id);
    NFCurveNode* layer = FindLayer(resolved);
    return layer != nullptr ? layer->EvaluateLayerImpl(out, time, resolved, hint, true) : 0;
}

// ---- Value operations ----

void NFCurveNode::ValuesAdd(double* out, const double* a, const double* b, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = a[i] + b[i];
    }
}

void NFCurveNode::ValuesScale(double* out, const double* a, double factor, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = a[i] * factor;
    }
}

// t is not clamped: from 0 to 10, t = 0.25 gives 2.5 and t = 1.5 gives 15. For finite values this
// form yields exactly a at t = 0 and exactly b at t = 1.
void NFCurveNode::ValuesLerp(double* out, const double* a, const double* b, double t, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = (1.0 - t) * a[i] + t * b[i];
    }
}

}  // namespace zyn
