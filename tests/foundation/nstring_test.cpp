// Tests of NString: storage states, aliasing-safe assignment and append, searching, tokens, derived copies,
// number text forms and the UTF-8 to single-byte conversion.
#include "common/decimalcommalocale.h"
#include "foundation/nstring.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace zyn;

namespace {

// Checks a string type that keeps up to 62 bytes inside the object and longer text on the heap,
// mostly by comparing it with literals or a std::string built alongside. Many tests use lengths on
// both sides of that limit, since the storage change is where copying, moving and appending can go
// wrong. A string can also be invalid, which differs from empty: it reads as "" but passes its
// state on to most derived copies. This helper tells the two storage forms apart by asking whether
// the text's address falls within the object's own bytes.
bool isInline(const NString& s) {
    auto text = reinterpret_cast<uintptr_t>(s.Buffer());
    auto object = reinterpret_cast<uintptr_t>(&s);
    return text >= object && text < object + sizeof(NString);
}

// Takes the length from GetLen, so bytes behind an inner zero are compared too; EXPECT_STREQ stops
// at the first zero.
std::string bytesOf(const NString& s) {
    return std::string(s.Buffer(), static_cast<size_t>(s.GetLen()));
}

// Building from a null pointer is what gives the invalid state. The cast picks the const char*
// constructor among the overloads.
NString invalidString() {
    return NString(static_cast<const char*>(nullptr));
}

} // namespace

TEST(NStringTest, TextsUpTo62BytesStayInlineAndLongerOnesMoveToTheHeap) {
    NString empty;
    EXPECT_TRUE(empty.IsValid());
    EXPECT_TRUE(empty.IsEmpty());
    // A default-constructed string points at empty text outside the object, whereas the zero-byte
    // copy further down is just as empty but stored inline.
    EXPECT_FALSE(isInline(empty));
    EXPECT_STREQ(empty, "");

    NString inlineText(std::string(62, 'x').c_str());
    EXPECT_EQ(inlineText.GetLen(), 62);
    EXPECT_TRUE(isInline(inlineText));

    NString heapText(std::string(63, 'y').c_str());
    EXPECT_EQ(heapText.GetLen(), 63);
    EXPECT_FALSE(isInline(heapText));
    // The terminator sits behind the counted bytes and is not part of the length.
    EXPECT_EQ(heapText.Buffer()[63], 0);

    NString zeroBytes("abc", 0);
    EXPECT_TRUE(zeroBytes.IsValid());
    EXPECT_TRUE(isInline(zeroBytes));
    EXPECT_EQ(zeroBytes.GetLen(), 0);
}

TEST(NStringTest, CopiesAndMovesKeepInnerZeroBytesAndOwnTheirBuffers) {
    for (int length : {5, 62, 63, 200}) {
        std::string source(static_cast<size_t>(length), 'q');
        // A copy that looked for the terminator instead of using the length would stop after 2
        // bytes.
        source[2] = '\0';
        NString original(source.data(), length);
        NString copy(original);
        EXPECT_EQ(bytesOf(copy), source) << length;
        EXPECT_NE(copy.Buffer(), original.Buffer());
        copy[0] = 'Z';
        EXPECT_EQ(original[0], 'q');

        NString assigned;
        assigned = original;
        EXPECT_EQ(bytesOf(assigned), source);

        NString moved(std::move(copy));
        EXPECT_EQ(moved.GetLen(), length);
        EXPECT_EQ(moved[0], 'Z');
        // Inline text cannot be handed over by pointer, so the target must end up pointing into
        // itself, not into the object that was moved from.
        EXPECT_EQ(isInline(moved), length <= 62);
        NString moveAssigned("old");
        moveAssigned = std::move(moved);
        EXPECT_EQ(moveAssigned.GetLen(), length);
        EXPECT_EQ(moveAssigned[0], 'Z');
        EXPECT_EQ(isInline(moveAssigned), length <= 62);
    }
}

