// The null attribute and its holder.
#include "attributes/null.h"

#include "objectmodel/property.h"
#include "scene/scenestart.h"
#include "scene/takenodecontainer.h"

namespace zyn {

ZYN_DEFINE_CLASS_ID(NZynNullProperties, NObject)

NZynNullProperties::NZynNullProperties() {
    StartSceneLayer();
    size.Declare(this, "Size");
}

NZynNull::NZynNull(NZynObjectManager* manager)
    : NZynNodeAttribute(manager), properties(new NZynNullProperties()) {
    Reset();
}

NZynNull::~NZynNull() {
    // The holder's destructor is private, so it is released through Destroy, not delete.
    properties->Destroy();
}

void NZynNull::CollectProperties(NBlockArray<NProperty*>& list) {
    CollectPropertiesOf(properties, list);
}

NStringList NZynNull::GetTypeFlags() const {
    NStringList flags;
    flags.Add("Null");
    return flags;
}

void NZynNull::Reset() {
    // Written to the property directly, because SetSize would also raise the size-set flag.
    properties->size.Set(DefaultSize);
    sizeSet = false;
}

void NZynNull::SetSize(double value) {
    properties->size.Set(value);
    sizeSet = true;
}

NZynNull& NZynNull::operator=(const NZynNull& other) {
    if (this != &other) {
        const double otherSize = other.properties->size.Get();
        const bool otherSet = other.sizeSet;
        Reset();
        SetSize(otherSize);
        // Must follow SetSize, which sets the flag to true: copying an untouched null with size
        // 100 would otherwise mark this one as set. Only the value is copied; each null keeps its
        // own holder.
        sizeSet = otherSet;
    }
    return *this;
}

}  // namespace zyn
