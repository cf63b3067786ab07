// Tests of the image hand-over: registration with the media handler, embedding through the host's image
// list and restoring through its savers, run through the media steps the scene writer and reader use.
#include "hostfixture.h"

#include "foundation/directory.h"
#include "foundation/file.h"
#include "foundation/nstring.h"
#include "plugin/imageconversion.h"
#include "plugin/lwsdkmanager.h"
#include "sceneio/image.h"
#include "sceneio/mediahandler.h"
#include "sceneio/mediasteps.h"
#include "sceneio/tiffimage.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zyn;
using hosttest::CurrentHost;
using hosttest::Service;

namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that files compare byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ImageHandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zyn_handover_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        ImageConversionCallbacks::SetConvertAll(false);
        ImageConversionCallbacks::Register(manager.get(), StandInHost::GetGlobalFunc());
    }
    void TearDown() override {
        ImageConversionCallbacks::SetConvertAll(false);
        fs::remove_all(folder);
    }

    // A 3 x 2 picture of known bytes, written as a TIFF (compressed or not) under any name.
    std::string writePicture(const std::string& name, int channels, bool compress = false) {
        NZynImage picture;
        EXPECT_TRUE(picture.Init(3, 2, true, NZynImage::PixelRGB, int8_t(channels)));
        // Byte i is i * 11 + 3, cut to eight bits. Three channels give 18 bytes from 3 to 190;
        // four give 24, and the last, 23 * 11 + 3 = 256, wraps to 0. expectPicture uses the same
        // formula, so the two have to change together.
        for (int i = 0; i < 3 * 2 * channels; ++i) {
            picture.GetPixels()[i] = uint8_t(i * 11 + 3);
        }
        std::string path = folder + "/" + name;
        EXPECT_TRUE(WriteTiffImage(NString(path.c_str()), compress, picture));
        return path;
    }
    // The sizes are asserted before the loop so that a wrong size cannot send it past the end of
    // the pixels. A failed ASSERT leaves only this function; the calling test goes on.
    static void expectPicture(const NZynImage& image, int channels) {
        ASSERT_EQ(image.GetWidth(), 3);
        ASSERT_EQ(image.GetHeight(), 2);
        ASSERT_EQ(image.GetChannelCount(), channels);
        ASSERT_NE(image.GetPixels(), nullptr);
        for (int i = 0; i < 3 * 2 * channels; ++i) {
            EXPECT_EQ(image.GetPixels()[i], uint8_t(i * 11 + 3)) << i;
        }
    }

    CurrentHost host;
    std::unique_ptr<LwSdkManager> manager{LwSdkManager::Create()};
    std::string folder;
};

TEST_F(ImageHandOverTest, RegistersEveryExtensionWithItsCallback) {
    ASSERT_EQ(manager->GetMediaHandlerCount(), 1);
    // tif, jpg and rgb are both saver extensions and fixed ones, yet they count once: two TIFF
    // names, seven of the host (jpg, jpe, jpeg, jfif, rgb, rgba, sgi) and only png added by the
    // savers make 10.
    const std::vector<NString>& savers = ImageConversionCallbacks::GetSaverExtensions();
    ASSERT_EQ(savers.size(), 4u);
    EXPECT_STREQ(savers[0], "tif");
    EXPECT_STREQ(savers[1], "jpg");
    EXPECT_STREQ(savers[2], "rgb");
    EXPECT_STREQ(savers[3], "png");
    // tif, tiff; seven pictures of the host; png from the savers.
    EXPECT_EQ(manager->GetMediaHandler(0)->GetCallbackCount(), 10);

    struct Case {
        const char* extension;
        NZynImageConversionCallback callback;
    };
    const Case cases[] = {{"tif", ImageConversionCallbacks::ConvertTiff},
                          {"TIFF", ImageConversionCallbacks::ConvertTiff},
                          {"jpg", ImageConversionCallbacks::ConvertThroughHost},
                          {"jpe", ImageConversionCallbacks::ConvertThroughHost},
                          {"jpeg", ImageConversionCallbacks::ConvertThroughHost},
                          {"jfif", ImageConversionCallbacks::ConvertThroughHost},
                          {"rgb", ImageConversionCallbacks::ConvertThroughHost},
                          {"rgba", ImageConversionCallbacks::ConvertThroughHost},
                          {"sgi", ImageConversionCallbacks::ConvertThroughHost},
                          {"png", ImageConversionCallbacks::ConvertThroughHost}};
    // Which callback answers shows in mode 1 for an image without pixels that is not original: the TIFF
    // callback accepts it, the host callback cannot write it.
    for (const Case& c : cases) {
        // The path chooses the callback by its extension, in either case of letters, while the
        // name set on the image tells that callback what the original was.
        NString given((folder + "/p." + c.extension).c_str());
        NZynImage image;
        image.Init(2, 2, false, NZynImage::PixelRGB, 3);
        image.SetFileName(NString("/maps/original.tif"));
        image.SetOriginalFormat(false);
        const bool accepted = manager->GetMediaHandler(0)->Convert(1, given, image);
        EXPECT_EQ(accepted, c.callback == ImageConversionCallbacks::ConvertTiff) << c.extension;
    }
    NString bmp((folder + "/p.bmp").c_str());
    NZynImage image;
    EXPECT_FALSE(manager->GetMediaHandler(0)->Convert(0, bmp, image));
}

