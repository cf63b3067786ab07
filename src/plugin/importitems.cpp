// SceneImporter: the Layout items of the imported nodes (nulls, bones, cameras, lights, the objects the
// object-file step loaded), their parents, bone rest poses and weight maps, and morph channels.
#include "attributes/cluster.h"
#include "attributes/light.h"
#include "attributes/mesh.h"
#include "attributes/skeleton.h"
#include "foundation/transformmatrix.h"
#include "plugin/importwalk.h"
#include "plugin/sceneimporter.h"
#include "scene/node.h"
#include "scene/nodeattribute.h"

namespace zyn {

namespace {

// A node without an attribute gives -1, which has no case of its own in CreateItem, so such a node
// becomes a null. In CreateBone, -1 counts as a parent that is not a skeleton.
int ImportAttributeType(const NZynNode* node) {
    const NZynNodeAttribute* attribute = node->GetNodeAttribute();
    return attribute != nullptr ? attribute->GetAttributeType() : -1;
}

// The name is read from the node at each call, so once a node has been renamed, its children look
// their parent up under the new name.
NString ImportStrippedName(const NZynNode* node) {
    NString text(node->GetName());
    StripKindPrefix(text);
    return text;
}

// The attribute type is tested before the cast, since only a skeleton attribute may be read as
// NZynSkeleton.
bool IsLimbBone(const NZynNode* node) {
    const NZynNodeAttribute* attribute = node->GetNodeAttribute();
    return attribute != nullptr && attribute->GetAttributeType() == AttributeTypeSkeleton &&
           static_cast<const NZynSkeleton*>(attribute)->GetSkeletonType() == NZynSkeleton::SkeletonLimb;
}

// Layout commands of the item creation.
constexpr const char* CommandAddNull = "AddNull";
constexpr const char* CommandAddCamera = "AddCamera";
constexpr const char* CommandAddBone = "AddBone";
constexpr const char* CommandAddChildBone = "AddChildBone";
constexpr const char* CommandParentItem = "ParentItem";
constexpr const char* CommandClearSelected = "ClearSelected";
constexpr const char* CommandApplyServer = "ApplyServer";
constexpr const char* CommandBoneRestLength = "BoneRestLength";
constexpr const char* CommandBoneRestPosition = "BoneRestPosition";
constexpr const char* CommandBoneRestRotation = "BoneRestRotation";
constexpr const char* CommandBoneActive = "BoneActive";
constexpr const char* CommandBoneWeightMapName = "BoneWeightMapName";
constexpr const char* CommandBoneWeightMapOnly = "BoneWeightMapOnly";
constexpr const char* CommandBoneStrengthMultiply = "BoneStrengthMultiply";

// The add command of a light type; a type Layout has no light for becomes a point light, as the export
// turns lights it does not know into point lights.
const char* AddLightCommand(int lightType) {
    switch (lightType) {
    case NZynLight::LightInfinite:
        return "AddDistantLight";
    case NZynLight::LightSpot:
        return "AddSpotlight";
    default:
        return "AddPointLight";
    }
}

// The percent envelope type of morph channels.
constexpr int MorphEnvelopeType = 4;

} // namespace

// Looks up the clusters of a bone through an index keyed by the link node's initial name, so nodes
// that share an initial name share one list. The index is rebuilt when the number of skin clusters
// differs from the number last indexed. A node without clusters gets a shared empty list, so
// callers test for empty and not for null. A rebuild invalidates lists returned earlier.
const std::vector<NZynCluster*>& SceneImporter::ClustersLinkedTo(const NZynNode* node) {
    static const std::vector<NZynCluster*> none;
    if (clustersIndexed != skinClusters.size()) {
        // Clusters are appended below, so without this clearing those indexed before would be
        // listed twice.
        clustersByLink.clear();
        for (NZynCluster* cluster : skinClusters) {
            if (NZynNode* link = cluster->GetLink()) {
                clustersByLink[link->GetInitialName()].push_back(cluster);
            }
        }
        // This is the count of all skin clusters, including those skipped for having no link.
        // Counting only the indexed ones would force a rebuild at every call whenever one was
        // skipped.
        clustersIndexed = skinClusters.size();
    }
    auto found = clustersByLink.find(node->GetInitialName());
    return found != clustersByLink.end() ? found->second : none;
}

int SceneImporter::CreateItems(NZynNode* top) {
    // Without an item, the subtree gets none.
    WalkImportTree(top, [this](NZynNode* node) { return CreateItem(node) != LwItemNone; });
    // The result is 1 even when some nodes got no item; those cases show only in the warnings.
    return 1;
}

// Creates or finds the Layout item of one node, enters it in the name table and parents it. The
// parent is looked up by name in that table, so a node's parent has to be handled before the node
// itself. LwItemNone makes the walk leave out the node's subtree.
LwItemId SceneImporter::CreateItem(NZynNode* node) {
    NString name = ImportStrippedName(node);
    NZynNode* parent = node->GetParent();
    const NString parentName = parent != nullptr ? ImportStrippedName(parent) : NString("");
    LwItemId item = LwItemNone;
    // Only CreateBone fills this in. For other kinds it stays LwItemNone, and IdentifyItem below
    // is then given no owning object.
    LwItemId objectItem = LwItemNone;
    int kind = LwItemObject;
    bool bone = false;

    const int type = ImportAttributeType(node);
    switch (type) {
    case AttributeTypeSkeleton: {
        // The parent is selected first because AddChildBone attaches the new bone to the selected
        // item. When the parent is a skeleton, CreateBone makes no selection of its own and relies
        // on this one.
        if (!parentName.IsEmpty()) {
            if (LwItemId parentItem = itemNames.IdByName(parentName)) {
                commands.SendItem(CommandSelectItem, parentItem);
            }
        }
        const int skeletonType = static_cast<NZynSkeleton*>(node->GetNodeAttribute())->GetSkeletonType();
        // A limb becomes a bone, and any other skeleton type up to 3 becomes a null. A higher type
        // gets no item, which drops its whole subtree.
        if (skeletonType == NZynSkeleton::SkeletonLimb) {
            bone = true;
            kind = LwItemBone;
            item = CreateBone(node, name, parentName, objectItem);
            if (item == LwItemNone) {
                return LwItemNone; // the bone's own identification has warned
            }
        } else if (skeletonType <= 3) {
            commands.SendName(CommandAddNull, name.Buffer());
            item = FindItem(name, LwItemObject, LwItemNone);
        } else {
            return LwItemNone;
        }
        break;
    }
    case AttributeTypeMesh: {
        // No command creates a mesh item here: the object was loaded from its file earlier, so it
        // only has to be found by name.
        item = FindItem(name, LwItemObject, LwItemNone);
        // PrepareMorphChannels takes its shapes from currentMesh, so this must be set before that
        // call.
        currentMesh = static_cast<NZynMesh*>(node->GetNodeAttribute());
        if (item != LwItemNone && currentMesh->GetShapeCount() > 0) {
            commands.SendItem(CommandSelectItem, item);
            PrepareMorphChannels(item);
            commands.SendNames(CommandApplyServer, MorphServerClass, MorphServerName);
        }
        break;
    }
    case AttributeTypeCamera:
        kind = LwItemCamera;
        item = CreateCamera(name);
        break;
    case AttributeTypeLight:
        kind = LwItemLight;
        item = CreateLight(node, name);
        break;
    case AttributeTypeNurb:
    case AttributeTypePatch:
        geometryWarnings += "Patches and NURBS are not yet supported on import in LightWave.\n The geometry ";
        geometryWarnings += name;
        geometryWarnings += " will be replaced by a NULL.\n";
        [[fallthrough]];
    default:
        commands.SendName(CommandAddNull, name.Buffer());
        item = FindItem(name, LwItemObject, LwItemNone);
        break;
    }

    if (item == LwItemNone) {
        // The item was not found under the expected name, so it is identified by other means. This
        // may rename the node, hence the name is read again before it goes into the table.
        item = IdentifyItem(node, kind, objectItem);
        if (item == LwItemNone) {
            return LwItemNone;
        }
        name = ImportStrippedName(node); // the name the host gave it
    }
    // Mesh items were entered in the table when their object files were loaded, so they are not
    // added a second time.
    if (type != AttributeTypeMesh) {
        itemNames.Add(name, item, false);
    }
    // Bones are left out because the add command has already attached them to an object or a bone.
    // Nodes directly under the scene root stay without a parent in Layout.
    if (!bone && parent != nullptr && parentName != SceneRootName) {
        if (LwItemId parentItem = itemNames.IdByName(parentName)) {
            // ParentItem acts on the selected item and takes the parent as its argument, so the
            // child is the one selected. If the parent is unknown, the item is still returned and
            // its subtree is still imported.
            commands.SendItem(CommandSelectItem, item);
            commands.SendItem(CommandParentItem, parentItem);
        } else {
            NString text("For unknown reasons, the parent object ");
            text += parentName;
            text += " can't be identified";
            ShowWarning(text);
        }
    }
    return item;
}

LwItemId SceneImporter::CreateCamera(const NString& name) {
    commands.SendName(CommandAddCamera, name.Buffer());
    // Only the first imported camera displaces one of the host's. The new camera is added before
    // the old one is removed, so the scene is not left without a camera in between.
    if (cameraCount == 0) {
        RemoveFirstHostItem(LwItemCamera);
    }
    const LwItemId item = FindItem(name, LwItemCamera, LwItemNone);
    ++cameraCount;
    return item;
}

LwItemId SceneImporter::CreateLight(NZynNode* node, const NString& name) {
    // The cast relies on CreateItem having checked that the attribute is a light.
    const int lightType = static_cast<NZynLight*>(node->GetNodeAttribute())->GetLightType();
    commands.SendName(AddLightCommand(lightType), name.Buffer());
    // As with cameras, the removal goes with the first light only and comes after the new light
    // has been added.
    if (lightCount == 0) {
        RemoveFirstHostItem(LwItemLight);
    }
    ++lightCount;
    return FindItem(name, LwItemLight, LwItemNone);
}

void SceneImporter::RemoveFirstHostItem(int itemType) {
    // The import replaces the scene's first camera or light by its own: the first of those the scene held
    // before the run. The merge works on the scene as it is and takes its first one.
    LwItemId first = LwItemNone;
    if (mergeMode) {
        first = itemInfo != nullptr ? itemInfo->first(itemType, LwItemNone) : LwItemNone;
    } else {
        first = itemIndex.FirstRecorded(itemType);
    }
    if (first == LwItemNone) {
        return;
    }
    // The index drops the item before Layout deletes it, so it keeps no id of an item that is
    // gone.
    itemIndex.Forget(first);
    commands.SendItem(CommandSelectItem, first);
    // ClearSelected removes whatever is selected, so the selection just above decides what is
    // deleted.
    commands.Send(CommandClearSelected);
}

// Finds the object a bone belongs to. The model of its first cluster decides; a bone without
// clusters falls back on its ancestors.
LwItemId SceneImporter::BoneObjectItem(NZynNode* node, const NString& name) {
    const std::vector<NZynCluster*>& clusters = ClustersLinkedTo(node);
    if (clusters.empty()) {
        // The mesh the skeleton hangs under: the nearest ancestor that is not a limb bone.
        NZynNode* ancestor = node->GetParent();
        while (ancestor != nullptr && IsLimbBone(ancestor)) {
            ancestor = ancestor->GetParent();
        }
        // The ancestor found need not be a mesh: a skeleton of another type or a plain null also
        // ends the search, and its item then serves as the bone's object.
        return ancestor != nullptr ? itemNames.IdByName(ImportStrippedName(ancestor)) : LwItemNone;
    }
    NZynNode* model = clusters.front()->GetAssociateModel();
    const NString modelName = model != nullptr ? ImportStrippedName(model) : NString("");
    if (clusters.size() > 1) {
        boneLinkWarnings += " The bone ";
        boneLinkWarnings += name;
        boneLinkWarnings += " is linked to more than one mesh. Due to Lightwave limitation, it will only be "
                            "linked to mesh ";
        boneLinkWarnings += modelName;
        boneLinkWarnings += " \n ";
    }
    return model != nullptr ? itemNames.IdByName(modelName) : LwItemNone;
}

// Adds the bone, then sends its rest length, rest pose and weight map. The owning object is handed
// back through objectItem, which is also needed to find the bone, as bones are searched for within
// their object.
LwItemId SceneImporter::CreateBone(NZynNode* node, const NString& name, const NString& parentName,
                                   LwItemId& objectItem) {
    objectItem = BoneObjectItem(node, name);
    NZynNode* parent = node->GetParent();
    const int parentType = parent != nullptr ? ImportAttributeType(parent) : -1;
    // With a skeleton as parent, the selection made in CreateItem must stand. Otherwise the owning
    // object is selected, since the bone is added to it.
    if (parentType != AttributeTypeSkeleton) {
        commands.SendItem(CommandSelectItem, objectItem);
    }
    const LwItemId parentItem = itemNames.IdByName(parentName);
    // A bone directly under its object is added as a root bone. So is one whose parent's name
    // contains ExportRootName anywhere, as Find gives a position of 0 or more on a match.
    const bool rootBone = objectItem == parentItem || parentName.Find(ExportRootName) >= 0;
    commands.SendName(rootBone ? CommandAddBone : CommandAddChildBone, name.Buffer());

    LwItemId item = FindItem(name, LwItemBone, objectItem);
    if (item == LwItemNone) {
        item = IdentifyItem(node, LwItemBone, objectItem);
        if (item == LwItemNone) {
            return LwItemNone;
        }
    }
    // The bone commands from here on, including those of BindWeightMap, name no item and act on
    // the selection.
    commands.SendItem(CommandSelectItem, item);
    auto* skeleton = static_cast<NZynSkeleton*>(node->GetNodeAttribute());
    // Lengths are scaled by 0.01 for Layout: a limb length of 50 is sent as 0.5.
    commands.SendNumber(CommandBoneRestLength, skeleton->GetLimbLength() * 0.01);
    NZynVector4 position(0, 0, 0, 0);
    NZynVector4 rotation(0, 0, 0, 0);
    GetBoneRestPose(node, position, rotation);
    // The axes change places along with the scaling: position (10, 20, 30) is sent as (-0.2, 0.3,
    // 0.1).
    const double layoutPosition[3] = {-0.01 * position[1], 0.01 * position[2], 0.01 * position[0]};
    // Angles are reordered and partly negated but not scaled: rotation (10, 20, 30) is sent as
    // (-30, 20, -10).
    const double layoutRotation[3] = {-rotation[2], rotation[1], -rotation[0]};
    commands.SendNumbers(CommandBoneRestPosition, layoutPosition, 3);
    commands.SendNumbers(CommandBoneRestRotation, layoutRotation, 3);
    BindWeightMap(node);
    return item;
}

// Ties the selected bone to the weight map that has the node's name. The whole name is compared,
// not the stripped one. Without a match no command is sent, and the bone keeps the settings it was
// created with.
void SceneImporter::BindWeightMap(NZynNode* node) {
    if (objectFunctions == nullptr || objectFunctions->numVMaps == nullptr ||
        objectFunctions->vmapName == nullptr) {
        return;
    }
    const int count = objectFunctions->numVMaps(LwMapWeight);
    for (int i = 0; i < count; ++i) {
        const char* map = objectFunctions->vmapName(LwMapWeight, i);
        if (map != nullptr && NString(node->GetName()) == map) {
            commands.Send(CommandBoneActive);
            commands.SendName(CommandBoneWeightMapName, map);
            commands.Send(CommandBoneWeightMapOnly);
            commands.Send(CommandBoneStrengthMultiply);
            return;
        }
    }
}

// Gives the bind pose of the bone's first cluster, relative to the nearest ancestor skeleton that
// has clusters of its own. If a mesh or the top of the tree comes first, the pose stays global. A
// bone without clusters gets zeros, which CreateBone sends as they are.
void SceneImporter::GetBoneRestPose(NZynNode* bone, NZynVector4& position, NZynVector4& rotation) {
    position = NZynVector4(0, 0, 0, 0);
    rotation = NZynVector4(0, 0, 0, 0);
    const std::vector<NZynCluster*>& clusters = ClustersLinkedTo(bone);
    if (clusters.empty()) {
        return;
    }
    position = clusters.front()->GetTransformLinkTranslation();
    rotation = clusters.front()->GetTransformLinkRotation();
    int depth = 0;
    // The depth limit bounds the climb; when it is reached, the global pose is kept.
    for (NZynNode* ancestor = bone->GetParent(); ancestor != nullptr && depth < MaxTreeDepth;
         ancestor = ancestor->GetParent(), ++depth) {
        const int type = ImportAttributeType(ancestor);
        if (type == AttributeTypeMesh) {
            return; // the pose in the mesh's space is the global one
        }
        if (type != AttributeTypeSkeleton) {
            continue;
        }
        const std::vector<NZynCluster*>& ancestorClusters = ClustersLinkedTo(ancestor);
        // A skeleton without clusters has no bind pose to measure from, so the search goes on to
        // the next one above.
        if (ancestorClusters.empty()) {
            continue;
        }
        // The bone's bind pose times the inverse of the ancestor's: the pose in the ancestor's space.
        const NZynVector4 unit(1, 1, 1, 0);
        // Both matrices are built with a scale of 1, so only translation and rotation enter the
        // relative pose.
        const NZynMatrix own(position, rotation, unit);
        const NZynMatrix reference(ancestorClusters.front()->GetTransformLinkTranslation(),
                                   ancestorClusters.front()->GetTransformLinkRotation(), unit);
        // Without rotations this is a plain difference: an ancestor at (0, 10, 0) and a bone at
        // (0, 25, 0) give (0, 15, 0). A rotated ancestor also turns the offset into its own axes.
        const NZynMatrix relative = reference.Inverse() * own;
        position = relative.GetT();
        rotation = relative.GetR();
        return;
    }
}

// Makes sure that each named shape of currentMesh has a channel under the item. Groups and
// channels already there are reused, so existing ones are not doubled.
void SceneImporter::PrepareMorphChannels(LwItemId item) {
    if (currentMesh == nullptr || itemInfo == nullptr || channelInfo == nullptr ||
        envelopeFunctions == nullptr) {
        return;
    }
    LwChannelGroupId itemGroup = itemInfo->channelGroup(item);
    for (int i = 0; i < currentMesh->GetShapeCount(); ++i) {
        const NString* shapeName = currentMesh->GetShapeName(i);
        if (shapeName == nullptr) {
            continue;
        }
        NString groupName;
        NString channelName;
        SplitMorphName(*shapeName, groupName, channelName);
        LwChannelGroupId group = nullptr;
        // Passing nullptr starts the listing, and passing the last group continues it. The channel
        // loop below works the same way.
        for (LwChannelGroupId g = channelInfo->nextGroup(itemGroup, nullptr); g != nullptr;
             g = channelInfo->nextGroup(itemGroup, g)) {
            const char* text = channelInfo->groupName(g);
            if (text != nullptr && groupName == text) {
                group = g;
                break;
            }
        }
        if (group == nullptr) {
            // A group made here is new and holds no channels, so the search for an existing
            // channel is needed only in the other branch.
            group = envelopeFunctions->createGroup(itemGroup, groupName);
            if (group == nullptr) {
                continue;
            }
        } else {
            bool present = false;
            for (LwChannelId c = channelInfo->nextChannel(group, nullptr); c != nullptr;
                 c = channelInfo->nextChannel(group, c)) {
                const char* text = channelInfo->channelName(c);
                if (text != nullptr && channelName == text) {
                    present = true;
                    break;
                }
            }
            if (present) {
                continue;
            }
        }
        envelopeFunctions->create(group, channelName, MorphEnvelopeType);
    }
}

} // namespace zyn
