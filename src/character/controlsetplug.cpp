// The control-set plug and its property holder.
#include "character/controlsetplug.h"

#include "objectmodel/propertyhandle.h"
#include "objectmodel/propertyobjectlist.h"
#include "scene/objectmanager.h"

namespace zyn {

// Gives a control set a scene object of its own, whose property holder publishes the type, the
// use-axis flag and one object list per named link and per effector. The holder's constructor
// builds all the lists, and the control set later finds them by link id or effector index to read
// or fill them. The plug owns the holder: it creates it before its default take and passes it to
// the shared helpers for properties, channels, curves and handles.
ZYN_DEFINE_CLASS_ID(NZynControlSetPlugProperties, NZynPropertyHandler)

namespace {

// Plug flag bits of every list: sources, both ways.
constexpr std::uint32_t ListDirectionBits = 3;

// Answers null for every value, as the control-set types have no names to offer.
const char* NoEnumName(NPlug*, int) {
    return nullptr;
}

} // namespace

NZynControlSetPlugProperties::NZynControlSetPlugProperties(NZynControlSetPlug* plug) : owner(plug) {
    useAxis.Declare(this, "UseAxis", &NZynControlSetPlugProperties::GetUseAxis,
                    &NZynControlSetPlugProperties::SetUseAxis);
    controlSetType.Declare(this, "ControlSetType", &NZynControlSetPlugProperties::GetControlSetType,
                           &NZynControlSetPlugProperties::SetControlSetType);
    controlSetType.GetDescription().SetEnumCallback(&NoEnumName);
    NString name;
    for (int id = 0; id < CharacterLinkIdCount; ++id) {
        // An id without a name gets no list, and its entry keeps the null it was initialised with.
        // Code that walks the link lists has to expect these gaps.
        if (GetCharacterLinkNameById(id, &name)) {
            linkLists[id] = NPropertyObjectList::Create(this, name, 0, NoClassIndex, LinkListFilterValue,
                                                        ListDirectionBits, 0);
        }
    }
    // Every effector index has a name, so this array has no gaps and the control set uses its
    // lists without a null test.
    for (int index = 0; index < ControlSetEffectorCount; ++index) {
        effectorLists[index] =
            NPropertyObjectList::Create(this, GetControlSetEffectorName(index), 0, NoClassIndex,
                                        EffectorListFilterValue, ListDirectionBits, 0);
    }
}

NPropertyObjectList* NZynControlSetPlugProperties::GetLinkList(int id) const {
    return id >= 0 && id < CharacterLinkIdCount ? linkLists[id] : nullptr;
}

NPropertyObjectList* NZynControlSetPlugProperties::GetEffectorList(int index) const {
    return index >= 0 && index < ControlSetEffectorCount ? effectorLists[index] : nullptr;
}

int NZynControlSetPlugProperties::GetLinkIdOf(const NProperty* property) const {
    // Needed for a correct answer: the entries of unnamed ids are null, so a null property would
    // otherwise match the first of them and return its id.
    if (property == nullptr) {
        return -1;
    }
    for (int id = 0; id < CharacterLinkIdCount; ++id) {
        if (linkLists[id] == property) {
            return id;
        }
    }
    return -1;
}

int NZynControlSetPlugProperties::GetEffectorIndexOf(const NProperty* property) const {
    if (property == nullptr) {
        return -1;
    }
    // Lists are matched by address, not by name, so a property of another plug's holder gives -1
    // even if it is named the same.
    for (int index = 0; index < ControlSetEffectorCount; ++index) {
        if (effectorLists[index] == property) {
            return index;
        }
    }
    return -1;
}

const char* const NZynControlSetPlug::ErrorTexts[ErrorCount] = {"Error"};

NZynControlSetPlug::NZynControlSetPlug(NZynObjectManager* manager, const char* name)
    : NZynTakeNodeContainer(manager, name, &error) {
    // The holder must exist and know its container before the default take is made, because
    // CreateTakeNodeCurves works on the holder's properties.
    properties = new NZynControlSetPlugProperties(this);
    properties->SetTakeNodeContainer(this);
    CreateDefaultTakeNode();
}

NZynControlSetPlug::~NZynControlSetPlug() {
    NZynControlSetPlugProperties* holder = properties;
    // The plug's pointer is emptied and the holder's owner cleared before Destroy, so that neither
    // can reach the other through these pointers while the holder goes away.
    properties = nullptr;
    holder->ClearOwner();
    holder->Destroy();
}

void NZynControlSetPlug::PreDestroy() {
    // The connections are cut while the plug is still whole; the holder itself lives on until the
    // destructor.
    if (properties != nullptr) {
        properties->DisconnectAllObject();
    }
}

void NZynControlSetPlug::CollectProperties(NBlockArray<NProperty*>& list) {
    CollectPropertiesOf(properties, list);
}

NStringList NZynControlSetPlug::GetTypeFlags() const {
    NStringList flags;
    flags.Add("ControlSetPlug");
    return flags;
}

void NZynControlSetPlug::AddPropertyChannels(NZynProperty* handle) {
    AddHolderPropertyChannels(properties, handle);
}

void NZynControlSetPlug::RemovePropertyChannels(NZynProperty* handle) {
    RemoveHolderPropertyChannels(properties, handle);
}

void NZynControlSetPlug::CreateTakeNodeCurves(NZynTakeNode* take) {
    AddAnimatableCurveNodes(properties, take);
}

void NZynControlSetPlug::CreatePropertyHandles() {
    CreateHolderPropertyHandles(properties);
}

}  // namespace zyn
