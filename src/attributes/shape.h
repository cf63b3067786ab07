// NZynShape: a blend-shape target, a layer container with control points and layers of its own.
#pragma once

#include "attributes/layercontainer.h"

namespace zyn {

class NZynShape : public NZynLayerContainer {
public:
    explicit NZynShape(NZynObjectManager* manager) : NZynLayerContainer(manager) {}

    int GetAttributeType() const override { return AttributeTypeShape; }

    NZynShape& operator=(const NZynShape& other) {
        NZynLayerContainer::operator=(other);
        return *this;
    }
};

}  // namespace zyn
