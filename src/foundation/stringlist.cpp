// NStringList: item ownership, the "~" text form, searches and the case-insensitive sort.
#include "foundation/stringlist.h"

#include "foundation/memoryrefusal.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace zyn {

namespace {

// Owns heap items through an array of pointers: texts come in through InsertAt, which allocates an
// item and hands it to the array, and removal or clearing deletes it again. SetText cuts one
// string into items at the separator and GetText joins them back, but the values are not part of
// that text. Searches by text, value or address walk the array from the front. FindSorted instead
// halves its range and relies on Sort having run since the last change to order or texts, as the
// list keeps no record of being sorted.
constexpr char Separator = '~';

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive C-string comparison with both texts in lower case, ASCII letters only.
int compareLower(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // Unsigned values make bytes from 128 up sort after ASCII, whether or not plain char is
        // signed.
        unsigned char ca = static_cast<unsigned char>(asciiLower(*a));
        unsigned char cb = static_cast<unsigned char>(asciiLower(*b));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        if (ca == 0) {
            return 0;
        }
    }
}

} // namespace

NStringListBase::NStringListBase() : items(16) {}

NStringListBase::NStringListBase(NStringListBase&& other) noexcept : items(std::move(other.items)) {}

NStringListBase::~NStringListBase() {
    DeleteItems();
}

void NStringListBase::DeleteItems() {
    DeleteAndClear(items);
}

bool NStringListBase::SetAt(int index, const char* text) {
    // The cast turns a negative index into a huge number (-1 becomes 4294967295), so one
    // comparison rejects both ends.
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(items.GetCount())) {
        return false;
    }
    items[index]->text = text;
    return true;
}

int NStringListBase::InsertAt(int index, const char* text, intptr_t value) {
    // An item, its text or its place that memory refused leaves the list without it: the refusal is noted,
    // so that the work that wanted the item whole fails for memory.
    NStringListItem* item = new (std::nothrow) NStringListItem(text, value);
    // A null text is accepted as it is; only a non-null text that ended up invalid counts as a
    // failed copy.
    if (item == nullptr || (text != nullptr && !item->text.IsValid())) {
        delete item;
        NoteMemoryRefusal();
        return -1;
    }
    int used = items.InsertAt(index, item);
    if (used < 0) {
        delete item;
        NoteMemoryRefusal();
    }
    return used;
}

int NStringListBase::RemoveAt(int index) {
    delete items.RemoveAt(index);
    return items.GetCount();
}

void NStringListBase::Clear() {
    DeleteItems();
}

// Joins into one string first so that out grows once.
int NStringListBase::GetText(NString& out) const {
    int count = items.GetCount();
    if (count == 0) {
        return 0;
    }
    // Starts with the separators: "ab", "c" and "" need 2 + 3 = 5 bytes for "ab~c~". The 64-bit
    // sum cannot wrap before it is checked against the 32-bit limit.
    int64_t total = count - 1;
    for (const NStringListItem* item : items) {
        total += item->text.GetLen();
    }
    NString joined;
    if (total > std::numeric_limits<int32_t>::max() || !joined.AllocBuffer(static_cast<int>(total))) {
        out.Append(static_cast<const char*>(nullptr));
        return count;
    }
    char* write = joined.Buffer();
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            *write++ = Separator;
        }
        const NString& text = items[i]->text;
        std::memcpy(write, text.Buffer(), static_cast<size_t>(text.GetLen()));
        write += text.GetLen();
    }
    out.Append(joined);
    return count;
}

int NStringListBase::SetText(const char* text) {
    // A working copy, because text may belong to one of the items that Clear deletes.
    NString work(text != nullptr ? text : "");
    Clear();
    int result = 0;
    const char* bytes = work.Buffer();
    int pieceStart = 0;
    // For "a~~b" this adds "a" and an empty piece, leaving pieceStart at 3 for the tail "b", so
    // the answer is 2.
    for (int i = 0; i < work.GetLen(); ++i) {
        if (bytes[i] == Separator) {
            result = InsertAt(items.GetCount(), NString(bytes + pieceStart, i - pieceStart), 0);
            pieceStart = i + 1;
        }
    }
    // With "a~" pieceStart equals the length, 2, so nothing follows "a". A list ending in an empty
    // text therefore comes back from its text form one item shorter.
    if (pieceStart < work.GetLen()) {
        result = InsertAt(items.GetCount(), NString(bytes + pieceStart, work.GetLen() - pieceStart), 0);
    }
    return result;
}

