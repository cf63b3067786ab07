// NZynObjectTable: the object store's table from object names to objects while a file is read. Names compare
// byte by byte and a name may be held more than once; a lookup answers the object registered first under it.
// The names map (an NStringMap comparing bytes, duplicates kept) is the table's sorted view; beside it a hash
// index from each name to its objects in registration order answers the lookups, and an index from each
// object to its names lets an object's entries go without a scan of the whole table.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/sortedmap.h"

namespace zyn {

class NZynObjectTable {
public:
    NZynObjectTable();
    NZynObjectTable(const NZynObjectTable&) = delete;
    NZynObjectTable& operator=(const NZynObjectTable&) = delete;

    // Adds an entry; never replaces one. False when memory is short.
    bool Add(std::string_view name, void* object);
    // The object registered first under the name; null when the name is not held.
    void* Find(std::string_view name) const;
    bool Contains(std::string_view name) const;
    // Removes the entry that Find finds; false when the name is not held.
    bool RemoveName(std::string_view name);
    // Removes every entry of the object; answers how many went.
    int RemoveObject(const void* object);
    int GetCount() const { return map.GetCount(); }
    void Clear();

    // The names map itself (byte order, 20 items per block), sorted on its next lookup.
    NStringMap& GetMap() { return map; }

private:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    // Removes the map's first entry of the name that holds the object.
    void RemoveFromMap(const std::string& name, const void* object);

    NStringMap map{20};
    std::unordered_map<std::string, std::vector<void*>, NameHash, std::equal_to<>> objectsOfName;
    std::unordered_map<const void*, std::vector<std::string>> namesOfObject;
};

}  // namespace zyn
