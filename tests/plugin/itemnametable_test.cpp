// ItemNameTable: the cases of unique naming spelled out, and random sequences of operations against a
// plain list that does each step by the literal rule (linear scans, sscanf), comparing every entry, its
// order and the reports after each step.
#include "plugin/itemnametable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace zyn;

namespace {

std::vector<std::string> namesOf(const ItemNameTable& table) {
    std::vector<std::string> out;
    for (int i = 0; i < table.Count(); ++i) {
        out.emplace_back(table.NameAt(i));
    }
    return out;
}

// The rule written the plain way: one list, linear scans.
struct PlainTable {
    // Sorted by name in strcmp order, with entries of equal name in order of arrival. This order
    // decides which entry the look-ups and the removal by name take, as they stop at the first
    // match.
    std::vector<std::pair<std::string, uint32_t>> entries;
    // What the latest add reports; an add clears these first, even one that does not make unique.
    bool renamed = false;
    std::string lastBase, renamedName;

    // Walks past equal names too, so a new entry lands behind the older ones of its name:
    // inserting a into a, a, b gives index 2.
    int insert(const std::string& name, uint32_t id) {
        size_t at = 0;
        while (at < entries.size() && std::strcmp(entries[at].first.c_str(), name.c_str()) <= 0) {
            ++at;
        }
        entries.insert(entries.begin() + ptrdiff_t(at), {name, id});
        return int(at);
    }
    // All matches are taken out before the first is put back. Inserting during the scan would meet
    // the new entries again when from and to are equal, and would not end. Renaming b to a in
    // a(1), b(2), b(3) gives a(1), a(2), a(3): the moved entries keep their order behind the old
    // a.
    void renameAll(const std::string& from, const std::string& to) {
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < entries.size();) {
            if (entries[i].first == from) {
                ids.push_back(entries[i].second);
                entries.erase(entries.begin() + ptrdiff_t(i));
            } else {
                ++i;
            }
        }
        for (uint32_t id : ids) {
            insert(to, id);
        }
    }
    int add(const std::string& name, uint32_t id, bool unique) {
        renamed = false;
        lastBase.clear();
        renamedName.clear();
        std::string text = name;
        if (unique) {
            // The first colon splits the name and later ones stay: a:b:c becomes a [b:c].
            size_t colon = name.find(':');
            std::string base = colon == std::string::npos
                                   ? name
                                   : name.substr(0, colon) + " [" + name.substr(colon + 1) + "]";
            lastBase = base;
            int count = 0;
            for (const auto& entry : entries) {
                const char* e = entry.first.c_str();
                int n = 0;
                // An entry clashes when it is the base itself or the base followed by a number
                // other than 0. In the sscanf format the blank matches any run of white space,
                // none included, and the result is 1 as soon as the number is read, so neither the
                // closing bracket nor what follows it matters: Cube<5> and Cube <5 clash with
                // Cube, while Cubes and Cube <0> do not.
                if (std::strncmp(e, base.c_str(), base.size()) == 0 &&
                    (e[base.size()] == 0 || (std::sscanf(e + base.size(), " <%d>", &n) == 1 && n != 0))) {
                    ++count;
                }
            }
            if (count == 0) {
                text = base;
            } else if (count == 1) {
                // The report is set even if no entry is called exactly base. With Cube <5> alone,
                // adding Cube renames nothing, reports Cube <1> and stores Cube <2>.
                renamed = true;
                renamedName = base + " <1>";
                // Comes before the insert below, so that the returned index already counts the
                // renamed entry: a second Cube gives Cube <1> at 0 and Cube <2> at 1.
                renameAll(base, renamedName);
                text = base + " <2>";
            } else {
                // The number is the count plus one, whatever numbers are in use: Cube<5> and Cube
                // < 2> lead to Cube <3>.
                text = base + " <" + std::to_string(count + 1) + ">";
            }
        }
        return insert(text, id);
    }
    // The first entry's name of an item, and the first entry's item of a name, in list order.
    const char* nameById(uint32_t id) const {
        for (const auto& entry : entries) {
            if (entry.second == id) {
                return entry.first.c_str();
            }
        }
        return nullptr;
    }
    uint32_t idByName(const std::string& name) const {
        for (const auto& entry : entries) {
            if (entry.first == name) {
                return entry.second;
            }
        }
        // 0 stands for no match, which is why the random tests draw their ids from 1 on.
        return 0;
    }
    void removeByName(const std::string& name) {
        // One entry goes per call, the first of that name; an unknown name changes nothing.
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].first == name) {
                entries.erase(entries.begin() + ptrdiff_t(i));
                return;
            }
        }
    }
};

