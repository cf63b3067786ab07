// Take-node containers: takes, property channels and the bindings between "Default" curves and properties.
#include "scene/takenodecontainer.h"

#include "animation/fcurve.h"
#include "animation/fcurvenode.h"
#include "animation/fcurvenodesnapshot.h"
#include "foundation/memoryrefusal.h"
#include "objectmodel/datatype.h"
#include "objectmodel/property.h"
#include "objectmodel/propertyhandle.h"
#include "scene/curvedefault.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace zyn {

namespace {

constexpr const char* ComponentNames[] = {"X", "Y", "Z", "toto"};
constexpr int MaxComponents = 4;
// The largest value a bound curve writes into a property with a data type.
constexpr int MaxBoundValueBytes = 32;

bool IsTransformChannelName(const char* name) {
    return std::strcmp(name, "Lcl Translation") == 0 || std::strcmp(name, "Lcl Rotation") == 0 ||
           std::strcmp(name, "Lcl Scaling") == 0;
}

bool IsVectorHandle(const NZynProperty* handle) {
    int kind = handle->GetPropertyType();
    return kind == PropertyKindVector || kind == PropertyKindColor;
}

// The number of doubles a value type is stored as; 0 for the types not read as doubles.
int DoubleCountOfValueType(int valueType) {
    switch (valueType) {
    case ValueTypeVector3D:
    case ValueTypeColorRGB:
        return 3;
    case ValueTypeVector4D:
    case ValueTypeColorRGBA:
        return 4;
    default:
        return 0;
    }
}

bool IsScalarValueType(int valueType) {
    return valueType == ValueTypeInt || valueType == ValueTypeBool || valueType == ValueTypeEnum ||
           valueType == ValueTypeFloat || valueType == ValueTypeDouble;
}

// The components of a property's channel: its data type's count, below 2 meaning scalar (1); without a data
// type, 3 or 4 for the vector and colour value types, else 1.
int ComponentCount(const NProperty* property) {
    if (const NDataType* type = property->GetDataType()) {
        int count = type->GetComponentCount();
        return count < 2 ? 1 : count;
    }
    int doubles = DoubleCountOfValueType(property->GetValueType());
    return doubles > 0 ? doubles : 1;
}

// Room for any value read as doubles.
struct ValueBuffer {
    alignas(16) double values[8] = {};
};

NFCurveNode* NewChannelNode(const char* name) {
    return NFCurveNode::Create(name, nullptr, NFCurveNode::LayerAdditive, 0);
}

// Gives the node a new curve when it has none; false when memory is refused.
bool EnsureCurve(NFCurveNode* node) {
    if (node->FCurveGet() != nullptr) {
        return true;
    }
    NFCurve* curve = NFCurve::Create();
    if (curve == nullptr) {
        return false;
    }
    node->FCurveSet(curve, true);
    return true;
}

// Appends a new child with that name and a curve; null when memory is refused.
NFCurveNode* AddCurveChild(NFCurveNode* node, const char* name) {
    NFCurveNode* child = NewChannelNode(name);
    if (child == nullptr) {
        return nullptr;
    }
    if (!EnsureCurve(child) || node->AddChild(child) < 0) {
        NFCurveNode::Destroy(child);
        return nullptr;
    }
    return child;
}

// The names of the nodes from below the root down to the node holding the curve; false when no node of the
// tree holds it.
bool FindCurvePath(const NFCurveNode* node, const NFCurve* curve, std::vector<NString>& path) {
    for (int i = 0; i < node->GetChildCount(); ++i) {
        const NFCurveNode* child = node->GetChild(i);
        if (child == nullptr) {
            continue;
        }
        path.emplace_back(child->GetName());
        if (child->FCurveGet() == curve || FindCurvePath(child, curve, path)) {
            return true;
        }
        path.pop_back();
    }
    return false;
}

// The node at exactly that path of names (compared without case), level by level.
NFCurveNode* FollowPath(NFCurveNode* node, const std::vector<NString>& path) {
    for (const NString& name : path) {
        if (node == nullptr) {
            return nullptr;
        }
        node = node->GetChild(node->IndexOfName(name));
    }
    return node;
}

} // namespace

// The record of the last plain node's "Default" tree, which the next node of the same manager with the same
// key shares: nodes given a take one after another mostly have the same tree. The record is reference
// counted.
struct NZynSharedDeferredTake {
    // What the tree of a never-reached plain node's "Default" depends on: the leading properties it covers
    // (name, whether animatable, value and data type) and the defaults kept for it.
    struct Key {
        struct Channel {
            std::string name;
            bool animatable;
            int valueType;
            const NDataType* dataType;
            bool operator==(const Channel&) const = default;
        };
        std::vector<Channel> properties;
        std::vector<float> defaults;
        bool operator==(const Key&) const = default;
    };
    Key key;
    const NFCurveNodeSnapshot* record = nullptr;
    ~NZynSharedDeferredTake() { NFCurveNodeSnapshot::Release(record); }
};

namespace {
using DeferredTreeKey = NZynSharedDeferredTake::Key;
} // namespace

void DestroySharedDeferredTake(NZynSharedDeferredTake* shared) {
    delete shared;
}

NZynTakeNodeContainer::NZynTakeNodeContainer(NZynObjectManager* manager, const char* name, NError* ownerError)
    : NZynNamedObject(manager, name), ownerError(ownerError) {}

