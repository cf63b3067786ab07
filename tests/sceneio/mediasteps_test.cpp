// Tests of the media handler, the store's registration of extracted media and the media steps of the scene
// writers and reader: handlers by extension and in creation order, converted pixels never written over the
// user's file, restores that never replace a file they did not create, and nothing touched for media that
// were not extracted now.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/filebytes.h"
#include "common/filesizelimit.h"
#include "foundation/system.h"
#include "scene/objectmanager.h"
#include "sceneio/image.h"
#include "sceneio/iostart.h"
#include "sceneio/mediahandler.h"
#include "sceneio/mediasteps.h"
#include "sceneio/objectstore.h"
#include "sceneio/tiffimage.h"

using namespace zyn;

namespace {

namespace fs = std::filesystem;

// Shared between the tests and the callbacks below. Callbacks are registered as plain functions
// without a context argument, so what they should do and what they saw has to go through a global.
struct Calls {
    // One entry for a call of Converter or Refuser, with the mode and the path as received, such
    // as "0 /textures/WOOD.JPG". The order of entries is the order in which handlers were asked.
    std::vector<std::string> log;
    // Path the Converter puts in place of the one it was given; empty means it leaves the path
    // alone.
    std::string newPath;
    // When false, Converter accepts in prepare mode but supplies no pixels, which means the
    // original file is to be embedded.
    bool loadPixels = true;
    // What Converter returns: 0 says the request was handled, anything else passes it on.
    int answer = 0;
};
Calls calls;

void FillImage(NZynImage& image) {
    // 3 * 2 * 3 = 18 bytes with the values 0, 7, ... 119, all different, so swapped or shifted
    // pixels would show in a comparison. A failing ASSERT leaves just this helper, not the test
    // that called it.
    ASSERT_TRUE(image.Init(3, 2, true, NZynImage::PixelRGB, 3));
    for (int64_t i = 0; i < image.GetPixelByteCount(); ++i) {
        image.GetPixels()[i] = static_cast<uint8_t>(i * 7);
    }
}

int Converter(int mode, NString& path, NZynImage& image) {
    // Logged before the path may be replaced below, so the log shows what the handler was given
    // and not what it made of it.
    calls.log.push_back(std::to_string(mode) + " " + path.Buffer());
    if (mode == NZynMediaHandler::ModePrepare && calls.loadPixels) {
        FillImage(image);
        // Marks the pixels as the thing to embed in place of the file on disk.
        image.SetOriginalFormat(false);
        if (!calls.newPath.empty()) {
            path = calls.newPath.c_str();
        }
    }
    if (mode == NZynMediaHandler::ModeRestore && !calls.newPath.empty()) {
        path = calls.newPath.c_str();
        // Writes two bytes that are no image, so a test can tell the handler's own file from a
        // restored TIFF by its content.
        WriteAll(calls.newPath, Bytes{'o', 'k'});
    }
    return calls.answer;
}

int Refuser(int mode, NString& path, NZynImage&) {
    calls.log.push_back("refused " + std::to_string(mode) + " " + path.Buffer());
    return 1;
}

// Accepts the request but leaves path and image as they are and logs nothing.
int Other(int, NString&, NZynImage&) {
    return 0;
}

class MediaStepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartIoLayer();
        // The global outlives a single test, so its log and settings are reset here; otherwise a
        // test would see the calls of the one before.
        calls = Calls();
    }
    NZynMediaHandler* Handler() {
        NZynMediaHandler* handler = manager.CreateMediaHandler();
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_NE(handler, nullptr);
        return handler;
    }

    TempFolder folder;
    NZynObjectManager manager;
};

// ---- Media handler ----

