// ItemNameTable: unique scene-node names for host items. Entries stay sorted by name (byte order, equal
// names in arrival order); an Add that makes a name unique numbers the clashing names "<base> <n>" and
// reports when an earlier entry had to be renamed. Hash indexes beside the sorted list keep every
// operation near constant time on large scenes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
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
    struct NameInfo;
    // An entry names its text by the key of its name record, so that equal names share one string.
    struct Entry {
        const std::string* name = nullptr;
        uint32_t itemId = 0;
        Entry* nextSameName = nullptr; // entries of one name in list order
        Entry* prevSameName = nullptr;
        Entry* nextOfItem = nullptr; // entries of one item, in no particular order
    };
    // Per text: the number of entries that clash with a new name of that text (the entries that are the
    // text, or the text followed by blanks, "<" and a number " <%d>" reads as non-zero), and the entries
    // named exactly the text.
    struct NameInfo {
        uint32_t clashes = 0;
        Entry* first = nullptr;
        Entry* last = nullptr;
    };
    // The sorted list in blocks of a bounded size, so that an insertion moves few pointers.
    struct Block {
        std::vector<Entry*> entries;
    };

    // Puts an entry (its item set) under a name at its sorted place; answers its index.
    int insert(Entry* entry, const std::string& name);
    // Takes an entry out of the list and the indexes; it stays allocated for reuse or reinsertion.
    void detach(Entry* entry);
    Entry* newEntry(uint32_t itemId);
    void freeEntry(Entry* entry);
    // Position of an entry in the blocks; false when it is not there.
    bool locate(const Entry* entry, size_t& block, size_t& offset) const;
    int indexOf(size_t block, size_t offset) const;
    Entry* entryAt(int index) const;
    void eraseAt(size_t block, size_t offset);
    // Adds delta to the clash count of every text the name clashes with (own: the name's own record).
    void countClashes(const std::string& name, int delta, NameInfo* own = nullptr);
    // The entries of a name renamed to another, each after the names already equal to it.
    void moveAll(NameInfo& from, const std::string& to);

    std::vector<Block> blocks;
    mutable std::vector<uint32_t> blockStart; // index of each block's first entry, valid below startValid
    mutable size_t startValid = 0;
    int count = 0;
    std::unordered_map<std::string, NameInfo> names;
    std::unordered_map<uint32_t, Entry*> byItem;
    std::deque<Entry> entryStore;
    std::vector<Entry*> freeEntries;

    std::string lastBaseName;
    std::string renamedName;
    bool renamed = false;
};

} // namespace zyn
