// The object manager: creation, listing, destruction and look-up of scene objects, and the manager count
// behind the SDK's process-wide state.
#include "scene/objectmanager.h"

#include "attributes/camera.h"
#include "attributes/cameraswitcher.h"
#include "attributes/cluster.h"
#include "attributes/deformer.h"
#include "attributes/genericnode.h"
#include "attributes/geometryconverter.h"
#include "attributes/gobo.h"
#include "attributes/light.h"
#include "attributes/marker.h"
#include "attributes/material.h"
#include "attributes/mesh.h"
#include "attributes/null.h"
#include "attributes/nurb.h"
#include "attributes/opticalreference.h"
#include "attributes/patch.h"
#include "attributes/pose.h"
#include "attributes/shape.h"
#include "attributes/skeleton.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "foundation/memoryrefusal.h"

#include "objectmodel/propertyhandle.h"
#include "objectmodel/sdk.h"
#include "scene/iofactory.h"
#include "scene/nameuniquifier.h"
#include "scene/node.h"
#include "scene/objectname.h"
#include "scene/scene.h"
#include "scene/sceneinfo.h"
#include "scene/sceneregistry.h"
#include "scene/scenestart.h"
#include "scene/takenodecontainer.h"
#include "scene/thumbnail.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

namespace zyn {

namespace {

// Creates, lists, finds and destroys the scene objects of a manager. The New methods allocate
// without listing; the Create methods also file the object in its ordered list and, for nodes and
// most named kinds, in a name index, and undo their work when a step fails. Destruction goes the
// other way: an object leaves index and list before it is deleted, and its property handles go
// after it. DestroyAll empties every list in an order in which holders let go before the objects
// they point to are freed. All managers share one count, which decides when the SDK state starts
// and shuts down.
constexpr const char* ModelPrefix = "Model::";

// Managers live in several threads at once: the count is atomic.
std::atomic<int> managerCount{0};

// The module's own count: taken with the first manager, given back at exit, so that the SDK state stays up
// between the managers of successive commands.
struct ModuleCount {
    // Brings the SDK state up itself, since it runs before the manager's constructor tests the
    // count; that constructor then finds at least 1 and does not initialize again.
    ModuleCount() {
        InitializeSdk();
        ++managerCount;
    }
    ~ModuleCount() {
        // A manager still alive at exit keeps the count above 0 here, and its own destructor then
        // shuts the SDK state down.
        if (--managerCount == 0) {
            ShutdownSdk();
        }
    }
    ModuleCount(const ModuleCount&) = delete;
    ModuleCount& operator=(const ModuleCount&) = delete;
};

void TakeModuleCount() {
    // A local static is constructed once even when several threads arrive together: the others
    // wait until it is done, so no manager goes on before the SDK state is up.
    static ModuleCount count;
    (void)count;
}

// The full name that MakePrefixedName ("Model::", name) gives, built without a heap copy when the name
// already is that full name.
std::string_view NodeFullName(const char* name, std::string& buffer) {
    const std::string_view text(name != nullptr ? name : "");
    const std::string_view prefix(ModelPrefix);
    const std::string_view bare = BareName(prefix, text);
    // A bare name that starts right behind the prefix's length shows that the text already carries
    // the prefix: in "Model::Cube" it starts 7 characters in, and the text is returned as it is.
    // The view then points into the caller's name, otherwise into buffer, so it lasts only as long
    // as that storage stays unchanged.
    if (bare.data() == text.data() + prefix.size()) {
        return text;
    }
    buffer.assign(prefix);
    buffer.append(bare);
    return buffer;
}

// The C library keeps the small blocks freed since its last larger request apart, unmerged, and merges them
// all when such a request comes. A node's deletion frees a few hundred small blocks: a larger request right
// after it has them merged while they are still in the cache, rather than together with everything freed
// over many nodes, long out of the cache (which costs about as many cache misses as the rest of a whole
// scene's teardown). Elsewhere this is one short-lived block a node.
void MergeFreedBlocks() {
    constexpr std::size_t RequestBytes = 4096;
    // The volatile pointer keeps the compiler from removing a malloc and free whose block is never
    // used. A refused request needs no test, as free accepts null.
    void* volatile block = std::malloc(RequestBytes);
    std::free(block);
}

} // namespace

const char* const NZynObjectManager::ErrorTexts[ErrorCount] = {"Object not found"};

// The caller owns the manager and must test for null, which is the result when memory is refused.
NZynObjectManager* CreateObjectManager() {
    return NewOrNoteRefusal<NZynObjectManager>();
}

// The module's own count is included: with one manager alive the result is 2, and after the last
// manager is gone it stays at 1 until exit.
int NZynObjectManager::GetManagerCount() {
    return managerCount;
}

NZynObjectManager::NZynObjectManager()
    : nodeNames([this](const NZynNamedObject* object) {
          // The index asks for a node's place in the node list through this callback, so a node
          // has to be listed before it is indexed. The callback holds this manager's address,
          // which must therefore stay the same for the index's whole life.
          return nodes.GetOrder(static_cast<const NZynNode*>(object));
      }),
      nodeErrorSink(NZynNode::ErrorTexts, NZynNode::ErrorCount) {
    StartSceneLayer();
    // Has to come before the count is tested: for the first manager this call is what starts the
    // SDK state and raises the count to 1.
    TakeModuleCount();
    // The count is 0 here only when the module's own count has already been given back at exit and
    // no other manager is left; the state is then started again for this one.
    if (managerCount == 0) {
        InitializeSdk();
    }
    ++managerCount;
}

NZynObjectManager::~NZynObjectManager() {
    // Runs before anything else is taken down, because it still calls the registries and clears
    // the name policies that are dropped below.
    DestroyAll();
    DestroySharedDeferredTake(sharedDeferredTake);
    sharedDeferredTake = nullptr;
    // Registries that outlive the manager must not call back into it.
    while (NZynSceneRegistry* registry = registries.TakeFirst()) {
        registry->ForgetObjectManager();
    }
    for (NNameUniquifier*& policy : policies) {
        delete policy;
        policy = nullptr;
    }
    // The decrement and the test are one atomic step, so when two managers end at the same time
    // just one of them sees 0 and shuts the state down.
    if (--managerCount == 0) {
        ShutdownSdk();
    }
}

// ---- New ----

NZynNode* NZynObjectManager::NewNode(const char* name) {
    // The node's holder is made in its constructor: a refusal there leaves no node.
    try {
        // The name is used as given, without the "Model::" prefix that CreateNode adds. The node
        // is in no list yet, so it belongs to the caller and DestroyNode would not find it.
        return NewOrNoteRefusal<NZynNode>(this, name);
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return nullptr;
    }
}

// Made but not listed: the caller owns the attribute until ListNodeAttribute takes it, and
// DestroyNodeAttribute reports an unlisted one as not found.
NZynNull* NZynObjectManager::NewNull() {
    return NewOrNoteRefusal<NZynNull>(this);
}

NZynOpticalReference* NZynObjectManager::NewOpticalReference() {
    return NewOrNoteRefusal<NZynOpticalReference>(this);
}

// The caller gets either an attribute the manager has listed or null, never one that only the
// caller knows of: when the list cannot take it, it is deleted on the spot. The other Create
// methods for node attributes follow the same steps.
NZynNull* NZynObjectManager::CreateNull() {
    NZynNull* attribute = NewNull();
    if (attribute != nullptr && !ListNodeAttribute(attribute)) {
        delete attribute;
        return nullptr;
    }
    return attribute;
}

NZynOpticalReference* NZynObjectManager::CreateOpticalReference() {
    NZynOpticalReference* attribute = NewOpticalReference();
    if (attribute != nullptr && !ListNodeAttribute(attribute)) {
        delete attribute;
        return nullptr;
    }
    return attribute;
}

NZynCameraSwitcher* NZynObjectManager::CreateCameraSwitcher() {
    auto* attribute = NewOrNoteRefusal<NZynCameraSwitcher>(this);
    if (attribute != nullptr && !ListNodeAttribute(attribute)) {
        delete attribute;
        return nullptr;
    }
    return attribute;
}

NZynCamera* NZynObjectManager::NewCamera() {
    return NewOrNoteRefusal<NZynCamera>(this);
}

NZynCamera* NZynObjectManager::CreateCamera() {
    NZynCamera* attribute = NewCamera();
    if (attribute != nullptr && !ListNodeAttribute(attribute)) {
        delete attribute;
        return nullptr;
    }
    return attribute;
}

NZynLight* NZynObjectManager::NewLight() {
    return NewOrNoteRefusal<NZynLight>(this);
}

NZynLight* NZynObjectManager::CreateLight() {
    NZynLight* attribute = NewLight();
    if (attribute != nullptr && !ListNodeAttribute(attribute)) {
        delete attribute;
        return nullptr;
    }
    return attribute;
}

NZynSkeleton* NZynObjectManager::NewSkeleton() {
    return NewOrNoteRefusal<NZynSkeleton>(this);
}

NZynSkeleton* NZynObjectManager::CreateSkeleton() {
    NZynSkeleton* attribute = NewSkeleton();
    if (attribute != nullptr && !ListNodeAttribute(attribute)) {
        delete attribute;
        return nullptr;
    }
    return attribute;
}

NZynMarker* NZynObjectManager::NewMarker() {
    return NewOrNoteRefusal<NZynMarker>(this);
}

NZynMarker* NZynObjectManager::CreateMarker() {
    NZynMarker* attribute = NewMarker();
    if (attribute != nullptr && !ListNodeAttribute(attribute)) {
        delete attribute;
        return nullptr;
    }
    return attribute;
}

NZynMesh* NZynObjectManager::NewMesh() {
    return NewOrNoteRefusal<NZynMesh>(this);
}

NZynCluster* NZynObjectManager::NewCluster() {
    return NewOrNoteRefusal<NZynCluster>();
}

NZynShape* NZynObjectManager::NewShape() {
    return NewOrNoteRefusal<NZynShape>(this);
}

NZynMesh* NZynObjectManager::CreateMesh() {
    NZynMesh* attribute = NewMesh();
    if (attribute != nullptr && !ListNodeAttribute(attribute)) {
        delete attribute;
        return nullptr;
    }
    return attribute;
}

// Clusters have a list of their own, apart from the node attributes, so DestroyCluster is the call
// that takes one back.
NZynCluster* NZynObjectManager::CreateCluster() {
    NZynCluster* cluster = NewCluster();
    if (cluster != nullptr && !clusters.Add(cluster)) {
        delete cluster;
        return nullptr;
    }
    return cluster;
}

// Shapes also have their own list, and DestroyNodeAttribute does not find them; DestroyShape does,
// though both end in DeleteAttribute.
NZynShape* NZynObjectManager::CreateShape() {
    NZynShape* shape = NewOrNoteRefusal<NZynShape>(this);
    if (shape != nullptr && !shapes.Add(shape)) {
        delete shape;
        return nullptr;
    }
    return shape;
}

NZynPatch* NZynObjectManager::NewPatch() {
    return NewOrNoteRefusal<NZynPatch>(this);
}

NZynNurb* NZynObjectManager::NewNurb() {
    return NewOrNoteRefusal<NZynNurb>(this);
}

NZynPatch* NZynObjectManager::CreatePatch() {
    NZynPatch* attribute = NewPatch();
    if (attribute != nullptr && !ListNodeAttribute(attribute)) {
        delete attribute;
        return nullptr;
    }
    return attribute;
}

NZynNurb* NZynObjectManager::CreateNurb() {
    NZynNurb* attribute = NewNurb();
    if (attribute != nullptr && !ListNodeAttribute(attribute)) {
        delete attribute;
        return nullptr;
    }
    return attribute;
}

NZynProperty* NZynObjectManager::NewPropertyHandle(NProperty* property) {
    // A missing property gives null without a memory refusal being noted, so a caller can tell the
    // two apart.
    if (property == nullptr) {
        return nullptr;
    }
    return NewOrNoteRefusal<NZynProperty>(nullptr, property);
}

NZynProperty* NZynObjectManager::NewPropertyHandle(const char* name, const char* typeName,
                                                   const char* label) {
    if (name == nullptr || label == nullptr) {
        return nullptr;
    }
    return NewOrNoteRefusal<NZynProperty>(nullptr, name, typeName, label);
}

NZynMediaHandler* NZynObjectManager::NewMediaHandler() {
    const NZynIoFactory* factory = GetZynIoFactory();
    // Without a registered factory there is nothing to make the object, and the result is null. An
    // object the factory made has to go back through that factory's delete function rather than a
    // plain delete.
    return factory != nullptr ? factory->createMediaHandler(this) : nullptr;
}

NZynExporter* NZynObjectManager::NewExporter() {
    const NZynIoFactory* factory = GetZynIoFactory();
    return factory != nullptr ? factory->createExporter(this) : nullptr;
}

NZynImporter* NZynObjectManager::NewImporter() {
    const NZynIoFactory* factory = GetZynIoFactory();
    return factory != nullptr ? factory->createImporter(this) : nullptr;
}

NZynScene* NZynObjectManager::NewScene() {
    return NewOrNoteRefusal<NZynScene>(this);
}

NZynThumbnail* NZynObjectManager::NewThumbnail() {
    return NewOrNoteRefusal<NZynThumbnail>();
}

NZynSceneInfo* NZynObjectManager::NewSceneInfo() {
    return NewOrNoteRefusal<NZynSceneInfo>();
}

// ---- Create ----

NZynScene* NZynObjectManager::CreateScene() {
    return KeepScene(NewScene());
}

NZynScene* NZynObjectManager::CreateScene(bool producerCameras) {
    return KeepScene(NewOrNoteRefusal<NZynScene>(this, producerCameras));
}

// Takes over the scene in every case: it comes back whole and listed, or it is destroyed together
// with its root and null is returned, so the caller must not use the pointer it passed in.
NZynScene* NZynObjectManager::KeepScene(NZynScene* scene) {
    if (scene == nullptr) {
        return nullptr;
    }
    const bool whole = scene->IsWhole();
    // Wholeness is tested first, so an incomplete scene is never listed. A whole scene that the
    // list refuses goes down the same path below.
    if (whole && scenes.Add(scene)) {
        return scene;
    }
    if (!whole) {
        // Only memory leaves a scene without its root, its camera settings or a part it was made with.
        NoteMemoryRefusal();
    }
    // The root (made listed with the scene's registry) goes with the scene, as DestroyScene takes it.
    NZynNode* root = scene->GetRootNode();
    // The root was read before this line because the scene cannot be asked for it afterwards. It
    // is a listed node of its own and outlives the scene, hence the separate DestroyNode.
    delete scene;
    if (root != nullptr) {
        DestroyNode(root, true);
    }
    return nullptr;
}

NZynThumbnail* NZynObjectManager::CreateThumbnail() {
    NZynThumbnail* thumbnail = NewThumbnail();
    if (thumbnail != nullptr && !thumbnails.Add(thumbnail)) {
        delete thumbnail;
        return nullptr;
    }
    return thumbnail;
}

NZynSceneInfo* NZynObjectManager::CreateSceneInfo() {
    NZynSceneInfo* info = NewSceneInfo();
    if (info != nullptr && !sceneInfos.Add(info)) {
        delete info;
        return nullptr;
    }
    return info;
}

NZynNode* NZynObjectManager::CreateNode(const char* name) {
    // "Cube" and "Model::Cube" both give the full name "Model::Cube". An invalid string means the
    // name could not be built, and no node is tried.
    const NString full = MakePrefixedName(ModelPrefix, name);
    NZynNode* node = full.IsValid() ? NewNode(full) : nullptr;
    if (node == nullptr) {
        return nullptr;
    }
    if (node->GetDefaultTakeNode() == nullptr || node->IsMadeShort()) {
        // Only memory leaves a node without its "Default" take or a channel's handle.
        NoteMemoryRefusal();
        DeleteNode(node);
        return nullptr;
    }
    // The policy may change the name, so it is asked before the node is listed and indexed; the
    // index then files the final name at once.
    if (policies[NamePolicyNode] != nullptr) {
        NZynObjectName names = node->GetObjectName();
        if (policies[NamePolicyNode]->MakeUnique(names)) {
            node->SetObjectName(names);
        }
    }
    if (!nodes.Add(node)) {
        DeleteNode(node);
        return nullptr;
    }
    // List first, index second, since the index's callback reads the node's order from the list.
    // When the insert fails the node is taken off the list by hand, because DeleteNode unlists
    // nothing and would leave a freed pointer behind.
    if (!nodeNames.Insert(node, node->GetName())) {
        nodes.Remove(node);
        DeleteNode(node);
        return nullptr;
    }
    return node;
}

NZynProperty* NZynObjectManager::CreatePropertyHandle(NProperty* property) {
    NZynProperty* handle = NewPropertyHandle(property);
    if (handle != nullptr && !handles.Add(handle)) {
        delete handle;
        return nullptr;
    }
    return handle;
}

NZynProperty* NZynObjectManager::CreatePropertyHandle(const char* name, const char* typeName,
                                                      const char* label) {
    NZynProperty* handle = NewPropertyHandle(name, typeName, label);
    if (handle != nullptr && !handles.Add(handle)) {
        delete handle;
        return nullptr;
    }
    return handle;
}

// Books count places in the handle list for handles that are made later by MakeHandleGroup or
// given up by DropHandleGroup. The tally kept by NZynProperty rises by count here and has to fall
// by the same number when the group ends.
bool NZynObjectManager::ReserveHandleGroup(NZynNamedObject* object, int count) {
    if (object == nullptr || !handles.AddReserved(handles.ReservedKey(object), count)) {
        return false;
    }
    NZynProperty::NoteReserved(count);
    return true;
}

// Turns an object's booked places into real handles, the first for the holder's property 0, the
// next for property 1 and so on, and appends them to made. The list owns the handles; made only
// gives the object its pointers to them.
void NZynObjectManager::MakeHandleGroup(NZynNamedObject* object, NObject* holder, NZynPropertyHandler* owner,
                                        NBlockArray<NZynProperty*>& made) {
    const NZynProperty* key = handles.ReservedKey(object);
    const int count = handles.GetReservedCount(key);
    // No booked group means nothing to make, so calling this for an object without one changes
    // nothing.
    if (count == 0) {
        return;
    }
    // The array may already hold handles, and before marks where this group begins. With before 2,
    // count 5 and a holder of 3 properties, made grows to 5 entries, 3 of them go to FillReserved,
    // and the tally still falls by the full 5.
    const int before = made.GetCount();
    const int available = holder != nullptr ? holder->GetPropertyCount() : 0;
    made.Reserve(before + count);
    for (int i = 0; i < count && i < available; ++i) {
        NZynProperty* handle = NewPropertyHandle(holder->GetProperty(i));
        if (handle == nullptr) {
            continue;
        }
        handle->SetOwner(owner);
        // A negative result means the array could not grow; nothing else points to the handle yet,
        // so it is freed here.
        if (made.Add(handle) < 0) {
            delete handle;
        }
    }
    handles.FillReserved(key, made.GetArray() + before, made.GetCount() - before);
    NZynProperty::NoteReserved(-count);
    // A handle the list could not take for want of memory is not kept.
    for (int i = made.GetCount() - 1; i >= before; --i) {
        // The loop runs from the end so that RemoveAt never shifts an entry still to be checked.
        // Entries below before belong to earlier groups and are left alone.
        if (!handles.Contains(made[i])) {
            delete made.RemoveAt(i);
        }
    }
}

// The count is read before the group is removed, as it cannot be asked for afterwards, and the
// tally falls only when the list really let the group go.
void NZynObjectManager::DropHandleGroup(NZynNamedObject* object) {
    const NZynProperty* key = handles.ReservedKey(object);
    const int count = handles.GetReservedCount(key);
    if (count > 0 && handles.RemoveReserved(key)) {
        NZynProperty::NoteReserved(-count);
    }
}

NZynProperty* NZynObjectManager::GetPropertyHandle(int index) {
    NZynProperty* handle = handles.Get(index);
    // A booked place holds a marker, not a handle, and must not reach a caller. The owner is asked
    // to make its whole group, which fills the places, and the index is then read again for the
    // real handle.
    if (handle != nullptr && handles.IsReserved(handle)) {
        static_cast<NZynNamedObject*>(handles.ReservedOwner(handle))->MakeReservedPropertyHandles();
        handle = handles.Get(index);
    }
    return handle;
}

NZynMediaHandler* NZynObjectManager::CreateMediaHandler() {
    const NZynIoFactory* factory = GetZynIoFactory();
    NZynMediaHandler* handler = NewMediaHandler();
    if (handler == nullptr || factory == nullptr) {
        return handler;
    }
    if (!mediaHandlers.Add(handler)) {
        factory->deleteMediaHandler(handler);
        return nullptr;
    }
    // The factory is copied once an object of its making is listed. The Destroy methods and
    // DestroyAll delete through this copy, without asking for the registered factory again.
    ioFactory = *factory;
    return handler;
}

NZynExporter* NZynObjectManager::CreateExporter() {
    const NZynIoFactory* factory = GetZynIoFactory();
    NZynExporter* exporter = NewExporter();
    if (exporter == nullptr || factory == nullptr) {
        return exporter;
    }
    if (!exporters.Add(exporter)) {
        factory->deleteExporter(exporter);
        return nullptr;
    }
    ioFactory = *factory;
    return exporter;
}

NZynImporter* NZynObjectManager::CreateImporter() {
    const NZynIoFactory* factory = GetZynIoFactory();
    NZynImporter* importer = NewImporter();
    if (importer == nullptr || factory == nullptr) {
        return importer;
    }
    if (!importers.Add(importer)) {
        factory->deleteImporter(importer);
        return nullptr;
    }
    ioFactory = *factory;
    return importer;
}

bool NZynObjectManager::ListNodeAttribute(NZynNodeAttribute* attribute) {
    return attributes.Add(attribute);
}

// The manager owns the policy it is given and deletes the one it replaces; null just removes the
// old one. Passing the policy already in place must do nothing, or it would be deleted and then
// kept. With a kind out of range the policy stays the caller's.
void NZynObjectManager::SetNamePolicy(NamePolicyKind kind, NNameUniquifier* policy) {
    if (kind < 0 || kind >= NamePolicyCount || policies[kind] == policy) {
        return;
    }
    delete policies[kind];
    policies[kind] = policy;
}

// ---- Destroy ----

bool NZynObjectManager::UnlistNode(NZynNode* node) {
    // Membership is checked by address before the node is used, so a null or foreign pointer is
    // never asked for its name here.
    if (!nodes.Contains(node)) {
        return false;
    }
    // The index finds its entry by name, so this needs the name the node was filed under and must
    // happen while the node is alive.
    nodeNames.Remove(node, node->GetName());
    nodes.Remove(node);
    return true;
}

// The part of a node's deletion that DeleteNode and DeleteNodeInPass share. It runs while the node
// is still complete, and deletes nothing itself.
void NZynObjectManager::PrepareNodeDeletion(NZynNode* node) {
    node->PreDestroy();
    // A node without parent (a scene's root) leaves its scene's registry here, so the registry never keeps a
    // freed node.
    if (NZynSceneRegistry* registry = node->GetSceneRegistry()) {
        registry->RemoveNode(node);
        // The link is cleared as well, so that the destructor does not reach the registry the node
        // has just left.
        node->SetSceneRegistryLink(nullptr);
    }
}

// Expects a node that is already out of the node list and the name index, or that never got into
// them: this method removes it from neither.
void NZynObjectManager::DeleteNode(NZynNode* node) {
    PrepareNodeDeletion(node);
    // The node's handles come back to this manager, so that no listed handle outlives its property.
    NBlockArray<NZynProperty*> released(16);
    // A true result means the node still had a booked group whose handles were never made; its
    // places are given up, since nobody could fill them once the node is gone.
    if (node->ReleasePropertyHandles(released)) {
        DropHandleGroup(node);
    }
    delete node;
    for (int i = 0; i < released.GetCount(); ++i) {
        // The handles go after the node, so its destructor never meets a freed one. Removing from
        // the list doubles as the test of ownership: a handle that is not listed is not deleted.
        if (handles.Remove(released[i])) {
            delete released[i];
        }
    }
}

// The variant for DestroyAll, where the whole handle list goes at the end, so nothing is taken out
// of it node by node. Booked places are only added up: nodes with groups of 12, 0 and 8 leave 20
// in reservedPlaces, which is given back in one call.
void NZynObjectManager::DeleteNodeInPass(NZynNode* node, NBlockArray<NZynProperty*>& scratch,
                                         std::int64_t& reservedPlaces) {
    PrepareNodeDeletion(node);
    // The node forgets its handles (and its reserved group, so that its destructor makes none); they stay
    // listed until the end of the pass.
    reservedPlaces += node->GetReservedPropertyHandleCount();
    // The array is reused for all nodes and merely receives the released pointers; the handles
    // themselves are deleted in DestroyAll's pass over the list.
    scratch.Empty();
    node->ReleasePropertyHandles(scratch);
    delete node;
}

// Takes the attribute off its node before deleting it, so the node is not left with a pointer to
// freed memory. The caller must have removed it from its list first.
void NZynObjectManager::DeleteAttribute(NZynNodeAttribute* attribute) {
    if (NZynNode* node = attribute->GetNode()) {
        node->SetNodeAttribute(nullptr);
    }
    delete attribute;
}

// False does not always mean that nothing happened. An unlisted start node or refused memory
// leaves the tree as it was, but an unlisted child or attribute met on the way only sets the
// error, and the rest of the walk goes on. Without recursive, the node goes alone.
bool NZynObjectManager::DestroyNode(NZynNode* node, bool recursive) {
    // Depth first on a stack of our own: each frame's children are listed when the frame starts, and the
    // node itself goes after its children and its attribute.
    struct Frame {
        // A frame's children are pending[start] to pending[end - 1], and next is the one to take.
        // For a node with children A and B, where A has a child C, the first frame covers places 0
        // and 1 and A's frame covers place 2; when A is finished, pending is cut back to 2.
        NZynNode* node;
        std::size_t start;
        std::size_t next;
        std::size_t end;
    };
    std::vector<Frame> frames;
    std::vector<NZynNode*> pending;
    if (recursive && node != nullptr && node->GetChildCount() > 0) {
        // The walk's lists are sized by a walk that changes nothing, before anything goes: memory refused to
        // them (noted) leaves every node where it was.
        try {
            // The peaks count, not the final sizes, because both lists are empty again when this
            // walk ends. For a node with children A and B and a child C below A, the peaks are 3
            // frames and 3 pending nodes.
            std::size_t mostFrames = 0;
            std::size_t mostPending = 0;
            // The node whose children are listed next; null while the walk goes back up.
            NZynNode* listing = node;
            while (listing != nullptr || !frames.empty()) {
                if (listing != nullptr) {
                    const std::size_t start = pending.size();
                    for (int i = 0; i < listing->GetChildCount(); ++i) {
                        if (NZynNode* child = listing->GetChild(i)) {
                            pending.push_back(child);
                        }
                    }
                    frames.push_back({listing, start, start, pending.size()});
                    mostFrames = std::max(mostFrames, frames.size());
                    mostPending = std::max(mostPending, pending.size());
                    listing = nullptr;
                    continue;
                }
                Frame& frame = frames.back();
                if (frame.next < frame.end) {
                    // The place is advanced before the child is listed, so on the way back up this
                    // frame goes on with the next sibling.
                    listing = pending[frame.next++];
                    continue;
                }
                pending.resize(frame.start);
                frames.pop_back();
            }
            frames.reserve(mostFrames);
            pending.reserve(mostPending);
        } catch (const std::bad_alloc&) {
            NoteMemoryRefusal();
            return false;
        }
    }
    if (!UnlistNode(node)) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return false;
    }
    if (!recursive) {
        // The attribute is only taken off the node: it stays listed and alive, to be destroyed on
        // its own or put on another node.
        if (node->GetNodeAttribute() != nullptr) {
            node->SetNodeAttribute(nullptr);
        }
        DeleteNode(node);
        return true;
    }

