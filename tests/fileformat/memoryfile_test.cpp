// Tests of NMemoryFile and of the file stream's memory mode.
#include <gtest/gtest.h>

#include <cstring>

#include "fileformat/memoryfile.h"
#include "fileformat/zynfilestream.h"

using namespace zyn;

namespace {

// Checks that a memory file works directly on the caller's buffer and stays inside it. The fixture
// opens ten bytes holding the digits '0' to '9' anew for each test, so a byte's value tells its
// position, and writes are checked in the array itself. The last two tests drive the memory mode
// of NZynFileStream in the same way.
class NMemoryFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 10; ++i) {
            buffer[i] = static_cast<unsigned char>('0' + i);
        }
        ASSERT_TRUE(file.OpenBuffer(buffer, 10));
    }
    unsigned char buffer[10];
    NMemoryFile file;
};

TEST_F(NMemoryFileTest, SeekClampsToTheBuffer) {
    struct Case {
        int64_t start;
        int origin;
        int64_t offset;
        int64_t expected;
    };
    // Origin 0 counts from the start, 1 from the current position and 2 back from the end: offset
    // 3 gives 10 - 3 = 7, and offset -5 gives 15, clamped to 10. The unknown origin 7 goes to 0.
    const Case cases[] = {
        {0, 2, 3, 7},   {0, 1, 100, 10}, {4, 0, -1, 0}, {4, 1, -2, 2},
        {4, 0, 11, 10}, {4, 2, -5, 10},  {4, 7, 3, 0},
    };
    for (const Case& c : cases) {
        file.SetPosition(c.start);
        file.Seek(c.origin, c.offset);
        EXPECT_EQ(file.Tell(), c.expected) << "origin " << c.origin << " offset " << c.offset;
    }
}

TEST_F(NMemoryFileTest, SetPositionMovesOnlyInsideTheBuffer) {
    file.SetPosition(10);
    EXPECT_EQ(file.Tell(), 10);
    EXPECT_TRUE(file.IsEof());
    file.SetPosition(11);
    EXPECT_EQ(file.Tell(), 10);
    // Unlike Seek, this ignores a position outside the buffer: clamping would give 0 here, not 10.
    file.SetPosition(-1);
    EXPECT_EQ(file.Tell(), 10);
}

TEST_F(NMemoryFileTest, TypedReadsReadNothingWhenTooFewBytesRemain) {
    file.SetPosition(9);
    // Starts as 5 to show that a read that fails still sets the value to 0.
    int16_t value = 5;
    EXPECT_EQ(file.ReadInt16(&value, false), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(file.Tell(), 9);
    EXPECT_EQ(file.ReadUChar(nullptr), '9');

    file.SetPosition(0);
    int32_t swapped = 0;
    // Swapped, the first byte becomes the highest; the unswapped read below takes its first byte,
    // '4', as the lowest.
    EXPECT_EQ(file.ReadInt32(&swapped, true), ('0' << 24) | ('1' << 16) | ('2' << 8) | '3');
    EXPECT_EQ(file.ReadUInt16(nullptr, false), ('5' << 8) | '4');
    EXPECT_EQ(file.Tell(), 6);
}

TEST_F(NMemoryFileTest, PlainReadCopiesWhatRemains) {
    char out[8] = {};
    file.SetPosition(7);
    EXPECT_EQ(file.Read(out, 8), 3);
    EXPECT_EQ(std::string(out, 3), "789");
    EXPECT_EQ(file.Read(out, 8), 0);
}

TEST_F(NMemoryFileTest, WriteNeverGrowsTheBuffer) {
    file.SetPosition(8);
    EXPECT_EQ(file.Write("abcde", 5), 2);
    EXPECT_EQ(buffer[8], 'a');
    EXPECT_EQ(buffer[9], 'b');
    EXPECT_EQ(file.Tell(), 10);
    EXPECT_EQ(file.Write("x", 1), 0);
    // A write cut short shows only in the returned count, not as an error.
    EXPECT_EQ(file.IsError(), 0);
}

TEST_F(NMemoryFileTest, ReadLineStopsAfterALineFeedOrTheSize) {
    std::memcpy(buffer, "ab\ncdefghi", 10);
    char line[16];
    ASSERT_NE(file.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "ab\n");
    // A size of 4 leaves room for three characters and the terminator.
    ASSERT_NE(file.ReadLine(line, 4), nullptr);
    EXPECT_STREQ(line, "cde");
    ASSERT_NE(file.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "fghi");
    EXPECT_EQ(file.ReadLine(line, sizeof(line)), nullptr);
}

TEST_F(NMemoryFileTest, PrintfWritesTheTextWithoutTerminator) {
    file.SetPosition(2);
    file.Printf("%d-%s", 42, "xy");
    // Five characters fill positions 2 to 6; the '7' after them would be lost if a terminator were
    // written.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "0142-xy789");
}

TEST_F(NMemoryFileTest, NamedOpensTruncateAndCloseLeaveNoBuffer) {
    EXPECT_FALSE(file.Open(NString("/tmp/whatever"), NString("rb")));
    EXPECT_FALSE(file.Open(NString("/tmp/whatever"), 0, false));
    EXPECT_EQ(file.Truncate(4), -1);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.IsEof());
    EXPECT_EQ(file.Tell(), 0);
    char out[4];
    EXPECT_EQ(file.Read(out, 4), 0);
    EXPECT_FALSE(file.OpenBuffer(nullptr, 4));
}

TEST(NZynFileStreamMemoryTest, OpenMemoryOverNullFailsAndStaysClosed) {
    NZynFileStream stream;
    EXPECT_FALSE(stream.OpenMemory(nullptr, 10));
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.GetMode(), NZynFileStream::ModeClosed);
}

TEST(NZynFileStreamMemoryTest, OpenMemoryReadsAndWritesTheBuffer) {
    char buffer[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    NZynFileStream stream;
    ASSERT_TRUE(stream.OpenMemory(buffer, sizeof(buffer)));
    EXPECT_EQ(stream.GetMode(), NZynFileStream::ModeReading);
    EXPECT_EQ(stream.SeekTo(5), 0);
    // Position 9 lies past the 8 bytes, so the call fails and the position stays at 5.
    EXPECT_NE(stream.SeekTo(9), 0);
    EXPECT_EQ(stream.Tell(), 5);
    // Writing works although the mode is reading, but only 8 - 5 = 3 of the 4 bytes fit.
    EXPECT_EQ(stream.Write("XYZW", 4), 3);
    stream.Seek(0, 0);
    char out[8];
    EXPECT_EQ(stream.Read(out, 8), 8);
    EXPECT_EQ(std::string(out, 8), "abcdeXYZ");
    EXPECT_TRUE(stream.Close());
    EXPECT_FALSE(stream.IsOpen());
}

} // namespace
