// NZynTakeNodeContainer: the named object that can be animated. It keeps one take node per take, "Default"
// always first, and a current take, and ties the object's animatable properties to the curves of its takes:
// every take gets a curve node per animatable property, and the curves of the "Default" take are bound to
// the properties both ways (a property's value sets the curve defaults silently; a bound curve's default
// change writes the property).
// A container may defer the "Default" take's tree: the take is there, named and current, but its curve nodes,
// curves and bindings are built only when something first reaches them (the tree, a binding, a new channel).
// Until then the container keeps the curve defaults the tree would hold (one float a bound component), set
// when the tree would have set them, and gives them to the tree it builds.
#pragma once

#include "foundation/blockarray.h"
#include "foundation/error.h"
#include "foundation/time.h"
#include "objectmodel/propertyhandler.h"
#include "scene/namedobject.h"
#include "scene/takenode.h"

#include <cstdint>
#include <vector>

namespace zyn {

class NFCurve;
class NFCurveNode;
struct NFCurveEvent;
class NProperty;

class NZynTakeNodeContainer;
// The deferred "Default" tree a manager's plain nodes share (kept by the manager).
struct NZynSharedDeferredTake;
// Releases the shared record and deletes it; nothing for null.
void DestroySharedDeferredTake(NZynSharedDeferredTake* shared);

// One bound curve: the curve's default value is written into the property's component.
struct NZynCurveBinding {
    NProperty* property = nullptr;
    int component = 0;
    NFCurve* curve = nullptr;
    NZynTakeNodeContainer* container = nullptr;
};

// Appends every property of a holder (none for null): what containers and attributes whose properties live
// in one holder collect.
void CollectPropertiesOf(NObject* holder, NBlockArray<NProperty*>& list);

class NZynTakeNodeContainer : public NZynNamedObject, public NTakeNodeContainerInterface {
public:
    // The texts of the container's messages, all reported as code 0 on the owner's error object.
    static constexpr const char* TextIndexOutOfRange = "Index out of range";
    static constexpr const char* TextUnknownTakeNodeName = "Unknown take node name";
    static constexpr const char* TextTakeNodeDoesNotExist = "Take node does not exist";
    static constexpr const char* TextCannotRemoveDefault = "Cannot remove default take node";
    static constexpr const char* TextTakeNodeAlreadyExists = "Take node already exists";
    static constexpr const char* DefaultTakeName = "Default";

    // No take yet, current index -1; the owner's error object receives the messages (may be null).
    NZynTakeNodeContainer(NZynObjectManager* manager, const char* name, NError* ownerError);
    // Removes every binding, then deletes the takes (last first).
    ~NZynTakeNodeContainer() override;
    // The other's names (same kind only), a copy of each of its takes and its current index. Bindings to
    // curves of the takes replaced are made again on the curves at the same channel paths of the new
    // "Default" take, whose defaults the properties then take.
    NZynTakeNodeContainer& operator=(const NZynTakeNodeContainer& other);

    // ---- Takes ----
    // "Default" added and made current.
    NZynTakeNode* CreateDefaultTakeNode();
    // Builds the "Default" take's tree and bindings now if they were deferred; nothing otherwise.
    void MakeDefaultTakeTree() const;
    void ResetTakeNodes();
    // A copy of "Default" under the name (a new take filled by CreateTakeNodeCurves when there is none yet);
    // null with "Take node already exists" when a take has the name (case-sensitive).
    NZynTakeNode* AddTakeNode(const char* name);
    // Not "Default"; the current index goes down with a take at or below it.
    bool RemoveTakeNode(int index);
    bool RemoveTakeNode(const char* name);
    // A failure selects "Default" (index 0).
    virtual bool SetCurrentTakeNode(const char* name);
    virtual bool SetCurrentTakeNode(int index);
    int GetTakeNodeCount() const { return takes.GetCount(); }
    int GetCurrentTakeNodeIndex() const { return currentIndex; }
    // Null without takes (no error).
    NZynTakeNode* GetDefaultTakeNode() const { return takes.GetCount() > 0 ? takes[0] : nullptr; }
    // Null and "Take node does not exist" outside the list.
    NZynTakeNode* GetCurrentTakeNode();
    const char* GetCurrentTakeNodeName();
    NZynTakeNode* GetTakeNode(int index);
    const char* GetTakeNodeName(int index);
    // Widens the span by the key span of the current take; false without a current take or keys.
    virtual bool GetAnimationInterval(NTime& start, NTime& stop);
    // Builds the tree of a take made without "Default" to copy from.
    virtual void CreateTakeNodeCurves(NZynTakeNode* take) = 0;
    // Whether a take other than "Default" has keys on that curve.
    bool IsChannelAnimated(const char* group, const char* channel, const char* component);
    bool IsChannelAnimatedByDataType(const char* group, const char* channel, const NDataType* dataType);