NStringList::NStringList(const NStringList& other) : NStringListBase() {
    CopyItems(other);
}

NStringList::NStringList(NStringList&& other) noexcept : NStringListBase(std::move(other)) {}

NStringList& NStringList::operator=(const NStringList& other) {
    // Without this test, assigning a list to itself would delete the items about to be copied.
    if (this != &other) {
        Clear();
        CopyItems(other);
    }
    return *this;
}

NStringList& NStringList::operator=(NStringList&& other) noexcept {
    if (this != &other) {
        // The old items must go first, since replacing the array does not by itself delete what
        // its pointers refer to.
        DeleteItems();
        items = std::move(other.items);
    }
    return *this;
}

NStringList::~NStringList() {
    DeleteItems();
}

// An item that InsertAt refuses is skipped and the loop goes on, so the copy can be shorter than
// the source.
void NStringList::CopyItems(const NStringList& other) {
    for (const NStringListItem* item : other.items) {
        InsertAt(GetCount(), item->text, item->value);
    }
}

const char* NStringList::GetStringAt(int index) const {
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(items.GetCount())) {
        return nullptr;
    }
    return items[index]->text;
}

int NStringList::Find(const char* text) const {
    for (int i = 0; i < items.GetCount(); ++i) {
        if (items[i]->text == text) {
            return i;
        }
    }
    return -1;
}

// A stored 0 and an absent text give the same answer; Find tells them apart.
intptr_t NStringList::GetValueOf(const char* text) const {
    int index = Find(text);
    return index >= 0 ? items[index]->value : 0;
}

int NStringList::FindValue(intptr_t value) const {
    for (int i = 0; i < items.GetCount(); ++i) {
        if (items[i]->value == value) {
            return i;
        }
    }
    return -1;
}

// Compares addresses only and does not read through the pointer passed in.
int NStringList::FindItem(const NStringListItem* item) const {
    for (int i = 0; i < items.GetCount(); ++i) {
        if (items[i] == item) {
            return i;
        }
    }
    return -1;
}

bool NStringList::Remove(const char* text) {
    int index = Find(text);
    if (index < 0) {
        return false;
    }
    RemoveAt(index);
    return true;
}

// After true the item has been deleted, so the caller's pointer must not be used again.
bool NStringList::RemoveItem(const NStringListItem* item) {
    int index = FindItem(item);
    if (index < 0) {
        return false;
    }
    RemoveAt(index);
    return true;
}

// The item must come from new and belong to no list yet, or it would be deleted twice.
int NStringList::InsertItem(int index, NStringListItem* item) {
    int used = items.InsertAt(index, item);
    if (used < 0) {
        delete item;
    }
    return used;
}

// Only pointers move, so item addresses stay valid while indices change. Texts equal but for case
// may end up in any order among themselves.
void NStringList::Sort() {
    std::sort(items.begin(), items.end(), [](const NStringListItem* a, const NStringListItem* b) {
        return compareLower(a->text, b->text) < 0;
    });
}

NStringListItem** NStringList::FindSorted(const char* text) {
    const char* key = text != nullptr ? text : "";
    NStringListItem** slot = std::lower_bound(
        items.begin(), items.end(), key,
        [](const NStringListItem* item, const char* wanted) { return compareLower(item->text, wanted) < 0; });
    // The search stops at the first item not below the key, which may be a different text: in
    // "apple", "Bob" the key "az" also lands on "Bob".
    if (slot == items.end() || compareLower((*slot)->text, key) != 0) {
        return nullptr;
    }
    return slot;
}

} // namespace zyn