// Two levels of nothing: without a manager or without the host's function no media handler is
// added, while a host that lacks one of the two image services gets a handler with no callbacks in
// it.
TEST_F(ImageHandOverTest, NothingWithoutManagerOrServices) {
    ImageConversionCallbacks::Register(nullptr, StandInHost::GetGlobalFunc());
    std::unique_ptr<LwSdkManager> other(LwSdkManager::Create());
    ImageConversionCallbacks::Register(other.get(), nullptr);
    EXPECT_EQ(other->GetMediaHandlerCount(), 0);

    for (const char* service : {LwImageUtilityName, LwImageListName}) {
        CurrentHost withheld;
        withheld.WithholdService(service);
        std::unique_ptr<LwSdkManager> bare(LwSdkManager::Create());
        ImageConversionCallbacks::Register(bare.get(), StandInHost::GetGlobalFunc());
        ASSERT_EQ(bare->GetMediaHandlerCount(), 1) << service;
        EXPECT_EQ(bare->GetMediaHandler(0)->GetCallbackCount(), 0) << service;
    }
    // The hosts of the loop took the fixture's place, so it is made current again.
    host.MakeCurrent();
}

// Prepare answers false when the original file is to be embedded. The path then stays as it was
// and the image carries no pixels, only the mark that it is in its original format.
TEST_F(ImageHandOverTest, AJpegIsEmbeddedAsItIsWithTheSwitchOff) {
    std::string path = writePicture("wood.jpg", 3);
    NString given(path.c_str());
    NZynImage image;
    NZynMediaPreparation preparation;
    EXPECT_FALSE(preparation.Prepare(manager.get(), true, given, image));
    EXPECT_STREQ(given, path.c_str());
    EXPECT_TRUE(image.GetOriginalFormat());
    EXPECT_EQ(image.GetPixels(), nullptr);
    EXPECT_EQ(Service<LwImageList>(LwImageListName)->first(), LwImageNone);
}