// The source may lie in the buffer that is being replaced, so the bytes must be read before it is
// overwritten or freed. With length 10 the text goes from "abcdefghij" to "defghij" and then to
// "fghij". With 63 the first cut also brings heap text down to 60 bytes.
TEST(NStringTest, AssigningFromItsOwnTextKeepsTheRightBytes) {
    for (int length : {10, 62, 63, 100}) {
        std::string source;
        for (int i = 0; i < length; ++i) {
            source += static_cast<char>('a' + i % 26);
        }
        NString s(source.c_str());
        const NString& alias = s;
        s = alias;
        EXPECT_EQ(bytesOf(s), source) << length;

        s = s.Mid(3);
        EXPECT_EQ(bytesOf(s), source.substr(3)) << length;

        s = s.Buffer() + 2;
        EXPECT_EQ(bytesOf(s), source.substr(5)) << length;

        NString t(source.c_str());
        // The count comes first here, and the source is not terminated where the count ends, so
        // exactly 4 bytes may be taken.
        t.Assign(4, t.Buffer() + 2);
        EXPECT_EQ(bytesOf(t), source.substr(2, 4)) << length;
    }
}

// Length 31 doubles to 62 and stays inline, while 32 doubles to 64 and has to move to the heap in
// the middle of the append, with the source still in the old storage. The leading 'b' marks where
// the second half must begin.
TEST(NStringTest, AppendToSelfDoublesText) {
    for (int length : {1, 31, 32, 62, 63, 100}) {
        std::string source(static_cast<size_t>(length), 'a');
        source[0] = 'b';
        NString s(source.c_str());
        s += s;
        EXPECT_EQ(bytesOf(s), source + source) << length;
        EXPECT_EQ(isInline(s), 2 * length <= 62) << length;

        NString t(source.c_str());
        t.Append(t.Buffer());
        EXPECT_EQ(bytesOf(t), source + source) << length;
    }
}

TEST(NStringTest, AppendsOfEveryKindGrowExactly) {
    NString s("n=");
    s += 42;
    s += ' ';
    s += "x";
    s += NString("yz");
    s.Append(1.5f);
    s.Append(-0.25);
    s.Append("abcdef", 3);
    // The count is an upper bound: the copy ends at the terminator after 2 bytes, though 10 were
    // allowed.
    s.Append("de", 10);
    EXPECT_STREQ(s, "n=42 xyz1.500000-0.250000abcde");

    NString grown;
    std::string expected;
    // One byte at a time crosses from inline to heap storage after the 62nd byte; length and
    // terminator must be right after each step.
    for (int i = 0; i < 300; ++i) {
        grown += static_cast<char>('a' + i % 26);
        expected += static_cast<char>('a' + i % 26);
        ASSERT_EQ(grown.GetLen(), i + 1);
        ASSERT_EQ(grown.Buffer()[i + 1], 0);
    }
    EXPECT_EQ(bytesOf(grown), expected);

    NString zero("ab");
    // A zero character counts as text, so the length grows to 3 although a C string reader still
    // sees 2.
    zero += '\0';
    EXPECT_EQ(zero.GetLen(), 3);
    EXPECT_STREQ(zero, "ab");
}

TEST(NStringTest, LongRunsOfAppendsAndSelfAppendsAfterGrowthKeepTheText) {
    NString s;
    std::string expected;
    for (int i = 0; i < 200000; ++i) {
        // The letters repeat with a period of 53: A to Z twice and then one more A. A copy taken
        // from a wrong offset is therefore unlikely to match by chance.
        char c = static_cast<char>('A' + i % 53 % 26);
        s += c;
        expected += c;
    }
    ASSERT_EQ(s.GetLen(), 200000);
    EXPECT_EQ(bytesOf(s), expected);

    // The block now holds spare room: appending the string's own tail must still read the old bytes.
    s.Append(s.Buffer() + 199990);
    expected += expected.substr(199990);
    // Doubles the 200010 bytes left by the previous append to 400020.
    s += s;
    expected += expected;
    EXPECT_EQ(bytesOf(s), expected);

    NString copy(s);
    EXPECT_EQ(bytesOf(copy), expected);
    NString moved(std::move(copy));
    // An append after the move shows that the new owner can go on growing the block it took over.
    moved += "!";
    EXPECT_EQ(bytesOf(moved), expected + "!");
}