// The table's look-up of an item against the plain list's.
void expectSameNameById(const ItemNameTable& table, const PlainTable& plain, uint32_t id) {
    const char* want = plain.nameById(id);
    const char* got = table.NameById(id);
    ASSERT_EQ(got == nullptr, want == nullptr) << "item " << id;
    if (want != nullptr) {
        ASSERT_STREQ(got, want) << "item " << id;
    }
}

// Every entry in order, and the first item of every name.
void expectSameEntries(const ItemNameTable& table, const PlainTable& plain) {
    // Checked first because the loop below runs over the plain list's length: past the table's end
    // NameAt answers null, which must not reach a comparison with std::string.
    ASSERT_EQ(table.Count(), int(plain.entries.size()));
    for (size_t i = 0; i < plain.entries.size(); ++i) {
        ASSERT_EQ(table.NameAt(int(i)), plain.entries[i].first) << i;
    }
    for (const auto& entry : plain.entries) {
        ASSERT_EQ(table.IdByName(entry.first.c_str()), plain.idByName(entry.first)) << entry.first;
    }
}

TEST(ItemNameTableTest, ThreeCubesAreNumberedAndTheFirstRenameIsReported) {
    ItemNameTable table;
    EXPECT_EQ(table.Add("Cube", 0x10, true), 0);
    EXPECT_FALSE(table.WasRenamed());
    EXPECT_STREQ(table.LastBaseName(), "Cube");
    // RenamedName falls back to the base name when the add renamed nothing.
    EXPECT_STREQ(table.RenamedName(), "Cube");
    EXPECT_EQ(table.Add("Cube", 0x20, true), 1);
    EXPECT_TRUE(table.WasRenamed());
    EXPECT_STREQ(table.RenamedName(), "Cube <1>");
    EXPECT_EQ(table.Add("Cube", 0x30, true), 2);
    EXPECT_FALSE(table.WasRenamed());
    EXPECT_STREQ(table.RenamedName(), "Cube");
    EXPECT_EQ(namesOf(table), (std::vector<std::string>{"Cube <1>", "Cube <2>", "Cube <3>"}));
    EXPECT_STREQ(table.NameById(0x10), "Cube <1>");
    EXPECT_STREQ(table.NameById(0x30), "Cube <3>");
    EXPECT_EQ(table.IdByName("Cube <2>"), 0x20u);
    // The plain name is gone since its entry became Cube <1>; 0 is the answer for an unknown name.
    EXPECT_EQ(table.IdByName("Cube"), 0u);
    EXPECT_EQ(table.NameById(0x40), nullptr);
    EXPECT_EQ(table.NameAt(3), nullptr);
    EXPECT_EQ(table.NameAt(-1), nullptr);
}

TEST(ItemNameTableTest, NamesWithAColonAndTheNumbersThatCount) {
    struct Case {
        std::vector<std::string> before; // added without making unique
        const char* name;
        const char* stored;
    };
    // An empty first list shows how colons are rewritten; the others show what counts as a number.
    // In the case with a tab, white space of another kind, a minus sign and text after the bracket
    // are all accepted, so both earlier entries clash and the new one is the third.
    const Case cases[] = {
        {{}, "ball:Layer1", "ball [Layer1]"},
        {{}, "a:b:c", "a [b:c]"},
        {{}, ":", " []"},
        {{"Cube <0>"}, "Cube", "Cube"},     // " <0>" reads as zero: no clash
        {{"Cube <5>"}, "Cube", "Cube <2>"}, // one clash: the new one is the second
        {{"Cube<5>", "Cube < 2>"}, "Cube", "Cube <3>"},
        {{"Cube\t<-4>x", "Cube"}, "Cube", "Cube <3>"},
        {{"Cubes", "Cube x"}, "Cube", "Cube"},
        {{"ball [L]"}, "ball:L", "ball [L] <2>"},
    };
    for (const Case& c : cases) {
        ItemNameTable table;
        uint32_t id = 1;
        for (const std::string& name : c.before) {
            table.Add(name.c_str(), id++, false);
        }
        int index = table.Add(c.name, 99, true);
        EXPECT_STREQ(table.NameAt(index), c.stored) << c.name;
    }
}

