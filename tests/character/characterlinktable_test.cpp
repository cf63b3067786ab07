// The link-name table: ids, groups, versions and the lookups by name and id.
#include "character/characterlinktable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace zyn;

// Checks the link table through its free functions, which address a link either by group and entry
// or by id or name. The group walk comes first and shows that the ids are complete; the later
// tests compare fixed rows against the table and then against the lookups. Lookups report success
// by their return value and write through pointers, so the tests load those outputs with a marker
// and check that a failed lookup leaves it alone. Five single links stand outside the groups and
// take separate accessors, and the lookups treat them differently from grouped links.
TEST(CharacterLinkTable, EveryIdOccursOnceInGroupsOrSingles) {
    std::set<int> seen;
    int grouped = 0;
    for (int group = 0; group < CharacterLinkGroupCount; ++group) {
        for (int entry = 0; entry < GetCharacterLinkCount(group); ++entry) {
            const int id = GetCharacterLinkId(group, entry);
            // The set's insert reports false for an id already present, so a repeat fails here
            // with the id in the message.
            EXPECT_TRUE(seen.insert(id).second) << id;
            EXPECT_STRNE(GetCharacterLinkName(group, entry), "");
            ++grouped;
        }
    }
    EXPECT_EQ(grouped, CharacterLinkGroupedCount);
    const int singles[CharacterSingleLinkCount] = {67, 68, 69, 88, 89};
    for (int single = 0; single < CharacterSingleLinkCount; ++single) {
        EXPECT_EQ(GetCharacterSingleLinkId(single), singles[single]);
        EXPECT_TRUE(seen.insert(singles[single]).second);
    }
    // The group counts add up to 186, and the five singles make 191. With 191 distinct ids, a
    // smallest of 0 and a largest of 190, no id in between can be absent.
    EXPECT_EQ(seen.size(), 191u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 190);
}

TEST(CharacterLinkTable, GroupsHaveTheirKeywordsCountsAndFirstEntries) {
    struct Case {
        const char* keyword;
        int count;
        int firstId;
        const char* firstName;
        int lastId;
        const char* lastName;
    };
    // The position of a row is its group number, so the order here must follow the group
    // constants. Ids need not run on within a group: LEFTHAND has 30 entries, 37 to 51 and then
    // 101 to 115.
    const Case cases[CharacterLinkGroupCount] = {
        {"BASE", 15, 0, "Hips", 20, "Head"},
        {"AUXILIARY", 7, 4, "LeftToeBase", 91, "RightFingerBase"},
        {"SPINE", 9, 10, "Spine1", 36, "Spine9"},
        {"ROLL", 8, 21, "LeftUpLegRoll", 28, "RightForeArmRoll"},
        {"SPECIAL", 1, 70, "HipsTranslation", 70, "HipsTranslation"},
        {"LEFTHAND", 30, 37, "LeftHandThumb1", 115, "LeftHandExtraFinger4"},
        {"RIGHTHAND", 30, 52, "RightHandThumb1", 130, "RightHandExtraFinger4"},
        {"PROPS", 5, 71, "Props0", 75, "Props4"},
        {"GAMEMODEPARENT", 12, 76, "GameModeParentLeftHipRoll", 87, "GameModeParentRightElbowRoll"},
        {"NECK", 9, 92, "Neck1", 100, "Neck9"},
        {"LEFTFOOT", 30, 131, "LeftInFootThumb", 160, "LeftFootExtraFinger4"},
        {"RIGHTFOOT", 30, 161, "RightInFootThumb", 190, "RightFootExtraFinger4"},
    };
    for (int group = 0; group < CharacterLinkGroupCount; ++group) {
        const Case& c = cases[group];
        SCOPED_TRACE(c.keyword);
        EXPECT_STREQ(GetCharacterLinkGroupKeyword(group), c.keyword);
        // This must stop the test on a mismatch, because count - 1 is used as the last entry
        // below.
        ASSERT_EQ(GetCharacterLinkCount(group), c.count);
        EXPECT_EQ(GetCharacterLinkId(group, 0), c.firstId);
        EXPECT_STREQ(GetCharacterLinkName(group, 0), c.firstName);
        EXPECT_EQ(GetCharacterLinkId(group, c.count - 1), c.lastId);
        EXPECT_STREQ(GetCharacterLinkName(group, c.count - 1), c.lastName);
    }
    // The second half of the hands starts with the in-hand thumb.
    EXPECT_EQ(GetCharacterLinkId(CharacterLinkGroupLeftHand, 15), 101);
    EXPECT_STREQ(GetCharacterLinkName(CharacterLinkGroupLeftHand, 15), "LeftInHandThumb");
    EXPECT_STREQ(GetCharacterLinkName(CharacterLinkGroupRightHand, 16), "RightHandThumb4");
    const char* keywords[CharacterSingleLinkCount] = {"REFERENCE", "LEFT_FLOOR", "RIGHT_FLOOR",
                                                      "LEFT_HANDFLOOR", "RIGHT_HANDFLOOR"};
    for (int single = 0; single < CharacterSingleLinkCount; ++single) {
        EXPECT_STREQ(GetCharacterSingleLinkKeyword(single), keywords[single]);
    }
}

