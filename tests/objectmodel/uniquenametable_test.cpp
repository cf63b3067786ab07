// Tests of NUniqueNameTable: numbering of clashing names, trimming, lookups without regard to case, removal
// with slot reuse and pool shrinking, and long names.
#include "objectmodel/uniquenametable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using namespace zyn;

namespace {
// Checks a table that stores each name once, without regard to case, and maps it to an object
// pointer. Insert trims the name, gives a clashing one the next free number and answers the stored
// text; Find and Remove take names, while GetName goes from object to text. The objects are never
// dereferenced, so small integers cast to pointers serve as keys. The entry and pool counts show
// how slots and text memory are given back after removals.
void* Key(std::intptr_t value) {
    return reinterpret_cast<void*>(value);
}

// Inserts each name under the keys 1, 2, ... and answers the stored texts ("(null)" for none).
std::vector<std::string> InsertAll(NUniqueNameTable& table, const std::vector<std::string>& names) {
    std::vector<std::string> stored;
    std::intptr_t key = 1;
    for (const std::string& name : names) {
        // The key advances even when the insertion is refused, so a key always matches the
        // position of its name.
        const char* text = table.Insert(name.c_str(), Key(key++));
        // The text is copied at once, because a later insertion may move the pool that the pointer
        // leads into.
        stored.push_back(text != nullptr ? text : "(null)");
    }
    return stored;
}
} // namespace

// A trailing number is counted up, and a name without one gets a space and 1. For Bone3, Bone4,
// Bone3 the third name tries 4, finds it taken and becomes Bone5. Leading zeros are lost, so a
// second Take007 becomes Take8. Clashes ignore case but keep the spelling given: after Arm and ARM
// 1, arm 1 becomes arm 2. Blanks alone become Default, while an empty name is refused with null.
TEST(NUniqueNameTableTest, ClashingNamesAreNumbered) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> stored;
    };
    const Case cases[] = {
        {{"Bone", "Bone", "Bone"}, {"Bone", "Bone 1", "Bone 2"}},
        {{"Bone3", "Bone3"}, {"Bone3", "Bone4"}},
        {{"Bone3", "Bone4", "Bone3"}, {"Bone3", "Bone4", "Bone5"}},
        {{"Hip", "Hip", "Hip 1"}, {"Hip", "Hip 1", "Hip 2"}},
        {{"A12", "A12"}, {"A12", "A13"}},
        {{"Take007", "Take007"}, {"Take007", "Take8"}},
        {{"ab7", "ab7"}, {"ab7", "ab8"}},
        {{"42", "42"}, {"42", "43"}},
        {{"   ", " "}, {"Default", "Default 1"}},
        {{"", "x"}, {"(null)", "x"}},
        {{"Arm", "ARM", "arm 1"}, {"Arm", "ARM 1", "arm 2"}},
        // A digit right after one of the media extensions belongs to the name.
        {{"take.mp3", "take.mp3"}, {"take.mp3", "take.mp3 1"}},
        {{"x.sd2", "x.sd2"}, {"x.sd2", "x.sd2 1"}},
        {{"clip.mp34", "clip.mp34"}, {"clip.mp34", "clip.mp35"}},
        {{"a.mpg7", "a.mpg7"}, {"a.mpg7", "a.mpg7 1"}},
    };
    for (const Case& c : cases) {
        // A fresh table for each case, so names of one case cannot clash with those of another.
        NUniqueNameTable table(10, 64);
        EXPECT_EQ(InsertAll(table, c.names), c.stored) << c.names.front();
    }
}

TEST(NUniqueNameTableTest, NamesAreTrimmedAndFoundWithoutRegardToCase) {
    NUniqueNameTable table(10, 64);
    EXPECT_STREQ(table.Insert("  Arm ", Key(1)), "Arm");
    // Insert trims, Find does not: a name with blanks around it is never found, even in the
    // spelling it was inserted with.
    EXPECT_EQ(table.Find("  Arm "), nullptr);
    EXPECT_EQ(table.Find("arm"), Key(1));
    EXPECT_EQ(table.Find("ARM"), Key(1));
    EXPECT_EQ(table.Find("Ar"), nullptr);
    EXPECT_EQ(table.Find(nullptr), nullptr);
    EXPECT_EQ(table.Insert(nullptr, Key(2)), nullptr);
}

