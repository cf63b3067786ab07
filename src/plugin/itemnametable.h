// ItemNameTable: unique scene-node names for host items. Entries stay sorted by name (byte order, equal
// names in arrival order); an Add that makes a name unique numbers the clashing names "<base> <n>" and
// reports when an earlier entry had to be renamed. Hash indexes beside the sorted list keep every
// operation near constant time on large scenes; name records, list blocks and texts live in a few stores.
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
    static constexpr uint32_t NoNumber = UINT32_MAX;
    // A text kept with a terminating zero, its room reused from one Add to the next.
    class TextBuffer {
    public:
        void clear() {
            size = 0;
            if (data != nullptr) {
                data[0] = 0;
            }
        }
        TextBuffer& assign(std::string_view part) {
            size = 0;
            return append(part);
        }
        TextBuffer& append(std::string_view part);
        const char* c_str() const { return data != nullptr ? data.get() : ""; }
        std::string_view view() const { return {c_str(), size}; }

    private:
        std::unique_ptr<char[]> data;
        size_t size = 0;
        size_t capacity = 0;
    };

    // One record per text that names entries or that entries clash with. `clashes` counts the entries that
    // clash with a new name of that text: the entries that are the text, and the entries that are the text
    // followed by blanks (none or more), "<" and a number " <%d>" reads as non-zero; except that the entries
    // that are a text not ending in a blank followed by a space, blanks, "<" and such a number are counted in
    // `blankClashes` of that text, not in `clashes` of the text with the space. So a numbered name "a <2>"
    // counts on the record of "a" alone. `named` counts the entries that are exactly the text, `firstItem` is
    // the item of the first of them in list order. The text lives in the table's text store, zero padded to
    // at least 16 bytes; its space stays with the record number and is reused by the next text made under
    // that number when it fits.
    struct NameRecord {
        char* text = nullptr;
        uint32_t length = 0;
        uint32_t capacity = 0;
        uint32_t clashes = 0;
        uint32_t blankClashes = 0;
        uint32_t named = 0;
        uint32_t firstItem = 0;
    };
    // An entry: a place in the sorted list. The first 16 bytes of the name as two big-endian words beside its
    // record and item. Comparing the words orders as comparing the bytes, and names hold no zero byte, so
    // equal words decide everything for names shorter than 16 bytes.
    struct Slot {
        uint64_t high;
        uint64_t low;
        uint32_t record;
        uint32_t itemId;
    };
    // Open addressing with linear probing over {key, 1 + record number}; a reference of 0 marks a free slot.
    // The names index keys by the name's hash; the item index by the item id, one slot an entry.
    struct HashSlot {
        uint32_t key;
        uint32_t ref;
    };
    struct HashIndex {
        std::vector<HashSlot> slots;
        size_t used = 0;
    };

    // <0, 0, >0 as the first slot's name orders before, equal to or after the second's.
    int compare(const Slot& a, const Slot& b) const;
    Slot slotOf(uint32_t record, uint32_t itemId) const;
    // The number of slots of a sorted run whose names are not above, or below, a slot's name.
    size_t countNotAbove(const Slot* first, size_t n, const Slot& name) const;
    size_t countBelow(const Slot* first, size_t n, const Slot& name) const;

    uint32_t findName(std::string_view text, uint32_t hash) const;
    uint32_t findOrMakeName(std::string_view text, uint32_t hash);
    // Frees a record that names no entry and has no clash left.
    void releaseName(uint32_t record);
    char* storeText(size_t capacity);
    // The clash count of a new name of the record's text (made for the look-up when absent).
    uint32_t clashCount(uint32_t record);
    // Puts an entry at its sorted place; answers its index. prefixRecord, when not NoNumber, is the record of
    // a text the name starts with (the base of a numbered name), found already.
    int insert(uint32_t record, uint32_t itemId, uint32_t prefixRecord);
    void detachAt(size_t block, size_t offset);
    void indexItem(uint32_t itemId, uint32_t record) const;
    // Position of the first entry of a record, or of an entry of a record and item; false when none.
    bool locateFirst(uint32_t record, size_t& block, size_t& offset) const;
    bool locate(uint32_t record, uint32_t itemId, size_t& block, size_t& offset) const;
    // Sum of the sizes of the blocks before a block, and the block and offset of an index.
    size_t blockStart(size_t block) const;
    void findIndex(size_t index, size_t& block, size_t& offset) const;
    void addToBlockSize(size_t block, int delta);
    void rebuildBlockSizes();
    Slot* takeBlock();
    // Adds delta to the clash counts the record's name gives the shorter texts it clashes with.
    void countPrefixClashes(uint32_t record, int delta, uint32_t prefixRecord);
    // The entries of a name renamed to another, each after the names already equal to it.
    void moveAll(uint32_t from, std::string_view to, uint32_t prefixRecord);

    // The sorted list in blocks of a bounded size (an insertion moves few slots), in list order: each
    // block's slots, its size and a copy of its first slot for the search over blocks.
    std::vector<Slot*> blocks;
    std::vector<uint32_t> sizes;
    std::vector<Slot> heads;
    std::vector<uint32_t> blockSizes; // a Fenwick tree over the block sizes
    std::vector<std::unique_ptr<Slot[]>> blockStore;
    std::vector<Slot*> spareBlocks;
    int count = 0;

    HashIndex names; // name hash -> record
    // Item id -> record, one slot an entry; built by the first look-up by item (names are made first and
    // looked up by item later), kept from then on. Look-ups of one table are not made from several threads.
    mutable HashIndex byItem;
    mutable bool itemsIndexed = false;
    std::vector<NameRecord> records;
    std::vector<uint32_t> freeRecords;
    // Text chunks, never moved, so that a name's pointer stays valid while its record lives.
    std::vector<std::unique_ptr<char[]>> textChunks;
    char* textFree = nullptr;
    size_t textLeft = 0;
    std::vector<uint32_t> moving;

    TextBuffer lastBaseName;
    TextBuffer renamedName;
    TextBuffer text;
    bool renamed = false;
};

} // namespace zyn
