// Copying one node's content into another.
#include "attributes/camera.h"
#include "attributes/mesh.h"
#include "attributes/null.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

NZynNode& NZynNode::Copy(const NZynNode& source) {
    if (&source == this) {
        return *this;
    }
    NZynNode& other = const_cast<NZynNode&>(source);
    // 1-2. The look-at target (one this node has stays when the other has none) and the target rotations.
    if (NZynNode* target = other.GetTarget()) {
        SetTarget(target);
    }
    postTargetRotation = other.postTargetRotation;
    upTargetRotation = other.upTargetRotation;

    // 3. The attribute by the other's kind.
    NZynObjectManager* manager = GetObjectManager();
    NZynNodeAttribute* from = other.attribute;
    const int kind = from != nullptr ? from->GetAttributeType() : -1;
    if (kind == AttributeTypeNull) {
        if (attribute == nullptr || attribute->GetAttributeType() != AttributeTypeNull) {
            NZynNull* made = manager != nullptr ? manager->CreateNull() : nullptr;
            if (made != nullptr) {
                NZynNodeAttribute* previous = SetNodeAttribute(made);
                if (previous != nullptr) {
                    manager->DestroyNodeAttribute(previous);
                }
            }
        }
        if (attribute != nullptr && attribute->GetAttributeType() == AttributeTypeNull) {
            *static_cast<NZynNull*>(attribute) = *static_cast<const NZynNull*>(from);
        }
    } else if (kind == AttributeTypeCamera) {
        if (attribute == nullptr || attribute->GetAttributeType() != AttributeTypeCamera) {
            NZynCamera* made = manager != nullptr ? manager->CreateCamera() : nullptr;
            if (made != nullptr) {
                NZynNodeAttribute* previous = SetNodeAttribute(made);
                if (previous != nullptr) {
                    manager->DestroyNodeAttribute(previous);
                }
            }
        }
        if (attribute != nullptr && attribute->GetAttributeType() == AttributeTypeCamera) {
            *static_cast<NZynCamera*>(attribute) = *static_cast<const NZynCamera*>(from);
        }
    } else if (kind == AttributeTypeMesh) {
        if (attribute == nullptr || attribute->GetAttributeType() != AttributeTypeMesh) {
            NZynMesh* made = manager != nullptr ? manager->CreateMesh() : nullptr;
            if (made != nullptr) {
                NZynNodeAttribute* previous = SetNodeAttribute(made);
                if (previous != nullptr) {
                    manager->DestroyNodeAttribute(previous);
                }
            }
        }
        if (attribute != nullptr && attribute->GetAttributeType() == AttributeTypeMesh) {
            *static_cast<NZynMesh*>(attribute) = *static_cast<const NZynMesh*>(from);
        }
    } else if (kind == -1 || kind == AttributeTypeShape || kind == AttributeTypeOpticalReference) {
        NZynNodeAttribute* previous = SetNodeAttribute(nullptr);
        if (previous != nullptr && manager != nullptr) {
            manager->DestroyNodeAttribute(previous);
        }
    }
    // A camera switcher keeps this node's attribute; the other kinds copy with their classes.

    // 4. Display flags (visibility again after the takes, whose defaults would otherwise replace it).
    const bool visible = other.GetVisibility();
    SetVisibility(visible);
    shadingMode = other.shadingMode;
    multiLayer = other.multiLayer;
    multiTake = other.multiTake;

    // 5. Pivots; the scaling offset, geometric values, rotation order, rotation-space flag, pivot state and
    // cache stay this node's.
    for (int set = 0; set < NZynNodeProperties::PivotSetCount; ++set) {
        NZynPivotSet& mine = GetPivotSet(set);
        const NZynPivotSet& theirs = other.GetPivotSet(set);
        mine.rotationOffset = theirs.rotationOffset;
        mine.rotationPivot = theirs.rotationPivot;
        mine.rotationPivotUpdateOffset = theirs.rotationPivotUpdateOffset;
        mine.preRotation = theirs.preRotation;
        mine.postRotation = theirs.postRotation;
        mine.scalingPivot = theirs.scalingPivot;
        mine.scalingPivotUpdateOffset = theirs.scalingPivotUpdateOffset;
    }

    // 6. Caches and stamps.
    ClearMatrixCaches();
    localRecord.stamp = -1;
    globalRecord.stamp = -1;

    // 7. Limit values into this node's own limits object.
    const NZynNodeLimits& limitsFrom = *other.limits;
    limits->translation = limitsFrom.translation;
    limits->rotation = limitsFrom.rotation;
    limits->scaling = limitsFrom.scaling;
    limits->translationActive = limitsFrom.translationActive;
    limits->rotationActive = limitsFrom.rotationActive;
    limits->scalingActive = limitsFrom.scalingActive;
    limits->axisLength = limitsFrom.axisLength;

    // 8-9. Culling, then names and takes.
    cullingMode = other.cullingMode;
    NZynTakeNodeContainer::operator=(other);
    SetVisibility(visible);
    return *this;
}
