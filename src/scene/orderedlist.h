// NZynOrderedList: the list kind of the object manager. Objects stay in creation order; a pointer index finds
// an object's place at once, so removal is amortised constant time, and the i-th object is read in constant
// time when no removal left a hole before it, else by stepping from the place of the last read. Removed
// objects leave a hole; holes are closed in one pass when they make up half the list or reads step too far.
// A run of places can be reserved for objects made later: the places count and keep their order, and the
// objects fill them when they are made.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "foundation/memoryrefusal.h"

namespace zyn {

// Open-addressing map from an object pointer to its slot in the list (linear probing, at most three quarters
// full, deletion by backward shift, so no tombstones build up). An entry takes 12 bytes: the pointer and a
// 32-bit slot, since a list never holds 2^32 objects.
class NZynPointerSlotMap {
public:
    // The largest slot an entry holds.
    static constexpr std::int64_t MaxSlot = 0xFFFFFFFELL;

    // The slot of the key, or -1.
    std::int64_t Find(const void* key) const {
        if (entries.empty()) {
            return -1;
        }
        for (std::size_t i = Home(key);; i = (i + 1) & mask) {
            const void* stored = KeyOf(entries[i]);
            if (stored == key) {
                return entries[i].slot;
            }
            if (stored == nullptr) {
                return -1;
            }
        }
    }
    // What Insert did.
    enum class InsertResult { Added, Present, Refused };
    // Adds the key with the slot in one probe run; a key present already keeps its slot (Present). Refused
    // when memory is refused or the slot is out of range.
    InsertResult Insert(const void* key, std::int64_t slot) {
        const std::size_t i = PlaceOf(key, slot);
        if (i == NoPlace) {
            return InsertResult::Refused;
        }
        if (KeyOf(entries[i]) == key) {
            return InsertResult::Present;
        }
        ++used;
        entries[i] = MakeEntry(key, static_cast<std::uint32_t>(slot));
        return InsertResult::Added;
    }
    // False when memory is refused or the slot is out of range; an existing key gets the new slot.
    bool Set(const void* key, std::int64_t slot) {
        const std::size_t i = PlaceOf(key, slot);
        if (i == NoPlace) {
            return false;
        }
        if (KeyOf(entries[i]) == nullptr) {
            ++used;
        }
        entries[i] = MakeEntry(key, static_cast<std::uint32_t>(slot));
        return true;
    }
    bool Erase(const void* key) {
        if (entries.empty()) {
            return false;
        }
        std::size_t i = Home(key);
        while (KeyOf(entries[i]) != key) {
            if (KeyOf(entries[i]) == nullptr) {
                return false;
            }
            i = (i + 1) & mask;
        }
        // Backward shift: later entries of the probe run move into the gap when their home allows it.
        std::size_t gap = i;
        for (std::size_t j = (gap + 1) & mask; KeyOf(entries[j]) != nullptr; j = (j + 1) & mask) {
            std::size_t home = Home(KeyOf(entries[j]));
            if (((j - home) & mask) >= ((j - gap) & mask)) {
                entries[gap] = entries[j];
                gap = j;
            }
        }
        entries[gap] = Entry{};
        --used;
        return true;
    }
    void Clear() {
        entries.clear();
        entries.shrink_to_fit();
        used = 0;
        mask = 0;
    }
    std::size_t GetCount() const { return used; }
    void Swap(NZynPointerSlotMap& other) noexcept {
        entries.swap(other.entries);
        std::swap(used, other.used);
        std::swap(mask, other.mask);
    }

private:
    static constexpr std::size_t NoPlace = static_cast<std::size_t>(-1);
    // The key's entry, or the empty entry where it would go, with room for one more key made first; NoPlace
    // when memory is refused or the slot is out of range.
    std::size_t PlaceOf(const void* key, std::int64_t slot) {
        if (slot < 0 || slot > MaxSlot) {
            return NoPlace;
        }
        if ((used + 1) * 4 > entries.size() * 3 && !Grow()) {
            return NoPlace;
        }
        std::size_t i = Home(key);
        while (KeyOf(entries[i]) != nullptr && KeyOf(entries[i]) != key) {
            i = (i + 1) & mask;
        }
        return i;
    }
    // The key's address in two 32-bit halves, so that entries pack at 12 bytes.
    struct Entry {
        std::uint32_t keyLow = 0;
        std::uint32_t keyHigh = 0;
        std::uint32_t slot = 0;
    };
    static_assert(sizeof(Entry) == 12, "map entries pack at 12 bytes");

