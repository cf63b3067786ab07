// NFCurveNode, the curve node: a named node of the animation tree of one object in one take. Inner nodes
// group channels ("Transform", "T", "R", "S"); leaves carry one NFCurve each. A node also carries a chain of
// animation layers behind it, an optional time-warp node, an evaluation cache that doubles as the candidate
// state, and change callbacks.
//
// Value vectors are arrays of doubles in tree order (a node's own curve first, then its children in order).
// Their length is never fixed: GetValueCount answers what EvaluateEx writes, GetLayerValueCount what
// EvaluateLayer writes and GetCurveCount what the per-curve operations (EvaluateCurves, AddKeysAtTime,
// default values) read or write.
//
// The tree is written in parts: fcurvenode.cpp (names, children, lookup, curves, flags, events, cloning),
// fcurvenodelayer.cpp (layer chain and links), fcurvenodeevaluate.cpp (evaluation), fcurvenodekeys.cpp
// (operations on the keys of every channel), fcurvenodestore.cpp (persistence) and fcurvenodecandidate.cpp
// (candidate values).
#pragma once

#include "animation/fcurve.h"
#include "animation/fcurveregistrations.h"
#include "foundation/blockarray.h"
#include "foundation/memoryrefusal.h"
#include "foundation/nstring.h"
#include "foundation/time.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zyn {

class NDataType;
class NFCurveNode;
class NFCurveNodeCandidateState;
class NProperty;
class NZynFile;

// The record passed to a callback: the OR of the kinds fired since the last delivery, a reserved word, the
// number of events since then and the value of a value event.
struct NFCurveNodeEvent {
    // Event kinds; a record's kinds field holds their OR.
    enum Kind : int {
        Option2Changed = 1,
        Destroying = 2,
        CurveReplaced = 4,
        TimeWarpChanged = 8,
        LayersChanged = 16,
        ValueSent = 32
    };

    int kinds = 0;
    int reserved = 0;
    int pendingCount = 0;
    int value = 0;
};

// Called with the node, the event record and the user data given at registration.
using NFCurveNodeCallback = void (*)(NFCurveNode* node, NFCurveNodeEvent* event, void* userData);

// The name shared by the nodes of a layer chain: name, display name, data type and bound property. The
// display name is kept apart only when it differs from the name (most nodes have one text for both, and the
// channel components have no display name). Names are read-only texts shared by every record with the same
// text, in any thread; a record holds one reference to its name's text.
struct NFCurveNodeName {
    NFCurveNodeName();
    // Names as SetNames(text, userNameText) gives them, the text taken once.
    NFCurveNodeName(const char* text, const char* userNameText);
    ~NFCurveNodeName();
    NFCurveNodeName(const NFCurveNodeName&) = delete;
    NFCurveNodeName& operator=(const NFCurveNodeName&) = delete;
    const NString& GetName() const;
    const NString& GetUserName() const;
    // As an NString assignment of the text (null included); the invalid text with SetUserNameInvalid. The
    // display name stays as it was, the refusal noted, when memory for a text of its own is refused.
    void SetUserName(const char* text);
    void SetUserNameInvalid();
    // Name and display name the same text.
    void SetNames(const NString& text);
    // The name's text (null: the invalid text) and the display name as SetUserName takes it (null: the
    // invalid text).
    void SetNames(const char* text, const char* userNameText);

    NDataType* dataType = nullptr;
    NProperty* property = nullptr;

    // A shared name text.
    struct SharedText;

private:
    enum class UserNameKind : unsigned char { SameAsName, Invalid, Own };
    const SharedText* name;
    std::unique_ptr<NString> ownUserName;
    UserNameKind userNameKind = UserNameKind::SameAsName;

public:
    int referenceCount = 1;
};

// Which channels an operation visits: byte i enables channel i. A node passes its child i the mask starting
// at byte i. No mask enables every channel; bytes past the end of a mask disable.
class NChannelMask {
public:
    // Every channel.
    constexpr NChannelMask() = default;
    // Null bytes or a negative length give a mask that enables nothing.
    constexpr NChannelMask(const unsigned char* bytes, int length)
        : bytes(bytes), length(bytes == nullptr || length < 0 ? 0 : length), all(false) {}

    bool IsEnabled(int index) const { return all || (index >= 0 && index < length && bytes[index] != 0); }
    // The mask a child at this index receives.
    NChannelMask From(int index) const {
        if (all) {
            return {};
        }
        if (index < 0 || index >= length) {
            return NChannelMask(nullptr, 0);
        }
        return NChannelMask(bytes + index, length - index);
    }

private:
    const unsigned char* bytes = nullptr;
    int length = 0;
    bool all = true;
};

