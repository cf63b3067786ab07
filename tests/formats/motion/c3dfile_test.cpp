// Tests of the C3D file library: the header block and POINT parameters as bytes, the DEC real rule, words
// and reals of the three processor types (also across block ends), the header's fallbacks, records and
// values of crafted parameter sections (hostile ones included), points in both forms, and every prefix of a
// written file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "c3dtesting.h"
#include "formats/motion/c3dfile.h"

using namespace zyn;
using zyn::zyntest::C3dFileBytes;
using zyn::zyntest::C3dImage;
using zyn::zyntest::C3dRealBytes;
using zyn::zyntest::C3dTestPath;

namespace {

// Takes ints so that tables can mix hex bytes, characters and numbers without a cast at each one;
// the cast keeps the low eight bits.
std::vector<unsigned char> C3dLibBytes(std::initializer_list<int> list) {
    std::vector<unsigned char> out;
    for (int b : list) {
        out.push_back(static_cast<unsigned char>(b));
    }
    return out;
}

// Appends the characters without the terminating zero, since names and texts in the file carry
// their length in front of them instead.
void C3dLibAppendText(std::vector<unsigned char>& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

using Bytes = std::vector<unsigned char>;

void C3dLibAppend(std::vector<unsigned char>& out, std::initializer_list<int> list) {
    for (int b : list) {
        out.push_back(static_cast<unsigned char>(b));
    }
}

// The bytes a callback writes through an NC3dFile.
template <class F> Bytes C3dLibWritten(F write) {
    // Each call reuses this one file name. Opening with "wb" empties the file, and the bytes are
    // read back before the next call, so no content carries over.
    const std::string path = C3dTestPath("library.c3d");
    NC3dFile file;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns Bytes.
    EXPECT_TRUE(file.OpenFile(path.c_str(), "wb"));
    write(file);
    // The file is closed before it is read, so that bytes still held in a buffer have reached the
    // disk and a late write error is noticed.
    EXPECT_TRUE(file.CloseFile());
    return C3dFileBytes(path);
}

} // namespace

TEST(C3dFile, HeaderAndPointParametersAreTheFormatsBytes) {
    Bytes bytes = C3dLibWritten([](NC3dFile& file) {
        file.pointCount = 2;
        file.firstFrame = 0;
        file.lastFrame = 9;
        file.scale = -1.0f;
        file.dataBlock = 3;
        file.analogSamples = 1;
        file.frameRate = 30.0f;
        file.WriteHeader();
        file.WritePointParameters();
    });
    std::vector<unsigned char> expected =
        C3dLibBytes({0x02, 0x50, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00,
                     0x80, 0xC0, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0xF0, 0x42, 0x00, 0x00});
    // The 24 bytes above and these 274 zeros make 298. The next four bytes complete the 302 of the
    // header, and the parameter section starts right there: the callback pads nothing between the
    // two calls, so the section is not on a block boundary here.
    expected.resize(expected.size() + 274, 0);
    // From here on each list ends with the start of the next record, its name length and group
    // number. The group itself has the negative number 0xFF, -1, and its parameters carry the
    // positive 1.
    C3dLibAppend(expected, {0x39, 0x30, 0x00, 0x00, 0x01, 0x50, 0x08, 0x55, 0x05, 0xFF});
    C3dLibAppendText(expected, "POINT");
    // The word after a name is an offset that counts from its own first byte to the next record. A
    // group without a description needs 3: two for the word, one for the zero description length.
    C3dLibAppend(expected, {0x03, 0x00, 0x00, 0x04, 0x01});
    C3dLibAppendText(expected, "USED");
    // An offset of 7 for a single 16-bit value: 2 for the word itself, 1 for the type, 1 for the
    // dimension count of 0, 2 for the value and 1 for the empty description. A real takes two
    // bytes more, which gives the 9 of SCALE and RATE.
    C3dLibAppend(expected, {0x07, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x06, 0x01});
    C3dLibAppendText(expected, "FRAMES");
    // Frames 0 to 9 are ten, so the value is lastFrame - firstFrame + 1 = 0x0A.
    C3dLibAppend(expected, {0x07, 0x00, 0x02, 0x00, 0x0A, 0x00, 0x00, 0x0A, 0x01});
    C3dLibAppendText(expected, "DATA_START");
    C3dLibAppend(expected, {0x07, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x05, 0x01});
    C3dLibAppendText(expected, "SCALE");
    C3dLibAppend(expected, {0x09, 0x00, 0x04, 0x00, 0x80, 0xC0, 0x00, 0x00, 0x00, 0x04, 0x01});
    C3dLibAppendText(expected, "RATE");
    C3dLibAppend(expected, {0x09, 0x00, 0x04, 0x00, 0xF0, 0x42, 0x00, 0x00, 0x00, 0x08, 0x01});
    C3dLibAppendText(expected, "X_SCREEN");
    // Text has type 0xFF, -1, and one dimension, its length. The offset is 2 + 1 + 1 + 1 + 2
    // characters + 1 = 8.
    C3dLibAppend(expected, {0x08, 0x00, 0xFF, 0x01, 0x02, '+', 'X', 0x00, 0x08, 0x01});
    C3dLibAppendText(expected, "Y_SCREEN");
    C3dLibAppend(expected, {0x08, 0x00, 0xFF, 0x01, 0x02, '+', 'Z', 0x00, 0x05, 0x01});
    C3dLibAppendText(expected, "UNITS");
    // The unit is padded with blanks to four characters, so the offset is 2 + 1 + 1 + 1 + 4 + 1 =
    // 10.
    C3dLibAppend(expected, {0x0A, 0x00, 0xFF, 0x01, 0x04, 'm', 'm', ' ', ' ', 0x00});
    EXPECT_EQ(bytes, Bytes(expected.begin(), expected.end()));
}

// A DEC real has the bits of the IEEE real four times as large, with its two 16-bit halves
// swapped. For 1.0 that is 4.0, 0x40800000, stored as 80 40 00 00; for 30.0 it is 120.0,
// 0x42F00000, stored as F0 42 00 00.
TEST(C3dFile, DecRealsAreWrittenAndReadBack) {
    struct Case {
        float value;
        std::vector<unsigned char> bytes;
        float readBack;
    };
    // Negative zero must come out as four zero bytes: in the DEC format a sign bit with a zero
    // exponent is a reserved operand, not a number. The last value has bits set in both halves, so
    // a wrong order of the halves shows up.
    const Case cases[] = {
        {1.0f, {0x80, 0x40, 0x00, 0x00}, 1.0f},   {-1.0f, {0x80, 0xC0, 0x00, 0x00}, -1.0f},
        {0.0f, {0x00, 0x00, 0x00, 0x00}, 0.0f},   {-0.0f, {0x00, 0x00, 0x00, 0x00}, 0.0f},
        {30.0f, {0xF0, 0x42, 0x00, 0x00}, 30.0f}, {0.14490029f, {0x14, 0x3F, 0xBE, 0x60}, 0.14490029f},
    };
    for (const Case& c : cases) {
        Bytes bytes = C3dLibWritten([&](NC3dFile& file) { file.WriteFloat(c.value); });
        EXPECT_EQ(bytes, Bytes(c.bytes.begin(), c.bytes.end())) << c.value;
        NC3dFile reader;
        reader.OpenMemory(bytes.data(), bytes.size());
        // The bytes alone do not tell their format, so the reader has to be told before the first
        // real is read.
        reader.SetFileProcessorType(C3dProcessorDec);
        // Starts at a value that no case expects, so a read that succeeds without storing anything
        // fails the zero cases too.
        float read = 99.0f;
        ASSERT_TRUE(reader.ReadFloat(read));
        EXPECT_EQ(read, c.readBack) << c.value;
    }
}

// Exact comparison is right here: both real formats hold 24 significant bits, and the values lie
// within the range of both, so a conversion loses nothing.
TEST(C3dFile, RealsOfEveryProcessorTypeConvertBothWays) {
    const float values[] = {1.0f, -1.0f, 0.5f, 123.456f, -0.001f, 30.0f, 1.0e-30f, -7.0e20f};
    for (int from = 1; from <= 3; ++from) {
        for (float v : values) {
            // Read from the file type into the host's.
            C3dImage image(from);
            image.Real(v);
            NC3dFile reader;
            reader.OpenMemory(image.bytes.data(), image.bytes.size());
            reader.SetFileProcessorType(from);
            float read = 0.0f;
            ASSERT_TRUE(reader.ReadFloat(read));
            EXPECT_EQ(read, v) << "type " << from;
            // Every row of the table: from one type to another gives that type's bytes.
            for (int to = 1; to <= 3; ++to) {
                std::vector<unsigned char> b = C3dRealBytes(v, from);
                // Converts the four bytes in place. The pairs with from equal to to are included
                // and must leave the bytes as they were.
                C3dConvertReal(b.data(), from, to);
                EXPECT_EQ(b, C3dRealBytes(v, to)) << v << " from " << from << " to " << to;
            }
        }
    }
    // Zero stays zero in every direction.
    for (int from = 1; from <= 3; ++from) {
        for (int to = 1; to <= 3; ++to) {
            // Zero needs its own check, because changing the exponent by two, as between IEEE and
            // DEC, would turn four zero bytes into a small nonzero number.
            unsigned char zero[4] = {0, 0, 0, 0};
            C3dConvertReal(zero, from, to);
            EXPECT_EQ(zero[0] | zero[1] | zero[2] | zero[3], 0);
        }
    }
}

TEST(C3dFile, WordsAndRealsAcrossBlockEnds) {
    for (int type = 1; type <= 3; ++type) {
        // The offsets put the block end at byte 512 in different places. From 508 the real takes
        // bytes 510 to 513 and is split in the middle; from 509 it is split after one byte; from
        // 510 it starts the new block; from 511 the first word is split.
        for (int offset : {508, 509, 510, 511}) {
            C3dImage image(type);
            image.PadTo(static_cast<std::size_t>(offset));
            image.Word(0x1234);
            image.Real(-2.5f);
            // The top bit is set, so a word that was sign-extended on the way would not compare
            // equal to 0xBEEF.
            image.Word(0xBEEF);
            NC3dFile reader;
            reader.OpenMemory(image.bytes.data(), image.bytes.size());
            reader.SetFileProcessorType(type);
            ASSERT_EQ(reader.SkipBytes(offset), offset);
            std::uint16_t w = 0;
            float f = 0.0f;
            ASSERT_TRUE(reader.ReadWord(w));
            EXPECT_EQ(w, 0x1234) << type << " at " << offset;
            ASSERT_TRUE(reader.ReadFloat(f));
            EXPECT_EQ(f, -2.5f) << type << " at " << offset;
            ASSERT_TRUE(reader.ReadWord(w));
            EXPECT_EQ(w, 0xBEEF);
            EXPECT_FALSE(reader.ReadWord(w));
            EXPECT_TRUE(reader.IsEnd());
        }
    }
    // A word in a type-3 file is big-endian; in types 1 and 2 it is not.
    const unsigned char raw[2] = {0x01, 0x02};
    for (int type = 1; type <= 3; ++type) {
        NC3dFile reader;
        reader.OpenMemory(raw, 2);
        reader.SetFileProcessorType(type);
        std::uint16_t w = 0;
        ASSERT_TRUE(reader.ReadWord(w));
        EXPECT_EQ(w, type == 3 ? 0x0102 : 0x0201);
    }
}

// Points read in runs give the reals, the points and the end of the file that point-by-point reads give:
// every processor type, data from a block's start and from offsets that put points across block ends, runs
// of every length, a file that ends inside a point, zeros of both signs and invalid fourth values.
TEST(C3dFile, RunsOfRealPointsAsPointByPoint) {
    for (int type = 1; type <= 3; ++type) {
        // Points are 16 bytes. From 4, 8 and 500 some point crosses a block end between two of its
        // reals; from 510 the first real itself is split. Offset 0 keeps each point inside one
        // block.
        for (int offset : {0, 4, 8, 500, 510}) {
            for (int tail : {0, 7}) {
                C3dImage image(type);
                image.PadTo(static_cast<std::size_t>(offset));
                const int points = 100;
                for (int i = 0; i < 4 * points; ++i) {
                    // Zeros of both signs fall on coordinates as well as on fourth values: i = 17
                    // is the y of point 4 and gets -0.0, which the sign check on y below can then
                    // compare.
                    const float v = i % 13 == 0   ? 0.0f
                                    : i % 17 == 0 ? -0.0f
                                                  : (i % 4 == 3 ? -70000.0f : 1.5f * i - 90.0f);
                    // Two of three fourth values become 0, a valid point. The others keep v,
                    // mostly -70000, an invalid one: i = 3 is divisible by 3 and stays -70000,
                    // while i = 7 is written as 0.
                    image.Real(i % 4 == 3 && i % 3 != 0 ? 0.0f : v);
                }
                // With a tail of 7 the image is cut back, which leaves 9 of the last point's 16
                // bytes; that point must not be counted, so 99 remain.
                image.PadTo(image.bytes.size() - static_cast<std::size_t>(tail));
                // Runs of 1 and 100 divide the 100 points evenly, so the end shows as a further
                // call that returns 0. Runs of 3 and 32 end with a partly filled run of 1 and 4
                // points.
                for (int run : {1, 3, 32, 100}) {
                    NC3dFile runs;
                    NC3dFile single;
                    // Both readers get the same bytes, type and starting offset, so that any later
                    // difference comes from the way of reading.
                    for (NC3dFile* file : {&runs, &single}) {
                        file->OpenMemory(image.bytes.data(), image.bytes.size());
                        file->SetFileProcessorType(type);
                        ASSERT_EQ(file->SkipBytes(offset), offset);
                    }
                    int read = 0;
                    std::vector<float> reals(static_cast<std::size_t>(4 * run));
                    while (true) {
                        const int got = runs.ReadRealPoints(reals.data(), run);
                        for (int k = 0; k < run; ++k) {
                            NC3dPoint expected;
                            // The negative scale selects the real form. One read past the last
                            // whole point is also made here, so both readers have met the end of
                            // the file before IsEnd is compared.
                            const bool there = expected.Read(single, -1.0, 0.5);
                            ASSERT_EQ(there, k < got)
                                << type << " " << offset << " " << run << " point " << read;
                            // The assertion has just tied this to k < got, so the reals beyond the
                            // ones delivered are not looked at.
                            if (!there) {
                                break;
                            }
                            NC3dPoint point;
                            point.SetFromReals(&reals[static_cast<std::size_t>(4 * k)], 0.5);
                            EXPECT_EQ(point.x, expected.x);
                            // Plain comparison takes 0.0 and -0.0 as equal, so the sign is
                            // compared on its own.
                            EXPECT_EQ(std::signbit(point.y), std::signbit(expected.y));
                            EXPECT_EQ(point.y, expected.y);
                            EXPECT_EQ(point.z, expected.z);
                            EXPECT_EQ(point.valid, expected.valid);
                            ++read;
                        }
                        // A run shorter than asked for is the only sign of the end; a full last
                        // run needs one more call.
                        if (got < run) {
                            break;
                        }
                    }
                    EXPECT_EQ(read, tail == 0 ? points : points - 1) << type << " " << offset << " " << run;
                    EXPECT_EQ(runs.IsEnd(), single.IsEnd());
                }
            }
        }
    }
}

TEST(C3dFile, BlocksAreSoughtAndTheNextOneFollows) {
    C3dImage image(1);
    for (int block = 0; block < 3; ++block) {
        image.PadTo(static_cast<std::size_t>(block) * 512);
        // The marks 10, 11 and 12 differ from the zero padding, so landing inside the wrong block
        // or beside its first byte is noticed.
        image.Byte(block + 10);
    }
    image.PadTo(3 * 512 + 7);
    NC3dFile reader;
    reader.OpenMemory(image.bytes.data(), image.bytes.size());
    unsigned char b = 0;
    // The order covers a jump forward, one back, the next block and the same block again after a
    // byte of it was used, which must return to its start. Block 3 is the short one and starts
    // with a zero.
    for (long long block : {2, 0, 1, 1, 2, 3}) {
        ASSERT_TRUE(reader.SeekBlock(block));
        ASSERT_TRUE(reader.ReadByte(b));
        EXPECT_EQ(b, block < 3 ? block + 10 : 0);
    }
    // The short last block has 7 bytes; block 4 holds none.
    EXPECT_EQ(reader.SkipBytes(100), 6);
    EXPECT_FALSE(reader.SeekBlock(4));
    EXPECT_FALSE(reader.SeekBlock(-1));
    EXPECT_TRUE(reader.IsEnd());
}

TEST(C3dFile, HeaderWordOneScaleAndRate) {
    struct Case {
        int keyByte;
        float scale;
        float rate;
        bool valid;
        float scaleRead;
        float rateRead;
    };
    // Built from the constant's bits, so the comparisons below are exact and involve no rounding
    // of a decimal literal.
    const float fallback = C3dFloatFromBits(c3d::FallbackScaleBits);
    // The upper half of the key byte must be 5, so 0x40 rejects the header. Scales and rates out
    // of range, too small, too large, zero or NaN, do not reject it but are replaced. A scale of
    // -1 is kept, as a negative one marks the real form.
    const Case cases[] = {
        {0x50, 0.5f, 60.0f, true, 0.5f, 60.0f},     {0x40, 0.5f, 60.0f, false, 0, 0},
        {0x50, 0.0f, 0.0f, true, fallback, 30.0f},  {0x50, 5000.0f, 5000.0f, true, fallback, 30.0f},
        {0x50, -1.0f, 120.0f, true, -1.0f, 120.0f}, {0x50, 0.001f, 0.001f, true, fallback, 30.0f},
        {0x50, NAN, NAN, true, fallback, 30.0f},    {0x5F, 0.1f, 25.0f, true, 0.1f, 25.0f},
    };
    for (int type = 1; type <= 3; ++type) {
        for (const Case& c : cases) {
            C3dImage image(type);
            image.Header(7, 0, 3, 12, c.scale, 4, c.rate);
            // Set after Header has filled in its own key byte, which would otherwise overwrite
            // this one.
            image.bytes[1] = static_cast<unsigned char>(c.keyByte);
            image.SectionStart();
            image.PadTo(1024);
            NC3dFile reader;
            reader.OpenMemory(image.bytes.data(), image.bytes.size());
            // The type has to be set before ReadHeader, because the header's words and reals are
            // converted by it. It is also expected for key 0x5F, whose parameter block number lies
            // far outside this 1024-byte image.
            reader.SetFileProcessorType(reader.GetProcessorType());
            EXPECT_EQ(reader.GetFileProcessorType(), type);
            ASSERT_EQ(reader.ReadHeader(), c.valid) << c.keyByte;
            if (!c.valid) {
                continue;
            }
            // The low half of the key byte extends the block number upwards: 0x50 gives 2, and
            // 0x5F gives 0x0F02 = 3842.
            EXPECT_EQ(reader.parameterBlock, (c.keyByte & 0x0F) << 8 | 2);
            EXPECT_EQ(reader.pointCount, 7);
            EXPECT_EQ(reader.firstFrame, 3);
            EXPECT_EQ(reader.lastFrame, 12);
            EXPECT_EQ(reader.dataBlock, 4);
            EXPECT_EQ(reader.analogSamples, 1);
            EXPECT_EQ(reader.scale, c.scaleRead) << c.scale;
            EXPECT_EQ(reader.frameRate, c.rateRead) << c.rate;
            // Read again after a walk: the same header.
            ASSERT_TRUE(reader.SeekBlock(1));
            reader.SkipBytes(300);
            // Cleared first, so the check below proves that the second read fills the field again
            // and does not just leave the old value.
            reader.pointCount = 0;
            ASSERT_TRUE(reader.ReadHeader());
            EXPECT_EQ(reader.pointCount, 7);
        }
    }
}

TEST(C3dFile, RecordsOfACraftedParameterSection) {
    for (int type = 1; type <= 3; ++type) {
        C3dImage image(type);
        // The section starts late in block 0, so that LABELS crosses the end of the block.
        image.PadTo(480);
        image.SectionStart();
        image.Group("POINT", 1);
        image.CharParameter("LABELS", 1, {5, 3}, "AAAAABB   CCCCC");
        image.IntParameter("USED", 1, {3});
        image.IntParameter("TIMECODES", 2, {1, 2, 3, 4});
        // A record whose offset passes over bytes after its description.
        image.Byte(3);
        image.Byte(2);
        image.Text("PAD");
        // Word 2, then type, dimension count and value 4, description length 1 and six more bytes:
        // 13. A reader that went on after the description instead of following the offset would
        // take "junk!!" for a record.
        image.Word(2 + 4 + 1 + 6);
        image.Byte(2);
        image.Byte(0);
        image.Word(7);
        image.Byte(0);
        image.Text("junk!!");
        // A description longer than the record allows: only the record's characters are kept.
        image.Byte(4);
        image.Byte(1);
        image.Text("DESC");
        // Word 2, type and dimension count 2, value 1, description length 1 and four characters:
        // 10. The next record starts there whatever the description length claims.
        image.Word(2 + 2 + 1 + 1 + 4);
        image.Byte(1);
        image.Byte(0);
        // This 200 is the value, a single byte that must read as unsigned; the one after it is the
        // description length, far more than the four characters that follow.
        image.Byte(200);
        image.Byte(200);
        image.Text("abcd");
        // An unknown data type: skipped whole.
        image.Byte(-4);
        image.Byte(1);
        image.Text("ODDS");
        image.Word(2 + 6 + 1);
        image.Byte(3);
        image.Byte(0);
        image.Text("xxxx");
        image.Byte(0);
        image.IntParameter("AFTER", 1, {-5});
        // A zero name length with a zero group number ends the walk: ReadNextRecord then returns
        // null.
        image.Byte(0);
        image.Byte(0);
        NC3dFile reader;
        reader.OpenMemory(image.bytes.data(), image.bytes.size());
        reader.SetFileProcessorType(type);
        // 480 bytes of padding and the four bytes of the section start, which are not a record.
        reader.SkipBytes(484);
        std::vector<std::unique_ptr<NC3dRecord>> records;
        while (auto record = reader.ReadNextRecord()) {
            records.push_back(std::move(record));
        }
        ASSERT_EQ(records.size(), 8u) << type;
        EXPECT_EQ(records[4]->GetValue()->GetInt(), 7);
        // PAD is checked and taken out, so that the indices below count as if it were not there: 4
        // is DESC, 5 is ODDS and 6 is AFTER.
        records.erase(records.begin() + 4);
        EXPECT_STREQ(records[0]->GetName(), "POINT");
        EXPECT_TRUE(records[0]->IsGroup());
        EXPECT_EQ(records[0]->GetGroupNumber(), 1);
        EXPECT_EQ(records[0]->GetValue(), nullptr);
        const NC3dValue* labels = records[1]->GetValue();
        ASSERT_NE(labels, nullptr);
        EXPECT_EQ(labels->GetType(), NC3dValue::TypeCharacter);
        EXPECT_EQ(labels->GetDimensionCount(), 2);
        // Dimensions come out in the reverse of the file's order: the file stores 5 characters,
        // then 3 labels, and dimension 0 is the 3. An index past the last dimension gives 0.
        EXPECT_EQ(labels->GetDimension(0), 3);
        EXPECT_EQ(labels->GetDimension(1), 5);
        EXPECT_EQ(labels->GetDimension(2), 0);
        // An element is one label of five characters with its padding and no terminating zero
        // after it, so the length must be given when the string is made.
        EXPECT_EQ(std::string(labels->GetElement(1).GetString(), 5), "BB   ");
        EXPECT_EQ(std::string(labels->GetElement(2).GetString(), 5), "CCCCC");
        // Three labels have the indices 0 to 2; one past them gives a value of unknown type, not a
        // read beyond the data.
        EXPECT_EQ(labels->GetElement(3).GetType(), NC3dValue::TypeUnknown);
        EXPECT_EQ(labels->GetElement(2).GetChar(), 'C');
        EXPECT_EQ(records[2]->GetValue()->GetInt(), 3);
        const NC3dValue* timecodes = records[3]->GetValue();
        EXPECT_EQ(records[3]->GetGroupNumber(), 2);
        ASSERT_EQ(timecodes->GetElementCount(), 4);
        EXPECT_EQ(timecodes->GetElement(3).GetShort(), 4);
        EXPECT_EQ(records[4]->GetValue()->GetUnsignedChar(), 200);
        ASSERT_NE(records[4]->GetDescription(), nullptr);
        EXPECT_STREQ(records[4]->GetDescription(), "abcd");
        EXPECT_TRUE(records[5]->IsLocked());
        EXPECT_STREQ(records[5]->GetName(), "ODDS");
        EXPECT_EQ(records[5]->GetValue()->GetType(), NC3dValue::TypeUnknown);
        EXPECT_EQ(records[5]->GetValue()->GetInt(), 0);
        EXPECT_EQ(records[6]->GetValue()->GetShort(), -5);
        EXPECT_EQ(records[6]->GetValue()->GetFloat(), -5.0f);
    }
}

// Sizes and offsets in a file may be anything. Damage inside one record must cost that record's
// value only, while the records after it are still found; the named records between the damaged
// ones check this.
TEST(C3dFile, HostileRecordsAreReadAsEmptyOrStopTheWalk) {
    // 255 dimensions of 255: an element count far past 64 bits, read as empty before any allocation, the
    // record skipped through its offset.
    C3dImage image(1);
    image.Byte(4);
    image.Byte(1);
    image.Text("HUGE");
    image.Word(2 + 2 + 255 + 1);
    image.Byte(-1);
    image.Byte(255);
    for (int i = 0; i < 255; ++i) {
        image.Byte(255);
    }
    image.Byte(0);
    // A zero innermost dimension under 30 dimensions of 255: no element, and no product formed.
    image.Byte(4);
    image.Byte(1);
    image.Text("NONE");
    image.Word(2 + 2 + 31 + 1);
    image.Byte(-1);
    image.Byte(31);
    image.Byte(0);
    for (int i = 0; i < 30; ++i) {
        image.Byte(255);
    }
    image.Byte(0);
    // Elements that would not fit in the record.
    image.Byte(4);
    image.Byte(1);
    image.Text("LONG");
    // The offset leaves 2 + 3 + 1 = 6 bytes in all, but 200 reals would need 800. The value must
    // become empty, and NEXT must be found right behind.
    image.Word(2 + 3 + 1);
    image.Byte(4);
    image.Byte(1);
    image.Byte(200);
    image.Byte(0);
    image.IntParameter("NEXT", 1, {9});
    // An offset of 0: nothing of the value fits, the walk goes on at the next byte.
    image.Byte(4);
    image.Byte(1);
    image.Text("ZERO");
    image.Word(0);
    image.IntParameter("LAST", 1, {8});
    // An offset past the file ends the walk.
    image.Byte(4);
    image.Byte(1);
    image.Text("FARR");
    // The value itself lies inside the file and is still read as 1; only the step to the next
    // record leads past the end.
    image.Word(60000);
    image.Byte(2);
    image.Byte(0);
    image.Word(1);
    NC3dFile reader;
    reader.OpenMemory(image.bytes.data(), image.bytes.size());
    std::vector<std::unique_ptr<NC3dRecord>> records;
    while (auto record = reader.ReadNextRecord()) {
        records.push_back(std::move(record));
    }
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0]->GetValue()->GetType(), NC3dValue::TypeUnknown);
    EXPECT_EQ(records[0]->GetValue()->GetData(), nullptr);
    EXPECT_EQ(records[1]->GetValue()->GetElementCount(), 0);
    EXPECT_EQ(records[1]->GetValue()->GetElement(0).GetElementCount(), 1);
    // NONE is taken out after its checks, so below 1 is LONG, 2 is NEXT, 3 is ZERO, 4 is LAST and
    // 5 is FARR.
    records.erase(records.begin() + 1);
    EXPECT_EQ(records[1]->GetValue()->GetType(), NC3dValue::TypeUnknown);
    EXPECT_STREQ(records[2]->GetName(), "NEXT");
    EXPECT_EQ(records[2]->GetValue()->GetInt(), 9);
    EXPECT_STREQ(records[3]->GetName(), "ZERO");
    EXPECT_EQ(records[3]->GetValue()->GetType(), NC3dValue::TypeUnknown);
    EXPECT_STREQ(records[4]->GetName(), "LAST");
    EXPECT_EQ(records[4]->GetValue()->GetInt(), 8);
    EXPECT_STREQ(records[5]->GetName(), "FARR");
    EXPECT_EQ(records[5]->GetValue()->GetInt(), 1);
    EXPECT_TRUE(reader.IsEnd());
}

