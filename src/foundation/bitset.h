// NBitSet: a sparse, copy-on-write set of non-negative integers stored as bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyn {

class NString;

namespace bitset_storage {
struct Table;
struct Segment;
} // namespace bitset_storage

// Only the stretches of the index space that hold bits are stored, as segments of 32-bit words kept in a
// table sorted by their first word; bits that no segment covers are clear. Bit i lies in word i >> 5 at bit
// position i & 31. Copies share the table and the segments (reference-counted) and copy them only before
// writing, and only what they write. Tables and segments come from a size-class memory pool kept for bit
// sets.
//
// Operations that may need memory answer false when it cannot be had; the set then holds a valid state (for
// the combining operations, a partial result). A set is used by one thread at a time; sets that share
// storage may be used on different threads.
class NBitSet {
public:
    NBitSet() = default;
    // Shares the other's storage.
    NBitSet(const NBitSet& other);
    NBitSet(NBitSet&& other) noexcept;
    NBitSet& operator=(const NBitSet& other);
    NBitSet& operator=(NBitSet&& other) noexcept;
    ~NBitSet();

    // Empties the set.
    void Clear();
    // The number of set bits (cached until the set changes).
    int GetCount() const;
    // Looks for the first index from *start (0 without a start) below *end (no bound without an end) whose
    // bit has the wanted value (either value without one). Looking for a clear bit, or for either value, also
    // counts the uncovered bits before each segment; uncovered bits after the last segment are never
    // reported. Answers 0 when found and 1 when not; *index receives the index found, or -1. reserved is not
    // used.
    std::uint8_t FindNext(int* index, const void* reserved = nullptr, const int* start = nullptr,
                          const int* end = nullptr, const bool* wanted = nullptr) const;
    // Sets the bit; a negative index is refused.
    bool SetBit(int index);
    // Clears the bit when a segment covers it.
    bool ClearBit(int index);
    bool GetBit(int index) const;

    // Kind 0 intersection, 1 difference, 2 union, 3 symmetric difference, stored into this set; any other
    // kind does nothing.
    bool Combine(unsigned kind, const NBitSet& other);
    bool Union(const NBitSet& other) { return Combine(2, other); }
    bool Xor(const NBitSet& other) { return Combine(3, other); }

    // Calls visitor(index, value) for every index that FindNext would accept, in increasing order, until the
    // visitor answers false.
    template <class Visitor>
    void ForEachBit(Visitor&& visitor, const int* start = nullptr, const int* end = nullptr,
                    const bool* wanted = nullptr) const {
        int from = start != nullptr && *start > 0 ? *start : 0;
        int found = -1;
        while (FindNext(&found, nullptr, &from, end, wanted) == 0) {
            if (!visitor(found, GetBit(found)) || found == INT32_MAX) {
                return;
            }
            from = found + 1;
        }
    }

    // Appends "this:<address>, SegmentsCount:<slot capacity>, BitsCount:<count>, MemUsage:<bytes> bytes",
    // then " {\n", a "0" or "1" for every bit from 0 to the end of the last segment, and "\n}".
    void Dump(NString& text) const;

    // The segments in order, each as its first word and word count.
    int GetSegmentCount() const;
    bool GetSegment(int position, int& firstWord, int& wordCount) const;
    // Slots of the table (0 without one).
    int GetSlotCapacity() const;
    // Bytes of the table, the set object and the segments.
    std::size_t GetMemoryUsage() const;
    bool SharesStorageWith(const NBitSet& other) const { return table != nullptr && table == other.table; }

private:
    using Table = bitset_storage::Table;
    using Segment = bitset_storage::Segment;
    struct Range {
        std::int64_t first;
        std::int64_t count;
        std::int64_t End() const { return first + count; }
    };
    enum class WordOp { Zero, And, AndNot, Or, Xor };

    // Copies a shared table (adding a reference to each of its segments).
    bool MakeTableUnique();
    // Copies a shared segment into its slot; answers the slot's segment, or null.
    Segment* MakeSegmentUnique(int slot);
    // Puts a new segment of the range, every byte the fill byte, in sorted place; answers its slot or -1.
    int InsertSegment(Range range, std::uint8_t fill);
    // Replaces the slot's segment by one of the range holding the words the two have in common.
    bool ResizeSegment(int slot, Range range, std::uint8_t fill);
    // Joins the slot's segment into the remembered one (the first merged) so that it covers the range.
    bool MergeSegment(Range range, int slot, int& remembered, bool& removed);
    bool RemoveSegment(int slot);
    static void ReleaseSegment(Segment* segment);
    static void ReleaseTable(Table* released);

    // The slot of a segment covering the range, merging or inserting segments as needed; -1 when memory
    // could not be had.
    int Cover(Range range);
    // Applies an operation to count words of the slot's segment from a word offset, copying shared storage
    // only when a word changes.
    bool ApplyStretch(int slot, std::int64_t offset, std::int64_t count, const std::uint32_t* source,
                      WordOp op);
    // Walks both sets' segments in order and applies the operation to words held by this set only and to
    // words held by both.
    bool Walk(const NBitSet& other, bool zeroOwnOnly, WordOp both);
    int FindSlot(std::int64_t word) const;
    bool IsStorageEmpty() const;

    Table* table = nullptr;
    mutable int count = -1;
};

}  // namespace zyn
