// NZynSceneRegistry: which objects belong to one scene. It holds the scene's root node "RootNode", every node
// of the scene's tree in the order added, and six reference-counted lists of the materials, textures, gobos,
// videos, generic nodes and deformers the scene's objects use. It owns only its lists and entries; the
// object manager owns the objects.
#pragma once

#include <cstdint>

#include "foundation/blockarray.h"
#include "foundation/error.h"
#include "scene/nameindex.h"
#include "scene/orderedlist.h"

#include <string>
#include <unordered_map>

namespace zyn {

class NZynNamedObject;
class NZynNode;
class NZynObjectManager;
class NZynMaterial;
class NZynTexture;
class NZynGobo;
class NZynVideo;
class NZynGenericNode;
class NZynDeformer;

// One referenced object of a counted list.
struct NZynRegistryEntry {
    NZynNamedObject* object;
    std::int32_t count;
};

// The counted lists.
enum NZynRegistryList : int {
    RegistryListMaterial = 0,
    RegistryListTexture,
    RegistryListGobo,
    RegistryListVideo,
    RegistryListGenericNode,
    RegistryListDeformer,
    RegistryListCount
};

class NZynSceneRegistry {
public:
    enum ErrorCode : int {
        ErrorNodeNull = 0,
        ErrorNodeAlreadyOwned = 1,
        ErrorNodeNotOwned = 2,
        ErrorOutOfRange = 3,
        ErrorMaterialInUse = 4,
        ErrorMaterialNotFound = 5,
        ErrorTextureInUse = 6,
        ErrorTextureNotFound = 7,
        ErrorGoboInUse = 8,
        ErrorGoboNotFound = 9,
        ErrorGoboNameClash = 10,
        ErrorVideoInUse = 11,
        ErrorVideoNotFound = 12,
        ErrorVideoNameClash = 13,
        ErrorGenericNodeInUse = 14,
        ErrorGenericNodeNotFound = 15,
        ErrorDeformerInUse = 17,
        ErrorDeformerNotFound = 18,
        ErrorCount = 20
    };
    static const char* const ErrorTexts[ErrorCount];
    static constexpr const char* RootNodeName = "RootNode";

    // Creates "RootNode" through the manager and moves it in with replace mode.
    explicit NZynSceneRegistry(NZynObjectManager* manager);
    // Clear, then the remaining entries freed.
    ~NZynSceneRegistry();
    NZynSceneRegistry(const NZynSceneRegistry&) = delete;
    NZynSceneRegistry& operator=(const NZynSceneRegistry&) = delete;

    NZynNode* GetRootNode() const { return root; }

    // ---- Nodes ----
    // Null: code 0; listed already: code 1. The node's own registry link is the caller's.
    bool AddNode(NZynNode* node);
    // Null: code 0; not listed: code 2. Removing the root forgets it.
    bool RemoveNode(NZynNode* node);
    int GetNodeCount() const { return nodes.GetCount(); }
    // Null outside the list (code 3).
    NZynNode* GetNode(int index);
    bool ContainsNode(const NZynNode* node) const { return nodes.Contains(node); }
    // Emptied, then the nodes whose attribute has the type: depth-first from the root when recursive, else
    // in list order. Memory refused for the walk (or the list) leaves the nodes found so far, the refusal
    // noted (see NoteMemoryRefusal).
    void GetNodesByAttributeType(NBlockArray<NZynNode*>& out, int type, bool recursive);

    // ---- Counted lists ----
    int GetObjectCount(NZynRegistryList list) const;
    // Null outside the list (code 3).
    NZynNamedObject* GetObject(NZynRegistryList list, int index);
    // The first object whose full name is the name; none: the list's not-found code (none for generic
    // nodes and deformers), null.
    NZynNamedObject* FindObject(NZynRegistryList list, const char* name);
    // The index of the first such object; none: as FindObject, -1.
    int GetObjectIndex(NZynRegistryList list, const char* name);
    // The object's count raised, or a new entry (object, 1). Gobos and videos refuse another object of the
    // same full name met before the object's own entry (codes 10, 13).
    bool AddObject(NZynRegistryList list, NZynNamedObject* object);
    // One reference less: false with the in-use code while some remain, true when the entry goes; no
    // entry: the not-found code, false.
    bool ReleaseObject(NZynRegistryList list, NZynNamedObject* object);
    // The reference count of the object's entry, 0 without one.
    int GetReferenceCount(NZynRegistryList list, const NZynNamedObject* object) const;
    // Takes every entry of the list out, whatever its count, appending its object to the array in list order
    // (a snapshot the caller can walk while the objects go).
    void ForgetObjects(NZynRegistryList list, NBlockArray<NZynNamedObject*>& objects);

    // True when an object of the named-object kind in this registry has the full name; kind 10 looks at
    // nodes, materials, textures, gobos and generic nodes. The lists keep their order.
    bool HasName(int kind, const char* name);

    // Every node's registry link cleared, the root forgotten, the node list emptied, the material, texture
    // and gobo entries freed; videos, generic nodes and deformers stay.
    void Clear();

