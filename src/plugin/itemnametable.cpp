// The item name table: a sorted list in blocks with a Fenwick tree over the block sizes for indexes, and
// open-addressing hash indexes by name (with the clash counts) and by item.
#include "plugin/itemnametable.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>

namespace zyn {

namespace {

// Blocks split when they reach this size; an insertion moves at most this many slots.
constexpr size_t BlockLimit = 64;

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

// Calls visit(length) for every shorter base the name clashes with: each prefix followed by blanks (none or
// more), "<" and a number that " <%d>" reads as non-zero.
template <class Visit> void forEachPrefixBase(const std::string& name, Visit visit) {
    for (size_t q = name.find('<'); q != std::string::npos; q = name.find('<', q + 1)) {
        if (!readsNonZeroNumber(name.c_str() + q)) {
            continue;
        }
        size_t p = q;
        visit(p);
        while (p > 0 && isNameBlank(name[p - 1])) {
            visit(--p);
        }
    }
}

uint32_t hashOfName(std::string_view text) {
    return uint32_t(std::hash<std::string_view>{}(text) >> 32);
}
uint32_t hashOfItem(uint32_t itemId) {
    return uint32_t((uint64_t(itemId) * 0x9E3779B97F4A7C15ull) >> 32);
}

// ---- Open addressing over {hash, reference} ----

template <class Index, class Equal>
auto hashIndexFind(Index& index, uint32_t hash, Equal equal) -> decltype(&index.slots[0]) {
    if (index.slots.empty()) {
        return nullptr;
    }
    size_t mask = index.slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        auto& slot = index.slots[i];
        if (slot.ref == 0) {
            return nullptr;
        }
        if (slot.hash == hash && equal(slot.ref)) {
            return &slot;
        }
    }
}

template <class Index> void hashIndexPlace(Index& index, uint32_t hash, uint32_t ref) {
    size_t mask = index.slots.size() - 1;
    size_t i = hash & mask;
    while (index.slots[i].ref != 0) {
        i = (i + 1) & mask;
    }
    index.slots[i] = {hash, ref};
}

// Adds a reference whose key is not in the index; the table stays at most three quarters full.
template <class Index> void hashIndexAdd(Index& index, uint32_t hash, uint32_t ref) {
    if ((index.used + 1) * 4 > index.slots.size() * 3) {
        auto old = std::move(index.slots);
        index.slots.assign(std::max<size_t>(16, old.size() * 2), {0, 0});
        for (const auto& slot : old) {
            if (slot.ref != 0) {
                hashIndexPlace(index, slot.hash, slot.ref);
            }
        }
    }
    hashIndexPlace(index, hash, ref);
    ++index.used;
}

// Removes the slot of a reference, shifting the slots of its probe run back so that no search stops early.
template <class Index> void hashIndexRemove(Index& index, uint32_t hash, uint32_t ref) {
    auto* found = hashIndexFind(index, hash, [&](uint32_t candidate) { return candidate == ref; });
    if (found == nullptr) {
        return;
    }
    size_t mask = index.slots.size() - 1;
    size_t hole = size_t(found - index.slots.data());
    for (size_t j = (hole + 1) & mask; index.slots[j].ref != 0; j = (j + 1) & mask) {
        size_t home = index.slots[j].hash & mask;
        // The slot at j may move into the hole when its home is not within (hole, j] cyclically.
        bool stays = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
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

// ---- Names ----

ItemNameTable::NameKey ItemNameTable::keyOf(std::string_view text) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, text.data(), std::min<size_t>(text.size(), 16));
    uint64_t high = 0;
    uint64_t low = 0;
    std::memcpy(&high, bytes, 8);
    std::memcpy(&low, bytes + 8, 8);
    if constexpr (std::endian::native == std::endian::little) {
        high = __builtin_bswap64(high);
        low = __builtin_bswap64(low);
    }
    return {high, low, text};
}

inline int ItemNameTable::compare(const NameKey& key, const Slot& slot) {
    if (key.high != slot.high) {
        return key.high < slot.high ? -1 : 1;
    }
    if (key.low != slot.low) {
        return key.low < slot.low ? -1 : 1;
    }
    if (key.text.size() < 16) {
        return 0;
    }
    return key.text.compare(slot.entry->record->text);
}

ItemNameTable::NameRecord* ItemNameTable::findName(std::string_view name, uint32_t hash) const {
    const HashSlot* slot =
        hashIndexFind(names, hash, [&](uint32_t ref) { return records.At(ref - 1).text == name; });
    return slot != nullptr ? &records.At(slot->ref - 1) : nullptr;
}

ItemNameTable::NameRecord* ItemNameTable::findOrMakeName(std::string_view name, uint32_t hash) {
    if (NameRecord* found = findName(name, hash)) {
        return found;
    }
    NameRecord& record = records.Take();
    record.text.assign(name);
    record.hash = hash;
    record.clashes = 0;
    record.first = record.last = nullptr;
    hashIndexAdd(names, hash, record.number + 1);
    return &record;
}

void ItemNameTable::releaseName(NameRecord* record) {
    if (record->clashes == 0 && record->first == nullptr) {
        hashIndexRemove(names, record->hash, record->number + 1);
        records.Give(*record);
    }
}

void ItemNameTable::countPrefixClashes(const std::string& name, int delta) {
    forEachPrefixBase(name, [&](size_t length) {
        std::string_view prefix(name.data(), length);
        NameRecord* record = findOrMakeName(prefix, hashOfName(prefix));
        record->clashes += uint32_t(delta);
        releaseName(record);
    });
}

// ---- Entries ----

ItemNameTable::Entry* ItemNameTable::newEntry(uint32_t itemId) {
    Entry& entry = entries.Take();
    uint32_t number = entry.number;
    entry = Entry();
    entry.number = number;
    entry.itemId = itemId;
    return &entry;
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
    blockSizes.assign(blocks.size(), 0);
    for (size_t i = 1; i <= blocks.size(); ++i) {
        blockSizes[i - 1] += uint32_t(blocks[i - 1].slots.size());
        size_t parent = i + (i & (~i + 1));
        if (parent <= blocks.size()) {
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

int ItemNameTable::insert(Entry* entry, std::string_view name, uint32_t hash) {
    NameRecord* record = findOrMakeName(name, hash);
    entry->record = record;
    // After every entry of that name, so equal names keep their arrival order.
    entry->prevSameName = record->last;
    entry->nextSameName = nullptr;
    (record->last != nullptr ? record->last->nextSameName : record->first) = entry;
    record->last = entry;
    uint32_t itemHash = hashOfItem(entry->itemId);
    uint32_t itemId = entry->itemId;
    HashSlot* ofItem =
        hashIndexFind(byItem, itemHash, [&](uint32_t ref) { return entries.At(ref - 1).itemId == itemId; });
    if (ofItem != nullptr) {
        entry->nextOfItem = &entries.At(ofItem->ref - 1);
        ofItem->ref = entry->number + 1;
    } else {
        entry->nextOfItem = nullptr;
        hashIndexAdd(byItem, itemHash, entry->number + 1);
    }

    NameKey key = keyOf(record->text);
    Slot made{key.high, key.low, entry};
    if (blocks.empty()) {
        blocks.emplace_back().head = made;
        blocks.back().slots.reserve(BlockLimit);
        rebuildBlockSizes();
    }
    // The last block whose first name is not above the name holds the place after every equal name.
    size_t block =
        size_t(std::upper_bound(blocks.begin() + 1, blocks.end(), key,
                                [](const NameKey& k, const Block& b) { return compare(k, b.head) < 0; }) -
               blocks.begin()) -
        1;
    std::vector<Slot>& list = blocks[block].slots;
    size_t offset =
        size_t(std::upper_bound(list.begin(), list.end(), key,
                                [](const NameKey& k, const Slot& s) { return compare(k, s) < 0; }) -
               list.begin());
    list.insert(list.begin() + std::ptrdiff_t(offset), made);
    if (offset == 0) {
        blocks[block].head = made;
    }
    ++count;
    size_t index = blockStart(block) + offset;
    if (list.size() >= BlockLimit) {
        Block tail;
        tail.slots.reserve(BlockLimit);
        tail.slots.assign(list.begin() + std::ptrdiff_t(BlockLimit / 2), list.end());
        tail.head = tail.slots.front();
        list.resize(BlockLimit / 2);
        blocks.insert(blocks.begin() + std::ptrdiff_t(block) + 1, std::move(tail));
        rebuildBlockSizes();
    } else {
        addToBlockSize(block, 1);
    }
    record->clashes += 1;
    countPrefixClashes(record->text, 1);
    return int(index);
}

bool ItemNameTable::locate(const Entry* entry, size_t& block, size_t& offset) const {
    if (blocks.empty()) {
        return false;
    }
    NameKey key = keyOf(entry->record->text);
    // The first place of the name: in the last block whose first name is below it, or the next block.
    block = size_t(std::lower_bound(blocks.begin() + 1, blocks.end(), key,
                                    [](const Block& b, const NameKey& k) { return compare(k, b.head) > 0; }) -
                   blocks.begin()) -
            1;
    const std::vector<Slot>* list = &blocks[block].slots;
    offset = size_t(std::lower_bound(list->begin(), list->end(), key,
                                     [](const Slot& s, const NameKey& k) { return compare(k, s) > 0; }) -
                    list->begin());
    // Equal names may span blocks: walk them until the entry.
    const NameRecord* record = entry->record;
    for (;;) {
        if (offset == list->size()) {
            if (++block == blocks.size()) {
                return false;
            }
            list = &blocks[block].slots;
            offset = 0;
        }
        const Entry* at = (*list)[offset].entry;
        if (at == entry) {
            return true;
        }
        if (at->record != record) {
            return false;
        }
        ++offset;
    }
}

void ItemNameTable::detachAt(size_t block, size_t offset) {
    std::vector<Slot>& list = blocks[block].slots;
    Entry* entry = list[offset].entry;
    list.erase(list.begin() + std::ptrdiff_t(offset));
    --count;
    if (list.empty()) {
        blocks.erase(blocks.begin() + std::ptrdiff_t(block));
        rebuildBlockSizes();
    } else {
        if (offset == 0) {
            blocks[block].head = list.front();
        }
        addToBlockSize(block, -1);
    }

    NameRecord* record = entry->record;
    (entry->prevSameName != nullptr ? entry->prevSameName->nextSameName : record->first) =
        entry->nextSameName;
    (entry->nextSameName != nullptr ? entry->nextSameName->prevSameName : record->last) = entry->prevSameName;
    uint32_t itemHash = hashOfItem(entry->itemId);
    uint32_t itemId = entry->itemId;
    HashSlot* ofItem =
        hashIndexFind(byItem, itemHash, [&](uint32_t ref) { return entries.At(ref - 1).itemId == itemId; });
    if (ofItem->ref == entry->number + 1) {
        if (entry->nextOfItem != nullptr) {
            ofItem->ref = entry->nextOfItem->number + 1;
        } else {
            hashIndexRemove(byItem, itemHash, ofItem->ref);
        }
    } else {
        Entry* link = &entries.At(ofItem->ref - 1);
        while (link->nextOfItem != entry) {
            link = link->nextOfItem;
        }
        link->nextOfItem = entry->nextOfItem;
    }
    entry->record = nullptr;
    countPrefixClashes(record->text, -1);
    record->clashes -= 1;
    releaseName(record);
}

void ItemNameTable::detach(Entry* entry) {
    size_t block = 0;
    size_t offset = 0;
    if (locate(entry, block, offset)) {
        detachAt(block, offset);
    }
}

void ItemNameTable::moveAll(NameRecord& from, const std::string& to) {
    moving.clear();
    for (Entry* entry = from.first; entry != nullptr; entry = entry->nextSameName) {
        moving.push_back(entry);
    }
    uint32_t hash = hashOfName(to);
    // Detaching may free the record `from`; the entries were collected before.
    for (Entry* entry : moving) {
        detach(entry);
        insert(entry, to, hash);
    }
}

int ItemNameTable::Add(const char* name, uint32_t itemId, bool makeUnique) {
    renamed = false;
    lastBaseName.clear();
    renamedName.clear();
    if (!makeUnique) {
        text.assign(name != nullptr ? name : "");
        return insert(newEntry(itemId), text, hashOfName(text));
    }
    std::string_view given = name != nullptr ? std::string_view(name) : std::string_view();
    size_t colon = given.find(':');
    if (colon == std::string_view::npos) {
        lastBaseName.assign(given);
    } else {
        lastBaseName.assign(given.substr(0, colon)).append(" [").append(given.substr(colon + 1)).append("]");
    }
    uint32_t baseHash = hashOfName(lastBaseName);
    NameRecord* found = findName(lastBaseName, baseHash);
    uint32_t clashing = found != nullptr ? found->clashes : 0;
    if (clashing == 0) {
        return insert(newEntry(itemId), lastBaseName, baseHash);
    }
    if (clashing == 1) {
        renamedName.assign(lastBaseName).append(" <1>");
        renamed = true;
        if (found->first != nullptr) {
            moveAll(*found, renamedName);
        }
        text.assign(lastBaseName).append(" <2>");
    } else {
        char number[16];
        int length = std::snprintf(number, sizeof number, " <%u>", clashing + 1);
        text.assign(lastBaseName).append(number, size_t(length));
    }
    return insert(newEntry(itemId), text, hashOfName(text));
}

const char* ItemNameTable::NameById(uint32_t itemId) const {
    const HashSlot* found = hashIndexFind(byItem, hashOfItem(itemId),
                                          [&](uint32_t ref) { return entries.At(ref - 1).itemId == itemId; });
    if (found == nullptr) {
        return nullptr;
    }
    // Several entries of one item are rare: the first in list order is the one with the lowest index.
    const Entry* best = &entries.At(found->ref - 1);
    if (best->nextOfItem != nullptr) {
        size_t bestIndex = size_t(count);
        for (const Entry* entry = best; entry != nullptr; entry = entry->nextOfItem) {
            size_t block = 0;
            size_t offset = 0;
            if (locate(entry, block, offset) && blockStart(block) + offset < bestIndex) {
                bestIndex = blockStart(block) + offset;
                best = entry;
            }
        }
    }
    return best->record->text.c_str();
}

uint32_t ItemNameTable::IdByName(const char* name) const {
    if (name == nullptr) {
        return 0;
    }
    std::string_view text(name);
    const NameRecord* found = findName(text, hashOfName(text));
    return found != nullptr && found->first != nullptr ? found->first->itemId : 0;
}

const char* ItemNameTable::NameAt(int index) const {
    if (index < 0 || index >= count) {
        return nullptr;
    }
    size_t block = 0;
    size_t offset = 0;
    findIndex(size_t(index), block, offset);
    return blocks[block].slots[offset].entry->record->text.c_str();
}

void ItemNameTable::RemoveAt(int index) {
    if (index < 0 || index >= count) {
        return;
    }
    size_t block = 0;
    size_t offset = 0;
    findIndex(size_t(index), block, offset);
    Entry* entry = blocks[block].slots[offset].entry;
    detachAt(block, offset);
    entries.Give(*entry);
}

void ItemNameTable::RemoveByName(const char* name) {
    if (name == nullptr) {
        return;
    }
    std::string_view text(name);
    NameRecord* found = findName(text, hashOfName(text));
    if (found != nullptr && found->first != nullptr) {
        Entry* entry = found->first;
        detach(entry);
        entries.Give(*entry);
    }
}

void ItemNameTable::RenameAll(const char* oldName, const char* newName) {
    if (oldName == nullptr || newName == nullptr || std::strcmp(oldName, newName) == 0) {
        return;
    }
    std::string_view text(oldName);
    NameRecord* found = findName(text, hashOfName(text));
    if (found != nullptr && found->first != nullptr) {
        std::string to(newName);
        moveAll(*found, to);
    }
}

} // namespace zyn
