// Tests of the TIFF images of embedded media: written tags and byte-exact round trips, the layouts the
// reader refuses (keeping the file), YCbCr groups cut at the width, every truncated prefix of an accepted
// file, the compression test, the ".tif" name of a restored medium and libtiff's messages kept, not printed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/filebytes.h"
#include "foundation/directory.h"
#include "sceneio/image.h"
#include "sceneio/tiffimage.h"

using namespace zyn;

namespace {

namespace fs = std::filesystem;

// Deterministic pixels that differ from row to row and sample to sample.
void FillPattern(NZynImage& image) {
    uint8_t* pixels = image.GetPixels();
    for (int64_t i = 0; i < image.GetPixelByteCount(); ++i) {
        // Byte 7 becomes (259 + 1) & 0xff = 4. The i / 7 term matters because 37 * i alone would
        // repeat every 256 bytes and could hide rows that were swapped or shifted.
        pixels[i] = static_cast<uint8_t>((i * 37 + i / 7) & 0xff);
    }
}

Bytes PixelsOf(const NZynImage& image) {
    return Bytes(image.GetPixels(), image.GetPixels() + image.GetPixelByteCount());
}

// A TIFF written with libtiff itself, for layouts the SDK's writer never makes.
struct Layout {
    // With these defaults a row takes 4 * 3 = 12 bytes and each strip holds one row, so a plain
    // layout needs two pieces of 12 bytes.
    uint32_t width = 4;
    uint32_t height = 2;
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t samples = 3;
    uint16_t bits = 8;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    // 0: no YCbCrSubsampling tag.
    uint16_t subsampleAcross = 0;
    uint16_t subsampleDown = 0;
    uint32_t rowsPerStrip = 1;
    // Tile width and length; 0: strips.
    uint32_t tile = 0;
    // Strips (or tiles) stored as they are given, not encoded.
    bool raw = false;
};

// Takes one piece for each strip or tile, in index order; the caller must size them to fit the
// layout. It returns void because ASSERT_NE needs that, and a failure there leaves only this
// function, not the calling test.
void WriteLayout(const std::string& path, const Layout& layout, const std::vector<Bytes>& pieces) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    // Must come before the colour map: libtiff takes the number of map entries from the bits per
    // sample already set.
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.planar);
    if (layout.subsampleAcross != 0) {
        TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, layout.subsampleAcross, layout.subsampleDown);
    }
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        // Eight bits give 256 entries. One map of zeros serves red, green and blue, since libtiff
        // copies the arrays and the colours do not matter here.
        std::vector<uint16_t> map(size_t(1) << layout.bits, 0);
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    // A file is either tiled or stripped, so only one of the two kinds of size tag is set.
    if (layout.tile != 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tile);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        // The libtiff write calls take a non-const pointer.
        void* data = const_cast<unsigned char*>(pieces[i].data());
        tmsize_t size = tmsize_t(pieces[i].size());
        tmsize_t written = 0;
        if (layout.tile != 0) {
            written = TIFFWriteEncodedTile(tiff, uint32_t(i), data, size);
        } else if (layout.raw) {
            // Stored without passing through the codec, so the bytes need not agree with the
            // compression tag or the expected strip size.
            written = TIFFWriteRawStrip(tiff, uint32_t(i), data, size);
        } else {
            written = TIFFWriteEncodedStrip(tiff, uint32_t(i), data, size);
        }
        // libtiff returns -1 on an error, so this comparison also catches a failed write.
        EXPECT_EQ(written, size) << "piece " << i;
    }
    // Closing writes the directory; before this the file on disk cannot be read as a TIFF.
    TIFFClose(tiff);
}

// Counts up from start and wraps after 255: Sequence(3, 50) is 50, 51, 52, and byte 256 of a long
// one from 0 is 0 again.
Bytes Sequence(size_t size, unsigned start = 0) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(start + i);
    }
    return bytes;
}

