// Tests of the directory iterator, folder removal and creation, temporary names and file queries.
#include "foundation/directory.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

using namespace zyn;

namespace {

namespace fs = std::filesystem;

using zyntest::ScopedEnvironment;

// Runs the directory iterator, the folder and file helpers, temporary names and line reading
// against real files in a scratch folder. SetUp makes a new folder for the running test and
// TearDown deletes it with its contents, so no test depends on files left by another. A test
// builds its tree with WriteBytes or std::filesystem, passes NString paths to the code under test,
// and then looks at the disk through std::filesystem, so a wrong answer from one helper cannot
// hide a fault in another.
class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = zyntest::MakeTemporaryFolder("zyn_directory_");
        // A fatal failure in SetUp makes googletest skip the test body, so no test goes on with an
        // empty folder, where names would resolve against the current directory.
        ASSERT_FALSE(folder.empty());
    }
    // remove_all deletes a symbolic link itself and not its target, so links that a test leaves
    // behind need no special order here.
    void TearDown() override { fs::remove_all(folder); }

    // The name must be relative: operator/ drops the folder when its right side is an absolute
    // path.
    std::string PathOf(const std::string& name) const { return (folder / name).string(); }
    NString NameOf(const std::string& name) const { return NString(PathOf(name).c_str()); }

    // Parent folders are made first, so one call such as "tree/sub/deeper/c.txt" builds a whole
    // branch. Empty bytes serve to make an empty file.
    void WriteBytes(const std::string& name, const std::string& bytes) const {
        fs::create_directories(fs::path(PathOf(name)).parent_path());
        zyntest::WriteFileBytes(PathOf(name), bytes);
    }

    std::string ReadBytes(const std::string& name) const { return zyntest::ReadFileBytes(PathOf(name)); }

    // Collects names in iterator order. Open already stands on the first entry, so the name is
    // read before Next is called. A failed Open gives an empty vector, while an existing empty
    // folder gives one empty string, because Open succeeds there without a current entry.
    std::vector<std::string> List(const NString& path) const {
        std::vector<std::string> names;
        NDirectoryIterator iterator;
        if (iterator.Open(path)) {
            do {
                names.push_back(iterator.GetName());
            } while (iterator.Next());
        }
        return names;
    }

    fs::path folder;
};

TEST_F(DirectoryTest, IteratorListsEntriesByNameWithoutDotEntries) {
    // The entries are made out of order, and a folder is mixed with files, so the sequence alpha,
    // bravo.dir, charlie.txt shows one sort by name and not the order of creation.
    WriteBytes("list/charlie.txt", "c");
    WriteBytes("list/alpha", "a");
    fs::create_directory(folder / "list" / "bravo.dir");

    NDirectoryIterator iterator;
    ASSERT_TRUE(iterator.Open(NameOf("list")));
    EXPECT_STREQ(iterator.GetName(), "alpha");
    EXPECT_FALSE(iterator.IsDirectory());
    // The extension comes without its dot and is empty, not null, for a name that has none.
    // Folders have extensions too, as bravo.dir shows.
    EXPECT_STREQ(iterator.GetExtension(), "");
    ASSERT_TRUE(iterator.Next());
    EXPECT_STREQ(iterator.GetName(), "bravo.dir");
    EXPECT_TRUE(iterator.IsDirectory());
    EXPECT_STREQ(iterator.GetExtension(), "dir");
    ASSERT_TRUE(iterator.Next());
    EXPECT_STREQ(iterator.GetName(), "charlie.txt");
    EXPECT_STREQ(iterator.GetExtension(), "txt");
    EXPECT_FALSE(iterator.Next());
    iterator.Close();
    // After Close the iterator has no current entry: the name reads as an empty string and Next
    // keeps returning false.
    EXPECT_STREQ(iterator.GetName(), "");
    EXPECT_FALSE(iterator.Next());

    // A trailing backslash counts as a path separator, so this lists the same folder as the plain
    // path.
    EXPECT_EQ(List(NString((PathOf("list") + "\\").c_str())),
              (std::vector<std::string>{"alpha", "bravo.dir", "charlie.txt"}));
}