    // A node whose children are gone: its attribute, then the node.
    auto end = [&](NZynNode* current) {
        bool ended = true;
        if (NZynNodeAttribute* attribute = current->GetNodeAttribute()) {
            // While the attribute is deleted, goingNode makes IsNodeGoing answer true for this
            // node. The former value is kept and restored, so that a destruction started from
            // inside another one leaves the outer mark as it was.
            const NZynNode* outer = goingNode;
            goingNode = current;
            if (!DestroyNodeAttribute(attribute)) {
                // Not ours to delete, but the node must not leave it pointing at freed memory.
                current->SetNodeAttribute(nullptr);
                // The node is still deleted below; the false only tells the caller that an
                // attribute was left behind.
                ended = false;
            }
            goingNode = outer;
        }
        DeleteNode(current);
        MergeFreedBlocks();
        return ended;
    };
    if (node->GetChildCount() == 0) {
        // A leaf goes without the walk's lists, which themselves need memory.
        return end(node);
    }
    bool result = true;
    try {
        // The node whose children are listed next (within the sizes reserved); null while the walk goes up.
        NZynNode* starting = node;
        while (starting != nullptr || !frames.empty()) {
            if (starting != nullptr) {
                const std::size_t start = pending.size();
                // The children are copied to pending before the node disconnects from them, since
                // afterwards it could no longer name them.
                const int count = starting->GetChildCount();
                for (int i = 0; i < count; ++i) {
                    if (NZynNode* child = starting->GetChild(i)) {
                        pending.push_back(child);
                    }
                }
                // The children leave from the last, so that each leaves in constant time.
                starting->GetNodeProperties()->DisconnectAllSrcOfClass(GetNodePropertiesClassId());
                frames.push_back({starting, start, start, pending.size()});
                starting = nullptr;
                continue;
            }
            Frame& frame = frames.back();
            if (frame.next < frame.end) {
                NZynNode* child = pending[frame.next++];
                // Each child is unlisted before its own children are looked at. One that is not in
                // this manager's list is passed over with its whole subtree: it has lost its
                // parent by now but is not deleted.
                if (!UnlistNode(child)) {
                    error.SetLastErrorID(ErrorObjectNotFound);
                    result = false;
                    continue;
                }
                starting = child;
                continue;
            }
            // The node is copied out of the frame because the reference into frames is dead after
            // pop_back. Cutting pending back to start drops this node's children and leaves its
            // siblings in place.
            NZynNode* current = frame.node;
            pending.resize(frame.start);
            frames.pop_back();
            // The call stands left of the && so that the node is deleted even when an earlier
            // failure has already made result false.
            result = end(current) && result;
        }
    } catch (const std::bad_alloc&) {
        // Not reached: the lists were sized for the walk.
        NoteMemoryRefusal();
        return false;
    }
    return result;
}

