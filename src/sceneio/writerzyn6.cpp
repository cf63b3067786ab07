// NWriterZyn6: open, close, the write with its preparation of the scene, and the top-level sections.
#include "sceneio/writerzyn6.h"

#include <new>

#include "animation/fcurvenode.h"
#include "animation/timewarp.h"
#include "attributes/genericnode.h"
#include "attributes/layerelement.h"
#include "attributes/material.h"
#include "attributes/pose.h"
#include "attributes/texture.h"
#include "character/character.h"
#include "character/characterpose.h"
#include "character/controlsetplug.h"
#include "fileformat/zynformat.h"
#include "formats/motion/streamoptionsmotion.h"
#include "foundation/directory.h"
#include "foundation/feedback.h"
#include "foundation/memoryrefusal.h"
#include "foundation/paths.h"
#include "foundation/sortedmap.h"
#include "objectmodel/classid.h"
#include "objectmodel/property.h"
#include "objectmodel/propertyhandler.h"
#include "scene/sceneregistry.h"
#include "sceneio/scenetokens.h"
#include "sceneio/takeobjects.h"

namespace zyn {

namespace {

using namespace ZynScene;

// The scene object that owns the holder behind a plug; null for another plug or a holder without owner.
NZynNamedObject* OwnerOfHandler(NPlug* plug, int handlerClass) {
    // The class test has to come before the static_cast below, which checks nothing itself: a plug
    // of another class would be read as a property handler.
    if (plug == nullptr || !plug->Is(handlerClass)) {
        return nullptr;
    }
    // The holder is asked for its named object at run time. A holder that is missing or is no
    // named object gives null, and the callers then write no record for that plug.
    return dynamic_cast<NZynNamedObject*>(static_cast<NZynPropertyHandler*>(plug)->GetTakeNodeContainer());
}

// A take's file name: blanks, then tabs, replaced.
NString TakeFileName(const char* take) {
    std::string text(take);
    // The exchange is one character for one, so the length stays the same. The extension is added
    // after the loop and is not touched by it.
    for (char& c : text) {
        if (c == ' ' || c == '\t') {
            c = TakeFileNameFiller;
        }
    }
    text += TakeFileExtension;
    return NString(text.c_str());
}

// The scene's take names, deleted with the list.
struct TakeNames {
    // The list takes over the strings that the scene puts into it, and the destructor deletes them
    // one by one. A name taken from the list with Buffer() is therefore good just as long as this
    // object lives.
    explicit TakeNames(NZynScene* scene) { scene->FillTakeNameArray(names); }
    ~TakeNames() {
        for (int t = 0; t < names.GetCount(); ++t) {
            delete names[t];
        }
    }
    NBlockArray<NString*> names{16};
};

// The current take of the scene and of every object with takes, put back when the scope ends: computing the
// spans and writing the take blocks make each take current in turn.
class CurrentTakesKept {
public:
    // The name is copied into a string here, because the scene's current take changes before the
    // destructor needs it. A scene without a current take is remembered as the empty name.
    explicit CurrentTakesKept(NZynScene* scene)
        : scene(scene), name(scene->GetCurrentTakeName() != nullptr ? scene->GetCurrentTakeName() : "") {
        ForEachTakeObject(scene, [this](NZynTakeNodeContainer* object) {
            if (object != nullptr) {
                // The index is kept per object rather than derived from the scene's take name,
                // since an object can stand on another take than the scene does.
                kept.emplace_back(object, object->GetCurrentTakeNodeIndex());
            }
        });
    }
    ~CurrentTakesKept() {
        const char* current = scene->GetCurrentTakeName();
        // A null name counts as empty, the same way the constructor stored it, so a scene that
        // still has its old take is not set again.
        if (name != (current != nullptr ? current : "")) {
            // Objects without a take of that name (every object, for an empty name) keep the index put back
            // below: the scene's error stays as it was.
            NError& error = scene->GetError();
            // Code and text are copied before SetCurrentTake can replace them. WriteInto judges
            // the whole write by the last error, so an error raised while the takes were written
            // must still be there afterwards, and putting the take back must not add one. A
            // negative code stands for no error.
            const int code = error.GetLastErrorID();
            const std::string text = error.GetLastErrorString() != nullptr ? error.GetLastErrorString() : "";
            scene->SetCurrentTake(name.c_str());
            if (code < 0) {
                error.ClearError();
            } else {
                error.SetLastError(code, text.c_str());
            }
        }
        // This runs after the scene's take was set by name, so the kept index has the last word
        // where the two differ.
        for (const auto& [object, index] : kept) {
            if (object->GetCurrentTakeNodeIndex() != index) {
                object->SetCurrentTakeNode(index);
            }
        }
    }
    // A second copy would put the takes back a second time, at the end of its own scope.
    CurrentTakesKept(const CurrentTakesKept&) = delete;
    CurrentTakesKept& operator=(const CurrentTakesKept&) = delete;

private:
    NZynScene* scene;
    std::string name;
    std::vector<std::pair<NZynTakeNodeContainer*, int>> kept;
};

// A span from 0 to 0 counts as not set, and one end other than 0 is enough to count as set: 0 to
// 500 ticks is kept, 0 to 0 is computed by ResolveTakeSpans.
bool SpanSet(NTime start, NTime stop) {
    return start.GetTicks() != 0 || stop.GetTicks() != 0;
}

// The index of the object's take node of that name; -1 when it has none.
int TakeNodeIndexNamed(NZynTakeNodeContainer* object, const char* takeName) {
    // The first take node of that name wins when several share it. Take nodes without a name are
    // passed over.
    for (int i = 0; i < object->GetTakeNodeCount(); ++i) {
        const char* name = object->GetTakeNodeName(i);
        if (name != nullptr && std::string_view(name) == takeName) {
            return i;
        }
    }
    return -1;
}

// The time warps that the curves of one take run through, each once, in the order they are written: a warp
// after the warps its own curves run through, so that a reader meets every id before a warp names it.
class TakeTimeWarpList {
public:
    // Every curve node of the trees under the root (children and layers), the root itself excluded: the
    // root is not stored.
    void AddTreesBelow(NFCurveNode* root) {
        // An object without a root curve node adds nothing to the list.
        if (root == nullptr) {
            return;
        }
        for (int i = 0; i < root->GetChildCount(); ++i) {
            AddTree(root->GetChild(i), 0);
        }
    }
    const std::vector<NFCurveNode*>& Warps() const { return warps; }

private:
    // A warp link nests at most MaxTimeWarpDepth deep, which bounds the recursion through AddWarp.
    void AddTree(NFCurveNode* top, int depth) {
        // The tree is walked with a stack of its own, so deep trees of children and layers cost no
        // call depth. Recursion is left to the warp links alone.
        std::vector<NFCurveNode*> pending{top};
        while (!pending.empty()) {
            NFCurveNode* node = pending.back();
            pending.pop_back();
            if (node == nullptr) {
                continue;
            }
            if (NFCurveNode* warp = node->GetTimeWarpNode()) {
                AddWarp(warp, depth);
            }
            // The layer is pushed before the children, and the children from last to first, so the
            // children are popped in their order and the layer comes after all of them. This fixes
            // the order in which warps are found, and with it their ids.
            if (NFCurveNode* layer = node->GetNextLayer()) {
                pending.push_back(layer);
            }
            for (int i = node->GetChildCount() - 1; i >= 0; --i) {
                pending.push_back(node->GetChild(i));
            }
        }
    }
    void AddWarp(NFCurveNode* warp, int depth) {
        // The warp is marked as seen before its own curves are walked. A warp that leads back to
        // itself therefore stops here, and one shared by many curves is listed once.
        if (!seen.insert(warp).second || depth > NFCurveNode::MaxTimeWarpDepth) {
            return;
        }
        // The walk goes first and the append second, which gives the order promised above the
        // class. If a curve runs through W1 and a curve of W1 runs through W2, the walk of W1
        // appends W2, then W1 follows: W2 becomes id 1 and W1 id 2.
        AddTree(warp, depth + 1);
        warps.push_back(warp);
    }