TEST(NUniqueNameTableTest, BucketCountFollowsTheBits) {
    EXPECT_EQ(NUniqueNameTable(10, 64).GetBucketCount(), 1024);
    EXPECT_EQ(NUniqueNameTable(8, 64).GetBucketCount(), 256);
    // Bits give a power of two, 10 making 1024, but never fewer than two buckets: 0 bits would
    // make 1 and is raised.
    EXPECT_EQ(NUniqueNameTable(0, 64).GetBucketCount(), 2);
}

TEST(NUniqueNameTableTest, RemovingTheOnlyNameEmptiesThePool) {
    NUniqueNameTable table(10, 64);
    table.Insert("Hip", Key(1));
    // Three letters and the terminating zero.
    EXPECT_EQ(table.GetPoolUsed(), 4);
    EXPECT_EQ(table.GetEntryCount(), 1);
    table.Remove("hip");
    EXPECT_EQ(table.GetPoolUsed(), 0);
    EXPECT_EQ(table.GetEntryCount(), 0);
    EXPECT_EQ(table.Find("Hip"), nullptr);
    // Removing a name that is not there changes nothing.
    table.Remove("Hip");
    EXPECT_EQ(table.GetEntryCount(), 0);
}

TEST(NUniqueNameTableTest, RemovingTheLastTextGivesBackClearedTextsBeforeIt) {
    NUniqueNameTable table(4, 8);
    InsertAll(table, {"A", "BB", "CCC"});
    EXPECT_EQ(table.GetPoolUsed(), 2 + 3 + 4);
    table.Remove("BB");
    // A text cleared in the middle leaves a hole, so the pool still ends after CCC at 9.
    EXPECT_EQ(table.GetPoolUsed(), 9);
    table.Remove("CCC");
    // CCC gives back its 4 bytes, and the cleared BB, now last, its 3: 9 - 4 - 3 leaves the 2
    // bytes of A.
    EXPECT_EQ(table.GetPoolUsed(), 2);
    EXPECT_EQ(table.GetEntryCount(), 1);
    EXPECT_EQ(table.Find("a"), Key(1));
}

TEST(NUniqueNameTableTest, AFreedMiddleSlotIsReused) {
    NUniqueNameTable table(10, 64);
    InsertAll(table, {"a", "b", "c"});
    table.Remove("b");
    // The count covers the slots up to the highest one in use, so the hole left by b still counts.
    EXPECT_EQ(table.GetEntryCount(), 3);
    EXPECT_STREQ(table.Insert("d", Key(4)), "d");
    EXPECT_EQ(table.GetEntryCount(), 3);
    EXPECT_STREQ(table.Insert("e", Key(5)), "e");
    EXPECT_EQ(table.GetEntryCount(), 4);
    // The freed slot now holds d, below c: GetName scans from the highest slot down.
    EXPECT_STREQ(table.GetName(Key(4)), "d");
    EXPECT_EQ(table.Find("b"), nullptr);
}

TEST(NUniqueNameTableTest, GetNameAnswersTheLaterTextOfAnObjectStoredTwice) {
    NUniqueNameTable table(10, 64);
    table.Insert("Root", Key(7));
    table.Insert("Top", Key(7));
    EXPECT_STREQ(table.GetName(Key(7)), "Top");
    EXPECT_EQ(table.GetName(Key(8)), nullptr);
}

TEST(NUniqueNameTableTest, ANullObjectIsStoredLikeAnyOther) {
    NUniqueNameTable table(10, 64);
    table.Insert("Nothing", nullptr);
    EXPECT_STREQ(table.Insert("Other", Key(1)), "Other");
    // Find answers null both for a missing name and for a null object, so the clash is what proves
    // that Nothing is stored.
    EXPECT_STREQ(table.Insert("Nothing", Key(2)), "Nothing 1");
    EXPECT_EQ(table.GetEntryCount(), 3);
}

TEST(NUniqueNameTableTest, LongNamesAndNumbersAreHandledWhole) {
    NUniqueNameTable table(10, 4);
    const std::string longName(5000, 'n');
    EXPECT_EQ(table.Insert(longName.c_str(), Key(1)), longName);
    EXPECT_EQ(table.Insert(longName.c_str(), Key(2)), longName + " 1");
    EXPECT_EQ(table.Find((longName + " 1").c_str()), Key(2));

    const std::string longNumber = "Bone" + std::string(40, '9');
    EXPECT_EQ(table.Insert(longNumber.c_str(), Key(3)), longNumber);
    // Forty digits are too many to count up, so the whole text is treated as a name and gets a
    // number of its own. The eleven digits below are still counted, past the range of 32 bits.
    EXPECT_EQ(table.Insert(longNumber.c_str(), Key(4)), longNumber + " 1");
    EXPECT_STREQ(table.Insert("Bone99999999999", Key(5)), "Bone99999999999");
    EXPECT_STREQ(table.Insert("Bone99999999999", Key(6)), "Bone100000000000");
}

