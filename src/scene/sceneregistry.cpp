// The scene registry: the root node, the node list with its pointer index, and the counted lists.
#include "scene/sceneregistry.h"

#include "attributes/deformer.h"

#include "attributes/geometry.h"
#include "foundation/memoryrefusal.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "attributes/genericnode.h"
#include "attributes/gobo.h"
#include "attributes/material.h"
#include "attributes/texture.h"
#include "attributes/video.h"
#include "scene/namedobject.h"
#include "scene/node.h"
#include "scene/objectmanager.h"

namespace zyn {

// The error id is the index into this table, so the strings must keep the order of ErrorCode:
// entry 4 is the text of ErrorMaterialInUse. Fourteen texts and six nulls make up ErrorCount; the
// generic node and deformer codes, 14 to 18, have a null text and are told apart by id alone.
const char* const NZynSceneRegistry::ErrorTexts[ErrorCount] = {
    "Node is null.",
    "Node is already owned by the entity.",
    "Node does not belong to the entity.",
    "Parameter is out of range.",
    "Material still in use.",
    "Material not found.",
    "Texture still in use.",
    "Texture not found.",
    "Gobo still in use.",
    "Gobo not found.",
    "Gobo name clash.",
    "Video still in use.",
    "Video not found.",
    "Video name clash.",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

namespace {

// The codes one counted list reports. A nameClash of -1 means the list accepts several objects of
// one name; AddObject tests for it with >= 0.
struct ListCodes {
    int inUse;
    int notFound;
    int nameClash;
    // Whether a failed find sets the not-found code.
    bool findReports;
};

// Indexed by NZynRegistryList, so the rows must stand in the order of that enum. The false in the
// last two rows silences only failed look-ups by name; ReleaseObject still sets their not-found
// codes.
constexpr ListCodes Codes[RegistryListCount] = {
    {NZynSceneRegistry::ErrorMaterialInUse, NZynSceneRegistry::ErrorMaterialNotFound, -1, true},
    {NZynSceneRegistry::ErrorTextureInUse, NZynSceneRegistry::ErrorTextureNotFound, -1, true},
    {NZynSceneRegistry::ErrorGoboInUse, NZynSceneRegistry::ErrorGoboNotFound,
     NZynSceneRegistry::ErrorGoboNameClash, true},
    {NZynSceneRegistry::ErrorVideoInUse, NZynSceneRegistry::ErrorVideoNotFound,
     NZynSceneRegistry::ErrorVideoNameClash, true},
    {NZynSceneRegistry::ErrorGenericNodeInUse, NZynSceneRegistry::ErrorGenericNodeNotFound, -1, false},
    {NZynSceneRegistry::ErrorDeformerInUse, NZynSceneRegistry::ErrorDeformerNotFound, -1, false},
};

// An int cast to the enum can hold a value outside it, and both lists and Codes are indexed
// without a further check. RegistryListCount itself is refused.
bool ValidList(NZynRegistryList list) {
    return list >= 0 && list < RegistryListCount;
}

} // namespace

// Without a manager the registry has no root, but its lists still work; no object counts as
// watched then, so names are compared along the lists.
NZynSceneRegistry::NZynSceneRegistry(NZynObjectManager* manager) : manager(manager) {
    if (manager == nullptr) {
        return;
    }
    manager->AddSceneRegistry(this);
    try {
        NZynNode* node = manager->CreateNode(RootNodeName);
        if (node != nullptr) {
            // The outcome of the move is read from the node list below, and root is set only for a
            // node found there. This keeps the rule that a root is a listed node.
            node->MoveToSceneRegistry(this, NZynNode::MoveModeReplace);
            if (nodes.Contains(node)) {
                root = node;
            } else {
                // Memory refused its entry: the node goes rather than keep a link to a registry that does not
                // list it (the registry then has no root).
                node->MoveToSceneRegistry(nullptr, NZynNode::MoveModeReplace);
                manager->DestroyNode(node, false);
            }
        }
    } catch (...) {
        // No destructor runs for a constructor that throws: neither the manager nor a node may keep a link to
        // this registry.
        Release();
        throw;
    }
}

NZynSceneRegistry::~NZynSceneRegistry() {
    Release();
}

// Shared by the destructor and the constructor's failure path. The manager drops the registry
// before the lists go. Clear leaves the video, generic node and deformer lists filled, so the loop
// frees all six; a list freed twice is simply empty the second time.
void NZynSceneRegistry::Release() {
    // The manager also drops its generic nodes' links to this registry (the entries themselves may point at
    // objects that are gone by now, so they are not read).
    if (manager != nullptr) {
        manager->RemoveSceneRegistry(this);
    }
    Clear();
    for (int list = 0; list < RegistryListCount; ++list) {
        FreeEntries(static_cast<NZynRegistryList>(list));
    }
}

// ---- Nodes ----

bool NZynSceneRegistry::AddNode(NZynNode* node) {
    if (node == nullptr) {
        error.SetLastErrorID(ErrorNodeNull);
        return false;
    }
    if (nodes.Contains(node)) {
        error.SetLastErrorID(ErrorNodeAlreadyOwned);
        return false;
    }
    // A false from here means the entry could not be stored and comes without an error code,
    // unlike the two refusals above.
    return nodes.Add(node);
}

bool NZynSceneRegistry::RemoveNode(NZynNode* node) {
    if (node == nullptr) {
        error.SetLastErrorID(ErrorNodeNull);
        return false;
    }
    if (!nodes.Contains(node)) {
        error.SetLastErrorID(ErrorNodeNotOwned);
        return false;
    }
    // The root pointer goes with the entry, so GetRootNode does not return a node that is no
    // longer listed. From then on CanExchangeContent answers false.
    if (node == root) {
        root = nullptr;
    }
    // A node out of the list no longer links here: the registry may be gone before the node is destroyed.
    if (node->GetSceneRegistry() == this) {
        // A link that already names another registry is left alone, so a node that has been moved
        // on keeps its new link.
        node->SetSceneRegistryLink(nullptr);
    }
    return nodes.Remove(node);
}

NZynNode* NZynSceneRegistry::GetNode(int index) {
    if (index < 0 || index >= nodes.GetCount()) {
        error.SetLastErrorID(ErrorOutOfRange);
        return nullptr;
    }
    return nodes.Get(index);
}

void NZynSceneRegistry::GetNodesByAttributeType(NBlockArray<NZynNode*>& out, int type, bool recursive) {
    out.Clear();
    auto matches = [type](NZynNode* node) {
        const NZynNodeAttribute* attribute = node->GetNodeAttribute();
        return attribute != nullptr && attribute->GetAttributeType() == type;
    };
    // The flat search reads the node list, so it also finds nodes that do not hang under the root.
    // The recursive one follows child links alone and does not ask whether a node is listed.
    if (!recursive) {
        for (int i = 0; i < nodes.GetCount(); ++i) {
            NZynNode* node = nodes.Get(i);
            if (matches(node)) {
                out.Add(node);
            }
        }
        return;
    }
    if (root == nullptr) {
        return;
    }
    try {
        // The pending nodes are kept in a vector rather than in recursive calls, so a very deep
        // tree costs heap memory and not call stack.
        std::vector<NZynNode*> stack{root};
        while (!stack.empty()) {
            NZynNode* node = stack.back();
            stack.pop_back();
            if (matches(node)) {
                out.Add(node);
            }
            // Children are pushed last to first, so the first child is popped first and its
            // subtree is finished before its siblings. For a root with children A and B, and C
            // under A, the order is root, A, C, B.
            for (int i = node->GetChildCount() - 1; i >= 0; --i) {
                if (NZynNode* child = node->GetChild(i)) {
                    stack.push_back(child);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
    }
}

// ---- Counted lists ----

NZynNameIndex::OrderFunction NZynSceneRegistry::OrderOf(CountedList* list) {
    // The function keeps the list's address and reads the list only when called, so it can be made
    // before the list is constructed. The list must therefore never move; ExchangeContent swaps
    // contents and not the lists themselves. An object without a record sorts last.
    return [list](const NZynNamedObject* object) -> std::int64_t {
        auto found = list->byObject.find(object);
        return found != list->byObject.end() ? list->order.GetOrder(found->second)
                                             : std::numeric_limits<std::int64_t>::max();
    };
}

NZynSceneRegistry::Record* NZynSceneRegistry::FindRecord(NZynRegistryList list,
                                                         const NZynNamedObject* object) const {
    if (!ValidList(list) || object == nullptr) {
        return nullptr;
    }
    // The pointer serves only as a key and the object is not read, so the look-up also works for
    // an object that is being destroyed.
    auto found = lists[list].byObject.find(object);
    return found != lists[list].byObject.end() ? found->second : nullptr;
}

bool NZynSceneRegistry::NamesIndexed(NZynRegistryList list) const {
    // A single unwatched object switches the index off for its whole list, as its filed name may
    // be out of date. The index answers again once the last such record is gone.
    return manager != nullptr && lists[list].unwatched == 0;
}

// The list must already be known as valid, since it is used as an index unchecked. Sets no error
// code; the callers decide whether a miss is reported.
NZynSceneRegistry::Record* NZynSceneRegistry::FindRecordByName(NZynRegistryList list, const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    CountedList& counted = lists[list];
    if (NamesIndexed(list)) {
        const NZynNamedObject* object = counted.names.Find(name, 0);
        return object != nullptr ? FindRecord(list, object) : nullptr;
    }
    // Some object's renames are not heard of: its name is read where it stands.
    for (int i = 0; i < counted.order.GetCount(); ++i) {
        Record* record = counted.order.Get(i);
        if (std::strcmp(record->entry.object->GetName(), name) == 0) {
            return record;
        }
    }
    return nullptr;
}

// The object must have no record in the list yet, which AddObject checks first: emplace would keep
// the old record, and the new one would stand in the order alone. The record enters the order, the
// pointer index and the name index in turn, and a failure undoes the earlier steps, so it ends up
// in all three or in none.
bool NZynSceneRegistry::AppendRecord(NZynRegistryList list, NZynNamedObject* object) {
    CountedList& counted = lists[list];
    auto* record = new (std::nothrow) Record{{object, 1}, std::string(), false};
    if (record == nullptr) {
        NoteMemoryRefusal();
        return false;
    }
    try {
        record->filedName = object->GetName();
        if (!counted.order.Add(record)) {
            delete record;
            NoteMemoryRefusal();
            return false;
        }
        // The pointer index is filled before the name index, because the name index's order
        // function finds an object's position through byObject.
        counted.byObject.emplace(object, record);
    } catch (const std::bad_alloc&) {
        // The throw can come from copying the name, before the record joined the order, or from
        // emplace, after it did; the removal is for the second case.
        counted.order.Remove(record);
        delete record;
        NoteMemoryRefusal();
        return false;
    }
    if (!counted.names.Insert(object, record->filedName)) {
        counted.byObject.erase(object);
        counted.order.Remove(record);
        delete record;
        NoteMemoryRefusal();
        return false;
    }
    // Decided only after every step that can fail, so a refused record never touches the unwatched
    // count.
    record->watched = manager != nullptr && object->GetObjectManager() == manager;
    if (!record->watched) {
        ++counted.unwatched;
    }
    return true;
}

void NZynSceneRegistry::DeleteRecord(NZynRegistryList list, Record* record) {
    CountedList& counted = lists[list];
    // The filed name is the key here, not the object's present name, which may have changed
    // unheard or may no longer be readable. This step comes first, while byObject can still give
    // the object's position to the order function.
    counted.names.Remove(record->entry.object, record->filedName);
    counted.byObject.erase(record->entry.object);
    counted.order.Remove(record);
    if (!record->watched) {
        --counted.unwatched;
    }
    delete record;
}

// One object may stand in several lists, so all of them are searched. A record already filed under
// the present name is skipped.
void NZynSceneRegistry::ObjectNameChanged(const NZynNamedObject* object) {
    for (int list = 0; list < RegistryListCount; ++list) {
        Record* record = FindRecord(static_cast<NZynRegistryList>(list), object);
        if (record == nullptr || record->filedName == object->GetName()) {
            continue;
        }
        CountedList& counted = lists[list];
        // The old filing has to go before filedName is overwritten, as the old name is the key
        // needed to find it.
        counted.names.Remove(record->entry.object, record->filedName);
        bool filed = false;
        try {
            record->filedName = object->GetName();
            filed = counted.names.Insert(record->entry.object, record->filedName);
        } catch (const std::bad_alloc&) {
            // Memory refused the new name's copy: the record keeps no name of its own.
            record->filedName.clear();
            NoteMemoryRefusal();
        }
        // Testing watched keeps the record from being counted twice if a later rename fails as
        // well. No later rename sets it back to true, so the list compares names one by one until
        // this record leaves.
        if (!filed && record->watched) {
            // Not filed: its name is read along the list from now on.
            record->watched = false;
            ++counted.unwatched;
        }
    }
}

int NZynSceneRegistry::GetObjectCount(NZynRegistryList list) const {
    return ValidList(list) ? lists[list].order.GetCount() : 0;
}

NZynNamedObject* NZynSceneRegistry::GetObject(NZynRegistryList list, int index) {
    // An invalid list and an index without a record both come out as null here, so both report
    // code 3.
    Record* record = ValidList(list) ? lists[list].order.Get(index) : nullptr;
    if (record == nullptr) {
        error.SetLastErrorID(ErrorOutOfRange);
        return nullptr;
    }
    return record->entry.object;
}

int NZynSceneRegistry::GetObjectIndex(NZynRegistryList list, const char* name) {
    if (!ValidList(list)) {
        return -1;
    }
    // The search returns a record and not a position, so the loop below finds the position by
    // comparing record pointers.
    if (const Record* record = FindRecordByName(list, name)) {
        // The position is counted along the list (a rare question: writers walk by index).
        CountedList& counted = lists[list];
        for (int i = 0; i < counted.order.GetCount(); ++i) {
            if (counted.order.Get(i) == record) {
                return i;
            }
        }
    }
    // A null name also ends up here, as it matches nothing, and is reported like any other miss.
    // An invalid list has returned earlier without a code.
    if (Codes[list].findReports) {
        error.SetLastErrorID(Codes[list].notFound);
    }
    return -1;
}

NZynNamedObject* NZynSceneRegistry::FindObject(NZynRegistryList list, const char* name) {
    if (!ValidList(list)) {
        return nullptr;
    }
    if (const Record* record = FindRecordByName(list, name)) {
        return record->entry.object;
    }
    if (Codes[list].findReports) {
        error.SetLastErrorID(Codes[list].notFound);
    }
    return nullptr;
}

bool NZynSceneRegistry::AddObject(NZynRegistryList list, NZynNamedObject* object) {
    if (!ValidList(list) || object == nullptr) {
        return false;
    }
    Record* own = FindRecord(list, object);
    // The name check runs before the count is raised, so a refused call changes nothing. Say gobo
    // A named "x" is listed before B, and B is then renamed to "x": adding B again is refused with
    // code 10, since A stands earlier, while adding A again finds A itself and raises its count.
    if (Codes[list].nameClash >= 0) {
        // Another object of the same full name listed before the object's own entry (or at all, when it has
        // none) refuses it.
        const Record* named = FindRecordByName(list, object->GetName());
        if (named != nullptr && named != own &&
            (own == nullptr || lists[list].order.GetOrder(named) < lists[list].order.GetOrder(own))) {
            error.SetLastErrorID(Codes[list].nameClash);
            return false;
        }
    }
    if (own != nullptr) {
        ++own->entry.count;
        return true;
    }
    return AppendRecord(list, object);
}

bool NZynSceneRegistry::ReleaseObject(NZynRegistryList list, NZynNamedObject* object) {
    if (!ValidList(list)) {
        return false;
    }
    Record* record = FindRecord(list, object);
    // A null object has no record either, so it reports the list's not-found code. findReports is
    // not asked here: generic nodes and deformers set codes 15 and 18.
    if (record == nullptr) {
        error.SetLastErrorID(Codes[list].notFound);
        return false;
    }
    // False does not mean that nothing happened. With a count of 2, the first call lowers it to 1
    // and returns false with the in-use code; the second lowers it to 0, deletes the record and
    // returns true.
    if (--record->entry.count > 0) {
        error.SetLastErrorID(Codes[list].inUse);
        return false;
    }
    DeleteRecord(list, record);
    return true;
}

int NZynSceneRegistry::GetReferenceCount(NZynRegistryList list, const NZynNamedObject* object) const {
    // FindRecord turns away an invalid list and a null object, so both give 0.
    const Record* record = FindRecord(list, object);
    return record != nullptr ? record->entry.count : 0;
}

void NZynSceneRegistry::ForgetObjects(NZynRegistryList list, NBlockArray<NZynNamedObject*>& objects) {
    if (!ValidList(list)) {
        return;
    }
    NZynOrderedList<Record>& order = lists[list].order;
    // The pointers are copied out before FreeEntries deletes the records that hold them. The array
    // is not emptied first, so what the caller already has in it stays in front.
    for (int i = 0; i < order.GetCount(); ++i) {
        objects.Add(order.Get(i)->entry.object);
    }
    FreeEntries(list);
}

bool NZynSceneRegistry::ListHasName(NZynRegistryList list, const char* name) {
    // Unlike FindObject, this leaves the last error alone, so HasName can ask about names freely.
    return FindRecordByName(list, name) != nullptr;
}

bool NZynSceneRegistry::HasName(int kind, const char* name) {
    if (name == nullptr) {
        return false;
    }
    // The generic node kind stands for a search through several kinds. Videos and deformers are
    // not part of it, and a kind without a test below gets false.
    const bool all = kind == ObjectKindGenericNode;
    if (kind == ObjectKindNode || all) {
        // Nodes have no name index, so this compares every node's name until one matches.
        for (int i = 0; i < nodes.GetCount(); ++i) {
            if (std::strcmp(nodes.Get(i)->GetName(), name) == 0) {
                return true;
            }
        }
    }
    if ((kind == ObjectKindMaterial || all) && ListHasName(RegistryListMaterial, name)) {
        return true;
    }
    if ((kind == ObjectKindTexture || all) && ListHasName(RegistryListTexture, name)) {
        return true;
    }
    if ((kind == ObjectKindGobo || all) && ListHasName(RegistryListGobo, name)) {
        return true;
    }
    return all && ListHasName(RegistryListGenericNode, name);
}

void NZynSceneRegistry::FreeEntries(NZynRegistryList list) {
    CountedList& counted = lists[list];
    // The objects are not read: some may be gone by now.
    for (int i = 0; i < counted.order.GetCount(); ++i) {
        delete counted.order.Get(i);
    }
    counted.order.Clear();
    counted.byObject.clear();
    counted.names.Clear();
    // An emptied list holds no unwatched object, so its name index may answer again.
    counted.unwatched = 0;
}

bool NZynSceneRegistry::CanExchangeContent(const NZynSceneRegistry& other) const {
    // ExchangeContent relies on each condition: it calls the manager without a null check, and it
    // can put the roots back only if each one is found in its own node list.
    return &other != this && manager != nullptr && manager == other.manager && root != nullptr &&
           other.root != nullptr && nodes.Contains(root) && other.nodes.Contains(other.root);
}

void NZynSceneRegistry::ExchangeContent(NZynSceneRegistry& other) noexcept {
    nodes.Swap(other.nodes);
    // The swap also carried the roots across, and these two calls put them back. If this lists R1,
    // a, b and the other R2, c, the swap gives R2, c and R1, a, b; the replacements then give R1,
    // c and R2, a, b. The root pointers themselves never change.
    nodes.ReplaceInPlace(other.root, root);
    other.nodes.ReplaceInPlace(root, other.root);
    for (int i = 0; i < RegistryListCount; ++i) {
        // Each list keeps its name index's order function, which reads the list's own records.
        lists[i].order.Swap(other.lists[i].order);
        lists[i].byObject.swap(other.lists[i].byObject);
        lists[i].names.SwapEntries(other.lists[i].names);
        // The count must travel with the records it describes, or NamesIndexed would trust an
        // index with outdated names or give up a good one.
        std::swap(lists[i].unwatched, other.lists[i].unwatched);
    }
    for (NZynSceneRegistry* registry : {this, &other}) {
        // The registry that listed these nodes before the swap, and so the one their attributes
        // may still link to.
        NZynSceneRegistry* former = registry == this ? &other : this;
        registry->nodes.ForEach([registry, former](NZynNode* node) {
            node->SetSceneRegistryLink(registry);
            if (NZynNodeAttribute* attribute = node->GetNodeAttribute()) {
                attribute->MoveSceneRegistryLink(former, registry);
            }
        });
    }
    // Stands after the loop because one call covers both registries. The function is noexcept, so
    // an exception from any step would end the program.
    manager->ExchangeSceneRegistryLinks(this, &other);
}

// The nodes and their attributes are read here, so they must still be alive; the objects of the
// counted lists need not be. No new root is made, and the registry stays registered with the
// manager.
void NZynSceneRegistry::Clear() {
    for (int i = 0; i < nodes.GetCount(); ++i) {
        nodes.Get(i)->SetSceneRegistryLink(nullptr);
        // The geometry and its shapes forget this registry without releasing: their counts go here.
        NZynGeometry* geometry = AsGeometry(nodes.Get(i)->GetNodeAttribute());
        // A geometry that already links to another registry keeps that link.
        if (geometry != nullptr && geometry->GetSceneRegistry() == this) {
            geometry->ForgetSceneRegistry();
        }
    }
    root = nullptr;
    nodes.Clear();
    // The entries go whatever their counts, so a later release of one of these objects finds no
    // record and reports not found.
    FreeEntries(RegistryListMaterial);
    FreeEntries(RegistryListTexture);
    FreeEntries(RegistryListGobo);
}

// ---- Removal of destroyed objects ----

bool NZynSceneRegistry::RemoveEntry(NZynRegistryList list, const NZynNamedObject* object) {
    // Unlike ReleaseObject, this ignores the count and sets no error code for a missing entry.
    Record* record = FindRecord(list, object);
    if (record == nullptr) {
        return false;
    }
    DeleteRecord(list, record);
    return true;
}

void NZynSceneRegistry::RemoveAllEntries(NZynRegistryList list) {
    // FreeEntries indexes the lists without a check, so this public way in has to make one.
    if (ValidList(list)) {
        FreeEntries(list);
    }
}

// ---- Typed operations ----
// An entry put in through the untyped operations with an object of another class reads as null.

NZynMaterial* NZynSceneRegistry::GetMaterial(int index) {
    // Null can mean two things here: an index outside the list sets code 3, while an object of
    // another class sets no code.
    return dynamic_cast<NZynMaterial*>(GetObject(RegistryListMaterial, index));
}
NZynMaterial* NZynSceneRegistry::FindMaterial(const char* name) {
    // The search ends at the first object of that name and only then is the class tested, so an
    // object of another class in front hides a material of the same name behind it.
    return dynamic_cast<NZynMaterial*>(FindObject(RegistryListMaterial, name));
}
bool NZynSceneRegistry::AddMaterial(NZynMaterial* material) {
    return AddObject(RegistryListMaterial, material);
}
bool NZynSceneRegistry::ReleaseMaterial(NZynMaterial* material) {
    return ReleaseObject(RegistryListMaterial, material);
}

NZynTexture* NZynSceneRegistry::GetTexture(int index) {
    return dynamic_cast<NZynTexture*>(GetObject(RegistryListTexture, index));
}
NZynTexture* NZynSceneRegistry::FindTexture(const char* name) {
    return dynamic_cast<NZynTexture*>(FindObject(RegistryListTexture, name));
}
bool NZynSceneRegistry::AddTexture(NZynTexture* texture) {
    // Textures have no name-clash code, so two different textures of one name both get an entry,
    // and FindTexture returns the earlier one.
    return AddObject(RegistryListTexture, texture);
}
bool NZynSceneRegistry::ReleaseTexture(NZynTexture* texture) {
    return ReleaseObject(RegistryListTexture, texture);
}

NZynGobo* NZynSceneRegistry::GetGobo(int index) {
    return dynamic_cast<NZynGobo*>(GetObject(RegistryListGobo, index));
}
NZynGobo* NZynSceneRegistry::FindGobo(const char* name) {
    return dynamic_cast<NZynGobo*>(FindObject(RegistryListGobo, name));
}
bool NZynSceneRegistry::AddGobo(NZynGobo* gobo) {
    return AddObject(RegistryListGobo, gobo);
}
bool NZynSceneRegistry::ReleaseGobo(NZynGobo* gobo) {
    return ReleaseObject(RegistryListGobo, gobo);
}

NZynVideo* NZynSceneRegistry::GetVideo(int index) {
    return dynamic_cast<NZynVideo*>(GetObject(RegistryListVideo, index));
}
NZynVideo* NZynSceneRegistry::FindVideo(const char* name) {
    return dynamic_cast<NZynVideo*>(FindObject(RegistryListVideo, name));
}
bool NZynSceneRegistry::AddVideo(NZynVideo* video) {
    return AddObject(RegistryListVideo, video);
}
bool NZynSceneRegistry::ReleaseVideo(NZynVideo* video) {
    return ReleaseObject(RegistryListVideo, video);
}

NZynGenericNode* NZynSceneRegistry::GetGenericNode(int index) {
    // An index outside the list sets code 3 here too; only the look-up by name is silent for
    // generic nodes.
    return dynamic_cast<NZynGenericNode*>(GetObject(RegistryListGenericNode, index));
}
NZynGenericNode* NZynSceneRegistry::FindGenericNode(const char* name) {
    return dynamic_cast<NZynGenericNode*>(FindObject(RegistryListGenericNode, name));
}
bool NZynSceneRegistry::AddGenericNode(NZynGenericNode* node) {
    return AddObject(RegistryListGenericNode, node);
}
bool NZynSceneRegistry::ReleaseGenericNode(NZynGenericNode* node) {
    return ReleaseObject(RegistryListGenericNode, node);
}

int NZynSceneRegistry::GetDeformerCount(int type) const {
    if (type == 0) {
        // The total needs no pass over the list; a count by type reads every deformer.
        return lists[RegistryListDeformer].order.GetCount();
    }
    if (type != NZynDeformer::DeformerSkin && type != NZynDeformer::DeformerCluster) {
        return 0;
    }
    NZynOrderedList<Record>& entries = lists[RegistryListDeformer].order;
    int count = 0;
    for (int i = 0; i < entries.GetCount(); ++i) {
        // The static_cast requires that this list hold nothing but deformers, also when it is
        // filled through the untyped AddObject. The dynamic_cast of the other typed operations
        // does not need that rule.
        count += static_cast<NZynDeformer*>(entries.Get(i)->entry.object)->GetDeformerType() == type ? 1 : 0;
    }
    return count;
}

NZynDeformer* NZynSceneRegistry::GetDeformer(int index, int type) const {
    if (type < 0 || type > NZynDeformer::DeformerCluster || index < 0) {
        return nullptr;
    }
    NZynOrderedList<Record>& entries = lists[RegistryListDeformer].order;
    if (type == 0) {
        // Every deformer counts: a read by position, no pass over the list.
        const Record* record = entries.Get(index);
        return record != nullptr ? static_cast<NZynDeformer*>(record->entry.object) : nullptr;
    }
    // The index counts down over matching deformers only. For skin, cluster, skin with the skin
    // type and index 1, the first skin lowers the index to 0, the cluster is passed over and the
    // second skin is returned. Each call starts again at the front, so reading all of them by
    // index takes time quadratic in the list.
    for (int i = 0; i < entries.GetCount(); ++i) {
        auto* deformer = static_cast<NZynDeformer*>(entries.Get(i)->entry.object);
        if (type == 0 || deformer->GetDeformerType() == type) {
            if (index == 0) {
                return deformer;
            }
            --index;
        }
    }
    return nullptr;
}

NZynDeformer* NZynSceneRegistry::FindDeformer(const char* name) {
    return static_cast<NZynDeformer*>(FindObject(RegistryListDeformer, name));
}

bool NZynSceneRegistry::AddDeformer(NZynDeformer* deformer) {
    return AddObject(RegistryListDeformer, deformer);
}

bool NZynSceneRegistry::RemoveDeformer(NZynDeformer* deformer) {
    // False with code 17 still means that one reference was given up; true comes only when the
    // entry itself is gone.
    return ReleaseObject(RegistryListDeformer, deformer);
}

} // namespace zyn
