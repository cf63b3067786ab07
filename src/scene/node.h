// NZynNode: the scene-graph node. A named object of kind node that owns its takes, a property holder with its
// transform values and pivot sets, a limits object made on first need and at most one node attribute (null, marker, camera,
// light, mesh ...). Parent, children and the look-at and up-vector targets are object-model connections
// between the nodes' holders; the node keeps no child list of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/blockarray.h"
#include "foundation/transformmatrix.h"
#include "foundation/error.h"
#include "foundation/nstring.h"
#include "foundation/time.h"
#include "foundation/vector.h"
#include "scene/linkreferrer.h"
#include "scene/nodeattribute.h"
#include "scene/nodelimits.h"
#include "scene/nodeproperties.h"
#include "scene/takenodecontainer.h"

namespace zyn {

class NFCurve;
class NFCurveNode;
class NZynNode;
class NZynSceneRegistry;
struct NZynPivotSampleBudget;
class NZynTakeNode;

// The state of one curve node or curve a cached local matrix was computed from: a node's change counter
// (its events: curve replaced, layers changed, time warp changed) with its layer type, rotation order, flags
// and child count; a curve's full change counter with the bits of its default value (the silent default
// writes fire nothing).
struct NZynCurveSourceState {
    const void* object;
    std::uint32_t count;
    std::uint32_t state;

    bool operator==(const NZynCurveSourceState&) const = default;
};

// A cached local and global matrix of one take (the "Default" take or the current one). The record keeps the
// take's "Transform", "T", "R" and "S" curve nodes, found once and kept while they stay where they were found
// (each tells the record of its destruction); their evaluation folds their layers in. A local matrix is
// reused only while every curve node and curve it was computed from (the three nodes' subtrees, layers and
// time warps) is in the state it had; a global matrix also only while the parent it used is the parent and
// that parent's global matrix has not been recomputed since.
struct NZynMatrixCache {
    NZynMatrixCache() = default;
    NZynMatrixCache(const NZynMatrixCache&) = delete;
    NZynMatrixCache& operator=(const NZynMatrixCache&) = delete;
    // Lets go of the kept curve nodes.
    ~NZynMatrixCache() { Release(); }

    // Evaluation hints of the "T", "R" and "S" nodes.
    int hints[3] = {};
    NTime localTime;
    NTime globalTime;
    bool localValid = false;
    bool globalValid = false;
    NZynMatrix local;
    NZynMatrix global;
    NZynNode* parentUsed = nullptr;
    std::uint64_t parentVersion = 0;
    // Raised each time the global matrix is recomputed; the children's records compare it.
    std::uint64_t globalVersion = 0;

    // The index of the take the curve nodes were found in, its root curve node, "Transform" and "T", "R", "S"
    // (null: missing). Kept only when all four were found in their usual places and tell the record of their
    // destruction. A take's curve nodes are destroyed with it, and takes are only appended, removed or
    // replaced as a whole, so a kept record whose index is the take's index holds that take's nodes.
    int takeIndex = -1;
    NFCurveNode* root = nullptr;
    NFCurveNode* transform = nullptr;
    NFCurveNode* channels[3] = {};
    bool kept = false;
    // What the local matrix was computed from, in walk order; complete is false when the walk was cut short
    // (the matrix is then never reused).
    std::vector<NZynCurveSourceState> sources;
    bool sourcesComplete = false;

