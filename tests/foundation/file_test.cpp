// Tests of NFile and of RemoveFile and RenameFile.
#include "foundation/file.h"

#include "testsupport.h"

#include "common/syncwritehooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace zyn;

namespace {

namespace fs = std::filesystem;

// Gives each test a temporary folder of its own, so tests can reuse names such as "cut.bin"
// without meeting each other's files.
class NFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = zyntest::MakeTemporaryFolder("zyn_file_");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { fs::remove_all(folder); }

    // Joins a bare name to the test's folder; a test that opens a plain name without it would
    // touch the working folder.
    std::string PathOf(const std::string& name) const { return (folder / name).string(); }

    void WriteBytes(const std::string& name, const std::string& bytes) const {
        zyntest::WriteFileBytes(PathOf(name), bytes);
    }

    std::string ReadBytes(const std::string& name) const { return zyntest::ReadFileBytes(PathOf(name)); }

    fs::path folder;
};

TEST_F(NFileTest, WriteSeekAndReadBackThroughOneStream) {
    NFile file;
    ASSERT_TRUE(file.Open(NString(PathOf("data.bin").c_str()), NFile::ModeReadWrite, false));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Write("hello world", 11), 11);
    EXPECT_EQ(file.Tell(), 11);
    // Seek takes the origin first and the offset second, the reverse of fseek. The move is also
    // required here: a C stream open for update must be repositioned between a write and a
    // following read.
    file.Seek(0, 6);
    char buffer[16] = {};
    // Asking for 16 bytes with 5 left gives 5 and sets the end flag. The buffer was zeroed, so
    // those 5 bytes are already a terminated string.
    EXPECT_EQ(file.Read(buffer, 16), 5);
    EXPECT_STREQ(buffer, "world");
    EXPECT_TRUE(file.IsEof());
    EXPECT_EQ(file.IsError(), 0);
    // Repositioning clears the end flag, as it does for a C stream.
    file.SetPosition(0);
    EXPECT_FALSE(file.IsEof());
    char line[4] = {};
    // A buffer of 4 holds 3 characters and the terminator, so the line is cut to "hel", and the
    // answer is the buffer itself.
    EXPECT_EQ(file.ReadLine(line, sizeof(line)), line);
    EXPECT_STREQ(line, "hel");
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadBytes("data.bin"), "hello world");
}

TEST_F(NFileTest, ModeKindsOpenAsTheirModeTexts) {
    WriteBytes("existing.txt", "old");
    struct Case {
        int kind;
        bool text;
        bool opens;
        const char* contentAfterWritingX;
    };
    // Read refuses writes, write truncates, read-write truncates, append keeps; other kinds fail.
    const Case cases[] = {{0, true, true, "old"},   {0, false, true, "old"},  {1, true, true, "x"},
                          {1, false, true, "x"},    {2, false, true, "x"},    {3, true, true, "oldx"},
                          {3, false, true, "oldx"}, {4, false, false, "old"}, {-1, true, false, "old"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " text " << c.text);
        // Written afresh for each case, because the write modes of the previous case changed the
        // content.
        WriteBytes("existing.txt", "old");
        NFile file;
        EXPECT_EQ(file.Open(NString(PathOf("existing.txt").c_str()), c.kind, c.text), c.opens);
        // The name is kept even for the kinds that fail to open.
        EXPECT_EQ(file.GetFileName(), PathOf("existing.txt").c_str());
        // The result is left unchecked, since reading streams and unopened files refuse the write;
        // the content read back below decides the case.
        file.Write("x", 1);
        file.Close();
        EXPECT_EQ(ReadBytes("existing.txt"), c.contentAfterWritingX);
    }
}

TEST_F(NFileTest, ReadModeOfMissingFileFailsAndWriteModeCreatesIt) {
    NFile reader;
    EXPECT_FALSE(reader.Open(NString(PathOf("missing.txt").c_str()), NFile::ModeRead, true));
    NFile writer;
    EXPECT_TRUE(writer.Open(NString(PathOf("missing.txt").c_str()), NFile::ModeWrite, true));
    writer.Close();
    EXPECT_TRUE(fs::exists(PathOf("missing.txt")));
}

