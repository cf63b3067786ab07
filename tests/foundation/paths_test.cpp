// Tests of the path name functions.
#include "foundation/paths.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace zyn;

namespace {

namespace fs = std::filesystem;

// Feeds the path functions plain text and compares the exact result, mostly from tables whose rows
// run through one loop, with SCOPED_TRACE naming the row that failed. Two outcomes that look alike
// are kept apart: a valid string that is empty and an invalid string, which IsValid tells from
// each other. The functions that take paths apart keep the separators they find, while
// normalizing, combining and relativizing turn them into forward slashes. The tests at the end
// need a known current folder, so they run in a fixture that changes it for the whole process and
// puts it back.
struct TextCase {
    const char* input;
    const char* expected;
};

// Holds the two arguments of a call and its result. The role of the first depends on the test: a
// base folder for CombinePath, the path to change for ChangeFileExtension, and a reference file
// for the MakeRelative functions.
struct PairCase {
    const char* first;
    const char* second;
    const char* expected;
};

// The cast selects the constructor taking a C string, and a null pointer there gives the invalid
// string, which is not the same as NString("").
NString Invalid() {
    return NString(static_cast<const char*>(nullptr));
}

TEST(PathsTest, NormalizePathResolvesPartsAndKeepsPrefixes) {
    // A ".." removes the part before it. In a relative path with nothing left to remove it stays:
    // in "../x/../../y" the second ".." cancels x and the third is kept, giving "../../y". In a
    // rooted path it uses up the root instead, so "C:/x/../.." ends empty. Only a double backslash
    // is kept as a network prefix; "//srv//x" collapses to "/srv/x", and a single leading
    // backslash is dropped.
    const TextCase cases[] = {
        {"c:/a/./b/../c", "c:/a/c"},
        {"../x/../../y", "../../y"},
        {"\\\\srv\\share\\..\\x", "\\\\srv/x"},
        {"\\\\", "\\\\"},
        {"C:/x/../..", ""},
        {"C:", "C:/"},
        {"C:\\", "C:/"},
        {"a//b\\\\c", "a/b/c"},
        {"\\a", "a"},
        {"a/b/", "a/b"},
        {"/a/b", "/a/b"},
        {"/a/./b/../../c/", "/c"},
        {"/", "/"},
        {"//srv//x", "/srv/x"},
        {"/..", ""},
        {"/a/../..", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        NString result = NormalizePath(c.input);
        // Rows such as "/.." expect empty text, so the comparison of text alone would not show
        // that the result is valid.
        EXPECT_TRUE(result.IsValid());
        EXPECT_STREQ(result.Buffer(), c.expected);
    }
}

TEST(PathsTest, NormalizePathOfRelativePathWithNothingLeftIsInvalid) {
    // Each of these cancels out to no part at all: "a/b/../.." removes b, then a. Without a root
    // the result is invalid, whereas "/a/../.." above gives a valid empty string.
    for (const char* input : {"", ".", "a/..", "./", "a/b/../.."}) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(NormalizePath(input).IsValid());
    }
    EXPECT_FALSE(NormalizePath(Invalid()).IsValid());
}

TEST(PathsTest, CombinePathJoinsRelativePathsAndKeepsAbsoluteOnes) {
    // The base counts as a folder with or without a trailing separator, and the joined text is
    // normalized: "/w/scene" with "../tex/a.tif" loses "scene" and becomes "/w/tex/a.tif". An
    // absolute second path replaces the base but is normalized too, as "D:/x/y" shows.
    const PairCase cases[] = {
        {"C:\\base", "D:\\x\\y", "D:/x/y"},
        {"C:\\base\\", "sub/f.txt", "C:/base/sub/f.txt"},
        {"", "f.txt", "f.txt"},
        {"/w/scene", "../tex/a.tif", "/w/tex/a.tif"},
        {"/w/scene/", "./a.tif", "/w/scene/a.tif"},
        {"/w/scene", "/abs/a.tif", "/abs/a.tif"},
        {"rel", "x", "rel/x"},
        {"C:\\base", "\\\\srv\\share\\f", "\\\\srv/share/f"},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " + " + c.second);
        EXPECT_STREQ(CombinePath(c.first, c.second).Buffer(), c.expected);
    }
}