    // Hints to 0, both matrices invalid; the kept curve nodes stay.
    void Clear();
    // Forgets the kept curve nodes (the matrices stay).
    void Forget();
    // Forgets the kept curve nodes and invalidates both matrices.
    void Release();
    // True while the kept curve nodes are those of the take at the index, where they were found.
    bool Keeps(int index) const;
    // Finds and keeps the curve nodes of the take (null: none) at the index; false when they could not all be
    // kept (they then serve the present computation only).
    bool Keep(NZynTakeNode* take, int index);
};

// The two cached records of a node, the "Default" take's and the current take's, made on the node's first
// evaluation: a node that is never evaluated carries neither.
struct NZynMatrixCaches {
    NZynMatrixCache defaultCache;
    NZynMatrixCache currentCache;
};

// A node's subtree as a walk from it last read it, made on the first such walk: a node never walked from
// carries none.
struct NZynKeptSubtree {
    // Depth-first order, parents first, each node with its parent; valid while no connection between nodes
    // changed since it was read.
    std::vector<std::pair<NZynNode*, NZynNode*>> nodes;
    // The same nodes in the order of their addresses, for walks that may visit in any order: a large scene's
    // nodes and their curves then come from memory in one sweep rather than in tree order.
    std::vector<NZynNode*> byAddress;
    // The hierarchy generation the nodes were read at (none yet: all bits set).
    std::uint64_t generation = ~std::uint64_t{0};
};

// A matrix filled by a stamped tree walk.
struct NZynEvaluationRecord {
    int stamp = -1;
    NZynMatrix matrix;
};

// A node's local and global evaluation records, made on the first write of either: a node that no walk or
// caller ever stamps or fills carries neither and reads as unstamped identities.
struct NZynEvaluationRecords {
    NZynEvaluationRecord local;
    NZynEvaluationRecord global;
};

// One registration of a character's or control set's slot that points at a node.
struct NZynLinkReference {
    NZynLinkReferrer* object;
    int kind;
    int index;
    int subIndex;

    bool operator==(const NZynLinkReference&) const = default;
};

// What few nodes hold: the target rotations, the child names a reader left pending and the link references
// of characters and control sets. Made on the first write of any of them; a node without reads as zero
// rotations and empty lists.
struct NZynNodeExtras {
    NZynVector4 postTargetRotation{0.0, 0.0, 0.0, 0.0};
    NZynVector4 upTargetRotation{0.0, 0.0, 0.0, 0.0};
    NBlockArray<NString*> pendingChildNames{16};
    NBlockArray<NZynLinkReference> linkReferences{16};
};

class NZynNode : public NZynTakeNodeContainer {
public:
    // Codes of the node's error object.
    enum ErrorCode : int {
        ErrorTakeNode = 0,
        ErrorNodeNameClash = 1,
        ErrorMaterialNameClash = 2,
        ErrorTextureNameClash = 3,
        ErrorVideoNameClash = 4,
        ErrorGoboNameClash = 5,
        ErrorTargetNotChild = 6,
        ErrorCyclicGraph = 7,
        ErrorIndexOutOfRange = 8,
        ErrorCount
    };
    enum ShadingMode : int {
        ShadingWireFrame = 1,
        ShadingFlat = 2,
        ShadingHardShading = 3,
        ShadingLightShading = 4,
        ShadingTexture = 5,
    };
    enum CullingMode : int {
        CullingOff = 0,
        CullingOnCCW = 1,
        CullingOnCW = 2,
    };
    // Modes of MoveToSceneRegistry.
    enum MoveMode : int {
        MoveModeAdd = 0,
        MoveModeReplace = 1,
    };

    // The texts of the error codes.
    static const char* const ErrorTexts[ErrorCount];

    // Builds the holder, resets the transform values, makes the "Default" take current, shows
    // the node with shading 3, then gives every holder property a handle made by the manager.
    NZynNode(NZynObjectManager* manager, const char* name);
    // Clears the slots of every link reference, deletes the limits, lets go of the holder and destroys it,
    // then the pending child names.
    ~NZynNode() override;

    // ---- Named-object hooks ----
    // Drops every connection of the holder (so the node leaves its parent and its children leave it).
    void PreDestroy() override;
    int GetObjectKind() const override { return ObjectKindNode; }
    NObject* GetProperties() override { return properties; }
    void CollectProperties(NBlockArray<NProperty*>& list) override;
    // The attribute's type name, "Null" without one.
    NString GetTypeName() const override;
    NStringList GetTypeFlags() const override;
    // Makes the handle's property on the holder, then the handle's channel in every take.
    void AddPropertyChannels(NZynProperty* handle) override;
    // The handle's channel out of every take, then the handle's property destroyed.
    void RemovePropertyChannels(NZynProperty* handle) override;
    // Widens the span over the current take of this node and every descendant.
    bool GetAnimationInterval(NTime& start, NTime& stop) override;
    // "Transform" with "T", "R", "S" and their "X", "Y", "Z" curves, "Visibility", bound in "Default"; then
    // every other animatable property's channel and the attribute's channels.
    void CreateTakeNodeCurves(NZynTakeNode* take) override;

