// The name-clash policies behind NNameUniquifier: NNumberedNameUniquifier, which appends a use count to a
// repeated name, and NCaseClashNameUniquifier, which renames names that a case-blind consumer cannot tell
// apart and undoes its own renaming later; and StripNamespace, which drops a "Kind::" prefix.
#pragma once

#include "foundation/blockarray.h"
#include "foundation/nstring.h"
#include "scene/nameuniquifier.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace zyn {

class NZynObjectName;

// Hashing and comparison of names for the policies' indexes: byte for byte, or with ASCII letter case ignored
// (bytes from 0x80 always compare exactly).
struct NNameCaseBlindHash {
    std::size_t operator()(std::string_view text) const;
};
struct NNameCaseBlindEqual {
    bool operator()(std::string_view a, std::string_view b) const;
};

// Names seen one after the other keep their first use; a repeat gets the count of its uses appended with no
// separator (Bone, Bone1, Bone2 ...). Produced names are remembered too, so a later name equal to one of them
// is numbered in turn and no name is handed out twice. Names compare byte for byte.
class NNumberedNameUniquifier final : public NNameUniquifier {
public:
    NNumberedNameUniquifier();
    ~NNumberedNameUniquifier() override;

    void Clear() override;
    bool MakeUnique(NZynObjectName& name) override;
    NNameUniquifier* Clone() const override;

    // The names remembered so far.
    int GetRecordCount() const { return records.GetCount(); }

private:
    struct Record {
        NString name;
        int count;
    };

    // Appends a record with count 0; false (nothing remembered) when memory is short.
    bool Remember(const NString& text);

    // Owned, in the order the names were first seen.
    NBlockArray<Record*> records{16};
    // Name (byte for byte) to its record; the keys view the records' own names.
    std::unordered_map<std::string_view, Record*> index;
};

// Which way MakeUnique of the case-clash policy works.
enum class NCaseClashDirection : int {
    Encode = 0,
    Decode = 1,
};

// What the encoder renames.
enum class NCaseClashMode : int {
    DuplicatesAndCaseClashes = 0,
    DuplicatesOnly = 1,
    CaseClashesOnly = 2,
};

// Encodes names for a consumer that cannot tell names apart by letter case, and decodes what it gets back.
// A repeated name becomes Name_ncl1_<count>; a name that equals an earlier one but for letter case becomes
// the earlier one + "_ncl2_" + "ul"<mask> and/or "lu"<mask>, where bit k of the upper-to-lower (lower-to-
// upper) mask says that character k was lowered (raised). Masks are 32 bits, written as signed decimals;
// case differences at character 32 or later are not encoded and decode with the earlier name's case.
class NCaseClashNameUniquifier : public NNameUniquifier {
public:
    // Mode DuplicatesAndCaseClashes, no records. With replaceBrackets the decoder keeps a bracketed suffix
    // ("Camera (2)") in the initial name with its brackets turned into "_".
    NCaseClashNameUniquifier(NCaseClashDirection direction, bool replaceBrackets);
    ~NCaseClashNameUniquifier() override;

    // Does nothing: the records of an encoding pass survive; SetMode with a new mode forgets them.
    void Clear() override;
    // Encode or Decode, by the direction.
    bool MakeUnique(NZynObjectName& name) override;
    // Answers null: this policy makes no copies.
    NNameUniquifier* Clone() const override;

    // A different mode forgets every record first.
    void SetMode(NCaseClashMode newMode);
    NCaseClashMode GetMode() const { return mode; }
    NCaseClashDirection GetDirection() const { return direction; }
    bool GetReplaceBrackets() const { return replaceBrackets; }
    int GetRecordCount() const { return records.GetCount(); }

    // Renames the current name when it repeats or case-clashes with a name seen before (as the mode says),
    // then remembers it as it now stands. True when it was renamed.
    virtual bool Encode(NZynObjectName& name);
    // Restores the base name of an encoded current name, which moves to the initial name, and turns every
    // character but ASCII letters and digits into "_". True when a suffix was decoded.
    virtual bool Decode(NZynObjectName& name);
    // Every byte that is not an ASCII letter or digit becomes the first character of the replacement; an
    // empty or null replacement changes nothing.
    virtual void ReplaceNonAlphanumeric(NString& text, const char* replacement);

private:
    struct Record {
        NString name;
        int count;
        // For the first record of a group of names equal but for case: the first later record of the group
        // whose text differs from this one's; null while there is none.
        Record* firstOtherCase;
    };

    void DeleteRecords();
    void Remember(const NString& text);

    NCaseClashDirection direction;
    NCaseClashMode mode = NCaseClashMode::DuplicatesAndCaseClashes;
    bool replaceBrackets;
    // Owned, in the order seen; never merged.
    NBlockArray<Record*> records{16};
    // Name (byte for byte) to its first record; the keys view the records' own names.
    std::unordered_map<std::string_view, Record*> exactIndex;
    // Name (ASCII case ignored) to the first record of its group.
    std::unordered_map<std::string_view, Record*, NNameCaseBlindHash, NNameCaseBlindEqual> caseIndex;
};

// The text after the first "::" of the name; the whole name when it has none ("" for null).
NString StripNamespace(const char* name);
NString StripNamespace(const NString& name);

}  // namespace zyn