TEST(NStringTest, ConcatenationBuildsANewString) {
    NString left("ab");
    EXPECT_STREQ(left + NString("cd"), "abcd");
    EXPECT_STREQ(left + "cd", "abcd");
    EXPECT_STREQ(left + 'c', "abc");
    EXPECT_STREQ(left + -7, "ab-7");
    EXPECT_STREQ(left + 2.0f, "ab2.000000");
    EXPECT_STREQ(left + 0.125, "ab0.125000");
    EXPECT_STREQ(left, "ab");

    NString longLeft(std::string(40, 'l').c_str());
    NString joined = longLeft + longLeft;
    EXPECT_EQ(joined.GetLen(), 80);
    EXPECT_FALSE(isInline(joined));

    // An invalid or null operand on either side makes the sum invalid, rather than being treated
    // as empty text.
    EXPECT_FALSE((left + static_cast<const char*>(nullptr)).IsValid());
    EXPECT_FALSE((left + invalidString()).IsValid());
    EXPECT_FALSE((invalidString() + "x").IsValid());
}

TEST(NStringTest, InvalidStateReadsEmptyPropagatesAndIsLeftByAssignmentOrEmpty) {
    NString s = invalidString();
    EXPECT_FALSE(s.IsValid());
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetLen(), 0);
    EXPECT_STREQ(s, "");
    EXPECT_TRUE(s == "");
    EXPECT_TRUE(s == NString());

    EXPECT_FALSE(NString(s).IsValid());
    EXPECT_FALSE(NString("abc", -1).IsValid());
    EXPECT_FALSE(NString(static_cast<const char*>(nullptr), 3).IsValid());
    EXPECT_FALSE(NString('x', -1).IsValid());
    NString counted;
    EXPECT_FALSE(counted.Assign(-1, "abc").IsValid());
    EXPECT_FALSE(counted.Assign(1, nullptr).IsValid());
    // The same object was made invalid twice just above; a successful Assign brings it back.
    EXPECT_STREQ(counted.Assign(2, "abc"), "ab");

    NString appended = invalidString();
    // Appending does not revive an invalid string, in contrast to assigning. In the other
    // direction, appending something invalid spoils a good target.
    appended += "more";
    EXPECT_FALSE(appended.IsValid());
    NString target("abc");
    target += invalidString();
    EXPECT_FALSE(target.IsValid());
    NString longTarget(std::string(80, 'h').c_str());
    longTarget += static_cast<const char*>(nullptr);
    EXPECT_FALSE(longTarget.IsValid());
    NString countedAppend("abc");
    // A count of 0 makes the target invalid when appending, while the constructor takes a count of
    // 0 as valid empty text.
    EXPECT_FALSE(countedAppend.Append("x", 0).IsValid());

    for (const NString& derived :
         {s.Mid(0), s.Left(1), s.Right(1), s.Upper(), s.Lower(), s.Reverse(), s.Trim(2), s.Pad(0, 4, '*')}) {
        EXPECT_FALSE(derived.IsValid());
    }
    EXPECT_EQ(s.GetTokenCount(" "), 0);
    // Tokens and line-end conversions break the chain: from an invalid string they return valid
    // ones.
    EXPECT_TRUE(s.GetToken(0, " ").IsValid());
    EXPECT_TRUE(s.ToLFLineEnds().IsValid());
    EXPECT_TRUE(s.ToCRLFLineEnds().IsValid());

    NString revived = invalidString();
    revived = "ok";
    EXPECT_TRUE(revived.IsValid());
    EXPECT_STREQ(revived, "ok");
    NString emptied = invalidString();
    EXPECT_TRUE(emptied.Empty().IsValid());
    EXPECT_STREQ(emptied, "");
}

