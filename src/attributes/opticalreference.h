// NZynOpticalReference: the node attribute that marks a node as an optical reference; it carries no data and
// its type flags count it among the markers.
#pragma once

#include "scene/nodeattribute.h"

namespace zyn {

class NZynOpticalReference : public NZynNodeAttribute {
public:
    explicit NZynOpticalReference(NZynObjectManager* manager) : NZynNodeAttribute(manager) {}

    int GetAttributeType() const override { return AttributeTypeOpticalReference; }
    NString GetTypeName() const override { return NString("Optical"); }
    NStringList GetTypeFlags() const override;
    // Nothing to copy.
    NZynOpticalReference& operator=(const NZynOpticalReference&) { return *this; }
};

}  // namespace zyn
