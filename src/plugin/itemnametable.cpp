// The item name table: a sorted list in blocks with a Fenwick tree over the block sizes for indexes, and
// open-addressing hash indexes by name (with the clash counts) and by item over numbered records.
#include "plugin/itemnametable.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace zyn {

namespace {

// Blocks split when they reach this size; an insertion moves at most this many slots.
constexpr size_t BlockLimit = 128;

bool isNameBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool isNameDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether sscanf's "<%d" reads a non-zero number at text (which starts with "<"). Up to nine significant
// digits are read here; longer numbers go to sscanf itself, so that the result is sscanf's in every case.
bool readsNonZeroNumber(const char* text) {
    const char* p = text + 1;
    while (isNameBlank(*p)) {
        ++p;
    }
    if (*p == '+' || *p == '-') {
        ++p;
    }
    if (!isNameDigit(*p)) {
        return false;
    }
    while (*p == '0') {
        ++p;
    }
    const char* digits = p;
    while (isNameDigit(*p)) {
        ++p;
    }
    if (p == digits) {
        return false;
    }
    if (p - digits <= 9) {
        return true;
    }
    int number = 0;
    return std::sscanf(text, "<%d", &number) == 1 && number != 0;
}

// Calls visit(base, blanks) for every number a name (a C string) ends a clash with: every "<" followed by
// a number that " <%d>" reads as non-zero, after `blanks` blanks (none or more) that follow the text of
// length `base`. The name clashes with that text and with it followed by up to `blanks` of those blanks.
template <class Visit> void forEachNumberedBase(const char* name, size_t length, Visit visit) {
    const char* end = name + length;
    for (const char* q = static_cast<const char*>(std::memchr(name, '<', length)); q != nullptr;
         q = static_cast<const char*>(std::memchr(q + 1, '<', size_t(end - q - 1)))) {
        if (!readsNonZeroNumber(q)) {
            continue;
        }
        size_t base = size_t(q - name);
        while (base > 0 && isNameBlank(name[base - 1])) {
            --base;
        }
        visit(base, size_t(q - name) - base);
    }
}

uint64_t loadWord(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}
uint64_t loadHalf(const char* p) {
    uint32_t half;
    std::memcpy(&half, p, 4);
    return half;
}
uint64_t mixWord(uint64_t hash, uint64_t word) {
    hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
    return hash ^ (hash >> 31);
}

// A name's hash: eight bytes a step, the last one to eight bytes read as one word (two overlapping halves,
// or the first, middle and last byte), the length in the seed.
uint32_t hashOfName(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    uint64_t hash = 0x9E3779B97F4A7C15ull * (n + 1);
    for (; n > 8; p += 8, n -= 8) {
        hash = mixWord(hash, loadWord(p));
    }
    uint64_t tail = 0;
    if (n >= 4) {
        tail = loadHalf(p) << 32 | loadHalf(p + n - 4);
    } else if (n > 0) {
        tail = uint64_t(uint8_t(p[0])) << 16 | uint64_t(uint8_t(p[n / 2])) << 8 | uint8_t(p[n - 1]);
    }
    hash = mixWord(hash, tail);
    hash *= 0x94D049BB133111EBull;
    return uint32_t(hash >> 32);
}
uint32_t homeOfItem(uint32_t itemId) {
    return uint32_t((uint64_t(itemId) * 0x9E3779B97F4A7C15ull) >> 32);
}
uint32_t homeOfHash(uint32_t hash) {
    return hash;
}
uint64_t bigEndianWord(const char* p) {
    uint64_t word = loadWord(p);
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap64(word);
    }
    return word;
}

// ---- Open addressing over {key, reference} ----

// The slot holding a key that matches, else the free slot that ends its probe run (the table is never
// full).
template <class Index, class Home, class Matches>
size_t hashIndexProbe(const Index& index, uint32_t key, Home home, Matches matches) {
    size_t mask = index.slots.size() - 1;
    for (size_t i = home(key) & mask;; i = (i + 1) & mask) {
        const auto& slot = index.slots[i];
        if (slot.ref == 0 || (slot.key == key && matches(slot.ref))) {
            return i;
        }
    }
}