    // ---- Hierarchy ----
    NZynNode* GetParent();
    // Moves the child under this node; false for null and for this node or one of its ancestors (code 7,
    // nothing changed), and when the connection is refused. False too when memory refused a part of the
    // move (a child list, the subtree's entries in this node's registry: noted, see NoteMemoryRefusal): the
    // child is then under no parent. No exception leaves it.
    bool AddChild(NZynNode* child);
    // True when the node is this node or one of its ancestors, so that making it a child would close a cycle.
    // A node without children cannot be an ancestor, so adding leaves (as readers and copies do) costs no walk.
    bool IsSelfOrAncestor(NZynNode* node);
    // Disconnects the child; answers it (null does nothing).
    NZynNode* RemoveChild(NZynNode* child);
    int GetChildCount();
    // Null outside 0 .. count - 1.
    NZynNode* GetChild(int index);
    // The child (or, recursive, the descendant depth-first) whose full or initial name is "Model::" + name.
    NZynNode* FindChild(const char* name, bool recursive, bool useInitialName);
    // Parent and children for tree walks: the holder's connections as they were at the last connection
    // change of the holder (which reports every change), read once and kept, so that walks over large trees
    // do not search the connection lists at each node. The order of the children may lag a reordering of the
    // connections, which reports nothing; the set of children never lags. Without memory for the list of
    // children, nothing is kept: the parent is still answered, the children as none, and the refusal is
    // noted (see NoteMemoryRefusal), so that a read or write whose walk went without them fails for memory.
    NZynNode* GetKeptParent() noexcept {
        if (!hierarchyKept) {
            KeepHierarchy();
        }
        return keptParent;
    }
    const std::vector<NZynNode*>& GetKeptChildren() noexcept {
        if (!hierarchyKept && !KeepHierarchy()) {
            return NoKeptChildren();
        }
        return keptChildren;
    }
    // The holder reports a change of its connections: the kept parent and children are read again, and every
    // node's kept subtree.
    void HierarchyChanged();
    // Exchanging what hangs under two nodes (two scenes' roots): every connection of the holders and of
    // their properties, children included, goes from the one node to the other; the nodes themselves, their
    // values, takes and attributes stay. The prepare step makes what the exchange needs and may allocate;
    // false when memory is refused or when the two cannot exchange (holders with properties of their own
    // beyond each other's). The exchange allocates nothing and sends no events; only right after a prepare
    // of the two that answered true, with no connection change between. Neither node changes registry: the
    // caller exchanges the registries' content.
    static bool PrepareContentExchange(NZynNode& a, NZynNode& b);
    static void ExchangeContent(NZynNode& a, NZynNode& b) noexcept;

    // ---- Targets ----
    bool SetTarget(NZynNode* target);
    NZynNode* GetTarget();
    bool SetUpVectorTarget(NZynNode* target);
    NZynNode* GetUpVectorTarget();
    void SetPostTargetRotation(const NZynVector4& value);
    NZynVector4 GetPostTargetRotation() const { return ReadExtras().postTargetRotation; }
    void SetUpTargetRotation(const NZynVector4& value);
    NZynVector4 GetUpTargetRotation() const { return ReadExtras().upTargetRotation; }

    // ---- Attribute ----
    // Null and nothing changed for the current attribute; else the previous attribute, detached (the caller
    // gives it to the manager when it no longer needs it). When memory is refused to the new attribute's
    // channels in a take, the new attribute is not attached either: the node is left without one.
    NZynNodeAttribute* SetNodeAttribute(NZynNodeAttribute* attribute);
    NZynNodeAttribute* GetNodeAttribute() const { return attribute; }
    // The attribute when its type code is the type; null otherwise.
    NZynNodeAttribute* GetNodeAttributeOfType(int type) const;