TEST(PathsTest, IsRelativePath) {
    struct Case {
        const char* path;
        bool relative;
    };
    // A single leading backslash counts as relative, in line with NormalizePath dropping it. "C:x"
    // is not relative even though no separator follows the drive.
    const Case cases[] = {{"a/b", true},       {"", true},     {"\\a", true},      {"../x", true},
                          {"/a", false},       {"C:x", false}, {"\\\\srv", false}, {"a:b/c", false},
                          {"//host/x", false}, {"C:\\", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsRelativePath(c.path), c.relative);
    }
    // An empty path is relative but an invalid one is not, so a false result does not prove that
    // there is an absolute path.
    EXPECT_FALSE(IsRelativePath(Invalid()));
}

// Only a letter followed by ':' at the start of a path is a drive; a ':' anywhere else belongs to a name.
TEST(PathsTest, AColonAfterTheStartIsPartOfAName) {
    // "ab:" has two letters and "1:" has a digit, so both stay ordinary names. "a:b.tif" does
    // start with a drive and gains the slash after it, becoming "a:/b.tif".
    const TextCase normalized[] = {
        {"tex/a:b/../c.tif", "tex/c.tif"}, {"ab:c/./d.tif", "ab:c/d.tif"},      {"1:x/y", "1:x/y"},
        {"/w/a:b/c.tif", "/w/a:b/c.tif"},  {"C:/x/a:b/../c.tif", "C:/x/c.tif"}, {"c:x/y", "c:/x/y"},
        {"a:b.tif", "a:/b.tif"},
    };
    for (const TextCase& c : normalized) {
        SCOPED_TRACE(c.input);
        EXPECT_STREQ(NormalizePath(c.input).Buffer(), c.expected);
    }
    struct Case {
        const char* path;
        bool relative;
    };
    const Case cases[] = {{"ab:c/d.tif", true}, {"x/a:b/c.tif", true}, {"1:x", true},
                          {"a:b.tif", false},   {":x", true},          {"Z:", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsRelativePath(c.path), c.relative);
    }
    // A name with a colon deeper in the path has to survive both directions, joining to a folder
    // and being made relative to a file.
    EXPECT_STREQ(CombinePath("/w/scene", "tex/a:b.tif").Buffer(), "/w/scene/tex/a:b.tif");
    EXPECT_STREQ(MakeRelativeFilePath("/w/scene/s.zyn", "/w/scene/tex/a:b.tif").Buffer(), "tex/a:b.tif");
}

TEST(PathsTest, GetPathRootFindsDriveOrNetworkRootUpperCased) {
    // A network root needs both server and share, so "\\srv" alone has none. The separators stay
    // as written while the letters become upper case. With several colons the root runs on to the
    // later one, "X:Y:", but a path starting with "/" has no root even if a name in it holds a
    // colon.
    const TextCase cases[] = {
        {"c:\\x", "C:"},
        {"\\\\srv\\share\\dir", "\\\\SRV\\SHARE"},
        {"//srv/share", "//SRV/SHARE"},
        {"\\\\srv", ""},
        {"/home/a:b", ""},
        {"a/b", ""},
        {"x:y:z\\w", "X:Y:"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_STREQ(GetPathRoot(c.input).Buffer(), c.expected);
        // Both functions have to give the same answer for every row.
        EXPECT_STREQ(GetDrivePart(c.input).Buffer(), c.expected);
    }
}

TEST(PathsTest, TakingPathsApartKeepsTheirSeparators) {
    // A forward slash takes precedence over a backslash: "a\b/c\d" is cut at the "/", giving
    // "a\b", although a backslash comes later. Backslashes count when there is no "/". "name" and
    // "/file" both give empty text, so the result does not tell them apart.
    const TextCase filePaths[] = {{"a\\b/c\\d", "a\\b"}, {"a\\b\\c", "a\\b"}, {"name", ""}, {"/file", ""}};
    for (const TextCase& c : filePaths) {
        SCOPED_TRACE(c.input);
        EXPECT_STREQ(ExtractFilePath(c.input).Buffer(), c.expected);
    }
    // Without a separator the whole name comes back, where ExtractFilePath gives empty text. In
    // "a/b\c" the cut is again at the "/".
    const TextCase parents[] = {{"name", "name"}, {"a/b", "a"}, {"a/b\\c", "a"}, {"a\\b", "a"}};
    for (const TextCase& c : parents) {
        SCOPED_TRACE(c.input);
        EXPECT_STREQ(GetParentPath(c.input).Buffer(), c.expected);
    }
    struct NameCase {
        const char* path;
        const char* withExtension;
        const char* withoutExtension;
    };
    // Here the last separator of either kind ends the folder part. The extension starts at the
    // last dot of the name, so "arch.tar.gz" leaves "arch.tar", and ".hidden" is all extension and
    // leaves nothing.
    const NameCase names[] = {{"a/b\\c.txt", "c.txt", "c"},
                              {"a\\b/c.txt", "c.txt", "c"},
                              {"arch.tar.gz", "arch.tar.gz", "arch.tar"},
                              {"dir.x/file", "file", "file"},
                              {".hidden", ".hidden", ""},
                              {"folder/", "", ""}};
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(ExtractFileName(c.path, true).Buffer(), c.withExtension);
        EXPECT_STREQ(ExtractFileName(c.path, false).Buffer(), c.withoutExtension);
    }
    // The result has no dot and keeps its case. Dots in folder names do not count, and "x." gives
    // the same empty text as a name without any dot.
    const TextCase extensions[] = {{"dir.old/file", ""}, {"a.tar.gz", "gz"}, {"noext", ""},
                                   {"a.b\\c", ""},       {"x.", ""},         {"d/s.ZYN", "ZYN"}};
    for (const TextCase& c : extensions) {
        SCOPED_TRACE(c.input);
        EXPECT_STREQ(ExtractFileExtension(c.input).Buffer(), c.expected);
    }
}

