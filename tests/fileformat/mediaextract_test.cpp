// Tests of the extraction of embedded media: files newly created in the scene's media folder under the
// file-name part of their stored name, numbered folders for taken names, and nothing else on disk written,
// read in their place or deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/filebytes.h"
#include "common/zynimages.h"
#include "fileformat/zynfile.h"

using namespace zyn;

namespace {

namespace fs = std::filesystem;

// Runs ExtractEmbeddedMedia over scenes that the tests write themselves and then looks at the
// disk. Content makes bytes that differ by seed, the fixture stores one record for each content
// and reopens the scene for reading, and Extract takes the next record and passes back the
// resulting name, the relative name and the written flag. Records are taken in file order, so the
// first call of Extract gets the first content, the second call the second. The two tests at the
// end open images in memory instead, where no scene path exists.
Bytes Content(char seed, size_t size = 100) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(seed + i);
    }
    return bytes;
}

class NZynMediaExtractTest : public ::testing::Test {
protected:
    // A binary scene file with one "Content" record for each content, each holding it as a raw value.
    void WriteScene(const std::vector<Bytes>& contents) {
        NZynFile writer;
        ASSERT_TRUE(writer.Create(NString(scene.c_str()), true, false, nullptr));
        const unsigned char none = 0;
        for (const Bytes& content : contents) {
            writer.FieldWriteBegin("Content");
            // An empty vector may give a null data pointer, so the address of a real byte is
            // passed with size 0 and the record still gets its raw value, an empty one.
            writer.FieldWriteR(content.empty() ? &none : content.data(), content.size());
            writer.FieldWriteEnd();
        }
        // The writer has to close before the member opens the same path, as only then is the scene
        // complete. A failing ASSERT here leaves this helper only; the calling test goes on.
        ASSERT_TRUE(writer.Close());
        ASSERT_TRUE(file.Open(NString(scene.c_str()), false, true, nullptr));
    }
    // Extracts the next "Content" record under the stored name.
    bool Extract(const std::string& stored, std::string& target, bool& written, const char* into = "") {
        EXPECT_TRUE(file.FieldReadBegin("Content"));
        // The name goes in as the stored name and comes out as the path of the extracted file. The
        // relative name starts as a marker text, so a test can tell that a refused extraction did
        // not touch it.
        NString name(stored.c_str());
        NString relative("unchanged");
        bool result = file.ExtractEmbeddedMedia(name, relative, into, &written);
        file.FieldReadEnd();
        target = name.Buffer();
        relativeName = relative.Buffer();
        return result;
    }

    // Declared first because the two paths below are built from it: members are initialised in
    // this order and destroyed in reverse, so the open file goes before its folder does.
    TempFolder folder;
    std::string scene = folder.File("scene.zyn");
    std::string media = folder.File("scene.zym");
    NZynFile file;
    std::string relativeName;
};

// Only a letter and ':' at the start of a path make a drive; a ':' inside a file name is part of the name.
TEST_F(NZynMediaExtractTest, AColonInsideAMediaNameIsNoDrive) {
    WriteScene({Content('a'), Content('b')});
    std::string target;
    bool written = false;
    // The closest case to a drive: a letter and a colon stand at the very start, but with no slash
    // after them the whole text is kept as the file name.
    ASSERT_TRUE(Extract("a:b.tif", target, written));
    EXPECT_EQ(target, media + "/a:b.tif");
    EXPECT_EQ(relativeName, "scene.zym/a:b.tif");
    ASSERT_TRUE(Extract("textures/x:y:z.tif", target, written));
    EXPECT_EQ(target, media + "/x:y:z.tif");
    EXPECT_EQ(relativeName, "scene.zym/x:y:z.tif");
    EXPECT_EQ(std::string(file.GetRelativeFilePath("C:/textures/t.tif").Buffer()), "C:/textures/t.tif");
}