TEST_F(DirectoryTest, IteratorOnEmptyMissingAndPatternListings) {
    fs::create_directory(folder / "empty");
    NDirectoryIterator iterator;
    // An empty folder opens successfully, so a true result does not promise a current entry.
    // Callers have to check for an empty name. A missing folder, by contrast, fails to open.
    EXPECT_TRUE(iterator.Open(NameOf("empty")));
    EXPECT_STREQ(iterator.GetName(), "");
    EXPECT_FALSE(iterator.IsDirectory());
    EXPECT_FALSE(iterator.Next());
    EXPECT_FALSE(iterator.Open(NameOf("missing")));

    WriteBytes("plugins/b.so", "");
    WriteBytes("plugins/a.so", "");
    WriteBytes("plugins/readme", "");
    // The last part of the path may be a pattern, and the matches are still sorted: b.so was
    // written first but comes second.
    EXPECT_EQ(List(NString((PathOf("plugins") + "/*.so").c_str())),
              (std::vector<std::string>{"a.so", "b.so"}));
    // The pattern "*.*" matches names without a dot as well, so readme is listed, unlike with a
    // usual shell pattern.
    EXPECT_EQ(List(NString((PathOf("plugins") + "/*.*").c_str())),
              (std::vector<std::string>{"a.so", "b.so", "readme"}));
    // A pattern that matches nothing makes Open fail, although the folder itself exists.
    EXPECT_FALSE(iterator.Open(NString((PathOf("plugins") + "/*.dll").c_str())));
}

TEST_F(DirectoryTest, MakeDirectoryCreatesOneLevelAndListsIt) {
    NDirectoryIterator iterator;
    EXPECT_TRUE(iterator.MakeDirectory(NameOf("media.zym")));
    EXPECT_TRUE(fs::is_directory(folder / "media.zym"));
    WriteBytes("media.zym/a.tif", "x");
    NDirectoryIterator again;
    // Making a folder that already exists succeeds and opens it for listing, which is why the name
    // of its first file can be read next. The "\.\" ending refers to the same folder.
    EXPECT_TRUE(again.MakeDirectory(NString((PathOf("media.zym") + "\\.\\").c_str())));
    EXPECT_STREQ(again.GetName(), "a.tif");
    // Only the last level is created. With the parent missing the call fails, and the first level
    // "no" must not be left behind.
    EXPECT_FALSE(again.MakeDirectory(NameOf("no/such/level")));
    EXPECT_FALSE(fs::exists(folder / "no"));
}

TEST_F(DirectoryTest, DeleteDirectoryDeletesFilesButKeepsSubfolders) {
    WriteBytes("mixed/file.txt", "f");
    WriteBytes("mixed/sub/inner.txt", "i");
    // The three results are told apart in this test: 0 when files were deleted but the folder
    // stays because of a subfolder, 1 when the folder itself is gone, and -1 when there was no
    // folder to work on.
    EXPECT_EQ(NDirectoryIterator::DeleteDirectory(NameOf("mixed")), 0);
    EXPECT_FALSE(fs::exists(folder / "mixed" / "file.txt"));
    EXPECT_TRUE(fs::exists(folder / "mixed" / "sub" / "inner.txt"));

    WriteBytes("flat/a", "a");
    WriteBytes("flat/b", "b");
    NDirectoryIterator iterator;
    EXPECT_EQ(iterator.DeleteDirectory(NameOf("flat")), 1);
    EXPECT_FALSE(fs::exists(folder / "flat"));

    EXPECT_EQ(NDirectoryIterator::DeleteDirectory(NameOf("missing")), -1);

    WriteBytes("quiet/a", "a");
    // Checked by its effect on disk: once its files are deleted, the folder goes too.
    NDirectoryIterator::RemoveDirectoryFiles(NameOf("quiet"));
    EXPECT_FALSE(fs::exists(folder / "quiet"));
}

TEST_F(DirectoryTest, RemoveDirectoryTreeRecursiveOrFilesOnly) {
    WriteBytes("tree/a.txt", "a");
    WriteBytes("tree/sub/b.txt", "b");
    WriteBytes("tree/sub/deeper/c.txt", "c");
    fs::create_directory(folder / "tree" / "emptysub");
    // Here 0 means that the tree is gone and 1 that it is not, the opposite sense of
    // DeleteDirectory, where 1 reports a removed folder.
    EXPECT_EQ(RemoveDirectoryTree(NameOf("tree"), true), 0);
    EXPECT_FALSE(fs::exists(folder / "tree"));

    WriteBytes("shallow/a.txt", "a");
    WriteBytes("shallow/sub/b.txt", "b");
    // Without recursion the files of the top level are deleted, but the subfolder keeps the folder
    // alive, so the result is 1 even though a.txt is gone.
    EXPECT_EQ(RemoveDirectoryTree(NameOf("shallow"), false), 1);
    EXPECT_FALSE(fs::exists(folder / "shallow" / "a.txt"));
    EXPECT_TRUE(fs::exists(folder / "shallow" / "sub" / "b.txt"));

    EXPECT_EQ(RemoveDirectoryTree(NameOf("missing"), true), 1);
    WriteBytes("plain.txt", "p");
    // A path to a regular file is refused like a missing one, and the file is left in place.
    EXPECT_EQ(RemoveDirectoryTree(NameOf("plain.txt"), true), 1);
    EXPECT_TRUE(fs::exists(folder / "plain.txt"));
}