TEST(ItemNameTableTest, RemovalsAndRenamesKeepTheOrder) {
    ItemNameTable table;
    for (const char* name : {"b", "a", "c", "b", "a"}) {
        // The id tells letter and arrival: the low byte is the letter, and the count before the
        // add is multiplied by 0x100. The two a entries arrive second and fifth and so get 0x100
        // and 0x400.
        table.Add(name, uint32_t(name[0]) + uint32_t(table.Count()) * 0x100, false);
    }
    EXPECT_EQ(namesOf(table), (std::vector<std::string>{"a", "a", "b", "b", "c"}));
    EXPECT_EQ(table.IdByName("a"), uint32_t('a') + 0x100); // first exact match: the earlier arrival
    table.RemoveByName("zzz");
    EXPECT_EQ(table.Count(), 5);
    table.RemoveByName("a");
    EXPECT_EQ(table.IdByName("a"), uint32_t('a') + 0x400);
    table.RenameAll("b", "a");
    EXPECT_EQ(namesOf(table), (std::vector<std::string>{"a", "a", "a", "c"}));
    // The first call removes c; for the second, 3 is already the count and nothing changes, as
    // with -1.
    table.RemoveAt(3);
    table.RemoveAt(3);
    table.RemoveAt(-1);
    EXPECT_EQ(namesOf(table), (std::vector<std::string>{"a", "a", "a"}));
    // Names of any length are kept whole.
    std::string longName(5000, 'x');
    longName += ":tail";
    int at = table.Add(longName.c_str(), 7, true);
    EXPECT_EQ(std::string(table.NameAt(at)), std::string(5000, 'x') + " [tail]");
}

// Rounds of random adds (with and without making unique), removals by index and by name and renames over
// names from a pool, each step compared with the plain list: every entry in order, the returned index, the
// reports and the look-ups by item and by name.
void runRandomOperations(const std::vector<std::string>& pool, unsigned seed, int rounds) {
    // A fixed seed and plain remainders instead of a distribution give the same sequence on every
    // run and with every standard library.
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; ++round) {
        ItemNameTable table;
        PlainTable plain;
        for (int step = 0; step < 400; ++step) {
            // 0 to 5 add, 6 and 7 remove by index, 8 removes by name, 9 renames.
            int op = int(random() % 10);
            std::string detail;
            // An empty list forces an add, since the last two branches take a remainder by its
            // size, which would be 0.
            if (op < 6 || plain.entries.empty()) {
                std::string name = pool[random() % pool.size()];
                // A digit behind a pool name tries text after the bracket: Cube <1> may become
                // Cube <1>2, which still reads as 1.
                if (random() % 4 == 0) {
                    name += std::to_string(random() % 3);
                }
                bool unique = random() % 3 != 0;
                // 64 items for 400 steps, so that items gain several entries and the first one has
                // to be found.
                uint32_t id = uint32_t(random() % 64) + 1;
                int got = table.Add(name.c_str(), id, unique);
                int want = plain.add(name, id, unique);
                ASSERT_EQ(got, want) << name;
                ASSERT_EQ(table.WasRenamed(), plain.renamed) << name;
                ASSERT_STREQ(table.LastBaseName(), plain.lastBase.c_str());
                ASSERT_STREQ(table.RenamedName(),
                             (plain.renamed ? plain.renamedName : plain.lastBase).c_str());
            } else if (op < 8) {
                // May equal the count: the table has to ignore that index, while the plain list
                // needs the check below.
                int index = int(random() % (plain.entries.size() + 1));
                table.RemoveAt(index);
                if (size_t(index) < plain.entries.size()) {
                    plain.entries.erase(plain.entries.begin() + index);
                }
            } else if (op < 9) {
                // A copy, since the removal destroys the string it comes from.
                std::string name = plain.entries[random() % plain.entries.size()].first;
                table.RemoveByName(name.c_str());
                plain.removeByName(name);
            } else {
                std::string from = plain.entries[random() % plain.entries.size()].first;
                std::string to = pool[random() % pool.size()];
                table.RenameAll(from.c_str(), to.c_str());
                plain.renameAll(from, to);
            }
            // Every entry in order; look-ups by item and by name answer the first match in list order.
            ASSERT_NO_FATAL_FAILURE(expectSameEntries(table, plain)) << "round " << round << " step " << step;
            for (uint32_t id = 1; id <= 64; id += 7) {
                ASSERT_NO_FATAL_FAILURE(expectSameNameById(table, plain, id));
            }
        }
    }
}

