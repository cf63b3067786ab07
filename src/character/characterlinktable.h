// The character's link ids 0 to 190 with their names and versions: twelve named groups, whose keywords name
// the blocks the scene files keep them under and whose entry order is part of those files, and five single
// links outside the groups. Lookups by name compare byte by byte.
#pragma once

#include "foundation/nstring.h"

namespace zyn {

enum NZynCharacterLinkGroup : int {
    CharacterLinkGroupBase = 0,
    CharacterLinkGroupAuxiliary = 1,
    CharacterLinkGroupSpine = 2,
    CharacterLinkGroupRoll = 3,
    CharacterLinkGroupSpecial = 4,
    CharacterLinkGroupLeftHand = 5,
    CharacterLinkGroupRightHand = 6,
    CharacterLinkGroupProps = 7,
    CharacterLinkGroupGameModeParent = 8,
    CharacterLinkGroupNeck = 9,
    CharacterLinkGroupLeftFoot = 10,
    CharacterLinkGroupRightFoot = 11,
    CharacterLinkGroupCount = 12,
};

enum NZynCharacterLinkLimits : int {
    // Link ids are 0 to CharacterLinkIdCount - 1.
    CharacterLinkIdCount = 191,
    // Entries of all groups together.
    CharacterLinkGroupedCount = 186,
    // Links in no group.
    CharacterSingleLinkCount = 5,
    // The reference link, in no group, named only by the id lookups.
    CharacterLinkIdReference = 67,
};

// Versions carried by the entries, on the scale of file versions.
enum NZynCharacterLinkVersion : int {
    CharacterLinkVersion4000 = 4000,
    CharacterLinkVersion4500 = 4500,
};

// The name the id lookups give the reference link.
inline constexpr const char* CharacterLinkReferenceName = "Reference";

// ---- Group accessors: 0, "", -1 or 0 for a group or entry outside the table ----
int GetCharacterLinkCount(int group);
int GetCharacterLinkId(int group, int entry);
const char* GetCharacterLinkName(int group, int entry);
int GetCharacterLinkVersion(int group, int entry);
// The block keyword of the group ("BASE" ...); "" outside 0 to 11.
const char* GetCharacterLinkGroupKeyword(int group);

// ---- Single links (67 "REFERENCE", 68 "LEFT_FLOOR", 69 "RIGHT_FLOOR", 88, 89 the hand floors) ----
// Id and keyword of single link 0 to 4; -1 and "" outside.
int GetCharacterSingleLinkId(int single);
const char* GetCharacterSingleLinkKeyword(int single);

// ---- Lookups: false leaves every output untouched ----
// Exact name in groups 0, 1, ... in entry order; limited: only groups 0 up to *group. Null name: false.
bool FindCharacterLinkByName(const char* name, bool limited, int* group, int* entry);
bool FindCharacterLinkById(int id, int* group, int* entry);
// Through the groups, else 67 gives "Reference".
bool GetCharacterLinkNameById(int id, NString* name);
// Through the groups, else 67 gives 4000.
bool GetCharacterLinkVersionById(int id, int* version);
// Through all groups, else exactly "Reference" gives 67.
bool GetCharacterLinkIdByName(const char* name, int* id);

}  // namespace zyn