TEST_F(NFileTest, FailedOpenKeepsNameAndEveryOperationIsNeutral) {
    NFile file;
    // The parent folders do not exist, so the open fails, and the last check makes sure that
    // nothing created them.
    NString name(PathOf("no/such/file.bin").c_str());
    EXPECT_FALSE(file.Open(name, NString("rb")));
    EXPECT_EQ(file.GetFileName(), name);
    EXPECT_FALSE(file.IsOpen());

    // The targets are filled with known values first, so that a call that touches them without an
    // open stream is noticed.
    char buffer[4] = {'a', 'b', 'c', 0};
    EXPECT_EQ(file.Read(buffer, 3), 0);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(file.ReadLine(buffer, 4), nullptr);
    EXPECT_STREQ(buffer, "abc");
    // Without a stream the target keeps its 77. This differs from a read that finds too few bytes
    // in an open file, which sets the target to 0.
    int32_t value32 = 77;
    EXPECT_EQ(file.ReadInt32(&value32, false), 0);
    EXPECT_EQ(value32, 77);
    uint16_t value16 = 5;
    EXPECT_EQ(file.ReadUInt16(&value16, true), 0);
    EXPECT_EQ(value16, 5);
    char c = 'q';
    EXPECT_EQ(file.ReadChar(&c), 0);
    EXPECT_EQ(c, 'q');
    EXPECT_EQ(file.Write("x", 1), 0);
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(file.IsError(), 0);
    EXPECT_FALSE(file.IsEof());
    EXPECT_EQ(file.Truncate(0), -1);
    // These calls return nothing to check; the test only asks that they do no harm without a
    // stream.
    file.Seek(2, 0);
    file.SetPosition(3);
    file.ClearError();
    file.Printf("%d", 1);
    file.Close();
    EXPECT_FALSE(fs::exists(PathOf("no")));
}

TEST_F(NFileTest, CloseCheckedReportsWhetherTheStreamClosedCleanly) {
    NFile file;
    // Nothing to close counts as success, so callers may call this without asking IsOpen first.
    EXPECT_TRUE(file.CloseChecked()) << "nothing open";
    ASSERT_TRUE(file.Open(NString(PathOf("ok.bin").c_str()), NString("wb")));
    EXPECT_EQ(file.Write("abc", 3), 3);
    EXPECT_TRUE(file.CloseChecked());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadBytes("ok.bin"), "abc");

    // A write refused by a read-only stream sets the error indicator: the close reports it unless cleared.
    ASSERT_TRUE(file.Open(NString(PathOf("ok.bin").c_str()), NString("rb")));
    EXPECT_EQ(file.Write("x", 1), 0);
    EXPECT_NE(file.IsError(), 0);
    EXPECT_FALSE(file.CloseChecked());
    ASSERT_TRUE(file.Open(NString(PathOf("ok.bin").c_str()), NString("rb")));
    EXPECT_EQ(file.Write("x", 1), 0);
    // Clearing the indicator withdraws the earlier failure, so the same refused write leads to a
    // good close this time. Code that relies on CloseChecked must not clear errors it has not
    // dealt with.
    file.ClearError();
    EXPECT_TRUE(file.CloseChecked());
    EXPECT_EQ(ReadBytes("ok.bin"), "abc");

    // The device accepts the buffered write and refuses the bytes when fclose writes them out.
    if (!fs::exists("/dev/full")) {
        // The skip leaves the test at once, so this part stands last: all checks above have run by
        // then.
        GTEST_SKIP() << "no /dev/full";
    }
    ASSERT_TRUE(file.Open(NString("/dev/full"), NString("wb")));
    EXPECT_EQ(file.Write("abc", 3), 3);
    // Three bytes fit in the stream's buffer, so neither the write count nor the error flag shows
    // the failure. Only the result of the close tells that the data did not arrive.
    EXPECT_EQ(file.IsError(), 0);
    EXPECT_FALSE(file.CloseChecked());
    // A failed close still ends the stream, so there is no retry and the next close finds nothing
    // open.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.CloseChecked()) << "a second close has nothing to report";
}