// Lets an attribute that is being deleted learn that its node goes too, so it can skip tidying up
// the node's takes. That holds for the node DestroyNode is ending and, while DestroyAll deletes
// the attributes, for every listed node.
bool NZynObjectManager::IsNodeGoing(const NZynNode* node) const {
    return node != nullptr && (node == goingNode || (destroyingAll && nodes.Contains(node)));
}

// Taking the attribute off the list is also the test that it is this manager's: an unlisted
// pointer sets the error and is not touched. The other Destroy methods guard themselves in the
// same way.
bool NZynObjectManager::DestroyNodeAttribute(NZynNodeAttribute* attribute) {
    if (!attributes.Remove(attribute)) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return false;
    }
    DeleteAttribute(attribute);
    return true;
}

// The handle leaves the list, then the object that keeps a pointer to it, and is deleted last,
// because its owner has to be read while it still exists. A handle without an owner goes straight
// to the deletion.
bool NZynObjectManager::DestroyPropertyHandle(NZynProperty* handle) {
    if (!handles.Remove(handle)) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return false;
    }
    // A node's handle leaves the node first, so the node never reaches a freed handle.
    if (NZynNode* node = NZynNodeProperties::NodeOf(handle->GetOwner())) {
        node->ForgetPropertyHandle(handle);
    } else if (NZynPropertyHandler* holder = handle->GetOwner()) {
        // The handle of a texture, material, video or generic node likewise leaves its object.
        if (auto* object = dynamic_cast<NZynNamedObject*>(holder->GetTakeNodeContainer())) {
            object->ForgetPropertyHandle(handle);
        }
    }
    delete handle;
    return true;
}

