// NZynObjectTable: the name map with its two indexes.
#include "sceneio/objecttable.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zyn {

NZynObjectTable::NZynObjectTable() {
    map.SetByteOrder(1);
}

bool NZynObjectTable::Add(std::string_view name, void* object) {
    std::vector<void*>* objects = nullptr;
    std::vector<std::string>* names = nullptr;
    try {
        auto found = objectsOfName.find(name);
        if (found == objectsOfName.end()) {
            found = objectsOfName.emplace(std::string(name), std::vector<void*>()).first;
        }
        objects = &found->second;
        objects->push_back(object);
        names = &namesOfObject[object];
        names->emplace_back(name);
    } catch (const std::bad_alloc&) {
        if (objects != nullptr) {
            objects->pop_back();
        }
        return false;
    }
    if (map.Add(names->back().c_str(), object) < 0) {
        objects->pop_back();
        names->pop_back();
        return false;
    }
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

void NZynObjectTable::RemoveFromMap(const std::string& name, const void* object) {
    int position = -1;
    map.Find(name.c_str(), &position);
    if (position < 0) {
        return;
    }
    // Equal keys keep the order in which they were added: go back to the first of the run, then on to the
    // first that holds the object.
    const char* key = nullptr;
    while (position > 0) {
        key = nullptr;
        map.GetAt(position - 1, &key);
        if (key == nullptr || name != key) {
            break;
        }
        --position;
    }
    for (; position < map.GetCount(); ++position) {
        key = nullptr;
        void* value = map.GetAt(position, &key);
        if (key == nullptr || name != key) {
            return;
        }
        if (value == object) {
            map.RemoveAt(position);
            return;
        }
    }
}

bool NZynObjectTable::RemoveName(std::string_view name) {
    auto found = objectsOfName.find(name);
    if (found == objectsOfName.end() || found->second.empty()) {
        return false;
    }
    std::string key = found->first;
    void* object = found->second.front();
    found->second.erase(found->second.begin());
    if (found->second.empty()) {
        objectsOfName.erase(found);
    }
    auto names = namesOfObject.find(object);
    if (names != namesOfObject.end()) {
        auto at = std::find(names->second.begin(), names->second.end(), key);
        if (at != names->second.end()) {
            names->second.erase(at);
        }
        if (names->second.empty()) {
            namesOfObject.erase(names);
        }
    }
    RemoveFromMap(key, object);
    return true;
}

int NZynObjectTable::RemoveObject(const void* object) {
    auto found = namesOfObject.find(object);
    if (found == namesOfObject.end()) {
        return 0;
    }
    std::vector<std::string> names = std::move(found->second);
    namesOfObject.erase(found);
    int removed = 0;
    for (const std::string& name : names) {
        auto objects = objectsOfName.find(name);
        if (objects != objectsOfName.end()) {
            auto at = std::find(objects->second.begin(), objects->second.end(), object);
            if (at != objects->second.end()) {
                objects->second.erase(at);
            }
            if (objects->second.empty()) {
                objectsOfName.erase(objects);
            }
        }
        RemoveFromMap(name, object);
        ++removed;
    }
    return removed;
}

void NZynObjectTable::Clear() {
    map.Clear();
    objectsOfName.clear();
    namesOfObject.clear();
}

}  // namespace zyn
