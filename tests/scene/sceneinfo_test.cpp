// Tests of scene information and thumbnails: image sizes by format and size, the buffer kept to the format
// after SetSize, short sources refused, the shared thumbnail of copied scene information, and the manager's
// scene-information and thumbnail families.
#include "scene/objectmanager.h"
#include "scene/sceneinfo.h"
#include "scene/thumbnail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace zyn;

namespace {

TEST(ThumbnailTest, NewThumbnailHasNoImage) {
    NZynThumbnail thumbnail;
    EXPECT_EQ(thumbnail.GetDataFormat(), NZynThumbnail::DataFormatRGB);
    EXPECT_EQ(thumbnail.GetSize(), 0);
    EXPECT_EQ(thumbnail.GetSizeInBytes(), 0u);
    EXPECT_EQ(thumbnail.GetThumbnailImage(), nullptr);
    // 65536 bytes is enough for the largest image in these tests (128 by 128, four bytes a pixel),
    // so the refusal can only come from the size still being 0, not from a short source.
    const std::vector<std::uint8_t> bytes(65536, 7);
    EXPECT_FALSE(thumbnail.SetThumbnailImage(bytes.data(), bytes.size()));
}

// An image is size × size pixels, three bytes each for format 0 and four for every other format
// tried, 5 and -1 included: 64 × 64 × 3 = 12288 and 128 × 128 × 4 = 65536. Sizes 100 and 32 are
// stored but give no image, so their byte count is 0.
TEST(ThumbnailTest, SizeInBytesByFormatAndSize) {
    const struct {
        int format;
        int size;
        std::size_t bytes;
    } cases[] = {
        {0, 64, 12288}, {1, 64, 16384},   {0, 128, 49152}, {1, 128, 65536},
        {5, 64, 16384}, {-1, 128, 65536}, {0, 100, 0},     {1, 32, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.size);
        NZynThumbnail thumbnail;
        thumbnail.SetDataFormat(c.format);
        thumbnail.SetSize(c.size);
        EXPECT_EQ(thumbnail.GetSizeInBytes(), c.bytes);
        // The buffer must exist exactly when the byte count is not 0, so either one tells a caller
        // whether there is an image.
        EXPECT_EQ(thumbnail.GetThumbnailImage() != nullptr, c.bytes != 0);
    }
}

TEST(ThumbnailTest, ImageIsCopiedWhole) {
    NZynThumbnail thumbnail;
    thumbnail.SetSize(64);
    // No format is set here, so the length relies on the default RGB: 64 × 64 × 3.
    std::vector<std::uint8_t> bytes(12288);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast wraps modulo 256 (i = 37 gives 259, stored as 3). As 7 is odd, 256 bytes in a
        // row all differ, so a shifted or partly copied image fails the comparison.
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    EXPECT_TRUE(thumbnail.SetThumbnailImage(bytes.data(), bytes.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(thumbnail.GetThumbnailImage(), thumbnail.GetThumbnailImage() + 12288),
              bytes);
    // A longer source gives only the image's bytes.
    bytes.resize(20000, 1);
    // The source is now 7712 bytes longer than the image. A copy by the source's length instead of
    // the image's would write past the image's 12288 bytes.
    EXPECT_TRUE(thumbnail.SetThumbnailImage(bytes.data(), bytes.size()));
}

TEST(ThumbnailTest, ShortOrNullSourcesAreRefused) {
    for (int format : {0, 1}) {
        for (int size : {64, 128}) {
            SCOPED_TRACE(testing::Message() << format << " " << size);
            NZynThumbnail thumbnail;
            thumbnail.SetDataFormat(format);
            thumbnail.SetSize(size);
            const std::size_t bytes = thumbnail.GetSizeInBytes();
            // One byte short is the nearest length that must fail. The subtraction cannot wrap,
            // because all four pairs of format and size give a non-zero byte count.
            std::vector<std::uint8_t> shortSource(bytes - 1, 3);
            EXPECT_FALSE(thumbnail.SetThumbnailImage(shortSource.data(), shortSource.size()));
            // The length given is sufficient here, so null has to be refused by a check of its
            // own. The exact source below then shows that two refusals leave the thumbnail usable.
            EXPECT_FALSE(thumbnail.SetThumbnailImage(nullptr, bytes));
            std::vector<std::uint8_t> exact(bytes, 4);
            EXPECT_TRUE(thumbnail.SetThumbnailImage(exact.data(), exact.size()));
        }
    }
}

TEST(ThumbnailTest, FormatChangeAfterSetSizeKeepsTheBufferWhole) {
    // RGB then RGBA: the buffer grows to the RGBA image, so the whole copy lands inside it (ASan checks).
    NZynThumbnail thumbnail;
    thumbnail.SetSize(128);
    thumbnail.SetDataFormat(NZynThumbnail::DataFormatRGBA);
    ASSERT_EQ(thumbnail.GetSizeInBytes(), 65536u);
    std::vector<std::uint8_t> bytes(65536, 9);
    EXPECT_TRUE(thumbnail.SetThumbnailImage(bytes.data(), bytes.size()));
    // Index 65535 is the last byte of the RGBA image and lies beyond the 49152 bytes of the RGB
    // one, so reading 9 there shows that the copy used the new length.
    EXPECT_EQ(thumbnail.GetThumbnailImage()[65535], 9);

    // RGBA then RGB: the buffer shrinks with the image.
    thumbnail.SetDataFormat(NZynThumbnail::DataFormatRGB);
    ASSERT_EQ(thumbnail.GetSizeInBytes(), 49152u);
    EXPECT_TRUE(thumbnail.SetThumbnailImage(bytes.data(), 49152));

    // A format of the same pixel width keeps the pixels.
    thumbnail.SetDataFormat(NZynThumbnail::DataFormatRGBA);
    EXPECT_TRUE(thumbnail.SetThumbnailImage(bytes.data(), bytes.size()));
    // This pointer is kept across a format change, which works only because format 7 also takes
    // four bytes a pixel. A change between three and four bytes changes the buffer's length, so
    // the pointer has to be fetched again after one.
    const std::uint8_t* pixels = thumbnail.GetThumbnailImage();
    thumbnail.SetDataFormat(7);
    EXPECT_EQ(thumbnail.GetThumbnailImage(), pixels);
    EXPECT_EQ(pixels[100], 9);
}

// A size of 100 needs 0 bytes, so one byte, or null with length 0, is enough and the call succeeds
// though nothing is stored. Size 0 also has no image but refuses the same one-byte source: success
// does not prove that an image exists.
TEST(ThumbnailTest, SizeWithoutImageAcceptsAnyCopy) {
    NZynThumbnail thumbnail;
    thumbnail.SetSize(100);
    EXPECT_EQ(thumbnail.GetSizeInBytes(), 0u);
    EXPECT_EQ(thumbnail.GetThumbnailImage(), nullptr);
    const std::uint8_t byte = 1;
    EXPECT_TRUE(thumbnail.SetThumbnailImage(&byte, 1));
    EXPECT_TRUE(thumbnail.SetThumbnailImage(nullptr, 0));
    // Back to an image size: a new buffer.
    thumbnail.SetSize(64);
    EXPECT_NE(thumbnail.GetThumbnailImage(), nullptr);
    thumbnail.SetSize(0);
    EXPECT_EQ(thumbnail.GetThumbnailImage(), nullptr);
    EXPECT_FALSE(thumbnail.SetThumbnailImage(&byte, 1));
}

// Setting the same size again must still leave a buffer of the full 12288 bytes. The old pixels
// are not compared, so this test does not promise that they survive.
TEST(ThumbnailTest, SetSizeAgainReplacesTheBuffer) {
    NZynThumbnail thumbnail;
    thumbnail.SetSize(64);
    std::vector<std::uint8_t> bytes(12288, 5);
    ASSERT_TRUE(thumbnail.SetThumbnailImage(bytes.data(), bytes.size()));
    thumbnail.SetSize(64);
    ASSERT_NE(thumbnail.GetThumbnailImage(), nullptr);
    EXPECT_EQ(thumbnail.GetSizeInBytes(), 12288u);
}

TEST(SceneInfoTest, CopySharesTheThumbnailAndClearLeavesTheSource) {
    // Declared first, so it is destroyed after both scene informations that point to it. They must
    // not delete it, as it lives on the stack.
    NZynThumbnail thumbnail;
    NZynSceneInfo info;
    EXPECT_EQ(info.GetSceneThumbnail(), nullptr);
    EXPECT_TRUE(info.title.IsEmpty());
    info.title = "Title";
    info.subject = "Subject";
    info.author = "Author";
    info.keywords = "Keywords";
    info.revision = "Revision";
    info.comment = "Comment";
    info.SetSceneThumbnail(&thumbnail);

    NZynSceneInfo copy;
    // Assigned in a separate statement so that the assignment operator runs; an initializer would
    // call the copy constructor.
    copy = info;
    EXPECT_EQ(copy.GetSceneThumbnail(), &thumbnail);
    EXPECT_STREQ(copy.title, "Title");
    EXPECT_STREQ(copy.subject, "Subject");
    EXPECT_STREQ(copy.author, "Author");
    EXPECT_STREQ(copy.keywords, "Keywords");
    EXPECT_STREQ(copy.revision, "Revision");
    EXPECT_STREQ(copy.comment, "Comment");

    copy.Clear();
    EXPECT_EQ(copy.GetSceneThumbnail(), nullptr);
    EXPECT_TRUE(copy.title.IsEmpty());
    EXPECT_TRUE(copy.comment.IsEmpty());
    // Clearing the copy dropped only its own pointer and texts. The source keeps its title, so the
    // two do not share string contents that Clear could empty.
    EXPECT_EQ(info.GetSceneThumbnail(), &thumbnail);
    EXPECT_STREQ(info.title, "Title");
}

TEST(SceneInfoTest, ManagerListsAndDestroysBothFamilies) {
    NZynObjectManager manager;
    NZynThumbnail* thumbnail = manager.CreateThumbnail();
    NZynSceneInfo* first = manager.CreateSceneInfo();
    NZynSceneInfo* second = manager.CreateSceneInfo();
    ASSERT_NE(thumbnail, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager.GetThumbnailCount(), 1);
    EXPECT_EQ(manager.GetSceneInfoCount(), 2);
    EXPECT_EQ(manager.GetSceneInfo(1), second);
    // Indexes follow the order of creation, and an index equal to the count answers null.
    EXPECT_EQ(manager.GetSceneInfo(2), nullptr);
    first->SetSceneThumbnail(thumbnail);
    thumbnail->SetSize(128);

    // The information goes without its thumbnail.
    EXPECT_TRUE(manager.DestroySceneInfo(first));
    EXPECT_EQ(manager.GetThumbnail(0), thumbnail);
    // The pointer is already dangling here, so the manager has to look it up by address among its
    // listed objects before reading anything through it. The same holds for the second
    // DestroyThumbnail below.
    EXPECT_FALSE(manager.DestroySceneInfo(first));
    EXPECT_EQ(manager.GetLastErrorID(), NZynObjectManager::ErrorObjectNotFound);
    EXPECT_STREQ(manager.GetLastErrorString(), "Object not found");

    EXPECT_TRUE(manager.DestroyThumbnail(thumbnail));
    EXPECT_FALSE(manager.DestroyThumbnail(thumbnail));
    EXPECT_EQ(manager.GetThumbnailCount(), 0);
    // What is left goes with the manager.
    manager.CreateThumbnail()->SetSize(64);
}

} // namespace