// What a copy without layers takes from a node besides its curve and children: the texts as the node's
// constructor takes them (a null user name: the invalid text).
struct NFCurveNodeCopySettings {
    const char* name = nullptr;
    const char* userName = nullptr;
    NDataType* dataType = nullptr;
    int layerType = 0;
    int layerId = 0;
    int lockCount = 0;
    int rotationOrder = 0;
    bool quaternionInterpolation = false;
    bool option2 = false;
};

class NFCurveNode {
public:
    // Flag bits.
    static constexpr std::uint32_t FlagOption1 = 0x01;
    static constexpr std::uint32_t FlagOption2 = 0x02;
    static constexpr std::uint32_t FlagChildrenReferences = 0x08;
    static constexpr std::uint32_t FlagOption10 = 0x10;
    static constexpr std::uint32_t FlagOption20 = 0x20;
    static constexpr std::uint32_t FlagLayersEnabled = 0x40;
    static constexpr std::uint32_t FlagCacheAnyTime = 0x80;
    static constexpr std::uint32_t DefaultFlags = FlagOption20 | FlagLayersEnabled;

    // Layer types: how a layer's values combine with those before it. A file may give any other value,
    // which combines as nothing.
    enum LayerType : int {
        LayerAdditive = 0,
        LayerAdditiveTranslation = 1,
        LayerRotation = 2,
        LayerMultiplicative = 3,
        LayerQuaternion = 4
    };

    // Candidate methods; Valid marks the evaluation cache as holding values.
    static constexpr int CandidateNone = 1;
    static constexpr int CandidateValid = 2;
    // Values the evaluation cache holds.
    static constexpr int CacheSize = 4;

    // Time-warp links nest at most this deep, so that evaluation always ends.
    static constexpr int MaxTimeWarpDepth = 16;

    // New name record {name, user name, data type}; flags 0x60; the layer type through SetLayerType.
    NFCurveNode(const char* name, const char* userName, NDataType* dataType, LayerType layerType,
                int layerId);
    // Fires Destroying, drops the callbacks, clears the node, leaves its parent and releases its name.
    virtual ~NFCurveNode();
    NFCurveNode(const NFCurveNode&) = delete;
    NFCurveNode& operator=(const NFCurveNode&) = delete;

    // ---- Factories ----
    // The user name is the name, except for "TimeWarp" nodes, whose user name is the invalid (empty) text.
    static NFCurveNode* Create(const char* name, NDataType* dataType, LayerType layerType, int layerId);
    static NFCurveNode* CreateByTypeName(const char* name, const char* userName, const char* dataTypeName,
                                         LayerType layerType, int layerId);
    // A layer copy: shares the node's name record, records the node as its source, takes its layer type,
    // rotation order, quaternion flag and candidate state; layer id 0, no curve, children or layers.
    static NFCurveNode* CreateLayerCopy(NFCurveNode* node);
    // Layer type 2 for rotation types, 3 for scaling types, else 1; one child per component ("X", "Y", "Z",
    // then " ") for types with more than one component.
    static NFCurveNode* CreateForDataType(NDataType* dataType, const char* name);
    // Deletes the node (and what it owns); nothing for null.
    static void Destroy(NFCurveNode* node);

    // ---- Names ----
    // Shares the record (null drops this node's reference).
    void AttachNameRecord(NFCurveNodeName* record);
    NFCurveNodeName* GetNameRecord() const { return nameRecord; }
    // The bound property's name when one is bound.
    const char* GetName() const;
    const NString& GetUserName() const;
    // The display name stays as it was, the refusal noted (see NoteMemoryRefusal), when memory for a text of
    // its own is refused.
    void SetUserName(const char* text);
    NDataType* GetDataType() const;
    // "" without a data type.
    const char* GetDataTypeName() const;
    NProperty* GetProperty() const;
    void SetProperty(NProperty* property);

    // ---- Children ----
    virtual void Clear();
    // Appends; sets the child's parent unless children are references. The index, -1 when memory is
    // refused.
    virtual int AddChild(NFCurveNode* node);
    virtual void RemoveChildAt(int index);
    virtual void RemoveAndDestroyChildAt(int index);
    virtual int GetChildCount() const;
    virtual NFCurveNode* GetChild(int index) const;
    virtual bool Contains(const NFCurveNode* node, bool recursive) const;
    virtual NFCurveNode* FindChildByDataType(const NDataType* dataType) const;
    virtual int IndexOf(const NFCurveNode* node) const;
    virtual int IndexOfName(const char* name) const;
    virtual void SetParent(NFCurveNode* node);
    virtual NFCurveNode* GetParent() const;
    // Inserts before the first child whose name is not below the node's (without case); sets no parent.
    virtual int InsertChildSorted(NFCurveNode* node);
    // Room for count children in all, made at once: a node about to get a known number of children takes one
    // block for them. Nothing else changes; without memory the children grow as they are added.
    void ReserveChildren(int count) { children.Reserve(count); }
    // Removes the node from the children when it is one, and destroys it in any case.
    void RemoveAndDestroyChild(NFCurveNode* node);

