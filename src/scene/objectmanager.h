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

#include "foundation/error.h"
#include "scene/iofactory.h"
#include "scene/nameindex.h"
#include "scene/orderedlist.h"

#include <string>

class NNameUniquifier;
class NProperty;
class NZynCamera;
class NZynNamedObject;
class NZynNode;
class NZynNodeAttribute;
class NZynNull;
class NZynOpticalReference;
class NZynProperty;
class NZynScene;
class NZynSceneInfo;
class NZynThumbnail;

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

    // ---- Destruction ----
    // Recursive: every child subtree, then the node's attribute (detached first), then the node. Not
    // recursive: the children stay listed and lose their parent; the attribute is detached and stays listed.
    virtual bool DestroyNode(NZynNode* node, bool recursive);
    // Detaches the attribute from its node first, so no node keeps a freed attribute.
    virtual bool DestroyNodeAttribute(NZynNodeAttribute* attribute);
    virtual bool DestroyPropertyHandle(NZynProperty* handle);
    bool DestroyMediaHandler(NZynMediaHandler* handler);
    bool DestroyExporter(NZynExporter* exporter);
    bool DestroyImporter(NZynImporter* importer);
    // Removes and deletes the scene (its destructor gives back its camera-switcher node and its scene
    // information); with the flag, then destroys the scene's root recursively and answers that result.
    virtual bool DestroyScene(NZynScene* scene, bool destroyRoot);
    virtual bool DestroyThumbnail(NZynThumbnail* thumbnail);
    virtual bool DestroySceneInfo(NZynSceneInfo* info);
    // Every listed object in the kinds' order (attributes before the nodes that carry them), then the
    // policies cleared. Objects that a destruction gives back meanwhile are destroyed once.
    virtual void DestroyAll();

    // ---- Look-up ----
    // The occurrence-th node (0 the first, in creation order) whose full name is "Model::" + name.
    virtual NZynNode* FindNodeByName(const char* name, int occurrence = 0);
    // The first handle whose property name is the name; null (no error) when none.
    virtual NZynProperty* FindPropertyHandleByName(const char* name);

    // ---- Creation: constructed, named, listed ----
    NZynNode* CreateNode(const char* name);
    // Made by the New slot and listed; null when memory is refused.
    NZynNull* CreateNull();
    NZynOpticalReference* CreateOpticalReference();
    NZynCamera* CreateCamera();
    NZynProperty* CreatePropertyHandle(NProperty* property);
    NZynProperty* CreatePropertyHandle(const char* name, const char* typeName, const char* label);
    NZynMediaHandler* CreateMediaHandler();
    NZynExporter* CreateExporter();
    NZynImporter* CreateImporter();
    NZynScene* CreateScene();
    NZynThumbnail* CreateThumbnail();
    NZynSceneInfo* CreateSceneInfo();

    // ---- Lists ----
    int GetNodeCount() const { return nodes.GetCount(); }
    NZynNode* GetNode(int index) { return nodes.Get(index); }
    int GetNodeAttributeCount() const { return attributes.GetCount(); }
    NZynNodeAttribute* GetNodeAttribute(int index) { return attributes.Get(index); }
    int GetPropertyHandleCount() const { return handles.GetCount(); }
    NZynProperty* GetPropertyHandle(int index) { return handles.Get(index); }
    int GetMediaHandlerCount() const { return mediaHandlers.GetCount(); }
    int GetExporterCount() const { return exporters.GetCount(); }
    int GetImporterCount() const { return importers.GetCount(); }
    int GetSceneCount() const { return scenes.GetCount(); }
    NZynScene* GetScene(int index) { return scenes.Get(index); }
    int GetThumbnailCount() const { return thumbnails.GetCount(); }
    NZynThumbnail* GetThumbnail(int index) { return thumbnails.Get(index); }
    int GetSceneInfoCount() const { return sceneInfos.GetCount(); }
    NZynSceneInfo* GetSceneInfo(int index) { return sceneInfos.Get(index); }

    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }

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
    // PreDestroy, then the node and the handles it held deleted.
    void DeleteNode(NZynNode* node);
    void DeleteAttribute(NZynNodeAttribute* attribute);

    NZynOrderedList<NZynNode> nodes;
    NZynOrderedList<NZynNodeAttribute> attributes;
    NZynOrderedList<NZynProperty> handles;
    NZynOrderedList<NZynMediaHandler> mediaHandlers;
    NZynOrderedList<NZynExporter> exporters;
    NZynOrderedList<NZynImporter> importers;
    NZynOrderedList<NZynScene> scenes;
    NZynOrderedList<NZynThumbnail> thumbnails;
    NZynOrderedList<NZynSceneInfo> sceneInfos;
    NZynNameIndex nodeNames;
    NNameUniquifier* policies[NamePolicyCount] = {};
    NError error{ErrorTexts, ErrorCount};
    // The factory table the listed exporters, importers and media handlers were made with: they are freed
    // through it even when the table is unregistered meanwhile.
    NZynIoFactory ioFactory{};
    // The listed object whose rename is under way.
    NZynNamedObject* renaming = nullptr;
    // Room for the full names that finds build.
    std::string nameBuffer;
};

// A new manager on the heap; null when memory is refused.
NZynObjectManager* CreateObjectManager();
