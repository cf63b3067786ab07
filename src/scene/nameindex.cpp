// The full-name index of the manager's named-object lists: a probe table (linear probing, deletion by
// backward shift) over dense entries in filing order, names in one arena; both are rebuilt without the gone
// names when those outnumber the live ones.
#include "scene/nameindex.h"

#include "foundation/memoryrefusal.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace zyn {

std::uint64_t NZynNameIndex::HashOf(std::string_view name) {
    // Eight bytes a step, each step mixed with a multiply, then a final mix so that the low bits that pick
    // the entry depend on every byte.
    constexpr std::uint64_t multiplier = 0xff51afd7ed558ccdULL;
    // The length goes into the seed because the last bytes are padded with zeros to a full word:
    // "a" and "a" followed by a zero byte give the same word and differ here alone.
    std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ (name.size() * multiplier);
    const char* bytes = name.data();
    std::size_t left = name.size();
    while (left >= 8) {
        std::uint64_t word;
        // The copy reads a word from an address of any alignment. Its value follows the machine's
        // byte order, so hashes are not comparable between platforms.
        std::memcpy(&word, bytes, 8);
        h = (h ^ word) * multiplier;
        h ^= h >> 29;
        bytes += 8;
        left -= 8;
    }
    if (left > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes, left);
        h = (h ^ word) * multiplier;
        h ^= h >> 29;
    }
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ULL;
    h ^= h >> 32;
    return h;
}

// Answers the position in the slot table, not the entry number, or -1. The probe ends at the first
// empty slot, so it relies on the table never being full; Insert keeps at least half of it empty.
std::int64_t NZynNameIndex::Locate(std::string_view name, std::uint64_t hash) const {
    if (slots.empty()) {
        return -1;
    }
    const std::uint32_t tag = TagOf(hash);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots[i];
        if (slot.entry == NoEntry) {
            return -1;
        }
        // The tag, held in the slot itself, rules out most other names without touching their
        // entries; names may share a tag, so the full hash and then the text decide.
        if (slot.tag == tag) {
            const Entry& entry = entries[slot.entry];
            if (entry.hash == hash && NameAt(entry, name)) {
                return static_cast<std::int64_t>(i);
            }
        }
    }
}

NZynNamedObject* NZynNameIndex::Find(std::string_view name, int occurrence) const {
    const std::int64_t found = Locate(name, HashOf(name));
    if (found < 0 || occurrence < 0) {
        return nullptr;
    }
    const Entry& entry = entries[slots[static_cast<std::size_t>(found)].entry];
    // Without a list the entry has a single object, which is occurrence 0; otherwise the
    // occurrence indexes the list, which Insert keeps sorted by order().
    if (entry.all == nullptr) {
        return occurrence == 0 ? entry.first : nullptr;
    }
    return static_cast<std::size_t>(occurrence) < entry.all->size() ? (*entry.all)[occurrence] : nullptr;
}

// Takes the first free slot from the hash's home onwards. It does not look for an equal name or a
// full table: the caller has settled both.
void NZynNameIndex::PlaceSlot(std::uint64_t hash, std::uint32_t entry) {
    std::size_t i = hash & mask;
    while (slots[i].entry != NoEntry) {
        i = (i + 1) & mask;
    }
    slots[i] = Slot{TagOf(hash), entry};
}

