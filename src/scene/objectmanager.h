// NZynObjectManager: the factory and owner of the scene objects. Callers create objects through it and give
// them back to it; what is still listed when the manager goes is destroyed with it. The New operations are
// virtual so that a derived manager can substitute its own classes; the Create operations name, list and
// return what they make. The manager count also brings the SDK's process-wide state up and down.
//
// This manager lists nodes, node attributes, property handles, media handlers, exporters and importers; the
// other kinds (scenes, clusters, materials, shapes, textures, videos, gobos, poses, thumbnails, scene
// informations, generic nodes, deformers, geometry converters) join with their classes, each in its place in
// the list order and in DestroyAll.
#pragma once

#include "foundation/blockarray.h"
#include "foundation/error.h"
#include "scene/iofactory.h"
#include "scene/nameindex.h"
#include "scene/objectname.h"
#include "scene/orderedlist.h"

#include <cstdint>
#include <string>

namespace zyn {

class NNameUniquifier;
class NObject;
class NProperty;
class NZynCamera;
class NZynCluster;
class NZynMesh;
class NZynLight;
class NZynMarker;
class NZynSkeleton;
class NZynNamedObject;
class NZynNode;
class NZynNodeAttribute;
class NZynNull;
class NZynNurb;
class NZynPatch;
class NZynOpticalReference;
class NZynCameraSwitcher;
class NZynProperty;
class NZynPropertyHandler;
class NZynScene;
class NZynSceneInfo;
class NZynShape;
class NZynThumbnail;
class NZynMaterial;
class NZynTexture;
class NZynVideo;
class NZynGobo;
class NZynGenericNode;
class NZynPose;
class NZynDeformer;
class NZynGeometryConverter;
class NZynSceneRegistry;
struct NZynSharedDeferredTake;

class NZynObjectManager {
public:
    enum ErrorCode : int { ErrorObjectNotFound = 0, ErrorCount };
    // The kinds that have a name-clash policy.
    enum NamePolicyKind : int {
        NamePolicyNode = 0,
        NamePolicyMaterial = 1,
        NamePolicyTexture = 2,
        NamePolicyVideo = 3,
        NamePolicyCount
    };
    static const char* const ErrorTexts[ErrorCount];

    // Empty lists, no policies; starts the scene layer and, with the first manager, the SDK state.
    NZynObjectManager();
    NZynObjectManager(const NZynObjectManager&) = delete;
    NZynObjectManager& operator=(const NZynObjectManager&) = delete;
    // DestroyAll, the policies deleted; the last manager ends the SDK state (the module's own count keeps it
    // up until exit).
    virtual ~NZynObjectManager();

    // ---- Construction only: neither named nor listed ----
    // The name is used unchanged.
    virtual NZynNode* NewNode(const char* name);
    virtual NZynNull* NewNull();
    virtual NZynOpticalReference* NewOpticalReference();
    virtual NZynCamera* NewCamera();
    virtual NZynMesh* NewMesh();
    virtual NZynCluster* NewCluster();
    virtual NZynShape* NewShape();
    virtual NZynLight* NewLight();
    virtual NZynSkeleton* NewSkeleton();
    virtual NZynMarker* NewMarker();
    virtual NZynPatch* NewPatch();
    virtual NZynNurb* NewNurb();
    // Null for a null property.
    virtual NZynProperty* NewPropertyHandle(NProperty* property);
    // A stand-alone handle; null when the name or the label is null.
    virtual NZynProperty* NewPropertyHandle(const char* name, const char* typeName, const char* label);
    // Through the file-format layer's registered factory; null without one.
    virtual NZynMediaHandler* NewMediaHandler();
    virtual NZynExporter* NewExporter();
    virtual NZynImporter* NewImporter();
    virtual NZynScene* NewScene();
    virtual NZynThumbnail* NewThumbnail();
    virtual NZynSceneInfo* NewSceneInfo();
    // The names are used unchanged.
    virtual NZynMaterial* NewMaterial(const char* name);
    virtual NZynTexture* NewTexture(const char* name);
    virtual NZynVideo* NewVideo(const char* name);
    virtual NZynGobo* NewGobo(const char* name);
    // Null for a null name.
    virtual NZynGenericNode* NewGenericNode(const char* name);
    // A bind pose unless the pose type is 0 (rest); the name used unchanged.
    virtual NZynPose* NewPose(const char* name, int poseType);
    // Null when either text is null; the name used unchanged.
    virtual NZynDeformer* NewDeformer(const char* name, const char* typeText);
    virtual NZynGeometryConverter* NewGeometryConverter();