// Doubles the table, placing every slot again.
template <class Index, class Home> [[gnu::noinline]] void hashIndexGrow(Index& index, Home home) {
    auto old = std::move(index.slots);
    index.slots.assign(std::max<size_t>(16, old.size() * 2), {0, 0});
    size_t mask = index.slots.size() - 1;
    for (const auto& slot : old) {
        if (slot.ref != 0) {
            size_t i = home(slot.key) & mask;
            while (index.slots[i].ref != 0) {
                i = (i + 1) & mask;
            }
            index.slots[i] = slot;
        }
    }
}

// Makes room for one more slot: the table stays at most three quarters full.
template <class Index, class Home> inline void hashIndexReserve(Index& index, Home home) {
    if ((index.used + 1) * 4 > index.slots.size() * 3) {
        hashIndexGrow(index, home);
    }
}

// Empties a slot, shifting the slots of its probe run back so that no search stops early.
template <class Index, class Home> void hashIndexRemoveAt(Index& index, size_t hole, Home home) {
    size_t mask = index.slots.size() - 1;
    for (size_t j = (hole + 1) & mask; index.slots[j].ref != 0; j = (j + 1) & mask) {
        size_t at = home(index.slots[j].key) & mask;
        // The slot at j may move into the hole when its home is not within (hole, j] cyclically.
        bool stays = hole < j ? (at > hole && at <= j) : (at > hole || at <= j);
        if (!stays) {
            index.slots[hole] = index.slots[j];
            hole = j;
        }
    }
    index.slots[hole] = {0, 0};
    --index.used;
}

} // namespace

ItemNameTable::ItemNameTable() = default;

ItemNameTable::~ItemNameTable() = default;

std::string ItemNameTable::BaseOf(std::string_view name) {
    size_t colon = name.find(':');
    if (colon == std::string_view::npos) {
        return std::string(name);
    }
    std::string base;
    base.reserve(name.size() + 2);
    base.append(name.substr(0, colon)).append(" [").append(name.substr(colon + 1)).append("]");
    return base;
}

// ---- Texts ----

ItemNameTable::TextBuffer& ItemNameTable::TextBuffer::append(std::string_view part) {
    if (size + part.size() + 1 > capacity) {
        size_t grown = std::max({size + part.size() + 1, capacity * 2, size_t(64)});
        auto larger = std::make_unique_for_overwrite<char[]>(grown);
        if (size > 0) {
            std::memcpy(larger.get(), data.get(), size);
        }
        data = std::move(larger);
        capacity = grown;
    }
    if (!part.empty()) {
        std::memcpy(data.get() + size, part.data(), part.size());
    }
    size += part.size();
    data[size] = 0;
    return *this;
}

// ---- Names ----

inline char* ItemNameTable::storeText(size_t capacity) {
    if (capacity > textLeft) [[unlikely]] {
        // Chunks grow with the table, from 1 KB to 64 KB; a longer text gets a chunk of its own.
        size_t size = std::max(capacity, std::min<size_t>(size_t(1024) << (textChunks.size() / 2), 65536));
        textChunks.push_back(std::make_unique_for_overwrite<char[]>(size));
        textFree = textChunks.back().get();
        textLeft = size;
    }
    char* at = textFree;
    textFree += capacity;
    textLeft -= capacity;
    return at;
}

uint32_t ItemNameTable::findName(std::string_view name, uint32_t hash) const {
    if (names.slots.empty()) {
        return NoNumber;
    }
    size_t at = hashIndexProbe(names, hash, homeOfHash, [&](uint32_t ref) {
        const NameRecord& record = records[ref - 1];
        return record.length == name.size() && std::memcmp(record.text, name.data(), name.size()) == 0;
    });
    return names.slots[at].ref - 1; // NoNumber for a free slot
}

