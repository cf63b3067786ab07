// Golden tests of the format's byte rules: the binary magic and the empty record spelled out literally, the
// store helpers against hand-written bytes, and the text of every error code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/filebytes.h"
#include "common/zynimages.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynformat.h"

using namespace zyn;

namespace {

TEST(NZynFormatGoldenTest, TheBinaryPreambleAndTheEmptyRecordAreSpelledOut) {
    // An empty binary file of version 6000: magic, 0x00, 0x1A, byte-order byte, version; then the records of
    // section 0 (none) and its 13-byte empty record.
    const unsigned char magic[20] = {'V', 'e', 'l', 'm', 'o', 'r', 'a', ' ', 'Z', 'Y',
                                     'N', ' ', 'B', 'i', 'n', 'a', 'r', 'y', ' ', ' '};
    // The version stands in bytes 3 to 6, lowest byte first: 0x70 is 112 and 0x17 times 256 is
    // 5888, together 6000. The 0x00 before it marks the little-endian order.
    const unsigned char rest[7] = {0x00, 0x1A, 0x00, 0x70, 0x17, 0x00, 0x00};
    const unsigned char emptyRecord[13] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The callback writes no field, so the image holds just the 27 bytes of preamble and the 13 of
    // the empty record.
    Bytes image = BinaryImage([](NZynFile&) {});
    ASSERT_EQ(image.size(), 27u + 13u);
    EXPECT_EQ(std::memcmp(image.data(), magic, 20), 0);
    EXPECT_EQ(std::memcmp(image.data() + 20, rest, 7), 0);
    EXPECT_EQ(std::memcmp(image.data() + 27, emptyRecord, 13), 0);
    // The constant is compared with the letters too. Since the expected bytes are spelled out,
    // changing the constant and the writer together still fails the test.
    EXPECT_EQ(std::memcmp(ZynFormat::BinaryMagic, magic, 20), 0);
}

TEST(NZynFormatGoldenTest, StoreHelpersWriteWhatLoadHelpersRead) {
    unsigned char bytes[8];
    // The last argument selects the order: false puts the lowest byte first, true the highest. The
    // bytes of the number all differ, so any swap shows.
    ZynFormat::Store32(bytes, 0x01020304u, false);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{4, 3, 2, 1}));
    ZynFormat::Store32(bytes, 0x01020304u, true);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{1, 2, 3, 4}));
    ZynFormat::Store64(bytes, 0x0102030405060708ull, false);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 8),
              (std::vector<unsigned char>{8, 7, 6, 5, 4, 3, 2, 1}));
    // The load reads the bytes just stored, with the same flag; the buffer must not be refilled
    // before it.
    EXPECT_EQ(ZynFormat::Load64(bytes, false), 0x0102030405060708ull);
    ZynFormat::Store64(bytes, 0x0102030405060708ull, true);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 8),
              (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(ZynFormat::Load64(bytes, true), 0x0102030405060708ull);
}

TEST(NZynFileErrorTextTest, EveryCodeHasItsText) {
    // The place in this table is the error code: "Count error" is entry 9 and belongs to
    // ErrorBadCount. The order must therefore follow the numbering of the codes.
    const char* const expected[] = {"File is corrupted",
                                    "File version is not supported yet",
                                    "File version is not supported anymore",
                                    "File not opened",
                                    "File not created",
                                    "Directory not created",
                                    "CRC check failed",
                                    "Section does not exist",
                                    "Operation canceled",
                                    "Count error",
                                    "Invalid data",
                                    "No space left on device",
                                    "Read error"};
    // A code added without its text here stops the build, and the loop below cannot run past the
    // table.
    static_assert(sizeof(expected) / sizeof(expected[0]) == NZynFile::ErrorCodeCount);
    EXPECT_EQ(NZynFile::ErrorBadCount, 9);
    NZynFile file;
    for (int code = 0; code < NZynFile::ErrorCodeCount; ++code) {
        // The code is set directly in the file's error object, so no failing operation is needed
        // to reach each text. Code and text are then read back through the file.
        file.GetError().SetLastErrorID(code);
        EXPECT_EQ(file.GetLastErrorID(), code);
        EXPECT_STREQ(file.GetLastErrorString(), expected[code]) << code;
    }
}

} // namespace