// Each test has its own temporary folder, so file names need to differ only within one test.
class TiffImageTest : public ::testing::Test {
protected:
    std::string File(const std::string& name) const { return folder.File(name); }
    TempFolder folder;
};

struct RoundTripCase {
    const char* name;
    bool compress;
    int8_t channels;
    NZynImage::PixelType pixelType;
};

TEST_F(TiffImageTest, WrittenImagesReadBackByteForByte) {
    const RoundTripCase cases[] = {
        {"rgb", false, 3, NZynImage::PixelRGB},     {"rgb deflate", true, 3, NZynImage::PixelRGB},
        {"rgba", false, 4, NZynImage::PixelRGB},    {"rgba deflate", true, 4, NZynImage::PixelRGB},
        {"ycbcr", false, 3, NZynImage::PixelYCbCr}, {"ycbcr deflate", true, 3, NZynImage::PixelYCbCr},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = File(std::string(c.name) + ".tif");
        NZynImage written;
        // Odd sizes make rows of 111 or 148 bytes, so row padding or swapped dimensions would show
        // in the byte comparison.
        ASSERT_TRUE(written.Init(37, 11, true, c.pixelType, c.channels));
        FillPattern(written);
        ASSERT_TRUE(WriteTiffImage(path.c_str(), c.compress, written));
        // Checked for both values of compress, so the test sees the compression tag itself and not
        // just that the file opens.
        EXPECT_EQ(IsCompressedTiff(path.c_str()), c.compress);

        NZynImage read;
        // The last argument asks for the file to be deleted after a successful read; false must
        // leave it, as checked at the end of the loop.
        ASSERT_TRUE(ReadTiffImage(path.c_str(), read, false));
        EXPECT_TRUE(read.IsValid());
        EXPECT_EQ(read.GetWidth(), 37);
        EXPECT_EQ(read.GetHeight(), 11);
        EXPECT_EQ(read.GetPixelType(), c.pixelType);
        EXPECT_EQ(read.GetChannelCount(), c.channels);
        EXPECT_EQ(PixelsOf(read), PixelsOf(written));
        EXPECT_TRUE(fs::exists(path));
    }
}

TEST_F(TiffImageTest, WriterSetsTheTagsOfItsTable) {
    for (int8_t channels : {int8_t(3), int8_t(4)}) {
        SCOPED_TRACE(int(channels));
        const std::string path = File("tags" + std::to_string(channels) + ".tif");
        NZynImage image;
        ASSERT_TRUE(image.Init(5, 3, true, NZynImage::PixelRGB, channels));
        FillPattern(image);
        ASSERT_TRUE(WriteTiffImage(path.c_str(), true, image));

        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        // The subfile type starts at 99 because the expected value is 0, which an untouched
        // variable would otherwise match; the others are expected to be nonzero and so can start
        // at 0.
        uint32_t width = 0, height = 0, rowsPerStrip = 0, subfile = 99;
        uint16_t samples = 0, bits = 0, compression = 0, photometric = 0, orientation = 0, planar = 0,
                 unit = 0;
        float xResolution = 0, yResolution = 0;
        EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width));
        EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height));
        EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples));
        EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits));
        EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression));
        EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric));
        EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation));
        EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip));
        EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &planar));
        EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xResolution));
        EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yResolution));
        EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &subfile));
        EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit));
        EXPECT_EQ(width, 5u);
        EXPECT_EQ(height, 3u);
        EXPECT_EQ(samples, channels);
        EXPECT_EQ(bits, 8);
        // The numbers are written out rather than taken from the writer's names: 8 is Adobe
        // deflate, and the photometric value 2 below is RGB.
        EXPECT_EQ(compression, 8);
        EXPECT_EQ(photometric, 2);
        EXPECT_EQ(orientation, 1);
        // One row per strip, whatever the height of the image.
        EXPECT_EQ(rowsPerStrip, 1u);
        EXPECT_EQ(planar, 1);
        EXPECT_EQ(xResolution, 72.0f);
        EXPECT_EQ(yResolution, 72.0f);
        EXPECT_EQ(subfile, 0u);
        EXPECT_EQ(unit, 2);
        uint16_t extraCount = 0;
        uint16_t* extra = nullptr;
        // With three channels the tag may be absent or present with no entries; both are accepted
        // below.
        const bool hasExtra = TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1;
        if (channels == 4) {
            ASSERT_TRUE(hasExtra);
            ASSERT_EQ(extraCount, 1);
            // The value 1 marks the fourth channel as associated alpha. The array belongs to the
            // open TIFF, so it is read before TIFFClose.
            EXPECT_EQ(extra[0], 1);
        } else {
            EXPECT_TRUE(!hasExtra || extraCount == 0);
        }
        TIFFClose(tiff);
    }
}