TEST(C3dFile, LongNamesAreCutAndTheRestSkipped) {
    C3dImage image(1);
    // Of 40 characters 31 are kept. The other 9 must still be passed over, or two of them would be
    // read as the offset word and both records would be lost.
    const std::string name(40, 'N');
    image.IntParameter(name, 3, {77});
    image.IntParameter("B", 3, {78});
    NC3dFile reader;
    reader.OpenMemory(image.bytes.data(), image.bytes.size());
    auto first = reader.ReadNextRecord();
    auto second = reader.ReadNextRecord();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(std::string(first->GetName()), name.substr(0, 31));
    EXPECT_EQ(first->GetValue()->GetInt(), 77);
    EXPECT_EQ(second->GetValue()->GetInt(), 78);
}

TEST(C3dFile, ValuesWriteTheirDimensionsInFileOrder) {
    NC3dValue single(nullptr, NC3dValue::TypeInt16, {1});
    single.SetInt(-2);
    // Dimensions are given outermost first, three labels of five characters, and written innermost
    // first, as 05 03.
    NC3dValue labels(nullptr, NC3dValue::TypeCharacter, {3, 5});
    // SetString fills exactly the given length: longer text is cut, shorter text is padded with
    // blanks, and null gives blanks only. An element refers to the storage of labels, so writing
    // through it, even through the named copy third, changes labels.
    labels.GetElement(0).SetString("ABCDEFG", 5);
    labels.GetElement(1).SetString("AB", 5);
    NC3dValue third = labels.GetElement(2);
    third.SetString(nullptr, 5);
    Bytes bytes = C3dLibWritten([&](NC3dFile& file) {
        // Write adds to the count and does not reset it. The single value takes type, dimension
        // count and two bytes, 4 in all, for a single element is written with no dimensions. The
        // labels add 4 + 15, which makes 23.
        long count = 0;
        single.Write(file, count);
        EXPECT_EQ(count, 4);
        labels.Write(file, count);
        EXPECT_EQ(count, 4 + 4 + 15);
    });
    std::vector<unsigned char> expected = C3dLibBytes({0x02, 0x00, 0xFE, 0xFF, 0xFF, 0x02, 0x05, 0x03});
    C3dLibAppendText(expected, "ABCDEAB        ");
    EXPECT_EQ(bytes, Bytes(expected.begin(), expected.end()));
}

