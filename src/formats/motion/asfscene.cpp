// NZynAsfScene and NZynAsfBone: the bone tree's walks (each on its own stack, so a deep file cannot exhaust
// the call stack), the frames of a read, the AMC curves, the nodes made or updated from bones and the bones
// built from nodes.
#include "formats/motion/asfscene.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/skeleton.h"
#include "formats/motion/motionscene.h"
#include "formats/motion/motionshortage.h"
#include "foundation/matrix.h"
#include "foundation/narrow.h"
#include "foundation/rotationorder.h"
#include "scene/node.h"
#include "scene/nodeattribute.h"
#include "scene/nodelimits.h"
#include "scene/objectmanager.h"
#include "scene/objectname.h"
#include "scene/takenode.h"

namespace zyn {

// Converts between a tree of bones and scene nodes, in both directions. On a read,
// ComputeTransforms derives each bone's frames from its parent, CollapseDofLessBones folds away
// bones without channels, and CreateCurves, BeginCurves, AddFrameValues and EndCurves then turn
// frame values into curves that the node-making methods hand over to the nodes. On a write,
// BuildFromNodes grows the bones from the nodes, and LinkNodes ties an existing tree to them. The
// scene owns the root bone, and a bone owns its children and the curves it has not handed over.
// Methods ending in Whole throw on a memory shortage; their shorter-named counterparts return
// false or null instead.
ZYN_DEFINE_CLASS_ID(NZynAsfScene, NObject)

namespace {

// d = a x b in the row-vector sense: a applied first, then b (3x3 parts; the rest of d is left as it is).
void Times(double* d, const double* a, const double* b) {
    // The operands go in swapped, since the matrix applied last is the first one
    // MatrixMultiplyRotation takes. Callers pass the same matrix as d and a, as in Times(m, m, r),
    // so the product must stay correct when its output is also an input.
    MatrixMultiplyRotation(d, b, a);
}

void Identity(double* m) {
    MatrixIdentity(m);
}

// v x the 3x3 part of m.
void RowTimes(double* out, const double* v, const double* m) {
    RotateVectorByMatrix(out, m, v);
}

// The matrix of XYZ Euler angles, rest of the matrix identity.
void EulerXYZ(double* m, double x, double y, double z) {
    Identity(m);
    EulerXYZToMatrix(m, x, y, z);
}

NZynVector4 Angles(const double* m) {
    double a[3];
    MatrixToEulerXYZ(a, m);
    return NZynVector4(a[0], a[1], a[2], 0);
}

// The "T", "R" or "S" curve node under "Transform" of the node's current take; null without one.
NFCurveNode* TransformCurveNode(NZynTakeNode* take, const char* channel) {
    // A take without a root curve node counts as no take, so callers have a single null result to
    // test for.
    if (take == nullptr || take->GetRootCurveNode() == nullptr) {
        return nullptr;
    }
    NFCurveNode* transform = take->GetRootCurveNode()->Find("Transform");
    return transform != nullptr ? transform->Find(channel) : nullptr;
}

const float curveColors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

} // namespace

// The matrices start as identity because Times writes only their 3x3 part, and because a bone
// without a parent uses its parent matrices as they stand: SetFromNode multiplies the root's
// rotation by this identity.
NZynAsfBone::NZynAsfBone(std::string boneName) : Name(std::move(boneName)) {
    Identity(frameMatrix);
    Identity(AxisMatrix);
    Identity(InverseAxisMatrix);
    Identity(ParentAxisMatrix);
    Identity(ParentInverseAxisMatrix);
}

// Deletes the whole subtree but does not take this bone out of its own parent's list. Whoever
// deletes a bone in the middle of a tree must erase it from that list first, as
// CollapseDofLessBones and PruneEmptyLeavesWhole do, or the parent would delete it again.
NZynAsfBone::~NZynAsfBone() {
    DeleteCurves(0);
    // The subtree is taken apart leaf by leaf, down the last child and back up by the parent link set on
    // the way down: no stack to allocate, so a deletion under a memory shortage (a failed read) cannot throw.
    NZynAsfBone* bone = this;
    for (;;) {
        if (!bone->Children.empty()) {
            NZynAsfBone* child = bone->Children.back();
            child->Parent = bone;
            bone = child;
            continue;
        }
        if (bone == this) {
            break;
        }
        NZynAsfBone* parent = bone->Parent;
        parent->Children.pop_back();
        // The bone has no children left at this point, so its destructor finds nothing to descend
        // into and the nesting of destructor calls stays at one level, however deep the tree is.
        delete bone;
        bone = parent;
    }
}

void NZynAsfBone::DropCurves() {
    // A walk by the parent links, without a list of its own: it is also what a read that memory cut short
    // does last.
    NZynAsfBone* bone = this;
    while (bone != nullptr) {
        bone->DeleteCurves(0);
        // Swapping with an empty vector gives the memory back, where clear() would keep the
        // capacity.
        std::vector<FrameValues>().swap(bone->staged);
        bone->stagedInOrder = true;
        if (!bone->Children.empty()) {
            bone = bone->Children.front();
            continue;
        }
        // Up to the nearest bone with a next sibling; the walk ends back here.
        NZynAsfBone* next = nullptr;
        while (bone != this && next == nullptr) {
            // Relies on the Parent links being right: the position among the siblings is looked up
            // again from the parent's list at each step up.
            const std::vector<NZynAsfBone*>& siblings = bone->Parent->Children;
            const auto at = std::find(siblings.begin(), siblings.end(), bone);
            if (at != siblings.end() && at + 1 != siblings.end()) {
                next = *(at + 1);
            } else {
                bone = bone->Parent;
            }
        }
        bone = next;
    }
}

// Destroys the curves from index first to 5. Translation X, Y, Z sit at 0 to 2 and rotation X, Y,
// Z at 3 to 5, so 3 would drop the rotation alone.
void NZynAsfBone::DeleteCurves(int first) {
    for (int i = first; i < 6; ++i) {
        if (Curves[i] != nullptr) {
            NFCurve::Destroy(Curves[i]);
            Curves[i] = nullptr;
        }
    }
}

// Returns the first match in depth-first order when a name repeats. Null means either that no bone
// has the name or that memory ran out during the walk. The name must not be null.
NZynAsfBone* NZynAsfBone::FindBone(const char* boneName) {
    return NullOnShortage([&]() -> NZynAsfBone* {
        std::vector<NZynAsfBone*> stack{this};
        while (!stack.empty()) {
            NZynAsfBone* bone = stack.back();
            stack.pop_back();
            if (bone->Name == boneName) {
                return bone;
            }
            stack.insert(stack.end(), bone->Children.rbegin(), bone->Children.rend());
        }
        return nullptr;
    });
}

// On success the child belongs to this bone. On failure its Parent is unchanged and it still
// belongs to the caller. An earlier parent's list is not touched, so a bone that moves has to be
// taken out of that list separately.
bool NZynAsfBone::AddChild(NZynAsfBone* child) {
    return FalseOnShortage([&] {
        Children.push_back(child);
        child->Parent = this;
        return true;
    });
}

// Detaches without deleting, so the caller owns the child afterwards. The child's Parent is
// cleared even when the child is not in the list.
void NZynAsfBone::RemoveChild(NZynAsfBone* child) {
    child->Parent = nullptr;
    auto found = std::find(Children.begin(), Children.end(), child);
    if (found != Children.end()) {
        Children.erase(found);
    }
}

// Translation codes lie at or below AsfTz and rotation codes at or above AsfRz; the tests for the
// kind of a channel depend on this split.
bool NZynAsfBone::HasTranslationDof() const {
    return std::any_of(Dof, Dof + DofCount, [](int code) { return code <= AsfTz; });
}

bool NZynAsfBone::HasRotationDof() const {
    return std::any_of(Dof, Dof + DofCount, [](int code) { return code >= AsfRz; });
}

bool NZynAsfBone::IsSelfOrDescendantOf(const NZynAsfBone* bone) const {
    for (const NZynAsfBone* walk = this; walk != nullptr; walk = walk->Parent) {
        if (walk == bone) {
            return true;
        }
    }
    return false;
}

// Lists parents before their children and siblings in list order. This bone is itself in the list,
// so an empty result can only mean a shortage, and callers test for exactly that.
std::vector<NZynAsfBone*> NZynAsfBone::PreOrder() {
    std::vector<NZynAsfBone*> order;
    try {
        std::vector<NZynAsfBone*> stack{this};
        while (!stack.empty()) {
            NZynAsfBone* bone = stack.back();
            stack.pop_back();
            order.push_back(bone);
            // Pushed in reverse, so that the first child is on top of the stack and is visited
            // next.
            stack.insert(stack.end(), bone->Children.rbegin(), bone->Children.rend());
        }
    } catch (const std::bad_alloc&) {
        // Never a part of the tree: a walk over it would leave bones out unseen.
        NoteMemoryRefusal();
        order.clear();
    }
    return order;
}

// Picks an order code from the last two rotation channels, whose axes are a and b; a missing one
// counts as Z for a and Y for b. Channels rx ry rz give a = 2, b = 1, index 7 and code 0. A lone
// rx gives a = 0, b = 1, index 1 and code 10. Unlike ChannelSequenceOrder, it yields a code for
// any number of channels.
int OrderFromChannels(const int* dof, int count) {
    static constexpr int orders[9] = {10, 10, 4, 8, 8, 2, 6, 0, 0};
    int axes[2] = {-1, -1};
    int found = 0;
    for (int i = count - 1; i >= 0 && found < 2; --i) {
        if (dof[i] >= AsfRz && dof[i] <= AsfRx) {
            axes[found++] = AsfRx - dof[i];
        }
    }
    const int a = axes[0] >= 0 ? axes[0] : 2;
    const int b = axes[1] >= 0 ? axes[1] : 1;
    return orders[a * 3 + b];
}

// Builds a rotation whose first two rows are the unit vectors of the first two axes of the order.
void OrderAxesMatrix(double* m, int code) {
    Identity(m);
    const int* axes = NRotationOrder(code).GetAxes();
    double rows[2][3] = {};
    rows[0][axes[0]] = 1.0;
    rows[1][axes[1]] = 1.0;
    for (int c = 0; c < 3; ++c) {
        m[c] = rows[0][c];
        m[4 + c] = rows[1][c];
    }
    // The third row is the cross product of the first two and not simply the remaining axis, so
    // the matrix stays a proper rotation that Euler angles can express. With axes 2 and 1 the rows
    // are (0,0,1) and (0,1,0), and the third becomes (-1,0,0).
    m[8] = rows[0][1] * rows[1][2] - rows[0][2] * rows[1][1];
    m[9] = rows[0][2] * rows[1][0] - rows[0][0] * rows[1][2];
    m[10] = rows[0][0] * rows[1][1] - rows[0][1] * rows[1][0];
}

// Fills the offsets, parent frames and default transforms from Position, Length, Direction and the
// axis matrices. AxisMatrix and InverseAxisMatrix must both be set beforehand, as neither is
// computed here. Parents have to come first, because a child copies its parent's Position, which
// for a bone below the root is computed in this same loop.
bool NZynAsfBone::ComputeTransforms() {
    const std::vector<NZynAsfBone*> order = PreOrder();
    for (NZynAsfBone* bone : order) {
        if (bone->Parent == nullptr) {
            bone->DefaultTranslation =
                NZynVector4(bone->Position[0], bone->Position[1], bone->Position[2], 0);
            bone->DefaultRotation = Angles(bone->AxisMatrix);
            continue;
        }
        const NZynAsfBone* parent = bone->Parent;
        for (int c = 0; c < 3; ++c) {
            // The vector from the bone's start to its end, which is where its children begin. A
            // length of 2 along (0,1,0) gives (0,2,0), and each child then gets that as its
            // ParentOffset.
            bone->Position[c] = bone->Length * bone->Direction[c];
            bone->ParentOffset[c] = parent->Position[c];
        }
        std::copy(parent->AxisMatrix, parent->AxisMatrix + 16, bone->ParentAxisMatrix);
        std::copy(parent->InverseAxisMatrix, parent->InverseAxisMatrix + 16, bone->ParentInverseAxisMatrix);
        double t[3];
        // Offsets are kept in the common axes of the file, while a node's translation is relative
        // to its parent's axes, hence the turn by the inverse of the parent's axis matrix.
        RowTimes(t, bone->ParentOffset, bone->ParentInverseAxisMatrix);
        bone->DefaultTranslation = NZynVector4(t[0], t[1], t[2], 0);
        double local[16];
        Identity(local);
        // The bone's own axes seen from its parent's axes; when both axis matrices are equal the
        // default rotation is zero.
        Times(local, bone->AxisMatrix, bone->ParentInverseAxisMatrix);
        bone->DefaultRotation = Angles(local);
    }
    return !order.empty();
}

// Deletes the bones below this one that have no channels and moves their children up. It works on
// the offsets and parent frames that ComputeTransforms leaves, so it runs after it. This bone
// itself stays even without channels. A false return leaves a valid tree that is only partly
// collapsed.
bool NZynAsfBone::CollapseDofLessBones() {
    // In reverse pre-order every bone's subtree is collapsed before the bone's own children are looked at.
    std::vector<NZynAsfBone*> order = PreOrder();
    if (order.empty()) {
        return false;
    }
    for (auto walk = order.rbegin(); walk != order.rend(); ++walk) {
        NZynAsfBone* bone = *walk;
        // Going backwards keeps index i on c while its children are appended at the end. The
        // appended bones need no look of their own: c was handled earlier in the walk, so those of
        // its children without channels are already gone.
        for (std::size_t i = bone->Children.size(); i-- > 0;) {
            NZynAsfBone* c = bone->Children[i];
            if (c->DofCount != 0) {
                continue;
            }
            // Room first: a bone is never in two lists when a shortage stops the move.
            try {
                bone->Children.reserve(bone->Children.size() + c->Children.size());
            } catch (const std::bad_alloc&) {
                NoteMemoryRefusal();
                return false;
            }
            for (std::size_t j = c->Children.size(); j-- > 0;) {
                NZynAsfBone* g = c->Children[j];
                // The child now hangs from c's parent, so it takes over the parent frame that c
                // had.
                std::copy(c->ParentAxisMatrix, c->ParentAxisMatrix + 16, g->ParentAxisMatrix);
                std::copy(c->ParentInverseAxisMatrix, c->ParentInverseAxisMatrix + 16,
                          g->ParentInverseAxisMatrix);
                for (int k = 0; k < 3; ++k) {
                    // The two offsets add up because both are in the same common axes. With
                    // (0,2,0) for c and (0,3,0) for its child, the child ends up at (0,5,0) from
                    // the remaining parent.
                    g->ParentOffset[k] += c->ParentOffset[k];
                }
                double t[3];
                RowTimes(t, g->ParentOffset, g->ParentInverseAxisMatrix);
                g->DefaultTranslation = NZynVector4(t[0], t[1], t[2], 0);
                // Cannot fail, as the reserve above has made room for each of these children.
                bone->AddChild(g);
            }
            // The list must be emptied before c is deleted, or c's destructor would delete the
            // children that were just moved.
            c->Children.clear();
            bone->Children.erase(bone->Children.begin() + static_cast<std::ptrdiff_t>(i));
            delete c;
        }
    }
    return true;
}

namespace {

// The order code of three rotation channels, one about each axis, in the order they apply; -1 otherwise.
int ChannelSequenceOrder(const int* dof, int count) {
    int axes[3];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (dof[i] >= AsfRz) {
            if (n == 3) {
                return -1;
            }
            axes[n++] = AsfRx - dof[i];
        }
    }
    if (n != 3) {
        return -1;
    }
    // Indexed by the first and the second axis; -1 marks the same axis twice. Channels rx ry rz
    // give codes[0][1] = 0, and rz ry rx give codes[2][1] = 10.
    static constexpr int codes[3][3] = {{-1, 0, 2}, {6, -1, 4}, {8, 10, -1}};
    const int code = codes[axes[0]][axes[1]];
    // The axis numbers 0, 1 and 2 add up to 3, so the third must be 3 minus the other two. For rx
    // ry rx that would be 2, but the third axis is 0, and the result is -1.
    return code >= 0 && axes[2] == 3 - axes[0] - axes[1] ? code : -1;
}

} // namespace