TEST(NStringTest, FillConstructorAndSingleCharacterAssignment) {
    EXPECT_STREQ(NString('*', 3), "***");
    NString none('*', 0);
    EXPECT_TRUE(none.IsValid());
    EXPECT_TRUE(none.IsEmpty());
    NString c;
    c = 'q';
    EXPECT_STREQ(c, "q");
    NString big('z', 1000);
    EXPECT_EQ(big.GetLen(), 1000);
    // Index 999 is the last of the 1000 bytes, so the search must include the start position
    // itself.
    EXPECT_EQ(big.Find('z', 999), 999);
}

// Index 3 is the terminator's place and already counts as outside. The reference returned for such
// an index leads to a byte that is not part of the text, and an 'X' written there must not show up
// in the next read.
TEST(NStringTest, IndexOutsideTheTextReadsZeroAndWritesNoString) {
    NString s("abc");
    EXPECT_EQ(s[1], 'b');
    EXPECT_EQ(s.GetAt(2), 'c');
    for (int index : {3, 4, -1, -100}) {
        EXPECT_EQ(s.GetAt(index), 0) << index;
        EXPECT_EQ(s[index], 0) << index;
        s[index] = 'X';
        EXPECT_EQ(s[index], 0) << index;
    }
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(s.GetLen(), 3);
    const NString& constant = s;
    EXPECT_EQ(constant[7], 0);
    EXPECT_EQ(constant[0], 'a');
}

TEST(NStringTest, NumbersUseFixedDecimalFormsOfAnyLength) {
    EXPECT_STREQ(NString(0), "0");
    // Written as a difference because 2147483648 does not fit an int, so its negation would not be
    // an int literal.
    EXPECT_STREQ(NString(-2147483647 - 1), "-2147483648");
    EXPECT_STREQ(NString(3.0f), "3.000000");
    // Six decimals are rounded, not cut: -0.00000095 becomes -0.000001.
    EXPECT_STREQ(NString(-0.00000095367431640625), "-0.000001");
    EXPECT_STREQ(NString(0.1), "0.100000");

    NString huge(1e308);
    // 309 digits before the point, then the point and six decimals, 316 in all, so a short fixed
    // buffer would not do. The digits compared next are those of the binary value nearest to
    // 1e308, not a 1 followed by zeros.
    EXPECT_EQ(huge.GetLen(), 309 + 7);
    EXPECT_EQ(std::strncmp(huge, "1000000000000000010979063629440455417404923096773118463368106829031", 67),
              0);
    EXPECT_STREQ(huge.Right(7), ".000000");
    NString negativeHuge(-1.7976931348623157e308);
    EXPECT_EQ(negativeHuge.GetLen(), 1 + 309 + 7);

    NString assigned;
    assigned = 12;
    EXPECT_STREQ(assigned, "12");
    assigned = 2.5f;
    EXPECT_STREQ(assigned, "2.500000");
    // Beyond the range of 64-bit integers, so the digits cannot come from a cast to one.
    assigned = 1e20;
    EXPECT_STREQ(assigned, "100000000000000000000.000000");
}

TEST(NStringTest, NumbersIgnoreTheProcessLocale) {
    NString value;
    NString appended("v");
    {
        zyntest::DecimalCommaLocale comma;
        if (!comma.IsActive()) {
            GTEST_SKIP() << "no locale with a decimal comma can be had here";
        }
        // The conversions must happen while the locale is active; the comparisons follow after the
        // scope. Text formed by the locale's rules would read "1,500000".
        value = 1.5;
        appended += 0.25f;
    }
    EXPECT_STREQ(value, "1.500000");
    EXPECT_STREQ(appended, "v0.250000");
}

