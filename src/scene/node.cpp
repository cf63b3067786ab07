// The scene node: construction and destruction, hierarchy and targets over the holders' connections, the
// attribute, display and default values, takes and link references.
#include "scene/node.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "attributes/marker.h"
#include "foundation/memoryrefusal.h"
#include "objectmodel/classidfilter.h"
#include "objectmodel/datatype.h"
#include "objectmodel/propertyhandle.h"
#include "scene/curvedefault.h"
#include "scene/objectmanager.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

namespace zyn {

namespace {

constexpr const char* NodePrefix = "Model::";
constexpr const char* AxisNames[3] = {"X", "Y", "Z"};
constexpr float AxisColors[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

bool IsNodeChannelName(const char* name) {
    return std::strcmp(name, "Lcl Translation") == 0 || std::strcmp(name, "Lcl Rotation") == 0 ||
           std::strcmp(name, "Lcl Scaling") == 0 || std::strcmp(name, "Visibility") == 0;
}

// Visits the nodes below top (and top itself when withTop), depth first in child order, parents first, on an
// explicit stack, until visit answers true. False, the refusal noted, when memory refused the stack room:
// the walk then stopped short, and no std::bad_alloc leaves it.
template <class Visit> bool VisitSubtree(NZynNode* top, bool withTop, Visit visit) noexcept {
    try {
        std::vector<NZynNode*> stack;
        auto pushChildren = [&stack](NZynNode* node) {
            for (int i = node->GetChildCount() - 1; i >= 0; --i) {
                if (NZynNode* child = node->GetChild(i)) {
                    stack.push_back(child);
                }
            }
        };
        if (withTop) {
            stack.push_back(top);
        } else {
            pushChildren(top);
        }
        while (!stack.empty()) {
            NZynNode* node = stack.back();
            stack.pop_back();
            if (visit(node)) {
                return true;
            }
            pushChildren(node);
        }
        return true;
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
}

} // namespace

const char* const NZynNode::ErrorTexts[ErrorCount] = {
    "Take node error",
    "Node name clash",
    "Material name clash",
    "Texture name clash",
    "Video name clash",
    "Gobo name clash",
    "Target node is not a child of this object",
    "Operation with a target of the entity would generate a cyclic graph",
    "Index out of range",
};

NZynNode::NZynNode(NZynObjectManager* manager, const char* name)
    : NZynTakeNodeContainer(manager, name, nullptr) {
    if (manager == nullptr) {
        // Without a manager, no sink takes an error that memory refuses an object: the node has its own.
        error = std::make_unique<NError>(ErrorTexts, ErrorCount);
    }
    properties = new NZynNodeProperties(this);
    properties->SetTakeNodeContainer(this);
    ResetTransformValues();
    // "Default" builds its curves and bindings when first reached; the handles made below only set the
    // defaults it keeps until then.
    CreateDeferredDefaultTakeNode(properties->GetPropertyCount());
    SetVisibility(true);
    SetShadingMode(ShadingHardShading);
    if (manager == nullptr) {
        EndDefaultTakeSetup();
        return;
    }
    // Every holder property is new, so none has a handle yet. The handles of the leading properties that are
    // not animatable (the declared ones: attaching their handles adds no channel) are made on first need;
    // the channels' handles are made now, since attaching them sets the take's curve defaults.
    const int count = properties->GetPropertyCount();
    int reserved = 0;
    while (reserved < count && !properties->GetProperty(reserved)->IsAnimatable()) {
        ++reserved;
    }
    if (!ReserveLeadingPropertyHandles(reserved)) {
        reserved = 0;
    }
    ReservePropertyHandles(count - reserved);
    // A channel without its handle would leave its take's defaults unset: the node is then short.
    const std::uint64_t refused = MemoryRefusalCount();
    for (int i = reserved; i < count; ++i) {
        NProperty* property = properties->GetProperty(i);
        NZynProperty* handle = manager->CreatePropertyHandle(property);
        if (handle == nullptr) {
            continue;
        }
        if (!AttachNewPropertyHandle(handle)) {
            // The node could not hold it: the handle goes back, and the node is short.
            manager->DestroyPropertyHandle(handle);
            NoteMemoryRefusal();
            continue;
        }
        handle->SetOwner(properties);
        if (property == properties->GetTranslationProperty()) {
            translationHandle = handle;
        } else if (property == properties->GetRotationProperty()) {
            rotationHandle = handle;
        } else if (property == properties->GetScalingProperty()) {
            scalingHandle = handle;
        } else if (property == properties->GetVisibilityProperty()) {
            visibilityHandle = handle;
        }
    }
    madeShort = MemoryRefusalCount() != refused;
    EndDefaultTakeSetup();
}

NZynNode::~NZynNode() {
    // A node deleted by its manager has given its handles back; one deleted otherwise leaves them listed,
    // made as they would have been.
    MakeReservedPropertyHandles();
    // A referrer may drop other records while it clears its slot: the list is read afresh each time.
    while (extras != nullptr && extras->linkReferences.GetCount() > 0) {
        NZynLinkReference record = extras->linkReferences.RemoveAt(0);
        if (record.object != nullptr) {
            record.object->ClearLinkSlot(this, record.kind, record.index, record.subIndex);
        }
    }
    // The parent and children forget this node now: a lock may keep the holder, and with it the connections
    // that would report the change, beyond this node's end.
    if (NZynNode* parent = GetParent()) {
        parent->HierarchyChanged();
    }
    for (int i = GetChildCount() - 1; i >= 0; --i) {
        if (NZynNode* child = GetChild(i)) {
            child->HierarchyChanged();
        }
    }
    delete limits;
    limits = nullptr;
    // The manager detaches the attribute before it destroys a node; an attribute deleted while attached is
    // not touched here.
    attribute = nullptr;
    // The holder may outlive this call when a lock defers its destroy: it must not reach the node then.
    NZynNodeProperties* holder = properties;
    properties = nullptr;
    holder->ClearOwner();
    holder->Destroy();
    while (extras != nullptr && extras->pendingChildNames.GetCount() > 0) {
        delete extras->pendingChildNames.RemoveLast();
    }
}

// ---- Named-object hooks ----

void NZynNode::PreDestroy() {
    properties->DisconnectAllObject();
}

void NZynNode::CollectProperties(NBlockArray<NProperty*>& list) {
    const int count = properties->GetPropertyCount();
    for (int i = 0; i < count; ++i) {
        list.Add(properties->GetProperty(i));
    }
    if (attribute != nullptr) {
        attribute->CollectProperties(list);
    }
}

NString NZynNode::GetTypeName() const {
    return attribute != nullptr ? attribute->GetTypeName() : NString("Null");
}

NStringList NZynNode::GetTypeFlags() const {
    if (attribute != nullptr) {
        return attribute->GetTypeFlags();
    }
    NStringList flags;
    flags.Add("Null");
    return flags;
}

void NZynNode::AddPropertyChannels(NZynProperty* handle) {
    AddHolderPropertyChannels(properties, handle);
}

void NZynNode::RemovePropertyChannels(NZynProperty* handle) {
    RemoveHolderPropertyChannels(properties, handle);
}

bool NZynNode::GetAnimationInterval(NTime& start, NTime& stop) {
    NTime first(9223372036854775807LL);
    NTime last(-9223372036854775807LL);
    bool found = false;
    // A walk that memory cut short has not seen every key: it answers no span.
    if (!VisitSubtree(this, true, [&](NZynNode* node) {
            found = node->NZynTakeNodeContainer::GetAnimationInterval(first, last) || found;
            return false;
        })) {
        return false;
    }
    if (found) {
        start = first < start ? first : start;
        stop = last > stop ? last : stop;
    }
    return found;
}

void NZynNode::CreateTakeNodeCurves(NZynTakeNode* take) {
    NFCurveNode* root = take != nullptr ? take->GetRootCurveNode() : nullptr;
    if (root == nullptr) {
        return;
    }
    const bool bind = NString(take->GetName()).CompareNoCase(DefaultTakeName) == 0;
    struct Channel {
        const char* name;
        const char* dataType;
        NProperty* property;
        double missing;
    };
    const Channel channels[3] = {
        {"T", "Lcl Translation", properties->GetTranslationProperty(), 0.0},
        {"R", "Lcl Rotation", properties->GetRotationProperty(), 0.0},
        {"S", "Lcl Scaling", properties->GetScalingProperty(), 1.0},
    };
    NFCurveNode* transform = NFCurveNode::Create("Transform", nullptr, NFCurveNode::LayerAdditive, 0);
    if (AddOrDestroy(root, transform)) {
        for (const Channel& channel : channels) {
            double values[3] = {channel.missing, channel.missing, channel.missing};
            if (channel.property != nullptr) {
                channel.property->GetValue(values, nullptr, NTime(0));
            }
            NFCurveNode* group = NFCurveNode::Create(channel.name, FindDataType(channel.dataType),
                                                     NFCurveNode::LayerAdditive, 0);
            if (!AddOrDestroy(transform, group)) {
                continue;
            }
            for (int axis = 0; axis < 3; ++axis) {
                NFCurveNode* leaf = NewCurveLeaf(AxisNames[axis], nullptr, NFCurveNode::LayerAdditive,
                                                 values[axis], AxisColors[axis]);
                if (AddOrDestroy(group, leaf) && bind && channel.property != nullptr) {
                    BindCurveToProperty(channel.property, axis, leaf->FCurveGet());
                }
            }
        }
    }
    NProperty* visibility = properties->GetVisibilityProperty();
    const float visibilityColor[3] = {0.75f, 0.0f, 0.0f};
    NFCurveNode* shown =
        NewCurveLeaf("Visibility", FindDataType("Visibility"), NFCurveNode::LayerAdditive,
                     visibility != nullptr ? visibility->GetAsDouble() : 1.0, visibilityColor);
    if (AddOrDestroy(root, shown) && bind && visibility != nullptr) {
        BindCurveToProperty(visibility, 0, shown->FCurveGet());
    }
    const int count = ChannelPropertyCount(properties->GetPropertyCount());
    for (int i = 0; i < count; ++i) {
        NProperty* property = properties->GetProperty(i);
        if (property->IsAnimatable() && !IsNodeChannelName(property->GetName())) {
            AddPropertyCurveNode(property, take);
        }
    }
    take->InvalidateChannelCache();
    if (attribute != nullptr && AddsAttributeChannels()) {
        attribute->AddChannels(take);
    }
}

// ---- Hierarchy ----

NPlug* NZynNode::GetNodeSubPlug() {
    return properties->GetOrCreateSubPlug(GetClassIdFilter(GetNodePropertiesClassId()));
}

NZynNode* NZynNode::GetParent() {
    NPlug* sub = GetNodeSubPlug();
    return sub != nullptr ? NZynNodeProperties::NodeOf(sub->GetDestination(0)) : nullptr;
}

bool NZynNode::IsSelfOrAncestor(NZynNode* node) {
    if (node == this) {
        return true;
    }
    if (node == nullptr || node->GetChildCount() == 0) {
        return false;
    }
    for (NZynNode* up = GetParent(); up != nullptr; up = up->GetParent()) {
        if (up == node) {
            return true;
        }
    }
    return false;
}

bool NZynNode::AddChild(NZynNode* child) {
    if (child == nullptr) {
        return false;
    }
    // A connection whose move memory cut short (a child list, the subtree's walk or its registry entries,
    // all noted) is no child: it is taken back, so that no node hangs under a parent without its place in
    // the scene.
    const std::uint64_t refused = MemoryRefusalCount();
    bool connecting = false;
    bool connected = false;
    try {
        if (IsSelfOrAncestor(child)) {
            if (MemoryRefusalCount() == refused) {
                GetError().SetLastErrorID(ErrorCyclicGraph);
                return false;
            }
        } else {
            if (NZynNode* parent = child->GetParent()) {
                parent->RemoveChild(child);
            }
            connecting = true;
            connected = properties->ConnectSrc(child->properties, 0);
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
    }
    if (MemoryRefusalCount() == refused) {
        return connected;
    }
    try {
        if (connecting && properties->IsConnectedSrc(child->properties)) {
            properties->DisconnectSrc(child->properties);
        }
    } catch (const std::bad_alloc&) {
        // Nothing more can be taken back; the refusal is noted already.
    }
    return false;
}

namespace {

// Raised by every connection change between nodes, in any scene; a kept subtree read at another value is read
// again. Starts above 0, the value of a subtree never read.
std::atomic<std::uint64_t> hierarchyGeneration{1};

} // namespace

void NZynNode::HierarchyChanged() {
    hierarchyKept = false;
    hierarchyGeneration.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// Whether the property pair has a connection to exchange: either side has a connection.
bool HasConnections(NProperty* a, NProperty* b) {
    return a->GetSourceCount() + a->GetDestinationCount() + b->GetSourceCount() + b->GetDestinationCount() >
           0;
}

// Tells the node of the holder plug (when it is one) that its connections changed.
void NoteHierarchyChanged(NPlug* holder) {
    if (NZynNode* node = NZynNodeProperties::NodeOf(holder)) {
        node->HierarchyChanged();
    }
}

} // namespace

bool NZynNode::PrepareContentExchange(NZynNode& a, NZynNode& b) {
    if (a.properties == nullptr || b.properties == nullptr || a.GetNodeSubPlug() == nullptr ||
        b.GetNodeSubPlug() == nullptr ||
        a.properties->GetPropertyCount() != b.properties->GetPropertyCount() ||
        !NPlug::PrepareConnectionExchange(*a.properties, *b.properties)) {
        return false;
    }
    for (int i = 0; i < a.properties->GetPropertyCount(); ++i) {
        NProperty* propertyA = a.properties->GetProperty(i);
        NProperty* propertyB = b.properties->GetProperty(i);
        if (propertyA == nullptr || propertyB == nullptr) {
            return false;
        }
        if (HasConnections(propertyA, propertyB) &&
            !NPlug::PrepareConnectionExchange(*propertyA, *propertyB)) {
            return false;
        }
    }
    return true;
}

void NZynNode::ExchangeContent(NZynNode& a, NZynNode& b) noexcept {
    NPlug::ExchangeConnections(*a.properties, *b.properties);
    for (int i = 0; i < a.properties->GetPropertyCount(); ++i) {
        NProperty* propertyA = a.properties->GetProperty(i);
        NProperty* propertyB = b.properties->GetProperty(i);
        if (HasConnections(propertyA, propertyB)) {
            NPlug::ExchangeConnections(*propertyA, *propertyB);
        }
    }
    // Both nodes and every node now connected to either read their parent and children again.
    for (NZynNodeProperties* holder : {a.properties, b.properties}) {
        NoteHierarchyChanged(holder);
        for (int i = 0; i < holder->GetSourceCount() + holder->GetDestinationCount(); ++i) {
            NoteHierarchyChanged(i < holder->GetSourceCount()
                                     ? holder->GetSource(i)
                                     : holder->GetDestination(i - holder->GetSourceCount()));
        }
    }
}

NZynKeptSubtree& NZynNode::ReadKeptSubtree(NZynKeptSubtree& spare) {
    const std::uint64_t generation = hierarchyGeneration.load(std::memory_order_relaxed);
    if (keptSubtree == nullptr) {
        // A cache: without it the subtree is read into the caller's spare record, the same, so a refusal
        // is not noted.
        keptSubtree.reset(new (std::nothrow) NZynKeptSubtree());
    }
    NZynKeptSubtree* kept = keptSubtree.get();
    if (kept == nullptr) {
        // Without memory for a record of its own, the node reads its subtree into the caller's spare one.
        kept = &spare;
    } else if (kept->generation == generation) {
        return *kept;
    }
    kept->nodes.clear();
    std::vector<std::pair<NZynNode*, NZynNode*>> stack{{this, GetKeptParent()}};
    while (!stack.empty()) {
        const std::pair<NZynNode*, NZynNode*> entry = stack.back();
        stack.pop_back();
        kept->nodes.push_back(entry);
        const std::vector<NZynNode*>& children = entry.first->GetKeptChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            stack.emplace_back(*it, entry.first);
        }
    }
    kept->byAddress.clear();
    if (kept == keptSubtree.get()) {
        kept->generation = generation;
    }
    return *kept;
}

const std::vector<std::pair<NZynNode*, NZynNode*>>& NZynNode::GetKeptSubtree(NZynKeptSubtree& spare) {
    return ReadKeptSubtree(spare).nodes;
}

const std::vector<NZynNode*>& NZynNode::GetKeptSubtreeByAddress(NZynKeptSubtree& spare) {
    NZynKeptSubtree& kept = ReadKeptSubtree(spare);
    if (kept.byAddress.size() != kept.nodes.size()) {
        kept.byAddress.clear();
        kept.byAddress.reserve(kept.nodes.size());
        for (const auto& entry : kept.nodes) {
            kept.byAddress.push_back(entry.first);
        }
        std::sort(kept.byAddress.begin(), kept.byAddress.end(), std::less<NZynNode*>());
    }
    return kept.byAddress;
}

bool NZynNode::KeepHierarchy() noexcept {
    keptParent = GetParent();
    keptChildren.clear();
    const int count = GetChildCount();
    // Room for every child first: the pushes below then allocate nothing and throw nothing.
    try {
        keptChildren.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        // The parent is read; the children are not kept, and the next call reads them again.
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (NZynNode* child = GetChild(i)) {
            keptChildren.push_back(child);
        }
    }
    hierarchyKept = true;
    return true;
}

const std::vector<NZynNode*>& NZynNode::NoKeptChildren() noexcept {
    NoteMemoryRefusal();
    static const std::vector<NZynNode*> none;
    return none;
}

NZynNode* NZynNode::RemoveChild(NZynNode* child) {
    if (child == nullptr) {
        return nullptr;
    }
    properties->DisconnectSrc(child->properties);
    return child;
}

int NZynNode::GetChildCount() {
    NPlug* sub = GetNodeSubPlug();
    return sub != nullptr ? sub->GetSourceCount() : 0;
}

NZynNode* NZynNode::GetChild(int index) {
    NPlug* sub = GetNodeSubPlug();
    return sub != nullptr ? NZynNodeProperties::NodeOf(sub->GetSource(index)) : nullptr;
}

NZynNode* NZynNode::FindChild(const char* name, bool recursive, bool useInitialName) {
    NString full;
    try {
        full = MakePrefixedName(NodePrefix, name);
    } catch (const std::bad_alloc&) {
        full.Assign(-1, nullptr);
    }
    if (!full.IsValid()) {
        NoteMemoryRefusal();
        return nullptr;
    }
    auto matches = [&](NZynNode* node) {
        return std::strcmp(useInitialName ? node->GetInitialName() : node->GetName(), full) == 0;
    };
    if (!recursive) {
        for (int i = 0; i < GetChildCount(); ++i) {
            NZynNode* child = GetChild(i);
            if (child != nullptr && matches(child)) {
                return child;
            }
        }
        return nullptr;
    }
    // Depth first in child order: a child's subtree is searched before the next child. A search that memory
    // cut short finds nothing (the refusal noted).
    NZynNode* found = nullptr;
    const bool whole = VisitSubtree(this, false, [&](NZynNode* node) {
        found = matches(node) ? node : nullptr;
        return found != nullptr;
    });
    return whole ? found : nullptr;
}

// ---- Targets ----

bool NZynNode::SetLinkTarget(NPropertyObjectList& link, NZynNode* target) {
    if (target == nullptr) {
        return false;
    }
    if (link.IndexOf(target->properties) >= 0) {
        return true;
    }
    return link.Add(target->properties);
}

NZynNode* NZynNode::GetLinkTarget(NPropertyObjectList& link) {
    const int count = link.GetCount();
    for (int i = 0; i < count; ++i) {
        if (NZynNode* node = NZynNodeProperties::NodeOf(link.GetObject(i))) {
            return node;
        }
    }
    return nullptr;
}

bool NZynNode::SetTarget(NZynNode* target) {
    return SetLinkTarget(properties->lookAtProperty, target);
}

NZynNode* NZynNode::GetTarget() {
    return GetLinkTarget(properties->lookAtProperty);
}

bool NZynNode::SetUpVectorTarget(NZynNode* target) {
    return SetLinkTarget(properties->upVectorProperty, target);
}

NZynNode* NZynNode::GetUpVectorTarget() {
    return GetLinkTarget(properties->upVectorProperty);
}

// ---- Attribute ----

NZynNodeAttribute* NZynNode::SetNodeAttribute(NZynNodeAttribute* newAttribute) {
    if (newAttribute == attribute) {
        return nullptr;
    }
    NZynNodeAttribute* previous = attribute;
    // A deferred "Default" stays so while the attributes add or remove no channel; one built meanwhile gets
    // the new attribute's channels from its AddChannels only.
    SetAttachingAttribute(true);
    attribute = newAttribute;
    if (previous != nullptr) {
        previous->DetachFromNode();
    }
    if (newAttribute != nullptr) {
        NZynNode* holder = newAttribute->GetNode();
        if (holder != nullptr && holder != this) {
            holder->SetNodeAttribute(nullptr);
        }
        const std::uint64_t refused = MemoryRefusalCount();
        newAttribute->AttachToNode(this);
        // An attribute whose channels a take lacks would animate nothing there.
        if (MemoryRefusalCount() != refused) {
            attribute = nullptr;
            newAttribute->DetachFromNode();
        }
    }
    SetAttachingAttribute(false);
    UpdateLayerAndTakeFlags();
    return previous;
}

NZynNodeAttribute* NZynNode::GetNodeAttributeOfType(int type) const {
    return attribute != nullptr && attribute->GetAttributeType() == type ? attribute : nullptr;
}

void NZynNode::UpdateLayerAndTakeFlags() {
    // IK and FK effectors are multi-layer; lights, cameras and optical markers single-take.
    multiLayer = false;
    const int type = attribute != nullptr ? attribute->GetAttributeType() : -1;
    multiTake = type == AttributeTypeLight || type == AttributeTypeCamera ? 0 : 1;
    // Only a real marker knows its marker type; other classes may report the marker code.
    if (const auto* marker = type == AttributeTypeMarker ? dynamic_cast<NZynMarker*>(attribute) : nullptr) {
        const int markerType = marker->GetMarkerType();
        multiLayer = markerType == NZynMarker::MarkerIKEffector || markerType == NZynMarker::MarkerFKEffector;
        multiTake = markerType == NZynMarker::MarkerOptical ? 0 : 1;
    }
}

// ---- Display and default values ----

NProperty* NZynNode::FindProperty(const char* name) {
    return properties->FindProperty(name);
}

void NZynNode::SetVisibility(bool visible) {
    properties->show.Set(visible);
    if (NProperty* visibility = properties->GetVisibilityProperty()) {
        visibility->SetFromDouble(visible ? 1.0 : 0.0);
    }
}

bool NZynNode::GetVisibility() {
    NProperty* visibility = properties->GetVisibilityProperty();
    return visibility != nullptr && visibility->GetAsDouble() != 0.0;
}

void NZynNode::SetDefaultVisibility(double value) {
    if (visibilityHandle != nullptr) {
        visibilityHandle->Set(value);
    }
}

double NZynNode::GetDefaultVisibility() const {
    double value = 1.0;
    if (visibilityHandle != nullptr) {
        visibilityHandle->Get(value);
    }
    return value;
}

void NZynNode::SetDefaultT(const NZynVector4& value) {
    if (translationHandle != nullptr) {
        translationHandle->Set(value[0], value[1], value[2]);
    }
}

void NZynNode::GetDefaultT(NZynVector4& value) const {
    if (translationHandle != nullptr) {
        translationHandle->Get(value[0], value[1], value[2]);
    }
}

void NZynNode::SetDefaultR(const NZynVector4& value) {
    if (rotationHandle != nullptr) {
        rotationHandle->Set(value[0], value[1], value[2]);
    }
}

void NZynNode::GetDefaultR(NZynVector4& value) const {
    if (rotationHandle != nullptr) {
        rotationHandle->Get(value[0], value[1], value[2]);
    }
}

void NZynNode::SetDefaultS(const NZynVector4& value) {
    if (scalingHandle != nullptr) {
        scalingHandle->Set(value[0], value[1], value[2]);
    }
}

void NZynNode::GetDefaultS(NZynVector4& value) const {
    if (scalingHandle != nullptr) {
        scalingHandle->Get(value[0], value[1], value[2]);
    }
}

void NZynNode::SetInheritType(int value) {
    properties->inheritType.SetFromInt(value);
}

void NZynNode::GetInheritType(int& value) {
    value = properties->inheritType.GetAsInt();
}

void NZynNode::SetQuaternionInterpolate(bool value) {
    properties->quaternionInterpolate.Set(value);
}

bool NZynNode::GetQuaternionInterpolate() {
    return properties->quaternionInterpolate.Get();
}

void NZynNode::SetRotationStiffness(const NZynVector4& value) {
    properties->rotationStiffnessX.Set(value[0]);
    properties->rotationStiffnessY.Set(value[1]);
    properties->rotationStiffnessZ.Set(value[2]);
}

NZynVector4 NZynNode::GetRotationStiffness() {
    return NZynVector4(properties->rotationStiffnessX.Get(), properties->rotationStiffnessY.Get(),
                       properties->rotationStiffnessZ.Get(), 1.0);
}

void NZynNode::SetMark(bool value, bool recursive) {
    if (!recursive) {
        mark = value;
        return;
    }
    // A walk that memory cut short leaves the rest unmarked, the refusal noted.
    VisitSubtree(this, true, [value](NZynNode* node) {
        node->mark = value;
        return false;
    });
}

bool NZynNode::GetMark(bool recursive) {
    if (!recursive) {
        return mark;
    }
    // A walk that memory cut short answers false, the refusal noted.
    bool marked = false;
    VisitSubtree(this, true, [&marked](NZynNode* node) {
        marked = node->mark;
        return marked;
    });
    return marked;
}

const NError& NZynNode::DefaultError() {
    static const NError fresh(ErrorTexts, ErrorCount);
    return fresh;
}

NError* NZynNode::GetOwnerError() const {
    if (error == nullptr) {
        error.reset(NewOrNoteRefusal<NError>(ErrorTexts, ErrorCount));
    }
    return error.get();
}

NError& NZynNode::GetError() {
    if (NError* own = GetOwnerError()) {
        return *own;
    }
    // Without memory for one, the error goes to the manager's sink (a node without a manager made its own).
    return GetObjectManager()->NodeErrorSink();
}

NZynNodeLimits* NZynNode::GetLimits() const {
    if (limits == nullptr) {
        NZynNode* self = const_cast<NZynNode*>(this);
        limits = NewOrNoteRefusal<NZynNodeLimits>(self);
        if (limits == nullptr) {
            thread_local std::optional<NZynNodeLimits> scratch;
            static_assert(std::is_trivially_destructible_v<decltype(scratch)>);
            scratch.emplace(self);
            return &*scratch;
        }
    }
    return limits;
}

const NZynNodeExtras& NZynNode::DefaultExtras() {
    static const NZynNodeExtras empty;
    return empty;
}

NZynNodeExtras* NZynNode::Extras() {
    if (extras == nullptr) {
        extras.reset(NewOrNoteRefusal<NZynNodeExtras>());
    }
    return extras.get();
}

namespace {

// Bit for bit, so that a negative zero written is one read back.
bool SameBits(const NZynVector4& a, const NZynVector4& b) {
    return std::memcmp(&a, &b, sizeof(NZynVector4)) == 0;
}

// Where a write that cannot be kept goes: a scratch value that nothing reads.
NZynVector4& ScratchRotation() {
    thread_local NZynVector4 scratch;
    static_assert(std::is_trivially_destructible_v<decltype(scratch)>);
    return scratch;
}

} // namespace

void NZynNode::SetPostTargetRotation(const NZynVector4& value) {
    // Zero rotations are what a node without extras reads: writing them makes none.
    if (extras == nullptr && SameBits(value, DefaultExtras().postTargetRotation)) {
        return;
    }
    NZynNodeExtras* own = Extras();
    (own != nullptr ? own->postTargetRotation : ScratchRotation()) = value;
}

void NZynNode::SetUpTargetRotation(const NZynVector4& value) {
    if (extras == nullptr && SameBits(value, DefaultExtras().upTargetRotation)) {
        return;
    }
    NZynNodeExtras* own = Extras();
    (own != nullptr ? own->upTargetRotation : ScratchRotation()) = value;
}

void NZynNode::AddPendingChildName(const char* name) {
    NZynNodeExtras* own = Extras();
    if (own == nullptr) {
        return;
    }
    NString* copy = NewOrNoteRefusal<NString>(name != nullptr ? name : "");
    if (copy != nullptr && own->pendingChildNames.Add(copy) < 0) {
        delete copy;
    }
}

const char* NZynNode::GetPendingChildName(int index) const {
    const NBlockArray<NString*>& names = ReadExtras().pendingChildNames;
    return names.IsValidIndex(index) ? names[index]->Buffer() : nullptr;
}

// ---- Transform values ----

void NZynNode::ResetTransformValues() {
    NZynNodeProperties& p = *properties;
    const NZynVector4 zero(0.0, 0.0, 0.0, 1.0);
    for (NTypedProperty<NZynVector4>* vector :
         {&p.rotationOffset, &p.rotationPivot, &p.rotationPivotUpdateOffset, &p.scalingOffset,
          &p.scalingPivot, &p.scalingPivotUpdateOffset, &p.translationMin, &p.translationMax, &p.preRotation,
          &p.postRotation, &p.rotationMin, &p.rotationMax, &p.scalingMin, &p.scalingMax,
          &p.geometricTranslation, &p.geometricRotation}) {
        vector->Set(zero);
    }
    p.geometricScaling.Set(NZynVector4(1.0, 1.0, 1.0, 1.0));
    for (NTypedProperty<bool>* flag :
         {&p.translationActive,     &p.rotationActive,  &p.scalingActive,   &p.rotationSpaceForLimitOnly,
          &p.quaternionInterpolate, &p.translationMinX, &p.translationMinY, &p.translationMinZ,
          &p.translationMaxX,       &p.translationMaxY, &p.translationMaxZ, &p.rotationMinX,
          &p.rotationMinY,          &p.rotationMinZ,    &p.rotationMaxX,    &p.rotationMaxY,
          &p.rotationMaxZ,          &p.scalingMinX,     &p.scalingMinY,     &p.scalingMinZ,
          &p.scalingMaxX,           &p.scalingMaxY,     &p.scalingMaxZ}) {
        flag->Set(false);
    }
    p.rotationOrder.Set(RotationOrderEulerXYZ);
    p.inheritType.Set(InheritTypeRrSs);
    for (NTypedProperty<double>* value :
         {&p.axisLen, &p.rotationStiffnessX, &p.rotationStiffnessY, &p.rotationStiffnessZ}) {
        value->Set(0.0);
    }
    p.ResetPivotSets();
}

// ---- Link references ----

bool NZynNode::GetLinkReference(int position, NZynLinkReferrer** object, int* kind, int* index,
                                int* subIndex) const {
    const NBlockArray<NZynLinkReference>& linkReferences = ReadExtras().linkReferences;
    if (!linkReferences.IsValidIndex(position) || object == nullptr || kind == nullptr || index == nullptr ||
        subIndex == nullptr) {
        return false;
    }
    const NZynLinkReference& record = linkReferences[position];
    *object = record.object;
    *kind = record.kind;
    *index = record.index;
    *subIndex = record.subIndex;
    return true;
}

int NZynNode::FindLinkReference(NZynLinkReferrer* object, int kind, int index, int subIndex) const {
    if (object == nullptr) {
        return -1;
    }
    return ReadExtras().linkReferences.Find(NZynLinkReference{object, kind, index, subIndex});
}

int NZynNode::AddLinkReference(NZynLinkReferrer* object, int kind, int index, int subIndex) {
    NZynNodeExtras* own = Extras();
    return own != nullptr ? own->linkReferences.Add(NZynLinkReference{object, kind, index, subIndex}) : -1;
}

int NZynNode::RemoveLinkReference(NZynLinkReferrer* object, int kind, int index, int subIndex) {
    if (extras == nullptr) {
        return -1;
    }
    const int position = extras->linkReferences.Find(NZynLinkReference{object, kind, index, subIndex});
    if (position >= 0) {
        extras->linkReferences.RemoveAt(position);
    }
    return position;
}

void NZynNode::ForgetPropertyHandle(NZynProperty* handle) {
    if (!NZynNamedObject::ForgetPropertyHandle(handle)) {
        return;
    }
    for (NZynProperty** kept : {&translationHandle, &rotationHandle, &scalingHandle, &visibilityHandle}) {
        if (*kept == handle) {
            *kept = nullptr;
        }
    }
}

// ---- Scene registry ----

}  // namespace zyn
