// Take nodes: construction, copy and destruction, curve lookup and the named channels.
#include "scene/takenode.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "animation/fcurvenodesnapshot.h"
#include "objectmodel/datatype.h"
#include "objectmodel/propertyhandle.h"
#include "scene/takenodecontainer.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace zyn {

namespace {

const char* const TakeNodeMessages[] = {"Curve not found"};
static_assert(sizeof(TakeNodeMessages) / sizeof(TakeNodeMessages[0]) == NZynTakeNode::ErrorCount);

constexpr NZynTakeChannelPath ChannelPaths[] = {
    {"Transform", "T", "X", nullptr},
    {"Transform", "T", "Y", nullptr},
    {"Transform", "T", "Z", nullptr},
    {"Transform", "R", "X", nullptr},
    {"Transform", "R", "Y", nullptr},
    {"Transform", "R", "Z", nullptr},
    {"Transform", "S", "X", nullptr},
    {"Transform", "S", "Y", nullptr},
    {"Transform", "S", "Z", nullptr},
    {nullptr, nullptr, nullptr, "Visibility"},
    {nullptr, "Color", "X", nullptr},
    {nullptr, "Color", "Y", nullptr},
    {nullptr, "Color", "Z", nullptr},
    {nullptr, nullptr, "Intensity", nullptr},
    {nullptr, nullptr, "Cone angle", nullptr},
    {nullptr, nullptr, "Fog", nullptr},
    {nullptr, nullptr, "FieldOfView", nullptr},
    {nullptr, nullptr, "FieldOfViewX", nullptr},
    {nullptr, nullptr, "FieldOfViewY", nullptr},
    {nullptr, nullptr, "OpticalCenterX", nullptr},
    {nullptr, nullptr, "OpticalCenterY", nullptr},
    {nullptr, nullptr, "Roll", nullptr},
    {nullptr, nullptr, "TurnTable", nullptr},
    {nullptr, "BackgroundColor (Color)", "X", nullptr},
    {nullptr, "BackgroundColor (Color)", "Y", nullptr},
    {nullptr, "BackgroundColor (Color)", "Z", nullptr},
    {nullptr, nullptr, "Camera Index", nullptr},
    {nullptr, nullptr, nullptr, "Occlusion"},
    {nullptr, nullptr, nullptr, "IK Reach Translation"},
    {nullptr, nullptr, nullptr, "IK Reach Rotation"},
    {nullptr, "Translation", "X", nullptr},
    {nullptr, "Translation", "Y", nullptr},
    {nullptr, "Translation", "Z", nullptr},
    {nullptr, "Rotation", "X", nullptr},
    {nullptr, "Rotation", "Y", nullptr},
    {nullptr, "Rotation", "Z", nullptr},
    {nullptr, "Scaling", "X", nullptr},
    {nullptr, "Scaling", "Y", nullptr},
    {nullptr, "Scaling", "Z", nullptr},
    {nullptr, nullptr, "Alpha", nullptr},
    {nullptr, "Emissive", "X", nullptr},
    {nullptr, "Emissive", "Y", nullptr},
    {nullptr, "Emissive", "Z", nullptr},
    {nullptr, "Ambient", "X", nullptr},
    {nullptr, "Ambient", "Y", nullptr},
    {nullptr, "Ambient", "Z", nullptr},
    {nullptr, "Diffuse", "X", nullptr},
    {nullptr, "Diffuse", "Y", nullptr},
    {nullptr, "Diffuse", "Z", nullptr},
    {nullptr, "Specular", "X", nullptr},
    {nullptr, "Specular", "Y", nullptr},
    {nullptr, "Specular", "Z", nullptr},
    {nullptr, nullptr, "Opacity", nullptr},
    {nullptr, nullptr, "Reflectivity", nullptr},
    {nullptr, nullptr, "Shininess", nullptr},
};
static_assert(sizeof(ChannelPaths) / sizeof(ChannelPaths[0]) == TakeChannelCount, "one path a channel");

// Destroys, below a node whose children are references, every child that also has reference children,
// children before their parents and the last sibling first.
void DestroyReferenceNodes(NFCurveNode* node) {
    for (int i = node->GetChildCount() - 1; i >= 0; --i) {
        NFCurveNode* child = node->GetChild(i);
        if (child == nullptr || !child->AreChildrenReferences()) {
            continue;
        }
        DestroyReferenceNodes(child);
        node->RemoveAndDestroyChild(child);
    }
}

// Whether destroying the root destroys the node: the root itself, or a node whose parents up to the root
// all own their children (a list of references destroys none of its nodes).
bool IsOwnedNodeOf(const NFCurveNode* node, const NFCurveNode* root) {
    if (root == nullptr || root->AreChildrenReferences()) {
        return false;
    }
    while (node != nullptr && node != root) {
        const NFCurveNode* parent = node->GetParent();
        if (parent == nullptr || parent->AreChildrenReferences()) {
            return false;
        }
        node = parent;
    }
    return node == root;
}

} // namespace

