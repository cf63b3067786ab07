// NZynPropertyHandler: the base of the scene classes' property holders. A holder is an object that belongs
// to one scene element and carries the element's named values as typed properties bound to its own getters
// and setters. The handler turns property handles into properties and back, creates run-time properties
// with the animatable flag set correctly, and passes value changes made through handles on to the element
// that owns the holder.
#pragma once

#include "objectmodel/object.h"

namespace zyn {

class NPropertyObjectList;
class NZynProperty;

// What a property holder knows of the scene element (a take-node container) that owns it. The scene layer
// implements it; the holder is given its element when the element creates it.
class NTakeNodeContainerInterface {
public:
    // A value of the holder was changed through the handle: the element brings the default values of the
    // property's animation curves in line with it.
    virtual void PropertyValueChanged(NZynProperty* handle) = 0;

protected:
    ~NTakeNodeContainerInterface() = default;
};

// How a holder declares its values, in its constructor and in the order of its property list:
//
//     NTypedProperty<double> intensity;                  // one member per named value
//     intensity.Declare(this, "Intensity", &Holder::GetIntensity, &Holder::SetIntensity);
//     mode.Declare(this, "Mode", &Holder::GetMode, &Holder::SetMode);
//     mode.GetDescription().SetEnumCallback(ModeName);   // an enumeration: value type enum and its names
//     DeclareObjectLink(target, "Target", Node::ClassIndex()); // a link to other objects
//     CreateChannel("Lcl Translation");                  // an animatable channel, not a member
class NZynPropertyHandler : public NObject {
    ZYN_DECLARE_CLASS_ID()

public:
    // The object's CreateProperty without the animatable request, which is then granted by setting
    // PropertyAnimatable on the new property.
    NProperty* CreateProperty(const char* name, int valueType, NDataType* dataType, bool animatable,
                              bool user, NPlug* target) override;

    // Makes the property of a stand-alone handle: the data type named after the handle's kind and its value
    // type, the handle's name (numbered when taken), flags and label (the name when it has none); the handle
    // then wraps the property and is owned by this handler. False, and nothing changed, for a null or bound
    // handle, an unidentified kind or when the property cannot be made.
    bool PropertyCreate(NZynProperty* handle);
    // Destroys the handle's property and unbinds the handle; false for a null or unbound handle.
    bool PropertyDestroy(NZynProperty* handle);

    // A value was changed through a handle of this holder: passed on to the owning element.
    virtual void PropertyValueChanged(NZynProperty* handle);
    // The element that owns the holder; null before it is set.
    virtual NTakeNodeContainerInterface* GetTakeNodeContainer();
    // A new element raises the routing generation: handles that found the holder without (with) one look
    // again.
    void SetTakeNodeContainer(NTakeNodeContainerInterface* container) {
        if (container != takeNodeContainer) {
            takeNodeContainer = container;
            RaiseRoutingGeneration();
        }
    }

protected:
    // Declares an object link: the list joins the property list as an object-list property of value type
    // object whose sources are the linked objects, filtered on the class.
    void DeclareObjectLink(NPropertyObjectList& list, const char* name, int classIndex);
    // Creates an animatable channel: a property with the data type of the name and its value type, marked
    // animatable and animated. Null when no data type has the name or the property cannot be made.
    NProperty* CreateChannel(const char* name);

private:
    // A handle passes changes straight to the element when the holder's class keeps PropertyValueChanged
    // and GetTakeNodeContainer.
    friend class NZynProperty;

    NTakeNodeContainerInterface* takeNodeContainer = nullptr;
};

}  // namespace zyn