TEST_F(DirectoryTest, TreeDeleteNeverFollowsSymbolicLinks) {
    WriteBytes("outside/keep1.txt", "1");
    WriteBytes("outside/nested/keep2.txt", "2");
    WriteBytes("lonely.txt", "l");
    WriteBytes("victim/own.txt", "o");
    WriteBytes("victim/sub/own2.txt", "o");
    // The links cover three places: a folder link at the top level, a folder link one level down,
    // and a link to a file. Recursing through either folder link would delete the keep files
    // outside the victim.
    fs::create_directory_symlink(folder / "outside", folder / "victim" / "linkdir");
    fs::create_directory_symlink(folder / "outside", folder / "victim" / "sub" / "linkdir2");
    fs::create_symlink(folder / "lonely.txt", folder / "victim" / "linkfile");

    EXPECT_EQ(RemoveDirectoryTree(NameOf("victim"), true), 0);
    // symlink_status looks at the entry itself, so even a link with a missing target would count
    // as existing here.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "victim")));
    EXPECT_EQ(ReadBytes("outside/keep1.txt"), "1");
    EXPECT_EQ(ReadBytes("outside/nested/keep2.txt"), "2");
    EXPECT_EQ(ReadBytes("lonely.txt"), "l");

    // A link given as the folder itself is not followed either.
    fs::create_directory_symlink(folder / "outside", folder / "toplink");
    // The results equal those for a missing folder: 1 from the tree removal and -1 from
    // DeleteDirectory.
    EXPECT_EQ(RemoveDirectoryTree(NameOf("toplink"), true), 1);
    EXPECT_EQ(NDirectoryIterator::DeleteDirectory(NameOf("toplink")), -1);
    EXPECT_EQ(ReadBytes("outside/keep1.txt"), "1");
    EXPECT_EQ(ReadBytes("outside/nested/keep2.txt"), "2");

    WriteBytes("flat/own.txt", "o");
    fs::create_directory_symlink(folder / "outside", folder / "flat" / "link");
    // A link to a folder is removed like a file and does not count as a subfolder that keeps its
    // parent. The result is therefore 1, where a real subfolder would give 0.
    EXPECT_EQ(NDirectoryIterator::DeleteDirectory(NameOf("flat")), 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "flat")));
    EXPECT_EQ(ReadBytes("outside/keep1.txt"), "1");
}

TEST_F(DirectoryTest, EmptyPathNeverEmptiesTheCurrentFolder) {
    WriteBytes("work/keep.txt", "k");
    fs::path previous = fs::current_path();
    // The work folder is made current so that an empty path read as "the current folder" would
    // delete keep.txt.
    fs::current_path(folder / "work");
    // Results go into locals, and the previous folder is restored before the checks, so the
    // process no longer stands in the scratch folder when TearDown deletes it.
    int tree = RemoveDirectoryTree(NString(), true);
    int flat = NDirectoryIterator::DeleteDirectory(NString(""));
    NDirectoryIterator::RemoveDirectoryFiles(NString(""));
    fs::current_path(previous);
    EXPECT_EQ(tree, 1);
    EXPECT_EQ(flat, -1);
    EXPECT_EQ(ReadBytes("work/keep.txt"), "k");
}

