// Tests of NStringList: the "~" text form both ways, item ownership, searches, deep copies and the
// case-insensitive sort with its binary search.
#include "foundation/stringlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zyn;

namespace {

// Copies the item texts out in index order, so that one comparison checks a whole list. The loop
// stays below GetCount because GetStringAt answers null outside the list, and a std::string must
// not be built from null.
std::vector<std::string> textsOf(const NStringList& list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list.GetCount(); ++i) {
        texts.emplace_back(list.GetStringAt(i));
    }
    return texts;
}

using Texts = std::vector<std::string>;

// Records which virtual operations the parser goes through.
class RecordingList : public NStringListBase {
public:
    // Logs the piece and then forwards it, so the list still fills up as it would without the
    // override.
    int InsertAt(int index, const char* text, intptr_t value) override {
        inserted.emplace_back(text);
        return NStringListBase::InsertAt(index, text, value);
    }
    void Clear() override {
        ++clears;
        NStringListBase::Clear();
    }
    Texts inserted;
    int clears = 0;
};

} // namespace

// The result is the index of the last item: "a~b~c" gives 2. One item and no item both give 0, so
// a caller needs GetCount to tell them apart. Only one empty piece is dropped at the end: "~~"
// keeps two empty items of its three pieces.
TEST(NStringListTest, SetTextSplitsAtEveryTildeButDropsAnEmptyLastPiece) {
    struct Case {
        const char* text;
        Texts expected;
        int result;
    };
    for (const Case& test : {Case{"a~b~c", {"a", "b", "c"}, 2}, Case{"a~~b", {"a", "", "b"}, 2},
                             Case{"~a", {"", "a"}, 1}, Case{"a~", {"a"}, 0}, Case{"", {}, 0},
                             Case{"~", {""}, 0}, Case{"~~", {"", ""}, 1}, Case{"one", {"one"}, 0}}) {
        NStringList list;
        // The stale item with value 9 shows that parsing replaces the old content and that parsed
        // items start with value 0.
        list.Add("stale", 9);
        EXPECT_EQ(list.SetText(test.text), test.result) << test.text;
        EXPECT_EQ(textsOf(list), test.expected) << test.text;
        for (int i = 0; i < list.GetCount(); ++i) {
            EXPECT_EQ(list.GetValueAt(i), 0);
        }
    }
    // A null text empties the list just as "" does.
    NStringList nullText;
    nullText.Add("x");
    EXPECT_EQ(nullText.SetText(nullptr), 0);
    EXPECT_EQ(nullText.GetCount(), 0);
}

TEST(NStringListTest, SetTextGoesThroughTheOverridableClearAndInsert) {
    // SetText is inherited here, so the counts show that it empties the list through the virtual
    // Clear once and adds each piece through the virtual InsertAt.
    RecordingList list;
    EXPECT_EQ(list.SetText("p~q"), 1);
    EXPECT_EQ(list.clears, 1);
    EXPECT_EQ(list.inserted, (Texts{"p", "q"}));
}

TEST(NStringListTest, SetTextMayTakeItsTextFromTheListItself) {
    NStringList list;
    list.Add(std::string(100, 'z').append("~tail").c_str());
    // The argument points into item 0, which this very call removes. The parser must have the text
    // in hand before it clears the list.
    list.SetText(list.GetStringAt(0));
    EXPECT_EQ(textsOf(list), (Texts{std::string(100, 'z'), "tail"}));
}

TEST(NStringListTest, GetTextAppendsTheJoinedTexts) {
    NStringList list;
    list.Add("a");
    list.Add("b");
    NString out("x");
    // The result is 2 for two items, unlike SetText, which answers 1 for "p~q". The text goes
    // behind what out already holds.
    EXPECT_EQ(list.GetText(out), 2);
    EXPECT_STREQ(out, "xa~b");

    NStringList empty;
    NString untouched("keep");
    EXPECT_EQ(empty.GetText(untouched), 0);
    EXPECT_STREQ(untouched, "keep");

    // Empty items in front and in the middle survive the round trip: "", "a", "" and "b" join to
    // "~a~~b" again.
    NStringList withEmpties;
    withEmpties.SetText("~a~~b");
    NString joined;
    withEmpties.GetText(joined);
    EXPECT_STREQ(joined, "~a~~b");

    // An empty last item does not survive: {"a", ""} joins to "a~", which parses back to {"a"}
    // alone.
    NStringList trailing;
    trailing.Add("a");
    trailing.Add("");
    NString lost;
    trailing.GetText(lost);
    EXPECT_STREQ(lost, "a~");
    NStringList reparsed;
    reparsed.SetText(lost);
    EXPECT_EQ(textsOf(reparsed), (Texts{"a"}));
}

TEST(NStringListTest, ItemsCarryValuesAndAreFoundByTextValueOrPointer) {
    NStringList list;
    EXPECT_EQ(list.Add("Camera", 7), 0);
    EXPECT_EQ(list.Add("Null"), 1);
    EXPECT_EQ(list.InsertAt(0, "First", 3), 0);
    // An index past the end appends: with three items, 100 becomes position 3.
    EXPECT_EQ(list.InsertAt(100, "Last", 4), 3);
    EXPECT_EQ(textsOf(list), (Texts{"First", "Camera", "Null", "Last"}));

    EXPECT_EQ(list.Find("Null"), 2);
    EXPECT_EQ(list.Find("null"), -1);
    EXPECT_EQ(list.GetValueOf("Camera"), 7);
    // A stored 0 and a missing text give the same answer; only Find tells them apart.
    EXPECT_EQ(list.GetValueOf("Null"), 0);
    EXPECT_EQ(list.GetValueOf("Missing"), 0);
    EXPECT_EQ(list.FindValue(4), 3);
    EXPECT_EQ(list.FindValue(99), -1);
    EXPECT_EQ(list.FindItem(list.GetItem(2)), 2);
    EXPECT_EQ(list.FindItem(nullptr), -1);

    list.SetValueAt(1, -5);
    EXPECT_EQ(list.GetValueAt(1), -5);
    // Values are intptr_t, wide enough to carry a pointer there and back.
    int anchor = 0;
    list.SetValueAt(0, reinterpret_cast<intptr_t>(&anchor));
    EXPECT_EQ(reinterpret_cast<int*>(list.GetValueAt(0)), &anchor);

    EXPECT_EQ(list.GetStringAt(4), nullptr);
    EXPECT_EQ(list.GetStringAt(-1), nullptr);
}

