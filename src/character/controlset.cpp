// The control set's slots and their node back-references; plug loading and saving.
#include "character/controlset.h"

#include "character/controlsetplug.h"
#include "objectmodel/propertyobjectlist.h"
#include "scene/linkreferrer.h"
#include "scene/node.h"
#include "scene/nodeproperties.h"

#include <cstring>

namespace zyn {

namespace {

// Keeps a character's link, effector and pivot slots in step with the reference records on the
// nodes they hold, and copies those slots to and from the object lists of a control-set plug. Each
// setter takes the old node's record away, stores the new node and records it under the same kind,
// index and sub-index. A node being destroyed comes back through ClearDestroyedNode with those
// numbers, which lead straight to its slot. Loading fills the slots through the same setters, so
// loaded nodes are registered like any others.
constexpr const char* effectorNames[ControlSetEffectorCount] = {
    "HipsEffector",
    "LeftAnkleEffector",
    "RightAnkleEffector",
    "LeftWristEffector",
    "RightWristEffector",
    "LeftKneeEffector",
    "RightKneeEffector",
    "LeftElbowEffector",
    "RightElbowEffector",
    "ChestOriginEffector",
    "ChestEndEffector",
    "LeftFootEffector",
    "RightFootEffector",
    "LeftShoulderEffector",
    "RightShoulderEffector",
    "HeadEffector",
    "LeftHipEffector",
    "RightHipEffector",
    "LeftHandEffector",
    "RightHandEffector",
    "LeftHandThumbEffector",
    "LeftHandIndexEffector",
    "LeftHandMiddleEffector",
    "LeftHandRingEffector",
    "LeftHandPinkyEffector",
    "LeftHandExtraFingerEffector",
    "RightHandThumbEffector",
    "RightHandIndexEffector",
    "RightHandMiddleEffector",
    "RightHandRingEffector",
    "RightHandPinkyEffector",
    "RightHandExtraFingerEffector",
    "LeftFootThumbEffector",
    "LeftFootIndexEffector",
    "LeftFootMiddleEffector",
    "LeftFootRingEffector",
    "LeftFootPinkyEffector",
    "LeftFootExtraFingerEffector",
    "RightFootThumbEffector",
    "RightFootIndexEffector",
    "RightFootMiddleEffector",
    "RightFootRingEffector",
    "RightFootPinkyEffector",
    "RightFootExtraFingerEffector",
};

bool ValidLink(int id) {
    return id >= 0 && id < CharacterLinkIdCount;
}
bool ValidEffector(int index) {
    return index >= 0 && index < ControlSetEffectorCount;
}
// Pivots count from 1 for callers, while the array and the reference records count from 0: pivot
// 14 is slot 13, and pivot 0 is refused.
bool ValidPivot(int pivot) {
    return pivot >= 1 && pivot <= ControlSetPivotCount;
}

// The holder of a control-set plug; null for any other object.
NZynControlSetPlugProperties* PlugHolderOf(NZynNamedObject* plug) {
    // The object kind is what makes the downcast below valid, so it has to be tested first.
    if (plug == nullptr || plug->GetObjectKind() != ObjectKindControlSetPlug) {
        return nullptr;
    }
    return static_cast<NZynControlSetPlug*>(plug)->GetPlugProperties();
}

// The node whose property holder is the list's object at the position; null for anything else (a
// material's holder, an object of another kind), which plug connections read from a file may carry.
NZynNode* NodeAt(NPropertyObjectList* list, int position) {
    return NZynNodeProperties::NodeOf(list->GetObject(position));
}

} // namespace

const char* GetControlSetEffectorName(int index) {
    return ValidEffector(index) ? effectorNames[index] : nullptr;
}

int FindControlSetEffector(const char* name) {
    if (name == nullptr) {
        return -1;
    }
    for (int index = 0; index < ControlSetEffectorCount; ++index) {
        // Every entry must be non-null here. A table with fewer names than ControlSetEffectorCount
        // would still compile, with null entries at its end. The position found is the effector
        // index, so "LeftAnkleEffector" gives 1.
        if (std::strcmp(effectorNames[index], name) == 0) {
            return index;
        }
    }
    return -1;
}

NZynControlSet::NZynControlSet(NZynLinkReferrer* owner) : owner(owner) {}

NZynControlSet::~NZynControlSet() {
    Clear();
}

// The kind, index and sub-index must be the ones Unregister passes later for the same slot; links
// and effectors use sub-index 0, pivots their zero-based slot.
void NZynControlSet::Register(NZynNode* node, int kind, int index, int subIndex) {
    if (node != nullptr) {
        node->AddLinkReference(owner, kind, index, subIndex);
    }
}

void NZynControlSet::Unregister(NZynNode* node, int kind, int index, int subIndex) {
    if (node != nullptr) {
        node->RemoveLinkReference(owner, kind, index, subIndex);
    }
}

// Each node is unregistered before its slot is reset, because the slot holds the pointer that
// Unregister needs.
void NZynControlSet::Clear() {
    type = 0;
    lockTransform = false;
    lockPick = false;
    for (int id = 0; id < CharacterLinkIdCount; ++id) {
        Unregister(links[id].node, LinkKindControlSetNode, id, 0);
        links[id] = NZynControlSetLink();
    }
    for (int index = 0; index < ControlSetEffectorCount; ++index) {
        Unregister(effectors[index].node, LinkKindControlSetEffector, index, 0);
        effectors[index] = NZynControlSetEffector();
        for (int slot = 0; slot < ControlSetPivotCount; ++slot) {
            Unregister(pivots[index][slot], LinkKindControlSetAuxiliaryEffector, index, slot);
            pivots[index][slot] = nullptr;
        }
    }
}

bool NZynControlSet::SetLink(int id, const NZynControlSetLink& link) {
    // All checks come before the first change, so a refused call leaves the slot and its
    // registration as they were.
    if (!ValidLink(id) || (link.node != nullptr && owner == nullptr)) {
        return false;
    }
    NZynControlSetLink& slot = links[id];
    // The old node has to be released while the slot still names it. Storing the same node again
    // removes its record and then adds it back.
    Unregister(slot.node, LinkKindControlSetNode, id, 0);
    // A template name alone is enough to keep a link; it is stored with a null node, and Register
    // then does nothing.
    if (link.node == nullptr && link.templateName.IsEmpty()) {
        slot = NZynControlSetLink();
        return true;
    }
    slot = link;
    Register(slot.node, LinkKindControlSetNode, id, 0);
    return true;
}

bool NZynControlSet::GetLink(int id, NZynControlSetLink* out) const {
    // A slot counts as set with either a node or a template name, so a true result does not
    // promise a non-null node.
    if (!ValidLink(id) || (links[id].node == nullptr && links[id].templateName.IsEmpty())) {
        return false;
    }
    if (out != nullptr) {
        *out = links[id];
    }
    return true;
}

bool NZynControlSet::SetEffector(int index, const NZynControlSetEffector& effector) {
    if (!ValidEffector(index) || (effector.node != nullptr && owner == nullptr)) {
        return false;
    }
    NZynControlSetEffector& slot = effectors[index];
    Unregister(slot.node, LinkKindControlSetEffector, index, 0);
    // Without a node the flags passed in are dropped too: the slot returns to show true and the
    // other four false.
    if (effector.node == nullptr) {
        slot = NZynControlSetEffector();
        return true;
    }
    slot = effector;
    Register(slot.node, LinkKindControlSetEffector, index, 0);
    return true;
}

bool NZynControlSet::GetEffector(int index, NZynControlSetEffector* out) const {
    if (!ValidEffector(index) || effectors[index].node == nullptr) {
        return false;
    }
    if (out != nullptr) {
        *out = effectors[index];
    }
    return true;
}

bool NZynControlSet::SetEffectorAux(int index, NZynNode* node, int pivot) {
    if (!ValidEffector(index) || !ValidPivot(pivot) || (node != nullptr && owner == nullptr)) {
        return false;
    }
    // A reference to the array element itself, so the assignment below changes the stored pivot.
    // For pivot 1 both the element and the sub-index of the record are 0.
    NZynNode*& slot = pivots[index][pivot - 1];
    Unregister(slot, LinkKindControlSetAuxiliaryEffector, index, pivot - 1);
    slot = node;
    Register(slot, LinkKindControlSetAuxiliaryEffector, index, pivot - 1);
    return true;
}

bool NZynControlSet::GetEffectorAux(int index, NZynNode** out, int pivot) const {
    if (!ValidEffector(index) || !ValidPivot(pivot) || pivots[index][pivot - 1] == nullptr) {
        return false;
    }
    if (out != nullptr) {
        *out = pivots[index][pivot - 1];
    }
    return true;
}

// The slot is emptied only if it still holds this very node, so a call that names a slot since
// given to another node changes nothing. Numbers out of range and unknown kinds are ignored as
// well.
void NZynControlSet::ClearDestroyedNode(NZynNode* node, int kind, int index, int subIndex) {
    switch (kind) {
    case LinkKindControlSetNode:
        if (ValidLink(index) && links[index].node == node) {
            // Only the node goes; a template name stays, and GetLink then still reports the slot
            // as set.
            links[index].node = nullptr;
        }
        break;
    case LinkKindControlSetEffector:
        if (ValidEffector(index) && effectors[index].node == node) {
            // The flags remain in the record, but GetEffector reports the slot as unset because it
            // goes by the node.
            effectors[index].node = nullptr;
        }
        break;
    case LinkKindControlSetAuxiliaryEffector:
        if (ValidEffector(index) && subIndex >= 0 && subIndex < ControlSetPivotCount &&
            pivots[index][subIndex] == node) {
            pivots[index][subIndex] = nullptr;
        }
        break;
    default:
        break;
    }
}

void NZynControlSet::LoadFromPlug(NZynNamedObject* plug) {
    NZynControlSetPlugProperties* holder = PlugHolderOf(plug);
    if (holder == nullptr) {
        return;
    }
    // Clearing waits until the holder is known, so a wrong object costs nothing. It also empties
    // the slots for which the plug has no list or no object, and sets both lock flags to false, as
    // the holder has no property for them.
    Clear();
    type = holder->GetControlSetType();
    useAxis = holder->GetUseAxis();
    for (int id = 0; id < CharacterLinkIdCount; ++id) {
        // Link ids without a name have no list; their slots stay as Clear left them.
        NPropertyObjectList* list = holder->GetLinkList(id);
        if (list == nullptr) {
            continue;
        }
        NZynControlSetLink link;
        // Only the first object of a link list is used. The template name stays empty, since the
        // plug carries none, so a null node leaves the slot empty.
        if (list->GetCount() > 0) {
            link.node = NodeAt(list, 0);
        }
        // The result is not needed: a set without an owner refuses the nodes but still takes over
        // the type and the use-axis flag.
        SetLink(id, link);
    }
    for (int index = 0; index < ControlSetEffectorCount; ++index) {
        NPropertyObjectList* list = holder->GetEffectorList(index);
        const int count = list->GetCount();
        // Position 0 is the effector's own node and positions 1 to 14 are its pivots, so at most
        // 15 objects are read. In a list of 17, positions 15 and 16 are passed over.
        for (int position = 0; position < count && position <= ControlSetPivotCount; ++position) {
            NZynNode* node = NodeAt(list, position);
            if (position == 0) {
                // The list carries nodes but no flags, so a loaded effector is shown and its four
                // activity flags are off.
                SetEffector(index, NZynControlSetEffector{node, true, false, false, false, false});
            } else {
                // The position serves directly as the pivot number. An object that is no node's
                // holder empties only its own pivot; the ones after it keep their numbers.
                SetEffectorAux(index, node, position);
            }
        }
    }
}

void NZynControlSet::SaveToPlug(NZynNamedObject* plug) const {
    NZynControlSetPlugProperties* holder = PlugHolderOf(plug);
    if (holder == nullptr) {
        return;
    }
    // The set keeps its type as a plain int. The enum has int as its underlying type, so the cast
    // keeps any value, named or not.
    holder->SetControlSetType(static_cast<NZynControlSetType>(type));
    holder->SetUseAxis(useAxis);
    for (int id = 0; id < CharacterLinkIdCount; ++id) {
        NPropertyObjectList* list = holder->GetLinkList(id);
        if (list == nullptr) {
            continue;
        }
        // Objects left from an earlier save are dropped first. A link with only a template name
        // therefore ends with an empty list.
        list->Clear();
        if (links[id].node != nullptr) {
            list->SetAt(0, links[id].node->GetProperties());
        }
    }
    for (int index = 0; index < ControlSetEffectorCount; ++index) {
        NPropertyObjectList* list = holder->GetEffectorList(index);
        list->Clear();
        if (effectors[index].node != nullptr) {
            list->Add(effectors[index].node->GetProperties());
        }
        for (int slot = 0; slot < ControlSetPivotCount; ++slot) {
            if (pivots[index][slot] != nullptr) {
                list->Add(pivots[index][slot]->GetProperties());
            }
        }
    }
}

}  // namespace zyn
