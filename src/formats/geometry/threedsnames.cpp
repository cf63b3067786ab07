// The 3DS name shortener.
#include "formats/geometry/threedsnames.h"

#include "foundation/memoryrefusal.h"
#include "scene/nameclash.h"
#include "scene/objectname.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace zyn {

void NNameUniquifier3ds::Clear() {
    entries.clear();
    reserved.clear();
    repeats.clear();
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

bool NNameUniquifier3ds::Reserve(const NString& name) {
    try {
        reserved.insert(std::string(StripNamespace(name).Buffer()));
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
    return true;
}

bool NNameUniquifier3ds::MakeUniqueWithin(NZynObjectName& name, int bound) {
    // The repeat count a refused call moved on; put back so that the number stays free for the next call.
    int* moved = nullptr;
    int movedFrom = 0;
    try {
        return NumberWithin(name, bound, moved, movedFrom);
    } catch (const std::bad_alloc&) {
        if (moved != nullptr) {
            *moved = movedFrom;
        }
        NoteMemoryRefusal();
        return false;
    }
}

bool NNameUniquifier3ds::HandOut(NZynObjectName& name, const std::string& text) {
    const auto [entry, added] = entries.emplace(text, 0);
    name.SetName(text.c_str());
    // A name that memory kept from taking the text (its first name's copy refused, noted) is not handed it.
    if (std::strcmp(name.GetName(), text.c_str()) != 0) {
        if (added) {
            entries.erase(entry);
        }
        return false;
    }
    return true;
}

bool NNameUniquifier3ds::NumberWithin(NZynObjectName& name, int bound, int*& moved, int& movedFrom) {
    const NString own = StripNamespace(NString(name.GetName()));
    NString shortened = own;
    if (bound >= 3) {
        shortened = Truncate(shortened, bound - 3);
    }
    const std::string ownText(own.Buffer());
    // Free: handed to nothing yet, and no other entry's own name.
    auto isFree = [&](const std::string& candidate) {
        return entries.count(candidate) == 0 && (candidate == ownText || reserved.count(candidate) == 0);
    };
    const std::string base(shortened.Buffer());
    if (isFree(base)) {
        HandOut(name, base);
        return false;
    }
    // Counts only grow, so each number is tried once; a number whose name is taken is passed over.
    // References to the counts stay valid while the maps grow; iterators do not.
    int& count = repeats[base];
    moved = &count;
    movedFrom = count;
    for (;;) {
        if (count == INT_MAX) {
            name.SetName(shortened);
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
        if (isFree(numbered)) {
            if (!HandOut(name, numbered)) {
                // The numbers stay free for the next call.
                count = movedFrom;
                return false;
            }
            return true;
        }
    }
}

} // namespace zyn
