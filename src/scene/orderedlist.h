// NZynOrderedList: the list kind of the object manager. Objects stay in creation order; a pointer index finds
// an object's place at once, so removal is amortised constant time, and the i-th object is read in constant
// time. Removed objects leave a hole that a later index read or a growing share of holes closes in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

// Open-addressing map from an object pointer to its slot in the list (linear probing, deletion by backward
// shift, so no tombstones build up).
class NZynPointerSlotMap {
public:
    // The slot of the key, or -1.
    std::int64_t Find(const void* key) const {
        if (entries.empty()) {
            return -1;
        }
        for (std::size_t i = Home(key);; i = (i + 1) & mask) {
            if (entries[i].key == key) {
                return entries[i].slot;
            }
            if (entries[i].key == nullptr) {
                return -1;
            }
        }
    }
    // False when memory is refused; an existing key gets the new slot.
    bool Set(const void* key, std::int64_t slot) {
        if ((used + 1) * 2 > entries.size() && !Grow()) {
            return false;
        }
        std::size_t i = Home(key);
        while (entries[i].key != nullptr && entries[i].key != key) {
            i = (i + 1) & mask;
        }
        if (entries[i].key == nullptr) {
            ++used;
        }
        entries[i] = {key, slot};
        return true;
    }
    bool Erase(const void* key) {
        if (entries.empty()) {
            return false;
        }
        std::size_t i = Home(key);
        while (entries[i].key != key) {
            if (entries[i].key == nullptr) {
                return false;
            }
            i = (i + 1) & mask;
        }
        // Backward shift: later entries of the probe run move into the gap when their home allows it.
        std::size_t gap = i;
        for (std::size_t j = (gap + 1) & mask; entries[j].key != nullptr; j = (j + 1) & mask) {
            std::size_t home = Home(entries[j].key);
            if (((j - home) & mask) >= ((j - gap) & mask)) {
                entries[gap] = entries[j];
                gap = j;
            }
        }
        entries[gap] = {nullptr, 0};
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

private:
    struct Entry {
        const void* key;
        std::int64_t slot;
    };

    std::size_t Home(const void* key) const {
        std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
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
            entries.assign(size, Entry{nullptr, 0});
        } catch (const std::bad_alloc&) {
            entries.swap(old);
            return false;
        }
        mask = size - 1;
        used = 0;
        for (const Entry& entry : old) {
            if (entry.key != nullptr) {
                std::size_t i = Home(entry.key);
                while (entries[i].key != nullptr) {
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

template <class T> class NZynOrderedList {
public:
    NZynOrderedList() = default;
    NZynOrderedList(const NZynOrderedList&) = delete;
    NZynOrderedList& operator=(const NZynOrderedList&) = delete;

    int GetCount() const { return static_cast<int>(index.GetCount()); }
    bool IsEmpty() const { return index.GetCount() == 0; }
    bool Contains(const T* object) const { return object != nullptr && index.Find(object) >= 0; }

    // Appends the object; false for null, an object listed already or when memory is refused.
    bool Add(T* object) {
        if (object == nullptr || index.Find(object) >= 0) {
            return false;
        }
        try {
            slots.push_back(object);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (!index.Set(object, static_cast<std::int64_t>(slots.size() - 1))) {
            slots.pop_back();
            return false;
        }
        return true;
    }

    // Takes the object out, keeping the others' order; false when it is not listed.
    bool Remove(const T* object) {
        std::int64_t slot = object != nullptr ? index.Find(object) : -1;
        if (slot < 0) {
            return false;
        }
        index.Erase(object);
        slots[static_cast<std::size_t>(slot)] = nullptr;
        if (static_cast<std::size_t>(slot) == first) {
            while (first < slots.size() && slots[first] == nullptr) {
                ++first;
            }
        } else if (static_cast<std::size_t>(slot) + 1 == slots.size()) {
            slots.pop_back();
        } else {
            ++holes;
            if (static_cast<std::size_t>(slot) < firstHole) {
                firstHole = static_cast<std::size_t>(slot);
            }
        }
        // Holes that the ends reach are gone.
        while (!slots.empty() && slots.back() == nullptr && slots.size() > first) {
            slots.pop_back();
            if (holes > 0 && slots.size() <= firstHole) {
                holes = 0;
                firstHole = NoHole;
            }
        }
        if (first >= slots.size()) {
            slots.clear();
            first = 0;
            holes = 0;
            firstHole = NoHole;
        } else if (holes > 0 && holes * 2 > slots.size() - first) {
            Compact();
        }
        return true;
    }

    // The i-th object in creation order; null outside 0 .. count - 1.
    T* Get(int i) {
        if (i < 0 || i >= GetCount()) {
            return nullptr;
        }
        std::size_t slot = first + static_cast<std::size_t>(i);
        if (holes > 0 && slot >= firstHole) {
            Compact();
            slot = first + static_cast<std::size_t>(i);
        }
        return slots[slot];
    }

    // The first object, taken out of the list; null when empty.
    T* TakeFirst() {
        T* object = Get(0);
        Remove(object);
        return object;
    }

    // A number that orders listed objects by creation; -1 when not listed.
    std::int64_t GetOrder(const T* object) const { return object != nullptr ? index.Find(object) : -1; }

    // Forgets every object (they are not deleted) and gives the memory back.
    void Clear() {
        std::vector<T*>().swap(slots);
        index.Clear();
        first = 0;
        holes = 0;
        firstHole = NoHole;
    }

private:
    static constexpr std::size_t NoHole = static_cast<std::size_t>(-1);

    // Closes every hole in one pass; slots keep their relative order.
    void Compact() {
        std::size_t out = 0;
        for (std::size_t i = first; i < slots.size(); ++i) {
            if (slots[i] != nullptr) {
                slots[out] = slots[i];
                index.Set(slots[out], static_cast<std::int64_t>(out));
                ++out;
            }
        }
        slots.resize(out);
        first = 0;
        holes = 0;
        firstHole = NoHole;
    }

    std::vector<T*> slots;
    NZynPointerSlotMap index;
    std::size_t first = 0;
    std::size_t holes = 0;
    std::size_t firstHole = NoHole;
};