TEST(NStringTest, FindCharacterAndTextClampTheStart) {
    NString s("abcabc");
    struct Case {
        char c;
        int start;
        int expected;
    };
    // A start outside the text acts as its end, index 6. That is why 'a' from -3 is not found
    // although it stands at 0, while the terminator is found at 6.
    for (const Case& test : {Case{'b', 0, 1}, Case{'b', 2, 4}, Case{'b', 5, -1}, Case{'a', -3, -1},
                             Case{'a', 100, -1}, Case{'\0', 0, 6}, Case{'\0', -3, 6}}) {
        EXPECT_EQ(s.Find(test.c, test.start), test.expected) << test.c << " " << test.start;
    }
    EXPECT_EQ(s.ReverseFind('a'), 3);
    EXPECT_EQ(s.ReverseFind('z'), -1);

    EXPECT_EQ(s.Find("bc"), 1);
    EXPECT_EQ(s.Find("bc", 2), 4);
    EXPECT_EQ(s.Find("bc", -1), -1);
    EXPECT_EQ(s.Find("zz"), -1);
    // A null text gives 0 whatever the start, whereas an empty one is found at the start itself,
    // or at the end when the start lies beyond it.
    EXPECT_EQ(s.Find(static_cast<const char*>(nullptr), 4), 0);
    EXPECT_EQ(s.Find("", 4), 4);
    EXPECT_EQ(s.Find("", 99), 6);

    EXPECT_EQ(s.FindOneOf("cx"), 2);
    EXPECT_EQ(s.FindOneOf("cx", 3), 5);
    EXPECT_EQ(s.FindOneOf("xyz"), -1);
    EXPECT_EQ(s.FindOneOf(nullptr), -1);

    // Searching ends at the first zero byte, so the letters behind it stay out of reach although
    // they count in the length.
    NString inner("ab\0cd", 5);
    EXPECT_EQ(inner.Find('c'), -1);
    EXPECT_EQ(inner.Find("cd"), -1);
}

TEST(NStringTest, CompareIsByteWiseUnsignedAndCompareNoCaseUsesUpperCase) {
    NString s("abc");
    EXPECT_EQ(s.Compare("abc"), 0);
    EXPECT_EQ(s.Compare("abd"), -1);
    EXPECT_EQ(s.Compare("ab"), 1);
    // 'a' is 0x61 and sorts before 0x80 only when bytes are taken as unsigned; as signed char,
    // 0x80 would be negative and the result 1.
    EXPECT_EQ(s.Compare("\x80"), -1);
    EXPECT_EQ(NString("\xE9").Compare("z"), 1);
    EXPECT_EQ(NString().Compare(nullptr), 0);
    EXPECT_EQ(s.Compare(nullptr), 1);

    EXPECT_EQ(s.CompareNoCase("ABC"), 0);
    EXPECT_EQ(NString("a_").CompareNoCase("A["), 1);
    // '_' is 0x5F, above 'A' (0x41) but below 'a' (0x61), so the result depends on folding to
    // upper case. Bytes above ASCII are not folded, as the next check shows.
    EXPECT_EQ(NString("_").CompareNoCase("a"), 1);
    EXPECT_EQ(NString("\xE9").CompareNoCase("\xC9"), 1);

    EXPECT_TRUE(s == "abc");
    EXPECT_TRUE("abc" == s);
    EXPECT_TRUE(s != NString("abd"));
    EXPECT_TRUE(s < "abd");
    EXPECT_TRUE(s <= NString("abc"));
    EXPECT_TRUE(s > "ab");
    EXPECT_TRUE(s >= "abc");
    EXPECT_TRUE("abb" < s);
    EXPECT_TRUE("abd" > s);
    EXPECT_TRUE("abc" <= s);
    EXPECT_TRUE("abc" >= s);
}