    // ---- Destruction ----
    // Recursive: every child subtree, then the node's attribute (detached first), then the node. Not
    // recursive: the children stay listed and lose their parent; the attribute is detached and stays listed.
    virtual bool DestroyNode(NZynNode* node, bool recursive);
    // Detaches the attribute from its node first, so no node keeps a freed attribute.
    virtual bool DestroyNodeAttribute(NZynNodeAttribute* attribute);
    virtual bool DestroyPropertyHandle(NZynProperty* handle);
    virtual bool DestroyCluster(NZynCluster* cluster);
    // Detaches the shape first when a node carries it.
    virtual bool DestroyShape(NZynShape* shape);
    bool DestroyMediaHandler(NZynMediaHandler* handler);
    bool DestroyExporter(NZynExporter* exporter);
    bool DestroyImporter(NZynImporter* importer);
    // Removes and deletes the scene (its destructor gives back its camera-switcher node and its scene
    // information); with the flag, then destroys the scene's root recursively and answers that result.
    virtual bool DestroyScene(NZynScene* scene, bool destroyRoot);
    virtual bool DestroyThumbnail(NZynThumbnail* thumbnail);
    virtual bool DestroySceneInfo(NZynSceneInfo* info);
    // Each first takes the object's entry, whatever its count, out of every scene registry of this manager
    // (the objects never release themselves and writers walk those lists), then PreDestroy and delete.
    virtual bool DestroyMaterial(NZynMaterial* material);
    virtual bool DestroyTexture(NZynTexture* texture);
    virtual bool DestroyVideo(NZynVideo* video);
    // The lights of this manager that project the gobo lose it first.
    virtual bool DestroyGobo(NZynGobo* gobo);
    virtual bool DestroyGenericNode(NZynGenericNode* node);
    // Also leaves the pose list of every scene of this manager, which must not keep a freed pose.
    virtual bool DestroyPose(NZynPose* pose);
    // Also takes the deformer's entry, whatever its count, out of every registry of this manager.
    virtual bool DestroyDeformer(NZynDeformer* deformer);
    bool DestroyGeometryConverter(NZynGeometryConverter* converter);
    // Every listed object in the kinds' order (attributes before the nodes that carry them), then the
    // policies cleared. Objects that a destruction gives back meanwhile are destroyed once.
    virtual void DestroyAll();

    // ---- Look-up ----
    // The occurrence-th node (0 the first, in creation order) whose full name is "Model::" + name.
    virtual NZynNode* FindNodeByName(const char* name, int occurrence = 0);
    // The first handle whose property name is the name; null (no error) when none.
    virtual NZynProperty* FindPropertyHandleByName(const char* name);
    // The occurrence-th object whose full name is the kind's prefix + name ("Video::" for gobos too).
    virtual NZynMaterial* FindMaterialByName(const char* name, int occurrence = 0);
    virtual NZynTexture* FindTextureByName(const char* name, int occurrence = 0);
    virtual NZynVideo* FindVideoByName(const char* name, int occurrence = 0);
    virtual NZynGobo* FindGoboByName(const char* name, int occurrence = 0);
    // The first generic node whose full name is the text unchanged.
    virtual NZynGenericNode* FindGenericNodeByName(const char* name);
    // The first pose whose full name is the text unchanged.
    virtual NZynPose* FindPoseByName(const char* name);

