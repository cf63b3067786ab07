// NNameUniquifier3ds: the name shortener of the 3DS writer. Drops the "Kind::" prefix, cuts a name to leave
// room for a running number within the format's field, and numbers names that repeat or that are another
// entry's own name.
#pragma once

#include "foundation/nstring.h"
#include "scene/nameuniquifier.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace zyn {

class NNameUniquifier3ds : public NNameUniquifier {
public:
    // Field of an object name; MakeUnique shortens within it.
    static constexpr int ObjectNameBound = 10;
    // Field of a material name as the writer uses it.
    static constexpr int MaterialNameBound = 15;

    NNameUniquifier3ds() = default;
    ~NNameUniquifier3ds() override = default;

    void Clear() override;
    // MakeUniqueWithin with the object-name bound.
    bool MakeUnique(NZynObjectName& name) override;
    NNameUniquifier* Clone() const override;

    // The name without prefix, cut to bound - 3 characters (no cut for a bound below 3); a name met before,
    // as given or as numbered, gets the next number whose name is free, and its base is cut further when the
    // number would pass the bound. A name is free when nothing has been handed it and it is no other
    // entry's own name (Reserve): a shortened or numbered name never reads as another entry's. True when the
    // name was numbered. Memory refused: false with the refusal noted (NoteMemoryRefusal), the name and the
    // names handed out as they were.
    bool MakeUniqueWithin(NZynObjectName& name, int bound);
    // Marks the name (without its prefix) as an entry's own, which only that entry may be handed. False,
    // with the refusal noted and nothing marked, when memory refuses it.
    bool Reserve(const NString& name);

    static NString StripNamespace(const NString& name);
    static NString Truncate(const NString& name, int length);

    int GetEntryCount() const { return static_cast<int>(entries.size()); }

private:
    // MakeUniqueWithin's work, which memory may cut short with std::bad_alloc; moved points to the repeat
    // count it moved on (from movedFrom).
    bool NumberWithin(NZynObjectName& name, int bound, int*& moved, int& movedFrom);
    // Records the text as handed out and gives it to the name; false, with neither done, when the name
    // could not take it.
    bool HandOut(NZynObjectName& name, const std::string& text);

    // Every name handed out (the value unused).
    std::unordered_map<std::string, int> entries;
    // The entries' own names (Reserve).
    std::unordered_set<std::string> reserved;
    // Each base met more than once, with the last number tried for it.
    std::unordered_map<std::string, int> repeats;
};

} // namespace zyn