NZynTakeNodeContainer::~NZynTakeNodeContainer() {
    // A deferred tree is never built now: the derived object and its properties are gone.
    for (int t = 0; t < takes.GetCount(); ++t) {
        takes[t]->maker = nullptr;
    }
    delete[] deferredDefaults;
    // The derived object has destroyed its properties by now: no binding may write into one. The bindings
    // forget this container first, so that a bound curve destroyed with the takes below only tells its
    // binding it is gone (rather than each curve being visited twice); a bound curve that outlives the takes
    // is unbound after them.
    const int count = bindings.GetCount();
    for (int i = 0; i < count; ++i) {
        if (NZynCurveBinding* binding = bindings[i]) {
            binding->container = nullptr;
        }
    }
    DeleteTakeNodes();
    for (int i = count - 1; i >= 0; --i) {
        NZynCurveBinding* binding = bindings[i];
        if (binding != nullptr && binding->curve != nullptr) {
            binding->curve->RemoveCallback(&NZynTakeNodeContainer::OnBoundCurveChanged, binding);
        }
        delete binding;
    }
    bindings.Clear();
    currentIndex = -1;
}

void NZynTakeNodeContainer::ReportError(const char* text) {
    if (NError* error = GetOwnerError()) {
        error->SetLastError(0, text);
    }
}

void NZynTakeNodeContainer::DeleteTakeNodes() {
    while (takes.GetCount() > 0) {
        delete takes.RemoveLast();
    }
}

NZynTakeNodeContainer& NZynTakeNodeContainer::operator=(const NZynTakeNodeContainer& other) {
    if (&other == this) {
        return *this;
    }
    PreparedTakeCopy prepared;
    if (PrepareTakeCopy(other, prepared)) {
        CommitTakeCopy(other, prepared);
    }
    return *this;
}

NZynTakeNodeContainer::PreparedTakeCopy::~PreparedTakeCopy() {
    while (copies.GetCount() > 0) {
        delete copies.RemoveLast();
    }
}

bool NZynTakeNodeContainer::PrepareTakeCopy(const NZynTakeNodeContainer& other, PreparedTakeCopy& prepared) {
    // Both sides as built: this side's bindings move to the new "Default", the other's takes are copied.
    MakeDefaultTakeTree();
    other.MakeDefaultTakeTree();
    // A copy memory cuts short (noted) is no copy: this side then stays as it was.
    const std::uint64_t refusedBefore = MemoryRefusalCount();
    bool whole = true;
    try {
        whole = CollectRebindings(prepared);
        // A pair memory cut short has no names to give.
        prepared.copiesName = other.GetObjectKind() == GetObjectKind() && other.GetObjectName().IsValid();
        if (prepared.copiesName) {
            prepared.name = other.GetObjectName();
            whole = whole && prepared.name.IsValid();
        }
        for (int i = 0; whole && i < other.takes.GetCount(); ++i) {
            NZynTakeNode* copy = new (std::nothrow) NZynTakeNode(*other.takes[i]);
            if (copy == nullptr || prepared.copies.Add(copy) < 0) {
                delete copy;
                whole = false;
            }
        }
    } catch (const std::bad_alloc&) {
        whole = false;
    }
    if (whole && MemoryRefusalCount() == refusedBefore) {
        return true;
    }
    if (MemoryRefusalCount() == refusedBefore) {
        NoteMemoryRefusal();
    }
    return false;
}