    // ---- Lookup ----
    // A path of names joined by "/"; the first segment matches a descendant at any depth (depth first),
    // "T", "R" and "S" also by the local transform data types; names compare without case.
    NFCurveNode* Find(const char* path) const;
    NFCurveNode* FindByDataType(const NDataType* dataType) const;
    // The child with that name, or a new one appended (with a new empty curve when withCurve is set and the
    // child has none).
    NFCurveNode* FindOrCreate(const char* name, bool withCurve);
    // The curves of the "X", "Y" and "Z" channels of the translation, rotation and scaling nodes; false at
    // the first missing node or curve.
    bool GetTRSCurves(NFCurve* translation[3], NFCurve* rotation[3], NFCurve* scaling[3]) const;

    // ---- Curves ----
    NFCurve* FCurveGet() const { return curve; }
    // Stores the curve (destroying the old one with destroyOld) and fires CurveReplaced; answers the previous
    // curve, null when it was destroyed or when the curve is already this node's.
    NFCurve* FCurveSet(NFCurve* newCurve, bool destroyOld);
    NFCurve* FCurveReplace(NFCurve* newCurve) { return FCurveSet(newCurve, true); }
    // Every leaf without a curve gets a new empty one.
    void EnsureLeafCurves();
    bool AllLeavesHaveCurves() const;
    // False without a curve, or when respectLock is set and the node is locked.
    bool SetPreExtrapolationMode(NFCurve::Extrapolation mode, bool respectLock);
    bool SetPreExtrapolationCount(int count, bool respectLock);
    bool SetPostExtrapolationMode(NFCurve::Extrapolation mode, bool respectLock);
    bool SetPostExtrapolationCount(int count, bool respectLock);
    // Nothing without a curve (the getter then leaves the outputs alone).
    void GetCurveColor(float& red, float& green, float& blue) const;
    void SetCurveColor(float red, float green, float blue);
    // Selects (or deselects) the curves of the subtree, or of child childIndex's subtree; with
    // includeLayers the following layers first.
    void SetCurvesSelected(bool value, int childIndex, bool includeLayers);
    // The curves' default values in tree order; both answer the number of values used.
    int GetDefaultValues(double* out) const;
    int SetDefaultValues(const double* values);
    // The sum of the curves' full change counters over the subtree.
    int GetTotalChangeCount() const;
    // The sum of the low 16 bits of the curves' change counters over the subtree and the following layers.
    int GetTotalChangeCount16() const;
    // The number of curves of the subtree: the length of the vectors of the per-curve operations.
    int GetCurveCount() const;

    // ---- Flags and lock ----
    std::uint32_t GetFlags() const { return flags; }
    bool IsOption1() const { return (flags & FlagOption1) != 0; }
    void SetOption1(bool value) { SetFlag(FlagOption1, value); }
    bool IsOption2() const { return (flags & FlagOption2) != 0; }
    // With includeLayers first on the following layers, with children on the subtree; fires Option2Changed.
    void SetOption2(bool value, bool children, bool includeLayers);
    bool IsOption2AndCurveSelected() const;
    bool AreChildrenReferences() const { return (flags & FlagChildrenReferences) != 0; }
    void SetChildrenReferences(bool value) { SetFlag(FlagChildrenReferences, value); }
    bool IsOption10() const { return (flags & FlagOption10) != 0; }
    void SetOption10(bool value) { SetFlag(FlagOption10, value); }
    bool IsOption20() const { return (flags & FlagOption20) != 0; }
    void SetOption20(bool value) { SetFlag(FlagOption20, value); }
    bool AreLayersEnabled() const { return (flags & FlagLayersEnabled) != 0; }
    // On this node and its subtree (not its layers).
    void SetLayersEnabled(bool value);
    // The evaluation cache answers for any time.
    bool IsCacheAnyTime() const { return (flags & FlagCacheAnyTime) != 0; }
    void SetCacheAnyTime(bool value) { SetFlag(FlagCacheAnyTime, value); }
    // Over the subtree, the following layers and their subtrees.
    void Lock();
    void Unlock();
    bool IsLocked() const { return GetLockCount() != 0; }
    int GetLockCount() const { return extras != nullptr ? extras->lockCount : 0; }