    // ---- Creation: constructed, named, listed ----
    // Null when memory is refused, also to the node's "Default" take or to one of its channels' handles.
    NZynNode* CreateNode(const char* name);
    // Made by the New slot and listed; null when memory is refused.
    NZynNull* CreateNull();
    NZynOpticalReference* CreateOpticalReference();
    // A camera switcher for a node of a scene's tree (each scene also owns one of its own).
    NZynCameraSwitcher* CreateCameraSwitcher();
    NZynCamera* CreateCamera();
    NZynMesh* CreateMesh();
    NZynCluster* CreateCluster();
    // Built directly, not through NewShape.
    NZynShape* CreateShape();
    NZynLight* CreateLight();
    NZynSkeleton* CreateSkeleton();
    NZynMarker* CreateMarker();
    // Made by the New slot and listed as node attributes; null when memory is refused.
    NZynPatch* CreatePatch();
    NZynNurb* CreateNurb();
    NZynProperty* CreatePropertyHandle(NProperty* property);
    NZynProperty* CreatePropertyHandle(const char* name, const char* typeName, const char* label);
    // Handles made on first need: a group of count places at the end of the handle list stands for the
    // handles of the object's first count properties (see NZynNamedObject::MakeReservedPropertyHandles).
    // False, and nothing reserved, for a count below 1, an object with a group already, or when memory is
    // refused.
    bool ReserveHandleGroup(NZynNamedObject* object, int count);
    // Makes a handle (NewPropertyHandle) for each of the first properties of the holder that the object's
    // group stands for, owned by owner, puts them in the group's places in order and appends them to made;
    // a handle that cannot be made or listed is left out.
    void MakeHandleGroup(NZynNamedObject* object, NObject* holder, NZynPropertyHandler* owner,
                         NBlockArray<NZynProperty*>& made);
    // Drops the object's group (its handles were never made); nothing without one.
    void DropHandleGroup(NZynNamedObject* object);
    NZynMediaHandler* CreateMediaHandler();
    NZynExporter* CreateExporter();
    NZynImporter* CreateImporter();
    // Null, with the refusal noted, when memory refused the scene or one of its parts (see
    // NZynScene::IsWhole).
    NZynScene* CreateScene();
    // A scene made directly (not through NewScene), with or without its producer cameras, and listed.
    NZynScene* CreateScene(bool producerCameras);
    NZynThumbnail* CreateThumbnail();
    NZynSceneInfo* CreateSceneInfo();
    // Named prefix + name ("Material::", "Texture::", "Video::"), the kind's policy applied, listed.
    NZynMaterial* CreateMaterial(const char* name);
    NZynTexture* CreateTexture(const char* name);
    NZynVideo* CreateVideo(const char* name);
    // The name as given (the gobo's SetName adds "Video::").
    NZynGobo* CreateGobo(const char* name);
    // The name as given; null for a null name.
    NZynGenericNode* CreateGenericNode(const char* name);
    // Named "Pose::" + name; bind unless the pose type is 0. Adding it to a scene is the caller's step.
    NZynPose* CreatePose(const char* name, int poseType);
    // Named "SubDeformer::" + name for the type text "Cluster" (any case), else "Deformer::" + name.
    NZynDeformer* CreateDeformer(const char* name, const char* typeText);
    // Made by the New slot and listed; null when memory is refused.
    NZynGeometryConverter* CreateGeometryConverter();

    // ---- Lists ----
    int GetNodeCount() const { return nodes.GetCount(); }
    NZynNode* GetNode(int index) { return nodes.Get(index); }
    int GetNodeAttributeCount() const { return attributes.GetCount(); }
    NZynNodeAttribute* GetNodeAttribute(int index) { return attributes.Get(index); }
    int GetClusterCount() const { return clusters.GetCount(); }
    NZynCluster* GetCluster(int index) { return clusters.Get(index); }
    int GetShapeCount() const { return shapes.GetCount(); }
    NZynShape* GetShape(int index) { return shapes.Get(index); }
    // Handles reserved for an object and not made yet count, and keep their places.
    int GetPropertyHandleCount() const { return handles.GetCount(); }
    // A handle reserved for an object is made here (with the others of its object) when first asked for.
    NZynProperty* GetPropertyHandle(int index);
    int GetMediaHandlerCount() const { return mediaHandlers.GetCount(); }
    // In creation order; null outside 0 to count - 1.
    NZynMediaHandler* GetMediaHandler(int index) { return mediaHandlers.Get(index); }
    int GetExporterCount() const { return exporters.GetCount(); }
    int GetImporterCount() const { return importers.GetCount(); }
    int GetSceneCount() const { return scenes.GetCount(); }
    NZynScene* GetScene(int index) { return scenes.Get(index); }
    int GetThumbnailCount() const { return thumbnails.GetCount(); }
    NZynThumbnail* GetThumbnail(int index) { return thumbnails.Get(index); }
    int GetSceneInfoCount() const { return sceneInfos.GetCount(); }
    NZynSceneInfo* GetSceneInfo(int index) { return sceneInfos.Get(index); }
    int GetMaterialCount() const { return materials.GetCount(); }
    NZynMaterial* GetMaterial(int index) { return materials.Get(index); }
    int GetTextureCount() const { return textures.GetCount(); }
    NZynTexture* GetTexture(int index) { return textures.Get(index); }
    int GetVideoCount() const { return videos.GetCount(); }
    NZynVideo* GetVideo(int index) { return videos.Get(index); }
    int GetGoboCount() const { return gobos.GetCount(); }
    NZynGobo* GetGobo(int index) { return gobos.Get(index); }
    int GetGenericNodeCount() const { return genericNodes.GetCount(); }
    NZynGenericNode* GetGenericNode(int index) { return genericNodes.Get(index); }
    int GetPoseCount() const { return poses.GetCount(); }
    NZynPose* GetPose(int index) { return poses.Get(index); }
    int GetDeformerCount() const { return deformers.GetCount(); }
    NZynDeformer* GetDeformer(int index) { return deformers.Get(index); }
    int GetGeometryConverterCount() const { return geometryConverters.GetCount(); }