// Prepares the bones for AddFrameValues. frameMatrix is taken from the parent frames as they are
// now, so ComputeTransforms and CollapseDofLessBones have to be done by this point. A curve that
// already exists is kept.
bool NZynAsfBone::CreateCurves() {
    const std::vector<NZynAsfBone*> order = PreOrder();
    for (NZynAsfBone* bone : order) {
        Identity(bone->frameMatrix);
        Times(bone->frameMatrix, bone->AxisMatrix, bone->ParentInverseAxisMatrix);
        bone->channelOrder = ChannelSequenceOrder(bone->Dof, bone->DofCount);
        const bool groups[2] = {bone->HasTranslationDof(), bone->HasRotationDof()};
        for (int group = 0; group < 2; ++group) {
            // One channel is enough to create all three curves of its group: after the change to
            // the parent's axes, motion about a single axis can show up in any of the three
            // values.
            for (int axis = 0; axis < 3 && groups[group]; ++axis) {
                NFCurve*& curve = bone->Curves[group * 3 + axis];
                if (curve == nullptr) {
                    curve = NFCurve::Create();
                }
                // A channel without its curve would read as a success without its keys.
                if (curve == nullptr) {
                    NoteMemoryRefusal();
                    return false;
                }
                curve->SetColor(curveColors[axis][0], curveColors[axis][1], curveColors[axis][2]);
            }
        }
    }
    return !order.empty();
}

