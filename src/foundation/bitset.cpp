// The sparse copy-on-write bit set and the memory pool its tables and segments come from.
#include "foundation/bitset.h"

#include "foundation/memorypool.h"
#include "foundation/nstring.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace zyn {

namespace bitset_storage {

// Table block: this header, then capacity slots, each a segment pointer or null. The pool hands out addresses
// 8 bytes into a malloc'd block, so the slots after the 16-byte header are pointer-aligned.
struct Table {
    std::int32_t reserved;
    std::int32_t capacity;
    // Counts the bit sets that share this table. While it is above 1, the slots are read-only: a
    // writer first takes its own copy through MakeTableUnique.
    std::int32_t references;
    std::int32_t padding;
};

// Segment block: this header, then word count 32-bit words covering the bits from first word x 32 on.
struct Segment {
    // Counted in words, not bits: a first word of 2 puts the segment's first bit at 64.
    std::int32_t firstWord;
    std::int32_t wordCount;
    // Counts the tables that point at this segment, not the sets: two sets sharing one table add
    // only one reference here.
    std::int32_t references;
};

// Slots and words are found by stepping just past these headers, so a changed field would move
// them. The table header must keep its slots aligned for pointers, while a segment's words need
// only 4-byte alignment.
static_assert(sizeof(Table) == 16 && sizeof(Segment) == 12);

} // namespace bitset_storage

