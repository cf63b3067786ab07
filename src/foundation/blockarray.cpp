// Memory work of the untyped block array: growth by whole blocks over a geometrically growing heap area,
// insertion and removal by byte moves, and the sizing operations with their zero-fill rules.
#include "foundation/blockarray.h"

#include "foundation/memoryrefusal.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sys/mman.h>

namespace zyn {

namespace {

constexpr std::size_t maxSize = SIZE_MAX;
constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
// Areas from this size on are placed on whole huge pages.
constexpr std::size_t LargeArea = 2 * HugePage;

// Asks for huge pages over the whole 2 MiB pages inside a large area, so that the zero-fill of its new part
// faults in two megabytes at a time instead of four kilobytes. Only a hint: without them nothing changes.
void AdviseHugePages(unsigned char* area, std::size_t bytes) {
    if (bytes < 2 * HugePage) {
        return;
    }
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(area) + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(area) + bytes) & ~(HugePage - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

// A new area of at least the given items for an area of LargeArea bytes or more: it starts on a huge-page
// boundary, so that the hint above covers it from its first byte. A last huge page used at least by half is
// taken whole (items grows to what the area holds); a shorter rest stays in four-kilobyte pages rather than
// holding more than a megabyte unused. Null when refused.
unsigned char* NewLargeArea(std::size_t& items, std::size_t size) {
    std::size_t bytes = items * size;
    const std::size_t rest = bytes & (HugePage - 1);
    if (rest >= HugePage / 2 && bytes <= maxSize - HugePage) {
        bytes += HugePage - rest;
    }
    void* area = nullptr;
    if (posix_memalign(&area, HugePage, bytes) != 0) {
        return nullptr;
    }
    items = bytes / size;
    return static_cast<unsigned char*>(area);
}

} // namespace

NBlockArrayBase::NBlockArrayBase(int itemsPerBlock, int itemSize)
    : itemsPerBlock(itemsPerBlock < 1 ? 1 : itemsPerBlock), itemSize(itemSize < 0 ? 0 : itemSize) {}

NBlockArrayBase::NBlockArrayBase(const NBlockArrayBase& other)
    : itemsPerBlock(other.itemsPerBlock), itemSize(other.itemSize) {
    CopyFrom(other);
}

NBlockArrayBase::NBlockArrayBase(NBlockArrayBase&& other) noexcept
    : count(other.count), blockCount(other.blockCount), itemsPerBlock(other.itemsPerBlock),
      itemSize(other.itemSize), data(other.data), physicalItems(other.physicalItems) {
    other.data = nullptr;
    other.count = 0;
    other.blockCount = 0;
    other.physicalItems = 0;
}

NBlockArrayBase& NBlockArrayBase::operator=(const NBlockArrayBase& other) {
    if (this != &other) {
        CopyFrom(other);
    }
    return *this;
}

NBlockArrayBase& NBlockArrayBase::operator=(NBlockArrayBase&& other) noexcept {
    if (this != &other) {
        std::free(data);
        count = std::exchange(other.count, 0);
        blockCount = std::exchange(other.blockCount, 0);
        itemsPerBlock = other.itemsPerBlock;
        itemSize = other.itemSize;
        data = std::exchange(other.data, nullptr);
        physicalItems = std::exchange(other.physicalItems, 0);
    }
    return *this;
}

NBlockArrayBase::~NBlockArrayBase() {
    std::free(data);
}

// Builds the copy in a new area first, so that a refused allocation leaves this array as it was.
bool NBlockArrayBase::CopyFrom(const NBlockArrayBase& other) {
    unsigned char* area = nullptr;
    int blocks = 0;
    std::size_t items = 0;
    if (other.count > 0) {
        blocks = other.BlocksFor(other.count);
        if (blocks < 0) {
            return false;
        }
        items = AreaFor(blocks, static_cast<std::size_t>(other.count));
        std::size_t size = static_cast<std::size_t>(itemSize);
        if (size != 0 && items > maxSize / size) {
            return false;
        }
        area = static_cast<unsigned char*>(std::calloc(items == 0 ? 1 : items, size == 0 ? 1 : size));
        if (area == nullptr) {
            NoteMemoryRefusal();
            return false;
        }
        std::size_t common = itemSize < other.itemSize ? size : static_cast<std::size_t>(other.itemSize);
        if (size == static_cast<std::size_t>(other.itemSize)) {
            std::memcpy(area, other.data, static_cast<std::size_t>(other.count) * size);
        } else {
            for (int i = 0; i < other.count; ++i) {
                std::memcpy(area + static_cast<std::size_t>(i) * size, other.GetItem(i), common);
            }
        }
    }
    std::free(data);
    data = area;
    itemsPerBlock = other.itemsPerBlock;
    count = other.count;
    blockCount = blocks;
    physicalItems = items;
    return true;
}

std::size_t NBlockArrayBase::AreaFor(int blocks, std::size_t items) const {
    // Within the first block the area holds what is in use; past it, whole blocks.
    if (blocks <= 1) {
        return items;
    }
    return static_cast<std::size_t>(blocks) * static_cast<std::size_t>(itemsPerBlock);
}

int NBlockArrayBase::BlocksFor(long long n) const {
    unsigned long long perBlock = static_cast<unsigned long long>(itemsPerBlock);
    unsigned long long blocks = (static_cast<unsigned long long>(n) + perBlock - 1) / perBlock;
    if (blocks == 0) {
        blocks = 1;
    }
    if (blocks * perBlock > static_cast<unsigned long long>(INT_MAX)) {
        return -1;
    }
    return static_cast<int>(blocks);
}

bool NBlockArrayBase::EnsurePhysical(std::size_t items, std::size_t cap) {
    if (items <= physicalItems) {
        return true;
    }
    std::size_t size = itemSize == 0 ? 1 : static_cast<std::size_t>(itemSize);
    std::size_t limit = maxSize / size;
    if (items > limit) {
        return false;
    }
    // A new area starts with the items asked for (most lists of a node hold one or two), however large a
    // block is, and doubles from there.
    std::size_t grown = physicalItems == 0 ? 1 : physicalItems <= limit / 2 ? physicalItems * 2 : limit;
    grown = grown < cap ? grown : cap;
    std::size_t target = grown > items ? grown : items;
    unsigned char* area = nullptr;
    if (target * size >= LargeArea && physicalItems * size < LargeArea) {
        // An area that becomes large moves to whole huge pages of its own: the items are copied over and the
        // old area freed. A large area grows in place or is moved whole by the heap, its pages kept.
        area = NewLargeArea(target, size);
        if (area == nullptr && target > items) {
            target = items;
            area = NewLargeArea(target, size);
        }
        if (area != nullptr && data != nullptr) {
            std::memcpy(area, data, physicalItems * size);
            std::free(data);
        }
    } else {
        area = static_cast<unsigned char*>(std::realloc(data, target * size));
        if (area == nullptr && target > items) {
            target = items;
            area = static_cast<unsigned char*>(std::realloc(data, target * size));
        }
    }
    if (area == nullptr) {
        NoteMemoryRefusal();
        return false;
    }
    data = area;
    AdviseHugePages(data, target * size);
    std::memset(data + physicalItems * size, 0, (target - physicalItems) * size);
    physicalItems = target;
    return true;
}

void NBlockArrayBase::ShrinkPhysical(std::size_t items) {
    if (items >= physicalItems) {
        return;
    }
    std::size_t size = itemSize == 0 ? 1 : static_cast<std::size_t>(itemSize);
    void* area = std::realloc(data, items * size);
    if (area == nullptr) {
        // The larger area stays in use; its bytes beyond the logical area are kept zero.
        ZeroItems(items, physicalItems);
        return;
    }
    data = static_cast<unsigned char*>(area);
    physicalItems = items;
}

void NBlockArrayBase::ZeroItems(std::size_t from, std::size_t to) {
    if (to > from) {
        std::size_t size = static_cast<std::size_t>(itemSize);
        std::memset(data + from * size, 0, (to - from) * size);
    }
}

int NBlockArrayBase::InsertAt(int index, const void* item) {
    if (index > count) {
        index = count;
    }
    std::size_t size = static_cast<std::size_t>(itemSize);
    const unsigned char* source = static_cast<const unsigned char*>(item);
    // An item inside this array's own area must be found again after the area moves.
    bool inside = data != nullptr && source >= data && source < data + physicalItems * size;
    std::size_t offset = inside ? static_cast<std::size_t>(source - data) : 0;
    bool newBlock = count >= blockCount * itemsPerBlock;
    if (newBlock && (blockCount == INT_MAX / itemsPerBlock || (blockCount + 1) > INT_MAX / itemsPerBlock)) {
        return -1;
    }
    int blocks = newBlock ? blockCount + 1 : blockCount;
    if (!EnsurePhysical(AreaFor(blocks, static_cast<std::size_t>(count) + 1))) {
        return -1;
    }
    blockCount = blocks;
    unsigned char* slot = data + static_cast<std::size_t>(index) * size;
    if (index < count) {
        std::memmove(slot + size, slot, static_cast<std::size_t>(count - index) * size);
        if (inside && offset >= static_cast<std::size_t>(index) * size) {
            offset += size;
        }
    }
    if (inside) {
        source = data + offset;
    }
    std::memmove(slot, source, size);
    ++count;
    return index;
}

int NBlockArrayBase::RemoveAt(int index) {
    if (index + 1 < count) {
        std::size_t size = static_cast<std::size_t>(itemSize);
        unsigned char* slot = data + static_cast<std::size_t>(index) * size;
        std::memmove(slot, slot + size, static_cast<std::size_t>(count - index - 1) * size);
    }
    --count;
    return count;
}

void NBlockArrayBase::Clear() {
    std::free(data);
    data = nullptr;
    count = 0;
    blockCount = 0;
    physicalItems = 0;
}

void NBlockArrayBase::Empty() {
    count = 0;
}

int NBlockArrayBase::AddEmpty(int n) {
    if (n == 0) {
        return 0;
    }
    if (n < 0) {
        return -1;
    }
    int blocks = BlocksFor(static_cast<long long>(count) + n);
    if (blocks < 0) {
        return -1;
    }
    std::size_t end = static_cast<std::size_t>(blocks) * static_cast<std::size_t>(itemsPerBlock);
    int spanned = blocks > blockCount ? blocks : blockCount;
    const std::size_t held = physicalItems;
    if (!EnsurePhysical(AreaFor(spanned, static_cast<std::size_t>(count) + static_cast<std::size_t>(n)))) {
        return -1;
    }
    blockCount = spanned;
    // What the growth added is zero already; only the items the area held before may be old ones.
    ZeroItems(static_cast<std::size_t>(count), end < held ? end : held);
    count += n;
    return n;
}

int NBlockArrayBase::SetCount(int n) {
    if (n < 0) {
        return -1;
    }
    if (n > count) {
        return AddEmpty(n - count);
    }
    count = n;
    return n;
}

bool NBlockArrayBase::SetBlocks(int n, int blocks) {
    std::size_t end = static_cast<std::size_t>(blocks) * static_cast<std::size_t>(itemsPerBlock);
    const std::size_t held = physicalItems;
    // Room for the n items (whole blocks past the first), growing geometrically within the blocks.
    if (!EnsurePhysical(AreaFor(blocks, static_cast<std::size_t>(n)), end)) {
        return false;
    }
    if (blocks < blockCount) {
        ShrinkPhysical(end);
    }
    std::size_t used = end < physicalItems ? end : physicalItems;
    if (blocks > blockCount) {
        // What the growth added is zero already.
        ZeroItems(static_cast<std::size_t>(count), used < held ? used : held);
    } else if (n < count) {
        ZeroItems(static_cast<std::size_t>(n), used);
    }
    blockCount = blocks;
    return true;
}

int NBlockArrayBase::Resize(int n) {
    if (n < 0) {
        return -1;
    }
    int blocks = BlocksFor(n);
    if (blocks < 0 || !SetBlocks(n, blocks)) {
        return -1;
    }
    count = n;
    return n;
}

int NBlockArrayBase::Reserve(int n) {
    if (n <= 0) {
        return GetCapacity();
    }
    int blocks = BlocksFor(n);
    if (blocks < 0 || !SetBlocks(n, blocks)) {
        return GetCapacity();
    }
    if (n < count) {
        count = n;
    }
    return GetCapacity();
}

bool NBlockArrayBase::AppendArray(const NBlockArrayBase& other) {
    int added = other.count;
    if (added == 0) {
        return true;
    }
    if (count > INT_MAX - added) {
        return false;
    }
    int blocks = BlocksFor(static_cast<long long>(count) + added);
    if (blocks < 0) {
        return false;
    }
    int spanned = blocks > blockCount ? blocks : blockCount;
    // other may be this array: its area is read only after growing.
    if (!EnsurePhysical(
            AreaFor(spanned, static_cast<std::size_t>(count) + static_cast<std::size_t>(added)))) {
        return false;
    }
    blockCount = spanned;
    std::size_t size = static_cast<std::size_t>(itemSize);
    std::size_t otherSize = static_cast<std::size_t>(other.itemSize);
    unsigned char* target = data + static_cast<std::size_t>(count) * size;
    if (size == otherSize) {
        // memmove: the other array may be this one.
        std::memmove(target, other.data, static_cast<std::size_t>(added) * size);
    } else {
        std::size_t common = size < otherSize ? size : otherSize;
        for (int i = 0; i < added; ++i) {
            unsigned char* slot = target + static_cast<std::size_t>(i) * size;
            std::memmove(slot, other.GetItem(i), common);
            std::memset(slot + common, 0, size - common);
        }
    }
    count += added;
    return true;
}

}  // namespace zyn