// Opens the key editing that EndBoneCurves closes with KeyModifyEnd. Only curves that exist are
// opened, so it comes after CreateCurves.
bool NZynAsfBone::BeginCurves() {
    const std::vector<NZynAsfBone*> order = PreOrder();
    for (NZynAsfBone* bone : order) {
        for (NFCurve* curve : bone->Curves) {
            if (curve != nullptr) {
                curve->KeyModifyBegin();
            }
        }
    }
    return !order.empty();
}

// Turns one frame into a translation and Euler angles relative to the parent and stores them until
// EndCurves makes the keys. The values must be in the order of Dof, at least DofCount of them.
// Only this bone is handled, so the caller goes through the bones itself.
bool NZynAsfBone::AddFrameValues(const double* values, NTime time, double lengthFactor, double angleFactor) {
    double t[3] = {0, 0, 0};
    double m[16];
    Identity(m);
    double angles[3];
    int rotations = 0;
    for (int i = 0; i < DofCount; ++i) {
        const double v = values[i];
        if (Dof[i] <= AsfTz) {
            // Translation codes double as indexes into t, and a channel that repeats adds to the
            // earlier value.
            t[Dof[i]] += lengthFactor * v;
        } else if (channelOrder >= 0) {
            // A channelOrder of 0 or more means exactly three rotation channels, so the three
            // angles are filled completely and never overrun.
            angles[rotations++] = angleFactor * v;
        } else {
            double r[16];
            const double a = angleFactor * v;
            EulerXYZ(r, Dof[i] == AsfRx ? a : 0, Dof[i] == AsfRy ? a : 0, Dof[i] == AsfRz ? a : 0);
            Times(m, m, r);
        }
    }
    // One rotation about each axis: the product of the three in channel order is the Euler matrix of that
    // order.
    if (channelOrder >= 0) {
        EulerToMatrix(m, angles, channelOrder);
    }
    double global[3];
    // The channel values are along the bone's own axes. They are turned into the common axes,
    // moved by the parent's offset and then turned into the parent's axes. With all translations
    // zero, a bone below the root gets the same result as its DefaultTranslation.
    RowTimes(global, t, AxisMatrix);
    for (int c = 0; c < 3; ++c) {
        global[c] += ParentOffset[c];
    }
    double translation[3];
    RowTimes(translation, global, ParentInverseAxisMatrix);
    // The motion applies first, in the bone's own axes, and frameMatrix then carries it into the
    // parent's axes.
    Times(m, m, frameMatrix);
    double rotation[3];
    MatrixToEulerXYZ(rotation, m);
    // Both groups go into one frame, so a frame is stored as soon as either group has curves.
    if (Curves[AsfCurveTx] == nullptr && Curves[AsfCurveRx] == nullptr) {
        return true;
    }
    FrameValues frame{time, {}};
    for (int axis = 0; axis < 3; ++axis) {
        frame.values[axis] = NarrowToFloat(translation[axis]);
        frame.values[3 + axis] = NarrowToFloat(rotation[axis]);
    }
    // Must be evaluated before the push, which changes the last element. An equal time counts as
    // out of order too, so that KeyStagedFrames also removes duplicates.
    const bool inOrder = staged.empty() || staged.back().time < time;
    if (!FalseOnShortage([&] {
            staged.push_back(frame);
            return true;
        })) {
        return false;
    }
    stagedInOrder = stagedInOrder && inOrder;
    return true;
}