bool NZynObjectManager::DestroyScene(NZynScene* scene, bool destroyRoot) {
    if (!scenes.Remove(scene)) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return false;
    }
    // The root has to be read before the scene is deleted. When destroyRoot is false it stays a
    // listed node, which the caller can still find and destroy.
    NZynNode* root = destroyRoot ? scene->GetRootNode() : nullptr;
    delete scene;
    if (!destroyRoot) {
        return true;
    }
    // The scene is already gone at this point; the false only reports that there was no root to
    // destroy with it.
    if (root == nullptr) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return false;
    }
    return DestroyNode(root, true);
}

bool NZynObjectManager::DestroyThumbnail(NZynThumbnail* thumbnail) {
    if (!thumbnails.Remove(thumbnail)) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return false;
    }
    delete thumbnail;
    return true;
}

bool NZynObjectManager::DestroySceneInfo(NZynSceneInfo* info) {
    if (!sceneInfos.Remove(info)) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return false;
    }
    delete info;
    return true;
}

bool NZynObjectManager::DestroyCluster(NZynCluster* cluster) {
    if (!clusters.Remove(cluster)) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return false;
    }
    delete cluster;
    return true;
}

bool NZynObjectManager::DestroyShape(NZynShape* shape) {
    if (!shapes.Remove(shape)) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return false;
    }
    // A shape can sit on a node like other attributes, so it goes through DeleteAttribute, which
    // detaches it first.
    DeleteAttribute(shape);
    return true;
}

