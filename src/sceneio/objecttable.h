// NZynObjectTable: the object store's table from object names to objects while a file is read. Names compare
// byte by byte and a name may be held more than once; a lookup answers the object registered first under it.
// Beside the name map the table keeps, per object, the names it holds, so that an object's entries go
// without a scan of the whole table.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/sortedmap.h"

class NZynObjectTable {
public:
    NZynObjectTable();
    NZynObjectTable(const NZynObjectTable&) = delete;
    NZynObjectTable& operator=(const NZynObjectTable&) = delete;

    // Adds an entry (null counts as ""); never replaces one. False when memory is short.
    bool Add(const char* name, void* object);
    // The object registered first under the name; null when the name is not held.
    void* Find(const char* name);
    bool Contains(const char* name);
    // Removes the entry that Find finds; false when the name is not held.
    bool RemoveName(const char* name);
    // Removes every entry of the object; answers how many went.
    int RemoveObject(const void* object);
    int GetCount() const { return map.GetCount(); }
    void Clear();

    // The names map itself (byte order, 20 items per block).
    NStringMap& GetMap() { return map; }

private:
    // The sorted position of the first entry of the name; -1 when none.
    int FirstPosition(const char* name);
    void ForgetName(const void* object, const char* name);

    NStringMap map{20};
    std::unordered_map<const void*, std::vector<std::string>> namesOfObject;
};
