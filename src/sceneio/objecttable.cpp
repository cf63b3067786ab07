// NZynObjectTable: the name map with its two indexes.
#include "sceneio/objecttable.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace zyn {

NZynObjectTable::NZynObjectTable() {
    map.SetByteOrder(1);
}

bool NZynObjectTable::Add(std::string_view name, void* object) {
    // Each step undoes only what the steps before it made: a list whose own allocation failed holds
    // nothing of this entry.
    auto found = objectsOfName.end();
    bool pushed = false;
    try {
        found = objectsOfName.find(name);
        if (found == objectsOfName.end()) {
            found = objectsOfName.emplace(std::string(name), Objects()).first;
        }
        Objects& objects = found->second;
        objects.push_back(object);
        pushed = true;
        // Ties the two indexes together: the entry remembers the name and the exact place of the
        // object just appended. That place must stay valid while other objects under the name come
        // and go.
        Entry entry{found->first, std::prev(objects.end())};
        namesOfObject[object].push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        // If "Cube" already held one object, only the new one is popped and the name stays; if the
        // name was new, its list is empty again and goes too.
        if (found != objectsOfName.end()) {
            if (pushed) {
                found->second.pop_back();
            }
            if (found->second.empty()) {
                objectsOfName.erase(found);
            }
        }
        // The index operator may have made an empty list for the object before the append failed,
        // so that one is removed here.
        auto names = namesOfObject.find(object);
        if (names != namesOfObject.end() && names->second.empty()) {
            namesOfObject.erase(names);
        }
        return false;
    }
    ++count;
    // The sorted map is only marked stale; GetMap rebuilds it when asked.
    mapCurrent = false;
    return true;
}

void* NZynObjectTable::Find(std::string_view name) const {
    auto found = objectsOfName.find(name);
    return found != objectsOfName.end() && !found->second.empty() ? found->second.front() : nullptr;
}

bool NZynObjectTable::Contains(std::string_view name) const {
    auto found = objectsOfName.find(name);
    return found != objectsOfName.end() && !found->second.empty();
}

// Takes the entry out of the name index only; the caller removes it from the object's own list.
// Erasing by place needs no search and tells apart two registrations of one object under one name.
void NZynObjectTable::Unlink(const Entry& entry) {
    auto objects = objectsOfName.find(entry.name);
    if (objects == objectsOfName.end()) {
        return;
    }
    objects->second.erase(entry.at);
    if (objects->second.empty()) {
        objectsOfName.erase(objects);
    }
    --count;
    mapCurrent = false;
}

bool NZynObjectTable::RemoveName(std::string_view name) {
    auto found = objectsOfName.find(name);
    if (found == objectsOfName.end() || found->second.empty()) {
        return false;
    }
    const Objects::iterator first = found->second.begin();
    auto names = namesOfObject.find(*first);
    if (names == namesOfObject.end()) {
        return false;
    }
    std::vector<Entry>& entries = names->second;
    // Matches by place rather than by name, because the object may hold this name twice and only
    // its first registration is to go.
    auto at =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.at == first; });
    if (at == entries.end()) {
        return false;
    }
    // Unlink reads the entry, so it must run before the entry is erased from the object's list.
    Unlink(*at);
    entries.erase(at);
    if (entries.empty()) {
        namesOfObject.erase(names);
    }
    return true;
}

int NZynObjectTable::RemoveObject(const void* object) {
    auto found = namesOfObject.find(object);
    if (found == namesOfObject.end()) {
        return 0;
    }
    // The list is moved out before its slot is erased, so the loop works on entries that are still
    // alive. An object held under three names answers 3, and the count falls by 3.
    std::vector<Entry> entries = std::move(found->second);
    namesOfObject.erase(found);
    for (const Entry& entry : entries) {
        Unlink(entry);
    }
    return static_cast<int>(entries.size());
}

NStringMap& NZynObjectTable::GetMap() {
    // Changes between two calls cost one rebuild here. Objects sharing a name are added in
    // registration order.
    if (!mapCurrent) {
        map.Clear();
        for (const auto& [name, objects] : objectsOfName) {
            for (void* object : objects) {
                map.Add(name.c_str(), object);
            }
        }
        mapCurrent = true;
    }
    return map;
}

void NZynObjectTable::Clear() {
    map.Clear();
    objectsOfName.clear();
    namesOfObject.clear();
    count = 0;
    // Both sides are empty and so agree, and the next GetMap has nothing to rebuild.
    mapCurrent = true;
}

}  // namespace zyn
