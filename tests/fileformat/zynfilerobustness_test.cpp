// Tests of the reader against damaged files: every prefix of small valid files and thousands of randomly
// mutated copies (fixed seed) open and read whole without a crash, a hang or a sanitizer report, each giving
// a clean error or a tree.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/filebytes.h"
#include "common/zynimages.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynfilecheck.h"
#include "fileformat/zynformat.h"
#include "sectionfiles.h"

using namespace zyn;

namespace {

// The number of copies for each image. The mutation tests derive their threshold from it as well:
// more than a tenth, here 1000, must be accepted.
constexpr int MutatedCopies = 10000;

// A small tree with every kind of value, a repeated name, an empty block and nested blocks.
void WriteSmallTree(NZynFile& file) {
    // Each begin needs its end, and the inner fields must be ended before the object is. The top
    // level then holds the Model object, the name Text twice, and Raw.
    file.FieldWriteObjectBegin("Model", "Model::Cube", "Mesh");
    file.FieldWriteBegin("Lcl Translation");
    file.FieldWriteD(1.5);
    file.FieldWriteD(-2.0);
    file.FieldWriteF(0.25f);
    file.FieldWriteEnd();
    file.FieldWriteBegin("Flags");
    file.FieldWriteC('y');
    file.FieldWriteI(-3);
    file.FieldWriteLL(1LL << 40);
    file.FieldWriteEnd();
    // A block that is opened and closed without a record inside is not the same as a field without
    // a block, so the reader has to cope with an empty nested list.
    file.FieldWriteBegin("Empty");
    file.FieldWriteBlockBegin();
    file.FieldWriteBlockEnd();
    file.FieldWriteEnd();
    file.FieldWriteObjectEnd();
    file.FieldWriteBegin("Text");
    // Quotes, braces and a line break are part of the syntax in the text form, so this string
    // shows whether the reader keeps content and structure apart.
    file.FieldWriteS("say \"hi\" {\n}");
    file.FieldWriteS("");
    file.FieldWriteEnd();
    file.FieldWriteBegin("Text");
    file.FieldWriteT(NTime(12345));
    file.FieldWriteEnd();
    // The zero byte in the middle would end the data early if it were handled as a C string; 255
    // has its highest bit set, which a signed char turns negative.
    const unsigned char raw[] = {1, 2, 3, 0, 255};
    file.FieldWriteBegin("Raw");
    file.FieldWriteR(raw, sizeof(raw));
    file.FieldWriteEnd();
}

Bytes CreatedImage(const TempFolder& folder, const char* name, bool binary, bool encrypted) {
    std::string path = folder.File(name);
    NZynFile writer;
    NZynHeaderInfo info;
    info.hasCameraResolution = true;
    info.cameraResolutionMode = "Fixed";
    EXPECT_TRUE(writer.Create(NString(path.c_str()), binary, encrypted, &info));
    WriteSmallTree(writer);
    EXPECT_TRUE(writer.Close());
    // The bytes are fetched only after Close, since the file is finished there. Images taken
    // earlier could lack their end.
    return ReadAll(path);
}

// Checks bytes through an allocation of exactly their size, so that any read past them is reported.
bool Check(const Bytes& bytes, size_t length, int64_t bufferLimit, NZynFieldTreeStats* stats = nullptr) {
    // Only the first length bytes are copied. A prefix of 5 bytes of a 100-byte image thus lies in
    // a block of 5, and a read of the sixth byte leaves the block instead of landing in the rest
    // of the image. Length 0 gets a block of one byte.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[length > 0 ? length : 1]);
    std::memcpy(copy.get(), bytes.data(), length);
    // Password ids are derived with at most as many iterations as the fuzz target allows.
    return CheckZynFileImage(copy.get(), length, bufferLimit, stats, 1000);
}

Bytes Mutate(const Bytes& original, std::mt19937& random) {
    static const unsigned char interestingBytes[] = {0,    0xFF, '{', '}', '"', '@', ':', ',',
                                                     '\n', ';',  'S', 'R', 'D', 'I', ' '};
    Bytes bytes = original;
    // One to four changes are made, each on the result of the one before, so a byte inserted first
    // may be altered or erased by the next change.
    int changes = 1 + static_cast<int>(random() % 4);
    // Erasing can empty a very short copy. The loop stops then, because the next line would divide
    // by a size of 0.
    for (int i = 0; i < changes && !bytes.empty(); ++i) {
        size_t at = random() % bytes.size();
        switch (random() % 6) {
        case 0:
            bytes[at] = static_cast<unsigned char>(random());
            break;
        case 1:
            // Flips one bit. For '{', which is 0x7B, bit 0 gives 0x7A, the letter 'z', and bit 1
            // gives 0x79, the letter 'y'.
            bytes[at] ^= static_cast<unsigned char>(1u << (random() % 8));
            break;
        case 2:
            bytes[at] = interestingBytes[random() % sizeof(interestingBytes)];
            break;
        case 3:
            // The four bytes must lie within the copy. Closer to the end this change is left out,
            // so a copy can also come back unaltered.
            if (at + 4 <= bytes.size()) {
                // Some of these values depend on the place and the size. At position 40 of a
                // 100-byte copy they are 40, 100 and 87: the place itself, the end of the data,
                // and the start of a last 13-byte record. The others are the smallest values and
                // the largest signed and unsigned ones. Below 13 bytes the subtraction wraps to a
                // huge value.
                const uint32_t values[] = {0,
                                           1,
                                           13,
                                           static_cast<uint32_t>(at),
                                           static_cast<uint32_t>(bytes.size()),
                                           static_cast<uint32_t>(bytes.size() - 13),
                                           0x7FFFFFFFu,
                                           0xFFFFFFFFu};
                Set32(bytes, at, values[random() % std::size(values)]);
            }
            break;
        case 4:
            // Inserting moves the rest of the copy by one byte, and erasing does so in the other
            // direction. What follows is intact but no longer where the original had it.
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         static_cast<unsigned char>(random()));
            break;
        default:
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        }
    }
    return bytes;
}

