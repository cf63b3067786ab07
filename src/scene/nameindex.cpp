// The full-name index of the manager's named-object lists.
#include "scene/nameindex.h"

#include <algorithm>
#include <new>

bool NZynNameIndex::Insert(NZynNamedObject* object, std::string_view name) {
    try {
        auto found = names.find(name);
        if (found == names.end()) {
            found = names.emplace(std::string(name), std::vector<NZynNamedObject*>()).first;
        }
        std::vector<NZynNamedObject*>& objects = found->second;
        const std::int64_t place = order(object);
        auto at = std::upper_bound(objects.begin(), objects.end(), place,
                                   [this](std::int64_t value, const NZynNamedObject* other) {
                                       return value < order(other);
                                   });
        objects.insert(at, object);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool NZynNameIndex::Remove(NZynNamedObject* object, std::string_view name) {
    auto found = names.find(name);
    if (found == names.end()) {
        return false;
    }
    std::vector<NZynNamedObject*>& objects = found->second;
    auto at = std::find(objects.begin(), objects.end(), object);
    if (at == objects.end()) {
        return false;
    }
    objects.erase(at);
    if (objects.empty()) {
        names.erase(found);
    }
    return true;
}

NZynNamedObject* NZynNameIndex::Find(std::string_view name, int occurrence) const {
    auto found = names.find(name);
    if (found == names.end() || occurrence < 0 ||
        static_cast<std::size_t>(occurrence) >= found->second.size()) {
        return nullptr;
    }
    return found->second[static_cast<std::size_t>(occurrence)];
}