    // ---- Events ----
    // False when memory is refused.
    bool AddCallback(NFCurveNodeCallback callback, void* userData);
    // Removes the last registration of the pair; a record holding no registration is destroyed instead.
    void RemoveCallback(NFCurveNodeCallback callback, void* userData);
    int GetCallbackCount() const;
    bool HasEventRecord() const { return Events() != nullptr; }
    // Records the kind; with delivery enabled calls the callbacks, last registered first, then resets the
    // record. Nothing without a record.
    void FireEvent(NFCurveNodeEvent::Kind kind);
    // Enabling delivery with events pending calls the callbacks, first registered first.
    void SetEventDelivery(bool enabled);
    bool IsEventDeliveryEnabled() const;
    // Calls the callbacks, last registered first, with a record of its own {ValueSent, 1, value}.
    void SendValueEvent(int value);
    int GetChangeCounter() const { return changeCounter; }
    // The pending record; null without callbacks.
    const NFCurveNodeEvent* GetPendingEvent() const;

    // ---- Cloning and copying ----
    NFCurveNode* Clone(bool asLayerCopy) const { return CloneEx(asLayerCopy, true, false, -1); }
    // The settings a copy takes; the texts stay this node's.
    NFCurveNodeCopySettings GetCopySettings() const;
    // A node made as CloneEx makes the copy of a node with these settings (the layer id given), before its
    // curve and children; null when memory is refused.
    static NFCurveNode* CreateCopy(const NFCurveNodeCopySettings& settings);
    // A copy of the tree without layers; layer id -1 keeps this node's id.
    NFCurveNode* CloneEx(bool asLayerCopy, bool copyCurves, bool emptyCurves, int layerId) const;
    // CopySettings, then CopyLayers. Copying a node onto itself does nothing.
    void CopyFrom(NFCurveNode* source, bool moveCurves);
    // Candidate state, curve, layer type and, recursively, the children both nodes have.
    void CopySettings(NFCurveNode* source, bool moveCurves);

    // ---- Candidate state and evaluation cache ----
    // Resets the cache of the layer with that id and its subtree (and, with alsoFollowing, of the layers
    // after it); the candidate values are kept. Answers 0.
    int ClearCandidate(int layerId, bool alsoFollowing);
    NTime GetCandidateTime() const;
    int GetTotalCandidateMethod() const { return totalMethod; }
    int GetSpecificCandidateMethod() const { return specificMethod; }
    const double* GetCandidateValues() const;

    // ---- Candidates (fcurvenodecandidate.cpp) ----
    // A total candidate is the value the whole layered channel should show at a time; it lives on the base
    // layer in the candidate fields above, in the layout EvaluateEx writes (three XYZ angles for a quaternion
    // base). A specific candidate is the value of one layer, held in the evaluation caches of that layer's
    // curves, one value per curve in tree order. A node maps a time it is given through its own time-warp
    // node once; NTime::Infinite passes unmapped and stands for the candidate's own time.
    //
    // Sets the specific candidate of the layer with that id (created when missing); every node walked past
    // or set drops its candidate state. Answers the position after the values used (unchanged when no layer
    // can be made).
    const double* SetSpecificCandidate(NTime time, const double* values, int layerId);
    // On a base layer: records the total (GetValueCount values) and gives the channels without a key on any
    // layer the solved value of the layer with that id as their default. Answers the position after the
    // values used; unchanged on a layer node. Without memory for the node's record of the total or to solve
    // for the defaults neither they nor the candidate change, and a channel whose values cannot be counted
    // leaves the chain without candidates; each answers values, the refusal noted.
    const double* SetTotalCandidate(NTime time, const double* values, int layerId);
    // The specific candidate of a layer, derived from a pending total first; time becomes the cached time of
    // the last curve read. A missing layer writes the identity of the last node's type and answers null.
    double* GetSpecificCandidate(double* out, NTime& time, int layerId);
    // The total values when a total is set (GetValueCount of them, at most CacheSize); the position after.
    // Without memory to count them nothing is written (out answered), the refusal noted.
    double* GetTotalCandidate(double* out) const;
    bool IsTotalCandidateSet() const { return totalMethod == CandidateValid; }
    // The CacheSize candidate values and the candidate time as they stand.
    void GetTotalCandidateState(double* values, NTime& time) const;
    // Solves a pending total into the specific candidate of the layer with that id; without memory for the
    // solve the candidates stay as they were, the refusal noted.
    void DeriveSpecificCandidate(int layerId);
    // The values (GetLayerValueCount) the layer with that id must take so that the chain from this node
    // evaluates to the total (GetValueCount values) at the time. Answers the position after them; out, with
    // nothing written and the refusal noted, without memory to count the values.
    double* SolveLayerValue(double* out, const double* total, NTime time, int layerId, int* hint);
    // Keys the layer with that id from the candidate (or, with keyIdentity, from the layer type's identity)
    // at the time (the candidate's own time for NTime::Infinite), then clears the candidates. Answers 0. A
    // value that memory kept from the solve keys nothing (the candidates are cleared, the refusal noted).
    int KeyCandidate(int* hint, int layerId, NChannelMask mask, bool keyIdentity, int interpolation,
                     int tangentMode, bool tangentBreak, bool fullReplace, NTime time, double tolerance);
    // Saves (restores) the candidate state of this node, its first four channels and its following layers.
    // Capture answers false when memory is refused (the record then holds what was captured so far).
    bool CaptureCandidateState(NFCurveNodeCandidateState& record) const;
    void RestoreCandidateState(const NFCurveNodeCandidateState& record);