TEST_F(MediaStepsTest, TheFirstRegistrationOfAnExtensionStaysAndLookupIgnoresCase) {
    // One callback is left out of three registrations: "JPG" is the same extension as "jpg" and
    // comes second, and a null callback is not registered at all.
    NZynMediaHandler* handler = Handler();
    handler->RegisterCallback(NString("jpg"), &Converter);
    handler->RegisterCallback(NString("JPG"), &Refuser);
    handler->RegisterCallback(NString("png"), nullptr);
    EXPECT_EQ(handler->GetCallbackCount(), 1);
    NZynImage image;
    NString path("/textures/WOOD.JPG");
    calls.loadPixels = false;
    EXPECT_TRUE(handler->Convert(0, path, image));
    // The single entry comes from Converter, so the refused second registration was not called
    // either.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"0 /textures/WOOD.JPG"}));
    NString other("/textures/wood.png");
    EXPECT_FALSE(handler->Convert(0, other, image));
    // A path without an extension matches no callback.
    NString none("/textures/wood");
    EXPECT_FALSE(handler->Convert(0, none, image));

    // A callback that answers other than 0 did not handle the request.
    calls.answer = 1;
    EXPECT_FALSE(handler->Convert(0, path, image));

    handler->RegisterCallback(NString("tif"), &Other);
    // Removal goes by function. Removing Refuser, which was never accepted, changes nothing, so
    // the callback for "tif" is the one left.
    handler->UnregisterCallback(&Converter);
    handler->UnregisterCallback(&Refuser);
    EXPECT_EQ(handler->GetCallbackCount(), 1);
    EXPECT_FALSE(handler->Convert(0, path, image));
}

// ---- The store's extraction ----

TEST_F(MediaStepsTest, TheStoreRegistersOnlyFilesItWroteNow) {
    std::string scene = folder.File("scene.zyn");
    {
        NZynFile writer;
        ASSERT_TRUE(writer.Create(NString(scene.c_str()), true, false, nullptr));
        const unsigned char content[] = {1, 2, 3, 4};
        // Stores the same four bytes twice, so the scene holds two references to one medium.
        for (int i = 0; i < 2; ++i) {
            writer.FieldWriteBegin("Content");
            writer.FieldWriteR(content, sizeof content);
            writer.FieldWriteEnd();
        }
        ASSERT_TRUE(writer.Close());
    }
    NZynObjectStore* store = NZynObjectStore::Create();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->Open(NString(scene.c_str()), false, true, nullptr));
    NTempFileTracker* tracker = GetTempFileTracker();
    ASSERT_NE(tracker, nullptr);
    EXPECT_TRUE(tracker->GetKeepFiles());
    // The tracker may already hold files from elsewhere, so the test compares with this count
    // instead of expecting an absolute number.
    int before = tracker->GetCount();

    std::vector<bool> writtenFlags;
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(store->FieldReadBegin("Content"));
        // The name goes in as the wanted file name and comes back as the file extracted, so it is
        // set anew for the second reference.
        NString name("tex.png");
        NString relative;
        bool written = false;
        ASSERT_TRUE(store->ExtractEmbeddedMedia(name, relative, nullptr, &written));
        store->FieldReadEnd();
        writtenFlags.push_back(written);
        names.push_back(name.Buffer());
    }
    // The second reference to the same medium gives the first file again, not written now.
    EXPECT_EQ(writtenFlags, (std::vector<bool>{true, false}));
    EXPECT_EQ(names[0], names[1]);
    // Two extractions add one entry: the file is registered when it is written, not when it is
    // referred to again.
    EXPECT_EQ(tracker->GetCount(), before + 1);
    store->Destroy();
}

// ---- Prepare ----

TEST_F(MediaStepsTest, ACallbackKeepingTheOriginalPathLeavesTheUsersFileAsItWas) {
    std::string user = folder.File("wood.png");
    const Bytes userBytes = {'P', 'N', 'G', 0, 1, 2, 3};
    WriteAll(user, userBytes);
    // With newPath empty, Converter supplies pixels but keeps the user's path. Writing the TIFF to
    // that path would destroy the user's PNG, so Prepare has to choose another one.
    Handler()->RegisterCallback(NString("png"), &Converter);

    NZynMediaPreparation preparation;
    NString path(user.c_str());
    NZynImage image;
    ASSERT_TRUE(preparation.Prepare(&manager, true, path, image));
    EXPECT_NE(std::string(path.Buffer()), user);
    EXPECT_EQ(fs::path(path.Buffer()).extension(), ".tif");
    EXPECT_FALSE(image.GetOriginalFormat());
    // The image remembers the user's file while the path now names the converted one, so the
    // original name is not lost.
    EXPECT_STREQ(image.GetFileName().Buffer(), user.c_str());
    EXPECT_EQ(ReadAll(user), userBytes);

    // The TIFF holds the pixels, compressed.
    NZynImage back;
    ASSERT_TRUE(ReadTiffImage(path, back, false));
    EXPECT_EQ(back.GetWidth(), 3);
    EXPECT_EQ(0, memcmp(back.GetPixels(), image.GetPixels(), size_t(image.GetPixelByteCount())));
    EXPECT_TRUE(IsCompressedTiff(path));

    // Called by hand here to remove the TIFF before the preparation goes out of scope; the user's
    // file must survive that too.
    preparation.RemoveConvertedFiles();
    EXPECT_FALSE(fs::exists(path.Buffer()));
    EXPECT_EQ(ReadAll(user), userBytes);
}

