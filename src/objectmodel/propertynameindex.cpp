// NPropertyNameIndex: two open-addressing tables of property pointers, one keyed by the properties' names,
// one by the pointers themselves.
#include "objectmodel/propertynameindex.h"

#include "objectmodel/property.h"

#include <cstring>
#include <functional>
#include <new>
#include <string_view>

namespace zyn {

namespace {
// Finds properties by name or by pointer through linear probing: a hash picks the first slot, and
// the search walks on, wrapping at the mask, until a match or an empty slot. Reset must succeed
// before Add or Find is used. Add enters each property by pointer but only the first of each name
// by name, and calls Grow before the tables pass half full, which guarantees the empty slot that
// ends each walk. Names are read from the properties themselves, so a rename after indexing
// invalidates the name table.
std::size_t HashOf(const char* name) {
    return std::hash<std::string_view>{}(std::string_view(name));
}

std::size_t HashOf(const NProperty* property) {
    const auto bits = reinterpret_cast<std::uintptr_t>(property);
    // The product is taken before the shift; dropping its low 16 bits lets higher address bits
    // reach the masked slot number.
    return static_cast<std::size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull >> 16);
}

template <class T> std::size_t FreeSlot(T* const* table, std::size_t mask, std::size_t at) {
    while (table[at] != nullptr) {
        at = (at + 1) & mask;
    }
    return at;
}
} // namespace

NPropertyNameIndex::~NPropertyNameIndex() {
    delete[] slots;
    delete[] members;
}

bool NPropertyNameIndex::Reset(int count) {
    std::size_t size = 16;
    // Doubling keeps the size a power of two, as the mask requires: a count of 20 goes 16, 32, 64.
    while (size < static_cast<std::size_t>(count) * 2) {
        size *= 2;
    }
    delete[] slots;
    delete[] members;
    slots = new (std::nothrow) NProperty*[size]();
    members = new (std::nothrow) const NProperty*[size]();
    const bool made = slots != nullptr && members != nullptr;
    mask = made ? size - 1 : 0;
    memberCount = 0;
    indexedCount = 0;
    stale = !made;
    epoch = GetPropertyNameEpoch();
    return made;
}

bool NPropertyNameIndex::Grow() {
    const std::size_t size = (mask + 1) * 2;
    auto* grownSlots = new (std::nothrow) NProperty*[size]();
    auto* grownMembers = new (std::nothrow) const NProperty*[size]();
    // The old tables stay in place until both new ones exist.
    if (grownSlots == nullptr || grownMembers == nullptr) {
        delete[] grownSlots;
        delete[] grownMembers;
        return false;
    }
    for (std::size_t i = 0; i <= mask; ++i) {
        if (NProperty* property = slots[i]) {
            // No name comparison is needed, since the old table holds each name once.
            grownSlots[FreeSlot(grownSlots, size - 1, HashOf(property->GetName()) & (size - 1))] = property;
        }
        if (const NProperty* member = members[i]) {
            grownMembers[FreeSlot(grownMembers, size - 1, HashOf(member) & (size - 1))] = member;
        }
    }
    delete[] slots;
    delete[] members;
    slots = grownSlots;
    members = grownMembers;
    mask = size - 1;
    return true;
}

bool NPropertyNameIndex::Add(NProperty* property) {
    // With 16 slots the eighth property still fits (16 > 16 fails); the ninth gives 18 and doubles
    // the tables.
    if (slots == nullptr || ((memberCount + 1) * 2 > mask + 1 && !Grow())) {
        stale = true;
        return false;
    }
    members[FreeSlot(members, mask, HashOf(property) & mask)] = property;
    ++memberCount;
    const char* name = property->GetName();
    std::size_t at = HashOf(name) & mask;
    for (; slots[at] != nullptr; at = (at + 1) & mask) {
        if (std::strcmp(slots[at]->GetName(), name) == 0) {
            // A later property of the same name is a member but not findable by name, and still
            // counts as success.
            return true;
        }
    }
    slots[at] = property;
    return true;
}

NProperty* NPropertyNameIndex::Find(const char* name) const {
    for (std::size_t at = HashOf(name) & mask; slots[at] != nullptr; at = (at + 1) & mask) {
        if (std::strcmp(slots[at]->GetName(), name) == 0) {
            return slots[at];
        }
    }
    return nullptr;
}

bool NPropertyNameIndex::Holds(const NProperty* property) const {
    if (members == nullptr) {
        return false;
    }
    for (std::size_t at = HashOf(property) & mask; members[at] != nullptr; at = (at + 1) & mask) {
        if (members[at] == property) {
            return true;
        }
    }
    return false;
}

}  // namespace zyn
