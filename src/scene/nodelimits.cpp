// The limit blocks of a node by transform type.
#include "scene/nodelimits.h"

NZynLimits* NZynNodeLimits::GetBlock(int type) {
    switch (type) {
    case LimitTypeTranslation:
        return &translation;
    case LimitTypeRotation:
        return &rotation;
    case LimitTypeScaling:
        return &scaling;
    default:
        return nullptr;
    }
}