bool NZynObjectManager::DestroyMediaHandler(NZynMediaHandler* handler) {
    if (!mediaHandlers.Remove(handler)) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return false;
    }
    // A listed handler came from CreateMediaHandler, which stored the factory copy used here.
    // Exporters and importers are given back the same way.
    ioFactory.deleteMediaHandler(handler);
    return true;
}

bool NZynObjectManager::DestroyExporter(NZynExporter* exporter) {
    if (!exporters.Remove(exporter)) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return false;
    }
    ioFactory.deleteExporter(exporter);
    return true;
}

bool NZynObjectManager::DestroyImporter(NZynImporter* importer) {
    if (!importers.Remove(importer)) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return false;
    }
    ioFactory.deleteImporter(importer);
    return true;
}

// Leaves the manager empty but working: the scene registries stay attached and the name policies
// stay in place, so new objects can be created afterwards.
void NZynObjectManager::DestroyAll() {
    // Each object leaves its list before it is deleted, so a destructor that gives another object back
    // finds it listed or already gone, never twice.
    // Scenes go first: each gives back its camera-switcher node and its scene information, still listed.
    while (NZynScene* scene = scenes.TakeFirst()) {
        // A plain delete rather than DestroyScene: the root nodes are listed themselves and go
        // with the other nodes below.
        delete scene;
    }
    // The listed nodes all go below: their attributes leave them without taking channels out of their takes.
    destroyingAll = true;
    // Attributes have to go before the nodes, because DeleteAttribute calls back into the node
    // that carries each one.
    while (NZynNodeAttribute* attribute = attributes.TakeFirst()) {
        DeleteAttribute(attribute);
        MergeFreedBlocks();
    }
    destroyingAll = false;
    // Registries that outlive this pass (those of no scene) forget the nodes about to go.
    for (int i = 0; i < registries.GetCount(); ++i) {
        registries.Get(i)->Clear();
    }
    // Parents let go of their children first, each from its last child: a child leaving its parent from the
    // front of a long child list would shift the rest every time.
    const int nodeClass = GetNodePropertiesClassId();
    for (int i = 0; i < nodes.GetCount(); ++i) {
        // Removing 1000 children from the front would move 999, then 998 and so on, 499,500
        // entries in all; from the end nothing moves.
        nodes.Get(i)->GetNodeProperties()->DisconnectAllSrcOfClass(nodeClass);
    }
    // Every name goes: the index is dropped at once rather than name by name.
    nodeNames.Clear();
    // The nodes' handles stay listed, and their reserved groups too: the handle list goes whole below.
    std::int64_t nodeReservedPlaces = 0;
    {
        // One scratch array serves the whole pass and is released with this block.
        NBlockArray<NZynProperty*> scratch(64);
        while (NZynNode* node = nodes.TakeFirst()) {
            DeleteNodeInPass(node, scratch, nodeReservedPlaces);
            MergeFreedBlocks();
        }
    }
    // Every object of these kinds goes: the registries forget them all at once rather than one by one.
    for (int i = 0; i < registries.GetCount(); ++i) {
        NZynSceneRegistry* registry = registries.Get(i);
        for (NZynRegistryList list : {RegistryListMaterial, RegistryListTexture, RegistryListGobo,
                                      RegistryListVideo, RegistryListGenericNode}) {
            registry->RemoveAllEntries(list);
        }
    }
    // So do their names.
    materialNames.Clear();
    textureNames.Clear();
    videoNames.Clear();
    goboNames.Clear();
    poseNames.Clear();
    genericNodeNames.Clear();
    while (NZynMaterial* material = materials.TakeFirst()) {
        // DeleteNamedObject still asks every registry to remove the object, but those lists were
        // emptied above, so there is nothing left to search through.
        DeleteNamedObject(material);
    }
    while (NZynTexture* texture = textures.TakeFirst()) {
        DeleteNamedObject(texture);
    }
    while (NZynVideo* video = videos.TakeFirst()) {
        DeleteNamedObject(video);
    }
    while (NZynGobo* gobo = gobos.TakeFirst()) {
        DeleteNamedObject(gobo);
    }
    while (NZynPose* pose = poses.TakeFirst()) {
        DeleteNamedObject(pose);
    }
    for (int i = 0; i < registries.GetCount(); ++i) {
        registries.Get(i)->RemoveAllEntries(RegistryListDeformer);
    }
    while (NZynDeformer* deformer = deformers.TakeFirst()) {
        // The deformer's own link is dropped before the deletion, matching the registry side,
        // which was emptied just above.
        deformer->ForgetSceneRegistry();
        DeleteNamedObject(deformer);
    }
    while (NZynGenericNode* node = genericNodes.TakeFirst()) {
        DeleteNamedObject(node);
    }
    materials.Clear();
    textures.Clear();
    videos.Clear();
    gobos.Clear();
    genericNodes.Clear();
    poses.Clear();
    poseNames.Clear();
    materialNames.Clear();
    textureNames.Clear();
    videoNames.Clear();
    goboNames.Clear();
    genericNodeNames.Clear();
    // Geometries destroyed above took their own clusters and shapes along; these are the rest.
    while (NZynCluster* cluster = clusters.TakeFirst()) {
        delete cluster;
    }
    while (NZynShape* shape = shapes.TakeFirst()) {
        DeleteAttribute(shape);
    }
    // Every listed handle goes, read in place and the list dropped after: reserved places are skipped, and
    // those of the nodes deleted above are no longer counted as reserved.
    for (int i = 0, count = handles.GetCount(); i < count; ++i) {
        NZynProperty* handle = handles.Get(i);
        if (handle == nullptr) {
            continue;
        }
        if (NZynOrderedList<NZynProperty>::IsReserved(handle)) {
            // The rest of the run is passed over.
            const int run = handles.GetReservedCount(handle);
            // The loop's own ++i takes the last step: a run of 5 places that starts at 10 sets i
            // to 14, and the next turn reads place 15.
            i += run > 1 ? run - 1 : 0;
            continue;
        }
        delete handle;
    }
    // Until this line the list still holds the pointers just freed, so nothing that looks up a
    // handle may run between the loop and here.
    handles.Clear();
    // Gives back in one call the places that DeleteNodeInPass added up, so the tally no longer
    // counts groups of nodes that are gone.
    NZynProperty::NoteReserved(-nodeReservedPlaces);
    while (NZynThumbnail* thumbnail = thumbnails.TakeFirst()) {
        delete thumbnail;
    }
    while (NZynSceneInfo* info = sceneInfos.TakeFirst()) {
        delete info;
    }
    // Objects of the file-format layer are listed only when a factory made them.
    while (NZynMediaHandler* handler = mediaHandlers.TakeFirst()) {
        ioFactory.deleteMediaHandler(handler);
    }
    while (NZynExporter* exporter = exporters.TakeFirst()) {
        ioFactory.deleteExporter(exporter);
    }
    while (NZynImporter* importer = importers.TakeFirst()) {
        ioFactory.deleteImporter(importer);
    }
    while (NZynGeometryConverter* converter = geometryConverters.TakeFirst()) {
        delete converter;
    }
    attributes.Clear();
    nodes.Clear();
    handles.Clear();
    clusters.Clear();
    shapes.Clear();
    scenes.Clear();
    thumbnails.Clear();
    sceneInfos.Clear();
    nodeNames.Clear();
    // The policies outlive the objects; they are cleared because the names they have dealt with
    // belong to objects that no longer exist.
    for (NNameUniquifier* policy : policies) {
        if (policy != nullptr) {
            policy->Clear();
        }
    }
}