    // The object's entry removed whatever its count (the object is being destroyed); false without one.
    bool RemoveEntry(NZynRegistryList list, const NZynNamedObject* object);
    // Every entry of the list removed (its objects are all being destroyed).
    void RemoveAllEntries(NZynRegistryList list);
    // The manager is going away: the registry no longer tells it of its own end (and hears of no more
    // renames, so name look-ups walk the lists from then on).
    void ForgetObjectManager() { manager = nullptr; }
    // A scene read whole into a registry of its own hands its content over: every node but the root, every
    // entry and count goes to the other registry, and the links of the nodes, their attributes and the
    // manager's deformers and generic nodes follow. Each registry keeps its root, which takes the other
    // root's place in the node list; what hangs under the roots is the caller's (NZynNode::ExchangeContent).
    // CanExchangeContent: both registries have a root they list and one manager. The exchange allocates
    // nothing; only after CanExchangeContent answered true.
    bool CanExchangeContent(const NZynSceneRegistry& other) const;
    void ExchangeContent(NZynSceneRegistry& other) noexcept;
    // The object was renamed: its entries are filed under the new full name. The manager calls this for
    // every rename of its objects.
    void ObjectNameChanged(const NZynNamedObject* object);

    // ---- Typed operations of the counted lists ----
    int GetMaterialCount() const { return GetObjectCount(RegistryListMaterial); }
    NZynMaterial* GetMaterial(int index);
    // None: code 5, null (-1).
    NZynMaterial* FindMaterial(const char* name);
    int GetMaterialIndex(const char* name) { return GetObjectIndex(RegistryListMaterial, name); }
    bool AddMaterial(NZynMaterial* material);
    bool ReleaseMaterial(NZynMaterial* material);
    int GetTextureCount() const { return GetObjectCount(RegistryListTexture); }
    NZynTexture* GetTexture(int index);
    NZynTexture* FindTexture(const char* name);
    bool AddTexture(NZynTexture* texture);
    bool ReleaseTexture(NZynTexture* texture);
    int GetGoboCount() const { return GetObjectCount(RegistryListGobo); }
    NZynGobo* GetGobo(int index);
    NZynGobo* FindGobo(const char* name);
    // Refused (code 10) for another gobo of the same full name.
    bool AddGobo(NZynGobo* gobo);
    bool ReleaseGobo(NZynGobo* gobo);
    int GetVideoCount() const { return GetObjectCount(RegistryListVideo); }
    NZynVideo* GetVideo(int index);
    NZynVideo* FindVideo(const char* name);
    // Refused (code 13) for another video of the same full name.
    bool AddVideo(NZynVideo* video);
    bool ReleaseVideo(NZynVideo* video);
    int GetGenericNodeCount() const { return GetObjectCount(RegistryListGenericNode); }
    NZynGenericNode* GetGenericNode(int index);
    // Null without an error when none.
    NZynGenericNode* FindGenericNode(const char* name);
    bool AddGenericNode(NZynGenericNode* node);
    bool ReleaseGenericNode(NZynGenericNode* node);
    // Deformers enter and leave through NZynDeformer::SetSceneRegistry. Type 0 counts every deformer, 1 and
    // 2 those of that deformer type, other types none.
    int GetDeformerCount(int type = 0) const;
    // The index-th of those, in list order; null for another type or index, without error.
    NZynDeformer* GetDeformer(int index, int type = 0) const;
    // Null without an error when none.
    NZynDeformer* FindDeformer(const char* name);
    bool AddDeformer(NZynDeformer* deformer);
    // One reference less: code 17 while some remain, 18 without an entry.
    bool RemoveDeformer(NZynDeformer* deformer);

    NError& GetError() { return error; }
    int GetLastErrorID() const { return error.GetLastErrorID(); }
    const char* GetLastErrorString() const { return error.GetLastErrorString(); }

private:
    // An entry with the full name it is filed under in the name index.
    struct Record {
        NZynRegistryEntry entry;
        std::string filedName;
        // Whether renames of the object reach this registry (the object is of this registry's manager).
        bool watched;
    };
    // One counted list: the records in list order (order-keeping removal), a pointer index from object to
    // record and a full-name index. The name index answers only while every object of the list is watched;
    // otherwise names are compared along the list.
    struct CountedList {
        NZynOrderedList<Record> order;
        std::unordered_map<const NZynNamedObject*, Record*> byObject;
        NZynNameIndex names;
        int unwatched = 0;
        explicit CountedList(NZynNameIndex::OrderFunction function) : names(std::move(function)) {}
    };
    static NZynNameIndex::OrderFunction OrderOf(CountedList* list);

    // What the destructor does, also for a constructor that could not finish.
    void Release();
    Record* FindRecord(NZynRegistryList list, const NZynNamedObject* object) const;
    // The record of the first object in list order whose full name is the name; null for none.
    Record* FindRecordByName(NZynRegistryList list, const char* name);
    bool NamesIndexed(NZynRegistryList list) const;
    bool AppendRecord(NZynRegistryList list, NZynNamedObject* object);
    void DeleteRecord(NZynRegistryList list, Record* record);
    bool ListHasName(NZynRegistryList list, const char* name);
    void FreeEntries(NZynRegistryList list);

    NZynNode* root = nullptr;
    NZynOrderedList<NZynNode> nodes;
    static_assert(RegistryListCount == 6, "one counted list a kind");
    // Mutable: a read by index moves the ordered list's read cursor.
    mutable CountedList lists[RegistryListCount] = {CountedList(OrderOf(&lists[0])), CountedList(OrderOf(&lists[1])),
                                            CountedList(OrderOf(&lists[2])), CountedList(OrderOf(&lists[3])),
                                            CountedList(OrderOf(&lists[4])), CountedList(OrderOf(&lists[5]))};
    NError error{ErrorTexts, ErrorCount};
    NZynObjectManager* manager = nullptr;
};

}  // namespace zyn