const NZynTakeChannelPath& GetTakeChannelPath(NZynTakeChannel channel) {
    return ChannelPaths[channel];
}

const char* ChannelNameOf(const char* propertyName) {
    if (propertyName == nullptr) {
        return "";
    }
    if (std::strcmp(propertyName, "Lcl Translation") == 0) {
        return "T";
    }
    if (std::strcmp(propertyName, "Lcl Rotation") == 0) {
        return "R";
    }
    if (std::strcmp(propertyName, "Lcl Scaling") == 0) {
        return "S";
    }
    return propertyName;
}

NString GetChannelName(const char* propertyName) {
    return NString(ChannelNameOf(propertyName));
}

namespace {

// The kept-node table of every take node that has kept none: all null, never written.
NFCurveNode* const NoKeptTakeNodes[TakeChannelCount] = {};

NFCurveNode** NoKeptNodes() {
    return const_cast<NFCurveNode**>(NoKeptTakeNodes);
}

} // namespace

NZynTakeNode::NZynTakeNode(const char* name)
    : takeName(name), root(NFCurveNode::Create("Defaults", nullptr, NFCurveNode::LayerAdditive, 0)),
      error(TakeNodeMessages, ErrorCount), kept(NoKeptNodes()) {}

NZynTakeNode::NZynTakeNode(const char* name, NZynTakeNodeContainer* container, bool copy)
    : takeName(name), maker(container), copyOfDefault(copy), error(TakeNodeMessages, ErrorCount),
      kept(NoKeptNodes()) {}

NZynTakeNode::NZynTakeNode(const NZynTakeNode& other)
    : takeName(other.takeName), error(TakeNodeMessages, ErrorCount), kept(NoKeptNodes()) {
    // A tree still to be built by its container is built first: it is what is copied. A copy of a deferred
    // "Default" is recorded instead, as it would have been when it was made.
    if (other.maker != nullptr && other.copyOfDefault) {
        other.maker->RecordPendingCopy(const_cast<NZynTakeNode*>(&other));
    } else if (other.maker != nullptr) {
        other.GetRootCurveNode();
    }
    if (other.pending != nullptr) {
        pending = other.pending->Retain();
    } else if (other.root != nullptr) {
        // A keyless tree is recorded instead of copied; any other tree is copied now.
        pending = NFCurveNodeSnapshot::Capture(*other.root);
        if (pending == nullptr) {
            // A copy without a part memory refused is no copy: the take then holds no tree.
            const std::uint64_t refused = MemoryRefusalCount();
            root = other.root->Clone(false);
            if (MemoryRefusalCount() != refused) {
                DropTree();
            }
        }
    }
}

