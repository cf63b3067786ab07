// Tests of password ids: the stored salted PBKDF2 form, round trips, refusals when writing, the older field
// name, ids that cannot be checked, and the iteration caps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "common/doubling.h"
#include "common/filebytes.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynformat.h"
#include "sectionfiles.h"

using namespace zyn;

namespace {

// A binary file whose section 0 holds the string fields given (name, text) besides the identity fields.
Bytes FileWithFields(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& fields) {
    NZynFile file;
    // The creation time is set before the file is created, so that it is already in place when the
    // creation needs it.
    file.SetCreationTime(SectionTime());
    EXPECT_TRUE(file.CreateExact(Name(path), true, false, nullptr));
    for (const auto& [name, text] : fields) {
        // The texts go in as ordinary top-level string fields and not through WritePasswordId. A
        // test can thus store an id that the writer would not produce.
        file.FieldWriteBegin(name.c_str());
        file.FieldWriteS(text.c_str());
        file.FieldWriteEnd();
    }
    EXPECT_TRUE(file.Close());
    return ReadAll(path);
}

std::string StoredId(const std::string& path) {
    NZynFile file;
    EXPECT_TRUE(file.Open(Name(path), false, true, nullptr));
    // The id is read as a plain string field; a file without it gives the empty text.
    return file.FieldReadS("NodeId", "").Buffer();
}

class NZynPasswordTest : public ::testing::Test {
protected:
    TempFolder folder;
};

TEST_F(NZynPasswordTest, APasswordIdRoundTripsAndIsClearedByTheRightText) {
    std::string path = folder.File("locked.zyn");
    CreateTwoSectionFile(path, false, nullptr, "s3cret pass");
    NZynFile file;
    ASSERT_TRUE(file.Open(Name(path), false, true, nullptr));
    EXPECT_TRUE(file.HasPasswordId());
    EXPECT_FALSE(file.CheckPassword("wrong"));
    // The right password without its last letter: a matching beginning is not enough.
    EXPECT_FALSE(file.CheckPassword("s3cret pas"));
    EXPECT_FALSE(file.CheckPassword(""));
    EXPECT_FALSE(file.CheckPassword(nullptr));
    // None of the refused attempts, the null pointer included, has cleared the id, so the right
    // text can still be tried.
    EXPECT_TRUE(file.HasPasswordId());
    EXPECT_TRUE(file.CheckPassword("s3cret pass"));
    EXPECT_FALSE(file.HasPasswordId());
    // Cleared: any text passes now, and ending the section forgets the id.
    EXPECT_TRUE(file.CheckPassword("anything"));
    // The cleared state lasts as long as the section is selected. Selecting the main section again
    // brings its id back, and the password has to be given anew.
    file.EndSection();
    ASSERT_TRUE(file.SelectMainSection());
    EXPECT_TRUE(file.HasPasswordId());
    file.EndSection();
    EXPECT_FALSE(file.HasPasswordId());
    // The appended section has no id.
    ASSERT_TRUE(file.SelectAppendedSection(0));
    EXPECT_FALSE(file.HasPasswordId());
    EXPECT_TRUE(file.CheckPassword("wrong"));
}

TEST_F(NZynPasswordTest, TheStoredIdIsASaltedHashThatNeverHoldsThePassword) {
    std::string first = folder.File("one.zyn");
    std::string second = folder.File("two.zyn");
    Bytes bytes = CreateTwoSectionFile(first, false, nullptr, "s3cret pass");
    CreateTwoSectionFile(second, false, nullptr, "s3cret pass");
    std::string id = StoredId(first);
    // Four parts are separated by dollar signs: the scheme, the iteration count, 32 hex digits for
    // a salt of 16 bytes, and 64 for a SHA-256 result of 32 bytes.
    EXPECT_TRUE(std::regex_match(id, std::regex("pbkdf2-sha256\\$1000\\$[0-9a-f]{32}\\$[0-9a-f]{64}"))) << id;
    EXPECT_EQ(id.find("::"), std::string::npos);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    // The field's name can be found in the same bytes, so the failed search for the password means
    // something: strings do stand readable in this file.
    EXPECT_NE(text.find("NodeId"), std::string::npos);
    // One password, two salts.
    EXPECT_NE(StoredId(second), id);
}

TEST_F(NZynPasswordTest, WritingAnIdIsRefusedOutsideTheTopLevelOfABinarySection) {
    std::string path = folder.File("w.zyn");
    {
        NZynFile file;
        ASSERT_TRUE(file.CreateExact(Name(path), true, false, nullptr));
        // A low count keeps the test quick. It applies to the ids this object writes.
        file.SetPasswordIterations(1000);
        EXPECT_FALSE(file.WritePasswordId(nullptr));
        EXPECT_FALSE(file.WritePasswordId(""));
        // A field has been begun but has no block yet. Neither here nor inside the block is the
        // writer at the top level of the section, so both attempts are refused; after the field's
        // end the id is accepted.
        file.FieldWriteBegin("Block");
        EXPECT_FALSE(file.WritePasswordId("pw"));
        file.FieldWriteBlockBegin();
        EXPECT_FALSE(file.WritePasswordId("pw"));
        file.FieldWriteBlockEnd();
        file.FieldWriteEnd();
        EXPECT_TRUE(file.WritePasswordId("pw"));
        // A section takes one id. The second attempt is refused even with the same password.
        EXPECT_FALSE(file.WritePasswordId("pw"));
        EXPECT_FALSE(file.WritePasswordId("other"));
        EXPECT_TRUE(file.HasPasswordId());
        // The refusals are told by the result alone: no error is set on the file, and it can still
        // be closed properly.
        EXPECT_EQ(file.GetLastErrorID(), -1);
        EXPECT_TRUE(file.Close());
    }
    {
        NZynFile file;
        ASSERT_TRUE(file.Open(Name(path), false, true, nullptr));
        // The refused attempts have left no further field behind.
        EXPECT_EQ(file.FieldGetInstanceCount("NodeId"), 1);
        EXPECT_TRUE(file.CheckPassword("pw"));
    }
    NZynFile ascii;
    ASSERT_TRUE(ascii.CreateExact(Name(folder.File("a.zyn")), false, false, nullptr));
    ascii.SetPasswordIterations(1000);
    EXPECT_FALSE(ascii.WritePasswordId("pw"));
    EXPECT_TRUE(ascii.Close());
    // The refusal in the text form leaves no trace in the file either.
    EXPECT_EQ(ReadText(folder.File("a.zyn")).find("NodeId"), std::string::npos);
}

TEST_F(NZynPasswordTest, IdsAreReadFromNodeIdElseParam2a) {
    std::string source = folder.File("source.zyn");
    CreateTwoSectionFile(source, false, nullptr, "pw");
    std::string id = StoredId(source);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> fields;
        const char* password;
        bool protectedFile;
        bool accepted;
    };
    // The salt and hash parts have their proper lengths, so that the count is the part that stands
    // out.
    std::string over = "pbkdf2-sha256$10000001$" + std::string(32, '0') + "$" + std::string(64, '0');
    // The scheme and its dollar sign take 14 characters, so the search from there finds the sign
    // behind the count. For "pbkdf2-sha256$1000$..." that is position 18, and tail begins with the
    // sign, followed by salt and hash.
    std::string tail = id.substr(id.find('$', 14));
    // A text that is no usable id still counts as protection: the file says it has an id, and the
    // password is refused. Only a section without either field lets any text pass. In the third
    // case Param2a is written first, so NodeId must win by its name and not by its place.
    const Case cases[] = {
        {"NodeId", {{"NodeId", id}}, "pw", true, true},
        {"Param2a", {{"Param2a", id}}, "pw", true, true},
        {"NodeId before Param2a", {{"Param2a", "garbage"}, {"NodeId", id}}, "pw", true, true},
        {"none", {}, "anything", false, true},
        {"an old scrambled text", {{"NodeId", "pw"}}, "pw", true, false},
        {"the empty text", {{"NodeId", ""}}, "", true, false},
        {"another scheme", {{"NodeId", "pbkdf2-sha1" + id.substr(13)}}, "pw", true, false},
        {"a short salt", {{"NodeId", "pbkdf2-sha256$1000$00$" + std::string(64, '0')}}, "pw", true, false},
        {"a bad hex digit", {{"NodeId", id.substr(0, id.size() - 1) + "g"}}, "pw", true, false},
        {"no count", {{"NodeId", "pbkdf2-sha256$" + tail.substr(1)}}, "pw", true, false},
        {"count 0", {{"NodeId", "pbkdf2-sha256$0" + tail}}, "pw", true, false},
        {"a signed count", {{"NodeId", "pbkdf2-sha256$+1000" + tail}}, "pw", true, false},
        {"a count over the cap", {{"NodeId", over}}, "pw", true, false},
        {"a huge count", {{"NodeId", "pbkdf2-sha256$99999999999999999999999" + tail}}, "pw", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder.File("case.zyn");
        FileWithFields(path, c.fields);
        NZynFile file;
        ASSERT_TRUE(file.Open(Name(path), false, true, nullptr));
        EXPECT_EQ(file.HasPasswordId(), c.protectedFile);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(file.CheckPassword(c.password), c.accepted);
        // The second text passes if there was no id or if the first check has just cleared it.
        // After a refusal the id is still there and refuses this one too.
        EXPECT_EQ(file.CheckPassword("another text"), !c.protectedFile || c.accepted);
        // The limit covers both checks. The huge count must be turned down without working through
        // its iterations, as that would take far longer.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

// Every byte of the stored hash counts: one that differs in its first or its last byte only refuses.
TEST_F(NZynPasswordTest, AHashDifferingInOneEndByteRefuses) {
    std::string source = folder.File("source.zyn");
    CreateTwoSectionFile(source, false, nullptr, "pw");
    const std::string id = StoredId(source);
    // The hash is the part behind the last dollar sign. Two digits make one byte, so its first
    // byte stands at hashStart and hashStart + 1.
    const size_t hashStart = id.rfind('$') + 1;
    ASSERT_EQ(id.size() - hashStart, 64u);
    auto flipped = [&](size_t at) {
        std::string changed = id;
        // A '0' becomes '1' and any other digit becomes '0'. The result always differs from the
        // original and is still a hex digit, so the id stays well formed and is refused for its
        // value.
        changed[at] = changed[at] == '0' ? '1' : '0';
        return changed;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"unchanged", id},
        {"first byte, high digit", flipped(hashStart)},
        {"first byte, low digit", flipped(hashStart + 1)},
        {"last byte, high digit", flipped(id.size() - 2)},
        {"last byte, low digit", flipped(id.size() - 1)},
    };
    for (const auto& [name, stored] : cases) {
        SCOPED_TRACE(name);
        std::string path = folder.File("case.zyn");
        FileWithFields(path, {{"NodeId", stored}});
        NZynFile file;
        ASSERT_TRUE(file.Open(Name(path), false, true, nullptr));
        EXPECT_EQ(file.CheckPassword("pw"), stored == id);
    }
}

// Sections protected by one password cost one derivation of it: written by one file object they share one
// stored id (one salt), and checking them all costs little more than checking the first.
TEST_F(NZynPasswordTest, SectionsUnderOnePasswordShareOneDerivation) {
    std::string path = folder.File("four.zyn");
    {
        NZynFile file;
        // A high count makes the derivation outweigh opening files and selecting sections, so that
        // the times below tell how many derivations were done. It has to be set before the first
        // id is written.
        file.SetPasswordIterations(300000);
        ASSERT_TRUE(file.CreateExact(Name(path), true, false, nullptr));
        ASSERT_TRUE(file.WritePasswordId("pw"));
        for (int section = 1; section < 4; ++section) {
            // The current section must be ended before the next one is appended; each new section
            // then gets its own id field.
            file.EndSection();
            ASSERT_TRUE(file.AppendSection(false));
            ASSERT_TRUE(file.WritePasswordId("pw"));
        }
        ASSERT_TRUE(file.Close());
    }
    NZynFile file;
    ASSERT_TRUE(file.Open(Name(path), false, false, nullptr));
    ASSERT_EQ(file.GetSectionCount(), 4);
    std::vector<std::string> ids;
    for (int section = 0; section < 4; ++section) {
        // The main section is not counted among the appended ones, so section 3 of this loop is
        // appended section 2.
        ASSERT_TRUE(section == 0 ? file.SelectMainSection() : file.SelectAppendedSection(section - 1));
        ids.push_back(file.FieldReadS("NodeId", "").Buffer());
        file.EndSection();
    }
    EXPECT_EQ(ids, std::vector<std::string>(4, ids[0]));

    // The thread CPU time of checking the first section only, and of checking all four: the two take turns,
    // the least of three runs each counts, and a failed round is measured again.
    auto checkTime = [&](int sections) {
        // Each measurement opens a new reader, so nothing worked out in an earlier run can make
        // this one cheaper. The opening lies before the start of the clock.
        NZynFile reader;
        EXPECT_TRUE(reader.Open(Name(path), false, false, nullptr));
        const double start = ThreadCpuSeconds();
        for (int section = 0; section < sections; ++section) {
            EXPECT_TRUE(section == 0 ? reader.SelectMainSection()
                                     : reader.SelectAppendedSection(section - 1));
            EXPECT_TRUE(reader.CheckPassword("pw"));
            reader.EndSection();
        }
        return ThreadCpuSeconds() - start;
    };
    std::vector<double> least;
    HoldsInOneOfRounds([&] {
        least = LeastSecondsInTurns({[&] { return checkTime(1); }, [&] { return checkTime(4); }}, 3);
        std::printf("checking one protected section: %.3f s, four: %.3f s\n", least[0], least[1]);
        // If each section needed its own derivation, four would take about four times as long as
        // one; with a shared one the times are nearly equal. The factor 2 lies between and leaves
        // room for noise.
        return least[1] < 2.0 * least[0];
    });
    // The values are those of the last round measured, so a failure shows the times that missed
    // the bound.
    EXPECT_LT(least[1], 2.0 * least[0]);
}

TEST_F(NZynPasswordTest, ACheckCapBelowTheStoredCountRefuses) {
    std::string path = folder.File("cap.zyn");
    CreateTwoSectionFile(path, false, nullptr, "pw");
    // The stored count is 1000. A cap of 999 refuses even the right password, a cap equal to the
    // count accepts it, and so does a much higher one.
    for (uint32_t cap : {999u, 1000u, 20000000u}) {
        NZynFile file;
        file.SetMaxPasswordIterations(cap);
        ASSERT_TRUE(file.Open(Name(path), false, true, nullptr));
        EXPECT_EQ(file.CheckPassword("pw"), cap >= 1000) << cap;
    }
}

TEST_F(NZynPasswordTest, TheWrittenCountIs600000) {
    std::string path = folder.File("real.zyn");
    {
        // No iteration count is set on this object, so the id is written with the default.
        NZynFile file;
        ASSERT_TRUE(file.CreateExact(Name(path), true, false, nullptr));
        EXPECT_TRUE(file.WritePasswordId("pw"));
        EXPECT_TRUE(file.Close());
    }
    std::string id = StoredId(path);
    // The first 21 characters are 14 for the scheme with its sign, 6 for the count and the sign
    // behind it. With that sign included, a longer number such as 6000000 would not match.
    EXPECT_EQ(id.substr(0, 21), "pbkdf2-sha256$600000$");
    NZynFile file;
    ASSERT_TRUE(file.Open(Name(path), false, true, nullptr));
    // The wrong text differs in the case of one letter. It is tried first, because the right one
    // clears the id and then any text would pass.
    EXPECT_FALSE(file.CheckPassword("pW"));
    EXPECT_TRUE(file.CheckPassword("pw"));
}

} // namespace