TEST(PathsTest, HasExtensionIgnoresCase) {
    EXPECT_TRUE(HasExtension("scene.ZYN", "zyn"));
    EXPECT_FALSE(HasExtension("scene.zyn", "obj"));
    EXPECT_FALSE(HasExtension("a.tar.gz", "tar"));
    // An empty extension matches a name that has none.
    EXPECT_TRUE(HasExtension("noext", ""));
}

TEST(PathsTest, ChangeFileExtensionReplacesOnlyTheLastPartsExtension) {
    // The new extension brings its own dot, and an empty one removes the old dot as well: "s.zyn"
    // becomes "s". The rest of the path is not normalized, so backslashes stay.
    const PairCase cases[] = {{"scene", ".tmp", "scene.tmp"},
                              {"scene.zyn", ".zyd", "scene.zyd"},
                              {"dir.old/file", ".tc", "dir.old/file.tc"},
                              {"a.b.c", ".x", "a.b.x"},
                              {"C:\\m\\take.trc", ".tc", "C:\\m\\take.tc"},
                              {"s.zyn", "", "s"}};
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_STREQ(ChangeFileExtension(c.first, c.second).Buffer(), c.expected);
    }
}

TEST(PathsTest, GetPathComponentWalksPartsAfterTheRoot) {
    struct Case {
        const char* path;
        int level;
        const char* expected;
    };
    // Levels from 0 up count the parts after the root, and negative levels cut parts from the end:
    // "C:\a\b" gives "C:\a" at -1 and "C:" at -2. A path without a drive or share has its first
    // part in the root's place, so "a/b\c" gives "b" at level 0. Server and share together form
    // one root. Cutting more than there is returns the whole text.
    const Case cases[] = {
        {"C:\\a\\b", 0, "a"},
        {"C:\\a\\b", 1, "b"},
        {"C:\\a\\b", -1, "C:\\a"},
        {"a/b\\c", -1, "a"},
        {"C:\\a\\b", -2, "C:"},
        {"noseparator", -5, "noseparator"},
        {"\\\\srv\\share\\d\\e", 0, "d"},
        {"\\\\srv\\share\\d\\e", 1, "e"},
        {"/x/y", 0, "x"},
        {"a/b\\c", 0, "b"},
        {"a/b\\c", 1, "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.path << " level " << c.level);
        NString result = GetPathComponent(c.path, c.level);
        EXPECT_TRUE(result.IsValid());
        EXPECT_STREQ(result.Buffer(), c.expected);
    }
    // A level past the last part gives an invalid string, not an empty one. A trailing separator
    // adds no further part, and a lone name or a bare share is all root.
    EXPECT_FALSE(GetPathComponent("C:\\a\\b", 2).IsValid());
    EXPECT_FALSE(GetPathComponent("C:\\a\\", 1).IsValid());
    EXPECT_FALSE(GetPathComponent("single", 0).IsValid());
    EXPECT_FALSE(GetPathComponent("\\\\srv\\share", 0).IsValid());
}

TEST(PathsTest, MakeRelativePathFromReferenceFolder) {
    // The first path names a file, so its folder is the starting point: from "C:/a/b" to
    // "c:/a/tex/i.tif" the common part is "C:/a", one ".." leaves b, and "tex/i.tif" follows.
    // Another drive cannot be reached that way and gives the normalized absolute path. Drive paths
    // compare folders without regard to case.
    const PairCase cases[] = {
        {"C:\\a\\b\\s.zyn", "c:/a/tex/i.tif", "../tex/i.tif"},
        {"C:\\a\\b\\s.zyn", "D:\\t.tif", "D:/t.tif"},
        {"C:\\a\\b\\s.zyn", "C:\\a\\b\\i.tif", "i.tif"},
        {"C:\\A\\s.zyn", "c:\\a\\t.tif", "t.tif"},
        {"/w/a/b/s.zyn", "/w/a/tex/i.tif", "../tex/i.tif"},
        {"/w/s.zyn", "/w/x/y/i.tif", "x/y/i.tif"},
        {"/w/x/y/s.zyn", "/w/i.tif", "../../i.tif"},
        // Folder names differing in case are different folders here.
        {"/w/A/s.zyn", "/w/a/t.tif", "../a/t.tif"},
        {"\\\\srv\\share\\s.zyn", "\\\\SRV\\share\\tex\\t.tif", "tex/t.tif"},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " -> " + c.second);
        EXPECT_STREQ(MakeRelativePath(c.first, c.second).Buffer(), c.expected);
    }
}

