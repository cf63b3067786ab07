// Sorted maps: NStringMap (text keys, case-insensitive by default) and NPointerMap (pointer keys), both
// mapping to opaque pointer values, collecting entries cheaply and sorting them lazily on the next lookup.
#pragma once

namespace zyn {

// One entry of a map: the key (for NStringMap the map's own copy of the text) and the value (not owned).
template <class Key> struct NMapEntry {
    Key key;
    void* value;
};
using NStringMapEntry = NMapEntry<char*>;
using NPointerMapEntry = NMapEntry<void*>;

// Entry store shared by both maps. The entries form one sequence: the sorted part, kept in a size-balanced
// search tree (so that ranks, positions and lookups cost O(log n)), followed by the entries added since the
// last sort in the order of addition. Sort moves that tail into the sorted part. Positions are indices into
// this sequence. Entry addresses stay valid until the next addition or Clear.
template <class Key> class NSortedEntries {
public:
    using Entry = NMapEntry<Key>;
    enum CompareMode { CompareNoCase, CompareBytes, ComparePointers };

    NSortedEntries(int itemsPerBlock, CompareMode mode);
    NSortedEntries(const NSortedEntries&) = delete;
    NSortedEntries& operator=(const NSortedEntries&) = delete;
    ~NSortedEntries();

    int GetCount() const { return sortedCount + pendingCount; }
    int GetBlockCount() const { return blockCount; }
    int GetItemsPerBlock() const { return itemsPerBlock; }
    bool IsDirty() const { return pendingCount > 0; }
    CompareMode GetCompareMode() const { return mode; }
    // Changes the comparison; entries already present keep their order and are sorted again on the next
    // lookup.
    void SetCompareMode(CompareMode newMode);

    // Appends an entry at the end of the sequence; false (and nothing changed) when the heap refused.
    bool Append(Key key, void* value);
    // Moves the entries added since the last sort into the sorted part.
    void Sort();
    // Entry at a position of the current sequence, or null outside 0 to count - 1.
    Entry* At(int index);
    // Binary search of the sorted part; the position of the entry found, or -1, goes to outIndex.
    Entry* Search(Key key, int* outIndex);
    // Searches the sorted part, then the entries added since the last sort.
    Entry* SearchAll(Key key);
    // Removes the entry at a valid position and answers it; the caller takes over what its key owns.
    Entry RemoveAt(int index);
    // Exchanges key and value in every entry and sorts again.
    void SwapKeysAndValues();
    // Forgets every entry and frees the memory, text keys included (the store owns text keys).
    void Reset();
    void Swap(NSortedEntries& other) noexcept;

private:
    struct Node;
    int Compare(Key a, Key b) const;
    int NewNode();
    void FreeNode(int node);
    int SizeOf(int node) const;
    void UpdateSize(int node);
    void RotateUp(int node);
    void InsertSorted(int node);
    void EraseSorted(int node);
    int Select(int index) const;
    int Successor(int node) const;
    // Moves the sorted part back in front of the unsorted tail, keeping the sequence.
    void Unsort();

    Node* nodes = nullptr;
    int nodeCapacity = 0;
    int nodeUsed = 0;
    int freeNode = -1;
    int root = -1;
    int sortedCount = 0;
    int pendingHead = -1;
    int pendingTail = -1;
    int pendingCount = 0;
    int itemsPerBlock = 1;
    int blockCount = 0;
    CompareMode mode;
    unsigned int seed = 0x9E3779B9u;
    // Last position read through At, so that reading the positions in order costs O(1) a step.
    int cursorIndex = -1;
    int cursorNode = -1;
};

// Map from text keys (copied into the map) to pointers. Keys compare case-insensitively over ASCII letters by
// default; with a non-zero byte order they compare byte by byte as unsigned values. Duplicate keys are kept.
class NStringMap {
public:
    explicit NStringMap(int itemsPerBlock = 20);
    NStringMap(const NStringMap&) = delete;
    NStringMap& operator=(const NStringMap&) = delete;
    ~NStringMap();

    // Frees every key copy and the entries; the byte order stays.
    void Clear();
    // Adds a copy of the key (null counts as "") with the value; answers the new count, or -1 when the heap
    // refused (the map unchanged).
    int Add(const char* key, void* value);
    // Sorts when needed and searches; outIndex (when given) receives the sorted position or -1.
    void* Find(const char* key, int* outIndex = nullptr);
    // The entry with the key, or null, without sorting first.
    NStringMapEntry* FindEntry(const char* key);
    // Removes the entry that Find finds; false when Find answers null (also for a key whose value is null).
    bool Remove(const char* key);
    // Sorts when needed, removes the entry at the sorted position; answers the new count.
    int RemoveAt(int index);
    // Null outside 0 to count - 1; otherwise sorts when needed and answers the value at the sorted position,
    // its key going to outKey when given.
    void* GetAt(int index, const char** outKey = nullptr);
    // Sorts when needed; address of the value at the sorted position (null outside 0 to count - 1).
    void** GetValueRef(int index);
    void Sort() { entries.Sort(); }

    int GetCount() const { return entries.GetCount(); }
    int GetBlockCount() const { return entries.GetBlockCount(); }
    int GetItemsPerBlock() const { return entries.GetItemsPerBlock(); }
    bool IsDirty() const { return entries.IsDirty(); }
    unsigned char GetByteOrder() const { return byteOrder; }
    // 0: case-insensitive keys; non-zero: keys compare byte by byte. Set it right after construction.
    void SetByteOrder(unsigned char order);

private:
    NSortedEntries<char*> entries;
    unsigned char byteOrder = 0;
};

// Map from pointers to pointers; keys sort as unsigned addresses. Duplicate keys are kept. Operations that
// answer an int answer 0 for done and 1 for refused or absent.
class NPointerMap {
public:
    explicit NPointerMap(int itemsPerBlock = 20);
    // Takes the other's itemsPerBlock and its entries, read in its sorted order (which sorts the other).
    NPointerMap(const NPointerMap& other);
    NPointerMap& operator=(const NPointerMap& other);
    ~NPointerMap();

    void Clear();
    // Answers 0, or 1 when the heap refused (the map unchanged).
    int Add(const void* key, void* value);
    void* Find(const void* key, int* outIndex = nullptr);
    NPointerMapEntry* FindEntry(const void* key);
    // Sorts and replaces the value of the key: 0 when replaced, 1 when the key is absent.
    int SetValue(const void* key, void* value);
    // 0 when the entry that Find finds was removed; 1 when Find answers null.
    int Remove(const void* key);
    // Removes every entry holding the value: 0 when at least one was removed, 1 when none.
    int RemoveValue(const void* value);
    // Removes the entry at the position of the current order, without sorting: 0, or 1 for an index outside
    // 0 to count - 1.
    int RemoveAt(int index);
    void* GetAt(int index, void** outKey = nullptr);
    // Makes the map its own inverse (values become keys) and sorts it; answers 0.
    int SwapKeysAndValues();
    void Sort() { entries.Sort(); }

    int GetCount() const { return entries.GetCount(); }
    int GetBlockCount() const { return entries.GetBlockCount(); }
    int GetItemsPerBlock() const { return entries.GetItemsPerBlock(); }
    bool IsDirty() const { return entries.IsDirty(); }

private:
    bool CopyFrom(const NPointerMap& other);

    // Mutable: copying reads the other map in sorted order, which sorts it.
    mutable NSortedEntries<void*> entries;
};

}  // namespace zyn
