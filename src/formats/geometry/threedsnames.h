// NNameUniquifier3ds: the name shortener of the 3DS writer. Drops the "Kind::" prefix, cuts a name to leave
// room for a running number within the format's field, and numbers names that repeat.
#pragma once

#include "foundation/nstring.h"
#include "scene/nameuniquifier.h"

#include <string>
#include <unordered_map>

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
    // number would pass the bound. True when the name was numbered.
    bool MakeUniqueWithin(NZynObjectName& name, int bound);

    static NString StripNamespace(const NString& name);
    static NString Truncate(const NString& name, int length);

    int GetEntryCount() const { return static_cast<int>(entries.size()); }

private:
    // Every name handed out, with the count of its repeats so far.
    std::unordered_map<std::string, int> entries;
};

} // namespace zyn
