// The 3DS name shortener.
#include "formats/geometry/threedsnames.h"

#include "scene/nameclash.h"
#include "scene/objectname.h"

#include <algorithm>
#include <climits>
#include <new>

namespace zyn {

void NNameUniquifier3ds::Clear() {
    entries.clear();
}

bool NNameUniquifier3ds::MakeUnique(NZynObjectName& name) {
    return MakeUniqueWithin(name, ObjectNameBound);
}

NNameUniquifier* NNameUniquifier3ds::Clone() const {
    return new (std::nothrow) NNameUniquifier3ds();
}

NString NNameUniquifier3ds::StripNamespace(const NString& name) {
    return zyn::StripNamespace(name);
}

namespace {

// The cut at or before the byte count that does not split a UTF-8 sequence of the text (longer than cut).
std::size_t CharacterBoundary(const char* text, std::size_t cut) {
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return cut;
}

} // namespace

NString NNameUniquifier3ds::Truncate(const NString& name, int length) {
    if (name.GetLen() <= length) {
        return name;
    }
    return name.Left(
        static_cast<int>(CharacterBoundary(name.Buffer(), static_cast<std::size_t>(std::max(length, 0)))));
}

bool NNameUniquifier3ds::MakeUniqueWithin(NZynObjectName& name, int bound) {
    NString shortened = StripNamespace(NString(name.GetName()));
    if (bound >= 3) {
        shortened = Truncate(shortened, bound - 3);
    }
    name.SetName(shortened);
    auto [entry, added] = entries.try_emplace(std::string(shortened.Buffer()), 0);
    if (added) {
        return false;
    }
    // Counts only grow, so each number is tried once; a number whose name is taken is passed over.
    // References to the entries stay valid while the map grows; iterators do not.
    const std::string base = entry->first;
    int& count = entry->second;
    for (;;) {
        if (count == INT_MAX) {
            return false;
        }
        const std::string number = std::to_string(++count);
        std::string numbered = base + number;
        if (bound >= 3 && static_cast<int>(numbered.size()) > bound) {
            const int room = bound - static_cast<int>(number.size());
            const std::size_t kept = static_cast<std::size_t>(room > 0 ? room : 0);
            numbered =
                base.substr(0, kept < base.size() ? CharacterBoundary(base.c_str(), kept) : kept) + number;
        }
        if (entries.try_emplace(numbered, 0).second) {
            name.SetName(numbered.c_str());
            return true;
        }
    }
}

} // namespace zyn