namespace {

using bitset_storage::Segment;
using bitset_storage::Table;

// 32 has five trailing zero bits, so the shift is 5: bit 70 lies in word 70 >> 5 = 2, at position
// 70 & 31 = 6.
constexpr int kWordShift = std::countr_zero(32u);
constexpr std::int64_t kWordBits = std::int64_t{1} << kWordShift;
// Segments within this many words of a range are joined with it; a window is at least this wide.
constexpr std::int64_t kSegmentMargin = (256 >> kWordShift) + 1;
// In words, like the margin: 256 bits give a margin of 8 + 1 = 9 words, and 64 bits give a least
// window of 2 + 1 = 3.
constexpr std::int64_t kMinWindow = (64 >> kWordShift) + 1;

constexpr std::uint32_t kPoolMaxBlockSize = 131072;
constexpr int kPoolGranuleShift = 2;
constexpr int kPoolAlignmentExponent = 0;
constexpr std::size_t kPoolCacheLimit = 2097152;

// Guards the two variables below, since sets on different threads may ask for the pool at the same
// time.
std::mutex poolLock;
NMemoryPool* sharedPool = nullptr;
std::uint64_t sharedPoolGeneration = 0;

// The bit sets' pool, made on first need after the memory pools start and made again after a restart; null
// while the pools are down.
NMemoryPool* SharedPool() {
    std::lock_guard<std::mutex> guard(poolLock);
    const std::uint64_t generation = GetMemoryPoolsGeneration();
    // The null test comes first so that a failed creation is tried again at the next call, even
    // though its generation was already recorded.
    if (sharedPool == nullptr || sharedPoolGeneration != generation) {
        sharedPool =
            CreateMemoryPool(kPoolMaxBlockSize, kPoolGranuleShift, kPoolAlignmentExponent, kPoolCacheLimit);
        sharedPoolGeneration = generation;
    }
    return sharedPool;
}

// While the memory pools are down, blocks of the same layout come straight from the heap (a pool that caches
// nothing). Never deleted, so that sets destroyed while the process exits can still use it.
NMemoryPool* HeapPool() {
    static NMemoryPool* const heapPool =
        new (std::nothrow) NMemoryPool(0, kPoolGranuleShift, kPoolAlignmentExponent, 0);
    return heapPool;
}

NMemoryPool* CurrentPool() {
    NMemoryPool* pool = SharedPool();
    return pool != nullptr ? pool : HeapPool();
}

void* AllocateBlock(std::size_t size) {
    NMemoryPool* pool = CurrentPool();
    NDefaultAllocator allocator;
    return pool != nullptr ? pool->Allocate(allocator, size) : nullptr;
}

// A new block holding a copy of size bytes from source; null when the pool refuses it.
void* CopyBlock(const void* source, std::size_t size) {
    void* copy = AllocateBlock(size);
    if (copy != nullptr) {
        std::memcpy(copy, source, size);
    }
    return copy;
}

void* ReallocateBlock(void* block, std::size_t size) {
    NMemoryPool* pool = CurrentPool();
    NDefaultAllocator allocator;
    return pool != nullptr ? pool->Reallocate(allocator, block, size) : nullptr;
}

// The current pool may not be the one that gave the block, for instance when the pools went down
// in between. Both pools are therefore made with the same granule shift and alignment exponent,
// and these must stay equal.
void FreeBlock(void* block) {
    NMemoryPool* pool = CurrentPool();
    NDefaultAllocator allocator;
    if (pool != nullptr) {
        pool->Free(allocator, block);
    } else {
        NMemoryPool::ReturnBlock(allocator, block);
    }
}

// Relaxed order is enough, because the caller reaches the block through a reference that already
// keeps it alive.
void AddReference(std::int32_t& references) {
    std::atomic_ref<std::int32_t>(references).fetch_add(1, std::memory_order_relaxed);
}

// True when the last reference was dropped.
bool DropReference(std::int32_t& references) {
    // fetch_sub returns the value before the subtraction, so 1 means that this was the last
    // reference. The acquire-release order makes the other owners' earlier accesses visible before
    // the caller frees the block.
    return std::atomic_ref<std::int32_t>(references).fetch_sub(1, std::memory_order_acq_rel) == 1;
}

// The acquire load pairs with the release in DropReference: once the count reads 1, former owners
// are done with the block and it may be changed in place.
bool IsShared(std::int32_t& references) {
    return std::atomic_ref<std::int32_t>(references).load(std::memory_order_acquire) > 1;
}

std::size_t TableBytes(std::int64_t capacity) {
    return sizeof(Table) + static_cast<std::size_t>(capacity) * sizeof(Segment*);
}

// A segment of 3 words takes 12 + 3 x 4 = 24 bytes.
std::size_t SegmentBytes(std::int64_t wordCount) {
    return sizeof(Segment) + static_cast<std::size_t>(wordCount) * sizeof(std::uint32_t);
}

Segment** Slots(Table* table) {
    return reinterpret_cast<Segment**>(table + 1);
}

std::uint32_t* Words(Segment* segment) {
    return reinterpret_cast<std::uint32_t*>(segment + 1);
}

// One past the last word, in 64 bits so that neither the sum nor a later multiplication by 32
// overflows.
std::int64_t SegmentEnd(const Segment* segment) {
    return static_cast<std::int64_t>(segment->firstWord) + segment->wordCount;
}

bool Covers(const Segment* segment, std::int64_t first, std::int64_t end) {
    return segment->firstWord <= first && SegmentEnd(segment) >= end;
}

// The fill is a byte repeated through the words, so 0 gives clear bits. The single reference
// belongs to the caller, who must store the segment in a slot or release it.
Segment* NewSegment(std::int64_t firstWord, std::int64_t wordCount, std::uint8_t fill) {
    auto* segment = static_cast<Segment*>(AllocateBlock(SegmentBytes(wordCount)));
    if (segment == nullptr) {
        return nullptr;
    }
    segment->firstWord = static_cast<std::int32_t>(firstWord);
    segment->wordCount = static_cast<std::int32_t>(wordCount);
    segment->references = 1;
    std::memset(Words(segment), fill, static_cast<std::size_t>(wordCount) * sizeof(std::uint32_t));
    return segment;
}

} // namespace

// Copying shares the whole table and costs one reference. The bits are duplicated only when one of
// the sets changes them, first the table and then the touched segment.
NBitSet::NBitSet(const NBitSet& other) : table(other.table), count(other.count) {
    if (table != nullptr) {
        AddReference(table->references);
    }
}

// The reference moves along with the pointer, so no count changes. The source is left as a valid
// empty set whose count is unknown.
NBitSet::NBitSet(NBitSet&& other) noexcept : table(other.table), count(other.count) {
    other.table = nullptr;
    other.count = -1;
}

NBitSet& NBitSet::operator=(const NBitSet& other) {
    // With equal tables, self-assignment included, the reference is already held and only the
    // cached count needs copying.
    if (other.table != table) {
        if (other.table != nullptr) {
            AddReference(other.table->references);
        }
        ReleaseTable(table);
        table = other.table;
    }
    count = other.count;
    return *this;
}

NBitSet& NBitSet::operator=(NBitSet&& other) noexcept {
    if (this != &other) {
        ReleaseTable(table);
        table = other.table;
        count = other.count;
        other.table = nullptr;
        other.count = -1;
    }
    return *this;
}

