// Tests of the name rules: full-name splitting, name-space joining and relative name spaces.
#include "objectmodel/objectname.h"

#include <gtest/gtest.h>

using namespace zyn;

namespace {

TEST(ObjectNameTest, SplitsFullNamesAtTheirLastSeparators) {
    struct Case {
        const char* fullName;
        const char* firstPrefix;
        const char* secondPrefix;
        const char* nameSpace;
        const char* name;
    };
    // Separators are taken from the longest to the shortest, each at its last hit. "A:::B::C:D"
    // gives A at ":::", then B at "::", then C and D at ":". A missing separator leaves its part
    // empty.
    const Case cases[] = {
        {"A:::B::C:D", "A", "B", "C", "D"},
        {"a:b:c", "", "", "a:b", "c"},
        {"Model::Cube", "", "Model", "", "Cube"},
        {"Model::ns:Cube", "", "Model", "ns", "Cube"},
        {"s:o", "", "", "s", "o"},
        {"plain", "", "", "", "plain"},
        {"", "", "", "", ""},
        {":x", "", "", "", "x"},
        {"x:", "", "", "x", ""},
        {"a::b::c", "", "a::b", "", "c"},
        {"p:::q:::r", "p:::q", "", "", "r"},
        // The next search starts two characters after a hit, so four colons hold one ":::" hit at 1.
        {"a::::b", "a", "", "", "b"},
    };
    for (const Case& c : cases) {
        const NFullNameParts parts = SplitFullName(c.fullName);
        EXPECT_EQ(parts.firstPrefix, c.firstPrefix) << c.fullName;
        EXPECT_EQ(parts.secondPrefix, c.secondPrefix) << c.fullName;
        EXPECT_EQ(parts.nameSpace, c.nameSpace) << c.fullName;
        EXPECT_EQ(parts.name, c.name) << c.fullName;
    }
    // A null name is split like an empty one.
    EXPECT_EQ(SplitFullName(nullptr).name, "");
}

TEST(ObjectNameTest, JoinsNameSpacesWithOneColon) {
    struct Case {
        const char* outer;
        const char* inner;
        const char* joined;
    };
    // A colon at the seam is not doubled, and one left at either end is dropped: "a" with ":b"
    // gives "a:b", and "a:" with "" gives "a".
    const Case cases[] = {
        {"", "b", "b"},  {"", ":b", "b"},    {"a", "", "a"}, {"a", "b", "a:b"},     {"a", ":b", "a:b"},
        {"a:", "", "a"}, {"a", "b:", "a:b"}, {"", "", ""},   {"a:b", "c", "a:b:c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinNameSpaces(c.outer, c.inner), c.joined) << c.outer << " + " << c.inner;
    }
}

TEST(ObjectNameTest, RelativeNameSpaceDropsWhatThePathAlreadyHolds) {
    struct Case {
        const char* nameSpace;
        const char* path;
        const char* relative;
    };
    // The start of the name space is matched against the end of the path. "a:b" in "x:a" shares
    // "a", which leaves "b", while "q" in "a" shares nothing and stays whole.
    const Case cases[] = {
        {"a:b", "a", "b"}, {"a:b", "x:a", "b"}, {"a:b:c", "a:b", "c"}, {"a:b:c", "a", "b:c"},
        {"q", "a", "q"},   {"a:b", "a:b", ""},  {"a:b", "", "a:b"},    {"", "x", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RelativeNameSpace(c.nameSpace, c.path), c.relative) << c.nameSpace << " in " << c.path;
    }
}

} // namespace