NFCurveNode* NZynTakeNode::MakeTree() const {
    if (pending != nullptr) {
        // A tree built without a part memory refused is not kept: the record stays for the next need.
        const std::uint64_t refused = MemoryRefusalCount();
        root = pending->Build();
        if (MemoryRefusalCount() != refused) {
            const_cast<NZynTakeNode*>(this)->DropTree();
            return nullptr;
        }
        NFCurveNodeSnapshot::Release(pending);
        pending = nullptr;
        return root;
    }
    if (maker == nullptr) {
        return nullptr;
    }
    NZynTakeNodeContainer* container = maker;
    if (copyOfDefault) {
        container->BuildPendingCopy(const_cast<NZynTakeNode*>(this));
        return root;
    }
    // Copies of the deferred "Default" are made first, from the state they were taken in; one of them may
    // have reached this tree meanwhile.
    container->RecordPendingCopies();
    if (maker == nullptr) {
        return root;
    }
    // The container reaches this take's tree while it builds it: the tree is this take's from the start.
    maker = nullptr;
    root = NFCurveNode::Create("Defaults", nullptr, NFCurveNode::LayerAdditive, 0);
    if (root == nullptr || !container->BuildDeferredTree(const_cast<NZynTakeNode*>(this))) {
        // Still deferred: the next need builds it again.
        maker = container;
    }
    return root;
}

void NZynTakeNode::KeepTreeAsRecord() {
    if (root == nullptr || pending != nullptr) {
        return;
    }
    pending = NFCurveNodeSnapshot::Capture(*root);
    if (pending == nullptr) {
        return;
    }
    InvalidateChannelCache();
    NFCurveNode::Destroy(root);
    root = nullptr;
}

void NZynTakeNode::DropTree() {
    InvalidateChannelCache();
    NFCurveNode::Destroy(root);
    root = nullptr;
}

NZynTakeNode::~NZynTakeNode() {
    // A kept node of the tree that goes below keeps its callback: with the table gone, its end finds nothing
    // to forget. Any other kept node lets go of this take now.
    if (kept != NoKeptNodes()) {
        NFCurveNode** table = kept;
        kept = NoKeptNodes();
        for (int channel = 0; channel < TakeChannelCount; ++channel) {
            NFCurveNode* node = table[channel];
            if (node != nullptr && !IsOwnedNodeOf(node, root)) {
                node->RemoveCallback(&NZynTakeNode::OnKeptNodeEvent, this);
            }
        }
        delete[] table;
    }
    NFCurveNodeSnapshot::Release(pending);
    if (root == nullptr) {
        return;
    }
    if (root->AreChildrenReferences()) {
        DestroyReferenceNodes(root);
    }
    NFCurveNode::Destroy(root);
}

bool NZynTakeNode::GetAnimationInterval(NTime& start, NTime& stop) const {
    // A recorded tree, and one still to be built, has no keys.
    if (pending != nullptr || maker != nullptr) {
        return false;
    }
    return root != nullptr && root->GetAnimationInterval(start, stop);
}

// ---- Lookup ----

NFCurveNode* NZynTakeNode::FindNode(const char* group, const char* channel, const char* component) const {
    NFCurveNode* node = GetRootCurveNode();
    if (node != nullptr && group != nullptr) {
        node = node->Find(group);
    }
    if (node != nullptr && channel != nullptr) {
        node = node->Find(channel);
    }
    if (node != nullptr && component != nullptr) {
        node = node->Find(component);
    }
    return node;
}

NFCurveNode* NZynTakeNode::FindNodeByDataType(const char* group, const char* channel,
                                              const NDataType* dataType) const {
    NFCurveNode* node = FindNode(group, channel, nullptr);
    if (node == nullptr || dataType == nullptr) {
        return nullptr;
    }
    return node->FindByDataType(dataType);
}