    std::unordered_set<const NFCurveNode*> seen;
    std::vector<NFCurveNode*> warps;
};

} // namespace

NWriterZyn6::NWriterZyn6(NZynObjectManager* manager, NIOBase* statusOwner)
    : NSceneWriter(manager, statusOwner) {}

NWriterZyn6::~NWriterZyn6() {
    // A writer destroyed while still open is closed like any other: its file takes its place if
    // the last Write went through, and is dropped if not.
    if (ownStore != nullptr) {
        Close();
    }
}

NWriter* NWriterZyn6::Construct(NZynObjectManager* manager, NIOBase* statusOwner) {
    // Memory shortage gives null here instead of an exception, so the caller has to test the
    // result, which it then owns.
    return new (std::nothrow) NWriterZyn6(manager, statusOwner);
}

const char* NWriterZyn6::GetMappingInformationTypeName(int value) {
    return GetMappingModeText(value);
}

const char* NWriterZyn6::GetReferenceInformationTypeName(int value) {
    return GetReferenceModeText(value);
}

const char* NWriterZyn6::GetBlendModeName(int value) {
    return GetBlendModeText(value);
}

NStreamOptions* NWriterZyn6::CreateStreamOptions() {
    return CreateStreamOptionsZyn(0);
}

NStreamOptionsZyn* NWriterZyn6::CreateStreamOptionsZyn(int kind) {
    (void)kind;
    return NStreamOptionsZyn::Create();
}

NStreamOptions* NWriterZyn6::CreateStoreStreamOptions(NZynObjectStore* target) {
    (void)target;
    return CreateStreamOptionsZyn(0);
}

// ---- Open and close ----

bool NWriterZyn6::Open(const char* fileName) {
    // Error and outcome of an earlier round are cleared first. Otherwise Close could take an old
    // successful Write for one into the file that is opened now.
    GetError().ClearError();
    SetWriteOutcome(WriteOutcome::None);
    // A store still held from an earlier Open is used again. The pointer ownStore says what this
    // writer must delete, while store says where the output goes, which WriteInto can point
    // elsewhere for a time.
    if (ownStore == nullptr) {
        ownStore = NZynObjectStore::Create();
        if (ownStore == nullptr) {
            // Only memory refuses the store.
            NoteMemoryRefusal();
            SetOpenFailure(ErrorUnidentified, nullptr, NString());
            return false;
        }
        store = ownStore;
    }
    NZynHeaderInfo header;
    header.version = fileVersion;
    NString name(fileName != nullptr ? fileName : "");
    NString path = name;
    // A name with a colon anywhere, or one that begins with two backslashes, is taken as a full
    // path. Other names are joined to the current directory, so "C:\out\a" stays as it is and
    // "out\a" is completed. An empty name is passed on empty.
    bool keepAsGiven = name.Find(':') >= 0 || (name.GetLen() >= 2 && name[0] == '\\' && name[1] == '\\');
    if (!keepAsGiven && !name.IsEmpty()) {
        path = CombinePath(GetCurrentDirectoryPath(), name);
    }
    if (!name.IsValid() || !path.IsValid()) {
        // A name memory refused to keep is a shortage, never a file that could not be made.
        NoteMemoryRefusal();
        SetOpenFailure(ErrorUnidentified, nullptr, NString());
        Discard();
        return false;
    }
    // Every mode but ModeAscii gives a binary file, the encrypted one included, which also sets
    // the flag of its own in the call below.
    bool binary = mode != ModeAscii;
    // The base class is named because the store has a static Create of its own, the factory used
    // above, which hides the one that makes the file.
    const bool created = ownStore->NZynFile::Create(path, binary, mode == ModeEncrypted, &header);
    if (created) {
        // The name is noted as the caller gave it, not as the completed path.
        SetOpened(fileName, &ownStore->GetReplacement());
        return true;
    }
    // A general failure is set first, and the branches below put the more exact code over it. The
    // store must still exist while they read its code and message, so Discard comes last in each.
    SetOpenFailure(ErrorUnidentified, nullptr, NString());
    int code = ownStore->GetLastErrorID();
    if (ownStore->GetReplacement().GetStatus() == NFileReplacement::WriteFailed) {
        // The header's write was refused (no room, the file-size limit, a device error): the code follows
        // the system's reason.
        SetCloseFailure(ownStore->GetReplacement().GetErrorNumber(), ownStore->GetLastErrorString());
        Discard();
        return false;
    }
    // Two codes of the file have a counterpart here. Whatever else the file reports becomes
    // ErrorUnidentified, with the file's own message kept beside it.
    int mapped = code == NZynFile::ErrorCorrupted    ? ErrorFileCorrupted
                 : code == NZynFile::ErrorNotCreated ? ErrorFileNotOpened
                                                     : ErrorUnidentified;
    GetError().SetLastError(mapped, ownStore->GetLastErrorString());
    // No output is open: a later Write or Close is refused as one without Open.
    Discard();
    return false;
}

bool NWriterZyn6::OpenStore(NZynObjectStore* created) {
    // A refused store stays with the caller. This is the case for null and for a writer that
    // already holds an output.
    if (created == nullptr || ownStore != nullptr) {
        return false;
    }
    // From here on the writer owns the store: Close, Discard or the destructor deletes it.
    ownStore = created;
    store = created;
    SetWriteOutcome(WriteOutcome::None);
    // Not a file: a later Write cannot begin it again.
    SetOpened(nullptr, nullptr);
    return true;
}

bool NWriterZyn6::Close() {
    if (ownStore == nullptr) {
        return RefuseNotOpened();
    }
    // A file whose last Write failed, or that had none, is dropped: the file that was there stays.
    if (!TakeWrittenOutput()) {
        // The names of files left behind are held by the replacement inside the store, so they are
        // read after Discard and before the delete.
        ownStore->Discard();
        NameLeftBehind(&ownStore->GetReplacement());
        delete ownStore;
        ownStore = nullptr;
        store = nullptr;
        return false;
    }
    bool closed = ownStore->Close();
    if (closed) {
        SetPlaced(&ownStore->GetReplacement());
    } else {
        // The store's code is turned into the writer's. ErrorNoSpace is split in two: when the
        // replacement reports WriteFailed, the system's error number decides the code, and
        // otherwise the disk counts as full.
        int code = ownStore->GetLastErrorID();
        if (code == NZynFile::ErrorNotOpened) {
            GetError().SetLastErrorID(ErrorFileNotOpened);
        } else if (code == NZynFile::ErrorNoSpace &&
                   ownStore->GetReplacement().GetStatus() != NFileReplacement::WriteFailed) {
            GetError().SetLastError(ErrorOutOfDiskSpace, ownStore->GetLastErrorString());
        } else if (code == NZynFile::ErrorNoSpace || code == NZynFile::ErrorNotCreated) {
            // A write the system refused, or a file that could not take its place: the code follows the
            // system's reason.
            SetCloseFailure(ownStore->GetReplacement().GetErrorNumber(), ownStore->GetLastErrorString());
        } else {
            GetError().SetLastError(ErrorUnidentified, ownStore->GetLastErrorString());
        }
        // The files the failure left beside the target are named too.
        NameLeftBehind(&ownStore->GetReplacement());
    }
    // Success and failure both end with the store deleted. The pointer store refers to the same
    // object and must be cleared with it, or a later Write would go into freed memory.
    delete ownStore;
    ownStore = nullptr;
    store = nullptr;
    return closed;
}

bool NWriterZyn6::Discard() {
    // With the outcome cleared, a Write made before cannot count for a later Close. Open calls
    // this after it has set its error, and without an output it just clears the pointers, so it
    // may be called at any time.
    SetWriteOutcome(WriteOutcome::None);
    if (ownStore != nullptr) {
        ownStore->Discard();
        // A failure names the files left beside the target.
        NameLeftBehind(&ownStore->GetReplacement());
        delete ownStore;
    }
    ownStore = nullptr;
    store = nullptr;
    return true;
}

// ---- The write ----

bool NWriterZyn6::BeginWrite(NZynScene* scene, NStreamOptions* given, NZynObjectStore* target,
                             std::initializer_list<int> clearedFlags, NStreamOptionsZyn*& local,
                             NZynObjectStore*& saved) {
    // Both option pointers start as null, so that WriteInto can clean up in the same way whether
    // or not this preparation succeeds.
    options = nullptr;
    local = nullptr;
    bool failed = false;
    if (given != nullptr && given->Is(NStreamOptionsZyn::ClassIndex())) {
        // The caller's options are used directly and not copied, so what the write sets in them,
        // such as the template flag in WriteSummary, is seen by the caller.
        options = static_cast<NStreamOptionsZyn*>(given);
    } else if (given != nullptr && given->Is(NStreamOptionsMotion::ClassIndex())) {
        // Motion options are another class and cannot be read as this format's. A fresh set stands
        // in for them, with the caller's list of flags switched off and animation switched on. It
        // belongs to WriteInto, which destroys it.
        local = NStreamOptionsZyn::Create();
        if (local == nullptr) {
            GetError().SetLastErrorID(ErrorUnidentified);
            failed = true;
        } else {
            for (int flag : clearedFlags) {
                local->SetFlag(flag, false);
            }
            local->SetFlag(NStreamOptionsZyn::AnimationFlag, true);
            options = local;
        }
    } else {
        GetError().SetLastErrorID(ErrorOptionsNotSet);
        failed = true;
    }
    // The old store is handed out even when the preparation has failed, because WriteInto puts it
    // back whenever a target was given.
    saved = store;
    if (target != nullptr) {
        // A target takes the place of the writer's own store for this one write. Without a target
        // an output must be open already.
        store = target;
    } else if (store == nullptr && !failed) {
        GetError().SetLastErrorID(ErrorFileNotCreated);
        failed = true;
    }
    // The tests for !failed here and above keep the first error: a later finding does not replace
    // the reason already set.
    if (scene == nullptr && !failed) {
        GetError().SetLastErrorID(ErrorOptionsNotSet);
        failed = true;
    }
    return !failed;
}

bool NWriterZyn6::WriteInto(NZynScene* scene, NStreamOptions* given, NZynObjectStore* target) {
    GetError().ClearError();
    NFeedback* feedback = GetFeedback();
    feedback->BeginProgress();
    NStreamOptionsZyn* local = nullptr;
    NZynObjectStore* saved = nullptr;
    // One step stands for the objects section, and one more is added for each selected take:
    // options with two selected takes give 3. WriteObjects and WriteTakes make the matching
    // StepProgress calls.
    int steps = 1;
    // The flag numbers matter just when the options are motion options; flags in this format's own
    // options are left as the caller set them.
    bool failed = !BeginWrite(scene, given, target, {0, 1, 2, 4, 5, 6, 8, 9, 10, 12}, local, saved);
    if (!failed) {
        for (int i = 0; i < options->GetTakeInfoCount(); ++i) {
            NZynTakeInfo* info = options->GetTakeInfo(i);
            if (info != nullptr && info->selected != 0) {
                ++steps;
            }
        }
    }
    feedback->SetProgressTotal(steps);

    // What the write set up is put back below however it ends; a shortage then goes on to the caller, which
    // names it.
    bool memoryShort = false;
    try {
        // The scene is prepared before anything is counted or collected, since WriteDefinitions
        // takes its numbers, the deformers among them, from the scene as it is after this step. It
        // also runs when the preparation above has failed, and the deformers are destroyed below
        // in either case.
        if (scene != nullptr) {
            scene->ConnectLayerMaterials();
            scene->ConnectLayerTextures();
            scene->CreateTextureVideos();
            scene->CreateDeformersFromClusters();
        }
        if (!failed) {
            CollectNodes(scene);
            failed = !AssignFileNames(scene);
        }
        if (!failed) {
            WriteDefinitions(scene);
            using Section = void (NWriterZyn6::*)(NZynScene*);
            // The sections go out in this order, and the test before each one ends the loop as
            // soon as the output has failed, so that no further section is built for a file that
            // cannot take it.
            for (Section section : {&NWriterZyn6::WriteObjects, &NWriterZyn6::WriteRelations,
                                    &NWriterZyn6::WriteConnections, &NWriterZyn6::WriteTakes}) {
                if (FileFailed()) {
                    break;
                }
                (this->*section)(scene);
            }
            if (FileFailed()) {
                SetFileFailure();
            } else {
                if (options->GetFlag(NStreamOptionsZyn::GlobalSettingsFlag)) {
                    WriteVersion5(scene);
                }
                // The password id goes just into the writer's own output, not into a target store
                // lent for the write.
                if (target == nullptr) {
                    WritePasswordId();
                }
                if (FileFailed()) {
                    SetFileFailure();
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // The exception is held back until the deformers, the store, the options and the progress
        // are back in order, and is thrown again at the end. Setting failed also keeps the summary
        // from being written.
        failed = true;
        memoryShort = true;
    }
    if (scene != nullptr) {
        // This undoes CreateDeformersFromClusters, so the deformers made for the write do not stay
        // in the caller's scene.
        scene->DestroyAllDeformers();
    }
    if (target != nullptr) {
        // The lent store is given up, and the writer's own output is current again, also after a
        // shortage.
        store = saved;
    } else if (!failed) {
        // The main section is closed before the summary, which goes into a section of its own. The
        // summary reads the options, so it must come before they are cleared below.
        store->EndSection();
        WriteSummary(scene, 0);
        if (FileFailed()) {
            SetFileFailure();
        }
    }
    options = nullptr;
    if (local != nullptr) {
        local->Destroy();
    }
    // Both containers hold plain pointers into the scene, which may be gone by the next write.
    nodes.clear();
    connected.clear();
    names.Reset(RootModelName);
    feedback->EndProgressSteps();
    feedback->EndProgress();
    if (memoryShort) {
        throw std::bad_alloc();
    }
    // An id of -1 means that no error is set. The result depends on the error alone, so an error
    // that a section has set makes the write fail even though the later sections were written.
    return GetLastErrorID() == -1;
}

void NWriterZyn6::SetFileFailure() {
    // A write the system refused says its reason (a file too large, a device error), naming the file; the
    // code follows that reason.
    const NFileReplacement& replacement = store->GetReplacement();
    if (replacement.GetStatus() == NFileReplacement::WriteFailed) {
        SetCloseFailure(replacement.GetErrorNumber(), replacement.GetMessage());
        return;
    }
    // Without a refusal by the system the failure is reported as a full disk. The store may have
    // no message, and an empty string is then passed on.
    const char* reason = store->GetLastErrorString();
    SetFailure(ErrorOutOfDiskSpace, reason != nullptr ? NString(reason) : NString());
}

void NWriterZyn6::WriteBanner(const char* text) {
    store->WriteComment("");
    store->WriteComment(text);
    store->WriteComment(std::string(LongRuleLength, '-').c_str());
    store->WriteComment("");
}

void NWriterZyn6::WriteField(const char* name, const char* value) {
    WriteValueField(*store, name, value);
}

void NWriterZyn6::WriteField(const char* name, int32_t value) {
    WriteValueField(*store, name, value);
}

void NWriterZyn6::WriteField(const char* name, double value) {
    WriteValueField(*store, name, value);
}

void NWriterZyn6::BeginObject(const char* kind, const NZynNamedObject* object, const char* typeName) {
    // This leaves both the field and its block open. What the caller writes next lands inside the
    // block, until EndObject closes the block and then the field. A null typeName leaves that
    // value out.
    store->FieldWriteBegin(kind);
    store->FieldWriteS(NameInFile(object));
    if (typeName != nullptr) {
        store->FieldWriteS(typeName);
    }
    store->FieldWriteBlockBegin();
}

void NWriterZyn6::EndObject() {
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
}

void NWriterZyn6::CollectNodes(NZynScene* scene) {
    nodes.clear();
    nodeChildren.clear();
    // The starts are one longer than the nodes: the children of nodes[i] are nodeChildren from
    // childStarts[i] up to, but not including, childStarts[i + 1]. For a root with children A and
    // B, where A has the child C, nodes is root, A, C, B, nodeChildren is A, B, C and childStarts
    // is 0, 2, 3, 3, 3.
    childStarts.assign(1, 0);
    NZynNode* root = scene->GetRootNode();
    // A scene without a root leaves no nodes and the single start 0, so loops over the nodes do
    // nothing.
    if (root == nullptr) {
        return;
    }
    std::vector<NZynNode*> stack{root};
    while (!stack.empty()) {
        NZynNode* node = stack.back();
        stack.pop_back();
        nodes.push_back(node);
        const size_t first = nodeChildren.size();
        const int count = node->GetChildCount();
        for (int i = 0; i < count; ++i) {
            // Null children are dropped here, so the lists hold real nodes and the sections need
            // no test of their own.
            if (NZynNode* child = node->GetChild(i)) {
                nodeChildren.push_back(child);
            }
        }
        childStarts.push_back(nodeChildren.size());
        // The children are pushed from last to first, so the first one is popped next and its
        // whole subtree comes before its sibling. Parents thus stand before their children in
        // nodes.
        for (size_t i = nodeChildren.size(); i > first; --i) {
            stack.push_back(nodeChildren[i - 1]);
        }
    }
}

void NWriterZyn6::StartProgress(const char* text, int total) {
    if (GetStatusOwner() != nullptr) {
        GetStatusOwner()->ReportStatus(0, text, nullptr, 0.0f);
    }
    // Counter and total start anew for each section or take. A total of 0 makes StepProgress
    // report nothing, which also avoids a division by zero.
    progressCounter = 0;
    progressTotal = total;
}

void NWriterZyn6::StepProgress() {
    // The count before the step is reported, so with a total of 4 the first four calls give 0, 25,
    // 50 and 75 percent.
    int counter = progressCounter++;
    if (GetStatusOwner() != nullptr && progressTotal > 0) {
        GetStatusOwner()->ReportStatus(
            0, nullptr, nullptr, static_cast<float>(counter) * 100.0f / static_cast<float>(progressTotal));
    }
}

// ---- Definitions ----

void NWriterZyn6::WriteDefinitions(NZynScene* scene) {
    WriteBanner(BannerDefinitions);
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    const int n = registry->GetNodeCount();
    const int g = scene->GetGenericNodeCount();
    const int m = registry->GetMaterialCount();
    const int x = registry->GetTextureCount();
    const int v = registry->GetVideoCount();
    const int d = registry->GetDeformerCount(0);
    const int p = scene->GetPoseCount();
    const int cp = scene->GetCharacterPoseCount();
    const int c = scene->GetCharacterCount();
    const int cs = scene->GetControlSetPlugCount();
    // The flags that decide which kinds are counted here also decide which entries the relations
    // list, so both sections must be changed together.
    const bool materials = options->GetFlag(NStreamOptionsZyn::MaterialsFlag);
    const bool textures = options->GetFlag(NStreamOptionsZyn::TexturesFlag);
    const bool videos = options->GetFlag(NStreamOptionsZyn::VideosFlag);
    const bool deformers = options->GetFlag(NStreamOptionsZyn::DeformersFlag);
    const bool characters = options->GetFlag(NStreamOptionsZyn::CharactersFlag);

    store->FieldWriteBegin(Definitions);
    store->FieldWriteBlockBegin();
    WriteField(Version, DefinitionsVersion);
    // The 1 taken off is the root, which is counted as a node but not stored. With 4 nodes, 2
    // generic nodes, 1 pose and 3 materials switched on, the count is 4 + 2 - 1 + 1 + 3 = 9. The
    // sum is formed in 64 bits, so adding up the counts cannot overflow.
    int64_t count = static_cast<int64_t>(n) + g - 1 + p + (materials ? m : 0) + (textures ? x : 0) +
                    (videos ? v : 0) + (deformers ? d : 0) + (characters ? cp + c + cs : 0);
    WriteField(Count, static_cast<int32_t>(count));
    auto type = [this](const char* kind, int value) {
        store->FieldWriteBegin(ObjectType);
        store->FieldWriteS(kind);
        store->FieldWriteBlockBegin();
        WriteField(Count, static_cast<int32_t>(value));
        store->FieldWriteBlockEnd();
        store->FieldWriteEnd();
    };
    // A scene with nothing but its root has no model to declare.
    if (n > 1) {
        type(KindModel, n - 1);
    }
    if (g != 0) {
        type(KindGenericNode, g);
    }
    if (materials && m != 0) {
        type(KindMaterial, m);
    }
    if (textures && x != 0) {
        type(KindTexture, x);
    }
    if (videos && v != 0) {
        type(KindVideo, v);
    }
    if (deformers && d != 0) {
        type(KindDeformer, d);
    }
    // Poses and character poses share one kind and so one entry. Poses count whatever the flags
    // say, character poses just with the characters flag: 1 pose and 2 character poses give 3 with
    // the flag and 1 without.
    if ((characters && cp != 0) || p != 0) {
        type(KindPose, characters ? p + cp : p);
    }
    if (characters && cs > 0) {
        type(KindControlSetPlug, cs);
    }
    // Characters are declared under the constraint kind, and the relations and the take blocks use
    // the same kind for them.
    if (characters && c > 0) {
        type(KindConstraint, c);
    }
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
}

// ---- Objects ----

void NWriterZyn6::WriteObjects(NZynScene* scene) {
    WriteBanner(BannerObjects);
    store->FieldWriteBegin(Objects);
    store->FieldWriteBlockBegin();
    NZynNode* root = scene->GetRootNode();
    StartProgress(StatusStoringModels,
                  (root != nullptr ? root->GetChildCount() : 0) + scene->GetGenericNodeCount());
    // The nodes come in the order of CollectNodes, parents first. The root takes a progress step
    // but is not written.
    for (NZynNode* node : nodes) {
        StepProgress();
        if (node != root) {
            WriteModel(node);
        }
    }
    WriteGenericNodes(scene);
    WritePoses(scene);
    if (options->GetFlag(NStreamOptionsZyn::CharactersFlag)) {
        WriteCharacterPoses(scene);
    }
    WriteSceneObjects(scene);
    if (options->GetFlag(NStreamOptionsZyn::CharactersFlag)) {
        WriteControlSetPlugs(scene);
        WriteCharacters(scene);
    }
    // This is the one step that WriteInto counted for the objects section.
    GetFeedback()->StepProgress(0, 0);
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
}

// ---- Relations ----

void NWriterZyn6::WriteRelations(NZynScene* scene) {
    WriteBanner(BannerRelations);
    store->FieldWriteBegin(Relations);
    store->FieldWriteBlockBegin();
    // A relation entry is an object's heading with an empty block. The links themselves are
    // written by the connections section.
    auto entry = [this](const char* kind, const NZynNamedObject* object, const char* typeName) {
        BeginObject(kind, object, typeName);
        EndObject();
    };
    NZynNode* root = scene->GetRootNode();
    for (NZynNode* node : nodes) {
        if (node != root) {
            entry(KindModel, node, node->GetTypeName().Buffer());
        }
    }
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    if (options->GetFlag(NStreamOptionsZyn::MaterialsFlag)) {
        for (int i = 0; i < registry->GetMaterialCount(); ++i) {
            // The registry may give null for an index, and such an entry is left out.
            if (NZynNamedObject* object = registry->GetObject(RegistryListMaterial, i)) {
                entry(KindMaterial, object, object->GetTypeName().Buffer());
            }
        }
    }
    if (options->GetFlag(NStreamOptionsZyn::TexturesFlag)) {
        for (int i = 0; i < registry->GetTextureCount(); ++i) {
            if (NZynNamedObject* object = registry->GetObject(RegistryListTexture, i)) {
                entry(KindTexture, object, object->GetTypeName().Buffer());
            }
        }
    }
    if (options->GetFlag(NStreamOptionsZyn::VideosFlag)) {
        for (int i = 0; i < registry->GetVideoCount(); ++i) {
            if (NZynNamedObject* object = registry->GetObject(RegistryListVideo, i)) {
                // Videos get a fixed type name here, as characters do below, while the other kinds
                // are asked for theirs.
                entry(KindVideo, object, TypeClip);
            }
        }
    }
    const bool characters = options->GetFlag(NStreamOptionsZyn::CharactersFlag);
    if (characters) {
        for (int i = 0; i < scene->GetCharacterCount(); ++i) {
            if (NZynCharacter* character = scene->GetCharacter(i)) {
                entry(KindConstraint, character, TypeCharacter);
            }
        }
    }
    if (options->GetFlag(NStreamOptionsZyn::DeformersFlag)) {
        for (int i = 0; i < registry->GetDeformerCount(0); ++i) {
            if (NZynNamedObject* object = registry->GetObject(RegistryListDeformer, i)) {
                entry(KindDeformer, object, object->GetTypeName().Buffer());
            }
        }
    }
    // Poses depend on no flag, in keeping with the count in the definitions.
    for (int i = 0; i < scene->GetPoseCount(); ++i) {
        if (NZynPose* pose = scene->GetPose(i)) {
            entry(KindPose, pose, pose->GetTypeName().Buffer());
        }
    }
    if (characters) {
        for (int i = 0; i < scene->GetCharacterPoseCount(); ++i) {
            if (NZynCharacterPose* pose = scene->GetCharacterPose(i)) {
                entry(KindPose, pose, pose->GetTypeName().Buffer());
            }
        }
    }
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
}

// ---- Connections ----

void NWriterZyn6::WriteConnectRecord(NPlug* source, NZynNamedObject* destinationOwner,
                                     const char* propertyName) {
    // This relies on handlerClass, which WriteConnections sets before the first record. A source
    // without a named owner has no name to write, so its record is left out.
    NZynNamedObject* sourceOwner = OwnerOfHandler(source, handlerClass);
    if (sourceOwner == nullptr) {
        return;
    }
    store->FieldWriteBegin(Connect);
    // The record names the source first and the destination second. With a property name it is of
    // the other type and carries that name as one more value.
    store->FieldWriteS(propertyName != nullptr ? ConnectObjectProperty : ConnectObjectObject);
    store->FieldWriteS(NameInFile(sourceOwner));
    store->FieldWriteS(NameInFile(destinationOwner));
    if (propertyName != nullptr) {
        store->FieldWriteS(propertyName);
    }
    store->FieldWriteEnd();
}

void NWriterZyn6::WriteObjectConnections(NZynNamedObject* start, bool recursive) {
    // An object's records are written the first time a path reaches it; its sources are followed the first
    // time a path reaches it with recursion on.
    struct Frame {
        NZynNamedObject* object;
        NObject* holder;
        bool recursive;
        // The next source of the holder to follow, so that a frame resumes where it stopped once
        // the frames above it are done.
        int next;
    };
    std::vector<Frame> stack;
    auto visit = [&](NZynNamedObject* object, bool withSources) {
        auto found = connected.find(object);
        // State 0 means not reached yet, 1 that the object's records are written, and 2 that its
        // sources have been followed or are being followed. An object first reached without
        // recursion can still go from 1 to 2 later, without its records being written twice.
        int state = found != connected.end() ? found->second : 0;
        NObject* holder = object->GetProperties();
        if (state == 0) {
            if (holder != nullptr) {
                // Links to the object itself are written first, then those to its properties, each
                // in the order of the sources.
                for (int i = 0; i < holder->GetSourceCount(); ++i) {
                    WriteConnectRecord(holder->GetSource(i), object, nullptr);
                }
                const int propertyCount = holder->GetPropertyCount();
                for (int p = 0; p < propertyCount; ++p) {
                    NProperty* property = holder->GetProperty(p);
                    if (property == nullptr) {
                        continue;
                    }
                    for (int i = 0; i < property->GetSourceCount(); ++i) {
                        WriteConnectRecord(property->GetSource(i), object, property->GetName());
                    }
                }
            }
            state = 1;
        }
        if (withSources && state == 1 && holder != nullptr) {
            // The state becomes 2 as the frame is pushed, so a cycle of connections that comes
            // back to this object pushes no second frame.
            state = 2;
            stack.push_back(Frame{object, holder, true, 0});
        }
        connected[object] = state;
    };
    visit(start, recursive);
    while (!stack.empty()) {
        // This reference points into the stack, and visit may push a frame and move the stack's
        // memory. All that is needed from the frame is therefore read before visit is called at
        // the end of the loop.
        Frame& frame = stack.back();
        if (frame.next >= frame.holder->GetSourceCount()) {
            stack.pop_back();
            continue;
        }
        NPlug* source = frame.holder->GetSource(frame.next++);
        NZynNamedObject* owner = OwnerOfHandler(source, handlerClass);
        if (owner == nullptr) {
            continue;
        }
        int kind = frame.object->GetObjectKind();
        int sourceKind = owner->GetObjectKind();
        // Nodes pass recursion on to all their sources, and generic nodes just to sources that are
        // neither nodes nor generic nodes. Other kinds end it. If A feeds a node, B feeds A and C
        // feeds B, with A, B and C of other kinds, then the records of A and B are written, the
        // one from C to B included, but C itself is not visited.
        bool onward =
            kind == ObjectKindNode || (kind == ObjectKindGenericNode && sourceKind != ObjectKindNode &&
                                       sourceKind != ObjectKindGenericNode);
        visit(owner, onward);
    }
}

void NWriterZyn6::WriteConnections(NZynScene* scene) {
    WriteBanner(BannerConnections);
    store->FieldWriteBegin(Connections);
    store->FieldWriteBlockBegin();
    // WriteConnectRecord and WriteObjectConnections compare plugs with this class, so it has to be
    // set before either is called.
    handlerClass = NZynPropertyHandler::ClassIndex();
    connected.clear();
    if (NZynNode* root = scene->GetRootNode()) {
        // The walk from the root reaches what is connected to it, directly or through others.
        // Control set plugs and characters are visited on their own below, without following their
        // sources, and the shared states keep the records of one already reached from being
        // repeated.
        WriteObjectConnections(root, true);
    }
    if (options->GetFlag(NStreamOptionsZyn::CharactersFlag)) {
        for (int i = 0; i < scene->GetControlSetPlugCount(); ++i) {
            if (NZynControlSetPlug* plug = scene->GetControlSetPlug(i)) {
                WriteObjectConnections(plug, false);
            }
        }
        for (int i = 0; i < scene->GetCharacterCount(); ++i) {
            if (NZynCharacter* character = scene->GetCharacter(i)) {
                WriteObjectConnections(character, false);
            }
        }
    }
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
}

// ---- Takes ----

void NWriterZyn6::ResolveTakeSpans(NZynScene* scene, NZynTakeInfo& info) {
    bool localSet = SpanSet(info.localTimeStart, info.localTimeStop);
    bool referenceSet = SpanSet(info.referenceTimeStart, info.referenceTimeStop);
    // With both spans stored the take is not made current and no animation is evaluated.
    if (localSet && referenceSet) {
        return;
    }
    // The take's own animation: each take without stored spans gets its own interval.
    NTime start = NTime::Infinite;
    // Start and stop begin the wrong way round, as far apart as they can be. If neither the root
    // nor the camera switcher supplies an interval they stay so, which the test of start against
    // stop below detects.
    NTime stop(NTime::MinusInfiniteTicks + 1);
    // This changes the caller's scene. WriteTakes holds a CurrentTakesKept around the call, and
    // another caller would need the same.
    scene->SetCurrentTake(info.name.Buffer());
    if (NZynNode* root = scene->GetRootNode()) {
        root->GetAnimationInterval(start, stop);
    }
    if (NZynNode* switcher = scene->GetCameraSwitcher()) {
        switcher->GetAnimationInterval(start, stop);
    }
    if (start > stop) {
        // A take without animation gets one second, from 0 to TicksPerSecond.
        start = NTime(0);
        stop = NTime(NTime::TicksPerSecond);
    }
    // Just the missing span is filled in; a stored one stays. The values go into the info that
    // WriteTakes got from the scene, and the summary later writes the same spans from there.
    if (!localSet) {
        info.localTimeStart = start;
        info.localTimeStop = stop;
    }
    if (!referenceSet) {
        info.referenceTimeStart = start;
        info.referenceTimeStop = stop;
    }
}

void NWriterZyn6::WriteTakeBlock(NZynTakeNodeContainer* object, const char* takeName, const char* fieldName) {
    // An object that has no take of this name gets no block at all, and its current take is left
    // alone.
    const int index = TakeNodeIndexNamed(object, takeName);
    if (index < 0) {
        return;
    }
    // The object stays on this take after the call. The scope in WriteTakes puts the old index
    // back.
    object->SetCurrentTakeNode(index);
    store->FieldWriteBegin(fieldName);
    store->FieldWriteS(NameInFile(object));
    store->FieldWriteBlockBegin();
    WriteField(Version, TakeBlockVersion);
    NZynTakeNode* take = object->GetCurrentTakeNode();
    // When the current take node is the object's default one, the block is still written, but it
    // holds the version and no channels.
    if (take != nullptr && take != object->GetDefaultTakeNode()) {
        if (NFCurveNode* root = take->GetRootCurveNode()) {
            // The root curve node merely gathers the channels, so its children are stored and the
            // root is not.
            for (int i = 0; i < root->GetChildCount(); ++i) {
                if (NFCurveNode* channel = root->GetChild(i)) {
                    channel->Store(*store, false, true, true, Channel, true, store->IsLegacyLayout());
                }
            }
        }
    }
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
}

void NWriterZyn6::WriteTimeWarps(NZynScene* scene, const char* takeName, NPointerMap& table) {
    TakeTimeWarpList list;
    // The objects whose take blocks follow, as WriteTakes writes them.
    auto add = [&](NZynTakeNodeContainer* object) {
        if (object == nullptr) {
            return;
        }
        // The take node is looked up by index without being made current. The conditions are those
        // of WriteTakeBlock, so the warps found belong to curves that are stored.
        const int index = TakeNodeIndexNamed(object, takeName);
        NZynTakeNode* take = index >= 0 ? object->GetTakeNode(index) : nullptr;
        if (take != nullptr && take != object->GetDefaultTakeNode()) {
            list.AddTreesBelow(take->GetRootCurveNode());
        }
    };
    NZynNode* root = scene->GetRootNode();
    // Nodes, generic nodes, characters, textures and materials are visited in the order in which
    // WriteTakeObjects writes their blocks. A kind added there has to be added here too, or its
    // curves would run through warps that have no id.
    for (NZynNode* node : nodes) {
        if (node != root) {
            add(node);
        }
    }
    for (int i = 0; i < scene->GetGenericNodeCount(); ++i) {
        add(scene->GetGenericNode(i));
    }
    for (int i = 0; i < scene->GetCharacterCount(); ++i) {
        add(scene->GetCharacter(i));
    }
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    for (int i = 0; i < registry->GetTextureCount(); ++i) {
        add(registry->GetTexture(i));
    }
    for (int i = 0; i < registry->GetMaterialCount(); ++i) {
        add(registry->GetMaterial(i));
    }
    const std::vector<NFCurveNode*>& warps = list.Warps();
    // A take whose curves run through no warp gets no section, and the table stays empty.
    if (warps.empty()) {
        return;
    }
    for (size_t i = 0; i < warps.size(); ++i) {
        // The ids start at 1, so no key in the table is a null pointer. The whole table is filled
        // before the first warp is stored, and the loop below writes the same i + 1 as the id: the
        // first warp is 1, the second 2.
        table.Add(reinterpret_cast<const void*>(static_cast<intptr_t>(i + 1)), warps[i]);
    }
    store->FieldWriteBegin(TimeWarps);
    store->FieldWriteBlockBegin();
    WriteField(Version, TimeWarpsVersion);
    // The registry is installed by the caller: a warp that runs through an earlier one names it.
    for (size_t i = 0; i < warps.size(); ++i) {
        store->FieldWriteBegin(TimeWarp);
        store->FieldWriteI(static_cast<int32_t>(i + 1));
        store->FieldWriteBlockBegin();
        warps[i]->Store(*store, false, true, true, Channel, true, false);
        store->FieldWriteBlockEnd();
        store->FieldWriteEnd();
    }
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
}

// Both spans are written as they stand, so they must be resolved before. In the takes section
// ResolveTakeSpans runs just ahead of this, and the summary reads the infos it has filled.
void NWriterZyn6::WriteTakeSpans(const NZynTakeInfo& info) {
    store->FieldWriteBegin(LocalTime);
    store->FieldWriteT(info.localTimeStart);
    store->FieldWriteT(info.localTimeStop);
    store->FieldWriteEnd();
    store->FieldWriteBegin(ReferenceTime);
    store->FieldWriteT(info.referenceTimeStart);
    store->FieldWriteT(info.referenceTimeStop);
    store->FieldWriteEnd();
}

void NWriterZyn6::WriteTakes(NZynScene* scene) {
    store->WriteComment(BannerTakes);
    store->WriteComment(std::string(ShortRuleLength, '-').c_str());
    store->WriteComment("");
    store->FieldWriteBegin(Takes);
    store->FieldWriteBlockBegin();
    // The name is written before the loop makes other takes current.
    WriteField(Current, scene->GetCurrentTakeName() != nullptr ? scene->GetCurrentTakeName() : "");
    // The caller's scene, and the "Summary" written after this section, stay on the caller's current take.
    CurrentTakesKept currentTakes(scene);
    TakeNames takeNames(scene);
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    NZynNode* root = scene->GetRootNode();
    for (int t = 0; t < takeNames.names.GetCount(); ++t) {
        const char* name = takeNames.names[t]->Buffer();
        // The default take gets no entry of its own, neither here nor in the summary.
        if (std::string_view(name) == DefaultTake) {
            continue;
        }
        NZynTakeInfo* info = scene->GetTakeInfo(name);
        // A take without info is given one that is selected, so it is written rather than passed
        // over. The info is then read back from the scene, so that the spans resolved below land
        // in the scene's own entry, where the summary finds them.
        if (info == nullptr) {
            NZynTakeInfo fresh;
            fresh.name = name;
            fresh.selected = 1;
            scene->SetTakeInfo(fresh);
            info = scene->GetTakeInfo(name);
            if (info == nullptr) {
                continue;
            }
        }
        if (info->selected == 0) {
            continue;
        }
        StartProgress((std::string(StatusStoringTake) + name).c_str(),
                      (root != nullptr ? root->GetChildCount() : 0) + registry->GetTextureCount() +
                          registry->GetMaterialCount());
        ResolveTakeSpans(scene, *info);
        store->FieldWriteBegin(Take);
        store->FieldWriteS(name);
        store->FieldWriteBlockBegin();
        WriteField(FileName, TakeFileName(name).Buffer());
        WriteTakeSpans(*info);
        if (!info->description.IsEmpty()) {
            WriteField(Comments, info->description.Buffer());
        }
        WriteThumbnail(info->GetTakeThumbnail());
        WriteTakeObjects(scene, name);
        store->FieldWriteBlockEnd();
        store->FieldWriteEnd();
        // One step per take written, to match the steps that WriteInto counted for the selected
        // takes.
        GetFeedback()->StepProgress(0, 0);
    }
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
}

void NWriterZyn6::WriteTakeObjects(NZynScene* scene, const char* name) {
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    NZynNode* root = scene->GetRootNode();
    auto rule = [this](const char* text, bool trailingEmpty) {
        store->WriteComment("");
        store->WriteComment(text);
        store->WriteComment(std::string(ShortRuleLength, '-').c_str());
        if (trailingEmpty) {
            store->WriteComment("");
        }
    };
    // The take's warps, numbered for the curves that name them while the take is stored.
    NPointerMap warpTable(20);
    // The scope is declared after the table, so it ends first and the table outlives its use. It
    // must cover the warps and all the blocks below, since the curves look up their warp's id
    // while they are stored.
    NTimeWarpRegistryScope warpScope(warpTable);
    // The warps come before the first block, so a reader knows an id by the time a curve names it.
    WriteTimeWarps(scene, name, warpTable);
    rule(BannerModelsAnimation, false);
    for (NZynNode* node : nodes) {
        StepProgress();
        if (node != root) {
            WriteTakeBlock(node, name, KindModel);
        }
    }
    rule(BannerGenericNodesAnimation, false);
    for (int i = 0; i < scene->GetGenericNodeCount(); ++i) {
        if (NZynGenericNode* generic = scene->GetGenericNode(i)) {
            WriteTakeBlock(generic, name, KindGenericNode);
        }
    }
    rule(BannerCharactersAnimation, false);
    for (int i = 0; i < scene->GetCharacterCount(); ++i) {
        if (NZynCharacter* character = scene->GetCharacter(i)) {
            WriteTakeBlock(character, name, KindConstraint);
        }
    }
    rule(BannerTexturesAnimation, false);
    for (int i = 0; i < registry->GetTextureCount(); ++i) {
        StepProgress();
        if (NZynTexture* texture = registry->GetTexture(i)) {
            WriteTakeBlock(texture, name, KindTexture);
        }
    }
    rule(BannerMaterialsAnimation, true);
    for (int i = 0; i < registry->GetMaterialCount(); ++i) {
        StepProgress();
        if (NZynMaterial* material = registry->GetMaterial(i)) {
            WriteTakeBlock(material, name, KindMaterial);
        }
    }
}

// ---- Version5 ----

void NWriterZyn6::WriteVersion5(NZynScene* scene) {
    store->WriteComment(BannerVersion5);
    store->WriteComment(std::string(LongRuleLength, '-').c_str());
    store->WriteComment("");
    store->FieldWriteBegin(Version5);
    store->FieldWriteBlockBegin();
    WriteGlobalLightSettings(scene);
    WriteTimeSettings(scene);
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
}

// ---- Summary ----

void NWriterZyn6::WriteSummary(NZynScene* scene, int mediaCount) {
    // When the section cannot be added nothing is written, and WriteInto then checks the output
    // for a failure.
    if (!store->AppendSection(false)) {
        return;
    }
    store->FieldWriteBegin(Summary);
    store->FieldWriteBlockBegin();
    WriteField(Version, SummaryVersion);
    bool isTemplate = false;
    NZynSceneRegistry* registry = scene->GetSceneRegistry();
    // One node with the template name is enough, so the search ends at the first.
    for (int i = 0; i < registry->GetNodeCount() && !isTemplate; ++i) {
        if (NZynNode* node = registry->GetNode(i)) {
            std::string_view full(node->GetName());
            // Just the part after the last colon is compared, so prefixes do not matter: for
            // "A:B:Name" it is "Name", and a name without a colon is compared whole.
            size_t colon = full.rfind(':');
            isTemplate =
                (colon == std::string_view::npos ? full : full.substr(colon + 1)) == TemplateNodeName;
        }
    }
    options->SetTemplate(isTemplate);
    WriteField(Template, isTemplate ? 1 : 0);
    // Protection is announced when it is switched on and a password is there; an enabled but empty
    // password counts as none.
    bool password = options->GetPasswordEnabled() && !options->GetPassword().IsEmpty();
    WriteField(PasswordProtection, password ? 1 : 0);
    store->FieldWriteBegin(ContentCount);
    store->FieldWriteBlockBegin();
    WriteField(Version, ContentCountVersion);
    NZynNode* root = scene->GetRootNode();
    // This counts the root's direct children, not all the models below them.
    WriteField(ContentModel, static_cast<int32_t>(root != nullptr ? root->GetChildCount() : 0));
    WriteField(ContentDevice, 0);
    WriteField(ContentCharacter, static_cast<int32_t>(scene->GetCharacterCount()));
    WriteField(ContentActor, 0);
    // Characters are counted a second time here, since they are stored under the constraint kind.
    WriteField(ContentConstraint, static_cast<int32_t>(scene->GetCharacterCount()));
    WriteField(ContentMedia, static_cast<int32_t>(mediaCount));
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
    WriteSceneInfo(scene->GetSceneInfo());
    store->FieldWriteBegin(Takes);
    store->FieldWriteBlockBegin();
    WriteField(Version, SummaryTakesVersion);
    // The takes section has put the caller's take back by now, so this is the same name it wrote,
    // not the last take stored.
    WriteField(Current, scene->GetCurrentTakeName() != nullptr ? scene->GetCurrentTakeName() : "");
    TakeNames takeNames(scene);
    for (int t = 0; t < takeNames.names.GetCount(); ++t) {
        const char* name = takeNames.names[t]->Buffer();
        NZynTakeInfo* info = scene->GetTakeInfo(name);
        // The choice matches the takes section: infos missing before were created there, so a take
        // written there has one here, unless the scene did not keep it, and then both sections
        // leave it out.
        if (std::string_view(name) == DefaultTake || info == nullptr || info->selected == 0) {
            continue;
        }
        store->FieldWriteBegin(Take);
        store->FieldWriteS(name);
        store->FieldWriteBlockBegin();
        if (!info->description.IsEmpty()) {
            WriteField(Comments, info->description.Buffer());
        }
        WriteTakeSpans(*info);
        WriteThumbnail(info->GetTakeThumbnail());
        store->FieldWriteBlockEnd();
        store->FieldWriteEnd();
    }
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
    store->FieldWriteBlockEnd();
    store->FieldWriteEnd();
    store->EndSection();
}

} // namespace zyn