TEST(ItemNameTableTest, RandomOperationsMatchThePlainList) {
    // Chosen to meet each other: Box:Body and Box [Body] share a base, and Cube <2> <3> clashes
    // both with Cube and with Cube <2>. The empty name is a base too, clashing with itself and
    // with texts that start with a number in angle brackets.
    const std::vector<std::string> pool = {
        "Cube",      "Cube <1>",     "Cube <3>", "Cube<2>",  "Cube < 2>",  "Cube <0>",
        "a:b",       "a [b]",        "a:b:c",    "Box",      "Box  <7>x",  "",
        "Cube\t<4>", "Cube <2> <3>", "Light",    "Box:Body", "Box [Body]", "Cube <-1>"};
    runRandomOperations(pool, 12345, 20);
}

// Names that agree in their first 16 bytes (and names of exactly 15, 16 and 17 bytes) are ordered by their
// whole text.
TEST(ItemNameTableTest, LongNamesSharingTheirFirstBytesMatchThePlainList) {
    // The first text has exactly 16 bytes and stands twice, so it is drawn more often. The one
    // ending in a capital N differs from it in the last of these bytes, and the one starting with
    // byte 0xFF must sort last, as strcmp compares bytes as unsigned.
    const std::vector<std::string> pool = {"A shared sixteen",
                                           "A shared sixteen",
                                           "A shared sixteen bytes",
                                           "A shared sixteen bytes <1>",
                                           "A shared sixteen bytes:L1",
                                           "A shared sixteen bytes [L1]",
                                           "A shared sixteen  <2>",
                                           "A shared sixteeN",
                                           "A shared sixtee",
                                           "A shared sixteen!",
                                           "A shared sixteen bytes\t<3>",
                                           "A shared sixteen bytez",
                                           "A shared sixteen byte",
                                           "\xff shared sixteen bytes"};
    runRandomOperations(pool, 99, 12);
}

// Bases ending in blanks: a numbered name clashes with its text before the blanks and with that text
// followed by each number of those blanks, and names built from such bases keep their blanks.
TEST(ItemNameTableTest, BasesEndingInBlanksMatchThePlainList) {
    // The name with a blank, a tab and <4> clashes with three bases here: Cube alone, Cube with a
    // blank, and Cube with a blank and a tab.
    const std::vector<std::string> pool = {
        "Cube",       "Cube ",      "Cube  ",    "Cube\t",    "Cube \t",   "Cube <2>",  "Cube  <3>",
        "Cube \t<4>", "Cube   <5>", "Cube<6>",   "Cube <1> ", "Cube  <1>", " ",         " <2>",
        "  <3>",      "a: ",        "a [ ] <2>", "a [ ]",     "Cube <0>",  "Cube  <-7>"};
    runRandomOperations(pool, 4242, 16);
}

// A table grown to thousands of entries before the first look-up by item, then changed further: every
// entry, each item's first name and each name's first item against the plain list.
TEST(ItemNameTableTest, ThousandsOfOperationsMatchThePlainList) {
    std::mt19937 random(2026);
    std::vector<std::string> pool;
    for (int i = 0; i < 400; ++i) {
        int n = int(random() % 300);
        // One name in five has a colon and is stored in the form Rig12 [Arm] when made unique. The
        // numbers come from a range of 300, so names can repeat within the pool.
        pool.push_back(i % 5 == 0 ? "Rig" + std::to_string(n) + ":Arm" : "Item " + std::to_string(n));
        if (i % 17 == 0) {
            pool.back() += " <" + std::to_string(n % 4) + ">";
        }
    }
    ItemNameTable table;
    PlainTable plain;
    auto compareAll = [&](const char* phase) {
        ASSERT_NO_FATAL_FAILURE(expectSameEntries(table, plain)) << phase;
        for (uint32_t id = 1; id <= 700; ++id) {
            ASSERT_NO_FATAL_FAILURE(expectSameNameById(table, plain, id)) << phase;
        }
    };
    // Items repeat (an item may have several entries).
    for (int i = 0; i < 2000; ++i) {
        const std::string& name = pool[random() % pool.size()];
        uint32_t id = uint32_t(random() % 700) + 1;
        bool unique = random() % 4 != 0;
        // The adds look nothing up by item, so the table has grown to its full size when
        // compareAll first asks.
        ASSERT_EQ(table.Add(name.c_str(), id, unique), plain.add(name, id, unique)) << i;
        ASSERT_STREQ(table.RenamedName(), (plain.renamed ? plain.renamedName : plain.lastBase).c_str());
    }
    compareAll("after the adds");
    for (int step = 0; step < 1500; ++step) {
        int op = int(random() % 8);
        if (op < 4) {
            const std::string& name = pool[random() % pool.size()];
            uint32_t id = uint32_t(random() % 700) + 1;
            ASSERT_EQ(table.Add(name.c_str(), id, true), plain.add(name, id, true)) << step;
        } else if (op < 6) {
            // No check for an empty list is needed: 2000 entries are there at the start, and 1500
            // steps remove at most one each.
            int index = int(random() % plain.entries.size());
            table.RemoveAt(index);
            plain.entries.erase(plain.entries.begin() + index);
        } else if (op < 7) {
            std::string name = plain.entries[random() % plain.entries.size()].first;
            table.RemoveByName(name.c_str());
            plain.removeByName(name);
        } else {
            std::string from = plain.entries[random() % plain.entries.size()].first;
            const std::string& to = pool[random() % pool.size()];
            table.RenameAll(from.c_str(), to.c_str());
            plain.renameAll(from, to);
        }
        ASSERT_NO_FATAL_FAILURE(expectSameNameById(table, plain, uint32_t(random() % 700) + 1)) << step;
        if (step % 250 == 249) {
            compareAll("during the changes");
        }
    }
}