TEST_F(TiffImageTest, WriterNeedsPixelsAndAnOpenableFile) {
    NZynImage image;
    ASSERT_TRUE(image.Init(4, 4, true, NZynImage::PixelRGB, 3));
    FillPattern(image);
    // The parent folder does not exist, and the writer does not create it.
    EXPECT_FALSE(WriteTiffImage(File("missing/folder/x.tif").c_str(), false, image));

    NZynImage noPixels;
    // The third argument false sets the size but gives no pixels, so there are rows to write and
    // nothing to take them from.
    ASSERT_TRUE(noPixels.Init(4, 4, false, NZynImage::PixelRGB, 3));
    EXPECT_FALSE(WriteTiffImage(File("nopixels.tif").c_str(), false, noPixels));

    // No row to write: nothing can fail.
    NZynImage noRows;
    // Also without pixels, but with a height of 0 no row is ever asked for, so the writer
    // succeeds.
    ASSERT_TRUE(noRows.Init(4, 0, false, NZynImage::PixelRGB, 3));
    EXPECT_TRUE(WriteTiffImage(File("norows.tif").c_str(), false, noRows));
}

TEST_F(TiffImageTest, WriterTakesAFileTheCallerCreatedExclusively) {
    const std::string path = File("exclusive.tif");
    // O_EXCL makes open fail when the name already exists, so the descriptor surely belongs to a
    // file made here; the writer is then given it together with the path.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    NZynImage image;
    ASSERT_TRUE(image.Init(6, 2, true, NZynImage::PixelRGB, 4));
    FillPattern(image);
    ASSERT_TRUE(WriteTiffImage(descriptor, path.c_str(), true, image));
    NZynImage read;
    // Reads back by path, which shows that the writer finished the file, and asks for deletion
    // after success.
    ASSERT_TRUE(ReadTiffImage(path.c_str(), read, true));
    EXPECT_EQ(PixelsOf(read), PixelsOf(image));
    EXPECT_FALSE(fs::exists(path)) << "a successful read with deletion asked removes the file";
}

