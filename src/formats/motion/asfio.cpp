// The Acclaim writers and readers: option presets, the checks of a write, the skeleton shared through the
// options, the reference node and the take of an AMC read.
#include "formats/motion/asfio.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "formats/motion/amcfile.h"
#include "formats/motion/asffile.h"
#include "formats/motion/asfscene.h"
#include "formats/motion/motionscene.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/matrix.h"
#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/scene.h"

namespace zyn {

namespace {

constexpr const char* singleRootMessage = "Scene must have a single root node.";

// Bone names are words of at most 50 bytes between the delimiters " \t,()"; a line that begins with "#" is a
// comment, with ":" a keyword and with a number a frame.
const NMotionNameRules acclaimNames{" ,()", NZynAsfBone::ReadNameLength, "#:", true};

NStreamOptions* CreateAcclaimWriteOptions() {
    NStreamOptionsMotion* options = NStreamOptionsMotion::Create();
    if (options != nullptr) {
        options->SetOption(NStreamOptionsMotion::Translation, 0);
        options->SetOption(NStreamOptionsMotion::ExportFromGlobalPosition, 0);
        options->SetOption(NStreamOptionsMotion::ExportRequireSingleRootNode, 1);
        options->SetOption(NStreamOptionsMotion::ExportFrameRate, 1);
        options->SetOption(NStreamOptionsMotion::ExportFrameRange, 0);
    }
    return options;
}

void SetAcclaimReadOptions(NStreamOptionsMotion& options) {
    options.SetOption(NStreamOptionsMotion::ImportCreateReferenceNode, 1);
    options.SetOption(NStreamOptionsMotion::ImportDummyNodes, 0);
    options.SetOption(NStreamOptionsMotion::ImportLimits, 0);
}

// A skeleton that a read or write owns until the options take it: a failure or shortage on the way destroys
// it.
struct SkeletonDestroy {
    void operator()(NZynAsfScene* skeleton) const { skeleton->Destroy(); }
};
using OwnedSkeleton = std::unique_ptr<NZynAsfScene, SkeletonDestroy>;

// What an AMC read that merges into a skeleton already in the scene changes on the scene's nodes, noted for
// every node before the merge begins: the nodes hung below it, its takes and current take, and the default
// translation and rotation the merge sets. A merge that fails puts each node back as it was, the keys it
// gave the node's new take going with the take, without an allocation.
struct NodeState {
    NZynNode* node;
    int children;
    int takes;
    int currentTake;
    NZynVector4 translation;
    NZynVector4 rotation;
};

// The states of the subtree's nodes, the top first; std::bad_alloc when memory refuses the list (before
// anything changed).
std::vector<NodeState> NoteNodeStates(NZynNode* top) {
    std::vector<NodeState> states;
    std::vector<NZynNode*> stack{top};
    while (!stack.empty()) {
        NZynNode* node = stack.back();
        stack.pop_back();
        NodeState& state = states.emplace_back();
        state.node = node;
        state.children = node->GetChildCount();
        state.takes = node->GetTakeNodeCount();
        state.currentTake = node->GetCurrentTakeNodeIndex();
        node->GetDefaultT(state.translation);
        node->GetDefaultR(state.rotation);
        for (int i = 0; i < state.children; ++i) {
            stack.push_back(node->GetChild(i));
        }
    }
    return states;
}

// "<skeleton name>:reference", "ASF" standing for an empty name.
NString ReferenceName(const NZynAsfScene& scene) {
    NString name(scene.SkeletonName.empty() ? "ASF" : scene.GetSkeletonName());
    name += ":reference";
    return name;
}

} // namespace

NZynAsfScene* AttachedAsfScene(NStreamOptionsMotion* options) {
    NObject* attached = options != nullptr ? options->GetAttachedObject() : nullptr;
    if (attached == nullptr || !attached->Is(NZynAsfScene::ClassIndex())) {
        return nullptr;
    }
    return static_cast<NZynAsfScene*>(attached);
}

NStreamOptions* NWriterAsf::CreateStreamOptions() {
    return CreateAcclaimWriteOptions();
}

NMotionFile* NWriterAsf::MakeFile() {
    return new (std::nothrow) NAsfFile(false);
}

bool NWriterAsf::WriteScene(NZynScene* scene, NStreamOptions* options) {
    NStreamOptionsMotion* motion = nullptr;
    NZynNode* root = BeginWrite(scene, options, "Spaces are not allowed in ASF node names:", motion,
                                acclaimNames, singleRootMessage);
    if (root == nullptr) {
        return false;
    }
    // Bone names come from node names, and "root" names the root bone alone.
    NZynNode* named = nullptr;
    if (!FindChildWhole(root, "root", true, named)) {
        throw std::bad_alloc();
    }
    if (named != nullptr) {
        const char* text = "Model name \"root\" is only allowed for the ASF root node.";
        motion->ShowErrorMessage("Error", text, "Ok", nullptr, nullptr, 0);
        SetStatusText(text);
        SetFailure(ErrorNameNotWritable, text);
        return false;
    }
    OwnedSkeleton skeleton(NZynAsfScene::Create());
    if (skeleton == nullptr) {
        throw std::bad_alloc();
    }
    const bool translation = motion->GetOption(NStreamOptionsMotion::Translation) == 1;
    NZynVector4 scale(1, 1, 1, 1);
    if (motion->GetOption(NStreamOptionsMotion::ExportFromGlobalPosition) == 1 &&
        root->GetParent() != nullptr) {
        scale = root->GetParent()->GetDefaultGlobalMatrix().GetS();
    }
    // A skeleton that memory cut short is not written (the refusal is noted: the write fails for memory).
    if (!skeleton->BuildFromNodes(root, translation, scale)) {
        return false;
    }
    // Every value the text will hold, before any is written.
    static constexpr const char* channels[7] = {"direction x", "direction y", "direction z", "length",
                                                "axis x",      "axis y",      "axis z"};
    const std::vector<NZynAsfBone*> order = skeleton->GetRoot()->PreOrder();
    if (order.empty()) {
        return false;
    }
    for (NZynAsfBone* bone : order) {
        const double values[7] = {bone->Direction[0], bone->Direction[1], bone->Direction[2], bone->Length,
                                  bone->Axis[0],      bone->Axis[1],      bone->Axis[2]};
        for (int c = 0; c < 7; ++c) {
            if (!CheckWritableValue(values[c], bone->Name.c_str(), channels[c])) {
                return false;
            }
        }
    }
    motion->ReportStatus(0, "Writing ASF node hierarchy", 0.0f);
    static_cast<NAsfFile*>(file)->Write(*skeleton);
    motion->SetAttachedObject(skeleton.release(), true);
    return EndWrite();
}

NStreamOptions* NWriterAmc::CreateStreamOptions() {
    return CreateAcclaimWriteOptions();
}

NMotionFile* NWriterAmc::MakeFile() {
    return new (std::nothrow) NAmcFile(false);
}

bool NWriterAmc::WriteScene(NZynScene* scene, NStreamOptions* options) {
    NStreamOptionsMotion* motion = nullptr;
    NZynNode* root = BeginWrite(scene, options, nullptr, motion, acclaimNames, singleRootMessage);
    if (root == nullptr) {
        return false;
    }
    NZynAsfScene* skeleton = AttachedAsfScene(motion);
    if (skeleton == nullptr) {
        // The skeleton is the one an ASF write left in these options.
        SetFailure(ErrorOptionsNotSet,
                   "The options hold no ASF skeleton: write the ASF file with these options "
                   "before the AMC file.");
        return false;
    }
    // Bones without their curves would write rest values as motion: the write fails for memory (noted).
    if (!skeleton->LinkNodes(root)) {
        return false;
    }
    const int count = motion->GetFrameCount();
    NTime time = motion->GetStartTime();
    const double rate = motion->GetFrameRate();
    const NTime period = motion->GetFramePeriod();
    const double firstFrame = std::nearbyint(time.GetSecondDouble() * rate);
    const int first = std::fabs(firstFrame) < 1e9 ? static_cast<int>(firstFrame) : 0;
    NZynNode* parent =
        motion->GetOption(NStreamOptionsMotion::ExportFromGlobalPosition) == 1 ? root->GetParent() : nullptr;
    const bool withRate = motion->GetOption(NStreamOptionsMotion::ExportFrameRate) != 0;
    const bool withRange = motion->GetOption(NStreamOptionsMotion::ExportFrameRange) != 0;
    auto* amc = static_cast<NAmcFile*>(file);
    amc->WriteHeader(*skeleton, withRate, rate, withRange, first, first + count - 1);
    amc->SetFrameSteps(*skeleton, time, period, count);
    for (int i = 1; i <= count; ++i) {
        motion->ReportStatus(0, "Writing AMC animation frames", static_cast<float>(i * 100LL / count));
        double g[16];
        if (parent != nullptr) {
            MatrixIdentity(g);
            MatrixCopy(g, parent->GetGlobalMatrixAt(time));
        }
        if (!amc->WriteFrame(*skeleton, time, i, parent != nullptr ? g : nullptr)) {
            const char* bone = nullptr;
            const char* channel = nullptr;
            double value = 0.0;
            amc->GetRefused(bone, channel, value);
            // No bone named: memory cut the frame short (noted), the write fails for it.
            return bone != nullptr && CheckWritableValue(value, bone, channel);
        }
        time += period;
    }
    return EndWrite();
}

NMotionFile* NReaderAsf::MakeFile() {
    return NewOrNoteRefusal<NAsfFile>(false);
}

bool NReaderAsf::ScanOptions(NStreamOptionsMotion& options) {
    SetAcclaimReadOptions(options);
    return true;
}

bool NReaderAsf::ReadScene(NZynScene* scene, NStreamOptions* options) {
    NStreamOptionsMotion* motion = BeginRead(options, "Reading ASF node hierarchy");
    if (motion == nullptr) {
        return false;
    }
    if (scene == nullptr) {
        return Fail(ErrorFileCorrupted);
    }
    OwnedSkeleton skeleton(NZynAsfScene::Create());
    if (skeleton == nullptr) {
        return FailForMemory("the skeleton of " + std::string(ExtractFileName(path, true).Buffer()));
    }
    const bool collapse = motion->GetOption(NStreamOptionsMotion::ImportDummyNodes) != 1;
    const bool limits = motion->GetOption(NStreamOptionsMotion::ImportLimits) == 1;
    NZynNode* top = nullptr;
    if (!static_cast<NAsfFile*>(file)->Read(*skeleton, collapse)) {
        return FailRead();
    }
    if ((top = skeleton->CreateNodes(GetObjectManager(), "", limits)) == nullptr) {
        return Fail(ErrorFileCorrupted);
    }
    // The nodes are made whole out of the scene and hung under its root last: a failure or shortage before
    // that destroys them, and the caller's scene is as it was.
    NZynObjectManager* manager = GetObjectManager();
    NZynNode* reference = nullptr;
    try {
        if (!CheckDuplicates(top, *motion)) {
            manager->DestroyNode(top, true);
            return false;
        }
        NZynNode* placed = top;
        if (motion->GetOption(NStreamOptionsMotion::ImportCreateReferenceNode) == 1) {
            reference = manager->CreateNode(ReferenceName(*skeleton));
            if (reference == nullptr || !reference->AddChild(top)) {
                throw std::bad_alloc();
            }
            placed = reference;
        }
        if (!scene->GetRootNode()->AddChild(placed)) {
            throw std::bad_alloc();
        }
    } catch (...) {
        const bool underReference = reference != nullptr && top->GetParent() == reference;
        if (reference != nullptr && reference->GetParent() == nullptr) {
            manager->DestroyNode(reference, true);
        }
        if (!underReference && top->GetParent() == nullptr) {
            manager->DestroyNode(top, true);
        }
        throw;
    }
    motion->SetAttachedObject(skeleton.release(), true);
    return true;
}

NMotionFile* NReaderAmc::MakeFile() {
    return NewOrNoteRefusal<NAmcFile>(false);
}

bool NReaderAmc::ScanOptions(NStreamOptionsMotion& options) {
    SetAcclaimReadOptions(options);
    return static_cast<NAmcFile*>(file)->ReadHeader(options);
}

bool NReaderAmc::ReadScene(NZynScene* scene, NStreamOptions* options) {
    NStreamOptionsMotion* motion = BeginRead(options, "Reading AMC animation frames");
    if (motion == nullptr) {
        return false;
    }
    NZynAsfScene* skeleton = AttachedAsfScene(motion);
    if (skeleton == nullptr) {
        return Fail(ErrorOptionsNotSet);
    }
    if (scene == nullptr) {
        return Fail(ErrorFileCorrupted);
    }
    NZynObjectManager* manager = GetObjectManager();
    NString takeName;
    auto dropCurves = [skeleton] {
        if (skeleton->GetRoot() != nullptr) {
            skeleton->GetRoot()->DropCurves();
        }
    };
    std::vector<NodeState> states;
    // The curves of a read that failed go with it (the next read of the skeleton starts without them), and
    // so does all a shortage left in the scene: the nodes made under its root go in NReader's Read, and the
    // nodes that were there are put back as they were here (the nodes made below them, their new take with
    // its keys, their current take and defaults).
    try {
        if (!static_cast<NAmcFile*>(file)->ReadFrames(*skeleton, *motion)) {
            dropCurves();
            return FailRead();
        }
        states = NoteNodeStates(scene->GetRootNode());
        const NString base = MotionTakeName(path);
        takeName = base;
        for (int n = 1; scene->TakeExists(takeName); ++n) {
            takeName = base;
            takeName += " ";
            takeName += std::to_string(n).c_str();
        }
        const bool limits = motion->GetOption(NStreamOptionsMotion::ImportLimits) == 1;
        NZynNode* parent = scene->GetRootNode();
        if (motion->GetOption(NStreamOptionsMotion::ImportCreateReferenceNode) == 1) {
            const NString name = ReferenceName(*skeleton);
            NZynNode* reference = nullptr;
            if (!FindChildWhole(parent, name, true, reference)) {
                throw std::bad_alloc();
            }
            if (reference == nullptr) {
                reference = manager->CreateNode(name);
                if (reference == nullptr) {
                    throw std::bad_alloc();
                }
                if (!AttachNewNode(manager, parent, reference)) {
                    throw std::bad_alloc();
                }
            } else if (reference->GetParent() != parent && !parent->AddChild(reference)) {
                throw std::bad_alloc();
            }
            parent = reference;
        }
        if (!skeleton->MergeNodes(manager, parent, takeName, limits)) {
            throw std::bad_alloc();
        }
        if (!StoreMotionTake(scene, takeName, *motion)) {
            throw std::bad_alloc();
        }
    } catch (...) {
        // The scene and the skeleton's curves are put back without an allocation.
        for (auto state = states.rbegin(); state != states.rend(); ++state) {
            NZynNode* node = state->node;
            RemoveRootChildrenAfter(node, state->children);
            for (int take = node->GetTakeNodeCount() - 1; take >= state->takes && take > 0; --take) {
                node->RemoveTakeNode(take);
            }
            node->SetCurrentTakeNode(state->currentTake);
            node->SetDefaultT(state->translation);
            node->SetDefaultR(state->rotation);
        }
        dropCurves();
        throw;
    }
    return true;
}

} // namespace zyn
