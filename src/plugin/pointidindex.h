// PointIdIndex: the position of each host point id in the order the points were scanned, for the mesh
// export, which looks one up for every polygon vertex. Hosts hand out point ids in a regular pattern (most
// often one id after another at a fixed distance); while the scanned ids follow such a progression a look-up
// is arithmetic, and the first id that breaks it moves every id into an open-addressing hash table.
// PointIdList answers the other way, the id at a position, and holds no id while they follow a progression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/hostapi.h"

namespace zyn {

class PointIdIndex {
public:
    // Forgets every id and releases the table.
    void Clear();
    // Appends an id at the next position; an id seen before keeps its first position. False when memory is
    // refused (the id is then not indexed).
    bool Add(LwPointId id);
    // The first position of an id, or -1 when it was never added.
    int Find(LwPointId id) const {
        if (progression) {
            const uintptr_t offset = uintptr_t(id) - first;
            // The distance to the first id in steps, when it is a whole number of steps below the count.
            if (stepShift >= 0) {
                const uintptr_t position = offset >> stepShift;
                return (offset & stepMask) == 0 && position < uintptr_t(count) ? int(position) : -1;
            }
            const uintptr_t position = offset / step;
            return position * step == offset && position < uintptr_t(count) ? int(position) : -1;
        }
        return findInTable(uintptr_t(id));
    }
    int Count() const { return count; }
    // Whether look-ups are still arithmetic (for tests and measures).
    bool IsProgression() const { return progression; }

private:
    struct Slot {
        uintptr_t id;
        int position; // -1: free
    };

    int findInTable(uintptr_t id) const;
    // Puts an id into the table unless it is there; false when the table cannot grow.
    bool insertInTable(uintptr_t id, int position);
    bool growTable(size_t slotCount);
    // Leaves the progression: every id so far goes into the table.
    bool leaveProgression();
    size_t slotOf(uintptr_t id) const;

    bool progression = true;
    // The progression first, first + step, ...; until a second id arrives the step is 1.
    uintptr_t first = 0;
    uintptr_t step = 1;
    int stepShift = 0; // log2 of the step when the step is a power of two, else -1
    uintptr_t stepMask = 0;
    int count = 0;
    std::vector<Slot> slots; // a power of two in size, at most half full
    int shift = 0;           // the id's bits less log2(slots.size()), for the multiplicative hash
};

// The host's point ids of a mesh in scan order (a position is a control-point index). While the ids form a
// progression (first, first + step, ...) only the progression is kept; the first id that breaks it writes the
// ids so far into a list, which then takes every later id.
class PointIdList {
public:
    // Forgets every id and releases the list.
    void clear();
    // The number of ids expected: the room the list is made with if a progression breaks.
    void reserve(size_t count) { expected = count; }
    // Appends an id; false when memory is refused (the id is then not kept).
    bool push_back(LwPointId id);
    size_t size() const { return count; }
    // The ids the list has room for: none while the ids are a progression.
    size_t capacity() const { return list.capacity(); }
    LwPointId operator[](size_t position) const {
        return listed ? list[position] : reinterpret_cast<LwPointId>(first + uintptr_t(position) * step);
    }
    // Whether the ids are kept as a progression (for tests and measures).
    bool IsProgression() const { return !listed; }

private:
    bool writeOut();

    uintptr_t first = 0;
    uintptr_t step = 0;
    size_t count = 0;
    size_t expected = 0;
    bool listed = false;
    std::vector<LwPointId> list;
};

} // namespace zyn
