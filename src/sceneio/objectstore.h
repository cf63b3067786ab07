// NZynObjectStore: the scene file object through which the scene writers and the scene reader reach a Zyn
// file, with what concerns objects rather than fields: the property blocks of both layouts
// (propertyblock.cpp), the table from object names to objects and the weak handles of objects read
// (objectstore.cpp), and the storable objects with their filter and deferred list (storedobjects.cpp).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "fileformat/zynfile.h"
#include "foundation/blockarray.h"
#include "foundation/sortedmap.h"
#include "objectmodel/attachmenttable.h"
#include "objectmodel/plugreference.h"
#include "sceneio/objecttable.h"

namespace zyn {

class NObject;
class NPlug;
class NProperty;
class NZynObjectTable;
class NZynStorable;

class NZynObjectStore : public NZynFile {
public:
    // Interface ids answered by GetInterface: the store for StoreInterfaceId and 0, the object interface for
    // ObjectRootInterfaceId (the object model's older object root).
    enum InterfaceId : std::uint32_t {
        StoreInterfaceIdZero = 0,
        ObjectRootInterfaceId = 51,
        StoreInterfaceId = 1002,
    };
    static constexpr int OptionCount = 4;

    // The store's object interface: the same query and destroy as the store, and an attachment table that
    // the store owns and never fills.
    class ObjectInterface {
    public:
        explicit ObjectInterface(NZynObjectStore& store) : store(store) {}
        ObjectInterface(const ObjectInterface&) = delete;
        ObjectInterface& operator=(const ObjectInterface&) = delete;
        void* GetInterface(std::uint32_t id) { return store.GetInterface(id); }
        void Destroy() { store.Destroy(); }
        NAttachmentTable& GetAttachments() { return attachments; }

    private:
        NZynObjectStore& store;
        NAttachmentTable attachments;
    };

    // A new store; null when memory is short.
    static NZynObjectStore* Create();
    NZynObjectStore();
    // Deletes the handles, the tables the store made, the filter set and the deferred list; the file closes.
    ~NZynObjectStore() override;

    void* GetInterface(std::uint32_t id);
    // Deletes the store.
    void Destroy();
    ObjectInterface& GetObjectInterface() { return objectInterface; }

    // The legacy layout ("Properties" blocks of the version-5 layout) instead of "Properties60".
    void SetLegacyLayout(bool on) { legacyLayout = on; }
    bool IsLegacyLayout() const { return legacyLayout; }
    // The file's extraction; a media file written now (written true) joins the process-wide temporary-file
    // list with its delete switch set. Files that were found already present are never registered.
    bool ExtractEmbeddedMedia(NString& mediaFileName, NString& relativeFileName, const char* folder,
                              bool* written) override;

    // Option bytes 0 to 3: 0 outside, and no effect outside.
    unsigned char GetOption(int index) const;
    void SetOption(int index, unsigned char value);
    // Two flags kept for callers; no operation of the store reads them.
    void SetSpareFlag(int index, bool on);
    bool GetSpareFlag(int index) const;

    // ---- Property blocks (best effort: every block operation answers true; write failures reach the
    // caller through the file's error code) ----
    // One block for the list at the current position of the field writer.
    bool WriteProperties(NBlockArray<NProperty*>& list);
    // The block of the current block into the list; properties the file names that the list lacks are made
    // through the owner when one is given.
    bool ReadProperties(NBlockArray<NProperty*>& list, NObject* owner);
    // The same on an object's own property list with the object as owner; other plugs are skipped. False
    // when memory refused the copy of the list: a write sets code 11, a read marks the file memory-short.
    bool WriteObjectProperties(NPlug* object);
    bool ReadObjectProperties(NPlug* object);
    // One property as one field of the legacy block. False without writing (reading) for a property kept
    // out of blocks or animatable, and for an unsupported value type (its field then stays without values).
    bool FieldWriteProperty(NProperty* property);
    bool FieldReadProperty(NProperty* property);

    // ---- Object names ----
    // Registers the object under the name (a name holding "::" and ending in a five-character tag
    // "&xxx&" goes in without the tag). Never replaces: a name may be held twice.
    void RegisterObject(const char* name, void* object);
    // As above; an object also goes in under its name with its name space, when that is not empty, shorter
    // than the name and not held yet.
    void RegisterObject(const char* name, NObject* object);
    // A plug that is an object goes in as an object, any other as a plain pointer.
    void RegisterObject(const char* name, NPlug* object);
    // The object registered first under the name (a tagged name is looked up without its tag); null when
    // none.
    void* FindObject(const char* name);
    // Removes the entry that FindObject of the exact name would answer.
    void UnregisterName(const char* name);
    // Removes every entry of the object.
    void UnregisterObject(const void* object);
    // Adds a weak handle to the object under the name, unless the name is held already; an empty handle for a
    // plug that is no object, or none.
    void RegisterObjectHandle(const char* name, NPlug* object);
    // The handle held under the name; null when none.
    const NPlugReference* FindObjectHandle(const char* name);
    // Puts another table in place of the one held (the reader's nested reads) and answers the one held
    // before; null puts the store's own table back.
    NZynObjectTable* ReplaceObjectTable(NZynObjectTable* table);
    NZynObjectTable* GetObjectTable() { return table; }

