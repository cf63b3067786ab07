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

// Calls visit with the manager's creation of the source attribute's class; false for a kind that copies no
// attribute of its own class (a camera switcher, a shape, an optical reference or none).
template <class Visit> bool ForAttributeClass(const NZynNodeAttribute* from, Visit&& visit) {
    const int kind = from != nullptr ? from->GetAttributeType() : -1;
    if (kind == AttributeTypeNull) {
        visit(&NZynObjectManager::CreateNull);
    } else if (kind == AttributeTypeCamera) {
        visit(&NZynObjectManager::CreateCamera);
    } else if (kind == AttributeTypeMesh) {
        visit(&NZynObjectManager::CreateMesh);
    } else if (kind == AttributeTypeLight && dynamic_cast<const NZynLight*>(from) != nullptr) {
        visit(&NZynObjectManager::CreateLight);
    } else if (kind == AttributeTypeSkeleton && dynamic_cast<const NZynSkeleton*>(from) != nullptr) {
        visit(&NZynObjectManager::CreateSkeleton);
    } else if (kind == AttributeTypeMarker && dynamic_cast<const NZynMarker*>(from) != nullptr) {
        visit(&NZynObjectManager::CreateMarker);
    } else if (kind == AttributeTypeNurb) {
        visit(&NZynObjectManager::CreateNurb);
    } else if (kind == AttributeTypePatch) {
        visit(&NZynObjectManager::CreatePatch);
    } else {
        return false;
    }
    return true;
}

} // namespace

NZynNode& NZynNode::Copy(const NZynNode& source) {
    if (&source == this) {
        return *this;
    }
    NZynNode& other = const_cast<NZynNode&>(source);
    NZynObjectManager* manager = GetObjectManager();
    NZynNodeAttribute* from = other.attribute;
    const int kind = from != nullptr ? from->GetAttributeType() : -1;

    // What the copy needs made is made before anything of this node changes: the copies of the other's
    // takes, an attribute of the other's class when this node has another, its own pivot sets and limits
    // when the other has some. Memory refused to one of them (noted) leaves the node as it was.
    PreparedTakeCopy prepared;
    if (!PrepareTakeCopy(other, prepared)) {
        return *this;
    }
    NZynNodeAttribute* made = nullptr;
    bool shortOfMemory = false;
    ForAttributeClass(from, [&]<class T>(T* (NZynObjectManager::*create)()) {
        if (manager != nullptr && (attribute == nullptr || attribute->GetAttributeType() != kind)) {
            made = (manager->*create)();
            shortOfMemory = made == nullptr;
        }
    });
    if (!shortOfMemory &&
        (other.GetNodeProperties()->HasPivotSets() || GetNodeProperties()->HasPivotSets())) {
        GetPivotSet(0);
        shortOfMemory = !GetNodeProperties()->HasPivotSets();
    }
    if (!shortOfMemory && (HasLimits() || other.HasLimits())) {
        GetLimits();
        shortOfMemory = !HasLimits();
    }
    if (shortOfMemory) {
        if (made != nullptr) {
            manager->DestroyNodeAttribute(made);
        }
        return *this;
    }

    // 1-2. The look-at target (one this node has stays when the other has none) and the target rotations.
    if (NZynNode* target = other.GetTarget()) {
        SetTarget(target);
    }
    SetPostTargetRotation(other.GetPostTargetRotation());
    SetUpTargetRotation(other.GetUpTargetRotation());

    // 3. The attribute by the other's kind.
    const bool ofItsClass = ForAttributeClass(from, [&]<class T>(T* (NZynObjectManager::*)()) {
        if (made != nullptr) {
            NZynNodeAttribute* previous = SetNodeAttribute(made);
            if (previous != nullptr) {
                manager->DestroyNodeAttribute(previous);
            }
            if (GetNodeAttribute() != made) {
                manager->DestroyNodeAttribute(made);
            }
        }
        NZynNodeAttribute* current = GetNodeAttribute();
        if (current != nullptr && current->GetAttributeType() == kind) {
            *static_cast<T*>(current) = *static_cast<const T*>(from);
        }
    });
    if (!ofItsClass && (kind == -1 || kind == AttributeTypeShape || kind == AttributeTypeOpticalReference)) {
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
    // The bindings as they stand now, the attribute's among them. Memory refused to their list (noted)
    // loses the bindings to curves of the takes replaced; the properties keep their values.
    CollectRebindings(prepared);
    CommitTakeCopy(other, prepared);
    SetVisibility(visible);
    return *this;
}

} // namespace zyn