TEST(C3dFile, TypedAccessToElementZero) {
    NC3dValue f(nullptr, NC3dValue::TypeFloat, {1});
    f.SetDouble(-3.75);
    EXPECT_EQ(f.GetFloat(), -3.75f);
    // Reals are cut toward zero, not rounded down: -3.75 gives -3.
    EXPECT_EQ(f.GetInt(), -3);
    EXPECT_EQ(f.GetShort(), -3);
    f.SetFloat(1e30f);
    // Out of an integer's range a real reads as 0, never an undefined conversion.
    EXPECT_EQ(f.GetShort(), 0);
    EXPECT_EQ(f.GetInt64(), 0);
    NC3dValue u(nullptr, NC3dValue::TypeUInt16, {2});
    // An integer that does not fit keeps its low 16 bits, so -1 becomes 65535. A real that does
    // not fit is stored as 0, as the 1e9 below shows.
    u.SetInt(-1);
    EXPECT_EQ(u.GetUnsignedShort(), 65535);
    EXPECT_EQ(u.GetInt(), 65535);
    u.SetDouble(1e9);
    EXPECT_EQ(u.GetInt(), 0);
    NC3dValue d(nullptr, NC3dValue::TypeDouble, {1});
    // 2^40 does not fit in 32 bits but is exact in a double, so a path through a narrower integer
    // would show.
    d.SetUInt64(1ULL << 40);
    EXPECT_EQ(d.GetDouble(), 1099511627776.0);
    NC3dValue c(nullptr, NC3dValue::TypeCharacter, {4});
    c.SetString("m", 4);
    EXPECT_EQ(c.GetChar(), 'm');
    EXPECT_EQ(c.GetInt(), 'm');
    NC3dValue unknown;
    // A value of unknown type holds no element: setting it does nothing, reading gives 0, and its
    // string is null.
    unknown.SetInt(5);
    EXPECT_EQ(unknown.GetInt(), 0);
    EXPECT_EQ(unknown.GetString(), nullptr);
    NC3dValue i64(nullptr, NC3dValue::TypeInt64, {1});
    i64.SetInt64(-(1LL << 50));
    EXPECT_EQ(i64.GetInt64(), -(1LL << 50));
    EXPECT_EQ(i64.GetDouble(), -1125899906842624.0);
}

