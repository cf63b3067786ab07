// NZynNameIndex: the full-name index of one object list of the manager. Each full name leads to the objects
// that carry it, in creation order, so that a find by name and occurrence costs one hash look-up. The table
// is one flat array and the names sit together in one text arena: a find touches two places in memory, never
// the objects themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace zyn {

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
    // is refused (noted, see NoteMemoryRefusal).
    bool Insert(NZynNamedObject* object, std::string_view name);
    // Takes the object out of the name's entry; false when it is not filed there.
    bool Remove(NZynNamedObject* object, std::string_view name);
    // The occurrence-th object of that name; null when there are fewer.
    NZynNamedObject* Find(std::string_view name, int occurrence) const;
    // Forgets every entry and gives the memory back.
    void Clear();
    // The two indices exchange their entries; each keeps its order function.
    void SwapEntries(NZynNameIndex& other) noexcept {
        slots.swap(other.slots);
        std::swap(mask, other.mask);
        entries.swap(other.entries);
        std::swap(live, other.live);
        keys.swap(other.keys);
    }

private:
    // One name: its place in the arena, its hash and its objects. Entries stay in the order the names were
    // first filed, so finds in creation order read them front to back.
    struct Entry {
        std::uint64_t hash;
        std::uint32_t keyOffset;
        std::uint32_t keyLength;
        // The only object of the name, or the first of several; null marks an entry whose name is gone.
        NZynNamedObject* first;
        // Every object of the name in creation order when there are several; else null.
        std::vector<NZynNamedObject*>* all;
    };
    // A small probe table over the entries: part of the hash and the entry's index.
    struct Slot {
        std::uint32_t tag;
        std::uint32_t entry;
    };
    static constexpr std::uint32_t NoEntry = 0xFFFFFFFFu;

    static std::uint64_t HashOf(std::string_view name);
    static std::uint32_t TagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
    // The slot of the name, or -1.
    std::int64_t Locate(std::string_view name, std::uint64_t hash) const;
    bool NameAt(const Entry& entry, std::string_view name) const {
        return entry.keyLength == name.size() &&
               (name.empty() || std::memcmp(keys.data() + entry.keyOffset, name.data(), name.size()) == 0);
    }
    void PlaceSlot(std::uint64_t hash, std::uint32_t entry);
    // Drops the gone entries and their names and sizes the probe table for the live ones and some more.
    bool Rebuild(std::size_t liveToHold);
    void EraseSlot(std::size_t slot);

    std::vector<Slot> slots;
    std::size_t mask = 0;
    std::vector<Entry> entries;
    std::size_t live = 0;
    std::vector<char> keys;
    OrderFunction order;
};

}  // namespace zyn
