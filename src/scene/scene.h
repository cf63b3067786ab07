// NZynScene: the root of what one scene file holds: its registry with the root node "RootNode", the hidden
// camera-switcher node with the scene's own switcher, its marker sets, actors, characters, control-set plugs
// and character poses, the bind and rest poses it refers to, the light, camera
// and time settings, the scene information, and the takes with their take information. The take operations
// apply one take name to every animatable object of the scene at once. The object manager makes and
// destroys scenes.
#pragma once

#include <atomic>
#include <memory>

#include "foundation/blockarray.h"
#include "foundation/error.h"
#include "foundation/nstring.h"
#include "scene/globaltimesettings.h"
#include "scene/scenelightsettings.h"

namespace zyn {

class NZynActor;
class NZynCameraSwitcher;
class NZynCharacter;
class NZynCharacterPose;
class NZynControlSetPlug;
class NZynGenericNode;
class NZynGlobalCameraSettings;
class NZynMarkerSet;
class NZynMaterial;
class NZynNamedObject;
class NZynNode;
class NZynObjectManager;
class NZynPose;
class NZynSceneInfo;
class NZynSceneRegistry;
class NZynTakeInfo;
class NZynTakeNodeContainer;
class NZynTexture;

class NZynScene {
public:
    enum ErrorCode : int { ErrorTake = 0, ErrorCount };
    static const char* const ErrorTexts[ErrorCount];

    // The texts the take operations report, each followed by the take name.
    static constexpr const char* TextTakeAlreadyExists =
        "At least one node, texture or material already has a take called ";
    static constexpr const char* TextTakeMissingToRemove =
        "Not all nodes, textures and materials have a take called ";
    static constexpr const char* TextTakeMissingToSelect = "Not all nodes have a take node called ";
    static constexpr const char* CameraSwitcherName = "Camera Switcher";

    // The registry (which makes "RootNode" through the manager), the hidden camera-switcher node with its
    // switcher, then the settings. Without the flag the scene comes without its camera-switcher node and
    // its producer cameras: a scene a reader fills makes them only when its file sets them.
    explicit NZynScene(NZynObjectManager* manager, bool allParts = true);
    // The registry; the switcher, detached, then its node given back; the scene information given back; the
    // poses forgotten; the settings and take informations deleted. The registry's nodes stay with the
    // manager.
    ~NZynScene();
    NZynScene(const NZynScene&) = delete;
    NZynScene& operator=(const NZynScene&) = delete;

    // Empties the scene for a new file: the root's subtrees destroyed, the root and the switcher node back to
    // their "Default" take, the switcher reset (camera index 0), the scene information given back, the poses
    // forgotten, the generic nodes taken out of the registry, the settings reset, no take name or take
    // informations.
    void Clear();
    // Exchanges everything this scene holds with the other scene: the content of the registries (their
    // nodes, entries and counts) and what hangs under the roots, the camera-switcher node and switcher, the
    // character-side objects, the poses, the values of the light, time and camera settings, the take name
    // and take informations and the scene information. Each scene keeps its registry, root and settings
    // objects, which a caller may hold. This scene keeps its camera-switcher node and switcher once handed
    // out (their takes, visibility, shading and camera names are exchanged) and its producer cameras once
    // handed out (they take the other's values); otherwise the switcher nodes and the cameras are exchanged
    // when both scenes hold them, and each keeps its own when one lacks them. PrepareSwapContent makes what
    // the exchange needs (for a scene without them, the switcher node or cameras when the other's may differ
    // from new ones; the switcher nodes' deferred take trees) and may allocate; false when memory is refused
    // or the two cannot exchange (nothing either scene holds has changed but for parts made for the scene
    // that lacked them and trees built).
    // SwapContent allocates nothing, so a reader can fill a scene of its own and hand its content over only
    // once the read is whole; only right after a PrepareSwapContent of the two that answered true.
    bool PrepareSwapContent(NZynScene& other);
    void SwapContent(NZynScene& other) noexcept;
    // Whether every part the constructor makes was made: the root, the camera settings, and with all parts
    // the camera-switcher node with its switcher and the producer cameras (memory refused leaves some out).
    bool IsWhole() const;

    // ---- Parts ----
    NZynObjectManager* GetObjectManager() const { return manager; }
    NZynNode* GetRootNode() const;
    NZynSceneRegistry* GetSceneRegistry() const { return registry; }
    // The camera-switcher node; null once the manager destroyed it, it no longer carries the switcher, or
    // for a scene made without it until MakeCameraSwitcher.
    NZynNode* GetCameraSwitcher() const;
    // The scene's switcher attribute.
    NZynCameraSwitcher* GetCameraSwitcherAttribute() const;
    // Makes the camera-switcher node with its switcher, as the constructor does, for a scene without one;
    // false when memory is refused (nothing made stays).
    bool MakeCameraSwitcher();
    NZynSceneLightSettings* GetLightSettings() { return lightSettings.get(); }
    // The default camera and the seven producer cameras (attributes the manager lists, on no node).
    NZynGlobalCameraSettings* GetGlobalCameraSettings() const { return cameraSettings; }
    NZynGlobalTimeSettings* GetGlobalTimeSettings() { return timeSettings.get(); }
    NZynSceneInfo* GetSceneInfo() const { return sceneInfo; }
    // Only stores the pointer: the object replaced stays with the manager, which owns it.
    void SetSceneInfo(NZynSceneInfo* info) { sceneInfo = info; }