// Turns the stored frames into keys and frees them. It throws when memory runs out, in which case
// the frames stay until DropCurves or the destructor.
void NZynAsfBone::KeyStagedFrames() {
    if (!stagedInOrder) {
        // The sort has to be stable, or the last of several frames at one time could no longer be
        // told. Times 1, 3, 2, 3 become 1, 2, 3, 3, and the second 3 then overwrites the first,
        // leaving three frames.
        std::stable_sort(staged.begin(), staged.end(),
                         [](const FrameValues& a, const FrameValues& b) { return a.time < b.time; });
        // Of frames at one time the last in file order stays, as a key added at an existing key's time
        // replaces it.
        std::vector<FrameValues> unique;
        unique.reserve(staged.size());
        for (const FrameValues& frame : staged) {
            if (!unique.empty() && unique.back().time == frame.time) {
                unique.back() = frame;
            } else {
                unique.push_back(frame);
            }
        }
        staged.swap(unique);
    }
    // Key indexes are int, so the number of frames is capped at what an int can hold.
    const int n = static_cast<int>(std::min<std::size_t>(staged.size(), INT_MAX));
    for (int c = 0; c < 6; ++c) {
        NFCurve* curve = Curves[c];
        if (curve == nullptr || n == 0) {
            continue;
        }
        if (curve->KeyGetCount() != 0) {
            // Keys from before: each frame goes in by time.
            for (int i = 0; i < n; ++i) {
                NFCurveKey key;
                key.Set(staged[i].time, staged[i].values[c]);
                if (curve->KeyAdd(staged[i].time, key) < 0) {
                    throw std::bad_alloc();
                }
            }
            continue;
        }
        int keyed = 0;
        if (curve->KeyBulkBegin(n)) {
            // Room for every key: each is the key SetMotionKey makes, filled in place.
            NFCurveKey kind;
            kind.Set(NTime(), 0.0f);
            for (; keyed < n; ++keyed) {
                NFCurveKey& key = curve->KeyAt(keyed);
                key = kind;
                key.SetTime(staged[keyed].time);
                key.SetValue(NarrowToFloat(staged[keyed].values[c]));
            }
        } else {
            while (keyed < n && SetMotionKey(curve, keyed, n, staged[keyed].time, staged[keyed].values[c])) {
                ++keyed;
            }
        }
        // Receives the number of keys really filled, which can be less than n when the one-by-one
        // path stopped early.
        curve->KeyBulkEnd(keyed);
        // Keys without room are a shortage, never a shorter curve.
        if (keyed < n) {
            throw std::bad_alloc();
        }
    }
    std::vector<FrameValues>().swap(staged);
    stagedInOrder = true;
}

bool NZynAsfBone::EndCurves() {
    const std::vector<NZynAsfBone*> order = PreOrder();
    // Keys and filters that memory cut short end the walk: the curves are the caller's to drop.
    return !order.empty() && FalseOnShortage([&] {
        EndBoneCurves(order);
        return true;
    });
}

// Makes the keys, closes the editing opened by BeginCurves and filters what is left. The keys must
// go in before KeyModifyEnd, while the curves are still open for editing.
void NZynAsfBone::EndBoneCurves(const std::vector<NZynAsfBone*>& order) {
    NFCurve* const none[3] = {nullptr, nullptr, nullptr};
    for (NZynAsfBone* bone : order) {
        bone->KeyStagedFrames();
        bool kept[2] = {false, false};
        for (int group = 0; group < 2; ++group) {
            NFCurve** curves = bone->Curves + group * 3;
            if (curves[0] == nullptr) {
                continue;
            }
            for (int axis = 0; axis < 3; ++axis) {
                if (curves[axis] != nullptr) {
                    curves[axis]->KeyModifyEnd();
                }
            }
            // The first curve speaks for its group, since each stored frame gives a key to all
            // three. A group with fewer than two keys has no motion to keep and is destroyed, so
            // its nodes are left with the default transform alone.
            if (curves[0]->KeyGetCount() < 2) {
                for (int axis = 0; axis < 3; ++axis) {
                    if (curves[axis] != nullptr) {
                        NFCurve::Destroy(curves[axis]);
                        curves[axis] = nullptr;
                    }
                }
            } else {
                kept[group] = true;
            }
        }
        // A translation group that was not kept is passed as a null pointer, a rotation group as
        // an array of three nulls.
        if (!FilterMotionCurves(kept[0] ? bone->Curves : nullptr, kept[1] ? bone->Curves + 3 : none)) {
            throw std::bad_alloc();
        }
    }
}

namespace {

// Runs the work on a node not yet in any scene; a shortage on the way destroys the node and what hangs
// under it, so that nothing half made stays with the manager.
template <class Work> void BuildDetached(NZynObjectManager* manager, NZynNode* node, Work&& work) {
    try {
        work();
    } catch (...) {
        manager->DestroyNode(node, true);
        throw;
    }
}

} // namespace

// Makes the node of this bone alone, without its child bones, and throws rather than return null.
// The caller has to attach the result or destroy it.
NZynNode* NZynAsfBone::MakeOwnNode(NZynObjectManager* manager, const char* takeName, bool limits) {
    NZynNode* node = MakeLimbNode(manager, Name.c_str());
    if (node == nullptr) {
        throw std::bad_alloc();
    }
    BuildDetached(manager, node, [&] {
        SetNodeTransformWhole(node, takeName);
        if (limits) {
            SetLimitsWhole(node);
        }
        // Comes after SetLimitsWhole, which writes complete minimum and maximum vectors for the
        // rotation and would overwrite the single ranges set here.
        if (HasLimits) {
            PutLimitsWhole(node);
        }
        // The root bone's node is the skeleton root a writer starts from.
        if (Parent == nullptr) {
            node->SetMark(true, false);
        }
        // A bone's length normally shows as the offset of its children. A leaf has none, so an
        // extra node named after it with "_End" marks where it ends.
        if (Children.empty() && Length > 0.0) {
            NZynNode* end = MakeLimbNode(manager, (Name + "_End").c_str());
            if (end == nullptr) {
                throw std::bad_alloc();
            }
            double tip[3];
            // Position is in the common axes; the end node needs it in the axes of this bone.
            RowTimes(tip, Position, InverseAxisMatrix);
            end->SetDefaultT(NZynVector4(tip[0], tip[1], tip[2], 1));
            if (!AttachNewNode(manager, node, end)) {
                throw std::bad_alloc();
            }
        }
    });
    return node;
}

