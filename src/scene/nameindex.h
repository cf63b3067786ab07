// NZynNameIndex: the full-name index of one object list of the manager. Each full name leads to the objects
// that carry it, in creation order, so that a find by name and occurrence costs one hash look-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class NZynNamedObject;

class NZynNameIndex {
public:
    // Answers a number that orders the objects by creation (the list's order).
    using OrderFunction = std::function<std::int64_t(const NZynNamedObject*)>;

    explicit NZynNameIndex(OrderFunction order) : order(std::move(order)) {}

    // Files the object under the name, among the others of that name by creation order. False when memory
    // is refused.
    bool Insert(NZynNamedObject* object, std::string_view name);
    // Takes the object out of the name's entry; false when it is not filed there.
    bool Remove(NZynNamedObject* object, std::string_view name);
    // The occurrence-th object of that name; null when there are fewer.
    NZynNamedObject* Find(std::string_view name, int occurrence) const;
    void Clear() { names.clear(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    std::unordered_map<std::string, std::vector<NZynNamedObject*>, Hash, std::equal_to<>> names;
    OrderFunction order;
};