// The numbers that count as clashes are exactly those sscanf's " <%d>" reads as non-zero, however long.
TEST(ItemNameTableTest, ClashNumbersAreReadAsSscanfReadsThem) {
    // The expected result is whatever the platform's sscanf stores, so numbers too long for an int
    // need no rule of their own here. Of the short ones, <-0> and <0x5> read as 0 (decimal reading
    // stops at the x), <+-3> and <+> hold no number, and <5 counts without its closing bracket.
    const char* const numbers[] = {"Cube <4294967296>",
                                   "Cube <4294967297>",
                                   "Cube <0000000000007>",
                                   "Cube <00000000000>",
                                   "Cube <99999999999999999999>",
                                   "Cube <-99999999999999999999>",
                                   "Cube <+12>",
                                   "Cube <-0>",
                                   "Cube < \t 3>",
                                   "Cube <+-3>",
                                   "Cube <1234567890>",
                                   "Cube <2147483648>",
                                   "Cube <0x5>",
                                   "Cube <5",
                                   "Cube<+>",
                                   "Cube <->",
                                   "Cube <999999999>",
                                   "Cube <-2147483648>"};
    for (const char* number : numbers) {
        ItemNameTable table;
        PlainTable plain;
        table.Add(number, 1, false);
        plain.add(number, 1, false);
        // The first add shows whether the number counts. With <+12> it does, giving Cube <2>, <3>
        // and <4>; with <-0> it does not, giving Cube and then, after the rename, Cube <1> to Cube
        // <3>.
        for (uint32_t id = 2; id < 5; ++id) {
            ASSERT_EQ(table.Add("Cube", id, true), plain.add("Cube", id, true)) << number;
            ASSERT_EQ(table.WasRenamed(), plain.renamed) << number;
            ASSERT_EQ(namesOf(table), [&] {
                std::vector<std::string> names;
                for (const auto& entry : plain.entries) {
                    names.push_back(entry.first);
                }
                return names;
            }()) << number;
        }
    }
}

// Enough entries to split the list into many blocks, with removals from the middle.
TEST(ItemNameTableTest, LargeTablesStaySorted) {
    ItemNameTable table;
    PlainTable plain;
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        std::string name = "N" + std::to_string(random() % 500);
        ASSERT_EQ(table.Add(name.c_str(), uint32_t(i + 1), i % 2 == 0),
                  plain.add(name, uint32_t(i + 1), i % 2 == 0));
        // Five adds come before each removal, so the list is not empty here; 600 removals leave
        // 2400 entries.
        if (i % 5 == 4) {
            int index = int(random() % plain.entries.size());
            table.RemoveAt(index);
            plain.entries.erase(plain.entries.begin() + index);
        }
    }
    ASSERT_EQ(table.Count(), int(plain.entries.size()));
    for (size_t i = 0; i < plain.entries.size(); ++i) {
        ASSERT_EQ(table.NameAt(int(i)), plain.entries[i].first);
    }
}

} // namespace