TEST(NStringTest, SubstringsFollowStartAndCountRules) {
    NString s("abc");
    struct Case {
        int start;
        int count;
        bool valid;
        const char* expected;
    };
    // A start equal to the length is valid and gives empty text; one step further, or a negative
    // start or count, gives an invalid string. The count 2147483647 from start 1 must be clamped
    // without first adding the two, which would overflow an int.
    for (const Case& test :
         {Case{0, 2, true, "ab"}, Case{1, 100, true, "bc"}, Case{3, 5, true, ""}, Case{4, 1, false, ""},
          Case{-1, 1, false, ""}, Case{0, -1, false, ""}, Case{1, 2147483647, true, "bc"}}) {
        NString mid = s.Mid(test.start, test.count);
        EXPECT_EQ(mid.IsValid(), test.valid) << test.start << " " << test.count;
        EXPECT_STREQ(mid, test.expected) << test.start << " " << test.count;
    }
    EXPECT_STREQ(s.Mid(1), "bc");
    EXPECT_TRUE(s.Mid(3).IsValid());
    EXPECT_FALSE(s.Mid(4).IsValid());
    // Left and Right clamp a count that is too large but turn a negative one into an invalid
    // string.
    EXPECT_STREQ(s.Left(100), "abc");
    EXPECT_STREQ(s.Right(100), "abc");
    EXPECT_STREQ(s.Left(2), "ab");
    EXPECT_STREQ(s.Right(2), "bc");
    EXPECT_TRUE(s.Right(0).IsValid());
    EXPECT_STREQ(s.Right(0), "");
    EXPECT_FALSE(s.Left(-1).IsValid());
    EXPECT_FALSE(s.Right(-1).IsValid());
}

TEST(NStringTest, CaseReverseCoverTheWholeLengthAndOnlyAsciiLetters) {
    // The zero byte inside shows that the whole length is processed, and 0xE9 that only ASCII
    // letters change case.
    NString mixed("aB\0z\xE9", 5);
    EXPECT_EQ(bytesOf(mixed.Upper()), std::string("AB\0Z\xE9", 5));
    EXPECT_EQ(bytesOf(mixed.Lower()), std::string("ab\0z\xE9", 5));
    EXPECT_EQ(bytesOf(mixed.Reverse()), std::string("\xE9z\0Ba", 5));
    EXPECT_STREQ(NString(std::string(100, 'q').c_str()).Upper().Right(1), "Q");
}

TEST(NStringTest, TrimRemovesWhiteSpaceAtTheChosenEnds) {
    struct Case {
        const char* source;
        int mode;
        const char* expected;
    };
    // Mode 0 trims the end, 1 the start and 2 both; 7 acts like 2. The byte 0xA0 is not treated as
    // white space.
    for (const Case& test : {Case{" a ", 0, " a"}, Case{" a ", 1, "a "}, Case{" a ", 2, "a"},
                             Case{" a ", 7, "a"}, Case{"\t\n\v\f\r x y \r\n", 2, "x y"}, Case{"   ", 2, ""},
                             Case{"   ", 0, ""}, Case{"\xA0x\xA0", 2, "\xA0x\xA0"}}) {
        NString trimmed = NString(test.source).Trim(test.mode);
        EXPECT_TRUE(trimmed.IsValid());
        EXPECT_STREQ(trimmed, test.expected) << test.source << " " << test.mode;
    }
}

TEST(NStringTest, PadCutsThenFillsToTheWidth) {
    struct Case {
        int mode;
        int width;
        const char* expected;
    };
    // Mode 0 fills on the right, 1 on the left and 2 on both sides, with an odd remainder going
    // right: width 6 leaves 3 to fill, 1 before and 2 after. Mode 3 adds nothing. Text longer than
    // the width is cut, so width 2 gives "ab".
    for (const Case& test :
         {Case{2, 7, "**abc**"}, Case{2, 6, "*abc**"}, Case{0, 2, "ab"}, Case{0, 5, "abc**"},
          Case{1, 5, "**abc"}, Case{3, 5, "abc"}, Case{1, 3, "abc"}, Case{0, 0, ""}}) {
        EXPECT_STREQ(NString("abc").Pad(test.mode, test.width, '*'), test.expected)
            << test.mode << " " << test.width;
    }
    EXPECT_FALSE(NString("abc").Pad(0, -1, '*').IsValid());
    EXPECT_EQ(NString("abc").Pad(1, 100, '-').GetLen(), 100);
}