    // The scene registries made with this manager: a registry joins on construction and leaves on
    // destruction, so that destroying an object can take it out of every registry.
    void AddSceneRegistry(NZynSceneRegistry* registry);
    // Also drops the links of this manager's generic nodes to the registry.
    void RemoveSceneRegistry(NZynSceneRegistry* registry);
    // The two registries exchanged their content: the deformers and generic nodes linked to the one are
    // linked to the other.
    void ExchangeSceneRegistryLinks(NZynSceneRegistry* a, NZynSceneRegistry* b) noexcept;
    int GetSceneRegistryCount() const { return registries.GetCount(); }

    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }

    // Where the error of one of this manager's nodes goes when memory refuses the node an error object of its
    // own: cleared, then written and never read.
    NError& NodeErrorSink() {
        nodeErrorSink.ClearError();
        return nodeErrorSink;
    }
    // The record this manager's plain nodes share for their deferred "Default" take (see
    // NZynTakeNodeContainer::CopyDeferredDefault); null until one is kept. Destroyed with the manager.
    NZynSharedDeferredTake*& SharedDeferredTake() { return sharedDeferredTake; }

    // Whether the node is deleted in the destruction under way, right after its attribute leaves it
    // (DestroyAll for every node it lists, a recursive DestroyNode for the node at hand): what would only
    // tidy the node's takes for later use can then be left to the node's own end.
    bool IsNodeGoing(const NZynNode* node) const;

    // A listed object's name is about to change (changed): its full-name index entry follows.
    void ObjectNameChanging(NZynNamedObject* object);
    void ObjectNameChanged(NZynNamedObject* object);

