// The item name table: a sorted list in blocks with hash indexes by name, by item and by clashing base.
#include "plugin/itemnametable.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace zyn {

namespace {

// Blocks split when they reach this size; an insertion moves at most this many pointers.
constexpr size_t BlockLimit = 128;

bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Calls visit(length) for every base the name clashes with: the whole name, and each prefix followed by
// blanks (none or more), "<" and a number that " <%d>" reads as non-zero.
template <class Visit> void forEachBase(const std::string& name, Visit visit) {
    visit(name.size());
    for (size_t q = name.find('<'); q != std::string::npos; q = name.find('<', q + 1)) {
        int number = 0;
        if (std::sscanf(name.c_str() + q, "<%d", &number) != 1 || number == 0) {
            continue;
        }
        size_t p = q;
        visit(p);
        while (p > 0 && isBlank(name[p - 1])) {
            visit(--p);
        }
    }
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

void ItemNameTable::countClashes(const std::string& name, int delta, NameInfo* own) {
    forEachBase(name, [&](size_t length) {
        if (length == name.size() && own != nullptr) {
            own->clashes += uint32_t(delta);
            return;
        }
        auto at = length == name.size() ? names.find(name) : names.find(name.substr(0, length));
        if (at == names.end()) {
            at = names.try_emplace(name.substr(0, length)).first;
        }
        at->second.clashes += uint32_t(delta);
        if (at->second.clashes == 0 && at->second.first == nullptr) {
            names.erase(at);
        }
    });
}

ItemNameTable::Entry* ItemNameTable::newEntry(uint32_t itemId) {
    Entry* entry;
    if (!freeEntries.empty()) {
        entry = freeEntries.back();
        freeEntries.pop_back();
        *entry = Entry();
    } else {
        entry = &entryStore.emplace_back();
    }
    entry->itemId = itemId;
    return entry;
}

void ItemNameTable::freeEntry(Entry* entry) {
    freeEntries.push_back(entry);
}

int ItemNameTable::indexOf(size_t block, size_t offset) const {
    if (blockStart.size() < blocks.size()) {
        blockStart.resize(blocks.size());
    }
    if (startValid == 0 && !blocks.empty()) {
        blockStart[0] = 0;
        startValid = 1;
    }
    while (startValid <= block) {
        blockStart[startValid] = blockStart[startValid - 1] + uint32_t(blocks[startValid - 1].entries.size());
        ++startValid;
    }
    return int(blockStart[block] + offset);
}

int ItemNameTable::insert(Entry* entry, const std::string& name) {
    auto [record, made] = names.try_emplace(name);
    NameInfo& info = record->second;
    entry->name = &record->first;
    // After every entry of that name, so equal names keep their arrival order.
    entry->prevSameName = info.last;
    entry->nextSameName = nullptr;
    (info.last != nullptr ? info.last->nextSameName : info.first) = entry;
    info.last = entry;
    Entry*& ofItem = byItem[entry->itemId];
    entry->nextOfItem = ofItem;
    ofItem = entry;

    auto after = [](const std::string& text, const Entry* other) { return text < *other->name; };
    if (blocks.empty()) {
        blocks.emplace_back();
    }
    // The last block whose first name is not above the name holds the place after every equal name.
    size_t block = size_t(std::upper_bound(blocks.begin() + 1, blocks.end(), name,
                                           [&](const std::string& text, const Block& b) {
                                               return after(text, b.entries.front());
                                           }) -
                          blocks.begin()) -
                   1;
    std::vector<Entry*>& list = blocks[block].entries;
    size_t offset = size_t(std::upper_bound(list.begin(), list.end(), name, after) - list.begin());
    list.insert(list.begin() + std::ptrdiff_t(offset), entry);
    startValid = std::min(startValid, block + 1);
    if (list.size() >= BlockLimit) {
        Block tail;
        tail.entries.assign(list.begin() + std::ptrdiff_t(BlockLimit / 2), list.end());
        list.resize(BlockLimit / 2);
        blocks.insert(blocks.begin() + std::ptrdiff_t(block) + 1, std::move(tail));
        if (offset >= BlockLimit / 2) {
            offset -= BlockLimit / 2;
            ++block;
        }
    }
    ++count;
    countClashes(*entry->name, 1, &info);
    return indexOf(block, offset);
}

bool ItemNameTable::locate(const Entry* entry, size_t& block, size_t& offset) const {
    const std::string& name = *entry->name;
    auto before = [](const Block& b, const std::string& text) { return *b.entries.front()->name < text; };
    // Equal names may span blocks: start at the block before the first whose first name is not below.
    size_t first = size_t(std::lower_bound(blocks.begin(), blocks.end(), name, before) - blocks.begin());
    for (block = first > 0 ? first - 1 : 0; block < blocks.size(); ++block) {
        const std::vector<Entry*>& list = blocks[block].entries;
        auto at = std::find(list.begin(), list.end(), entry);
        if (at != list.end()) {
            offset = size_t(at - list.begin());
            return true;
        }
        if (*list.back()->name > name) {
            break;
        }
    }
    return false;
}

void ItemNameTable::eraseAt(size_t block, size_t offset) {
    std::vector<Entry*>& list = blocks[block].entries;
    list.erase(list.begin() + std::ptrdiff_t(offset));
    if (list.empty()) {
        blocks.erase(blocks.begin() + std::ptrdiff_t(block));
    }
    startValid = std::min({startValid, block + 1, blocks.size()});
    --count;
}

void ItemNameTable::detach(Entry* entry) {
    size_t block = 0, offset = 0;
    if (locate(entry, block, offset)) {
        eraseAt(block, offset);
    }
    auto record = names.find(*entry->name);
    NameInfo& info = record->second;
    (entry->prevSameName != nullptr ? entry->prevSameName->nextSameName : info.first) = entry->nextSameName;
    (entry->nextSameName != nullptr ? entry->nextSameName->prevSameName : info.last) = entry->prevSameName;
    auto ofItem = byItem.find(entry->itemId);
    Entry** link = &ofItem->second;
    while (*link != entry) {
        link = &(*link)->nextOfItem;
    }
    *link = entry->nextOfItem;
    if (ofItem->second == nullptr) {
        byItem.erase(ofItem);
    }
    std::string name = *entry->name; // the record may go with the count below
    entry->name = nullptr;
    countClashes(name, -1);
}

void ItemNameTable::moveAll(NameInfo& from, const std::string& to) {
    std::vector<Entry*> moving;
    for (Entry* entry = from.first; entry != nullptr; entry = entry->nextSameName) {
        moving.push_back(entry);
    }
    for (Entry* entry : moving) {
        detach(entry);
        insert(entry, to);
    }
}

int ItemNameTable::Add(const char* name, uint32_t itemId, bool makeUnique) {
    renamed = false;
    lastBaseName.clear();
    renamedName.clear();
    std::string text;
    if (!makeUnique) {
        text = name != nullptr ? name : "";
    } else {
        lastBaseName = BaseOf(name != nullptr ? name : "");
        auto found = names.find(lastBaseName);
        uint32_t clashing = found != names.end() ? found->second.clashes : 0;
        if (clashing == 0) {
            text = lastBaseName;
        } else if (clashing == 1) {
            renamedName = lastBaseName + " <1>";
            renamed = true;
            if (found->second.first != nullptr) {
                moveAll(found->second, renamedName);
            }
            text = lastBaseName + " <2>";
        } else {
            text = lastBaseName + " <" + std::to_string(clashing + 1) + ">";
        }
    }
    return insert(newEntry(itemId), text);
}

const char* ItemNameTable::NameById(uint32_t itemId) const {
    auto found = byItem.find(itemId);
    if (found == byItem.end()) {
        return nullptr;
    }
    // Several entries of one item are rare: the first in list order is the one with the lowest index.
    const Entry* best = found->second;
    if (best->nextOfItem != nullptr) {
        int bestIndex = count;
        for (const Entry* entry = found->second; entry != nullptr; entry = entry->nextOfItem) {
            size_t block = 0, offset = 0;
            if (locate(entry, block, offset) && indexOf(block, offset) < bestIndex) {
                bestIndex = indexOf(block, offset);
                best = entry;
            }
        }
    }
    return best->name->c_str();
}

uint32_t ItemNameTable::IdByName(const char* name) const {
    if (name == nullptr) {
        return 0;
    }
    auto found = names.find(name);
    return found != names.end() && found->second.first != nullptr ? found->second.first->itemId : 0;
}

ItemNameTable::Entry* ItemNameTable::entryAt(int index) const {
    if (index < 0 || index >= count) {
        return nullptr;
    }
    indexOf(blocks.size() - 1, 0); // every block's start
    auto starts = blockStart.begin();
    size_t block =
        size_t(std::upper_bound(starts, starts + std::ptrdiff_t(blocks.size()), uint32_t(index)) - starts) -
        1;
    return blocks[block].entries[size_t(index) - blockStart[block]];
}

const char* ItemNameTable::NameAt(int index) const {
    const Entry* entry = entryAt(index);
    return entry != nullptr ? entry->name->c_str() : nullptr;
}

void ItemNameTable::RemoveAt(int index) {
    if (Entry* entry = entryAt(index)) {
        detach(entry);
        freeEntry(entry);
    }
}

void ItemNameTable::RemoveByName(const char* name) {
    if (name == nullptr) {
        return;
    }
    auto found = names.find(name);
    if (found != names.end() && found->second.first != nullptr) {
        Entry* entry = found->second.first;
        detach(entry);
        freeEntry(entry);
    }
}

void ItemNameTable::RenameAll(const char* oldName, const char* newName) {
    if (oldName == nullptr || newName == nullptr || std::strcmp(oldName, newName) == 0) {
        return;
    }
    auto found = names.find(oldName);
    if (found != names.end() && found->second.first != nullptr) {
        moveAll(found->second, newName);
    }
}

} // namespace zyn