bool NZynTakeNodeContainer::CollectRebindings(PreparedTakeCopy& prepared) {
    // Bindings to curves of the takes about to go: where each curve sat, to bind again after the copy.
    prepared.rebindings.clear();
    try {
        for (int i = 0; i < bindings.GetCount(); ++i) {
            NZynCurveBinding* binding = bindings[i];
            if (binding == nullptr) {
                continue;
            }
            for (int t = 0; t < takes.GetCount(); ++t) {
                std::vector<NString> path;
                if (takes[t]->GetRootCurveNode() != nullptr &&
                    FindCurvePath(takes[t]->GetRootCurveNode(), binding->curve, path)) {
                    prepared.rebindings.push_back({binding->property, binding->component, std::move(path)});
                    break;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
    return true;
}

void NZynTakeNodeContainer::CommitTakeCopy(const NZynTakeNodeContainer& other, PreparedTakeCopy& prepared) {
    if (prepared.copiesName) {
        TakeNames(std::move(prepared.name));
    }
    // The curves die with their takes, and their bindings with them.
    DeleteTakeNodes();
    takes = std::move(prepared.copies);
    currentIndex = other.currentIndex;

    NZynTakeNode* defaultTake = GetDefaultTakeNode();
    if (defaultTake == nullptr) {
        return;
    }
    for (const PreparedTakeCopy::Rebinding& rebinding : prepared.rebindings) {
        NFCurveNode* node = FollowPath(defaultTake->GetRootCurveNode(), rebinding.path);
        NFCurve* curve = node != nullptr ? node->FCurveGet() : nullptr;
        if (curve == nullptr) {
            continue;
        }
        BindCurveToProperty(rebinding.property, rebinding.component, curve);
        WriteBoundValue(rebinding.property, rebinding.component, curve->GetValue());
    }
}

// ---- Takes ----

NZynTakeNode* NZynTakeNodeContainer::CreateDefaultTakeNode() {
    NZynTakeNode* take = AddTakeNode(DefaultTakeName);
    if (take != nullptr) {
        currentIndex = 0;
    }
    return take;
}

NZynTakeNode* NZynTakeNodeContainer::CreateDeferredDefaultTakeNode(int propertyCount) {
    if (takes.GetCount() > 0) {
        return CreateDefaultTakeNode();
    }
    NZynTakeNode* take = new (std::nothrow) NZynTakeNode(DefaultTakeName, this);
    if (take == nullptr || takes.Add(take) < 0) {
        delete take;
        return nullptr;
    }
    deferredPropertyCount = propertyCount;
    NObject* holder = GetProperties();
    int values = 0;
    for (int i = 0; holder != nullptr && i < propertyCount; ++i) {
        const NProperty* property = holder->GetProperty(i);
        if (property != nullptr && property->IsAnimatable() && ComponentCount(property) <= MaxComponents) {
            values += ComponentCount(property);
        }
    }
    // Without room for the defaults the tree is built now.
    deferredDefaults = new (std::nothrow) float[values > 0 ? values : 1];
    if (deferredDefaults == nullptr) {
        take->maker = nullptr;
        delete takes.RemoveLast();
        return CreateDefaultTakeNode();
    }
    SyncDeferredDefaults(nullptr);
    settingUpDefault = true;
    currentIndex = 0;
    return take;
}

NProperty* NZynTakeNodeContainer::SyncDeferredDefaults(const NProperty* only, NFCurveNode* toTree) {
    // Pending copies take the defaults of the time they were made.
    if (toTree == nullptr) {
        RecordPendingCopies();
    }
    NObject* holder = GetProperties();
    NProperty* unfit = nullptr;
    float* value = deferredDefaults;
    for (int i = 0; holder != nullptr && value != nullptr && i < deferredPropertyCount; ++i) {
        NProperty* property = holder->GetProperty(i);
        if (property == nullptr || !property->IsAnimatable() || ComponentCount(property) > MaxComponents) {
            continue;
        }
        const int count = ComponentCount(property);
        const int doubles = DoubleCountOfValueType(property->GetValueType());
        // As SetCurveDefaultsFromProperty: the components of a vector into the children, else one value.
        const bool vector = (count == 3 || count == 4) && doubles > 0;
        if (toTree != nullptr) {
            NFCurveNode* node = toTree->Find(ChannelNameOf(property->GetName()));
            for (int c = 0; node != nullptr && c < (vector ? count : 1); ++c) {
                NFCurveNode* target = vector ? node->GetChild(c) : node;
                if (target != nullptr && target->FCurveGet() != nullptr && (!vector || c < doubles)) {
                    SetCurveDefaultSilently(target->FCurveGet(), value[c]);
                }
            }
        } else if (only == nullptr || only == property) {
            if (vector) {
                ValueBuffer buffer;
                property->GetValue(buffer.values, nullptr, NTime(0));
                for (int c = 0; c < count; ++c) {
                    const double component = c < doubles ? buffer.values[c] : 0.0;
                    if (unfit == nullptr && !FitsCurveValue(component)) {
                        unfit = property;
                    }
                    value[c] = ToCurveValue(component);
                }
            } else {
                const double single = property->GetAsDouble();
                if (unfit == nullptr && !FitsCurveValue(single)) {
                    unfit = property;
                }
                value[0] = ToCurveValue(single);
            }
        }
        value += count;
    }
    return unfit;
}

void NZynTakeNodeContainer::MakeDefaultTakeTree() const {
    if (IsDefaultDeferred()) {
        takes[0]->GetRootCurveNode();
    }
}

bool NZynTakeNodeContainer::DroppedShortTree(NZynTakeNode* take, std::uint64_t refusedBefore) {
    if (MemoryRefusalCount() == refusedBefore) {
        return false;
    }
    UnbindAllCurves();
    take->DropTree();
    return true;
}

bool NZynTakeNodeContainer::BuildDeferredTree(NZynTakeNode* take) {
    const std::uint64_t refused = MemoryRefusalCount();
    const bool wasSettingUp = settingUpDefault;
    settingUpDefault = false;
    buildingDeferred = true;
    CreateTakeNodeCurves(take);
    buildingDeferred = false;
    if (DroppedShortTree(take, refused)) {
        settingUpDefault = wasSettingUp;
        return false;
    }
    SyncDeferredDefaults(nullptr, take->GetRootCurveNode());
    delete[] deferredDefaults;
    deferredDefaults = nullptr;
    return true;
}

namespace {

// The key of the tree deferred over the first count properties of the holder, with its kept defaults.
DeferredTreeKey DeferredTreeKeyOf(NObject* holder, int deferredPropertyCount, const float* deferredDefaults) {
    DeferredTreeKey key;
    int values = 0;
    for (int i = 0; i < deferredPropertyCount; ++i) {
        const NProperty* property = holder->GetProperty(i);
        if (property == nullptr) {
            key.properties.push_back({"", false, 0, nullptr});
            continue;
        }
        const bool animatable = property->IsAnimatable();
        key.properties.push_back({property->GetName() != nullptr ? property->GetName() : "", animatable,
                                  property->GetValueType(), property->GetDataType()});
        if (animatable && ComponentCount(property) <= MaxComponents) {
            values += ComponentCount(property);
        }
    }
    key.defaults.assign(deferredDefaults, deferredDefaults + values);
    return key;
}

bool MatchesDeferredTree(const DeferredTreeKey& key, NObject* holder, int deferredPropertyCount,
                         const float* deferredDefaults) {
    if (static_cast<int>(key.properties.size()) != deferredPropertyCount) {
        return false;
    }
    int values = 0;
    for (int i = 0; i < deferredPropertyCount; ++i) {
        const NProperty* property = holder->GetProperty(i);
        const DeferredTreeKey::Channel& channel = key.properties[static_cast<std::size_t>(i)];
        if (property == nullptr) {
            if (!channel.name.empty() || channel.animatable || channel.dataType != nullptr) {
                return false;
            }
            continue;
        }
        const char* name = property->GetName() != nullptr ? property->GetName() : "";
        const bool animatable = property->IsAnimatable();
        if (channel.animatable != animatable || channel.valueType != property->GetValueType() ||
            channel.dataType != property->GetDataType() || channel.name != name) {
            return false;
        }
        if (animatable && ComponentCount(property) <= MaxComponents) {
            values += ComponentCount(property);
        }
    }
    return static_cast<std::size_t>(values) == key.defaults.size() &&
           (values == 0 || std::memcmp(key.defaults.data(), deferredDefaults, sizeof(float) * values) == 0);
}

} // namespace

void NZynTakeNodeContainer::KeepSharedDeferredTake(NZynSharedDeferredTake*& shared,
                                                   const NZynTakeNode* take) {
    if (take->pending == nullptr) {
        return;
    }
    // Only a cache: without memory for it the next node builds a tree of its own, the same.
    try {
        // The key first: a record kept under another tree's key would be shared with the wrong nodes.
        DeferredTreeKey key = DeferredTreeKeyOf(GetProperties(), deferredPropertyCount, deferredDefaults);
        if (shared == nullptr) {
            shared = new NZynSharedDeferredTake;
        }
        NFCurveNodeSnapshot::Release(shared->record);
        shared->record = take->pending->Retain();
        shared->key = std::move(key);
    } catch (const std::bad_alloc&) {
        // The record kept before stays with its own key.
    }
}

NZynTakeNode* NZynTakeNodeContainer::CopyDeferredDefault(const char* name) {
    // A plain node without attribute builds its tree from its properties and defaults only: another one with
    // the same has recorded the same tree. (A derived node may build its own way; it is not shared.)
    const NZynNode* node = dynamic_cast<const NZynNode*>(this);
    const bool shareable = node != nullptr && typeid(*this) == typeid(NZynNode) &&
                           node->GetNodeAttribute() == nullptr && GetProperties() != nullptr;
    NZynObjectManager* manager = GetObjectManager();
    NZynSharedDeferredTake* shared =
        shareable && manager != nullptr ? manager->SharedDeferredTake() : nullptr;
    if (shared != nullptr && shared->record != nullptr &&
        MatchesDeferredTree(shared->key, GetProperties(), deferredPropertyCount, deferredDefaults)) {
        NZynTakeNode* take = new (std::nothrow) NZynTakeNode(name, this);
        if (take != nullptr) {
            take->maker = nullptr;
            take->pending = shared->record->Retain();
        }
        return take;
    }
    // A node without attribute builds its tree from its properties and kept defaults only: the copy waits
    // for its first use and is then built once, straight into the take.
    if (node != nullptr && node->GetNodeAttribute() == nullptr && !shareable) {
        return new (std::nothrow) NZynTakeNode(name, this, true);
    }
    // Built under another name, so that nothing is bound to its curves, then named.
    NZynTakeNode* take = new (std::nothrow) NZynTakeNode("");
    if (take == nullptr) {
        return nullptr;
    }
    if (take->HasTree()) {
        const std::uint64_t refused = MemoryRefusalCount();
        buildingDeferred = true;
        CreateTakeNodeCurves(take);
        buildingDeferred = false;
        if (MemoryRefusalCount() != refused) {
            delete take;
            return nullptr;
        }
        SyncDeferredDefaults(nullptr, take->GetRootCurveNode());
        take->KeepTreeAsRecord();
    }
    take->SetName(name);
    if (shareable && manager != nullptr) {
        KeepSharedDeferredTake(manager->SharedDeferredTake(), take);
    }
    return take;
}

void NZynTakeNodeContainer::BuildPendingCopy(NZynTakeNode* take) {
    take->maker = nullptr;
    take->copyOfDefault = false;
    take->root = NFCurveNode::Create("Defaults", nullptr, NFCurveNode::LayerAdditive, 0);
    if (take->root == nullptr) {
        take->maker = this;
        take->copyOfDefault = true;
        return;
    }
    // Built under another name, so that nothing is bound to its curves, and without the channels of an
    // attribute attached since: attaching one gave them through the attribute's AddChannels.
    const NString name = take->takeName;
    take->SetName("");
    const bool wasBuildingDeferred = buildingDeferred;
    const bool wasBuildingCopy = buildingCopy;
    const std::uint64_t refused = MemoryRefusalCount();
    buildingDeferred = true;
    buildingCopy = true;
    CreateTakeNodeCurves(take);
    buildingDeferred = wasBuildingDeferred;
    buildingCopy = wasBuildingCopy;
    take->takeName = name;
    // A tree without a part memory refused is not kept: the copy stays pending for the next need.
    if (MemoryRefusalCount() != refused) {
        take->DropTree();
        take->maker = this;
        take->copyOfDefault = true;
        return;
    }
    SyncDeferredDefaults(nullptr, take->root);
}

void NZynTakeNodeContainer::RecordPendingCopy(NZynTakeNode* take) {
    if (take->maker != this || !take->copyOfDefault) {
        return;
    }
    BuildPendingCopy(take);
    take->KeepTreeAsRecord();
}

void NZynTakeNodeContainer::RecordPendingCopies() {
    if (!IsDefaultDeferred()) {
        return;
    }
    for (int t = 1; t < takes.GetCount(); ++t) {
        RecordPendingCopy(takes[t]);
    }
}

void NZynTakeNodeContainer::ResetTakeNodes() {
    DeleteTakeNodes();
    CreateDefaultTakeNode();
}

NZynTakeNode* NZynTakeNodeContainer::AddTakeNode(const char* name) {
    if (name == nullptr) {
        name = "";
    }
    for (int i = 0; i < takes.GetCount(); ++i) {
        if (std::strcmp(takes[i]->GetName(), name) == 0) {
            ReportError(TextTakeNodeAlreadyExists);
            return nullptr;
        }
    }
    NZynTakeNode* take = nullptr;
    if (IsDefaultDeferred()) {
        take = CopyDeferredDefault(name);
    } else if (takes.GetCount() > 0) {
        take = new (std::nothrow) NZynTakeNode(*takes[0]);
        if (take != nullptr) {
            take->SetName(name);
        }
    } else {
        take = new (std::nothrow) NZynTakeNode(name);
    }
    if (take == nullptr || !take->HasTree()) {
        delete take;
        NoteMemoryRefusal();
        return nullptr;
    }
    if (takes.GetCount() == 0) {
        // The first take's tree made without a part memory refused is no take.
        const std::uint64_t refused = MemoryRefusalCount();
        CreateTakeNodeCurves(take);
        if (DroppedShortTree(take, refused)) {
            delete take;
            return nullptr;
        }
    }
    if (takes.Add(take) < 0) {
        delete take;
        return nullptr;
    }
    return take;
}

bool NZynTakeNodeContainer::RemoveTakeNode(int index) {
    if (index == 0) {
        ReportError(TextCannotRemoveDefault);
        return false;
    }
    if (!takes.IsValidIndex(index)) {
        ReportError(TextIndexOutOfRange);
        return false;
    }
    // The current take keeps its place when a take below it goes; the current one gives way to the take
    // before it.
    if (index <= currentIndex) {
        --currentIndex;
    }
    delete takes.RemoveAt(index);
    return true;
}

bool NZynTakeNodeContainer::RemoveTakeNode(const char* name) {
    for (int i = 0; name != nullptr && i < takes.GetCount(); ++i) {
        if (std::strcmp(takes[i]->GetName(), name) == 0) {
            return RemoveTakeNode(i);
        }
    }
    ReportError(TextUnknownTakeNodeName);
    return false;
}

bool NZynTakeNodeContainer::SetCurrentTakeNode(const char* name) {
    for (int i = 0; name != nullptr && i < takes.GetCount(); ++i) {
        if (std::strcmp(takes[i]->GetName(), name) == 0) {
            currentIndex = i;
            return true;
        }
    }
    ReportError(TextUnknownTakeNodeName);
    currentIndex = 0;
    return false;
}

bool NZynTakeNodeContainer::SetCurrentTakeNode(int index) {
    if (takes.IsValidIndex(index)) {
        currentIndex = index;
        return true;
    }
    ReportError(TextIndexOutOfRange);
    currentIndex = 0;
    return false;
}

NZynTakeNode* NZynTakeNodeContainer::GetTakeNode(int index) {
    if (!takes.IsValidIndex(index)) {
        ReportError(TextTakeNodeDoesNotExist);
        return nullptr;
    }
    return takes[index];
}

const char* NZynTakeNodeContainer::GetTakeNodeName(int index) {
    NZynTakeNode* take = GetTakeNode(index);
    return take != nullptr ? take->GetName() : nullptr;
}

NZynTakeNode* NZynTakeNodeContainer::GetCurrentTakeNode() {
    return GetTakeNode(currentIndex);
}

const char* NZynTakeNodeContainer::GetCurrentTakeNodeName() {
    return GetTakeNodeName(currentIndex);
}

bool NZynTakeNodeContainer::GetAnimationInterval(NTime& start, NTime& stop) {
    if (!takes.IsValidIndex(currentIndex)) {
        return false;
    }
    return takes[currentIndex]->GetAnimationInterval(start, stop);
}

bool NZynTakeNodeContainer::IsChannelAnimated(const char* group, const char* channel, const char* component) {
    for (int i = 1; i < takes.GetCount(); ++i) {
        if (takes[i]->IsCurveAnimated(group, channel, component)) {
            return true;
        }
    }
    return false;
}

bool NZynTakeNodeContainer::IsChannelAnimatedByDataType(const char* group, const char* channel,
                                                        const NDataType* dataType) {
    for (int i = 1; i < takes.GetCount(); ++i) {
        if (takes[i]->IsCurveAnimatedByDataType(group, channel, dataType)) {
            return true;
        }
    }
    return false;
}

// ---- Property channels ----

void NZynTakeNodeContainer::AddPropertyChannels(NZynProperty* handle) {
    if (handle == nullptr || !handle->GetFlag(HandleFlagAnimatable)) {
        return;
    }
    RecordPendingCopies();
    NProperty* property = handle->GetProperty();
    if (property != nullptr) {
        property->SetFlag(PropertyFlagAnimated, true);
    }
    bool vector = IsVectorHandle(handle);
    const char* name = handle->GetName();
    for (int t = 0; t < takes.GetCount(); ++t) {
        NZynTakeNode* take = takes[t];
        if (settingUpDefault && take->IsTreeDeferred()) {
            // The tree would take the handle's value as its defaults.
            if (property != nullptr) {
                SyncDeferredDefaults(property);
            }
            continue;
        }
        NFCurveNode* root = take->GetRootCurveNode();
        if (root == nullptr) {
            continue;
        }
        if (IsTransformChannelName(name)) {
            if (NFCurveNode* node = root->Find(GetChannelName(name))) {
                if (SetCurveDefaultsFromHandle(node, handle)) {
                    take->InvalidateChannelCache();
                }
            }
            continue;
        }
        if (NFCurveNode* node = root->Find(name)) {
            if (SetCurveDefaultsFromHandle(node, handle)) {
                take->InvalidateChannelCache();
            }
            continue;
        }
        NFCurveNode* node = root->FindOrCreate(name, !vector);
        take->InvalidateChannelCache();
        if (node == nullptr) {
            continue;
        }
        if (t == 0 && property != nullptr) {
            if (vector) {
                for (int i = 0; i < 3; ++i) {
                    NFCurveNode* child = node->FindOrCreate(ComponentNames[i], true);
                    if (child != nullptr) {
                        BindCurveToProperty(property, i, child->FCurveGet());
                    }
                }
            } else {
                BindCurveToProperty(property, 0, node->FCurveGet());
            }
        }
        SetCurveDefaultsFromHandle(node, handle);
    }
}

void CollectPropertiesOf(NObject* holder, NBlockArray<NProperty*>& list) {
    const int count = holder != nullptr ? holder->GetPropertyCount() : 0;
    for (int i = 0; i < count; ++i) {
        list.Add(holder->GetProperty(i));
    }
}

void NZynTakeNodeContainer::AddAnimatableCurveNodes(NObject* holder, NZynTakeNode* take) {
    const int count = holder != nullptr ? holder->GetPropertyCount() : 0;
    for (int i = 0; i < count; ++i) {
        NProperty* property = holder->GetProperty(i);
        if (property != nullptr && property->IsAnimatable()) {
            AddPropertyCurveNode(property, take);
        }
    }
}

void NZynTakeNodeContainer::AddHolderPropertyChannels(NZynPropertyHandler* holder, NZynProperty* handle) {
    if (handle == nullptr) {
        return;
    }
    holder->PropertyCreate(handle);
    NZynTakeNodeContainer::AddPropertyChannels(handle);
}

void NZynTakeNodeContainer::RemoveHolderPropertyChannels(NZynPropertyHandler* holder, NZynProperty* handle) {
    if (handle == nullptr) {
        return;
    }
    NZynTakeNodeContainer::RemovePropertyChannels(handle);
    holder->PropertyDestroy(handle);
}

void NZynTakeNodeContainer::RemovePropertyChannels(NZynProperty* handle) {
    if (handle == nullptr) {
        return;
    }
    RecordPendingCopies();
    for (int t = 0; t < takes.GetCount(); ++t) {
        NFCurveNode* root = takes[t]->GetRootCurveNode();
        NFCurveNode* node = root != nullptr ? root->Find(handle->GetName()) : nullptr;
        if (node == nullptr) {
            continue;
        }
        NFCurveNode* parent = node->GetParent();
        if (parent == nullptr) {
            continue;
        }
        // Nothing else owns the node once it is out of the tree; its curves' bindings end as they go.
        parent->RemoveAndDestroyChild(node);
        takes[t]->InvalidateChannelCache();
    }
}

void NZynTakeNodeContainer::AddPropertyCurveNode(NProperty* property, NZynTakeNode* take) {
    if (property == nullptr || take == nullptr || take->GetRootCurveNode() == nullptr) {
        return;
    }
    NFCurveNode* root = take->GetRootCurveNode();
    bool bound = NString(take->GetName()).CompareNoCase(DefaultTakeName) == 0;
    const char* name = property->GetName();
    if (root->Find(name) != nullptr) {
        return;
    }
    int count = ComponentCount(property);
    if (count > MaxComponents) {
        return;
    }
    if (count == 1) {
        NFCurveNode* node = AddCurveChild(root, name);
        take->InvalidateChannelCache();
        if (node == nullptr) {
            return;
        }
        if (bound) {
            BindCurveToProperty(property, 0, node->FCurveGet());
        }
        SetCurveDefaultsFromProperty(node, property);
        return;
    }
    NFCurveNode* node = NewChannelNode(name);
    if (node == nullptr) {
        return;
    }
    if (root->AddChild(node) < 0) {
        NFCurveNode::Destroy(node);
        return;
    }
    take->InvalidateChannelCache();
    for (int i = 0; i < count; ++i) {
        NFCurveNode* child = node->GetChild(i);
        if (child == nullptr) {
            child = AddCurveChild(node, ComponentNames[i]);
        } else if (!EnsureCurve(child)) {
            child = nullptr;
        }
        if (child != nullptr && bound) {
            BindCurveToProperty(property, i, child->FCurveGet());
        }
    }
    SetCurveDefaultsFromProperty(node, property);
}

void NZynTakeNodeContainer::PropertyValueChanged(NZynProperty* handle) {
    if (handle == nullptr || !handle->GetFlag(HandleFlagAnimatable) || !takes.IsValidIndex(currentIndex)) {
        return;
    }
    // A current copy still pending is made first: its defaults follow the handle as a made tree's do.
    RecordPendingCopies();
    NString channel = GetChannelName(handle->GetName());
    NZynTakeNode* current = takes[currentIndex];
    NZynTakeNode* defaultTake = takes[0];
    for (NZynTakeNode* take : {current, defaultTake}) {
        if (take->IsTreeDeferred()) {
            if (const NProperty* property = handle->GetProperty()) {
                SyncDeferredDefaults(property);
            }
            if (current == defaultTake) {
                break;
            }
            continue;
        }
        NFCurveNode* root = take->GetRootCurveNode();
        NFCurveNode* node = root != nullptr ? root->Find(channel) : nullptr;
        if (node != nullptr && SetCurveDefaultsFromHandle(node, handle)) {
            take->InvalidateChannelCache();
        }
        if (current == defaultTake) {
            break;
        }
    }
}

NProperty* NZynTakeNodeContainer::UpdateDefaultTakeFromProperties() {
    NZynTakeNode* defaultTake = GetDefaultTakeNode();
    if (defaultTake != nullptr && defaultTake->IsTreeDeferred()) {
        return SyncDeferredDefaults(nullptr);
    }
    if (defaultTake == nullptr || defaultTake->GetRootCurveNode() == nullptr) {
        return nullptr;
    }
    NBlockArray<NProperty*> properties(16);
    CollectProperties(properties);
    // Setting defaults changes no node of the tree: one index answers every property.
    const NFCurveNodeIndex channels(defaultTake->GetRootCurveNode());
    NProperty* unfit = nullptr;
    for (int i = 0; i < properties.GetCount(); ++i) {
        NProperty* property = properties[i];
        if (property == nullptr) {
            continue;
        }
        if (NFCurveNode* node = channels.Find(ChannelNameOf(property->GetName()))) {
            if (!SetCurveDefaultsFromProperty(node, property) && unfit == nullptr) {
                unfit = property;
            }
        }
    }
    return unfit;
}

bool NZynTakeNodeContainer::SetCurveDefaultsFromHandle(NFCurveNode* node, const NZynProperty* handle) {
    if (node == nullptr || handle == nullptr) {
        return false;
    }
    bool added = false;
    if (IsVectorHandle(handle)) {
        double values[3] = {0.0, 0.0, 0.0};
        handle->Get(values[0], values[1], values[2]);
        for (int i = 0; i < 3; ++i) {
            NFCurveNode* child = node->GetChild(i);
            if (child == nullptr) {
                child = AddCurveChild(node, ComponentNames[i]);
                added = true;
            } else if (!EnsureCurve(child)) {
                child = nullptr;
            }
            if (child != nullptr) {
                SetCurveDefaultSilently(child->FCurveGet(), values[i]);
            }
        }
        return added;
    }
    double value = 0.0;
    handle->Get(value);
    if (EnsureCurve(node)) {
        SetCurveDefaultSilently(node->FCurveGet(), value);
    }
    return added;
}

bool NZynTakeNodeContainer::SetCurveDefaultsFromProperty(NFCurveNode* node, NProperty* property) {
    if (node == nullptr || property == nullptr) {
        return true;
    }
    int count = ComponentCount(property);
    int doubles = DoubleCountOfValueType(property->GetValueType());
    bool fits = true;
    if ((count == 3 || count == 4) && doubles > 0) {
        ValueBuffer buffer;
        property->GetValue(buffer.values, nullptr, NTime(0));
        int used = count < doubles ? count : doubles;
        for (int i = 0; i < used; ++i) {
            NFCurveNode* child = node->GetChild(i);
            if (child != nullptr && child->FCurveGet() != nullptr) {
                fits = FitsCurveValue(buffer.values[i]) && fits;
                SetCurveDefaultSilently(child->FCurveGet(), buffer.values[i]);
            }
        }
        return fits;
    }
    if (node->FCurveGet() != nullptr) {
        const double value = property->GetAsDouble();
        fits = FitsCurveValue(value);
        SetCurveDefaultSilently(node->FCurveGet(), value);
    }
    return fits;
}

// ---- Bindings ----

void NZynTakeNodeContainer::BindCurveToProperty(NProperty* property, int component, NFCurve* curve) {
    if (property == nullptr || curve == nullptr) {
        return;
    }
    // The deferred tree's bindings come first, as they would have.
    MakeDefaultTakeTree();
    // A binding memory refuses counts as a part of the tree refused: the tree being built is not whole.
    NZynCurveBinding* binding = new (std::nothrow) NZynCurveBinding{property, component, curve, this};
    if (binding == nullptr) {
        NoteMemoryRefusal();
        return;
    }
    if (bindings.Add(binding) < 0) {
        delete binding;
        NoteMemoryRefusal();
        return;
    }
    if (!curve->AddCallback(&NZynTakeNodeContainer::OnBoundCurveChanged, binding)) {
        bindings.RemoveLast();
        delete binding;
        NoteMemoryRefusal();
    }
}

void NZynTakeNodeContainer::UnbindCurve(NZynCurveBinding*& binding) {
    if (binding == nullptr) {
        return;
    }
    int index = bindings.Find(binding);
    if (index < 0) {
        return;
    }
    if (binding->curve != nullptr) {
        binding->curve->RemoveCallback(&NZynTakeNodeContainer::OnBoundCurveChanged, binding);
    }
    bindings.RemoveAt(index);
    delete binding;
    binding = nullptr;
}

bool NZynTakeNodeContainer::PrepareTakeExchange(NZynTakeNodeContainer& a, NZynTakeNodeContainer& b) {
    if (&a == &b) {
        return false;
    }
    for (NZynTakeNodeContainer* container : {&a, &b}) {
        container->MakeDefaultTakeTree();
        for (int i = 0; i < container->takes.GetCount(); ++i) {
            NZynTakeNode* take = container->takes[i];
            // A tree its container still has to build would be built by the other container after the
            // exchange.
            if (take->IsTreeDeferred() && (take->GetRootCurveNode() == nullptr || take->IsTreeDeferred())) {
                return false;
            }
        }
    }
    if (a.bindings.GetCount() != b.bindings.GetCount()) {
        return false;
    }
    for (int i = 0; i < a.bindings.GetCount(); ++i) {
        const NZynCurveBinding* bindingA = a.bindings[i];
        const NZynCurveBinding* bindingB = b.bindings[i];
        if ((bindingA == nullptr) != (bindingB == nullptr)) {
            return false;
        }
        if (bindingA != nullptr &&
            (bindingA->component != bindingB->component || bindingA->property == nullptr ||
             bindingB->property == nullptr ||
             std::string_view(bindingA->property->GetName()) != bindingB->property->GetName())) {
            return false;
        }
    }
    return true;
}

void NZynTakeNodeContainer::ExchangeTakes(NZynTakeNodeContainer& a, NZynTakeNodeContainer& b) noexcept {
    std::swap(a.takes, b.takes);
    // Each container keeps its "Default" take node, which a caller may hold: the two exchange their trees.
    if (a.takes.GetCount() > 0 && b.takes.GetCount() > 0) {
        NZynTakeNode* defaultA = b.takes[0];
        NZynTakeNode* defaultB = a.takes[0];
        a.takes[0] = defaultA;
        b.takes[0] = defaultB;
        defaultA->InvalidateChannelCache();
        defaultB->InvalidateChannelCache();
        std::swap(defaultA->root, defaultB->root);
        std::swap(defaultA->pending, defaultB->pending);
    }
    std::swap(a.currentIndex, b.currentIndex);
    // The bindings go with their curves (each curve's callback holds its binding); each then names its new
    // container's property of the same place.
    std::swap(a.bindings, b.bindings);
    for (int i = 0; i < a.bindings.GetCount(); ++i) {
        NZynCurveBinding* bindingA = a.bindings[i];
        NZynCurveBinding* bindingB = b.bindings[i];
        if (bindingA == nullptr || bindingB == nullptr) {
            continue;
        }
        std::swap(bindingA->property, bindingB->property);
        bindingA->container = &a;
        bindingB->container = &b;
    }
    for (NZynTakeNodeContainer* container : {&a, &b}) {
        for (int i = 0; i < container->bindings.GetCount(); ++i) {
            const NZynCurveBinding* binding = container->bindings[i];
            if (binding != nullptr && binding->curve != nullptr) {
                WriteBoundValue(binding->property, binding->component, binding->curve->GetValue());
            }
        }
    }
}

void NZynTakeNodeContainer::UnbindAllCurves() {
    MakeDefaultTakeTree();
    // From the last: each binding leaves the end of the list, found without a search.
    while (bindings.GetCount() > 0) {
        NZynCurveBinding* binding = bindings.RemoveLast();
        if (binding == nullptr) {
            continue;
        }
        if (binding->curve != nullptr) {
            binding->curve->RemoveCallback(&NZynTakeNodeContainer::OnBoundCurveChanged, binding);
        }
        delete binding;
    }
}

void NZynTakeNodeContainer::OnBoundCurveChanged(NFCurve* curve, NFCurveEvent* event, void* userData) {
    auto* binding = static_cast<NZynCurveBinding*>(userData);
    if (curve == nullptr || event == nullptr || binding == nullptr) {
        return;
    }
    // The binding's container is being destroyed (its properties are gone): the curve's end is only noted.
    if (binding->container == nullptr) {
        if ((event->kinds & NFCurveEvent::Destroyed) != 0) {
            binding->curve = nullptr;
        }
        return;
    }
    if ((event->kinds & NFCurveEvent::ValueChanged) != 0) {
        WriteBoundValue(binding->property, binding->component, curve->GetValue());
    }
    if ((event->kinds & NFCurveEvent::Destroyed) != 0 && binding->container != nullptr) {
        binding->container->UnbindCurve(binding);
    }
}

void NZynTakeNodeContainer::WriteBoundValue(NProperty* property, int component, double value) {
    if (property == nullptr || component < 0) {
        return;
    }
    int valueType = property->GetValueType();
    if (const NDataType* type = property->GetDataType()) {
        if (type->GetValueSize() > MaxBoundValueBytes || type->GetComponentCount() <= component) {
            return;
        }
    }
    if (IsScalarValueType(valueType)) {
        // int, bool and enum take the value truncated toward zero, limited to the int range.
        property->SetFromDouble(value);
        return;
    }
    int doubles = DoubleCountOfValueType(valueType);
    if (component >= doubles) {
        return;
    }
    ValueBuffer buffer;
    property->GetValue(buffer.values, nullptr, NTime(0));
    buffer.values[component] = value;
    property->SetValue(buffer.values, nullptr, NTime(0));
}

} // namespace zyn
