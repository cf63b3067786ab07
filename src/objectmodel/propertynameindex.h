// NPropertyNameIndex: the owned properties of an object found by name in constant time. It keeps, for each
// name, the first property of the list that has it, and the set of properties indexed; the object indexes
// its list in order and starts again after a removal or the renaming of an indexed property.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyn {

class NProperty;

class NPropertyNameIndex {
public:
    NPropertyNameIndex() = default;
    NPropertyNameIndex(const NPropertyNameIndex&) = delete;
    NPropertyNameIndex& operator=(const NPropertyNameIndex&) = delete;
    ~NPropertyNameIndex();

    // Empties the index for a list of about count properties; false (and the index unusable) when memory is
    // short.
    bool Reset(int count);
    // Indexes a property under its current name unless an earlier one has that name; false when memory is
    // short (the index is then unusable until Reset).
    bool Add(NProperty* property);
    // The first indexed property named name; null when none.
    NProperty* Find(const char* name) const;
    // Whether the property was indexed (under any name).
    bool Holds(const NProperty* property) const;

    // The properties of the list indexed so far: the first indexedCount of them.
    int indexedCount = 0;
    // Set by a change that the index cannot follow; the object makes it again before the next search.
    bool stale = true;
    // The process-wide count of raw renames when the index was made (see GetPropertyNameEpoch).
    std::uint64_t epoch = 0;

private:
    bool Grow();

    // By name: the first property of each name. By pointer: every property indexed. Both have mask + 1
    // slots and stay at most half full.
    NProperty** slots = nullptr;
    const NProperty** members = nullptr;
    std::size_t mask = 0;
    std::size_t memberCount = 0;
};

}  // namespace zyn
