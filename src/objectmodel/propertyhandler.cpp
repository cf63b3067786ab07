// NZynPropertyHandler: run-time properties with the animatable flag, properties made for handles and
// destroyed with them, the notification of the owning element, and the declaration helpers of holders.
#include "objectmodel/propertyhandler.h"

#include "objectmodel/datatype.h"
#include "objectmodel/property.h"
#include "objectmodel/propertyhandle.h"
#include "objectmodel/propertyobjectlist.h"

namespace zyn {

// Sits between property handles and the properties that NObject makes. A stand-alone handle goes
// into PropertyCreate, which makes a property through CreateProperty, copies the handle's flags
// and label onto it and binds the two; PropertyDestroy takes the same pair apart. Value changes go
// the other way, from a handle through PropertyValueChanged to the element that
// GetTakeNodeContainer returns. DeclareObjectLink and CreateChannel set up a holder's fixed links
// and channels instead.
ZYN_DEFINE_CLASS_ID(NZynPropertyHandler, NObject)

NProperty* NZynPropertyHandler::CreateProperty(const char* name, int valueType, NDataType* dataType,
                                               bool animatable, bool user, NPlug* target) {
    NProperty* property = NObject::CreateProperty(name, valueType, dataType, false, user, target);
    if (property != nullptr && animatable) {
        property->SetDescriptionFlag(PropertyAnimatable, true);
    }
    return property;
}

bool NZynPropertyHandler::PropertyCreate(NZynProperty* handle) {
    // A bound handle is refused, so its present property is never replaced by a new one.
    if (handle == nullptr || handle->GetProperty() != nullptr) {
        return false;
    }
    const int kind = handle->GetPropertyType();
    if (kind == PropertyKindUnidentified) {
        return false;
    }
    NDataType* dataType = FindDataType(GetPropertyTypeName(kind));
    if (dataType == nullptr) {
        return false;
    }
    // Both requests are false here; the flags are set below from the handle, once the property
    // exists.
    NProperty* property =
        CreateProperty(handle->GetName(), DataTypeToValueType(dataType), dataType, false, false, nullptr);
    if (property == nullptr) {
        return false;
    }
    if (handle->GetFlag(HandleFlagAnimatable)) {
        // The description flag permits animation and the property flag marks it as animated; an
        // animatable handle gets both.
        property->SetDescriptionFlag(PropertyAnimatable, true);
        property->SetFlag(PropertyFlagAnimated, true);
    }
    if (handle->GetFlag(HandleFlagUser)) {
        property->SetDescriptionFlag(PropertyUser, true);
    }
    if (handle->GetFlag(HandleFlagReaderCreated)) {
        property->SetDescriptionFlag(PropertyReaderCreated, true);
    }
    const char* label = handle->GetLabel();
    if (*label != '\0') {
        property->SetLabel(label);
    }
    // Binding comes last: every failure above returns with the handle still unbound and its owner
    // unchanged.
    handle->SetProperty(property);
    handle->SetOwner(this);
    return true;
}

bool NZynPropertyHandler::PropertyDestroy(NZynProperty* handle) {
    if (handle == nullptr || handle->GetProperty() == nullptr) {
        return false;
    }
    DestroyPropertyByPointer(handle->GetProperty());
    // Clearing the pointer keeps the handle off the destroyed property and makes a second call
    // return false.
    handle->SetProperty(nullptr);
    return true;
}

void NZynPropertyHandler::PropertyValueChanged(NZynProperty* handle) {
    // Without an owning element the change is dropped silently.
    if (NTakeNodeContainerInterface* container = GetTakeNodeContainer()) {
        container->PropertyValueChanged(handle);
    }
}

NTakeNodeContainerInterface* NZynPropertyHandler::GetTakeNodeContainer() {
    return takeNodeContainer;
}

void NZynPropertyHandler::DeclareObjectLink(NPropertyObjectList& list, const char* name, int classIndex) {
    AddProperty(&list);
    list.SetValueType(ValueTypeObject);
    list.Attach(name, this);
    list.SetObjectListFlags();
    list.SetClassFilter(1, classIndex);
    // SetDirectionBits replaces all three low bits, so the present ones are passed along with the
    // source bit.
    list.SetDirectionBits(list.GetPlugFlags() | PlugAcceptsSources);
}

NProperty* NZynPropertyHandler::CreateChannel(const char* name) {
    // The channel's name doubles as the name of its data type, so "Lcl Translation" needs a data
    // type called exactly that.
    NDataType* dataType = FindDataType(name);
    if (dataType == nullptr) {
        return nullptr;
    }
    // A channel is one of its holder's fixed properties, made by its constructor under a name of its own.
    NProperty* property =
        CreateNamedProperty(name, DataTypeToValueType(dataType), dataType, true, false, nullptr);
    if (property != nullptr) {
        property->SetFlag(PropertyFlagAnimated, true);
    }
    return property;
}

}  // namespace zyn