// Runs the writer's whole round: the host loads the picture, its pixels go into the image and a
// temporary TIFF, and Prepare answers true with the path changed to that file. Three and four
// channels cover pictures without and with alpha.
TEST_F(ImageHandOverTest, ConvertingEverythingHandsThePixelsOverInATemporaryTiff) {
    ImageConversionCallbacks::SetConvertAll(true);
    for (int channels : {3, 4}) {
        std::string path = writePicture("wood.jpg", channels);
        const std::string before = fileText(path);
        NString given(path.c_str());
        NZynImage image;
        NZynMediaPreparation preparation;
        ASSERT_TRUE(preparation.Prepare(manager.get(), true, given, image));
        expectPicture(image, channels);
        EXPECT_FALSE(image.GetOriginalFormat());
        // The image keeps the original's path although given now names the temporary file; in mode
        // 1 the callbacks read the original's format from this name.
        EXPECT_STREQ(image.GetFileName(), path.c_str());
        // A new file of our own in the temporary folder, holding the pixels; the original is untouched.
        char temp[512];
        ASSERT_GT(GetTempDirectory(sizeof temp, temp), 0);
        const std::string converted = given.Buffer();
        EXPECT_EQ(converted.rfind(std::string(temp) + "texfile", 0), 0u) << converted;
        EXPECT_EQ(converted.substr(converted.size() - 4), ".tif");
        NZynImage back;
        ASSERT_TRUE(ReadTiffImage(given, back, false));
        expectPicture(back, channels);
        EXPECT_EQ(fileText(path), before);
        // The image the conversion loaded is gone from the host again.
        EXPECT_EQ(Service<LwImageList>(LwImageListName)->first(), LwImageNone);
        // The temporary file lives until this call, so the call has to come after the file has
        // been read for embedding.
        preparation.RemoveConvertedFiles();
        EXPECT_FALSE(fs::exists(converted));
    }
}

// A picture the host already holds is used as it is held. The conversion must not clear it
// afterwards, since it may only clear what it loaded itself.
TEST_F(ImageHandOverTest, AnImageTheHostHoldsIsUsedAndStaysLoaded) {
    std::string path = writePicture("held.jpg", 3);
    const LwImageList* images = Service<LwImageList>(LwImageListName);
    LwImageId held = images->load(path.c_str());
    ASSERT_NE(held, LwImageNone);
    // The file changes on disk; the host's copy is what is handed over.
    writePicture("other.tif", 3);
    // The file is replaced and then overwritten with plain text, so pixels that match can only
    // have come from the host's copy.
    fs::rename(folder + "/other.tif", path);
    std::ofstream(path, std::ios::trunc) << "not a picture any more";
    ImageConversionCallbacks::SetConvertAll(true);
    NString given(path.c_str());
    NZynImage image;
    EXPECT_EQ(ImageConversionCallbacks::ConvertThroughHost(0, given, image), 0);
    expectPicture(image, 3);
    EXPECT_EQ(images->first(), held);
    // No NZynMediaPreparation kept track of the temporary TIFF, so the test deletes it itself;
    // given no longer names the held picture.
    RemoveFile(given);
}

TEST_F(ImageHandOverTest, AFileTheHostCannotLoadIsEmbeddedAsItIs) {
    ImageConversionCallbacks::SetConvertAll(true);
    const std::string path = folder + "/broken.jpg";
    // The space after the second escape matters: a hex digit standing there would be read as part
    // of the escape.
    std::ofstream(path, std::ios::binary) << "\xFF\xD8 not loadable";
    NString given(path.c_str());
    NZynImage image;
    NZynMediaPreparation preparation;
    EXPECT_FALSE(preparation.Prepare(manager.get(), true, given, image));
    EXPECT_STREQ(given, path.c_str());
    EXPECT_TRUE(image.GetOriginalFormat());
    EXPECT_EQ(preparation.GetConvertedCount(), 0);
    // The callback itself answers "not done".
    EXPECT_EQ(ImageConversionCallbacks::ConvertThroughHost(0, given, image), 1);
    EXPECT_TRUE(image.GetOriginalFormat());
}