NBitSet::~NBitSet() {
    ReleaseTable(table);
}

void NBitSet::Clear() {
    count = -1;
    ReleaseTable(table);
    table = nullptr;
}

// A negative count means unknown. The methods that change bits set it to -1, and the next call
// here adds up the words and keeps the result, so repeated calls cost nothing. A total above the
// int range is held at its maximum.
int NBitSet::GetCount() const {
    if (count >= 0) {
        return count;
    }
    std::int64_t total = 0;
    if (table != nullptr) {
        Segment** slots = Slots(table);
        for (int slot = 0; slot < table->capacity; ++slot) {
            if (Segment* segment = slots[slot]) {
                const std::uint32_t* words = Words(segment);
                for (int word = 0; word < segment->wordCount; ++word) {
                    total += std::popcount(words[word]);
                }
            }
        }
    }
    count = static_cast<int>(std::min<std::int64_t>(total, std::numeric_limits<int>::max()));
    return count;
}

// Returns 0 with the position in index, or 1 with index -1 when nothing is found before end, which
// is exclusive. A null wanted accepts set and clear bits alike. The search stops with the last
// segment, so clear bits beyond it are not reported. It relies on the slots being in ascending
// order without overlap.
std::uint8_t NBitSet::FindNext(int* index, const void*, const int* start, const int* end,
                               const bool* wanted) const {
    const bool clearCounts = wanted == nullptr || !*wanted;
    const std::int64_t limit = end != nullptr ? *end : std::numeric_limits<std::int64_t>::max();
    std::int64_t current = start != nullptr && *start > 0 ? *start : 0;
    if (table != nullptr) {
        Segment** slots = Slots(table);
        for (int slot = 0; slot < table->capacity && current < limit; ++slot) {
            Segment* segment = slots[slot];
            if (segment == nullptr || SegmentEnd(segment) * kWordBits <= current) {
                continue;
            }
            const std::int64_t firstBit = segment->firstWord * kWordBits;
            // Bits in the gap before a segment are clear without being stored. They answer a
            // search for clear bits at once; a search for set bits jumps to the segment.
            if (current < firstBit) {
                if (clearCounts) {
                    *index = static_cast<int>(current);
                    return 0;
                }
                current = firstBit;
            }
            const std::int64_t stop = std::min(SegmentEnd(segment) * kWordBits, limit);
            if (current < stop && wanted == nullptr) {
                *index = static_cast<int>(current);
                return 0;
            }
            const std::uint32_t* words = Words(segment);
            while (current < stop) {
                const std::int64_t word = current >> kWordShift;
                std::uint32_t bits = words[word - segment->firstWord];
                if (!*wanted) {
                    bits = ~bits;
                }
                // Drops the bits below the current position: starting at bit 71, the mask is
                // shifted by 7 and hides bits 64 to 70 of word 2. After the first word the
                // position is a multiple of 32 and nothing is hidden.
                bits &= ~std::uint32_t{0} << (current & (kWordBits - 1));
                if (bits != 0) {
                    const std::int64_t found = word * kWordBits + std::countr_zero(bits);
                    if (found < stop) {
                        *index = static_cast<int>(found);
                        return 0;
                    }
                    // A hit at or past stop can only mean that the limit lies inside this segment.
                    // Moving on to the segment's end then ends the outer loop too.
                    break;
                }
                current = (word + 1) * kWordBits;
            }
            current = SegmentEnd(segment) * kWordBits;
        }
    }
    *index = -1;
    return 1;
}

// Cover first provides a segment that holds the word, perhaps by joining neighbours, and returns
// its slot. False means a negative index or refused memory; in both cases no bit has changed.
bool NBitSet::SetBit(int index) {
    if (index < 0) {
        return false;
    }
    const std::int64_t word = index >> kWordShift;
    const int slot = Cover(Range{word, 1});
    if (slot < 0) {
        return false;
    }
    count = -1;
    Segment* segment = Slots(table)[slot];
    const std::uint32_t bit = std::uint32_t{1} << (index & (kWordBits - 1));
    if ((Words(segment)[word - segment->firstWord] & bit) == 0) {
        // The bit is tested before anything is copied, so setting a bit that is already set leaves
        // shared blocks shared. The table must come first: copying it adds a reference to its
        // segments, which is how MakeSegmentUnique learns that it must copy. The slot number stays
        // valid because the copy has the same layout.
        if (!MakeTableUnique() || (segment = MakeSegmentUnique(slot)) == nullptr) {
            return false;
        }
        Words(segment)[word - segment->firstWord] |= bit;
    }
    return true;
}

