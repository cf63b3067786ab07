// SceneImporter: the worker of the import command. It reads one take of a scene into a scene of its own,
// prepares that scene for Layout (names, the axis-conversion root, scaling checks, skin clusters and mesh
// nodes), makes the Layout items with Layout commands, and collects the warnings it shows at the end. The
// steps are members so that the merge worker can reuse them and tests can call them one by one.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/nstring.h"
#include "foundation/vector.h"
#include "plugin/envelopekeys.h"
#include "plugin/hostapi.h"
#include "plugin/hostitemindex.h"
#include "plugin/importwalk.h"
#include "plugin/itemnametable.h"
#include "plugin/layoutcommands.h"
#include "plugin/lwsdkmanager.h"

namespace zyn {

class NZynCluster;
class NZynMesh;
class NZynNode;
class NZynScene;
class NZynTakeNode;

// The titles and fixed texts of the import's messages.
inline constexpr const char* ImportWarningTitle = "ZYN Import Warning: ";
inline constexpr const char* ImportRootName = "Zyn_Root";
inline constexpr const char* ExportRootName = "_ZYN_Root_";
inline constexpr const char* SceneRootName = "RootNode";
inline constexpr const char* DefaultMorphGroup = "MorphGroup";
inline constexpr const char* MorphServerClass = "DisplacementHandler";
inline constexpr const char* MorphServerName = "LW_MorphMixer";
// The Layout command that selects an item by id.
inline constexpr const char* CommandSelectItem = "SelectItem";

class SceneImporter {
public:
    // A warning of many lines is shown in pieces of this many lines.
    static constexpr int WarningPieceLines = 30;
    // Deeper node trees are not walked: their nodes get no items.
    static constexpr int MaxTreeDepth = ImportMaxTreeDepth;

    // Caps of one run on work that a file decides.
    struct Limits {
        // The samples that moving the animation to the destination pivot set may add over the whole run,
        // beyond the keys the nodes hold (rotation orders other than XYZ, post-rotations and pivots resample
        // at the run's frame rate). A node whose conversion would go beyond it is left unconverted.
        int64_t maxPivotSamples = 1000000;
        // The keys the run may add to curves, counted over every curve of the whole run: a sample of the
        // pivot conversion is a key on each of the nine transform curves it rewrites, a targeted camera's
        // baked rotation takes four keys a sample (three to aim, one to turn its up direction) and its roll
        // one. Work beyond what is left is not done and the warnings name it, so that the keys a run holds
        // stay within the file's own and this many, whatever span the file gives its keys.
        int64_t maxAddedKeys = 500000;
    };

    SceneImporter();
    virtual ~SceneImporter();
    SceneImporter(const SceneImporter&) = delete;
    SceneImporter& operator=(const SceneImporter&) = delete;

    // Stores the host's functions and fetches the services; false when an argument is null or a service is
    // missing. On success registers the image conversion callbacks with the manager.
    virtual bool Initialize(LwGlobalFunc global, LwLayoutGeneric* local);
    void SetInteractive(bool value) { interactive = value; }
    // The import of one take of a scene file (an index outside the file's takes selects none): 1 on success,
    // 0 when the file could not be imported, an item could not be made or an object file not written, -1
    // when the worker is not initialised or no importer could be made or initialised on the file.
    int Run(const char* fileName, const char* folder, int takeIndex);
    // Why the last run failed when the SDK's front end said why (the file did not open or read); empty
    // otherwise.
    const NString& GetFailureText() const { return failureText; }
    bool IsInteractive() const { return interactive; }
    // Sets the caps and gives the run the whole key budget again.
    void SetLimits(const Limits& value) {
        limits = value;
        addedKeysLeft = value.maxAddedKeys;
    }
    // The keys the run may still add to curves.
    int64_t GetAddedKeysLeft() const { return addedKeysLeft; }
    const Limits& GetLimits() const { return limits; }
    bool IsInitialized() const { return initialized; }

    // ---- The run's first step: the host's items as they were before the import ----
    // Records the ids of every item the host holds; the import never takes one of them for an item it made
    // (the merge, which works on existing items, does not call it).
    void RecordHostItems();

    // ---- Scene preparation ----
    void NormalizeNames(NZynNode* node);
    void PrepareRoot(NZynNode* root);
    void CheckScaling(NZynNode* root);
    void CollectClusters(NZynNode* node);
    void CollectMeshNodes(NZynNode* node);
    void ShowWarnings();