    // ---- Character-side objects (owned by the scene) ----
    // Each create makes the object with the manager and the kind's prefixed name, appends it and answers its
    // index; -1 when memory is refused (for a character pose also its scene or character). Each destroy
    // runs the object's PreDestroy and deletes it; nothing for an index outside the list.
    int CreateMarkerSet(const char* name);
    int GetMarkerSetCount() const { return markerSets.GetCount(); }
    NZynMarkerSet* GetMarkerSet(int index) const;
    void DestroyMarkerSet(int index);
    int CreateActor(const char* name);
    int GetActorCount() const { return actors.GetCount(); }
    NZynActor* GetActor(int index) const;
    void DestroyActor(int index);
    int CreateCharacter(const char* name);
    int GetCharacterCount() const { return characters.GetCount(); }
    NZynCharacter* GetCharacter(int index) const;
    void DestroyCharacter(int index);
    int CreateControlSetPlug(const char* name);
    int GetControlSetPlugCount() const { return controlSetPlugs.GetCount(); }
    NZynControlSetPlug* GetControlSetPlug(int index) const;
    void DestroyControlSetPlug(int index);
    int CreateCharacterPose(const char* name);
    int GetCharacterPoseCount() const { return characterPoses.GetCount(); }
    NZynCharacterPose* GetCharacterPose(int index) const;
    void DestroyCharacterPose(int index);

    // ---- Poses (owned by the manager) ----
    int GetPoseCount() const { return poses.GetCount(); }
    // Null outside the list.
    NZynPose* GetPose(int index) const;
    // False for null or a pose listed already.
    bool AddPose(NZynPose* pose);
    // False when the pose is not listed.
    bool RemovePose(NZynPose* pose);
    // False outside the list.
    bool RemovePose(int index);

    // ---- Registry shortcuts ----
    // The array emptied, then every texture (material) of the registry in registry order.
    void GetTextures(NBlockArray<NZynTexture*>& textures) const;
    void GetMaterials(NBlockArray<NZynMaterial*>& materials) const;
    int GetGenericNodeCount() const;
    // Null outside the list.
    NZynGenericNode* GetGenericNode(int index) const;
    // The registry becomes the node's (it leaves its previous one first); false for null.
    bool AddGenericNode(NZynGenericNode* node);
    // The node leaves this scene's registry; false for null and for a node of no or another scene.
    bool RemoveGenericNode(NZynGenericNode* node);
    // ---- Deformers ----
    // Takes every deformer out of the registry, whatever its count, and has the manager destroy each once:
    // the cluster sub-deformers first, then the others, each in list order.
    void DestroyAllDeformers();
    // Before writing: for every geometry node of the registry's node list that has clusters, a skin
    // deformer "Deformer::Skin " + the node's name behind its first "::", registered and connected as a
    // source of the node's holder; for each of its clusters with a link node, in order, a sub-deformer
    // "SubDeformer::Cluster " + the link's name behind its first "::" (then " 1", " 2" ... while the registry
    // holds that name) filled from the cluster, registered, with the link's holder as a source, the associate
    // model's holder as a source of "SrcModelReference", and itself as a source of the skin's holder.
    // Answers the registry's skin count.
    int CreateDeformersFromClusters();
    // After reading: for every skin deformer of the registry, in order, every geometry node the skin is
    // connected to gets one new cluster per cluster sub-deformer connected to the skin, filled from it, linked
    // to its first connected node and associated with the first node of its "SrcModelReference". Answers the
    // registry's skin count.
    int CreateClustersFromDeformers();

    // ---- Names ----
    // Whether no object of the object's kind in this scene's registry bears the full name; false for a null
    // object or name.
    bool IsNameUnique(const NZynNamedObject* object, const char* name) const;

    // ---- Takes ----
    // AddTakeNode on the camera switcher, every node, texture and material; all are tried. False with
    // TextTakeAlreadyExists and the name when any had it (or could not take it).
    bool AddTake(const char* name);
    // RemoveTakeNode on the same objects; false with TextTakeMissingToRemove and the name when any failed.
    bool RemoveTake(const char* name);
    // Stores the name, then SetCurrentTakeNode on the same objects and every generic node; false with
    // TextTakeMissingToSelect and the name when any lacks the take (it shows "Default").
    bool SetCurrentTake(const char* name);
    const char* GetCurrentTakeName() const { return currentTakeName; }
    // Deletes the strings in the array, then appends every take name of the switcher, the nodes, textures,
    // materials and generic nodes once, in first-seen order. False when memory is refused (what was built
    // stays in the array).
    bool FillTakeNameArray(NBlockArray<NString*>& names);
    // Whether any of those objects has a take of that name (case-sensitive).
    bool TakeExists(const char* name);
    // False when no take of the record's name exists; else the record of that name takes the copy, or a new
    // copy is appended (false when memory is refused).
    bool SetTakeInfo(const NZynTakeInfo& info);
    // The first record of that name, or null.
    NZynTakeInfo* GetTakeInfo(const char* name) const;
    int GetTakeInfoCount() const { return takeInfos.GetCount(); }

