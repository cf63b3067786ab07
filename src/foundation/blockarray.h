// Dynamic arrays of fixed-size items that grow by whole blocks: an untyped base that does all memory work on
// raw bytes and the typed template NBlockArray<T> over it.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace zyn {

// Untyped array of itemSize-byte items stored in one contiguous heap area. The logical size of the area is
// blockCount whole blocks of itemsPerBlock items; the heap area underneath grows geometrically so that a long
// run of single insertions costs linear time in total. Within the first block the area holds only what is in
// use (starting from a few items), so that a short array costs what it holds; past the first block it spans
// every block. An area of 4 MiB or more starts on a 2 MiB boundary (its last 2 MiB page taken whole when it
// uses half of it), with the kernel asked for huge pages over it, so that its fresh memory is faulted in
// 2 MiB at a time. Items are moved with plain byte copies.
//
// No operation checks its index: 0 <= index <= count for InsertAt (above the count appends), 0 <= index <
// count for RemoveAt and every accessor. When the heap refuses memory, the array is left unchanged and the
// operation answers -1 (InsertAt, AddEmpty, SetCount, Resize), the unchanged capacity (Reserve) or false
// (AppendArray). Negative sizes are refused in the same way.
class NBlockArrayBase {
public:
    // itemsPerBlock below 1 becomes 1.
    NBlockArrayBase(int itemsPerBlock, int itemSize);
    // A copy has the other's itemsPerBlock and item size and a copy of its items.
    NBlockArrayBase(const NBlockArrayBase& other);
    NBlockArrayBase(NBlockArrayBase&& other) noexcept;
    // Takes the other's itemsPerBlock and a copy of its items; assigning an array to itself changes nothing.
    NBlockArrayBase& operator=(const NBlockArrayBase& other);
    NBlockArrayBase& operator=(NBlockArrayBase&& other) noexcept;
    ~NBlockArrayBase();

    // Copies one item in at the index (clamped to the count); answers the index used.
    int InsertAt(int index, const void* item);
    // Removes the item at the index, keeping the memory; answers the new count.
    int RemoveAt(int index);
    // Frees the memory: count and block count 0.
    void Clear();
    // Count 0; memory and bytes kept.
    void Empty();
    // Appends n zero-filled items; answers n.
    int AddEmpty(int n);
    // Raises the count with zero-filled items (answers the number added) or lowers it (answers n).
    int SetCount(int n);
    // Sets the area to exactly the blocks n items need and the count to n; answers n.
    int Resize(int n);
    // Sets the area to exactly the blocks n items need, lowering the count when it is above n; answers the
    // capacity in items.
    int Reserve(int n);
    bool IsValidIndex(int index) const { return index >= 0 && index < count; }
    // Appends a copy of each item of the other array (which may be this one), stepping by the other's item
    // size; when the item sizes differ, the common leading bytes are copied and the rest zero-filled.
    bool AppendArray(const NBlockArrayBase& other);

    int GetCount() const { return count; }
    int GetBlockCount() const { return blockCount; }
    int GetItemsPerBlock() const { return itemsPerBlock; }
    int GetItemSize() const { return itemSize; }
    // itemsPerBlock x blockCount.
    int GetCapacity() const { return itemsPerBlock * blockCount; }
    // Address of item 0 (null when no block is allocated); valid until the next growth or sizing.
    void* GetData() { return data; }
    const void* GetData() const { return data; }
    void* GetItem(int index) {
        return data + static_cast<std::size_t>(index) * static_cast<std::size_t>(itemSize);
    }
    const void* GetItem(int index) const {
        return data + static_cast<std::size_t>(index) * static_cast<std::size_t>(itemSize);
    }

protected:
    // The next item's place when the current blocks have room for it (the count then counts it); null when
    // they are full. The typed append's quick path: no call, no growth.
    void* ClaimItemWithinBlocks() {
        if (count >= blockCount * itemsPerBlock || static_cast<std::size_t>(count) >= physicalItems) {
            return nullptr;
        }
        return data + static_cast<std::size_t>(count++) * static_cast<std::size_t>(itemSize);
    }

private:
    // Makes the heap area hold at least the given number of items, growing geometrically from a few items
    // (to no more than cap, unless the items need more).
    bool EnsurePhysical(std::size_t items, std::size_t cap = static_cast<std::size_t>(-1));
    // Sets the heap area to exactly the given number of items when that shrinks it.
    void ShrinkPhysical(std::size_t items);
    // The items the heap area must hold for n items in that many blocks.
    std::size_t AreaFor(int blocks, std::size_t items) const;
    // Blocks needed for n items (at least 1), or -1 when their capacity would not fit the counters.
    int BlocksFor(long long n) const;
    // Makes the array span the given number of blocks (from BlocksFor(n)) with room for n items in the heap
    // area and zeroes the items from n on when n is below the count; the count is left to the caller. False
    // when the area cannot grow.
    bool SetBlocks(int n, int blocks);
    void ZeroItems(std::size_t from, std::size_t to);
    bool CopyFrom(const NBlockArrayBase& other);

