// Copying one node's content into another.
#include "attributes/camera.h"
#include "attributes/light.h"
#include "attributes/marker.h"
#include "attributes/mesh.h"
#include "attributes/null.h"
#include "attributes/nurb.h"
#include "attributes/patch.h"
#include "attributes/skeleton.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

namespace zyn {

namespace {

// Gives the node an attribute of the source's class, made through the manager when the node has another
// kind or none (the previous one destroyed), and assigns the source to it.
template <class T>
void CopyAttributeAs(NZynNode& node, NZynObjectManager* manager, T* (NZynObjectManager::*create)(),
                     const NZynNodeAttribute* from) {
    const int kind = from->GetAttributeType();
    NZynNodeAttribute* current = node.GetNodeAttribute();
    if (current == nullptr || current->GetAttributeType() != kind) {
        T* made = manager != nullptr ? (manager->*create)() : nullptr;
        if (made != nullptr) {
            NZynNodeAttribute* previous = node.SetNodeAttribute(made);
            if (previous != nullptr) {
                manager->DestroyNodeAttribute(previous);
            }
        }
        current = node.GetNodeAttribute();
    }
    if (current != nullptr && current->GetAttributeType() == kind) {
        *static_cast<T*>(current) = *static_cast<const T*>(from);
    }
}

} // namespace

NZynNode& NZynNode::Copy(const NZynNode& source) {
    if (&source == this) {
        return *this;
    }
    NZynNode& other = const_cast<NZynNode&>(source);
    // 1-2. The look-at target (one this node has stays when the other has none) and the target rotations.
    if (NZynNode* target = other.GetTarget()) {
        SetTarget(target);
    }
    SetPostTargetRotation(other.GetPostTargetRotation());
    SetUpTargetRotation(other.GetUpTargetRotation());

    // 3. The attribute by the other's kind.
    NZynObjectManager* manager = GetObjectManager();
    NZynNodeAttribute* from = other.attribute;
    const int kind = from != nullptr ? from->GetAttributeType() : -1;
    if (kind == AttributeTypeNull) {
        CopyAttributeAs(*this, manager, &NZynObjectManager::CreateNull, from);
    } else if (kind == AttributeTypeCamera) {
        CopyAttributeAs(*this, manager, &NZynObjectManager::CreateCamera, from);
    } else if (kind == AttributeTypeMesh) {
        CopyAttributeAs(*this, manager, &NZynObjectManager::CreateMesh, from);
    } else if (kind == AttributeTypeLight && dynamic_cast<const NZynLight*>(from) != nullptr) {
        CopyAttributeAs(*this, manager, &NZynObjectManager::CreateLight, from);
    } else if (kind == AttributeTypeSkeleton && dynamic_cast<const NZynSkeleton*>(from) != nullptr) {
        CopyAttributeAs(*this, manager, &NZynObjectManager::CreateSkeleton, from);
    } else if (kind == AttributeTypeMarker && dynamic_cast<const NZynMarker*>(from) != nullptr) {
        CopyAttributeAs(*this, manager, &NZynObjectManager::CreateMarker, from);
    } else if (kind == AttributeTypeNurb) {
        CopyAttributeAs(*this, manager, &NZynObjectManager::CreateNurb, from);
    } else if (kind == AttributeTypePatch) {
        CopyAttributeAs(*this, manager, &NZynObjectManager::CreatePatch, from);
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
    // A node without pivot sets of its own reads the defaults: copying defaults onto defaults changes
    // nothing.
    for (int set = 0; set < NZynNodeProperties::PivotSetCount; ++set) {
        if (!other.GetNodeProperties()->HasPivotSets() && !GetNodeProperties()->HasPivotSets()) {
            break;
        }
        NZynPivotSet& mine = GetPivotSet(set);
        const NZynPivotSet& theirs = other.ReadPivotSet(set);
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
    if (records != nullptr) {
        records->local.stamp = -1;
        records->global.stamp = -1;
    }

    // 7. Limit values into this node's own limits object; defaults onto defaults change nothing, so two
    // nodes without limits of their own make none.
    if (HasLimits() || other.HasLimits()) {
        GetLimits()->SetValue(other.ReadLimits().GetValue());
    }

    // 8-9. Culling, then names and takes.
    cullingMode = other.cullingMode;
    NZynTakeNodeContainer::operator=(other);
    SetVisibility(visible);
    return *this;
}

}  // namespace zyn