// Covers all eight combinations of switch, compression and callback in mode 0. Both outcomes
// answer 0; what tells them apart is the original-format mark, the pixels and the path.
TEST_F(ImageHandOverTest, ModeZeroDecisionsOfBothCallbacks) {
    struct Case {
        bool convertAll;
        bool compressed;
        bool throughHost;
        bool keptAsIs;
    };
    // With the switch off every TIFF is kept. With it on ConvertTiff converts both kinds, while
    // ConvertThroughHost converts only the uncompressed one and keeps a compressed TIFF as it is.
    const Case cases[] = {
        {false, false, false, true}, {false, true, false, true}, {true, false, false, false},
        {true, true, false, false},  {false, false, true, true}, {false, true, true, true},
        {true, false, true, false},  {true, true, true, true},
    };
    for (const Case& c : cases) {
        ImageConversionCallbacks::SetConvertAll(c.convertAll);
        std::string path = writePicture("map.tif", 3, c.compressed);
        NString given(path.c_str());
        NZynImage image;
        // The image starts with other pixels and a 5 x 5 size, so leftovers would show: a kept
        // file must end with no pixels and 4 channels instead of 3, a converted one with the 3 x 2
        // picture.
        image.Init(5, 5, true, NZynImage::PixelRGB, 3);
        const int answer = c.throughHost ? ImageConversionCallbacks::ConvertThroughHost(0, given, image)
                                         : ImageConversionCallbacks::ConvertTiff(0, given, image);
        SCOPED_TRACE(testing::Message() << c.convertAll << c.compressed << c.throughHost);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(image.GetOriginalFormat(), c.keptAsIs);
        EXPECT_STREQ(image.GetFileName(), path.c_str());
        if (c.keptAsIs) {
            EXPECT_EQ(image.GetPixels(), nullptr);
            EXPECT_EQ(image.GetChannelCount(), 4);
            EXPECT_STREQ(given, path.c_str());
        } else {
            expectPicture(image, 3);
            EXPECT_STRNE(given, path.c_str());
            RemoveFile(given);
        }
    }
}

// The reader's restoring step over a TIFF extracted from a file whose medium was originalName.
struct Restored {
    bool done = false;
    std::string path;
};

class ImageRestoreTest : public ImageHandOverTest {
protected:
    // Writes the extracted TIFF, then runs the restoring step, which changes the path string to
    // the name of the restored file; the result is read from that string afterwards.
    Restored restore(const std::string& originalName) {
        NZynImage picture;
        EXPECT_TRUE(picture.Init(3, 2, true, NZynImage::PixelRGB, 3));
        for (int i = 0; i < 18; ++i) {
            picture.GetPixels()[i] = uint8_t(i * 11 + 3);
        }
        fs::create_directories(folder + "/media");
        // The writer embedded the pixels under the name of its temporary TIFF.
        extracted = folder + "/media/texfile0001.tif";
        EXPECT_TRUE(WriteTiffImage(NString(extracted.c_str()), true, picture));
        NString path(extracted.c_str());
        Restored result;
        result.done = RestoreExtractedMedia(manager.get(), path, NString(originalName.c_str()), true);
        result.path = path.Buffer();
        return result;
    }
    void expectTiffPicture(const std::string& path) {
        NZynImage back;
        ASSERT_TRUE(ReadTiffImage(NString(path.c_str()), back, false)) << path;
        expectPicture(back, 3);
    }

    std::string extracted;
};

// The saver is found by format while the file name comes from the original, so .jpeg is kept
// although the saver's own extension is jpg.
TEST_F(ImageRestoreTest, WoodJpegIsSavedBackWithTheJpgSaver) {
    Restored r = restore("/maps/wood.jpeg");
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.path, folder + "/media/wood.jpeg");
    // The stand-in's savers write TIFF content under any name.
    expectTiffPicture(r.path);
    EXPECT_FALSE(fs::exists(folder + "/media/wood.tif"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/media"), fs::directory_iterator()), 1);
    EXPECT_EQ(Service<LwImageList>(LwImageListName)->first(), LwImageNone);
}

TEST_F(ImageRestoreTest, AnExistingFileIsNeverReplaced) {
    fs::create_directories(folder + "/media");
    // The extracted file takes another name here, so that the saved name is taken by a file of the user.
    const std::string mine = folder + "/media/wood.jpeg";
    std::ofstream(mine, std::ios::binary) << "the user's own picture";
    NZynImage picture;
    ASSERT_TRUE(picture.Init(3, 2, true, NZynImage::PixelRGB, 3));
    for (int i = 0; i < 18; ++i) {
        picture.GetPixels()[i] = uint8_t(i * 11 + 3);
    }
    const std::string given = folder + "/media/texture7.tif";
    ASSERT_TRUE(WriteTiffImage(NString(given.c_str()), false, picture));
    NString path(given.c_str());
    EXPECT_EQ(ImageConversionCallbacks::ConvertThroughHost(1, path, picture), 1);
    EXPECT_STREQ(path, given.c_str());
    EXPECT_EQ(fileText(mine), "the user's own picture");
    expectTiffPicture(given);
}

// A picture that no saver can take is still restored: the answer stays true and the extracted TIFF
// keeps its own name. Where a saver does take it, the original's name is used in its own spelling,
// and SGI and JFIF match regardless of case.
TEST_F(ImageRestoreTest, WhatTheSaversCannotTakeStaysATiff) {
    struct Case {
        const char* original;
        const char* restored;
        bool failSave;
    };
    const Case cases[] = {
        {"/maps/wood.tiff", "texfile0001.tif", false}, // a TIFF original needs no saver
        {"/maps/wood.bmp", "texfile0001.tif", false},  // no saver of that extension
        {"/maps/wood.jpg", "texfile0001.tif", true},   // the saver fails
        {"/maps/wood.SGI", "wood.SGI", false},   // sgi saved by the rgb saver, under the original's name
        {"/maps/wood.JFIF", "wood.JFIF", false}, // jfif by the jpg saver
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.original);
        host.FailCall(HostCall::ImageSave, c.failSave);
        Restored r = restore(c.original);
        ASSERT_TRUE(r.done);
        EXPECT_EQ(r.path, folder + "/media/" + c.restored);
        // Also after a failed save only one file may be there, with no half-written wood.jpg
        // beside the TIFF.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/media"), fs::directory_iterator()), 1);
        expectTiffPicture(r.path);
        fs::remove_all(folder + "/media");
    }
    host.FailCall(HostCall::ImageSave, false);
}