// A bit outside the segments is already clear, so negative and uncovered indexes succeed without
// work. False means only that memory for a private copy was refused. A segment whose bits all
// become clear stays in the table.
bool NBitSet::ClearBit(int index) {
    if (index < 0) {
        return true;
    }
    const std::int64_t word = index >> kWordShift;
    const int slot = FindSlot(word);
    if (slot < 0) {
        return true;
    }
    count = -1;
    Segment* segment = Slots(table)[slot];
    const std::uint32_t bit = std::uint32_t{1} << (index & (kWordBits - 1));
    if ((Words(segment)[word - segment->firstWord] & bit) != 0) {
        if (!MakeTableUnique() || (segment = MakeSegmentUnique(slot)) == nullptr) {
            return false;
        }
        Words(segment)[word - segment->firstWord] &= ~bit;
    }
    return true;
}

bool NBitSet::GetBit(int index) const {
    if (index < 0) {
        return false;
    }
    const std::int64_t word = index >> kWordShift;
    const int slot = FindSlot(word);
    if (slot < 0) {
        return false;
    }
    Segment* segment = Slots(table)[slot];
    return ((Words(segment)[word - segment->firstWord] >> (index & (kWordBits - 1))) & 1u) != 0;
}

// Kind 0 intersects, 1 removes the other's bits, 2 unites and 3 keeps the bits that differ; any
// other kind changes nothing and returns true. Sets with the same storage are settled by rule: A
// and A is A, while A without A and A xor A are empty. False means refused memory, and segments
// handled before the refusal keep their new bits.
bool NBitSet::Combine(unsigned kind, const NBitSet& other) {
    const bool same = this == &other || SharesStorageWith(other);
    switch (kind) {
    case 0:
        if (same || IsStorageEmpty()) {
            return true;
        }
        if (other.IsStorageEmpty()) {
            Clear();
            return true;
        }
        count = -1;
        // Own bits that no segment of the other covers must become 0 here, hence the true flag.
        // The other kinds leave such bits alone.
        return Walk(other, true, WordOp::And);
    case 1:
        if (same) {
            Clear();
            return true;
        }
        if (IsStorageEmpty() || other.IsStorageEmpty()) {
            return true;
        }
        count = -1;
        return Walk(other, false, WordOp::AndNot);
    case 2:
    case 3: {
        if (same) {
            if (kind == 3) {
                Clear();
            }
            return true;
        }
        if (other.IsStorageEmpty()) {
            return true;
        }
        count = -1;
        // The other's segments stay valid while this set changes: they are never written through a table
        // that is shared.
        Segment** slots = Slots(other.table);
        for (int slot = 0; slot < other.table->capacity; ++slot) {
            if (Segment* segment = slots[slot]) {
                // Walk visits only words that this set already stores. Without this pass, bits of
                // the other that fall into gaps here would be lost.
                if (Cover(Range{segment->firstWord, segment->wordCount}) < 0) {
                    return false;
                }
            }
        }
        return Walk(other, false, kind == 2 ? WordOp::Or : WordOp::Xor);
    }
    default:
        return true;
    }
}