    int count = 0;
    int blockCount = 0;
    int itemsPerBlock = 1;
    int itemSize = 0;
    unsigned char* data = nullptr;
    // Items the heap area holds; at least AreaFor(blockCount, count). Bytes beyond the logical area are
    // zero.
    std::size_t physicalItems = 0;
};

// Typed array of T, a value type without owned resources (integers, pointers, floats, doubles, fixed vector
// records). Searches compare items with T's operator==.
template <class T> class NBlockArray : public NBlockArrayBase {
    static_assert(std::is_trivially_destructible_v<T>, "items are moved as raw bytes");

public:
    explicit NBlockArray(int itemsPerBlock = 16)
        : NBlockArrayBase(itemsPerBlock, static_cast<int>(sizeof(T))) {}
    NBlockArray(const NBlockArray& other) = default;
    NBlockArray(NBlockArray&& other) noexcept = default;
    NBlockArray& operator=(const NBlockArray& other) = default;
    NBlockArray& operator=(NBlockArray&& other) noexcept = default;
    ~NBlockArray() = default;

    // Answers the index used, or -1 when the heap refused the growth.
    int InsertAt(int index, T item) { return NBlockArrayBase::InsertAt(index, &item); }
    // Answers the new index, or -1 when the heap refused the growth.
    int Add(T item) {
        if (void* place = ClaimItemWithinBlocks()) {
            std::memcpy(place, &item, sizeof(T));
            return GetCount() - 1;
        }
        return NBlockArrayBase::InsertAt(GetCount(), &item);
    }
    // Answers the removed item.
    T RemoveAt(int index) {
        T item = GetAt(index);
        NBlockArrayBase::RemoveAt(index);
        return item;
    }
    T RemoveLast() { return RemoveAt(GetCount() - 1); }
    // Removes the first equal item; true when one was found.
    bool Remove(const T& item) {
        int index = Find(item);
        if (index < 0) {
            return false;
        }
        NBlockArrayBase::RemoveAt(index);
        return true;
    }

    T& operator[](int index) { return GetArray()[index]; }
    const T& operator[](int index) const { return GetArray()[index]; }
    void SetAt(int index, const T& item) { GetArray()[index] = item; }
    void SetLast(const T& item) { GetArray()[GetCount() - 1] = item; }
    T GetAt(int index) const { return GetArray()[index]; }
    T GetFirst() const { return GetArray()[0]; }
    T GetLast() const { return GetArray()[GetCount() - 1]; }

    int Find(const T& item) const { return FindAfter(-1, item); }
    // First index above the given one holding an equal item, or -1.
    int FindAfter(int index, const T& item) const {
        const T* items = GetArray();
        for (int i = index + 1; i < GetCount(); ++i) {
            if (items[i] == item) {
                return i;
            }
        }
        return -1;
    }
    // Last index below the given one holding an equal item, or -1.
    int FindBefore(int index, const T& item) const {
        const T* items = GetArray();
        for (int i = index - 1; i >= 0; --i) {
            if (items[i] == item) {
                return i;
            }
        }
        return -1;
    }

    bool AppendArray(const NBlockArray& other) { return NBlockArrayBase::AppendArray(other); }

    T* GetArray() { return static_cast<T*>(GetData()); }
    const T* GetArray() const { return static_cast<const T*>(GetData()); }
    T* begin() { return GetArray(); }
    T* end() { return GetArray() + GetCount(); }
    const T* begin() const { return GetArray(); }
    const T* end() const { return GetArray() + GetCount(); }
};

// Deletes every non-null item of an array of owned pointers, from the last to the first, then clears it.
template <class T> void DeleteAndClear(NBlockArray<T*>& array) {
    for (int i = array.GetCount() - 1; i >= 0; --i) {
        delete array[i];
    }
    array.Clear();
}

}  // namespace zyn
