// Tests of the name-clash policies: numbering of repeated names, case-clash encoding and decoding with their
// suffix formats and masks, ASCII-only character classes, StripNamespace, and the cost of long name runs.
#include "scene/nameclash.h"
#include "scene/objectname.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/doubling.h"

using namespace zyn;

namespace {

std::string Upper(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

std::string Alnum(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!keep) {
            c = '_';
        }
    }
    return result;
}

// Passes the names through the policy one after the other, as its users do: both names set to the name in
// hand, the current name taken afterwards.
std::vector<std::string> RunPolicy(NNameUniquifier& policy, const std::vector<std::string>& names,
                                   std::vector<bool>* renamed = nullptr) {
    std::vector<std::string> result;
    for (const std::string& text : names) {
        NZynObjectName name;
        name.Set(text.c_str());
        const bool changed = policy.MakeUnique(name);
        if (renamed != nullptr) {
            renamed->push_back(changed);
        }
        result.emplace_back(name.GetName());
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// Numbered policy

struct NumberedCase {
    const char* title;
    std::vector<std::string> names;
    std::vector<std::string> expected;
};

class NumberedPolicyCases : public ::testing::TestWithParam<NumberedCase> {};

TEST_P(NumberedPolicyCases, NumbersRepeatsAndNeverHandsOutANameTwice) {
    const NumberedCase& c = GetParam();
    NNumberedNameUniquifier policy;
    std::vector<bool> renamed;
    EXPECT_EQ(RunPolicy(policy, c.names, &renamed), c.expected);
    for (std::size_t i = 0; i < c.names.size(); ++i) {
        EXPECT_EQ(renamed[i], c.names[i] != c.expected[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, NumberedPolicyCases,
    ::testing::Values(NumberedCase{"Repeats", {"Bone", "Bone", "Bone"}, {"Bone", "Bone1", "Bone2"}},
                      // A produced name is remembered: the later genuine A1 is numbered in turn.
                      NumberedCase{"ProducedNameRemembered", {"A", "A", "A", "A1"}, {"A", "A1", "A2", "A11"}},
                      // A genuine name taken earlier pushes the count past it.
                      NumberedCase{"GenuineNameSkipped", {"A1", "A", "A", "A"}, {"A1", "A", "A2", "A3"}},
                      NumberedCase{
                          "CaseMatters", {"Bone", "bone", "BONE", "bone"}, {"Bone", "bone", "BONE", "bone1"}},
                      NumberedCase{"Interleaved", {"a", "b", "a", "b", "a"}, {"a", "b", "a1", "b1", "a2"}},
                      NumberedCase{"EmptyName", {"", "", "1"}, {"", "1", "11"}}),
    [](const ::testing::TestParamInfo<NumberedCase>& info) { return std::string(info.param.title); });

TEST(NumberedPolicy, ClearForgetsTheNamesAndCloneIsEmptyOfTheSameKind) {
    NNumberedNameUniquifier policy;
    RunPolicy(policy, {"Bone", "Bone"});
    EXPECT_EQ(policy.GetRecordCount(), 2);

    std::unique_ptr<NNameUniquifier> clone(policy.Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(dynamic_cast<NNumberedNameUniquifier*>(clone.get()), nullptr);
    EXPECT_EQ(RunPolicy(*clone, {"Bone"}), std::vector<std::string>{"Bone"});

    policy.Clear();
    EXPECT_EQ(policy.GetRecordCount(), 0);
    EXPECT_EQ(RunPolicy(policy, {"Bone", "Bone"}), (std::vector<std::string>{"Bone", "Bone1"}));
}

TEST(NumberedPolicy, LeavesTheInitialNameAlone) {
    NNumberedNameUniquifier policy;
    NZynObjectName first("Bone");
    policy.MakeUnique(first);
    NZynObjectName second("Bone");
    EXPECT_TRUE(policy.MakeUnique(second));
    EXPECT_STREQ(second.GetName(), "Bone1");
    EXPECT_STREQ(second.GetInitialName(), "Bone");
}

// ---------------------------------------------------------------------------------------------------------
// Case-clash encoding

struct EncodeCase {
    const char* title;
    NCaseClashMode mode;
    std::vector<std::string> names;
    std::vector<std::string> expected;
};

class CaseClashEncodeCases : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(CaseClashEncodeCases, WritesTheSuffixOfTheFirstClashingRecord) {
    const EncodeCase& c = GetParam();
    NCaseClashNameUniquifier policy(NCaseClashDirection::Encode, false);
    policy.SetMode(c.mode);
    std::vector<bool> renamed;
    EXPECT_EQ(RunPolicy(policy, c.names, &renamed), c.expected);
    for (std::size_t i = 0; i < c.names.size(); ++i) {
        EXPECT_EQ(renamed[i], c.names[i] != c.expected[i]) << i;
    }
    // Every name is recorded, rewritten or not.
    EXPECT_EQ(policy.GetRecordCount(), static_cast<int>(c.names.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, CaseClashEncodeCases,
    ::testing::Values(
        EncodeCase{"BothMode",
                   NCaseClashMode::DuplicatesAndCaseClashes,
                   {"Bone", "bone", "Bone"},
                   {"Bone", "Bone_ncl2_ul1", "Bone_ncl1_1"}},
        EncodeCase{"DuplicatesOnly",
                   NCaseClashMode::DuplicatesOnly,
                   {"Bone", "bone", "Bone"},
                   {"Bone", "bone", "Bone_ncl1_1"}},
        EncodeCase{"CaseClashesOnly",
                   NCaseClashMode::CaseClashesOnly,
                   {"Bone", "bone", "Bone"},
                   {"Bone", "Bone_ncl2_ul1", "Bone"}},
        // In clash-only mode the first record that differs by case is found behind a run of equal ones.
        EncodeCase{"CaseClashesOnlyBehindRepeats",
                   NCaseClashMode::CaseClashesOnly,
                   {"Bone", "Bone", "Bone", "bOne", "Bone", "bOne"},
                   {"Bone", "Bone", "Bone", "Bone_ncl2_ul1lu2", "Bone", "Bone_ncl2_ul1lu2"}},
        // A produced name may join the case group of a genuine one; clash-only mode finds it there.
        EncodeCase{"CaseClashesOnlyFindsALaterCaseVariant",
                   NCaseClashMode::CaseClashesOnly,
                   {"bone_ncl2_UL1", "Bone", "bone", "bone_ncl2_UL1"},
                   {"bone_ncl2_UL1", "Bone", "Bone_ncl2_ul1", "Bone_ncl2_ul1_ncl2_ul1lu3072"}},
        EncodeCase{"LowerToUpper",
                   NCaseClashMode::DuplicatesAndCaseClashes,
                   {"arm", "ArM"},
                   {"arm", "arm_ncl2_lu5"}},
        EncodeCase{
            "BothMasks", NCaseClashMode::DuplicatesAndCaseClashes, {"aB", "Ab"}, {"aB", "aB_ncl2_ul2lu1"}},
        EncodeCase{"CountsGrow",
                   NCaseClashMode::DuplicatesAndCaseClashes,
                   {"Bone", "Bone", "Bone"},
                   {"Bone", "Bone_ncl1_1", "Bone_ncl1_2"}},
        // Bytes from 0x80 have no case: they must match exactly.
        EncodeCase{"HighBytesHaveNoCase",
                   NCaseClashMode::DuplicatesAndCaseClashes,
                   {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", "\xc3\xa9T\xc3\xa9"},
                   {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9_ncl2_lu4"}}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.title); });

TEST(CaseClashPolicy, ClearKeepsTheRecordsAndCloneMakesNoCopy) {
    NCaseClashNameUniquifier policy(NCaseClashDirection::Encode, false);
    RunPolicy(policy, {"Bone"});
    policy.Clear();
    EXPECT_EQ(policy.GetRecordCount(), 1);
    EXPECT_EQ(RunPolicy(policy, {"bone"}), std::vector<std::string>{"Bone_ncl2_ul1"});
    EXPECT_EQ(policy.Clone(), nullptr);
}

TEST(CaseClashPolicy, OnlyANewModeForgetsTheRecords) {
    NCaseClashNameUniquifier policy(NCaseClashDirection::Encode, false);
    EXPECT_EQ(policy.GetMode(), NCaseClashMode::DuplicatesAndCaseClashes);
    RunPolicy(policy, {"Bone"});
    policy.SetMode(NCaseClashMode::DuplicatesAndCaseClashes);
    EXPECT_EQ(policy.GetRecordCount(), 1);
    policy.SetMode(NCaseClashMode::DuplicatesOnly);
    EXPECT_EQ(policy.GetRecordCount(), 0);
    EXPECT_EQ(RunPolicy(policy, {"Bone"}), std::vector<std::string>{"Bone"});
}

TEST(CaseClashPolicy, MakeUniqueFollowsTheDirection) {
    NCaseClashNameUniquifier encoder(NCaseClashDirection::Encode, false);
    EXPECT_EQ(RunPolicy(encoder, {"Left Arm", "Left Arm"}),
              (std::vector<std::string>{"Left Arm", "Left Arm_ncl1_1"}));
    NCaseClashNameUniquifier decoder(NCaseClashDirection::Decode, false);
    EXPECT_EQ(RunPolicy(decoder, {"Left Arm_ncl1_1", "Left Arm"}),
              (std::vector<std::string>{"Left_Arm", "Left_Arm"}));
}

// A mask with bit 31 prints negative and reads back into the same bits.
TEST(CaseClashPolicy, DifferenceAtPosition31RoundTripsThroughANegativeMask) {
    const std::string registered(32, 'a');
    std::string wanted = registered;
    wanted[31] = 'A';
    wanted[0] = 'A';
    NCaseClashNameUniquifier encoder(NCaseClashDirection::Encode, false);
    const std::vector<std::string> encoded = RunPolicy(encoder, {registered, wanted});
    EXPECT_EQ(encoded[1], registered + "_ncl2_lu-2147483647");

    NCaseClashNameUniquifier decoder(NCaseClashDirection::Decode, false);
    NZynObjectName name;
    name.Set(encoded[1].c_str());
    EXPECT_TRUE(decoder.MakeUnique(name));
    EXPECT_EQ(std::string(name.GetName()), wanted);
    EXPECT_EQ(std::string(name.GetInitialName()), encoded[1]);
}

// Differences at 32 or later set no bit: folding them onto bit j mod 32 would change an unrelated character
// on decoding. They decode with the registered name's case.
TEST(CaseClashPolicy, DifferenceAtPosition40ChangesNoOtherCharacter) {
    std::string registered;
    for (int i = 0; i < 300; ++i) {
        registered += static_cast<char>('a' + i % 26);
    }
    std::string wanted = registered;
    wanted[40] = static_cast<char>(wanted[40] - 'a' + 'A');
    NCaseClashNameUniquifier encoder(NCaseClashDirection::Encode, false);
    const std::vector<std::string> encoded = RunPolicy(encoder, {registered, wanted});
    EXPECT_EQ(encoded[1], registered + "_ncl2_");

    NCaseClashNameUniquifier decoder(NCaseClashDirection::Decode, false);
    EXPECT_EQ(RunPolicy(decoder, {encoded[1]}), std::vector<std::string>{registered});

    // With a difference below 32 as well, only that one is restored.
    wanted[8] = static_cast<char>(wanted[8] - 'a' + 'A');
    const std::vector<std::string> both = RunPolicy(encoder, {wanted});
    EXPECT_EQ(both[0], registered + "_ncl2_lu256");
    std::string expected = registered;
    expected[8] = wanted[8];
    EXPECT_EQ(RunPolicy(decoder, {both[0]}), std::vector<std::string>{expected});
}

// Encoding then decoding gives the name back in letters, digits and "_", with the registered case at
// positions 32 and later.
TEST(CaseClashPolicy, RandomNamesRoundTrip) {
    std::mt19937 random(2026);
    // Bases without "_" and brackets, so that no random name carries a suffix of its own.
    const std::string alphabet = std::string("aAbBcCzZ09 -.:\x80\xc3\xa9\xff") + "xXyY";
    std::vector<std::string> bases;
    for (int i = 0; i < 40; ++i) {
        std::string base;
        const int length = 1 + static_cast<int>(random() % 70);
        for (int j = 0; j < length; ++j) {
            base += alphabet[random() % alphabet.size()];
        }
        bases.push_back(base);
    }
    for (NCaseClashMode mode : {NCaseClashMode::DuplicatesAndCaseClashes, NCaseClashMode::DuplicatesOnly,
                                NCaseClashMode::CaseClashesOnly}) {
        NCaseClashNameUniquifier encoder(NCaseClashDirection::Encode, false);
        encoder.SetMode(mode);
        NCaseClashNameUniquifier decoder(NCaseClashDirection::Decode, false);
        std::map<std::string, std::string> firstOfGroup;
        for (int i = 0; i < 3000; ++i) {
            std::string name = bases[random() % bases.size()];
            for (char& c : name) {
                if (random() % 3 == 0 && c >= 'a' && c <= 'z') {
                    c = static_cast<char>(c - 'a' + 'A');
                } else if (random() % 3 == 0 && c >= 'A' && c <= 'Z') {
                    c = static_cast<char>(c - 'A' + 'a');
                }
            }
            const auto inserted = firstOfGroup.emplace(Upper(name), name);
            const std::string& first = inserted.first->second;

            NZynObjectName pair;
            pair.Set(name.c_str());
            encoder.MakeUnique(pair);
            const std::string encoded = pair.GetName();
            pair.Set(encoded.c_str());
            decoder.MakeUnique(pair);
            EXPECT_EQ(std::string(pair.GetInitialName()), encoded);

            std::string expected = name;
            // Renamed names decode to the matched record with the case of the first 32 characters restored;
            // outside duplicates-only mode that record is the first of the name's case group.
            if (encoded != name && mode != NCaseClashMode::DuplicatesOnly) {
                for (std::size_t j = 32; j < name.size(); ++j) {
                    expected[j] = first[j];
                }
            }
            ASSERT_EQ(std::string(pair.GetName()), Alnum(expected)) << "encoded " << encoded;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Case-clash decoding

struct DecodeCase {
    const char* encoded;
    bool replaceBrackets;
    const char* name;
    const char* initialName;
    bool decoded;
};

class CaseClashDecodeCases : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(CaseClashDecodeCases, RestoresTheBaseAndKeepsTheEncodedNameAsInitialName) {
    const DecodeCase& c = GetParam();
    NCaseClashNameUniquifier decoder(NCaseClashDirection::Decode, c.replaceBrackets);
    NZynObjectName name;
    name.Set(c.encoded);
    EXPECT_EQ(decoder.Decode(name), c.decoded);
    EXPECT_STREQ(name.GetName(), c.name);
    EXPECT_STREQ(name.GetInitialName(), c.initialName);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CaseClashDecodeCases,
    ::testing::Values(DecodeCase{"Bone_ncl1_2", false, "Bone", "Bone_ncl1_2", true},
                      DecodeCase{"Bone_ncl1_12", false, "Bone", "Bone_ncl1_12", true},
                      DecodeCase{"Bone_ncl2_ul1", false, "bone", "Bone_ncl2_ul1", true},
                      DecodeCase{"arm_ncl2_lu5", false, "ArM", "arm_ncl2_lu5", true},
                      DecodeCase{"aB_ncl2_ul2lu1", false, "Ab", "aB_ncl2_ul2lu1", true},
                      DecodeCase{"Camera (2)", false, "Camera_", "Camera (2)", true},
                      DecodeCase{"Camera (2)", true, "Camera_", "Camera _2_", true},
                      DecodeCase{"Left Arm", false, "Left_Arm", "Left Arm", false},
                      DecodeCase{"Arm(left", false, "Arm", "Arm(left", true},
                      DecodeCase{"Arm(l1)", false, "Arm_l1_", "Arm(l1)", false},
                      DecodeCase{"Arm(l1)", true, "Arm_l1_", "Arm(l1)", false},
                      DecodeCase{"Arm()", true, "Arm", "Arm__", true},
                      DecodeCase{"(2)", false, "_2_", "(2)", false},
                      // A closing bracket before the cut is not replaced.
                      DecodeCase{"A)b(3", true, "A_b", "A)b_3", true},
                      // A host-numbered copy of a case-clash name decodes both suffixes.
                      DecodeCase{"Bone_ncl2_ul1 (2)", false, "bone", "Bone_ncl2_ul1 (2)", true},
                      // Masks outside the signed 32-bit range, or without digits, read as 0.
                      DecodeCase{"Bone_ncl2_ul99999999999", false, "Bone", "Bone_ncl2_ul99999999999", true},
                      DecodeCase{"Bone_ncl2_ul-2147483649", false, "Bone", "Bone_ncl2_ul-2147483649", true},
                      DecodeCase{"Bone_ncl2_ulx", false, "Bone", "Bone_ncl2_ulx", true},
                      // Bits beyond the base name are ignored.
                      DecodeCase{"bone_ncl2_lu-2147483633", false, "BONE", "bone_ncl2_lu-2147483633", true},
                      DecodeCase{"_ncl2_ul1", false, "_ncl2_ul1", "_ncl2_ul1", false},
                      DecodeCase{"\xc3\xa9t\xc3\xa9", false, "__t__", "\xc3\xa9t\xc3\xa9", false}));

// The pair's previous initial name plays no part: the decoded name is always the one in hand.
TEST(CaseClashPolicy, DecodeReadsTheCurrentNameOnly) {
    NCaseClashNameUniquifier decoder(NCaseClashDirection::Decode, false);
    for (const char* given : {"Left Arm", "Bone_ncl1_3"}) {
        NZynObjectName name("Other");
        name.SetName(given);
        decoder.Decode(name);
        EXPECT_STREQ(name.GetInitialName(), given);
        EXPECT_STREQ(name.GetName(), std::string(given) == "Left Arm" ? "Left_Arm" : "Bone");
    }
}

TEST(CaseClashPolicy, ReplaceNonAlphanumericTreatsEveryHighByteAsOther) {
    // A Latin-1 locale would call bytes like 0xE9 letters; the classes here are ASCII whatever the locale.
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    for (const char* locale : {"C", "C.UTF-8", "en_US.ISO-8859-1", "de_DE.ISO-8859-1"}) {
        std::setlocale(LC_CTYPE, locale);
        std::string all;
        for (int b = 1; b < 256; ++b) {
            all += static_cast<char>(b);
        }
        NString text(all.c_str());
        NCaseClashNameUniquifier policy(NCaseClashDirection::Decode, false);
        policy.ReplaceNonAlphanumeric(text, "_x");
        ASSERT_EQ(text.GetLen(), 255);
        for (int b = 1; b < 256; ++b) {
            const bool alnum = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
            EXPECT_EQ(static_cast<unsigned char>(text[b - 1]), alnum ? b : '_') << locale << " byte " << b;
        }
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(CaseClashPolicy, ReplaceNonAlphanumericWithoutReplacementChangesNothing) {
    NCaseClashNameUniquifier policy(NCaseClashDirection::Decode, false);
    NString text("Left Arm");
    policy.ReplaceNonAlphanumeric(text, "");
    policy.ReplaceNonAlphanumeric(text, nullptr);
    EXPECT_STREQ(text, "Left Arm");
    EXPECT_EQ(text.GetLen(), 8);
}

// ---------------------------------------------------------------------------------------------------------
// StripNamespace

TEST(StripNamespace, DropsTheTextUpToTheFirstSeparator) {
    EXPECT_STREQ(StripNamespace("Model::Hip"), "Hip");
    EXPECT_STREQ(StripNamespace("Hip"), "Hip");
    EXPECT_STREQ(StripNamespace("A::B::C"), "B::C");
    EXPECT_STREQ(StripNamespace("Model::"), "");
    EXPECT_STREQ(StripNamespace("a:b"), "a:b");
    EXPECT_STREQ(StripNamespace(static_cast<const char*>(nullptr)), "");
    EXPECT_STREQ(StripNamespace(NString("Material::Skin")), "Skin");
}

TEST(StripNamespace, ResultsAreValuesOfAnyLength) {
    const std::string longName(1000, 'n');
    const NString first = StripNamespace(("Model::" + longName).c_str());
    const NString second = StripNamespace("Model::Hip");
    EXPECT_EQ(first.GetLen(), 1000);
    EXPECT_EQ(std::string(first), longName);
    EXPECT_STREQ(second, "Hip");
    EXPECT_EQ(std::string(StripNamespace(longName.c_str())), longName);
}

// ---------------------------------------------------------------------------------------------------------
// Cost of long runs. Each policy is timed against the plain limit of the same work, a std::unordered_map of
// std::string counting repeats and storing the numbered name, over the same names in the same run: a policy
// that walks its records would be hundreds of times slower at 200,000 names, while memory effects of a
// loaded machine hit both alike. The doubling ratio is printed for the record.

// The least thread CPU time of three runs.
double SecondsFor(const std::function<void(int)>& run, int count) {
    const TimedWork timed = Timed(run);
    return LeastSecondsInTurns({[&] { return timed(count); }}, 3)[0];
}

constexpr int SmallRun = 100000;
constexpr int LargeRun = 2 * SmallRun;

void PlainLimit(const std::vector<std::string>& names, int count) {
    std::unordered_map<std::string, int> seen;
    for (int i = 0; i < count; ++i) {
        const auto [entry, fresh] = seen.try_emplace(names[static_cast<std::size_t>(i)], 0);
        if (!fresh) {
            seen.try_emplace(entry->first + std::to_string(++entry->second), 0);
        }
    }
}

// A round that fails is measured again (up to GrowthRounds), so that one stretched measure on a busy machine
// does not decide; a walk of the records fails every round.
void ExpectNearThePlainLimit(const char* title, const std::vector<std::string>& names,
                             const std::function<void(int)>& run) {
    double lowest = 1e30;
    HoldsInOneOfRounds([&] {
        const double small = SecondsFor(run, SmallRun);
        const double large = SecondsFor(run, LargeRun);
        const double limit = SecondsFor([&](int n) { PlainLimit(names, n); }, LargeRun);
        std::printf("%s: %d names %.3f s, %d names %.3f s (doubling ratio %.2f); plain map %.3f s (x%.2f)\n",
                    title, SmallRun, small, LargeRun, large, large / small, limit, large / limit);
        lowest = std::min(lowest, large / limit);
        return lowest < 12.0;
    });
    EXPECT_LT(lowest, 12.0) << title;
}

std::vector<std::string> DistinctNames(int count) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        names.push_back("Joint_" + std::to_string(i * 7919 % count) + "_x");
    }
    return names;
}

template <class Make> void PassNames(Make make, const std::vector<std::string>& names, int count) {
    std::unique_ptr<NNameUniquifier> policy(make());
    NZynObjectName name;
    for (int i = 0; i < count; ++i) {
        name.Set(names[static_cast<std::size_t>(i)].c_str());
        policy->MakeUnique(name);
    }
}

TEST(NameClashCost, LongRunsOfDistinctAndClashingNamesStayNearAPlainMap) {
    const std::vector<std::string> distinct = DistinctNames(LargeRun);
    const std::vector<std::string> same(LargeRun, "Bone");
    std::vector<std::string> cases;
    std::mt19937 random(7);
    for (int i = 0; i < LargeRun; ++i) {
        std::string name = "bone";
        for (char& c : name) {
            if (random() % 2 == 0) {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        cases.push_back(name);
    }
    const auto numbered = [] { return new NNumberedNameUniquifier(); };
    const auto encoder = [] { return new NCaseClashNameUniquifier(NCaseClashDirection::Encode, false); };
    const auto clashOnly = [] {
        auto* policy = new NCaseClashNameUniquifier(NCaseClashDirection::Encode, false);
        policy->SetMode(NCaseClashMode::CaseClashesOnly);
        return policy;
    };
    ExpectNearThePlainLimit("numbered, distinct", distinct, [&](int n) { PassNames(numbered, distinct, n); });
    ExpectNearThePlainLimit("numbered, clashing", same, [&](int n) { PassNames(numbered, same, n); });
    ExpectNearThePlainLimit("case clash, distinct", distinct,
                            [&](int n) { PassNames(encoder, distinct, n); });
    ExpectNearThePlainLimit("case clash, clashing", cases, [&](int n) { PassNames(encoder, cases, n); });
    ExpectNearThePlainLimit("case clash only, repeats", same, [&](int n) { PassNames(clashOnly, same, n); });
}

} // namespace