    // ---- Layer chain and links ----
    LayerType GetLayerType() const { return layerType; }
    // Reshapes the channels: three channels for rotation, four for quaternion ("W" added to a three-child
    // node, removed again going from quaternion to rotation).
    void SetLayerType(LayerType type, NFCurveNode* baseForW = nullptr);
    int GetLayerId() const { return layerId; }
    // The identity of the layer type: one value per child (one for a node with only a curve), or 0, 0, 0, 1
    // for the quaternion type. Answers the number of values written.
    int LayerIdentity(double* out) const;
    // The identity value of channel index.
    double LayerIdentityValue(int index) const;
    int ResolveLayerId(int id) const { return AreLayersEnabled() ? id : 0; }
    NFCurveNode* GetNextLayer() const { return nextLayer; }
    NFCurveNode* GetBaseLayer() const { return baseLayer; }
    void SetBaseLayer(NFCurveNode* node) { baseLayer = node; }
    void SetNextLayer(NFCurveNode* node, bool destroyOld);
    NFCurveNode* FindLayer(int id) const;
    NFCurveNode* FindLayerResolved(int id, int* resolvedId = nullptr) const;
    NFCurveNode* FindLayerInsertPoint(int id) const;
    NFCurveNode* GetLayer(int id, bool create);
    void AddLayer(int id);
    NFCurveNode* CreateLayerAfter(int id, bool destroyOld);
    NFCurveNode* RemoveLayer(int id, bool destroy);
    NFCurveNode* SetLayerFrom(int id, NFCurveNode* source);
    void CopyLayers(NFCurveNode* source, bool moveCurves);
    // Refuses (false, old link kept) a node from which this node can be reached through time-warp links,
    // children or next layers, a node that this node owns (its own child, descendant or layer, which would
    // be destroyed twice), and a link that would nest time warps deeper than MaxTimeWarpDepth.
    bool SetTimeWarpNode(NFCurveNode* node);
    NFCurveNode* GetTimeWarpNode() const { return extras != nullptr ? extras->timeWarp : nullptr; }
    void SetSource(NFCurveNode* node);
    NFCurveNode* GetSource() const { return extras != nullptr ? extras->source : nullptr; }
    // Refuses (false, old link kept) a link that closes a cycle of references.
    bool SetReference(NFCurveNode* node, bool recursive);
    NFCurveNode* GetReference() const { return extras != nullptr ? extras->reference : nullptr; }
    NFCurveNode* GetReferenceRoot() const;
    int GetRotationOrder() const { return extras != nullptr ? extras->rotationOrder : 0; }
    void SetRotationOrder(int order);
    bool GetQuaternionInterpolation() const { return quaternionInterpolation != 0; }
    void SetQuaternionInterpolation(bool flag);
    int GetReferenceCount() const { return referenceCount; }

    // ---- Evaluation ----
    // The number of values EvaluateEx writes: the curve value, then one per channel (three for rotation and
    // quaternion-base nodes). 0, the refusal noted (see NoteMemoryRefusal), when memory for the walk of a
    // wide subtree is refused.
    int GetValueCount() const noexcept;
    // The number of values EvaluateLayer writes (four for a quaternion node); 0, noted, as above.
    int GetLayerValueCount() const noexcept;
    int Evaluate(double* out, NTime time, int* hint = nullptr) { return EvaluateEx(out, time, hint, true); }
    // Time warp, cache, own curve, channels, layers folded in; answers the number of values written.
    int EvaluateEx(double* out, NTime time, int* hint, bool useCache);
    // A rotation node interpolated as a rotation between channel 0's keys; writes three values.
    void EvaluateRotation(double* out, NTime time, int* hint, bool useCache);
    // Every curve of the subtree, no time warp, layers or cache; GetCurveCount values.
    int EvaluateCurves(double* out, NTime time, int* hint) const;
    int EvaluateLayer(double* out, NTime time, int layerId, int* hint);
    int EvaluateLayerCached(double* out, NTime time, int layerId, int* hint);

