// NZynObjectTable: the name map and the names of each object.
#include "sceneio/objecttable.h"

#include <algorithm>
#include <cstring>
#include <new>

NZynObjectTable::NZynObjectTable() {
    map.SetByteOrder(1);
}

bool NZynObjectTable::Add(const char* name, void* object) {
    const char* key = name != nullptr ? name : "";
    try {
        std::vector<std::string>& names = namesOfObject[object];
        names.emplace_back(key);
        if (map.Add(key, object) < 0) {
            names.pop_back();
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int NZynObjectTable::FirstPosition(const char* name) {
    int position = -1;
    map.Find(name, &position);
    if (position < 0) {
        return -1;
    }
    // Equal keys keep the order in which they were added, so the first of the run was registered first.
    const char* key = nullptr;
    while (position > 0) {
        key = nullptr;
        map.GetAt(position - 1, &key);
        if (key == nullptr || std::strcmp(key, name) != 0) {
            break;
        }
        --position;
    }
    return position;
}

void* NZynObjectTable::Find(const char* name) {
    const char* key = name != nullptr ? name : "";
    int position = FirstPosition(key);
    return position >= 0 ? map.GetAt(position) : nullptr;
}

bool NZynObjectTable::Contains(const char* name) {
    return FirstPosition(name != nullptr ? name : "") >= 0;
}

void NZynObjectTable::ForgetName(const void* object, const char* name) {
    auto found = namesOfObject.find(object);
    if (found == namesOfObject.end()) {
        return;
    }
    std::vector<std::string>& names = found->second;
    auto at = std::find(names.begin(), names.end(), name);
    if (at != names.end()) {
        names.erase(at);
    }
    if (names.empty()) {
        namesOfObject.erase(found);
    }
}

bool NZynObjectTable::RemoveName(const char* name) {
    const char* key = name != nullptr ? name : "";
    int position = FirstPosition(key);
    if (position < 0) {
        return false;
    }
    void* object = map.GetAt(position);
    // The key is freed with the entry: forget the object's name first.
    ForgetName(object, key);
    map.RemoveAt(position);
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
        int position = FirstPosition(name.c_str());
        const char* key = nullptr;
        while (position >= 0 && position < map.GetCount()) {
            void* value = map.GetAt(position, &key);
            if (key == nullptr || name != key) {
                break;
            }
            if (value == object) {
                map.RemoveAt(position);
                ++removed;
                break;
            }
            ++position;
        }
    }
    return removed;
}

void NZynObjectTable::Clear() {
    map.Clear();
    namesOfObject.clear();
}