TEST(PathsTest, MakeRelativeFileNameJoinsRelativeFolderAndName) {
    const PairCase cases[] = {
        {"C:\\a\\b\\s.zyn", "c:/a/tex/i.tif", "../tex/i.tif"},
        {"C:\\a\\b\\s.zyn", "C:\\a\\b\\i.tif", "i.tif"},
        {"C:\\a\\b\\s.zyn", "D:\\x\\t.tif", "D:/x/t.tif"},
        {"/w/a/s.zyn", "/w/b/c/t.tif", "../b/c/t.tif"},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " -> " + c.second);
        EXPECT_STREQ(MakeRelativeFileName(c.first, c.second).Buffer(), c.expected);
        EXPECT_STREQ(MakeRelativeFilePath(c.first, c.second).Buffer(), c.expected);
    }
}

TEST(PathsTest, RelocatePathMovesTheRestBesideTheNewReference) {
    NString output("untouched");
    // The path relative to the old reference's folder is "tex/a.tif", and this is put behind the
    // new reference's folder, "/new/place".
    EXPECT_TRUE(RelocatePath(output, "/old/scene/tex/a.tif", "/old/scene/s.zyn", "/new/place/s.zyn"));
    EXPECT_STREQ(output.Buffer(), "/new/place/tex/a.tif");

    // A new reference without a folder part, or without a file name as in "/new/", makes the call
    // fail, yet the output then receives the original path.
    EXPECT_FALSE(RelocatePath(output, "/old/a.tif", "/old/s.zyn", "noslash"));
    EXPECT_STREQ(output.Buffer(), "/old/a.tif");
    EXPECT_FALSE(RelocatePath(output, "/old/b.tif", "/old/s.zyn", "/new/"));
    EXPECT_STREQ(output.Buffer(), "/old/b.tif");

    // The calls above wrote to the output, so it is set again to show that a null or empty
    // argument leaves it alone.
    output = "untouched";
    EXPECT_FALSE(RelocatePath(output, nullptr, "/old/s.zyn", "/new/s.zyn"));
    EXPECT_FALSE(RelocatePath(output, "/old/a", "", "/new/s.zyn"));
    EXPECT_FALSE(RelocatePath(output, "/old/a", "/old/s.zyn", nullptr));
    EXPECT_STREQ(output.Buffer(), "untouched");
}