NZynNode* NZynAsfBone::CreateNode(NZynObjectManager* manager, const char* takeName, bool limits) {
    return NullOnShortage([&] { return CreateNodeWhole(manager, takeName, limits); });
}

// Builds the nodes of the whole subtree and returns the top one unattached. Each lower node is
// attached as soon as it is made, so destroying the top after a failure takes the attached ones
// with it.
NZynNode* NZynAsfBone::CreateNodeWhole(NZynObjectManager* manager, const char* takeName, bool limits) {
    NZynNode* top = MakeOwnNode(manager, takeName, limits);
    BuildDetached(manager, top, [&] {
        // Children in list order under their parent's node; the stack holds each bone with its parent's
        // node.
        std::vector<std::pair<NZynAsfBone*, NZynNode*>> stack;
        for (auto child = Children.rbegin(); child != Children.rend(); ++child) {
            stack.emplace_back(*child, top);
        }
        while (!stack.empty()) {
            auto [bone, parentNode] = stack.back();
            stack.pop_back();
            NZynNode* node = bone->MakeOwnNode(manager, takeName, limits);
            if (!AttachNewNode(manager, parentNode, node)) {
                throw std::bad_alloc();
            }
            for (auto child = bone->Children.rbegin(); child != bone->Children.rend(); ++child) {
                stack.emplace_back(*child, node);
            }
        }
    });
    return top;
}

bool NZynAsfBone::UpdateNodes(NZynObjectManager* manager, NZynNode* parentNode, const char* takeName,
                              bool limits) {
    return FalseOnShortage([&] {
        UpdateNodesWhole(manager, parentNode, takeName, limits);
        return true;
    });
}

// Walks bones and nodes together and matches them by name under the parent node already matched.
// The limits flag matters only where new nodes are made: a node that is found gets a new
// transform, and its limits are left alone.
void NZynAsfBone::UpdateNodesWhole(NZynObjectManager* manager, NZynNode* parentNode, const char* takeName,
                                   bool limits) {
    std::vector<std::pair<NZynAsfBone*, NZynNode*>> stack{{this, parentNode}};
    while (!stack.empty()) {
        auto [bone, parent] = stack.back();
        stack.pop_back();
        NZynNode* node = nullptr;
        if (!FindChildWhole(parent, KindPrefixedName(ObjectKindNode, bone->Name.c_str()), false, node)) {
            throw std::bad_alloc();
        }
        // A node of the right name but without a skeleton attribute is not reused; a new subtree
        // is attached beside it. CreateNodeWhole covers the bones below, so they are not pushed in
        // that branch.
        if (node != nullptr && node->GetNodeAttributeOfType(AttributeTypeSkeleton) != nullptr) {
            bone->SetNodeTransformWhole(node, takeName);
            for (auto child = bone->Children.rbegin(); child != bone->Children.rend(); ++child) {
                stack.emplace_back(*child, node);
            }
        } else {
            if (!AttachNewNode(manager, parent, bone->CreateNodeWhole(manager, takeName, limits))) {
                throw std::bad_alloc();
            }
        }
    }
}

bool NZynAsfBone::SetNodeTransform(NZynNode* node, const char* takeName) {
    return FalseOnShortage([&] {
        SetNodeTransformWhole(node, takeName);
        return true;
    });
}

// Writes the default transform to the node and to its curve nodes, then hands the bone's curves
// over. The curves can be given away only once: a second call for another node sets the defaults
// alone.
void NZynAsfBone::SetNodeTransformWhole(NZynNode* node, const char* takeName) {
    // Without a take name (a skeleton without motion) the values go to the node's current take, and no take
    // of an empty name is made.
    if (takeName != nullptr && takeName[0] != '\0') {
        // Null as well when the node has the take already; a take the node still lacks is a shortage.
        node->AddTakeNode(takeName);
        if (!node->SetCurrentTakeNode(takeName)) {
            throw std::bad_alloc();
        }
    }
    NZynTakeNode* take = node->GetCurrentTakeNode();
    // A take whose curves memory refused (noted) would keep none of the defaults set below.
    if (take != nullptr && take->GetRootCurveNode() == nullptr) {
        throw std::bad_alloc();
    }
    const NZynVector4* defaults[2] = {&DefaultTranslation, &DefaultRotation};
    const char* channels[2] = {"T", "R"};
    for (int group = 0; group < 2; ++group) {
        const NZynVector4& value = *defaults[group];
        if (group == 0) {
            node->SetDefaultT(value);
        } else {
            node->SetDefaultR(value);
        }
        NFCurveNode* channel = TransformCurveNode(take, channels[group]);
        if (channel == nullptr) {
            continue;
        }
        const double values[3] = {value[0], value[1], value[2]};
        channel->SetDefaultValues(values);
        static const char* const axes[3] = {"X", "Y", "Z"};
        for (int axis = 0; axis < 3; ++axis) {
            NFCurve*& curve = Curves[group * 3 + axis];
            if (curve == nullptr) {
                continue;
            }
            NFCurveNode* leaf = channel->Find(axes[axis]);
            if (leaf != nullptr) {
                leaf->FCurveReplace(curve);
                // The node has the curve now. Without the null, DeleteCurves would destroy it
                // together with the bone. A curve whose leaf is not found stays with the bone and
                // is destroyed with it.
                curve = nullptr;
            }
        }
    }
}

bool NZynAsfBone::SetLimits(NZynNode* node) {
    return FalseOnShortage([&] {
        SetLimitsWhole(node);
        return true;
    });
}