TEST_F(DirectoryTest, EmptinessAndExistenceOfFolders) {
    fs::create_directory(folder / "empty");
    WriteBytes("one/file", "x");
    WriteBytes("regular.txt", "x");
    struct Case {
        std::string path;
        bool empty;
        bool exists;
    };
    // A missing folder and a regular file both count as empty, so a true answer does not mean that
    // a folder is there; that takes DirectoryExists. The empty path counts as an existing folder.
    const Case cases[] = {{PathOf("empty"), true, true},
                          {PathOf("one"), false, true},
                          {PathOf("missing"), true, false},
                          {PathOf("regular.txt"), true, false},
                          {"", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The emptiness column has no meaning for the empty path and is not compared there.
        if (!c.path.empty()) {
            EXPECT_EQ(IsDirectoryEmpty(NString(c.path.c_str())), c.empty);
        }
        EXPECT_EQ(DirectoryExists(NString(c.path.c_str())), c.exists);
    }
}

TEST_F(DirectoryTest, MakeDirectoryPathCreatesEveryMissingFolderOfTheFolderPart) {
    // Whatever follows the last separator is taken as a file name and is not created: "x\y\z.txt"
    // makes x and x/y only. Both kinds of slash separate.
    EXPECT_TRUE(MakeDirectoryPath(NString((PathOf("x") + "\\y\\z.txt").c_str())));
    EXPECT_TRUE(fs::is_directory(folder / "x" / "y"));
    EXPECT_FALSE(fs::exists(folder / "x" / "y" / "z.txt"));

    // Without a closing slash, b is the file part and only a is made. The next call adds the slash
    // and gets b as well, and repeating it succeeds because existing folders are accepted.
    EXPECT_TRUE(MakeDirectoryPath(NString((PathOf("a/b")).c_str())));
    EXPECT_TRUE(fs::is_directory(folder / "a"));
    EXPECT_FALSE(fs::exists(folder / "a" / "b"));
    EXPECT_TRUE(MakeDirectoryPath(NString((PathOf("a/b") + "/").c_str())));
    EXPECT_TRUE(fs::is_directory(folder / "a" / "b"));
    EXPECT_TRUE(MakeDirectoryPath(NString((PathOf("a/b") + "/").c_str())));

    WriteBytes("blocker", "file");
    // A regular file in the place of a needed folder fails the call, whether it stands in the
    // middle of the path or at its end.
    EXPECT_FALSE(MakeDirectoryPath(NString((PathOf("blocker") + "/inner/f.txt").c_str())));
    EXPECT_FALSE(MakeDirectoryPath(NString((PathOf("blocker") + "/").c_str())));

    // Drives do not exist on this platform, so a drive path cannot be made.
    EXPECT_FALSE(MakeDirectoryPath("C:\\x\\y\\z.txt"));
    // A path that starts with two backslashes and a server name is refused as well.
    EXPECT_FALSE(MakeDirectoryPath("\\\\srv\\share\\x\\"));
}

TEST_F(DirectoryTest, MakeDirectoryPathOfRelativePathUsesTheCurrentFolder) {
    fs::path previous = fs::current_path();
    // The relative path is resolved against the current folder, so the result is kept and the old
    // folder restored before the checks.
    fs::current_path(folder);
    bool made = MakeDirectoryPath("rel/one/two/");
    fs::current_path(previous);
    EXPECT_TRUE(made);
    EXPECT_TRUE(fs::is_directory(folder / "rel" / "one" / "two"));
}

TEST_F(DirectoryTest, GetTempDirectoryFromTmpdir) {
    char buffer[16] = {};
    {
        ScopedEnvironment tmpdir("TMPDIR", "/tmp");
        // The result is the length without the terminator, and a missing closing slash is added:
        // "/tmp" becomes "/tmp/", which is 5 characters.
        EXPECT_EQ(GetTempDirectory(16, buffer), 5);
        EXPECT_STREQ(buffer, "/tmp/");
        char untouched[8] = "abc";
        // Five characters need six bytes with the terminator. Size 5 therefore returns 0 and
        // leaves the buffer as it was, while size 6 just fits.
        EXPECT_EQ(GetTempDirectory(5, untouched), 0);
        EXPECT_STREQ(untouched, "abc");
        EXPECT_EQ(GetTempDirectory(6, untouched), 5);
    }
    {
        ScopedEnvironment tmpdir("TMPDIR", "/var/tmp/");
        // A slash that is already there is not doubled, so the length stays 9.
        EXPECT_EQ(GetTempDirectory(16, buffer), 9);
        EXPECT_STREQ(buffer, "/var/tmp/");
    }
    // A null and an empty value both lead to "/tmp/". The cast gives both list elements the type
    // const char*, since a bare nullptr would stop the list's type from being deduced.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        ScopedEnvironment tmpdir("TMPDIR", value);
        EXPECT_EQ(GetTempDirectory(16, buffer), 5);
        EXPECT_STREQ(buffer, "/tmp/");
    }
}