    // ---- Operations on the keys of every channel ----
    int KeyCount(bool includeLayers) const;
    int KeyCountOfChannel(int index) const;
    // The earliest (latest) key over the curves; found tells whether key holds one yet.
    void FirstKey(NFCurveKey& key, bool& found, bool includeLayers) const;
    void LastKey(NFCurveKey& key, bool& found, bool includeLayers) const;
    bool KeySpan(NTime& first, NTime& last) const;
    // Widens start and stop to the key span; false, nothing changed, without keys.
    bool GetAnimationInterval(NTime& start, NTime& stop) const;
    void GetKeyInterval(NTime& start, NTime& stop) const;
    void PreviousKeyTime(NTime& out, NTime time, NChannelMask mask = {}) const;
    void NextKeyTime(NTime& out, NTime time, NChannelMask mask = {}) const;
    // 2 when every masked curve has a key at the time (or none is masked), 1 when some have, 0 when none.
    int KeysAtTime(NTime time, int* hint, NChannelMask mask = {}, double tolerance = 0.0) const;
    // One value per curve in tree order (GetCurveCount); answers the number used.
    int AddKeysAtTime(NTime time, const double* values);
    int AppendKeysAtTime(NTime time, const double* values, bool makeContinuous);
    bool RemoveKeysAtTime(NTime time, NChannelMask mask = {}, double tolerance = 0.0);
    // NFCurve::KeyRemoveBetween on every curve of the subtree (no layers).
    void KeyRemoveBetween(NTime start, NTime stop);
    // On the layer with that id: every masked curve of its subtree gets a key from its evaluation cache
    // (NFCurve::InsertAtCachedTime with these arguments). Nothing when the layer is missing.
    void KeyAddFromCandidates(int* hint, int layerId, NChannelMask mask, int interpolation, int tangentMode,
                              bool tangentBreak, bool fullReplace, NTime time, double tolerance);
    // Replaces this node's keys in [start, stop] by the source's: rotation nodes keep their rotation
    // continuous through whole-turn offsets and flips, quaternion nodes scale the inserted keys to this
    // node's lengths, other nodes replace curve by curve down the tree while the child counts agree.
    void ReplaceRange(const NFCurveNode* source, NTime start, NTime stop, bool keepSpan, bool fixEnds);
    NFCurveNode* CloneRange(NTime start, NTime stop) const;
    NFCurveNode* CloneRangeWithLayers(NTime start, NTime stop) const;
    static double WrapNear(double angle, double reference);
    // axes: the first, second and third axis index of the rotation order.
    static bool EulerContinuity(double* out, const double* angles, const double* reference, const int* axes);
    // Moves angles of a rotation order toward a reference without changing their rotation, in place: the
    // spheric order is left alone; repeated-axis orders (odd codes) move by whole turns only, since the
    // flipped solution (a + 180, 180 - b, c + 180) is another rotation for them; the others through
    // EulerContinuity on the order's axes.
    static void ContinueAngles(double* angles, const double* reference, int order);
    // True for the orders whose first and third axes are the same (odd codes below the spheric order).
    static bool IsRepeatedAxisOrder(int order);
    void MakeContinuous(double* out, const double* angles, NTime time) const;
    bool EulerOffset(double* offsets, const double* sourceAngles, const double* currentAngles) const;
    // The first, second and third axis index of a rotation order code (X, Y, Z for the spheric order).
    static const int* RotationAxes(int order);

    // ---- Persistence ----
    // Writes the node as one field (the field name, the node's name or, with shortNames, "T", "R" or "S" by
    // data type) whose block holds "UserName" (unless omitted, when it differs from the name), "TimeWarpID"
    // (through the time-warp registry), the curve, the children as "Channel", "LayerID" and "LayerType" when
    // not 0 and, unless defaultsOnly, the next layer as "LayerChannel" (stored without colour). legacy is
    // passed to NFCurve::Store. Answers 0.
    int Store(NZynFile& file, bool defaultsOnly, bool shortNames, bool omitUserName, const char* fieldName,
              bool writeColor, bool legacy);
    // Reads the next "Channel" field of the current block into this node (its text becomes the name and the
    // user name): 0, or 1 when there is none. defaultOnly and withColor are passed to the curve reader.
    int Retrieve(NZynFile& file, bool defaultOnly, bool createMissing, bool withColor);
    // Reads an open node field's block into this node.
    void RetrieveBody(NZynFile& file, bool defaultOnly, bool createMissing, bool withColor);
    // Reads the next "Channel" field under the parent into the child it matches (by transform data type for
    // "T", "R", "S", then by name, then by the name cut at "("), or into a new node; unmatched fields are
    // skipped (always under a parent with its own curve, else without createMissing). The node read, or
    // null when no "Channel" field is left.
    static NFCurveNode* ReadChannel(NZynFile& file, NFCurveNode* parent, bool defaultOnly, bool createMissing,
                                    bool withColor);
    // A new tree root read from the next "Channel" field; null when there is none.
    static NFCurveNode* ReadTopLevelChannel(NZynFile& file, bool defaultOnly, bool withColor);
    // Reads a "LayerChannel" field into a new next layer of the node. A layer whose id is not above the
    // node's is read and dropped (null). Layers the node already had stay behind it in id order; one with the
    // id of a read layer is replaced by it.
    static NFCurveNode* ReadLayerChannel(NZynFile& file, NFCurveNode* node, bool defaultOnly);
    // The most nodes (channels and layers) that one read above makes, with everything it reads below it; the
    // fields past the limit are skipped and the file's error is ErrorBadCount. A few hundred bytes of file
    // make a node of about half a kilobyte, so the limit bounds what a file can make the reader hold.
    // Process-wide; values below 1 count as 1.
    static constexpr std::int64_t DefaultReadNodeLimit = 1000000;
    static void SetReadNodeLimit(std::int64_t limit);
    static std::int64_t GetReadNodeLimit();