TEST_F(MediaStepsTest, ACallbackChoosingANewPathGetsTheTiffThereRemovedAfterTheWrite) {
    std::string user = folder.File("wood.png");
    WriteAll(user, Bytes{1, 2, 3});
    calls.newPath = folder.File("texfile.tif");
    Handler()->RegisterCallback(NString("png"), &Converter);
    NString path(user.c_str());
    {
        // Lives in a block of its own because its end is part of the test: the converted file
        // exists while the preparation does and is gone right after the block.
        NZynMediaPreparation preparation;
        NZynImage image;
        ASSERT_TRUE(preparation.Prepare(&manager, true, path, image));
        EXPECT_EQ(std::string(path.Buffer()), calls.newPath);
        EXPECT_TRUE(fs::exists(calls.newPath));
        EXPECT_EQ(preparation.GetConvertedCount(), 1);
    }
    EXPECT_FALSE(fs::exists(calls.newPath));
    EXPECT_EQ(ReadAll(user), (Bytes{1, 2, 3}));
}

TEST_F(MediaStepsTest, FilesEmbeddedAsTheyAreAndUnembeddedEntriesAreNotConverted) {
    std::string user = folder.File("wood.png");
    WriteAll(user, Bytes{1, 2, 3});
    NZynMediaHandler* first = Handler();
    NZynMediaHandler* second = Handler();
    first->RegisterCallback(NString("png"), &Refuser);
    second->RegisterCallback(NString("png"), &Converter);
    calls.loadPixels = false;

    NZynMediaPreparation preparation;
    NString path(user.c_str());
    NZynImage image;
    // Set to false beforehand so that the check for true below shows Prepare resetting the flag,
    // even for an entry that is not embedded.
    image.SetOriginalFormat(false);
    EXPECT_FALSE(preparation.Prepare(&manager, false, path, image));
    EXPECT_TRUE(calls.log.empty());
    EXPECT_TRUE(image.GetOriginalFormat());
    EXPECT_STREQ(image.GetFileName().Buffer(), user.c_str());

    // Handlers in creation order until one accepts; no pixels: the original is embedded.
    EXPECT_FALSE(preparation.Prepare(&manager, true, path, image));
    // The first handler created refuses, so the second is asked, with the same path and mode 0. It
    // accepts without pixels, and Prepare therefore answers false: nothing was converted.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"refused 0 " + user, "0 " + user}));
    EXPECT_EQ(std::string(path.Buffer()), user);
    EXPECT_TRUE(image.GetOriginalFormat());
    EXPECT_EQ(preparation.GetConvertedCount(), 0);
}

// ---- Restore ----

class RestoreTest : public MediaStepsTest {
protected:
    // An extracted TIFF under the given name.
    std::string Extracted(const std::string& name) {
        std::string file = folder.File(name);
        NZynImage image;
        FillImage(image);
        // The content is a compressed TIFF whatever the name says, so "x.png" here stands for
        // converted pixels kept under the name of the original.
        EXPECT_TRUE(WriteTiffImage(NString(file.c_str()), true, image));
        return file;
    }
};

