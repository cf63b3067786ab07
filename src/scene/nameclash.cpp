// The numbered and case-clash name policies, their suffix formats, and StripNamespace.
#include "scene/nameclash.h"

#include "foundation/memoryrefusal.h"
#include "scene/objectname.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

namespace zyn {

namespace {
// Character classes on unsigned bytes, ASCII only: every byte from 0x80 is neither letter nor digit, whatever
// the C library's locale says.
bool IsUpperAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}
bool IsLowerAscii(unsigned char c) {
    return c >= 'a' && c <= 'z';
}
bool IsDigitAscii(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool IsAlnumAscii(unsigned char c) {
    return IsUpperAscii(c) || IsLowerAscii(c) || IsDigitAscii(c);
}
char ToLowerAscii(char c) {
    return IsUpperAscii(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'A' + 'a') : c;
}
char ToUpperAscii(char c) {
    return IsLowerAscii(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr const char* DuplicateSuffix = "_ncl1_";
constexpr const char* CaseClashSuffix = "_ncl2_";
constexpr const char* UpperToLowerTag = "ul";
constexpr const char* LowerToUpperTag = "lu";
// Character positions a mask can describe.
constexpr int MaskBits = 32;

std::string_view ViewOf(const NString& text) {
    return std::string_view(text.Buffer(), static_cast<std::size_t>(text.GetLen()));
}

// The record of a name in an index, or null.
template <class Index> auto FindIn(const Index& index, const NString& text) -> typename Index::mapped_type {
    const auto found = index.find(ViewOf(text));
    return found != index.end() ? found->second : nullptr;
}

// Adds the name's record under the name; false when memory is short (the index unchanged, the refusal
// noted: a name left out is not told apart from later ones).
template <class Index, class Record> bool AddTo(Index& index, Record* record) {
    try {
        index.emplace(ViewOf(record->name), record);
        return true;
    } catch (const std::bad_alloc&) {
        NoteMemoryRefusal();
        return false;
    }
}

// Appends a mask in its signed 32-bit decimal form (bit 31 set prints negative).
void AppendMask(NString& text, const char* tag, std::uint32_t mask) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", static_cast<std::int32_t>(mask));
    text.Append(tag);
    text.Append(digits);
}

// Reads a mask written in the signed decimal form from the start of the text (the digits end at the first
// other character). A value outside the 32-bit signed range, or no digits at all, reads as 0.
std::uint32_t ReadMask(const char* text) {
    bool negative = false;
    if (*text == '-' || *text == '+') {
        negative = *text == '-';
        ++text;
    }
    long long value = 0;
    bool anyDigit = false;
    for (; IsDigitAscii(static_cast<unsigned char>(*text)); ++text) {
        anyDigit = true;
        value = value * 10 + (*text - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) {
            return 0;
        }
    }
    if (!anyDigit) {
        return 0;
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return 0;
    }
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

// The mask following the tag inside the text, or 0 when the tag does not occur.
std::uint32_t ReadTaggedMask(const char* text, const char* tag) {
    const char* found = std::strstr(text, tag);
    return found != nullptr ? ReadMask(found + std::strlen(tag)) : 0;
}
} // namespace

std::size_t NNameCaseBlindHash::operator()(std::string_view text) const {
    // FNV-1a over the upper-cased bytes, so names equal but for case meet in one bucket.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(ToUpperAscii(c))) * 1099511628211ull;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 32));
}

bool NNameCaseBlindEqual::operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ToUpperAscii(a[i]) != ToUpperAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// NNumberedNameUniquifier

NNumberedNameUniquifier::NNumberedNameUniquifier() = default;

NNumberedNameUniquifier::~NNumberedNameUniquifier() {
    Clear();
}

void NNumberedNameUniquifier::Clear() {
    // The index keys view the records' names: it goes first.
    index.clear();
    for (int i = records.GetCount() - 1; i >= 0; --i) {
        delete records[i];
    }
    records.Clear();
}

bool NNumberedNameUniquifier::Remember(const NString& text) {
    Record* record = new (std::nothrow) Record{text, 0};
    if (record == nullptr || !record->name.IsValid()) {
        delete record;
        NoteMemoryRefusal();
        return false;
    }
    if (records.Add(record) < 0) {
        delete record;
        return false;
    }
    if (!AddTo(index, record)) {
        records.RemoveLast();
        delete record;
        return false;
    }
    return true;
}

bool NNumberedNameUniquifier::MakeUnique(NZynObjectName& name) {
    const NString current(name.GetName());
    Record* record = FindIn(index, current);
    if (record == nullptr) {
        Remember(current);
        return false;
    }
    // The next count whose name is not taken yet: a genuine "Bone1" seen earlier, or one produced for
    // another base, pushes the count on. Counts only grow, so a run of repeats probes each number once.
    NString produced;
    do {
        if (record->count == INT_MAX) {
            return false;
        }
        ++record->count;
        produced = record->name;
        produced.Append(record->count);
    } while (FindIn(index, produced) != nullptr);
    name.SetName(produced);
    Remember(produced);
    return true;
}

NNameUniquifier* NNumberedNameUniquifier::Clone() const {
    return NewOrNoteRefusal<NNumberedNameUniquifier>();
}

// ---------------------------------------------------------------------------------------------------------
// NCaseClashNameUniquifier

NCaseClashNameUniquifier::NCaseClashNameUniquifier(NCaseClashDirection direction, bool replaceBrackets)
    : direction(direction), replaceBrackets(replaceBrackets) {}

NCaseClashNameUniquifier::~NCaseClashNameUniquifier() {
    DeleteRecords();
}

void NCaseClashNameUniquifier::DeleteRecords() {
    // The index keys view the records' names: they go first.
    exactIndex.clear();
    caseIndex.clear();
    for (int i = records.GetCount() - 1; i >= 0; --i) {
        delete records[i];
    }
    records.Clear();
}

void NCaseClashNameUniquifier::Clear() {}

NNameUniquifier* NCaseClashNameUniquifier::Clone() const {
    return nullptr;
}

void NCaseClashNameUniquifier::SetMode(NCaseClashMode newMode) {
    if (newMode != mode) {
        DeleteRecords();
    }
    mode = newMode;
}

bool NCaseClashNameUniquifier::MakeUnique(NZynObjectName& name) {
    return direction == NCaseClashDirection::Encode ? Encode(name) : Decode(name);
}

void NCaseClashNameUniquifier::Remember(const NString& text) {
    Record* record = new (std::nothrow) Record{text, 0, nullptr};
    if (record == nullptr || !record->name.IsValid()) {
        delete record;
        NoteMemoryRefusal();
        return;
    }
    if (records.Add(record) < 0) {
        delete record;
        return;
    }
    // The indexes only speed up the walk over the records; each keeps the first record of its key.
    const bool firstOfName = FindIn(exactIndex, record->name) == nullptr;
    if (firstOfName && !AddTo(exactIndex, record)) {
        records.RemoveLast();
        delete record;
        return;
    }
    Record* first = FindIn(caseIndex, record->name);
    if (first == nullptr) {
        if (!AddTo(caseIndex, record)) {
            // Keeps the exact index free of a record that is about to go.
            if (firstOfName) {
                exactIndex.erase(ViewOf(record->name));
            }
            records.RemoveLast();
            delete record;
        }
    } else if (first->firstOtherCase == nullptr && first->name != record->name) {
        first->firstOtherCase = record;
    }
}

bool NCaseClashNameUniquifier::Encode(NZynObjectName& name) {
    const NString current(name.GetName());
    // The first record, in the order seen, that the mode lets clash with the name. All records of a case
    // group either equal the name or clash with it by case.
    Record* first = FindIn(caseIndex, current);
    Record* match = nullptr;
    switch (mode) {
    case NCaseClashMode::DuplicatesOnly:
        match = FindIn(exactIndex, current);
        break;
    case NCaseClashMode::CaseClashesOnly:
        match = first != nullptr && first->name == current ? first->firstOtherCase : first;
        break;
    case NCaseClashMode::DuplicatesAndCaseClashes:
    default:
        match = first;
        break;
    }

    bool renamed = false;
    if (match != nullptr) {
        NString encoded(match->name);
        if (match->name != current) {
            std::uint32_t upperToLower = 0;
            std::uint32_t lowerToUpper = 0;
            const int length = match->name.GetLen();
            const int encodable = length < MaskBits ? length : MaskBits;
            const char* registered = match->name;
            const char* wanted = current;
            for (int j = 0; j < encodable; ++j) {
                if (registered[j] == wanted[j]) {
                    continue;
                }
                if (IsUpperAscii(static_cast<unsigned char>(registered[j]))) {
                    upperToLower |= std::uint32_t{1} << j;
                } else {
                    lowerToUpper |= std::uint32_t{1} << j;
                }
            }
            encoded.Append(CaseClashSuffix);
            if (upperToLower != 0) {
                AppendMask(encoded, UpperToLowerTag, upperToLower);
            }
            if (lowerToUpper != 0) {
                AppendMask(encoded, LowerToUpperTag, lowerToUpper);
            }
            renamed = true;
        } else if (match->count < INT_MAX) {
            ++match->count;
            encoded.Append(DuplicateSuffix);
            encoded.Append(match->count);
            renamed = true;
        }
        if (renamed) {
            name.SetName(encoded);
        }
    }
    Remember(NString(name.GetName()));
    return renamed;
}

bool NCaseClashNameUniquifier::Decode(NZynObjectName& name) {
    NString encoded(name.GetName());
    const int length = encoded.GetLen();

    // The cut: a duplicate suffix, else a bracketed suffix that holds nothing but digits (or is not closed).
    int cut = encoded.Find(DuplicateSuffix);
    int closing = -1;
    if (cut < 0) {
        const int open = encoded.ReverseFind('(');
        const int close = encoded.ReverseFind(')');
        bool digitsOnly = true;
        if (open >= 0 && close > open) {
            for (int i = open + 1; i < close; ++i) {
                if (!IsDigitAscii(static_cast<unsigned char>(encoded[i]))) {
                    digitsOnly = false;
                    break;
                }
            }
        }
        if (digitsOnly) {
            cut = open;
            closing = close;
        }
    }

    bool decoded = false;
    NString base;
    if (cut > 0) {
        base = encoded.Left(cut);
        if (replaceBrackets) {
            encoded[cut] = '_';
            if (closing > cut && closing < length) {
                encoded[closing] = '_';
            }
        }
        decoded = true;
    } else {
        base = encoded;
    }

    // A case-clash suffix: the masks restore the case of the characters before it.
    const int marker = encoded.Find(CaseClashSuffix);
    if (marker > 0) {
        const char* tail = static_cast<const char*>(encoded) + marker;
        const std::uint32_t upperToLower = ReadTaggedMask(tail, UpperToLowerTag);
        const std::uint32_t lowerToUpper = ReadTaggedMask(tail, LowerToUpperTag);
        base = encoded.Left(marker);
        const int restorable = marker < MaskBits ? marker : MaskBits;
        for (int k = 0; k < restorable; ++k) {
            if ((upperToLower >> k) & 1u) {
                base[k] = ToLowerAscii(base[k]);
            }
            if ((lowerToUpper >> k) & 1u) {
                base[k] = ToUpperAscii(base[k]);
            }
        }
        decoded = true;
    }

    // The initial name keeps the encoded name; the current name is the base, in letters, digits and "_".
    ReplaceNonAlphanumeric(base, "_");
    name.Set(encoded);
    name.SetName(base);
    return decoded;
}

void NCaseClashNameUniquifier::ReplaceNonAlphanumeric(NString& text, const char* replacement) {
    if (replacement == nullptr || *replacement == '\0') {
        return;
    }
    char* bytes = text.Buffer();
    for (int i = 0; i < text.GetLen(); ++i) {
        if (!IsAlnumAscii(static_cast<unsigned char>(bytes[i]))) {
            bytes[i] = *replacement;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------

NString StripNamespace(const char* name) {
    if (name == nullptr) {
        return NString();
    }
    const char* separator = std::strstr(name, "::");
    return NString(separator != nullptr ? separator + 2 : name);
}

NString StripNamespace(const NString& name) {
    return StripNamespace(static_cast<const char*>(name));
}

}  // namespace zyn