struct Image {
    // Names the image in failure messages. The mutation test also picks its images by this text,
    // so a changed name must be changed there too.
    const char* name;
    Bytes bytes;
};

std::vector<Image> SmallImages(const TempFolder& folder) {
    // The same tree is written in each form, so one set of lower bounds for records and levels
    // serves the four images.
    return {{"binary", CreatedImage(folder, "binary.zyn", true, false)},
            {"ascii", CreatedImage(folder, "ascii.zyn", false, false)},
            {"encrypted", CreatedImage(folder, "encrypted.zyn", true, true)},
            {"big-endian", BinaryImage(WriteSmallTree, true)}};
}

TEST(NZynFileRobustnessTest, EveryPrefixOpensAndReadsCleanly) {
    TempFolder folder;
    for (const Image& image : SmallImages(folder)) {
        SCOPED_TRACE(image.name);
        NZynFieldTreeStats whole;
        // The whole image must pass and hold nested records first. Without this the loop below
        // could run over prefixes of something that was never a valid file, and prove nothing.
        ASSERT_TRUE(Check(image.bytes, image.bytes.size(), ZynFormat::ReadBufferLimit, &whole));
        EXPECT_GE(whole.records, 8);
        EXPECT_GE(whole.deepestLevel, 1);
        for (size_t length = 0; length < image.bytes.size(); ++length) {
            // The result is ignored on purpose: a prefix may be refused or accepted. What counts
            // is that the call returns, under the normal buffer limit and under a limit of 0.
            Check(image.bytes, length, ZynFormat::ReadBufferLimit);
            Check(image.bytes, length, 0);
        }
    }
}

TEST(NZynFileRobustnessTest, MutatedCopiesOpenAndReadCleanly) {
    TempFolder folder;
    // The generator's sequence is fixed by the C++ standard, and its numbers are used directly,
    // without a library distribution. One generator serves both images in turn, so an additional
    // draw in Mutate changes the copies that follow, those of the next image included.
    std::mt19937 random(20041213);
    for (const Image& image : SmallImages(folder)) {
        if (std::string(image.name) != "binary" && std::string(image.name) != "ascii") {
            continue;
        }
        SCOPED_TRACE(image.name);
        int opened = 0;
        for (int i = 0; i < MutatedCopies; ++i) {
            Bytes mutated = Mutate(image.bytes, random);
            // Every fourth copy, i = 0, 4, 8 and so on, is read with a buffer limit of 0: 2500 of
            // the 10000.
            opened += Check(mutated, mutated.size(), i % 4 == 0 ? 0 : ZynFormat::ReadBufferLimit) ? 1 : 0;
        }
        // Most copies stay readable files; the rest are refused cleanly.
        EXPECT_GT(opened, MutatedCopies / 10);
    }
}