uint32_t ItemNameTable::findOrMakeName(std::string_view name, uint32_t hash) {
    hashIndexReserve(names, homeOfHash);
    size_t at = hashIndexProbe(names, hash, homeOfHash, [&](uint32_t ref) {
        const NameRecord& record = records[ref - 1];
        return record.length == name.size() && std::memcmp(record.text, name.data(), name.size()) == 0;
    });
    if (names.slots[at].ref != 0) {
        return names.slots[at].ref - 1;
    }
    uint32_t number;
    if (!freeRecords.empty()) {
        number = freeRecords.back();
        freeRecords.pop_back();
    } else {
        number = uint32_t(records.size());
        records.emplace_back();
    }
    NameRecord& record = records[number];
    // Room for the text, its terminating zero and zeros up to 16 bytes, in whole words.
    size_t capacity = std::max<size_t>(16, (name.size() + 8) & ~size_t(7));
    if (capacity > record.capacity) {
        record.text = storeText(capacity);
        record.capacity = uint32_t(capacity);
    }
    // Zeros in the words the text ends in, up to 16 bytes at least, then the text over them. The name may
    // be a prefix of another record's text: a different place of the store.
    for (size_t word = name.size() & ~size_t(7); word < std::max<size_t>(16, (name.size() + 8) & ~size_t(7));
         word += 8) {
        std::memset(record.text + word, 0, 8);
    }
    std::memcpy(record.text, name.data(), name.size());
    record.length = uint32_t(name.size());
    record.clashes = 0;
    record.blankClashes = 0;
    record.named = 0;
    record.firstItem = 0;
    names.slots[at] = {hash, number + 1};
    ++names.used;
    return number;
}

void ItemNameTable::releaseName(uint32_t number) {
    const NameRecord& record = records[number];
    if (record.clashes != 0 || record.blankClashes != 0) {
        return;
    }
    uint32_t hash = hashOfName({record.text, record.length});
    size_t at = hashIndexProbe(names, hash, homeOfHash, [&](uint32_t ref) { return ref == number + 1; });
    hashIndexRemoveAt(names, at, homeOfHash);
    freeRecords.push_back(number);
}

void ItemNameTable::countPrefixClashes(uint32_t number, int delta, uint32_t prefixRecord) {
    // The text stays where it is while prefix records are made or freed (chunks never move, and this
    // record is not freed here).
    const char* name = records[number].text;
    if (std::memchr(name, '<', records[number].length) == nullptr) {
        return; // most names hold no number
    }
    forEachNumberedBase(name, records[number].length, [&](size_t base, size_t blanks) {
        std::string_view prefix(name, base);
        uint32_t record = prefixRecord != NoNumber && records[prefixRecord].length == base
                              ? prefixRecord
                              : findOrMakeName(prefix, hashOfName(prefix));
        records[record].clashes += uint32_t(delta);
        // One blank more: a space counts on this record; another blank on the text with it.
        if (blanks > 0 && name[base] == ' ') {
            records[record].blankClashes += uint32_t(delta);
        }
        releaseName(record);
        for (size_t more = name[base] == ' ' ? 2 : 1; more <= blanks; ++more) {
            prefix = std::string_view(name, base + more);
            record = findOrMakeName(prefix, hashOfName(prefix));
            records[record].clashes += uint32_t(delta);
            releaseName(record);
        }
    });
}

uint32_t ItemNameTable::clashCount(uint32_t number) {
    const NameRecord& record = records[number];
    uint32_t clashes = record.clashes;
    size_t length = record.length;
    // A text ending in exactly one blank, a space: the numbered names after it are counted on the text
    // without it.
    if (length > 0 && record.text[length - 1] == ' ' &&
        (length == 1 || !isNameBlank(record.text[length - 2]))) {
        std::string_view stripped(record.text, length - 1);
        uint32_t base = findName(stripped, hashOfName(stripped));
        if (base != NoNumber) {
            clashes += records[base].blankClashes;
        }
    }
    return clashes;
}

