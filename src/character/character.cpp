// The character: input, links with their node back-references, copy and teardown.
#include "character/character.h"

#include "character/characterproperties.h"
#include "foundation/memoryrefusal.h"
#include "objectmodel/propertyhandle.h"
#include "objectmodel/propertyobjectlist.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

#include <cstdint>
#include <new>

namespace zyn {

// One text per ErrorCode value, in the order of the enumeration; the error member is built from
// this array and ErrorCount.
const char* const NZynCharacter::ErrorTexts[ErrorCount] = {"internal error"};

// linkProperty is deliberately not copied: it belongs to the slot, not to the link's value.
// SetLink relies on this when it assigns a caller's link over a slot, which must keep the property
// its own holder gave it.
NZynCharacterLink& NZynCharacterLink::operator=(const NZynCharacterLink& other) {
    if (this != &other) {
        object = other.object;
        templateName = other.templateName;
        translationOffset = other.translationOffset;
        rotationOffset = other.rotationOffset;
        scalingOffset = other.scalingOffset;
    }
    return *this;
}

// Unlike the assignment, this also drops linkProperty, so a caller that resets a slot still in use
// has to save the pointer and put it back, as NZynCharacter::Reset does.
void NZynCharacterLink::Reset() {
    object = nullptr;
    templateName = "";
    translationOffset = NZynVector4(0.0, 0.0, 0.0, 1.0);
    rotationOffset = NZynVector4(0.0, 0.0, 0.0, 1.0);
    scalingOffset = NZynVector4(1.0, 1.0, 1.0, 1.0);
    linkProperty = nullptr;
}

NZynCharacter::NZynCharacter(NZynObjectManager* manager, const char* name)
    // The base keeps the error object's address only; it reports nothing before the object exists.
    : NZynTakeNodeContainer(manager, name, &error) {
    // The links and the parameters exist: the holder loads from the one and gives the other their
    // properties.
    properties = NewOrNoteRefusal<NZynCharacterProperties>(this);
    // The holder can be null when memory is refused, which is why the methods that use properties
    // directly test it first.
    if (properties != nullptr) {
        properties->SetTakeNodeContainer(this);
    }
    // This comes after the holder is in place, because the curve nodes of the take are made from
    // the holder's animatable properties.
    CreateDefaultTakeNode();
}

NZynCharacter::~NZynCharacter() {
    // The handles wrap the holder's properties: they go back to the manager first, while the holder they
    // name as owner still exists.
    NBlockArray<NZynProperty*> released(16);
    ReleasePropertyHandles(released);
    if (NZynObjectManager* manager = GetObjectManager()) {
        for (int i = 0; i < released.GetCount(); ++i) {
            manager->DestroyPropertyHandle(released[i]);
        }
    }
    if (properties != nullptr) {
        // The holder may outlive this call when a lock defers its destroy: it must not reach the character.
        NZynCharacterProperties* holder = properties;
        // The member is emptied before the holder is torn down, so that a call reaching the
        // character meanwhile finds null and not a holder half gone.
        properties = nullptr;
        holder->ClearOwner();
        holder->Destroy();
    }
    // This may follow the holder's destruction because Reset only carries each linkProperty
    // pointer over and never calls through it. SetLink with updateProperty would call through it
    // and must not be used here.
    Reset();
}

void NZynCharacter::PreDestroy() {
    if (properties != nullptr) {
        // The holder lets go of its connections while the character is still whole; Reset then
        // removes the back-references that remain. The destructor runs Reset again, which finds
        // the link objects already null and skips them.
        properties->DisconnectAllObject();
    }
    Reset();
}

NObject* NZynCharacter::GetProperties() {
    return properties;
}

void NZynCharacter::CollectProperties(NBlockArray<NProperty*>& list) {
    if (properties == nullptr) {
        return;
    }
    const int count = properties->GetPropertyCount();
    for (int i = 0; i < count; ++i) {
        list.Add(properties->GetProperty(i));
    }
}

void NZynCharacter::CreateTakeNodeCurves(NZynTakeNode* take) {
    AddAnimatableCurveNodes(properties, take);
}

void NZynCharacter::CreatePropertyHandles() {
    CreateHolderPropertyHandles(properties);
}

NString NZynCharacter::GetTypeName() const {
    return NString("Character");
}

NStringList NZynCharacter::GetTypeFlags() const {
    NStringList flags;
    flags.Add("Character");
    return flags;
}

// Besides the kind, the test keeps a character from being its own input. Every type other than
// actor and character, InputTypeNone included, fits no object.
bool NZynCharacter::InputFits(int type, const NZynNamedObject* object, const NZynCharacter* self) {
    if (object == nullptr) {
        return false;
    }
    if (type == InputTypeActor) {
        return object->GetObjectKind() == ObjectKindActor;
    }
    if (type == InputTypeCharacter) {
        return object->GetObjectKind() == ObjectKindCharacter && object != self;
    }
    return false;
}

void NZynCharacter::SetInput(int type, NZynNamedObject* object) {
    inputType = type;
    inputObject = InputFits(type, object, this) ? object : nullptr;
}

NZynNamedObject* NZynCharacter::GetInputObject() const {
    return InputFits(inputType, inputObject, this) ? inputObject : nullptr;
}

bool NZynCharacter::SetLink(int id, const NZynCharacterLink& link, bool updateProperty) {
    if (id < 0 || id >= CharacterLinkIdCount) {
        return false;
    }
    NZynCharacterLink& slot = links[id];
    if (slot.object != nullptr) {
        // The old node's reference has to go before the slot is overwritten, since the pointer to
        // that node is lost afterwards. The kind, id and 0 must match those given to
        // AddLinkReference, and they come back to ClearLinkSlot when the node is destroyed.
        slot.object->RemoveLinkReference(this, LinkKindCharacterLink, id, 0);
    }
    slot = link;
    if (slot.object != nullptr) {
        slot.object->AddLinkReference(this, LinkKindCharacterLink, id, 0);
    }
    // linkProperty stays null when the holder could not be made. An object without a property
    // holder empties the property just as a null object does.
    if (updateProperty && slot.linkProperty != nullptr) {
        NObject* holder = slot.object != nullptr ? slot.object->GetProperties() : nullptr;
        if (holder != nullptr) {
            slot.linkProperty->SetAt(0, holder);
        } else {
            slot.linkProperty->Clear();
        }
    }
    return true;
}

bool NZynCharacter::GetLink(int id, NZynCharacterLink* out) const {
    if (id < 0 || id >= CharacterLinkIdCount || !links[id].IsSet()) {
        return false;
    }
    // The copy goes through the link's own assignment, so out keeps its linkProperty and does not
    // receive this character's.
    if (out != nullptr) {
        *out = links[id];
    }
    return true;
}

const NZynCharacterLink* NZynCharacter::GetLinkRecord(int id) const {
    return id >= 0 && id < CharacterLinkIdCount ? &links[id] : nullptr;
}

NZynCharacter& NZynCharacter::operator=(const NZynCharacter& other) {
    if (this == &other) {
        return *this;
    }
    // A name memory refused to copy (noted) leaves the object as it was.
    const std::uint64_t refusedBefore = MemoryRefusalCount();
    CopyName(&other);
    if (MemoryRefusalCount() != refusedBefore) {
        return *this;
    }
    // SetInput checks the object again with this character as self. If the other's input is this
    // very character, the type is copied as 1 but the object becomes null.
    SetInput(other.GetInputType(), other.GetInputObject());
    NZynCharacterLink link;
    for (int id = 0; id < CharacterLinkIdCount; ++id) {
        // An id that is unset in the other is skipped, so a link this character already has there
        // stays. One local link serves every id, as GetLink overwrites all the fields that SetLink
        // takes from it.
        if (other.GetLink(id, &link)) {
            SetLink(id, link, true);
        }
    }
    parameters.CopyByName(other.parameters);
    const NZynControlSet& source = other.controlSet;
    controlSet.SetType(source.GetType());
    NZynControlSetLink setLink;
    for (int id = 0; id < CharacterLinkIdCount; ++id) {
        // Control-set links follow the same rule as the character links: those the source does not
        // report are not written here.
        if (source.GetLink(id, &setLink)) {
            controlSet.SetLink(id, setLink);
        }
    }
    NZynControlSetEffector effector;
    for (int index = 0; index < ControlSetEffectorCount; ++index) {
        if (source.GetEffector(index, &effector)) {
            controlSet.SetEffector(index, effector);
        }
    }
    for (int index = 0; index < ControlSetEffectorCount; ++index) {
        NZynNode* pivot = nullptr;
        // Only pivot 1 is asked for, and an effector for which the source gives none is passed
        // over.
        if (source.GetEffectorAux(index, &pivot, 1)) {
            controlSet.SetEffectorAux(index, pivot, 1);
        }
    }
    return *this;
}

void NZynCharacter::Reset() {
    inputType = InputTypeNone;
    inputObject = nullptr;
    for (int id = 0; id < CharacterLinkIdCount; ++id) {
        NZynCharacterLink& slot = links[id];
        if (slot.object != nullptr) {
            // The node must forget this slot before the object pointer is cleared, or it would
            // later call ClearLinkSlot for a link it no longer fills.
            slot.object->RemoveLinkReference(this, LinkKindCharacterLink, id, 0);
        }
        // The link property belongs to the holder and stays with the link.
        NPropertyObjectList* property = slot.linkProperty;
        slot.Reset();
        slot.linkProperty = property;
    }
    controlSet.Clear();
}

void NZynCharacter::ClearLinkSlot(NZynNode* node, int kind, int index, int subIndex) {
    if (kind == LinkKindCharacterLink) {
        // The node is already going away, so no RemoveLinkReference is made, and the link's name
        // and offsets stay. Comparing the object protects a slot that holds another node: if link
        // 5 holds A, a call for B with index 5 changes nothing.
        if (index >= 0 && index < CharacterLinkIdCount && links[index].object == node) {
            links[index].object = nullptr;
        }
        return;
    }
    controlSet.ClearDestroyedNode(node, kind, index, subIndex);
}

} // namespace zyn