TEST_F(NZynMediaExtractTest, MediaGoBesideTheSceneOnceAFile) {
    WriteScene({Content('a'), Content('b')});
    std::string target;
    bool written = false;
    ASSERT_TRUE(Extract("C:\\textures\\Tex.tif", target, written));
    EXPECT_TRUE(written);
    EXPECT_EQ(target, media + "/Tex.tif");
    EXPECT_EQ(relativeName, "scene.zym/Tex.tif");
    EXPECT_EQ(ReadAll(target), Content('a'));
    EXPECT_TRUE(file.HasExtractedMedia());
    // The same stored name (in any letter case) gives the file written before.
    WriteAll(target, Content('z'));
    ASSERT_TRUE(Extract("c:\\TEXTURES\\tex.tif", target, written));
    // The second record holds other bytes than the first, and the file on disk was changed in
    // between. Finding 'z' there shows that neither content was written again.
    EXPECT_FALSE(written);
    EXPECT_EQ(target, media + "/Tex.tif");
    EXPECT_EQ(ReadAll(target), Content('z'));
}

TEST_F(NZynMediaExtractTest, StoredNamesKeepOnlyTheirFileNamePart) {
    // Parent steps, an absolute path, a drive, subfolders and backslashes. The last parts all
    // differ, so none is taken and each file must lie directly in the media folder, with no
    // numbered folder between.
    const std::vector<std::string> stored = {"../../escape.tif", "/tmp/absolute.tif", "D:\\dir\\drive.tif",
                                             "sub/dir/nested.tif", "..\\..\\back.tif"};
    std::vector<Bytes> contents;
    for (size_t i = 0; i < stored.size(); ++i) {
        contents.push_back(Content(static_cast<char>('a' + i)));
    }
    WriteScene(contents);
    for (size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(stored[i]);
        std::string target;
        bool written = false;
        ASSERT_TRUE(Extract(stored[i], target, written));
        EXPECT_TRUE(written);
        EXPECT_EQ(fs::path(target).parent_path(), fs::path(media));
        EXPECT_EQ(ReadAll(target), contents[i]);
    }
    // Joined to the media folder as it stands, "../../escape.tif" would land here, beside the
    // temporary folder.
    EXPECT_FALSE(fs::exists(fs::path(folder.path).parent_path() / "escape.tif"));
    EXPECT_FALSE(fs::exists(fs::path(folder.path).parent_path() / "back.tif"));
    EXPECT_FALSE(fs::exists(folder.File("escape.tif")));
    EXPECT_FALSE(fs::exists(folder.File("sub")));
}

TEST_F(NZynMediaExtractTest, NamesThatAreNoFileNameAreRefused) {
    WriteScene({Content('a'), Content('b'), Content('c')});
    // After the last slash these leave "..", ".." again and nothing, none of which can name a
    // file.
    for (const char* stored : {"..", "dir/..", "dir/"}) {
        SCOPED_TRACE(stored);
        std::string target;
        // Starts as true, so the false expected below must come from the call.
        bool written = true;
        EXPECT_FALSE(Extract(stored, target, written));
        EXPECT_FALSE(written);
        EXPECT_EQ(target, stored);
        EXPECT_EQ(relativeName, "unchanged");
    }
    EXPECT_FALSE(fs::exists(media));
}

TEST_F(NZynMediaExtractTest, TakenNamesGetANumberedFolderAndTheirFilesAreKept) {
    WriteScene({Content('a'), Content('b'), Content('c')});
    fs::create_directory(media);
    fs::path outside = fs::path(folder.path) / "outside";
    fs::create_directory(outside);
    WriteAll(media + "/old.tif", Content('o'));
    WriteAll((outside / "linked.tif").string(), Content('l'));
    fs::create_symlink(outside / "linked.tif", media + "/linked.tif");
    std::string target;
    bool written = false;
    ASSERT_TRUE(Extract("old.tif", target, written));
    EXPECT_EQ(target, media + "/1/old.tif");
    EXPECT_EQ(ReadAll(target), Content('a'));
    EXPECT_EQ(ReadAll(media + "/old.tif"), Content('o'));
    // A link in the way is neither followed nor replaced.
    ASSERT_TRUE(Extract("linked.tif", target, written));
    // Folder 1 was made for old.tif and is used again, as it holds no linked.tif yet.
    EXPECT_EQ(target, media + "/1/linked.tif");
    EXPECT_EQ(ReadAll((outside / "linked.tif").string()), Content('l'));
    EXPECT_TRUE(fs::is_symlink(media + "/linked.tif"));
    // A numbered folder that is a link elsewhere is passed over.
    fs::create_directory_symlink(outside, media + "/2");
    WriteAll(media + "/1/third.tif", Content('t'));
    WriteAll(media + "/third.tif", Content('t'));
    // The places are passed in turn: third.tif in the media folder is taken, the one in folder 1
    // too, folder 2 is a link, so folder 3 is the first that will do.
    ASSERT_TRUE(Extract("third.tif", target, written));
    EXPECT_EQ(target, media + "/3/third.tif");
    EXPECT_FALSE(fs::exists(outside / "third.tif"));
}