    // Element-wise operations over n values.
    static void ValuesAdd(double* out, const double* a, const double* b, int n);
    static void ValuesScale(double* out, const double* a, double factor, int n);
    static void ValuesLerp(double* out, const double* a, const double* b, double t, int n);

private:
    struct EventRecord;
    // What most nodes never use: links to other nodes, the change callbacks, the evaluation cache's values,
    // the lock count and a rotation order. Made on first need; a node without them answers the defaults.
    struct Candidate {
        double candidateValues[CacheSize] = {};
        NTime candidateTime = NTime::Infinite;
    };
    struct Extras {
        Extras();
        ~Extras();
        Extras(const Extras&) = delete;
        Extras& operator=(const Extras&) = delete;
        // Made with room for an event record right behind them, or without; freed by Destroy.
        static Extras* Make(bool withEventRoom);
        static void Destroy(Extras* extras);
        // The event record, made when missing (in the room behind the extras when there is one); null when
        // memory is refused.
        EventRecord* MakeEvents();
        void DropEvents();
        NFCurveNode* timeWarp = nullptr;
        NFCurveNode* source = nullptr;
        NFCurveNode* reference = nullptr;
        // In the room behind the extras or on its own.
        EventRecord* eventRecord = nullptr;
        std::unique_ptr<Candidate> candidate;
        int lockCount = 0;
        int rotationOrder = 0;
        bool eventRoom = false;

    private:
        EventRecord* Room();
    };
    // The extras, made when missing; null when memory is refused. Made for a callback, they hold the event
    // record in the same block: a node kept by a callback takes one block for both.
    Extras* GetExtras(bool forEvents = false);
    // The evaluation cache's values, made with the extras when missing; null when memory is refused.
    Candidate* GetCandidate();
    EventRecord* Events() const;
    void DropEvents();
    // The child pointers: nothing for a leaf, else one heap block of a count, a capacity and the items.
    class ChildList {
    public:
        ChildList() = default;
        ChildList(const ChildList&) = delete;
        ChildList& operator=(const ChildList&) = delete;
        ~ChildList() { Clear(); }
        int GetCount() const { return block != nullptr ? block->count : 0; }
        bool IsValidIndex(int index) const { return index >= 0 && index < GetCount(); }
        NFCurveNode*& operator[](int index) { return Items()[index]; }
        NFCurveNode* operator[](int index) const { return Items()[index]; }
        // The index used, or -1 when memory is refused.
        int InsertAt(int index, NFCurveNode* node);
        int Add(NFCurveNode* node) { return InsertAt(GetCount(), node); }
        // Room for at least capacity children, so that adding them takes no further block; false when memory
        // is refused (the list is unchanged).
        bool Reserve(int capacity);
        void RemoveAt(int index);
        // Count 0, memory kept.
        void Empty() {
            if (block != nullptr) {
                block->count = 0;
            }
        }
        // Frees the memory.
        void Clear();

    private:
        // The items follow the header in the same block.
        struct Block {
            int count;
            int capacity;
        };
        NFCurveNode** Items() const { return reinterpret_cast<NFCurveNode**>(block + 1); }
        Block* block = nullptr;
    };

