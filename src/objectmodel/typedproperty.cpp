// The typed property made for a value type at run time.
#include "objectmodel/typedproperty.h"

#include <new>

namespace zyn {

namespace {
// Turns a value type known only at run time into the matching NTypedProperty class.
// NewTypedProperty picks the C++ type in its switch, and this helper passes the arguments on to
// that class's own Make, which builds the property and adds it to the owner, if there is one.
template <class T>
NProperty* Make(NObject* owner, const char* name, NDataType* dataType, bool user, NPlug* connect,
                std::uint32_t propertyFlags) {
    return NTypedProperty<T>::Make(owner, name, dataType, user, connect, propertyFlags);
}
} // namespace

NProperty* NewTypedProperty(NObject* owner, const char* name, int valueType, NDataType* dataType, bool user,
                            NPlug* connect, std::uint32_t propertyFlags) {
    NProperty* property = nullptr;
    switch (valueType) {
    case ValueTypeInt:
    case ValueTypeEnum:
        property = Make<int>(owner, name, dataType, user, connect, propertyFlags);
        break;
    case ValueTypeBool:
    case ValueTypeAction:
        property = Make<bool>(owner, name, dataType, user, connect, propertyFlags);
        break;
    case ValueTypeDouble:
        property = Make<double>(owner, name, dataType, user, connect, propertyFlags);
        break;
    case ValueTypeTime:
        property = Make<NTime>(owner, name, dataType, user, connect, propertyFlags);
        break;
    case ValueTypeString:
        property = Make<NString>(owner, name, dataType, user, connect, propertyFlags);
        break;
    case ValueTypeObject:
        property = Make<NObject*>(owner, name, dataType, user, connect, propertyFlags);
        break;
    case ValueTypeVector3D:
        property = Make<NZynVector4>(owner, name, dataType, user, connect, propertyFlags);
        break;
    case ValueTypeColorRGB:
        property = Make<NColorRGB>(owner, name, dataType, user, connect, propertyFlags);
        break;
    case ValueTypeColorRGBA:
        property = Make<NColorRGBA>(owner, name, dataType, user, connect, propertyFlags);
        break;
    case ValueTypeReference:
        property = Make<NReferenceValue>(owner, name, dataType, user, connect, propertyFlags);
        break;
    // Float and CharPtr also end here, although their traits exist; nothing has been built or
    // added to the owner yet.
    default:
        return nullptr;
    }
    // Build has already set the class's own value type, so the two types that borrow a class are
    // corrected here: an enum property leaves Make as ValueTypeInt and becomes ValueTypeEnum. The
    // null test covers a refused allocation.
    if (property != nullptr && (valueType == ValueTypeEnum || valueType == ValueTypeAction)) {
        property->SetValueType(valueType);
    }
    return property;
}

}  // namespace zyn
