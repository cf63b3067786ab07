// Tests of NZynFileStream over disk files and of NZynChecksumStream.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/filebytes.h"
#include "fileformat/checksumstream.h"
#include "fileformat/zynfilestream.h"

using namespace zyn;

namespace {

TEST(NZynFileStreamTest, ModesFollowTheOpenKind) {
    TempFolder folder;
    std::string path = folder.File("a.bin");
    struct Case {
        const char* modeText;
        int expected;
    };
    // The cases share one path and depend on their order: the writing modes create the file which
    // "r+b" and "rb" need to exist. Although "r+b" permits writing, it counts as reading.
    const Case cases[] = {{"wb", NZynFileStream::ModeWriting},
                          {"w+b", NZynFileStream::ModeWriting},
                          {"r+b", NZynFileStream::ModeReading},
                          {"rb", NZynFileStream::ModeReading}};
    for (const Case& c : cases) {
        NZynFileStream stream;
        ASSERT_TRUE(stream.Open(NString(path.c_str()), NString(c.modeText))) << c.modeText;
        EXPECT_EQ(stream.GetMode(), c.expected) << c.modeText;
        EXPECT_TRUE(stream.Close());
        EXPECT_EQ(stream.GetMode(), NZynFileStream::ModeClosed);
    }
    NZynFileStream byKind;
    ASSERT_TRUE(byKind.Open(NString(path.c_str()), NFile::ModeRead, false));
    EXPECT_EQ(byKind.GetMode(), NZynFileStream::ModeReading);
    // The stream is opened again without a Close in between; the mode must follow the new opening.
    // This kind gives the writing mode, unlike the text "r+b" above.
    ASSERT_TRUE(byKind.Open(NString(path.c_str()), NFile::ModeReadWrite, false));
    EXPECT_EQ(byKind.GetMode(), NZynFileStream::ModeWriting);
    EXPECT_FALSE(byKind.Open(NString(folder.File("missing/x").c_str()), NFile::ModeRead, false));
    // The failed opening does not leave the stream on the file it held before: it ends up closed.
    EXPECT_EQ(byKind.GetMode(), NZynFileStream::ModeClosed);
}

TEST(NZynFileStreamTest, WritesReadsAndTruncates) {
    TempFolder folder;
    std::string path = folder.File("a.bin");
    NZynFileStream stream;
    ASSERT_TRUE(stream.Open(NString(path.c_str()), NFile::ModeReadWrite, false));
    // The result counts the characters written, the line break included: "x=12" and the break make
    // 5. The four bytes of "tail" then bring the position to 9.
    EXPECT_EQ(stream.Printf("%s=%d\n", "x", 12), 5);
    EXPECT_EQ(stream.Write("tail", 4), 4);
    EXPECT_EQ(stream.Tell(), 9);
    EXPECT_EQ(stream.SeekTo(0), 0);
    char line[16];
    ASSERT_NE(stream.ReadLine(line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "x=12\n");
    // Seven bytes keep the first line, which has 5, and the first two letters of "tail".
    EXPECT_EQ(stream.Truncate(7), 0);
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(ReadText(path), "x=12\nta");
}

TEST(NZynFileStreamTest, CloseReportsDataThatCouldNotBeWritten) {
    // Writes to this Linux device fail for lack of space, which gives a full disk without filling
    // one.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    NZynFileStream stream;
    ASSERT_TRUE(stream.Open(NString("/dev/full"), NString("wb")));
    // The write still answers 10, because the bytes are only buffered so far. The failure shows
    // when Close hands them to the system, so a writer must look at the result of Close as well.
    EXPECT_EQ(stream.Write("some bytes", 10), 10);
    EXPECT_FALSE(stream.Close());
}

// Writes bytes through a checksum stream over a new file and closes it.
void WriteChecked(const std::string& path, const std::string& content) {
    // The stream is allocated and not deleted here, because the last constructor argument, true,
    // hands it over to the checksum stream. CheckFile passes false for its own local stream
    // instead.
    NZynFileStream* base = new NZynFileStream();
    ASSERT_TRUE(base->Open(NString(path.c_str()), NString("w+b")));
    NZynChecksumStream checksum(0, base, NZynFileStream::ModeWriting, true);
    ASSERT_EQ(checksum.Write(content.data(), static_cast<int>(content.size())),
              static_cast<int>(content.size()));
    EXPECT_TRUE(checksum.Close());
}

bool CheckFile(const std::string& path) {
    NZynFileStream base;
    if (!base.Open(NString(path.c_str()), NString("rb"))) {
        return false;
    }
    NZynChecksumStream checksum(0, &base, NZynFileStream::ModeReading, false);
    bool passed = checksum.Check();
    // The checking stream does not own the base stream, which stays open.
    EXPECT_TRUE(base.IsOpen());
    return passed;
}

TEST(NZynChecksumStreamTest, AppendsTheCrcMostSignificantByteFirst) {
    TempFolder folder;
    std::string path = folder.File("check.bin");
    WriteChecked(path, "123456789");
    Bytes bytes = ReadAll(path);
    // Nine bytes of content and four of check value.
    ASSERT_EQ(bytes.size(), 13u);
    // The check value of CRC-32/BZIP2 over "123456789".
    EXPECT_EQ(Get32(bytes, 9, true), 0xFC891918u);
    EXPECT_TRUE(CheckFile(path));
}

TEST(NZynChecksumStreamTest, AnyChangedByteFailsTheCheck) {
    TempFolder folder;
    std::string path = folder.File("check.bin");
    std::string content(1000, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        // The factor 7 is odd, so any 256 bytes in a row are all different after the wrap to one
        // byte, and the content has no long runs of one value.
        content[i] = static_cast<char>(i * 7);
    }
    WriteChecked(path, content);
    Bytes original = ReadAll(path);
    // The file has 1004 bytes. The positions are the first byte, one in the middle, byte 999 as
    // the last of the content, and byte 1003 as the last of the check value.
    for (size_t at : {size_t(0), size_t(500), original.size() - 5, original.size() - 1}) {
        // Each round starts from the original again, so exactly one bit is wrong in each file
        // checked.
        Bytes changed = original;
        changed[at] ^= 0x10;
        WriteAll(path, changed);
        EXPECT_FALSE(CheckFile(path)) << "byte " << at;
    }
    // The untouched bytes pass again, which shows that the refusals came from the flipped bits and
    // not from writing the file anew.
    WriteAll(path, original);
    EXPECT_TRUE(CheckFile(path));
}

TEST(NZynChecksumStreamTest, ShortStreamsAndWritingStreamsFailTheCheck) {
    TempFolder folder;
    std::string path = folder.File("short.bin");
    // Three bytes are fewer than the check value alone takes, so there is nothing to compare.
    WriteAll(path, Bytes{0x01, 0x02, 0x03});
    EXPECT_FALSE(CheckFile(path));
    WriteAll(path, Bytes{});
    EXPECT_FALSE(CheckFile(path));

    Bytes sink;
    NZynChecksumStream writing(0, new MemoryStream(sink), NZynFileStream::ModeWriting, true);
    // A stream in writing mode answers false to Check, whatever it holds.
    EXPECT_FALSE(writing.Check());
}

TEST(NZynChecksumStreamTest, TheValueGoesAtTheEndWhateverThePosition) {
    Bytes sink;
    NZynChecksumStream checksum(0, new MemoryStream(sink), NZynFileStream::ModeWriting, true);
    checksum.Write("abcdefgh", 8);
    // The position is 4 when the stream is closed. The check value must still go behind byte 8 and
    // cover the content as it stands then, with the two overwritten letters.
    checksum.SeekTo(2);
    checksum.Write("XY", 2);
    EXPECT_TRUE(checksum.Close());
    ASSERT_EQ(sink.size(), 12u);
    EXPECT_EQ(std::string(sink.begin(), sink.begin() + 8), "abXYefgh");
    // The running value starts with all bits set, and its complement is what gets stored. Update
    // leaves out this last step, hence the operator in front of it.
    EXPECT_EQ(~NZynChecksumStream::Update(0xFFFFFFFFu, sink.data(), 8), Get32(sink, 8, true));
    // Running over the content and its stored value together ends in the same constant for any
    // content, so a check can read to the end without splitting off the last four bytes.
    EXPECT_EQ(NZynChecksumStream::Update(0xFFFFFFFFu, sink.data(), 12), NZynChecksumStream::Residue);
}

TEST(NZynChecksumStreamTest, CloseFailsWhenTheValueCannotBeWritten) {
    Bytes sink;
    NZynChecksumStream checksum(0, new MemoryStream(sink, 0, 10), NZynFileStream::ModeWriting, true);
    EXPECT_EQ(checksum.Write("0123456789", 10), 10);
    // The ten bytes of content were accepted, so the failure belongs to the four bytes of the
    // check value that Close adds.
    EXPECT_FALSE(checksum.Close());
}

} // namespace