void NBitSet::Dump(NString& text) const {
    std::int64_t bits = 0;
    if (table != nullptr) {
        Segment** slots = Slots(table);
        for (int slot = 0; slot < table->capacity; ++slot) {
            if (slots[slot] != nullptr) {
                // The text runs from bit 0 to the end of the furthest segment, so a set holding
                // only word 2 shows 96 digits, the first 64 of them from the gap.
                bits = std::max(bits, SegmentEnd(slots[slot]) * kWordBits);
            }
        }
    }
    // The fields take at most about 110 bytes.
    char header[160];
    const int headerLength =
        std::snprintf(header, sizeof header, "this:%p, SegmentsCount:%d, BitsCount:%d, MemUsage:%llu bytes",
                      static_cast<const void*>(this), GetSlotCapacity(), GetCount(),
                      static_cast<unsigned long long>(GetMemoryUsage()));
    static constexpr char kOpen[] = " {\n";
    static constexpr char kClose[] = "\n}";
    const std::int64_t total = headerLength + (sizeof kOpen - 1) + bits + (sizeof kClose - 1);
    // The piece is built whole so that a long run of bits costs one copy; a text too long for a string, or
    // one the heap refuses, leaves the piece invalid, and so the text.
    NString piece;
    if (headerLength < 0 || headerLength >= static_cast<int>(sizeof header) ||
        total > std::numeric_limits<int>::max() || !piece.AllocBuffer(static_cast<int>(total))) {
        text.Append(static_cast<const char*>(nullptr));
        return;
    }
    char* out = piece.Buffer();
    std::memcpy(out, header, static_cast<std::size_t>(headerLength));
    out += headerLength;
    std::memcpy(out, kOpen, sizeof kOpen - 1);
    out += sizeof kOpen - 1;
    std::memset(out, '0', static_cast<std::size_t>(bits));
    if (table != nullptr) {
        Segment** slots = Slots(table);
        for (int slot = 0; slot < table->capacity; ++slot) {
            if (Segment* segment = slots[slot]) {
                const std::uint32_t* words = Words(segment);
                for (int word = 0; word < segment->wordCount; ++word) {
                    // Clearing the lowest set bit in each turn makes the loop run once per set
                    // bit: binary 1010 writes positions 1 and 3. The digits were filled with '0'
                    // beforehand, so gaps and clear bits need no visit.
                    for (std::uint32_t value = words[word]; value != 0; value &= value - 1) {
                        out[(segment->firstWord + word) * kWordBits + std::countr_zero(value)] = '1';
                    }
                }
            }
        }
    }
    out += bits;
    std::memcpy(out, kClose, sizeof kClose - 1);
    text.Append(piece);
}

int NBitSet::GetSegmentCount() const {
    int segments = 0;
    if (table != nullptr) {
        Segment** slots = Slots(table);
        for (int slot = 0; slot < table->capacity; ++slot) {
            segments += slots[slot] != nullptr ? 1 : 0;
        }
    }
    return segments;
}

// The position counts occupied slots from 0: with slots A, null, B, position 1 is B. The outputs
// are left untouched when false is returned.
bool NBitSet::GetSegment(int position, int& firstWord, int& wordCount) const {
    if (table == nullptr || position < 0) {
        return false;
    }
    Segment** slots = Slots(table);
    for (int slot = 0; slot < table->capacity; ++slot) {
        // The null test must stay first, since the decrement may run only for occupied slots.
        if (slots[slot] != nullptr && position-- == 0) {
            firstWord = slots[slot]->firstWord;
            wordCount = slots[slot]->wordCount;
            return true;
        }
    }
    return false;
}

int NBitSet::GetSlotCapacity() const {
    return table != nullptr ? table->capacity : 0;
}

// Shared blocks are counted in full for each set that uses them, so sums over several sets can
// exceed the memory really held.
std::size_t NBitSet::GetMemoryUsage() const {
    if (table == nullptr) {
        return sizeof(NBitSet);
    }
    std::size_t bytes = TableBytes(table->capacity) + sizeof(NBitSet);
    Segment** slots = Slots(table);
    for (int slot = 0; slot < table->capacity; ++slot) {
        if (slots[slot] != nullptr) {
            bytes += SegmentBytes(slots[slot]->wordCount);
        }
    }
    return bytes;
}

// The copy is shallow: it duplicates the slot pointers, and the segments stay shared. A missing
// table counts as unique, so callers that need one must check for it themselves.
bool NBitSet::MakeTableUnique() {
    if (table == nullptr || !IsShared(table->references)) {
        return true;
    }
    auto* copy = static_cast<Table*>(CopyBlock(table, TableBytes(table->capacity)));
    if (copy == nullptr) {
        return false;
    }
    copy->reserved = 0;
    // The copied header brought along the old table's count; the new table has this set as its
    // only owner.
    copy->references = 1;
    Segment** slots = Slots(copy);
    for (int slot = 0; slot < copy->capacity; ++slot) {
        if (slots[slot] != nullptr) {
            AddReference(slots[slot]->references);
        }
    }
    // Comes after the segments gained their references. If the other owners have let go in the
    // meantime, this call frees the old table and drops its references, and the segments must
    // survive that.
    ReleaseTable(table);
    table = copy;
    return true;
}