// Neighbouring delimiters make no empty tokens, so ", " and ",," each separate just once.
TEST(NStringTest, TokensAreRunsBetweenDelimiters) {
    NString s("  a, b,,c ");
    EXPECT_EQ(s.GetTokenCount(" ,"), 3);
    const char* expected[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(s.GetToken(i, " ,"), expected[i]);
    }
    for (int index : {3, -1}) {
        NString outside = s.GetToken(index, " ,");
        EXPECT_TRUE(outside.IsValid());
        EXPECT_STREQ(outside, "");
    }
    EXPECT_EQ(NString("").GetTokenCount(" "), 0);
    EXPECT_EQ(NString(",,,").GetTokenCount(","), 0);
    // Null or empty delimiters leave the whole text as one token.
    EXPECT_EQ(NString("a b").GetTokenCount(nullptr), 1);
    EXPECT_STREQ(NString("a b").GetToken(0, nullptr), "a b");
    EXPECT_EQ(NString("a b").GetTokenCount(""), 1);

    NString inner("a b\0c d", 7);
    // Counting goes on past the zero byte and finds three runs, yet asking for the third gives an
    // invalid string, unlike an index beyond the last token, which gives a valid empty one.
    EXPECT_EQ(inner.GetTokenCount(" "), 3);
    EXPECT_STREQ(inner.GetToken(1, " "), "b");
    EXPECT_FALSE(inner.GetToken(2, " ").IsValid());
}

TEST(NStringTest, FindAndReplaceChangesOneOccurrenceWithinTheWorkArea) {
    NString s("a b c");
    int calls = 0;
    // Each call replaces a single occurrence, so the loop ends only because the new text does not
    // contain the old one.
    while (s.FindAndReplace(" ", "_", 0)) {
        ++calls;
    }
    EXPECT_EQ(calls, 2);
    EXPECT_STREQ(s, "a_b_c");

    NString name("scene.zyn");
    EXPECT_TRUE(name.FindAndReplace(".zyn", ".zyd", 0));
    EXPECT_STREQ(name, "scene.zyd");
    EXPECT_FALSE(name.FindAndReplace("scene", "x", 1));
    // A negative start finds nothing, even though the text stands at 0.
    EXPECT_FALSE(name.FindAndReplace("scene", "", -5));
    // The start of 3 skips the 'e' at index 2, so the one at 4 is changed.
    EXPECT_TRUE(name.FindAndReplace("e", "E", 3));
    EXPECT_STREQ(name, "scenE.zyd");
    EXPECT_FALSE(name.FindAndReplace(nullptr, "x", 0));
    EXPECT_FALSE(name.FindAndReplace("s", nullptr, 0));

    std::string longText(4095, 'x');
    NString atLimit(longText.c_str());
    EXPECT_TRUE(atLimit.FindAndReplace("x", "y", 0));
    EXPECT_EQ(atLimit.GetLen(), 4095);
    // The result would have 4096 bytes, one more than the same-length replacement just above was
    // allowed. The refusal leaves the text as it was.
    EXPECT_FALSE(atLimit.FindAndReplace("x", "yy", 0));
    EXPECT_EQ(atLimit.GetLen(), 4095);
    EXPECT_EQ(atLimit[1], 'x');

    std::string farText(4096, 'x');
    farText += "y";
    NString far(farText.c_str());
    // Removing the 'y' at index 4096 would still leave 4096 bytes, and it is refused. In the next
    // case the match at 4095 is removed and 4095 bytes remain, which succeeds.
    EXPECT_FALSE(far.FindAndReplace("y", "", 0));
    EXPECT_EQ(far.GetLen(), 4097);
    std::string nearText(4095, 'x');
    nearText += "yz";
    NString nearEnd(nearText.c_str());
    EXPECT_TRUE(nearEnd.FindAndReplace("yz", "", 0));
    EXPECT_EQ(nearEnd.GetLen(), 4095);

    EXPECT_FALSE(invalidString().FindAndReplace("", "x", 0));
}