// Two-section files with a password id: binary, big-endian and encrypted.
std::vector<Image> TwoSectionImages(const TempFolder& folder) {
    return {{"two sections", CreateTwoSectionFile(folder.File("two.zyn"), false, nullptr, "pw")},
            {"two sections big-endian", BigEndianTwoSectionImage("pw")},
            {"two sections encrypted", CreateTwoSectionFile(folder.File("twoe.zyn"), true, nullptr, "pw")}};
}

TEST(NZynFileRobustnessTest, EveryPrefixOfATwoSectionFileReadsCleanly) {
    TempFolder folder;
    for (const Image& image : TwoSectionImages(folder)) {
        SCOPED_TRACE(image.name);
        NZynFile whole;
        ASSERT_TRUE(whole.OpenMemory(image.bytes.data(), static_cast<int64_t>(image.bytes.size()), false,
                                     false, nullptr));
        ASSERT_EQ(whole.GetSectionCount(), 2);
        ASSERT_TRUE(Check(image.bytes, image.bytes.size(), ZynFormat::ReadBufferLimit));
        // Counts the shortened images that still show both sections, for the bound after the loop.
        int twoSections = 0;
        for (size_t length = 0; length < image.bytes.size(); ++length) {
            Check(image.bytes, length, ZynFormat::ReadBufferLimit);
            Check(image.bytes, length, 0);
            NZynFile file;
            // A refused prefix is a valid outcome. One that opens may show fewer sections than the
            // whole image but never more.
            if (file.OpenMemory(image.bytes.data(), static_cast<int64_t>(length), false, false, nullptr)) {
                twoSections += file.GetSectionCount() == 2 ? 1 : 0;
                EXPECT_LE(file.GetSectionCount(), 2);
            }
        }
        // A cut file has lost its last footer (an encrypted one only its check value at most).
        EXPECT_LE(twoSections, 4);
    }
}

TEST(NZynFileRobustnessTest, MutatedCopiesOfTwoSectionFilesReadCleanly) {
    TempFolder folder;
    // This test has its own generator, so its copies do not depend on whether the other mutation
    // test ran before it.
    std::mt19937 random(20261214);
    for (const Image& image : TwoSectionImages(folder)) {
        SCOPED_TRACE(image.name);
        int opened = 0;
        for (int i = 0; i < MutatedCopies; ++i) {
            Bytes mutated = Mutate(image.bytes, random);
            opened += Check(mutated, mutated.size(), i % 4 == 0 ? 0 : ZynFormat::ReadBufferLimit) ? 1 : 0;
        }
        EXPECT_GT(opened, MutatedCopies / 10);
    }
}

} // namespace

namespace {

// A file cut short by another process while it is open for reading: what was read at opening stays readable
// (a reader holding the file's pages mapped would get a bus error here instead).
TEST(NZynFileRobustnessTest, AFileCutShortWhileOpenStaysReadable) {
    TempFolder folder;
    std::string path = folder.File("cut.zyn");
    // Sixteen records of 4096 doubles are 512 KiB of values. A reader that fetched its data piece
    // by piece would still have most of it to fetch when the file is cut.
    std::vector<double> values(4096);
    for (size_t i = 0; i < values.size(); ++i) {
        // Multiples of one half are exact in a double, so the values read back can be compared for
        // equality.
        values[i] = static_cast<double>(i) * 0.5;
    }
    {
        NZynFile writer;
        ASSERT_TRUE(writer.Create(NString(path.c_str()), true, false, nullptr));
        for (int record = 0; record < 16; ++record) {
            writer.FieldWriteBegin("Vertices");
            writer.FieldWriteDoubles(values.data(), values.size());
            writer.FieldWriteEnd();
        }
        ASSERT_TRUE(writer.Close());
    }
    NZynFile reader;
    ASSERT_TRUE(reader.Open(NString(path.c_str()), false, true, nullptr));
    // The cut comes after the opening and before the first record is asked for, so the records
    // below cannot come from the disk file any more.
    std::filesystem::resize_file(path, 0);
    std::vector<double> read(values.size());
    int records = 0;
    while (reader.FieldReadBegin("Vertices")) {
        EXPECT_EQ(reader.FieldReadDoubles(read.data(), read.size()), values.size());
        EXPECT_EQ(read, values);
        reader.FieldReadEnd();
        ++records;
    }
    // The checks inside the loop do not run if no record is found. The count shows that the loop
    // did not end early.
    EXPECT_EQ(records, 16);
}

} // namespace