// Writing divides a coordinate by the unit: -1.0 / 0.1 = -10. The integer form then divides by the
// scale and cuts the fraction, so -10 becomes -69, stored as BB FF. Invalid points have the top
// bit of the fourth word set, or -1 as the fourth real.
TEST(C3dFile, PointsInIntegerAndRealForm) {
    const float writtenScale = C3dFloatFromBits(c3d::WrittenScaleBits);
    struct Case {
        double scale;
        bool valid;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        // Integer form: -10, 30, 20 millimetres in units of the scale: -69, 207, 138.
        {writtenScale, true, {0xBB, 0xFF, 0xCF, 0x00, 0x8A, 0x00, 0x00, 0x00}},
        {writtenScale, false, {0xBB, 0xFF, 0xCF, 0x00, 0x8A, 0x00, 0x00, 0x80}},
        // Real form: -10, 30, 20 and the validity.
        {-1.0, true, {0x20, 0xC2, 0x00, 0x00, 0xF0, 0x42, 0x00, 0x00, 0xA0, 0x42, 0x00, 0x00, 0, 0, 0, 0}},
        {-1.0,
         false,
         {0x20, 0xC2, 0x00, 0x00, 0xF0, 0x42, 0x00, 0x00, 0xA0, 0x42, 0x00, 0x00, 0x80, 0xC0, 0, 0}},
    };
    for (const Case& c : cases) {
        NC3dPoint point;
        point.x = -1.0;
        point.y = 3.0;
        point.z = 2.0;
        point.valid = c.valid;
        Bytes bytes = C3dLibWritten([&](NC3dFile& file) { point.Write(file, c.scale, 0.1); });
        EXPECT_EQ(bytes, Bytes(c.bytes.begin(), c.bytes.end())) << c.scale << c.valid;
        NC3dFile reader;
        reader.OpenMemory(bytes.data(), bytes.size());
        reader.SetFileProcessorType(C3dProcessorDec);
        NC3dPoint read;
        ASSERT_TRUE(read.Read(reader, c.scale, 0.1));
        // One integer step is scale * 0.1 in the point's units, and cutting the fraction loses
        // less than one step. The real form has only rounding error.
        const double tolerance = c.scale > 0 ? c.scale * 0.1 : 1e-6;
        EXPECT_NEAR(read.x, -1.0, tolerance);
        EXPECT_NEAR(read.y, 3.0, tolerance);
        EXPECT_NEAR(read.z, 2.0, tolerance);
        EXPECT_EQ(read.valid, c.valid);
        // The first read must have used exactly the bytes written, 8 or 16, so nothing is left for
        // a second point.
        EXPECT_FALSE(read.Read(reader, c.scale, 0.1));
    }
    // The camera byte's low six bits are the mask; the residual is scaled by the unit.
    const unsigned char raw[8] = {1, 0, 2, 0, 3, 0, 50, 0x47};
    NC3dFile reader;
    reader.OpenMemory(raw, 8);
    NC3dPoint read;
    ASSERT_TRUE(read.Read(reader, 2.0, 0.1));
    EXPECT_DOUBLE_EQ(read.z, 0.6);
    EXPECT_DOUBLE_EQ(read.residual, 5.0);
    EXPECT_EQ(read.cameraMask, 7);
    EXPECT_TRUE(read.valid);
}