TEST(PathsTest, SplitTrailingNumber) {
    struct Case {
        const char* text;
        const char* name;
        int number;
    };
    // Brackets count only when ")" is the last character. They are then removed even if they hold
    // no number, so "A(b)" gives "A" and 0, and a space before them stays in the name. 99999999999
    // does not fit an int and is limited to INT_MAX.
    const Case cases[] = {{"Bone", "Bone", 0},
                          {"Bone(12)", "Bone", 12},
                          {"Name (3)", "Name ", 3},
                          {"A(b)", "A", 0},
                          {"(7)", "", 7},
                          {"x(-5)", "x", -5},
                          {"x(99999999999)", "x", INT_MAX},
                          {"a(1)b", "a(1)b", 0},
                          {"x)", "x)", 0},
                          {"", "", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting values that no row expects show that both outputs are written even when the
        // text has no number.
        NString name("old");
        int number = -1;
        SplitTrailingNumber(c.text, name, number);
        EXPECT_STREQ(name.Buffer(), c.name);
        EXPECT_EQ(number, c.number);
    }
}

// Runs in a fresh folder made the current folder, and restores the current folder afterwards.
class PathsCurrentFolderTest : public ::testing::Test {
protected:
    // The old folder is stored first because TearDown runs even when the ASSERT ends SetUp early,
    // and it needs somewhere to return to.
    void SetUp() override {
        previous = fs::current_path();
        folder = zyntest::MakeTemporaryFolder("zyn_paths_");
        ASSERT_FALSE(folder.empty());
        fs::current_path(folder);
    }
    // Leaves the folder before deleting it. The current folder belongs to the process, so later
    // tests would otherwise start in a folder that is gone.
    void TearDown() override {
        fs::current_path(previous);
        fs::remove_all(folder);
    }

    // Joins plain text without adding a separator: rest needs its own leading slash, and an empty
    // rest gives the folder itself.
    std::string Under(const std::string& rest) const { return folder.string() + rest; }

    fs::path previous;
    fs::path folder;
};

TEST_F(PathsCurrentFolderTest, GetFullPathPutsRelativePathsBehindTheCurrentFolder) {
    // "" and "." have nothing left when normalized alone, but behind the current folder they name
    // that folder.
    const TextCase relative[] = {{"x/../y.txt", "/y.txt"}, {"", ""}, {".", ""}, {"a\\b", "/a/b"}};
    for (const TextCase& c : relative) {
        SCOPED_TRACE(c.input);
        EXPECT_STREQ(GetFullPath(c.input).Buffer(), Under(c.expected).c_str());
        EXPECT_STREQ(MakeAbsolutePath(c.input).Buffer(), Under(c.expected).c_str());
    }
    EXPECT_STREQ(GetFullPath("/abs/./f").Buffer(), "/abs/f");
    EXPECT_STREQ(GetFullPath("C:\\a\\..\\b").Buffer(), "C:/b");
}

TEST_F(PathsCurrentFolderTest, GetFullPathIsLexicalAndDoesNotFollowLinks) {
    // The link has to lead two levels down. If it pointed to "deep", following it and going up
    // would end in the current folder too, and the two readings could not be told apart.
    fs::create_directories(folder / "deep" / "er");
    fs::create_directory_symlink(folder / "deep" / "er", folder / "link");
    // The kernel would take link/.. to "deep"; the lexical answer stays in the current folder.
    EXPECT_STREQ(GetFullPath("link/../f").Buffer(), Under("/f").c_str());
}

TEST_F(PathsCurrentFolderTest, RelativeNamesAreTakenFromTheCurrentFolder) {
    EXPECT_STREQ(MakeRelativePath("s.zyn", "tex/i.tif").Buffer(), "tex/i.tif");
    // The relative name is first placed in the current folder, so it can be compared with an
    // absolute reference. "sub" is never created here: only the text counts.
    EXPECT_STREQ(MakeRelativeFileName(Under("/s.zyn").c_str(), "t.tif").Buffer(), "t.tif");
    EXPECT_STREQ(MakeRelativeFileName(Under("/sub/s.zyn").c_str(), "t.tif").Buffer(), "../t.tif");
    // A file under the root has an empty folder part, yet it does not lie in the current folder.
    EXPECT_STREQ(MakeRelativeFileName("/w/a/s.zyn", "/t.tif").Buffer(), "../../t.tif");
}

} // namespace
