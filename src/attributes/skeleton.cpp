// The skeleton attribute and its holder.
#include "attributes/skeleton.h"

#include "objectmodel/property.h"
#include "scene/scenestart.h"
#include "scene/takenodecontainer.h"

namespace zyn {

// Holds one joint's type, size, limb length and colour. The values live in a heap-allocated
// property holder that the attribute creates and destroys, while the type and the four set flags
// live in the attribute itself. The current type decides whether the length and colour setters
// take effect and whether the colour is saved with the other properties.
ZYN_DEFINE_CLASS_ID(NZynSkeletonProperties, NObject)

NZynSkeletonProperties::NZynSkeletonProperties() {
    StartSceneLayer();
    using H = NZynSkeletonProperties;
    size.Declare(this, "Size", &H::GetSizeValue, &H::SetSizeValue);
    limbLength.Declare(this, "LimbLength", &H::GetLimbLengthValue, &H::SetLimbLengthValue);
    color.Declare(this, "Color", &H::GetColorValue, &H::SetColorValue);
}

NZynSkeleton::NZynSkeleton(NZynObjectManager* manager)
    : NZynNodeAttribute(manager), properties(new NZynSkeletonProperties()) {
    // Reset writes through the holder, so it can run only once the initialiser list has created
    // it.
    Reset();
}

NZynSkeleton::~NZynSkeleton() {
    // The holder's destructor is private, so it is ended through Destroy and not with delete.
    properties->Destroy();
}

void NZynSkeleton::CollectProperties(NBlockArray<NProperty*>& list) {
    CollectPropertiesOf(properties, list);
}

NString NZynSkeleton::GetTypeName() const {
    switch (type) {
    case SkeletonLimb:
        return NString("Limb");
    case SkeletonLimbNode:
        return NString("LimbNode");
    case SkeletonRoot:
    // SetSkeletonType stores its value unchecked, so 3 can arrive although the enum has no such
    // member; it counts as a root.
    case 3:
        return NString("Root");
    default:
        return NString("");
    }
}

NStringList NZynSkeleton::GetTypeFlags() const {
    NStringList flags;
    if (type == SkeletonRoot || type == 3) {
        flags.Add("Null");
        flags.Add("Skeleton");
        flags.Add("Root");
    } else if (type == SkeletonLimb || type == SkeletonLimbNode) {
        flags.Add("Skeleton");
    }
    return flags;
}

void NZynSkeleton::Reset() {
    type = SkeletonRoot;
    properties->colorValue =
        NColorRGB(DefaultColorComponent, DefaultColorComponent, DefaultColorComponent, 1.0);
    // A root refuses colours, so the colour stays unsaved until a limb or limb node type is
    // chosen.
    properties->color.SetFlag(PropertyFlagNotSaved, true);
    properties->sizeValue = DefaultSize;
    properties->limbLengthValue = DefaultLimbLength;
    limbLengthSet = false;
    sizeSet = false;
    colorSet = false;
    typeSet = false;
}

void NZynSkeleton::SetSkeletonType(int value) {
    typeSet = true;
    type = value;
    properties->color.SetFlag(PropertyFlagNotSaved, value != SkeletonLimb && value != SkeletonLimbNode);
}

bool NZynSkeleton::SetLimbLength(double length) {
    if (type != SkeletonLimb) {
        return false;
    }
    properties->limbLengthValue = length;
    limbLengthSet = true;
    return true;
}

bool NZynSkeleton::SetSize(double value) {
    properties->sizeValue = value;
    sizeSet = true;
    return true;
}

bool NZynSkeleton::SetColor(const NZynColor& value) {
    if (type != SkeletonLimb && type != SkeletonLimbNode) {
        return false;
    }
    // Only three components are copied, so the alpha keeps the 1 that Reset gave it.
    for (int i = 0; i < 3; ++i) {
        properties->colorValue[i] = value[i];
    }
    colorSet = true;
    return true;
}

NZynColor NZynSkeleton::GetColor() const {
    const NColorRGB& stored = properties->colorValue;
    return NZynColor(stored[0], stored[1], stored[2], 1.0);
}

NZynSkeleton& NZynSkeleton::Copy(const NZynSkeleton& other) {
    // Without this test a self-assignment would reset the very values it is about to read.
    if (this == &other) {
        return *this;
    }
    Reset();
    // The type goes first because the length and colour setters test it.
    SetSkeletonType(other.type);
    SetSize(other.GetSize());
    if (other.type == SkeletonLimb) {
        SetLimbLength(other.GetLimbLength());
    }
    if (other.type == SkeletonLimb || other.type == SkeletonLimbNode) {
        SetColor(other.GetColor());
    }
    // The setters above have marked the type and size as set, so the source's flags are put back
    // last; a size never set there stays unset here.
    limbLengthSet = other.limbLengthSet;
    sizeSet = other.sizeSet;
    colorSet = other.colorSet;
    typeSet = other.typeSet;
    return *this;
}

}  // namespace zyn