// ---- Look-up ----

NZynNode* NZynObjectManager::FindNodeByName(const char* name, int occurrence) {
    NZynNamedObject* found = nullptr;
    try {
        // The buffer is a member and keeps its capacity from one find to the next. A look-up
        // therefore writes to the manager, and two finds on the same manager must not run at the
        // same time.
        found = nodeNames.Find(NodeFullName(name, nameBuffer), occurrence);
    } catch (const std::bad_alloc&) {
        // Memory refused the prefixed name's copy: nothing is found, the refusal noted.
        NoteMemoryRefusal();
    }
    // A refused copy of the name ends here too, so the caller sees null and the error in both
    // cases; only the noted refusal tells them apart.
    if (found == nullptr) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return nullptr;
    }
    return static_cast<NZynNode*>(found);
}

NZynProperty* NZynObjectManager::FindPropertyHandleByName(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < handles.GetCount(); ++i) {
        // Reading through GetPropertyHandle means that a search makes the handles of every booked
        // group it comes to, as a marker has no name to compare. The count is read anew each turn,
        // since filling a group may change it.
        NZynProperty* handle = GetPropertyHandle(i);
        if (handle != nullptr && std::strcmp(handle->GetName(), name) == 0) {
            return handle;
        }
    }
    return nullptr;
}

// ---- Renames ----

void NZynObjectManager::ObjectNameChanging(NZynNamedObject* object) {
    // First half of a rename: the object leaves its index while GetName still gives the old name,
    // and ObjectNameChanged files it again under the new one. An object that was not indexed
    // leaves renaming null and is not filed afterwards. There is room for one object, so each
    // rename must be completed before the next begins.
    renaming = nullptr;
    if (object != nullptr && object->GetObjectKind() == ObjectKindNode &&
        nodeNames.Remove(object, object->GetName())) {
        renaming = object;
    } else if (object != nullptr) {
        NZynNameIndex* index = NameIndexOfKind(object->GetObjectKind());
        if (index != nullptr && index->Remove(object, object->GetName())) {
            renaming = object;
        }
    }
}

void NZynObjectManager::ObjectNameChanged(NZynNamedObject* object) {
    // The registries file their counted entries by full name too.
    for (int i = 0; object != nullptr && i < registries.GetCount(); ++i) {
        registries.Get(i)->ObjectNameChanged(object);
    }
    if (object != nullptr && object == renaming) {
        renaming = nullptr;
        // An object memory keeps out of the index is lost to finds by name: the index notes the refusal, so
        // that a read or write that renamed it fails.
        if (object->GetObjectKind() == ObjectKindNode) {
            nodeNames.Insert(object, object->GetName());
        } else if (NZynNameIndex* index = NameIndexOfKind(object->GetObjectKind())) {
            index->Insert(object, object->GetName());
        }
    }
}

// ---- Materials, textures, videos, gobos, generic nodes ----

NZynMaterial* NZynObjectManager::NewMaterial(const char* name) {
    return NewOrNoteRefusal<NZynMaterial>(this, name);
}

NZynTexture* NZynObjectManager::NewTexture(const char* name) {
    return NewOrNoteRefusal<NZynTexture>(this, name);
}

NZynVideo* NZynObjectManager::NewVideo(const char* name) {
    return NewOrNoteRefusal<NZynVideo>(this, name);
}

NZynGobo* NZynObjectManager::NewGobo(const char* name) {
    return NewOrNoteRefusal<NZynGobo>(this, name);
}

NZynGenericNode* NZynObjectManager::NewGenericNode(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    return NewOrNoteRefusal<NZynGenericNode>(this, name);
}