    void SetFlag(std::uint32_t bit, bool value) { flags = value ? (flags | bit) : (flags & ~bit); }
    void DeliverEvent(NFCurveNodeEvent* event, bool lastFirst);
    // The node's reference count drops; the node is destroyed when it falls to 0 or below.
    static void Release(NFCurveNode* node);
    void ClearCandidateOwn(int id, bool alsoFollowing);
    // Clears this layer and the ones after it, the last first.
    void ClearLayersFromLast();
    // A new layer of this node's shape with empty curves holding the identity; not linked.
    NFCurveNode* MakeLayer(int id) const;
    // Every cut or replaced layer link, changed layer id and destroyed node calls this.
    static void LayerLinksChanged();
    // Where a walk along the chain for the id may start: this node, or the layer last added through it
    // while that is still linked and (below set) below the id or (else) not above it.
    const NFCurveNode* LayerScanStart(int id, bool below) const;
    // Links the layer after this node, keeping the rest of the chain behind it.
    void LinkLayerAfter(NFCurveNode* layer);
    // The child list read directly: the evaluation's hot paths skip the virtual accessors.
    int ChildCount() const { return children.GetCount(); }
    NFCurveNode* ChildAt(int index) const { return children[index]; }
    // Rotation and quaternion types act as such only on the shape SetLayerType gives.
    bool IsRotationShape() const { return layerType == LayerRotation && ChildCount() == 3; }
    bool IsQuaternionShape() const { return layerType == LayerQuaternion && ChildCount() == 4; }
    int ChannelValueCount() const;
    // The counts of GetValueCount (layerValues false) and GetLayerValueCount; false when memory for the list
    // of pending nodes was refused (nothing noted).
    bool CountValues(bool layerValues, int& count) const noexcept;
    // The counts for the evaluation's own buffers, which a refusal ends as a shortage (std::bad_alloc, caught
    // by the evaluation's guard) rather than sizing a buffer too small.
    int ValueCount() const;
    int LayerValueCount() const;
    struct EvaluationStack;
    // The rotation evaluator between two keys of channel 0; false, nothing written, where the channels are
    // read one by one instead.
    bool EvaluateRotationBetweenKeys(double* out, NTime time, int* hint, bool useCache);
    // Child index's first evaluated value (fallback when it writes none).
    double EvaluateChannel(int index, NTime time, int* hint, bool useCache, double fallback);
    // Channel index's first raw curve value.
    double ChannelCurveValue(int index, NTime time, int* hint) const;
    void CombineLayer(double* values, int count, const double* layerValues, int layerCount) const;
    int EvaluateLayerImpl(double* out, NTime time, int id, int* hint, bool cached);
    // The three channel angles at a time, for the rotation evaluator.
    void RotationMatrixAt(double* m, NTime time, int index) const;
    // Whether the target can be reached through children, next layers and, when asked, time-warp links;
    // true when memory for the search is refused.
    bool CanReach(const NFCurveNode* target, bool throughTimeWarps) const;
    bool Reaches(const NFCurveNode* target, bool throughTimeWarps) const;
    // The deepest nesting of time-warp links met while evaluating this node.
    int TimeWarpDepth() const;
    // The flip choice of EulerContinuity without the gimbal share and output.
    static bool ChooseEulerSolution(double* x, const double* a, const double* r, const int* axes);
    // The time at which this node's curves are sampled: mapped through the time-warp node (NTime::Infinite
    // unmapped).
    NTime MapThroughTimeWarp(NTime time);
    // SetSpecificCandidate with the id resolved and the time already mapped for this node.
    const double* SetSpecificCandidateMapped(NTime time, const double* values, int id);
    // Sets the curve caches (and the defaults of keyless curves) of this subtree from the values.
    const double* SetSpecificCandidateTree(NTime time, const double* values);
    // SetTotalCandidate with the time already mapped for this node.
    const double* SetTotalCandidateMapped(NTime time, const double* values, int id);
    // The candidate records of every channel below this node of its layer made; false (noted) when memory
    // refuses one.
    bool MakeChannelCandidates();
    // The curves' cached values of the subtree in tree order.
    double* ReadCandidateCaches(double* out, NTime& time) const;
    void CaptureCandidateNode(NFCurveNodeCandidateState& record) const;
    void RestoreCandidateNode(const NFCurveNodeCandidateState& record);

    NFCurveNodeName* nameRecord = nullptr;
    ChildList children;
    NFCurve* curve = nullptr;
    NFCurveNode* nextLayer = nullptr;
    NFCurveNode* baseLayer = nullptr;
    NFCurveNode* parent = nullptr;
    Extras* extras = nullptr;
    std::uint32_t flags = DefaultFlags;
    int referenceCount = 0;
    LayerType layerType = LayerAdditive;
    int layerId = 0;
    int changeCounter = 0;
    std::uint8_t quaternionInterpolation = 0;
    // CandidateNone, CandidateValid or 3 (values held for a layer above).
    std::int8_t specificMethod = CandidateNone;
    std::int8_t totalMethod = CandidateNone;
};

// The answers of NFCurveNode::Find over one tree, for many lookups while the tree does not change (a
// node's properties against its channels): the descendants are listed once in the order Find searches
// them, so that a lookup compares lengths before names and walks no tree.
class NFCurveNodeIndex {
public:
    // Lists the tree; when memory refuses the list, each lookup walks the tree instead.
    explicit NFCurveNodeIndex(const NFCurveNode* root);
    // As root->Find(path).
    NFCurveNode* Find(const char* path) const;

private:
    // Fills the list; std::bad_alloc may leave it.
    void List();
    // List, or without memory for the list an index whose lookups walk the tree.
    void ListOrWalk() noexcept;

    struct Entry {
        NFCurveNode* node;
        const char* name;
        std::size_t length;
    };
    const NFCurveNode* root;
    std::vector<Entry> entries;
    // False when memory refused the list.
    bool listed = true;
};

} // namespace zyn
