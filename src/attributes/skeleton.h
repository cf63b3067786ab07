// NZynSkeleton: the node attribute of one joint of a bone hierarchy (root, limb or limb node) with its
// display size, limb length and colour, each with a flag telling whether it was set; NZynSkeletonProperties
// is its property holder. A skeleton adds no channels.
#pragma once

#include "foundation/vector.h"
#include "objectmodel/object.h"
#include "objectmodel/propertyvalue.h"
#include "objectmodel/typedproperty.h"
#include "scene/nodeattribute.h"

namespace zyn {

class NZynSkeletonProperties : public NObject {
    ZYN_DECLARE_CLASS_ID()

public:
    // Every value zero, the colour (0, 0, 0, 1), until the skeleton's reset.
    NZynSkeletonProperties();

    // Bound accessors: stored and returned without checks; the colour setter keeps the alpha.
    double GetSizeValue() { return sizeValue; }
    void SetSizeValue(double value) { sizeValue = value; }
    double GetLimbLengthValue() { return limbLengthValue; }
    void SetLimbLengthValue(double value) { limbLengthValue = value; }
    NColorRGB GetColorValue() { return colorValue; }
    void SetColorValue(NColorRGB value) {
        for (int i = 0; i < 3; ++i) {
            colorValue[i] = value[i];
        }
    }

    NTypedProperty<double> size;
    NTypedProperty<double> limbLength;
    NTypedProperty<NColorRGB> color;
    double sizeValue = 0.0;
    double limbLengthValue = 0.0;
    NColorRGB colorValue{0.0, 0.0, 0.0, 1.0};

private:
    // The holder goes through Destroy only.
    ~NZynSkeletonProperties() override = default;
};

class NZynSkeleton : public NZynNodeAttribute {
public:
    enum SkeletonType : int { SkeletonRoot = 0, SkeletonLimb = 1, SkeletonLimbNode = 2 };
    static constexpr double DefaultSize = 100.0;
    static constexpr double DefaultLimbLength = 1.0;
    static constexpr double DefaultColorComponent = 0.8;

    explicit NZynSkeleton(NZynObjectManager* manager);
    ~NZynSkeleton() override;

    int GetAttributeType() const override { return AttributeTypeSkeleton; }
    void CollectProperties(NBlockArray<NProperty*>& properties) override;
    // 1 "Limb", 2 "LimbNode", 0 and 3 "Root", others empty.
    NString GetTypeName() const override;
    // 0 and 3: "Null", "Skeleton", "Root"; 1 and 2: "Skeleton"; others empty.
    NStringList GetTypeFlags() const override;

    // Root, grey, size 100, limb length 1, no value set, "Color" kept out of the written properties.
    void Reset();
    // Stored unchecked and marked set; "Color" is written only for limbs and limb nodes.
    void SetSkeletonType(int type);
    int GetSkeletonType() const { return type; }
    bool IsSkeletonTypeSet() const { return typeSet; }
    static int GetDefaultSkeletonType() { return SkeletonRoot; }
    // Limbs only; false otherwise.
    bool SetLimbLength(double length);
    double GetLimbLength() const { return properties->limbLengthValue; }
    bool IsLimbLengthSet() const { return limbLengthSet; }
    static double GetDefaultLimbLength() { return DefaultLimbLength; }
    // Every type.
    bool SetSize(double size);
    double GetSize() const { return properties->sizeValue; }
    bool IsSizeSet() const { return sizeSet; }
    static double GetDefaultSize() { return DefaultSize; }
    // Limbs and limb nodes only (red, green, blue; the alpha stays); false otherwise.
    bool SetColor(const NZynColor& color);
    // The stored red, green and blue, clamped, alpha 1, whatever the type.
    NZynColor GetColor() const;
    bool IsColorSet() const { return colorSet; }
    static NZynColor GetDefaultColor() {
        return NZynColor(DefaultColorComponent, DefaultColorComponent, DefaultColorComponent, 1.0);
    }
    NZynSkeletonProperties* GetProperties() const { return properties; }

    // Reset, the other's values through the setters, then the other's set flags as they stand.
    NZynSkeleton& Copy(const NZynSkeleton& other);
    NZynSkeleton& operator=(const NZynSkeleton& other) { return Copy(other); }

private:
    NZynSkeletonProperties* properties;
    int type = SkeletonRoot;
    bool limbLengthSet = false;
    bool sizeSet = false;
    bool colorSet = false;
    bool typeSet = false;
};

}  // namespace zyn