// Derives limits from which channels the bone has, not from ranges in the file, which
// PutLimitsWhole handles. The root is skipped.
void NZynAsfBone::SetLimitsWhole(NZynNode* node) {
    if (Parent == nullptr || node == nullptr) {
        return;
    }
    const int order = OrderFromChannels(Dof, DofCount);
    double p[16];
    OrderAxesMatrix(p, order);
    double m[16];
    Identity(m);
    // The default rotation goes from the axes of the chosen order through the bone's own axes into
    // the parent's, while the matrix p alone gives the rotation axis set below.
    Times(m, p, AxisMatrix);
    Times(m, m, ParentInverseAxisMatrix);
    const NZynVector4 r = Angles(m);
    const NZynVector4 s = Angles(p);
    double q[3];
    RowTimes(q, ParentOffset, ParentInverseAxisMatrix);
    NZynVector4 minimum(0, 0, 0, 0);
    NZynVector4 maximum(0, 0, 0, 0);
    int translations = 0;
    int rotations = 0;
    for (int i = 0; i < DofCount; ++i) {
        if (Dof[i] <= AsfTz) {
            ++translations;
        } else if (rotations < 3) {
            // Slots open from the last to the first, so one rotation channel gives a range of
            // (0,0,-180) to (0,0,180) and two give (0,-180,-180) to (0,180,180). Slots left at 0
            // to 0 are locked. Rotation channels beyond the third are ignored.
            minimum[2 - rotations] = -180.0;
            maximum[2 - rotations] = 180.0;
            ++rotations;
        }
    }
    NZynNodeLimits* limits = OwnLimits(node);
    if (limits == nullptr) {
        throw std::bad_alloc();
    }
    // Without a translation channel the joint is held at its offset from the parent. A single
    // translation channel is enough to leave the translation unlimited here.
    if (translations == 0) {
        limits->SetAuto(LimitTypeTranslation, false);
        limits->SetEnable(LimitTypeTranslation, true);
        limits->SetDefault(LimitTypeTranslation, NZynVector4(q[0], q[1], q[2], 0));
    }
    // With three rotation channels nothing is locked, so no rotation limit is set.
    if (rotations < 3) {
        limits->SetAuto(LimitTypeRotation, false);
        limits->SetEnable(LimitTypeRotation, true);
        limits->SetDefault(LimitTypeRotation, r);
        limits->SetMin(LimitTypeRotation, minimum);
        limits->SetMax(LimitTypeRotation, maximum);
        limits->SetRotationAxis(s);
        limits->SetAxisLength(Length);
    }
}

namespace {

// The block and axis of a channel: translation X, Y, Z for tx, ty, tz; rotation X, Y, Z for rx, ry, rz.
int LimitType(int channel) {
    return channel <= AsfTz ? LimitTypeTranslation : LimitTypeRotation;
}

int LimitAxis(int channel) {
    // Rotation codes run in the order rz, ry, rx, so the difference gives 2 for rz, 1 for ry and 0
    // for rx.
    return channel <= AsfTz ? channel : AsfRx - channel;
}

} // namespace

bool NZynAsfBone::PutLimits(NZynNode* node) const {
    return FalseOnShortage([&] {
        PutLimitsWhole(node);
        return true;
    });
}

// Writes the range of each channel to the matching axis of the node's limits. The active flags can
// be set only for three axes at once, so they are read first and the flags of the other axes
// written back unchanged.
void NZynAsfBone::PutLimitsWhole(NZynNode* node) const {
    NZynNodeLimits* limits = OwnLimits(node);
    if (limits == nullptr) {
        throw std::bad_alloc();
    }
    for (int i = 0; i < DofCount; ++i) {
        NZynLimits* block = limits->GetBlock(LimitType(Dof[i]));
        const int axis = LimitAxis(Dof[i]);
        bool minActive[3];
        bool maxActive[3];
        block->GetMinActive(minActive[0], minActive[1], minActive[2]);
        block->GetMaxActive(maxActive[0], maxActive[1], maxActive[2]);
        // An infinite bound means that side is open and leaves the block as it was. A range of -20
        // to infinity on rx sets minimum[0] to -20 and activates it, without touching the maximum.
        if (std::isfinite(Limits[i][0])) {
            block->minimum[axis] = Limits[i][0];
            minActive[axis] = true;
        }
        if (std::isfinite(Limits[i][1])) {
            block->maximum[axis] = Limits[i][1];
            maxActive[axis] = true;
        }
        block->SetMinActive(minActive[0], minActive[1], minActive[2]);
        block->SetMaxActive(maxActive[0], maxActive[1], maxActive[2]);
    }
}

// The counterpart of PutLimitsWhole, reading the node's limits into the bone. Dof must be filled
// beforehand, because it decides which axes are read. When none of the blocks concerned is active,
// HasLimits is false and Limits keeps its old contents.
void NZynAsfBone::TakeLimits(NZynNode* node) {
    const NZynNodeLimits& limits = node->ReadLimits();
    HasLimits = false;
    for (int i = 0; i < DofCount; ++i) {
        const NZynLimits* block = limits.GetBlock(LimitType(Dof[i]));
        HasLimits = HasLimits || block->IsActive();
    }
    for (int i = 0; HasLimits && i < DofCount; ++i) {
        const NZynLimits* block = limits.GetBlock(LimitType(Dof[i]));
        const int axis = LimitAxis(Dof[i]);
        bool minActive[3];
        bool maxActive[3];
        block->GetMinActive(minActive[0], minActive[1], minActive[2]);
        block->GetMaxActive(maxActive[0], maxActive[1], maxActive[2]);
        const double infinity = std::numeric_limits<double>::infinity();
        // An inactive side is stored as infinity, which PutLimitsWhole skips, so an open side
        // stays open on the way back.
        Limits[i][0] = minActive[axis] ? block->minimum[axis] : -infinity;
        Limits[i][1] = maxActive[axis] ? block->maximum[axis] : infinity;
    }
}

// Sets the bone's axes, position, length and direction from a local translation, rotation and
// scale. The parent's frame must already be in ParentAxisMatrix, which is what CopyFrameTo
// provides.
void NZynAsfBone::SetFromNode(const NZynVector4& t, const NZynVector4& r, const NZynVector4& s,
                              double lengthUnit) {
    double q[16];
    EulerXYZ(q, r[0], r[1], r[2]);
    Identity(AxisMatrix);
    Times(AxisMatrix, q, ParentAxisMatrix);
    Identity(InverseAxisMatrix);
    // The transpose is the inverse here, since a product of rotations without scale is
    // orthonormal; the scale enters only through the translation below.
    TransposeMatrix3x3(InverseAxisMatrix, AxisMatrix);
    MatrixToEulerXYZ(Axis, AxisMatrix);
    const double scaled[3] = {t[0] * s[0], t[1] * s[1], t[2] * s[2]};
    RowTimes(Position, scaled, AxisMatrix);
    Position[3] = 1.0;
    const double length =
        std::sqrt(Position[0] * Position[0] + Position[1] * Position[1] + Position[2] * Position[2]);
    // Only Length is converted to the file's unit, while Position stays in scene units. A
    // translation of (0,3,4) without rotation or scale has length 5 before conversion and
    // direction (0, 0.6, 0.8).
    Length = length * lengthUnit * AsfInchesPerCentimetre;
    for (int c = 0; c < 3; ++c) {
        // A bone without length gets a zero direction instead of a division by zero.
        Direction[c] = length > 0.0 ? Position[c] / length : 0.0;
    }
    Direction[3] = 1.0;
}

// Hands this bone's end point and axes to the child as its parent frame. It must run after this
// bone's own SetFromNode, or the child would get old values.
void NZynAsfBone::CopyFrameTo(NZynAsfBone* child) const {
    std::copy(Position, Position + 3, child->ParentOffset);
    CopyMatrix3x3(child->ParentAxisMatrix, AxisMatrix);
    CopyMatrix3x3(child->ParentInverseAxisMatrix, InverseAxisMatrix);
}