TEST(CharacterLinkTable, VersionIs4500ExactlyForTheLaterLinks) {
    // Every id from 90 up came with version 4500.
    auto isLater = [](int id) { return id >= 90; };
    for (int group = 0; group < CharacterLinkGroupCount; ++group) {
        for (int entry = 0; entry < GetCharacterLinkCount(group); ++entry) {
            const int id = GetCharacterLinkId(group, entry);
            const int expected = isLater(id) ? CharacterLinkVersion4500 : CharacterLinkVersion4000;
            EXPECT_EQ(GetCharacterLinkVersion(group, entry), expected) << id;
            int version = 0;
            // Both routes to a version, by position and by id, have to agree for the same link.
            ASSERT_TRUE(GetCharacterLinkVersionById(id, &version));
            EXPECT_EQ(version, expected);
        }
    }
}

TEST(CharacterLinkTable, GroupAccessorsAnswerEmptyOutsideTheTable) {
    // The pairs sit just past the edges: 12 follows the last group, entry 15 follows BASE's 15
    // entries, and group 4 has a single entry, so entry 1 is already outside.
    const int outside[][2] = {{-1, 0}, {12, 0}, {0, -1}, {0, 15}, {4, 1}, {1000000, 1000000}};
    for (const auto& at : outside) {
        EXPECT_EQ(GetCharacterLinkId(at[0], at[1]), -1);
        EXPECT_STREQ(GetCharacterLinkName(at[0], at[1]), "");
        EXPECT_EQ(GetCharacterLinkVersion(at[0], at[1]), 0);
    }
    EXPECT_EQ(GetCharacterLinkCount(-1), 0);
    EXPECT_EQ(GetCharacterLinkCount(12), 0);
    EXPECT_STREQ(GetCharacterLinkGroupKeyword(12), "");
    EXPECT_EQ(GetCharacterSingleLinkId(5), -1);
    EXPECT_STREQ(GetCharacterSingleLinkKeyword(-1), "");
}

TEST(CharacterLinkTable, NameByIdCases) {
    struct Case {
        int id;
        bool found;
        const char* name;
    };
    // Of the five singles only 67 has a name to give; 68, 69, 88 and 89 are valid ids and still
    // answer false. The last two rows lie just outside 0 to 190.
    const Case cases[] = {{67, true, "Reference"}, {68, false, ""},
                          {69, false, ""},         {88, false, ""},
                          {89, false, ""},         {70, true, "HipsTranslation"},
                          {0, true, "Hips"},       {190, true, "RightFootExtraFinger4"},
                          {-1, false, ""},         {191, false, ""}};
    for (const Case& c : cases) {
        // A fresh marker for each case shows that a failed lookup does not clear the caller's
        // string.
        NString name("untouched");
        EXPECT_EQ(GetCharacterLinkNameById(c.id, &name), c.found) << c.id;
        EXPECT_STREQ(name, c.found ? c.name : "untouched") << c.id;
    }
}