// Gives an object's place in the list of its kind, or -1 for a kind not handled here. Nodes are
// not among them, as their index has its own callback in the constructor.
std::int64_t NZynObjectManager::OrderOf(int kind, const NZynNamedObject* object) const {
    // The lists key on the object's address as its own class; the casts below only adjust the pointer.
    switch (kind) {
    case ObjectKindMaterial:
        return materials.GetOrder(static_cast<const NZynMaterial*>(object));
    case ObjectKindTexture:
        return textures.GetOrder(static_cast<const NZynTexture*>(object));
    case ObjectKindVideo:
        return videos.GetOrder(static_cast<const NZynVideo*>(object));
    case ObjectKindGobo:
        return gobos.GetOrder(static_cast<const NZynGobo*>(object));
    case ObjectKindGenericNode:
        return genericNodes.GetOrder(static_cast<const NZynGenericNode*>(object));
    case ObjectKindPose:
        return poses.GetOrder(static_cast<const NZynPose*>(object));
    default:
        return -1;
    }
}

// Null stands for a kind without an index here. Nodes give null too, so the rename methods test
// for the node kind before they ask; a deformer's rename touches no index.
NZynNameIndex* NZynObjectManager::NameIndexOfKind(int kind) {
    switch (kind) {
    case ObjectKindMaterial:
        return &materialNames;
    case ObjectKindTexture:
        return &textureNames;
    case ObjectKindVideo:
        return &videoNames;
    case ObjectKindGobo:
        return &goboNames;
    case ObjectKindGenericNode:
        return &genericNodeNames;
    case ObjectKindPose:
        return &poseNames;
    default:
        return nullptr;
    }
}

// An object without its default take was cut short by refused memory. It is removed through
// DeleteNamedObject, so that its handles go with it, and null is passed on unchanged, which lets
// the Create methods wrap this around a New call.
template <class T> T* NZynObjectManager::KeepIfWithDefaultTake(T* object) {
    if (object != nullptr && object->GetDefaultTakeNode() == nullptr) {
        DeleteNamedObject(object);
        NoteMemoryRefusal();
        return nullptr;
    }
    return object;
}

// Takes over the object: on false it has already been deleted, and the caller may only return
// null. The name is made unique before the object is filed, so list and index see just the final
// name.
template <class T>
bool NZynObjectManager::ListNamed(T* object, NZynOrderedList<T>& list, NZynNameIndex& index,
                                  NamePolicyKind policy) {
    // NamePolicyCount means that the kind has no policy; it lies one past the end of the policies
    // array, so it must be ruled out before the array is read.
    if (policy != NamePolicyCount && policies[policy] != nullptr) {
        NZynObjectName names = object->GetObjectName();
        if (policies[policy]->MakeUnique(names)) {
            object->SetObjectName(names);
        }
    }
    if (!list.Add(object)) {
        DeleteNamedObject(object);
        return false;
    }
    // The object is taken back off the list before it is deleted, because DeleteNamedObject leaves
    // the manager's own lists alone.
    if (!index.Insert(object, object->GetName())) {
        list.Remove(object);
        DeleteNamedObject(object);
        return false;
    }
    return true;
}

NZynMaterial* NZynObjectManager::CreateMaterial(const char* name) {
    const NString full = MakePrefixedName("Material::", name);
    // A null from any step falls through to a null result: the name may be refused, then the
    // object, then its default take. Textures and videos are built by the same chain.
    NZynMaterial* material = full.IsValid() ? KeepIfWithDefaultTake(NewMaterial(full)) : nullptr;
    return material != nullptr && ListNamed(material, materials, materialNames, NamePolicyMaterial) ? material
                                                                                                    : nullptr;
}

NZynTexture* NZynObjectManager::CreateTexture(const char* name) {
    const NString full = MakePrefixedName("Texture::", name);
    NZynTexture* texture = full.IsValid() ? KeepIfWithDefaultTake(NewTexture(full)) : nullptr;
    return texture != nullptr && ListNamed(texture, textures, textureNames, NamePolicyTexture) ? texture
                                                                                               : nullptr;
}

NZynVideo* NZynObjectManager::CreateVideo(const char* name) {
    const NString full = MakePrefixedName("Video::", name);
    NZynVideo* video = full.IsValid() ? KeepIfWithDefaultTake(NewVideo(full)) : nullptr;
    return video != nullptr && ListNamed(video, videos, videoNames, NamePolicyVideo) ? video : nullptr;
}

NZynGobo* NZynObjectManager::CreateGobo(const char* name) {
    NZynGobo* gobo = NewGobo(name);
    return gobo != nullptr && ListNamed(gobo, gobos, goboNames, NamePolicyCount) ? gobo : nullptr;
}

NZynPose* NZynObjectManager::NewPose(const char* name, int poseType) {
    // The constructor gets a plain yes or no: 0 gives false, and 1 or 7 alike give true.
    return NewOrNoteRefusal<NZynPose>(this, name, poseType != 0);
}

NZynPose* NZynObjectManager::CreatePose(const char* name, int poseType) {
    const NString full = MakePrefixedName("Pose::", name);
    NZynPose* pose = full.IsValid() ? NewPose(full, poseType) : nullptr;
    return pose != nullptr && ListNamed(pose, poses, poseNames, NamePolicyCount) ? pose : nullptr;
}

NZynDeformer* NZynObjectManager::NewDeformer(const char* name, const char* typeText) {
    if (name == nullptr || typeText == nullptr) {
        return nullptr;
    }
    return NewOrNoteRefusal<NZynDeformer>(this, name, typeText);
}

NZynDeformer* NZynObjectManager::CreateDeformer(const char* name, const char* typeText) {
    if (name == nullptr || typeText == nullptr) {
        return nullptr;
    }
    // The comparison ignores case, so "cluster" and "CLUSTER" count as well: the name "Arm"
    // becomes "SubDeformer::Arm" for these and "Deformer::Arm" for any other type text.
    const char* prefix = strcasecmp(typeText, "Cluster") == 0 ? "SubDeformer::" : "Deformer::";
    const NString full = MakePrefixedName(prefix, name);
    NZynDeformer* deformer = full.IsValid() ? KeepIfWithDefaultTake(NewDeformer(full, typeText)) : nullptr;
    // Deformers have a list but no name index and no name policy, so two of them may share a name.
    if (deformer != nullptr && !deformers.Add(deformer)) {
        DeleteNamedObject(deformer);
        return nullptr;
    }
    return deformer;
}

bool NZynObjectManager::DestroyDeformer(NZynDeformer* deformer) {
    if (!deformers.Remove(deformer)) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return false;
    }
    for (int i = 0; i < registries.GetCount(); ++i) {
        // Done here because DeleteNamedObject has no case for deformers and would leave the
        // registries pointing at a freed object.
        registries.Get(i)->RemoveEntry(RegistryListDeformer, deformer);
    }
    deformer->ForgetSceneRegistry();
    DeleteNamedObject(deformer);
    return true;
}

bool NZynObjectManager::DestroyPose(NZynPose* pose) {
    if (pose != nullptr && poses.Contains(pose)) {
        for (int i = 0; i < scenes.GetCount(); ++i) {
            // Scenes let go of the pose before it is deleted. Only a listed pose gets this far;
            // for another pointer the scenes are left alone and DestroyNamed reports it as not
            // found.
            scenes.Get(i)->RemovePose(pose);
        }
    }
    return DestroyNamed(pose, poses, poseNames);
}

NZynPose* NZynObjectManager::FindPoseByName(const char* name) {
    if (name == nullptr) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return nullptr;
    }
    // No prefix is added, so the caller has to give the full name: CreatePose files "Rest" as
    // "Pose::Rest", and only the latter finds it.
    return FindNamed(poses, poseNames, nullptr, name, 0);
}