// On Linux, fopen with "rb" succeeds on a folder and only the later read fails, so Open itself has
// to find out that the path is no regular file.
TEST_F(NFileTest, FolderDoesNotOpenAsFile) {
    NFile file;
    EXPECT_FALSE(file.Open(NString(folder.c_str()), NString("rb")));
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(NFileTest, TypedReadsHonourTheSwapFlag) {
    // Fourteen bytes for two 32-bit reads, two 16-bit reads and two single bytes: 4 + 4 + 2 + 2 +
    // 1 + 1. Each size is stored twice with the same bytes, so one read goes without the swap and
    // one with it.
    WriteBytes("typed.bin", std::string("\x12\x34\x56\x78\x12\x34\x56\x78\x9A\xBC\x9A\xBC\xFE\xFE", 14));
    NFile file;
    ASSERT_TRUE(file.Open(NString(PathOf("typed.bin").c_str()), NString("rb")));

    int32_t little = 0;
    // Unswapped, the bytes 12 34 56 78 are taken in little-endian order and give 0x78563412; the
    // swapped read of the same bytes gives 0x12345678.
    EXPECT_EQ(file.ReadInt32(&little, false), 0x78563412);
    EXPECT_EQ(little, 0x78563412);
    uint32_t big = 0;
    EXPECT_EQ(file.ReadUInt32(&big, true), 0x12345678u);
    EXPECT_EQ(big, 0x12345678u);
    int16_t signed16 = 0;
    // The bytes 9A BC give 0xBC9A, whose top bit is set, so the value is negative as int16_t. The
    // casts on the expected side keep the comparison from failing after promotion to int.
    EXPECT_EQ(file.ReadInt16(&signed16, false), static_cast<int16_t>(0xBC9A));
    EXPECT_EQ(signed16, static_cast<int16_t>(0xBC9A));
    uint16_t swapped16 = 0;
    EXPECT_EQ(file.ReadUInt16(&swapped16, true), 0x9ABC);
    EXPECT_EQ(swapped16, 0x9ABC);
    char signedChar = 0;
    // Whether a plain char is signed depends on the platform, so the expected value is cast to
    // char instead of being written as -2 or 254.
    EXPECT_EQ(file.ReadChar(&signedChar), static_cast<char>(0xFE));
    unsigned char unsignedChar = 0;
    EXPECT_EQ(file.ReadUChar(&unsignedChar), 0xFE);
    EXPECT_EQ(signedChar, static_cast<char>(0xFE));
}

TEST_F(NFileTest, TypedReadWithTooFewBytesGivesZero) {
    WriteBytes("short.bin", std::string("\x01\x02\x03", 3));
    NFile file;
    ASSERT_TRUE(file.Open(NString(PathOf("short.bin").c_str()), NString("rb")));
    // Starts at 99 so that the 0 below can only come from the read. Three bytes are too few for
    // four, and the partial bytes must not leak into the target.
    int32_t value = 99;
    EXPECT_EQ(file.ReadInt32(&value, false), 0);
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(file.IsEof());
    // The short read has used up the three bytes, so this one starts at the end and gets none,
    // with the same result of 0.
    int16_t value16 = 99;
    EXPECT_EQ(file.ReadInt16(&value16, false), 0);
    EXPECT_EQ(value16, 0);
}

TEST_F(NFileTest, SeekOriginKinds) {
    WriteBytes("ten.bin", "0123456789");
    NFile file;
    ASSERT_TRUE(file.Open(NString(PathOf("ten.bin").c_str()), NString("rb")));
    struct Case {
        int origin;
        int64_t offset;
        int64_t expected;
    };
    // Each case starts from position 4; any origin other than 1 and 2 is the start.
    const Case cases[] = {{0, 3, 3}, {1, 3, 7}, {2, -2, 8}, {7, 1, 1}, {-3, 6, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        // Puts each case back at 4; otherwise the relative case would depend on where the case
        // before it ended.
        file.SetPosition(4);
        file.Seek(c.origin, c.offset);
        EXPECT_EQ(file.Tell(), c.expected);
    }
}

// A file opened only to read answers every call as the C library's own stream over the same file does,
// whether it was read whole when it opened (and is served from memory) or not: reads, lines,
// positions, seeks past the end and before the start, the end and error flags, writes and truncation refused.
// The descriptor is the file's.
TEST_F(NFileTest, AFileOpenedToReadAnswersAsTheCLibraryStreamOverIt) {
    std::vector<std::pair<size_t, bool>> cases;
    // The sizes 65535 and 65536 stand on either side of the limit below which a file is read
    // whole, and 0 and 1 make some of the seeks below fall before the start.
    for (const size_t size : {0, 1, 9, 6752, 65535, 65536, 200000}) {
        cases.emplace_back(size, true);
        cases.emplace_back(size, false);
    }
    for (const auto& c : cases) {
        const size_t size = c.first;
        const bool readWhole = c.second;
        SCOPED_TRACE(std::to_string(size) + (readWhole ? ", small files read whole" : ""));
        // Lines of 1 to 40 bytes, a zero byte among them, the last without its line end.
        std::string bytes;
        for (size_t i = 0; bytes.size() < size; ++i) {
            bytes += std::string(i % 40, static_cast<char>('a' + i % 26)) + (i % 7 == 3 ? '\0' : '\n');
        }
        // The loop stops at or past the wanted size; this cuts to the exact size, which may fall
        // inside a line.
        bytes.resize(size);
        WriteBytes("read.bin", bytes);
        const std::string path = PathOf("read.bin");
        NFile file;
        // Has to come before Open, because the choice between memory and descriptor is made while
        // opening.
        file.SetReadSmallFilesWhole(readWhole);
        ASSERT_TRUE(file.Open(NString(path.c_str()), NString("rb")));
        FILE* peer = std::fopen(path.c_str(), "rb");
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(file.IsReadFromMemory(), readWhole && size < 65536);
        struct stat opened {};
        struct stat named {};
        ASSERT_EQ(fstat(file.GetDescriptor(), &opened), 0);
        ASSERT_EQ(stat(path.c_str(), &named), 0);
        // Equal inode numbers show that the descriptor belongs to the named file, also when the
        // reads are served from memory.
        EXPECT_EQ(opened.st_ino, named.st_ino);

        const int64_t length = static_cast<int64_t>(size);
        std::vector<char> mine(300);
        std::vector<char> theirs(300);
        // Reads the same count from both streams and compares the bytes, the end flag and the
        // position. A failed ASSERT leaves only this lambda, not the test, so later steps still
        // run.
        auto read = [&](int count) {
            const int got = file.Read(mine.data(), count);
            ASSERT_EQ(got, static_cast<int>(std::fread(theirs.data(), 1, static_cast<size_t>(count), peer)));
            EXPECT_EQ(std::string(mine.data(), static_cast<size_t>(got)),
                      std::string(theirs.data(), static_cast<size_t>(got)));
            EXPECT_EQ(file.IsEof(), std::feof(peer) != 0);
            EXPECT_EQ(file.Tell(), static_cast<int64_t>(ftello(peer)));
        };
        // Moves both streams alike. The result of fseeko is not checked: a refused move leaves the
        // peer where it was, and the position comparison demands the same of NFile.
        auto seek = [&](int origin, int64_t offset) {
            file.Seek(origin, offset);
            fseeko(peer, static_cast<off_t>(offset),
                   origin == 1   ? SEEK_CUR
                   : origin == 2 ? SEEK_END
                                 : SEEK_SET);
            EXPECT_EQ(file.Tell(), static_cast<int64_t>(ftello(peer)));
            EXPECT_EQ(file.IsEof(), std::feof(peer) != 0);
        };
        read(10);
        read(300);
        // Three bytes remain, so the read of 10 comes up short and sets the end flag. For the
        // sizes 0 and 1 the target lies before the start and the move is refused.
        seek(2, -3);
        read(10);
        // A position past the end is allowed; the read there gets nothing and the position stays
        // at length + 100.
        seek(0, length + 100);
        read(10);
        // From length + 100 this asks for position -100, which is refused, so both streams must
        // stay where they are.
        seek(1, -(length + 200));
        seek(0, length / 2);
        read(7);
        // Steps back over bytes just read. For 200000 bytes the position goes from 100000 to
        // 100007 and back to 100002.
        seek(1, -5);
        read(1);
        // Lines to the end, in a buffer shorter than some of them.
        seek(0, 0);
        // The bound only keeps a ReadLine that makes no headway from looping forever; the end of
        // the file leaves the loop long before.
        for (int lines = 0; lines < 100000; ++lines) {
            char* got = file.ReadLine(mine.data(), 24);
            char* expected = std::fgets(theirs.data(), 24, peer);
            ASSERT_EQ(got == nullptr, expected == nullptr);
            if (got == nullptr) {
                break;
            }
            // This comparison stops at the first zero byte, so on lines that contain one it sees
            // only the start. The position check after it covers how many bytes were really taken.
            EXPECT_STREQ(got, expected);
            EXPECT_EQ(file.Tell(), static_cast<int64_t>(ftello(peer)));
        }
        EXPECT_EQ(file.IsEof(), std::feof(peer) != 0);
        // At most two bytes are left for the 4-byte read, so it falls short and the value must be
        // 0, not the two bytes found.
        seek(2, -2);
        int32_t value = 99;
        int32_t expected = 0;
        const bool whole = std::fread(&expected, 1, 4, peer) == 4;
        EXPECT_EQ(file.ReadInt32(&value, false), whole ? expected : 0);
        EXPECT_EQ(file.IsEof(), std::feof(peer) != 0);
        // A stream opened to read takes no write.
        EXPECT_EQ(file.Write("x", 1), static_cast<int>(std::fwrite("x", 1, 1, peer)));
        EXPECT_EQ(file.IsError() != 0, std::ferror(peer) != 0);
        // Like clearerr, this clears the end flag together with the error flag, as the two checks
        // below ask.
        file.ClearError();
        std::clearerr(peer);
        EXPECT_EQ(file.IsError(), 0);
        EXPECT_FALSE(file.IsEof());
        EXPECT_EQ(file.Truncate(0), NFile::CallFailed);
        std::fclose(peer);
        file.Close();
        EXPECT_EQ(ReadBytes("read.bin"), bytes);
    }
}

// A small file read whole when it opens, whose read the system fails part way (a short first piece, then a
// device error, as pread may answer): the bytes read so far are never taken for the whole file, which then
// reads in full through its descriptor.
TEST_F(NFileTest, ASmallFileWholeReadFailedPartWayIsNotTakenForTheWholeFile) {
    std::string content;
    for (int i = 0; i < 3000; ++i) {
        // The letters repeat every 26 bytes and 1000 is no multiple of 26, so a piece placed
        // wrongly after the first 1000 bytes would show in the comparison.
        content += static_cast<char>('a' + i % 26);
    }
    WriteBytes("cut.bin", content);
    int reads = 0;
    // The hook sees each pread before it is made: it may shorten the count through the reference,
    // and a nonzero answer makes the call fail with that error number.
    zyntest::SyncWriteHooksOfProgram().beforePread = [&](int, std::size_t& count, off_t offset) {
        ++reads;
        if (offset == 0) {
            // The first piece is cut to 1000 of the 3000 bytes, which forces a second read at a
            // later offset, and that one gets the EIO.
            count = std::min<std::size_t>(count, 1000);
            return 0;
        }
        return EIO;
    };
    NFile file;
    file.SetReadSmallFilesWhole(true);
    const bool opened = file.Open(NString(PathOf("cut.bin").c_str()), NString("rb"));
    // Removed before any ASSERT can leave the test, because the lambda holds a reference to the
    // local counter. The reads below must also run undisturbed.
    zyntest::SyncWriteHooksOfProgram().beforePread = nullptr;
    ASSERT_TRUE(opened);
    // Fewer than two reads would mean that the failure was not met, and the rest of the test would
    // prove nothing.
    EXPECT_GE(reads, 2) << "the whole read did not go past its first piece";
    std::string read;
    char piece[512];
    for (int got = 0; (got = file.Read(piece, sizeof piece)) > 0;) {
        read.append(piece, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(read.size(), content.size());
    EXPECT_EQ(read, content);
}

TEST_F(NFileTest, PositionsAndSizesBeyondFourGigabytes) {
    NFile file;
    ASSERT_TRUE(file.Open(NString(PathOf("sparse.bin").c_str()), NString("w+b")));
    // This is 4294967306. Cut to 32 bits it would become 10, so any narrow step on the way shows
    // up as a wrong position.
    const int64_t far = (int64_t{1} << 32) + 10;
    // Growing by truncation leaves a hole, so the file has its full size without filling the disk
    // on file systems that support this.
    ASSERT_EQ(file.Truncate(far + 1), 0);
    file.SetPosition(far);
    EXPECT_EQ(file.Tell(), far);
    EXPECT_EQ(file.Write("z", 1), 1);
    file.Seek(2, 0);
    EXPECT_EQ(file.Tell(), far + 1);
    // Goes back onto the byte just written. The file is far + 1 long, so one step back from its
    // end is far, where the "z" stands.
    file.Seek(1, -1);
    char c = 0;
    EXPECT_EQ(file.ReadChar(&c), 'z');
    file.Close();
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(PathOf("sparse.bin"))), far + 1);
}

TEST_F(NFileTest, TruncateShrinksAndGrowsTheFile) {
    NFile file;
    ASSERT_TRUE(file.Open(NString(PathOf("cut.bin").c_str()), NString("w+b")));
    file.Write("abcdef", 6);
    // The six bytes may still sit in the stream's buffer. Truncate has to write them out before it
    // cuts, or they would reach the file later and bring "cdef" back.
    EXPECT_EQ(file.Truncate(2), 0);
    EXPECT_EQ(fs::file_size(PathOf("cut.bin")), 2u);
    EXPECT_EQ(file.Truncate(8), 0);
    // A negative length is refused and leaves the file at its 8 bytes, as the final content shows.
    EXPECT_EQ(file.Truncate(-1), -1);
    file.Close();
    // The length is given explicitly because the expected text contains zero bytes: growing from 2
    // to 8 adds six of them.
    EXPECT_EQ(ReadBytes("cut.bin"), std::string("ab\0\0\0\0\0\0", 8));
}

TEST_F(NFileTest, PrintfWritesTextOfAnyLength) {
    // With the ending it is 100003 characters, so a formatting buffer of modest fixed size would
    // cut the text, and the "end" makes a lost tail visible.
    std::string longText(100000, 'k');
    longText += "end";
    NFile file;
    ASSERT_TRUE(file.Open(NString(PathOf("printf.txt").c_str()), NFile::ModeWrite, true));
    file.Printf("%d|%s|%.2f\n", -42, "short", 0.5);
    file.Printf("%s", longText.c_str());
    file.Close();
    EXPECT_EQ(ReadBytes("printf.txt"), "-42|short|0.50\n" + longText);
}

TEST_F(NFileTest, OpeningAgainClosesTheEarlierStream) {
    WriteBytes("first.txt", "first");
    WriteBytes("second.txt", "second");
    NFile file;
    ASSERT_TRUE(file.Open(NString(PathOf("first.txt").c_str()), NString("rb")));
    // There is no Close in between: Open itself has to let go of the first stream and take over
    // the new name.
    ASSERT_TRUE(file.Open(NString(PathOf("second.txt").c_str()), NString("rb")));
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 7), 6);
    EXPECT_STREQ(buffer, "second");
    EXPECT_EQ(file.GetFileName(), PathOf("second.txt").c_str());
}