    // ---- Display and default values ----
    void SetVisibility(bool visible);
    bool GetVisibility();
    void SetDefaultVisibility(double value);
    double GetDefaultVisibility() const;
    void SetShadingMode(int mode) { shadingMode = mode; }
    int GetShadingMode() const { return shadingMode; }
    void SetMultiLayer(bool value) { multiLayer = value; }
    bool GetMultiLayer() const { return multiLayer; }
    void SetMultiTake(int value) { multiTake = value; }
    int GetMultiTake() const { return multiTake; }
    void SetCullingMode(int mode) { cullingMode = mode; }
    int GetCullingMode() const { return cullingMode; }
    void SetDefaultT(const NZynVector4& value);
    void GetDefaultT(NZynVector4& value) const;
    void SetDefaultR(const NZynVector4& value);
    void GetDefaultR(NZynVector4& value) const;
    void SetDefaultS(const NZynVector4& value);
    void GetDefaultS(NZynVector4& value) const;
    void SetInheritType(int value);
    void GetInheritType(int& value);
    void SetQuaternionInterpolate(bool value);
    bool GetQuaternionInterpolate();
    void SetRotationStiffness(const NZynVector4& value);
    NZynVector4 GetRotationStiffness();
    void SetMark(bool value, bool recursive);
    bool GetMark(bool recursive);
    void AddPendingChildName(const char* name);
    // Null outside the list.
    const char* GetPendingChildName(int index) const;
    int GetPendingChildNameCount() const { return ReadExtras().pendingChildNames.GetCount(); }
    // Whether the node holds target rotations, pending child names or link references of its own (see
    // NZynNodeExtras).
    bool HasExtras() const { return extras != nullptr; }

    // ---- Transform values ----
    // Every pivot, offset, limit, flag and geometric value of the holder back to its default (geometric
    // scaling (1, 1, 1)) and both pivot sets to theirs.
    void ResetTransformValues();

    // ---- Link references ----
    int GetLinkReferenceCount() const { return ReadExtras().linkReferences.GetCount(); }
    bool GetLinkReference(int position, NZynLinkReferrer** object, int* kind, int* index,
                          int* subIndex) const;
    int FindLinkReference(NZynLinkReferrer* object, int kind, int index, int subIndex) const;
    // Appends a record (no duplicate check); its position, or -1 when memory is refused.
    int AddLinkReference(NZynLinkReferrer* object, int kind, int index, int subIndex);
    // Removes the first equal record; its former position, or -1.
    int RemoveLinkReference(NZynLinkReferrer* object, int kind, int index, int subIndex);

    // ---- Scene registry ----
    NZynSceneRegistry* GetSceneRegistry() const { return sceneRegistry; }
    // Moves this node's subtree into the target registry (null: out of every scene); mode 1 makes it the
    // target's whole content. Refused on a name clash (code of the first clash in the order node, texture,
    // video, material, gobo) with nothing moved. False too when memory is refused (noted, see
    // NoteMemoryRefusal): to the subtree's list, with nothing moved, or to the target's entries, the subtree
    // then out of every scene, or to a used object's entry, the nodes moved. No exception leaves it.
    bool MoveToSceneRegistry(NZynSceneRegistry* target, int mode);
    // The node's own link only; the registry's lists are the caller's.
    void SetSceneRegistryLink(NZynSceneRegistry* registry) { sceneRegistry = registry; }

    // Takes over the other node's target, rotations, attribute kind and values, display flags, pivots,
    // limits, culling mode and takes; clears the matrix caches and stamps.
    NZynNode& Copy(const NZynNode& other);