TEST_F(NZynMediaExtractTest, NothingIsWrittenOrUsedWhenExtractionFails) {
    WriteScene({Bytes(), Content('a')});
    std::string target;
    bool written = true;
    // An empty value makes no file.
    EXPECT_FALSE(Extract("empty.tif", target, written));
    EXPECT_FALSE(written);
    EXPECT_FALSE(fs::exists(media + "/empty.tif"));
    // A media folder that cannot be made: nothing else is used, and no code is left behind.
    WriteAll(media, Content('m'));
    WriteAll(folder.File("present.tif"), Content('p'));
    // The stored name is the full path of a file that exists. Falling back to that file would look
    // like success, so the name must stay as it was and the result be false.
    EXPECT_FALSE(Extract(folder.File("present.tif"), target, written));
    EXPECT_EQ(target, folder.File("present.tif"));
    EXPECT_EQ(file.GetLastErrorID(), -1);
    EXPECT_EQ(ReadAll(folder.File("present.tif")), Content('p'));
    EXPECT_EQ(ReadAll(media), Content('m'));
}

TEST_F(NZynMediaExtractTest, AGivenFolderIsUsedAndMade) {
    WriteScene({Content('a')});
    std::string into = folder.File("given/place");
    std::string target;
    bool written = false;
    // Only the parent is made here; the last folder, "place", is left for the extraction to make.
    ASSERT_TRUE(fs::create_directory(folder.File("given")));
    ASSERT_TRUE(Extract("tex.tif", target, written, into.c_str()));
    EXPECT_EQ(target, into + "/tex.tif");
    EXPECT_EQ(ReadAll(target), Content('a'));
    EXPECT_FALSE(fs::exists(media));
}

TEST(NZynMediaExtractMemoryTest, MediaOfAMemoryImageGoToAPrivateFolder) {
    Bytes content = Content('q');
    Bytes image = BinaryImage([&content](NZynFile& writer) {
        writer.FieldWriteBegin("Content");
        writer.FieldWriteR(content.data(), content.size());
        writer.FieldWriteEnd();
    });
    NZynFile file;
    ASSERT_TRUE(file.OpenMemory(image.data(), static_cast<int64_t>(image.size()), false, true, nullptr));
    ASSERT_TRUE(file.FieldReadBegin("Content"));
    NString name("tex.tif");
    NString relative;
    bool written = false;
    ASSERT_TRUE(file.ExtractEmbeddedMedia(name, relative, nullptr, &written));
    EXPECT_TRUE(written);
    fs::path target(name.Buffer());
    EXPECT_EQ(ReadAll(target.string()), content);
    EXPECT_EQ(target.filename(), "tex.tif");
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // folder name begins with the prefix.
    EXPECT_EQ(target.parent_path().filename().string().rfind("zynmedia.", 0), 0u);
    // With no scene folder to be relative to, the relative name is the full path.
    EXPECT_EQ(std::string(relative.Buffer()), target.string());
    // The private folder lies outside any TempFolder, so the test has to remove it.
    fs::remove_all(target.parent_path());
}

TEST(NZynMediaExtractMemoryTest, AsciiFilesHoldNoMedia) {
    std::string text = "; ZYN 6.0.0 project file\nContent: \n";
    NZynFile file;
    ASSERT_TRUE(file.OpenMemory(text.data(), static_cast<int64_t>(text.size()), false, true, nullptr));
    // The record is there and can be entered, so the refusal below comes from the extraction, not
    // from a missing field.
    ASSERT_TRUE(file.FieldReadBegin("Content"));
    NString name("tex.tif");
    NString relative;
    EXPECT_FALSE(file.ExtractEmbeddedMedia(name, relative, nullptr, nullptr));
    EXPECT_STREQ(name, "tex.tif");
}

} // namespace