    // ---- Property channels ----
    // Gives every take the handle's channel, binding the "Default" curves to the handle's property.
    void AddPropertyChannels(NZynProperty* handle) override;
    // Takes the handle's channel node out of every take and destroys it (its bindings end with its curves).
    void RemovePropertyChannels(NZynProperty* handle) override;
    // One property's channel in one take (bound when the take is named "Default", any case). A data type of
    // more than four components gets no channel.
    void AddPropertyCurveNode(NProperty* property, NZynTakeNode* take);
    // The current and the "Default" take's curve defaults follow the handle's value, silently.
    void PropertyValueChanged(NZynProperty* handle) override;
    // The "Default" take's curve defaults follow the collected properties' values, silently. Answers the
    // first property with a finite value beyond the float range (its default is then an infinity), null when
    // every value fits.
    NProperty* UpdateDefaultTakeFromProperties();

    // ---- Exchange ----
    // Exchanging the takes of two containers of one kind (two scenes' camera-switcher nodes): the take nodes
    // but "Default", the trees of the two "Default" take nodes (each container keeps its own), the current
    // take and the "Default" take's bindings go from the one container to the other, each binding staying on
    // its container's own property of the same name and component; each property then shows its new curve's
    // default. The containers themselves stay. The prepare step builds every tree still
    // deferred on both sides and may allocate; false when memory is refused or when the two do not bind
    // the same properties. The exchange allocates nothing; only right after a prepare of the two that
    // answered true, with no take or binding change between.
    static bool PrepareTakeExchange(NZynTakeNodeContainer& a, NZynTakeNodeContainer& b);
    static void ExchangeTakes(NZynTakeNodeContainer& a, NZynTakeNodeContainer& b) noexcept;

    // ---- Bindings ----
    void BindCurveToProperty(NProperty* property, int component, NFCurve* curve);
    // Unregisters, removes and deletes a record of this container and clears the caller's pointer; a record
    // not in the list is left alone.
    void UnbindCurve(NZynCurveBinding*& binding);
    void UnbindAllCurves();
    // Both build a deferred "Default" tree first: the bindings are the built tree's.
    int GetBindingCount() const {
        MakeDefaultTakeTree();
        return bindings.GetCount();
    }
    NZynCurveBinding* GetBinding(int index) const {
        MakeDefaultTakeTree();
        return bindings.IsValidIndex(index) ? bindings[index] : nullptr;
    }
    static void OnBoundCurveChanged(NFCurve* curve, NFCurveEvent* event, void* binding);

    // ---- Channel helpers ----
    static NString GetChannelName(const char* propertyName) { return zyn::GetChannelName(propertyName); }
    // The node's curve defaults from the handle's value, silently; answers whether nodes were added.
    static bool SetCurveDefaultsFromHandle(NFCurveNode* node, const NZynProperty* handle);
    // The node's curve defaults from the property's value, silently; false when a finite value is beyond the
    // float range.
    static bool SetCurveDefaultsFromProperty(NFCurveNode* node, NProperty* property);

    // For containers whose properties live in one holder: the holder makes (or lets go) the handle's
    // property beside its channels.
    // One curve node in the take for every animatable property of the holder (none for null).
    void AddAnimatableCurveNodes(NObject* holder, NZynTakeNode* take);
    void AddHolderPropertyChannels(NZynPropertyHandler* holder, NZynProperty* handle);
    void RemoveHolderPropertyChannels(NZynPropertyHandler* holder, NZynProperty* handle);

    // The owner's error object, which receives the messages (null: none). An owner that makes its error
    // object on first need answers it made.
    virtual NError* GetOwnerError() const { return ownerError; }

protected:
    // "Default" added and made current with its tree deferred: CreateTakeNodeCurves builds it on first need,
    // from the first propertyCount properties the container collects (those there now; see
    // ChannelPropertyCount). Until EndDefaultTakeSetup, AddPropertyChannels leaves the deferred tree alone:
    // the handles of the properties counted only set the defaults kept for it.
    NZynTakeNode* CreateDeferredDefaultTakeNode(int propertyCount);
    void EndDefaultTakeSetup() { settingUpDefault = false; }
    // How many of the container's count properties CreateTakeNodeCurves gives channels: all of them, except
    // while a deferred tree is built, which gets the channels of the properties there when it was deferred.
    int ChannelPropertyCount(int count) const {
        return buildingDeferred && deferredPropertyCount < count ? deferredPropertyCount : count;
    }
    // Around an attribute's first AddChannels: a deferred tree built meanwhile (because the attribute reached
    // it) leaves the attribute's channels to that call, as a tree built before would have.
    void SetAttachingAttribute(bool on) { attachingAttribute = on; }
    // Whether CreateTakeNodeCurves gives the take the attribute's channels.
    bool AddsAttributeChannels() const { return !buildingCopy && !(buildingDeferred && attachingAttribute); }