    // ---- Storable objects ----
    // FieldWriteObjectBegin (kind, name, type); false and nothing written for an object that is not storable.
    bool WriteObjectHeader(NPlug* object);
    // The header, the object's Store (store, 3), the end of the object; the answer of Store.
    bool StoreObject(NPlug* object);
    // A field of that name holding the object's name; the name as one value of the open field.
    void WriteObjectReference(const char* fieldName, NPlug* object);
    void WriteObjectName(NPlug* object);
    // Begins the field and enters its block (false when either fails); a storable object whose Retrieve
    // succeeds gets its handle registered under its storable name. True. The caller ends the object.
    bool RetrieveObject(NPlug* object, const char* fieldName, int flags);
    // Reads the next object of the kind: its name (every repetition of the suffix stripped from its end),
    // the object found under name + suffix when existing is asked for (existing set), else a new one made
    // through the factory at "ZynStorable/" + kind with the "Type" field as class. The stripped name goes
    // to the buffer (at most size - 1 characters and a terminator). Null when nothing could be read or made
    // (then nothing is left open). The caller ends the object of an object answered.
    NPlug* RetrieveObject(const char* suffix, const char* kind, char* nameBuffer, int bufferSize, int flags,
                          bool* existing);
    NPlug* RetrieveObject(const char* kind, int flags) {
        return RetrieveObject(nullptr, kind, nullptr, 0, flags, nullptr);
    }
    NPlug* RetrieveObject(const char* suffix, const char* kind, int flags, bool* existing) {
        return RetrieveObject(suffix, kind, nullptr, 0, flags, existing);
    }
    // The next object of the kind, always newly made; a "Model" whose class is unknown is made as a "Null".
    NPlug* RetrieveNextObject(const char* kind, int flags, bool* existing);
    // Leaves the object's block and ends its field.
    void EndObject();
    // The object named by the next string of the field (null: of the current field), with the suffix
    // appended when given.
    void* FindReferencedObject(const char* fieldName, const char* suffix = nullptr);
    // Keeps a weak handle to the list and, when on, accepts exactly the objects connected to it.
    void SetObjectFilter(NPlug* plugList, bool on);
    bool IsObjectAccepted(const void* object);
    // Only in the legacy layout: the object joins the deferred list (weakly: an object destroyed before
    // RetrieveDeferredObjects is passed over).
    void AddDeferredObject(NPlug* object);
    // Retrieve (store, 8) of every storable object of the list, in order.
    void RetrieveDeferredObjects();
    int GetDeferredObjectCount() const { return deferred != nullptr ? deferred->GetCount() : 0; }

private:
    // The property-block code of propertyblock.cpp over an array of properties.
    void WritePropertyBlock(NProperty* const* items, int count);
    void ReadPropertyBlock(NProperty* const* items, int count, NObject* owner);
    void WriteProperties60Entry(NProperty* property);
    void ReadLegacyBlock(NProperty* const* items, int count);
    void ReadProperties60Block(NProperty* const* items, int count, NObject* owner);
    void ReadProperties60Record(std::string_view name, NObject* owner);
    // The object's name as written: its full name, else its storable name, else "".
    NString ObjectNameOf(NPlug* object);

    ObjectInterface objectInterface;
    bool legacyLayout = false;
    unsigned char options[OptionCount] = {0, 0, 0, 0};
    bool spareFlags[2] = {false, false};

    // The store's own table, held in the store so that making a store needs no block of its own for it.
    NZynObjectTable ownTable;
    NZynObjectTable* table;
    // Names to owned weak handles.
    NStringMap handles{20};

    NPlugReference filterList;
    bool filterOn = false;
    NPointerMap accepted{20};
    // Made on first use; weak, so that an object destroyed meanwhile is passed over.
    NBlockArray<NPlugReference>* deferred = nullptr;

    // The properties of one ReadProperties call by name, the first of a name kept: open addressing over the
    // names, its slots reused from call to call so that a read allocates nothing per property.
    class PropertyIndex {
    public:
        // Empties the index and makes room for about count names; false, the refusal noted, when memory
        // refused the room (the index is empty all the same).
        bool Reset(size_t count);
        // Keeps the first property added under a name; false, the refusal noted and the index as it was,
        // when memory refused it room.
        bool Add(std::string_view name, NProperty* property);
        NProperty* Find(std::string_view name) const;

    private:
        struct Slot {
            std::string_view name;
            NProperty* property = nullptr;
        };
        bool Grow();
        void Place(std::string_view name, NProperty* property);
        std::vector<Slot> slots;
        size_t used = 0;
    };

    PropertyIndex nameIndex;
    // A copy of an object's property list, for writing and for reading.
    std::vector<NProperty*> scratch;
    std::vector<NProperty*> readScratch;
};

}  // namespace zyn
