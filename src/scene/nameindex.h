// NZynNameIndex: the full-name index of one object list of the manager. Each full name leads to the objects
// that carry it, in creation order, so that a find by name and occurrence costs one hash look-up. The table
// is one flat array and the names sit together in one text arena: a find touches two places in memory, never
// the objects themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class NZynNamedObject;

class NZynNameIndex {
public:
    // Answers a number that orders the objects by creation (the list's order).
    using OrderFunction = std::function<std::int64_t(const NZynNamedObject*)>;

    explicit NZynNameIndex(OrderFunction order) : order(std::move(order)) {}
    NZynNameIndex(const NZynNameIndex&) = delete;
    NZynNameIndex& operator=(const NZynNameIndex&) = delete;
    ~NZynNameIndex() { Clear(); }

    // Files the object under the name, among the others of that name by creation order. False when memory
    // is refused.
    bool Insert(NZynNamedObject* object, std::string_view name);
    // Takes the object out of the name's entry; false when it is not filed there.
    bool Remove(NZynNamedObject* object, std::string_view name);
    // The occurrence-th object of that name; null when there are fewer.
    NZynNamedObject* Find(std::string_view name, int occurrence) const;
    // Forgets every entry and gives the memory back.
    void Clear();

private:
    struct Entry {
        std::uint64_t hash;
        std::uint32_t keyOffset;
        std::uint32_t keyLength;
        // The only object of the name, or the first of several; null marks a free entry.
        NZynNamedObject* first;
        // Every object of the name in creation order when there are several; else null.
        std::vector<NZynNamedObject*>* all;
    };

    static std::uint64_t HashOf(std::string_view name);
    // The entry of the name, or -1.
    std::int64_t Locate(std::string_view name, std::uint64_t hash) const;
    std::string_view KeyOf(const Entry& entry) const {
        return std::string_view(keys.data() + entry.keyOffset, entry.keyLength);
    }
    bool Grow();
    void EraseEntry(std::size_t index);
    // Rewrites the arena with the live names only.
    void CompactKeys();

    std::vector<Entry> entries;
    std::size_t used = 0;
    std::size_t mask = 0;
    std::vector<char> keys;
    std::size_t deadKeyBytes = 0;
    OrderFunction order;
};
