// Tests of the image buffer: which Init calls make a valid image with pixels, the 1 GiB cap computed
// without overflow, and a new Init dropping the pixels of the last.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "sceneio/image.h"

using namespace zyn;

namespace {

// The RGB type and the 3 channels are preset before any Init, yet they do not make the image
// valid: IsValid stays false as long as no Init has succeeded.
TEST(NZynImageTest, ConstructedImageIsEmptyRgbWithOriginalFormat) {
    NZynImage image;
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 0);
    EXPECT_EQ(image.GetPixelType(), NZynImage::PixelRGB);
    EXPECT_EQ(image.GetChannelCount(), 3);
    EXPECT_EQ(image.GetPixels(), nullptr);
    EXPECT_TRUE(image.GetOriginalFormat());
    EXPECT_STREQ(image.GetFileName().Buffer(), "");
    EXPECT_FALSE(image.IsValid());
    EXPECT_FALSE(image.OwnsPixels());
}

struct InitCase {
    const char* name;
    int width;
    int height;
    bool allocate;
    // Held as an int so that a row can carry values such as 2 or 7, which the test casts to the
    // enum to see how Init treats a type it does not know.
    int pixelType;
    int8_t channels;
    bool valid;
    // Expected buffer size, width * height * channels: 4 * 3 * 3 = 36 for the first row. It is 0
    // where Init refuses or no buffer is asked for.
    int64_t bytes;
};

TEST(NZynImageTest, InitAcceptsOnlySizesThatMakeABufferWhenOneIsAsked) {
    // The two large rows test the cap from both sides of the arithmetic. 32768 * 32769 * 1 =
    // 1073774592 is 32768 bytes over 1 GiB (1073741824). INT_MAX * INT_MAX * 127 is about 5.9e20,
    // beyond a signed 64-bit product, so multiplying first and comparing afterwards would
    // overflow.
    const InitCase cases[] = {
        {"rgb", 4, 3, true, 0, 3, true, 36},
        {"ycbcr", 5, 1, true, 1, 3, true, 15},
        {"rgba", 2, 2, true, 0, 4, true, 16},
        {"zero width", 0, 3, true, 0, 3, false, 0},
        {"negative height", 4, -1, true, 0, 3, false, 0},
        {"unknown pixel type", 4, 3, true, 2, 3, false, 0},
        {"no channels", 4, 3, true, 0, 0, false, 0},
        {"negative channels", 4, 3, true, 0, -3, false, 0},
        {"just above 1 GiB", 32768, 32769, true, 0, 1, false, 0},
        {"product far beyond 64 bits of int", INT_MAX, INT_MAX, true, 0, 127, false, 0},
        {"no buffer asked, bad sizes", 0, 0, false, 7, 0, true, 0},
        {"no buffer asked, good sizes", 4, 3, false, 0, 3, true, 0},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.name);
        NZynImage image;
        EXPECT_EQ(image.Init(c.width, c.height, c.allocate, static_cast<NZynImage::PixelType>(c.pixelType),
                             c.channels),
                  c.valid);
        EXPECT_EQ(image.IsValid(), c.valid);
        // Ownership follows the request, not the outcome: after a refused Init with allocate set,
        // OwnsPixels is true although GetPixels is null.
        EXPECT_EQ(image.OwnsPixels(), c.allocate);
        EXPECT_EQ(image.GetPixelByteCount(), c.bytes);
        EXPECT_EQ(image.GetPixels() != nullptr, c.bytes > 0);
        // Refused sizes are stored too. After the "negative height" row GetHeight gives -1, so a
        // caller has to ask IsValid before using the sizes.
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), c.height);
        EXPECT_EQ(image.GetChannelCount(), c.channels);
    }
}

TEST(NZynImageTest, InitDropsEarlierPixels) {
    NZynImage image;
    ASSERT_TRUE(image.Init(8, 8, true, NZynImage::PixelRGB, 4));
    ASSERT_NE(image.GetPixels(), nullptr);
    // A refused Init drops the 8 * 8 * 4 = 256 bytes of the earlier one as well; old pixels must
    // not survive next to new sizes.
    EXPECT_FALSE(image.Init(0, 8, true, NZynImage::PixelRGB, 4));
    EXPECT_EQ(image.GetPixels(), nullptr);
    ASSERT_TRUE(image.Init(2, 1, true, NZynImage::PixelRGB, 3));
    EXPECT_EQ(image.GetPixelByteCount(), 6);
    // Same sizes, but no buffer asked: the call succeeds and still releases the 6 bytes held until
    // now.
    EXPECT_TRUE(image.Init(2, 1, false, NZynImage::PixelRGB, 3));
    EXPECT_EQ(image.GetPixels(), nullptr);
    EXPECT_FALSE(image.OwnsPixels());
}

TEST(NZynImageTest, FreePixelsLeavesAnInvalidImageWithoutBuffer) {
    NZynImage image;
    ASSERT_TRUE(image.Init(3, 3, true, NZynImage::PixelRGB, 3));
    image.FreePixels();
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetPixels(), nullptr);
    EXPECT_EQ(image.GetPixelByteCount(), 0);
}

TEST(NZynImageTest, NameAndOriginalFlagAreKept) {
    NZynImage image;
    image.SetFileName("textures/wood.png");
    // The flag starts as true, so setting false is what shows that the setter works.
    image.SetOriginalFormat(false);
    EXPECT_STREQ(image.GetFileName().Buffer(), "textures/wood.png");
    EXPECT_FALSE(image.GetOriginalFormat());
}

} // namespace