// Each key inserts the text stored for the key before it, so the number rises by one each time:
// key 2 gets Shoulder 1 and key 39 gets Shoulder 38. The argument points into the table's own
// pool, so Insert must not lose it when that pool moves.
TEST(NUniqueNameTableTest, ANameTakenFromTheTableCanBeInsertedAgain) {
    NUniqueNameTable table(2, 1);
    table.Insert("Shoulder", Key(1));
    // Each insertion may move the pool the name was read from.
    for (std::intptr_t key = 2; key < 40; ++key) {
        const char* previous = table.GetName(Key(key - 1));
        ASSERT_NE(table.Insert(previous, Key(key)), nullptr);
    }
    EXPECT_STREQ(table.GetName(Key(39)), "Shoulder 38");
}

TEST(NUniqueNameTableTest, ManyInsertionsAndRemovalsKeepEveryNameFindable) {
    NUniqueNameTable table(6, 4);
    std::map<std::string, std::intptr_t> model;
    std::intptr_t key = 1;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 600; ++i) {
            // The temporary string lives until the end of the full expression, so its text
            // outlasts the call to Insert.
            const char* stored =
                table.Insert(i % 3 == 0 ? "Node" : ("Node" + std::to_string(i % 50)).c_str(), Key(key));
            ASSERT_NE(stored, nullptr);
            // The emplacement fails if the table hands out a text that is still in use.
            ASSERT_TRUE(model.emplace(stored, key).second) << stored;
            ++key;
        }
        int step = 0;
        for (auto it = model.begin(); it != model.end();) {
            // Even rounds drop every second name beginning with the second, odd rounds beginning
            // with the first. About half stay, so the next round inserts among holes.
            if (++step % 2 == round % 2) {
                // The table goes first, since the name passed to it belongs to the map entry
                // erased next.
                table.Remove(it->first.c_str());
                it = model.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& [name, value] : model) {
            ASSERT_EQ(table.Find(name.c_str()), Key(value)) << name;
        }
    }
    for (const auto& [name, value] : model) {
        table.Remove(name.c_str());
    }
    EXPECT_EQ(table.GetEntryCount(), 0);
    EXPECT_EQ(table.GetPoolUsed(), 0);
}

TEST(NUniqueNameTableTest, ALongRunOfClashesTakesTheNextNumbers) {
    NUniqueNameTable table(8, 64);
    const int count = 5000;
    for (std::intptr_t key = 1; key <= count; ++key) {
        ASSERT_NE(table.Insert("Marker", Key(key)), nullptr);
    }
    // The first Marker has no number, so 5000 insertions end at Marker 4999.
    EXPECT_STREQ(table.GetName(Key(count)), ("Marker " + std::to_string(count - 1)).c_str());
    // A name taken outside the run and a freed number are both honoured.
    EXPECT_STREQ(table.Insert("marker 5000", Key(count + 1)), "marker 5000");
    // The next number would be 5000, but marker 5000 holds it in another case, so 5001 is taken.
    EXPECT_STREQ(table.Insert("Marker", Key(count + 2)), "Marker 5001");
    table.Remove("Marker 17");
    EXPECT_STREQ(table.Insert("Marker", Key(count + 3)), "Marker 17");
    // Marker 16 is in use, and so is everything from 17, just filled again, up to 5001.
    EXPECT_STREQ(table.Insert("Marker 16", Key(count + 4)), "Marker 5002");
}

TEST(NUniqueNameTableTest, ClearEmptiesTheTable) {
    NUniqueNameTable table(10, 64);
    InsertAll(table, {"a", "b"});
    table.Clear();
    EXPECT_EQ(table.GetEntryCount(), 0);
    EXPECT_EQ(table.GetPoolUsed(), 0);
    EXPECT_EQ(table.Find("a"), nullptr);
    // Stored without a number, so nothing of the cleared name is left to clash with.
    EXPECT_STREQ(table.Insert("a", Key(3)), "a");
}