    static const void* KeyOf(const Entry& entry) {
        const std::uint64_t bits = (static_cast<std::uint64_t>(entry.keyHigh) << 32) | entry.keyLow;
        return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bits));
    }
    static Entry MakeEntry(const void* key, std::uint32_t slot) {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        return Entry{static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32), slot};
    }

    // Every bit of the address above the allocation grain is mixed in. (Keeping the place within a page, so
    // that objects made together sit in neighbouring entries, lets the runs of different pages overlap and
    // merge at three quarters full: inserts then probe far, and the cache misses are no fewer.)
    std::size_t Home(const void* key) const {
        std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key)) >> 4;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return static_cast<std::size_t>(h) & mask;
    }
    bool Grow() {
        std::size_t size = entries.empty() ? 16 : entries.size() * 2;
        std::vector<Entry> old;
        old.swap(entries);
        try {
            entries.assign(size, Entry{});
        } catch (const std::bad_alloc&) {
            entries.swap(old);
            NoteMemoryRefusal();
            return false;
        }
        mask = size - 1;
        used = 0;
        for (const Entry& entry : old) {
            const void* key = KeyOf(entry);
            if (key != nullptr) {
                std::size_t i = Home(key);
                while (KeyOf(entries[i]) != nullptr) {
                    i = (i + 1) & mask;
                }
                entries[i] = entry;
                ++used;
            }
        }
        return true;
    }

    std::vector<Entry> entries;
    std::size_t used = 0;
    std::size_t mask = 0;
};

// The places of an ordered list: pointers in one heap block that grows by doubling through realloc, so that
// a long list (a block the heap maps on its own) grows by remapping its pages instead of copying them into
// new ones.
template <class T> class NZynSlotArray {
public:
    NZynSlotArray() = default;
    NZynSlotArray(const NZynSlotArray&) = delete;
    NZynSlotArray& operator=(const NZynSlotArray&) = delete;
    ~NZynSlotArray() { std::free(data); }

    std::size_t size() const { return count; }
    void Swap(NZynSlotArray& other) noexcept {
        std::swap(data, other.data);
        std::swap(count, other.count);
        std::swap(capacity, other.capacity);
    }
    T*& operator[](std::size_t i) { return data[i]; }
    T* operator[](std::size_t i) const { return data[i]; }
    T* back() const { return data[count - 1]; }
    // Appends n copies of the value; false, and nothing appended, when memory is refused.
    bool Append(T* value, std::size_t n) {
        if (n > capacity - count && !Grow(n)) {
            return false;
        }
        std::fill_n(data + count, n, value);
        count += n;
        return true;
    }
    void pop_back() { --count; }
    // Keeps the first n places (n at most the count); the room stays.
    void Shrink(std::size_t n) { count = n; }
    void clear() { count = 0; }
    // Forgets every place and gives the room back.
    void Release() {
        std::free(data);
        data = nullptr;
        count = 0;
        capacity = 0;
    }

private:
    bool Grow(std::size_t n) {
        constexpr std::size_t Most = static_cast<std::size_t>(-1) / (2 * sizeof(T*));
        if (n > Most - count) {
            return false;
        }
        const std::size_t wanted = count + n;
        std::size_t grown = capacity < 8 ? 8 : (capacity < Most ? capacity * 2 : Most);
        if (grown < wanted) {
            grown = wanted;
        }
        void* moved = std::realloc(data, grown * sizeof(T*));
        if (moved == nullptr) {
            NoteMemoryRefusal();
            return false;
        }
        data = static_cast<T**>(moved);
        capacity = grown;
        return true;
    }

    T** data = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
};