TEST(C3dFile, RealFormValidityFromTheFourthValue) {
    struct Case {
        float fourth;
        bool valid;
    };
    // The results follow bit 15 of the value cut to an integer. -0.5 gives 0, valid; 32768 sets
    // the bit; 65536 has only zeros in its low 16 bits, valid again; -70000 is 61072 modulo 65536,
    // with the bit set. NaN and infinity have no integer value and count as invalid.
    const Case cases[] = {{0.0f, true},      {-1.0f, false},    {-0.5f, true},      {32767.0f, true},
                          {32768.0f, false}, {65536.0f, true},  {1e30f, true},      {-1e30f, true},
                          {NAN, false},      {INFINITY, false}, {-70000.0f, false}, {-65536.0f, true}};
    for (const Case& c : cases) {
        C3dImage image(1);
        for (float v : {1.0f, 2.0f, 3.0f, c.fourth}) {
            image.Real(v);
        }
        NC3dFile reader;
        reader.OpenMemory(image.bytes.data(), image.bytes.size());
        NC3dPoint point;
        ASSERT_TRUE(point.Read(reader, -1.0, 1.0));
        EXPECT_EQ(point.valid, c.valid) << c.fourth;
    }
}

TEST(C3dFile, IntegerCoordinatesOutOfRangeSaturate) {
    struct Case {
        double x;
        int stored;
        bool saturated;
    };
    // The ends of the 16-bit range are stored without being counted. Values beyond them are
    // clamped and counted, and NaN is stored as 0 and counted. Losing a fraction, as -2.9 to -2,
    // is no saturation.
    const Case cases[] = {{32767.0, 32767, false}, {-32768.0, -32768, false},
                          {1e9, 32767, true},      {-1e9, -32768, true},
                          {NAN, 0, true},          {-2.9, -2, false}};
    for (const Case& c : cases) {
        NC3dPoint point;
        point.x = c.x;
        point.valid = true;
        long long saturated = 0;
        Bytes bytes = C3dLibWritten([&](NC3dFile& file) {
            point.Write(file, 1.0, 1.0);
            // Copied out inside the callback, because the file object lives only within
            // C3dLibWritten.
            saturated = file.saturatedCoordinates;
        });
        ASSERT_EQ(bytes.size(), 8u);
        // x is the first word, low byte first. The cast restores the sign: 00 80 is 0x8000 and
        // reads as -32768.
        EXPECT_EQ(static_cast<std::int16_t>(bytes[0] | bytes[1] << 8), c.stored) << c.x;
        EXPECT_EQ(saturated, c.saturated ? 1 : 0) << c.x;
    }
}