TEST_F(TiffImageTest, YCbCrAcrossTwoGroupsGiveTwoPixelsAndStopAtAnOddWidth) {
    // Width 5: three groups a row, the last one's second luma value lies beyond the width. Strips of two
    // rows, the last strip holding one.
    Layout layout;
    layout.width = 5;
    layout.height = 3;
    layout.photometric = PHOTOMETRIC_YCBCR;
    layout.subsampleAcross = 2;
    layout.subsampleDown = 1;
    layout.rowsPerStrip = 2;
    // Builds one stored row of three groups, each holding two luma values, then Cb and Cr. Row 1
    // is 10, 11, 110, 210, 12, 13, 111, 211, 14, 15, 112, 212; the 15 would be a sixth pixel and
    // must not appear in the image.
    auto row = [](unsigned r) {
        Bytes bytes;
        for (unsigned g = 0; g < 3; ++g) {
            bytes.insert(bytes.end(), {static_cast<unsigned char>(10 * r + 2 * g),
                                       static_cast<unsigned char>(10 * r + 2 * g + 1),
                                       static_cast<unsigned char>(100 + 10 * r + g),
                                       static_cast<unsigned char>(200 + 10 * r + g)});
        }
        return bytes;
    };
    Bytes first = row(0);
    Bytes second = row(1);
    // The first strip holds rows 0 and 1, 24 bytes; the second holds only row 2, 12 bytes,
    // although a full strip has two rows.
    first.insert(first.end(), second.begin(), second.end());
    const std::string path = File("ycbcr21.tif");
    WriteLayout(path, layout, {first, row(2)});

    NZynImage image;
    ASSERT_TRUE(ReadTiffImage(path.c_str(), image, true));
    EXPECT_EQ(image.GetPixelType(), NZynImage::PixelYCbCr);
    EXPECT_EQ(image.GetChannelCount(), 3);
    Bytes expected;
    for (unsigned r = 0; r < 3; ++r) {
        for (unsigned x = 0; x < 5; ++x) {
            // Two neighbouring pixels share a group's chroma: in row 1, pixels 2 and 3 give 12,
            // 111, 211 and 13, 111, 211. Pixel 4 takes group 2 alone.
            const unsigned g = x / 2;
            expected.insert(expected.end(), {static_cast<unsigned char>(10 * r + x),
                                             static_cast<unsigned char>(100 + 10 * r + g),
                                             static_cast<unsigned char>(200 + 10 * r + g)});
        }
    }
    EXPECT_EQ(PixelsOf(image), expected);
    EXPECT_FALSE(fs::exists(path));
}

// The pieces must match the layout in number and, apart from those stored raw, in size, or
// WriteLayout fails before the reader is tried.
struct RefusedCase {
    const char* name;
    Layout layout;
    std::vector<Bytes> pieces;
};

// The layout is set back to the defaults between cases, so each differs from an accepted file only
// in the fields named; the (4, 1) case is the exception and builds on the one before it.
std::vector<RefusedCase> RefusedCases() {
    std::vector<RefusedCase> cases;
    Layout layout;
    layout.bits = 16;
    // 4 pixels * 3 samples * 2 bytes = 24 bytes a row.
    cases.push_back({"16 bits a sample", layout, {Sequence(24), Sequence(24)}});
    layout = Layout();
    layout.planar = PLANARCONFIG_SEPARATE;
    // With both rows in one strip, each of the three planes is a single piece of 4 * 2 = 8 bytes.
    layout.rowsPerStrip = 2;
    cases.push_back({"separate planes", layout, {Sequence(8), Sequence(8), Sequence(8)}});
    layout = Layout();
    // TIFF tile sides are multiples of 16, so the image is made 16 by 16 and one tile covers it.
    layout.width = 16;
    layout.height = 16;
    layout.tile = 16;
    cases.push_back({"tiles", layout, {Sequence(16 * 16 * 3)}});
    layout = Layout();
    layout.compression = COMPRESSION_ADOBE_DEFLATE;
    // The tags describe a layout the reader takes; refusal can come only once the rows are
    // decoded, because the counting bytes are no deflate data.
    layout.raw = true;
    cases.push_back({"deflate strip that does not decode", layout, {Sequence(12, 7), Sequence(12, 9)}});
    layout = Layout();
    layout.raw = true;
    // The first row is whole and the second has 5 of its 12 bytes, so the read fails after pixels
    // have already been taken in.
    cases.push_back({"plain strip cut short", layout, {Sequence(12), Sequence(5)}});
    layout = Layout();
    layout.photometric = PHOTOMETRIC_PALETTE;
    layout.samples = 1;
    cases.push_back({"palette", layout, {Sequence(4), Sequence(4)}});
    layout = Layout();
    layout.photometric = PHOTOMETRIC_MINISBLACK;
    layout.samples = 1;
    cases.push_back({"grey", layout, {Sequence(4), Sequence(4)}});
    layout = Layout();
    layout.photometric = PHOTOMETRIC_YCBCR;
    layout.subsampleAcross = 2;
    layout.subsampleDown = 2;
    layout.rowsPerStrip = 2;
    // A (2, 2) group is four luma values and two chroma values, 6 bytes; two of them cover the 4
    // by 2 image in one strip.
    cases.push_back({"ycbcr (2, 2)", layout, {Sequence(12)}});
    layout.subsampleAcross = 4;
    layout.subsampleDown = 1;
    layout.rowsPerStrip = 1;
    // Keeps YCbCr from the case above. One group covers a whole row here: four luma values and two
    // chroma values, 6 bytes.
    cases.push_back({"ycbcr (4, 1)", layout, {Sequence(6), Sequence(6)}});
    layout = Layout();
    layout.photometric = PHOTOMETRIC_YCBCR;
    layout.samples = 4;
    layout.subsampleAcross = 1;
    layout.subsampleDown = 1;
    cases.push_back({"ycbcr with four samples", layout, {Sequence(16), Sequence(16)}});
    layout = Layout();
    // 200 is beyond the 127 an int8_t can hold and would turn into -56 if merely cast, so the
    // reader has to check the count before narrowing it.
    layout.samples = 200;
    cases.push_back({"more samples than a channel byte holds", layout, {Sequence(800), Sequence(800)}});
    return cases;
}