TEST_F(NFileTest, NonAsciiNamesOpenRemoveAndRename) {
    // The literal is split because a hexadecimal escape takes in every hex digit that follows it:
    // written in one piece, the "e" would become part of the escape before it.
    const std::string name = PathOf("Gr\xC3\xBC\xC3\x9F"
                                    "e_\xE6\x97\xA5\xE6\x9C\xAC.txt");
    const std::string renamed = PathOf("\xC3\xA9t\xC3\xA9.txt");
    {
        // There is no explicit Close; the object ends with this block, so the rename below works
        // on a file that is no longer in use here.
        NFile file;
        ASSERT_TRUE(file.Open(NString(name.c_str()), NFile::ModeWrite, false));
        file.Write("u", 1);
    }
    EXPECT_TRUE(fs::exists(fs::path(name)));
    EXPECT_EQ(RenameFile(NString(name.c_str()), NString(renamed.c_str())), 0);
    EXPECT_FALSE(fs::exists(fs::path(name)));
    NFile reader;
    ASSERT_TRUE(reader.Open(NString(renamed.c_str()), NString("rb")));
    reader.Close();
    EXPECT_EQ(RemoveFile(NString(renamed.c_str())), 0);
    EXPECT_FALSE(fs::exists(fs::path(renamed)));
    // Removing the same name a second time reports a failure, so a missing file is not treated as
    // removed.
    EXPECT_EQ(RemoveFile(NString(renamed.c_str())), -1);
}

TEST_F(NFileTest, RenameNeverReplacesAnExistingFile) {
    WriteBytes("from.txt", "from");
    WriteBytes("to.txt", "to");
    // The system's plain rename would silently replace the target, so RenameFile must refuse by
    // itself and leave both files as they were.
    EXPECT_EQ(RenameFile(NString(PathOf("from.txt").c_str()), NString(PathOf("to.txt").c_str())), -1);
    EXPECT_EQ(ReadBytes("from.txt"), "from");
    EXPECT_EQ(ReadBytes("to.txt"), "to");
    EXPECT_EQ(RenameFile(NString(PathOf("missing").c_str()), NString(PathOf("other").c_str())), -1);
}

TEST_F(NFileTest, RemoveFileLeavesFolders) {
    fs::create_directory(folder / "sub");
    // The folder is empty on purpose: the C library's remove would delete an empty folder, and
    // RemoveFile must not.
    EXPECT_EQ(RemoveFile(NString(PathOf("sub").c_str())), -1);
    EXPECT_TRUE(fs::is_directory(folder / "sub"));
}

} // namespace
