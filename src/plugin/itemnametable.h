// ItemNameTable: unique scene-node names for host items. Entries stay sorted by name (byte order, equal
// names in arrival order); an Add that makes a name unique numbers the clashing names "<base> <n>" and
// reports when an earlier entry had to be renamed. Hash indexes beside the sorted list keep every
// operation near constant time on large scenes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zyn {

class ItemNameTable {
public:
    ItemNameTable();
    ~ItemNameTable();
    ItemNameTable(const ItemNameTable&) = delete;
    ItemNameTable& operator=(const ItemNameTable&) = delete;

    // Adds an entry; with makeUnique the name is first rebuilt ("a:b" as "a [b]") and numbered against the
    // entries already there. Answers the entry's index in the sorted list.
    int Add(const char* name, uint32_t itemId, bool makeUnique);
    // The name of the first entry (in list order) of an item, or null.
    const char* NameById(uint32_t itemId) const;
    // The item of the first entry with exactly that name, or 0.
    uint32_t IdByName(const char* name) const;
    // The name at an index, or null when the index is not below the count.
    const char* NameAt(int index) const;
    int Count() const { return count; }
    void RemoveAt(int index);
    // Removes the first entry of that name; nothing when there is none.
    void RemoveByName(const char* name);
    // Renames every entry named oldName; each moves to its sorted place after the names equal to newName.
    void RenameAll(const char* oldName, const char* newName);

    bool WasRenamed() const { return renamed; }
    const char* LastBaseName() const { return lastBaseName.c_str(); }
    // The name an earlier entry got from the last Add, else the last base name.
    const char* RenamedName() const { return renamed ? renamedName.c_str() : lastBaseName.c_str(); }

    // The rebuilt form of a name: split at the first ":" into "before [after]"; otherwise unchanged.
    static std::string BaseOf(std::string_view name);

private:
    struct Entry;
    // One record per text that names entries or that entries clash with: the number of entries that clash
    // with a new name of that text (the entries that are the text, or the text followed by blanks, "<" and a
    // number " <%d>" reads as non-zero), and the entries named exactly the text, in list order. Entries name
    // their text through its record, so that equal names share one string.
    struct NameRecord {
        std::string text;
        uint32_t hash = 0;
        uint32_t clashes = 0;
        uint32_t number = 0; // place in the record store
        Entry* first = nullptr;
        Entry* last = nullptr;
    };
    struct Entry {
        NameRecord* record = nullptr;
        uint32_t itemId = 0;
        uint32_t number = 0; // place in the entry store
        Entry* nextSameName = nullptr;
        Entry* prevSameName = nullptr;
        Entry* nextOfItem = nullptr; // entries of one item, in no particular order
    };
    // Records in chunks of a fixed count, known by number: few heap blocks, none of them large.
    template <class T> struct NumberedStore {
        static constexpr uint32_t ChunkShift = 8;
        std::vector<std::unique_ptr<T[]>> chunks;
        uint32_t made = 0;
        std::vector<uint32_t> freeNumbers;

        T& At(uint32_t number) const {
            return chunks[number >> ChunkShift][number & ((1u << ChunkShift) - 1)];
        }
        T& Take() {
            uint32_t number;
            if (!freeNumbers.empty()) {
                number = freeNumbers.back();
                freeNumbers.pop_back();
            } else {
                if ((made >> ChunkShift) == chunks.size()) {
                    chunks.push_back(std::make_unique<T[]>(size_t(1) << ChunkShift));
                }
                number = made++;
            }
            T& record = At(number);
            record.number = number;
            return record;
        }
        void Give(const T& record) { freeNumbers.push_back(record.number); }
    };
    // The first 16 bytes of a name, zero padded, as two big-endian words: comparing the words orders as
    // comparing the bytes, and names (C strings) hold no zero byte, so equal words decide everything for
    // names shorter than 16 bytes.
    struct NameKey {
        uint64_t high = 0;
        uint64_t low = 0;
        std::string_view text;
    };
    // A place in the sorted list: the key words of its name beside the entry, so that searches rarely leave
    // the block.
    struct Slot {
        uint64_t high;
        uint64_t low;
        Entry* entry;
    };
    // The sorted list in blocks of a bounded size, so that an insertion moves few slots; each block keeps a
    // copy of its first slot for the search over blocks.
    struct Block {
        Slot head;
        std::vector<Slot> slots;
    };
    // Open addressing with linear probing over {32 bits of the hash, 1 + record number}; 0 marks a free slot.
    struct HashSlot {
        uint32_t hash;
        uint32_t ref;
    };
    struct HashIndex {
        std::vector<HashSlot> slots;
        size_t used = 0;
    };

    static NameKey keyOf(std::string_view text);
    // <0, 0, >0 as the name orders before, equal to or after the slot's name.
    static int compare(const NameKey& key, const Slot& slot);

    NameRecord* findName(std::string_view text, uint32_t hash) const;
    NameRecord* findOrMakeName(std::string_view text, uint32_t hash);
    // Frees a record that names no entry and has no clash left.
    void releaseName(NameRecord* record);
    // Puts an entry (its item set) under a name at its sorted place; answers its index.
    int insert(Entry* entry, std::string_view name, uint32_t hash);
    // Takes an entry out of the list and the indexes; it stays allocated for reuse or reinsertion.
    void detach(Entry* entry);
    void detachAt(size_t block, size_t offset);
    Entry* newEntry(uint32_t itemId);
    // Position of an entry in the blocks; false when it is not there.
    bool locate(const Entry* entry, size_t& block, size_t& offset) const;
    // Sum of the sizes of the blocks before a block, and the block and offset of an index.
    size_t blockStart(size_t block) const;
    void findIndex(size_t index, size_t& block, size_t& offset) const;
    void addToBlockSize(size_t block, int delta);
    void rebuildBlockSizes();
    // Adds delta to the clash count of every shorter text the name clashes with.
    void countPrefixClashes(const std::string& name, int delta);
    // The entries of a name renamed to another, each after the names already equal to it.
    void moveAll(NameRecord& from, const std::string& to);

    std::vector<Block> blocks;
    std::vector<uint32_t> blockSizes; // a Fenwick tree over the block sizes
    int count = 0;
    HashIndex names;  // text hash -> NameRecord
    HashIndex byItem; // item id hash -> the first Entry of the item
    NumberedStore<NameRecord> records;
    NumberedStore<Entry> entries;
    std::vector<Entry*> moving;

    std::string lastBaseName;
    std::string renamedName;
    std::string text;
    bool renamed = false;
};

} // namespace zyn
