// NStringList: an ordered list of (text, value) items whose one-line text form joins the texts with "~".
#pragma once

#include "foundation/blockarray.h"
#include "foundation/nstring.h"

#include <cstdint>

namespace zyn {

// One item of a string list; the list owns its items.
class NStringListItem {
public:
    NStringListItem() = default;
    NStringListItem(const char* itemText, intptr_t itemValue) : text(itemText), value(itemValue) {}

    NString text;
    // The caller's reference (an index, a flag or an object pointer); the list never interprets it.
    intptr_t value = 0;
};

// The list's storage and its overridable operations.
class NStringListBase {
public:
    NStringListBase();
    NStringListBase(const NStringListBase&) = delete;
    NStringListBase& operator=(const NStringListBase&) = delete;
    virtual ~NStringListBase();

    // Assigns the item's text (a null text makes it invalid); false for an index at or beyond the count.
    virtual bool SetAt(int index, const char* text);
    // Inserts a new item (an index above the count appends); answers the index used, or -1 when memory
    // ran out (the list is then unchanged).
    virtual int InsertAt(int index, const char* text, intptr_t value = 0);
    // Deletes the item; answers the new count.
    virtual int RemoveAt(int index);
    // Deletes every item and frees the array.
    virtual void Clear();
    // Appends the texts joined by "~" to out (which is not cleared first); answers the count.
    virtual int GetText(NString& out) const;
    // Replaces the items with the "~"-separated pieces of text (values 0; a trailing "~" adds no empty
    // item); answers the index of the last item added, 0 when none.
    virtual int SetText(const char* text);

protected:
    NStringListBase(NStringListBase&& other) noexcept;
    void DeleteItems();

    NBlockArray<NStringListItem*> items;
};

class NStringList : public NStringListBase {
public:
    NStringList() = default;
    // Deep copies: new items with copied texts and values.
    NStringList(const NStringList& other);
    NStringList(NStringList&& other) noexcept;
    NStringList& operator=(const NStringList& other);
    NStringList& operator=(NStringList&& other) noexcept;
    ~NStringList() override;

    int Add(const char* text, intptr_t value = 0) { return InsertAt(GetCount(), text, value); }
    int RemoveLast() { return RemoveAt(GetCount() - 1); }
    int GetCount() const { return items.GetCount(); }
    NStringListItem* GetItem(int index) const { return items[index]; }
    // The item's text; null for an index at or beyond the count.
    const char* GetStringAt(int index) const;
    intptr_t GetValueAt(int index) const { return items[index]->value; }
    void SetValueAt(int index, intptr_t value) { items[index]->value = value; }

    // Index of the first item whose text equals text exactly, or -1.
    int Find(const char* text) const;
    // Value of the first item whose text equals text exactly; 0 when there is none.
    intptr_t GetValueOf(const char* text) const;
    int FindValue(intptr_t value) const;
    int FindItem(const NStringListItem* item) const;
    // Removes the first item whose text equals text exactly; true when one was found.
    bool Remove(const char* text);
    bool RemoveItem(const NStringListItem* item);
    // Put an existing item into the list, which then owns it; answer the index used, or -1 when memory ran
    // out (the item is then deleted).
    int AddItem(NStringListItem* item) { return InsertItem(GetCount(), item); }
    int InsertItem(int index, NStringListItem* item);

    // Sorts the items by text, ascending, ignoring letter case (letters compared in lower case).
    void Sort();
    // On a sorted list: the slot of an item whose text equals text ignoring case, or null.
    NStringListItem** FindSorted(const char* text);

private:
    void CopyItems(const NStringList& other);
};

}  // namespace zyn