NZynGenericNode* NZynObjectManager::CreateGenericNode(const char* name) {
    // The name is used as given, with no kind prefix, and FindGenericNodeByName looks it up the
    // same way. A null name gives no node.
    NZynGenericNode* node = KeepIfWithDefaultTake(NewGenericNode(name));
    return node != nullptr && ListNamed(node, genericNodes, genericNodeNames, NamePolicyCount) ? node
                                                                                               : nullptr;
}

// The common end of the named kinds and of deformers: registries first, then the release of the
// handles, then the object, then the handles. The caller must already have taken the object out of
// the manager's list and index.
void NZynObjectManager::DeleteNamedObject(NZynNamedObject* object) {
    NZynRegistryList list = RegistryListCount;
    switch (object->GetObjectKind()) {
    case ObjectKindMaterial:
        list = RegistryListMaterial;
        break;
    case ObjectKindTexture:
        list = RegistryListTexture;
        break;
    case ObjectKindVideo:
        list = RegistryListVideo;
        break;
    case ObjectKindGobo:
        list = RegistryListGobo;
        break;
    case ObjectKindGenericNode:
        list = RegistryListGenericNode;
        break;
    default:
        break;
    }
    // RegistryListCount means that the kind is in none of the lists handled here. For the others
    // every registry is asked, since the object itself is not asked which of them hold it.
    if (list != RegistryListCount) {
        for (int i = 0; i < registries.GetCount(); ++i) {
            registries.Get(i)->RemoveEntry(list, object);
        }
    }
    object->PreDestroy();
    NBlockArray<NZynProperty*> released(16);
    if (object->ReleasePropertyHandles(released)) {
        DropHandleGroup(object);
    }
    delete object;
    for (int i = 0; i < released.GetCount(); ++i) {
        if (handles.Remove(released[i])) {
            delete released[i];
        }
    }
}

// The check by address comes first, so the name is read only from a listed object. The index entry
// goes before the object does, as it is found by that name.
template <class T>
bool NZynObjectManager::DestroyNamed(T* object, NZynOrderedList<T>& list, NZynNameIndex& index) {
    if (!list.Contains(object)) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return false;
    }
    index.Remove(object, object->GetName());
    list.Remove(object);
    DeleteNamedObject(object);
    return true;
}

bool NZynObjectManager::DestroyMaterial(NZynMaterial* material) {
    return DestroyNamed(material, materials, materialNames);
}

bool NZynObjectManager::DestroyTexture(NZynTexture* texture) {
    return DestroyNamed(texture, textures, textureNames);
}

bool NZynObjectManager::DestroyVideo(NZynVideo* video) {
    return DestroyNamed(video, videos, videoNames);
}

bool NZynObjectManager::DestroyGobo(NZynGobo* gobo) {
    if (gobo != nullptr && gobos.Contains(gobo)) {
        for (int i = 0; i < attributes.GetCount(); ++i) {
            NZynNodeAttribute* attribute = attributes.Get(i);
            auto* light = attribute->GetAttributeType() == AttributeTypeLight
                              ? dynamic_cast<NZynLight*>(attribute)
                              : nullptr;
            // A light keeps a pointer to its gobo, so each listed light that uses this one must
            // forget it before the deletion, or it would be left with a freed object.
            if (light != nullptr && light->GetGobo() == gobo) {
                light->ForgetGobo();
            }
        }
    }
    return DestroyNamed(gobo, gobos, goboNames);
}

bool NZynObjectManager::DestroyGenericNode(NZynGenericNode* node) {
    return DestroyNamed(node, genericNodes, genericNodeNames);
}

NZynGeometryConverter* NZynObjectManager::NewGeometryConverter() {
    return NewOrNoteRefusal<NZynGeometryConverter>(this);
}

NZynGeometryConverter* NZynObjectManager::CreateGeometryConverter() {
    NZynGeometryConverter* converter = NewGeometryConverter();
    if (converter != nullptr && !geometryConverters.Add(converter)) {
        delete converter;
        return nullptr;
    }
    return converter;
}

bool NZynObjectManager::DestroyGeometryConverter(NZynGeometryConverter* converter) {
    if (!geometryConverters.Remove(converter)) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return false;
    }
    delete converter;
    return true;
}

// Looks in the index alone; the list is passed so that the compiler can tell T. The cast at the
// end relies on each index holding objects of one kind, which ListNamed sees to by pairing an
// index with the list of the same type.
template <class T>
T* NZynObjectManager::FindNamed(NZynOrderedList<T>& list, NZynNameIndex& index, const char* prefix,
                                const char* name, int occurrence) {
    (void)list;
    // The string from MakePrefixedName is a temporary that lives until the end of the full
    // expression, long enough for the view handed to Find. Without a prefix the name is taken as
    // given, and null is read as an empty name.
    NZynNamedObject* found = prefix != nullptr
                                 ? index.Find(std::string_view(MakePrefixedName(prefix, name)), occurrence)
                                 : index.Find(std::string_view(name != nullptr ? name : ""), occurrence);
    if (found == nullptr) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return nullptr;
    }
    return static_cast<T*>(found);
}

NZynMaterial* NZynObjectManager::FindMaterialByName(const char* name, int occurrence) {
    // The prefix is completed when it is absent, so "Wood" and "Material::Wood" find the same
    // material.
    return FindNamed(materials, materialNames, "Material::", name, occurrence);
}

NZynTexture* NZynObjectManager::FindTextureByName(const char* name, int occurrence) {
    return FindNamed(textures, textureNames, "Texture::", name, occurrence);
}

NZynVideo* NZynObjectManager::FindVideoByName(const char* name, int occurrence) {
    return FindNamed(videos, videoNames, "Video::", name, occurrence);
}

NZynGobo* NZynObjectManager::FindGoboByName(const char* name, int occurrence) {
    return FindNamed(gobos, goboNames, "Video::", name, occurrence);
}

NZynGenericNode* NZynObjectManager::FindGenericNodeByName(const char* name) {
    if (name == nullptr) {
        error.SetLastErrorID(ErrorObjectNotFound);
        return nullptr;
    }
    return FindNamed(genericNodes, genericNodeNames, nullptr, name, 0);
}

// ---- Scene registries ----

void NZynObjectManager::AddSceneRegistry(NZynSceneRegistry* registry) {
    // The manager does not own its registries: the list is there to pass renames and removals on
    // to them, and the destructor tells each one to forget the manager instead of deleting it.
    registries.Add(registry);
}

// Deformers and generic nodes are the two kinds whose links are handled, here and in
// RemoveSceneRegistry; another kind with such a link would have to be added to both. As the method
// is noexcept, an exception out of either pass would end the program.
void NZynObjectManager::ExchangeSceneRegistryLinks(NZynSceneRegistry* a, NZynSceneRegistry* b) noexcept {
    deformers.ForEach([a, b](NZynDeformer* deformer) { deformer->ExchangeSceneRegistryLink(a, b); });
    genericNodes.ForEach([a, b](NZynGenericNode* node) { node->ExchangeSceneRegistryLink(a, b); });
}

void NZynObjectManager::RemoveSceneRegistry(NZynSceneRegistry* registry) {
    // The registry leaves the list first, so the manager no longer calls it while the links are
    // being cleared.
    registries.Remove(registry);
    // A deformer or generic node must not keep a link to a registry that is gone.
    for (int i = 0; i < deformers.GetCount(); ++i) {
        NZynDeformer* deformer = deformers.Get(i);
        if (deformer->GetSceneRegistry() == registry) {
            deformer->ForgetSceneRegistry();
        }
    }
    for (int i = 0; i < genericNodes.GetCount(); ++i) {
        NZynGenericNode* node = genericNodes.Get(i);
        if (node->GetSceneRegistry() == registry) {
            node->ForgetSceneRegistry();
        }
    }
}

} // namespace zyn