    // ---- Host items ----
    // Makes the node's item and its subtree's; 1 on success.
    int CreateItems(NZynNode* node);
    LwItemId FindItem(const char* name, int itemType, LwItemId parent);
    LwItemId FindNumberedItem(const char* name, int itemType, LwItemId parent, NString& tried);
    LwItemId IdentifyItem(NZynNode* node, int itemType, LwItemId parent);
    // The bone's rest pose for Layout: its bind pose, relative to the nearest skeleton ancestor that has a
    // cluster; (0, 0, 0) for both without a cluster. Position in centimetres, rotation in degrees.
    void GetBoneRestPose(NZynNode* bone, NZynVector4& position, NZynVector4& rotation);
    // The current mesh's shapes as percent envelopes in the item's morph groups.
    void PrepareMorphChannels(LwItemId item);

    // ---- Object files ----
    // The folder the object files go to, joined with the object names as it stands (the run gives it its
    // final separator).
    void SetObjectFolder(const char* folder) { objectFolder = folder != nullptr ? folder : ""; }
    const NString& GetObjectFolder() const { return objectFolder; }
    // Writes every group of mesh nodes (the names' text before the first ":") as one object file in the
    // object folder and loads it into Layout, then enters the objects' items in the name table. Object names
    // become one safe file-name component, unique within the call; the nodes are renamed to match. 1 when
    // every file was written and loaded, 0 when one was not (its warning shown, the other files written).
    int WriteObjectFiles(const char* sceneFolder);

    // ---- Pivots and limits ----
    // Before the conversion to the destination pivot set: both sets active, the destination pivots at the
    // source rotation pivot, rotation orders, pre- and post-rotations Layout can show; warnings for the rest.
    void PreparePivots(NZynNode* top);
    // Every node's pivots and animation moved to the destination pivot set at the run's frame rate, within
    // the run's sample budget; the nodes beyond it are named in resampleWarnings.
    void ConvertToDestinationPivots(NZynNode* root);
    // With the destination pivot set active: the item's pivot point and pivot rotation.
    void SetItemPivot(NZynNode* node, LwItemId item);
    // The item's heading, pitch and bank limits; translation and scaling limits become warnings.
    void SetItemLimits(NZynNode* node, LwItemId item);

    // ---- Animation ----
    // Pivot, limits and envelopes of the node's item and of every item below it whose ancestors have items;
    // 0 when an item is missing (its subtree is passed over, its siblings are still transferred).
    int TransferAnimation(NZynNode* node);
    // Replaces the envelopes of the item's channels by the node's current-take curves; 0 without current
    // take node or when a morph envelope could not be written.
    int SetItemEnvelopes(NZynNode* node, LwItemId item);
    // The shape curves of a geometry node into the percent envelopes of its morph channels.
    int SetMorphEnvelopes(NZynNode* node, LwItemId item);
    // Writes the keys into the envelope of the channel of that name in the group; with create, a missing
    // channel is made with "AddEnvelope" on the selected item. False when there is no channel or a host call
    // failed.
    bool ApplyKeys(const char* channelName, LwChannelGroupId group, const EnvelopeKeyList& keys, bool create);

    // ---- Skeleton operations the run does not call ----
    // Splits every bone with c > 1 children into the bone and c - 1 copies, one child each.
    void SplitBranchingBones(NZynNode* node, NZynObjectManager* manager);
    // Every skeleton below the node becomes a limb as long as its first child's offset.
    void SetLimbTypes(NZynNode* node);
    // Moves the skin clusters onto the destination pivots and shares the weights of split bones.
    void RebindSkins(NZynNode* node, NZynObjectManager* manager);
    // Pivot states (source, destination) of the subtree: (active, reference) and (reference, reference).
    void SetPivotStatesActiveReference(NZynNode* node);
    void SetPivotStatesReference(NZynNode* node);
    // Turns every skeleton node toward its first child in every take and compensates the children.
    void OrientSkeletonsToChildren(NZynNode* node);

    // ---- State ----
    LwSdkManager* GetManager() const { return manager; }
    NZynScene* GetScene() const { return scene; }
    ItemNameTable& GetItemNames() { return itemNames; }
    LayoutCommandSender& GetCommands() { return commands; }
    HostItemIndex& GetItemIndex() { return itemIndex; }
    const std::vector<NZynCluster*>& GetSkinClusters() const { return skinClusters; }
    const std::vector<NZynNode*>& GetMeshNodes() const { return meshNodes; }
    NZynMesh* GetCurrentMesh() const { return currentMesh; }
    void SetCurrentMesh(NZynMesh* mesh) { currentMesh = mesh; }
    int GetCameraCount() const { return cameraCount; }
    int GetLightCount() const { return lightCount; }