TEST_F(RestoreTest, ARestoreBesideAnExistingTifKeepsIt) {
    std::string extracted = Extracted("x.png");
    std::string user = folder.File("x.tif");
    const Bytes userBytes = {'m', 'i', 'n', 'e'};
    WriteAll(user, userBytes);

    NString path(extracted.c_str());
    ASSERT_TRUE(RestoreExtractedMedia(&manager, path, NString("C:/art/x.png"), true));
    EXPECT_EQ(ReadAll(user), userBytes);
    EXPECT_FALSE(fs::exists(extracted));
    // The name x.tif is taken by the user's file, so the restored image goes into a subfolder "1"
    // and keeps its own name.
    EXPECT_EQ(std::string(path.Buffer()), folder.File("1/x.tif"));
    NZynImage back;
    ASSERT_TRUE(ReadTiffImage(path, back, false));
    EXPECT_EQ(back.GetHeight(), 2);
    EXPECT_FALSE(IsCompressedTiff(path));
}

// The uncompressed image does not fit on the disk: the extracted file and its path stay as they were, under
// a name of its own and under the ".tif" name it shares with the restored file.
TEST_F(RestoreTest, ARestoreThatDoesNotFitKeepsTheExtractedFile) {
    // The two names take different routes. From big.png the restored file gets a new name,
    // big.tif; from big.tif it has the extracted file's own name, so a failed write must not have
    // damaged that file already.
    for (const char* name : {"big.png", "big.tif"}) {
        SCOPED_TRACE(name);
        std::string extracted = folder.File(name);
        NZynImage image;
        ASSERT_TRUE(image.Init(256, 256, true, NZynImage::PixelRGB, 3));
        std::fill(image.GetPixels(), image.GetPixels() + image.GetPixelByteCount(), uint8_t{90});
        ASSERT_TRUE(WriteTiffImage(NString(extracted.c_str()), true, image));
        const Bytes before = ReadAll(extracted);
        // The uncompressed pixels are 256 * 256 * 3 = 196608 bytes. The extracted file is under
        // 16384, so the limit of 65536 below has room for it but not for the restored image.
        ASSERT_LT(before.size(), 16u * 1024);
        NString path(extracted.c_str());
        {
            FileSizeLimit disk(64 * 1024);
            EXPECT_FALSE(RestoreExtractedMedia(&manager, path, NString("C:/art/big.png"), true));
        }
        EXPECT_EQ(std::string(path.Buffer()), extracted);
        EXPECT_EQ(ReadAll(extracted), before);
        size_t files = 0;
        // Searches subfolders as well, since a restore may place its file in one. A count of 1
        // means the extracted file is there and no partial output was left behind.
        for (const auto& entry : fs::recursive_directory_iterator(folder.path)) {
            files += entry.is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(files, 1u);
        // Empties the folder for the second name; the count of 1 would fail with this file still
        // there.
        fs::remove(extracted);
    }
}

// A caller may refuse images that decode to more than it wants to hold: one byte under the image's pixel
// bytes nothing is read or touched; at the cap the restore happens.
TEST_F(RestoreTest, ACallerMayLowerThePixelCap) {
    NZynImage image;
    ASSERT_TRUE(image.Init(512, 512, true, NZynImage::PixelRGB, 3));
    std::fill(image.GetPixels(), image.GetPixels() + image.GetPixelByteCount(), uint8_t{7});
    const int64_t pixelBytes = image.GetPixelByteCount();
    ASSERT_EQ(pixelBytes, 512 * 512 * 3);
    std::string extracted = folder.File("flat.png");
    ASSERT_TRUE(WriteTiffImage(NString(extracted.c_str()), true, image));
    const Bytes before = ReadAll(extracted);
    // The file is less than a tenth of the 786432 bytes it decodes to, so the refusal at 786431
    // can come just from the decoded size, not from the size on disk.
    ASSERT_LT(int64_t(before.size()) * 10, pixelBytes);

    NString path(extracted.c_str());
    EXPECT_FALSE(RestoreExtractedMedia(&manager, path, NString("flat.png"), true, pixelBytes - 1));
    EXPECT_EQ(std::string(path.Buffer()), extracted);
    EXPECT_EQ(ReadAll(extracted), before);
    EXPECT_FALSE(fs::exists(folder.File("flat.tif")));

    // Uses the same path again, which works because the refused call changed neither the path nor
    // the file.
    ASSERT_TRUE(RestoreExtractedMedia(&manager, path, NString("flat.png"), true, pixelBytes));
    EXPECT_EQ(std::string(path.Buffer()), folder.File("flat.tif"));
    EXPECT_FALSE(fs::exists(extracted));
}

TEST_F(RestoreTest, AnExtractedTifIsRewrittenUnderItsOwnName) {
    std::string extracted = Extracted("y.tif");
    NString path(extracted.c_str());
    // Here the extracted file already ends in ".tif", so no second file is needed: the path stays
    // the same and its content is replaced by the uncompressed image.
    ASSERT_TRUE(RestoreExtractedMedia(&manager, path, NString("y.bmp"), true));
    EXPECT_EQ(std::string(path.Buffer()), extracted);
    EXPECT_FALSE(IsCompressedTiff(path));
}

TEST_F(RestoreTest, ASecondReferenceTouchesNoFile) {
    std::string extracted = Extracted("x.png");
    const Bytes before = ReadAll(extracted);
    // Registered to show that it is not called: for a medium not extracted now, the restore stops
    // before it asks a handler.
    Handler()->RegisterCallback(NString("tif"), &Converter);
    NString path(extracted.c_str());
    // The last argument false says the file was not written by this extraction. An earlier
    // reference may have dealt with it, so the answer is false and the path stays.
    EXPECT_FALSE(RestoreExtractedMedia(&manager, path, NString("x.png"), false));
    EXPECT_EQ(std::string(path.Buffer()), extracted);
    EXPECT_EQ(ReadAll(extracted), before);
    EXPECT_FALSE(fs::exists(folder.File("x.tif")));
    EXPECT_TRUE(calls.log.empty());
}

TEST_F(RestoreTest, AFileThatIsNoTiffIsKept) {
    std::string extracted = folder.File("x.png");
    // Three bytes that cannot be read as a TIFF, as with a medium embedded in its original format.
    // The restore answers false and keeps the file under its name.
    WriteAll(extracted, Bytes{'n', 'o', 't'});
    NString path(extracted.c_str());
    EXPECT_FALSE(RestoreExtractedMedia(&manager, path, NString("x.png"), true));
    EXPECT_EQ(ReadAll(extracted), (Bytes{'n', 'o', 't'}));
    EXPECT_FALSE(fs::exists(folder.File("x.tif")));
}

TEST_F(RestoreTest, HandlersRestoreInMode1AndMayNameTheirOwnFile) {
    std::string extracted = Extracted("x.png");
    NZynMediaHandler* first = Handler();
    NZynMediaHandler* second = Handler();
    // Registered for "tif" although the extracted file is x.png, because handlers are given the
    // restored file, as the paths in the log show.
    first->RegisterCallback(NString("tif"), &Refuser);
    second->RegisterCallback(NString("tif"), &Converter);
    // The handler writes its file under the very name of the extracted one. The final check for
    // its two bytes shows that removing the extracted file does not take the handler's result with
    // it.
    calls.newPath = folder.File("x.png");
    NString path(extracted.c_str());
    ASSERT_TRUE(RestoreExtractedMedia(&manager, path, NString("x.png"), true));
    std::string tif = folder.File("x.tif");
    EXPECT_EQ(calls.log, (std::vector<std::string>{"refused 1 " + tif, "1 " + tif}));
    EXPECT_EQ(std::string(path.Buffer()), calls.newPath);
    EXPECT_EQ(ReadAll(calls.newPath), (Bytes{'o', 'k'}));
}

TEST_F(RestoreTest, AHandlerThatAcceptsWithoutWritingStillLeavesTheImage) {
    std::string extracted = Extracted("x.png");
    // Other answers 0 without writing a file or changing the path, so the restored TIFF must still
    // be there and be the one the path names.
    Handler()->RegisterCallback(NString("tif"), &Other);
    NString path(extracted.c_str());
    ASSERT_TRUE(RestoreExtractedMedia(&manager, path, NString("x.png"), true));
    NZynImage back;
    EXPECT_TRUE(ReadTiffImage(path, back, false));
}

} // namespace