TEST_F(TiffImageTest, LayoutsOutsideTheReadersAreRefusedAndTheFileKept) {
    for (const RefusedCase& c : RefusedCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = File(std::string(c.name) + ".tif");
        WriteLayout(path, c.layout, c.pieces);
        ASSERT_TRUE(fs::exists(path));
        NZynImage image;
        // The image starts with valid pixels, so the null pointer below shows that a refused read
        // also drops the old content.
        ASSERT_TRUE(image.Init(2, 2, true, NZynImage::PixelRGB, 3));
        // Deletion is asked for, yet the file must survive, since only a successful read may
        // remove it.
        EXPECT_FALSE(ReadTiffImage(path.c_str(), image, true));
        EXPECT_EQ(image.GetPixels(), nullptr);
        EXPECT_FALSE(image.IsValid());
        EXPECT_TRUE(fs::exists(path));
    }
}

TEST_F(TiffImageTest, MissingOrForeignFilesAreRefused) {
    NZynImage image;
    EXPECT_FALSE(ReadTiffImage(File("absent.tif").c_str(), image, true));
    const std::string text = File("text.tif");
    // Starts with the bytes 0, 1, 2 and so lacks the "II" or "MM" mark a TIFF begins with,
    // whatever its name says.
    WriteAll(text, Sequence(300));
    EXPECT_FALSE(ReadTiffImage(text.c_str(), image, true));
    EXPECT_TRUE(fs::exists(text));
}