// The table must already be unique, because the slot is rewritten. The segment may move to a new
// block, so callers must drop word pointers taken earlier. On refusal the slot keeps its old
// segment.
NBitSet::Segment* NBitSet::MakeSegmentUnique(int slot) {
    Segment*& segment = Slots(table)[slot];
    if (!IsShared(segment->references)) {
        return segment;
    }
    auto* copy = static_cast<Segment*>(CopyBlock(segment, SegmentBytes(segment->wordCount)));
    if (copy == nullptr) {
        return nullptr;
    }
    copy->references = 1;
    ReleaseSegment(segment);
    segment = copy;
    return segment;
}

// Returns the slot of the new segment, or -1 when memory is refused, with the set's bits
// unchanged. The caller must make sure that the range overlaps no existing segment; only the order
// is kept here.
int NBitSet::InsertSegment(Range range, std::uint8_t fill) {
    if (!MakeTableUnique()) {
        return -1;
    }
    Segment* segment = NewSegment(range.first, range.count, fill);
    if (segment == nullptr) {
        return -1;
    }
    // The new segment goes before the first one that starts at or after it, else just after the last one.
    const int capacity = table != nullptr ? table->capacity : 0;
    int position = 0;
    for (int slot = 0; slot < capacity; ++slot) {
        if (Segment* existing = Slots(table)[slot]) {
            if (existing->firstWord >= range.first) {
                position = slot;
                break;
            }
            position = slot + 1;
        }
    }
    // The later slots move up by one into the first free slot behind the position; only a table without one
    // grows, so that the table stays within twice the number of segments.
    int freeSlot = position;
    // With segments at words 0 and 10 in a table of four slots, a new one at word 5 gets position
    // 1; the first free slot is 2, so only the segment at 10 moves.
    while (freeSlot < capacity && Slots(table)[freeSlot] != nullptr) {
        ++freeSlot;
    }
    if (freeSlot == capacity) {
        const std::int64_t grown = capacity == 0 ? 1 : std::int64_t{capacity} * 2;
        Table* larger =
            grown > std::numeric_limits<std::int32_t>::max()
                ? nullptr
                : static_cast<Table*>(table == nullptr ? AllocateBlock(TableBytes(grown))
                                                       : ReallocateBlock(table, TableBytes(grown)));
        if (larger == nullptr) {
            ReleaseSegment(segment);
            return -1;
        }
        // Only a first table needs its header filled in; a reallocated one keeps its own, with the
        // single reference that MakeTableUnique ensured above.
        if (capacity == 0) {
            larger->reserved = 0;
            larger->references = 1;
            larger->padding = 0;
        }
        larger->capacity = static_cast<std::int32_t>(grown);
        // The added slots hold arbitrary bytes until they are nulled, and a later scan would take
        // them for segments.
        std::fill(Slots(larger) + capacity, Slots(larger) + grown, nullptr);
        table = larger;
    }
    Segment** slots = Slots(table);
    std::memmove(slots + position + 1, slots + position,
                 static_cast<std::size_t>(freeSlot - position) * sizeof *slots);
    slots[position] = segment;
    return position;
}

// Puts a new segment over the given range into the slot and carries over the words common to both;
// the rest hold the fill. An old segment at words 4 and 5, resized to start at 2 with 6 words,
// lands at offset 2. The old block is only read, so it may be shared, but the table must be
// unique.
bool NBitSet::ResizeSegment(int slot, Range range, std::uint8_t fill) {
    Segment* resized = NewSegment(range.first, range.count, fill);
    if (resized == nullptr) {
        return false;
    }
    Segment*& old = Slots(table)[slot];
    if (old != nullptr) {
        const std::int64_t from = std::max<std::int64_t>(range.first, old->firstWord);
        const std::int64_t to = std::min(range.End(), SegmentEnd(old));
        if (from < to) {
            std::memcpy(Words(resized) + (from - range.first), Words(old) + (from - old->firstWord),
                        static_cast<std::size_t>(to - from) * sizeof(std::uint32_t));
        }
        ReleaseSegment(old);
    }
    old = resized;
    return true;
}