// In mode 1 an image embedded in its original format needs no conversion back, so both callbacks
// answer 1. ConvertTiff answers 0 with the path unchanged when the original was a TIFF too, in
// either case of letters.
TEST_F(ImageRestoreTest, ModeOneAnswersOfTheTiffCallbackAndOfAnOriginal) {
    NZynImage image;
    NString path("/nowhere/x.tif");
    image.SetOriginalFormat(true);
    EXPECT_EQ(ImageConversionCallbacks::ConvertTiff(1, path, image), 1);
    EXPECT_EQ(ImageConversionCallbacks::ConvertThroughHost(1, path, image), 1);
    image.SetOriginalFormat(false);
    image.SetFileName(NString("/maps/x.TIFF"));
    EXPECT_EQ(ImageConversionCallbacks::ConvertTiff(1, path, image), 0);
    EXPECT_STREQ(path, "/nowhere/x.tif");
    // A picture of another format is handed to the host's saver, which cannot write where nothing exists.
    image.SetFileName(NString("/maps/x.jpg"));
    EXPECT_EQ(ImageConversionCallbacks::ConvertTiff(1, path, image), 1);
}

// A host image list of one picture with chosen channel values, for the byte rule and grey pictures.
struct FakePicture {
    bool colour = true;
    bool alpha = false;
    // Red, green, blue and alpha in this order; a grey picture is read from the first value only,
    // its alpha still from the fourth.
    double values[4] = {0, 0, 0, 0};
    int loads = 0;
    int clears = 0;
};
// The host's function tables hold plain function pointers that carry no object, so the fakes below
// share their state through this variable.
FakePicture fake;

// An empty list: the conversion finds no picture already held and has to load one, which the load
// and clear counts then show.
LwImageId fakeFirst() {
    return LwImageNone;
}
LwImageId fakeNext(LwImageId) {
    return LwImageNone;
}
LwImageId fakeLoad(const char*) {
    ++fake.loads;
    return 7;
}
const char* fakeFileName(LwImageId, int) {
    return nullptr;
}
const char* fakeName(LwImageId) {
    return "fake";
}
int fakeIsColor(LwImageId) {
    return fake.colour ? 1 : 0;
}
int fakeHasAlpha(LwImageId) {
    return fake.alpha ? 1 : 0;
}
// One pixel, so the bytes of the converted image are exactly its channel values.
void fakeSize(LwImageId, int* width, int* height) {
    *width = 1;
    *height = 1;
}
double fakeLuma(LwImageId, int, int) {
    return fake.values[0];
}
void fakeRgb(LwImageId, int, int, double rgb[3]) {
    rgb[0] = fake.values[0];
    rgb[1] = fake.values[1];
    rgb[2] = fake.values[2];
}
double fakeAlpha(LwImageId, int, int) {
    return fake.values[3];
}
void fakeClear(LwImageId) {
    ++fake.clears;
}
LwPixmapId fakeEvaluate(LwImageId, double) {
    return nullptr;
}
// Filled by position, so the order has to follow the members of LwImageList; fakeName comes before
// fakeFileName here although they are defined the other way round.
const LwImageList fakeImages = {fakeFirst,   fakeNext,     fakeLoad,    fakeName, fakeFileName,
                                fakeIsColor, fakeHasAlpha, fakeSize,    fakeLuma, fakeRgb,
                                fakeAlpha,   fakeClear,    fakeEvaluate};
