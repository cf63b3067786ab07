// NZynControlSet: which scene nodes drive a character: per link id an optional node and template name, per
// effector an optional node with five flags and 14 auxiliary pivot nodes, a type and three flags. Every slot
// that holds a node is registered on that node under the owning character, so that a node being destroyed
// empties the slot.
#pragma once

#include "character/characterlinktable.h"
#include "foundation/nstring.h"

namespace zyn {

class NZynControlSetPlug;
class NZynLinkReferrer;
class NZynNamedObject;
class NZynNode;

enum NZynControlSetLimits : int {
    ControlSetEffectorCount = 44,
    // Pivots of an effector are numbered 1 to ControlSetPivotCount.
    ControlSetPivotCount = 14,
};

struct NZynControlSetLink {
    NZynNode* node = nullptr;
    NString templateName;
};

struct NZynControlSetEffector {
    NZynNode* node = nullptr;
    bool show = true;
    bool translationActive = false;
    bool rotationActive = false;
    bool candidateTranslationActive = false;
    bool candidateRotationActive = false;
};

// The effector's name, or null outside 0 to 43.
const char* GetControlSetEffectorName(int index);
// Exact, case-sensitive; -1 when none (or for null).
int FindControlSetEffector(const char* name);

class NZynControlSet {
public:
    // The owner is the referrer every back-reference names. Without one (null) no node can be stored: the
    // set could not be told of a node's destruction.
    explicit NZynControlSet(NZynLinkReferrer* owner);
    NZynControlSet(const NZynControlSet&) = delete;
    NZynControlSet& operator=(const NZynControlSet&) = delete;
    // Clear: every back-reference removed.
    ~NZynControlSet();

    NZynLinkReferrer* GetOwner() const { return owner; }

    // Type 0, lock flags false, every slot emptied and unregistered; the use-axis flag stays.
    void Clear();

    void SetType(int value) { type = value; }
    int GetType() const { return type; }
    void SetUseAxis(bool value) { useAxis = value; }
    bool GetUseAxis() const { return useAxis; }
    void SetLockTransform(bool value) { lockTransform = value; }
    bool GetLockTransform() const { return lockTransform; }
    void SetLockPick(bool value) { lockPick = value; }
    bool GetLockPick() const { return lockPick; }

    // False outside 0 to 190 (or a node without an owner). A link with neither node nor template name
    // empties the slot.
    bool SetLink(int id, const NZynControlSetLink& link);
    // False outside 0 to 190 or when the slot is unset; out may be null.
    bool GetLink(int id, NZynControlSetLink* out) const;
    // False outside 0 to 43 (or a node without an owner). Without a node the slot becomes an empty record.
    bool SetEffector(int index, const NZynControlSetEffector& effector);
    // False outside 0 to 43 or without a node; out may be null.
    bool GetEffector(int index, NZynControlSetEffector* out) const;
    // Pivot 1 to 14; null empties it.
    bool SetEffectorAux(int index, NZynNode* node, int pivot);
    bool GetEffectorAux(int index, NZynNode** out, int pivot) const;

    // Replaces the set from a control-set plug; any other object (or null) changes nothing. A list object
    // counts only when it is a property holder owned by a node; anything else leaves its slot empty.
    void LoadFromPlug(NZynNamedObject* plug);
    // Writes the set into a control-set plug's connections; any other object changes nothing.
    void SaveToPlug(NZynNamedObject* plug) const;

    // The node is being destroyed: the slot (kind 1 link, 2 effector, 3 pivot number - 1) lets go of it
    // without unregistering (the node drops its record itself).
    void ClearDestroyedNode(NZynNode* node, int kind, int index, int subIndex);

private:
    void Register(NZynNode* node, int kind, int index, int subIndex);
    void Unregister(NZynNode* node, int kind, int index, int subIndex);

    NZynLinkReferrer* owner;
    int type = 0;
    bool useAxis = false;
    bool lockTransform = false;
    bool lockPick = false;
    NZynControlSetLink links[CharacterLinkIdCount];
    NZynControlSetEffector effectors[ControlSetEffectorCount];
    NZynNode* pivots[ControlSetEffectorCount][ControlSetPivotCount] = {};
};

}  // namespace zyn