    // Re-expresses the takes' transform curves of this node and its descendants (parents first, children in
    // order) from one pivot set to the other: from set 0 to set 1 when direction is non-zero, else back.
    // False, and nothing changed, for a frame rate that is not positive and finite. Running it twice applies
    // it twice. With a budget, a node whose conversion would add more samples than the budget has left is
    // left unconverted and listed in it (its children are still converted). False, the refusal noted (see
    // NoteMemoryRefusal), when memory is refused: for the list of nodes, with nothing changed, or during a
    // node's conversion, the nodes before it converted. No exception leaves it (nor ConvertPivotOffsets).
    bool ConvertPivots(int direction, double frameRate, bool reduceConstantKeys,
                       NZynPivotSampleBudget* budget = nullptr);
    // The simpler form: pivot and offset differences into the translation curves, pre- and post-rotation
    // differences through the converter.
    bool ConvertPivotOffsets(int direction, double frameRate, bool reduceConstantKeys);

    // The manager is destroying a handle of this node: the node lets go of it (channels and property stay).
    void ForgetPropertyHandle(NZynProperty* handle);

    // ---- Pivot sets (set is 0 or 1) ----
    void SetPivotState(int set, int value);
    void GetPivotState(int set, int& value);
    void SetRotationOrder(int set, int value);
    void GetRotationOrder(int set, int& value);
    void SetRotationSpaceForLimitOnly(int set, bool value);
    bool GetRotationSpaceForLimitOnly(int set);
    void SetRotationOffset(int set, const NZynVector4& value);
    NZynVector4& GetRotationOffset(int set);
    void SetRotationPivot(int set, const NZynVector4& value);
    NZynVector4& GetRotationPivot(int set);
    void SetRotationPivotUpdateOffset(int set, const NZynVector4& value);
    NZynVector4& GetRotationPivotUpdateOffset(int set);
    void SetPreRotation(int set, const NZynVector4& value);
    NZynVector4& GetPreRotation(int set);
    void SetPostRotation(int set, const NZynVector4& value);
    NZynVector4& GetPostRotation(int set);
    void SetScalingOffset(int set, const NZynVector4& value);
    NZynVector4& GetScalingOffset(int set);
    void SetScalingPivot(int set, const NZynVector4& value);
    NZynVector4& GetScalingPivot(int set);
    void SetScalingPivotUpdateOffset(int set, const NZynVector4& value);
    NZynVector4& GetScalingPivotUpdateOffset(int set);
    void SetGeometricTranslation(int set, const NZynVector4& value);
    NZynVector4& GetGeometricTranslation(int set);
    void SetGeometricRotation(int set, const NZynVector4& value);
    NZynVector4& GetGeometricRotation(int set);
    void SetGeometricScaling(int set, const NZynVector4& value);
    NZynVector4& GetGeometricScaling(int set);

    // ---- Pivot-set global matrices ----
    // With force or an invalid cache, recomputes the set's cache over the whole tree from the root, parents
    // first; the node's cached matrix.
    const NZynMatrix44& GetGlobalMatrixFromCache(int set, bool force);
    void GetGlobalTFromCache(NZynVector4& out, int set, bool force);
    void GetGlobalRFromCache(NZynVector4& out, int set, bool force);
    void GetGlobalSFromCache(NZynVector4& out, int set, bool force);

    // ---- Take matrices ----
    const NZynMatrix& GetDefaultLocalMatrix();
    const NZynMatrix& GetDefaultGlobalMatrix();
    const NZynMatrix& GetLocalMatrixAt(NTime time);
    const NZynMatrix& GetGlobalMatrixAt(NTime time);
    // Both records cleared (a take change does it).
    void ClearMatrixCaches();
    // Forgets the kept curve nodes and the matrices of both cached records: for a node whose takes were
    // exchanged with another's, whose trees the records no longer read.
    void ReleaseMatrixCaches() noexcept;