TEST(C3dFile, WriteFailuresAreReported) {
    NC3dFile file;
    // On Linux this device opens normally, but each write to it fails as if the disk were full.
    ASSERT_TRUE(file.OpenFile("/dev/full", "wb"));
    // Large enough to exceed a usual stream buffer, so the failure appears before the file is
    // closed. Closing must report it too, and a second close fails since no file is open any more.
    file.WriteZeros(1 << 16);
    EXPECT_FALSE(file.IsWriteOk());
    EXPECT_FALSE(file.CloseFile());
    EXPECT_FALSE(file.CloseFile());
    EXPECT_FALSE(file.OpenFile("/nonexistent-folder/x.c3d", "wb"));
}

TEST(C3dFile, EveryPrefixOfAFileReadsWithoutHarm) {
    C3dImage image(3);
    image.Header(2, 1, 0, 2, -1.0f, 3, 30.0f);
    image.SectionStart();
    image.Group("POINT", 1);
    image.CharParameter("LABELS", 1, {4, 2}, "LFHDRFHD");
    image.IntParameter("USED", 1, {2});
    image.PadBlock();
    // Three frames of two points with four reals each, and three reals more. The data ends 12
    // bytes into a seventh point, which must not be read.
    for (int i = 0; i < 3 * 2 * 4 + 3; ++i) {
        image.Real(static_cast<float>(i));
    }
    // Starts at 0 bytes, so an empty file is covered, and ends with the whole file.
    for (std::size_t n = 0; n <= image.bytes.size(); ++n) {
        NC3dFile reader;
        reader.OpenMemory(image.bytes.data(), n);
        reader.SetFileProcessorType(reader.GetProcessorType());
        if (!reader.ReadHeader()) {
            continue;
        }
        ASSERT_TRUE(n >= 302) << n;
        // Block numbers in the header count from 1, those of SeekBlock from 0.
        if (!reader.SeekBlock(reader.parameterBlock - 1)) {
            continue;
        }
        reader.SkipBytes(4);
        int records = 0;
        while (reader.ReadNextRecord()) {
            ++records;
        }
        // The walk may stop early in a cut section, but it must not find more than the three
        // records written: POINT, LABELS and USED.
        EXPECT_LE(records, 3);
        if (reader.SeekBlock(reader.dataBlock - 1)) {
            NC3dPoint point;
            int points = 0;
            while (point.Read(reader, reader.scale, 0.1)) {
                ++points;
            }
            // The data starts at byte 1024, and only whole points of 16 bytes count: the full 1132
            // bytes give 108 / 16 = 6. The subtraction cannot wrap, as block 2 can be sought only
            // when n is above 1024.
            EXPECT_EQ(points, static_cast<int>((n - 1024) / 16)) << n;
        }
    }
}
