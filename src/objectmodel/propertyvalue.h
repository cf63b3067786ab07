// The value types that typed properties hold beyond the plain C++ types: the RGB and RGBA colours of the
// colour properties and the cached target of a reference property.
#pragma once

#include "foundation/vector.h"

namespace zyn {

class NPlug;

// Value of a ColorRGB property: r, g, b, and a fourth component that is carried along and starts at 1. The
// default value is (0, 0, 0, 1). Unlike NZynColor, the components are not clamped.
class NColorRGB : public NZynVector4 {
public:
    constexpr NColorRGB() : NZynVector4(0.0, 0.0, 0.0, 1.0) {}
    constexpr NColorRGB(double r, double g, double b, double a = 1.0) : NZynVector4(r, g, b, a) {}
};

// Value of a ColorRGBA property: r, g, b, a; the default value is (0, 0, 0, 0). Not clamped.
class NColorRGBA : public NZynVector4 {
public:
    constexpr NColorRGBA() : NZynVector4(0.0, 0.0, 0.0, 0.0) {}
    constexpr NColorRGBA(double r, double g, double b, double a) : NZynVector4(r, g, b, a) {}
};

// Value of a Reference property: an object pointer (null by default). The referenced property itself is
// found through the property's connections, not through this value.
struct NReferenceValue {
    NPlug* target = nullptr;

    bool operator==(const NReferenceValue& other) const = default;
};

}  // namespace zyn