TEST(CharacterLinkTable, IdByNameAndVersionByIdCases) {
    struct Case {
        const char* name;
        bool found;
        int id;
    };
    // Matching is exact in case and length: "hips" and "Reference " with its trailing blank both
    // fail. The id in a row that is not found is never compared.
    const Case cases[] = {{"Reference", true, 67},
                          {"hips", false, 0},
                          {"Hips", true, 0},
                          {"Neck1", true, 92},
                          {"HipsTranslation", true, 70},
                          {"", false, 0},
                          {"Reference ", false, 0},
                          {"RightFootExtraFinger4", true, 190}};
    for (const Case& c : cases) {
        // The marker is -7 because 0 is a real id, that of Hips, and could not be told from an
        // untouched output.
        int id = -7;
        EXPECT_EQ(GetCharacterLinkIdByName(c.name, &id), c.found) << c.name;
        EXPECT_EQ(id, c.found ? c.id : -7) << c.name;
    }
    int id = -7;
    EXPECT_FALSE(GetCharacterLinkIdByName(nullptr, &id));
    int version = -7;
    EXPECT_TRUE(GetCharacterLinkVersionById(90, &version));
    EXPECT_EQ(version, 4500);
    EXPECT_TRUE(GetCharacterLinkVersionById(19, &version));
    EXPECT_EQ(version, 4000);
    EXPECT_TRUE(GetCharacterLinkVersionById(67, &version));
    EXPECT_EQ(version, 4000);
    // The lookups above wrote 4000, so the marker is set again before the failing calls, which
    // must leave it as it is.
    version = -7;
    EXPECT_FALSE(GetCharacterLinkVersionById(68, &version));
    EXPECT_FALSE(GetCharacterLinkVersionById(191, &version));
    EXPECT_EQ(version, -7);
}

TEST(CharacterLinkTable, FindByNameLimitedToGroups) {
    struct Case {
        const char* name;
        bool limited;
        int groupIn;
        bool found;
        int group;
        int entry;
    };
    // The group is input and output at once. Limited to group 2, Neck1 is not found and the 2
    // stays; unlimited, the 2 is ignored and replaced by 9. A limited search from group 20, past
    // the last group, still finds RightHandThumb4 in group 6, while -1 finds nothing.
    const Case cases[] = {
        {"Neck1", true, 2, false, 2, -5},
        {"Neck1", false, 2, true, 9, 0},
        {"Neck1", true, 9, true, 9, 0},
        {"Hips", true, 0, true, 0, 0},
        {"Spine1", true, 1, false, 1, -5},
        {"Spine1", true, 2, true, 2, 0},
        {"Reference", false, 0, false, 0, -5},
        {"hips", false, 0, false, 0, -5},
        {"RightHandThumb4", true, 20, true, 6, 16},
        {"Hips", true, -1, false, -1, -5},
    };
    for (const Case& c : cases) {
        int group = c.groupIn;
        int entry = -5;
        EXPECT_EQ(FindCharacterLinkByName(c.name, c.limited, &group, &entry), c.found) << c.name;
        EXPECT_EQ(group, c.group) << c.name;
        EXPECT_EQ(entry, c.entry) << c.name;
    }
    int group = 3;
    int entry = 4;
    // Id 67 exists but is a single link, so it has no group and entry to report.
    EXPECT_FALSE(FindCharacterLinkById(67, &group, &entry));
    EXPECT_FALSE(FindCharacterLinkById(-1, &group, &entry));
    EXPECT_EQ(group, 3);
    EXPECT_TRUE(FindCharacterLinkById(101, &group, &entry));
    EXPECT_EQ(group, CharacterLinkGroupLeftHand);
    EXPECT_EQ(entry, 15);
}