    // ---- Evaluation records ----
    // The updates and stamps below let no exception out: a refusal of memory for a walk or an evaluation
    // ends it with the refusal noted (see NoteMemoryRefusal), the nodes done so far updated.
    void UpdateLocalMatrixFromDefault(bool recursive);
    void UpdateLocalMatrix(NTime time, bool recursive);
    void UpdateGlobalMatrix(int stamp, bool recursive);
    void UpdateLocalFromGlobal(int stamp, bool recursive);
    void SetGlobalMatrix(const NZynMatrix& matrix) { Records().global.matrix = matrix; }
    const NZynMatrix& GetGlobalMatrix() const { return ReadRecords().global.matrix; }
    void SetLocalMatrix(const NZynMatrix& matrix) { Records().local.matrix = matrix; }
    const NZynMatrix& GetLocalMatrix() const { return ReadRecords().local.matrix; }
    void SetEvaluationStamp(int stamp, bool recursive);
    int GetEvaluationStamp() const { return ReadRecords().global.stamp; }
    void SetLocalStamp(int stamp, bool recursive);
    int GetLocalStamp() const { return ReadRecords().local.stamp; }
    // Whether the node has evaluation records of its own (made by the first write of either).
    bool HasEvaluationRecords() const { return records != nullptr; }
    // Makes the evaluation records now; false when memory is refused to them (the evaluation calls then work
    // on a scratch record that nothing keeps, so a caller that reads their results must have them first).
    bool MakeEvaluationRecords() {
        Records();
        return records != nullptr;
    }
    void WriteLocalMatrixToDefaults(bool recursive);
    void WriteLocalMatrixToCurves(NTime time, bool recursive);

    // ---- Properties, pivot set 0 and limits ----
    void SyncPivotsAndLimitsFromProperties();
    void SyncPropertiesFromPivotsAndLimits();

    bool SetCurrentTakeNode(const char* name) override;
    bool SetCurrentTakeNode(int index) override;

    // ---- Parts ----
    NZynNodeProperties* GetNodeProperties() const { return properties; }
    // The limits to change: the node's own, made on the first call. Without memory for them, a scratch object
    // of defaults for this node that nothing keeps is answered (never null).
    NZynNodeLimits* GetLimits() const;
    // The limits to read: the node's own, or the shared defaults while the node has none; makes nothing.
    // The defaults' answers that come from a node's pivot set 0 are those of no node: ask those of a node
    // without limits through GetLimits or the pivot set.
    const NZynNodeLimits& ReadLimits() const { return limits != nullptr ? *limits : NZynNodeLimits::Defaults(); }
    // Whether the node has limits of its own (made by GetLimits).
    bool HasLimits() const { return limits != nullptr; }
    // A pivot set to change: the node's own, made on the first call.
    NZynPivotSet& GetPivotSet(int index) { return properties->GetPivotSet(index); }
    // A pivot set to read: the node's own or the shared defaults; makes nothing.
    const NZynPivotSet& ReadPivotSet(int index) const { return properties->ReadPivotSet(index); }

    // The node's error object, made on the first call (without memory for it, the manager's cleared sink,
    // which nothing reads). A node without one answers what a fresh one does.
    NError& GetError();
    int GetLastErrorID() const { return ReadError().GetLastErrorID(); }
    const char* GetLastErrorString() const { return ReadError().GetLastErrorString(); }
    // The error object the takes' messages go to: the node's own, made on the first call (null when memory is
    // refused).
    NError* GetOwnerError() const override;
    // Whether the node has an error object of its own.
    bool HasErrorObject() const { return error != nullptr; }
    // Whether memory refused the node a channel's handle as it was made (noted, see NoteMemoryRefusal).
    bool IsMadeShort() const { return madeShort; }

private:
    // The holder's connections to other nodes' holders.
    NPlug* GetNodeSubPlug();
    void UpdateLayerAndTakeFlags();
    NProperty* FindProperty(const char* name);
    static bool SetLinkTarget(NPropertyObjectList& link, NZynNode* target);
    static NZynNode* GetLinkTarget(NPropertyObjectList& link);