TEST(NStringListTest, SetAtRefusesIndicesOutsideTheList) {
    NStringList list;
    list.Add("a");
    EXPECT_TRUE(list.SetAt(0, "b"));
    EXPECT_STREQ(list.GetStringAt(0), "b");
    EXPECT_FALSE(list.SetAt(1, "c"));
    EXPECT_EQ(list.GetCount(), 1);
    // A null text is accepted and leaves the item in place with an invalid text. GetStringAt then
    // answers "" and not null, so null stays the sign of a bad index.
    EXPECT_TRUE(list.SetAt(0, nullptr));
    EXPECT_FALSE(list.GetItem(0)->text.IsValid());
    EXPECT_STREQ(list.GetStringAt(0), "");
}

TEST(NStringListTest, RemovalsDeleteTheirItems) {
    NStringList list;
    list.SetText("a~b~c~b");
    // RemoveAt and RemoveLast answer the number of items left: four items become 3 here, and the
    // last removal gives 0.
    EXPECT_EQ(list.RemoveAt(0), 3);
    // Only the first match goes: b, c, b becomes c, b.
    EXPECT_TRUE(list.Remove("b"));
    EXPECT_EQ(textsOf(list), (Texts{"c", "b"}));
    EXPECT_FALSE(list.Remove("zz"));
    EXPECT_TRUE(list.RemoveItem(list.GetItem(1)));
    EXPECT_FALSE(list.RemoveItem(nullptr));
    EXPECT_EQ(list.RemoveLast(), 0);
    EXPECT_EQ(list.GetCount(), 0);

    // The list takes over items made with new, which is why the test never deletes them. The
    // pointer must not be used after Clear.
    auto* owned = new NStringListItem("owned", 11);
    EXPECT_EQ(list.AddItem(owned), 0);
    EXPECT_EQ(list.InsertItem(0, new NStringListItem("front", 0)), 0);
    EXPECT_EQ(list.FindItem(owned), 1);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    list.Add("after clear");
    EXPECT_EQ(list.GetCount(), 1);
}

TEST(NStringListTest, CopiesAreDeep) {
    NStringList original;
    original.Add("a", 1);
    original.Add(std::string(80, 'b').c_str(), 2);

    NStringList copy(original);
    ASSERT_EQ(copy.GetCount(), 2);
    EXPECT_NE(copy.GetItem(0), original.GetItem(0));
    copy.SetAt(0, "changed");
    copy.SetValueAt(1, 20);
    EXPECT_STREQ(original.GetStringAt(0), "a");
    EXPECT_EQ(original.GetValueAt(1), 2);

    NStringList assigned;
    assigned.Add("stale");
    assigned = original;
    EXPECT_EQ(textsOf(assigned), textsOf(original));
    EXPECT_EQ(assigned.GetValueAt(1), 2);
    // Assigning through the alias is a self-assignment, which must not clear the items before
    // copying them.
    const NStringList& alias = assigned;
    assigned = alias;
    EXPECT_EQ(textsOf(assigned), textsOf(original));

    // The moved list must bring the edits made to the copy, the text "changed" and the value 20,
    // not those of the original.
    NStringList moved(std::move(copy));
    EXPECT_EQ(textsOf(moved), (Texts{"changed", std::string(80, 'b')}));
    NStringList moveAssigned;
    moveAssigned.Add("stale");
    moveAssigned = std::move(moved);
    EXPECT_EQ(moveAssigned.GetCount(), 2);
    EXPECT_EQ(moveAssigned.GetValueAt(1), 20);
}

TEST(NStringListTest, SortIgnoresCaseAndFindSortedSearchesIt) {
    NStringList list;
    list.SetText("b~A~c");
    list.Sort();
    EXPECT_EQ(textsOf(list), (Texts{"A", "b", "c"}));
    // FindSorted answers the address of a slot in the item array, so subtracting two results gives
    // the distance between their indices: "B" is in slot 1 and "a" in slot 0. Being a binary
    // search, it needs a sorted list.
    NStringListItem** slot = list.FindSorted("B");
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ((*slot)->text, "b");
    EXPECT_EQ(slot - list.FindSorted("a"), 1);
    EXPECT_EQ(list.FindSorted("d"), nullptr);
    EXPECT_EQ(list.FindSorted(""), nullptr);

    NStringList punctuation;
    punctuation.SetText("a~_~Z~[");
    punctuation.Sort();
    // Case is folded to lower case: Z counts as z (0x7A) and lands behind [ (0x5B), _ (0x5F) and a
    // (0x61). Folding to upper case would put both letters in front, and the search must fold the
    // same way as the sort.
    EXPECT_EQ(textsOf(punctuation), (Texts{"[", "_", "a", "Z"}));
    EXPECT_NE(punctuation.FindSorted("z"), nullptr);
    EXPECT_NE(punctuation.FindSorted("_"), nullptr);

    NStringList empty;
    empty.Sort();
    EXPECT_EQ(empty.FindSorted("a"), nullptr);
}