// Works for Cover. The first segment near the range becomes the remembered one and is widened to
// hold the range too; each later one is joined into it and taken out of the table. The remembered
// slot comes before the later ones, so removing those does not shift it.
bool NBitSet::MergeSegment(Range range, int slot, int& remembered, bool& removed) {
    removed = false;
    if (!MakeTableUnique()) {
        return false;
    }
    Segment* segment = Slots(table)[slot];
    Range extent{};
    if (remembered < 0) {
        remembered = slot;
        extent.first = std::min<std::int64_t>(range.first, segment->firstWord);
        extent.count = std::max(range.End(), SegmentEnd(segment)) - extent.first;
    } else {
        const Segment* kept = Slots(table)[remembered];
        extent.first = std::min(kept->firstWord, segment->firstWord);
        extent.count = std::max(SegmentEnd(kept), SegmentEnd(segment)) - extent.first;
    }
    if (!Covers(Slots(table)[remembered], extent.first, extent.End()) &&
        !ResizeSegment(remembered, extent, 0)) {
        return false;
    }
    if (slot == remembered) {
        return true;
    }
    const std::int64_t offset = segment->firstWord - Slots(table)[remembered]->firstWord;
    // The two segments do not overlap, so the target words are still 0 and Or acts as a copy that
    // also skips work when the source holds no bits.
    if (!ApplyStretch(remembered, offset, segment->wordCount, Words(segment), WordOp::Or)) {
        return false;
    }
    removed = RemoveSegment(slot);
    return removed;
}

bool NBitSet::RemoveSegment(int slot) {
    if (!MakeTableUnique()) {
        return false;
    }
    Segment** slots = Slots(table);
    ReleaseSegment(slots[slot]);
    std::memmove(slots + slot, slots + slot + 1,
                 static_cast<std::size_t>(table->capacity - slot - 1) * sizeof *slots);
    // The shift leaves the last pointer in the table twice; without this null, the segment would
    // be released twice.
    slots[table->capacity - 1] = nullptr;
    return true;
}

void NBitSet::ReleaseSegment(Segment* segment) {
    if (segment != nullptr && DropReference(segment->references)) {
        FreeBlock(segment);
    }
}

// Only the last owner goes on to the segments, and a segment is freed only if no other table still
// points at it.
void NBitSet::ReleaseTable(Table* released) {
    if (released == nullptr || !DropReference(released->references)) {
        return;
    }
    Segment** slots = Slots(released);
    for (int slot = 0; slot < released->capacity; ++slot) {
        ReleaseSegment(slots[slot]);
    }
    FreeBlock(released);
}

// Returns the slot of one segment that covers the whole range, or -1 when memory is refused. It
// may join or widen segments but changes no bit. The segment found may still be shared, so callers
// must make it unique before writing.
int NBitSet::Cover(Range range) {
    if (table != nullptr) {
        Segment** slots = Slots(table);
        for (int slot = 0; slot < table->capacity; ++slot) {
            if (slots[slot] != nullptr && Covers(slots[slot], range.first, range.End())) {
                return slot;
            }
        }
    }
    const auto window = [](std::int64_t first, std::int64_t wordCount) {
        return Range{std::max<std::int64_t>(0, first - kSegmentMargin),
                     std::max(kMinWindow, wordCount + 2 * kSegmentMargin)};
    };
    Range reach = window(range.first, range.count);
    int remembered = -1;
    for (int slot = 0; table != nullptr && slot < table->capacity; ++slot) {
        const Segment* segment = Slots(table)[slot];
        if (segment == nullptr || SegmentEnd(segment) <= reach.first) {
            continue;
        }
        if (segment->firstWord >= reach.End()) {
            break;
        }
        bool removed = false;
        if (!MergeSegment(range, slot, remembered, removed)) {
            return -1;
        }
        const Segment* kept = Slots(table)[remembered];
        // The reach grows with the joined segment. For word 20 it spans words 11 to 29; joining a
        // segment at words 12 and 13 gives words 12 to 20 and a reach of 3 to 29, so a segment
        // starting at 25 is joined as well.
        reach = window(kept->firstWord, kept->wordCount);
        if (removed) {
            // Removal moved the next segment into this slot, so the slot must be looked at again.
            --slot;
        }
    }
    return remembered >= 0 ? remembered : InsertSegment(range, 0);
}