inline ItemNameTable::Slot ItemNameTable::slotOf(uint32_t record, uint32_t itemId) const {
    const char* name = records[record].text;
    return Slot{bigEndianWord(name), bigEndianWord(name + 8), record, itemId};
}

inline int ItemNameTable::compare(const Slot& a, const Slot& b) const {
    if (a.high != b.high) {
        return a.high < b.high ? -1 : 1;
    }
    if (a.low != b.low) {
        return a.low < b.low ? -1 : 1;
    }
    // Equal first 16 bytes: a name shorter than 16 bytes ends within them (its last word ends in a zero).
    if ((a.low & 0xFF) == 0 || a.record == b.record) {
        return 0;
    }
    return std::strcmp(records[a.record].text + 16, records[b.record].text + 16);
}

// The slots of a sorted run first compared by their first 16 bytes as one 128-bit number, without branches;
// only slots whose first 16 bytes equal those of a longer name are compared by their whole text.
namespace {
using SlotKey = unsigned __int128;
template <class Slot> SlotKey keyOfSlot(const Slot& slot) {
    return SlotKey(slot.high) << 64 | slot.low;
}
// The number of slots of a sorted run whose key is below (orEqual: not above) the key.
template <bool orEqual, class Slot> size_t countByKey(const Slot* first, size_t n, SlotKey key) {
    if (n == 0) {
        return 0;
    }
    const Slot* base = first;
    while (n > 1) {
        size_t half = n / 2;
        SlotKey at = keyOfSlot(base[half]);
        base = (orEqual ? at <= key : at < key) ? base + half : base;
        n -= half;
    }
    SlotKey at = keyOfSlot(*base);
    return size_t(base - first) + size_t(orEqual ? at <= key : at < key);
}
} // namespace

size_t ItemNameTable::countNotAbove(const Slot* first, size_t n, const Slot& name) const {
    SlotKey key = keyOfSlot(name);
    size_t notAbove = countByKey<true>(first, n, key);
    if ((name.low & 0xFF) == 0) {
        return notAbove; // a name shorter than 16 bytes: its key decides
    }
    size_t below = countByKey<false>(first, notAbove, key);
    return size_t(std::upper_bound(first + below, first + notAbove, name,
                                   [this](const Slot& k, const Slot& s) { return compare(k, s) < 0; }) -
                  first);
}

size_t ItemNameTable::countBelow(const Slot* first, size_t n, const Slot& name) const {
    SlotKey key = keyOfSlot(name);
    size_t below = countByKey<false>(first, n, key);
    if ((name.low & 0xFF) == 0) {
        return below;
    }
    size_t notAbove = below + countByKey<true>(first + below, n - below, key);
    return size_t(std::lower_bound(first + below, first + notAbove, name,
                                   [this](const Slot& s, const Slot& k) { return compare(k, s) > 0; }) -
                  first);
}

// ---- Block sizes (Fenwick tree: node i holds the sizes of blocks i - lowbit(i + 1) + 1 .. i) ----

size_t ItemNameTable::blockStart(size_t block) const {
    size_t sum = 0;
    for (size_t i = block; i > 0; i &= i - 1) {
        sum += blockSizes[i - 1];
    }
    return sum;
}

void ItemNameTable::addToBlockSize(size_t block, int delta) {
    for (size_t i = block + 1; i <= blockSizes.size(); i += i & (~i + 1)) {
        blockSizes[i - 1] += uint32_t(delta);
    }
}

void ItemNameTable::rebuildBlockSizes() {
    blockSizes.assign(sizes.begin(), sizes.end());
    for (size_t i = 1; i <= blockSizes.size(); ++i) {
        size_t parent = i + (i & (~i + 1));
        if (parent <= blockSizes.size()) {
            blockSizes[parent - 1] += blockSizes[i - 1];
        }
    }
}

