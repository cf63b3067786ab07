// PointIdIndex: arithmetic look-ups while the ids form a progression, an open-addressing table after.
#include "plugin/pointidindex.h"

#include <bit>
#include <limits>
#include <new>

namespace zyn {

namespace {

constexpr size_t PointTableFirstSize = 64;
// Fibonacci hashing: the top bits of the product spread ids that differ only in their low bits.
constexpr uintptr_t PointHashFactor = uintptr_t(0x9E3779B97F4A7C15ull);
constexpr int PointIdBits = std::numeric_limits<uintptr_t>::digits;

} // namespace

void PointIdIndex::Clear() {
    progression = true;
    first = 0;
    step = 1;
    stepShift = 0;
    stepMask = 0;
    count = 0;
    // The table holds ids only after a progression broke; it is made again at the size the next mesh needs.
    std::vector<Slot>().swap(slots);
}

bool PointIdIndex::Add(LwPointId id) {
    const uintptr_t value = uintptr_t(id);
    if (progression) {
        if (count == 0) {
            first = value;
            ++count;
            return true;
        }
        if (count == 1 && value > first) {
            step = value - first;
            stepShift = std::has_single_bit(step) ? std::countr_zero(step) : -1;
            stepMask = step - 1;
            ++count;
            return true;
        }
        // The next id of the progression, when it does not run past the end of the address range.
        const uintptr_t last = first + uintptr_t(count - 1) * step;
        if (count > 1 && value > last && value - last == step) {
            ++count;
            return true;
        }
        if (!leaveProgression()) {
            return false;
        }
    }
    if (!insertInTable(value, count)) {
        return false;
    }
    ++count;
    return true;
}

bool PointIdIndex::leaveProgression() {
    // Room for the ids so far and as many again before the first growth.
    if (!growTable(std::bit_ceil(size_t(count) * 4 > PointTableFirstSize ? size_t(count) * 4
                                                                         : PointTableFirstSize))) {
        return false;
    }
    progression = false;
    for (int position = 0; position < count; ++position) {
        insertInTable(first + uintptr_t(position) * step, position);
    }
    return true;
}

size_t PointIdIndex::slotOf(uintptr_t id) const {
    return size_t((id * PointHashFactor) >> shift);
}

int PointIdIndex::findInTable(uintptr_t id) const {
    if (slots.empty()) {
        return -1;
    }
    const size_t mask = slots.size() - 1;
    for (size_t at = slotOf(id);; at = (at + 1) & mask) {
        const Slot& slot = slots[at];
        if (slot.position < 0) {
            return -1;
        }
        if (slot.id == id) {
            return slot.position;
        }
    }
}

bool PointIdIndex::insertInTable(uintptr_t id, int position) {
    // count holds every position so far, so it bounds the ids in the table.
    if ((size_t(count) + 1) * 2 > slots.size() &&
        !growTable(slots.empty() ? PointTableFirstSize : slots.size() * 2)) {
        return false;
    }
    const size_t mask = slots.size() - 1;
    for (size_t at = slotOf(id);; at = (at + 1) & mask) {
        Slot& slot = slots[at];
        if (slot.position < 0) {
            slot = Slot{id, position};
            return true;
        }
        if (slot.id == id) {
            return true; // the first position stays
        }
    }
}

bool PointIdIndex::growTable(size_t slotCount) {
    if (slotCount <= slots.size()) {
        return true;
    }
    std::vector<Slot> grown;
    try {
        grown.assign(slotCount, Slot{0, -1});
    } catch (const std::bad_alloc&) {
        return false;
    }
    grown.swap(slots);
    shift = PointIdBits - std::countr_zero(slots.size());
    const size_t mask = slots.size() - 1;
    for (const Slot& old : grown) {
        if (old.position < 0) {
            continue;
        }
        size_t at = slotOf(old.id);
        while (slots[at].position >= 0) {
            at = (at + 1) & mask;
        }
        slots[at] = old;
    }
    return true;
}

} // namespace zyn