bool NZynAsfBone::PruneEmptyLeaves() {
    return FalseOnShortage([&] {
        PruneEmptyLeavesWhole();
        return true;
    });
}

// Removes leaves with zero length and no translation or rotation keys. Since parents are visited
// first, a chain A, B, C with B and C empty loses C only: B was still a parent when A's children
// were checked.
void NZynAsfBone::PruneEmptyLeavesWhole() {
    auto keyed = [](const NFCurveNode* curves) { return curves != nullptr && curves->KeyCount(false) > 0; };
    std::vector<NZynAsfBone*> stack{this};
    while (!stack.empty()) {
        NZynAsfBone* bone = stack.back();
        stack.pop_back();
        for (std::size_t i = bone->Children.size(); i-- > 0;) {
            NZynAsfBone* c = bone->Children[i];
            if (c->Children.empty() && c->Length == 0.0 && !keyed(c->TranslationCurveNode) &&
                !keyed(c->RotationCurveNode)) {
                bone->Children.erase(bone->Children.begin() + static_cast<std::ptrdiff_t>(i));
                delete c;
            }
        }
        // Children that became leaves here are looked at below, as the parents of their own children only.
        stack.insert(stack.end(), bone->Children.rbegin(), bone->Children.rend());
    }
}

// The bone only refers to these curve nodes and does not delete them. When the node's current take
// index is 0 the existing links are left as they are.
void NZynAsfBone::LinkTransformCurveNodes(NZynNode* node) {
    if (node == nullptr || node->GetCurrentTakeNodeIndex() == 0) {
        return;
    }
    NZynTakeNode* take = node->GetCurrentTakeNode();
    TranslationCurveNode = TransformCurveNode(take, "T");
    RotationCurveNode = TransformCurveNode(take, "R");
    ScalingCurveNode = TransformCurveNode(take, "S");
}

NZynAsfScene* NZynAsfScene::Create() {
    return new (std::nothrow) NZynAsfScene();
}

NZynAsfScene::NZynAsfScene() = default;

NZynAsfScene::~NZynAsfScene() {
    delete Root;
}

// Cuts the name to SkeletonNameLength characters and treats null as an empty name.
bool NZynAsfScene::SetSkeletonName(const char* name) {
    const std::string_view text(name != nullptr ? name : "");
    return FalseOnShortage([&] {
        SkeletonName.assign(text.substr(0, SkeletonNameLength));
        return true;
    });
}

// Takes ownership of the new root and deletes the old tree. False means only that the name index
// is incomplete: the root is held all the same, so the caller must not delete it.
bool NZynAsfScene::SetRoot(NZynAsfBone* root) {
    if (root != Root) {
        delete Root;
        Root = root;
    }
    return RebuildIndex();
}

// Gives the tree to the caller. The index is cleared with it, as it would otherwise keep pointers
// to bones the scene no longer owns.
NZynAsfBone* NZynAsfScene::ReleaseRoot() {
    NZynAsfBone* root = Root;
    Root = nullptr;
    index.clear();
    indexWhole = true;
    return root;
}

// Adds one bone to the index without walking the tree. A failure is remembered in indexWhole, so
// that FindBone stops taking a missing entry as proof that the bone does not exist.
bool NZynAsfScene::IndexBone(NZynAsfBone* bone) {
    const bool indexed = FalseOnShortage([&] {
        auto [entry, added] = index.emplace(bone->Name, bone);
        if (!added && entry->second != bone) {
            // Null marks a name shared by several bones, and it stays null when further bones of
            // that name arrive.
            entry->second = nullptr;
        }
        return true;
    });
    indexWhole = indexWhole && indexed;
    return indexed;
}

// Has to run after bones are deleted from the tree, because CollapseDofLessBones and
// PruneEmptyLeaves know nothing of the index and would leave it pointing at deleted bones.
bool NZynAsfScene::RebuildIndex() {
    index.clear();
    indexWhole = true;
    if (Root == nullptr) {
        return true;
    }
    const std::vector<NZynAsfBone*> order = Root->PreOrder();
    indexWhole = !order.empty();
    for (NZynAsfBone* bone : order) {
        if (!IndexBone(bone)) {
            break;
        }
    }
    return indexWhole;
}

NZynAsfBone* NZynAsfScene::FindBone(const char* name) {
    if (Root == nullptr || name == nullptr) {
        return nullptr;
    }
    auto found = index.find(std::string_view(name));
    if (found == index.end()) {
        // A missing name is final only when the index is complete; otherwise the tree itself is
        // searched.
        return indexWhole ? nullptr : Root->FindBone(name);
    }
    // A name that repeats: the first in depth-first order, as the tree stands now.
    return found->second != nullptr ? found->second : Root->FindBone(name);
}

// Null can mean either that there is no root or that memory ran out.
NZynNode* NZynAsfScene::CreateNodes(NZynObjectManager* manager, const char* takeName, bool limits) {
    return Root != nullptr ? Root->CreateNode(manager, takeName, limits) : nullptr;
}

// Updates the skeleton already present under parentNode or attaches a new one there. Without a
// root or a parent node there is nothing to do, which counts as success.
bool NZynAsfScene::MergeNodes(NZynObjectManager* manager, NZynNode* parentNode, const char* takeName,
                              bool limits) {
    if (Root == nullptr || parentNode == nullptr) {
        return true;
    }
    return FalseOnShortage([&] {
        NZynNode* found = nullptr;
        if (!FindChildWhole(parentNode, KindPrefixedName(ObjectKindNode, Root->Name.c_str()), true, found)) {
            throw std::bad_alloc();
        }
        if (found != nullptr && found->GetParent() != nullptr) {
            // The update starts from the parent of the node found, because UpdateNodesWhole looks
            // the bone up by name below the node it is given.
            Root->UpdateNodesWhole(manager, found->GetParent(), takeName, limits);
        } else {
            if (!AttachNewNode(manager, parentNode, Root->CreateNodeWhole(manager, takeName, limits))) {
                throw std::bad_alloc();
            }
        }
        return true;
    });
}