    // The number of live managers plus the one the module holds from the first manager to exit.
    static int GetManagerCount();

protected:
    // Lists an attribute made by a New operation of an attribute class; false for null or when memory is
    // refused.
    bool ListNodeAttribute(NZynNodeAttribute* attribute);
    // Installs a policy (owned; the former one deleted). Nothing in the manager installs one itself.
    void SetNamePolicy(NamePolicyKind kind, NNameUniquifier* policy);
    NNameUniquifier* GetNamePolicy(NamePolicyKind kind) const { return policies[kind]; }

private:
    // Removes the node from its list and index; false when it is not listed.
    bool UnlistNode(NZynNode* node);
    // PreDestroy, and the node out of its scene's registry: what every deletion of a node does first.
    void PrepareNodeDeletion(NZynNode* node);
    // PreDestroy, then the node and the handles it held deleted.
    void DeleteNode(NZynNode* node);
    // DestroyAll's deletion of a node: as DeleteNode, but the node's handles stay listed (DestroyAll deletes
    // the whole list at its end); the node's reserved places are added to reservedPlaces.
    void DeleteNodeInPass(NZynNode* node, NBlockArray<NZynProperty*>& scratch, std::int64_t& reservedPlaces);
    void DeleteAttribute(NZynNodeAttribute* attribute);
    // The object's entries out of every known registry, PreDestroy, the object and its handles deleted.
    void DeleteNamedObject(NZynNamedObject* object);
    // The full-name index of a listed kind; null for the others.
    NZynNameIndex* NameIndexOfKind(int kind);
    // The creation order of a listed object of the kind; -1 when not listed.
    std::int64_t OrderOf(int kind, const NZynNamedObject* object) const;
    // Names, applies the kind's policy and lists a new object; false (object deleted) when memory is
    // refused.
    template <class T>
    bool ListNamed(T* object, NZynOrderedList<T>& list, NZynNameIndex& index, NamePolicyKind policy);
    // The new scene listed, or null when it is not whole or cannot be listed: then deleted with its root.
    NZynScene* KeepScene(NZynScene* scene);
    // The new animatable object, or null (the object deleted) when it was made without its "Default" take:
    // memory refused to it leaves an object nothing could animate.
    template <class T> T* KeepIfWithDefaultTake(T* object);
    template <class T> bool DestroyNamed(T* object, NZynOrderedList<T>& list, NZynNameIndex& index);
    template <class T>
    T* FindNamed(NZynOrderedList<T>& list, NZynNameIndex& index, const char* prefix, const char* name,
                 int occurrence);

    NZynOrderedList<NZynNode> nodes;
    NZynOrderedList<NZynNodeAttribute> attributes;
    NZynOrderedList<NZynProperty> handles;
    NZynOrderedList<NZynCluster> clusters;
    NZynOrderedList<NZynShape> shapes;
    NZynOrderedList<NZynMediaHandler> mediaHandlers;
    NZynOrderedList<NZynExporter> exporters;
    NZynOrderedList<NZynImporter> importers;
    NZynOrderedList<NZynScene> scenes;
    NZynOrderedList<NZynThumbnail> thumbnails;
    NZynOrderedList<NZynSceneInfo> sceneInfos;
    NZynNameIndex nodeNames;
    NZynOrderedList<NZynMaterial> materials;
    NZynOrderedList<NZynTexture> textures;
    NZynOrderedList<NZynVideo> videos;
    NZynOrderedList<NZynGobo> gobos;
    NZynOrderedList<NZynGenericNode> genericNodes;
    NZynOrderedList<NZynGeometryConverter> geometryConverters;
    NZynNameIndex materialNames{
        [this](const NZynNamedObject* object) { return OrderOf(ObjectKindMaterial, object); }};
    NZynNameIndex textureNames{
        [this](const NZynNamedObject* object) { return OrderOf(ObjectKindTexture, object); }};
    NZynNameIndex videoNames{
        [this](const NZynNamedObject* object) { return OrderOf(ObjectKindVideo, object); }};
    NZynNameIndex goboNames{
        [this](const NZynNamedObject* object) { return OrderOf(ObjectKindGobo, object); }};
    NZynNameIndex genericNodeNames{
        [this](const NZynNamedObject* object) { return OrderOf(ObjectKindGenericNode, object); }};
    NZynOrderedList<NZynPose> poses;
    NZynOrderedList<NZynDeformer> deformers;
    NZynNameIndex poseNames{
        [this](const NZynNamedObject* object) { return OrderOf(ObjectKindPose, object); }};
    NZynOrderedList<NZynSceneRegistry> registries;
    NNameUniquifier* policies[NamePolicyCount] = {};
    NError error{ErrorTexts, ErrorCount};
    NError nodeErrorSink;
    NZynSharedDeferredTake* sharedDeferredTake = nullptr;
    // The factory table the listed exporters, importers and media handlers were made with: they are freed
    // through it even when the table is unregistered meanwhile.
    NZynIoFactory ioFactory{};
    // The listed object whose rename is under way.
    NZynNamedObject* renaming = nullptr;
    // Set while DestroyAll runs: every node still listed then goes in the same pass.
    bool destroyingAll = false;
    // The node whose attribute a recursive DestroyNode destroys right before the node.
    const NZynNode* goingNode = nullptr;
    // Room for the full names that finds build.
    std::string nameBuffer;
};

// A new manager on the heap; null when memory is refused.
NZynObjectManager* CreateObjectManager();

}  // namespace zyn