template <class T> class NZynOrderedList {
public:
    NZynOrderedList() = default;
    NZynOrderedList(const NZynOrderedList&) = delete;
    NZynOrderedList& operator=(const NZynOrderedList&) = delete;

    int GetCount() const { return static_cast<int>(index.GetCount() + reservedExtra); }
    bool IsEmpty() const { return GetCount() == 0; }
    bool Contains(const T* object) const {
        return object != nullptr && !IsReserved(object) && index.Find(object) >= 0;
    }

    // A reserved place answers its run's key (an odd address, never an object's) until it is filled.
    static bool IsReserved(const T* entry) { return (reinterpret_cast<std::uintptr_t>(entry) & 1) != 0; }
    // The key of a run reserved for an owner (an object of at least 2-byte alignment).
    static const T* ReservedKey(const void* owner) {
        return reinterpret_cast<const T*>(reinterpret_cast<std::uintptr_t>(owner) | 1);
    }
    // The owner of a run's key.
    static void* ReservedOwner(const T* key) {
        return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(key) &
                                       ~static_cast<std::uintptr_t>(1));
    }

    // Appends count places under the key, which stand for objects to come; false for a count below 1, a key
    // in use or when memory is refused (nothing changed then).
    bool AddReserved(const T* key, int count) {
        if (count < 1 || !IsReserved(key)) {
            return false;
        }
        const std::size_t start = slots.size();
        if (index.Insert(key, static_cast<std::int64_t>(start)) != NZynPointerSlotMap::InsertResult::Added) {
            return false;
        }
        if (!slots.Append(const_cast<T*>(key), static_cast<std::size_t>(count))) {
            index.Erase(key);
            return false;
        }
        reservedExtra += static_cast<std::size_t>(count) - 1;
        return true;
    }
    // The number of places reserved under the key (0 for none).
    int GetReservedCount(const T* key) const {
        const std::int64_t found = IsReserved(key) ? index.Find(key) : -1;
        if (found < 0) {
            return 0;
        }
        std::size_t end = static_cast<std::size_t>(found);
        while (end < slots.size() && slots[end] == key) {
            ++end;
        }
        return static_cast<int>(end - static_cast<std::size_t>(found));
    }
    // The objects take the key's places in order (made of them at most); places left over are dropped. An
    // object the index cannot take for want of memory is not listed (Contains tells). False when the key has
    // no places.
    bool FillReserved(const T* key, T* const* objects, int made) {
        const int count = GetReservedCount(key);
        if (count == 0) {
            return false;
        }
        const std::size_t start = static_cast<std::size_t>(index.Find(key));
        index.Erase(key);
        reservedExtra -= static_cast<std::size_t>(count) - 1;
        for (int i = 0; i < count; ++i) {
            const std::size_t slot = start + static_cast<std::size_t>(i);
            T* object = i < made ? objects[i] : nullptr;
            if (object != nullptr && !IsReserved(object) && index.Find(object) < 0 &&
                index.Set(object, static_cast<std::int64_t>(slot))) {
                slots[slot] = object;
            } else {
                NoteCleared(slot);
            }
        }
        Settle();
        return true;
    }
    // Drops the key's places; false when it has none.
    bool RemoveReserved(const T* key) { return FillReserved(key, nullptr, 0); }

    // Appends the object; false for null, an object listed already or when memory is refused.
    bool Add(T* object) {
        if (object == nullptr) {
            return false;
        }
        const std::size_t slot = slots.size();
        if (index.Insert(object, static_cast<std::int64_t>(slot)) != NZynPointerSlotMap::InsertResult::Added) {
            return false;
        }
        if (!slots.Append(object, 1)) {
            index.Erase(object);
            return false;
        }
        return true;
    }

    // Takes the object out, keeping the others' order; false when it is not listed.
    bool Remove(const T* object) {
        std::int64_t found = object != nullptr && !IsReserved(object) ? index.Find(object) : -1;
        if (found < 0) {
            return false;
        }
        index.Erase(object);
        NoteCleared(static_cast<std::size_t>(found));
        Settle();
        return true;
    }

    // The i-th object in creation order; null outside 0 .. count - 1. Holes are skipped from the place of
    // the last read, so reading the neighbours of a removed object costs no pass over the list; reads that
    // walk further than the list is long close the holes first.
    T* Get(int i) {
        if (i < 0 || i >= GetCount()) {
            return nullptr;
        }
        const std::size_t wanted = static_cast<std::size_t>(i);
        if (holes == 0 || first + wanted < firstHole) {
            return slots[first + wanted];
        }
        std::size_t slot = cursorSlot;
        std::size_t live = cursorLive;
        std::size_t steps = 0;
        while (slots[slot] == nullptr) {
            ++slot;
            ++steps;
        }
        while (live < wanted) {
            do {
                ++slot;
                ++steps;
            } while (slots[slot] == nullptr);
            ++live;
        }
        while (live > wanted) {
            do {
                --slot;
                ++steps;
            } while (slots[slot] == nullptr);
            --live;
        }
        cursorSlot = slot;
        cursorLive = live;
        walked += steps;
        T* object = slots[slot];
        if (walked > static_cast<std::size_t>(GetCount()) + 64) {
            Compact();
        }
        return object;
    }

    // The first object, taken out of the list; null when empty. Reserved runs before it are dropped.
    T* TakeFirst() {
        T* object = Get(0);
        while (object != nullptr && IsReserved(object)) {
            RemoveReserved(object);
            object = Get(0);
        }
        Remove(object);
        return object;
    }

    // A number that orders listed objects by creation; -1 when not listed.
    std::int64_t GetOrder(const T* object) const { return object != nullptr ? index.Find(object) : -1; }

    // The two lists exchange their objects and places.
    void Swap(NZynOrderedList& other) noexcept {
        slots.Swap(other.slots);
        index.Swap(other.index);
        std::swap(reservedExtra, other.reservedExtra);
        std::swap(first, other.first);
        std::swap(holes, other.holes);
        std::swap(firstHole, other.firstHole);
        std::swap(cursorSlot, other.cursorSlot);
        std::swap(cursorLive, other.cursorLive);
        std::swap(walked, other.walked);
    }
    // The listed object's place goes to the replacement, which is not listed; false when the object is not
    // listed. Allocates nothing: the index loses an entry before it takes one, and it is never more than
    // three quarters full, so it does not grow.
    bool ReplaceInPlace(const T* object, T* replacement) noexcept {
        const std::int64_t slot = object != nullptr && replacement != nullptr && index.Find(replacement) < 0
                                      ? index.Find(object)
                                      : -1;
        if (slot < 0) {
            return false;
        }
        slots[static_cast<std::size_t>(slot)] = replacement;
        index.Erase(object);
        index.Set(replacement, slot);
        return true;
    }
    // Calls visit on every listed object in list order (reserved places are passed over); the list must not
    // change meanwhile.
    template <class Visit> void ForEach(Visit visit) const {
        for (std::size_t i = first; i < slots.size(); ++i) {
            if (slots[i] != nullptr && !IsReserved(slots[i])) {
                visit(slots[i]);
            }
        }
    }

    // Forgets every object (they are not deleted) and gives the memory back.
    void Clear() {
        slots.Release();
        index.Clear();
        reservedExtra = 0;
        first = 0;
        ResetHoles();
    }