    // ---- Layers to connections and back (before writing a file, after reading one) ----
    // A geometry node is a node whose attribute is a mesh, NURBS surface or patch.
    // For every layer of every geometry node whose material element is Direct or IndexToDirect: each
    // material of the direct array not yet a source of the node's holder is connected (checked against a set
    // of the holder's sources made once per node); with IndexToDirect every index at or beyond the direct
    // count becomes -1. Answers the registry's node count.
    int ConnectLayerMaterials();
    // The same for the texture elements and textures.
    int ConnectLayerTextures();
    // For every texture of the registry that has no source and no media name, or whose first source has no
    // owner: a video made through the manager, named after the media name (else the texture's name
    // without prefix), given the texture's file names and connected as a source of the texture's holder.
    void CreateTextureVideos();
    // For every layer of every geometry node with a material element, from the node's material connections
    // in connection order: Direct appends the connections from the direct count on; IndexToDirect appends
    // the referenced connections behind the entries already there and remaps the indices (one table from
    // the original indices). A stale connection gives a null entry. Answers the registry's node count.
    int FillLayerMaterialsFromConnections();
    // The same for the texture elements and the node's texture connections.
    int FillLayerTexturesFromConnections();

    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }

private:
    // Calls visit on every take-bearing object: the switcher node, the registry's nodes, textures and
    // materials, and with generic nodes those too. Stops early when visit answers false.
    template <class Visit> bool VisitTakeObjects(bool withGenericNodes, Visit visit) const;
    void ReportTakeError(const char* text, const char* name);
    // What the destructor gives back, also for a constructor that could not finish.
    void ReleaseParts();
    // Deletes the take informations, last first.
    void DeleteTakeInfos();
    // Hidden, shading 1, camera index 0 on "Default".
    void ResetCameraSwitcherNode();
    // The camera-switcher node as GetCameraSwitcher answers it, without noting it handed out.
    NZynNode* SwitcherNode() const;
    // Whether the switcher node can stand for a new one: never handed out, and showing what a new one shows
    // (name, "Default" alone, hidden, wire frame, no parent or child, the first camera, no camera names).
    bool IsSwitcherAsMade() const;
    // Whether the scene has, or had, a camera-switcher node (one made without it has none until made).
    bool HoldsSwitcher() const { return switcherNode != nullptr || switcher != nullptr; }
    // Whether SwapContent keeps this scene's switcher node and attribute, handed out, and exchanges only
    // what they hold with the other's.
    bool KeepsSwitcher(const NZynScene& other) const;
    // The takes, visibility and shading of the two switcher nodes and the camera names of their switchers
    // exchanged (allocates nothing; only after PrepareTakeExchange of the two nodes answered true).
    void ExchangeSwitcherContent(NZynScene& other) noexcept;
    // PreDestroy and delete the marker sets, actors, characters and control-set plugs (each list first to
    // last), then the character poses.
    void DeleteCharacterObjects();

    NZynObjectManager* manager;
    bool madeWhole;
    NZynSceneRegistry* registry = nullptr;
    NZynNode* switcherNode = nullptr;
    NZynCameraSwitcher* switcher = nullptr;
    // Set once the switcher node or attribute was handed out or took a take; it travels with them.
    mutable std::atomic<bool> switcherLent{false};
    NBlockArray<NZynMarkerSet*> markerSets{16};
    NBlockArray<NZynActor*> actors{16};
    NBlockArray<NZynCharacter*> characters{16};
    NBlockArray<NZynControlSetPlug*> controlSetPlugs{16};
    NBlockArray<NZynCharacterPose*> characterPoses{16};
    NBlockArray<NZynPose*> poses{16};
    // The settings objects stay with the scene for its life: SwapContent exchanges their values.
    std::unique_ptr<NZynSceneLightSettings> lightSettings = std::make_unique<NZynSceneLightSettings>();
    NZynGlobalCameraSettings* cameraSettings = nullptr;
    std::unique_ptr<NZynGlobalTimeSettings> timeSettings = std::make_unique<NZynGlobalTimeSettings>();
    NString currentTakeName;
    NBlockArray<NZynTakeInfo*> takeInfos{16};
    NZynSceneInfo* sceneInfo = nullptr;
    NError error{ErrorTexts, ErrorCount};
};

}  // namespace zyn