    // Made on first need: most nodes never report an error.
    mutable std::unique_ptr<NError> error;
    NZynNodeProperties* properties = nullptr;
    NZynSceneRegistry* sceneRegistry = nullptr;
    NZynNodeAttribute* attribute = nullptr;
    // Made on first need (see NZynNodeExtras).
    std::unique_ptr<NZynNodeExtras> extras;
    int shadingMode = ShadingHardShading;
    int multiTake = 1;
    int cullingMode = CullingOff;
    bool multiLayer = false;
    bool mark = false;
    bool hierarchyKept = false;
    bool madeShort = false;
    // Made on first need (GetLimits); a node without reads as the shared defaults.
    mutable NZynNodeLimits* limits = nullptr;
    // The handles of the four channels, kept for the default-value accessors.
    NZynProperty* translationHandle = nullptr;
    NZynProperty* rotationHandle = nullptr;
    NZynProperty* scalingHandle = nullptr;
    NZynProperty* visibilityHandle = nullptr;
    NZynNode* keptParent = nullptr;
    std::vector<NZynNode*> keptChildren;
    // This node's subtree as last read (see NZynKeptSubtree), made on the first subtree walk from the node.
    std::unique_ptr<NZynKeptSubtree> keptSubtree;
    std::unique_ptr<NZynMatrixCaches> matrixCaches;
    // Made on the first write (see NZynEvaluationRecords).
    std::unique_ptr<NZynEvaluationRecords> records;

    // The records to write: the node's own, made when missing; without memory for them, a scratch pair that
    // nothing keeps.
    NZynEvaluationRecords& Records();
    // The records to read: the node's own or the shared unstamped identities.
    const NZynEvaluationRecords& ReadRecords() const {
        return records != nullptr ? *records : DefaultRecords();
    }
    static const NZynEvaluationRecords& DefaultRecords();

    // The extras to change: the node's own, made when missing (null when memory is refused).
    NZynNodeExtras* Extras();
    // The extras to read: the node's own or the shared empty ones.
    const NZynNodeExtras& ReadExtras() const { return extras != nullptr ? *extras : DefaultExtras(); }
    static const NZynNodeExtras& DefaultExtras();

    // The node's error object or the shared fresh one.
    const NError& ReadError() const { return error != nullptr ? *error : DefaultError(); }
    static const NError& DefaultError();

    // Reads the parent and the children into the kept ones; false, the parent read and the children not kept,
    // when memory for their list is refused.
    bool KeepHierarchy() noexcept;
    // The empty list of children answered when memory refused the kept one; notes the refusal.
    static const std::vector<NZynNode*>& NoKeptChildren() noexcept;
    // The kept subtree, read again after a connection change anywhere. Only for walks whose visits change no
    // connection (a change would rebuild the list under the walk). Without memory for the node's own record
    // the lists are read into the caller's spare record, for the caller's walk only.
    const std::vector<std::pair<NZynNode*, NZynNode*>>& GetKeptSubtree(NZynKeptSubtree& spare);
    // The record the two lists are read into (the node's own, made on first need, else the spare), brought
    // up to date.
    NZynKeptSubtree& ReadKeptSubtree(NZynKeptSubtree& spare);
    const std::vector<NZynNode*>& GetKeptSubtreeByAddress(NZynKeptSubtree& spare);
    // The cached record of the current take or of the "Default" take, made when missing; null when memory
    // is short (the matrix is then computed without a record).
    NZynMatrixCache* MatrixCacheOf(bool current);
    // The local (global) matrix without records, in a buffer of the calling thread that the next such call
    // overwrites.
    const NZynMatrix& UncachedLocal(bool current, NTime time);
    const NZynMatrix& UncachedGlobal(bool current, NTime time);
    // The record's local matrix from the take's curve nodes (evaluated at the time, or the defaults).
    void UpdateCachedLocal(NZynMatrixCache& cache, int takeIndex, bool atTime, NTime time);
    // The global matrix of a record for this node, its ancestors brought up to date first (no recursion).
    const NZynMatrix& CachedGlobal(bool current, NTime time);
    void ComputePivotSetTree(int set);
};

}  // namespace zyn
