// NAttachmentTable: up to seven objects attached to an owner, each with a flag telling whether the table
// destroys it with itself.
#pragma once

namespace zyn {

class NPlug;

class NAttachmentTable {
public:
    static constexpr int SlotCount = 7;

    NAttachmentTable() = default;
    NAttachmentTable(const NAttachmentTable&) = delete;
    NAttachmentTable& operator=(const NAttachmentTable&) = delete;
    // Destroys every owned object still attached, then frees the arrays.
    ~NAttachmentTable();

    // Stores the object and its owned flag in a slot (0 to 6); the arrays are made on the first call. False
    // for a slot outside the table or when memory is short (nothing changes then).
    bool Set(NPlug* object, int slot, bool owned);
    // The object in a slot; null when nothing was ever set or the slot lies outside the table.
    NPlug* Get(int slot) const;

private:
    NPlug** objects = nullptr;
    bool* ownedFlags = nullptr;
};

}  // namespace zyn