private:
    // Empties a place and keeps the count of holes and the read place in step; Settle follows.
    void NoteCleared(std::size_t slot) {
        slots[slot] = nullptr;
        if (slot < cursorSlot) {
            --cursorLive;
        }
        if (slot == first) {
            while (first < slots.size() && slots[first] == nullptr) {
                ++first;
            }
        } else if (slot + 1 < slots.size()) {
            ++holes;
            if (slot < firstHole) {
                firstHole = slot;
            }
        }
    }
    // After places were emptied: holes that the ends reach go, and many holes are closed.
    void Settle() {
        // Holes that the ends reach are gone.
        while (slots.size() > first && slots.back() == nullptr) {
            slots.pop_back();
        }
        if (first >= slots.size()) {
            slots.clear();
            first = 0;
            ResetHoles();
        } else if (holes > 0 && firstHole >= slots.size()) {
            // Every hole was at the end.
            ResetHoles();
        } else if (holes * 2 > slots.size() - first || (first > 32 && first * 2 > slots.size())) {
            Compact();
        }
        if (cursorSlot < first || cursorSlot >= slots.size()) {
            cursorSlot = first;
            cursorLive = 0;
        }
    }

    static constexpr std::size_t NoHole = static_cast<std::size_t>(-1);

    void ResetHoles() {
        holes = 0;
        firstHole = NoHole;
        cursorSlot = first;
        cursorLive = 0;
        walked = 0;
    }

    // Closes every hole in one pass; slots keep their relative order.
    void Compact() {
        std::size_t out = 0;
        for (std::size_t i = first; i < slots.size(); ++i) {
            if (slots[i] != nullptr) {
                slots[out] = slots[i];
                // A reserved run is listed at its first place.
                if (!IsReserved(slots[out]) || out == 0 || slots[out - 1] != slots[out]) {
                    index.Set(slots[out], static_cast<std::int64_t>(out));
                }
                ++out;
            }
        }
        slots.Shrink(out);
        first = 0;
        ResetHoles();
    }

    NZynSlotArray<T> slots;
    NZynPointerSlotMap index;
    // Reserved places beyond the one index entry of each run.
    std::size_t reservedExtra = 0;
    std::size_t first = 0;
    std::size_t holes = 0;
    // Holes lie at or after firstHole only.
    std::size_t firstHole = NoHole;
    // The last read place: the number of objects before cursorSlot (from first on).
    std::size_t cursorSlot = 0;
    std::size_t cursorLive = 0;
    // Slots stepped over since the last compaction.
    std::size_t walked = 0;
};

}  // namespace zyn