    // The warning texts, in the order ShowWarnings shows them but for limits and pivots.
    NString boneLinkWarnings;
    NString geometryWarnings;
    NString cameraTargetWarnings;
    NString limitWarnings;
    NString pivotWarnings;
    NString scalingWarnings;
    // Nodes left unconverted because of the sample or key budget, shown after the pivot warnings (and by the
    // merge).
    NString resampleWarnings;

protected:
    // One warning about a single item, shown at once.
    void ShowWarning(const char* text);
    // Shows a text whole, or in pieces of WarningPieceLines lines.
    void ShowWarningText(const NString& text, bool inPieces);
    // The item of a bone's mesh and whether the bone goes under it as a root bone.
    LwItemId BoneObjectItem(NZynNode* node, const NString& name);
    LwItemId CreateBone(NZynNode* node, const NString& name, const NString& parentName, LwItemId& objectItem);
    LwItemId CreateCamera(const NString& name);
    LwItemId CreateLight(NZynNode* node, const NString& name);
    // One node's item (its children not visited); 0 when it has none.
    LwItemId CreateItem(NZynNode* node);
    // Removes the first camera or light the scene held before the run, when one is left.
    void RemoveFirstHostItem(int itemType);
    // The skin clusters whose link has the node's initial name, in list order.
    const std::vector<NZynCluster*>& ClustersLinkedTo(const NZynNode* node);
    // The weight-map commands when a "WGHT" map bears the node's full name.
    void BindWeightMap(NZynNode* node);
    // A shape name as morph group and channel: split at the first "." when text follows it, else the group
    // "MorphGroup" and the name without a trailing ".".
    static void SplitMorphName(const NString& shapeName, NString& group, NString& channel);
    // One node's pivot, limits and envelopes; false when its item is missing (after the warning).
    bool TransferNode(NZynNode* node);
    // Every key of every envelope directly in the group, each envelope's keys last to first.
    void RemoveGroupKeys(LwChannelGroupId group);
    void RemoveEnvelopeKeys(LwEnvelopeId envelope);
    // A targeted camera: its rotation baked from the target, the target kept in Layout when it can be.
    void TransferCameraTarget(NZynNode* node, NZynTakeNode* take, LwItemId item);
    bool WriteKeys(LwChannelId channel, LwChannelGroupId group, const EnvelopeKeyList& keys);
    // Takes that many keys from what the run may still add: false, nothing taken, beyond what is left.
    bool TakeAddedKeys(int64_t keys);
    // The warning line of work left undone because it would add more keys than the run has left.
    // With frames, the pivot conversion's frame budget is named too.
    void WarnKeyBudget(const char* kind, NZynNode* node, const char* work, const char* left, bool frames);

    LwGlobalFunc global = nullptr;
    LwLayoutGeneric localData{nullptr, nullptr};
    const LwItemInfo* itemInfo = nullptr;
    const LwChannelInfo* channelInfo = nullptr;
    const LwEnvelopeFunctions* envelopeFunctions = nullptr;
    const LwMessageFunctions* messageFunctions = nullptr;
    const LwSceneObjects* objectFunctions = nullptr;

    LwSdkManager* manager = nullptr;
    NZynScene* scene = nullptr;
    ItemNameTable itemNames;
    bool initialized = false;
    bool interactive = true;
    NZynMesh* currentMesh = nullptr;
    NString objectFolder;
    NString failureText;
    std::vector<NZynCluster*> skinClusters;
    // The skin clusters by the initial name of their link, built for the first skinClusters.size() ones.
    std::unordered_map<std::string, std::vector<NZynCluster*>> clustersByLink;
    size_t clustersIndexed = 0;
    std::vector<NZynNode*> meshNodes;
    // Bones split by SplitBranchingBones: each bone with its copies.
    struct SplitBone {
        NZynNode* bone = nullptr;
        std::vector<NZynNode*> copies;
    };
    std::vector<SplitBone> splitBones;
    bool mergeMode = false;
    // The keys of one envelope while they are removed, kept between envelopes.
    std::vector<LwKeyId> keysToRemove;
    int cameraCount = 0;
    int lightCount = 0;
    Limits limits;
    int64_t addedKeysLeft = Limits().maxAddedKeys;

    LayoutCommandSender commands;
    HostItemIndex itemIndex;
};

} // namespace zyn
