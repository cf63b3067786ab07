// Tests of the path services of the scene file object: full and relative paths of names beside the scene,
// the temporary name, and the replacement of a scene by its temporary file, a failing rename included.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>

#include "common/filebytes.h"
#include "fileformat/zynfile.h"

using namespace zyn;

namespace {

// While set, rename fails as on a read-only file system.
bool renameFails = false;

} // namespace

// Every rename of this program passes here; the scene file object's included.
extern "C" int rename(const char* from, const char* to) noexcept {
    // The flag is read on each call, so a test can switch the failure on after its files are in
    // place and off again before a last, succeeding attempt.
    if (renameFails) {
        // The caller gets both signals of a failed rename, the result -1 and the cause in errno,
        // while neither path is touched. The tests can therefore compare the files afterwards.
        errno = EROFS;
        return -1;
    }
    // The real work goes through renameat, because a call of rename here would enter this very
    // function again. AT_FDCWD resolves relative paths from the working directory, as rename does.
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

NString Name(const std::string& path) {
    return NString(path.c_str());
}

TEST(NZynFilePathsTest, FullAndRelativePathsAreTakenFromTheScenesFolder) {
    TempFolder folder;
    std::string base = folder.path;
    NZynFile file;
    // The file has to be open before the tables run, because names are resolved against the folder
    // of the open scene. After Close the same object gives a path back unchanged.
    ASSERT_TRUE(file.Create(Name(folder.File("scene.zyn")), true, false, nullptr));
    struct Case {
        std::string path;
        std::string full;
    };
    // Relative names are joined to the scene's folder and tidied: "./tex/../a.tif" loses its dot
    // parts and "tex\\a.tif" gets a forward slash. A colon alone does not make a name absolute, so
    // "c:a.tif" is joined as well. A drive followed by a slash or by nothing, a leading double
    // backslash and a leading slash mark full paths, which come back as given, backslashes
    // included.
    const Case full[] = {
        {"tex/a.tif", base + "/tex/a.tif"},
        {"a:b.tif", base + "/a:b.tif"},
        {"tex/a:b:c.tif", base + "/tex/a:b:c.tif"},
        {"./tex/../a.tif", base + "/a.tif"},
        {"tex\\a.tif", base + "/tex/a.tif"},
        {"C:/maps/a.tif", "C:/maps/a.tif"},
        {"c:a.tif", base + "/c:a.tif"},
        {"C:", "C:"},
        {"d:\\maps\\a.tif", "d:\\maps\\a.tif"},
        {"\\\\server\\share\\a.tif", "\\\\server\\share\\a.tif"},
        {"/abs/a.tif", "/abs/a.tif"},
    };
    for (const Case& c : full) {
        EXPECT_EQ(std::string(file.GetFullPath(c.path.c_str()).Buffer()), c.full) << c.path;
    }
    // The same struct serves the way back, so here its member full holds the expected relative
    // path. For a scene in /t/s, the path /t/other/a.tif lies beside that folder and has to climb
    // one level, giving "../other/a.tif".
    const Case relative[] = {
        {base + "/tex/a.tif", "tex/a.tif"},
        {base + "/a:b.tif", "a:b.tif"},
        {base + "/a.tif", "a.tif"},
        {std::filesystem::path(base).parent_path().string() + "/other/a.tif", "../other/a.tif"},
    };
    for (const Case& c : relative) {
        EXPECT_EQ(std::string(file.GetRelativePath(c.path.c_str()).Buffer()), c.full) << c.path;
    }
    EXPECT_TRUE(file.Close());
    // Without a file, paths stay as they are.
    EXPECT_EQ(std::string(file.GetRelativePath("/x/a.tif").Buffer()), "/x/a.tif");
}

TEST(NZynFilePathsTest, TheTemporaryNameReplacesTheSceneExtension) {
    // The ending .zyn is replaced in lower and upper case, while another extension is kept and
    // gets .tmp behind it, so "a.txt" becomes "a.txt.tmp". The dot of the folder "dir.v2" must not
    // be taken for the start of an extension.
    const std::pair<const char*, const char*> cases[] = {{"scene", "scene.tmp"},
                                                         {"a.ZYN", "a.tmp"},
                                                         {"a.zyn", "a.tmp"},
                                                         {"a.txt", "a.txt.tmp"},
                                                         {"dir.v2/scene", "dir.v2/scene.tmp"},
                                                         {"/x/y.zyn", "/x/y.tmp"}};
    for (const auto& [name, temp] : cases) {
        EXPECT_EQ(std::string(NZynFile::GetTempFileName(NString(name)).Buffer()), temp) << name;
    }
    // Each call has a result of its own.
    NString first = NZynFile::GetTempFileName(NString("one"));
    // The second call comes before the first result is checked. Were the two names to share a
    // buffer, the first would read "two.tmp" by then.
    NString second = NZynFile::GetTempFileName(NString("two"));
    EXPECT_EQ(std::string(first.Buffer()), "one.tmp");
    EXPECT_EQ(std::string(second.Buffer()), "two.tmp");
}

// Each test gets a folder of its own and three paths with the common stem "scene". The fixture
// only builds the names; a test creates those files it needs, so a missing file is a case of its
// own.
class NZynReplaceTest : public ::testing::Test {
protected:
    // The flag belongs to the whole program and not to the fixture. Left set by one test, it would
    // make the renames of later tests fail.
    void TearDown() override { renameFails = false; }
    // The folder must stay declared before the paths, because their initializers call it and
    // members are initialized in the order of declaration.
    TempFolder folder;
    std::string scene = folder.File("scene.zyn");
    std::string temp = folder.File("scene.tmp");
    std::string project = folder.File("scene.zyd");
};

TEST_F(NZynReplaceTest, TheTemporaryFileTakesThePlaceOfTheSceneAndItsProjectForm) {
    WriteAll(scene, Bytes{1});
    // The new content differs from the old in length and value, so the bytes read back tell which
    // of the two files stands under the scene's name.
    WriteAll(temp, Bytes{2, 2});
    std::filesystem::create_directory(project);
    WriteAll(project + "/Project.txt", Bytes{3});
    WriteAll(project + "/Project.bin", Bytes{4});
    NString message("untouched");
    // The name is given without its extension here and with it in the tests below. Both forms have
    // to lead to the same scene, temporary file and project folder.
    EXPECT_EQ(NZynFile::ReplaceWithTempFile(Name(folder.File("scene")), &message), 0);
    EXPECT_EQ(ReadAll(scene), (Bytes{2, 2}));
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_FALSE(std::filesystem::exists(project));
    // Success leaves the message alone, so a caller may look at it only after a result other than
    // 0.
    EXPECT_EQ(std::string(message.Buffer()), "untouched");
}

TEST_F(NZynReplaceTest, OtherFilesOfTheProjectFolderStayAndAreReported) {
    WriteAll(scene, Bytes{1});
    WriteAll(temp, Bytes{2});
    std::filesystem::create_directory(project);
    WriteAll(project + "/Project.txt", Bytes{3});
    WriteAll(project + "/notes.txt", Bytes{5});
    NString message;
    // The result 1 does not mean that the scene was kept. The new content is in place, and the
    // message tells of the project folder, which could not be removed because notes.txt is still
    // in it.
    EXPECT_EQ(NZynFile::ReplaceWithTempFile(Name(scene), &message), 1);
    EXPECT_EQ(ReadAll(scene), Bytes{2});
    EXPECT_FALSE(std::filesystem::exists(project + "/Project.txt"));
    EXPECT_EQ(ReadAll(project + "/notes.txt"), Bytes{5});
    EXPECT_EQ(std::string(message.Buffer()),
              "Failed at remove the older version of the file " + project + ". File will remain on disk");
}

TEST_F(NZynReplaceTest, AFailingRenameLeavesTheOriginalAndAnswers1) {
    WriteAll(scene, Bytes{1, 1});
    WriteAll(temp, Bytes{2});
    renameFails = true;
    NString message;
    // With a scene present, a failing rename gives the "Can't overwrite" text. Once the scene is
    // removed below, the same failure gives the longer text, which names both paths.
    EXPECT_EQ(NZynFile::ReplaceWithTempFile(Name(scene), &message), 1);
    EXPECT_EQ(std::string(message.Buffer()), "Can't overwrite " + scene + ". File is read-only.");
    EXPECT_EQ(ReadAll(scene), (Bytes{1, 1}));
    EXPECT_EQ(ReadAll(temp), Bytes{2});
    // The message is optional: with a null pointer the result is the same 1.
    EXPECT_EQ(NZynFile::ReplaceWithTempFile(Name(scene), nullptr), 1);

    // Without a scene file the failed rename is reported too.
    std::filesystem::remove(scene);
    EXPECT_EQ(NZynFile::ReplaceWithTempFile(Name(scene), &message), 1);
    EXPECT_EQ(std::string(message.Buffer()), "Failed at renaming the new saved " + temp + " file to " +
                                                 scene + "   Current saved file will be named " + temp);
    EXPECT_EQ(ReadAll(temp), Bytes{2});
    renameFails = false;
    // The temporary file has outlived each failed attempt, so the replacement can simply be called
    // again, without saving the scene anew, once rename works.
    EXPECT_EQ(NZynFile::ReplaceWithTempFile(Name(scene), &message), 0);
    EXPECT_EQ(ReadAll(scene), Bytes{2});
}

TEST_F(NZynReplaceTest, WithoutEitherFileNothingHappensButTheMessage) {
    NString message;
    // The flag is not set here. The rename fails by itself because the temporary file does not
    // exist, and this is reported like a refused rename without a scene.
    EXPECT_EQ(NZynFile::ReplaceWithTempFile(Name(scene), &message), 1);
    EXPECT_EQ(std::string(message.Buffer()), "Failed at renaming the new saved " + temp + " file to " +
                                                 scene + "   Current saved file will be named " + temp);
    // A scene without its temporary file stays.
    WriteAll(scene, Bytes{1});
    EXPECT_EQ(NZynFile::ReplaceWithTempFile(Name(scene), &message), 1);
    EXPECT_EQ(std::string(message.Buffer()), "Can't overwrite " + scene + ". File is read-only.");
    // The old scene must survive a replacement that has nothing to put in its place.
    EXPECT_EQ(ReadAll(scene), Bytes{1});
}

} // namespace