TEST_F(DirectoryTest, MakeTempFileNameCreatesUniqueFiles) {
    // The call creates the file as well as naming it, as the regular-file check below shows, so a
    // name is already taken when the second call picks its own.
    NString first = MakeTempFileName(NString(folder.c_str()), "texfile");
    NString second = MakeTempFileName(NString(folder.c_str()), "texfile");
    ASSERT_TRUE(first.IsValid());
    ASSERT_TRUE(second.IsValid());
    EXPECT_NE(first, second);
    for (const NString& name : {first, second}) {
        fs::path path(name.Buffer());
        EXPECT_EQ(path.parent_path(), folder);
        // rfind with start position 0 can match only at the front, so this is a test for the
        // prefix.
        EXPECT_EQ(path.filename().string().rfind("texfile", 0), 0u);
        EXPECT_TRUE(fs::is_regular_file(path));
    }
    NString withSuffix = MakeTempFileName(NString(folder.c_str()), "texfile", ".tif");
    EXPECT_EQ(fs::path(withSuffix.Buffer()).extension(), ".tif");
    EXPECT_TRUE(fs::is_regular_file(withSuffix.Buffer()));

    // A folder that cannot hold the file gives a name in the temporary folder.
    ScopedEnvironment tmpdir("TMPDIR", folder.c_str());
    NString fallback = MakeTempFileName(NString((PathOf("missing")).c_str()), "zz");
    ASSERT_TRUE(fallback.IsValid());
    EXPECT_EQ(fs::path(fallback.Buffer()).parent_path(), folder);
    // An empty folder argument goes to the temporary folder too.
    NString inTemp = MakeTempFileName(NString(), "yy");
    EXPECT_EQ(fs::path(inTemp.Buffer()).parent_path(), folder);
}