// Keeps the size a power of two, at least 64, so that mask can stand in for a modulo: 33 names to
// hold need 66 slots and get 128.
bool NZynNameIndex::Rebuild(std::size_t liveToHold) {
    std::size_t size = 64;
    while (size < liveToHold * 2) {
        size *= 2;
    }
    std::vector<Slot> newSlots;
    std::vector<Entry> newEntries;
    std::vector<char> newKeys;
    // Everything is allocated before the index is touched, so a refusal leaves it usable as it
    // was. The copying below stays within the reserved room and cannot throw.
    try {
        newSlots.assign(size, Slot{0, NoEntry});
        newEntries.reserve(size / 2);
        std::size_t keyBytes = 0;
        for (const Entry& entry : entries) {
            keyBytes += entry.first != nullptr ? entry.keyLength : 0;
        }
        newKeys.reserve(keyBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (const Entry& entry : entries) {
        if (entry.first == nullptr) {
            continue;
        }
        // The entry's object list moves along by pointer; only the place of its name in the arena
        // changes.
        Entry moved = entry;
        moved.keyOffset = static_cast<std::uint32_t>(newKeys.size());
        newKeys.insert(newKeys.end(), keys.begin() + entry.keyOffset,
                       keys.begin() + entry.keyOffset + entry.keyLength);
        newEntries.push_back(moved);
    }
    slots.swap(newSlots);
    entries.swap(newEntries);
    keys.swap(newKeys);
    mask = size - 1;
    // Dropping gone entries renumbers the rest, so every slot is placed afresh, from the stored
    // hashes without reading the names.
    for (std::size_t e = 0; e < entries.size(); ++e) {
        PlaceSlot(entries[e].hash, static_cast<std::uint32_t>(e));
    }
    return true;
}

bool NZynNameIndex::Insert(NZynNamedObject* object, std::string_view name) {
    if (object == nullptr || name.size() > 0x7FFFFFFFu) {
        return false;
    }
    const std::uint64_t hash = HashOf(name);
    const std::int64_t found = Locate(name, hash);
    try {
        if (found >= 0) {
            Entry& entry = entries[slots[static_cast<std::size_t>(found)].entry];
            if (entry.all == nullptr) {
                entry.all = new std::vector<NZynNamedObject*>{entry.first};
            }
            std::vector<NZynNamedObject*>& objects = *entry.all;
            const std::int64_t place = order(object);
            // The upper bound puts an object after those with an equal place, and first is then
            // refreshed so that it stays the front of the list.
            auto at = std::upper_bound(
                objects.begin(), objects.end(), place,
                [this](std::int64_t value, const NZynNamedObject* other) { return value < order(other); });
            objects.insert(at, object);
            entry.first = objects.front();
            return true;
        }
        // Room for one more entry with the probe table at most half full; gone entries are dropped then.
        if ((entries.size() + 1) * 2 > slots.size() && !Rebuild(live + 1)) {
            NoteMemoryRefusal();
            return false;
        }
        // Offsets and entry numbers are held in 32 bits, and NoEntry marks an empty slot, so it
        // cannot serve as an entry number.
        if (keys.size() + name.size() > 0xFFFFFFFFu || entries.size() >= NoEntry) {
            return false;
        }
        const std::size_t offset = keys.size();
        keys.insert(keys.end(), name.begin(), name.end());
        entries.push_back(Entry{hash, static_cast<std::uint32_t>(offset),
                                static_cast<std::uint32_t>(name.size()), object, nullptr});
    } catch (const std::bad_alloc&) {
        // The object is left out of its name's finds: noted, as every part memory refused.
        NoteMemoryRefusal();
        return false;
    }
    PlaceSlot(hash, static_cast<std::uint32_t>(entries.size() - 1));
    ++live;
    return true;
}

void NZynNameIndex::EraseSlot(std::size_t index) {
    std::size_t gap = index;
    // Closes the gap instead of leaving a marker, since an empty slot would end Locate's probe too
    // early. An occupant moves back only if its home is not past the gap: with the gap at 5, one
    // at 6 with home 5 moves (1 >= 1), one with home 6 stays (0 < 1). Masking the distances keeps
    // this right across the table's end.
    for (std::size_t j = (gap + 1) & mask; slots[j].entry != NoEntry; j = (j + 1) & mask) {
        const std::size_t home = entries[slots[j].entry].hash & mask;
        if (((j - home) & mask) >= ((j - gap) & mask)) {
            slots[gap] = slots[j];
            gap = j;
        }
    }
    slots[gap] = Slot{0, NoEntry};
}

// The name must be the one the object was filed under, so this has to run before the object is
// renamed.
bool NZynNameIndex::Remove(NZynNamedObject* object, std::string_view name) {
    const std::int64_t found = Locate(name, HashOf(name));
    if (found < 0) {
        return false;
    }
    const std::size_t slot = static_cast<std::size_t>(found);
    Entry& entry = entries[slots[slot].entry];
    if (entry.all != nullptr) {
        auto at = std::find(entry.all->begin(), entry.all->end(), object);
        if (at == entry.all->end()) {
            return false;
        }
        entry.all->erase(at);
        entry.first = entry.all->front();
        if (entry.all->size() == 1) {
            delete entry.all;
            entry.all = nullptr;
        }
        return true;
    }
    if (entry.first != object) {
        return false;
    }
    // The null marks the entry as gone; it and its name's bytes stay until the next Rebuild or
    // Clear, so other entries keep their numbers.
    entry.first = nullptr;
    EraseSlot(slot);
    --live;
    if (live == 0) {
        Clear();
    } else if (entries.size() > 2 * live + 64) {
        // Most entries are gone: keep the memory in step with the live names.
        Rebuild(live);
    }
    return true;
}

void NZynNameIndex::Clear() {
    for (Entry& entry : entries) {
        delete entry.all;
    }
    // Swapping with an empty vector gives the memory back, which clear() need not do; Locate takes
    // the empty table as holding no names.
    std::vector<Slot>().swap(slots);
    std::vector<Entry>().swap(entries);
    std::vector<char>().swap(keys);
    mask = 0;
    live = 0;
}

}  // namespace zyn