void ItemNameTable::findIndex(size_t index, size_t& block, size_t& offset) const {
    // The largest prefix of whole blocks whose size is not above index.
    size_t at = 0;
    size_t rest = index;
    for (size_t step = std::bit_floor(blockSizes.size()); step > 0; step >>= 1) {
        if (at + step <= blockSizes.size() && blockSizes[at + step - 1] <= rest) {
            at += step;
            rest -= blockSizes[at - 1];
        }
    }
    block = at;
    offset = rest;
}

// ---- The sorted list ----

ItemNameTable::Slot* ItemNameTable::takeBlock() {
    if (spareBlocks.empty()) {
        blockStore.push_back(std::make_unique_for_overwrite<Slot[]>(BlockLimit));
        return blockStore.back().get();
    }
    Slot* block = spareBlocks.back();
    spareBlocks.pop_back();
    return block;
}

int ItemNameTable::insert(uint32_t number, uint32_t itemId, uint32_t prefixRecord) {
    NameRecord& record = records[number];
    // After every entry of that name, so equal names keep their arrival order.
    if (record.named++ == 0) {
        record.firstItem = itemId;
    }
    record.clashes += 1;
    if (itemsIndexed) {
        indexItem(itemId, number);
    }

    Slot made = slotOf(number, itemId);
    if (blocks.empty()) {
        blocks.push_back(takeBlock());
        sizes.push_back(0);
        heads.push_back(made);
        rebuildBlockSizes();
    }
    // The last block whose first name is not above the name holds the place after every equal name.
    size_t block = std::max<size_t>(countNotAbove(heads.data(), heads.size(), made), 1) - 1;
    Slot* list = blocks[block];
    size_t size = sizes[block];
    size_t offset = countNotAbove(list, size, made);
    std::memmove(list + offset + 1, list + offset, (size - offset) * sizeof(Slot));
    list[offset] = made;
    sizes[block] = uint32_t(++size);
    if (offset == 0) {
        heads[block] = made;
    }
    ++count;
    size_t index = blockStart(block) + offset;
    if (size == BlockLimit) {
        Slot* tail = takeBlock();
        std::memcpy(tail, list + BlockLimit / 2, (BlockLimit / 2) * sizeof(Slot));
        sizes[block] = BlockLimit / 2;
        blocks.insert(blocks.begin() + std::ptrdiff_t(block) + 1, tail);
        sizes.insert(sizes.begin() + std::ptrdiff_t(block) + 1, uint32_t(BlockLimit / 2));
        heads.insert(heads.begin() + std::ptrdiff_t(block) + 1, tail[0]);
        rebuildBlockSizes();
    } else {
        addToBlockSize(block, 1);
    }
    countPrefixClashes(number, 1, prefixRecord);
    return int(index);
}

bool ItemNameTable::locateFirst(uint32_t record, size_t& block, size_t& offset) const {
    if (blocks.empty() || records[record].named == 0) {
        return false;
    }
    Slot key = slotOf(record, 0);
    // The first place of the name: in the last block whose first name is below it, or the next block.
    block = std::max<size_t>(countBelow(heads.data(), heads.size(), key), 1) - 1;
    offset = countBelow(blocks[block], sizes[block], key);
    if (offset == sizes[block]) {
        ++block;
        offset = 0;
    }
    return true;
}

bool ItemNameTable::locate(uint32_t record, uint32_t itemId, size_t& block, size_t& offset) const {
    if (!locateFirst(record, block, offset)) {
        return false;
    }
    // The entries of a name are neighbours, possibly over several blocks: walk them until the item.
    for (uint32_t left = records[record].named; left > 0; --left) {
        if (offset == sizes[block]) {
            ++block;
            offset = 0;
        }
        if (blocks[block][offset].itemId == itemId) {
            return true;
        }
        ++offset;
    }
    return false;
}