TEST_F(DirectoryTest, FileQueries) {
    WriteBytes("data.bin", std::string(1500, 'd'));
    WriteBytes(".hidden", "h");
    fs::create_directory(folder / "sub");
    struct Case {
        std::string path;
        bool exists;
        bool notRegular;
        bool hidden;
        int64_t length;
    };
    // A missing file and the empty path count as hidden and as not regular, so neither answer
    // proves that something exists.
    const Case cases[] = {
        {PathOf("data.bin"), true, false, false, 1500},
        {PathOf(".hidden"), true, false, true, 1},
        {PathOf("sub"), false, true, false, 0},
        {PathOf("missing"), false, true, true, 0},
        {"", false, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        NString path(c.path.c_str());
        EXPECT_EQ(FileExists(path), c.exists);
        EXPECT_EQ(IsNotRegularFile(path), c.notRegular);
        EXPECT_EQ(IsHiddenFile(path), c.hidden);
        // The size reported for a folder depends on the file system, so that row's length is not
        // compared.
        if (c.path != PathOf("sub")) {
            EXPECT_EQ(GetFileLength(path), c.length);
        }
    }
    // A backslash works as a separator here too, and a string built from a null pointer simply
    // names no file.
    EXPECT_TRUE(FileExists(NString((folder.string() + "\\data.bin").c_str())));
    EXPECT_FALSE(FileExists(NString(static_cast<const char*>(nullptr))));

    // The first member is the access time and the second the modification time. They differ so
    // that reading the wrong one would show.
    struct utimbuf times = {1000000000, 1057277100};
    ASSERT_EQ(utime(PathOf("data.bin").c_str(), &times), 0);
    EXPECT_EQ(GetFileModificationTime(NameOf("data.bin")), 1057277100);
    // Zero stands for a missing file, the same value that a file dated at the epoch would give.
    EXPECT_EQ(GetFileModificationTime(NameOf("missing")), 0);
}

TEST_F(DirectoryTest, GetFileSizeTextUnits) {
    struct Case {
        int64_t size;
        const char* text;
    };
    // The unit follows from the byte count before rounding. Kilobytes round up: 1025 gives 2 KB,
    // and 1048575 gives 1024 KB, not 1.0 MB. Larger units show one decimal: 1572864 / 1048576 is
    // 1.5, and one byte below a gigabyte shows as 1024.0 MB.
    const Case cases[] = {
        {0, "0 bytes"},         {1023, "1023 bytes"},        {1024, "1 KB"},      {1025, "2 KB"},
        {1048575, "1024 KB"},   {1048576, "1.0 MB"},         {1572864, "1.5 MB"}, {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"}, {int64_t{5} << 30, "5.0 GB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        { std::ofstream create(PathOf("sized.bin"), std::ios::binary); }
        // Growing the file this way writes no data, so where the file system supports holes even
        // the 5 GB case takes little disk space.
        fs::resize_file(PathOf("sized.bin"), static_cast<uintmax_t>(c.size));
        EXPECT_STREQ(GetFileSizeText(NameOf("sized.bin"), false).Buffer(), c.text);
        // With true the text is the bare byte count, without a unit.
        EXPECT_STREQ(GetFileSizeText(NameOf("sized.bin"), true).Buffer(), std::to_string(c.size).c_str());
    }
    EXPECT_STREQ(GetFileSizeText(NameOf("missing"), false).Buffer(), "0 bytes");
}

TEST_F(DirectoryTest, GetFileDateTextUsesTwelveHourClock) {
    struct Case {
        int hour;
        int minute;
        const char* text;
    };
    // Hours 0 and 12 both print as 12, with AM and PM telling them apart, and 13 becomes 1.
    // Minutes are padded to two digits; month, day and hour are not.
    const Case cases[] = {{0, 5, "7/4/2003 12:05 AM"},
                          {12, 30, "7/4/2003 12:30 PM"},
                          {13, 7, "7/4/2003 1:07 PM"},
                          {11, 59, "7/4/2003 11:59 AM"},
                          {23, 0, "7/4/2003 11:00 PM"}};
    WriteBytes("dated.txt", "d");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        struct tm local = {};
        local.tm_year = 2003 - 1900;
        // Months count from zero, so 6 is July.
        local.tm_mon = 6;
        local.tm_mday = 4;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        // A negative value lets mktime work out whether daylight saving time applies. The time is
        // built as local time, so the expected texts do not depend on the machine's time zone.
        local.tm_isdst = -1;
        time_t when = mktime(&local);
        struct utimbuf times = {when, when};
        ASSERT_EQ(utime(PathOf("dated.txt").c_str(), &times), 0);
        EXPECT_STREQ(GetFileDateText(NameOf("dated.txt")).Buffer(), c.text);
    }
    EXPECT_STREQ(GetFileDateText(NameOf("missing")).Buffer(), "");
}

TEST_F(DirectoryTest, CopyFileContents) {
    // The size is 3145745 bytes, 17 more than three times 1048576, so a copy that works in blocks
    // of a power of two (above 16 bytes) ends with a partial block.
    std::string big(3 * 1048576 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 7);
    }
    WriteBytes("source.bin", big);
    // The destination comes first and the source second.
    EXPECT_TRUE(CopyFileContents(NameOf("copy.bin"), NameOf("source.bin")));
    EXPECT_EQ(ReadBytes("copy.bin"), big);

    WriteBytes("empty.bin", "");
    // An empty source is reported as a failure, so false does not always mean that a file could
    // not be read.
    EXPECT_FALSE(CopyFileContents(NameOf("empty copy.bin"), NameOf("empty.bin")));
    EXPECT_FALSE(CopyFileContents(NameOf("x.bin"), NameOf("missing.bin")));
    // A failed source must not leave an empty destination behind.
    EXPECT_FALSE(fs::exists(folder / "x.bin"));
    EXPECT_FALSE(CopyFileContents(NameOf("no/folder/x.bin"), NameOf("source.bin")));

    // Copying a file onto itself would truncate it first: refused, content kept.
    EXPECT_FALSE(CopyFileContents(NameOf("source.bin"), NameOf("source.bin")));
    // A hard link gives the same file a second name, so comparing the two path strings would not
    // notice that source and destination are one file.
    fs::create_hard_link(folder / "source.bin", folder / "alias.bin");
    EXPECT_FALSE(CopyFileContents(NameOf("alias.bin"), NameOf("source.bin")));
    EXPECT_EQ(ReadBytes("source.bin"), big);

    fs::create_directory(folder / "adir");
    EXPECT_FALSE(CopyFileContents(NameOf("fromdir.bin"), NameOf("adir")));
    EXPECT_FALSE(fs::exists(folder / "fromdir.bin"));
}

