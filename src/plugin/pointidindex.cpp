// PointIdIndex: arithmetic look-ups while the ids form a progression, an open-addressing table after.
// PointIdList: the ids by position, a progression until one breaks it.
#include "plugin/pointidindex.h"

#include <bit>
#include <limits>
#include <new>

#include <sys/mman.h>

namespace zyn {

namespace {

constexpr size_t PointTableFirstSize = 64;
// Fibonacci hashing: the top bits of the product spread ids that differ only in their low bits.
constexpr uintptr_t PointHashFactor = uintptr_t(0x9E3779B97F4A7C15ull);
constexpr int PointIdBits = std::numeric_limits<uintptr_t>::digits;

// Asks for huge pages over the whole 2 MiB pages inside a large list, so that filling it faults its memory in
// two megabytes at a time instead of four kilobytes (a fault costs tens of microseconds on some machines).
// Only a hint: without them nothing changes.
template <class T> void adviseHugePages(std::vector<T>& list) {
    constexpr uintptr_t hugePage = uintptr_t(2) << 20;
    const size_t bytes = list.capacity() * sizeof(T);
    if (bytes < 2 * hugePage) {
        return;
    }
    const uintptr_t at = reinterpret_cast<uintptr_t>(list.data());
    const uintptr_t begin = (at + hugePage - 1) & ~(hugePage - 1);
    const uintptr_t end = (at + bytes) & ~(hugePage - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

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

void PointIdList::clear() {
    first = 0;
    step = 0;
    count = 0;
    expected = 0;
    listed = false;
    std::vector<LwPointId>().swap(list);
}

bool PointIdList::push_back(LwPointId id) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(id);
    if (!listed) {
        // Unsigned arithmetic wraps, so any two ids start a progression that gives them back exactly.
        if (count == 0) {
            first = value;
        } else if (count == 1) {
            step = value - first;
        } else if (value != first + uintptr_t(count) * step && !writeOut()) {
            return false;
        }
        if (!listed) {
            ++count;
            return true;
        }
    }
    try {
        list.push_back(id);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ++count;
    return true;
}

bool PointIdList::writeOut() {
    try {
        list.reserve(expected > count ? expected : count + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    adviseHugePages(list);
    for (size_t position = 0; position < count; ++position) {
        list.push_back(reinterpret_cast<LwPointId>(first + uintptr_t(position) * step));
    }
    listed = true;
    return true;
}

} // namespace zyn