// Combines wordCount words, starting offset words into the segment, with the source; a null source
// reads as zeros. False means that memory for a private copy was refused.
bool NBitSet::ApplyStretch(int slot, std::int64_t offset, std::int64_t wordCount, const std::uint32_t* source,
                           WordOp op) {
    const auto apply = [op](std::uint32_t word, std::uint32_t other) -> std::uint32_t {
        switch (op) {
        case WordOp::Zero:
            return 0;
        case WordOp::And:
            return word & other;
        case WordOp::AndNot:
            return word & ~other;
        case WordOp::Or:
            return word | other;
        case WordOp::Xor:
            return word ^ other;
        }
        return word;
    };
    Segment* segment = Slots(table)[slot];
    std::uint32_t* words = Words(segment) + offset;
    std::int64_t first = 0;
    // Looks for the first word that would really change. If there is none, shared blocks stay
    // shared and nothing is allocated; otherwise the writing starts at that word.
    while (first < wordCount && apply(words[first], source != nullptr ? source[first] : 0) == words[first]) {
        ++first;
    }
    if (first == wordCount) {
        return true;
    }
    if (!MakeTableUnique() || (segment = MakeSegmentUnique(slot)) == nullptr) {
        return false;
    }
    // MakeSegmentUnique may have moved the segment, so the earlier pointer could still lead to the
    // shared block.
    words = Words(segment) + offset;
    for (std::int64_t word = first; word < wordCount; ++word) {
        words[word] = apply(words[word], source != nullptr ? source[word] : 0);
    }
    return true;
}

// Combines the overlapping words of both sets in one pass over their ordered segments. The other
// set must have a table, which Combine checks. With zeroOwnOnly, own words outside the other's
// segments are cleared.
bool NBitSet::Walk(const NBitSet& other, bool zeroOwnOnly, WordOp both) {
    Segment** theirs = Slots(other.table);
    const int theirCapacity = other.table->capacity;
    int next = 0;
    for (int slot = 0; table != nullptr && slot < table->capacity; ++slot) {
        const Segment* mine = Slots(table)[slot];
        if (mine == nullptr) {
            continue;
        }
        // Kept as numbers because ApplyStretch may replace the segment that mine points to.
        const std::int64_t mineFirst = mine->firstWord;
        const std::int64_t mineEnd = SegmentEnd(mine);
        while (next < theirCapacity && (theirs[next] == nullptr || SegmentEnd(theirs[next]) <= mineFirst)) {
            ++next;
        }
        std::int64_t position = mineFirst;
        // Starts at next without advancing it, since one segment of the other may reach across
        // several of this set's segments.
        for (int their = next; their < theirCapacity; ++their) {
            const Segment* segment = theirs[their];
            if (segment == nullptr) {
                continue;
            }
            if (segment->firstWord >= mineEnd) {
                break;
            }
            const std::int64_t from = std::max<std::int64_t>(mineFirst, segment->firstWord);
            const std::int64_t to = std::min(mineEnd, SegmentEnd(segment));
            // For an intersection of own words 0 to 7 with segments at 2 to 3 and 6 to 9, words 0
            // to 1 are cleared, 2 to 3 combined, 4 to 5 cleared and 6 to 7 combined. Position then
            // equals the end, so no tail is left to clear.
            if (zeroOwnOnly && position < from &&
                !ApplyStretch(slot, position - mineFirst, from - position, nullptr, WordOp::Zero)) {
                return false;
            }
            if (!ApplyStretch(slot, from - mineFirst, to - from,
                              Words(const_cast<Segment*>(segment)) + (from - segment->firstWord), both)) {
                return false;
            }
            position = to;
        }
        if (zeroOwnOnly && position < mineEnd &&
            !ApplyStretch(slot, position - mineFirst, mineEnd - position, nullptr, WordOp::Zero)) {
            return false;
        }
    }
    return true;
}

// Gives -1 for a missing table as well, so ClearBit and GetBit need no null check of their own
// before they use the slots.
int NBitSet::FindSlot(std::int64_t word) const {
    if (table == nullptr) {
        return -1;
    }
    Segment** slots = Slots(table);
    for (int slot = table->capacity - 1; slot >= 0; --slot) {
        if (slots[slot] != nullptr && Covers(slots[slot], word, word + 1)) {
            return slot;
        }
    }
    return -1;
}

// Asks for segments, not set bits: a set whose bits were cleared one by one still has storage and
// is not empty here.
bool NBitSet::IsStorageEmpty() const {
    return GetSegmentCount() == 0;
}

}  // namespace zyn