    // What operator= needs made before it changes anything: where this side's bound curves sit and a copy
    // of each of the other's takes. The copies not taken are deleted with it.
    struct PreparedTakeCopy {
        struct Rebinding {
            NProperty* property;
            int component;
            std::vector<NString> path;
        };
        PreparedTakeCopy() = default;
        PreparedTakeCopy(const PreparedTakeCopy&) = delete;
        PreparedTakeCopy& operator=(const PreparedTakeCopy&) = delete;
        ~PreparedTakeCopy();
        std::vector<Rebinding> rebindings;
        NBlockArray<NZynTakeNode*> copies{16};
        // The other's names, when it is of this side's kind.
        bool copiesName = false;
        NZynObjectName name;
    };
    // Builds both sides' deferred trees and makes the copies; false when memory cut them short (noted).
    bool PrepareTakeCopy(const NZynTakeNodeContainer& other, PreparedTakeCopy& prepared);
    // Where this side's bound curves sit now (false when memory cut the list short, noted).
    bool CollectRebindings(PreparedTakeCopy& prepared);
    // The other's names, the prepared copies for this side's takes, its current index, the bindings again.
    void CommitTakeCopy(const NZynTakeNodeContainer& other, PreparedTakeCopy& prepared);

private:
    friend class NZynTakeNode;

    // Builds a deferred "Default" tree into the take (the take calls it on first need). False when memory
    // was refused to a part: the take then holds no tree, nothing is bound, and the kept defaults stay for
    // the next attempt.
    bool BuildDeferredTree(NZynTakeNode* take);
    // Whether memory was refused to a part of a tree since the count was taken; then unbinds what the build
    // bound and destroys the take's tree.
    bool DroppedShortTree(NZynTakeNode* take, std::uint64_t refusedBefore);
    // The tree "Default" would be built with, as a new take of that name: kept as a record, as a copy of a
    // built "Default" would be, or, for a node without attribute, built on first need straight into the take.
    NZynTakeNode* CopyDeferredDefault(const char* name);
    // Keeps the take's recorded tree as the one the manager's next plain nodes with the same tree share; the
    // record kept before stays when memory is refused.
    void KeepSharedDeferredTake(NZynSharedDeferredTake*& shared, const NZynTakeNode* take);
    // Builds the tree of a copy of the deferred "Default" into the take: the tree the copy had when made.
    // Everything that would change that tree (the kept defaults, the channels, the "Default" built) first
    // records the copies still pending (RecordPendingCopies), so the tree built is the one of that time.
    void BuildPendingCopy(NZynTakeNode* take);
    // Builds the copy's tree and keeps it as a record.
    void RecordPendingCopy(NZynTakeNode* take);
    void RecordPendingCopies();
    bool IsDefaultDeferred() const { return takes.GetCount() > 0 && takes[0]->IsTreeDeferred(); }
    // Reads into the kept defaults the values of the property (of every property for null), as the tree
    // would have taken them; with toTree, gives the kept defaults to the tree under root instead. Answers the
    // first property read whose finite value is beyond the float range, null when every value fits.
    NProperty* SyncDeferredDefaults(const NProperty* only, NFCurveNode* toTree = nullptr);

    void ReportError(const char* text);
    void DeleteTakeNodes();
    // Writes a curve default into a component of a property, as a bound curve's change does.
    static void WriteBoundValue(NProperty* property, int component, double value);

    NBlockArray<NZynTakeNode*> takes{16};
    NBlockArray<NZynCurveBinding*> bindings{16};
    int currentIndex = -1;
    // Properties a deferred "Default" tree covers.
    int deferredPropertyCount = 0;
    float* deferredDefaults = nullptr;
    bool settingUpDefault = false;
    bool attachingAttribute = false;
    bool buildingDeferred = false;
    // While the tree of a copy of the deferred "Default" is built: it is the tree of a node without
    // attribute.
    bool buildingCopy = false;
    NError* ownerError;
};

} // namespace zyn
