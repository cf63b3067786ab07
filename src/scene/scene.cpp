// The scene: construction and destruction in their steps, Clear, poses, take information and the take
// operations over every take-bearing object.
#include "scene/scene.h"

#include "attributes/camera.h"
#include "attributes/cameraswitcher.h"
#include "attributes/genericnode.h"
#include "attributes/material.h"
#include "attributes/texture.h"
#include "character/character.h"
#include "character/characterpose.h"
#include "character/controlsetplug.h"
#include "character/markerset.h"
#include "foundation/memoryrefusal.h"
#include "scene/globalcamerasettings.h"
#include "scene/node.h"
#include "scene/objectmanager.h"
#include "scene/sceneinfo.h"
#include "scene/sceneregistry.h"
#include "scene/takeinfo.h"
#include "scene/takenodecontainer.h"

#include <cstring>
#include <new>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace zyn {

namespace {

// Lets the take functions pass on a null name: ReportTakeError appends the result and
// SetCurrentTake stores it, so neither hands a null pointer to NString.
const char* TextOf(const char* name) {
    return name != nullptr ? name : "";
}

constexpr const char* MarkerSetPrefix = "MarkerSet::";
// Actors and characters both use this prefix, so the prefix alone does not tell which of the two
// lists an object is in.
constexpr const char* ConstraintPrefix = "Constraint::";
constexpr const char* ControlSetPlugPrefix = "ControlSetPlug::";
constexpr const char* CharacterPosePrefix = "Pose::";

// A new object of the scene's own with the prefixed name, appended; its index, or -1.
template <class T>
int CreateOwned(NBlockArray<T*>& list, NZynObjectManager* manager, const char* prefix, const char* name) {
    // An invalid full name ends in -1 before any object is made, the same result as a refused
    // allocation, so callers test only the sign of the index.
    const NString full = MakePrefixedName(prefix, name);
    T* object = full.IsValid() ? NewOrNoteRefusal<T>(manager, full) : nullptr;
    if (object == nullptr) {
        return -1;
    }
    // Until Add succeeds, nothing but this function knows the object. When the list refuses it, it
    // is taken down here by the same PreDestroy and delete pair that DestroyOwned uses, or it
    // would leak.
    const int index = list.Add(object);
    if (index < 0) {
        object->PreDestroy();
        delete object;
    }
    return index;
}

template <class T> T* OwnedAt(const NBlockArray<T*>& list, int index) {
    return list.IsValidIndex(index) ? list[index] : nullptr;
}

template <class T> void DestroyOwned(NBlockArray<T*>& list, int index) {
    if (!list.IsValidIndex(index)) {
        return;
    }
    // The object leaves the list before PreDestroy runs, so nothing that walks the list during the
    // teardown can meet a half-destroyed entry.
    T* object = list.RemoveAt(index);
    object->PreDestroy();
    delete object;
}

template <class T> void DestroyAllOwned(NBlockArray<T*>& list) {
    // Entries stay in the list while they are destroyed, so it holds dangling pointers until the
    // Clear below. Nothing called from PreDestroy or a destructor may read an earlier entry of
    // this list.
    for (int i = 0; i < list.GetCount(); ++i) {
        list[i]->PreDestroy();
        delete list[i];
    }
    list.Clear();
}

// Registry entries of these lists hold take-node containers (textures, materials, generic nodes).
NZynTakeNodeContainer* ContainerAt(NZynSceneRegistry* registry, NZynRegistryList list, int index) {
    // The cast is unchecked: it holds only for lists whose entries derive from
    // NZynTakeNodeContainer. Passing a list of another type would be undefined behaviour.
    return static_cast<NZynTakeNodeContainer*>(registry->GetObject(list, index));
}

} // namespace

const char* const NZynScene::ErrorTexts[ErrorCount] = {"Take error."};