TEST_F(TiffImageTest, MessagesAreKeptNotPrinted) {
    Layout layout;
    layout.compression = COMPRESSION_ADOBE_DEFLATE;
    layout.raw = true;
    const std::string path = File("corrupt.tif");
    WriteLayout(path, layout, {Sequence(12, 3), Sequence(12, 3)});
    // Capturing starts after the file is written, so only the reader's output counts.
    testing::internal::CaptureStderr();
    NZynImage image;
    EXPECT_FALSE(ReadTiffImage(path.c_str(), image, false));
    // A second kind of failure: the first file opens and fails in decoding, this one cannot be
    // opened at all.
    EXPECT_FALSE(ReadTiffImage(File("absent.tif").c_str(), image, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Silence alone is not enough: the text must still be available to the caller.
    EXPECT_FALSE(GetLastTiffError().IsEmpty());
}

// Every truncated prefix of each accepted kind, read from memory, gives false or a whole image.
TEST_F(TiffImageTest, EveryPrefixOfAnAcceptedFileGivesFalseOrAnImage) {
    std::vector<std::string> paths;
    for (const RoundTripCase& c : {RoundTripCase{"rgb", false, 3, NZynImage::PixelRGB},
                                   RoundTripCase{"rgb-deflate", true, 3, NZynImage::PixelRGB},
                                   RoundTripCase{"rgba-deflate", true, 4, NZynImage::PixelRGB},
                                   RoundTripCase{"ycbcr", false, 3, NZynImage::PixelYCbCr}}) {
        NZynImage image;
        ASSERT_TRUE(image.Init(9, 4, true, c.pixelType, c.channels));
        FillPattern(image);
        paths.push_back(File(std::string(c.name) + ".tif"));
        ASSERT_TRUE(WriteTiffImage(paths.back().c_str(), c.compress, image));
    }
    Layout layout;
    layout.width = 5;
    layout.height = 3;
    layout.photometric = PHOTOMETRIC_YCBCR;
    layout.subsampleAcross = 2;
    layout.subsampleDown = 1;
    layout.rowsPerStrip = 2;
    layout.compression = COMPRESSION_ADOBE_DEFLATE;
    paths.push_back(File("ycbcr21-deflate.tif"));
    // Three groups make 12 bytes a row, so 24 bytes fill the first strip of two rows and 12 the
    // last one with a single row.
    WriteLayout(paths.back(), layout, {Sequence(24), Sequence(12, 50)});

    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const Bytes bytes = ReadAll(path);
        NZynImage whole;
        // The complete file must be accepted first; otherwise the refusals of its prefixes would
        // say nothing about truncation.
        ASSERT_TRUE(ReadTiffImageFromMemory(bytes.data(), bytes.size(), whole));
        int accepted = 0;
        // Runs from the empty input up to one byte short of the whole file.
        for (size_t size = 0; size < bytes.size(); ++size) {
            NZynImage image;
            if (ReadTiffImageFromMemory(bytes.data(), size, image)) {
                ++accepted;
                ASSERT_TRUE(image.IsValid());
                EXPECT_EQ(image.GetPixelByteCount(), whole.GetPixelByteCount());
            } else {
                // A refused prefix must not leave a partly filled image behind.
                EXPECT_EQ(image.GetPixels(), nullptr);
            }
        }
        // libtiff writes the directory after the pixels, so no strict prefix holds it.
        EXPECT_EQ(accepted, 0);
    }
}

TEST_F(TiffImageTest, CompressionTestOpensOnlyTifAndTiffNames) {
    NZynImage image;
    ASSERT_TRUE(image.Init(8, 8, true, NZynImage::PixelRGB, 3));
    FillPattern(image);
    struct Case {
        const char* name;
        bool compress;
        bool expected;
    };
    // Each file is a real TIFF whatever its name, so the expected value depends on the last
    // extension as well as the compression: "deflate.tif.jpg" gives false although its content is
    // deflated, while capitals make no difference.
    const Case cases[] = {
        {"deflate.tif", true, true},      {"plain.tif", false, false},  {"DEFLATE.TIF", true, true},
        {"deflate.TiFf", true, true},     {"plain.TIFF", false, false}, {"deflate.png", true, false},
        {"deflate.tif.jpg", true, false}, {"deflate", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = File(c.name);
        ASSERT_TRUE(WriteTiffImage(path.c_str(), c.compress, image));
        EXPECT_EQ(IsCompressedTiff(path.c_str()), c.expected);
    }
    // A missing file and one that is no TIFF both give false, so false does not mean that a plain
    // TIFF was found.
    EXPECT_FALSE(IsCompressedTiff(File("absent.tif").c_str()));
    const std::string text = File("text.tif");
    WriteAll(text, Sequence(64));
    EXPECT_FALSE(IsCompressedTiff(text.c_str()));
}

TEST_F(TiffImageTest, TiffNameReplacesTheExtensionAndDeletesTheOldFile) {
    struct Case {
        const char* file;
        const char* expected;
        // Whether the file under the old name must be gone afterwards. It does not always go with
        // a changed name: "noextension" keeps its name and is still deleted.
        bool deleted;
    };
    const Case cases[] = {
        {"a.png", "a.tif", true},
        {"b.TIF", "b.TIF", false},
        {"c.tiff", "c.tiff", false},
        {"d.tar.gz", "d.tar.tif", true},
        {"noextension", "noextension", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = File(c.file);
        // The file has to exist first, or its absence afterwards would prove nothing.
        WriteAll(path, Sequence(4));
        NString name(path.c_str());
        // Changes the string in place and works on the file the string named on entry.
        MakeTiffName(name);
        EXPECT_EQ(std::string(name.Buffer()), File(c.expected));
        EXPECT_EQ(fs::exists(path), !c.deleted);
    }
    // A dot in a folder name is no extension: the name stays in its folder.
    fs::create_directory(File("media.zym"));
    // Taking the last dot of the whole path would cut at the folder and give "media.tif" beside
    // it, losing the file's own name.
    const std::string inFolder = File("media.zym/clip");
    WriteAll(inFolder, Sequence(4));
    NString name(inFolder.c_str());
    MakeTiffName(name);
    EXPECT_EQ(std::string(name.Buffer()), inFolder);
}

// The committed seeds of the fuzz target are files of the accepted kinds; with ZYN_TIFF_SEED_DIR set this
// test writes them there first (scripts can then copy them to fuzz/corpus/tiff_fuzz).
TEST_F(TiffImageTest, FuzzSeedsAreAcceptedImages) {
    // Without the variable nothing is written and only the corpus check below runs. The folder
    // must already exist, as the writer creates none.
    if (const char* target = std::getenv("ZYN_TIFF_SEED_DIR")) {
        const std::string seeds = target;
        struct Seed {
            const char* name;
            bool compress;
            int8_t channels;
            NZynImage::PixelType pixelType;
        };
        for (const Seed& s :
             {Seed{"rgb", false, 3, NZynImage::PixelRGB}, Seed{"rgb-deflate", true, 3, NZynImage::PixelRGB},
              Seed{"rgba-deflate", true, 4, NZynImage::PixelRGB},
              Seed{"ycbcr", false, 3, NZynImage::PixelYCbCr}}) {
            NZynImage image;
            ASSERT_TRUE(image.Init(7, 5, true, s.pixelType, s.channels));
            FillPattern(image);
            // The seeds have no extension; the writer and the memory reader do not need one.
            ASSERT_TRUE(WriteTiffImage((seeds + "/" + s.name).c_str(), s.compress, image));
        }
        Layout layout;
        layout.width = 5;
        layout.height = 3;
        layout.photometric = PHOTOMETRIC_YCBCR;
        layout.subsampleAcross = 2;
        layout.subsampleDown = 1;
        layout.rowsPerStrip = 2;
        WriteLayout(seeds + "/ycbcr21-strips", layout, {Sequence(24), Sequence(12, 50)});
        // Only the compression changes, so the two strip seeds hold the same pixels in plain and
        // deflated form.
        layout.compression = COMPRESSION_ADOBE_DEFLATE;
        WriteLayout(seeds + "/ycbcr21-strips-deflate", layout, {Sequence(24), Sequence(12, 50)});
    }
    // The data folder macro joins the literal after it into one path; normalising removes the ".."
    // steps without touching the disk.
    const fs::path corpus = fs::path(ZYN_TEST_DATA_DIR "/../../fuzz/corpus/tiff_fuzz").lexically_normal();
    ASSERT_TRUE(fs::is_directory(corpus));
    int seeds = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().string());
        const Bytes bytes = ReadAll(entry.path().string());
        NZynImage image;
        // Every file in the folder must read as an image, so adding a seed that the reader refuses
        // fails this test.
        EXPECT_TRUE(ReadTiffImageFromMemory(bytes.data(), bytes.size(), image));
        ++seeds;
    }
    // Matches the four written images and two strip layouts above, and keeps an empty folder from
    // passing; more seeds may be added.
    EXPECT_GE(seeds, 6);
}

} // namespace