// Has to match the length of the list in fakeSaverName, which takes its index unchecked.
int fakeSaverCount() {
    return 6;
}
const char* fakeSaverName(int index) {
    // Six names give four extensions: the second (.tga) is a repeat, "no extension" has no "(." to
    // start from, and the fifth is read from its first "(." only, which yields "bm)".
    static const char* const names[] = {"Targa(.tga)", "Targa 32(.tga)", "no extension",
                                        "Short(.x)",   "Odd(.bm) (.zz)", "Windows Bitmap(.bmp)"};
    return names[index];
}
int fakeSave(LwPixmapId, int, const char*) {
    return 0;
}
const LwImageUtility fakeUtility = {fakeSaverCount, fakeSaverName, fakeSave};
const void* fakeGlobal(const char* name, int) {
    if (std::string(name) == LwImageListName) {
        return &fakeImages;
    }
    return std::string(name) == LwImageUtilityName ? &fakeUtility : nullptr;
}

// A channel value times 255 is cut, not rounded: 0.999 gives 254.7 and so 254, 0.5 gives 127.5 and
// so 127, 0.7 gives 178.5 and so 178. Values outside 0 to 1 are clamped and NaN becomes 0. A grey
// value is written three times, with alpha behind it if there is one.
TEST_F(ImageHandOverTest, ChannelValuesBecomeTruncatedBytes) {
    std::unique_ptr<LwSdkManager> other(LwSdkManager::Create());
    ImageConversionCallbacks::Register(other.get(), fakeGlobal);
    const std::vector<NString>& savers = ImageConversionCallbacks::GetSaverExtensions();
    ASSERT_EQ(savers.size(), 4u);
    EXPECT_STREQ(savers[0], "tga");
    EXPECT_STREQ(savers[1], "x)"); // always the three characters after "(."
    EXPECT_STREQ(savers[2], "bm)");
    EXPECT_STREQ(savers[3], "bmp");
    ImageConversionCallbacks::SetConvertAll(true);
    struct Case {
        bool colour;
        bool alpha;
        double values[4];
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {true, false, {0.999, 1.0, 0.5}, {254, 255, 127}},
        {true, true, {0.0, 0.2, 0.00393, 0.7}, {0, 51, 1, 178}},
        {false, false, {0.6}, {153, 153, 153}},
        {false, true, {0.25, 0, 0, 1.0}, {63, 63, 63, 255}},
        {true, false, {-0.5, 1.5, std::nan("")}, {0, 255, 0}},
    };
    for (const Case& c : cases) {
        // The two counters are left out of the list and so start again at 0 for each case.
        fake = FakePicture{c.colour, c.alpha, {c.values[0], c.values[1], c.values[2], c.values[3]}};
        NString path("/pictures/any.bmp");
        NZynImage image;
        ASSERT_EQ(ImageConversionCallbacks::ConvertThroughHost(0, path, image), 0);
        ASSERT_EQ(image.GetChannelCount(), int(c.bytes.size()));
        EXPECT_EQ(std::vector<uint8_t>(image.GetPixels(), image.GetPixels() + c.bytes.size()), c.bytes);
        EXPECT_EQ(fake.loads, 1);
        EXPECT_EQ(fake.clears, 1);
        RemoveFile(path);
    }
    ImageConversionCallbacks::Register(manager.get(), StandInHost::GetGlobalFunc());
}

} // namespace