// With allParts false, no switcher node is requested and both switcher pointers stay null. The
// choice is kept in madeWhole, so that IsWhole does not ask such a scene for parts it was never
// meant to have.
NZynScene::NZynScene(NZynObjectManager* manager, bool allParts) : manager(manager), madeWhole(allParts) {
    try {
        registry = new NZynSceneRegistry(manager);
        switcherNode = allParts && manager != nullptr ? manager->CreateNode(CameraSwitcherName) : nullptr;
        if (switcherNode != nullptr) {
            // This is a plain new, so it can throw while switcherNode is set and switcher is still
            // null. The handler below has a branch for that state.
            switcher = new NZynCameraSwitcher(manager);
            switcherNode->SetVisibility(false);
            switcherNode->SetShadingMode(NZynNode::ShadingWireFrame);
            switcherNode->SetNodeAttribute(switcher);
            // A refused attribute shows only in the switcher's link back to its node, so that link
            // is compared rather than a return value.
            if (switcher->GetNode() != switcherNode) {
                // Memory refused the node its attribute: neither is kept (the scene is not whole).
                delete switcher;
                switcher = nullptr;
                manager->DestroyNode(switcherNode, false);
                switcherNode = nullptr;
            }
        }
        cameraSettings = new NZynGlobalCameraSettings(manager, this, allParts);
    } catch (...) {
        // No destructor runs for a constructor that throws: the parts made so far go here, and the root,
        // which no caller can reach to destroy.
        NZynNode* root = GetRootNode();
        if (switcherNode != nullptr && SwitcherNode() == nullptr && manager != nullptr) {
            // The switcher's node made without its switcher on it, which ReleaseParts would not recognise
            // (the node leaves its attribute first).
            manager->DestroyNode(switcherNode, false);
            switcherNode = nullptr;
        }
        // The root was fetched beforehand because this call deletes the registry, and GetRootNode
        // answers null once the registry is gone.
        ReleaseParts();
        if (root != nullptr && manager != nullptr) {
            manager->DestroyNode(root, true);
        }
        throw;
    }
}

// The root node outlives ReleaseParts: the constructor's failure path still has to destroy it
// after making the same call.
NZynScene::~NZynScene() {
    ReleaseParts();
}

// Runs for a finished scene and for one whose constructor threw, so each part may be missing.
// Pointers are nulled as their parts go, which makes a second call find nothing to release.
void NZynScene::ReleaseParts() {
    delete registry;
    registry = nullptr;
    // The switcher leaves its node before it goes, so the node never reaches a freed attribute.
    NZynNode* node = SwitcherNode();
    if (node != nullptr) {
        // The node is held in a local from here on: once the attribute is off, SwitcherNode would
        // answer null and the node could no longer be found for destruction.
        node->SetNodeAttribute(nullptr);
    }
    delete switcher;
    switcher = nullptr;
    if (node != nullptr && manager != nullptr) {
        manager->DestroyNode(node, false);
    }
    switcherNode = nullptr;
    if (sceneInfo != nullptr && manager != nullptr) {
        manager->DestroySceneInfo(sceneInfo);
    }
    sceneInfo = nullptr;
    DeleteCharacterObjects();
    // Poses are only listed by the scene, not owned, so the list is emptied without destroying
    // them, unlike the character-side lists.
    poses.Clear();
    // The producer cameras go back to the manager.
    delete cameraSettings;
    cameraSettings = nullptr;
    DeleteTakeInfos();
}

void NZynScene::DeleteCharacterObjects() {
    DestroyAllOwned(markerSets);
    DestroyAllOwned(actors);
    DestroyAllOwned(characters);
    DestroyAllOwned(controlSetPlugs);
    DestroyAllOwned(characterPoses);
}

NZynNode* NZynScene::GetRootNode() const {
    return registry != nullptr ? registry->GetRootNode() : nullptr;
}

// The stored node pointer is compared but not dereferenced, since the manager may have destroyed
// that node already. The scene owns the switcher, so asking it for its node is what tells a live
// node from a stale pointer.
NZynNode* NZynScene::SwitcherNode() const {
    // Whatever way the manager destroys the node, it first takes the switcher off it.
    return switcher != nullptr && switcherNode != nullptr && switcher->GetNode() == switcherNode
               ? switcherNode
               : nullptr;
}

NZynNode* NZynScene::GetCameraSwitcher() const {
    // From now on a caller may hold the node, so IsSwitcherAsMade answers false and SwapContent,
    // called on this scene, exchanges values instead of moving the node. Code inside the scene
    // calls SwitcherNode instead, which leaves the flag alone. Relaxed order is enough because the
    // flag publishes no other data.
    switcherLent.store(true, std::memory_order_relaxed);
    return SwitcherNode();
}

