// NZynNull: the node attribute of a plain transform with a display size, and its property holder
// NZynNullProperties with the one property "Size".
#pragma once

#include "objectmodel/object.h"
#include "objectmodel/typedproperty.h"
#include "scene/nodeattribute.h"

namespace zyn {

class NZynNullProperties : public NObject {
    ZYN_DECLARE_CLASS_ID()

public:
    NZynNullProperties();

    NTypedProperty<double> size;

private:
    // The holder goes through Destroy only.
    ~NZynNullProperties() override = default;
};

class NZynNull : public NZynNodeAttribute {
public:
    static constexpr double DefaultSize = 100.0;

    explicit NZynNull(NZynObjectManager* manager);
    ~NZynNull() override;

    int GetAttributeType() const override { return AttributeTypeNull; }
    void CollectProperties(NBlockArray<NProperty*>& properties) override;
    NString GetTypeName() const override { return NString("Null"); }
    NStringList GetTypeFlags() const override;

    // "Size" back to 100, size-set flag false.
    void Reset();
    static double GetDefaultSize() { return DefaultSize; }
    void SetSize(double value);
    double GetSize() { return properties->size.Get(); }
    bool IsSizeSet() const { return sizeSet; }
    NZynNullProperties* GetProperties() const { return properties; }
    // Reset, then the other's size and size-set flag.
    NZynNull& operator=(const NZynNull& other);

private:
    bool sizeSet = false;
    NZynNullProperties* properties;
};

}  // namespace zyn