TEST(NStringTest, LineEndConversions) {
    struct Case {
        const char* source;
        const char* toLF;
        const char* toCRLF;
    };
    // Only a CR directly before an LF is dropped or supplied; a lone CR stays. "\r\r\n" loses one
    // CR and becomes "\r\n", which is not reduced again.
    for (const Case& test :
         {Case{"a\r\nb\r\n", "a\nb\n", "a\r\nb\r\n"}, Case{"a\nb\r\nc", "a\nb\nc", "a\r\nb\r\nc"},
          Case{"x\ny", "x\ny", "x\r\ny"}, Case{"\n", "\n", "\r\n"}, Case{"a\rb\r", "a\rb\r", "a\rb\r"},
          Case{"\r\r\n", "\r\n", "\r\r\n"}, Case{"", "", ""}}) {
        EXPECT_STREQ(NString(test.source).ToLFLineEnds(), test.toLF) << test.source;
        EXPECT_STREQ(NString(test.source).ToCRLFLineEnds(), test.toCRLF) << test.source;
    }
    std::string many;
    for (int i = 0; i < 50; ++i) {
        many += "ab\n";
    }
    // Each of the 50 lines grows from 3 to 4 bytes, so the result has to be sized for the added
    // CRs.
    EXPECT_EQ(NString(many.c_str()).ToCRLFLineEnds().GetLen(), 200);
    EXPECT_EQ(NString(many.c_str()).ToCRLFLineEnds().ToLFLineEnds().GetLen(), 150);
}

TEST(NStringTest, AllocBufferSizesForTheCallerToFill) {
    NString s("previous text");
    // The length is 70 at once, before anything is written; the caller may fill bytes 0 to 69 and
    // must leave the terminator at 70 alone.
    ASSERT_TRUE(s.AllocBuffer(70));
    EXPECT_EQ(s.GetLen(), 70);
    EXPECT_EQ(s.Buffer()[70], 0);
    std::memset(s.Buffer(), 'k', 70);
    EXPECT_EQ(s.Find('k', 69), 69);
    EXPECT_FALSE(s.AllocBuffer(-1));
    EXPECT_FALSE(s.IsValid());
    // A valid size also ends the invalid state left by the refused call.
    ASSERT_TRUE(s.AllocBuffer(0));
    EXPECT_TRUE(s.IsValid());
    EXPECT_TRUE(s.IsEmpty());
}

TEST(ConvertUtf8ToSingleByteTest, ReplacesEachMultiByteSequenceWithOneByte) {
    struct Case {
        const char* source;
        int size;
        const char* expected;
        int written;
    };
    // The size includes the terminator, so 4 leaves room for "abc". Sequences of two, three and
    // four bytes each become one '?', while a stray 0x80 is copied as it is. The first literal is
    // split because "\xA9b" would be read as one longer hex escape.
    for (const Case& test :
         {Case{"a\xC3\xA9"
               "b",
               16, "a?b", 3},
          Case{"\xE2\x82\xAC\xF0\x9F\x98\x80x", 16, "??x", 3}, Case{"\x80z", 16, "\x80z", 2},
          Case{"abcdef", 4, "abc", 3}, Case{"\xC3\xA9\xC3\xA9", 2, "?", 1}, Case{"abc", 1, "", 0},
          Case{"", 8, "", 0}}) {
        // One byte more than the function is told about; it must still hold '#' afterwards, which
        // shows that nothing was written past the end.
        std::vector<char> destination(static_cast<size_t>(test.size) + 1, '#');
        int written = ConvertUtf8ToSingleByte(test.source, destination.data(), test.size, '?');
        EXPECT_EQ(written, test.written) << test.source;
        EXPECT_STREQ(destination.data(), test.expected) << test.source;
        EXPECT_EQ(destination[static_cast<size_t>(test.size)], '#') << test.source;
    }
    // With a size of 0 or less there is no room even for the terminator, so not a single byte may
    // be written.
    char untouched[2] = {'#', '#'};
    EXPECT_EQ(ConvertUtf8ToSingleByte("abc", untouched, 0, '?'), 0);
    EXPECT_EQ(ConvertUtf8ToSingleByte("abc", untouched, -3, '?'), 0);
    EXPECT_EQ(untouched[0], '#');
}
