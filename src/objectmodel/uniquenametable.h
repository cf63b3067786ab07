// NUniqueNameTable: a set of names, each bound to an object pointer, that keeps the names unique by
// numbering a clashing one ("Bone" becomes "Bone 1", "Bone3" becomes "Bone4"). Names compare without regard
// to ASCII letter case and are hashed into buckets by their lower-cased bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace zyn {

class NUniqueNameTable {
public:
    // 2^bits buckets (2 for bits 0; bits above MaxBits count as MaxBits); the entry arrays grow in steps of
    // growth entries (at least 1) and the text pool in multiples of 16 x growth bytes.
    NUniqueNameTable(int bits, int growth);
    NUniqueNameTable(const NUniqueNameTable&) = delete;
    NUniqueNameTable& operator=(const NUniqueNameTable&) = delete;
    ~NUniqueNameTable();

    static constexpr int MaxBits = 24;

    // Stores the object under the name, trimmed of leading and trailing spaces ("Default" when nothing is
    // left); a name already in the table is numbered until it is free. Answers the stored text, which stays
    // valid until the next insertion; null for a null or empty name, or when memory is short (nothing is
    // stored then).
    const char* Insert(const char* name, void* object);
    // The object stored under the name exactly as given (not trimmed), or null.
    void* Find(const char* name) const;
    // The stored text of the highest entry that holds the object, or null.
    const char* GetName(const void* object) const;
    // Removes the entry of the name exactly as given; nothing when absent.
    void Remove(const char* name);
    // Frees every entry and the text pool; the buckets stay, empty.
    void Clear();

    int GetBucketCount() const { return mask + 1; }
    // One past the highest used entry slot.
    int GetEntryCount() const { return entryCount; }
    // Bytes of the text pool in use (every stored text with its terminator, and the cleared texts below the
    // last live one).
    int GetPoolUsed() const { return poolUsed; }

private:
    struct Bucket {
        int* slots;
        int count;
        int capacity;
    };
    // Numbers from first to last that are known to be taken after a text (every one of them, written after
    // the text, gives a stored name), so that a run of clashes does not probe them again.
    struct TakenRun {
        std::uint64_t first;
        std::uint64_t last;
    };

    // The bucket of a text: a hash of its lower-cased bytes, masked.
    int BucketOf(const char* text, std::size_t length) const;
    // The entry slot holding the text in the bucket (position receives its place in the bucket list), or -1.
    int FindIndex(int bucket, const char* text, std::size_t length, int* position) const;
    // Stores a text that is not in the table; answers its pool address, or null when memory is short (the
    // table is unchanged then).
    const char* AddEntry(int bucket, const char* text, std::size_t length, void* object);
    // The lowest free entry slot below the entry count, or the entry count.
    int PeekFreeSlot();
    void PopFreeSlot();
    void PushFreeSlot(int slot);
    bool GrowSlots(int needed);
    // Makes room for needed more bytes in the pool, compacting it or growing it.
    bool MakePoolRoom(std::size_t needed);
    // The key of a text's run: the text lower-cased.
    static std::string RunKey(const char* text, std::size_t length);
    // The run after a text, compared without regard to case; null when none is known.
    TakenRun* FindTakenRun(const char* text, std::size_t length);
    void RememberTakenRun(const char* text, std::size_t length, TakenRun run);

    int mask = 1;
    int growth = 1;
    int entryCount = 0;
    int slotCapacity = 0;
    void** objects = nullptr;
    int* offsets = nullptr;
    int* lengths = nullptr;
    char* pool = nullptr;
    int poolCapacity = 0;
    int poolUsed = 0;
    // Bytes of cleared texts inside the used part of the pool; the pool is compacted instead of grown when
    // they make up half of it.
    int poolCleared = 0;
    Bucket* buckets = nullptr;
    // A min-heap of the entry slots freed by Remove; entries no longer free are dropped when met, so the
    // lowest free slot is found without scanning the slots.
    int* freeSlots = nullptr;
    int freeCount = 0;
    int freeCapacity = 0;
    // Set when a freed slot could not be entered in the heap: free slots are then found by scanning.
    bool freeListIncomplete = false;
    // Free entry slots below the entry count.
    int freeBelowEntryCount = 0;
    // Forgotten whenever a name is removed, since a number may then be free again.
    std::unordered_map<std::string, TakenRun> takenRuns;
};

}  // namespace zyn
