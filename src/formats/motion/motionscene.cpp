// Shared scene work of the text motion-capture readers and writers.
#include "formats/motion/motionscene.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "animation/animationsettings.h"
#include "animation/fcurve.h"
#include "animation/fcurvefiltergimbal.h"
#include "animation/fcurvefilterreduce.h"
#include "animation/fcurvenode.h"
#include "attributes/skeleton.h"
#include "formats/motion/motionfile.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/kinematics.h"
#include "foundation/matrix.h"
#include "foundation/memoryrefusal.h"
#include "foundation/narrow.h"
#include "foundation/paths.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/objectname.h"
#include "scene/scene.h"
#include "scene/takeinfo.h"
#include "scene/takenode.h"

namespace zyn {

// Turns what a text motion reader has parsed into scene nodes, animation curves and take
// information, and cleans up when a read fails. Curves are filled in a fixed order: a bulk fill is
// begun, keys are set by index as frames arrive, the fill is ended with the number of keys, and
// the import filters run after that. Shortages travel through a shared refusal counter: several
// functions compare its value before and after a call, since a null or false answer alone does not
// say whether memory was the cause.
bool GetTransformCurves(NZynTakeNode* take, NFCurve** curves, int count) {
    NFCurve* all[9] = {};
    if (take != nullptr) {
        NFCurve* found[9] = {take->GetTranslationX(), take->GetTranslationY(), take->GetTranslationZ(),
                             take->GetRotationX(),    take->GetRotationY(),    take->GetRotationZ(),
                             take->GetScalingX(),     take->GetScalingY(),     take->GetScalingZ()};
        std::copy(found, found + 9, all);
    }
    const int wanted = std::min(std::max(count, 0), 9);
    std::copy(all, all + wanted, curves);
    // Only the curves asked for are tested, so with count 6 a take without scaling curves still
    // answers true. With a null take all entries are null, and any count above 0 gives false.
    return std::find(all, all + wanted, nullptr) == all + wanted;
}

void BeginMotionKeys(NFCurve* curve, int count, int room) {
    if (curve != nullptr) {
        // Clamped at 0 because either number may be negative. A header that claims 100000 frames
        // where 200 lines fit reserves 200 keys.
        curve->KeyBulkBegin(std::max(std::min(count, room), 0));
    }
}

bool SetMotionKey(NFCurve* curve, int index, int count, NTime time, double value) {
    if (curve == nullptr) {
        return true;
    }
    // Only the keys of allocated blocks may be written: a reservation refused (at BeginMotionKeys or here)
    // left no more.
    if (index >= curve->KeyGetRoom()) {
        // Doubling keeps the number of reallocations low, and count caps it: with room 100, index
        // 100 and count 150, the maximum is 200 and 150 keys are reserved. For an index at or past
        // count, the maximum in the next line still asks for room for that one key.
        int wanted = std::min(count, std::max(index + 1, 2 * curve->KeyGetRoom()));
        if (!curve->KeyReserve(std::max(wanted, index + 1))) {
            return false;
        }
    }
    // Every key of a read has the same kind: a copy of one key made once costs less than setting each
    // field and tangent datum again, and gives the same bytes as Set on a fresh key.
    static const NFCurveKey kind = [] {
        NFCurveKey key;
        key.Set(NTime(), 0.0f);
        return key;
    }();
    NFCurveKey& key = curve->KeyAt(index);
    // The copy overwrites the whole key, so time and value must be set after it.
    key = kind;
    key.SetTime(time);
    key.SetValue(NarrowToFloat(value));
    return true;
}

void EndMotionKeys(NFCurve* curve, int n) {
    if (curve != nullptr) {
        curve->KeyBulkEnd(n);
    }
}

namespace {

void ApplyMotionFilters(NFCurve* const* translation, NFCurve* const* rotation) {
    bool reduce = GetApplyConstantKeyReducer();
    NFCurve* rotations[3] = {rotation[0], rotation[1], rotation[2]};
    if (reduce && translation != nullptr) {
        NFCurve* translations[3] = {translation[0], translation[1], translation[2]};
        NFCurveFilterConstantKeyReducer reducer;
        // The translation curves are reduced before the rotation check below, so a missing
        // rotation curve does not keep them from being reduced.
        reducer.Apply(translations, 3);
    }
    // The rotation filters work on the three curves together, so one null curve skips both the
    // filter and the reducer for all three.
    if (rotations[0] == nullptr || rotations[1] == nullptr || rotations[2] == nullptr) {
        return;
    }
    int mode = GetRotationFilterMode();
    if (mode == 2) {
        NFCurveFilterUnroll unroll;
        unroll.Apply(rotations, 3);
    } else if (mode == 1) {
        NFCurveFilterGimbleKiller killer;
        killer.Apply(rotations, 3);
    }
    // Runs after the rotation filter, so that constant keys are judged on the values that filter
    // leaves.
    if (reduce) {
        NFCurveFilterConstantKeyReducer reducer;
        reducer.Apply(rotations, 3);
    }
}

} // namespace

bool FilterMotionCurves(NFCurve* const* translation, NFCurve* const* rotation) {
    // A filter that memory stopped part way leaves the keys unfiltered: a read must not go on with them.
    const std::uint64_t refused = MemoryRefusalCount();
    try {
        ApplyMotionFilters(translation, rotation);
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
    }
    // Covers both ways a shortage shows itself: a filter that noted a refusal and returned
    // normally, and an exception, which the handler above has just counted.
    return MemoryRefusalCount() == refused;
}

NZynNode* CreateLimbNode(NZynObjectManager* manager, const char* name) {
    NZynNode* node = manager->CreateNode(KindPrefixedName(ObjectKindNode, name));
    if (node == nullptr) {
        return nullptr;
    }
    NZynSkeleton* skeleton = manager->CreateSkeleton();
    if (skeleton != nullptr) {
        skeleton->SetSkeletonType(NZynSkeleton::SkeletonLimbNode);
    }
    // A null skeleton is passed on deliberately: WithNewAttribute then destroys the node, so no
    // bare node is left behind.
    return WithNewAttribute(manager, node, skeleton);
}

NZynNodeLimits* OwnLimits(NZynNode* node) {
    NZynNodeLimits* limits = node->GetLimits();
    // Must follow GetLimits: only after that call does HasLimits tell whether the node has limits
    // of its own or the pointer is to the shared defaults.
    if (!node->HasLimits()) {
        NoteMemoryRefusal();
        return nullptr;
    }
    return limits;
}

NZynNode* WithNewAttribute(NZynObjectManager* manager, NZynNode* node, NZynNodeAttribute* attribute) {
    if (attribute != nullptr) {
        node->SetNodeAttribute(attribute);
        // Reading the attribute back is the test of success. If it was not taken, the node does
        // not hold it, so it is destroyed separately before the node.
        if (node->GetNodeAttribute() == attribute) {
            return node;
        }
        manager->DestroyNodeAttribute(attribute);
    }
    manager->DestroyNode(node, true);
    return nullptr;
}

NZynNode* MakeLimbNode(NZynObjectManager* manager, const char* name) {
    const std::uint64_t refused = MemoryRefusalCount();
    NZynNode* node = CreateLimbNode(manager, name);
    // Notes a refusal only when the count has not moved, so a shortage already noted further down
    // is not counted twice.
    if (node == nullptr && MemoryRefusalCount() == refused) {
        NoteMemoryRefusal();
    }
    return node;
}

bool AttachNewNode(NZynObjectManager* manager, NZynNode* parent, NZynNode* child) {
    if (parent->AddChild(child)) {
        return true;
    }
    NoteMemoryRefusal();
    // A child that did get a parent is left alone here, because destroying it would pull it out of
    // a tree that already holds it.
    if (child->GetParent() == nullptr) {
        manager->DestroyNode(child, true);
    }
    return false;
}

bool FindChildWhole(NZynNode* parent, const char* name, bool recursive, NZynNode*& found) {
    const std::uint64_t refusalsBefore = MemoryRefusalCount();
    found = parent->FindChild(name, recursive, false);
    // A node that was found is valid even if a refusal was noted on the way; only a null result
    // needs the unchanged count to mean that there is no such child.
    return found != nullptr || MemoryRefusalCount() == refusalsBefore;
}

NZynNode* PlaceReferenceNode(NZynObjectManager* manager, NZynScene* scene, NZynNode* reference, bool keep) {
    NZynNode* root = scene->GetRootNode();
    // A node refused its place is a shortage: the read's clean-up takes what reached the root.
    if (keep) {
        return root->AddChild(reference) ? reference : nullptr;
    }
    // Child 0 is taken each time because AddChild moves it out of the reference node, which shifts
    // the rest down and ends the loop at zero.
    while (reference->GetChildCount() > 0) {
        if (!root->AddChild(reference->GetChild(0))) {
            return nullptr;
        }
    }
    // Not recursive, and only once the node is empty: its former children now belong to the root.
    manager->DestroyNode(reference, false);
    return root;
}

NString MotionTakeName(const NString& path) {
    return ExtractFileName(path, false);
}

bool StoreMotionTake(NZynScene* scene, const NString& takeName, const NStreamOptionsMotion& options) {
    NZynTakeInfo info;
    info.name = takeName;
    NTime start = options.GetStartTime();
    NTime stop = start;
    if (options.GetFrameCount() > 0) {
        // The last frame lies count - 1 periods after the first: 120 frames span 119 periods, and
        // a single frame gives stop equal to start.
        stop = start + options.GetFramePeriod() * static_cast<std::int64_t>(options.GetFrameCount() - 1);
    }
    info.localTimeStart = start;
    info.localTimeStop = stop;
    info.referenceTimeStart = start;
    info.referenceTimeStop = stop;
    // False for want of memory, or when no object has the take (a read of no node), which is no shortage.
    if (!scene->SetTakeInfo(info) && scene->TakeExists(takeName)) {
        return false;
    }
    scene->SetCurrentTake(takeName);
    return true;
}

void NormalizeAxesKeepTranslation(double* d, const double* m) {
    // The same array may be passed for both, in which case the matrix is normalized in place.
    if (d != m) {
        MatrixCopyFull(d, m);
    }
    MatrixNormalizeAxes(d, d);
}

bool MotionFileSound(const NMotionFile& file) {
    return !file.IsLineTooLong();
}

NMadeNodes::~NMadeNodes() {
    if (kept) {
        return;
    }
    // Each node goes with its subtree, so the list must not hold a node that lies below an earlier
    // one, nor one already destroyed elsewhere.
    for (NZynNode* node : nodes) {
        manager->DestroyNode(node, true);
    }
    if (top != nullptr) {
        manager->DestroyNode(top, true);
    }
}

} // namespace zyn