// Replaces the tree with one built from rootNode, which must not be null. The top bone is called
// "root" whatever the node's name is, and has three translation and three rotation channels. After
// a failure the scene can hold a partial tree, which it still owns.
bool NZynAsfScene::BuildFromNodes(NZynNode* rootNode, bool translation, const NZynVector4& scale) {
    NZynAsfBone* root = nullptr;
    // The name and the root bone (their texts among them) or false, with the refusal noted.
    if (!FalseOnShortage([&] {
            SkeletonName = "ASF";
            root = new NZynAsfBone("root");
            return true;
        })) {
        return false;
    }
    LengthUnit = 1.0;
    static constexpr int rootDof[6] = {AsfTx, AsfTy, AsfTz, AsfRx, AsfRy, AsfRz};
    std::copy(rootDof, rootDof + 6, root->Dof);
    root->DofCount = 6;
    root->LinkTransformCurveNodes(rootNode);
    // The result can be ignored, because the index is rebuilt once the tree is finished.
    SetRoot(root);
    const bool built = FalseOnShortage([&] {
        BuildBones(rootNode, translation, scale);
        return true;
    });
    // Pruning deletes bones, so the index has to be rebuilt after it and not before.
    return built && Root->PruneEmptyLeaves() && RebuildIndex();
}

// A bone has a single end point where all its children begin, while child nodes can each have
// their own offset. Where one end point will not do, the bone gets zero length and each child gets
// a bone in between that carries its offset.
void NZynAsfScene::BuildBones(NZynNode* rootNode, bool translation, const NZynVector4& scale) {
    struct Entry {
        NZynNode* node;
        NZynAsfBone* bone;
        NZynVector4 scale;
    };
    std::vector<Entry> stack{{rootNode, Root, scale}};
    while (!stack.empty()) {
        Entry entry = stack.back();
        stack.pop_back();
        NZynNode* node = entry.node;
        NZynAsfBone* bone = entry.bone;
        const int n = node->GetChildCount();
        NZynVector4 s;
        node->GetDefaultS(s);
        // The scale is multiplied down the tree, because the bones have no scale of their own and
        // it must go into their lengths.
        s = NZynVector4(s[0] * entry.scale[0], s[1] * entry.scale[1], s[2] * entry.scale[2], 0);
        bool dummies = false;
        NZynVector4 first(0, 0, 0, 0);
        if (n >= 1) {
            node->GetChild(0)->GetDefaultT(first);
        }
        if (n == 1) {
            // Under the root, a single child with an offset also gets a bone in between, so the
            // root keeps zero length. The fourth component is set to 0 to leave only x, y and z in
            // the length.
            dummies = bone == Root && NZynVector4(first[0], first[1], first[2], 0).Length() != 0.0;
        } else if (n > 1) {
            for (int i = 1; i < n && !dummies; ++i) {
                NZynVector4 t;
                node->GetChild(i)->GetDefaultT(t);
                // Children at (5,0,0) and (-5,0,0) cannot share an end point, so both get a bone
                // in between; children at the same place need none.
                dummies = t != first;
            }
        }
        if (n >= 1) {
            NZynVector4 r(0, 0, 0, 0);
            if (bone != Root) {
                // The root's own rotation is left at zero, so its axes stay those of its parent
                // frame.
                node->GetDefaultR(r);
            }
            bone->SetFromNode(dummies ? NZynVector4(0, 0, 0, 0) : first, r, s, LengthUnit);
        }
        std::vector<Entry> children;
        for (int i = 0; i < n; ++i) {
            NZynNode* g = node->GetChild(i);
            // A bone that cannot be made throws: the write fails rather than leave the bone out. Each is in
            // the tree, which owns it, before the next allocation.
            std::unique_ptr<NZynAsfBone> made(new NZynAsfBone(g->GetNameWithoutPrefix().Buffer()));
            NZynAsfBone* q = made.get();
            if (dummies) {
                // The extra bone is given no channels, so CollapseDofLessBones folds it away when
                // such a tree is read, adding its offset to that of its child.
                std::unique_ptr<NZynAsfBone> dummy(new NZynAsfBone(q->Name + "Dummy"));
                if (!dummy->AddChild(q)) {
                    throw std::bad_alloc();
                }
                made.release();
                if (!bone->AddChild(dummy.get())) {
                    throw std::bad_alloc();
                }
                NZynAsfBone* held = dummy.release();
                // The order matters: the extra bone needs the parent's frame before SetFromNode
                // can use it, and only then does it have a frame to pass on to q.
                bone->CopyFrameTo(held);
                NZynVector4 t;
                g->GetDefaultT(t);
                held->SetFromNode(t, NZynVector4(0, 0, 0, 0), s, LengthUnit);
                held->CopyFrameTo(q);
            } else {
                if (!bone->AddChild(q)) {
                    throw std::bad_alloc();
                }
                made.release();
                bone->CopyFrameTo(q);
            }
            q->LinkTransformCurveNodes(g);
            static constexpr int translationDof[3] = {AsfTx, AsfTy, AsfTz};
            static constexpr int rotationDof[3] = {AsfRx, AsfRy, AsfRz};
            if (translation) {
                std::copy(translationDof, translationDof + 3, q->Dof + q->DofCount);
                q->DofCount += 3;
            }
            std::copy(rotationDof, rotationDof + 3, q->Dof + q->DofCount);
            q->DofCount += 3;
            // Comes after the channels are set, since TakeLimits reads only the axes listed in
            // Dof.
            q->TakeLimits(g);
            children.push_back({g, q, s});
        }
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

// Ties the bones of an existing tree to the nodes under rootNode. A bone without a matching node
// is no failure; false means a shortage.
bool NZynAsfScene::LinkNodes(NZynNode* rootNode) {
    if (Root == nullptr || rootNode == nullptr) {
        return true;
    }
    return FalseOnShortage([&] { return LinkBones(rootNode); });
}

// Looks for each bone's node below the nearest ancestor that has one, and keeps that ancestor's
// bone as the reference for the parent axes.
bool NZynAsfScene::LinkBones(NZynNode* rootNode) {
    Root->LinkTransformCurveNodes(rootNode);
    struct Entry {
        NZynNode* node;
        NZynAsfBone* bone;
        NZynAsfBone* reference;
    };
    std::vector<Entry> stack{{rootNode, Root, Root}};
    while (!stack.empty()) {
        Entry entry = stack.back();
        stack.pop_back();
        std::vector<Entry> children;
        for (NZynAsfBone* c : entry.bone->Children) {
            NZynNode* found = nullptr;
            if (!FindChildWhole(entry.node, KindPrefixedName(ObjectKindNode, c->Name.c_str()), true, found)) {
                throw std::bad_alloc();
            }
            if (found != nullptr) {
                // The axes must come from the bone whose node was matched last, not from the
                // direct parent bone, because the curves of the node found are relative to that
                // node. Axis matrices are in common axes, so bones skipped in between need no
                // extra product.
                CopyMatrix3x3(c->ParentAxisMatrix, entry.reference->AxisMatrix);
                CopyMatrix3x3(c->ParentInverseAxisMatrix, entry.reference->InverseAxisMatrix);
                c->LinkTransformCurveNodes(found);
                children.push_back({found, c, c});
            } else {
                // A bone without a node is passed over: if "armDummy" has none, "arm" is searched
                // for under the same node as before and keeps the same reference.
                children.push_back({entry.node, c, entry.reference});
            }
        }
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return true;
}

} // namespace zyn