void ItemNameTable::detachAt(size_t block, size_t offset) {
    Slot* list = blocks[block];
    uint32_t number = list[offset].record;
    uint32_t itemId = list[offset].itemId;
    NameRecord& record = records[number];
    // The first entry of its name when the entry before it has another name.
    bool first = offset > 0 ? list[offset - 1].record != number
                            : block == 0 || blocks[block - 1][sizes[block - 1] - 1].record != number;
    size_t size = sizes[block] - 1;
    std::memmove(list + offset, list + offset + 1, (size - offset) * sizeof(Slot));
    sizes[block] = uint32_t(size);
    --count;
    if (--record.named == 0) {
        record.firstItem = 0;
    } else if (first) {
        record.firstItem = offset < size ? list[offset].itemId : blocks[block + 1][0].itemId;
    }
    if (size == 0) {
        spareBlocks.push_back(list);
        blocks.erase(blocks.begin() + std::ptrdiff_t(block));
        sizes.erase(sizes.begin() + std::ptrdiff_t(block));
        heads.erase(heads.begin() + std::ptrdiff_t(block));
        rebuildBlockSizes();
    } else {
        if (offset == 0) {
            heads[block] = list[0];
        }
        addToBlockSize(block, -1);
    }
    if (itemsIndexed) {
        size_t ofItem =
            hashIndexProbe(byItem, itemId, homeOfItem, [&](uint32_t ref) { return ref == number + 1; });
        hashIndexRemoveAt(byItem, ofItem, homeOfItem);
    }
    countPrefixClashes(number, -1, NoNumber);
    records[number].clashes -= 1;
    releaseName(number);
}

void ItemNameTable::moveAll(uint32_t from, std::string_view to, uint32_t prefixRecord) {
    moving.clear();
    size_t block = 0;
    size_t offset = 0;
    if (!locateFirst(from, block, offset)) {
        return;
    }
    size_t firstBlock = block;
    size_t firstOffset = offset;
    // The items of the name's entries, in list order.
    for (uint32_t left = records[from].named; left > 0; --left, ++offset) {
        if (offset == sizes[block]) {
            ++block;
            offset = 0;
        }
        moving.push_back(blocks[block][offset].itemId);
    }
    uint32_t hash = hashOfName(to);
    // Each entry in turn is the first of the old name. The old name's record is held by one extra clash
    // until all have moved (a numbered new name clashes with it again at once). Detaching may free the
    // records of its prefixes, and so the new name's record when it is one of them: it is looked up again
    // for every entry.
    records[from].clashes += 1;
    for (size_t i = 0; i < moving.size(); ++i) {
        if (i == 0) {
            block = firstBlock;
            offset = firstOffset;
        } else {
            locateFirst(from, block, offset);
        }
        detachAt(block, offset);
        insert(findOrMakeName(to, hash), moving[i], prefixRecord);
    }
    records[from].clashes -= 1;
    releaseName(from);
}

int ItemNameTable::Add(const char* name, uint32_t itemId, bool makeUnique) {
    renamed = false;
    lastBaseName.clear();
    renamedName.clear();
    if (!makeUnique) {
        std::string_view given = name != nullptr ? std::string_view(name) : std::string_view();
        return insert(findOrMakeName(given, hashOfName(given)), itemId, NoNumber);
    }
    std::string_view given = name != nullptr ? std::string_view(name) : std::string_view();
    size_t colon = given.find(':');
    if (colon == std::string_view::npos) {
        lastBaseName.assign(given);
    } else {
        lastBaseName.assign(given.substr(0, colon)).append(" [").append(given.substr(colon + 1)).append("]");
    }
    // The base's record: made here when absent, and then the new entry's own when nothing clashes.
    std::string_view baseName = lastBaseName.view();
    uint32_t base = findOrMakeName(baseName, hashOfName(baseName));
    uint32_t clashing = clashCount(base);
    if (clashing == 0) {
        return insert(base, itemId, NoNumber);
    }
    if (clashing == 1) {
        renamedName.assign(baseName).append(" <1>");
        renamed = true;
        if (records[base].named != 0) {
            moveAll(base, renamedName.view(), base);
        } else {
            releaseName(base);
        }
        text.assign(baseName).append(" <2>");
    } else {
        releaseName(base);
        char number[16] = " <";
        char* end = std::to_chars(number + 2, number + sizeof number - 1, clashing + 1).ptr;
        *end++ = '>';
        text.assign(baseName).append({number, size_t(end - number)});
    }
    return insert(findOrMakeName(text.view(), hashOfName(text.view())), itemId, base);
}