NZynCameraSwitcher* NZynScene::GetCameraSwitcherAttribute() const {
    switcherLent.store(true, std::memory_order_relaxed);
    return switcher;
}

// Builds the pair in locals and stores it in the members only at the end, so a failure leaves the
// scene's own pointers as they were.
bool NZynScene::MakeCameraSwitcher() {
    if (SwitcherNode() != nullptr) {
        return true;
    }
    // A single leftover pointer also refuses: for instance a switcher whose node the manager has
    // destroyed. Overwriting it would lose an object the scene still owns.
    if (manager == nullptr || switcherNode != nullptr || switcher != nullptr) {
        return false;
    }
    NZynNode* node = manager->CreateNode(CameraSwitcherName);
    NZynCameraSwitcher* made = nullptr;
    try {
        made = node != nullptr ? NewOrNoteRefusal<NZynCameraSwitcher>(manager) : nullptr;
        if (made != nullptr) {
            node->SetVisibility(false);
            node->SetShadingMode(NZynNode::ShadingWireFrame);
            node->SetNodeAttribute(made);
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
    }
    // Reached with no switcher when memory refused it, or with one that did not end up on the
    // node. In either case both new objects are given up and the members remain null.
    if (made == nullptr || made->GetNode() != node) {
        if (made != nullptr && made->GetNode() == node) {
            node->SetNodeAttribute(nullptr);
        }
        delete made;
        if (node != nullptr) {
            manager->DestroyNode(node, false);
        }
        return false;
    }
    switcherNode = node;
    switcher = made;
    return true;
}

// Tells whether the switcher could be exchanged for a freshly made one without anyone noticing. A
// lent switcher fails even when its values match, because the holder of the pointer could tell the
// difference.
bool NZynScene::IsSwitcherAsMade() const {
    NZynNode* node = SwitcherNode();
    if (node == nullptr || switcherLent.load(std::memory_order_relaxed)) {
        return false;
    }
    const std::string_view name(node->GetName());
    const std::string_view prefix(GetNamePrefixForKind(node->GetObjectKind()));
    // The prefix test must come first: substr throws when its start lies beyond the end of the
    // name, and starts_with rules that out.
    return name.starts_with(prefix) && name.substr(prefix.size()) == CameraSwitcherName &&
           node->GetTakeNodeCount() == 1 && !node->GetVisibility() &&
           node->GetShadingMode() == NZynNode::ShadingWireFrame && node->GetParent() == nullptr &&
           node->GetChildCount() == 0 && switcher->GetCameraNameCount() == 0 &&
           switcher->GetDefaultCameraIndex() == static_cast<int>(NZynCameraSwitcher::DefaultCameraIndex);
}

// Resets the existing node in place rather than making a new one, so pointers from
// GetCameraSwitcher remain good after Clear. The lent flag therefore stays as it is.
void NZynScene::ResetCameraSwitcherNode() {
    NZynNode* node = SwitcherNode();
    if (node == nullptr) {
        return;
    }
    node->SetName(CameraSwitcherName);
    node->SetVisibility(false);
    node->SetShadingMode(NZynNode::ShadingWireFrame);
    switcher->SetDefaultCameraIndex(0);
    // Take 0 is kept. Going from the last index down means a removal does not shift the takes
    // still to be visited: with four takes, 3, 2 and 1 are removed in that order.
    for (int i = node->GetTakeNodeCount() - 1; i >= 1; --i) {
        node->RemoveTakeNode(i);
    }
}

// Empties the scene but keeps its registry, root, switcher and settings objects, which are reset
// in place, so the scene can be filled again straight away.
void NZynScene::Clear() {
    // 1. The root's subtrees, the last first.
    if (NZynNode* root = GetRootNode()) {
        while (root->GetChildCount() > 0) {
            NZynNode* child = root->GetChild(root->GetChildCount() - 1);
            // The child is taken off the root before it is destroyed. This also lets the loop end
            // when there is no manager: the children are then detached only, but the count still
            // falls.
            root->RemoveChild(child);
            if (manager != nullptr) {
                manager->DestroyNode(child, true);
            }
        }
        // 2. Only "Default" remains on the root.
        for (int i = root->GetTakeNodeCount() - 1; i >= 1; --i) {
            root->RemoveTakeNode(i);
        }
    }
    // 3. The camera switcher.
    ResetCameraSwitcherNode();
    // 4. The scene information.
    if (sceneInfo != nullptr && manager != nullptr) {
        manager->DestroySceneInfo(sceneInfo);
    }
    sceneInfo = nullptr;
    // 5. The character-side objects; the poses stay with the manager.
    DeleteCharacterObjects();
    poses.Clear();
    // 6. Every generic-node entry goes, whatever its count, and the manager destroys the generic nodes.
    if (registry != nullptr) {
        NBlockArray<NZynNamedObject*> genericNodes(16);
        // The registry drops its entries first and hands them over in the local array, so the loop
        // below does not walk a registry list that shrinks as nodes are destroyed.
        registry->ForgetObjects(RegistryListGenericNode, genericNodes);
        for (int i = 0; i < genericNodes.GetCount(); ++i) {
            auto* node = dynamic_cast<NZynGenericNode*>(genericNodes[i]);
            // An entry that is not a generic node is skipped: it has left the registry list but is
            // not destroyed here.
            if (node == nullptr) {
                continue;
            }
            // The registry has already dropped its entry, so the node's own link is cut to match
            // before it is destroyed. A node that names another registry keeps its link.
            if (node->GetSceneRegistry() == registry) {
                node->ForgetSceneRegistry();
            }
            if (manager != nullptr) {
                manager->DestroyGenericNode(node);
            }
        }
    }
    // 7. The settings.
    lightSettings->Reset();
    if (cameraSettings != nullptr) {
        cameraSettings->Reset();
    }
    timeSettings->Reset();
    // 8. No take name, no take informations.
    currentTakeName.Empty();
    DeleteTakeInfos();
}

// Does the steps of an exchange that can fail, so that SwapContent can be noexcept. SwapContent
// dereferences both registries and roots unchecked, so it may follow only a true result for the
// same two scenes in the same roles. On false no content has moved, but a scene may have gained a
// switcher or producer cameras on the way.
bool NZynScene::PrepareSwapContent(NZynScene& other) {
    // The order of these tests matters: both registries must be known to exist before they are
    // compared and asked for their roots.
    if (&other == this || registry == nullptr || other.registry == nullptr ||
        !registry->CanExchangeContent(*other.registry) ||
        !NZynNode::PrepareContentExchange(*registry->GetRootNode(), *other.registry->GetRootNode())) {
        return false;
    }
    // A scene made without a camera-switcher node takes the other's only when it may differ from a new one:
    // it makes its own to give.
    for (NZynScene* lacking : {this, &other}) {
        // Both directions are tried. If this scene has no switcher and the other's has an extra
        // take, this scene makes one to give in return. If the other's is still as made, nothing
        // is made and SwapContent leaves it where it is.
        NZynScene* full = lacking == this ? &other : this;
        if (!lacking->HoldsSwitcher() && full->HoldsSwitcher() && !full->IsSwitcherAsMade() &&
            !lacking->MakeCameraSwitcher()) {
            return false;
        }
    }
    // A switcher node this scene handed out stays with it: it takes the other's takes and values.
    if (KeepsSwitcher(other) &&
        !NZynTakeNodeContainer::PrepareTakeExchange(*switcherNode, *other.switcherNode)) {
        return false;
    }
    // With settings missing on one side, SwapContent swaps the settings pointers whole, so there
    // are no producer cameras to prepare.
    if (cameraSettings == nullptr || other.cameraSettings == nullptr) {
        return true;
    }
    // So with the producer cameras.
    for (NZynGlobalCameraSettings* lacking : {cameraSettings, other.cameraSettings}) {
        const NZynGlobalCameraSettings* full =
            lacking == cameraSettings ? other.cameraSettings : cameraSettings;
        if (!lacking->HasProducerCameras() && !full->AreProducerCamerasAsMade() &&
            !lacking->MakeProducerCameras()) {
            return false;
        }
    }
    return true;
}

// Only this scene's flag counts, not the other's, so the answer depends on which scene is asked.
// PrepareSwapContent and SwapContent must get the same answer: a GetCameraSwitcher call between
// them could turn it to true with no take exchange prepared.
bool NZynScene::KeepsSwitcher(const NZynScene& other) const {
    return switcherLent.load(std::memory_order_relaxed) && SwitcherNode() != nullptr &&
           other.SwitcherNode() != nullptr;
}

// Both nodes stay with their scenes and trade what they hold, so the lent flags are not exchanged
// here. KeepsSwitcher must have been true, since neither node is checked.
void NZynScene::ExchangeSwitcherContent(NZynScene& other) noexcept {
    NZynNode& node = *switcherNode;
    NZynNode& otherNode = *other.switcherNode;
    // Both visibilities are read before the takes change hands, so each node later receives the
    // value the other had at the start.
    const bool visible = node.GetVisibility();
    const bool otherVisible = otherNode.GetVisibility();
    const int shading = node.GetShadingMode();
    // Matrices cached from the old takes would no longer fit once the takes are exchanged, so both
    // caches are dropped first.
    node.ReleaseMatrixCaches();
    otherNode.ReleaseMatrixCaches();
    NZynTakeNodeContainer::ExchangeTakes(node, otherNode);
    node.SetVisibility(otherVisible);
    otherNode.SetVisibility(visible);
    node.SetShadingMode(otherNode.GetShadingMode());
    otherNode.SetShadingMode(shading);
    switcher->ExchangeCameraNames(*other.switcher);
}

// Must follow a successful PrepareSwapContent called on the same scene with the same argument. The
// registry and root objects stay in place and only their content crosses over.
void NZynScene::SwapContent(NZynScene& other) noexcept {
    registry->ExchangeContent(*other.registry);
    NZynNode::ExchangeContent(*registry->GetRootNode(), *other.registry->GetRootNode());
    if (KeepsSwitcher(other)) {
        ExchangeSwitcherContent(other);
    } else if (HoldsSwitcher() && other.HoldsSwitcher()) {
        std::swap(switcherNode, other.switcherNode);
        std::swap(switcher, other.switcher);
        // The lent flag describes the node a caller may hold, not the scene, so it travels with
        // the node.
        const bool lent = switcherLent.load(std::memory_order_relaxed);
        switcherLent.store(other.switcherLent.load(std::memory_order_relaxed), std::memory_order_relaxed);
        other.switcherLent.store(lent, std::memory_order_relaxed);
    }
    // These lists hold pointers, so the objects themselves do not move: a pointer a caller holds
    // still works, but its object now belongs to the other scene.
    std::swap(markerSets, other.markerSets);
    std::swap(actors, other.actors);
    std::swap(characters, other.characters);
    std::swap(controlSetPlugs, other.controlSetPlugs);
    std::swap(characterPoses, other.characterPoses);
    std::swap(poses, other.poses);
    // Each scene keeps its settings objects, which a caller may hold: their values are exchanged.
    lightSettings->SwapValues(*other.lightSettings);
    timeSettings->SwapValues(*other.timeSettings);
    if (cameraSettings != nullptr && other.cameraSettings != nullptr) {
        std::swap(cameraSettings->defaultCamera, other.cameraSettings->defaultCamera);
        std::swap(cameraSettings->defaultViewingMode, other.cameraSettings->defaultViewingMode);
        const bool bothHold =
            cameraSettings->HasProducerCameras() && other.cameraSettings->HasProducerCameras();
        // When only one side holds producer cameras, neither branch runs: preparation has made
        // sure those cameras are still as made, so they can stay where they are.
        if (bothHold && !cameraSettings->AreProducerCamerasAsMade()) {
            // Cameras this scene handed out stay with it, their values replaced.
            for (int view = 0; view < NZynGlobalCameraSettings::ProducerCount; ++view) {
                cameraSettings->cameras[view]->TakeValues(*other.cameraSettings->cameras[view]);
            }
        } else if (bothHold) {
            // The cameras move as a set, and the flag saying they were handed out moves with them,
            // as it does for the switcher.
            std::swap(cameraSettings->cameras, other.cameraSettings->cameras);
            const bool lent = cameraSettings->camerasLent.load(std::memory_order_relaxed);
            cameraSettings->camerasLent.store(
                other.cameraSettings->camerasLent.load(std::memory_order_relaxed), std::memory_order_relaxed);
            other.cameraSettings->camerasLent.store(lent, std::memory_order_relaxed);
        }
    } else {
        std::swap(cameraSettings, other.cameraSettings);
    }
    std::swap(currentTakeName, other.currentTakeName);
    std::swap(takeInfos, other.takeInfos);
    std::swap(sceneInfo, other.sceneInfo);
    // The camera settings look for their default camera among the nodes of the scene that holds them.
    if (cameraSettings != nullptr) {
        // Needed above all after the pointers were swapped whole: if the other scene had no
        // settings, this scene's object now sits there and would still point back here. When both
        // had settings the assignment changes nothing.
        cameraSettings->scene = this;
    }
    if (other.cameraSettings != nullptr) {
        other.cameraSettings->scene = &other;
    }
}

// Lets a caller find parts that memory refused, since the constructor can finish without them. A
// scene made without allParts needs only its root and camera settings. A full scene also stops
// being whole when its switcher node is destroyed.
bool NZynScene::IsWhole() const {
    if (GetRootNode() == nullptr || cameraSettings == nullptr) {
        return false;
    }
    return !madeWhole || (SwitcherNode() != nullptr && cameraSettings->HasProducerCameras());
}

void NZynScene::DeleteTakeInfos() {
    DeleteAndClear(takeInfos);
}

// ---- Character-side objects ----

int NZynScene::CreateMarkerSet(const char* name) {
    return CreateOwned(markerSets, manager, MarkerSetPrefix, name);
}

NZynMarkerSet* NZynScene::GetMarkerSet(int index) const {
    return OwnedAt(markerSets, index);
}

void NZynScene::DestroyMarkerSet(int index) {
    DestroyOwned(markerSets, index);
}

int NZynScene::CreateActor(const char* name) {
    return CreateOwned(actors, manager, ConstraintPrefix, name);
}

NZynActor* NZynScene::GetActor(int index) const {
    return OwnedAt(actors, index);
}

void NZynScene::DestroyActor(int index) {
    DestroyOwned(actors, index);
}

int NZynScene::CreateCharacter(const char* name) {
    return CreateOwned(characters, manager, ConstraintPrefix, name);
}

NZynCharacter* NZynScene::GetCharacter(int index) const {
    return OwnedAt(characters, index);
}

void NZynScene::DestroyCharacter(int index) {
    DestroyOwned(characters, index);
}

int NZynScene::CreateControlSetPlug(const char* name) {
    return CreateOwned(controlSetPlugs, manager, ControlSetPlugPrefix, name);
}

NZynControlSetPlug* NZynScene::GetControlSetPlug(int index) const {
    return OwnedAt(controlSetPlugs, index);
}

void NZynScene::DestroyControlSetPlug(int index) {
    DestroyOwned(controlSetPlugs, index);
}

int NZynScene::CreateCharacterPose(const char* name) {
    const int index = CreateOwned(characterPoses, manager, CharacterPosePrefix, name);
    // Without a manager the check is skipped, and a pose with no character is kept.
    if (index >= 0 && manager != nullptr && characterPoses[index]->GetCharacter() == nullptr) {
        // Memory refused the pose its scene or its character: a pose that can hold nothing is not kept.
        NoteMemoryRefusal();
        DestroyCharacterPose(index);
        return -1;
    }
    return index;
}

NZynCharacterPose* NZynScene::GetCharacterPose(int index) const {
    return OwnedAt(characterPoses, index);
}

void NZynScene::DestroyCharacterPose(int index) {
    DestroyOwned(characterPoses, index);
}

// ---- Poses ----

NZynPose* NZynScene::GetPose(int index) const {
    return poses.IsValidIndex(index) ? poses[index] : nullptr;
}

// Null and already listed poses are refused, so a pose stands in the list at most once and a
// single RemovePose takes it out fully.
bool NZynScene::AddPose(NZynPose* pose) {
    if (pose == nullptr || poses.Find(pose) >= 0) {
        return false;
    }
    return poses.Add(pose) >= 0;
}

bool NZynScene::RemovePose(NZynPose* pose) {
    return pose != nullptr && poses.Remove(pose);
}

bool NZynScene::RemovePose(int index) {
    if (!poses.IsValidIndex(index)) {
        return false;
    }
    // Only the list entry goes; the pose itself is not destroyed.
    poses.RemoveAt(index);
    return true;
}

// ---- Registry shortcuts ----

void NZynScene::GetTextures(NBlockArray<NZynTexture*>& textures) const {
    textures.Clear();
    const int count = registry != nullptr ? registry->GetTextureCount() : 0;
    for (int i = 0; i < count; ++i) {
        // Missing entries are skipped, so the result can be shorter than the registry's count, and
        // an index into it need not match the registry's index.
        if (NZynTexture* texture = registry->GetTexture(i)) {
            textures.Add(texture);
        }
    }
}

void NZynScene::GetMaterials(NBlockArray<NZynMaterial*>& materials) const {
    materials.Clear();
    const int count = registry != nullptr ? registry->GetMaterialCount() : 0;
    for (int i = 0; i < count; ++i) {
        if (NZynMaterial* material = registry->GetMaterial(i)) {
            materials.Add(material);
        }
    }
}

int NZynScene::GetGenericNodeCount() const {
    return registry != nullptr ? registry->GetGenericNodeCount() : 0;
}

NZynGenericNode* NZynScene::GetGenericNode(int index) const {
    if (registry == nullptr || index < 0 || index >= registry->GetGenericNodeCount()) {
        return nullptr;
    }
    return registry->GetGenericNode(index);
}

bool NZynScene::AddGenericNode(NZynGenericNode* node) {
    // The scene keeps no list of its own: the node is told its registry, and the count and lookup
    // above read that registry.
    return node != nullptr && registry != nullptr && node->SetSceneRegistry(registry);
}

bool NZynScene::RemoveGenericNode(NZynGenericNode* node) {
    // A node of another scene is not this scene's to take out.
    if (node == nullptr || registry == nullptr || node->GetSceneRegistry() != registry) {
        return false;
    }
    // A null registry takes the node out of the scene without destroying it.
    return node->SetSceneRegistry(nullptr);
}

// ---- Names ----

bool NZynScene::IsNameUnique(const NZynNamedObject* object, const char* name) const {
    if (object == nullptr || name == nullptr || registry == nullptr) {
        return false;
    }
    // Only the object's kind is used, so the same name under another kind does not count. The
    // object itself is not left out of the search: a name it is already registered under reads as
    // taken.
    return !registry->HasName(object->GetObjectKind(), name);
}

// ---- Takes ----

template <class Visit> bool NZynScene::VisitTakeObjects(bool withGenericNodes, Visit visit) const {
    // The walk goes through the switcher node, the registry's nodes, textures, materials and, on
    // request, generic nodes. A visitor returns false to stop it, and the result is true only if
    // it ran to the end. Counts are read before each loop, so a visitor must not add or remove
    // registered objects.
    if (NZynNode* node = SwitcherNode()) {
        if (!visit(static_cast<NZynTakeNodeContainer*>(node))) {
            return false;
        }
    }
    if (registry == nullptr) {
        return true;
    }
    const int nodeCount = registry->GetNodeCount();
    for (int i = 0; i < nodeCount; ++i) {
        if (!visit(static_cast<NZynTakeNodeContainer*>(registry->GetNode(i)))) {
            return false;
        }
    }
    const NZynRegistryList lists[] = {RegistryListTexture, RegistryListMaterial, RegistryListGenericNode};
    for (NZynRegistryList list : lists) {
        // Breaking out is enough because generic nodes stand last in the array. A list added after
        // them would be skipped too.
        if (list == RegistryListGenericNode && !withGenericNodes) {
            break;
        }
        const int count = registry->GetObjectCount(list);
        for (int i = 0; i < count; ++i) {
            if (!visit(ContainerAt(registry, list, i))) {
                return false;
            }
        }
    }
    return true;
}

void NZynScene::ReportTakeError(const char* text, const char* name) {
    NString message(text);
    message += TextOf(name);
    error.SetLastError(ErrorTake, message);
}

bool NZynScene::AddTake(const char* name) {
    // The switcher node's takes change.
    switcherLent.store(true, std::memory_order_relaxed);
    // One refusal does not end the walk, and nothing is rolled back. If the second of three
    // objects already has the take, the first and third still gain it, while the result is false
    // and the error is set.
    bool all = true;
    VisitTakeObjects(false, [&](NZynTakeNodeContainer* object) {
        if (object->AddTakeNode(name) == nullptr) {
            all = false;
        }
        return true;
    });
    if (!all) {
        ReportTakeError(TextTakeAlreadyExists, name);
    }
    return all;
}

bool NZynScene::RemoveTake(const char* name) {
    // The switcher node's takes change.
    switcherLent.store(true, std::memory_order_relaxed);
    bool all = true;
    // Generic nodes are left out, as in AddTake, although SetCurrentTake and the queries below do
    // include them.
    VisitTakeObjects(false, [&](NZynTakeNodeContainer* object) {
        if (!object->RemoveTakeNode(name)) {
            all = false;
        }
        return true;
    });
    if (!all) {
        ReportTakeError(TextTakeMissingToRemove, name);
    }
    return all;
}

bool NZynScene::SetCurrentTake(const char* name) {
    // The switcher node's takes change.
    switcherLent.store(true, std::memory_order_relaxed);
    // The name is stored before the walk and kept even when some object has no such take, so a
    // false result does not mean the old current take still stands.
    currentTakeName = TextOf(name);
    bool all = true;
    VisitTakeObjects(true, [&](NZynTakeNodeContainer* object) {
        if (!object->SetCurrentTakeNode(name)) {
            all = false;
        }
        return true;
    });
    if (!all) {
        ReportTakeError(TextTakeMissingToSelect, name);
    }
    return all;
}

bool NZynScene::FillTakeNameArray(NBlockArray<NString*>& names) {
    // The strings in the array are deleted, so it must hold only strings it owns, or none. Those
    // added below are the caller's to delete.
    DeleteAndClear(names);
    // The names already listed, viewed in the listed strings themselves.
    std::unordered_set<std::string_view> seen;
    bool complete = true;
    try {
        VisitTakeObjects(true, [&](NZynTakeNodeContainer* object) {
            const int count = object->GetTakeNodeCount();
            for (int i = 0; i < count; ++i) {
                const char* takeName = object->GetTakeNodeName(i);
                if (takeName == nullptr || seen.count(std::string_view(takeName)) != 0) {
                    continue;
                }
                NString* copy = NewOrNoteRefusal<NString>(takeName);
                // On failure the strings listed so far stay in the array and the result is false.
                // Deleting a null copy does nothing.
                if (copy == nullptr || names.Add(copy) < 0) {
                    delete copy;
                    complete = false;
                    return false;
                }
                // The view points into the listed string, which does not move when the array
                // grows. Inserting may throw, but the array holds the copy by then, so it is not
                // leaked. Objects with takes Default, Walk and Default, Run give Default, Walk,
                // Run.
                seen.insert(std::string_view(copy->Buffer(), static_cast<std::size_t>(copy->GetLen())));
            }
            return true;
        });
    } catch (const std::bad_alloc&) {
        complete = false;
    }
    return complete;
}

// The visitor answers false on a match, so an interrupted walk means the take was found and the
// result is negated. One object is enough, generic nodes included, and the comparison is
// case-sensitive.
bool NZynScene::TakeExists(const char* name) {
    if (name == nullptr) {
        return false;
    }
    // The walk stops at the first object that has the take.
    return !VisitTakeObjects(true, [name](NZynTakeNodeContainer* object) {
        const int count = object->GetTakeNodeCount();
        for (int i = 0; i < count; ++i) {
            const char* takeName = object->GetTakeNodeName(i);
            if (takeName != nullptr && std::strcmp(takeName, name) == 0) {
                return false;
            }
        }
        return true;
    });
}

// Stores a copy under the take's name, replacing an earlier record, so there is one record for
// each name. A take that no object has is refused.
bool NZynScene::SetTakeInfo(const NZynTakeInfo& info) {
    if (!TakeExists(info.name)) {
        return false;
    }
    if (NZynTakeInfo* record = GetTakeInfo(info.name)) {
        // The caller may pass the very record GetTakeInfo returned, already changed in place; it
        // then needs no assignment.
        if (record != &info) {
            *record = info;
        }
        return true;
    }
    NZynTakeInfo* copy = NewOrNoteRefusal<NZynTakeInfo>(info);
    if (copy == nullptr) {
        return false;
    }
    if (takeInfos.Add(copy) < 0) {
        delete copy;
        return false;
    }
    return true;
}

NZynTakeInfo* NZynScene::GetTakeInfo(const char* name) const {
    // A null name ends the loop before the first comparison. The result is the scene's own record,
    // not a copy: changes to it take effect at once, and it is gone after Clear.
    for (int i = 0; name != nullptr && i < takeInfos.GetCount(); ++i) {
        if (takeInfos[i]->name == name) {
            return takeInfos[i];
        }
    }
    return nullptr;
}

}  // namespace zyn