NFCurve* NZynTakeNode::CurveOrError(const NFCurveNode* node) {
    if (node != nullptr) {
        if (NFCurve* curve = node->FCurveGet()) {
            return curve;
        }
    }
    error.SetLastErrorID(ErrorCurveNotFound);
    return nullptr;
}

NFCurve* NZynTakeNode::GetCurve(const char* group, const char* channel, const char* component) {
    return CurveOrError(FindNode(group, channel, component));
}

NFCurve* NZynTakeNode::GetCurveByDataType(const char* group, const char* channel, const NDataType* dataType) {
    return CurveOrError(FindNodeByDataType(group, channel, dataType));
}

bool NZynTakeNode::IsCurveAnimated(const char* group, const char* channel, const char* component) {
    NFCurve* curve = GetCurve(group, channel, component);
    return curve != nullptr && curve->KeyGetCount() > 0;
}

bool NZynTakeNode::IsCurveAnimatedByDataType(const char* group, const char* channel,
                                             const NDataType* dataType) {
    NFCurve* curve = GetCurveByDataType(group, channel, dataType);
    return curve != nullptr && curve->KeyGetCount() > 0;
}

NFCurve* NZynTakeNode::GetPropertyCurve(const NZynProperty* handle, int component) const {
    NFCurveNode* tree = GetRootCurveNode();
    if (handle == nullptr || tree == nullptr) {
        return nullptr;
    }
    NFCurveNode* node = tree->Find(GetChannelName(handle->GetName()));
    if (node == nullptr) {
        return nullptr;
    }
    if (node->GetChildCount() == 0) {
        return component == 0 ? node->FCurveGet() : nullptr;
    }
    NFCurveNode* child = node->GetChild(component);
    return child != nullptr ? child->FCurveGet() : nullptr;
}

// ---- Named channels ----

NFCurveNode* NZynTakeNode::FindNamedNode(NZynTakeChannel channel) const {
    const NZynTakeChannelPath& path = ChannelPaths[channel];
    if (path.dataTypeName != nullptr) {
        return FindNodeByDataType(path.group, path.channel, FindDataType(path.dataTypeName));
    }
    return FindNode(path.group, path.channel, path.component);
}

NFCurve* NZynTakeNode::GetNamedCurve(NZynTakeChannel channel) {
    if (static_cast<unsigned>(channel) >= static_cast<unsigned>(TakeChannelCount)) {
        error.SetLastErrorID(ErrorCurveNotFound);
        return nullptr;
    }
    NFCurveNode* node = kept[channel];
    if (node == nullptr) {
        node = FindNamedNode(channel);
        if (node != nullptr && kept == NoKeptNodes()) {
            if (NFCurveNode** made = new (std::nothrow) NFCurveNode* [TakeChannelCount] {}) {
                kept = made;
            }
        }
        // A node is kept only while it tells this take node of its destruction and curve changes; without
        // memory for the table it is found again on the next call.
        if (node != nullptr && kept != NoKeptNodes() &&
            node->AddCallback(&NZynTakeNode::OnKeptNodeEvent, this)) {
            kept[channel] = node;
        }
    }
    return CurveOrError(node);
}

void NZynTakeNode::InvalidateChannelCache() {
    if (kept == NoKeptNodes()) {
        return;
    }
    for (int channel = 0; channel < TakeChannelCount; ++channel) {
        NFCurveNode*& node = kept[channel];
        if (node != nullptr) {
            node->RemoveCallback(&NZynTakeNode::OnKeptNodeEvent, this);
            node = nullptr;
        }
    }
}

void NZynTakeNode::OnKeptNodeEvent(NFCurveNode*, NFCurveNodeEvent* event, void* userData) {
    if (event == nullptr || userData == nullptr) {
        return;
    }
    if ((event->kinds & (NFCurveNodeEvent::Destroying | NFCurveNodeEvent::CurveReplaced)) != 0) {
        static_cast<NZynTakeNode*>(userData)->InvalidateChannelCache();
    }
}

} // namespace zyn
