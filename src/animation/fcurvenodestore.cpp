// NFCurveNode: storing a node tree (children, curves, layers, time-warp ids) as nested Zyn file fields and
// reading it back into an existing tree.
#include "animation/fcurvenode.h"

#include "animation/timewarp.h"
#include "fileformat/zynfile.h"
#include "foundation/memoryrefusal.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zyn {

namespace {

constexpr const char* RotationTypeName = "Lcl Rotation";
constexpr const char* TranslationTypeName = "Lcl Translation";
constexpr const char* ScalingTypeName = "Lcl Scaling";

bool Equal(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

std::atomic<std::int64_t> readNodeLimit{NFCurveNode::DefaultReadNodeLimit};

// The nodes made by the outermost read running in this thread; the reads nested in it share its count.
struct ReadBudget {
    int nesting = 0;
    std::int64_t made = 0;
    bool reported = false;
};
thread_local ReadBudget readBudget;
static_assert(std::is_trivially_destructible_v<decltype(readBudget)>);

struct ReadScope {
    ReadScope() {
        if (readBudget.nesting++ == 0) {
            readBudget.made = 0;
            readBudget.reported = false;
        }
    }
    ~ReadScope() { --readBudget.nesting; }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;
};

// Whether the read may make one more node; past the limit the file's error says so, once a read.
bool MayMakeNode(NZynFile& file) {
    const std::int64_t limit = NFCurveNode::GetReadNodeLimit();
    if (readBudget.made < limit) {
        ++readBudget.made;
        return true;
    }
    if (!readBudget.reported) {
        readBudget.reported = true;
        // Formatted on the stack: the report itself needs no heap.
        char text[128];
        std::snprintf(text, sizeof text,
                      "Read field error : the curve node tree holds more than %lld channels and layers; the rest "
                      "is skipped",
                      static_cast<long long>(limit));
        file.GetError().SetLastError(NZynFile::ErrorBadCount, text);
    }
    return false;
}

bool HasText(const char* text, const char* part) {
    return std::strstr(text, part) != nullptr;
}

// "T", "R" or "S" for the local transform data types; null for others.
const char* ShortName(const char* typeName) {
    if (Equal(typeName, TranslationTypeName)) {
        return "T";
    }
    if (Equal(typeName, RotationTypeName)) {
        return "R";
    }
    if (Equal(typeName, ScalingTypeName)) {
        return "S";
    }
    return nullptr;
}

// The data type a one-letter transform name stands for; null for other names.
const char* TypeOfShortName(const char* name) {
    if (Equal(name, "R")) {
        return RotationTypeName;
    }
    if (Equal(name, "S")) {
        return ScalingTypeName;
    }
    if (Equal(name, "T")) {
        return TranslationTypeName;
    }
    return nullptr;
}

// The children of one parent found by name (without case, the first of each name) and by local transform
// data type, so that reading many channels into one parent does not search its children for each of them.
// Parents with few children are searched directly; so is every parent when memory for the index is refused.
class ChildIndex {
public:
    explicit ChildIndex(const NFCurveNode* parent) : parent(parent) {}

    int IndexOfName(const char* name) {
        if (!Build()) {
            return parent->IndexOfName(name);
        }
        try {
            auto found = names.find(Key(name));
            return found != names.end() ? found->second : -1;
        } catch (const std::bad_alloc&) {
            return parent->IndexOfName(name);
        }
    }

    NFCurveNode* ChildOfType(const char* typeName) {
        for (int i = 0; i < parent->GetChildCount(); ++i) {
            if (built && i >= scannedTypes) {
                break;
            }
            NFCurveNode* child = parent->GetChild(i);
            if (child != nullptr && Equal(child->GetDataTypeName(), typeName)) {
                return child;
            }
        }
        return nullptr;
    }

    // A child appended at index after the index was built.
    void Added(const NFCurveNode* child, int index) {
        if (!built) {
            return;
        }
        try {
            names.emplace(Key(child->GetName()), index);
        } catch (const std::bad_alloc&) {
            built = false;
            failed = true;
        }
    }

private:
    static constexpr int DirectSearchLimit = 16;

    static std::string Key(const char* name) {
        std::string key(name != nullptr ? name : "");
        for (char& c : key) {
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        return key;
    }

    bool Build() {
        if (built || failed || parent->GetChildCount() <= DirectSearchLimit) {
            return built;
        }
        try {
            for (int i = 0; i < parent->GetChildCount(); ++i) {
                if (const NFCurveNode* child = parent->GetChild(i)) {
                    names.emplace(Key(child->GetName()), i);
                }
            }
            built = true;
            // Children appended while reading have no data type: the typed search stops before them.
            scannedTypes = parent->GetChildCount();
        } catch (const std::bad_alloc&) {
            names.clear();
            failed = true;
        }
        return built;
    }

    const NFCurveNode* parent;
    std::unordered_map<std::string, int> names;
    int scannedTypes = 0;
    bool built = false;
    bool failed = false;
};

// The parent's child a stored channel name stands for, or null.
NFCurveNode* MatchChannel(const NFCurveNode* parent, const char* name, ChildIndex& index) {
    if (const char* typeName = TypeOfShortName(name)) {
        if (NFCurveNode* child = index.ChildOfType(typeName)) {
            return child;
        }
    }
    int found = index.IndexOfName(name);
    if (found >= 0) {
        return parent->GetChild(found);
    }
    const char* cut = std::strchr(name, '(');
    if (cut == nullptr) {
        return nullptr;
    }
    // The name before "(", without one or two spaces just before it.
    std::size_t length = static_cast<std::size_t>(cut - name);
    for (int spaces = 0; spaces < 2 && length > 0 && name[length - 1] == ' '; ++spaces) {
        --length;
    }
    if (length == 0) {
        return nullptr;
    }
    NString shorter(name, static_cast<int>(length));
    if (!shorter.IsValid()) {
        return nullptr;
    }
    found = index.IndexOfName(shorter);
    return found >= 0 ? parent->GetChild(found) : nullptr;
}

// ReadChannel with the indexes of the parent's children and of its base layer's children, which the caller
// keeps while it reads a block's channels.
NFCurveNode* ReadChannelIndexed(NZynFile& file, NFCurveNode* parent, bool defaultOnly, bool createMissing,
                                bool withColor, ChildIndex* children, ChildIndex* baseChildren) {
    // Unmatched fields are skipped in this loop, never by recursion.
    for (;;) {
        if (!file.FieldReadBegin("Channel")) {
            return nullptr;
        }
        NString name = file.FieldReadS();
        NFCurveNode* node = parent != nullptr ? MatchChannel(parent, name, *children) : nullptr;
        if (node == nullptr) {
            if ((parent != nullptr && parent->FCurveGet() != nullptr) || !createMissing) {
                file.FieldReadEnd();
                withColor = false;
                continue;
            }
            if (!MayMakeNode(file)) {
                file.FieldReadEnd();
                continue;
            }
            node = NewOrNoteRefusal<NFCurveNode>(name, name, nullptr, NFCurveNode::LayerAdditive, 0);
            if (node == nullptr) {
                file.FieldReadEnd();
                continue;
            }
            if (parent != nullptr) {
                int at = parent->AddChild(node);
                if (at < 0) {
                    NFCurveNode::Destroy(node);
                    file.FieldReadEnd();
                    continue;
                }
                children->Added(node, at);
            }
        }
        node->RetrieveBody(file, defaultOnly, createMissing, withColor);
        file.FieldReadEnd();

        // A layer's channel shares the name of the base layer's channel of that name.
        NFCurveNode* base = parent != nullptr ? parent->GetBaseLayer() : nullptr;
        if (node->GetLayerId() >= 1 && base != nullptr) {
            int at = baseChildren->IndexOfName(name);
            NFCurveNode* baseChild = at >= 0 ? base->GetChild(at) : nullptr;
            if (baseChild != nullptr && baseChild != node) {
                node->SetBaseLayer(baseChild);
                node->AttachNameRecord(baseChild->GetNameRecord());
                if (node->FCurveGet() != nullptr && baseChild->FCurveGet() != nullptr &&
                    baseChild->FCurveGet()->GetSelected()) {
                    node->FCurveGet()->SetSelected(true);
                }
            }
        }
        return node;
    }
}

// The blocks that storing the node takes: one for the node, and below it the deepest of its children and,
// unless only defaults are stored, its next layer. Walked with a stack of its own, so that a deep tree
// costs no call depth.
int StoredBlockDepthOrThrow(const NFCurveNode* root, bool defaultsOnly) {
    int deepest = 0;
    std::vector<std::pair<const NFCurveNode*, int>> pending{{root, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (int i = 0; i < node->GetChildCount(); ++i) {
            if (const NFCurveNode* child = node->GetChild(i)) {
                pending.emplace_back(child, depth + 1);
            }
        }
        if (!defaultsOnly && node->GetNextLayer() != nullptr) {
            pending.emplace_back(node->GetNextLayer(), depth + 1);
        }
    }
    return deepest;
}

// The depth of blocks the node's tree takes in a file; -1 without memory for the walk (the refusal noted).
int StoredBlockDepth(const NFCurveNode* root, bool defaultsOnly) {
    try {
        return StoredBlockDepthOrThrow(root, defaultsOnly);
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return -1;
    }
}

// Nonzero while a node's Store runs in this thread: only the outermost call checks the depth.
thread_local int storeNesting = 0;
static_assert(std::is_trivially_destructible_v<decltype(storeNesting)>);

} // namespace

int NFCurveNode::Store(NZynFile& file, bool defaultsOnly, bool shortNames, bool omitUserName,
                       const char* fieldName, bool writeColor, bool legacy) {
    if (storeNesting == 0) {
        int room = file.FieldWriteGetBlockRoom();
        const int depth = StoredBlockDepth(this, defaultsOnly);
        if (depth < 0) {
            // Nothing is written: the write that asked for the node fails for memory.
            return 1;
        }
        if (depth > room) {
            NString text("Write field error : the curve node tree is deeper than the ");
            text += room;
            text += " levels of blocks a file can hold here";
            file.GetError().SetLastError(NZynFile::ErrorInvalidData, text);
            return 1;
        }
    }
    struct Nesting {
        Nesting() { ++storeNesting; }
        ~Nesting() { --storeNesting; }
    } nesting;
    const char* name = GetName();
    const char* shortName = shortNames ? ShortName(GetDataTypeName()) : nullptr;
    file.FieldWriteBegin(fieldName);
    file.FieldWriteS(shortName != nullptr ? shortName : name);
    file.FieldWriteBlockBegin();

    const NString& userName = GetUserName();
    if (!omitUserName && userName.IsValid() && !Equal(userName, name)) {
        file.FieldWriteBegin("UserName");
        file.FieldWriteS(userName);
        file.FieldWriteEnd();
    }
    int warpId = 0;
    if (GetTimeWarpNode() != nullptr && GetTimeWarpId(GetTimeWarpNode(), warpId)) {
        file.FieldWriteBegin("TimeWarpID");
        file.FieldWriteI(warpId);
        file.FieldWriteEnd();
    }
    if (curve != nullptr) {
        curve->Store(file, defaultsOnly, writeColor, legacy);
    }
    for (int i = 0; i < ChildCount(); ++i) {
        if (NFCurveNode* child = ChildAt(i)) {
            child->Store(file, defaultsOnly, shortNames, omitUserName, "Channel", writeColor, legacy);
        }
    }
    if (layerId != 0) {
        file.FieldWriteBegin("LayerID");
        file.FieldWriteI(layerId);
        file.FieldWriteEnd();
    }
    if (layerType != LayerAdditive) {
        file.FieldWriteBegin("LayerType");
        file.FieldWriteI(layerType);
        file.FieldWriteEnd();
    }
    if (!defaultsOnly && nextLayer != nullptr) {
        nextLayer->Store(file, false, shortNames, omitUserName, "LayerChannel", false, legacy);
    }
    file.FieldWriteBlockEnd();
    file.FieldWriteEnd();
    return 0;
}

void NFCurveNode::SetReadNodeLimit(std::int64_t limit) {
    readNodeLimit.store(std::max<std::int64_t>(limit, 1), std::memory_order_relaxed);
}

std::int64_t NFCurveNode::GetReadNodeLimit() {
    return readNodeLimit.load(std::memory_order_relaxed);
}

int NFCurveNode::Retrieve(NZynFile& file, bool defaultOnly, bool createMissing, bool withColor) {
    const ReadScope scope;
    if (!file.FieldReadBegin("Channel")) {
        return 1;
    }
    NString name = file.FieldReadS();
    if (nameRecord != nullptr) {
        nameRecord->SetNames(name);
    }
    RetrieveBody(file, defaultOnly, createMissing, withColor);
    file.FieldReadEnd();
    return 0;
}

void NFCurveNode::RetrieveBody(NZynFile& file, bool defaultOnly, bool createMissing, bool withColor) {
    const ReadScope scope;
    if (!file.FieldReadBlockBegin()) {
        return;
    }
    // Most channels have none: no text is made for a missing name.
    if (file.FieldReadBegin("UserName")) {
        const NString userName = file.FieldReadS();
        file.FieldReadEnd();
        if (userName.IsValid() && !userName.IsEmpty()) {
            SetUserName(userName);
        }
    }

    if (curve != nullptr) {
        NFCurve::CreateFromFile(file, curve, defaultOnly, withColor);
    } else if (NFCurve* read = NFCurve::CreateFromFile(file, defaultOnly, withColor)) {
        // A node with children keeps no curve of its own.
        if (ChildCount() == 0) {
            FCurveSet(read, true);
        } else {
            NFCurve::Destroy(read);
        }
    }

    // An id that would not stay below the layers the node already has is ignored: ids rise along a chain.
    int id = file.FieldReadI("LayerID", 0);
    if (nextLayer == nullptr || id < nextLayer->layerId) {
        LayerLinksChanged();
        layerId = id;
    }
    SetLayerType(static_cast<LayerType>(file.FieldReadI("LayerType", 0)));

    {
        ChildIndex children(this);
        ChildIndex baseChildren(baseLayer);
        // A base layer's own index sees the children appended while reading.
        ChildIndex* base = baseLayer == nullptr || baseLayer == this ? &children : &baseChildren;
        while (ReadChannelIndexed(file, this, defaultOnly, createMissing, withColor, &children, base) !=
               nullptr) {
        }
    }
    ReadLayerChannel(file, this, defaultOnly);

    int warpId = file.FieldReadI("TimeWarpID", 0);
    if (warpId != 0) {
        if (NFCurveNode* warp = GetTimeWarp(warpId)) {
            const char* name = GetName();
            bool axis = Equal(name, "X") || Equal(name, "Y") || Equal(name, "Z");
            NFCurveNode* target = parent != nullptr && layerId == 0 && axis ? parent : this;
            // Refused when the link would close a cycle.
            target->SetTimeWarpNode(warp);
        }
    }
    file.FieldReadBlockEnd();

    // Layer types from names and data types.
    const char* name = GetName();
    const char* typeName = GetDataTypeName();
    if (Equal(typeName, RotationTypeName) || Equal(name, "R")) {
        if (ChildCount() == 3) {
            SetLayerType(LayerRotation);
        } else if (layerType == LayerRotation) {
            layerType = LayerAdditive;
        }
    }
    if (Equal(typeName, TranslationTypeName) || Equal(name, "T") || HasText(name, "Translation")) {
        SetLayerType(LayerAdditiveTranslation);
    }
    if (Equal(typeName, ScalingTypeName) || Equal(name, "S") || HasText(name, "Scaling")) {
        SetLayerType(LayerMultiplicative);
    }
    if (file.GetFormatVersion(file.GetCurrentSection()) == 4000 && layerType != LayerAdditive) {
        bool reset = (HasText(name, "R") && !Equal(name, "R") && Equal(typeName, RotationTypeName)) ||
                     (HasText(name, "T") && !Equal(name, "T") && Equal(typeName, TranslationTypeName)) ||
                     (HasText(name, "S") && !Equal(name, "S") && Equal(typeName, ScalingTypeName));
        if (reset) {
            layerType = LayerAdditive;
        }
    }
}

NFCurveNode* NFCurveNode::ReadChannel(NZynFile& file, NFCurveNode* parent, bool defaultOnly,
                                      bool createMissing, bool withColor) {
    const ReadScope scope;
    ChildIndex children(parent);
    NFCurveNode* baseLayer = parent != nullptr ? parent->baseLayer : nullptr;
    ChildIndex baseChildren(baseLayer);
    ChildIndex* base = baseLayer == nullptr || baseLayer == parent ? &children : &baseChildren;
    return ReadChannelIndexed(file, parent, defaultOnly, createMissing, withColor, &children, base);
}

NFCurveNode* NFCurveNode::ReadTopLevelChannel(NZynFile& file, bool defaultOnly, bool withColor) {
    return ReadChannel(file, nullptr, defaultOnly, true, withColor);
}

NFCurveNode* NFCurveNode::ReadLayerChannel(NZynFile& file, NFCurveNode* node, bool defaultOnly) {
    const ReadScope scope;
    if (node == nullptr || !file.FieldReadBegin("LayerChannel")) {
        return nullptr;
    }
    if (!MayMakeNode(file)) {
        file.FieldReadEnd();
        return nullptr;
    }
    NFCurveNode* layer = CreateLayerCopy(node);
    if (layer == nullptr) {
        file.FieldReadEnd();
        return nullptr;
    }
    layer->baseLayer = node->baseLayer;
    // The layer is linked while it is read, so that time-warp links from inside it see the whole structure;
    // layers the node already had wait outside the chain.
    NFCurveNode* old = node->nextLayer;
    LayerLinksChanged();
    node->nextLayer = nullptr;
    node->SetNextLayer(layer, false);
    layer->RetrieveBody(file, defaultOnly, true, false);
    file.FieldReadEnd();

    NFCurveNode* result = layer;
    if (layer->layerId <= node->layerId) {
        // Ids rise along a chain: a layer that would not is dropped with what was read into it.
        node->nextLayer = nullptr;
        Destroy(layer);
        result = nullptr;
    }
    // The node's former layers go back in id order; one whose id was read again is replaced.
    while (old != nullptr) {
        NFCurveNode* current = old;
        old = old->nextLayer;
        current->nextLayer = nullptr;
        NFCurveNode* point = node->FindLayerInsertPoint(current->layerId);
        if (point == nullptr || current->layerId <= node->layerId ||
            (point->nextLayer != nullptr && point->nextLayer->layerId == current->layerId)) {
            Destroy(current);
            continue;
        }
        point->LinkLayerAfter(current);
    }
    return result;
}

} // namespace zyn