void ItemNameTable::indexItem(uint32_t itemId, uint32_t record) const {
    hashIndexReserve(byItem, homeOfItem);
    size_t free = hashIndexProbe(byItem, itemId, homeOfItem, [](uint32_t) { return false; });
    byItem.slots[free] = {itemId, record + 1};
    ++byItem.used;
}

const char* ItemNameTable::NameById(uint32_t itemId) const {
    if (!itemsIndexed) {
        // Built on the first look-up by item, then kept with every change.
        for (size_t block = 0; block < blocks.size(); ++block) {
            for (size_t offset = 0; offset < sizes[block]; ++offset) {
                indexItem(blocks[block][offset].itemId, blocks[block][offset].record);
            }
        }
        itemsIndexed = true;
    }
    if (byItem.slots.empty()) {
        return nullptr;
    }
    // Every entry of the item: one slot each in the item's probe run. Several entries of one item are rare:
    // the first in list order is the one with the lowest index.
    uint32_t best = NoNumber;
    size_t bestIndex = 0;
    size_t mask = byItem.slots.size() - 1;
    for (size_t i = homeOfItem(itemId) & mask; byItem.slots[i].ref != 0; i = (i + 1) & mask) {
        if (byItem.slots[i].key != itemId) {
            continue;
        }
        uint32_t record = byItem.slots[i].ref - 1;
        if (best == NoNumber) {
            best = record;
            continue;
        }
        if (bestIndex == 0 && best != NoNumber) {
            size_t block = 0;
            size_t offset = 0;
            locate(best, itemId, block, offset);
            bestIndex = blockStart(block) + offset + 1;
        }
        size_t block = 0;
        size_t offset = 0;
        if (locate(record, itemId, block, offset) && blockStart(block) + offset + 1 < bestIndex) {
            bestIndex = blockStart(block) + offset + 1;
            best = record;
        }
    }
    return best != NoNumber ? records[best].text : nullptr;
}

uint32_t ItemNameTable::IdByName(const char* name) const {
    if (name == nullptr) {
        return 0;
    }
    std::string_view text(name);
    uint32_t found = findName(text, hashOfName(text));
    return found != NoNumber && records[found].named != 0 ? records[found].firstItem : 0;
}

const char* ItemNameTable::NameAt(int index) const {
    if (index < 0 || index >= count) {
        return nullptr;
    }
    size_t block = 0;
    size_t offset = 0;
    findIndex(size_t(index), block, offset);
    return records[blocks[block][offset].record].text;
}

void ItemNameTable::RemoveAt(int index) {
    if (index < 0 || index >= count) {
        return;
    }
    size_t block = 0;
    size_t offset = 0;
    findIndex(size_t(index), block, offset);
    detachAt(block, offset);
}

void ItemNameTable::RemoveByName(const char* name) {
    if (name == nullptr) {
        return;
    }
    std::string_view text(name);
    uint32_t found = findName(text, hashOfName(text));
    size_t block = 0;
    size_t offset = 0;
    if (found != NoNumber && locateFirst(found, block, offset)) {
        detachAt(block, offset);
    }
}

void ItemNameTable::RenameAll(const char* oldName, const char* newName) {
    if (oldName == nullptr || newName == nullptr || std::strcmp(oldName, newName) == 0) {
        return;
    }
    std::string_view text(oldName);
    uint32_t found = findName(text, hashOfName(text));
    if (found != NoNumber && records[found].named != 0) {
        std::string to(newName);
        moveAll(found, to, NoNumber);
    }
}

} // namespace zyn