TEST_F(DirectoryTest, RenamePathRefusesToReplace) {
    WriteBytes("a.txt", "a");
    WriteBytes("b.txt", "b");
    EXPECT_EQ(RenamePath(NameOf("a.txt"), NameOf("c.txt")), 0);
    EXPECT_EQ(ReadBytes("c.txt"), "a");
    // The POSIX rename call replaces an existing target without asking; here the call must report
    // 1 and keep b.txt.
    EXPECT_EQ(RenamePath(NameOf("c.txt"), NameOf("b.txt")), 1);
    EXPECT_EQ(ReadBytes("b.txt"), "b");
    EXPECT_EQ(RenamePath(NameOf("missing"), NameOf("d.txt")), 1);
}

TEST_F(DirectoryTest, ReplaceFileAtomicallyKeepsOldFileUntilDone) {
    WriteBytes("settings.ini", "old");
    // A mode with group read is set so that a replacement file that came with owner-only access
    // would be noticed below.
    fs::permissions(PathOf("settings.ini"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(ReplaceFileAtomically(NameOf("settings.ini"), NString(), "new", 3), 0);
    EXPECT_EQ(ReadBytes("settings.ini"), "new");
    EXPECT_EQ(fs::status(PathOf("settings.ini")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Missing folders on the way to the file are created.
    EXPECT_EQ(ReplaceFileAtomically(NameOf("made/here/file.txt"), NString(), "x", 1), 0);
    EXPECT_EQ(ReadBytes("made/here/file.txt"), "x");

    // A folder in the file's place cannot be replaced; nothing is left behind.
    fs::create_directories(folder / "occupied" / "child");
    // The child makes the folder non-empty, so it cannot be swapped for a file.
    EXPECT_NE(ReplaceFileAtomically(NameOf("occupied"), NString(), "x", 1), 0);
    EXPECT_TRUE(fs::is_directory(folder / "occupied" / "child"));
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Counts siblings whose names begin with "occupied.", as a left-over working file might.
        // The folder itself has no dot and is not counted.
        count += entry.path().filename().string().rfind("occupied.", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(count, 0u);
}

TEST_F(DirectoryTest, ReadLineAcceptsEveryLineEnd) {
    WriteBytes("lines.txt", "a\r\nb\rc\n");
    // Binary mode keeps the line ends as they are in the file.
    FILE* stream = std::fopen(PathOf("lines.txt").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    char buffer[16];
    // A carriage return directly followed by a line feed is one line end, and a lone one ends a
    // line too. The line end stays in the returned text, as with fgets.
    for (const char* expected : {"a\r\n", "b\r", "c\n"}) {
        SCOPED_TRACE(expected);
        ASSERT_EQ(ReadLine(buffer, sizeof(buffer), stream), buffer);
        EXPECT_STREQ(buffer, expected);
    }
    EXPECT_EQ(ReadLine(buffer, sizeof(buffer), stream), nullptr);
    std::fclose(stream);
}

TEST_F(DirectoryTest, ReadLineSplitsAtTheBufferSize) {
    struct Case {
        std::string bytes;
        int size;
        std::vector<std::string> lines;
    };
    // The size includes the terminator, so size 4 gives at most three characters. With size 3,
    // "a\r" fills the buffer and the line feed comes as a line of its own. In "x\ry" the character
    // after the carriage return must not be lost, and "last\r" has none to look at.
    const std::vector<Case> cases = {
        {"a\r\n", 3, {"a\r", "\n"}}, {"abcdef\n", 4, {"abc", "def", "\n"}},
        {"x\ry", 16, {"x\r", "y"}},  {"last\r", 16, {"last\r"}},
        {"ab", 1, {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        WriteBytes("split.txt", c.bytes);
        FILE* stream = std::fopen(PathOf("split.txt").c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        std::vector<char> buffer(static_cast<size_t>(c.size) + 1, '#');
        for (const std::string& expected : c.lines) {
            ASSERT_EQ(ReadLine(buffer.data(), c.size, stream), buffer.data());
            EXPECT_EQ(std::string(buffer.data()), expected);
        }
        // Size 1 has room for the terminator only, so each call returns an empty string and the
        // end of the file is never reported.
        if (c.size > 1) {
            EXPECT_EQ(ReadLine(buffer.data(), c.size, stream), nullptr);
        }
        // A size of zero or less returns null, as there is no room even for the terminator.
        EXPECT_EQ(ReadLine(buffer.data(), 0, stream), nullptr);
        EXPECT_EQ(ReadLine(buffer.data(), -3, stream), nullptr);
        std::fclose(stream);
    }
}

} // namespace
