// The full-name index of the manager's named-object lists: open addressing with linear probing over one
// array, deletion by backward shift, names in one arena compacted when half of it is dead.
#include "scene/nameindex.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

std::uint64_t NZynNameIndex::HashOf(std::string_view name) {
    // FNV-1a, then a final mix so that the low bits that pick the entry depend on every byte.
    std::uint64_t h = 1469598103934665603ULL;
    for (char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ULL;
    h ^= h >> 32;
    return h;
}

std::int64_t NZynNameIndex::Locate(std::string_view name, std::uint64_t hash) const {
    if (entries.empty()) {
        return -1;
    }
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Entry& entry = entries[i];
        if (entry.first == nullptr) {
            return -1;
        }
        if (entry.hash == hash && entry.keyLength == name.size() &&
            std::memcmp(keys.data() + entry.keyOffset, name.data(), name.size()) == 0) {
            return static_cast<std::int64_t>(i);
        }
    }
}

NZynNamedObject* NZynNameIndex::Find(std::string_view name, int occurrence) const {
    const std::int64_t index = Locate(name, HashOf(name));
    if (index < 0 || occurrence < 0) {
        return nullptr;
    }
    const Entry& entry = entries[static_cast<std::size_t>(index)];
    if (entry.all == nullptr) {
        return occurrence == 0 ? entry.first : nullptr;
    }
    return static_cast<std::size_t>(occurrence) < entry.all->size() ? (*entry.all)[occurrence] : nullptr;
}

bool NZynNameIndex::Grow() {
    const std::size_t size = entries.empty() ? 64 : entries.size() * 2;
    std::vector<Entry> old;
    old.swap(entries);
    try {
        entries.assign(size, Entry{0, 0, 0, nullptr, nullptr});
    } catch (const std::bad_alloc&) {
        entries.swap(old);
        return false;
    }
    mask = size - 1;
    for (const Entry& entry : old) {
        if (entry.first != nullptr) {
            std::size_t i = entry.hash & mask;
            while (entries[i].first != nullptr) {
                i = (i + 1) & mask;
            }
            entries[i] = entry;
        }
    }
    return true;
}

bool NZynNameIndex::Insert(NZynNamedObject* object, std::string_view name) {
    if (object == nullptr || name.size() > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    const std::uint64_t hash = HashOf(name);
    const std::int64_t found = Locate(name, hash);
    try {
        if (found >= 0) {
            Entry& entry = entries[static_cast<std::size_t>(found)];
            if (entry.all == nullptr) {
                entry.all = new std::vector<NZynNamedObject*>{entry.first};
            }
            std::vector<NZynNamedObject*>& objects = *entry.all;
            const std::int64_t place = order(object);
            auto at = std::upper_bound(
                objects.begin(), objects.end(), place,
                [this](std::int64_t value, const NZynNamedObject* other) { return value < order(other); });
            objects.insert(at, object);
            entry.first = objects.front();
            return true;
        }
        if ((used + 1) * 2 > entries.size() && !Grow()) {
            return false;
        }
        if (keys.size() + name.size() > std::numeric_limits<std::uint32_t>::max()) {
            CompactKeys();
            if (keys.size() + name.size() > std::numeric_limits<std::uint32_t>::max()) {
                return false;
            }
        }
        const std::size_t offset = keys.size();
        keys.insert(keys.end(), name.begin(), name.end());
        std::size_t i = hash & mask;
        while (entries[i].first != nullptr) {
            i = (i + 1) & mask;
        }
        entries[i] = Entry{hash, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(name.size()),
                           object, nullptr};
        ++used;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void NZynNameIndex::EraseEntry(std::size_t index) {
    deadKeyBytes += entries[index].keyLength;
    delete entries[index].all;
    std::size_t gap = index;
    for (std::size_t j = (gap + 1) & mask; entries[j].first != nullptr; j = (j + 1) & mask) {
        const std::size_t home = entries[j].hash & mask;
        if (((j - home) & mask) >= ((j - gap) & mask)) {
            entries[gap] = entries[j];
            gap = j;
        }
    }
    entries[gap] = Entry{0, 0, 0, nullptr, nullptr};
    --used;
    if (used == 0) {
        keys.clear();
        deadKeyBytes = 0;
    } else if (deadKeyBytes * 2 > keys.size()) {
        CompactKeys();
    }
}

bool NZynNameIndex::Remove(NZynNamedObject* object, std::string_view name) {
    const std::int64_t found = Locate(name, HashOf(name));
    if (found < 0) {
        return false;
    }
    const std::size_t index = static_cast<std::size_t>(found);
    Entry& entry = entries[index];
    if (entry.all == nullptr) {
        if (entry.first != object) {
            return false;
        }
        EraseEntry(index);
        return true;
    }
    auto at = std::find(entry.all->begin(), entry.all->end(), object);
    if (at == entry.all->end()) {
        return false;
    }
    entry.all->erase(at);
    if (entry.all->size() == 1) {
        entry.first = entry.all->front();
        delete entry.all;
        entry.all = nullptr;
    } else {
        entry.first = entry.all->front();
    }
    return true;
}

void NZynNameIndex::CompactKeys() {
    std::vector<char> packed;
    try {
        packed.reserve(keys.size() - deadKeyBytes);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (Entry& entry : entries) {
        if (entry.first != nullptr) {
            const std::size_t offset = packed.size();
            packed.insert(packed.end(), keys.begin() + entry.keyOffset,
                          keys.begin() + entry.keyOffset + entry.keyLength);
            entry.keyOffset = static_cast<std::uint32_t>(offset);
        }
    }
    keys.swap(packed);
    deadKeyBytes = 0;
}

void NZynNameIndex::Clear() {
    for (Entry& entry : entries) {
        delete entry.all;
    }
    std::vector<Entry>().swap(entries);
    std::vector<char>().swap(keys);
    used = 0;
    mask = 0;
    deadKeyBytes = 0;
}
